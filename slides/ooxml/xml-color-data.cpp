/*
 * Translates DrawingML colour names and modification bits into the numbers the colour reader works
 * with. Preset names are searched by halving in a table sorted for strcmp, while scheme names are
 * searched in order in a table whose index is the enum value, so the order of both tables is part
 * of the logic. The modification methods map a presence bit to its place in a packed value array
 * that leaves out the elements without a value. The tables are constant and nothing here changes
 * shared state.
 */
#include "slides/ooxml/xml-color-data.h"

#include <cstring>

namespace Brommel_Ostrane_Stagewell {

// In strcmp order, so that a name is found by halving.
const XmlPresetColor kXmlPresetColors[kXmlPresetColorCount] = {
    {"aliceBlue", 0xF0F8FF},      {"antiqueWhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},           {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},          {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},         {"black", 0x000000},
    {"blanchedAlmond", 0xFFEBCD}, {"blue", 0x0000FF},
    {"blueViolet", 0x8A2BE2},     {"brown", 0xA52A2A},
    {"burlyWood", 0xDEB887},      {"cadetBlue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},     {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},          {"cornflowerBlue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},       {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},           {"deepPink", 0xFF1493},
    {"deepSkyBlue", 0x00BFFF},    {"dimGray", 0x696969},
    {"dkBlue", 0x00008B},         {"dkCyan", 0x008B8B},
    {"dkGoldenrod", 0xB8860B},    {"dkGray", 0xA9A9A9},
    {"dkGreen", 0x006400},        {"dkKhaki", 0xBDB76B},
    {"dkMagenta", 0x8B008B},      {"dkOliveGreen", 0x556B2F},
    {"dkOrange", 0xFF8C00},       {"dkOrchid", 0x9932CC},
    {"dkRed", 0x8B0000},          {"dkSalmon", 0xE9967A},
    {"dkSeaGreen", 0x8FBC8F},     {"dkSlateBlue", 0x483D8B},
    {"dkSlateGray", 0x2F4F4F},    {"dkTurquoise", 0x00CED1},
    {"dkViolet", 0x9400D3},       {"dodgerBlue", 0x1E90FF},
    {"firebrick", 0xB22222},      {"floralWhite", 0xFFFAF0},
    {"forestGreen", 0x228B22},    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},      {"ghostWhite", 0xF8F8FF},
    {"gold", 0xFFD700},           {"goldenrod", 0xDAA520},
    {"gray", 0x808080},           {"green", 0x008000},
    {"greenYellow", 0xADFF2F},    {"honeydew", 0xF0FFF0},
    {"hotPink", 0xFF69B4},        {"indianRed", 0xCD5C5C},
    {"indigo", 0x4B0082},         {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},          {"lavender", 0xE6E6FA},
    {"lavenderBlush", 0xFFF0F5},  {"lawnGreen", 0x7CFC00},
    {"lemonChiffon", 0xFFFACD},   {"lime", 0x00FF00},
    {"limeGreen", 0x32CD32},      {"linen", 0xFAF0E6},
    {"ltBlue", 0xADD8E6},         {"ltCoral", 0xF08080},
    {"ltCyan", 0xE0FFFF},         {"ltGoldenrodYellow", 0xFAFAD2},
    {"ltGray", 0xD3D3D3},         {"ltGreen", 0x90EE90},
    {"ltPink", 0xFFB6C1},         {"ltSalmon", 0xFFA07A},
    {"ltSeaGreen", 0x20B2AA},     {"ltSkyBlue", 0x87CEFA},
    {"ltSlateGray", 0x778899},    {"ltSteelBlue", 0xB0C4DE},
    {"ltYellow", 0xFFFFE0},       {"magenta", 0xFF00FF},
    {"maroon", 0x800000},         {"medAquamarine", 0x66CDAA},
    {"medBlue", 0x0000CD},        {"medOrchid", 0xBA55D3},
    {"medPurple", 0x9370DB},      {"medSeaGreen", 0x3CB371},
    {"medSlateBlue", 0x7B68EE},   {"medSpringGreen", 0x00FA9A},
    {"medTurquoise", 0x48D1CC},   {"medVioletRed", 0xC71585},
    {"midnightBlue", 0x191970},   {"mintCream", 0xF5FFFA},
    {"mistyRose", 0xFFE4E1},      {"moccasin", 0xFFE4B5},
    {"navajoWhite", 0xFFDEAD},    {"navy", 0x000080},
    {"oldLace", 0xFDF5E6},        {"olive", 0x808000},
    {"oliveDrab", 0x6B8E23},      {"orange", 0xFFA500},
    {"orangeRed", 0xFF4500},      {"orchid", 0xDA70D6},
    {"paleGoldenrod", 0xEEE8AA},  {"paleGreen", 0x98FB98},
    {"paleTurquoise", 0xAFEEEE},  {"paleVioletRed", 0xDB7093},
    {"papayaWhip", 0xFFEFD5},     {"peachPuff", 0xFFDAB9},
    {"peru", 0xCD853F},           {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},           {"powderBlue", 0xB0E0E6},
    {"purple", 0x800080},         {"red", 0xFF0000},
    {"rosyBrown", 0xBC8F8F},      {"royalBlue", 0x4169E1},
    {"saddleBrown", 0x8B4513},    {"salmon", 0xFA8072},
    {"sandyBrown", 0xF4A460},     {"seaGreen", 0x2E8B57},
    {"seaShell", 0xFFF5EE},       {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},         {"skyBlue", 0x87CEEB},
    {"slateBlue", 0x6A5ACD},      {"slateGray", 0x708090},
    {"snow", 0xFFFAFA},           {"springGreen", 0x00FF7F},
    {"steelBlue", 0x4682B4},      {"tan", 0xD2B48C},
    {"teal", 0x008080},           {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},         {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},         {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},          {"whiteSmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},         {"yellowGreen", 0x9ACD32},
};

// The comparison is case-sensitive, and an unknown or null name gives 0, which is also what
// "black" gives. An entry added out of strcmp order could make itself or its neighbours impossible
// to find.
uint32_t XmlPresetColorRgb(const char* name) {
    if (!name)
        return 0;
    unsigned low = 0;
    unsigned high = kXmlPresetColorCount;
    // The candidates are the half-open range from low up to but not including high. The first
    // probe is entry 70, "ltGray"; "red" sorts after it, so low becomes 71. An empty range means
    // the name is not in the table.
    while (low < high) {
        const unsigned middle = (low + high) / 2;
        const int order = std::strcmp(name, kXmlPresetColors[middle].name);
        if (order == 0)
            return kXmlPresetColors[middle].rgb;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return 0;
}

namespace xml_color_data {

// Indexed by XmlSchemeColorType.
constexpr const char* kSchemeNames[] = {
    nullptr,    "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "bg1", "bg2",
    "folHlink", "hlink",   "tx1",     "tx2",     "lt1",     "lt2",     "phClr",   "dk1", "dk2",
};
// Counts the null entry for type 0 too, so it is 18 and the last valid type is 17.
constexpr int32_t kSchemeNameCount = int32_t(sizeof kSchemeNames / sizeof kSchemeNames[0]);

} // namespace xml_color_data

XmlSchemeColorType XmlSchemeColorTypeOf(const char* name) {
    if (name) {
        // Starts at 1 because entry 0 is null, which strcmp must not be given.
        for (int32_t t = 1; t < xml_color_data::kSchemeNameCount; ++t) {
            if (std::strcmp(name, xml_color_data::kSchemeNames[t]) == 0)
                return XmlSchemeColorType(t);
        }
    }
    return kXmlSchemeAccent1;
}

const char* XmlSchemeColorName(int32_t type) {
    return type >= 1 && type < xml_color_data::kSchemeNameCount ? xml_color_data::kSchemeNames[type]
                                                                : nullptr;
}

// The slot is the number of value-carrying bits below this one. For kXmlModGreen (0x200) nine bits
// lie below; comp, gamma and gray carry no value, which leaves slot 6. Tint is bit 27 with five
// such bits below it, so it gets slot 22, the last of the 23.
int XmlColorModifications::ValueIndex(uint32_t bit) {
    constexpr uint32_t kWithoutValue =
        kXmlModComp | kXmlModGamma | kXmlModGray | kXmlModInv | kXmlModInvGamma;
    // The test bit & (bit - 1) is non-zero when more than one bit is set, so a combination of
    // modifications is refused as well as zero, bits above tint and the valueless ones.
    if (bit == 0 || (bit & (bit - 1)) != 0 || bit > kXmlModTint || (bit & kWithoutValue))
        return -1;
    // The bits below it that keep a value.
    const uint32_t below = (bit - 1) & ~kWithoutValue;
    return __builtin_popcount(below);
}

int XmlColorModifications::Value(uint32_t bit) const {
    const int index = ValueIndex(bit);
    if (index < 0)
        return 0;
    // These two are stored as unsigned numbers in a signed slot: 40000 lies there as -25536, and
    // the cast brings 40000 back.
    if (bit == kXmlModShade || bit == kXmlModTint)
        return int(uint16_t(values[index]));
    return values[index];
}

} // namespace Brommel_Ostrane_Stagewell
