// Formulas as long as files hold them (8,192 units of text in a package, long sums included):
// they parse, render back to their own text and evaluate, whatever the length of their operator
// chains; nesting that the text itself bounds (parentheses, signs) keeps its limit.
#include "eval-fixture.h"

#include "sheet/core/text/formula-render.h"

#include <gtest/gtest.h>

#include <string>

namespace test_formula_long {

using namespace evaltest;

namespace {

/// first, then op and term, `terms` times in all: "1+1+1" for (u"1", u"+", u"1", 3).
std::u16string Chain(const std::u16string& first, const std::u16string& op,
                     const std::u16string& term, int terms) {
    std::u16string s = first;
    for (int i = 1; i < terms; ++i)
        s += op + term;
    return s;
}

std::u16string Rendered(EvalBook& book, const std::u16string& text, const std::string& a1) {
    xls_packed_expr_t packed = book.Parse(text, a1);
    const cell_t at = At(a1);
    uint16_t* out = nullptr;
    const ResultCode rc =
        xls_expr_to_input_str(book.sheet(0), at.row, at.col, &packed, &out, nullptr);
    expr_free(&packed, 1);
    if (rc != kResultOk)
        return u"code " + std::u16string(std::to_string(rc).begin(), std::to_string(rc).end());
    std::u16string s;
    for (const uint16_t* p = out; *p; ++p)
        s += char16_t(*p);
    std::free(out);
    return s;
}

class LongFormulas : public ::testing::TestWithParam<CellStore> {};

TEST_P(LongFormulas, SumsOfAnyLengthEvaluateAndRenderBack) {
    EvalBook book(GetParam());
    book.Set("A1", valuetest::Int(2));
    book.Set("B1", valuetest::Str(u"x"));
    book.Squeeze();
    const struct {
        std::u16string text;
        std::string want;
    } cases[] = {
        {Chain(u"1", u"+", u"1", 1500), "1500"},
        {Chain(u"1", u"+", u"1", 4000), "4000"},
        // 8,191 units: the longest such sum a package cell holds with its "=".
        {Chain(u"1", u"+", u"1", 4096), "4096"},
        {Chain(u"A1", u"+", u"A1", 3000), "6000"},
        {Chain(u"1", u"-", u"1", 3001), "-2999"},
        {Chain(u"1", u"*", u"1", 4000), "1"},
        {Chain(u"1", u"^", u"1", 4000), "1"},
        {Chain(u"4000", u"/", u"1", 3000), "4000"},
        {Chain(u"0", u"+", u"2*3", 2000), "11994"},
        {Chain(u"1", u"+", u"SUM(1,A1)", 1000), "2998"},
        {Chain(u"-1", u"+", u"-1", 2000), "-2000"},
        {Chain(u"1", u"+", u"1", 2000) + u"=2000", "TRUE"},
        {Chain(u"\"\"", u"&", u"B1", 2500), "string"},
        // An error on the way is the result of the whole chain.
        {Chain(u"1", u"+", u"1", 1000) + u"+1/0" + Chain(u"", u"+", u"1", 1000), "error 7"},
        {u"#N/A" + Chain(u"", u"+", u"1", 3000), "error 42"},
    };
    for (const auto& c : cases) {
        std::string got = book.Eval(c.text);
        if (c.want == "string") // 2,499 x's: compared by length
            got = got.size() == 2501 && got.find_first_not_of('x', 1) == 2500 ? "string" : got;
        EXPECT_EQ(c.want, got) << c.text.size() << " units";
        EXPECT_TRUE(Rendered(book, c.text, "H1") == u"=" + c.text) << c.text.size() << " units";
    }
}

TEST_P(LongFormulas, LongSumInACellRecalculates) {
    EvalBook book(GetParam());
    book.Set("A1", valuetest::Int(3));
    book.Formula("C1", Chain(u"A1", u"+", u"A1", 4000));
    ASSERT_EQ(kResultOk, book.Recalc("C1"));
    EXPECT_EQ("12000", book.Get("C1"));
}

TEST_P(LongFormulas, NestingThatTheTextBoundsKeepsItsLimit) {
    EvalBook book(GetParam());
    // Parentheses inside a long chain: each costs a level, the chain around them none.
    std::u16string nested = Chain(u"1", u"+", u"1", 3000) + u"+" + std::u16string(900, u'(') +
                            u"1" + std::u16string(900, u')');
    EXPECT_EQ("3001", book.Eval(nested));
    // A chain in the right operand of each of many nested sums: levels add up only by nesting.
    std::u16string right;
    for (int i = 0; i < 400; ++i)
        right += u"1+(";
    right += Chain(u"1", u"+", u"1", 2000) + std::u16string(400, u')');
    EXPECT_EQ("2400", book.Eval(right));
}

INSTANTIATE_TEST_SUITE_P(Stores, LongFormulas,
                         ::testing::Values(CellStore::Plain, CellStore::Paged),
                         [](const auto& info) {
                             return info.param == CellStore::Plain ? "Plain" : "Paged";
                         });

TEST(LongFormulaText, AHundredKilobytesParse) {
    EvalBook book;
    // 100,000 units in terms of ten: 10,000 constants and their sums (the node indices of an
    // expression are 16-bit, so a formula holds at most 65,535 nodes).
    std::u16string text = Chain(u"123456789", u"+", u"123456789", 10000);
    ASSERT_EQ(99999u, text.size());
    xls_packed_expr_t packed = book.Parse(text, "H1");
    EXPECT_EQ(19999, packed.count);
    expr_free(&packed, 1);
    // With calls, whose name nodes the parser drops again at the end.
    text = Chain(u"SUM(A1:B2,3.5)", u"*", u"SUM(A1:B2,3.5)", 6700);
    EXPECT_GT(text.size(), 100000u);
    packed = book.Parse(text, "H1");
    EXPECT_EQ(6700 * 4 - 1, packed.count);
    expr_free(&packed, 1);
    // Past 65,535 nodes the text is refused, not truncated.
    text = Chain(u"1", u"+", u"1", 40000);
    xls_parser_error_t error{};
    packed = {};
    ASSERT_EQ(kResultOk, xls_parser(formulatest::U(text).data(), nullptr, book.sheet(0), 7, 0,
                                    &error, &packed));
    EXPECT_EQ(uint32_t(XLS_PARSE_ERROR), error.code);
    EXPECT_EQ(nullptr, packed.nodes);
}

} // namespace

} // namespace test_formula_long
