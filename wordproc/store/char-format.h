// DCharFormat: the character format record exchanged with views and the user interface. Each
// attribute has a changed bit (a format command sets it) and an indeterminate bit (the
// attribute differs across a selection). Fields are public: the record is plain data that the
// conversions, the grpprl builder and the views fill and read.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/vstring.h"

class DCharFormat {
public:
    enum Attribute : unsigned {
        kBold = 0,
        kItalic = 1,
        kStrike = 2,
        kDoubleStrike = 3,
        kSmallCaps = 4,
        kCaps = 5,
        kSuperscript = 6,
        kSubscript = 7,
        kColor = 8,
        kBackground = 9,
        kFont = 10,
        kSize = 11,
        kUnderline = 12,
        kStyle = 13,
        kFontName = 14,
    };
    static constexpr uint32_t kNoStyle = 0x7FFF7FFF;
    static constexpr uint32_t kNoHighlight = 0xFFFFFF;

    DCharFormat() { Clear(); }

    void Clear();
    /// The attribute's mask bit; 0 for a number that has none.
    static uint16_t AttributeBit(unsigned attribute);
    bool GetAttributeChange(unsigned attribute) const;
    bool GetAttributeIndeterminate(unsigned attribute) const;
    /// Clears the indeterminate bit, then sets or clears the changed bit.
    void SetAttributeChange(unsigned attribute, bool changed);
    void SetAttributeIndeterminate(unsigned attribute, bool indeterminate);

    /// Every field and both masks; the font name only when `other` marks it changed.
    OSTX_NODISCARD ResultCode Copy(const DCharFormat& other);
    void IsEqual(const DCharFormat& other, bool* result) const;

    void SetAdvancedTextBackground(const uint32_t* highlight, const uint32_t* foreground,
                                   const uint32_t* background, const uint16_t* pattern);
    void GetAdvancedTextBackground(uint32_t* highlight, uint32_t* foreground, uint32_t* background,
                                   uint16_t* pattern) const;
    void SetSimpleTextBackground(uint32_t rgb);
    /// The colour a reader sees behind the text.
    uint32_t GetSimpleTextBackground() const;

    /// Takes each attribute in which `other` differs and marks it changed.
    OSTX_NODISCARD ResultCode ApplyChangedAttributes(const DCharFormat& other);
    /// Takes each attribute that `other` marks changed and marks it changed here.
    OSTX_NODISCARD ResultCode MergeAttributes(const DCharFormat& other);

    uint16_t m_changed = 0;
    uint16_t m_indeterminate = 0;
    uint8_t m_bold = 0;
    uint8_t m_italic = 0;
    uint8_t m_strike = 0;
    uint8_t m_doubleStrike = 0;
    uint8_t m_smallCaps = 0;
    uint8_t m_caps = 0;
    /// 0 normal, 1 superscript, 2 subscript.
    int8_t m_verticalPosition = 0;
    uint8_t m_underline = 0;
    uint32_t m_color = 0;
    uint32_t m_highlight = kNoHighlight;
    uint32_t m_shadingForeground = 0;
    uint32_t m_shadingBackground = 0xFFFFFF;
    uint16_t m_shadingPattern = 0;
    /// Half-points.
    uint32_t m_size = 24;
    uint16_t m_font = 0;
    VString m_fontName;
    uint8_t m_allScripts = 0;
    uint32_t m_style = kNoStyle;
};
