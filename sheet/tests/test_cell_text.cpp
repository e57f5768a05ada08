// Cell display text, formula-bar text and typed input.
#include "formula-fixture.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace test_cell_text {

using namespace formulatest;

namespace {

// Zero-fills a locale and then loads the settings of the given type. A failed load is reported as
// a non-fatal failure, so the object still exists and the test runs on.
struct Locale {
    xls_locale loc{};
    explicit Locale(ost_locale_type_t type) {
        EXPECT_EQ(kResultOk, xls_init_locale_formats(&loc, type));
    }
};

// Builds a calendar day for the fixed clock. struct tm counts years from 1900 and months from 0,
// so Day(2026, 6, 15) stores 126, 5 and 15. The time of day stays at midnight, and out-of-range
// values are not normalised.
struct tm Day(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
}

// What typing gives, as "kind value | format | flags" or "error code start end".
std::string Type(const std::u16string& text, const uint16_t* format = nullptr,
                 const xls_locale* locale = nullptr, xls_sheet_t* sheet = nullptr) {
    // Left unset on purpose: the call below fills it, and it is not read if that call fails.
    xls_autoformat_result r;
    // The units are kept in a named vector so that the pointer stays valid during the call. The
    // length goes separately, taken from the original string.
    auto units = U(text);
    ResultCode rc = xls_autoformat_edit_string(sheet, 0, 0, format, units.data(),
                                               int32_t(text.size()), locale, &r, nullptr);
    // A failed call and a typing mistake are told apart. Here the call itself failed; a formula
    // that does not parse comes back as a successful call with r.error set, as "=SUM(" does with
    // code 6 and span 4 to 4.
    if (rc != kResultOk)
        return "rc " + std::to_string(rc);
    if (r.error.code)
        return "error " + std::to_string(r.error.code) + " " + std::to_string(r.error.start) + " " +
               std::to_string(r.error.end);
    std::string out;
    const xls_value_t& v = r.value;
    // The outer kind is tested first because a formula carries an expression tree to dump, while
    // plain values are told apart by the basic kind.
    if (v.kind == XLS_VALUE_FORMULA) {
        out = "formula " + Dump(&v.formula.expr);
    } else {
        switch (v.basic.kind) {
        case XLS_BASIC_EMPTY:
            out = "empty";
            break;
        case XLS_BASIC_INTEGER:
            out = "int " + std::to_string(v.basic.integer);
            break;
        case XLS_BASIC_DOUBLE:
            out = "num " + Number(v.basic.number);
            break;
        case XLS_BASIC_STRING:
            out = "text " + N(S(v.basic.string));
            break;
        case XLS_BASIC_BOOL:
            out = std::string("bool ") + (v.basic.boolean ? "1" : "0");
            break;
        case XLS_BASIC_ERROR:
            out = "error-value " + std::to_string(v.basic.error);
            break;
        default:
            out = "?";
        }
    }
    // The format belongs to the expected text because typing can choose one: "50%" gives both 0.5
    // and "0%". Flags are added when nonzero, so a leading apostrophe shows up as a trailing "|
    // 1".
    out += " | " + N(S(r.format));
    if (r.flags)
        out += " | " + std::to_string(r.flags);
    // By now the string value and the format have been copied into out, so the result that holds
    // them can be released.
    xls_autoformat_result_free(&r);
    return out;
}

TEST(TypedInput, ReadsWhatWasTyped) {
    // A date typed without a year takes it from the clock. With 2026 fixed, "1/2" is 2 January
    // 2026, serial 46024; without this scope the expected number would change with the year.
    XlsClockScope clock(Day(2026, 6, 15));
    // Pairs of typed text and the summary from Type. Two-digit years split between centuries:
    // "1/2/10" is 2010 (40180) but "1/2/45" is 1945 (16439). Times are fractions of a day, so
    // "30:15.5" is 1815.5 / 86400 = 0.0210127. Input that almost fits a pattern, such as "1,23",
    // "13/1/2010" or "25:00", stays text.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", "empty | General"},
        {u"abc", "text abc | General"},
        {u"'123", "text 123 | General | 1"},
        {u"==1", "text ==1 | General"},
        {u"=", "text = | General"},
        {u"=1+2", "formula (+ 1 2) | General"},
        {u"=SUM(", "error 6 4 4"},
        {u"42", "int 42 | General"},
        {u" 42 ", "int 42 | General"},
        {u"-1.5", "num -1.5 | General"},
        {u"1e3", "num 1000 | 0.00E+00"},
        {u"TRUE", "bool 1 | General"},
        {u"false", "bool 0 | General"},
        {u"#N/A", "error-value 42 | General"},
        {u"50%", "num 0.5 | 0%"},
        {u"12.5%", "num 0.125 | 0.00%"},
        {u"%50", "num 0.5 | 0%"},
        {u"1,234%", "num 12.34 | 0%"},
        {u"$1,234.50", "num 1234.5 | $#,##0.00"},
        {u"$5", "num 5 | $#,##0"},
        {u"5$", "num 5 | #,##0\\ [$$-C0C]"},
        {u"\u20AC1,234.50", "num 1234.5 | [$\u20AC-2]\\ #,##0.00"},
        {u"12\u20AC", "num 12 | #,##0\\ [$\u20AC-1]"},
        {u"\u00A37", "num 7 | [$\u00A3-809]#,##0"},
        {u"1,234", "num 1234 | #,##0"},
        {u"1,234,567.25", "num 1234567.25 | #,##0.00"},
        {u"1,23", "text 1,23 | General"},
        {u"1,2345", "text 1,2345 | General"},
        {u",123", "text ,123 | General"},
        {u"1/2", "num 46024 | M/D/YYYY"},
        {u"1/2/2010", "num 40180 | M/D/YYYY"},
        {u"1/2/10", "num 40180 | M/D/YYYY"},
        {u"1/2/45", "num 16439 | M/D/YYYY"},
        {u"13/1/2010", "text 13/1/2010 | General"},
        {u"2/30/2010", "text 2/30/2010 | General"},
        {u"1/2/3/4", "text 1/2/3/4 | General"},
        {u"1/2/2010 12:00", "num 40180.5 | M/D/YYYY h:mm"},
        {u"9:30 PM", "num 0.89583333333333337 | [$-409]h:mm AM/PM;@"},
        {u"9:30:15 am", "num 0.39600694444444445 | [$-409]h:mm:ss AM/PM;@"},
        {u"12:00 AM", "num 0 | [$-409]h:mm AM/PM;@"},
        {u"13:00 PM", "text 13:00 PM | General"},
        {u"12:30", "num 0.52083333333333337 | h:mm"},
        {u"0:30:15.5", "num 0.021012731481481483 | h:mm:ss"},
        {u"30:15.5", "num 0.021012731481481483 | h:mm:ss"},
        {u"25:00", "text 25:00 | General"},
        // Outside the double range a typed number is text; below it, zero.
        {u"1e400", "text 1e400 | General"},
        {u"-1E400", "text -1E400 | General"},
        {u"1e400%", "text 1e400% | General"},
        {u"$1e400", "text $1e400 | General"},
        {u"1e-400", "num 0 | 0.00E+00"},
        {u"1.7976931348623157e308", "num 1.7976931348623157e+308 | 0.00E+00"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(want, Type(text)) << N(text);
}

TEST(TypedInput, FormatsOfTheCellTakePart) {
    // Columns are typed text, the cell's format, and the result. Under "0%" a bare 5 means 5
    // percent and gives 0.05, under "@" digits stay text, and an existing "0.0%" is not replaced
    // by the "0%" that typing "50%" would otherwise choose.
    const std::tuple<std::u16string, std::u16string, std::string> cases[] = {
        {u"50%", u"0.0%", "num 0.5 | 0.0%"}, {u"5", u"0%", "num 0.050000000000000003 | 0%"},
        {u"123", u"@", "text 123 | @"},      {u"abc", u"0.00", "text abc | 0.00"},
        {u"7", u"0.00", "int 7 | 0.00"},
    };
    // The temporary vector from U lives until the end of the full expression, which covers the
    // call to Type. Type returns its own string, so nothing points into the vector afterwards.
    for (const auto& [text, format, want] : cases)
        EXPECT_EQ(want, Type(text, U(format).data())) << N(text);
}

TEST(TypedInput, DayFirstLocaleAndOtherSeparators) {
    // Day first turns "1/2/2010" into 1 February, serial 40210, which is 30 days after the 40180
    // that the same text gives by default.
    Locale uk(OST_LOCALE_UK);
    EXPECT_EQ("num 40210 | D/M/YYYY", Type(u"1/2/2010", nullptr, &uk.loc));
    EXPECT_EQ("num 40180 | D/M/YYYY", Type(u"2/1/2010", nullptr, &uk.loc));
    // 13 cannot be a month in either position, so swapping day and month does not rescue the text.
    EXPECT_EQ("text 13/13/2010 | General", Type(u"13/13/2010", nullptr, &uk.loc));
    EXPECT_EQ("num 40210.75 | D/M/YYYY h:mm", Type(u"1/2/2010 18:00", nullptr, &uk.loc));
    // A hand-made locale with just the separators and the date order set. The dot is both the
    // thousands and the date separator, so "1.234,5" has to be read as a number and "1.2.2010" as
    // a date.
    xls_locale de{};
    de.decimal_char = ',';
    de.thousands_char = '.';
    de.date_sep = '.';
    de.date_order = XLS_DATE_ORDER_DMY;
    // The chosen format is written with a comma for groups and a dot for decimals, even though the
    // typed text used them the other way round.
    EXPECT_EQ("num 1234.5 | #,##0.00", Type(u"1.234,5", nullptr, &de));
    EXPECT_EQ("num 1.5 | General", Type(u"1,5", nullptr, &de));
    EXPECT_EQ("num 0.125 | 0.00%", Type(u"12,5%", nullptr, &de));
    EXPECT_EQ("num 40210 | D/M/YYYY", Type(u"1.2.2010", nullptr, &de));
    // With the comma taken as decimal sign, the semicolon separates arguments: the sum has two of
    // them, 1.5 and 2, not three.
    EXPECT_EQ("formula f4(1.5 2) | General", Type(u"=SUM(1,5;2)", nullptr, &de));
}

TEST(TypedInput, DatesInA1904Workbook) {
    Book book({u"S"});
    // Set before typing, because the date system is found through the sheet passed to Type. The
    // serial of a date is then 1462 lower: 40180.5 becomes 38718.5.
    book.wb->dates_1904 = 1;
    EXPECT_EQ("num 38718.5 | M/D/YYYY h:mm",
              Type(u"1/2/2010 12:00", nullptr, nullptr, book.sheet(0)));
    // A time without a date has no day to shift, so noon stays 0.5 in either date system.
    EXPECT_EQ("num 0.5 | h:mm", Type(u"12:00", nullptr, nullptr, book.sheet(0)));
}

TEST(TypedInput, FormulasMayBeForbidden) {
    xls_autoformat_result r;
    auto units = U(u"=1+2");
    // With this flag set, "=1+2" is kept as a plain string. The typing tests above pass null here
    // and get a formula from the same text.
    auto_format_help_t help{true};
    ASSERT_EQ(kResultOk, xls_autoformat_edit_string(nullptr, 0, 0, nullptr, units.data(), 4,
                                                    nullptr, &r, &help));
    EXPECT_EQ(uint32_t(XLS_BASIC_STRING), r.value.basic.kind);
    xls_autoformat_result_free(&r);
}

TEST(TypedInput, YearsAndGroupedNumbers) {
    // Years come back as offsets from 1900, as in struct tm. 0 to 29 mean 2000 onwards (29 gives
    // 129), 30 to 99 stay in the 1900s, a full year such as 2010 gives 110, and 150 passes through
    // unchanged.
    const std::pair<int32_t, int32_t> years[] = {{0, 100},  {29, 129},   {30, 30},  {99, 99},
                                                 {1900, 0}, {2010, 110}, {150, 150}};
    for (auto [year, want] : years)
        EXPECT_EQ(want, number_to_year(year)) << year;
    // extra is one code unit that may follow the number, or 0 for none. value counts only for text
    // that is accepted.
    struct Case {
        std::u16string text;
        uint16_t extra;
        bool rejected;
        double value;
    };
    // "1,234%" passes when '%' is named as the extra unit, and the value stays 1234, so dividing
    // by 100 is left to the caller. "1234" is rejected because it has no group separator.
    const Case cases[] = {
        {u"1,234", 0, false, 1234},    {u" 12,345,678.5 ", 0, false, 12345678.5},
        {u"1,234%", '%', false, 1234}, {u"-1,000", 0, false, -1000},
        {u"1234", 0, true, 0},         {u"1,23", 0, true, 0},
        {u",123", 0, true, 0},         {u"1,2345", 0, true, 0},
        {u"1,234x", 0, true, 0},       {u"1,234%", 0, true, 0},
    };
    for (const Case& c : cases) {
        double d = -1;
        // Starts as the opposite of the expected answer, so a call that forgets to write the flag
        // fails the test.
        bool rejected = !c.rejected;
        // Rejected text is not an error: the call still returns kResultOk and reports through the
        // flag.
        ASSERT_EQ(kResultOk,
                  xls_parse_grouped_number(U(c.text).data(), c.extra, &d, nullptr, &rejected));
        EXPECT_EQ(c.rejected, rejected) << N(c.text);
        // After a rejection the number has no defined meaning here, so it is not compared.
        if (!c.rejected) {
            EXPECT_EQ(c.value, d) << N(c.text);
        }
    }
}

TEST(TypedInput, MatchSimple) {
    // Left unset, since it is read just after a match that returned true.
    xls_value_t v;
    EXPECT_FALSE(xls_format_match_simple(U(u"-").data(), nullptr, &v));
    EXPECT_FALSE(xls_format_match_simple(U(u"+").data(), nullptr, &v));
    EXPECT_FALSE(xls_format_match_simple(U(u"12a").data(), nullptr, &v));
    EXPECT_FALSE(xls_format_match_simple(U(u"#nope").data(), nullptr, &v));
    ASSERT_TRUE(xls_format_match_simple(U(u"#DIV/0!").data(), nullptr, &v));
    EXPECT_EQ(uint32_t(BIFF_ERR_DIV0), v.basic.error);
    // 99999999999 is beyond the 32-bit limit of 2147483647, so it must come back as a double and
    // not as a wrapped integer.
    ASSERT_TRUE(xls_format_match_simple(U(u"99999999999").data(), nullptr, &v));
    EXPECT_EQ(uint32_t(XLS_BASIC_DOUBLE), v.basic.kind);
    // Trailing spaces do not spoil the match, and a small whole number stays an integer.
    ASSERT_TRUE(xls_format_match_simple(U(u"-7  ").data(), nullptr, &v));
    EXPECT_EQ(-7, v.basic.integer);
}

// Formats a value and returns the text, or "rc" if the call fails, which no expected text equals.
// Width 0 means that no fitting takes place, and a null format is handed on as null. flags is
// written on success.
std::u16string Display(const xls_value_t& value, const char16_t* format, uint32_t width = 0,
                       const xls_locale* locale = nullptr, uint32_t* flags = nullptr) {
    // Kept in a local because p.format points into it until xls_format_cell returns.
    auto f = format ? U(format) : std::vector<uint16_t>{};
    xls_format_cell_params p{};
    p.value = &value;
    p.format = format ? f.data() : nullptr;
    p.width = width;
    p.locale = locale;
    if (xls_format_cell(&p) != kResultOk)
        return u"rc";
    // The text is allocated by the formatter and owned by the caller, so it is copied before being
    // freed.
    std::u16string s = S(p.text);
    std::free(p.text);
    if (flags)
        *flags = p.out_flags;
    return s;
}

TEST(DisplayText, NumbersThroughFormatsAndFitting) {
    xls_value_t n;
    xls_value_double(&n, 1234.5);
    EXPECT_EQ(u"1234.50", Display(n, u"0.00"));
    EXPECT_EQ(u"1,234.50", Display(n, u"#,##0.00", 200));
    // Too narrow: as many number signs as fit.
    std::u16string narrow = Display(n, u"#,##0.00", 20);
    // Checked first because an empty text would also equal a run of zero number signs. The exact
    // count is left open.
    EXPECT_FALSE(narrow.empty());
    EXPECT_EQ(std::u16string(narrow.size(), u'#'), narrow);
    // One unit of width has no room for even a single number sign, so the result is empty.
    EXPECT_EQ(u"", Display(n, u"#,##0.00", 1));
    xls_value_t big;
    xls_value_double(&big, 123456789012.0);
    std::u16string general = Display(big, nullptr, 40);
    // The bound leaves open how the twelve digits are shortened; what matters is that they do not
    // appear in full at width 40.
    EXPECT_LE(general.size(), 8u) << N(general);
    uint32_t flags = 0;
    xls_value_t neg;
    xls_value_long(&neg, -5);
    // The second section shows a negative number without its sign, so -5 becomes "5". That section
    // gives flag 1.
    EXPECT_EQ(u"5", Display(neg, u"0;[Red]0", 0, nullptr, &flags));
    EXPECT_EQ(1u, flags);
    EXPECT_EQ(u"-5", Display(neg, u"0", 0, nullptr, &flags));
    // flags still held 1 from the call before, so this also shows that 0 is written back.
    EXPECT_EQ(0u, flags);
}

TEST(DisplayText, FormatsThatShowNothingGiveTheEmptyText) {
    xls_value_t tiny, five, negative;
    // About 5e-13 rounds to zero, and "#" prints no digit for a zero, so "##" leaves nothing to
    // show.
    xls_value_double(&tiny, 5.00044450291171e-13);
    xls_value_long(&five, 5);
    xls_value_long(&negative, -5);
    struct Case {
        const xls_value_t* value;
        const char16_t* format;
    } cases[] = {{&five, u";;;"}, {&tiny, u"##"}, {&tiny, u"##;##;\"\""}, {&negative, u"0;"}};
    // Display returns "rc" on failure, so an empty result means that formatting succeeded with no
    // text.
    for (const Case& c : cases)
        EXPECT_EQ(u"", Display(*c.value, c.format)) << N(c.format);
}

TEST(DisplayText, OtherValues) {
    xls_value_t text;
    // The value takes over the duplicated string, which xls_free_value releases below.
    xls_value_string(&text, ucs2_dup(U(u"a long text that overflows").data()));
    // Text is given back whole even at width 5; number signs are for values such as the boolean
    // below, which at width 16 turns into two of them.
    EXPECT_EQ(u"a long text that overflows", Display(text, nullptr, 5));
    xls_free_value(&text);
    xls_value_t b;
    xls_value_bool(&b, 1);
    EXPECT_EQ(u"TRUE", Display(b, nullptr));
    EXPECT_EQ(u"##", Display(b, nullptr, 16));
    xls_value_t e;
    xls_value_error(&e, BIFF_ERR_NA);
    EXPECT_EQ(u"#N/A", Display(e, nullptr));
    xls_value_t empty;
    xls_value_empty(&empty);
    EXPECT_EQ(u"", Display(empty, nullptr, 10));
    xls_value_t range;
    xls_range_ref_t r{};
    ASSERT_EQ(kResultOk, xls_value_range(&range, &r));
    // A range has no single value to show, so it is displayed as an error and the call does not
    // fail.
    EXPECT_EQ(u"#VALUE!", Display(range, nullptr));
    xls_free_value(&range);
    xls_value_t date;
    xls_value_long(&date, 40180);
    EXPECT_EQ(u"1/2/2010", Display(date, u"m/d/yyyy"));
}

TEST(DisplayText, NumbersIntoABufferAreTheAllocatedText) {
    // Each value goes through both routes, the caller's buffer and the allocated text. The buffer
    // route takes numbers at width 0 and refuses the rest, including a number that has to be
    // fitted.
    xls_value_t sum, negative, date, tiny, big, huge, text, truth, error, range, numbers, texts;
    xls_value_double(&sum, 0.1 + 0.2);
    xls_value_long(&negative, -5);
    xls_value_long(&date, 40180);
    xls_value_double(&tiny, 5.00044450291171e-13);
    xls_value_double(&big, 123456789012.0);
    xls_value_double(&huge, 1e300);
    xls_value_string(&text, ucs2_dup(U(u"12").data()));
    xls_value_bool(&truth, 1);
    xls_value_error(&error, BIFF_ERR_NA);
    xls_range_ref_t r{};
    ASSERT_EQ(kResultOk, xls_value_range(&range, &r));
    // Arrays show their first element.
    ASSERT_EQ(kResultOk, xls_value_array(&numbers, 1, 2));
    ASSERT_EQ(kResultOk, xls_value_array_set(&numbers, 0, 0, &sum));
    ASSERT_EQ(kResultOk, xls_value_array(&texts, 1, 2));
    ASSERT_EQ(kResultOk, xls_value_array_set(&texts, 0, 0, &text));
    const struct {
        const xls_value_t* value;
        const char16_t* format;
        uint32_t width;
        bool number; // else the buffer is refused and xls_format_cell gives the text
    } cases[] = {
        {&sum, nullptr, 0, true},
        {&sum, u"0.00%", 0, true},
        {&negative, u"0;[Red]0", 0, true},
        {&date, u"m/d/yyyy", 0, true},
        {&tiny, u"##", 0, true},
        {&big, nullptr, 0, true},
        {&huge, u"0", 0, true},
        {&numbers, nullptr, 0, true},
        {&sum, nullptr, 40, false},
        {&text, nullptr, 0, false},
        {&truth, nullptr, 0, false},
        {&error, nullptr, 0, false},
        {&range, nullptr, 0, false},
        {&texts, nullptr, 0, false},
    };
    for (const auto& c : cases) {
        auto f = c.format ? U(c.format) : std::vector<uint16_t>{};
        xls_format_cell_params p{};
        p.value = c.value;
        p.format = c.format ? f.data() : nullptr;
        p.width = c.width;
        // One unit more than the longest text, for the terminating zero. 1e300 under "0" is the
        // row that strains the size.
        uint16_t buffer[kXlsDisplayTextUnits + 1];
        const int32_t n = xls_format_number_cell(&p, buffer);
        const std::u16string allocated = Display(*c.value, c.format, c.width);
        if (c.number) {
            // Stops the test before the buffer is read, since a refusal (-1) need not have filled
            // it. On success n is the length without the terminator.
            ASSERT_GE(n, 0) << N(allocated);
            EXPECT_EQ(S(buffer), allocated);
            EXPECT_EQ(size_t(n), allocated.size());
        } else {
            EXPECT_EQ(n, -1) << N(allocated);
        }
    }
    // These four were made by calls that allocate; the other values hold plain numbers, booleans
    // or error codes.
    for (xls_value_t* v : {&text, &range, &numbers, &texts})
        xls_free_value(v);
}

TEST(DisplayText, ShortDatesFollowTheLocalesOrder) {
    xls_value_t date;
    xls_value_long(&date, 40210); // 1 February 2010
    Locale us(OST_LOCALE_DEFAULT), uk(OST_LOCALE_UK);
    // Built-in format 14 is the short date, and its pattern depends on the locale: the same serial
    // shows as 2/1/2010 in one and as 01/02/2010 in the other.
    const uint16_t* usShort = xls_default_format_by_index(14, &us.loc);
    const uint16_t* ukShort = xls_default_format_by_index(14, &uk.loc);
    ASSERT_NE(nullptr, usShort);
    ASSERT_NE(nullptr, ukShort);
    // The cast just changes the name of a 16-bit unit, so that the pattern can go through Display,
    // which copies it.
    EXPECT_EQ(u"2/1/2010", Display(date, reinterpret_cast<const char16_t*>(usShort), 0, &us.loc));
    EXPECT_EQ(u"01/02/2010", Display(date, reinterpret_cast<const char16_t*>(ukShort), 0, &uk.loc));
}

// Returns the text offered for editing. kErrFailed becomes "failed" and other errors "rc", so that
// a refused range can be told from an unexpected error. row and col give the cell that relative
// references are written from.
std::u16string Bar(const xls_value_t& value, const char16_t* format,
                   const xls_locale* locale = nullptr, uint32_t flags = 0,
                   bool useCellFormat = false, xls_sheet_t* sheet = nullptr, int32_t col = 0,
                   int32_t row = 0) {
    auto f = format ? U(format) : std::vector<uint16_t>{};
    xls_formula_bar_params p{};
    p.sheet = sheet;
    p.row = row;
    p.col = col;
    p.value = &value;
    p.format = format ? f.data() : nullptr;
    p.locale = locale;
    p.flags = flags;
    ResultCode rc = xls_create_formula_bar_str(&p, useCellFormat);
    if (rc != kResultOk)
        return rc == kErrFailed ? u"failed" : u"rc";
    std::u16string s = S(p.text);
    std::free(p.text);
    return s;
}

TEST(FormulaBar, NumbersAsEditableText) {
    // Numbers are cut to 15 significant digits, so 0.1 + 0.2, stored as 0.30000000000000004, edits
    // as "0.3". Twelve digits are written in full and 1e20 with an exponent; on the small side
    // 1.5e-7 is still written out.
    const std::pair<double, std::u16string> cases[] = {
        {0.1 + 0.2, u"0.3"},
        {1.0 / 3, u"0.333333333333333"},
        {2.0 / 3, u"0.666666666666667"},
        {-0.5, u"-0.5"},
        {0, u"0"},
        {1234567.125, u"1234567.125"},
        {123456789012.0, u"123456789012"},
        {1e20, u"1e+20"},
        {1.5e-7, u"0.00000015"},
        {1e-25, u"1e-25"},
    };
    for (const auto& [value, want] : cases) {
        xls_value_t v;
        xls_value_double(&v, value);
        EXPECT_EQ(want, Bar(v, nullptr)) << value;
    }
    xls_locale de{};
    de.decimal_char = ',';
    xls_value_t v;
    xls_value_double(&v, 1.5);
    EXPECT_EQ(u"1,5", Bar(v, nullptr, &de));
}

TEST(FormulaBar, DatesTimesPercentsAndTexts) {
    Locale uk(OST_LOCALE_UK);
    xls_value_t dt;
    xls_value_double(&dt, 40180.5);
    // The cell shows a date alone, but the bar adds the time, so that editing does not lose the
    // half day in 40180.5.
    EXPECT_EQ(u"1/2/2010 12:00:00 PM", Bar(dt, u"m/d/yyyy"));
    EXPECT_EQ(u"2/1/2010 12:00:00", Bar(dt, u"m/d/yyyy", &uk.loc));
    xls_value_t d;
    xls_value_long(&d, 40180);
    EXPECT_EQ(u"1/2/2010", Bar(d, u"d-mmm-yy"));
    xls_value_t t;
    xls_value_double(&t, 0.75);
    EXPECT_EQ(u"6:00:00 PM", Bar(t, u"h:mm"));
    // With useCellFormat set, the cell's own "h:mm" is followed; without it the same 0.75 is
    // written as a full time with seconds.
    EXPECT_EQ(u"18:00", Bar(t, u"h:mm", nullptr, 0, true));
    xls_value_t p;
    xls_value_double(&p, 0.125);
    // The percent sign is kept but the format's decimal places are not: 0.125 under "0.00%" edits
    // as "12.5%".
    EXPECT_EQ(u"12.5%", Bar(p, u"0.00%"));
    xls_value_t s;
    xls_value_string(&s, ucs2_dup(U(u"abc").data()));
    EXPECT_EQ(u"abc", Bar(s, nullptr));
    EXPECT_EQ(u"'abc", Bar(s, nullptr, nullptr, XLS_BAR_QUOTE_TEXT));
    xls_free_value(&s);
    xls_value_t b;
    xls_value_bool(&b, 0);
    EXPECT_EQ(u"FALSE", Bar(b, nullptr));
    xls_value_t range;
    xls_range_ref_t r{};
    ASSERT_EQ(kResultOk, xls_value_range(&range, &r));
    EXPECT_EQ(u"failed", Bar(range, nullptr));
    xls_free_value(&range);
}

TEST(FormulaBar, ColouredAndQuotedNumberFormatsAreNotDates) {
    // The "d" of "[Red]", the "y" of "[Yellow]" and letters in quotes once made such cells
    // edit as dates ("1/0/1900" for 0).
    const struct {
        double value;
        const char16_t* format;
        const char16_t* want;
    } cases[] = {
        {0, u"#,##0.00_);[Red](#,##0.00)", u"0"}, {-2.5, u"#,##0.00_);[Red](#,##0.00)", u"-2.5"},
        {1234.5, u"[Yellow]0.0", u"1234.5"},      {7, u"0 \"days\"", u"7"},
        {40180, u"[$-409]m/d/yyyy", u"1/2/2010"},
    };
    // The last row guards the other direction: skipping "[$-409]" must still leave "m/d/yyyy"
    // recognised as a date.
    for (const auto& c : cases) {
        xls_value_t v;
        xls_value_double(&v, c.value);
        EXPECT_EQ(c.want, Bar(v, c.format)) << c.value;
    }
}

TEST(FormulaBar, FormulasAsTyped) {
    xls_autoformat_result r;
    auto units = U(u"=SUM(A1:B2)*2");
    // Length -1 lets the text end at its zero. Row and column 2 match those given to Bar below:
    // A1:B2 is relative, so reading and writing from different cells would change it.
    ASSERT_EQ(kResultOk, xls_autoformat_edit_string(nullptr, 2, 2, nullptr, units.data(), -1,
                                                    nullptr, &r, nullptr));
    EXPECT_EQ(u"=SUM(A1:B2)*2", Bar(r.value, nullptr, nullptr, 0, false, nullptr, 2, 2));
    xls_autoformat_result_free(&r);
    xls_value_t unparsed;
    xls_basic_value_t cached{};
    cached.kind = XLS_BASIC_INTEGER;
    cached.integer = 9;
    // An unparsed formula keeps its source text beside a cached result, here 9, and the bar shows
    // the source.
    ASSERT_EQ(kResultOk, xls_create_unparsed_expr_value(&unparsed, &cached, U(u"=FOO()").data(),
                                                        XLS_EXPR_UNPARSED));
    EXPECT_EQ(u"=FOO()", Bar(unparsed, nullptr));
    // With the shared flag the source is no longer shown and the cached 9 takes its place. The
    // flag is cleared again so that the value is released in the state it was created in.
    unparsed.formula.expr.flags |= XLS_EXPR_SHARED;
    EXPECT_EQ(u"9", Bar(unparsed, nullptr));
    unparsed.formula.expr.flags &= uint16_t(~XLS_EXPR_SHARED);
    xls_free_value(&unparsed);
}

TEST(FormattedStringToValue, ReadsByTheFormatsCategory) {
    struct Case {
        std::u16string text;
        std::u16string format;
        std::string want;
    };
    const Case cases[] = {
        {u"1/2/2010", u"m/d/yyyy", "num 40180"},
        {u"abc", u"m/d/yyyy", "text abc"},
        {u"12", u"0%", "num 0.12"},
        {u"x", u"0%", "int 77"},
        {u"12abc", u"0%", "int 77"}, // a number followed by more reads nothing
        {u"12%", u"0%", "num 0.12"},
        {u"'abc", u"m/d/yyyy", "text abc"},
        {u"'abc", u"@", "text abc"},
        {u"5", u"General", "int 5"},
        {u"2.5", u"0.00", "num 2.5"},
        {u"x", u"0.00", "int 77"},
        {u"", u"0.00", "empty"},
    };
    for (const Case& c : cases) {
        xls_value_t v;
        // 77 marks a value left alone: "int 77" in the table means the text could not be read by
        // the format, though the call still returned kResultOk.
        xls_value_long(&v, 77);
        ASSERT_EQ(kResultOk, xls_formatted_string_to_value(nullptr, nullptr, U(c.text).data(),
                                                           U(c.format).data(), &v));
        std::string got;
        switch (v.basic.kind) {
        case XLS_BASIC_EMPTY:
            got = "empty";
            break;
        case XLS_BASIC_INTEGER:
            got = "int " + std::to_string(v.basic.integer);
            break;
        case XLS_BASIC_DOUBLE:
            got = "num " + Number(v.basic.number);
            break;
        case XLS_BASIC_STRING:
            got = "text " + N(S(v.basic.string));
            break;
        default:
            got = "?";
        }
        EXPECT_EQ(c.want, got) << N(c.text);
        xls_free_value(&v);
    }
}

TEST(EngineClock, FixedPerThreadAndRestored) {
    struct tm now {};
    {
        // Inside the scope the clock stands at 4 March 2001, tm_year 101, and typing "3/4" takes
        // its year from there, giving serial 36954.
        XlsClockScope scope(Day(2001, 3, 4));
        xls_clock_now(&now);
        EXPECT_EQ(101, now.tm_year);
        EXPECT_EQ(4, now.tm_mday);
        EXPECT_EQ("num 36954 | M/D/YYYY", Type(u"3/4"));
    }
    xls_clock_now(&now);
    // The real clock is back: a year after 2020 is asked for, which the fixed 101 would fail.
    EXPECT_GT(now.tm_year, 120);
}

} // namespace

} // namespace test_cell_text
