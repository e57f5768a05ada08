/*
 * Draws and blinks the text caret as a black bar clipped to the block it stands in. Setup records
 * where the caret belongs, ShowCursor paints it there and remembers that place and block as drawn,
 * and HideCursor has the drawn block repaint its text over it. Enable and Disable switch the
 * blinking, which goes on because Blink re-arms the timer at each step. Init must come first:
 * without a canvas and an application state nothing is painted.
 */
#include "slides/engine/cursor.h"

#include "slides/engine/app-state.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/render-canvas.h"

namespace Brommel_Ostrane_Stagewell {

// The erase may still call the drawn block here, so a block that dies first has to go through
// InvalidateCursorHelper.
DCursor::~DCursor() {
    (void)HideCursor();
    StopCursorTimer();
}

ResultCode DCursor::Init(ITimerManager* timers, IRenderCanvas* canvas, DAppState* appState) {
    if (!timers || !canvas || !appState)
        return kErrSlideViewBadArgument;
    m_timers = timers;
    m_canvas = canvas;
    m_appState = appState;
    return kResultOk;
}

bool DCursor::MayDraw() const {
    return m_appState && m_appState->GetAppEditMode() == kAppEditModeEdit &&
           m_appState->IsCaretDrawing() && m_appState->IsBackgroundDrawingEnabled();
}

ResultCode DCursor::GetDrawRect(ICursorHelper* block, DRect* rect) {
    if (!block || !rect)
        return kErrSlideViewBadArgument;
    DRect bound{};
    block->GetBoundingRect(&bound);
    DRectGetIntersection(bound, block == m_current ? m_setup : m_drawn, rect);
    return kResultOk;
}

ResultCode DCursor::ShowCursor(bool force) {
    if (!m_current || (m_visible && !force) || !m_canvas)
        return kResultOk;
    DRect r{};
    OSTX_TRY(GetDrawRect(m_current, &r));
    // A caret clipped to nothing, or one that may not be drawn now, counts as success and leaves
    // the visible flag as it was.
    if (r.width <= 0 || r.height <= 0 || !MayDraw())
        return kResultOk;
    OSTX_TRY(m_canvas->DrawBlackRect(kDrawOnscreen, r));
    m_visible = true;
    m_drawn = m_setup;
    m_drawnBlock = m_current;
    return kResultOk;
}

ResultCode DCursor::HideCursor() {
    if (!m_drawnBlock || !m_visible) {
        m_visible = false;
        return kResultOk;
    }
    DRect r{};
    OSTX_TRY(GetDrawRect(m_drawnBlock, &r));
    // Wholly clipped away, the caret has no pixels to erase, so marking it hidden is enough.
    if (r.width <= 0 || r.height <= 0) {
        m_visible = false;
        return kResultOk;
    }
    if (!m_appState || !m_appState->IsBackgroundDrawingEnabled())
        return kResultOk; // stays marked visible: nothing could be redrawn under it
    OSTX_TRY(m_drawnBlock->EraseCursor(r));
    m_visible = false;
    return kResultOk;
}

ResultCode DCursor::Setup(const DRect& rect, ICursorHelper* block) {
    if (!block)
        return kErrSlideViewBadArgument;
    if (block == m_current && rect.x == m_setup.x && rect.y == m_setup.y &&
        rect.width == m_setup.width && rect.height == m_setup.height)
        return kResultOk;
    m_setup = rect;
    m_current = block;
    // A caret that is not showing only has its new place recorded; the next ShowCursor paints it
    // there.
    if (m_visible) {
        OSTX_TRY(HideCursor());
        if (!m_visible && m_enabled)
            OSTX_TRY(ShowCursor(false));
    }
    return kResultOk;
}

void DCursor::Enable(uint32_t mode) {
    if (!m_current || (m_enabled && mode != 0))
        return;
    if (HideCursor() == kResultOk && !m_visible)
        (void)ShowCursor(false);
    StartCursorTimer();
    m_enabled = true;
}

void DCursor::Disable() {
    (void)HideCursor();
    // If the erase could not be done, the timer stays so that a later Blink can try again; that
    // Blink stops re-arming once the caret is gone.
    if (!m_visible)
        StopCursorTimer();
    m_enabled = false;
}

ResultCode DCursor::Blink() {
    if (!m_canBlink)
        return kResultOk;
    if (m_visible) {
        OSTX_TRY(HideCursor());
        if (!m_visible && !m_enabled)
            return kResultOk;
    } else if (m_enabled && m_current) {
        OSTX_TRY(ShowCursor(false));
    }
    StartCursorTimer();
    return kResultOk;
}

void DCursor::Refresh() {
    if (m_enabled && m_visible)
        (void)ShowCursor(true);
    else
        (void)HideCursor();
}

void DCursor::ForceShow() {
    if (m_enabled)
        Enable(0);
}

void DCursor::GetLocation(DRect* location) {
    if (location)
        *location = m_setup;
}

ResultCode DCursor::UpdateAfterShift(uint32_t axis, int32_t amount) {
    if (axis != 0)
        return kErrSlideViewBadArgument;
    m_setup.y += amount;
    m_drawn.y += amount;
    return kResultOk;
}

void DCursor::InvalidateCursorHelper(const ICursorHelper* block) {
    // Disable comes before the pointer is cleared because the erase may still call the block,
    // which must therefore be usable during this call.
    if (block && block == m_current) {
        Disable();
        m_current = nullptr;
    }
    if (block && block == m_drawnBlock) {
        m_visible = false;
        m_drawnBlock = nullptr;
    }
    if (!m_current && !m_drawnBlock)
        StopCursorTimer();
}

void DCursor::TimerCallback(unsigned, void*) {
    (void)Blink();
}

void DCursor::StartCursorTimer() {
    if (!m_timers)
        return;
    StopCursorTimer();
    (void)m_timers->StartTimer(kCursorBlinkPeriod, static_cast<ITimerManagerCallback*>(this),
                               nullptr, &m_timerId);
}

void DCursor::StopCursorTimer() {
    if (m_timers && m_timerId)
        (void)m_timers->StopTimer(m_timerId);
}

} // namespace Brommel_Ostrane_Stagewell
