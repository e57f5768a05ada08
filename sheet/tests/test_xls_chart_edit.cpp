// Charts of binary workbooks edited in place: the chart type and its flags, 3-D, titles, series
// names, a narrower and a wider range; after each edit the stream agrees with the positions the
// workbook keeps and the chart reads back as asked.
#include "xls-chart-fixture.h"
#include "xls-notes-fixture.h"

#include "sheet/engine/chart-forms.h"

#include <gtest/gtest.h>

namespace test_xls_chart_edit {

namespace {

using namespace xlschartfx;
using xlsbook::Opened;
using xlsbook::StreamProblem;

// Inserts a chart sheet into a small in-memory workbook, edits it, and checks both the raw records
// and the chart model read back from them. ChartBook holds the workbook: Insert must come first,
// because chart() takes the last sheet, which is the chart sheet only after the insertion. Edit
// passes -1, the chart of the active sheet, and relies on the insertion having left the new sheet
// active. After each successful step the stream is checked against the positions the workbook
// keeps, and after an edit the records must be balanced too. The last test does the same for a
// chart embedded in a worksheet.
struct ChartBook {
    Opened book{DataBook()};
    xls_sheet_t* data() { return book.wb->sheets[0]; }
    xls_sheet_t* chart() { return book.wb->sheets[book.wb->sheet_info.count - 1]; }
    // Starts from the sheet's present BOF position on each call, so a list taken before an edit
    // and one taken after it can be compared.
    std::vector<Rec> Records() { return ChartRecords(book.wb, chart()->book->bof_pos); }
    // A failed ASSERT in this helper or in Edit leaves only the helper; the calling test runs on
    // with the workbook as it is.
    void Insert(Request& request) {
        ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, request.Get(), nullptr));
        ASSERT_EQ("", StreamProblem(book.wb));
    }
    void Edit(Request& request) {
        ASSERT_EQ(kResultOk, xls_edit_current_chart(book.wb, request.Get(), -1, nullptr));
        ASSERT_EQ("", StreamProblem(book.wb));
        ASSERT_TRUE(Balanced(Records()));
    }
};

// The values a series over this column should have, from row 0 down. They come from the fixture's
// CellValue, not from the workbook, so a wrong cached value shows up.
std::vector<double> Column(uint32_t col, uint32_t rows = 5) {
    std::vector<double> out;
    for (uint32_t r = 0; r < rows; ++r)
        out.push_back(CellValue(r, col));
    return out;
}

TEST(XlsChartEdit, SeriesTitlesAloneAreRewrittenAsLiterals) {
    ChartBook b;
    // Rows 0 to 4 and columns 0 to 2, both ends included: three series of five values, one for
    // each column.
    Request request(b.data(), GDW_CHART_FAMILY_BAR, 0, 0, 4, 2);
    request.titles = {u"one", u"two", u"three"};
    b.Insert(request);
    const std::vector<Rec> before = OfType(b.Records(), kBiffRecBRAI);
    // The three cases are a changed name, a name taken away and one that needs a longer record
    // than before.
    request.titles = {u"North", u"", u"A much longer name than before"};
    b.Edit(request);
    ReadBack back(b.chart());
    ASSERT_EQ(kResultOk, back.rc);
    ASSERT_EQ(3u, back.chart.series.count);
    EXPECT_EQ(u"North", back.Title(0));
    EXPECT_EQ(u"", back.Title(1));
    EXPECT_EQ(u"A much longer name than before", back.Title(2));
    // The value links are the same records as before.
    const std::vector<Rec> after = OfType(b.Records(), kBiffRecBRAI);
    // The loop below pairs records by position, so the counts must agree first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // The first data byte tells what a link record is for. Only the value links must stay byte
        // for byte; the records for the names may change.
        if (after[i].data[0] == kChartLinkValues) {
            EXPECT_EQ(before[i].data, after[i].data);
        }
    }
    // New names must leave the cached values as they were.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Column(i), back.Values(i, GDW_CHART_ROLE_VALUES));
}

TEST(XlsChartEdit, FiveSeriesNarrowedToThreeAndWidenedAgain) {
    ChartBook b;
    Request wide(b.data(), GDW_CHART_FAMILY_LINE, 0, 0, 4, 4);
    b.Insert(wide);
    // Each step edits the result of the one before. The ends are zero-based and included: {2, 3,
    // 4} means rows 0 to 2 and columns 0 to 3, so four series of three values.
    struct Step {
        int32_t last_row, last_col;
        uint32_t series;
    } steps[] = {{4, 2, 3}, {4, 4, 5}, {2, 3, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.series);
        Request request(b.data(), GDW_CHART_FAMILY_LINE, 0, 0, step.last_row, step.last_col);
        b.Edit(request);
        const std::vector<Rec> recs = b.Records();
        EXPECT_EQ(step.series, Count(recs, kBiffRecSeries));
        // The word at offset 6 of a SERIES record is its number of values, which must follow the
        // new height: last_row 2 gives 3.
        for (const Rec& s : OfType(recs, kBiffRecSeries))
            EXPECT_EQ(uint16_t(step.last_row + 1), s.U16(6));
        ReadBack back(b.chart());
        ASSERT_EQ(kResultOk, back.rc);
        ASSERT_EQ(step.series, back.chart.series.count);
        for (uint32_t i = 0; i < step.series; ++i) {
            EXPECT_EQ(Column(i, uint32_t(step.last_row + 1)),
                      back.Values(i, GDW_CHART_ROLE_VALUES));
            // The link has to move along with the cached values: series i starts in column i and
            // ends in the last row of the step.
            const xls_range_ref_t link = back.Link(i, GDW_CHART_ROLE_VALUES);
            EXPECT_EQ(int32_t(i), link.first.col);
            EXPECT_EQ(step.last_row, link.last.row);
        }
    }
}

TEST(XlsChartEdit, ScatterChartWidenedKeepsItsXValues) {
    ChartBook b;
    // In a scatter chart the first column gives the X values, so columns 0 and 1 make one series.
    Request request(b.data(), GDW_CHART_FAMILY_SCATTER, 0, 0, 4, 1);
    b.Insert(request);
    // Wider but one row shorter: columns 1 to 3 become three series of four values, and column 0
    // stays the X values of them all.
    Request wider(b.data(), GDW_CHART_FAMILY_SCATTER, 0, 0, 3, 3);
    b.Edit(wider);
    ReadBack back(b.chart());
    ASSERT_EQ(kResultOk, back.rc);
    ASSERT_EQ(3u, back.chart.series.count);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Column(i + 1, 4), back.Values(i, GDW_CHART_ROLE_VALUES));
        EXPECT_EQ(Column(0, 4), back.Values(i, GDW_CHART_ROLE_CATEGORIES));
        EXPECT_EQ(0, back.Link(i, GDW_CHART_ROLE_CATEGORIES).first.col);
    }
}

TEST(XlsChartEdit, TypeChangesPatchOrReplaceTheChartGroup) {
    // Families are given as numbers: 0 pie, 1 bar, 2 scatter, 3 line. The option bits are 0x01
    // stacked, 0x02 horizontal, 0x04 percent and 0x08 3-D.
    struct Case {
        const char* what;
        int32_t from_family;
        uint8_t from_options;
        int32_t to_family;
        uint8_t to_options;
        uint16_t type;  // the type record after the edit
        uint16_t flags; // its flags word
        // Byte offset of the flags word within the type record: 4 for bar and pie, 0 for line. The
        // bits differ as well: stacked is 0x0001 in a line record, while stacked with percent is
        // 0x0006 in a bar record.
        size_t flags_at;
        size_t axes;    // AXIS records after the edit
        size_t chart3d; // CHART3D records after the edit
        uint8_t model;  // chart flags read back (stacked, percent, 3-D, horizontal)
    } cases[] = {
        {"stacked bar to stacked line", 1, 0x01, 3, 0x01, kBiffRecLine, 0x0001, 0, 2, 0,
         GDW_CHART_STACKED},
        {"clustered to stacked 100% bar", 1, 0, 1, 0x01 | 0x04, kBiffRecBar, 0x0006, 4, 2, 0,
         GDW_CHART_STACKED | GDW_CHART_PERCENT},
        {"column to horizontal bar", 1, 0, 1, 0x02, kBiffRecBar, 0x0001, 4, 2, 0,
         GDW_CHART_HORIZONTAL},
        {"3-D column to pie", 1, 0x08, 0, 0, kBiffRecPie, 0, 4, 0, 0, 0},
        {"3-D column to 3-D pie", 1, 0x08, 0, 0x08, kBiffRecPie, 1, 4, 0, 1, GDW_CHART_3D},
        {"line turned 3-D", 3, 0, 3, 0x08, kBiffRecLine, 0, 0, 2, 1, GDW_CHART_3D},
        {"3-D bar back to 2-D", 1, 0x08, 1, 0, kBiffRecBar, 0, 4, 2, 0, 0},
        {"pie to column", 0, 0, 1, 0, kBiffRecBar, 0, 4, 2, 0, 0},
        {"scatter to line", 2, 0, 3, 0, kBiffRecLine, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartBook b;
        Request request(b.data(), c.from_family, 0, 0, 4, 2);
        request.data.options = c.from_options;
        // Taken before the family changes, since the edit must keep the number of series. In
        // "scatter to line" columns 0 to 2 were inserted as X values and two series, and the line
        // chart still has two.
        const uint32_t series = request.data.series_count;
        b.Insert(request);
        // Only the family and the options change; the range and the rest of the request stay as
        // inserted.
        request.data.family = c.to_family;
        request.data.options = c.to_options;
        b.Edit(request);
        const std::vector<Rec> recs = b.Records();
        // Exactly one of the four type records may remain, so an old one left beside the new one
        // fails here.
        for (uint16_t t : {kBiffRecBar, kBiffRecLine, kBiffRecPie, kBiffRecScatter})
            EXPECT_EQ(t == c.type ? 1u : 0u, Count(recs, t)) << std::hex << t;
        const std::vector<Rec> type = OfType(recs, c.type);
        ASSERT_EQ(1u, type.size());
        EXPECT_EQ(c.flags, type[0].U16(c.flags_at));
        EXPECT_EQ(c.axes, Count(recs, kBiffRecAxis));
        EXPECT_EQ(c.chart3d, Count(recs, kBiffRecChart3d));
        // The word at offset 16 of CHARTFORMAT holds the flag for colours that vary by point: set
        // for a pie, clear for the other families.
        EXPECT_EQ(c.to_family == 0 ? 1 : 0, OfType(recs, kBiffRecChartFormat)[0].U16(16));
        ReadBack back(b.chart());
        ASSERT_EQ(kResultOk, back.rc);
        EXPECT_EQ(uint32_t(c.to_family), back.chart.kind);
        // Flags outside the table are masked off; a pie, for one, can also read back with
        // GDW_CHART_VARY_COLORS.
        const uint8_t mask =
            GDW_CHART_STACKED | GDW_CHART_PERCENT | GDW_CHART_3D | GDW_CHART_HORIZONTAL;
        EXPECT_EQ(c.model, back.chart.flags & mask);
        EXPECT_EQ(series, back.chart.series.count);
    }
}

TEST(XlsChartEdit, StockKindsAddAndDropTheirRecords) {
    ChartBook b;
    Request request(b.data(), GDW_CHART_FAMILY_LINE, 0, 0, 4, 3);
    // Stock kind 2 (open, high, low, close) fits the four columns and brings two DROPBAR records.
    // Kind 1 has none but keeps one CHARTLINE, and kind 0 is a plain line chart with neither.
    request.data.stock = 2;
    b.Insert(request);
    EXPECT_EQ(2u, Count(b.Records(), kBiffRecDropBar));
    request.data.stock = 1;
    b.Edit(request);
    EXPECT_EQ(0u, Count(b.Records(), kBiffRecDropBar));
    EXPECT_EQ(1u, Count(b.Records(), kBiffRecChartLine));
    request.data.stock = 0;
    b.Edit(request);
    EXPECT_EQ(0u, Count(b.Records(), kBiffRecChartLine));
    ReadBack back(b.chart());
    ASSERT_EQ(kResultOk, back.rc);
    // The reader must no longer see a stock chart once its records are gone.
    EXPECT_FALSE(back.chart.flags & GDW_CHART_STOCK);
}

TEST(XlsChartEdit, TitlesAreReplacedAddedAndRemoved) {
    // Between them the rows replace, add, remove and keep titles. An empty string means no title,
    // both in the request and when read back.
    struct Case {
        std::u16string title_before, title_after, x_before, x_after, y_before, y_after;
    } cases[] = {
        {u"Old", u"New title", u"", u"Months", u"Units", u"Pieces"},
        {u"", u"Added", u"Months", u"", u"", u"Count"},
        {u"Gone", u"", u"Kept", u"Kept", u"Units", u"Units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title_after.begin(), c.title_after.end()));
        ChartBook b;
        Request request(b.data(), GDW_CHART_FAMILY_BAR, 0, 0, 4, 1);
        request.chart_title = c.title_before;
        request.x_title = c.x_before;
        request.y_title = c.y_before;
        b.Insert(request);
        request.chart_title = c.title_after;
        request.x_title = c.x_after;
        request.y_title = c.y_after;
        b.Edit(request);
        ReadBack back(b.chart());
        ASSERT_EQ(kResultOk, back.rc);
        EXPECT_EQ(c.title_after, Text(back.chart.title));
        EXPECT_EQ(c.x_after, Text(gdw_chart_get_axis(&back.chart, GDW_AXIS_CATEGORY)->title));
        EXPECT_EQ(c.y_after, Text(gdw_chart_get_axis(&back.chart, GDW_AXIS_VALUE)->title));
        // Each title shown is attached by one OBJECTLINK record, so the count reveals a removed
        // title that left its record behind. The second case has "Added" and "Count" but no X
        // title, which makes 2.
        size_t links = 0;
        for (const auto* t : {&c.title_after, &c.x_after, &c.y_after})
            links += t->empty() ? 0 : 1;
        EXPECT_EQ(links, Count(b.Records(), kBiffRecObjectLink));
    }
}

TEST(XlsChartEdit, TurningOnThreeDRewritesTheAxisLines) {
    ChartBook b;
    Request request(b.data(), GDW_CHART_FAMILY_BAR, 0, 0, 4, 1);
    b.Insert(request);
    request.data.options = 0x08;
    b.Edit(request);
    const std::vector<Rec> recs = b.Records();
    // Each of the two axes has one axis line format (id 0) with its formats after it.
    size_t axisLines = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        // AXISLINEFORMAT is also used for other parts of an axis, such as gridlines, under other
        // ids; only the axis line itself counts here.
        if (recs[i].type != kBiffRecAxisLineFormat || recs[i].U16(0) != 0)
            continue;
        ++axisLines;
        // Keeps the two look-aheads below inside the list.
        ASSERT_LT(i + 2, recs.size());
        EXPECT_EQ(kBiffRecLineFormat, recs[i + 1].type);
        EXPECT_EQ(kBiffRecAreaFormat, recs[i + 2].type);
    }
    EXPECT_EQ(2u, axisLines);
    EXPECT_EQ(1u, Count(recs, kBiffRecChart3d));
}

TEST(XlsChartEdit, RefusalsChangeNothing) {
    ChartBook b;
    Request request(b.data(), GDW_CHART_FAMILY_BAR, 0, 0, 4, 1);
    b.Insert(request);
    // Every refused call below must leave these records as they are, so they are compared only
    // once, at the end.
    const std::vector<Rec> before = b.Records();
    // An embedded chart that does not exist; a chart sheet has none.
    EXPECT_EQ(kErrBadArgument, xls_edit_current_chart(b.book.wb, request.Get(), 0, nullptr));
    // Rows 0 to 32000 are 32001 values in a series, which is refused as too large.
    Request tall(b.data(), GDW_CHART_FAMILY_BAR, 0, 0, 32000, 1);
    EXPECT_EQ(kErrChartRangeTooLarge, xls_edit_current_chart(b.book.wb, tall.Get(), -1, nullptr));
    // The data sheet is no chart sheet.
    ASSERT_EQ(kResultOk, xls_set_active_sheet(b.book.wb, b.data()));
    EXPECT_EQ(kErrBadArgument, xls_edit_current_chart(b.book.wb, request.Get(), -1, nullptr));
    // Records() finds the chart through the last sheet, not the active one, so it still works with
    // the data sheet active.
    const std::vector<Rec> after = b.Records();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(before[i].data, after[i].data);
}

TEST(XlsChartEdit, AnEmbeddedChartIsEditedWhereItStands) {
    // The records of a chart written here, embedded in the worksheet "Plot" after its drawing.
    Bytes body;
    {
        // This workbook only serves to produce the records; it is closed at the end of the block,
        // and body keeps the bytes.
        ChartBook source;
        Request request(source.data(), GDW_CHART_FAMILY_BAR, 0, 0, 4, 1);
        source.Insert(request);
        for (const Rec& r : source.Records())
            if (r.type != kBiffRecWindow2)
                body = xlsbook::Cat({body, xlsbook::Rec(r.type, r.data)});
    }
    xlsbook::BookLayout layout;
    layout.sheets = {"Data", "Plot"};
    // The links name "Data" through EXTERNSHEET entry 0 of this workbook's own SUPBOOK.
    layout.after = {xlsbook::Rec(0x01AE, xlsbook::Cat({xlsbook::U16(2), xlsbook::U16(0x0401)})),
                    xlsbook::Rec(0x0017, xlsbook::Cat({xlsbook::U16(1), xlsbook::U16(0),
                                                       xlsbook::U16(0), xlsbook::U16(0)}))};
    std::vector<Bytes> cells;
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 5; ++c)
            cells.push_back(xlsbook::Number(r, c, CellValue(r, c)));
    // One list for each sheet, in the order of layout.sheets: 25 numbers for "Data" and none for
    // "Plot".
    layout.cells = {cells, {}};
    std::vector<Bytes> drawing = xlsnotes::ChartDrawing();
    drawing[3] = body; // in place of the bare CHART record
    layout.tail = {{}, drawing};
    Opened book(xlsbook::Workbook(xlsbook::Stream(layout)));
    ASSERT_EQ(0u, book.rc);
    xls_sheet_t* plot = book.wb->sheets[1];
    ASSERT_EQ(1u, plot->book->chart_info.count);
    // The edit looks for the embedded chart in the active sheet, so "Plot" must be made active
    // first.
    ASSERT_EQ(kResultOk, xls_set_active_sheet(book.wb, plot));
    // The range goes from rows 0 to 4 and columns 0 to 1 to rows 0 to 3 and columns 0 to 3, and
    // the family from bar to line, so the records change size in the middle of the worksheet.
    Request edited(book.wb->sheets[0], GDW_CHART_FAMILY_LINE, 0, 0, 3, 3);
    edited.chart_title = u"Embedded";
    ASSERT_EQ(kResultOk, xls_edit_current_chart(book.wb, edited.Get(), 0, nullptr));
    EXPECT_EQ("", StreamProblem(book.wb));
    // The sheet has one chart, so index 1 is just past the end.
    EXPECT_EQ(kErrBadArgument, xls_edit_current_chart(book.wb, edited.Get(), 1, nullptr));
    ReadBack back(plot, 0);
    ASSERT_EQ(kResultOk, back.rc);
    EXPECT_EQ(uint32_t(GDW_CHART_FAMILY_LINE), back.chart.kind);
    EXPECT_EQ(u"Embedded", Text(back.chart.title));
    ASSERT_EQ(4u, back.chart.series.count);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Column(i, 4), back.Values(i, GDW_CHART_ROLE_VALUES));
    // The drawing anchor still belongs to the chart.
    EXPECT_NE(0u, back.chart.placement[0] | back.chart.placement[1] | back.chart.placement[2]);
}

} // namespace

} // namespace test_xls_chart_edit
