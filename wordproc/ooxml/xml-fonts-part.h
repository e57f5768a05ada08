// DXmlFontsPart: the package's font table (word/fontTable.xml). A font's index is its position
// in the list of fonts sorted by name (byte order), which is what the character properties
// store; theme font references ("minorHAnsi", "majorBidi", ...) resolve to the theme's minor or
// major Latin font. Loading makes sure six common fonts are present in the part (they are
// inserted before the `w:fonts` end tag when missing) and chooses the default font.
//
// Names are kept as UTF-8 text: the `w:name` attribute with its entity references decoded, so
// that a name compares equal to the same name written in a `w:rFonts` attribute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "wordproc/ooxml/xml-data-object.h"

struct wdSmallFFN;

class DXmlFontsPart : public DXmlDataObject {
public:
    /// Families as the part's `w:family` names them.
    enum Family : uint32_t {
        kFamilyOther = 0, ///< "auto", "decorative", none, anything unknown
        kFamilyRoman = 1,
        kFamilySwiss = 2,
        kFamilyModern = 3,
        kFamilyScript = 4,
    };
    struct FontItem {
        std::string name; ///< UTF-8, entity references decoded
        uint32_t family = kFamilyOther;
    };

    static constexpr unsigned kNoFont = 0x7FFE7FFE;
    /// The longest font name kept, in bytes; longer names are cut at a character boundary.
    static constexpr unsigned kMaxNameBytes = 255;
    static constexpr unsigned kWindowSize = 2048;
    static constexpr unsigned kWindowPercent = 100;

    DXmlFontsPart() { SetWindow(kWindowSize, kWindowPercent); }
    ~DXmlFontsPart() override = default;

    /// Loads the part object (type 8), reads the fonts, inserts the missing common fonts before
    /// the `w:fonts` end tag (not recorded for undo) and chooses the default font from
    /// `minorFont`. `majorFont` and `minorFont` are the theme's Latin fonts (either may be null).
    /// A part that fails to read keeps the fonts read before the failure, and the default and
    /// theme fonts are chosen among them all the same.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, const char* majorFont,
                                   const char* minorFont);
    /// Reads the part from its start. `*endOffset` gets the offset of the `w:fonts` end tag (0
    /// when none was seen). End of input is success; fonts stored before a failure stay.
    OSTX_NODISCARD ResultCode ParseFontsPart(unsigned* endOffset);
    /// Inserts the font after every stored name that compares less or equal. 0x073703FD when
    /// memory fails.
    OSTX_NODISCARD ResultCode StoreFont(const char* name, unsigned family);

    /// Index of the first font with that exact name; kNoFont when absent or `name` is null.
    unsigned FindFont(const char* name) const;
    /// FindFont, or the default font when the name is not listed.
    unsigned GetIndexFromName(const char* name) const;
    /// The minor font for a theme name beginning with "minor", the major font otherwise.
    unsigned GetIndexFromThemeName(const char* themeName) const;
    /// The named font when listed, else Calibri (stored, in memory only, when missing), else 0.
    void ChooseDefaultFont(const char* name);

    unsigned GetNumFonts() const { return unsigned(m_fonts.size()); }
    /// Family and name (UTF-8) of a font; an index at or past the count gives the default font.
    /// 0x073703FD when the part has no font at all or the name cannot be copied.
    OSTX_NODISCARD ResultCode GetFont(unsigned index, wdSmallFFN* font) const;
    /// The stored item (the default font's for an index at or past the count); null only when
    /// the part holds no font.
    const FontItem* GetFontItem(unsigned index) const;

    unsigned GetDefaultFontIndex() const { return m_defaultFont; }
    unsigned GetMajorFontIndex() const { return m_majorFont; }
    unsigned GetMinorFontIndex() const { return m_minorFont; }

    /// The family a `w:family` value names.
    static uint32_t FamilyFromName(const char* value);

    // ---- DXmlDataObject ----
    OSTX_NODISCARD ResultCode Flush() override;
    using DXmlDataObject::Load;

private:
    /// ParseFontsPart, then the common fonts the part lacks inserted before its end tag.
    OSTX_NODISCARD ResultCode ReadAndCompleteFonts();

    std::vector<FontItem> m_fonts;
    unsigned m_majorFont = 0;
    unsigned m_minorFont = 0;
    unsigned m_defaultFont = kNoFont;
};
