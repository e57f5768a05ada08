// Selections and the selection stores.
#include "wordproc/store/selection.h"

#include <new>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/working-file.h"

namespace {

constexpr unsigned kStoreBufferSize = 512;
/// Change number and count at each end of a record.
constexpr unsigned kRecordFrame = 16;

} // namespace

// ---- DSelectionManager ----

DSelectionManager::~DSelectionManager() {
    delete[] m_selections;
}

// The list is allocated once, at full size, on the first call. Later calls never move it, so a
// pointer from GetAll stays good while selections are added, and ClearAll can simply zero the
// count.
ResultCode DSelectionManager::Add(uint32_t start, uint32_t end) {
    if (!m_selections) {
        m_selections = new (std::nothrow) DSelection[kMaxSelections];
        if (!m_selections)
            return kErrWordStoreNoMemory;
    }
    if (m_count >= kMaxSelections)
        return kErrSelectionIndex;
    m_selections[m_count++] = {start, end};
    return kResultOk;
}

void DSelectionManager::GetAll(const DSelection** array) const {
    if (array)
        *array = m_selections;
}

ResultCode DSelectionManager::GetAt(unsigned index, DSelection* out, bool ordered) const {
    if (!out)
        return kErrBadArgument;
    if (index >= m_count)
        return kErrSelectionIndex;
    *out = ordered ? OrderedSelection(m_selections[index]) : m_selections[index];
    return kResultOk;
}

// Overwrites in place and keeps the given direction, so a backwards selection stays backwards. The
// index check also covers the time before the first Add, when the list is null and the count 0.
ResultCode DSelectionManager::SetAt(unsigned index, const DSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    if (index >= m_count)
        return kErrSelectionIndex;
    m_selections[index] = *selection;
    return kResultOk;
}

ResultCode DSelectionManager::GetCopy(DSelection** array, unsigned* count) const {
    if (!array || !count)
        return kErrBadArgument;
    *array = nullptr;
    *count = 0;
    // Sized for a full list whatever the count, so the caller can append up to kMaxSelections
    // entries without a new allocation.
    DSelection* copy = new (std::nothrow) DSelection[kMaxSelections];
    if (!copy)
        return kErrWordStoreNoMemory;
    for (unsigned i = 0; i < m_count; ++i)
        copy[i] = m_selections[i];
    *array = copy;
    *count = m_count;
    return kResultOk;
}

ResultCode DSelectionManager::GetAllCombined(DSelection* out) const {
    if (!out)
        return kErrBadArgument;
    DSelection first;
    DSelection last;
    // On an empty list this call fails with kErrSelectionIndex, so the wrapped value of m_count -
    // 1 below is never used. Example: first {50, 40} and last {10, 20} are ordered to 40-50 and
    // 10-20 and combine to 10-50.
    OSTX_TRY(GetAt(0, &first, true));
    OSTX_TRY(GetAt(m_count - 1, &last, true));
    DSelection combined{first.start < last.start ? first.start : last.start,
                        first.end > last.end ? first.end : last.end};
    *out = OrderedSelection(combined);
    return kResultOk;
}

ResultCode DSelectionManager::ResetTraversal(TraversalDirection direction) {
    // kNone keeps the direction already held and so restarts the running traversal. Once
    // TraverseNext has run off an end no direction is held, and an explicit one is needed.
    if (direction != kNone)
        m_direction = direction;
    if (m_direction == kForwards) {
        m_index = 0;
        return kResultOk;
    }
    if (m_direction == kBackwards) {
        m_index = m_count; // the next step takes index m_count - 1
        return kResultOk;
    }
    m_direction = kNone;
    return kErrSelectionNoTraversal;
}

ResultCode DSelectionManager::TraverseNext(DSelection* out) {
    if (!out)
        return kErrBadArgument;
    if (m_direction == kForwards) {
        if (m_index < m_count) {
            *out = OrderedSelection(m_selections[m_index++]);
            return kResultOk;
        }
    } else if (m_direction == kBackwards) {
        // The upper bound matters when the list shrinks in mid-traversal: with m_index 3 and a
        // count cleared to 0, the traversal ends instead of reading a stale entry.
        if (m_index > 0 && m_index <= m_count) {
            *out = OrderedSelection(m_selections[--m_index]);
            return kResultOk;
        }
    } else {
        return kErrSelectionNoTraversal;
    }
    // Dropping the direction makes the end code appear once; the next call returns
    // kErrSelectionNoTraversal until ResetTraversal is given a direction.
    m_direction = kNone;
    return kErrSelectionTraversalEnd;
}

// ---- DSelectionChange ----

DSelectionChange::~DSelectionChange() = default;

const char* DSelectionChange::FileName() const {
    return m_kind == kRedoStore ? kRedoSelectionChangeFileName : kSelectionChangeFileName;
}

// m_file is set as the last step, so a failure on the way leaves it null. The other methods take a
// null m_file to mean that there is no store. With `create` false, a file that is not there counts
// as success.
ResultCode DSelectionChange::OpenFile(bool create) {
    std::unique_ptr<VFile> file(new (std::nothrow) VFile());
    if (!file)
        return kErrWordStoreNoMemory;
    OSTX_TRY(OpenWorkingFile(m_extender, file.get(), FileName(), m_prefix, create));
    bool open = false;
    OSTX_TRY(file->IsOpen(&open));
    if (!open)
        return kResultOk; // no store yet: the first Store makes it
    OSTX_TRY(file->SetBufferSize(kStoreBufferSize));
    m_file = std::move(file);
    return kResultOk;
}

// The log, selection manager, extender and prefix are kept as plain pointers and not freed here,
// so they must outlive their use by this object. Selections read from an earlier file are dropped
// before the new one is opened.
ResultCode DSelectionChange::Load(SelectionChangeType kind, DGenericChange* log,
                                  DSelectionManager* selections, IPlatformExtender* extender,
                                  char* prefix, unsigned changeNumber) {
    m_kind = kind;
    m_log = log;
    m_selections = selections;
    m_extender = extender;
    m_prefix = prefix;
    m_file.reset();
    ClearStoredSelection();
    OSTX_TRY(OpenFile(false));
    if (!m_file)
        return kResultOk;
    return SeekToChange(changeNumber);
}

ResultCode DSelectionChange::UnLoad(bool deleteFile) {
    if (!m_file)
        return kResultOk;
    const ResultCode rc = CloseWorkingFile(m_extender, m_file.get(), deleteFile);
    // The file object goes even when closing failed, so the store counts as unloaded either way
    // and the caller gets the close error.
    m_file.reset();
    return rc;
}

ResultCode DSelectionChange::Tell(unsigned* position) const {
    if (!position)
        return kErrBadArgument;
    *position = 0;
    return m_file ? m_file->Tell(position) : kResultOk;
}

ResultCode DSelectionChange::ReadBytes(unsigned position, unsigned count, uint8_t* out) {
    OSTX_TRY(m_file->Seek(position));
    unsigned read = 0;
    // Reaching the end of the file is let through here, so that a short read is reported as a
    // damaged store and not as a file error.
    const ResultCode rc = m_file->Read(count, out, &read);
    if (rc != kResultOk && rc != kErrFileEnd)
        return rc;
    return read == count ? kResultOk : kErrWordChangeFileDamaged;
}

ResultCode DSelectionChange::RecordAt(unsigned position, unsigned fileSize, Header* out) {
    // A lookup: the position stays where it was, also when the record is damaged.
    unsigned saved = 0;
    OSTX_TRY(m_file->Tell(&saved));
    const ResultCode rc = CheckRecordAt(position, fileSize, out);
    // Runs after a failed check too, so callers keep their place. An error from the record
    // outranks one from this seek.
    const ResultCode restored = m_file->Seek(saved);
    return rc != kResultOk ? rc : restored;
}

ResultCode DSelectionChange::CheckRecordAt(unsigned position, unsigned fileSize, Header* out) {
    // The first test keeps the unsigned subtraction from wrapping. The smallest record, with count
    // 0, is 16 bytes.
    if (position > fileSize || fileSize - position < kRecordFrame)
        return kErrWordChangeFileDamaged;
    uint8_t head[8];
    OSTX_TRY(ReadBytes(position, sizeof head, head));
    ByteReader reader(head, sizeof head);
    out->changeNumber = reader.U32LE();
    out->count = reader.U32LE();
    // The count must fit the bytes the file still holds and the list a manager can hold.
    if (!reader.ok() || out->count > DSelectionManager::kMaxSelections ||
        out->count > (fileSize - position - kRecordFrame) / 8)
        return kErrWordChangeFileDamaged;
    out->start = position;
    // A count of 2 gives 16 + 16 = 32 bytes; for a record at position 100 the tail is then read
    // from 124.
    out->size = kRecordFrame + 8 * out->count;
    uint8_t tail[8];
    OSTX_TRY(ReadBytes(position + out->size - 8, sizeof tail, tail));
    ByteReader tailReader(tail, sizeof tail);
    // The tail mirrors the head, count first and change number last, so a backward reader finds
    // the count at a fixed distance from the record's end.
    const uint32_t count = tailReader.U32LE();
    const uint32_t changeNumber = tailReader.U32LE();
    if (!tailReader.ok() || count != out->count || changeNumber != out->changeNumber)
        return kErrWordChangeFileDamaged;
    return kResultOk;
}

ResultCode DSelectionChange::RecordBefore(unsigned position, Header* out) {
    unsigned saved = 0;
    OSTX_TRY(m_file->Tell(&saved));
    const ResultCode rc = CheckRecordBefore(position, out);
    const ResultCode restored = m_file->Seek(saved);
    return rc != kResultOk ? rc : restored;
}

// Finds the start of a record from its end. With position 132 and a tail count of 2, the start is
// 132 - 16 - 16 = 100, and the forward check then compares both ends. `position` is passed as the
// file size, so a head count that would run past it is rejected.
ResultCode DSelectionChange::CheckRecordBefore(unsigned position, Header* out) {
    if (position < kRecordFrame)
        return kErrWordChangeFileDamaged;
    uint8_t tail[8];
    OSTX_TRY(ReadBytes(position - 8, sizeof tail, tail));
    ByteReader reader(tail, sizeof tail);
    const uint32_t count = reader.U32LE();
    if (!reader.ok() || count > DSelectionManager::kMaxSelections ||
        count > (position - kRecordFrame) / 8)
        return kErrWordChangeFileDamaged;
    const unsigned start = position - kRecordFrame - 8 * count;
    return CheckRecordAt(start, position, out);
}

ResultCode DSelectionChange::Store(unsigned changeNumber) {
    // The placeholder is replaced by the log's current number, or by 0 when there is no log,
    // before it is compared or written.
    if (changeNumber == kCurrentChange)
        changeNumber = m_log ? m_log->GetCurrentChangeNumber() : 0;
    if (!m_selections || m_selections->GetCount() == 0)
        return kResultOk;
    // Reached only with selections to store, so an empty manager never causes a file to be made.
    if (!m_file) {
        OSTX_TRY(OpenFile(true));
        if (!m_file)
            return kErrFileCannotOpen;
    }
    unsigned position = 0;
    OSTX_TRY(m_file->Tell(&position));
    // The last four bytes of a record are its change number, so reading just behind the position
    // tells whether this change was stored already. At position 0 there is nothing to compare.
    if (position >= 4) {
        uint8_t last[4];
        OSTX_TRY(ReadBytes(position - 4, sizeof last, last));
        if (get_ule32(last) == changeNumber)
            return m_file->Seek(position); // stored already
        OSTX_TRY(m_file->Seek(position));
    }
    const unsigned count = m_selections->GetCount();
    // For two selections the record is 32 bytes: change number at 0, count at 4, the pairs at 8
    // and 16, count again at 24 and change number at 28. This layout must stay in step with
    // CheckRecordAt and ReadStoredSelection.
    std::vector<uint8_t> record(kRecordFrame + 8 * size_t(count));
    put_le32(changeNumber, record.data());
    put_le32(count, record.data() + 4);
    const DSelection* all = nullptr;
    m_selections->GetAll(&all);
    for (unsigned i = 0; i < count; ++i) {
        // Written as held, not ordered, so the direction of a backwards selection survives undo
        // and redo.
        put_le32(all[i].start, record.data() + 8 + 8 * i);
        put_le32(all[i].end, record.data() + 12 + 8 * i);
    }
    put_le32(count, record.data() + record.size() - 8);
    put_le32(changeNumber, record.data() + record.size() - 4);
    return m_file->Write(static_cast<unsigned>(record.size()), record.data());
}

// Relies on change numbers rising through the file. With records 3, 5 and 8 and the position at
// the end, a backward search for 5 steps over 8 and stops right behind 5, found. A search for 4
// steps over 8 and 5 and stops behind 3, not found. ReadStoredSelection with the same direction
// then reads the record that was found.
ResultCode DSelectionChange::CheckSelectionStorage(bool backward, unsigned changeNumber,
                                                   bool* found) {
    if (!found)
        return kErrBadArgument;
    *found = false;
    if (!m_file)
        return kResultOk;
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->Tell(&position));
    OSTX_TRY(m_file->GetFileSize(&size));
    if (position > size)
        return kErrWordChangeFileDamaged;
    // Every step moves by at least one whole record, so the walk ends within the file.
    Header record;
    if (backward) {
        while (position > 0) {
            OSTX_TRY(RecordBefore(position, &record));
            if (record.changeNumber <= changeNumber) {
                *found = record.changeNumber == changeNumber;
                break;
            }
            position = record.start;
        }
    } else {
        while (position < size) {
            OSTX_TRY(RecordAt(position, size, &record));
            if (record.changeNumber >= changeNumber) {
                *found = record.changeNumber == changeNumber;
                break;
            }
            position += record.size;
        }
    }
    // The record lookups restore the position, so the walk takes effect only here. It does so
    // without a match too.
    return m_file->Seek(position);
}

ResultCode DSelectionChange::ReadStoredSelection(bool backward) {
    // Cleared first, so after any failure GetStoredSelection reports that nothing is loaded
    // instead of handing out the previous record.
    ClearStoredSelection();
    if (!m_file)
        return kErrBadArgument;
    unsigned position = 0;
    unsigned size = 0;
    OSTX_TRY(m_file->Tell(&position));
    OSTX_TRY(m_file->GetFileSize(&size));
    Header record;
    if (backward)
        OSTX_TRY(RecordBefore(position, &record));
    else
        OSTX_TRY(RecordAt(position, size, &record));
    std::vector<uint8_t> bytes(record.size);
    OSTX_TRY(ReadBytes(record.start, record.size, bytes.data()));
    std::unique_ptr<DSelection[]> stored(new (std::nothrow)
                                             DSelection[record.count ? record.count : 1]);
    if (!stored)
        return kErrWordStoreNoMemory;
    ByteReader reader(bytes.data(), bytes.size());
    reader.Skip(8);
    for (unsigned i = 0; i < record.count; ++i) {
        stored[i].start = reader.U32LE();
        stored[i].end = reader.U32LE();
    }
    if (!reader.ok())
        return kErrWordChangeFileDamaged;
    // The position moves only once the whole record has been parsed, and the new selections are
    // published only once this seek has worked.
    OSTX_TRY(m_file->Seek(backward ? record.start : record.start + record.size));
    m_stored = std::move(stored);
    m_storedCount = record.count;
    return kResultOk;
}

ResultCode DSelectionChange::GetStoredSelection(unsigned* count, DSelection** array) {
    // A separate marker stands for nothing loaded, because 0 is a valid record count. The array
    // handed out still belongs to the store and dies with the next read or clear.
    if (!count || !array || m_storedCount == kNoneLoaded)
        return kErrBadArgument;
    *count = m_storedCount;
    *array = m_stored.get();
    return kResultOk;
}

void DSelectionChange::ClearStoredSelection() {
    m_stored.reset();
    m_storedCount = kNoneLoaded;
}

ResultCode DSelectionChange::SeekToChange(unsigned n) {
    if (!m_file)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_file->GetFileSize(&size));
    unsigned position = 0;
    Header record;
    while (position < size) {
        OSTX_TRY(RecordAt(position, size, &record));
        // With records 3, 5 and 8, n = 5 stops before 5, so that record lies ahead of the
        // position; n = 9 runs to the end of the file.
        if (record.changeNumber >= n)
            break;
        position += record.size;
    }
    return m_file->Seek(position);
}

ResultCode DSelectionChange::ValidateChangeFile() {
    if (!m_file || !m_log)
        return kResultOk;
    // Equal numbers mean that no undone changes are waiting for redo, so there is no tail to cut.
    // Otherwise the cut falls at the current position, which must already lie behind the last
    // record to keep.
    if (m_log->GetCurrentChangeNumber() == m_log->GetNumberOfChangesRecorded())
        return kResultOk;
    return TruncateFile(m_file.get());
}

ResultCode DSelectionChange::TruncateChangeFile() {
    return m_file ? TruncateFile(m_file.get()) : kResultOk;
}

ResultCode DSelectionChange::FlushChangeFile() {
    return m_file ? m_file->FlushBuffer() : kResultOk;
}

ResultCode DSelectionChange::ResetChangeFile() {
    if (!m_file)
        return kResultOk;
    OSTX_TRY(m_file->SetFileSize(0));
    // The old position would lie past the end of the emptied file, and CheckSelectionStorage
    // reports that as damage.
    return m_file->Seek(0u);
}
