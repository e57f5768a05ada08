// Keystrokes into a .docx as a screen sees them, on long.docx and its tenth (made by `ninja
// wp_bench_docx`) laid out at 1024 pixels: a character typed, a Backspace and a Return at the
// start, the middle and the end of the main text, each timed from pgw_file_enter_text (or the
// control character) to the update callback's return plus the drawing of the redrawn band into a
// 1024 by 768 canvas; and the undo of a 1,000-character typing run. The floor in the same run is
// BM_DocxTypingTracked (bench_docx_typing.cpp): the tracked insertion of the same bytes alone.
// Aims: every keystroke under 5 ms at both sizes; 10,000 keystrokes keep the resident set flat
// (rss_growth_MiB near 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wp-bench-env.h"
#include "wp-screen.h"

namespace {

using wpbench::kScreenHeight;
using wpbench::Utf16;

constexpr int64_t kDocxKeystrokes = 2000;

wpbench::ScratchEnv& DocxEditEnv() {
    static wpbench::ScratchEnv env("docx-edit", "engine", false);
    return env;
}

enum DocxKey : int64_t { kDocxType = 0, kDocxBackspace = 1, kDocxReturn = 2 };
enum DocxWhere : int64_t { kDocxStart = 0, kDocxMiddle = 1, kDocxEnd = 2 };

struct DocxScreen : wpbench::DrawnScreen {
    bool Open(benchmark::State& state, int64_t percent) {
        return DrawnScreen::Open(state, wpbench::DocxPath(percent), DocxEditEnv());
    }

    void Place(uint32_t cp) {
        BenchCheck(pgw_file_set_selection(engine, kPgwViewMain, cp, cp), "caret");
        ost_rect rects[3] = {};
        uint32_t count = 0;
        BenchCheck(pgw_pagination_locate_character_range(pagination, kPgwViewMain, cp, cp + 1,
                                                         rects, &count),
                   "locate");
        top = count > 0 ? std::max(0, rects[0].y - kScreenHeight / 2) : 0;
        redraws.clear();
    }
};

/// args: percent of long.docx, key, where.
void BM_DocxKeystroke(benchmark::State& state) {
    DocxScreen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    const DocxKey key = DocxKey(state.range(1));
    const uint32_t chars = screen.MainChars();
    const uint32_t low = key == kDocxBackspace ? uint32_t(kDocxKeystrokes) + 1 : 0;
    uint32_t cp = 0;
    switch (DocxWhere(state.range(2))) {
    case kDocxStart:
        cp = low;
        break;
    case kDocxMiddle:
        cp = chars / 2;
        break;
    case kDocxEnd:
        cp = chars - 1;
        break;
    }
    screen.Place(cp);
    const auto typed = Utf16("e");
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        switch (key) {
        case kDocxType:
            BenchCheck(pgw_file_enter_text(screen.engine, typed.data()), "typing");
            break;
        case kDocxBackspace:
            BenchCheck(pgw_file_enter_control_character(screen.engine, kPgwControlBackspace, false),
                       "Backspace");
            break;
        case kDocxReturn:
            BenchCheck(pgw_file_enter_control_character(screen.engine, kPgwControlReturn, false),
                       "Return");
            break;
        }
        screen.DrawRedraws();
    }
    state.counters["chars"] = chars;
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

/// One undo of 1,000 characters typed one by one (the typing untimed).
void BM_DocxUndoTypingRun(benchmark::State& state) {
    DocxScreen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    screen.Place(screen.MainChars() / 2);
    const auto typed = Utf16("e");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i)
            BenchCheck(pgw_file_enter_text(screen.engine, typed.data()), "typing");
        screen.redraws.clear();
        state.ResumeTiming();
        BenchCheck(pgw_file_undo(screen.engine), "undo");
        screen.DrawRedraws();
    }
    ReportPeakRss(state);
}

/// 10,000 keystrokes in the middle: the resident set must stay flat.
void BM_DocxTypingMemory(benchmark::State& state) {
    DocxScreen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    screen.Place(screen.MainChars() / 2);
    const auto typed = Utf16("e");
    int64_t growth = 0;
    for (auto _ : state) {
        const int64_t before = PeakRssBytes();
        for (int i = 0; i < 10000; ++i) {
            BenchCheck(pgw_file_enter_text(screen.engine, typed.data()), "typing");
            screen.redraws.clear();
        }
        growth = PeakRssBytes() - before;
    }
    state.counters["rss_growth_MiB"] = double(growth) / (1 << 20);
    ReportPeakRss(state);
}

void DocxKeystrokeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "key", "where"});
    for (int64_t percent : {10, 100})
        for (int64_t key : {kDocxType, kDocxBackspace, kDocxReturn})
            for (int64_t where : {kDocxStart, kDocxMiddle, kDocxEnd})
                b->Args({percent, key, where});
}

} // namespace

BENCHMARK(BM_DocxKeystroke)
    ->Apply(DocxKeystrokeArgs)
    ->Iterations(kDocxKeystrokes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocxUndoTypingRun)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxTypingMemory)
    ->ArgName("percent")
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
