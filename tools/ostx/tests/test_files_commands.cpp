// ostx files: the application's folders, stored paths, file types and viewer lists from the
// command line, under a home given by --home or OSTRANE_HOME.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appbase/viewer-lists.h"
#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace files_commands_test {

using ostxtest::Lines;
using ostxtest::Ostx;

// Runs the files commands on paths that are mostly never created, since names, types and stored
// forms follow from the path text. One test fixes the full description of three paths, another
// converts paths to their stored form and back, and a third compares the viewer command with the
// library's own lists. The last checks that malformed command lines give status 2 and print
// nothing on standard output.
TEST(OstxFilesCommand, InfoDescribesEachPath) {
    testsupport::ScopedDir home;
    const std::string docs = home / "Documents";
    const auto r =
        Ostx({"files", "info", docs + "/Reports/Budget.XLSX", docs + "/.hidden/Temp/scan.tif",
              "/elsewhere/bad\xFF.zip", "--home", home.str()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The name keeps its case while the type is lowercased. Paths in the documents folder are
    // stored with "../", those under .hidden with a leading slash and without the .hidden part.
    // The invalid byte is shown as \xFF in the heading but becomes U+FFFD in the name, and zip
    // gets the doc icon.
    const std::vector<std::string> expected = {
        "==> " + docs + "/Reports/Budget.XLSX <==",
        "name: Budget.XLSX",
        "type: xlsx",
        "mime: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "description: MS Excel 2007-2008 Document",
        "icon: fileType_xlsx.png",
        "gray icon: fileType_xlsx_gray.png",
        "stored: ../Reports/Budget.XLSX",
        "flags: none",
        "==> " + docs + "/.hidden/Temp/scan.tif <==",
        "name: scan.tif",
        "type: tif",
        "mime: image/tiff",
        "description: TIF Image",
        "icon: fileType_tif.png",
        "gray icon: fileType_tif_gray.png",
        "stored: /Temp/scan.tif",
        "flags: picture temporary",
        "==> /elsewhere/bad\\xFF.zip <==",
        "name: bad\xEF\xBF\xBD.zip",
        "type: zip",
        "mime: application/octet-stream",
        "description: ZIP File",
        "icon: fileType_doc.png",
        "gray icon: fileType_doc_gray.png",
        "stored: none",
        "flags: not-utf8",
    };
    EXPECT_EQ(Lines(r.out), expected);
}

TEST(OstxFilesCommand, StoredAndAbsoluteUnderTheHomeGivenEitherWay) {
    testsupport::ScopedDir home;
    const std::string docs = home / "Documents";
    // Each pair is used in both directions. The last path lies in "Documents2", which shares its
    // leading characters with the documents folder but is not inside it, so a bare prefix
    // comparison would get it wrong.
    struct Case {
        std::string absolute, stored;
    } cases[] = {
        {docs + "/a.doc", "../a.doc"},
        {docs + "/.hidden/Desktop Accounts/D1/b.xls", "/Desktop Accounts/D1/b.xls"},
        // Outside the home: the path itself, marked so that it never reads as a place in it.
        {docs + "2/x.doc", "file://" + docs + "2/x.doc"},
    };
    for (const auto& c : cases) {
        auto s = Ostx({"files", "stored", c.absolute, "--home", home.str()});
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, c.stored + "\n");
    }
    // The environment names the home when --home does not.
    for (const auto& c : cases) {
        // env sets the variable for this one child process, leaving the environment of the test
        // program as it was.
        auto a = testsupport::Run({"/usr/bin/env", "OSTRANE_HOME=" + home.str(), OSTX_OSTX_PATH,
                                   "files", "absolute", c.stored});
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(a.out, c.absolute + "\n");
    }
    // Nothing was made in the home.
    EXPECT_TRUE(testsupport::ListFolder(home.str()).empty());
}

TEST(OstxFilesCommand, ViewerAgreesWithTheLists) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.DOCX", "word"}, {"a.xlsm", "sheet"}, {"a.pps", "slides"}, {"a.pdf", "pdf"},
        {"a.pptm", "web"},  {"a.dotx", "web"},   {"a.csv", "none"},
    };
    for (const auto& [path, kind] : cases) {
        auto r = Ostx({"files", "viewer", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(kind) + "\n");
        // substr(2) drops "a." and leaves the extension as typed, "DOCX" for the first row.
        // Checking the library as well as the literal catches the command and the lists drifting
        // apart.
        EXPECT_EQ(r.out, std::string(DocumentViewerLists::KindName(
                             DocumentViewerLists::KindForExtension(std::string(path).substr(2)))) +
                             "\n");
        // A missing viewer is still status 0, with a message on standard error. The text can name
        // csv outright because that is the one row without a viewer.
        EXPECT_EQ(r.err, std::string(kind) == std::string("none")
                             ? "***OSTX Could Not Find Viewer for Extension csv\n"
                             : "");
    }
}

TEST(OstxFilesCommand, BadUsage) {
    // Too few or too many paths, --home without a value, and --home with an empty one.
    const std::vector<std::string> bad[] = {
        {"files", "stored"},
        {"files", "stored", "a", "b"},
        {"files", "info"},
        {"files", "viewer", "a.doc", "--home"},
        {"files", "absolute", "x", "--home", ""},
    };
    for (const auto& args : bad) {
        auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "");
    }
}

} // namespace files_commands_test
