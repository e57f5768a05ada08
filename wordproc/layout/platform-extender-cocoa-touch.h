// The engine's platform binding for one open document: it places the document's working files
// in the scratch folder its caller made for that document, owns the document's listener
// manager and the engine's application state, and answers free-space questions from the file
// system of that folder. Each open document has its own binding, so that the notices of one
// document's streams never reach another document's FIB.
#pragma once

#include <memory>
#include <string>

#include "core/freespace.h"
#include "core/messages.h"
#include "core/timer.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/store/platform-extender.h"

class DPlatformExtenderCocoaTouch : public IPlatformExtender, public IFreeSpaceChecker {
public:
    /// `folder` is the document's scratch folder (made and locked by the caller).
    explicit DPlatformExtenderCocoaTouch(std::string folder);
    ~DPlatformExtenderCocoaTouch() override;
    DPlatformExtenderCocoaTouch(const DPlatformExtenderCocoaTouch&) = delete;
    DPlatformExtenderCocoaTouch& operator=(const DPlatformExtenderCocoaTouch&) = delete;

    /// Makes the listener manager and the application state and keeps the engine's timer
    /// manager (borrowed). kErrPlatformNoMemory when either cannot be made.
    OSTX_NODISCARD ResultCode Init(ITimerManager* timers);

    DListenerManager* GetListenerManager() override { return m_listeners.get(); }
    DAppState* GetAppState() override { return m_appState.get(); }
    ITimerManager* GetTimerManager() override { return m_timers; }
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return this; }
    /// kErrPlatformBadArgument for a null out, kErrPlatformNoMemory when it cannot be made.
    OSTX_NODISCARD ResultCode CreateVFileStream(VFileStream** out) override;
    OSTX_NODISCARD ResultCode CreateVZLibStream(VZlibStream** out) override;

    /// Names `file` as `folder/name`, closed. kErrWorkingFileName for a name that is empty, holds
    /// '/', is "." or "..", or makes a path too long; else VFile::Init's failure.
    OSTX_NODISCARD ResultCode InitWorkingFile(VFile* file, const char* name) override;
    /// True when the file's path names an existing readable file; always 0 (kErrBadArgument
    /// only for null arguments).
    OSTX_NODISCARD ResultCode WorkingFileInUse(VFile* file, bool* inUse) override;
    bool DoReuseWorkingFiles() override { return false; }
    /// Renames the working file `from` to `to` in the folder; the same name twice succeeds
    /// without touching the file system. An existing `to` is never replaced: that, and every
    /// other failure of the rename, is logged to standard error and gives kErrFileCannotCreate.
    OSTX_NODISCARD ResultCode RenameWorkingFile(const char* from, const char* to) override;

    /// Plain text in UTF-8, lines ended with CR LF, and Windows-1252 for narrow text (the
    /// encoding that files without a mark from this platform's peers use).
    unsigned GetDefaultTextFormat() override { return 8; }
    unsigned GetDefaultLineEnding() override { return 3; }
    unsigned GetDefaultNarrowEncodingTypeForTextFile() override { return 3; }
    /// The bytes an unprivileged user may still write on the volume of the file (of the
    /// scratch folder for a file without a path), at most 0xFFFFFFFF. kErrFileNative when the
    /// file system cannot be asked (through VFile's VFileIo).
    OSTX_NODISCARD ResultCode GetFreeDiskSpace(VFile* file, uint32_t* bytes) override;
    bool IsHeapOverflowError(ResultCode code) override;
    bool IsDiskOverflowError(ResultCode code) override;

    /// Whether `bytes` more fit on the scratch folder's volume (statvfs through VFileIo).
    OSTX_NODISCARD ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) override;

    const std::string& GetFolder() const { return m_folder; }

private:
    std::string m_folder;
    std::unique_ptr<DListenerManager> m_listeners;
    ITimerManager* m_timers = nullptr;
    std::unique_ptr<DAppState> m_appState;
};

/// The binding's objects could not be allocated.
constexpr ResultCode kErrPlatformNoMemory = 0x07371A01;
