// Tables of slide parts: reading the grid and cells, the table styles part, applying a style
// (the order in which sections win, corners, bands, the table background per slide), the text
// shape of each cell and rows fitted to their text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_table_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-chart.h"

namespace pptx_tables_test {

namespace bos = Brommel_Ostrane_Stagewell;
using namespace pptx_table_test_support;
using pptx_slide_test_support::MemoryPart;
using pptx_slide_test_support::Sld;

// A failed lookup is recorded as a test failure with its index. EXPECT is used because ASSERT
// needs a function returning void. The pointer starts as null, so a call that fails without
// setting it hands null to the caller.
bos::PowerPointTableCell* Cell(bos::DXmlTable* table, uint32_t index) {
    bos::PowerPointTableCell* cell = nullptr;
    EXPECT_EQ(table->GetCell(index, &cell), kResultOk) << index;
    return cell;
}

/// The cell at (row, column), or null.
bos::PowerPointTableCell* At(bos::DXmlTable* table, uint32_t row, uint32_t column) {
    // Cells are stored as a list rather than a grid, so the position is searched for by the row
    // and column in each record. A place covered by a merged neighbour has no record, and the
    // search runs through to null there.
    for (uint32_t i = 0; i < table->GetCellCount(); ++i) {
        bos::PowerPointTableCell* cell = Cell(table, i);
        if (cell->row == row && cell->column == column)
            return cell;
    }
    return nullptr;
}

// One frame is followed from XML to layout: Parse gives the grid, flags, spans and byte offsets,
// then ProcessTableData gives the rectangles. The column widths of 100, 200 and 0 are used again
// in the rectangles further down.
TEST(PptxTable, ReadsFrameGridSpansAndOffsets) {
    // A frame at 914400 EMU (one inch) starts at 576; a column of 1587 EMU is 0 wide.
    const std::string body =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"T\"/><p:cNvGraphicFramePr/>"
        "<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" y=\"1587500\"/>"
        "<a:ext cx=\"1000000\" cy=\"476250\"/></p:xfrm><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
        "<a:tblPr firstRow=\"1\" bandRow=\"true\" lastCol=\"0\"><a:tableStyleId>\n  {ABC}\n"
        "</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w=\"158750\"/><a:gridCol w=\"317500\"/>"
        "<a:gridCol w=\"1587\"/></a:tblGrid>" +
        Tr(Tc("a", "gridSpan=\"2\"") + Tc("", "hMerge=\"1\"") + Tc("b")) +
        Tr(Tc("c", "rowSpan=\"2\"") + Tc("d") + Tc("e"), 50) +
        "</a:tbl></a:graphicData>"
        "</a:graphic></p:graphicFrame>";
    MemoryPart p(Sld(body));
    ASSERT_EQ(p.Parse(), kResultOk);
    ASSERT_EQ(p.part.GetTableCount(), 1u);
    bos::DXmlTable* table = p.part.GetTable(0);
    // Lengths are divided by 1587.5 EMU, which makes 576 units to the inch, and the fraction is
    // dropped: 1587500 gives 1000, 476250 gives 300, and 1587 gives 0 rather than 1.
    EXPECT_EQ(table->GetLeft(), 576);
    EXPECT_EQ(table->GetTop(), 1000);
    EXPECT_EQ(table->GetTableHeight(), 300u);
    // The table's position is that of its "a:graphicData" tag, not of the frame around it or of
    // the "a:tbl" inside. Later shifts of the table are measured from this byte.
    EXPECT_EQ(table->GetStartByte(), p.xml.find("<a:graphicData"));
    EXPECT_EQ(table->firstRow, 1);
    EXPECT_EQ(table->bandRow, 1);
    EXPECT_EQ(table->lastCol, 0);
    const char* guid = nullptr;
    // The id stands between line breaks and spaces in the XML. They must be trimmed, or the id
    // would match no style by comparison.
    ASSERT_EQ(table->GetStyleGuid(&guid), 1);
    EXPECT_STREQ(guid, "{ABC}");
    ASSERT_EQ(table->GetColumnCount(), 3u);
    EXPECT_EQ(table->GetColumnWidth(0), 100u);
    EXPECT_EQ(table->GetColumnWidth(1), 200u);
    EXPECT_EQ(table->GetColumnWidth(2), 0u);
    ASSERT_EQ(table->GetRowCount(), 2u);
    EXPECT_EQ(table->GetRowHeight(1), 50u);

    // The merged continuation is no cell but keeps its column: "b" is column 2.
    ASSERT_EQ(table->GetCellCount(), 5u);
    struct Expect {
        uint32_t row, column, rowSpan, columnSpan;
        const char* text;
    };
    const Expect expected[] = {{0, 0, 1, 2, "a"},
                               {0, 2, 1, 1, "b"},
                               {1, 0, 2, 1, "c"},
                               {1, 1, 1, 1, "d"},
                               {1, 2, 1, 1, "e"}};
    // Offsets must rise strictly from cell to cell, so the last one found is kept and each new one
    // has to lie beyond it.
    size_t searchFrom = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        const bos::PowerPointTableCell* cell = Cell(table, i);
        EXPECT_EQ(cell->row, expected[i].row) << i;
        EXPECT_EQ(cell->column, expected[i].column) << i;
        EXPECT_EQ(cell->rowSpan, expected[i].rowSpan) << i;
        EXPECT_EQ(cell->columnSpan, expected[i].columnSpan) << i;
        // Expected offsets are found in the XML itself instead of being written as numbers. The
        // five texts are unique, so the search finds the right run, and searching backwards from
        // it gives the nearest opening tag, which is the cell's own.
        const size_t text = p.xml.find(std::string("<a:t>") + expected[i].text + "</a:t>");
        const size_t tc = p.xml.rfind("<a:tc", text);
        EXPECT_EQ(cell->startOffset, tc) << i;
        EXPECT_EQ(cell->textBodyOffset, p.xml.rfind("<a:txBody", text)) << i;
        EXPECT_GT(tc, searchFrom);
        searchFrom = tc;
        EXPECT_EQ(cell->hasProperties, 1);
    }
    // The last row is the highest row in which a cell starts. Cell "c" starts in row 1 and spans
    // 2, but the row past the grid is not counted.
    EXPECT_EQ(table->GetLastRow(), 1u);
    EXPECT_EQ(table->GetLastColumn(), 2u);

    // With no parent there are no styles to apply, yet the layout still takes place and the call
    // succeeds.
    ASSERT_EQ(p.part.ProcessTableData(nullptr), kResultOk);
    // Laid out on the grid: a span of 2 rows reaches past the last row no further than its edge.
    struct Rect {
        int32_t left, top, right, bottom;
    };
    // Edges are sums of the column widths and row heights from the frame's corner. Cell "a" spans
    // both columns, 576 + 100 + 200 = 876. Cell "b" lies in the column of width 0, so its left and
    // right are both 876. Cell "c" asks for two rows but ends at 1150, the bottom of the last one.
    const Rect rects[] = {{576, 1000, 876, 1100},
                          {876, 1000, 876, 1100},
                          {576, 1100, 676, 1150},
                          {676, 1100, 876, 1150},
                          {876, 1100, 876, 1150}};
    for (uint32_t i = 0; i < 5; ++i) {
        const bos::PowerPointTableCell* cell = Cell(table, i);
        EXPECT_EQ(cell->left, rects[i].left) << i;
        EXPECT_EQ(cell->top, rects[i].top) << i;
        EXPECT_EQ(cell->right, rects[i].right) << i;
        EXPECT_EQ(cell->bottom, rects[i].bottom) << i;
    }
    // The frame is 300 high, its rows 150: the rest is the table's extra padding.
    EXPECT_EQ(table->CalcExtraPadding(), 150u);
}

TEST(PptxTable, MergeFlagsAreBooleans) {
    // hMerge and vMerge as xsd:boolean: only a true value makes a merged continuation.
    struct Case {
        const char* attrs;
        uint32_t cells;
    };
    // Spaces around the value are ignored, and a word that is no xsd:boolean, such as "yes",
    // counts as false. Two "a:tc" elements are written per case, so a count of 1 means that the
    // first was taken as a continuation.
    const Case cases[] = {
        {"hMerge=\"1\"", 1},      {"hMerge=\"true\"", 1}, {"vMerge=\"1\"", 1},
        {"vMerge=\" true \"", 1}, {"hMerge=\"0\"", 2},    {"hMerge=\"false\"", 2},
        {"vMerge=\"0\"", 2},      {"hMerge=\"yes\"", 2},  {"", 2},
    };
    for (const Case& c : cases) {
        MemoryPart p(Sld(TableFrame(Grid(2) + Tr(Tc("x", c.attrs) + Tc("y")))));
        ASSERT_EQ(p.Parse(), kResultOk) << c.attrs;
        // The record at c.cells - 1 is the second "a:tc" in both situations: index 0 when the
        // first was merged away, index 1 when it was kept.
        bos::DXmlTable* table = p.part.GetTable(0);
        ASSERT_EQ(table->GetCellCount(), c.cells) << c.attrs;
        // Either way the second "a:tc" is column 1.
        EXPECT_EQ(Cell(table, c.cells - 1)->column, 1u) << c.attrs;
    }
}

TEST(PptxTable, CellPropertiesBordersAndFill) {
    // The four borders differ in what they leave out: left has a colour but a width of 0, top has
    // a colour and no width, right has both, bottom has a width and no colour. Presence follows
    // the width alone, so left and top are dropped and bottom is kept.
    const std::string props =
        "<a:lnL w=\"0\">" + Srgb("FF0000") + "</a:lnL><a:lnT>" + Srgb("FF0000") +
        "</a:lnT><a:lnR w=\"12700\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"
        "<a:prstDash val=\"solid\"/></a:lnR><a:lnB w=\"25400\"/>" +
        "<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs>"
        "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst></a:gradFill>";
    MemoryPart p(Sld(TableFrame(Grid(1) + Tr(Tc("x", "", props)))));
    ASSERT_EQ(p.Parse(), kResultOk);
    const bos::PowerPointTableCell* cell = Cell(p.part.GetTable(0), 0);
    EXPECT_EQ(cell->leftBorder.present, 0); // w of 0
    EXPECT_EQ(cell->topBorder.present, 0);  // no w
    EXPECT_EQ(cell->rightBorder.present, 1);
    EXPECT_EQ(cell->rightBorder.width, 12700u);
    EXPECT_EQ(cell->rightBorder.color.kind, bos::kXmlColorRgb);
    // Bgr converts between the RRGGBB of the XML and the byte order of the stored value. It serves
    // both ways: here it is applied to the expected colour, in Fills to the stored one.
    EXPECT_EQ(uint32_t(cell->rightBorder.color.value), Bgr(0x00FF00));
    EXPECT_EQ(cell->bottomBorder.present, 1); // an empty one with its width
    EXPECT_EQ(cell->bottomBorder.width, 25400u);
    // A gradient is reduced to one colour. Both stops are the same blue, so the test does not fix
    // which of them is taken.
    EXPECT_EQ(cell->fill.present, 1);
    EXPECT_EQ(uint32_t(cell->fill.color.value), Bgr(0x0000FF));
}

TEST(PptxTable, GridLargerThanAHundredAndSpansPastIt) {
    // No fixed limit of 100: 130 rows and 120 columns keep every length; spans past the grid
    // stop at its edge; an empty tblPr still gives its flags.
    std::string rows;
    // The first cell asks for 4000000000 rows and columns, which fits in 32 unsigned bits but not
    // in signed ones, so a span has to be limited to the grid before it is used in signed
    // coordinates. Each row has a single cell although the grid has 120 columns, which makes 130
    // cells in total.
    for (int r = 0; r < 130; ++r)
        rows += Tr(r == 0 ? Tc("x", "rowSpan=\"4000000000\" gridSpan=\"4000000000\"") : Tc("y"), 2);
    MemoryPart p(Sld(TableFrame("<a:tblPr bandCol=\"1\"/>" + Grid(120, 2) + rows)));
    ASSERT_EQ(p.Parse(), kResultOk);
    bos::DXmlTable* table = p.part.GetTable(0);
    EXPECT_EQ(table->bandCol, 1);
    ASSERT_EQ(table->GetColumnCount(), 120u);
    ASSERT_EQ(table->GetRowCount(), 130u);
    ASSERT_EQ(table->GetCellCount(), 130u);
    ASSERT_EQ(p.part.ProcessTableData(nullptr), kResultOk);
    const bos::PowerPointTableCell* first = Cell(table, 0);
    // The limited span covers the whole grid: 120 columns of 2 give 240, and 130 rows of 2 give
    // 260. The cells below it carry no vMerge, so they keep their own records and positions.
    EXPECT_EQ(first->right - first->left, 240);
    EXPECT_EQ(first->bottom - first->top, 260);
    EXPECT_EQ(Cell(table, 129)->top, 1000 + 129 * 2);
}

TEST(PptxTable, DamagedTablesGiveCodes) {
    // Cut inside a cell: the slide's malformed code; tables finished before stay.
    const std::string whole =
        Sld(TableFrame(Grid(1) + Rows(1, 1)) + TableFrame(Grid(1) + Rows(2, 1)));
    // The last text run belongs to the second table, so the cut leaves the first one complete. The
    // unfinished second table is dropped, which is why the count is 1.
    MemoryPart cut(whole.substr(0, whole.rfind("<a:t>")));
    EXPECT_EQ(cut.Parse(), bos::kErrPptxMalformedXml);
    EXPECT_EQ(cut.part.GetTableCount(), 1u);

    // Cells are bounded per part (each becomes a record and a text shape far larger than its
    // "<a:tc/>"): past the bound the part is malformed, whatever the tables it is spread over.
    std::string many;
    // 60000 cells are accepted in one table, but the second table brings the part to 120000. The
    // first table must survive in full, which shows that the count runs across tables and that the
    // failure comes only while the second is read.
    for (int i = 0; i < 60000; ++i)
        many += "<a:tc/>";
    MemoryPart bounded(Sld(TableFrame(Grid(1) + "<a:tr>" + many + "</a:tr>") +
                           TableFrame(Grid(1) + "<a:tr>" + many + "</a:tr>")));
    EXPECT_EQ(bounded.Parse(), bos::kErrPptxMalformedXml);
    ASSERT_EQ(bounded.part.GetTableCount(), 1u);
    EXPECT_EQ(bounded.part.GetTable(0)->GetCellCount(), 60000u);
}

TEST(PptxTable, CellRecordsAndStepsOfTen) {
    bos::DXmlTable table;
    EXPECT_EQ(table.GetCellCapacity(), 10u);
    // Eleven cells are one more than the first ten places, so the last AddCell makes the list grow
    // to 20. Rows repeat 0, 1, 2 and the last cell added is in row 1, so a last row of 2 has to be
    // the maximum and not the latest value.
    for (uint32_t i = 0; i < 11; ++i) {
        bos::PowerPointTableCell cell;
        cell.row = i % 3;
        cell.column = i;
        ASSERT_EQ(table.AddCell(cell), kResultOk);
    }
    EXPECT_EQ(table.GetCellCapacity(), 20u);
    EXPECT_EQ(table.GetLastRow(), 2u);
    EXPECT_EQ(table.GetLastColumn(), 10u);
    bos::PowerPointTableCell* cell = nullptr;
    // Eleven cells have the indexes 0 to 10, so 11 is the first one past the end.
    EXPECT_EQ(table.GetCell(11, &cell), kErrIndexPastEnd);
    // This id has 42 characters. It is cut to 38, the length of a GUID in braces: 32 digits, 4
    // hyphens and 2 braces. Ids read from the table styles part are cut to the same length, so
    // both sides of a comparison stay alike.
    table.SetStyleGuid("{0123456789012345678901234567890123456789}");
    const char* guid = nullptr;
    ASSERT_EQ(table.GetStyleGuid(&guid), 1);
    EXPECT_EQ(std::string(guid).size(), 38u);
    // An empty id removes the one set before, and GetStyleGuid then reports 0, the answer for a
    // table that names no style.
    table.SetStyleGuid("");
    EXPECT_EQ(table.GetStyleGuid(&guid), 0);

    // Offsets after the position move; one at the position or unset stays.
    table.SetStartByte(100);
    // The position of the shift below is 100. The table and the first cell stand exactly there and
    // stay, the text body at 150 moves to 157, and the second cell has no offset, so its marker
    // must not be shifted into something that looks like a real one.
    Cell(&table, 0)->startOffset = 100;
    Cell(&table, 0)->textBodyOffset = 150;
    Cell(&table, 1)->startOffset = bos::kXmlCellNoOffset;
    EXPECT_EQ(table.UpdateOffsets(100, 7), kResultOk);
    EXPECT_EQ(table.GetStartByte(), 100u);
    EXPECT_EQ(Cell(&table, 0)->startOffset, 100u);
    EXPECT_EQ(Cell(&table, 0)->textBodyOffset, 157u);
    EXPECT_EQ(Cell(&table, 1)->startOffset, bos::kXmlCellNoOffset);
    table.FreeMemory();
    // After FreeMemory the last column is 0 again and not 10, so the maximum is not carried over
    // from the released cells.
    EXPECT_EQ(table.GetCellCount(), 0u);
    EXPECT_EQ(table.GetLastColumn(), 0u);
}

TEST(PptxTable, BlendColorByPercentage) {
    struct Case {
        uint32_t c1, c2;
        double percent;
        uint32_t expected;
    };
    // The percentage is the weight of the second colour, applied to each channel, with the
    // fraction dropped. 0xFF to 0x00 at 50 is 127.5, giving 0x7F. For 0x102030 and 0x302010 at 25,
    // red goes from 16 to 24 (0x18), green stays, and blue falls from 48 to 40 (0x28).
    const Case cases[] = {
        {0xFFFFFF, 0x0000FF, 50, 0x7F7FFF},  {0xFFFFFF, 0x0000FF, 0, 0xFFFFFF},
        {0xFFFFFF, 0x0000FF, 100, 0x0000FF}, {0x102030, 0x302010, 25, 0x182028},
        {0x000000, 0xFFFFFF, 33, 0x545454},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        ASSERT_EQ(bos::DXmlTable::BlendColorByPercentage(c.c1, c.c2, c.percent, &out), kResultOk);
        EXPECT_EQ(out, c.expected) << std::hex << c.c1 << " " << c.c2 << " " << c.percent;
    }
}

// ---- The table styles part ----

std::string StyleList(const std::string& styles) {
    // The list names "{X}" as its default, an id that no test here defines, so a table can't
    // receive a style through it unnoticed.
    return "<?xml version=\"1.0\"?><a:tblStyleLst xmlns:a=\"a\" def=\"{X}\">" + styles +
           "</a:tblStyleLst>";
}

// The built-in style takes index 0 before anything is read, and styles from the part follow in
// their order. Each element below has its own reason: a reference beside a direct colour, a line
// reference beside a line, a repeated id, a missing id and one that is too long.
TEST(PptxTableStyles, ReadsStylesBehindTheDefault) {
    const std::string xml = StyleList(
        "<a:tblStyle styleId=\"{A}\" styleName=\"first\">"
        "<a:tblBg><a:fillRef idx=\"2\"><a:schemeClr val=\"accent3\"/></a:fillRef></a:tblBg>"
        "<a:wholeTbl><a:tcTxStyle b=\"on\" i=\"off\"><a:fontRef idx=\"minor\">"
        "<a:prstClr val=\"black\"/><a:schemeClr val=\"accent6\"/></a:fontRef>"
        "<a:srgbClr val=\"123456\"/><a:schemeClr val=\"accent2\"/></a:tcTxStyle>"
        "<a:tcStyle><a:tcBdr><a:left><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/>"
        "</a:solidFill></a:ln></a:left><a:insideH><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/>"
        "</a:solidFill></a:ln></a:insideH><a:bottom><a:lnRef idx=\"1\"><a:schemeClr val=\"dk2\"/>"
        "</a:lnRef></a:bottom></a:tcBdr><a:fill><a:solidFill><a:srgbClr val=\"ABCDEF\"/>"
        "</a:solidFill></a:fill></a:tcStyle></a:wholeTbl>"
        "<a:seCell><a:tcStyle><a:fill><a:solidFill><a:srgbClr val=\"010101\"/></a:solidFill>"
        "</a:fill></a:tcStyle></a:seCell></a:tblStyle>"
        // The same id again, and the built-in style's own id: neither is read.
        "<a:tblStyle styleId=\"{A}\"><a:wholeTbl><a:tcStyle><a:fill>" +
        Srgb("FF0000") +
        "</a:fill></a:tcStyle></a:wholeTbl></a:tblStyle>"
        "<a:tblStyle styleId=\"{5940675A-B579-460E-94D1-54222C63F5DA}\"><a:wholeTbl><a:tcStyle>"
        "<a:fill>" +
        Srgb("FF0000") +
        "</a:fill></a:tcStyle></a:wholeTbl></a:tblStyle>"
        "<a:tblStyle/><a:tblStyle styleId=\"{B}\"/>"
        "<a:tblStyle styleId=\"{0123456789012345678901234567890123456789}\"/>");
    MemoryOf<bos::DXmlTableStylePart> styles(xml);
    ASSERT_EQ(styles.loaded, kResultOk);
    ASSERT_EQ(styles.part.Parse(), kResultOk);
    // Four remain: the built-in style, the first {A}, {B} and the style with the long id. The
    // repeated {A}, the one using the built-in id and the one without an id add nothing.
    ASSERT_EQ(styles.part.GetStyleCount(), 4u);
    EXPECT_STREQ(styles.part.GetStyle(0)->styleId, bos::kXmlDefaultTableStyleId);
    EXPECT_STREQ(styles.part.GetStyle(2)->styleId, "{B}");
    EXPECT_EQ(std::string(styles.part.GetStyle(3)->styleId).size(), 38u);

    const bos::XmlTableStyle* a = nullptr;
    ASSERT_EQ(styles.part.GetStyleFromGuid("{A}", &a), 1);
    EXPECT_EQ(a, styles.part.GetStyle(1));
    // The colour inside the fill reference is kept as a scheme colour, not resolved to RGB. Slides
    // map scheme colours differently, so resolving has to wait until a slide's table is processed.
    EXPECT_EQ(a->background.kind, bos::kXmlColorScheme);
    EXPECT_EQ(a->background.value, bos::kXmlSchemeAccent3);
    const bos::XmlTableCellStyle& whole = a->cells[bos::XmlTableStyle::kWholeTbl];
    // These attributes are written "on" and "off" here, unlike the table flags, which are
    // booleans.
    EXPECT_EQ(whole.bold, 1);
    EXPECT_EQ(whole.italic, 0);
    // The scheme colour given directly; the font reference's and the sRGB one are not taken.
    EXPECT_EQ(whole.text.kind, bos::kXmlColorScheme);
    EXPECT_EQ(whole.text.value, bos::kXmlSchemeAccent2);
    EXPECT_EQ(whole.left.value, bos::kXmlSchemeLt1);
    // Kind 0 marks a colour that was not given. A section without a right border must be
    // distinguishable from one that sets its colour to black.
    EXPECT_EQ(whole.right.kind, 0u);
    EXPECT_EQ(whole.bottom.kind, 0u); // a line reference is no line
    EXPECT_EQ(uint32_t(whole.fill.value), Bgr(0xABCDEF));
    // The south-east corner is read and kept like other sections, although applying a style makes
    // no use of it, as the seCell case further down shows.
    EXPECT_EQ(uint32_t(a->cells[bos::XmlTableStyle::kSE].fill.value), Bgr(0x010101));
    // These answers depend on whether the section holds any data, so a section absent from the XML
    // reports false.
    EXPECT_TRUE(a->HasWholeTblStyleData());
    EXPECT_FALSE(a->HasFirstRowStyleData());

    // Unknown ids fall back to the built-in style, but only for a caller that takes a style.
    const bos::XmlTableStyle* found = nullptr;
    EXPECT_EQ(styles.part.GetStyleFromGuid("{nope}", &found), 1);
    EXPECT_EQ(found, styles.part.GetStyle(0));
    EXPECT_EQ(styles.part.GetStyleFromGuid("{nope}", nullptr), 0);
    EXPECT_EQ(styles.part.GetStyleFromGuid("{A}", nullptr), 1);
    // The built-in style: text tx1, borders dk1, nothing else.
    const bos::XmlTableStyle* builtIn = styles.part.GetStyle(0);
    const bos::XmlTableCellStyle& w = builtIn->cells[bos::XmlTableStyle::kWholeTbl];
    EXPECT_EQ(w.text.value, bos::kXmlSchemeTx1);
    EXPECT_EQ(w.top.value, bos::kXmlSchemeDk1);
    EXPECT_EQ(w.fill.kind, 0u);
    EXPECT_EQ(builtIn->background.kind, 0u);
}

TEST(PptxTableStyles, StyleCountIsBounded) {
    // A style record is kilobytes where its element can be a few dozen bytes: styles past the
    // bound are passed over, and tables naming them get the built-in style.
    std::string styles;
    for (int i = 0; i < 1100; ++i)
        styles += "<a:tblStyle styleId=\"{" + std::to_string(i) + "}\"/>";
    MemoryOf<bos::DXmlTableStylePart> part(StyleList(styles));
    ASSERT_EQ(part.part.Parse(), kResultOk);
    // The bound includes the built-in style. That leaves 1023 places for the part, filled by "{0}"
    // to "{1022}", so "{1023}" is the first one passed over and its lookup gives the built-in
    // style.
    EXPECT_EQ(part.part.GetStyleCount(), 1024u);
    const bos::XmlTableStyle* style = nullptr;
    ASSERT_EQ(part.part.GetStyleFromGuid("{1022}", &style), 1);
    EXPECT_STREQ(style->styleId, "{1022}");
    ASSERT_EQ(part.part.GetStyleFromGuid("{1023}", &style), 1);
    EXPECT_STREQ(style->styleId, bos::kXmlDefaultTableStyleId);
}

TEST(PptxTableStyles, FailuresKeepWhatWasRead) {
    {
        // The XML is well formed, so loading succeeds, and only Parse reports that the style list
        // is missing.
        MemoryOf<bos::DXmlTableStylePart> none("<a:other xmlns:a=\"a\"/>");
        ASSERT_EQ(none.loaded, kResultOk);
        EXPECT_EQ(none.part.Parse(), bos::kErrPptxMissingElement);
        EXPECT_EQ(none.part.GetStyleCount(), 1u); // the built-in style stays
    }
    {
        // {A} is complete and the text ends inside the whole-table section of {B}. An unfinished
        // style stays in the list with what was read, unlike an unfinished table of a slide, which
        // is dropped.
        const std::string xml = StyleList("<a:tblStyle styleId=\"{A}\"/><a:tblStyle "
                                          "styleId=\"{B}\"><a:wholeTbl><a:tcStyle><a:fill>" +
                                          Srgb("FF0000") + "</a:fill></a:tcStyle>");
        MemoryOf<bos::DXmlTableStylePart> cut(xml);
        EXPECT_EQ(cut.part.Parse(), bos::kErrPptxMalformedXml);
        // {B} was cut short but what was read of it is kept.
        ASSERT_EQ(cut.part.GetStyleCount(), 3u);
        EXPECT_EQ(uint32_t(cut.part.GetStyle(2)->cells[bos::XmlTableStyle::kWholeTbl].fill.value),
                  Bgr(0xFF0000));
    }
}

// ---- Applying a style ----

/// Fills of the sections of one style, each its own colour.
std::string SectionStyle(const char* id, const std::string& sections) {
    return StyleList("<a:tblStyle styleId=\"" + std::string(id) + "\">" + sections +
                     "</a:tblStyle>");
}

std::string Section(const char* element, const char* rgb) {
    return std::string("<a:") + element + "><a:tcStyle><a:fill>" + Srgb(rgb) +
           "</a:fill></a:tcStyle></a:" + element + ">";
}

// Each section has its own colour, so a cell's fill tells which section won. Of the corners only
// seCell is included, since it has no effect. Cases that need another corner add it themselves.
const std::string kAllSections = Section("wholeTbl", "111111") + Section("band1H", "222222") +
                                 Section("band2H", "333333") + Section("firstRow", "444444") +
                                 Section("lastRow", "555555") + Section("seCell", "777777") +
                                 Section("firstCol", "888888") + Section("lastCol", "999999") +
                                 Section("band1V", "AAAAAA") + Section("band2V", "BBBBBB");

/// The fill of each cell of a rows x columns table as "RRGGBB" ("-" for none), row by row.
std::vector<std::string> Fills(bos::DXmlTable* table, unsigned rows, unsigned columns) {
    std::vector<std::string> fills;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            const bos::PowerPointTableCell* cell = At(table, r, c);
            // A place without a cell gives "?", which keeps it apart from a cell without a fill
            // and keeps the list at rows times columns.
            if (!cell) {
                fills.push_back("?");
                continue;
            }
            // Six hexadecimal digits and the terminator need seven characters. The text is made
            // even for a cell without a fill, but is then replaced by "-".
            char text[8];
            std::snprintf(text, sizeof text, "%06X", Bgr(uint32_t(cell->fill.color.value)));
            fills.push_back(cell->fill.present ? text : "-");
        }
    }
    return fills;
}

// Taken together, the cases fix this order, strongest first: corner, the cell's own fill, first or
// last row, first column, whole table. Last column also wins over vertical bands. Row and column
// sections and bands need their flag in tblPr, while corners work without one.
TEST(PptxTableStyleApply, SectionsInTheirOrder) {
    struct Case {
        const char* name;
        std::string tblPr;
        std::string rows; // 3 x 3
        std::string styles;
        // Nine entries, row by row. With a first row, rows 1 and 2 take band1H and band2H. With
        // banded columns and no first column, column 1 takes band1V and column 0 takes band2V.
        // Where the first column meets the first or last row, the row wins: 444444 at the top left
        // and 555555 at the bottom left.
        std::vector<std::string> fills;
    };
    // This is the fill written in the cell's own properties, with a colour used by no section.
    const std::string own = "<a:solidFill><a:srgbClr val=\"CCCCCC\"/></a:solidFill>";
    const std::string plainRows = Rows(3, 3);
    // Only the first two cells have their own fill. With a north-west corner style, cell (0, 0)
    // shows the corner, (0, 1) its own fill and (0, 2) the first row, so one row of the table
    // proves three steps of the order.
    const std::string ownFirstRows = Tr(Tc("a", "", own) + Tc("b", "", own) + Tc("c")) +
                                     Tr(Tc("d") + Tc("e") + Tc("f")) +
                                     Tr(Tc("g") + Tc("h") + Tc("i"));
    // The case with a spanning cell has a continuation at (2, 0), which is no cell and is
    // therefore expected as "?". Its owner at (1, 0) reaches row 2 and so takes the last-row fill.
    // The final case differs from an unknown id: a table without an id gets no style, while one
    // with an unknown id gets the built-in style.
    const Case cases[] = {
        {"whole table only with no flags",
         "<a:tblPr><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         plainRows,
         SectionStyle("{S}", kAllSections),
         {"111111", "111111", "111111", "111111", "111111", "111111", "111111", "111111",
          "111111"}},
        {"banded rows under a first row",
         "<a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         plainRows,
         SectionStyle("{S}", kAllSections),
         {"444444", "444444", "444444", "222222", "222222", "222222", "333333", "333333",
          "333333"}},
        {"banded columns and last column",
         "<a:tblPr lastCol=\"1\" bandCol=\"1\"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         plainRows,
         SectionStyle("{S}", kAllSections),
         {"BBBBBB", "AAAAAA", "999999", "BBBBBB", "AAAAAA", "999999", "BBBBBB", "AAAAAA",
          "999999"}},
        {"first and last row, first column",
         "<a:tblPr firstRow=\"1\" lastRow=\"1\" firstCol=\"1\"><a:tableStyleId>{S}"
         "</a:tableStyleId></a:tblPr>",
         plainRows,
         SectionStyle("{S}", kAllSections),
         {"444444", "444444", "444444", "888888", "111111", "111111", "555555", "555555",
          "555555"}},
        {"a cell of row 1 spanning 2 rows of 3 is a last-row cell",
         "<a:tblPr lastRow=\"1\"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         Tr(Tc("a") + Tc("b") + Tc("c")) + Tr(Tc("d", "rowSpan=\"2\"") + Tc("e") + Tc("f")) +
             Tr(Tc("", "vMerge=\"1\"") + Tc("h") + Tc("i")),
         SectionStyle("{S}", kAllSections),
         {"111111", "111111", "111111", "555555", "111111", "111111", "?", "555555", "555555"}},
        {"own fill wins over first row and whole table, not over a corner",
         "<a:tblPr firstRow=\"1\"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         ownFirstRows,
         SectionStyle("{S}", kAllSections + Section("nwCell", "666666")),
         {"666666", "CCCCCC", "444444", "111111", "111111", "111111", "111111", "111111",
          "111111"}},
        {"north-east and south-west corners",
         "<a:tblPr><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         ownFirstRows,
         SectionStyle("{S}", Section("neCell", "DDDDDD") + Section("swCell", "EEEEEE")),
         {"CCCCCC", "CCCCCC", "DDDDDD", "-", "-", "-", "EEEEEE", "-", "-"}},
        {"the seCell style changes nothing",
         "<a:tblPr><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         plainRows,
         SectionStyle("{S}", Section("seCell", "777777")),
         {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {"bands with banding off",
         "<a:tblPr><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>",
         plainRows,
         SectionStyle("{S}", Section("band1H", "222222") + Section("band2H", "333333")),
         {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {"no style id: no style, not even the default",
         "<a:tblPr firstRow=\"1\"/>",
         plainRows,
         SectionStyle("{S}", kAllSections),
         {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
    };
    for (const Case& c : cases) {
        // A new part and parent are made for each case, so no fill or style carries over from the
        // one before.
        MemoryPart p(Sld(TableFrame(c.tblPr + Grid(3) + c.rows)));
        ASSERT_EQ(p.Parse(), kResultOk) << c.name;
        FakeParent parent(c.styles);
        ASSERT_EQ(p.part.ProcessTableData(&parent), kResultOk) << c.name;
        EXPECT_EQ(Fills(p.part.GetTable(0), 3, 3), c.fills) << c.name;
    }
}

TEST(PptxTableStyleApply, BuiltInStyleForItsIdAndUnknownIds) {
    for (const char* id : {"{5940675A-B579-460E-94D1-54222C63F5DA}", "{00000000-0000-0000-0000}"}) {
        MemoryPart p(Sld(TableFrame("<a:tblPr><a:tableStyleId>" + std::string(id) +
                                    "</a:tableStyleId></a:tblPr>" + Grid(2) + Rows(2, 2))));
        ASSERT_EQ(p.Parse(), kResultOk);
        // The list is valid but holds no styles, so whatever the cells receive has to come from
        // the built-in style, for its own id as well as for the unknown one.
        FakeParent parent(StyleList(""));
        ASSERT_EQ(p.part.ProcessTableData(&parent), kResultOk);
        bos::DXmlTable* table = p.part.GetTable(0);
        for (uint32_t i = 0; i < table->GetCellCount(); ++i) {
            const bos::PowerPointTableCell* cell = Cell(table, i);
            EXPECT_EQ(cell->textColorPresent, 1) << id;
            EXPECT_EQ(cell->textColor.value, bos::kXmlSchemeTx1) << id;
            EXPECT_EQ(cell->fill.present, 0) << id;
            for (const bos::XmlTableBorder* b :
                 {&cell->leftBorder, &cell->rightBorder, &cell->topBorder, &cell->bottomBorder}) {
                EXPECT_EQ(b->present, 1) << id;
                // The border takes its colour from the style and gets a width of 50800 EMU, which
                // is 4 points at 12700 EMU each.
                EXPECT_EQ(b->width, 50800u) << id;
                EXPECT_EQ(b->color.value, bos::kXmlSchemeDk1) << id;
            }
        }
    }
}

TEST(PptxTableStyleApply, BackgroundBlendsPerSlide) {
    // One style shared by the tables of two slides whose colour maps send bg1 to different
    // theme colours: each table blends its half-transparent red over its own slide's bg1.
    const std::string styles =
        SectionStyle("{S}", "<a:tblBg><a:fillRef idx=\"1\"><a:schemeClr val=\"bg1\"/>"
                            "</a:fillRef></a:tblBg>");
    const std::string slide =
        Sld(TableFrame("<a:tblPr><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>" + Grid(2) +
                       Tr(Tc("a", "",
                             "<a:solidFill><a:srgbClr val=\"FF0000\"><a:alpha val=\"50000\"/>"
                             "</a:srgbClr></a:solidFill>") +
                          Tc("b", "", Srgb("00FF00")) + Tc("c"))));
    MemoryOf<bos::DXmlThemePart> theme(ThemeXml());
    ASSERT_EQ(theme.part.Parse(), kResultOk);
    FakeParent parent(styles);
    struct Expect {
        int32_t bg1To;
        uint32_t blended;   // the red over it, half and half
        uint32_t emptyFill; // a cell without a fill takes the background
    };
    // bg1 leads to white on the first slide and to black on the second. Red at half strength over
    // white keeps 0xFF in red and gets 127.5, cut to 0x7F, in green and blue. Over black only red
    // remains, at 0x7F.
    const Expect expected[] = {{bos::kXmlSchemeLt1, 0xFF7F7F, 0xFFFFFF},
                               {bos::kXmlSchemeDk1, 0x7F0000, 0x000000}};
    // Both slides are kept until the checks, so the first is looked at after the second has used
    // the same style. The vector is declared after the theme and the parent, so the parts are
    // destroyed before the objects they were given pointers to.
    std::vector<std::unique_ptr<MemoryPart>> parts;
    for (const Expect& e : expected) {
        parts.push_back(std::make_unique<MemoryPart>(slide));
        MemoryPart& p = *parts.back();
        // The theme and the map entry must be set before ProcessTableData, since blending needs
        // the actual colour that bg1 stands for on this slide.
        p.part.SetTheme(&theme.part);
        p.part.SetColorMapEntry(bos::kXmlSchemeBg1, e.bg1To);
        ASSERT_EQ(p.Parse(), kResultOk);
        ASSERT_EQ(p.part.ProcessTableData(&parent), kResultOk);
    }
    // Each slide asks the parent for the styles once, so both tables work from the same style
    // record.
    EXPECT_EQ(parent.requests, 2);
    for (size_t i = 0; i < parts.size(); ++i) {
        MemoryPart& p = *parts[i];
        bos::DXmlTable* table = p.part.GetTable(0);
        EXPECT_EQ(Cell(table, 0)->fill.color.processedColor, Bgr(expected[i].blended)) << i;
        // An opaque fill stays as it is.
        bos::XmlColorData opaque = Cell(table, 1)->fill.color;
        uint32_t value = 0;
        ASSERT_EQ(p.part.GetProcessedColorFromXmlColorData(&opaque, &value), kResultOk);
        EXPECT_EQ(value, Bgr(0x00FF00)) << i;
        bos::XmlColorData empty = Cell(table, 2)->fill.color;
        // The third cell has no fill in the XML. It is marked as filled because the table
        // background was given to it, and its colour still resolves through its own slide's map.
        ASSERT_EQ(Cell(table, 2)->fill.present, 1);
        ASSERT_EQ(p.part.GetProcessedColorFromXmlColorData(&empty, &value), kResultOk);
        EXPECT_EQ(value, Bgr(expected[i].emptyFill)) << i;
    }
    // The shared style record is left as read.
    const bos::XmlTableStyle* style = nullptr;
    ASSERT_EQ(parent.Styles()->GetStyleFromGuid("{S}", &style), 1);
    // A result stored in the shared record would carry the first slide's bg1 over to the second.
    // The processed colour belongs in the cell, and 0 here shows that the style was not written
    // to.
    EXPECT_EQ(style->background.processedColor, 0u);
}

// ---- Cell shapes and row fitting ----

TEST(PptxTableCells, OneTextShapePerCellWithRunningIds) {
    // The number runs on across parts in the same thread, so tests run earlier may have advanced
    // it. The reset makes the ids below predictable.
    bos::ResetTableTextblockId();
    MemoryPart p(Sld(TableFrame(Grid(2) + Rows(2, 2)) + TableFrame(Grid(1) + Rows(1, 1))));
    ASSERT_EQ(p.Parse(), kResultOk);
    const uint32_t before = p.part.GetShapeCount();
    FakeParent parent("");
    ASSERT_EQ(p.part.ProcessTableData(&parent), kResultOk);
    // The first table has four cells and the second has one, and their shapes are added behind
    // those the part already had.
    ASSERT_EQ(p.part.GetShapeCount(), before + 5);
    uint32_t expectedId = bos::kFirstTableTextblockId;
    const char* texts[] = {"r0c0", "r0c1", "r1c0", "r1c1", "r0c0"};
    unsigned n = 0;
    for (uint32_t t = 0; t < p.part.GetTableCount(); ++t) {
        bos::DXmlTable* table = p.part.GetTable(t);
        for (uint32_t i = 0; i < table->GetCellCount(); ++i, ++n) {
            bos::PowerPointTableCell* cell = Cell(table, i);
            bos::DXmlShape* shape = cell->shape;
            ASSERT_NE(shape, nullptr);
            EXPECT_EQ(shape->kind, bos::kXmlShapeTableCell);
            // The numbering does not start again with the second table: its only cell gets the
            // fifth id.
            EXPECT_EQ(shape->id, expectedId++);
            EXPECT_EQ(shape->flags, bos::kXmlShapeTextBox);
            EXPECT_EQ(shape->startOffset, cell->startOffset);
            EXPECT_EQ(shape->textBodyOffset, cell->textBodyOffset);
            // The shape carries a cell record of its own, which must agree with the table's. The
            // edges are compared because layout has to reach both, and the link back must lead to
            // this same shape.
            ASSERT_NE(shape->tableCell, nullptr);
            EXPECT_EQ(shape->tableCell->right, cell->right);
            EXPECT_EQ(shape->tableCell->shape, shape);
            // The cell's text is read like any shape's.
            uint16_t* text = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(p.part.GetShapeText(shape, &text, &length), kResultOk);
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), length),
                      std::u16string(texts[n], texts[n] + 4) + u"\r");
            std::free(text);
        }
    }
    // A second request makes no second set of shapes.
    ASSERT_EQ(p.part.ProcessTableData(&parent), kResultOk);
    EXPECT_EQ(p.part.GetShapeCount(), before + 5);

    // The running number is the thread's own: another thread starts from 250.
    uint32_t other = 0;
    // Joining before the comparison makes the other thread's value visible here and keeps the
    // reference to the local variable valid.
    std::thread([&] { other = bos::NextTableTextblockId(); }).join();
    EXPECT_EQ(other, bos::kFirstTableTextblockId);
    // Five ids were used for the cells, so this thread continues at the sixth. Neither the second
    // ProcessTableData nor the other thread's request has taken one from it.
    EXPECT_EQ(bos::NextTableTextblockId(), bos::kFirstTableTextblockId + 5);
    bos::ResetTableTextblockId();
    EXPECT_EQ(bos::NextTableTextblockId(), bos::kFirstTableTextblockId);
}

TEST(PptxTableCells, RowsGrowToTheirText) {
    struct Case {
        const char* name;
        // The padding to share out is the frame height less the rows: 390 - 300 = 90 in the first
        // two cases, and 0 in the third.
        int64_t frameHeight;                // rows are 100 each, 3 of them
        std::vector<uint32_t> cellHeights;  // by cell, 3 x 2
        std::vector<int32_t> tops, bottoms; // of column 0's cells
    };
    // In the first case each row gets 90 / 3 = 30. In the second, row 0 lacks 50 and row 2 lacks
    // 150 of a total of 200, so they get 90 * 50 / 200 = 22 and 90 * 150 / 200 = 67 after dropping
    // fractions. Row 1 keeps its 100, and the table ends at 1389, one short of the frame. Without
    // padding, rows stay at 100 even where the text is taller.
    const Case cases[] = {
        {"no row needs more: the padding spread evenly",
         390,
         {10, 20, 30, 40, 50, 60},
         {1000, 1130, 1260},
         {1130, 1260, 1390}},
        {"rows needing more share the padding by need",
         390,
         {150, 20, 30, 40, 50, 250},
         {1000, 1122, 1222},
         {1122, 1222, 1389}},
        {"no padding: nothing moves",
         300,
         {150, 20, 30, 40, 50, 250},
         {1000, 1100, 1200},
         {1100, 1200, 1300}},
    };
    for (const Case& c : cases) {
        // The heights below are filed under the ids of the cells' shapes. Starting the numbering
        // again makes cell i get the first id plus i, in row order.
        bos::ResetTableTextblockId();
        MemoryPart p(Sld(TableFrame(Grid(2) + Rows(3, 2), 576, 1000, c.frameHeight)));
        ASSERT_EQ(p.Parse(), kResultOk);
        ASSERT_EQ(p.part.ProcessTableData(nullptr), kResultOk);
        FixedHeights heights;
        for (uint32_t i = 0; i < 6; ++i)
            heights.heights[bos::kFirstTableTextblockId + i] = c.cellHeights[i];
        ASSERT_EQ(p.part.VerifyTableFormat(&heights), kResultOk) << c.name;
        bos::DXmlTable* table = p.part.GetTable(0);
        for (uint32_t r = 0; r < 3; ++r) {
            // Only column 0 is checked, although in the second case the height of row 2 comes from
            // its other cell, 250 against 50. This shows that the tallest cell decides for the
            // whole row.
            const bos::PowerPointTableCell* cell = At(table, r, 0);
            EXPECT_EQ(cell->top, c.tops[r]) << c.name << " row " << r;
            EXPECT_EQ(cell->bottom, c.bottoms[r]) << c.name << " row " << r;
            // Fitting has to move the shape's cell record along with the table's, or the text
            // would be placed by the old edges.
            EXPECT_EQ(cell->shape->tableCell->bottom, c.bottoms[r]) << c.name;
            // With two columns, the first cell of row r has the index r * 2. The measured height
            // is stored as it came, even where the row did not grow to it.
            EXPECT_EQ(cell->textHeight, c.cellHeights[r * 2]) << c.name;
        }
    }
}

TEST(PptxTableCells, FittingFailures) {
    MemoryPart p(Sld(TableFrame(Grid(1) + Rows(2, 1))));
    ASSERT_EQ(p.Parse(), kResultOk);
    FixedHeights heights;
    // Cells without their shapes yet.
    EXPECT_EQ(p.part.VerifyTableFormat(&heights), kErrNoMemory);
    ASSERT_EQ(p.part.ProcessTableData(nullptr), kResultOk);
    // A failure in measuring is handed back with its own code, and the table keeps its rows.
    heights.failWith = kErrCannotHandle;
    EXPECT_EQ(p.part.VerifyTableFormat(&heights), kErrCannotHandle);
    EXPECT_EQ(p.part.GetTable(0)->GetRowCount(), 2u);
}

TEST(PptxTableCells, OffsetsFollowEditsOnce) {
    // Bytes inserted before the table move its start byte, the cells and the cell records of
    // their shapes, once, whichever way the shift arrives.
    MemoryPart p(Sld(TableFrame(Grid(1) + Rows(2, 1))));
    ASSERT_EQ(p.Parse(), kResultOk);
    ASSERT_EQ(p.part.ProcessTableData(nullptr), kResultOk);
    bos::DXmlTable* table = p.part.GetTable(0);
    // The values are noted before any shift, so the checks below are relative to them and do not
    // depend on how long the XML is.
    const uint32_t start = table->GetStartByte();
    const uint32_t first = Cell(table, 0)->startOffset;
    const uint32_t second = Cell(table, 1)->textBodyOffset;
    // The position is the first cell's own start. The table's tag lies before it and the cell
    // exactly on it, so both stay, while the second cell's text body moves by 9.
    ASSERT_EQ(p.part.ApplyUndoRedoShift(first, 9), kResultOk);
    EXPECT_EQ(table->GetStartByte(), start);
    EXPECT_EQ(Cell(table, 0)->startOffset, first); // at the position: stays
    EXPECT_EQ(Cell(table, 1)->textBodyOffset, second + 9);
    // The same offset is held in three places: the table's cell, the shape and the shape's cell
    // record. Each must move by 9. One reached by two paths would show 18.
    EXPECT_EQ(Cell(table, 1)->shape->textBodyOffset, second + 9);
    EXPECT_EQ(Cell(table, 1)->shape->tableCell->textBodyOffset, second + 9);
    // From position 0 the table's start moves too. The second cell is now 9 - 4 = 5 from where it
    // began, so a negative shift builds on the earlier one.
    ASSERT_EQ(p.part.ApplyUndoRedoShift(0, -4), kResultOk);
    EXPECT_EQ(table->GetStartByte(), start - 4);
    EXPECT_EQ(Cell(table, 1)->textBodyOffset, second + 5);
    EXPECT_EQ(Cell(table, 1)->shape->tableCell->textBodyOffset, second + 5);
}

TEST(PptxTable, ChartFramesWithAndWithoutTheirReference) {
    // The two frames differ only in the chart element inside, so a difference in the result can
    // only come from the reference or from the group around the second.
    const auto frame = [](const std::string& chart) {
        return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"C\"/>"
               "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm>"
               "<a:off x=\"100\" y=\"200\"/><a:ext cx=\"3000\" cy=\"4000\"/></p:xfrm><a:graphic>"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">" +
               chart + "</a:graphicData></a:graphic></p:graphicFrame>";
    };
    MemoryPart p(
        Sld(frame("<c:chart xmlns:c=\"c\"/>") +
            "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"G\"/><p:cNvGrpSpPr/>"
            "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
            frame("<c:chart xmlns:c=\"c\" r:id=\"rId12345678901234567890123456789012\"/>") +
            "</p:grpSp>"));
    ASSERT_EQ(p.Parse(), kResultOk);
    // The first frame has no relationship id and gives no chart record, but does not make the part
    // fail. The remaining chart therefore has index 0 and index 1 is past the end.
    ASSERT_EQ(p.part.GetChartCount(), 1u);
    bos::DXmlChart* chart = nullptr;
    ASSERT_EQ(p.part.GetChart(0, &chart), kResultOk);
    // Chart positions and sizes stay in EMU as written. Divided like those of a table, 100 would
    // have become 0.
    EXPECT_EQ(chart->left, 100);
    EXPECT_EQ(chart->top, 200);
    EXPECT_EQ(chart->width, 3000);
    EXPECT_EQ(chart->height, 4000);
    // This is the id of the group that holds the frame, not the frame's own, which is 5.
    EXPECT_EQ(chart->group, 9);
    // Relationship ids are kept whole.
    EXPECT_STREQ(chart->relationshipId.get(), "rId12345678901234567890123456789012");
    EXPECT_EQ(p.part.GetChart(1, &chart), kErrIndexPastEnd);
}

} // namespace pptx_tables_test
