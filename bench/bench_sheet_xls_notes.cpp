#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench-memory.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-workbook.h"

// Reading cells of a binary workbook for a screen, and adding comments:
//   BM_SheetXlsReadScreen/rows:N/top:T   a 20-column, 40-row screen from row T through
//                                        xls_read_cell with every request bit, drawing cache
//                                        on, in the workload's .xls files (rows 12,501, 25,001,
//                                        50,001; top 0 and 40,000). Aim: under 1 ms and 64 KB.
//   BM_SheetXlsReadScreenLookups/...     the floor: the same cells looked up in the cell cache
//                                        alone
//   BM_SheetXlsComments/n:N              N comments added to one sheet of a new workbook, each
//                                        walking the sheet's drawing and NOTE records
//   BM_SheetXlsCommentsFloor/n:N         the same bytes inserted through the overlay at the
//                                        same places, nothing walked
// The workbooks stay open across runs (opened at the first), so that the heap figures are the
// screen's alone. The .xls files come from `ninja sheet_bench_xls`.

namespace {

using namespace sheet_workload;

std::string XlsPath(uint32_t rows) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/sheet-xls/workload-" + std::to_string(rows) +
           ".xls";
}

struct OpenBook {
    SheetBenchEnv env{"xls-notes", kGdwDefaultCellBudget, true};
    VFile file;
    xls_file* wb = nullptr;
};

// Opened once per size and kept for the program's life.
xls_file* Book(benchmark::State& state, uint32_t rows) {
    static std::map<uint32_t, std::unique_ptr<OpenBook>> books;
    auto& slot = books[rows];
    if (slot)
        return slot->wb;
    const std::string path = XlsPath(rows);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError((path + " is missing: run ninja sheet_bench_xls").c_str());
        return nullptr;
    }
    xls_func_library_install();
    slot = std::make_unique<OpenBook>();
    BenchCheck(slot->file.Init(path.c_str()), "file name");
    BenchCheck(slot->file.Open(VFile::kRead), "file");
    zuv_io_get_from_vfile(&slot->file, &slot->env.pool.io);
    BenchCheck(xls_open(&slot->env.pool, &slot->wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC,
                        nullptr, GDW_FORMAT_BIFF, nullptr),
               "xls_open");
    return slot->wb;
}

constexpr uint32_t kScreenCols = 20;
constexpr uint32_t kScreenRows = 40;

void BM_SheetXlsReadScreen(benchmark::State& state) {
    xls_file* wb = Book(state, uint32_t(state.range(0)));
    if (!wb)
        return;
    xls_sheet_t* sheet = wb->sheets[0];
    const uint32_t top = uint32_t(state.range(1));
    uint32_t found = 0;
    for (auto _ : state) {
        // The drawing cache speeds reads up where the workbook keeps one.
        (void)xls_enable_drawing_cache(wb);
        found = 0;
        for (uint32_t r = top; r < top + kScreenRows; ++r) {
            for (uint32_t c = 0; c < kScreenCols; ++c) {
                xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_FONT |
                                        XLS_READ_ALIGN | XLS_READ_FILL);
                BenchCheck(xls_read_cell(sheet, c, r, &info, nullptr), "xls_read_cell");
                found += (info.flags & XLS_READ_EXISTS) ? 1 : 0;
                benchmark::DoNotOptimize(info.fill_color[1]);
            }
        }
        (void)xls_disable_drawing_cache(wb);
    }
    state.counters["cells_with_records"] = found;
    state.counters["reads"] = kScreenCols * kScreenRows;
}
BENCHMARK(BM_SheetXlsReadScreen)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 40000}})
    ->ArgNames({"rows", "top"})
    ->Unit(benchmark::kMicrosecond);

void BM_SheetXlsReadScreenLookups(benchmark::State& state) {
    xls_file* wb = Book(state, uint32_t(state.range(0)));
    if (!wb)
        return;
    xls_sheet_t* sheet = wb->sheets[0];
    const uint32_t top = uint32_t(state.range(1));
    for (auto _ : state) {
        for (uint32_t r = top; r < top + kScreenRows; ++r) {
            for (uint32_t c = 0; c < kScreenCols; ++c) {
                ResultCode rc = kResultOk;
                auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, c, r, &rc));
                BenchCheck(rc, "lookup");
                benchmark::DoNotOptimize(cell.get());
            }
        }
    }
    state.counters["reads"] = kScreenCols * kScreenRows;
}
BENCHMARK(BM_SheetXlsReadScreenLookups)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 40000}})
    ->ArgNames({"rows", "top"})
    ->Unit(benchmark::kMicrosecond);

// A comment's records as one addition puts them in: its shape (148; the first also the
// drawing's 80-byte head), OBJ, text box, TXO, text, runs and NOTE.
const char16_t kText[] = u"A comment of forty characters, give or ";
constexpr uint32_t kTextUnits = sizeof kText / 2 - 1;
constexpr uint32_t kCommentBytes = 148 + 30 + 12 + 22 + (5 + 2 * kTextUnits) + 20 + 16;

void BM_SheetXlsComments(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    xls_func_library_install();
    for (auto _ : state) {
        SheetBenchEnv env("xls-comments", kGdwDefaultCellBudget, false);
        xls_file* wb = nullptr;
        BenchCheck(
            xls_open(&env.pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
            "new workbook");
        xls_sheet_t* sheet = wb->sheets[0];
        for (uint32_t i = 0; i < n; ++i) {
            BenchCheck(xls_set_cell_comment(sheet, i % 256, i / 256 * 3,
                                            reinterpret_cast<const uint16_t*>(kText), kTextUnits),
                       "comment");
        }
        state.PauseTiming();
        xls_close(wb);
        state.ResumeTiming();
    }
    state.counters["comments"] = n;
    state.counters["us_per_comment"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SheetXlsComments)->Arg(100)->Arg(1000)->ArgName("n")->Unit(benchmark::kMillisecond);

void BM_SheetXlsCommentsFloor(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    std::vector<uint8_t> bytes(kCommentBytes, 0x41);
    for (auto _ : state) {
        SheetBenchEnv env("xls-comments-floor", kGdwDefaultCellBudget, false);
        xls_file* wb = nullptr;
        BenchCheck(
            xls_open(&env.pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
            "new workbook");
        io_diff* overlay = gdw_io_stack_overlay(wb->book->io);
        // Where the comments' records go: before the sheet's WINDOW2, which moves with them.
        uint32_t at = wb->sheets[0]->book->window2_pos;
        for (uint32_t i = 0; i < n; ++i)
            BenchCheck(xls_insert_bytes(overlay, bytes.data(), uint32_t(bytes.size()), &at),
                       "insert");
        state.PauseTiming();
        wb->sheets[0]->book->window2_pos = at; // kept right for the close
        xls_close(wb);
        state.ResumeTiming();
    }
    state.counters["comments"] = n;
    state.counters["us_per_comment"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SheetXlsCommentsFloor)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("n")
    ->Unit(benchmark::kMillisecond);

} // namespace
