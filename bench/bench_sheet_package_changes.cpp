#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench-memory.h"
#include "sheet/core/base/config.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xlx-file.h"

// Package workbooks made in memory:
// - formatting a whole column (bold) of 10,000 filled rows in workbooks of 1, 500 and 5,000
//   XFs; each cell's new XF is looked for among all of them, so the XF count is what scales;
// - inserting a row at the top of a sheet of 2,500 x 20 cells (10,000 formulas) and of
//   50,001 x 20 cells (100,000 formulas, each adding two cells of its row), without a budget
//   and under the 32 MiB cell budget, beside one pass over every cell with the store's
//   iterator. Every formula is rewritten, the dependency list rebuilt and all recalculated.
//
// Each workbook is built once per process outside the measured part (so the heap peak the
// memory manager reports is the step's own growth), and the step is undone outside the timing.
// The large sheets give a fair peak RSS only alone in their process:
//   ostx_bench --benchmark_filter='PackageInsertRowAtTop/50001/1/'

namespace {

constexpr uint32_t kColumns = 20;

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

struct PackageBench {
    std::string folder;
    std::u16string folder16;
    gdw_file_configuration* config = nullptr;
    gdw_budget_mem_t bm{};
    xls_pool pool{};
    xls_file* wb = nullptr;

    explicit PackageBench(bool paging, size_t budget) {
        char tmpl[] = "/tmp/ostx-bench-package-XXXXXX";
        if (::mkdtemp(tmpl))
            folder = tmpl;
        folder16.assign(folder.begin(), folder.end());
        BenchCheck(gdw_config_get_new_configuration(&config), "configuration");
        config->cell_paging = paging ? 1 : 0;
        gdw_config_set_active_configuration(config);
        gdw_budget_mem_init(&bm, budget);
        pool.mem = bm.mem;
        pool.temp_folder = reinterpret_cast<const uint16_t*>(folder16.c_str());
        BenchCheck(gdw_xlx_create(&pool, nullptr, &wb), "workbook");
    }
    ~PackageBench() {
        gdw_xlx_close(&wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    PackageBench(const PackageBench&) = delete;
    PackageBench& operator=(const PackageBench&) = delete;

    xls_sheet_t* sheet() { return gdw_sheet_handle(wb, 0); }
    gdw_cell_cache_master_t* master() { return gdw_cache_wb_get(wb)->master; }
    uint64_t SwapBytes() {
        gdw_cell_cache_master_t* m = master();
        return m && m->swap ? m->swap->end : 0;
    }

    void PutNumber(uint32_t col, uint32_t row, double d) {
        xls_value_t v;
        xls_value_double(&v, d);
        uint32_t pos = 0;
        auto_value_t cell;
        BenchCheck(gdw_find_or_insert_cell(sheet(), col, row, &v, &pos, &cell), "number");
    }
    void PutFormula(uint32_t col, uint32_t row, const std::u16string& text) {
        xls_packed_expr_t packed{};
        xls_parser_error_t error{};
        BenchCheck(xls_parser(reinterpret_cast<const uint16_t*>(text.c_str()), nullptr, sheet(),
                              int32_t(col), int32_t(row), &error, &packed),
                   "parse");
        xls_value_t v;
        xls_create_expr_value(&v, &packed, nullptr);
        uint32_t pos = 0;
        auto_value_t cell;
        BenchCheck(gdw_find_or_insert_cell(sheet(), col, row, &v, &pos, &cell), "formula");
    }
};

// ---- Formatting a column ----

struct StyledBook {
    PackageBench book{false, 0};
    uint32_t lastXf = 0;

    explicit StyledBook(uint32_t xfs) {
        // Distinct XFs (by indent) up to the count; the column's cells use the last one.
        gdw_wb_cache_t* cache = gdw_cache_wb_get(book.wb);
        gdw_cache_xf_t xf = *static_cast<gdw_cache_xf_t*>(xls_array_access(&cache->cell_xfs, 0));
        for (uint32_t i = cache->cell_xfs.count; i < xfs; ++i) {
            xf.indent = i;
            BenchCheck(gdw_find_or_create_xf_index(book.wb, &xf, &lastXf), "XF");
        }
        lastXf = cache->cell_xfs.count - 1;
        for (uint32_t row = 0; row < 10000; ++row) {
            book.PutNumber(0, row, row);
            auto_value_t cell;
            BenchCheck(gdw_find_cell(book.sheet(), 0, row, &cell), "find");
            cell->xf = uint16_t(lastXf);
        }
    }
};

void BM_PackageFormatColumn(benchmark::State& state) {
    static std::map<int64_t, std::unique_ptr<StyledBook>> books;
    auto& slot = books[state.range(0)];
    if (!slot)
        slot = std::make_unique<StyledBook>(uint32_t(state.range(0)));
    StyledBook& b = *slot;
    xls_format_cell_p bold{};
    bold.weight = 700;
    xls_format_cell_p plain{};
    plain.weight = 400;
    for (auto _ : state) {
        BenchCheck(gdw_format_column(b.book.sheet(), 0, &bold), "bold");
        state.PauseTiming();
        BenchCheck(gdw_format_column(b.book.sheet(), 0, &plain), "plain");
        state.ResumeTiming();
    }
    // Unbolding gives an XF of its own (it applies the font), so the cells end on one of the
    // last two XFs and every look-up scans them all.
    auto_value_t cell;
    BenchCheck(gdw_find_cell(b.book.sheet(), 0, 9999, &cell), "find");
    if (!cell || int64_t(cell->xf) + 3 < int64_t(gdw_cache_wb_get(b.book.wb)->cell_xfs.count))
        BenchCheck(kErrFailed, "the column to be formatted");
    state.counters["xfs"] = double(gdw_cache_wb_get(b.book.wb)->cell_xfs.count);
}
BENCHMARK(BM_PackageFormatColumn)->Arg(1)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// ---- Inserting a row at the top ----

struct GridBook {
    PackageBench book;
    uint32_t rows;

    // Every tenth cell a formula adding the two cells before it, the others numbers.
    GridBook(uint32_t rowCount, bool budget)
        : book(true, budget ? kGdwDefaultCellBudget : 0), rows(rowCount) {
        const uint32_t formulaEvery = rowCount > 10000 ? 10 : 5;
        for (uint32_t r = 0; r < rows; ++r) {
            const std::string row = std::to_string(r + 1);
            const std::u16string row16(row.begin(), row.end());
            for (uint32_t c = 0; c < kColumns; ++c) {
                if (c % formulaEvery == formulaEvery - 1) {
                    std::u16string a(1, char16_t(u'A' + c - 2)), b(1, char16_t(u'A' + c - 1));
                    book.PutFormula(c, r, a + row16 + u"+" + b + row16);
                } else {
                    book.PutNumber(c, r, double(r * kColumns + c));
                }
            }
        }
        BenchCheck(dep_init_master(book.wb), "dependencies");
        BenchCheck(dep_recalc_all_expressions(book.wb, nullptr), "recalc");
    }
};

GridBook& Grid(benchmark::State& state) {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<GridBook>> books;
    auto& slot = books[{state.range(0), state.range(1)}];
    if (!slot)
        slot = std::make_unique<GridBook>(uint32_t(state.range(0)), state.range(1) != 0);
    return *slot;
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// Args: rows, budget (0 none, 1 the 32 MiB cell budget).
void BM_PackageInsertRowAtTop(benchmark::State& state) {
    GridBook& g = Grid(state);
    const uint64_t swapBefore = g.book.SwapBytes();
    const size_t heapBefore = HeapInUse();
    double deleteMs = 0;
    for (auto _ : state) {
        BenchCheck(gdw_sheet_insertrows(g.book.sheet(), 0, 1, nullptr), "insert");
        state.PauseTiming();
        auto t = std::chrono::steady_clock::now();
        BenchCheck(gdw_sheet_deleterows(g.book.sheet(), 0, 1, nullptr), "delete");
        deleteMs = Ms(t);
        state.ResumeTiming();
    }
    // The first formula still reads its two cells.
    auto_value_t cell;
    BenchCheck(gdw_find_cell(g.book.sheet(), kColumns - 1, 0, &cell), "find");
    if (!cell || cell->value.kind != XLS_VALUE_FORMULA)
        BenchCheck(kErrFailed, "the formula to come back to its row");
    state.counters["delete_ms"] = deleteMs;
    state.counters["swap_growth_MiB"] = double(g.book.SwapBytes() - swapBefore) / (1 << 20);
    state.counters["held_after_KiB"] =
        (double(HeapInUse()) - double(heapBefore)) / 1024.0; // after insert and delete
    state.counters["engine_peak_MiB"] = double(g.book.bm.peak) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_PackageInsertRowAtTop)
    ->Args({2500, 0})
    ->Args({50001, 0})
    ->Args({50001, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PackageCellPass(benchmark::State& state) {
    GridBook& g = Grid(state);
    for (auto _ : state) {
        gdw_cell_cache_it_t it;
        gdw_cell_cache_init_it(xls_sheet_cell_info_array(g.book.sheet()), &it);
        ResultCode rc = kResultOk;
        uint32_t n = 0;
        while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &rc)) {
            ++n;
            gdw_cell_unpin(cell);
        }
        BenchCheck(rc, "pass");
        benchmark::DoNotOptimize(n);
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_PackageCellPass)
    ->Args({2500, 0})
    ->Args({50001, 0})
    ->Args({50001, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
