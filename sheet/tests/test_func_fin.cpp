// The financial functions and the root finder behind RATE and IRR.
#include "func-test-support.h"

#include "sheet/engine/func-fin.h"

namespace test_func_fin {

using namespace evaltest;
using functest::RunNear;
using functest::RunTable;
using valuetest::Err;
using valuetest::Int;
using valuetest::Str;

namespace {

/// A2 121 under an empty A1; B1:B2 -100, 110; C1:C3 -100, #DIV/0!, 110; D1:D3 -100, "x", 110;
/// arrays of cash flows in E1:E7.
struct FinBook : EvalBook {
    // Runs the financial functions over fixed cash flows, comparing exact texts where the
    // arithmetic is simple and allowing a tolerance where it is not. The flows lie both in cell
    // ranges and in arrays held by one cell, because the functions treat an error differently in
    // the two. Later tests call the root finder and the compounding helpers directly, without a
    // workbook. The finder's state struct carries its bounds, the best points on each side of zero
    // and the result from call to call, so the order of those calls matters.
    FinBook() {
        Set("A2", Int(121));
        Set("B1", Int(-100));
        Set("B2", Int(110));
        Set("C1", Int(-100));
        Set("C2", Err(BIFF_ERR_DIV0));
        Set("C3", Int(110));
        Set("D1", Int(-100));
        Set("D2", Str(u"x"));
        Set("D3", Int(110));
        using namespace functest;
        Set("E1", Array(1, 2, {N(-100), N(110)}));
        // Both flows are positive, so no rate can bring their present value to zero.
        Set("E2", Array(1, 2, {N(100), N(110)}));
        Set("E3", Array(1, 1, {N(-100)}));
        Set("E4", Array(1, 3, {N(-100), N(50), N(60)}));
        // Only 20 of the 100 comes back, which puts the rate far below zero: with a factor of
        // about 0.370156, 10/0.370156 + 10/0.370156^2 is 100.
        Set("E5", Array(1, 3, {N(-100), N(10), N(10)}));
        Set("E6", Array(1, 6, {N(-1000), N(100), N(200), N(300), N(400), N(500)}));
        Set("E7", Array(1, 3, {N(-100), E(BIFF_ERR_NA), N(110)}));
    }
};

} // namespace

// Money paid out is negative. At rate 0 the formulas reduce to plain division, as in -100/4 = -25.
// NPER(0.1,-10,200) has no answer because the interest of 20 a period exceeds the payment of 10.
// An error in an argument comes back as itself, as C2 shows.
TEST(FuncFin, TimeValueOfMoney) {
    FinBook book;
    RunTable(book, {
                       {u"PMT(0,4,100)", "-25"},
                       {u"PMT(0.1,0,100)", "error 7"},
                       {u"FV(0,10,-1)", "10"},
                       {u"PV(0,10,-1)", "10"},
                       {u"PV(-1,10,-1)", "error 7"}, // nothing left to discount from
                       {u"NPER(0,-10,100)", "10"},
                       {u"NPER(0,-10,0)", "0"}, // never -0
                       {u"NPER(0,0,100)", "error 7"},
                       {u"NPER(0.1,0,100)", "error 36"},
                       {u"NPER(-1,1,1)", "error 36"},
                       {u"NPER(0.1,-10,200)", "error 15"}, // the payments never reach it
                       {u"PMT(\"x\",1,1)", "error 15"},
                       {u"FV(0.1,C2,1)", "error 7"},
                   });
    // PMT(0.1,2,100) is -100 * 1.21 / 2.1, or -57.619. A last argument of 1 puts the payments at
    // the start of each period, which divides that by 1.1 and gives -52.381.
    RunNear(book, {
                      {u"PMT(0.1,2,100)", -57.61904761904762},
                      {u"PMT(0.1,2,100,0,1)", -52.38095238095238},
                      {u"FV(0.05,10,-100,0,1)", 1320.6787162326},
                      {u"FV(0.05,10,-100,-1000)", 2886.683880332326},
                      {u"PV(0.05,10,-100)", 772.1734929184818},
                      {u"PV(0.05,10,-100,0,1)", 810.7821675644059},
                      {u"NPER(0.1,-10,50)", 7.272540897341713},
                      {u"NPER(0.1,-10,50,0,1)", 6.3596124235074685},
                  });
}

TEST(FuncFin, RateFindsTheRoot) {
    FinBook book;
    RunTable(book, {
                       {u"RATE(10,0,1000)", "error 36"}, // fv and pmt both 0
                       {u"RATE(0,-1,1)", "error 36"},
                       {u"RATE(10,-110,1000,0,2)", "error 15"},
                       {u"RATE(10,-110,1000,0,\"x\")", "error 15"},
                       {u"RATE(10,110,1000)", "error 36"}, // no rate pays it back
                   });
    // The third number in a row is the permitted difference, needed because the rate is found by
    // iteration. The last row can be checked by hand: 100 growing to 200 in 4 periods takes
    // 2^(1/4) - 1 = 0.1892.
    RunNear(book,
            {
                {u"RATE(10,-110,1000)", 0.017715426906515893, 1e-9},
                {u"RATE(10,-110,1000,0,1)", 0.021843003788917858, 1e-9},
                {u"RATE(10,-110,1000,0,0,0)", 0.017715426906515893, 1e-9}, // a guess of 0 is 0.1
                {u"RATE(360,-1073.64,200000)", 0.004166644536345533, 1e-9},
                {u"RATE(4,0,-100,200)", 0.18920711500272, 1e-9},
            });
    // The exact answer 0 cannot be evaluated: a tiny rate comes out instead.
    const std::string zero = book.Eval(u"RATE(10,-100,1000)");
    // Ten payments of 100 repay exactly 1000, hence the true rate of 0. The result arrives as text
    // and must be a plain number for stod to read it.
    const double z = std::stod(zero);
    EXPECT_NE(0.0, z);
    EXPECT_LT(std::fabs(z), 1e-6) << zero;
}

// IRR needs at least one negative and one positive flow. An error inside a range becomes error 15
// for IRR, while NPV passes on the range's own error; from an array both return the error it
// holds.
TEST(FuncFin, NetPresentValueAndInternalRate) {
    FinBook book;
    RunTable(book, {
                       {u"NPV(0.1,C1:C3)", "error 7"},
                       {u"NPV(0.1,E7)", "error 42"},
                       {u"NPV(-1,1)", "error 7"},
                       {u"NPV(\"x\",1)", "error 15"},
                       {u"IRR(C1:C3)", "error 15"}, // an error among the flows
                       {u"IRR(E7)", "error 42"},    // but an array keeps it
                       {u"IRR(E2)", "error 36"},    // no change of sign
                       {u"IRR(E3)", "error 36"},
                       {u"IRR(5)", "error 36"},
                       {u"IRR(C2)", "error 15"},
                       {u"IRR(B1:B2,\"x\")", "error 15"},
                   });
    // NPV discounts the first flow by a full period: 110/1.1 = 100. A skipped cell takes up no
    // period, so A1:A2 gives 121/1.1 = 110 and not 121/1.21 = 100. In the same way the text in
    // D1:D3 leaves -100 and 110 adjacent, and the rate is 0.1.
    RunNear(book, {
                      {u"NPV(0.1,110)", 100},
                      {u"NPV(0.1,A1:A2)", 110}, // empty cells are no periods
                      {u"NPV(0.1,\"x\",TRUE,110)", 100},
                      {u"NPV(0.1,E6)", -1000 / 1.1 + 100 / 1.21 + 200 / 1.331 + 300 / 1.4641 +
                                           400 / 1.61051 + 500 / 1.771561},
                      {u"IRR(E1)", 0.1},
                      {u"IRR(B1:B2)", 0.1},
                      {u"IRR(D1:D3)", 0.1}, // text in the range skipped
                      {u"IRR(E4)", 0.06394102980498527},
                      {u"IRR(E5)", -0.6298437881283576}, // found by the -0.99 retry
                      {u"IRR(E5,-0.5)", -0.6298437881283576},
                      {u"IRR(E6)", 0.12005761954196281},
                  });
}

// SYD shares out 900 by 5/15 in the first year, which is 300, and by 1/15 in the last, which is
// 60. DDB takes 2/5 of the remaining value: 400, 240, 144, 86.4. That leaves 129.6, whose share
// would be 51.84, but only 29.6 may go before the salvage value of 100 is reached.
TEST(FuncFin, Depreciation) {
    FinBook book;
    RunTable(book, {
                       {u"SLN(1000,100,9)", "100"},
                       {u"SLN(1000,100,0)", "error 7"},
                       {u"SYD(1000,100,5,1)", "300"},
                       {u"SYD(1000,100,5,5)", "60"},
                       {u"SYD(1000,100,5,6)", "error 36"},
                       {u"SYD(1000,-1,5,1)", "error 36"},
                       {u"SYD(1000,100,0,1)", "error 36"},
                       {u"DDB(1000,100,5,1)", "400"},
                       {u"DDB(1000,100,5,2)", "240"},
                       {u"DDB(1000,100,5,5)", "29.599999999999994"}, // capped by the salvage
                       {u"DDB(100,200,5,1)", "0"},
                       {u"DDB(1000,100,5,1,3)", "600"},
                       {u"DDB(1000,100,5,6)", "error 36"},
                       {u"DDB(1000,100,5,1,0)", "error 36"},
                       {u"DDB(-1,0,5,1)", "error 36"},
                   });
}

namespace {

/// x^3 - 2, root 2^(1/3).
int Cubic(double x, double* out, void*) {
    *out = x * x * x - 2;
    return 0;
}

// Serves as a derivative that reports success but is zero everywhere, which leaves Newton's method
// no slope to divide by.
int Flat(double, double* out, void*) {
    *out = 0;
    return 0;
}

} // namespace

// The recorded pairs are true points of Cubic, such as 5^3 - 2 = 123 and 4^3 - 2 = 62.
// xls_root_record returns true only when the value is exactly zero; otherwise it just updates the
// state.
TEST(FuncFin, RootFinderRecordsAndClosesBrackets) {
    xls_root_t s{};
    s.lower = -10;
    s.upper = 10;
    s.tolerance = kXlsRootTolerance;
    // One side only: the point closer to zero replaces the other.
    EXPECT_FALSE(xls_root_record(5, 123, &s));
    EXPECT_FALSE(xls_root_record(4, 62, &s));
    EXPECT_EQ(4, s.pos_x);
    EXPECT_FALSE(xls_root_record(6, 214, &s));
    EXPECT_EQ(4, s.pos_x);
    EXPECT_EQ(1, xls_root_bracket_solve(Cubic, &s, nullptr)); // no bracket yet
    // Both sides: a point replaces its side when it narrows the bracket.
    EXPECT_FALSE(xls_root_record(0, -2, &s));
    EXPECT_FALSE(xls_root_record(1, -1, &s));
    // Of the negative points 0 and 1, the latter lies nearer to the positive point 4. The next
    // one, -1, would widen the bracket and is ignored.
    EXPECT_EQ(1, s.neg_x);
    EXPECT_FALSE(xls_root_record(-1, -3, &s));
    EXPECT_EQ(1, s.neg_x);
    // The solver now works between 1 and 4, where Cubic goes from -1 to 62.
    ASSERT_EQ(0, xls_root_bracket_solve(Cubic, &s, nullptr));
    EXPECT_NEAR(std::cbrt(2.0), s.result, 1e-9);
    // An exact zero ends everything.
    EXPECT_TRUE(xls_root_record(3, 0, &s));
    // The x of the exact zero becomes the result and replaces the root found above; only the value
    // passed in counts, not Cubic.
    EXPECT_EQ(3, s.result);

    // A fresh state keeps the points and the result recorded above out of Newton's run.
    xls_root_t n{};
    n.lower = -10;
    n.upper = 10;
    n.tolerance = kXlsRootTolerance;
    ASSERT_EQ(0, xls_root_newton(
                     Cubic,
                     [](double x, double* d, void*) {
                         *d = 3 * x * x;
                         return 0;
                     },
                     &n, nullptr, 1, 50));
    // Starting from 1, the first step leads to 1 + 1/3, since Cubic is -1 there and its slope is
    // 3.
    EXPECT_NEAR(std::cbrt(2.0), n.result, 1e-9);
    EXPECT_NE(0, xls_root_newton(Cubic, Flat, &n, nullptr, 1, 50));  // a zero slope
    EXPECT_NE(0, xls_root_newton(Cubic, Flat, &n, nullptr, 11, 50)); // outside the bounds
}

// Compounding is (1+r)^n and the annuity factor ((1+r)^n - 1)/r, so 0.1 over 2 periods gives
// 0.21/0.1 = 2.1. Rate 0 would be 0/0 and must yield the number of periods instead. At -1 over one
// period the factor is (0 - 1)/-1 = 1.
TEST(FuncFin, CompoundingAndAnnuity) {
    EXPECT_EQ(4.0, xls_fin_annuity(0, 4));
    EXPECT_DOUBLE_EQ(2.1, xls_fin_annuity(0.1, 2));
    EXPECT_DOUBLE_EQ(1.21, xls_fin_compound(0.1, 2));
    EXPECT_DOUBLE_EQ(2.25, xls_fin_compound(0.5, 2));
    EXPECT_DOUBLE_EQ(0.0625, xls_fin_compound(-0.75, 2)); // below -0.5: by pow
    EXPECT_DOUBLE_EQ(1.0, xls_fin_annuity(-1, 1));        // at -1 and below: by pow
}

} // namespace test_func_fin
