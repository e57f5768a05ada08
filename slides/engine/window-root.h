// The window's calls into the selection, caret and pointer side of its root block, in one
// place: the window reaches that side of the block tree only through these.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "slides/engine/pres-edit-view.h"
#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace window_root {

// The root is dereferenced unchecked here and in the calls below, so the caller must have tested
// it for null first.
inline ResultCode ShowSelection(DViewBlockManager* root, const ShowSelectionParams& params) {
    return root->ShowSelection(params);
}

// Takes the selection as flat character offsets instead of leaving the root to find the current
// one.
inline ResultCode ShowCharOffsetSelection(DViewBlockManager* root, PptCharOffsetSelection selection,
                                          const ShowSelectionParams& params) {
    return root->ShowCharOffsetSelection(selection, params);
}

/// `*region` is a new[] array.
inline ResultCode GetSelectionRegion(DViewBlockManager* root, DRect** region, uint32_t* count) {
    *region = nullptr;
    *count = 0;
    // The outputs were cleared first, so a caller can pass the pointer to delete[] even when this
    // fails before allocating.
    return root->GetSelectionRegion(region, count);
}

// The region is a new[] array that passes to the caller. Unlike region and count, left and right
// are not reset here, so the caller sets them beforehand.
inline ResultCode GetRegionForCharacterRange(DViewBlockManager* root, uint32_t start, uint32_t end,
                                             DRect** region, uint32_t* count, int32_t* left,
                                             int32_t* right) {
    *region = nullptr;
    *count = 0;
    return root->GetRegionForCharacterRange(start, end, region, count, left, right);
}

// Passes the range on and does not touch the scrollbar.
inline ResultCode UpdateAfterSelectionChange(DViewBlockManager* root, uint32_t start,
                                             uint32_t end) {
    return root->UpdateAfterSelectionChange(start, end);
}

inline ResultCode UpdateAfterCursorChange(DViewBlockManager* root, uint32_t offset) {
    return root->UpdateAfterCursorChange(offset);
}

// The moved flag is not preset here; the window starts its own at false and copies it out only
// after success.
inline ResultCode MoveInsertionPoint(DViewBlockManager* root, uint32_t direction, uint32_t flags,
                                     bool* moved) {
    return root->MoveInsertionPoint(direction, flags, moved);
}

// The result in handled tells the window whether the root took the press, which decides if later
// moves and the release are sent on.
inline ResultCode MouseDown(DViewBlockManager* root, uint32_t button, uint32_t taps, uint32_t flags,
                            const DPoint& point, bool* handled) {
    return root->MouseDown(button, taps, flags, point, handled);
}

// The window calls this only during a press that the root took.
inline ResultCode MouseMove(DViewBlockManager* root, uint32_t button, uint32_t taps, uint32_t flags,
                            const DPoint& point, bool* handled) {
    return root->MouseMove(button, taps, flags, point, handled);
}

// Ends a press the root took; the window has already cleared its own press state by then.
inline ResultCode MouseUp(DViewBlockManager* root, uint32_t button, uint32_t taps, uint32_t flags,
                          const DPoint& point, bool* handled) {
    return root->MouseUp(button, taps, flags, point, handled);
}

// Needs no button state; the window has checked that the point lies within the root's on-screen
// area.
inline ResultCode MouseOver(DViewBlockManager* root, const DPoint& point) {
    return root->MouseOver(point);
}

} // namespace window_root

} // namespace Brommel_Ostrane_Stagewell
