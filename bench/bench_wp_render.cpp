// The first screen and tiles of long.doc's three sizes (long-tenth.doc, long-half.doc, long.doc)
// through the pgw_ functions, on an engine started once:
// - BM_WpFirstScreen: open, one pagination (1024 pixels at 96 dpi, chunks of 5,000 characters),
//   the first chunk and a 1024 x 768 render of the top of the main view (the close untimed).
//   Beside it in the same run: BM_WpFirstScreenOpenOnly, the open alone (the open floor of
//   bench_wp_open.cpp, BM_WpOpenFloor, runs in the same program); the difference is what the
//   first screen adds to the open.
// - BM_WpEngineStart: pgw_get_file_instance and its release (the font manager and fontconfig's
//   configuration with it).
// - BM_WpTile: a 384 x 384 tile anywhere in the laid-out document (positions spread over the
//   whole view), the layout done once and untimed.
// Aims: what the first screen adds to the open flat in length, the whole under 40 ms at full
// size; a tile under 5 ms, flat in length; peak heap flat across sizes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw.h"
#include "wp-bench-env.h"
#include "wp-screen.h"

namespace {

using wpbench::FindBenchDoc;
using wpbench::ScreenCanvas;
using wpbench::ScreenSettings;
using wpbench::DocPath;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("render", "engine", false);
    return env;
}

bool HaveDoc(benchmark::State& state, const std::string& path) {
    return FindBenchDoc(state, path, Env().ready());
}

/// The screen's canvas: an off-screen canvas of its own size.
void OpenFile(pgw_file* engine, const std::string& path) {
    const auto path16 = Utf16(path);
    pgw_file_signature signature{};
    pgw_file_format_type format{};
    BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format),
               "pgw_file_open_file");
}

void FirstScreen(benchmark::State& state, bool draw) {
    const std::string path = DocPath(state.range(0));
    if (!HaveDoc(state, path))
        return;
    const auto folder = Utf16(Env().folder());
    pgw_file* engine = nullptr;
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    ScreenCanvas screen(1024, 768);
    const pgw_pagination_settings settings = ScreenSettings();
    for (auto _ : state) {
        OpenFile(engine, path);
        pgw_pagination* p = nullptr;
        if (draw) {
            BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &p),
                       "pagination");
            uint32_t percent = 0;
            const ResultCode rc = pgw_pagination_process_chunk(p, &percent);
            if (rc != kErrPgwPaginationComplete)
                BenchCheck(rc, "the first chunk");
            BenchCheck(
                pgw_pagination_render(p, pgw_view_mode(0), 0, 0, screen.canvas, 1024, 768, nullptr),
                "the render");
        }
        state.PauseTiming();
        if (p)
            BenchCheck(pgw_release_pagination(&p), "release");
        BenchCheck(pgw_file_close_file(engine), "close");
        state.ResumeTiming();
    }
    pgw_release_file_instance(&engine);
    ReportPeakRss(state);
}

void BM_WpFirstScreen(benchmark::State& state) {
    FirstScreen(state, true);
}
void BM_WpFirstScreenOpenOnly(benchmark::State& state) {
    FirstScreen(state, false);
}

void BM_WpEngineStart(benchmark::State& state) {
    if (!Env().ready()) {
        state.SkipWithError("cannot make the scratch root");
        return;
    }
    const auto folder = Utf16(Env().folder());
    for (auto _ : state) {
        pgw_file* engine = nullptr;
        BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
        pgw_release_file_instance(&engine);
    }
    ReportPeakRss(state);
}

void BM_WpTile(benchmark::State& state) {
    const std::string path = DocPath(state.range(0));
    if (!HaveDoc(state, path))
        return;
    const auto folder = Utf16(Env().folder());
    pgw_file* engine = nullptr;
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    OpenFile(engine, path);
    const pgw_pagination_settings settings = ScreenSettings();
    pgw_pagination* p = nullptr;
    BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &p), "pagination");
    uint32_t percent = 0;
    ResultCode rc = kResultOk;
    while ((rc = pgw_pagination_process_chunk(p, &percent)) == kResultOk) {
    }
    if (rc != kErrPgwPaginationComplete)
        BenchCheck(rc, "a chunk");
    int32_t height = 0;
    BenchCheck(pgw_pagination_get_view_height(p, pgw_view_mode(0), &height), "height");
    constexpr int kTile = 384;
    ScreenCanvas tile(kTile, kTile);
    // Tiles spread over the whole view in a fixed order, two columns wide.
    const int32_t rows = std::max<int32_t>(1, (height - kTile) / kTile);
    int64_t i = 0;
    for (auto _ : state) {
        const int32_t y = int32_t((i * 7919) % rows) * kTile;
        const int32_t x = (i % 2) * kTile;
        BenchCheck(
            pgw_pagination_render(p, pgw_view_mode(0), x, y, tile.canvas, kTile, kTile, nullptr),
            "a tile");
        ++i;
    }
    state.counters["view_height"] = height;
    BenchCheck(pgw_release_pagination(&p), "release");
    BenchCheck(pgw_file_close_file(engine), "close");
    pgw_release_file_instance(&engine);
    ReportPeakRss(state);
}

} // namespace

BENCHMARK(BM_WpFirstScreen)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpFirstScreenOpenOnly)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpEngineStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpTile)->ArgName("percent")->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
