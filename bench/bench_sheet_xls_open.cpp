#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "libreoffice-load.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"

extern char** environ;

// Opening the workload (sheet-workload.h) as LibreOffice saves it in .xls, at 250k, 500k and 1M
// cells, under the handle's 32 MiB cell budget with cells paging through a swap file:
//   BM_SheetXlsOpen/rows:N/recalc:0   reading only: globals, every cell, no recalculation
//   BM_SheetXlsOpen/rows:N/recalc:1   the whole open (recalculation at open when every formula
//                                     can be computed; unsupported_cells counts those that
//                                     cannot, which keep their cached results)
//   BM_SheetXlsOpenFloor/rows:N       the floor: the Workbook stream read through the engine's
//                                     compound-file code, nothing decoded
//   BM_SheetXlsOpenLibreOffice/rows:N LibreOffice's whole process converting the same file to
//                                     CSV headless with a profile of its own (wall time and the
//                                     child's peak RSS); rows:0 converts a one-cell file, its
//                                     start-up, reported beside and not subtracted
// The files are made once by `ninja sheet_bench_xls` (bench/gen_sheet_workload_xls.py). Peak
// RSS is per process: run one size alone for a fair figure, e.g.
//   ostx_bench --benchmark_filter='BM_SheetXlsOpen/rows:50001/recalc:0'

namespace {

using namespace sheet_workload;

std::string XlsPath(uint32_t rows) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/sheet-xls/workload-" + std::to_string(rows) +
           ".xls";
}

bool HaveFile(benchmark::State& state, const std::string& path) {
    if (std::filesystem::exists(path))
        return true;
    state.SkipWithError((path + " is missing: run ninja sheet_bench_xls").c_str());
    return false;
}

void BM_SheetXlsOpen(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const bool recalc = state.range(1) != 0;
    const std::string path = XlsPath(rows);
    if (!HaveFile(state, path))
        return;
    xls_func_library_install();
    const double rssBefore = double(PeakRssBytes()) / (1 << 20);
    uint32_t unsupported = 0, sheets = 0;
    for (auto _ : state) {
        SheetBenchEnv env("xls-open", kGdwDefaultCellBudget, true);
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        zuv_io_get_from_vfile(&file, &env.pool.io);
        xls_file* wb = nullptr;
        BenchCheck(xls_open(&env.pool, &wb,
                            XLS_OPEN_READ_SHEETS | (recalc ? 0u : uint32_t(XLS_OPEN_NO_RECALC)),
                            nullptr, GDW_FORMAT_BIFF, nullptr),
                   "xls_open");
        state.PauseTiming();
        (void)xls_unsupported_cells(wb, &unsupported);
        sheets = wb->sheet_info.count;
        state.counters["budget_peak_MiB"] = double(env.bm.peak) / (1 << 20);
        xls_close(wb);
        (void)file.Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["cells"] = double(rows) * kColumns;
    state.counters["sheets"] = sheets;
    state.counters["unsupported_cells"] = unsupported;
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["rss_before_MiB"] = rssBefore;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsOpen)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 1}})
    ->ArgNames({"rows", "recalc"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsOpenFloor(benchmark::State& state) {
    const std::string path = XlsPath(uint32_t(state.range(0)));
    if (!HaveFile(state, path))
        return;
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t bytes = 0;
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        zuv_mem mem{};
        BenchCheck(gdw_os_get_mem(&mem), "memory");
        ole_open_params params{};
        zuv_io_get_from_vfile(&file, &params.io);
        params.mem = mem;
        ole_file* ole = nullptr;
        ole_storage* root = nullptr;
        BenchCheck(ole_open(&params, &ole, &root), "compound file");
        static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
        ole_dir_entry entry{};
        ole_stream* stream = nullptr;
        BenchCheck(ole_find(root, kName, &entry), "Workbook");
        BenchCheck(ole_open_stream(root, &entry, &stream), "stream");
        const uint32_t size = ole_get_stream_size(stream);
        for (uint32_t at = 0; at < size;) {
            const uint32_t want = std::min<uint32_t>(uint32_t(buffer.size()), size - at);
            ResultCode error = 0;
            if (ole_read_stream(stream, buffer.data(), want, at, &error) != want)
                BenchCheck(error ? error : kErrFailed, "read");
            at += want;
        }
        bytes = size;
        ole_close_stream(stream);
        ole_close_storage(root);
        ole_close(ole);
        (void)file.Close();
    }
    state.counters["rows"] = double(state.range(0));
    state.counters["stream_MiB"] = double(bytes) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsOpenFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsOpenLibreOffice(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    benchpeer::LibreOfficeLoad(state, rows, rows ? XlsPath(rows) : std::string(), "xls",
                               "run ninja sheet_bench_xls");
}
BENCHMARK(BM_SheetXlsOpenLibreOffice)
    ->Arg(0)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
