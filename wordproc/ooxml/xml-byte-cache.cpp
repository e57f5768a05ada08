// The paragraph byte-offset cache of a .docx story and its change file.
#include "wordproc/ooxml/xml-byte-cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/plex.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/working-file.h"

namespace {
// A block in the change file is framed by two identical marks of this size, each holding a change
// number and an entry count as 32-bit little-endian words. Having one at either end lets the file
// be read forwards for redo and backwards for undo.
constexpr unsigned kBlockMarkSize = 8;
constexpr unsigned kReadPercent = 75;
} // namespace

DXmlByteCache::DXmlByteCache() = default;

DXmlByteCache::~DXmlByteCache() {
    // A destructor has no way to report a failure, so the result of Close is discarded on purpose.
    if (m_changeFile)
        (void)m_changeFile->Close();
}

// Gives the bytes between the two type bytes of a change entry: two, three or four 32-bit words.
// Zero marks an unknown type, which the readers of the file treat as damage.
unsigned DXmlByteCache::PayloadSize(uint8_t type) {
    switch (type) {
    case kInsert:
    case kDelete:
        return 8;
    case kUpdate:
        return 12;
    case kShift:
        return 16;
    default:
        return 0;
    }
}

// Without a log this and LastChange both give 0, so StartChange sees nothing to cut off and
// ReadBlock finds nothing to undo.
unsigned DXmlByteCache::CurrentChange() const {
    return m_log ? m_log->GetCurrentChangeNumber() : 0;
}

unsigned DXmlByteCache::LastChange() const {
    return m_log ? m_log->GetNumberOfChangesRecorded() : 0;
}

ResultCode DXmlByteCache::Load(DataLoadParams* params, unsigned dataType) {
    if (!params || !params->fib || !params->tableStream)
        return kErrMissingObject;
    m_fib = params->fib;
    m_log = params->genericChange;
    m_extender = params->platformExtender;
    m_prefix = params->namePrefix;
    m_dataType = dataType;
    const auto id = IFib::FcLcbDefined(dataType);
    unsigned length = 0;
    unsigned position = 0;
    OSTX_TRY(GetCheckedDataRange(m_fib, id, params->tableStream, &position, &length));
    // Entries are 4 bytes wide, so a range of 42 bytes gives 10 entries and the odd 2 bytes are
    // not counted.
    m_count = length / 4;
    m_buffer.reset(new (std::nothrow) DStreamBuffer);
    m_changeFile.reset(new (std::nothrow) VFile);
    if (!m_buffer || !m_changeFile)
        return kErrWordStoreNoMemory;
    DListenerManager* listeners =
        m_extender ? m_extender->GetListenerManager() : params->listenerManager;
    if (!listeners)
        listeners = params->listenerManager;
    OSTX_TRY(m_buffer->Load(params->tableStream, listeners, dataType, position, length,
                            DStreamBuffer::kToStreamEnd, kReadPercent));
    // A fresh open starts a new history: a file left by an earlier document is never replayed.
    if (params->createFiles)
        return kResultOk;
    OSTX_TRY(OpenWorkingFile(m_extender, m_changeFile.get(), kChangeFileName, m_prefix, false));
    bool open = false;
    OSTX_TRY(m_changeFile->IsOpen(&open));
    if (!open)
        return kResultOk;
    // Set before the remaining steps, so that UnLoad still closes the file if one of them fails.
    m_changeOpen = true;
    OSTX_TRY(m_changeFile->SetBufferSize(kFileBufferSize));
    return SeekToChange(params->changeNumber);
}

// The range is tested by subtraction because position + count could wrap around for a damaged
// position. The file cursor ends up behind the bytes read, so a caller that cares about the cursor
// has to set it again.
ResultCode DXmlByteCache::ReadAt(unsigned position, void* bytes, unsigned count) {
    unsigned size = 0;
    OSTX_TRY(m_changeFile->GetFileSize(&size));
    if (position > size || count > size - position)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(m_changeFile->Seek(position));
    return m_changeFile->Read(count, bytes);
}

// Leaves the cursor between two blocks: those numbered below changeNumber lie before it, ready for
// undo, and the next one lies after it, ready for redo. With blocks 0, 1, 2 and 3 and changeNumber
// 3, it stops at the start of block 3.
ResultCode DXmlByteCache::SeekToChange(unsigned changeNumber) {
    unsigned size = 0;
    OSTX_TRY(m_changeFile->GetFileSize(&size));
    unsigned position = 0;
    // Each block is checked against the file before it is skipped: a block cut short by a
    // crash, or one that claims more entries than the file holds, ends the walk there.
    while (size - position >= kBlockMarkSize) {
        uint8_t head[kBlockMarkSize];
        OSTX_TRY(ReadAt(position, head, kBlockMarkSize));
        const uint32_t number = get_ule32(head);
        const uint32_t entries = get_ule32(head + 4);
        // An open mark means the block was begun but not closed, so its count cannot be used to
        // step over it.
        if (number >= changeNumber || number == kOpenBlockMark)
            break;
        unsigned p = position + kBlockMarkSize;
        // The smallest entry takes 10 bytes, 8 of payload and 2 type bytes. With 95 bytes left, a
        // count above 9 is therefore impossible and the loop is not entered.
        bool whole = entries <= (size - p) / 10;
        for (uint32_t i = 0; whole && i < entries; ++i) {
            uint8_t type = 0;
            // Only the leading type byte is needed to step over an entry. The trailing type byte
            // and the contents of the closing mark are compared in ReadBlock, when the block is
            // replayed.
            if (ReadAt(p, &type, 1) != kResultOk || PayloadSize(type) == 0 ||
                size - p < PayloadSize(type) + 2) {
                whole = false;
                break;
            }
            p += PayloadSize(type) + 2;
        }
        if (!whole || size - p < kBlockMarkSize)
            return kErrWordChangeFileDamaged;
        position = p + kBlockMarkSize;
    }
    return m_changeFile->Seek(position);
}

// ---------------------------------------------------------------------------------------------
// Entries.

ResultCode DXmlByteCache::ReadRaw(unsigned index, unsigned* value) {
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(index * 4)));
    uint32_t v = 0;
    OSTX_TRY(m_buffer->ReadLong(&v));
    *value = v;
    return kResultOk;
}

// The Raw methods work on the stored values: they neither take waiting shifts into account nor
// write to the change file. Callers have to deal with both.
ResultCode DXmlByteCache::WriteRaw(unsigned index, unsigned value) {
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(index * 4)));
    return m_buffer->WriteLong(value);
}

// An index equal to m_count adds at the end, which AppendEntry and Replay rely on. The count grows
// only after the buffer has accepted the data.
ResultCode DXmlByteCache::InsertRaw(unsigned index, unsigned value) {
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(index * 4)));
    uint8_t bytes[4];
    put_le32(value, bytes);
    OSTX_TRY(m_buffer->InsertData(4, bytes));
    ++m_count;
    return kResultOk;
}

// The value is fetched before it is removed because DeleteEntry has to record it for undo.
ResultCode DXmlByteCache::DeleteRaw(unsigned index, unsigned* value) {
    OSTX_TRY(ReadRaw(index, value));
    OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(index * 4)));
    OSTX_TRY(m_buffer->RemoveData(4));
    --m_count;
    return kResultOk;
}

// Waiting shifts are not in the buffer yet, so they are added to the result here. With a shift of
// +5 from position 100 waiting for entries 2 to 9, entry 4 stored as 120 reads as 125, while one
// stored as 90 stays 90.
ResultCode DXmlByteCache::GetEntry(unsigned index, unsigned* value) {
    if (!value)
        return kErrMissingObject;
    if (index >= m_count)
        return kErrPlexIndex;
    unsigned v = 0;
    OSTX_TRY(ReadRaw(index, &v));
    for (unsigned s = 0; s < m_shiftCount; ++s) {
        const Shift& c = m_shifts[s];
        if (c.first <= index && index <= c.last && v >= c.position) {
            // Unsigned addition wraps, so a negative delta subtracts correctly. One match is
            // enough because waiting ranges do not overlap.
            v += unsigned(c.delta);
            break;
        }
    }
    *value = v;
    return kResultOk;
}

ResultCode DXmlByteCache::UpdateEntry(unsigned index, unsigned value) {
    if (index >= m_count)
        return kErrPlexIndex;
    // Waiting shifts must reach the buffer first. Otherwise a shift of +5 still waiting would
    // later turn a newly written 200 into 205, and the old value recorded for undo would lack the
    // shift.
    OSTX_TRY(ShiftAllCachedRanges());
    unsigned old = 0;
    OSTX_TRY(ReadRaw(index, &old));
    OSTX_TRY(WriteRaw(index, value));
    const uint32_t words[3] = {index, old, value};
    return Record(kUpdate, words, 3);
}

ResultCode DXmlByteCache::InsertEntry(unsigned index, unsigned value) {
    // The new entry goes in front of an existing one, so the end of the list and an empty list are
    // refused; AppendEntry covers those.
    if (index >= m_count)
        return kErrPlexIndex;
    // Waiting shifts name their entries by index, and an insertion would move the entries out from
    // under those ranges.
    OSTX_TRY(ShiftAllCachedRanges());
    OSTX_TRY(InsertRaw(index, value));
    const uint32_t words[2] = {index, value};
    return Record(kInsert, words, 2);
}

ResultCode DXmlByteCache::DeleteEntry(unsigned index) {
    if (index >= m_count)
        return kErrPlexIndex;
    OSTX_TRY(ShiftAllCachedRanges());
    unsigned old = 0;
    OSTX_TRY(DeleteRaw(index, &old));
    const uint32_t words[2] = {index, old};
    return Record(kDelete, words, 2);
}

// Appending is not recorded, so undo does not take it back. Waiting shifts may stay, since their
// ranges were cut to the entries that existed when they were queued and do not reach the new one.
ResultCode DXmlByteCache::AppendEntry(unsigned value) {
    return InsertRaw(m_count, value);
}

// ---------------------------------------------------------------------------------------------
// Shifts.

ResultCode DXmlByteCache::ShiftOffsets(unsigned first, unsigned last, unsigned position,
                                       int delta) {
    // Leaving early on an empty list also keeps m_count - 1 below from wrapping. A last beyond the
    // end is allowed and is cut to the final entry.
    if (m_count == 0 || delta == 0)
        return kResultOk;
    last = std::min(last, m_count - 1);
    if (first > last)
        return kResultOk;
    for (unsigned s = 0; s < m_shiftCount; ++s) {
        Shift& c = m_shifts[s];
        // Typing at the end of the bytes the last keystroke inserted: one shift covers both.
        // Removals do not merge: entries inside removed bytes stay, which a merged shift
        // would not reproduce.
        if (c.first == first && c.last == last && delta > 0 && c.delta > 0 &&
            position == c.position + unsigned(c.delta)) {
            // A shift of +1 at 100 followed by +1 at 101 becomes +2 at 100. An entry at 100 would
            // have gone to 101 and then 102, and the merged shift takes it there directly; an
            // entry at 99 stays in both cases.
            c.delta += delta;
            return kResultOk;
        }
        // Overlapping ranges must not both wait: a read corrects for one shift only.
        if (first <= c.last && c.first <= last) {
            // This empties the list, so the loop has to stop here. The new shift then takes the
            // first slot.
            OSTX_TRY(ShiftAllCachedRanges());
            break;
        }
    }
    if (m_shiftCount == kMaxCachedShifts)
        OSTX_TRY(ShiftAllCachedRanges());
    m_shifts[m_shiftCount++] = {first, last, position, delta};
    return kResultOk;
}

ResultCode DXmlByteCache::ShiftAllCachedRanges() {
    ResultCode first = kResultOk;
    const unsigned n = m_shiftCount;
    // The list is emptied before the work starts, so a shift that fails halfway cannot be applied
    // a second time by a later call.
    m_shiftCount = 0;
    for (unsigned s = 0; s < n && first == kResultOk; ++s) {
        const Shift c = m_shifts[s];
        first = PerformShift(c.first, c.last, c.position, c.delta);
    }
    return first;
}

// Adds delta to the stored entries in the range that are at or past position. For a removal,
// position is the old end of the removed bytes, so the gap runs from position + delta up to
// position. The flush of waiting shifts uses it with recording on, Replay with recording off.
ResultCode DXmlByteCache::PerformShift(unsigned first, unsigned last, unsigned position,
                                       int delta) {
    if (m_count == 0 || first >= m_count)
        return kResultOk;
    last = std::min(last, m_count - 1);
    unsigned firstChanged = 0;
    unsigned lastChanged = 0;
    bool changed = false;
    // Removing 10 bytes up to 100 gives 90 here: an entry at 100 moves to 90, one at 95 keeps its
    // value and one at 89 is not touched. The sum is 64 bits wide so that it cannot wrap below
    // zero.
    const int64_t removedFrom = int64_t(position) + delta;
    // One pass over the entries, a block at a time: a typing run shifts thousands of them.
    constexpr unsigned kBlock = 1024;
    uint8_t block[4 * kBlock];
    for (unsigned base = first; base <= last;) {
        const unsigned n = std::min(kBlock, last - base + 1);
        OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(base * 4)));
        OSTX_TRY(m_buffer->ReadData(reinterpret_cast<char*>(block), 4 * n));
        bool dirty = false;
        for (unsigned j = 0; j < n; ++j) {
            const unsigned i = base + j;
            const unsigned v = get_ule32(block + 4 * j);
            if (delta < 0 && int64_t(v) >= removedFrom && v < position) {
                // Inside the removed bytes: kept, and noted so that undo can put it back after
                // shifting the others.
                if (m_recording) {
                    // The old and new values are the same because only the restoring matters.
                    // Undoing the removal adds 10 to entries from 90 on, which turns 95 into 105;
                    // this entry, written before the shift and so undone after it, sets 95 again.
                    const uint32_t words[3] = {i, v, v};
                    OSTX_TRY(Record(kUpdate, words, 3));
                }
                continue;
            }
            if (v >= position) {
                put_le32(v + unsigned(delta), block + 4 * j);
                dirty = true;
                if (!changed)
                    firstChanged = i;
                lastChanged = i;
                changed = true;
            }
        }
        // Blocks without a changed entry are not written back. The position has to be set again
        // because the read moved it.
        if (dirty) {
            OSTX_TRY(m_buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(base * 4)));
            OSTX_TRY(m_buffer->WriteData(reinterpret_cast<const char*>(block), 4 * n));
        }
        if (last - base + 1 == n)
            break;
        base += n;
    }
    // The shift is recorded once, after the loop, with the range narrowed to the first and last
    // entry that really moved.
    if (m_recording && changed) {
        const uint32_t words[4] = {firstChanged, lastChanged, position, uint32_t(delta)};
        OSTX_TRY(Record(kShift, words, 4));
    }
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The change file.

ResultCode DXmlByteCache::CreateChangeFile() {
    OSTX_TRY(OpenWorkingFile(m_extender, m_changeFile.get(), kChangeFileName, m_prefix, true));
    m_changeOpen = true;
    OSTX_TRY(m_changeFile->SetBufferSize(kFileBufferSize));
    return m_changeFile->Seek(0u);
}

// Appends one entry as type byte, words, type byte. The repeated type lets ReadBlock find the
// start of an entry when it comes from behind. The largest entry, a shift, has four words and
// fills the 18 bytes exactly.
ResultCode DXmlByteCache::Record(ChangeType type, const uint32_t* words, unsigned count) {
    if (!m_recording)
        return kResultOk;
    // No entries means that no block is open. The file is created only now, so a document whose
    // entries are not changed gets none.
    if (m_blockEntries == 0) {
        if (!m_changeOpen)
            OSTX_TRY(CreateChangeFile());
        // A new block ends the history at the cursor: blocks behind it can no longer be
        // redone, and bytes a crash left there must not be read as blocks later.
        OSTX_TRY(TruncateFile(m_changeFile.get()));
        OSTX_TRY(m_changeFile->Tell(&m_blockStart));
        uint8_t head[kBlockMarkSize];
        // The change number and count are not final yet, so a placeholder is written and
        // TerminateExtendedChange overwrites it. If that does not happen, SeekToChange recognises
        // the unfinished block by it.
        put_le32(kOpenBlockMark, head);
        put_le32(kOpenBlockMark, head + 4);
        OSTX_TRY(m_changeFile->Write(kBlockMarkSize, head));
    }
    uint8_t entry[18];
    entry[0] = type;
    for (unsigned i = 0; i < count; ++i)
        put_le32(words[i], entry + 1 + 4 * i);
    entry[1 + 4 * count] = type;
    OSTX_TRY(m_changeFile->Write(2 + 4 * count, entry));
    ++m_blockEntries;
    return kResultOk;
}

// Closes the open block by writing the same mark over the placeholder and behind the last entry.
// The cursor ends after the closing mark, where the next block begins and where undo looks back
// from. A change without entries leaves no block, so change numbers in the file may have gaps.
ResultCode DXmlByteCache::TerminateExtendedChange() {
    if (m_blockEntries == 0)
        return kResultOk;
    unsigned end = 0;
    OSTX_TRY(m_changeFile->Tell(&end));
    uint8_t mark[kBlockMarkSize];
    // The block carries the number current at this moment, and undo searches for the current
    // number less one. The log must therefore advance only after the block is closed: a block
    // closed at 4 is undone when the log stands at 5.
    put_le32(CurrentChange(), mark);
    put_le32(m_blockEntries, mark + 4);
    OSTX_TRY(m_changeFile->Seek(m_blockStart));
    OSTX_TRY(m_changeFile->Write(kBlockMarkSize, mark));
    OSTX_TRY(m_changeFile->Seek(end));
    OSTX_TRY(m_changeFile->Write(kBlockMarkSize, mark));
    m_blockEntries = 0;
    return kResultOk;
}

ResultCode DXmlByteCache::StartChange() {
    // The numbers differ when changes have been undone. Their blocks are cut off even if the new
    // change records nothing here, as they could otherwise be taken for redo data of a later
    // change with the same number.
    if (!m_changeOpen || CurrentChange() == LastChange())
        return kResultOk;
    return TruncateFile(m_changeFile.get());
}

ResultCode DXmlByteCache::EndChange() {
    // Shifts are recorded when they are applied, not when they are queued, so they must be applied
    // before the block closes to belong to this change.
    OSTX_TRY(ShiftAllCachedRanges());
    return TerminateExtendedChange();
}

// Reads and checks the block next to the cursor and returns its entries in replay order, last one
// first for undo. Success with found left false means the change has no block here, which is
// normal. The cursor is left wherever the reading ended; UndoRedo sets it.
ResultCode DXmlByteCache::ReadBlock(bool backwards, bool* found, std::vector<Entry>* entries,
                                    unsigned* newPosition) {
    *found = false;
    entries->clear();
    if (!m_changeOpen)
        return kResultOk;
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(m_changeFile->Tell(&position));
    OSTX_TRY(m_changeFile->GetFileSize(&size));
    uint8_t mark[kBlockMarkSize];
    const unsigned current = CurrentChange();
    if (backwards) {
        // The test for 0 keeps current - 1 below from wrapping.
        if (position < kBlockMarkSize || current == 0)
            return kResultOk;
        OSTX_TRY(ReadAt(position - kBlockMarkSize, mark, kBlockMarkSize));
        if (get_ule32(mark) != current - 1)
            return kResultOk;
    } else {
        if (size - position < kBlockMarkSize)
            return kResultOk;
        OSTX_TRY(ReadAt(position, mark, kBlockMarkSize));
        if (get_ule32(mark) != current)
            return kResultOk;
    }
    const uint32_t n = get_ule32(mark + 4);
    // The block is read whole and checked before any entry is replayed, so that a damaged
    // block changes nothing.
    if (n > size / 10)
        return kErrWordChangeFileDamaged;
    // From here on p is the edge of the entries not yet read: their end when going backwards,
    // their start when going forwards.
    unsigned p = backwards ? position - kBlockMarkSize : position + kBlockMarkSize;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t type = 0;
        if (backwards) {
            if (p < 1 + kBlockMarkSize)
                return kErrWordChangeFileDamaged;
            OSTX_TRY(ReadAt(p - 1, &type, 1));
        } else {
            OSTX_TRY(ReadAt(p, &type, 1));
        }
        const unsigned payload = PayloadSize(type);
        if (payload == 0)
            return kErrWordChangeFileDamaged;
        const unsigned total = payload + 2;
        // Going backwards, the opening mark must still fit in front of the entry. An insert of 10
        // bytes therefore needs p to be at least 18.
        if (backwards ? p < total + kBlockMarkSize : size - p < total)
            return kErrWordChangeFileDamaged;
        const unsigned start = backwards ? p - total : p;
        uint8_t bytes[18];
        OSTX_TRY(ReadAt(start, bytes, total));
        if (bytes[0] != type || bytes[total - 1] != type)
            return kErrWordChangeFileDamaged;
        Entry e{type, 0, 0, 0, 0};
        uint32_t* fields[4] = {&e.a, &e.b, &e.c, &e.d};
        // Shorter entries leave the remaining fields zero. For an update the fields filled are
        // index, old value and new value.
        for (unsigned k = 0; k < payload / 4; ++k)
            *fields[k] = get_ule32(bytes + 1 + 4 * k);
        entries->push_back(e);
        p = backwards ? start : start + total;
    }
    uint8_t other[kBlockMarkSize];
    if (backwards ? p < kBlockMarkSize : size - p < kBlockMarkSize)
        return kErrWordChangeFileDamaged;
    OSTX_TRY(ReadAt(backwards ? p - kBlockMarkSize : p, other, kBlockMarkSize));
    // The marks at both ends must agree byte for byte, which also shows that the count led exactly
    // to the other end.
    if (std::memcmp(other, mark, kBlockMarkSize) != 0)
        return kErrWordChangeFileDamaged;
    *newPosition = backwards ? p - kBlockMarkSize : p + kBlockMarkSize;
    *found = true;
    return kResultOk;
}

// Applies one entry, or its reverse when going backwards. It changes the buffer directly, so the
// caller must have applied the waiting shifts and switched recording off.
ResultCode DXmlByteCache::Replay(const Entry& e, bool backwards) {
    unsigned removed = 0;
    switch (e.type) {
    case kUpdate:
        if (e.a >= m_count)
            return kErrWordChangeFileDamaged;
        return WriteRaw(e.a, backwards ? e.b : e.c);
    case kShift:
        if (backwards)
            return PerformShift(e.a, e.b, e.c + unsigned(int32_t(e.d)), -int32_t(e.d));
        return PerformShift(e.a, e.b, e.c, int32_t(e.d));
    case kInsert:
    case kDelete: {
        // Undoing the deletion of the last entry inserts at the end, which InsertEntry
        // refuses; the replay inserts directly.
        const bool insert = (e.type == kInsert) != backwards;
        if (insert) {
            if (e.a > m_count)
                return kErrWordChangeFileDamaged;
            return InsertRaw(e.a, e.b);
        }
        if (e.a >= m_count)
            return kErrWordChangeFileDamaged;
        return DeleteRaw(e.a, &removed);
    }
    default:
        return kResultOk;
    }
}

ResultCode DXmlByteCache::UndoRedo(bool backwards) {
    if (!m_changeOpen)
        return kResultOk;
    // The replay works on stored values, so shifts still waiting would otherwise be added on top
    // of them later.
    OSTX_TRY(ShiftAllCachedRanges());
    unsigned position = 0;
    OSTX_TRY(m_changeFile->Tell(&position));
    bool found = false;
    std::vector<Entry> entries;
    unsigned newPosition = 0;
    const ResultCode read = ReadBlock(backwards, &found, &entries, &newPosition);
    // With no block for this change, or a damaged one, the cursor goes back to where it was, so
    // the next undo or redo starts from the same place.
    if (read != kResultOk || !found) {
        const ResultCode back = m_changeFile->Seek(position);
        return read != kResultOk ? read : back;
    }
    // PerformShift records what it does, and during a replay that would cut off and overwrite the
    // history being read. Recording is switched on again before the result is examined, so that a
    // failed replay does not leave it off.
    m_recording = false;
    ResultCode rc = kResultOk;
    for (const Entry& e : entries) {
        rc = Replay(e, backwards);
        if (rc != kResultOk)
            break;
    }
    m_recording = true;
    OSTX_TRY(rc);
    // The cursor passes the block only after the whole replay succeeded. The block then lies on
    // the other side, ready for the opposite step.
    return m_changeFile->Seek(newPosition);
}

// ---------------------------------------------------------------------------------------------
// The rest of the data object.

ResultCode DXmlByteCache::Flush() {
    if (m_buffer)
        OSTX_TRY(m_buffer->Flush());
    return FlushChangeFile();
}

ResultCode DXmlByteCache::FlushChangeFile() {
    return m_changeOpen ? m_changeFile->FlushBuffer() : kResultOk;
}

ResultCode DXmlByteCache::ResetChangeFile() {
    if (!m_changeOpen)
        return kResultOk;
    // Forgetting the open block makes the next Record write a fresh opening mark instead of adding
    // entries to a block that is gone.
    m_blockEntries = 0;
    OSTX_TRY(m_changeFile->SetFileSize(0));
    return m_changeFile->Seek(0u);
}

ResultCode DXmlByteCache::TruncateChangeFile() {
    return m_changeOpen ? TruncateFile(m_changeFile.get()) : kResultOk;
}

ResultCode DXmlByteCache::UnLoad(bool deleteFiles) {
    if (!m_changeOpen)
        return kResultOk;
    // Cleared before closing, so the other methods treat the file as absent even if closing
    // reports an error.
    m_changeOpen = false;
    return CloseWorkingFile(m_extender, m_changeFile.get(), deleteFiles);
}

ResultCode DXmlByteCache::ShiftDataPosition(unsigned position, int delta,
                                            const IZuvShiftStream* stream) {
    // Only a change in the stream that holds this buffer's region moves the region; for other
    // streams there is nothing to adjust.
    if (m_buffer && stream == m_buffer->GetStream())
        m_buffer->UpdateLocation(position, delta);
    return kResultOk;
}
