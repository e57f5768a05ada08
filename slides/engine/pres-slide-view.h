// DPresSlideView: the engine's slide view (view mode 0). It draws one slide at a time through
// the slide renderer into an off-screen canvas of the slide's size and shows it centred in the
// view with a coloured margin; a slide larger than the view pans by dragging, and paging past
// its edge turns to the next or previous slide. No text layout, caret or selection.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "slides/engine/pres-edit-view.h"

class ICanvas;
class IZuvFontManager;

namespace Brommel_Ostrane_Stagewell {

class DCanvasManager;
class DPowerPointSlideRendering;
class DPowerPointSlideRenderingCache;
class FindResultListMgr;
class IDataProvider;
class IPlatformExtender;
class ISlide;

/// The colour around a slide that does not fill its view.
constexpr DRGBValue kPptSlideMarginColor = {0, 155, 154, 179};
/// The slide canvas's size until the canvas manager gives one.
constexpr int32_t kPptDefaultSlideWidth = 640;
constexpr int32_t kPptDefaultSlideHeight = 480;

class DPresSlideView final : public IPresEditView {
public:
    DPresSlideView() = default;
    DPresSlideView(const DPresSlideView&) = delete;
    DPresSlideView& operator=(const DPresSlideView&) = delete;

    int32_t AddRef() override { return ++m_refCount; }
    int32_t Release() override;
    /// kErrMissingObject without a model or extender; without a canvas manager nothing draws.
    OSTX_NODISCARD ResultCode Init(IDataProvider* model, const DRect& location,
                                   IPlatformExtender* platform, DCanvasManager* canvas,
                                   DPowerPointSlideRenderingCache* cache,
                                   FindResultListMgr* findResults, unsigned initialSlide) override;
    IActiveCursor* GetCursor() override { return nullptr; }
    void ClearRenderEngineFullLineCache() override {}
    /// kErrSlideViewBadArgument for an empty rectangle.
    OSTX_NODISCARD ResultCode SetOnScreenLocation(const DRect& location) override;
    OSTX_NODISCARD ResultCode SetHideToolbarButtonLocation(const DRect&) override {
        return kResultOk;
    }
    OSTX_NODISCARD ResultCode SuspendView(DPresViewState* state) override;
    OSTX_NODISCARD ResultCode UnsuspendView(DPresViewState* state) override;
    uint32_t GetViewType() override { return kPresSlideView; }
    unsigned GetCurrentSlideIndex() override { return m_slideIndex; }
    /// Axis 0: a previous slide exists; any other: a next one.
    bool CanScroll(unsigned axis) override;
    OSTX_NODISCARD ResultCode GoToSlide(uint16_t slide) override { return Draw(slide); }
    /// Renders slide `slide` into the slide canvas unless it is already there at this size.
    OSTX_NODISCARD ResultCode Draw(unsigned slide) override;
    /// Shows the drawn slide on the screen canvas with the margins around it.
    OSTX_NODISCARD ResultCode Update(DRect* area) override;
    OSTX_NODISCARD ResultCode PixelScroll(uint32_t direction, int32_t pixels, uint32_t scrollbar,
                                          int32_t* scrolled) override;
    OSTX_NODISCARD ResultCode LineScroll(uint32_t direction, uint32_t scrollbar) override {
        return PageScroll(direction, scrollbar);
    }
    /// 0 up, 1 down, 2 left, 3 right; vertical paging past an edge turns the slide.
    OSTX_NODISCARD ResultCode PageScroll(uint32_t direction, uint32_t scrollbar) override;
    OSTX_NODISCARD ResultCode JumpScroll(uint32_t, uint32_t) override { return kErrNotImplemented; }
    OSTX_NODISCARD ResultCode MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                      const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) override;
    OSTX_NODISCARD ResultCode MouseOver(const DPoint&) override { return kResultOk; }
    OSTX_NODISCARD ResultCode RunPageDownTest(bool* passed) override;
    OSTX_NODISCARD ResultCode RunScrollTest() override { return kErrNotImplemented; }
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags) override;
    OSTX_NODISCARD ResultCode ShowSelection(const ShowSelectionParams&) override {
        return kResultOk;
    }
    OSTX_NODISCARD ResultCode ShowCharOffsetSelection(PptCharOffsetSelection,
                                                      const ShowSelectionParams&) override {
        return kResultOk;
    }
    OSTX_NODISCARD ResultCode GetSelectionRegion(DRect**, unsigned*) override {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD ResultCode GetCharOffsetSelectionRegion(PptCharOffsetSelection, DRect**,
                                                           unsigned*) override {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD ResultCode RedrawDocumentAfterDataChange() override;
    OSTX_NODISCARD ResultCode UpdateAfterDataChange(DPowerPointDataChangeMessage*) override;
    OSTX_NODISCARD ResultCode UpdateAfterSelectionChange(DSelectionChangeMessage*) override {
        return kResultOk;
    }
    OSTX_NODISCARD ResultCode UpdateAfterCursorChange(PptOffset) override { return kResultOk; }
    OSTX_NODISCARD ResultCode GetViewCharacterRange(uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }

    /// The part of the slide canvas shown and where it goes on the screen canvas; the pan is
    /// kept within the slide. kErrBadArgument for a null out.
    OSTX_NODISCARD ResultCode GetSlideLocation(DRect* source, DPoint* destination);
    /// Moves the visible part by (-dx, -dy) where the slide is larger than the view.
    void Pan(int32_t dx, int32_t dy);

    // For tests.
    DPoint GetPanLocation() const { return m_pan; }
    bool IsSlideDrawn() const { return m_slideDrawn; }
    int32_t GetSlideWidth() const { return m_slideWidth; }
    int32_t GetSlideHeight() const { return m_slideHeight; }

private:
    ~DPresSlideView() override;
    uint16_t SlideCount();
    OSTX_NODISCARD ResultCode DrawBackground(const DRect& destination);
    bool Contains(const DPoint& point) const;

    int32_t m_refCount = 1;
    IDataProvider* m_model = nullptr;   // counted
    IZuvFontManager* m_fonts = nullptr; // counted
    DCanvasManager* m_canvasManager = nullptr;
    IPlatformExtender* m_platform = nullptr;
    DRect m_rect = {0, 0, 0, 0};
    uint32_t m_slideIndex = 0;
    uint32_t m_cachedSlideId = 0;
    ISlide* m_slide = nullptr; // counted
    bool m_slideDrawn = false;
    DPowerPointSlideRendering* m_renderer = nullptr;   // counted
    DPowerPointSlideRenderingCache* m_cache = nullptr; // counted
    ICanvas* m_screenCanvas = nullptr;                 // counted
    ICanvas* m_slideCanvas = nullptr;                  // counted
    DPoint m_pan = {0, 0};
    int32_t m_lastPointerX = -1;
    int32_t m_lastPointerY = -1;
    int32_t m_slideWidth = 0;
    int32_t m_slideHeight = 0;
    FindResultListMgr* m_findResults = nullptr;
};

/// A new slide view (one reference for the caller), or null without memory.
IPresEditView* CreateSlideView();

} // namespace Brommel_Ostrane_Stagewell
