#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "wordproc/layout/file-recognition.h"

// Recognising a document's format before it opens: a large binary Word document, and text files
// of 1 MB and 100 MB with short lines. Recognition reads the file's start (and a ZIP archive's
// end record), never the whole file, so its time stays flat with the size. The floor beside it
// is the least any recognition does: open the file, read its first block, close it.

namespace {

class TextFiles {
public:
    TextFiles() {
        char pattern[] = "/tmp/ostx-bench-recognition-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        folder_ = pattern;
        std::string block;
        while (block.size() < (1u << 20))
            block += "A short line of text, as a letter has.\r\n";
        block.resize(1u << 20);
        ready_ =
            Write(folder_ + "/small.txt", block, 1) && Write(folder_ + "/large.txt", block, 100);
    }
    ~TextFiles() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    bool ready() const { return ready_; }
    std::string path(const char* name) const { return folder_ + "/" + name; }

private:
    static bool Write(const std::string& path, const std::string& block, unsigned times) {
        VFile f;
        if (f.Init(path.c_str()) != 0 || f.Create() != 0 || f.Open(VFile::kReadWrite) != 0)
            return false;
        for (unsigned i = 0; i < times; ++i)
            BenchCheck(f.Write(unsigned(block.size()), block.data()));
        return f.Close() == 0;
    }

    std::string folder_;
    bool ready_ = false;
};

std::string BenchFile(int which) {
    static TextFiles files;
    if (!files.ready())
        return {};
    switch (which) {
    case 0:
        return std::string(OSTX_CORPUS_DIR) + "/poi/document/picture.doc"; // 1.4 MB
    case 1:
        return files.path("small.txt");
    default:
        return files.path("large.txt");
    }
}

const char* const kLabels[] = {"large .doc (1.4 MB)", "text 1 MB", "text 100 MB"};

void BM_RecognizeFile(benchmark::State& state) {
    const std::string path = BenchFile(int(state.range(0)));
    VFile file;
    if (path.empty() || file.Init(path.c_str()) != 0) {
        state.SkipWithError("no file");
        return;
    }
    pgw_file_format_type format = kPgwFormatUnknown;
    for (auto _ : state) {
        LineEndingType lineEnding = kLineEndingNone;
        BenchCheck(RecognizeFile(&file, &format, &lineEnding), "RecognizeFile");
        benchmark::DoNotOptimize(lineEnding);
    }
    state.SetLabel(std::string(kLabels[state.range(0)]) + ", format " + std::to_string(format));
    ReportPeakRss(state);
}
BENCHMARK(BM_RecognizeFile)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_RecognizeFloor(benchmark::State& state) {
    const std::string path = BenchFile(int(state.range(0)));
    VFile file;
    if (path.empty() || file.Init(path.c_str()) != 0) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<char> block(kRecognitionBlockSize);
    for (auto _ : state) {
        BenchCheck(file.Open(VFile::kRead));
        unsigned got = 0;
        BenchCheck(file.Read(unsigned(block.size()), block.data(), &got));
        BenchCheck(file.Close());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetLabel(kLabels[state.range(0)]);
    ReportPeakRss(state);
}
BENCHMARK(BM_RecognizeFloor)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
