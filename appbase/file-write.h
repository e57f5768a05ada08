// Writing a whole file from bytes held in memory (the compiled-in resources: the index template,
// the sample documents), so that no half-written file is ever left under the target's name.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"

/// Writes `size` bytes to a new file beside `path`, makes it durable and renames it over
/// `path` (mode 0644). Every native call goes through VFile's I/O layer. On any failure
/// nothing is left at `path` that was not there before, and no temporary file either.
OSTX_NODISCARD ResultCode WriteWholeFile(const std::string& path, const unsigned char* data,
                                         size_t size);
