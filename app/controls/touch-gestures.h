// The touch view's gestures, free of the toolkit: one finger's downs, moves and lifts become a
// single tap, a double tap, a drag after a double tap or a drag after a hold. The delays run on
// the scheduler; the widget feeds the events and the tap counts it keeps itself.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/control-geometry.h"

#include <cstdint>
#include <functional>

namespace controls {

/// Counts taps the way a desktop counts clicks: a down within the double-click interval of the
/// previous lift and near it continues the count, any other starts at 1.
class TapCounter {
public:
    explicit TapCounter(int64_t intervalMs = 400, double slop = 8)
        : m_interval(intervalMs), m_slop(slop) {}
    void SetInterval(int64_t ms) { m_interval = ms; }
    int64_t Interval() const { return m_interval; }
    /// The count of a touch going down now at `at`.
    int Down(int64_t nowMs, PointF at);
    /// The current touch lifted.
    void Up(int64_t nowMs, PointF at);
    /// The current touch ended without counting (cancelled).
    void Reset() {
        m_count = 0;
        m_hasLift = false;
    }
    int Count() const { return m_count; }

private:
    int64_t m_interval;
    double m_slop;
    int m_count = 0;
    bool m_hasLift = false;
    int64_t m_liftMs = 0;
    PointF m_liftAt;
};

/// What the gestures report; an empty slot is an operation the receiver does not answer.
struct GestureSink {
    std::function<void(PointF)> singleTap;
    std::function<void(PointF)> doubleTap;
    std::function<void(PointF from, PointF to)> tapDrag;
    std::function<void(PointF from, PointF to)> hoverDrag;
    std::function<void()> stopDragging;
};

class TouchGestures {
public:
    /// `scheduler` must outlive the gestures.
    explicit TouchGestures(IScheduler& scheduler);
    ~TouchGestures();
    TouchGestures(const TouchGestures&) = delete;
    TouchGestures& operator=(const TouchGestures&) = delete;

    void SetSink(GestureSink sink) { m_sink = std::move(sink); }
    void SetSupportHoverDragging(bool on) { m_supportHover = on; }
    bool SupportHoverDragging() const { return m_supportHover; }
    void SetDoubleTapDelay(double seconds) { m_doubleTapDelay = seconds; }
    double DoubleTapDelay() const { return m_doubleTapDelay; }
    void SetHoverDelay(double seconds) { m_hoverDelay = seconds; }
    double HoverDelay() const { return m_hoverDelay; }
    bool Dragging() const { return m_dragging; }
    bool HoverDragging() const { return m_hoverDragging; }
    PointF TapLocation() const { return m_tapLocation; }

    /// A touch event: where, the touch's tap count, how many touches the event holds and
    /// whether the view takes interaction.
    void Down(PointF at, int tapCount, int touches, bool enabled);
    void Move(PointF at, int tapCount, int touches, bool enabled);
    void Up(PointF at, int tapCount, int touches, bool enabled);
    void Cancel();

private:
    void CancelPending();
    void Hover();

    IScheduler& m_scheduler;
    GestureSink m_sink;
    PointF m_tapLocation;
    bool m_dragging = false;
    bool m_receivedMove = false;
    bool m_supportHover = false;
    bool m_hoverDragging = false;
    double m_doubleTapDelay = 0.15;
    double m_hoverDelay = 0.4;
    IScheduler::TaskId m_hoverTask = IScheduler::kNoTask;
    IScheduler::TaskId m_singleTapTask = IScheduler::kNoTask;
};

} // namespace controls
