// The serial tile job queue: one worker off the main thread, jobs in order and never two at a
// time, cancellation before and during a run, completions only on the main thread and only for
// jobs still wanted by a queue still alive.
#include "app/views/tile-job-queue.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tile_job_queue_test {

using grid::MakeTileJob;
using grid::TileJob;
using grid::TileJobQueue;

/// Completions held until the test runs them, as the main thread's loop would.
struct HeldPosts {
    // Guards tasks, since a post can come from the worker while runAll() takes the list on the
    // test's thread.
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    grid::MainThreadPost poster() {
        // The poster keeps a pointer to this object, so the tests declare posts before the queue
        // and it outlives the queue.
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    // Takes the list under the lock but runs it unlocked, so a task that posts again doesn't
    // deadlock; its post waits for the next call. The result counts tasks run, including those
    // that turn out to do nothing.
    int runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(tasks);
        }
        for (auto& t : now)
            t();
        return int(now.size());
    }
};

/// A gate the test opens to let a running job go on.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false, entered = false;
    // Called from the job. Both flags stay set once raised, so neither side misses the other by
    // arriving late, and a gate serves for one pass only.
    void enterAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(TileJobQueue, RunsJobsInOrderOneAtATimeOffTheMainThread) {
    HeldPosts posts;
    std::vector<int> order, done;
    // Guards order and threads, which the jobs write; done is touched only by completions on the
    // main thread and needs no lock.
    std::mutex orderMutex;
    std::atomic<int> running{0}, overlap{0};
    std::set<std::thread::id> threads;
    const auto mainThread = std::this_thread::get_id();
    {
        TileJobQueue queue(posts.poster());
        for (int i = 0; i < 20; ++i) {
            queue.addOperation(MakeTileJob(
                [&, i](const TileJob&) {
                    // fetch_add returns the count before this job, so anything but 0 means another
                    // job was still inside.
                    if (running.fetch_add(1) != 0)
                        ++overlap;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    {
                        std::lock_guard<std::mutex> lock(orderMutex);
                        order.push_back(i);
                        threads.insert(std::this_thread::get_id());
                    }
                    running.fetch_sub(1);
                },
                [&, i] {
                    EXPECT_EQ(std::this_thread::get_id(), mainThread);
                    done.push_back(i);
                }));
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(queue.operationCount(), 0u);
        EXPECT_TRUE(done.empty()) << "completions wait for the main thread";
        // Run while the queue is still alive, because completions of a destroyed queue are
        // dropped.
        EXPECT_EQ(posts.runAll(), 20);
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(done, expected);
    EXPECT_EQ(overlap.load(), 0);
    // Stops the test here on a mismatch, as the next line dereferences begin() and an empty set
    // has nothing there.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), mainThread);
}

TEST(TileJobQueue, CancelAllStopsQueuedJobsAndTellsTheRunningOne) {
    HeldPosts posts;
    Gate gate;
    std::atomic<bool> sawCancel{false};
    std::atomic<int> ran{0};
    int finished = 0;
    TileJobQueue queue(posts.poster());
    // This job holds the only worker at the gate, so the five added next stay queued until the
    // cancel.
    queue.addOperation(MakeTileJob(
        [&](const TileJob& job) {
            gate.enterAndWait();
            sawCancel = job.isCancelled();
            ++ran;
        },
        [&] { ++finished; }));
    for (int i = 0; i < 5; ++i)
        queue.addOperation(MakeTileJob([&](const TileJob&) { ++ran; }, [&] { ++finished; }));
    // Without this wait the cancel could come before the first job has started, and the counts of
    // 6 and then 1 would not be certain.
    gate.waitEntered();
    EXPECT_EQ(queue.operationCount(), 6u);
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1u) << "only the running job is left";
    gate.release();
    queue.waitUntilAllOperationsAreFinished();
    posts.runAll();
    EXPECT_TRUE(sawCancel.load());
    // The running job still ends its body after the cancel, as cancelling only sets a state it can
    // ask for; the five queued ones add nothing.
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(finished, 0) << "a cancelled job's completion never runs";

    // The queue goes on with new work afterwards.
    queue.addOperation(MakeTileJob([&](const TileJob&) { ++ran; }, [&] { ++finished; }));
    queue.waitUntilAllOperationsAreFinished();
    posts.runAll();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(finished, 1);
}

TEST(TileJobQueue, HigherPriorityJobsRunFirstAndASuspendedQueueStartsNone) {
    HeldPosts posts;
    std::mutex mutex;
    std::vector<int> order;
    TileJobQueue queue(posts.poster());
    // Suspended before the first add, or the worker could start job 1 before the higher priority
    // job 2 is in the queue.
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    // (label, priority) in the order added; equal priorities keep that order.
    const std::pair<int, int> jobs[] = {{1, 0}, {2, 4}, {3, 0}, {4, 4}, {5, 2}};
    for (const auto& [label, priority] : jobs) {
        // The init capture copies label, which is gone after this loop step; C++17 also doesn't
        // let a lambda capture a structured binding by its plain name.
        auto job = MakeTileJob([&, label = label](const TileJob&) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(label);
        });
        job->setQueuePriority(priority);
        queue.addOperation(job);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queue.operationCount(), 5u) << "nothing starts while suspended";
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // Priority 4 gives 2 then 4, priority 2 gives 5, and priority 0 gives 1 then 3.
    EXPECT_EQ(order, (std::vector<int>{2, 4, 5, 1, 3}));
}

TEST(TileJobQueue, CompletionOfAJobCancelledAfterItRanIsDropped) {
    HeldPosts posts;
    int finished = 0;
    TileJobQueue queue(posts.poster());
    auto job = MakeTileJob([](const TileJob&) {}, [&] { ++finished; });
    queue.addOperation(job);
    queue.waitUntilAllOperationsAreFinished();
    job->cancel(); // the tile was reused before the main thread got to the completion
    // The completion was already posted, so one task runs; the cancel is noticed when it runs, not
    // when it is posted.
    EXPECT_EQ(posts.runAll(), 1);
    EXPECT_EQ(finished, 0);
}

TEST(TileJobQueue, CompletionsQueuedForADeadQueueDoNothing) {
    HeldPosts posts;
    int finished = 0;
    {
        // The inner scope destroys the queue while its completion is still held in posts, so the
        // task runs later with no queue behind it.
        TileJobQueue queue(posts.poster());
        queue.addOperation(MakeTileJob([](const TileJob&) {}, [&] { ++finished; }));
        queue.waitUntilAllOperationsAreFinished();
    }
    EXPECT_EQ(posts.runAll(), 1);
    EXPECT_EQ(finished, 0);
}

TEST(TileJobQueue, DestructionCancelsAndWaitsForTheRunningJob) {
    HeldPosts posts;
    Gate gate;
    std::atomic<bool> sawCancel{false}, ended{false};
    std::atomic<int> laterRan{0};
    // Declared outside the scope so it can be joined after the queue is gone; destroying a thread
    // that is still joinable ends the program.
    std::thread opener;
    {
        TileJobQueue queue(posts.poster());
        queue.addOperation(MakeTileJob([&](const TileJob& job) {
            gate.enterAndWait();
            sawCancel = job.isCancelled();
            ended = true;
        }));
        queue.addOperation(MakeTileJob([&](const TileJob&) { ++laterRan; }));
        gate.waitEntered();
        // The gate has to be opened from another thread, because this one is about to block in the
        // queue's destructor. The 20 ms delay gives the destructor time to cancel before the job
        // reads its state.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.release();
        });
    }
    EXPECT_TRUE(ended.load()) << "the destructor waited for the running job";
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(laterRan.load(), 0);
    opener.join();
}

TEST(TileJobQueue, QtPosterRunsCompletionsOnTheMainThreadLoop) {
    app_test::EnsureQtApp();
    int finished = 0;
    TileJobQueue queue(grid::QtMainThreadPost());
    const auto mainThread = std::this_thread::get_id();
    queue.addOperation(MakeTileJob([](const TileJob&) {}, [&] {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ++finished;
    }));
    queue.waitUntilAllOperationsAreFinished();
    QElapsedTimer timer;
    timer.start();
    // The completion arrives through the event loop, so events are pumped by hand; after 5 seconds
    // a lost completion fails the check below instead of hanging the test.
    while (finished == 0 && timer.elapsed() < 5000)
        QApplication::processEvents();
    EXPECT_EQ(finished, 1);
}

} // namespace tile_job_queue_test
