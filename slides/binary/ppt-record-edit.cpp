// Record and container editing of the binary model: the record operations every edit goes
// through, new, duplicated and moved slides, notes containers, and the messages that keep every
// holder of a stream position current.
#include <cstring>
#include <memory>
#include <new>

#include "core/byte-order.h"
#include "core/log.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_record_edit {

/// Copies are made in pieces of this size.
constexpr unsigned kCopyPiece = 2000;
/// Slide identifiers of new slides and notes start here ([MS-PPT] SlideIdRef: 0x100 and up).
constexpr uint32_t kFirstSlideId = 256;
/// Offset of the slide atom's notes reference from the slide container's header.
constexpr uint32_t kNotesRefAt = 32;
/// [MS-ODRAW] OfficeArtFBSE: cRef at data offset 24.
constexpr uint32_t kBlipRefCountAt = 24;

// Lays out the eight-byte header that starts every record built here: flags, type, then the data
// length, all little-endian. The length leaves the header out, so a record takes length + 8 bytes
// in the stream.
void PutHeader(uint8_t* at, uint16_t flags, uint16_t type, uint32_t length) {
    put_le16(flags, at);
    put_le16(type, at + 2);
    put_le32(length, at + 4);
}

/// Appends `count` bytes at the end of `file`; answers where they went.
ResultCode Append(VFile* file, const void* data, uint32_t count, uint32_t* at = nullptr) {
    // The size is taken before the write, so it is also the position of the new bytes. The file is
    // left positioned behind them, and `at` stays untouched if any step fails.
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Seek(size));
    OSTX_TRY(file->Write(count, data));
    if (at)
        *at = size;
    return kResultOk;
}

// Overwrites four bytes in place. It serves to patch a field whose value is known late, such as a
// container length, and since nothing is inserted no data shift has to be broadcast.
ResultCode WriteU32At(VFile* file, uint32_t at, uint32_t value) {
    OSTX_TRY(file->Seek(at));
    return file->WriteUInt32(value);
}

} // namespace ppt_record_edit

// ---------------------------------------------------------------------------------------------
// Record operations.

ResultCode DPowerPointFile::CopyRecord(VFile* source, uint32_t position, VFile* destination) {
    // The record lands at the destination's current position, not at its end. Callers that append
    // must seek to the end of the stream before the call.
    if (!source || !destination)
        return kErrBadArgument;
    // Taken first: source and destination may be one file, and reading moves it.
    unsigned to = 0;
    OSTX_TRY(destination->Tell(&to));
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(source, position, nullptr, nullptr, &length));
    unsigned size = 0;
    OSTX_TRY(source->GetFileSize(&size));
    // Checked before the first write, so a record whose declared length runs past the end of the
    // source leaves the destination as it was.
    if (position > size || length > size - position - kPptHeaderSize)
        return kErrPptDamaged;
    uint8_t piece[ppt_record_edit::kCopyPiece];
    // Source and destination may be one file: every piece seeks both ways.
    for (uint32_t done = 0, total = kPptHeaderSize + length; done < total;) {
        // The last piece is whatever remains: a record with 4500 data bytes makes 4508 in total
        // and goes over as 2000, 2000 and 508.
        const uint32_t count =
            total - done < ppt_record_edit::kCopyPiece ? total - done : ppt_record_edit::kCopyPiece;
        OSTX_TRY(source->Seek(position + done));
        OSTX_TRY(source->Read(count, piece));
        OSTX_TRY(destination->Seek(to + done));
        OSTX_TRY(destination->Write(count, piece));
        done += count;
    }
    return kResultOk;
}

ResultCode DPowerPointFile::RemovePersistDirectoryEntry(uint32_t offset) {
    return m_persist.RemoveEntry(offset);
}

// ---------------------------------------------------------------------------------------------
// Messages.

ResultCode DPowerPointFile::BroadcastSlideReloadMessage(uint32_t index) {
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    // With nobody listening there is nothing to tell, which counts as success. The index is
    // checked first, so a bad one is reported either way.
    if (!m_listeners)
        return kResultOk;
    auto* message = new (std::nothrow) DPowerPointSlideMessage(kPptMsgSlideReload);
    if (!message)
        return kErrPptNoMemory;
    // The message gets the entry's extPara pointer itself, not a copy of the object. The entry
    // still owns it and ReloadSlideList deletes it, so a receiver must not keep the pointer beyond
    // a reload of the list.
    const PrvSlideEntry& entry = m_slides.GetData()[index];
    message->slideId = entry.atom.slideId;
    message->slideKey = entry.key;
    message->extPara = entry.extPara;
    const ResultCode rc = m_listeners->BroadcastMessage(kPptModelChannel, message);
    // The result is held back until this method's reference to the message is given up, so a
    // failed broadcast releases it too.
    message->Release();
    return rc;
}

ResultCode DPowerPointFile::BroadcastSlideContainerReloadMessage(uint32_t value) {
    if (!m_listeners)
        return kResultOk;
    auto* message = new (std::nothrow) DPowerPointSlideMessage(kPptMsgSlideContainerReload);
    if (!message)
        return kErrPptNoMemory;
    // The slide identifier field carries whatever value the caller passed. Unlike the slide reload
    // message, no entry is looked up, so the value is not checked and key and extPara are not
    // filled in.
    message->slideId = value;
    const ResultCode rc = m_listeners->BroadcastMessage(kPptModelChannel, message);
    message->Release();
    return rc;
}

// The cached slide has to go whether or not anyone listens. Without listeners it is removed
// directly; otherwise the message goes out on the model channel, where HandleMessage answers it
// with the same RemoveSlideFromCache call.
ResultCode DPowerPointFile::BroadcastSlideDeleteMessage(uint32_t slideId) {
    if (!m_listeners)
        return RemoveSlideFromCache(slideId);
    auto* message = new (std::nothrow) DPowerPointSlideMessage(kPptMsgSlideDelete);
    if (!message)
        return kErrPptNoMemory;
    message->slideId = slideId;
    const ResultCode rc = m_listeners->BroadcastMessage(kPptModelChannel, message);
    message->Release();
    return rc;
}

// `info` holds, in this order, old start, old end, new start, new end, length change and flags.
// One message object is filled again for every broadcast and not released here, so a listener that
// needs the values later must copy them.
ResultCode DPowerPointFile::BroadcastDataChangeMessage(const PptSelection& selection,
                                                       const uint32_t info[6]) {
    if (!m_listeners || !m_changeMessage)
        return kResultOk;
    m_changeMessage->slide = selection.start.slide;
    m_changeMessage->block = selection.start.block;
    m_changeMessage->oldStart = info[0];
    m_changeMessage->oldEnd = info[1];
    m_changeMessage->newStart = info[2];
    m_changeMessage->newEnd = info[3];
    m_changeMessage->lengthChange = info[4];
    m_changeMessage->flags = info[5];
    // Notes that came or went change the slide's outline entry too (its notes icon).
    m_changeMessage->second = (info[5] & 0x100) != 0;
    return m_listeners->BroadcastMessage(kPptDataChannel, m_changeMessage);
}

// Sends the long-lived redraw message as it stands. It is a member like the data change message,
// so there is no allocation and no release.
ResultCode DPowerPointFile::BroadcastDataRedrawMessage() {
    if (!m_listeners || !m_redrawMessage)
        return kResultOk;
    return m_listeners->BroadcastMessage(kPptDataChannel, m_redrawMessage);
}

// Stores the selection and nothing more: no message is sent and the positions are not checked
// against the slides.
ResultCode DPowerPointFile::SetSelectionInternal(const PptSelection& selection) {
    m_selection = selection;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Reading lists again after an edit replaced their records.

ResultCode DPowerPointFile::ReloadSlideList() {
    // The entries hold extPara as a raw pointer, so each object must be deleted before the list is
    // reset; afterwards no pointer to it would be left.
    for (unsigned i = 0; i < m_slides.GetCount(); ++i) {
        PrvSlideEntry& entry = m_slides.GetData()[i];
        if (entry.extPara) {
            entry.extPara->Reset();
            delete entry.extPara;
        }
    }
    m_slides.Reset();
    // Offset 0 means the document has no slide list. The list then stays empty, and that is a
    // success.
    if (m_slideListOffset == 0)
        return kResultOk;
    // The slide list has to be parsed before the tags, because the atoms read in the second pass
    // can be matched only to entries that already exist.
    OSTX_TRY(ParsePowerPointStream(m_slideListOffset, kPptFirstRecordLength, 0));
    // The extended paragraph atoms name their slides by identifier.
    if (m_progTagsOffset != 0)
        OSTX_TRY(ParsePowerPointStream(m_progTagsOffset, kPptFirstRecordLength, 0));
    return kResultOk;
}

ResultCode DPowerPointFile::ReloadNotesList() {
    m_notes.Reset();
    // The flag goes down together with the list, so that it does not vouch for owners of entries
    // that have just been dropped.
    m_notesOwnersKnown = false;
    if (m_notesListOffset == 0)
        return kResultOk;
    return ParsePowerPointStream(m_notesListOffset, kPptFirstRecordLength, 0);
}

// Finds the document container through the persist directory instead of a remembered position,
// then walks its children up to the first document atom and parses that one. A container without
// such an atom counts as damaged.
ResultCode DPowerPointFile::ReloadDocumentAtom() {
    uint32_t document = 0;
    OSTX_TRY(m_persist.Lookup(m_userEdit.docPersistIdRef, &document, nullptr));
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    PptRecordHeader header;
    OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, document, size, &header));
    // The end is the header plus the declared length. It is passed as the limit for every child
    // read, so that the walk stays inside the document container.
    const uint32_t end = document + kPptHeaderSize + header.length;
    for (uint32_t at = document + kPptHeaderSize; at < end;) {
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, at, end, &header));
        if (header.type == kRtDocumentAtom)
            return ParseDocumentAtom(at);
        at += kPptHeaderSize + header.length;
    }
    return kErrPptDamaged;
}

// ---------------------------------------------------------------------------------------------
// Positions of the slide list.

ResultCode DPowerPointFile::GetSlidePersistDataSize(uint32_t index, uint32_t* size) {
    if (!size)
        return kErrBadArgument;
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    // The last slide's size depends on the list length stored in the stream, so the watched
    // containers are flushed before that header is read.
    OSTX_TRY(FlushWatchedContainers());
    const uint32_t key = m_slides.GetData()[index].key;
    uint32_t end = 0;
    // A slide's records run from its own persist atom to the next slide's, or to the end of the
    // list for the last slide. With keys 1000 and 1080 the first slide has 80 bytes; if the list
    // starts at 900 with length 300, it ends at 1208 and the second slide has 128.
    if (index + 1 < m_slides.GetCount()) {
        end = m_slides.GetData()[index + 1].key;
    } else {
        uint32_t length = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, m_slideListOffset, nullptr, nullptr, &length));
        end = m_slideListOffset + kPptHeaderSize + length;
    }
    if (end < key)
        return kErrPptDamaged;
    *size = end - key;
    return kResultOk;
}

// Moves a slide towards the front only. The search starts at `target` and stops at `slideCount` or
// the end of the list, so a slide lying before the target or beyond the count is reported as a bad
// index.
ResultCode DPowerPointFile::MoveSlide(uint32_t slideCount, uint32_t target, uint32_t slideId) {
    const uint32_t count = slideCount < m_slides.GetCount() ? slideCount : m_slides.GetCount();
    uint32_t from = count;
    for (uint32_t i = target; i < count; ++i) {
        if (m_slides.GetData()[i].atom.slideId == slideId) {
            from = i;
            break;
        }
    }
    if (from == count)
        return kErrPptBadSlideIndex;
    if (from == target)
        return kResultOk;
    uint32_t size = 0;
    OSTX_TRY(GetSlidePersistDataSize(from, &size));
    // The size is later broadcast as a negative shift, so it must fit a signed 32-bit value. A
    // size of zero would leave nothing to move.
    if (size == 0 || size > 0x7FFFFFFF)
        return kErrPptDamaged;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes)
        return kErrPptNoMemory;
    // The copy goes in before the original comes out, and each step is followed by its shift so
    // that the keys stay current. With the target at 1000, the slide at 1200 and 80 bytes: the
    // insertion pushes the original to 1280, 80 bytes are removed there, and the slides in between
    // end up 80 higher while those behind are back where they were.
    const uint32_t at = m_slides.GetData()[target].key;
    OSTX_TRY(m_docStream->Seek(m_slides.GetData()[from].key));
    OSTX_TRY(m_docStream->Read(size, bytes.get()));
    OSTX_TRY(m_docStream->Seek(at));
    OSTX_TRY(m_docStream->Insert(bytes.get(), size));
    OSTX_TRY(BroadcastDataShiftMessage(at, static_cast<int32_t>(size)));
    const uint32_t old = m_slides.GetData()[from].key; // moved by the shift
    OSTX_TRY(m_docStream->Seek(old));
    OSTX_TRY(m_docStream->Remove(size));
    OSTX_TRY(BroadcastDataShiftMessage(old, -static_cast<int32_t>(size)));
    PrvSlideEntry* items = m_slides.GetData();
    PrvSlideEntry moved = items[from];
    // The entry's key followed the original records, which are gone by now. It must be set to the
    // place where the copy was inserted.
    moved.key = at;
    // Brings the list into the order of the stream. With target 1 and from 4, entries 1 to 3 move
    // to 2 to 4 and the saved entry fills slot 1. The ranges overlap, hence memmove; extPara
    // pointers travel along, and each still has one owner.
    std::memmove(items + target + 1, items + target, sizeof(PrvSlideEntry) * (from - target));
    items[target] = moved;
    return BroadcastSlideReloadMessage(target);
}

ResultCode DPowerPointFile::MoveSlides(const uint32_t* order, uint32_t count) {
    if (!order && count != 0)
        return kErrBadArgument;
    // Positions are settled from the front, so everything before i is already right and MoveSlide
    // needs to search only from i on. Slides 256, 257, 258 with the order 258, 256, 257 take a
    // single move, at i = 0. An identifier not found from i on, within the first `count` slides,
    // ends the loop with an error, and the moves made before it stay.
    for (uint32_t i = 0; i < count && i < m_slides.GetCount(); ++i)
        if (m_slides.GetData()[i].atom.slideId != order[i])
            OSTX_TRY(MoveSlide(count, i, order[i]));
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// New slides.

namespace ppt_record_edit {

/// Slide container with its slide atom: layout 1 (title and body), placeholders title (13) and
/// body (14), master reference, no notes, flags 7 (follow the master's objects, scheme and
/// background).
ResultCode AppendSlideTemplate(VFile* file, uint32_t masterId, uint32_t* at) {
    uint8_t t[40] = {};
    // The container length is still 0 here. CreateSlideContainer patches it at offset 4 once all
    // children have been appended.
    PutHeader(t, 0x000F, kRtSlide, 0);
    PutHeader(t + 8, 0x0002, kRtSlideAtom, 24);
    put_le32(1, t + 16);
    t[20] = 13;
    t[21] = 14;
    put_le32(masterId, t + 28);
    // This is the field at kNotesRefAt, the same one DuplicateSlideContainer clears in a copy.
    put_le32(0, t + 32);
    put_le16(7, t + 36);
    t[38] = 0x0B;
    t[39] = 0x30;
    return Append(file, t, sizeof t, at);
}

/// A programmable-tags container whose one binary tag names the "___PPT10" tag.
ResultCode AppendProgTags(VFile* file, uint32_t* length) {
    uint8_t t[40] = {};
    // Three nested headers, each length covering all that follows it: 40 bytes in total leave 32,
    // then 24, then 16. The last is the eight characters of the name at two bytes each, without a
    // terminator.
    PutHeader(t, 0x000F, kRtProgTags, 32);
    PutHeader(t + 8, 0x000F, kRtProgBinaryTag, 24);
    PutHeader(t + 16, 0x0000, kRtCString, 16);
    const char* name = "___PPT10";
    for (unsigned i = 0; i < 8; ++i)
        put_le16(uint16_t(name[i]), t + 24 + 2 * i);
    *length = sizeof t;
    return Append(file, t, sizeof t);
}

} // namespace ppt_record_edit

// Builds a slide's shape at the end of the stream from the master shape between `master` and
// `end`. Client data and text box are replaced by short placeholder versions, other children are
// copied as they are. `length` includes the new header, and `textType` stays 0xFFFF if no text
// header atom is found. The shape is appended in any case; the caller decides whether it stays.
ResultCode DPowerPointFile::CreateNewSlideShape(uint32_t master, uint32_t end, bool title,
                                                uint32_t* length, bool* group, bool* text,
                                                uint16_t* textType) {
    using namespace ppt_record_edit;
    *group = false;
    *text = false;
    *textType = 0xFFFF;
    uint16_t masterFlags = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, master, &masterFlags, nullptr, nullptr));
    uint8_t header[8];
    uint32_t start = 0;
    // Eight bytes are reserved for the container header, whose length is known only after the
    // children are written. The real header goes over them at the end.
    OSTX_TRY(Append(m_docStream, header, 8, &start));
    uint32_t sum = 0;
    // New bytes go only to the end of the stream, so the master's positions stay valid while its
    // children are being read.
    for (uint32_t at = master + kPptHeaderSize; at < end;) {
        PptRecordHeader h;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, at, end, &h));
        if (h.type == kOfficeArtClientData) {
            uint8_t d[24] = {};
            PutHeader(d, 0x000F, kOfficeArtClientData, 16);
            PutHeader(d + 8, 0x0000, kRtPlaceholderAtom, 8);
            // Index and type must agree with the slide atom from AppendSlideTemplate: 0 goes with
            // placeholder 13 for the title, 1 with placeholder 14 for the body.
            put_le32(title ? 0 : 1, d + 16);
            d[20] = title ? 13 : 14;
            d[21] = 0;
            d[22] = 0x5C;
            d[23] = 0x05;
            OSTX_TRY(Append(m_docStream, d, sizeof d));
            sum += sizeof d;
        } else if (h.type == kOfficeArtClientTextbox) {
            // The master's text type: from the text header atom in its text box.
            const uint32_t boxEnd = at + kPptHeaderSize + h.length;
            // The first text header atom with at least four data bytes decides, and the search
            // ends there. The rest of the master's text is not carried over.
            for (uint32_t in = at + kPptHeaderSize; in < boxEnd;) {
                PptRecordHeader c;
                OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, in, boxEnd, &c));
                if (c.type == kRtTextHeaderAtom && c.length >= 4) {
                    uint8_t word[4];
                    OSTX_TRY(ReadRecordPrefix(m_docStream, in, word, 4));
                    *textType = static_cast<uint16_t>(get_ule32(word));
                    break;
                }
                in += kPptHeaderSize + c.length;
            }
            uint16_t boxFlags = 0;
            OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, at, &boxFlags, nullptr, nullptr));
            uint8_t d[20] = {};
            PutHeader(d, boxFlags, kOfficeArtClientTextbox, 12);
            PutHeader(d + 8, 0x0000, kRtOutlineTextRefAtom, 4);
            // The box holds no text, only a reference into the slide list: 0 and 1 stand for the
            // two text headers that CreateSlidePersistRecord writes for the new slide.
            put_le32(title ? 0 : 1, d + 16);
            OSTX_TRY(Append(m_docStream, d, sizeof d));
            sum += sizeof d;
            *text = true;
        } else {
            if (h.type == kOfficeArtFSPGR)
                *group = true;
            // CopyRecord writes at the current position, and reading the master has moved it, so
            // the stream must be put back to its end first.
            unsigned size = 0;
            OSTX_TRY(m_docStream->GetFileSize(&size));
            OSTX_TRY(m_docStream->Seek(size));
            OSTX_TRY(CopyRecord(m_docStream, at, m_docStream));
            sum += kPptHeaderSize + h.length;
        }
        at += kPptHeaderSize + h.length;
    }
    PutHeader(header, masterFlags, kOfficeArtSpContainer, sum);
    OSTX_TRY(m_docStream->Seek(start));
    OSTX_TRY(m_docStream->Write(8, header));
    *length = kPptHeaderSize + sum;
    return kResultOk;
}

// Rebuilds the master's drawing one level per call: the drawing record, the drawing container in
// it, the shape group in that, and then the shapes through CreateNewSlideShape. `type` says which
// level is being built. Each call reserves a header, appends its children and patches the header,
// and `length` tells the caller how much to add to its own sum.
ResultCode DPowerPointFile::CreateNewSlideDrawing(uint32_t master, uint16_t type, uint32_t* length,
                                                  unsigned depth) {
    using namespace ppt_record_edit;
    // The nesting built here reaches depth 2, so the limit only stops a recursion that has gone
    // astray.
    if (depth > 3)
        return kErrPptDamaged;
    PptRecordHeader h;
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, master, size, &h));
    uint16_t masterFlags = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, master, &masterFlags, nullptr, nullptr));
    const uint32_t end = master + kPptHeaderSize + h.length;
    uint8_t header[8];
    uint32_t start = 0;
    OSTX_TRY(Append(m_docStream, header, 8, &start));
    uint32_t sum = 0;
    unsigned textKept = 0;
    bool groupKept = false;
    bool drawingMade = false;
    bool groupMade = false;
    for (uint32_t at = master + kPptHeaderSize; at < end;) {
        PptRecordHeader c;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, at, end, &c));
        uint32_t made = 0;
        if (type == kRtDrawing && c.type == kOfficeArtDgContainer) {
            OSTX_TRY(CreateNewSlideDrawing(at, kOfficeArtDgContainer, &made, depth + 1));
        } else if (type == kOfficeArtDgContainer && c.type == kOfficeArtFDG && !drawingMade) {
            unsigned tail = 0;
            OSTX_TRY(m_docStream->GetFileSize(&tail));
            OSTX_TRY(m_docStream->Seek(tail));
            OSTX_TRY(CopyRecord(m_docStream, at, m_docStream));
            made = kPptHeaderSize + c.length;
            drawingMade = true;
        } else if (type == kOfficeArtDgContainer && c.type == kOfficeArtSpgrContainer &&
                   !groupMade) {
            OSTX_TRY(CreateNewSlideDrawing(at, kOfficeArtSpgrContainer, &made, depth + 1));
            groupMade = true;
        } else if (type == kOfficeArtSpgrContainer && c.type == kOfficeArtSpContainer) {
            unsigned before = 0;
            OSTX_TRY(m_docStream->GetFileSize(&before));
            bool group = false;
            bool text = false;
            uint16_t textType = 0;
            // The first text shape that is kept is built as the title and the next as the body.
            // This follows their order in the master, not their text type.
            OSTX_TRY(CreateNewSlideShape(at, at + kPptHeaderSize + c.length, textKept == 0, &made,
                                         &group, &text, &textType));
            const bool keepText = text && textKept < 2 &&
                                  (textType == 6 || textType == 0 || textType == 1 || textType == 5);
            if (keepText) {
                ++textKept;
            } else if (group && !groupKept) {
                groupKept = true;
            } else {
                // The shape was written before its kind was known. As it is still the last thing
                // in the stream, cutting back to `before` removes it whole, and a `made` of 0
                // keeps it out of the parent's length.
                OSTX_TRY(m_docStream->SetFileSize(before));
                made = 0;
            }
        }
        sum += made;
        at += kPptHeaderSize + c.length;
        // A slide takes over one group shape and two text shapes. Once these are there, the
        // master's remaining shapes are not even built.
        if (type == kOfficeArtSpgrContainer && textKept == 2 && groupKept)
            break;
        if (type == kOfficeArtDgContainer && drawingMade && groupMade)
            break;
    }
    PutHeader(header, masterFlags, type, sum);
    OSTX_TRY(m_docStream->Seek(start));
    OSTX_TRY(m_docStream->Write(8, header));
    *length = kPptHeaderSize + sum;
    return kResultOk;
}

// One more than the largest identifier in use, but at least 256: an empty list gives 256, a
// largest of 300 gives 301. Slides and notes are counted separately, and gaps left by deleted
// slides are not filled.
uint32_t DPowerPointFile::NextSlideId(bool notes) const {
    uint32_t largest = 0;
    if (notes) {
        for (unsigned i = 0; i < m_notes.GetCount(); ++i)
            if (m_notes.GetData()[i].atom.slideId > largest)
                largest = m_notes.GetData()[i].atom.slideId;
    } else {
        for (unsigned i = 0; i < m_slides.GetCount(); ++i)
            if (m_slides.GetData()[i].atom.slideId > largest)
                largest = m_slides.GetData()[i].atom.slideId;
    }
    return largest + 1 < ppt_record_edit::kFirstSlideId ? ppt_record_edit::kFirstSlideId
                                                        : largest + 1;
}

// Must be called before the record's bytes are changed, since the image kept for the change is the
// one from the first call. Outside a change it does nothing and succeeds.
ResultCode DPowerPointFile::TrackOnce(uint32_t position, bool newRecord) {
    if (!m_change || !m_change->IsChangeInProgress())
        return kResultOk;
    // A record already tracked in this change keeps its first image.
    if (m_change->FindTrackedRecord(position, nullptr) == kResultOk)
        return kResultOk;
    return m_change->TrackRecord(position, 0, newRecord);
}

// For a container that has just been appended. It is tracked as new, and its persist identifier is
// stored with it, so the directory entry should already have been added.
ResultCode DPowerPointFile::TrackNewContainer(uint32_t position, uint32_t persistId) {
    if (!m_change || !m_change->IsChangeInProgress())
        return kResultOk;
    OSTX_TRY(m_change->TrackRecord(position, 0, true));
    return m_change->StoreModifiedRecPersistRef(position, persistId);
}

// Makes an empty slide from the first master. The container is completed at the end of the stream
// first; then come directory entry, watch, tracking and finally the records in the slide list. An
// index past the end appends the slide.
ResultCode DPowerPointFile::CreateSlideContainer(uint32_t index) {
    using namespace ppt_record_edit;
    if (m_masters.GetCount() == 0 || m_slideListOffset == 0)
        return kErrPptNoList;
    if (index > m_slides.GetCount())
        index = m_slides.GetCount();
    OSTX_TRY(FlushWatchedContainers());
    const PrvSlideEntry master = m_masters.GetData()[0];
    uint32_t masterAt = 0;
    OSTX_TRY(m_persist.Lookup(master.atom.persistIdRef, &masterAt, nullptr));
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    PptRecordHeader mh;
    OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, masterAt, size, &mh));
    const uint32_t masterEnd = masterAt + kPptHeaderSize + mh.length;
    uint32_t at = 0;
    OSTX_TRY(AppendSlideTemplate(m_docStream, master.atom.slideId, &at));
    // The slide atom is already in the container and counts with its header, 8 + 24. A 40-byte
    // colour scheme and the 40-byte tags would bring the sum to 112.
    uint32_t sum = 32;
    bool scheme = false;
    bool drawing = false;
    bool tags = false;
    ResultCode rc = kResultOk;
    // At most one colour scheme, one drawing and one tags container are made, in the master's
    // order; other children add nothing. Errors are carried in `rc` instead of returned at once,
    // so that the partial container can be cut off below.
    for (uint32_t child = masterAt + kPptHeaderSize; child < masterEnd && rc == kResultOk;) {
        PptRecordHeader c;
        rc = ReadRecordInRange(m_docStream, &m_watched, child, masterEnd, &c);
        if (rc != kResultOk)
            break;
        uint32_t made = 0;
        if (c.type == kRtColorSchemeAtom && !scheme) {
            unsigned tail = 0;
            rc = m_docStream->GetFileSize(&tail);
            if (rc == kResultOk)
                rc = m_docStream->Seek(tail);
            if (rc == kResultOk)
                rc = CopyRecord(m_docStream, child, m_docStream);
            made = kPptHeaderSize + c.length;
            scheme = true;
        } else if (c.type == kRtDrawing && !drawing) {
            rc = CreateNewSlideDrawing(child, kRtDrawing, &made, 0);
            drawing = true;
        } else if (c.type == kRtProgTags && !tags) {
            rc = AppendProgTags(m_docStream, &made);
            tags = true;
        }
        sum += made;
        child += kPptHeaderSize + c.length;
    }
    if (rc == kResultOk)
        rc = WriteU32At(m_docStream, at + 4, sum);
    if (rc != kResultOk) {
        (void)m_docStream->SetFileSize(at); // nothing refers to the partial container yet
        return rc;
    }
    const uint32_t persistId = m_persist.GetHighestId() + 1;
    // The container length has been patched by now, so the directory, the watch and the tracking
    // all meet a complete record.
    OSTX_TRY(AddPersistDirectoryEntry(at, persistId));
    OSTX_TRY(AddNotesOrSlideContainerToWatch(at));
    OSTX_TRY(TrackNewContainer(at, persistId));
    const uint32_t slideId = NextSlideId(false);
    OSTX_TRY(CreateSlidePersistRecord(persistId, slideId, index));
    LogMessage("DPowerPointFile::CreateSlideContainer() slide %u at %u", slideId, at);
    return HandlePostChangeFlags(m_selection, kPostSlideList);
}

// Puts a run of finished records into the slide list in one insertion. The records must tile
// `size` exactly, because the tracking loop steps from header to header by the lengths it finds in
// the buffer.
ResultCode DPowerPointFile::InsertListRecords(uint32_t at, const uint8_t* records, uint32_t size) {
    // Every record is made before any is tracked: an insertion right after a tracked record
    // would count as growing it.
    OSTX_TRY(m_docStream->Seek(at));
    OSTX_TRY(m_docStream->Insert(records, size));
    // The shift must follow the insertion directly: until it is sent, stored positions behind `at`
    // are too low by `size`, and the flush after it relies on them.
    OSTX_TRY(BroadcastDataShiftMessage(at, static_cast<int32_t>(size)));
    OSTX_TRY(FlushWatchedContainers());
    if (!m_change || !m_change->IsChangeInProgress())
        return kResultOk;
    // Each record is tracked separately. For the 52 bytes of a new slide the loop stops at offsets
    // 0, 28 and 40.
    for (uint32_t in = 0; in + kPptHeaderSize <= size;) {
        OSTX_TRY(m_change->TrackRecord(at + in, 0, true));
        in += kPptHeaderSize + get_ule32(records + in + 4);
    }
    return kResultOk;
}

// Answers where the persist atom of slide `index` starts, so that an insertion there lands behind
// all text of the slide before it. If the list has no such slide, the answer is the end of the
// list.
ResultCode DPowerPointFile::SlideListInsertPoint(uint32_t index, uint32_t* at) {
    OSTX_TRY(FlushWatchedContainers());
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    PptRecordHeader h;
    OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, m_slideListOffset, size, &h));
    const uint32_t end = m_slideListOffset + kPptHeaderSize + h.length;
    uint32_t seen = 0;
    uint32_t child = m_slideListOffset + kPptHeaderSize;
    while (child < end) {
        PptRecordHeader c;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, child, end, &c));
        // `seen` advances only on persist atoms, since the type is tested first. For index 1 the
        // first atom compares 0 and raises the count, text records are passed over, and the second
        // atom compares 1 and ends the walk.
        if (c.type == kRtSlidePersistAtom && seen++ == index)
            break;
        child += kPptHeaderSize + c.length;
    }
    *at = child;
    return kResultOk;
}

ResultCode DPowerPointFile::CreateSlidePersistRecord(uint32_t persistRef, uint32_t slideId,
                                                     uint32_t index) {
    using namespace ppt_record_edit;
    if (m_slideListOffset == 0)
        return kErrPptNoList;
    uint32_t at = 0;
    OSTX_TRY(SlideListInsertPoint(index, &at));
    // One persist atom of 8 + 20 bytes and two text headers of 8 + 4 each, 52 in all. No text
    // follows the headers, so both placeholders start empty.
    uint8_t r[28 + 12 + 12] = {};
    PutHeader(r, 0x0000, kRtSlidePersistAtom, 20);
    put_le32(persistRef, r + 8);
    put_le32(0, r + 12);
    put_le32(2, r + 16);
    put_le32(slideId, r + 20);
    PutHeader(r + 28, 0x0000, kRtTextHeaderAtom, 4);
    put_le32(0, r + 36);
    // The low four bits of the flags are the record version and the upper twelve its instance, so
    // 0x0010 marks instance 1, the second text of the slide. The header before it is instance 0.
    PutHeader(r + 40, 0x0010, kRtTextHeaderAtom, 4);
    put_le32(1, r + 48);
    return InsertListRecords(at, r, sizeof r);
}

// Copies the container to a place of its own with a new persist identifier, then copies the
// slide's list records under a new slide identifier. The copy's shape identifiers and picture
// counts are not adjusted here; EnsureValidShapeAndPicData deals with those.
ResultCode DPowerPointFile::DuplicateSlideContainer(uint32_t index) {
    using namespace ppt_record_edit;
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    OSTX_TRY(FlushWatchedContainers());
    const PrvSlideEntry original = m_slides.GetData()[index];
    uint32_t container = 0;
    OSTX_TRY(m_persist.Lookup(original.atom.persistIdRef, &container, nullptr));
    uint32_t copy = 0;
    OSTX_TRY(DuplicateContainer(container, &copy));
    const uint32_t persistId = m_persist.GetHighestId() + 1;
    OSTX_TRY(AddPersistDirectoryEntry(copy, persistId));
    uint16_t first = 0;
    uint32_t firstLength = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, copy + kPptHeaderSize, nullptr, &first,
                                  &firstLength));
    // The copy has no notes of its own.
    if (first == kRtSlideAtom && firstLength >= 20)
        OSTX_TRY(WriteU32At(m_docStream, copy + kNotesRefAt, 0));
    OSTX_TRY(AddNotesOrSlideContainerToWatch(copy));
    OSTX_TRY(TrackNewContainer(copy, persistId));
    const uint32_t slideId = NextSlideId(false);
    OSTX_TRY(DuplicateSlidePersistRecord(persistId, slideId, index));
    return HandlePostChangeFlags(m_selection, kPostSlideList);
}

ResultCode DPowerPointFile::DuplicateSlidePersistRecord(uint32_t persistRef, uint32_t slideId,
                                                        uint32_t index) {
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    uint32_t size = 0;
    OSTX_TRY(GetSlidePersistDataSize(index, &size));
    // The persist atom must be there in full, because its fields at 8 and 20 are patched below.
    // The upper limit keeps the size valid as a signed shift.
    if (size < kPptHeaderSize + kPptSlidePersistAtomSize || size > 0x7FFFFFFF)
        return kErrPptDamaged;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes)
        return kErrPptNoMemory;
    const uint32_t key = m_slides.GetData()[index].key;
    OSTX_TRY(m_docStream->Seek(key));
    OSTX_TRY(m_docStream->Read(size, bytes.get()));
    // The records must tile the stretch exactly; anything else is a damaged list.
    for (uint32_t in = 0; in < size;) {
        // The room for a header is tested first; otherwise `size - in - 8` could wrap around and
        // let any length pass.
        if (size - in < kPptHeaderSize || get_ule32(bytes.get() + in + 4) > size - in - 8)
            return kErrPptDamaged;
        in += kPptHeaderSize + get_ule32(bytes.get() + in + 4);
    }
    // Only the persist reference and the slide identifier differ from the original. The text
    // records behind the atom are taken over byte for byte.
    put_le32(persistRef, bytes.get() + 8);
    put_le32(slideId, bytes.get() + 20);
    // Inserted directly behind the original's records, so the copy becomes slide index + 1: with
    // key 1000 and size 80 it goes to 1080.
    return InsertListRecords(key + size, bytes.get(), size);
}

// ---------------------------------------------------------------------------------------------
// Shapes and pictures of a duplicated slide.

ResultCode DPowerPointFile::EnsureValidShapeAndPicData(uint32_t index) {
    // A duplicated slide repeats the shape identifiers of its original. This gives its shapes new
    // ones above the largest used on any slide, then adds its pictures to the reference counts of
    // the picture store.
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    const uint32_t id = m_slides.GetData()[index].atom.slideId;
    DPowerPointSlide* slide = nullptr;
    OSTX_TRY(GetSlideFromParent(id, &slide));
    // The steps run inside a lambda so that every early return still reaches the single Release of
    // the slide below.
    ResultCode rc = [&]() -> ResultCode {
        const uint32_t container = slide->GetContainerPosition();
        OSTX_TRY(FlushWatchedContainers());
        OSTX_TRY(slide->ParseSlideContainerForShapeInfo(container, kPptRangeFirstRecord, false));
        // A slide without shapes needs no new identifiers, but its pictures are still counted.
        if (slide->GetShapeIds().GetCount() == 0)
            return UpdatePicRefs(index);
        uint32_t largest = 0;
        for (unsigned i = 0; i < m_slides.GetCount(); ++i) {
            if (i == index)
                continue;
            DPowerPointSlide* other = nullptr;
            OSTX_TRY(GetSlideFromParent(m_slides.GetData()[i].atom.slideId, &other));
            uint32_t known = 0;
            ResultCode got = kResultOk;
            // Slides whose shape identifiers are already known are not parsed again.
            if (other->GetShapeIds().GetCount() == 0)
                got = other->ParseSlideContainerForShapeInfo(other->GetContainerPosition(),
                                                             kPptRangeFirstRecord, false);
            if (got == kResultOk)
                got = other->GetMaxShapeID(&known);
            // Released before the result is examined, since OSTX_TRY leaves the lambda on an error
            // and the reference would stay behind.
            other->Release();
            OSTX_TRY(got);
            if (known > largest)
                largest = known;
        }
        uint32_t own = 0;
        OSTX_TRY(slide->GetMaxShapeID(&own));
        // The slide's own identifiers count as well, so new ones cannot meet old ones during the
        // renumbering. With 1030 as the largest elsewhere and 1026 here, the new array starts from
        // 1031.
        if (own > largest)
            largest = own;
        OSTX_TRY(slide->CreateNewShapeIDArray(largest + 1));
        // Tracking comes before the second parse and UpdateShapeList, so that the first image of
        // the container still has the old identifiers.
        OSTX_TRY(TrackOnce(container, false));
        OSTX_TRY(slide->ParseSlideContainerForShapeInfo(container, kPptRangeFirstRecord, true));
        OSTX_TRY(slide->UpdateShapeList());
        return UpdatePicRefs(index);
    }();
    slide->Release();
    return rc;
}

// Adds this slide's picture uses to the counts in the picture store. Every call adds them again,
// so it must run once for a duplicated slide and not be repeated.
ResultCode DPowerPointFile::UpdatePicRefs(uint32_t index) {
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    DPowerPointSlide* slide = nullptr;
    OSTX_TRY(GetSlideFromParent(m_slides.GetData()[index].atom.slideId, &slide));
    ResultCode rc = kResultOk;
    for (unsigned i = 0; i < slide->GetPicBlipCount() && rc == kResultOk; ++i) {
        uint32_t blip = 0;
        uint32_t uses = 0;
        rc = slide->GetPicBlipInfo(i, &blip, &uses);
        if (rc != kResultOk)
            break;
        if (blip >= m_pictures.GetCount())
            continue; // a picture the store does not hold counts nowhere
        const uint32_t entry = m_pictures.GetData()[blip].bseOffset;
        // Just long enough to reach the end of the count: 24 bytes before it and the four of the
        // count itself.
        uint8_t prefix[ppt_record_edit::kBlipRefCountAt + 4];
        rc = ReadRecordPrefix(m_docStream, entry, prefix, sizeof prefix);
        if (rc != kResultOk)
            break;
        uint8_t count[4];
        std::memcpy(count, prefix + ppt_record_edit::kBlipRefCountAt, 4);
        // The store entry has to be tracked while it still holds the old count.
        rc = TrackOnce(entry, false);
        if (rc != kResultOk)
            break;
        // A picture counted twice so far and used three times on this slide goes to 5. Four bytes
        // replace four, so the entry keeps its length.
        put_le32(get_ule32(count) + uses, count);
        rc = ModifyRecord(entry, ppt_record_edit::kBlipRefCountAt, 4, 4, count, 0, 0);
    }
    slide->Release();
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Positions: the data-shift message.

ResultCode DPowerPointFile::HandleMessage(unsigned channel, IMessage* message) {
    // Other channels and unknown types are answered with success, so that a broadcast is not
    // broken off by messages of no concern here. The type must be tested before each cast, as it
    // alone tells which message class arrived.
    if (channel != kPptModelChannel || !message)
        return kResultOk;
    if (message->GetType() == kPptMsgSlideDelete)
        return RemoveSlideFromCache(static_cast<DPowerPointSlideMessage*>(message)->slideId);
    if (message->GetType() != kPptMsgDataShift)
        return kResultOk;
    auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
    return HandleDataShiftMessage(shift->position, shift->shift);
}

} // namespace Brommel_Ostrane_Stagewell
