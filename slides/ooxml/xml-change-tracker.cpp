/*
 * Records the byte edits of one part in a change file and plays them back for undo and redo. While
 * a change is open, edits gather in a single in-memory diff that is written out when the next edit
 * cannot join it; closing the change writes the end marker and then names the new record in the
 * file's header. Replay steps to a neighbouring record, lists the offsets of its diffs and hands
 * them out one at a time. Recording and replay share the same diff buffer. The records form a
 * doubly linked list, and the current offset and the change counter say where in it the part
 * stands.
 */
#include "slides/ooxml/xml-change-tracker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"

namespace Brommel_Ostrane_Stagewell {

DXmlChangeTracker::DXmlChangeTracker() = default;
// The file, the log and the manager are plain pointers and are not released here. A diff still
// pending is not written either, so EndChange has to come first.
DXmlChangeTracker::~DXmlChangeTracker() = default;

// ---- file access ----

ResultCode DXmlChangeTracker::FileSize(unsigned* size) {
    return m_file->GetFileSize(size);
}

ResultCode DXmlChangeTracker::ReadAt(unsigned offset, void* bytes, unsigned count) {
    unsigned size = 0;
    OSTX_TRY(FileSize(&size));
    // The sum is taken in 64 bits because offsets come from the file: 0xFFFFFFF0 + 20 would wrap
    // to 4 in 32 bits and pass the check.
    if (uint64_t(offset) + count > size)
        return kErrPptxMalformedChanges;
    OSTX_TRY(m_file->Seek(offset));
    unsigned got = 0;
    OSTX_TRY(m_file->Read(count, bytes, &got));
    return got == count ? kResultOk : kErrPptxMalformedChanges;
}

ResultCode DXmlChangeTracker::WriteAt(unsigned offset, const void* bytes, unsigned count) {
    OSTX_TRY(m_file->Seek(offset));
    unsigned written = 0;
    OSTX_TRY(m_file->Write(count, bytes, &written));
    // A short write without an error code is reported as a full disk. Unlike ReadAt there is no
    // bounds check, since records grow the file by writing at its end.
    return written == count ? kResultOk : kErrFileDiskFull;
}

ResultCode DXmlChangeTracker::WriteU32At(unsigned offset, uint32_t value) {
    uint8_t bytes[4];
    put_le32(value, bytes);
    return WriteAt(offset, bytes, 4);
}

// Fields come out in file order: signature, id, GUID, next, previous. Callers that patch the next
// link therefore write at record + 12.
ResultCode DXmlChangeTracker::ReadRecordHeader(unsigned offset, uint32_t fields[5]) {
    if (offset < kHeaderSize)
        return kErrPptxMalformedChanges;
    uint8_t bytes[kRecordHeaderSize];
    OSTX_TRY(ReadAt(offset, bytes, sizeof bytes));
    ByteReader r(bytes, sizeof bytes);
    for (int i = 0; i < 5; ++i)
        fields[i] = r.U32LE();
    if (fields[0] != kRecordSignature)
        return kErrPptxMalformedChanges;
    // Records are appended: the next one lies behind, the previous one before.
    if ((fields[3] != 0 && fields[3] <= offset) || (fields[4] != 0 && fields[4] >= offset))
        return kErrPptxMalformedChanges;
    return kResultOk;
}

// A failed read counts as invalid too, so a caller cannot tell a damaged record from an I/O error
// here.
bool DXmlChangeTracker::IsValidChange(unsigned offset) {
    uint32_t fields[5];
    return m_file && offset != 0 && ReadRecordHeader(offset, fields) == kResultOk;
}

// This and the three readers below need an open file; IsValidChange is the one that tests for it.
// The output is written only once the header has passed its checks, so on failure the caller's
// value is unchanged.
ResultCode DXmlChangeTracker::GetChangeID(unsigned offset, uint32_t* id) {
    if (!id)
        return kErrPptxNoMemory;
    uint32_t fields[5];
    OSTX_TRY(ReadRecordHeader(offset, fields));
    *id = fields[1];
    return kResultOk;
}

ResultCode DXmlChangeTracker::GetChangeGUID(unsigned offset, uint32_t* guid) {
    if (!guid)
        return kErrPptxNoMemory;
    uint32_t fields[5];
    OSTX_TRY(ReadRecordHeader(offset, fields));
    *guid = fields[2];
    return kResultOk;
}

ResultCode DXmlChangeTracker::GetNextChangeOffset(unsigned offset, uint32_t* next) {
    if (!next)
        return kErrPptxNoMemory;
    uint32_t fields[5];
    OSTX_TRY(ReadRecordHeader(offset, fields));
    *next = fields[3];
    return kResultOk;
}

ResultCode DXmlChangeTracker::GetPrevChangeOffset(unsigned offset, uint32_t* previous) {
    if (!previous)
        return kErrPptxNoMemory;
    uint32_t fields[5];
    OSTX_TRY(ReadRecordHeader(offset, fields));
    *previous = fields[4];
    return kResultOk;
}

// ---- loading ----

ResultCode DXmlChangeTracker::EnsureDiffBuffer() {
    if (!m_diff.data) {
        m_diff.data.reset(new (std::nothrow) uint8_t[m_bufferSize]);
        if (!m_diff.data)
            return kErrPptxNoMemory;
    }
    return kResultOk;
}

ResultCode DXmlChangeTracker::SetBufferSize(unsigned size) {
    if (size == 0)
        return kErrBadArgument;
    // With no buffer yet, only the size is kept and EnsureDiffBuffer allocates by it later. A
    // pending diff refuses the change because the new buffer does not take over its bytes. The new
    // block is allocated before the old one goes, so running out of memory changes nothing.
    if (size != m_bufferSize && m_diff.data) {
        if (m_diffPending)
            return kErrRefusedInState;
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
        if (!data)
            return kErrPptxNoMemory;
        m_diff.data = std::move(data);
    }
    m_bufferSize = size;
    return kResultOk;
}

ResultCode DXmlChangeTracker::SetParentPartName(const char* name) {
    if (m_partName || !name || !*name)
        return kResultOk;
    const size_t length = std::strlen(name);
    m_partName.reset(new (std::nothrow) char[length + 1]);
    if (!m_partName)
        return kErrNoMemory;
    std::memcpy(m_partName.get(), name, length + 1);
    return kResultOk;
}

ResultCode DXmlChangeTracker::Load(const XmlDataLoadParams* params) {
    if (!params)
        return kErrBadArgument;
    m_log = params->genericChange;
    m_manager = params->tempFileManager;
    m_params = params->base;
    // The counter and the part name must be set before FindChangeFile: opening the file seeks to
    // the record for this counter.
    m_counter = params->base.changeId;
    OSTX_TRY(SetParentPartName(params->partName));
    OSTX_TRY(EnsureDiffBuffer());
    OSTX_TRY(FindChangeFile());
    if (m_log && m_log->IsChangeOpen())
        OSTX_TRY(StartChange());
    return kResultOk;
}

ResultCode DXmlChangeTracker::FindChangeFile() {
    if (!m_manager || !m_params.stream)
        return kResultOk;
    VFile* file = nullptr;
    const ResultCode rc = m_manager->GetChangeFile(m_params.stream, &file);
    // Having no change file is the normal state of a part not yet edited; WriteRecordHeader
    // creates one when the first diff is written.
    if (rc == kErrPptxNoChangeFile)
        return kResultOk;
    OSTX_TRY(rc);
    if (!file)
        return kErrMissingObject;
    m_file = file;
    return InitializeChangeFile(false);
}

ResultCode DXmlChangeTracker::CreateChangeFile() {
    if (!m_manager || !m_params.stream)
        return kErrNotInitialised;
    VFile* file = nullptr;
    OSTX_TRY(m_manager->CreateChangeFile(m_params.stream, &file));
    if (!file)
        return kErrMissingObject;
    m_file = file;
    return InitializeChangeFile(true);
}

ResultCode DXmlChangeTracker::InitializeChangeFile(bool created) {
    OSTX_TRY(m_file->SetBufferSize(kFileBufferSize));
    if (created) {
        m_current = 0;
        uint8_t header[kHeaderSize] = {};
        if (m_partName) {
            // At most 256 bytes of the name fit (260 - 4); a longer name is cut and then has no
            // terminating zero in the header.
            const size_t length = std::min<size_t>(std::strlen(m_partName.get()), kHeaderSize - 4);
            std::memcpy(header + 4, m_partName.get(), length);
        }
        OSTX_TRY(WriteAt(0, header, sizeof header));
    } else {
        uint8_t bytes[4];
        OSTX_TRY(ReadAt(0, bytes, 4));
        m_current = get_ule32(bytes);
        // The header's offset is checked before SeekToChange starts walking from it.
        if (m_current != 0 && !IsValidChange(m_current))
            return kErrPptxMalformedChanges;
    }
    // For a new file this finds a zero offset and leaves no record current. For an existing one it
    // steps back to the change the part was loaded at, which DestroyInvalidChanges then takes as
    // its starting point.
    OSTX_TRY(SeekToChange(m_counter));
    return created ? kResultOk : DestroyInvalidChanges();
}

// The walk starts at the record the file's header names and only follows previous links, so it
// never moves forward to a later record. With ids 3, 5 and 8 and the header naming 8, seeking to 6
// makes record 5 current and sets the counter to 6. Without a file only the counter moves.
ResultCode DXmlChangeTracker::SeekToChange(unsigned id) {
    if (!m_file) {
        m_counter = id;
        return kResultOk;
    }
    if (id == 0) {
        m_current = 0;
        m_counter = 0;
        return WriteU32At(0, 0);
    }
    uint8_t bytes[4];
    OSTX_TRY(ReadAt(0, bytes, 4));
    unsigned record = get_ule32(bytes);
    const unsigned named = record;
    // Each step goes to an earlier record, so the walk ends within the file.
    while (record != 0) {
        uint32_t fields[5];
        OSTX_TRY(ReadRecordHeader(record, fields));
        if (fields[1] <= id)
            break;
        record = fields[4];
    }
    m_current = record;
    m_counter = id;
    if (record != named)
        OSTX_TRY(WriteU32At(0, record));
    return kResultOk;
}

ResultCode DXmlChangeTracker::DestroyInvalidChanges() {
    unsigned size = 0;
    OSTX_TRY(FileSize(&size));
    // With no current record, the one that would follow is the first, which starts right behind
    // the header.
    unsigned candidate = kHeaderSize;
    if (m_current != 0)
        OSTX_TRY(GetNextChangeOffset(m_current, &candidate));
    if (candidate == 0 || candidate >= size || !IsValidChange(candidate))
        return kResultOk;
    uint32_t id = 0;
    uint32_t guid = 0;
    OSTX_TRY(GetChangeID(candidate, &id));
    OSTX_TRY(GetChangeGUID(candidate, &guid));
    // Without a log this value stands in for the GUID, so a following record is dropped unless it
    // carries exactly this one.
    uint32_t logGuid = 0xFFFFFFFF;
    if (m_log)
        OSTX_TRY(m_log->GetExistingChangeGuid(id, &logGuid));
    if (guid == logGuid)
        return kResultOk;
    // The record belongs to a change that was undone and replaced: it and all after it go.
    OSTX_TRY(m_file->SetFileSize(candidate));
    if (m_current != 0)
        OSTX_TRY(WriteU32At(m_current + 12, 0));
    return kResultOk;
}

// ---- recording ----

ResultCode DXmlChangeTracker::StartChange() {
    if (m_inChange)
        return kResultOk;
    m_inChange = true;
    m_headerPending = true;
    ++m_counter;
    return kResultOk;
}

ResultCode DXmlChangeTracker::EndOfRecord(unsigned recordOffset, unsigned* end) {
    // Offset 0 means no record, so the first one goes right behind the file's header, at 260.
    if (recordOffset == 0) {
        *end = kHeaderSize;
        return kResultOk;
    }
    uint32_t next = 0;
    OSTX_TRY(GetNextChangeOffset(recordOffset, &next));
    if (next != 0) {
        *end = next;
        return kResultOk;
    }
    return FileSize(end);
}

ResultCode DXmlChangeTracker::WriteRecordHeader() {
    if (!m_inChange || !m_headerPending)
        return kResultOk;
    if (!m_file)
        OSTX_TRY(CreateChangeFile());
    unsigned start = 0;
    // After an undo the current record still has its next link, so the start is that of the undone
    // record and the cut removes it. With no next link the start is the file's size and the cut
    // changes nothing.
    OSTX_TRY(EndOfRecord(m_current, &start));
    // Every record behind the current one belongs to undone changes: they go.
    OSTX_TRY(m_file->SetFileSize(start));
    uint8_t header[kRecordHeaderSize];
    put_le32(kRecordSignature, header);
    put_le32(m_counter, header + 4);
    put_le32(m_log ? m_log->GetActiveChangeGuid() : 0, header + 8);
    put_le32(0, header + 12);
    put_le32(m_current, header + 16);
    OSTX_TRY(WriteAt(start, header, sizeof header));
    // The link is set after the header it points to is written. The pending flag is cleared last,
    // so a failure in any step makes the next call do the header again.
    if (m_current != 0)
        OSTX_TRY(WriteU32At(m_current + 12, start));
    m_newRecord = start;
    m_writePosition = start + kRecordHeaderSize;
    m_headerPending = false;
    return kResultOk;
}

ResultCode DXmlChangeTracker::WriteCurrentDiff() {
    if (m_diff.kind == 0)
        return kErrBadArgument;
    if (!m_inChange)
        return kResultOk;
    OSTX_TRY(WriteRecordHeader());
    uint8_t head[kDiffHeaderSize];
    head[0] = m_diff.kind;
    put_le32(m_diff.position, head + 1);
    put_le32(m_diff.length, head + 5);
    // Written where the record's next diff belongs, so that a failed write is simply done again.
    OSTX_TRY(WriteAt(m_writePosition, head, sizeof head));
    OSTX_TRY(WriteAt(m_writePosition + kDiffHeaderSize, m_diff.data.get(), m_diff.length));
    // The position moves only when both writes succeeded. A 3-byte diff written at 280 takes 9 + 3
    // bytes, so the next one goes to 292.
    m_writePosition += kDiffHeaderSize + m_diff.length;
    m_diffPending = false;
    return kResultOk;
}

ResultCode DXmlChangeTracker::RecordInsertion(unsigned position, unsigned count,
                                              const void* bytes) {
    if (count > m_bufferSize || (!bytes && count != 0))
        return kErrBadArgument;
    if (count == 0)
        return kResultOk;
    OSTX_TRY(EnsureDiffBuffer());
    // An insertion joins the pending one when it starts where that ends: 3 bytes pending at 5 are
    // continued by an insertion at 8. This runs before SaveForMark because appending leaves the
    // bytes a mark refers to untouched.
    if (m_diffPending && m_diff.kind == DXmlDiff::kInsertion &&
        position == m_diff.position + m_diff.length && m_diff.length + count < m_bufferSize) {
        std::memcpy(m_diff.data.get() + m_diff.length, bytes, count);
        m_diff.length += count;
        return kResultOk;
    }
    // The mark's copy must be taken before the buffer is reused below. The pending diff is written
    // first as well, so if either step fails it is still whole.
    OSTX_TRY(SaveForMark());
    if (m_diffPending)
        OSTX_TRY(WriteCurrentDiff());
    m_diff.kind = DXmlDiff::kInsertion;
    m_diff.position = position;
    m_diff.length = count;
    std::memcpy(m_diff.data.get(), bytes, count);
    m_diffPending = true;
    return kResultOk;
}

ResultCode DXmlChangeTracker::RecordDeletion(unsigned position, unsigned count, const void* bytes) {
    if (count > m_bufferSize || (!bytes && count != 0))
        return kErrBadArgument;
    if (count == 0)
        return kResultOk;
    OSTX_TRY(EnsureDiffBuffer());
    // Unlike an insertion, a merged deletion shifts the bytes already in the buffer, so the mark's
    // copy is taken before the merge is tried.
    OSTX_TRY(SaveForMark());
    // Deletions join when the new one ends where the pending one starts, as with repeated
    // backspacing. With "cd" pending at 10, deleting "ab" at 8 gives one deletion of "abcd" at 8.
    if (m_diffPending && m_diff.kind == DXmlDiff::kDeletion &&
        uint64_t(position) + count == m_diff.position && m_diff.length + count < m_bufferSize) {
        std::memmove(m_diff.data.get() + count, m_diff.data.get(), m_diff.length);
        std::memcpy(m_diff.data.get(), bytes, count);
        m_diff.length += count;
        m_diff.position = position;
        return kResultOk;
    }
    if (m_diffPending)
        OSTX_TRY(WriteCurrentDiff());
    m_diff.kind = DXmlDiff::kDeletion;
    m_diff.position = position;
    m_diff.length = count;
    std::memcpy(m_diff.data.get(), bytes, count);
    m_diffPending = true;
    return kResultOk;
}

// The tracker keeps the pointer, so the mark must outlive its use, until RollBack or ReleaseMark.
// Only the diff's description is copied here; its bytes follow in SaveForMark if needed.
void DXmlChangeTracker::SetMark(Mark* mark) {
    mark->kind = m_diff.kind;
    mark->position = m_diff.position;
    mark->length = m_diff.length;
    mark->diffPending = m_diffPending;
    mark->headerPending = m_headerPending;
    mark->writePosition = m_writePosition;
    mark->saved = false;
    m_mark = mark;
}

ResultCode DXmlChangeTracker::SaveForMark() {
    // One copy per mark is enough, since later recordings overwrite bytes that came after it. A
    // mark set with no diff pending has no bytes to keep.
    if (!m_mark || m_mark->saved || !m_mark->diffPending || m_mark->length == 0)
        return kResultOk;
    if (!m_mark->data) {
        m_mark->data.reset(new (std::nothrow) uint8_t[m_bufferSize]);
        if (!m_mark->data)
            return kErrPptxNoMemory;
    }
    std::memcpy(m_mark->data.get(), m_diff.data.get(), m_mark->length);
    m_mark->saved = true;
    return kResultOk;
}

void DXmlChangeTracker::RollBack(const Mark& mark) {
    if (mark.headerPending && !m_headerPending && m_current != 0) {
        // The record started since is no longer reachable from the current one, so that a
        // redo never takes it for a change. Best effort: the file is failing already.
        (void)WriteU32At(m_current + 12, 0);
    }
    // Everything goes back to the mark: a diff written since is written again from there (what
    // lies behind the write position is overwritten or left unreachable), and a record header
    // written since is written again at the same place.
    m_diff.kind = mark.kind;
    m_diff.position = mark.position;
    m_diff.length = mark.length;
    m_diffPending = mark.diffPending;
    m_headerPending = mark.headerPending;
    m_writePosition = mark.writePosition;
    // Unsaved, the bytes are still in place: merges only append to an insertion.
    if (mark.saved)
        std::memcpy(m_diff.data.get(), mark.data.get(), mark.length);
    m_mark = nullptr;
}

ResultCode DXmlChangeTracker::EndChange() {
    if (!m_inChange)
        return kResultOk;
    if (m_diffPending)
        OSTX_TRY(WriteCurrentDiff());
    // A header still pending means no diff reached the file, so there is no record to complete and
    // the current one stays.
    if (!m_headerPending) {
        // The write position is not moved past the marker, so a repeated EndChange writes it at
        // the same place. The change is closed in memory only after both writes succeed.
        OSTX_TRY(WriteU32At(m_writePosition, kEndMarker));
        // The record counts once the file's header names it.
        OSTX_TRY(WriteU32At(0, m_newRecord));
        m_current = m_newRecord;
    }
    m_inChange = false;
    m_headerPending = false;
    m_diff.kind = 0;
    m_diff.length = 0;
    return kResultOk;
}

// ---- replay ----

ResultCode DXmlChangeTracker::CollectDiffOffsets(unsigned recordOffset, bool reverse) {
    m_diffOffsets.clear();
    unsigned size = 0;
    OSTX_TRY(FileSize(&size));
    unsigned at = recordOffset + kRecordHeaderSize;
    // Each diff moves the walk on by at least its header: it ends within the file.
    for (;;) {
        uint8_t head[kDiffHeaderSize];
        if (uint64_t(at) + 4 > size)
            return kErrPptxMalformedChanges;
        OSTX_TRY(ReadAt(at, head, 4));
        // A diff cannot be mistaken for the marker: stored low byte first, the marker begins with
        // 0x43, while a diff begins with 'I' (0x49) or 'D' (0x44).
        if (get_ule32(head) == kEndMarker)
            break;
        OSTX_TRY(ReadAt(at, head, kDiffHeaderSize));
        const uint8_t kind = head[0];
        const uint32_t length = get_ule32(head + 5);
        // The extra 4 bytes keep room for the end marker, so a record cut off behind its last diff
        // is refused before any of it is replayed.
        if ((kind != DXmlDiff::kInsertion && kind != DXmlDiff::kDeletion) ||
            length > m_bufferSize || uint64_t(at) + kDiffHeaderSize + length + 4 > size)
            return kErrPptxMalformedChanges;
        m_diffOffsets.push_back(at);
        at += kDiffHeaderSize + length;
    }
    m_reverse = reverse;
    // In reverse the index starts one past the last diff and GetNextDiff decrements before use:
    // with three diffs it hands out 2, 1, 0.
    m_diffIndex = reverse ? unsigned(m_diffOffsets.size()) : 0;
    return kResultOk;
}

ResultCode DXmlChangeTracker::LoadNextChange() {
    // The counter moves even when this part has no record for the change. At counter 4 with the
    // next record's id 7, the steps to 5 and 6 load nothing and the step to 7 loads it.
    ++m_counter;
    m_noChangeLoaded = true;
    if (m_inChange || !m_file)
        return kResultOk;
    unsigned candidate = kHeaderSize;
    if (m_current != 0)
        OSTX_TRY(GetNextChangeOffset(m_current, &candidate));
    if (candidate == 0 || !IsValidChange(candidate))
        return kResultOk;
    uint32_t id = 0;
    OSTX_TRY(GetChangeID(candidate, &id));
    if (id != m_counter)
        return kResultOk;
    // The diffs are checked before the record becomes current, so a damaged record leaves the
    // current offset as it was.
    OSTX_TRY(CollectDiffOffsets(candidate, false));
    m_current = candidate;
    m_noChangeLoaded = false;
    return WriteU32At(0, m_current);
}

ResultCode DXmlChangeTracker::LoadPrevChange() {
    m_noChangeLoaded = true;
    const unsigned counter = m_counter;
    m_counter = counter == 0 ? 0 : counter - 1;
    if (!m_file || m_inChange || m_current == 0)
        return kResultOk;
    uint32_t fields[5];
    OSTX_TRY(ReadRecordHeader(m_current, fields));
    // The record's id is compared with the counter from before the step. At counter 7, record 7 is
    // loaded for undo and the counter becomes 6; with record 5 current, only the counter moves.
    if (fields[1] != counter)
        return kResultOk;
    OSTX_TRY(CollectDiffOffsets(m_current, true));
    m_noChangeLoaded = false;
    // The undone record stays in the file, and its predecessor's next link still leads to it,
    // which is how LoadNextChange finds it again.
    m_current = fields[4];
    return WriteU32At(0, m_current);
}

// The diff handed out is the tracker's own buffer, valid until the next call or recording
// overwrites it. Running out of diffs also unloads the change, so further calls keep returning
// null.
ResultCode DXmlChangeTracker::GetNextDiff(const DXmlDiff** diff) {
    if (!diff)
        return kErrBadArgument;
    *diff = nullptr;
    if (m_noChangeLoaded)
        return kResultOk;
    if (m_reverse ? m_diffIndex == 0 : m_diffIndex >= m_diffOffsets.size()) {
        m_diff.kind = 0;
        m_diff.length = 0;
        m_noChangeLoaded = true;
        return kResultOk;
    }
    const unsigned at = m_reverse ? m_diffOffsets[--m_diffIndex] : m_diffOffsets[m_diffIndex++];
    OSTX_TRY(EnsureDiffBuffer());
    uint8_t head[kDiffHeaderSize];
    OSTX_TRY(ReadAt(at, head, kDiffHeaderSize));
    const uint32_t length = get_ule32(head + 5);
    // Checked again because SetBufferSize may have made the buffer smaller since the offsets were
    // collected.
    if (length > m_bufferSize)
        return kErrPptxMalformedChanges;
    OSTX_TRY(ReadAt(at + kDiffHeaderSize, m_diff.data.get(), length));
    m_diff.kind = head[0];
    m_diff.position = get_ule32(head + 1);
    m_diff.length = length;
    *diff = &m_diff;
    return kResultOk;
}

// ---- maintenance ----

ResultCode DXmlChangeTracker::FlushChangeFile() {
    return m_file ? m_file->FlushBuffer() : kResultOk;
}

ResultCode DXmlChangeTracker::ResetChangeFile() {
    m_current = 0;
    m_counter = 0;
    if (!m_file)
        return kResultOk;
    OSTX_TRY(m_file->SetFileSize(0));
    // The four bytes written back let the header's offset be read as "no record". The next
    // WriteRecordHeader sets the size to 260 before it writes a record.
    return WriteU32At(0, 0);
}

ResultCode DXmlChangeTracker::TruncateChangeFile() {
    if (!m_file)
        return kResultOk;
    // Clearing the link is enough here, because later records are reached only through it. With no
    // current record there is no link to clear: the first record is looked for at 260 directly, so
    // the file itself has to be cut.
    if (m_current != 0)
        return WriteU32At(m_current + 12, 0);
    unsigned size = 0;
    OSTX_TRY(FileSize(&size));
    return size > kHeaderSize ? m_file->SetFileSize(kHeaderSize) : kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
