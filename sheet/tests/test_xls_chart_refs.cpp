// A chart's links after rows or columns of its data sheet are inserted or deleted: links move
// like formulas, series whose cells were deleted keep one placeholder point.
#include "xls-chart-fixture.h"
#include "xls-layout-records.h"

#include "sheet/engine/chart-forms.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-ref-adjust.h"
#include "sheet/formats/xls-structure.h"

#include <gtest/gtest.h>

namespace test_xls_chart_refs {

namespace {

using namespace xlschartfx;
using xlsbook::Opened;
using xlsbook::StreamProblem;

// Applies the edit to the chart's links alone. The cells of the data sheet, taken to be the first
// sheet, are not moved, so the cases see what the link fix does without the rest of a structural
// edit.
ResultCode Fix(xls_file* wb, xls_sheet_t* chart_sheet, uint32_t kind, uint32_t first,
               uint32_t count) {
    xls_ref_edit_t edit{};
    edit.kind = kind;
    edit.sheet = wb->sheets[0];
    edit.first = first;
    edit.count = count;
    return xls_fix_chart_references(&wb->pool, wb->book->io, wb->book->rec[0], wb->book->rec[1],
                                    chart_sheet->book->bof_pos, &edit, chart_sheet,
                                    xls_shift_offsets, wb);
}

// How the fields are read depends on the case's columns flag. {0, 4, 1} is rows 0 to 4 of column 1
// for series in columns, and columns 0 to 4 of row 1 for series in rows.
struct Span {
    int32_t first, last; // rows or columns of a link along the series; -1 for a broken link
    int32_t across;      // the column (series in columns) or row of the series
};

// The data cells hold 10 * row + column + 1, so column 0 is 1, 11, 21, 31, 41 and row 2 starts at
// 21. A cached value thus shows which cell it came from.
TEST(XlsChartRefs, LinksFollowTheEditAndDeletedSeriesKeepOnePoint) {
    struct Case {
        const char* what;
        int32_t family;
        bool columns;
        // Zero-based and inclusive: a last row of 4 and a last column of 2 cover A1:C5, which
        // makes three series in columns or five in rows.
        int32_t last_row, last_col; // the chart's range from A1
        uint32_t kind, first, count;
        std::vector<Span> links;                 // of the values, per series
        std::vector<uint16_t> value_counts;      // SERIES value counts after the edit
        // The cached points are not recalculated by the fix. Deleting rows 1 and 2 shortens the
        // links from 0 to 4 down to 0 to 2, yet five values and a count of 5 remain. A series that
        // lost all its cells is cut to one point with the value 1.
        std::vector<std::vector<double>> cached; // cached values per series after the edit
    } cases[] = {
        {"row of a series-in-rows chart deleted",
         GDW_CHART_FAMILY_LINE,
         false,
         2,
         4,
         XLS_EDIT_DELETE_ROWS,
         1,
         1,
         {{0, 4, 0}, {-1, -1, -1}, {0, 4, 1}},
         {5, 1, 5},
         {{1, 2, 3, 4, 5}, {1}, {21, 22, 23, 24, 25}}},
        {"column of a series-in-columns chart deleted",
         GDW_CHART_FAMILY_BAR,
         true,
         4,
         2,
         XLS_EDIT_DELETE_COLS,
         1,
         1,
         {{0, 4, 0}, {-1, -1, -1}, {0, 4, 1}},
         {5, 1, 5},
         {{1, 11, 21, 31, 41}, {1}, {3, 13, 23, 33, 43}}},
        {"rows deleted along the series",
         GDW_CHART_FAMILY_BAR,
         true,
         4,
         1,
         XLS_EDIT_DELETE_ROWS,
         1,
         2,
         {{0, 2, 0}, {0, 2, 1}},
         {5, 5},
         {{1, 11, 21, 31, 41}, {2, 12, 22, 32, 42}}},
        {"rows inserted above",
         GDW_CHART_FAMILY_LINE,
         true,
         4,
         1,
         XLS_EDIT_INSERT_ROWS,
         0,
         2,
         {{2, 6, 0}, {2, 6, 1}},
         {5, 5},
         {{1, 11, 21, 31, 41}, {2, 12, 22, 32, 42}}},
        {"columns inserted between",
         GDW_CHART_FAMILY_LINE,
         true,
         4,
         1,
         XLS_EDIT_INSERT_COLS,
         1,
         3,
         {{0, 4, 0}, {0, 4, 4}},
         {5, 5},
         {{1, 11, 21, 31, 41}, {2, 12, 22, 32, 42}}},
        {"edit after the data",
         GDW_CHART_FAMILY_PIE,
         true,
         4,
         0,
         XLS_EDIT_DELETE_ROWS,
         10,
         5,
         {{0, 4, 0}},
         {5},
         {{1, 11, 21, 31, 41}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh book for every case, because the fix rewrites the chart's records in the stream.
        Opened book(DataBook());
        ASSERT_EQ(0u, book.rc);
        xls_sheet_t* data = book.wb->sheets[0];
        Request request(data, c.family, 0, 0, c.last_row, c.last_col, c.columns);
        ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, request.Get(), nullptr));
        // The data book comes with two sheets, so the new chart sheet is the third.
        xls_sheet_t* chart = book.wb->sheets[2];
        ASSERT_EQ(kResultOk, Fix(book.wb, chart, c.kind, c.first, c.count));
        // An empty string means that no problem was found. Links and counts may change the size of
        // records, so the stream is checked before its records are read again.
        EXPECT_EQ("", StreamProblem(book.wb));
        const std::vector<Rec> recs = ChartRecords(book.wb, chart->book->bof_pos);
        EXPECT_TRUE(Balanced(recs));
        std::vector<uint16_t> counts;
        for (const Rec& s : OfType(recs, kBiffRecSeries))
            counts.push_back(s.U16(6));
        EXPECT_EQ(c.value_counts, counts);
        ReadBack back(chart);
        ASSERT_EQ(kResultOk, back.rc);
        ASSERT_EQ(c.links.size(), back.chart.series.count);
        for (uint32_t i = 0; i < back.chart.series.count; ++i) {
            SCOPED_TRACE(i);
            const xls_range_ref_t link = back.Link(i, GDW_CHART_ROLE_VALUES);
            const Span& want = c.links[i];
            // A link whose cells are all gone is no longer a range and reads as -1, so there are
            // no bounds to compare.
            if (want.first < 0) {
                EXPECT_EQ(-1, link.first.row); // no longer a range
            } else if (c.columns) {
                EXPECT_EQ(want.first, link.first.row);
                EXPECT_EQ(want.last, link.last.row);
                EXPECT_EQ(want.across, link.first.col);
            } else {
                EXPECT_EQ(want.first, link.first.col);
                EXPECT_EQ(want.last, link.last.col);
                EXPECT_EQ(want.across, link.first.row);
            }
            EXPECT_EQ(c.cached[i], back.Values(i, GDW_CHART_ROLE_VALUES));
        }
    }
}

// Column 0 holds the X values shared by both series. Deleting it breaks both category links and
// leaves one placeholder category each, while the Y columns 1 and 2 move to 0 and 1 with their
// five values.
TEST(XlsChartRefs, DeletedXValuesShrinkEveryScatterSeries) {
    Opened book(DataBook());
    xls_sheet_t* data = book.wb->sheets[0];
    Request request(data, GDW_CHART_FAMILY_SCATTER, 0, 0, 4, 2);
    ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, request.Get(), nullptr));
    xls_sheet_t* chart = book.wb->sheets[2];
    ASSERT_EQ(kResultOk, Fix(book.wb, chart, XLS_EDIT_DELETE_COLS, 0, 1));
    EXPECT_EQ("", StreamProblem(book.wb));
    const std::vector<Rec> recs = ChartRecords(book.wb, chart->book->bof_pos);
    for (const Rec& s : OfType(recs, kBiffRecSeries)) {
        EXPECT_EQ(1u, s.U16(4)); // categories
        EXPECT_EQ(5u, s.U16(6)); // values stay
    }
    ReadBack back(chart);
    ASSERT_EQ(kResultOk, back.rc);
    ASSERT_EQ(2u, back.chart.series.count);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::vector<double>{1.0}, back.Values(i, GDW_CHART_ROLE_CATEGORIES));
        EXPECT_EQ(int32_t(i), back.Link(i, GDW_CHART_ROLE_VALUES).first.col);
        EXPECT_EQ(-1, back.Link(i, GDW_CHART_ROLE_CATEGORIES).first.col);
    }
}

// Goes through the real row deletion instead of Fix(), to show that editing the data sheet reaches
// a chart on another sheet. Row 0 held the first series, which shrinks to its placeholder, and the
// other two move up by one row.
TEST(XlsChartRefs, DeletingRowsOfTheDataSheetFixesTheChartSheet) {
    Opened book(DataBook());
    xls_sheet_t* data = book.wb->sheets[0];
    Request request(data, GDW_CHART_FAMILY_LINE, 0, 0, 2, 4, false);
    ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, request.Get(), nullptr));
    ASSERT_EQ(kResultOk, xls_biff_sheet_deleterows(data, 0, 1, nullptr));
    EXPECT_EQ("", StreamProblem(book.wb));
    ReadBack back(book.wb->sheets[2]);
    ASSERT_EQ(kResultOk, back.rc);
    ASSERT_EQ(3u, back.chart.series.count);
    EXPECT_EQ(std::vector<double>{1.0}, back.Values(0, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ(0, back.Link(1, GDW_CHART_ROLE_VALUES).first.row);
    EXPECT_EQ(1, back.Link(2, GDW_CHART_ROLE_VALUES).first.row);
}

// The links must be checked before the first byte is changed, because a chart found unreadable
// halfway would leave the workbook partly edited. The test compares the whole stream before and
// after each refused edit.
TEST(XlsChartRefs, ADamagedChartRefusesAStructuralEditBeforeAnythingMoves) {
    Opened book(DataBook());
    xls_sheet_t* data = book.wb->sheets[0];
    Request request(data, GDW_CHART_FAMILY_LINE, 0, 0, 2, 4, false);
    ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, request.Get(), nullptr));
    // A link's formula length beyond its record: the reader's damage code.
    const std::vector<Rec> links =
        OfType(ChartRecords(book.wb, book.wb->sheets[2]->book->bof_pos), kBiffRecBRAI);
    ASSERT_FALSE(links.empty());
    // The position is that of the record header: 4 skips its type and length, and 6 is the offset
    // of the formula length in the link record. 0x7FFF is 32767 bytes, far more than the record
    // has.
    ASSERT_EQ(kResultOk, io_write_le16(book.wb->book->io, links[0].pos + 4 + 6, 0x7FFF));
    const Bytes before = xlsbook::StreamBytes(book.wb);
    // The four edits share one signature, so a single loop covers them. Each starts from the same
    // bytes, since the one before it must have left the stream unchanged.
    for (auto edit : {xls_biff_sheet_deleterows, xls_biff_sheet_insertrows,
                      xls_biff_sheet_deletecols, xls_biff_sheet_insertcols}) {
        EXPECT_EQ(0x073700FFu, edit(data, 0, 1, nullptr));
        EXPECT_EQ(before, xlsbook::StreamBytes(book.wb));
    }
    // Deleting the chart's own sheet takes the damage with it.
    EXPECT_EQ(kResultOk, xls_biff_sheet_delete(book.wb, book.wb->sheets[2], nullptr));
    EXPECT_EQ(kResultOk, xls_biff_sheet_deleterows(data, 0, 1, nullptr));
    EXPECT_EQ("", StreamProblem(book.wb));
}

} // namespace

} // namespace test_xls_chart_refs
