// Which lines a .docx table draws: a table whose style chain, default table style, own
// w:tblBorders and cells' w:tcBorders give no line draws no grid, while lines given anywhere in
// that hierarchy are drawn (ECMA-376 Part 1, 17.4.38, 17.4.66, 17.7.6). Small packages of empty
// cells are drawn and their straight ink lines counted; corpus documents whose borderless tables
// LibreOffice draws without lines are drawn the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "docx-fixture.h"
#include "pixel-render.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_docx_table_borders {

namespace {

using pixelrender::Document;
using pixelrender::Picture;

bool Dark(uint32_t c) {
    return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128;
}

/// Horizontal rules: groups of adjacent pixel rows whose longest run of dark pixels is at least
/// `minRun` long.
int HorizontalRules(const Picture& p, int minRun, int y0 = 0, int y1 = -1) {
    if (y1 < 0)
        y1 = p.height;
    int rules = 0;
    bool inRule = false;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < p.width; ++x) {
            run = Dark(p.At(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const bool rule = longest >= minRun;
        if (rule && !inRule)
            ++rules;
        inRule = rule;
    }
    return rules;
}

/// Vertical rules: groups of adjacent pixel columns with a dark run of at least `minRun`.
int VerticalRules(const Picture& p, int minRun) {
    int rules = 0;
    bool inRule = false;
    for (int x = 0; x < p.width; ++x) {
        int run = 0, longest = 0;
        for (int y = 0; y < p.height; ++y) {
            run = Dark(p.At(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const bool rule = longest >= minRun;
        if (rule && !inRule)
            ++rules;
        inRule = rule;
    }
    return rules;
}

constexpr int kWidth = 480;

Picture DrawPackage(const docxdocs::Parts& parts) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "table.docx";
    docxdocs::Write(path, parts);
    Document doc;
    EXPECT_EQ(doc.Open(path, kWidth), 0u);
    if (!doc.pagination)
        return {};
    EXPECT_EQ(doc.LayOutAll(), 0u);
    return doc.Render(0, 0, kWidth, 200);
}

const char kNormal[] =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "</w:style>";
/// Word's default table style: no borders.
const char kTableNormal[] =
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal "
    "Table\"/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"108\" "
    "w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>";
const char kAllSides[] =
    "<w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>";
const char kNoSides[] =
    "<w:top w:val=\"none\" w:sz=\"0\"/><w:left w:val=\"none\" w:sz=\"0\"/>"
    "<w:bottom w:val=\"nil\"/><w:right w:val=\"none\" w:sz=\"0\"/>"
    "<w:insideH w:val=\"none\" w:sz=\"0\"/><w:insideV w:val=\"nil\"/>";

std::string TableGrid() {
    return std::string("<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table "
                       "Grid\"/><w:basedOn w:val=\"TableNormal\"/><w:tblPr><w:tblBorders>") +
           kAllSides + "</w:tblBorders></w:tblPr></w:style>";
}

/// A table of three rows of two empty 2000-twip cells; `tblPr` and the first cell's `tcPr`
/// extra children as given.
std::string Table(const std::string& tblPr, const std::string& firstTcPr = "") {
    auto cell = [](const std::string& extra) {
        return "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/>" + extra + "</w:tcPr><w:p/>" +
               "</w:tc>";
    };
    std::string rows;
    for (int r = 0; r < 3; ++r)
        rows += "<w:tr>" + cell(r == 0 ? firstTcPr : "") + cell("") + "</w:tr>";
    return "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/>" + tblPr +
           "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>" +
           rows + "</w:tbl><w:p/>";
}

// Thresholds: the table is 4000 twips (about 266 px) wide and three empty rows (about 60 px)
// high; a rule is a row of at least 100 dark pixels in a run, or a column of at least 40. No
// text is drawn, so nothing else makes such runs.
constexpr int kMinHorizontal = 100;
constexpr int kMinVertical = 40;

struct BorderCase {
    const char* name;
    std::string styles;
    std::string tblPr;
    std::string firstTcPr;
    int horizontal;
    int vertical;
};

TEST(DocxTableBorders, LinesComeFromTheStyleHierarchyOnly) {
    const std::string base = std::string(kNormal) + kTableNormal;
    const std::string grid = base + TableGrid();
    const BorderCase cases[] = {
        {"no styles part entry for tables", kNormal, "", "", 0, 0},
        {"default table style without borders", base, "", "", 0, 0},
        {"Table Grid style", grid, "<w:tblStyle w:val=\"TableGrid\"/>", "", 4, 3},
        {"Table Grid taken away by the table's own none sides", grid,
         std::string("<w:tblStyle w:val=\"TableGrid\"/><w:tblBorders>") + kNoSides +
             "</w:tblBorders>",
         "", 0, 0},
        {"own borders without a style", base,
         std::string("<w:tblBorders>") + kAllSides + "</w:tblBorders>", "", 4, 3},
        {"own top and bottom only", base,
         "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/><w:bottom w:val=\"double\" "
         "w:sz=\"4\"/></w:tblBorders>",
         "", 2, 0},
        {"a default table style with borders", std::string(kNormal) +
             "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"Boxed\"><w:name "
             "w:val=\"Boxed\"/><w:tblPr><w:tblBorders>" + kAllSides +
             "</w:tblBorders></w:tblPr></w:style>",
         "", "", 4, 3},
        {"a style based on Table Grid that drops the inside lines",
         grid + "<w:style w:type=\"table\" w:styleId=\"Outline\"><w:name w:val=\"Outline\"/>"
                "<w:basedOn w:val=\"TableGrid\"/><w:tblPr><w:tblBorders><w:insideH "
                "w:val=\"nil\"/><w:insideV w:val=\"nil\"/></w:tblBorders></w:tblPr></w:style>",
         "<w:tblStyle w:val=\"Outline\"/>", "", 2, 2},
        {"a style whose cells carry the lines", base +
             "<w:style w:type=\"table\" w:styleId=\"Cells\"><w:name w:val=\"Cells\"/><w:tcPr>"
             "<w:tcBorders><w:top w:val=\"single\"/><w:bottom w:val=\"single\"/></w:tcBorders>"
             "</w:tcPr></w:style>",
         "<w:tblStyle w:val=\"Cells\"/>", "", 4, 0},
        {"one cell's own bottom line in a borderless table", base, "",
         "<w:tcBorders><w:bottom w:val=\"single\" w:sz=\"4\"/></w:tcBorders>", 1, 0},
        {"a style id the part does not hold", grid, "<w:tblStyle w:val=\"Missing\"/>", "", 0,
         0},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        docxdocs::Parts parts;
        parts.styles = c.styles;
        parts.body = docxdocs::P(docxdocs::R("x")) + Table(c.tblPr, c.firstTcPr);
        const Picture p = DrawPackage(parts);
        ASSERT_GT(p.width, 0);
        EXPECT_EQ(HorizontalRules(p, kMinHorizontal), c.horizontal);
        EXPECT_EQ(VerticalRules(p, kMinVertical), c.vertical);
    }
}

// Corpus tables without borders anywhere in their style hierarchy, beside bordered ones. What
// LibreOffice 7 draws of them (its PDF export, looked at page by page): stress004.docx's first
// table (Table Grid with every side set to none) and bug65649.docx's third table (no style, a
// borderless default table style) without lines; bug65649.docx's first two tables (own
// w:tcBorders) with a full grid of 8 and 3 horizontal lines. A rule here is a run of at least
// 300 dark pixels: longer than any run of text, underscores or pictures in these strips.
TEST(DocxTableBordersCorpus, BorderlessTablesDrawNoGrid) {
    constexpr int kMinRule = 300;
    struct CorpusCase {
        const char* name;
        int width;
        int height;
        int rules;
    };
    const CorpusCase cases[] = {
        // The title page and the first table, with its pictures, down to the table of contents.
        {"poi/integration/stress004.docx", 600, 1150, 0},
        // The two bordered tables, then the heading and the borderless table under it.
        {"poi/document/bug65649.docx", 1024, 760, 11},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_EQ(doc.Open(testsupport::CorpusPath(c.name), c.width), 0u);
        ASSERT_EQ(doc.LayOutAll(), 0u);
        const Picture p = doc.Render(0, 0, c.width, c.height);
        ASSERT_GT(p.width, 0);
        EXPECT_EQ(HorizontalRules(p, kMinRule), c.rules);
    }
}

} // namespace

} // namespace test_docx_table_borders
