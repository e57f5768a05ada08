/*
 * Keeps the format record's values together with two bit masks that say which attributes were
 * changed and which are indeterminate. AttributeBit maps an attribute number to its bit, and the
 * mask methods go through it. The fields are public, so writing one directly, or calling
 * SetLineSpacing, marks nothing; the caller must also call SetAttributeChange.
 * ApplyChangedAttributes does both.
 */
#include "wordproc/store/para-format.h"

namespace {

// Indexed by Attribute, but not simply 1 << attribute: kStyle (11) has 0x0200, below the bits of
// kList and kKeepCharStyle.
const uint16_t kPapBits[13] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                               0x0080, 0x0100, 0x0400, 0x0800, 0x0200, 0x1000};

} // namespace

void DParaFormat::Clear() {
    *this = DParaFormat::Cleared();
}

uint16_t DParaFormat::AttributeBit(unsigned attribute) {
    // An unknown attribute gets no bit, so it reads as false and setting it alters neither mask.
    return attribute < 13 ? kPapBits[attribute] : 0;
}

bool DParaFormat::GetAttributeChange(unsigned attribute) const {
    return (m_changed & AttributeBit(attribute)) != 0;
}

bool DParaFormat::GetAttributeIndeterminate(unsigned attribute) const {
    return (m_indeterminate & AttributeBit(attribute)) != 0;
}

void DParaFormat::SetAttributeChange(unsigned attribute, bool changed) {
    const uint16_t bit = AttributeBit(attribute);
    // The indeterminate mark goes even when `changed` is false. A caller that wants both marks
    // must therefore set the indeterminate one last.
    m_indeterminate = uint16_t(m_indeterminate & ~bit);
    m_changed = changed ? uint16_t(m_changed | bit) : uint16_t(m_changed & ~bit);
}

void DParaFormat::SetAttributeIndeterminate(unsigned attribute, bool indeterminate) {
    const uint16_t bit = AttributeBit(attribute);
    m_indeterminate =
        indeterminate ? uint16_t(m_indeterminate | bit) : uint16_t(m_indeterminate & ~bit);
}

void DParaFormat::SetLineSpacing(uint32_t value, bool exact, bool atLeast) {
    m_lineSpacing = value;
    m_exact = exact ? 1 : 0;
    m_atLeast = !exact && atLeast ? 1 : 0;
}

void DParaFormat::GetLineSpacing(uint32_t* value, bool* exact, bool* atLeast) const {
    if (value)
        *value = m_lineSpacing;
    if (exact)
        *exact = m_exact != 0;
    if (atLeast)
        *atLeast = m_atLeast != 0;
}

// The masks count too: records with the same values but different marks are not equal.
void DParaFormat::IsEqual(const DParaFormat& o, bool* result) const {
    *result = m_changed == o.m_changed && m_indeterminate == o.m_indeterminate &&
              m_alignment == o.m_alignment && m_leftIndent == o.m_leftIndent &&
              m_rightIndent == o.m_rightIndent && m_firstLineIndent == o.m_firstLineIndent &&
              m_hangingIndent == o.m_hangingIndent && m_spaceBefore == o.m_spaceBefore &&
              m_spaceAfter == o.m_spaceAfter && m_lineSpacing == o.m_lineSpacing &&
              m_exact == o.m_exact && m_atLeast == o.m_atLeast && m_listLevel == o.m_listLevel &&
              m_list == o.m_list && m_style == o.m_style && m_istd == o.m_istd;
}

// Compares values and ignores the marks in `o`, so kKeepCharStyle, which has no value, is not
// carried over. Attributes that already agree keep their marks here.
void DParaFormat::ApplyChangedAttributes(const DParaFormat& o) {
    auto take = [this](auto* field, auto value, unsigned attribute) {
        if (*field != value) {
            *field = value;
            SetAttributeChange(attribute, true);
        }
    };
    take(&m_alignment, o.m_alignment, kAlignment);
    take(&m_leftIndent, o.m_leftIndent, kLeftIndent);
    take(&m_rightIndent, o.m_rightIndent, kRightIndent);
    take(&m_firstLineIndent, o.m_firstLineIndent, kFirstLineIndent);
    take(&m_hangingIndent, o.m_hangingIndent, kHangingIndent);
    take(&m_spaceBefore, o.m_spaceBefore, kSpaceBefore);
    take(&m_spaceAfter, o.m_spaceAfter, kSpaceAfter);
    // Value and both rule flags share one attribute bit, so a difference in any of them takes all
    // three.
    if (m_lineSpacing != o.m_lineSpacing || m_exact != o.m_exact || m_atLeast != o.m_atLeast) {
        SetLineSpacing(o.m_lineSpacing, o.m_exact != 0, o.m_atLeast != 0);
        SetAttributeChange(kLineSpacing, true);
    }
    take(&m_listLevel, o.m_listLevel, kListLevel);
    take(&m_list, o.m_list, kList);
    // kNone in `o` names no style and must not erase the one held here; the same goes for the istd
    // below.
    if (o.m_style != kNone && o.m_style != m_style) {
        m_style = o.m_style;
        SetAttributeChange(kStyle, true);
    }
    if (o.m_istd != kNone && o.m_istd != m_istd) {
        m_istd = o.m_istd;
        SetAttributeChange(kIstd, true);
    }
}
