// The text attributes screen's list page opened on "In Use" in lists-N.doc (N lists made by
// gen_list_doc.py), offscreen, up to its first drawn grid: the page reads every list of the
// document but draws only the cells in sight. Beside it in the same run, BM_WpOpenManyLists
// opens the same files. Aim: under 50 ms at every N, peak memory growing under 2 MiB from 500
// to 8,000.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "app/wordproc/list-option-grid.h"
#include "app/wordproc/pagewell-file.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "core/scratch.h"
#include "wp-bench-env.h"

namespace {

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("listpage", "engine", false);
    return env;
}

void BM_WpListPageInUse(benchmark::State& state) {
    EnsureBenchApp();
    const int64_t lists = state.range(0);
    const std::string source =
        std::string(OSTX_BENCH_BUILD_DIR) + "/wp/lists-" + std::to_string(lists) + ".doc";
    uint64_t bytes = 0;
    if (!wpbench::FindBenchDoc(state, source, Env().ready(), &bytes))
        return;
    // The page's file object works on a copy: its working files stay out of the kept one.
    const std::string copy = Env().folder() + "-" + std::to_string(lists) + ".doc";
    std::error_code ec;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
    auto file = PagewellFile::initWithFile(copy);
    BenchCheck(file->openFile(nullptr), "the open");
    {
        std::lock_guard<PagewellFile> hold(*file);
        BenchCheck(pgw_file_set_selection(file->file(), kPgwViewMain, 0, 0), "the selection");
    }
    size_t drawn = 0;
    for (auto _ : state) {
        ListAttributesViewController page(file, nullptr, false);
        page.resize(320, 416);
        page.loadView();
        const QImage first = page.grab().toImage();
        benchmark::DoNotOptimize(first.constBits());
        drawn = page.grid()->cellsDrawn();
        state.counters["in_use"] = double(page.model().formats(ListAttributes::kInUseCategory).size());
    }
    state.counters["cells_drawn"] = double(drawn);
    ReportPeakRss(state);
    file->closeFile();
    std::filesystem::remove(copy, ec);
}

} // namespace

BENCHMARK(BM_WpListPageInUse)
    ->ArgName("lists")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);
