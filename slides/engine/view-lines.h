// The lines of a whole outline or notes text as the views would compose them, without drawing:
// for commands and checks that compare the layout with the text it came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "slides/engine/render-engine.h"

namespace Brommel_Ostrane_Stagewell {

struct ComposedLine {
    uint32_t start, end;
    int32_t height;
    bool firstLine;       ///< starts a paragraph
    uint32_t slideNumber; ///< on a title paragraph's first line, else 0
    std::u16string bullet;
    uint32_t marker; ///< block marker on a block's first line, else 0x7FFF7FFF
};

/// Composes every line of the domain's text at `width` pixels, in order; stops with the first
/// failure. Each line ends where the next begins; the last ends at the text's end.
OSTX_NODISCARD ResultCode ComposeViewLines(IRenderDomain* domain, IRenderCanvas* canvas,
                                           int32_t width, int32_t margin,
                                           std::vector<ComposedLine>* lines);

/// Lays out and draws one screen from scratch: the area is erased, then lines from `top` are
/// drawn into the off-screen window from the area's top down until it is full or the text ends,
/// the first with its `topLinePixels` cut off above. The lines drawn are given when asked.
OSTX_NODISCARD ResultCode DrawViewScreen(IRenderDomain* domain, IRenderCanvas* canvas,
                                         const DRect& area, int32_t margin, uint32_t top,
                                         int32_t topLinePixels, bool drawSelection,
                                         std::vector<ComposedLine>* drawn);

} // namespace Brommel_Ostrane_Stagewell
