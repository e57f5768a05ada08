// Caret and pointer navigation as a screen sees it, on long.doc and its tenth laid out at 1024
// pixels: a caret move down through 1,000 lines and right through 10,000 characters, and a press,
// a drag across 50 lines and a release, each step timed through the module interface with the
// drawing of the band its update commands name into a 1024 by 768 canvas. Beside them in the
// same run, the floors: a selection set directly on the same lines (no navigation), with the
// same drawing, and one whole screen drawn (what a long drag step redraws at most). Each runs at
// the document's start and its end: the aims are under 1 ms per move or drag step, the same at both
// ends and both sizes, and no growth of the resident set (rss_growth_MiB near 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"
#include "wp-screen.h"

namespace {

using wpbench::DocPath;
using wpbench::FindBenchDoc;
using wpbench::Utf16;

using wpbench::kScreenHeight;
using wpbench::kScreenWidth;
constexpr int64_t kLinesDown = 1000;
constexpr int64_t kCharsRight = 10000;
constexpr int32_t kDragLines = 50;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("navigation", "engine", false);
    return env;
}

enum Where : int64_t { kStart = 0, kEnd = 1 };

/// The document open and laid out as a screen shows it; the redraws named by the update
/// commands are drawn into an off-screen canvas whose top follows the caret.
struct Screen : wpbench::DrawnScreen {
    bool Open(benchmark::State& state, int64_t percent) {
        return DrawnScreen::Open(state, DocPath(percent), Env());
    }
    /// The caret's rectangle (x, y of its line).
    ost_rect Caret() {
        pgw_view_mode view = kPgwViewMain;
        ost_rect rect{};
        BenchCheck(pgw_pagination_get_cursor_location(pagination, &view, &rect), "caret");
        return rect;
    }
    void Place(uint32_t cp) {
        BenchCheck(pgw_file_set_selection(engine, kPgwViewMain, cp, cp), "caret");
        Follow(Caret());
        redraws.clear();
    }
    /// Keeps the point inside the canvas, as a screen scrolls after the caret.
    void Follow(const ost_rect& at) {
        if (at.y >= 0 && (at.y < top || at.y + at.height > top + kScreenHeight))
            top = std::max(0, at.y - kScreenHeight / 2);
    }
    void Move(pgw_move_direction_type direction) {
        BenchCheck(
            pgw_pagination_move_insertion_point(pagination, direction, pgw_navigation_flags(0)),
            "move");
    }
};

/// Where a run of `steps` moves of `direction` starts: the story's start, or far enough before
/// its end for the run to fit (found by moving back from the end, untimed).
void PlaceFor(Screen& screen, Where where, pgw_move_direction_type back, int64_t steps) {
    if (where == kStart) {
        screen.Place(0);
        return;
    }
    screen.Place(screen.MainChars() - 1);
    for (int64_t i = 0; i < steps + 10; ++i)
        screen.Move(back);
    screen.Follow(screen.Caret());
    screen.redraws.clear();
}

/// args: percent of long.doc, where. One move down (or right) and its drawing per iteration.
void BM_WpCaretMove(benchmark::State& state, pgw_move_direction_type direction,
                    pgw_move_direction_type back, int64_t steps) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    PlaceFor(screen, Where(state.range(1)), back, steps);
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        screen.Move(direction);
        screen.Follow(screen.Caret());
        screen.DrawRedraws();
    }
    state.counters["chars"] = screen.MainChars();
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

void BM_WpCaretDown(benchmark::State& state) {
    BM_WpCaretMove(state, kPgwMoveDown, kPgwMoveUp, kLinesDown);
}
void BM_WpCaretRight(benchmark::State& state) {
    BM_WpCaretMove(state, kPgwMoveRight, kPgwMoveLeft, kCharsRight);
}

/// The floor beside the moves: the caret set directly, line after line, with the same
/// drawing. The targets are found untimed by moving down first.
void BM_WpCaretSetFloor(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    PlaceFor(screen, Where(state.range(1)), kPgwMoveUp, kLinesDown);
    std::vector<uint32_t> targets;
    for (int64_t i = 0; i < kLinesDown; ++i) {
        screen.Move(kPgwMoveDown);
        pgw_view_mode view = kPgwViewMain;
        uint32_t start = 0, end = 0;
        BenchCheck(pgw_file_get_selection(screen.engine, &view, &start, &end, nullptr), "read");
        targets.push_back(end);
    }
    screen.Place(targets.front());
    size_t next = 0;
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        const uint32_t cp = targets[next++ % targets.size()];
        BenchCheck(pgw_file_set_selection(screen.engine, kPgwViewMain, cp, cp), "caret");
        screen.Follow(screen.Caret());
        screen.DrawRedraws();
    }
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

/// args: percent, where. One iteration: a press, 50 drag steps a line apart, a release, each
/// with its drawing; the step time is the iteration's over 52.
void BM_WpPressDragRelease(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    PlaceFor(screen, Where(state.range(1)), kPgwMoveUp, kDragLines + 5);
    const ost_rect caret = screen.Caret();
    const int32_t x = 200, y = caret.y + caret.height / 2;
    const int32_t line = std::max(1, caret.height);
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        bool changed = false;
        BenchCheck(pgw_pagination_mouse_down(screen.pagination, kPgwViewMain, kPgwMouseSingle, x, y,
                                             &changed),
                   "press");
        screen.DrawRedraws();
        for (int32_t i = 1; i <= kDragLines; ++i) {
            BenchCheck(pgw_pagination_mouse_move(screen.pagination, x, y + i * line, &changed),
                       "drag");
            screen.DrawRedraws();
        }
        BenchCheck(pgw_pagination_mouse_up(screen.pagination, x, y + kDragLines * line, &changed),
                   "release");
        screen.DrawRedraws();
    }
    state.counters["step_us"] =
        benchmark::Counter(double(kDragLines + 2), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

/// The floor beside the drag: one whole screen drawn, which is what a drag step across many
/// lines redraws at most.
void BM_WpScreenRenderFloor(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    PlaceFor(screen, Where(state.range(1)), kPgwMoveUp, kDragLines + 5);
    const ost_rect clip{0, 0, kScreenWidth, kScreenHeight};
    for (auto _ : state)
        BenchCheck(pgw_pagination_render(screen.pagination, kPgwViewMain, 0, screen.top,
                                         screen.canvas, kScreenWidth, kScreenHeight, &clip),
                   "render");
    ReportPeakRss(state);
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "where"});
    for (int64_t percent : {10, 100})
        for (int64_t where : {kStart, kEnd})
            b->Args({percent, where});
}

} // namespace

BENCHMARK(BM_WpCaretDown)->Apply(Args)->Iterations(kLinesDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WpCaretRight)->Apply(Args)->Iterations(kCharsRight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WpCaretSetFloor)->Apply(Args)->Iterations(kLinesDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WpScreenRenderFloor)->Apply(Args)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WpPressDragRelease)->Apply(Args)->Iterations(20)->Unit(benchmark::kMillisecond);
