/*
 * Finds where one slide's text, notes, drawing and animation records lie in a binary PowerPoint
 * stream and serves them by block index or through a drawing cursor. Init gathers them in order:
 * the slide list entry, the notes, then the slide's container, which is also searched for text
 * when the list gave no blocks. What is kept is mainly stream positions, so data shift messages
 * must be handled before the getters run again. Characters are read on demand into a one-entry
 * cache shared by block and note getters. A later pass over the drawing can append its text boxes
 * as further blocks.
 */
#include "slides/binary/powerpoint-slide.h"

#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/selection.h"

namespace Brommel_Ostrane_Stagewell {

namespace powerpoint_slide {

// Zero means that no record was found, so it must stay zero instead of becoming a false position.
// A position equal to at moves too: with at 100 and delta 8, 100 becomes 108 and 99 stays. The sum
// is made in 64 bits so that a negative delta works on an unsigned position.
void Move(uint32_t* position, uint32_t at, int32_t delta) {
    if (*position != 0 && *position >= at)
        *position = static_cast<uint32_t>(int64_t(*position) + delta);
}

bool IsTitleType(uint32_t type) {
    return type == kPptTextTitle || type == kPptTextCenterTitle;
}

// Half and quarter bodies count as bodies too, which matters when ExamineSlideContainerForTextInfo
// limits how many blocks may keep a body type.
bool IsBodyType(uint32_t type) {
    return type == kPptTextBody || type == kPptTextCenterBody || type == kPptTextHalfBody ||
           type == kPptTextQuarterBody;
}

/// A slide id with the top bit set belongs to a master.
bool IsMasterId(uint32_t id) {
    return (id & 0x80000000u) != 0;
}

// An empty list gives success and a null pointer, so users of a block test the pointer before the
// count. On failure the partial copy is freed and *to stays null, which leaves the caller nothing
// of this list to clean up.
template <typename T> ResultCode CopyVector(const DVector<T>& from, DVector<T>** to) {
    *to = nullptr;
    if (from.GetCount() == 0)
        return kResultOk;
    auto* copy = new (std::nothrow) DVector<T>(from.GetCount(), 0);
    if (!copy)
        return kErrPptNoMemory;
    for (unsigned i = 0; i < from.GetCount(); ++i) {
        if (copy->AddItem(from.GetData()[i]) != kResultOk) {
            copy->Reset();
            delete copy;
            return kErrPptNoMemory;
        }
    }
    *to = copy;
    return kResultOk;
}

} // namespace powerpoint_slide

/// The block a text parse is building, with the lists that go into it when it is kept.
struct DPowerPointSlide::Walk {
    Walk() : fields(4, 0), interactive(4, 0) {}
    ~Walk() {
        fields.Reset();
        interactive.Reset();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // Makes the block and both lists empty again, but lets shapeExtPara survive, since it belongs
    // to the shape and may have been read before the shape's text header. It also clears pending,
    // so a caller that opens a real block must set pending after this call.
    void Start(uint32_t kind, uint32_t shapeId) {
        const uint32_t ext = shapeExtPara;
        block = PptTextBlock{};
        shapeExtPara = ext;
        block.kind = kind;
        block.shapeId = shapeId;
        pending = false;
        fields.Reset();
        interactive.Reset();
    }
    PptTextBlock block{};
    // True from a text header until FinishBlock. Text or style records met while it is false fill
    // a block that is thrown away.
    bool pending = false;
    // Blocks of a slide whose text lives in its container: type 4 is dropped and each kept
    // block raises the text count.
    bool containerText = false;
    // The StyleTextProp9Atom of the shape being walked.
    uint32_t shapeExtPara = 0;
    // Positions gathered for the current block. FinishBlock copies them to the heap just for a
    // block it keeps, so dropped blocks cost no allocation.
    DVector<uint32_t> fields;
    DVector<PptInteractiveRange> interactive;
};

// Both schemes begin as the default one, so a slide whose container holds no colour scheme atom
// still has colours to give.
DPowerPointSlide::DPowerPointSlide()
    : m_blocks(8, 0), m_scheme(kPptDefaultColorScheme), m_masterScheme(kPptDefaultColorScheme),
      m_outlineRefs(4, 0), m_animationRuns(4, 0), m_shapeIds(8, 0), m_pictures(4, 0),
      m_shapes(8, 0) {}

// FreeEverything also serves a slide reload and therefore leaves m_shapes, the text cache and the
// listener registration alone. They are undone here.
DPowerPointSlide::~DPowerPointSlide() {
    FreeEverything();
    m_shapes.Reset();
    ClearTextCache();
    if (m_listening && m_listeners)
        (void)m_listeners->UnregisterListener(kPptModelChannel,
                                              static_cast<IListener*>(this)); // going away
}

int32_t DPowerPointSlide::AddRef() {
    return ++m_refCount;
}

// The count is kept in a local because no member may be read once the object has deleted itself.
int32_t DPowerPointSlide::Release() {
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Each for loop runs at most once: its step nulls the pointer, which ends the loop and lets the
// same block be passed in again without a second delete.
void DPowerPointSlide::FreeBlock(PptTextBlock* block) {
    for (DVector<uint32_t>** fields = &block->fields; *fields; *fields = nullptr) {
        (*fields)->Reset();
        delete *fields;
    }
    for (DVector<PptInteractiveRange>** ranges = &block->interactive; *ranges; *ranges = nullptr) {
        (*ranges)->Reset();
        delete *ranges;
    }
}

// Drops what was learned about the slide but keeps m_parent, m_stream, m_change and the listener
// registration, because a slide reload calls Init right afterwards and Init takes those again just
// when they are unset.
void DPowerPointSlide::FreeEverything() {
    // The heap lists hang off the blocks, so they must go before Reset drops the pointers to them.
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i)
        FreeBlock(&m_blocks.GetData()[i]);
    m_blocks.Reset();
    FreeBlock(&m_note);
    m_note = PptTextBlock{};
    m_hasNote = false;
    m_textboxCount = 0;
    m_textboxesAdded = false;
    m_outlineRefs.Reset();
    m_animationRuns.Reset();
    m_shapeIds.Reset();
    m_pictures.Reset();
    delete m_persist;
    m_persist = nullptr;
    delete m_notesPersist;
    m_notesPersist = nullptr;
    m_container = 0;
    m_drawing = 0;
    m_drawingLength = 0;
    m_cursor = 0;
    m_previous = 0;
    m_mainMaster = false;
    m_textInContainer = false;
    m_containerParsed = false;
}

// A null m_cache is also how an empty text looks after LoadText, so readers must check the
// character count or the pointer before they use it.
void DPowerPointSlide::ClearTextCache() {
    delete[] m_cache;
    m_cache = nullptr;
    m_cacheChars = 0;
    m_cacheType = 0;
    m_cachePosition = 0;
    m_cacheLength = 0;
}

// ---------------------------------------------------------------------------------------------
// Record walks.

ResultCode DPowerPointSlide::ReadHeader(uint32_t position, uint32_t end, uint16_t* flags,
                                        uint16_t* type, uint32_t* length) {
    // Written as a subtraction because position plus the header size could wrap round in 32 bits.
    // Once position is known not to pass end, end - position cannot.
    if (position > end || end - position < kPptHeaderSize)
        return kErrPptDamaged;
    uint16_t f = 0, t = 0;
    uint32_t len = 0;
    const ResultCode rc = ReadRecordFlagsIdLen(m_stream, position, &f, &t, &len);
    if (rc != kResultOk)
        return rc == kErrFileEnd ? kErrPptDamaged : rc;
    // The length a container's header gives may be out of date after edits, so the parent's
    // watched containers may replace len. This comes before the range check, so the check tests
    // the length that callers will use.
    if (PptIsContainer(f)) {
        bool found = false;
        m_parent->FindWatchedContainer(position, &len, &found);
    }
    // Every record must lie inside what holds it before anything of it is read.
    if (len > end - position - kPptHeaderSize)
        return kErrPptDamaged;
    // Outputs may be null when a caller does not need them. They are written after the checks, so
    // a failed call leaves them as they were.
    if (flags)
        *flags = f;
    if (type)
        *type = t;
    if (length)
        *length = len;
    return kResultOk;
}

// The record may be longer than 24 bytes but not shorter. Fields are decoded one by one from
// little-endian bytes: layout at 0, eight placeholder bytes at 4, master id at 12, notes id at 16
// and flags at 20. m_slideAtom changes only after the read has worked.
ResultCode DPowerPointSlide::ReadSlideAtom(uint32_t position, uint32_t length) {
    uint8_t data[24];
    if (length < sizeof data)
        return kErrPptDamaged;
    OSTX_TRY(ReadRecordPrefix(m_stream, position, data, sizeof data));
    m_slideAtom.layout = get_ule32(data);
    std::memcpy(m_slideAtom.placeholders, data + 4, 8);
    m_slideAtom.masterId = get_ule32(data + 12);
    m_slideAtom.notesId = get_ule32(data + 16);
    m_slideAtom.flags = get_ule16(data + 20);
    return kResultOk;
}

// Both the container parse and the animation walk come here, so the atom read last is the one that
// counts. Sixteen bytes are required although the fields end at byte 12.
ResultCode DPowerPointSlide::ReadSlideShowInfo(uint32_t position, uint32_t length) {
    uint8_t data[16];
    if (length < sizeof data)
        return kErrPptDamaged;
    OSTX_TRY(ReadRecordPrefix(m_stream, position, data, sizeof data));
    m_showInfo.slideTime = static_cast<int32_t>(get_ule32(data));
    m_showInfo.soundRef = get_ule32(data + 4);
    m_showInfo.effectDirection = data[8];
    m_showInfo.effectType = data[9];
    m_showInfo.flags = get_ule16(data + 10);
    m_showInfo.speed = data[12];
    return kResultOk;
}

// Eight colours of four bytes make up the 32 bytes, so colour 3 comes from bytes 12 to 15. A later
// atom replaces the scheme of an earlier one.
ResultCode DPowerPointSlide::ReadColorScheme(uint32_t position, uint32_t length) {
    uint8_t data[32];
    if (length < sizeof data)
        return kErrPptDamaged;
    OSTX_TRY(ReadRecordPrefix(m_stream, position, data, sizeof data));
    for (unsigned i = 0; i < 8; ++i)
        m_scheme.colours[i] = get_ule32(data + 4 * i);
    return kResultOk;
}

ResultCode DPowerPointSlide::AddBlock(const PptTextBlock& block) {
    if (m_blocks.AddItem(block) != kResultOk)
        return kErrPptNoMemory;
    return kResultOk;
}

// Decides whether the pending block is kept and where it goes. lastRecord is the record the walk
// read last: a header at 500 with nothing after it has lastRecord 500 and is dropped, while a text
// atom after it makes lastRecord larger and the block is kept.
ResultCode DPowerPointSlide::FinishBlock(Walk* walk, uint32_t lastRecord) {
    if (!walk->pending || walk->block.header == lastRecord) {
        walk->pending = false;
        return kResultOk;
    }
    // Cleared before the work below, so a block that fails to copy or is turned away cannot be
    // finished a second time.
    walk->pending = false;
    PptTextBlock block = walk->block;
    // Text from the notes walk goes to m_note and not to m_blocks, so it takes no block index.
    // Blocks of other text types in the notes are passed over, and a later notes text replaces an
    // earlier one.
    if (block.kind == kPptKindNotes && !walk->containerText) {
        if (block.textType != kPptTextNotes)
            return kResultOk;
        PptTextBlock note = block;
        OSTX_TRY(powerpoint_slide::CopyVector(walk->fields, &note.fields));
        if (powerpoint_slide::CopyVector(walk->interactive, &note.interactive) != kResultOk) {
            FreeBlock(&note);
            return kErrPptNoMemory;
        }
        // The old note goes once both lists of the new one are copied, so running out of memory
        // leaves the old note whole.
        FreeBlock(&m_note);
        m_note = note;
        m_hasNote = true;
        return kResultOk;
    }
    if (walk->containerText && block.textType == kPptTextOther)
        return kResultOk;
    // The same header position means the same text met again, as when LoadMasterTextStyles has the
    // container parsed a second time. Keeping the first leaves block indexes unchanged.
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i)
        if (m_blocks.GetData()[i].header == block.header)
            return kResultOk;
    if (block.textType == kPptTextOther)
        block.flags |= kPptBlockShownAsOther;
    // If this first copy fails, nothing has been allocated yet and a plain return is enough. From
    // the next copy on, failure has to free the block's lists.
    OSTX_TRY(powerpoint_slide::CopyVector(walk->fields, &block.fields));
    ResultCode rc = powerpoint_slide::CopyVector(walk->interactive, &block.interactive);
    if (rc == kResultOk)
        rc = AddBlock(block);
    // Covers a failed second copy and a failed AddBlock alike. After success the lists belong to
    // the entry in m_blocks, so the local block must not be freed.
    if (rc != kResultOk) {
        FreeBlock(&block);
        return rc;
    }
    if (block.kind == kPptKindTextbox)
        ++m_textboxCount;
    // ValidBlockCount adds this count to m_textboxCount. A block found in the container must raise
    // it, or the getters would refuse that block's index.
    if ((block.kind == kPptKindSlide || walk->containerText) && m_persist)
        ++m_persist->textCount;
    return kResultOk;
}

// Walks the records from start and notes the slide's atoms and text blocks. length is a byte count
// or one of the kPptRange values, which tell how to find the end. kind decides which containers
// are entered and is stored in each block, where FinishBlock uses it to choose the block's
// destination.
ResultCode DPowerPointSlide::ParsePowerPointStream(uint32_t start, uint32_t length, uint32_t kind,
                                                   uint32_t shapeId, unsigned depth) {
    // Fewer than nine bytes have no record worth reading, so an empty container is success and not
    // damage.
    if (length < 9)
        return kResultOk;
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetFileSize(&size));
    uint32_t end = 0;
    // A slide list entry has no length of its own. The walk may run to the end of the stream and
    // relies on the stop cases below to end at the next entry.
    if (length == kPptRangeSlideEntry) {
        end = size;
    } else if (length == kPptRangeNotes || length == kPptRangeFirstRecord) {
        uint32_t first = 0;
        // Here the range is exactly the record at start. If its length is 52, the walk ends 52
        // bytes after that record's header.
        OSTX_TRY(ReadHeader(start, size, nullptr, nullptr, &first));
        end = start + kPptHeaderSize + first;
    } else {
        // start is compared first so that size - start cannot wrap. Adding length to start is then
        // known to stay inside the stream.
        if (start > size || length > size - start)
            return kErrPptDamaged;
        end = start + length;
    }
    const bool master = m_persist && powerpoint_slide::IsMasterId(m_persist->slideId);
    Walk walk;
    walk.Start(kind, shapeId);
    uint32_t position = start;
    uint32_t last = kPptUnknown;
    while (position < end) {
        uint16_t flags = 0, type = 0;
        uint32_t len = 0;
        OSTX_TRY(ReadHeader(position, end, &flags, &type, &len));
        // Set before the switch, so a record that stops the walk counts as well. A text header
        // followed directly by the next slide's persist atom is therefore kept, as a block without
        // text.
        last = position;
        const uint16_t instance = PptRecordInstance(flags);
        const uint32_t data = position + kPptHeaderSize;
        bool stop = false;
        bool entered = false;
        switch (type) {
        case kRtSlideListWithText:
        case kRtSlidePersistAtom:
            // The record at start opens this slide's own entry and must pass. The next one of
            // these types belongs to another entry.
            stop = position != start && length == kPptRangeSlideEntry;
            break;
        case 0:
        case 1:
        case 4:
        case kRtEndDocumentAtom:
            stop = true;
            break;
        case kRtList:
            stop = master;
            break;
        case kRtNotes:
            stop = kind == kPptKindNotes && length == kPptRangeNotes && position != start;
            break;
        case kRtTextHeaderAtom: {
            // The earlier block is closed before Start, because Start empties the lists that
            // FinishBlock still has to copy.
            OSTX_TRY(FinishBlock(&walk, position));
            walk.Start(kind, shapeId);
            walk.pending = true;
            walk.block.header = position;
            walk.block.instance = instance;
            // A header too short to hold a type still opens a block, which keeps the type that
            // Start gave it.
            if (len >= 4) {
                uint8_t word[4];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, word, 4));
                walk.block.textType = get_ule32(word);
            }
            break;
        }
        case kRtTextCharsAtom:
        case kRtTextBytesAtom:
            walk.block.text = position;
            walk.block.textRecord = type;
            walk.block.textLength = len;
            // Ten bytes are five characters in a TextCharsAtom, at two bytes each, and ten in a
            // TextBytesAtom. The text itself is left in the stream until LoadText needs it.
            walk.block.charCount = type == kRtTextCharsAtom ? len / 2 : len;
            break;
        case kRtStyleTextPropAtom:
            walk.block.style = position;
            walk.block.styleLength = len;
            break;
        case kRtTextRulerAtom:
            walk.block.ruler = position;
            walk.block.rulerLength = len;
            break;
        case kRtTextSpecialInfoAtom:
            walk.block.spec = position;
            walk.block.specLength = len;
            break;
        case kRtSlideNumberMetaCharAtom:
        case kRtDateTimeMetaCharAtom:
        case kRtGenericDateMetaCharAtom:
        case kRtHeaderMetaCharAtom:
        case kRtFooterMetaCharAtom:
        case kRtRtfDateTimeMetaCharAtom:
            // Every field atom marks a character of the block's text and moves with it.
            if (walk.fields.AddItem(position) != kResultOk)
                return kErrPptNoMemory;
            break;
        case kRtInteractiveInfo:
            // Hyperlink data comes as a pair. The entry starts with range 0, and a following
            // TextInteractiveInfoAtom fills in the range of the newest entry.
            if (walk.interactive.AddItem(PptInteractiveRange{position, 0}) != kResultOk)
                return kErrPptNoMemory;
            break;
        case kRtTextInteractiveInfoAtom:
            // A range atom with no entry before it has nothing to attach to and is passed over.
            if (walk.interactive.GetCount() != 0)
                walk.interactive.GetData()[walk.interactive.GetCount() - 1].range = position;
            break;
        case kRtTextMasterStyleAtom: {
            uint32_t known = 0;
            // For instance 4 the first atom wins: once the parent knows a position, later ones are
            // skipped. For other instances the parent is told of each atom met.
            if (instance == 4 && m_parent->GetMasterStyleAtomReference(4, &known) == kResultOk &&
                known != 0)
                break;
            (void)m_parent->SetMasterStyleAtomReference(instance, position); // types above 8
            break;                                                           // are not kept
        }
        case kRtTextMasterStyle9Atom:
            (void)m_parent->SetMasterExtendedStyleAtomReference(instance, position);
            break;
        case kRtSlideAtom:
            OSTX_TRY(ReadSlideAtom(position, len));
            break;
        case kRtSlideShowSlideInfoAtom:
            OSTX_TRY(ReadSlideShowInfo(position, len));
            break;
        case kRtColorSchemeAtom:
            OSTX_TRY(ReadColorScheme(position, len));
            break;
        case kRtDrawing:
            // For slides and main masters the drawing is just noted here, and other walks go
            // through its shapes. For notes it is entered, since the notes' text is inside.
            if (kind == kPptKindSlide || kind == kPptKindMainMaster) {
                m_drawing = position;
                m_drawingLength = len;
            } else if (kind == kPptKindNotes) {
                // The nested call has a Walk of its own and closes its last block itself, so it
                // neither sees nor changes a block that is open out here.
                OSTX_TRY(ParsePowerPointStream(data, len, kind, shapeId, depth + 1));
                entered = true;
                stop = length == kPptRangeNotes;
            }
            break;
        case kRtDocument:
            OSTX_TRY(ParsePowerPointStream(data, len, kind, shapeId, depth + 1));
            entered = true;
            break;
        case kRtProgTags:
        case 0x0011:
        case kRtProgBinaryTag:
        case kRtBinaryTagDataBlob:
            // Tag containers are opened just for main masters, to reach records such as the
            // extended master style atoms inside them.
            if (kind == kPptKindMainMaster) {
                OSTX_TRY(ParsePowerPointStream(data, len, kind, shapeId, depth + 1));
                entered = true;
            }
            break;
        default:
            break;
        }
        if (stop)
            break;
        // The notes' text lies in a client text box inside the notes' drawing.
        if (!entered && kind == kPptKindNotes && PptIsContainer(flags))
            position = data;
        else
            position = data + len;
    }
    // A block is normally closed by the header after it. The last one has no such header and is
    // closed here, also when a stop record ended the loop.
    return FinishBlock(&walk, last);
}

// Locates the container through the slide's persist reference, then reads the slide atom, the
// colour scheme and the drawing's place from it. A container that is neither a slide nor a main
// master gives success with nothing parsed.
ResultCode DPowerPointSlide::ParseSlideContainer() {
    if (!m_persist)
        return kErrPptMissing;
    if (m_container == 0)
        OSTX_TRY(m_parent->GetPersistObjStreamPos(m_persist->persistIdRef, &m_container, nullptr));
    // The search for text in the container finds the drawing too, but not the scheme.
    if (m_containerParsed && !m_textInContainer)
        return kResultOk;
    uint16_t type = 0;
    uint32_t length = 0;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetFileSize(&size));
    OSTX_TRY(ReadHeader(m_container, size, nullptr, &type, &length));
    if (type == kRtMainMaster)
        m_mainMaster = true;
    if (type == kRtSlide || type == kRtMainMaster) {
        // The record type is passed on as the kind, which is why the walk can compare kind with
        // the slide and main master kinds. The start lies past the container's header, so the walk
        // sees its children.
        OSTX_TRY(ParsePowerPointStream(m_container + kPptHeaderSize, length, type, 0));
        m_containerParsed = true;
    }
    return kResultOk;
}

// Searches depth first and stores the first atom found. The position is written just while it is
// 0, so the caller must set it to 0 beforehand, and it stays 0 when the shape has no such atom.
ResultCode DPowerPointSlide::FindShapeExtPara(uint32_t start, uint32_t end, uint32_t* position,
                                              unsigned depth) {
    // A shape's own StyleTextProp9Atom lies in the ___PPT9 tag of its client data's ProgTags.
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    for (uint32_t at = start; at < end;) {
        uint16_t type = 0;
        uint32_t len = 0;
        OSTX_TRY(ReadHeader(at, end, nullptr, &type, &len));
        if (type == kRtProgTags || type == kRtProgBinaryTag || type == kRtBinaryTagDataBlob)
            OSTX_TRY(FindShapeExtPara(at + kPptHeaderSize, at + kPptHeaderSize + len, position,
                                      depth + 1));
        else if (type == kRtStyleTextProp9Atom && *position == 0)
            *position = at;
        // ReadHeader has proved that the record ends within end, so this step cannot pass it. It
        // moves on by at least a header, so the loop ends even on records of length 0.
        at += kPptHeaderSize + len;
    }
    return kResultOk;
}

// Looks for text inside the shapes of the slide's drawing. The walk and the shape id are shared by
// pointer through the recursion, because the id, the client data and the text of one shape lie in
// different nested records.
ResultCode DPowerPointSlide::ParseSlideContainerForText(uint32_t start, uint32_t end, Walk* walk,
                                                        uint32_t* shapeId, unsigned depth) {
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    for (uint32_t position = start; position < end;) {
        uint16_t flags = 0, type = 0;
        uint32_t len = 0;
        OSTX_TRY(ReadHeader(position, end, &flags, &type, &len));
        const uint32_t data = position + kPptHeaderSize;
        switch (type) {
        case kRtDrawing:
            // Noted here as well, then entered through the fallthrough, so the drawing is known
            // before ParseSlideContainer runs.
            m_drawing = position;
            m_drawingLength = len;
            [[fallthrough]];
        case kRtSlide:
        case kOfficeArtDggContainer:
        case kOfficeArtDgContainer:
        case kOfficeArtSpgrContainer:
        case kOfficeArtSpContainer:
        case kOfficeArtClientTextbox:
            OSTX_TRY(ParseSlideContainerForText(data, data + len, walk, shapeId, depth + 1));
            break;
        case kOfficeArtFSP:
            if (len >= 4) {
                uint8_t word[4];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, word, 4));
                *shapeId = get_ule32(word);
                // A new shape begins. Without this its text would take over the extended paragraph
                // atom of the shape before it.
                walk->shapeExtPara = 0;
            }
            break;
        case kOfficeArtClientData: {
            uint32_t ext = 0;
            OSTX_TRY(FindShapeExtPara(data, data + len, &ext, depth + 1));
            walk->shapeExtPara = ext;
            // Client data can come before or after the shape's text box. If before, the text
            // header picks up shapeExtPara. If after, the header has already used up the shape id,
            // so an unknown id with a pending block shows that this data belongs to that block.
            if (walk->pending && walk->block.extPara == 0 && *shapeId == kPptUnknown)
                walk->block.extPara = ext;
            break;
        }
        case kRtSlideAtom:
            OSTX_TRY(ReadSlideAtom(position, len));
            break;
        case kRtTextHeaderAtom: {
            OSTX_TRY(FinishBlock(walk, position));
            // The id goes to the first text header after the shape record and is then marked
            // unknown. Another header before the next shape record gets shape id 0.
            walk->Start(kPptKindSlideList, *shapeId == kPptUnknown ? 0 : *shapeId);
            walk->block.extPara = walk->shapeExtPara;
            *shapeId = kPptUnknown;
            walk->pending = true;
            // The header opens the record list of its client text box.
            walk->block.header = start;
            walk->block.instance = PptRecordInstance(flags);
            if (len >= 4) {
                uint8_t word[4];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, word, 4));
                walk->block.textType = get_ule32(word);
            }
            break;
        }
        case kRtTextCharsAtom:
        case kRtTextBytesAtom:
            walk->block.text = position;
            walk->block.textRecord = type;
            walk->block.textLength = len;
            walk->block.charCount = type == kRtTextCharsAtom ? len / 2 : len;
            break;
        case kRtStyleTextPropAtom:
            walk->block.style = position;
            walk->block.styleLength = len;
            break;
        case kRtTextRulerAtom:
            walk->block.ruler = position;
            walk->block.rulerLength = len;
            break;
        case kRtTextSpecialInfoAtom:
            walk->block.spec = position;
            walk->block.specLength = len;
            break;
        case kRtInteractiveInfo:
            if (walk->interactive.AddItem(PptInteractiveRange{position, 0}) != kResultOk)
                return kErrPptNoMemory;
            break;
        case kRtTextInteractiveInfoAtom:
            if (walk->interactive.GetCount() != 0)
                walk->interactive.GetData()[walk->interactive.GetCount() - 1].range = position;
            break;
        case kRtSlideNumberMetaCharAtom:
        case kRtDateTimeMetaCharAtom:
        case kRtGenericDateMetaCharAtom:
        case kRtHeaderMetaCharAtom:
        case kRtFooterMetaCharAtom:
        case kRtRtfDateTimeMetaCharAtom:
            if (walk->fields.AddItem(position) != kResultOk)
                return kErrPptNoMemory;
            break;
        default:
            break;
        }
        position = data + len;
    }
    return kResultOk;
}

// The fallback for a slide whose list entry held no text. Init calls it for slides that are not
// masters and have no blocks yet, so block indexes begin with the first text found in the
// container.
ResultCode DPowerPointSlide::ExamineSlideContainerForTextInfo() {
    if (!m_persist)
        return kErrPptMissing;
    if (m_container == 0)
        OSTX_TRY(m_parent->GetPersistObjStreamPos(m_persist->persistIdRef, &m_container, nullptr));
    unsigned size = 0;
    OSTX_TRY(m_stream->GetFileSize(&size));
    uint32_t length = 0;
    OSTX_TRY(ReadHeader(m_container, size, nullptr, nullptr, &length));
    Walk walk;
    // Start leaves this flag alone, so setting it once covers the whole walk. It makes FinishBlock
    // drop blocks of type other and raise the text count.
    walk.containerText = true;
    walk.Start(kPptKindSlideList, 0);
    uint32_t shapeId = kPptUnknown;
    const uint32_t end = m_container + kPptHeaderSize + length;
    // The range includes the container's own header, and the slide case then enters it.
    ResultCode rc = ParseSlideContainerForText(m_container, end, &walk, &shapeId, 0);
    // kPptUnknown is no header's position, so a last block with nothing after its header is still
    // kept.
    if (rc == kResultOk)
        rc = FinishBlock(&walk, kPptUnknown);
    // An error does not throw away the blocks found before it. They still get their types settled
    // below, and rc is returned at the end.
    if (m_blocks.GetCount() == 0)
        return rc;
    // One title and two bodies keep their types; the rest show as other text.
    unsigned titles = 0, bodies = 0;
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        PptTextBlock& block = m_blocks.GetData()[i];
        const bool title = powerpoint_slide::IsTitleType(block.textType);
        const bool body = powerpoint_slide::IsBodyType(block.textType);
        // Titles and bodies are counted apart, in block order. For title, body, body, body, title,
        // the third body and the second title become other text. The flag records that the type
        // was changed for display.
        if ((title && ++titles > 1) || (body && ++bodies > 2)) {
            block.textType = kPptTextOther;
            block.flags |= kPptBlockShownAsOther;
        }
    }
    m_textInContainer = true;
    return rc;
}

// Pairs shapes with outline text references and links animated shapes to their time nodes. depth
// counts nested time nodes and gives them their meaning, while nesting counts every level of
// recursion and limits it. The node positions are passed by value, so leaving a node brings back
// those of its parent.
ResultCode DPowerPointSlide::ParseSlideContainerForAnimation(uint32_t start, uint32_t end,
                                                             uint32_t* shapeId, unsigned depth,
                                                             uint32_t clickNode,
                                                             uint32_t effectNode,
                                                             unsigned nesting) {
    if (nesting > kPptMaxWalkDepth)
        return kErrPptDamaged;
    for (uint32_t position = start; position < end;) {
        uint16_t type = 0;
        uint32_t len = 0;
        OSTX_TRY(ReadHeader(position, end, nullptr, &type, &len));
        const uint32_t data = position + kPptHeaderSize;
        switch (type) {
        case kRtSlide:
        case kRtDrawing:
        case kRtProgTags:
        case kRtProgBinaryTag:
        case kRtBinaryTagDataBlob:
        case kOfficeArtDggContainer:
        case kOfficeArtDgContainer:
        case kOfficeArtSpgrContainer:
        case kOfficeArtSpContainer:
        case kOfficeArtClientTextbox:
        case 0xF12A:
        case 0xF12B:
        case 0xF12D:
        case 0xF130:
        case 0xF131:
        case 0xF13C:
            OSTX_TRY(ParseSlideContainerForAnimation(data, data + len, shapeId, depth, clickNode,
                                                     effectNode, nesting + 1));
            break;
        case 0xF144: {
            // The depth counts nested extended time nodes: the second is a click, the fourth
            // an effect.
            const uint32_t click = depth + 1 == 2 ? position : clickNode;
            // Entered from depth 0, the second nested node becomes the click and the fourth the
            // effect. A fifth keeps both values, so atoms deeper down still name the right click
            // and effect.
            const uint32_t effect = depth + 1 == 4 ? position : effectNode;
            OSTX_TRY(ParseSlideContainerForAnimation(data, data + len, shapeId, depth + 1, click,
                                                     effect, nesting + 1));
            break;
        }
        case kOfficeArtFSP:
            if (len >= 4) {
                uint8_t word[4];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, word, 4));
                *shapeId = get_ule32(word);
            }
            break;
        case kRtOutlineTextRefAtom:
            // The shape id is not used up here. It stays that of the latest shape record, and a
            // reference met before any shape is passed over.
            if (*shapeId != kPptUnknown && len >= 4) {
                uint8_t word[4];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, word, 4));
                if (m_outlineRefs.AddItem(PptOutlineTextRef{get_ule32(word), *shapeId}) !=
                    kResultOk)
                    return kErrPptNoMemory;
            }
            break;
        case kRtSlideShowSlideInfoAtom:
            OSTX_TRY(ReadSlideShowInfo(position, len));
            break;
        case kRtVisualShapeAtom:
            if (len >= 12) {
                uint8_t words[12];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, words, 12));
                const uint32_t id = get_ule32(words + 8);
                // Just shapes with an outline text reference get a run, so their shape records
                // must come earlier in the walk than the animation. The loop ends at the first
                // match, which gives at most one run for an atom.
                for (unsigned i = 0; i < m_outlineRefs.GetCount(); ++i) {
                    if (m_outlineRefs.GetData()[i].shapeId != id)
                        continue;
                    if (m_animationRuns.AddItem(
                            PptAnimationRun{position, id, clickNode, effectNode}) != kResultOk)
                        return kErrPptNoMemory;
                    break;
                }
            }
            break;
        default:
            break;
        }
        position = data + len;
    }
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and messages.

ResultCode DPowerPointSlide::Init(IPowerPointParentFile* parent, DListenerManager* listeners,
                                  uint32_t slideKey, DVector<PrvExtParaAtom>* extParaAtoms) {
    if (!parent)
        return kErrBadArgument;
    // Init runs again on a slide reload, so the parent, the registration, the stream and the
    // change engine are taken just when they are not held yet.
    if (!m_parent) {
        m_parent = parent;
        m_listeners = listeners;
    }
    if (m_listeners && !m_listening) {
        OSTX_TRY(m_listeners->RegisterListener(kPptModelChannel, static_cast<IListener*>(this)));
        // Set after the registration has worked, since the destructor unregisters on the strength
        // of this flag.
        m_listening = true;
    }
    if (!m_stream)
        OSTX_TRY(m_parent->GetFilePowerPointStream(&m_stream));
    if (!m_change)
        (void)m_parent->GetPowerPointChangeEngine(&m_change); // the open may not have one yet
    m_key = slideKey;
    OSTX_TRY(m_parent->GetSlidePersistAtom(slideKey, &m_persist));
    OSTX_TRY(m_parent->GetNotePersistAtom(m_persist->slideId, nullptr, &m_notesPersist));
    // The slide list's own blocks are counted again as they are found.
    m_persist->textCount = 0;
    OSTX_TRY(ParsePowerPointStream(slideKey, kPptRangeSlideEntry, kPptKindSlideList, 0));
    // Starts the count at the blocks of the slide list. It has to be set before the container
    // search below, whose FinishBlock calls add to it: no listed blocks and three found in the
    // container give 3.
    m_persist->textCount = static_cast<int32_t>(m_blocks.GetCount());
    if (extParaAtoms) {
        for (unsigned a = 0; a < extParaAtoms->GetCount(); ++a) {
            const PrvExtParaAtom atom = extParaAtoms->GetData()[a];
            for (unsigned b = 0; b < m_blocks.GetCount(); ++b) {
                // Matched by the instance of the block's text header, not by its place in the
                // list. The first block with that instance gets the offset.
                if (m_blocks.GetData()[b].instance == atom.instance) {
                    m_blocks.GetData()[b].extPara = atom.offset;
                    break;
                }
            }
        }
    }
    if (m_notesPersist) {
        uint32_t notes = 0;
        OSTX_TRY(m_parent->GetPersistObjStreamPos(m_notesPersist->persistIdRef, &notes, nullptr));
        OSTX_TRY(ParsePowerPointStream(notes, kPptRangeNotes, kPptKindNotes, 0));
    }
    // Masters are left out, so a master without listed blocks does not have its shapes' text taken
    // for slide text.
    if (!powerpoint_slide::IsMasterId(m_persist->slideId) && m_blocks.GetCount() == 0)
        OSTX_TRY(ExamineSlideContainerForTextInfo());
    OSTX_TRY(ParseSlideContainer());
    unsigned size = 0;
    OSTX_TRY(m_stream->GetFileSize(&size));
    uint32_t length = 0;
    OSTX_TRY(ReadHeader(m_container, size, nullptr, nullptr, &length));
    uint32_t shapeId = kPptUnknown;
    return ParseSlideContainerForAnimation(m_container, m_container + kPptHeaderSize + length,
                                           &shapeId, 0, kPptUnknown, kPptUnknown, 0);
}

// Moves every stream position a block holds, also those in its two lists. Lengths and the shape id
// are no positions and stay. A position field added to the block must be added here too, or it
// would point at the wrong bytes after an edit.
void DPowerPointSlide::ShiftBlock(PptTextBlock* block, uint32_t position, int32_t delta) {
    using powerpoint_slide::Move;
    Move(&block->header, position, delta);
    Move(&block->text, position, delta);
    Move(&block->style, position, delta);
    Move(&block->ruler, position, delta);
    Move(&block->spec, position, delta);
    Move(&block->extPara, position, delta);
    if (block->fields)
        for (unsigned i = 0; i < block->fields->GetCount(); ++i)
            Move(&block->fields->GetData()[i], position, delta);
    if (block->interactive) {
        for (unsigned i = 0; i < block->interactive->GetCount(); ++i) {
            Move(&block->interactive->GetData()[i].info, position, delta);
            Move(&block->interactive->GetData()[i].range, position, delta);
        }
    }
}

// Follows an edit that shifted the stream from position onward by delta bytes. m_outlineRefs is
// left out because it holds ids and not positions, and m_drawingLength because GetDrawingRecord
// reads it again when a walk begins.
ResultCode DPowerPointSlide::HandleDataShiftMessage(uint32_t position, int32_t delta) {
    using powerpoint_slide::Move;
    Move(&m_container, position, delta);
    Move(&m_drawing, position, delta);
    Move(&m_cursor, position, delta);
    Move(&m_previous, position, delta);
    Move(&m_key, position, delta);
    if (m_hasNote)
        ShiftBlock(&m_note, position, delta);
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i)
        ShiftBlock(&m_blocks.GetData()[i], position, delta);
    for (unsigned i = 0; i < m_animationRuns.GetCount(); ++i) {
        PptAnimationRun& run = m_animationRuns.GetData()[i];
        Move(&run.visualShape, position, delta);
        // kPptUnknown is not zero, so Move would turn it into a number that looks like a real
        // position.
        if (run.clickNode != kPptUnknown)
            Move(&run.clickNode, position, delta);
        if (run.effectNode != kPptUnknown)
            Move(&run.effectNode, position, delta);
    }
    // The cache key moves by the same rule as the block's text position, so text that is already
    // loaded is still found after the shift.
    if (m_cache && m_cachePosition >= position)
        Move(&m_cachePosition, position, delta);
    return kResultOk;
}

ResultCode DPowerPointSlide::HandleMessage(unsigned channel, IMessage* message) {
    if (channel != kPptModelChannel || !message)
        return kResultOk;
    const uint32_t type = message->GetType();
    if (type == kPptMsgDataShift) {
        auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
        return HandleDataShiftMessage(shift->position, shift->shift);
    }
    if (type != kPptMsgSlideReload && type != kPptMsgSlideContainerReload &&
        type != kPptMsgSlideDelete)
        return kResultOk;
    auto* slide = static_cast<DPowerPointSlideMessage*>(message);
    // Messages reach every listening slide, so those for other ids are ignored. After a delete
    // m_persist is null, and later slide messages are ignored as well.
    if (!m_persist || slide->slideId != m_persist->slideId)
        return kResultOk;
    if (type == kPptMsgSlideReload) {
        // Init appends to m_blocks and overwrites the persist pointers, so the old state must be
        // freed first.
        FreeEverything();
        ClearTextCache();
        return Init(m_parent, m_listeners, slide->slideKey, slide->extPara);
    }
    if (type == kPptMsgSlideContainerReload) {
        // A container copied for fast save lies elsewhere now; its drawing moved with it.
        uint32_t moved = 0;
        if (m_persist &&
            m_parent->GetPersistObjStreamPos(m_persist->persistIdRef, &moved, nullptr) ==
                kResultOk &&
            moved != 0 && moved != m_container) {
            // The drawing keeps its distance from the container, so it must be worked out before
            // m_container changes: container 1000, drawing 1200 and moved 5000 give 5200. The
            // cursor is dropped, and a drawing walk has to begin again with first set.
            if (m_drawing != 0)
                m_drawing = moved + (m_drawing - m_container);
            m_container = moved;
            m_cursor = 0;
            m_previous = 0;
        }
        // The animation walk below appends, so old entries would otherwise appear twice. The text
        // blocks are not touched by this kind of reload.
        m_outlineRefs.Reset();
        m_animationRuns.Reset();
        m_shapeIds.Reset();
        m_pictures.Reset();
        unsigned size = 0;
        OSTX_TRY(m_stream->GetFileSize(&size));
        uint32_t length = 0;
        OSTX_TRY(ReadHeader(m_container, size, nullptr, nullptr, &length));
        uint32_t shapeId = kPptUnknown;
        return ParseSlideContainerForAnimation(m_container, m_container + kPptHeaderSize + length,
                                               &shapeId, 0, kPptUnknown, kPptUnknown, 0);
    }
    // Without its persist record the slide answers GetSlideID with kErrPptMissing, and the listed
    // part of ValidBlockCount becomes 0.
    delete m_persist;
    m_persist = nullptr;
    delete m_notesPersist;
    m_notesPersist = nullptr;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Slide facts.

ResultCode DPowerPointSlide::GetSlideID(uint32_t* id) {
    if (!id)
        return kErrPptNullOutput;
    if (!m_persist)
        return kErrPptMissing;
    *id = m_persist->slideId;
    return kResultOk;
}

ResultCode DPowerPointSlide::GetMasterSlideID(uint32_t* id) {
    if (!id)
        return kErrPptNullOutput;
    // A zero container means that the slide atom may not have been read yet, so the first question
    // brings in the parse.
    if (m_container == 0)
        OSTX_TRY(ParseSlideContainer());
    *id = m_slideAtom.masterId;
    return kResultOk;
}

ResultCode DPowerPointSlide::GetSlideLayout(uint32_t* layout) {
    if (!layout)
        return kErrPptNullOutput;
    if (m_container == 0)
        OSTX_TRY(ParseSlideContainer());
    *layout = m_slideAtom.layout;
    return kResultOk;
}

ResultCode DPowerPointSlide::GetLayoutPlaceholderType(uint32_t i, uint32_t* type) {
    if (!type)
        return kErrPptNullOutput;
    // The atom has eight placeholder bytes. This getter reads them as they stand and does not
    // bring in the container parse itself.
    if (i >= 8)
        return kErrBadArgument;
    *type = m_slideAtom.placeholders[i];
    return kResultOk;
}

// Bit 0x4 of the slide atom's flags stands for the background and bit 0x2 for the colour scheme,
// so flags of 0x6 take both from the master.
ResultCode DPowerPointSlide::UsesMasterSlideBackground(bool* uses) {
    if (!uses)
        return kErrPptNullOutput;
    if (m_container == 0)
        OSTX_TRY(ParseSlideContainer());
    *uses = (m_slideAtom.flags & 0x4) != 0;
    return kResultOk;
}

ResultCode DPowerPointSlide::UsesMasterSlideColorScheme(bool* uses) {
    if (!uses)
        return kErrPptNullOutput;
    if (m_container == 0)
        OSTX_TRY(ParseSlideContainer());
    *uses = (m_slideAtom.flags & 0x2) != 0;
    return kResultOk;
}

ResultCode DPowerPointSlide::HasDrawing(bool* has) {
    if (!has)
        return kErrPptNullOutput;
    if (m_container == 0)
        OSTX_TRY(ParseSlideContainer());
    *has = m_drawing != 0;
    return kResultOk;
}

// Clearing m_containerParsed forces a main master to be parsed again, which hands its master style
// atoms to the parent once more. Text blocks met a second time are turned away by their header
// position.
ResultCode DPowerPointSlide::LoadMasterTextStyles() {
    if (m_mainMaster) {
        m_drawing = 0;
        m_containerParsed = false;
    }
    return ParseSlideContainer();
}

ResultCode DPowerPointSlide::GetDimensions(uint32_t* width, uint32_t* height) {
    if (!m_parent)
        return kErrPptMissing;
    return m_parent->GetDefaultSlideDimensions(width, height);
}

ResultCode DPowerPointSlide::GetSlideshowInfoAtom(PSR_SSSlideInfoAtom* info) {
    if (!info)
        return kErrPptNullOutput;
    *info = m_showInfo;
    return kResultOk;
}

// The answer is no just for a slide that has a notes record in which no note text was found. A
// slide without notes at all counts as supported.
ResultCode DPowerPointSlide::GetNoteEditSupport(bool* supported) {
    if (!supported)
        return kErrPptNullOutput;
    *supported = !(m_notesPersist && (!m_hasNote || m_note.header == 0));
    return kResultOk;
}

ResultCode DPowerPointSlide::SetBackgroundRenderCache(DPowerPointSlideRenderingCache*) {
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Text.

uint32_t DPowerPointSlide::ValidBlockCount() const {
    // The listed count and the blocks held can differ, and the smaller one wins: 3 listed plus 2
    // text boxes with 4 blocks held gives 4. The sum is signed and in 64 bits so that a negative
    // text count ends as 0 and not as a huge index limit.
    const int64_t listed =
        int64_t(m_textboxCount) + (m_persist ? int64_t(m_persist->textCount) : int64_t(0));
    const int64_t held = m_blocks.GetCount();
    const int64_t valid = listed < held ? listed : held;
    return valid < 0 ? 0 : static_cast<uint32_t>(valid);
}

// The pointer leads into the storage of m_blocks, so it must not be used after blocks have been
// added or freed.
ResultCode DPowerPointSlide::BlockFor(uint32_t index, const PptTextBlock** block) {
    if (index >= ValidBlockCount())
        return kErrPptBlockIndex;
    *block = &m_blocks.GetData()[index];
    return kResultOk;
}

// Unlike the other block getters this one accepts any block held, not just those within
// ValidBlockCount. The lists in the copy still belong to m_blocks and must not be freed by the
// caller.
ResultCode DPowerPointSlide::GetTextBlock(uint32_t index, PptTextBlock* block) const {
    if (!block)
        return kErrPptNullOutput;
    if (index >= m_blocks.GetCount())
        return kErrPptBlockIndex;
    *block = m_blocks.GetData()[index];
    return kResultOk;
}

ResultCode DPowerPointSlide::GetTextBlockCount(uint32_t* count) {
    if (!count)
        return kErrPptNullOutput;
    *count = ValidBlockCount();
    return kResultOk;
}

ResultCode DPowerPointSlide::GetTextBlockType(uint32_t index, uint32_t* type) {
    if (!type)
        return kErrPptNullOutput;
    const PptTextBlock* block = nullptr;
    OSTX_TRY(BlockFor(index, &block));
    *type = block->textType;
    return kResultOk;
}

ResultCode DPowerPointSlide::GetTextBlockFlags(uint32_t index, uint32_t* flags) {
    if (!flags)
        return kErrPptNullOutput;
    const PptTextBlock* block = nullptr;
    OSTX_TRY(BlockFor(index, &block));
    *flags = block->flags;
    return kResultOk;
}

ResultCode DPowerPointSlide::GetTitleTextBlock(uint32_t* index) {
    if (!index)
        return kErrPptNullOutput;
    const uint32_t count = ValidBlockCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (powerpoint_slide::IsTitleType(m_blocks.GetData()[i].textType)) {
            *index = i;
            return kResultOk;
        }
    }
    return kErrPptNoSuchBlock;
}

// Leaves the block's characters in m_cache as zero-ended 16-bit units and gives their count.
// m_cache stays null for a block without text, so callers look at the count before copying.
ResultCode DPowerPointSlide::LoadText(const PptTextBlock& block, uint32_t* chars) {
    if (block.text == 0) {
        ClearTextCache();
        *chars = 0;
        return kResultOk;
    }
    // Record type, position and length together form the key. Reading several parts of one long
    // note thus reads the stream once.
    if (m_cache && m_cacheType == block.textRecord && m_cachePosition == block.text &&
        m_cacheLength == block.textLength) {
        *chars = m_cacheChars;
        return kResultOk;
    }
    // Cleared before the read, so a failure leaves an empty cache and not the text of another
    // block.
    ClearTextCache();
    uint8_t* data = nullptr;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordData(m_stream, block.text, &data, &length));
    const bool wide = block.textRecord == kRtTextCharsAtom;
    // Counted from the length just read and not from the block's stored one, so the loop stays
    // inside the data. Nine bytes of wide text give four characters, and the odd byte is left out.
    const uint32_t count = wide ? length / 2 : length;
    uint16_t* text = new (std::nothrow) uint16_t[count + 1];
    if (!text) {
        delete[] data;
        return kErrPptNoMemory;
    }
    // Bytes are widened by value, so 0x41 becomes 0x0041 and callers need not know which record
    // type held the text.
    for (uint32_t i = 0; i < count; ++i)
        text[i] = wide ? get_ule16(data + 2 * i) : data[i];
    text[count] = 0;
    delete[] data;
    m_cache = text;
    m_cacheChars = count;
    m_cacheType = block.textRecord;
    m_cachePosition = block.text;
    m_cacheLength = block.textLength;
    *chars = count;
    return kResultOk;
}

// Puts a space where a slide number field stands. text is a window that begins at character from,
// and field positions count from the start of the block. Callers pass their own copy, so the cache
// keeps the placeholder characters.
void DPowerPointSlide::BlankSlideNumbers(const PptTextBlock& block, uint16_t* text, uint32_t from,
                                         uint32_t count) {
    if (!block.fields)
        return;
    for (unsigned i = 0; i < block.fields->GetCount(); ++i) {
        uint16_t type = 0;
        if (ReadRecordFlagsIdLen(m_stream, block.fields->GetData()[i], nullptr, &type, nullptr) !=
                kResultOk ||
            type != kRtSlideNumberMetaCharAtom)
            continue; // other fields keep their placeholder character
        uint8_t word[4];
        if (ReadRecordPrefix(m_stream, block.fields->GetData()[i], word, 4) != kResultOk)
            continue; // a field that cannot be read keeps its character
        const uint32_t at = get_ule32(word);
        // The first test keeps at - from from wrapping. With from 100 and count 50, a field at 120
        // blanks text[20], while fields at 99 and 150 lie outside the window.
        if (at >= from && at - from < count)
            text[at - from] = 0x0020;
    }
}

// With a null text the caller gets just the length from the parsed block and the stream is not
// read. Otherwise the caller owns the returned array, which was made with new[], and length
// becomes the count actually loaded.
ResultCode DPowerPointSlide::GetTextBlockText(uint32_t index, uint16_t** text, uint32_t* length) {
    const PptTextBlock* found = nullptr;
    OSTX_TRY(BlockFor(index, &found));
    const PptTextBlock block = *found;
    if (length)
        *length = block.charCount;
    if (!text)
        return kResultOk;
    *text = nullptr;
    uint32_t chars = 0;
    OSTX_TRY(LoadText(block, &chars));
    uint16_t* copy = new (std::nothrow) uint16_t[chars + 1];
    if (!copy)
        return kErrPptNoMemory;
    // m_cache is null when there are no characters, so the copy is skipped and the result is just
    // the closing zero.
    if (chars != 0)
        std::memcpy(copy, m_cache, chars * sizeof(uint16_t));
    copy[chars] = 0;
    BlankSlideNumbers(block, copy, 0, chars);
    *text = copy;
    if (length)
        *length = chars;
    return kResultOk;
}

ResultCode DPowerPointSlide::HasNote(bool* has) {
    if (!has)
        return kErrPptNullOutput;
    *has = m_hasNote;
    return kResultOk;
}

// The outputs are cleared before the check for a note, so they hold nothing stale when there is
// none. A null text asks for the length alone, as in GetTextBlockText.
ResultCode DPowerPointSlide::GetNote(uint16_t** text, uint32_t* length) {
    if (length)
        *length = 0;
    if (text)
        *text = nullptr;
    if (!m_hasNote)
        return kErrPptNoSuchBlock;
    const PptTextBlock note = m_note;
    if (length)
        *length = note.charCount;
    if (!text)
        return kResultOk;
    uint32_t chars = 0;
    OSTX_TRY(LoadText(note, &chars));
    uint16_t* copy = new (std::nothrow) uint16_t[chars + 1];
    if (!copy)
        return kErrPptNoMemory;
    if (chars != 0)
        std::memcpy(copy, m_cache, chars * sizeof(uint16_t));
    copy[chars] = 0;
    BlankSlideNumbers(note, copy, 0, chars);
    *text = copy;
    if (length)
        *length = chars;
    return kResultOk;
}

ResultCode DPowerPointSlide::GetNoteInParts(uint32_t offset, uint16_t* buffer, uint32_t count,
                                            uint32_t* copied) {
    if (copied)
        *copied = 0;
    if (!buffer && count != 0)
        return kErrPptNullOutput;
    if (!m_hasNote)
        return kErrPptNoSuchBlock;
    const PptTextBlock note = m_note;
    uint32_t chars = 0;
    OSTX_TRY(LoadText(note, &chars));
    // With ten characters, offset 8 and count 5, two are left and two are copied. An offset at or
    // past the end copies none and still succeeds. No closing zero is written, so the caller must
    // go by copied.
    const uint32_t left = offset < chars ? chars - offset : 0;
    const uint32_t take = count < left ? count : left;
    if (take != 0)
        std::memcpy(buffer, m_cache + offset, take * sizeof(uint16_t));
    BlankSlideNumbers(note, buffer, offset, take);
    if (copied)
        *copied = take;
    return kResultOk;
}

// A paragraph includes the carriage return that ends it. For five characters with the return at
// index 2, offset 1 gives 0 to 3 and offset 4 gives 3 to 6. The last paragraph ends at length + 1,
// as if a return followed the text. start and end may each be null.
ResultCode FindParagraphBoundaries(const uint16_t* text, uint32_t length, uint32_t offset,
                                   uint32_t* start, uint32_t* end) {
    if (!text)
        return kErrPptNoMemory;
    if (end) {
        *end = length + 1;
        for (uint32_t i = offset; i < length; ++i) {
            if (text[i] == 0x000D) {
                *end = i + 1;
                break;
            }
        }
    }
    if (start) {
        *start = 0;
        // Looks at the character before i, so an offset that stands on a return still belongs to
        // the paragraph which that return ends. Offsets past the text begin at its end.
        for (uint32_t i = offset < length ? offset : length; i > 0; --i) {
            if (text[i - 1] == 0x000D) {
                *start = i;
                break;
            }
        }
    }
    return kResultOk;
}

ResultCode DPowerPointSlide::GetNoteBlockParagraphBounds(uint32_t index, uint32_t offset,
                                                         uint32_t* start, uint32_t* end) {
    if (index != kPptNoteBlock)
        return kErrPptNotNoteBlock;
    if (!start || !end)
        return kErrPptNullOutput;
    *start = 0;
    *end = 0;
    // A missing or empty note is no error and gives the bounds 0 and 0 set above.
    if (!m_hasNote || m_note.text == 0)
        return kResultOk;
    uint32_t chars = 0;
    OSTX_TRY(LoadText(m_note, &chars));
    // An offset equal to chars is allowed, since it marks the place after the last character.
    if (offset > chars)
        return kErrPptNoSuchBlock;
    return FindParagraphBoundaries(m_cache, chars, offset, start, end);
}

ResultCode DPowerPointSlide::GetTextBlockParagraphBoundaries(uint32_t index, uint32_t offset,
                                                             uint32_t* start, uint32_t* end) {
    const PptTextBlock* block = nullptr;
    OSTX_TRY(BlockFor(index, &block));
    uint32_t chars = 0;
    OSTX_TRY(LoadText(*block, &chars));
    static const uint16_t kEmpty[1] = {0};
    return FindParagraphBoundaries(m_cache ? m_cache : kEmpty, chars, offset, start, end);
}

// ---------------------------------------------------------------------------------------------
// Drawing cursor and textboxes.

ResultCode DPowerPointSlide::GetDrawingRecord(bool first, uint8_t** atom, uint32_t* position,
                                              uint16_t* flags, uint16_t* type, uint32_t* length) {
    if (m_drawing == 0)
        return kErrPptDrawingEnd;
    if (first) {
        // Text edited in the drawing's text boxes changes its length after it was parsed (a
        // run of bytes becomes one of characters, a word is replaced): a walk takes the
        // length the container has now, as its watched header gives it.
        unsigned size = 0;
        OSTX_TRY(m_stream->GetFileSize(&size));
        OSTX_TRY(ReadHeader(m_drawing, size, nullptr, nullptr, &m_drawingLength));
        // A walk starts inside the drawing, at its first child. Calls without first go on from
        // wherever the cursor was left.
        m_cursor = m_drawing + kPptHeaderSize;
    }
    const uint32_t end = m_drawing + kPptHeaderSize + m_drawingLength;
    if (m_cursor >= end)
        return kErrPptDrawingEnd;
    uint16_t f = 0, t = 0;
    uint32_t len = 0;
    OSTX_TRY(ReadHeader(m_cursor, end, &f, &t, &len));
    // The buffer passes to the caller, who gives it back through FreeDrawingRecord. A null atom
    // skips the read, which suits walks that need just the headers.
    if (atom) {
        *atom = nullptr;
        OSTX_TRY(ReadRecordData(m_stream, m_cursor, atom, nullptr));
    }
    if (position)
        *position = m_cursor;
    if (flags)
        *flags = f;
    if (type)
        *type = t;
    if (length)
        *length = len;
    m_previous = m_cursor;
    // For a container the cursor moves past the header alone, so the next call returns its first
    // child and nested records come out as one flat sequence. Other records are stepped over
    // whole. The cursor has not moved if anything above failed.
    if (t >= kOfficeArtDggContainer && t <= kOfficeArtSolverContainer)
        m_cursor += kPptHeaderSize;
    else
        m_cursor += kPptHeaderSize + len;
    return kResultOk;
}

// Goes back one record at most. m_previous is cleared, so a second call without a read between
// them reports the end of the drawing.
ResultCode DPowerPointSlide::BackupDrawingRecord() {
    if (m_previous == 0)
        return kErrPptDrawingEnd;
    m_cursor = m_previous;
    m_previous = 0;
    return kResultOk;
}

void DPowerPointSlide::FreeDrawingRecord(uint8_t** atom) {
    if (atom) {
        delete[] * atom;
        *atom = nullptr;
    }
}

ResultCode DPowerPointSlide::AddCurrentDrawingRecordAsTextbox(uint32_t shapeId, uint32_t position,
                                                              uint32_t length, uint32_t* index) {
    // A shape that already has a block is not parsed again, and its present index is returned.
    // Callers can tell by the unchanged block count.
    for (unsigned i = 0; i < m_blocks.GetCount(); ++i) {
        if (m_blocks.GetData()[i].shapeId == shapeId) {
            *index = i;
            return kResultOk;
        }
    }
    const unsigned before = m_blocks.GetCount();
    OSTX_TRY(ParsePowerPointStream(position + kPptHeaderSize, length, kPptKindTextbox, shapeId));
    // The text box gave no new block, so index 0 is just a filler. The count has to be compared
    // before the index is used.
    if (m_blocks.GetCount() == before) {
        *index = 0;
        return kResultOk;
    }
    *index = m_blocks.GetCount() - 1;
    PptTextBlock& block = m_blocks.GetData()[*index];
    // On an ordinary slide, text from a text box must not pass for the slide's title or body in
    // searches such as GetTitleTextBlock. Master slides keep the types as read.
    if (m_persist && !powerpoint_slide::IsMasterId(m_persist->slideId) &&
        block.textType != kPptTextOther) {
        block.textType = kPptTextOther;
        block.flags |= kPptBlockShownAsOther;
    }
    return kResultOk;
}

// Searches from the shared m_cursor up to end and turns the text boxes of shapes into blocks. It
// returns with the cursor at or past end, so the caller's loop goes on with the record after the
// container.
ResultCode DPowerPointSlide::SearchDrawingContainer(uint32_t end, unsigned depth) {
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    // Held for each level of recursion, so a shape container starts with its own values and does
    // not pick up those of a neighbour.
    uint32_t shapeId = 0;
    uint32_t shapeExt = 0;
    for (;;) {
        uint32_t position = 0;
        uint16_t type = 0;
        uint32_t length = 0;
        if (m_cursor >= end)
            return kResultOk;
        const ResultCode rc = GetDrawingRecord(false, nullptr, &position, nullptr, &type, &length);
        if (rc == kErrPptDrawingEnd)
            return kResultOk;
        OSTX_TRY(rc);
        if (length > end - position - kPptHeaderSize || position + kPptHeaderSize > end) {
            // A record that leaves its container ends the container's search.
            (void)BackupDrawingRecord();
            m_cursor = end;
            return kResultOk;
        }
        const uint32_t recordEnd = position + kPptHeaderSize + length;
        switch (type) {
        case kOfficeArtSpgrContainer:
        case kOfficeArtSpContainer:
            // GetDrawingRecord has already stepped past the container's header, so the nested
            // search begins at its first child.
            OSTX_TRY(SearchDrawingContainer(recordEnd, depth + 1));
            break;
        case kOfficeArtFSP:
            if (length >= 4) {
                uint8_t word[4];
                OSTX_TRY(ReadRecordPrefix(m_stream, position, word, 4));
                shapeId = get_ule32(word);
            }
            break;
        case kOfficeArtClientData:
            OSTX_TRY(FindShapeExtPara(position + kPptHeaderSize, recordEnd, &shapeExt, depth + 1));
            break;
        case kOfficeArtClientTextbox: {
            const unsigned before = m_blocks.GetCount();
            uint32_t index = 0;
            OSTX_TRY(AddCurrentDrawingRecordAsTextbox(shapeId, position, length, &index));
            // Without the count test, a text box that gave no block would hand its atom to the
            // unrelated block at index 0, and a known shape would be changed again.
            if (m_blocks.GetCount() > before && m_blocks.GetData()[index].extPara == 0)
                m_blocks.GetData()[index].extPara = shapeExt;
            break;
        }
        default:
            // The cursor already stands inside such a container, so it has to be moved to the
            // container's end to leave the children out.
            if (type >= kOfficeArtDggContainer && type <= kOfficeArtSolverContainer)
                m_cursor = recordEnd; // other containers are not searched
            break;
        }
    }
}

ResultCode DPowerPointSlide::AddTextboxesAsTextBlocks() {
    if (m_textboxesAdded)
        return kResultOk;
    bool has = false;
    OSTX_TRY(HasDrawing(&has));
    if (!has)
        return kResultOk;
    // Set before the walk, so a walk that fails halfway is not started again by the next call.
    // FreeEverything clears it when the slide is reloaded.
    m_textboxesAdded = true;
    uint32_t position = 0;
    uint16_t type = 0;
    uint32_t length = 0;
    ResultCode rc = GetDrawingRecord(true, nullptr, &position, nullptr, &type, &length);
    // Containers are stepped into, so this flat walk finds the drawing's main container even when
    // it lies below another one. A drawing without one simply has no text boxes to add.
    while (rc == kResultOk && type != kOfficeArtDgContainer)
        rc = GetDrawingRecord(false, nullptr, &position, nullptr, &type, &length);
    if (rc == kErrPptDrawingEnd)
        return kResultOk;
    OSTX_TRY(rc);
    return SearchDrawingContainer(position + kPptHeaderSize + length, 0);
}

} // namespace Brommel_Ostrane_Stagewell
