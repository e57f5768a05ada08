#include "slides/engine/platform-extender-cocoa-touch.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "core/stream-file.h"
#include "core/stream-ole.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"

namespace Brommel_Ostrane_Stagewell {

namespace platform_extender {

/// Longest path a working file may have (PATH_MAX less room for the terminator).
constexpr size_t kMaxPath = 4095;

/// The folder that holds a path ("/" for a file at the root, "." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace platform_extender

DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch(std::string folder)
    : m_folder(std::move(folder)) {}

DPlatformExtenderCocoaTouch::~DPlatformExtenderCocoaTouch() = default;

int32_t DPlatformExtenderCocoaTouch::Release() {
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

ResultCode DPlatformExtenderCocoaTouch::Init(IScrollbarManager* scrollbars,
                                             DResourceManager* resources,
                                             DListenerManager* listeners, ITimerManager* timers,
                                             DAppState* appState) {
    m_scrollbars = scrollbars;
    m_resources = resources;
    m_listeners = listeners;
    m_timers = timers;
    m_appState = appState;
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::CreateVFileStream(VFileStream** out) {
    if (!out)
        return kErrPptPlatformBadArgument;
    *out = new (std::nothrow) VFileStream();
    return *out ? kResultOk : kErrPptPlatformNoMemory;
}

ResultCode DPlatformExtenderCocoaTouch::CreateVZLibStream(VZlibStream** out) {
    if (!out)
        return kErrPptPlatformBadArgument;
    *out = new (std::nothrow) VZlibStream();
    return *out ? kResultOk : kErrPptPlatformNoMemory;
}

ResultCode DPlatformExtenderCocoaTouch::CreateOleStreamStream(IZuvOleStreamStream** out) {
    if (!out)
        return kErrPptPlatformBadArgument;
    *out = nullptr;
    DOleStreamStream* stream = new (std::nothrow) DOleStreamStream();
    if (!stream)
        return kErrNoMemory;
    *out = stream;
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::InitWorkingFile(VFile* file, const char* name) {
    if (!file || !name)
        return kErrBadArgument;
    // Names come from the models; nothing may lead out of the document's folder.
    if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0 || m_folder.empty())
        return kErrPptWorkingFileName;
    const std::string path = m_folder + "/" + name;
    if (path.size() > platform_extender::kMaxPath)
        return kErrPptWorkingFileName;
    struct stat st {};
    if (VFile::GetIo()->Stat(m_folder.c_str(), &st) != 0)
        // The folder has gone (removed behind our back): make it again, private. Its failure
        // shows when the file is created.
        (void)VFile::GetIo()->MakeDir(m_folder.c_str(), 0700);
    OSTX_TRY(file->Init(path.c_str()));
    // Init leaves the file closed: the object names the working file without holding it.
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::GetFreeDiskSpace(VFile* file, uint32_t* bytes) {
    if (!bytes)
        return kErrBadArgument;
    *bytes = 0;
    // The volume that holds the file: ask its folder, which exists before the file does.
    const std::string folder =
        file && file->GetPath() ? platform_extender::FolderOf(file->GetPath()) : m_folder;
    uint64_t free = 0;
    OSTX_TRY(DFolderFreeSpaceChecker(folder).GetFreeBytes(&free));
    *bytes = free > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(free);
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::GetFreeBytes(uint64_t* bytes) {
    return DFolderFreeSpaceChecker(m_folder).GetFreeBytes(bytes);
}

ResultCode DPlatformExtenderCocoaTouch::IsEnoughSpace(uint64_t bytes, bool* enough) {
    if (!enough)
        return kErrBadArgument;
    *enough = false;
    uint64_t free = 0;
    OSTX_TRY(GetFreeBytes(&free));
    *enough = free >= bytes;
    return kResultOk;
}

bool DPlatformExtenderCocoaTouch::IsHeapOverflowError(ResultCode code) {
    static constexpr ResultCode kOutOfMemory[] = {
        0x07370001, 0x07370102, 0x07370208, 0x07370601, 0x07371301, 0x07371401,
        0x07371501, 0x07372801, 0x07372901, 0x07372A01, 0x07372CFE,
    };
    for (ResultCode c : kOutOfMemory)
        if (c == code)
            return true;
    return false;
}

bool DPlatformExtenderCocoaTouch::IsDiskOverflowError(ResultCode code) {
    return code == kErrFileDiskFull;
}

} // namespace Brommel_Ostrane_Stagewell
