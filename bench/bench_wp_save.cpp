// Saving a .doc in place after an edit (long-tenth.doc and long.doc, made by gen_long_doc.py in
// the build tree): the model rewrites its three streams into a copy of the file beside it, syncs
// it and renames it over the file. Beside it, in the same run, the floor: copying the file into
// a new file in the same folder with its fsync and rename. The edit is the word state's change
// count raised, which is all a save looks at: the streams are replaced whole whatever the edit.
// Aims: within twice the floor, peak heap flat across sizes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/word-state.h"
#include "wp-bench-env.h"

namespace {

using wpbench::FindBenchDoc;
using wpbench::DocPath;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("save", "work", true);
    return env;
}

// The document copied into the scratch root, so that saving never touches the generated one.
bool CopyDoc(benchmark::State& state, const std::string& name, std::string* copy,
             uint64_t* bytes) {
    const std::string path = DocPath(state.range(0));
    if (!FindBenchDoc(state, path, Env().ready(), bytes))
        return false;
    std::error_code ec;
    *copy = Env().folder() + "/" + name;
    std::filesystem::copy_file(path, *copy, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) {
        state.SkipWithError("cannot copy the document");
        return false;
    }
    return true;
}

void BM_WpSaveAfterEdit(benchmark::State& state) {
    std::string copy;
    uint64_t bytes = 0;
    if (!CopyDoc(state, "saved.doc", &copy, &bytes))
        return;
    const std::string scratch = Env().folder() + "/model";
    std::filesystem::create_directory(scratch);
    DTimerManagerCocoaTouch timers("bench");
    DPlatformExtenderCocoaTouch ext(scratch);
    BenchCheck(ext.Init(&timers), "the binding");
    VFile file;
    BenchCheck(file.Init(copy.c_str()), "the file");
    DWordModel model;
    uint32_t flags = 0;
    BenchCheck(model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags), "the open");
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(model.GetWordStatePointer()->EndChange(), "the edit");
        state.ResumeTiming();
        BenchCheck(model.SaveFile(), "the save");
    }
    BenchCheck(model.CloseFile(), "the close");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_KiB"] = double(bytes) / 1024.0;
    ReportPeakRss(state);
}

void BM_WpSaveFloor(benchmark::State& state) {
    std::string copy;
    uint64_t bytes = 0;
    if (!CopyDoc(state, "floor.doc", &copy, &bytes))
        return;
    const std::string temp = copy + ".new";
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        std::FILE* in = std::fopen(copy.c_str(), "rb");
        const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool ok = in != nullptr && out >= 0;
        for (size_t got = 0; ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
            ok = ::write(out, buffer.data(), got) == ssize_t(got);
        ok = ok && ::fsync(out) == 0;
        if (in)
            std::fclose(in);
        if (out >= 0)
            ok = ::close(out) == 0 && ok;
        ok = ok && std::rename(temp.c_str(), copy.c_str()) == 0;
        BenchCheck(ok ? 0 : 1, "the floor's copy");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_KiB"] = double(bytes) / 1024.0;
    ReportPeakRss(state);
}

} // namespace

BENCHMARK(BM_WpSaveAfterEdit)->ArgName("percent")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpSaveFloor)->ArgName("percent")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
