// Printing numbers through format texts: General, placeholders, sections and colours,
// scientific, fractions, dates in both date systems, elapsed time and overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "sheet/core/base/format-print.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "utf16-text.h"

namespace test_format_print {

namespace {

// Runs numbers through format texts and compares the result, converted to UTF-8, with the expected
// text. Print and PrintFitted wrap two overloads of xls_print_formatted_number: the first takes a
// format and also returns length and colour, the second prints General into a given width and
// font. Both convert their local buffer before returning, so a result stays valid on its own.
// Other tests call the fraction search, the section splitter and the fixed-form writer directly.
struct Printed {
    std::string text;
    uint32_t length;
    DRGBValue colour;
};

// A null format is passed on as null and prints as General, which differs from passing an empty
// text. The overload used here has no width, so nothing is fitted.
Printed Print(double value, const char* format, const xls_locale* locale = nullptr,
              bool date1904 = false) {
    const std::u16string f = format != nullptr ? U16(format) : u"";
    // One unit more than the longest result, for the terminating zero.
    uint16_t out[kXlsFormattedMax + 1];
    Printed p{};
    // Filled with 9s so that a colour the printer fails to write, including the plain "no colour"
    // answer, is noticed.
    p.colour = DRGBValue{9, 9, 9, 9};
    p.length = xls_print_formatted_number(
        value, date1904, locale,
        format != nullptr ? reinterpret_cast<const uint16_t*>(f.c_str()) : nullptr, out, &p.colour);
    p.text = Utf8(out);
    // The returned length must match the position of the terminator, for hashes as well as for
    // ordinary text.
    EXPECT_EQ(p.length, std::u16string(reinterpret_cast<const char16_t*>(out)).size());
    return p;
}

// What a value that cannot be shown prints as: the whole buffer filled, not just a column's width.
const std::string kHashes(kXlsFormattedMax, '#');

// Rounding works on decimal digits, half away from zero: 1.005 gives 1.01 although its binary
// value lies just below, and large numbers keep 16 digits before zeros follow. A lone negative
// section keeps the minus sign out, so -5 through "0;(0)" is (5). Serial 60 prints as 29 February
// 1900, which puts 1 March at 61. Times round to the shown unit and wrap: 0.9999999 of a day is
// 86,399.99 seconds, rounds to 86,400 and prints 0:00:00. Bracketed units do not wrap, so 1.5 days
// is 36 hours.
TEST(FormatPrint, Table) {
    const struct {
        double value;
        const char* format;
        const char* expected;
    } cases[] = {
        // General
        {1234.5, nullptr, "1234.5"},
        {0.1 + 0.2, "General", "0.3"},
        {1e11, "general", "1E+11"},
        {123456789012.0, nullptr, "1.23457E+11"},
        {1e-10, nullptr, "1E-10"},
        {-1.5e-12, nullptr, "-1.5E-12"},
        {1.2345678e100, nullptr, "1.2346E+100"},
        {0, nullptr, "0"},
        {-2.5, "@", "-2.5"},
        // Placeholders, grouping, rounding
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {0.125, "0.0%", "12.5%"},
        {42, "00000", "00042"},
        {1.5, "???.??", "  1.5 "},
        {0.5, "#.00", ".50"},
        {0, "#.00", "0.00"},
        {0.125, "0.00", "0.13"},
        {1.005, "0.00", "1.01"},
        {2.5, "0", "3"},
        {1234.5678, "#,##0.0#", "1,234.57"},
        {1234.5, "#,##0.0#", "1,234.5"},
        {5, "000,000", "000,005"},
        {12345678901234567890.0, "0", "12345678901234570000"},
        {-5, "0", "-5"},
        {-5, "0;[Red]0", "5"},
        {-5, "0;(0)", "(5)"},
        {-5, "0;@", "-5"},
        {5, "\"Total: \"0 \\k_)", "Total: 5 k "},
        {5, "[$€-407] 0", "€ 5"},
        {5, "0 [Blue]", "5 "},
        {5, "[>100]0.0;0", "5.0"},
        // Pictures
        {5551234567.0, "(###) ###-####", "(555) 123-4567"},
        {12, "0-00", "0-12"},
        // Scientific, three-digit exponents shown whole
        {12345, "0.00E+00", "1.23E+04"},
        {0.00012345, "0.00E+00", "1.23E-04"},
        {1e100, "0.00E+00", "1.00E+100"},
        {12345, "0.E+00", "1.E+04"},
        {12345, "0.0e-0", "1.2e4"},
        // Fractions
        {2.5, "# ?/?", "2 1/2"},
        {2.9, "# ?/?", "2 8/9"},
        {0.3, "?/8", "2/8"},
        {2.0, "# ?/?", "2    "},
        {3.14159, "# ?\?/?\?", "3 14/99"},
        {0.75, "?/?", "3/4"},
        {1.75, "?/?", "7/4"},
        // Dates and times, 1900 system
        {40179, "M/D/YYYY", "1/1/2010"},
        {60, "M/D/YYYY", "2/29/1900"},
        {59, "M/D/YYYY", "2/28/1900"},
        {61, "M/D/YYYY", "3/1/1900"},
        {0, "yyyy-mm-dd", "1900-01-00"},
        {2958465, "d mmmm yyyy", "31 December 9999"},
        {40179, "dddd, mmm d, yy", "Friday, Jan 1, 10"},
        {40179, "ddd mmmmm", "Fri J"},
        {0.75, "h:mm AM/PM", "6:00 PM"},
        {0.25, "hh:mm am/pm", "06:00 am"},
        {0.5, "h A/P", "12 P"},
        {1.5, "[h]:mm", "36:00"},
        {1.5, "[m]", "2160"},
        {1.5, "[s]", "129600"},
        {0.0006944444444, "[mm]:ss", "01:00"},
        {0.5 / 86400 * 3, "mm:ss.0", "00:01.5"},
        {0.99993, "h:mm:ss", "23:59:54"},
        {0.9999999, "h:mm:ss", "0:00:00"},
        {40179.5, "d-mmm-yy h:mm", "1-Jan-10 12:00"},
        {-1, "M/D/YYYY", kHashes.c_str()},
        {2958466, "M/D/YYYY", kHashes.c_str()},
        {1e250, "0%", kHashes.c_str()},
        {1e300, "0", kHashes.c_str()},
        {NAN, "0", kHashes.c_str()},
    };
    for (const auto& c : cases) {
        // A null format must be replaced here, because a std::string cannot be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.format != nullptr ? c.format : "(null)") + " with " +
                     std::to_string(c.value));
        EXPECT_EQ(Print(c.value, c.format).text, c.expected);
    }
}

TEST(FormatPrint, DateSystems) {
    // 1904: serial 0 is 1 January 1904, a Friday.
    EXPECT_EQ(Print(0, "dddd d/m/yyyy", nullptr, true).text, "Friday 1/1/1904");
    // The two systems lie 1,462 days apart: 38717 here and 38717 + 1462 = 40179 in the 1900 system
    // are the same day.
    EXPECT_EQ(Print(38717, "m/d/yyyy", nullptr, true).text, "1/1/2010");
    EXPECT_EQ(Print(38717 + 1462, "m/d/yyyy", nullptr, false).text, "1/1/2010");
    // Beyond year 9999 in the 1904 system cannot be shown.
    EXPECT_EQ(Print(2958465, "yyyy", nullptr, true).text, kHashes);
}

// An extra of 1 marks a colour set by the format, 0 none. The colour comes from the section that
// prints, so 5 through "0;[Red]0" has none. The first of two colours wins, and names match by
// exact case: "[red]" sets nothing.
TEST(FormatPrint, Colours) {
    const struct {
        double value;
        const char* format;
        int extra, r, g, b;
    } cases[] = {
        {-5, "0;[Red]0", 1, 255, 0, 0},       {5, "0;[Red]0", 0, 0, 0, 0},
        {5, "[Cyan]0[Blue]", 1, 0, 255, 255}, {5, "[red]0", 0, 0, 0, 0},
        {5, "[Yellow]0", 1, 255, 255, 0},     {5, nullptr, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Printed p = Print(c.value, c.format);
        SCOPED_TRACE(c.format != nullptr ? c.format : "(null)");
        EXPECT_EQ(p.colour.extra, c.extra);
        EXPECT_EQ(p.colour.red, c.r);
        EXPECT_EQ(p.colour.green, c.g);
        EXPECT_EQ(p.colour.blue, c.b);
    }
}

TEST(FormatPrint, DecimalCommaLocale) {
    xls_locale locale{};
    // Only the decimal character is set, yet thousands are then grouped with points. Format texts
    // keep the point for decimals and the comma for grouping whatever the locale: "#,##0.00"
    // prints 1.234.567,89.
    locale.decimal_char = ',';
    const struct {
        double value;
        const char* format;
        const char* expected;
    } cases[] = {{1234.5, nullptr, "1234,5"},     {1e11, nullptr, "1E+11"},
                 {1.5e11, nullptr, "1,5E+11"},    {1234567.891, "#,##0.00", "1.234.567,89"},
                 {12345, "0.00E+00", "1,23E+04"}, {0.5 / 86400 * 3, "ss.00", "01,50"}};
    for (const auto& c : cases)
        EXPECT_EQ(Print(c.value, c.format, &locale).text, c.expected) << c.value;
}

TEST(FormatPrint, OverflowFillsWithHashes) {
    // The 300 letters and one digit have to exceed kXlsFormattedMax for this test to reach the
    // overflow. The result is then all hashes, not a cut-off text.
    std::string literal(300, 'x');
    const std::string format = "\"" + literal + "\"0";
    const Printed p = Print(1, format.c_str());
    EXPECT_EQ(p.text, kHashes);
    EXPECT_EQ(p.length, kXlsFormattedMax);
}

TEST(FormatPrint, FractionApproximation) {
    const struct {
        double x;
        // The bound is the largest denominator allowed, and the sign goes with the numerator. For
        // 0.9 within 9, 8/9 misses by 0.011 and 7/8 by 0.025, so 8/9 is taken. A numerator too
        // large for 32 bits stops at 2147483647, as for 5e9.
        int32_t bound, num, den;
    } cases[] = {{0.5, 9, 1, 2},      {0.9, 9, 8, 9}, {-0.75, 9, -3, 4}, {3.14159265, 99, 311, 99},
                 {0.333333, 9, 1, 3}, {0, 9, 0, 1},   {1e-12, 99, 0, 1}, {5e9, 9, 2147483647, 1}};
    for (const auto& c : cases) {
        int32_t num = 0, den = 0;
        xls_nf_fraction_approx(c.x, c.bound, &num, &den);
        EXPECT_EQ(num, c.num) << c.x;
        EXPECT_EQ(den, c.den) << c.x;
    }
}

TEST(FormatPrint, SectionsAreCopiedWithoutColourAndConditions) {
    // The semicolon inside the quotes belongs to the literal and must not end the first section.
    const std::u16string format = u"[Red][<0]0.0\"a;b\";[Green]# ?/?;0;@";
    // The text has four sections but the array holds two, so the parser may fill no more than the
    // first two.
    xls_nf_section sections[2];
    ASSERT_EQ(xls_nf_parse_sections(reinterpret_cast<const uint16_t*>(format.c_str()), sections),
              kResultOk);
    EXPECT_EQ(Utf8(sections[0].text), "0.0\"a;b\"");
    EXPECT_TRUE(sections[0].has_colour);
    EXPECT_TRUE(sections[0].has_point);
    EXPECT_FALSE(sections[0].has_date);
    EXPECT_EQ(Utf8(sections[1].text), "# ?/?");
    EXPECT_TRUE(sections[1].has_fraction);
    EXPECT_EQ(sections[1].green, 255);
    // The section texts are heap copies that belong to the caller.
    free(sections[0].text);
    free(sections[1].text);
}

} // namespace

namespace {

// The null format selects General, the one format that is fitted to the width.
std::string PrintFitted(double value, uint32_t width, const biff_font* font,
                        const xls_locale* locale = nullptr) {
    uint16_t out[kXlsFormattedMax + 1];
    DRGBValue colour{};
    xls_print_formatted_number(value, false, width, font, locale, nullptr, out, &colour);
    return Utf8(out);
}

// The null font used in the table is measured as the 10-point face. Decimals go first: at 40
// pixels 123.457 takes about 36, while one more digit would need about 42. From 100,000 up the
// scientific form takes over when the whole number does not fit.
TEST(FormatPrint, GeneralFittedToWidth) {
    // Liberation Sans at 10 points: a digit is 1,139/2,048 em, about 5.6 pixels.
    const struct {
        double value;
        uint32_t width;
        const char* expected;
    } cases[] = {
        {123.456789123, 0, "123.456789123"}, // no width: General as it stands
        {123.456789123, 64, "123.4567891"},  // at most 11 units (12 with the sign)
        {-123.456789123, 64, "-123.4567891"},
        {123.456789123, 40, "123.457"}, // fewer decimals
        {12345.678, 20, "12346"},       // below 100,000: the whole digits stay
        {1234567.891, 30, "1E+06"},     // above: scientific, fewer decimals
        {1234567.891, 38, "1.2E+06"},
        {123456789012.0, 55, "1.2346E+11"},
        {123456789012.0, 1000, "1.23457E+11"},
        {1.5, 1, "2"}, // nothing fits: 0 decimals (rounded)
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintFitted(c.value, c.width, nullptr), c.expected)
            << c.value << " in " << c.width;
    // A larger font fits fewer digits; a format other than General is not fitted.
    static const uint16_t kArial[] = {'A', 'r', 'i', 'a', 'l', 0};
    biff_font big{};
    big.height = 400; // 20 points
    big.weight = 400;
    big.name = kArial;
    // At 20 points a digit takes about 11.1 pixels, so 123 fills 33 of the 40 and a fourth digit
    // would not fit.
    EXPECT_EQ(PrintFitted(123.456789123, 40, &big), "123");
    const std::u16string fixed = u"0.000";
    uint16_t out[kXlsFormattedMax + 1];
    DRGBValue colour{};
    xls_print_formatted_number(123.456789123, false, 10, nullptr, nullptr,
                               reinterpret_cast<const uint16_t*>(fixed.c_str()), out, &colour);
    // Seven characters are far wider than 10 pixels, but the fixed format prints in full.
    EXPECT_EQ(Utf8(out), "123.457");
}

/// "%.*f" of the value with its trailing zeros and then a trailing point removed, "-0" as "0".
std::string PrintfTrimmed(double value, int places) {
    char text[400];
    // The snprintf call is itself an argument, so the buffer is filled before the string is built
    // from it. Its return value serves as the length, which holds only while the text fits into
    // 400 characters.
    std::string s(text, size_t(std::snprintf(text, sizeof text, "%.*f", places, value)));
    // Without a point the zeros belong to the whole number: at 0 places, 100 would otherwise
    // shrink to 1.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // A small negative rounds to a signed zero: -4e-10 at 9 places is "-0.000000000", trimmed to
    // "-0".
    return s == "-0" ? "0" : s;
}

TEST(FormatPrint, FixedFormInIntegersIsPrintfs) {
    char text[40];
    auto fixed = [&](double value, int places) {
        // A length of 0 means that the form does not cover the input: a magnitude of 1e15 or more,
        // places outside 0 to 9, or a value that is not finite. The string is built from the
        // length, so no terminator is relied on.
        const size_t n = xls_nf_fixed_trimmed(value, places, text);
        return n == 0 ? std::string("(none)") : std::string(text, n);
    };
    // Ties of the exact binary value go to the even digit; below the last place rounds to 0.
    const struct {
        double value;
        int places;
        const char* expected;
    } cases[] = {
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {-0.5, 0, "0"},
        {-3.5, 0, "-4"},
        {0.0009765625, 9, "0.000976562"},
        {0.0029296875, 9, "0.002929688"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {-0.0, 9, "0"},
        {-4e-10, 9, "0"},
        {-6e-10, 9, "-0.000000001"},
        {0.1, 9, "0.1"},
        {1e10 + 0.1, 9, "10000000000.100000381"},
        {1373.03, 9, "1373.03"},
        {99999999999.99998, 9, "99999999999.999984741"},
        {1e-300, 9, "0"},
        {5e-324, 0, "0"},
        {999999999999999.9, 9, "999999999999999.875"},
        {1e15, 9, "(none)"},
        {-1e15, 0, "(none)"},
        {0.25, 10, "(none)"},
        {0.25, -1, "(none)"},
        {std::nan(""), 2, "(none)"},
        {HUGE_VAL, 2, "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixed(c.value, c.places), c.expected) << c.value << " to " << c.places;
    // Random values of every range the form covers, and halves of the last place.
    std::mt19937_64 random(1216);
    // The seed is fixed, and the loop ends at the first failure, including one from the table
    // above, instead of reporting thousands.
    for (int i = 0; i < 400000 && !testing::Test::HasFailure(); ++i) {
        const int places = int(random() % 10);
        double value;
        if (i % 2 == 0) {
            // Dropping 11 of 64 bits leaves 53, which a double holds exactly; ldexp then spreads
            // the values over many magnitudes.
            value = std::ldexp(double(random() >> 11), -int(random() % 110)); // below 2^53
            // Values up to 2^53, about 9.007e15, can be drawn, but from 1e15 the form gives
            // nothing to compare.
            if (!(value < 1e15))
                continue;
        } else { // a multiple of 2^-k: exact halves at the place printed
            // For example 1 x 2^-3 = 0.125 is a tie at two places and must give 0.12, the even
            // digit.
            value = std::ldexp(double(random() % 200000), -int(random() % 14));
        }
        if (random() & 1)
            value = -value;
        EXPECT_EQ(fixed(value, places), PrintfTrimmed(value, places)) << value;
    }
}

TEST(FormatPrint, LocaleTypes) {
    xls_locale germany{};
    // The locale is filled here before any printing uses it; the assertion ends the test if that
    // fails.
    ASSERT_EQ(xls_init_locale_formats(&germany, OST_LOCALE_GERMANY), kResultOk);
    EXPECT_EQ(Print(1234567.891, "#,##0.00", &germany).text, "1.234.567,89");
    EXPECT_EQ(Print(1.5e11, nullptr, &germany).text, "1,5E+11");
    // The locale's decimal comma also applies when General is fitted to a width.
    EXPECT_EQ(PrintFitted(1234.5, 100, nullptr, &germany), "1234,5");
    xls_locale uk{};
    ASSERT_EQ(xls_init_locale_formats(&uk, OST_LOCALE_UK), kResultOk);
    EXPECT_EQ(Print(40179.5, "d/m/yyyy h:mm", &uk).text, "1/1/2010 12:00");
}

} // namespace

} // namespace test_format_print
