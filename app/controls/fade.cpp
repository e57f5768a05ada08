/*
 * Plays a list of key values over time by re-arming one scheduler task. Start stores the run and
 * calls Schedule, whose task calls Step, which applies the value for the current time and
 * schedules again until the end. The pending task id doubles as the running flag. The widget
 * helpers below turn such values into opacity and request a layout.
 */
#include "app/controls/fade.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

namespace controls {

namespace fade {
constexpr int64_t kStepMs = 16;
} // namespace fade

double ScheduledAnimation::ValueAt(const std::vector<double>& values,
                                   const std::vector<double>& times, double t) {
    // With values {0.01, 1.2, 0.9, 1} and times {0, 0.4, 0.7, 1}, t = 0.2 lies halfway through the
    // first segment and gives 0.605.
    if (values.empty())
        return 0;
    if (values.size() == 1 || t <= 0)
        return values.front();
    if (t >= 1)
        return values.back();
    const size_t n = values.size();
    for (size_t i = 1; i < n; ++i) {
        const double t0 = times.size() == n ? times[i - 1] : double(i - 1) / double(n - 1);
        const double t1 = times.size() == n ? times[i] : double(i) / double(n - 1);
        if (t <= t1) {
            // Two equal key times would divide by zero; the later value is taken instead.
            const double f = t1 > t0 ? (t - t0) / (t1 - t0) : 1;
            return values[i - 1] + (values[i] - values[i - 1]) * f;
        }
    }
    return values.back();
}

void ScheduledAnimation::Start(std::vector<double> values, int64_t durationMs, int64_t delayMs,
                               std::function<void(double)> apply, std::function<void()> done,
                               std::vector<double> keyTimes) {
    Stop();
    m_run.values = std::move(values);
    m_run.times = std::move(keyTimes);
    m_run.start = m_scheduler.NowMs() + std::max<int64_t>(0, delayMs);
    // Step divides by the duration, so it is at least 1.
    m_run.duration = std::max<int64_t>(1, durationMs);
    m_run.apply = std::move(apply);
    m_run.done = std::move(done);
    if (delayMs <= 0)
        m_run.apply(ValueAt(m_run.values, m_run.times, 0));
    Schedule();
}

void ScheduledAnimation::Schedule() {
    const int64_t now = m_scheduler.NowMs();
    const int64_t end = m_run.start + m_run.duration;
    // A delay is slept through in one task. After that a 250 ms run at 240 ms waits 10 ms, not 16,
    // so the last step falls on the end.
    const int64_t delay = now < m_run.start
                              ? m_run.start - now
                              : std::min(fade::kStepMs, std::max<int64_t>(0, end - now));
    m_task = m_scheduler.After(delay, [this] {
        // Cleared before Step, so that a Stop from a callback does not cancel the task now
        // running.
        m_task = IScheduler::kNoTask;
        Step();
    });
}

void ScheduledAnimation::Step() {
    const int64_t now = m_scheduler.NowMs();
    if (now < m_run.start) {
        Schedule();
        return;
    }
    // A late step is cut to 1, so the final value is still applied exactly.
    const double t = std::min(1.0, double(now - m_run.start) / double(m_run.duration));
    m_run.apply(ValueAt(m_run.values, m_run.times, t));
    if (t < 1) {
        Schedule();
        return;
    }
    // The end may start another animation on this one: take what runs after it first.
    std::function<void()> finish = std::move(m_run.done);
    // Reset before calling finish, since a Start made there fills m_run anew.
    m_run = Run{};
    if (finish)
        finish();
}

void ScheduledAnimation::Stop() {
    if (m_task == IScheduler::kNoTask)
        return;
    const IScheduler::TaskId task = m_task;
    m_task = IScheduler::kNoTask;
    m_scheduler.Cancel(task);
}

void SetWidgetAlpha(QWidget* widget, double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (alpha >= 1) {
        if (effect != nullptr)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void SetNeedsLayout(QWidget* widget) {
    // The event queue takes ownership and deletes the event.
    QCoreApplication::postEvent(widget, new QEvent(QEvent::LayoutRequest));
}

double WidgetAlpha(const QWidget* widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

} // namespace controls
