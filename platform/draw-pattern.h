// Coloured fill patterns whose cell is drawn by a callback each time the pattern is painted, so
// that the cell takes the colours current at drawing time.
#pragma once

#include "platform/context.h"

namespace pf {

/// A pattern of cellWidth x cellHeight cells repeated from the origin of user space, each cell
/// drawn by callbacks->drawCell(info, cell). The callback record and `info` must outlive the
/// pattern. Null when it cannot be made; released with ReleasePattern (platform/context.h).
Pattern* CreateColoredPattern(int cellWidth, int cellHeight, const PatternCallbacks* callbacks,
                              void* info);

} // namespace pf
