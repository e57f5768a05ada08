/*
 * Orders text positions and marks selections as absent. The functions keep no state: an absent
 * selection is known purely by the markers stored in its fields.
 */
#include "slides/binary/selection.h"

namespace Brommel_Ostrane_Stagewell {

bool PptOffsetGreaterThanOrEqual(const PptOffset* a, const PptOffset* b) {
    // The first field that differs decides: slide 2, block 0 comes after slide 1, block 9,
    // whatever the offsets.
    if (a->slide != b->slide)
        return a->slide > b->slide;
    if (a->block != b->block)
        return a->block > b->block;
    return a->offset >= b->offset;
}

bool PptOffsetEqual(const PptOffset& a, const PptOffset& b) {
    return a.slide == b.slide && a.block == b.block && a.offset == b.offset;
}

PptSelection* InvalidateSelection(PptSelection* selection) {
    selection->start = {kPptUnset16, kPptUnset16, kPptUnset32};
    selection->end = {kPptUnset16, kPptUnset16, kPptUnset32};
    return selection;
}

bool IsValidSelection(const PptSelection& s) {
    return s.start.slide != kPptUnset16 && s.start.block != kPptUnset16 &&
           s.start.offset != kPptUnset32 && s.end.slide != kPptUnset16 &&
           s.end.block != kPptUnset16 && s.end.offset != kPptUnset32;
}

bool IsSelectionInsertionPoint(const PptSelection& s) {
    // An invalidated selection passes too, since both ends hold equal markers.
    return PptOffsetEqual(s.start, s.end);
}

} // namespace Brommel_Ostrane_Stagewell
