// DXmlGenericChange: the model-wide change log of an open package, "<prefix>GenericChange.zuv"
// in the scratch folder. One 29-byte record per change (little-endian): the type byte (low six
// bits the change type, 0x80 the change opened a run, 0x40 the run ended with it), the change
// GUID that the parts' change records copy, and the selection before and after the change (each
// start slide u16, start block u16, start offset u32, end offset u32). A change's id is its
// place in the log, from 1. The log's cursor divides done changes (before it) from undone ones;
// the saved state keeps the cursor as its edit offset and the next GUID as its edit GUID.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/vfile.h"
#include "slides/binary/selection.h"

namespace Brommel_Ostrane_Stagewell {

class DPowerPointState;
class IPlatformExtender;
class ISelectionProvider;

constexpr const char kPptxGenericChangeName[] = "GenericChange.zuv";

class DXmlGenericChange {
public:
    enum ChangeType : uint8_t {
        kNone = 0,
        kTextEdit = 1,
        kPromoteDemote = 2,
        kDeleteSlide = 3,
        kInsertSlide = 4,
        kSlideOrder = 5,
    };
    static constexpr uint8_t kRunStart = 0x80;
    static constexpr uint8_t kRunEnd = 0x40;
    static constexpr unsigned kRecordSize = 29;
    static constexpr uint32_t kNoRecoveryOffset = 0x7FFF7FFF;
    static constexpr uint32_t kNoGuid = 0xFFFFFFFF;

    DXmlGenericChange() = default;
    virtual ~DXmlGenericChange();
    DXmlGenericChange(const DXmlGenericChange&) = delete;
    DXmlGenericChange& operator=(const DXmlGenericChange&) = delete;

    /// Opens the log (created when `create`). An existing log while the saved state is
    /// recovering is cut at the saved edit offset and replayed from 0; otherwise the cursor goes
    /// to the saved edit offset. An edit offset that is no record boundary inside the log gives
    /// kErrPptxMalformedChanges.
    OSTX_NODISCARD ResultCode Init(DPowerPointState* state, IPlatformExtender* platform,
                                   ISelectionProvider* selection, const char* prefix, bool create);
    /// Closes the log; `discard` removes (or empties) it.
    OSTX_NODISCARD ResultCode UnInit(bool discard);

    /// Opens a change of `type`, writing an open one first (which the new one continues); type
    /// kNone only closes. A failed write of the open change is returned and opens nothing.
    OSTX_NODISCARD ResultCode SetupChange(uint8_t type);
    /// Writes the open change and drops undone ones behind it. A failure leaves it open.
    OSTX_NODISCARD ResultCode EndChange();
    /// Ends the run with the open change (not during a replay).
    OSTX_NODISCARD ResultCode BreakChangesRun();
    bool CheckUndo() const { return m_cursor != 0; }
    bool CheckRedo();
    /// Loads the change before the cursor for undo; kErrRefusedInState when there is none.
    OSTX_NODISCARD ResultCode LoadPreviousChange();
    /// Loads the change at the cursor for redo; kErrRefusedInState when there is none.
    OSTX_NODISCARD ResultCode LoadNextChange();
    /// Ends a replay step: the cursor becomes the saved edit offset.
    OSTX_NODISCARD ResultCode ClearLoadedChange();

    uint32_t GetActiveChangeGuid() const { return m_guid; }
    /// During a forward replay the id before the change, during a backward one the id of the
    /// change, otherwise the number of changes done.
    unsigned GetActiveChangeId() const {
        return unsigned(int(m_cursor / kRecordSize) + m_direction);
    }
    /// The GUID of change `id` (kNoGuid when the log has no such record); id 0 leaves `*guid`.
    OSTX_NODISCARD ResultCode GetExistingChangeGuid(unsigned id, uint32_t* guid);
    /// The start of the last record before the saved edit offset that ended a run, or
    /// kNoRecoveryOffset.
    OSTX_NODISCARD ResultCode GetRecoveryChangeOffset(uint32_t* offset);
    /// Drops the undone records (the cursor must be on a record boundary).
    OSTX_NODISCARD ResultCode Truncate();
    /// Empties the log (after a save).
    OSTX_NODISCARD ResultCode Reset();
    OSTX_NODISCARD ResultCode Flush();

    /// A change is open and no replay runs.
    bool IsChangeOpen() const { return m_type != 0 && m_direction == 0; }
    bool IsReplaying() const { return m_direction != 0; }
    uint8_t GetChangeTypeByte() const { return m_type; }
    unsigned GetCursor() const { return m_cursor; }
    const PptSelection& GetSelectionBefore() const { return m_before; }
    const PptSelection& GetSelectionAfter() const { return m_after; }
    VFile* GetLogFile() { return &m_file; }

private:
    OSTX_NODISCARD ResultCode WriteRecord(unsigned offset);
    OSTX_NODISCARD ResultCode ReadRecord(unsigned offset);
    OSTX_NODISCARD ResultCode LogSize(unsigned* size);
    OSTX_NODISCARD ResultCode AdvanceEditGuid();

    VFile m_file;
    IPlatformExtender* m_platform = nullptr;
    ISelectionProvider* m_selection = nullptr;
    DPowerPointState* m_state = nullptr;
    PptSelection m_before = {{0, 0, 0}, {0, 0, 0}};
    PptSelection m_after = {{0, 0, 0}, {0, 0, 0}};
    uint8_t m_type = 0;
    uint32_t m_guid = 0;
    uint32_t m_initialised = 0;
    int m_direction = 0;
    unsigned m_cursor = 0;
};

} // namespace Brommel_Ostrane_Stagewell
