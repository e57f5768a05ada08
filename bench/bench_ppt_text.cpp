// The text of a .ppt of three sizes (the decks of bench_ppt_open.cpp): both flattenings
// (outline and notes) made afresh from the slides, and every character run of every block
// (text boxes included: the decks' text lies in them), each run decoded from the start of its
// atom as the model does. Beside them in the same run,
// BM_PptOpen of bench_ppt_open.cpp. Each iteration starts from an empty slide cache
// (ReleaseMemory, untimed), so slides are read again. Aims at 500 slides: both flattenings
// under 50 ms, the runs under 100 ms, linear in the slides.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace bench_ppt_text {

namespace bos = Brommel_Ostrane_Stagewell;

/// One deck opened for the whole benchmark in a scratch folder of its own.
struct OpenDeck {
    std::string folder;
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    bos::DPlatformExtenderCocoaTouch* platform = nullptr;
    bos::DPowerPointFile* model = nullptr;
    bool Open(benchmark::State& state, int64_t slides) {
        const std::string path =
            std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ".ppt";
        if (!std::filesystem::exists(path)) {
            state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
            return false;
        }
        BenchCheck(ScratchCreateUniqueFolder("bench-ppt-text", &folder), "the scratch folder");
        platform = new bos::DPlatformExtenderCocoaTouch(folder);
        BenchCheck(platform->Init(nullptr, &resources, &listeners, nullptr, nullptr),
                   "the binding");
        model = new bos::DPowerPointFile();
        VFile file;
        BenchCheck(file.Init(path.c_str()), "the deck's name");
        BenchCheck(model->OpenFile(&file, platform, nullptr, nullptr), "OpenFile");
        return true;
    }
    ~OpenDeck() {
        if (model) {
            (void)model->CloseFile();
            model->Release();
        }
        if (platform)
            platform->Release();
        if (!folder.empty())
            (void)ScratchRemoveFolder(folder.c_str());
    }
};

void BM_PptFlatten(benchmark::State& state) {
    OpenDeck deck;
    if (!deck.Open(state, state.range(0)))
        return;
    uint32_t end = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(deck.model->ReleaseMemory(), "ReleaseMemory");
        auto* outline = new bos::DOutlineViewFlattener();
        auto* notes = new bos::DNotesViewFlattener();
        state.ResumeTiming();
        BenchCheck(outline->Initialize(deck.model), "the outline");
        BenchCheck(notes->Initialize(deck.model), "the notes");
        BenchCheck(outline->GetEndCharOffset(&end), "the outline's end");
        benchmark::DoNotOptimize(end);
        state.PauseTiming();
        outline->Release();
        notes->Release();
        state.ResumeTiming();
    }
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

void BM_PptRuns(benchmark::State& state) {
    OpenDeck deck;
    if (!deck.Open(state, state.range(0)))
        return;
    uint16_t count = 0;
    BenchCheck(deck.model->GetSlideCount(&count, false), "the slide count");
    uint64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(deck.model->ReleaseMemory(), "ReleaseMemory");
        state.ResumeTiming();
        for (uint16_t s = 0; s < count; ++s) {
            uint32_t id = 0;
            bos::DPowerPointSlide* slide = nullptr;
            BenchCheck(deck.model->GetSlideID(s, &id, false), "a slide id");
            BenchCheck(deck.model->GetSlideFromParent(id, &slide), "a slide");
            uint32_t blocks = 0;
            BenchCheck(slide->AddTextboxesAsTextBlocks(), "the text boxes");
            BenchCheck(slide->GetTextBlockCount(&blocks), "the blocks");
            for (uint32_t b = 0; b < blocks; ++b) {
                uint32_t chars = 0;
                BenchCheck(slide->GetTextBlockText(b, nullptr, &chars), "a block");
                uint32_t sum = 0;
                for (uint16_t run = 0; chars != 0 && sum <= chars; ++run) {
                    uint32_t length = 0;
                    bos::PowerPointCharFormat format{};
                    if (slide->GetTextBlockCharFmtRun(b, 0xFFFFFFFF, run, &length, &format) != 0 ||
                        length == 0)
                        break;
                    sum += length;
                    ++runs;
                }
            }
            slide->Release();
        }
    }
    state.counters["runs"] = double(runs) / double(state.iterations());
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

BENCHMARK(BM_PptFlatten)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptRuns)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_ppt_text
