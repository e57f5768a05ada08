#include "app/wordproc/caret-blink.h"

#include <utility>

CaretBlink::CaretBlink(IScheduler& scheduler, std::function<void()> redraw)
    : m_scheduler(scheduler), m_redraw(std::move(redraw)) {}

CaretBlink::~CaretBlink() {
    if (m_task != IScheduler::kNoTask)
        m_scheduler.Cancel(m_task);
}

double CaretBlink::FadeOpacity(int64_t elapsedMs) {
    // Linear 1 -> 0 over one fade, back to 1 over the next; the sequence starts part-way down.
    const int64_t cycle = 2 * kFadeMs;
    const int64_t t = ((elapsedMs + kBlinkOffsetMs) % cycle + cycle) % cycle;
    return t < kFadeMs ? 1.0 - double(t) / kFadeMs : double(t - kFadeMs) / kFadeMs;
}

void CaretBlink::Restart() {
    if (m_task != IScheduler::kNoTask)
        m_scheduler.Cancel(m_task);
    m_start = m_scheduler.NowMs();
    m_turns = 0;
    // The first turning point comes a quarter of a cycle in; from there one every fade.
    m_task = m_scheduler.After(kFadeMs - kBlinkOffsetMs, [this] {
        m_task = m_scheduler.Every(kIntervalMs, [this] { Turn(); });
        Turn();
    });
    if (m_redraw)
        m_redraw();
}

void CaretBlink::Stop() {
    if (m_task != IScheduler::kNoTask)
        m_scheduler.Cancel(m_task);
    m_task = IScheduler::kNoTask;
    if (m_redraw)
        m_redraw();
}

void CaretBlink::Turn() {
    ++m_turns;
    if (m_redraw)
        m_redraw();
}

double CaretBlink::Opacity() const {
    return Running() ? FadeOpacity(m_scheduler.NowMs() - m_start) : 1.0;
}

double CaretBlink::DrawnOpacity() const {
    if (!Running())
        return 1.0;
    if (m_turns == 0)
        return FadeOpacity(0);
    return FadeOpacity(kFadeMs - kBlinkOffsetMs + (m_turns - 1) * kIntervalMs);
}
