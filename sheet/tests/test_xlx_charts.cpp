// Charts of packages: anchors in worksheet and chart-sheet drawings found at open, chart parts
// read into the chart model on first use, and chart parts read from a byte source.
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xlx-charts.h"
#include "sheet/formats/xlx-read-chart.h"
#include "xlx-fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_xlx_charts {

namespace {

using xlxtest::Parts;
using xlxtest::Utf8;

// Both root elements, the drawing's and the chart space's, declare all four prefixes, so the
// fragments below can be put into either without declarations of their own.
const char kDrawingNs[] =
    "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";

// The name is "from" or "to". Both offsets are zero, so a test that needs offsets writes its
// corner out in full.
std::string Corner(const char* name, int col, int row) {
    return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(col) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + name + ">";
}

// The relation is a whole attribute, such as r:id="rId1", so that an empty string gives a chart
// reference without an id. The name goes in as it stands and must already be escaped for XML.
std::string ChartFrame(const std::string& name, const std::string& rel) {
    return "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"" + name +
           "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic>"
           "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
           "<c:chart " +
           rel + "/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>";
}

// Columns and rows count from zero and are passed column first, in the order in which the record's
// placement holds them.
std::string TwoCell(int c1, int r1, int c2, int r2, const std::string& frame) {
    return "<xdr:twoCellAnchor>" + Corner("from", c1, r1) + Corner("to", c2, r2) + frame +
           "</xdr:twoCellAnchor>";
}

// An anchor that holds a picture and no chart. Tests put it before a chart to see that it adds no
// record and does not disturb the anchor after it.
const std::string kPicture =
    "<xdr:oneCellAnchor>" + Corner("from", 0, 0) +
    "<xdr:ext cx=\"100\" cy=\"100\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"3\" name=\"Pic\"/>"
    "</xdr:nvPicPr><xdr:blipFill/><xdr:spPr/></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";

std::string Drawing(const std::string& anchors) {
    return std::string("<xdr:wsDr ") + kDrawingNs + ">" + anchors + "</xdr:wsDr>";
}

// The second argument goes between the root and c:chart, where settings of the whole chart space
// such as c:style stand. Text for after the plot area is simply appended to the first argument.
std::string ChartSpace(const std::string& chart, const std::string& before = "") {
    return std::string("<c:chartSpace ") + kDrawingNs + ">" + before + "<c:chart>" + chart +
           "</c:chart></c:chartSpace>";
}

std::string RichTitle(const std::string& text) {
    return "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>" + text +
           "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
}

// The category cache declares three points but holds just 0 and 2, so point 1 must read as empty.
// The values include an exponent, -3E2 for -300, and one category an escaped ampersand, so number
// parsing and entity decoding are covered too.
const std::string kBarSeries =
    "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef><c:f>One!$B$1</c:f>"
    "<c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Sales</c:v></c:pt></c:strCache>"
    "</c:strRef></c:tx><c:cat><c:strRef><c:f>One!$A$2:$A$4</c:f><c:strCache>"
    "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>North</c:v></c:pt><c:pt idx=\"2\"><c:v>"
    "South &amp; West</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef>"
    "<c:f>One!$B$2:$B$4</c:f><c:numCache><c:formatCode>General</c:formatCode>"
    "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1.5</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v>"
    "</c:pt><c:pt idx=\"2\"><c:v>-3E2</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";

// The plot has a stacked horizontal bar group, a bare category axis and a value axis with a
// maximum, a major unit, major gridlines and a number format. The first argument lands after the
// series, where c:gapWidth fits. The text must keep starting with the 23 characters of the plot
// area tag and the empty layout, because the layout cases cut exactly those off.
std::string BarPlot(const std::string& group_extra = "", const std::string& series = kBarSeries) {
    return "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"bar\"/><c:grouping "
           "val=\"stacked\"/><c:varyColors val=\"0\"/>" +
           series + group_extra +
           "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/>"
           "</c:catAx><c:valAx><c:axId val=\"2\"/><c:majorGridlines/><c:scaling>"
           "<c:max val=\"400\"/></c:scaling><c:majorUnit val=\"50\"/><c:numFmt "
           "formatCode=\"0.0%\" sourceLinked=\"0\"/></c:valAx></c:plotArea>";
}

/// Book() with a drawing on its worksheet: drawing1.xml holding `drawing`, and each chart part
/// given as chartN.xml reached from the drawing as rIdN.
Parts WithDrawing(const std::string& drawing, const std::vector<std::string>& charts) {
    using namespace xlxtest;
    // The worksheet names its drawing by rId1, which the relationship part added next resolves.
    // Tests break one link of this chain at a time.
    Parts p = BookSheet("", "", "<drawing r:id=\"rId1\"/>");
    p["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId1", "drawing", "../drawings/drawing1.xml"));
    p["xl/drawings/drawing1.xml"] = drawing;
    std::string rels;
    // Identifiers and part names count from one: charts[0] becomes chart1.xml and is reached by
    // rId1. An anchor using an id beyond the vector's size therefore dangles.
    for (size_t i = 0; i < charts.size(); i++) {
        const std::string n = std::to_string(i + 1);
        rels += Rel("rId" + n, "chart", "../charts/chart" + n + ".xml");
        p["xl/charts/chart" + n + ".xml"] = charts[i];
    }
    p["xl/drawings/_rels/drawing1.xml.rels"] = Rels(rels);
    return p;
}

// The usual fixture: a single frame from column 1, row 2 to column 6, row 15, tied to the given
// chart part. The frame name matters when the part has no title text of its own.
Parts OneChart(const std::string& chart_part, const std::string& frame_name = "Chart 1") {
    return WithDrawing(Drawing(TwoCell(1, 2, 6, 15, ChartFrame(frame_name, "r:id=\"rId1\""))),
                       {chart_part});
}

// The array belongs to the opened book, so what is returned here must not be used after the book
// is gone.
xls_array* Records(const xlxtest::Opened& book, uint32_t sheet = 0) {
    return gdw_cache_charts(gdw_sheet_handle(book.wb, sheet));
}

// The index is not compared with the count here, so tests assert the count first.
gdw_cache_chart_t* Record(const xlxtest::Opened& book, uint32_t i = 0, uint32_t sheet = 0) {
    return static_cast<gdw_cache_chart_t*>(xls_array_access(Records(book, sheet), i));
}

/// The chart model as the engine reads it (a deep copy, freed with the holder).
struct ReadChart {
    // Zeroed before the read, so that the destructor has a defined chart to free whatever the read
    // returns.
    gdw_chart_t chart{};
    ResultCode rc;
    // The result is kept rather than asserted, so that tests of damaged parts can compare the
    // error code. Sheet 1 is the chart sheet in books from ChartSheetBook.
    ReadChart(const xlxtest::Opened& book, int32_t index = 0, uint32_t sheet = 0) {
        rc = gdw_read_chart(gdw_sheet_handle(book.wb, sheet), &chart, nullptr, index);
    }
    ~ReadChart() { xls_free_chart(&chart); }
    // The pointer leads into the model held here and ends with this holder. The same goes for the
    // axes below.
    gdw_chart_series_t* series(uint32_t i) {
        return static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, i));
    }
    gdw_chart_axis_t* axis(uint32_t i) {
        return static_cast<gdw_chart_axis_t*>(xls_array_access(&chart.axes, i));
    }
};

// The expression is rendered without a sheet, and the expected texts therefore carry the quoted
// sheet name, as in ='One'!$B$1. A missing link and one that cannot be rendered give different
// words, so a failure shows which happened.
std::string FormulaText(const xls_packed_expr_t* expr) {
    if (!expr)
        return "(none)";
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(nullptr, 0, 0, expr, &text, nullptr) != kResultOk)
        return "(unrenderable)";
    std::string out = Utf8(text);
    std::free(text);
    return out;
}

// The cached points of one role are joined by "|", with "-" for an empty point. A role without
// data gives "(none)", while data that holds no points gives an empty string; the error bar test
// depends on that difference.
std::string Cached(gdw_chart_series_t* series, uint16_t role) {
    gdw_chart_data_t* data = find_data_from_role(series, role);
    if (!data)
        return "(none)";
    std::string out;
    for (uint32_t i = 0; i < data->values.count; i++) {
        auto* v = static_cast<xls_basic_value_t*>(xls_array_access(&data->values, i));
        if (i)
            out += "|";
        // The six decimals of std::to_string are cut after the first, not rounded: 1.500000
        // becomes 1.5 and -300.000000 becomes -300.0.
        if (v->kind == XLS_BASIC_DOUBLE)
            out += std::to_string(v->number).substr(0, std::to_string(v->number).find('.') + 2);
        else if (v->kind == XLS_BASIC_STRING)
            out += Utf8(v->string);
        else if (v->kind == XLS_BASIC_EMPTY)
            out += "-";
    }
    return out;
}

// ---- Anchors and records at open ----

TEST(XlxCharts, ADrawingWithAPictureAndAChartGivesOneTwoCellRecord) {
    // The picture stands before the chart, so a count of one shows that it was passed over and did
    // not end the search. The frame name holds an entity, which must be decoded in the record's
    // title.
    const Parts p = WithDrawing(
        Drawing(kPicture + TwoCell(1, 2, 6, 15, ChartFrame("Sales &amp; costs", "r:id=\"rId1\""))),
        {ChartSpace(BarPlot())});
    xlxtest::Opened book(p);
    ASSERT_EQ(kResultOk, book.rc);
    ASSERT_EQ(1u, Records(book)->count);
    const gdw_cache_chart_t* r = Record(book);
    // After the anchor kind come the column, column offset, row and row offset of the upper
    // corner, then the same four for the lower one: 1, 0, 2, 0 and 6, 0, 15, 0.
    const uint32_t expected[9] = {GDW_XLX_ANCHOR_TWO_CELL, 1, 0, 2, 0, 6, 0, 15, 0};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(expected[i], r->placement[i]) << i;
    // Without a title of its own the chart is named by its frame.
    EXPECT_EQ("Sales & costs", Utf8(r->title.text));
    EXPECT_STREQ("xl/charts/chart1.xml", r->part_name);
    EXPECT_EQ(0u, r->unreadable);
    EXPECT_EQ(0u, r->state);
    EXPECT_EQ(nullptr, r->chart); // read on first use
}

// The meaning of the placement slots depends on the kind in slot 0. An absolute anchor stores
// position and size, a one-cell anchor stores its corner and then the size, and a two-cell anchor
// stores two corners. Slots that a kind does not use are expected to be zero.
TEST(XlxCharts, AnchorKindsAndTheirValues) {
    const std::string frame = ChartFrame("C", "r:id=\"rId1\"");
    struct Case {
        std::string anchor;
        uint32_t placement[9];
    } cases[] = {
        {"<xdr:absoluteAnchor><xdr:pos x=\"10\" y=\"20\"/><xdr:ext cx=\"300\" cy=\"400\"/>" +
             frame + "</xdr:absoluteAnchor>",
         {GDW_XLX_ANCHOR_ABSOLUTE, 10, 20, 300, 400, 0, 0, 0, 0}},
        {"<xdr:oneCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>12700</xdr:colOff>"
         "<xdr:row>4</xdr:row><xdr:rowOff>25400</xdr:rowOff></xdr:from><xdr:ext cx=\"5\" "
         "cy=\"6\"/>" +
             frame + "</xdr:oneCellAnchor>",
         {GDW_XLX_ANCHOR_ONE_CELL, 3, 12700, 4, 25400, 5, 6, 0, 0}},
        {TwoCell(0, 0, 9, 19, frame), {GDW_XLX_ANCHOR_TWO_CELL, 0, 0, 0, 0, 9, 0, 19, 0}},
    };
    // Each anchor goes into a package of its own, so its record is at index 0 and nothing carries
    // over from the case before.
    for (const Case& c : cases) {
        xlxtest::Opened book(WithDrawing(Drawing(c.anchor), {ChartSpace(BarPlot())}));
        ASSERT_EQ(kResultOk, book.rc) << c.anchor;
        ASSERT_EQ(1u, Records(book)->count) << c.anchor;
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(c.placement[i], Record(book)->placement[i]) << c.anchor << " " << i;
    }
}

// The flag is already set when the package is opened, before the chart is read into a model. A
// plot area without any chart element is not marked, and neither is a doughnut followed by a
// bubble chart.
TEST(XlxCharts, ChartTypesTheEngineDoesNotDraw) {
    struct Case {
        const char* plot;
        uint32_t unreadable;
    } cases[] = {
        {"<c:plotArea><c:ofPieChart/></c:plotArea>", 1},
        {"<c:plotArea><c:bubbleChart/></c:plotArea>", 1},
        {"<c:plotArea><c:layout/><c:lineChart/></c:plotArea>", 0},
        {"<c:plotArea><c:doughnutChart/><c:bubbleChart/></c:plotArea>", 0}, // the first decides
        {"<c:plotArea><c:layout/></c:plotArea>", 0},
    };
    for (const Case& c : cases) {
        xlxtest::Opened book(OneChart(ChartSpace(c.plot)));
        ASSERT_EQ(kResultOk, book.rc) << c.plot;
        ASSERT_EQ(1u, Records(book)->count);
        EXPECT_EQ(c.unreadable, Record(book)->unreadable) << c.plot;
    }
    // A chart the engine does not draw reads as an empty model.
    xlxtest::Opened bubble(OneChart(ChartSpace("<c:plotArea><c:bubbleChart/></c:plotArea>")));
    // Reading such a chart succeeds with no series instead of failing, so callers that must tell
    // it from an empty chart have to look at the record's flag.
    ReadChart read(bubble);
    EXPECT_EQ(kResultOk, read.rc);
    EXPECT_EQ(0u, read.chart.series.count);
}

TEST(XlxCharts, RadarAndSurfaceChartsReadAsTheirOwnFamilies) {
    // Never as a pie: the renderer draws their frame and title, and a save keeps their type.
    struct Case {
        // The element name is the one thing that differs between the packages; the series, axes
        // and title are the same, so a differing result can come from the name alone.
        const char* element;
        uint32_t kind;
        bool three_d;
    } cases[] = {
        {"c:radarChart", GDW_CHART_FAMILY_RADAR, false},
        {"c:surfaceChart", GDW_CHART_FAMILY_SURFACE, false},
        {"c:surface3DChart", GDW_CHART_FAMILY_SURFACE, true},
    };
    for (const Case& c : cases) {
        const std::string element(c.element);
        // The axes are written with matching ids, as in the bar fixture, so that each family is
        // read from a complete plot area.
        const std::string plot = "<c:plotArea><c:layout/><" + element + ">" + kBarSeries +
                                 "<c:axId val=\"1\"/><c:axId val=\"2\"/></" + element +
                                 "><c:catAx><c:axId val=\"1\"/></c:catAx><c:valAx><c:axId "
                                 "val=\"2\"/></c:valAx></c:plotArea>";
        xlxtest::Opened book(OneChart(ChartSpace(RichTitle("Spread") + plot)));
        ASSERT_EQ(kResultOk, book.rc) << c.element;
        EXPECT_EQ(0u, Record(book)->unreadable) << c.element;
        EXPECT_EQ("Spread", Utf8(Record(book)->title.text)) << c.element;
        // The record's title and flag were checked above without a model. From here on the chart
        // part is read in full.
        ReadChart read(book);
        ASSERT_EQ(kResultOk, read.rc) << c.element;
        EXPECT_EQ(c.kind, read.chart.kind) << c.element;
        // The flag is turned into a bool first, because the masked value is a bit and not
        // necessarily 1. Of the two surface elements only the 3-D one may set it.
        EXPECT_EQ(c.three_d, (read.chart.flags & GDW_CHART_3D) != 0) << c.element;
        EXPECT_EQ(1u, read.chart.series.count) << c.element;
    }
}

// The title is decided at open, since the record is examined without reading the chart. Text in
// the chart part comes first and the frame name is the fallback.
TEST(XlxCharts, TheChartsOwnTitleWinsOverTheFrameName) {
    xlxtest::Opened book(OneChart(ChartSpace(RichTitle("Quarterly") + BarPlot()), "Frame"));
    ASSERT_EQ(kResultOk, book.rc);
    EXPECT_EQ("Quarterly", Utf8(Record(book)->title.text));
    // A title without text leaves the frame's name.
    xlxtest::Opened empty(
        OneChart(ChartSpace("<c:title><c:overlay val=\"0\"/></c:title>" + BarPlot()), "Frame"));
    ASSERT_EQ(kResultOk, empty.rc);
    EXPECT_EQ("Frame", Utf8(Record(empty)->title.text));
}

TEST(XlxCharts, ChartsAreNumberedFromThePackageCounterAcrossDrawings) {
    const std::string frames = TwoCell(0, 0, 1, 1, ChartFrame("A", "r:id=\"rId1\"")) +
                               TwoCell(0, 0, 1, 1, ChartFrame("B", "r:id=\"rId2\""));
    // The second part has an empty c:chart. It still gets a record and a number of its own, so the
    // counter must not depend on what the chart contains.
    xlxtest::Opened book(WithDrawing(Drawing(frames), {ChartSpace(BarPlot()), ChartSpace("")}));
    ASSERT_EQ(kResultOk, book.rc);
    ASSERT_EQ(2u, Records(book)->count);
    EXPECT_EQ(Record(book, 0)->id + 1, Record(book, 1)->id);
    // The counter holds the next free number, one past the last chart. The ids are compared with
    // each other, so the test does not fix the number that the first chart gets.
    EXPECT_EQ(Record(book, 1)->id + 1, book.package()->next_chart_id);
}

TEST(XlxCharts, DrawingsAndAnchorsThatLeadNowhereAddNothing) {
    using namespace xlxtest;
    // This frame is sound and refers to rId1. Each package below that uses it breaks some other
    // link on the way from the sheet to the chart.
    const std::string frame = ChartFrame("C", "r:id=\"rId1\"");
    // The sheet's drawing relationship does not resolve: the drawing is skipped.
    Parts unresolved = WithDrawing(Drawing(TwoCell(0, 0, 1, 1, frame)), {ChartSpace(BarPlot())});
    // The worksheet still asks for rId1 while its relationships now hold just rId7. The drawing
    // part itself stays in the package, but nothing leads to it.
    unresolved["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId7", "drawing", "../drawings/drawing1.xml"));
    // The anchor's chart relationship does not resolve.
    Parts dangling = WithDrawing(Drawing(TwoCell(0, 0, 1, 1, ChartFrame("C", "r:id=\"rId9\""))),
                                 {ChartSpace(BarPlot())});
    // The drawing part has no xdr:wsDr, or a frame without a chart.
    Parts noRoot = WithDrawing("<other/>", {ChartSpace(BarPlot())});
    // The graphic frame holds a table instead of a chart, so the anchor is well formed but has no
    // chart reference to follow.
    Parts table = WithDrawing(
        Drawing("<xdr:twoCellAnchor><xdr:graphicFrame><a:graphic><a:graphicData uri=\"t\">"
                "<a:tbl/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor>"),
        {ChartSpace(BarPlot())});
    // The chart part is missing, or holds no chartSpace.
    Parts missing = WithDrawing(Drawing(TwoCell(0, 0, 1, 1, frame)), {ChartSpace(BarPlot())});
    // Here the relationship still resolves to a part name; it is the part behind it that is gone.
    missing.erase("xl/charts/chart1.xml");
    Parts notChart = WithDrawing(Drawing(TwoCell(0, 0, 1, 1, frame)), {"<notAChart/>"});
    // All six packages must open without an error. The record array has to exist even so, because
    // its count is read without a null check.
    for (const Parts* p : {&unresolved, &dangling, &noRoot, &table, &missing, &notChart}) {
        Opened book(*p);
        ASSERT_EQ(kResultOk, book.rc);
        EXPECT_EQ(0u, Records(book)->count);
    }
}

TEST(XlxCharts, AChartReferenceWithoutIdIsDamage) {
    // A missing id is treated differently from an id that does not resolve: the latter drops the
    // anchor, as in the test above, while this one makes the whole package fail to open.
    xlxtest::Opened book(
        WithDrawing(Drawing(TwoCell(0, 0, 1, 1, ChartFrame("C", ""))), {ChartSpace(BarPlot())}));
    EXPECT_EQ(kErrFailed, book.rc);
}

// ---- Chart sheets ----

Parts ChartSheetBook(const std::string& chartsheet, const std::string& rels) {
    using namespace xlxtest;
    // The worksheet of the plain book stays as sheet 0 and a chart sheet named "Graph" becomes
    // sheet 1. The caller supplies the drawing element and the relationships, so that either can
    // be left out or made not to match.
    Parts p = Book();
    p["xl/workbook.xml"] = WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                                       "<sheet name=\"Graph\" sheetId=\"2\" r:id=\"rId2\"/>");
    // Both sheets have a part called sheet1.xml, in different folders, so their relationship parts
    // must be found by the full path.
    p["xl/_rels/workbook.xml.rels"] = Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                           Rel("rId2", "chartsheet", "chartsheets/sheet1.xml"));
    p["xl/chartsheets/sheet1.xml"] = std::string("<chartsheet xmlns=\"") + kMainNs +
                                     "\" xmlns:r=\"" + kRelNs + "\"><sheetViews/>" + chartsheet +
                                     "</chartsheet>";
    // With no relationships the part is left out altogether, instead of being written empty.
    if (!rels.empty())
        p["xl/chartsheets/_rels/sheet1.xml.rels"] = Rels(rels);
    // The drawing, its relationship and the chart are present in every book built here. A test
    // that wants one of them missing erases it afterwards.
    p["xl/drawings/drawing1.xml"] =
        Drawing("<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"8\" cy=\"9\"/>" +
                ChartFrame("Chart 1", "r:id=\"rId1\"") + "</xdr:absoluteAnchor>");
    p["xl/drawings/_rels/drawing1.xml.rels"] = Rels(Rel("rId1", "chart", "../charts/chart1.xml"));
    p["xl/charts/chart1.xml"] = ChartSpace(RichTitle("Whole sheet") + BarPlot());
    return p;
}

TEST(XlxCharts, AChartSheetGetsTheFirstChartOfItsDrawing) {
    const std::string rel = xlxtest::Rel("rId3", "drawing", "../drawings/drawing1.xml");
    // The element and the relationship agree on rId3, an id other than the rId1 that the drawing
    // uses for its chart, so mixing up the two relationship parts would show.
    xlxtest::Opened book(ChartSheetBook("<drawing r:id=\"rId3\"/>", rel));
    ASSERT_EQ(kResultOk, book.rc);
    ASSERT_EQ(1u, Records(book, 1)->count);
    // The arguments are the record index and then the sheet: record 0 of sheet 1.
    const gdw_cache_chart_t* r = Record(book, 0, 1);
    EXPECT_EQ("Whole sheet", Utf8(r->title.text));
    EXPECT_EQ(GDW_XLX_ANCHOR_ABSOLUTE, r->placement[0]);
    // For an absolute anchor slot 3 is the width, here the 8 of the drawing's extent.
    EXPECT_EQ(8u, r->placement[3]);
    ReadChart read(book, 0, 1);
    ASSERT_EQ(kResultOk, read.rc);
    EXPECT_EQ(GDW_CHART_FAMILY_BAR, read.chart.kind);
    EXPECT_EQ(1u, read.chart.series.count);
}

TEST(XlxCharts, AChartSheetWithoutADrawingToReadGetsAnEmptyRecord) {
    // The image relationship has the very id the drawing element asks for, so looking up the id
    // alone is not enough; the type of the relationship must match too.
    const std::string otherRel = xlxtest::Rel("rId3", "image", "../media/image1.png");
    const std::string drawingRel = xlxtest::Rel("rId3", "drawing", "../drawings/drawing1.xml");
    // No drawing element; a drawing element but no drawing relationship; a relationship to a
    // part that is not there.
    Parts noDrawing = ChartSheetBook("", drawingRel);
    Parts noRelationship = ChartSheetBook("<drawing r:id=\"rId3\"/>", otherRel);
    Parts noPart = ChartSheetBook("<drawing r:id=\"rId3\"/>", drawingRel);
    noPart.erase("xl/drawings/drawing1.xml");
    // A chart sheet keeps one record even when there is nothing to show, unlike a worksheet, where
    // a drawing that leads nowhere adds none.
    for (const Parts* p : {&noDrawing, &noRelationship, &noPart}) {
        xlxtest::Opened book(*p);
        ASSERT_EQ(kResultOk, book.rc);
        ASSERT_EQ(1u, Records(book, 1)->count);
        const gdw_cache_chart_t* r = Record(book, 0, 1);
        // The null part name is what marks the record as empty; code that walks the records has to
        // test it before using the name.
        EXPECT_EQ(nullptr, r->part_name);
        EXPECT_EQ(nullptr, r->title.text);
        EXPECT_EQ(0u, r->id);
        EXPECT_EQ(0u, r->placement[0]);
        // Reading through the empty record is not an error and gives a chart without series, so a
        // caller can treat the chart sheet like any other.
        ReadChart read(book, 0, 1);
        EXPECT_EQ(kResultOk, read.rc);
        EXPECT_EQ(0u, read.chart.series.count);
    }
    // The drawing element must name its relationship.
    xlxtest::Opened noId(ChartSheetBook("<drawing/>", drawingRel));
    // As with a chart reference, a missing id refuses the whole package, while an id that leads
    // nowhere is tolerated.
    EXPECT_EQ(kErrFailed, noId.rc);
}

// ---- The chart reader ----

TEST(XlxCharts, SeriesLinksCachesAndNames) {
    xlxtest::Opened book(OneChart(ChartSpace(BarPlot())));
    ASSERT_EQ(kResultOk, book.rc);
    ReadChart read(book);
    ASSERT_EQ(kResultOk, read.rc);
    const gdw_chart_t& c = read.chart;
    EXPECT_EQ(GDW_CHART_FAMILY_BAR, c.kind);
    // The bar direction gives the horizontal flag and the grouping the stacked one. The mask keeps
    // the five lowest bits, so flags above them do not affect the test.
    EXPECT_EQ(GDW_CHART_HORIZONTAL | GDW_CHART_STACKED, c.flags & 0x1F);
    // The fixture has no c:gapWidth, so 150 is the default that the reader fills in.
    EXPECT_EQ(150, c.gap);
    ASSERT_EQ(1u, c.series.count);
    gdw_chart_series_t* s = read.series(0);
    EXPECT_EQ("='One'!$B$2:$B$4", FormulaText(gdw_chart_get_series_expr(s, GDW_CHART_ROLE_VALUES)));
    EXPECT_EQ("='One'!$A$2:$A$4",
              FormulaText(gdw_chart_get_series_expr(s, GDW_CHART_ROLE_CATEGORIES)));
    EXPECT_EQ("='One'!$B$1", FormulaText(gdw_chart_get_series_expr(s, GDW_CHART_ROLE_SERIES_NAME)));
    // The series name is held twice, as the title text and as the cached value of its role, next
    // to the link to the cell. All three must come from the same c:tx element.
    EXPECT_EQ("Sales", Utf8(s->title.text));
    EXPECT_EQ("Sales", Cached(s, GDW_CHART_ROLE_SERIES_NAME));
    EXPECT_EQ("1.5|2.0|-300.0", Cached(s, GDW_CHART_ROLE_VALUES));
    // The cache has no point 1, and its place is kept as an empty value. Without that "South &
    // West" would move up to the second category.
    EXPECT_EQ("North|-|South & West", Cached(s, GDW_CHART_ROLE_CATEGORIES));
    // Set because the categories come from a string reference and not from numbers.
    EXPECT_EQ(1, s->category_text);
    // The package's style formats were given on the way to the engine.
    EXPECT_EQ(0, c.style_pending);
    // The series has no shape properties of its own, so formats found here were supplied from
    // elsewhere.
    EXPECT_GT(s->area_formats.count, 0u);
}

TEST(XlxCharts, AxesOfBarAndScatterCharts) {
    // The bar plot gives its category axis nothing but an id, while its value axis has settings,
    // so one chart shows both the defaults and the values read.
    xlxtest::Opened bar(OneChart(ChartSpace(BarPlot())));
    ReadChart b(bar);
    ASSERT_EQ(kResultOk, b.rc);
    ASSERT_EQ(2u, b.chart.axes.count);
    EXPECT_EQ(GDW_AXIS_CATEGORY, b.axis(0)->id);
    // A set bit means that the reader chooses that part of the scale itself. With nothing given
    // all four are set; the value axis below gives two of them and is left with 0x05.
    EXPECT_EQ(0x0F, b.axis(0)->scale_flags & 0x0F);
    // The two lowest display bits stand for gridlines. The category axis has none and the value
    // axis has the major ones, hence 0 here and 1 there.
    EXPECT_EQ(0, b.axis(0)->display & 3);
    gdw_chart_axis_t* value = b.axis(1);
    EXPECT_EQ(GDW_AXIS_VALUE, value->id);
    EXPECT_EQ(1, value->display & 3);
    EXPECT_EQ(0x05, value->scale_flags & 0x0F); // maximum and major unit given
    EXPECT_EQ(400, value->maximum);
    EXPECT_EQ(50, value->major_unit);
    EXPECT_EQ("0.0%", Utf8(value->number_format));

    // The first value axis of a scatter chart is its X axis.
    const std::string scatter =
        "<c:plotArea><c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx "
        "val=\"0\"/><c:xVal><c:numRef><c:f>One!$A$1:$A$2</c:f></c:numRef></c:xVal><c:yVal>"
        "<c:numRef><c:f>One!$B$1:$B$2</c:f></c:numRef></c:yVal></c:ser></c:scatterChart>"
        "<c:valAx><c:axId val=\"1\"/>" +
        RichTitle("x") + "</c:valAx><c:valAx><c:axId val=\"2\"/></c:valAx></c:plotArea>";
    xlxtest::Opened sc(OneChart(ChartSpace(scatter)));
    ReadChart s(sc);
    ASSERT_EQ(kResultOk, s.rc);
    EXPECT_EQ(GDW_CHART_FAMILY_SCATTER, s.chart.kind);
    ASSERT_EQ(2u, s.chart.axes.count);
    // The X axis takes the place of a category axis in the model, and in the same way the X values
    // are found under the category role below.
    EXPECT_EQ(GDW_AXIS_CATEGORY, s.axis(0)->id);
    EXPECT_EQ("x", Utf8(s.axis(0)->title.text));
    EXPECT_EQ(GDW_AXIS_VALUE, s.axis(1)->id);
    EXPECT_EQ("='One'!$A$1:$A$2",
              FormulaText(gdw_chart_get_series_expr(s.series(0), GDW_CHART_ROLE_CATEGORIES)));
}

TEST(XlxCharts, GapWidthsAreHeldBetween0And500) {
    struct Case {
        const char* gap;
        int16_t expected;
    } cases[] = {{"600", 500}, {"-5", 0}, {"200", 200}, {"500", 500}};
    for (const Case& c : cases) {
        // The gap width is passed as extra group content, after the series. The cases cover both
        // limits: 600 is held to 500 and -5 to 0, while 500 and 200 pass unchanged.
        xlxtest::Opened book(
            OneChart(ChartSpace(BarPlot(std::string("<c:gapWidth val=\"") + c.gap + "\"/>"))));
        ReadChart read(book);
        ASSERT_EQ(kResultOk, read.rc);
        EXPECT_EQ(c.expected, read.chart.gap) << c.gap;
    }
}

TEST(XlxCharts, GroupingAndOtherTypeGroupSettings) {
    // The mask selects the bits a case is about and the flags are their expected state. For the
    // area chart mask 0x07 with 0x04 requires the two lowest bits to be clear, while the bits
    // outside the mask are not compared.
    struct Case {
        std::string group;
        uint8_t mask;
        uint8_t flags;
    } cases[] = {
        {"<c:pie3DChart><c:varyColors val=\"1\"/></c:pie3DChart>", 0x24, 0x24},
        {"<c:lineChart><c:grouping val=\"percentStacked\"/><c:hiLowLines/></c:lineChart>", 0x13,
         0x13},
        {"<c:area3DChart><c:grouping val=\"standard\"/></c:area3DChart>", 0x07, 0x04},
        {"<c:bar3DChart><c:barDir val=\"col\"/></c:bar3DChart>", 0x0C, 0x04},
    };
    for (const Case& c : cases) {
        // These groups have neither series nor axes, so this also shows that a bare type group is
        // read without an error.
        xlxtest::Opened book(OneChart(ChartSpace("<c:plotArea>" + c.group + "</c:plotArea>")));
        ReadChart read(book);
        ASSERT_EQ(kResultOk, read.rc);
        EXPECT_EQ(c.flags, read.chart.flags & c.mask) << c.group;
    }
    // A stock chart has no family of its own and reads as a line chart with up and down bars. The
    // colour is given for the up bars, and it arrives in the fill for the up and down bars.
    xlxtest::Opened stock(OneChart(
        ChartSpace("<c:plotArea><c:stockChart><c:upDownBars><c:gapWidth val=\"150\"/><c:upBars>"
                   "<c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></c:spPr>"
                   "</c:upBars></c:upDownBars></c:stockChart></c:plotArea>"
                   "<c:dispBlanksAs val=\"zero\"/>")));
    ReadChart read(stock);
    ASSERT_EQ(kResultOk, read.rc);
    EXPECT_EQ(GDW_CHART_FAMILY_LINE, read.chart.kind);
    EXPECT_EQ(1, read.chart.up_down_bars);
    EXPECT_EQ(210, read.chart.up_down_gap); // (500 - 150) * 300 / 500
    EXPECT_EQ(255, read.chart.up_down_fill.fore.green);
    EXPECT_EQ(0, read.chart.up_down_fill.fore.red);
    // This is the model's number for blank cells drawn as zero, from c:dispBlanksAs, which stands
    // outside the plot area.
    EXPECT_EQ(2, read.chart.blank_cells);
}

// Fills and lines are checked on the plot area. A gradient becomes one solid colour, the mean of
// its two stops: (0 + 255) / 2 is 127 after truncation. The 50 percent shade of 255 ends at 127 in
// the same way.
TEST(XlxCharts, ShapePropertiesGradientsAndLines) {
    struct Case {
        // The contents of c:spPr. A fill given as none has kind 0 and leaves red at 255, while
        // solid and gradient fills both give kind 2.
        std::string sppr;
        uint32_t fill_kind;
        int red;
        // A line element without a fill gives pattern 5, just as an explicit a:noFill does. With
        // no line element at all the pattern is 0.
        int32_t line_pattern;
    } cases[] = {
        // A black-to-white gradient gives mid grey.
        {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"000000\"/></a:gs><a:gs "
         "pos=\"100000\"><a:srgbClr val=\"FFFFFF\"/></a:gs></a:gsLst></a:gradFill>",
         2, 127, 0},
        // One stop alone is that colour.
        {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"336699\"/></a:gs></a:gsLst>"
         "</a:gradFill><a:ln><a:noFill/></a:ln>",
         2, 0x33, 5},
        {"<a:solidFill><a:srgbClr val=\"FF0000\"><a:shade val=\"50000\"/></a:srgbClr>"
         "</a:solidFill><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
         "<a:prstDash val=\"dashDot\"/></a:ln>",
         2, 127, 3},
        {"<a:noFill/><a:ln><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
         "<a:prstDash val=\"sysDot\"/></a:ln>",
         0, 255, 0},
        {"<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:ln/>", 2, 0, 5},
    };
    for (const Case& c : cases) {
        // The bar group is empty and the properties follow it, so what is read can come from
        // nowhere but the plot area.
        xlxtest::Opened book(OneChart(
            ChartSpace("<c:plotArea><c:barChart/><c:spPr>" + c.sppr + "</c:spPr></c:plotArea>")));
        ReadChart read(book);
        ASSERT_EQ(kResultOk, read.rc) << c.sppr;
        EXPECT_EQ(int32_t(c.fill_kind), read.chart.plot_fill.fill_kind) << c.sppr;
        EXPECT_EQ(c.red, read.chart.plot_fill.fore.red) << c.sppr;
        EXPECT_EQ(c.line_pattern, read.chart.plot_border.pattern) << c.sppr;
    }
}

TEST(XlxCharts, PointFormatsMarkersAndErrorBars) {
    // One series carries each kind of formatting at once, in different colours: blue for the
    // series, green and red for the marker, yellow for the point. A format stored in the wrong
    // place would show by its colour.
    const std::string series =
        "<c:ser><c:idx val=\"3\"/><c:spPr><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>"
        "</c:spPr><c:marker><c:symbol val=\"x\"/><c:size val=\"7\"/><c:spPr><a:solidFill>"
        "<a:srgbClr val=\"00FF00\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr "
        "val=\"FF0000\"/></a:solidFill></a:ln></c:spPr></c:marker><c:dPt><c:idx val=\"2\"/>"
        "<c:spPr><a:solidFill><a:srgbClr val=\"FFFF00\"/></a:solidFill></c:spPr></c:dPt>"
        "<c:errBars><c:errDir val=\"y\"/><c:plus><c:numLit><c:ptCount val=\"2\"/><c:pt "
        "idx=\"1\"><c:v>0.5</c:v></c:pt></c:numLit></c:plus><c:minus><c:numRef>"
        "<c:f>One!$C$1:$C$2</c:f></c:numRef></c:minus></c:errBars><c:val><c:numLit>"
        "<c:ptCount val=\"3\"/></c:numLit></c:val></c:ser>";
    xlxtest::Opened book(
        OneChart(ChartSpace("<c:plotArea><c:lineChart>" + series + "</c:lineChart></c:plotArea>")));
    ReadChart read(book);
    ASSERT_EQ(kResultOk, read.rc);
    gdw_chart_series_t* s = read.series(0);
    ASSERT_NE(nullptr, s);
    // The index comes from c:idx and not from the position: this is the first series of the chart,
    // yet its index is 3.
    EXPECT_EQ(3u, s->index);
    ASSERT_GE(s->area_formats.count, 2u);
    // The series' own format comes first, marked by point -1, and the formats of single points
    // follow. The count is a lower bound, so further formats may come after them.
    auto* own = static_cast<gdw_chart_area_format_t*>(xls_array_access(&s->area_formats, 0));
    auto* point = static_cast<gdw_chart_area_format_t*>(xls_array_access(&s->area_formats, 1));
    EXPECT_EQ(-1, own->point);
    EXPECT_EQ(255, own->fore.blue);
    EXPECT_EQ(2, point->point);
    EXPECT_EQ(255, point->fore.red);
    EXPECT_EQ(255, point->fore.green);
    ASSERT_GE(s->marker_formats.count, 1u);
    auto* marker = static_cast<gdw_chart_marker_format_t*>(xls_array_access(&s->marker_formats, 0));
    EXPECT_EQ(4, marker->type);
    // The size is stored in twentieths: 7 * 20 is 140.
    EXPECT_EQ(140, marker->size);
    EXPECT_EQ(0, marker->automatic);
    EXPECT_EQ(255, marker->fore.red); // an x is drawn in its line colour
    // Role 4 holds the plus values of the error bars. Two points are declared and only point 1 is
    // given, so the first one is empty.
    EXPECT_EQ("-|0.5", Cached(s, 4));
    // Role 6 holds the minus values. They are a reference without a cache, so the data exists but
    // has no points; a missing role would give "(none)".
    EXPECT_EQ("", Cached(s, 6));
    // The literal declares three points and gives none of them, so the count alone makes three
    // empty values.
    EXPECT_EQ("-|-|-", Cached(s, GDW_CHART_ROLE_VALUES));
    uint8_t* present = nullptr;
    // The slot function gives the expression of a role and also points the last argument at that
    // role's presence mark, which must be 1 for a link that was read.
    EXPECT_EQ("='One'!$C$1:$C$2", FormulaText(gdw_xlx_series_expr_slot(s, 6, &present)));
    EXPECT_EQ(1, *present);
}

TEST(XlxCharts, AFormulaThatDoesNotParseIsKeptUnlinked) {
    // The reference breaks off after an opening bracket, while the cached value beside it is
    // sound.
    const std::string series = "<c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>One!$B$2:(</c:f>"
                               "<c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>4</c:v>"
                               "</c:pt></c:numCache></c:numRef></c:val></c:ser>";
    xlxtest::Opened book(
        OneChart(ChartSpace("<c:plotArea><c:barChart>" + series + "</c:barChart></c:plotArea>")));
    ReadChart read(book);
    ASSERT_EQ(kResultOk, read.rc);
    // The link is dropped but the read succeeds and the cached 4 stays, so the chart can still be
    // drawn from its last known values.
    EXPECT_EQ(nullptr, gdw_chart_get_series_expr(read.series(0), GDW_CHART_ROLE_VALUES));
    EXPECT_EQ("4.0", Cached(read.series(0), GDW_CHART_ROLE_VALUES));
}

TEST(XlxCharts, DamagedCachesAreRefused) {
    // Two small builders keep the cases short: this one wraps series into a chart part, and the
    // next wraps a cache into a series whose values are a literal.
    const auto plot = [](const std::string& caches) {
        return ChartSpace("<c:plotArea><c:barChart>" + caches + "</c:barChart></c:plotArea>");
    };
    const auto ser = [](const std::string& cache) {
        return "<c:ser><c:val><c:numLit>" + cache + "</c:numLit></c:val></c:ser>";
    };
    std::string budget;
    // Each of the five counts is allowed on its own, as the last case shows. Together they declare
    // 5 * 1048576 = 5242880 points, which is past the limit for one chart, so the reader has to
    // add them up over all series.
    for (int i = 0; i < 5; i++)
        budget += ser("<c:ptCount val=\"1048576\"/>");
    struct Case {
        // A short name for the case, printed on failure in place of the part, which can be long.
        const char* what;
        std::string part;
        ResultCode rc;
    } cases[] = {
        {"count above the rows", plot(ser("<c:ptCount val=\"1048577\"/>")), kErrFailed},
        {"negative count", plot(ser("<c:ptCount val=\"-1\"/>")), kErrFailed},
        {"point past the count",
         plot(ser("<c:ptCount val=\"2\"/><c:pt idx=\"2\"><c:v>1</c:v></c:pt>")), kErrFailed},
        {"point without a count", plot(ser("<c:pt idx=\"0\"><c:v>1</c:v></c:pt>")), kErrFailed},
        {"point without idx", plot(ser("<c:ptCount val=\"1\"/><c:pt><c:v>1</c:v></c:pt>")),
         kErrFailed},
        {"declared counts past the chart's budget", plot(budget), kErrFailed},
        {"the largest count", plot(ser("<c:ptCount val=\"1048576\"/>")), kResultOk},
    };
    for (const Case& c : cases) {
        xlxtest::Opened book(OneChart(c.part));
        // Opening succeeds for the damaged parts as well, because the caches are not read until
        // the chart is first used. The error therefore comes from the read and not from the
        // package.
        ASSERT_EQ(kResultOk, book.rc) << c.what;
        ReadChart read(book);
        EXPECT_EQ(c.rc, read.rc) << c.what;
    }
}

// ---- Chart parts from a byte source ----

struct Source {
    // Feeds a chart part to the reader in pieces of at most seven bytes, so that tags and values
    // are split between calls and the reader has to join them.
    std::string bytes;
    size_t at = 0;
    size_t step = 7;
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* s = static_cast<Source*>(context);
        // The piece is the smallest of what is asked for, the step and what is left. The position
        // never passes the end, so the subtraction cannot wrap, and at the end the count is 0.
        const size_t n = std::min({size_t(max), s->step, s->bytes.size() - s->at});
        std::memcpy(buffer, s->bytes.data() + s->at, n);
        s->at += n;
        *delivered = unsigned(n);
        // Zero reports success, also at the end of the bytes, where the delivered count of 0 tells
        // the reader to stop.
        return 0;
    }
};

TEST(XlxCharts, APartFromAByteSourceIsReadWithoutAWorkbook) {
    // The pool is given just an allocator, since the part comes from the callback and no file is
    // opened.
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    Source source{ChartSpace(RichTitle("Slide chart") + BarPlot(), "<c:style val=\"3\"/>")};
    // The chart is left unset on purpose of the call, which has to initialise it; it is also freed
    // after the refused calls below, so a failing read must leave it fit to be freed.
    gdw_chart_t chart;
    ASSERT_EQ(kResultOk, gdw_xlx_get_chart_file_sgw(&chart, Source::Read, &source, &pool, nullptr));
    EXPECT_EQ(nullptr, chart.sheet);
    EXPECT_EQ("Slide chart", Utf8(chart.title.text));
    EXPECT_EQ(3u, chart.style);
    // No workbook is there to supply the style formats, so they are still marked as owed. A chart
    // read through the engine has 0 here.
    EXPECT_EQ(1, chart.style_pending);
    ASSERT_EQ(1u, chart.series.count);
    auto* s = static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, 0));
    EXPECT_EQ("1.5|2.0|-300.0", Cached(s, GDW_CHART_ROLE_VALUES));
    xls_free_chart(&chart);

    // Well-formed XML without a chart space gets its own code, distinct from the one for a missing
    // read callback further down.
    Source empty{"<nothing/>"};
    EXPECT_EQ(kErrCannotHandle,
              gdw_xlx_get_chart_file_sgw(&chart, Source::Read, &empty, &pool, nullptr));
    xls_free_chart(&chart);
    EXPECT_EQ(kErrMissingObject,
              gdw_xlx_get_chart_file_sgw(&chart, nullptr, nullptr, &pool, nullptr));
    xls_free_chart(&chart);
}

TEST(XlxCharts, AutomaticTitleLegendAndPlotLayout) {
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    // The first match is the ten characters after c:idx, so the copy becomes series index 1; the
    // rest of it, name and values included, stays the same.
    const std::string second =
        std::string(kBarSeries).replace(kBarSeries.find("val=\"0\"/>"), 10, "val=\"1\"/>");
    // The layout element is left open here. Each case adds its own numbers and the closing tags.
    const std::string edge = "<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/>"
                             "<c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>";
    // Every case states the title, legend and layout it expects, so a setting meant for one of
    // them must not disturb the others.
    struct Case {
        const char* name;
        std::string before; // c:chart's children before the plot area
        std::string plot;   // the plot area
        std::string after;  // after it
        bool automatic;     // the title names the one series
        const char* text;   // the title's own text
        uint8_t legend;
        bool layout;
        double x, y, w, h;
    };
    // An automatic title needs exactly one series, no text of its own, and either a title element
    // or an explicit statement that it was not deleted. For layouts, edge modes make width and
    // height the far edges: 0.5 - 0.1 and 0.6 - 0.2 both give 0.4. A layout with x 0.8 and width
    // 0.5 would end at 1.3, outside the chart, and is dropped.
    const Case cases[] = {
        {"title without text", "<c:title/><c:autoTitleDeleted val=\"0\"/>", BarPlot(), "", true, "",
         GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"no title element, not deleted", "<c:autoTitleDeleted val=\"false\"/>", BarPlot(), "",
         true, "", GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"deleted", "<c:title/><c:autoTitleDeleted val=\"1\"/>", BarPlot(), "", false, "",
         GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        // The attribute's default is true.
        {"deleted by default", "<c:title/><c:autoTitleDeleted/>", BarPlot(), "", false, "",
         GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"neither said", "", BarPlot(), "", false, "", GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"title without autoTitleDeleted", "<c:title/>", BarPlot(), "", true, "", GDW_LEGEND_NONE,
         false, 0, 0, 0, 0},
        {"rich text wins", RichTitle("Own") + "<c:autoTitleDeleted val=\"0\"/>", BarPlot(), "",
         false, "Own", GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"two series", "<c:title/><c:autoTitleDeleted val=\"0\"/>",
         BarPlot("", kBarSeries + second), "", false, "", GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"legend at the right by default", "", BarPlot(), "<c:legend/>", false, "",
         GDW_LEGEND_RIGHT, false, 0, 0, 0, 0},
        {"legend below", "", BarPlot(), "<c:legend><c:legendPos val=\"b\"/></c:legend>", false, "",
         GDW_LEGEND_BOTTOM, false, 0, 0, 0, 0},
        {"legend top right", "", BarPlot(), "<c:legend><c:legendPos val=\"tr\"/></c:legend>", false,
         "", GDW_LEGEND_TOP_RIGHT, false, 0, 0, 0, 0},
        {"edge layout", "",
         BarPlot().replace(0, 23,
                           "<c:plotArea>" + edge +
                               "<c:x val=\"0.1\"/><c:y val=\"0.2\"/><c:w val=\"0.5\"/>"
                               "<c:h val=\"0.6\"/></c:manualLayout></c:layout>"),
         "", false, "", GDW_LEGEND_NONE, true, 0.1, 0.2, 0.5, 0.6},
        {"edge widths", "",
         BarPlot().replace(0, 23,
                           "<c:plotArea>" + edge +
                               "<c:wMode val=\"edge\"/><c:hMode val=\"edge\"/><c:x "
                               "val=\"0.1\"/><c:y val=\"0.2\"/><c:w val=\"0.5\"/>"
                               "<c:h val=\"0.6\"/></c:manualLayout></c:layout>"),
         "", false, "", GDW_LEGEND_NONE, true, 0.1, 0.2, 0.4, 0.4},
        // Placed by factors of the automatic layout, or out of the chart: not kept.
        {"factor layout", "",
         BarPlot().replace(0, 23,
                           "<c:plotArea><c:layout><c:manualLayout><c:x val=\"0.1\"/>"
                           "<c:y val=\"0.2\"/><c:w val=\"0.5\"/><c:h val=\"0.6\"/>"
                           "</c:manualLayout></c:layout>"),
         "", false, "", GDW_LEGEND_NONE, false, 0, 0, 0, 0},
        {"layout beyond the chart", "",
         BarPlot().replace(0, 23,
                           "<c:plotArea>" + edge +
                               "<c:x val=\"0.8\"/><c:y val=\"0.2\"/><c:w val=\"0.5\"/>"
                               "<c:h val=\"NaN\"/></c:manualLayout></c:layout>"),
         "", false, "", GDW_LEGEND_NONE, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The part goes straight to the reader without a package, so a title can come from no
        // frame name, and the automatic flag is seen as the part alone gives it.
        Source source{ChartSpace(c.before + c.plot + c.after)};
        gdw_chart_t chart;
        ASSERT_EQ(kResultOk,
                  gdw_xlx_get_chart_file_sgw(&chart, Source::Read, &source, &pool, nullptr));
        EXPECT_EQ(c.automatic, (chart.title.flags & GDW_CHART_TEXT_AUTOMATIC) != 0);
        // A missing text and an empty one count as the same here.
        EXPECT_EQ(c.text, chart.title.text ? Utf8(chart.title.text) : "");
        EXPECT_EQ(c.legend, chart.legend_position);
        EXPECT_EQ(c.layout, chart.plot_layout_set != 0);
        // The four numbers are compared just when a layout is expected; otherwise the flag above
        // has already settled the case.
        if (c.layout) {
            // A small tolerance is needed because the numbers are parsed from decimals and, for
            // edge widths, come from a subtraction.
            EXPECT_NEAR(c.x, chart.plot_layout[0], 1e-9);
            EXPECT_NEAR(c.y, chart.plot_layout[1], 1e-9);
            EXPECT_NEAR(c.w, chart.plot_layout[2], 1e-9);
            EXPECT_NEAR(c.h, chart.plot_layout[3], 1e-9);
        }
        // Freed within the loop, since the next round starts with a new chart while the pool is
        // shared by all cases.
        xls_free_chart(&chart);
    }
}

} // namespace

} // namespace test_xlx_charts
