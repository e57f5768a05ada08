#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"

// Stream reading throughput from a compound file: a 4 MB stream read whole in chunks of the
// given size (one file read per run of consecutive sectors), and a 3 KB stream in the mini
// stream (one read per 64-byte mini sector).
namespace {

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
        for (auto [name, size] : {std::pair{"Big", 4u << 20}, std::pair{"Small", 3000u}}) {
            std::vector<char> data(size);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<char>(i * 31);
            FILE* f = std::fopen(source.c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            VFile src;
            if (!src.Init(source.c_str()) && !src.Open(VFile::kRead)) {
                OleCreateStream(root, name, &src);
                src.Close();
            }
        }
        OleCloseStorage(root);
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
        OleCloseStorage(root);
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    const unsigned long size = OleGetStreamSize(stream);
    for (auto _ : state) {
        OleSeekStream(stream, kOleSeekSet, 0);
        unsigned long got = 0;
        do {
            OleReadStream(stream, buffer.size(), buffer.data(), &got);
        } while (got == buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    OleCloseStream(&stream);
    OleCloseStorage(root);
}

void BM_CfbReadLargeStream(benchmark::State& state) {
    ReadWhole(state, "Big");
}
void BM_CfbReadMiniStream(benchmark::State& state) {
    ReadWhole(state, "Small");
}

} // namespace

BENCHMARK(BM_CfbReadLargeStream)->Arg(512)->Arg(4096)->Arg(65536);
BENCHMARK(BM_CfbReadMiniStream)->Arg(64)->Arg(4096);
