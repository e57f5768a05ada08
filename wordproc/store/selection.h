// The user's selections and the two stores that keep them per change, so that undo and redo
// can put back the selections that went with a change: the undo store "SelChange.zuv" holds the
// selections before a change, the redo store "RSelChange.zuv" those to show after it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "wordproc/store/domain-type.h"

class DGenericChange;
class IPlatformExtender;
class VFile;

/// A selection index at or past the count, or a full list.
constexpr ResultCode kErrSelectionIndex = 0x07370311;
/// A traversal step without a direction.
constexpr ResultCode kErrSelectionNoTraversal = 0x07370319;
/// A traversal step past either end.
constexpr ResultCode kErrSelectionTraversalEnd = 0x0737031A;

/// A selection may be held with its end before its start (made backwards).
struct DSelection {
    uint32_t start = 0;
    uint32_t end = 0;
};

/// `s` with its ends in order, start first.
inline DSelection OrderedSelection(const DSelection& s) {
    return s.end < s.start ? DSelection{s.end, s.start} : s;
}

class DSelectionManager {
public:
    enum TraversalDirection : uint32_t { kNone = 0, kForwards = 1, kBackwards = 2 };
    static constexpr unsigned kMaxSelections = 1000;

    DSelectionManager() = default;
    ~DSelectionManager();
    DSelectionManager(const DSelectionManager&) = delete;
    DSelectionManager& operator=(const DSelectionManager&) = delete;

    DomainType GetDomain() const { return m_domain; }
    void SetDomain(DomainType domain) { m_domain = domain; }
    unsigned GetCount() const { return m_count; }

    /// kErrSelectionIndex with 1000 held; kErrWordStoreNoMemory when the list cannot be made.
    OSTX_NODISCARD ResultCode Add(uint32_t start, uint32_t end);
    void ClearAll() { m_count = 0; }
    /// The list (valid for GetCount() entries; null before the first Add).
    void GetAll(const DSelection** array) const;
    /// Selection `index`, with start <= end when `ordered`. kErrSelectionIndex past the count.
    OSTX_NODISCARD ResultCode GetAt(unsigned index, DSelection* out, bool ordered) const;
    OSTX_NODISCARD ResultCode SetAt(unsigned index, const DSelection* selection);
    /// A new array with room for 1000 selections holding a copy (the caller delete[]s it).
    /// kErrBadArgument for a null argument; kErrWordStoreNoMemory.
    OSTX_NODISCARD ResultCode GetCopy(DSelection** array, unsigned* count) const;
    /// From the smaller start to the larger end of the first and last selections (ordered).
    OSTX_NODISCARD ResultCode GetAllCombined(DSelection* out) const;
    /// A non-zero direction becomes the traversal's; forwards starts at the first selection,
    /// backwards at the last. kErrSelectionNoTraversal when no direction is held.
    OSTX_NODISCARD ResultCode ResetTraversal(TraversalDirection direction);
    /// The next selection in the traversal's direction, ordered. Past the end the direction
    /// resets and kErrSelectionTraversalEnd comes back; kErrSelectionNoTraversal without one.
    OSTX_NODISCARD ResultCode TraverseNext(DSelection* out);

private:
    DomainType m_domain = kDomainMain;
    unsigned m_count = 0;
    DSelection* m_selections = nullptr;
    TraversalDirection m_direction = kNone;
    unsigned m_index = 0;
};

/// One of the two selection stores. Record per stored change (little-endian): change number,
/// count n, n selections (start, end), count n, change number; so the file can be walked from
/// either end. A damaged record (cut short, counts that disagree or that the file cannot hold,
/// more selections than a manager holds) gives kErrWordChangeFileDamaged.
class DSelectionChange {
public:
    enum SelectionChangeType : uint32_t { kUndoStore = 0, kRedoStore = 1 };
    /// Store: the current change number.
    static constexpr unsigned kCurrentChange = 0x7FFF7FFF;
    static constexpr unsigned kNoneLoaded = 0x7FFE7FFE;

    DSelectionChange() = default;
    ~DSelectionChange();
    DSelectionChange(const DSelectionChange&) = delete;
    DSelectionChange& operator=(const DSelectionChange&) = delete;

    /// Keeps the arguments and opens the kind's file when it exists (it is made by the first
    /// Store), positioned at `changeNumber`. kErrWordStoreNoMemory when the file object cannot
    /// be allocated.
    OSTX_NODISCARD ResultCode Load(SelectionChangeType kind, DGenericChange* log,
                                   DSelectionManager* selections, IPlatformExtender* extender,
                                   char* prefix, unsigned changeNumber);
    OSTX_NODISCARD ResultCode UnLoad(bool deleteFile);

    /// Stores the manager's selections for `changeNumber` at the position; nothing without
    /// selections or when the record just behind the position is that change's.
    OSTX_NODISCARD ResultCode Store(unsigned changeNumber);
    /// Steps over the records next to the position towards `changeNumber` (see the class
    /// comment); `found` when a record of that number lies next to where the position stops.
    OSTX_NODISCARD ResultCode CheckSelectionStorage(bool backward, unsigned changeNumber,
                                                    bool* found);
    /// Reads the record after (forwards) or before (backwards) the position, moving past it.
    OSTX_NODISCARD ResultCode ReadStoredSelection(bool backward);
    /// The selections last read; kErrBadArgument when none are.
    OSTX_NODISCARD ResultCode GetStoredSelection(unsigned* count, DSelection** array);
    void ClearStoredSelection();
    /// From the start, stops before the first record whose number is at least `n`.
    OSTX_NODISCARD ResultCode SeekToChange(unsigned n);
    /// Cuts the file at the position when a redo tail exists (current != recorded).
    OSTX_NODISCARD ResultCode ValidateChangeFile();
    OSTX_NODISCARD ResultCode TruncateChangeFile();
    OSTX_NODISCARD ResultCode FlushChangeFile();
    OSTX_NODISCARD ResultCode ResetChangeFile();

    bool HasFile() const { return m_file != nullptr; }
    /// The file position (0 without a file).
    OSTX_NODISCARD ResultCode Tell(unsigned* position) const;

private:
    struct Header {
        uint32_t changeNumber = 0;
        uint32_t count = 0;
        unsigned start = 0;
        unsigned size = 0;
    };
    const char* FileName() const;
    OSTX_NODISCARD ResultCode OpenFile(bool create);
    /// The record starting at `position` (bounds and both ends checked).
    OSTX_NODISCARD ResultCode RecordAt(unsigned position, unsigned fileSize, Header* out);
    /// The record ending at `position`.
    OSTX_NODISCARD ResultCode RecordBefore(unsigned position, Header* out);
    OSTX_NODISCARD ResultCode CheckRecordAt(unsigned position, unsigned fileSize, Header* out);
    OSTX_NODISCARD ResultCode CheckRecordBefore(unsigned position, Header* out);
    OSTX_NODISCARD ResultCode ReadBytes(unsigned position, unsigned count, uint8_t* out);

    std::unique_ptr<VFile> m_file;
    DGenericChange* m_log = nullptr;
    DSelectionManager* m_selections = nullptr;
    IPlatformExtender* m_extender = nullptr;
    char* m_prefix = nullptr;
    SelectionChangeType m_kind = kUndoStore;
    unsigned m_storedCount = kNoneLoaded;
    std::unique_ptr<DSelection[]> m_stored;
};
