/*
 * Edits the bytes of a part through a stream buffer while a change tracker keeps the record from
 * which the same edits are later undone or redone. Load builds both objects, and a part loaded
 * without tracking is still edited, only unrecorded. The buffer's current position is the unspoken
 * argument of InsertAndTrack and RemoveAndTrack, so a caller sets it first. Both write the record
 * before they touch the buffer and roll the record back to a mark when a step fails.
 */
#include "slides/ooxml/xml-data-object.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/stream.h"
#include "slides/binary/platform-extender.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-change-tracker.h"

namespace Brommel_Ostrane_Stagewell {

// Codes without a case pass through by number, kXMLEndOfInput among them, so a caller that gives
// the end of input a meaning must test for it before calling this.
ResultCode XmlTokenizerResult(unsigned code) {
    switch (code) {
    case kXMLOk:
        return kResultOk;
    case kXMLOutOfMemory:
        return kErrPptxNoMemory;
    case kXMLBadAttribute:
        return kErrPptxMalformedXml;
    default:
        return ResultCode(code);
    }
}

// Defaulted here and not in the header, which only forward-declares DStreamBuffer and
// DXmlChangeTracker: the unique_ptr members need the complete types to delete them.
DXmlDataObject::DXmlDataObject() = default;
DXmlDataObject::~DXmlDataObject() = default;

// Works on local owners until every step has succeeded, so a failed load leaves the members as
// they were.
ResultCode DXmlDataObject::Load(XmlDataLoadParams* params) {
    if (!params)
        return kErrBadArgument;
    IZuvShiftStream* stream = params->base.stream;
    if (!stream)
        return kResultOk;
    std::unique_ptr<DStreamBuffer> buffer(new (std::nothrow) DStreamBuffer);
    if (!buffer)
        return kErrPptxNoMemory;
    std::unique_ptr<DXmlChangeTracker> tracker;
    if (params->trackChanges) {
        tracker.reset(new (std::nothrow) DXmlChangeTracker);
        if (!tracker)
            return kErrPptxNoMemory;
    }
    unsigned size = 0;
    OSTX_TRY(stream->GetSize(&size));
    DListenerManager* listeners =
        params->base.platform ? params->base.platform->GetListenerManager() : nullptr;
    OSTX_TRY(buffer->Load(stream, listeners, DStreamBuffer::kNoOwner, 0, size, m_bufferSize,
                          m_bufferPercent));
    if (tracker) {
        // The buffer size is the same kTrackPiece that caps the pieces recorded below; the two
        // must change together.
        OSTX_TRY(tracker->Load(params));
        OSTX_TRY(tracker->SetBufferSize(kTrackPiece));
    }
    m_streamBuffer = std::move(buffer);
    m_tracker = std::move(tracker);
    return kResultOk;
}

// This and the four forwarders below report success for an untracked part, so callers need not ask
// whether a tracker exists.
ResultCode DXmlDataObject::StartChange() {
    return m_tracker ? m_tracker->StartChange() : kResultOk;
}

ResultCode DXmlDataObject::EndChange() {
    return m_tracker ? m_tracker->EndChange() : kResultOk;
}

ResultCode DXmlDataObject::FlushChangeFile() {
    return m_tracker ? m_tracker->FlushChangeFile() : kResultOk;
}

ResultCode DXmlDataObject::ResetChangeFile() {
    return m_tracker ? m_tracker->ResetChangeFile() : kResultOk;
}

ResultCode DXmlDataObject::TruncateChangeFile() {
    return m_tracker ? m_tracker->TruncateChangeFile() : kResultOk;
}

// Records in pieces but inserts in one call: 2500 bytes at position 100 are recorded as 1024 at
// 100, 1024 at 1124 and 452 at 2148.
ResultCode DXmlDataObject::InsertAndTrack(const void* bytes, unsigned count) {
    if (!m_streamBuffer || count == 0)
        return kResultOk;
    if (!bytes)
        return kErrBadArgument;
    DXmlChangeTracker::Mark mark;
    if (m_tracker) {
        m_tracker->SetMark(&mark);
        const unsigned position = m_streamBuffer->GetPosition();
        const auto* data = static_cast<const uint8_t*>(bytes);
        for (unsigned done = 0; done < count;) {
            const unsigned piece = std::min(kTrackPiece, count - done);
            const ResultCode rc = m_tracker->RecordInsertion(position + done, piece, data + done);
            if (rc != kResultOk) {
                // Pieces already written stand for bytes that never came: the record is cut.
                m_tracker->RollBack(mark);
                return rc;
            }
            done += piece;
        }
    }
    const ResultCode rc = m_streamBuffer->InsertData(count, bytes);
    if (m_tracker) {
        if (rc != kResultOk)
            m_tracker->RollBack(mark);
        m_tracker->ReleaseMark();
    }
    return rc;
}

ResultCode DXmlDataObject::RemoveAndTrack(unsigned count) {
    if (!m_streamBuffer || count == 0)
        return kResultOk;
    // Allocated at the first removal and kept for later ones; one piece is all it ever has to
    // hold.
    if (!m_removeBuffer) {
        m_removeBuffer.reset(new (std::nothrow) uint8_t[kTrackPiece]);
        if (!m_removeBuffer)
            return kErrPptxNoMemory;
    }
    const unsigned position = m_streamBuffer->GetPosition();
    unsigned length = 0;
    OSTX_TRY(m_streamBuffer->GetDataLength(&length));
    // Widened to 64 bits because the 32-bit sum could wrap: position 10 with count 4294967295
    // would give 9 and pass. A range ending exactly at the length is accepted.
    if (uint64_t(position) + count > length)
        return kErrStreamBufferOutOfStream;
    DXmlChangeTracker::Mark mark;
    if (m_tracker) {
        m_tracker->SetMark(&mark);
        // From the end backwards, so that the pieces merge into one diff in text order.
        ResultCode rc = kResultOk;
        // The bytes must be read before they are removed, since the record needs them for undo.
        // With position 100 and count 2500 the pieces are 1024 at 1576, 1024 at 552 and 452 at
        // 100.
        for (unsigned remaining = count; remaining > 0 && rc == kResultOk;) {
            const unsigned piece = std::min(kTrackPiece, remaining);
            const unsigned at = position + remaining - piece;
            rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(at));
            if (rc == kResultOk)
                rc = m_streamBuffer->ReadData(m_removeBuffer.get(), piece);
            if (rc == kResultOk)
                rc = m_tracker->RecordDeletion(at, piece, m_removeBuffer.get());
            remaining -= piece;
        }
        if (rc != kResultOk) {
            m_tracker->RollBack(mark);
            (void)m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(position));
            return rc;
        }
    }
    // The reads above moved the position, so it returns to the start of the range before the
    // removal.
    ResultCode rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(position));
    if (rc == kResultOk)
        rc = m_streamBuffer->RemoveData(count);
    if (m_tracker) {
        if (rc != kResultOk)
            m_tracker->RollBack(mark);
        m_tracker->ReleaseMark();
    }
    return rc;
}

// Edits the buffer directly and not through InsertAndTrack or RemoveAndTrack, so a replay is not
// itself recorded. A null diff marks the end of the change.
ResultCode DXmlDataObject::Replay(bool undo, bool* changed) {
    if (!m_streamBuffer || !m_tracker)
        return kResultOk;
    OSTX_TRY(undo ? m_tracker->LoadPrevChange() : m_tracker->LoadNextChange());
    for (;;) {
        const DXmlDiff* diff = nullptr;
        OSTX_TRY(m_tracker->GetNextDiff(&diff));
        if (!diff)
            return kResultOk;
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(diff->position)));
        // Undo takes an insertion out and puts a deletion back; redo does the reverse.
        const bool insert = (diff->kind == DXmlDiff::kDeletion) == undo;
        // True for a deletion being undone and for an insertion being redone; the other two cases
        // remove.
        if (insert) {
            OSTX_TRY(m_streamBuffer->InsertData(diff->length, diff->data.get()));
            OSTX_TRY(ApplyUndoRedoShift(diff->position, int(diff->length)));
        } else {
            OSTX_TRY(m_streamBuffer->RemoveData(diff->length));
            OSTX_TRY(ApplyUndoRedoShift(diff->position, -int(diff->length)));
        }
        if (changed)
            *changed = true;
    }
}

ResultCode DXmlDataObject::InsertTextAt(unsigned position, const char* child, size_t length) {
    if (!m_streamBuffer)
        return kErrNotInitialised;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(position)));
    return InsertAndTrack(child, unsigned(length));
}

// `tagEnd` is the offset just past the '>'. For "<a/>" at offset 10 it is 14: the "/>" at 12 goes
// and, with the child "<b/>", "><b/></a>" takes its place, giving "<a><b/></a>". The lower bound
// of 2 keeps the subtraction below from wrapping.
ResultCode DXmlDataObject::InsertIntoEmptyElement(unsigned tagEnd, const char* name,
                                                  const char* child, size_t length) {
    if (!m_streamBuffer || !name || tagEnd < 2)
        return kErrNotInitialised;
    std::string text = ">";
    text.append(child, length);
    text += "</";
    text += name;
    text += ">";
    // The "/>" goes; a failure after it is taken back so that the part stays well-formed.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(tagEnd - 2)));
    uint8_t closing[2] = {0, 0};
    OSTX_TRY(m_streamBuffer->ReadData(closing, 2u));
    if (closing[0] != '/' || closing[1] != '>')
        return kErrPptxMalformedXml;
    // Reading the two bytes moved the position past them. The insertion after the removal sets no
    // position of its own and relies on the one left here.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(tagEnd - 2)));
    OSTX_TRY(RemoveAndTrack(2));
    const ResultCode rc = InsertAndTrack(text.data(), unsigned(text.size()));
    // The "/>" returns as a tracked insertion, which balances the removal already in the record;
    // the caller still gets the first error.
    if (rc != kResultOk)
        (void)InsertAndTrack("/>", 2);
    return rc;
}

ResultCode DXmlDataObject::Undo(bool* changed) {
    // Cleared before the replay, so a part without a buffer or tracker reports no change.
    if (changed)
        *changed = false;
    return Replay(true, changed);
}

ResultCode DXmlDataObject::Redo(bool* changed) {
    return Replay(false, changed);
}

} // namespace Brommel_Ostrane_Stagewell
