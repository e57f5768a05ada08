// A handle whose workbook has rows of 300 twips and columns of 1,440 twips on every sheet: at
// 72 dots per inch and zoom 100, cells of 72 x 15 pixels, so that view positions read plainly.
#pragma once

#include "gdw-book.h"

#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <string>

namespace gdwtest {

/// A new workbook whose sheets have the fixed sizes.
inline ResultCode SizedBook(void*, gdw_file* h, xls_file** out) {
    OSTX_TRY(gdw_read_new_workbook(nullptr, h, out));
    const uint32_t n = xls_sheet_count(*out);
    for (uint32_t i = 0; i < n; ++i) {
        xls_sheet_t* sheet = xls_sheet_handle(*out, int32_t(i));
        OSTX_TRY(gdw_set_sheet_default_row_height(sheet, 300));
        gdw_sheet(sheet)->default_col_width = 0;
        for (uint32_t c = 0; c < 256; ++c)
            OSTX_TRY(xls_set_col_width(sheet, c, 1440));
    }
    return kResultOk;
}

/// The sized workbook with B2 wrapping its text.
inline ResultCode WrappedB2Book(void*, gdw_file* h, xls_file** out) {
    OSTX_TRY(SizedBook(nullptr, h, out));
    xls_format_cell_p wrap{};
    wrap.prot_wrap = XLS_FMT_WRAP_ON;
    return gdw_format_cell(*out, xls_sheet_apos{0, 1, 1}, &wrap);
}

struct ViewBook : GdwBook {
    explicit ViewBook(gdw_read_workbook_fn read = SizedBook, bool open = true)
        : GdwBook(open, read) {}

    /// Types text into a cell of the active sheet through the handle.
    void Type(int32_t col, int32_t row, const std::u16string& text) {
        const gdw_cell_reference at{col, row};
        ASSERT_EQ(kResultOk, gdw_select_cell(h, &at));
        ASSERT_EQ(kResultOk, gdw_set_cell_contents(h, W(text), int32_t(text.size()), nullptr));
    }
    /// Gives a cell of the first sheet a font of that height in twips.
    void Font(uint32_t col, uint32_t row, uint16_t height) {
        xls_format_cell_p request{};
        request.height = height;
        ASSERT_EQ(
            kResultOk,
            gdw_format_cell(h->workbook, xls_sheet_apos{0, uint16_t(row), uint8_t(col)}, &request));
    }
    /// Adds a chart sheet at the end; it is screen index 3.
    void AddChartSheet() {
        xls_sheet_t* chart = nullptr;
        GdwCallScope scope(h);
        ASSERT_EQ(kResultOk,
                  xls_sheet_insertnew(h->workbook, nullptr, &chart, GDW_SHEET_CHART, h->locale));
        ASSERT_EQ(kResultOk, gdw_file_build_sheet_list(h));
    }
};

} // namespace gdwtest
