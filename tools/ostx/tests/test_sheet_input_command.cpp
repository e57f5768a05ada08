// ostx sheet ref and ostx sheet input: what they print, and their usage failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_sheet_input_command {

namespace {

using ostxtest::Ostx;

// Rows and columns are printed counting from 0, so $B2 is row 1, column 1, and the "printed" line
// drops the dollar sign. In 'Jan''s':Mar!A:C the doubled apostrophe stands for one, and whole
// columns span rows 0 to 65535, marked absolute. "Consumed" counts characters, not bytes: the é of
// "Blatté!" takes two bytes, yet the count is 7.
TEST(OstxSheetRef, PrintsTheReference) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"sheet", "ref", "$B2"},
         "consumed\t3\nreference\tyes\nkind\tnone\nfirst\t$B2\trow 1 relative\tcolumn 1 "
         "absolute\nlast\t$B2\trow 1 relative\tcolumn 1 absolute\nrange\tno\nprinted\tB2\n"},
        {{"sheet", "ref", "'Jan''s':Mar!A:C"},
         "consumed\t16\nreference\tyes\nkind\tsheets\nsheet\tJan's\nlast "
         "sheet\tMar\nfirst\tA$1\trow "
         "0 absolute\tcolumn 0 relative\nlast\tC$65536\trow 65535 absolute\tcolumn 2 "
         "relative\nrange\tyes\nprinted\tA:C\n"},
        {{"sheet", "ref", "Blatt\xc3\xa9!"},
         "consumed\t7\nreference\tno\nkind\tsheet\nsheet\tBlatt\xc3\xa9\n"},
        {{"sheet", "ref", "A1B"}, "consumed\t0\nreference\tno\nkind\tnone\n"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Text that holds no reference is an answer, not a failure: "A1B" gives "reference no"
        // with status 0.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Dates show how the options change the serial: 1/2/2010 is 1 February, 40210, under locale 1, but
// 2 January under the default order, which --1904 lowers by 1462 days to 38718. A date without a
// year takes it from --today, so 7/8 becomes 8 July 2030, 47672.
TEST(OstxSheetInput, PrintsWhatTypingGives) {
    // The euro sign and the 5 are separate literals because a hex escape takes in every hex digit
    // that follows, so "\xac5" would be read as one escape.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"sheet", "input", "12%"},
         "kind\tnumber\nvalue\t0.12\nformat\t0%\ncategory\tpercent\nflags\t0\n"},
        {{"sheet", "input", "--locale", "1", "1/2/2010"},
         "kind\tnumber\nvalue\t40210\nformat\tD/M/YYYY\ncategory\tdate\nflags\t0\n"},
        {{"sheet", "input", "--today", "2030-05-06", "7/8"},
         "kind\tnumber\nvalue\t47672\nformat\tM/D/YYYY\ncategory\tdate\nflags\t0\n"},
        {{"sheet", "input", "--1904", "1/2/2010"},
         "kind\tnumber\nvalue\t38718\nformat\tM/D/YYYY\ncategory\tdate\nflags\t0\n"},
        {{"sheet", "input", "'=1"},
         "kind\ttext\nvalue\t=1\nformat\tGeneral\ncategory\tgeneral\nflags\t1\n"},
        {{"sheet", "input", "--cell", "C3", "=b2+\"it's\""},
         "kind\tformula\nformat\tGeneral\ncategory\tgeneral\nflags\t0\nformula\t=B2+\"it's\"\n"},
        {{"sheet", "input", "--format", "@", "1"},
         "kind\ttext\nvalue\t1\nformat\t@\ncategory\ttext\nflags\t0\n"},
        {{"sheet", "input", "=IF(1)"}, "error\t10\t5\t5\n"},
        {{"sheet", "input",
          "\xe2\x82\xac"
          "5"},
         "kind\tnumber\nvalue\t5\nformat\t[$\xe2\x82\xac-2]\\ "
         "#,##0\ncategory\tcurrency\nflags\t0\n"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // This holds for "=IF(1)" too: its error line goes to standard output, with status 0 and
        // nothing on standard error.
        EXPECT_EQ(r.err, "");
    }
}

// A list of texts gives, text by text, what each gives alone with the same options, each closed
// by its exit status: texts that look like options or start with an apostrophe included.
TEST(OstxSheetInput, CasesGiveWhatEachTextGivesAlone) {
    // "\xff" is not valid UTF-8 and is the one text that fails; "=IF(1)" reports its error as a
    // normal result. Texts stand after "\xff" so that stopping early would be noticed.
    const std::vector<std::string> texts = {"1/2/2010", "-5",     "--1904", "'42", "7/8",
                                            "\xff",     "=IF(1)", "",       "12%"};
    // Both the single runs and the list run take these options, so any difference between their
    // outputs comes from --cases.
    const std::vector<std::string> options = {"--locale", "1", "--today", "2030-05-06"};
    testsupport::ScopedDir dir;
    std::string list, expected;
    for (const std::string& text : texts) {
        // One text to a line, with no quoting, so a text in this list cannot contain a line break.
        list += text + "\n";
        std::vector<std::string> args = {"sheet", "input"};
        args.insert(args.end(), options.begin(), options.end());
        // Without "--" the text "--1904" would be read as the option of that name.
        args.insert(args.end(), {"--", text});
        const auto alone = Ostx(args);
        expected += alone.out + "end\t" + std::to_string(alone.status) + "\n";
    }
    // The options reach every case: en-GB day order, and the year of --today.
    EXPECT_NE(expected.find("value\t40210\nformat\tD/M/YYYY"), std::string::npos) << expected;
    // Day order and year act together here: 7/8 is 7 August 2030, 47702, where the month-first
    // order of the test above gave 47672.
    EXPECT_NE(expected.find("value\t47702\n"), std::string::npos) << expected;
    testsupport::WriteAll(dir / "texts.txt", list);
    std::vector<std::string> args = {"sheet", "input", "--cases", dir / "texts.txt"};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = Ostx(args);
    EXPECT_EQ(r.status, 2) << r.err; // the status of "\xff"
    EXPECT_EQ(r.out, expected);
}

// The --cell rows show that it takes one cell, with no range, sheet name or trailing characters.
// --today needs a real date written with dashes, and "\xc3" is the first byte of a two-byte UTF-8
// character with the second one absent.
TEST(OstxSheetInput, BadUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sheet", "input"},
             {"sheet", "input", "1", "2"},
             {"sheet", "input", "\xff"},
             {"sheet", "input", "--cell", "A1:B2", "1"},
             {"sheet", "input", "--cell", "Sheet1!A1", "1"},
             {"sheet", "input", "--cell", "A1x", "1"},
             {"sheet", "input", "--locale", "10", "1"},
             {"sheet", "input", "--today", "2030-13-01", "1"},
             {"sheet", "input", "--today", "20300101", "1"},
             {"sheet", "ref"},
             {"sheet", "ref", "A1", "B1"},
             {"sheet", "ref", "\xc3"},
             {"sheet", "input", "--cases"},
         }) {
        const auto r = Ostx(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The search ends after "sheet " so that it fits the usage lines of both ref and input.
        EXPECT_NE(r.err.find("usage: ostx sheet "), std::string::npos) << r.err;
    }
    // The arguments are well formed here, so a strings file that cannot be read gives status 1,
    // and the message must name its path.
    const auto missing = Ostx({"sheet", "input", "--strings", "/nonexistent/x.xml", "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("/nonexistent/x.xml"), std::string::npos);
}

} // namespace

} // namespace test_sheet_input_command
