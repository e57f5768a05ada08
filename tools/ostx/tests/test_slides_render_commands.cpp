// ostx slides shapes and render over a small package the test writes: what a package slide hands
// the renderer (master, then layout, then slide shapes; placeholders completed along the chain
// and never drawn from a layout or master; backgrounds inherited; showMasterSp; groups; table
// cells with ids of their own) and the pictures drawn from it.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/canvas-cache-item.h"
#include "graphics/font-manager-quartz.h"
#include "ostx-run.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"
#include "testsupport/file-opens.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace slides_render_commands_test {

// Builds a four-slide package from string pieces, runs the slides commands on it and checks the
// printed walk, the pixels, the messages and the files written. The piece builders feed WriteDeck,
// which zips the parts; Walk turns the shapes listing back into calls per slide for the fixture's
// tests. Later tests replace slide 4 with damaged or extreme content, draw through the engine
// directly to count cache use, and compare a run over all slides with runs of one slide. Shape
// ids, relationship ids and coordinates in the deck are repeated in the expectations, so they
// change together.
#define OSTX_NS_A "http://schemas.openxmlformats.org/drawingml/2006/main"
#define OSTX_NS_P "http://schemas.openxmlformats.org/presentationml/2006/main"
#define OSTX_NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
// The namespace addresses are macros because adjacent string literals are joined at compile time.
// The result is pasted into each root element, so the pieces can use the a:, p: and r: prefixes
// without declaring them.
const std::string kNs =
    " xmlns:a=\"" OSTX_NS_A "\" xmlns:p=\"" OSTX_NS_P "\" xmlns:r=\"" OSTX_NS_R "\"";
// Ends in a slash so that Rels can append the bare type name, such as slide or image.
const std::string kRel = OSTX_NS_R "/";
#undef OSTX_NS_A
#undef OSTX_NS_P
#undef OSTX_NS_R

/// A rectangle in master units as an a:xfrm (EMU = master units x 1587.5).
std::string Xfrm(int left, int top, int width, int height) {
    // Multiplying before dividing keeps the half: 50 units give 79375, while an odd value loses
    // its half EMU, 1 giving 1587. The 64-bit product leaves room for any int.
    const auto emu = [](int v) { return std::to_string(int64_t(v) * 15875 / 10); };
    return "<a:xfrm><a:off x=\"" + emu(left) + "\" y=\"" + emu(top) + "\"/><a:ext cx=\"" +
           emu(width) + "\" cy=\"" + emu(height) + "\"/></a:xfrm>";
}

// An empty `ph` makes an ordinary shape, and an empty `xfrm` leaves out the geometry altogether,
// so a placeholder has to take it from its layout or master. Empty text leaves out the text body.
// The strings go in unescaped, so callers pass text that is already valid XML.
std::string Shape(int id, const std::string& ph, const std::string& xfrm,
                  const std::string& text = "") {
    std::string s = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
                    "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" +
                    xfrm + (xfrm.empty() ? "" : "<a:prstGeom prst=\"rect\"/>") + "</p:spPr>";
    if (!text.empty())
        s += "<p:txBody><a:bodyPr/><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody>";
    return s + "</p:sp>";
}

std::string Background(const std::string& rgb) {
    return "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"" + rgb +
           "\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>";
}

// Ids are numbered by position, rId1 first, and the parts refer to them by those numbers.
// Inserting a target in the middle of a list shifts the later ids and breaks the references; the
// presentation's slide 4 is rId6 because it was put after the theme.
std::string Rels(const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string s = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                    "relationships\">";
    int n = 1;
    for (const auto& [type, target] : targets)
        s += "<Relationship Id=\"rId" + std::to_string(n++) + "\" Type=\"" + kRel + type +
             "\" Target=\"" + target + "\"/>";
    return s + "</Relationships>";
}

// One row of two cells in a frame with id 9. The cells carry no id in the file, so whatever ids
// they show in the walk were given by the reader. The limits test replaces the text from the first
// a:off to the closing p:xfrm, so those two must stay in this order.
std::string Table() {
    std::string cell = "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>c</a:t></a:r></a:p>"
                       "</a:txBody><a:tcPr/></a:tc>";
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"t\"/>"
           "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
           "<p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1587500\" cy=\"793750\"/></p:xfrm>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "table\"><a:tbl><a:tblGrid><a:gridCol w=\"793750\"/><a:gridCol w=\"793750\"/>"
           "</a:tblGrid><a:tr h=\"396875\">" +
           cell + cell + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// `attributes` needs its own leading space, since it is pasted directly after the namespaces. The
// group with id 1 is the root of the shape tree, so shapes passed in should use other ids.
std::string Slide(const std::string& attributes, const std::string& background,
                  const std::string& shapes) {
    return "<p:sld" + kNs + attributes + "><p:cSld>" + background +
           "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
           "</p:nvGrpSpPr><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// Reuses the slide's text and swaps the root element's name: the first 6 characters are the
// opening tag up to its name and the last 8 are the whole closing tag. A change to how Slide
// begins or ends has to be followed here.
std::string Layout(const std::string& background, const std::string& shapes) {
    std::string s = Slide("", background, shapes);
    s.replace(0, 6, "<p:sldLayout");
    s.replace(s.size() - 8, 8, "</p:sldLayout>");
    return s;
}

/// Master: title placeholder at (50, 60) 500x100, a body placeholder, shape 10; background
/// 112233. Layout 1: background 445566, the title at (100, 200) 1000x500, shape 20. Layout 2:
/// no background, the title without geometry, shape 30. Slides 1 and 3 on layout 1 (3 with
/// showMasterSp off and its own background), slide 2 on layout 2. `slide4Shapes` replaces the
/// shapes of slide 4 (a title) when given; `media` (name, bytes) is added as ppt/media/NAME,
/// which slide 4 reaches as rId2.
bool WriteDeck(const std::string& path, const std::string& slide4Shapes = "",
               const std::pair<std::string, std::string>& media = {}) {
    // The two layout ids in the list at the end refer to rId1 and rId2 of the master's
    // relationships, which name layout 1 and layout 2 in that order.
    const std::string master =
        "<p:sldMaster" + kNs + "><p:cSld>" + Background("112233") +
        "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr/>" +
        Shape(2, "<p:ph type=\"title\"/>", Xfrm(50, 60, 500, 100), "Master title") +
        Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", Xfrm(50, 300, 500, 300), "Master body") +
        Shape(10, "", Xfrm(0, 0, 40, 40)) +
        "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
        "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
        "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
        "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
        "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/></p:sldLayoutIdLst></p:sldMaster>";
    // This title frame differs from the master's in every number, so the anchor printed for a
    // slide tells which of the two it was taken from.
    const std::string layout1 =
        Layout(Background("445566"),
               Shape(2, "<p:ph type=\"title\"/>", Xfrm(100, 200, 1000, 500), "Layout title") +
                   Shape(20, "", Xfrm(0, 100, 40, 40)));
    // The title here has no geometry and the layout has no background, so a slide on it has to go
    // on to the master for both.
    const std::string layout2 = Layout("", Shape(2, "<p:ph type=\"title\"/>", "", "Layout title") +
                                               Shape(30, "", Xfrm(0, 200, 40, 40)));
    // The child space is 317500 EMU wide and the group's frame 158750, so children are drawn at
    // half size: shape 7, 100 units square, covers 50 by 50 on the slide.
    const std::string group =
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"251\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"158750\" "
        "cy=\"158750\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"317500\" cy=\"317500\"/>"
        "</a:xfrm></p:grpSpPr>" +
        Shape(7, "", Xfrm(0, 0, 100, 100)) + "</p:grpSp>";
    // Ids 250 and 251 are chosen to collide with the first ids the table's cells would otherwise
    // get. The title has no geometry of its own and so exercises the inheritance from layout 1.
    const std::string slide1 =
        Slide("", "",
              Shape(4, "<p:ph type=\"title\"/>", "", "Slide title") +
                  Shape(250, "", Xfrm(10, 10, 80, 40), "Box") + group + Table());
    const std::string slide2 = Slide("", "", Shape(4, "<p:ph type=\"title\"/>", "", "Title"));
    const std::string slide3 = Slide(" showMasterSp=\"0\"", Background("778899"),
                                     Shape(4, "<p:ph type=\"title\"/>", "", "Title"));
    const std::string slide4 =
        Slide("", "",
              slide4Shapes.empty() ? Shape(4, "<p:ph type=\"title\"/>", "", "Four") : slide4Shapes);
    // The slide is 9144000 by 6858000 EMU, which is 5760 by 4320 master units. At the 160 pixels
    // used by the tests a pixel is 36 units and the picture 120 high.
    const std::string presentation =
        "<p:presentation" + kNs +
        "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
        "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
        "<p:sldId id=\"258\" r:id=\"rId4\"/><p:sldId id=\"259\" "
        "r:id=\"rId6\"/></p:sldIdLst><p:sldSz cx=\"9144000\" "
        "cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
    const std::string theme =
        "<a:theme" + kNs +
        " name=\"t\"><a:themeElements><a:clrScheme name=\"c\">"
        "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
        "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
        "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr "
        "val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
        "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr "
        "val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
        "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr "
        "val=\"800080\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"f\"><a:majorFont>"
        "<a:latin typeface=\"Arial\"/></a:majorFont><a:minorFont><a:latin typeface=\"Arial\"/>"
        "</a:minorFont></a:fontScheme></a:themeElements></a:theme>";
    const std::string ct = "application/vnd.openxmlformats-officedocument.presentationml.";
    // Media parts get their type from the extension alone, and gif and tiff are the picture
    // extensions declared. A test that adds another kind has to declare it here.
    const std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"gif\" ContentType=\"image/gif\"/>"
        "<Default Extension=\"tiff\" ContentType=\"image/tiff\"/><Override "
        "PartName=\"/ppt/presentation.xml\" "
        "ContentType=\"" +
        ct +
        "presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"" +
        ct +
        "slideMaster+xml\"/><Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" "
        "ContentType=\"" +
        ct +
        "slideLayout+xml\"/><Override "
        "PartName=\"/ppt/slideLayouts/slideLayout2.xml\" ContentType=\"" +
        ct + "slideLayout+xml\"/><Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" +
        ct + "slide+xml\"/><Override PartName=\"/ppt/slides/slide2.xml\" ContentType=\"" + ct +
        "slide+xml\"/><Override PartName=\"/ppt/slides/slide3.xml\" ContentType=\"" + ct +
        "slide+xml\"/><Override PartName=\"/ppt/slides/slide4.xml\" ContentType=\"" + ct +
        "slide+xml\"/><Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.theme+xml\"/></Types>";
    // Each part goes with its relationships, whose targets are relative to the part's own folder,
    // hence the leading ../ in those of masters, layouts and slides.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", Rels({{"officeDocument", "ppt/presentation.xml"}})},
        {"ppt/presentation.xml", presentation},
        {"ppt/_rels/presentation.xml.rels", Rels({{"slideMaster", "slideMasters/slideMaster1.xml"},
                                                  {"slide", "slides/slide1.xml"},
                                                  {"slide", "slides/slide2.xml"},
                                                  {"slide", "slides/slide3.xml"},
                                                  {"theme", "theme/theme1.xml"},
                                                  {"slide", "slides/slide4.xml"}})},
        {"ppt/slideMasters/slideMaster1.xml", master},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         Rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
               {"slideLayout", "../slideLayouts/slideLayout2.xml"},
               {"theme", "../theme/theme1.xml"}})},
        {"ppt/slideLayouts/slideLayout1.xml", layout1},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         Rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/slideLayouts/slideLayout2.xml", layout2},
        {"ppt/slideLayouts/_rels/slideLayout2.xml.rels",
         Rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/slides/slide1.xml", slide1},
        {"ppt/slides/_rels/slide1.xml.rels",
         Rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})},
        {"ppt/slides/slide2.xml", slide2},
        {"ppt/slides/_rels/slide2.xml.rels",
         Rels({{"slideLayout", "../slideLayouts/slideLayout2.xml"}})},
        {"ppt/slides/slide3.xml", slide3},
        {"ppt/slides/_rels/slide3.xml.rels",
         Rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})},
        {"ppt/slides/slide4.xml", slide4},
        {"ppt/slides/_rels/slide4.xml.rels",
         Rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
               {"image", "../media/" + (media.first.empty() ? "none.png" : media.first)}})},
        {"ppt/theme/theme1.xml", theme},
    };
    std::vector<std::pair<std::string, std::string>> all = entries;
    // Slide 4 has its rId2 either way. Without media it points at none.png, which is not in the
    // package, and the missing chart test relies on that.
    if (!media.first.empty())
        all.push_back({"ppt/media/" + media.first, media.second});
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        return false;
    // After the first failure the remaining steps are skipped by the short circuit, and the result
    // stays false through the rest of the loop.
    bool ok = true;
    for (const auto& [name, data] : all) {
        ZipFileInfo info{};
        // A constant date instead of the clock, so the entries do not differ from run to run on
        // that account.
        info.dosDate = 0x5A210000;
        ok = ok && zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8,
                                       6) == ZipOk;
        ok = ok && zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) == ZipOk;
        ok = ok && zipCloseFileInZip(z) == ZipOk;
    }
    // zipClose stands first in the condition so that the archive is closed even when an entry
    // failed.
    return zipClose(z, nullptr) == ZipOk && ok;
}

/// One call of the walk: kind, id, parent id, anchor (top,left,right,bottom), origin.
struct Call {
    // The values stay as the strings the command printed, so expectations compare text. `fill` is
    // empty unless a fill line followed the call.
    std::string kind, id, parent, anchor, origin, fill;
};

// Empty fields between tabs are kept, so positions hold, but an empty field at the very end is
// dropped and an empty line gives no fields at all. That is why Walk checks the count before it
// indexes.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        out.push_back(f);
    return out;
}

/// The calls of each slide, in order; the background's fill colour from its prop line.
std::map<int, std::vector<Call>> Walk(const std::string& out) {
    // A slide gets its entry with its first shape or fill line, not with its slide line, so a
    // slide that draws nothing is missing from the map. Calls before any slide line would land
    // under 0.
    std::map<int, std::vector<Call>> slides;
    int slide = 0;
    for (const std::string& line : ostxtest::Lines(out)) {
        const auto f = Fields(line);
        if (f.empty())
            continue;
        if (f[0] == "slide" && f.size() == 2) {
            slide = std::stoi(f[1]);
        } else if ((f[0] == "shape" || f[0] == "placeholder") && f.size() >= 14) {
            // Fields 1, 4, 5 and 13 are the id, the parent, the anchor and the origin; a line with
            // fewer than 14 fields is passed over.
            slides[slide].push_back({f[0], f[1], f[4], f[5], f[13], ""});
        } else if (f[0] == "prop" && f.size() == 6 && f[1] == "5" && !slides[slide].empty()) {
            // A prop line belongs to the call printed before it. Property 5 is the one whose value
            // is kept, and a second one for the same call would replace the first.
            slides[slide].back().fill = f[4];
        }
    }
    return slides;
}

// Gives each test its own freshly written deck and the parsed walk of it. A fatal failure in SetUp
// keeps the test body from running, so the bodies can count on four slides in `walk`.
class SlidesShapesCommand : public ::testing::Test {
protected:
    void SetUp() override {
        deck = (dir.path() / "deck.pptx").string();
        ASSERT_TRUE(WriteDeck(deck));
        const auto run = ostxtest::Ostx({"slides", "shapes", deck});
        ASSERT_EQ(run.status, 0) << run.err;
        walk = Walk(run.out);
        // The tests look slides up with operator[], which would quietly add an empty entry for a
        // missing one, so the count is settled here.
        ASSERT_EQ(walk.size(), 4u) << run.out;
    }
    testsupport::ScopedDir dir;
    std::string deck;
    std::map<int, std::vector<Call>> walk;
};

// Checks drawing order by writing every call of slide 1 as origin:kind:id. Later shapes cover
// earlier ones, so this order decides what is seen in the picture.
TEST_F(SlidesShapesCommand, MasterThenLayoutThenSlideShapesAndNoInheritedPlaceholder) {
    std::vector<std::string> order;
    for (const Call& c : walk[1])
        order.push_back(c.origin + ":" + c.kind + ":" + c.id);
    // The layout's background first; then master shape 10, layout shape 20, the slide's own.
    ASSERT_GE(order.size(), 7u);
    // Just the origin is compared, because the deck gives the background no id that could be
    // expected here.
    EXPECT_EQ(order[0].substr(0, 7), "layout:");
    EXPECT_EQ(order[1], "master:shape:10");
    EXPECT_EQ(order[2], "layout:shape:20");
    EXPECT_EQ(order[3], "slide:placeholder:4");
    EXPECT_EQ(order[4], "slide:shape:250");
    // From index 3 on, nothing of the master or layout may come back between the slide's own
    // shapes.
    for (size_t i = 3; i < order.size(); ++i)
        EXPECT_EQ(order[i].substr(0, 6), "slide:") << order[i];
    // Neither the layout's nor the master's title or body prompt is drawn.
    for (const Call& c : walk[1])
        EXPECT_FALSE(c.origin != "slide" && c.kind == "placeholder") << c.origin << " " << c.id;
}

TEST_F(SlidesShapesCommand, PlaceholderGeometryFromLayoutElseMaster) {
    // Finds the slide's title by its id, 4, which the deck uses for the title on each slide. The
    // word none makes a title that was not drawn show up as a plain mismatch.
    const auto title = [&](int slide) {
        for (const Call& c : walk[slide])
            if (c.kind == "placeholder" && c.id == "4")
                return c.anchor;
        return std::string("none");
    };
    // The layout's title is at left 100, top 200, 1000 wide and 500 high, so the right edge is
    // 1100 and the bottom 700, printed with the top first.
    EXPECT_EQ(title(1), "200,100,1100,700"); // the layout's
    // From the master's 50, 60, 500 by 100: the right edge is 550 and the bottom 160.
    EXPECT_EQ(title(2), "60,50,550,160");    // layout 2 has none: the master's
}

TEST_F(SlidesShapesCommand, BackgroundFromLayoutElseMasterAndShowMasterSpOff) {
    // The first call of each slide is read below, which needs a list that is not empty.
    ASSERT_FALSE(walk[1].empty());
    ASSERT_FALSE(walk[2].empty());
    ASSERT_FALSE(walk[3].empty());
    // Colours travel as 0x00BBGGRR.
    EXPECT_EQ(walk[1][0].fill, "0x00665544");
    EXPECT_EQ(walk[1][0].origin, "layout");
    EXPECT_EQ(walk[2][0].fill, "0x00332211");
    EXPECT_EQ(walk[2][0].origin, "master");
    EXPECT_EQ(walk[3][0].fill, "0x00998877");
    EXPECT_EQ(walk[3][0].origin, "slide");
    // showMasterSp 0: nothing of the layout or master besides... nothing at all.
    for (const Call& c : walk[3])
        EXPECT_EQ(c.origin, "slide") << c.kind << " " << c.id;
}

TEST_F(SlidesShapesCommand, GroupRecordReachesItsChild) {
    // Without the flag the test would pass when the child is not drawn at all, since the check
    // inside the loop would never run.
    bool seen = false;
    for (const Call& c : walk[1])
        if (c.id == "7") {
            EXPECT_EQ(c.parent, "251");
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_F(SlidesShapesCommand, TableCellsTakeIdsNoShapeUsesNeverZero) {
    // The running cell id starts at 250 with the model; 250 and 251 are the slide's own.
    std::multiset<std::string> ids;
    // Placeholders are not counted, and neither is the background, which slide 1 takes from its
    // layout.
    size_t slideShapes = 0;
    for (const Call& c : walk[1])
        if (c.origin == "slide" && c.kind == "shape") {
            ids.insert(c.id);
            ++slideShapes;
        }
    EXPECT_GE(slideShapes, 6u); // 250, 251, 7, the frame 9 and two cells
    for (const std::string& id : ids) {
        EXPECT_NE(id, "0");
        EXPECT_EQ(ids.count(id), 1u) << "id " << id << " drawn twice";
    }
}

// Goes through the command's two ways of output, a line per slide and a PNG file, and then through
// two bad requests. The file is held to the same size as the printed lines, 160 by 120.
TEST(SlidesRenderCommand, NoWritePrintsEverySlideAndPngMatchesIt) {
    testsupport::ScopedDir dir;
    const std::string deck = (dir.path() / "deck.pptx").string();
    ASSERT_TRUE(WriteDeck(deck));
    const auto run = ostxtest::Ostx({"slides", "render", deck, "--no-write", "--width", "160"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = ostxtest::Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // The 10 characters are a one-digit slide number, a tab, 160x120 and a tab. What follows on
    // the line is not compared.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[size_t(i)].substr(0, 10), std::to_string(i + 1) + "\t160x120\t");
    const std::string png = (dir.path() / "one.png").string();
    const auto one =
        ostxtest::Ostx({"slides", "render", deck, png, "--slide", "2", "--width", "160"});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto picture = ostxtest::DecodeWithImageMagick(png);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    // The deck has four slides, so 9 names none of them. The call after it asks for no output and
    // for a folder of files at once, which is a usage error with status 2.
    const auto bad = ostxtest::Ostx({"slides", "render", deck, png, "--slide", "9"});
    EXPECT_NE(bad.status, 0);
    const auto both = ostxtest::Ostx({"slides", "render", deck, "--no-write", "--all", "x"});
    EXPECT_EQ(both.status, 2);
}

TEST(SlidesRenderCommand, OffsetsAndSizesAtTheLimitsOfSixtyFourBits) {
    // A shape, a group (its own frame and its child space) and a table with offsets and sizes
    // near and past 2^63 EMU: every reading and drawing command finishes, and no arithmetic on
    // the way overflows (the sanitizer's report would be on standard error).
    const std::pair<std::string, std::string> limits[] = {
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "9223372036854775807"},
        {"8229600666667123866", "-9223372036854775808"},
        {"-99999999999999999999", "99999999999999999999"},
        {"0", "9223372036854775807"},
    };
    for (const auto& [off, ext] : limits) {
        // The same offset serves x and y and the same size both directions, so both axes meet the
        // limit in one run.
        const std::string xfrm = "<a:off x=\"" + off + "\" y=\"" + off + "\"/><a:ext cx=\"" + ext +
                                 "\" cy=\"" + ext + "\"/>";
        // Offset and size are crossed over on purpose, so the child space also gets offsets as
        // widths. With the last pair its width is 0, which would be the divisor when the group's
        // scale is worked out.
        const std::string child = "<a:chOff x=\"" + ext + "\" y=\"" + off + "\"/><a:chExt cx=\"" +
                                  off + "\" cy=\"" + ext + "\"/>";
        std::string table = Table();
        // Replaces the table's offset and size together, from the first a:off up to the end of the
        // frame's p:xfrm. Both positions are taken before the text changes.
        table.replace(table.find("<a:off"), table.find("</p:xfrm>") - table.find("<a:off"), xfrm);
        const std::string shapes =
            Shape(4, "<p:ph type=\"title\"/>", "<a:xfrm>" + xfrm + "</a:xfrm>", "Four") +
            "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"60\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/>"
            "</p:nvGrpSpPr><p:grpSpPr><a:xfrm>" +
            xfrm + child + "</a:xfrm></p:grpSpPr>" +
            Shape(61, "", "<a:xfrm>" + xfrm + "</a:xfrm>") + "</p:grpSp>" + table;
        testsupport::ScopedDir dir;
        const std::string deck = (dir.path() / "deck.pptx").string();
        ASSERT_TRUE(WriteDeck(deck, shapes));
        // The same deck goes through the slides commands and the pptx commands, so the numbers are
        // read for drawing as well as for plain listing.
        const std::vector<std::vector<std::string>> commands = {
            {"slides", "render", deck, "--no-write", "--width", "160"},
            {"slides", "shapes", deck},
            {"pptx", "shapes", deck, "ppt/slides/slide4.xml"},
            {"pptx", "tables", deck},
        };
        for (const auto& command : commands) {
            const auto run = ostxtest::Ostx(command);
            EXPECT_EQ(run.status, 0)
                << command[0] << " " << command[1] << " " << off << " " << ext << ": " << run.err;
            // The undefined behaviour sanitizer can report an overflow and let the program finish
            // with status 0, so its words are looked for as well. In a build without it this check
            // has nothing to find.
            EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        }
    }
}

TEST(SlidesRenderCommand, APictureThatCannotBeDrawnCostsOnlyItself) {
    // Slide 4: a picture the canvas cannot draw (id 70: a kind it does not know, a GIF cut
    // short), then a red rectangle (id 71) in the middle of the slide. The slide is drawn with
    // the rectangle, the picture named.
    const std::pair<std::string, std::string> pictures[] = {
        {"image1.tiff", std::string("II*\x00\x08\x00\x00\x00\x00\x00", 10)},
        {"image1.gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13)},
    };
    // The picture comes before the rectangle in the tree, so the rectangle is drawn only if the
    // slide goes on after the failure. Its blip uses rId2, the relationship WriteDeck gives slide
    // 4 for the media part.
    const std::string shapes =
        "<p:pic><p:nvPicPr><p:cNvPr id=\"70\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
        "<p:spPr>" +
        Xfrm(0, 0, 1440, 1080) +
        "<a:prstGeom prst=\"rect\"/></p:spPr></p:pic>"
        "<p:sp><p:nvSpPr><p:cNvPr id=\"71\" name=\"r\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
        Xfrm(2880, 2160, 1440, 1080) +
        "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
        "</p:spPr></p:sp>";
    for (const auto& picture : pictures) {
        testsupport::ScopedDir dir;
        const std::string deck = (dir.path() / "deck.pptx").string();
        ASSERT_TRUE(WriteDeck(deck, shapes, picture));
        const auto run = ostxtest::Ostx({"slides", "render", deck, "--no-write", "--width", "160"});
        EXPECT_EQ(run.status, 0) << picture.first << ": " << run.err;
        // Four lines mean that slide 4 was still printed along with the other three.
        EXPECT_EQ(ostxtest::Lines(run.out).size(), 4u) << picture.first << ": " << run.out;
        EXPECT_NE(run.err.find(": note: shape 70 of slide 4 left out: "), std::string::npos)
            << picture.first << ": " << run.err;
        // The note is the whole of the error output: one line for the one picture, nothing for the
        // rectangle or the other slides.
        EXPECT_EQ(ostxtest::Lines(run.err).size(), 1u) << run.err;
        const std::string png = (dir.path() / "four.png").string();
        const auto four =
            ostxtest::Ostx({"slides", "render", deck, png, "--slide", "4", "--width", "160"});
        ASSERT_EQ(four.status, 0) << four.err;
        const auto drawn = ostxtest::DecodeWithImageMagick(png);
        ASSERT_EQ(drawn.width, 160);
        // Fixes the layout the offset below depends on, 4 bytes a pixel with no padding between
        // rows, and keeps substr within the string.
        ASSERT_EQ(drawn.pixels.size(), size_t(160 * 120 * 4));
        // The rectangle starts at 2880, 2160 and measures 1440 by 1080 units. At 36 units a pixel
        // it covers 80 to 120 across and 60 to 90 down, so its middle is 100, 75.
        const size_t at = (size_t(75) * 160 + 100) * 4; // the rectangle's middle
        // Three of the four bytes are compared, which leaves alpha out. The lengths are spelled
        // out because the strings contain zero bytes, at which a plain literal would end.
        EXPECT_EQ(drawn.pixels.substr(at, 3), std::string("\xff\x00\x00", 3)) << picture.first;
    }
}

TEST(SlidesRenderCommand, AGifPictureIsDrawn) {
    // Slide 4: a 1 x 1 red GIF stretched over the slide's top-left quarter.
    const std::string shapes =
        "<p:pic><p:nvPicPr><p:cNvPr id=\"70\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
        "<p:spPr>" +
        Xfrm(0, 0, 2880, 2160) + "<a:prstGeom prst=\"rect\"/></p:spPr></p:pic>";
    // The length is given because the data holds zero bytes; without it the string would stop at
    // the first one.
    const std::pair<std::string, std::string> picture = {
        "image1.gif",
        std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                    35)};
    testsupport::ScopedDir dir;
    const std::string deck = (dir.path() / "deck.pptx").string();
    ASSERT_TRUE(WriteDeck(deck, shapes, picture));
    const std::string png = (dir.path() / "four.png").string();
    const auto four =
        ostxtest::Ostx({"slides", "render", deck, png, "--slide", "4", "--width", "160"});
    ASSERT_EQ(four.status, 0) << four.err;
    // A picture that could not be drawn would leave a note here while the status stayed 0.
    EXPECT_EQ(four.err, "");
    const auto drawn = ostxtest::DecodeWithImageMagick(png);
    // The picture covers 2880 by 2160 units, which is 80 by 60 pixels. The three points below lie
    // near its corners and at its middle, so a single pixel painted without stretching would not
    // pass.
    ASSERT_EQ(drawn.pixels.size(), size_t(160 * 120 * 4));
    for (const auto& [x, y] : {std::pair{40, 30}, std::pair{5, 5}, std::pair{75, 55}})
        EXPECT_EQ(drawn.pixels.substr((size_t(y) * 160 + size_t(x)) * 4, 3),
                  std::string("\xff\x00\x00", 3))
            << x << "," << y;
    // Without a point outside, a slide painted red all over would pass too.
    const size_t outside = (size_t(100) * 160 + 120) * 4; // beyond the picture's quarter
    EXPECT_NE(drawn.pixels.substr(outside, 3), std::string("\xff\x00\x00", 3));
}

TEST(SlidesRenderCommand, AChartWhosePartIsMissingCostsOnlyItself) {
    // Slide 4: a chart frame (id 80) whose relationship leads to no part, then a title.
    const std::string shapes =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"80\" name=\"c\"/>"
        "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/>"
        "<a:ext cx=\"4572000\" cy=\"3429000\"/></p:xfrm><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId2\"/>"
        "</a:graphicData></a:graphic></p:graphicFrame>" +
        Shape(4, "<p:ph type=\"title\"/>", "", "Four");
    testsupport::ScopedDir dir;
    const std::string deck = (dir.path() / "deck.pptx").string();
    // No media is passed, so rId2 leads to a part the package does not hold.
    ASSERT_TRUE(WriteDeck(deck, shapes));
    const auto run = ostxtest::Ostx({"slides", "render", deck, "--no-write", "--width", "160"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ostxtest::Lines(run.out).size(), 4u) << run.out;
    EXPECT_NE(run.err.find(": note: shape 80 of slide 4 left out: "), std::string::npos) << run.err;
}

/// A bitmap that can keep its pixels in a cache item and take them back, counting both.
class SavingCanvas : public DCanvasQuartzBitmap {
public:
    // Both counters go up before any work is done, so they count calls, including ones that then
    // fail.
    int saves = 0, loads = 0;
    ResultCode SaveToCache(ICanvasCacheItem* item) override {
        ++saves;
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        DRect size{};
        OSTX_TRY(GetCanvasData(&pixels, &rowBytes));
        OSTX_TRY(GetCanvasSize(&size));
        // Whole rows are written, with whatever padding rowBytes includes, so the size depends on
        // the canvas. LoadFromCache works out the same product and has to stay in step.
        return item->Write(pixels, uint32_t(rowBytes) * uint32_t(size.height));
    }
    ResultCode LoadFromCache(ICanvasCacheItem* item) override {
        ++loads;
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        DRect size{};
        OSTX_TRY(GetCanvasData(&pixels, &rowBytes));
        OSTX_TRY(GetCanvasSize(&size));
        // Goes in as the room available and is read back afterwards as the amount delivered. Any
        // other amount is answered with an error, so a partly filled canvas is not taken for a
        // loaded one.
        uint32_t length = uint32_t(rowBytes) * uint32_t(size.height);
        // Read takes the address of the pointer, so it gets a copy and `pixels` stays as it was.
        void* into = pixels;
        OSTX_TRY(item->Read(&into, &length));
        return length == uint32_t(rowBytes) * uint32_t(size.height) ? kResultOk : 0x07370004u;
    }
};

// The counts are sums over the canvases of one run, while `pixels` is the last picture alone.
struct Drawn {
    int saves = 0, loads = 0;
    std::string pixels;
};

/// Draws slides `order` (from 0) of `deck` one after another on one instance, each into a
/// canvas of `w` x `h` (a saving one with `saving`), and keeps the last picture.
Drawn DrawInOrder(const std::string& deck, const std::vector<std::pair<int, int>>& order,
                  bool saving) {
    Drawn drawn;
    // The font manager is handed to each canvas, so it is created before them and released after
    // the last one and the file are done with.
    auto* fonts = new DFontManagerQuartz;
    EXPECT_EQ(fonts->Init(), 0u);
    sgw_file* file = nullptr;
    EXPECT_EQ(sgw_get_file_instance(nullptr, nullptr, &file), 0u);
    // Each byte of the path becomes one UTF-16 unit, which is right for ASCII paths alone.
    const std::u16string wide(deck.begin(), deck.end());
    EXPECT_EQ(sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                 nullptr, nullptr),
              0u);
    // Each pair is a slide counted from 0 and a width in pixels. The canvas is new for each slide
    // while the file instance stays open, so an image loaded on a later slide must have been kept
    // outside the canvas.
    for (const auto& [slide, width] : order) {
        DCanvasQuartzBitmap* canvas = saving ? new SavingCanvas : new DCanvasQuartzBitmap;
        // Three quarters of the width is the deck's own shape: 160 gives 120 and 200 gives 150.
        DRect r{0, 0, width, width * 3 / 4};
        EXPECT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
        EXPECT_EQ(Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, slide, canvas), 0u);
        if (saving) {
            // The counters live in the canvas, so they are read before it is released. The cast is
            // valid because `saving` also chose the class above.
            drawn.saves += static_cast<SavingCanvas*>(canvas)->saves;
            drawn.loads += static_cast<SavingCanvas*>(canvas)->loads;
        }
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        // The bytes are copied while the canvas still exists, and assign replaces those of the
        // slide before.
        drawn.pixels.assign(static_cast<const char*>(pixels), size_t(rowBytes) * size_t(r.height));
        (void)canvas->ReleaseCanvas();
    }
    sgw_file_close_file(file);
    sgw_release_file_instance(&file);
    (void)fonts->ReleaseFontManager();
    return drawn;
}

TEST(SlidesBackgroundCache, LayoutImageKeptPerSizeAndLoadedForTheNextSlide) {
    testsupport::ScopedDir dir;
    const std::string deck = (dir.path() / "deck.pptx").string();
    ASSERT_TRUE(WriteDeck(deck));
    // Slides 1 and 4 hang from layout 1 with its shapes and background: the first draws the
    // layout and master and keeps the image, the second loads it.
    const Drawn same = DrawInOrder(deck, {{0, 160}, {3, 160}}, true);
    EXPECT_EQ(same.saves, 1);
    EXPECT_EQ(same.loads, 1);
    // Another size is a miss: drawn and kept again.
    const Drawn other = DrawInOrder(deck, {{0, 160}, {3, 200}}, true);
    EXPECT_EQ(other.saves, 2);
    EXPECT_EQ(other.loads, 0);
    // Slide 3 has a background of its own: nothing of its parents is kept or loaded.
    const Drawn own = DrawInOrder(deck, {{2, 160}}, true);
    EXPECT_EQ(own.saves, 0);
    EXPECT_EQ(own.loads, 0);
    // A canvas that keeps nothing draws the layout and master with every slide: slide 4 after
    // slide 1 comes out as slide 4 drawn first.
    const Drawn plain = DrawInOrder(deck, {{0, 160}, {3, 160}}, false);
    const Drawn first = DrawInOrder(deck, {{3, 160}}, false);
    // Compared as a bool so that a failure does not print two pictures of tens of thousands of
    // bytes.
    EXPECT_TRUE(plain.pixels == first.pixels);
    // Two empty strings would also be equal, so one of them is checked for content.
    EXPECT_FALSE(plain.pixels.empty());
}

/// `--all` into `folder`, and each slide alone (`--slide N`, an open of its own) into `alone`:
/// the same files, byte for byte, and the same messages in slide order.
void ExpectAllAsOneSlideAtATime(const std::string& deck, const std::string& work) {
    // Two folders keep the runs apart, since both use the same file names.
    const std::string all = work + "/all", alone = work + "/alone";
    const auto run =
        ostxtest::Ostx({"slides", "render", deck, "--all", all, "--width", "320"}, "", 300);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(all))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. The three-digit numbers make the sorted names
    // follow the slides, up to slide 999.
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    std::string messages;
    for (size_t i = 0; i < names.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "slide-%03zu.png", i + 1);
        // Comparing with the expected name for each position finds gaps, extra files and wrong
        // numbering before any contents are read.
        ASSERT_EQ(names[i], name);
        const auto one = ostxtest::Ostx({"slides", "render", deck, "--all", alone, "--slide",
                                         std::to_string(i + 1), "--width", "320"});
        ASSERT_EQ(one.status, 0) << name << ": " << one.err;
        // Gathered in slide order, so the comparison at the end fails when the run over all slides
        // prints the right notes in the order its threads happened to finish.
        messages += one.err;
        EXPECT_EQ(testsupport::ReadAll(all + "/" + name), testsupport::ReadAll(alone + "/" + name))
            << name;
    }
    EXPECT_EQ(run.err, messages);
}

TEST(SlidesRenderAll, FilesAndMessagesAsOneSlideAtATime) {
    // Slide 4 holds a picture that cannot be drawn: its note comes where a serial run gives it.
    const std::string shapes =
        "<p:pic><p:nvPicPr><p:cNvPr id=\"70\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
        "<p:spPr>" +
        Xfrm(0, 0, 1440, 1080) + "<a:prstGeom prst=\"rect\"/></p:spPr></p:pic>";
    testsupport::ScopedDir dir;
    const std::string deck = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(deck, shapes, {"image1.tiff", std::string("II*\x00\x08\x00", 6)}));
    ExpectAllAsOneSlideAtATime(deck, dir.str());
}

TEST(SlidesRenderAllCorpus, FilesAndMessagesAsOneSlideAtATime) {
    // More slides than most machines have cores: threads take several slides each.
    for (const char* relative : {"poi/slideshow/37625.ppt", "poi/slideshow/tika-2605.pptx"}) {
        // Names the file in a failure message, since the checks themselves run in a shared helper.
        SCOPED_TRACE(relative);
        testsupport::ScopedDir dir;
        ExpectAllAsOneSlideAtATime(testsupport::CorpusPath(relative), dir.str());
    }
}

/// The processors this test may run on, lowest first.
std::vector<int> AllowedCpus() {
    // The affinity mask is read because taskset can pin a process only to processors it is
    // allowed, and in a container these need not start at 0. An empty list means the mask could
    // not be read, and the caller fails on it.
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

TEST(SlidesRenderAll, OneInstancePerProcessorItMayUse) {
    // Each drawing thread opens the deck on an instance of its own, so the openings of the deck
    // count the workers: pinned to one processor (taskset) `--all` opens it as often as drawing
    // one slide does; allowed two, twice as often.
    ASSERT_TRUE(testsupport::HaveStrace())
        << "strace (Debian package strace) is not installed: the openings cannot be counted";
    const std::vector<int> cpus = AllowedCpus();
    ASSERT_FALSE(cpus.empty());
    testsupport::ScopedDir dir;
    const std::string deck = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(deck)); // four slides
    // Runs the program pinned to `cpuList` and returns how often the deck was opened. The log has
    // the same name for each run and is read straight after it, before the next run starts.
    auto opens = [&](const std::string& cpuList, const std::vector<std::string>& extra) {
        const std::string log = dir / "strace.log";
        const std::string out = dir / ("out-" + cpuList);
        std::vector<std::string> argv = {OSTX_OSTX_PATH, "slides", "render",  deck,
                                         "--all",        out,      "--width", "160"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The command is wrapped from the inside out: timeout starts taskset, taskset starts
        // strace and strace starts the program. The pinning is inherited on the way, so the
        // program sees just the listed processors.
        argv = testsupport::UnderStrace(argv, log);
        argv.insert(argv.begin(),
                    {"/usr/bin/timeout", "-k", "5", std::to_string(ostxtest::kTimeLimit),
                     "/usr/bin/taskset", "-c", cpuList});
        const auto run = testsupport::Run(argv);
        EXPECT_EQ(run.status, 0) << run.err;
        return testsupport::OpensOfFile(testsupport::ReadLog(log), deck);
    };
    const std::string first = std::to_string(cpus[0]);
    // The count for one slide is measured and not assumed to be 1, because opening one instance
    // may open the file several times. If it were 2, two workers would have to show 4.
    const int oneSlide = opens(first, {"--slide", "1"});
    ASSERT_GE(oneSlide, 1);
    EXPECT_EQ(opens(first, {}), oneSlide);
    // On a machine that allows a single processor the comparison for two workers is left out.
    if (cpus.size() >= 2)
        EXPECT_EQ(opens(first + "," + std::to_string(cpus[1]), {}), 2 * oneSlide);
}

TEST(SlidesRenderAll, AFileThatCannotBeWrittenEndsTheRunAtItsSlide) {
    // slide-002.png is a folder: slide 1 is written, then the run stops with that one message,
    // as a serial run does, though later slides may have been drawn already.
    testsupport::ScopedDir dir;
    const std::string deck = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(deck));
    const std::string all = dir / "all";
    // Makes the output folder as well as the folder that stands in the way of slide 2's file.
    std::filesystem::create_directories(all + "/slide-002.png");
    const auto run = ostxtest::Ostx({"slides", "render", deck, "--all", all, "--width", "160"});
    EXPECT_EQ(run.status, 1);
    const auto lines = ostxtest::Lines(run.err);
    // One line in all: slides 3 and 4 must add no message of their own after the failure.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("slide-002.png: cannot write"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(all + "/slide-001.png"));
    // Files are written in slide order, so pictures finished early by other threads must not reach
    // the folder once slide 2 has failed.
    EXPECT_FALSE(std::filesystem::exists(all + "/slide-003.png"));
    EXPECT_FALSE(std::filesystem::exists(all + "/slide-004.png"));
}

} // namespace slides_render_commands_test
