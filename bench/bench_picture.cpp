// Pictures and shapes through the canvas: a large JPEG scaled into a screen-sized canvas, and
// many filled shapes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture.h"
#include "graphics/tests/picture-fixture.h"

namespace {

/// The benchmarks measure calls that work: a failure ends the run rather than timing it.
void Check(ResultCode rc) {
    if (rc != kResultOk) {
        std::fprintf(stderr, "benchmark set-up or step failed: 0x%08X\n", unsigned(rc));
        std::abort();
    }
}

/// A 4000 x 3000 JPEG, made once with ImageMagick in the temporary folder.
const std::vector<uint8_t>& LargeJpeg() {
    // The lambda runs on the first call and its result is kept until the program ends, so streams
    // may point straight into these bytes.
    static const std::vector<uint8_t> data = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/ostx-bench-picture";
        std::string path = dir + "/large-4000x3000.jpg";
        struct stat st;
        // Only existence is tested: a file left by an earlier run is reused, so a change to the
        // command below takes effect only once that file is deleted.
        if (stat(path.c_str(), &st) != 0) {
            mkdir(dir.c_str(), 0700);
            std::string command = "convert -size 4000x3000 gradient:navy-orange +noise Gaussian "
                                  "-quality 90 '" +
                                  path + "'";
            // A failed conversion only prints a message here; the benchmark itself tests for an
            // empty result and skips.
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "bench_picture: ImageMagick (convert) is needed\n");
        }
        return picturetest::ReadFile(path);
    }();
    return data;
}

/// A 32-bit bitmap canvas with its font manager.
struct Screen {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    Screen(int w, int h) {
        Check(fonts->Init());
        // The rectangle is position and size, not two corners, as the shapes below also use it.
        DRect r{0, 0, w, h};
        Check(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
    }
    // The canvas goes first because it was set up with the font manager.
    ~Screen() {
        (void)canvas->ReleaseCanvas();     // dropping a reference cannot fail
        (void)fonts->ReleaseFontManager(); // dropping a reference cannot fail
    }
};

void BM_ScaleLargeJpegIntoCanvas(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = LargeJpeg();
    if (jpeg.empty()) {
        state.SkipWithError("no JPEG");
        return;
    }
    Screen screen(1024, 768);
    auto* stream = new DPointerStream;
    // Init takes a writable pointer, hence the cast. The stream is laid over the vector's own
    // bytes, which outlive it.
    Check(stream->Init(const_cast<uint8_t*>(jpeg.data()), unsigned(jpeg.size())));
    DRect dest{0, 0, 1024, 768};
    for (auto _ : state) {
        DGraphicParams params(kGraphicJPEG, stream, &dest, nullptr, nullptr, kRenderScaled, false,
                              false);
        if (screen.canvas->RenderGraphic(&params) != 0) {
            state.SkipWithError("RenderGraphic failed");
            // SkipWithError does not leave the loop by itself; breaking out, rather than
            // returning, still reaches the stream's release.
            break;
        }
    }
    stream->ReleaseStream();
    // The 12 is the source size in millions of pixels (4000 x 3000), not the canvas size. As a
    // rate it is divided by the elapsed time: 10 iterations in 2 seconds show as 60.
    state.counters["Mpixels/s"] =
        benchmark::Counter(12.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleLargeJpegIntoCanvas)->Unit(benchmark::kMillisecond);

void BM_FillShapes(benchmark::State& state) {
    Screen screen(1024, 768);
    DCanvasQuartzBitmap* c = screen.canvas;
    constexpr int kShapes = 10000;
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            // The casts keep the low eight bits, so the colours cycle: i = 40 gives 280, 520 and
            // 1160, stored as 24, 8 and 136.
            DRGBValue colour{0, uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29)};
            Check(c->SetForegroundColor(&colour));
            // Positions and sizes come from i alone, so each iteration draws the same shapes. Some
            // cross the canvas edge: i = 670 gives x = 990 and w = 38, reaching 1028 on a canvas
            // 1024 wide.
            int x = (i * 97) % 1000, y = (i * 61) % 740, w = 8 + i % 40, h = 6 + i % 30;
            DRect r{x, y, w, h};
            // The four kinds take turns, 2,500 of each in one iteration.
            switch (i % 4) {
            case 0:
                Check(c->FillRect(&r, 0));
                break;
            case 1:
                Check(c->FillEllipse(&r));
                break;
            case 2: {
                DPoint triangle[3] = {{x, y + h}, {x + w / 2, y}, {x + w, y + h}};
                Check(c->FillPolygon(3, triangle, kFillWinding));
                break;
            }
            default:
                Check(c->FillPie(&r, 0.5, 4.0));
                break;
            }
        }
    }
    state.counters["shapes/s"] = benchmark::Counter(double(kShapes) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillShapes)->Unit(benchmark::kMillisecond);

} // namespace
