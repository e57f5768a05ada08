// DXmlChangeTracker: the change file of one part. Integers little-endian:
//   0    u32 offset of the current change record (the last one applied; 0: none)
//   4    the part's name, the rest of the 260-byte header zero
//   260  change records, each: "BMLC" (0x424D4C43), change id, change GUID, next record,
//        previous record (0: none), diffs, "ENDC" (0x454E4443)
//   diff: u8 'I' insertion or 'D' deletion, u32 position in the part, u32 length n (at most the
//        diff buffer, 1,024), n bytes
// Diffs keep the order the edits were made; undo replays a record's diffs last to first.
// Everything read back is checked against the file it lies in: a damaged file (after a crash
// too) gives kErrPptxMalformedChanges, and every walk is bounded by the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "slides/ooxml/xml-data-object.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

/// One insertion or deletion of a part's bytes.
struct DXmlDiff {
    static constexpr uint8_t kInsertion = 'I';
    static constexpr uint8_t kDeletion = 'D';
    static constexpr unsigned kNoPosition = 0x7FFF7FFF;

    uint8_t kind = 0;
    unsigned position = kNoPosition;
    unsigned length = 0;
    /// The tracker's diff buffer.
    std::unique_ptr<uint8_t[]> data;
};

class DXmlChangeTracker {
public:
    static constexpr uint32_t kRecordSignature = 0x424D4C43;
    static constexpr uint32_t kEndMarker = 0x454E4443;
    static constexpr unsigned kHeaderSize = 260;
    static constexpr unsigned kRecordHeaderSize = 20;
    static constexpr unsigned kDiffHeaderSize = 9;
    static constexpr unsigned kDefaultDiffBufferSize = 1024;
    static constexpr unsigned kFileBufferSize = 2048;

    DXmlChangeTracker();
    ~DXmlChangeTracker();
    DXmlChangeTracker(const DXmlChangeTracker&) = delete;
    DXmlChangeTracker& operator=(const DXmlChangeTracker&) = delete;

    /// Keeps the log, the manager and the load record; stands at the record's change id; opens
    /// an existing change file there (cutting records the log no longer knows). A part loaded
    /// while the log has a change open joins it.
    OSTX_NODISCARD ResultCode Load(const XmlDataLoadParams* params);
    OSTX_NODISCARD ResultCode StartChange();
    /// Completes the record of the change (if any diff was made). A failure leaves the change
    /// open, so that EndChange can be tried again.
    OSTX_NODISCARD ResultCode EndChange();
    /// Merge into the pending diff when the bytes continue it; otherwise write the pending
    /// diff first. A failed write keeps it pending and records nothing new. `count` is at most
    /// the diff buffer size (kErrBadArgument).
    OSTX_NODISCARD ResultCode RecordInsertion(unsigned position, unsigned count, const void* bytes);
    OSTX_NODISCARD ResultCode RecordDeletion(unsigned position, unsigned count, const void* bytes);
    /// One redo step: the next record when it is the change the counter reaches.
    OSTX_NODISCARD ResultCode LoadNextChange();
    /// One undo step: the current record when it is the change the counter stands at.
    OSTX_NODISCARD ResultCode LoadPrevChange();
    /// The next diff of the loaded change, or null when none is left.
    OSTX_NODISCARD ResultCode GetNextDiff(const DXmlDiff** diff);
    /// Makes the record of change `id` (or the last before it) current.
    OSTX_NODISCARD ResultCode SeekToChange(unsigned id);
    OSTX_NODISCARD ResultCode FlushChangeFile();
    /// Forgets every record (after a save).
    OSTX_NODISCARD ResultCode ResetChangeFile();
    /// Drops the records after the current one (a new change after undone ones).
    OSTX_NODISCARD ResultCode TruncateChangeFile();
    OSTX_NODISCARD ResultCode SetBufferSize(unsigned size);
    /// Keeps a copy of the first non-empty name given.
    OSTX_NODISCARD ResultCode SetParentPartName(const char* name);

    // Record readers: each checks that a whole record header lies at `offset`.
    OSTX_NODISCARD ResultCode GetChangeID(unsigned offset, uint32_t* id);
    OSTX_NODISCARD ResultCode GetChangeGUID(unsigned offset, uint32_t* guid);
    OSTX_NODISCARD ResultCode GetNextChangeOffset(unsigned offset, uint32_t* next);
    OSTX_NODISCARD ResultCode GetPrevChangeOffset(unsigned offset, uint32_t* previous);
    bool IsValidChange(unsigned offset);

    /// Where a recording can be taken back to when the edit it described did not happen. The
    /// pending diff's bytes are copied only when a recording is about to overwrite them.
    struct Mark {
        uint8_t kind = 0;
        unsigned position = 0;
        unsigned length = 0;
        bool diffPending = false;
        bool headerPending = false;
        unsigned writePosition = 0;
        bool saved = false;
        std::unique_ptr<uint8_t[]> data;
    };
    /// Starts a mark; it stays active until RollBack or ReleaseMark.
    void SetMark(Mark* mark);
    void ReleaseMark() { m_mark = nullptr; }
    void RollBack(const Mark& mark);

    unsigned GetChangeCounter() const { return m_counter; }
    unsigned GetCurrentRecordOffset() const { return m_current; }
    bool IsInChange() const { return m_inChange; }
    bool IsChangeLoaded() const { return !m_noChangeLoaded; }
    VFile* GetChangeFile() const { return m_file; }
    unsigned GetBufferSize() const { return m_bufferSize; }

private:
    OSTX_NODISCARD ResultCode FindChangeFile();
    OSTX_NODISCARD ResultCode CreateChangeFile();
    OSTX_NODISCARD ResultCode InitializeChangeFile(bool created);
    OSTX_NODISCARD ResultCode DestroyInvalidChanges();
    OSTX_NODISCARD ResultCode FileSize(unsigned* size);
    OSTX_NODISCARD ResultCode ReadAt(unsigned offset, void* bytes, unsigned count);
    OSTX_NODISCARD ResultCode WriteAt(unsigned offset, const void* bytes, unsigned count);
    OSTX_NODISCARD ResultCode WriteU32At(unsigned offset, uint32_t value);
    /// Reads the 20-byte header of the record at `offset`, checking signature and bounds.
    OSTX_NODISCARD ResultCode ReadRecordHeader(unsigned offset, uint32_t fields[5]);
    /// The offset at which a record written after `recordOffset` starts.
    OSTX_NODISCARD ResultCode EndOfRecord(unsigned recordOffset, unsigned* end);
    OSTX_NODISCARD ResultCode CollectDiffOffsets(unsigned recordOffset, bool reverse);
    OSTX_NODISCARD ResultCode WriteRecordHeader();
    OSTX_NODISCARD ResultCode WriteCurrentDiff();
    OSTX_NODISCARD ResultCode EnsureDiffBuffer();
    /// Copies the pending diff into the active mark before a recording overwrites it.
    OSTX_NODISCARD ResultCode SaveForMark();

    unsigned m_bufferSize = kDefaultDiffBufferSize;
    DXmlGenericChange* m_log = nullptr;
    IXmlTempFileManager* m_manager = nullptr;
    VFile* m_file = nullptr;
    DataLoadParams m_params;
    std::vector<unsigned> m_diffOffsets;
    DXmlDiff m_diff;
    unsigned m_diffIndex = 0;
    bool m_reverse = false;
    bool m_noChangeLoaded = true;
    unsigned m_counter = 0;
    unsigned m_current = 0;
    unsigned m_newRecord = 0;
    /// Where the next diff of the open record goes.
    unsigned m_writePosition = 0;
    bool m_inChange = false;
    bool m_headerPending = false;
    bool m_diffPending = false;
    std::unique_ptr<char[]> m_partName;
    Mark* m_mark = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
