// Space for a table-stream structure that is made afresh (an empty string table, list table or
// override table): taken at the stream's end.
#pragma once

#include "core/result.h"

class IZuvShiftStream;

/// `size` zero bytes at the end of `stream`; their position in `*position`.
OSTX_NODISCARD ResultCode RequestTableSpace(IZuvShiftStream* stream, unsigned size,
                                            unsigned* position);
