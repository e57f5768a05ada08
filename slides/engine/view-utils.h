// Small stateless helpers of the outline and notes views: a scaled ratio for scroll positions,
// the views' shared-object record, the rectangle lists of highlights and redraw regions, and a
// model's data change restated in the flat offsets of a view's text.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;
class IDataProvider;
class DRenderEngine;
class DCursor;
class DAppState;
class DCharacterBlockFlattener;
class DPowerPointDataChangeMessage;

/// The objects every block of one view shares; none of them is owned by the record.
struct ViewHelpers {
    IPlatformExtender* extender;
    IDataProvider* model;
    DRenderEngine* renderEngine;
    DCursor* cursor;
    DAppState* appState;
    void* viewRecord;
};

/// One edit in the flat offsets of a view: ends inclusive.
struct FlattenedDataChange {
    uint32_t oldStart;
    uint32_t oldEnd;
    uint32_t newStart;
    uint32_t newEnd;
    int32_t delta;
    uint8_t flag;
};

/// part * scale / whole without leaving 32 bits; 0 for part > whole or a zero whole or scale.
uint32_t ConvertFraction(uint32_t part, uint32_t whole, uint32_t scale);

/// The record is usable: its extender is set and has a listener manager.
bool AreViewHelpersValid(const ViewHelpers* helpers);

/// Widens a selection's one to three line rectangles (first line, middle lines, last line) to
/// the margins and merges rectangles that end up alike. `*rects` holds at least `*count`.
OSTX_NODISCARD ResultCode PadRectanglesOut(DRect** rects, uint32_t* count, int32_t left,
                                           int32_t right);

/// Adds a rectangle to a region kept sorted by top edge, merging it into the first rectangle it
/// overlaps or shares x and width with. `*region` is a new[] array of `*count` entries (or
/// null); it is replaced when it grows. When it cannot grow the region is left as it was and
/// 0x07370901 is returned.
OSTX_NODISCARD ResultCode AddRectangleToRegion(const DRect* rect, DRect** region, uint32_t* count,
                                               bool* merged);
constexpr ResultCode kErrSlideViewRegionNoMemory = 0x07370901;

/// Brings the flattener up to date for the message's block and states the change in flat
/// offsets; the whole block before and after when the message's ranges are incomplete or its
/// delta disagrees with the flattener's.
OSTX_NODISCARD ResultCode UpdateFlattenerAndCreateFlattenedDataChange(
    IDataProvider* model, DCharacterBlockFlattener* flattener,
    const DPowerPointDataChangeMessage* message, FlattenedDataChange* change);

} // namespace Brommel_Ostrane_Stagewell
