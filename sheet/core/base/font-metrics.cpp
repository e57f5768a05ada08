/*
 * Measures text from built-in width tables, without opening a font. fe_match reduces a font record
 * to a family number, which fe_font_info and fe_string_width then use as an index into constant
 * tables. Both bring an unknown number back to FE_SANS first, so fe_match can pass on a caller's
 * default unchecked. Nothing here keeps state between calls.
 */
#include "sheet/core/base/font-metrics.h"

#include "sheet/core/base/font-metrics-data.h"
#include "sheet/core/base/ucs2-string.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// Indexed by family number, so the order of the rows must follow the family constants, even where
// neighbouring rows are equal.
constexpr fe_info kInfo[FE_FAMILY_COUNT] = {
    {2048, 1825, -443}, {2048, 1825, -443}, {2048, 1825, -443}, {2048, 1825, -443},
    {2048, 1854, -434}, {2048, 1854, -434}, {2048, 1854, -434}, {2048, 1854, -434},
    {2048, 1705, -615}, {2048, 1705, -615}, {2048, 1705, -615}, {2048, 1705, -615},
    {2048, 1841, -432}, {2048, 2059, -450},
};

constexpr int32_t kMonoAdvance = 1229;
constexpr int32_t kCjkAdvance = 1800;

// Every table index passes through here; a negative or too large family would otherwise read
// outside the tables.
int NormalFamily(int family) {
    return (family < 0 || family >= FE_FAMILY_COUNT) ? FE_SANS : family;
}

// Width of one UTF-16 unit in a proportional family. Control characters and units that no range
// covers count as 0, so they add nothing to a string's width.
int32_t UnitWidth(const FontWidthTable& table, uint16_t unit) {
    if (unit < 0x20)
        return 0;
    if (unit == 0x259)
        return table.schwa;
    if (unit == 0xFFFC)
        return 2048;
    // The search needs the ranges in ascending order and without overlap.
    const FontWidthRange* begin = table.ranges;
    const FontWidthRange* end = table.ranges + table.range_count;
    // The first range whose last unit is not below the unit.
    const FontWidthRange* r = std::lower_bound(
        begin, end, unit, [](const FontWidthRange& range, uint16_t u) { return range.last < u; });
    // The range found may start above the unit. With ranges 0x20-0x7E and 0xA0-0xFF, unit 0x90
    // finds the second one and falls in the gap before it.
    if (r == end || unit < r->first)
        return 0;
    return r->widths[unit - r->first];
}

struct FaceName {
    std::u16string_view name;
    int family;
};

// Faces known by name; every other face goes by the record's family byte.
constexpr FaceName kFaces[] = {
    {u"Bodoni MT", FE_SERIF},
    {u"Book Antiqua", FE_SERIF},
    {u"Bookman Old Style", FE_SERIF},
    {u"Century", FE_SERIF},
    {u"Garamond", FE_SERIF},
    {u"Georgia", FE_SERIF},
    {u"Monotype Corsiva", FE_SERIF},
    {u"Palatino", FE_SERIF},
    {u"Palatino Linotype", FE_SERIF},
    {u"Times", FE_SERIF},
    {u"Times New Roman", FE_SERIF},
    {u"Arial", FE_SANS},
    {u"Arial Black", FE_SANS},
    {u"Arial Narrow", FE_SANS},
    {u"Arial Unicode MS", FE_SANS},
    {u"AvantGarde", FE_SANS},
    {u"Century Gothic", FE_SANS},
    {u"Comic Sans MS", FE_SANS},
    {u"Crayon", FE_SANS},
    {u"Franklin Gothic Medium", FE_SANS},
    {u"Geneva", FE_SANS},
    {u"Haettenschweiler", FE_SANS},
    {u"Helvetica", FE_SANS},
    {u"Helvetica-Narrow", FE_SANS},
    {u"Impact", FE_SANS},
    {u"Lucida Grande", FE_SANS},
    {u"Lucida Sans", FE_SANS},
    {u"Lucida Sans Unicode", FE_SANS},
    {u"Microsoft Sans Serif", FE_SANS},
    {u"Monotype Sorts", FE_SANS},
    {u"MS Reference Sans Serif", FE_SANS},
    {u"Osaka", FE_SANS},
    {u"Tahoma", FE_SANS},
    {u"Trebuchet", FE_SANS},
    {u"Trebuchet MS", FE_SANS},
    {u"Univers 57 Condensed", FE_SANS},
    {u"Verdana", FE_SANS},
    {u"Zapf Dingbats", FE_SANS},
    {u"Univers 67 CondensedBold", FE_SANS + 1},
    {u"Courier", FE_MONO},
    {u"Courier New", FE_MONO},
    {u"Lucida Console", FE_MONO},
    {u"Wingdings", FE_DINGBATS},
    {u"ZapfDingbats", FE_DINGBATS},
    {u"Symbol", FE_SYMBOL},
};

// A known name wins over the family byte. The comparison is exact, including case, and an unlisted
// name falls through to the byte.
int FaceFamily(const biff_font* font, int defaultFamily) {
    if (font->name) {
        const std::u16string_view name(reinterpret_cast<const char16_t*>(font->name),
                                       ucs2_len(font->name));
        for (const FaceName& face : kFaces)
            if (face.name == name)
                return face.family;
    }
    switch (font->family) {
    case 1:
        return FE_SERIF;
    case 2:
        return FE_SANS;
    case 3:
        return FE_MONO;
    default:
        return defaultFamily;
    }
}

} // namespace

void fe_font_info(int family, fe_info* info) {
    if (info)
        *info = kInfo[NormalFamily(family)];
}

int32_t fe_string_width(int family, const uint16_t* text, uint32_t count) {
    family = NormalFamily(family);
    if (!text)
        return 0;
    // Families from FE_MONO upwards give every unit the same advance, control characters included:
    // 4 units measure 4916. This return also keeps them away from kFontWidthTables, which is
    // indexed below only by smaller numbers.
    if (family >= FE_MONO)
        return int32_t(count) * kMonoAdvance;
    const FontWidthTable& table = kFontWidthTables[family];
    int32_t width = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t unit = text[i];
        // These units get one fixed advance in every proportional family, without a table search.
        if ((unit >= 0x3000 && unit <= 0x303F) || (unit >= 0x4E00 && unit <= 0x9FBF)) {
            width += kCjkAdvance;
            continue;
        }
        if (unit == 0x2015) // the horizontal bar is measured as the em dash
            unit = 0x2014;
        width += UnitWidth(table, unit);
    }
    return width;
}

void fe_match(const biff_font* font, int* family, int defaultFamily) {
    if (!family)
        return;
    if (!font) {
        *family = defaultFamily;
        return;
    }
    int result = FaceFamily(font, defaultFamily);
    const bool italic = (font->flags & BIFF_FONT_ITALIC) != 0;
    const bool heavy = font->weight >= 500;
    // Only the three base families are shifted: upright heavy adds 1, heavy italic 2, lighter
    // italic 3. A face that already names a variant, such as the one listed as FE_SANS + 1, stays
    // as it is; another shift would move it to the wrong variant or into the next family.
    if (result == FE_SERIF || result == FE_SANS || result == FE_MONO) {
        if (italic)
            result += heavy ? 2 : 3;
        else if (heavy)
            result += 1;
    }
    *family = result;
}
