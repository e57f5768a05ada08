/*
 * Shows one slide by rendering it to a canvas of its own and copying the visible part to the
 * screen canvas. Draw fetches and renders the slide, and Update does the copying, so Update shows
 * nothing until a Draw has succeeded. Scrolling and dragging change the pan offset that picks the
 * visible part, and a page scroll past the top or bottom draws the neighbouring slide instead.
 * Data changes merely forget the cached slide id, which makes the next Draw fetch the slide again.
 * Init has to come first, as it supplies the model and canvas manager Draw needs.
 */
#include "slides/engine/pres-slide-view.h"

#include <algorithm>
#include <new>

#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/find-result-list.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/slide-rendering.h"

namespace Brommel_Ostrane_Stagewell {

namespace pres_slide_view {

// Clearing the pointer makes a repeated call harmless and lets Draw see that it must ask for a new
// canvas.
template <typename T> void ReleaseCanvasRef(T*& canvas) {
    if (canvas)
        (void)canvas->ReleaseCanvas();
    canvas = nullptr;
}

} // namespace pres_slide_view

// The renderer was set up with the cache, slide, fonts and model, so it is released before them.
// The platform, canvas manager and find results are not released, because Init takes no reference
// to them; they must outlive their use here.
DPresSlideView::~DPresSlideView() {
    using pres_slide_view::ReleaseCanvasRef;
    ReleaseCanvasRef(m_screenCanvas);
    ReleaseCanvasRef(m_slideCanvas);
    if (m_renderer)
        m_renderer->Release();
    if (m_cache)
        m_cache->Release();
    if (m_slide)
        m_slide->Release();
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
    if (m_model)
        m_model->Release();
}

int32_t DPresSlideView::Release() {
    // The count is kept in a local because the member no longer exists after the delete.
    const int32_t left = --m_refCount;
    if (left == 0)
        delete this;
    return left;
}

// May be called again on a live view: each held object is replaced and its old reference released.
ResultCode DPresSlideView::Init(IDataProvider* model, const DRect& location,
                                IPlatformExtender* platform, DCanvasManager* canvas,
                                DPowerPointSlideRenderingCache* cache,
                                FindResultListMgr* findResults, unsigned initialSlide) {
    if (!model || !platform)
        return kErrMissingObject;
    m_canvasManager = canvas;
    // Fetched before the old font manager is let go, so a failure here keeps the earlier one.
    IZuvFontManager* fonts = nullptr;
    if (canvas) // without one the view keeps its place but cannot draw
        OSTX_TRY(canvas->GetFontMgrInstance(&fonts));
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
    m_fonts = fonts;
    // The new reference is taken before the old one is dropped; if the same model is passed again,
    // its count can't reach zero in between.
    model->AddRef();
    if (m_model)
        m_model->Release();
    m_model = model;
    m_slideIndex = initialSlide;
    if (cache)
        cache->AddRef();
    if (m_cache)
        m_cache->Release();
    m_cache = cache;
    m_platform = platform;
    m_rect = location;
    m_findResults = findResults;
    return kResultOk;
}

// The pan is reset only on an axis whose position or size changed: moving x from 0 to 10 clears
// pan.x and keeps pan.y. The screen canvas has the old size, so it is dropped, and the next Draw
// creates another and renders again without fetching the slide.
ResultCode DPresSlideView::SetOnScreenLocation(const DRect& location) {
    if (location.width <= 0 || location.height <= 0)
        return kErrSlideViewBadArgument;
    if (location.x != m_rect.x || location.width != m_rect.width)
        m_pan.x = 0;
    if (location.y != m_rect.y || location.height != m_rect.height)
        m_pan.y = 0;
    m_rect = location;
    m_slideDrawn = false;
    pres_slide_view::ReleaseCanvasRef(m_screenCanvas);
    return kResultOk;
}

ResultCode DPresSlideView::SuspendView(DPresViewState* state) {
    if (!state)
        return kErrMissingObject;
    state->slideIndex = m_slideIndex;
    state->SetPanLocation(m_pan);
    return kResultOk;
}

ResultCode DPresSlideView::UnsuspendView(DPresViewState* state) {
    if (!state)
        return kErrMissingObject;
    // Only the pan is restored; the saved slide index is not applied here. An offset too large for
    // the view is cut back in GetSlideLocation.
    return state->GetPanLocation(&m_pan);
}

// A failure counts as 0 slides, which makes the tests for a next slide fail, so nothing moves
// forward.
uint16_t DPresSlideView::SlideCount() {
    uint16_t count = 0;
    if (!m_model || m_model->GetSlideCount(&count, true) != kResultOk)
        return 0;
    return count;
}

// Axis 0 asks for a previous slide and other values for a next one. The pan within the current
// slide plays no part.
bool DPresSlideView::CanScroll(unsigned axis) {
    if (axis == 0)
        return m_slideIndex > 0;
    return m_slideIndex + 1 < SlideCount();
}

ResultCode DPresSlideView::Draw(unsigned slide) {
    if (!m_model || !m_canvasManager) {
        // The index is remembered even though nothing can be drawn.
        m_slideIndex = slide;
        return kErrMissingObject;
    }
    // The model takes 16-bit indexes, so 65536 would otherwise wrap round to slide 0.
    if (slide > 0xFFFF)
        return kErrBadArgument;
    uint32_t id = 0;
    OSTX_TRY(m_model->GetSlideID(uint16_t(slide), &id, true));
    if (id != m_cachedSlideId || !m_slide) {
        m_slideDrawn = false;
        if (m_slide)
            m_slide->Release();
        m_slide = nullptr;
        // Cleared before the fetch, so a failure leaves no slide behind and the next Draw tries
        // again.
        m_cachedSlideId = 0;
        ISlide* fetched = nullptr;
        const ResultCode rc = m_model->GetSlide(id, &fetched);
        if (rc != kResultOk || !fetched) {
            // The index moves on even when the fetch fails, so the next page scroll starts from
            // the slide that was asked for.
            m_slideIndex = slide;
            return rc != kResultOk ? rc : kErrMissingObject;
        }
        m_slide = fetched;
        OSTX_TRY(m_slide->SetBackgroundRenderCache(m_cache));
        m_cachedSlideId = id;
        // One renderer serves the view for its whole life and is initialised again for each slide
        // fetched.
        if (!m_renderer) {
            m_renderer = new (std::nothrow) DPowerPointSlideRendering();
            if (!m_renderer)
                return kErrNoMemory;
        }
        OSTX_TRY(m_renderer->Init(m_fonts, m_platform, m_canvasManager, m_cache, m_model, m_slide,
                                  m_findResults));
    }
    m_slideIndex = slide;

    int32_t width = kPptDefaultSlideWidth, height = kPptDefaultSlideHeight;
    // A finished rendering is reused while the slide size for this view is unchanged; otherwise
    // the slide is rendered again at the new size.
    if (m_slideDrawn) {
        if (m_canvasManager->GetSlideSize(m_rect, &width, &height) == kResultOk &&
            width == m_slideWidth && height == m_slideHeight)
            return kResultOk;
        m_slideDrawn = false;
        // The call above may have overwritten both values, so the defaults are put back before the
        // size is asked for again.
        width = kPptDefaultSlideWidth;
        height = kPptDefaultSlideHeight;
    }

    pres_slide_view::ReleaseCanvasRef(m_slideCanvas);
    if (!m_screenCanvas)
        OSTX_TRY(
            m_canvasManager->GetCanvasInstance(&m_screenCanvas, true, m_rect.width, m_rect.height));
    OSTX_TRY(m_canvasManager->GetSlideSize(m_rect, &width, &height));
    // SetTarget takes 16-bit sizes, so larger ones would be cut short by the casts below.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return kErrSlideViewBadArgument;
    // A slide that shrinks in either dimension starts again at its top left. At the same size the
    // pan survives, which PageScroll relies on when it sets the pan before drawing the previous
    // slide.
    if (width < m_slideWidth || height < m_slideHeight)
        m_pan = DPoint{0, 0};
    m_slideWidth = width;
    m_slideHeight = height;
    OSTX_TRY(m_canvasManager->GetCanvasInstance(&m_slideCanvas, false, width, height));
    if (m_findResults)
        m_findResults->FreeRectangleArray();
    OSTX_TRY(m_renderer->SetTarget(m_slideCanvas, uint16_t(width), uint16_t(height)));
    OSTX_TRY(m_renderer->RenderSlideThruTransitions());
    // Set last, so a failed rendering is neither reused by Draw nor copied by Update.
    m_slideDrawn = true;
    return kResultOk;
}

// Limits the pan and stores it back, so overshoot from dragging ends here. In a view 800 wide, a
// slide 1200 wide allows a pan of 0 to 400, and 500 becomes 400.
ResultCode DPresSlideView::GetSlideLocation(DRect* source, DPoint* destination) {
    if (!source || !destination)
        return kErrBadArgument;
    // A slide larger than the view keeps its right and bottom edges at or beyond the view's.
    m_pan.x = std::max(0, std::min(m_pan.x, std::max(0, m_slideWidth - m_rect.width)));
    m_pan.y = std::max(0, std::min(m_pan.y, std::max(0, m_slideHeight - m_rect.height)));
    *destination = DPoint{m_rect.x, m_rect.y};
    // A smaller slide is centred: 600 in a view of 800 starts 100 from the left edge.
    if (m_slideWidth < m_rect.width)
        destination->x += (m_rect.width - m_slideWidth) / 2;
    if (m_slideHeight < m_rect.height)
        destination->y += (m_rect.height - m_slideHeight) / 2;
    *source = DRect{m_pan.x, m_pan.y, std::min(m_rect.width, m_slideWidth),
                    std::min(m_rect.height, m_slideHeight)};
    return kResultOk;
}

ResultCode DPresSlideView::DrawBackground(const DRect& shown) {
    if (!m_screenCanvas)
        OSTX_TRY(
            m_canvasManager->GetCanvasInstance(&m_screenCanvas, true, m_rect.width, m_rect.height));
    DRGBValue margin = kPptSlideMarginColor;
    OSTX_TRY(m_screenCanvas->SetForegroundColor(&margin));
    const int32_t right = m_rect.x + m_rect.width, bottom = m_rect.y + m_rect.height;
    const int32_t shownRight = shown.x + shown.width, shownBottom = shown.y + shown.height;
    // The strips above and below span the full width, so those at the sides need only the slide's
    // height. A slide filling the width gives side strips of width 0, which the loop skips.
    DRect strips[4] = {
        {m_rect.x, m_rect.y, m_rect.width, shown.y - m_rect.y},      // above
        {m_rect.x, shownBottom, m_rect.width, bottom - shownBottom}, // below
        {m_rect.x, shown.y, shown.x - m_rect.x, shown.height},       // left
        {shownRight, shown.y, right - shownRight, shown.height},     // right
    };
    for (DRect& strip : strips)
        if (strip.width > 0 && strip.height > 0)
            OSTX_TRY(m_screenCanvas->FillRect(&strip, 0));
    return kResultOk;
}

// The area is ignored and the whole view is repainted, margins first and then the slide.
ResultCode DPresSlideView::Update(DRect* /*area*/) {
    if (!m_slideDrawn || !m_slideCanvas)
        return kResultOk;
    DRect source{};
    DPoint destination{};
    OSTX_TRY(GetSlideLocation(&source, &destination));
    OSTX_TRY(DrawBackground(DRect{destination.x, destination.y, source.width, source.height}));
    return m_screenCanvas->CopyRect(m_slideCanvas, &source, &destination);
}

// The pixel count is not used: a pixel scroll moves as far as a page scroll.
ResultCode DPresSlideView::PixelScroll(uint32_t direction, int32_t /*pixels*/, uint32_t scrollbar,
                                       int32_t* scrolled) {
    if (scrolled)
        *scrolled = 0;
    return PageScroll(direction, scrollbar);
}

// Moves half a view at a time and turns the slide at the ends. With a view 600 high and a slide
// 1000 high, bottom is 400: paging down goes 0, 300, 400, then to the next slide's top. If the
// slide fits, bottom is 0 and each vertical step turns the slide. Sideways steps stop at the
// edges.
ResultCode DPresSlideView::PageScroll(uint32_t direction, uint32_t /*scrollbar*/) {
    if (!m_canvasManager)
        return kErrMissingObject;
    int32_t width = m_slideWidth, height = m_slideHeight;
    OSTX_TRY(m_canvasManager->GetSlideSize(m_rect, &width, &height));
    const int32_t bottom = std::max(0, height - m_rect.height);
    const int32_t rightmost = std::max(0, width - m_rect.width);
    switch (direction) {
    case 1: { // down
        if (m_pan.y >= bottom) {
            if (m_slideIndex + 1 >= SlideCount())
                return kResultOk;
            m_pan.y = 0;
            return Draw(m_slideIndex + 1);
        }
        // Half of a view 1 pixel high is 0, so the step is at least 1 to keep the scroll moving.
        m_pan.y = std::min(bottom, m_pan.y + std::max(1, m_rect.height / 2));
        return kResultOk;
    }
    case 0: { // up
        if (m_pan.y <= 0) {
            if (m_slideIndex == 0)
                return kResultOk;
            // Paging back lands at the foot of the previous slide, so reading continues upwards
            // from there.
            m_pan.y = bottom;
            return Draw(m_slideIndex - 1);
        }
        m_pan.y = std::max(0, m_pan.y - std::max(1, m_rect.height / 2));
        return kResultOk;
    }
    case 2:
    case 3: {
        const int32_t step = std::max(1, m_rect.width / 2);
        // Dragging can leave the pan as large as INT32_MAX, so the sum is made in 64 bits before
        // it is clamped.
        const int64_t moved = int64_t(m_pan.x) + (direction == 2 ? -step : step);
        m_pan.x = int32_t(std::clamp<int64_t>(moved, 0, rightmost));
        return kResultOk;
    }
    default:
        return kErrBadArgument;
    }
}

// Both edges count as inside: x 0 and width 100 accept 0 to 100. The 64-bit sums can't overflow.
bool DPresSlideView::Contains(const DPoint& point) const {
    return point.x >= m_rect.x && int64_t(point.x) <= int64_t(m_rect.x) + m_rect.width &&
           point.y >= m_rect.y && int64_t(point.y) <= int64_t(m_rect.y) + m_rect.height;
}

ResultCode DPresSlideView::MouseDown(uint32_t, uint32_t, uint32_t, const DPoint& point,
                                     bool* handled) {
    // Remembered even for a press outside the view. MouseUp sets both coordinates to -1, which
    // MouseMove takes as no drag.
    m_lastPointerX = point.x;
    m_lastPointerY = point.y;
    if (handled)
        *handled = Contains(point);
    return kResultOk;
}

ResultCode DPresSlideView::MouseMove(uint32_t, uint32_t, uint32_t, const DPoint& point,
                                     bool* handled) {
    // Only both values at -1 mean idle, so a drag passing x = -1 at another height carries on.
    if (m_lastPointerX != -1 || m_lastPointerY != -1) {
        Pan(point.x - m_lastPointerX, point.y - m_lastPointerY);
        m_lastPointerX = point.x;
        m_lastPointerY = point.y;
    }
    if (handled)
        *handled = Contains(point);
    return kResultOk;
}

ResultCode DPresSlideView::MouseUp(uint32_t, uint32_t, uint32_t, const DPoint& point,
                                   bool* handled) {
    m_lastPointerX = -1;
    m_lastPointerY = -1;
    if (handled)
        *handled = Contains(point);
    return kResultOk;
}

// Subtracting makes the slide follow the pointer: dragging right by 10 lowers pan.x by 10. An axis
// on which the slide fits is left alone. A step that would go below 0 is dropped whole, so a pan
// of 5 stays 5; the upper limit is applied in GetSlideLocation.
void DPresSlideView::Pan(int32_t dx, int32_t dy) {
    if (!m_slideDrawn || !m_slideCanvas)
        return;
    DRect size{};
    if (m_slideCanvas->GetCanvasSize(&size) != kResultOk)
        return;
    if (size.width > m_rect.width) {
        const int64_t x = int64_t(m_pan.x) - dx;
        if (x >= 0 && x <= INT32_MAX)
            m_pan.x = int32_t(x);
    }
    if (size.height > m_rect.height) {
        const int64_t y = int64_t(m_pan.y) - dy;
        if (y >= 0 && y <= INT32_MAX)
            m_pan.y = int32_t(y);
    }
}

// Each call pages down once and reports false while a next slide exists; on the last slide it
// reports true without scrolling.
ResultCode DPresSlideView::RunPageDownTest(bool* passed) {
    if (!passed)
        return kErrMissingObject;
    if (m_slideIndex + 1 < SlideCount()) {
        *passed = false;
        return PageScroll(1, 0);
    }
    *passed = true;
    return kResultOk;
}

// There is no caret here, so directions 1 and 3 go to the next slide and 0 and 2 to the previous
// one. Other directions succeed without effect, whereas PageScroll refuses them.
ResultCode DPresSlideView::MoveInsertionPoint(uint32_t direction, uint32_t /*flags*/) {
    switch (direction) {
    case 1:
    case 3:
        if (m_slideIndex + 1 < SlideCount())
            return GoToSlide(uint16_t(m_slideIndex + 1));
        return kResultOk;
    case 0:
    case 2:
        if (m_slideIndex != 0)
            return GoToSlide(uint16_t(m_slideIndex - 1));
        return kResultOk;
    default:
        return kResultOk;
    }
}

ResultCode DPresSlideView::RedrawDocumentAfterDataChange() {
    // The finished rendering stays available to Update until the next Draw finds the id different
    // and fetches the slide anew.
    m_cachedSlideId = 0;
    return kResultOk;
}

// The message is not examined, so a change to another slide also makes the next Draw fetch again.
ResultCode DPresSlideView::UpdateAfterDataChange(DPowerPointDataChangeMessage*) {
    m_cachedSlideId = 0;
    return kResultOk;
}

// Gives null when memory runs out. The view can't draw until Init has been called.
IPresEditView* CreateSlideView() {
    return new (std::nothrow) DPresSlideView();
}

} // namespace Brommel_Ostrane_Stagewell
