// The pieces of the styles part writer (gdw_xlx_write_styles, xlx-write.h) that other part
// writers share: a colour element and one side of a border.
#pragma once

#include "core/result.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-cache.h"

/// An empty "color" element: kind 0 "rgb" (alpha FF), kinds 1 and 2 "indexed" or "theme" with
/// "tint" and "shade" when not 0; any other kind writes nothing. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_write_color(string_builder_t* builder,
                                              const gdw_cache_color_t* colour);
/// One side (0 left, 1 right, 2 top, 3 bottom) of a border: an empty element for no line,
/// else the line style and the side's colour. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_write_border_side(string_builder_t* builder, const char* side,
                                                    const gdw_cache_border_t* border,
                                                    uint32_t index);
