// Free-disk-space checks. Callers that are about to write a large file (a decrypted package,
// a saved copy) ask first whether the file system has room; tests hand in a fake.
#pragma once

#include <string>

#include "core/result.h"

class IFreeSpaceChecker {
public:
    virtual ~IFreeSpaceChecker() = default;
    /// Sets `*enough` to whether `bytes` more bytes fit; kErrBadArgument for a null answer.
    OSTX_NODISCARD virtual ResultCode IsEnoughSpace(unsigned bytes, bool* enough) = 0;
};

/// Asks the file system that holds a folder (statvfs), counting only the blocks that an
/// unprivileged user may take.
class DFolderFreeSpaceChecker : public IFreeSpaceChecker {
public:
    explicit DFolderFreeSpaceChecker(std::string folder) : m_folder(std::move(folder)) {}
    /// kErrFileNative when the folder's file system cannot be asked (through VFile's
    /// process-wide VFileIo).
    OSTX_NODISCARD ResultCode IsEnoughSpace(unsigned bytes, bool* enough) override;

private:
    std::string m_folder;
};
