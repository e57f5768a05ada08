// New chart sheets of binary workbooks: the records written for each kind of request, the
// sheet's name, the limits, and the chart read back equal to the request.
#include "package-book.h"
#include "xls-chart-fixture.h"

#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/chart-forms.h"

#include <gtest/gtest.h>

namespace test_xls_chart_write {

namespace {

using namespace xlschartfx;
using xlsbook::Opened;
using xlsbook::StreamProblem;

// The chart sheet just inserted is the last in the list, so this is right only straight after an
// insertion, and the list must hold at least one sheet.
xls_sheet_t* Added(xls_file* wb) {
    return wb->sheets[wb->sheet_info.count - 1];
}

// Starts at the new sheet's own BOF position, so the record counts in these tests leave out the
// globals and the data sheets before it.
std::vector<Rec> AddedRecords(xls_file* wb) {
    return ChartRecords(wb, Added(wb)->book->bof_pos);
}

// Each row pairs a family and its option bits with the fields they must produce. Bit 0x08 adds a
// CHART3D record. On a bar chart 0x01 sets flag 0x0002, 0x02 sets 0x0001 and 0x04 sets 0x0004, so
// 0x01 | 0x04 gives 0x0006. On a line chart 0x01 and 0x04 together give 0x0003.
TEST(XlsChartWrite, EachFamilyWritesItsTypeRecordAndAxes) {
    struct Case {
        int32_t family;
        uint8_t options;
        uint16_t type;
        uint16_t flags;       // the type record's flags word
        // A byte offset into the record's data: LINE holds nothing but its flags, so 0; in PIE,
        // BAR and SCATTER two other words come first, so 4.
        size_t flags_at;      // where it stands
        size_t cat_ranges;    // CATSERRANGE records
        size_t value_ranges;  // VALUERANGE records
        uint16_t chart3d;     // CHART3D flags, 0 for none
        uint16_t vary_colors; // CHARTFORMAT flags
    } cases[] = {
        {GDW_CHART_FAMILY_PIE, 0, kBiffRecPie, 0, 4, 0, 0, 0, 1},
        {GDW_CHART_FAMILY_PIE, 0x08, kBiffRecPie, 1, 4, 0, 0, 4, 1},
        {GDW_CHART_FAMILY_BAR, 0x01, kBiffRecBar, 0x0002, 4, 1, 1, 0, 0},
        {GDW_CHART_FAMILY_BAR, 0x02 | 0x08, kBiffRecBar, 0x0001, 4, 1, 1, 6, 0},
        {GDW_CHART_FAMILY_BAR, 0x01 | 0x04, kBiffRecBar, 0x0006, 4, 1, 1, 0, 0},
        {GDW_CHART_FAMILY_LINE, 0x01, kBiffRecLine, 0x0001, 0, 1, 1, 0, 0},
        {GDW_CHART_FAMILY_LINE, 0x01 | 0x04 | 0x08, kBiffRecLine, 0x0003, 0, 1, 1, 4, 0},
        {GDW_CHART_FAMILY_SCATTER, 0, kBiffRecScatter, 0, 4, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " options " << int(c.options));
        Opened book(DataBook());
        ASSERT_EQ(book.rc, 0u);
        // The numbers are first row, first column, last row, last column, counted from 0: here
        // A1:C5.
        Request request(book.wb->sheets[0], c.family, 0, 0, 4, 2);
        request.data.options = c.options;
        ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
        EXPECT_EQ("", StreamProblem(book.wb));
        const std::vector<Rec> recs = AddedRecords(book.wb);
        EXPECT_TRUE(Balanced(recs));
        // The chart sheet's window closes it, as outside readers require.
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(kBiffRecWindow2, recs.back().type);
        const std::vector<Rec> type = OfType(recs, c.type);
        ASSERT_EQ(1u, type.size());
        EXPECT_EQ(c.flags, type[0].U16(c.flags_at));
        if (c.type == kBiffRecBar) {
            // The overlap is a signed word: 0xFF9C is 65436, and 65436 - 65536 = -100.
            EXPECT_EQ((c.options & 0x01) ? 0xFF9C : 0, type[0].U16(0)); // overlap -100 stacked
        EXPECT_EQ(2u, Count(recs, kBiffRecAxis));
        }
        EXPECT_EQ(c.cat_ranges, Count(recs, kBiffRecCatSerRange));
        EXPECT_EQ(c.value_ranges, Count(recs, kBiffRecValueRange));
        // Two for every family, the pie included, although a pie has no CATSERRANGE or VALUERANGE.
        EXPECT_EQ(2u, Count(recs, kBiffRecTick));
        const std::vector<Rec> chart3d = OfType(recs, kBiffRecChart3d);
        // Asserted rather than expected, because the flags check below indexes the first element.
        ASSERT_EQ(c.chart3d ? 1u : 0u, chart3d.size());
        if (c.chart3d) {
            EXPECT_EQ(c.chart3d, chart3d[0].U16(12));
        }
        const std::vector<Rec> format = OfType(recs, kBiffRecChartFormat);
        ASSERT_EQ(1u, format.size());
        // The flags follow the 16 bytes of the record's rectangle. Only the pie rows expect bit 0,
        // which varies the colors by point.
        EXPECT_EQ(c.vary_colors, format[0].U16(16));
    }
}

// Checks the result twice: the raw SERIES records for their counts, then the parsed chart for the
// cell links and for the cached numbers, which must equal the cells they point at.
TEST(XlsChartWrite, SeriesLinksAndCachedValuesFollowTheRange) {
    // Over A1:C5 (series in columns) a bar chart has three series of values; a scatter chart
    // takes its X values from A for two series, B and C.
    struct Case {
        int32_t family;
        uint32_t series;
        // Series i must link to column first_value_col + i, so the scatter chart's two series land
        // on columns 1 and 2, leaving column 0 for X.
        int32_t first_value_col;
        bool x_values;
    } cases[] = {
        {GDW_CHART_FAMILY_BAR, 3, 0, false},
        {GDW_CHART_FAMILY_SCATTER, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Opened book(DataBook());
        xls_sheet_t* data = book.wb->sheets[0];
        Request request(data, c.family, 0, 0, 4, 2);
        // The fixture works out the series count itself; checking it first keeps a wrong request
        // from looking like a wrong record.
        ASSERT_EQ(c.series, request.data.series_count);
        ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
        const std::vector<Rec> recs = AddedRecords(book.wb);
        ASSERT_EQ(c.series, Count(recs, kBiffRecSeries));
        for (const Rec& s : OfType(recs, kBiffRecSeries)) {
            // Offset 4 holds the number of categories and offset 6 the number of values. Both are
            // 5, for rows 0 to 4, even for the bar chart, which links no category range.
            EXPECT_EQ(5u, s.U16(4));
            EXPECT_EQ(5u, s.U16(6));
        }
        ReadBack back(Added(book.wb));
        ASSERT_EQ(kResultOk, back.rc);
        EXPECT_EQ(uint32_t(c.family), back.chart.kind);
        ASSERT_EQ(c.series, back.chart.series.count);
        for (uint32_t i = 0; i < c.series; ++i) {
            const int32_t col = c.first_value_col + int32_t(i);
            const xls_range_ref_t values = back.Link(i, GDW_CHART_ROLE_VALUES);
            EXPECT_EQ(data, values.first.sheet);
            EXPECT_EQ(0, values.first.row);
            EXPECT_EQ(4, values.last.row);
            EXPECT_EQ(col, values.first.col);
            EXPECT_EQ(col, values.last.col);
            std::vector<double> want;
            for (uint32_t r = 0; r < 5; ++r)
                want.push_back(CellValue(r, uint32_t(col)));
            EXPECT_EQ(want, back.Values(i, GDW_CHART_ROLE_VALUES));
            const xls_range_ref_t xs = back.Link(i, GDW_CHART_ROLE_CATEGORIES);
            // Column -1 stands for a role without a link, which is what the bar chart's categories
            // must give.
            EXPECT_EQ(c.x_values ? 0 : -1, xs.first.col);
            std::vector<double> want_x;
            // With x_values false the loop never runs, so the cached categories are compared with
            // an empty list.
            for (uint32_t r = 0; c.x_values && r < 5; ++r)
                want_x.push_back(CellValue(r, 0));
            EXPECT_EQ(want_x, back.Values(i, GDW_CHART_ROLE_CATEGORIES));
        }
    }
}

TEST(XlsChartWrite, SeriesInRowsReadBackByRow) {
    Opened book(DataBook());
    xls_sheet_t* data = book.wb->sheets[0];
    // The last argument turns the series to rows: rows 1 and 2 over columns 0 to 3 make two series
    // of four points.
    Request request(data, GDW_CHART_FAMILY_LINE, 1, 0, 2, 3, false);
    ASSERT_EQ(2u, request.data.series_count);
    ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
    EXPECT_EQ("", StreamProblem(book.wb));
    ReadBack back(Added(book.wb));
    ASSERT_EQ(kResultOk, back.rc);
    ASSERT_EQ(2u, back.chart.series.count);
    // A cell's value is 10 * row + column + 1, so row 1 gives 11 to 14 and row 2 gives 21 to 24.
    // Series read by column would mix the two.
    EXPECT_EQ((std::vector<double>{11, 12, 13, 14}), back.Values(0, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ((std::vector<double>{21, 22, 23, 24}), back.Values(1, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ(2, back.Link(1, GDW_CHART_ROLE_VALUES).first.row);
}

TEST(XlsChartWrite, TitlesAreWrittenCutAndReadBack) {
    Opened book(DataBook());
    Request request(book.wb->sheets[0], GDW_CHART_FAMILY_BAR, 0, 0, 4, 1);
    request.chart_title = u"Sales";
    request.x_title = u"Month";
    request.y_title = u"Units";
    // One title for each series. The first is longer than SERIESTEXT can hold, as its length is a
    // single byte, so 300 characters are cut to 255.
    request.titles = {std::u16string(300, u'x'), u"Second"};
    ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
    const std::vector<Rec> recs = AddedRecords(book.wb);
    std::vector<std::u16string> texts;
    for (const Rec& r : OfType(recs, kBiffRecSeriesText))
        texts.push_back(SeriesText(r));
    // Two series titles, the chart title and two axis titles make five. The series titles come
    // first, which the next two checks by index depend on.
    ASSERT_EQ(5u, texts.size());
    EXPECT_EQ(std::u16string(255, u'x'), texts[0]);
    EXPECT_EQ(u"Second", texts[1]);
    ReadBack back(Added(book.wb));
    ASSERT_EQ(kResultOk, back.rc);
    EXPECT_EQ(u"Sales", Text(back.chart.title));
    EXPECT_EQ(std::u16string(255, u'x'), back.Title(0));
    EXPECT_EQ(u"Second", back.Title(1));
    gdw_chart_axis_t* cat = gdw_chart_get_axis(&back.chart, GDW_AXIS_CATEGORY);
    gdw_chart_axis_t* val = gdw_chart_get_axis(&back.chart, GDW_AXIS_VALUE);
    ASSERT_NE(nullptr, cat);
    ASSERT_NE(nullptr, val);
    EXPECT_EQ(u"Month", Text(cat->title));
    EXPECT_EQ(u"Units", Text(val->title));
}

TEST(XlsChartWrite, StockChartsWriteTheirLinesAndBars) {
    struct Case {
        uint8_t stock;
        // Kind 1 has only the line record; kind 2 adds a pair of DROPBAR records, one for the up
        // bars and one for the down bars.
        size_t chart_lines, drop_bars;
    } cases[] = {{1, 1, 0}, {2, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.stock));
        Opened book(DataBook());
        Request request(book.wb->sheets[0], GDW_CHART_FAMILY_LINE, 0, 0, 4, 3);
        request.data.stock = c.stock;
        ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
        const std::vector<Rec> recs = AddedRecords(book.wb);
        EXPECT_TRUE(Balanced(recs));
        EXPECT_EQ(c.chart_lines, Count(recs, kBiffRecChartLine));
        EXPECT_EQ(c.drop_bars, Count(recs, kBiffRecDropBar));
        ReadBack back(Added(book.wb));
        ASSERT_EQ(kResultOk, back.rc);
        EXPECT_TRUE(back.chart.flags & GDW_CHART_STOCK);
        EXPECT_EQ(c.stock == 2 ? 1 : 0, back.chart.up_down_bars);
    }
}

TEST(XlsChartWrite, SheetNameComesFromTheRequest) {
    // 39 characters; with the "s" added below it is 40, and the cut to 31, the longest sheet name
    // Excel takes, ends in "region and".
    const std::u16string forty = u"Quarterly revenue by region and product";
    struct Case {
        // A sheet_name wins over the title, and a bad one does not fall back to it: "Fine" with
        // "a/b" gives Chart1. Names are compared without regard to case, so "data" clashes with
        // the sheet Data but keeps its own spelling in data1.
        std::u16string title, sheet_name, want;
    } cases[] = {
        {u"", u"", u"Chart1"},
        {forty + u"s", u"", forty.substr(0, 31)},
        // Taken by another sheet: the name with the lowest free number.
        {u"Data", u"", u"Data1"},
        {u"data", u"", u"data1"},
        {u"Title", u"Own name", u"Own name"},
        // Names no sheet may carry leave the generated one; the chart is inserted all the same.
        {u"Sales: Q1/Q2", u"", u"Chart1"},
        {u"'quoted'", u"", u"Chart1"},
        {u"Fine", u"a/b", u"Chart1"},
    };
    for (const Case& c : cases) {
        // Narrowing each char16_t to char is enough here because the expected names are all ASCII.
        SCOPED_TRACE(std::string(c.want.begin(), c.want.end()));
        Opened book(DataBook());
        Request request(book.wb->sheets[0], GDW_CHART_FAMILY_PIE, 0, 0, 4, 0);
        request.chart_title = c.title;
        request.sheet_name = c.sheet_name;
        ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
        // The data book starts with two sheets, so the chart is the third whether or not its name
        // was accepted.
        ASSERT_EQ(3u, book.wb->sheet_info.count);
        EXPECT_EQ(c.want, Name(Added(book.wb)));
        // Inserting a chart also makes it the active sheet.
        EXPECT_EQ(Added(book.wb), xls_biff_get_active_sheet(book.wb));
        EXPECT_EQ("", StreamProblem(book.wb));
    }
}

TEST(XlsChartWrite, APackageChartNamedBadlyKeepsTheGeneratedName) {
    // The package form answers the same way: the chart sheet stays, under its generated name.
    for (const char16_t* name : {u"Sales: Q1/Q2", u"'Q3"}) {
        packagetest::PackageBook book;
        ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
        // Zeroed first, so the titles and options not set below count as absent.
        gdw_xls_write_chart_data_t request{};
        request.family = GDW_CHART_FAMILY_BAR;
        request.range.first = {book.sheet(0), 0, 0, 0, 0};
        request.range.last = {book.sheet(0), 2, 0, 0, 0};
        request.series_in_columns = 1;
        request.series_count = 1;
        request.sheet_name = packagetest::W(name);
        // Counted beforehand, so the check does not depend on how many sheets a new package book
        // has.
        const uint32_t before = gdw_sheet_count(book.wb);
        ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, &request, nullptr));
        ASSERT_EQ(before + 1, gdw_sheet_count(book.wb));
        xls_sheet_t* added = gdw_get_active_sheet(book.wb);
        EXPECT_EQ(GDW_SHEET_CHART, gdw_sheet_type(added));
        EXPECT_EQ(u"Chart1",
                  std::u16string(reinterpret_cast<const char16_t*>(gdw_sheet_name(added))));
    }
}

// Each case breaks one limit by itself: 32001 points in one series, or 256 series of ten points.
TEST(XlsChartWrite, OversizedRequestsChangeNothing) {
    struct Case {
        int32_t rows;
        uint16_t series;
    } cases[] = {{32001, 1}, {10, 256}};
    for (const Case& c : cases) {
        Opened book(DataBook());
        // The last row is inclusive and counted from 0, so 32001 rows end at row 32000.
        Request request(book.wb->sheets[0], GDW_CHART_FAMILY_BAR, 0, 0, c.rows - 1, 0);
        // Overrides the count the fixture took from the single column, so the number of series can
        // pass its limit without a wide range.
        request.data.series_count = c.series;
        EXPECT_EQ(kErrChartRangeTooLarge, xls_insert_new_chart(book.wb, request.Get(), nullptr));
        // The refusal must come before any sheet is added, so the book still has its original two.
        EXPECT_EQ(2u, book.wb->sheet_info.count);
    }
}

TEST(XlsChartWrite, ARangeWithoutSheetIsOnTheActiveSheet) {
    Opened book(DataBook());
    // Column 1 rather than 0, so the values 2, 12, 22, 32, 42 read back below show that the
    // request's column was kept while the sheet was filled in.
    Request request(nullptr, GDW_CHART_FAMILY_BAR, 0, 1, 4, 1);
    ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, request.Get(), nullptr));
    ReadBack back(Added(book.wb));
    ASSERT_EQ(kResultOk, back.rc);
    EXPECT_EQ(book.wb->sheets[0], back.Link(0, GDW_CHART_ROLE_VALUES).first.sheet);
    EXPECT_EQ((std::vector<double>{2, 12, 22, 32, 42}), back.Values(0, GDW_CHART_ROLE_VALUES));
}

// The second insertion works on a stream that already holds a chart, so positions kept for the
// earlier sheets must still be right afterwards.
TEST(XlsChartWrite, TwoChartsKeepEveryPositionRight) {
    Opened book(DataBook());
    for (int i = 0; i < 2; ++i) {
        Request request(book.wb->sheets[0], GDW_CHART_FAMILY_LINE, 0, 0, 4, 4);
        ASSERT_EQ(kResultOk, xls_biff_insert_new_chart(book.wb, request.Get(), nullptr));
        // Run after each insertion, so a failure shows which of the two broke the stream.
        EXPECT_EQ("", StreamProblem(book.wb));
    }
    ASSERT_EQ(4u, book.wb->sheet_info.count);
    // Sheets 0 and 1 are the data book's own. The first chart is read again after the second went
    // in, and each must still give its five series, one for each of columns 0 to 4.
    for (uint32_t s = 2; s < 4; ++s) {
        ReadBack back(book.wb->sheets[s]);
        ASSERT_EQ(kResultOk, back.rc);
        EXPECT_EQ(5u, back.chart.series.count);
    }
}

} // namespace

} // namespace test_xls_chart_write
