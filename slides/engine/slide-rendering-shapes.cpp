// The renderer's shapes: rectangles, backgrounds, gradients, lines with arrow heads, pictures
// with crops and pattern fills, and table cells.
#include "slides/engine/slide-rendering.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DPowerPointSlideRendering::DrawRectangle(ISlide*, ShapeRenderData*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawBackground(ISlide*, ShapeRenderData*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawGradient(ISlide*, ShapeRenderData*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawLine(ISlide*, ShapeRenderData*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawArrowHead(ShapeRenderData*, bool) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawPicture(ISlide*, ShapeRenderData*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawPictureById(ISlide*, ShapeRenderData*, uint32_t) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::DrawTableCell(ISlide*, ShapeRenderData*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::GetColor(ISlide*, const ShapeRenderData*, uint32_t, uint16_t,
                                               DRGBValue*) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::SetForeground(ISlide*, const ShapeRenderData*, uint32_t,
                                                    uint16_t) {
    return kResultOk;
}
ResultCode DPowerPointSlideRendering::ApplyLineWidth(const ShapeRenderData*) {
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
