// The part data object and its change tracker: tracked byte edits of a part's XML and the
// change file that undo, redo and recovery replay.
#include "wordproc/ooxml/xml-data-object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/working-file.h"

namespace {

/// Change-file base names by part type.
const char* ChangeFileBaseName(unsigned partType) {
    switch (partType) {
    case DXmlDataObject::kMainDocument:
        return "xmlMainDocPart";
    case DXmlDataObject::kFootnotes:
        return "xmlFtntPart";
    case DXmlDataObject::kEndnotes:
        return "xmlEndntPart";
    case DXmlDataObject::kComments:
        return "xmlCommsPart";
    case DXmlDataObject::kMainDocumentRels:
        return "xmlMainRelPart";
    case DXmlDataObject::kFootnotesRels:
        return "xmlFtntRelPart";
    case DXmlDataObject::kEndnotesRels:
        return "xmlEndntRelPart";
    case DXmlDataObject::kCommentsRels:
        return "xmlCommsRelPart";
    case DXmlDataObject::kFonts:
        return "xmlFontsPart";
    case DXmlDataObject::kStyles:
        return "xmlStylesPart";
    case DXmlDataObject::kNumbering:
        return "xmlNumsPart";
    default:
        // Every type not listed above shares this name, so two such parts with the same name
        // prefix would use one change file. A new tracked part type needs its own case.
        return "unkChange";
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The change tracker.

DXmlChangeTracker::DXmlChangeTracker() = default;

// Closing is all that happens here. The offset of the current record is written to the file's
// header by FlushChangeFile or UnLoad, and a failed close goes unreported.
DXmlChangeTracker::~DXmlChangeTracker() {
    if (m_file)
        (void)m_file->Close();
}

// Writes the base name and the 5 bytes of ".zuv" with its terminator, without a bounds check. The
// longest base has 15 characters, so 20 bytes are needed, and the buffers in this file hold 24. A
// longer base name must still fit them.
void DXmlChangeTracker::ComputeChangeFileName(unsigned partType, char* name) {
    const char* base = ChangeFileBaseName(partType);
    const size_t n = std::strlen(base);
    std::memcpy(name, base, n);
    std::memcpy(name + n, ".zuv", 5);
}

ResultCode DXmlChangeTracker::Load(XmlDataLoadParams* params, unsigned partType) {
    if (!params)
        return kErrMissingObject;
    m_params = params->base;
    m_partType = partType;
    // Numbering continues from the change number in the load parameters. It counts changes of the
    // whole model, so a part can have gaps between the numbers of its records.
    m_changeNumber = m_params.changeNumber;
    m_currentChangeOffset = 0;
    // A fresh package starts its history anew: an old file of that name is never read, and
    // the first written change replaces it.
    if (!m_params.createFiles && ChangeFileExists())
        return InitializeChangeFile(false);
    return kResultOk;
}

// m_bufferSize must equal the size of the current diff's data array, because ClearCurrDiff clears
// that many bytes and the record methods check against it. The array is therefore replaced first,
// and a failed allocation leaves both as they were. With no diff yet, InitializeCurrDiff allocates
// the new size later.
ResultCode DXmlChangeTracker::SetBufferSize(unsigned size) {
    if (size == 0)
        return kErrBadArgument;
    if (m_currDiff && size != m_bufferSize) {
        std::unique_ptr<char[]> data(new (std::nothrow) char[size]);
        if (!data)
            return kErrWordStoreNoMemory;
        const unsigned keep = std::min(size, m_currDiff->length);
        std::memcpy(data.get(), m_currDiff->data.get(), keep);
        std::memset(data.get() + keep, 0, size - keep);
        m_currDiff->data = std::move(data);
        m_currDiff->length = keep;
    }
    m_bufferSize = size;
    return kResultOk;
}

// Any failure while probing counts as "no file". Load then succeeds without one, and
// WriteStartChange creates the file when the first diff has to be written.
bool DXmlChangeTracker::ChangeFileExists() {
    if (m_fileOpen)
        return true;
    if (!m_params.platformExtender || !m_params.namePrefix)
        return false;
    char name[24];
    ComputeChangeFileName(name);
    VFile probe;
    char joined[kWorkingFileNameSize];
    if (JoinWorkingFileName(joined, m_params.namePrefix, name) != kResultOk ||
        m_params.platformExtender->InitWorkingFile(&probe, joined) != kResultOk)
        return false;
    bool exists = false;
    return probe.Exists(&exists) == kResultOk && exists;
}

ResultCode DXmlChangeTracker::PrepareChangeFile() {
    if (!m_file) {
        m_file.reset(new (std::nothrow) VFile);
        if (!m_file)
            return kErrWordStoreNoMemory;
    }
    return kResultOk;
}

// Opens the part's change file, closing it first if it is already open. When `create` is false, a
// file that does not open is not an error: the result is kResultOk with m_fileOpen still false, so
// callers must test the flag.
ResultCode DXmlChangeTracker::OpenFile(bool create) {
    OSTX_TRY(PrepareChangeFile());
    if (m_fileOpen)
        OSTX_TRY(m_file->Close());
    // Cleared before the attempt, so that a failure below cannot leave the tracker believing it
    // has an open file.
    m_fileOpen = false;
    char name[24];
    ComputeChangeFileName(name);
    OSTX_TRY(OpenWorkingFile(m_params.platformExtender, m_file.get(), name, m_params.namePrefix,
                             create));
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    if (!open)
        return create ? kErrFileCannotCreate : kResultOk;
    m_fileOpen = true;
    return m_file->SetBufferSize(kFileBufferSize);
}

ResultCode DXmlChangeTracker::InitializeChangeFile(bool create) {
    OSTX_TRY(OpenFile(create));
    if (!m_fileOpen)
        return kResultOk;
    // The header is one u32, the offset of the current record. Zero means that no record is
    // current.
    if (create) {
        m_currentChangeOffset = 0;
        OSTX_TRY(m_file->Seek(0u));
        OSTX_TRY(m_file->WriteUInt32(0));
        return kResultOk;
    }
    uint32_t current = 0;
    OSTX_TRY(ReadU32At(0, &current));
    m_currentChangeOffset = current;
    // The header may name a record newer than the state being loaded. With records 2, 6 and 9, a
    // header at 9 and a load at change 7, the walk stops at 6, and 9 remains ahead as a change
    // that can be redone.
    return SeekToChange(m_changeNumber);
}

ResultCode DXmlChangeTracker::ReadU32At(unsigned position, uint32_t* value) {
    *value = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    // What a crash may have left: a field that the file cannot hold is damage, not data.
    if (position > size || size - position < 4)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(m_file->Seek(position));
    return m_file->ReadUInt32(value);
}

// Tells whether a record header starts at `offset`: the whole header must fit in the file and
// begin with the magic. Offset 0, the sign for "no record", fails the first test. The size
// comparison must precede the subtraction, which would otherwise wrap.
bool DXmlChangeTracker::IsValidChange(unsigned offset) {
    if (offset < kHeaderSize || !m_fileOpen)
        return false;
    unsigned size = 0;
    if (m_file->GetFileSize(&size) != kResultOk || offset > size ||
        size - offset < kRecordHeaderSize)
        return false;
    uint32_t magic = 0;
    return ReadU32At(offset, &magic) == kResultOk && magic == kChangeMagic;
}

// A record header holds four u32 fields: magic at 0, change number at 4, offset of the next record
// at 8 and offset of the previous one at 12. A link of 0 means there is none.
ResultCode DXmlChangeTracker::GetChangeID(unsigned offset, uint32_t* id) {
    if (!id)
        return kErrMissingObject;
    return ReadU32At(offset + 4, id);
}

ResultCode DXmlChangeTracker::GetNextChangeOffset(unsigned offset, uint32_t* next) {
    if (!next)
        return kErrMissingObject;
    return ReadU32At(offset + 8, next);
}

ResultCode DXmlChangeTracker::GetPrevChangeOffset(unsigned offset, uint32_t* previous) {
    if (!previous)
        return kErrMissingObject;
    return ReadU32At(offset + 12, previous);
}

// This moves the file position, so a caller that goes on writing a record has to seek back.
// RecordCurrDiff and EndChange do so through m_writePos.
ResultCode DXmlChangeTracker::WriteNextChangeOffset(unsigned offset, uint32_t next) {
    OSTX_TRY(m_file->Seek(offset + 8));
    return m_file->WriteUInt32(next);
}

// Makes the newest record with a number of at most `changeNumber` current, by following the
// previous links from the current record. It only walks backwards, so it cannot find a record
// later than the current one.
ResultCode DXmlChangeTracker::SeekToChange(unsigned changeNumber) {
    m_changeNumber = changeNumber;
    if (changeNumber == 0 || m_currentChangeOffset == 0) {
        m_currentChangeOffset = 0;
        return m_file->Seek(kHeaderSize);
    }
    unsigned offset = m_currentChangeOffset;
    // Records are linked backwards to strictly smaller offsets, so the walk ends.
    while (offset != 0) {
        if (!IsValidChange(offset))
            return kErrWordChangeFileDamaged;
        uint32_t id = 0;
        OSTX_TRY(GetChangeID(offset, &id));
        if (id <= changeNumber)
            break;
        uint32_t previous = 0;
        OSTX_TRY(GetPrevChangeOffset(offset, &previous));
        if (previous >= offset)
            return kErrWordChangeFileDamaged;
        offset = previous;
    }
    m_currentChangeOffset = offset;
    if (offset == 0)
        return m_file->Seek(kHeaderSize);
    return m_file->Seek(offset);
}

// A record does not store its length. It ends where its next link points or, for the last record,
// at the end of the file. That is why EndChange cuts off anything behind the end marker.
ResultCode DXmlChangeTracker::SeekToEndOfChange(unsigned recordOffset) {
    if (recordOffset == 0)
        return m_file->Seek(kHeaderSize);
    uint32_t next = 0;
    OSTX_TRY(GetNextChangeOffset(recordOffset, &next));
    if (next != 0) {
        unsigned size = 0;
        OSTX_TRY(m_file->GetFileSize(&size));
        if (next <= recordOffset || next > size)
            return kErrWordChangeFileDamaged;
        return m_file->Seek(next);
    }
    return m_file->Seek(VFile::kFromEnd, 0);
}

// Drops everything after the current record, which after an undo means the records that could be
// redone. With no current record only the header remains.
ResultCode DXmlChangeTracker::TruncateChangeFile() {
    if (!m_fileOpen)
        return kResultOk;
    // The end of the current record is where its next link points: found before the link
    // is cleared.
    OSTX_TRY(SeekToEndOfChange(m_currentChangeOffset));
    unsigned position = 0;
    OSTX_TRY(m_file->Tell(&position));
    if (m_currentChangeOffset != 0)
        OSTX_TRY(WriteNextChangeOffset(m_currentChangeOffset, 0));
    return m_file->SetFileSize(position);
}

ResultCode DXmlChangeTracker::StartChange() {
    // Repeated calls within one change do not advance the number again. The record header is only
    // marked as pending, so a change that never touches this part leaves no record.
    if (!m_inChange) {
        m_inChange = true;
        m_changeHeaderPending = true;
        ++m_changeNumber;
    }
    if (!m_changeHeaderPending || !m_fileOpen)
        return kResultOk;
    // Undone changes of this part that could have been redone are dropped once a new change
    // takes their number.
    uint32_t next = kHeaderSize;
    if (m_currentChangeOffset != 0)
        OSTX_TRY(GetNextChangeOffset(m_currentChangeOffset, &next));
    if (next == 0 || !IsValidChange(next))
        return kResultOk;
    uint32_t id = 0;
    OSTX_TRY(GetChangeID(next, &id));
    // A following record with another number stays for now. If 7 was undone and the new change is
    // 5, record 7 is dropped when this part writes a diff or when change 7 starts, whichever comes
    // first.
    if (id != m_changeNumber)
        return kResultOk;
    return TruncateChangeFile();
}

ResultCode DXmlChangeTracker::InitializeCurrDiff() {
    if (m_currDiff)
        return kResultOk;
    std::unique_ptr<DXmlDiff> diff(new (std::nothrow) DXmlDiff);
    if (!diff)
        return kErrWordStoreNoMemory;
    diff->data.reset(new (std::nothrow) char[m_bufferSize]);
    if (!diff->data)
        return kErrWordStoreNoMemory;
    m_currDiff = std::move(diff);
    ClearCurrDiff();
    return kResultOk;
}

// Empties the diff but leaves m_diffPending alone. Callers have to set that flag themselves, and
// only after the pending bytes are written or given up.
void DXmlChangeTracker::ClearCurrDiff() {
    if (!m_currDiff)
        return;
    m_currDiff->kind = 0;
    m_currDiff->offset = DXmlDiff::kNoOffset;
    m_currDiff->length = 0;
    std::memset(m_currDiff->data.get(), 0, m_bufferSize);
}

// Notes inserted bytes in the pending diff without touching the stream. `count` may not exceed the
// diff buffer, so larger insertions must come in pieces, as InsertAndTrack sends them.
ResultCode DXmlChangeTracker::RecordInsertion(unsigned offset, unsigned count, const void* bytes) {
    OSTX_TRY(InitializeCurrDiff());
    if (count > m_bufferSize || (count != 0 && !bytes))
        return kErrBadArgument;
    DXmlDiff& d = *m_currDiff;
    // An insertion that starts just where the pending one ends is joined to it, so a run of typing
    // becomes one diff: 3 bytes at 100 followed by 2 bytes at 103 give 5 bytes at 100.
    if (m_diffPending && d.kind == DXmlDiff::kInsertion && offset == d.offset + d.length &&
        d.length + count < m_bufferSize) {
        std::memcpy(d.data.get() + d.length, bytes, count);
        d.length += count;
        return kResultOk;
    }
    // The pending diff must reach the file before it is replaced; when it cannot, it stays
    // pending and this edit is refused, so that the file describes every edit made.
    if (m_diffPending)
        OSTX_TRY(RecordCurrDiff());
    ClearCurrDiff();
    d.kind = DXmlDiff::kInsertion;
    d.offset = offset;
    d.length = count;
    if (count != 0)
        std::memcpy(d.data.get(), bytes, count);
    // The generation counts diffs begun, not edits. A merge leaves it unchanged, and RollBack
    // relies on that to tell merged bytes from a new diff.
    ++m_generation;
    m_diffPending = true;
    return kResultOk;
}

ResultCode DXmlChangeTracker::RecordDeletion(unsigned offset, unsigned count, const void* bytes) {
    OSTX_TRY(InitializeCurrDiff());
    if (count > m_bufferSize || (count != 0 && !bytes))
        return kErrBadArgument;
    DXmlDiff& d = *m_currDiff;
    // Deletions merge towards the front, as with repeated backspace. With 2 bytes at 50 pending,
    // deleting 3 bytes at 47 fits because 47 + 3 = 50, and the result is 5 bytes at 47. Deleting
    // again at the same offset starts a new diff.
    if (m_diffPending && d.kind == DXmlDiff::kDeletion && offset + count == d.offset &&
        d.length + count < m_bufferSize) {
        // The older bytes lie behind the new ones in the text, so they move up to make room at the
        // front. The ranges can overlap, hence memmove.
        std::memmove(d.data.get() + count, d.data.get(), d.length);
        std::memcpy(d.data.get(), bytes, count);
        d.length += count;
        d.offset = offset;
        return kResultOk;
    }
    if (m_diffPending)
        OSTX_TRY(RecordCurrDiff());
    ClearCurrDiff();
    d.kind = DXmlDiff::kDeletion;
    d.offset = offset;
    d.length = count;
    if (count != 0)
        std::memcpy(d.data.get(), bytes, count);
    ++m_generation;
    m_diffPending = true;
    return kResultOk;
}

// Writes the record header when the first diff of a change needs it, creating the file if
// necessary. Later calls in the same change do nothing, because the pending flag is cleared once
// everything has succeeded.
ResultCode DXmlChangeTracker::WriteStartChange() {
    if (!m_inChange || !m_changeHeaderPending)
        return kResultOk;
    if (!m_fileOpen)
        OSTX_TRY(InitializeChangeFile(true));
    OSTX_TRY(SeekToEndOfChange(m_currentChangeOffset));
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->Tell(&position));
    OSTX_TRY(m_file->GetFileSize(&size));
    // Whatever follows the current record consists of undone changes or remains of a failed write.
    // The new record takes its place, so redo of those changes ends here.
    if (size > position) {
        OSTX_TRY(m_file->SetFileSize(position));
        OSTX_TRY(m_file->Seek(position));
    }
    uint8_t header[kRecordHeaderSize];
    put_le32(kChangeMagic, header);
    put_le32(m_changeNumber, header + 4);
    put_le32(0, header + 8);
    // The previous link is final now. The next link stays 0 until a later record is appended and
    // fills it in.
    put_le32(m_currentChangeOffset, header + 12);
    OSTX_TRY(m_file->Write(kRecordHeaderSize, header));
    if (m_currentChangeOffset != 0)
        OSTX_TRY(WriteNextChangeOffset(m_currentChangeOffset, position));
    // The new offset is kept apart from m_currentChangeOffset until EndChange, so the current
    // record is still the last completed one while this one is being written.
    m_newChangeOffset = position;
    m_writePos = position + kRecordHeaderSize;
    m_headerEnd = m_writePos;
    m_changeHeaderPending = false;
    return kResultOk;
}

// Appends the pending diff to the open record as kind (u8), offset (u32), length (u32) and the
// bytes. Outside a change nothing is written, although the result is kResultOk.
ResultCode DXmlChangeTracker::RecordCurrDiff() {
    if (!m_currDiff)
        return kErrBadArgument;
    if (!m_inChange)
        return kResultOk;
    OSTX_TRY(WriteStartChange());
    const DXmlDiff& d = *m_currDiff;
    uint8_t head[kDiffHeaderSize];
    head[0] = d.kind;
    put_le32(d.offset, head + 1);
    put_le32(d.length, head + 5);
    // Written from the known end of the record, so that a write that failed part-way is
    // simply written again.
    OSTX_TRY(m_file->Seek(m_writePos));
    OSTX_TRY(m_file->Write(kDiffHeaderSize, head));
    if (d.length != 0)
        OSTX_TRY(m_file->Write(d.length, d.data.get()));
    // The position advances only after both writes have succeeded. This is what lets a repeated
    // call overwrite a partial diff.
    m_writePos += kDiffHeaderSize + d.length;
    m_writtenGeneration = m_generation;
    m_writtenEnd = m_writePos;
    m_diffPending = false;
    return kResultOk;
}

ResultCode DXmlChangeTracker::EndChange() {
    // A write that fails leaves the change open with its diff pending, so that calling
    // EndChange again completes the record: the file never loses an edit the stream has.
    if (m_diffPending && m_currDiff) {
        OSTX_TRY(RecordCurrDiff());
        ClearCurrDiff();
    }
    // A cleared pending flag means a record was begun, and only then is there something to
    // terminate. A change without diffs merely resets the flags below.
    if (m_inChange && !m_changeHeaderPending) {
        OSTX_TRY(m_file->Seek(m_writePos));
        OSTX_TRY(m_file->WriteUInt32(kEndMarker));
        // Bytes of a write that failed and was not repeated may lie behind the marker.
        unsigned size = 0;
        OSTX_TRY(m_file->GetFileSize(&size));
        if (size > m_writePos + 4)
            OSTX_TRY(m_file->SetFileSize(m_writePos + 4));
        // The header follows at the next flush: written now, it would move the file's window
        // to its start and back for every change, and nothing reaches the disk before the
        // flush either way.
        m_currentChangeOffset = m_newChangeOffset;
        m_headerDirty = true;
    }
    m_inChange = false;
    m_changeHeaderPending = false;
    return kResultOk;
}

// Captures the tracker's state before an edit. InsertAndTrack and RemoveAndTrack take a mark first
// and pass it to RollBack if recording or the stream edit fails.
DXmlChangeTracker::Mark DXmlChangeTracker::GetMark() const {
    Mark mark;
    mark.generation = m_generation;
    if (m_currDiff) {
        mark.kind = m_currDiff->kind;
        mark.offset = m_currDiff->offset;
        mark.length = m_currDiff->length;
    }
    mark.diffPending = m_diffPending;
    mark.headerPending = m_changeHeaderPending;
    mark.writePos = m_writePos;
    return mark;
}

void DXmlChangeTracker::RollBack(const Mark& mark) {
    if (!m_currDiff)
        return;
    DXmlDiff& d = *m_currDiff;
    if (m_generation == mark.generation) {
        // Only merges happened: take the merged bytes off again.
        if (d.kind == DXmlDiff::kDeletion && d.length > mark.length) {
            // Merged deletions sit at the front, so the bytes of the mark have to move back down.
            // With length 5 now and 2 at the mark, the last 2 bytes move down by 3. Merged
            // insertions sit at the end, where restoring the length is enough.
            const unsigned added = d.length - mark.length;
            std::memmove(d.data.get(), d.data.get() + added, mark.length);
        }
        d.kind = mark.kind;
        d.offset = mark.offset;
        d.length = mark.length;
        m_diffPending = mark.diffPending;
        return;
    }
    // New diffs began: the one pending at the mark was written and stays; what this edit
    // wrote after it is overwritten by the next write.
    ClearCurrDiff();
    m_diffPending = false;
    if (mark.diffPending && m_writtenGeneration == mark.generation)
        m_writePos = m_writtenEnd;
    else if (mark.headerPending && !m_changeHeaderPending)
        m_writePos = m_headerEnd;
    else
        m_writePos = mark.writePos;
}

// Walks a record once from front to back and notes where each diff starts. Diffs vary in length
// and have no back links, so undo needs this list to visit them in reverse.
ResultCode DXmlChangeTracker::CacheDiffOffsets(unsigned recordOffset, bool backwards) {
    m_diffOffsets.clear();
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    unsigned position = recordOffset + kRecordHeaderSize;
    // Each diff is checked against the file and the diff buffer before it is trusted: a change
    // cut short by a crash has no end marker and cannot be replayed.
    for (;;) {
        uint32_t word = 0;
        // For a diff this word is the kind byte plus the low three bytes of the offset, so
        // kEndMarker must stay a value that no such combination gives. The read also proves that
        // `position` lies within the file, so the subtraction below cannot wrap.
        OSTX_TRY(ReadU32At(position, &word));
        if (word == kEndMarker)
            break;
        if (size - position < kDiffHeaderSize)
            return kErrWordChangeFileDamaged;
        uint8_t head[kDiffHeaderSize];
        OSTX_TRY(m_file->Seek(position));
        OSTX_TRY(m_file->Read(kDiffHeaderSize, head));
        const uint32_t length = get_ule32(head + 5);
        if ((head[0] != DXmlDiff::kInsertion && head[0] != DXmlDiff::kDeletion) ||
            length > m_bufferSize || length > size - position - kDiffHeaderSize)
            return kErrWordChangeFileDamaged;
        m_diffOffsets.push_back(position);
        position += kDiffHeaderSize + length;
    }
    m_walkingBackwards = backwards;
    // Backwards the index is one past the diff to read next, forwards it is that diff itself.
    // GetNextDiff follows the same convention.
    m_nextDiffIndex = backwards ? unsigned(m_diffOffsets.size()) : 0;
    return kResultOk;
}

// Prepares the change numbered m_changeNumber for undo and steps back past it. `loaded` stays
// false when this part has no record of that number, which is normal for a change made elsewhere
// in the model.
ResultCode DXmlChangeTracker::LoadPrevChange(bool* loaded) {
    if (loaded)
        *loaded = false;
    m_noChangeLoaded = true;
    ResultCode rc = kResultOk;
    if (!m_inChange && m_fileOpen && IsValidChange(m_currentChangeOffset)) {
        uint32_t id = 0;
        rc = GetChangeID(m_currentChangeOffset, &id);
        if (rc == kResultOk && id == m_changeNumber) {
            uint32_t previous = 0;
            rc = CacheDiffOffsets(m_currentChangeOffset, true);
            if (rc == kResultOk)
                rc = GetPrevChangeOffset(m_currentChangeOffset, &previous);
            // Records are only ever appended, so a previous link must point to a smaller offset.
            // It is checked before the current offset moves.
            if (rc == kResultOk && previous >= m_currentChangeOffset)
                rc = kErrWordChangeFileDamaged;
            if (rc == kResultOk) {
                m_currentChangeOffset = previous;
                m_noChangeLoaded = false;
                if (loaded)
                    *loaded = true;
            }
        }
    }
    // The number steps down whether or not a record was found, to keep pace with the model. With
    // records 3 and 7, undoing 7 makes record 3 current, the undos of 6, 5 and 4 find nothing, and
    // the undo of 3 replays it.
    if (m_changeNumber > 0)
        --m_changeNumber;
    return rc;
}

// The counterpart for redo. The number goes up first, and the record after the current one is
// loaded only if it carries exactly that number. With no current record the search starts at the
// first record, right behind the header.
ResultCode DXmlChangeTracker::LoadNextChange(bool* loaded) {
    if (loaded)
        *loaded = false;
    m_noChangeLoaded = true;
    ++m_changeNumber;
    if (m_inChange || !m_fileOpen)
        return kResultOk;
    uint32_t next = kHeaderSize;
    if (m_currentChangeOffset != 0)
        OSTX_TRY(GetNextChangeOffset(m_currentChangeOffset, &next));
    if (next == 0 || !IsValidChange(next))
        return kResultOk;
    if (m_currentChangeOffset != 0 && next <= m_currentChangeOffset)
        return kErrWordChangeFileDamaged;
    uint32_t id = 0;
    OSTX_TRY(GetChangeID(next, &id));
    if (id != m_changeNumber)
        return kResultOk;
    // The diffs are checked before the record becomes current, so a damaged record leaves
    // m_currentChangeOffset where it was.
    OSTX_TRY(CacheDiffOffsets(next, false));
    m_currentChangeOffset = next;
    m_noChangeLoaded = false;
    if (loaded)
        *loaded = true;
    return kResultOk;
}

// Hands out the loaded change's diffs one by one, last first for undo. A null diff with kResultOk
// marks the end. The diff belongs to the tracker and shares the buffer used for recording, so its
// content lasts only until the next call.
ResultCode DXmlChangeTracker::GetNextDiff(DXmlDiff** diff) {
    if (!diff)
        return kErrMissingObject;
    *diff = nullptr;
    OSTX_TRY(InitializeCurrDiff());
    const bool exhausted = m_walkingBackwards ? m_nextDiffIndex == 0
                                              : m_nextDiffIndex >= m_diffOffsets.size();
    if (m_noChangeLoaded || exhausted) {
        ClearCurrDiff();
        return kResultOk;
    }
    const unsigned index = m_walkingBackwards ? m_nextDiffIndex - 1 : m_nextDiffIndex;
    uint8_t head[kDiffHeaderSize];
    OSTX_TRY(m_file->Seek(m_diffOffsets[index]));
    OSTX_TRY(m_file->Read(kDiffHeaderSize, head));
    DXmlDiff& d = *m_currDiff;
    d.kind = head[0];
    d.offset = get_ule32(head + 1);
    d.length = get_ule32(head + 5);
    // The data array holds just m_bufferSize bytes, and that size can be changed after the offsets
    // were cached, so the length is tested again before the read.
    if (d.length > m_bufferSize)
        return kErrWordChangeFileDamaged;
    if (d.length != 0)
        OSTX_TRY(m_file->Read(d.length, d.data.get()));
    m_nextDiffIndex = m_walkingBackwards ? m_nextDiffIndex - 1 : m_nextDiffIndex + 1;
    *diff = &d;
    return kResultOk;
}

// Stores the current record's offset in the header, unless the file is to be deleted, and closes
// the file. Closing goes ahead even if the header write failed, and the earlier error is the one
// returned.
ResultCode DXmlChangeTracker::UnLoad(bool deleteFile) {
    if (!m_file || !m_fileOpen)
        return kResultOk;
    ResultCode rc = kResultOk;
    if (!deleteFile) {
        rc = m_file->Seek(0u);
        if (rc == kResultOk)
            rc = m_file->WriteUInt32(m_currentChangeOffset);
        if (rc == kResultOk)
            m_headerDirty = false;
    }
    const ResultCode closed = CloseWorkingFile(m_params.platformExtender, m_file.get(), deleteFile);
    m_fileOpen = false;
    return rc != kResultOk ? rc : closed;
}

ResultCode DXmlChangeTracker::FlushChangeFile() {
    if (!m_fileOpen)
        return kResultOk;
    // The header goes into the file buffer before the flush, so one flush covers both the records
    // and the offset that leads to them.
    if (m_headerDirty) {
        OSTX_TRY(m_file->Seek(0u));
        OSTX_TRY(m_file->WriteUInt32(m_currentChangeOffset));
        m_headerDirty = false;
    }
    return m_file->FlushBuffer();
}

// Sets the number back to 0 and, if the file is open, empties it down to a zero header. The file
// stays open for the next change.
ResultCode DXmlChangeTracker::ResetChangeFile() {
    m_changeNumber = 0;
    m_currentChangeOffset = 0;
    if (!m_fileOpen)
        return kResultOk;
    m_headerDirty = false;
    OSTX_TRY(m_file->SetFileSize(0));
    OSTX_TRY(m_file->Seek(0u));
    return m_file->WriteUInt32(0);
}

// ---------------------------------------------------------------------------------------------
// The part data object.

DXmlDataObject::DXmlDataObject() = default;

DXmlDataObject::~DXmlDataObject() = default;

ResultCode DXmlDataObject::Load(XmlDataLoadParams* params, unsigned partType) {
    m_partType = partType;
    if (!params)
        return kErrMissingObject;
    // Without a table stream neither the buffer nor the tracker is created. The other methods test
    // for this and then do nothing, returning kResultOk.
    IZuvShiftStream* stream = params->base.tableStream;
    if (!stream)
        return kResultOk;
    m_streamBuffer.reset(new (std::nothrow) DStreamBuffer);
    m_tracker.reset(new (std::nothrow) DXmlChangeTracker);
    if (!m_streamBuffer || !m_tracker)
        return kErrWordStoreNoMemory;
    unsigned size = 0;
    OSTX_TRY(stream->GetSize(&size));
    DListenerManager* listeners = params->base.platformExtender
                                      ? params->base.platformExtender->GetListenerManager()
                                      : params->base.listenerManager;
    // The region spans the whole stream from offset 0, so a position in the region is also an
    // offset in the part's XML.
    OSTX_TRY(m_streamBuffer->Load(stream, listeners, DStreamBuffer::kNoStructure, 0, size,
                                  m_windowSize, m_windowPercent));
    OSTX_TRY(m_tracker->Load(params, partType));
    // The buffer must hold at least kTrackChunk bytes, since RecordInsertion and RecordDeletion
    // refuse anything larger.
    return m_tracker->SetBufferSize(DXmlChangeTracker::kDefaultDiffBufferSize);
}

ResultCode DXmlDataObject::UnLoad(bool deleteFiles) {
    return m_tracker ? m_tracker->UnLoad(deleteFiles) : kResultOk;
}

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

// Nothing needs adjusting: the region starts at stream offset 0, and the recorded diff offsets
// count from there.
ResultCode DXmlDataObject::ShiftDataPosition(unsigned, int, const IZuvShiftStream*) {
    return kResultOk;
}

ResultCode DXmlDataObject::Undo() {
    return Undo(nullptr);
}

ResultCode DXmlDataObject::Redo() {
    return Redo(nullptr);
}

ResultCode DXmlDataObject::Undo(bool* done) {
    return Replay(true, done);
}

ResultCode DXmlDataObject::Redo(bool* done) {
    return Replay(false, done);
}

// Applies one recorded change directly to the stream buffer, bypassing the tracker so that the
// replay is not itself recorded. `done` stays false when this part had no record for the change.
ResultCode DXmlDataObject::Replay(bool backwards, bool* done) {
    if (done)
        *done = false;
    if (!m_streamBuffer || !m_tracker)
        return kResultOk;
    bool loaded = false;
    OSTX_TRY(backwards ? m_tracker->LoadPrevChange(&loaded) : m_tracker->LoadNextChange(&loaded));
    if (!loaded)
        return kResultOk;
    for (;;) {
        DXmlDiff* diff = nullptr;
        OSTX_TRY(m_tracker->GetNextDiff(&diff));
        if (!diff)
            break;
        // Each offset is valid for the text as it was when that diff was made, so order matters.
        // After inserting 3 bytes at 10 and deleting 2 at 4, undo must first put back the 2 at 4,
        // which returns the inserted bytes to 10.
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(diff->offset)));
        // Redo repeats the recorded kind and undo reverses it: an undone insertion is removed, an
        // undone deletion is inserted again from the saved bytes.
        const bool insert = (diff->kind == DXmlDiff::kInsertion) != backwards;
        if (insert)
            OSTX_TRY(m_streamBuffer->InsertData(diff->length, diff->data.get()));
        else
            OSTX_TRY(m_streamBuffer->RemoveData(diff->length));
    }
    if (done)
        *done = true;
    return kResultOk;
}

// Records the insertion first and edits the stream second, so a refused record leaves the text
// untouched and a failed edit can be rolled back in the tracker. Each chunk starts where the last
// one ended and can therefore merge with it.
ResultCode DXmlDataObject::InsertAndTrack(const char* bytes, unsigned count) {
    if (!m_streamBuffer || !m_tracker)
        return kResultOk;
    if (count == 0)
        return kResultOk;
    if (!bytes)
        return kErrBadArgument;
    const unsigned p = m_streamBuffer->GetPosition();
    const DXmlChangeTracker::Mark mark = m_tracker->GetMark();
    for (unsigned done = 0; done < count; done += kTrackChunk) {
        const unsigned n = std::min(kTrackChunk, count - done);
        const ResultCode rc = m_tracker->RecordInsertion(p + done, n, bytes + done);
        if (rc != kResultOk) {
            m_tracker->RollBack(mark);
            return rc;
        }
    }
    const ResultCode rc = m_streamBuffer->InsertData(count, bytes);
    if (rc != kResultOk)
        m_tracker->RollBack(mark);
    return rc;
}

ResultCode DXmlDataObject::RemoveAndTrack(unsigned count) {
    if (!m_streamBuffer || !m_tracker)
        return kResultOk;
    if (count == 0)
        return kResultOk;
    if (!m_removeBuffer) {
        m_removeBuffer.reset(new (std::nothrow) char[kTrackChunk]);
        if (!m_removeBuffer)
            return kErrWordStoreNoMemory;
    }
    const unsigned p = m_streamBuffer->GetPosition();
    const unsigned length = m_streamBuffer->GetLength();
    // Comparing `count` with length - p avoids the overflow that p + count could have.
    // kToStreamEnd is a marker and not a length, so it is left out of the comparison.
    if (length != DStreamBuffer::kToStreamEnd && (p > length || count > length - p))
        return kErrWordStoreOutOfStream;
    const DXmlChangeTracker::Mark mark = m_tracker->GetMark();
    ResultCode rc = kResultOk;
    // From the end backwards, so that the chunks merge into one deletion diff.
    unsigned end = p + count;
    // The bytes are saved before they are removed, because undo needs them. For two and a half
    // chunks this reads the last full chunk, then the full one before it, then the half at p.
    while (end > p && rc == kResultOk) {
        const unsigned n = std::min(kTrackChunk, end - p);
        const unsigned start = end - n;
        rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start));
        if (rc == kResultOk)
            rc = m_streamBuffer->ReadData(m_removeBuffer.get(), n);
        if (rc == kResultOk)
            rc = m_tracker->RecordDeletion(start, n, m_removeBuffer.get());
        end = start;
    }
    // Reading moved the position, and RemoveData works from the current one. It is put back after
    // a failure too, so the caller finds it where it was.
    const ResultCode placed = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(p));
    if (rc == kResultOk)
        rc = placed;
    if (rc == kResultOk)
        rc = m_streamBuffer->RemoveData(count);
    if (rc != kResultOk)
        m_tracker->RollBack(mark);
    return rc;
}

// Lets an XML reader pull its input from a stream buffer: `context` must be a DStreamBuffer. `got`
// is preset to `wanted` because this form of ReadData takes its count through that pointer.
unsigned DXmlDataObject::StreamBufferXMLCallback(void* context, unsigned wanted, char* buffer,
                                                 unsigned* got) {
    auto* streamBuffer = static_cast<DStreamBuffer*>(context);
    *got = wanted;
    return streamBuffer->ReadData(buffer, got);
}
