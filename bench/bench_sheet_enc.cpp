/*
 * Builds a workbook stream in memory, serves it through a zuv_io and times opening, unlocking and
 * decrypting it. Stream makes and keeps the bytes and Store lends them to the layer, while the
 * peer benchmark runs the cipher over a copy of the same vector. The record bodies are plain
 * noise, since RC4 does the same work whatever the bytes are, and nothing here looks at the
 * decrypted result.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "core/crypt-rc4.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/workbook/zuv-io.h"

// The RC4 layer of protected workbooks: a 1 MB and a 10 MB workbook stream (records of 20 to
// 2,000 bytes after a real FILEPASS) decrypted into the plain copy, beside RC4 alone over the
// same bytes in memory (prepare_key once, bmldecode over the whole buffer). Memory: the layer
// and its record buffer, the same at both sizes.

namespace {

// FILEPASS data whose password is "password".
const uint8_t kFilePass[54] = {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x68, 0xa7, 0x5d, 0xab, 0x8d,
                               0xff, 0x01, 0xc4, 0xfa, 0x37, 0x63, 0x68, 0xe6, 0x5e, 0xfc, 0x5f,
                               0xda, 0xa7, 0xa3, 0x6e, 0x24, 0x21, 0xfb, 0xa3, 0x6a, 0xb4, 0xec,
                               0x92, 0xfa, 0x2a, 0xa0, 0x9a, 0xf7, 0x89, 0x69, 0x35, 0xe1, 0xc3,
                               0xad, 0xb7, 0x16, 0x28, 0xed, 0xb7, 0x54, 0x3c, 0x09, 0xfa};

/// A workbook stream of about `mb` MB, made once per size.
const std::vector<uint8_t>& Stream(unsigned mb) {
    static std::vector<uint8_t> streams[11];
    // The size in MB is the index, so mb must stay within 0 to 10.
    std::vector<uint8_t>& s = streams[mb];
    if (!s.empty())
        return s;
    auto add = [&s](uint16_t type, const uint8_t* data, uint16_t size) {
        uint8_t h[4];
        put_le16(type, h);
        put_le16(size, h + 2);
        s.insert(s.end(), h, h + 4);
        s.insert(s.end(), data, data + size);
    };
    const uint8_t bof[16] = {0x00, 0x06, 0x05, 0x00};
    add(0x0809, bof, 16);
    add(0x002F, kFilePass, 54);
    std::mt19937 rng(7);
    // The records all take their bytes from the start of this one body; 20 + rng() % 1981 ends at
    // 2,000, so no record reads past it.
    std::vector<uint8_t> body(2000);
    for (auto& b : body)
        b = uint8_t(rng());
    while (s.size() < (size_t(mb) << 20))
        add(uint16_t(0x0200 + rng() % 16), body.data(), uint16_t(20 + rng() % 1981));
    return s;
}

struct Store {
    const std::vector<uint8_t>* bytes;
    zuv_io io{};
    explicit Store(const std::vector<uint8_t>* b) : bytes(b) {
        // A read that runs past the end copies what there is and reports it: with 10 bytes held,
        // len 4 at off 8 gives 2 and kErrFileEnd. A full read leaves *err untouched.
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            const auto& v = *static_cast<Store*>(ctx)->bytes;
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Store*>(ctx)->bytes->size()); };
        // The callbacks find the Store through this address, so it must not be moved or copied
        // while a layer uses io.
        io.ctx = this;
    }
};

void BM_SheetRc4Decrypt(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream(unsigned(state.range(0)));
    Store base(&stream);
    filepass_t fp{};
    // Three 16-byte fields follow the first 6 bytes: the salt at 6, the verifier at 22 and its
    // hash at 38, ending at 54.
    std::memcpy(fp.salt, kFilePass + 6, 16);
    std::memcpy(fp.verifier, kFilePass + 22, 16);
    std::memcpy(fp.verifier_hash, kFilePass + 38, 16);
    static const uint16_t kPassword[] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', 0};
    for (auto _ : state) {
        gdw_io_enc* layer = nullptr;
        BenchCheck(gdw_encio_open_from_encio(nullptr, &base.io, nullptr, &layer), "open");
        BenchCheck(gdw_encio_set_passwd(layer, kPassword, &fp), "password");
        BenchCheck(gdw_encio_do_decryption(nullptr, layer), "decryption");
        gdw_encio_discard(&layer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_SheetRc4Decrypt)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_SheetRc4DecryptPeerBmldecode(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream(unsigned(state.range(0)));
    std::vector<uint8_t> copy(stream.size());
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        // bmldecode works in place and moves the cipher state on, so the bytes and the key
        // schedule are both made anew for each pass; this copy is part of the measured time.
        std::memcpy(copy.data(), stream.data(), copy.size());
        Rc4State rc4;
        prepare_key(key, 16, &rc4);
        bmldecode(copy.data(), int(copy.size()), &rc4);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_SheetRc4DecryptPeerBmldecode)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
