// The benchmark decks `ninja slides_bench_decks` writes into the build tree: deck-N.ppt and
// deck-N.pptx of N slides each.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace slides_bench {

/// The deck of `slides` slides with the extension `ext` (".ppt" or ".pptx").
inline std::string DeckPath(int64_t slides, const char* ext) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ext;
}

/// Whether the deck exists; when not, the benchmark is marked with how to make it.
inline bool FindDeck(benchmark::State& state, const std::string& path) {
    if (std::filesystem::exists(path))
        return true;
    state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
    return false;
}

} // namespace slides_bench
