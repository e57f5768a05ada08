// Opening a .pptx through the engine's interface to its slide count, every title and the
// character counts of the outline and notes (deck-50, deck-500 and deck-1000.pptx of `ninja
// slides_bench_decks`: the 500-slide deck, its tenth and twice it), beside LibreOffice's
// headless load of the same package (converted to PDF; the one-slide deck-1.pptx gives
// LibreOffice's start-up, to be taken out), all in the same run. The instance is made and
// released untimed, as the screen keeps one per open document.
// Aims: under 1/20 of LibreOffice's load (start-up taken out) at each size; a process doing
// only this peaks under 40 MiB, growing by under 2 MiB from the tenth to twice the deck.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "libreoffice-load.h"
#include "slides-bench-decks.h"
#include "slides/engine/sgw.h"

namespace bench_pptx_open {

void BM_PptxSgwOpen(benchmark::State& state) {
    const std::string path = slides_bench::DeckPath(state.range(0), ".pptx");
    if (!slides_bench::FindDeck(state, path))
        return;
    const std::u16string wide(path.begin(), path.end());
    std::vector<uint16_t> title(1024);
    size_t characters = 0;
    uint32_t outline = 0, notes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sgw_file* file = nullptr;
        BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
        state.ResumeTiming();
        sgw_file_format_type format = kSgwFormatUnknown;
        BenchCheck(sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                      nullptr, nullptr, &format),
                   "the open");
        if (format != kSgwFormatOpenXml)
            BenchCheck(kErrBadArgument, "the format");
        int count = 0;
        BenchCheck(sgw_get_slide_count(file, &count), "the slide count");
        for (int i = 0; i < count; ++i) {
            int needed = 0;
            BenchCheck(sgw_get_slide_title(file, i, title.data(), int(title.size()), &needed),
                       "a title");
            characters += size_t(needed);
        }
        BenchCheck(sgw_file_get_character_count(file, Brommel_Ostrane_Stagewell::kSgwViewOutline,
                                                &outline),
                   "the outline's count");
        BenchCheck(
            sgw_file_get_character_count(file, Brommel_Ostrane_Stagewell::kSgwViewNotes, &notes),
            "the notes' count");
        state.PauseTiming();
        sgw_file_close_file(file);
        sgw_release_file_instance(&file);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(characters);
    state.counters["slides"] = double(state.range(0));
    state.counters["outline_chars"] = double(outline);
    state.counters["notes_chars"] = double(notes);
    ReportPeakRss(state);
}

/// LibreOffice's load of the package; slides 1 is the one-slide deck (its start-up).
void BM_PptxLibreOfficeLoad(benchmark::State& state) {
    benchpeer::LibreOfficeLoadFile(state, slides_bench::DeckPath(state.range(0), ".pptx"), "pdf",
                                   "run `ninja slides_bench_decks`");
    state.counters["slides"] = double(state.range(0));
}

BENCHMARK(BM_PptxSgwOpen)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptxLibreOfficeLoad)
    ->ArgName("slides")
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_open
