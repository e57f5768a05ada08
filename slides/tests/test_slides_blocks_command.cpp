// ostx slides blocks over small packages: formats resolved along theme, master, layout and
// slide as the engine receives them through the slide interface, and the numbering of
// auto-numbered paragraphs; a binary deck answers through the same interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pptx_deck_fixture.h"
#include "pptx_table_test_support.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace slides_blocks_command_test {

using pptx_deck_fixture::DeckSlide;
using pptx_deck_fixture::DeckSpec;
using pptx_deck_fixture::Para;
using pptx_deck_fixture::Placeholder;

/// The output lines of `ostx slides blocks` on a deck written from `spec`.
std::vector<std::string> Blocks(const DeckSpec& spec, const std::vector<std::string>& extra = {}) {
    testsupport::ScopedDir dir;
    const std::string path = (dir.path() / "deck.pptx").string();
    EXPECT_TRUE(pptx_deck_fixture::WriteDeck(path, spec));
    std::vector<std::string> argv = {OSTX_OSTX_PATH, "slides", "blocks", path};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const testsupport::RunResult run = testsupport::Run(argv, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// The line of `kind` ("block 1", "para 0", "run 2") under the given slide's given block;
/// "" when there is none.
std::string Line(const std::vector<std::string>& lines, int slide, int block,
                 const std::string& kind) {
    int s = 0, b = -1;
    for (const std::string& line : lines) {
        if (line.rfind("slide ", 0) == 0) {
            s = std::stoi(line.substr(6));
            b = -1;
        } else if (line.rfind("block ", 0) == 0) {
            b = std::stoi(line.substr(6));
        }
        if (s == slide && b == block && line.rfind(kind + " ", 0) == 0)
            return line;
    }
    return "";
}

/// The value after `key` in a line ("size" in "... size 32 bold 0"); "" when absent.
std::string Value(const std::string& line, const std::string& key) {
    const std::string needle = " " + key + " ";
    const size_t at = line.find(needle);
    if (at == std::string::npos)
        return "";
    const size_t from = at + needle.size();
    if (line[from] == '"')
        return line.substr(from, line.find('"', from + 1) + 1 - from);
    return line.substr(from, line.find(' ', from) - from);
}

TEST(SlidesBlocksCommand, FormatsComeDownFromThemeMasterAndLayout) {
    DeckSpec spec;
    // The master sizes the body at two levels and sets no indents; the layout's list style
    // overrides the second level only; the title takes the theme's heading font.
    spec.titleStyle = "<a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr>";
    spec.bodyStyle = "<a:lvl1pPr><a:defRPr sz=\"3200\"/></a:lvl1pPr>"
                     "<a:lvl2pPr><a:defRPr sz=\"2800\"/></a:lvl2pPr>";
    spec.layoutShapes =
        Placeholder("title", 0, "") +
        Placeholder("body", 1, "", "<a:lvl2pPr><a:defRPr sz=\"2000\" b=\"1\"/></a:lvl2pPr>");
    spec.slides.push_back(
        DeckSlide{Placeholder("title", 0, Para("Heading")) +
                      Placeholder("body", 1,
                                  Para("one") + Para("two", "<a:pPr lvl=\"1\"/>") +
                                      Para("three", "<a:pPr lvl=\"2\"/>",
                                           "<a:rPr i=\"1\" u=\"sng\"><a:solidFill><a:srgbClr "
                                           "val=\"C00010\"/></a:solidFill></a:rPr>")),
                  "", ""});
    const std::vector<std::string> lines = Blocks(spec);
    ASSERT_EQ(lines.at(0).rfind("slide 1 ", 0), 0u);
    EXPECT_EQ(Value(lines.at(0), "title"), "0");

    const std::string title = Line(lines, 1, 0, "block");
    EXPECT_EQ(Value(title, "type"), "0") << title;
    EXPECT_NE(title.find("\"Heading\""), std::string::npos) << title;
    const std::string titleRun = Line(lines, 1, 0, "run 0");
    EXPECT_EQ(Value(titleRun, "font"), "\"Georgia\"") << titleRun;
    EXPECT_EQ(Value(titleRun, "size"), "44") << titleRun;

    EXPECT_EQ(Value(Line(lines, 1, 1, "block"), "type"), "1");
    struct Case {
        const char* para;
        const char* level;
        const char* indent;
        const char* bulletIndent;
        const char* run;
        const char* size;
        const char* bold;
        const char* italic;
        const char* underline;
        const char* colour;
    };
    // Styles nobody set print as "-"; a run's own italic sets its whole style.
    const Case cases[] = {
        {"para 0", "0", "216", "0", "run 0", "32", "-", "-", "-", "-"},
        {"para 1", "1", "432", "216", "run 1", "20", "1", "0", "0", "-"},
        {"para 2", "2", "648", "432", "run 2", "18", "0", "1", "1", "C00010"},
    };
    for (const Case& c : cases) {
        const std::string para = Line(lines, 1, 1, c.para);
        EXPECT_EQ(Value(para, "level"), c.level) << para;
        EXPECT_EQ(Value(para, "indent"), c.indent) << para;
        EXPECT_EQ(Value(para, "bullet-indent"), c.bulletIndent) << para;
        EXPECT_EQ(Value(para, "spacing"), "100") << para;
        const std::string run = Line(lines, 1, 1, c.run);
        EXPECT_EQ(Value(run, "font"), "\"Verdana\"") << run;
        EXPECT_EQ(Value(run, "size"), c.size) << run;
        EXPECT_EQ(Value(run, "bold"), c.bold) << run;
        EXPECT_EQ(Value(run, "italic"), c.italic) << run;
        EXPECT_EQ(Value(run, "underline"), c.underline) << run;
        EXPECT_EQ(Value(run, "colour"), c.colour) << run;
    }
}

TEST(SlidesBlocksCommand, AutoNumbersCountAlongOneLevel) {
    const std::string num3 = "<a:buAutoNum type=\"arabicPeriod\" startAt=\"3\"/>";
    const auto pPr = [](int level, const std::string& inside) {
        return "<a:pPr lvl=\"" + std::to_string(level) + "\">" + inside + "</a:pPr>";
    };
    const std::string plain1 = "<a:buAutoNum type=\"arabicPeriod\"/>";
    DeckSpec spec;
    // 1: scheme 3 from 3, the middle paragraph empty and not counted. 2: a deeper paragraph
    // between keeps the outer count. 3: a shallower one restarts the deeper list.
    spec.slides = {
        {Placeholder("body", 1,
                     Para("a", pPr(0, num3)) + Para("", pPr(0, num3)) + Para("b", pPr(0, num3))),
         "", ""},
        {Placeholder("body", 1,
                     Para("a", pPr(0, num3)) + Para("x", pPr(1, num3)) + Para("b", pPr(0, num3))),
         "", ""},
        {Placeholder("body", 1,
                     Para("a", pPr(1, num3)) + Para("x", pPr(0, plain1)) + Para("b", pPr(1, num3))),
         "", ""},
    };
    const std::vector<std::string> lines = Blocks(spec);
    struct Case {
        int slide;
        const char* para;
        const char* number;
    };
    const Case cases[] = {
        {1, "para 0", "\"3.\""}, {1, "para 2", "\"4.\""}, {2, "para 0", "\"3.\""},
        {2, "para 1", "\"3.\""}, {2, "para 2", "\"4.\""}, {3, "para 0", "\"3.\""},
        {3, "para 1", "\"1.\""}, {3, "para 2", "\"3.\""},
    };
    for (const Case& c : cases) {
        const std::string para = Line(lines, c.slide, 0, c.para);
        EXPECT_EQ(Value(para, "number"), c.number) << c.slide << " " << para;
    }
    // The empty paragraph is still a paragraph of its own, one mark long.
    const std::string empty = Line(lines, 1, 0, "para 1");
    EXPECT_EQ(Value(empty, "length"), "1") << empty;
}

TEST(SlidesBlocksCommand, NotesFollowTheirSlidesBlocks) {
    DeckSpec spec;
    spec.slides = {
        {Placeholder("title", 0, Para("With notes")), Para("first") + Para("second"), ""},
        {Placeholder("title", 0, Para("Without")), "", ""}};
    const std::vector<std::string> lines = Blocks(spec, {"--notes"});
    std::vector<std::string> notes;
    for (const std::string& line : lines)
        if (line.rfind("notes ", 0) == 0)
            notes.push_back(line);
    EXPECT_EQ(notes,
              (std::vector<std::string>{"notes length 12 \"first\\rsecond\"", "notes none"}));
    // The notes body's paragraphs follow with a body placeholder's indents.
    const auto at = std::find(lines.begin(), lines.end(), notes[0]);
    ASSERT_NE(at, lines.end());
    ASSERT_LT(at + 2, lines.end());
    EXPECT_EQ(Value(*(at + 1), "length"), "6") << *(at + 1);
    EXPECT_EQ(Value(*(at + 2), "indent"), "216") << *(at + 2);
}

TEST(SlidesBlocksCommand, OneSlideAndRefusals) {
    DeckSpec spec;
    spec.slides = {{Placeholder("title", 0, Para("First")), "", ""},
                   {Placeholder("title", 0, Para("Second")), "", ""}};
    const std::vector<std::string> lines = Blocks(spec, {"--slide", "2"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("slide 2 ", 0), 0u) << lines[0];
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("First"), std::string::npos) << line;

    testsupport::ScopedDir dir;
    const std::string path = (dir.path() / "deck.pptx").string();
    ASSERT_TRUE(pptx_deck_fixture::WriteDeck(path, spec));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"slides", "blocks", path, "--slide", "3"}, 1},
        {{"slides", "blocks", path, "--slide", "0"}, 2},
        {{"slides", "blocks"}, 2},
        {{"slides", "blocks", (dir.path() / "missing.pptx").string()}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {OSTX_OSTX_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testsupport::RunResult run = testsupport::Run(argv, 60);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
}

// Every text the slide shows is a block: a table's cells and the shapes of a group (nested
// too), not only the placeholders and top-level text boxes.
TEST(SlidesBlocksCommand, TableCellsAndGroupedShapesAreBlocks) {
    using namespace pptx_table_test_support;
    const auto textBox = [](unsigned id, const std::string& text) {
        return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
               "\" name=\"B\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
               "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm></p:spPr>"
               "<p:txBody><a:bodyPr/><a:lstStyle/>" +
               Para(text) + "</p:txBody></p:sp>";
    };
    const auto group = [](unsigned id, const std::string& shapes) {
        return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
               "\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
               "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/><a:chOff x=\"0\" "
               "y=\"0\"/><a:chExt cx=\"914400\" cy=\"914400\"/></a:xfrm></p:grpSpPr>" +
               shapes + "</p:grpSp>";
    };
    DeckSpec spec;
    spec.slides.push_back(DeckSlide{
        Placeholder("title", 0, Para("Heading")) + TableFrame(Grid(2) + Rows(2, 2)) +
            group(20, textBox(21, "Grouped words") + group(22, textBox(23, "Nested words"))),
        "", ""});
    const std::vector<std::string> lines = Blocks(spec);
    std::vector<std::string> texts;
    for (const std::string& line : lines)
        if (line.rfind("block ", 0) == 0)
            texts.push_back(line.substr(line.find('"')));
    for (const char* want : {"\"Heading\"", "\"r0c0\"", "\"r0c1\"", "\"r1c0\"", "\"r1c1\"",
                             "\"Grouped words\"", "\"Nested words\""})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), want), 1) << want;
    EXPECT_EQ(texts.size(), 7u);
}

/// A placeholder shape with the "p:ph" attributes `ph`, at `xfrm` ("" for none: the place comes
/// down from the layout), with the "a:bodyPr" content `bodyPr` and `paragraphs`.
std::string Shape(unsigned id, const std::string& ph, const std::string& xfrm,
                  const std::string& bodyPr, const std::string& paragraphs) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" +
           std::to_string(id) + "\"/><p:cNvSpPr/><p:nvPr><p:ph" + ph +
           "/></p:nvPr></p:nvSpPr><p:spPr>" + xfrm + "</p:spPr><p:txBody><a:bodyPr>" + bodyPr +
           "</a:bodyPr><a:lstStyle/>" + (paragraphs.empty() ? "<a:p/>" : paragraphs) +
           "</p:txBody></p:sp>";
}

std::string Xfrm(long y, long cy) {
    return "<a:xfrm><a:off x=\"457200\" y=\"" + std::to_string(y) +
           "\"/><a:ext cx=\"8229600\" cy=\"" + std::to_string(cy) +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
}

// A body written "<p:ph/>" (no type: a body; no index: 0, the title's) takes the layout's
// body placeholder, not its title: its place below the title and the body's left alignment;
// and its normal fit shrinks its characters by the font scale and its line spacing by the
// reduction.
TEST(SlidesBlocksCommand, UntypedBodyTakesTheLayoutsBodyAndItsFit) {
    constexpr long kTitleY = 274638, kBodyY = 1600200; // 173 and 1008 master units
    DeckSpec spec;
    spec.titleStyle = "<a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\"/></a:lvl1pPr>";
    spec.bodyStyle = "<a:lvl1pPr><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc>"
                     "<a:defRPr sz=\"3200\"/></a:lvl1pPr>";
    spec.masterShapes = Shape(2, " type=\"title\"", Xfrm(kTitleY, 1143000), "", "") +
                        Shape(3, " type=\"body\" idx=\"1\"", Xfrm(kBodyY, 4525963), "", "");
    spec.layoutShapes = Shape(2, " type=\"title\"", Xfrm(kTitleY, 1143000), "", "") +
                        Shape(3, " idx=\"1\"", Xfrm(kBodyY, 4525963), "", "");
    struct Case {
        const char* fit;
        const char* size;
        const char* spacing;
    };
    const Case cases[] = {
        {"<a:normAutofit/>", "32", "90"},
        {"", "32", "90"},
        {"<a:normAutofit fontScale=\"63000\"/>", "20", "90"},
        {"<a:normAutofit fontScale=\"63000\" lnSpcReduction=\"20000\"/>", "20", "70"},
        {"<a:normAutofit fontScale=\"62.5%\" lnSpcReduction=\"10%\"/>", "20", "80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fit);
        spec.slides = {DeckSlide{Shape(2, " type=\"title\"", "", "", Para("Heading")) +
                                     Shape(3, "", "", c.fit, Para("First") + Para("Second")),
                                 "", ""}};
        const std::vector<std::string> lines = Blocks(spec);
        EXPECT_EQ(Value(Line(lines, 1, 0, "para 0"), "align"), "1");
        EXPECT_EQ(Value(Line(lines, 1, 0, "run 0"), "size"), "44");
        const std::string para = Line(lines, 1, 1, "para 0");
        // Left: set so, or set nowhere (the title's centring is not the body's).
        EXPECT_TRUE(Value(para, "align") == "0" || Value(para, "align") == "-") << para;
        EXPECT_EQ(Value(para, "spacing"), c.spacing) << para;
        EXPECT_EQ(Value(Line(lines, 1, 1, "run 0"), "size"), c.size);

        // The body is drawn at the layout body's place, below the title.
        testsupport::ScopedDir dir;
        const std::string path = (dir.path() / "deck.pptx").string();
        ASSERT_TRUE(pptx_deck_fixture::WriteDeck(path, spec));
        const testsupport::RunResult run =
            testsupport::Run({OSTX_OSTX_PATH, "slides", "shapes", path}, 60);
        ASSERT_EQ(run.status, 0) << run.err;
        std::map<std::string, int> tops; // shape id -> top in master units
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');)
                f.push_back(field);
            if (f.size() > 5 && (f[0] == "shape" || f[0] == "placeholder"))
                tops[f[1]] = std::stoi(f[5]);
        }
        ASSERT_TRUE(tops.count("2") && tops.count("3")) << run.out;
        EXPECT_NEAR(tops["2"], 173, 1) << run.out;
        EXPECT_NEAR(tops["3"], 1008, 1) << run.out;
    }
}

} // namespace slides_blocks_command_test
