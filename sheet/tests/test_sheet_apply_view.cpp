// What a row or column change does to the view of a package sheet: the frozen (split) pane and
// the window's first row or column follow, inserted columns are shown.
#include "package-book.h"

#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-rows-cols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_sheet_apply_view {

namespace {

using packagetest::PackageBook;

// One layout serves both axes: kind decides whether the numbers are rows or columns. Positions are
// 0-based, while split is a number of frozen rows or columns.
struct PaneCase {
    const char* what;
    uint32_t kind;
    uint32_t first;
    uint16_t count;
    // Before: split, window's first row (column), lower (right) pane's first; then after.
    uint16_t split, scroll, paneFirst;
    uint16_t splitAfter, scrollAfter, paneFirstAfter;
};

// Any kind not listed, which in these tables is GDW_CHANGE_DELETE_COLS, falls to the default and
// deletes columns.
ResultCode Change(xls_sheet_t* s, uint32_t kind, uint32_t first, uint16_t count) {
    switch (kind) {
    case GDW_CHANGE_INSERT_ROWS:
        return gdw_sheet_insertrows(s, first, count, nullptr);
    case GDW_CHANGE_INSERT_COLS:
        return gdw_sheet_insertcols(s, first, count, nullptr);
    case GDW_CHANGE_DELETE_ROWS:
        return gdw_sheet_deleterows(s, first, count, nullptr);
    default:
        return gdw_sheet_deletecols(s, first, count, nullptr);
    }
}

// Gives one character per column from A on, 'h' for hidden and '.' for shown, so a whole pattern
// is compared as one string.
std::string Hidden(xls_sheet_t* s, uint32_t cols) {
    std::string out;
    for (uint32_t c = 0; c < cols; ++c) {
        bool hidden = false;
        EXPECT_EQ(kResultOk, gdw_sheet_is_col_hidden(s, c, &hidden));
        out += hidden ? 'h' : '.';
    }
    return out;
}

} // namespace

TEST(SheetApplyView, PaneFollowsRowAndColumnChanges) {
    // The frozen area ends at scroll + split. An insertion before that end adds its count to the
    // split and to the other pane's first row; one at the end changes neither. Deletions lower the
    // scroll first, then the split, which stops at 1, and the other pane's first row drops only by
    // what the split lost. With split 3, scroll 2 and pane 5, deleting rows 0 to 3 takes two from
    // each, giving 1, 0 and 3.
    const PaneCase cases[] = {
        {"rows inserted above a 3-row freeze", GDW_CHANGE_INSERT_ROWS, 1, 2, 3, 0, 3, 5, 0, 5},
        {"rows inserted below the freeze", GDW_CHANGE_INSERT_ROWS, 3, 2, 3, 0, 3, 3, 0, 3},
        {"rows inserted above a scrolled freeze", GDW_CHANGE_INSERT_ROWS, 4, 1, 3, 2, 5, 4, 2, 6},
        {"one frozen row deleted", GDW_CHANGE_DELETE_ROWS, 0, 1, 3, 0, 3, 2, 0, 2},
        {"the whole freeze deleted keeps one row", GDW_CHANGE_DELETE_ROWS, 0, 10, 3, 0, 3, 1, 0, 1},
        {"deleted rows taken from the scroll first", GDW_CHANGE_DELETE_ROWS, 3, 1, 3, 2, 5, 3, 1,
         5},
        {"then from the split", GDW_CHANGE_DELETE_ROWS, 0, 4, 3, 2, 5, 1, 0, 3},
        {"the last frozen row deleted", GDW_CHANGE_DELETE_ROWS, 2, 1, 3, 0, 3, 2, 0, 2},
        {"rows deleted below the freeze", GDW_CHANGE_DELETE_ROWS, 3, 4, 3, 0, 3, 3, 0, 3},
        {"no split: nothing", GDW_CHANGE_INSERT_ROWS, 0, 4, 0, 0, 0, 0, 0, 0},
        {"columns inserted left of a freeze", GDW_CHANGE_INSERT_COLS, 0, 3, 2, 0, 2, 5, 0, 5},
        {"columns deleted in a freeze", GDW_CHANGE_DELETE_COLS, 1, 1, 2, 0, 2, 1, 0, 1},
    };
    for (const PaneCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new book for each case, so no pane or scroll carries over from the one before.
        PackageBook book;
        xls_sheet_t* s = book.sheet();
        gdw_xls_sheet_t* gs = gdw_sheet(s);
        const bool rows = c.kind == GDW_CHANGE_INSERT_ROWS || c.kind == GDW_CHANGE_DELETE_ROWS;
        biff_pane pane{};
        (rows ? pane.y : pane.x) = c.split;
        (rows ? pane.top_row : pane.left_col) = c.paneFirst;
        // The pane goes through its setter while the scroll is written straight into the window.
        // Both must be in place before the change, which works from them.
        ASSERT_EQ(kResultOk, gdw_sheet_set_pane(s, &pane));
        (rows ? gs->window.top_row : gs->window.left_col) = c.scroll;
        ASSERT_EQ(kResultOk, Change(s, c.kind, c.first, c.count));
        EXPECT_EQ(c.splitAfter, rows ? gs->pane.y : gs->pane.x);
        EXPECT_EQ(c.scrollAfter, rows ? gs->window.top_row : gs->window.left_col);
        EXPECT_EQ(c.paneFirstAfter, rows ? gs->pane.top_row : gs->pane.left_col);
        // The other axis stays as it was.
        EXPECT_EQ(0, rows ? gs->pane.x : gs->pane.y);
    }
}

TEST(SheetApplyView, InsertedColumnsAreShown) {
    struct Case {
        const char* what;
        uint32_t runFirst, runLast, first;
        uint16_t count;
        const char* after; // columns A to J
    };
    // In the second case B to E are hidden and two columns go in before C. B stays hidden, the new
    // C and D are shown, and the old C to E become E to G. The run is thus split in two instead of
    // stretched over the new columns.
    const Case cases[] = {
        {"a hidden run starting at the insertion point moves", 2, 4, 2, 2, "....hhh..."},
        {"inserted inside a hidden run", 1, 4, 2, 2, ".h..hhh..."},
        {"inserted just after a hidden run", 1, 2, 3, 1, ".hh......."},
        {"inserted at column A", 0, 1, 0, 1, ".hh......."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageBook book;
        xls_sheet_t* s = book.sheet();
        for (uint32_t col = c.runFirst; col <= c.runLast; ++col)
            ASSERT_EQ(kResultOk, gdw_sheet_hide_col(s, col, true));
        ASSERT_EQ(kResultOk, gdw_sheet_insertcols(s, c.first, c.count, nullptr));
        // Ten columns reach past the furthest hidden one, G, so a run that grew too far to the
        // right would show.
        EXPECT_EQ(c.after, Hidden(s, 10));
    }
}

} // namespace test_sheet_apply_view
