// Values: conversions, arithmetic with broadcasting, ordering, texts, copies and ownership.
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/xls-value.h"
#include "value-test-support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace test_value {

using namespace valuetest;

namespace {

constexpr ResultCode kOk = kResultOk;
// With this flag an error in the input stops the conversion. The call returns kErrXlsErrorPassedOn
// and the result holds the same error, so #DIV/0! shows up as "error 7" and not as the "error 15"
// of a refused value.
constexpr uint16_t kProp = XLS_CVT_PROPAGATE_ERROR;

// ---- Argument conversions ----

struct NumberCase {
    const char* what;
    // Called with a pointer to the value to fill, so a row holds a recipe and the loop builds a
    // new input from it.
    Maker make;
    uint16_t flags;
    // Both conversions have to return this code. Numbers that fit a double but not 32 bits would
    // need two codes, which is why they have a test of their own.
    ResultCode code;
    double asDouble;    // when code is 0
    // Not simply asDouble cut off: the number -2.5 gives -2 but the text "-2.5" gives -3, and
    // 2.9999999999999996 gives 3 because it lies so close to the integer.
    int32_t asLong;     // when code is 0 (same flags)
    const char* result; // the result value afterwards ("empty" when untouched)
};

// Two numberings meet in this table. "error N" is the stored error code, where 7 is #DIV/0!, while
// an error converted without flags yields its type number, where 7 is #N/A. An internal error has
// no type number and converts to 0.
TEST(ValueConversion, NumbersFromEveryKindUnderEachFlag) {
    const NumberCase cases[] = {
        {"empty", Empty(), 0, kOk, 0, 0, "empty"},
        {"empty refused", Empty(), XLS_CVT_EMPTY_ERROR, kErrXlsValueRefused, 0, 0, "error 15"},
        {"integer", Int(-7), 0, kOk, -7, -7, "empty"},
        {"double truncates toward zero", Num(-2.5), 0, kOk, -2.5, -2, "empty"},
        {"double a hair below 3", Num(2.9999999999999996), 0, kOk, 2.9999999999999996, 3, "empty"},
        {"numeric text floors first", Str(u"-2.5"), 0, kOk, -2.5, -3, "empty"},
        {"numeric text with exponent", Str(u"1e2"), 0, kOk, 100, 100, "empty"},
        {"text that is no number", Str(u"abc"), 0, kErrXlsValueRefused, 0, 0, "error 15"},
        {"text with trailing letters", Str(u"12a"), 0, kErrXlsValueRefused, 0, 0, "error 15"},
        {"hexadecimal text is no number", Str(u"0x10"), 0, kErrXlsValueRefused, 0, 0, "error 15"},
        {"empty text is no number", Str(u""), 0, kErrXlsValueRefused, 0, 0, "error 15"},
        {"text as zero", Str(u"abc"), XLS_CVT_TEXT_ZERO, kOk, 0, 0, "empty"},
        {"numeric text refused", Str(u"5"), XLS_CVT_TEXT_ERROR, kErrXlsValueRefused, 0, 0,
         "error 15"},
        {"error passed on", Err(BIFF_ERR_DIV0), kProp, kErrXlsErrorPassedOn, 0, 0, "error 7"},
        {"error as zero", Err(BIFF_ERR_NA), XLS_CVT_ERROR_ZERO, kOk, 0, 0, "empty"},
        {"error as its type number", Err(BIFF_ERR_NA), 0, kOk, 7, 7, "empty"},
        {"#NULL! is type 1", Err(BIFF_ERR_NULL), 0, kOk, 1, 1, "empty"},
        {"internal error has no type", Err(XLS_ERR_NO_MEMORY), 0, kOk, 0, 0, "empty"},
        {"true", Bool(true), 0, kOk, 1, 1, "empty"},
        {"boolean refused", Bool(false), XLS_CVT_BOOL_ERROR, kErrXlsValueRefused, 0, 0, "error 15"},
        {"array by its first element", Arr(2, 2, {4.5, 1, 2, 3}), 0, kOk, 4.5, 4, "empty"},
        {"array refused", Arr(1, 2, {1, 2}), XLS_CVT_ARRAY_ERROR, kErrXlsValueRefused, 0, 0,
         "error 15"},
        {"formula by its cached result", Formula(Num(8.25)), 0, kOk, 8.25, 8, "empty"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        Val in, result;
        c.make(&in.v);
        // No row expects -99, so finding it afterwards shows that a failed call did not write to
        // the output.
        double d = -99;
        EXPECT_EQ(c.code, xls_value_todouble(&in.v, &result.v, &d, nullptr, c.flags));
        EXPECT_EQ(c.result, Describe(&result.v));
        if (c.code == kOk)
            EXPECT_EQ(c.asDouble, d);
        else
            EXPECT_EQ(-99, d); // untouched on failure

        // A second result value keeps an error left by the double conversion from satisfying the
        // check on the long conversion.
        Val result2;
        int32_t l = -99;
        EXPECT_EQ(c.code, xls_value_tolong(&in.v, &result2.v, &l, nullptr, c.flags));
        EXPECT_EQ(c.result, Describe(&result2.v));
        if (c.code == kOk) {
            EXPECT_EQ(c.asLong, l);
        }
    }
}

// 3e9 lies above INT32_MAX (2147483647) and -3e9 below INT32_MIN. The full conversion can report
// this through its return code. The basic one returns the number itself and has no way to signal
// failure, so it gives the nearest limit instead.
TEST(ValueConversion, IntegerConversionRefusesNumbersBeyond32Bits) {
    for (double d : {3e9, -3e9, 1e300}) {
        Val in, result;
        xls_value_double(&in.v, d);
        int32_t l = 0;
        EXPECT_EQ(kErrXlsValueRefused, xls_value_tolong(&in.v, &result.v, &l, nullptr, 0)) << d;
        EXPECT_EQ(d > 0 ? INT32_MAX : INT32_MIN, xls_basic_value_tolong(&in.v.basic))
            << "the simple conversion clamps " << d;
    }
}

TEST(ValueConversion, RangesAreRefusedUntilIntersectionExists) {
    xls_range_ref_t r{};
    r.last.row = 9;
    // Ranges are refused with no flags at all as well as with the flag that asks for it, so both
    // runs expect the same outcome.
    for (uint16_t flags : {uint16_t(0), uint16_t(XLS_CVT_RANGE_ERROR)}) {
        Val in, result;
        ASSERT_EQ(kOk, xls_value_range(&in.v, &r));
        double d = 0;
        EXPECT_EQ(kErrXlsValueRefused, xls_value_todouble(&in.v, &result.v, &d, nullptr, flags));
        EXPECT_EQ("error 15", Describe(&result.v));
        // Starts as null and must still be null after the refusal, so there is no buffer to free
        // on this path.
        uint16_t* text = nullptr;
        Val result2;
        EXPECT_EQ(kErrXlsValueRefused,
                  xls_value_tostring(&in.v, &result2.v, &text, nullptr, flags));
        EXPECT_EQ(nullptr, text);
    }
}

struct TextCase {
    const char* what;
    Maker make;
    uint16_t flags;
    ResultCode code;
    // "<null>" stands for a null pointer, as opposed to u"", which is a real text of length zero.
    // A failed conversion gives the first; an empty cell or an EMPTY_TEXT flag gives the second.
    std::u16string text;
};

// Numbers are written with at most 15 significant digits: 0.1 + 0.2 is stored as
// 0.30000000000000004 and comes out as "0.3".
TEST(ValueConversion, TextsFromEveryKindUnderEachFlag) {
    const TextCase cases[] = {
        {"integer", Int(-42), 0, kOk, u"-42"},
        {"double", Num(1234.5), 0, kOk, u"1234.5"},
        {"double with 15 digits", Num(0.1 + 0.2), 0, kOk, u"0.3"},
        {"large double", Num(1e20), 0, kOk, u"1e+20"},
        {"number as empty text", Num(3), XLS_CVT_NUMBER_EMPTY_TEXT, kOk, u""},
        {"text", Str(u"abc"), 0, kOk, u"abc"},
        {"empty", Empty(), 0, kOk, u""},
        {"error text", Err(BIFF_ERR_NAME), 0, kOk, u"#NAME?"},
        {"internal error text", Err(XLS_ERR_UNSUPPORTED), 0, kOk, u"#ERR!"},
        {"error passed on", Err(BIFF_ERR_REF), kProp, kErrXlsErrorPassedOn, u"<null>"},
        {"boolean", Bool(false), 0, kOk, u"FALSE"},
        {"boolean as empty text", Bool(true), XLS_CVT_BOOL_EMPTY_TEXT, kOk, u""},
        {"array first element", Arr(1, 2, {2.5, 9}), 0, kOk, u"2.5"},
        {"array refused", Arr(1, 2, {2.5, 9}), XLS_CVT_ARRAY_ERROR, kErrXlsValueRefused, u"<null>"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Val in, result;
        c.make(&in.v);
        uint16_t* text = nullptr;
        EXPECT_EQ(c.code, xls_value_tostring(&in.v, &result.v, &text, nullptr, c.flags));
        EXPECT_EQ(c.text, Text(text));
        // The caller owns the returned text and releases it with free. In the failing rows the
        // pointer is null, which free accepts.
        std::free(text);
    }
}

// ---- Texts ----

TEST(ValueTexts, DisplayTextsAndLocale) {
    const uint16_t wahr[] = {'W', 'A', 'H', 'R', 0};
    const uint16_t nv[] = {'#', 'N', 'V', 0};
    // Zeroed first, so texts that are not set below stay null and the default is used for them.
    // That is why FALSE and #DIV/0! come out unchanged. The locale points to the arrays above,
    // which must outlive it.
    xls_locale german{};
    german.decimal_char = ',';
    german.true_text = wahr;
    // The index is the error's type number minus one: #N/A is type 7, hence slot 6.
    german.error_text[6] = nv;

    struct Case {
        Maker make;
        // Null selects the defaults: a point as decimal character and the English texts.
        const xls_locale* locale;
        std::u16string text;
    } cases[] = {
        {Num(1234.5), &german, u"1234,5"},
        {Num(1234.5), nullptr, u"1234.5"},
        {Num(1e20), nullptr, u"1e+20"},
        {Num(-1.5e-7), nullptr, u"-1.5e-07"},
        {Num(123456789012345678.0), nullptr, u"1.23456789012346e+17"},
        {Int(7), &german, u"7"},
        {Bool(true), &german, u"WAHR"},
        {Bool(false), &german, u"FALSE"}, // no FALSE text in that locale: the default
        {Err(BIFF_ERR_NA), &german, u"#NV"},
        {Err(BIFF_ERR_DIV0), &german, u"#DIV/0!"},
        {Formula(Str(u"cached")), nullptr, u"cached"},
        {Arr(2, 1, {5, 6}), nullptr, u"5"},
    };
    for (const Case& c : cases) {
        Val v;
        c.make(&v.v);
        uint16_t* t = xls_value_tostring(&v.v, c.locale);
        EXPECT_EQ(c.text, Text(t)) << Describe(&v.v);
        std::free(t);
    }
    // A range yields an empty text here, not a null pointer, and the buffer is still the caller's
    // to free. The conversion that takes flags refuses the same kind of value.
    xls_range_ref_t r{};
    Val range;
    ASSERT_EQ(kOk, xls_value_range(&range.v, &r));
    uint16_t* t = xls_value_tostring(&range.v, nullptr);
    EXPECT_EQ(u"", Text(t));
    std::free(t);
}

TEST(ValueTexts, MatchErrorTextAtTheStartOfAText) {
    const struct {
        std::u16string text;
        size_t length; // units the caller says the text has
        // Number of units the error text takes up, 0 for no match. For "#DIV/0!+1" it is 7, so a
        // caller can go on reading at the "+".
        size_t matched;
        biff_error_t code;
    } cases[] = {
        {u"#n/a", 4, 4, BIFF_ERR_NA},
        {u"#DIV/0!+1", 9, 7, BIFF_ERR_DIV0},
        {u"#NULL!", 6, 6, BIFF_ERR_NULL},
        {u"#VALUE!", 6, 0, BIFF_ERR_NULL}, // shorter than the error text: no match
        {u"#ERR!", 5, 0, BIFF_ERR_NULL},   // not a code a text can name
        {u"NAME?", 5, 0, BIFF_ERR_NULL},
    };
    for (const auto& c : cases) {
        // Rows without a match expect this starting value back. Since it is also the code of
        // #NULL!, only the matched length tells a real #NULL! (6) from no match (0).
        biff_error_t code = BIFF_ERR_NULL;
        // The length limits the match, not the terminating zero: "#VALUE!" has 7 units, and with 6
        // announced it must fail although the last one is there in memory. "#n/a" shows that case
        // is ignored.
        EXPECT_EQ(c.matched, xls_match_error_str(reinterpret_cast<const uint16_t*>(c.text.c_str()),
                                                 c.length, nullptr, &code))
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(c.code, code);
    }
}

// The seven errors map to 1 to 7 in the order listed. An internal error has no number and gives
// #N/A (code 42), and a formula is judged by its cached result.
TEST(ValueTexts, ErrorTypeNumbers) {
    const struct {
        Maker make;
        const char* result;
    } cases[] = {
        {Err(BIFF_ERR_NULL), "int 1"},         {Err(BIFF_ERR_DIV0), "int 2"},
        {Err(BIFF_ERR_VALUE), "int 3"},        {Err(BIFF_ERR_REF), "int 4"},
        {Err(BIFF_ERR_NAME), "int 5"},         {Err(BIFF_ERR_NUM), "int 6"},
        {Err(BIFF_ERR_NA), "int 7"},           {Err(XLS_ERR_NO_MEMORY), "error 42"},
        {Formula(Err(BIFF_ERR_REF)), "int 4"},
    };
    for (const auto& c : cases) {
        Val in, out;
        c.make(&in.v);
        xls_get_error_type(&out.v, &in.v);
        EXPECT_EQ(c.result, Describe(&out.v)) << Describe(&in.v);
    }
}

// ---- Arithmetic ----

struct ArithCase {
    Maker left;
    arith_symbol_t op;
    Maker right;
    const char* result;
};

// Results come out as doubles even for two integers: Describe would show an integer as "int 1024",
// but 2^10 is expected as "1024". An error operand is not passed on: #N/A + 1 gives error 15, the
// same as a text that is no number.
TEST(ValueArithmetic, OperatorsKindsAndErrors) {
    const ArithCase cases[] = {
        {Str(u"2"), XLS_ARITH_ADD, Bool(true), "3"},
        {Str(u"abc"), XLS_ARITH_ADD, Int(1), "error 15"},
        {Empty(), XLS_ARITH_ADD, Int(5), "5"},
        {Int(7), XLS_ARITH_SUB, Num(0.5), "6.5"},
        {Int(6), XLS_ARITH_MUL, Str(u" 7"), "42"},
        {Int(1), XLS_ARITH_DIV, Int(0), "error 7"},
        {Int(1), XLS_ARITH_DIV, Empty(), "error 7"},
        {Int(0), XLS_ARITH_EXP, Int(0), "error 36"},
        {Int(0), XLS_ARITH_EXP, Int(-1), "error 36"},
        {Int(-8), XLS_ARITH_EXP, Num(1.0 / 3), "error 36"},
        {Int(2), XLS_ARITH_EXP, Int(10), "1024"},
        {Num(1e300), XLS_ARITH_MUL, Num(1e300), "error 36"}, // overflow gives no infinity
        {Err(BIFF_ERR_NA), XLS_ARITH_ADD, Int(1), "error 15"},
        {Formula(Int(4)), XLS_ARITH_MUL, Formula(Num(0.25)), "1"},
    };
    for (const ArithCase& c : cases) {
        Val l, r, out;
        c.left(&l.v);
        c.right(&r.v);
        const xls_basic_value_t* a = nullptr;
        const xls_basic_value_t* b = nullptr;
        // Needed for the formula row, where it supplies the cached results 4 and 0.25 to multiply.
        // It fails for a range, so a range could not be used as an operand in this table.
        ASSERT_EQ(kOk, xls_basic_value(&l.v, &a));
        ASSERT_EQ(kOk, xls_basic_value(&r.v, &b));
        xls_value_arith(&out.v, a, b, c.op);
        EXPECT_EQ(c.result, Describe(&out.v))
            << Describe(&l.v) << " op " << c.op << " " << Describe(&r.v);
    }
}

// The result spans the larger row and column count, so {1,2,3} plus the column {10;20} gives two
// rows of three. Positions missing in one operand become #N/A one by one, but 2x3 with 3x2 gives a
// single #N/A. An element that cannot be computed also replaces the whole result: {1,0}/{1,0} is
// "error 7", not an array. A 1x1 result is a plain number.
TEST(ValueArithmetic, ArraysBroadcastAndNeverReadOutside) {
    const ArithCase cases[] = {
        {Arr(2, 2, {1, 2, 3, 4}), XLS_ARITH_ADD, Int(10), "{11,12;13,14}"},
        {Int(10), XLS_ARITH_SUB, Arr(2, 2, {1, 2, 3, 4}), "{9,8;7,6}"},
        {Arr(2, 3, {1, 2, 3, 4, 5, 6}), XLS_ARITH_ADD, Arr(3, 2, {1, 2, 3, 4, 5, 6}), "error 42"},
        // One row repeats down, one column across.
        {Arr(2, 2, {1, 2, 3, 4}), XLS_ARITH_MUL, Arr(1, 2, {10, 100}), "{10,200;30,400}"},
        {Arr(2, 2, {1, 2, 3, 4}), XLS_ARITH_MUL, Arr(2, 1, {10, 100}), "{10,20;300,400}"},
        {Arr(1, 3, {1, 2, 3}), XLS_ARITH_ADD, Arr(2, 1, {10, 20}), "{11,12,13;21,22,23}"},
        // A larger operand that falls short: #N/A where it has no element.
        {Arr(2, 3, {1, 2, 3, 4, 5, 6}), XLS_ARITH_ADD, Arr(1, 2, {10, 20}),
         "{11,22,error 42;14,25,error 42}"},
        {Arr(3, 1, {1, 2, 3}), XLS_ARITH_ADD, Arr(2, 2, {10, 20, 30, 40}),
         "{11,21;32,42;error 42,error 42}"},
        {Arr(1, 1, {5}), XLS_ARITH_ADD, Int(1), "6"},
        {Arr(1, 2, {1, 0}), XLS_ARITH_DIV, Arr(1, 2, {1, 0}), "error 7"},
        {Int(1), XLS_ARITH_DIV, Arr(1, 2, {2, 0}), "error 7"},
        {Arr(1, 2, {0, 2}), XLS_ARITH_EXP, Int(-1), "error 36"},
    };
    for (const ArithCase& c : cases) {
        Val l, r, out;
        c.left(&l.v);
        c.right(&r.v);
        // The operands are passed without xls_basic_value because this table holds just arrays and
        // integers, which lie directly in the basic part.
        xls_value_arith(&out.v, &l.v.basic, &r.v.basic, c.op);
        EXPECT_EQ(c.result, Describe(&out.v))
            << Describe(&l.v) << " op " << c.op << " " << Describe(&r.v);
    }
}

TEST(ValueArithmetic, ArrayElementsMustBeNumbers) {
    Val a, out;
    ASSERT_EQ(kOk, xls_value_array(&a.v, 1, 3));
    // A double of 0, so adding 1 gives the first 1 in the result. The text "2.5" gives 3.5 and
    // TRUE gives 2.
    a.v.basic.array.elements[0] = {XLS_BASIC_DOUBLE, {}};
    a.v.basic.array.elements[1].kind = XLS_BASIC_STRING;
    a.v.basic.array.elements[1].string = Dup(u"2.5");
    a.v.basic.array.elements[2].kind = XLS_BASIC_BOOL;
    a.v.basic.array.elements[2].boolean = 1;
    Val one;
    xls_value_long(&one.v, 1);
    xls_value_arith(&out.v, &a.v.basic, &one.v.basic, XLS_ARITH_ADD);
    EXPECT_EQ("{1,3.5,2}", Describe(&out.v));

    // Releases the old text before the pointer is replaced. The kind is not set again, so the
    // element must still count as a string afterwards; error 15 from "x" depends on that.
    xls_free_basic_value(&a.v.basic.array.elements[1]);
    a.v.basic.array.elements[1].string = Dup(u"x");
    Val out2;
    xls_value_arith(&out2.v, &a.v.basic, &one.v.basic, XLS_ARITH_ADD);
    EXPECT_EQ("error 15", Describe(&out2.v));
}

// ---- Comparison ----

struct CompareCase {
    Maker left;
    Maker right;
    int sign;
};

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its size: for
// -5 it computes 0 - 1 = -1.
int Sign(int x) {
    return (x > 0) - (x < 0);
}

// The 15-digit rule is not one relative tolerance. 1 and 1.000000000000001 are equal although they
// differ by about 1e-15, while 9.999999999999999 sorts below 10 at a smaller relative distance.
// Zero has no tolerance around it: 1e-20 is above an empty value.
TEST(ValueCompare, OneOrderInBothDirections) {
    const CompareCase cases[] = {
        // Numbers, with equality to 15 significant digits.
        {Num(0.1 + 0.2), Num(0.3), 0},
        {Num(1), Num(1.000000000000001), 0},
        {Num(1), Num(1.0000000000001), -1},
        {Num(1e15), Num(1e15 + 1), 0},
        {Num(9.999999999999999), Num(10), -1},
        {Int(2), Num(1.5), 1},
        {Int(-3), Empty(), -1},
        {Num(0), Empty(), 0},
        {Num(1e-20), Empty(), 1},
        // Numbers < texts < booleans; a number below an error.
        {Int(1), Str(u"a"), -1},
        {Int(1000), Str(u""), -1},
        {Num(5), Bool(false), -1},
        {Str(u"zebra"), Bool(true), -1},
        {Str(u"zebra"), Bool(false), -1},
        {Int(1), Err(BIFF_ERR_NA), -1},
        {Bool(true), Bool(false), 1},
        // Texts alphabetically, ignoring case.
        {Str(u"a"), Str(u"b"), -1},
        {Str(u"abc"), Str(u"ABC"), 0},
        {Str(u"B"), Str(u"a"), 1},
        {Str(u"ab"), Str(u"abc"), -1},
        {Str(u"Apple"), Str(u"banana"), -1},
        // Empty against texts and booleans: the empty text and FALSE.
        {Empty(), Str(u""), 0},
        {Empty(), Str(u"a"), -1},
        {Empty(), Bool(false), 0},
        {Empty(), Bool(true), -1},
        {Empty(), Empty(), 0},
        // Errors order by their texts, below booleans.
        {Err(BIFF_ERR_NA), Err(BIFF_ERR_NA), 0},
        {Err(BIFF_ERR_DIV0), Err(BIFF_ERR_VALUE), -1},
        {Err(BIFF_ERR_NA), Bool(false), -1},
        // Arrays and formulas by their first element and cached result.
        {Arr(1, 2, {3, 1}), Int(3), 0},
        {Formula(Str(u"x")), Str(u"X"), 0},
        {Formula(Num(2)), Int(1), 1},
    };
    for (const CompareCase& c : cases) {
        Val l, r;
        c.left(&l.v);
        c.right(&r.v);
        EXPECT_EQ(c.sign, Sign(xls_value_compare(&l.v, &r.v)))
            << Describe(&l.v) << " vs " << Describe(&r.v);
        // Swapping the operands must flip the sign, and equal values must stay equal. This catches
        // a rule that handles a pair of kinds in one order but not the other.
        EXPECT_EQ(-c.sign, Sign(xls_value_compare(&r.v, &l.v)))
            << Describe(&r.v) << " vs " << Describe(&l.v);
    }
}

// An empty value is left out on purpose of the order: it equals 0, "" and FALSE, which are
// themselves ordered, so it has no single place in the list. #N/A sits between "#A" and "a"
// because errors sort among texts by their own text.
TEST(ValueCompare, TheOrderIsTransitiveAcrossKinds) {
    // Ascending: every earlier value sorts below every later one.
    const Maker ascending[] = {Num(-1e300), Int(-1),          Num(0.5),  Int(2),
                               Str(u"#A"),  Err(BIFF_ERR_NA), Str(u"a"), Str(u"B"),
                               Str(u"zz"),  Bool(false),      Bool(true)};
    const size_t n = sizeof ascending / sizeof ascending[0];
    // Runs through the full square of pairs, so both directions are covered. On the diagonal two
    // separately built values are compared, which have to be equal by content.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            Val a, b;
            ascending[i](&a.v);
            ascending[j](&b.v);
            const int expected = i == j ? 0 : (i < j ? -1 : 1);
            EXPECT_EQ(expected, Sign(xls_value_compare(&a.v, &b.v)))
                << Describe(&a.v) << " vs " << Describe(&b.v);
        }
}

// ---- Construction, copies, ownership ----

TEST(ValueOwnership, DeepCopiesAreIndependent) {
    Val arr;
    ASSERT_EQ(kOk, xls_value_array(&arr.v, 2, 2));
    Val s;
    xls_value_string(&s.v, Dup(u"text"));
    // Row 1, column 0 of a 2x2 array is element 1 * 2 + 0 = 2, the index used further down. s is
    // stored a second time later, after the element's first string has been freed, so the array
    // must hold its own copy of the text.
    ASSERT_EQ(kOk, xls_value_array_set(&arr.v, 1, 0, &s.v));
    Val n;
    xls_value_double(&n.v, 2.5);
    ASSERT_EQ(kOk, xls_value_array_set(&arr.v, 0, 1, &n.v));
    // Outside the array, or into a non-array: nothing happens.
    EXPECT_EQ(kOk, xls_value_array_set(&arr.v, 2, 0, &n.v));
    // A negative column must be caught as well, since in row 0 it would address the element before
    // the array. Like the other ignored calls it returns kOk, so the return code does not tell
    // whether something was stored.
    EXPECT_EQ(kOk, xls_value_array_set(&arr.v, 0, -1, &n.v));
    EXPECT_EQ(kOk, xls_value_array_set(&n.v, 0, 0, &s.v));
    EXPECT_EQ("2.5", Describe(&n.v));
    // Overwriting an element frees the old string (ASan reports a leak otherwise).
    ASSERT_EQ(kOk, xls_value_array_set(&arr.v, 1, 0, &s.v));

    Val copy;
    ASSERT_EQ(kOk, xls_value_copy(&copy.v, &arr.v));
    EXPECT_EQ("{empty,2.5;\"text\",empty}", Describe(&copy.v));
    EXPECT_NE(arr.v.basic.array.elements, copy.v.basic.array.elements);
    EXPECT_NE(arr.v.basic.array.elements[2].string, copy.v.basic.array.elements[2].string);
    // Changes the copy in place. The original must keep its small "t", which a shared string would
    // not.
    copy.v.basic.array.elements[2].string[0] = 'T';
    EXPECT_EQ("{empty,2.5;\"text\",empty}", Describe(&arr.v));

    xls_range_ref_t r{};
    r.first.row = 3;
    r.last.col = 4;
    Val range, rangeCopy;
    ASSERT_EQ(kOk, xls_value_range(&range.v, &r));
    ASSERT_EQ(kOk, xls_value_copy(&rangeCopy.v, &range.v));
    EXPECT_NE(range.v.range, rangeCopy.v.range);
    EXPECT_EQ(4, rangeCopy.v.range->last.col);

    const uint16_t text[] = {'=', 'A', '1', 0};
    Val unparsed;
    xls_basic_value_t cached{};
    cached.kind = XLS_BASIC_INTEGER;
    cached.integer = 9;
    ASSERT_EQ(kOk, xls_create_unparsed_expr_value(&unparsed.v, &cached, text, XLS_EXPR_UNPARSED));
    // The value keeps its own copy of the expression text, so it does not depend on the caller's
    // array. The cached result is what Describe shows.
    EXPECT_NE(text, unparsed.v.formula.expr.text);
    EXPECT_EQ(u"=A1", Text(unparsed.v.formula.expr.text));
    EXPECT_EQ("int 9", Describe(&unparsed.v));
    const xls_basic_value_t* b = nullptr;
    // A range has no basic value: the call fails and the pointer ends up null.
    EXPECT_EQ(kErrFailed, xls_basic_value(&range.v, &b));
    EXPECT_EQ(nullptr, b);
}

// A corner may be relative, so the size of a range depends on the base cell. Both corners count:
// rows 2 to 9 give 9 - 2 + 1 = 8. With the corners in reverse order the distance is taken without
// its sign, 2 to -11 giving 13 + 1 = 14.
TEST(ValueOwnership, AreaSizes) {
    xls_range_ref_t r{};
    r.first = {nullptr, 2, 1, 0, 0}; // B3
    r.last = {nullptr, -1, 3, 1, 1}; // one row above the base, three columns right
    Val range;
    ASSERT_EQ(kOk, xls_value_range(&range.v, &r));
    // Rows 2 to 9 (the last corner counts from base row 10), columns 1 to 3.
    EXPECT_EQ(8, xls_value_area_getheight(&range.v, cell_t{10, 0}));
    EXPECT_EQ(3, xls_value_area_getwidth(&range.v, cell_t{10, 0}));
    // From base row -10 the last corner lies at row -11, above the first: 14 rows either way.
    EXPECT_EQ(14, xls_value_area_getheight(&range.v, cell_t{-10, 5}));
    Val arr, num;
    // Different row and column counts make swapped dimensions show up. The base cell plays no part
    // for arrays, and a plain number counts as one cell.
    ASSERT_EQ(kOk, xls_value_array(&arr.v, 4, 7));
    xls_value_long(&num.v, 3);
    EXPECT_EQ(4, xls_value_area_getheight(&arr.v, cell_t{}));
    EXPECT_EQ(7, xls_value_area_getwidth(&arr.v, cell_t{}));
    EXPECT_EQ(1, xls_value_area_getheight(&num.v, cell_t{}));
    EXPECT_EQ(1, xls_value_area_getwidth(&num.v, cell_t{}));
}

} // namespace

} // namespace test_value
