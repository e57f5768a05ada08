#include "core/crypt-aes.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B): shift and conditional XOR.
constexpr uint8_t GF2_8_mult(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1)
            product ^= a;
        bool carry = a & 0x80;
        a = uint8_t(a << 1);
        if (carry)
            a ^= 0x1B;
        b >>= 1;
    }
    return product;
}
static_assert(GF2_8_mult(0x57, 0x13) == 0xFE); // FIPS 197 section 4.2.1
static_assert(GF2_8_mult(0x01, 0x01) == 0x01);
static_assert(GF2_8_mult(0xFF, 0x55) == 0xF8);

constexpr uint32_t Pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}
constexpr uint32_t RotBytes(uint32_t w, int n) { // byte i moves to position i + n
    return n == 0 ? w : (w << (8 * n)) | (w >> (32 - 8 * n));
}

struct Tables {
    uint8_t inverse[256] = {};
    uint8_t sbox[256] = {};
    uint8_t invSbox[256] = {};
    uint8_t rcon[59] = {};
    uint32_t enc[4][256] = {};     // S[x] * {2,1,1,3} and its rotations
    uint32_t encLast[4][256] = {}; // S[x] in byte 0..3
    uint32_t dec[4][256] = {};     // InvS[x] * {14,9,13,11} and its rotations
    uint32_t decLast[4][256] = {}; // InvS[x] in byte 0..3
};

constexpr Tables BuildTables() {
    Tables t;
    // Multiplicative inverses through powers of the generator 3: x = 3^k, x^-1 = 3^(255-k).
    uint8_t power[256] = {};
    uint8_t log[256] = {};
    uint8_t p = 1;
    for (int k = 0; k < 255; ++k) {
        power[k] = p;
        log[p] = uint8_t(k);
        p = GF2_8_mult(p, 3);
    }
    t.inverse[0] = 0;
    for (int x = 1; x < 256; ++x)
        t.inverse[x] = power[(255 - log[x]) % 255];

    // S-box: the affine transform of FIPS 197 section 5.1.1 applied to the inverse.
    for (int x = 0; x < 256; ++x) {
        uint8_t b = t.inverse[x];
        uint8_t s = 0;
        const uint8_t masks[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
        for (int bit = 0; bit < 8; ++bit) {
            uint8_t v = uint8_t(b & masks[bit]);
            int parity = 0;
            for (; v; v &= uint8_t(v - 1))
                parity ^= 1;
            s |= uint8_t(parity << bit);
        }
        t.sbox[x] = uint8_t(s ^ 0x63);
    }
    for (int x = 0; x < 256; ++x)
        t.invSbox[t.sbox[x]] = uint8_t(x);

    t.rcon[0] = 0;
    uint8_t r = 1;
    for (int i = 1; i < 59; ++i) {
        t.rcon[i] = r;
        r = GF2_8_mult(r, 2);
    }

    for (int x = 0; x < 256; ++x) {
        uint8_t s = t.sbox[x];
        uint32_t e = Pack(GF2_8_mult(s, 2), s, s, GF2_8_mult(s, 3));
        uint8_t v = t.invSbox[x];
        uint32_t d =
            Pack(GF2_8_mult(v, 14), GF2_8_mult(v, 9), GF2_8_mult(v, 13), GF2_8_mult(v, 11));
        for (int n = 0; n < 4; ++n) {
            t.enc[n][x] = RotBytes(e, n);
            t.dec[n][x] = RotBytes(d, n);
            t.encLast[n][x] = uint32_t(s) << (8 * n);
            t.decLast[n][x] = uint32_t(v) << (8 * n);
        }
    }
    return t;
}

constexpr Tables kTables = BuildTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED); // FIPS 197 5.1.1
static_assert(kTables.invSbox[0x63] == 0x00);

inline uint8_t Byte(uint32_t w, int n) {
    return uint8_t(w >> (8 * n));
}

inline uint32_t Load(const uint8_t* p) {
    return Pack(p[0], p[1], p[2], p[3]);
}
inline void Store(uint32_t w, uint8_t* p) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

uint32_t SubWord(uint32_t w) {
    const uint8_t* s = kTables.sbox;
    return Pack(s[Byte(w, 0)], s[Byte(w, 1)], s[Byte(w, 2)], s[Byte(w, 3)]);
}

// InvMixColumns of one word: the decryption tables include InvS, so S is applied first.
uint32_t InvMixColumn(uint32_t w) {
    const uint8_t* s = kTables.sbox;
    return kTables.dec[0][s[Byte(w, 0)]] ^ kTables.dec[1][s[Byte(w, 1)]] ^
           kTables.dec[2][s[Byte(w, 2)]] ^ kTables.dec[3][s[Byte(w, 3)]];
}

// Row r of the state is shifted by C[r] columns; Rijndael's 256-bit block shifts rows 2 and 3
// further than AES.
template <int Nb> struct Shifts {
    static constexpr int C1 = 1, C2 = Nb == 8 ? 3 : 2, C3 = Nb == 8 ? 4 : 3;
};

using RoundTable = uint32_t[4][256];

// The rounds of one block. Encryption and decryption differ only in their tables and in the
// direction of the row shifts: column c takes row r from column c + Cr.
template <int Nb, int C1, int C2, int C3>
void CipherBlock(const RoundTable& T, const RoundTable& L, const uint32_t* w, int nr,
                 const uint8_t* in, uint8_t* out) {
    uint32_t a[Nb], b[Nb];
    for (int c = 0; c < Nb; ++c)
        a[c] = Load(in + 4 * c) ^ w[c];
    for (int round = 1; round < nr; ++round) {
        const uint32_t* k = w + round * Nb;
        for (int c = 0; c < Nb; ++c)
            b[c] = T[0][Byte(a[c], 0)] ^ T[1][Byte(a[(c + C1) % Nb], 1)] ^
                   T[2][Byte(a[(c + C2) % Nb], 2)] ^ T[3][Byte(a[(c + C3) % Nb], 3)] ^ k[c];
        std::memcpy(a, b, sizeof(a));
    }
    const uint32_t* k = w + nr * Nb;
    for (int c = 0; c < Nb; ++c)
        Store(L[0][Byte(a[c], 0)] ^ L[1][Byte(a[(c + C1) % Nb], 1)] ^
                  L[2][Byte(a[(c + C2) % Nb], 2)] ^ L[3][Byte(a[(c + C3) % Nb], 3)] ^ k[c],
              out + 4 * c);
}

template <int Nb> void EncryptBlockN(const uint32_t* w, int nr, const uint8_t* in, uint8_t* out) {
    using S = Shifts<Nb>;
    CipherBlock<Nb, S::C1, S::C2, S::C3>(kTables.enc, kTables.encLast, w, nr, in, out);
}

template <int Nb> void DecryptBlockN(const uint32_t* w, int nr, const uint8_t* in, uint8_t* out) {
    using S = Shifts<Nb>;
    CipherBlock<Nb, Nb - S::C1, Nb - S::C2, Nb - S::C3>(kTables.dec, kTables.decLast, w, nr, in,
                                                        out);
}

bool ValidSize(int bits) {
    return bits == 128 || bits == 192 || bits == 256;
}

// libcrypto is loaded at the first AES key, not with the program: its loading relocates and
// touches over a megabyte of its pages, which every process would pay for whether it decrypts
// anything or not. Without it (or without one of these calls) the tables below do the work.
struct Libcrypto {
    decltype(&EVP_CIPHER_fetch) cipherFetch = nullptr;
    decltype(&EVP_CIPHER_free) cipherFree = nullptr;
    decltype(&EVP_CIPHER_CTX_new) contextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) contextFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
    decltype(&EVP_CipherInit_ex2) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;

    Libcrypto() {
        // Kept loaded for the life of the process: the ciphers fetched from it are.
        void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        const bool found = Find(library, "EVP_CIPHER_fetch", &cipherFetch) &&
                           Find(library, "EVP_CIPHER_free", &cipherFree) &&
                           Find(library, "EVP_CIPHER_CTX_new", &contextNew) &&
                           Find(library, "EVP_CIPHER_CTX_free", &contextFree) &&
                           Find(library, "EVP_CIPHER_CTX_set_padding", &setPadding) &&
                           Find(library, "EVP_CipherInit_ex2", &cipherInit) &&
                           Find(library, "EVP_CipherUpdate", &cipherUpdate);
        if (!found)
            cipherFetch = nullptr; // no cipher is fetched: the tables serve every key
    }
    template <typename F> static bool Find(void* library, const char* name, F* out) {
        *out = reinterpret_cast<F>(dlsym(library, name));
        return *out != nullptr;
    }
};

const Libcrypto& Crypto() {
    static const Libcrypto crypto; // loaded once, thread-safely
    return crypto;
}

// libcrypto's ciphers for the three AES key sizes in both modes, fetched once for the process
// (an explicit fetch saves the name lookup that every implicit one would make).
struct LibraryCiphers {
    EVP_CIPHER* ecb[3] = {};
    EVP_CIPHER* cbc[3] = {};
    std::atomic<bool> enabled{true};
    LibraryCiphers() {
        static const char* const kEcb[3] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
        static const char* const kCbc[3] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
        const Libcrypto& c = Crypto();
        if (c.cipherFetch == nullptr)
            return;
        for (int i = 0; i < 3; ++i) {
            ecb[i] = c.cipherFetch(nullptr, kEcb[i], nullptr);
            cbc[i] = c.cipherFetch(nullptr, kCbc[i], nullptr);
        }
    }
    ~LibraryCiphers() {
        for (int i = 0; i < 3; ++i) {
            if (ecb[i])
                Crypto().cipherFree(ecb[i]);
            if (cbc[i])
                Crypto().cipherFree(cbc[i]);
        }
    }
    bool Usable(int nk) const {
        const int i = (nk - 4) / 2;
        return enabled.load(std::memory_order_relaxed) && ecb[i] && cbc[i];
    }
};

LibraryCiphers& Ciphers() {
    static LibraryCiphers ciphers; // initialised once, thread-safely
    return ciphers;
}

EVP_CIPHER_CTX* KeyedContext(const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt) {
    static const uint8_t kZeroVector[16] = {};
    const Libcrypto& c = Crypto();
    EVP_CIPHER_CTX* ctx = c.contextNew();
    if (!ctx)
        return nullptr;
    if (c.cipherInit(ctx, cipher, key, kZeroVector, encrypt ? 1 : 0, nullptr) != 1 ||
        c.setPadding(ctx, 0) != 1) {
        c.contextFree(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

bool AES::HardwareAccelerated() {
    LibraryCiphers& c = Ciphers();
    return c.enabled.load() && c.ecb[0] && c.cbc[0];
}

bool AES::SetHardwareAcceleration(bool on) {
    const bool was = HardwareAccelerated();
    Ciphers().enabled.store(on);
    return was;
}

AES::AES() = default;

AES::~AES() {
    FreeLibrary();
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile uint32_t* w = m_W;
    for (size_t i = 0; i < sizeof(m_W) / sizeof(m_W[0]); ++i)
        w[i] = 0;
}

void AES::FreeLibrary() {
    // Freeing a context also cleanses its key schedule. Contexts exist only once libcrypto
    // is loaded.
    if (m_ecb)
        Crypto().contextFree(m_ecb);
    if (m_cbc)
        Crypto().contextFree(m_cbc);
    m_ecb = nullptr;
    m_cbc = nullptr;
}

void AES::StartLibrary(const uint8_t* key, bool encrypt) {
    FreeLibrary();
    if (m_Nb != 4 || !Ciphers().Usable(m_Nk))
        return; // the wide Rijndael blocks are not AES: the tables serve them
    const int i = (m_Nk - 4) / 2;
    m_ecb = KeyedContext(Ciphers().ecb[i], key, encrypt);
    m_cbc = KeyedContext(Ciphers().cbc[i], key, encrypt);
    if (!m_ecb || !m_cbc)
        FreeLibrary(); // the table-driven code does the same work, only slower
    m_libraryEncrypts = encrypt;
}

ResultCode AES::RunLibrary(const uint8_t* in, uint8_t* out, unsigned long blockCount,
                           BlockMode mode) {
    EVP_CIPHER_CTX* ctx = mode == AesModeECB ? m_ecb : m_cbc;
    if (mode == AesModeCBC) {
        // Every call chains from the zero vector; the key stays.
        static const uint8_t kZeroVector[16] = {};
        if (Crypto().cipherInit(ctx, nullptr, nullptr, kZeroVector, -1, nullptr) != 1)
            return kErrFailed;
    }
    // EVP takes int lengths: whole blocks, at most 1 GB a call.
    constexpr unsigned long kMaxBlocks = (1ul << 30) / 16;
    while (blockCount > 0) {
        const unsigned long blocks = blockCount < kMaxBlocks ? blockCount : kMaxBlocks;
        int produced = 0;
        if (Crypto().cipherUpdate(ctx, out, &produced, in, int(blocks * 16)) != 1 ||
            produced != int(blocks * 16))
            return kErrFailed;
        in += blocks * 16;
        out += blocks * 16;
        blockCount -= blocks;
    }
    return kResultOk;
}

void AES::SetParameters(int keyBits, int blockBits) {
    FreeLibrary();
    m_Nb = m_Nk = m_Nr = 0;
    if (!ValidSize(keyBits) || !ValidSize(blockBits))
        return;
    m_Nk = keyBits / 32;
    m_Nb = blockBits / 32;
    static constexpr int kRounds[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};
    m_Nr = kRounds[(m_Nb - 4) / 2][(m_Nk - 4) / 2];
}

bool AES::KeyExpansion(const uint8_t* key) {
    if (m_Nk <= 0 || m_Nb <= 0 || !key)
        return false;
    const int total = m_Nb * (m_Nr + 1);
    for (int i = 0; i < m_Nk; ++i)
        m_W[i] = Load(key + 4 * i);
    for (int i = m_Nk; i < total; ++i) {
        uint32_t t = m_W[i - 1];
        if (i % m_Nk == 0)
            t = SubWord(RotBytes(t, 3)) ^ kTables.rcon[i / m_Nk];
        else if (m_Nk > 6 && i % m_Nk == 4)
            t = SubWord(t);
        m_W[i] = m_W[i - m_Nk] ^ t;
    }
    return true;
}

ResultCode AES::StartEncryption(const uint8_t* key) {
    if (!KeyExpansion(key)) {
        FreeLibrary();
        return kErrBadArgument;
    }
    StartLibrary(key, true);
    return kResultOk;
}

ResultCode AES::StartDecryption(const uint8_t* key) {
    if (!KeyExpansion(key)) {
        FreeLibrary();
        return kErrBadArgument;
    }
    StartLibrary(key, false);
    for (int round = 1; round < m_Nr; ++round)
        for (int c = 0; c < m_Nb; ++c)
            m_W[round * m_Nb + c] = InvMixColumn(m_W[round * m_Nb + c]);
    for (int lo = 0, hi = m_Nr; lo < hi; ++lo, --hi)
        for (int c = 0; c < m_Nb; ++c) {
            uint32_t t = m_W[lo * m_Nb + c];
            m_W[lo * m_Nb + c] = m_W[hi * m_Nb + c];
            m_W[hi * m_Nb + c] = t;
        }
    return kResultOk;
}

void AES::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    switch (m_Nb) {
    case 4:
        EncryptBlockN<4>(m_W, m_Nr, in, out);
        break;
    case 6:
        EncryptBlockN<6>(m_W, m_Nr, in, out);
        break;
    case 8:
        EncryptBlockN<8>(m_W, m_Nr, in, out);
        break;
    default:
        break;
    }
}

void AES::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    switch (m_Nb) {
    case 4:
        DecryptBlockN<4>(m_W, m_Nr, in, out);
        break;
    case 6:
        DecryptBlockN<6>(m_W, m_Nr, in, out);
        break;
    case 8:
        DecryptBlockN<8>(m_W, m_Nr, in, out);
        break;
    default:
        break;
    }
}

ResultCode AES::Encrypt(const uint8_t* in, uint8_t* out, unsigned long blockCount, BlockMode mode) {
    if (m_Nb == 0 || (mode != AesModeECB && mode != AesModeCBC))
        return kErrBadArgument;
    if (m_ecb && m_libraryEncrypts)
        return RunLibrary(in, out, blockCount, mode);
    const unsigned n = GetBlockBytes();
    uint8_t chain[32] = {};
    for (unsigned long i = 0; i < blockCount; ++i, in += n, out += n) {
        if (mode == AesModeECB) {
            EncryptBlock(in, out);
            continue;
        }
        for (unsigned j = 0; j < n; ++j)
            chain[j] ^= in[j];
        EncryptBlock(chain, out);
        std::memcpy(chain, out, n);
    }
    return kResultOk;
}

ResultCode AES::Decrypt(const uint8_t* in, uint8_t* out, unsigned long blockCount, BlockMode mode) {
    if (m_Nb == 0 || (mode != AesModeECB && mode != AesModeCBC))
        return kErrBadArgument;
    if (m_ecb && !m_libraryEncrypts)
        return RunLibrary(in, out, blockCount, mode);
    const unsigned n = GetBlockBytes();
    uint8_t chain[32] = {};
    uint8_t cipher[32];
    for (unsigned long i = 0; i < blockCount; ++i, in += n, out += n) {
        if (mode == AesModeECB) {
            DecryptBlock(in, out);
            continue;
        }
        std::memcpy(cipher, in, n); // kept before out may overwrite it
        DecryptBlock(cipher, out);
        for (unsigned j = 0; j < n; ++j)
            out[j] ^= chain[j];
        std::memcpy(chain, cipher, n);
    }
    return kResultOk;
}
