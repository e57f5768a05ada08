/*
 * Provides the engine's file-system services: it creates stream objects, turns bare working-file
 * names into paths inside one folder, renames working files, measures free space and sorts result
 * codes into memory and disk failures. InitWorkingFile is the gate through which names become
 * paths, and RenameWorkingFile passes both of its names through it. The working-file methods rely
 * on the folder given at construction, not on the objects that Init creates.
 */
#include "wordproc/layout/platform-extender-cocoa-touch.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"

namespace {

/// The failure's reason in words, for the log line of a refused rename.
const char* RenameReason(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return "a file of the new name exists";
    case ENOENT:
        return "the working file does not exist";
    case EACCES:
    case EPERM:
        return "the scratch folder may not be changed";
    case ENOSPC:
        return "the disk is full";
    default:
        return "the file system refused the rename";
    }
}

} // namespace

DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch(std::string folder)
    : m_folder(std::move(folder)) {}

DPlatformExtenderCocoaTouch::~DPlatformExtenderCocoaTouch() = default;

// May be called again: the timer pointer is replaced, while a listener manager or application
// state that already exists is kept. After a memory failure a second call creates only what is
// still absent.
ResultCode DPlatformExtenderCocoaTouch::Init(ITimerManager* timers) {
    m_timers = timers;
    if (!m_listeners) {
        m_listeners.reset(new (std::nothrow) DListenerManager());
        if (!m_listeners)
            return kErrPlatformNoMemory;
    }
    if (!m_appState) {
        m_appState.reset(new (std::nothrow) DAppState());
        if (!m_appState)
            return kErrPlatformNoMemory;
    }
    return kResultOk;
}

// When allocation fails, *out is null, because the nothrow form of new yields null instead of
// throwing.
ResultCode DPlatformExtenderCocoaTouch::CreateVFileStream(VFileStream** out) {
    if (!out)
        return kErrPlatformBadArgument;
    *out = new (std::nothrow) VFileStream();
    return *out ? kResultOk : kErrPlatformNoMemory;
}

ResultCode DPlatformExtenderCocoaTouch::CreateVZLibStream(VZlibStream** out) {
    if (!out)
        return kErrPlatformBadArgument;
    *out = new (std::nothrow) VZlibStream();
    return *out ? kResultOk : kErrPlatformNoMemory;
}

ResultCode DPlatformExtenderCocoaTouch::InitWorkingFile(VFile* file, const char* name) {
    if (!file || !name)
        return kErrWorkingFileName;
    // Names come from the models; anything that could leave the folder is refused.
    if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0 || m_folder.empty())
        return kErrWorkingFileName;
    const std::string path = m_folder + "/" + name;
    // The size excludes the terminator, so the longest accepted path has 4095 characters: a folder
    // of 4000 leaves 94 for the name after the slash.
    if (path.size() >= 4096)
        return kErrWorkingFileName;
    OSTX_TRY(file->Init(path.c_str()));
    // Init leaves the file closed: the object names the working file without holding it.
    return kResultOk;
}

// "In use" means that the path exists and is readable, not that the file is open. A file without a
// path, or one that access refuses, gives false with a success code.
ResultCode DPlatformExtenderCocoaTouch::WorkingFileInUse(VFile* file, bool* inUse) {
    if (!file || !inUse)
        return kErrBadArgument;
    *inUse = file->GetPath() && ::access(file->GetPath(), R_OK) == 0;
    return kResultOk;
}

ResultCode DPlatformExtenderCocoaTouch::RenameWorkingFile(const char* from, const char* to) {
    VFile names;
    OSTX_TRY(InitWorkingFile(&names, from));
    // Copied because the next InitWorkingFile call reuses the same object for the second name.
    const std::string fromPath = names.GetPath();
    OSTX_TRY(InitWorkingFile(&names, to));
    const std::string toPath = names.GetPath();
    // Equal names succeed without touching the disk, even if no such file exists.
    if (fromPath == toPath)
        return kResultOk;
    // Never over an existing file: a working file of that name may hold unsaved edits.
    if (VFile::GetIo()->RenameNoReplace(fromPath.c_str(), toPath.c_str()) == 0)
        return kResultOk;
    // Saved at once, since the library calls below may change errno.
    const int error = errno;
    std::fprintf(stderr, "Error renaming working file: Description(\"%s\") Reason(\"%s\")\n",
                 std::strerror(error), RenameReason(error));
    return kErrFileCannotCreate;
}

ResultCode DPlatformExtenderCocoaTouch::GetFreeDiskSpace(VFile* file, uint32_t* bytes) {
    if (!bytes)
        return kErrBadArgument;
    *bytes = 0;
    // The volume that holds the file: ask its folder, which exists even before the file does.
    std::string folder = m_folder;
    if (file && file->GetPath()) {
        const std::string path = file->GetPath();
        const size_t slash = path.rfind('/');
        // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives the current folder.
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }
    struct statvfs vfs {};
    if (VFile::GetIo()->StatFs(folder.c_str(), &vfs) != 0)
        return kErrFileNative;
    // f_bavail is counted in units of f_frsize; f_bsize stands in only when that is zero.
    const uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // Larger volumes are reported as this limit. With 4096-byte blocks, limit / block is 1048575:
    // 1048574 blocks give 4294959104 bytes, while 2000000 blocks give 4294967295.
    const uint64_t limit = UINT32_MAX;
    // Compared before multiplying, so that no block count can overflow the product.
    const uint64_t blocks = vfs.f_bavail;
    *bytes = block == 0 ? 0 : blocks >= limit / block ? uint32_t(limit) : uint32_t(blocks * block);
    return kResultOk;
}

// Takes a 64-bit size, so requests beyond the 32-bit ceiling of GetFreeDiskSpace can be asked
// here.
ResultCode DPlatformExtenderCocoaTouch::IsEnoughSpace(uint64_t bytes, bool* enough) {
    return DFolderFreeSpaceChecker(m_folder).IsEnoughSpace(bytes, enough);
}

// Whole codes are compared because the low byte differs between groups: 01 in 0x07370601, but 08
// in 0x07370208.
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
