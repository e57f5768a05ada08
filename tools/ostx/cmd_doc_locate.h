// ostx doc hit and ostx doc region (rows of the doc verb table).
#pragma once

#include "cli.h"

/// doc hit FILE X Y [--view V] [--width PX] [--dpi N]: the CP under the point.
int RunDocHit(Args& args);
/// doc region FILE START END [--view V] [--width PX] [--dpi N]: the rectangles of the range.
int RunDocRegion(Args& args);
