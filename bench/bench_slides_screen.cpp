// The presentation screen's slide and outline on the benchmark decks (deck-50 and deck-500 of
// `ninja slides_bench_decks`, .ppt and .pptx): the first slide on screen after the open (the
// open, the one-slide file, and its slide drawn from that file at 1024 x 768 by the slide
// view's renderer), beside LibreOffice's --convert-to pdf of the same deck in the same run
// (deck-1 gives its start-up); the next slide shown (one-slide file and drawing, the deck
// open); the outline's first draw at 1024 x 1536 and a recentring (the engine scrolled by a
// screenful and the outline drawn again), also on the decks whose slide lists hold a title and
// three wrapped body paragraphs a slide (kind 2), so that the outline draws real text; each
// outline figure carries the outline's character count. Aims: the first slide under 1/10 of LibreOffice's
// time and its peak RSS under a third of LibreOffice's, growing under 10 MiB from 50 to 500
// slides; the next slide under 100 ms; the outline's draw and recentring under 20 ms each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/slides/slide-file-renderer.h"
#include "bench-memory.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "libreoffice-load.h"
#include "slides-bench-decks.h"
#include "slides/engine/sgw.h"

namespace bench_slides_screen {

using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

constexpr int kSlideWidth = 1024, kSlideHeight = 768;
constexpr int kOutlineWidth = 1024, kOutlineHeight = 1536;

const char* Extension(benchmark::State& state) {
    return state.range(1) ? ".pptx" : ".ppt";
}

/// The outline benchmarks' deck: kind 0 .ppt, 1 .pptx, 2 the .ppt whose outline holds text.
std::string OutlinePath(benchmark::State& state) {
    if (state.range(1) == 2)
        return slides_bench::OutlineDeckPath(state, state.range(0));
    return slides_bench::DeckPath(state.range(0), Extension(state));
}

/// The outline's length, as a counter beside the time.
void ReportOutlineCharacters(benchmark::State& state, sgw_file* file) {
    uint32_t count = 0;
    if (sgw_file_get_character_count(file, kSgwViewOutline, &count) == kResultOk)
        state.counters["outline_chars"] = double(count);
}

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

/// An open deck with its own scratch folder.
struct Deck {
    sgw_file* file = nullptr;
    explicit Deck(const std::string& path) {
        BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
        const std::u16string wide = Wide(path);
        BenchCheck(sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                      nullptr, nullptr, nullptr),
                   "the open");
    }
    ~Deck() {
        sgw_file_close_file(file);
        sgw_release_file_instance(&file);
    }
};

/// Writes slide `slide`'s one-slide file and draws it as the slide view does.
void ShowSlide(sgw_file* file, int slide, const std::string& oneSlide) {
    const std::u16string wide = Wide(oneSlide);
    BenchCheck(sgw_file_create_single_slide_file(file, slide,
                                                 reinterpret_cast<const uint16_t*>(wide.c_str())),
               "the one-slide file");
    SlidePicture picture;
    BenchCheck(RenderPresentationSlide(oneSlide, 0, kSlideWidth, kSlideHeight, &picture),
               "the slide");
    benchmark::DoNotOptimize(picture.pixels.data());
}

std::string Scratch() {
    std::string folder = "/tmp/ostx-bench-slide-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return std::string();
    return folder;
}

void BM_SlidesScreenFirstSlide(benchmark::State& state) {
    const std::string path = slides_bench::DeckPath(state.range(0), Extension(state));
    if (!slides_bench::FindDeck(state, path))
        return;
    const std::string folder = Scratch();
    const std::string oneSlide = folder + "/slidefile" + Extension(state);
    for (auto _ : state) {
        Deck deck(path);
        ShowSlide(deck.file, 0, oneSlide);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}
BENCHMARK(BM_SlidesScreenFirstSlide)
    ->ArgsProduct({{50, 500}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SlidesScreenFirstSlideLibreOffice(benchmark::State& state) {
    const std::string path = slides_bench::DeckPath(state.range(0), Extension(state));
    benchpeer::LibreOfficeLoadFile(state, path, "pdf", "run `ninja slides_bench_decks`");
    state.counters["slides"] = double(state.range(0));
}
BENCHMARK(BM_SlidesScreenFirstSlideLibreOffice)
    ->ArgsProduct({{1, 50, 500}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SlidesScreenNextSlide(benchmark::State& state) {
    const std::string path = slides_bench::DeckPath(state.range(0), Extension(state));
    if (!slides_bench::FindDeck(state, path))
        return;
    const std::string folder = Scratch();
    const std::string oneSlide = folder + "/slidefile" + Extension(state);
    Deck deck(path);
    int slide = 0;
    ShowSlide(deck.file, slide, oneSlide);
    for (auto _ : state)
        ShowSlide(deck.file, ++slide % int(state.range(0)), oneSlide);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ReportPeakRss(state);
}
BENCHMARK(BM_SlidesScreenNextSlide)
    ->ArgsProduct({{50, 500}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

/// The outline's canvas and the notes' small one, given to the engine as the screen does.
struct OutlineCanvases {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* outline = new DCanvasQuartzBitmap;
    DCanvasQuartzBitmap* notes = new DCanvasQuartzBitmap;
    OutlineCanvases(sgw_file* file) {
        BenchCheck(fonts->Init(), "the fonts");
        DRect big{0, 0, kOutlineWidth, kOutlineHeight};
        BenchCheck(outline->Init(&big, DCanvasQuartzBitmap::kDepth32, fonts), "the canvas");
        DRect small{0, 0, 100, 100};
        BenchCheck(notes->Init(&small, DCanvasQuartzBitmap::kDepth32, fonts), "the notes");
        BenchCheck(sgw_file_set_canvas_buffer(file, kSgwViewNotes, notes, 100, 100), "notes");
    }
    ~OutlineCanvases() {
        (void)outline->ReleaseCanvas();
        (void)notes->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
};

void BM_SlidesScreenOutlineFirstDraw(benchmark::State& state) {
    const std::string path = OutlinePath(state);
    if (!slides_bench::FindDeck(state, path))
        return;
    {
        Deck counted(path);
        ReportOutlineCharacters(state, counted.file);
    }
    for (auto _ : state) {
        // Each draw is the first of a freshly opened deck: a second draw of the same deck
        // finds the engine's layout made and measures only the painting.
        state.PauseTiming();
        auto deck = std::make_unique<Deck>(path);
        auto canvases = std::make_unique<OutlineCanvases>(deck->file);
        state.ResumeTiming();
        BenchCheck(sgw_file_set_canvas_buffer(deck->file, kSgwViewOutline, canvases->outline,
                                              kOutlineWidth, kOutlineHeight),
                   "the outline's canvas");
        BenchCheck(sgw_file_set_dpi(deck->file, kSgwViewOutline, 118), "the resolution");
        BenchCheck(
            sgw_update_view(deck->file, kSgwViewOutline, 0, 0, kOutlineWidth, kOutlineHeight),
            "the draw");
        state.PauseTiming();
        canvases.reset();
        deck.reset();
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_SlidesScreenOutlineFirstDraw)
    ->ArgsProduct({{50, 500}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

void BM_SlidesScreenOutlineRecentre(benchmark::State& state) {
    const std::string path = OutlinePath(state);
    if (!slides_bench::FindDeck(state, path))
        return;
    Deck deck(path);
    ReportOutlineCharacters(state, deck.file);
    OutlineCanvases canvases(deck.file);
    BenchCheck(sgw_file_set_canvas_buffer(deck.file, kSgwViewOutline, canvases.outline,
                                          kOutlineWidth, kOutlineHeight),
               "the outline's canvas");
    BenchCheck(sgw_file_set_dpi(deck.file, kSgwViewOutline, 118), "the resolution");
    BenchCheck(sgw_update_view(deck.file, kSgwViewOutline, 0, 0, kOutlineWidth, kOutlineHeight),
               "the draw");
    bool down = true;
    for (auto _ : state) {
        // A screenful's scroll, as a drag ends: the engine scrolls, the outline draws again.
        int scrolled = 0;
        const int step = kOutlineHeight / 2 - 1;
        BenchCheck(down ? sgw_file_scroll_down(deck.file, kSgwViewOutline, step, &scrolled)
                        : sgw_file_scroll_up(deck.file, kSgwViewOutline, step, &scrolled),
                   "the scroll");
        if (scrolled < step)
            down = !down;
        BenchCheck(sgw_update_view(deck.file, kSgwViewOutline, 0, 0, kOutlineWidth, kOutlineHeight),
                   "the draw");
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_SlidesScreenOutlineRecentre)
    ->ArgsProduct({{50, 500}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace bench_slides_screen
