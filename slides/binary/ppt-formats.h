// The format records through which both presentation models hand formatting to the engine:
// a paragraph run, a character run, a paragraph's picture bullet and numbering, and a decoded
// TextRulerAtom. The binary model fills them from [MS-PPT] TextPFException, TextCFException,
// TextPFException9 and TextRuler records; the package model from DrawingML.
#pragma once

#include <cstdint>

#include "slides/binary/model-interface.h"

namespace Brommel_Ostrane_Stagewell {

// PowerPointParaFormat::mask.
constexpr uint32_t kPptParaBulletFlags = 0x0001;
constexpr uint32_t kPptParaBulletChar = 0x0002;
constexpr uint32_t kPptParaBulletFont = 0x0004;
constexpr uint32_t kPptParaBulletSize = 0x0008;
constexpr uint32_t kPptParaBulletColour = 0x0010;
constexpr uint32_t kPptParaAlignment = 0x0020;
constexpr uint32_t kPptParaLineSpacing = 0x0200;
constexpr uint32_t kPptParaSpaceBefore = 0x0400;
constexpr uint32_t kPptParaSpaceAfter = 0x0800;
constexpr uint32_t kPptParaLeftMargin = 0x1000;
constexpr uint32_t kPptParaIndent = 0x2000;
constexpr uint32_t kPptParaDefaultTab = 0x4000;
constexpr uint32_t kPptParaTabStops = 0x8000;

/// Tab stops a format or ruler keeps; further stops are read and passed over.
constexpr unsigned kPptMaxTabStops = 32;

struct PowerPointParaFormat {
    uint32_t mask;
    uint16_t bulletFlags; // bit 0 has bullet, 1 own font, 2 own colour, 3 own size
    uint16_t bulletChar;
    uint16_t bulletFont;
    uint16_t bulletSize;
    uint32_t bulletColour; // red, green, blue, index byte
    uint16_t alignment;
    int32_t lineSpacing; // > 0: percent of a line; < 0: master units
    int32_t spaceBefore;
    int32_t spaceAfter;
    int16_t leftMargin;
    uint16_t indent;
    uint16_t defaultTab;
    uint16_t tabCount;
    uint32_t tabStops[kPptMaxTabStops]; // position low 16 bits, type high 16 bits
    // Filled by the package model only.
    uint32_t autoNumbering;
    int32_t leftMarginEmu;
    int32_t indentEmu;
};

// PowerPointCharFormat::mask.
constexpr uint32_t kPptCharStyle = 0x0001;
constexpr uint32_t kPptCharSize = 0x0002;
constexpr uint32_t kPptCharColour = 0x0004;
constexpr uint32_t kPptCharFont = 0x0008;
constexpr uint32_t kPptCharEastAsianFont = 0x0010;
constexpr uint32_t kPptCharSymbolFont = 0x0020;
/// Bits of a character exception's mask copied into the format's mask as they are.
constexpr uint32_t kPptCharStyleHighBits = 0x1C00;

struct PowerPointCharFormat {
    uint32_t mask;
    uint16_t
        style; // bit 0 bold, 1 italic, 2 underline, 4 shadow, 5 East Asian hint, 7 kumi, 9 emboss
    uint16_t reserved1;
    uint16_t size; // points
    uint16_t reserved2;
    uint32_t colour;
    uint16_t font;
    uint16_t eastAsianFont;
    uint16_t symbolFont;
    uint16_t styleHigh; // bits 10-12 of the stored style, in place
    uint32_t extParaIndex;
};

// PowerPointExtendedParaFormat::mask.
constexpr uint32_t kPptExtBulletPicture = 0x10000;
constexpr uint32_t kPptExtNumbering = 0x20000;
constexpr uint32_t kPptExtStartNumber = 0x40000;
/// A picture bullet reference that names no picture (the paragraph is numbered).
constexpr int16_t kPptNoPictureBullet = -1;

struct PowerPointExtendedParaFormat {
    uint32_t mask;
    int16_t pictureBullet;
    uint32_t numbering; // bit 0 numbered, bits 16-31 the [MS-PPT] TextAutoNumberSchemeEnum
    uint16_t startNumber;
};

struct PowerPointRuler {
    uint32_t mask;
    int16_t leftMargin[5];
    int16_t indent[5];
    uint16_t levels; // the level count, when mask bit 1 announces it
    uint16_t defaultTab;
    uint16_t tabCount;
    uint32_t tabStops[kPptMaxTabStops];
};

} // namespace Brommel_Ostrane_Stagewell
