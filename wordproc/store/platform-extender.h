// What the word-processing engine asks of its platform binding: where working and change files
// live, the document's listener manager, the engine's timer manager and application state,
// streams, free space, defaults for text files, and how to classify failures. The binding
// names a scratch folder per open document; the store never builds a path itself.
#pragma once

#include <cstdint>

#include "core/result.h"

class VFile;
class VFileStream;
class VZlibStream;
class DListenerManager;
class ITimerManager;
class IFreeSpaceChecker;
class DAppState;

/// The name or its path could not be formed (too long, or not a plain file name).
constexpr ResultCode kErrWorkingFileName = 0x07371A01;
/// A null out pointer given to one of the binding's factories.
constexpr ResultCode kErrPlatformBadArgument = 0x07371A02;
/// An operation of the binding that this build does not provide yet.
constexpr ResultCode kErrPlatformNotProvided = 0x07371AFE;

class IPlatformExtender {
public:
    virtual ~IPlatformExtender() = default;

    /// The document's own listener manager (one per open document), or null.
    virtual DListenerManager* GetListenerManager() { return nullptr; }
    /// The engine's application state, or null.
    virtual DAppState* GetAppState() { return nullptr; }
    /// The engine's timer manager, or null.
    virtual ITimerManager* GetTimerManager() { return nullptr; }
    /// Whether the volume of the working files has room, or null.
    virtual IFreeSpaceChecker* GetFreeSpaceChecker() { return nullptr; }
    /// A new stream for the caller (one reference). kErrPlatformBadArgument for a null out.
    OSTX_NODISCARD virtual ResultCode CreateVFileStream(VFileStream** /*out*/) {
        return kErrPlatformNotProvided;
    }
    OSTX_NODISCARD virtual ResultCode CreateVZLibStream(VZlibStream** /*out*/) {
        return kErrPlatformNotProvided;
    }

    /// Names `file` (VFile::Init) as the file `name` inside the document's scratch folder,
    /// making the folder when it is missing. The file is neither created nor opened.
    /// kErrWorkingFileName when the name or the path cannot be formed, else the failure of
    /// VFile::Init.
    OSTX_NODISCARD virtual ResultCode InitWorkingFile(VFile* file, const char* name) = 0;
    /// True in `inUse` when the file's path names an existing readable file.
    OSTX_NODISCARD virtual ResultCode WorkingFileInUse(VFile* /*file*/, bool* /*inUse*/) {
        return kErrPlatformNotProvided;
    }
    /// True when a closed document's working files are kept (emptied) for reuse instead of
    /// being deleted.
    virtual bool DoReuseWorkingFiles() = 0;
    /// Renames a working file of the scratch folder; never replaces an existing file.
    OSTX_NODISCARD virtual ResultCode RenameWorkingFile(const char* /*from*/, const char* /*to*/) {
        return kErrPlatformNotProvided;
    }

    /// The default text-file format (pgw_file_format_type), line ending (LineEndingType) and
    /// narrow encoding (VString::EncodeType).
    virtual unsigned GetDefaultTextFormat() { return 8; }
    virtual unsigned GetDefaultLineEnding() { return 3; }
    virtual unsigned GetDefaultNarrowEncodingTypeForTextFile() { return 3; }
    /// Free space of the file's volume in bytes (at most 0xFFFFFFFF).
    OSTX_NODISCARD virtual ResultCode GetFreeDiskSpace(VFile* /*file*/, uint32_t* /*bytes*/) {
        return kErrPlatformNotProvided;
    }
    /// Whether a result code means exhausted memory, or a full disk.
    virtual bool IsHeapOverflowError(ResultCode /*code*/) { return false; }
    virtual bool IsDiskOverflowError(ResultCode /*code*/) { return false; }

    /// Hooks for profiling and for the progress of a long paste; this system shows neither.
    virtual void ProfileStart() {}
    virtual void ProfileStop() {}
    virtual void ProfileTraceBegin(const char* /*name*/) {}
    virtual void ProfileTraceEnd(const char* /*name*/) {}
    virtual void PasteProgressStart(bool /*cancellable*/) {}
    /// Leaves `*cancel` as the caller set it.
    virtual void PasteProgressDialogUpdate(uint32_t /*done*/, bool* /*cancel*/) {}
    virtual void PasteProgressEnd() {}
};
