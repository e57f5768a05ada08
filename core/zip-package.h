// ZipPackage: a ZIP package opened read-only through the VFile back end, with at most one
// entry open at a time; both are closed when the object goes.
#pragma once

#include <string>

#include "core/result.h"
#include "core/vfile.h"
#include "core/zip.h"

struct ZipPackage {
    VFile file;
    ZipVFileContext ctx{&file, 0};
    ZipIoCallbacks cb{};
    UnzipArchive* archive = nullptr;
    bool entryOpen = false;

    ZipPackage() = default;
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;
    ~ZipPackage();

    /// Opens the package at `path`. When the file layer failed, its own code (kErrFileCannotOpen
    /// for a missing file, kErrFileNative for a read error ...); otherwise the ZIP code
    /// translated (kErrZipBadArchive for a file that is no package). kErrRefusedInState when a
    /// package is already open.
    OSTX_NODISCARD ResultCode Open(const std::string& path);
    /// Opens the named entry for reading (names in a package compare without case): 0, or
    /// kErrZipEndOfList when there is no such entry. An entry that was open is dropped.
    OSTX_NODISCARD ResultCode OpenEntry(const char* name);
    /// Closes the entry; a CRC mismatch of a fully read entry is kErrZipCrc. 0 when no entry
    /// is open.
    OSTX_NODISCARD ResultCode CloseEntry();
};
