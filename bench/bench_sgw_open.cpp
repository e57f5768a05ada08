// Opening a .ppt through the engine's interface to its slide count and every title (deck-50,
// deck-500 and deck-1000.ppt of `ninja slides_bench_decks`), beside the binary model's own open
// of the same deck and LibreOffice's headless load of it (converted to PDF; a one-slide deck
// gives LibreOffice's start-up, to be taken out), all in the same run. The instance is made
// and released untimed, as the screen keeps one per open document.
// Aims: within 5 ms of the model's open and under 1/20 of LibreOffice's load (start-up taken
// out) at each size; a process doing only this peaks under 32 MiB, the engine within 2 MiB of
// the model.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "libreoffice-load.h"
#include "slides-bench-decks.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/new-presentation.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/sgw.h"

namespace bench_sgw_open {

namespace bos = Brommel_Ostrane_Stagewell;

void BM_SgwOpenTitles(benchmark::State& state) {
    const std::string path = slides_bench::DeckPath(state.range(0), ".ppt");
    if (!slides_bench::FindDeck(state, path))
        return;
    const std::u16string wide(path.begin(), path.end());
    std::vector<uint16_t> title(1024);
    size_t characters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sgw_file* file = nullptr;
        BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
        state.ResumeTiming();
        BenchCheck(sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                      nullptr, nullptr, nullptr),
                   "the open");
        int count = 0;
        BenchCheck(sgw_get_slide_count(file, &count), "the slide count");
        for (int i = 0; i < count; ++i) {
            int needed = 0;
            BenchCheck(sgw_get_slide_title(file, i, title.data(), int(title.size()), &needed),
                       "a title");
            characters += size_t(needed);
        }
        state.PauseTiming();
        sgw_file_close_file(file);
        sgw_release_file_instance(&file);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(characters);
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

/// The binary model's own open of the deck, the floor the interface adds to.
void BM_SgwModelOpen(benchmark::State& state) {
    const std::string path = slides_bench::DeckPath(state.range(0), ".ppt");
    if (!slides_bench::FindDeck(state, path))
        return;
    std::string folder;
    BenchCheck(ScratchCreateUniqueFolder("bench-sgw", &folder), "the scratch folder");
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    auto* platform = new bos::DPlatformExtenderCocoaTouch(folder);
    BenchCheck(platform->Init(nullptr, &resources, &listeners, nullptr, nullptr), "the binding");
    VFile file;
    BenchCheck(file.Init(path.c_str()), "the deck's name");
    for (auto _ : state) {
        auto* model = new bos::DPowerPointFile();
        BenchCheck(model->OpenFile(&file, platform, nullptr, nullptr), "OpenFile");
        state.PauseTiming();
        BenchCheck(model->CloseFile(), "CloseFile");
        model->Release();
        state.ResumeTiming();
    }
    platform->Release();
    (void)ScratchRemoveFolder(folder.c_str());
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

/// LibreOffice's load of the deck; slides 1 is the engine's own one-slide new presentation.
void BM_SgwLibreOfficeLoad(benchmark::State& state) {
    std::string path = slides_bench::DeckPath(state.range(0), ".ppt");
    std::string made;
    if (state.range(0) == 1) {
        BenchCheck(ScratchMakeTempFile("bench-sgw-one", &made), "the one-slide deck");
        path = made + ".ppt";
        BenchCheck(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPpt),
                   "the one-slide deck");
    }
    benchpeer::LibreOfficeLoadFile(state, path, "pdf", "run `ninja slides_bench_decks`");
    if (!made.empty()) {
        std::error_code ec;
        std::filesystem::remove(made, ec);
        std::filesystem::remove(path, ec);
    }
    state.counters["slides"] = double(state.range(0));
}

BENCHMARK(BM_SgwOpenTitles)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgwModelOpen)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgwLibreOfficeLoad)
    ->ArgName("slides")
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_sgw_open
