// ostx sheet journal: a journal listed line by line, and a line that does not read ending the
// listing with the reader's code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace test_sheet_journal_command {

namespace {

using ostxtest::Ostx;

// The text as UTF-16LE, the journal's encoding.
std::vector<uint8_t> Utf16(const std::string& ascii) {
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}

TEST(OstxSheetJournal, ListsEachLineWithClassAndBalance) {
    testsupport::ScopedDir dir;
    const std::string text = "open_file name \"a.xlsx\" checksum -5\n"
                             "edit_cell sheet \"S\" col 0 row 0 from none format 0 to \"1\"\n"
                             "copy2   from \"S\" \"A1\"\n"
                             "undo 2\n"
                             "redo_undo\n";
    testsupport::WriteAll(dir / "j.log", Utf16(text));
    const auto r = Ostx({"sheet", "journal", dir / "j.log"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Offsets count bytes; the record is shown as it would be written again.
    EXPECT_EQ(r.out, "0\topen_file name \"a.xlsx\" checksum -5\tedit\t1\n"
                     "72\tedit_cell sheet \"S\" col 0 row 0 from none format 0 to \"1\"\tedit\t2\n"
                     "188\tcopy2 from \"S\" \"A1\"\tclipboard\t3\n"
                     "232\tundo 2\tundo 2\t1\n"
                     "246\tredo_undo\tredo 1\t2\n");
}

TEST(OstxSheetJournal, LineThatDoesNotReadEndsTheListing) {
    testsupport::ScopedDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::string out;
        const char* code;
    };
    const Case cases[] = {
        {"damaged record", "undo\nredo_undo 2 3\nundo\n", "0\tundo\tundo 1\t-1\n", "0x073700FF"},
        {"zero undo count", "undo 0\n", "", "0x073700FF"},
        {"no record at all", "\n", "", "0x073700FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteAll(dir / "j.log", Utf16(c.text));
        const auto r = Ostx({"sheet", "journal", dir / "j.log"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
    }
    EXPECT_EQ(Ostx({"sheet", "journal", dir / "missing.log"}).status, 1);
}

} // namespace

} // namespace test_sheet_journal_command
