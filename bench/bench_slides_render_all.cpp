// Every slide of a deck to PNG files (`ostx slides render DECK --all DIR`, the whole process,
// 1024 pixels wide), beside LibreOffice's whole-process load and PDF export of the same deck
// (`soffice --headless --convert-to pdf` under a profile of its own) in the same run. The decks:
// the corpus's longest .ppt files (29 to 105 slides), its .pptx richest in photographs, a long
// .pptx, a made deck of 91 photographs and one of 54 slides over one photograph on their master
// (gen_photo_deck.py; the second shows the deck's picture cache: one decoding for all the
// slides, where each slide decoded it before). One untimed run of each first
// (the profile, the page cache); wall time per run, the child's peak resident set beside it.
// Aim: ostx within half of LibreOffice's time on every deck.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "libreoffice-load.h"

namespace bench_slides_render_all {

// Relative to the corpus, or made by gen_photo_deck.py into the build folder (its file name
// and its arguments after the output).
struct DeckSource {
    const char* relative;
    const char* made;
    const char* options;
};
const DeckSource kDecks[] = {
    {"poi/slideshow/bug56240.ppt", nullptr, nullptr},             // 105 slides, text, drawings
    {"poi/slideshow/42474-2.ppt", nullptr, nullptr},              // 68 slides
    {"poi/slideshow/37625.ppt", nullptr, nullptr},                // 29 slides
    {"poi/slideshow/60810.pptx", nullptr, nullptr},               // 28 slides, 17 photographs
    {"poi/slideshow/2411-Performance_Up.pptx", nullptr, nullptr}, // 48 slides
    {nullptr, "photos-91.pptx", "91"},                            // 91 photographs, 1024x768
    {nullptr, "master-54.pptx", "54 --master-background"},        // 54 slides, one background
};

std::string DeckOf(const benchmark::State& state) {
    const DeckSource& source = kDecks[state.range(0)];
    if (source.relative)
        return std::string(OSTX_CORPUS_DIR) + "/" + source.relative;
    const std::string made = std::string(OSTX_BENCH_BUILD_DIR) + "/slides/" + source.made;
    std::error_code ec;
    std::filesystem::create_directories(std::string(OSTX_BENCH_BUILD_DIR) + "/slides", ec);
    const std::string command = "/usr/bin/python3 " OSTX_BENCH_SOURCE_DIR "/gen_photo_deck.py '" +
                                std::string(OSTX_CORPUS_DIR) + "' '" + made + "' " + source.options;
    if (std::system(command.c_str()) != 0)
        return std::string();
    return made;
}

void BM_SlidesRenderAll(benchmark::State& state) {
    const std::string deck = DeckOf(state);
    state.SetLabel(std::filesystem::path(deck).filename().string());
    std::string folder = "/tmp/ostx-bench-render-all-XXXXXX";
    if (!::mkdtemp(folder.data()) || !std::filesystem::exists(deck)) {
        state.SkipWithError("no scratch folder, or the deck is missing");
        return;
    }
    const std::vector<std::string> args = {OSTX_BENCH_OSTX, "slides",       "render", deck,
                                           "--all",         folder + "/out"};
    long maxrss = 0;
    if (!benchpeer::RunChild(args, &maxrss)) {
        state.SkipWithError("ostx slides render --all failed");
    } else {
        for (auto _ : state) {
            if (!benchpeer::RunChild(args, &maxrss)) {
                state.SkipWithError("ostx slides render --all failed");
                break;
            }
        }
    }
    std::error_code ec;
    size_t slides = 0;
    for (auto it = std::filesystem::directory_iterator(folder + "/out", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++slides;
    std::filesystem::remove_all(folder, ec);
    state.counters["slides"] = double(slides);
    state.counters["child_peak_rss_MiB"] = double(maxrss) / 1024;
}

void BM_SlidesRenderAllLibreOffice(benchmark::State& state) {
    const std::string deck = DeckOf(state);
    state.SetLabel(std::filesystem::path(deck).filename().string());
    benchpeer::LibreOfficeLoadFile(state, deck, "pdf", "the corpus deck");
}

// Deck by deck, ostx then LibreOffice, so that both meet the same load.
[[maybe_unused]] const bool kRegistered = [] {
    for (size_t i = 0; i < sizeof kDecks / sizeof kDecks[0]; ++i) {
        benchmark::RegisterBenchmark("BM_SlidesRenderAll", BM_SlidesRenderAll)
            ->ArgName("deck")
            ->Arg(int64_t(i))
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SlidesRenderAllLibreOffice", BM_SlidesRenderAllLibreOffice)
            ->ArgName("deck")
            ->Arg(int64_t(i))
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace bench_slides_render_all
