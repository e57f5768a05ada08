#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "libreoffice-load.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-save.h"
#include "sheet/formats/xls-workbook.h"

// Saving binary workbooks.
//
// The workload (sheet-workload.h) as LibreOffice saves it in .xls, at 12,501, 25,001 and 50,001
// rows, opened under the handle's 32 MiB cell budget with cells paging through a swap file:
//   BM_SheetXlsSave/rows:N/again:A/edit:E
//                                     edit:0 one number written into B2, edit:1 a row inserted
//                                     at the top (every cell moves, every block is written), then
//                                     xls_save_as into a new file (the workbook moves onto it, as
//                                     the module interface saves); again:1 on a workbook saved
//                                     once before, whose unchanged blocks then keep their
//                                     records. budget_open_MiB is the engine's heap after the
//                                     open, budget_save_extra_MiB what the save's peak adds to
//                                     it; heap_peak_KiB (the memory manager) covers open and
//                                     save; save_rss_growth_MiB is the save's resident peak less
//                                     the resident set before it.
//   BM_SheetXlsSaveFloor/rows:N       the floor: copy_data of the file into a new one
//   BM_SheetXlsSaveLibreOffice/rows:N LibreOffice's whole process loading the file and saving
//                                     it as .xls (own profile); rows:0 converts a one-cell file,
//                                     its start-up, reported beside and not subtracted
// Aim at 50,001 rows: under 50 ms and 8 MiB beyond the open workbook.
//
// Shared strings: a new workbook of one sheet whose N string cells hold N distinct texts, or
// all one text, saved into memory (the workbook moving onto it):
//   BM_SheetXlsSaveStrings/cells:N/distinct:D   D 0: one text; time and heap peak linear in N.
// The files are made once by `ninja sheet_bench_xls`.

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

struct MemIo {
    std::vector<uint8_t> bytes;
    zuv_io io{};
    MemIo() {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<MemIo*>(ctx)->bytes;
            const uint32_t n =
                off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<MemIo*>(ctx)->bytes;
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<MemIo*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemIo*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
    MemIo(const MemIo&) = delete;
};

// A value written into a cell as the cell write does: the row gets its ROW record first.
void WriteCell(xls_file* wb, xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_value_t* value) {
    xls_book_t* book = wb->book;
    BenchCheck(xls_write_ROW_v2(&wb->pool, book->rec[0], book->rec[1], book->io,
                                sheet->book->index_pos, row, nullptr, xls_shift_offsets, wb),
               "ROW record");
    BenchCheck(xls_sheet_store_cell(sheet, col, row, kXlsDefaultXf, value), "cell");
}

void BM_SheetXlsSave(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const bool again = state.range(1) != 0;
    const bool insertRow = state.range(2) != 0;
    const std::string path = XlsPath(rows);
    if (!HaveFile(state, path))
        return;
    xls_func_library_install();
    double open = 0, extra = 0, rssGrowth = 0;
    uint64_t saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SheetBenchEnv env("xls-save", kGdwDefaultCellBudget, true);
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        zuv_io_get_from_vfile(&file, &env.pool.io);
        xls_file* wb = nullptr;
        BenchCheck(xls_open(&env.pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr,
                            GDW_FORMAT_BIFF, nullptr),
                   "xls_open");
        // again: the workbook saved once already (its blocks as this writer writes them).
        VFile first;
        if (again) {
            BenchCheck(first.Init((env.folder() + "/first.xls").c_str()), "first file name");
            BenchCheck(first.Create(), "first file");
            BenchCheck(first.Open(VFile::kReadWrite), "first file");
            zuv_io firstIo{};
            zuv_io_get_from_vfile(&first, &firstIo);
            BenchCheck(xls_save_as(wb, &firstIo, XLS_SAVE_SWITCH), "first save");
        }
        if (insertRow) {
            BenchCheck(xls_sheet_insertrows(wb->sheets[0], 0, 1, nullptr), "row insertion");
        } else {
            xls_value_t value{};
            xls_value_double(&value, 12345.5);
            WriteCell(wb, wb->sheets[0], 1, 1, &value);
        }
        VFile out;
        BenchCheck(out.Init((env.folder() + "/saved.xls").c_str()), "new file name");
        BenchCheck(out.Create(), "new file");
        BenchCheck(out.Open(VFile::kReadWrite), "new file");
        zuv_io outIo{};
        zuv_io_get_from_vfile(&out, &outIo);
        open = double(env.bm.held) / (1 << 20);
        env.bm.peak = env.bm.held;
        const int64_t rssBefore = TrimmedRssBytes();
        const bool peakRestarted = RestartPeakRss();
        state.ResumeTiming();

        const ResultCode rc = xls_save_as(wb, &outIo, XLS_SAVE_SWITCH);
        BenchCheck(out.Close(), "closing the new file");

        state.PauseTiming();
        rssGrowth = peakRestarted ? double(PeakRssBytes() - rssBefore) / (1 << 20) : 0;
        if (rc != 0) {
            // Reported, not fatal: the first save of a file another program wrote rewrites
            // every block, which need not fit the cell budget.
            state.SkipWithError(("xls_save_as failed: " + std::to_string(rc)).c_str());
            xls_close(wb);
            break;
        }
        extra = double(env.bm.peak - std::min(env.bm.peak, size_t(open * (1 << 20)))) / (1 << 20);
        saved = std::filesystem::file_size(env.folder() + "/saved.xls");
        xls_close(wb);
        (void)file.Close();
        (void)first.Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["saved_MiB"] = double(saved) / (1 << 20);
    state.counters["budget_open_MiB"] = open;
    state.counters["budget_save_extra_MiB"] = extra;
    state.counters["save_rss_growth_MiB"] = rssGrowth;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsSave)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 1}, {0}})
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0}, {1}})
    ->ArgNames({"rows", "again", "edit"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsSaveFloor(benchmark::State& state) {
    const std::string path = XlsPath(uint32_t(state.range(0)));
    if (!HaveFile(state, path))
        return;
    zuv_mem mem{};
    BenchCheck(gdw_os_get_mem(&mem), "memory");
    std::string folder = "/tmp/ostx-bench-xls-save-floor-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()), "file name");
        BenchCheck(file.Open(VFile::kRead), "file");
        VFile out;
        BenchCheck(out.Init((folder + "/copy.xls").c_str()), "new file name");
        BenchCheck(out.Create(), "new file");
        BenchCheck(out.Open(VFile::kReadWrite), "new file");
        zuv_io in{}, to{};
        zuv_io_get_from_vfile(&file, &in);
        zuv_io_get_from_vfile(&out, &to);
        BenchCheck(copy_data(&to, &in, &mem), "copy_data");
        BenchCheck(out.Close(), "closing the copy");
        (void)file.Close();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    state.counters["rows"] = double(state.range(0));
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsSaveFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

// LibreOffice loading the workbook and saving it as .xls, the whole process.
void BM_SheetXlsSaveLibreOffice(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    std::string folder = "/tmp/ostx-bench-lo-save-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::error_code ec;
    const std::string path = rows ? XlsPath(rows) : folder + "/one.csv";
    if (!rows)
        std::ofstream(path) << "1\n";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError((path + " is missing: run ninja sheet_bench_xls").c_str());
        std::filesystem::remove_all(folder, ec);
        return;
    }
    const std::vector<std::string> args = {"soffice",
                                           "-env:UserInstallation=file://" + folder + "/profile",
                                           "--headless",
                                           "--convert-to",
                                           "xls",
                                           "--outdir",
                                           folder + "/out",
                                           path};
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
BENCHMARK(BM_SheetXlsSaveLibreOffice)
    ->Arg(0)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsSaveStrings(benchmark::State& state) {
    const uint32_t cells = uint32_t(state.range(0));
    const bool distinct = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        SheetBenchEnv env("xls-strings", 0, false);
        xls_file* wb = nullptr;
        BenchCheck(xls_open(&env.pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                            nullptr),
                   "new workbook");
        xls_sheet_t* sheet = wb->sheets[0];
        for (uint32_t i = 0; i < cells; ++i) {
            std::u16string text = u"text of a cell ";
            if (distinct)
                for (char c : std::to_string(i))
                    text.push_back(char16_t(c));
            xls_value_t value{};
            xls_value_string(&value, ucs2_dup(reinterpret_cast<const uint16_t*>(text.c_str())));
            // 16 columns a row, so that rows stay within the sheet.
            WriteCell(wb, sheet, i % 16, i / 16, &value);
        }
        MemIo out;
        state.ResumeTiming();
        // As the module interface saves: the workbook moves onto the new file, its cells taking
        // their new string indexes.
        BenchCheck(xls_save_as(wb, &out.io, XLS_SAVE_SWITCH), "xls_save_as");
        state.PauseTiming();
        state.counters["saved_MiB"] = double(out.bytes.size()) / (1 << 20);
        xls_close(wb);
        state.ResumeTiming();
    }
    state.counters["cells"] = cells;
}
BENCHMARK(BM_SheetXlsSaveStrings)
    ->ArgsProduct({{10000, 100000, 300000}, {0, 1}})
    ->ArgNames({"cells", "distinct"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
