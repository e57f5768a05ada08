/*
 * Steps a render engine through a text line by line, either to list the layout or to paint one
 * screen. In both walks RenderLineOfText gives the end of the current line, which becomes the
 * start of the next. Describe reads the engine's state for that line, so it has to run before the
 * engine moves on to another.
 */
#include "slides/engine/view-lines.h"

#include <algorithm>

#include "slides/engine/line-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace view_lines {

// Slide number, bullet and marker keep their defaults unless the engine reports the matching
// decoration. The slide index counts from zero, so slide 0 is given as 1 and 0 stays free to mean
// none.
ComposedLine Describe(const DRenderEngine& engine, uint32_t at, uint32_t lineEnd, int32_t height) {
    ComposedLine line{at, lineEnd, height, engine.IsFirstLine(), 0, {}, kViewUnknown};
    if (engine.GetSlideBox().present)
        line.slideNumber = uint32_t(engine.GetLineParagraphFormat().slide) + 1;
    if (engine.GetBulletDecoration().present)
        line.bullet = engine.GetBulletDecoration().text;
    if (engine.GetMarkerDecoration().present)
        line.marker = engine.GetLineParagraphFormat().marker;
    return line;
}

} // namespace view_lines

ResultCode ComposeViewLines(IRenderDomain* domain, IRenderCanvas* canvas, int32_t width,
                            int32_t margin, std::vector<ComposedLine>* lines) {
    if (!domain || !canvas || !lines)
        return kErrSlideViewBadArgument;
    DRenderEngine engine;
    OSTX_TRY(engine.Init(canvas));
    uint32_t end = 0;
    OSTX_TRY(domain->GetEnd(&end));
    // Lines are appended without clearing the list, so after a failure those composed so far
    // remain in it.
    for (uint32_t at = 0; at < end;) {
        const RenderSettings settings{domain, at, end, width, margin, margin, true};
        uint32_t lineEnd = 0;
        int32_t height = 0;
        OSTX_TRY(engine.RenderLineOfText(settings, &lineEnd, &height, nullptr));
        if (lineEnd <= at)
            return kErrSlideViewBadArgument; // no progress: the text and its flattening disagree
        lines->push_back(view_lines::Describe(engine, at, lineEnd, height));
        at = lineEnd;
    }
    return kResultOk;
}

ResultCode DrawViewScreen(IRenderDomain* domain, IRenderCanvas* canvas, const DRect& area,
                          int32_t margin, uint32_t top, int32_t topLinePixels, bool drawSelection,
                          std::vector<ComposedLine>* drawn) {
    if (!domain || !canvas || topLinePixels < 0)
        return kErrSlideViewBadArgument;
    DRenderEngine engine;
    OSTX_TRY(engine.Init(canvas));
    OSTX_TRY(canvas->EraseRect(kDrawOffscreen, area));
    uint32_t end = 0;
    OSTX_TRY(domain->GetEnd(&end));
    int32_t y = area.y;
    int32_t hidden = topLinePixels;
    for (uint32_t at = top; at < end && y < area.y + area.height;) {
        const RenderSettings settings{domain, at, end, area.width, margin, margin, true};
        uint32_t lineEnd = 0;
        int32_t height = 0;
        // This pass draws nothing: the height must be known before the visible band can be worked
        // out.
        OSTX_TRY(engine.RenderLineOfText(settings, &lineEnd, &height, nullptr));
        // With a 20 pixel line, 5 hidden and 12 pixels left in the area, min(15, 12) shows 12.
        const int32_t visible = std::min(height - hidden, area.y + area.height - y);
        if (visible > 0) {
            const DRect band{area.x, y, area.width, visible};
            const DrawSettings draw{band, band, 0, hidden, drawSelection};
            OSTX_TRY(engine.RenderLineOfText(settings, &lineEnd, &height, &draw));
            y += visible;
        }
        if (drawn)
            drawn->push_back(view_lines::Describe(engine, at, lineEnd, height));
        if (lineEnd <= at)
            return kErrSlideViewBadArgument;
        // Only the first line can be cut off above.
        hidden = 0;
        at = lineEnd;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
