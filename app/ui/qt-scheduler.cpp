/*
 * Maps each task id to a running timer, and the map decides whether a task may still run: a
 * timeout whose id is gone does nothing. One-shot tasks leave the map before they run, repeating
 * ones stay until cancelled.
 */
#include "app/ui/qt-scheduler.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <climits>

QtScheduler::QtScheduler() {
    m_clock.start();
}

// Timers already off the map but awaiting deleteLater are children of m_owner, which deletes them.
QtScheduler::~QtScheduler() {
    for (auto& entry : m_timers)
        delete entry.second;
}

int64_t QtScheduler::NowMs() const {
    return m_clock.elapsed();
}

double QtScheduler::WallClock() const {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

IScheduler::TaskId QtScheduler::After(int64_t delayMs, std::function<void()> task) {
    return Start(std::max<int64_t>(delayMs, 0), false, std::move(task));
}

IScheduler::TaskId QtScheduler::Every(int64_t intervalMs, std::function<void()> task) {
    // At least 1 ms, as a repeating zero-time timer would keep the event loop spinning.
    return Start(std::max<int64_t>(intervalMs, 1), true, std::move(task));
}

IScheduler::TaskId QtScheduler::AfterWaiting(std::function<void()> task) {
    return Start(0, false, std::move(task));
}

IScheduler::TaskId QtScheduler::Start(int64_t ms, bool repeat, std::function<void()> task) {
    const TaskId id = m_nextId++;
    auto* timer = new QTimer(&m_owner);
    timer->setSingleShot(!repeat);
    // QTimer takes an int, so longer delays are cut to INT_MAX ms, about 24.8 days.
    timer->setInterval(int(std::min<int64_t>(ms, INT_MAX)));
    QObject::connect(timer, &QTimer::timeout, &m_owner, [this, id, repeat, task] {
        if (!repeat) {
            // Forget the timer before running, so the task may schedule or cancel freely.
            const auto it = m_timers.find(id);
            if (it == m_timers.end())
                return;
            it->second->deleteLater();
            m_timers.erase(it);
        } else if (m_timers.count(id) == 0) {
            return;
        }
        task();
    });
    m_timers[id] = timer;
    timer->start();
    return id;
}

void QtScheduler::Cancel(TaskId id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    // Not deleted at once, because a repeating task may cancel itself from inside its own timeout.
    it->second->deleteLater();
    m_timers.erase(it);
}
