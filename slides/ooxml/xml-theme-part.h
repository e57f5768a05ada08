// DXmlThemePart: a theme part ("a:theme") or theme override part ("a:themeOverride"). It keeps
// the twelve colours of the colour scheme, the major and minor Latin fonts and where the four
// lists of the format scheme begin; a list is read again from the part when a shape refers to
// one of its entries. Themes never change once read.
#pragma once

#include <cstdint>

#include "slides/ooxml/xml-common-part.h"

namespace Brommel_Ostrane_Stagewell {

/// Slots of a theme's colour scheme.
enum XmlThemeColorSlot : unsigned {
    kXmlThemeDk1 = 0,
    kXmlThemeLt1 = 1,
    kXmlThemeDk2 = 2,
    kXmlThemeLt2 = 3,
    kXmlThemeAccent1 = 4, // to accent6 at 9
    kXmlThemeHlink = 10,
    kXmlThemeFolHlink = 11,
};
constexpr unsigned kXmlThemeColors = 12;
/// The element names of the colour scheme's slots, in slot order ("dk1" ... "folHlink").
extern const char* const kXmlThemeColorNames[kXmlThemeColors];

class DXmlThemePart : public DXmlCommonPart {
public:
    DXmlThemePart();
    ~DXmlThemePart() override;

    using DXmlCommonPart::Load;
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                   DXmlPicTable* pictures) override;
    /// Reads the whole part. kErrPptxMissingElement without "a:theme" or "a:themeOverride";
    /// a failure part way keeps what was read.
    OSTX_NODISCARD ResultCode Parse();
    /// The colour of a scheme colour type (after the asking part's colour map);
    /// kXmlDefaultSchemeColor for phClr and unknown types.
    uint32_t GetSchemeColor(int32_t type) const;
    /// Applies line `index` (from 1) of the line style list to `shape`; index 0, a missing
    /// list or an index past its end change nothing. `placeholder` (0x00BBGGRR) is the colour
    /// of the reference itself, which the style's phClr stands for; without one phClr gives
    /// kXmlDefaultSchemeColor.
    OSTX_NODISCARD ResultCode ProcessLineRef(unsigned index, ShapeRenderData* shape,
                                             const uint32_t* placeholder = nullptr);

    /// Colour `slot` of the scheme (0x00BBGGRR).
    uint32_t GetColor(unsigned slot) const { return slot < kXmlThemeColors ? m_colors[slot] : 0; }
    /// Font table indexes (kXmlNotGiven for a theme font reference; 0 when none was read).
    uint32_t GetMajorFont() const { return m_majorFont; }
    uint32_t GetMinorFont() const { return m_minorFont; }
    /// Byte offsets of the format scheme's lists (kXmlNotGiven when absent).
    uint32_t GetBgFillStyleList() const { return m_bgFillStyleList; }
    uint32_t GetEffectStyleList() const { return m_effectStyleList; }
    uint32_t GetFillStyleList() const { return m_fillStyleList; }
    uint32_t GetLineStyleList() const { return m_lineStyleList; }
    /// The part was a theme override.
    bool IsOverride() const { return m_override; }

private:
    OSTX_NODISCARD ResultCode ParseThemeElements(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseColorScheme(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseFontScheme(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ParseFormatScheme(DXMLTokenizerItem* item);
    OSTX_NODISCARD ResultCode ApplyLineStyle(unsigned index, ShapeRenderData* shape);

    uint32_t m_majorFont = 0;
    uint32_t m_minorFont = 0;
    uint32_t m_bgFillStyleList = kXmlNotGiven;
    uint32_t m_effectStyleList = kXmlNotGiven;
    uint32_t m_fillStyleList = kXmlNotGiven;
    uint32_t m_lineStyleList = kXmlNotGiven;
    uint32_t m_colors[kXmlThemeColors] = {};
    bool m_override = false;
    /// While a style reference is applied: the reference's colour, which phClr resolves to.
    bool m_hasPlaceholder = false;
    uint32_t m_placeholder = 0;
};

} // namespace Brommel_Ostrane_Stagewell
