/*
 * Keeps named runs in a map and drives them from a single repeating scheduler task, which
 * UpdateTimer starts and stops as the map fills and empties. Run adds an entry, Tick steps it by
 * the clock, and End takes it out again, whether it ran its course, was finished, cancelled or
 * replaced. Callbacks may call back into the runner, so no reference into the map can be trusted
 * across them.
 */
#include "app/slides/stagewell-animations.h"

#include <algorithm>
#include <utility>

StagewellAnimations::~StagewellAnimations() {
    if (m_timer != IScheduler::kNoTask)
        m_scheduler.Cancel(m_timer);
}

double StagewellAnimations::Eased(Curve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case Curve::kEaseIn:
        return t * t;
    case Curve::kEaseOut:
        return 1 - (1 - t) * (1 - t);
    case Curve::kEaseInOut:
        // The two halves meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
        return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case Curve::kLinear:
        break;
    }
    return t;
}

void StagewellAnimations::Run(const std::string& name, int64_t durationMs, Curve curve, Step step,
                              Stop stop, int64_t delayMs, std::function<void()> begin) {
    if (Running(name))
        End(name, false, true);
    Entry run;
    run.id = m_nextId++;
    run.start = m_scheduler.NowMs() + std::max<int64_t>(0, delayMs);
    run.duration = std::max<int64_t>(0, durationMs);
    run.curve = curve;
    run.begin = std::move(begin);
    run.step = std::move(step);
    run.stop = std::move(stop);
    // Such a run never enters the map, so Running stays false for it; a zero duration with a delay
    // does enter, and Tick ends it once the delay has passed.
    if (delayMs <= 0 && run.duration == 0) {
        // Nothing to wait for: begin, end and stop now.
        if (run.begin)
            run.begin();
        if (run.step)
            run.step(1);
        if (run.stop)
            run.stop(true);
        return;
    }
    if (delayMs <= 0) {
        run.begun = true;
        if (run.begin)
            run.begin();
        if (run.step)
            run.step(0);
    }
    m_runs[name] = std::move(run);
    UpdateTimer();
}

void StagewellAnimations::End(const std::string& name, bool finished, bool applyEnd) {
    auto found = m_runs.find(name);
    if (found == m_runs.end())
        return;
    // The entry leaves the map before its callbacks run, so they can start a new run of this name.
    // `name` may be the map's own key, as FinishAll passes it, so it must not be used after the
    // erase.
    Entry run = std::move(found->second);
    m_runs.erase(found);
    if (applyEnd) {
        if (!run.begun && run.begin)
            run.begin();
        if (run.step)
            run.step(1);
    }
    if (run.stop)
        run.stop(finished);
    UpdateTimer();
}

void StagewellAnimations::Finish(const std::string& name) {
    End(name, true, true);
}

void StagewellAnimations::FinishAll() {
    // An end may start further runs (the spinner's fade after its delay, say): those end too,
    // within a bound so that two ends that start each other cannot loop.
    for (int round = 0; round < 64 && !m_runs.empty(); ++round)
        End(m_runs.begin()->first, true, true);
}

void StagewellAnimations::Cancel(const std::string& name) {
    End(name, false, false);
}

std::vector<std::string> StagewellAnimations::RunningNames() const {
    std::vector<std::string> names;
    for (const auto& [name, run] : m_runs)
        names.push_back(name);
    return names;
}

void StagewellAnimations::UpdateTimer() {
    if (m_runs.empty() && m_timer != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_timer);
        m_timer = IScheduler::kNoTask;
    } else if (!m_runs.empty() && m_timer == IScheduler::kNoTask) {
        m_timer = m_scheduler.Every(kStepMs, [this] { Tick(); });
    }
}

void StagewellAnimations::Tick() {
    const int64_t now = m_scheduler.NowMs();
    std::vector<std::pair<std::string, uint64_t>> ended;
    // Steps may start or end other runs: walk a copy of the names.
    for (const std::string& name : RunningNames()) {
        auto found = m_runs.find(name);
        if (found == m_runs.end())
            continue;
        Entry& run = found->second;
        if (now < run.start)
            continue;
        if (!run.begun) {
            run.begun = true;
            if (run.begin)
                run.begin();
            // begin may have ended or replaced this run, which leaves `run` dangling, so the entry
            // is looked up again.
            found = m_runs.find(name);
            if (found == m_runs.end())
                continue;
        }
        Entry& current = found->second;
        const double t =
            current.duration > 0 ? double(now - current.start) / double(current.duration) : 1.0;
        // Only noted here: End gives the exact final step of 1 after the walk. With a duration of
        // 500, 125 ms after start gives t = 0.25, and 510 ms lands here.
        if (t >= 1) {
            ended.emplace_back(name, current.id);
            continue;
        }
        if (current.step)
            current.step(Eased(current.curve, t));
    }
    for (const auto& [name, id] : ended) {
        // An earlier end may have replaced the run with a new one of the same name.
        const auto found = m_runs.find(name);
        if (found != m_runs.end() && found->second.id == id)
            End(name, true, true);
    }
}
