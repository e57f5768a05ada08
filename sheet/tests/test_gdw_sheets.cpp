// The sheet list, selection, panes, hiding, sizing and sheet deletion through the module handle,
// on workbooks made in memory.
#include "gdw-book.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <string>

namespace test_gdw_sheets {

namespace {

using namespace gdwtest;

// Reinterprets the literal's 16-bit units in place, without a copy, so the pointer is good for as
// long as the string it came from.
const uint16_t* U(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// A new book whose middle sheet is of a kind the screen does not show.
ResultCode BookWithUnsupportedSheet(void*, gdw_file* h, xls_file** out) {
    OSTX_TRY(gdw_read_new_workbook(nullptr, h, out));
    // Done in the function that makes the book, so that the handle's list, two long in the test
    // below, already leaves this sheet out.
    gdw_sheet(xls_sheet_handle(*out, 1))->type = 1;
    return kResultOk;
}

TEST(GdwSheets, ScreenAndWorkbookIndexesAroundAnUnsupportedSheet) {
    GdwBook b(true, BookWithUnsupportedSheet);
    uint32_t count = 0;
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(b.h, &count));
    EXPECT_EQ(2u, count);
    struct Case {
        int32_t screen;
        ResultCode rc;
        uint32_t wb;
    };
    // Three sheets are in the workbook and the one at index 1 is skipped, so screen 0 is workbook
    // 0 and screen 1 is workbook 2. Screen 2 is past the two listed sheets.
    for (const Case& c : {Case{0, kResultOk, 0}, Case{1, kResultOk, 2}, Case{2, kErrBadArgument, 0},
                          Case{-1, kErrBadArgument, 0}}) {
        uint32_t wb = 0;
        EXPECT_EQ(c.rc, gdw_file_get_wb_sheet_index(b.h, c.screen, &wb)) << c.screen;
        // The index is compared only after a success; a refused call says nothing about what it
        // leaves there.
        if (c.rc == kResultOk) {
            EXPECT_EQ(c.wb, wb) << c.screen;
            EXPECT_EQ(uint32_t(c.screen), gdw_file_get_ui_sheet_index(b.h, wb));
        }
    }
    // This lookup has no error code: a sheet that is not listed gives the list length, 2, whether
    // it is the unsupported one (1) or does not exist (7). A caller has to compare the result with
    // the count.
    EXPECT_EQ(2u, gdw_file_get_ui_sheet_index(b.h, 1));
    EXPECT_EQ(2u, gdw_file_get_ui_sheet_index(b.h, 7));
    // With the unsupported sheet active, the active screen index is the list length.
    ASSERT_EQ(kResultOk, xls_set_active_sheet(b.h->workbook, b.Sheet(1)));
    uint32_t active = 0;
    ASSERT_EQ(kResultOk, gdw_get_active_sheet(b.h, &active));
    EXPECT_EQ(2u, active);
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 1));
    ASSERT_EQ(kResultOk, gdw_get_active_sheet(b.h, &active));
    EXPECT_EQ(1u, active);
    EXPECT_EQ(b.Sheet(2), xls_get_active_sheet(b.h->workbook));
    EXPECT_EQ(kErrBadArgument, gdw_set_active_sheet(b.h, 2));
}

TEST(GdwSheets, TitleCopyOut) {
    GdwBook b;
    ASSERT_EQ(kResultOk, gdw_rename_sheet(b.h, 0, U(u"Quarters")));
    struct Case {
        int32_t screen;
        uint32_t capacity;
        std::string text;
        uint32_t length;
    };
    // The length is that of the full title with its terminator, 8 + 1 = 9, however little was
    // copied. Capacity 5 holds "Quar" and the terminator; capacity 1 holds the terminator alone. A
    // screen index that does not exist is not an error here: the text is empty and the length 0.
    for (const Case& c :
         {Case{0, 5, "Quar", 9}, Case{0, 9, "Quarters", 9}, Case{0, 1, "", 9}, Case{5, 9, "", 0}}) {
        uint16_t buffer[16];
        // Fills the buffer with a mark, so that a write to the unit just past the capacity shows
        // up below.
        std::fill(std::begin(buffer), std::end(buffer), uint16_t('#'));
        // A value no case expects, so a call that failed to write the length would be noticed.
        uint32_t length = 77;
        ASSERT_EQ(kResultOk, gdw_get_sheet_title(b.h, c.screen, buffer, c.capacity, &length));
        EXPECT_EQ(c.text, cmdtest::Narrow(buffer)) << c.capacity;
        EXPECT_EQ(c.length, length) << c.capacity;
        EXPECT_EQ('#', buffer[c.capacity]) << "wrote past the capacity";
    }
    // The size query: no buffer, capacity 0.
    uint32_t length = 0;
    ASSERT_EQ(kResultOk, gdw_get_sheet_title(b.h, 0, nullptr, 0, &length));
    EXPECT_EQ(9u, length);
    gdw_close_file(b.h);
    // After closing, the handle can still be called, and reports that it has no workbook.
    EXPECT_EQ(kErrNoWorkbook, gdw_get_sheet_title(b.h, 0, nullptr, 0, &length));
}

TEST(GdwSheets, SelectionsWidenOverMergedRangesInEitherDirection) {
    GdwBook b;
    // A cell_rect_t lists first row, first column, last row, last column, counted from 0 with both
    // ends included. A gdw_cell_reference has the column first.
    b.Merge(0, cell_rect_t{0, 0, 2, 2}); // A1:C3
    b.Merge(1, cell_rect_t{0, 1, 1, 3}); // B1:D2 on the second sheet
    struct Case {
        int sheet;
        gdw_cell_reference a, c;
        std::string selection;
    };
    // The expected text runs from the anchor to the far end, so its order shows the direction of
    // the drag. C3:E5 touches A1:C3 and grows to A1:E5; dragged from E5 it reads E5:A1. In E1 to
    // B5 the rows already cover the merged range, so only the far column moves, from B to A. From
    // B1 to A1 the anchor itself moves out to D, the right edge of B1:D2, and the end takes in row
    // 2.
    const Case cases[] = {
        {0, {1, 1}, {1, 1}, "A1:C3"}, // inside the merged range
        {0, {2, 2}, {4, 4}, "A1:E5"}, // overlapping its corner
        {0, {4, 4}, {2, 2}, "E5:A1"}, // the same dragged up and left: anchor kept
        {0, {4, 0}, {1, 4}, "E1:A5"}, // dragged left only
        {0, {3, 3}, {5, 5}, "D4:F6"}, // beside it: unchanged
        {1, {0, 0}, {1, 0}, "A1:D2"}, // A1:B1 next to B1:D2
        {1, {1, 0}, {0, 0}, "D1:A2"}, // B1:A1, reversed
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, c.sheet));
        ASSERT_EQ(kResultOk, gdw_select_area(b.h, &c.a, &c.c));
        EXPECT_EQ(c.selection, b.Selection()) << c.selection;
    }
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 0));
    // The last column, IV, has index 255, so 256 is the first one outside.
    const gdw_cell_reference outside{256, 0}, inside{0, 0};
    EXPECT_EQ(kErrBadArgument, gdw_select_area(b.h, &inside, &outside));
    EXPECT_EQ(kErrMissingObject, gdw_select_cell(b.h, nullptr));
    // The columns are given right to left, and the selection keeps that order while spanning all
    // 65536 rows.
    ASSERT_EQ(kResultOk, gdw_select_column(b.h, 3, 1));
    EXPECT_EQ("D1:B65536", b.Selection());
    ASSERT_EQ(kResultOk, gdw_select_row(b.h, 2, 4));
    EXPECT_EQ("A3:IV5", b.Selection());
    EXPECT_EQ(kErrBadArgument, gdw_select_row(b.h, 0, 65536));
}

TEST(GdwSheets, HideUnhideAndResize) {
    GdwBook b;
    xls_sheet_t* sheet = b.Sheet(0);
    // The ends may come in either order: this hides 5 to 10.
    ASSERT_EQ(kResultOk, gdw_hide_columns(b.h, 10, 5));
    // Covers one column beyond the range on each side, so hiding one too many would show.
    for (uint32_t col = 4; col <= 11; ++col) {
        bool hidden = false;
        ASSERT_EQ(kResultOk, xls_is_col_hidden(sheet, col, &hidden));
        EXPECT_EQ(col >= 5 && col <= 10, hidden) << col;
    }
    EXPECT_EQ(kErrBadArgument, gdw_hide_columns(b.h, 256, 3));
    EXPECT_EQ(kErrBadArgument, gdw_hide_rows(b.h, -1, 3));
    ASSERT_EQ(kResultOk, gdw_hide_rows(b.h, 7, 3));
    // Showing row 4 again inside the hidden block 3 to 7 leaves 3, 5, 6 and 7 hidden.
    ASSERT_EQ(kResultOk, gdw_unhide_rows(b.h, 4, 4));
    for (uint32_t row = 2; row <= 8; ++row) {
        bool hidden = false;
        ASSERT_EQ(kResultOk, xls_is_row_hidden(sheet, row, &hidden));
        EXPECT_EQ(row >= 3 && row <= 7 && row != 4, hidden) << row;
    }

    uint32_t height = 0;
    ASSERT_EQ(kResultOk, xls_get_row_height(sheet, 20, &height, nullptr));
    struct Case {
        int32_t dpi;
        int32_t delta;
        ResultCode rc;
        uint32_t height; // expected afterwards, 0: unchanged
    };
    const uint32_t h0 = height;
    // The delta is in pixels and the heights are in twips. At 72 dots per inch a pixel is 20
    // twips, so 10 pixels add 200. At 144 it is 10 twips, so 10 pixels add 100 to the row already
    // enlarged, h0 + 300 in all. Shrinking too far is refused and changes nothing, while growing
    // too far succeeds and stops at 8180 twips, which is 409 points.
    for (const Case& c :
         {Case{72, 10, kResultOk, h0 + 200}, Case{144, 10, kResultOk, h0 + 300},
          Case{72, -1000, kErrSizeTooSmall, 0}, Case{72, 100000, kResultOk, 8180}}) {
        b.h->dpi = c.dpi;
        // Read again in each round because the cases build on one another: the same row is resized
        // each time.
        uint32_t before = 0;
        ASSERT_EQ(kResultOk, xls_get_row_height(sheet, 20, &before, nullptr));
        EXPECT_EQ(c.rc, gdw_resize_row(b.h, 20, c.delta)) << c.delta;
        ASSERT_EQ(kResultOk, xls_get_row_height(sheet, 20, &height, nullptr));
        EXPECT_EQ(c.height ? c.height : before, height) << c.delta;
    }
    b.h->dpi = 72;
    EXPECT_EQ(kErrBadArgument, gdw_resize_row(b.h, 65536, 1));
    EXPECT_EQ(kErrSizeTooSmall, gdw_resize_column(b.h, 2, -100000));
}

TEST(GdwSheets, RefusalsOfProtectionChartSheetsAndTheEditingLock) {
    GdwBook b;
    xls_sheet_t* sheet = b.Sheet(0);
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(sheet, 1));
    // A bit set here forbids its action, whatever its name suggests: with the row bit set, hiding
    // rows is refused and hiding columns goes through.
    gdw_sheet(sheet)->protected_actions = XLS_PERMIT_FORMAT_ROWS;
    EXPECT_EQ(kErrNotPermitted, gdw_hide_rows(b.h, 1, 2));
    EXPECT_EQ(kResultOk, gdw_hide_columns(b.h, 1, 2));
    bool hidden = true;
    ASSERT_EQ(kResultOk, xls_is_row_hidden(sheet, 1, &hidden));
    EXPECT_FALSE(hidden);

    // A chart sheet shown: the cell calls refuse, saying the sheet has no cells.
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk,
              xls_sheet_insertnew(b.h->workbook, nullptr, &chart, GDW_SHEET_CHART, b.h->locale));
    // The chart sheet was inserted in the workbook behind the handle's back, so the list has to be
    // rebuilt before screen index 3 exists.
    ASSERT_EQ(kResultOk, gdw_file_build_sheet_list(b.h));
    bool is_chart = false;
    ASSERT_EQ(kResultOk, gdw_chart_is_chart_sheet(b.h, 3, &is_chart));
    EXPECT_TRUE(is_chart);
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 3));
    const gdw_cell_reference a1{0, 0};
    EXPECT_EQ(kErrChartSheetNoCells, gdw_select_cell(b.h, &a1));
    EXPECT_EQ(kErrChartSheetNoCells, gdw_hide_rows(b.h, 1, 1));
    EXPECT_EQ(kErrChartSheetNoCells, gdw_resize_column(b.h, 1, 5));

    // Formulas with unsupported functions lock every change, sizes and panes included.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 1));
    ASSERT_EQ(kResultOk,
              gdw_cache_add_unsupported_cell(b.h->workbook, xls_apos_sheet{b.Sheet(1), {}}));
    // Taken after the unsupported cell was recorded, so the comparison at the end covers just the
    // six refused calls.
    const std::string locked = cmdtest::Snapshot(b.h->workbook);
    EXPECT_EQ(kErrUnsupportedFormula, gdw_hide_columns(b.h, 1, 1));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_unhide_rows(b.h, 1, 1));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_resize_row(b.h, 1, 4));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_resize_column(b.h, 1, 4));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_freeze_pane(b.h, 0, 0, 1, 1));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_unfreeze_pane(b.h, 1));
    EXPECT_EQ(locked, cmdtest::Snapshot(b.h->workbook));
    // Starts as true, so that the false expected below must have been written by the call.
    bool more = true;
    ASSERT_EQ(kResultOk, gdw_more_to_redo(b.h, &more));
    EXPECT_FALSE(more);
}

TEST(GdwSheets, DeleteSheetReportsItsRefusalsWithTheListRebuilt) {
    GdwBook b;
    ASSERT_EQ(kResultOk, gdw_delete_sheet(b.h, 2));
    uint32_t count = 0;
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(b.h, &count));
    EXPECT_EQ(2u, count);
    // The other worksheet hidden: the last visible one cannot go.
    gdw_sheet(b.Sheet(1))->visibility = 1;
    EXPECT_EQ(kErrLastVisibleWorksheet, gdw_delete_sheet(b.h, 0));
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(b.h, &count));
    EXPECT_EQ(2u, count);
    gdw_sheet(b.Sheet(1))->visibility = 0;
    ASSERT_EQ(kResultOk, gdw_delete_sheet(b.h, 1));
    // With a single sheet left the refusal has its own code, apart from the one for the last
    // visible worksheet.
    EXPECT_EQ(kErrOnlySheet, gdw_delete_sheet(b.h, 0));
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(b.h, &count));
    EXPECT_EQ(1u, count);
    // Index 1 was valid before the deletion and is now past the end of the rebuilt list.
    EXPECT_EQ(kErrBadArgument, gdw_delete_sheet(b.h, 1));
}

TEST(GdwSheets, SavedOffsetAndFrozenPanes) {
    GdwBook b;
    xls_sheet_t* sheet = b.Sheet(0);
    // Frozen at column 2 and row 3, window at the origin, pane scrolled to column 7, row 20.
    biff_window2 window{};
    // The record is read, changed and written back, so its other fields keep their values.
    ASSERT_EQ(kResultOk, xls_sheet_get_WINDOW2(sheet, &window));
    window.options |= BIFF_WINDOW2_FROZEN;
    window.left_col = 0;
    window.top_row = 0;
    ASSERT_EQ(kResultOk, xls_sheet_set_WINDOW2(sheet, &window));
    biff_pane pane{};
    pane.x = 2;
    pane.y = 3;
    pane.left_col = 7;
    pane.top_row = 20;
    ASSERT_EQ(kResultOk, xls_sheet_set_pane(sheet, &pane));
    gdw_cell_reference offset{};
    ASSERT_EQ(kResultOk, gdw_get_saved_sheet_view_offset(b.h, 0, &offset));
    // With frozen panes the offset is how far the scrolling pane has moved past the split: 7 - 2 =
    // 5 columns and 20 - 3 = 17 rows.
    EXPECT_EQ(5, offset.column);
    EXPECT_EQ(17, offset.row);
    // The pane's position is cleared, so the values checked below can only come from the setter,
    // which adds the split back: 5 + 2 = 7 and 17 + 3 = 20.
    pane.left_col = 0;
    pane.top_row = 0;
    ASSERT_EQ(kResultOk, xls_sheet_set_pane(sheet, &pane));
    ASSERT_EQ(kResultOk, gdw_set_saved_sheet_view_offset(b.h, 0, &offset));
    ASSERT_EQ(kResultOk, xls_sheet_get_pane(sheet, &pane));
    EXPECT_EQ(7, pane.left_col);
    EXPECT_EQ(20, pane.top_row);
    const gdw_cell_reference far{256, 0};
    EXPECT_EQ(kErrBadArgument, gdw_set_saved_sheet_view_offset(b.h, 0, &far));
    EXPECT_EQ(kErrBadArgument, gdw_get_saved_sheet_view_offset(b.h, 9, &offset));
    // Without frozen panes the offset is the window's own position.
    const gdw_cell_reference plain{4, 9};
    ASSERT_EQ(kResultOk, gdw_set_saved_sheet_view_offset(b.h, 1, &plain));
    ASSERT_EQ(kResultOk, gdw_get_saved_sheet_view_offset(b.h, 1, &offset));
    EXPECT_EQ(4, offset.column);
    EXPECT_EQ(9, offset.row);

    // Freezing through the commands, then unfreezing by screen index.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 1));
    // The split, column 2, lies before the first shown column, 3, so there is no block to freeze.
    EXPECT_EQ(kErrBadArgument, gdw_freeze_pane(b.h, 3, 3, 2, 5));
    ASSERT_EQ(kResultOk, gdw_freeze_pane(b.h, 0, 0, 2, 3));
    ASSERT_EQ(kResultOk, xls_sheet_get_WINDOW2(b.Sheet(1), &window));
    EXPECT_TRUE(window.options & BIFF_WINDOW2_FROZEN);
    // Another sheet is made active, so that unfreezing screen index 1 has to work on a sheet that
    // is not the active one.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 0));
    ASSERT_EQ(kResultOk, gdw_unfreeze_pane(b.h, 1));
    ASSERT_EQ(kResultOk, xls_sheet_get_WINDOW2(b.Sheet(1), &window));
    EXPECT_FALSE(window.options & BIFF_WINDOW2_FROZEN);
    // The temporary activation put sheet 0 back.
    EXPECT_EQ(sheet, xls_get_active_sheet(b.h->workbook));
}

TEST(GdwSheets, DimensionsOfUsedRange) {
    GdwBook b;
    gdw_cell_reference used{}, largest{};
    ASSERT_EQ(kResultOk, gdw_get_sheet_dimensions(b.h, 1, &used, &largest));
    EXPECT_EQ(0, used.column);
    EXPECT_EQ(0, used.row);
    // These are the last valid indexes and not counts: a sheet has 256 columns and 65536 rows.
    EXPECT_EQ(255, largest.column);
    EXPECT_EQ(65535, largest.row);
    EXPECT_EQ(kErrBadArgument, gdw_get_sheet_dimensions(b.h, 3, &used, nullptr));
}

TEST(GdwSheets, ZoomFromResolution) {
    GdwBook b;
    struct Case {
        int32_t dpi;
        ResultCode rc;
        int32_t zoom;
    };
    // The zoom is the resolution times 100 / 72, cut to a whole number: 48 gives 66.67, so 66. A
    // refused resolution leaves the last zoom in place, which is why the last two cases still
    // expect 66.
    for (const Case& c :
         {Case{72, kResultOk, 100}, Case{144, kResultOk, 200}, Case{48, kResultOk, 66},
          Case{0, kErrBadArgument, 66}, Case{-72, kErrBadArgument, 66}}) {
        EXPECT_EQ(c.rc, gdw_set_dpi(b.h, c.dpi)) << c.dpi;
        EXPECT_EQ(c.zoom, gdw_file_zoom(b.h)) << c.dpi;
    }
    // The conversions stay sound after a refused resolution.
    EXPECT_EQ(30, gdw_pixels_to_twips(b.h, 1));
    EXPECT_EQ(kErrMissingObject, gdw_set_dpi(nullptr, 72));
}

} // namespace

} // namespace test_gdw_sheets
