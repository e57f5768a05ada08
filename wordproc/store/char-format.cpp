/*
 * Keeps one set of character attributes together with two 16-bit masks, one for changed and one
 * for indeterminate attributes. Attribute numbers reach the masks through a single bit table,
 * while the values are plain fields that can be written without touching a mask. Two records
 * combine in two ways: by comparing values and marking what differed, or by following the source's
 * changed bits whatever the values are. Highlight, shading colours and pattern count as one
 * background attribute, and both ways of combining convert a font name they take to Windows-1252.
 */
#include "wordproc/store/char-format.h"

namespace {

// Superscript and subscript share the vertical position field but each has its own bit: a
// selection of plain and subscript text is mixed in subscript only, and a format command says
// which of the two it changes.
const uint16_t kChpBits[15] = {0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x4000,
                               0x0008, 0x0010, 0x0001, 0x0002, 0x0004, 0x2000, 0x1000};

// An empty name is done after the copy and skips the conversion. If the conversion fails, the
// target's former name is already gone.
ResultCode CopyName(VString* to, const VString& from) {
    OSTX_TRY(to->Copy(from));
    if (to->IsEmpty())
        return 0;
    return to->Convert(VString::kEncodeWindows1252);
}

} // namespace

void DCharFormat::Clear() {
    m_changed = 0;
    m_indeterminate = 0;
    m_bold = m_italic = m_strike = m_doubleStrike = m_smallCaps = m_caps = 0;
    m_verticalPosition = 0;
    m_underline = 0;
    m_color = 0;
    m_highlight = kNoHighlight;
    m_shadingForeground = 0;
    m_shadingBackground = 0xFFFFFF;
    m_shadingPattern = 0;
    // In half-points, so 24 is 12 points.
    m_size = 24;
    m_font = 0;
    m_fontName.Clear();
    m_allScripts = 0;
    m_style = kNoStyle;
}

// kBold (0) gives 0x0020 and kFontName (14) gives 0x1000. For 15 and above the mask is 0, which
// makes the queries answer false and the setters change nothing.
uint16_t DCharFormat::AttributeBit(unsigned attribute) {
    return attribute < 15 ? kChpBits[attribute] : 0;
}

bool DCharFormat::GetAttributeChange(unsigned attribute) const {
    return (m_changed & AttributeBit(attribute)) != 0;
}

bool DCharFormat::GetAttributeIndeterminate(unsigned attribute) const {
    return (m_indeterminate & AttributeBit(attribute)) != 0;
}

// The indeterminate bit goes even when `changed` is false, so a caller that wants both bits has to
// set the indeterminate one afterwards. With m_changed at 0x0040, marking kBold gives 0x0060.
void DCharFormat::SetAttributeChange(unsigned attribute, bool changed) {
    const uint16_t bit = AttributeBit(attribute);
    m_indeterminate = uint16_t(m_indeterminate & ~bit);
    m_changed = changed ? uint16_t(m_changed | bit) : uint16_t(m_changed & ~bit);
}

// Leaves the changed mask alone, so an attribute can carry both bits.
void DCharFormat::SetAttributeIndeterminate(unsigned attribute, bool indeterminate) {
    const uint16_t bit = AttributeBit(attribute);
    m_indeterminate =
        indeterminate ? uint16_t(m_indeterminate | bit) : uint16_t(m_indeterminate & ~bit);
}

ResultCode DCharFormat::Copy(const DCharFormat& o) {
    m_changed = o.m_changed;
    m_indeterminate = o.m_indeterminate;
    m_bold = o.m_bold;
    m_italic = o.m_italic;
    m_strike = o.m_strike;
    m_doubleStrike = o.m_doubleStrike;
    m_smallCaps = o.m_smallCaps;
    m_caps = o.m_caps;
    m_verticalPosition = o.m_verticalPosition;
    m_underline = o.m_underline;
    m_color = o.m_color;
    m_highlight = o.m_highlight;
    m_shadingForeground = o.m_shadingForeground;
    m_shadingBackground = o.m_shadingBackground;
    m_shadingPattern = o.m_shadingPattern;
    m_size = o.m_size;
    m_font = o.m_font;
    m_allScripts = o.m_allScripts;
    m_style = o.m_style;
    // Without the bit the target keeps the name it had. IsEqual compares names regardless of the
    // bit, so a fresh copy may still differ from its source.
    if (o.m_changed & AttributeBit(kFontName))
        return m_fontName.Copy(o.m_fontName);
    return 0;
}

// Both masks take part, so records with the same values but different marks are unequal.
void DCharFormat::IsEqual(const DCharFormat& o, bool* result) const {
    *result = m_changed == o.m_changed && m_indeterminate == o.m_indeterminate &&
              m_bold == o.m_bold && m_italic == o.m_italic && m_strike == o.m_strike &&
              m_doubleStrike == o.m_doubleStrike && m_smallCaps == o.m_smallCaps &&
              m_caps == o.m_caps && m_verticalPosition == o.m_verticalPosition &&
              m_underline == o.m_underline && m_color == o.m_color &&
              m_highlight == o.m_highlight && m_shadingForeground == o.m_shadingForeground &&
              m_shadingBackground == o.m_shadingBackground &&
              m_shadingPattern == o.m_shadingPattern && m_size == o.m_size && m_font == o.m_font &&
              m_allScripts == o.m_allScripts && m_style == o.m_style &&
              m_fontName.IsEqual(o.m_fontName, true);
}

// A null pointer leaves its field as it is. The kBackground bit is not set here; a caller that
// wants the change to count for MergeAttributes has to mark it.
void DCharFormat::SetAdvancedTextBackground(const uint32_t* highlight, const uint32_t* foreground,
                                            const uint32_t* background, const uint16_t* pattern) {
    if (highlight)
        m_highlight = *highlight;
    if (foreground)
        m_shadingForeground = *foreground;
    if (background)
        m_shadingBackground = *background;
    if (pattern)
        m_shadingPattern = *pattern;
}

void DCharFormat::GetAdvancedTextBackground(uint32_t* highlight, uint32_t* foreground,
                                            uint32_t* background, uint16_t* pattern) const {
    if (highlight)
        *highlight = m_highlight;
    if (foreground)
        *foreground = m_shadingForeground;
    if (background)
        *background = m_shadingBackground;
    if (pattern)
        *pattern = m_shadingPattern;
}

// Resets the other three fields so that GetSimpleTextBackground returns `rgb` again: without a
// highlight, pattern 0 selects the shading background. The changed bit is left to the caller.
void DCharFormat::SetSimpleTextBackground(uint32_t rgb) {
    m_highlight = kNoHighlight;
    m_shadingForeground = 0;
    m_shadingBackground = rgb;
    m_shadingPattern = 0;
}

// A highlight hides any shading, so it is tested first. Otherwise the pattern picks one of the two
// shading colours without blending them: 10 gives the foreground, 2 or 20 the background.
uint32_t DCharFormat::GetSimpleTextBackground() const {
    if (m_highlight != kNoHighlight)
        return m_highlight;
    if (m_shadingForeground == 0 && m_shadingBackground == 0)
        return 0;
    const unsigned p = m_shadingPattern;
    const bool solidish = p == 1 || (p >= 9 && p <= 13) || (p >= 48 && p <= 62);
    return solidish ? m_shadingForeground : m_shadingBackground;
}

// Goes by values alone and ignores the masks of `o`. An attribute that is equal on both sides
// keeps its bits here, including an indeterminate one. If copying the font name fails, the fields
// before it have been taken, but the style and m_allScripts have not.
ResultCode DCharFormat::ApplyChangedAttributes(const DCharFormat& o) {
    auto take = [this](auto* field, auto value, unsigned attribute) {
        if (*field != value) {
            *field = value;
            SetAttributeChange(attribute, true);
        }
    };
    take(&m_bold, o.m_bold, kBold);
    take(&m_italic, o.m_italic, kItalic);
    take(&m_strike, o.m_strike, kStrike);
    take(&m_doubleStrike, o.m_doubleStrike, kDoubleStrike);
    take(&m_smallCaps, o.m_smallCaps, kSmallCaps);
    take(&m_caps, o.m_caps, kCaps);
    take(&m_underline, o.m_underline, kUnderline);
    take(&m_color, o.m_color, kColor);
    take(&m_size, o.m_size, kSize);
    take(&m_font, o.m_font, kFont);
    // One field serves two attributes, so the old and the new value both decide the marks. Going
    // from 1 to 2 marks superscript (now off) and subscript (now on); from 0 to 1 marks
    // superscript only. A source value other than 1 or 2 is stored as 0.
    if (m_verticalPosition != o.m_verticalPosition) {
        const int8_t v = o.m_verticalPosition == 1 || o.m_verticalPosition == 2
                             ? o.m_verticalPosition
                             : int8_t(0);
        if (v == 1 || m_verticalPosition == 1)
            SetAttributeChange(kSuperscript, true);
        if (v == 2 || m_verticalPosition == 2)
            SetAttributeChange(kSubscript, true);
        m_verticalPosition = v;
    }
    if (m_highlight != o.m_highlight || m_shadingForeground != o.m_shadingForeground ||
        m_shadingBackground != o.m_shadingBackground || m_shadingPattern != o.m_shadingPattern) {
        m_highlight = o.m_highlight;
        m_shadingForeground = o.m_shadingForeground;
        m_shadingBackground = o.m_shadingBackground;
        m_shadingPattern = o.m_shadingPattern;
        SetAttributeChange(kBackground, true);
    }
    // An empty name in the source means that it has none to give, so it cannot clear the name
    // here. kNoStyle is treated the same way below.
    if (!o.m_fontName.IsEmpty() && !m_fontName.IsEqual(o.m_fontName, true)) {
        OSTX_TRY(CopyName(&m_fontName, o.m_fontName));
        SetAttributeChange(kFontName, true);
    }
    if (o.m_style != kNoStyle && o.m_style != m_style) {
        m_style = o.m_style;
        SetAttributeChange(kStyle, true);
    }
    // Has no attribute bit, so it is taken without a mark. MergeAttributes leaves this field
    // alone.
    m_allScripts = o.m_allScripts;
    return 0;
}

// The source's changed bits decide, not a comparison: a marked attribute is taken and marked here
// even if the value is the same, which also ends its indeterminate state. Unmarked ones keep their
// value and bits.
ResultCode DCharFormat::MergeAttributes(const DCharFormat& o) {
    auto take = [this, &o](auto* field, auto value, unsigned attribute) {
        if (o.GetAttributeChange(attribute)) {
            *field = value;
            SetAttributeChange(attribute, true);
        }
    };
    take(&m_bold, o.m_bold, kBold);
    take(&m_italic, o.m_italic, kItalic);
    take(&m_strike, o.m_strike, kStrike);
    take(&m_doubleStrike, o.m_doubleStrike, kDoubleStrike);
    take(&m_smallCaps, o.m_smallCaps, kSmallCaps);
    take(&m_caps, o.m_caps, kCaps);
    const int8_t vertical =
        o.m_verticalPosition == 1 || o.m_verticalPosition == 2 ? o.m_verticalPosition : int8_t(0);
    // Either bit is enough to take the shared field, and both calls store the same value, so their
    // order does not matter. A source at 2 with only kSubscript marked sets 2 and leaves the
    // superscript bit as it was.
    take(&m_verticalPosition, vertical, kSuperscript);
    take(&m_verticalPosition, vertical, kSubscript);
    take(&m_underline, o.m_underline, kUnderline);
    take(&m_color, o.m_color, kColor);
    if (o.GetAttributeChange(kBackground)) {
        m_highlight = o.m_highlight;
        m_shadingForeground = o.m_shadingForeground;
        m_shadingBackground = o.m_shadingBackground;
        m_shadingPattern = o.m_shadingPattern;
        SetAttributeChange(kBackground, true);
    }
    take(&m_size, o.m_size, kSize);
    take(&m_font, o.m_font, kFont);
    // A marked style is taken as it stands, kNoStyle included, unlike in ApplyChangedAttributes.
    take(&m_style, o.m_style, kStyle);
    // Here a marked but empty name does replace the present one.
    if (o.GetAttributeChange(kFontName)) {
        OSTX_TRY(CopyName(&m_fontName, o.m_fontName));
        SetAttributeChange(kFontName, true);
    }
    return 0;
}
