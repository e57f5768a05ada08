// Font width metrics: the families' telling widths, the measuring rules and face matching.
#include "sheet/core/base/font-metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks font measuring against fixed tables: text widths, vertical metrics and the family number
// chosen for a font record. The helper here hands a UTF-16 string and its length to the measuring
// call, which answers in units of 2,048 to the em. Family numbers link the tests: 0 to 3 are
// serif, 4 to 7 sans-serif and 8 to 11 fixed-pitch, each group in the order regular, bold, bold
// italic, italic, while 12 and 13 are symbol families that ignore style.
int32_t Width(int family, const std::u16string& text) {
    return fe_string_width(family, reinterpret_cast<const uint16_t*>(text.data()),
                           uint32_t(text.size()));
}

TEST(FontMetrics, TellingWidths) {
    struct Case {
        char16_t unit;
        int32_t serif, sans;
    } cases[] = {
        {u' ', 512, 569},   {u'0', 1024, 1139},   {u'9', 1024, 1139}, {u'A', 1479, 1366},
        {u'W', 1933, 1933}, {u'i', 569, 455},     {u'm', 1593, 1706}, {u'@', 1886, 2079},
        {0x259, 909, 1139}, {0xFFFC, 2048, 2048}, {0x1F, 0, 0},       {0x0600, 0, 0},
    };
    // Each unit is measured alone, so a wrong width is reported with its own code. Zero is a real
    // expectation here: 0x1F and 0x0600 must add nothing.
    for (const Case& c : cases) {
        const std::u16string text(1, c.unit);
        EXPECT_EQ(Width(0, text), c.serif) << int(c.unit);
        EXPECT_EQ(Width(4, text), c.sans) << int(c.unit);
    }
    // Widths simply add up: 2 x 1,139 = 2,278.
    EXPECT_EQ(Width(4, u"00"), 2278);
    EXPECT_EQ(Width(8, u"00"), 2458);
    EXPECT_EQ(Width(13, u"ab"), 2458);
    EXPECT_EQ(Width(20, u"00"), 2278);      // an unknown family measures as sans-serif
    EXPECT_EQ(Width(4, u"0\t0\x01"), 2278); // control characters add nothing
}

TEST(FontMetrics, RangesAndSpecialUnits) {
    for (int family = 0; family < 8; ++family) {
        SCOPED_TRACE(family);
        EXPECT_EQ(Width(family, u"\u4E00\u3001"), 3600); // ideograph and CJK punctuation
        EXPECT_EQ(Width(family, u"\u2015"), Width(family, u"\u2014"));
        // Without this check the equality above would also hold if both dashes measured 0.
        EXPECT_GT(Width(family, u"\u2014"), 0);
        EXPECT_GT(Width(family, u"\u20AC"), 0);       // euro sign, last of its range
        EXPECT_GT(Width(family, u"\u0416"), 0);       // Cyrillic
        EXPECT_GT(Width(family, u"\u03A9"), 0);       // Greek
        EXPECT_GT(Width(family, u"\uFB01"), 0);       // fi ligature
        EXPECT_EQ(Width(family, u"\u0300\u0200"), 0); // outside every range
    }
    // Bold is wider than regular in both families.
    EXPECT_GT(Width(1, u"mmm"), Width(0, u"mmm"));
    EXPECT_GT(Width(5, u"mmm"), Width(4, u"mmm"));
    // A null text measures 0 even when the length claims 3 units.
    EXPECT_EQ(fe_string_width(4, nullptr, 3), 0);
}

TEST(FontMetrics, FontInfo) {
    struct Case {
        int family;
        fe_info info;
    } cases[] = {
        {0, {2048, 1825, -443}},  {3, {2048, 1825, -443}},  {4, {2048, 1854, -434}},
        {7, {2048, 1854, -434}},  {8, {2048, 1705, -615}},  {11, {2048, 1705, -615}},
        {12, {2048, 1841, -432}}, {13, {2048, 2059, -450}}, {20, {2048, 1854, -434}},
        {-1, {2048, 1854, -434}},
    };
    // Style leaves these metrics alone: 0 and 3 agree, as do 4 and 7, and 8 and 11. Family numbers
    // that are not known, here 20 and -1, get the sans-serif values.
    for (const Case& c : cases) {
        fe_info info{};
        fe_font_info(c.family, &info);
        EXPECT_EQ(info.units_per_em, c.info.units_per_em) << c.family;
        EXPECT_EQ(info.ascent, c.info.ascent) << c.family;
        EXPECT_EQ(info.descent, c.info.descent) << c.family;
    }
    fe_font_info(0, nullptr); // ignored
}

TEST(FontMetrics, Match) {
    struct Case {
        const char16_t* name;
        uint8_t familyByte;
        uint16_t flags;
        uint16_t weight;
        int family;
    } cases[] = {
        {u"Arial", 0, 0, 400, 4},
        {u"Arial", 0, BIFF_FONT_BOLD, 700, 5},
        {u"Arial", 0, BIFF_FONT_ITALIC, 700, 6},
        {u"Arial", 0, BIFF_FONT_ITALIC, 400, 7},
        {u"Times New Roman", 0, BIFF_FONT_ITALIC, 400, 3},
        {u"Georgia", 2, 0, 500, 1}, // the name wins over the family byte; 500 is bold
        {u"Courier New", 0, BIFF_FONT_ITALIC | BIFF_FONT_BOLD, 700, 10},
        {u"Lucida Console", 0, 0, 700, 9},
        {u"Symbol", 0, BIFF_FONT_BOLD, 700, 13},
        {u"Wingdings", 0, BIFF_FONT_ITALIC, 400, 12},
        {u"ZapfDingbats", 0, 0, 400, 12},
        {u"Zapf Dingbats", 0, 0, 400, 4},
        {u"Univers 67 CondensedBold", 0, 0, 700, 5},
        {u"Univers 67 CondensedBold", 0, BIFF_FONT_ITALIC, 700, 5},
        {u"arial", 1, 0, 400, 0}, // names compare exactly: the family byte decides
        {u"Unknown", 3, 0, 400, 8},
        {u"Unknown", 2, 0, 700, 5},
        {u"Unknown", 0, 0, 400, 4},
        {u"Unknown", 5, BIFF_FONT_ITALIC, 400, 7}, // the default takes the style too
        {nullptr, 1, 0, 400, 0},
    };
    // The name is tried first, then the family byte (1 serif, 2 sans-serif, 3 fixed-pitch), then
    // the fallback. The style is added to the group's first number: Courier New, italic at weight
    // 700, gives 8 + 2 = 10. Weight alone is enough for bold, as Lucida Console at 700 without
    // flags gives 9.
    for (const Case& c : cases) {
        biff_font font{};
        font.name = reinterpret_cast<const uint16_t*>(c.name);
        font.family = c.familyByte;
        font.flags = c.flags;
        font.weight = c.weight;
        // No case expects -1, so a call that leaves the result unset fails.
        int family = -1;
        fe_match(&font, &family, 4);
        // The label takes five units, so each name in the table needs at least five characters.
        EXPECT_EQ(family, c.family) << (c.name ? std::string(c.name, c.name + 5) : "null");
    }
    int family = -1;
    // With no font record the fallback comes back unchanged; trying 4 and then 8 shows that it is
    // not a constant.
    fe_match(nullptr, &family, 4);
    EXPECT_EQ(family, 4);
    fe_match(nullptr, &family, 8);
    EXPECT_EQ(family, 8);
}

} // namespace
