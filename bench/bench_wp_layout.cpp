// The whole first layout of long.doc's three sizes (long-tenth.doc, long-half.doc, long.doc) as a
// screen lays it out: one pagination with every view, 1024 pixels at 96 dpi, chunks of 5,000
// characters processed to the end (the open is untimed). Beside it, in the same run, the floor:
// the same main-text characters measured word by word through the canvas manager alone, with
// nothing composed or stored. And one chunk of 5,000 characters, which a screen calls on its
// main thread.
// Aims: time per character the same at each size (linear in length), its ratio to the floor
// reported; peak heap growing with the line count only; one chunk under 10 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/scratch.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/canvas-manager-cocoa-touch.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wp-bench-env.h"

namespace {

using wpbench::DocPath;
using wpbench::FindBenchDoc;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("layout", "engine", false);
    return env;
}

pgw_pagination_settings ScreenSettings() {
    return pgw_pagination_settings{0, 1024, 0x1F, 768, 1024, 5, 96, 0};
}

uint32_t MainChars(pgw_file* engine) {
    uint32_t start = 0, end = 0;
    BenchCheck(PgwFileModel(engine)->GetDomainRange(kDomainMain, &start, &end), "story range");
    return end - start;
}

void BM_WpLayout(benchmark::State& state) {
    wpbench::OpenDocument doc;
    if (!doc.Open(state, DocPath(state.range(0)), Env()))
        return;
    const pgw_pagination_settings settings = ScreenSettings();
    uint32_t lines = 0;
    for (auto _ : state) {
        pgw_pagination* p = nullptr;
        BenchCheck(pgw_file_initialize_word_wrap_pagination(doc.engine, &settings, 5000, &p),
                   "pagination");
        ResultCode rc = kResultOk;
        uint32_t percent = 0;
        while ((rc = pgw_pagination_process_chunk(p, &percent)) == kResultOk) {
        }
        if (rc != kErrPgwPaginationComplete)
            BenchCheck(rc, "a chunk");
        lines = p->pagination->GetLineManager(kPgwViewMain)->GetNumLines();
        state.PauseTiming();
        BenchCheck(pgw_release_pagination(&p), "release");
        state.ResumeTiming();
    }
    const uint32_t chars = MainChars(doc.engine);
    state.SetItemsProcessed(int64_t(state.iterations()) * chars);
    state.counters["chars"] = chars;
    state.counters["lines"] = lines;
    state.counters["ns_per_char"] = benchmark::Counter(
        double(chars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

/// The floor: the main text measured word by word on a canvas manager of its own, in one font.
void BM_WpLayoutFloor(benchmark::State& state) {
    wpbench::OpenDocument doc;
    if (!doc.Open(state, DocPath(state.range(0)), Env()))
        return;
    IModel* model = PgwFileModel(doc.engine);
    const uint32_t chars = MainChars(doc.engine);
    VString text;
    BenchCheck(model->GetText(kDomainMain, 0, chars, &text), "the text");
    BenchCheck(text.Convert(VString::kEncodeUTF16LE), "UTF-16");
    std::vector<std::pair<unsigned, unsigned>> words;
    const unsigned n = text.GetNumChars();
    for (unsigned i = 0; i < n;) {
        unsigned j = i;
        while (j < n && text.GetUCharAt(j) > 0x20)
            ++j;
        words.emplace_back(i, j < n ? j - i + 1 : j - i);
        i = j < n ? j + 1 : j;
    }
    auto* fonts = new DFontManagerQuartz;
    BenchCheck(fonts->Init(), "font manager");
    DClassFactoryCocoaTouch factory;
    BenchCheck(factory.Init(fonts), "class factory");
    auto* canvas = new DCanvasQuartzBitmap;
    DRect r{0, 0, 8, 8};
    BenchCheck(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), "canvas");
    DCanvasManager* manager = nullptr;
    BenchCheck(DCanvasManagerCocoaTouch::Create(canvas, &factory, &manager), "manager");
    BenchCheck(manager->RunResolutionDiagnostics(1024, 768), "metrics");
    VString name;
    BenchCheck(name.Copy("Times New Roman", VString::kEncodeWindows1252));
    BenchCheck(name.Convert(VString::kEncodeUTF16LE));
    BenchCheck(manager->SetFontInfo(name, 2, IZuvFontManager::kWestern, 16, 0, 1.0f), "font");
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& w : words) {
            int width = 0;
            BenchCheck(manager->GetTextWidth(&text, w.first, w.second, &width), "measure");
            sum += width;
        }
        benchmark::DoNotOptimize(sum);
    }
    (void)manager->Release();
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
    state.SetItemsProcessed(int64_t(state.iterations()) * chars);
    state.counters["chars"] = chars;
    state.counters["ns_per_char"] = benchmark::Counter(
        double(chars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

/// The first chunk of 5,000 characters of a fresh pagination of long.doc.
void BM_WpLayoutOneChunk(benchmark::State& state) {
    wpbench::OpenDocument doc;
    if (!doc.Open(state, DocPath(100), Env()))
        return;
    const pgw_pagination_settings settings = ScreenSettings();
    for (auto _ : state) {
        state.PauseTiming();
        pgw_pagination* p = nullptr;
        BenchCheck(pgw_file_initialize_word_wrap_pagination(doc.engine, &settings, 5000, &p),
                   "pagination");
        state.ResumeTiming();
        uint32_t percent = 0;
        BenchCheck(pgw_pagination_process_chunk(p, &percent), "the chunk");
        state.PauseTiming();
        BenchCheck(pgw_release_pagination(&p), "release");
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}

} // namespace

BENCHMARK(BM_WpLayout)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpLayoutFloor)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpLayoutOneChunk)->Unit(benchmark::kMillisecond);
