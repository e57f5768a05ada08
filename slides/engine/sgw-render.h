// Drawing a slide of an open document into a caller's canvas, beside the module interface: the
// presentation screen and ostx show slides through it. The slide is drawn by the engine's
// renderer, fitted inside the canvas and centred, on the slide view's margin colour.
#pragma once

#include <vector>

#include "core/result.h"
#include "slides/binary/shape-render-data.h"
#include "slides/engine/sgw.h"

class ICanvas;

namespace Brommel_Ostrane_Stagewell {

/// Draws slide `slide` (from 0, among the slides shown) of the document open on `file` into
/// `canvas` at the canvas's size. kErrMissingObject for a null handle or canvas,
/// kErrPptActionNoDocument without a document, kErrBadArgument for a slide past the last or a
/// canvas without area or wider or taller than 65,535 pixels; else the model's or renderer's
/// code. A slide without extent leaves the canvas in the margin colour. A shape that cannot be
/// drawn (a picture of a kind not read, a chart that fails) is left out and the rest of the
/// slide drawn; only running out of memory fails the slide.
OSTX_NODISCARD ResultCode DrawDocumentSlide(sgw_file* file, int slide, ICanvas* canvas);
/// The same, and the shapes left out, with the reason for each, in `leftOut` (emptied first).
OSTX_NODISCARD ResultCode DrawDocumentSlide(sgw_file* file, int slide, ICanvas* canvas,
                                            std::vector<PptShapeLeftOut>* leftOut);

/// The size a slide of `slideWidth` x `slideHeight` takes fitted inside `width` x `height`
/// (each at least 1 when the slide has an extent).
void FitSlideSize(uint32_t slideWidth, uint32_t slideHeight, int32_t width, int32_t height,
                  int32_t* fittedWidth, int32_t* fittedHeight);

} // namespace Brommel_Ostrane_Stagewell
