// DrawingML colours as the package parts read them: the colour element's kind and value, the
// colour modifications that followed it, and what it came to once resolved through the part's
// colour map and theme. Colours are 0x00BBGGRR (red in the low byte), as in the binary model.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Brommel_Ostrane_Stagewell {

/// Scheme colour names of "a:schemeClr" and of the colour map's attributes. Types 0 to 12 pass
/// through a part's colour map; 13 to 17 name the theme's colours directly.
enum XmlSchemeColorType : int32_t {
    kXmlSchemeNone = 0,
    kXmlSchemeAccent1 = 1,
    kXmlSchemeAccent2 = 2,
    kXmlSchemeAccent3 = 3,
    kXmlSchemeAccent4 = 4,
    kXmlSchemeAccent5 = 5,
    kXmlSchemeAccent6 = 6,
    kXmlSchemeBg1 = 7,
    kXmlSchemeBg2 = 8,
    kXmlSchemeFolHlink = 9,
    kXmlSchemeHlink = 10,
    kXmlSchemeTx1 = 11,
    kXmlSchemeTx2 = 12,
    kXmlSchemeLt1 = 13,
    kXmlSchemeLt2 = 14,
    kXmlSchemePhClr = 15,
    kXmlSchemeDk1 = 16,
    kXmlSchemeDk2 = 17,
};

/// Entries of a part's colour map: types 0 to 12.
constexpr unsigned kXmlColorMapSize = 13;

/// XmlColorData::kind: which colour elements were read.
constexpr uint32_t kXmlColorPreset = 0x02;
constexpr uint32_t kXmlColorScheme = 0x04;
constexpr uint32_t kXmlColorRgb = 0x10;
constexpr uint32_t kXmlColorSystem = 0x20;

/// Presence bits of the colour modification elements, in alphabetical order of their names.
constexpr uint32_t kXmlModAlpha = 0x1;
constexpr uint32_t kXmlModAlphaMod = 0x2;
constexpr uint32_t kXmlModAlphaOff = 0x4;
constexpr uint32_t kXmlModBlue = 0x8;
constexpr uint32_t kXmlModBlueMod = 0x10;
constexpr uint32_t kXmlModBlueOff = 0x20;
constexpr uint32_t kXmlModComp = 0x40;
constexpr uint32_t kXmlModGamma = 0x80;
constexpr uint32_t kXmlModGray = 0x100;
constexpr uint32_t kXmlModGreen = 0x200;
constexpr uint32_t kXmlModGreenMod = 0x400;
constexpr uint32_t kXmlModGreenOff = 0x800;
constexpr uint32_t kXmlModHue = 0x1000;
constexpr uint32_t kXmlModHueMod = 0x2000;
constexpr uint32_t kXmlModHueOff = 0x4000;
constexpr uint32_t kXmlModInv = 0x8000;
constexpr uint32_t kXmlModInvGamma = 0x10000;
constexpr uint32_t kXmlModLum = 0x20000;
constexpr uint32_t kXmlModLumMod = 0x40000;
constexpr uint32_t kXmlModLumOff = 0x80000;
constexpr uint32_t kXmlModRed = 0x100000;
constexpr uint32_t kXmlModRedMod = 0x200000;
constexpr uint32_t kXmlModRedOff = 0x400000;
constexpr uint32_t kXmlModSat = 0x800000;
constexpr uint32_t kXmlModSatMod = 0x1000000;
constexpr uint32_t kXmlModSatOff = 0x2000000;
constexpr uint32_t kXmlModShade = 0x4000000;
constexpr uint32_t kXmlModTint = 0x8000000;

/// The modification elements that carry a value.
constexpr unsigned kXmlColorModValues = 23;

/// The modifications read with one colour element. Values are whole percent (val / 1000),
/// the hue and hue offset whole degrees (val / 60000); all are recorded, only lumMod, lumOff,
/// shade and tint change a colour.
struct XmlColorModifications {
    /// Indexed by XmlColorModValueIndex of the element's bit; shade and tint are unsigned.
    int16_t values[kXmlColorModValues];
    uint32_t present;

    /// The value slot of a modification bit, or -1 for the five without a value.
    static int ValueIndex(uint32_t bit);
    /// The value of a modification (0 when it keeps none).
    int Value(uint32_t bit) const;
};

struct XmlColorData {
    uint32_t kind;
    XmlColorModifications modifications;
    /// 0x00BBGGRR for preset, sRGB and system colours; the XmlSchemeColorType of a scheme colour.
    int32_t value;
    /// The theme colour a scheme colour resolved to.
    uint32_t resolvedSchemeColor;
    /// After resolution and modifications; 0 until processed (a black result is computed again).
    uint32_t processedColor;
};

/// One entry of the DrawingML preset colour list (ECMA-376 ST_PresetColorVal, the names of the
/// first edition), its colour 0xRRGGBB as the standard gives it.
struct XmlPresetColor {
    const char* name;
    uint32_t rgb;
};
constexpr unsigned kXmlPresetColorCount = 140;
/// The 140 preset colours in name order.
extern const XmlPresetColor kXmlPresetColors[kXmlPresetColorCount];

/// The preset colour of that name as 0xRRGGBB; black for any other name.
uint32_t XmlPresetColorRgb(const char* name);
/// The scheme colour type of that name; accent1 for any other name (a null one included).
XmlSchemeColorType XmlSchemeColorTypeOf(const char* name);
/// The name of a scheme colour type, or null outside 1 to 17.
const char* XmlSchemeColorName(int32_t type);

/// 0xRRGGBB turned around into 0x00BBGGRR (and back: the exchange is its own inverse).
constexpr uint32_t XmlSwapRedBlue(uint32_t colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

} // namespace Brommel_Ostrane_Stagewell
