// A serial queue of tile jobs: one worker thread runs the jobs one at a time, the highest queue
// priority first and, among equal priorities, in the order they were added; a job can be cancelled before or while it runs (a running job checks
// isCancelled() between its steps); each job that ran to the end without being cancelled has its
// completion queued to the main thread, where it runs only if the job was still not cancelled
// and the queue still exists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace grid {

/// Hands a task to the main thread from any thread, without waiting for it.
using MainThreadPost = std::function<void(std::function<void()> task)>;

/// Posts through Qt's event loop to the application object's thread.
MainThreadPost QtMainThreadPost();

class TileJob {
public:
    virtual ~TileJob() = default;
    /// The work, on the worker thread.
    virtual void run() = 0;
    /// On the main thread after `run`, unless the job was cancelled meanwhile.
    virtual void finished() {}

    /// Queue priorities: higher runs first.
    static constexpr int kQueuePriorityNormal = 0;
    static constexpr int kQueuePriorityHigh = 4;
    /// Set before the job is added.
    void setQueuePriority(int priority) { m_priority = priority; }
    int queuePriority() const { return m_priority; }

    /// Safe from any thread.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled{false};
    int m_priority = kQueuePriorityNormal;
};

/// A job made of two functions; `work` gets the job to check for cancellation.
std::shared_ptr<TileJob> MakeTileJob(std::function<void(const TileJob&)> work,
                                     std::function<void()> done = {});

class TileJobQueue {
public:
    /// Completions go through `post` (QtMainThreadPost() in the application).
    explicit TileJobQueue(MainThreadPost post);
    /// Cancels every job and waits for the running one; queued completions are dropped.
    ~TileJobQueue();
    TileJobQueue(const TileJobQueue&) = delete;
    TileJobQueue& operator=(const TileJobQueue&) = delete;

    void addOperation(std::shared_ptr<TileJob> job);
    /// Cancels the queued jobs (they will not run) and the running one.
    void cancelAllOperations();
    /// Blocks until no job is queued or running (completions may still be pending). While the
    /// queue is suspended, queued jobs count: resume it first.
    void waitUntilAllOperationsAreFinished();
    /// A suspended queue starts no job (the running one goes on); resuming starts them again.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    /// Jobs queued or running.
    size_t operationCount() const;

private:
    void workerLoop();

    MainThreadPost m_post;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::shared_ptr<TileJob>> m_queue;
    std::shared_ptr<TileJob> m_running;
    bool m_stop = false;
    bool m_suspended = false;
    /// Reset when the queue dies, so that completions still queued do nothing.
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::thread m_worker;
};

} // namespace grid
