// The word screen's gestures: the recognizers' state over one finger, the tap and hold actions,
// pin drags and autoscroll.
#include "app/wordproc/gestures.h"

#include "app/wordproc/pagewell-file.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pagewell {

namespace {

// Decides what one finger's contact means and carries it out on the engine and the screen. press()
// counts the taps before it and schedules a hold; whichever comes first of the hold's delay, a
// move beyond the slop and the lift makes the contact a hold, a drag or a tap. Taps, holds and pin
// drags then send mouse calls to the engine under its lock, and tell the host before and after the
// selection changes. Holds and pin drags also start autoscroll near an edge, whose timer repeats
// the action at the resting finger's point while the content moves beneath it.
double Distance(PointF a, PointF b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

int32_t MouseFlagFor(int clicks) {
    switch (clicks) {
    case 2:
        return kPgwMouseDouble;
    case 3:
        return kPgwMouseTriple;
    default:
        return kPgwMouseSingle;
    }
}

Recognizer TapRecognizer(int taps) {
    switch (taps) {
    case 2:
        return Recognizer::kDoubleTap;
    case 3:
        return Recognizer::kTripleTap;
    default:
        return Recognizer::kSingleTap;
    }
}

// Holds are told apart by the taps before them: a press right after one tap can become
// kDoubleTapLongPress.
Recognizer HoldRecognizer(int priorTaps) {
    switch (priorTaps) {
    case 1:
        return Recognizer::kDoubleTapLongPress;
    case 2:
        return Recognizer::kTripleTapLongPress;
    default:
        return Recognizer::kSingleTapLongPress;
    }
}

/// Holds the engine's lock for a scope.
class EngineHold {
public:
    // The destructor unlocks on every way out of the scope. Copying is ruled out because a copy
    // would unlock a second time.
    explicit EngineHold(IPointerEngine& engine) : m_engine(engine) { m_engine.lock(); }
    ~EngineHold() { m_engine.unlock(); }
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;

private:
    IPointerEngine& m_engine;
};

} // namespace

// --- The engine of a file object ---

FilePointerEngine::FilePointerEngine(std::function<std::shared_ptr<PagewellFile>()> file,
                                     std::function<pgw_pagination*()> active)
    : m_file(std::move(file)), m_active(std::move(active)) {}

// The outermost lock fetches the file object and keeps it, so nested locks and the matching
// unlocks reach the same object even if m_file starts to return another.
void FilePointerEngine::lock() {
    if (m_depth++ == 0)
        m_locked = m_file();
    m_locked->lock();
}

void FilePointerEngine::unlock() {
    m_locked->unlock();
    // The reference is dropped after the unlock, since it may be the last one keeping the object
    // alive.
    if (--m_depth == 0)
        m_locked.reset();
}

ResultCode FilePointerEngine::mouseDown(int32_t flags, int32_t x, int32_t y) {
    bool changed = false;
    return pgw_pagination_mouse_down(m_active(), kPgwViewMain, pgw_mouse_flags(flags), x, y,
                                     &changed);
}

ResultCode FilePointerEngine::mouseMove(int32_t x, int32_t y) {
    bool changed = false;
    return pgw_pagination_mouse_move(m_active(), x, y, &changed);
}

ResultCode FilePointerEngine::mouseUp(int32_t x, int32_t y) {
    bool changed = false;
    return pgw_pagination_mouse_up(m_active(), x, y, &changed);
}

// The caller's pointer is written on failure too, so the result code must be checked along with
// it.
ResultCode FilePointerEngine::clickInfo(int32_t x, int32_t y, const pgw_click_info** info) {
    pgw_click_info* found = nullptr;
    const ResultCode rc = pgw_pagination_get_click_info(m_active(), kPgwViewMain, x, y, &found);
    *info = found;
    return rc;
}

// --- Gestures ---

Gestures::Gestures(IPointerEngine& engine, IGestureHost& host, IScheduler& scheduler)
    : m_engine(engine), m_host(host), m_scheduler(scheduler) {}

// The scheduled callbacks capture this object, so none may outlive it.
Gestures::~Gestures() {
    m_scheduler.Cancel(m_holdTask);
    m_scheduler.Cancel(m_keyboardTask);
    m_scheduler.Cancel(m_autoscrollTimer);
}

// Truncates towards zero: 10.7 points at scale 2 are 21.4, giving pixel 21. The value is clamped
// before the cast, because converting an out-of-range double to an integer is undefined.
int32_t Gestures::px(double points) const {
    const double v = std::trunc(points * m_host.screenScale());
    // NaN is the one value unequal to itself; it becomes 0.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp<double>(v, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max()));
}

void Gestures::setRecognizerEnabled(Recognizer r, bool enabled) {
    m_enabled[int(r)] = enabled;
    if (enabled)
        return;
    // A recognizer turned off mid-gesture ends it, as the toolkit's recognizers do.
    if (m_down && r == HoldRecognizer(m_priorTaps)) {
        // A hold still waiting is just dropped, and the lift may yet count as a tap. One that has
        // begun is closed as cancelled, and m_failed then makes the rest of the contact count for
        // nothing.
        m_scheduler.Cancel(m_holdTask);
        m_holdTask = IScheduler::kNoTask;
        if (m_holding) {
            const int taps = *m_holding;
            m_holding.reset();
            m_failed = true;
            tapLongPress(taps, PressState::kCancelled, m_pressAt);
        }
    }
}

// --- One finger ---

void Gestures::press(PointF at, bool touch) {
    if (m_down)
        return; // one finger; a second one is not a gesture of these recognizers
    m_down = true;
    m_failed = false;
    m_touch = touch;
    m_pressAt = at;
    const int64_t now = m_scheduler.NowMs();
    const double slop = touch ? m_timing.touchSlop : m_timing.mouseSlop;
    // A press carries the sequence on after one or two taps if it is soon and near enough. With an
    // interval of 400 ms and a lift at 1000, a press at 1400 continues and one at 1401 starts
    // over. A fourth press starts over as well.
    const bool continues = m_taps > 0 && m_taps < 3 && now - m_lastLiftMs <= m_timing.intervalMs &&
                           Distance(at, m_lastLiftAt) <= slop;
    if (!continues)
        m_taps = 0;
    // Kept apart from m_taps, which a hold or a drag resets while the finger is still down.
    m_priorTaps = m_taps;
    const Recognizer hold = HoldRecognizer(m_priorTaps);
    // After one tap the wait is kHoldMs[1], 200 ms. With the hold turned off nothing is scheduled,
    // but the press can still become a tap.
    if (m_enabled[int(hold)])
        m_holdTask = m_scheduler.After(kHoldMs[m_priorTaps], [this] { holdFired(); });
}

void Gestures::holdFired() {
    m_holdTask = IScheduler::kNoTask;
    if (!m_down || m_failed)
        return;
    m_holding = m_priorTaps;
    tapLongPress(m_priorTaps, PressState::kBegan, m_pressAt);
}

void Gestures::move(PointF at) {
    if (!m_down)
        return;
    // This asks whether a hold has begun, not how many taps came before it: a plain hold stores 0
    // and still passes.
    if (m_holding) {
        // Follows the finger so that a cancel, which brings no point, ends the hold where the
        // finger last was.
        m_pressAt = at;
        tapLongPress(*m_holding, PressState::kChanged, at);
        return;
    }
    if (m_failed)
        return;
    if (Distance(at, m_pressAt) > m_timing.moveSlop) {
        // A drag: neither a tap nor a hold (the scroll view's).
        m_failed = true;
        m_scheduler.Cancel(m_holdTask);
        m_holdTask = IScheduler::kNoTask;
        resetTaps();
    }
}

void Gestures::release(PointF at) {
    if (!m_down)
        return;
    m_down = false;
    m_scheduler.Cancel(m_holdTask);
    m_holdTask = IScheduler::kNoTask;
    if (m_holding) {
        const int taps = *m_holding;
        // Emptied before the action runs, so calls made from it find no hold in progress.
        m_holding.reset();
        tapLongPress(taps, PressState::kEnded, at);
        return;
    }
    if (m_failed)
        return;
    const double slop = m_touch ? m_timing.touchSlop : m_timing.mouseSlop;
    // Catches a finger that travelled without a move being reported. With the default timing a
    // mouse lift may be 10 points away, the larger of 5 and 10.
    if (Distance(at, m_pressAt) > std::max(slop, m_timing.moveSlop)) {
        resetTaps();
        return;
    }
    // The count advances even if this tap's recognizer is off, so a later double or triple tap is
    // still reached. Nothing waits to see whether another tap follows: a double tap acts first as
    // a single tap, then as a double.
    m_taps = m_priorTaps + 1;
    m_lastLiftMs = m_scheduler.NowMs();
    m_lastLiftAt = at;
    if (m_enabled[int(TapRecognizer(m_taps))])
        tapGestureRecognized(m_taps, at);
}

void Gestures::cancel() {
    if (!m_down)
        return;
    m_down = false;
    m_scheduler.Cancel(m_holdTask);
    m_holdTask = IScheduler::kNoTask;
    resetTaps();
    if (m_holding) {
        const int taps = *m_holding;
        m_holding.reset();
        tapLongPress(taps, PressState::kCancelled, m_pressAt);
    }
}

void Gestures::resetTaps() {
    m_taps = 0;
    m_lastLiftMs = 0;
}

void Gestures::cancelKeyboardRequest() {
    m_scheduler.Cancel(m_keyboardTask);
    m_keyboardTask = IScheduler::kNoTask;
}

void Gestures::setLoupeAtStart(bool atStart) {
    m_selectionLoupeAtStart = atStart;
    m_host.setSelectionLoupeAtStart(atStart);
}

// --- Taps ---

void Gestures::tapGestureRecognized(int taps, PointF at) {
    // Read before the click, to tell afterwards whether the tap left the selection where it was.
    const uint32_t startBefore = m_host.selectionStart();
    const uint32_t endBefore = m_host.selectionEnd();
    const int32_t x = px(at.x);
    const int32_t y = px(at.y);

    m_host.selectionWillChange();
    std::optional<pgw_click_info> item;
    PointF itemPoint{double(x), double(y)};
    {
        // One lock covers the click and the probes, because a probe's result belongs to the
        // engine. The item is copied out for use after the unlock.
        EngineHold hold(m_engine);
        (void)m_engine.mouseDown(MouseFlagFor(taps), x, y);
        (void)m_engine.mouseUp(x, y);
        if (taps == 1) {
            // The nearest item within a few points along the axes; the first probe that fails
            // or finds something ends the search, and a failure counts as nothing there.
            auto probe = [&](int32_t px_, int32_t py_) {
                const pgw_click_info* info = nullptr;
                const ResultCode rc = m_engine.clickInfo(px_, py_, &info);
                if (rc != kResultOk || info == nullptr) {
                    itemPoint = {double(px_), double(py_)};
                    return true;
                }
                if (info->kind == 0)
                    return false;
                item = *info;
                itemPoint = {double(px_), double(py_)};
                return true;
            };
            if (!probe(x, y)) {
                // At scale 2 the reach is 10 pixels, so at most 40 more probes are made, four at
                // each distance from 1 to 10.
                const int32_t reach = int32_t(kProbePoints * m_host.screenScale());
                for (int32_t d = 1; d <= reach; ++d)
                    if (probe(x + d, y) || probe(x - d, y) || probe(x, y + d) || probe(x, y - d))
                        break;
            }
        }
    }
    m_host.selectionDidChange();

    // A tap on an item is the host's to answer, with neither the menu nor the keyboard.
    if (item) {
        m_host.handleClickedOnDocumentItem(*item, itemPoint);
        return;
    }
    if (m_host.textEntryIsFirstResponder() || taps != 1) {
        cancelKeyboardRequest();
        // While the text entry has the focus, a single tap that moves the caret shows no menu; a
        // second tap on the same place does.
        if (taps > 1 ||
            (m_host.selectionStart() == startBefore && m_host.selectionEnd() == endBefore))
            m_host.showMenuController();
        return;
    }
    if (m_host.inFindMode())
        return;
    cancelKeyboardRequest();
    // The delay leaves time for a second tap or a hold, either of which cancels the request before
    // the keyboard comes up.
    m_keyboardTask = m_scheduler.After(kKeyboardDelayMs, [this] {
        m_keyboardTask = IScheduler::kNoTask;
        m_host.becomeFirstResponder();
    });
}

// --- Holds ---

void Gestures::tapLongPress(int taps, PressState state, PointF at) {
    // A hold ends the tap sequence, so the press after it counts from zero.
    resetTaps();
    cancelKeyboardRequest();
    const bool selecting = taps == 1 || taps == 2;
    // A hold after one tap presses as a double click and a hold after two as a triple click, so
    // the drag starts from what that click selects.
    const int32_t flag = taps == 2   ? kPgwMouseTriple
                         : taps == 1 ? kPgwMouseDouble
                                     : kPgwMouseSingle;
    const bool finished = state == PressState::kEnded || state == PressState::kCancelled;

    if (state == PressState::kBegan)
        m_host.selectionWillChange();
    const int32_t x = px(at.x);
    const int32_t y = px(at.y);
    {
        EngineHold hold(m_engine);
        // When selecting, the engine's mouse button stays down from the hold's begin to its end,
        // across several calls of this method. Each call takes the lock for its own step.
        if (selecting) {
            if (state == PressState::kBegan) {
                m_host.addSelectionLoupeView();
                (void)m_engine.mouseDown(flag, x, y);
            } else if (state == PressState::kChanged) {
                (void)m_engine.mouseMove(x, y);
            } else {
                (void)m_engine.mouseUp(x, y);
                // Stopped with the button's release, so no timer sends a move after it.
                cancelAutoScroll();
                m_host.removeSelectionLoupeView();
                m_host.captureTopLeftCharacter();
            }
            m_host.redrawSelectionLoupe();
            // Dragging backwards puts the start past the end, as with 40 and 25, and the loupe
            // then goes to the start.
            setLoupeAtStart(m_host.selectionStart() > m_host.selectionEnd());
        } else {
            // A plain hold presses and releases at every step, so the caret follows the finger and
            // no selection grows.
            if (state == PressState::kBegan)
                m_host.addLoupeView();
            if (finished) {
                m_host.removeLoupeView();
                cancelAutoScroll();
                m_host.captureTopLeftCharacter();
            }
            m_host.moveLoupeViewToPoint(at);
            (void)m_engine.mouseDown(kPgwMouseSingle, x, y);
            (void)m_engine.mouseUp(x, y);
        }
    }
    // A cancelled hold closes the input method's change too, so its will and did stay paired.
    if (finished)
        m_host.selectionDidChange();
    // A cancelled hold shows no menu.
    if (state == PressState::kEnded)
        m_host.showMenuController();
    // Judged again at each step, so moving the finger away from the edge stops the scrolling. The
    // 1 makes the timer extend the selection and the 0 makes it move the caret.
    if (!finished)
        autoScrollForTouch(m_host.tileContainerToRoot(at), selecting ? 1 : 0);
}

// --- Pins ---

void Gestures::didBeginDraggingPin(PinHandle pin) {
    // Paired with the selectionDidChange in didEndDraggingPin; the drags in between send none
    // themselves.
    m_host.selectionWillChange();
    // Keeps the scroll view from claiming the finger for scrolling in the middle of the drag.
    m_host.setCanCancelContentTouches(false);
    for (int r = 0; r < kRecognizerCount; ++r)
        setRecognizerEnabled(Recognizer(r), false);
    setLoupeAtStart(m_host.isStartPin(pin));
    m_host.addSelectionLoupeView();
    cancelAutoScroll();
}

void Gestures::didDragSelectionPin(PinHandle pin, PointF point) {
    const bool start = m_host.isStartPin(pin);
    setLoupeAtStart(start);
    // The opposite end stays: the press goes where the selection must begin and the move to
    // where it ends, so dragging a pin past the other one still selects between the two.
    PointF pressAt, moveTo;
    // Both corners are read before the engine is called, since its mouse down already changes the
    // selection they come from.
    if (start) {
        pressAt = point;
        moveTo = m_host.selectionBottomRightInclusive();
    } else {
        pressAt = m_host.selectionTopLeft();
        moveTo = point;
    }
    {
        // Under one lock the three calls replace the selection as a single step.
        EngineHold hold(m_engine);
        (void)m_engine.mouseDown(kPgwMouseSingle, px(pressAt.x), px(pressAt.y));
        (void)m_engine.mouseMove(px(moveTo.x), px(moveTo.y));
        (void)m_engine.mouseUp(px(moveTo.x), px(moveTo.y));
    }
    m_host.redrawSelectionLoupe();
    // Passing the pin lets the timer repeat this drag while the finger rests near an edge.
    autoScrollForTouch(m_host.tileContainerToRoot(point), pin);
}

void Gestures::didEndDraggingPin() {
    m_host.selectionDidChange();
    m_host.setCanCancelContentTouches(true);
    for (int r = 0; r < kRecognizerCount; ++r)
        setRecognizerEnabled(Recognizer(r), true);
    m_host.removeSelectionLoupeView();
    cancelAutoScroll();
    m_host.updateScrollableWidthAndHeight();
    // Pins dragged together leave just a caret, and then no menu appears.
    if (m_host.selectionEnd() != m_host.selectionStart())
        m_host.showMenuController();
}

// --- Autoscroll ---

double Gestures::autoscrollDistanceForProximityToEdge(double proximity, double threshold) const {
    // The step grows with the depth into the zone: 15 points from the edge of a 45-point zone
    // gives 15 points a tick, or 7.5 with the keyboard up. Past the edge the proximity is negative
    // and the step grows further.
    return (threshold - proximity) * (m_host.keyboardUp() ? 0.25 : 0.5);
}

void Gestures::autoScrollForTouch(PointF point, int command) {
    startAutoscroll(point, command, nullptr);
}

void Gestures::autoScrollForTouch(PointF point, PinHandle pin) {
    startAutoscroll(point, std::nullopt, pin);
}

void Gestures::startAutoscroll(PointF point, std::optional<int> command, PinHandle pin) {
    const RectF f = m_host.scrollViewFrame();
    double dx = 0, dy = 0;
    if (point.x - f.x < kEdgeZone)
        dx = -autoscrollDistanceForProximityToEdge(point.x - f.x, kEdgeZone);
    else if (f.x + f.width - point.x < kEdgeZone)
        dx = autoscrollDistanceForProximityToEdge(f.x + f.width - point.x, kEdgeZone);
    // The keyboard narrows the zone at the top and bottom; the sides keep the full width.
    const double t = m_host.keyboardUp() ? kKeyboardEdgeZone : kEdgeZone;
    if (point.y - f.y < t)
        dy = -autoscrollDistanceForProximityToEdge(point.y - f.y, t);
    else if (f.y + f.height - point.y < t)
        dy = autoscrollDistanceForProximityToEdge(f.y + f.height - point.y, t);

    // The old timer goes before the check below, so a finger that has left the zones stops the
    // scrolling.
    cancelAutoScroll();
    if (dx == 0 && dy == 0)
        return;
    m_scroll = Autoscroll{{dx, dy}, point, command, pin};
    m_autoscrollTimer =
        m_scheduler.Every(kAutoscrollIntervalMs, [this] { autoscrollTimerFired(); });
}

// Cuts a step so that the offset stays within the content. With offset 30 a step of -45 becomes
// -30; with a largest offset of 1000, offset 990 and a step of 22.5 give 10.
PointF Gestures::legalizeAutoScrollAmount(PointF amount) const {
    const PointF o = m_host.contentOffset();
    const SizeF c = m_host.contentSize();
    const RectF s = m_host.scrollViewFrame();
    // Content smaller than the frame cannot scroll at all: its range is [0, 0].
    const double maxX = std::max(0.0, c.width - s.width);
    const double maxY = std::max(0.0, c.height - s.height);
    PointF legal;
    legal.x = std::min(std::max(amount.x, -o.x), maxX - o.x);
    legal.y = std::min(std::max(amount.y, -o.y), maxY - o.y);
    return legal;
}

void Gestures::autoscrollTimerFired() {
    // Copied because a pin's drag below restarts autoscroll and overwrites m_scroll.
    const Autoscroll step = m_scroll;
    const IScheduler::TaskId timer = m_autoscrollTimer;
    const PointF amount = legalizeAutoScrollAmount(step.amount);
    // At the content's limit there is nothing left to move, so the timer ends itself.
    if (amount.x == 0 && amount.y == 0) {
        cancelAutoScroll();
        return;
    }
    const PointF o = m_host.contentOffset();
    m_host.setContentOffset({o.x + amount.x, o.y + amount.y});
    // Converted after the scroll: the finger rests at the same root point, but other content now
    // lies under it.
    const PointF l = m_host.rootToTileContainer(step.location);
    m_host.selectionWillChange();
    if (step.command) {
        EngineHold hold(m_engine);
        // The caret needs a full click at the new point. A selecting hold still has its mouse down
        // open, so a move is enough.
        if (*step.command == 0) {
            (void)m_engine.mouseDown(kPgwMouseSingle, px(l.x), px(l.y));
            (void)m_engine.mouseUp(px(l.x), px(l.y));
        } else {
            (void)m_engine.mouseMove(px(l.x), px(l.y));
        }
    } else if (step.pin != nullptr) {
        // Called outside any lock of this method; the drag takes its own.
        didDragSelectionPin(step.pin, l);
    }
    if (step.command && *step.command == 1)
        m_host.redrawSelectionLoupe();
    m_host.selectionDidChange();
    // The pin's drag may have started a timer of its own for the same place; that one stands.
    if (m_autoscrollTimer == timer)
        m_scroll.amount = amount;
    m_host.moveLoupeViewToPoint(l);
}

void Gestures::cancelAutoScroll() {
    m_scheduler.Cancel(m_autoscrollTimer);
    m_autoscrollTimer = IScheduler::kNoTask;
}

} // namespace pagewell
