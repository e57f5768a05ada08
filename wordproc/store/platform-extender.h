// What the word-processing store asks of the engine's platform binding: where working and
// change files live. The binding names a scratch folder per open document; the store never
// builds a path itself.
#pragma once

#include <cstdint>

#include "core/result.h"

class VFile;
class DListenerManager;
class ITimerManager;

/// The name or its path could not be formed (too long, or not a plain file name).
constexpr ResultCode kErrWorkingFileName = 0x07371A01;
/// An operation of the binding that this build does not provide yet.
constexpr ResultCode kErrPlatformNotProvided = 0x07371AFE;

class IPlatformExtender {
public:
    virtual ~IPlatformExtender() = default;
    /// Names `file` (VFile::Init) as the file `name` inside the document's scratch folder,
    /// making the folder when it is missing. The file is neither created nor opened.
    /// kErrWorkingFileName when the name or the path cannot be formed, else the failure of
    /// VFile::Init.
    OSTX_NODISCARD virtual ResultCode InitWorkingFile(VFile* file, const char* name) = 0;
    /// True when a closed document's working files are kept (emptied) for reuse instead of
    /// being deleted.
    virtual bool DoReuseWorkingFiles() = 0;

    // What the document model takes from the binding when it opens a document. Bindings that
    // serve only the store's own objects may leave these as they are.

    /// The document's own listener manager (one per open document), or null.
    virtual DListenerManager* GetListenerManager() { return nullptr; }
    /// The engine's timer manager, or null.
    virtual ITimerManager* GetTimerManager() { return nullptr; }
    /// True in `inUse` when the file's path names an existing readable file.
    OSTX_NODISCARD virtual ResultCode WorkingFileInUse(VFile* /*file*/, bool* /*inUse*/) {
        return kErrPlatformNotProvided;
    }
    /// Renames a working file of the scratch folder.
    OSTX_NODISCARD virtual ResultCode RenameWorkingFile(const char* /*from*/, const char* /*to*/) {
        return kErrPlatformNotProvided;
    }
    /// The default text-file format, line ending and narrow encoding codes.
    virtual unsigned GetDefaultTextFormat() { return 8; }
    virtual unsigned GetDefaultLineEnding() { return 3; }
    virtual unsigned GetDefaultNarrowEncodingTypeForTextFile() { return 4; }
    /// Free space of the file's volume in bytes.
    OSTX_NODISCARD virtual ResultCode GetFreeDiskSpace(VFile* /*file*/, uint32_t* /*bytes*/) {
        return kErrPlatformNotProvided;
    }
    /// Whether a result code means exhausted memory, or a full disk.
    virtual bool IsHeapOverflowError(ResultCode /*code*/) { return false; }
    virtual bool IsDiskOverflowError(ResultCode /*code*/) { return false; }
};
