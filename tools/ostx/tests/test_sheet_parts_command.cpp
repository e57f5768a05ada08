// ostx sheet parts and ostx sheet dump of package workbooks: the entries with their part types,
// each sheet with its kind and part, and the failure line of a package that does not open.
#include <gtest/gtest.h>

#include <string>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_sheet_parts_command {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

// Runs the sheet parts and sheet dump verbs over corpus workbooks and checks what they print. Good
// packages are checked by looking up whole lines, tabs included, so a line with one field more or
// less is no match. Packages that do not open are held to status 1, an empty listing and a message
// that starts with the path and ends with the code.
bool HasLine(const std::string& out, const std::string& line) {
    for (const std::string& l : Lines(out))
        if (l == line)
            return true;
    return false;
}

TEST(OstxSheetPartsCorpus, ListsEntriesAndSheets) {
    const std::string book = testsupport::CorpusPath("poi/spreadsheet/SampleSS.xlsx");
    const auto r = Ostx({"sheet", "parts", book});
    ASSERT_EQ(r.status, 0) << r.err;
    // Other entries may be listed too, and the order of the lines is left open.
    for (const char* line :
         {"part\txl/workbook.xml\tworkbook", "part\txl/styles.xml\tstyles",
          "part\txl/worksheets/sheet2.xml\tworksheet", "part\t[Content_Types].xml\tother",
          "sheet\t0\tFirst Sheet\tkind=0\tpart=xl/worksheets/sheet1.xml"})
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;

    const auto dump = Ostx({"sheet", "dump", "--layout", book});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_TRUE(HasLine(dump.out, "sheet\t1\tSheet Number 2\ttype=0 visibility=0 "
                                  "part=xl/worksheets/sheet2.xml used=A1:D7 cells=11 protect=0"))
        << dump.out;
}

TEST(OstxSheetPartsCorpus, PackagesThatDoNotOpen) {
    const struct {
        const char* file;
        const char* tail;
    } cases[] = {
        {"crypto/inputs/example_password.xlsx", "(0x07370013)\n"},
        {"crypto/inputs/plain.xls", "(0x0737174F)\n"},
    };
    for (const auto& c : cases) {
        const std::string path = testsupport::CorpusPath(c.file);
        const auto r = Ostx({"sheet", "parts", path});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.err.rfind("ostx: " + path + ": ", 0), 0u) << r.err;
        const std::string tail = c.tail;
        // This has to stop the test first: with a message shorter than the tail the subtraction
        // below would wrap, and substr would throw.
        ASSERT_GE(r.err.size(), tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    }
}

} // namespace

} // namespace test_sheet_parts_command
