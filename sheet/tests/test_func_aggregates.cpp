// The statistical aggregates over their gathering: which kinds count, which errors stay, and
// the counts below which a reduction has no answer.
#include "func-test-support.h"

#include "sheet/engine/func-stat-reduce.h"
#include "sheet/engine/func-stat.h"

namespace test_func_aggregates {

using namespace evaltest;
using functest::RunTable;
using valuetest::Bool;
using valuetest::Err;
using valuetest::Int;
using valuetest::Num;
using valuetest::Str;

namespace {

/// A1 4, A2 "x", A3 #N/A; B1:B3 empty, "t", "" ; C1 1, C2 #DIV/0!, C3 3; D1 TRUE, D2 2.5;
/// E1 the array {1,"a",TRUE;2,#N/A,3}, E2 {1,2,3}.
struct AggregateBook : EvalBook {
    // B1 is deliberately never set: B1 is an empty cell and B3 an empty text, which COUNTA tells
    // apart.
    AggregateBook() {
        Set("A1", Int(4));
        Set("A2", Str(u"x"));
        Set("A3", Err(BIFF_ERR_NA));
        Set("B2", Str(u"t"));
        Set("B3", Str(u""));
        Set("C1", Int(1));
        Set("C2", Err(BIFF_ERR_DIV0));
        Set("C3", Int(3));
        Set("D1", Bool(true));
        Set("D2", Num(2.5));
        using namespace functest;
        // Elements are listed row by row: 1, "a", TRUE, then 2, #N/A, 3.
        Set("E1", Array(2, 3, {N(1), T(u"a"), B(true), N(2), E(BIFF_ERR_NA), N(3)}));
        Set("E2", Array(1, 3, {N(1), N(2), N(3)}));
    }
};

} // namespace

// COUNT takes numbers alone. Of 1, "2", TRUE and A1:A3 only the 1 and the 4 in A1 count, while
// COUNTA takes all six. Over A1:D3 the numbers are 4, 1, 3 and 2.5; COUNTA finds 3 + 2 + 3 + 2 =
// 10 filled cells.
TEST(FuncAggregates, CountsOverMixedKinds) {
    AggregateBook book;
    RunTable(book, {
                       {u"COUNT(1,\"2\",TRUE,A1:A3)", "2"},
                       {u"COUNTA(1,\"2\",TRUE,A1:A3)", "6"},
                       {u"COUNT(B1:B3)", "0"},
                       {u"COUNTA(B1:B3)", "2"}, // the empty text counts, the empty cell not
                       {u"COUNT(A1:D3)", "4"},
                       {u"COUNTA(A1:D3)", "10"},
                       {u"COUNT(E1)", "3"},
                       {u"COUNTA(E1)", "6"},
                       {u"COUNT(A3)", "0"}, // an error given directly is not counted
                       {u"COUNTA(A3)", "1"},
                       {u"COUNT(B1)", "0"},
                       {u"COUNTA(B1)", "0"},
                       {u"COUNT(D2,C1)", "2"},
                   });
}

// Two groups must stay apart. SUM, AVERAGE, MIN and MAX hand on the error they meet, 7 from C2 or
// 42 from A3. PRODUCT and the variance family answer 15, #VALUE!, whichever error it was.
TEST(FuncAggregates, ErrorsStayOrBecomeValueErrors) {
    AggregateBook book;
    RunTable(book, {
                       {u"SUM(C1:C3)", "error 7"},
                       {u"AVERAGE(C1:C3)", "error 7"},
                       {u"MIN(C1:C3)", "error 7"},
                       {u"MAX(C1:C3)", "error 7"},
                       {u"MAX(A3,1)", "error 42"},
                       {u"PRODUCT(C1:C3)", "error 15"},
                       {u"VAR(C1:C3)", "error 15"},
                       {u"VARP(C1:C3)", "error 15"},
                       {u"STDEV(C1:C3)", "error 15"},
                       {u"STDEVP(A3,1)", "error 15"},
                       {u"MIN(C1,C3,\"x\")", "1"}, // text given directly is skipped
                   });
}

// B1:B3 holds no number at all. AVERAGE would divide by zero and gives error 7, while SUM, MIN,
// MAX and PRODUCT give 0. The sample forms VAR and STDEV divide by n - 1 and need two numbers; the
// population forms divide by n and need one.
TEST(FuncAggregates, TooFewNumbers) {
    AggregateBook book;
    RunTable(book, {
                       {u"AVERAGE(B1:B3)", "error 7"},
                       {u"MAX(B1:B3)", "0"},
                       {u"MIN(B1:B3)", "0"},
                       {u"PRODUCT(B1:B3)", "0"},
                       {u"SUM(B1:B3)", "0"},
                       {u"VAR(5)", "error 7"},
                       {u"STDEV(5)", "error 7"},
                       {u"VARP(5)", "0"},
                       {u"STDEVP(5)", "0"},
                       {u"VARP(B1:B3)", "error 7"},
                       {u"STDEVP(B1:B3)", "error 7"},
                   });
}

// For 1, 2, 3, 4 the mean is 2.5 and the squared deviations add up to 5, so VAR is 5 / 3 and VARP
// 5 / 4. The last two rows leave the range of a double, which ends near 1.8e308, and must show
// error 36.
TEST(FuncAggregates, Reductions) {
    AggregateBook book;
    RunTable(book, {
                       {u"STDEVP(2,4)", "1"},
                       {u"STDEV(2,4)", "1.4142135623730951"},
                       {u"VAR(1,2,3,4)", "1.6666666666666667"},
                       {u"VARP(1,2,3,4)", "1.25"},
                       {u"AVERAGE(1,2,3,4)", "2.5"},
                       {u"AVERAGE(E2)", "2"},
                       {u"SUM(E1)", "error 42"},                // an error element is the result
                       {u"AVERAGE(A1:A2,B1:B3,D1:D2)", "3.25"}, // 4 and 2.5: the rest skipped
                       {u"MIN(3,-1,2)", "-1"},
                       {u"MAX(-3,-1,-2)", "-1"},
                       {u"MAX(D1:D2)", "2.5"}, // TRUE in a cell is no number
                       {u"PRODUCT(2,3,4)", "24"},
                       {u"PRODUCT(1e200,1e200)", "error 36"}, // no cell holds an infinity
                       {u"SUM(1e308,1e308)", "error 36"},
                   });
}

TEST(FuncAggregates, ReductionsRefuseNegativeCounts) {
    // The reductions are called directly here, without the gathering step that supplies their
    // counts during evaluation.
    const double v[2] = {1, 2};
    double out = 0;
    using Reduction = ResultCode (*)(const double*, int32_t, double*);
    // A new reduction with this signature belongs in this list, or its handling of a negative
    // count goes untested.
    for (Reduction r : {xls_stat_sum, xls_stat_average, xls_stat_count, xls_stat_devsq,
                        xls_stat_var, xls_stat_varp, xls_stat_stdev, xls_stat_stdevp, xls_stat_max,
                        xls_stat_min, xls_stat_product})
        EXPECT_EQ(kErrXlsValueRefused, r(v, -1, &out));
    // Zero values are a case of their own, with another code than a negative count.
    EXPECT_EQ(kErrXlsNoData, xls_stat_devsq(v, 0, &out));
    ASSERT_EQ(kResultOk, xls_stat_devsq(v, 2, &out));
    // The mean is 1.5 and the sum 0.25 + 0.25; these values are exact in binary, so plain equality
    // will do.
    EXPECT_EQ(0.5, out);
}

} // namespace test_func_aggregates
