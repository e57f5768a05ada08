// ostx sheet format: display texts and colours of numbers, its options and its failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_sheet_format_command {

namespace {

using ostxtest::Ostx;

// Each row gives the arguments and the exact standard output. A tab and an RRGGBB colour follow
// the text only where the chosen format section names one: -5 under "0;[Red]0" takes the second
// section, which shows the magnitude without a minus, so the line is "5", a tab and "#FF0000".
TEST(OstxSheetFormat, PrintsTextAndColour) {
    // Values are serial numbers where the format is a date or time: 0.75 of a day is 18 hours,
    // hence "6:00 PM", and day 0 reads "1 January 1904" with --1904 but "0 January 1900" without
    // it. The --width and --font rows show General losing digits to fit: the same number keeps
    // seven decimals at width 64 in Arial 10, and none at width 40 in the larger bold italic font.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"sheet", "format", "1234.5", "General"}, "1234.5\n"},
        {{"sheet", "format", "-5", "0;[Red]0"}, "5\t#FF0000\n"},
        {{"sheet", "format", "5", "[Blue]0.00"}, "5.00\t#0000FF\n"},
        {{"sheet", "format", "0.75", "h:mm AM/PM"}, "6:00 PM\n"},
        {{"sheet", "format", "2.5", "# ?/?"}, "2 1/2\n"},
        {{"sheet", "format", "--1904", "0", "d mmmm yyyy"}, "1 January 1904\n"},
        {{"sheet", "format", "0", "d mmmm yyyy"}, "0 January 1900\n"},
        {{"sheet", "format", "--locale", "0", "1e100", "0.00E+00"}, "1.00E+100\n"},
        {{"sheet", "format", "5", "[$€-407] 0.0"}, "€ 5.0\n"},
        {{"sheet", "format", "--", "-1.5", "0.0"}, "-1.5\n"},
        {{"sheet", "format", "--locale", "3", "1234.5", "#,##0.00"}, "1.234,50\n"},
        {{"sheet", "format", "--locale", "3", "1.5e11", "General"}, "1,5E+11\n"},
        {{"sheet", "format", "--width", "64", "--font", "Arial,10", "123.456789123", "General"},
         "123.4567891\n"},
        {{"sheet", "format", "--width", "40", "--font", "Arial,20,bold,italic", "123.456789123",
          "General"},
         "123\n"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        // The table is one loop, so the trace is what tells which argument list a failed
        // expectation belongs to.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // A successful run must also leave standard error empty, so a new warning would fail these
        // rows.
        EXPECT_EQ(r.err, "");
    }
}

// Wrong usage is status 2 with nothing on standard output, as opposed to status 1, which the tests
// below expect when a file cannot be read or output cannot be written.
TEST(OstxSheetFormat, BadUsage) {
    // Each list breaks one rule: the operand count, a value that must be a number to its last
    // character ("5x" fails), a format that must be valid UTF-8 ("\xff" is not), a locale out of
    // range or not numeric, and --width and --font, which are accepted only together, with a width
    // above 0, a font size and known styles.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sheet", "format"},
             {"sheet", "format", "5"},
             {"sheet", "format", "5", "0", "extra"},
             {"sheet", "format", "five", "0"},
             {"sheet", "format", "5x", "0"},
             {"sheet", "format", "", "0"},
             {"sheet", "format", "5", "\xff"},
             {"sheet", "format", "--locale", "-1", "5", "0"},
             {"sheet", "format", "--locale"},
             {"sheet", "format", "--locale", "10", "5", "0"},
             {"sheet", "format", "--locale", "x", "5", "0"},
             {"sheet", "format", "--width", "64", "5", "General"},
             {"sheet", "format", "--font", "Arial,10", "5", "General"},
             {"sheet", "format", "--width", "0", "--font", "Arial,10", "5", "General"},
             {"sheet", "format", "--width", "64", "--font", "Arial", "5", "General"},
             {"sheet", "format", "--width", "64", "--font", "Arial,10,heavy", "5", "General"},
             {"sheet", "funcs", "--1904"}}) {
        const auto r = Ostx(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The text searched for stops at "sheet" because the last row runs sheet funcs, not sheet
        // format.
        EXPECT_NE(r.err.find("usage: ostx sheet"), std::string::npos) << r.err;
    }
}

// A case list gives, case by case, what each case gives alone with the same options, each closed
// by its exit status; a case that fails does not stop the others.
TEST(OstxSheetFormat, CasesGiveWhatEachCaseGivesAlone) {
    // The bad value "five" stands in the middle, so the cases after it show that the run goes on
    // past a failure.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1234.5", "#,##0.00"}, {"-5", "0;[Red]0"}, {"five", "0"},
        {"0.75", "h:mm AM/PM"}, {"-1.5", "0.0"},    {"2.5", "# ?/?"},
    };
    testsupport::ScopedDir dir;
    std::string list, expected;
    for (const auto& [value, format] : cases) {
        // A line of the list is value, tab, format, so neither may itself contain a tab or a line
        // break here.
        list += value + "\t" + format + "\n";
        // The "--" ends the options, so that values such as -1.5 are taken as operands. The locale
        // must be the same as in the list run below, or the two outputs could not match.
        const auto alone = Ostx({"sheet", "format", "--locale", "3", "--", value, format});
        expected += alone.out + "end\t" + std::to_string(alone.status) + "\n";
    }
    // This checks the expectation itself before it is used, since two runs that were wrong in the
    // same way would still agree. It shows that the locale took effect ("1.234,50") and that the
    // failed case adds no text, only its "end" line with status 2.
    EXPECT_NE(expected.find("1.234,50\nend\t0\n5\t#FF0000\nend\t0\nend\t2\n"), std::string::npos)
        << expected;
    testsupport::WriteAll(dir / "cases.tsv", list);
    // The locale comes after the list's file name here and must still apply to every case.
    const auto r = Ostx({"sheet", "format", "--cases", dir / "cases.tsv", "--locale", "3"});
    EXPECT_EQ(r.status, 2) << r.err; // the failed case's
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("'five' is not a number"), std::string::npos) << r.err;

    // From standard input, with the last line unterminated.
    const auto piped = testsupport::Run(
        {"/bin/sh", "-c", "printf '0.5\\t0%%\\n2\\t0.0' | \"$0\" sheet format --cases -",
         OSTX_OSTX_PATH});
    // The shell takes the argument after the script as $0, here the path of ostx, and the status
    // is that of the last command in the pipe, so it is ostx that is checked. printf turns "%%"
    // into one percent sign, so the first case is 0.5 with "0%", giving "50%".
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "50%\nend\t0\n2.0\nend\t0\n");

    // The option needs a file name, which may not be empty, and may be given only once.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sheet", "format", "--cases"},
             {"sheet", "format", "--cases="},
             {"sheet", "format", "--cases", "a", "--cases", "b"}}) {
        const auto bad = Ostx(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("usage: ostx sheet format (VALUE FORMAT | --cases FILE)"),
                  std::string::npos)
            << bad.err;
    }
    // A list that cannot be opened is status 1, not a usage error, and no "end" line is printed
    // because no case was run.
    const auto missing = Ostx({"sheet", "format", "--cases", dir / "none.tsv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(dir / "none.tsv"), std::string::npos) << missing.err;
}

// On Linux every write to /dev/full fails for lack of space, so correct text that cannot be
// delivered must still end in status 1 with a message.
TEST(OstxSheetFormat, FullOutputFails) {
    const auto r = Ostx({"sheet", "format", "5", "0"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ostx:"), std::string::npos) << r.err;
}

} // namespace

// A localization file gives the locale its texts: day names from the file; a file that cannot
// be read is named with its reason, and a file whose day names are incomplete is refused.
TEST(OstxSheetFormat, StringsFromALocalizationFile) {
    testsupport::ScopedDir dir;
    // The columns are the id suffix, the full name and the short name. They become the strings
    // "full-sun" and "part-sun" and so on, fourteen in all.
    const char* const days[7][3] = {
        {"sun", "dimanche", "dim."}, {"mon", "lundi", "lun."},    {"tue", "mardi", "mar."},
        {"wed", "mercredi", "mer."}, {"thu", "jeudi", "jeu."},    {"fri", "vendredi", "ven."},
        {"sat", "samedi", "sam."}};
    std::string items;
    for (const auto& d : days)
        items += std::string("<string id=\"full-") + d[0] + "\">" + d[1] +
                 "</string>\n<string id=\"part-" + d[0] + "\">" + d[2] + "</string>\n";
    // Wraps the body in a localization element, writes it under the scoped directory and returns
    // the path. The body goes in unescaped, so it must already be valid XML.
    const auto file = [&](const std::string& name, const std::string& body) {
        testsupport::WriteAll(dir / name,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<localization "
                              "component=\"gdw\" locale=\"fr_FR\">\n" +
                                  body + "</localization>\n");
        return dir / name;
    };
    const std::string french = file("fr.xml", items);
    // Only one of the fourteen names is present, which makes the file well formed but incomplete.
    const std::string gap = file("gap.xml", "<string id=\"full-sun\">dimanche</string>\n");
    // Serial 45000 is Wednesday 15 March 2023, so "dddd" takes the full name, "d" the day number
    // and "ddd" the short name.
    auto r = Ostx({"sheet", "format", "--strings", french, "45000", "dddd d, ddd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "mercredi 15, mer.\n");
    // The same day without --strings gives the English name, which shows that the French one came
    // from the file.
    r = Ostx({"sheet", "format", "45000", "dddd"});
    EXPECT_EQ(r.out, "Wednesday\n");
    r = Ostx({"sheet", "format", "--strings", dir / "missing.xml", "45000", "dddd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.xml"), std::string::npos) << r.err;
    r = Ostx({"sheet", "format", "--strings", gap, "45000", "dddd"});
    EXPECT_EQ(r.status, 1);
    // A missing file also ends in status 1, so the code in the message is what tells this refusal
    // apart.
    EXPECT_NE(r.err.find("(0x07371755)"), std::string::npos) << r.err;
}

} // namespace test_sheet_format_command
