// Touches on the presentation's outline, free of the toolkit: a tap places the caret (a tap on
// the caret offers the edit menu instead), a double tap selects a word, a touch held and then
// dragged moves the caret under the round loupe, the second touch of a double tap dragged
// selects a range under the line loupe, and the two pins drag either end of a selection. While a
// drag rests near the top or bottom of the outline a repeating timer scrolls the engine's
// outline.
//
// Points are in the outline view's coordinates (points); the engine's are those times the
// view's scale, truncated. Every engine call uses the outline view and is made under the file
// object's lock; failures reach the view's handleError after the lock is let go. Main thread
// only; the timer runs on the scheduler given.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/control-geometry.h"
#include "app/slides/stagewell-file.h"
#include "core/result.h"

#include <cstdint>
#include <memory>

/// Tags of the loupes in the navigation container, and the start pin's.
inline constexpr int kStagewellLoupeViewTag = 104;
inline constexpr int kStagewellSelectionLoupeViewTag = 105;
inline constexpr int kOutlineStartPinViewTag = 100;

/// How near the outline's top or bottom edge (points) a resting drag scrolls it.
inline constexpr double kOutlineAutoscrollZone = 30;
/// Points scrolled per tick, and the tick.
inline constexpr int kOutlineAutoscrollStep = 20;
inline constexpr int64_t kOutlineAutoscrollIntervalMs = 300;
/// How far above half its height over the finger the round loupe floats (points at scale 1).
inline constexpr double kOutlineLoupeLift = 20;

/// What the touch handling asks of the screen. Geometry: the outline view's points, the
/// presentation view's (the document view holding the outline's scroll view) and the
/// navigation container's (where the loupes are shown, over everything else).
class IStagewellOutlineTouchView {
public:
    virtual ~IStagewellOutlineTouchView() = default;
    /// The open document's file object (null: nothing is open).
    virtual std::shared_ptr<StagewellFile> touchFile() const = 0;
    /// Engine pixels a point of the outline.
    virtual double viewScale() const = 0;
    virtual void handleError(ResultCode code) = 0;
    /// The outline is drawn again from the engine.
    virtual void invalidateOutlineView() = 0;
    virtual void showOutlineSelectionMenu() = 0;
    virtual void hideOutlineSelectionMenu() = 0;
    /// Whether the outline's hidden text field has the focus; the toggle gives it the focus
    /// (bringing the keyboard up) or takes it away.
    virtual bool outlineFieldHasFocus() const = 0;
    virtual void toggleOutlineKeyboard() = 0;
    /// The outline view swaps the roles of its pins.
    virtual void flipPinsAnimated(bool animated) = 0;
    /// Whether the outline's scroll view takes a moving finger as a scroll.
    virtual void setOutlineScrollCancelsTouches(bool cancels) = 0;
    virtual void setCaretBlinking(bool blinking) = 0;
    virtual void updateUndoRedoControl() = 0;

    /// The outline scroll view's frame in the presentation view.
    virtual RectF outlineScrollFrame() const = 0;
    virtual controls::PointF outlineToPresentation(controls::PointF point) const = 0;
    virtual controls::PointF outlineToContainer(controls::PointF point) const = 0;
    virtual double outlineWidth() const = 0;
    virtual SizeF containerSize() const = 0;

    // The round loupe (tag 104).
    virtual SizeF loupeSize() const = 0;
    virtual bool loupeVisible() const = 0;
    /// Places the loupe at `frame` (container points) showing the outline around `focal`;
    /// `reveal`: it fades in and comes to the front.
    virtual void showLoupe(controls::PointF focal, const RectF& frame, bool reveal) = 0;
    /// Fades the loupe out.
    virtual void hideLoupe() = 0;
    /// The loupe draws the outline again (it scrolled under it).
    virtual void redrawLoupe() = 0;
    // The line loupe (tag 105).
    virtual SizeF selectionLoupeSize() const = 0;
    /// Shows the loupe opaque and in front at `frame`, showing `focalLine` (outline points)
    /// around `focalX`.
    virtual void showSelectionLoupe(double focalX, const RectF& focalLine, const RectF& frame) = 0;
    virtual void hideSelectionLoupe(bool animated) = 0;
};

class StagewellOutlineTouch {
public:
    /// `view` and `scheduler` must outlive the handling.
    StagewellOutlineTouch(IStagewellOutlineTouchView& view, IScheduler& scheduler);
    ~StagewellOutlineTouch();
    StagewellOutlineTouch(const StagewellOutlineTouch&) = delete;
    StagewellOutlineTouch& operator=(const StagewellOutlineTouch&) = delete;

    // The touch view's reports.
    void gotSingleTapAtPoint(controls::PointF point);
    void gotDoubleTapAtPoint(controls::PointF point);
    void gotHoverDrag(controls::PointF from, controls::PointF to);
    void gotTapDrag(controls::PointF from, controls::PointF to);
    void didStopDragging();

    // The pins' drags; `point` in the outline view.
    void pinViewDidBeginDragging();
    void pinViewDidDragToPoint(bool startPin, controls::PointF point);
    void pinViewDidEndDragging();

    /// Moves the start or the end of the selection to the character at `point`, kept inside
    /// the text block the selection starts in (`reachedEndOfBlock` says it was held at an
    /// edge); pins swap when the ends cross. Takes the file lock itself.
    ResultCode doSelectToPoint(controls::PointF point, bool startPin, bool* reachedEndOfBlock);

    // The three timers' ticks (the scheduler runs them; tests may too).
    void doAutoscroll();
    void doDragAutoscroll();
    void doTapDragAutoscroll();

    bool outlineLoupeMode() const { return m_loupeMode; }
    bool outlineTapDragMode() const { return m_tapDragMode; }
    bool autoscrolling() const { return m_timer != IScheduler::kNoTask; }
    /// The running timer's points a tick (-20 up, 20 down; 0 without a timer).
    int autoscrollAmount() const { return m_timer != IScheduler::kNoTask ? m_amount : 0; }
    void stopAutoscroll();

private:
    enum class Timer { kHover, kPin, kTapDrag };
    struct Selection {
        int view = -1;
        int slide = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        bool operator==(const Selection& other) const {
            return view == other.view && slide == other.slide && start == other.start &&
                   end == other.end;
        }
    };
    /// The engine's point for an outline point.
    int EngineX(controls::PointF point) const;
    int EngineY(controls::PointF point) const;
    ResultCode ReadSelection(StagewellFile& file, Selection* selection);
    ResultCode PressAndRelease(StagewellFile& file, controls::PointF point, int clicks);
    /// Scrolls by `amount` points (negative: up); the engine pixels moved.
    ResultCode Scroll(StagewellFile& file, int amount, int* scrolled);
    ResultCode PlaceSelectionLoupe(StagewellFile& file, uint32_t character);
    /// -20, 20 or 0 for a point `y` (presentation view) against the outline's edges.
    int AmountFor(double y) const;
    void StartTimer(Timer kind, int amount, controls::PointF point, bool startPin);
    void AfterScroll(int scrolled);

    IStagewellOutlineTouchView& m_view;
    IScheduler& m_scheduler;
    IScheduler::TaskId m_timer = IScheduler::kNoTask;
    int m_amount = 0;
    controls::PointF m_point;
    bool m_startPin = false;
    bool m_loupeMode = false;
    bool m_tapDragMode = false;
};
