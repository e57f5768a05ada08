// ostx sheet ptg and ostx sheet cfb: formula tokens both ways from the command line, and the
// root storage's streams through the spreadsheet engine's compound-file code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ostx-run.h"
#include "testsupport/compound.h"
#include "testsupport/scoped-dir.h"

namespace test_sheet_token_commands {

namespace {

using ostxtest::Ostx;

// Drives the token and compound-file verbs through the command line and compares their exact
// output, status and error codes. The token tests go from hex to formula text and from text to
// hex, then through refusals and the nesting limit. The compound-file test writes a small file,
// lists it and reads streams back by the names the listing shows.
TEST(OstxSheetPtg, DecodeAndEncode) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // =IF(A1,1,2) as Excel writes it, with tAttrIf and tAttrSkip.
        {{"sheet", "ptg", "decode", "240000 00C0 19020700 1E0100 19080A00 1E0200 19080300 42030100",
          "--cell", "B1"},
         "=IF(A1,1,2)\n"},
        {{"sheet", "ptg", "decode", "4CFFFFFFC0", "--cell", "C3"}, "=B2\n"},
        {{"sheet", "ptg", "decode", "44FFFF FEC0", "--cell", "C3", "--shared"}, "=A2\n"},
        {{"sheet", "ptg", "decode", "4001000000000000\t010000010000000000000040040100000000000000"},
         "={2,TRUE}\n"},
        {{"sheet", "ptg", "encode", "=(1+2)*3"}, "1E01001E020003151E030005\n"},
        {{"sheet", "ptg", "encode", "C3", "--cell", "B2", "--shared"}, "4C010001C0\n"},
        {{"sheet", "ptg", "encode", "Sheet2!A1"}, "5A0000000000C0\n"},
    };
    for (const auto& c : cases) {
        auto r = Ostx(c.args);
        EXPECT_EQ(r.status, 0) << c.args[3] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[3];
    }
    // A decoded formula encodes back to its tokens.
    auto r = Ostx({"sheet", "ptg", "encode", "=IF(A1,1,2)", "--cell", "B1"});
    // The expected bytes are 44000000C0 for A1, 1E0100 and 1E0200 for the constants and 42030100
    // for the call with its three arguments. The 19 tokens of the first row above are not among
    // them.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "44000000C01E01001E020042030100\n");
}

TEST(OstxSheetPtg, FailuresAndUsage) {
    auto r = Ostx({"sheet", "ptg", "decode", "26000000000000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(0x07371715)"), std::string::npos) << r.err;
    // Status 2 is for arguments that cannot be read, here a digit that is not hex and, below, a
    // range where one cell is wanted. Status 1 is for input that was read and then refused.
    r = Ostx({"sheet", "ptg", "decode", "2G"});
    EXPECT_EQ(r.status, 2);
    r = Ostx({"sheet", "ptg", "encode", "1+"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("parser error"), std::string::npos) << r.err;
    r = Ostx({"sheet", "ptg", "encode", "1", "--cell", "A1:B2"});
    EXPECT_EQ(r.status, 2);
}

// Tokens nested past what the renderer shows (1 under 4,096 unary minuses renders, under
// 4,097 not): the refusal says why in words.
TEST(OstxSheetPtg, TooDeepFormulaIsSaidInWords) {
    // 1E0100 puts down the constant 1 and each 13 wraps what stands before it in a minus. The
    // innermost minus touches the number and takes no parentheses, so two of them would show as
    // =-(-1) and 4,096 need 4,095 pairs.
    std::string minuses, expected = "=";
    for (int i = 0; i < 4096; ++i)
        minuses += "13";
    for (int i = 0; i < 4095; ++i)
        expected += "-(";
    expected += "-1" + std::string(4095, ')') + "\n";
    auto r = Ostx({"sheet", "ptg", "decode", "1E0100" + minuses});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    r = Ostx({"sheet", "ptg", "decode", "1E0100" + minuses + "13"});
    EXPECT_EQ(r.status, 1);
    // On a mismatch just the last 200 characters are printed, and the size test keeps that
    // subtraction from wrapping.
    EXPECT_NE(r.err.find(": rendering: the formula is too deeply nested or too long to show as "
                         "text, or damaged (0x073700FF)\n"),
              std::string::npos)
        << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
}

TEST(OstxSheetCfb, ListsAndCatsRootStreams) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "f.cfb";
    // 5000 bytes is above the format's 4,096-byte limit for short streams and the other two are
    // below it.
    std::vector<std::pair<std::string, std::string>> streams = {
        {"Workbook", std::string(5000, 'w')},
        {"\x05SummaryInformation", "si"},
        {"Ab\x01", "ctl"},
    };
    testsupport::WriteCompound(path, streams);
    auto r = Ostx({"sheet", "cfb", "list", path});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = ostxtest::Lines(r.out);
    // Sorting makes the check independent of the listing's order. The escaped name comes last
    // because a backslash sorts after the capital letters.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Ab\\x01\t3", "Workbook\t5000",
                                               "\\x05SummaryInformation\t2"}));
    // The name is given in the escaped spelling the listing prints, so a listed name can be passed
    // straight back.
    r = Ostx({"sheet", "cfb", "cat", path, "\\x05SummaryInformation"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "si");
    r = Ostx({"sheet", "cfb", "cat", path, "workbook"}); // names match whatever their case
    EXPECT_EQ(r.out, std::string(5000, 'w'));
    r = Ostx({"sheet", "cfb", "cat", path, "Missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(0x0737027E)"), std::string::npos) << r.err;
    // 600 bytes is longer than the format's 512-byte header, so the file is not merely too short
    // to hold one.
    testsupport::WriteAll(dir / "not.cfb", std::string(600, 'x'));
    r = Ostx({"sheet", "cfb", "list", dir / "not.cfb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(0x07370201)"), std::string::npos) << r.err;
}

} // namespace

} // namespace test_sheet_token_commands
