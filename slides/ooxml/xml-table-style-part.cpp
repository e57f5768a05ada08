/*
 * Turns the table styles XML into an array of style records that are looked up by id. Load empties
 * the array and the id index and puts the built-in default in slot 0 before the base class loads
 * the part. Parse walks the list and hands each new style to ParseStyle, which goes down through
 * the cell, border and text readers and stores the record with AppendStyle. These methods share
 * one tokenizer and pass one item along, so a reader that succeeds must leave its own element
 * fully consumed. GetStyleFromGuid serves lookups and also the duplicate test in Parse.
 */
#include "slides/ooxml/xml-table-style-part.h"

#include <cstring>
#include <new>

#include "slides/ooxml/pptx-result.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_table_style_part {

/// Styles kept from one part. A style record is some five kilobytes and its element can be a
/// few dozen bytes, so the count is held rather than left to the part's size; a real package
/// carries a few dozen. Styles past it are passed over (tables naming them get the default).
constexpr size_t kMaxStyles = 1024;

// Names are compared as written, prefix included, so the same element under a prefix other than
// "a:" does not match.
bool Named(const DXMLTokenizerItem& item, const char* name) {
    return std::strcmp(item.name, name) == 0;
}
bool StartNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && Named(item, name);
}
// Accepts the self-closed form too, for elements whose attributes or mere presence matter;
// StartNamed is for those that matter through their children.
bool TagNamed(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && Named(item, name);
}
// Tells a reading loop that its element is over. `depth` is the depth of the opening tag, so end
// tags of deeper elements do not stop the loop.
bool Closes(const DXMLTokenizerItem& item, int32_t depth) {
    return item.type == XMLItemEndTag && item.depth <= depth;
}

/// The TableCellType of a cell style element, or kTableCellTypeCount.
uint32_t CellTypeOf(const char* name) {
    // The result indexes the element name table, not the cell array of a style;
    // XmlTableStyle::CellStyle maps it to the storage slot.
    for (uint32_t type = 0; type < kTableCellTypeCount; ++type) {
        if (std::strcmp(name, TableCellTypeElement(type)) == 0)
            return type;
    }
    return kTableCellTypeCount;
}

XmlColorData SchemeColour(XmlSchemeColorType type) {
    XmlColorData colour{};
    colour.kind = kXmlColorScheme;
    colour.value = type;
    return colour;
}

/// "on" sets the text flag ("off" and "def" leave it clear).
bool OnAttr(const DXMLTokenizerItem& item, const char* name) {
    const char* value = item.GetXMLAttrValue(name);
    return value && std::strcmp(value, "on") == 0;
}

} // namespace xml_table_style_part

DXmlTableStylePart::DXmlTableStylePart() = default;
DXmlTableStylePart::~DXmlTableStylePart() = default;

XmlTableStyle DXmlTableStylePart::DefaultStyle() {
    using xml_table_style_part::SchemeColour;
    XmlTableStyle style{};
    // The copy brings no terminator; the zeroed record supplies it, and AppendStyle needs it to
    // build the index key.
    std::memcpy(style.styleId, kXmlDefaultTableStyleId, kXmlStyleIdLength);
    XmlTableCellStyle& whole = style.cells[XmlTableStyle::kWholeTbl];
    whole.text = SchemeColour(kXmlSchemeTx1);
    whole.left = whole.right = whole.top = whole.bottom = SchemeColour(kXmlSchemeDk1);
    return style;
}

// Stores a copy of the style and indexes it by id. A full array still gives kResultOk, so parsing
// goes on and the style is dropped. Duplicates must be filtered by the caller, as Parse does:
// emplace would keep the old index entry while the array still grew.
ResultCode DXmlTableStylePart::AppendStyle(const XmlTableStyle& style) {
    if (m_styles.size() >= xml_table_style_part::kMaxStyles)
        return kResultOk;
    try {
        // The position is taken before the push, when the size equals the slot the style is about
        // to get.
        m_index.emplace(std::string(style.styleId), uint32_t(m_styles.size()));
        m_styles.push_back(style);
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

ResultCode DXmlTableStylePart::Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                    DXmlPicTable* pictures) {
    m_styles.clear();
    m_index.clear();
    // The default must be appended first, because GetStyleFromGuid falls back on slot 0. Its id is
    // then in the index, so a style in the part with the same id is passed over as a duplicate.
    OSTX_TRY(AppendStyle(DefaultStyle()));
    return DXmlCommonPart::Load(params, fonts, pictures);
}

// With a null `style` there is no fallback, so 1 then means that the id itself is known; Parse
// relies on this. The pointer handed out points into m_styles and goes stale when the array grows
// or Load clears it.
int DXmlTableStylePart::GetStyleFromGuid(const char* guid, const XmlTableStyle** style) const {
    if (guid) {
        // Ids are kept cut to their first 38 characters; a GUID is compared the same way.
        const std::string key(guid, strnlen(guid, kXmlStyleIdLength));
        const auto found = m_index.find(key);
        if (found != m_index.end()) {
            if (style)
                *style = &m_styles[found->second];
            return 1;
        }
    }
    if (style && !m_styles.empty()) {
        *style = &m_styles[0];
        return 1;
    }
    return 0;
}

ResultCode DXmlTableStylePart::Parse() {
    using namespace xml_table_style_part;
    if (!m_streamBuffer)
        return kErrPptxMissingElement;
    // Starts from the beginning of the buffer, so the result does not depend on where earlier
    // reading left the tokenizer.
    OSTX_TRY(RestartTokenizerAt(0));
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        // Running out of input before the list element means the part has no style list, which is
        // reported differently from a tokenizer error.
        if (rc == kXMLEndOfInput)
            return kErrPptxMissingElement;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (TagNamed(item, "a:tblStyleLst"))
            break;
    }
    // A self-closed list is valid and adds nothing; there is no end tag to wait for.
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    const int32_t depth = item.depth;
    for (;;) {
        OSTX_TRY(NextItem(&item));
        if (Closes(item, depth))
            return kResultOk;
        // Unknown elements are skipped with all their content. A self-closed one has none, so
        // SkipCurrent is called for start tags alone.
        if (!TagNamed(item, "a:tblStyle")) {
            if (item.type == XMLItemStartTag)
                OSTX_TRY(SkipCurrent());
            continue;
        }
        const char* id = item.GetXMLAttrValue("styleId");
        // A style without an id could not be looked up, and for a repeated id the first one read
        // wins.
        if (!id || GetStyleFromGuid(id, nullptr)) {
            if (item.type == XMLItemStartTag)
                OSTX_TRY(SkipCurrent());
            continue;
        }
        // A fresh zeroed record for each style keeps colours from leaking over from the one
        // before, and it terminates an id cut to the full length.
        XmlTableStyle style{};
        std::strncpy(style.styleId, id, kXmlStyleIdLength);
        // A self-closed style is kept with its id alone, so a table naming it gets an empty style
        // and not the default.
        if (item.type == XMLItemEmptyTag)
            OSTX_TRY(AppendStyle(style));
        else
            OSTX_TRY(ParseStyle(&item, &style));
    }
}

// Reads one style's background and cell sections, then appends it. Errors leave the loops by break
// and not by return, so that the append at the end is reached and a half-read style keeps what it
// has.
ResultCode DXmlTableStylePart::ParseStyle(DXMLTokenizerItem* item, XmlTableStyle* style) {
    using namespace xml_table_style_part;
    const int32_t depth = item->depth;
    ResultCode rc = kResultOk;
    for (;;) {
        rc = NextItem(item);
        if (rc != kResultOk || Closes(*item, depth))
            break;
        if (item->type != XMLItemStartTag)
            continue;
        if (Named(*item, "a:tblBg")) {
            const int32_t bgDepth = item->depth;
            while (rc == kResultOk) {
                rc = NextItem(item);
                if (rc != kResultOk || Closes(*item, bgDepth))
                    break;
                // Both forms are read the same way, by taking the colour found inside. A result of
                // kind 0 means no colour and leaves an earlier background in place.
                if (StartNamed(*item, "a:fill") || StartNamed(*item, "a:fillRef")) {
                    XmlColorData background{};
                    rc = ParseColorData(item, &background);
                    if (rc == kResultOk && background.kind)
                        style->background = background;
                } else if (item->type == XMLItemStartTag) {
                    rc = SkipCurrent();
                }
            }
            if (rc != kResultOk)
                break;
            continue;
        }
        const uint32_t type = CellTypeOf(item->name);
        if (type == kTableCellTypeCount) {
            rc = SkipCurrent();
            if (rc != kResultOk)
                break;
            continue;
        }
        const int32_t typeDepth = item->depth;
        while (rc == kResultOk) {
            rc = NextItem(item);
            if (rc != kResultOk || Closes(*item, typeDepth))
                break;
            // The cell style matters through its children, so its self-closed form is ignored. The
            // text style may be self-closed, since bold and italic are attributes.
            if (StartNamed(*item, "a:tcStyle"))
                rc = ParseCellStyle(item, type, style);
            else if (TagNamed(*item, "a:tcTxStyle"))
                rc = ParseTextStyle(item, type, style);
            else if (item->type == XMLItemStartTag)
                rc = SkipCurrent();
        }
        if (rc != kResultOk)
            break;
    }
    const ResultCode appended = AppendStyle(*style);
    // The parse error comes first; a failed append is reported when parsing itself went well.
    return rc != kResultOk ? rc : appended;
}

// Collects one colour per side from side, line and solid fill elements nested in that order. The
// array order is left, right, top, bottom, and ParseCellStyle copies it out by index. On failure
// the sides already read stay in the caller's array.
ResultCode DXmlTableStylePart::ParseBorders(DXMLTokenizerItem* item, XmlColorData borders[4]) {
    using namespace xml_table_style_part;
    static constexpr const char* kSides[4] = {"a:left", "a:right", "a:top", "a:bottom"};
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (Closes(*item, depth))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        // 4 stands for no match, one past the last valid side.
        unsigned side = 4;
        for (unsigned i = 0; i < 4; ++i) {
            if (Named(*item, kSides[i]))
                side = i;
        }
        if (side == 4) {
            OSTX_TRY(SkipCurrent());
            continue;
        }
        const int32_t sideDepth = item->depth;
        for (;;) {
            OSTX_TRY(NextItem(item));
            if (Closes(*item, sideDepth))
                break;
            if (!StartNamed(*item, "a:ln")) {
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(SkipCurrent());
                continue;
            }
            const int32_t lineDepth = item->depth;
            for (;;) {
                OSTX_TRY(NextItem(item));
                if (Closes(*item, lineDepth))
                    break;
                if (TagNamed(*item, "a:solidFill"))
                    OSTX_TRY(ParseSolidFill(item, nullptr, &borders[side]));
                else if (item->type == XMLItemStartTag)
                    OSTX_TRY(SkipCurrent());
            }
        }
    }
}

// Reads the fill and borders of one section into locals and copies them to the record at the end.
// Starting from empty locals means a second cell style for the same section replaces the first as
// a whole: if it has just a fill, the earlier borders are gone.
ResultCode DXmlTableStylePart::ParseCellStyle(DXMLTokenizerItem* item, uint32_t type,
                                              XmlTableStyle* style) {
    using namespace xml_table_style_part;
    XmlColorData fill{};
    XmlColorData borders[4] = {};
    const int32_t depth = item->depth;
    ResultCode rc = kResultOk;
    for (;;) {
        rc = NextItem(item);
        if (rc != kResultOk || Closes(*item, depth))
            break;
        if (item->type != XMLItemStartTag)
            continue;
        if (Named(*item, "a:fill")) {
            const int32_t fillDepth = item->depth;
            while (rc == kResultOk) {
                rc = NextItem(item);
                if (rc != kResultOk || Closes(*item, fillDepth))
                    break;
                if (TagNamed(*item, "a:solidFill"))
                    rc = ParseSolidFill(item, nullptr, &fill);
                else if (item->type == XMLItemStartTag)
                    rc = SkipCurrent();
            }
        } else if (Named(*item, "a:tcBdr")) {
            rc = ParseBorders(item, borders);
        } else {
            rc = SkipCurrent();
        }
        if (rc != kResultOk)
            break;
    }
    // What was read replaces the cell style's colours, present or not, even after a failure.
    XmlTableCellStyle* cell = style->CellStyle(type);
    if (cell) {
        cell->fill = fill;
        cell->left = borders[0];
        cell->right = borders[1];
        cell->top = borders[2];
        cell->bottom = borders[3];
    }
    return rc;
}

ResultCode DXmlTableStylePart::ParseTextStyle(DXMLTokenizerItem* item, uint32_t type,
                                              XmlTableStyle* style) {
    using namespace xml_table_style_part;
    // The attributes must be read before NextItem overwrites the item.
    const bool bold = OnAttr(*item, "b");
    const bool italic = OnAttr(*item, "i");
    XmlColorData text{};
    bool read = false;
    ResultCode rc = kResultOk;
    if (item->type == XMLItemStartTag) {
        const int32_t depth = item->depth;
        for (;;) {
            rc = NextItem(item);
            if (rc != kResultOk || Closes(*item, depth))
                break;
            // With several scheme colours, the last one read successfully stays.
            if (TagNamed(*item, "a:schemeClr")) {
                XmlColorData colour{};
                rc = ParseColorData(item, &colour);
                if (rc == kResultOk) {
                    text = colour;
                    read = true;
                }
            } else if (item->type == XMLItemStartTag) {
                // Font references carry colours of their own; colours given directly other
                // than scheme colours are not taken.
                rc = SkipCurrent();
            }
            if (rc != kResultOk)
                break;
        }
    }
    XmlTableCellStyle* cell = style->CellStyle(type);
    if (cell) {
        cell->bold = bold ? 1 : 0;
        cell->italic = italic ? 1 : 0;
        // Bold and italic are replaced each time, but the colour is stored only when one was read,
        // so an earlier colour survives.
        if (read)
            cell->text = text;
    }
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
