#include "core/crypt-sha1.h"

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define OSTX_SHA1_X86 1
#endif

namespace {

// The portable compression of count consecutive blocks.
void CompressPortable(uint32_t* state, const uint8_t* blocks, unsigned long count) {
    for (; count > 0; --count, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = blocks + 4 * i;
            w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // The 80-word schedule is kept as a rolling window of 16 words.
        auto schedule = [&w](int t) {
            if (t < 16)
                return w[t];
            uint32_t v =
                std::rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
            w[t & 15] = v;
            return v;
        };
        auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
            uint32_t temp = std::rotl(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = temp;
        };
        int t = 0;
        for (; t < 20; ++t)
            step((b & c) | (~b & d), 0x5A827999, schedule(t));
        for (; t < 40; ++t)
            step(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
        for (; t < 60; ++t)
            step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, schedule(t));
        for (; t < 80; ++t)
            step(b ^ c ^ d, 0xCA62C1D6, schedule(t));
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        std::memset(w, 0, sizeof(w));
    }
}

#ifdef OSTX_SHA1_X86

#define OSTX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// With the SHA extensions, one register holds the chaining words A..D (A in the top lane)
// and the message is handled four words at a time: sha1msg1/sha1msg2 extend the schedule,
// sha1nexte derives the next E term from the A of four rounds back, and sha1rnds4 performs
// four rounds with the round function chosen by its immediate (0..3 for rounds 0-19 ...
// 60-79).
template <int F> OSTX_SHA_TARGET inline __m128i FourRounds(__m128i abcd, __m128i e) {
    return _mm_sha1rnds4_epu32(abcd, e, F);
}

// Group g (rounds 4g .. 4g+3) of one block; w holds the last four schedule vectors.
// The first four schedule vectors are the block's own words, which the caller sets.
template <int G>
OSTX_SHA_TARGET inline void Group(__m128i& abcd, __m128i& previous, __m128i& e, __m128i* w) {
    if constexpr (G >= 4) {
        // W[g] = msg2(msg1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]).
        w[G & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(w[G & 3], w[(G - 3) & 3]), w[(G - 2) & 3]),
            w[(G - 1) & 3]);
    }
    const __m128i term = G == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(previous, w[G & 3]);
    previous = abcd;
    abcd = FourRounds<G / 5>(abcd, term);
    if constexpr (G + 1 < 20)
        Group<G + 1>(abcd, previous, e, w);
}

OSTX_SHA_TARGET void CompressShaNi(uint32_t* state, const uint8_t* blocks, unsigned long count) {
    // Reverses the bytes of a 16-byte load: big-endian words, word 0 in the top lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abcdBefore = abcd;
        const __m128i eBefore = e;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        __m128i previous = abcd;
        Group<0>(abcd, previous, e, w);
        e = _mm_sha1nexte_epu32(previous, eBefore);
        abcd = _mm_add_epi32(abcd, abcdBefore);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

// The spin of password key derivations: each round hashes the 4-byte little-endian round
// number and the previous 20-byte hash, one padded block whose words come straight from the
// previous result, so the chaining words never leave the registers.
OSTX_SHA_TARGET void SpinShaNi(uint32_t* h, uint32_t first, uint32_t rounds) {
    const __m128i initialAbcd =
        _mm_set_epi32(0x67452301, int(0xEFCDAB89), int(0x98BADCFE), 0x10325476);
    const __m128i initialE = _mm_set_epi32(int(0xC3D2E1F0), 0, 0, 0);
    __m128i abcd = _mm_set_epi32(int(h[0]), int(h[1]), int(h[2]), int(h[3]));
    __m128i e = _mm_set_epi32(int(h[4]), 0, 0, 0);
    // Words 12 to 15 of the block: zeros, then the length in bits (24 bytes).
    const __m128i tail = _mm_set_epi32(0, 0, 0, 24 * 8);
    for (uint32_t i = first; i != first + rounds; ++i) {
        __m128i w[4];
        // Word 0 is the round number's bytes read big-endian; words 1 to 5 the previous hash.
        w[0] = _mm_insert_epi32(_mm_srli_si128(abcd, 4), int(__builtin_bswap32(i)), 3);
        w[1] = _mm_set_epi32(_mm_cvtsi128_si32(abcd), _mm_extract_epi32(e, 3), int(0x80000000), 0);
        w[2] = _mm_setzero_si128();
        w[3] = tail;
        abcd = initialAbcd;
        e = initialE;
        __m128i previous = abcd;
        Group<0>(abcd, previous, e, w);
        e = _mm_sha1nexte_epu32(previous, initialE);
        abcd = _mm_add_epi32(abcd, initialAbcd);
    }
    h[0] = uint32_t(_mm_extract_epi32(abcd, 3));
    h[1] = uint32_t(_mm_extract_epi32(abcd, 2));
    h[2] = uint32_t(_mm_extract_epi32(abcd, 1));
    h[3] = uint32_t(_mm_extract_epi32(abcd, 0));
    h[4] = uint32_t(_mm_extract_epi32(e, 3));
}

bool CpuHasShaNi() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return ssse3 && sse41 && (b & (1u << 29));
}

#else

bool CpuHasShaNi() {
    return false;
}

#endif

struct Dispatch {
    bool hardware = CpuHasShaNi();
    std::atomic<bool> enabled{true};
};

Dispatch& GetDispatch() {
    static Dispatch dispatch; // initialised once, thread-safely
    return dispatch;
}

using Compressor = void (*)(uint32_t*, const uint8_t*, unsigned long);

Compressor Chosen() {
#ifdef OSTX_SHA1_X86
    Dispatch& d = GetDispatch();
    if (d.hardware && d.enabled.load(std::memory_order_relaxed))
        return CompressShaNi;
#endif
    return CompressPortable;
}

} // namespace

bool CSHA1::HardwareAccelerated() {
    return Chosen() != CompressPortable;
}

bool CSHA1::SetHardwareAcceleration(bool on) {
    Dispatch& d = GetDispatch();
    const bool was = d.hardware && d.enabled.load();
    d.enabled.store(on);
    return was;
}

CSHA1::CSHA1() {
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::memset(m_digest, 0, sizeof(m_digest));
    Reset();
}

CSHA1::~CSHA1() {
    Reset();
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

void CSHA1::Reset() {
    m_compress = Chosen();
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_count[0] = 0;
    m_count[1] = 0;
}

void CSHA1::Spin(uint8_t* hash, uint32_t first, uint32_t rounds) {
    uint32_t h[5];
    for (int i = 0; i < 5; ++i)
        h[i] = (uint32_t(hash[4 * i]) << 24) | (uint32_t(hash[4 * i + 1]) << 16) |
               (uint32_t(hash[4 * i + 2]) << 8) | hash[4 * i + 3];
#ifdef OSTX_SHA1_X86
    if (m_compress == CompressShaNi) {
        SpinShaNi(h, first, rounds);
        rounds = 0;
    }
#endif
    uint8_t block[64] = {};
    block[24] = 0x80;
    block[63] = 24 * 8;
    for (uint32_t i = first; i != first + rounds; ++i) {
        for (int k = 0; k < 4; ++k)
            block[k] = uint8_t(i >> (8 * k));
        for (int k = 0; k < 20; ++k)
            block[4 + k] = uint8_t(h[k / 4] >> (8 * (3 - k % 4)));
        h[0] = 0x67452301;
        h[1] = 0xEFCDAB89;
        h[2] = 0x98BADCFE;
        h[3] = 0x10325476;
        h[4] = 0xC3D2E1F0;
        m_compress(h, block, 1);
    }
    for (int k = 0; k < 20; ++k)
        hash[k] = uint8_t(h[k / 4] >> (8 * (3 - k % 4)));
    std::memset(block, 0, sizeof(block));
    std::memset(h, 0, sizeof(h));
}

void CSHA1::Transform(uint32_t* state, const uint8_t* block) {
    m_compress(state, block, 1);
}

void CSHA1::Update(const uint8_t* data, unsigned long length) {
    if (length == 0)
        return;
    uint32_t used = (m_count[0] >> 3) & 63;
    uint32_t low = m_count[0] + uint32_t(length << 3);
    if (low < m_count[0])
        ++m_count[1];
    m_count[0] = low;
    m_count[1] += uint32_t(uint64_t(length) >> 29);

    if (used + length < 64) {
        std::memcpy(m_buffer + used, data, length);
        return;
    }
    unsigned long i = 0;
    if (used > 0) {
        i = 64 - used;
        std::memcpy(m_buffer + used, data, i);
        m_compress(m_state, m_buffer, 1);
    }
    // Whole blocks straight from the caller's bytes, in one call.
    const unsigned long whole = (length - i) / 64;
    if (whole > 0) {
        m_compress(m_state, data + i, whole);
        i += whole * 64;
    }
    if (i < length)
        std::memcpy(m_buffer, data + i, length - i);
}

void CSHA1::Final() {
    uint8_t bits[8];
    for (int i = 0; i < 8; ++i)
        bits[i] = uint8_t(m_count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
    // 0x80, zeros up to 56 mod 64, then the bit count: one Update of 9 to 72 bytes.
    uint8_t pad[72] = {0x80};
    const uint32_t used = (m_count[0] >> 3) & 63;
    const uint32_t padLength = (used < 56 ? 56 : 120) - used;
    std::memcpy(pad + padLength, bits, 8);
    Update(pad, padLength + 8);
    for (int i = 0; i < 20; ++i)
        m_digest[i] = uint8_t(m_state[i >> 2] >> ((3 - (i & 3)) * 8));

    // Leave nothing of the message behind in the object.
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::memset(m_state, 0, sizeof(m_state));
    std::memset(m_count, 0, sizeof(m_count));
}

void CSHA1::GetHash(uint8_t* out) const {
    std::memcpy(out, m_digest, kDigestSize);
}
