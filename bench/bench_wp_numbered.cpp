// Numbered lists laid out: the whole first layout (1024 pixels at 96 dpi, chunks of 5,000
// characters) of one numbered list of 1,000, 5,000 and 10,000 items, as .doc and as .docx,
// beside the same paragraphs without a list in the same run (the floor). Each item's number is computed while its line is
// composed; the per-item time must stay the same at both sizes (linear), not grow with the
// list. Also the numbers alone, asked item by item in document order, and (at 1,000 items) the
// same asked with the model's caches cleared before each item, which walks every item back to
// the list's start: the quadratic cost the resumed walk avoids.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vstring.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/paragraph-cache.h"
#include "wp-bench-env.h"

namespace {

using wpbench::FindBenchDoc;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("numbered", "engine", false);
    return env;
}

std::string NumberedPath(bool numbered, int64_t items, bool docx = false) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" + (numbered ? "numbered-" : "unnumbered-") +
           std::to_string(items) + (docx ? ".docx" : ".doc");
}

void Layout(benchmark::State& state, bool numbered, bool docx = false) {
    wpbench::OpenDocument doc;
    if (!doc.Open(state, NumberedPath(numbered, state.range(0), docx), Env()))
        return;
    const pgw_pagination_settings settings{0, 1024, 0x1F, 768, 1024, 5, 96, 0};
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
    state.counters["lines"] = lines;
    state.counters["us_per_item"] = benchmark::Counter(
        double(state.range(0)) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

void BM_WpNumberedListLayout(benchmark::State& state) {
    Layout(state, true);
}
void BM_WpNumberedListLayoutFloor(benchmark::State& state) {
    Layout(state, false);
}

/// Every paragraph's number in document order; `afresh` clears the caches before each.
void Numbers(benchmark::State& state, bool afresh) {
    wpbench::OpenDocument doc;
    if (!doc.Open(state, NumberedPath(true, state.range(0)), Env()))
        return;
    auto* model = dynamic_cast<DWordModel*>(PgwFileModel(doc.engine));
    if (!model) {
        state.SkipWithError("not a binary document");
        return;
    }
    DLvc* lvc = model->GetLvcPointer();
    std::vector<uint32_t> starts;
    for (unsigned i = 0; i < lvc->GetCount(); ++i) {
        unsigned start = 0;
        BenchCheck(lvc->GetRangeByIndex(i, &start, nullptr, nullptr), "paragraph");
        starts.push_back(start);
    }
    VString number;
    for (auto _ : state) {
        model->ClearDataCaches(0);
        for (uint32_t cp : starts) {
            if (afresh)
                model->ClearDataCaches(0);
            BenchCheck(
                model->GetAutoNumber(kDomainMain, cp, &number, nullptr, nullptr, nullptr, nullptr),
                "GetAutoNumber");
        }
    }
    state.counters["us_per_item"] = benchmark::Counter(
        double(starts.size()) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

void BM_WpListNumbers(benchmark::State& state) {
    Numbers(state, false);
}
void BM_WpListNumbersFullWalks(benchmark::State& state) {
    Numbers(state, true);
}

void BM_DocxNumberedListLayout(benchmark::State& state) {
    Layout(state, true, true);
}
void BM_DocxNumberedListLayoutFloor(benchmark::State& state) {
    Layout(state, false, true);
}

/// The .docx model's numbers, every paragraph in document order; `afresh` clears the caches
/// before each, which counts every item back to the list's start.
void DocxNumbers(benchmark::State& state, bool afresh) {
    wpbench::OpenDocument doc;
    if (!doc.Open(state, NumberedPath(true, state.range(0), true), Env()))
        return;
    auto* model = dynamic_cast<DXmlWordModel*>(PgwFileModel(doc.engine));
    if (!model) {
        state.SkipWithError("not a package");
        return;
    }
    DLvc* lvc = model->GetLvcPointer();
    std::vector<uint32_t> starts;
    for (unsigned i = 0; i < lvc->GetCount(); ++i) {
        unsigned start = 0;
        BenchCheck(lvc->GetRangeByIndex(i, &start, nullptr, nullptr), "paragraph");
        starts.push_back(start);
    }
    VString number;
    for (auto _ : state) {
        model->ClearDataCaches();
        for (uint32_t cp : starts) {
            if (afresh)
                model->ClearDataCaches();
            BenchCheck(
                model->GetAutoNumber(kDomainMain, cp, &number, nullptr, nullptr, nullptr, nullptr),
                "GetAutoNumber");
        }
    }
    state.counters["us_per_item"] = benchmark::Counter(
        double(starts.size()) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

void BM_DocxListNumbers(benchmark::State& state) {
    DocxNumbers(state, false);
}
void BM_DocxListNumbersFullWalks(benchmark::State& state) {
    DocxNumbers(state, true);
}

} // namespace

BENCHMARK(BM_WpNumberedListLayout)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpNumberedListLayoutFloor)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpListNumbers)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpListNumbersFullWalks)->ArgName("items")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxNumberedListLayout)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxNumberedListLayoutFloor)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxListNumbers)
    ->ArgName("items")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxListNumbersFullWalks)
    ->ArgName("items")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
