// Tables of a .docx story: the row formats built from the table grid and the cells' own
// widths, row properties, vertical merges, where a cell keeps its properties, the table
// descriptions cache, and damaged or oversized tables kept inside the fixed arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "story-fixture.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/store/small-props.h"

namespace test_xml_domain_tables {

namespace {

using storytest::Document;
using storytest::StoryRig;

// Each width becomes one w:gridCol, so a width's position in the vector is the column number that
// Span and w:gridBefore count by.
std::string Grid(const std::vector<int>& widths) {
    std::string out = "<w:tblGrid>";
    for (int w : widths)
        out += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
    return out + "</w:tblGrid>";
}

/// A cell with an optional w:tcPr body ("" leaves the element out).
std::string Cell(const std::string& tcPr, bool withPr = true) {
    // The w:tcPr element is written whenever withPr is true, even around an empty body. Only
    // withPr = false gives a cell without it, and the FindTcpr checks below depend on that
    // difference. The paragraph after it gives every cell content of its own.
    return "<w:tc>" + (withPr ? "<w:tcPr>" + tcPr + "</w:tcPr>" : std::string()) +
           "<w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc>";
}

std::string Span(int n) {
    return "<w:gridSpan w:val=\"" + std::to_string(n) + "\"/>";
}

std::string Width(int w) {
    return "<w:tcW w:w=\"" + std::to_string(w) + "\" w:type=\"dxa\"/>";
}

// The w:tblPr element is always written, while grid goes in exactly as given: passing "" makes a
// table with no w:tblGrid at all, which the cases for widths taken from w:tcW need. Each string in
// rows must be a whole w:tr element.
std::string Table(const std::string& props, const std::string& grid,
                  const std::vector<std::string>& rows) {
    std::string out = "<w:tbl><w:tblPr>" + props + "</w:tblPr>" + grid;
    for (const std::string& r : rows)
        out += r;
    return out + "</w:tbl>";
}

/// The CPs of the row marks of the main story, in order.
std::vector<uint32_t> RowMarks(StoryRig& rig) {
    // A paragraph's end is exclusive, so the mark itself sits at end - 1. A nested row ends inside
    // the cell that holds it, so its mark comes before the mark of the outer row.
    std::vector<uint32_t> marks;
    for (const auto& p : rig.Paragraphs())
        if (p.entry.flags & LvcEntry::kRowEnd)
            marks.push_back(p.end - 1);
    return marks;
}

// A row of itcMac cells has itcMac + 1 borders, hence the inclusive loop; three cells give four
// numbers. A cleared record still gives one.
std::vector<int> Bounds(const wdSmallTAP& tap) {
    std::vector<int> out;
    for (int i = 0; i <= tap.itcMac; ++i)
        out.push_back(tap.rgdxaCenter[i]);
    return out;
}

// Only the first element of each rgtc entry is compared; that is where the vertical merge bits are
// found. There is one entry per cell, so this loop stops before itcMac.
std::vector<int> Flags(const wdSmallTAP& tap) {
    std::vector<int> out;
    for (int i = 0; i < tap.itcMac; ++i)
        out.push_back(tap.rgtc[i][0]);
    return out;
}

// The indent is the left edge of the first cell: borders of an indented table start at 200, and
// each width is added to that.
const std::string kIndent200 = "<w:tblInd w:w=\"200\" w:type=\"dxa\"/>";

TEST(XmlDomainTables, RowFormatsFromTheGridAndTheCells) {
    // With the indent of 200 the column edges lie at 200, 1200, 3200, 4700 and 5200. A span of 2
    // from the second column therefore runs from 1200 to 4700, and skipping one column makes the
    // first cell start at 1200.
    const std::string grid4 = Grid({1000, 2000, 1500, 500});
    // Spans of 3 and 2 need five columns where the grid has four, so the row turns to the widths
    // 700 and 800 and its borders are 0, 700 and 1500. In the percentage case 2500 counts
    // fiftieths of a percent: 50% gives 4320, "25%" gives 2160 more, and the auto cell falls back
    // to 1440, ending at 7920. The jc values are 0 for none, 1 for center, and 2 for both right
    // and end.
    struct Case {
        const char* name;
        std::string table;
        std::vector<int> bounds;
        int jc;
    } cases[] = {
        {"spans 1, 2 and 1 of a four-column grid",
         Table(kIndent200, grid4, {"<w:tr>" + Cell("") + Cell(Span(2)) + Cell("") + "</w:tr>"}),
         {200, 1200, 4700, 5200},
         0},
        {"one grid column before the first cell",
         Table(kIndent200, grid4,
               {"<w:tr><w:trPr><w:gridBefore w:val=\"1\"/><w:jc w:val=\"center\"/></w:trPr>" +
                Cell("") + Cell(Span(2)) + "</w:tr>"}),
         {1200, 3200, 5200},
         1},
        {"cells needing more columns than the grid has take their own widths",
         Table("", grid4,
               {"<w:tr><w:trPr><w:jc w:val=\"right\"/></w:trPr>" + Cell(Width(700) + Span(3)) +
                Cell(Width(800) + Span(2)) + "</w:tr>"}),
         {0, 700, 1500},
         2},
        {"no grid: every width from w:tcW, 1440 without one",
         Table(kIndent200, "",
               {"<w:tr>" + Cell(Width(3000)) + Cell("") + Cell("", false) + "</w:tr>"}),
         {200, 3200, 4640, 6080},
         0},
        {"auto and percentage widths",
         Table("<w:tblInd w:w=\"0\" w:type=\"auto\"/>", "",
               {"<w:tr>" + Cell("<w:tcW w:w=\"2500\" w:type=\"pct\"/>") +
                Cell("<w:tcW w:w=\"25%\" w:type=\"pct\"/>") +
                Cell("<w:tcW w:w=\"0\" w:type=\"auto\"/>") + "</w:tr>"}),
         {0, 4320, 6480, 7920},
         0},
        {"strict justification names",
         Table("", Grid({100}),
               {"<w:tr><w:trPr><w:jc w:val=\"end\"/></w:trPr>" + Cell("") + "</w:tr>"}),
         {0, 100},
         2},
    };
    // A failing ASSERT leaves the whole test, so later cases do not run; the trace tells which
    // case it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps table descriptions read from one document from answering
        // for the next.
        StoryRig rig;
        ASSERT_EQ(rig.OpenMain(Document(c.table + "<w:p/>")), 0u);
        const auto marks = RowMarks(rig);
        // The count is asserted before marks[0] is used, since an empty vector has no first
        // element.
        ASSERT_EQ(marks.size(), 1u);
        wdSmallTAP tap;
        ASSERT_EQ(rig.main.GetRowFormat(marks[0], &tap), 0u);
        EXPECT_EQ(Bounds(tap), c.bounds);
        EXPECT_EQ(tap.jc, c.jc);
    }
}

TEST(XmlDomainTables, VerticalMergesAndTheCellsProperties) {
    const std::string grid = Grid({1000, 1000, 1000});
    // The first row has a cell that starts a merge, one with no w:tcPr and one with an empty
    // w:tcPr. The second row continues a merge in both spellings, a bare w:vMerge and
    // w:val="continue", around a cell whose w:tcPr says nothing of merging.
    const std::string table = Table(
        "", grid,
        {"<w:tr>" + Cell("<w:vMerge w:val=\"restart\"/>") + Cell("", false) + Cell("") + "</w:tr>",
         "<w:tr>" + Cell("<w:vMerge/>") +
             Cell("<w:tcBorders><w:top w:val=\"single\"/></w:tcBorders>") +
             Cell("<w:vMerge w:val=\"continue\"/>") + "</w:tr>"});
    const std::string xml = Document(table + "<w:p/>");
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(xml), 0u);
    const auto marks = RowMarks(rig);
    ASSERT_EQ(marks.size(), 2u);
    wdSmallTAP tap;
    ASSERT_EQ(rig.main.GetRowFormat(marks[0], &tap), 0u);
    // A restart sets two bits, 0x20 and 0x40, while a continuation sets 0x20 alone.
    EXPECT_EQ(Flags(tap), (std::vector<int>{0x60, 0, 0}));
    ASSERT_EQ(rig.main.GetRowFormat(marks[1], &tap), 0u);
    // The third cell is flagged as continuing although the cell above it starts no merge: the flag
    // comes from the cell's own w:vMerge, not from a comparison with the row above.
    EXPECT_EQ(Flags(tap), (std::vector<int>{0x20, 0, 0x20}));
    EXPECT_EQ(Bounds(tap), (std::vector<int>{0, 1000, 2000, 3000}));

    // Where each cell of the first row keeps its properties.
    const size_t firstRow = xml.find("<w:tr>");
    // The searches are chained so that each one starts where the last one ended. From the first
    // w:tcPr the next "<w:tc>" is the second cell, because the closing bracket keeps the pattern
    // from matching "<w:tcPr>". The second cell has no properties, so the next w:tcPr belongs to
    // the third.
    const size_t firstTcPr = xml.find("<w:tcPr>", firstRow);
    const size_t secondTc = xml.find("<w:tc>", firstTcPr);
    const size_t thirdTcPr = xml.find("<w:tcPr>", secondTc);
    // A cell without w:tcPr gives the offset of its w:tc, the place it would have to go into, and
    // hasTcPr false. Cell 3 is past the three cells of the row and gives 0 and false, still with a
    // success code.
    struct {
        uint32_t cell;
        size_t offset;
        bool hasTcPr;
    } finds[] = {{0, firstTcPr, true}, {1, secondTc, false}, {2, thirdTcPr, true}, {3, 0, false}};
    for (const auto& f : finds) {
        SCOPED_TRACE(f.cell);
        // The start values 99 and true differ from the 0 and false expected for cell 3, so outputs
        // left unwritten would be noticed.
        uint32_t offset = 99;
        bool has = true;
        ASSERT_EQ(rig.main.FindTcpr(marks[0], f.cell, &offset, &has), 0u);
        EXPECT_EQ(offset, f.offset);
        EXPECT_EQ(has, f.hasTcPr);
    }
    // A paragraph that is not a row: nothing found.
    uint32_t offset = 99;
    bool has = true;
    // CP 0 lies in the first cell's paragraph, which is no row mark. The call succeeds and clears
    // both outputs.
    ASSERT_EQ(rig.main.FindTcpr(0, 0, &offset, &has), 0u);
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(has);
}

TEST(XmlDomainTables, NestedAndConsecutiveTablesKeepTheirOwnDescriptions) {
    // The inner borders count from the inner table's own indent: 50, 350 and 750, with nothing
    // added for the outer cell it stands in.
    const std::string inner = Table("<w:tblInd w:w=\"50\" w:type=\"dxa\"/>", Grid({300, 400}),
                                    {"<w:tr>" + Cell("") + Cell("") + "</w:tr>"});
    const std::string outer =
        Table(kIndent200, Grid({2000, 3000}),
              {"<w:tr><w:tc><w:p/>" + inner + "<w:p/></w:tc>" + Cell("") + "</w:tr>",
               "<w:tr>" + Cell(Span(2)) + "</w:tr>"});
    const std::string second =
        Table("", Grid({111, 222, 333}), {"<w:tr>" + Cell("") + Cell("") + Cell("") + "</w:tr>"});
    // Several tables, more than the cache holds, read in turn and again.
    std::string body = "<w:p/>" + outer + "<w:p/>" + second;
    // The grids differ by a single unit, 1000 to 1004, so a description handed out for the wrong
    // table shows up in the borders.
    for (int i = 0; i < 5; ++i)
        body += "<w:p/>" + Table("", Grid({1000 + i}), {"<w:tr>" + Cell("") + "</w:tr>"});
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body + "<w:p/>")), 0u);
    const auto marks = RowMarks(rig);
    ASSERT_EQ(marks.size(), 9u); // inner, outer two, second, five single-row tables
    // These follow the order of the row marks, which is why the inner table's row stands before
    // the two rows of the outer one.
    const std::vector<std::vector<int>> expected = {
        {50, 350, 750}, {200, 2200, 5200}, {200, 5200}, {0, 111, 333, 666}, {0, 1000},
        {0, 1001},      {0, 1002},         {0, 1003},   {0, 1004}};
    // The second round asks again for the first tables after all the later ones were read, so
    // descriptions that lost their place in the cache have to be built anew and come out the same.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < marks.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " row " << i);
            wdSmallTAP tap;
            ASSERT_EQ(rig.main.GetRowFormat(marks[i], &tap), 0u);
            EXPECT_EQ(Bounds(tap), expected[i]);
        }
    // Outside a table there is no description.
    int16_t indent = 0;
    const int16_t* grid = nullptr;
    // CP 0 is the empty paragraph before the outer table. Unlike FindTcpr, this call answers with
    // an error code there.
    EXPECT_NE(rig.main.GetTableProperties(0, &indent, &grid), 0u);
}

TEST(XmlDomainTables, OversizedAndDamagedTablesStayInsideTheArrays) {
    // 70 grid columns and 70 cells: 64 of each are kept.
    std::vector<int> widths(70, 100);
    std::string cells;
    for (int i = 0; i < 70; ++i)
        cells += Cell("");
    {
        StoryRig rig;
        ASSERT_EQ(rig.OpenMain(
                      Document(Table("", Grid(widths), {"<w:tr>" + cells + "</w:tr>"}) + "<w:p/>")),
                  0u);
        const auto marks = RowMarks(rig);
        ASSERT_EQ(marks.size(), 1u);
        wdSmallTAP tap;
        ASSERT_EQ(rig.main.GetRowFormat(marks[0], &tap), 0u);
        // The 64 cells kept have 65 borders, and the last is 64 * 100 = 6400.
        EXPECT_EQ(tap.itcMac, 64);
        EXPECT_EQ(tap.rgdxaCenter[64], 6400);
    }
    // Huge spans, widths and a negative grid before are clamped.
    {
        // The span is too large for 32 bits, and 40000 is above 32767, the greatest signed 16-bit
        // value.
        const std::string row = "<w:tr><w:trPr><w:gridBefore w:val=\"-5\"/></w:trPr>" +
                                Cell("<w:gridSpan w:val=\"99999999999\"/><w:tcW w:w=\"40000\"/>") +
                                Cell("<w:tcW w:w=\"40000\"/>") + "</w:tr>";
        StoryRig rig;
        ASSERT_EQ(rig.OpenMain(Document(Table("", Grid({32767, 32767}), {row}) + "<w:p/>")), 0u);
        const auto marks = RowMarks(rig);
        ASSERT_EQ(marks.size(), 1u);
        wdSmallTAP tap;
        ASSERT_EQ(rig.main.GetRowFormat(marks[0], &tap), 0u);
        ASSERT_EQ(tap.itcMac, 2);
        // The first cell already reaches the ceiling, so the second has no room left: both right
        // borders are 32767 and the second cell is zero wide, instead of the sum wrapping to a
        // negative border.
        EXPECT_EQ(tap.rgdxaCenter[1], 32767);
        EXPECT_EQ(tap.rgdxaCenter[2], 32767);
    }
    // A row whose bytes changed under it (its mark no longer at a w:tr) gives a code and a
    // cleared record.
    {
        StoryRig rig;
        const std::string xml =
            Document(Table("", Grid({500}), {"<w:tr>" + Cell("") + "</w:tr>"}) + "<w:p/>");
        ASSERT_EQ(rig.OpenMain(xml), 0u);
        const auto marks = RowMarks(rig);
        ASSERT_EQ(marks.size(), 1u);
        unsigned index = 0;
        // The document's bytes stay as they are; only the offset cached for the row's range is
        // moved, to the last "<w:p/>", the paragraph after the table. The row mark has to be found
        // before this, while the entry still points at the row.
        ASSERT_EQ(rig.lvc.GetRangeIndex(marks[0], &index), 0u);
        ASSERT_EQ(rig.cache.UpdateEntry(index, unsigned(xml.rfind("<w:p/>"))), 0u);
        wdSmallTAP tap;
        // A value other than 0 beforehand proves that the failing call clears the record itself.
        tap.itcMac = 5;
        EXPECT_NE(rig.main.GetRowFormat(marks[0], &tap), 0u);
        EXPECT_EQ(tap.itcMac, 0);
    }
}

} // namespace

} // namespace test_xml_domain_tables
