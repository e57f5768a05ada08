// The font manager: turns a font request into a font index and an index into a font.
#pragma once

#include <cstdint>

#include "core/result.h"

class VString;
class IZuvStream;
class IZuvFont;
struct DFontSpec;

/// No font index.
constexpr uint32_t kNoFontIndex = 0x7FFF7FFF;

class IZuvFontManager {
public:
    /// The script a text needs.
    enum CharacterSet : uint32_t {
        kWestern = 1,
        kSimplifiedChinese = 2,
        kTraditionalChinese = 3,
        kJapanese = 4,
        kKorean = 5,
        kHebrew = 6,
        kArabic = 7,
        kThai = 8,
    };

    OSTX_NODISCARD virtual ResultCode Init() = 0;
    OSTX_NODISCARD virtual ResultCode AddRefFontManager() = 0;
    OSTX_NODISCARD virtual ResultCode ReleaseFontManager() = 0;
    OSTX_NODISCARD virtual ResultCode GetFamilyCount(unsigned* count) = 0;
    /// A font index: the low 16 bits a position in the family list, the high 16 bits 0 for a
    /// family used as requested or the 1-based position of the request in a substitution list.
    OSTX_NODISCARD virtual ResultCode MapFont(const DFontSpec& request, unsigned* index,
                                              bool* exact) = 0;
    /// The font handed out carries one reference for the caller.
    OSTX_NODISCARD virtual ResultCode LoadFontFamily(unsigned index, IZuvFont** font) = 0;
    OSTX_NODISCARD virtual ResultCode LoadFontFamily(IZuvStream* stream, IZuvFont** font) = 0;
    /// The character set of a UTF-16 unit (not a result code).
    virtual CharacterSet GetCharacterSet(unsigned short ch) = 0;
    virtual ~IZuvFontManager() = default;

protected:
    IZuvFontManager() = default;
    IZuvFontManager(const IZuvFontManager&) = delete;
    IZuvFontManager& operator=(const IZuvFontManager&) = delete;
};

/// A font request.
struct DFontSpec {
    VString* faceName; // family asked for; null when any face will do
    IZuvFontManager::CharacterSet charSet;
    /// Kind of face used when no family of the name is found: 1 fixed-pitch, 2 serif, anything
    /// else sans-serif (callers also use 0 any, 3 sans-serif, 4 decorative).
    int32_t family;
    uint32_t size; // points for SetFont, twips for SetFontInTwips and in the canvas state
    bool bold;
    bool italic;
    float horizontalScale; // width factor handed to the font; 1.0 normally
};
