// ostx sheet eval: typed texts through the cell write into a new workbook, what it shows, and
// its refusals and usage failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"

namespace {

using ostxtest::Ostx;

TEST(OstxSheetEval, ShowsTypedCellsAfterRecalculation) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        // The main road: stored, computed, shown with its formula-bar text.
        {{"A1=1", "A2=2", "A3==(A1+A2)*2"},
         "A1\t1\t1\tGeneral\nA2\t2\t2\tGeneral\nA3\t6\t=(A1+A2)*2\tGeneral\n",
         0},
        // Changing a precedent recalculates the formula.
        {{"A1=1", "A2==A1*2", "A1=5", "--show", "A1:A2"},
         "A1\t5\t5\tGeneral\nA2\t10\t=A1*2\tGeneral\n",
         0},
        // A circular formula is refused and leaves the cell as it was.
        {{"A1=7", "A1==A1+1"}, "A1\trefused\t0x07371717\nA1\t7\t7\tGeneral\n", 1},
        // A text that does not parse gives its code and span; the others are still typed.
        {{"B1==1+", "B2=3"}, "B1\terror\t7\t2\t2\nB1\t\t\tGeneral\nB2\t3\t3\tGeneral\n", 1},
        // Typed formats are kept and shown; a formula takes the format its operands imply.
        {{"A1=12%", "A2=$1,234.50", "A3==A2+1", "A4='007"},
         "A1\t12%\t12%\t0%\nA2\t$1,234.50\t1234.5\t$#,##0.00\nA3\t$1,235.50\t=A2+1\t$#,##0.00\n"
         "A4\t007\t'007\tGeneral\n",
         0},
        // --today fixes NOW() and dates typed without a year.
        {{"--today", "2024-05-06", "A1==NOW()", "A2=3/14"},
         "A1\t5/6/2024 0:00\t=NOW()\tM/D/YYYY h:mm\nA2\t3/14/2024\t3/14/2024\tm/d/yyyy\n",
         0},
        // Locale 3 reads and shows a decimal comma.
        {{"--locale", "3", "A1=1,5", "A2==A1*2"},
         "A1\t1,5\t1,5\tGeneral\nA2\t3\t=A1*2\tGeneral\n",
         0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"sheet", "eval"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(OstxSheetEval, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"sheet", "eval"},
        {"sheet", "eval", "A1"},
        {"sheet", "eval", "Sheet2!A1=1"},
        {"sheet", "eval", "A1:B2=1"},
        {"sheet", "eval", "--locale", "10", "A1=1"},
        {"sheet", "eval", "--today", "2024-13-01", "A1=1"},
        {"sheet", "eval", "--show", "nowhere", "A1=1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
