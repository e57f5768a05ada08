// Formats carried into inserted rows and columns (cell formats with their borders, the row's
// format), formatted or commented cells an insertion refuses to push off, and row fitting.
#include "package-book.h"

#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace test_sheet_insert_formats {

namespace {

using packagetest::PackageBook;

using Edges = std::array<uint32_t, 4>; // left, right, top, bottom

// Gives the cell a format with these border line styles (and, with fill, a fill index).
void Format(PackageBook& book, const std::string& a1, Edges styles, uint32_t fill = 0) {
    // The styles are the one thing that varies: the same kind and index go to all four edges, so
    // two borders differ exactly where their styles do.
    gdw_cache_border_t border{};
    for (int i = 0; i < 4; ++i) {
        border.style[i] = styles[size_t(i)];
        border.edge[i].kind = 1;
        border.edge[i].index = 64;
    }
    // A copy of the first cell format, so the fields not set here keep its values and the shared
    // entry itself is not changed.
    gdw_cache_xf_t xf =
        *static_cast<gdw_cache_xf_t*>(xls_array_access(gdw_cache_cell_xfs(book.wb), 0));
    // Must come before the format is given to the cell, because it fills in the border index that
    // the format carries.
    ASSERT_EQ(kResultOk, gdw_find_or_create_border_index(book.wb, &border, &xf.border));
    xf.flags |= GDW_XF_APPLY_BORDER;
    xf.numfmt_id = fill; // anything that tells two formats apart
    const cell_t at = evaltest::At(a1);
    ASSERT_EQ(kResultOk, gdw_set_cell_xf(book.sheet(), uint32_t(at.col), uint32_t(at.row), &xf));
}

// The border line styles a cell displays; all 9 when it has no record.
Edges Shown(PackageBook& book, const std::string& a1) {
    // A value no test here uses as a style, so a missing record cannot be mistaken for a cell
    // whose four borders are all 0.
    if (book.CellXf(a1) < 0)
        return {9, 9, 9, 9};
    const cell_t at = evaltest::At(a1);
    gdw_cache_xf_t xf{};
    // The styles are two steps away: the cell gives its format, and the border index in that
    // format gives the border.
    EXPECT_EQ(kResultOk, gdw_get_cell_xf(book.sheet(), uint32_t(at.col), uint32_t(at.row), &xf));
    gdw_cache_border_t border{};
    EXPECT_EQ(kResultOk, gdw_get_border(book.wb, xf.border, &border));
    return {border.style[0], border.style[1], border.style[2], border.style[3]};
}

} // namespace

// Rows are counted from zero in the calls and from one in the cell names. Inserting 2 rows at
// index 3 makes new rows 4 and 5 and moves the old row 4 to row 6.
TEST(SheetInsertFormats, InsertedRowsTakeTheFormatsOfTheRowAbove) {
    PackageBook book;
    Format(book, "A3", {1, 1, 1, 1});
    Format(book, "A4", {1, 1, 2, 0}); // the far side: left and right alike, top differs
    Format(book, "B3", {0, 0, 0, 0}, 10);
    Format(book, "C3", {2, 2, 2, 2});
    ASSERT_EQ(kResultOk, book.Put("D3", u"5")); // unformatted: nothing copied
    // Taken before the insertion to compare with afterwards. B3 lies above the inserted rows and
    // has no border to adjust, so the new cells must carry this very index.
    const int32_t b3 = book.CellXf("B3");
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(book.sheet(), 3, 2, nullptr));
    for (const char* a1 : {"A4", "A5"})
        EXPECT_EQ((Edges{1, 1, 0, 0}), Shown(book, a1)) << a1;
    // The old A4 keeps its own border. The new cells between it and A3 kept what the two share:
    // left and right are 1 on both sides, while top is 1 against 2 and bottom 1 against 0, so both
    // of these become 0.
    EXPECT_EQ((Edges{1, 1, 2, 0}), Shown(book, "A6"));
    EXPECT_EQ(b3, book.CellXf("B4"));
    EXPECT_EQ(b3, book.CellXf("B5"));
    EXPECT_EQ((Edges{0, 0, 0, 0}), Shown(book, "C4")); // nothing below C3 to join
    EXPECT_EQ(-1, book.CellXf("D4"));
    // At row 1 there is no row above to copy.
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(book.sheet(), 0, 1, nullptr));
    // The old A1 had no format and moved down, and the new row has nothing to take over, so there
    // is no record at all.
    EXPECT_EQ(-1, book.CellXf("A1"));
}

// The same rule turned sideways. Column index 2 is C, so the old C1 moves to D1 and the new C1
// lies between it and B1.
TEST(SheetInsertFormats, InsertedColumnsTakeTheFormatsOfTheColumnBefore) {
    PackageBook book;
    Format(book, "B1", {1, 1, 1, 1});
    Format(book, "C1", {1, 0, 1, 1}); // the far side keeps left, top and bottom
    Format(book, "B7", {0, 0, 0, 0}, 10);
    ASSERT_EQ(kResultOk, gdw_sheet_insertcols(book.sheet(), 2, 1, nullptr));
    // Left, top and bottom are 1 on both sides and stay. Right is 1 in B1 but 0 in the old C1, so
    // it is dropped.
    EXPECT_EQ((Edges{1, 0, 1, 1}), Shown(book, "C1"));
    EXPECT_EQ((Edges{1, 0, 1, 1}), Shown(book, "D1"));
    // B7 has no borders and no formatted neighbour to its right, so its format passes on with the
    // same index.
    EXPECT_EQ(book.CellXf("B7"), book.CellXf("C7"));
    EXPECT_EQ(-1, book.CellXf("D7"));
}

TEST(SheetInsertFormats, InsertedRowsTakeTheRowFormatAbove) {
    PackageBook book;
    Format(book, "A1", {1, 1, 1, 1});
    const uint32_t xf = uint32_t(book.CellXf("A1"));
    // Puts the format on row index 4 itself, with no cell in that row, so what is inherited must
    // come from the row's record and not from cells.
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_xf(book.sheet(), 4, xf));
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(book.sheet(), 5, 2, nullptr));
    for (uint32_t row : {4u, 5u, 6u}) {
        uint32_t got = 0;
        // A false answer goes with a row that has a format of its own. Row 4 is the source, and
        // rows 5 and 6 are the new ones.
        EXPECT_FALSE(gdw_get_row_xf(book.sheet(), row, &got)) << row;
        EXPECT_EQ(xf, got) << row;
    }
    uint32_t got = 0;
    // The old row 5 is now row 7 and must not have picked up the format on its way.
    EXPECT_TRUE(gdw_get_row_xf(book.sheet(), 7, &got));
    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(book.sheet(), 2, 1, nullptr)); // row above plain
    EXPECT_TRUE(gdw_get_row_xf(book.sheet(), 2, &got));
}

TEST(SheetInsertFormats, FormattedOrCommentedCellsAreNotPushedOff) {
    {
        PackageBook book;
        // The last row of the sheet, index 65535, so inserting a single row anywhere above would
        // push this cell off.
        Format(book, "A65536", {1, 0, 0, 0});
        EXPECT_EQ(kErrCellsOffSheet, gdw_sheet_insertrows(book.sheet(), 0, 1, nullptr));
        // The refused call left the cell in place with a format other than the first one.
        EXPECT_GE(book.CellXf("A65536"), 1);
        // Formatted like its row: nothing shows the difference, so the cell may go.
        ASSERT_EQ(kResultOk,
                  gdw_sheet_set_row_xf(book.sheet(), 65535, uint32_t(book.CellXf("A65536"))));
        EXPECT_EQ(kResultOk, gdw_sheet_insertrows(book.sheet(), 0, 1, nullptr));
    }
    {
        PackageBook book;
        xls_sheet_t* s = book.sheet();
        xls_value_t empty;
        xls_value_empty(&empty);
        uint32_t pos = 0;
        {
            // Held in a block of its own, so the hold on the cell ends before the insertions below
            // move cells.
            auto_value_t cell;
            ASSERT_EQ(kResultOk, gdw_find_or_insert_cell(s, 255, 9, &empty, &pos, &cell));
        }
        xls_pool& pool = gdw_sheet(s)->pool;
        // Four bytes are one 16-bit character and the closing zero, taken from the pool of the
        // sheet that will hold the comment.
        auto* text = static_cast<uint16_t*>(pool.mem.alloc(pool.mem.mem_ident, 4));
        ASSERT_NE(nullptr, text);
        text[0] = u'x';
        text[1] = 0;
        // Column comes before row here: column 255, the last one, and row 9. The cell itself is
        // empty and plain, so the comment alone is what blocks the column insertion.
        gdw_cache_comment_t note{255, 9, text, 255, 9, 1};
        ASSERT_EQ(kResultOk, xls_array_insert(&gdw_sheet(s)->comments, 0, &note));
        EXPECT_EQ(kErrCellsOffSheet, gdw_sheet_insertcols(s, 0, 1, nullptr));
        // Rows are another matter: an empty, plain cell with a comment may go down.
        EXPECT_EQ(kResultOk, gdw_sheet_insertrows(s, 0, 1, nullptr));
    }
}

namespace {

// What Measure is to answer, handed through the untyped data pointer of the fitting call.
struct FitData {
    uint32_t needed;
    int calls;
};

// Stands in for real text measuring. It answers the same height for any range of columns, so the
// outcome depends just on the rules of the fitting.
ResultCode Measure(void* data, xls_sheet_t*, uint32_t, uint32_t, uint32_t, uint32_t* height) {
    auto* d = static_cast<FitData*>(data);
    ++d->calls;
    *height = d->needed;
    return kResultOk;
}

} // namespace

TEST(SheetFitRow, FitsUnlessExplicitOrNotAllWrapped) {
    // With a default height of 300, a need of 900 grows the row and a need of 10 is ignored unless
    // shrinking is allowed. A need of 0 means nothing was measured and changes nothing, even then.
    struct Case {
        const char* what;
        bool explicitHeight, allowShrink, wrappedOnly, wraps;
        uint32_t needed;
        uint32_t expected; // 0: the height as before
    };
    const Case cases[] = {
        {"grows", false, false, false, false, 900, 900},
        {"explicit height kept", true, false, false, false, 900, 0},
        {"no shrinking below the default", false, false, false, false, 10, 0},
        {"shrinks when allowed", false, true, false, false, 10, 10},
        {"nothing measured", false, true, false, false, 0, 0},
        {"wrapped only: a cell without wrap", false, false, true, false, 900, 0},
        {"wrapped only: all wrap", false, false, true, true, 900, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageBook book;
        xls_sheet_t* s = book.sheet();
        uint32_t before = 0;
        ASSERT_EQ(kResultOk, gdw_set_sheet_default_row_height(s, 300));
        if (c.explicitHeight) {
            ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(s, 2, 500, true));
        }
        // Read after any explicit height is set, so it is 300 or 500 and serves as the expected
        // value where a case wants no change.
        ASSERT_EQ(kResultOk, gdw_sheet_get_row_height(s, 2, &before, nullptr));
        if (c.wraps) {
            gdw_cache_xf_t xf =
                *static_cast<gdw_cache_xf_t*>(xls_array_access(gdw_cache_cell_xfs(book.wb), 0));
            // Put on columns 0 to 3, exactly those the fitting covers. Where a case does not wrap,
            // these cells are left without any record.
            xf.align_flags |= GDW_XF_WRAP;
            for (uint32_t col = 0; col <= 3; ++col)
                ASSERT_EQ(kResultOk, gdw_set_cell_xf(s, col, 2, &xf));
        }
        FitData data{c.needed, 0};
        ASSERT_EQ(kResultOk, gdw_fit_row_to_contents(s, c.allowShrink, c.wrappedOnly, 2, 0, 3,
                                                     Measure, &data));
        uint32_t height = 0;
        ASSERT_EQ(kResultOk, gdw_sheet_get_row_height(s, 2, &height, nullptr));
        EXPECT_EQ(c.expected ? c.expected : before, height);
        // Starts as true, so an answer the call failed to write would show in the cases without an
        // explicit height.
        bool hard = true;
        ASSERT_EQ(kResultOk, gdw_sheet_row_height_is_hard(s, 2, &hard));
        // Fitting may change the height, but it must not turn an automatic height into an explicit
        // one.
        EXPECT_EQ(c.explicitHeight, hard);
    }
}

} // namespace test_sheet_insert_formats
