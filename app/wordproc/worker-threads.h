// The threads a screen starts for work that must not hold up its main thread (opening a
// document, a find step). Each is joined, never detached: a worker may hold the last reference
// to the screen's file object, and one left running when its owner went would release the
// engine after the process had begun to exit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class WorkerThreads {
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    /// Waits for every worker still running.
    ~WorkerThreads() { JoinAll(); }

    /// Runs `work` on a new thread. What `work` holds is released before the thread counts as
    /// finished. Threads already finished are joined first, so that the list stays short.
    void Start(std::function<void()> work) {
        JoinFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), done]() mutable {
            work();
            work = nullptr;
            done->store(true, std::memory_order_release);
        });
        m_entries.push_back(Entry{std::move(thread), std::move(done)});
    }

    /// Waits for every worker; called by the owner before it lets go of what they use.
    void JoinAll() {
        for (Entry& entry : m_entries)
            if (entry.thread.joinable())
                entry.thread.join();
        m_entries.clear();
    }

    /// Workers started and not yet joined (finished ones included until the next Start).
    size_t Count() const { return m_entries.size(); }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void JoinFinished() {
        std::vector<Entry> running;
        for (Entry& entry : m_entries) {
            if (entry.done->load(std::memory_order_acquire))
                entry.thread.join();
            else
                running.push_back(std::move(entry));
        }
        m_entries = std::move(running);
    }

    std::vector<Entry> m_entries;
};
