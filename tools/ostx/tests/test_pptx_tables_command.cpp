// ostx pptx tables over a package the test writes: a table's grid and cells with the colours of
// its table style resolved through the slide's master and theme, a chart's frame and part,
// every slide when no part is named, and failures named with their part.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip.h"
#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_tables_command_test {

// Builds a two-slide package whose table colours can be found just by following relationships, and
// checks what pptx tables prints for it. The path runs from the slide to its layout, the master
// and the theme, and from the presentation to the table styles; the chart is reached from the
// slide's own relationships. Rel and Rels write those links, and WriteDeck puts the parts
// together, cutting the second slide short on request. One test reads the whole deck, the other
// the damaged one and wrong arguments.
const char kRels[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The strings go into the XML as they are, so an ampersand or quote in a target would have to be
// escaped by the caller.
std::string Rel(const char* id, const char* type, const char* target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRels + type + "\" Target=\"" +
           target + "\"/>";
}

std::string Rels(const std::string& inside) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           inside + "</Relationships>";
}

/// Two slides: the first with a 2 x 2 table (a merged continuation in row 1) and a chart, the
/// second with a table cut short when `damaged`.
bool WriteDeck(const std::string& path, bool damaged) {
    // The style id {S} matches the one in tableStyles.xml, and firstRow="1" switches on that
    // style's first-row part. In the second row the first cell spans both columns and the hMerge
    // cell is its continuation. The frame is 476250 high, which is 300 units, although the rows
    // add up to just 150.
    const std::string table =
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="T"/><p:cNvGraphicFramePr/>
<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="15875"/><a:ext cx="317500"
cy="476250"/></p:xfrm><a:graphic><a:graphicData
uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblPr firstRow="1">
<a:tableStyleId>{S}</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w="158750"/>
<a:gridCol w="158750"/></a:tblGrid><a:tr h="158750"><a:tc><a:txBody><a:bodyPr/><a:p/>
</a:txBody><a:tcPr/></a:tc><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr>
<a:solidFill><a:srgbClr val="102030"/></a:solidFill></a:tcPr></a:tc></a:tr><a:tr h="79375">
<a:tc gridSpan="2"><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/></a:tc><a:tc hMerge="true">
<a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/></a:tc></a:tr></a:tbl></a:graphicData>
</a:graphic></p:graphicFrame>)";
    // The r:id is looked up in the relationships of the slide that holds the frame, where rId2 is
    // the chart part.
    const std::string chart =
        R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5" name="C"/><p:cNvGraphicFramePr/>
<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="10" y="20"/><a:ext cx="30" cy="40"/></p:xfrm>
<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">
<c:chart xmlns:c="c" r:id="rId2"/></a:graphicData></a:graphic></p:graphicFrame>)";
    // Wraps shapes in a minimal slide with the namespace prefixes that the table and chart markup
    // use.
    const auto slide = [](const std::string& tree) {
        return "<p:sld xmlns:a=\"a\" xmlns:p=\"p\" xmlns:r=\"r\"><p:cSld><p:spTree><p:nvGrpSpPr/>"
               "<p:grpSpPr/>" +
               tree + "</p:spTree></p:cSld></p:sld>";
    };
    std::string second = slide(table);
    // The cut keeps the six characters of the first "<a:tc>" and four more, so the part ends
    // inside the "<a:txBody>" tag with its elements left open. The first slide stays whole.
    if (damaged)
        second = second.substr(0, second.find("<a:tc>") + 10);
    // The master maps bg1 to dk1 and tx1 to lt1, the reverse of the common mapping. Text in bg1
    // therefore comes out as 000080; a reader that skipped the map and took bg1 for lt1 would
    // print white. The second slide has no relationships part, so no layout or theme can be
    // reached from it.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\"/>"},
        {"ppt/_rels/presentation.xml.rels", Rels(Rel("rId1", "slide", "slides/slide1.xml") +
                                                 Rel("rId2", "slide", "slides/slide2.xml") +
                                                 Rel("rId3", "tableStyles", "tableStyles.xml"))},
        {"ppt/slides/slide1.xml", slide(table + chart)},
        {"ppt/slides/_rels/slide1.xml.rels",
         Rels(Rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
              Rel("rId2", "chart", "../charts/chart1.xml"))},
        {"ppt/slides/slide2.xml", second},
        {"ppt/slideLayouts/slideLayout1.xml", "<p:sldLayout xmlns:p=\"p\"/>"},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         Rels(Rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))},
        {"ppt/slideMasters/slideMaster1.xml",
         "<p:sldMaster xmlns:p=\"p\"><p:cSld><p:spTree/></p:cSld><p:clrMap bg1=\"dk1\" "
         "tx1=\"lt1\"/></p:sldMaster>"},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         Rels(Rel("rId1", "theme", "../theme/theme1.xml"))},
        {"ppt/theme/theme1.xml",
         "<a:theme xmlns:a=\"a\"><a:themeElements><a:clrScheme name=\"t\"><a:dk1><a:srgbClr "
         "val=\"000080\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
         "val=\"111111\"/></a:dk2><a:lt2><a:srgbClr val=\"222222\"/></a:lt2><a:accent1>"
         "<a:srgbClr val=\"4F81BD\"/></a:accent1></a:clrScheme></a:themeElements></a:theme>"},
        {"ppt/tableStyles.xml",
         "<a:tblStyleLst xmlns:a=\"a\"><a:tblStyle styleId=\"{S}\"><a:wholeTbl><a:tcTxStyle>"
         "<a:schemeClr val=\"bg1\"/></a:tcTxStyle><a:tcStyle><a:fill><a:solidFill><a:schemeClr "
         "val=\"accent1\"/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl><a:firstRow>"
         "<a:tcTxStyle b=\"on\"/></a:firstRow></a:tblStyle></a:tblStyleLst>"},
    };
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        return false;
    // The first failure stops further writing through the short circuit, while the final close
    // runs either way.
    bool ok = true;
    for (const auto& [name, data] : entries) {
        ZipFileInfo info{};
        info.dosDate = 0x5A210000;
        ok = ok && zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8,
                                       6) == ZipOk;
        ok = ok && zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) == ZipOk;
        ok = ok && zipCloseFileInZip(z) == ZipOk;
    }
    return zipClose(z, nullptr) == ZipOk && ok;
}

TEST(OstxPptxTables, GridCellsStylesAndCharts) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(path, false));
    auto r = ostxtest::Ostx({"pptx", "tables", path, "ppt/slides/slide1.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // accent1 4F81BD as 0x00BBGGRR; bg1 mapped to dk1 000080; the cell's own fill kept.
    const std::vector<std::string> expected = {
        "PART\tppt/slides/slide1.xml",
        "TABLE\t0\tat=576,10\theight=300\tstyle={S}\tflags=100000\tcolumns=100,100\t"
        "rows=100,50",
        "CELL\t0\t0\tspan=1,1\trect=576,10,676,110\tfill=0xBD814F\tborders=-,-,-,-\t"
        "text=0x800000\tbold=1\titalic=0\tshape=250",
        "CELL\t0\t1\tspan=1,1\trect=676,10,776,110\tfill=0x302010\tborders=-,-,-,-\t"
        "text=0x800000\tbold=1\titalic=0\tshape=251",
        "CELL\t1\t0\tspan=1,2\trect=576,110,776,160\tfill=0xBD814F\tborders=-,-,-,-\t"
        "text=0x800000\tbold=0\titalic=0\tshape=252",
        "CHART\t0\tframe=10,20,30,40\tgroup=0\tid=rId2\tpart=ppt/charts/chart1.xml",
    };
    // Table lengths are divided by 1587.5: x 914400 gives 576, a 158750 column 100, and the 79375
    // row 50. The merged cell therefore reaches from 576 to 776 and from 110 to 160, and its
    // continuation gets neither a line nor a shape id. Bold comes from the style's first row and
    // so is 1 in row 0 alone, while the text colour comes from the whole-table part in both rows.
    // The chart frame keeps its numbers undivided, as offset and size.
    EXPECT_EQ(ostxtest::Lines(r.out), expected);

    // No part named: every slide, the running cell ids going on across them.
    r = ostxtest::Ostx({"pptx", "tables", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = ostxtest::Lines(r.out);
    // Slide 1 gives six lines (part, table, three cells, chart) and slide 2 five, as it has no
    // chart: 11 in all. Slide 2's part line is therefore at index 6 and its last cell at 10. The
    // count is asserted because both are indexed below.
    ASSERT_EQ(lines.size(), 11u) << r.out;
    EXPECT_EQ(lines[6], "PART\tppt/slides/slide2.xml");
    // The first slide used ids 250 to 252, so the second takes 253 to 255; starting afresh on each
    // slide would give 252 here.
    EXPECT_NE(lines[10].find("shape=255"), std::string::npos) << lines[10];
}

TEST(OstxPptxTables, FailuresAreNamed) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(path, true));
    // With no part named, the run reaches the damaged second slide and must name it, even though
    // the first one reads well. Leaving out the part is valid for this command, so usage errors
    // need the package path to be missing as well.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"pptx", "tables", path}, 1, "slide2.xml"},
        {{"pptx", "tables", path, "ppt/slides/slide2.xml"}, 1, "0x07372C41"},
        {{"pptx", "tables", path, "ppt/slides/slide9.xml"}, 1, "slide9.xml"},
        {{"pptx", "tables"}, 2, "usage"},
        {{"pptx", "tables", dir / "none.pptx"}, 1, "none.pptx"},
    };
    // Cases go on after a failed expectation; the last argument in the message shows which one it
    // was.
    for (const auto& c : cases) {
        auto r = ostxtest::Ostx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

} // namespace pptx_tables_command_test
