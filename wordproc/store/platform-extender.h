// What the word-processing store asks of the engine's platform binding: where working and
// change files live. The binding names a scratch folder per open document; the store never
// builds a path itself.
#pragma once

#include "core/result.h"

class VFile;

/// The name or its path could not be formed (too long, or not a plain file name).
constexpr ResultCode kErrWorkingFileName = 0x07371A01;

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
};
