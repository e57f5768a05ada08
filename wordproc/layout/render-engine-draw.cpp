// Drawing the render engine's current line: selection marks, backgrounds, text, pictures,
// underlines, strikethrough, tab leaders, the auto number and page-break bars.
#include "wordproc/layout/render-engine.h"

#include "wordproc/layout/canvas-manager.h"

ResultCode DRenderEngine::DrawLineOffScreen(const DrawSettings&) { return kErrViewNotBuilt; }
ResultCode DRenderEngine::MarkSelectedCharacters() { return kErrViewNotBuilt; }
void DRenderEngine::UnmarkSelectedCharacters() {}
ResultCode DRenderEngine::MarkCharactersAsSelected(uint32_t, uint32_t) { return kErrViewNotBuilt; }
ResultCode DRenderEngine::SplitTextRunByOffset(uint32_t) { return kErrViewNotBuilt; }
void DRenderEngine::CombineTextRuns() {}
ResultCode DRenderEngine::DrawAutoNumber(const DrawSettings&) { return kErrViewNotBuilt; }
ResultCode DRenderEngine::DrawHighlight(const DrawSettings&, const DRect&, int32_t, int32_t,
                                        const DRGBValue&, bool) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawLineFormatting(int32_t, int32_t, int32_t, const CharFormat&, int32_t,
                                             int32_t, bool, uint32_t, uint32_t, bool) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawBreakLine(const DrawSettings&, const DRect&, int32_t) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawSingleUnderline(int32_t, int32_t, int32_t, int32_t) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawDoubleUnderline(int32_t, int32_t, int32_t) { return kErrViewNotBuilt; }
ResultCode DRenderEngine::DrawPatternUnderline(int32_t, int32_t, int32_t, int32_t, const int32_t*,
                                               unsigned) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawWordsOnlyUnderline(int32_t, uint32_t, uint32_t, int32_t, int32_t,
                                                 int32_t) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawWavyUnderline(int32_t, int32_t, int32_t) { return kErrViewNotBuilt; }
ResultCode DRenderEngine::DrawStrikethrough(int32_t, int32_t, int32_t, int32_t) {
    return kErrViewNotBuilt;
}
ResultCode DRenderEngine::DrawDoubleStrikethrough(int32_t, int32_t, int32_t, int32_t) {
    return kErrViewNotBuilt;
}
bool DRenderEngine::IsSharedUnderlinedSuperscript(size_t) const { return false; }
ResultCode DRenderEngine::DrawRun(const DrawSettings&, const DRect&, size_t, uint32_t) {
    return kErrViewNotBuilt;
}
