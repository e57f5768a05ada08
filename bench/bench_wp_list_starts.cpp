// Opening documents of many short lists (lists-N.doc: N lists of one item, each followed by a
// plain paragraph, made by gen_list_doc.py in the build tree) through pgw_file_open_file, beside
// the floor in the same run: plain-N.doc, the same 2N paragraphs with no list. The paragraph
// bounds mark each list's first paragraph while they are built; every list here starts after
// all paragraphs before it, the case where looking for an earlier paragraph of the list costs
// most. Aim: time per paragraph flat across N (linear in the length), as the floor's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/scratch.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"

namespace {

using wpbench::FindBenchDoc;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("lists", "engine", false);
    return env;
}

void OpenEach(benchmark::State& state, const char* kind) {
    const int64_t lists = state.range(0);
    const std::string path =
        std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" + kind + "-" + std::to_string(lists) + ".doc";
    uint64_t bytes = 0;
    if (!FindBenchDoc(state, path, Env().ready(), &bytes))
        return;
    pgw_file* engine = nullptr;
    const auto folder = Utf16(Env().folder());
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    const auto path16 = Utf16(path);
    for (auto _ : state) {
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format),
                   "pgw_file_open_file");
        state.PauseTiming();
        BenchCheck(pgw_file_close_file(engine), "pgw_file_close_file");
        state.ResumeTiming();
    }
    pgw_release_file_instance(&engine);
    const double paragraphs = double(2 * lists);
    state.counters["paragraphs"] = paragraphs;
    // Time per paragraph: flat when the open is linear.
    state.counters["per_paragraph"] = benchmark::Counter(
        paragraphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_KiB"] = double(bytes) / 1024.0;
    ReportPeakRss(state);
}

void BM_WpOpenManyLists(benchmark::State& state) {
    OpenEach(state, "lists");
}

void BM_WpOpenManyListsFloor(benchmark::State& state) {
    OpenEach(state, "plain");
}

} // namespace

BENCHMARK(BM_WpOpenManyLists)
    ->ArgName("lists")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpOpenManyListsFloor)
    ->ArgName("lists")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);
