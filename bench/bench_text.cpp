// Text through the canvas: a screenful drawn, strings measured, and the same glyphs drawn one
// call per glyph or one call per run, at several run lengths.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <cmath>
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

// Holds a canvas, the font manager it draws with and ready-made text, all built before the timed
// loops start. The two raw pointers are given up through their release calls in the destructor,
// not deleted.
struct TextBench {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    std::vector<VString> lines;

    TextBench(int width, int height, unsigned lineCount) {
        Check(fonts->Init());
        DRect r{0, 0, width, height};
        Check(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        VString name;
        Check(name.SetString("Times New Roman", VString::kUncounted, VString::kEncodeWindows1252));
        DFontSpec spec{&name, IZuvFontManager::kWestern, 0, 11, false, false, 1.0f};
        bool exact = false;
        Check(canvas->SetFont(spec, &exact));
        const std::string words = "The quick brown fox jumps over the lazy dog; 0123456789 ";
        for (unsigned i = 0; i < lineCount; ++i) {
            std::string line;
            while (line.size() < 256)
                line += words[(line.size() * 7 + i) % words.size()];
            VString s;
            Check(s.SetString(line.c_str(), unsigned(line.size()), VString::kEncodeWindows1252));
            // Converted once here, so the timed loops start from UTF-16 text.
            Check(s.Convert(VString::kEncodeUTF16LE));
            lines.push_back(std::move(s));
        }
    }
    // The canvas goes first, as it was initialised with the font manager.
    ~TextBench() {
        (void)canvas->ReleaseCanvas();     // dropping a reference cannot fail
        (void)fonts->ReleaseFontManager(); // dropping a reference cannot fail
    }
};

void BM_DrawScreenOfText(benchmark::State& state) {
    TextBench b(1024, 768, 50);
    for (auto _ : state) {
        for (unsigned i = 0; i < b.lines.size(); ++i) {
            // Rows are 15 pixels apart, so the last of the 50 starts at y = 735, inside the
            // 768-pixel canvas.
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

// 4096 glyphs a step, drawn in lines of `run` characters: glyph by glyph (a DrawGlyph call per
// character at the offsets DrawCharsAt computes) against DrawCharsAt's runs.
constexpr unsigned kGlyphsPerStep = 4096;

// `run` must be at most 256, the length of a line, and must divide 4096: otherwise the last line
// overshoots and the item count set at the end is too low.
void DrawLines(benchmark::State& state, bool glyphByGlyph) {
    const unsigned run = unsigned(state.range(0));
    TextBench b(1024, 768, 50);
    for (auto _ : state) {
        for (unsigned drawn = 0, line = 0; drawn < kGlyphsPerStep; drawn += run, ++line) {
            VString& text = b.lines[line % b.lines.size()];
            DPoint at{4, int32_t((line % 50) * 15)};
            if (!glyphByGlyph) {
                Check(b.canvas->DrawCharsAt(&text, 0, run, &at));
                continue;
            }
            // The pen position: it starts at the left edge and grows by the width each DrawGlyph
            // call hands back. After widths 6 and 5 the third glyph goes to x = 15.
            double sum = at.x;
            for (unsigned i = 0; i < run; ++i) {
                DPoint p{int32_t(std::ceil(sum)), at.y};
                unsigned w = 0;
                Check(b.canvas->DrawGlyph(text.GetUCharAt(i), &p, &w));
                sum += w;
            }
        }
        void* pixels = nullptr;
        Check(b.canvas->GetCanvasData(&pixels, nullptr));
        benchmark::DoNotOptimize(pixels);
    }
    state.SetItemsProcessed(state.iterations() * kGlyphsPerStep);
}

void BM_TextGlyphByGlyph(benchmark::State& state) {
    DrawLines(state, true);
}
void BM_TextRuns(benchmark::State& state) {
    DrawLines(state, false);
}
// From 4096 lines of one glyph to 16 lines of 256, with the same glyph count a step.
BENCHMARK(BM_TextGlyphByGlyph)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextRuns)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
