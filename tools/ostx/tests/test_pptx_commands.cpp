// ostx pptx part and rels, run as a person runs them, over a package the test writes.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip.h"
#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_commands_test {

/// Writes a package: (name, bytes, method) each.
bool WritePackage(const std::string& path,
                  const std::vector<std::tuple<std::string, std::string, int>>& entries) {
    // The archive is created anew; a null handle means it could not be opened, and there is then
    // nothing to close.
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        return false;
    // Once a step fails, the short circuit skips the zip calls of the entries that follow, but the
    // loop still ends at zipClose.
    bool ok = true;
    for (const auto& [name, data, method] : entries) {
        ZipFileInfo info{};
        // A fixed date keeps the clock out of the package, so two runs write the same entry
        // headers.
        info.dosDate = 0x5A210000;
        ok = ok && zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       method, method ? 6 : 0) == ZipOk;
        ok = ok && zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) == ZipOk;
        ok = ok && zipCloseFileInZip(z) == ZipOk;
    }
    // zipClose stands to the left of && so that the archive is closed even when an entry failed;
    // with the operands swapped, a failure would leak the handle.
    return zipClose(z, nullptr) == ZipOk && ok;
}

// Shared by the relationships written and the lines expected, since the command prints the type in
// full and not just its last word.
const std::string kNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

TEST(OstxPptx, PartAndRelationships) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    // The 3000 numbered runs make a part of 43,905 bytes, longer than deflate's 32 KiB window, and
    // no two runs are alike, so a lost or repeated block would show in the comparison.
    std::string slide = "<p:sld>";
    for (int i = 0; i < 3000; ++i)
        slide += "<a:t>" + std::to_string(i) + "</a:t>";
    slide += "</p:sld>";
    const std::string rootRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        kNs +
        "officeDocument\" "
        "Target=\"ppt/presentation.xml\"/></Relationships>";
    // The ids stand in the order 2, 1, 3 to show that the output is ordered by id. The three
    // targets are one relative path with an escaped ampersand, one absolute path, and one that
    // climbs out of the package.
    const std::string slideRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId2\" Type=\"" +
        kNs +
        "image\" Target=\"../media/a&amp;b.png\"/>"
        "<Relationship Id=\"rId1\" Type=\"" +
        kNs +
        "slideLayout\" "
        "Target=\"/ppt/slideLayouts/slideLayout1.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" +
        kNs +
        "image\" Target=\"../../../x.png\"/>"
        "</Relationships>";
    // Method 8 deflates and 0 stores, so both ways of reading an entry are exercised.
    ASSERT_TRUE(WritePackage(path, {{"_rels/.rels", rootRels, 8},
                                    {"ppt/slides/slide1.xml", slide, 8},
                                    {"ppt/stored.xml", "<x/>", 0},
                                    {"ppt/slides/_rels/slide1.xml.rels", slideRels, 8}}));
    auto r = ostxtest::Ostx({"pptx", "part", path, "ppt/slides/slide1.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, slide);
    r = ostxtest::Ostx({"pptx", "part", path, "ppt/stored.xml"});
    EXPECT_EQ(r.out, "<x/>");

    // Without a part name the command lists the relationships of the package itself, from
    // _rels/.rels.
    r = ostxtest::Ostx({"pptx", "rels", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ostxtest::Lines(r.out),
              std::vector<std::string>{"rId1\t" + kNs +
                                       "officeDocument\tppt/presentation.xml\t"
                                       "ppt/presentation.xml"});
    r = ostxtest::Ostx({"pptx", "rels", path, "ppt/slides/slide1.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The third column is the target as written, with &amp; decoded, and the fourth is the part it
    // leads to. From ppt/slides, "../media" becomes ppt/media; a leading slash starts at the
    // package root; "../../../x.png" goes one level above the root and so resolves to "-".
    EXPECT_EQ(
        ostxtest::Lines(r.out),
        (std::vector<std::string>{"rId1\t" + kNs +
                                      "slideLayout\t/ppt/slideLayouts/slideLayout1.xml\t"
                                      "ppt/slideLayouts/slideLayout1.xml",
                                  "rId2\t" + kNs + "image\t../media/a&b.png\tppt/media/a&b.png",
                                  "rId3\t" + kNs + "image\t../../../x.png\t-"}));
}

TEST(OstxPptx, FailuresAreNamed) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "deck.pptx";
    ASSERT_TRUE(WritePackage(path, {{"a.xml", "<a/>", 8}}));
    // Status 2 is for a wrong argument count, 1 for a package or part that cannot be read. The
    // package holds a.xml alone, so asking for its relationships fails on the _rels/.rels entry.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"pptx", "part", path, "missing.xml"}, 1, "missing.xml"},
        {{"pptx", "rels", path}, 1, "_rels/.rels"},
        {{"pptx", "part", path}, 2, "usage"},
        {{"pptx", "rels"}, 2, "usage"},
        {{"pptx", "part", dir / "none.pptx", "a.xml"}, 1, "none.pptx"},
    };
    for (const auto& c : cases) {
        // Each case checks the status and also that the error names what was at fault, so a
        // failure for some other reason does not pass.
        auto r = ostxtest::Ostx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

} // namespace pptx_commands_test
