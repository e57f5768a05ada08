/*
 * Measures how fast a fixed zlib stream inflates, once through the stream classes and once by
 * calling zlib itself. Both benchmarks take the shared corpus before their timing loop, so
 * building it is not counted, and each iteration starts a fresh decoder over the whole packed
 * buffer. The benchmark argument is the output buffer's size, and the inflated total is checked
 * against the plain size.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/stream-pointer.h"
#include "core/stream-zlib.h"

// The inflating stream against zlib's inflate called directly into a 64 KiB buffer (the
// floor) and into 1 KiB pieces, over the same ~50 MB of compressible text-like data (made and
// compressed once).

namespace {

struct Corpus {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
};

const Corpus& GetCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ",
                                            "zeta ",  "eta ",  "theta ", "12345 ", "\n"};
        // The fixed seed gives the same word sequence on each run, so timings compare like with
        // like.
        std::mt19937 rng(42);
        const size_t size = 50u << 20;
        c.plain.reserve(size);
        while (c.plain.size() < size) {
            // The size test inside the word loop cuts the last word short, so plain ends at
            // exactly 52,428,800 bytes.
            for (const char* w = words[rng() % 10]; *w && c.plain.size() < size; ++w)
                c.plain.push_back(uint8_t(*w));
        }
        uLongf bound = compressBound(uLong(c.plain.size()));
        c.packed.resize(bound);
        compress2(c.packed.data(), &bound, c.plain.data(), uLong(c.plain.size()), 6);
        // compress2 has replaced the worst-case capacity in bound with the actual packed length,
        // so this drops the unused tail.
        c.packed.resize(bound);
        return c;
    }();
    return corpus;
}

void BM_InflateThroughStream(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    std::vector<uint8_t> out(size_t(state.range(0)));
    for (auto _ : state) {
        auto* source = new DPointerStream;
        (void)source->Init(const_cast<uint8_t*>(c.packed.data()), unsigned(c.packed.size()));
        auto* z = new VZlibStream;
        if (z->Init(source) != 0)
            state.SkipWithError("cannot start");
        size_t total = 0;
        unsigned got = 0;
        // A failed read and a read of nothing both end the loop; the total below tells a full
        // inflate from a short one.
        while (z->Read(unsigned(out.size()), out.data(), &got) == 0 && got > 0)
            total += got;
        if (total != c.plain.size())
            state.SkipWithError("short inflate");
        z->ReleaseStream();
        source->ReleaseStream();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.plain.size()));
}
// Reads of 64 KiB, of 4 KiB (as the part readers ask) and of 512 bytes.
BENCHMARK(BM_InflateThroughStream)
    ->Arg(64 << 10)
    ->Arg(4 << 10)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);

void BM_InflateDirect(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    std::vector<uint8_t> out(size_t(state.range(0)));
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(c.packed.data());
        z.avail_in = uInt(c.packed.size());
        size_t total = 0;
        int ret = Z_OK;
        // All input is supplied up front, so only the output is renewed: at least 800 calls with
        // 64 KiB, 51,200 with 1 KiB. Z_STREAM_END or an error stops it.
        while (ret == Z_OK) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            ret = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        if (total != c.plain.size())
            state.SkipWithError("short inflate");
    }
    // Counts inflated bytes, not packed ones.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.plain.size()));
}
BENCHMARK(BM_InflateDirect)->Arg(64 << 10)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
