/*
 * Reads DrawingML colours, fills, lines, fonts, character and paragraph properties and list styles
 * into the shape and text records of the binary model. Readers that take the current tokenizer
 * item pull further items with NextItem and, on success, finish on the end tag of the element they
 * were given, so the caller's loop carries on with the next sibling. Colours are first gathered
 * raw, then resolved through the part's colour map and theme as these stand at that moment. The
 * small setters convert units and use the record's mask bits to tell given properties from absent
 * ones.
 */
#include "slides/ooxml/xml-common-part.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_common_part {

bool IsTag(const DXMLTokenizerItem* item) {
    return item->type == XMLItemStartTag || item->type == XMLItemEmptyTag;
}

bool Named(const DXMLTokenizerItem* item, const char* name) {
    return std::strcmp(item->name, name) == 0;
}

/// The end tag of the element that opened at `depth` (or of one around it, in XML whose tags
/// do not pair up): every reader stops there whatever the name, so no input keeps it reading
/// past its element.
bool ClosesAt(const DXMLTokenizerItem* item, int32_t depth) {
    return item->type == XMLItemEndTag && item->depth <= depth;
}

int16_t ClampSigned16(int64_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

uint16_t ClampUnsigned16(int64_t v) {
    return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

int32_t ClampSigned32(int64_t v) {
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

/// The modification elements, in the order of their presence bits.
constexpr const char* kModificationNames[] = {
    "a:alpha",  "a:alphaMod", "a:alphaOff", "a:blue",     "a:blueMod",  "a:blueOff", "a:comp",
    "a:gamma",  "a:gray",     "a:green",    "a:greenMod", "a:greenOff", "a:hue",     "a:hueMod",
    "a:hueOff", "a:inv",      "a:invGamma", "a:lum",      "a:lumMod",   "a:lumOff",  "a:red",
    "a:redMod", "a:redOff",   "a:sat",      "a:satMod",   "a:satOff",   "a:shade",   "a:tint",
};
// The index in this table is the bit number, so the names must match the kXmlMod constants one for
// one: "a:lumMod" is entry 18, and 1 << 18 is kXmlModLumMod (0x40000).
constexpr unsigned kModificationCount = sizeof kModificationNames / sizeof kModificationNames[0];

/// The bit number of a modification element (its names are in strcmp order), or
/// kModificationCount.
unsigned ModificationIndex(const char* name) {
    unsigned low = 0;
    unsigned high = kModificationCount;
    while (low < high) {
        const unsigned middle = (low + high) / 2;
        const int order = std::strcmp(name, kModificationNames[middle]);
        if (order == 0)
            return middle;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return kModificationCount;
}

/// Auto-number schemes of "a:buAutoNum" by their [MS-ODRAW] number.
constexpr const char* kNumberSchemes[] = {
    "alphaLcPeriod",    "alphaUcPeriod", "arabicParenR",     "arabicPeriod",
    "romanLcParenBoth", "romanLcParenR", "romanLcPeriod",    "romanUcPeriod",
    "alphaLcParenBoth", "alphaLcParenR", "alphaUcParenBoth", "alphaUcParenR",
    "arabicParenBoth",  "arabicPlain",   "romanUcParenBoth", "romanUcParenR",
};
// The position in the table is the number that SetNumberType stores and GetNumberType looks up
// again, so entries must not be reordered.
constexpr unsigned kNumberSchemeCount = sizeof kNumberSchemes / sizeof kNumberSchemes[0];

/// A value slot (not one of booleans), set as the binary model sets one it read.
void SetSlot(ShapeRenderData* shape, unsigned slot, uint32_t value) {
    // Adds the set flag to the flags already there, where SetSlotMasked replaces the whole slot,
    // flags included.
    PptShapeProperty& p = shape->props[slot];
    p.flags |= kPptPropSet;
    p.value = value;
    p.mask = 0xFFFF0000;
}

void SetSlotMasked(ShapeRenderData* shape, unsigned slot, uint32_t value, uint32_t mask,
                   uint8_t flags = kPptPropSet) {
    shape->props[slot] = PptShapeProperty{flags, value, mask};
}

} // namespace xml_common_part

// Reads leading digits and ignores what follows, so "12pt" gives 12. Null or text that does not
// start with a number gives 0; std::from_chars takes neither leading blanks nor a plus sign.
int64_t XmlCoordinate(const char* text) {
    if (!text)
        return 0;
    int64_t value = 0;
    const std::from_chars_result read = std::from_chars(text, text + std::strlen(text), value);
    // On overflow from_chars leaves `value` unchanged, so the limit is picked from the sign in the
    // text.
    if (read.ec == std::errc::result_out_of_range)
        return *text == '-' ? kXmlCoordinateMin : kXmlCoordinateMax;
    if (read.ec != std::errc())
        return 0;
    return std::clamp(value, kXmlCoordinateMin, kXmlCoordinateMax);
}

// Takes one optional sign and then digits up to the first other character: "-12x" gives -12, and
// text without digits gives 0. Values that do not fit are held at the int32_t limits.
int32_t XmlSignedDecimal(const char* text) {
    if (!text)
        return 0;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Once v has passed 2147483648 further digits are read but no longer added. That bounds v
        // at 21474836489, so a digit string of any length cannot overflow the int64_t, and the
        // clamp below still sees a value out of range.
        if (v <= int64_t(INT32_MAX) + 1)
            v = v * 10 + (*text - '0');
    }
    return xml_common_part::ClampSigned32(negative ? -v : v);
}

// Null and text that is no boolean count as false, the same as an explicit false.
bool XmlBooleanTrue(const char* text) {
    bool value = false;
    return text && XMLParseBoolean(text, std::strlen(text), &value) && value;
}

DXmlCommonPart::DXmlCommonPart() = default;
DXmlCommonPart::~DXmlCommonPart() = default;

ResultCode DXmlCommonPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

ResultCode DXmlCommonPart::Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                DXmlPicTable* pictures) {
    // The tables are stored before the base class loads, so that a font parsed during the load
    // finds m_fontTable in place.
    m_fontTable = fonts;
    m_picTable = pictures;
    return DXmlDataObject::Load(params);
}

// Types outside 0 to 12 are ignored. A stored 0 means "not mapped", and ProcessColorModifications
// then uses the type itself.
void DXmlCommonPart::SetColorMapEntry(int32_t type, int32_t mappedTo) {
    if (type >= 0 && type < int32_t(kXmlColorMapSize))
        m_colorMap[type] = mappedTo;
}

void DXmlCommonPart::ClearColorMap() {
    for (int32_t& entry : m_colorMap)
        entry = 0;
}

// Accepts any item. The readers call it on entry with a number of their own, 1 for colours up to 5
// for paragraphs, and pass a failure on to their caller.
ResultCode DXmlCommonPart::CheckTokenizer(const DXMLTokenizerItem*, unsigned) {
    return kResultOk;
}

ResultCode DXmlCommonPart::NextItem(DXMLTokenizerItem* item) {
    const unsigned rc = m_tokenizer.ParseItem(item);
    // Inside a reader the element is still open: the part ends too early.
    return rc == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(rc);
}

// For use right after a start tag: it consumes the element with all its content, so the caller's
// next item is the following sibling. Input that ends first means the element was not closed.
ResultCode DXmlCommonPart::SkipCurrent() {
    const unsigned rc = m_tokenizer.SkipElement(nullptr, nullptr);
    return rc == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(rc);
}

// Moves the tokenizer for good: the place it was reading before is not kept, so a loop still in
// the middle of an element must not call this and carry on.
ResultCode DXmlCommonPart::RestartTokenizerAt(unsigned offset) {
    if (!m_streamBuffer)
        return kErrBadArgument;
    // SetPosition takes an int, and a larger offset would turn negative in the cast.
    if (offset > unsigned(INT32_MAX))
        return kErrStreamBufferOutOfStream;
    // The buffer is positioned before the tokenizer is reset, because after the reset its input
    // comes from this buffer.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    return XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get()));
}

// ---- Colours ----

ResultCode DXmlCommonPart::ParseColorData(DXMLTokenizerItem* item, XmlColorData* colour) {
    using namespace xml_common_part;
    if (!item || !colour)
        return kErrBadArgument;
    OSTX_TRY(CheckTokenizer(item, 1));
    // An empty element has no end tag to wait for, so entering the loop would read on into its
    // siblings.
    if (item->type != XMLItemStartTag)
        return ParseColorAtom(item, colour);
    const int32_t depth = item->depth;
    // The container itself comes first; it is a colour element only when handed one directly.
    for (;;) {
        // The atom reader moves `item` on to the end tag of the colour it read. Handed "a:srgbClr"
        // itself, that is the tag at `depth` and the loop ends at once; handed "a:solidFill", the
        // colour's end tag lies deeper and reading goes on to the end of the fill. With several
        // colours the last value stays.
        OSTX_TRY(ParseColorAtom(item, colour));
        if (ClosesAt(item, depth))
            return kResultOk;
        OSTX_TRY(NextItem(item));
    }
}

ResultCode DXmlCommonPart::ParseColorAtom(DXMLTokenizerItem* item, XmlColorData* colour) {
    using namespace xml_common_part;
    if (!item || !colour)
        return kErrBadArgument;
    if (!IsTag(item))
        return kResultOk;
    const DXMLTokenizerAttribute* attrs = item->attributes;
    // An item without an attribute array counts as having none, which keeps the loops below from
    // touching a null pointer.
    const uint32_t count = attrs ? item->attributeCount : 0;
    if (Named(item, "a:srgbClr")) {
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(attrs[i].name, "val") == 0) {
                // The kind is recorded only together with a value. A colour without "val"
                // therefore leaves no kind, and GetProcessedColorFromXmlColorData then leaves its
                // caller's default alone.
                colour->kind |= kXmlColorRgb;
                colour->value = int32_t(XmlSwapRedBlue(htoui(attrs[i].value)));
            }
        }
    } else if (Named(item, "a:sysClr")) {
        for (uint32_t i = 0; i < count; ++i) {
            // The colour comes from the value saved in the document; the system colour's name is
            // not looked up.
            if (std::strcmp(attrs[i].name, "lastClr") == 0)
                colour->value = int32_t(XmlSwapRedBlue(htoui(attrs[i].value)));
        }
        colour->kind |= kXmlColorSystem;
    } else if (Named(item, "a:prstClr")) {
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(attrs[i].name, "val") == 0) {
                // The table holds 0xRRGGBB and the record wants 0x00BBGGRR: "red" is 0xFF0000 in
                // the table and becomes 0x0000FF.
                colour->value = int32_t(XmlSwapRedBlue(XmlPresetColorRgb(attrs[i].value)));
                break;
            }
        }
        colour->kind |= kXmlColorPreset;
    } else if (Named(item, "a:schemeClr")) {
        // Drops what an earlier colour in the same container left. ProcessColorModifications tests
        // the direct kinds first, so a leftover RGB bit would make it take the scheme type for a
        // colour.
        std::memset(colour, 0, sizeof *colour);
        // Stands when the element has no "val"; an unknown name gives accent1 too.
        colour->value = kXmlSchemeAccent1;
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(attrs[i].name, "val") == 0)
                colour->value = XmlSchemeColorTypeOf(attrs[i].value);
        }
        colour->kind |= kXmlColorScheme;
    } else {
        // hslClr and scrgbClr are not read.
        return kResultOk;
    }
    return ParseColorChildElements(item, &colour->modifications);
}

ResultCode DXmlCommonPart::ParseColorChildElements(DXMLTokenizerItem* item,
                                                   XmlColorModifications* modifications) {
    using namespace xml_common_part;
    if (!item || !modifications)
        return kErrBadArgument;
    // Done before the empty-tag test, so a colour without children does not inherit the
    // modifications of the one read before it.
    std::memset(modifications, 0, sizeof *modifications);
    if (item->type != XMLItemStartTag)
        return kResultOk;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (ClosesAt(item, depth))
            return kResultOk;
        if (!IsTag(item))
            continue;
        const unsigned found = ModificationIndex(item->name);
        // An unknown element is skipped with its content, so that a known name nested in it is not
        // counted as a modification of this colour.
        if (found == kModificationCount) {
            if (item->type == XMLItemStartTag)
                OSTX_TRY(SkipCurrent());
            continue;
        }
        const uint32_t bit = 1u << found;
        // The presence bit is set before the value is looked at: elements such as "a:inv" have
        // none, and one whose value is not found stays present with 0.
        modifications->present |= bit;
        const int index = XmlColorModifications::ValueIndex(bit);
        // The value is looked for in the first attribute only. When the element was a start tag,
        // its end tag lies deeper than `depth` and the loop passes over it.
        if (index < 0 || item->attributeCount == 0 || !item->attributes ||
            std::strcmp(item->attributes[0].name, "val") != 0)
            continue;
        const char* text = item->attributes[0].value;
        const bool degrees = bit == kXmlModHue || bit == kXmlModHueOff;
        // For example, -25000 is stored as -25.
        if (bit == kXmlModLumOff) {
            // DrawingML's offsets are signed: a negative one darkens.
            modifications->values[index] = ClampSigned16(XmlSignedDecimal(text) / 1000);
        } else if (bit == kXmlModShade || bit == kXmlModTint) {
            // Clamped as unsigned and then stored in the signed slot; XmlColorModifications::Value
            // reverses the cast.
            modifications->values[index] = int16_t(ClampUnsigned16(atoui(text) / 1000));
        } else {
            // A lumMod of 75000 becomes 75 percent and a hue of 5400000 becomes 90 degrees; the
            // division drops fractions.
            modifications->values[index] = ClampSigned16(atoui(text) / (degrees ? 60000 : 1000));
        }
    }
}

// Gives the plain colour without its modifications. A scheme colour leaves *value as it was, since
// it takes the colour map and theme to resolve, so the caller should set a default first.
ResultCode DXmlCommonPart::ParseColorDataToInt(DXMLTokenizerItem* item, uint32_t* value) {
    if (!value)
        return kErrBadArgument;
    XmlColorData colour{};
    OSTX_TRY(ParseColorData(item, &colour));
    if (colour.kind & (kXmlColorPreset | kXmlColorRgb | kXmlColorSystem))
        *value = uint32_t(colour.value);
    return kResultOk;
}

// Without `force`, a non-zero processedColor is taken as the finished result. Pass `force` when
// the colour map, theme or modifications have changed since it was computed.
void DXmlCommonPart::ProcessColorModifications(XmlColorData* colour, bool force) {
    if (!colour || (colour->processedColor != 0 && !force))
        return;
    uint32_t base = 0;
    if (colour->kind & (kXmlColorPreset | kXmlColorRgb | kXmlColorSystem)) {
        base = uint32_t(colour->value) & 0xFFFFFF;
    } else if (colour->kind & kXmlColorScheme) {
        int32_t type = colour->value;
        // The map is applied once, not followed further: if tx1 (11) maps to dk1 (16), the theme
        // is asked for 16. Types above 12 go to the theme as they are.
        if (type >= 0 && type < int32_t(kXmlColorMapSize) && m_colorMap[type] != 0)
            type = m_colorMap[type];
        // Without a theme the base stays black, and the modifications below still apply to it.
        if (m_theme) {
            base = m_theme->GetSchemeColor(type);
            colour->resolvedSchemeColor = base;
        }
    }
    const XmlColorModifications& mods = colour->modifications;
    if (mods.present == 0) {
        colour->processedColor = base;
        return;
    }
    int hue = 0, lum = 0, sat = 0;
    // The four modifications act on luminance, which runs from 0 to 240 here, in the fixed order
    // below and not in document order. From luminance 120, a lumMod of 75 gives 90, and a lumOff
    // of 25 then adds 60 for 150.
    ConvertBGRtoHLS(base, &hue, &lum, &sat);
    if (mods.present & kXmlModLumMod)
        lum = lum * mods.Value(kXmlModLumMod) / 100;
    if (mods.present & kXmlModLumOff)
        lum = lum + mods.Value(kXmlModLumOff) * 240 / 100;
    if (mods.present & kXmlModShade)
        lum = lum * mods.Value(kXmlModShade) / 100;
    // Mixes toward white: at luminance 120 a tint of 40 gives 48 + 240 - 96 = 192, and a tint of
    // 100 changes nothing.
    if (mods.present & kXmlModTint) {
        const int tint = mods.Value(kXmlModTint);
        lum = lum * tint / 100 + 240 - tint * 240 / 100;
    }
    // A lumMod above 100 or a large offset of either sign can leave the range, so the value is
    // brought back before the conversion.
    lum = lum < 0 ? 0 : lum > 240 ? 240 : lum;
    uint32_t result = 0;
    ConvertHLStoBGR(hue, lum, sat, &result);
    colour->processedColor = result;
}

// Writes *value only when a colour element was read. ParseGradientFill relies on this to keep its
// preset colour for a missing stop.
ResultCode DXmlCommonPart::GetProcessedColorFromXmlColorData(XmlColorData* colour,
                                                             uint32_t* value) {
    if (!colour || !value)
        return kErrBadArgument;
    if (colour->kind & (kXmlColorPreset | kXmlColorScheme | kXmlColorRgb | kXmlColorSystem)) {
        ProcessColorModifications(colour, false);
        *value = colour->processedColor;
    }
    return kResultOk;
}

// ---- Fills and lines ----

ResultCode DXmlCommonPart::ParseSolidFill(DXMLTokenizerItem* item, ShapeRenderData* shape,
                                          XmlColorData* colour) {
    XmlColorData read{};
    const ResultCode rc = ParseColorData(item, &read);
    // A failed read leaves both the shape and *colour untouched.
    if (rc != kResultOk)
        return rc;
    if (shape) {
        // The colour is resolved only for a shape. A caller that passes just `colour` gets the raw
        // record and has to process it, as ParseLine does.
        ProcessColorModifications(&read, false);
        FillSolidFillShapeData(shape, read.processedColor);
    }
    if (colour)
        *colour = read;
    return kResultOk;
}

// Replaces four slots whole, the line booleans among them. ParseLine edits that same slot in
// place, so a fill applied after the line discards the line's on or off state.
void DXmlCommonPart::FillSolidFillShapeData(ShapeRenderData* shape, uint32_t colour) {
    using xml_common_part::SetSlotMasked;
    if (!shape)
        return;
    SetSlotMasked(shape, kXmlSlotFillColor, colour, 0xFFFF0000);
    // Scheme colour 5 in the [MS-ODRAW] OfficeArtCOLORREF form.
    SetSlotMasked(shape, kXmlSlotFillBackColor, 0x08000005, 0xFFFF0000);
    SetSlotMasked(shape, kXmlSlotFillBooleans, 0x0010001C, 0xFFFF0010);
    SetSlotMasked(shape, kXmlSlotLineBooleans, 0x00080016, 0xFFFF0000);
}

// Reduces the gradient to two colours, the stops at positions 0 and 100000. After any exchange the
// end stop becomes the fill colour and `first`, the start stop the back colour and `second`. With
// a null shape only the two colours are reported, unprocessed.
ResultCode DXmlCommonPart::ParseGradientFill(DXMLTokenizerItem* item, ShapeRenderData* shape,
                                             XmlColorData* first, XmlColorData* second) {
    using namespace xml_common_part;
    if (!item)
        return kErrBadArgument;
    OSTX_TRY(CheckTokenizer(item, 2));
    XmlColorData startStop{};
    XmlColorData endStop{};
    uint32_t fillType = 0;
    bool angleGiven = false;
    int32_t angle = 0;
    bool exchange = false;
    if (item->type == XMLItemStartTag) {
        const int32_t depth = item->depth;
        for (;;) {
            OSTX_TRY(NextItem(item));
            if (ClosesAt(item, depth))
                break;
            if (!IsTag(item))
                continue;
            if (item->type == XMLItemStartTag && Named(item, "a:gsLst")) {
                const int32_t listDepth = item->depth;
                for (;;) {
                    OSTX_TRY(NextItem(item));
                    if (ClosesAt(item, listDepth))
                        break;
                    if (!IsTag(item))
                        continue;
                    if (Named(item, "a:gs")) {
                        // A stop without "pos" reads as 0 and so counts as the start stop.
                        const int32_t pos = XmlSignedDecimal(item->GetXMLAttrValue("pos"));
                        if (pos == 0) {
                            // ParseColorData ends on the stop's own end tag, so nothing of it is
                            // left to skip.
                            OSTX_TRY(ParseColorData(item, &startStop));
                            continue;
                        }
                        if (pos == 100000) {
                            OSTX_TRY(ParseColorData(item, &endStop));
                            continue;
                        }
                    }
                    // Stops in between, such as 50000, are dropped along with other children of
                    // the list.
                    if (item->type == XMLItemStartTag)
                        OSTX_TRY(SkipCurrent());
                }
            } else if (Named(item, "a:lin")) {
                fillType = kXmlFillShadeScale;
                if (const char* ang = item->GetXMLAttrValue("ang")) {
                    // Angles come in 60000ths of a degree: 2700000 is 45 degrees, sector 1, which
                    // gives -135 without exchange.
                    int32_t degrees = XmlSignedDecimal(ang) / 60000 % 360;
                    // The remainder of a negative number is negative in C++, and the table index
                    // would be too. An angle of -45 becomes 315, sector 7.
                    if (degrees < 0)
                        degrees += 360;
                    // Sectors of 45 degrees: the [MS-ODRAW] angle and whether the stops turn.
                    static constexpr struct {
                        int32_t angle;
                        bool exchange;
                    } kSectors[8] = {{-90, false}, {-135, false}, {0, false}, {-45, true},
                                     {-90, true},  {-135, true},  {0, true},  {-45, false}};
                    angle = kSectors[degrees / 45].angle;
                    exchange = kSectors[degrees / 45].exchange;
                    angleGiven = true;
                }
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(SkipCurrent());
            } else if (Named(item, "a:path")) {
                // The first letter alone decides: "rect" shades toward the centre, and other
                // values follow the shape. Without the attribute the fill type stays as it was.
                if (const char* path = item->GetXMLAttrValue("path"))
                    fillType = path[0] == 'r' ? kXmlFillShadeCenter : kXmlFillShadeShape;
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(SkipCurrent());
            } else if (item->type == XMLItemStartTag) {
                OSTX_TRY(SkipCurrent());
            }
        }
    }
    // Waits for the end of the element, because the direction and the stops are separate children
    // and both must be known first.
    if (exchange) {
        const XmlColorData kept = startStop;
        startStop = endStop;
        endStop = kept;
    }
    if (first)
        *first = endStop;
    if (second)
        *second = startStop;
    if (!shape)
        return kResultOk;
    // Shows for a stop that was not found, since the calls below then leave the variable alone.
    uint32_t fillColour = kXmlMagenta;
    uint32_t backColour = kXmlMagenta;
    OSTX_TRY(GetProcessedColorFromXmlColorData(&endStop, &fillColour));
    OSTX_TRY(GetProcessedColorFromXmlColorData(&startStop, &backColour));
    // Overwrites the shape's type, id and flags as well as its fill, so values the caller put
    // there earlier are lost.
    shape->shapeType = kPptShapeRectangle;
    shape->shapeId = 3073;
    shape->shapeFlags = 0xC00;
    shape->recordFlags |= kPptShapeRecordRead | kPptShapePropertiesRead;
    if (fillType != 0)
        SetSlotMasked(shape, kXmlSlotFillType, fillType, 0xFFFF0000);
    SetSlotMasked(shape, kXmlSlotFillColor, fillColour, 0xFFFF0000);
    SetSlotMasked(shape, kXmlSlotFillBackColor, backColour, 0xFFFF0000);
    // The degrees go into the upper 16 bits: -135 becomes 0xFF790000. The cast to unsigned comes
    // first, because shifting a negative signed number is not portable.
    if (angleGiven)
        SetSlotMasked(shape, kXmlSlotFillAngle, uint32_t(angle) << 16, 0xFFFF0000);
    shape->props[kXmlSlotFillFocus] = PptShapeProperty{0, 0, 0};
    if (fillType == kXmlFillShadeShape) {
        SetSlotMasked(shape, kXmlSlotFillToRight, 0x8000, 0xFFFF0000);
        SetSlotMasked(shape, kXmlSlotFillToBottom, 0x8000, 0xFFFF0000);
    }
    SetSlotMasked(shape, kXmlSlotFillBooleans, 0x001F001E, 0xFFFF001E,
                  kPptPropSet | kPptPropDefault);
    SetSlotMasked(shape, kXmlSlotLineBooleans, 0x00080016, 0xFFFF0000,
                  kPptPropSet | kPptPropDefault);
    return kResultOk;
}

// Merges the line element into the shape's slots. Properties the element does not name keep what
// an earlier source, such as a style reference, put there.
ResultCode DXmlCommonPart::ParseLine(DXMLTokenizerItem* item, ShapeRenderData* shape) {
    using namespace xml_common_part;
    if (!item || !shape)
        return kErrBadArgument;
    OSTX_TRY(CheckTokenizer(item, 3));
    // An empty element without attributes says nothing about the line, so it must not switch the
    // line on.
    if (item->type == XMLItemEmptyTag && item->attributeCount == 0)
        return kResultOk;
    PptShapeProperty& booleans = shape->props[kXmlSlotLineBooleans];
    booleans.flags |= kPptPropSet;
    // The line is on unless "a:noFill" turns up below, which clears these same two bits.
    booleans.value |= 0x00080008;
    if (const char* width = item->GetXMLAttrValue("w"))
        SetSlot(shape, kXmlSlotLineWidth, atoui(width));
    if (item->type != XMLItemStartTag)
        return kResultOk;
    XmlColorData colour{};
    bool filled = false;
    ResultCode rc = kResultOk;
    const int32_t depth = item->depth;
    for (;;) {
        // Errors leave the loop instead of returning, so that the colour step after it still runs;
        // rc carries the error to the final return.
        rc = NextItem(item);
        if (rc != kResultOk || ClosesAt(item, depth))
            break;
        if (!IsTag(item))
            continue;
        if (Named(item, "a:noFill")) {
            booleans.value &= ~0x00080008u;
        } else if (Named(item, "a:headEnd") || Named(item, "a:tailEnd")) {
            SetLineArrow(item, Named(item, "a:headEnd"), shape);
        } else if (Named(item, "a:solidFill")) {
            filled = true;
            // The null shape keeps the line's colour out of the shape's fill slots; only the
            // colour record is wanted.
            rc = ParseSolidFill(item, nullptr, &colour);
            if (rc != kResultOk)
                break;
            continue;
        } else if (Named(item, "a:gradFill")) {
            filled = true;
            // A line keeps a single colour, so a gradient is reduced to its `first` one, the end
            // stop unless the angle exchanged the stops.
            rc = ParseGradientFill(item, nullptr, &colour, nullptr);
            if (rc != kResultOk)
                break;
            continue;
        }
        if (item->type == XMLItemStartTag) {
            rc = SkipCurrent();
            if (rc != kResultOk)
                break;
        }
    }
    // The colour goes in also when the line was cut short. A line that names no fill keeps
    // the colour its style reference gave (a width alone changes only the width); with none
    // it is black.
    if (filled || !(shape->props[kXmlSlotLineColor].flags & kPptPropSet)) {
        // With no fill read the record is all zero, which resolves to black.
        ProcessColorModifications(&colour, false);
        SetSlot(shape, kXmlSlotLineColor, colour.processedColor);
    }
    return rc;
}

// Writes only the slots whose attribute is present, so a missing "w" or "len" keeps the earlier
// setting. The head end maps to the line's start, the tail end to its end.
void DXmlCommonPart::SetLineArrow(const DXMLTokenizerItem* item, bool head,
                                  ShapeRenderData* shape) {
    if (!item || !shape || !item->attributes)
        return;
    for (uint32_t i = 0; i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        if (std::strcmp(a.name, "type") == 0)
            SetLineArrowType(a.value, head ? kXmlSlotLineStartArrow : kXmlSlotLineEndArrow, shape);
        else if (std::strcmp(a.name, "w") == 0)
            SetLineArrowWidth(a.value, head ? kXmlSlotLineStartWidth : kXmlSlotLineEndWidth, shape);
        else if (std::strcmp(a.name, "len") == 0)
            SetLineArrowLength(a.value, head ? kXmlSlotLineStartLength : kXmlSlotLineEndLength,
                               shape);
    }
}

// The three pointed forms share the value 1. Null, "none" and unknown names give 0, and the slot
// is marked as set even then.
void DXmlCommonPart::SetLineArrowType(const char* text, unsigned slot, ShapeRenderData* shape) {
    if (!shape || slot >= kPptPropertySlots)
        return;
    uint32_t value = 0;
    if (text) {
        if (!std::strcmp(text, "arrow") || !std::strcmp(text, "stealth") ||
            !std::strcmp(text, "triangle"))
            value = 1;
        else if (!std::strcmp(text, "diamond"))
            value = 3;
        else if (!std::strcmp(text, "oval"))
            value = 4;
    }
    xml_common_part::SetSlot(shape, slot, value);
}

// "sm" is 0 and "med" is 1; everything else, null included, is 2.
void DXmlCommonPart::SetLineArrowWidth(const char* text, unsigned slot, ShapeRenderData* shape) {
    if (!shape || slot >= kPptPropertySlots)
        return;
    const uint32_t value = text && !std::strcmp(text, "sm")    ? 0
                           : text && !std::strcmp(text, "med") ? 1
                                                               : 2;
    xml_common_part::SetSlot(shape, slot, value);
}

void DXmlCommonPart::SetLineArrowLength(const char* text, unsigned slot, ShapeRenderData* shape) {
    // Lengths use the same three words and numbers as widths.
    SetLineArrowWidth(text, slot, shape);
}

// ---- Text ----

ResultCode DXmlCommonPart::ParseFont(const DXMLTokenizerItem* item, uint32_t* index) {
    // Success does not mean that a font was found: the caller has to test *index against
    // kXmlNotGiven. The index stays at that value also when the font table reports an error.
    if (!item || !index)
        return kErrBadArgument;
    *index = kXmlNotGiven;
    const char* typeface = item->GetXMLAttrValue("typeface");
    const int32_t charset = XmlSignedDecimal(item->GetXMLAttrValue("charset"));
    const int32_t pitchFamily = XmlSignedDecimal(item->GetXMLAttrValue("pitchFamily"));
    // "+mj-lt" and the like name the theme's fonts, which are not resolved here.
    if (!typeface || typeface[0] == 0 || typeface[0] == '+' || !m_fontTable)
        return kResultOk;
    unsigned found = 0;
    OSTX_TRY(m_fontTable->AddFont(typeface, uint32_t(charset), uint32_t(pitchFamily), &found));
    *index = found;
    return kResultOk;
}

// Fills in only what the element names and records it in the mask. An explicit b="0" sets the mask
// bit too, which tells it apart from a missing attribute.
ResultCode DXmlCommonPart::ParseCharacterProperties(DXMLTokenizerItem* item, const char*,
                                                    PowerPointCharFormat* format) {
    using namespace xml_common_part;
    if (!item || !format)
        return kErrBadArgument;
    OSTX_TRY(CheckTokenizer(item, 4));
    if (!IsTag(item))
        return kResultOk;
    for (uint32_t i = 0; item->attributes && i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        if (std::strcmp(a.name, "b") == 0) {
            format->mask |= kPptCharStyle;
            if (XmlBooleanTrue(a.value))
                format->style |= 0x1;
        } else if (std::strcmp(a.name, "i") == 0) {
            format->mask |= kPptCharStyle;
            if (XmlBooleanTrue(a.value))
                format->style |= 0x2;
        } else if (std::strcmp(a.name, "u") == 0) {
            format->mask |= kPptCharStyle;
            // Any underline style counts as the plain one: "dbl" and "wavy" set the same bit as
            // "sng".
            if (std::strcmp(a.value, "none") != 0)
                format->style |= 0x4;
        } else if (std::strcmp(a.name, "sz") == 0) {
            format->mask |= kPptCharSize;
            // Sizes come in hundredths of a point and are cut to whole points: 1800 gives 18, 1050
            // gives 10.
            format->size = ClampUnsigned16(atoui(a.value) / 100);
        }
    }
    if (item->type != XMLItemStartTag)
        return kResultOk;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (ClosesAt(item, depth))
            return kResultOk;
        if (!IsTag(item))
            continue;
        if (Named(item, "a:latin")) {
            uint32_t font = kXmlNotGiven;
            OSTX_TRY(ParseFont(item, &font));
            if (font != kXmlNotGiven) {
                format->font = ClampUnsigned16(font);
                format->mask |= kPptCharFont;
            }
        } else if (Named(item, "a:solidFill")) {
            XmlColorData colour{};
            // The result is checked only after the colour is stored, so a fill that was cut short
            // still leaves what was read of it.
            const ResultCode rc = ParseColorData(item, &colour);
            ProcessColorModifications(&colour, false);
            format->mask |= kPptCharColour;
            format->colour = colour.processedColor;
            OSTX_TRY(rc);
            continue;
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(SkipCurrent());
    }
}

// Attributes are handled first, then the children. With a null `character`, default run properties
// are skipped instead of read.
ResultCode DXmlCommonPart::ParseParagraphProperties(DXMLTokenizerItem* item, const char*,
                                                    PowerPointParaFormat* paragraph,
                                                    PowerPointCharFormat* character) {
    using namespace xml_common_part;
    if (!item || !paragraph)
        return kErrBadArgument;
    OSTX_TRY(CheckTokenizer(item, 5));
    if (!IsTag(item))
        return kResultOk;
    // These remember which indents the element itself gave. After the children are read, a
    // paragraph with a bullet gets 347663 or -342900 EMU for the missing ones: marL="457200" alone
    // ends with an indent of -342900.
    bool haveMargin = false;
    bool haveIndent = false;
    int32_t margin = 0;
    int32_t indent = 0;
    for (uint32_t i = 0; item->attributes && i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        if (std::strcmp(a.name, "algn") == 0) {
            SetAlignment(paragraph, a.value);
        } else if (std::strcmp(a.name, "defTabSz") == 0) {
            SetDefaultTab(paragraph, a.value);
        } else if (std::strcmp(a.name, "marL") == 0) {
            margin = XmlSignedDecimal(a.value);
            haveMargin = true;
        } else if (std::strcmp(a.name, "indent") == 0) {
            indent = XmlSignedDecimal(a.value);
            haveIndent = true;
        }
    }
    if (haveMargin || haveIndent)
        SetTextIndents(paragraph, haveMargin ? margin : int32_t(kXmlNotGiven),
                       haveIndent ? indent : int32_t(kXmlNotGiven));
    if (item->type != XMLItemStartTag)
        return kResultOk;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (ClosesAt(item, depth))
            break;
        if (!IsTag(item))
            continue;
        const bool start = item->type == XMLItemStartTag;
        if (start && Named(item, "a:lnSpc")) {
            OSTX_TRY(SetSpacing(item, "a:lnSpc", kPptParaLineSpacing, &paragraph->mask,
                                &paragraph->lineSpacing));
        } else if (start && Named(item, "a:spcBef")) {
            OSTX_TRY(SetSpacing(item, "a:spcBef", kPptParaSpaceBefore, &paragraph->mask,
                                &paragraph->spaceBefore));
        } else if (start && Named(item, "a:spcAft")) {
            OSTX_TRY(SetSpacing(item, "a:spcAft", kPptParaSpaceAfter, &paragraph->mask,
                                &paragraph->spaceAfter));
        } else if (Named(item, "a:defRPr")) {
            if (character)
                OSTX_TRY(ParseCharacterProperties(item, "a:defRPr", character));
            else if (start)
                OSTX_TRY(SkipCurrent());
        } else if (!start && Named(item, "a:buChar")) {
            if (const char* text = item->GetXMLAttrValue("char")) {
                uint16_t* wide = nullptr;
                unsigned length = 0;
                // Only the first 16-bit unit becomes the bullet character.
                if (Utf8ToWide(text, &wide, &length) == kResultOk && wide && length > 0)
                    SetBullets(paragraph, true, wide[0]);
                // Runs whether or not the conversion worked; `wide` starts as null, which free
                // accepts.
                std::free(wide);
            }
        } else if (!start && Named(item, "a:buAutoNum")) {
            // Also turns the bullet on, so the default hang at the end of this function applies to
            // numbered paragraphs too.
            SetNumbers(paragraph, true);
            if (const char* type = item->GetXMLAttrValue("type"))
                SetNumberType(paragraph, type);
            if (const char* startAt = item->GetXMLAttrValue("startAt"))
                SetNumberStart(paragraph, atoui(startAt));
        } else if (Named(item, "a:buBlip")) {
            // A picture bullet shows as the round one.
            SetBullets(paragraph, true, 0x2022);
            if (start)
                OSTX_TRY(SkipCurrent());
        } else if (!start && Named(item, "a:buFont")) {
            uint32_t font = kXmlNotGiven;
            OSTX_TRY(ParseFont(item, &font));
            if (font != kXmlNotGiven)
                SetBulletFont(paragraph, font);
        } else if (!start && Named(item, "a:buNone")) {
            SetBullets(paragraph, false, 0);
        } else if (!start && (Named(item, "a:buSzPct") || Named(item, "a:buSzPts"))) {
            SetBulletSize(paragraph, item);
        } else if (start && Named(item, "a:buClr")) {
            XmlColorData colour{};
            OSTX_TRY(ParseColorData(item, &colour));
            // Resolved here, while the map and theme are at hand, because the paragraph record
            // keeps just the final colour.
            ProcessColorModifications(&colour, false);
            paragraph->mask |= kPptParaBulletColour;
            paragraph->bulletColour = colour.processedColor;
        } else if (start) {
            OSTX_TRY(SkipCurrent());
        }
    }
    // A bullet needs room: what the element left out of the indents takes the usual hang.
    if ((paragraph->bulletFlags & 1) && !(haveMargin && haveIndent))
        SetTextIndents(paragraph, haveMargin ? margin : 347663, haveIndent ? indent : -342900);
    return kResultOk;
}

// Reads one level of a list style. Each call goes back to `offset` and walks the whole list again,
// so levels can be asked for in any order, but the tokenizer's earlier place is lost.
ResultCode DXmlCommonPart::ParseStyleSheet(unsigned level, unsigned offset, const char* elementName,
                                           PowerPointParaFormat* paragraph,
                                           PowerPointCharFormat* character) {
    using namespace xml_common_part;
    if (!paragraph)
        return kErrBadArgument;
    // Nine levels, "a:lvl1pPr" to "a:lvl9pPr"; a list the caller did not find holds none.
    if (level >= kXmlListLevels || offset == kXmlNotGiven)
        return kResultOk;
    (void)elementName;
    OSTX_TRY(RestartTokenizerAt(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    // A list written as an empty element defines no levels, which is not an error.
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    if (item.type != XMLItemStartTag)
        return kErrPptxMalformedXml;
    char levelName[] = "a:lvl1pPr";
    // Index 5 is the digit in the name, so level 2 looks for "a:lvl3pPr".
    levelName[5] = char('1' + level);
    const int32_t depth = item.depth;
    for (;;) {
        OSTX_TRY(NextItem(&item));
        if (ClosesAt(&item, depth))
            return kResultOk;
        if (!IsTag(&item))
            continue;
        // A level written as an empty element keeps its properties in its attributes.
        if (Named(&item, levelName))
            OSTX_TRY(ParseParagraphProperties(&item, levelName, paragraph, character));
        else if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipCurrent());
    }
}

// ---- Paragraph setters ----

void DXmlCommonPart::SetTextIndents(PowerPointParaFormat* format, int32_t leftMargin,
                                    int32_t indent) {
    using namespace xml_common_part;
    if (!format)
        return;
    // Callers pass this marker for the one of the pair they were not given; it has to be replaced
    // before the unit conversion.
    if (leftMargin == int32_t(kXmlNotGiven))
        leftMargin = 0;
    if (indent == int32_t(kXmlNotGiven))
        indent = 0;
    // The EMU values are kept as given, including a positive indent that the converted field below
    // does not show.
    format->leftMarginEmu = leftMargin;
    format->indentEmu = indent;
    // In the record the indent is a position from the same edge as the margin, not a distance from
    // it: margin 288 with indent -216 stores 288 and 72, and a positive indent stores 288 twice.
    const int32_t m = XmlEmuToMaster(leftMargin);
    const int32_t n = XmlEmuToMaster(indent);
    format->leftMargin = ClampSigned16(m);
    // The first line starts left of the text or with it: a hang to the right is not kept.
    format->indent = uint16_t(ClampSigned16(n <= 0 ? int64_t(m) + n : m));
    format->mask |= kPptParaLeftMargin | kPptParaIndent;
}

// The sign of the result carries the unit, positive for percent and negative for master units:
// 90000 in "a:spcPct" gives 90, and 1200 in "a:spcPts", 12 points, gives -96. An element with
// neither child leaves value and mask alone.
ResultCode DXmlCommonPart::SetSpacing(DXMLTokenizerItem* item, const char*, uint32_t maskBit,
                                      uint32_t* mask, int32_t* value) {
    using namespace xml_common_part;
    if (!item || !mask || !value)
        return kErrBadArgument;
    if (item->type != XMLItemStartTag)
        return kResultOk;
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(NextItem(item));
        if (ClosesAt(item, depth))
            return kResultOk;
        if (item->type == XMLItemEmptyTag && Named(item, "a:spcPct")) {
            *mask |= maskBit;
            *value = int32_t(atoui(item->GetXMLAttrValue("val")) / 1000);
        } else if (item->type == XMLItemEmptyTag && Named(item, "a:spcPts")) {
            *mask |= maskBit;
            *value = -int32_t(int64_t(atoui(item->GetXMLAttrValue("val"))) * 10 / 125);
        } else if (item->type == XMLItemStartTag) {
            OSTX_TRY(SkipCurrent());
        }
    }
}

void DXmlCommonPart::SetAlignment(PowerPointParaFormat* format, const char* text) {
    if (!format)
        return;
    // The mask bit is set for any text; what is neither "ctr" nor "r", such as "just", becomes 0.
    format->mask |= kPptParaAlignment;
    format->alignment = text && !std::strcmp(text, "ctr") ? 1
                        : text && !std::strcmp(text, "r") ? 2
                                                          : 0;
}

void DXmlCommonPart::SetDefaultTab(PowerPointParaFormat* format, const char* text) {
    if (!format)
        return;
    format->mask |= kPptParaDefaultTab;
    // The width arrives in EMU and is held to the 16 bits of the record's field.
    format->defaultTab = xml_common_part::ClampUnsigned16(XmlEmuToMaster(atoui(text)));
}

void DXmlCommonPart::SetBullets(PowerPointParaFormat* format, bool on, uint16_t character) {
    if (!format)
        return;
    if (on) {
        format->bulletFlags = 1;
        format->mask |= kPptParaBulletFlags;
        // A character of 0 switches the bullet on but keeps the character the paragraph already
        // has.
        if (character != 0) {
            format->bulletChar = character;
            format->mask |= kPptParaBulletChar;
        }
    } else {
        format->bulletFlags = 0;
        format->mask &= ~kPptParaBulletFlags;
    }
}

void DXmlCommonPart::SetBulletFont(PowerPointParaFormat* format, uint32_t index) {
    if (!format)
        return;
    format->mask |= kPptParaBulletFont;
    format->bulletFont = xml_common_part::ClampUnsigned16(index);
}

// Uses the sign convention of SetSpacing: 100000 percent units give 100, and 1800, 18 points,
// gives -144, which the unsigned field holds as 65392. The 64-bit val keeps the multiplication by
// 10 from overflowing.
void DXmlCommonPart::SetBulletSize(PowerPointParaFormat* format, const DXMLTokenizerItem* item) {
    if (!format || !item)
        return;
    const int64_t val = atoui(item->GetXMLAttrValue("val"));
    const int64_t size =
        item->name && !std::strcmp(item->name, "a:buSzPct") ? val / 1000 : -(val * 10 / 125);
    format->bulletSize = uint16_t(xml_common_part::ClampSigned16(size));
    format->mask |= kPptParaBulletSize;
}

void DXmlCommonPart::SetNumbers(PowerPointParaFormat* format, bool on) {
    if (!format)
        return;
    // A numbered paragraph counts as a bulleted one whose character is the round bullet; the
    // number itself is described by autoNumbering.
    SetBullets(format, on, 0x2022);
    if (on)
        format->autoNumbering |= kXmlAutoNumbered;
}

void DXmlCommonPart::SetNumberType(PowerPointParaFormat* format, const char* text) {
    using namespace xml_common_part;
    if (!format)
        return;
    uint32_t scheme = kXmlNumberSchemeUnknown;
    for (unsigned i = 0; text && i < kNumberSchemeCount; ++i) {
        if (std::strcmp(text, kNumberSchemes[i]) == 0) {
            scheme = i;
            break;
        }
    }
    // The scheme takes bits 8 to 15, and the other bits, such as a start number, are kept.
    // "arabicPeriod" is entry 3 and adds 0x0300.
    format->autoNumbering = (format->autoNumbering & ~0xFF00u) | (scheme << 8);
}

void DXmlCommonPart::SetNumberStart(PowerPointParaFormat* format, uint32_t number) {
    // A start outside 1 to 32767 is ignored and leaves any earlier one in force.
    if (!format || number < 1 || number > 32767)
        return;
    // The start number fills the upper 16 bits, so 5 adds 0x00050000. The mask drops an older
    // number first, since OR alone would mix the two.
    format->autoNumbering = (format->autoNumbering & 0xFFFFu) | kXmlAutoStartGiven | (number << 16);
}

const char* DXmlCommonPart::GetNumberType(const PowerPointParaFormat* format) {
    // A null format is given 0xFF, which lies beyond the 16 schemes and so ends in the default
    // name, as any unknown scheme number does.
    const uint32_t scheme = format ? (format->autoNumbering >> 8) & 0xFF : 0xFF;
    return scheme < xml_common_part::kNumberSchemeCount ? xml_common_part::kNumberSchemes[scheme]
                                                        : "arabicPeriod";
}

} // namespace Brommel_Ostrane_Stagewell
