// The scheduler on Qt's event loop: each task a timer owned here until it runs or is cancelled.
#pragma once

#include "appbase/scheduler.h"

#include <QElapsedTimer>
#include <QObject>

#include <map>

class QTimer;

class QtScheduler : public IScheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    int64_t NowMs() const override;
    double WallClock() const override;
    TaskId After(int64_t delayMs, std::function<void()> task) override;
    TaskId Every(int64_t intervalMs, std::function<void()> task) override;
    /// A zero-time timer: it fires once the window system's events waiting have been served.
    TaskId AfterWaiting(std::function<void()> task) override;
    void Cancel(TaskId id) override;
    size_t Pending() const { return m_timers.size(); }

private:
    TaskId Start(int64_t ms, bool repeat, std::function<void()> task);
    QElapsedTimer m_clock;
    QObject m_owner;
    std::map<TaskId, QTimer*> m_timers;
    TaskId m_nextId = 1;
};
