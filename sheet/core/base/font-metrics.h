// Text measurement without a font system: 14 built-in metric families whose advance widths
// (in 1/2,048 em) size cell display texts to column widths, the column width unit and row
// heights. A BIFF font record chooses its family by face name and style.
#pragma once

#include <cstdint>

/// The BIFF8 FONT record as the engine keeps it ([MS-XLS] 2.4.122).
struct biff_font {
    uint16_t height; ///< in twips
    uint16_t flags;  ///< BIFF_FONT_BOLD, BIFF_FONT_ITALIC
    uint16_t color_index;
    uint16_t weight; ///< 400 normal, 700 bold
    uint8_t underline;
    uint8_t family;       ///< 1 roman, 2 swiss, 3 modern, 4 script, 5 decorative
    const uint16_t* name; ///< zero-terminated UCS-2 face name
};

enum : uint16_t {
    BIFF_FONT_BOLD = 0x0001,
    BIFF_FONT_ITALIC = 0x0002,
};

/// Metric families: the numbers callers keep.
enum : int {
    FE_SERIF = 0, ///< +1 bold, +2 bold italic, +3 italic (likewise for sans and mono)
    FE_SANS = 4,
    FE_MONO = 8,
    FE_DINGBATS = 12,
    FE_SYMBOL = 13,
    FE_FAMILY_COUNT = 14,
};

/// Units per em (2,048 for every family), ascent, descent (negative).
struct fe_info {
    int32_t units_per_em;
    int32_t ascent;
    int32_t descent;
};

/// Fills the metrics of a family; a family above 13 (or negative) is taken as 4. A null info is
/// ignored.
void fe_font_info(int family, fe_info* info);

/// Width of count units of text in 1/2,048 em. A family outside 0 to 13 is taken as 4.
/// Families 8 to 13 are monospaced (1,229 a unit); CJK punctuation and ideographs are 1,800.
int32_t fe_string_width(int family, const uint16_t* text, uint32_t count);

/// The family of a font record, by face name, then the record's family byte, then
/// defaultFamily, with bold and italic applied. A null font gives defaultFamily; a null out is
/// ignored.
void fe_match(const biff_font* font, int* family, int defaultFamily);
