// The word screen's open and scrolling as the engine serves them, on long.doc and long.docx at
// a tenth, a half and full size (gen_long_doc.py, gen_long_docx.py), on an engine started once:
// - BM_WordScreenOpen: open, the screen's two layouts (portrait 768 and landscape 1024 pixels
//   wide at 96 dpi, chunks of 5,000 characters), the portrait layout's first chunk, a 768 x 1024
//   render of its top and that canvas painted through a QImage over its pixels into a window
//   image of the same size (the screen's paint). Beside it in the same run: BM_WpFirstScreen and
//   BM_DocxFirstScreen (the engine's own first screen); aim within 20 ms of them.
// - BM_WordScreenResume: a .docx suspended with its layouts part-way, resumed (its layouts
//   claimed, not made again) to the first painted screen; beside BM_DocxResumeFirstScreen.
//   chunks_left counts the chunks its layout still needed after the resume.
// - BM_WordScreenChunk: one chunk step of both layouts (aim under 10 ms), fresh layouts made
//   untimed whenever they complete.
// - BM_WordScreenScroll: the whole document laid out, then every 768 x 1024 screen from the top
//   to the end drawn and painted; peak_MiB should stay flat in length.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench-memory.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"

namespace bench_word_screen_open {

using wpbench::Utf16;

constexpr int32_t kPortraitWidth = 768, kPortraitHeight = 1024;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("word-screen", "engine", false);
    return env;
}

/// Arg 0: percent of long.doc; arg 1: 0 .doc, 1 .docx.
std::string PathOf(const benchmark::State& state) {
    return state.range(1) ? wpbench::DocxPath(state.range(0)) : wpbench::DocPath(state.range(0));
}

/// The screen's canvas: its pixels readable, painted into a window image through a QImage.
class ScreenPixels : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

struct Screen {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ScreenPixels* canvas = new ScreenPixels;
    QImage window{kPortraitWidth, kPortraitHeight, QImage::Format_RGB32};
    Screen() {
        BenchCheck(fonts->Init(), "fonts");
        BenchCheck(canvas->InitAsOffscreenCanvas(
                       nullptr, DRect{0, 0, kPortraitWidth, kPortraitHeight}, fonts),
                   "canvas");
    }
    ~Screen() {
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    /// Draws the layout's screen at `top` and paints it into the window.
    void Show(pgw_pagination* p, int32_t top) {
        BenchCheck(pgw_pagination_render(p, pgw_view_mode(0), 0, top, canvas, kPortraitWidth,
                                         kPortraitHeight, nullptr),
                   "render");
        int rowBytes = 0;
        const void* pixels = canvas->GetPixels32(&rowBytes);
        const QImage over(static_cast<const uchar*>(pixels), kPortraitWidth, kPortraitHeight,
                          rowBytes, QImage::Format_RGB32);
        QPainter painter(&window);
        painter.drawImage(0, 0, over);
    }
};

pgw_pagination_settings Portrait() {
    return pgw_pagination_settings{0,  kPortraitWidth, 1, kPortraitHeight, kPortraitWidth, 5,
                                   96, 100000};
}
pgw_pagination_settings Landscape() {
    return pgw_pagination_settings{0,  kPortraitHeight, 1, kPortraitWidth, kPortraitHeight, 5,
                                   96, 100000};
}

void Open(pgw_file* engine, const std::string& path) {
    const auto path16 = Utf16(path);
    pgw_file_signature signature{};
    pgw_file_format_type format{};
    BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format), "open");
}

/// One chunk; complete counts as done.
bool Chunk(pgw_pagination* p) {
    uint32_t percent = 0;
    const ResultCode rc = pgw_pagination_process_chunk(p, &percent);
    if (rc == kErrPgwPaginationComplete)
        return true;
    BenchCheck(rc, "chunk");
    return false;
}

bool HaveDoc(benchmark::State& state, const std::string& path) {
    return wpbench::FindBenchDoc(state, path, Env().ready());
}

pgw_file* StartEngine() {
    const auto folder = Utf16(Env().folder());
    pgw_file* engine = nullptr;
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "engine");
    return engine;
}

void BM_WordScreenOpen(benchmark::State& state) {
    const std::string path = PathOf(state);
    if (!HaveDoc(state, path))
        return;
    pgw_file* engine = StartEngine();
    Screen screen;
    const pgw_pagination_settings portrait = Portrait(), landscape = Landscape();
    for (auto _ : state) {
        Open(engine, path);
        pgw_pagination* p = nullptr;
        pgw_pagination* l = nullptr;
        BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &portrait, 5000, &p), "p");
        BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &landscape, 5000, &l), "l");
        (void)Chunk(p);
        screen.Show(p, 0);
        state.PauseTiming();
        BenchCheck(pgw_release_pagination(&l), "release");
        BenchCheck(pgw_release_pagination(&p), "release");
        BenchCheck(pgw_file_close_file(engine), "close");
        state.ResumeTiming();
    }
    pgw_release_file_instance(&engine);
    ReportPeakRss(state);
}

void BM_WordScreenResume(benchmark::State& state) {
    const std::string path = wpbench::DocxPath(state.range(0));
    if (!HaveDoc(state, path))
        return;
    const auto path16 = Utf16(path);
    Screen screen;
    const pgw_pagination_settings portrait = Portrait(), landscape = Landscape();
    double chunksLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Suspended with the portrait layout three chunks in, as a screen left mid-layout.
        pgw_file* engine = StartEngine();
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format), "open");
        pgw_pagination* p = nullptr;
        pgw_pagination* l = nullptr;
        BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &portrait, 5000, &p), "p");
        BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &landscape, 5000, &l), "l");
        for (int i = 0; i < 3; ++i)
            (void)Chunk(p);
        BenchCheck(pgw_file_suspend_file(engine), "suspend");
        (void)pgw_release_pagination(&p);
        (void)pgw_release_pagination(&l);
        pgw_release_file_instance(&engine);
        engine = StartEngine();
        state.ResumeTiming();

        BenchCheck(pgw_file_unsuspend_file(engine, path16.data(), nullptr, &signature), "resume");
        BenchCheck(pgw_file_retrieve_unsuspended_pagination(engine, 0, &p), "claim p");
        BenchCheck(pgw_file_retrieve_unsuspended_pagination(engine, 1, &l), "claim l");
        screen.Show(p, 0);

        state.PauseTiming();
        int n = 1;
        while (!Chunk(p))
            ++n;
        chunksLeft += n;
        (void)pgw_release_pagination(&p);
        (void)pgw_release_pagination(&l);
        BenchCheck(pgw_file_close_file(engine), "close");
        pgw_release_file_instance(&engine);
        state.ResumeTiming();
    }
    state.counters["chunks_left"] = chunksLeft / double(std::max<int64_t>(1, state.iterations()));
    ReportPeakRss(state);
}

void BM_WordScreenChunk(benchmark::State& state) {
    const std::string path = PathOf(state);
    if (!HaveDoc(state, path))
        return;
    pgw_file* engine = StartEngine();
    Open(engine, path);
    const pgw_pagination_settings portrait = Portrait(), landscape = Landscape();
    pgw_pagination* p = nullptr;
    pgw_pagination* l = nullptr;
    for (auto _ : state) {
        if (!p) {
            state.PauseTiming();
            BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &portrait, 5000, &p), "p");
            BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &landscape, 5000, &l), "l");
            state.ResumeTiming();
        }
        // Both layouts take their step whatever the first answers.
        const bool portraitDone = Chunk(p);
        const bool landscapeDone = Chunk(l);
        const bool done = portraitDone && landscapeDone;
        if (done) {
            state.PauseTiming();
            (void)pgw_release_pagination(&p);
            (void)pgw_release_pagination(&l);
            state.ResumeTiming();
        }
    }
    (void)pgw_release_pagination(&p);
    (void)pgw_release_pagination(&l);
    BenchCheck(pgw_file_close_file(engine), "close");
    pgw_release_file_instance(&engine);
}

void BM_WordScreenScroll(benchmark::State& state) {
    const std::string path = PathOf(state);
    if (!HaveDoc(state, path))
        return;
    pgw_file* engine = StartEngine();
    Open(engine, path);
    const pgw_pagination_settings portrait = Portrait();
    pgw_pagination* p = nullptr;
    BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &portrait, 5000, &p), "p");
    while (!Chunk(p)) {
    }
    int32_t height = 0;
    BenchCheck(pgw_pagination_get_view_height(p, pgw_view_mode(0), &height), "height");
    Screen screen;
    int64_t screens = 0;
    for (auto _ : state) {
        for (int32_t top = 0; top < height; top += kPortraitHeight) {
            screen.Show(p, top);
            ++screens;
        }
    }
    state.counters["screens"] = double(screens) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["view_height"] = height;
    BenchCheck(pgw_release_pagination(&p), "release");
    BenchCheck(pgw_file_close_file(engine), "close");
    pgw_release_file_instance(&engine);
    ReportPeakRss(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "docx"});
    for (int docx : {0, 1})
        for (int percent : {10, 50, 100})
            b->Args({percent, docx});
}

} // namespace bench_word_screen_open

BENCHMARK(bench_word_screen_open::BM_WordScreenOpen)
    ->Apply(bench_word_screen_open::Sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench_word_screen_open::BM_WordScreenResume)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench_word_screen_open::BM_WordScreenChunk)
    ->Apply(bench_word_screen_open::Sizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bench_word_screen_open::BM_WordScreenScroll)
    ->Apply(bench_word_screen_open::Sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
