/*
 * Times four ways of measuring one fixed text, each as a benchmark that picks a font, walks the
 * text in its timed loop and adds up the widths. They share one environment holding the fonts, the
 * canvas, the canvas manager, the text and its word spans, built by whichever runs first, before
 * its timing starts. The font stays set on the shared manager between benchmarks, so each one sets
 * it before its loop. The sums end in a common finishing step, which turns the run into a rate per
 * character.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/canvas-manager-cocoa-touch.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"

// Measuring text through the layout's canvas manager on the real canvas with the pinned fonts:
// 20,000 characters of words, measured word by word and character by character, plain and in
// small capitals (each word copied and upper-cased), beside the floor of the canvas's own
// measuring of the same words. Layout measures every character it places, so the manager's
// cost over the floor is what it adds to a chunk.

namespace {

constexpr unsigned kChars = 20000;

struct MeasureEnv {
    DFontManagerQuartz* fonts = nullptr;
    DClassFactoryCocoaTouch factory;
    DCanvasQuartzBitmap* canvas = nullptr;
    DCanvasManager* manager = nullptr;
    VString text;
    std::vector<std::pair<unsigned, unsigned>> words; // start, count (with its space)

    MeasureEnv() {
        ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 1);
        // Comes after the environment variable is set, because fontconfig reads FONTCONFIG_FILE
        // when it loads its configuration.
        fonts = new DFontManagerQuartz;
        BenchCheck(fonts->Init(), "font manager");
        BenchCheck(factory.Init(fonts), "class factory");
        canvas = new DCanvasQuartzBitmap;
        // Eight by eight pixels are enough, since text is only measured here and never drawn.
        DRect r{0, 0, 8, 8};
        BenchCheck(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), "canvas");
        BenchCheck(DCanvasManagerCocoaTouch::Create(canvas, &factory, &manager), "manager");
        BenchCheck(manager->RunResolutionDiagnostics(1024, 768), "metrics");
        static const char* const kWords[] = {"the",    "layout", "measures", "every", "character",
                                             "of",     "a",      "document", "once",  "while",
                                             "laying", "out",    "its",      "lines", "Ébauche"};
        std::u16string units;
        unsigned i = 0;
        // The words repeat in rounds of 15 words and 90 units, spaces included: 222 rounds give
        // 19,980 units, and "the layout measures " brings the text to exactly 20,000 in 3,333
        // words.
        while (units.size() < kChars) {
            const std::string w = kWords[i++ % (sizeof kWords / sizeof kWords[0])];
            const unsigned start = unsigned(units.size());
            VString piece;
            // Spans count UTF-16 units, not bytes: the É of the last word takes two bytes in UTF-8
            // but one unit, so byte lengths would shift every span after it.
            BenchCheck(piece.SetString(w.data(), unsigned(w.size()), VString::kEncodeUTF8));
            for (unsigned k = 0; k < piece.GetNumChars(); ++k)
                units.push_back(char16_t(piece.GetUCharAt(k)));
            units.push_back(u' ');
            // The count takes in the space just added, so the spans join without gaps: "the" is
            // (0, 4) and "layout" is (4, 7).
            words.emplace_back(start, unsigned(units.size()) - start);
        }
        BenchCheck(text.SetString(reinterpret_cast<const uint16_t*>(units.data()),
                                  unsigned(units.size()), VString::kEncodeUTF16LE));
    }
    // Releases in the reverse order of creation, as the manager was made on the canvas and the
    // canvas on the fonts.
    ~MeasureEnv() {
        (void)manager->Release();
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }

    void SetFont(unsigned flags) {
        VString name;
        BenchCheck(name.Copy("Times New Roman", VString::kEncodeWindows1252));
        BenchCheck(name.Convert(VString::kEncodeUTF16LE));
        BenchCheck(manager->SetFontInfo(name, 2, IZuvFontManager::kWestern, 12, flags, 1.0f));
    }
};

MeasureEnv& Env() {
    static MeasureEnv env;
    return env;
}

// Using the sum keeps the compiler from dropping the measuring. Items are characters even where
// the loop goes by words, so the four rates compare directly: 10 iterations count as 200,000
// items.
void Finish(benchmark::State& state, int64_t sum) {
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * Env().text.GetNumChars());
}

void BM_MeasureFloorCanvasWords(benchmark::State& state) {
    MeasureEnv& e = Env();
    // The floor also sets its font through the manager, outside the timed loop, and then measures
    // on the canvas directly.
    e.SetFont(0);
    int64_t sum = 0;
    for (auto _ : state)
        for (const auto& w : e.words) {
            unsigned width = 0;
            BenchCheck(e.canvas->GetTextCharsBounds(&e.text, w.first, w.second, &width));
            sum += width;
        }
    Finish(state, sum);
}
BENCHMARK(BM_MeasureFloorCanvasWords)->Unit(benchmark::kMillisecond);

void BM_MeasureManagerWords(benchmark::State& state) {
    MeasureEnv& e = Env();
    e.SetFont(0);
    int64_t sum = 0;
    for (auto _ : state)
        for (const auto& w : e.words) {
            int width = 0;
            BenchCheck(e.manager->GetTextWidth(&e.text, w.first, w.second, &width));
            sum += width;
        }
    Finish(state, sum);
}
BENCHMARK(BM_MeasureManagerWords)->Unit(benchmark::kMillisecond);

void BM_MeasureManagerChars(benchmark::State& state) {
    MeasureEnv& e = Env();
    e.SetFont(0);
    const unsigned n = e.text.GetNumChars();
    int64_t sum = 0;
    // One call per character makes 20,000 calls a pass, against 3,333 in the word loops.
    for (auto _ : state)
        for (unsigned i = 0; i < n; ++i) {
            int width = 0;
            BenchCheck(e.manager->GetCharWidth(&e.text, i, &width));
            sum += width;
        }
    Finish(state, sum);
}
BENCHMARK(BM_MeasureManagerChars)->Unit(benchmark::kMillisecond);

void BM_MeasureManagerSmallCapsWords(benchmark::State& state) {
    MeasureEnv& e = Env();
    e.SetFont(DCanvasManager::kFontSmallCapitals);
    int64_t sum = 0;
    for (auto _ : state)
        for (const auto& w : e.words) {
            int width = 0;
            BenchCheck(e.manager->GetTextWidth(&e.text, w.first, w.second, &width));
            sum += width;
        }
    Finish(state, sum);
    // Leaves the shared manager on the plain font again.
    e.SetFont(0);
}
BENCHMARK(BM_MeasureManagerSmallCapsWords)->Unit(benchmark::kMillisecond);

} // namespace
