// DPlex: one PLC of the table stream ([MS-DOC] 2.2.2 PLC: n + 1 CPs, then n records of cbData
// bytes) kept as a data object. The PLC is read once at load into memory and written back to its
// region of the table-stream working copy by Flush; every edit is recorded in a change file of
// the plex's own ("<base>.zuv" after the document's prefix) so that undo and redo can revert and
// re-apply it. The two families of plexes (points and ranges) derive from it.
//
// Change-file layout, one record per change that touched the plex (integers u32 LE):
//   header  : change number (0x7FFE7FFE while the change is open), entry count (same)
//   entries : type byte, payload, the same type byte again
//   trailer : entry count, change number
// Payloads: kInserted/kDeleted [index when entries carry it] CP, record (file form);
// kDataBefore/kDataAfter index, old record, new record; kOffsetBefore index, old CP, new CP;
// kSubclass 8 bytes; kShift CP index, delta (i32). A plex that records its own shifts (the
// default) writes a kShift entry for each shift as it is stored, so that its record replays
// exactly, entry by entry, whatever the change log's record says; the others are undone and
// redone by the walk of DChangeReplay (change-replay.h) in two parts around the change's text
// shift as the change log gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-result.h"

class DDomainManager;
class DGenericChange;
struct DChangeEntry;
enum class ReplayDirection : uint8_t;
class DStreamBuffer;
class VFile;

/// An entry index out of range, or a CP that no entry or range holds.
constexpr ResultCode kErrPlexIndex = 0x0737030E;

class DPlex : public DDataObject {
public:
    enum ChangeType : uint8_t {
        /// An entry inserted (after the text shift).
        kInserted = 0,
        /// An entry deleted (before the shift).
        kDeleted = 1,
        /// A record changed before the shift.
        kDataBefore = 2,
        /// A record changed after the shift.
        kDataAfter = 3,
        /// A CP changed (before the shift).
        kOffsetBefore = 4,
        /// Left to subclasses: 8 bytes of payload.
        kSubclass = 5,
        /// CPs from an index on moved by a delta (plexes that record their own shifts).
        kShift = 6,
    };

    /// A CP, index or count not set.
    static constexpr unsigned kUnset = 0x7FFE7FFE;
    /// The structure number of a plex never loaded.
    static constexpr unsigned kNoStructure = IFib::kNoStructure;
    /// The largest in-memory record of any structure.
    static constexpr unsigned kMaxRecordSize = 40;

    DPlex();
    ~DPlex() override;
    DPlex(const DPlex&) = delete;
    DPlex& operator=(const DPlex&) = delete;

    // ---- The table of structures ----

    /// The change file's base name ("unkChange" for a number not in the table).
    static const char* ChangeFileBaseName(unsigned structure);
    /// cbData in the file; 0 for a structure without records or not in the table.
    static unsigned FileRecordSize(unsigned structure);
    /// The size of the in-memory form (fields at their natural alignment).
    static unsigned MemoryRecordSize(unsigned structure);
    /// Whether the plex's CPs count from the start of its own domain.
    static bool IsDomainRelative(unsigned structure);
    /// The domain a domain-relative plex belongs to; false for the others.
    static bool MapViewModeToDomain(unsigned structure, DomainType* domain);
    /// Converts one record between the file form (cbData bytes, LE, packed) and the memory
    /// form (MemoryRecordSize bytes).
    static void RecordToMemory(unsigned structure, const uint8_t* file, void* memory);
    static void RecordToFile(unsigned structure, const void* memory, uint8_t* file);

    // ---- Loading and the virtual operations of a plex ----

    /// Takes the shared pointers, lays the PLC of `structure` ([fc, fc + lcb) of the table
    /// stream, checked against the stream: kErrFibMalformed) into memory, and opens the change
    /// file when it exists (positioned at params->changeNumber). n = (lcb - 4) / (cbData + 4);
    /// an lcb below 4 is no plex (n = 0, no CPs). kErrWordChangeFileDamaged when the change
    /// file cannot hold the records it announces.
    OSTX_NODISCARD virtual ResultCode Load(DataLoadParams* params, unsigned structure);
    /// Appends `count` entries: `cps` holds count + 1 CPs (the new entries' CPs and the new
    /// final CP); `records` count records in memory form, or null for zeroed ones.
    OSTX_NODISCARD virtual ResultCode AppendRawData(unsigned count, const unsigned* cps,
                                                    const void* records);
    OSTX_NODISCARD virtual ResultCode AddText(unsigned cp, int count) = 0;
    OSTX_NODISCARD virtual ResultCode RemoveText(unsigned cp, unsigned end) = 0;
    /// Applies the pending CP shift to every CP from its index to the final CP.
    OSTX_NODISCARD virtual ResultCode ShiftOffsets();
    /// Writes a new, empty PLC (CPs by structure, see plex.cpp) in space of the table stream
    /// and tells the FIB where it is; n becomes the number of ranges those CPs make.
    OSTX_NODISCARD virtual ResultCode Create();
    OSTX_NODISCARD virtual ResultCode InsertAt(unsigned index, unsigned cp, void* record) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteAt(unsigned index) = 0;
    OSTX_NODISCARD virtual ResultCode UndoInsert(unsigned index, unsigned cp) = 0;
    OSTX_NODISCARD virtual ResultCode UndoDelete(unsigned index, unsigned cp, void* record) = 0;
    OSTX_NODISCARD virtual ResultCode UndoShift(unsigned cp, int delta) = 0;
    OSTX_NODISCARD virtual ResultCode UndoData(unsigned index, void* record) = 0;
    OSTX_NODISCARD virtual ResultCode UndoOffset(unsigned index, unsigned cp) = 0;

    // ---- DDataObject ----
    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    /// Writes the PLC back to its region when it changed, then the change file's buffer.
    OSTX_NODISCARD ResultCode Flush() override;
    /// Drops a redo tail of the change file.
    OSTX_NODISCARD ResultCode StartChange() override;
    /// Applies the pending shift and completes the change's record.
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    // ---- Recording (used by the subclasses; records in memory form) ----
    OSTX_NODISCARD ResultCode AddInsertChange(unsigned index, unsigned cp, const void* record);
    OSTX_NODISCARD ResultCode AddDeleteChange(unsigned index, unsigned cp, const void* record);
    OSTX_NODISCARD ResultCode AddDataChange(unsigned index, const void* oldRecord,
                                            const void* newRecord, bool afterShift);
    OSTX_NODISCARD ResultCode AddOffsetChange(ChangeType type, unsigned index, unsigned oldCp,
                                              unsigned newCp);
    /// A kSubclass entry: two 32-bit values that the subclass reads back in UndoSubclass and
    /// RedoSubclass.
    OSTX_NODISCARD ResultCode AddSubclassChange(uint32_t first, uint32_t second);
    /// Frame one entry of the change file that a subclass writes itself: StartExtendedEntry
    /// opens the change's record when needed and writes the type byte, the subclass writes the
    /// payload (WriteExtendedPayload), EndExtendedEntry writes the type byte again and counts
    /// the entry. Undo and redo hand kSubclass entries (8 bytes) to UndoSubclass and
    /// RedoSubclass.
    OSTX_NODISCARD ResultCode StartExtendedEntry(ChangeType type);
    OSTX_NODISCARD ResultCode WriteExtendedPayload(const uint8_t* payload, unsigned size);
    OSTX_NODISCARD ResultCode EndExtendedEntry(ChangeType type);
    /// Revert (re-apply) a kSubclass entry; the plexes themselves write none.
    OSTX_NODISCARD virtual ResultCode UndoSubclass(uint32_t /*first*/, uint32_t /*second*/) {
        return kResultOk;
    }
    OSTX_NODISCARD virtual ResultCode RedoSubclass(uint32_t /*first*/, uint32_t /*second*/) {
        return kResultOk;
    }
    /// Whether the plex writes a kShift entry for each shift it stores and replays its records
    /// without the change log's shift. The shift a change log record gives is that of one
    /// stretch of text; a change that removes text in several places (a footnote's text with its
    /// reference, a field with its result) or in another story moves a plex otherwise. Plexes
    /// that keep shifts their own way answer false.
    virtual bool RecordsOwnShifts() const { return true; }

    /// n = 0, no CPs, no pending shift; the PLC's bytes leave the table stream at the next
    /// Flush (or when Create places the plex anew).
    OSTX_NODISCARD ResultCode Clear();
    /// Create, when the plex has been loaded.
    OSTX_NODISCARD ResultCode UnClear();
    /// Writes the base name and ".zuv" (at most 16 bytes with the terminator).
    void ComputeChangeFileName(char* name) const;

    // ---- State ----
    unsigned GetCount() const { return m_count; }
    unsigned GetStructure() const { return m_structure; }
    unsigned GetMinimumCount() const { return m_minCount; }
    /// Set by the model after loading (1 for note and comment texts, 2 for headers).
    void SetMinimumCount(unsigned count) { m_minCount = count; }
    /// The story plexes' mode word; the plex keeps it for its owner.
    void SetModeWord(unsigned mode) { m_modeWord = mode; }
    unsigned GetModeWord() const { return m_modeWord; }
    /// Insert and delete entries carry the entry's index (bookmark and header plexes).
    void SetEntriesCarryIndex(bool on) { m_carryIndex = on; }
    bool HasCps() const { return !m_cps.empty(); }
    unsigned GetFileRecordSize() const { return m_cbData; }
    unsigned GetMemoryRecordSize() const { return m_memSize; }
    bool IsDomainRelative() const { return m_domainRelative; }
    /// The stored CP at `index` (0 .. n) without the pending shift; kErrPlexIndex past it.
    OSTX_NODISCARD ResultCode GetRawCp(unsigned index, unsigned* cp) const;
    /// The pending shift: first CP index (kUnset for none) and delta.
    unsigned GetPendingIndex() const { return m_shiftIndex; }
    int GetPendingDelta() const { return m_shiftDelta; }
    bool HasChangeFile() const { return m_changeOpen; }
    /// The CPs as they read now (pending shift included) and the records in file form.
    void Snapshot(std::vector<uint32_t>* cps, std::vector<uint8_t>* records) const;

protected:
    /// The CP at index i (0 .. n) with the pending shift.
    unsigned Cp(unsigned i) const {
        return m_cps[i] + (i >= m_shiftIndex ? static_cast<unsigned>(m_shiftDelta) : 0u);
    }
    /// Writes CP i, first applying a pending shift that begins at or before it.
    void WriteCp(unsigned i, unsigned cp);
    /// Record i in memory form.
    void ReadRecord(unsigned i, void* memory) const;
    void WriteRecord(unsigned i, const void* memory);
    /// Inserts CP `cp` at cpIndex and a record at recordIndex (null: zeroed); n + 1.
    void InsertEntry(unsigned cpIndex, unsigned cp, unsigned recordIndex, const void* memory);
    /// Removes CP cpIndex and record recordIndex; n - 1.
    void RemoveEntry(unsigned cpIndex, unsigned recordIndex);
    /// One pending shift from CP index `cpIndex`: the same index accumulates, another applies
    /// the first.
    void StoreShiftAtCp(unsigned cpIndex, int delta);
    /// Moves CPs cpIndex .. n by `delta` at once (a recorded shift replayed).
    void ShiftFromIndex(unsigned cpIndex, int delta);
    /// Whether the plex takes part in the undo or redo of the current record.
    bool TakesPart() const;
    /// A CP of the change log's record as this plex counts it.
    unsigned ToPlexCp(unsigned documentCp) const;
    void ApplyShiftNow();

    DListenerManager* m_listeners = nullptr;
    DDomainManager* m_domains = nullptr;
    DGenericChange* m_log = nullptr;
    IFib* m_fib = nullptr;
    DDataChangeMessage* m_dataChange = nullptr;
    IPlatformExtender* m_extender = nullptr;
    const char* m_prefix = nullptr;
    IZuvShiftStream* m_tableStream = nullptr;
    unsigned m_count = 0;
    unsigned m_minCount = 0;
    unsigned m_modeWord = 0;
    std::unique_ptr<DStreamBuffer> m_buffer;
    unsigned m_structure = kNoStructure;
    bool m_domainRelative = false;
    unsigned m_cbData = 0;
    unsigned m_memSize = 0;
    /// The PLC in memory: n + 1 CPs (none when the plex has no bytes), n records in file form.
    std::vector<uint32_t> m_cps;
    std::vector<uint8_t> m_records;
    /// The memory differs from the region in the table stream.
    bool m_dirty = false;
    std::unique_ptr<VFile> m_changeFile;
    bool m_changeOpen = false;
    unsigned m_entriesInChange = 0;
    unsigned m_headerPos = 0;
    int m_undoShift = 0;
    /// The change number the change file is positioned at when it is opened.
    unsigned m_loadChangeNumber = 0;
    bool m_carryIndex = false;
    unsigned m_shiftIndex = kUnset;
    int m_shiftDelta = 0;
    /// Set while a record is replayed: shifts stored then are not recorded.
    bool m_replaying = false;

private:
    /// Records a shift stored during a change (kShift). The entry just written for the same
    /// index takes a further delta in place; a failure is kept for EndChange.
    void RecordShift(unsigned cpIndex, int delta);
    /// The last entry written when it is a kShift: where its delta lies in the change file,
    /// its index and the entry count it left.
    struct LastShift {
        bool valid = false;
        unsigned deltaPos = 0;
        unsigned index = 0;
        int delta = 0;
        unsigned entries = 0;
    } m_lastShift;
    ResultCode m_shiftRecordError = kResultOk;
    struct Entry {
        ChangeType type = kInserted;
        unsigned index = kUnset;
        unsigned cp = 0;
        unsigned cp2 = 0;
        uint8_t oldRecord[kMaxRecordSize] = {};
        uint8_t newRecord[kMaxRecordSize] = {};
    };
    OSTX_NODISCARD ResultCode OpenChangeRecord();
    OSTX_NODISCARD ResultCode WriteEntry(ChangeType type, const uint8_t* payload, unsigned size);
    /// Payload size of an entry of `type`; false for a type no entry has.
    bool PayloadSize(uint8_t type, unsigned* size) const;
    OSTX_NODISCARD ResultCode ReadEntry(const DChangeEntry& entry, Entry* e) const;
    /// Reverts (kBackward) or re-applies (kForward) one entry of the change file.
    OSTX_NODISCARD ResultCode ReplayEntry(const DChangeEntry& entry, ReplayDirection direction);
    /// Undo or redo: the record of the change, in two parts around the change's text shift.
    OSTX_NODISCARD ResultCode Replay(ReplayDirection direction);
    /// Undo or redo of a plex that records its own shifts: every entry of its record in turn.
    OSTX_NODISCARD ResultCode ReplayOwnShifts(ReplayDirection direction);
    OSTX_NODISCARD ResultCode ReadU32At(unsigned position, uint32_t* value);
    OSTX_NODISCARD ResultCode SeekToChange(unsigned changeNumber);
    OSTX_NODISCARD ResultCode OpenChangeFile(bool create);
    OSTX_NODISCARD ResultCode WriteBack();
};
