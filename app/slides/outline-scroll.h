// The outline's scrolling, as numbers: the outline view is drawn from the engine's scroll
// position and shown inside a 2,000,000-point content area; when a scroll of the content ends,
// the engine's outline is scrolled by the same distance (in steps below the outline view's
// height, in device pixels) and, where the engine reached the top or the end of the outline,
// the content offset is pulled back by what it could not scroll. No toolkit.
#pragma once

#include "app/slides/stagewell-file.h"

/// Scrolls the engine's outline by the content's move from `storedY` to `y` (points), in steps
/// of less than `outlineHeight` points, `viewScale` device pixels a point. The content offset
/// the outline view must stand at goes to `newY`: `y`, or pulled back by the distance the
/// engine did not scroll. The first failing engine code (the scrolling stops there). Takes the
/// file's lock.
ResultCode StagewellScrollOutlineBy(StagewellFile& file, double storedY, double y,
                                    double outlineHeight, double viewScale, double* newY);
