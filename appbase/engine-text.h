// The engines' text form for paths and passwords: UTF-16, zero-terminated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

/// `text` in the engines' form. A text that is not UTF-8 cannot name the same file on the way
/// back, so it is refused (kErrBadArgument) rather than changed; kErrNoMemory when it does not fit.
ResultCode ToEngineText(const std::string& text, std::vector<uint16_t>* out);

/// Overwrites a typed password's buffer before it goes, so it does not linger in freed memory.
void WipeEngineText(std::vector<uint16_t>& buffer);
