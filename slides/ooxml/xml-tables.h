// The two tables in which the package model collects the fonts and the pictures its parts
// name; an entry's index is its number in the model and never changes while the table lives.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

class DXmlFontTable {
public:
    struct Font {
        uint16_t* name = nullptr; ///< UTF-16, zero-terminated, owned
        unsigned nameLength = 0;  ///< in UTF-16 units
        uint32_t charset = 0;
        uint32_t pitchFamily = 0; ///< pitch in bits 0-1, family in bits 4-8
    };

    DXmlFontTable() = default;
    ~DXmlFontTable();
    DXmlFontTable(const DXmlFontTable&) = delete;
    DXmlFontTable& operator=(const DXmlFontTable&) = delete;

    /// The index of the font with that typeface (UTF-8, references resolved), appended when
    /// there is none; a font found keeps its own character set and pitch. A typeface that is
    /// no UTF-8 gives Utf8ToWide's failure (and index 0 when the table is not empty);
    /// kErrPptxNoMemory.
    OSTX_NODISCARD ResultCode AddFont(const char* typeface, uint32_t charset, uint32_t pitchFamily,
                                      unsigned* index);
    /// The table's own name (not a copy). kErrPptxFontIndex for an index past the end.
    OSTX_NODISCARD ResultCode GetFont(unsigned index, const uint16_t** name, unsigned* nameLength,
                                      uint32_t* charset, uint32_t* pitch, uint32_t* family) const;
    unsigned GetCount() const { return m_count; }

private:
    unsigned m_count = 0;
    Font* m_fonts = nullptr;
};

class DXmlPicTable {
public:
    DXmlPicTable() = default;
    ~DXmlPicTable();
    DXmlPicTable(const DXmlPicTable&) = delete;
    DXmlPicTable& operator=(const DXmlPicTable&) = delete;

    /// The index of an equal path (byte for byte), else of a copy appended. kErrPptxNoMemory.
    OSTX_NODISCARD ResultCode AddPic(const char* path, unsigned* index);
    /// The table's own path. kErrPptxPictureIndex for an index past the end.
    OSTX_NODISCARD ResultCode GetPic(unsigned index, const char** path) const;
    unsigned GetCount() const { return m_count; }

private:
    unsigned m_count = 0;
    char** m_paths = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
