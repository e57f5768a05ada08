#include "sheet/core/chart-ranges.h"
