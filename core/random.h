#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

/// Fills out with n bytes from the kernel's random pool (getrandom), retrying short reads and
/// interruptions; kErrFailed when the pool cannot be read.
ResultCode FillRandom(uint8_t* out, size_t n);
