#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "libreoffice-load.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-package.h"

// Saving package workbooks.
//
// The workload (sheet-workload.h) as bench/gen_sheet_workload.py writes it in .xlsx, at 250k,
// 500k and 1M cells, opened under the handle's 32 MiB cell budget with cells paging through a
// swap file:
//   BM_SheetXlsxSave/rows:N            one number typed into B2, then gdw_save_as into a new file
//                                      (the package moves onto it): every modelled part merged
//                                      with the old one, the others copied; budget_open_MiB is
//                                      the engine's heap after the open, budget_save_extra_MiB
//                                      what the save's peak adds to it
//   BM_SheetXlsxResave/rows:N          the same on the workload as the engine saved it, whose
//                                      formulas then hold their results (as files saved by
//                                      Excel or LibreOffice do): an open computes nothing, and
//                                      every row but the edited one is copied as it stands;
//                                      BM_SheetXlsxResaveFloor is its floor
//   BM_SheetXlsxSaveFloor/rows:N       the floor: the same parts' bytes, inflated from the old
//                                      archive, deflated at level 1 into a new archive by the
//                                      core's ZIP writer
//   BM_SheetXlsxSaveLibreOffice/rows:N LibreOffice's whole process loading the file and saving
//                                      it as .xlsx (own profile); rows:0 converts a one-cell
//                                      file, its start-up, reported beside and not subtracted
// Aim: within twice the floor and under 8 MiB beyond the open workbook, linear in size. The
// files are made once by `ninja sheet_bench_xlsx`.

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

// The workload as the engine saves it: its formulas then carry their results, as in a file
// Excel or LibreOffice saved. Made once beside the workload (untimed).
std::string ResavedPath(benchmark::State& state, uint32_t rows) {
    const std::string path = XlsxPath(rows);
    const std::string resaved = path.substr(0, path.size() - 5) + "-resaved.xlsx";
    if (std::filesystem::exists(resaved) || !HaveFile(state, path))
        return resaved;
    xls_func_library_install();
    SheetBenchEnv env("xlsx-resave", kGdwDefaultCellBudget, true);
    VFile file;
    BenchCheck(file.Init(path.c_str()), "file name");
    BenchCheck(file.Open(VFile::kRead), "file");
    zuv_io_get_from_vfile(&file, &env.pool.io);
    xls_file* wb = nullptr;
    BenchCheck(gdw_xlx_open(&env.pool, nullptr, &wb), "gdw_xlx_open");
    const std::string part = resaved + ".part";
    VFile out;
    BenchCheck(out.Init(part.c_str()), "new file name");
    BenchCheck(out.Create(), "new file");
    BenchCheck(out.Open(VFile::kReadWrite), "new file");
    zuv_io outIo{};
    zuv_io_get_from_vfile(&out, &outIo);
    BenchCheck(gdw_save_as(wb, &outIo), "gdw_save_as");
    gdw_xlx_close(&wb);
    BenchCheck(out.Close(), "closing the new file");
    (void)file.Close();
    std::filesystem::rename(part, resaved);
    return resaved;
}

void SaveAfterOneEdit(benchmark::State& state, const std::string& path, uint32_t rows) {
    if (!HaveFile(state, path))
        return;
    xls_func_library_install();
    double open = 0, extra = 0;
    uint64_t saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SheetBenchEnv env("xlsx-save", kGdwDefaultCellBudget, true);
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        zuv_io_get_from_vfile(&file, &env.pool.io);
        xls_file* wb = nullptr;
        BenchCheck(gdw_xlx_open(&env.pool, nullptr, &wb), "gdw_xlx_open");
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_double(&info.value, 12345.5);
        BenchCheck(gdw_write_cell(gdw_sheet_handle(wb, 0), 1, 1, &info, nullptr), "cell");
        xls_free_value(&info.value);
        VFile out;
        const std::string outPath = env.folder() + "/saved.xlsx";
        BenchCheck(out.Init(outPath.c_str()), "new file name");
        BenchCheck(out.Create(), "new file");
        BenchCheck(out.Open(VFile::kReadWrite), "new file");
        zuv_io outIo{};
        zuv_io_get_from_vfile(&out, &outIo);
        open = double(env.bm.held) / (1 << 20);
        env.bm.peak = env.bm.held;
        state.ResumeTiming();

        const ResultCode rc = gdw_save_as(wb, &outIo);

        state.PauseTiming();
        if (rc != 0) {
            state.SkipWithError(("gdw_save_as failed: " + std::to_string(rc)).c_str());
            gdw_xlx_close(&wb);
            break;
        }
        extra = double(env.bm.peak - std::min(env.bm.peak, size_t(open * (1 << 20)))) / (1 << 20);
        gdw_xlx_close(&wb);
        BenchCheck(out.Close(), "closing the new file");
        saved = std::filesystem::file_size(outPath);
        (void)file.Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["saved_MiB"] = double(saved) / (1 << 20);
    state.counters["budget_open_MiB"] = open;
    state.counters["budget_save_extra_MiB"] = extra;
    ReportPeakRss(state);
}
void BM_SheetXlsxSave(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    SaveAfterOneEdit(state, XlsxPath(rows), rows);
}
BENCHMARK(BM_SheetXlsxSave)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same on the workload saved once by the engine (results cached in the file).
void BM_SheetXlsxResave(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    SaveAfterOneEdit(state, ResavedPath(state, rows), rows);
}
BENCHMARK(BM_SheetXlsxResave)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void CopyFloor(benchmark::State& state, const std::string& path, uint32_t rows) {
    if (!HaveFile(state, path))
        return;
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string outPath = folder + "/ostx-bench-xlsx-floor-" + std::to_string(rows) + ".zip";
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
        VFile out;
        BenchCheck(out.Init(outPath.c_str()), "new file name");
        ZipVFileContext context{&out, 0};
        ZipIoCallbacks callbacks;
        fill_vfile_filefunc(&callbacks, &context);
        ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
        if (!zip)
            BenchCheck(kErrFailed, "new archive");
        bytes = 0;
        for (uint32_t i = 0; i < package->entries.count; i++) {
            const auto* e =
                static_cast<const gdw_xlx_entry_t*>(xls_array_access(&package->entries, i));
            if (zipOpenNewFileInZip(zip, e->name, nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1) !=
                ZipOk)
                BenchCheck(kErrFailed, "entry");
            BenchCheck(gdw_xlx_copy_part(package, e->name, zip, 10000), "copy");
            if (zipCloseFileInZip(zip) != ZipOk)
                BenchCheck(kErrFailed, "entry close");
        }
        if (zipClose(zip, nullptr) != ZipOk)
            BenchCheck(kErrFailed, "archive close");
        bytes = std::filesystem::file_size(outPath);
        gdw_zfile_destroy(&package);
        (void)file.Close();
    }
    std::error_code ec;
    std::filesystem::remove(outPath, ec);
    state.counters["rows"] = double(rows);
    state.counters["saved_MiB"] = double(bytes) / (1 << 20);
    ReportPeakRss(state);
}
void BM_SheetXlsxSaveFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    CopyFloor(state, XlsxPath(rows), rows);
}
BENCHMARK(BM_SheetXlsxSaveFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

// The floor of the engine-saved workload.
void BM_SheetXlsxResaveFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    CopyFloor(state, ResavedPath(state, rows), rows);
}
BENCHMARK(BM_SheetXlsxResaveFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

// LibreOffice loading the workbook and saving it as .xlsx, the whole process.
void BM_SheetXlsxSaveLibreOffice(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    std::string folder = "/tmp/ostx-bench-lo-xlsx-save-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::error_code ec;
    const std::string path = rows ? XlsxPath(rows) : folder + "/one.csv";
    if (!rows)
        std::ofstream(path) << "1\n";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError((path + " is missing: run ninja sheet_bench_xlsx").c_str());
        std::filesystem::remove_all(folder, ec);
        return;
    }
    const std::vector<std::string> args = {
        "soffice",       "-env:UserInstallation=file://" + folder + "/profile",
        "--headless",    "--convert-to",
        "xlsx",          "--outdir",
        folder + "/out", path};
    long maxrss = 0;
    if (!benchpeer::RunChild(args, &maxrss)) {
        state.SkipWithError("soffice failed (libreoffice-calc-nogui)");
    } else {
        for (auto _ : state) {
            if (!benchpeer::RunChild(args, &maxrss)) {
                state.SkipWithError("soffice failed");
                break;
            }
        }
        state.counters["child_peak_rss_MiB"] = double(maxrss) / 1024;
    }
    state.counters["rows"] = rows;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_SheetXlsxSaveLibreOffice)
    ->Arg(0)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
