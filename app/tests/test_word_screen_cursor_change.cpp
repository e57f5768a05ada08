// The word screen's caret report, set and cleared on the main thread while a find worker calls
// it: clearing waits for a worker's call under way, whatever the callback reached is never used
// after it was cleared, and the main thread's own calls take no lock a worker could be waiting
// on. The ThreadSanitizer build runs these tests too.
#include "app/wordproc/cross-thread-callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace test_word_screen_cursor_change {

using namespace std::chrono_literals;

/// Spins (yielding) until `flag` is set or two seconds pass; answers whether it was set.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/// Takes `mutex` if it comes free within two seconds (polled: ThreadSanitizer does not follow
/// the timed waits of std::timed_mutex).
bool TryLockForAWhile(std::mutex& mutex) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WordScreenCursorChange, ClearingWaitsForAWorkersCallUnderWay) {
    CrossThreadCallback<bool> slot;
    std::atomic<bool> entered{false}, release{false}, returned{false};
    slot = [&](bool) {
        entered = true;
        (void)WaitFor(release);
        returned = true;
    };
    std::thread worker([&] { slot(true); });
    ASSERT_TRUE(WaitFor(entered));
    // The call is let go a moment after the clear begins: a clear that does not wait comes
    // back first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(30ms);
        release = true;
    });
    slot = nullptr;
    EXPECT_TRUE(returned.load()) << "the clear came back while the worker was in the callback";
    EXPECT_FALSE(bool(slot));
    releaser.join();
    worker.join();
}

TEST(WordScreenCursorChange, WhatTheCallbackReachesMayGoOnceItIsCleared) {
    // As the screen does when it goes: clear the report, then free what it points at, while a
    // worker keeps reporting.
    CrossThreadCallback<bool> slot;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread worker([&] {
        while (!stop.load()) {
            slot(true); // an empty slot does nothing
            calls++;
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto caret = std::make_unique<int>(0);
        int* seen = caret.get();
        slot = [seen](bool flag) { *seen += flag ? 1 : 0; };
        // Let the worker come round at least once while it is set.
        const int before = calls.load();
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (calls.load() < before + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        slot = nullptr;
        caret.reset(); // AddressSanitizer reports a call still reaching it
    }
    stop = true;
    worker.join();
    EXPECT_GT(calls.load(), 200);
}

TEST(WordScreenCursorChange, TheOwnersCallTakesNoLockAWorkerWaitsOn) {
    // The main thread's callback takes the file lock; a worker holding that lock reports the
    // caret. Were the main thread's call made under the slot's lock, each would wait for the
    // other.
    CrossThreadCallback<bool> slot;
    std::mutex fileLock;
    std::atomic<bool> ownerInside{false}, workerHolds{false}, workerReported{false};
    bool tookTheLock = false;
    std::thread worker;
    slot = [&](bool) {
        if (!ownerInside.exchange(true)) { // the owner's call; the worker's below does nothing
            worker = std::thread([&] {
                std::lock_guard<std::mutex> hold(fileLock);
                workerHolds = true;
                slot(true); // the owner is still inside its own call
                workerReported = true;
            });
            (void)WaitFor(workerHolds);
            tookTheLock = TryLockForAWhile(fileLock);
            if (tookTheLock)
                fileLock.unlock();
        }
    };
    slot(true);
    worker.join();
    EXPECT_TRUE(tookTheLock) << "the owner's call and the worker's waited for each other";
    EXPECT_TRUE(workerReported.load());
}

TEST(WordScreenCursorChange, TheOwnerMayClearTheCallbackFromInsideIt) {
    CrossThreadCallback<bool> slot;
    auto state = std::make_shared<int>(0);
    int afterClear = -1;
    slot = [&slot, state, &afterClear](bool) {
        slot = nullptr;
        // The callback being run is still whole: its captures outlive the clear.
        afterClear = ++*state;
    };
    slot(true);
    EXPECT_EQ(afterClear, 1);
    EXPECT_FALSE(bool(slot));
    slot(true); // cleared: nothing
    EXPECT_EQ(*state, 1);
}

} // namespace test_word_screen_cursor_change
