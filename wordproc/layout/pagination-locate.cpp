// Locations and hit testing over the stored layout: where a CP lies, which CP lies under a point,
// the rectangles of a range, the cell under an x, the widest content of a vertical span. Nothing
// is laid out here; positions inside a line come from the measuring render engine.
#include <algorithm>

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/store/small-props.h"

ResultCode DPagination::GetLineInfoForChar(pgw_view_mode view, uint32_t cp, DLineInfo* info) {
    DLineManager* lines = GetLineManager(view);
    if (!lines || !info)
        return kErrBadArgument;
    return lines->GetLineInfo(cp, info, nullptr);
}

ResultCode DPagination::AdjustBlockIndexByDirection(Direction direction, uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    if (direction == kDirectionUp) {
        if (*index == 0)
            return kErrPgwNoBlockAbove;
        --*index;
    } else if (direction == kDirectionDown) {
        ++*index;
    }
    return kResultOk;
}

ResultCode DPagination::GetLocationOfCharOffset(pgw_view_mode, uint32_t, bool, int32_t*, int32_t*,
                                                int32_t*, int32_t*, int32_t*, uint32_t*,
                                                uint32_t*) {
    return kErrNotImplemented;
}

ResultCode DPagination::GetCharOffsetAtPoint(pgw_view_mode, int32_t, int32_t, bool,
                                             SelectionInfo*) {
    return kErrNotImplemented;
}

ResultCode DPagination::FindValidCharOffsetNearPoint(pgw_view_mode, int32_t, int32_t, bool,
                                                     Direction, SelectionInfo*) {
    return kErrNotImplemented;
}

ResultCode DPagination::GetRegionForCharacterRange(pgw_view_mode, uint32_t, uint32_t, bool,
                                                   ost_rect*, uint32_t*) {
    return kErrNotImplemented;
}

ResultCode DPagination::AddRectangleToRegion(const ost_rect&, bool, bool, ost_rect*, uint32_t*) {
    return kErrNotImplemented;
}

void DPagination::PadRectanglesOut(ost_rect*, uint32_t*, int32_t, int32_t) {}

ResultCode DPagination::GetCellRangeNearPixelPos(pgw_view_mode, uint32_t, int32_t, uint32_t, bool,
                                                 bool*, uint32_t*, uint32_t*, bool*) {
    return kErrNotImplemented;
}

ResultCode DPagination::GetMaxRenderedWidthForVerticalSpan(pgw_view_mode, int32_t, int32_t,
                                                           int32_t*) {
    return kErrNotImplemented;
}
