// The word screen caret's blink, free of the toolkit: the caret's opacity follows a linear fade
// from 1 to 0 and back over one second, begun half-way down (opacity 0.5) at every caret move.
// The caret is drawn only at the fade's turning points, fully off and fully on, so the blink is
// one timer that wakes every half second; between moves nothing else runs for it.
#pragma once

#include "appbase/scheduler.h"

#include <cstdint>
#include <functional>

class CaretBlink {
public:
    /// One fade, 1 to 0 or 0 to 1.
    static constexpr int64_t kFadeMs = 500;
    /// A restart begins this far into the first fade (opacity 0.5).
    static constexpr int64_t kBlinkOffsetMs = 250;
    /// The blink's timer: from one turning point of the fade to the next.
    static constexpr int64_t kIntervalMs = kFadeMs;

    /// `redraw` runs whenever the drawn opacity changes; `scheduler` must outlive the blink.
    CaretBlink(IScheduler& scheduler, std::function<void()> redraw);
    ~CaretBlink();
    CaretBlink(const CaretBlink&) = delete;
    CaretBlink& operator=(const CaretBlink&) = delete;

    /// Starts the blink again from opacity 0.5 on its way down.
    void Restart();
    /// Stops it: the caret stays fully drawn.
    void Stop();
    bool Running() const { return m_task != IScheduler::kNoTask; }
    /// The fade's opacity now (1 when stopped).
    double Opacity() const;
    /// The opacity the caret is drawn with now: 0.5 until the first turning point, then the
    /// fade's value at the last one it passed (0 or 1); 1 when stopped.
    double DrawnOpacity() const;

    /// The fade's opacity `elapsedMs` after a restart.
    static double FadeOpacity(int64_t elapsedMs);

private:
    void Turn();

    IScheduler& m_scheduler;
    std::function<void()> m_redraw;
    IScheduler::TaskId m_task = IScheduler::kNoTask;
    int64_t m_start = 0;
    /// Turning points passed since the restart.
    int64_t m_turns = 0;
};
