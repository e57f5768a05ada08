// Built-in formats, the currency table, and reading and rewriting format texts for pickers.
#include <gtest/gtest.h>

#include <string>

#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"

namespace test_number_format {

namespace {

// Encodes one UTF-16 unit at a time; the result goes into trace and failure messages, not into
// comparisons.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        char bytes[4];
        // The encoder fills `bytes` and returns how many it wrote; being an argument, it runs
        // before append reads the buffer.
        out.append(bytes, encode_utf8_char(uint16_t(c), bytes));
    }
    return out;
}
std::u16string U(const char16_t* s) {
    return s;
}
// The pointer leads into the string's own zero-terminated buffer, so the string must outlive its
// use. For a temporary, as in P(c.text), that means until the end of the full expression.
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}
// A null pointer gives an empty string just as an empty text does, so tests that care about null
// compare the pointer itself.
std::u16string Text(const uint16_t* s) {
    std::u16string t;
    for (; s != nullptr && *s != 0; ++s)
        t += char16_t(*s);
    return t;
}

TEST(NumberFormat, BuiltInTexts) {
    const struct {
        uint32_t id;
        const char16_t* text; // null: no text
    } cases[] = {{0, u"General"},
                 {5, u"\"$\"#,##0_);(\"$\"#,##0)"},
                 {12, u"# ?/?"},
                 {13, u"# ?\?/?\?"},
                 {22, u"M/D/YYYY h:mm"},
                 {23, nullptr},
                 {30, nullptr},
                 {36, nullptr},
                 {37, u"#,##0_);(#,##0)"},
                 {44, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
                 {49, u"@"},
                 {50, nullptr},
                 {4000000000u, nullptr}};
    for (const auto& c : cases) {
        const uint16_t* got = xls_default_format_by_index(c.id, nullptr);
        if (c.text == nullptr)
            EXPECT_EQ(got, nullptr) << c.id;
        else
            EXPECT_EQ(Text(got), U(c.text)) << c.id;
    }
}

TEST(NumberFormat, CurrencyTableEndsAndPlacement) {
    // 99 is none of the placements expected here, so it shows whether a call wrote to the
    // variable.
    uint32_t placement = 99;
    EXPECT_EQ(Text(xls_currency_format(0, &placement)), u"$");
    EXPECT_EQ(placement, 0u);
    EXPECT_EQ(Text(xls_currency_format(29, &placement)), u"[$€-40C]");
    EXPECT_EQ(placement, 3u);
    EXPECT_EQ(Text(xls_currency_format(63, &placement)), u"[$R$ -416]");
    EXPECT_EQ(Text(xls_currency_format(70, &placement)), u"[$р.-419]");
    EXPECT_EQ(placement, 1u);
    // The valid indices run from 0 to 70. On either side of them the function returns null and
    // must leave the placement as the caller set it.
    placement = 99;
    EXPECT_EQ(xls_currency_format(-1, &placement), nullptr);
    EXPECT_EQ(xls_currency_format(71, &placement), nullptr);
    EXPECT_EQ(placement, 99u);
}

// Texts that fit no pattern as a whole come out as custom: "0.00;[Red]0.0" has sections with
// different decimals, and "0 x" has a stray letter. Where a text says nothing about decimals or
// currency, the description keeps two decimals and currency -1.
TEST(NumberFormat, ReadsDescriptions) {
    const struct {
        const char16_t* text;
        uint32_t category, decimals;
        int thousands, red, parens;
        int32_t currency;
        uint32_t choice; // date or time choice where the category has one
    } cases[] = {
        {u"#,##0.00_);[Red](#,##0.00)", kNfNumber, 2, 1, 1, 1, -1, 0},
        {u"0.0%", kNfPercent, 1, 0, 0, 0, -1, 0},
        {u"0%", kNfPercent, 0, 0, 0, 0, -1, 0},
        {u"[$€-407]#,##0.00", kNfCurrency, 2, 1, 0, 0, 34, 0},
        {u"#,##0.00\\ [$€-40C]", kNfCurrency, 2, 1, 0, 0, 29, 0},
        {u"\"$\"#,##0_);(\"$\"#,##0)", kNfCurrency, 0, 1, 0, 1, 0, 0},
        {u"0.00E+00", kNfScientific, 2, 0, 0, 0, -1, 0},
        {u"0.E+00", kNfScientific, 0, 0, 0, 0, -1, 0},
        {u"M/D/YY;@", kNfDate, 2, 0, 0, 0, -1, 2},
        {u"dd/mm/yyyy", kNfDate, 2, 0, 0, 0, -1, 8},
        {u"[$-409]h:mm AM/PM", kNfTime, 2, 0, 0, 0, -1, 1},
        {u"[h]:mm:ss", kNfTime, 2, 0, 0, 0, -1, 10},
        {u"#,##0;-#,##0", kNfCustom, 2, 0, 0, 0, -1, 0},
        {u"0.00;[Red]0.0", kNfCustom, 2, 0, 0, 0, -1, 0},
        {u"general", kNfGeneral, 2, 0, 0, 0, -1, 0},
        {u"@", kNfText, 2, 0, 0, 0, -1, 0},
        {u"0 x", kNfCustom, 2, 0, 0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        xls_nf_parser parser;
        // Held in a local because the parser works with the caller's buffer:
        // get_current_number_format can hand that very pointer back.
        const std::u16string text = c.text;
        parser.init(P(text), nullptr);
        const auto& d = parser.initial;
        SCOPED_TRACE(Utf8(text));
        EXPECT_EQ(d.category, c.category);
        // With the wrong category the other fields say little, so this case stops here and the
        // loop goes on to the next one.
        if (d.category != c.category)
            continue;
        EXPECT_EQ(d.decimals, c.decimals);
        EXPECT_EQ(d.thousands, c.thousands);
        EXPECT_EQ(d.red, c.red);
        EXPECT_EQ(d.parens, c.parens);
        EXPECT_EQ(d.currency, c.currency);
        // `choice` is an expectation for dates and times; in the other rows its 0 is not compared
        // with anything.
        if (c.category == kNfDate) {
            EXPECT_EQ(d.date_choice, c.choice);
        }
        if (c.category == kNfTime) {
            EXPECT_EQ(d.time_choice, c.choice);
        }
    }
}

// The letter m is the hard case: it is a month in "mmm" but minutes in "mm:ss" and in "[m]", where
// the brackets mark elapsed time. A date code also outweighs a percent sign, so "yyyy%" is a date.
TEST(NumberFormat, FormatFamilies) {
    const struct {
        const char16_t* text;
        uint32_t family;
    } cases[] = {{u"d-mmm-yy", kNfFamilyDate}, {u"mm:ss", kNfFamilyTime},
                 {u"h:mm", kNfFamilyTime},     {u"m/d/yyyy h:mm", kNfFamilyDateTime},
                 {u"[m]", kNfFamilyTime},      {u"0.0%", kNfFamilyPercent},
                 {u"#,##0", kNfFamilyPlain},   {u"mmm", kNfFamilyDate},
                 {u"AM/PM", kNfFamilyTime},    {u"yyyy%", kNfFamilyDate},
                 // Colours, conditions, locales, quoted text, escapes, spacing and fills hold
                 // letters that are not date codes.
                 {u"#,##0.00_);[Red](#,##0.00)", kNfFamilyPlain},
                 {u"[Yellow]0;[Magenta]-0", kNfFamilyPlain},
                 {u"[>=100]0;0.0", kNfFamilyPlain},
                 {u"0 \"days\"", kNfFamilyPlain},
                 {u"0\\d", kNfFamilyPlain},
                 {u"0_d", kNfFamilyPlain},
                 {u"*y0", kNfFamilyPlain},
                 {u"[$-409]m/d/yyyy", kNfFamilyDate},
                 {u"[hh]:mm", kNfFamilyTime},
                 {u"[ss]", kNfFamilyTime},
                 {u"[Red][h]", kNfFamilyTime},
                 {u"yyyy \"h\"", kNfFamilyDate}};
    for (const auto& c : cases)
        EXPECT_EQ(xls_nf_parser::format_family(P(c.text)), c.family) << Utf8(c.text);
}

// The text is 10 units plus 100 times 10, so 1,010 in all. A description that kept it in a short
// fixed buffer would cut it.
TEST(NumberFormat, LongCustomDateTextIsKeptWhole) {
    std::u16string text = u"yyyy-mm-dd";
    for (int k = 0; k < 100; ++k)
        text += u" \"padding\"";
    ASSERT_GT(text.size(), 600u);
    xls_nf_parser parser;
    parser.init(P(text), nullptr);
    ASSERT_EQ(parser.initial.category, kNfDate);
    EXPECT_EQ(Text(parser.initial.custom_date.data()), text);

    auto edited = parser.current;
    // Choice 10 selects the custom text. The rewrite carries custom_date whole and adds ";@", so
    // the result cannot be mistaken for the input handed back unchanged.
    edited.date_choice = 10;
    parser.make_changes(&edited, nullptr);
    const uint16_t* out = nullptr;
    parser.get_current_number_format(&out);
    EXPECT_EQ(Text(out), text + u";@");
}

// The currency rows have thousands at 0 and still give "#,##0", since currency formats group
// regardless. Currency 500, past the table's end at 70, falls back to a plain "$" in front. Red
// without parentheses repeats the number in a second section: "0.0;[Red]0.0".
TEST(NumberFormat, RewritesChangedDescriptions) {
    const struct {
        uint32_t category, decimals;
        uint8_t thousands, red, parens;
        int32_t currency;
        const char16_t* expected;
    } cases[] = {
        {kNfNumber, 2, 1, 1, 1, -1, u"#,##0.00_);[Red](#,##0.00)"},
        {kNfNumber, 0, 0, 0, 0, -1, u"0"},
        {kNfNumber, 1, 0, 1, 0, -1, u"0.0;[Red]0.0"},
        {kNfCurrency, 2, 0, 0, 0, 29, u"#,##0.00\\ [$€-40C]"},
        {kNfCurrency, 0, 0, 0, 1, 9, u"[$$-2C0A]\\ #,##0_);([$$-2C0A]\\ #,##0)"},
        {kNfCurrency, 1, 0, 0, 0, 500, u"$#,##0.0"},
        {kNfPercent, 0, 0, 0, 0, -1, u"0%"},
        {kNfPercent, 3, 0, 0, 0, -1, u"0.000%"},
        {kNfScientific, 0, 0, 0, 0, -1, u"0.E+00"},
        {kNfScientific, 3, 0, 0, 0, -1, u"0.000E+00"},
        {kNfText, 2, 0, 0, 0, -1, u"@"},
        {kNfGeneral, 2, 0, 0, 0, -1, u"General"},
    };
    for (const auto& c : cases) {
        xls_nf_parser parser;
        // No row expects "0.0000", so a change that got lost would show up as this text.
        const std::u16string initial = u"0.0000";
        parser.init(P(initial), nullptr);
        // Starting from the current description leaves the fields the table does not name, such as
        // the date choice, at the parser's own values.
        xls_nf_parser::inf next = parser.current;
        next.category = c.category;
        next.decimals = c.decimals;
        next.thousands = c.thousands;
        next.red = c.red;
        next.parens = c.parens;
        next.currency = c.currency;
        parser.make_changes(&next, nullptr);
        const uint16_t* out = nullptr;
        parser.get_current_number_format(&out);
        EXPECT_EQ(Text(out), U(c.expected));
    }
}

TEST(NumberFormat, ChangingBackRestoresTheInitialTextExactly) {
    const std::u16string initial = u"#,##0.00_);[Red](#,##0.00)";
    xls_nf_parser parser;
    parser.init(P(initial), nullptr);
    auto edited = parser.current;
    edited.decimals = 0;
    parser.make_changes(&edited, nullptr);
    const uint16_t* out = nullptr;
    parser.get_current_number_format(&out);
    EXPECT_EQ(Text(out), u"#,##0_);[Red](#,##0)");
    EXPECT_TRUE(parser.changed);

    // Handing the initial description back must undo the edit: the pointer returned is the first
    // text again and `changed` is cleared.
    auto back = parser.initial;
    parser.make_changes(&back, nullptr);
    parser.get_current_number_format(&out);
    EXPECT_EQ(out, P(initial)); // the caller's own text, not a rewrite
    EXPECT_FALSE(parser.changed);
}

// Two descriptions are equal when their categories match and so do the fields which that category
// uses. Leftovers in other fields must not count as a change.
TEST(NumberFormat, DescriptionsCompareByTheirCategoryFields) {
    xls_nf_parser::inf a, b;
    a.category = b.category = kNfPercent;
    a.thousands = 1; // not a percentage field
    EXPECT_TRUE(nf_infos_equal(a, b));
    b.decimals = 5;
    EXPECT_FALSE(nf_infos_equal(a, b));
    // Fresh defaults, so that the decimals set for the percentage do not carry over into the
    // currency checks.
    a = b = xls_nf_parser::inf();
    a.category = b.category = kNfCurrency;
    a.thousands = 1; // currency formats always group
    EXPECT_TRUE(nf_infos_equal(a, b));
    b.currency = 3;
    EXPECT_FALSE(nf_infos_equal(a, b));
    a = b = xls_nf_parser::inf();
    a.category = b.category = kNfDate;
    a.date_choice = b.date_choice = 10;
    a.custom_date = {'d', 0};
    b.custom_date = {'m', 0};
    EXPECT_FALSE(nf_infos_equal(a, b));
    a.date_choice = b.date_choice = 2; // the custom text only counts for choice 10
    EXPECT_TRUE(nf_infos_equal(a, b));
    a.category = kNfGeneral;
    b.category = kNfText;
    EXPECT_FALSE(nf_infos_equal(a, b));
}

} // namespace

namespace {

TEST(NumberFormat, LocaleBuiltInsAndDefaults) {
    xls_locale uk{};
    ASSERT_EQ(xls_init_locale_formats(&uk, OST_LOCALE_UK), kResultOk);
    EXPECT_EQ(Text(xls_default_format_by_index(22, &uk)), u"D/M/YYYY h:mm");
    EXPECT_EQ(Text(xls_default_format_by_index(14, &uk)), Text(uk.format_text[XLS_LOCALE_FMT_14]));
    // A locale does not fill the gaps in the built-in list: 30 has no text here either.
    EXPECT_EQ(xls_default_format_by_index(30, &uk), nullptr);
    xls_locale us{};
    ASSERT_EQ(xls_init_locale_formats(&us, OST_LOCALE_DEFAULT), kResultOk);
    EXPECT_EQ(Text(xls_default_format_by_index(22, &us)), u"M/D/YYYY h:mm");

    // The locale's own date formats are recognised and written back.
    uint16_t own[] = {'d', 'd', '.', 'm', 'm', '.', 'y', 'y', 'y', 'y', 0};
    // The locale only points at this array and its text; both are locals that last to the end of
    // the test.
    uint16_t* list[] = {own};
    uk.date_formats = list;
    uk.date_format_count = 1;
    xls_nf_parser parser;
    parser.init(own, &uk);
    EXPECT_EQ(parser.initial.category, kNfDate);
    // Choice 0 is the position of the matched text in the locale's date_formats.
    EXPECT_EQ(parser.initial.date_choice, 0u);
    // Without a locale the currency of such a text is -1; with one it is the locale's default.
    EXPECT_EQ(parser.initial.currency, uk.default_currency);
    const std::u16string other = u"0.0";
    // The same parser is initialised again, so nothing of the first text may remain. This text is
    // a plain number, which makes the switch to kNfDate below a real change.
    parser.init(P(other), &uk);
    auto edited = parser.current;
    edited.category = kNfDate;
    edited.date_choice = 0;
    parser.make_changes(&edited, &uk);
    const uint16_t* out = nullptr;
    parser.get_current_number_format(&out);
    EXPECT_EQ(Text(out), u"dd.mm.yyyy;@");
}

} // namespace

} // namespace test_number_format
