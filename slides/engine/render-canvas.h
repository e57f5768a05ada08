// What the outline and notes layout asks of the canvas: fonts and measures for composing lines,
// the resolution metrics of the view, and the few primitives a line is drawn with. The view's
// canvas manager answers it; tests answer it with fixed metrics.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

/// The drawing windows: the screen and the off-screen view buffer.
constexpr uint32_t kDrawOnscreen = 0;
constexpr uint32_t kDrawOffscreen = 1;
/// The notes icon of the outline.
constexpr uint32_t kNoteIconId = 1;

/// The resolution metrics the layout reads (all in pixels).
struct RenderMetrics {
    int32_t unit;        ///< the smallest step of the layout's decorations
    int32_t lineHeight;  ///< of the default font
    int32_t indentUnit;  ///< a third of the width of "W" in the default font
    int32_t oneInch;     ///< 1440 twips
    int32_t tabInterval; ///< 720 twips
    int32_t margin;      ///< the views' left and right margins
};

class IRenderCanvas {
public:
    virtual ~IRenderCanvas() = default;
    virtual const RenderMetrics& GetMetrics() const = 0;
    /// Sets the font for measuring and drawing: font kind, character set, size in points,
    /// attribute bits (bit 0 bold).
    OSTX_NODISCARD virtual ResultCode SetFontInfo(uint32_t kind, uint32_t charset, uint32_t points,
                                                  uint32_t attributes) = 0;
    OSTX_NODISCARD virtual ResultCode GetFontHeight(int32_t* lineHeight, int32_t* descent) = 0;
    /// Width of one character: one UTF-16 unit, or a surrogate pair (count 2).
    OSTX_NODISCARD virtual ResultCode GetCharWidth(const uint16_t* chars, uint32_t count,
                                                   int32_t* width) = 0;
    virtual uint32_t GetCharacterSet(uint32_t codePoint) = 0;
    OSTX_NODISCARD virtual ResultCode GetIconDimensions(uint32_t icon, int32_t* width,
                                                        int32_t* height) = 0;

    OSTX_NODISCARD virtual ResultCode EraseRect(uint32_t window, const DRect& rect) = 0;
    /// Text in black, or in the selected-text colour.
    OSTX_NODISCARD virtual ResultCode DrawChars(uint32_t window, const uint16_t* chars,
                                                uint32_t count, int32_t x, int32_t y,
                                                bool selected) = 0;
    OSTX_NODISCARD virtual ResultCode DrawSelectionBackground(uint32_t window,
                                                              const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode DrawEmptyRect(uint32_t window, const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode DrawBlackRect(uint32_t window, const DRect& rect) = 0;
    OSTX_NODISCARD virtual ResultCode DrawIconImage(uint32_t window, uint32_t icon, DPoint at) = 0;
    OSTX_NODISCARD virtual ResultCode CopyRect(uint32_t from, uint32_t to, const DRect& rect,
                                               DPoint at) = 0;
    /// Limits what is drawn in the window to `rect`, replacing the limit before, which is
    /// given in `previous` when asked. A canvas that draws nothing of its own need not clip.
    OSTX_NODISCARD virtual ResultCode SetClip(uint32_t window, const DRect& rect, DRect* previous) {
        (void)window;
        if (previous)
            *previous = rect;
        return kResultOk;
    }
};

} // namespace Brommel_Ostrane_Stagewell
