// The change tracker of the binary model: it keeps every record edit as images of the records
// before and after it in "RecordChanges.zuv", for undo, redo and recovery. Edits are grouped in
// runs (a typed word, a paste, a slide deletion); one undo or redo takes back or repeats a run.
// The log's position separates the changes that can be undone from those that can be redone.
#pragma once

#include <cstdint>

#include "core/messages.h"
#include "core/result.h"
#include "slides/binary/selection.h"

class VFile;
class DListenerManager;

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;
class IPowerPointParentFile;
class ISelectionProvider;
class DPowerPointState;

/// Change types (the low five bits of the change-type byte).
enum PptChangeType : uint8_t {
    kPptChangeNone = 0,
    kPptChangeText = 1,
    kPptChangeIndent = 2,
    kPptChangeSlideDelete = 3,
    kPptChangeSlideInsert = 4,
    kPptChangeSlideOrder = 5,
};
constexpr uint8_t kPptChangeTypeMask = 0x1F;
/// The first change of a run, and the last one.
constexpr uint8_t kPptChangeRunStart = 0x80;
constexpr uint8_t kPptChangeRunEnd = 0x40;

/// Flags of a tracked record: the original header stored, the modified header stored, a
/// persist reference stored.
constexpr uint32_t kPptTrackedOriginalHeader = 1;
constexpr uint32_t kPptTrackedModifiedHeader = 2;
constexpr uint32_t kPptTrackedPersistRef = 4;

/// Bytes of a change record before its payload (type byte and both selections), and of the
/// trailing length.
constexpr unsigned kPptChangeHeaderSize = 25;
constexpr unsigned kPptChangeTrailerSize = 4;

/// Change tracker codes.
constexpr ResultCode kErrPptNotTracked = 0x07372C0F;
constexpr ResultCode kErrPptTrackedNowhere = 0x07372C10;
/// A damaged change log: a length, count or position that cannot be what was written.
constexpr ResultCode kErrPptBadChangeLog = 0x07372C11;

/// One record a change touched.
struct PrvTrackedRecord {
    uint32_t position;
    uint32_t diffStart;
    uint32_t flags;
    uint16_t originalType;
    uint16_t originalFlags;
    uint32_t originalLength; // kPptNotSet: the record did not exist before
    uint8_t* originalData;
    uint16_t modifiedType;
    uint16_t modifiedFlags;
    uint32_t persistRef;
    uint32_t modifiedLength; // kPptNotSet: the record does not exist after
    uint8_t* modifiedData;
};

class DPowerPointChange : public IListener {
public:
    enum Mode : int32_t { kRecording = 0, kUndo = 1, kRedo = 2 };

    DPowerPointChange();
    ~DPowerPointChange() override;
    DPowerPointChange(const DPowerPointChange&) = delete;
    DPowerPointChange& operator=(const DPowerPointChange&) = delete;

    /// Takes the model's working stream, opens "<prefix>RecordChanges.zuv" (created when asked;
    /// a reopened log is positioned from the saved state) and listens on the model's channel.
    OSTX_NODISCARD ResultCode Init(IPowerPointParentFile* parent, DListenerManager* listeners,
                                   IPlatformExtender* platform, DPowerPointState* state,
                                   ISelectionProvider* selection, const char* prefix, bool create);
    /// Closes the log (`discard` deletes it) and stops listening.
    OSTX_NODISCARD ResultCode UnInit(bool discard);
    /// Follows a data shift of the working stream (channel 2000, type 1).
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    /// Empties the log, forgets the change in progress and both selections, and sets the saved
    /// edit offset to 0 (after a save).
    OSTX_NODISCARD ResultCode Reset();
    /// Ends the change in progress (flushing the log) and, unless `type` is 0, starts a change
    /// of that type: a new run when nothing was in progress or when the change just ended was
    /// empty and started a run; otherwise it continues the run.
    OSTX_NODISCARD ResultCode SetupChange(uint8_t type);
    /// Writes the change in progress at the log's position (cutting off the redo history), or
    /// drops it when nothing in it changed. A record the log cannot take (its disk full) is
    /// kept, written before anything else uses the log; the failure is returned.
    OSTX_NODISCARD ResultCode EndChange();
    /// Marks the change in progress as the end of its run and ends it (a kept record first).
    OSTX_NODISCARD ResultCode BreakChangesRun();
    /// A change was started and not yet ended or discarded.
    bool IsChangeInProgress() const { return m_changeType != 0 && m_mode == kRecording; }

    /// Takes the image of the record at `position` before the change alters it (`size` is not
    /// used: the header gives the length). `newRecord`: the record was just created.
    OSTX_NODISCARD ResultCode TrackRecord(uint32_t position, uint32_t size, bool newRecord);
    /// Flags 1 and 2 for a record whose type changes; `index` kPptUnknown looks the record
    /// up by its position. The modified header is read from the stream.
    OSTX_NODISCARD ResultCode StoreOriginalRecHeader(uint32_t position, uint32_t index);
    OSTX_NODISCARD ResultCode StoreModifiedRecHeader(uint32_t position, uint32_t index);
    /// Flag 4: the tracked (new) container has persist id `persistRef`.
    OSTX_NODISCARD ResultCode StoreModifiedRecPersistRef(uint32_t position, uint32_t persistRef);
    /// Records a new slide order: `slides` the identifiers as they are, `order` as they will be.
    OSTX_NODISCARD ResultCode TrackSlideOrder(const uint32_t* slides, const uint32_t* order,
                                              uint32_t count);
    /// kErrPptNotTracked when no tracked record lies at `position`.
    OSTX_NODISCARD ResultCode FindTrackedRecord(uint32_t position, uint32_t* index) const;

    /// A kept record (not yet in the log) counts as a change to undo, and leaves nothing to redo.
    bool CheckUndo() const;
    bool CheckRedo() const;
    bool CheckEdits() const;

    /// Loads the change before the log's position (undo) or at it (redo), a kept record written
    /// first. A change record that cannot be what was written is kErrPptBadChangeLog and
    /// nothing is loaded.
    OSTX_NODISCARD ResultCode LoadPreviousChange();
    OSTX_NODISCARD ResultCode LoadNextChange();
    /// Drops the loaded change or the one in progress and stores the log's position as the
    /// saved edit offset.
    OSTX_NODISCARD ResultCode ClearLoadedChange();

    const PptSelection& GetSelectionBefore() const { return m_before; }
    const PptSelection& GetSelectionAfter() const { return m_after; }
    uint32_t GetMovedCount() const { return m_movedCount; }
    uint32_t GetFirstMoved() const { return m_firstMoved; }
    const uint32_t* GetOldSlideIds() const { return m_oldIds; }
    const uint32_t* GetNewSlideIds() const { return m_newIds; }
    /// The log's position (the saved edit offset) and size.
    uint32_t GetLogPosition() const;
    uint32_t GetLogSize() const;
    /// Checks the log against the working stream: every change record's lengths, counts and
    /// tracked positions. kErrPptBadChangeLog for the first that does not fit, with the
    /// offset of the change record in `badAt` when given.
    OSTX_NODISCARD ResultCode ValidateLog(uint32_t streamSize, uint32_t* badAt = nullptr);

    uint8_t GetChangeType() const { return m_changeType; }
    unsigned GetTrackedCount() const { return m_trackedCount; }
    const PrvTrackedRecord* GetTracked() const { return m_tracked; }
    VFile* GetChangeFile() { return m_file; }
    Mode GetMode() const { return m_mode; }

    /// Test and editing hook: appends a tracked record (copied; the buffers are taken over).
    OSTX_NODISCARD ResultCode AddTrackedForTest(const PrvTrackedRecord& record);
    void SetModeForTest(Mode mode) { m_mode = mode; }

private:
    void FreeTracked();
    void HandleDataShift(uint32_t position, int32_t shift);
    OSTX_NODISCARD ResultCode InsertTracked(uint32_t position, uint32_t* index);
    OSTX_NODISCARD ResultCode TerminateTrackedRecords(uint32_t* changed);
    bool DiffTrackedRecord(PrvTrackedRecord* record);
    OSTX_NODISCARD ResultCode WriteChange();
    /// Writes the kept record at the log's position; on a failure the log goes back to that
    /// position and the record stays kept.
    OSTX_NODISCARD ResultCode WriteKept();
    /// Writes a record kept from an earlier failure, and stores the new position.
    OSTX_NODISCARD ResultCode WriteKeptChange();
    void DropKept();
    OSTX_NODISCARD ResultCode LoadChangeData(uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode FlushIfWatched(uint32_t position);

    VFile* m_file = nullptr;
    VFile* m_stream = nullptr;
    IPowerPointParentFile* m_parent = nullptr;
    DListenerManager* m_listeners = nullptr;
    IPlatformExtender* m_platform = nullptr;
    ISelectionProvider* m_selection = nullptr;
    DPowerPointState* m_state = nullptr;
    Mode m_mode = kRecording;
    PptSelection m_before{};
    PptSelection m_after{};
    uint8_t m_changeType = 0;
    unsigned m_trackedCount = 0;
    PrvTrackedRecord* m_tracked = nullptr;
    uint32_t m_movedCount = 0;
    uint32_t m_firstMoved = 0;
    uint32_t* m_oldIds = nullptr;
    uint32_t* m_newIds = nullptr;
    bool m_registered = false;
    /// A change record the log could not take yet (malloc'd): the edit it records stays in the
    /// working stream, so dropping it would make the edit look saved and lose it at the save.
    uint8_t* m_kept = nullptr;
    uint32_t m_keptSize = 0;
};

} // namespace Brommel_Ostrane_Stagewell
