// The small texts of the sheet verbs: numbers in their shortest exact form, UTF-16 as UTF-8,
// and cell addresses.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ostx/sheet-book.h"

namespace test_sheet_text {

namespace {

std::string ToChars(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

/// SheetNumber is std::to_chars's shortest form; the short way, when it answers, prints the
/// same. Returns whether the short way answered.
bool Check(double value) {
    const std::string expected = ToChars(value);
    const std::string printed = SheetNumber(value);
    if (printed != expected)
        ADD_FAILURE() << printed << " printed for " << expected;
    char text[32];
    const size_t n = SheetShortNumber(value, text);
    if (n != 0 && std::string_view(text, n) != expected)
        ADD_FAILURE() << std::string(text, n) << " as the short form of " << expected;
    return n != 0;
}

TEST(OstxSheetNumber, ShortFormsAreToCharsShortestForm) {
    const double p50 = std::ldexp(1.0, 50), p53 = std::ldexp(1.0, 53);
    const struct {
        double value;
        bool shortWay;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {1, true},
        {-1, true},
        {0.5, true},
        {0.1, true},
        {0.3, true},
        {0.1 + 0.2, false},
        {1373.03, true},
        {-7483.66, true},
        {123456.789, true},
        {0.000001, false}, // "1e-06" is shorter than its fixed form
        {0.000012, false},
        {0.000123, true},
        {0.0000125, false}, // "1.2e-05"; seven places
        {0.001, true},
        {1e-7, false},
        {1234567.000001, true},
        // Round numbers: the scientific form when it is strictly shorter, fixed on a tie.
        {10000, true},
        {100000, false},
        {-100000, false},
        {120000, true},
        {1200000, true},
        {12000000, false},
        // Digits from 2^50 up are left to the general conversion.
        {p50 - 1, true},
        {-(p50 - 3), true},
        {p50 + 1, false},
        {p53, false},
        {p53 + 2, false},
        {1e15 + 1, true},
        {1125899906842.623, true},
        {1125899906842.625, false},
        {112589990684.2623, true},
        {2.5, true},
        {9.999999, true},
        {0.9999995, false},
        {1.0 / 3, false},
        {2.0 / 3 * 1000, false},
        {1e300, false},
        {5e-324, false},
        {std::numeric_limits<double>::denorm_min() * 3, false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.value), c.shortWay) << ToChars(c.value);
}

TEST(OstxSheetNumber, RandomValuesPrintAsToCharsDoes) {
    std::mt19937_64 random(20261216);
    const double tens[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    size_t decimals = 0, answered = 0;
    for (int i = 0; i < 1000000; ++i) {
        const int places = int(random() % 10);
        const uint64_t digits = random() >> (15 + random() % 49); // below 2^49
        const double decimal = double(digits) / tens[places];
        const bool negative = (random() & 1) != 0;
        double value = 0;
        switch (i % 4) {
        case 0: // a decimal; one of up to six places has a short form
            value = negative ? -decimal : decimal;
            break;
        case 1: { // any bits but a NaN's
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            if (std::isnan(value))
                value = 0;
            break;
        }
        case 2: // next to a decimal: no short form
            value = std::nextafter(decimal, negative ? 0.0 : 1e300);
            break;
        default: // a fraction of a power of two
            value = std::ldexp(double(digits), -int(random() % 64));
            break;
        }
        const bool shortWay = Check(value);
        if (i % 4 == 0 && places <= 6) {
            // Only a form the scientific notation beats is left to the general conversion.
            ++decimals;
            answered += shortWay ? 1 : 0;
            if (!shortWay)
                EXPECT_NE(ToChars(value).find('e'), std::string::npos) << ToChars(value);
        }
        if (testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(answered * 10, decimals * 9);
}

TEST(OstxSheetText, Utf16AsUtf8AppendedToWhatCameBefore) {
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain ASCII text", "plain ASCII text"},
        {u"caf\u00e9 au lait", "caf\xc3\xa9 au lait"},
        {u"\u20ac5", "\xe2\x82\xac"
                     "5"},
        {u"a\U0001F600b", "a\xf0\x9f\x98\x80"
                          "b"},                             // a surrogate pair inside ASCII
        {std::u16string(u"x\xd800y", 3), "x\xef\xbf\xbdy"}, // a lone surrogate: U+FFFD
        {std::u16string(u"x\xdc00", 2), "x\xef\xbf\xbd"},
        {std::u16string(u"\0tab\t", 5), std::string("\0tab\t", 5)},
    };
    for (const auto& c : cases) {
        const auto* units = reinterpret_cast<const uint16_t*>(c.units.data());
        EXPECT_EQ(SheetUtf8(units, c.units.size()), c.utf8);
        std::string line = "before\t";
        SheetAppendUtf8(&line, units, c.units.size());
        EXPECT_EQ(line, "before\t" + c.utf8);
    }
}

TEST(OstxSheetText, CellAddresses) {
    const struct {
        uint32_t col, row;
        const char* a1;
    } cases[] = {
        {0, 0, "A1"},
        {25, 9, "Z10"},
        {26, 99, "AA100"},
        {51, 0, "AZ1"},
        {52, 0, "BA1"},
        {701, 65535, "ZZ65536"},
        {702, 1048575, "AAA1048576"},
        {16383, 0, "XFD1"},
        {UINT32_MAX, UINT32_MAX, "MWLQKWV4294967296"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetA1(c.col, c.row), c.a1);
        std::string line = "Sheet1\t";
        SheetAppendA1(&line, c.col, c.row);
        EXPECT_EQ(line, std::string("Sheet1\t") + c.a1);
    }
}

} // namespace

} // namespace test_sheet_text
