// The outline view through the engine's module interface on decks of 50, 500 and 1,000 slides
// written directly (slides-bench-decks.h: a title and three body paragraphs of placeholder
// words on every slide), with the pinned fonts, on a 1024 x 768 bitmap canvas: a typed character to
// the repaint of what it changed (sgw_file_enter_text, then sgw_update_view of the caret's line),
// a caret move (right, then left back), and showing a selection on the last slide from the
// first; beside them in the same run, a fresh layout and drawing of the same first screen.
// Aims: typing under 5 ms and under 1/4 of the fresh screen, a caret move under 1 ms, showing
// the last slide under 20 ms; time and heap peak flat across the three sizes (within 1 MiB).
// A deck is opened once per size, before the measured runs, so heap_peak_KiB is the measured
// step's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench-memory.h"
#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides-bench-decks.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/engine-view.h"
#include "slides/engine/pres-text-view.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/render-domain.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw.h"
#include "slides/engine/view-lines.h"
#include "slides/engine/window.h"

namespace bench_slides_views {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

/// A deck open through the module interface, its outline on a 1024 x 768 canvas, editing on.
struct ViewDeck {
    std::string root;
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    sgw_file* file = nullptr;

    int64_t slides = 0;

    /// A copy of the benchmark deck of `slides` slides, opened with its outline on the canvas.
    bool Open(benchmark::State& state, int64_t count) {
        const std::string source = slides_bench::OutlineDeckPath(state, count);
        if (source.empty())
            return false;
        ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 1);
        BenchCheck(ScratchCreateUniqueFolder("bench-slides-views", &root), "the folder");
        ScratchSetRoot((root + "/scratch").c_str());
        const std::string path = root + "/deck.ppt";
        std::error_code error;
        std::filesystem::copy_file(source, path, error);
        BenchCheck(error ? 1 : 0, "the deck's copy");
        const std::u16string wide(path.begin(), path.end());
        fonts = new DFontManagerQuartz;
        BenchCheck(fonts->Init(), "the fonts");
        canvas = new DCanvasQuartzBitmap;
        DRect area{0, 0, kWidth, kHeight};
        BenchCheck(canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, fonts), "the canvas");
        BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
        BenchCheck(sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                      nullptr, nullptr, nullptr),
                   "the open");
        BenchCheck(sgw_file_set_canvas_buffer(file, bos::kSgwViewOutline, canvas, kWidth, kHeight),
                   "the outline's canvas");
        SgwEngineOf(file)->GetAppState()->SetAppEditMode(bos::kAppEditModeEdit);
        BenchCheck(sgw_file_set_selection(file, bos::kSgwViewOutline, 0, 0), "the first title");
        int found = 0;
        BenchCheck(sgw_get_slide_count(file, &found), "the slide count");
        if (found != count) {
            state.SkipWithError("the deck does not have its size");
            return false;
        }
        slides = count;
        return true;
    }
    uint32_t SlideStart(int slide) {
        uint32_t start = 0, end = 0;
        BenchCheck(
            sgw_file_get_slide_character_range(file, bos::kSgwViewOutline, slide, &start, &end),
            "a slide's range");
        return start;
    }
    bos::DPresTextView* View() {
        bos::DEngineView* view =
            SgwEngineOf(file)->GetActionManager()->GetView(uint32_t(bos::kSgwViewOutline));
        return view ? dynamic_cast<bos::DPresTextView*>(view->GetView()) : nullptr;
    }
    ~ViewDeck() {
        if (file) {
            (void)sgw_file_set_canvas_buffer(file, bos::kSgwViewOutline, nullptr, 0, 0);
            sgw_release_file_instance(&file);
        }
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
        ScratchSetRoot(nullptr);
        if (!root.empty())
            (void)ScratchRemoveFolder(root.c_str());
    }
};

/// The deck of the benchmark's size, opened on first use and kept for the runs that follow
/// (the memory manager's among them); one deck at a time. The last one is closed at exit,
/// before the statics that the engine made while opening it go.
ViewDeck* DeckOf(benchmark::State& state) {
    static ViewDeck* kept = nullptr;
    static bool closing = false;
    if (kept && kept->slides == state.range(0))
        return kept;
    delete kept;
    kept = nullptr;
    auto deck = std::make_unique<ViewDeck>();
    if (!deck->Open(state, state.range(0)))
        return nullptr;
    kept = deck.release();
    if (!closing) {
        // Registered once the first deck is open, so that it runs first at exit.
        closing = true;
        std::atexit([] {
            delete kept;
            kept = nullptr;
        });
    }
    return kept;
}

void BM_SlidesViewsTypeChar(benchmark::State& state) {
    ViewDeck* found = DeckOf(state);
    if (!found)
        return;
    ViewDeck& deck = *found;
    // The caret in the first slide's title, on the first screen.
    const uint32_t at = deck.SlideStart(0) + 3;
    BenchCheck(sgw_file_set_selection(deck.file, bos::kSgwViewOutline, at, at), "the caret");
    const uint16_t letter[2] = {'a', 0};
    // A typed character must reach the text, or the figure measures nothing.
    uint32_t before = 0, after = 0;
    BenchCheck(sgw_file_get_character_count(deck.file, bos::kSgwViewOutline, &before), "count");
    BenchCheck(sgw_file_enter_text(deck.file, letter), "the typing");
    BenchCheck(sgw_file_get_character_count(deck.file, bos::kSgwViewOutline, &after), "count");
    BenchCheck(after == before + 1 ? 0 : 1, "a typed character");
    for (auto _ : state) {
        BenchCheck(sgw_file_enter_text(deck.file, letter), "the typing");
        ost_rect caret[4];
        uint32_t count = 4;
        BenchCheck(sgw_file_get_selection_region(deck.file, caret, &count), "the region");
        const ost_rect r = count ? caret[0] : ost_rect{0, 0, kWidth, 20};
        BenchCheck(sgw_update_view(deck.file, bos::kSgwViewOutline, 0, int(r.y), kWidth,
                                   int(r.height) + 1),
                   "the repaint");
        state.PauseTiming();
        BenchCheck(sgw_file_enter_control_character(deck.file, kSgwCharBackspace, false),
                   "the backspace");
        state.ResumeTiming();
    }
    state.counters["slides"] = double(state.range(0));
}

void BM_SlidesViewsCaretMove(benchmark::State& state) {
    ViewDeck* found = DeckOf(state);
    if (!found)
        return;
    ViewDeck& deck = *found;
    const uint32_t at = deck.SlideStart(1) + 2;
    BenchCheck(sgw_file_set_selection(deck.file, bos::kSgwViewOutline, at, at), "the caret");
    for (auto _ : state) {
        // Right, then left back: two moves per iteration.
        BenchCheck(sgw_file_move_insertion_point(deck.file, kSgwMoveRight,
                                                 sgw_navigation_flags(0)),
                   "a move");
        BenchCheck(sgw_file_move_insertion_point(deck.file, kSgwMoveLeft,
                                                 sgw_navigation_flags(0)),
                   "a move");
    }
    state.counters["slides"] = double(state.range(0));
    state.counters["moves"] = 2;
}

void BM_SlidesViewsShowLastSlide(benchmark::State& state) {
    ViewDeck* found = DeckOf(state);
    if (!found)
        return;
    ViewDeck& deck = *found;
    int count = 0;
    BenchCheck(sgw_get_slide_count(deck.file, &count), "the slide count");
    const uint32_t last = deck.SlideStart(count - 1);
    bos::DEngineView* view =
        SgwEngineOf(deck.file)->GetActionManager()->GetView(uint32_t(bos::kSgwViewOutline));
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(view->GoToSlide(0), "back to the first slide");
        BenchCheck(sgw_file_set_selection(deck.file, bos::kSgwViewOutline, last, last),
                   "the selection");
        state.ResumeTiming();
        DRect* rects = nullptr;
        unsigned n = 0;
        BenchCheck(view->ScrollToSelection(&rects, &n), "the show");
        std::free(rects);
    }
    state.counters["slides"] = double(state.range(0));
}

/// The same first screen laid out and drawn from scratch, as the measure to beat.
void BM_SlidesViewsFreshScreen(benchmark::State& state) {
    ViewDeck* found = DeckOf(state);
    if (!found)
        return;
    ViewDeck& deck = *found;
    bos::DPresTextView* view = deck.View();
    BenchCheck(view ? 0 : 1, "the outline view");
    DRect area{0, 0, kWidth, kHeight};
    auto* fresh = new DCanvasQuartzBitmap;
    BenchCheck(fresh->Init(&area, DCanvasQuartzBitmap::kDepth32, deck.fonts), "the canvas");
    bos::DResourceManagerCocoaTouch resources;
    bos::DCanvasManagerCocoaTouch manager;
    BenchCheck(manager.Init(&resources, fresh, deck.fonts, area, area), "the canvas manager");
    BenchCheck(manager.SetDpi(72), "the resolution");
    BenchCheck(manager.LoadDisplayOptions(kWidth, kHeight), "the display options");
    bos::DCanvasRenderCanvas layout(&manager);
    for (auto _ : state) {
        BenchCheck(bos::DrawViewScreen(view->GetDomain(), &layout, area,
                                       manager.GetMetrics().margin, 0, 0, true, nullptr),
                   "the fresh screen");
    }
    (void)fresh->ReleaseCanvas();
    state.counters["slides"] = double(state.range(0));
}

BENCHMARK(BM_SlidesViewsTypeChar)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesViewsCaretMove)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesViewsShowLastSlide)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesViewsFreshScreen)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace bench_slides_views
