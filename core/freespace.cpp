#include "core/freespace.h"

#include <sys/statvfs.h>

#include <cstdint>

#include "core/vfile.h"

ResultCode DFolderFreeSpaceChecker::IsEnoughSpace(uint64_t bytes, bool* enough) {
    if (enough == nullptr)
        return kErrBadArgument;
    *enough = false;
    struct statvfs vfs {};
    if (VFile::GetIo()->StatFs(m_folder.c_str(), &vfs) != 0)
        return kErrFileNative;
    uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (block == 0)
        return kErrFileNative;
    // Compared in blocks: blocks times block size could overflow on a large volume.
    uint64_t needed = bytes / block + (bytes % block != 0);
    *enough = uint64_t(vfs.f_bavail) >= needed;
    return 0;
}

ResultCode DFolderFreeSpaceChecker::GetFreeBytes(uint64_t* bytes) {
    if (bytes == nullptr)
        return kErrBadArgument;
    *bytes = 0;
    struct statvfs vfs {};
    if (VFile::GetIo()->StatFs(m_folder.c_str(), &vfs) != 0)
        return kErrFileNative;
    const uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (block == 0)
        return kErrFileNative;
    const uint64_t blocks = vfs.f_bavail;
    // Saturates rather than wraps on a volume whose byte count does not fit.
    *bytes = blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block;
    return 0;
}
