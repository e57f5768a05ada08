/*
 * Does the arithmetic and list handling behind scroll positions, highlight shapes and redraw
 * regions, and translates a model edit into a view's flat offsets. The rectangle functions work on
 * the caller's arrays in place and compare rectangles by column and overlap to decide what can be
 * joined. The data change function also moves the flattener forward, so it is meant to run once
 * for each message.
 */
#include "slides/engine/view-utils.h"

#include <new>

#include "core/messages.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-messages.h"

namespace Brommel_Ostrane_Stagewell {

namespace view_utils {

// A region past this many rectangles is not grown: a selection or redraw region never needs
// more than a screen's lines, and the cap bounds what a runaway caller can allocate.
constexpr uint32_t kMaxRegionRects = 4096;

// Compares only x and width, so rectangles far apart vertically still match.
bool SameColumn(const DRect& a, const DRect& b) {
    return a.x == b.x && a.width == b.width;
}

// Both sides must be positive, so rectangles that merely share an edge do not overlap.
bool Overlaps(const DRect& a, const DRect& b) {
    DRect i;
    DRectGetIntersection(a, b, &i);
    return i.width > 0 && i.height > 0;
}

// Stands in a message for an offset or length that was not filled in.
constexpr uint32_t kNotGiven = 0x7FFF7FFF;

} // namespace view_utils

// For example, 250 of 1000 at scale 5000 gives 5000 * 250 / 1000 = 1250. The result is rounded
// down.
uint32_t ConvertFraction(uint32_t part, uint32_t whole, uint32_t scale) {
    if (whole == 0 || scale == 0 || part > whole)
        return 0;
    // With both numbers large the ratio is first reduced to 1024ths, which costs precision but
    // keeps the later product small.
    if (whole > 1024 && scale > 1024) {
        part = ConvertFraction(part, whole, 1024);
        whole = 1024;
    }
    // From here either whole <= 1024 or scale <= 1024, so the products stay in 32 bits.
    if (scale < 0x400000) {
        // Here scale is at most 1024, so part must stay below 0x400000 for the product to fit;
        // both terms lose ten bits to keep their ratio.
        if (whole > 0x3FFFFF) {
            part >>= 10;
            whole >>= 10;
        }
        return scale * part / whole;
    }
    // Dividing scale first keeps the product in range, at the cost of a result that is a multiple
    // of 1024.
    return ((scale / 1024) * part / whole) * 1024;
}

// Only the extender is checked; the other pointers may still be null and need their own tests.
bool AreViewHelpersValid(const ViewHelpers* helpers) {
    return helpers && helpers->extender && helpers->extender->GetListenerManager();
}

ResultCode PadRectanglesOut(DRect** rects, uint32_t* count, int32_t left, int32_t right) {
    if (!rects || !*rects || !count)
        return kResultOk;
    DRect* r = *rects;
    uint32_t n = *count;
    if (n == 0)
        return kResultOk;
    const uint32_t original = n;
    r[0].width = right - r[0].x;
    if (n >= 2) {
        // Moves the last line's left edge to the margin while its right edge stays: x 30, width 50
        // with left 10 becomes x 10, width 70.
        DRect& last = r[n - 1];
        last.width += last.x - left;
        last.x = left;
    }
    if (n == 3) {
        r[1].x = left;
        r[1].width = right - left;
    }
    bool mergedFirst = false;
    // The first line joins the next when it already began at the left margin and both reach
    // equally far right.
    if (n >= 2 && view_utils::SameColumn(r[0], r[1])) {
        DRectGetUnion(r[0], r[1], &r[0]);
        --n;
        mergedFirst = true;
    }
    // After a first merge the last line moves down to slot 1, so the remaining pair is always the
    // final two entries. Three full-width lines therefore end as one rectangle.
    if (original == 3) {
        if (mergedFirst)
            r[1] = r[2];
        if (n >= 2 && view_utils::SameColumn(r[n - 2], r[n - 1])) {
            DRectGetUnion(r[n - 2], r[n - 1], &r[n - 2]);
            --n;
        }
    }
    *count = n;
    return kResultOk;
}

ResultCode AddRectangleToRegion(const DRect* rect, DRect** region, uint32_t* count, bool* merged) {
    if (!rect || !region || !count)
        return kErrBadArgument;
    uint32_t n = *region ? *count : 0;
    uint32_t at = n;
    for (uint32_t i = 0; i < n; ++i) {
        DRect& existing = (*region)[i];
        // Entries already passed have tops no lower than the new one, so growing this entry upward
        // cannot break the sort order.
        if (view_utils::Overlaps(*rect, existing) || view_utils::SameColumn(*rect, existing)) {
            DRectGetUnion(existing, *rect, &existing);
            if (merged)
                *merged = true;
            return kResultOk;
        }
        if (rect->y < existing.y) {
            at = i;
            break;
        }
    }
    if (n >= view_utils::kMaxRegionRects)
        return kErrSlideViewRegionNoMemory;
    // The new array is complete before the old one is freed, which is what leaves the region
    // intact when allocation fails.
    DRect* grown = new (std::nothrow) DRect[n + 1];
    if (!grown)
        return kErrSlideViewRegionNoMemory;
    for (uint32_t i = 0; i < at; ++i)
        grown[i] = (*region)[i];
    grown[at] = *rect;
    for (uint32_t i = at; i < n; ++i)
        grown[i + 1] = (*region)[i];
    delete[] * region;
    *region = grown;
    *count = n + 1;
    if (merged)
        *merged = false;
    return kResultOk;
}

ResultCode UpdateFlattenerAndCreateFlattenedDataChange(IDataProvider* model,
                                                       DCharacterBlockFlattener* flattener,
                                                       const DPowerPointDataChangeMessage* message,
                                                       FlattenedDataChange* change) {
    if (!flattener || !message || !change)
        return kErrPptFlattenerNoSuchText;
    *change = FlattenedDataChange{};
    change->flag = static_cast<uint8_t>(message->flags);
    const uint16_t slide = static_cast<uint16_t>(message->slide);
    const uint16_t block = static_cast<uint16_t>(message->block);
    uint32_t oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
    // The old range has to be read before the update, because afterwards the flattener only knows
    // the new text.
    OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, block, &oldStart, &oldEnd));
    int32_t delta = 0;
    OSTX_TRY(flattener->UpdateFromDataChange(model, slide, block, &delta));
    OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, block, &newStart, &newEnd));
    const bool ranged =
        message->oldStart != view_utils::kNotGiven && message->oldEnd != view_utils::kNotGiven &&
        message->newStart != view_utils::kNotGiven && message->newEnd != view_utils::kNotGiven &&
        message->lengthChange != view_utils::kNotGiven;
    // With a block starting at flat offset 100, a message range of 2 to 4 becomes 102 to 104.
    if (ranged && static_cast<int32_t>(message->lengthChange) == delta) {
        change->oldStart = oldStart + message->oldStart;
        change->oldEnd = oldStart + message->oldEnd;
        change->newStart = newStart + message->newStart;
        change->newEnd = newStart + message->newEnd;
        change->delta = delta;
        return kResultOk;
    }
    // The mapped end lies one past the block, while the change record holds inclusive ends.
    change->oldStart = oldStart;
    change->oldEnd = oldEnd - 1;
    change->newStart = newStart;
    change->newEnd = newEnd - 1;
    change->delta = delta;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
