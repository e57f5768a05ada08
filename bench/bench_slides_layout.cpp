// The outline view's layout over the benchmark decks (bench/gen_deck.py: 50, 500 and 1,000
// slides), with the pinned fonts: the first 1024 x 768 screen laid out and drawn from scratch,
// the screen one page further down laid out and drawn the same way (what a scroll costs at
// most, before pixels already drawn are reused), and every line of the deck composed (a page
// down through the whole deck). Beside them in the same run, LibreOffice's headless load of the
// same deck (converted to .odp), and of the one-slide deck for its start-up. Aims: the first
// screen under 20 ms and under 1/50 of LibreOffice's load less its start-up, a screen under
// 2 ms, the whole deck linear; the layout's heap peak within 1 MiB at every size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "libreoffice-load.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/view-lines.h"

namespace bench_slides_layout {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

std::string DeckPath(int64_t slides) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ".ppt";
}

/// A deck opened with its outline, and a canvas manager over a 1024 x 768 canvas.
struct LayoutDeck {
    std::string folder;
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    bos::DPlatformExtenderCocoaTouch* platform = nullptr;
    bos::DPowerPointFile* model = nullptr;
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    bos::DCanvasManagerCocoaTouch* manager = nullptr;
    bos::DCanvasRenderCanvas* layout = nullptr;
    bos::FlattenerRenderDomain* domain = nullptr;
    DRect area{0, 0, kWidth, kHeight};

    bool Open(benchmark::State& state, int64_t slides) {
        const std::string path = DeckPath(slides);
        if (!std::filesystem::exists(path)) {
            state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
            return false;
        }
        ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 1);
        BenchCheck(ScratchCreateUniqueFolder("bench-slides-layout", &folder), "the folder");
        platform = new bos::DPlatformExtenderCocoaTouch(folder);
        BenchCheck(platform->Init(nullptr, &resources, &listeners, nullptr, nullptr),
                   "the binding");
        model = new bos::DPowerPointFile();
        VFile file;
        BenchCheck(file.Init(path.c_str()), "the deck's name");
        BenchCheck(model->OpenFile(&file, platform, nullptr, nullptr), "OpenFile");
        auto* outline =
            dynamic_cast<bos::DCharacterBlockFlattener*>(model->GetOutlineViewFlattener());
        BenchCheck(outline ? 0 : 1, "the outline");
        fonts = new DFontManagerQuartz;
        BenchCheck(fonts->Init(), "the fonts");
        canvas = new DCanvasQuartzBitmap;
        BenchCheck(canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, fonts), "the canvas");
        manager = new bos::DCanvasManagerCocoaTouch;
        BenchCheck(manager->Init(&resources, canvas, fonts, area, area), "the canvas manager");
        BenchCheck(manager->SetDpi(72), "the resolution");
        BenchCheck(manager->LoadDisplayOptions(kWidth, kHeight), "the display options");
        layout = new bos::DCanvasRenderCanvas(manager);
        domain = new bos::FlattenerRenderDomain(model, outline);
        return true;
    }
    int32_t Margin() const { return manager->GetMetrics().margin; }
    ~LayoutDeck() {
        delete domain;
        delete layout;
        delete manager;
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
        if (model) {
            (void)model->CloseFile();
            model->Release();
        }
        if (platform)
            platform->Release();
        if (!folder.empty())
            (void)ScratchRemoveFolder(folder.c_str());
    }
};

void BM_SlidesFirstScreen(benchmark::State& state) {
    LayoutDeck deck;
    if (!deck.Open(state, state.range(0)))
        return;
    for (auto _ : state) {
        std::vector<bos::ComposedLine> lines;
        BenchCheck(bos::DrawViewScreen(deck.domain, deck.layout, deck.area, deck.Margin(), 0, 0,
                                       false, &lines),
                   "the first screen");
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["slides"] = double(state.range(0));
}

void BM_SlidesNextScreen(benchmark::State& state) {
    LayoutDeck deck;
    if (!deck.Open(state, state.range(0)))
        return;
    std::vector<bos::ComposedLine> first;
    BenchCheck(bos::DrawViewScreen(deck.domain, deck.layout, deck.area, deck.Margin(), 0, 0, false,
                                   &first),
               "the first screen");
    const uint32_t next = first.back().end;
    for (auto _ : state) {
        std::vector<bos::ComposedLine> lines;
        BenchCheck(bos::DrawViewScreen(deck.domain, deck.layout, deck.area, deck.Margin(), next, 0,
                                       false, &lines),
                   "the next screen");
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["slides"] = double(state.range(0));
}

void BM_SlidesAllLines(benchmark::State& state) {
    LayoutDeck deck;
    if (!deck.Open(state, state.range(0)))
        return;
    size_t count = 0;
    for (auto _ : state) {
        std::vector<bos::ComposedLine> lines;
        BenchCheck(bos::ComposeViewLines(deck.domain, deck.layout, kWidth, deck.Margin(), &lines),
                   "the lines");
        count = lines.size();
    }
    state.counters["slides"] = double(state.range(0));
    state.counters["lines"] = double(count);
}

void BM_SlidesLibreOfficeLoad(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    std::string folder = "/tmp/ostx-bench-lo-XXXXXX";
    if (!::mkdtemp(folder.data()) || !std::filesystem::exists(path)) {
        state.SkipWithError("no scratch folder, or the deck is missing");
        return;
    }
    const std::vector<std::string> args = {
        "soffice",       "-env:UserInstallation=file://" + folder + "/profile",
        "--headless",    "--convert-to",
        "odp",           "--outdir",
        folder + "/out", path};
    long maxrss = 0;
    if (!benchpeer::RunChild(args, &maxrss)) { // makes the profile
        state.SkipWithError("soffice failed");
    } else {
        for (auto _ : state) {
            if (!benchpeer::RunChild(args, &maxrss)) {
                state.SkipWithError("soffice failed");
                break;
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    state.counters["slides"] = double(state.range(0));
    state.counters["child_peak_rss_MiB"] = double(maxrss) / 1024;
}

BENCHMARK(BM_SlidesFirstScreen)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesNextScreen)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidesAllLines)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
// Slides 1 is LibreOffice's start-up.
BENCHMARK(BM_SlidesLibreOfficeLoad)
    ->ArgName("slides")
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_slides_layout
