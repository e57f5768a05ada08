// ostx pptx theme, run as a person runs it, over a package the test writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip.h"
#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_theme_command_test {

// Writes packages from name and content pairs and checks the twelve colours, two fonts and four
// style lists that pptx theme prints for a theme part. One theme text serves both tests: whole in
// the first, and cut off in the second to make a damaged part. The tests pass their own entries to
// the writer, since each needs a different set of parts.
bool WriteEntries(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        return false;
    // Remembers the first failure: later zip calls are then skipped, but the archive is still
    // closed and false returned.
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

// Most colours are plain hex, with a few special ones among them: system colours carry their value
// in lastClr, accent2 is a preset name, and accent6 refers to another scheme colour. The major
// font has a character reference, and the minor font names a theme font instead of a real
// typeface. Of the style lists just lnStyleLst is there.
const std::string kTheme =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
    "<a:themeElements><a:clrScheme name=\"S\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"
    "<a:accent2><a:prstClr val=\"dkOrange\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3>"
    "<a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5>"
    "<a:accent6><a:schemeClr val=\"accent1\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink></a:clrScheme>"
    "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Caf&#233; Light\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"+mn-lt\"/></a:minorFont></a:fontScheme>"
    "<a:fmtScheme name=\"M\"><a:lnStyleLst><a:ln w=\"6350\"/></a:lnStyleLst></a:fmtScheme>"
    "</a:themeElements></a:theme>";

TEST(OstxPptxTheme, ColoursFontsAndLists) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    ASSERT_TRUE(WriteEntries(
        path, {{"ppt/theme/theme1.xml", kTheme}, {"ppt/presentation.xml", "<p:presentation/>"}}));
    const auto r = ostxtest::Ostx({"pptx", "theme", path, "ppt/theme/theme1.xml"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The command prints where a style list starts as an offset into the part. The theme text is
    // pure ASCII, so the index of the tag in the string is also its byte offset.
    const std::string lines = std::to_string(kTheme.find("<a:lnStyleLst>"));
    // Colours print as 0x00BBGGRR: 44546A becomes 0x006A5444, and dkOrange, which is FF8C00,
    // becomes 0x00008CFF. The reference in accent6 is not followed and gives 0. &#233; is decoded
    // and written as the UTF-8 bytes C3 A9, while "+mn-lt" and the absent lists print as "-".
    EXPECT_EQ(ostxtest::Lines(r.out),
              (std::vector<std::string>{
                  "dk1\t0x00000000", "lt1\t0x00FFFFFF", "dk2\t0x006A5444", "lt2\t0x00E6E6E7",
                  "accent1\t0x00C47244", "accent2\t0x00008CFF", "accent3\t0x00A5A5A5",
                  "accent4\t0x0000C0FF", "accent5\t0x00D59B5B", "accent6\t0x00000000",
                  "hlink\t0x00C16305", "folHlink\t0x00724F95", "majorFont\tCaf\xC3\xA9 Light",
                  "minorFont\t-", "bgFillStyleLst\t-", "effectStyleLst\t-", "fillStyleLst\t-",
                  "lnStyleLst\t" + lines}));
}

TEST(OstxPptxTheme, FailuresAreNamed) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    // The first 300 characters end inside the dk2 colour, so the part breaks off within a tag and
    // the elements around it are not closed.
    ASSERT_TRUE(WriteEntries(path, {{"ppt/presentation.xml", "<p:presentation/>"},
                                    {"ppt/theme/cut.xml", kTheme.substr(0, 300)}}));
    // presentation.xml is well-formed but its root is not a theme, so it fails with a different
    // message from the cut part, which breaks while being parsed.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"pptx", "theme", path, "ppt/theme/theme9.xml"}, 1, "ppt/theme/theme9.xml"},
        {{"pptx", "theme", path, "ppt/presentation.xml"}, 1, "cannot read the theme"},
        {{"pptx", "theme", path, "ppt/theme/cut.xml"}, 1, "0x07372C41"},
        {{"pptx", "theme", path}, 2, "usage"},
        {{"pptx", "theme", dir / "none.pptx", "a.xml"}, 1, "none.pptx"},
    };
    for (const auto& c : cases) {
        const auto r = ostxtest::Ostx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A failing run must leave standard output empty: the cut theme has two complete colours
        // before the break, and these must not be printed.
        EXPECT_EQ(r.out, "") << c.args.back();
    }
}

} // namespace pptx_theme_command_test
