// The mathematical and trigonometric functions through the evaluator.
#include "func-test-support.h"

namespace test_func_math {

using namespace evaltest;
using functest::RunNear;
using functest::RunTable;
using valuetest::Err;
using valuetest::Int;
using valuetest::Str;

namespace {

/// A1:A5 = 1..5, B1 "4", B2 "x", B4 #N/A, C1 the array {9,4}.
struct MathBook : EvalBook {
    // Takes no CellStore mode and makes no Squeeze call, unlike LogicBook and LookupBook, so the
    // tests below run once, on the store EvalBook picks by default. B3 stays without a cell.
    MathBook() {
        // Row i holds i, so a result shows which row was read: SQRT(A1:A5) gives 2 only when the 4
        // of row 4 was taken.
        for (int i = 1; i <= 5; ++i)
            Set("A" + std::to_string(i), Int(i));
        // B1 is text that converts to a number, B2 text that does not (error 15), and B4 an error
        // that must come through unchanged (error 42).
        Set("B1", Str(u"4"));
        Set("B2", Str(u"x"));
        Set("B4", Err(BIFF_ERR_NA));
        // The roots of the two elements differ, 3 and 2, so SQRT(C1) tells which one was used.
        Set("C1", valuetest::Arr(1, 2, {9, 4}));
    }
};

} // namespace

// The quotient is rounded down, not toward zero: 5/-3 goes to -2, and 5 - (-3)(-2) = -1, where C's
// fmod would give 2. The error rows fix the order: the first argument is converted before the
// divisor is tested for zero.
TEST(FuncMath, ModTakesTheDivisorsSign) {
    MathBook book;
    RunTable(book, {
                       {u"MOD(5,-3)", "-1"},
                       {u"MOD(-5,3)", "1"},
                       {u"MOD(-5,-3)", "-2"},
                       {u"MOD(-6,3)", "0"},
                       {u"MOD(6,-3)", "0"}, // a zero remainder is 0, never -0
                       {u"MOD(5.5,2)", "1.5"},
                       {u"MOD(5,0)", "error 7"},
                       {u"MOD(B4,0)", "error 42"}, // the first argument's failure decides
                       {u"MOD(B2,0)", "error 15"},
                   });
}

// Error 7 is division by zero, 15 a wrong value, 36 a number out of domain or range, 42 not
// available. Where two arguments are bad, the code expected shows which check runs first.
TEST(FuncMath, Domains) {
    MathBook book;
    // Results are matched as text with up to 17 digits, so a change in the order of arithmetic can
    // fail a row: LOG(1000) and LOG10(1000) differ in the last place. FACT(3.9) drops the fraction
    // and gives 3! = 6, yet FACT(-0.5) is refused, so the sign is tested before the fraction goes.
    // 171! exceeds the largest double.
    RunTable(book, {
                       {u"POWER(0,0)", "error 36"},
                       {u"POWER(0,-1)", "error 7"},
                       {u"POWER(0,2)", "0"},
                       {u"POWER(-8,1/3)", "error 36"},
                       {u"POWER(-2,3)", "-8"},
                       {u"POWER(2,0.5)", "1.4142135623730951"},
                       {u"POWER(10,400)", "error 36"}, // no cell holds an infinity
                       {u"LOG(8,1)", "error 36"},
                       {u"LOG(0,1)", "error 36"},
                       {u"LOG(8,-2)", "error 36"},
                       {u"LOG(-8,2)", "error 36"},
                       {u"LOG(8,2)", "3"},
                       {u"LOG(B2,B4)", "error 42"},          // the base is converted first
                       {u"LOG(B2,1)", "error 36"},           // and checked before x is read
                       {u"LOG(1000)", "2.9999999999999996"}, // ln 1000 / ln 10
                       {u"LOG10(1000)", "3"},
                       {u"LOG10(0)", "error 36"},
                       {u"LN(0)", "error 36"},
                       {u"LN(-1)", "error 36"},
                       {u"SQRT(-1)", "error 36"},
                       {u"SQRT(B1)", "2"}, // text is read as a number
                       {u"SQRT(\"4\")", "2"},
                       {u"SQRT(\"1e400\")", "error 15"}, // no number a cell can hold
                       {u"SQRT(B2)", "error 15"},
                       {u"SQRT(B4)", "error 42"},
                       {u"SQRT(TRUE)", "1"},
                       {u"SQRT(C1)", "3"}, // an array stands for its first element
                       {u"ASIN(1.5)", "error 36"},
                       {u"ACOS(-1.01)", "error 36"},
                       {u"ACOS(-1)", "3.1415926535897931"},
                       {u"EXP(0)", "1"},
                       {u"EXP(1000)", "error 36"},
                       {u"ATAN2(0,0)", "error 7"},
                       {u"ATAN2(1,1)", "0.78539816339744828"},
                       {u"ATAN2(-1,0)", "3.1415926535897931"}, // x first: the point (-1, 0)
                       {u"ATAN2(0,-1)", "-1.5707963267948966"},
                       {u"FACT(171)", "error 36"},
                       {u"FACT(-0.5)", "error 36"},
                       {u"FACT(3.9)", "6"},
                       {u"FACT(0)", "1"},
                       {u"PI()", "3.1415926535897931"},
                       {u"DEGREES(PI())", "180"},
                       {u"RADIANS(180)", "3.1415926535897931"},
                       {u"ABS(-2.5)", "2.5"},
                       {u"INT(-1.5)", "-2"},
                       {u"SIN(0)", "0"},
                       {u"COS(0)", "1"},
                       {u"TAN(0)", "0"},
                       {u"ATAN(0)", "0"},
                   });
    // The largest factorial a double can hold, compared within a tolerance because its last digits
    // depend on how the product is rounded.
    RunNear(book, {{u"FACT(170)", 7.257415615307999e306, 1e-12}});
}

TEST(FuncMath, RoundingOverTheEpsilonStep) {
    MathBook book;
    // Halves go away from zero. Negative digits round left of the point: 1234.5678 becomes
    // 12.345678, then 12, then 1200. TRUNC(2.9999999999999996) is one double below 3 and is lifted
    // to it, while 8.9 is too far from 9 to be moved.
    RunTable(book, {
                       {u"ROUND(2.5,0)", "3"},
                       {u"ROUND(-2.5,0)", "-3"},
                       {u"ROUND(1.005,2)", "1.01"}, // 100.49999999999999 taken as a half
                       {u"ROUND(1234.5678,-2)", "1200"},
                       {u"ROUND(0.5,0)", "1"},
                       {u"ROUND(1.45,1)", "1.5"},
                       {u"ROUND(1e300,20)", "1.0000000000000001e+300"}, // past whole: unchanged
                       {u"ROUND(B2,1)", "error 15"},
                       {u"ROUND(1,B4)", "error 42"},
                       {u"TRUNC(-1.99)", "-1"},
                       {u"TRUNC(2.9999999999999996)", "3"},
                       {u"TRUNC(1234.5678,-2)", "1200"},
                       {u"TRUNC(-0.5)", "0"}, // never -0
                       {u"ROUND(-0.4,0)", "0"},
                       {u"TRUNC(8.9,0)", "8"},
                   });
}

TEST(FuncMath, EvenAndOddAreWholeValues) {
    MathBook book;
    // The "int" prefix checks the kind of the result as well as its value. Rounding goes away from
    // zero, so 2.1 gives 4 and -1.5 gives -3; numbers already of the right parity stay.
    RunTable(book, {
                       {u"EVEN(1)", "int 2"},
                       {u"EVEN(-1)", "int -2"},
                       {u"EVEN(0)", "int 0"},
                       {u"EVEN(2)", "int 2"},
                       {u"EVEN(2.1)", "int 4"},
                       {u"ODD(0)", "int 1"},
                       {u"ODD(2)", "int 3"},
                       {u"ODD(-1.5)", "int -3"},
                       {u"ODD(1)", "int 1"},
                       {u"EVEN(1e12)", "1000000000000"}, // past 32 bits: a double
                   });
}

TEST(FuncMath, RangesMeetTheFormulasRow) {
    MathBook book;
    // The third field is the cell holding the formula. Only its row counts for a column range: A9
    // shares column A with A1:A5 but lies below it, so it fails as H7 does.
    RunTable(book, {
                       {u"SQRT(A1:A5)", "2", "H4"},
                       {u"ABS(A1:A5)", "error 15", "H7"}, // no cell of the range in row 7
                       {u"SQRT(A1:A5)", "error 15", "A9"},
                   });
}

} // namespace test_func_math
