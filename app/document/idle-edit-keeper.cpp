/*
 * Waits for a pause in the edits behind one flag-guarded timer: an edit stamps the time, and the
 * timer, when it fires, either waits out the remainder or runs the keep.
 */
#include "app/document/idle-edit-keeper.h"

#include <utility>

IdleEditKeeper::IdleEditKeeper(std::function<int64_t()> now,
                               std::function<void(int64_t, std::function<void()>)> later,
                               std::function<Outcome()> keep)
    : m_now(std::move(now)), m_later(std::move(later)), m_keep(std::move(keep)) {}

void IdleEditKeeper::EditMade() {
    m_lastEditAt = m_now();
    if (m_armed)
        return;
    m_armed = true;
    m_later(kIdleMs, [this] { WhenIdle(); });
}

void IdleEditKeeper::WhenIdle() {
    m_armed = false;
    const int64_t quiet = m_now() - m_lastEditAt;
    if (quiet < kIdleMs) {
        // Still typing: the run stays one edit for Undo until the typing pauses.
        m_armed = true;
        // Edits at 0 and 700: the timer fires at 1000, quiet is 300, so it waits 700 more.
        m_later(kIdleMs - quiet, [this] { WhenIdle(); });
        return;
    }
    if (m_keep() == Outcome::kBusy) {
        m_armed = true;
        m_later(kBusyRetryMs, [this] { WhenIdle(); });
    }
}
