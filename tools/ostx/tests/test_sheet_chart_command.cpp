// ostx sheet chart: the chart model of a workbook's charts, one chart a block, and the failure
// lines of files, sheets and charts that are not there.
#include <gtest/gtest.h>

#include <string>

#include "ostx-run.h"
#include "testsupport/corpus.h"

namespace test_sheet_chart_command {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

// Compares whole lines, so a line that only begins with the expected text, or has one more field
// after it, does not count.
bool HasChartLine(const std::string& out, const std::string& line) {
    for (const std::string& l : Lines(out))
        if (l == line)
            return true;
    return false;
}

TEST(OstxSheetChartCorpus, EmbeddedAndChartSheetCharts) {
    const std::string book = testsupport::CorpusPath("poi/spreadsheet/SimpleScatterChart.xls");
    const auto all = Ostx({"sheet", "chart", book});
    ASSERT_EQ(all.status, 0) << all.err;
    // A data line gives its count before its values, joined by semicolons: two categories 0 and 1
    // read "2", then "0;1". Text values, as in the pie chart below, stand in quotes and numbers do
    // not.
    for (const char* line :
         {"chart\tsheet=0\tname=Sheet1\tindex=0",
          "chart\tsheet=1\tname=Chart1\tindex=-1\tchart-sheet",
          "series\t0\ttitle=\"Y\"\tvalues='Sheet1'!$B$2:$B$3\tcategories='Sheet1'!$A$2:$A$3\t"
          "name='Sheet1'!$B$1\tlegend=0x0",
          "\tcategories\t2\t0;1", "\tvalues\t2\t0.5;1.5"})
        EXPECT_TRUE(HasChartLine(all.out, line)) << line << "\n" << all.out;

    // The numbers are those the full listing gave the chart sheet's own chart, so its block must
    // now come first, with nothing of Sheet1 before it.
    const auto one = Ostx({"sheet", "chart", book, "--sheet", "1", "--index", "-1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Lines(one.out)[0], "chart\tsheet=1\tname=Chart1\tindex=-1\tchart-sheet");
    EXPECT_EQ(Lines(one.out)[1].rfind("kind=scatter\t", 0), 0u) << one.out;

    const auto pie = Ostx(
        {"sheet", "chart", testsupport::CorpusPath("poi/spreadsheet/WithFormattedGraphTitle.xls")});
    ASSERT_EQ(pie.status, 0) << pie.err;
    EXPECT_TRUE(HasChartLine(pie.out, "title\t\"Favorite Fruits\"")) << pie.out;
    EXPECT_TRUE(HasChartLine(pie.out, "\tcategories\t3\t\"Apple\";\"Pear\";\"Blueberry\""))
        << pie.out;
}

TEST(OstxSheetChartCorpus, Failures) {
    const std::string book = testsupport::CorpusPath("poi/spreadsheet/SimpleScatterChart.xls");
    // Status 1 is for a well-formed request that fails on the workbook, 2 for wrong arguments. An
    // empty tail matches any message, so those rows check only the status and the empty output.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* tail;
    } cases[] = {
        {{"sheet", "chart", book, "--index", "3"}, 1, "(0x07370004)\n"},
        {{"sheet", "chart", book, "--sheet", "5"}, 1, "the workbook has no sheet 5\n"},
        {{"sheet", "chart", book, "--sheet", "x"}, 2, ""},
        {{"sheet", "chart"}, 2, ""},
        {{"sheet", "chart", testsupport::CorpusPath("crypto/inputs/example_password.xlsx")},
         1,
         "(0x07370013)\n"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        const std::string tail = c.tail;
        // Guards the subtraction below: with 5 characters of message and a tail of 13, the
        // unsigned difference would wrap and substr would throw.
        ASSERT_GE(r.err.size(), tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    }
}

} // namespace

} // namespace test_sheet_chart_command
