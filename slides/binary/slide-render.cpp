// Drawing a binary slide: the [MS-ODRAW] records of its PPDrawing handed to the renderer one
// shape at a time, the shapes' property sets, the colour schemes and colour resolution, and the
// renumbering of shape ids when a slide container is copied.
#include <cstring>
#include <memory>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "graphics/picture.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-records.h"

namespace Brommel_Ostrane_Stagewell {

// The position in this table is the slot number, so the order must agree with the kPptSlot
// constants: index 5 holds 0x0181 for the fill colour and index 29 holds 0x0301 for the master
// shape. The ids are not in ascending order, which is why Slot searches from the front.
const uint16_t kPptPropertySlotIds[kPptBinaryPropertySlots] = {
    0x0104, 0x0105, 0x0106, 0x0107, 0x0180, 0x0181, 0x0183, 0x0186, 0x018B, 0x018C, 0x018F,
    0x0190, 0x01BB, 0x01BF, 0x01C0, 0x01C2, 0x01CB, 0x01CE, 0x01D0, 0x01D1, 0x01D2, 0x01D3,
    0x01D4, 0x01D5, 0x01D6, 0x01D7, 0x01FC, 0x01FF, 0x0201, 0x0301, 0x033F, 0x0081, 0x0082,
    0x0083, 0x0084, 0x0087, 0x0085, 0x0100, 0x0101, 0x0102, 0x0103,
};

// Each library layer has its own code for running out of memory. A code missing from this list
// falls to the default and counts as the loss of a single shape.
bool ShapeFailureEndsSlide(ResultCode rc) {
    switch (rc) {
    case kErrNoMemory:
    case kErrPptNoMemory: // also the package model's
    case kErrPptPlatformNoMemory:
    case kErrPictureNoMemory:
    case kErrInflateNoMemory:
    case kErrOleNoMemory:
    case kErrFileNoMemory:
    case kErrStringNoMemory:
        return true;
    default:
        return false;
    }
}

// Red is the low byte: entry 4, 0xE3E0BB, is red 0xBB, green 0xE0, blue 0xE3.
const PowerPointColorScheme kPptDefaultColorScheme = {
    {0xFFFFFF, 0x000000, 0x808080, 0x000000, 0xE3E0BB, 0x993333, 0x999900, 0x00CC99}};

// `props` must point to a full array of kPptPropertySlots entries, since all of them are cleared.
void InitializePropSet(PptShapeProperty* props) {
    std::memset(props, 0, sizeof(PptShapeProperty) * kPptPropertySlots);
    const struct {
        unsigned slot;
        uint32_t value;
    } defaults[] = {{kPptSlotFillColor, 0xFFFFFF},
                    {kPptSlotFillBooleans, 0x1C},
                    {kPptSlotLineBooleans, 0x1E},
                    {kPptSlotShapeBooleans, 0}};
    // The default bit tells a preset from a value read from the file; ParseOpt drops it from the
    // fill colour when the shape brings its own.
    for (const auto& d : defaults)
        props[d.slot] = PptShapeProperty{kPptPropSet | kPptPropDefault, d.value, 0xFFFF0000};
}

namespace slide_render {

// Answers -1 for an id without a slot. The text booleans are tested apart because their slot, 45,
// lies past the end of the id table.
int Slot(uint16_t id) {
    if (id == kPptPropTextBooleans)
        return int(kPptSlotTextBooleans);
    for (unsigned i = 0; i < kPptBinaryPropertySlots; ++i)
        if (kPptPropertySlotIds[i] == id)
            return int(i);
    return -1;
}

// These slots pack many switches into one value: the low half holds the bits, and the high half
// says which of them the value really sets. ParseOpt must merge them instead of replacing them.
bool IsBooleanSlot(unsigned slot) {
    return slot == kPptSlotFillBooleans || slot == kPptSlotLineBooleans ||
           slot == kPptSlotShapeBooleans || slot == kPptSlotTextBooleans;
}

// Marks a picture property that the table did not carry, so that an absent entry differs from a
// stored 0.
constexpr uint32_t kNoBlip = 0x7FFF8000;

} // namespace slide_render

// Keeps one record per shape id. Drawing the slide again replaces the records instead of growing
// the list, and shapes without an OfficeArtFSP record share the entry for id 0.
ResultCode DPowerPointSlide::SaveShape(const ShapeRenderData& shape) {
    ShapeRenderData kept = shape;
    kept.parent = nullptr; // the walk's records do not outlive it
    for (unsigned i = 0; i < m_shapes.GetCount(); ++i) {
        if (m_shapes.GetData()[i].shapeId == shape.shapeId) {
            m_shapes.GetData()[i] = kept;
            return kResultOk;
        }
    }
    return m_shapes.AddItem(kept) == kResultOk ? kResultOk : kErrPptNoMemory;
}

// Hands out a copy, so the caller may change it freely; `shape` is left as it was when the id is
// not listed.
ResultCode DPowerPointSlide::FindShape(uint32_t shapeId, ShapeRenderData* shape) {
    if (!shape)
        return kErrPptNullOutput;
    for (unsigned i = 0; i < m_shapes.GetCount(); ++i) {
        if (m_shapes.GetData()[i].shapeId == shapeId) {
            *shape = m_shapes.GetData()[i];
            return kResultOk;
        }
    }
    return kErrPptShapeNotListed;
}

// Applies a property table to `shape`, below which the properties of its master shape are laid.
// The first pass runs until it meets the master's id; if that shape is known, its whole set is
// copied in and the second pass applies the table again from the start, so the shape's own entries
// win over the inherited ones.
ResultCode DPowerPointSlide::ParseOpt(const uint8_t* data, uint32_t length, uint16_t instance,
                                      ShapeRenderData* shape) {
    bool inherited[kPptPropertySlots] = {};
    bool inheriting = true;
    for (int pass = 0; pass < 2; ++pass) {
        bool restart = false;
        // Both the count in the record header and the bytes present limit the loop: with a count
        // of 10 but a length of 20, three entries are read. The data of complex properties, which
        // follows the entries, is not touched.
        for (uint32_t entry = 0; entry < instance && length / 6 > entry; ++entry) {
            const uint8_t* p = data + entry * 6;
            const uint16_t raw = get_ule16(p);
            const uint32_t value = get_ule32(p + 2);
            // The top two bits are flags, not part of the id: 0x4104 is property 0x0104 with the
            // blip bit set.
            const uint16_t id = raw & 0x3FFF;
            // Ends the table at the first id of 0x0400 or more; the entries behind it are not
            // looked at, whatever their ids.
            if (id >= 0x0400)
                break;
            const int found = slide_render::Slot(id);
            if (found < 0)
                continue;
            const unsigned slot = unsigned(found);
            PptShapeProperty& prop = shape->props[slot];
            if (slide_render::IsBooleanSlot(slot)) {
                // Bits that the new value marks as used replace the old ones and the rest stay.
                // With the old value 0x1C and the new 0x00100000, bit 4 is cleared and the result
                // is 0x0010000C.
                prop.value = value | (prop.value & ~(value >> 16));
                // The low half of the mask records the bits this shape itself switches on:
                // 0x00180010 gives 0xFFFF0010. A slot taken over from the master keeps the
                // master's mask.
                if (!inherited[slot])
                    prop.mask = 0xFFFF0000 | ((value >> 16) & value);
            } else {
                prop.value = value;
                prop.flags = uint8_t(kPptPropSet | ((raw & 0x8000) ? kPptPropComplex : 0) |
                                     ((raw & 0x4000) ? kPptPropBlip : 0));
                prop.mask = 0xFFFF0000;
            }
            // Cleared even when the lookup fails, so the master is sought once per table and there
            // can be no third pass.
            if (slot == kPptSlotHspMaster && inheriting) {
                inheriting = false;
                ShapeRenderData master{};
                // The master is found only if SaveShape has already stored it, and it is used only
                // if a property table was read for it.
                if (FindShape(value, &master) == kResultOk &&
                    (master.recordFlags & kPptShapePropertiesRead)) {
                    // This overwrites everything the pass has applied so far, the entries before
                    // the master's id included, which is why the table must be restarted.
                    std::memcpy(shape->props, master.props, sizeof shape->props);
                    for (unsigned i = 0; i < kPptPropertySlots; ++i)
                        inherited[i] = (master.props[i].flags & kPptPropSet) != 0;
                    restart = true;
                    break;
                }
            }
        }
        if (!restart)
            break;
    }
    return kResultOk;
}

// Reads one shape, from m_cursor up to `end`, into `out`, passes it to the callback and stores it.
// The caller must have just read the container's header, so that m_cursor stands on the first
// record inside. A quiet walk calls no callback and adds no text blocks, but still stores the
// shape.
ResultCode DPowerPointSlide::RenderSpContainer(IPowerPointModelDrawCallback* callback, bool quiet,
                                               uint32_t end, ShapeRenderData* parent,
                                               ShapeRenderData* out, unsigned depth) {
    // Groups and shapes can nest through each other, so the depth is limited to keep a damaged
    // file from exhausting the stack.
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    std::memset(out, 0, sizeof *out);
    InitializePropSet(out->props);
    // The shape's own extended paragraph formats (its numbering), from its client data.
    uint32_t shapeExt = 0;
    while (m_cursor < end) {
        uint32_t position = 0, length = 0;
        uint16_t flags = 0, type = 0;
        const ResultCode rc = GetDrawingRecord(false, nullptr, &position, &flags, &type, &length);
        if (rc == kErrPptDrawingEnd)
            break;
        OSTX_TRY(rc);
        // The first test must come first, as it keeps the subtraction in the second from wrapping
        // below zero. A record that overruns its container ends the container, and the shape goes
        // on with what was read before it.
        if (position + kPptHeaderSize > end || length > end - position - kPptHeaderSize) {
            (void)BackupDrawingRecord();
            m_cursor = end;
            break;
        }
        const uint32_t recordEnd = position + kPptHeaderSize + length;
        // A record flagged as a container is read as the atom its type says it is.
        std::unique_ptr<uint8_t[]> data;
        // Only the atoms parsed below are loaded. For an empty one `data` stays null, so each case
        // has to check the length before it reads; ParseOpt does so through its entry limit.
        if (length != 0 &&
            (type == kOfficeArtFSPGR || type == kOfficeArtFSP || type == kOfficeArtFOPT ||
             type == kOfficeArtChildAnchor || type == kOfficeArtClientAnchor)) {
            uint8_t* raw = nullptr;
            OSTX_TRY(ReadRecordData(m_stream, position, &raw, nullptr));
            data.reset(raw);
        }
        switch (type) {
        case kOfficeArtSpgrContainer:
            // A group met inside a shape container hangs under this shape's parent, not under the
            // shape itself.
            OSTX_TRY(RenderSpgrContainer(callback, quiet, recordEnd, parent, depth + 1));
            break;
        case kOfficeArtFSPGR:
            if (length >= 16) {
                const int32_t left = get_le32(data.get()), top = get_le32(data.get() + 4);
                const int32_t right = get_le32(data.get() + 8), bottom = get_le32(data.get() + 12);
                // The record stores left, top, right, bottom, while PptRect16 begins with top,
                // left.
                out->groupRect =
                    PptRect16{int16_t(top), int16_t(left), int16_t(right), int16_t(bottom)};
                // A rectangle of four zeros counts as no group rectangle.
                if (left || top || right || bottom)
                    out->recordFlags |= kPptShapeGroupRect;
            }
            break;
        case kOfficeArtFSP:
            if (length >= 8) {
                out->recordFlags |= kPptShapeRecordRead;
                // The shape type is not in the record's body but in the instance bits of its
                // header.
                out->shapeType = PptRecordInstance(flags);
                out->shapeId = get_ule32(data.get());
                out->shapeFlags = get_ule32(data.get() + 4);
            }
            break;
        case kOfficeArtFOPT:
            // For a property table the header's instance is the number of entries.
            OSTX_TRY(ParseOpt(data.get(), length, PptRecordInstance(flags), out));
            out->recordFlags |= kPptShapePropertiesRead;
            break;
        case kOfficeArtChildAnchor:
            if (length >= 16) {
                // A child anchor stores left before top: 10, 20, 110, 70 becomes top 20, left 10,
                // right 110, bottom 70. The client anchor below stores top first, so the two cases
                // must not be merged.
                out->anchor = PptRect16{
                    int16_t(get_le32(data.get() + 4)), int16_t(get_le32(data.get())),
                    int16_t(get_le32(data.get() + 8)), int16_t(get_le32(data.get() + 12))};
                out->recordFlags |= kPptShapeAnchorRead;
            }
            break;
        case kOfficeArtClientAnchor:
            // A client anchor comes with 32-bit or 16-bit coordinates, told apart by length alone.
            // The longer form must be tested first, since it would pass the shorter test too.
            if (length >= 16) {
                out->anchor = PptRect16{
                    int16_t(get_le32(data.get())), int16_t(get_le32(data.get() + 4)),
                    int16_t(get_le32(data.get() + 8)), int16_t(get_le32(data.get() + 12))};
                out->recordFlags |= kPptShapeAnchorRead;
            } else if (length >= 8) {
                out->anchor = PptRect16{
                    int16_t(get_ule16(data.get())), int16_t(get_ule16(data.get() + 2)),
                    int16_t(get_ule16(data.get() + 4)), int16_t(get_ule16(data.get() + 6))};
                out->recordFlags |= kPptShapeAnchorRead;
            }
            break;
        case kOfficeArtClientTextbox: {
            if (!quiet) {
                // The walk's place is put back after the call, so that the next record read is the
                // same whatever the call did to the cursor.
                const uint32_t cursor = m_cursor, previous = m_previous;
                uint32_t index = 0;
                // A higher count after the call means that the block is new.
                const unsigned before = m_blocks.GetCount();
                // The block is tied to the shape id read so far, so the OfficeArtFSP record has to
                // precede the text box; otherwise the id passed is 0.
                OSTX_TRY(AddCurrentDrawingRecordAsTextbox(out->shapeId, position, length, &index));
                m_cursor = cursor;
                m_previous = previous;
                out->textBlock = index;
                // A text box first met here numbers its paragraphs as its client data says, as
                // it does when the slide's text boxes are gathered for the views.
                if (m_blocks.GetCount() > before && m_blocks.GetData()[index].extPara == 0)
                    m_blocks.GetData()[index].extPara = shapeExt;
            }
            // Scans the text box by position, without moving m_cursor. A bad header ends the scan
            // but not the shape, and each step moves on by at least the header size.
            for (uint32_t p = position + kPptHeaderSize; p < recordEnd;) {
                uint16_t t = 0;
                uint32_t len = 0;
                if (ReadHeader(p, recordEnd, nullptr, &t, &len) != kResultOk)
                    break;
                uint8_t word[4];
                if ((t == kRtOutlineTextRefAtom || t == kRtTextHeaderAtom) && len >= 4) {
                    OSTX_TRY(ReadRecordPrefix(m_stream, p, word, 4));
                    if (t == kRtOutlineTextRefAtom) {
                        out->outlineTextIndex = get_ule32(word);
                        out->recordFlags |= kPptShapeOutlineRef;
                    } else {
                        out->textType = get_ule32(word);
                        out->recordFlags |= kPptShapeTextHeader;
                    }
                } else if (t == kRtTextCharsAtom || t == kRtTextBytesAtom) {
                    out->recordFlags |= kPptShapeHasText;
                } else if (t == kRtTextSpecialInfoAtom && len >= 4) {
                    out->recordFlags |= kPptShapeSpecInfo;
                }
                p += kPptHeaderSize + len;
            }
            break;
        }
        case kOfficeArtClientData:
            // The result reaches a text block only if the client data comes before the text box in
            // the container.
            OSTX_TRY(FindShapeExtPara(position + kPptHeaderSize, recordEnd, &shapeExt, depth + 1));
            for (uint32_t p = position + kPptHeaderSize; p < recordEnd;) {
                uint16_t t = 0;
                uint32_t len = 0;
                if (ReadHeader(p, recordEnd, nullptr, &t, &len) != kResultOk)
                    break;
                if (t == kRtExternalObjectRefAtom && len >= 4) {
                    uint8_t word[4];
                    OSTX_TRY(ReadRecordPrefix(m_stream, p, word, 4));
                    out->exObjId = get_ule32(word);
                    out->recordFlags |= kPptShapeExObjRef;
                } else if (t == kRtPlaceholderAtom && len >= 6) {
                    uint8_t bytes[6];
                    OSTX_TRY(ReadRecordPrefix(m_stream, p, bytes, 6));
                    out->placeholderPosition = get_ule32(bytes);
                    out->placeholderType = bytes[4];
                    out->placeholderSize = bytes[5];
                    // Position 0xFFFFFFFF means that the shape is no placeholder: the fields are
                    // filled in but the flag stays clear, and the flag is what the choice of
                    // callback below tests.
                    if (out->placeholderPosition != 0xFFFFFFFF)
                        out->recordFlags |= kPptShapePlaceholder;
                }
                p += kPptHeaderSize + len;
            }
            break;
        default:
            // Other containers inside the shape are not walked into.
            if (type >= kOfficeArtDggContainer && type <= kOfficeArtSolverContainer)
                m_cursor = recordEnd;
            break;
        }
    }
    // The parent is a record owned by a caller further up the walk and is valid only during it.
    out->parent = parent;
    if (!quiet && callback) {
        // A plain rectangle that stands for a placeholder or refers to outline text is drawn as
        // content. A picture frame in a placeholder has type 75 and so goes to DrawShape.
        if (out->shapeType == kPptShapeRectangle &&
            (out->recordFlags & (kPptShapePlaceholder | kPptShapeOutlineRef)))
            (void)callback->DrawContentForPlaceholder(this, parent, out);
        else
            (void)callback->DrawShape(this, parent, out);
    }
    // Stored after the shape is complete, so that later shapes can name it as their master in
    // ParseOpt.
    return SaveShape(*out);
}

// Walks a group. Its first shape container describes the group itself, and the shapes and nested
// groups after it get that record as their parent.
ResultCode DPowerPointSlide::RenderSpgrContainer(IPowerPointModelDrawCallback* callback, bool quiet,
                                                 uint32_t end, ShapeRenderData* parent,
                                                 unsigned depth) {
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    // On the heap, which keeps two large records out of the stack frame of a recursive method. One
    // child record serves all children in turn, so a callback must copy whatever it wants to keep.
    std::unique_ptr<ShapeRenderData[]> records(new (std::nothrow) ShapeRenderData[2]);
    if (!records)
        return kErrPptNoMemory;
    ShapeRenderData* group = &records[0];
    ShapeRenderData* child = &records[1];
    // Gives a nested group a blank but defined parent if it comes before the first shape
    // container.
    std::memset(group, 0, sizeof *group);
    InitializePropSet(group->props);
    bool first = true;
    while (m_cursor < end) {
        uint32_t position = 0, length = 0;
        uint16_t type = 0;
        const ResultCode rc = GetDrawingRecord(false, nullptr, &position, nullptr, &type, &length);
        if (rc == kErrPptDrawingEnd)
            break;
        OSTX_TRY(rc);
        if (position + kPptHeaderSize > end || length > end - position - kPptHeaderSize) {
            (void)BackupDrawingRecord();
            // As in RenderSpContainer, an overrunning record ends the group without an error.
            m_cursor = end;
            break;
        }
        const uint32_t recordEnd = position + kPptHeaderSize + length;
        if (type == kOfficeArtSpContainer) {
            if (first) {
                first = false;
                OSTX_TRY(RenderSpContainer(callback, quiet, recordEnd, parent, group, depth + 1));
                group->parent = parent;
            } else {
                OSTX_TRY(RenderSpContainer(callback, quiet, recordEnd, group, child, depth + 1));
            }
        } else if (type == kOfficeArtSpgrContainer) {
            OSTX_TRY(RenderSpgrContainer(callback, quiet, recordEnd, group, depth + 1));
        } else if (type >= kOfficeArtDggContainer && type <= kOfficeArtSolverContainer) {
            // Steps over the whole container, so that nothing inside it is taken for a member of
            // the group.
            m_cursor = recordEnd;
        }
    }
    return kResultOk;
}

// Finds the drawing container, then hands each group and each single shape at its top level to the
// walkers above, which leave m_cursor at the end of what they read. A slide without a drawing
// succeeds with nothing drawn.
ResultCode DPowerPointSlide::RenderSlideObjects(IPowerPointModelDrawCallback* callback,
                                                bool quiet) {
    bool has = false;
    OSTX_TRY(HasDrawing(&has));
    if (!has)
        return kResultOk;
    uint32_t position = 0, length = 0;
    uint16_t type = 0;
    ResultCode rc = GetDrawingRecord(true, nullptr, &position, nullptr, &type, &length);
    // Stops at a failure as well as at the container; the loop below sorts out which it was.
    while (rc == kResultOk && type != kOfficeArtDgContainer)
        rc = GetDrawingRecord(false, nullptr, &position, nullptr, &type, &length);
    for (;;) {
        // The one exit for success: running out of records is the normal end, and any other
        // failure goes to the caller. The `continue` below relies on this test.
        if (rc == kErrPptDrawingEnd)
            return kResultOk;
        OSTX_TRY(rc);
        rc = GetDrawingRecord(false, nullptr, &position, nullptr, &type, &length);
        if (rc != kResultOk)
            continue;
        const uint32_t recordEnd = position + kPptHeaderSize + length;
        if (type == kOfficeArtSpgrContainer) {
            OSTX_TRY(RenderSpgrContainer(callback, quiet, recordEnd, nullptr, 0));
        } else if (type == kOfficeArtSpContainer) {
            ShapeRenderData shape;
            OSTX_TRY(RenderSpContainer(callback, quiet, recordEnd, nullptr, &shape, 0));
        } else if (type >= kOfficeArtDggContainer && type <= kOfficeArtSolverContainer &&
                   type != kOfficeArtDgContainer) {
            // A further drawing container is exempt from the skip, so the loop carries on with the
            // records inside it.
            m_cursor = recordEnd;
        }
    }
}

// Searches the drawing for the shape flagged as background and draws that one alone. The flag lies
// in the OfficeArtFSP record inside the shape container, so the container last seen is remembered
// until its flags are known.
ResultCode DPowerPointSlide::RenderSlideBackground(IPowerPointModelDrawCallback* callback) {
    bool has = false;
    OSTX_TRY(HasDrawing(&has));
    if (!has)
        return kResultOk;
    uint32_t container = 0, containerLength = 0;
    uint32_t position = 0, length = 0;
    uint16_t type = 0;
    ResultCode rc = GetDrawingRecord(true, nullptr, &position, nullptr, &type, &length);
    while (rc == kResultOk) {
        if (type == kOfficeArtSpContainer) {
            // Position 0 doubles as "no container seen yet".
            container = position;
            containerLength = length;
        } else if (type == kOfficeArtFSP && container != 0 && length >= 8) {
            uint8_t data[8];
            OSTX_TRY(ReadRecordPrefix(m_stream, position, data, 8));
            if (get_ule32(data + 4) & kPptShapeFlagBackground) {
                // The search has already read past the start of the shape, so the cursor goes back
                // to the first record in the container, where RenderSpContainer expects it.
                m_cursor = container + kPptHeaderSize;
                ShapeRenderData shape;
                return RenderSpContainer(callback, false,
                                         container + kPptHeaderSize + containerLength, nullptr,
                                         &shape, 0);
            }
        }
        rc = GetDrawingRecord(false, nullptr, &position, nullptr, &type, &length);
    }
    // A drawing without a background shape is no error.
    return rc == kErrPptDrawingEnd ? kResultOk : rc;
}

// ---------------------------------------------------------------------------------------------
// Colours.

ResultCode DPowerPointSlide::GetColorScheme(PowerPointColorScheme* scheme) {
    if (!scheme)
        return kErrPptNullOutput;
    // The slide container is parsed on first need; m_container is 0 until then.
    if (m_container == 0)
        OSTX_TRY(ParseSlideContainer());
    *scheme = m_scheme;
    return kResultOk;
}

ResultCode DPowerPointSlide::LoadMasterSlideColorScheme(PowerPointColorScheme* scheme) {
    if (!scheme)
        return kErrPptNullOutput;
    // The master's scheme is fetched once and then kept. A slide without a master id or a parent
    // model gets the default scheme.
    if (!m_masterSchemeLoaded && m_slideAtom.masterId != 0 && m_parent) {
        DPowerPointSlide* master = nullptr;
        ResultCode rc = m_parent->GetSlideFromParent(m_slideAtom.masterId, &master);
        if (rc == kResultOk && master != this)
            rc = master->GetColorScheme(&m_masterScheme);
        // Released before the result is checked, so that a failure does not leak the reference.
        // The loaded flag is set after the check, so a failed load is tried again at the next
        // call.
        if (master)
            master->Release();
        OSTX_TRY(rc);
        m_masterSchemeLoaded = true;
    }
    *scheme = m_masterSchemeLoaded ? m_masterScheme : kPptDefaultColorScheme;
    return kResultOk;
}

// Resolves a colour that is either direct or an index into the scheme. 0x08000002 and 0x02000000
// both mean entry 2, while 0xFE3366CC is direct: red 0xCC, green 0x66, blue 0x33, flag 0. Any
// other high byte is handed back in `flag` with the three low bytes unchanged, for the caller to
// interpret.
ResultCode DPowerPointSlide::GetRGB(uint32_t colour, uint8_t* flag, uint8_t* red, uint8_t* green,
                                    uint8_t* blue) {
    if (!flag || !red || !green || !blue)
        return kErrPptNullOutput;
    const uint8_t f = uint8_t(colour >> 24);
    const uint8_t r = uint8_t(colour), g = uint8_t(colour >> 8), b = uint8_t(colour >> 16);
    int entry = -1;
    if (colour >= 0x08000000 && colour <= 0x08000007)
        entry = int(colour & 7);
    else if (f >= 1 && f <= 7 && r == 0 && g == 0 && b == 0)
        entry = f & 7;
    if (f == 0xFE || f == 0xFF || entry < 0) {
        *flag = (f == 0xFE || f == 0xFF) ? 0 : f;
        *red = r;
        *green = g;
        *blue = b;
        return kResultOk;
    }
    bool followsMaster = false;
    OSTX_TRY(UsesMasterSlideColorScheme(&followsMaster));
    // A copy, so that the master's scheme can take its place without changing the slide's own.
    PowerPointColorScheme scheme = m_scheme;
    if (followsMaster)
        OSTX_TRY(LoadMasterSlideColorScheme(&scheme));
    const uint32_t c = scheme.colours[entry];
    *flag = 0;
    *red = uint8_t(c);
    *green = uint8_t(c >> 8);
    *blue = uint8_t(c >> 16);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Shape ids of a copied slide container.

ResultCode DPowerPointSlide::NoteShapeId(uint32_t position, bool remap) {
    // Serves both passes over a slide container. Without `remap` it lists each distinct id once,
    // paired with itself; with `remap` it replaces the id in the stream by its partner. New ids
    // must be assigned between the passes, or the second one changes nothing.
    uint8_t word[4];
    OSTX_TRY(m_stream->Seek(position));
    OSTX_TRY(m_stream->Read(4, word));
    const uint32_t id = get_ule32(word);
    for (unsigned i = 0; i < m_shapeIds.GetCount(); ++i) {
        const PptShapeIdPair pair = m_shapeIds.GetData()[i];
        if (pair.oldId != id)
            continue;
        if (remap && pair.newId != id) {
            // Reading the id moved the stream past it, so it has to seek back before writing.
            OSTX_TRY(m_stream->Seek(position));
            OSTX_TRY(m_stream->WriteUInt32(pair.newId));
        }
        return kResultOk;
    }
    // An id that the first pass did not list is left as it stands.
    if (remap)
        return kResultOk;
    return m_shapeIds.AddItem(PptShapeIdPair{id, id}) == kResultOk ? kResultOk : kErrPptNoMemory;
}

// Counts how often each picture is used, from the property table of a picture frame.
ResultCode DPowerPointSlide::NotePicture(uint32_t position, uint32_t length) {
    uint8_t* raw = nullptr;
    OSTX_TRY(ReadRecordData(m_stream, position, &raw, nullptr));
    std::unique_ptr<uint8_t[]> data(raw);
    uint16_t instance = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, position, &instance, nullptr, nullptr));
    // The variable first receives the whole flags word and is then cut down to the entry count.
    instance = PptRecordInstance(instance);
    uint32_t pib = slide_render::kNoBlip, fill = slide_render::kNoBlip;
    for (uint32_t e = 0; e < instance && length / 6 > e; ++e) {
        const uint16_t id = get_ule16(data.get() + 6 * e) & 0x3FFF;
        const uint32_t value = get_ule32(data.get() + 6 * e + 2);
        if (id == 0x0104)
            pib = value;
        else if (id == 0x0186)
            fill = value;
    }
    // The shape's own picture goes before a picture fill. A stored 0 also counts as present here,
    // so the fill is then not considered.
    const uint32_t blip = pib != slide_render::kNoBlip ? pib : fill;
    // References count from 1; 0 names no picture.
    if (blip == slide_render::kNoBlip || blip == 0)
        return kResultOk;
    for (unsigned i = 0; i < m_pictures.GetCount(); ++i) {
        // The list holds indices from 0: a reference of 3 is kept as 2.
        if (m_pictures.GetData()[i].blip == blip - 1) {
            ++m_pictures.GetData()[i].count;
            return kResultOk;
        }
    }
    return m_pictures.AddItem(PptPictureUse{blip - 1, 1}) == kResultOk ? kResultOk
                                                                       : kErrPptNoMemory;
}

// Walks the records by position, recursing into the containers listed, and passes each place that
// holds a shape id to NoteShapeId. Unlike the drawing walk, it fails on a bad header.
ResultCode DPowerPointSlide::ShapeInfoWalk(uint32_t start, uint32_t end, bool remap,
                                           unsigned depth) {
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    // Holds the type from the OfficeArtFSP record for the property table that follows in the same
    // container. Being local, it is not disturbed by shapes nested deeper.
    uint16_t shapeType = 0;
    for (uint32_t position = start; position < end;) {
        uint16_t flags = 0, type = 0;
        uint32_t len = 0;
        OSTX_TRY(ReadHeader(position, end, &flags, &type, &len));
        const uint32_t data = position + kPptHeaderSize;
        switch (type) {
        case kRtSlide:
        case kRtDrawing:
        case kRtProgTags:
        case kRtProgBinaryTag:
        case kRtBinaryTagDataBlob:
        case kOfficeArtDgContainer:
        case kOfficeArtSpgrContainer:
        case kOfficeArtSpContainer:
        case kOfficeArtSolverContainer:
        case kRtBuildList:
        case kRtChartBuild:
        case kRtDiagramBuild:
        case kRtParaBuild:
        case 0xF12A:
        case 0xF12B:
        case 0xF12C:
        case 0xF12D:
        case 0xF12E:
        case 0xF12F:
        case 0xF130:
        case 0xF131:
        case 0xF13C:
        case 0xF144:
            OSTX_TRY(ShapeInfoWalk(data, data + len, remap, depth + 1));
            break;
        case kOfficeArtFSP:
            if (len >= 4) {
                shapeType = PptRecordInstance(flags);
                OSTX_TRY(NoteShapeId(data, remap));
            }
            break;
        case kOfficeArtFConnectorRule:
            // A connector names three shapes: the two it joins and itself. Ids left unchanged here
            // would refer to shapes of the source slide.
            if (len >= 16)
                for (uint32_t at : {4u, 8u, 12u})
                    OSTX_TRY(NoteShapeId(data + at, remap));
            break;
        case 0xF014: // arc rule
        case 0xF017: // callout rule
            if (len >= 8)
                OSTX_TRY(NoteShapeId(data + 4, remap));
            break;
        // Animation data refers to shapes by id too, at offset 8 of both atoms.
        case kRtVisualShapeAtom:
        case kRtBuildAtom:
            if (len >= 12)
                OSTX_TRY(NoteShapeId(data + 8, remap));
            break;
        case kOfficeArtFOPT:
            // Pictures are counted in the rewriting pass alone, so that the two passes do not
            // count each use twice.
            if (remap && shapeType == kPptShapePictureFrame)
                OSTX_TRY(NotePicture(position, len));
            break;
        default:
            break;
        }
        // Moves past the whole record; the contents of a container have been dealt with by the
        // recursion.
        position = data + len;
    }
    return kResultOk;
}

// Checks the range and starts the walk. kPptRangeFirstRecord as the length means the record at
// `position`, header included.
ResultCode DPowerPointSlide::ParseSlideContainerForShapeInfo(uint32_t position, uint32_t length,
                                                             bool remap) {
    if (!m_stream)
        return kErrPptMissing;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetFileSize(&size));
    if (length == kPptRangeFirstRecord) {
        uint32_t first = 0;
        OSTX_TRY(ReadHeader(position, size, nullptr, nullptr, &first));
        length = kPptHeaderSize + first;
    }
    // The first test keeps the subtraction from wrapping.
    if (position > size || length > size - position)
        return kErrPptDamaged;
    return ShapeInfoWalk(position, position + length, remap, 0);
}

// Numbers the ids in the order in which they were first met: 5, 9, 5 is listed as 5, 9 and with
// `firstId` 100 becomes 100, 101.
ResultCode DPowerPointSlide::CreateNewShapeIDArray(uint32_t firstId) {
    for (unsigned i = 0; i < m_shapeIds.GetCount(); ++i)
        m_shapeIds.GetData()[i].newId = firstId + i;
    return kResultOk;
}

// To be called after the rewriting pass: the stream then holds the new ids, and a later remap has
// to find them as old ones.
ResultCode DPowerPointSlide::UpdateShapeList() {
    for (unsigned i = 0; i < m_shapeIds.GetCount(); ++i)
        m_shapeIds.GetData()[i].oldId = m_shapeIds.GetData()[i].newId;
    return kResultOk;
}

// Looks at the old ids, so new numbers count only after UpdateShapeList. An empty list gives 0.
ResultCode DPowerPointSlide::GetMaxShapeID(uint32_t* id) {
    if (!id)
        return kErrPptNullOutput;
    *id = 0;
    for (unsigned i = 0; i < m_shapeIds.GetCount(); ++i)
        if (m_shapeIds.GetData()[i].oldId > *id)
            *id = m_shapeIds.GetData()[i].oldId;
    return kResultOk;
}

// Either output may be null when it is not wanted; the picture index counts from 0.
ResultCode DPowerPointSlide::GetPicBlipInfo(uint32_t i, uint32_t* blipIndex, uint32_t* count) {
    if (i >= m_pictures.GetCount())
        return kErrBadArgument;
    if (blipIndex)
        *blipIndex = m_pictures.GetData()[i].blip;
    if (count)
        *count = m_pictures.GetData()[i].count;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
