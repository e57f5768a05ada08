// What the slide renderer's text side keeps while it lays out one text block: the block's text,
// its paragraph and character runs fetched once, the widths measured so far, the words met, and
// the canvas font last set. Shared by slide-rendering-text.cpp and slide-rendering-fonts.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vstring.h"
#include "graphics/font-manager.h"
#include "slides/binary/ppt-formats.h"
#include "slides/engine/slide-rendering.h"

namespace Brommel_Ostrane_Stagewell {

struct PrvParaRun {
    uint32_t start;
    uint32_t end; // exclusive; the last run reaches past the text
    PowerPointParaFormat format;
};

struct PrvCharRun {
    uint32_t start;
    uint32_t end;
    PowerPointCharFormat format;
};

/// A font name fetched from the model, kept for the block.
struct PrvFontName {
    uint16_t fontId;
    uint16_t kind;
    bool found;
    VString name;
};

struct PrvTextBlockPass {
    ISlide* slide = nullptr;
    ShapeRenderData* shape = nullptr;
    uint32_t block = 0;
    uint32_t textType = 0xFFFFFFFFu;
    DRatio ratio{1, 1};
    const uint16_t* text = nullptr;
    uint32_t length = 0;
    std::vector<PrvParaRun> paras;
    std::vector<PrvCharRun> chars;
    /// Widths of characters in pixels, 0 while not measured.
    std::vector<uint8_t> widths;
    /// The cached word starting at each offset, or null.
    std::vector<PrvWordInfoCacheItem*> words;
    std::vector<PrvFontName> fontNames;
    /// The character run and character set whose font the canvas holds; -1 none.
    int64_t fontRun = -1;
    uint32_t fontCharSet = 0;
    uint16_t fontAscent = 0;
    uint16_t fontHeight = 0;
    /// The text indent of the paragraph in hand, in pixels: tabs before it go to it.
    int32_t textIndent = 0;
    /// Bullets count 0 wide (laying out without drawing them).
    bool bulletsUnmeasured = false;

    const PrvParaRun& ParaAt(uint32_t offset) const;
    /// The index of the character run holding `offset`.
    size_t CharRunAt(uint32_t offset) const;
};

/// The pixel size of a character run's text: its size in points scaled by the ratio, 12 when
/// unset; bounded so that a hostile size cannot ask the canvas for a monstrous face.
uint32_t PptRunPixelSize(const PowerPointCharFormat& format, DRatio ratio);

/// One step of shrinking a text to fit its shape: the characters' scale in tenths of a percent
/// and what comes off proportional line spacing in percentage points.
struct PptFitStep {
    uint32_t fontScale;
    uint32_t spacingReduction;
};

/// The steps tried, from full size down: line spacing first loses 10 and then 20 points, then
/// the characters shrink 2.5% at a time, to a quarter of their size.
std::vector<PptFitStep> PptFitSteps();

/// Whether a binary shape's text is shrunk when it overflows the shape: the text of a body
/// placeholder (body, half body, quarter body) that wraps and whose shape does not grow
/// around its text instead (fFitShapeToText). A package's text body states its own fit.
bool PptShrinksTextToFit(const ShapeRenderData* shape, uint32_t textType);

/// Runs at one fit step: sizes set in points scaled (rounded, at least 1) and proportional
/// line spacing reduced (from single spacing where none is set; spacing in master units kept).
void PptApplyFitStep(const PptFitStep& step, std::vector<PrvParaRun>* paras,
                     std::vector<PrvCharRun>* chars);

/// a + b clamped to int32: positions made from a file's values may lie anywhere.
inline int32_t PptClampAdd(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    return sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

/// A master-unit length scaled by the ratio, in 64-bit arithmetic and clamped to int32.
int32_t PptScaleLength(int64_t value, DRatio ratio);

} // namespace Brommel_Ostrane_Stagewell
