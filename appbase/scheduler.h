// IScheduler: delays, repeating timers and the clock, as the screens and services use them.
// The application's form runs tasks on the main event loop; ManualScheduler is the form tests
// drive by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

class IScheduler {
public:
    using TaskId = uint64_t;
    /// Never a task's id.
    static constexpr TaskId kNoTask = 0;

    virtual ~IScheduler() = default;
    /// A monotonic clock in milliseconds (its zero is arbitrary).
    virtual int64_t NowMs() const = 0;
    /// The wall clock: seconds since 1970-01-01 00:00:00 UTC.
    virtual double WallClock() const = 0;
    /// Runs `task` once, `delayMs` from now (0: on the next turn of the loop, never inside
    /// this call), on the main thread.
    virtual TaskId After(int64_t delayMs, std::function<void()> task) = 0;
    /// Runs `task` every `intervalMs` (at least 1) until cancelled.
    virtual TaskId Every(int64_t intervalMs, std::function<void()> task) = 0;
    /// Runs `task` once on a later turn of the loop, after the input and the tasks already
    /// due: work cut into steps goes on back to back, and whatever came in meanwhile is served
    /// between two steps. The event loop runs it as soon as it is idle; this form, for clocks
    /// that only move when told, one millisecond on, after what is due by then.
    virtual TaskId AfterWaiting(std::function<void()> task) { return After(1, std::move(task)); }
    /// Cancels a pending or repeating task; an unknown or finished id is ignored. A task may
    /// cancel itself or others while it runs.
    virtual void Cancel(TaskId id) = 0;
};

/// Time moves only when the test says so: Advance runs every task that falls due, in order of
/// due time (then of scheduling), with NowMs() at each task's due time.
class ManualScheduler : public IScheduler {
public:
    explicit ManualScheduler(int64_t startMs = 0, double wallClock = 1.0e9)
        : m_now(startMs), m_wallStart(wallClock), m_start(startMs) {}

    int64_t NowMs() const override;
    double WallClock() const override;
    TaskId After(int64_t delayMs, std::function<void()> task) override;
    TaskId Every(int64_t intervalMs, std::function<void()> task) override;
    void Cancel(TaskId id) override;

    /// Moves the clock forward by `ms`, running what falls due; returns how many tasks ran.
    int Advance(int64_t ms);
    /// Runs what is due now (delay 0 tasks) without moving the clock.
    int RunDue() { return Advance(0); }
    /// Tasks still pending (repeating ones included).
    size_t Pending() const;
    /// The due time of the next pending task, or -1.
    int64_t NextDue() const;

private:
    struct Task {
        int64_t due;
        int64_t interval; // 0: once
        std::function<void()> run;
    };
    mutable std::mutex m_mutex;
    int64_t m_now;
    double m_wallStart;
    int64_t m_start;
    TaskId m_nextId = 1;
    std::map<TaskId, Task> m_tasks;
};
