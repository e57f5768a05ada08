// Free-disk-space checks. Callers that are about to write a large file (a decrypted package,
// a saved copy) ask first whether the file system has room; tests hand in a fake.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

class IFreeSpaceChecker {
public:
    virtual ~IFreeSpaceChecker() = default;
    /// Sets `*enough` to whether `bytes` more bytes fit; kErrBadArgument for a null answer.
    /// 64-bit, since volumes and the files asked about may pass 4 GiB.
    OSTX_NODISCARD virtual ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) = 0;
    /// Sets `*bytes` to the free bytes (0 on failure); kErrBadArgument for a null answer.
    /// Checkers that can only answer yes or no give kErrNotImplemented.
    OSTX_NODISCARD virtual ResultCode GetFreeBytes(uint64_t* bytes) {
        if (bytes == nullptr)
            return kErrBadArgument;
        *bytes = 0;
        return kErrNotImplemented;
    }
};

/// Asks the file system that holds a folder (statvfs), counting only the blocks that an
/// unprivileged user may take.
class DFolderFreeSpaceChecker : public IFreeSpaceChecker {
public:
    explicit DFolderFreeSpaceChecker(std::string folder) : m_folder(std::move(folder)) {}
    /// kErrFileNative when the folder's file system cannot be asked (through VFile's
    /// process-wide VFileIo).
    OSTX_NODISCARD ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) override;
    /// The bytes an unprivileged user may still write there, at most UINT64_MAX.
    OSTX_NODISCARD ResultCode GetFreeBytes(uint64_t* bytes) override;

private:
    std::string m_folder;
};
