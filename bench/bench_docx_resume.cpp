// The first screen of a suspended .docx against a fresh open's first screen, on long.docx's
// three sizes (long-tenth.docx, long-half.docx, long.docx; gen_long_docx.py), through the pgw_
// functions:
// - BM_DocxResumeFirstScreen: a new engine instance on the folder the document was suspended in
//   (its pagination laid out to the first chunk), the unsuspend (the package's checksum, the
//   working files taken over, the objects loaded from the table stream without a parse), the
//   pagination retrieved as it was and a 1024 x 768 render of the top of the main view. The
//   suspend that makes the next iteration's state is untimed.
// - BM_DocxFreshFirstScreen, beside it in the same run: the open (unpacking and the first pass
//   over every story), one pagination with its first chunk, and the same render.
// Aim: the resume's first screen faster than the fresh one at every size; peak heap no higher.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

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
    static wpbench::ScratchEnv env("docx-resume", "engine", false);
    return env;
}

bool HaveDoc(benchmark::State& state, const std::string& path) {
    uint64_t bytes = 0;
    if (!FindBenchDoc(state, path, Env().ready(), &bytes))
        return false;
    state.counters["file_MiB"] = double(bytes) / (1 << 20);
    return true;
}

/// Opens the document, lays out its first chunk and leaves the pagination in `*p`.
void OpenToFirstChunk(pgw_file* engine, const std::string& path, pgw_file_signature* signature,
                      pgw_pagination** p) {
    const auto path16 = Utf16(path);
    pgw_file_format_type format{};
    BenchCheck(pgw_file_open_file(engine, path16.data(), nullptr, signature, &format), "open");
    const pgw_pagination_settings settings = ScreenSettings();
    BenchCheck(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, p), "pagination");
    uint32_t percent = 0;
    const ResultCode rc = pgw_pagination_process_chunk(*p, &percent);
    if (rc != kErrPgwPaginationComplete)
        BenchCheck(rc, "the first chunk");
}

void Render(pgw_pagination* p, ScreenCanvas& screen) {
    BenchCheck(pgw_pagination_render(p, pgw_view_mode(0), 0, 0, screen.canvas, 1024, 768, nullptr),
               "the render");
}

void BM_DocxResumeFirstScreen(benchmark::State& state) {
    const std::string path = DocxPath(state.range(0));
    if (!HaveDoc(state, path))
        return;
    const auto folder = Utf16(Env().folder() + "-resume");
    const auto path16 = Utf16(path);
    ScreenCanvas screen(1024, 768);
    pgw_file_signature signature{};
    pgw_file* engine = nullptr;
    pgw_pagination* p = nullptr;
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    OpenToFirstChunk(engine, path, &signature, &p);
    BenchCheck(pgw_file_suspend_file(engine), "suspend");
    (void)pgw_release_pagination(&p); // its document went with the suspend
    pgw_release_file_instance(&engine);
    for (auto _ : state) {
        BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
        BenchCheck(pgw_file_unsuspend_file(engine, path16.data(), nullptr, &signature),
                   "unsuspend");
        uint32_t count = 0;
        BenchCheck(pgw_file_get_num_unsuspended_paginations(engine, &count), "paginations");
        if (count != 1)
            BenchCheck(kErrFailed, "the suspended pagination is missing");
        BenchCheck(pgw_file_retrieve_unsuspended_pagination(engine, 0, &p), "retrieve");
        Render(p, screen);
        state.PauseTiming();
        BenchCheck(pgw_file_suspend_file(engine), "suspend");
        (void)pgw_release_pagination(&p);
        pgw_release_file_instance(&engine);
        state.ResumeTiming();
    }
    BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
    BenchCheck(pgw_file_unsuspend_file(engine, path16.data(), nullptr, &signature), "unsuspend");
    BenchCheck(pgw_file_retrieve_unsuspended_pagination(engine, 0, &p), "retrieve");
    BenchCheck(pgw_release_pagination(&p), "release");
    BenchCheck(pgw_file_close_file(engine), "close");
    pgw_release_file_instance(&engine);
    ReportPeakRss(state);
}

void BM_DocxFreshFirstScreen(benchmark::State& state) {
    const std::string path = DocxPath(state.range(0));
    if (!HaveDoc(state, path))
        return;
    const auto folder = Utf16(Env().folder() + "-fresh");
    ScreenCanvas screen(1024, 768);
    pgw_file* engine = nullptr;
    for (auto _ : state) {
        BenchCheck(pgw_get_file_instance(nullptr, folder.data(), &engine), "the engine's start");
        pgw_file_signature signature{};
        pgw_pagination* p = nullptr;
        OpenToFirstChunk(engine, path, &signature, &p);
        Render(p, screen);
        state.PauseTiming();
        BenchCheck(pgw_release_pagination(&p), "release");
        BenchCheck(pgw_file_close_file(engine), "close");
        pgw_release_file_instance(&engine);
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}

} // namespace

BENCHMARK(BM_DocxResumeFirstScreen)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxFreshFirstScreen)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
