// The line format of shape records as the renderer receives them, shared by `ppt shapes` and
// `slides shapes`.
#pragma once

#include "slides/binary/shape-render-data.h"

namespace ostx_ppt {

/// One record: the call kind, id, type, flags, parent id ("-" for none), anchor, group
/// rectangle, placeholder and text fields and record flags on a line, `origin` as a last
/// column when given; then a "prop" line per property slot that is set.
void PutShapeRecord(const char* call, const Brommel_Ostrane_Stagewell::ShapeRenderData* parent,
                    const Brommel_Ostrane_Stagewell::ShapeRenderData* shape, const char* origin);

} // namespace ostx_ppt
