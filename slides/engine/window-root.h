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

inline ResultCode ShowSelection(DViewBlockManager*, const ShowSelectionParams&) {
    return kResultOk;
}

inline ResultCode ShowCharOffsetSelection(DViewBlockManager*, PptCharOffsetSelection,
                                          const ShowSelectionParams&) {
    return kResultOk;
}

/// `*region` is a new[] array.
inline ResultCode GetSelectionRegion(DViewBlockManager*, DRect** region, uint32_t* count) {
    *region = nullptr;
    *count = 0;
    return kResultOk;
}

inline ResultCode GetRegionForCharacterRange(DViewBlockManager*, uint32_t, uint32_t,
                                             DRect** region, uint32_t* count, int32_t*,
                                             int32_t*) {
    *region = nullptr;
    *count = 0;
    return kResultOk;
}

inline ResultCode UpdateAfterSelectionChange(DViewBlockManager*, uint32_t, uint32_t) {
    return kResultOk;
}

inline ResultCode UpdateAfterCursorChange(DViewBlockManager*, uint32_t) {
    return kResultOk;
}

inline ResultCode MoveInsertionPoint(DViewBlockManager*, uint32_t, uint32_t, bool* moved) {
    *moved = false;
    return kResultOk;
}

inline ResultCode MouseDown(DViewBlockManager*, uint32_t, uint32_t, uint32_t, const DPoint&,
                            bool* handled) {
    *handled = false;
    return kResultOk;
}

inline ResultCode MouseMove(DViewBlockManager*, uint32_t, uint32_t, uint32_t, const DPoint&,
                            bool* handled) {
    *handled = false;
    return kResultOk;
}

inline ResultCode MouseUp(DViewBlockManager*, uint32_t, uint32_t, uint32_t, const DPoint&,
                          bool* handled) {
    *handled = false;
    return kResultOk;
}

inline ResultCode MouseOver(DViewBlockManager*, const DPoint&) {
    return kResultOk;
}

} // namespace window_root

} // namespace Brommel_Ostrane_Stagewell
