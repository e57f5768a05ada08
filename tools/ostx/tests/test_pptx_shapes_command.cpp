// ostx pptx shapes over a package the test writes: the shape list with placeholders first, the
// render records in document order, a background resolved through the master's colour map and
// the theme given, and failures named with their part.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip.h"
#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_shapes_command_test {

// Writes a small package of two slide parts, a master and a theme, runs pptx shapes on it and
// checks the printed records. The first test reads a slide with its theme and colour map named on
// the command line, then the master with neither. The second test asks for missing, mismatched or
// misused parts. Both build the package through WriteDeck in their own folder and pick record
// kinds out of the output by line prefix, so the order within one kind is checked apart from the
// other kinds.
bool WriteDeck(const std::string& path) {
    // The slide holds a text box (7) and a group (8) with a body placeholder (9) inside it. Its
    // background names bg1, which has no colour of its own: the master maps bg1 to lt1, and the
    // theme gives lt1 as 00FF80. The root of slide2.xml is p:notes, for the failure case.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"ppt/slides/slide1.xml",
         R"(<p:sld xmlns:a="a" xmlns:p="p" showMasterSp="false"><p:cSld><p:bg><p:bgPr>
<a:solidFill><a:schemeClr val="bg1"/></a:solidFill></p:bgPr></p:bg><p:spTree>
<p:sp><p:nvSpPr><p:cNvPr id="7"/><p:cNvSpPr txBox="true"/><p:nvPr/></p:nvSpPr><p:spPr>
<a:xfrm><a:off x="15875" y="31750"/><a:ext cx="15875" cy="15875"/></a:xfrm>
<a:prstGeom prst="rect"/></p:spPr></p:sp>
<p:grpSp><p:nvGrpSpPr><p:cNvPr id="8"/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/>
<a:ext cx="158750" cy="158750"/><a:chOff x="0" y="0"/><a:chExt cx="158750" cy="158750"/>
</a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id="9"/><p:nvPr><p:ph type="body" idx="2"
sz="half"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp></p:grpSp>
</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>)"},
        {"ppt/slideMasters/slideMaster1.xml",
         R"(<p:sldMaster><p:cSld><p:spTree/></p:cSld><p:clrMap bg1="lt1" tx1="dk1"/>
<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>
</p:sldMaster>)"},
        {"ppt/theme/theme1.xml", R"(<a:theme><a:themeElements><a:clrScheme name="t">
<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="00FF80"/></a:lt1>
</a:clrScheme></a:themeElements></a:theme>)"},
        {"ppt/slides/slide2.xml", "<p:notes/>"},
    };
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        return false;
    // After a failed step the short circuit skips further zip calls, and the close below still
    // runs because it comes first in its expression.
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

/// The lines of `out` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    // rfind with position 0 can match just at the start of the line, so a prefix found further in
    // does not count. Indented lines such as SLOT are left out too, and the output's order is
    // kept.
    for (const std::string& line : ostxtest::Lines(out))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(OstxPptxShapes, ShapesAndBackgroundThroughMapAndTheme) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(path));
    // The slide itself defers to the master's mapping, so the part that holds the map has to be
    // given with --clrmap, and the theme with --theme.
    auto r =
        ostxtest::Ostx({"pptx", "shapes", path, "ppt/slides/slide1.xml", "--theme",
                        "ppt/theme/theme1.xml", "--clrmap", "ppt/slideMasters/slideMaster1.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LinesStarting(r.out, "KIND"), std::vector<std::string>{"KIND\t1"});
    // showMasterSp="false" on the slide root is what turns this into 0.
    EXPECT_EQ(LinesStarting(r.out, "SHOWMASTER"), std::vector<std::string>{"SHOWMASTER\t0"});
    // The placeholder inside the group leads; order counts shapes as they were added.
    EXPECT_EQ(
        LinesStarting(r.out, "SHAPE"),
        (std::vector<std::string>{"SHAPE\t2\tkind=1\tid=9\tflags=0x00000002\tparent=8\tph=body:2:1",
                                  "SHAPE\t0\tkind=1\tid=7\tflags=0x00000001\tparent=-\tph=-",
                                  "SHAPE\t1\tkind=5\tid=8\tflags=0x00000000\tparent=-\tph=-"}));
    // Render records in document order: the group before its member.
    const auto render = LinesStarting(r.out, "RENDER");
    // An ASSERT, because the lines below index into the list and a shorter one would be read past
    // its end.
    ASSERT_EQ(render.size(), 3u);
    // Lengths are divided by 1587.5, which makes 576 units to the inch: x 15875 gives 10 and y
    // 31750 gives 20. The anchor holds edges, not a size, so the right edge is (15875 + 15875) /
    // 1587.5 = 20 and the bottom (31750 + 15875) / 1587.5 = 30.
    EXPECT_EQ(render[0], "RENDER\t7\ttype=1\tflags=0x00000000\trecord=0x00000003\t"
                         "anchor=10,20,20,30\tgroup=0,0,0,0");
    EXPECT_EQ(render[1], "RENDER\t8\ttype=0\tflags=0x00000001\trecord=0x00000013\t"
                         "anchor=0,0,100,100\tgroup=0,0,100,100");
    // Just the type of line and the id are compared here: shape 9 has an empty p:spPr and so no
    // position of its own.
    EXPECT_EQ(render[2].rfind("RENDER\t9\t", 0), 0u);
    // bg1 -> lt1 (00FF80) as 0x00BBGGRR.
    const std::string out = r.out;
    // The offset is kept so that the SLOT search starts at the background and cannot match a slot
    // printed earlier. With red 00, green FF and blue 80, the value reads 0x0080FF00.
    const size_t bg = out.find("BACKGROUND\t-\ttype=1");
    ASSERT_NE(bg, std::string::npos) << out;
    EXPECT_NE(out.find("  SLOT\t5\t0x00000001\t0x0080FF00\t0xFFFF0000", bg), std::string::npos)
        << out.substr(bg);

    // The master: its layout list; without a theme the scheme colour stays unresolved.
    r = ostxtest::Ostx({"pptx", "shapes", path, "ppt/slideMasters/slideMaster1.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The id is 2^31 + 1, which a signed 32-bit number could not hold; it must come out unsigned.
    EXPECT_EQ(LinesStarting(r.out, "LAYOUTREF"),
              std::vector<std::string>{"LAYOUTREF\t2147483649\trId1"});
    // The master in this package has no p:bg, and its line ends at the dash, without the type that
    // the slide's line carries.
    EXPECT_EQ(LinesStarting(r.out, "BACKGROUND"), std::vector<std::string>{"BACKGROUND\t-"});
}

TEST(OstxPptxShapes, FailuresAreNamed) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    ASSERT_TRUE(WriteDeck(path));
    // The clrmap case names a part that exists and parses but holds no colour map, so the error
    // must come from its content. An unknown option counts as wrong usage and gives 2, like a
    // missing part name.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"pptx", "shapes", path, "ppt/slides/slide9.xml"}, 1, "slide9.xml"},
        // A slide part whose root is not a slide's.
        {{"pptx", "shapes", path, "ppt/slides/slide2.xml"}, 1, "0x07372C01"},
        {{"pptx", "shapes", path, "ppt/slides/slide1.xml", "--theme", "ppt/theme/none.xml"},
         1,
         "none.xml"},
        {{"pptx", "shapes", path, "ppt/slides/slide1.xml", "--clrmap", "ppt/theme/theme1.xml"},
         1,
         "theme1.xml"},
        {{"pptx", "shapes", path}, 2, "usage"},
        {{"pptx", "shapes", path, "ppt/slides/slide1.xml", "--colour", "x"}, 2, "usage"},
        {{"pptx", "shapes", dir / "none.pptx", "ppt/slides/slide1.xml"}, 1, "none.pptx"},
    };
    for (const auto& c : cases) {
        auto r = ostxtest::Ostx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

} // namespace pptx_shapes_command_test
