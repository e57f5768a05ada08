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
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wp-bench-env.h"

namespace {

using wpbench::DocPath;
using wpbench::FindBenchDoc;
using wpbench::Utf16;

constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 768;
constexpr int64_t kKeystrokes = 2000;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("editing", "engine", false);
    return env;
}

enum Key : int64_t { kType = 0, kBackspace = 1, kReturn = 2 };
enum Where : int64_t { kStart = 0, kMiddle = 1, kEnd = 2 };

/// The document open and laid out as a screen shows it, with a canvas the redrawn band goes
/// into: what callback 2 names is drawn after each keystroke.
struct Screen : wpbench::LaidOutDocument {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartz* canvas = nullptr;
    std::vector<ost_rect> redraws;
    int32_t top = 0;

    bool Open(benchmark::State& state, int64_t percent) {
        if (!LaidOutDocument::Open(state, DocPath(percent), Env(), true,
                                   reinterpret_cast<pgw_callback_function>(&OnCommands), this,
                                   kScreenHeight))
            return false;
        fonts = new DFontManagerQuartz;
        BenchCheck(fonts->Init(), "fonts");
        canvas = new DCanvasQuartz;
        BenchCheck(
            canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, kScreenWidth, kScreenHeight}, fonts),
            "canvas");
        return true;
    }
    ~Screen() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }

    uint32_t MainChars() {
        uint32_t start = 0, end = 0;
        BenchCheck(pgw_file_get_character_count(engine, kPgwViewMain, &start, &end), "count");
        return end - start;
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

    /// Draws the rectangles named since the last call.
    void DrawRedraws() {
        for (const ost_rect& r : redraws) {
            const int32_t y0 = std::max(r.y - top, 0);
            const int32_t y1 = std::min(r.y + r.height - top, kScreenHeight);
            if (y1 <= y0)
                continue;
            const ost_rect clip{0, y0, kScreenWidth, y1 - y0};
            BenchCheck(pgw_pagination_render(pagination, kPgwViewMain, 0, top, canvas, kScreenWidth,
                                             kScreenHeight, &clip),
                       "render");
        }
        redraws.clear();
    }

    static void OnCommands(pgw_pagination*, const pgw_update_command* commands, uint32_t count,
                           const void* context) {
        auto* self = static_cast<Screen*>(const_cast<void*>(context));
        for (uint32_t i = 0; i < count; ++i)
            if (commands[i].type == kPgwUpdateRedraw && commands[i].view == kPgwViewMain)
                self->redraws.push_back(commands[i].rect);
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
