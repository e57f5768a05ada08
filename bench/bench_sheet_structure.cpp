/*
 * Times a structural edit of a sheet against a plain walk over its cells. Each benchmark builds
 * its own workbook in memory before its loop, so filling, parsing and the first recalculation are
 * not measured. Every insertion is paired with a deletion of the same row, which puts the rows
 * back where they were for the next iteration. The walk only counts cells, giving a figure to hold
 * the insertion against.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "bench-memory.h"
#include "sheet/core/base/config.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/sheet-structure.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-workbook.h"

// Inserting a row at the top of a sheet of 2,500 rows x 20 columns (50,000 cells, every fifth a
// formula adding two cells of its row: 10,000 formulas), beside one pass over every cell with
// the store's iterator. The insertion moves every cell and rewrites every formula, rebuilds the
// dependency list and recalculates; the row is deleted again outside the timing.

namespace {

constexpr uint32_t kRows = 2500;
constexpr uint32_t kCols = 20;

// The destructor closes the workbook while the configuration it was made under is still active,
// then clears the active one before releasing it.
struct Book {
    gdw_file_configuration* config = nullptr;
    xls_pool pool{};
    xls_file* wb = nullptr;
    xls_sheet_t* sheet = nullptr;

    Book() {
        BenchCheck(gdw_config_get_new_configuration(&config), "configuration");
        config->cell_paging = 0;
        gdw_config_set_active_configuration(config);
        BenchCheck(gdw_os_get_mem(&pool.mem), "memory");
        BenchCheck(xls_wb_create(&pool, &wb), "workbook");
        BenchCheck(xls_wb_add_default_xfs(wb), "formats");
        static const uint16_t name[] = {'S', '1', 0};
        BenchCheck(xls_wb_add_sheet(wb, name, &sheet), "sheet");
        for (uint32_t r = 0; r < kRows; ++r) {
            for (uint32_t c = 0; c < kCols; ++c) {
                xls_value_t v;
                // Columns 4, 9, 14 and 19 hold formulas. A and B are plain numbers in every row,
                // so no formula depends on another.
                if (c % 5 == 4) {
                    // =A<r>+B<r> relative to the cell
                    std::string row = std::to_string(r + 1);
                    // The digits are ASCII, so widening them one char at a time is enough: r = 2
                    // gives A3+B3.
                    std::u16string text = u"A" + std::u16string(row.begin(), row.end()) + u"+B" +
                                          std::u16string(row.begin(), row.end());
                    xls_packed_expr_t packed{};
                    xls_parser_error_t error{};
                    BenchCheck(xls_parser(reinterpret_cast<const uint16_t*>(text.c_str()), nullptr,
                                          sheet, int32_t(c), int32_t(r), &error, &packed),
                               "parse");
                    xls_create_expr_value(&v, &packed, nullptr);
                } else {
                    // Row 2, column 3 holds 2 * 20 + 3 = 43; the formulas of row 2 add 40 and 41
                    // to give 81.
                    xls_value_double(&v, double(r * kCols + c));
                }
                BenchCheck(xls_sheet_store_cell(sheet, c, r, kXlsDefaultXf, &v), "store");
            }
        }
        BenchCheck(dep_init_master(wb), "dependencies");
        BenchCheck(dep_recalc_all_expressions(wb, nullptr), "recalc");
    }
    ~Book() {
        xls_close(wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
    }
};

// Both kinds act on one row at index 0, so a delete takes out exactly the row that the insert
// before it added.
ResultCode Change(Book& book, uint32_t kind) {
    gdw_sheet_change_t change{};
    change.kind = kind;
    change.sheet = book.sheet;
    change.first = 0;
    change.count = 1;
    return gdw_apply_change_to_cells(book.wb, &change, nullptr);
}

void BM_SheetInsertRowAtTop(benchmark::State& state) {
    Book book;
    for (auto _ : state) {
        BenchCheck(Change(book, GDW_CHANGE_INSERT_ROWS), "insert");
        state.PauseTiming();
        // Without this the sheet would grow by a row per iteration and the data would drift down.
        BenchCheck(Change(book, GDW_CHANGE_DELETE_ROWS), "delete");
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetInsertRowAtTop)->Unit(benchmark::kMillisecond);

void BM_SheetCellPass(benchmark::State& state) {
    Book book;
    for (auto _ : state) {
        gdw_cell_cache_it_t it;
        gdw_cell_cache_init_it(xls_sheet_cell_info_array(book.sheet), &it);
        ResultCode rc = kResultOk;
        uint32_t n = 0;
        while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &rc)) {
            ++n;
            // The cell is unpinned before the iterator moves on, so no pins pile up over the pass.
            gdw_cell_unpin(cell);
        }
        // Using the count keeps the compiler from dropping it as unused.
        benchmark::DoNotOptimize(n);
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetCellPass)->Unit(benchmark::kMillisecond);

} // namespace
