// IdleEditKeeper: asks a document's engine to keep its edits for crash recovery once the typing
// pauses. Keeping ends the engine's run of changes, so it waits for a second without edits:
// typing goes on as one step for Undo, and what was typed before a pause survives a crash.
#pragma once

#include <cstdint>
#include <functional>

class IdleEditKeeper {
public:
    /// What a keep came to: done (kept, or failed in a way a retry would not mend), or busy
    /// (another task holds the document), asked again shortly.
    enum class Outcome { kDone, kBusy };
    /// `now` is the scheduler's clock; `later` runs a task after a delay on the main thread
    /// (cancelled with the screen's other tasks, when `Disarm` is called too); `keep` asks the
    /// engine.
    IdleEditKeeper(std::function<int64_t()> now,
                   std::function<void(int64_t delayMs, std::function<void()> task)> later,
                   std::function<Outcome()> keep);

    static constexpr int64_t kIdleMs = 1000;
    static constexpr int64_t kBusyRetryMs = 250;

    /// On the main thread after every edit.
    void EditMade();
    /// The scheduled keep was cancelled with the screen's tasks.
    void Disarm() { m_armed = false; }

private:
    void WhenIdle();

    std::function<int64_t()> m_now;
    std::function<void(int64_t, std::function<void()>)> m_later;
    std::function<Outcome()> m_keep;
    bool m_armed = false;
    int64_t m_lastEditAt = 0;
};
