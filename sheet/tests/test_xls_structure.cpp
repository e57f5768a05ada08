// Rows, columns and sheets of binary workbooks read from a stream coming and going: what the
// stream's row records, merged ranges, comments, panes, column settings and sheet list hold
// afterwards, the cells that new rows and columns get, refusals leaving everything as it was,
// and the stream checker clean after every edit.
#include "xls-edit-book.h"
#include "xls-layout-records.h"
#include "xls-notes-fixture.h"

#include "sheet/core/text/formula-parser.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_xls_structure {

namespace xlsstructtest {

using xlsbook::BookLayout;
using xlsbook::Bytes;
using xlsbook::Cat;
using xlsbook::Opened;
using xlsbook::Rec;
using xlsbook::U16;

struct Book {
    Opened o;
    explicit Book(const BookLayout& layout) : o(xlsbook::Workbook(xlsbook::Stream(layout))) {
        EXPECT_EQ(0u, o.rc);
    }
    xls_sheet_t* sheet(int i) { return xls_sheet_handle(o.wb, i); }
    std::string Problem() { return xlsbook::StreamProblem(o.wb); }
};

Bytes Merged(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
    return Rec(0x00E5, Cat({U16(1), U16(r1), U16(r2), U16(c1), U16(c2)}));
}

// "none", "empty xf N", or the number.
std::string Cell(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    auto_value_t cell;
    EXPECT_EQ(kResultOk, xls_get_cell_value(sheet, col, row, &cell));
    if (!cell)
        return "none";
    const xls_value_t* v = cell.value();
    if (v->kind == XLS_VALUE_PLAIN && v->basic.kind == XLS_BASIC_EMPTY)
        return "empty xf " + std::to_string(cell->xf);
    return std::to_string(xls_value_todouble(v));
}

void StoreNumber(xls_sheet_t* sheet, uint32_t col, uint32_t row, double value,
                 uint16_t xf = kXlsDefaultXf) {
    xls_value_t v{};
    xls_value_double(&v, value);
    ASSERT_EQ(kResultOk, xls_sheet_store_cell(sheet, col, row, xf, &v));
}

void StoreEmpty(xls_sheet_t* sheet, uint32_t col, uint32_t row, uint16_t xf) {
    xls_value_t v{};
    xls_value_empty(&v);
    ASSERT_EQ(kResultOk, xls_sheet_store_cell(sheet, col, row, xf, &v));
}

// A cell format with the given border line styles (left, right, top, bottom in four bits each).
uint16_t BorderXf(xls_file* wb, uint32_t styles) {
    biff_xf xf{};
    EXPECT_EQ(kResultOk, xls_get_xf(wb, kXlsDefaultXf, &xf));
    xf.border1 = styles;
    xf.used |= XLS_XF_USED_BORDER;
    uint32_t index = 0;
    EXPECT_EQ(kResultOk, xls_find_or_create_xf_index(wb, &xf, &index));
    return uint16_t(index);
}

struct RowRecord {
    bool own = false;
    uint16_t flags = 0;
    uint16_t height = 0;
};

RowRecord ReadRow(Book& b, int sheet, uint32_t row) {
    RowRecord out;
    biff_row_v2 rec{};
    uint8_t isDefault = 1;
    const xls_sheet_book_t* sb = b.sheet(sheet)->book;
    EXPECT_EQ(kResultOk, xls_read_ROW_v2(&b.o.wb->pool, b.o.wb->book->io, sb->index_pos, row, &rec,
                                         &isDefault));
    out.own = !isDefault;
    out.flags = rec.flags;
    out.height = rec.height;
    return out;
}

BookLayout RowsLayout() {
    BookLayout layout;
    layout.sheets = {"Sheet1", "Sheet2"};
    layout.cells = {{xlsbook::Row(3, 300), xlsbook::Row(4, 600, 0x0060), xlsbook::Number(3, 0, 4),
                     xlsbook::Number(4, 0, 5), xlsbook::Number(5, 0, 6)}};
    layout.tail = {{Merged(5, 6, 0, 1)}};
    return layout;
}

} // namespace xlsstructtest

using namespace xlsstructtest;

// New rows at 5 copy row 4's record (without its hidden flag) and its cells' formats; at row 0
// they get neither.
TEST(XlsStructure, InsertedRowsTakeTheRowAboveOrNothing) {
    Book b(RowsLayout());
    xls_sheet_t* s = b.sheet(0);
    const uint16_t boxed = BorderXf(b.o.wb, 0x1111);
    StoreNumber(s, 1, 4, 50, boxed);
    StoreNumber(s, 1, 5, 60, boxed);
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(s, 5, 2, nullptr));
    EXPECT_EQ("", b.Problem());
    for (uint32_t row : {5u, 6u}) {
        SCOPED_TRACE(row);
        const RowRecord r = ReadRow(b, 0, row);
        EXPECT_TRUE(r.own);
        EXPECT_EQ(600, r.height);
        EXPECT_EQ(0, r.flags & kXlsRowHidden);
        EXPECT_EQ("empty xf " + std::to_string(boxed), Cell(s, 1, row));
        // Column A of row 4 shows the default format: nothing to carry.
        EXPECT_EQ("none", Cell(s, 0, row));
    }
    EXPECT_EQ("6.000000", Cell(s, 0, 7));
    EXPECT_EQ("60.000000", Cell(s, 1, 7));
    EXPECT_FALSE(ReadRow(b, 0, 7).own);

    ASSERT_EQ(kResultOk, xls_sheet_insertrows(s, 0, 3, nullptr));
    EXPECT_EQ("", b.Problem());
    for (uint32_t row : {0u, 1u, 2u}) {
        EXPECT_FALSE(ReadRow(b, 0, row).own) << row;
        EXPECT_EQ("none", Cell(s, 0, row));
        EXPECT_EQ("none", Cell(s, 1, row));
    }
    EXPECT_EQ(300, ReadRow(b, 0, 6).height);
    EXPECT_EQ("4.000000", Cell(s, 0, 6));
    EXPECT_EQ("50.000000", Cell(s, 1, 7));
    EXPECT_EQ("6.000000", Cell(s, 0, 10));
    // The merged range A6:B7 (rows 5 and 6) moved down with its rows, twice.
    xls_simple_array merged{};
    ASSERT_EQ(kResultOk, xls_get_merged_cells(s, &merged));
    ASSERT_EQ(1u, merged.count);
    const auto* r = static_cast<const cell_rect_t*>(merged.data);
    EXPECT_EQ(10, r->first_row);
    EXPECT_EQ(11, r->last_row);
    std::free(merged.data);
}

// Merged ranges stored before WINDOW2, as some writers place them, are found, moved and cut
// like those after it.
TEST(XlsStructure, MergedRangesBeforeWindow2FollowRows) {
    BookLayout layout = RowsLayout();
    layout.cells[0].push_back(Merged(1, 2, 2, 3));
    Book b(layout);
    xls_sheet_t* s = b.sheet(0);
    const auto ranges = [&] {
        xls_simple_array merged{};
        EXPECT_EQ(kResultOk, xls_get_merged_cells(s, &merged));
        std::string out;
        const auto* r = static_cast<const cell_rect_t*>(merged.data);
        for (uint32_t i = 0; i < merged.count; ++i)
            out += std::to_string(r[i].first_row) + "-" + std::to_string(r[i].last_row) + "," +
                   std::to_string(r[i].first_col) + "-" + std::to_string(r[i].last_col) + " ";
        std::free(merged.data);
        return out;
    };
    EXPECT_EQ("1-2,2-3 5-6,0-1 ", ranges());
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(s, 0, 2, nullptr));
    EXPECT_EQ("", b.Problem());
    EXPECT_EQ("3-4,2-3 7-8,0-1 ", ranges());
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(s, 4, 4, nullptr));
    EXPECT_EQ("", b.Problem());
    EXPECT_EQ("3-3,2-3 4-4,0-1 ", ranges());
    // An insertion that would push the early range off the sheet is refused before any change.
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(s, 0, 3, nullptr));
    EXPECT_EQ("0-0,2-3 1-1,0-1 ", ranges());
    ASSERT_EQ(kResultOk, xls_sheet_insertcols(s, 0, 252, nullptr));
    EXPECT_EQ(kErrCellsOffSheet, xls_sheet_insertcols(s, 0, 1, nullptr));
    EXPECT_EQ("0-0,254-255 1-1,252-253 ", ranges());
    EXPECT_EQ("", b.Problem());
}

// The recalculation after an insertion runs before the stream's row index grows: criteria
// functions, which walk only the sheet's used rows, still reach cells moved below its old end.
TEST(XlsStructure, CriteriaReachCellsMovedBelowTheOldLastRow) {
    xls_func_library_install();
    xlsedit::EditBook b;
    for (int r = 1; r <= 6; ++r)
        ASSERT_EQ(kResultOk, b.Put("A" + std::to_string(r), std::u16string(1, char16_t(u'0' + r))));
    ASSERT_EQ(kResultOk, b.Put("B6", u"=COUNTIF(A6,\"6\")"));
    ASSERT_EQ(kResultOk, b.Put("C6", u"=SUMIF(A5:A6,\">4\")"));
    ASSERT_EQ(kResultOk, b.Put("D6", u"=COUNTIF(A1:A6,\">0\")"));
    EXPECT_EQ(1, b.Num("B6"));
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(b.sheet(), 0, 3, nullptr));
    EXPECT_EQ("", b.Problem());
    EXPECT_EQ(1, b.Num("B9"));
    EXPECT_EQ(11, b.Num("C9"));
    EXPECT_EQ(6, b.Num("D9"));
}

// A sheet whose DIMENSIONS stands before its page settings (as some writers put it) gets its
// first row block after them, where the cell table belongs.
TEST(XlsStructure, FirstRowBlockFollowsPageSettingsAfterAnEarlyDimensions) {
    BookLayout layout;
    layout.cells = {{Rec(0x0200, Cat({xlsbook::U32(0), xlsbook::U32(0), U16(0), U16(0), U16(0)})),
                     Rec(0x002A, U16(0)), Rec(0x002B, U16(0)), Rec(0x0055, U16(8))}};
    Book b(layout);
    xls_file* wb = b.o.wb;
    xls_sheet_t* s = b.sheet(0);
    ASSERT_EQ(kResultOk,
              xls_write_ROW_v2(&wb->pool, wb->book->rec[0], wb->book->rec[1], wb->book->io,
                               s->book->index_pos, 3, nullptr, xls_shift_offsets, wb));
    EXPECT_EQ("", b.Problem());
    const Bytes stream = xlsbook::StreamBytes(wb);
    const auto rows = xlsnotes::OfType(stream, 0x0208);
    const auto widths = xlsnotes::OfType(stream, 0x0055);
    ASSERT_EQ(1u, rows.size());
    ASSERT_EQ(1u, widths.size());
    EXPECT_GT(rows[0].pos, widths[0].pos);
}

// The new cells take their neighbours' formats without borders that would split the new band.
TEST(XlsStructure, InsertedCellsDropBordersTheNeighbourLacks) {
    Book b(RowsLayout());
    xls_sheet_t* s = b.sheet(0);
    struct Row {
        uint32_t above;
        uint32_t below; // 0: no cell below
        uint32_t expect;
    };
    const std::vector<Row> rows = {
        {0x1111, 0x1111, 0x1111}, // a boxed table: kept whole
        {0x1111, 0x0111, 0x0111}, // a bottom line the cell below lacks goes
        {0x0100, 0x0000, 0x0000}, // a top line only the upper cell has
    };
    for (uint32_t i = 0; i < rows.size(); ++i) {
        StoreNumber(s, 4 + i, 10, 1, BorderXf(b.o.wb, rows[i].above));
        if (rows[i].below)
            StoreNumber(s, 4 + i, 11, 2, BorderXf(b.o.wb, rows[i].below));
    }
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(s, 11, 1, nullptr));
    for (uint32_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        auto_value_t cell;
        ASSERT_EQ(kResultOk, xls_get_cell_value(s, 4 + i, 11, &cell));
        if (rows[i].expect == 0) {
            // The cleared format is the plain one the position shows: no cell needed.
            if (!cell)
                continue;
        }
        ASSERT_TRUE(cell);
        biff_xf xf{};
        ASSERT_EQ(kResultOk, xls_get_xf(b.o.wb, cell->xf, &xf));
        EXPECT_EQ(rows[i].expect, xf.border1 & 0xFFFF);
    }
    // Columns the same way: a cell right of column E's new neighbours.
    ASSERT_EQ(kResultOk, xls_sheet_insertcols(s, 5, 1, nullptr));
    EXPECT_EQ("empty xf " + std::to_string(BorderXf(b.o.wb, 0x1111)), Cell(s, 5, 10));
    EXPECT_EQ("1.000000", Cell(s, 6, 10));
    EXPECT_EQ("", b.Problem());
}

// An insertion that would push a value (or a formatted cell, a comment, a merged range) off the
// sheet is refused with the stream untouched; an empty default cell there is dropped.
TEST(XlsStructure, InsertionsPushingContentOffTheSheet) {
    struct Row {
        const char* name;
        bool rows;
        int what; // 0 value, 1 formatted empty, 2 default empty, 3 comment, 4 merged
        ResultCode rc;
    };
    const std::vector<Row> cases = {
        {"value at row 65,535", true, 0, kErrCellsOffSheet},
        {"formatted cell at row 65,535", true, 1, kErrCellsOffSheet},
        {"default empty cell at row 65,535", true, 2, kResultOk},
        {"comment at row 65,535", true, 3, kErrCellsOffSheet},
        {"value at column 255", false, 0, kErrCellsOffSheet},
        {"default empty cell at column 255", false, 2, kResultOk},
        {"merged range at the last column", false, 4, kErrCellsOffSheet},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        BookLayout layout = RowsLayout();
        if (c.what == 4)
            layout.tail = {{Merged(1, 2, 254, 255)}};
        Book b(layout);
        xls_sheet_t* s = b.sheet(0);
        const uint32_t col = c.rows ? 2 : 255;
        const uint32_t row = c.rows ? 65535 : 2;
        if (c.what == 0) {
            StoreNumber(s, col, row, 7);
        } else if (c.what == 1) {
            StoreEmpty(s, col, row, BorderXf(b.o.wb, 0x2222));
        } else if (c.what == 2) {
            StoreEmpty(s, col, row, kXlsDefaultXf);
        } else if (c.what == 3) {
            ASSERT_EQ(kResultOk, xlsnotes::SetComment(s, col, row, u"note"));
        }
        const Bytes before = xlsnotes::Contents(b.o.wb);
        const std::string cellBefore = Cell(s, col, row);
        const ResultCode rc = c.rows ? xls_sheet_insertrows(s, 0, 1, nullptr)
                                     : xls_sheet_insertcols(s, 0, 1, nullptr);
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ("", b.Problem());
        if (rc != kResultOk) {
            EXPECT_EQ(before, xlsnotes::Contents(b.o.wb));
            EXPECT_EQ(cellBefore, Cell(s, col, row));
            EXPECT_EQ("4.000000", Cell(s, 0, 3));
        } else {
            EXPECT_EQ("none", Cell(s, col, row));
        }
    }
    // A band reaching past the grid is refused before anything is looked at.
    Book b(RowsLayout());
    EXPECT_EQ(kErrCellsOffSheet, xls_sheet_insertrows(b.sheet(0), 65535, 1, nullptr));
    EXPECT_EQ(kErrCellsOffSheet, xls_sheet_insertcols(b.sheet(0), 200, 56, nullptr));
}

TEST(XlsStructure, DeletingEveryRowEmptiesTheUsedRange) {
    Book b(RowsLayout());
    xls_sheet_t* s = b.sheet(0);
    ASSERT_TRUE(s->cell_data->used);
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(s, 0, 65535, nullptr));
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(s, 0, 1, nullptr));
    EXPECT_FALSE(s->cell_data->used);
    EXPECT_EQ(0u, gdw_cell_cache_count(xls_sheet_cell_info_array(s)));
    EXPECT_FALSE(ReadRow(b, 0, 4).own);
    xls_simple_array merged{};
    ASSERT_EQ(kResultOk, xls_get_merged_cells(s, &merged));
    EXPECT_EQ(0u, merged.count);
    std::free(merged.data);
    EXPECT_EQ("", b.Problem());
    // Nothing to delete is no edit.
    EXPECT_EQ(kResultOk, xls_sheet_deleterows(s, 10, 0, nullptr));
}

// Frozen panes keep their band over the same rows; at least one frozen row always stays.
TEST(XlsStructure, FrozenPanesFollowRows) {
    struct Row {
        const char* name;
        uint32_t kind; // 1 insert, 3 delete
        uint32_t first, count;
        uint16_t window_top;
        uint16_t y_after, pane_top_after, window_top_after;
    };
    const std::vector<Row> cases = {
        {"frozen rows deleted, top row 0", 3, 0, 3, 0, 1, 1, 0},
        {"one frozen row deleted", 3, 1, 1, 0, 2, 2, 0},
        {"rows below the pane deleted", 3, 5, 2, 0, 3, 3, 0},
        {"window top absorbs the deletion", 3, 0, 2, 4, 3, 5, 2},
        {"rows inserted inside the pane", 1, 1, 2, 0, 5, 5, 0},
        {"rows inserted below the pane", 1, 4, 2, 0, 3, 3, 0},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        Book b(RowsLayout());
        xls_sheet_t* s = b.sheet(0);
        biff_window2 window{};
        ASSERT_EQ(kResultOk, xls_sheet_get_WINDOW2(s, &window));
        window.options |= BIFF_WINDOW2_FROZEN;
        window.top_row = c.window_top;
        ASSERT_EQ(kResultOk, xls_sheet_set_WINDOW2(s, &window));
        biff_pane pane{0, 3, uint16_t(3 + c.window_top), 0, 2};
        ASSERT_EQ(kResultOk, xls_sheet_set_pane(s, &pane));
        ASSERT_EQ(kResultOk, c.kind == 1
                                 ? xls_sheet_insertrows(s, c.first, uint16_t(c.count), nullptr)
                                 : xls_sheet_deleterows(s, c.first, uint16_t(c.count), nullptr));
        ASSERT_EQ(kResultOk, xls_sheet_get_pane(s, &pane));
        ASSERT_EQ(kResultOk, xls_sheet_get_WINDOW2(s, &window));
        EXPECT_EQ(c.y_after, pane.y);
        EXPECT_EQ(c.pane_top_after, pane.top_row);
        EXPECT_EQ(c.window_top_after, window.top_row);
    }
}

// Column settings move with their columns; the columns a deletion frees at the right end take
// what column 255 had.
TEST(XlsStructure, ColumnSettingsFollowColumns) {
    Book b(RowsLayout());
    xls_sheet_t* s = b.sheet(0);
    xls_col_entry* cols = s->book->columns;
    cols[2] = {1000, 15, XLS_COL_HIDDEN, 1};
    cols[252] = {2000, 15, 0, 1};
    cols[255] = {3000, 15, 0, 1};
    ASSERT_EQ(kResultOk, xls_sheet_deletecols(s, 250, 6, nullptr));
    for (uint32_t c = 250; c < 256; ++c)
        EXPECT_EQ(3000, cols[c].width) << c;
    ASSERT_EQ(kResultOk, xls_sheet_insertcols(s, 3, 2, nullptr));
    // Opened columns copy the one before them, shown.
    EXPECT_EQ(1000, cols[3].width);
    EXPECT_EQ(0, cols[3].options & XLS_COL_HIDDEN);
    EXPECT_EQ(1000, cols[4].width);
    EXPECT_NE(0, cols[2].options & XLS_COL_HIDDEN);
    EXPECT_EQ(3000, cols[255].width);
    ASSERT_EQ(kResultOk, xls_sheet_insertcols(s, 0, 1, nullptr));
    EXPECT_EQ(0, cols[0].present);
    EXPECT_EQ(1000, cols[3].width);
    ASSERT_EQ(kResultOk, xls_sheet_deletecols(s, 0, 256, nullptr));
    EXPECT_EQ(0, cols[255].present);
    EXPECT_EQ("", b.Problem());
}

// Comments move with their cells and go with deleted rows.
TEST(XlsStructure, CommentsFollowRowsAndColumns) {
    Book b(RowsLayout());
    xls_sheet_t* s = b.sheet(0);
    ASSERT_EQ(kResultOk, xlsnotes::SetComment(s, 0, 4, u"five"));
    ASSERT_EQ(kResultOk, xlsnotes::SetComment(s, 2, 8, u"nine"));
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(s, 2, 2, nullptr));
    EXPECT_EQ(u"five", xlsnotes::Text(s, 0, 6));
    EXPECT_EQ(u"nine", xlsnotes::Text(s, 2, 10));
    ASSERT_EQ(kResultOk, xls_sheet_deletecols(s, 0, 1, nullptr));
    EXPECT_EQ(u"nine", xlsnotes::Text(s, 1, 10));
    EXPECT_EQ(u"<none>", xlsnotes::Text(s, 0, 6));
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(s, 10, 1, nullptr));
    EXPECT_EQ(u"<none>", xlsnotes::Text(s, 1, 10));
    EXPECT_EQ("", b.Problem());
}

TEST(XlsStructure, OnlyWorksheetsTakeRowsAndColumns) {
    Book b(RowsLayout());
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk, xls_sheet_insertnew(b.o.wb, nullptr, &chart, XLS_SHEET_CHART, nullptr));
    EXPECT_EQ(kErrNotPermitted, xls_sheet_insertrows(chart, 0, 1, nullptr));
    EXPECT_EQ(kErrNotPermitted, xls_sheet_insertcols(chart, 0, 1, nullptr));
    EXPECT_EQ(kErrNotPermitted, xls_sheet_deleterows(chart, 0, 1, nullptr));
    EXPECT_EQ(kErrNotPermitted, xls_sheet_deletecols(chart, 0, 1, nullptr));
}

// Deleting sheets: the refusals first, then the sheet list, the stream, the active sheet and
// the formulas of the sheets that stay.
TEST(XlsStructure, SheetDeletion) {
    BookLayout layout;
    layout.sheets = {"One", "Two", "Three", "Four"};
    Book b(layout);
    xls_file* wb = b.o.wb;
    b.sheet(1)->visibility = XLS_SHEET_HIDDEN;
    StoreNumber(b.sheet(0), 0, 0, 1);
    StoreNumber(b.sheet(2), 0, 0, 3);
    ASSERT_EQ(kResultOk, xls_set_active_sheet(wb, b.sheet(3)));
    // WINDOW1's first shown tab.
    const zuv_io* io = wb->book->io;
    const uint32_t firstTabAt = wb->book->window1_pos + 16;
    ASSERT_EQ(kResultOk, io_write_le16(io, firstTabAt, 3));
    uint16_t firstTab = 0;
    // The active last sheet: the previous visible worksheet (Three) takes over.
    ASSERT_EQ(kResultOk, xls_sheet_delete(wb, b.sheet(3), nullptr));
    EXPECT_EQ("", b.Problem());
    ASSERT_EQ(3u, xls_sheet_count(wb));
    EXPECT_EQ(b.sheet(2), xls_get_active_sheet(wb));
    ASSERT_EQ(kResultOk, io_read_le16(io, firstTabAt, &firstTab));
    EXPECT_EQ(2, firstTab);
    // Deleting a sheet before the active one keeps the active one.
    ASSERT_EQ(kResultOk, xls_sheet_delete(wb, b.sheet(1), nullptr));
    EXPECT_EQ("", b.Problem());
    EXPECT_EQ(b.sheet(1), xls_get_active_sheet(wb));
    ASSERT_EQ(kResultOk, io_read_le16(io, firstTabAt, &firstTab));
    EXPECT_EQ(1, firstTab);
    EXPECT_EQ(u"Three",
              std::u16string(reinterpret_cast<const char16_t*>(xls_sheet_name(b.sheet(1)))));
    // One visible worksheet left after hiding One: refused whichever sheet is asked.
    b.sheet(0)->visibility = XLS_SHEET_HIDDEN;
    const Bytes before = xlsnotes::Contents(wb);
    EXPECT_EQ(kErrLastVisibleWorksheet, xls_sheet_delete(wb, b.sheet(0), nullptr));
    EXPECT_EQ(kErrLastVisibleWorksheet, xls_sheet_delete(wb, b.sheet(1), nullptr));
    EXPECT_EQ(before, xlsnotes::Contents(wb));
    b.sheet(0)->visibility = XLS_SHEET_VISIBLE;
    ASSERT_EQ(kResultOk, xls_sheet_delete(wb, b.sheet(0), nullptr));
    EXPECT_EQ(kErrOnlySheet, xls_sheet_delete(wb, b.sheet(0), nullptr));
    EXPECT_EQ("", b.Problem());
    // The stream left opens again with the one sheet and its cell.
    Opened again(xlsbook::Workbook(xlsnotes::Contents(wb)));
    ASSERT_EQ(0u, again.rc);
    ASSERT_EQ(1u, xls_sheet_count(again.wb));
    EXPECT_EQ(u"Three",
              std::u16string(reinterpret_cast<const char16_t*>(xls_sheet_name(again.wb, 0))));
}

namespace xlsstructtest {

// Positions of the BOUNDSHEET records of a stream.
std::vector<size_t> Boundsheets(const Bytes& s) {
    std::vector<size_t> out;
    for (const xlsnotes::RecordAt& r : xlsnotes::Records(s))
        if (r.type == 0x0085)
            out.push_back(r.pos);
    return out;
}

uint32_t Get32(const Bytes& s, size_t at) {
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 |
           uint32_t(s[at + 3]) << 24;
}

void Put32At(Bytes& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = uint8_t(v >> (8 * i));
}

} // namespace xlsstructtest

// Sheets whose substreams the edits could not keep track of are refused at open: two sheets
// sharing bytes, a sheet inside the globals, a worksheet or chart sheet whose BOF says another
// kind.
TEST(XlsStructure, SheetLayoutsEditsCannotFollowAreMalformed) {
    BookLayout layout = RowsLayout();
    const Bytes good = xlsbook::Stream(layout);
    const std::vector<size_t> bs = Boundsheets(good);
    ASSERT_EQ(2u, bs.size());
    Bytes shared = good;
    Put32At(shared, bs[1] + 4, Get32(good, bs[0] + 4));
    Bytes inGlobals = good;
    Put32At(inGlobals, bs[1] + 4, 0);
    Bytes chartBof = good;
    chartBof[Get32(good, bs[1] + 4) + 6] = 0x20;
    Bytes worksheetAsChart = good;
    worksheetAsChart[bs[1] + 4 + 5] = XLS_SHEET_CHART;
    struct Case {
        const char* what;
        const Bytes* stream;
        ResultCode rc;
    } cases[] = {
        {"two sheets on one substream", &shared, kErrXlsDamaged},
        {"a sheet on the globals", &inGlobals, kErrXlsDamaged},
        {"a worksheet whose BOF says chart", &chartBof, kErrXlsDamaged},
        {"a chart sheet whose BOF says worksheet", &worksheetAsChart, kErrXlsDamaged},
        {"the stream as built", &good, kResultOk},
    };
    for (const Case& c : cases) {
        Opened book(xlsbook::Workbook(*c.stream));
        EXPECT_EQ(c.rc, book.rc) << c.what;
    }
}

// A sheet of a kind the reader does not read (an Excel 4 macro sheet) is followed all the same:
// its BOUNDSHEET keeps pointing at its BOF as the bytes before it move.
TEST(XlsStructure, SheetsOfOtherKindsMoveWithTheStream) {
    BookLayout layout = RowsLayout();
    layout.sheets = {"Sheet1", "Macro1"};
    Bytes stream = xlsbook::Stream(layout);
    const std::vector<size_t> bs = Boundsheets(stream);
    stream[bs[1] + 4 + 5] = XLS_SHEET_MACRO;
    stream[Get32(stream, bs[1] + 4) + 6] = 0x40;
    Opened o(xlsbook::Workbook(stream));
    ASSERT_EQ(0u, o.rc);
    xls_sheet_t* macro = xls_sheet_handle(o.wb, 1);
    EXPECT_EQ(XLS_SHEET_MACRO, xls_sheet_type(macro));
    EXPECT_EQ(kErrNotPermitted, xls_sheet_deleterows(macro, 0, 1, nullptr));
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(xls_sheet_handle(o.wb, 0), 4, 3, nullptr));
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(xls_sheet_handle(o.wb, 0), 0, 2, nullptr));
    EXPECT_EQ("", xlsbook::StreamProblem(o.wb));
    const Bytes after = xlsnotes::Contents(o.wb);
    const uint32_t bof = Get32(after, Boundsheets(after)[1] + 4);
    EXPECT_EQ(bof, macro->book->bof_pos);
    EXPECT_EQ(0x0809, after[bof] | after[bof + 1] << 8);
    EXPECT_EQ(0x40, after[bof + 6]);
}

// The workbook's own EXTERNSHEET entries lose a deleted sheet: one naming it alone names the
// deleted marker, a range loses the deleted end, a range across it stays.
TEST(XlsStructure, SheetDeletionUpdatesReferencesBetweenSheets) {
    BookLayout layout;
    layout.sheets = {"One", "Two", "Three"};
    Bytes entries;
    for (uint32_t pair : {0x0101u, 0x0100u, 0x0201u, 0x0200u}) // last << 8 | first
        entries = Cat({entries, U16(0), U16(pair & 0xFF), U16(pair >> 8)});
    layout.after = {Rec(0x01AE, Cat({U16(3), U16(0x0401)})), Rec(0x0017, Cat({U16(4), entries}))};
    Book b(layout);
    xls_file* wb = b.o.wb;
    ASSERT_EQ(4u, wb->externsheet_info.count);
    xls_sheet_t* one = b.sheet(0);
    xls_sheet_t* three = b.sheet(2);
    ASSERT_EQ(kResultOk, xls_sheet_delete(wb, b.sheet(1), nullptr));
    EXPECT_EQ("", b.Problem());
    const xls_externsheet_entry* e = wb->externsheets;
    EXPECT_EQ(XLS_SHEET_DELETED, e[0].first);
    EXPECT_EQ(XLS_SHEET_DELETED, e[0].last);
    EXPECT_EQ(one, e[1].first);
    EXPECT_EQ(one, e[1].last);
    EXPECT_EQ(three, e[2].first);
    EXPECT_EQ(three, e[2].last);
    EXPECT_EQ(one, e[3].first);
    EXPECT_EQ(three, e[3].last);
    EXPECT_EQ(1, wb->externsheets_changed);
}

} // namespace test_xls_structure
