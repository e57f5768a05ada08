// Keystrokes as a screen sees them, on long.doc and its tenth laid out at 1024 pixels: a
// character typed, a Backspace and a Return at the start, the middle and the end of the main
// text, each timed from pgw_file_enter_text (or the control character) to the update callback's
// return plus the drawing of the redrawn band into a 1024 by 768 canvas. Beside them in the same
// run: the store's keystroke (BM_WpTextTypingAtEnd). And the undo of a 1,000-character typing
// run. Aims: every keystroke under 5 ms at both sizes; 2,000 keystrokes leave the resident set
// where it was (rss_growth_MiB near 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wp-bench-env.h"
#include "wp-screen.h"

namespace {

using wpbench::DocPath;
using wpbench::FindBenchDoc;
using wpbench::Utf16;

using wpbench::kScreenHeight;
using wpbench::kScreenWidth;
constexpr int64_t kKeystrokes = 2000;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("editing", "engine", false);
    return env;
}

enum Key : int64_t { kType = 0, kBackspace = 1, kReturn = 2 };
enum Where : int64_t { kStart = 0, kMiddle = 1, kEnd = 2 };

/// The document open and laid out as a screen shows it, with a canvas the redrawn band goes
/// into: what callback 2 names is drawn after each keystroke.
struct Screen : wpbench::DrawnScreen {
    bool Open(benchmark::State& state, int64_t percent) {
        return DrawnScreen::Open(state, DocPath(percent), Env());
    }

    /// Puts the caret at `cp` and the screen's top on its line.
    void Place(uint32_t cp) {
        BenchCheck(pgw_file_set_selection(engine, kPgwViewMain, cp, cp), "caret");
        ost_rect rects[3] = {};
        uint32_t count = 0;
        BenchCheck(pgw_pagination_locate_character_range(pagination, kPgwViewMain, cp, cp + 1,
                                                         rects, &count),
                   "locate");
        top = count > 0 ? std::max(0, rects[0].y - kScreenHeight / 2) : 0;
        redraws.clear();
    }
};

/// args: percent of long.doc, key, where.
void BM_WpKeystroke(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    const Key key = Key(state.range(1));
    const uint32_t chars = screen.MainChars();
    // Backspace needs text before the caret for every keystroke.
    const uint32_t low = key == kBackspace ? uint32_t(kKeystrokes) + 1 : 0;
    uint32_t cp = 0;
    switch (Where(state.range(2))) {
    case kStart:
        cp = low;
        break;
    case kMiddle:
        cp = chars / 2;
        break;
    case kEnd:
        cp = chars - 1;
        break;
    }
    screen.Place(cp);
    const auto typed = Utf16("e");
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        switch (key) {
        case kType:
            BenchCheck(pgw_file_enter_text(screen.engine, typed.data()), "typing");
            break;
        case kBackspace:
            BenchCheck(pgw_file_enter_control_character(screen.engine, kPgwControlBackspace, false),
                       "Backspace");
            break;
        case kReturn:
            BenchCheck(pgw_file_enter_control_character(screen.engine, kPgwControlReturn, false),
                       "Return");
            break;
        }
        screen.DrawRedraws();
    }
    state.counters["chars"] = chars;
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

/// One undo of 1,000 characters typed one by one (the typing untimed), through the module
/// interface with the redrawn band drawn.
void BM_WpUndoTypingRun(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    screen.Place(screen.MainChars() / 2);
    const auto typed = Utf16("e");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i)
            BenchCheck(pgw_file_enter_text(screen.engine, typed.data()), "typing");
        screen.redraws.clear();
        state.ResumeTiming();
        BenchCheck(pgw_file_undo(screen.engine), "undo");
        screen.DrawRedraws();
    }
    ReportPeakRss(state);
}

void KeystrokeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "key", "where"});
    for (int64_t percent : {10, 100})
        for (int64_t key : {kType, kBackspace, kReturn})
            for (int64_t where : {kStart, kMiddle, kEnd})
                b->Args({percent, key, where});
}

} // namespace

BENCHMARK(BM_WpKeystroke)
    ->Apply(KeystrokeArgs)
    ->Iterations(kKeystrokes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WpUndoTypingRun)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
