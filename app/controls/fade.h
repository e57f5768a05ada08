// Animations of a value (a view's opacity, a scale) stepped on the scheduler, so that tests move
// them with a fake clock: one pending task while running (a step every 16 ms, the last at the
// end), none afterwards. Only the end values matter to the controls; the steps between are
// linear.
#pragma once

#include "appbase/scheduler.h"

#include <functional>
#include <vector>

class QWidget;

namespace controls {

class ScheduledAnimation {
public:
    /// `scheduler` must outlive the animation.
    explicit ScheduledAnimation(IScheduler& scheduler) : m_scheduler(scheduler) {}
    ~ScheduledAnimation() { Stop(); }
    ScheduledAnimation(const ScheduledAnimation&) = delete;
    ScheduledAnimation& operator=(const ScheduledAnimation&) = delete;

    /// Runs `apply` through the key values (at evenly spaced times unless `keyTimes`, from 0 to
    /// 1, are given) over `durationMs` after `delayMs`, then `done`. A running animation is
    /// stopped first, without its `done`.
    void Start(std::vector<double> values, int64_t durationMs, int64_t delayMs,
               std::function<void(double)> apply, std::function<void()> done = {},
               std::vector<double> keyTimes = {});
    void Stop();
    bool Running() const { return m_task != IScheduler::kNoTask; }

    /// The value at `t` (0 to 1) of a key-framed animation.
    static double ValueAt(const std::vector<double>& values, const std::vector<double>& times,
                          double t);

private:
    struct Run {
        std::vector<double> values, times;
        int64_t start = 0, duration = 1;
        std::function<void(double)> apply;
        std::function<void()> done;
    };
    void Schedule();
    void Step();

    IScheduler& m_scheduler;
    IScheduler::TaskId m_task = IScheduler::kNoTask;
    Run m_run;
};

/// A widget's opacity through a graphics effect, none at 1 (so that it draws unchanged).
void SetWidgetAlpha(QWidget* widget, double alpha);
double WidgetAlpha(const QWidget* widget);
/// Posts one layout request to `widget` (requests pending together run once).
void SetNeedsLayout(QWidget* widget);

} // namespace controls
