// DAutoNumberUtils: list and note numbers as text (arabic, roman, letters, ordinals), and the
// engine's fifteen list presets (five bulleted, five numbered, five outline-numbered): per level
// the number text, number format, alignment, indents and, for bullets, the font.
//
// Number texts are UTF-16 units in which a unit from 0 to 8 stands for that level's number.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/vstring.h"

/// Number formats ([MS-DOC] MSONFC) the engine renders.
enum : int8_t {
    kNfcNone = -1,
    kNfcArabic = 0,
    kNfcUpperRoman = 1,
    kNfcLowerRoman = 2,
    kNfcUpperLetter = 3,
    kNfcLowerLetter = 4,
    kNfcOrdinal = 5,
    kNfcBullet = 23,
};

/// A preset level's indents (twips) and bullet font (null when the level has none).
struct ListLevelFormatting {
    int32_t left = 0;
    int32_t firstLine = 0;
    const char* font = nullptr;
};

class DAutoNumberUtils {
public:
    static constexpr unsigned kPresetCount = 5;
    static constexpr unsigned kLevelCount = 9;
    /// The longest preset text (outline preset 2, level 8).
    static constexpr unsigned kMaxPresetText = 18;
    /// Above these a number is written in arabic digits: the roman and letter forms grow with
    /// the number, and a start number from a file must not make texts of millions of
    /// characters. Both keep every form to at most 64 characters.
    static constexpr uint32_t kMaxRoman = 49999;
    static constexpr uint32_t kMaxLetter = 26 * 64;

    /// Sets the text to the decimal digits of n (narrow).
    OSTX_NODISCARD static ResultCode ConvertToArabic(uint32_t n, VString* text);
    /// Append the numeral or the letters (narrow).
    OSTX_NODISCARD static ResultCode ConvertToRoman(uint32_t n, bool upper, VString* text);
    OSTX_NODISCARD static ResultCode ConvertToLetter(uint32_t n, bool upper, VString* text);
    /// Sets the digits, then appends "st", "nd", "rd" or "th".
    OSTX_NODISCARD static ResultCode ConvertToOrdinal(uint32_t n, VString* text);
    /// Appends n rendered in `nfc` (-1: nothing; unknown formats: arabic).
    OSTX_NODISCARD static ResultCode ConcatOneAutoNumber(uint32_t n, int8_t nfc, VString* text);

    /// The level text of a preset (at most kMaxPresetText units) and, for the numbered and
    /// outline presets, its nfc and jc. kErrBadArgument for a preset above 4 or a level above 8.
    OSTX_NODISCARD static ResultCode GetBulletedListText(uint32_t preset, uint32_t level,
                                                         uint16_t* text, uint16_t* length);
    OSTX_NODISCARD static ResultCode GetNumberedListText(uint32_t preset, uint32_t level,
                                                         uint8_t* nfc, uint8_t* jc, uint16_t* text,
                                                         uint16_t* length);
    OSTX_NODISCARD static ResultCode GetOutlineListText(uint32_t preset, uint32_t level,
                                                        uint8_t* nfc, uint8_t* jc, uint16_t* text,
                                                        uint16_t* length);
    /// The level's indents and bullet font.
    OSTX_NODISCARD static ResultCode GetBulletedListFormatting(uint32_t preset, uint32_t level,
                                                               ListLevelFormatting* f);
    OSTX_NODISCARD static ResultCode GetNumberedListFormatting(uint32_t preset, uint32_t level,
                                                               ListLevelFormatting* f);
    OSTX_NODISCARD static ResultCode GetOutlineListFormatting(uint32_t preset, uint32_t level,
                                                              ListLevelFormatting* f);
};
