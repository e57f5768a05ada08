#include <benchmark/benchmark.h>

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

std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + 7);
    return v;
}

} // namespace

// SHA-1 over a 64 KB buffer: the block function's throughput.
static void BM_Sha1Throughput(benchmark::State& state) {
    const auto data = Data(1 << 16);
    uint8_t digest[20];
    for (auto _ : state) {
        CSHA1 sha;
        sha.Update(data.data(), data.size());
        sha.Final();
        sha.GetHash(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha1Throughput);

// SHA-1 of a 24-byte message, the shape of each round of the password key derivation.
static void BM_Sha1ShortMessage(benchmark::State& state) {
    uint8_t buffer[24] = {};
    CSHA1 sha;
    for (auto _ : state) {
        sha.Reset();
        sha.Update(buffer, sizeof(buffer));
        sha.Final();
        sha.GetHash(buffer + 4);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Sha1ShortMessage);

static void BM_Md5Throughput(benchmark::State& state) {
    const auto data = Data(1 << 16);
    MD5Context ctx;
    for (auto _ : state) {
        MD5Init(&ctx);
        MD5Update(&ctx, data.data(), unsigned(data.size()));
        MD5StoreDigest(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Md5Throughput);

static void BM_Rc4Throughput(benchmark::State& state) {
    auto data = Data(1 << 16);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Rc4State rc4;
    for (auto _ : state) {
        prepare_key(key, sizeof(key), &rc4);
        bmldecode(data.data(), int(data.size()), &rc4);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Rc4Throughput);

// AES-128 ECB over the package chunk size (20,480 bytes), both directions.
static void BM_Aes128EcbEncrypt(benchmark::State& state) {
    const auto data = Data(20480);
    std::vector<uint8_t> out(data.size());
    const auto key = Data(16);
    AES aes;
    aes.SetParameters(128, 128);
    aes.StartEncryption(key.data());
    for (auto _ : state) {
        aes.Encrypt(data.data(), out.data(), data.size() / 16, AES::AesModeECB);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Aes128EcbEncrypt);

static void BM_Aes128EcbDecrypt(benchmark::State& state) {
    const auto data = Data(20480);
    std::vector<uint8_t> out(data.size());
    const auto key = Data(16);
    AES aes;
    aes.SetParameters(128, 128);
    aes.StartDecryption(key.data());
    for (auto _ : state) {
        aes.Decrypt(data.data(), out.data(), data.size() / 16, AES::AesModeECB);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Aes128EcbDecrypt);

// One password check of a standard-encrypted package: the 50,000-round SHA-1 key derivation
// and the verifier test, what a user waits for after typing the password.
static void BM_OoxmlPasswordCheck(benchmark::State& state) {
    const std::string input =
        std::string(OSTX_CORPUS_DIR) + "/crypto/inputs/ecma376standard_password.docx";
    std::string workingPath;
    if (ScratchMakeTempFile("bench-work", &workingPath) != 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    VFile in, working;
    in.Init(input.c_str());
    working.Init(workingPath.c_str());
    DXMLEncryption enc;
    if (enc.InitEncryption(&in, &working, nullptr) != 0) {
        state.SkipWithError("cannot read the encrypted package");
        return;
    }
    for (auto _ : state) {
        VString password;
        password.SetString("Password1234_", 13, VString::kEncodeUTF8);
        bool correct = false;
        enc.CheckPassword(&password, &correct);
        if (!correct)
            state.SkipWithError("password refused");
    }
}
BENCHMARK(BM_OoxmlPasswordCheck)->Unit(benchmark::kMillisecond);
