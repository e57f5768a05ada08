// Drawing properties of the shapes of a slide part, read again from the part's bytes on every
// request, and its background.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_props {

// Property slots of ShapeRenderData (their [MS-ODRAW] ids in kPptPropertySlotIds).
constexpr unsigned kSlotFillType = 4;
constexpr unsigned kSlotFillColor = 5;
constexpr unsigned kSlotFillBackColor = 6;
constexpr unsigned kSlotDxTextLeft = 31;
constexpr unsigned kSlotDyTextTop = 32;
constexpr unsigned kSlotDxTextRight = 33;
constexpr unsigned kSlotDyTextBottom = 34;
constexpr unsigned kSlotAnchorText = 35;
// The crop slots run top, bottom, left, right, while the inset slots above run left, top, right,
// bottom. Code that fills them therefore pairs names with slots in a table instead of counting up
// from the first one.
constexpr unsigned kSlotCropFromTop = 37;
constexpr unsigned kSlotCropFromBottom = 38;
constexpr unsigned kSlotCropFromLeft = 39;
constexpr unsigned kSlotCropFromRight = 40;

constexpr uint16_t kShapeTypeNone = 0;
constexpr uint16_t kShapeTypeLine = 20;
constexpr uint32_t kFlipH = 0x40;
constexpr uint32_t kFlipV = 0x80;
constexpr uint32_t kShapeFlagGroup = 0x1;
constexpr uint32_t kShapeFlagTextBody = 0x20000000;
constexpr uint32_t kBackgroundShapeId = 2049;
constexpr uint32_t kBackgroundShapeFlags = 0xC00; // background, has a shape type
constexpr uint32_t kFillPicture = 3;

// The comparison takes the prefix along with the local name, so "p:blipFill" and "a:blipFill"
// count as different elements. Callers rely on that to tell a picture's image from a picture fill.
bool Named(const DXMLTokenizerItem& item, const char* name) {
    return std::strcmp(item.name, name) == 0;
}
// Empty tags are refused because the callers go on to read children up to an end tag, which an
// empty tag does not have.
bool StartNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && Named(item, name);
}
bool TagNamed(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && Named(item, name);
}
// No depth is counted here. The loops that stop on this test skip nested elements whole, so the
// first end tag of that name belongs to the element they are reading.
bool EndNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && Named(item, name);
}

// The flag marks the slot as given by the slide, which sets a value of 0 apart from a slot that
// was not touched. The slot number is not checked, so pass one of the slot constants.
void SetSlot(ShapeRenderData* data, unsigned slot, uint32_t value) {
    data->props[slot].flags |= kPptPropSet;
    data->props[slot].value = value;
    data->props[slot].mask = 0xFFFF0000;
}

/// A signed decimal (coordinates, angles, insets); 0 for anything that is none.
int64_t Signed(const char* text) {
    if (!text)
        return 0;
    int64_t value = 0;
    // Reading stops at the first character that does not belong to a whole number, so "12.7" gives
    // 12. A leading plus sign or blank, or a number beyond 64 bits, is an error and gives 0.
    if (std::from_chars(text, text + std::strlen(text), value).ec != std::errc())
        return 0;
    return value;
}

/// EMU to master units, then to the record's 16-bit field (as the binary model keeps it).
/// Master units beyond the field (over 56 inches from the slide's corner, past the largest
/// slide) are held at its limits, so that a far-off shape stays off the slide.
int16_t Master16(int64_t emu, bool keepUnits) {
    // With keepUnits the number is taken to be in master units already: its low 16 bits are stored
    // with no conversion and no limiting. GetAnchorConversionFlags decides when that applies.
    if (keepUnits)
        return int16_t(uint16_t(uint64_t(emu)));
    return int16_t(std::clamp<int32_t>(XmlEmuToMaster(emu), INT16_MIN, INT16_MAX));
}

/// A crop edge in thousandths of a percent as a 16.16 fraction; values outside what 32 bits
/// hold are limited instead of overflowing the conversion.
uint32_t CropFraction(const char* text) {
    // "25000" is 25 percent and becomes 25000 * 65536 / 100000 = 16384, a quarter in 16.16.
    // "-10000" gives -6553.6, is cut to -6553 and stored as 0xFFFFE667.
    double value = 0;
    if (!text || std::from_chars(text, text + std::strlen(text), value).ec != std::errc())
        return 0;
    double scaled = std::trunc(value * 65536.0 / 100000.0);
    // The test is written as a negation so that it also catches NaN, which from_chars accepts as a
    // number and which fails every ordered comparison. Turned round to a plain "less than", it
    // would let NaN through to the integer conversion below.
    if (!(scaled >= -2147483648.0))
        scaled = -2147483648.0;
    if (scaled > 4294967295.0)
        scaled = 4294967295.0;
    // Negative values go through int32_t first, because converting a negative double straight to
    // an unsigned type is undefined in C++.
    return scaled < 0 ? uint32_t(int32_t(scaled)) : uint32_t(scaled);
}

} // namespace xml_slide_props

// Expects the item on the start tag of p:bg and reads up to its end tag. The previous record is
// dropped first and the new one is stored at the very end, so after a failure the part has no
// background record instead of a half-read one.
ResultCode DXmlSlidePart::ParseBackground(DXMLTokenizerItem* item) {
    using namespace xml_slide_props;
    m_backgroundRecord.reset();
    std::unique_ptr<XmlBackgroundRecord> record(new (std::nothrow) XmlBackgroundRecord());
    if (!record)
        return kErrPptxNoMemory;
    if (!item || !StartNamed(*item, "p:bg"))
        return kErrPptxBadReference;
    // Token positions count from m_base, so the sum is a position in the part, the same form that
    // StartAt takes elsewhere.
    record->offset = m_base + item->start;
    ShapeRenderData* data = &record->data;
    for (;;) {
        OSTX_TRY(Next(item));
        if (EndNamed(*item, "p:bg"))
            break;
        if (item->type != XMLItemStartTag)
            continue;
        // Only explicit background properties are read. Other children, such as a reference to a
        // theme background, are skipped, which leaves fillFlags at 0 and makes
        // FillBackgroundShapeData report nothing.
        if (!Named(*item, "p:bgPr")) {
            OSTX_TRY(Skip());
            continue;
        }
        for (;;) {
            OSTX_TRY(Next(item));
            if (EndNamed(*item, "p:bgPr"))
                break;
            if (item->type != XMLItemStartTag)
                continue;
            // Each fill found adds its own flag and writes into the same data. The colours also go
            // to first and second, so that they can be resolved again when the background is asked
            // for.
            if (Named(*item, "a:solidFill")) {
                record->fillFlags |= XmlBackgroundRecord::kSolid;
                OSTX_TRY(ParseSolidFill(item, data, &record->first));
            } else if (Named(*item, "a:blipFill")) {
                record->fillFlags |= XmlBackgroundRecord::kPicture;
                // A failing picture ends the whole parse here, unlike the picture fill of an
                // ordinary shape, where most failures just leave the fill out.
                OSTX_TRY(ParseBlipFill(item, false, "a:blipFill", data));
            } else if (Named(*item, "a:pattFill")) {
                record->fillFlags |= XmlBackgroundRecord::kPattern;
                OSTX_TRY(ParsePatternFill(item, data, &record->first));
            } else if (Named(*item, "a:gradFill")) {
                record->fillFlags |= XmlBackgroundRecord::kGradient;
                OSTX_TRY(ParseGradientFill(item, data, &record->first, &record->second));
            } else {
                OSTX_TRY(Skip());
            }
        }
    }
    m_backgroundRecord = std::move(record);
    return kResultOk;
}

// Turns the record kept by ParseBackground into a rectangle-like shape. The argument filled is set
// to true on success and otherwise left as it was, so the caller has to start it at false.
ResultCode DXmlSlidePart::FillBackgroundShapeData(ShapeRenderData* data, bool& filled) {
    using namespace xml_slide_props;
    if (!data)
        return kErrBadArgument;
    XmlBackgroundRecord* record = m_backgroundRecord.get();
    if (!record)
        return kResultOk;
    *data = record->data;
    PptShapeProperty& booleans = data->props[kPptSlotShapeBooleans];
    // Solid and pattern share a branch because ParsePatternFill has already reduced the pattern to
    // one colour, held in first.
    if (record->fillFlags & (XmlBackgroundRecord::kSolid | XmlBackgroundRecord::kPattern)) {
        // The theme and colour map may have come after parsing: resolve again.
        ProcessColorModifications(&record->first, true);
        // Only the value is replaced; the flags and mask of the slot stay as they were copied from
        // the record.
        data->props[kSlotFillColor].value = record->first.processedColor;
        data->recordFlags |= kPptShapePropertiesRead;
        data->shapeType = kPptShapeRectangle;
        data->shapeId = kBackgroundShapeId;
        data->shapeFlags = kBackgroundShapeFlags;
        booleans.flags |= kPptPropSet;
    } else if (record->fillFlags & XmlBackgroundRecord::kPicture) {
        data->recordFlags |= kPptShapePropertiesRead;
        data->shapeType = kPptShapeRectangle;
        data->shapeId = kBackgroundShapeId;
        data->shapeFlags = kBackgroundShapeFlags;
        booleans.flags |= kPptPropSet | kPptPropDefault;
    } else if (record->fillFlags & XmlBackgroundRecord::kGradient) {
        ProcessColorModifications(&record->first, true);
        ProcessColorModifications(&record->second, true);
        *data = record->data;
        // A stop without a colour keeps what the gradient reader gave it.
        if (record->first.kind != 0)
            data->props[kSlotFillColor].value = record->first.processedColor;
        // The two stops are handled separately: a kind of 0 means that no colour was read for that
        // stop, and its processed colour must not overwrite the slot.
        if (record->second.kind != 0)
            data->props[kSlotFillBackColor].value = record->second.processedColor;
        // A 10 by 7.5 inch slide in master units.
        data->anchor.right = 5760;
        // There are 576 master units to the inch, so 10 inches are 5760 and 7.5 inches are 4320.
        // Left and top stay as the record holds them.
        data->anchor.bottom = 4320;
        data->props[kPptSlotShapeBooleans].flags |= kPptPropSet | kPptPropDefault;
    } else {
        // By now data has been overwritten with the record's copy although no known fill was
        // found, so callers must go by filled and not by the contents of data.
        return kResultOk;
    }
    PptShapeProperty& b = data->props[kPptSlotShapeBooleans];
    b.value = 0x00010001; // fBackground with its use bit
    b.mask = 0xFFFF0001;
    filled = true;
    return kResultOk;
}

// Moves the part's reading position to the shape and hands over to the reader for its kind, so it
// must not be called in the middle of another walk over the same part. The data is not cleared:
// flags are added to what the caller passes in, and slots the shape does not mention keep their
// values.
ResultCode DXmlSlidePart::GetShapeProperties(DXmlShape* shape, ShapeRenderData* data) {
    if (!shape || !data)
        return kErrBadArgument;
    OSTX_TRY(StartAt(shape->startOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (item.type != XMLItemStartTag)
        return kErrPptxMalformedXml; // the offset no longer names the shape's start tag
    if (shape->kind == kXmlShapeFrame)
        return ParseGraphicFrameProperties(&item, shape, data);
    if (shape->kind == kXmlShapeGroup)
        return ParseGroupProperties(&item, shape, data);
    // Whatever is neither a frame nor a group comes here, including the text shapes made for table
    // cells. That is why the reader below also accepts a:tc as its closing element.
    return ParseShapeProperties(&item, shape, data);
}

// Walks the children of the shape once and puts two things off to the end. The shape's own line
// waits until the style reference has been applied, and the rotation waits until both geometry and
// anchor are known, since these come from different elements.
ResultCode DXmlSlidePart::ParseShapeProperties(DXMLTokenizerItem* item, DXmlShape* shape,
                                               ShapeRenderData* data) {
    using namespace xml_slide_props;
    // Stays at kXmlUnset when the shape has no line of its own, in which case the line of the
    // style reference stands.
    uint32_t lineOffset = kXmlUnset;
    int32_t rotation = 0;
    bool rotated = false;
    for (;;) {
        OSTX_TRY(Next(item));
        if (item->type == XMLItemEndTag && (Named(*item, "p:sp") || Named(*item, "p:pic") ||
                                            Named(*item, "p:cxnSp") || Named(*item, "a:tc")))
            break;
        if (item->type != XMLItemStartTag)
            continue;
        if (Named(*item, "p:spPr")) {
            for (;;) {
                OSTX_TRY(Next(item));
                if (EndNamed(*item, "p:spPr"))
                    break;
                if (TagNamed(*item, "a:ln")) {
                    // The shape's own line applies after the line of its style reference.
                    lineOffset = m_base + item->start;
                    if (item->type == XMLItemStartTag)
                        OSTX_TRY(Skip());
                    continue;
                }
                // A preset without adjustments may be an empty tag, which the start tag test below
                // would pass over.
                if (item->type == XMLItemEmptyTag && Named(*item, "a:prstGeom")) {
                    SetShapeGeometry(item, data);
                    continue;
                }
                if (item->type != XMLItemStartTag)
                    continue;
                if (Named(*item, "a:xfrm")) {
                    OSTX_TRY(SetShapeAnchor(item, shape, &rotation, data));
                    // Set for each transform, also one without rotation; ApplyRotation does
                    // nothing for 0 degrees.
                    rotated = true;
                } else if (Named(*item, "a:prstGeom")) {
                    // The attributes of the start tag are enough; the adjustment values inside the
                    // element are skipped.
                    SetShapeGeometry(item, data);
                    OSTX_TRY(Skip());
                } else if (Named(*item, "a:custGeom")) {
                    SetCustomGeometry(data);
                    OSTX_TRY(Skip());
                } else if (Named(*item, "a:gradFill")) {
                    OSTX_TRY(ParseGradientFill(item, data, nullptr, nullptr));
                } else if (Named(*item, "a:blipFill")) {
                    // A picture fill that cannot be had leaves the shape unfilled.
                    const ResultCode rc = ParseBlipFill(item, false, "a:blipFill", data);
                    // After any other failure the loop simply reads on from inside the a:blipFill
                    // element. What is left of it consists of elements this loop skips and end
                    // tags it ignores, so the walk finds its way back to the end of p:spPr.
                    if (rc == kErrPptxMalformedXml || rc == kErrPptxNoMemory)
                        return rc;
                } else if (Named(*item, "a:solidFill")) {
                    data->reserved1 = 1;
                    // Type 0 is written with its flag, so a solid fill is stated outright and
                    // replaces a type set earlier.
                    data->props[kSlotFillType].flags |= kPptPropSet;
                    data->props[kSlotFillType].value = 0;
                    data->props[kSlotFillType].mask = 0xFFFF0000;
                    OSTX_TRY(ParseSolidFill(item, data, nullptr));
                } else {
                    OSTX_TRY(Skip());
                }
            }
        } else if (Named(*item, "p:style")) {
            // Of the style, only the line reference is applied; the fill, effect and font
            // references are skipped. In the schema's order p:style comes after p:spPr, so
            // applying a:ln at once would let the reference overwrite it.
            for (;;) {
                OSTX_TRY(Next(item));
                if (EndNamed(*item, "p:style"))
                    break;
                if (TagNamed(*item, "a:lnRef"))
                    OSTX_TRY(ParseLineRef(item, data));
                else if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            }
        } else if (Named(*item, "p:txBody") || Named(*item, "a:txBody")) {
            // The name is copied because item is refilled by each Next. It is p:txBody in a slide
            // shape and a:txBody in a table cell, and the end tag has to match the one that was
            // opened.
            const std::string end = item->name;
            for (;;) {
                OSTX_TRY(Next(item));
                if (item->type == XMLItemEndTag && end == item->name)
                    break;
                if (TagNamed(*item, "a:bodyPr"))
                    SetShapeTextProperties(item, data);
                // Covers the children of a:bodyPr as well as the paragraphs: no text is read here,
                // only the properties of the body.
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            }
        } else if (Named(*item, "p:blipFill")) {
            // This is the image of a picture shape, so it goes to the picture slot and not to the
            // fill slots. Failures are passed on here.
            OSTX_TRY(ParseBlipFill(item, true, "p:blipFill", data));
        } else {
            OSTX_TRY(Skip());
        }
    }
    // Reading the line moves the tokenizer back to an earlier place, so it has to wait until the
    // walk over the shape is finished.
    if (lineOffset != kXmlUnset)
        OSTX_TRY(ParseDelayedLine(lineOffset, data));
    if (rotated)
        ApplyRotation(rotation, data);
    return kResultOk;
}

// The offset must be one noted at an a:ln tag in the same bytes. The reading position ends up
// after the line and is not put back, so the caller can no longer continue its own walk.
ResultCode DXmlSlidePart::ParseDelayedLine(uint32_t offset, ShapeRenderData* data) {
    OSTX_TRY(StartAt(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    return ParseLine(&item, data);
}

// Reads no further than the group's transform and returns from there, leaving the position inside
// the group. The shapes of the group are not visited; each is asked for separately through its own
// offset.
ResultCode DXmlSlidePart::ParseGroupProperties(DXMLTokenizerItem* item, DXmlShape* shape,
                                               ShapeRenderData* data) {
    using namespace xml_slide_props;
    data->recordFlags |= kPptShapeRecordRead;
    data->shapeType = kShapeTypeNone;
    data->shapeFlags |= kShapeFlagGroup;
    for (;;) {
        OSTX_TRY(Next(item));
        if (EndNamed(*item, "p:grpSp"))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        // Skips member shapes whole, nested groups among them, so the p:grpSp end tag tested above
        // is this group's own.
        if (!Named(*item, "p:grpSpPr")) {
            OSTX_TRY(Skip());
            continue;
        }
        for (;;) {
            OSTX_TRY(Next(item));
            if (EndNamed(*item, "p:grpSpPr"))
                return kResultOk;
            // The null argument says that a rotation is not wanted. Flips, the anchor and the
            // child rectangle are still taken.
            if (StartNamed(*item, "a:xfrm"))
                return SetShapeAnchor(item, shape, nullptr, data);
            if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
        }
    }
}

// Takes the frame's position and, where the frame holds an embedded object, the image that stands
// for it. The shape type begins as none and becomes a picture frame only if ParseGraphicObject
// finds such an image.
ResultCode DXmlSlidePart::ParseGraphicFrameProperties(DXMLTokenizerItem* item, DXmlShape* shape,
                                                      ShapeRenderData* data) {
    using namespace xml_slide_props;
    data->recordFlags |= kPptShapeRecordRead;
    data->shapeType = kShapeTypeNone;
    for (;;) {
        OSTX_TRY(Next(item));
        if (EndNamed(*item, "p:graphicFrame"))
            return kResultOk;
        if (item->type != XMLItemStartTag)
            continue;
        // A graphic frame carries its transform as p:xfrm, while shapes and groups use a:xfrm.
        // SetShapeAnchor copes with both because it notes the name of the tag it was given.
        if (Named(*item, "p:xfrm"))
            OSTX_TRY(SetShapeAnchor(item, shape, nullptr, data));
        else if (Named(*item, "a:graphic"))
            OSTX_TRY(ParseGraphicObject(item, data));
        else
            OSTX_TRY(Skip());
    }
}

// Enters a wrapper by reading on without skipping it, and ignores its end tag later, so one loop
// covers all the levels down to the object.
ResultCode DXmlSlidePart::ParseGraphicObject(DXMLTokenizerItem* item, ShapeRenderData* data) {
    using namespace xml_slide_props;
    // The elements that lead to an embedded object: the graphic's data and the markup
    // compatibility wrappers around the object (ECMA-376 Part 3). Nothing else nests, so the
    // walk goes no deeper than these.
    const auto leads = [](const DXMLTokenizerItem& i) {
        return Named(i, "a:graphicData") || Named(i, "mc:AlternateContent") ||
               Named(i, "mc:Choice") || Named(i, "mc:Fallback");
    };
    bool found = false;
    for (;;) {
        OSTX_TRY(Next(item));
        if (EndNamed(*item, "a:graphic"))
            return kResultOk;
        if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
            continue;
        if (item->type == XMLItemStartTag && leads(*item))
            continue; // read its children here
        // Choice and Fallback can each hold the same object. The first one whose image is found
        // wins; if the one in Choice has no spid or no image, the one in Fallback still gets its
        // turn.
        if (Named(*item, "p:oleObj") && !found && m_legacyDrawing) {
            if (const char* spid = item->GetXMLAttrValue("spid")) {
                unsigned index = kXmlUnset;
                OSTX_TRY(m_legacyDrawing->FindShapeImage(spid, &index));
                // The index remains kXmlUnset when the drawing has no image for this spid, and the
                // frame then keeps its shape type of none.
                if (index != kXmlUnset) {
                    data->shapeType = kPptShapePictureFrame;
                    SetSlot(data, kPptSlotPib, index);
                    found = true;
                }
            }
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
}

// Finds out whether coordinates inside a group are already in master units. A top-level group
// decides this from its own extents, and its members take the answer from their parent. In
// SetShapeAnchor childUnconverted governs the shape's own anchor and unconverted its child
// rectangle, so a top-level group still has its anchor converted.
void DXmlSlidePart::GetAnchorConversionFlags(DXmlShape* shape, uint32_t extentWidth,
                                             uint32_t childExtentWidth, bool* childUnconverted,
                                             bool* unconverted) const {
    if (shape->kind == kXmlShapeGroup && shape->parentGroup == kXmlUnset) {
        // With both widths in EMU the ratio stays small. A group 9144000 EMU wide with a child
        // width of 5760 gives 1587, which marks the child units as master units. The tests for 0
        // keep the division valid and leave groups without extents unmarked.
        if (extentWidth != 0 && childExtentWidth != 0 && extentWidth / childExtentWidth > 100) {
            shape->flags |= kXmlShapeUnconverted;
            *unconverted = true;
        }
        return;
    }
    if (shape->parentGroup == kXmlUnset)
        return;
    for (const auto& candidate : m_shapes) {
        if (candidate->kind != kXmlShapeGroup || candidate->id != shape->parentGroup)
            continue;
        // The mark is copied to the member too, so it passes down through nested groups one level
        // at a time. It is set here when the parent's transform is read, so a parent has to be
        // read before its members.
        if (candidate->flags & kXmlShapeUnconverted) {
            shape->flags |= kXmlShapeUnconverted;
            *unconverted = true;
            *childUnconverted = true;
        }
        return;
    }
}

// Reads flips, rotation, position and child rectangle from a transform whose tag item stands on.
// An empty tag gives flips and rotation only. The rectangles are written after the whole element
// has been read, because the choice of units depends on a:ext and a:chExt together.
ResultCode DXmlSlidePart::SetShapeAnchor(DXMLTokenizerItem* item, DXmlShape* shape,
                                         int32_t* rotation, ShapeRenderData* data) {
    using namespace xml_slide_props;
    if (XmlBooleanTrue(item->GetXMLAttrValue("flipH")))
        data->shapeFlags |= kFlipH;
    if (XmlBooleanTrue(item->GetXMLAttrValue("flipV")))
        data->shapeFlags |= kFlipV;
    if (rotation) {
        // Angles come in 60000ths of a degree: "5400000" is 90 and "-2700000" is -45. The
        // remainder keeps the sign and drops full turns and fractions of a degree.
        if (const char* rot = item->GetXMLAttrValue("rot"))
            *rotation = int32_t(Signed(rot) / 60000 % 360);
    }
    int64_t x = 0, y = 0, cx = 0, cy = 0, chx = 0, chy = 0, chcx = 0, chcy = 0;
    bool offset = false, childOffset = false;
    if (item->type == XMLItemStartTag) {
        // Copied before the next read, since item is reused and the element may be a:xfrm or
        // p:xfrm.
        const std::string end = item->name;
        for (;;) {
            OSTX_TRY(Next(item));
            if (item->type == XMLItemEndTag && end == item->name)
                break;
            if (item->type == XMLItemStartTag) {
                OSTX_TRY(Skip());
                continue;
            }
            if (item->type != XMLItemEmptyTag)
                continue;
            if (Named(*item, "a:off")) {
                x = XmlCoordinate(item->GetXMLAttrValue("x"));
                y = XmlCoordinate(item->GetXMLAttrValue("y"));
                offset = true;
                // The flag depends on a:off alone. A transform that has a size but no offset
                // leaves the anchor as it was.
                data->recordFlags |= kPptShapeAnchorRead;
            } else if (Named(*item, "a:ext")) {
                cx = XmlCoordinate(item->GetXMLAttrValue("cx"));
                cy = XmlCoordinate(item->GetXMLAttrValue("cy"));
            } else if (Named(*item, "a:chOff")) {
                chx = XmlCoordinate(item->GetXMLAttrValue("x"));
                chy = XmlCoordinate(item->GetXMLAttrValue("y"));
                childOffset = true;
                data->recordFlags |= kPptShapeGroupRect;
            } else if (Named(*item, "a:chExt")) {
                chcx = XmlCoordinate(item->GetXMLAttrValue("cx"));
                chcy = XmlCoordinate(item->GetXMLAttrValue("cy"));
            }
        }
    }
    bool childUnconverted = false, unconverted = false;
    // Has to follow the loop: it compares the width from a:ext with the one from a:chExt.
    GetAnchorConversionFlags(shape, uint32_t(cx), uint32_t(chcx), &childUnconverted, &unconverted);
    // Right and bottom are summed in 64-bit units of the file and converted afterwards, so each
    // edge is rounded once and the sum is limited by Master16 instead of wrapping.
    if (offset) {
        data->anchor.top = Master16(y, childUnconverted);
        data->anchor.left = Master16(x, childUnconverted);
        data->anchor.right = Master16(x + cx, childUnconverted);
        data->anchor.bottom = Master16(y + cy, childUnconverted);
    }
    // The child rectangle is the coordinate space of the group's members; it takes the units found
    // for them, which can differ from those of the group's own anchor.
    if (childOffset) {
        data->groupRect.top = Master16(chy, unconverted);
        data->groupRect.left = Master16(chx, unconverted);
        data->groupRect.right = Master16(chx + chcx, unconverted);
        data->groupRect.bottom = Master16(chy + chcy, unconverted);
    }
    return kResultOk;
}

// Narrows the presets to the types handled here: rectangles, with rounded ones drawn as plain, and
// straight lines. Any other or missing preset gives type none, yet the record still counts as
// read. ApplyRotation later looks for the line type set here.
void DXmlSlidePart::SetShapeGeometry(const DXMLTokenizerItem* item, ShapeRenderData* data) {
    using namespace xml_slide_props;
    const char* preset = item->GetXMLAttrValue("prst");
    uint16_t type = kShapeTypeNone;
    if (preset && (std::strcmp(preset, "rect") == 0 || std::strcmp(preset, "roundRect") == 0))
        type = kPptShapeRectangle;
    else if (preset &&
             (std::strcmp(preset, "line") == 0 || std::strcmp(preset, "straightConnector1") == 0))
        type = kShapeTypeLine;
    data->shapeType = type;
    data->recordFlags |= kPptShapeRecordRead;
}

void DXmlSlidePart::SetCustomGeometry(ShapeRenderData* data) {
    data->shapeType = xml_slide_props::kShapeTypeNone;
    data->recordFlags |= kPptShapeRecordRead;
}

// Takes the insets and the vertical anchor from the attributes of a:bodyPr. Insets are stored in
// EMU as they stand, unlike the shape's anchor, and a missing attribute leaves its slot alone.
void DXmlSlidePart::SetShapeTextProperties(const DXMLTokenizerItem* item, ShapeRenderData* data) {
    using namespace xml_slide_props;
    data->shapeFlags |= kShapeFlagTextBody;
    const struct {
        const char* name;
        unsigned slot;
    } insets[] = {{"lIns", kSlotDxTextLeft},
                  {"tIns", kSlotDyTextTop},
                  {"rIns", kSlotDxTextRight},
                  {"bIns", kSlotDyTextBottom}};
    for (const auto& inset : insets) {
        if (const char* text = item->GetXMLAttrValue(inset.name))
            SetSlot(data, inset.slot, uint32_t(int32_t(Signed(text))));
    }
    if (const char* anchor = item->GetXMLAttrValue("anchor")) {
        // "t" is 0, "b" is 2 and every other value counts as middle, 1. A bottom anchor with
        // anchorCtr set gives 2 + 3 = 5.
        uint32_t value = std::strcmp(anchor, "t") == 0 ? 0 : std::strcmp(anchor, "b") == 0 ? 2 : 1;
        if (XmlBooleanTrue(item->GetXMLAttrValue("anchorCtr")))
            value += 3; // top, middle and bottom centred: 3, 4, 5
        SetSlot(data, kSlotAnchorText, value);
    }
}

// Reads the image and its crop up to the end tag named by the caller, since the same content
// appears under p:blipFill and a:blipFill. With asPicture the image becomes the shape's picture,
// otherwise its fill.
ResultCode DXmlSlidePart::ParseBlipFill(DXMLTokenizerItem* item, bool asPicture,
                                        const char* endName, ShapeRenderData* data) {
    using namespace xml_slide_props;
    if (item->type == XMLItemEmptyTag)
        return kResultOk;
    for (;;) {
        OSTX_TRY(Next(item));
        if (EndNamed(*item, endName))
            return kResultOk;
        if (TagNamed(*item, "a:blip")) {
            const char* embed = item->GetXMLAttrValue("r:embed");
            // Without relationships or a picture table the image is passed over, but the crop
            // edges are still read.
            if (embed && m_relationships && m_picTable) {
                char* path = nullptr;
                OSTX_TRY(m_relationships->GetRelationshipPath(embed, &path, true));
                if (path) {
                    unsigned index = 0;
                    // The path is released right after this call and before the result is looked
                    // at, so a failing AddPic does not leak it.
                    const ResultCode rc = m_picTable->AddPic(path, &index);
                    std::free(path);
                    OSTX_TRY(rc);
                    if (asPicture) {
                        SetSlot(data, kPptSlotPib, index);
                    } else {
                        // The fill type is set only once the picture is in the table, so a picture
                        // without a path does not leave a picture fill with no image behind it.
                        SetSlot(data, kSlotFillType, kFillPicture);
                        SetSlot(data, kPptSlotFillBlip, index);
                    }
                }
            }
        } else if (TagNamed(*item, "a:srcRect")) {
            const struct {
                const char* name;
                unsigned slot;
            } edges[] = {{"t", kSlotCropFromTop},
                         {"b", kSlotCropFromBottom},
                         {"l", kSlotCropFromLeft},
                         {"r", kSlotCropFromRight}};
            // Edges that are not given keep their slots unset instead of being written as 0.
            for (const auto& edge : edges) {
                if (const char* text = item->GetXMLAttrValue(edge.name))
                    SetSlot(data, edge.slot, CropFraction(text));
            }
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
}

ResultCode DXmlSlidePart::ParsePatternFill(DXMLTokenizerItem* item, ShapeRenderData* data,
                                           XmlColorData* colour) {
    using namespace xml_slide_props;
    // Zeroed, so a pattern without a:bgClr is resolved from an empty colour and not from stray
    // memory.
    XmlColorData background{};
    if (item->type == XMLItemStartTag) {
        for (;;) {
            OSTX_TRY(Next(item));
            if (EndNamed(*item, "a:pattFill"))
                break;
            // The foreground colour and whatever else the pattern holds are skipped.
            if (StartNamed(*item, "a:bgClr"))
                OSTX_TRY(ParseColorData(item, &background));
            else if (item->type == XMLItemStartTag)
                OSTX_TRY(Skip());
        }
    }
    // The pattern is drawn as a solid fill of its background colour.
    ProcessColorModifications(&background, false);
    FillSolidFillShapeData(data, background.processedColor);
    // Hands back the colour as read, not just its result, so that FillBackgroundShapeData can
    // resolve it again with a later theme or colour map.
    if (colour)
        *colour = background;
    return kResultOk;
}

// Applies the theme line style that a shape refers to by number. The colour inside the element is
// read before the theme is asked, even for index 0, so the reading position is past it whatever
// happens next.
ResultCode DXmlSlidePart::ParseLineRef(DXMLTokenizerItem* item, ShapeRenderData* data) {
    const uint32_t index = atoui(item->GetXMLAttrValue("idx"));
    // The reference's own colour (after this slide's colour map) is what the theme's line
    // style draws in place of phClr.
    XmlColorData colour{};
    bool coloured = false;
    if (item->type == XMLItemStartTag) {
        OSTX_TRY(ParseColorData(item, &colour));
        // A kind of 0 means the element held no colour. The theme then receives a null pointer,
        // which tells it that there is no replacement, instead of a placeholder of 0.
        coloured = colour.kind != 0;
    }
    uint32_t placeholder = 0;
    if (coloured)
        OSTX_TRY(GetProcessedColorFromXmlColorData(&colour, &placeholder));
    if (m_theme && index != 0)
        OSTX_TRY(m_theme->ProcessLineRef(index, data, coloured ? &placeholder : nullptr));
    return kResultOk;
}

// Turns the point x, y about cx, cy in place. With y growing downwards, a positive angle turns
// clockwise on the slide.
void DXmlSlidePart::RotatePoint(int32_t cx, int32_t cy, double angle, int32_t* x, int32_t* y) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double dx = double(*x - cx);
    const double dy = double(*y - cy);
    // Both results are worked out before either is stored, because each needs the old x and the
    // old y.
    const int32_t nx = cx + int32_t(std::trunc(dx * c - dy * s));
    const int32_t ny = cy + int32_t(std::trunc(dy * c + dx * s));
    *x = nx;
    *y = ny;
}

// Turns the two ends of a line about its middle. A line from (0,100) to (200,100) turned by 90
// degrees has its centre at (100,100) and becomes (100,0) to (100,200). The ends are not sorted
// afterwards, so left may exceed right, as it does after 180 degrees.
void DXmlSlidePart::RotateLine(int32_t degrees, ShapeRenderData* data) {
    int32_t x1 = data->anchor.left, y1 = data->anchor.top;
    int32_t x2 = data->anchor.right, y2 = data->anchor.bottom;
    const int32_t cx = x1 + (x2 - x1) / 2;
    const int32_t cy = y1 + (y2 - y1) / 2;
    const double angle = double(degrees) * 3.14159265 / 180.0;
    RotatePoint(cx, cy, angle, &x1, &y1);
    RotatePoint(cx, cy, angle, &x2, &y2);
    data->anchor.left = int16_t(uint16_t(x1));
    data->anchor.top = int16_t(uint16_t(y1));
    data->anchor.right = int16_t(uint16_t(x2));
    data->anchor.bottom = int16_t(uint16_t(y2));
}

// Only lines are turned by moving their anchor, since their two corners are their end points. For
// other types the anchor stays unrotated.
void DXmlSlidePart::ApplyRotation(int32_t degrees, ShapeRenderData* data) {
    if (degrees != 0 && data->shapeType == xml_slide_props::kShapeTypeLine)
        RotateLine(degrees, data);
}

} // namespace Brommel_Ostrane_Stagewell
