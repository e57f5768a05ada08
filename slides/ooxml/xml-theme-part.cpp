/*
 * Reads the colour scheme, the two Latin fonts and the offsets of the format scheme's lists from a
 * theme or theme override part, then answers colour and line style requests from them. Parse finds
 * the root and passes one tokenizer item down through a parser for each level, and each level
 * reads on until its own end tag. The lists are kept as offsets only, so ProcessLineRef moves the
 * same tokenizer back into the stream to read an entry. Parse must therefore have run before a
 * line reference has any effect.
 */
#include "slides/ooxml/xml-theme-part.h"

#include <cstring>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"

namespace Brommel_Ostrane_Stagewell {

// Indexed by XmlThemeColorSlot, so the order must stay that of the enum: entry 4 is "accent1" and
// entry 10 is "hlink". These names lack the "a:" prefix that ColorSlotOf matches.
const char* const kXmlThemeColorNames[kXmlThemeColors] = {
    "dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
    "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};

namespace xml_theme_part {

bool IsNamedStart(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && std::strcmp(item.name, name) == 0;
}

// Accepts the empty form as well, so a caller that goes on to read children must first check that
// it has a start tag.
bool IsNamedTag(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(item.name, name) == 0;
}

// An end tag nested deeper than the element being read does not match: with depth 2, one at 3 is
// passed over and one at 2 ends the loop. Callers save the depth before reading on, because the
// next item overwrites it.
bool Closes(const DXMLTokenizerItem& item, int32_t depth) {
    return item.type == XMLItemEndTag && item.depth <= depth;
}

/// The slot of a colour scheme element ("a:dk1" ...), or kXmlThemeColors.
unsigned ColorSlotOf(const char* name) {
    // The position found is used directly as an index into m_colors, so this order must match the
    // enum too: "a:lt2" is found at 3, which is kXmlThemeLt2.
    static constexpr const char* kElements[kXmlThemeColors] = {
        "a:dk1",     "a:lt1",     "a:dk2",     "a:lt2",     "a:accent1", "a:accent2",
        "a:accent3", "a:accent4", "a:accent5", "a:accent6", "a:hlink",   "a:folHlink"};
    for (unsigned i = 0; i < kXmlThemeColors; ++i) {
        if (std::strcmp(name, kElements[i]) == 0)
            return i;
    }
    return kXmlThemeColors;
}

} // namespace xml_theme_part

DXmlThemePart::DXmlThemePart() {
    // Scheme colours of the theme's own lines (phClr above all) resolve through itself.
    m_theme = this;
}

DXmlThemePart::~DXmlThemePart() = default;

ResultCode DXmlThemePart::Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                               DXmlPicTable* pictures) {
    return DXmlCommonPart::Load(params, fonts, pictures);
}

ResultCode DXmlThemePart::Parse() {
    using namespace xml_theme_part;
    // Results are cleared first, so a second Parse, or one that fails early, shows nothing of an
    // earlier read.
    m_majorFont = 0;
    m_minorFont = 0;
    m_bgFillStyleList = m_effectStyleList = m_fillStyleList = m_lineStyleList = kXmlNotGiven;
    std::memset(m_colors, 0, sizeof m_colors);
    m_override = false;
    if (!m_streamBuffer)
        return kErrPptxMissingElement;
    OSTX_TRY(RestartTokenizerAt(0));
    DXMLTokenizerItem item{};
    for (;;) {
        // The tokenizer is called directly here so that input ending before a root is seen can be
        // reported as a missing element.
        const unsigned rc = m_tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrPptxMissingElement;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (IsNamedTag(item, "a:theme"))
            break;
        if (IsNamedTag(item, "a:themeOverride")) {
            m_override = true;
            break;
        }
    }
    // An empty root has no end tag to wait for. It is accepted and leaves the defaults set above,
    // with m_override already recorded.
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    // An override holds its schemes directly under the root, without "a:themeElements" between, so
    // the root itself serves as the parent.
    if (m_override)
        return ParseThemeElements(&item);
    const int32_t depth = item.depth;
    for (;;) {
        OSTX_TRY(NextItem(&item));
        if (Closes(item, depth))
            return kResultOk;
        if (IsNamedStart(item, "a:themeElements"))
            OSTX_TRY(ParseThemeElements(&item));
        else if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipCurrent());
    }
}

ResultCode DXmlThemePart::ParseThemeElements(DXMLTokenizerItem* item) {
    using namespace xml_theme_part;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (Closes(*item, depth))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        if (IsNamedStart(*item, "a:clrScheme"))
            OSTX_TRY(ParseColorScheme(item));
        else if (IsNamedStart(*item, "a:fontScheme"))
            OSTX_TRY(ParseFontScheme(item));
        else if (IsNamedStart(*item, "a:fmtScheme"))
            OSTX_TRY(ParseFormatScheme(item));
        else
            OSTX_TRY(SkipCurrent());
    }
}

ResultCode DXmlThemePart::ParseColorScheme(DXMLTokenizerItem* item) {
    using namespace xml_theme_part;
    // A scheme replaces all twelve slots, so a colour it leaves out reads as 0 and not as one from
    // an earlier scheme.
    std::memset(m_colors, 0, sizeof m_colors);
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (Closes(*item, depth))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        const unsigned slot = ColorSlotOf(item->name);
        if (slot < kXmlThemeColors)
            OSTX_TRY(ParseColorDataToInt(item, &m_colors[slot]));
        else
            OSTX_TRY(SkipCurrent());
    }
}

ResultCode DXmlThemePart::ParseFontScheme(DXMLTokenizerItem* item) {
    using namespace xml_theme_part;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (Closes(*item, depth))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        uint32_t* target = IsNamedStart(*item, "a:majorFont")   ? &m_majorFont
                           : IsNamedStart(*item, "a:minorFont") ? &m_minorFont
                                                                : nullptr;
        if (!target) {
            OSTX_TRY(SkipCurrent());
            continue;
        }
        // Only the Latin typeface: East Asian, complex-script and per-script fonts are not read.
        const int32_t fontDepth = item->depth;
        for (;;) {
            OSTX_TRY(NextItem(item));
            if (Closes(*item, fontDepth))
                break;
            // Both forms of "a:latin" reach ParseFont; one with a separate end tag then also
            // passes the start tag check below.
            if (IsNamedTag(*item, "a:latin"))
                OSTX_TRY(ParseFont(item, target));
            if (item->type == XMLItemStartTag)
                OSTX_TRY(SkipCurrent());
        }
    }
}

ResultCode DXmlThemePart::ParseFormatScheme(DXMLTokenizerItem* item) {
    using namespace xml_theme_part;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (Closes(*item, depth))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        // Only the offset of the start tag is kept, and the content is skipped. A list written as
        // an empty element never gets this far, so its offset stays kXmlNotGiven; if a list is
        // repeated, the last one wins.
        if (!std::strcmp(item->name, "a:bgFillStyleLst"))
            m_bgFillStyleList = item->start;
        else if (!std::strcmp(item->name, "a:effectStyleLst"))
            m_effectStyleList = item->start;
        else if (!std::strcmp(item->name, "a:fillStyleLst"))
            m_fillStyleList = item->start;
        else if (!std::strcmp(item->name, "a:lnStyleLst"))
            m_lineStyleList = item->start;
        OSTX_TRY(SkipCurrent());
    }
}

uint32_t DXmlThemePart::GetSchemeColor(int32_t type) const {
    switch (type) {
    // phClr has a colour of its own only while ProcessLineRef is applying a style with a
    // placeholder.
    case kXmlSchemePhClr:
        return m_hasPlaceholder ? m_placeholder : kXmlDefaultSchemeColor;
    case kXmlSchemeAccent1:
    case kXmlSchemeAccent2:
    case kXmlSchemeAccent3:
    case kXmlSchemeAccent4:
    case kXmlSchemeAccent5:
    case kXmlSchemeAccent6:
        // Relies on the six accent types being consecutive, as their slots are: accent3 gives 4 +
        // 2, slot 6.
        return m_colors[kXmlThemeAccent1 + unsigned(type - kXmlSchemeAccent1)];
    case kXmlSchemeBg1:
    case kXmlSchemeLt1:
        return m_colors[kXmlThemeLt1];
    case kXmlSchemeBg2:
    case kXmlSchemeLt2:
        return m_colors[kXmlThemeLt2];
    case kXmlSchemeFolHlink:
        return m_colors[kXmlThemeFolHlink];
    case kXmlSchemeHlink:
        return m_colors[kXmlThemeHlink];
    case kXmlSchemeTx1:
    case kXmlSchemeDk1:
        return m_colors[kXmlThemeDk1];
    case kXmlSchemeTx2:
    case kXmlSchemeDk2:
        return m_colors[kXmlThemeDk2];
    default:
        return kXmlDefaultSchemeColor;
    }
}

ResultCode DXmlThemePart::ProcessLineRef(unsigned index, ShapeRenderData* shape,
                                         const uint32_t* placeholder) {
    if (!shape)
        return kErrBadArgument;
    if (m_lineStyleList == kXmlNotGiven || index == 0)
        return kResultOk;
    // The style's lines are mostly drawn in phClr: the colour the shape's reference gives.
    m_hasPlaceholder = placeholder != nullptr;
    m_placeholder = placeholder ? *placeholder : 0;
    // The result is held back so that the placeholder is switched off after a failure too;
    // otherwise later phClr lookups would still get this shape's colour.
    const ResultCode rc = ApplyLineStyle(index, shape);
    m_hasPlaceholder = false;
    return rc;
}

ResultCode DXmlThemePart::ApplyLineStyle(unsigned index, ShapeRenderData* shape) {
    using namespace xml_theme_part;
    // The saved offset is that of the list's own start tag, so the first item read is the list and
    // its depth marks where to stop.
    OSTX_TRY(RestartTokenizerAt(m_lineStyleList));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    if (item.type != XMLItemStartTag)
        return kResultOk;
    const int32_t depth = item.depth;
    unsigned count = 0;
    for (;;) {
        OSTX_TRY(NextItem(&item));
        if (Closes(item, depth))
            return kResultOk;
        // Both forms of "a:ln" count, and other elements do not. For index 2 the first line raises
        // count to 1 and is skipped, and the second is applied.
        if (IsNamedTag(item, "a:ln") && ++count == index)
            return ParseLine(&item, shape);
        if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipCurrent());
    }
}

} // namespace Brommel_Ostrane_Stagewell
