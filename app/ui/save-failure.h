// What a document screen tells the user when a save fails for a reason the user can act on:
// the disk is full (free space, then save again) or the file may only be read (save a copy
// elsewhere). Either way the document stays open with its edits.
#pragma once

#include "appbase/alerts.h"
#include "core/result.h"

/// Whether an engine's save failed because the disk had no room for the new file.
bool IsDiskFullResult(ResultCode code);
/// Whether an engine refused a save because the file may only be read.
bool IsReadOnlyResult(ResultCode code);
/// The alert for a save that did not fit on the disk; it only informs (tag 0).
AlertRequest DiskFullAlert();
