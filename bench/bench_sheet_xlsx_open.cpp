#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "libreoffice-load.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-package.h"

extern char** environ;

// Opening the workload (sheet-workload.h) as bench/gen_sheet_workload.py writes it in .xlsx, at
// 250k, 500k and 1M cells, under the handle's 32 MiB cell budget with cells paging through a
// swap file (budget:1) or with no budget (budget:0, every cell in memory: what the reader and
// the recalculation cost without the page traffic):
//   BM_SheetXlsxOpen/rows:N/budget:B   the whole open: every part read, 100,000 formulas parsed,
//                                      the dependency list built and the workbook recalculated
//   BM_SheetXlsxRead/rows:N            the reading step alone (the open deferring its
//                                      dependency list and recalculation, as a first screen
//                                      opens): every part read, the cells stored under the
//                                      budget, the formulas parsed
//   BM_SheetXlsxOpenFloor/rows:N       the floor: the same package indexed and every part
//                                      inflated and tokenized, nothing kept
//   BM_SheetXlsxOpenLibreOffice/rows:N LibreOffice's whole process converting the file to CSV
//                                      headless with a profile of its own (wall time and the
//                                      child's peak RSS); rows:0 converts a one-cell file, its
//                                      start-up, reported beside and not subtracted
// The files are made once by `ninja sheet_bench_xlsx`. Peak RSS is per process: run one size
// alone for a fair figure, e.g. ostx_bench --benchmark_filter='BM_SheetXlsxOpen/rows:50001'

namespace {

using namespace sheet_workload;

std::string XlsxPath(uint32_t rows) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/sheet-xlsx/workload-" + std::to_string(rows) +
           ".xlsx";
}

bool HaveFile(benchmark::State& state, const std::string& path) {
    if (std::filesystem::exists(path))
        return true;
    state.SkipWithError((path + " is missing: run ninja sheet_bench_xlsx").c_str());
    return false;
}

void BM_SheetXlsxOpen(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? kGdwDefaultCellBudget : 0;
    const std::string path = XlsxPath(rows);
    if (!HaveFile(state, path))
        return;
    xls_func_library_install();
    const double rssBefore = double(PeakRssBytes()) / (1 << 20);
    uint32_t cells = 0;
    for (auto _ : state) {
        SheetBenchEnv env("xlsx-open", budget, true);
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        zuv_io_get_from_vfile(&file, &env.pool.io);
        xls_file* wb = nullptr;
        BenchCheck(gdw_xlx_open(&env.pool, nullptr, &wb), "gdw_xlx_open");
        state.PauseTiming();
        cells = gdw_cell_cache_count(&gdw_sheet(gdw_sheet_handle(wb, 0))->cells);
        state.counters["budget_peak_MiB"] = double(env.bm.peak) / (1 << 20);
        gdw_xlx_close(&wb);
        (void)file.Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["cells"] = cells;
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["rss_before_MiB"] = rssBefore;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsxOpen)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {1, 0}})
    ->ArgNames({"rows", "budget"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsxRead(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const std::string path = XlsxPath(rows);
    if (!HaveFile(state, path))
        return;
    xls_func_library_install();
    for (auto _ : state) {
        SheetBenchEnv env("xlsx-read", kGdwDefaultCellBudget, true);
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        zuv_io_get_from_vfile(&file, &env.pool.io);
        xls_file* wb = nullptr;
        BenchCheck(gdw_xlx_open(&env.pool, nullptr, &wb, true), "gdw_xlx_open");
        state.PauseTiming();
        state.counters["budget_peak_MiB"] = double(env.bm.peak) / (1 << 20);
        gdw_xlx_close(&wb);
        (void)file.Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsxRead)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsxOpenFloor(benchmark::State& state) {
    const std::string path = XlsxPath(uint32_t(state.range(0)));
    if (!HaveFile(state, path))
        return;
    uint64_t bytes = 0;
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        xls_pool pool{};
        BenchCheck(gdw_os_get_mem(&pool.mem), "memory");
        zuv_io_get_from_vfile(&file, &pool.io);
        gdw_zfile_ident_t* package = nullptr;
        BenchCheck(gdw_zfile_attach(&pool, &package), "archive");
        BenchCheck(gdw_xlx_read_substreams(package), "index");
        bytes = 0;
        for (uint32_t i = 0; i < package->entries.count; i++) {
            const auto* e =
                static_cast<const gdw_xlx_entry_t*>(xls_array_access(&package->entries, i));
            gdw_xlx_part_source_t source{};
            BenchCheck(gdw_xlx_open_part(package, e->name, &source), "part");
            DXMLTokenizerItem item{};
            unsigned code = 0;
            while ((code = package->tokenizer->ParseItem(&item)) == kXMLOk) {
            }
            if (code != kXMLEndOfInput)
                BenchCheck(kErrFailed, "tokenizing");
            bytes += source.offset;
        }
        gdw_zfile_destroy(&package);
        (void)file.Close();
    }
    state.counters["rows"] = double(state.range(0));
    state.counters["parts_MiB"] = double(bytes) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsxOpenFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsxOpenLibreOffice(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    benchpeer::LibreOfficeLoad(state, rows, rows ? XlsxPath(rows) : std::string(), "xlsx",
                               "run ninja sheet_bench_xlsx");
}
BENCHMARK(BM_SheetXlsxOpenLibreOffice)
    ->Arg(0)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
