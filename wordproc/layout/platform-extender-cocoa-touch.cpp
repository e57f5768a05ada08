#include "wordproc/layout/platform-extender-cocoa-touch.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "core/vfile.h"

DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch(std::string folder)
    : m_folder(std::move(folder)) {}

DPlatformExtenderCocoaTouch::~DPlatformExtenderCocoaTouch() = default;

ResultCode DPlatformExtenderCocoaTouch::Init(ITimerManager* timers) {
    m_timers = timers;
    if (!m_listeners) {
        m_listeners.reset(new (std::nothrow) DListenerManager());
        if (!m_listeners)
            return kErrPlatformNoMemory;
    }
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::InitWorkingFile(VFile* file, const char* name) {
    if (!file || !name)
        return kErrWorkingFileName;
    // Names come from the models; anything that could leave the folder is refused.
    if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0 || m_folder.empty())
        return kErrWorkingFileName;
    const std::string path = m_folder + "/" + name;
    if (path.size() >= 4096)
        return kErrWorkingFileName;
    OSTX_TRY(file->Init(path.c_str()));
    // Init leaves the file closed: the object names the working file without holding it.
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::WorkingFileInUse(VFile* file, bool* inUse) {
    if (!file || !inUse)
        return kErrBadArgument;
    *inUse = file->GetPath() && ::access(file->GetPath(), R_OK) == 0;
    return kResultOk;
}

bool DPlatformExtenderCocoaTouch::IsHeapOverflowError(ResultCode code) {
    static constexpr ResultCode kHeap[] = {0x07370001, 0x07370102, 0x07370208, 0x073703FD,
                                           0x07370601, 0x07370901, 0x07370A01, 0x07371301,
                                           0x07371401, 0x07371501, 0x07371901, 0x07371A01};
    for (ResultCode c : kHeap)
        if (c == code)
            return true;
    return false;
}

bool DPlatformExtenderCocoaTouch::IsDiskOverflowError(ResultCode code) {
    return code == 0x07370107 || code == 0x07370324;
}
