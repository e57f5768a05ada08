// Suspending an open .doc (long-tenth.doc and long.doc) and resuming it, as the screen does,
// through pgw_file_suspend_file and pgw_file_unsuspend_file on an engine started once. Beside
// them, in the same run, a fresh open of the same file through pgw_file_open_file: a resume
// reuses the working files and should cost less than the open it replaces.
// Aims: the resume faster than the fresh open; suspend and resume flat in peak heap across sizes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"

namespace {

using wpbench::FindBenchDoc;
using wpbench::DocPath;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("suspend", "work", true);
    return env;
}

bool FindDoc(benchmark::State& state, const std::string& path) {
    return FindBenchDoc(state, path, Env().ready());
}

/// An engine of its own folder, released at the end.
struct Engine {
    explicit Engine(const char* name) {
        const auto folder = Utf16(Env().folder() + "/" + name);
        BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &file), "the engine's start");
    }
    ~Engine() { pgw_release_file_instance(&file); }
    pgw_file* file = nullptr;
};

void BM_WpSuspend(benchmark::State& state) {
    const std::string path = DocPath(state.range(0));
    if (!FindDoc(state, path))
        return;
    Engine engine("suspend");
    const auto path16 = Utf16(path);
    pgw_file_signature signature{};
    pgw_file_format_type format{};
    BenchCheck(pgw_file_open_file(engine.file, path16.data(), nullptr, &signature, &format),
               "pgw_file_open_file");
    for (auto _ : state) {
        BenchCheck(pgw_file_suspend_file(engine.file), "pgw_file_suspend_file");
        state.PauseTiming();
        BenchCheck(pgw_file_unsuspend_file(engine.file, path16.data(), nullptr, &signature),
                   "pgw_file_unsuspend_file");
        state.ResumeTiming();
    }
    (void)pgw_file_close_file(engine.file); // the folder goes with the engine
    ReportPeakRss(state);
}

void BM_WpResume(benchmark::State& state) {
    const std::string path = DocPath(state.range(0));
    if (!FindDoc(state, path))
        return;
    Engine engine("resume");
    const auto path16 = Utf16(path);
    pgw_file_signature signature{};
    pgw_file_format_type format{};
    BenchCheck(pgw_file_open_file(engine.file, path16.data(), nullptr, &signature, &format),
               "pgw_file_open_file");
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(pgw_file_suspend_file(engine.file), "pgw_file_suspend_file");
        state.ResumeTiming();
        BenchCheck(pgw_file_unsuspend_file(engine.file, path16.data(), nullptr, &signature),
                   "pgw_file_unsuspend_file");
    }
    (void)pgw_file_close_file(engine.file);
    ReportPeakRss(state);
}

// The floor beside the resume: the fresh open it replaces.
void BM_WpResumeFloorFreshOpen(benchmark::State& state) {
    const std::string path = DocPath(state.range(0));
    if (!FindDoc(state, path))
        return;
    Engine engine("fresh");
    const auto path16 = Utf16(path);
    for (auto _ : state) {
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        BenchCheck(pgw_file_open_file(engine.file, path16.data(), nullptr, &signature, &format),
                   "pgw_file_open_file");
        state.PauseTiming();
        BenchCheck(pgw_file_close_file(engine.file), "pgw_file_close_file");
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}

} // namespace

BENCHMARK(BM_WpSuspend)->ArgName("percent")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpResume)->ArgName("percent")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpResumeFloorFreshOpen)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
