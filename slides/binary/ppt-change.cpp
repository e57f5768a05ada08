/*
 * Records edits to a binary slide stream in a log that can be read backwards for undo and forwards
 * for redo. An edit opens with SetupChange, TrackRecord or TrackSlideOrder then save the old
 * state, and EndChange compares it with the stream and appends a record. LoadPreviousChange and
 * LoadNextChange read records back into the members that recording uses, so one change is held at
 * a time. The log file's position divides done changes from undone ones. A record that the log
 * could not take waits in m_kept and goes in before another is written or loaded.
 */
#include "slides/binary/ppt-change.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/byte-order.h"

#include "core/vfile.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-parent-file.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/saved-state.h"

namespace Brommel_Ostrane_Stagewell {

DPowerPointChange::DPowerPointChange() {
    InvalidateSelection(&m_before);
    InvalidateSelection(&m_after);
}

DPowerPointChange::~DPowerPointChange() {
    // The manager was given this object's address, so the registration ends before the members are
    // torn down.
    if (m_registered && m_listeners)
        (void)m_listeners->UnregisterListener(kPptModelChannel, this); // nothing to undo here
    FreeTracked();
    DropKept();
    delete m_file;
}

// A null m_kept is how the other methods know that no record is waiting. The buffer comes from
// malloc, hence free.
void DPowerPointChange::DropKept() {
    std::free(m_kept);
    m_kept = nullptr;
    m_keptSize = 0;
}

// Besides releasing memory this marks the change as over: m_changeType becomes 0, so a caller sets
// the type after this call, not before. The images are released with delete[] and the array with
// free, matching how each is allocated. m_mode and the two selections are left as they are.
void DPowerPointChange::FreeTracked() {
    for (unsigned i = 0; i < m_trackedCount; ++i) {
        delete[] m_tracked[i].originalData;
        delete[] m_tracked[i].modifiedData;
    }
    std::free(m_tracked);
    m_tracked = nullptr;
    m_trackedCount = 0;
    delete[] m_oldIds;
    delete[] m_newIds;
    m_oldIds = nullptr;
    m_newIds = nullptr;
    m_movedCount = 0;
    m_firstMoved = 0;
    m_changeType = 0;
}

// Opens the log and puts its position where the last session left it. The state and selection
// pointers may be null; later code tests them before use. A repeated call reuses m_file and does
// not register twice.
ResultCode DPowerPointChange::Init(IPowerPointParentFile* parent, DListenerManager* listeners,
                                   IPlatformExtender* platform, DPowerPointState* state,
                                   ISelectionProvider* selection, const char* prefix, bool create) {
    if (!parent || !listeners || !platform || !prefix)
        return kErrBadArgument;
    m_parent = parent;
    m_listeners = listeners;
    m_platform = platform;
    m_state = state;
    m_selection = selection;
    OSTX_TRY(parent->GetFilePowerPointStream(&m_stream));
    if (!m_file) {
        m_file = new (std::nothrow) VFile();
        if (!m_file)
            return kErrPptNoMemory;
    }
    OSTX_TRY(OpenWorkingFile(platform, m_file, kPptRecordChangesName, prefix, create));
    if (!create && state) {
        bool open = false;
        OSTX_TRY(m_file->IsOpen(&open));
        if (open) {
            unsigned size = 0;
            OSTX_TRY(m_file->GetFileSize(&size));
            uint32_t at = state->GetEditOffset();
            if (at > size)
                at = size; // a saved offset past the log's end cannot be trusted further
            // When recovering, changes past the offset are cut off and the position goes to 0, so
            // the remaining ones all lie ahead, ready for LoadNextChange. Otherwise the position
            // returns to the offset and the changes after it can still be redone.
            if (state->GetState() == kPptStateRecovering) {
                OSTX_TRY(m_file->SetFileSize(at));
                OSTX_TRY(m_file->Seek(0u));
            } else {
                OSTX_TRY(m_file->Seek(at));
            }
        }
    }
    if (!m_registered) {
        OSTX_TRY(listeners->RegisterListener(kPptModelChannel, this));
        m_registered = true;
    }
    return kResultOk;
}

// A record still waiting in m_kept is dropped here, not written. The object stays registered as a
// listener and keeps its VFile until it is destroyed.
ResultCode DPowerPointChange::UnInit(bool discard) {
    DropKept();
    if (!m_file || !m_platform)
        return kResultOk;
    return CloseWorkingFile(m_platform, m_file, discard);
}

// Takes over the record's two image pointers, which FreeTracked later releases with delete[]. The
// record is appended without sorting, while InsertTracked searches by position, so add records in
// ascending order.
ResultCode DPowerPointChange::AddTrackedForTest(const PrvTrackedRecord& record) {
    void* grown = std::realloc(m_tracked, sizeof(PrvTrackedRecord) * (m_trackedCount + 1));
    if (!grown)
        return kErrPptNoMemory;
    m_tracked = static_cast<PrvTrackedRecord*>(grown);
    m_tracked[m_trackedCount++] = record;
    return kResultOk;
}

// Keeps tracked offsets in step with bytes inserted (positive shift) or removed (negative shift)
// at a position. A change loaded for redo keeps its offsets as they were read; one loaded for undo
// has its positions moved but not its lengths.
void DPowerPointChange::HandleDataShift(uint32_t position, int32_t shift) {
    if (m_mode == kRedo)
        return;
    // The point the edit affects: where bytes went in, or where the removed ones ended.
    const int64_t affected = shift > 0 ? int64_t(position) : int64_t(position) - shift;
    for (unsigned i = 0; i < m_trackedCount; ++i) {
        PrvTrackedRecord& record = m_tracked[i];
        // The edit touches this record's own bytes, so its length changes. The start is excluded,
        // since bytes inserted exactly there push the record along instead, but the end is
        // included, so bytes appended to the record count as its own.
        if (m_mode == kRecording && record.modifiedLength != kPptNotSet &&
            int64_t(record.position) < affected &&
            affected <= int64_t(record.position) + kPptHeaderSize + record.modifiedLength) {
            const int64_t grown = int64_t(record.modifiedLength) + shift;
            // A negative result means the header went too, so the record no longer exists. With an
            // 8-byte header and 20 bytes of data at 100, removing 28 bytes at 100 gives 20 - 28 =
            // -8 and the length becomes kPptNotSet.
            record.modifiedLength = grown < 0 ? kPptNotSet : static_cast<uint32_t>(grown);
        }
        // Removing 10 bytes at 100 makes the affected point 110: a record at 110 moves to 100,
        // while one at 105 lay inside the removed range and stays where it is.
        if (int64_t(record.position) >= affected)
            record.position = static_cast<uint32_t>(int64_t(record.position) + shift);
    }
}

ResultCode DPowerPointChange::HandleMessage(unsigned channel, IMessage* message) {
    // The type test comes before the cast below, because other kinds of message may not have the
    // shift fields.
    if (channel != kPptModelChannel || !message || message->GetType() != kPptMsgDataShift)
        return kResultOk;
    auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
    HandleDataShift(shift->position, shift->shift);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Recording.

uint32_t DPowerPointChange::GetLogPosition() const {
    // A missing file or a failed Tell reads as 0, which callers take to mean that nothing can be
    // undone.
    unsigned at = 0;
    if (!m_file || m_file->Tell(&at) != kResultOk)
        return 0;
    return at;
}

uint32_t DPowerPointChange::GetLogSize() const {
    unsigned size = 0;
    bool open = false;
    if (!m_file || m_file->IsOpen(&open) != kResultOk || !open ||
        m_file->GetFileSize(&size) != kResultOk)
        return 0;
    return size;
}

// A waiting record counts as a change to undo, since it will be written before the previous change
// is loaded.
bool DPowerPointChange::CheckUndo() const {
    return m_kept || GetLogPosition() > 0;
}

// While a record waits there is nothing to redo: writing it cuts the log off right behind it.
bool DPowerPointChange::CheckRedo() const {
    return !m_kept && GetLogPosition() < GetLogSize();
}

bool DPowerPointChange::CheckEdits() const {
    bool open = false;
    return m_file && m_file->IsOpen(&open) == kResultOk && open && (m_kept || GetLogPosition() > 0);
}

// Empties the log as well as the change in progress, so neither undo nor redo is possible
// afterwards. The saved edit offset goes to 0 with it, or it would point past the end of the
// emptied log.
ResultCode DPowerPointChange::Reset() {
    FreeTracked();
    DropKept();
    m_mode = kRecording;
    InvalidateSelection(&m_before);
    InvalidateSelection(&m_after);
    bool open = false;
    if (m_file && m_file->IsOpen(&open) == kResultOk && open) {
        OSTX_TRY(m_file->SetFileSize(0));
        OSTX_TRY(m_file->Seek(0u));
    }
    return m_state ? m_state->SetEditOffset(0) : kResultOk;
}

// Ends any edit being recorded and, unless the type is 0, begins a new one. Type 0 is thus a way
// to close an edit without opening another.
ResultCode DPowerPointChange::SetupChange(uint8_t type) {
    // A record the log could not take goes in first: while it cannot, no new edit starts (its
    // record could not be written either).
    OSTX_TRY(WriteKeptChange());
    bool startsRun = true;
    if (m_changeType != 0 && m_mode == kRecording) {
        // Both values are read before EndChange, which resets the counts and the type.
        const bool empty = m_trackedCount == 0 && m_movedCount == 0;
        const bool wasStart = (m_changeType & kPptChangeRunStart) != 0;
        OSTX_TRY(EndChange());
        if (m_file)
            OSTX_TRY(m_file->FlushBuffer());
        // The new edit continues the run of the one just ended, so it carries no start mark. If
        // that one tracked nothing, its start mark passes on to the new edit, because no record
        // was written to carry it.
        startsRun = empty && wasStart;
    }
    if (type == 0)
        return kResultOk;
    // Clears m_changeType too, which is why the new type is stored after it.
    FreeTracked();
    m_mode = kRecording;
    m_changeType = static_cast<uint8_t>((type & kPptChangeTypeMask) |
                                        (startsRun ? kPptChangeRunStart : 0));
    if (m_selection)
        OSTX_TRY(m_selection->GetSelection(&m_before));
    return kResultOk;
}

// Closes the current edit as the last of its run. The type is 0 afterwards, so the next
// SetupChange begins a new run.
ResultCode DPowerPointChange::BreakChangesRun() {
    OSTX_TRY(WriteKeptChange());
    if (m_changeType == 0 || m_mode != kRecording)
        return kResultOk;
    // Set before EndChange, because the type byte is written out as part of the record.
    m_changeType |= kPptChangeRunEnd;
    return EndChange();
}

// A watched container may hold newer contents in memory than the stream does, so it is flushed
// before a record inside it is read from the stream.
ResultCode DPowerPointChange::FlushIfWatched(uint32_t position) {
    bool watched = false;
    m_parent->FindWatchedContainer(position, nullptr, &watched);
    return watched ? m_parent->FlushWatchedContainers() : kResultOk;
}

// Opens a zeroed slot at the upper bound of the position, so a record at an equal position goes
// after those already there. The array may move, which makes earlier pointers and references into
// it invalid; callers get an index for that reason.
ResultCode DPowerPointChange::InsertTracked(uint32_t position, uint32_t* index) {
    unsigned low = 0;
    unsigned high = m_trackedCount;
    while (low < high) {
        const unsigned middle = low + (high - low) / 2;
        if (m_tracked[middle].position <= position)
            low = middle + 1;
        else
            high = middle;
    }
    void* grown = std::realloc(m_tracked, sizeof(PrvTrackedRecord) * (m_trackedCount + 1));
    if (!grown)
        return kErrPptNoMemory;
    m_tracked = static_cast<PrvTrackedRecord*>(grown);
    std::memmove(m_tracked + low + 1, m_tracked + low,
                 sizeof(PrvTrackedRecord) * (m_trackedCount - low));
    // Zeroing gives null images and clear flags, so FreeTracked can run on the slot even before it
    // is filled in.
    std::memset(&m_tracked[low], 0, sizeof(PrvTrackedRecord));
    ++m_trackedCount;
    *index = low;
    return kResultOk;
}

// Call this before changing an existing record, because its present contents become the undo
// image; call it after inserting a new one, since the header is read from the stream in both
// cases.
ResultCode DPowerPointChange::TrackRecord(uint32_t position, uint32_t /*size*/, bool newRecord) {
    if (!m_stream || !m_parent)
        return kErrPptMissing;
    OSTX_TRY(FlushIfWatched(position));
    uint16_t flags = 0;
    uint16_t type = 0;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, position, &flags, &type, &length));
    uint8_t* data = nullptr;
    if (!newRecord && length != 0) {
        uint32_t read = 0;
        OSTX_TRY(ReadRecordData(m_stream, position, &data, &read));
    }
    uint32_t index = 0;
    // Inserting comes after the reads that can fail, so an unreadable record leaves the list as it
    // was. Until the slot takes it over, the image belongs to this method.
    const ResultCode rc = InsertTracked(position, &index);
    if (rc != kResultOk) {
        delete[] data;
        return rc;
    }
    PrvTrackedRecord& record = m_tracked[index];
    record.position = position;
    record.originalType = record.modifiedType = type;
    record.originalFlags = record.modifiedFlags = flags;
    // kPptNotSet says the record did not exist before the edit, unlike 0, which says it existed
    // with no data.
    record.originalLength = newRecord ? kPptNotSet : length;
    record.originalData = data;
    record.modifiedLength = length;
    return kResultOk;
}

ResultCode DPowerPointChange::FindTrackedRecord(uint32_t position, uint32_t* index) const {
    for (unsigned i = 0; i < m_trackedCount; ++i) {
        if (m_tracked[i].position == position) {
            if (index)
                *index = i;
            return kResultOk;
        }
    }
    return kErrPptNotTracked;
}

// TrackRecord already captured the original type and flags, so setting the bit is enough to have
// them written to the log. Passing kPptUnknown as the index looks the record up by position.
ResultCode DPowerPointChange::StoreOriginalRecHeader(uint32_t position, uint32_t index) {
    if (index == kPptUnknown)
        OSTX_TRY(FindTrackedRecord(position, &index));
    if (index >= m_trackedCount)
        return kErrPptNotTracked;
    m_tracked[index].flags |= kPptTrackedOriginalHeader;
    return kResultOk;
}

// Unlike the original header, the modified one is read from the stream here, so call this once the
// new header is in place. The bit also makes TerminateTrackedRecords read it again at the end of
// the edit.
ResultCode DPowerPointChange::StoreModifiedRecHeader(uint32_t position, uint32_t index) {
    if (index == kPptUnknown)
        OSTX_TRY(FindTrackedRecord(position, &index));
    if (index >= m_trackedCount)
        return kErrPptNotTracked;
    PrvTrackedRecord& record = m_tracked[index];
    OSTX_TRY(ReadRecordFlagsIdLen(m_stream, record.position, &record.modifiedFlags,
                                  &record.modifiedType, nullptr));
    record.flags |= kPptTrackedModifiedHeader;
    return kResultOk;
}

// The bit is what makes WriteChange store the value; a reference without the bit would not reach
// the log.
ResultCode DPowerPointChange::StoreModifiedRecPersistRef(uint32_t position, uint32_t persistRef) {
    uint32_t index = 0;
    OSTX_TRY(FindTrackedRecord(position, &index));
    m_tracked[index].persistRef = persistRef;
    m_tracked[index].flags |= kPptTrackedPersistRef;
    return kResultOk;
}

// Stores just the span that differs, as old and new ids plus the index where it starts. Slides 1 2
// 3 4 reordered to 1 3 2 4 give first 1, last 2, old ids 2 3 and new ids 3 2.
ResultCode DPowerPointChange::TrackSlideOrder(const uint32_t* slides, const uint32_t* order,
                                              uint32_t count) {
    if (count != 0 && (!slides || !order))
        return kErrBadArgument;
    uint32_t first = 0;
    while (first < count && slides[first] == order[first])
        ++first;
    // Also covers a count of 0, so count - 1 below cannot wrap around.
    if (first == count)
        return kResultOk;
    uint32_t last = count - 1;
    while (last > first && slides[last] == order[last])
        --last;
    const uint32_t moved = last - first + 1;
    std::unique_ptr<uint32_t[]> oldIds(new (std::nothrow) uint32_t[moved]);
    std::unique_ptr<uint32_t[]> newIds(new (std::nothrow) uint32_t[moved]);
    if (!oldIds || !newIds)
        return kErrPptNoMemory;
    std::memcpy(oldIds.get(), slides + first, moved * sizeof(uint32_t));
    std::memcpy(newIds.get(), order + first, moved * sizeof(uint32_t));
    // The previous arrays are released only now that both new ones exist, so running out of memory
    // leaves an earlier order intact.
    delete[] m_oldIds;
    delete[] m_newIds;
    m_oldIds = oldIds.release();
    m_newIds = newIds.release();
    m_movedCount = moved;
    m_firstMoved = first;
    return kResultOk;
}

// Trims both images to the stretch where they differ and returns whether there is one. Lengths
// must be real here, not kPptNotSet. For ABCDE changed to ABXDE, diffStart becomes 2 and both
// lengths 1, leaving C and X.
bool DPowerPointChange::DiffTrackedRecord(PrvTrackedRecord* record) {
    const uint32_t j = record->originalLength;
    const uint32_t i = record->modifiedLength;
    record->diffStart = 0;
    if (j == 0 && i == 0)
        return false;
    // With one side empty, the other is kept whole and diffStart stays 0.
    if (j == 0 || i == 0)
        return true;
    const uint8_t* original = record->originalData;
    const uint8_t* modified = record->modifiedData;
    const uint32_t shorter = i < j ? i : j;
    uint32_t k = 0;
    while (k < shorter) {
        if (original[k] != modified[k]) {
            ++k;
            break;
        }
        ++k;
    }
    // k also equals the length when the mismatch is in the very last byte, so that byte is
    // compared again before the images are called equal.
    if (i == j && k == i && original[j - 1] == modified[i - 1]) {
        record->originalLength = 0;
        record->modifiedLength = 0;
        return false;
    }
    // The index of the first mismatch, or of the last common byte when one image is a prefix of
    // the other. ABC changed to ABCD gives 2, so C becomes CD and neither side ends up empty.
    const uint32_t a = k - 1;
    uint32_t lo = j - 1;
    uint32_t lm = i - 1;
    // Walks back over the common tail but stops at a, so both stretches keep at least one byte.
    while (original[lo] == modified[lm] && lo > a && lm > a) {
        --lo;
        --lm;
    }
    record->diffStart = a;
    record->originalLength = lo - a + 1;
    record->modifiedLength = lm - a + 1;
    // Keep only the differing stretch, from the front of each buffer.
    std::memmove(record->originalData, original + a, record->originalLength);
    // Source and destination overlap in the same buffer, so memcpy would not do here.
    std::memmove(record->modifiedData, modified + a, record->modifiedLength);
    return true;
}

// Reads the final state of each tracked record and counts those that changed. It overwrites the
// original images, so it can run just once per edit.
ResultCode DPowerPointChange::TerminateTrackedRecords(uint32_t* changed) {
    *changed = 0;
    for (unsigned n = 0; n < m_trackedCount; ++n) {
        PrvTrackedRecord& record = m_tracked[n];
        OSTX_TRY(FlushIfWatched(record.position));
        // The two tests tell the cases apart: before alone is a deleted record, after alone a new
        // one, both an edited one. A record created and removed within the same edit is neither,
        // and does not count as a change.
        const bool before = record.originalLength != kPptNotSet;
        const bool after = record.modifiedLength != kPptNotSet;
        if (after) {
            uint8_t* data = nullptr;
            uint32_t length = 0;
            OSTX_TRY(ReadRecordData(m_stream, record.position, &data, &length));
            delete[] record.modifiedData;
            record.modifiedData = length != 0 ? data : nullptr;
            record.modifiedLength = length;
        }
        if (before && !after) {
            record.flags |= kPptTrackedOriginalHeader;
            ++*changed;
        } else if (after && !before) {
            OSTX_TRY(ReadRecordFlagsIdLen(m_stream, record.position, &record.modifiedFlags,
                                          &record.modifiedType, nullptr));
            record.flags |= kPptTrackedModifiedHeader;
            ++*changed;
        } else if (before && after) {
            // A header change alone (a record whose type changed) still counts.
            if (record.flags & kPptTrackedModifiedHeader)
                OSTX_TRY(ReadRecordFlagsIdLen(m_stream, record.position, &record.modifiedFlags,
                                              &record.modifiedType, nullptr));
            const bool differs = DiffTrackedRecord(&record);
            if (differs || record.modifiedType != record.originalType ||
                record.modifiedFlags != record.originalFlags) {
                // Both headers are stored even if just the data differs, so the record can be
                // identified in either direction.
                record.flags |= kPptTrackedOriginalHeader | kPptTrackedModifiedHeader;
                ++*changed;
            }
        }
    }
    return kResultOk;
}

namespace ppt_change {

/// A growing byte buffer for one change record.
class Bytes {
public:
    ~Bytes() { std::free(m_data); }
    // Room starts at 256 bytes and doubles until the data fits, so 1000 bytes at once get 1024. If
    // growing fails, the old buffer is still valid and the destructor frees it.
    bool Put(const void* data, size_t count) {
        if (m_size + count > m_room) {
            size_t room = m_room ? m_room * 2 : 256;
            while (room < m_size + count)
                room *= 2;
            void* grown = std::realloc(m_data, room);
            if (!grown)
                return false;
            m_data = static_cast<uint8_t*>(grown);
            m_room = room;
        }
        if (count)
            std::memcpy(m_data + m_size, data, count);
        m_size += count;
        return true;
    }
    bool U8(uint8_t v) { return Put(&v, 1); }
    bool U16(uint16_t v) {
        uint8_t b[2];
        put_le16(v, b);
        return Put(b, 2);
    }
    bool U32(uint32_t v) {
        uint8_t b[4];
        put_le32(v, b);
        return Put(b, 4);
    }
    // Takes 12 bytes. The slide and block of the end are not stored; reading copies them from the
    // start.
    bool Selection(const PptSelection& s) {
        return U16(s.start.slide) && U16(s.start.block) && U32(s.start.offset) &&
               U32(s.end.offset);
    }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_room = 0;
};

/// Reads a change record from a buffer, never past its end.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Written as a subtraction because at + count could overflow with a length taken from the log,
    // while at stays within size.
    bool Need(size_t count) const { return count <= size - at; }
    bool U8(uint8_t* v) {
        if (!Need(1))
            return false;
        *v = data[at++];
        return true;
    }
    bool U16(uint16_t* v) {
        if (!Need(2))
            return false;
        *v = get_ule16(data + at);
        at += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (!Need(4))
            return false;
        *v = get_ule32(data + at);
        at += 4;
        return true;
    }
    bool Selection(PptSelection* s) {
        if (!U16(&s->start.slide) || !U16(&s->start.block) || !U32(&s->start.offset) ||
            !U32(&s->end.offset))
            return false;
        s->end.slide = s->start.slide;
        s->end.block = s->start.block;
        return true;
    }
};

/// The smallest tracked record: position, difference start, flags and both lengths.
constexpr size_t kMinTrackedSize = 4 + 4 + 1 + 4 + 4;

} // namespace ppt_change

// Builds the whole record in memory first, so that a failure here leaves the log untouched. The
// fields must be written in the order in which LoadChangeData reads them.
ResultCode DPowerPointChange::WriteChange() {
    ppt_change::Bytes out;
    bool ok = out.U8(m_changeType) && out.Selection(m_before) && out.Selection(m_after);
    if ((m_changeType & kPptChangeTypeMask) == kPptChangeSlideOrder) {
        ok = ok && out.U32(m_movedCount) && out.U32(m_firstMoved);
        for (uint32_t i = 0; ok && i < m_movedCount; ++i)
            ok = out.U32(m_oldIds[i]);
        for (uint32_t i = 0; ok && i < m_movedCount; ++i)
            ok = out.U32(m_newIds[i]);
    } else {
        // The count is 32 bits: deleting a slide with many text blocks tracks more than 255.
        ok = ok && out.U32(m_trackedCount);
        // Every tracked record is written, including those that turned out unchanged; equal images
        // were trimmed to length 0, so they take little room.
        for (unsigned n = 0; ok && n < m_trackedCount; ++n) {
            const PrvTrackedRecord& r = m_tracked[n];
            ok = out.U32(r.position) && out.U32(r.diffStart) && out.U8(uint8_t(r.flags));
            if (ok && (r.flags & kPptTrackedOriginalHeader))
                ok = out.U16(r.originalType) && out.U16(r.originalFlags);
            ok = ok && out.U32(r.originalLength);
            if (ok && r.originalLength != kPptNotSet)
                ok = out.Put(r.originalData, r.originalLength);
            if (ok && (r.flags & kPptTrackedModifiedHeader))
                ok = out.U16(r.modifiedType) && out.U16(r.modifiedFlags);
            if (ok && (r.flags & kPptTrackedPersistRef))
                ok = out.U32(r.persistRef);
            ok = ok && out.U32(r.modifiedLength);
            if (ok && r.modifiedLength != kPptNotSet)
                ok = out.Put(r.modifiedData, r.modifiedLength);
        }
    }
    if (!ok || out.Size() > 0x7FFFFFF0)
        return kErrPptNoMemory;
    // The length goes last so the log can be walked backwards, and it does not count its own 4
    // bytes. An order change of two slides has 25 + 8 + 16 = 49 bytes of payload and takes 53 in
    // the log.
    ok = out.U32(static_cast<uint32_t>(out.Size()));
    if (!ok)
        return kErrPptNoMemory;
    // Kept until the log holds it: the change itself is gone once this returns.
    OSTX_TRY(WriteKeptChange());
    // Any earlier waiting record is in the log by now, so m_kept is free to take this one.
    m_kept = static_cast<uint8_t*>(std::malloc(out.Size()));
    if (!m_kept)
        return kErrPptNoMemory;
    std::memcpy(m_kept, out.Data(), out.Size());
    m_keptSize = static_cast<uint32_t>(out.Size());
    return WriteKept();
}

// Writes the waiting record at the log's position. It is dropped only after the write, the cut and
// the flush have all succeeded; after a failure it stays for another attempt.
ResultCode DPowerPointChange::WriteKept() {
    if (!m_kept)
        return kResultOk;
    const unsigned at = GetLogPosition();
    ResultCode rc = m_file->Write(m_keptSize, m_kept);
    // Whatever lay after the position (undone changes) can no longer be redone. The record is
    // flushed at once: after a crash it is what recovery replays.
    if (rc == kResultOk)
        rc = m_file->SetFileSize(at + m_keptSize);
    if (rc == kResultOk)
        rc = m_file->FlushBuffer();
    if (rc != kResultOk) {
        // Back to where the record goes, for the next attempt (a cut needs no room).
        (void)m_file->SetFileSize(at);
        (void)m_file->Seek(at);
        return rc;
    }
    DropKept();
    return kResultOk;
}

// Unlike WriteKept, this also saves the new edit offset. The edit that made the record has already
// ended, so its own offset update could not include it.
ResultCode DPowerPointChange::WriteKeptChange() {
    if (!m_kept)
        return kResultOk;
    if (!m_file)
        return kErrPptMissing;
    OSTX_TRY(WriteKept());
    return m_state ? m_state->SetEditOffset(GetLogPosition()) : kResultOk;
}

// Closes the change in progress, whether recorded or loaded. One loaded for undo or redo is not
// written again: it is cleared, and the position that loading left behind becomes the saved edit
// offset.
ResultCode DPowerPointChange::EndChange() {
    if (m_changeType == 0 || m_mode != kRecording || (m_trackedCount == 0 && m_movedCount == 0))
        return ClearLoadedChange();
    // What the records' containers hold in memory goes to the stream first: when it cannot (a
    // full disk), the change stays in progress, whole, for another attempt, where terminating
    // the records (which trims their images to what differs) could not be undone.
    for (unsigned n = 0; n < m_trackedCount; ++n)
        OSTX_TRY(FlushIfWatched(m_tracked[n].position));
    if (m_selection)
        OSTX_TRY(m_selection->GetSelection(&m_after));
    uint32_t changed = 0;
    // From here on the change is cleared whatever happens. If the log refuses the finished record,
    // its bytes live on in m_kept.
    ResultCode rc = TerminateTrackedRecords(&changed);
    if (rc == kResultOk && (changed != 0 || m_movedCount != 0)) {
        bool open = false;
        rc = m_file ? m_file->IsOpen(&open) : kErrPptMissing;
        if (rc == kResultOk)
            rc = open ? WriteChange() : kErrPptMissing;
    }
    const ResultCode cleared = ClearLoadedChange();
    return rc != kResultOk ? rc : cleared;
}

// Saves the log's position as the edit offset once the change is gone. With no state or no open
// log there is nothing to save, which is not an error.
ResultCode DPowerPointChange::ClearLoadedChange() {
    FreeTracked();
    m_mode = kRecording;
    if (!m_state)
        return kResultOk;
    bool open = false;
    if (!m_file || m_file->IsOpen(&open) != kResultOk || !open)
        return kResultOk;
    return m_state->SetEditOffset(GetLogPosition());
}

// ---------------------------------------------------------------------------------------------
// Loading.

ResultCode DPowerPointChange::LoadChangeData(uint32_t start, uint32_t end) {
    // Parses the payload from start up to end, which excludes the trailing length. Whatever change
    // was held is dropped first, and a failure leaves none loaded. The mode and the final file
    // position are left to the caller.
    FreeTracked();
    if (end < start || end - start < kPptChangeHeaderSize)
        return kErrPptBadChangeLog;
    const uint32_t size = end - start;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes)
        return kErrPptNoMemory;
    OSTX_TRY(m_file->Seek(start));
    OSTX_TRY(m_file->Read(size, bytes.get()));
    ppt_change::Reader in{bytes.get(), size};
    uint8_t type = 0;
    PptSelection before{};
    PptSelection after{};
    if (!in.U8(&type) || !in.Selection(&before) || !in.Selection(&after))
        return kErrPptBadChangeLog;
    const uint8_t kind = type & kPptChangeTypeMask;
    // The kind is the type byte without its run marks, and the kinds form one continuous range.
    if (kind < kPptChangeText || kind > kPptChangeSlideOrder)
        return kErrPptBadChangeLog;
    ResultCode rc = kResultOk;
    if (kind == kPptChangeSlideOrder) {
        uint32_t moved = 0;
        uint32_t first = 0;
        // Each moved slide takes 8 bytes, 4 for the old id and 4 for the new, so the room is
        // checked before anything is allocated.
        if (!in.U32(&moved) || !in.U32(&first) || moved == 0 || moved > 0xFFFF ||
            !in.Need(size_t(moved) * 8))
            return kErrPptBadChangeLog;
        m_oldIds = new (std::nothrow) uint32_t[moved];
        m_newIds = new (std::nothrow) uint32_t[moved];
        if (!m_oldIds || !m_newIds) {
            FreeTracked();
            return kErrPptNoMemory;
        }
        for (uint32_t i = 0; i < moved; ++i)
            (void)in.U32(&m_oldIds[i]); // room checked above
        for (uint32_t i = 0; i < moved; ++i)
            (void)in.U32(&m_newIds[i]);
        m_movedCount = moved;
        m_firstMoved = first;
    } else {
        uint32_t count = 0;
        // Bounds the count by what the remaining bytes could hold at 17 bytes per record: 100
        // bytes left allow 5. A damaged count thus cannot ask for a huge array.
        if (!in.U32(&count) || count > (size - in.at) / ppt_change::kMinTrackedSize)
            return kErrPptBadChangeLog;
        // Zeroed memory gives null image pointers, so FreeTracked works on records that were never
        // filled in. At least one element is requested, since calloc of 0 may return null.
        m_tracked = static_cast<PrvTrackedRecord*>(std::calloc(count ? count : 1,
                                                               sizeof(PrvTrackedRecord)));
        if (!m_tracked)
            return kErrPptNoMemory;
        for (uint32_t n = 0; n < count && rc == kResultOk; ++n) {
            PrvTrackedRecord& r = m_tracked[n];
            // Counted before it is read, so that an image already allocated is freed if the rest
            // of the record turns out bad.
            ++m_trackedCount;
            uint8_t flags = 0;
            if (!in.U32(&r.position) || !in.U32(&r.diffStart) || !in.U8(&flags) || flags > 7) {
                rc = kErrPptBadChangeLog;
                break;
            }
            r.flags = flags;
            if ((flags & kPptTrackedOriginalHeader) &&
                (!in.U16(&r.originalType) || !in.U16(&r.originalFlags))) {
                rc = kErrPptBadChangeLog;
                break;
            }
            // Side 0 is the original and side 1 the modified image. The modified header and the
            // persist reference lie between the two, so they are read at the start of side 1.
            for (int side = 0; side < 2 && rc == kResultOk; ++side) {
                if (side == 1) {
                    if ((flags & kPptTrackedModifiedHeader) &&
                        (!in.U16(&r.modifiedType) || !in.U16(&r.modifiedFlags)))
                        rc = kErrPptBadChangeLog;
                    if (rc == kResultOk && (flags & kPptTrackedPersistRef) &&
                        !in.U32(&r.persistRef))
                        rc = kErrPptBadChangeLog;
                    if (rc != kResultOk)
                        break;
                }
                uint32_t& length = side == 0 ? r.originalLength : r.modifiedLength;
                uint8_t*& data = side == 0 ? r.originalData : r.modifiedData;
                if (!in.U32(&length) ||
                    (length != kPptNotSet && (length > 0x7FFFFFFF || !in.Need(length)))) {
                    rc = kErrPptBadChangeLog;
                    break;
                }
                // The data pointer stays null for both an absent record and an empty one; the
                // length tells them apart.
                if (length != kPptNotSet && length != 0) {
                    data = new (std::nothrow) uint8_t[length];
                    if (!data) {
                        rc = kErrPptNoMemory;
                        break;
                    }
                    std::memcpy(data, in.data + in.at, length);
                    in.at += length;
                }
            }
        }
    }
    // Trailing bytes that the payload does not account for mean the record is not what it
    // claims to be.
    if (rc == kResultOk && in.at != size)
        rc = kErrPptBadChangeLog;
    if (rc != kResultOk) {
        FreeTracked();
        return rc;
    }
    // Set last, because FreeTracked clears the type and a failed load should not replace the
    // selections.
    m_changeType = type;
    m_before = before;
    m_after = after;
    return kResultOk;
}

// Loads the change that ends at the log's position and moves the position back to its start. From
// 153 with a trailing length of 49, the length field is at 149 and the payload runs from 100 to
// 149, so the position becomes 100.
ResultCode DPowerPointChange::LoadPreviousChange() {
    if (!m_file)
        return kErrPptMissing;
    OSTX_TRY(WriteKeptChange());
    const uint32_t at = GetLogPosition();
    if (at < kPptChangeHeaderSize + kPptChangeTrailerSize)
        return kErrPptBadChangeLog;
    uint32_t length = 0;
    OSTX_TRY(m_file->Seek(at - kPptChangeTrailerSize));
    OSTX_TRY(m_file->ReadUInt32(&length));
    // The bound keeps the subtraction for start from wrapping below the beginning of the log.
    if (length < kPptChangeHeaderSize || length > at - kPptChangeTrailerSize)
        return kErrPptBadChangeLog;
    const uint32_t start = at - kPptChangeTrailerSize - length;
    const ResultCode rc = LoadChangeData(start, start + length);
    if (rc != kResultOk) {
        (void)m_file->Seek(at); // the log stays where it was
        return rc;
    }
    m_mode = kUndo;
    return m_file->Seek(start);
}

// Loads the change that starts at the log's position and moves the position past its trailing
// length. If a record was waiting, writing it has just cut off the changes ahead, and the size
// check then fails.
ResultCode DPowerPointChange::LoadNextChange() {
    if (!m_file)
        return kErrPptMissing;
    OSTX_TRY(WriteKeptChange());
    const uint32_t at = GetLogPosition();
    const uint32_t size = GetLogSize();
    if (at >= size || size - at < kPptChangeHeaderSize + kPptChangeTrailerSize)
        return kErrPptBadChangeLog;
    // The length of the record at the position is only known from its payload; the trailing
    // length field of each candidate is found by walking forwards from the end of the log.
    uint32_t end = size;
    uint32_t length = 0;
    while (true) {
        if (end - at < kPptChangeHeaderSize + kPptChangeTrailerSize)
            return kErrPptBadChangeLog;
        OSTX_TRY(m_file->Seek(end - kPptChangeTrailerSize));
        OSTX_TRY(m_file->ReadUInt32(&length));
        // A record reaching back beyond the position means the position is not on a record
        // boundary. The check also keeps end from dropping below at, so the subtraction at the top
        // of the loop cannot wrap.
        if (length < kPptChangeHeaderSize || length > end - kPptChangeTrailerSize - at)
            return kErrPptBadChangeLog;
        const uint32_t start = end - kPptChangeTrailerSize - length;
        if (start == at)
            break;
        end = start;
    }
    // length now belongs to the record that begins at the position, the last one the walk reached.
    const ResultCode rc = LoadChangeData(at, at + length);
    if (rc != kResultOk) {
        (void)m_file->Seek(at);
        return rc;
    }
    m_mode = kRedo;
    return m_file->Seek(at + length + kPptChangeTrailerSize);
}

// Parses each record from the end of the log backwards and checks that the position falls on a
// record boundary. It loads into the shared members and frees them, so call it while no change is
// in progress. A missing or closed log passes.
ResultCode DPowerPointChange::ValidateLog(uint32_t streamSize, uint32_t* badAt) {
    (void)streamSize;
    if (!m_file)
        return kResultOk;
    bool open = false;
    OSTX_TRY(m_file->IsOpen(&open));
    if (!open)
        return kResultOk;
    const uint32_t saved = GetLogPosition();
    const uint32_t size = GetLogSize();
    ResultCode rc = kResultOk;
    uint32_t end = size;
    // The two ends of the log are boundaries without any record having to start there.
    bool positionMet = saved == size || saved == 0;
    while (end > 0 && rc == kResultOk) {
        uint32_t length = 0;
        if (end < kPptChangeHeaderSize + kPptChangeTrailerSize) {
            rc = kErrPptBadChangeLog;
            break;
        }
        rc = m_file->Seek(end - kPptChangeTrailerSize);
        if (rc == kResultOk)
            rc = m_file->ReadUInt32(&length);
        if (rc != kResultOk)
            break;
        if (length < kPptChangeHeaderSize || length > end - kPptChangeTrailerSize) {
            rc = kErrPptBadChangeLog;
            break;
        }
        const uint32_t start = end - kPptChangeTrailerSize - length;
        rc = LoadChangeData(start, start + length);
        // The parsed contents are not needed, so they are freed at once, on failure as well as on
        // success.
        FreeTracked();
        if (rc != kResultOk)
            break;
        if (start == saved)
            positionMet = true;
        end = start;
    }
    if (rc == kResultOk && !positionMet)
        rc = kErrPptBadChangeLog; // the saved offset lies inside a change record
    // This is the end of the record where the walk stopped, or 0 if each record parsed but none
    // starts at the saved position.
    if (rc != kResultOk && badAt)
        *badAt = end;
    (void)m_file->Seek(saved);
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
