#include "slides/engine/view-lines.h"

#include "slides/engine/line-manager.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode ComposeViewLines(IRenderDomain* domain, IRenderCanvas* canvas, int32_t width,
                            int32_t margin, std::vector<ComposedLine>* lines) {
    if (!domain || !canvas || !lines)
        return kErrViewBadArgument;
    DRenderEngine engine;
    OSTX_TRY(engine.Init(canvas));
    uint32_t end = 0;
    OSTX_TRY(domain->GetEnd(&end));
    for (uint32_t at = 0; at < end;) {
        const RenderSettings settings{domain, at, end, width, margin, margin, true};
        uint32_t lineEnd = 0;
        int32_t height = 0;
        OSTX_TRY(engine.RenderLineOfText(settings, &lineEnd, &height, nullptr));
        if (lineEnd <= at)
            return kErrViewBadArgument; // no progress: the text and its flattening disagree
        ComposedLine line{at, lineEnd, height, engine.IsFirstLine(), 0, {}, kViewUnknown};
        if (engine.GetSlideBox().present)
            line.slideNumber = uint32_t(engine.GetLineParagraphFormat().slide) + 1;
        if (engine.GetBulletDecoration().present)
            line.bullet = engine.GetBulletDecoration().text;
        if (engine.GetMarkerDecoration().present)
            line.marker = engine.GetLineParagraphFormat().marker;
        lines->push_back(std::move(line));
        at = lineEnd;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
