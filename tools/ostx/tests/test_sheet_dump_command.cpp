// ostx sheet dump: what opening a corpus workbook reads, the failure line and exit status of a
// workbook that does not open, several files in one run (dump and records), and usage and output
// failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_sheet_dump_command {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

bool HasLine(const std::string& out, const std::string& prefix) {
    for (const std::string& line : Lines(out))
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(OstxSheetDumpCorpus, ShowsWhatTheOpenRead) {
    const std::string plain = testsupport::CorpusPath("crypto/inputs/plain.xls");
    const auto r = Ostx({"sheet", "dump", plain});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {"dates\t1900", "encrypted\t0", "strings\t", "xfs\t", "fonts\t",
                             "sheet\t0\tSheet1\ttype=0 visibility=0 bof=0x"})
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
    // The worksheet's INDEX and WINDOW2 positions and its row index.
    EXPECT_NE(r.out.find(" index=0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" window2=0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" rows=0.."), std::string::npos) << r.out;

    const std::string password = testsupport::CorpusPath("poi/spreadsheet/password.xls");
    const auto opened = Ostx({"sheet", "dump", password, "--password", "password"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(HasLine(opened.out, "encrypted\t1")) << opened.out;
}

TEST(OstxSheetDumpCorpus, NamesTheFileAndTheReasonWhenItCannotOpen) {
    const struct {
        const char* file;
        std::vector<std::string> extra;
        std::string tail;
    } cases[] = {
        {"poi/spreadsheet/testEXCEL_95.xls", {}, "(0x07371754)\n"},
        {"poi/spreadsheet/password.xls", {}, "wrong password for the workbook (0x07371732)\n"},
        {"poi/spreadsheet/password.xls", {"--password", "nope"}, "(0x07371732)\n"},
        {"poi/spreadsheet/xor-encryption-abc.xls", {}, "(0x07371737)\n"},
    };
    for (const auto& c : cases) {
        const std::string path = testsupport::CorpusPath(c.file);
        std::vector<std::string> args = {"sheet", "dump", path};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_EQ(r.err.rfind("ostx: " + path + ": ", 0), 0u) << r.err;
        ASSERT_GE(r.err.size(), c.tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.tail.size()), c.tail) << r.err;
    }
}

// Several files in one run: each file's output after its "==> FILE <==" line, the same as a run
// of its own; a refused file reported with its name, its part left empty, the next one read, and
// the run's status that of the refusal.
TEST(OstxSheetDumpCorpus, SeveralFilesEachAsAlone) {
    const std::string plain = testsupport::CorpusPath("crypto/inputs/plain.xls");
    const std::string refused = testsupport::CorpusPath("poi/spreadsheet/testEXCEL_95.xls");
    const std::string comments = testsupport::CorpusPath("poi/spreadsheet/SimpleMultiCell.xls");
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"sheet", "dump", "--formats", "--layout"},
          std::vector<std::string>{"sheet", "records"}}) {
        SCOPED_TRACE(verb[1]);
        const auto alone = [&](const std::string& path) {
            std::vector<std::string> args = verb;
            args.push_back(path);
            const auto r = Ostx(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out, "");
            return r.out;
        };
        std::vector<std::string> args = verb;
        args.insert(args.end(), {plain, refused, comments});
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "==> " + plain + " <==\n" + alone(plain) + "==> " + refused + " <==\n" +
                             "==> " + comments + " <==\n" + alone(comments));
        EXPECT_EQ(r.err.rfind("ostx: " + refused + ": ", 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

TEST(OstxSheetDumpCorpus, UsageAndOutputFailures) {
    const auto none = Ostx({"sheet", "dump"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: ostx sheet dump"), std::string::npos) << none.err;
    const auto folder = Ostx({"sheet", "dump", "/tmp"});
    EXPECT_EQ(folder.status, 1) << folder.err;
    const auto full =
        Ostx({"sheet", "dump", testsupport::CorpusPath("crypto/inputs/plain.xls")}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

} // namespace

} // namespace test_sheet_dump_command
