/*
 * Times the insertion of one byte at offset 10 of a 100 MiB file through VFile, with buffer sizes
 * 0 and 4096. The first call of the benchmark builds the file and later calls reuse it, so each
 * round takes its byte out again off the clock. If the file could not be built, the benchmark
 * reports an error and measures nothing.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"

// A one-byte insertion near the start of a 100 MB file: every byte behind it moves.

namespace {

// The file is made once per run in a temporary folder that goes when the program ends.
class BigFile {
public:
    static constexpr unsigned kSize = 100u << 20;

    BigFile() {
        char tmpl[] = "/tmp/ostx-bench-vfile-XXXXXX";
        // On failure folder_ stays empty, which keeps the destructor from removing anything.
        if (::mkdtemp(tmpl) == nullptr)
            return;
        folder_ = tmpl;
        path_ = folder_ + "/big.bin";
        VFile f;
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 31);
        if (f.Init(path_.c_str()) != 0 || f.Create() != 0 || f.Open(VFile::kReadWrite) != 0)
            return;
        // kSize is exactly 100 blocks of 1 MiB, so the last write ends on it.
        for (unsigned done = 0; done < kSize; done += unsigned(block.size()))
            BenchCheck(f.Write(unsigned(block.size()), block.data()));
        ready_ = f.Close() == 0;
    }
    ~BigFile() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    bool ready() const { return ready_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string folder_, path_;
    bool ready_ = false;
};

BigFile& GetBigFile() {
    static BigFile file;
    return file;
}

void BM_InsertOneByteNearStart(benchmark::State& state) {
    BigFile& big = GetBigFile();
    if (!big.ready()) {
        state.SkipWithError("cannot make the 100 MB file");
        return;
    }
    VFile f;
    BenchCheck(f.Init(big.path()));
    BenchCheck(f.SetBufferSize(unsigned(state.range(0))));
    if (f.Open(VFile::kReadWrite) != 0) {
        state.SkipWithError("cannot open");
        return;
    }
    const uint8_t byte = 0x5A;
    for (auto _ : state) {
        BenchCheck(f.Seek(10u));
        if (f.Insert(&byte, 1) != 0)
            state.SkipWithError("insert failed");
        state.PauseTiming();
        BenchCheck(f.Seek(10u)); // back to 100 MB for the next round
        BenchCheck(f.Remove(1));
        state.ResumeTiming();
    }
    BenchCheck(f.Close());
    // Counts the whole file per round: all but its first 10 bytes shift.
    state.SetBytesProcessed(int64_t(state.iterations()) * BigFile::kSize);
}
BENCHMARK(BM_InsertOneByteNearStart)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
