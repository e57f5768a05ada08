// Hashes and ciphers, each measured on the portable code (argument 0, the code as it was) and on
// the accelerated path (argument 1), beside libcrypto's raw EVP interfaces on the same data as
// the peer (what `openssl speed -evp` measures).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "core/crypt-aes.h"
#include "core/crypt-md5.h"
#include "core/crypt-ooxml.h"
#include "core/crypt-rc4.h"
#include "core/crypt-sha1.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"

namespace {

// Byte i is (i * 31 + 7) mod 256, so the data starts 7, 38, 69 and is the same on each call. The
// EVP peers therefore get exactly the bytes the measured code gets, and Data(16) gives both AES
// sides one key.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + 7);
    return v;
}

/// Chooses the engine for one benchmark run and restores the setting afterwards.
template <class Engine> struct EngineChoice {
    // Holds what SetHardwareAcceleration returned in the constructor. The destructor passes it
    // back, so the restore depends on the setter returning the setting it replaced.
    bool was;
    // The switch is set on the engine class, not on an object, so it outlives this struct unless
    // restored. Keep the choice in a named local at the top of a benchmark: a temporary would undo
    // it at once, while a local also restores it on an early return.
    explicit EngineChoice(const benchmark::State& state)
        : was(Engine::SetHardwareAcceleration(state.range(0) != 0)) {}
    ~EngineChoice() { Engine::SetHardwareAcceleration(was); }
};

// Read `accelerated` only after EngineChoice has run. Argument 0 gives "portable" whatever the
// flag says; argument 1 with the flag false gives "no hardware", which keeps such a row from
// passing for an accelerated one.
void EngineLabel(benchmark::State& state, bool accelerated) {
    state.SetLabel(state.range(0) == 0 ? "portable" : accelerated ? "accelerated" : "no hardware");
}

} // namespace

// SHA-1 over a 64 KB buffer: the block function's throughput.
static void BM_Sha1Throughput(benchmark::State& state) {
    EngineChoice<CSHA1> choice(state);
    EngineLabel(state, CSHA1::HardwareAccelerated());
    const auto data = Data(1 << 16);
    uint8_t digest[20];
    for (auto _ : state) {
        // A new object per pass gives each digest a fresh state, so its construction is timed
        // along with the 65,536 bytes.
        CSHA1 sha;
        sha.Update(data.data(), data.size());
        sha.Final();
        sha.GetHash(digest);
        benchmark::DoNotOptimize(digest);
    }
    // Both factors are widened before the multiplication: 100,000 passes over 65,536 bytes make
    // 6,553,600,000, more than 32 bits hold.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha1Throughput)->Arg(0)->Arg(1);

// SHA-1 of a 24-byte message, the shape of each round of the password key derivation.
static void BM_Sha1ShortMessage(benchmark::State& state) {
    EngineChoice<CSHA1> choice(state);
    EngineLabel(state, CSHA1::HardwareAccelerated());
    // Four leading bytes, which stay zero here, and 20 bytes for the digest: 4 + 20 = 24.
    uint8_t buffer[24] = {};
    CSHA1 sha;
    for (auto _ : state) {
        // The object is reused across passes, so the state left by Final has to be cleared before
        // the next Update.
        sha.Reset();
        sha.Update(buffer, sizeof(buffer));
        sha.Final();
        // The digest fills bytes 4 to 23, exactly to the buffer's end, and becomes part of the
        // next message. Each pass thus depends on the one before it.
        sha.GetHash(buffer + 4);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Sha1ShortMessage)->Arg(0)->Arg(1);

// The peer: libcrypto's SHA-1 through EVP, over the same 64 KB and the same 24-byte rounds
// (one context reused, as a tight caller of the EVP interface would).
static void BM_EvpSha1Throughput(benchmark::State& state) {
    const auto data = Data(1 << 16);
    // Fetched once outside the loop, so the algorithm lookup is not timed. Both the fetched digest
    // and the context are owned here and freed after the loop.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    for (auto _ : state) {
        // EVP_DigestFinal_ex ends the digest but keeps the context, which must be initialised
        // again before it takes more data.
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_EvpSha1Throughput);

static void BM_EvpSha1ShortMessage(benchmark::State& state) {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Larger than the message, because the array has room for the longest digest EVP can write.
    // That is why the update names 24 bytes and not sizeof(buffer).
    uint8_t buffer[4 + EVP_MAX_MD_SIZE] = {};
    unsigned length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, buffer, 24);
        EVP_DigestFinal_ex(ctx, buffer + 4, &length);
        benchmark::DoNotOptimize(buffer);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}
BENCHMARK(BM_EvpSha1ShortMessage);

// Registered without arguments and without an EngineChoice, so it gives a single row and must not
// read state.range(0).
static void BM_Md5Throughput(benchmark::State& state) {
    const auto data = Data(1 << 16);
    MD5Context ctx;
    for (auto _ : state) {
        // Restarts the context for each pass; the finished digest is then read from ctx.digest.
        MD5Init(&ctx);
        MD5Update(&ctx, data.data(), unsigned(data.size()));
        MD5StoreDigest(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Md5Throughput);

static void BM_Rc4Throughput(benchmark::State& state) {
    // Not const, because bmldecode is given this one buffer and no separate output. What a pass
    // leaves in it is the input of the next.
    auto data = Data(1 << 16);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Rc4State rc4;
    for (auto _ : state) {
        // Preparing the key again starts each pass from the same cipher state; its cost is part of
        // the measured time.
        prepare_key(key, sizeof(key), &rc4);
        bmldecode(data.data(), int(data.size()), &rc4);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Rc4Throughput);

// AES-128 ECB over the package chunk size (20,480 bytes), both directions.
static void BM_Aes128EcbEncrypt(benchmark::State& state) {
    EngineChoice<AES> choice(state);
    EngineLabel(state, AES::HardwareAccelerated());
    const auto data = Data(20480);
    std::vector<uint8_t> out(data.size());
    const auto key = Data(16);
    AES aes;
    aes.SetParameters(128, 128);
    // The key is set up once, before the loop, so the timing covers block work alone.
    if (aes.StartEncryption(key.data()) != kResultOk) {
        state.SkipWithError("no key");
        return;
    }
    for (auto _ : state) {
        // The third argument counts 16-byte blocks, not bytes: 20,480 / 16 = 1,280. The buffer
        // length must stay a multiple of 16, or the tail would go unprocessed while still being
        // counted in the throughput.
        if (aes.Encrypt(data.data(), out.data(), data.size() / 16, AES::AesModeECB) != kResultOk)
            state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Aes128EcbEncrypt)->Arg(0)->Arg(1);

static void BM_Aes128EcbDecrypt(benchmark::State& state) {
    EngineChoice<AES> choice(state);
    EngineLabel(state, AES::HardwareAccelerated());
    // The plain pattern serves as ciphertext: ECB decrypts any whole blocks, so nothing has to be
    // encrypted first.
    const auto data = Data(20480);
    std::vector<uint8_t> out(data.size());
    const auto key = Data(16);
    AES aes;
    aes.SetParameters(128, 128);
    if (aes.StartDecryption(key.data()) != kResultOk) {
        state.SkipWithError("no key");
        return;
    }
    for (auto _ : state) {
        if (aes.Decrypt(data.data(), out.data(), data.size() / 16, AES::AesModeECB) != kResultOk)
            state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Aes128EcbDecrypt)->Arg(0)->Arg(1);

// The peer: libcrypto's AES-128-ECB through EVP over the same 20,480 bytes.
static void BM_EvpAes128Ecb(benchmark::State& state) {
    // The argument picks the direction here, 1 for encrypt and 0 for decrypt, not the engine as in
    // the benchmarks above.
    const bool encrypt = state.range(0) != 0;
    state.SetLabel(encrypt ? "encrypt" : "decrypt");
    const auto data = Data(20480);
    std::vector<uint8_t> out(data.size());
    const auto key = Data(16);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr);
    // With padding on, a decrypting context holds back the last block until a final call. With it
    // off, each update yields all 20,480 bytes, so the loop needs no final call and can go on
    // using one context.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int produced = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx, out.data(), &produced, data.data(), int(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_EvpAes128Ecb)->Arg(1)->Arg(0);

// One password check of a standard-encrypted package: the 50,000-round SHA-1 key derivation
// and the verifier test, what a user waits for after typing the password.
static void BM_OoxmlPasswordCheck(benchmark::State& state) {
    EngineChoice<CSHA1> sha(state);
    // The check uses both engines, so one argument switches both. The label below reports SHA-1
    // only.
    EngineChoice<AES> aes(state);
    EngineLabel(state, CSHA1::HardwareAccelerated());
    const std::string input =
        std::string(OSTX_CORPUS_DIR) + "/crypto/inputs/ecma376standard_password.docx";
    std::string workingPath;
    if (ScratchMakeTempFile("bench-work", &workingPath) != 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    VFile in, working;
    DXMLEncryption enc;
    // Zero means success, and the first failure stops the chain, so InitEncryption runs only with
    // both files open. It stays outside the loop to keep the package's setup out of the times. The
    // files are declared before `enc` and so are destroyed after it.
    if (in.Init(input.c_str()) != 0 || working.Init(workingPath.c_str()) != 0 ||
        enc.InitEncryption(&in, &working, nullptr) != 0) {
        state.SkipWithError("cannot read the encrypted package");
        return;
    }
    for (auto _ : state) {
        VString password;
        bool correct = false;
        // 13 is the byte length of the literal. A refused password is reported through `correct`,
        // apart from the result code, so both are tested; otherwise the time of a refusal could
        // pass as a result.
        if (password.SetString("Password1234_", 13, VString::kEncodeUTF8) != kResultOk ||
            enc.CheckPassword(&password, &correct) != kResultOk || !correct)
            state.SkipWithError("password refused");
    }
}
BENCHMARK(BM_OoxmlPasswordCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer of the password check's cost: the same 50,000 + 3 SHA-1 rounds through EVP.
static void BM_EvpPasswordKeyRounds(benchmark::State& state) {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t round[4 + EVP_MAX_MD_SIZE] = {};
    unsigned length = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 50003; ++i) {
            // The counter takes bytes 0 to 3 in the machine's byte order, and the previous digest
            // follows in bytes 4 to 23, which makes the 24 bytes hashed. The digest carries on
            // from round to round, so the rounds cannot be reordered.
            std::memcpy(round, &i, 4);
            EVP_DigestInit_ex2(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, round, 24);
            EVP_DigestFinal_ex(ctx, round + 4, &length);
        }
        benchmark::DoNotOptimize(round);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}
BENCHMARK(BM_EvpPasswordKeyRounds)->Unit(benchmark::kMillisecond);
