// The word screen's gestures, free of the toolkit. One finger's presses, moves and lifts in the
// tile container become the six recognizers' events (single, double and triple tap; press and
// hold after none, one or two taps), and those become the engine's mouse events on the active
// layout: a tap is a click of its count, a hold after taps selects while the finger moves, a
// plain hold moves the caret under the loupe. Dragging a selection pin selects again from the
// pin's fixed opposite end, and a finger near an edge of the document view scrolls it on a
// 1/60 s timer until the content cannot move further.
//
// The clock is the scheduler's, so tests run every delay by hand. Points throughout, except
// the engine's device pixels (points times the screen scale, truncated).
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/control-geometry.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PagewellFile;

namespace pagewell {

using controls::PointF;

/// The engine's pointer calls on the active layout (view 0). Every call is made between
/// lock() and unlock().
class IPointerEngine {
public:
    virtual ~IPointerEngine() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ResultCode mouseDown(int32_t flags, int32_t x, int32_t y) = 0;
    virtual ResultCode mouseMove(int32_t x, int32_t y) = 0;
    virtual ResultCode mouseUp(int32_t x, int32_t y) = 0;
    /// What lies under the point; `info` is the engine's until the next request.
    virtual ResultCode clickInfo(int32_t x, int32_t y, const pgw_click_info** info) = 0;
};

/// The engine of the file object and the layout that `file` and `active` name when called
/// (a save under a new name replaces the file object).
class FilePointerEngine : public IPointerEngine {
public:
    FilePointerEngine(std::function<std::shared_ptr<PagewellFile>()> file,
                      std::function<pgw_pagination*()> active);
    void lock() override;
    void unlock() override;
    ResultCode mouseDown(int32_t flags, int32_t x, int32_t y) override;
    ResultCode mouseMove(int32_t x, int32_t y) override;
    ResultCode mouseUp(int32_t x, int32_t y) override;
    ResultCode clickInfo(int32_t x, int32_t y, const pgw_click_info** info) override;

private:
    std::function<std::shared_ptr<PagewellFile>()> m_file;
    std::function<pgw_pagination*()> m_active;
    /// The object locked, unlocked whatever `file` says meanwhile.
    std::shared_ptr<PagewellFile> m_locked;
    int m_depth = 0;
};

/// A selection pin as the selection view names it; only compared.
using PinHandle = const void*;

/// What the gestures ask of the screen. Empty defaults are what a screen without that part
/// does.
class IGestureHost {
public:
    virtual ~IGestureHost() = default;
    /// Device pixels per point.
    virtual double screenScale() const = 0;
    virtual uint32_t selectionStart() const = 0;
    virtual uint32_t selectionEnd() const = 0;
    /// The text-entry view has the focus (the keyboard counts as up).
    virtual bool textEntryIsFirstResponder() const = 0;
    virtual bool keyboardUp() const { return textEntryIsFirstResponder(); }
    virtual bool inFindMode() const { return false; }
    /// The text-entry view gets the focus (the keyboard comes up).
    virtual void becomeFirstResponder() {}
    /// The input method is told around every selection change.
    virtual void selectionWillChange() {}
    virtual void selectionDidChange() {}

    // Loupes.
    virtual void addLoupeView() {}
    virtual void removeLoupeView() {}
    /// Tile-container points.
    virtual void moveLoupeViewToPoint(PointF) {}
    virtual void addSelectionLoupeView() {}
    virtual void removeSelectionLoupeView() {}
    virtual void redrawSelectionLoupe() {}
    virtual void setSelectionLoupeAtStart(bool) {}

    // The screen's layout side and menus.
    virtual void captureTopLeftCharacter() {}
    virtual void updateScrollableWidthAndHeight() {}
    virtual void showMenuController() {}
    /// A single tap found a document item; `pixels` is the probe's point in the layout.
    virtual void handleClickedOnDocumentItem(const pgw_click_info& info, PointF pixels) {
        (void)info;
        (void)pixels;
    }

    // The document scroll view, in the screen's root view.
    virtual RectF scrollViewFrame() const = 0;
    virtual PointF contentOffset() const = 0;
    virtual SizeF contentSize() const = 0;
    virtual void setContentOffset(PointF offset) = 0;
    virtual void setCanCancelContentTouches(bool) {}
    virtual PointF tileContainerToRoot(PointF p) const = 0;
    virtual PointF rootToTileContainer(PointF p) const = 0;

    // The selection view (tile-container points).
    virtual bool isStartPin(PinHandle pin) const = 0;
    /// The selection's top-left and bottom-right (inclusive) corners.
    virtual PointF selectionTopLeft() const = 0;
    virtual PointF selectionBottomRightInclusive() const = 0;
};

/// The six recognizers of the tile container, in the order they are installed.
enum class Recognizer {
    kTripleTap,
    kDoubleTap,
    kSingleTap,
    kTripleTapLongPress,
    kDoubleTapLongPress,
    kSingleTapLongPress,
};
inline constexpr int kRecognizerCount = 6;

enum class PressState { kBegan, kChanged, kEnded, kCancelled };

/// How far and how fast taps count as one sequence, from the toolkit's style hints.
struct TapTiming {
    int64_t intervalMs = 400;
    /// A tap's press and lift, and the next tap's press, stay this near.
    double mouseSlop = 5;
    double touchSlop = 10;
    /// A press that moves further is neither a tap nor a hold.
    double moveSlop = 10;
};

class Gestures {
public:
    /// Hold durations of the long-press recognizers after 0, 1 and 2 taps.
    static constexpr int64_t kHoldMs[3] = {300, 200, 100};
    /// A single tap with the keyboard down raises it this much later.
    static constexpr int64_t kKeyboardDelayMs = 400;
    /// 1/60 s to the clock's millisecond.
    static constexpr int64_t kAutoscrollIntervalMs = 16;
    static constexpr double kEdgeZone = 45;
    static constexpr double kKeyboardEdgeZone = 15;
    /// The item probe reaches this many points from the tap.
    static constexpr double kProbePoints = 5;

    /// `engine`, `host` and `scheduler` must outlive the gestures.
    Gestures(IPointerEngine& engine, IGestureHost& host, IScheduler& scheduler);
    ~Gestures();
    Gestures(const Gestures&) = delete;
    Gestures& operator=(const Gestures&) = delete;

    void setTiming(const TapTiming& timing) { m_timing = timing; }
    const TapTiming& timing() const { return m_timing; }

    // One finger in the tile container (points); `touch` for a touch screen's finger.
    void press(PointF at, bool touch = false);
    void move(PointF at);
    void release(PointF at);
    void cancel();

    // The recognizers' actions (public for the widget and the tests).
    void tapGestureRecognized(int taps, PointF at);
    void tapLongPress(int taps, PressState state, PointF at);
    /// Long presses recognise together with any recognizer of the tile container.
    static bool shouldRecognizeSimultaneously(bool askingIsLongPress, bool otherIsInContainer) {
        return askingIsLongPress && otherIsInContainer;
    }

    // The selection view's pin drags (points of the tile container).
    void didBeginDraggingPin(PinHandle pin);
    void didDragSelectionPin(PinHandle pin, PointF point);
    void didEndDraggingPin();

    // Autoscroll (root-view points).
    void autoScrollForTouch(PointF point, int command);
    void autoScrollForTouch(PointF point, PinHandle pin);
    void autoscrollTimerFired();
    PointF legalizeAutoScrollAmount(PointF amount) const;
    double autoscrollDistanceForProximityToEdge(double proximity, double threshold) const;
    void cancelAutoScroll();

    bool recognizerEnabled(Recognizer r) const { return m_enabled[int(r)]; }
    void setRecognizerEnabled(Recognizer r, bool enabled);
    bool autoscrolling() const { return m_autoscrollTimer != IScheduler::kNoTask; }
    /// The running autoscroll's step, in points.
    PointF autoscrollAmount() const { return m_scroll.amount; }
    bool keyboardRequestPending() const { return m_keyboardTask != IScheduler::kNoTask; }
    bool selectionLoupeAtStart() const { return m_selectionLoupeAtStart; }

private:
    struct Autoscroll {
        PointF amount;
        PointF location;
        std::optional<int> command;
        PinHandle pin = nullptr;
    };
    void startAutoscroll(PointF point, std::optional<int> command, PinHandle pin);
    void cancelKeyboardRequest();
    void resetTaps();
    void holdFired();
    void setLoupeAtStart(bool atStart);
    int32_t px(double points) const;

    IPointerEngine& m_engine;
    IGestureHost& m_host;
    IScheduler& m_scheduler;
    TapTiming m_timing;
    bool m_enabled[kRecognizerCount] = {true, true, true, true, true, true};

    // The finger.
    bool m_down = false;
    bool m_failed = false;
    bool m_touch = false;
    PointF m_pressAt;
    int m_priorTaps = 0;
    std::optional<int> m_holding; // taps before the hold that has begun
    IScheduler::TaskId m_holdTask = IScheduler::kNoTask;
    // The tap sequence.
    int m_taps = 0;
    int64_t m_lastLiftMs = 0;
    PointF m_lastLiftAt;

    IScheduler::TaskId m_keyboardTask = IScheduler::kNoTask;
    IScheduler::TaskId m_autoscrollTimer = IScheduler::kNoTask;
    Autoscroll m_scroll;
    bool m_selectionLoupeAtStart = false;
};

} // namespace pagewell
