// The presentation engine's platform binding for one open document: working files in the
// scratch folder its caller made for that document, free space of that folder's file system,
// the stream factories, which failures mean a full memory or disk, and the engine instance's
// listener manager, timer manager and resource manager (borrowed: the engine owns them).
#pragma once

#include <string>

#include "core/freespace.h"
#include "slides/binary/platform-extender.h"

namespace Brommel_Ostrane_Stagewell {

class DResourceManagerCocoaTouch;

class DPlatformExtenderCocoaTouch : public IPlatformExtender, public IFreeSpaceChecker {
public:
    /// `folder` is the document's scratch folder, made (0700) and locked by the caller.
    explicit DPlatformExtenderCocoaTouch(std::string folder);
    DPlatformExtenderCocoaTouch(const DPlatformExtenderCocoaTouch&) = delete;
    DPlatformExtenderCocoaTouch& operator=(const DPlatformExtenderCocoaTouch&) = delete;

    int32_t AddRef() override { return ++m_refCount; }
    /// The last release deletes the binding (made with new).
    int32_t Release() override;

    /// Keeps the five services (none owned); the application state may be null. Answers 0.
    OSTX_NODISCARD ResultCode Init(IScrollbarManager* scrollbars, DResourceManager* resources,
                                   DListenerManager* listeners, ITimerManager* timers,
                                   DAppState* appState);

    DListenerManager* GetListenerManager() override { return m_listeners; }
    DResourceManager* GetResourceManager() override { return m_resources; }
    ITimerManager* GetTimerManager() override { return m_timers; }
    DAppState* GetAppState() override { return m_appState; }
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return this; }
    OSTX_NODISCARD ResultCode CreateVFileStream(VFileStream** out) override;
    OSTX_NODISCARD ResultCode CreateVZLibStream(VZlibStream** out) override;
    OSTX_NODISCARD ResultCode CreateOleStreamStream(IZuvOleStreamStream** out) override;
    /// Names `file` as `folder/name`, closed; makes the folder (0700) when it has gone.
    /// kErrPptWorkingFileName for a name that is not one plain file name or a path too long,
    /// else VFile's failure.
    OSTX_NODISCARD ResultCode InitWorkingFile(VFile* file, const char* name) override;
    bool DoReuseWorkingFiles() override { return false; }
    /// The free bytes of the file system that holds the file's folder (the scratch folder
    /// without a file), at most 0xFFFFFFFF; kErrFileNative when it cannot be asked.
    OSTX_NODISCARD ResultCode GetFreeDiskSpace(VFile* file, uint32_t* bytes) override;
    bool IsHeapOverflowError(ResultCode code) override;
    bool IsDiskOverflowError(ResultCode code) override;
    IScrollbarManager* GetScrollbarManager() override { return m_scrollbars; }
    IZuvClassFactory* GetClassFactory() override { return nullptr; }
    /// Whether `bytes` more fit in the scratch folder's file system.
    OSTX_NODISCARD ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) override;
    /// The free bytes of the scratch folder's file system.
    OSTX_NODISCARD ResultCode GetFreeBytes(uint64_t* bytes) override;

    const std::string& GetFolder() const { return m_folder; }

protected:
    ~DPlatformExtenderCocoaTouch() override;

private:
    int32_t m_refCount = 1;
    DListenerManager* m_listeners = nullptr;
    IScrollbarManager* m_scrollbars = nullptr;
    ITimerManager* m_timers = nullptr;
    DAppState* m_appState = nullptr;
    DResourceManager* m_resources = nullptr;
    std::string m_folder;
};

} // namespace Brommel_Ostrane_Stagewell
