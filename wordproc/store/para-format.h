// DParaFormat: the paragraph format record exchanged with views and the user interface, with a
// changed and an indeterminate bit per attribute. Fields are public plain data.
#pragma once

#include <cstdint>

class DParaFormat {
public:
    enum Attribute : unsigned {
        kAlignment = 0,
        kLeftIndent = 1,
        kRightIndent = 2,
        kFirstLineIndent = 3,
        kHangingIndent = 4,
        kSpaceBefore = 5,
        kSpaceAfter = 6,
        kLineSpacing = 7,
        kListLevel = 8,
        kList = 9,
        /// No value: set by a paragraph-style change that keeps the character formatting.
        kKeepCharStyle = 10,
        kStyle = 11,
        kIstd = 12,
    };
    static constexpr uint32_t kNone = 0x7FFF7FFF;

    DParaFormat() = default;

    /// The values of a new record.
    void Clear();
    static uint16_t AttributeBit(unsigned attribute);
    bool GetAttributeChange(unsigned attribute) const;
    bool GetAttributeIndeterminate(unsigned attribute) const;
    void SetAttributeChange(unsigned attribute, bool changed);
    void SetAttributeIndeterminate(unsigned attribute, bool indeterminate);

    /// `exact` wins over `atLeast`; neither gives multiple spacing (240ths of a line).
    void SetLineSpacing(uint32_t value, bool exact, bool atLeast);
    void GetLineSpacing(uint32_t* value, bool* exact, bool* atLeast) const;

    void Copy(const DParaFormat& other) { *this = other; }
    void IsEqual(const DParaFormat& other, bool* result) const;
    /// Takes each attribute in which `other` differs and marks it changed.
    void ApplyChangedAttributes(const DParaFormat& other);

    uint16_t m_changed = 0;
    uint16_t m_indeterminate = 0;
    uint32_t m_alignment = 0;
    /// Without the hanging indent.
    int32_t m_leftIndent = 0;
    int32_t m_rightIndent = 0;
    /// Used when the hanging indent is 0.
    int32_t m_firstLineIndent = 0;
    int32_t m_hangingIndent = 0;
    uint32_t m_spaceBefore = 0;
    uint32_t m_spaceAfter = 0;
    uint32_t m_lineSpacing = 240;
    uint8_t m_exact = 0;
    uint8_t m_atLeast = 0;
    /// 1-9; 0 = not in a list.
    uint8_t m_listLevel = 0;
    uint16_t m_list = 0;
    uint32_t m_style = kNone;
    uint32_t m_istd = kNone;

private:
    static DParaFormat Cleared() { return DParaFormat(); }
};
