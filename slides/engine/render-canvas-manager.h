// The layout's canvas over a view's canvas manager.
#pragma once

#include "slides/engine/render-canvas.h"

namespace Brommel_Ostrane_Stagewell {

class DCanvasManager;

// Lets layout code written against IRenderCanvas draw through a canvas manager. It holds no
// drawing state of its own, only the manager pointer and a copy of the metrics, so fonts, colours
// and clipping set here are set on the manager itself.
class DCanvasRenderCanvas : public IRenderCanvas {
public:
    /// The manager's display options must be loaded before lines are composed.
    explicit DCanvasRenderCanvas(DCanvasManager* manager) : m_manager(manager) {}

    // The reference stays valid as long as this object, but its contents are rewritten by the next
    // call.
    const RenderMetrics& GetMetrics() const override;
    OSTX_NODISCARD ResultCode SetFontInfo(uint32_t kind, uint32_t charset, uint32_t points,
                                          uint32_t attributes) override;
    OSTX_NODISCARD ResultCode GetFontHeight(int32_t* lineHeight, int32_t* descent) override;
    OSTX_NODISCARD ResultCode GetCharWidth(const uint16_t* chars, uint32_t count,
                                           int32_t* width) override;
    uint32_t GetCharacterSet(uint32_t codePoint) override;
    OSTX_NODISCARD ResultCode GetIconDimensions(uint32_t icon, int32_t* width,
                                                int32_t* height) override;
    OSTX_NODISCARD ResultCode EraseRect(uint32_t window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawChars(uint32_t window, const uint16_t* chars, uint32_t count,
                                        int32_t x, int32_t y, bool selected) override;
    OSTX_NODISCARD ResultCode DrawSelectionBackground(uint32_t window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawEmptyRect(uint32_t window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawBlackRect(uint32_t window, const DRect& rect) override;
    OSTX_NODISCARD ResultCode DrawIconImage(uint32_t window, uint32_t icon, DPoint at) override;
    OSTX_NODISCARD ResultCode CopyRect(uint32_t from, uint32_t to, const DRect& rect,
                                       DPoint at) override;
    // Pass a non-null previous to get the region to restore later with a second SetClip.
    OSTX_NODISCARD ResultCode SetClip(uint32_t window, const DRect& rect, DRect* previous) override;

private:
    // Borrowed: it is neither counted nor deleted here, so it must outlive this object and must
    // not be null.
    DCanvasManager* m_manager;
    // Mutable because GetMetrics is const yet refills it.
    mutable RenderMetrics m_metrics{};
};

} // namespace Brommel_Ostrane_Stagewell
