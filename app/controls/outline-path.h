// The toolkit's path for an outline the control geometry describes in steps.
#pragma once

#include "app/controls/control-geometry.h"

#include <QPainterPath>

#include <vector>

namespace controls {

QPainterPath PainterPathFromSteps(const std::vector<PathStep>& steps);

} // namespace controls
