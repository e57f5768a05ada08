/*
 * Sorts touches by tap count, elapsed delays and movement, then calls the matching sink slot. Down
 * arms the hold timer, Move reports drags, and Up arms the single-tap timer or ends a drag. The
 * task ids and drag flags carry the state from one event to the next, so a touch's Down must come
 * first.
 */
#include "app/controls/touch-gestures.h"

#include <cmath>

namespace controls {

// The slop is tested on each axis separately. With the defaults and a count of 1, a lift at 1000
// ms and x 10, then a down at 1400 ms and x 18, gives 2; 1401 ms or x 19 gives 1.
int TapCounter::Down(int64_t nowMs, PointF at) {
    const bool continues = m_hasLift && m_count > 0 && nowMs - m_liftMs <= m_interval &&
                           std::abs(at.x - m_liftAt.x) <= m_slop &&
                           std::abs(at.y - m_liftAt.y) <= m_slop;
    m_count = continues ? m_count + 1 : 1;
    return m_count;
}

void TapCounter::Up(int64_t nowMs, PointF at) {
    m_hasLift = true;
    m_liftMs = nowMs;
    m_liftAt = at;
}

TouchGestures::TouchGestures(IScheduler& scheduler) : m_scheduler(scheduler) {}

TouchGestures::~TouchGestures() {
    CancelPending();
}

void TouchGestures::CancelPending() {
    m_scheduler.Cancel(m_hoverTask);
    m_scheduler.Cancel(m_singleTapTask);
    m_hoverTask = m_singleTapTask = IScheduler::kNoTask;
}

void TouchGestures::Down(PointF at, int tapCount, int touches, bool enabled) {
    // A touch that does not continue the tap count cannot turn the last tap into a double tap:
    // that tap, still waiting out its delay, is reported now rather than lost.
    const bool tapWaiting = m_singleTapTask != IScheduler::kNoTask && touches == 1 && tapCount == 1;
    const PointF waitingAt = m_tapLocation;
    // This resets both task ids, so tapWaiting has to be worked out before it.
    CancelPending();
    if (tapWaiting && m_sink.singleTap)
        m_sink.singleTap(waitingAt);
    m_receivedMove = false;
    if (!enabled || touches != 1)
        return;
    // A hold cancelled while it dragged must not leave the next touch hover dragging.
    m_dragging = tapCount == 2;
    m_hoverDragging = false;
    m_tapLocation = at;
    if (tapCount == 1 && m_supportHover)
        m_hoverTask = m_scheduler.After(int64_t(std::lround(m_hoverDelay * 1000)), [this] {
            m_hoverTask = IScheduler::kNoTask;
            Hover();
        });
}

void TouchGestures::Hover() {
    m_dragging = true;
    m_hoverDragging = true;
    if (m_sink.hoverDrag)
        m_sink.hoverDrag(m_tapLocation, m_tapLocation);
}

void TouchGestures::Move(PointF at, int tapCount, int touches, bool enabled) {
    if (!enabled || touches != 1)
        return;
    m_receivedMove = true;
    // Any accepted move ends the wait for a hold: only a finger that rests for the whole hover
    // delay starts a hover drag.
    CancelPending();
    if (tapCount == 2) {
        if (m_sink.tapDrag)
            m_sink.tapDrag(m_tapLocation, at);
    } else if (tapCount == 1 && m_hoverDragging) {
        if (m_sink.hoverDrag)
            m_sink.hoverDrag(m_tapLocation, at);
    }
}

void TouchGestures::Up(PointF, int tapCount, int touches, bool enabled) {
    CancelPending();
    // A first tap that moved before its hold elapsed is still a tap, as m_dragging is false; a
    // second tap that moved skips to stopDragging.
    if (enabled && touches == 1 && (!m_dragging || !m_receivedMove)) {
        if (tapCount == 1) {
            m_singleTapTask =
                m_scheduler.After(int64_t(std::lround(m_doubleTapDelay * 1000)), [this] {
                    // Cleared once the task runs, or the next first tap would find this one still
                    // waiting and report it again.
                    m_singleTapTask = IScheduler::kNoTask;
                    if (m_sink.singleTap)
                        m_sink.singleTap(m_tapLocation);
                });
        } else if (tapCount == 2) {
            if (m_sink.doubleTap)
                m_sink.doubleTap(m_tapLocation);
            // Cleared here so that a double tap without a drag sends no stopDragging below.
            m_dragging = false;
            m_hoverDragging = false;
        }
    }
    if (m_dragging) {
        m_dragging = false;
        m_hoverDragging = false;
        if (m_sink.stopDragging)
            m_sink.stopDragging();
    }
}

void TouchGestures::Cancel() {
    CancelPending();
}

} // namespace controls
