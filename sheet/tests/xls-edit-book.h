// A small binary workbook opened from records the test lays out (xls-book-fixture.h), edited
// through the workbook's cell operations by A1-style position: values, texts and formulas
// written, cells read back as numbers, error codes, XF indexes and number-format texts.
#pragma once

#include "eval-fixture.h"
#include "xls-layout-records.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-format-ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace xlsedit {

using evaltest::At;
using xlsbook::BookLayout;
using xlsbook::Bytes;

/// The fonts a layout needs for font changes: four FONT records (BIFF8 skips index 4).
inline BookLayout WithFourFonts() {
    return xlsbook::WithFonts(4);
}

struct EditBook {
    std::unique_ptr<xlsbook::Opened> opened;

    explicit EditBook(const BookLayout& layout = WithFourFonts())
        : opened(std::make_unique<xlsbook::Opened>(xlsbook::Workbook(xlsbook::Stream(layout)))) {
        EXPECT_EQ(kResultOk, opened->rc);
    }

    xls_file* wb() const { return opened->wb; }
    xls_sheet_t* sheet(int i = 0) const { return xls_sheet_handle(opened->wb, i); }

    xls_packed_expr_t Parse(const std::u16string& text, cell_t at, int sheetIndex = 0) {
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        const std::u16string z = text + u'\0';
        EXPECT_EQ(kResultOk, xls_parser(reinterpret_cast<const uint16_t*>(z.c_str()), nullptr,
                                        sheet(sheetIndex), at.col, at.row, &error, &packed));
        EXPECT_EQ(0u, error.code);
        return packed;
    }

    /// Writes a number, a formula ("=...") or a text (anything else) with the extra request
    /// flags; answers the write's code.
    ResultCode Put(const std::string& a1, const std::u16string& text, int sheetIndex = 0,
                   uint32_t flags = 0) {
        const cell_t at = At(a1);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE | flags;
        if (!text.empty() && text[0] == u'=') {
            xls_packed_expr_t packed = Parse(text.substr(1), at, sheetIndex);
            xls_create_expr_value(&info.value, &packed, nullptr);
        } else if (!text.empty() && (text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9'))) {
            xls_value_double(&info.value, std::stod(std::string(text.begin(), text.end())));
        } else {
            const std::u16string z = text + u'\0';
            xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(z.c_str())));
        }
        const ResultCode rc =
            xls_write_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &info, nullptr);
        xls_free_value(&info.value);
        return rc;
    }

    /// Writes a text as it stands (with XLS_WRITE_QUOTE_PREFIX: typed with a leading apostrophe,
    /// which the text no longer holds).
    ResultCode PutText(const std::string& a1, const std::u16string& text, uint32_t flags = 0,
                       int sheetIndex = 0) {
        const cell_t at = At(a1);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE | flags;
        const std::u16string z = text + u'\0';
        xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(z.c_str())));
        const ResultCode rc =
            xls_write_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &info, nullptr);
        xls_free_value(&info.value);
        return rc;
    }

    /// The cell's number (plain value or cached result); NaN without a record.
    double Num(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  xls_get_cell_value(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell ? xls_value_todouble(cell.value()) : std::nan("");
    }
    /// The error code the cell holds or computes; -1 for none.
    int64_t Error(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  xls_get_cell_value(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        const xls_basic_value_t* basic = nullptr;
        if (!cell || xls_basic_value(cell.value(), &basic) != kResultOk)
            return -1;
        return basic->kind == XLS_BASIC_ERROR ? int64_t(basic->error) : -1;
    }
    /// The value's kind (XLS_VALUE_*); -1 without a record.
    int64_t Kind(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  xls_get_cell_value(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell ? int64_t(cell->value.kind) : -1;
    }
    /// The XF index of the cell's record; -1 without a record.
    int32_t Xf(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  xls_get_cell_value(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell ? int32_t(cell->xf) : -1;
    }
    /// The cell's flag byte; -1 without a record.
    int32_t Flags(const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  xls_get_cell_value(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell ? int32_t(cell->flags) : -1;
    }
    /// What the cell's position shows: its number-format text and its XF's type word.
    xls_read_cell_info Read(const std::string& a1, uint8_t request, int sheetIndex = 0) {
        const cell_t at = At(a1);
        xls_read_cell_info info(request);
        EXPECT_EQ(kResultOk, xls_read_cell(sheet(sheetIndex), uint32_t(at.col), uint32_t(at.row),
                                           &info, nullptr));
        return info;
    }
    std::string NumberFormat(const std::string& a1, int sheetIndex = 0) {
        return xlsbook::Narrow(Read(a1, XLS_READ_FORMAT, sheetIndex).format_text);
    }
    biff_xf XfRecord(uint32_t index) {
        biff_xf xf{};
        EXPECT_EQ(kResultOk, xls_get_xf(wb(), index, &xf));
        return xf;
    }
    uint32_t XfCount() const { return wb()->cells ? wb()->cells->xf_info.count : 0; }
    uint32_t CellCount(int sheetIndex = 0) const {
        return gdw_cell_cache_count(&sheet(sheetIndex)->cells);
    }
    Bytes Stream() const { return xlsbook::StreamBytes(wb()); }
    /// The stream checker's first disagreement in words; empty when clean.
    std::string Problem() const { return xlsbook::StreamProblem(wb()); }
};

} // namespace xlsedit
