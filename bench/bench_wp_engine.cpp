// The word-processing engine's start as the screen makes it: pgw_get_file_instance (timer
// manager, action manager, font manager over the pinned fonts, platform binding, style names,
// a scratch folder of its own) and, untimed, its release. Beside it the floor: the font
// manager's start alone, the one step of the engine's start that reads outside the process.
// Aim: under 10 ms and 10 MiB peak RSS. The benchmark program itself (its libraries, the
// spreadsheet's function table) holds about 10 MiB before the first start, so beside the
// process's peak the engine's own share is reported: the peak minus what was resident before.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "core/scratch.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw.h"

namespace {

// The resident set now (VmRSS), in bytes; 0 when it cannot be read.
int64_t CurrentRssBytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return int64_t(kib) * 1024;
}

// Pinned fonts and a scratch root of the run's own, removed when the program ends.
class EngineEnv {
public:
    EngineEnv() : rssBefore_(CurrentRssBytes()) {
        ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 1);
        char tmpl[] = "/tmp/ostx-bench-pgw-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) {
            root_ = tmpl;
            ScratchSetRoot(root_.c_str());
        }
    }
    ~EngineEnv() {
        ScratchSetRoot(nullptr);
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }
    bool ready() const { return !root_.empty(); }
    /// Resident before anything of the engine ran.
    int64_t rssBefore() const { return rssBefore_; }

private:
    int64_t rssBefore_;
    std::string root_;
};

void ReportEngineRss(benchmark::State& state, int64_t before) {
    ReportPeakRss(state);
    state.counters["added_rss_MiB"] = double(PeakRssBytes() - before) / (1024.0 * 1024.0);
}

EngineEnv& Env() {
    static EngineEnv env;
    return env;
}

void BM_PgwEngineStart(benchmark::State& state) {
    if (!Env().ready()) {
        state.SkipWithError("cannot make the scratch root");
        return;
    }
    const int64_t before = Env().rssBefore();
    // The process's first start also reads the font configuration and its cache; later starts
    // find them loaded. It is timed once, here, and reported beside the steady figure.
    static const double firstMs = [] {
        const auto t0 = std::chrono::steady_clock::now();
        pgw_file* file = nullptr;
        BenchCheck(pgw_get_file_instance(nullptr, nullptr, &file), "the first start");
        const auto t1 = std::chrono::steady_clock::now();
        pgw_release_file_instance(&file);
        return std::chrono::duration<double, std::milli>(t1 - t0).count();
    }();
    state.counters["first_start_ms"] = firstMs;
    for (auto _ : state) {
        pgw_file* file = nullptr;
        BenchCheck(pgw_get_file_instance(nullptr, nullptr, &file), "pgw_get_file_instance");
        benchmark::DoNotOptimize(file);
        state.PauseTiming();
        pgw_release_file_instance(&file);
        state.ResumeTiming();
    }
    ReportEngineRss(state, before);
}

void BM_PgwEngineStartFloorFonts(benchmark::State& state) {
    Env();
    const int64_t before = Env().rssBefore();
    for (auto _ : state) {
        auto* fonts = new DFontManagerQuartz();
        BenchCheck(fonts->Init(), "the font manager's Init");
        benchmark::DoNotOptimize(fonts);
        state.PauseTiming();
        (void)fonts->ReleaseFontManager(); // the last reference: deleted
        state.ResumeTiming();
    }
    ReportEngineRss(state, before);
}

} // namespace

BENCHMARK(BM_PgwEngineStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgwEngineStartFloorFonts)->Unit(benchmark::kMillisecond);
