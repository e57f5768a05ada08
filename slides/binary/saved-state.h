// The saved-state file of an open presentation ("<id>PptSavedState.zuv" in the document's
// scratch folder): what the model was doing, where the change log's current edit lies,
// counters of the package model, the temporary files that recovery can use, and the views'
// state at a suspend. All numbers little-endian:
//   0 version (u32, 2) | 4 save state (u16) | 6 edit offset | 10 edit GUID | 14 next slide id
//   18 temporary-file id counter | 22 recoverable-file count n | 26 n ids (u32 each)
//   26 + 4n: the view state (56 bytes) when one was written.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "slides/binary/selection.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;
class IDataProvider;

constexpr const char kPptSavedStateName[] = "PptSavedState.zuv";
constexpr uint32_t kPptSavedStateVersion = 2;
/// The header a new file holds: version to next slide id.
constexpr uint32_t kPptSavedStateHeaderBytes = 18;
constexpr uint32_t kPptViewStateBytes = 56;

/// The saved state's version is not 2, or the file is too short to hold one.
constexpr ResultCode kErrPptSavedStateVersion = 0x07372CF6;
/// Read without a model, a version above 2.
constexpr ResultCode kErrPptSavedStateNewer = 0x07372C17;
/// The file's recoverable-file list or view state does not fit what the file holds.
constexpr ResultCode kErrPptSavedStateDamaged = 0x07372CF5;

enum PptSaveState : uint32_t {
    kPptStateNone = 0,
    kPptStateOpen = 1,
    kPptStateSuspending = 2,
    kPptStateSaving = 3,
    kPptStateRecovering = 4,
    kPptStateOpening = 5,
    kPptStateClosed = 6,
    kPptStateSuspended = 7,
    kPptStateResuming = 8,
};

/// The views' state at a suspend, restored once at the next unsuspend.
class DPresViewState {
public:
    /// 0 slide view, 1 outline, 2 notes, 3 none.
    enum ViewType : uint32_t { kSlide = 0, kOutline = 1, kNotes = 2, kNone = 3 };

    /// One position of the outline or notes view.
    struct ViewPosition {
        uint32_t charOffset = 0;
        int32_t lineOffset = 0;
        /// A value the view saves and restores itself.
        uint32_t viewValue = 0;
    };

    DPresViewState();

    void SetSelection(const PptSelection& selection) { m_selection = selection; }
    /// kErrBadArgument for null.
    OSTX_NODISCARD ResultCode GetSelection(PptSelection* selection) const;
    void SetPanLocation(const DPoint& pan) { m_pan = pan; }
    OSTX_NODISCARD ResultCode GetPanLocation(DPoint* pan) const;

    /// Writes the 56 bytes at `offset`. kErrBadArgument for a null file, kErrFileBadMode for a
    /// closed one, else the file's failure.
    OSTX_NODISCARD ResultCode SerializeOut(VFile* file, uint32_t offset) const;
    /// Reads the 56 bytes at `offset`, then writes the default state over them, so that a
    /// stored state is used once. A short file gives kErrPptSavedStateDamaged and leaves this
    /// state as it was.
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file, uint32_t offset);
    OSTX_NODISCARD static ResultCode SerializeOutDefaults(VFile* file, uint32_t offset);

    /// Checks the state against the model before a view applies it and resets what no longer
    /// fits; answers the failure that caused a reset, else 0.
    OSTX_NODISCARD ResultCode VerifyViewState(IDataProvider* model);

    uint32_t viewType = kNone;
    uint32_t slideIndex = 0x7FFF7FFF;
    ViewPosition outline;
    ViewPosition notes;

private:
    void Reset(IDataProvider* model);

    PptSelection m_selection = {{0, 0, 0}, {0, 0, 0}};
    DPoint m_pan = {0, 0};
};

/// Owns the saved-state file of one open presentation.
class DPowerPointState {
public:
    DPowerPointState() = default;
    ~DPowerPointState();
    DPowerPointState(const DPowerPointState&) = delete;
    DPowerPointState& operator=(const DPowerPointState&) = delete;

    /// Opens "<uniqueId>PptSavedState.zuv" in the platform's scratch folder, created (emptied)
    /// when `create`, and reads its header when not. kErrPptSavedStateVersion for a version
    /// other than 2 or a file too short to hold one; kErrPptNoMemory when the file object
    /// cannot be made.
    OSTX_NODISCARD ResultCode Init(IPlatformExtender* platform, const char* uniqueId, bool create,
                                   bool writeHeader);
    /// Closes the file; `discard` deletes it.
    OSTX_NODISCARD ResultCode UnInit(bool discard);
    /// Writes the header.
    OSTX_NODISCARD ResultCode Flush();

    /// Each keeps the value (also when the write fails) and writes it at its place.
    OSTX_NODISCARD ResultCode SetState(PptSaveState state);
    OSTX_NODISCARD ResultCode SetEditOffset(uint32_t offset);
    OSTX_NODISCARD ResultCode SetEditGuid(uint32_t guid);
    OSTX_NODISCARD ResultCode SetNextSlideId(uint32_t id);

    PptSaveState GetState() const { return m_state; }
    uint32_t GetEditOffset() const { return m_editOffset; }
    uint32_t GetEditGuid() const { return m_editGuid; }
    uint32_t GetNextSlideId() const { return m_nextSlideId; }

    /// 200 on a new file, then one more each time; the counter is written back first.
    OSTX_NODISCARD ResultCode GetNextTempFileID(uint32_t* id);
    OSTX_NODISCARD ResultCode AddRecoverableFile(uint32_t id);
    /// 0 when the file ends before the count.
    OSTX_NODISCARD ResultCode GetRecoverableFileCount(uint32_t* count);
    /// kErrPptSavedStateDamaged for an index at or past the count or an id past the file's end.
    OSTX_NODISCARD ResultCode GetRecoverableIDatIndex(uint32_t index, uint32_t* id);
    /// Count 0 and a 26-byte file (which drops a view state).
    OSTX_NODISCARD ResultCode ClearRecoverableFileCount();
    /// Where the view state lies: 26 + 4 × count.
    uint32_t GetDataLength();

    OSTX_NODISCARD ResultCode WriteViewState(const DPresViewState& state);
    OSTX_NODISCARD ResultCode ReadViewState(DPresViewState* state);

    VFile* GetFile() const { return m_file; }

private:
    OSTX_NODISCARD ResultCode WriteU16At(uint32_t position, uint16_t value);
    OSTX_NODISCARD ResultCode WriteU32At(uint32_t position, uint32_t value);
    OSTX_NODISCARD ResultCode ReadU32At(uint32_t position, uint32_t* value, bool* present);

    VFile* m_file = nullptr;
    IPlatformExtender* m_platform = nullptr;
    PptSaveState m_state = kPptStateNone;
    uint32_t m_editOffset = 0;
    uint32_t m_editGuid = 0;
    uint32_t m_nextSlideId = 0x7FFE7FFE;
};

} // namespace Brommel_Ostrane_Stagewell
