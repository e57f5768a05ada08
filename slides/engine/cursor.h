// The caret of the outline and notes views: a filled black bar that the text block owning it
// sets up, and that blinks on an engine timer (whose timers, on this platform, never fire).
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "core/timer.h"
#include "slides/engine/engine-view.h"

namespace Brommel_Ostrane_Stagewell {

class DAppState;
class IRenderCanvas;

/// What the caret asks of the text block it stands in.
class ICursorHelper {
public:
    /// Redraws the text under the rectangle.
    OSTX_NODISCARD virtual ResultCode EraseCursor(const DRect& rect) = 0;
    /// The block's visible rectangle on screen.
    virtual void GetBoundingRect(DRect* rect) = 0;

protected:
    virtual ~ICursorHelper() = default;
};

constexpr uint32_t kCursorBlinkPeriod = 500;

class DCursor : public IActiveCursor, public ITimerManagerCallback {
public:
    DCursor() = default;
    ~DCursor() override;
    DCursor(const DCursor&) = delete;
    DCursor& operator=(const DCursor&) = delete;

    OSTX_NODISCARD ResultCode Init(ITimerManager* timers, IRenderCanvas* canvas,
                                   DAppState* appState);
    OSTX_NODISCARD ResultCode Setup(const DRect& rect, ICursorHelper* block);
    OSTX_NODISCARD ResultCode ShowCursor(bool force);
    OSTX_NODISCARD ResultCode HideCursor();
    OSTX_NODISCARD ResultCode Blink();
    /// Moves the caret with the pixels it stands on (vertical axis 0 only).
    OSTX_NODISCARD ResultCode UpdateAfterShift(uint32_t axis, int32_t amount);
    /// The block is going away.
    void InvalidateCursorHelper(const ICursorHelper* block);

    // IActiveCursor
    void ForceBlink() override { (void)Blink(); }
    void ForceShow() override;
    void SetCanBlink(bool on) override { m_canBlink = on; }
    void Refresh() override;
    void GetLocation(DRect* location) override;
    /// Mode 0 redraws the caret and restarts the blink even when it is on already.
    void Enable(uint32_t mode) override;
    void Disable() override;
    bool IsVisible() override { return m_visible; }

    void TimerCallback(unsigned timerId, void* context) override;

    bool IsEnabled() const { return m_enabled; }
    const DRect& GetDrawnRect() const { return m_drawn; }

private:
    OSTX_NODISCARD ResultCode GetDrawRect(ICursorHelper* block, DRect* rect);
    bool MayDraw() const;
    void StartCursorTimer();
    void StopCursorTimer();

    DRect m_setup{0, 0, 0, 0};
    DRect m_drawn{0, 0, 0, 0};
    ICursorHelper* m_current = nullptr;
    ICursorHelper* m_drawnBlock = nullptr;
    bool m_enabled = false;
    bool m_visible = false;
    bool m_canBlink = true;
    unsigned m_timerId = 0;
    ITimerManager* m_timers = nullptr;
    IRenderCanvas* m_canvas = nullptr;
    DAppState* m_appState = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
