/*
 * Runs jobs one after another on its own worker thread and hands their completions to a post
 * function. addOperation puts a job into a deque sorted by priority; workerLoop takes it from the
 * front, runs it with the mutex released and then posts its finished(). The mutex guards the
 * deque, m_running and the stop and suspend flags. m_wake tells the worker that there may be
 * something to do, and m_idle tells waiters that nothing is left.
 */
#include "app/views/tile-job-queue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace grid {

MainThreadPost QtMainThreadPost() {
    return [](std::function<void()> task) {
        // With no application object the task is dropped, so its completion does not run at all.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        // Queued even when called on the application's own thread: the task runs from the event
        // loop, not inside this call.
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    };
}

namespace tile_job_queue {

class FunctionJob : public TileJob {
public:
    FunctionJob(std::function<void(const TileJob&)> work, std::function<void()> done)
        : m_work(std::move(work)), m_done(std::move(done)) {}
    void run() override {
        if (m_work)
            m_work(*this);
    }
    void finished() override {
        if (m_done)
            m_done();
    }

private:
    std::function<void(const TileJob&)> m_work;
    std::function<void()> m_done;
};

} // namespace tile_job_queue

std::shared_ptr<TileJob> MakeTileJob(std::function<void(const TileJob&)> work,
                                     std::function<void()> done) {
    return std::make_shared<tile_job_queue::FunctionJob>(std::move(work), std::move(done));
}

TileJobQueue::TileJobQueue(MainThreadPost post)
    : m_post(std::move(post)), m_alive(std::make_shared<std::atomic<bool>>(true)) {
    m_worker = std::thread([this] { workerLoop(); });
}

TileJobQueue::~TileJobQueue() {
    // Done first, so that completions already posted find the flag false or gone and skip
    // finished().
    m_alive->store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (auto& job : m_queue)
            job->cancel();
        m_queue.clear();
        if (m_running)
            m_running->cancel();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void TileJobQueue::addOperation(std::shared_ptr<TileJob> job) {
    if (!job)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        // Behind every job of the same or a higher priority.
        const int priority = job->queuePriority();
        // With priorities 4, 0, 0 queued, a new 4 steps back over both zeros and lands second,
        // while a new 0 stays at the end.
        auto at = m_queue.end();
        while (at != m_queue.begin() && (*(at - 1))->queuePriority() < priority)
            --at;
        m_queue.insert(at, std::move(job));
    }
    m_wake.notify_one();
}

void TileJobQueue::cancelAllOperations() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& job : m_queue)
        job->cancel();
    // Cancelled jobs never run: drop them now rather than wake the worker for each.
    m_queue.clear();
    if (m_running)
        m_running->cancel();
    // While a job is running, the worker signals m_idle itself once that job is over and the queue
    // is empty.
    if (!m_running)
        m_idle.notify_all();
}

void TileJobQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_running; });
}

void TileJobQueue::setSuspended(bool suspended) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_suspended = suspended;
    }
    if (!suspended)
        m_wake.notify_all();
}

bool TileJobQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_suspended;
}

size_t TileJobQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size() + (m_running ? 1 : 0);
}

void TileJobQueue::workerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || (!m_suspended && !m_queue.empty()); });
        if (m_stop)
            break;
        // Set under the same lock as the pop, so that a waiter or operationCount() cannot catch
        // the job in neither place.
        m_running = std::move(m_queue.front());
        m_queue.pop_front();
        std::shared_ptr<TileJob> job = m_running;
        lock.unlock();
        if (!job->isCancelled()) {
            job->run();
            if (!job->isCancelled() && m_post) {
                // The task may run after the queue is gone, so it carries a weak flag instead of
                // this, and its own share of the job.
                std::weak_ptr<std::atomic<bool>> alive = m_alive;
                m_post([job, alive] {
                    auto flag = alive.lock();
                    if (flag && flag->load() && !job->isCancelled())
                        job->finished();
                });
            }
        }
        lock.lock();
        std::shared_ptr<TileJob> done = std::move(m_running);
        lock.unlock();
        // The last reference may go here, and a job's destructor may take other locks (a tile
        // cache's monitor, which the main thread holds while it adds jobs): never under ours.
        done.reset();
        job.reset();
        lock.lock();
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_running.reset();
    m_idle.notify_all();
}

} // namespace grid
