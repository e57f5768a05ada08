#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include <random>

#include "core/cfb.h"
#include "core/stream-ole.h"
#include "core/stream-pointer.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"

// Stream reading throughput from a compound file: a 4 MB stream read whole in chunks of the
// given size (one file read per run of consecutive sectors), and a 3 KB stream in the mini
// stream (one read per 64-byte mini sector). Then deflated text of 2 to 32 MB read through
// the inflating stream over a compound-file stream, beside the same bytes inflated from
// memory in the same run: the compound file should add a constant factor, not a power.
namespace {

constexpr unsigned kInflateSizesMb[] = {2, 4, 8, 16, 32};

std::vector<uint8_t> TextOf(size_t size) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ",
                                        "zeta ",  "eta ",  "theta ", "12345 ", "\n"};
    std::mt19937 rng(42);
    std::vector<uint8_t> text;
    text.reserve(size);
    while (text.size() < size) {
        for (const char* w = words[rng() % 10]; *w && text.size() < size; ++w)
            text.push_back(uint8_t(*w));
    }
    return text;
}

/// Deflated (zlib-wrapped) text of `mb` MB, made once per size.
const std::vector<uint8_t>& Packed(unsigned mb) {
    static std::vector<uint8_t> packed[33];
    std::vector<uint8_t>& p = packed[mb];
    if (p.empty()) {
        const std::vector<uint8_t> text = TextOf(size_t(mb) << 20);
        uLongf bound = compressBound(uLong(text.size()));
        p.resize(bound);
        compress2(p.data(), &bound, text.data(), uLong(text.size()), 6);
        p.resize(bound);
    }
    return p;
}

std::string InflateName(unsigned mb) {
    return "Z" + std::to_string(mb);
}

struct Fixture {
    std::string dir;
    std::string path;
    Fixture() {
        char pattern[] = "/tmp/benchcfb-XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        path = dir + "/bench.cfb";
        const std::string source = dir + "/source";
        VFile file;
        DHandleStruct* root = nullptr;
        if (file.Init(path.c_str()) || file.Create() || file.Open(VFile::kReadWrite) ||
            OleCreateDocFile(&file, &root))
            return;
        std::vector<std::pair<std::string, std::vector<char>>> streams;
        for (auto [name, size] : {std::pair{"Big", 4u << 20}, std::pair{"Small", 3000u}}) {
            std::vector<char> data(size);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<char>(i * 31);
            streams.emplace_back(name, std::move(data));
        }
        for (unsigned mb : kInflateSizesMb) {
            const std::vector<uint8_t>& p = Packed(mb);
            streams.emplace_back(InflateName(mb), std::vector<char>(p.begin(), p.end()));
        }
        for (const auto& [name, data] : streams) {
            FILE* f = std::fopen(source.c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            VFile src;
            if (!src.Init(source.c_str()) && !src.Open(VFile::kRead)) {
                (void)OleCreateStream(root, name.c_str(), &src); // a failure shows when read
                (void)src.Close();
            }
        }
        (void)OleCloseStorage(root);
        std::remove(source.c_str());
    }
    ~Fixture() {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void ReadWhole(benchmark::State& state, const char* name) {
    VFile file;
    DHandleStruct* root = nullptr;
    if (file.Init(Shared().path.c_str()) || OleOpenDocFile(&file, kOleModeRead, &root)) {
        state.SkipWithError("cannot open the compound file");
        return;
    }
    DHandleStruct* stream = nullptr;
    if (OleOpenStreamByName(root, name, &stream)) {
        state.SkipWithError("cannot open the stream");
        (void)OleCloseStorage(root);
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    const unsigned long size = OleGetStreamSize(stream);
    for (auto _ : state) {
        (void)OleSeekStream(stream, kOleSeekSet, 0);
        unsigned long got = 0;
        do {
            if (OleReadStream(stream, buffer.size(), buffer.data(), &got) != 0)
                state.SkipWithError("read failed");
        } while (got == buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    (void)OleCloseStream(&stream);
    (void)OleCloseStorage(root);
}

void BM_CfbReadLargeStream(benchmark::State& state) {
    ReadWhole(state, "Big");
}
void BM_CfbReadMiniStream(benchmark::State& state) {
    ReadWhole(state, "Small");
}

/// Inflates the whole of a stream in 4 KB reads, as the part readers do; false when the
/// bytes did not all arrive.
bool InflateAll(IZuvStream* source, size_t expected) {
    VZlibStream z;
    if (z.Init(source) != 0)
        return false;
    std::vector<uint8_t> out(4096);
    size_t total = 0;
    unsigned got = 0;
    while (z.Read(unsigned(out.size()), out.data(), &got) == 0 && got > 0)
        total += got;
    benchmark::DoNotOptimize(out.data());
    return total == expected;
}

void BM_CfbInflateStream(benchmark::State& state) {
    const unsigned mb = unsigned(state.range(0));
    VFile file;
    DHandleStruct* root = nullptr;
    DHandleStruct* stream = nullptr;
    if (file.Init(Shared().path.c_str()) || OleOpenDocFile(&file, kOleModeRead, &root) ||
        OleOpenStreamByName(root, InflateName(mb).c_str(), &stream)) {
        state.SkipWithError("cannot open the stream");
        if (root)
            (void)OleCloseStorage(root);
        return;
    }
    for (auto _ : state) {
        DOleStreamStream window;
        if (window.Init(stream, 0, 0xFFFFFFFF) != 0 || !InflateAll(&window, size_t(mb) << 20))
            state.SkipWithError("short inflate");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(mb) << 20));
    (void)OleCloseStream(&stream);
    (void)OleCloseStorage(root);
}

/// The floor: the same compressed bytes through the same inflating stream, from memory.
void BM_CfbInflateFromMemory(benchmark::State& state) {
    const unsigned mb = unsigned(state.range(0));
    const std::vector<uint8_t>& packed = Packed(mb);
    for (auto _ : state) {
        DPointerStream source;
        if (source.Init(const_cast<uint8_t*>(packed.data()), unsigned(packed.size())) != 0 ||
            !InflateAll(&source, size_t(mb) << 20))
            state.SkipWithError("short inflate");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(mb) << 20));
}

/// Reads the 4 MB stream 4 KB at a time with a seek before each read (as a reader that
/// keeps its own offsets does): each seek must not cost a walk of the chain.
void BM_CfbSeekThenRead(benchmark::State& state) {
    VFile file;
    DHandleStruct* root = nullptr;
    DHandleStruct* stream = nullptr;
    if (file.Init(Shared().path.c_str()) || OleOpenDocFile(&file, kOleModeRead, &root) ||
        OleOpenStreamByName(root, "Big", &stream)) {
        state.SkipWithError("cannot open the stream");
        if (root)
            (void)OleCloseStorage(root);
        return;
    }
    const unsigned long size = OleGetStreamSize(stream);
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        for (unsigned long at = 0; at < size; at += buffer.size()) {
            unsigned long got = 0;
            if (OleSeekStream(stream, kOleSeekSet, long(at)) != 0 ||
                OleReadStream(stream, buffer.size(), buffer.data(), &got) != 0)
                state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    (void)OleCloseStream(&stream);
    (void)OleCloseStorage(root);
}

void InflateSizes(benchmark::internal::Benchmark* b) {
    for (unsigned mb : kInflateSizesMb)
        b->Arg(mb);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_CfbInflateStream)->Apply(InflateSizes);
BENCHMARK(BM_CfbInflateFromMemory)->Apply(InflateSizes);
BENCHMARK(BM_CfbSeekThenRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CfbReadLargeStream)->Arg(512)->Arg(4096)->Arg(65536);
BENCHMARK(BM_CfbReadMiniStream)->Arg(64)->Arg(4096);
