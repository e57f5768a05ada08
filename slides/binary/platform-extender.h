// What the presentation models ask of the engine's platform binding: the document's listener
// manager, the resource manager for alerts, stream factories, working files in the document's
// scratch folder, free space and how to classify failures. The models see the binding only
// through this interface; slides/engine implements it.
#pragma once

#include <cstdint>

#include "core/result.h"

class VFile;
class VFileStream;
class VZlibStream;
class IZuvOleStreamStream;
class DListenerManager;
class ITimerManager;
class IFreeSpaceChecker;

namespace Brommel_Ostrane_Stagewell {

class DResourceManager;
class DAppState;
class IScrollbarManager;
class IZuvClassFactory;

/// A stream or working-file name could not be made (allocation, or a name that cannot be
/// converted).
constexpr ResultCode kErrPptPlatformNoMemory = 0x07372801;
/// A null out pointer given to one of the stream factories.
constexpr ResultCode kErrPptPlatformBadArgument = 0x07372802;
/// A working-file name that is not one plain file name ("", ".", "..", or holding '/'), or a
/// binding without a scratch folder.
constexpr ResultCode kErrPptWorkingFileName = 0x07372803;

/// Free space below which the models warn before they copy a document (bytes).
constexpr uint32_t kPptLowStorageBytes = 25000;

/// The operations in the order the engine's table keeps them.
class IPlatformExtender {
public:
    /// Both answer the new count; the last Release deletes the binding.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    /// The engine instance's listener manager (borrowed).
    virtual DListenerManager* GetListenerManager() = 0;
    virtual DResourceManager* GetResourceManager() = 0;
    virtual ITimerManager* GetTimerManager() = 0;
    /// Null until the engine makes its application state.
    virtual DAppState* GetAppState() = 0;
    virtual IFreeSpaceChecker* GetFreeSpaceChecker() = 0;
    /// A new stream with one reference. kErrPptPlatformBadArgument for a null out,
    /// kErrPptPlatformNoMemory (kErrNoMemory for the compound-file stream) when it cannot be
    /// made.
    OSTX_NODISCARD virtual ResultCode CreateVFileStream(VFileStream** out) = 0;
    OSTX_NODISCARD virtual ResultCode CreateVZLibStream(VZlibStream** out) = 0;
    OSTX_NODISCARD virtual ResultCode CreateOleStreamStream(IZuvOleStreamStream** out) = 0;
    /// Names `file` as the file `name` in the document's scratch folder; nothing is created or
    /// opened. kErrPptWorkingFileName for a name that is not a plain file name.
    OSTX_NODISCARD virtual ResultCode InitWorkingFile(VFile* file, const char* name) = 0;
    /// True when working files of an earlier run are emptied for reuse instead of deleted.
    virtual bool DoReuseWorkingFiles() = 0;
    /// Free bytes of the volume that holds `file` (the scratch folder's without a file), at
    /// most 0xFFFFFFFF.
    OSTX_NODISCARD virtual ResultCode GetFreeDiskSpace(VFile* file, uint32_t* bytes) = 0;
    virtual bool IsHeapOverflowError(ResultCode code) = 0;
    virtual bool IsDiskOverflowError(ResultCode code) = 0;
    /// Null on this platform.
    virtual IScrollbarManager* GetScrollbarManager() = 0;
    virtual IZuvClassFactory* GetClassFactory() = 0;

protected:
    virtual ~IPlatformExtender() = default;

public:
    /// Whether `bytes` more fit beside the working files; kErrBadArgument for a null answer.
    OSTX_NODISCARD virtual ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) = 0;
};

/// The models' name for the same interface.
using IPlatformModelExtender = IPlatformExtender;

} // namespace Brommel_Ostrane_Stagewell
