// A selection pin dragged as the word screen's gestures drive it, on long.doc and its tenth laid
// out at 1024 pixels: each step is the gesture's press at the fixed start, move and release at
// the finger, then the drawing of the band its update commands name, as BM_WpPressDragRelease
// draws it (run beside it: its step_us is the floor of one drag step). Aim: a step with its
// drawing within one 60 Hz frame (16 ms), the same at both ends and sizes.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "appbase/scheduler.h"
#include "app/wordproc/gestures.h"
#include "bench-memory.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"
#include "wp-screen.h"

namespace {

using pagewell::PointF;

constexpr int32_t kDragLines = 50;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("gestures", "engine", false);
    return env;
}

/// The benchmark's layout as the gestures' engine (one thread: no lock to take).
class LayoutEngine : public pagewell::IPointerEngine {
public:
    explicit LayoutEngine(pgw_pagination* p) : m_p(p) {}
    void lock() override {}
    void unlock() override {}
    ResultCode mouseDown(int32_t flags, int32_t x, int32_t y) override {
        bool changed = false;
        return pgw_pagination_mouse_down(m_p, kPgwViewMain, pgw_mouse_flags(flags), x, y, &changed);
    }
    ResultCode mouseMove(int32_t x, int32_t y) override {
        bool changed = false;
        return pgw_pagination_mouse_move(m_p, x, y, &changed);
    }
    ResultCode mouseUp(int32_t x, int32_t y) override {
        bool changed = false;
        return pgw_pagination_mouse_up(m_p, x, y, &changed);
    }
    ResultCode clickInfo(int32_t x, int32_t y, const pgw_click_info** info) override {
        pgw_click_info* found = nullptr;
        const ResultCode rc = pgw_pagination_get_click_info(m_p, kPgwViewMain, x, y, &found);
        *info = found;
        return rc;
    }

private:
    pgw_pagination* m_p;
};

/// A screen of scale 1 whose scroll view never reaches an edge (no autoscroll in the way).
class BenchHost : public pagewell::IGestureHost {
public:
    double screenScale() const override { return 1; }
    uint32_t selectionStart() const override { return 0; }
    uint32_t selectionEnd() const override { return 1; }
    bool textEntryIsFirstResponder() const override { return true; }
    RectF scrollViewFrame() const override { return {-1e7, -1e7, 2e7, 2e7}; }
    PointF contentOffset() const override { return {0, 0}; }
    SizeF contentSize() const override { return {2e7, 2e7}; }
    void setContentOffset(PointF) override {}
    PointF tileContainerToRoot(PointF p) const override { return p; }
    PointF rootToTileContainer(PointF p) const override { return p; }
    bool isStartPin(pagewell::PinHandle pin) const override { return pin == &startPin; }
    PointF selectionTopLeft() const override { return topLeft; }
    PointF selectionBottomRightInclusive() const override { return topLeft; }
    int startPin = 0, endPin = 0;
    PointF topLeft;
};

/// args: percent of long.doc, where (0 start, 1 end). One iteration: one end-pin drag step a
/// line further (back up after 50) with its drawing.
void BM_WsPinDragStep(benchmark::State& state) {
    wpbench::DrawnScreen screen;
    if (!screen.Open(state, wpbench::DocPath(state.range(0)), Env()))
        return;
    uint32_t cp = 0;
    if (state.range(1) == 1) {
        cp = screen.MainChars() - 1;
        BenchCheck(pgw_file_set_selection(screen.engine, kPgwViewMain, cp, cp), "caret");
        for (int i = 0; i < kDragLines + 10; ++i)
            BenchCheck(pgw_pagination_move_insertion_point(screen.pagination, kPgwMoveUp,
                                                           pgw_navigation_flags(0)),
                       "up");
    } else {
        BenchCheck(pgw_file_set_selection(screen.engine, kPgwViewMain, 0, 0), "caret");
    }
    pgw_view_mode view = kPgwViewMain;
    ost_rect caret{};
    BenchCheck(pgw_pagination_get_cursor_location(screen.pagination, &view, &caret), "where");
    screen.top = std::max(0, caret.y - wpbench::kScreenHeight / 4);
    screen.redraws.clear();

    LayoutEngine engine(screen.pagination);
    BenchHost host;
    host.topLeft = {double(caret.x), double(caret.y + caret.height / 2)};
    ManualScheduler clock;
    pagewell::Gestures gestures(engine, host, clock);
    const int32_t line = std::max(1, caret.height);
    gestures.didBeginDraggingPin(&host.endPin);
    int step = 0;
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        step = step % kDragLines + 1;
        gestures.didDragSelectionPin(&host.endPin, {200, host.topLeft.y + double(step) * line});
        screen.DrawRedraws();
    }
    gestures.didEndDraggingPin();
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "where"});
    for (int64_t percent : {10, 100})
        for (int64_t where : {0, 1})
            b->Args({percent, where});
}

} // namespace

BENCHMARK(BM_WsPinDragStep)->Apply(Args)->Iterations(200)->Unit(benchmark::kMicrosecond);
