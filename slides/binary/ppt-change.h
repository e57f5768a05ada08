// The change tracker of the binary model: it keeps every record edit as images of the records
// before and after it in "RecordChanges.zuv", for undo, redo and recovery. What is here opens
// and closes the log and follows the stream's data shifts; recording and playing changes back
// come with editing.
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
    bool m_registered = false;
};

} // namespace Brommel_Ostrane_Stagewell
