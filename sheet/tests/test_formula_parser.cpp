// The formula parser: trees, precedence, names and sheet prefixes, locales, error codes and
// spans.
#include "formula-fixture.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/formula-parser.h"

#include <gtest/gtest.h>

namespace test_formula_parser {

using namespace formulatest;

namespace {

// Parses text for a cell; answers the dump, or "error <code> <start> <end>".
std::string Parse(const std::u16string& text, xls_sheet_t* sheet = nullptr, int32_t col = 0,
                  int32_t row = 0, const xls_locale* locale = nullptr) {
    // Both structs start zeroed, so the checks below see only what xls_parser wrote.
    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    ResultCode rc = xls_parser(U(text).data(), locale, sheet, col, row, &error, &packed);
    // A refused formula is no failed call: syntax errors arrive with kResultOk and a nonzero
    // error.code. The "rc" answer therefore means that the call itself failed, and it matches no
    // expected string in these tables.
    if (rc != kResultOk)
        return "rc " + std::to_string(rc);
    if (error.code != 0) {
        // A refused formula must leave no nodes behind, which is why this path returns without
        // expr_free.
        EXPECT_EQ(0, packed.count);
        EXPECT_EQ(nullptr, packed.nodes);
        return "error " + std::to_string(error.code) + " " + std::to_string(error.start) + " " +
               std::to_string(error.end);
    }
    std::string dump = Dump(&packed);
    expr_free(&packed, 1);
    return dump;
}

// want is a dump for a formula that parses and "error code start end" for one that is refused.
struct Case {
    std::u16string text;
    std::string want;
};

// In a dump the operator comes before its operands. Lower-case c and r are offsets from the
// formula's cell, upper-case C and R fixed positions, so "A:A" has a relative column and fixed
// rows 0 to 65535. f4 is function number 4 and _ an argument left out. Signs bind tighter than ^
// and %, so -2^2 squares minus 2, but looser than the intersection space, so -A1 B1 negates the
// intersection.
TEST(FormulaParser, BuildsTreesWithPrecedence) {
    const Case cases[] = {
        {u"1+2*3", "(+ 1 (* 2 3))"},
        {u"(1+2)*3", "(* (+ 1 2) 3)"},
        {u"1-2-3", "(- (- 1 2) 3)"},
        {u"2^3^2", "(^ (^ 2 3) 2)"},
        {u"2^(3^2)", "(^ 2 (^ 3 2))"},
        {u"-2^2", "(^ (neg 2) 2)"},
        {u"-5%", "(pct (neg 5))"},
        {u"2^3%", "(^ 2 (pct 3))"},
        {u"50%%", "(pct (pct 50))"},
        {u"1+2&3", "(& (+ 1 2) 3)"},
        {u"1=2<>3", "(<> (= 1 2) 3)"},
        {u"1<=2", "(<= 1 2)"},
        {u"1>=2", "(>= 1 2)"},
        {u"1 + 2", "(+ 1 2)"},
        {u"--1", "(neg (neg 1))"},
        {u"+A1", "(pos c0r0)"},
        {u"A1:B5 B2:C6", "(isect c0r0:c1r4 c1r1:c2r5)"},
        {u"1 2", "(isect 1 2)"},
        {u"-A1 B1", "(neg (isect c0r0 c1r0))"},
        {u"SUM(A1:B2)", "f4(c0r0:c1r1)"},
        {u"sum(a1:b2)", "f4(c0r0:c1r1)"},
        {u"SUM(A1 )", "f4(c0r0)"},
        {u"NOW()", "f74()"},
        {u"IF(,1)", "f1(_ 1)"},
        {u"IF(1,)", "f1(1 _)"},
        {u"SUM(1,2,3,4,5,6,7,8,9,10,11,12,13,14)", "f4(1 2 3 4 5 6 7 8 9 10 11 12 13 14)"},
        {u"TRUE", "TRUE"},
        {u"false", "FALSE"},
        {u"\"a\"\"b\"", "\"a\"b\""},
        {u"\"C:\\temp\"", "\"C:\\temp\""},
        {u"'it''s'", "\"it's\""},
        {u"#N/A", "err42"},
        {u"#div/0!+1", "(+ err7 1)"},
        {u"99999999999", "99999999999"},
        {u"1e5", "100000"},
        {u"1.5", "1.5"},
        {u".5", "0.5"},
        {u"$A$1", "C0R0"},
        {u"$A1:B$2", "C0r0:c1R1"},
        {u"A:A", "c0R0:c0R65535"},
        {u"3:4", "C0r2:C255r3"},
        {u"#REF!A1", "#!c0r0"},
    };
    // These parse at column 0, row 0, where an offset equals the zero-based address.
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Parse(c.text)) << N(c.text);
}

TEST(FormulaParser, StoresRelativePartsAsOffsets) {
    EXPECT_EQ("c-1r-1", Parse(u"A1", nullptr, 1, 1));
    EXPECT_EQ("C0R0", Parse(u"$A$1", nullptr, 1, 1));
    // From column 1, row 2: D is column 3, stored as 3 - 1 = 2; $5 stays row 4; $E stays column 4;
    // row 1 is index 0, stored as 0 - 2 = -2.
    EXPECT_EQ("c2R4:C4r-2", Parse(u"D$5:$E1", nullptr, 1, 2));
}

// Spans count units from zero and exclude their end: in 1+"abc the open string covers 2 to 6.
// Codes 6, 7, 10 and 11 have empty spans at the end of the text in these rows. Code 8 spans one
// unit, which can lie after the token that does not fit: in 1+*2 the star is unit 2 and the span
// is 3 to 4.
TEST(FormulaParser, ReportsCodesAndSpans) {
    const Case cases[] = {
        {u"\"abc", "error 1 0 4"},
        {u"1+\"abc", "error 1 2 6"},
        {u"1e+", "error 2 0 3"},
        {u"1.5e", "error 2 0 4"},
        {u"1+.0304e53443", "error 2 2 13"},
        {u"1e400", "error 2 0 5"},
        {u"()", "error 3 0 2"},
        {u"1+( )", "error 3 3 5"},
        {u"(1,2)", "error 4 3 5"},
        {u"(1,)", "error 4 2 4"},
        {u"SUM(A1))", "error 5 7 8"},
        {u"1)", "error 5 1 2"},
        {u"SUM((A1)", "error 6 8 8"},
        {u"SUM(", "error 6 4 4"},
        {u"=1", "error 8 1 2"},
        {u"1+", "error 7 2 2"},
        {u"", "error 7 0 0"},
        {u"undefined", "error 7 9 9"},
        {u"undefined+1", "error 8 10 11"},
        {u"NOSUCH(1)", "error 7 9 9"},
        {u"NOSUCH(1)+1", "error 8 9 10"},
        {u"1 +", "error 7 3 3"},
        {u"SUM (A1)", "error 8 4 5"},
        {u"1+*2", "error 8 3 4"},
        {u"\"a\")", "error 5 3 4"},
        {u"')'+)", "error 5 4 5"},
        {u"IF(1)", "error 10 5 5"},
        {u"IF(1,2,3,4)", "error 11 11 11"},
        {u"NOW(1)", "error 11 6 6"},
        {u"{1}", "error 12 3 3"},
        {u"{1,2}", "error 8 3 4"},
        {u"{-1}+1", "error 12 4 4"},
        {u"{-\"a\"}", "error 8 5 6"},
        {u"#FOO", "error 8 1 2"},
        {u"Nope!A1", "error 8 5 6"},
        {u"1~2", "error 8 2 3"},
        {u"A1:B2:SUM(1)", "error 7 12 12"},
    };
    // There is no sheet here, hence no workbook to look names up in. An unknown name is reported
    // at a later position, not over the name itself.
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Parse(c.text)) << N(c.text);
}

// With a decimal comma, 1,5 is one number and only the semicolon parts arguments in SUM(1,5;2).
// With a decimal point both the comma and the semicolon part them.
TEST(FormulaParser, SeparatorsFollowTheLocale) {
    xls_locale comma{};
    comma.decimal_char = ',';
    xls_locale point{};
    point.decimal_char = '.';
    EXPECT_EQ("f4(1.5 2)", Parse(u"SUM(1,5;2)", nullptr, 0, 0, &comma));
    EXPECT_EQ("f4(1.5 2)", Parse(u"SUM(1.5,2)", nullptr, 0, 0, &point));
    EXPECT_EQ("f4(1.5 2)", Parse(u"SUM(1.5;2)", nullptr, 0, 0, &point));
    EXPECT_EQ("0.5", Parse(u",5", nullptr, 0, 0, &comma));
    // With a decimal comma an array's comma is its own token and the brace is reached.
    EXPECT_EQ("error 12 5 5", Parse(u"{1,2}", nullptr, 0, 0, &comma));
    EXPECT_EQ("error 12 5 5", Parse(u"{a,b}", nullptr, 0, 0, &comma));
}

TEST(FormulaParser, LocalizedFunctionNamesAndBooleans) {
    xls_locale de{};
    de.decimal_char = ',';
    // The locale holds bare pointers into these vectors, so they must outlive each parse that uses
    // it.
    std::vector<uint16_t> summe = U(u"SUMME"), wahr = U(u"WAHR");
    // The index is the function's number, the same 4 that the dump shows as f4.
    de.function_names[4] = summe.data();
    de.true_text = wahr.data();
    // Localized names match in any letter case, as the built-in ones do: summe finds SUMME, and
    // Wahr below finds WAHR.
    EXPECT_EQ("f4(1 2)", Parse(u"summe(1;2)", nullptr, 0, 0, &de));
    EXPECT_EQ("TRUE", Parse(u"Wahr", nullptr, 0, 0, &de));
    // The default name of a function the locale renames is no longer known.
    EXPECT_EQ("error 7 8 8", Parse(u"SUM(1;2)", nullptr, 0, 0, &de));
    // Functions without a localized name keep the table's name.
    EXPECT_EQ("f74()", Parse(u"now()", nullptr, 0, 0, &de));
}

TEST(FormulaParser, ResolvesNamesAndSheetPrefixes) {
    // In the dumps sheets count from 0 and defined names from 1: 1! is "My Sheet", name1 is Rate.
    // A sheet range splits over the corners, so Jan:Mar!A1 becomes 3!c0r0:4!c0r0, the first sheet
    // on the left and the last on the right.
    Book book({u"Sheet1", u"My Sheet", u"O'Brien", u"Jan", u"Mar"}, {u"Rate", u"Tax_2"});
    xls_sheet_t* s0 = book.sheet(0);
    const Case cases[] = {
        {u"rate*2", "(* name1 2)"},
        {u"TAX_2", "name2"},
        {u"Sheet1!A1", "0!c0r0"},
        {u"'My Sheet'!$B$2+1", "(+ 1!C1R1 1)"},
        {u"'O''Brien'!A1:B2", "2!c0r0:2!c1r1"},
        {u"SUM(Jan:Mar!A1)", "f4(3!c0r0:4!c0r0)"},
        {u"'Jan:Mar'!A1", "3!c0r0:4!c0r0"},
        {u"#REF!:B2", "#!C0R0:#!c1r1"},
        {u"Other!A1", "error 8 6 7"},
        {u"Sheet1!Rate", "error 7 11 11"},
        {u"Nope", "error 7 4 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Parse(c.text, s0)) << N(c.text);
    // Every sheet pair named by a reference is in the EXTERNSHEET table once.
    uint16_t index = 0;
    // Both pairs are already in the table, so these lookups must find them and add nothing. They
    // run before the count for that reason. The four entries are the pairs 0-0, 1-1, 2-2 and 3-4;
    // the two Jan:Mar formulas share one, and the #REF! formula adds none.
    EXPECT_EQ(kResultOk, xls_externsheet_refindex(book.wb, book.sheet(3), book.sheet(4), &index));
    EXPECT_EQ(kResultOk, xls_externsheet_refindex(book.wb, s0, s0, &index));
    EXPECT_EQ(4u, book.wb->externsheet_info.count);
}

TEST(FormulaParser, DeepNestingFailsCleanly) {
    std::u16string deep(5000, u'(');
    deep += u"1";
    deep += std::u16string(5000, u')');
    std::string result = Parse(deep);
    // Only the first seven characters are compared, since the span depends on the depth at which
    // the parser gives up.
    EXPECT_EQ("error 8", result.substr(0, 7));
    std::u16string shallow(200, u'(');
    shallow += u"1";
    shallow += std::u16string(200, u')');
    // Parentheses leave no node of their own: 200 pairs around 1 dump as the bare constant.
    EXPECT_EQ("1", Parse(shallow));
    // Signs nest as parentheses do, each one taking the next as its operand, so they need the same
    // bound.
    std::u16string minus(5000, u'-');
    EXPECT_EQ("error 8", Parse(minus + u"1").substr(0, 7));
}

// The space after the comma is no token, which leaves SUM, (, A1, the comma, 2 and ). Between two
// references the space is the intersection operator and counts.
TEST(FormulaParser, LexerCountsTokens) {
    EXPECT_EQ(6, xls_parser_lex_only(U(u"SUM(A1, 2)").data(), nullptr, nullptr, 0, 0));
    EXPECT_EQ(3, xls_parser_lex_only(U(u"A1 B1").data(), nullptr, nullptr, 0, 0));
    EXPECT_EQ(0, xls_parser_lex_only(U(u"").data(), nullptr, nullptr, 0, 0));
}

TEST(FormulaParser, NullArguments) {
    // A missing text or error struct is told by the return code, since without the struct there is
    // nowhere to put a parse error. A null sheet or locale is accepted, as most tests here rely
    // on.
    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    EXPECT_EQ(kErrMissingObject, xls_parser(nullptr, nullptr, nullptr, 0, 0, &error, &packed));
    EXPECT_EQ(kErrMissingObject,
              xls_parser(U(u"1").data(), nullptr, nullptr, 0, 0, nullptr, &packed));
}

} // namespace

} // namespace test_formula_parser
