// What the package slides ask of the renderer beyond drawing: the height of a table cell's text
// and the scale they place charts at.
#include "slides/engine/slide-rendering.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DPowerPointSlideRendering::MeasureTextblock(ISlide* slide, ShapeRenderData* shape,
                                                       uint32_t index, uint32_t* height) {
    if (!height)
        return kErrBadArgument;
    *height = 0;
    return PreRenderTextblock(slide, shape, index, height);
}

ResultCode DPowerPointSlideRendering::GetScaleRatio(DRatio* ratio) {
    if (!ratio)
        return kErrBadArgument;
    if (m_ratio.denominator == 0)
        return kErrNotImplemented;
    *ratio = m_ratio;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
