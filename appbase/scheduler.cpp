/*
 * A scheduler whose clock stands still until Advance moves it, so tasks run inside that call, on
 * the caller's thread and in order of due time. One mutex guards the clock and the task table; it
 * is released while a task runs, so a task may schedule or cancel others.
 */
#include "appbase/scheduler.h"

int64_t ManualScheduler::NowMs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

double ManualScheduler::WallClock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wallStart + static_cast<double>(m_now - m_start) / 1000.0;
}

IScheduler::TaskId ManualScheduler::After(int64_t delayMs, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    TaskId id = m_nextId++;
    // A delay of zero or less is due at once but still waits for the next step of Advance.
    m_tasks[id] = Task{m_now + (delayMs > 0 ? delayMs : 0), 0, std::move(task)};
    return id;
}

IScheduler::TaskId ManualScheduler::Every(int64_t intervalMs, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    TaskId id = m_nextId++;
    // At least 1 ms, since with 0 the due time would never pass the target and Advance would not
    // end.
    int64_t interval = intervalMs > 0 ? intervalMs : 1;
    m_tasks[id] = Task{m_now + interval, interval, std::move(task)};
    return id;
}

void ManualScheduler::Cancel(TaskId id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.erase(id);
}

int ManualScheduler::Advance(int64_t ms) {
    int64_t until;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        until = m_now + (ms > 0 ? ms : 0);
    }
    int ran = 0;
    for (;;) {
        std::function<void()> run;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The earliest due task; ids grow with scheduling order, so the first of equal
            // due times is the one scheduled first.
            auto next = m_tasks.end();
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
                if (it->second.due <= until &&
                    (next == m_tasks.end() || it->second.due < next->second.due))
                    next = it;
            }
            if (next == m_tasks.end()) {
                m_now = until;
                return ran;
            }
            // The clock stops at each due time, so a task sees its own moment: in Advance(100), a
            // task due at 30 that calls After(50) gets its follow-up run at 80.
            if (next->second.due > m_now)
                m_now = next->second.due;
            if (next->second.interval > 0) {
                // Copied, because the entry stays for the next round and the task may cancel
                // itself while running.
                run = next->second.run;
                next->second.due += next->second.interval;
            } else {
                run = std::move(next->second.run);
                m_tasks.erase(next);
            }
        }
        ++ran;
        run();
    }
}

size_t ManualScheduler::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

// A point on the NowMs clock, not a delay; -1 when nothing is scheduled.
int64_t ManualScheduler::NextDue() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t best = -1;
    for (const auto& [id, t] : m_tasks) {
        if (best < 0 || t.due < best)
            best = t.due;
    }
    return best;
}
