// Axial (linear) gradients between two colours.
#pragma once

#include "platform/context.h"

namespace pf {

/// Paints the context's clip area with a gradient from (x0, y0) in colour `from` to (x1, y1) in
/// colour `to` (red, green, blue, alpha in 0..1). With `extend` the end colours continue beyond
/// the end points; without it nothing is painted there. False when the gradient cannot be made.
bool DrawLinearGradient(Context* ctx, double x0, double y0, double x1, double y1,
                        const double from[4], const double to[4], bool extend);

} // namespace pf
