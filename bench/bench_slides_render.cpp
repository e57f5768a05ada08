// Drawing slides of deck-500.ppt (`ninja slides_bench_decks`) through the drawing entry into a
// bitmap at 640x480, 1280x960 and 2560x1920: its first slide (a title and five paragraphs)
// and its tenth (the same with a 3 x 3 table and a picture), beside LibreOffice's
// --convert-to png of the same deck (its first slide; deck-1 gives the start-up to take out)
// in the same run. The document is opened and the canvas made untimed: the screen keeps both.
// Aims at 1280x960: a text slide under 30 ms, a table-and-picture slide under 100 ms, both
// under 1/10 of LibreOffice's; time growing no faster than the pixels; heap peak beyond the
// canvas (width x height x 4 bytes) under 4 MiB at every size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "libreoffice-load.h"
#include "slides-bench-decks.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"

namespace bench_slides_render {

void DrawSlide(benchmark::State& state, int slide) {
    const std::string path = slides_bench::DeckPath(500, ".ppt");
    if (!slides_bench::FindDeck(state, path))
        return;
    const int width = int(state.range(0)), height = width * 3 / 4;
    auto* fonts = new DFontManagerQuartz;
    BenchCheck(fonts->Init(), "the fonts");
    auto* canvas = new DCanvasQuartzBitmap;
    DRect rect{0, 0, width, height};
    BenchCheck(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), "the canvas");
    sgw_file* file = nullptr;
    BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
    const std::u16string wide(path.begin(), path.end());
    BenchCheck(sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                  nullptr, nullptr),
               "the open");
    // One drawing first: fonts and the picture's decoding are loaded once per document.
    BenchCheck(Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, slide, canvas), "the slide");
    for (auto _ : state)
        BenchCheck(Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, slide, canvas), "the slide");
    sgw_file_close_file(file);
    sgw_release_file_instance(&file);
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
    state.counters["pixels"] = double(width) * height;
    state.counters["canvas_KiB"] = double(width) * height * 4 / 1024;
    ReportPeakRss(state);
}

void BM_SlidesRenderText(benchmark::State& state) {
    DrawSlide(state, 0);
}

void BM_SlidesRenderTablePicture(benchmark::State& state) {
    DrawSlide(state, 9);
}

/// LibreOffice's conversion of the deck's first slide to PNG; deck 1 is its start-up.
void BM_SlidesRenderLibreOffice(benchmark::State& state) {
    benchpeer::LibreOfficeLoadFile(state,
                                   slides_bench::DeckPath(state.range(0) == 1 ? 1 : 500, ".ppt"),
                                   "png", "run `ninja slides_bench_decks`");
}

BENCHMARK(BM_SlidesRenderText)
    ->ArgName("width")
    ->Arg(640)
    ->Arg(1280)
    ->Arg(2560)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesRenderTablePicture)
    ->ArgName("width")
    ->Arg(640)
    ->Arg(1280)
    ->Arg(2560)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesRenderLibreOffice)
    ->ArgName("slides")
    ->Arg(1)
    ->Arg(500)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_slides_render
