// A new package workbook in memory for the style and cell tests: values and formulas written
// through the cell write by A1-style position, read back as numbers or error codes.
#pragma once

#include "eval-fixture.h"
#include "sheet/core/workbook/cells-checkpoint.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xlx-file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace packagetest {

using evaltest::At;
using evaltest::CellStore;
using formulatest::U;

/// A literal as engine text (the literal outlives every use).
inline const uint16_t* W(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

struct PackageBook {
    testsupport::ScopedDir dir;
    std::u16string folder;
    gdw_file_configuration* config = nullptr;
    gdw_budget_mem_t bm;
    xls_pool pool{};
    xls_file* wb = nullptr;
    uint32_t fillerRow = 0;

    explicit PackageBook(CellStore mode = CellStore::Plain) {
        EXPECT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
        config->cell_paging = mode == CellStore::Paged ? 1 : 0;
        gdw_config_set_active_configuration(config);
        gdw_budget_mem_init(&bm, 0);
        pool.mem = bm.mem;
        const std::string path = dir.str();
        folder = std::u16string(path.begin(), path.end());
        pool.temp_folder = reinterpret_cast<const uint16_t*>(folder.c_str());
        EXPECT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
    }
    ~PackageBook() {
        gdw_xlx_close(&wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
    }
    PackageBook(const PackageBook&) = delete;
    PackageBook& operator=(const PackageBook&) = delete;

    gdw_wb_cache_t* cache() { return gdw_cache_wb_get(wb); }
    xls_sheet_t* sheet(int i = 0) { return gdw_sheet_handle(wb, uint32_t(i)); }

    /// Writes a number, a text, or a formula ("=..."); answers the write's code.
    ResultCode Put(const std::string& a1, const std::u16string& text, int sheetIndex = 0) {
        const cell_t at = At(a1);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        if (!text.empty() && text[0] == u'=') {
            xls_packed_expr_t packed = Parse(text.substr(1), at, sheetIndex);
            xls_create_expr_value(&info.value, &packed, nullptr);
        } else if (!text.empty() && (text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9'))) {
            xls_value_double(&info.value, std::stod(std::string(text.begin(), text.end())));
        } else {
            xls_value_string(&info.value, ucs2_dup(U(text).data()));
        }
        ResultCode rc =
            gdw_write_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &info, nullptr);
        xls_free_value(&info.value);
        return rc;
    }
    xls_packed_expr_t Parse(const std::u16string& text, cell_t at, int sheetIndex = 0) {
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        EXPECT_EQ(kResultOk, xls_parser(U(text).data(), nullptr, sheet(sheetIndex), at.col, at.row,
                                        &error, &packed));
        EXPECT_EQ(0u, error.code);
        return packed;
    }
    /// The cell's number (its plain value or cached result); NaN without a record.
    double Num(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  gdw_find_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell ? xls_value_todouble(cell.value()) : std::nan("");
    }
    /// The error code the cell holds or computes; -1 for none.
    int64_t Error(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  gdw_find_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        const xls_basic_value_t* basic = nullptr;
        if (!cell || xls_basic_value(cell.value(), &basic) != kResultOk)
            return -1;
        return basic->kind == XLS_BASIC_ERROR ? int64_t(basic->error) : -1;
    }
    /// The XF index the cell's record holds; -1 without a record.
    int32_t CellXf(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  gdw_find_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell ? int32_t(cell->xf) : -1;
    }
    /// Filler cells on the third sheet, far from anything a test reads: with paging, each
    /// page's worth puts the cells written before and after on different pages.
    void AddFiller(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++fillerRow) {
            xls_value_t filler;
            xls_value_long(&filler, int32_t(i));
            uint32_t pos = 0;
            auto_value_t cell;
            ASSERT_EQ(kResultOk, gdw_find_or_insert_cell(sheet(2), 200 + fillerRow / 60000,
                                                         fillerRow % 60000, &filler, &pos, &cell));
        }
    }
    /// Paged: from now on only `pages` pages' worth of cell records stay in memory.
    void Squeeze(uint32_t pages = 2) {
        gdw_cell_cache_master_t* master = cache()->master;
        ASSERT_NE(nullptr, master);
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(master, &in, nullptr);
        const size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
        const size_t keep = in > pages ? bm.held - size_t(in - pages) * page : bm.held;
        bm.budget = keep + page / 4;
        for (uint32_t i = pages; i < in; ++i)
            ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(master));
    }
    /// Paged: as Squeeze, with the budget raised to the least under which a structural edit
    /// can still take its way back (smaller budgets refuse every such edit), and the quarter
    /// page Squeeze leaves besides for what the edit takes before its cells.
    void SqueezeForEdits(uint32_t pages = 2) {
        ASSERT_NO_FATAL_FAILURE(Squeeze(pages));
        const gdw_cell_cache_master_t* master = cache()->master;
        const size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
        const size_t room = size_t(CellsCheckpoint::PagedRoom(wb));
        const size_t in = size_t(master->resident) * page;
        ASSERT_GT(room, 0u);
        if (bm.held + room > in)
            bm.budget = std::max(bm.budget, bm.held + room - in + page / 4);
    }
    uint64_t PagesRead() { return cache()->master ? cache()->master->pages_read : 0; }

    /// Applies a format request to a cell.
    ResultCode Format(const std::string& a1, const xls_format_cell_p& request, int sheetIndex = 0) {
        const cell_t at = At(a1);
        return gdw_format_cell(
            wb, xls_sheet_apos{uint32_t(sheetIndex), uint16_t(at.row), uint8_t(at.col)}, &request);
    }
};

} // namespace packagetest
