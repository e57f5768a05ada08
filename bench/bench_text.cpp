// Text through the canvas: a screenful drawn, and strings measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"

namespace {

/// The benchmarks measure calls that work: a failure ends the run rather than timing it.
void Check(ResultCode rc) {
    if (rc != kResultOk) {
        std::fprintf(stderr, "benchmark set-up or step failed: 0x%08X\n", unsigned(rc));
        std::abort();
    }
}

struct TextBench {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    std::vector<VString> lines;

    TextBench(int width, int height, unsigned lineCount) {
        Check(fonts->Init());
        DRect r{0, 0, width, height};
        Check(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        VString name;
        name.SetString("Times New Roman", VString::kUncounted, VString::kEncodeWindows1252);
        DFontSpec spec{&name, IZuvFontManager::kWestern, 0, 11, false, false, 1.0f};
        bool exact = false;
        Check(canvas->SetFont(spec, &exact));
        const std::string words = "The quick brown fox jumps over the lazy dog; 0123456789 ";
        for (unsigned i = 0; i < lineCount; ++i) {
            std::string line;
            while (line.size() < 80)
                line += words[(line.size() * 7 + i) % words.size()];
            VString s;
            s.SetString(line.c_str(), 80, VString::kEncodeWindows1252);
            s.Convert(VString::kEncodeUTF16LE);
            lines.push_back(std::move(s));
        }
    }
    ~TextBench() {
        (void)canvas->ReleaseCanvas(); // dropping a reference cannot fail
        (void)fonts->ReleaseFontManager(); // dropping a reference cannot fail
    }
};

void BM_DrawScreenOfText(benchmark::State& state) {
    TextBench b(1024, 768, 50);
    for (auto _ : state) {
        for (unsigned i = 0; i < b.lines.size(); ++i) {
            DPoint at{4, int32_t(i * 15)};
            Check(b.canvas->DrawCharsAt(&b.lines[i], 0, 80, &at));
        }
        void* pixels = nullptr;
        Check(b.canvas->GetCanvasData(&pixels, nullptr));
        benchmark::DoNotOptimize(pixels);
    }
    state.SetItemsProcessed(state.iterations() * 50 * 80);
}
BENCHMARK(BM_DrawScreenOfText)->Unit(benchmark::kMillisecond);

void BM_MeasureStrings(benchmark::State& state) {
    TextBench b(16, 16, 100);
    for (auto _ : state) {
        unsigned total = 0;
        for (unsigned n = 0; n < 10000; ++n) {
            unsigned w = 0;
            Check(b.canvas->GetTextCharsBounds(&b.lines[n % 100], 0, 80, &w));
            total += w;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MeasureStrings)->Unit(benchmark::kMillisecond);

} // namespace
