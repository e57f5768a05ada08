// The engine's platform binding for one open document: it places the document's working files
// in the scratch folder its caller made for that document, and owns the document's listener
// manager. Each open document has its own binding, so that the notices of one document's
// streams never reach another document's FIB.
#pragma once

#include <memory>
#include <string>

#include "core/messages.h"
#include "core/timer.h"
#include "wordproc/store/platform-extender.h"

class DPlatformExtenderCocoaTouch : public IPlatformExtender {
public:
    /// `folder` is the document's scratch folder (made and locked by the caller).
    explicit DPlatformExtenderCocoaTouch(std::string folder);
    ~DPlatformExtenderCocoaTouch() override;
    DPlatformExtenderCocoaTouch(const DPlatformExtenderCocoaTouch&) = delete;
    DPlatformExtenderCocoaTouch& operator=(const DPlatformExtenderCocoaTouch&) = delete;

    /// Makes the listener manager and keeps the engine's timer manager (borrowed).
    /// kErrPlatformNoMemory when the manager cannot be made.
    OSTX_NODISCARD ResultCode Init(ITimerManager* timers);

    /// Names `file` as `folder/name`, closed. kErrWorkingFileName for a name that is empty, holds
    /// '/', is "." or "..", or makes a path too long; else VFile::Init's failure.
    OSTX_NODISCARD ResultCode InitWorkingFile(VFile* file, const char* name) override;
    /// True when the file's path names an existing readable file; always 0 (kErrBadArgument
    /// only for null arguments).
    OSTX_NODISCARD ResultCode WorkingFileInUse(VFile* file, bool* inUse) override;
    bool DoReuseWorkingFiles() override { return false; }
    DListenerManager* GetListenerManager() override { return m_listeners.get(); }
    ITimerManager* GetTimerManager() override { return m_timers; }
    bool IsHeapOverflowError(ResultCode code) override;
    bool IsDiskOverflowError(ResultCode code) override;

    const std::string& GetFolder() const { return m_folder; }

private:
    std::string m_folder;
    std::unique_ptr<DListenerManager> m_listeners;
    ITimerManager* m_timers = nullptr;
};

/// The binding's objects could not be allocated.
constexpr ResultCode kErrPlatformNoMemory = 0x07371A01;
