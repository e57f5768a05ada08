// The presentation view's animations (the flip between slide and outline, the notes panel's
// slide, the spinner's fade, the buttons' fades, the find panel, the keyboard's move, the
// document's fade-in after the open), run by name on the scheduler through one runner.
//
// One run per name at a time: a new run of a name ends the running one first, at its end
// values, with its stop told that it did not finish, so that whatever the next command does
// starts from a settled view. Every run's end applies the state the views were told to take;
// the steps between only move towards it. Tests (and the screen when it must be settled at
// once) end every run with FinishAll.
#pragma once

#include "appbase/scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class StagewellAnimations {
public:
    enum class Curve { kLinear, kEaseIn, kEaseOut, kEaseInOut };
    /// One step every this many milliseconds while anything runs.
    static constexpr int64_t kStepMs = 16;

    /// `progress` (0 to 1, after the curve) to apply; the last step is always 1.
    using Step = std::function<void(double progress)>;
    /// The run ended: `finished` when it reached its end by itself or through Finish, false
    /// when another run of its name or Cancel ended it.
    using Stop = std::function<void(bool finished)>;

    /// `scheduler` must outlive the runner.
    explicit StagewellAnimations(IScheduler& scheduler) : m_scheduler(scheduler) {}
    /// Cancels what runs without applying its end: the views go with the runner.
    ~StagewellAnimations();
    StagewellAnimations(const StagewellAnimations&) = delete;
    StagewellAnimations& operator=(const StagewellAnimations&) = delete;

    /// Runs `step` over `durationMs` (0: its end at once) after `delayMs`; `begin` runs when
    /// the delay has passed, before the first step. A run of the same name ends first.
    void Run(const std::string& name, int64_t durationMs, Curve curve, Step step, Stop stop = {},
             int64_t delayMs = 0, std::function<void()> begin = {});
    /// Ends the run of that name now at its end (its begin too, if it was still waiting).
    void Finish(const std::string& name);
    /// Ends every run now at its end, the runs their ends start as well.
    void FinishAll();
    /// Stops the run of that name where it is: a run still waiting never begins.
    void Cancel(const std::string& name);

    bool Running(const std::string& name) const { return m_runs.count(name) != 0; }
    bool AnyRunning() const { return !m_runs.empty(); }
    std::vector<std::string> RunningNames() const;
    /// The curve's value at `t` (0 to 1).
    static double Eased(Curve curve, double t);

private:
    struct Entry {
        int64_t start = 0; // the end of the delay
        int64_t duration = 0;
        Curve curve = Curve::kLinear;
        uint64_t id = 0; // tells a run from a later one of the same name
        bool begun = false;
        std::function<void()> begin;
        Step step;
        Stop stop;
    };
    /// Takes the run out, then applies its end and tells its stop (which may start others).
    void End(const std::string& name, bool finished, bool applyEnd);
    void Tick();
    void UpdateTimer();

    IScheduler& m_scheduler;
    std::map<std::string, Entry> m_runs;
    IScheduler::TaskId m_timer = IScheduler::kNoTask;
    uint64_t m_nextId = 1;
};

/// The names of the presentation view's runs.
namespace StagewellAnimation {
inline constexpr char kSwitchViewMode[] = "SwitchViewMode";
inline constexpr char kShowHideNotes[] = "ShowHideNotesAnimation";
inline constexpr char kShowHideFindOptions[] = "ShowHideFindOptionsView";
inline constexpr char kShowHideSpinner[] = "ShowHideSpinnerView";
inline constexpr char kShowHideExitFullscreenButton[] = "ShowHideExitFullscreenButton";
inline constexpr char kShowHideKeyboardButton[] = "ShowHideKeyboardButton";
inline constexpr char kKeyboardShowHide[] = "KeyboardShowHide";
inline constexpr char kFileOpenFadeIn[] = "SGW_File_Open_Fade_In";

inline constexpr int64_t kSwitchViewModeMs = 500;
inline constexpr int64_t kShowHideNotesMs = 400;
inline constexpr int64_t kShowHideFindOptionsMs = 300;
/// The toolkit's length for an animation that names none (spinner, buttons).
inline constexpr int64_t kDefaultMs = 200;
/// A delayed spinner waits this long, then fades in over kDelayedSpinnerFadeMs.
inline constexpr int64_t kSpinnerDelayMs = 500;
inline constexpr int64_t kDelayedSpinnerFadeMs = 300;
inline constexpr int64_t kFileOpenFadeInMs = 500;
} // namespace StagewellAnimation
