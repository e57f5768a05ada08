// The view's side of suspending a document: the saved state asks the view to write its own
// state after the model's data in the saved-state file, and to read it back on resume.
#pragma once

#include "core/result.h"

class VFile;

class IViewSuspender {
public:
    virtual ~IViewSuspender() = default;
    /// Seeks `file` to `offset` and writes the view's state there; kErrBadArgument for a null
    /// file, else the file's failure.
    OSTX_NODISCARD virtual ResultCode SerializeOut(VFile* file, unsigned offset) = 0;
    /// Seeks `file` to `offset` and reads the view's state back; failures as SerializeOut.
    OSTX_NODISCARD virtual ResultCode SerializeIn(VFile* file, unsigned offset) = 0;
};
