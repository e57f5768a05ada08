// Workbooks made in memory for the evaluator and dependency tests: cells put by A1-style
// position, formulas parsed into cells, and evaluation of formula text at a given cell.
#pragma once

#include "formula-fixture.h"
#include "sheet/core/base/config.h"
#include "sheet/core/workbook/swap-file.h"
#include "testsupport/scoped-dir.h"
#include "value-test-support.h"

#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/formats/xls-cells.h"

#include <gtest/gtest.h>

#include <string>

namespace evaltest {

using formulatest::U;
using valuetest::Describe;
using valuetest::Maker;

/// Column and row of an A1-style position ("B3" is column 1, row 2).
inline cell_t At(const std::string& a1) {
    cell_t c{0, 0};
    size_t i = 0;
    int32_t col = 0;
    while (i < a1.size() && a1[i] >= 'A' && a1[i] <= 'Z')
        col = col * 26 + (a1[i++] - 'A' + 1);
    c.col = col - 1;
    c.row = std::stoi(a1.substr(i)) - 1;
    return c;
}

/// How a test workbook keeps its cells: a plain store, or pages under a budget that keeps two
/// pages in memory once Squeeze is called (every cell used without its pin then shows under
/// the address sanitizer).
enum class CellStore { Plain, Paged };

/// A workbook of sheets Sheet1, Sheet2, Sheet3 with cells.
struct EvalBook {
    testsupport::ScopedDir dir;
    std::u16string folder;
    gdw_file_configuration* config = nullptr;
    gdw_budget_mem_t bm;
    xls_pool pool{};
    xls_file* wb = nullptr;
    CellStore store;
    /// Paged: each real cell is followed by a page's worth of filler cells on Sheet3, so that
    /// the cells a test uses sit on different pages.
    bool spread = false;
    uint32_t fillerRow = 0;

    explicit EvalBook(CellStore mode = CellStore::Plain) : store(mode) {
        EXPECT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
        config->cell_paging = mode == CellStore::Paged ? 1 : 0;
        gdw_config_set_active_configuration(config);
        gdw_budget_mem_init(&bm, 0);
        pool.mem = bm.mem;
        const std::string path = dir.str();
        folder = std::u16string(path.begin(), path.end());
        pool.temp_folder = reinterpret_cast<const uint16_t*>(folder.c_str());
        EXPECT_EQ(kResultOk, xls_wb_create(&pool, &wb));
        EXPECT_EQ(kResultOk, xls_wb_add_default_xfs(wb));
        for (const char16_t* name : {u"Sheet1", u"Sheet2", u"Sheet3"})
            AddSheet(name);
        spread = mode == CellStore::Paged;
    }
    ~EvalBook() {
        xls_close(wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
    }
    EvalBook(const EvalBook&) = delete;
    EvalBook& operator=(const EvalBook&) = delete;

    xls_sheet_t* AddSheet(const std::u16string& name) {
        xls_sheet_t* sheet = nullptr;
        EXPECT_EQ(kResultOk, xls_wb_add_sheet(wb, U(name).data(), &sheet));
        return sheet;
    }
    void AddName(const std::u16string& name) {
        xls_name_entry entry{};
        entry.kind = XLS_NAME_PARSED;
        const size_t bytes = (name.size() + 1) * 2;
        entry.text = static_cast<uint16_t*>(pool.mem.alloc(pool.mem.mem_ident, bytes));
        std::memcpy(entry.text, U(name).data(), bytes);
        EXPECT_EQ(kResultOk, xls_wb_add_name(wb, &entry));
    }
    xls_sheet_t* sheet(int i) { return xls_sheet_handle(wb, i); }

    /// Paged: from now on only `pages` pages' worth of cell records stay in memory.
    void Squeeze(uint32_t pages = 2) {
        spread = false;
        if (store != CellStore::Paged)
            return;
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(wb->cells->master, &in, nullptr);
        const size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
        const size_t keep = in > pages ? bm.held - size_t(in - pages) * page : bm.held;
        bm.budget = keep + page / 4;
        // Start from two pages in memory: the rest come back (and others go) as cells are used.
        for (uint32_t i = pages; i < in; ++i)
            ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(wb->cells->master));
    }
    /// Cells of every sheet held by a caller (pin count above 1), as "sheet:A1" texts.
    std::vector<std::string> Pinned() {
        std::vector<std::string> out;
        for (int si = 0; si < 3; ++si) {
            gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet(si));
            const uint32_t n = gdw_cell_cache_count(cache);
            for (uint32_t pos = 0; pos < n; ++pos) {
                ResultCode rc = kResultOk;
                xls_cell_t* c = gdw_cell_cache_access(cache, pos, &rc);
                if (c && c->pin > 2)
                    out.push_back(std::to_string(si) + ":" + std::to_string(c->col) + "," +
                                  std::to_string(c->row));
                gdw_cell_unpin(c);
            }
        }
        return out;
    }
    /// Pages read back from the swap file so far (0 for a plain store).
    uint64_t PagesRead() const {
        return wb->cells && wb->cells->master ? wb->cells->master->pages_read : 0;
    }
    /// Pages written to the swap file so far (0 for a plain store).
    uint64_t PagesWritten() const {
        return wb->cells && wb->cells->master ? wb->cells->master->pages_written : 0;
    }

    /// A cell format showing the number format index (0: the default cell format).
    uint16_t Xf(uint16_t format) {
        if (format == 0)
            return kXlsDefaultXf;
        biff_xf xf{};
        xf.format = format;
        xf.type_prot = XLS_XF_LOCKED;
        xf.used = XLS_XF_USED_FORMAT;
        uint16_t index = 0;
        EXPECT_EQ(kResultOk, xls_wb_add_xf(wb, &xf, &index));
        return index;
    }

    /// Stores a cell (its value taken over), replacing one that is there.
    void Store(xls_sheet_t* sheet, cell_t at, xls_value_t* value, uint16_t format = 0) {
        ASSERT_EQ(kResultOk, xls_sheet_store_cell(sheet, uint32_t(at.col), uint32_t(at.row),
                                                  Xf(format), value));
        xls_value_empty(value);
        if (spread)
            AddFiller(kGdwCellsPerPage - 1);
    }
    /// Filler cells on Sheet3, far from anything a test reads.
    void AddFiller(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++fillerRow) {
            xls_value_t filler;
            xls_value_long(&filler, int32_t(i));
            ASSERT_EQ(kResultOk, xls_sheet_store_cell(this->sheet(2), 200 + fillerRow / 60000,
                                                      fillerRow % 60000, kXlsDefaultXf, &filler));
        }
    }
    void Set(const std::string& a1, const Maker& make, uint16_t format = 0, int sheetIndex = 0) {
        xls_value_t v;
        xls_value_empty(&v);
        make(&v);
        Store(sheet(sheetIndex), At(a1), &v, format);
    }
    /// Parses text for the cell; fails the test on a parse error.
    xls_packed_expr_t Parse(const std::u16string& text, const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        EXPECT_EQ(kResultOk, xls_parser(U(text).data(), nullptr, sheet(sheetIndex), at.col, at.row,
                                        &error, &packed));
        EXPECT_EQ(0u, error.code) << formulatest::N(text);
        return packed;
    }
    /// A formula cell (cached result empty until recalculated).
    void Formula(const std::string& a1, const std::u16string& text, uint16_t format = 0,
                 int sheetIndex = 0) {
        xls_packed_expr_t packed = Parse(text, a1, sheetIndex);
        xls_value_t v;
        xls_create_expr_value(&v, &packed, nullptr);
        Store(sheet(sheetIndex), At(a1), &v, format);
    }
    /// Gives a defined name (made beforehand) the expression of text.
    void DefineName(uint32_t number, const std::u16string& text) {
        xls_name_entry* name = xls_named_get_by_index(wb, number);
        ASSERT_NE(nullptr, name);
        expr_free(&name->expr, 1);
        name->expr = Parse(text, "A1");
    }
    xls_recalc_env Env(const std::string& a1, int sheetIndex = 0) {
        return xls_recalc_env{&pool.mem, nullptr, sheet(sheetIndex), At(a1), nullptr};
    }
    /// The value of formula text evaluated at a cell, described.
    std::string Eval(const std::u16string& text, const std::string& a1 = "H1", int sheetIndex = 0,
                     const uint16_t** format = nullptr) {
        xls_packed_expr_t packed = Parse(text, a1, sheetIndex);
        xls_recalc_env env = Env(a1, sheetIndex);
        xls_value_t out;
        xls_value_empty(&out);
        const ResultCode rc = expr_evaluate(&env, &packed, expr_root_expr(&packed), &out, 0);
        std::string d = rc == kResultOk ? Describe(&out) : "code " + std::to_string(rc);
        xls_free_value(&out);
        expr_free(&packed, 1);
        if (format)
            *format = env.result_format;
        return d;
    }
    /// The cell's value (a formula's cached result), described; "none" without a record.
    std::string Get(const std::string& a1, int sheetIndex = 0) {
        xls_cell_t* cell = nullptr;
        const cell_t at = At(a1);
        EXPECT_EQ(kResultOk, xls_cell_fetch(sheet(sheetIndex), at.col, at.row, &cell));
        if (!cell)
            return "none";
        std::string d = Describe(&cell->value);
        gdw_cell_unpin(cell);
        return d;
    }
    /// Recalculates one cell and its dependents.
    ResultCode Recalc(const std::string& a1, int sheetIndex = 0,
                      const uint16_t** format = nullptr) {
        const cell_t at = At(a1);
        xls_cell_t* cell = nullptr;
        EXPECT_EQ(kResultOk, xls_cell_fetch(sheet(sheetIndex), at.col, at.row, &cell));
        if (!cell)
            return kErrMissingObject;
        xls_cell_ptr ptr;
        ptr.sheet = sheet(sheetIndex);
        ptr.cell.adopt(cell);
        return dep_recalc(&ptr, format, nullptr);
    }
};

} // namespace evaltest
