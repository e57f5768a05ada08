// Formula text rendering: parentheses, references, sheet names, quoting, locales, and every
// rendering parsed back to the same tree.
#include "formula-fixture.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_formula_render {

using namespace formulatest;

namespace {

// Owns a parsed tree for the length of a scope. Nodes taken from packed are valid only while the
// object lives.
struct Parsed {
    xls_packed_expr_t packed{};
    xls_parser_error_t error{};
    Parsed(const std::u16string& text, xls_sheet_t* sheet, int32_t col, int32_t row,
           const xls_locale* locale) {
        // Both checks are needed, since a syntax error still returns kResultOk and shows only in
        // error.code.
        EXPECT_EQ(kResultOk, xls_parser(U(text).data(), locale, sheet, col, row, &error, &packed));
        EXPECT_EQ(0u, error.code) << N(text);
    }
    ~Parsed() { expr_free(&packed, 1); }
};

std::u16string Render(const xls_packed_expr_t* packed, xls_sheet_t* sheet, int32_t col, int32_t row,
                      const xls_locale* locale) {
    uint16_t* text = nullptr;
    // Mind the order: this function takes row before column, while Render, Parsed and xls_parser
    // take column first. Swapped arguments would compile and shift each relative reference.
    ResultCode rc = xls_expr_to_input_str(sheet, row, col, packed, &text, locale);
    // The answer "rc" has no leading '=', so a failed rendering also fails the check in RoundTrip.
    if (rc != kResultOk)
        return u"rc";
    std::u16string s = S(text);
    // The renderer hands over a malloc'd buffer, which is released once S has copied it.
    std::free(text);
    return s;
}

// Parses, renders, and checks that the rendering parses back to the same tree.
std::u16string RoundTrip(const std::u16string& text, xls_sheet_t* sheet = nullptr, int32_t col = 0,
                         int32_t row = 0, const xls_locale* locale = nullptr) {
    Parsed first(text, sheet, col, row, locale);
    // Without a tree there is nothing to render; the constructor has already recorded the failure.
    if (first.error.code)
        return u"parse error";
    std::u16string rendered = Render(&first.packed, sheet, col, row, locale);
    EXPECT_EQ(u'=', rendered[0]);
    // The parser takes formulas without their '=' and would refuse the text with it, so the first
    // unit is cut off.
    Parsed again(rendered.substr(1), sheet, col, row, locale);
    // The trees are compared, not the texts, because a rendering may rightly differ from its
    // source: (A1+B1)+C1 comes back as A1+B1+C1 with the same tree.
    EXPECT_EQ(Dump(&first.packed), Dump(&again.packed)) << N(text) << " -> " << N(rendered);
    return rendered;
}

// Operators group from the left, ^ included, so parentheses around a left operand of equal rank go
// and those around a right one stay, even in A1+(B1+C1) where the value would be the same. (A1:B2
// B1:C5)*2 loses its pair because the intersection binds tighter than the product. Single-quoted
// texts come back in double quotes.
TEST(FormulaRender, PlacesParenthesesByTheOperatorTable) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"A1+B1+C1", u"=A1+B1+C1"},
        {u"A1+(B1+C1)", u"=A1+(B1+C1)"},
        {u"(A1+B1)+C1", u"=A1+B1+C1"},
        {u"(A1^B1)^C1", u"=A1^B1^C1"},
        {u"A1^(B1^C1)", u"=A1^(B1^C1)"},
        {u"A1-(B1-C1)", u"=A1-(B1-C1)"},
        {u"(A1+B1)*C1", u"=(A1+B1)*C1"},
        {u"A1*B1+C1", u"=A1*B1+C1"},
        {u"-(-A1)", u"=-(-A1)"},
        {u"-A1^2", u"=-A1^2"},
        {u"-(A1^2)", u"=-(A1^2)"},
        {u"-5%", u"=-5%"},
        {u"-(5%)", u"=-(5%)"},
        {u"(1=2)=3", u"=1=2=3"},
        {u"1&(2&3)", u"=1&(2&3)"},
        {u"A1:B2 B1:C5", u"=A1:B2 B1:C5"},
        {u"(A1:B2 B1:C5)*2", u"=A1:B2 B1:C5*2"},
        {u"SUM((1+2),3)", u"=SUM(1+2,3)"},
        {u"IF(,1)", u"=IF(,1)"},
        {u"NOW()", u"=NOW()"},
        {u"sum(a1)", u"=SUM(A1)"},
        {u"TRUE<>false", u"=TRUE<>FALSE"},
        {u"#n/a", u"=#N/A"},
        {u"0.1+1E+20+99999999999", u"=0.1+1e+20+99999999999"},
        {u"123456789012345", u"=123456789012345"},
        {u"1/3", u"=1/3"},
        // An intersection's left operand that the space would not follow when read back.
        {u"(\"theet\") 3", u"=(\"theet\") 3"},
        {u"('theet') 3", u"=(\"theet\") 3"},
        {u"(1%) B1", u"=(1%) B1"},
        {u"(\"a\") B1 C1", u"=(\"a\") B1 C1"},
        {u"A1 (\"b\")", u"=A1 (\"b\")"},
        {u"1 3", u"=1 3"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(want, RoundTrip(text)) << N(text);
}

TEST(FormulaRender, ReferencesFromTheFormulaCell) {
    EXPECT_EQ(u"=A1", RoundTrip(u"A1", nullptr, 1, 1));
    // The same offsets (-1, -1) seen from A1 wrap to the last cell.
    Parsed p(u"A1", nullptr, 1, 1, nullptr);
    // Column 0 - 1 wraps to 255, lettered IV, and row 0 - 1 wraps to 65535, shown counted from one
    // as 65536.
    EXPECT_EQ(u"=IV65536", Render(&p.packed, nullptr, 0, 0, nullptr));
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"A:A", u"=A:A"},       {u"$A:$B", u"=$A:$B"},     {u"1:1", u"=1:1"},
        {u"$1:$2", u"=$1:$2"},   {u"$C$3", u"=$C$3"},       {u"A1:A1", u"=A1"},
        {u"$A1:A1", u"=$A1:A1"}, {u"#REF!A1", u"=#REF!A1"}, {u"#REF!:B2", u"=#REF!$A$1:B2"},
    };
    // Parsing and rendering both happen at column 3, row 7, so A1 is held as -3, -7 and must be
    // added back. A range of one cell shortens to that cell only if both corners have the same
    // anchors: A1:A1 does, $A1:A1 does not.
    for (const auto& [text, want] : cases)
        EXPECT_EQ(want, RoundTrip(text, nullptr, 3, 7)) << N(text);
    // Corners are ordered, each keeping its own anchors.
    Parsed reversed(u"$B1:A$5", nullptr, 3, 7, nullptr);
    // Columns and rows are ordered separately, each with its anchor. The first corner of the
    // result takes A from the second corner given and row 1 from the first; $B and $5 make up the
    // other.
    EXPECT_EQ(u"=A1:$B$5", Render(&reversed.packed, nullptr, 3, 7, nullptr));
}

TEST(FormulaRender, QuotesTextsAndSheetNamesAsWorkbookFilesDo) {
    Book book({u"Sheet1", u"My Sheet", u"It's", u"Jan", u"Mar", u"a\\b"}, {u"Rate"});
    xls_sheet_t* s0 = book.sheet(0);
    // A quote inside a sheet name is doubled, and a sheet range gets one pair of quotes around
    // both names, as in 'It''s:Jan'. A1 -B1 is read as a subtraction, so an intersection with a
    // negated operand keeps its parentheses.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"\"say \"\"hi\"\"\"", u"=\"say \"\"hi\"\"\""},
        {u"\"it's\"", u"=\"it's\""},
        {u"'it''s'", u"=\"it's\""},
        {u"\"C:\\temp\\\"", u"=\"C:\\temp\\\""},
        {u"\"\"", u"=\"\""},
        {u"Sheet1!A1", u"='Sheet1'!A1"},
        {u"'My Sheet'!A1:B2", u"='My Sheet'!A1:B2"},
        {u"'It''s'!$A$1", u"='It''s'!$A$1"},
        {u"SUM('It''s':Jan!A1)", u"=SUM('It''s:Jan'!A1)"},
        {u"Jan:Mar!B:B", u"='Jan:Mar'!B:B"},
        {u"Rate*2", u"=Rate*2"},
        // A space before a quote or '#' is no intersection to the lexer: such a right operand
        // is put in parentheses.
        {u"#REF!A1\vSheet1!A1", u"=#REF!A1 ('Sheet1'!A1)"},
        {u"A1:B2 ('My Sheet'!B1)", u"=A1:B2 ('My Sheet'!B1)"},
        {u"A1 (#REF!B1)", u"=A1 (#REF!B1)"},
        {u"A1 (\"x\")", u"=A1 (\"x\")"},
        {u"A1 -B1", u"=A1-B1"},
        {u"A1 (-B1)", u"=A1 (-B1)"},
        {u"Sheet1!A1 B1", u"='Sheet1'!A1 B1"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(want, RoundTrip(text, s0)) << N(text);
}

TEST(FormulaRender, FollowsTheLocale) {
    xls_locale de{};
    de.decimal_char = ',';
    // The locale points into these vectors, so they stay alive for the whole test.
    std::vector<uint16_t> summe = U(u"SUMME"), nv = U(u"#NV");
    de.function_names[4] = summe.data();
    de.error_text[6] = nv.data();
    EXPECT_EQ(u"=SUMME(A1;B1;1,5)", RoundTrip(u"summe(A1;B1;1,5)", nullptr, 0, 0, &de));
    EXPECT_EQ(u"=#NV", RoundTrip(u"#nv", nullptr, 0, 0, &de));
    // The tree holds nothing of the locale it was typed in: parsed with the default separators, it
    // renders with the decimal comma, and the argument separator becomes a semicolon so that the
    // two cannot be confused.
    Parsed p(u"SUM(1.5,2)", nullptr, 0, 0, nullptr);
    EXPECT_EQ(u"=SUMME(1,5;2)", Render(&p.packed, nullptr, 0, 0, &de));
}

// There is no digit for zero, so each length starts afresh at A. Two letters end at 26 + 26*26 =
// 702 columns, index 701; three end at 18,278 columns, index 18277. The function is not bound to
// the 256 columns of a sheet.
TEST(FormulaRender, ColumnLettersAreBijectiveBase26) {
    const std::pair<uint32_t, std::u16string> cases[] = {
        {0, u"A"},    {25, u"Z"},    {26, u"AA"},     {255, u"IV"},
        {701, u"ZZ"}, {702, u"AAA"}, {18277, u"ZZZ"}, {18278, u"AAAA"},
    };
    for (const auto& [col, want] : cases) {
        ucs2_str_builder b{};
        ASSERT_EQ(kResultOk, ucs2_str_builder_init(&b));
        ASSERT_EQ(kResultOk, xls_expr_render_colname(&b, col));
        uint16_t* s = ucs2_str_builder_str(&b);
        EXPECT_EQ(want, S(s));
        // The string is freed apart from the builder, which still needs its own destroy call.
        std::free(s);
        ucs2_str_builder_destroy(&b);
    }
}

TEST(FormulaRender, ArrayFormulaRendersFromItsFirstCell) {
    Book book({u"S"});
    // Parsed at B2, so A1 is held as the offset -1, -1.
    Parsed body(u"A1*2", nullptr, 1, 1, nullptr);
    xls_shared_expr record{};
    record.kind = XLS_SHARED_IS_ARRAY;
    // The record borrows the nodes of body, which must outlive it and frees them at the end of the
    // test.
    record.expr = body.packed;
    record.first_row = 1;
    record.first_col = 1;
    record.last_row = 3;
    record.last_col = 1;
    xls_packed_expr_t packed{};
    packed.count = 1;
    // The node refers to the record and does not copy it: the change of kind below shows in the
    // next rendering.
    packed.nodes = expr_create_shared_expr(&record);
    ASSERT_NE(nullptr, packed.nodes);
    // Asked for from another cell of the range, the text is still the first cell's.
    EXPECT_EQ(u"{=A1*2}", Render(&packed, book.sheet(0), 1, 3, nullptr));
    // Without the array flag the offsets count from the asking cell: row 3 - 1 = 2 gives A3, and
    // the braces go.
    record.kind = 0;
    EXPECT_EQ(u"=A3*2", Render(&packed, book.sheet(0), 1, 3, nullptr));
    // Only the single reference node is freed here; the formula's own nodes belong to body.
    std::free(packed.nodes);
}

// A chain of n unary minus nodes over the constant 1.
void MinusChain(int n, xls_packed_expr_t* out) {
    // Built by hand, so that the depth does not hang on the parser's own limit. Operands come
    // first: each minus node stores the index of the node made before it, and the last one made is
    // the outermost. The result goes through a parameter because ASSERT macros need a function
    // returning void.
    dynamic_expr_t d;
    expr_d_init(&d);
    uint16_t index = 0;
    ASSERT_EQ(kResultOk, expr_d_create(&d, XLS_OP_CONSTANT, &index));
    expr_set_ptg_int(expr_d_from_idx(&d, index), 1);
    for (int i = 0; i < n; ++i) {
        uint16_t next = 0;
        ASSERT_EQ(kResultOk, expr_d_create(&d, XLS_OP_UMINUS, &next));
        expr_set_ptg_unary_family(expr_d_from_idx(&d, next), XLS_OP_UMINUS, index);
        index = next;
    }
    ASSERT_EQ(kResultOk, expr_d_to_packed_expr(out, &d));
}

TEST(FormulaRender, DepthIsBounded) {
    xls_packed_expr_t deep{};
    MinusChain(kXlsRenderMaxDepth + 10, &deep);
    // A marker that is not null, so the check below proves that a failed rendering clears the
    // pointer. It must never be freed.
    uint16_t* text = reinterpret_cast<uint16_t*>(1);
    EXPECT_EQ(kErrFailed, xls_expr_to_input_str(nullptr, 0, 0, &deep, &text, nullptr));
    EXPECT_EQ(nullptr, text);
    expr_free(&deep, 1);

    xls_packed_expr_t shallow{};
    MinusChain(100, &shallow);
    ASSERT_EQ(kResultOk, xls_expr_to_input_str(nullptr, 0, 0, &shallow, &text, nullptr));
    std::free(text);
    expr_free(&shallow, 1);
}

TEST(FormulaRender, RefusesNodesItCannotShow) {
    // The node lives on the stack and packed merely points at it, so expr_free must not be called
    // here.
    xls_expr_t node{};
    node.op = XLS_OP_UNKNOWN;
    xls_packed_expr_t packed{};
    packed.count = 1;
    packed.nodes = &node;
    ucs2_str_builder b{};
    // One builder serves all the calls, so the final text also shows that the refused nodes wrote
    // nothing.
    ASSERT_EQ(kResultOk, ucs2_str_builder_init(&b));
    EXPECT_EQ(kErrFailed, expr_render_node(&b, nullptr, 0, 0, &packed, &node, 0, nullptr));
    node.op = XLS_OP_NONE;
    EXPECT_EQ(kErrFailed, expr_render_node(&b, nullptr, 0, 0, &packed, &node, 0, nullptr));
    EXPECT_EQ(kErrMissingObject, expr_render_node(&b, nullptr, 0, 0, &packed, nullptr, 0, nullptr));
    node.op = XLS_OP_BAD_AREA;
    EXPECT_EQ(kResultOk, expr_render_node(&b, nullptr, 0, 0, &packed, &node, 0, nullptr));
    node.op = XLS_OP_FUNC;
    // A number beyond the function table is no failure: the name is shown as a question mark, and
    // the zeroed argument count gives empty parentheses.
    node.u.func.number = 400;
    EXPECT_EQ(kResultOk, expr_render_node(&b, nullptr, 0, 0, &packed, &node, 0, nullptr));
    uint16_t* s = ucs2_str_builder_str(&b);
    EXPECT_EQ(u"#REF!?()", S(s));
    std::free(s);
    ucs2_str_builder_destroy(&b);
}

} // namespace

} // namespace test_formula_render
