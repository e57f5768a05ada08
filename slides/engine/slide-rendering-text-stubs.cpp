// Placeholder bodies of the renderer's text side until its own files land; the text side's
// change removes this file.
#include "slides/engine/slide-rendering.h"

namespace Brommel_Ostrane_Stagewell {

// These bodies satisfy the linker without laying out, measuring or drawing text: the layout and
// drawing calls report success and leave their outputs untouched, while the font lookup reports
// that it cannot serve. DrawTextBlock and others also have bodies in slide-rendering-text.cpp, so
// one program can link only one of the two files.
ResultCode DPowerPointSlideRendering::PreRenderTextblock(ISlide*, ShapeRenderData*, uint32_t,
                                                         uint32_t*) {
    return kResultOk;
}

// Both outputs are optional. The font is nulled so that a caller testing the pointer before
// releasing it has nothing to release.
ResultCode DPowerPointSlideRendering::GetFontByPptID(uint16_t, IZuvFont** font, bool* substituted) {
    if (font)
        *font = nullptr;
    if (substituted)
        *substituted = true;
    return kErrCannotHandle;
}

ResultCode DPowerPointSlideRendering::SetCharAttsGivenCharFmt(const PowerPointCharFormat*,
                                                              IZuvFontManager::CharacterSet,
                                                              DRatio) {
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::DrawTextBlock(ISlide*, uint32_t, ShapeRenderData*, DRatio) {
    return kResultOk;
}

// Zero adds no space, whatever the value or line height.
int32_t DPowerPointSlideRendering::ComputeSpacingPixels(int32_t, uint32_t, DRatio) {
    return 0;
}

bool DPowerPointSlideRendering::IsWordBreakChar(uint16_t) {
    return false;
}

// The word record is not written, so it keeps what the caller put there.
ResultCode DPowerPointSlideRendering::GetNextWordInfo(ISlide*, uint32_t, uint32_t, const uint16_t*,
                                                      uint32_t, uint32_t, uint8_t*,
                                                      PrvWordInfoCacheItem*) {
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::GetNextLineInfo(ISlide*, uint32_t, uint32_t, const uint16_t*,
                                                      uint32_t, uint32_t, uint32_t, uint32_t, bool,
                                                      uint8_t*, PrvLineInfo*) {
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::DrawBullet(ISlide*, const PowerPointParaFormat*,
                                                 const PowerPointCharFormat*, VString*, DPoint,
                                                 uint32_t, bool, uint32_t*) {
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
