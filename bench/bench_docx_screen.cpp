// The first screen and tiles of long.docx's three sizes (long-tenth.docx, long-half.docx,
// long.docx; gen_long_docx.py) through the pgw_ functions, on an engine started once:
// - BM_DocxFirstScreen: open, one pagination (1024 pixels at 96 dpi, chunks of 5,000
//   characters), the first chunk and a 1024 x 768 render of the top of the main view (the close
//   untimed), with each step's wall-clock time per iteration as a counter (open_ms, setup_ms,
//   chunk_ms, render_ms). Beside it in the same run: BM_DocxFirstScreenOpenOnly, the open alone
//   through the engine, and the open floor of bench_docx_open.cpp (BM_DocxOpenFloor: the main
//   part inflated and tokenized once); the difference between the first two is what the first
//   screen adds to the open.
// - BM_DocxTile: a 384 x 384 tile anywhere in the laid-out document (positions spread over the
//   whole view), the layout done once and untimed.
// Aims: what the first screen adds to the open flat in length; a tile under 5 ms with the caches
// warm, flat in length; peak heap the same at the three sizes.
#include <benchmark/benchmark.h>

#include <chrono>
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
using wpbench::DocxPath;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("docx-screen", "engine", false);
    return env;
}

bool HaveDoc(benchmark::State& state, const std::string& path) {
    uint64_t bytes = 0;
    if (!FindBenchDoc(state, path, Env().ready(), &bytes))
        return false;
    state.counters["file_MiB"] = double(bytes) / (1 << 20);
    return true;
}

void OpenFile(pgw_file* engine, const std::string& path) {
    const auto path16 = Utf16(path);
    pgw_file_signature signature{};
    pgw_file_format_type format{};
    BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format),
               "pgw_file_open_file");
}

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void FirstScreen(benchmark::State& state, bool draw) {
    const std::string path = DocxPath(state.range(0));
    if (!HaveDoc(state, path))
        return;
    const auto folder = Utf16(Env().folder());
    pgw_file* engine = nullptr;
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    ScreenCanvas screen(1024, 768);
    const pgw_pagination_settings settings = ScreenSettings();
    double openMs = 0, setupMs = 0, chunkMs = 0, renderMs = 0;
    for (auto _ : state) {
        auto step = Clock::now();
        OpenFile(engine, path);
        openMs += MsSince(step);
        pgw_pagination* p = nullptr;
        if (draw) {
            step = Clock::now();
            BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &p),
                       "pagination");
            setupMs += MsSince(step);
            step = Clock::now();
            uint32_t percent = 0;
            const ResultCode rc = pgw_pagination_process_chunk(p, &percent);
            if (rc != kErrPgwPaginationComplete)
                BenchCheck(rc, "the first chunk");
            chunkMs += MsSince(step);
            step = Clock::now();
            BenchCheck(
                pgw_pagination_render(p, pgw_view_mode(0), 0, 0, screen.canvas, 1024, 768, nullptr),
                "the render");
            renderMs += MsSince(step);
        }
        state.PauseTiming();
        if (p)
            BenchCheck(pgw_release_pagination(&p), "release");
        BenchCheck(pgw_file_close_file(engine), "close");
        state.ResumeTiming();
    }
    pgw_release_file_instance(&engine);
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["open_ms"] = openMs / n;
    if (draw) {
        state.counters["setup_ms"] = setupMs / n;
        state.counters["chunk_ms"] = chunkMs / n;
        state.counters["render_ms"] = renderMs / n;
    }
    ReportPeakRss(state);
}

void BM_DocxFirstScreen(benchmark::State& state) {
    FirstScreen(state, true);
}
void BM_DocxFirstScreenOpenOnly(benchmark::State& state) {
    FirstScreen(state, false);
}

void BM_DocxTile(benchmark::State& state) {
    const std::string path = DocxPath(state.range(0));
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

BENCHMARK(BM_DocxFirstScreen)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxFirstScreenOpenOnly)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxTile)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
