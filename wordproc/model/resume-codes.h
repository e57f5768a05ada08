// What a resume answers when the files it finds hold edits the caller must decide about, and
// when restoring them lacks room.
#pragma once

#include "core/result.h"

/// Unsaved edits exist for an unchanged document file and the caller gave no preference.
constexpr ResultCode kErrUnsavedEditsFound = 0x0737032E;
/// A suspend was being resumed, the document file has changed, and no preference was given.
constexpr ResultCode kErrUnsavedEditsFileChanged = 0x0737032F;
/// Restoring the unsaved edits needs more free space than the volume has.
constexpr ResultCode kErrRecoveryNoSpace = 0x07370324;
