// Reading worksheet parts: cell values of every type, formulas (normal, shared, array, kept as
// text), rows and columns, the view (panes, selection), used range, merged ranges, protection,
// comments and drawing relationships, the engine's limits, and allocation that follows the file.
#include "xlx-fixture.h"

#include "core/result-names.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "sheet/formats/xlx-package.h"
#include "sheet/formats/xlx-xml.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace test_xlx_read_sheet {

namespace {

using namespace xlxtest;

std::string Basic(const xls_basic_value_t& b) {
    char buffer[64];
    switch (b.kind) {
    case XLS_BASIC_EMPTY:
        return "empty";
    case XLS_BASIC_INTEGER:
        return "i:" + std::to_string(b.integer);
    case XLS_BASIC_DOUBLE:
        std::snprintf(buffer, sizeof buffer, "d:%.15g", b.number);
        return buffer;
    case XLS_BASIC_STRING:
        return "s:" + (b.string ? Utf8(b.string) : std::string());
    case XLS_BASIC_ERROR:
        return "e:" + std::to_string(b.error);
    case XLS_BASIC_BOOL:
        return "b:" + std::to_string(b.boolean);
    default:
        return "?";
    }
}

/// The cell's value: a plain value, "=formula -> cached", "text:=formula -> cached" for a
/// formula kept as text, or "none" without a cell.
std::string Show(const Opened& o, const char* a1, uint32_t sheet = 0) {
    gdw_xls_sheet_t* s = o.sheet(sheet);
    gdw_xlx_range_t at{};
    EXPECT_EQ(kResultOk, gdw_xlx_parse_ref(a1, &at));
    ResultCode rc = kResultOk;
    xls_cell_t* cell =
        gdw_cell_cache_find_cell(&s->cells, uint32_t(at.first_col), uint32_t(at.first_row), &rc);
    if (!cell)
        return "none";
    std::string out;
    if (cell->value.kind == XLS_VALUE_PLAIN) {
        out = Basic(cell->value.basic);
    } else if (cell->value.formula.expr.flags & XLS_EXPR_UNPARSED) {
        out = "text:" + Utf8(cell->value.formula.expr.text) + " -> " +
              Basic(cell->value.formula.cached);
    } else {
        uint16_t* text = nullptr;
        EXPECT_EQ(kResultOk,
                  xls_expr_to_input_str(reinterpret_cast<xls_sheet_t*>(s), at.first_row,
                                        at.first_col, &cell->value.formula.expr, &text, nullptr));
        out = Utf8(text) + " -> " + Basic(cell->value.formula.cached);
        std::free(text);
    }
    if (cell->flags & XLS_CELL_QUOTE_PREFIX)
        out += " (text)";
    gdw_cell_unpin(cell);
    return out;
}

std::string Sst(const std::string& items) {
    return std::string("<sst xmlns=\"") + kMainNs + "\">" + items + "</sst>";
}

TEST(XlxSheet, CellValuesByType) {
    Opened o(Book("<row r=\"1\">"
                  "<c r=\"A1\"><v>12  </v></c>"
                  "<c r=\"B1\" t=\"n\"><v>1E3</v></c>"
                  "<c r=\"C1\" t=\"b\"><v>1</v></c>"
                  "<c r=\"D1\" t=\"b\"><v>false</v></c>"
                  "<c r=\"E1\" t=\"e\"><v>#N/A</v></c>"
                  "<c r=\"F1\" t=\"s\"><v>0</v></c>"
                  "<c r=\"G1\" t=\"s\"><v>1</v></c>"
                  "<c r=\"H1\" t=\"str\"><v>a&lt;b_x000D_</v></c>"
                  "<c r=\"I1\" t=\"inlineStr\"><is><t>007</t></is></c>"
                  "<c r=\"J1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t>c</t></r></is></c>"
                  "<c r=\"K1\" s=\"0\"/>"
                  "<c r=\"L1\"><v>-2.5</v></c>"
                  "<c r=\"M1\"><v>3000000000</v></c>"
                  "</row>",
                  Sst("<si><t>words</t></si><si><t>42</t></si>")));
    ASSERT_EQ(kResultOk, o.rc);
    struct Case {
        const char* cell;
        const char* want;
    } cases[] = {{"A1", "i:12"},         {"B1", "d:1000"},  {"C1", "b:1"},
                 {"D1", "b:0"},          {"E1", "e:42"},    {"F1", "s:words"},
                 {"G1", "s:42 (text)"},  {"H1", "s:a<b\r"}, {"I1", "s:007"},
                 {"J1", "s:abc"},        {"K1", "empty"},   {"L1", "d:-2.5"},
                 {"M1", "d:3000000000"}, {"N1", "none"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Show(o, c.cell)) << c.cell;
}

TEST(XlxSheet, FormulasAndTheirCachedValues) {
    Opened o(Book("<row r=\"1\"><c r=\"A1\"><v>2</v></c>"
                  "<c r=\"B1\"><f>A1*3</f><v>6</v></c>"
                  "<c r=\"C1\" t=\"str\"><f>\"x\"&amp;A1</f><v></v></c>"
                  "<c r=\"D1\"><f>A1+(</f><v>7</v></c>"
                  "<c r=\"E1\" t=\"b\"><f>A1&gt;1</f><v>1</v></c>"
                  "</row>"));
    ASSERT_EQ(kResultOk, o.rc);
    // A formula that does not parse keeps its text and cached value; the workbook then holds a
    // cell it cannot compute, and nothing is recalculated.
    EXPECT_EQ("=A1*3 -> i:6", Show(o, "B1"));
    EXPECT_EQ("=\"x\"&A1 -> s:", Show(o, "C1"));
    EXPECT_EQ("text:=A1+( -> i:7", Show(o, "D1"));
    EXPECT_EQ("=A1>1 -> b:1", Show(o, "E1"));
    uint32_t count = 0;
    const xls_apos_sheet* cells = gdw_unsupported_cells(o.wb, &count);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(3, cells[0].pos.col);
}

TEST(XlxSheet, FormulasAreRecalculatedAtOpen) {
    Opened o(Book("<row r=\"1\"><c r=\"A1\"><v>2</v></c>"
                  "<c r=\"B1\"><f>A1*3</f><v>999</v></c></row>"));
    ASSERT_EQ(kResultOk, o.rc);
    EXPECT_EQ("=A1*3 -> d:6", Show(o, "B1"));
}

TEST(XlxSheet, SharedFormulasFollowTheFileNotTheirIndex) {
    // The first master carries si 3, and a hostile one a huge si: neither makes empty entries.
    Opened o(Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" "
                  "si=\"3\">A1+1</f><v>2</v></c></row>"
                  "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"B2\"><f t=\"shared\" si=\"3\"/>"
                  "<v>6</v></c><c r=\"C2\"><f t=\"shared\" ref=\"C2\" si=\"4000000000\">A2</f>"
                  "<v>5</v></c></row>"));
    ASSERT_EQ(kResultOk, o.rc);
    EXPECT_EQ(2u, o.sheet()->shared_formulas.count);
    EXPECT_EQ("=A1+1 -> d:2", Show(o, "B1"));
    EXPECT_EQ("=A2+1 -> d:6", Show(o, "B2"));
    EXPECT_EQ("=A2 -> i:5", Show(o, "C2"));
}

TEST(XlxSheet, SharedIndexWithoutItsFormulaIsRefused) {
    Opened o(Book("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"));
    EXPECT_EQ(kErrXlxWorksheetInvalid, o.rc);
}

TEST(XlxSheet, ArrayFormulasBindTheirCells) {
    Opened o(Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"array\" "
                  "ref=\"B1:B2\">A1:A2*2</f><v>2</v></c></row>"
                  "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>6</v></c></row>"));
    ASSERT_EQ(kResultOk, o.rc);
    ASSERT_EQ(1u, o.sheet()->array_formulas.count);
    const auto* a = o.at<xls_shared_expr>(&o.sheet()->array_formulas, 0);
    EXPECT_EQ(1, a->last_row);
    EXPECT_EQ(1, a->first_col);
    // Array formulas are not computed: their cells keep what the file cached.
    uint32_t count = 0;
    (void)gdw_unsupported_cells(o.wb, &count);
    EXPECT_EQ(2u, count);
}

TEST(XlxSheet, RefusedCells) {
    struct Case {
        const char* row;
        ResultCode want;
    } cases[] = {
        {"<row r=\"1\"><c r=\"A1:B2\"><v>1</v></c></row>", kErrNotImplemented},
        {"<row r=\"1\"><c r=\"A1\" t=\"date\"><v>1</v></c></row>", kErrXlxWorksheetInvalid},
        {"<row r=\"0\"><c r=\"A1\"><v>1</v></c></row>", kErrXlxWorksheetInvalid},
        {"<row r=\"1048577\"><c><v>1</v></c></row>", kErrXlxWorksheetInvalid},
        {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>", kErrXlxStringIndex},
        {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c></row>", kErrXlxStringIndex},
    };
    for (const Case& c : cases) {
        Opened o(Book(c.row));
        EXPECT_EQ(c.want, o.rc) << c.row;
    }
}

TEST(XlxSheet, RowsColumnsAndDefaults) {
    Parts parts =
        BookSheet("<row r=\"2\" hidden=\"0\" s=\"3\"/>"
                  "<row r=\"3\" hidden=\"true\"/>"
                  "<row r=\"4\" ht=\"20.25\" customHeight=\"1\" customFormat=\"1\" s=\"2\"/>"
                  "<row r=\"5\" customHeight=\"false\"/>",
                  "<sheetFormatPr defaultColWidth=\"9.5\" defaultRowHeight=\"14.4\"/>"
                  "<cols><col min=\"2\" max=\"3\" width=\"12.5\" customWidth=\"1\" style=\"1\"/>"
                  "<col min=\"4\" max=\"16384\" hidden=\"1\"/></cols>");
    // Row formats index the cell formats read (one past them would take the default).
    parts["xl/styles.xml"] = Styles("<cellXfs count=\"4\"><xf/><xf/><xf/><xf/></cellXfs>");
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    gdw_xls_sheet_t* s = o.sheet();
    EXPECT_EQ(9u, s->default_col_width);
    EXPECT_EQ(288u, s->default_row_height);
    ASSERT_EQ(2u, s->row_infos.count);
    const auto* hidden = o.at<gdw_row_info_t>(&s->row_infos, 0);
    EXPECT_EQ(2u, hidden->row);
    EXPECT_EQ(GDW_ROW_HIDDEN, hidden->flags);
    const auto* tall = o.at<gdw_row_info_t>(&s->row_infos, 1);
    EXPECT_EQ(3u, tall->row);
    EXPECT_EQ(405u, tall->height);
    EXPECT_EQ(GDW_ROW_HEIGHT_GIVEN | GDW_ROW_EXPLICIT | GDW_ROW_HAS_XF, tall->flags);
    EXPECT_EQ(2u, tall->xf);
    ASSERT_EQ(2u, s->col_infos.count);
    const auto* cols = o.at<gdw_col_info_t>(&s->col_infos, 0);
    EXPECT_EQ(1u, cols->first);
    EXPECT_EQ(2u, cols->last);
    EXPECT_EQ(1u, cols->width_given);
    EXPECT_EQ(12.5 * s->char_width_unit, cols->width);
    // Columns past the engine's last one are cut at it.
    const auto* rest = o.at<gdw_col_info_t>(&s->col_infos, 1);
    EXPECT_EQ(255u, rest->last);
    EXPECT_EQ(1u, rest->hidden);
}

TEST(XlxSheet, PanesAndSelection) {
    struct Case {
        const char* view;
        uint16_t options;
        biff_pane pane;
        gdw_sheet_sel_t sel;
    } cases[] = {
        {"<sheetView tabSelected=\"1\" topLeftCell=\"B3\"><pane xSplit=\"1\" ySplit=\"2\" "
         "topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/>"
         "<selection activeCell=\"C5\" sqref=\"A1:C5\"/></sheetView>",
         uint16_t(kGdwNewSheetWindowOptions | BIFF_WINDOW2_SELECTED | BIFF_WINDOW2_FROZEN),
         {1, 2, 2, 1, 3},
         {4, 2, 0, 0, 2, 4}},
        {"<sheetView><pane xSplit=\"1200\" ySplit=\"900\" topLeftCell=\"C4\" "
         "activePane=\"topRight\" state=\"split\"/><selection sqref=\"B2:D4 F6\"/></sheetView>",
         kGdwNewSheetWindowOptions,
         {0, 0, 0, 0, 0},
         {1, 1, 3, 3, 1, 1}},
        {"<sheetView><selection sqref=\"A1:C5\" activeCell=\"C5\"/></sheetView>",
         kGdwNewSheetWindowOptions,
         {0, 0, 0, 0, 0},
         {4, 2, 4, 2, 0, 0}},
        {"<sheetView><selection activeCell=\"IV70000\"/></sheetView>",
         kGdwNewSheetWindowOptions,
         {0, 0, 0, 0, 0},
         {0, 255, 0, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        Opened o(BookSheet("", std::string("<sheetViews>") + c.view +
                                   "<sheetView tabSelected=\"1\"/>"
                                   "</sheetViews>"));
        ASSERT_EQ(kResultOk, o.rc) << c.view;
        const gdw_xls_sheet_t* s = o.sheet();
        EXPECT_EQ(c.options, s->window.options) << c.view;
        EXPECT_EQ(c.pane.x, s->pane.x) << c.view;
        EXPECT_EQ(c.pane.y, s->pane.y) << c.view;
        EXPECT_EQ(c.pane.top_row, s->pane.top_row) << c.view;
        EXPECT_EQ(c.pane.left_col, s->pane.left_col) << c.view;
        EXPECT_EQ(c.pane.active_pane, s->pane.active_pane) << c.view;
        EXPECT_EQ(c.sel.active_row, s->sel.active_row) << c.view;
        EXPECT_EQ(c.sel.active_col, s->sel.active_col) << c.view;
        EXPECT_EQ(c.sel.first_row, s->sel.first_row) << c.view;
        EXPECT_EQ(c.sel.first_col, s->sel.first_col) << c.view;
        EXPECT_EQ(c.sel.last_row, s->sel.last_row) << c.view;
        EXPECT_EQ(c.sel.last_col, s->sel.last_col) << c.view;
    }
}

TEST(XlxSheet, PaneOrRangesBeyondTheEngine) {
    // A view scrolled past the edge shows the last row.
    Opened pane(BookSheet("", "<sheetViews><sheetView><pane ySplit=\"1\" topLeftCell=\"A70000\" "
                              "state=\"frozen\"/></sheetView></sheetViews>"));
    ASSERT_EQ(kResultOk, pane.rc);
    EXPECT_EQ(65535u, pane.sheet()->pane.top_row);
    // What lies past the engine's edge without a value (a stored range, merges, formatted
    // blank cells, row formats) is held at the edge or passed over: the sheet opens.
    Opened o(
        BookSheet("<row r=\"2\" s=\"1\" customFormat=\"1\"><c r=\"B2\"><v>5</v></c>"
                  "<c r=\"IW2\" s=\"1\"/><c r=\"XFD2\" s=\"1\"></c></row>"
                  "<row r=\"70000\" ht=\"30\" customHeight=\"1\"><c r=\"A70000\" s=\"1\"/></row>",
                  "<dimension ref=\"A1:XFD70000\"/>",
                  "<mergeCells><mergeCell ref=\"A1:IW1\"/><mergeCell ref=\"IX3:IZ4\"/>"
                  "<mergeCell ref=\"A3:A70000\"/></mergeCells>"));
    ASSERT_EQ(kResultOk, o.rc);
    const gdw_xls_sheet_t* s = o.sheet();
    EXPECT_EQ(1u, gdw_cell_cache_count(const_cast<gdw_cell_cache_t*>(&s->cells)));
    EXPECT_EQ("i:5", Show(o, "B2"));
    EXPECT_EQ(255u, s->last_col);
    EXPECT_EQ(65535u, s->last_row);
    ASSERT_EQ(1u, s->row_infos.count);
    ASSERT_EQ(2u, s->merged_cells.count);
    const auto* first = o.at<cell_rect_t>(const_cast<xls_array*>(&s->merged_cells), 0);
    EXPECT_EQ(255, first->last_col);
    const auto* second = o.at<cell_rect_t>(const_cast<xls_array*>(&s->merged_cells), 1);
    EXPECT_EQ(65535, second->last_row);
    // Formats alone past the edge are no data: nothing was left out.
    EXPECT_FALSE(gdw_wb_left_out_cells(o.wb));
}

TEST(XlxSheet, RowsAndCellsWithoutTheirReferenceFollowTheOneBefore) {
    Opened o(Book("<row><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
                  "<row r=\"4\"><c><v>7</v></c></row><row><c r=\"C5\"><v>8</v></c><c><v>9</v>"
                  "</c></row><row/><row><c><f>SUM(A1:F5)</f></c></row>"));
    ASSERT_EQ(kResultOk, o.rc);
    const struct {
        const char* at;
        const char* want;
    } cells[] = {{"A1", "i:1"}, {"B1", "i:2"}, {"E1", "i:5"}, {"F1", "i:6"},
                 {"A4", "i:7"}, {"C5", "i:8"}, {"D5", "i:9"}, {"A7", "=SUM(A1:F5) -> d:38"}};
    for (const auto& c : cells)
        EXPECT_EQ(c.want, Show(o, c.at)) << c.at;
    EXPECT_EQ("none", Show(o, "A2"));
}

TEST(XlxSheet, CellsOtherWritersLeaveHalfDone) {
    // A shared-string cell with an empty index, inline-string cells that carry v.
    Opened o(Book("<row r=\"1\"><c r=\"A1\" t=\"s\" s=\"0\"><v/></c>"
                  "<c r=\"B1\" t=\"inlineStr\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
                  "<c r=\"C1\" t=\"inlineStr\"><v>plain</v></c>"
                  "<c r=\"D1\" t=\"inlineStr\"><is><t>is</t></is><v>v</v></c></row>"));
    ASSERT_EQ(kResultOk, o.rc);
    EXPECT_EQ("empty", Show(o, "A1"));
    EXPECT_EQ("=\"x\"&\"y\" -> s:xy", Show(o, "B1"));
    EXPECT_EQ("s:plain", Show(o, "C1"));
    EXPECT_EQ("s:is", Show(o, "D1"));
}

TEST(XlxSheet, WithoutADimensionTheUsedRangeIsTheCellsRead) {
    // As openpyxl's write-only mode writes: no dimension element. A stored range smaller than
    // the cells ("A1", as some writers leave it) grows to them.
    for (const char* before : {"", "<dimension ref=\"A1\"/>"}) {
        Opened o(BookSheet("<row r=\"2\"><c r=\"B2\"><v>4</v></c></row>"
                           "<row r=\"3\"><c r=\"B3\"><v>8</v></c><c r=\"D3\"><f>SUM(B:B)</f></c>"
                           "<c r=\"E3\"><f>AVERAGE(B2:B3)</f></c></row>",
                           before));
        ASSERT_EQ(kResultOk, o.rc) << before;
        const gdw_xls_sheet_t* s = o.sheet();
        EXPECT_EQ(*before ? 0u : 1u, s->first_col) << before;
        EXPECT_EQ(*before ? 0u : 1u, s->first_row) << before;
        EXPECT_EQ(4u, s->last_col) << before;
        EXPECT_EQ(2u, s->last_row) << before;
        EXPECT_EQ("=SUM(B:B) -> d:12", Show(o, "D3")) << before;
        EXPECT_EQ("=AVERAGE(B2:B3) -> d:6", Show(o, "E3")) << before;
    }
}

TEST(XlxSheet, SpreadsheetMLUnderAPrefixReadsAsWithout) {
    // Workbook and sheet under x:, relationship ids under another prefix, no bookViews, a cell
    // of inline text: as some generators write them.
    Parts p = Book();
    p["xl/workbook.xml"] =
        std::string("<x:workbook xmlns:x=\"") + kMainNs + "\"><x:sheets><x:sheet name=\"P\" " +
        "sheetId=\"1\" rel:id=\"rId1\" xmlns:rel=\"" + kRelNs + "\"/></x:sheets></x:workbook>";
    p["xl/worksheets/sheet1.xml"] =
        std::string("<x:worksheet xmlns:x=\"") + kMainNs + "\"><x:sheetData><x:row r=\"1\">" +
        "<x:c r=\"A1\"><x:v>3</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>in</x:t></x:is>" +
        "</x:c><x:c r=\"C1\"><x:f>A1*2</x:f></x:c></x:row></x:sheetData>" +
        "<x:mergeCells><x:mergeCell ref=\"D1:E2\"/></x:mergeCells></x:worksheet>";
    Opened o(p);
    ASSERT_EQ(kResultOk, o.rc);
    EXPECT_EQ("P", Utf8(gdw_sheet_name(o.wb, 0)));
    EXPECT_EQ("i:3", Show(o, "A1"));
    EXPECT_EQ("s:in", Show(o, "B1"));
    EXPECT_EQ("=A1*2 -> d:6", Show(o, "C1"));
    EXPECT_EQ(1u, o.sheet()->merged_cells.count);
}

TEST(XlxSheet, FrozenSplitsOutsideTheSheetAreHeldAtItsEdge) {
    const struct {
        const char* split;
        uint16_t x, y;
    } cases[] = {{"xSplit=\"4444444441\" ySplit=\"4444444441\"", 256, 65535},
                 {"xSplit=\"-3\" ySplit=\"1e300\"", 0, 65535},
                 {"xSplit=\"2.5\" ySplit=\"NaN\"", 2, 0}};
    for (const auto& c : cases) {
        Opened o(BookSheet("", std::string("<sheetViews><sheetView><pane ") + c.split +
                                   " state=\"frozen\"/></sheetView></sheetViews>"));
        ASSERT_EQ(kResultOk, o.rc) << c.split;
        EXPECT_EQ(c.x, o.sheet()->pane.x) << c.split;
        EXPECT_EQ(c.y, o.sheet()->pane.y) << c.split;
    }
}

TEST(XlxSheet, UsedRangeMergedRangesProtectionAndDrawings) {
    Parts parts = BookSheet("", "<dimension ref=\"C5:A1\"/>",
                            "<sheetProtection sheet=\"true\" objects=\"1\" formatCells=\"0\" "
                            "selectLockedCells=\"1\" password=\"CC1A\"/>"
                            "<mergeCells><mergeCell ref=\"B2:C3\"/></mergeCells>"
                            "<drawing r:id=\"rId4\"/><legacyDrawing r:id=\"rId5\"/>");
    parts["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId4", "drawing", "../drawings/drawing1.xml") +
             Rel("rId5", "vmlDrawing", "/xl/drawings/vmlDrawing1.vml"));
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    const gdw_xls_sheet_t* s = o.sheet();
    EXPECT_EQ(0u, s->first_col);
    EXPECT_EQ(0u, s->first_row);
    EXPECT_EQ(2u, s->last_col);
    EXPECT_EQ(4u, s->last_row);
    EXPECT_EQ(1, s->is_protected);
    EXPECT_EQ((0x3BFFu & ~0x0004u) | 0x0400u, s->protected_actions);
    ASSERT_EQ(1u, s->merged_cells.count);
    const auto* m = o.at<cell_rect_t>(const_cast<xls_array*>(&s->merged_cells), 0);
    EXPECT_EQ(1, m->first_row);
    EXPECT_EQ(2, m->last_col);
    gdw_sheet_ident_t* ident = s->ident;
    ASSERT_EQ(1u, ident->drawings.count);
    EXPECT_STREQ("xl/drawings/drawing1.xml",
                 o.at<gdw_xlx_related_t>(&ident->drawings, 0)->part_name);
    EXPECT_STREQ("xl/drawings/vmlDrawing1.vml",
                 o.at<gdw_xlx_related_t>(&ident->legacy_drawings, 0)->part_name);
    EXPECT_EQ(5u, ident->relationship_counter);
}

TEST(XlxSheet, Comments) {
    Parts parts = Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    parts["xl/worksheets/_rels/sheet1.xml.rels"] =
        Rels(Rel("rId1", "comments", "../comments1.xml"));
    parts["xl/comments1.xml"] =
        std::string("<comments xmlns=\"") + kMainNs +
        "\"><authors><author>Ann</author></authors><commentList>"
        "<comment ref=\"B2\" authorId=\"0\"><text><r><rPr><b/></rPr><t>Ann:</t></r>"
        "<r><t xml:space=\"preserve\">\r\n tab_x0009_&#65;</t></r></text></comment>"
        "<comment ref=\"C3\"><text><t></t></text></comment>"
        "</commentList></comments>";
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    xls_array* comments = &o.sheet()->comments;
    ASSERT_EQ(2u, comments->count);
    const auto* c0 = o.at<gdw_cache_comment_t>(comments, 0);
    EXPECT_EQ(1u, c0->col);
    EXPECT_EQ(1u, c0->row);
    EXPECT_EQ("Ann:\n tab\tA", Utf8(c0->text));
    EXPECT_EQ(nullptr, o.at<gdw_cache_comment_t>(comments, 1)->text);

    parts["xl/comments1.xml"] = std::string("<comments xmlns=\"") + kMainNs +
                                "\"><commentList><comment><text/></comment></commentList>"
                                "</comments>";
    Opened missing(parts);
    EXPECT_EQ(kErrCannotHandle, missing.rc);
}

// Opened empty, the sheet would be saved over the file without its cells.
TEST(XlxSheet, AWorksheetWithoutItsPartRefusesTheWorkbook) {
    Parts parts = Book();
    parts.erase("xl/worksheets/sheet1.xml");
    Opened o(parts);
    EXPECT_EQ(kErrXlxSheetPartMissing, o.rc);
}

TEST(XlxSheet, CellsOutOfOrderStaySortedAndTheFirstOfTwinsStands) {
    Opened o(Book("<row r=\"3\"><c r=\"B3\"><v>3</v></c></row>"
                  "<row r=\"1\"><c r=\"C1\"><v>2</v></c><c r=\"A1\"><v>1</v></c>"
                  "<c r=\"A1\"><v>9</v></c></row>"));
    ASSERT_EQ(kResultOk, o.rc);
    const gdw_xls_sheet_t* s = o.sheet();
    ASSERT_EQ(3u, gdw_cell_cache_count(&s->cells));
    uint32_t col = 0, row = 0;
    ASSERT_TRUE(gdw_cell_cache_key_at(&s->cells, 0, &col, &row));
    EXPECT_EQ(0u, col);
    EXPECT_EQ(0u, row);
    ASSERT_TRUE(gdw_cell_cache_key_at(&s->cells, 2, &col, &row));
    EXPECT_EQ(2u, row);
    EXPECT_EQ("i:1", Show(o, "A1"));
}

/// Every cell of the first sheet as "A1=value", in store order.
std::string AllCells(const Opened& o) {
    const gdw_cell_cache_t* cells = &o.sheet()->cells;
    std::string out;
    for (uint32_t i = 0; i < gdw_cell_cache_count(cells); ++i) {
        uint32_t col = 0, row = 0;
        if (!gdw_cell_cache_peek_key(cells, i, &col, &row))
            return out + "?";
        char a1[kGdwXlxRefBufferSize];
        gdw_xlx_format_cell_ref(a1, col, row);
        out += std::string(a1) + "=" + Show(o, a1) + "\n";
    }
    return out;
}

/// The cells with a text child after each c start tag ("x" in `<c r="A1">x<v>1</v></c>`):
/// the same cells to a reader, in a form the sheet reader leaves to the tokenizer.
std::string ThroughTheTokenizer(const std::string& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool cellTag = cells.compare(i, 2, "<c") == 0 && i + 2 < cells.size() &&
                             std::strchr(" \t\r\n>/", cells[i + 2]);
        if (!cellTag) {
            out += cells[i];
            continue;
        }
        char quote = 0;
        size_t j = i;
        for (; j < cells.size() && (quote || cells[j] != '>'); ++j)
            if (cells[j] == '"' || cells[j] == '\'')
                quote = quote == cells[j] ? 0 : quote ? quote : cells[j];
        if (cells[j - 1] == '/')
            out += cells.substr(i, j - 1 - i) + ">x</c>";
        else
            out += cells.substr(i, j + 1 - i) + "x";
        i = j;
    }
    return out;
}

TEST(XlxSheet, CellsReadFromTheInputDirectlyReadAsThroughTheTokenizer) {
    std::string hugeRow = "<row r=\"3\">";
    for (int i = 0; i < 200; ++i)
        hugeRow += "<c t=\"str\"><v>" + std::string(490, char('a' + i % 26)) + "&amp;</v></c>";
    hugeRow += "</row><row r=\"4\"><c r=\"B4\" t=\"str\"><v>" + std::string(70000, 'z') +
               "</v></c><c><v>5</v></c></row>";
    const std::string cases[] = {
        // Entities, character references, escapes and line ends in v and f.
        "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a&lt;b&#65;&#x42;_x0043_&amp;amp;\r\nz</v></c>"
        "<c r=\"B1\"><f>IF(1&gt;0,\"&quot;&amp;\",\"\")</f><v>x</v></c>"
        "<c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D1\"><v> 7 </v></c></row>",
        // CDATA, comments and processing instructions in a cell.
        "<row r=\"1\"><c r=\"A1\" t=\"str\"><v><![CDATA[<b>&amp;]]></v></c>"
        "<c r=\"B1\"><!-- c --><v>2</v></c><c r=\"C1\"><?pi?><v>3</v></c></row>",
        // Attributes in any order, single quotes, blanks and line ends around them, twins.
        "<row r=\"1\"><c t=\"b\" s=\"0\" r=\"B1\"><v>1</v></c><c\n r='C1'\tt='str' ><v>q</v></c>"
        "<c r=\"D1\" r=\"E1\" t=\"n\" t=\"str\"><v>4</v></c><c r = \"E1\"><v>5</v></c>"
        "<c r=\"F1\"t=\"str\"><v>6</v></c><c r=\"A1\" s=\"99999\" x:y=\"1\"><v>0</v></c></row>",
        // Cells without r after cells with one, an empty v, empty cells, blanks between.
        "<row r=\"1\"><c><v>1</v></c>\n  <c r=\"C1\"/><c><v/></c> <c s=\"0\"></c>"
        "<c>\n<v>9</v>\n</c></row><row><c r=\"B2\"><v></v></c><c/><c><v>3</v></c></row>",
        // Inline strings, a namespace declared on a cell, a prefixed child, unknown children.
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>in</t></is></c>"
        "<c r=\"B1\" xmlns:q=\"urn:q\"><v>2</v></c><c r=\"C1\"><q:v xmlns:q=\"urn:q\">3</q:v></c>"
        "<c r=\"D1\"><extLst/><v>4</v></c><c r=\"E1\"><v>5</v><v>6</v></c></row>",
        // Shared and array formulas, a formula without its value, an f with no text.
        "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">"
        "A1*2</f><v>4</v></c></row><row r=\"2\"><c r=\"B2\"><f t='shared' si='0'/></c>"
        "<c r=\"C2\"><f t=\"array\" ref=\"C2:C3\">A1+1</f><v>3</v></c>"
        "<c r=\"D2\"><f>A1+</f></c><c r=\"E2\"><f/><v>1</v></c></row>",
        // Cells the engine refuses or passes over.
        "<row r=\"1\"><c r=\"A1\" t=\"date\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"A1:B1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:\">1</f></c></row>",
        "<row r=\"1\"><c r=\"IW1\" s=\"0\"/><c r=\"B1\"><v>1</v></c><c r=\"IX1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"a1\"><v>1</v></c><c r=\"$B$1\"><v>2</v></c><c r=\"C01\"><v>3</v></c>"
        "</row>",
        // Rows longer than the tokenizer's input buffer, and a cell that is.
        hugeRow,
    };
    for (const std::string& cells : cases) {
        Opened direct(Book(cells));
        Opened tokenized(Book(ThroughTheTokenizer(cells)));
        ASSERT_EQ(tokenized.rc, direct.rc) << cells.substr(0, 200);
        if (direct.rc == kResultOk)
            EXPECT_EQ(AllCells(tokenized), AllCells(direct)) << cells.substr(0, 200);
    }
}

/// Every cell of the first sheet in store order, to the bit: place, format, quote flag, and
/// the value's kind with an integer as such, a double in hexadecimal, a text in UTF-8 (a
/// formula as Show gives it); then the used range.
std::string ExactCells(const Opened& o) {
    const gdw_xls_sheet_t* s = o.sheet();
    gdw_cell_cache_t* cells = const_cast<gdw_cell_cache_t*>(&s->cells);
    std::string out;
    for (uint32_t i = 0; i < gdw_cell_cache_count(cells); ++i) {
        ResultCode rc = kResultOk;
        xls_cell_t* cell = gdw_cell_cache_access(cells, i, &rc);
        if (!cell)
            return out + "?";
        char a1[kGdwXlxRefBufferSize];
        gdw_xlx_format_cell_ref(a1, cell->col, cell->row);
        char head[64];
        std::snprintf(head, sizeof head, "%s xf%u%s=", a1, unsigned(cell->xf),
                      (cell->flags & XLS_CELL_QUOTE_PREFIX) ? " quoted" : "");
        out += head;
        char number[64];
        if (cell->value.kind == XLS_VALUE_PLAIN &&
            cell->value.basic.kind == XLS_BASIC_DOUBLE) {
            std::snprintf(number, sizeof number, "d:%a", cell->value.basic.number);
            out += number;
        } else if (cell->value.kind == XLS_VALUE_PLAIN) {
            out += Basic(cell->value.basic);
        } else {
            out += Show(o, a1);
        }
        out += "\n";
        gdw_cell_unpin(cell);
    }
    return out + "used " + std::to_string(s->first_col) + "," + std::to_string(s->first_row) +
           ":" + std::to_string(s->last_col) + "," + std::to_string(s->last_row);
}

/// A book of `cells` with three cell formats and four shared strings (two read as numbers).
Parts FormattedBook(const std::string& cells) {
    Parts p = Book(cells, Sst("<si><t>w</t></si><si><t>12</t></si><si><t> 3e2</t></si>"
                              "<si><t>x</t></si>"));
    p["xl/styles.xml"] = Styles(
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"2\"/><xf numFmtId=\"10\"/>"
        "</cellXfs>");
    return p;
}

// Number and shared-string cells of the usual form are read in one pass over the input; every
// other form goes the general way. Each case must give the same cells, to the bit, as the
// tokenizer gives for the same cells: numbers at the edges of each way of reading them (int32,
// 19 digits, 2^53, 22 places, the full conversion, texts that are no plain number), shared
// strings (read as numbers or not, indexes past the table or too long), formats, places at
// and past the grid's and the engine's edges, attribute forms, and rows far longer than the
// input buffer, with long numbers across its edges.
TEST(XlxSheet, ValueCellsInOnePassReadAsThroughTheTokenizer) {
    const char* numbers[] = {
        "0", "-0", "7", "007", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "4294967296", "9007199254740992", "9007199254740993", "1234567890123456789",
        "12345678901234567890", "0000000000000000000001", "-00000000000000000000012",
        "1373.03", "8263.559999999999", "9760.709999999999", "0.1", "-2.5", "1.", ".5", "-.5",
        "0.0000000000000000000001", "0.00000000000000000000001", "123456789.0123456789",
        "1.7976931348623157", "4.9406564584124654", "99999999999999999999999.5", "-", ".",
        "-.", "1e5", "1E-3", "+3", " 7", "7 ", "1..2", "1-", "--1", "0x10", "1,5", "inf",
        "&#49;", "1&amp;", "_x0031_"};
    std::string numberRow = "<row r=\"1\">";
    for (size_t i = 0; i < std::size(numbers); ++i) {
        char a1[kGdwXlxRefBufferSize];
        gdw_xlx_format_cell_ref(a1, uint32_t(i), 0);
        numberRow += std::string("<c r=\"") + a1 + "\"" + (i % 2 ? " t=\"n\"" : "") +
                     (i % 3 ? " s=\"1\"" : "") + "><v>" + numbers[i] + "</v></c>";
    }
    numberRow += "</row>";
    // A row of 4,000 cells (about 150 KB), numbers of 1 to 40 digits, then one of 5,000 digits
    // and one of 70,000: cells cross the input buffer's edges at every offset.
    std::string longRow = "<row r=\"2\">";
    std::string digits;
    for (int i = 0; i < 4000; ++i) {
        digits = std::to_string(1000003ull * uint64_t(i + 1) % 998244353ull);
        while (digits.size() < size_t(1 + i % 40))
            digits += char('0' + (digits.size() * 7 + size_t(i)) % 10);
        if (i % 5 == 1)
            digits.insert(digits.size() / 2, ".");
        if (i % 7 == 3)
            digits.insert(0, "-");
        char a1[kGdwXlxRefBufferSize];
        gdw_xlx_format_cell_ref(a1, uint32_t(i % 250), uint32_t(1 + i / 250));
        const std::string formula = "<f>SUM(A" + std::to_string(2 + i / 250) + ":B" +
                                    std::to_string(2 + i / 250) + ")*" + digits + "</f>";
        longRow += std::string("<c r=\"") + a1 + "\" s=\"" + std::to_string(i % 4) + "\"" +
                   (i % 11 == 0   ? " t=\"s\"><v>" + std::to_string(i % 4)
                    : i % 13 == 5 ? ">" + formula + "<v>" + digits
                                  : "><v>" + digits) +
                   "</v></c>" + (i % 250 == 249 ? "</row><row>" : "");
    }
    longRow += "<c r=\"A30\"><v>1" + std::string(5000, '0') + ".5</v></c>" +
               "<c r=\"B30\"><v>2" + std::string(70000, '1') + "</v></c></row>";
    const std::string cases[] = {
        numberRow,
        longRow,
        // Shared strings: a text, texts that read as numbers, an empty index, indexes that
        // are no plain digits, and formats past the table or not plain digits.
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"2\"><v>1</v></c>"
        "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v></v></c>"
        "<c r=\"E1\" t=\"s\"><v>0000000003</v></c><c r=\"F1\" t=\"s\"><v> 1</v></c>"
        "<c r=\"G1\" t=\"s\"><v>+1</v></c><c r=\"H1\" t=\"s\" s=\"3\"><v>3</v></c>"
        "<c r=\"I1\" s=\"99999\"><v>1</v></c><c r=\"J1\" s=\"\"><v>1</v></c>"
        "<c r=\"K1\" s=\"02\"><v>1</v></c><c r=\"L1\" s=\"4294967298\"><v>1</v></c>"
        "<c r=\"M1\" s=\" 1\"><v>1</v></c><c r=\"N1\" s=\"-1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c></row>",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99999999999</v></c></row>",
        // Places: the engine's last cell, blank cells past it (dropped), a place given twice,
        // forms CellPlace reads the long way, cells out of order, twins out of order and in.
        "<row r=\"2\"><c r=\"G2\"><v>8</v></c><c r=\"G2\"><v>9</v></c></row>"
        "<row r=\"3\"><c r=\"IV65536\" s=\"1\"><v>1</v></c><c r=\"IW3\" s=\"1\"/>"
        "<c r=\"A65537\" s=\"2\"/><c r=\"XFD1048576\"/><c r=\"B3\" r=\"C3\"><v>2</v></c>"
        "<c r=\"A3\"><v>3</v></c><c r=\"A3\"><v>4</v></c><c r=\"D03\"><v>5</v></c>"
        "<c r=\"$E$3\"><v>6</v></c><c r=\"f3\"><v>7</v></c></row>",
        "<row r=\"1\"><c r=\"IW1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"IW1\"><f>1</f></c></row>",
        // Formulas: plain, without v, with an empty v, blanks between children, a cached
        // error, texts to decode or with underscores, another type, v before f, text that
        // fails to parse, an unknown function, attributes on f.
        "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>1+2</f><v>3</v></c>"
        "<c r=\"C1\"><f>A1*2</f></c><c r=\"D1\" t=\"n\"><f>A1&amp;\"x\"</f><v>2x</v></c>"
        "<c r=\"E1\" t=\"str\"><f>\"a\"</f><v>a</v></c><c r=\"F1\"><f>A1+1</f><v>4_x0031_</v>"
        "</c><c r=\"G1\"><f>SUM(A1:E1)</f><v></v></c><c r=\"H1\" s=\"2\">\n<f>A1</f>\n<v>2</v>\n"
        "</c><c r=\"I1\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"J1\"><f>A1+</f><v>1</v></c>"
        "<c r=\"K1\"><f>NOSUCHFN(1)</f><v>2</v></c><c r=\"L1\"><v>1</v><f>A1</f></c>"
        "<c r=\"M1\"><f>\"a_b\"&amp;A1</f><v>a_b2</v></c><c r=\"N1\"><f>A1\r\n+1</f><v>3</v>"
        "</c><c r=\"O1\"><f t=\"normal\">A1</f><v>2</v></c><c r=\"P1\" t=\"s\"><f>A1</f><v>0</v>"
        "</c><c r=\"Q1\"><f>A1</f><v>1E3</v></c><c r=\"R1\"><f>A1</f><v>2&amp;</v></c></row>",
        "<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>",
        // Attribute and child forms: single quotes, blanks and line ends, no blank between
        // attributes, another attribute, a type given twice, a v with blanks in its tags, a
        // second v, an empty v, a cell without r after one with it.
        "<row r=\"1\"><c r='A1' t='n' s='1'><v>1</v></c><c\tr=\"B1\"\n s=\"2\" >\n<v>2</v>\r\n"
        "</c><c r=\"C1\"s=\"1\"><v>3</v></c><c r=\"D1\" cm=\"1\"><v>4</v></c>"
        "<c r=\"E1\" t=\"s\" t=\"n\"><v>0</v></c><c r=\"F1\"><v >6</v></c>"
        "<c r=\"G1\"><v>7</v ></c><c r=\"H1\"><v>8</v><v>9</v></c><c r=\"I1\"><v/></c>"
        "<c r=\"J1\" t=\"n\"/><c r=\"K1\" t=\"s\"/><c><v>12</v></c><c r=\"M1\" t=\"N\"><v>1</v>"
        "</c></row>",
    };
    for (const std::string& cells : cases) {
        Opened direct(FormattedBook(cells));
        Opened tokenized(FormattedBook(ThroughTheTokenizer(cells)));
        ASSERT_EQ(tokenized.rc, direct.rc) << cells.substr(0, 300);
        if (direct.rc == kResultOk)
            EXPECT_EQ(ExactCells(tokenized), ExactCells(direct)) << cells.substr(0, 300);
    }
    // The cases reach what they are meant to: formats kept, integers kept as such, long
    // numbers read in full, texts that read as numbers quoted.
    Opened numbersRead(FormattedBook(numberRow));
    ASSERT_EQ(kResultOk, numbersRead.rc);
    const std::string read = ExactCells(numbersRead);
    EXPECT_NE(std::string::npos, read.find("E1 xf1=i:2147483647")) << read;
    EXPECT_NE(std::string::npos, read.find("F1 xf1=d:0x1p+31")) << read;
    EXPECT_NE(std::string::npos, read.find("Q1 xf1=d:0x1.023c7ae147ae1p+13")) << read;
    EXPECT_NE(std::string::npos, read.find("R1 xf1=d:0x1.3105ae147ae14p+13")) << read;
    Opened stringsRead(FormattedBook(cases[2]));
    ASSERT_EQ(kResultOk, stringsRead.rc);
    EXPECT_NE(std::string::npos, ExactCells(stringsRead).find("B1 xf2 quoted=s:12"));
    // Of twins the first stands, in order as out of it.
    Opened placesRead(FormattedBook(cases[5]));
    ASSERT_EQ(kResultOk, placesRead.rc);
    const std::string places = ExactCells(placesRead);
    EXPECT_NE(std::string::npos, places.find("A3 xf0=i:3\nB3 xf0=i:2\n")) << places;
    EXPECT_NE(std::string::npos, places.find("G2 xf0=i:8\nA3")) << places;
}

// Formulas down a column whose texts differ only in their relative rows are read as copies
// of the first one's nodes: each must be what parsing its own text at its own cell gives. The
// patterns hold what looks like a row and is not one (absolute rows, texts, sheet names that
// read as cells, exponents, whole columns ending at the last row, lowercase, columns past the
// last), the same text in two columns, sheet-qualified references, a defined name, and texts
// that fail to parse.
TEST(XlxSheet, FormulasOfOneShapeDownAColumnReadAsTheirOwnParse) {
    const char* patterns[] = {
        "SUM(B{r}:R{r})",
        "AVERAGE(B{r}:R{r})",
        "B{r}*2",
        "B{r}*2", // the same texts one column on: their column offsets differ
        "$B${r}+B{r}",
        "B$2+$B{r}-B{p}*B{n}",
        "\"B{r}\"&B{r}&\"x\"\"B{r}\"",
        "Two!B{r}*2+'Two'!$C{r}",
        "AB{r}!C{r}",
        "SUM(AB{r}:AB{n}!C{r})",
        "1E{r}+B{r}",
        "SUM(B{p}:B$65536)",
        "SUM({r}:{r})+SUM(B:B)",
        "b{r}+c{r}",
        "IW{r}+B{r}",
        "Rate*B{r}",
        "B{r} B{r}:C{r}",
        "ROW()+LOG10(B{r})",
        "#REF!+B{r}",
        "SUM(B{r}:",
        "IF(B{r}>0,B{p},\"B{r}\")",
    };
    constexpr int kFirstRow = 2, kLastRow = 3 + 3; // sheets AB2 to AB4: rows 2 and 3 use them
    const size_t columns = sizeof patterns / sizeof patterns[0];
    auto text = [](std::string t, int row) {
        for (const auto& [mark, value] :
             {std::pair<const char*, int>{"{r}", row}, {"{p}", row - 1}, {"{n}", row + 1}}) {
            for (size_t at; (at = t.find(mark)) != std::string::npos;)
                t.replace(at, 3, std::to_string(value));
        }
        return t;
    };
    auto escaped = [](const std::string& t) {
        std::string out;
        for (char c : t)
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        return out;
    };
    std::string cells;
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        cells += "<row r=\"" + std::to_string(row) + "\">";
        for (size_t c = 0; c < columns; ++c) {
            const bool abSheets = std::strstr(patterns[c], "AB{r}") != nullptr;
            if (abSheets && row > 3)
                continue;
            char a1[kGdwXlxRefBufferSize];
            gdw_xlx_format_cell_ref(a1, uint32_t(20 + c), uint32_t(row - 1));
            cells += std::string("<c r=\"") + a1 + "\"><f>" + escaped(text(patterns[c], row)) +
                     "</f><v>0</v></c>";
        }
        cells += "</row>";
    }
    Parts parts = Book(cells);
    std::string sheets = "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>";
    std::string rels = Rel("rId1", "worksheet", "worksheets/sheet1.xml");
    int n = 1;
    for (const char* name : {"Two", "AB2", "AB3", "AB4"}) {
        ++n;
        const std::string id = "rId" + std::to_string(n);
        const std::string part = "worksheets/sheet" + std::to_string(n) + ".xml";
        sheets += std::string("<sheet name=\"") + name + "\" sheetId=\"" + std::to_string(n) +
                  "\" r:id=\"" + id + "\"/>";
        rels += Rel(id, "worksheet", part);
        parts["xl/" + part] = Worksheet("");
        std::string& types = parts["[Content_Types].xml"];
        types.insert(types.rfind("</Types>"),
                     Override("/xl/" + part, "spreadsheetml.worksheet+xml"));
    }
    parts["xl/workbook.xml"] =
        WorkbookXml(sheets, "<bookViews><workbookView/></bookViews>",
                    "<definedNames><definedName name=\"Rate\">One!$A$1</definedName>"
                    "</definedNames>");
    parts["xl/_rels/workbook.xml.rels"] = Rels(rels);
    Opened o(parts);
    ASSERT_EQ(kResultOk, o.rc);
    auto* sheet = reinterpret_cast<xls_sheet_t*>(o.sheet());
    auto render = [&](const xls_packed_expr_t& e, int32_t col, int32_t row) {
        if (e.flags & XLS_EXPR_UNPARSED)
            return "text:" + Utf8(e.text);
        uint16_t* out = nullptr;
        EXPECT_EQ(kResultOk, xls_expr_to_input_str(sheet, row, col, &e, &out, nullptr));
        std::string r = std::to_string(e.count) + " nodes: " + Utf8(out);
        std::free(out);
        return r;
    };
    int compared = 0;
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        for (size_t c = 0; c < columns; ++c) {
            const int32_t col = int32_t(20 + c);
            const std::string formula = text(patterns[c], row);
            ResultCode rc = kResultOk;
            xls_cell_t* cell =
                gdw_cell_cache_find_cell(&o.sheet()->cells, uint32_t(col), uint32_t(row - 1), &rc);
            if (std::strstr(patterns[c], "AB{r}") && row > 3) {
                EXPECT_EQ(nullptr, cell);
                continue;
            }
            ASSERT_NE(nullptr, cell) << formula;
            ASSERT_EQ(uint32_t(XLS_VALUE_FORMULA), cell->value.kind) << formula;
            const std::string read = render(cell->value.formula.expr, col, row - 1);
            gdw_cell_unpin(cell);
            std::u16string units(formula.begin(), formula.end());
            xls_parser_error_t error{};
            xls_packed_expr_t parsed{};
            ASSERT_EQ(kResultOk, xls_parser(reinterpret_cast<const uint16_t*>(units.c_str()),
                                            nullptr, sheet, col, row - 1, &error, &parsed));
            const std::string want =
                error.code ? "text:=" + formula : render(parsed, col, row - 1);
            expr_free(&parsed, 1);
            EXPECT_EQ(want, read) << formula << " at row " << row;
            ++compared;
        }
    }
    EXPECT_EQ(compared, int(columns) * (kLastRow - kFirstRow + 1) - 2 * 3);
}

// Cells with a value or formula past column IV or row 65,536 are left out, the rest of the
// sheet read; each way the reader takes a cell (straight from the input, a formula straight
// from it, the tokenizer) notes where they were. A shared formula reaching past the edge keeps
// its part inside.
TEST(XlxSheet, CellsPastTheEdgeAreLeftOutAndNoted) {
    struct Case {
        const char* rows;
        const char* kept; // AllCells
        uint32_t col_cells, first_col, last_col, row_cells, first_row, last_row;
    } cases[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"IV1\"><v>2</v></c>"
         "<c r=\"IW1\"><v>3</v></c><c r=\"KY1\"><v>4</v></c></row>",
         "A1=i:1\nIV1=i:2\n", 2, 256, 310, 0, 0, 0},
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"IX1\"><f>1+1</f><v>2</v></c></row>",
         "A1=i:1\n", 1, 257, 257, 0, 0, 0},
        {"<row r=\"1\"><c r=\"B1\" t=\"str\"><v>x</v></c>"
         "<c r=\"JA1\" t=\"inlineStr\"><is><t>y</t></is></c></row>"
         "<row r=\"70000\"><c r=\"C70000\" t=\"b\"><v>1</v></c></row>",
         "B1=s:x\n", 1, 260, 260, 1, 69999, 69999},
        {"<row r=\"2\"><c r=\"IU2\"><f t=\"shared\" ref=\"IU2:IW2\" si=\"0\">1+1</f>"
         "<v>2</v></c><c r=\"IV2\"><f t=\"shared\" si=\"0\"/><v>2</v></c>"
         "<c r=\"IW2\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>",
         // Every formula parses, so the workbook is recalculated at open: doubles.
         "IU2==1+1 -> d:2\nIV2==1+1 -> d:2\n", 1, 256, 256, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Opened o(BookSheet(c.rows, "<dimension ref=\"A1:KY1\"/>"));
        ASSERT_EQ(kResultOk, o.rc);
        EXPECT_EQ(c.kept, AllCells(o));
        const gdw_left_out_t& out = o.sheet()->left_out;
        EXPECT_EQ(c.col_cells, out.col_cells);
        if (c.col_cells) {
            EXPECT_EQ(c.first_col, out.first_col);
            EXPECT_EQ(c.last_col, out.last_col);
        }
        EXPECT_EQ(c.row_cells, out.row_cells);
        if (c.row_cells) {
            EXPECT_EQ(c.first_row, out.first_row);
            EXPECT_EQ(c.last_row, out.last_row);
        }
        EXPECT_TRUE(gdw_wb_left_out_cells(o.wb));
    }
}

// A workbook that left cells out opens read-only through the module interface: it says which
// columns, reports itself locked, and refuses save and save as with their own code, leaving the
// file as it was and no new file behind.
TEST(XlxSheet, AWorkbookThatLeftCellsOutIsNeverSaved) {
    testsupport::ScopedDir dir;
    const std::string path = dir.str() + "/wide.xlsx";
    WriteZip(path, BookSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"IW1\"><v>2</v></c>"
                             "<c r=\"KY1\"><v>3</v></c></row>",
                             "<dimension ref=\"A1:KY1\"/>"));
    const std::string scratch = dir.str() + "/scratch";
    ASSERT_EQ(0, ::mkdir(scratch.c_str(), 0700));
    const auto units = [](const std::string& text) {
        std::u16string wide(text.begin(), text.end());
        return wide;
    };
    const std::u16string folder = units(scratch), file = units(path),
                         other = units(dir.str() + "/other.xlsx");
    const auto w = [](const std::u16string& s) {
        return reinterpret_cast<const uint16_t*>(s.c_str());
    };
    gdw_file* h = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_file_instance(nullptr, w(folder), &h));
    ASSERT_EQ(kResultOk, gdw_open_file(h, w(file), nullptr, nullptr));
    gdw_left_out out{};
    ASSERT_EQ(kResultOk, gdw_file_left_out(h, 0, &out));
    EXPECT_EQ(2u, out.col_cells);
    EXPECT_EQ(256u, out.first_col);
    EXPECT_EQ(310u, out.last_col);
    EXPECT_EQ(0u, out.row_cells);
    bool locked = false;
    EXPECT_EQ(kErrWriteProtected, gdw_locked_by_unsupported_feature(h, &locked));
    std::string before;
    {
        std::ifstream in(path, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(kErrCellsLeftOut, gdw_save_file(h, nullptr));
    EXPECT_EQ(kErrCellsLeftOut, gdw_save_file_as(h, w(other), nullptr));
    EXPECT_EQ(kErrCellsLeftOut, gdw_save_file_as_replacing(h, w(file), nullptr));
    std::string after;
    {
        std::ifstream in(path, std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(before, after);
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "/other.xlsx"));
    gdw_close_file(h);
    gdw_release_file_instance(&h);
}

// A sheet the package cannot give, or a part cut short, refuses the whole workbook with a code
// that names the damage: an empty sheet opened with success would be saved over the file
// without its cells. Each case damages a two-sheet workbook whose sheets both hold a cell.
TEST(XlxDamage, SheetsThatCannotBeReadRefuseTheWorkbook) {
    const auto two = [] {
        Parts p = Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                       Sst("<si><t>one</t></si><si><t>two</t></si>"));
        p["xl/workbook.xml"] = WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                                           "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>");
        p["xl/_rels/workbook.xml.rels"] = Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                               Rel("rId2", "worksheet", "worksheets/sheet2.xml") +
                                               Rel("rId3", "styles", "styles.xml"));
        p["xl/worksheets/sheet2.xml"] =
            Worksheet("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c></row>");
        return p;
    };
    const auto cut = [](const std::string& text, const char* before) {
        const size_t at = text.find(before);
        EXPECT_NE(std::string::npos, at) << before;
        return text.substr(0, at);
    };
    ASSERT_EQ(kResultOk, Opened(two()).rc);
    struct Case {
        const char* what;
        std::function<void(Parts&)> damage;
        ResultCode want;
    };
    const Case cases[] = {
        {"worksheet part missing", [](Parts& p) { p.erase("xl/worksheets/sheet2.xml"); },
         kErrXlxSheetPartMissing},
        {"relationship to no part",
         [](Parts& p) {
             p["xl/_rels/workbook.xml.rels"] =
                 Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      Rel("rId2", "worksheet", "worksheets/sheet9.xml"));
         },
         kErrXlxSheetPartMissing},
        {"no relationship for the sheet",
         [](Parts& p) {
             p["xl/_rels/workbook.xml.rels"] =
                 Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml"));
         },
         kErrXlxSheetUnlinked},
        {"workbook relationships part missing",
         [](Parts& p) { p.erase("xl/_rels/workbook.xml.rels"); }, kErrXlxSheetUnlinked},
        {"workbook relationships part cut inside a relationship",
         [&](Parts& p) {
             p["xl/_rels/workbook.xml.rels"] =
                 cut(p["xl/_rels/workbook.xml.rels"], "worksheets/sheet2.xml");
         },
         kErrXlxRelsDamaged},
        {"workbook relationships part cut between relationships",
         [&](Parts& p) {
             p["xl/_rels/workbook.xml.rels"] =
                 cut(p["xl/_rels/workbook.xml.rels"], "<Relationship Id=\"rId2\"");
         },
         kErrXlxRelsDamaged},
        {"worksheet part cut in its cells",
         [&](Parts& p) {
             p["xl/worksheets/sheet2.xml"] = cut(p["xl/worksheets/sheet2.xml"], "<v>1");
         },
         kErrXlxWorksheetDamaged},
        {"worksheet part cut after its cells",
         [&](Parts& p) {
             p["xl/worksheets/sheet2.xml"] = cut(p["xl/worksheets/sheet2.xml"], "</worksheet>");
         },
         kErrXlxWorksheetDamaged},
        {"worksheet attribute without its closing quotation mark",
         [](Parts& p) {
             p["xl/worksheets/sheet2.xml"] = Worksheet("<row r=\"2\"><c r=\"B2></c></row>");
         },
         kErrXlxWorksheetDamaged},
        {"styles part cut",
         [&](Parts& p) {
             p["xl/styles.xml"] =
                 Styles("<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>");
             p["xl/styles.xml"] = cut(p["xl/styles.xml"], "<sz");
         },
         kErrXlxStylesDamaged},
        {"shared strings part cut",
         [&](Parts& p) { p["xl/sharedStrings.xml"] = cut(p["xl/sharedStrings.xml"], "two"); },
         kErrXlxStringsDamaged},
        {"workbook part cut",
         [&](Parts& p) { p["xl/workbook.xml"] = cut(p["xl/workbook.xml"], "<sheet name=\"Two\""); },
         kErrXlxWorkbookPartDamaged},
        {"content types part cut",
         [&](Parts& p) {
             p["[Content_Types].xml"] =
                 cut(p["[Content_Types].xml"], "<Override PartName=\"/xl/styles");
         },
         kErrXlxContentTypesDamaged},
        {"no workbook part", [](Parts& p) { p.erase("xl/workbook.xml"); }, kErrXlxNoWorkbookPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parts p = two();
        c.damage(p);
        Opened o(p);
        EXPECT_EQ(c.want, o.rc);
        // The words say what is damaged, never a bare code.
        const std::string words = DescribeResult(o.rc);
        EXPECT_EQ(0u, words.find("the ")) << words;
    }
}

// Through the module interface a refused workbook leaves its file as it was: nothing is open
// that a save could write.
TEST(XlxDamage, ARefusedWorkbookIsNotOpenedAndItsFileStays) {
    testsupport::ScopedDir dir;
    const std::string path = dir.str() + "/cut.xlsx";
    Parts parts = Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    parts.erase("xl/worksheets/sheet1.xml");
    WriteZip(path, parts);
    std::string before;
    {
        std::ifstream in(path, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string scratch = dir.str() + "/scratch";
    ASSERT_EQ(0, ::mkdir(scratch.c_str(), 0700));
    const std::u16string folder(scratch.begin(), scratch.end()), file(path.begin(), path.end());
    gdw_file* h = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_file_instance(
                             nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()), &h));
    EXPECT_EQ(kErrXlxSheetPartMissing,
              gdw_open_file(h, reinterpret_cast<const uint16_t*>(file.c_str()), nullptr, nullptr));
    EXPECT_NE(kResultOk, gdw_save_file(h, nullptr));
    gdw_close_file(h);
    gdw_release_file_instance(&h);
    std::string after;
    {
        std::ifstream in(path, std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(before, after);
}

// A date cell (t="d", as Strict packages store dates) reads as the serial of the workbook's
// date system; a text that is no date the system can count stays text.
TEST(XlxSheet, DateCellsReadAsSerials) {
    struct Case {
        const char* text;
        bool dates1904;
        double serial; // -1: kept as text
    } cases[] = {
        {"2014-05-02", false, 41761},
        {"2014-05-02T18:00:00", false, 41761.75},
        {"2014-05-02T06:00:00.5Z", false, 41761.25 + 0.5 / 86400},
        {"1900-01-01", false, 1},
        {"1900-03-01", false, 61},
        {"1904-01-02", true, 1},
        {"12:00:00", false, 0.5},
        {"2014-02-29", false, -1},
        {"1899-12-31", false, -1},
        {"2014-05-02T25:00:00", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parts parts = Book(std::string("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>") + c.text +
                           "</v></c><c r=\"B1\" t=\"d\"><f>A1</f><v>" + c.text + "</v></c></row>");
        if (c.dates1904)
            parts["xl/workbook.xml"] =
                WorkbookXml("<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>",
                            "<workbookPr date1904=\"1\"/>");
        Opened o(parts, true);
        ASSERT_EQ(kResultOk, o.rc);
        const std::string a1 = Show(o, "A1");
        if (c.serial < 0) {
            EXPECT_EQ(std::string("s:") + c.text, a1);
            continue;
        }
        ASSERT_EQ(0u, a1.rfind("d:", 0)) << a1;
        EXPECT_NEAR(c.serial, std::strtod(a1.c_str() + 2, nullptr), 1e-9);
        // A formula caches a date the same way.
        EXPECT_NE(std::string::npos, Show(o, "B1").find("-> d:")) << Show(o, "B1");
    }
}

// Packages as other writers make them: every element of the workbook and sheet under a prefix,
// and Strict conformance (its namespaces and relationship types throughout, dates as t="d").
TEST(XlxPackage, PrefixedAndStrictPackagesOpen) {
    const std::string main = kMainNs, rel = kRelNs;
    Parts prefixed = Book();
    prefixed["xl/workbook.xml"] = "<s:workbook xmlns:s=\"" + main + "\" xmlns:q=\"" + rel +
                                  "\"><s:sheets><s:sheet name=\"Prefixed\" sheetId=\"1\" "
                                  "q:id=\"rId1\"/></s:sheets></s:workbook>";
    prefixed["xl/worksheets/sheet1.xml"] = "<s:worksheet xmlns:s=\"" + main +
                                           "\"><s:sheetData><s:row r=\"1\"><s:c r=\"A1\">" +
                                           "<s:v>7</s:v></s:c></s:row></s:sheetData></s:worksheet>";
    Opened p(prefixed);
    ASSERT_EQ(kResultOk, p.rc);
    EXPECT_EQ("Prefixed", Utf8(gdw_sheet_name(gdw_sheet_handle(p.wb, 0))));
    EXPECT_EQ("i:7", Show(p, "A1"));

    Parts strict = Book("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2014-05-02T00:00:00</v></c>"
                        "<c r=\"B1\"><v>2</v></c></row>");
    const auto swap = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to), at += to.size();
        return text;
    };
    for (auto& [name, text] : strict) {
        text = swap(text, main, "http://purl.oclc.org/ooxml/spreadsheetml/main");
        text = swap(text, rel, "http://purl.oclc.org/ooxml/officeDocument/relationships");
    }
    Opened s(strict);
    ASSERT_EQ(kResultOk, s.rc);
    EXPECT_EQ(1, s.package()->strict);
    EXPECT_EQ("d:41761", Show(s, "A1"));
    EXPECT_EQ("i:2", Show(s, "B1"));
}

} // namespace

} // namespace test_xlx_read_sheet
