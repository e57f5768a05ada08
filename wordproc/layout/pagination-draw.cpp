// Drawing a strip of a view: paragraphs line by line through the drawing render engine, tables
// row by row with their cells, borders and selected cells.
#include "wordproc/layout/pagination.h"

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/store/selection.h"

ResultCode DPagination::Render(pgw_view_mode, int32_t, int32_t, const ost_rect*) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawLinesOfParagraph(DRenderEngine::RenderSettings*, pgw_view_mode,
                                             uint32_t, DRect*, const DRect&, int32_t, int32_t,
                                             int32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawTable(DCanvasManager*, DRenderEngine::RenderSettings*, pgw_view_mode,
                                  uint32_t, DRect*, int32_t, const DRect&, int32_t, int32_t,
                                  int32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawRow(DCanvasManager*, DRenderEngine::RenderSettings*, pgw_view_mode,
                                uint32_t, DRect*, int32_t, const DRect&, int32_t, int32_t,
                                int32_t*) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawCell(DCanvasManager*, DRenderEngine::RenderSettings*, pgw_view_mode,
                                 uint32_t, uint32_t, uint32_t, DRect*, const DRect&, int32_t,
                                 int32_t, int32_t, bool) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawTopRowBorder(DCanvasManager*, pgw_view_mode, uint32_t, DRect*, int32_t,
                                         int32_t, const DRect&, uint32_t, const int32_t*,
                                         const bool*, uint32_t) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawTableBorder(DCanvasManager*, int32_t, int32_t, int32_t, int32_t) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::DrawSelectionRectangle(DCanvasManager*, int32_t, int32_t, int32_t,
                                               int32_t) {
    return kErrViewNotBuilt;
}
ResultCode DPagination::IsLastRowInTable(pgw_view_mode, uint32_t, uint32_t, bool*) {
    return kErrViewNotBuilt;
}
bool DPagination::IsRangeSelected(const DSelection*, uint32_t, uint32_t, uint32_t) { return false; }
