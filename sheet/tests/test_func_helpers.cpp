// Worksheet-function helpers: the unsupported stand-in, empty results, the operators, the error
// mapping, powers of ten, rounding, text comparison; and operator results against LibreOffice.
#include "sheet/core/base/func-table.h"
#include "sheet/core/workbook/func-helpers.h"
#include "value-test-support.h"

#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace test_func_helpers {

using namespace valuetest;

namespace {

// Calls the C helpers beneath the worksheet functions directly, without a workbook. Small makers
// fill in the operands, and a result is checked through its described text, so "int 0" and "0"
// tell an integer from a floating-point number. The closing test takes its expected values from
// LibreOffice: it writes the formulas to a spreadsheet file, converts that to CSV and compares
// each line with what our own operators give. It therefore fails where soffice cannot be run.
TEST(FuncHelpers, UnsupportedFunctionsGiveError259) {
    Val arg;
    xls_value_long(&arg.v, 1);
    Val out;
    out.v = xls_expr_func_error(nullptr, &arg.v, 1);
    EXPECT_EQ("error 259", Describe(&out.v));
    // The text is allocated for the caller, who has to release it with free.
    uint16_t* text = xls_value_tostring(&out.v, nullptr);
    EXPECT_EQ(u"#ERR!", Text(text));
    std::free(text);
    // The table's unimplemented rows are what the evaluator hands to it.
    EXPECT_EQ(nullptr, xls_func_implementation(28)); // LOOKUP
}

// Emptiness is judged on the cached result when the value is a formula, and the flag alone decides
// whether it may stay. An empty text is a value of its own and is left as it is, as are 5 and 0.
TEST(FuncHelpers, EmptyResultsBecomeZeroUnlessAllowed) {
    const struct {
        Maker make;
        uint32_t flags;
        const char* after;
    } cases[] = {
        {Empty(), 0, "int 0"},
        {Empty(), kXlsEvalEmptyAllowed, "empty"},
        {Formula(Empty()), 0, "int 0"},
        {Formula(Empty()), kXlsEvalEmptyAllowed, "empty"},
        {Formula(Int(5)), 0, "int 5"},
        {Str(u""), 0, "\"\""},
        {Num(0), 0, "0"},
    };
    for (const auto& c : cases) {
        Val v;
        c.make(&v.v);
        xls_expr_handle_empty(&v.v, c.flags);
        EXPECT_EQ(c.after, Describe(&v.v));
    }
    // A formula turned into 0 gives up its expression (ASan reports the text otherwise).
    const uint16_t text[] = {'A', '1', 0};
    Val f;
    // This expression has been given no result, so it counts as empty and takes the path that
    // replaces it with 0.
    ASSERT_EQ(kResultOk, xls_create_unparsed_expr_value(&f.v, nullptr, text, XLS_EXPR_UNPARSED));
    xls_expr_handle_empty(&f.v, 0);
    // The kind has to change along with the value; otherwise the 0 would still be marked as
    // carrying an expression.
    EXPECT_EQ(uint32_t(XLS_VALUE_PLAIN), f.v.kind);
}

// A formula operand stands for its last result, a numeric text is read as a number, and TRUE
// counts as 1. With an array on one side the operation runs element by element. An empty divisor
// is 0, giving #DIV/0!, and -8 to the power of a third gives #NUM!, because the stored exponent is
// not exactly 1/3 and a negative base then has no real power.
TEST(FuncHelpers, OperatorEntryPointsUseCachedResults) {
    using Op = xls_value_t (*)(const xls_value_t*, const xls_value_t*);
    const struct {
        Op op;
        Maker left, right;
        const char* result;
    } cases[] = {
        {xls_value_addition, Formula(Int(2)), Str(u"3"), "5"},
        {xls_value_subtraction, Int(2), Formula(Num(0.5)), "1.5"},
        {xls_value_multiplication, Bool(true), Arr(1, 2, {3, 4}), "{3,4}"},
        {xls_value_division, Int(1), Formula(Empty()), "error 7"},
        {xls_value_exp, Int(-8), Num(1.0 / 3), "error 36"},
        {xls_value_exp, Int(3), Int(2), "9"},
    };
    for (const auto& c : cases) {
        Val l, r, out;
        c.left(&l.v);
        c.right(&r.v);
        out.v = c.op(&l.v, &r.v);
        EXPECT_EQ(c.result, Describe(&out.v));
    }
}

// Codes without a matching cell error end up as the internal error. So does kResultOk, which names
// no failure that could be shown.
TEST(FuncHelpers, InternalCodesMapToErrorValues) {
    const struct {
        ResultCode code;
        biff_error_t error;
    } cases[] = {
        {kErrNoMemory, XLS_ERR_NO_MEMORY},        {kErrXlsNoData, BIFF_ERR_DIV0},
        {kErrXlsAmbiguous, BIFF_ERR_NUM},         {kErrXlsValueRefused, BIFF_ERR_VALUE},
        {kErrXlsDeletedRef, BIFF_ERR_REF},        {kErrFailed, XLS_ERR_INTERNAL},
        {kErrXlsErrorPassedOn, XLS_ERR_INTERNAL}, {kResultOk, XLS_ERR_INTERNAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error, xls_func_error_from_code(c.code)) << std::hex << c.code;
}

TEST(FuncHelpers, PowersOfTen) {
    // Within this range the result must equal the nearest double to the decimal power, bit for
    // bit. Outside it small errors are accepted: 10^-21 comes out as 1.0000000000000024e-21 below.
    for (int n = -20; n <= 19; ++n)
        EXPECT_EQ(std::stod("1e" + std::to_string(n)), xls_math_pow10(n)) << n;
    EXPECT_EQ(1e20, xls_math_pow10(20));
    EXPECT_EQ(1.0000000000000024e-21, xls_math_pow10(-21));
    // Doubles end near 1.8e308, so this overflows to infinity; at the other end 10^-2000
    // underflows to 0.
    EXPECT_EQ(HUGE_VAL, xls_math_pow10(400));
    EXPECT_EQ(xls_math_pow10(1024), xls_math_pow10(100000)); // capped, no endless loop
    EXPECT_EQ(0.0, xls_math_pow10(-2000));
}

TEST(FuncHelpers, EpsilonAndRounding) {
    EXPECT_EQ(0.0, xls_math_add_epsilon(0.0));
    // The nudge goes away from zero on either side. At 1 it is 2^-51, two steps of a double's
    // precision; zero, NaN and infinity stay as they are.
    EXPECT_EQ(-(1 + 0x1p-51), xls_math_add_epsilon(-1.0));
    EXPECT_EQ(1 + 0x1p-51, xls_math_add_epsilon(1.0));
    EXPECT_TRUE(std::isnan(xls_math_add_epsilon(NAN)));
    EXPECT_EQ(HUGE_VAL, xls_math_add_epsilon(HUGE_VAL));

    // Both helpers make up for binary fractions that fall just short. 1.005 * 100 is stored as
    // 100.49999999999999 and still rounds to 101, and 2.9999999999999996 truncates to 3. Halves
    // round away from zero, so -2.5 gives -3.
    const struct {
        double in, round, trunc;
    } cases[] = {
        {2.5, 3, 2},        {-2.5, -3, -2}, {100.49999999999999, 101, 100}, {1.005 * 100, 101, 100},
        {2.4, 2, 2},        {-2.7, -3, -2}, {2.9999999999999996, 3, 3},     {0, 0, 0},
        {-0.4, -0.0, -0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.round, xls_math_fake_round(c.in)) << c.in;
        EXPECT_EQ(c.trunc, xls_math_fake_trunc(c.in)) << c.in;
    }
}

// Values that are not texts are compared by the text they would show, ignoring case, so TRUE
// equals "true" and an error equals its name. The sign is the opposite of strcmp's, which callers
// that sort have to allow for.
TEST(FuncHelpers, CompareValueAsStringKeepsTheReversedSign) {
    const struct {
        Maker a, b;
        int sign; // positive: a sorts before b
    } cases[] = {
        {Str(u"abc"), Str(u"ABD"), 1}, {Str(u"b"), Str(u"A"), -1},
        {Int(1), Str(u"1"), 0},        {Num(2.5), Str(u"2.5"), 0},
        {Bool(true), Str(u"true"), 0}, {Err(BIFF_ERR_NA), Str(u"#n/a"), 0},
        {Empty(), Str(u""), 0},        {Int(10), Int(9), 1}, // texts: "10" before "9"
    };
    for (const auto& c : cases) {
        Val a, b;
        c.a(&a.v);
        c.b(&b.v);
        const int r = compare_value_as_string(&a.v, &b.v);
        // Reduces the result to -1, 0 or 1, since only its sign is specified here and not its
        // size.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << Describe(&a.v) << " / " << Describe(&b.v);
    }
}

// ---- Against LibreOffice ----

enum class Kind { Less, Greater, Equal, Add, Sub, Mul, Div, Pow };

// Holds one operation twice, as a formula for LibreOffice and as operands with an operator for our
// own code. The two must be kept in step by hand: "=1/8" goes with Int(1), Kind::Div and Int(8).
struct PeerCase {
    const char* formula; // OpenFormula text as LibreOffice reads it
    Maker left;
    Kind kind;
    Maker right;
};

std::string Ours(const PeerCase& c) {
    Val l, r;
    c.left(&l.v);
    c.right(&r.v);
    // Relies on the order of the enumerators: the comparisons come first and end with Equal, so a
    // new comparison has to be added before it.
    if (c.kind <= Kind::Equal) {
        // Unlike compare_value_as_string, this returns a negative number when the left side is
        // smaller.
        const int cmp = xls_value_compare(&l.v, &r.v);
        const bool b = c.kind == Kind::Less      ? cmp < 0
                       : c.kind == Kind::Greater ? cmp > 0
                                                 : cmp == 0;
        return b ? "TRUE" : "FALSE";
    }
    Val out;
    switch (c.kind) {
    case Kind::Add:
        out.v = xls_value_addition(&l.v, &r.v);
        break;
    case Kind::Sub:
        out.v = xls_value_subtraction(&l.v, &r.v);
        break;
    case Kind::Mul:
        out.v = xls_value_multiplication(&l.v, &r.v);
        break;
    case Kind::Div:
        out.v = xls_value_division(&l.v, &r.v);
        break;
    default:
        out.v = xls_value_exp(&l.v, &r.v);
        break;
    }
    // An error becomes its name here, such as #DIV/0!, which is the form the CSV file has too.
    uint16_t* t = xls_value_tostring(&out.v, nullptr);
    std::string s;
    for (const uint16_t* p = t; p && *p; ++p)
        s += char(*p);
    std::free(t);
    return s;
}

// The formulas go into an attribute in double quotes, so =1<"a" has to become =1&lt;&quot;a&quot;.
// Working character by character keeps the ampersands of the escapes from being escaped again.
std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (ch == '&')
            out += "&amp;";
        else if (ch == '"')
            out += "&quot;";
        else
            out += ch;
    }
    return out;
}

// LibreOffice keeps booleans as numbers (TRUE is 1), so booleans against texts or numbers are
// left out here: booleans sorting above texts follows the other spreadsheets. Its documents
// compare texts case-sensitively unless told otherwise; the file below turns that off.
TEST(FuncHelpersPeer, ComparisonAndArithmeticAgreeWithLibreOffice) {
    // No expected results are listed, as LibreOffice supplies them. Among the less obvious cases,
    // 1000<"" asks whether a number sorts before even an empty text, and 0.1+0.2=0.3 whether
    // equality tolerates the last binary digits.
    const PeerCase cases[] = {
        {"=1<\"a\"", Int(1), Kind::Less, Str(u"a")},
        {"=\"a\"<1", Str(u"a"), Kind::Less, Int(1)},
        {"=\"a\"<\"b\"", Str(u"a"), Kind::Less, Str(u"b")},
        {"=\"B\">\"a\"", Str(u"B"), Kind::Greater, Str(u"a")},
        {"=\"abc\"=\"ABC\"", Str(u"abc"), Kind::Equal, Str(u"ABC")},
        {"=\"Apple\"<\"banana\"", Str(u"Apple"), Kind::Less, Str(u"banana")},
        {"=\"Zulu\">\"alpha\"", Str(u"Zulu"), Kind::Greater, Str(u"alpha")},
        {"=\"ab\"<\"abc\"", Str(u"ab"), Kind::Less, Str(u"abc")},
        {"=\"\"<\"a\"", Str(u""), Kind::Less, Str(u"a")},
        {"=1000<\"\"", Int(1000), Kind::Less, Str(u"")},
        {"=TRUE()>FALSE()", Bool(true), Kind::Greater, Bool(false)},
        {"=0.1+0.2=0.3", Num(0.1 + 0.2), Kind::Equal, Num(0.3)},
        {"=1=1.0000000000001", Num(1), Kind::Equal, Num(1.0000000000001)},
        {"=\"2\"+TRUE()", Str(u"2"), Kind::Add, Bool(true)},
        {"=7-0.5", Int(7), Kind::Sub, Num(0.5)},
        {"=6*\"7\"", Int(6), Kind::Mul, Str(u"7")},
        {"=1/8", Int(1), Kind::Div, Int(8)},
        {"=2^10", Int(2), Kind::Pow, Int(10)},
        {"=1/0", Int(1), Kind::Div, Int(0)},
        {"=\"abc\"+1", Str(u"abc"), Kind::Add, Int(1)},
    };
    std::ostringstream fods;
    fods << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
            " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
            " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
            " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument."
            "spreadsheet\"><office:body><office:spreadsheet>"
            "<table:calculation-settings table:case-sensitive=\"false\"/>"
            "<table:table table:name=\"S\">";
    // One row with one cell per case makes line i of the CSV the answer to case i. The cells carry
    // no stored value, so whatever appears there was calculated by LibreOffice.
    for (const PeerCase& c : cases)
        fods << "<table:table-row><table:table-cell table:formula=\"of:" << XmlEscape(c.formula)
             << "\"/></table:table-row>";
    fods << "</table:table></office:spreadsheet></office:body></office:document>\n";

    testsupport::ScopedDir dir;
    const std::string text = fods.str();
    testsupport::WriteAll(dir / "cases.fods", std::vector<uint8_t>(text.begin(), text.end()));
    const auto run = testsupport::SofficeConvert(dir.str(), "csv", dir.str(), {dir / "cases.fods"});
    ASSERT_EQ(0, run.status) << "soffice is needed: " << run.err;
    const auto csv = testsupport::ReadAll<std::string>(dir / "cases.csv");
    std::vector<std::string> lines;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        // The carriage return has to go first, or the closing quote would not be the last
        // character in the check that follows.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            line = line.substr(1, line.size() - 2);
        lines.push_back(line);
    }
    // Stops the test here on a mismatch, because the loop below uses the line number as an index
    // into the cases.
    ASSERT_EQ(std::size(cases), lines.size()) << csv;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string theirs = lines[i];
        // LibreOffice's Err:502 is taken as the same failure as our #VALUE!; other errors must
        // match by name.
        if (theirs == "Err:502" || theirs == "#VALUE!")
            theirs = "#VALUE!";
        EXPECT_EQ(theirs, Ours(cases[i])) << cases[i].formula;
    }
}

} // namespace

} // namespace test_func_helpers
