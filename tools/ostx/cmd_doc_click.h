// ostx doc click (a row of the doc verb table).
#pragma once

#include "cli.h"

/// doc click FILE X Y [--view V]: the click information and click region at a point.
int RunDocClick(Args& args);
