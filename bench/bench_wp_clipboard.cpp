// The clipboard on long.doc and its tenth laid out at 1024 pixels: the whole main text copied
// into an RTF file and into a plain-text file through the module interface, beside the floor of
// any copy in the same run (reading the same text from the model in the copy's 512-character
// pieces); and that RTF file pasted into an empty document. Peak memory is reported beside
// each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/selection.h"
#include "wp-bench-env.h"

namespace {

using wpbench::DocPath;
using wpbench::FindBenchDoc;
using wpbench::Utf16;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("clipboard", "engine", false);
    return env;
}

/// The clipboard files' folder: beside the engine's, which closing a document empties.
std::string ClipFolder() {
    const std::string folder = Env().folder() + "-clip";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

/// A document open in an engine; laid out at 1024 pixels when asked.
struct Doc : wpbench::LaidOutDocument {
    bool Open(benchmark::State& state, const std::string& path, bool layout) {
        std::error_code ec;
        std::filesystem::create_directories(Env().folder(), ec);
        return LaidOutDocument::Open(state, path, Env(), layout);
    }
    uint32_t MainChars() {
        uint32_t start = 0, end = 0;
        BenchCheck(pgw_file_get_character_count(engine, kPgwViewMain, &start, &end), "count");
        return end - start;
    }
    void SelectAll() {
        BenchCheck(pgw_file_set_selection(engine, kPgwViewMain, 0, MainChars() - 1), "selection");
    }
};

enum Kind : int64_t { kRtf = 1, kPlain = 0, kReadFloor = 2 };

/// args: percent of long.doc, kind (0 plain copy, 1 RTF copy, 2 the reading floor).
void BM_WpCopyAll(benchmark::State& state) {
    Doc doc;
    if (!doc.Open(state, DocPath(state.range(0)), true))
        return;
    doc.SelectAll();
    const Kind kind = Kind(state.range(1));
    const std::string target = ClipFolder() + (kind == kRtf ? "/copy.rtf" : "/copy.txt");
    const auto target16 = Utf16(target);
    const pgw_clipboard entry{int32_t(kind == kRtf ? 1 : 0), target16.data()};
    IModel* model = PgwFileModel(doc.engine);
    const uint32_t chars = doc.MainChars();
    VString piece;
    for (auto _ : state) {
        if (kind == kReadFloor) {
            uint64_t units = 0;
            for (uint32_t cp = 0; cp + 1 < chars; cp += 512) {
                BenchCheck(model->GetText(kDomainMain, cp, std::min(512u, chars - 1 - cp), &piece),
                           "reading");
                units += piece.GetNumChars();
            }
            benchmark::DoNotOptimize(units);
        } else {
            BenchCheck(pgw_file_copy(doc.engine, 1, &entry), "copy");
        }
    }
    std::error_code ec;
    state.counters["chars"] = chars;
    if (kind != kReadFloor)
        state.counters["file_KiB"] = double(std::filesystem::file_size(target, ec)) / 1024;
    ReportPeakRss(state);
}

/// args: percent of long.doc. Its whole text copied as RTF (untimed), then pasted into an
/// empty document laid out at 1024 pixels, a new one for every paste.
void BM_WpPasteRtf(benchmark::State& state) {
    const std::string rtf = ClipFolder() + "/paste.rtf";
    {
        Doc source;
        if (!source.Open(state, DocPath(state.range(0)), false))
            return;
        source.SelectAll();
        const auto rtf16 = Utf16(rtf);
        const pgw_clipboard entry{1, rtf16.data()};
        BenchCheck(pgw_file_copy(source.engine, 1, &entry), "copy");
    }
    const auto rtf16 = Utf16(rtf);
    const pgw_clipboard entry{1, rtf16.data()};
    const std::string empty = std::string(OSTX_CORPUS_DIR) + "/poi/document/simple.doc";
    uint32_t pasted = 0;
    for (auto _ : state) {
        // A fresh empty document, laid out, for every paste (untimed).
        state.PauseTiming();
        auto target = std::make_unique<Doc>();
        if (!target->Open(state, empty, true))
            return;
        target->SelectAll();
        BenchCheck(pgw_file_enter_control_character(target->engine, kPgwControlBackspace, false),
                   "emptying");
        state.ResumeTiming();
        BenchCheck(pgw_file_paste(target->engine, &entry), "paste");
        state.PauseTiming();
        pasted = target->MainChars();
        target.reset();
        state.ResumeTiming();
    }
    std::error_code ec;
    state.counters["chars"] = pasted;
    state.counters["file_KiB"] = double(std::filesystem::file_size(rtf, ec)) / 1024;
    ReportPeakRss(state);
}

void CopyArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "kind"});
    for (int64_t percent : {10, 100})
        for (int64_t kind : {kReadFloor, kPlain, kRtf})
            b->Args({percent, kind});
}

} // namespace

BENCHMARK(BM_WpCopyAll)->Apply(CopyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpPasteRtf)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
