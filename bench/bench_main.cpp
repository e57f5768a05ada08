// The benchmarks' entry point. Every benchmark reports peak memory beside its time: heap bytes
// in use at the peak (max_bytes_used) and the number of allocations, counted by the malloc
// wrappers below, and the process's peak resident set (peak_rss_MiB) for whole-file runs.
//
// The wrappers replace malloc and its relatives in this executable only and forward to glibc's
// own entry points. Sanitizer builds have their own allocator, so there only the resident set
// is reported.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bench-memory.h"
#ifndef OSTX_BENCH_SYNC_ONLY
#include "sheet/engine/func-library.h"
#endif

#ifdef OSTX_BENCH_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_allocs{0};

void Added(void* p) {
    if (p == nullptr || !g_counting.load(std::memory_order_relaxed))
        return;
    int64_t now = g_current.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                  int64_t(malloc_usable_size(p));
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Removed(void* p) {
    if (p != nullptr && g_counting.load(std::memory_order_relaxed))
        g_current.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Added(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Added(p);
    return p;
}
void* realloc(void* old, size_t n) {
    Removed(old);
    void* p = __libc_realloc(old, n);
    if (p == nullptr && n != 0)
        Added(old); // the old block stays
    else
        Added(p);
    return p;
}
void free(void* p) {
    Removed(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    Added(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

using Run = benchmark::BenchmarkReporter::Run;
using MemoryResult = benchmark::MemoryManager::Result;

// The library keeps each repetition's memory figures in a vector that grows by one per
// repetition, and hands its reporters the runs of all repetitions at the end: by then every run
// but the last points at storage the vector has freed. So the counter keeps its own copy of each
// run's figures, in storage that never moves, and the reporters point the runs at that copy. A
// run is matched to its copy by the address it was stopped with (which the stale pointer still
// holds) and by order, since repetitions stop in the order they are reported.
class HeapCounter : public benchmark::MemoryManager {
public:
    void Start() override {
        g_current = 0;
        g_peak = 0;
        g_allocs = 0;
        g_counting = true;
    }
    // This library version calls the pointer form; the reference form forwards to it.
    void Stop(Result* result) override {
        g_counting = false;
        result->num_allocs = g_allocs;
        result->max_bytes_used = g_peak;
        m_kept.push_back(Kept{result, *result, false});
    }

    /// The figures kept for the runs of one benchmark (one entry per run; null where a run has
    /// none, as aggregates have not). Each reporter asks in turn: a run found once keeps its
    /// figures.
    std::vector<const Result*> FiguresFor(const std::vector<Run>& runs) {
        std::vector<const Result*> out(runs.size(), nullptr);
        size_t from = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run& run = runs[i];
            if (run.memory_result == nullptr || run.run_type != Run::RT_Iteration)
                continue;
            const auto key = std::make_pair(run.benchmark_name(), run.repetition_index);
            if (auto found = m_found.find(key); found != m_found.end()) {
                out[i] = found->second;
                continue;
            }
            for (size_t k = from; k < m_kept.size(); ++k) {
                if (m_kept[k].claimed || m_kept[k].given != run.memory_result)
                    continue;
                m_kept[k].claimed = true;
                out[i] = m_found[key] = &m_kept[k].figures;
                from = k + 1;
                break;
            }
        }
        return out;
    }

private:
    struct Kept {
        const Result* given;
        Result figures;
        bool claimed;
    };
    std::deque<Kept> m_kept; // a deque's elements stay where they are as it grows
    std::map<std::pair<std::string, int64_t>, const Result*> m_found;
};

HeapCounter& Counter() {
    static HeapCounter counter;
    return counter;
}

/// The runs with their memory figures pointed at the counter's own copy. A run whose figures
/// cannot be found (an aggregate) is left without any rather than with stale ones.
std::vector<Run> WithKeptFigures(const std::vector<Run>& runs) {
    std::vector<Run> copy = runs;
    const std::vector<const MemoryResult*> figures = Counter().FiguresFor(runs);
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i].memory_result = figures[i];
    return copy;
}

// The console reporter prints user counters only: copy the memory figures into them.
class MemoryConsoleReporter : public benchmark::ConsoleReporter {
public:
    explicit MemoryConsoleReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> copy = WithKeptFigures(runs);
        for (Run& run : copy) {
            if (run.memory_result == nullptr)
                continue;
            run.counters["heap_peak_KiB"] = double(run.memory_result->max_bytes_used) / 1024.0;
            run.counters["allocs"] = run.allocs_per_iter;
        }
        ConsoleReporter::ReportRuns(copy);
    }
};

// JSON output (--benchmark_format=json, or a --benchmark_out file) prints the memory figures
// itself; it only needs them to be the right ones.
class MemoryJsonReporter : public benchmark::JSONReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        JSONReporter::ReportRuns(WithKeptFigures(runs));
    }
};

/// The value of a --flag=value argument, or empty.
std::string FlagValue(int argc, char** argv, const char* flag) {
    const std::string prefix = std::string("--") + flag + "=";
    std::string value;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            value = argv[i] + prefix.size();
    return value;
}

} // namespace
#endif

// The resident high-water mark of this program's own memory (VmHWM). getrusage's ru_maxrss is
// not that: it keeps the peak of the process image before exec, so a benchmark started by a
// large parent (a Python driver) would report the parent's resident set.
int64_t PeakRssBytes() {
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long long kib = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1)
                break;
        std::fclose(f);
        if (kib >= 0)
            return int64_t(kib) * 1024;
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

void ReportPeakRss(benchmark::State& state) {
    state.counters["peak_rss_MiB"] = double(PeakRssBytes()) / (1024.0 * 1024.0);
}

int64_t TrimmedRssBytes() {
    malloc_trim(0);
    long long kib = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib >= 0 ? int64_t(kib) * 1024 : 0;
}

bool RestartPeakRss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr)
        return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}

int main(int argc, char** argv) {
#ifndef OSTX_BENCH_SYNC_ONLY
    // The spreadsheet benchmarks drive the engine's core as a module handle would.
    xls_func_library_install();
#endif
#ifdef OSTX_BENCH_COUNT_MALLOC
    benchmark::RegisterMemoryManager(&Counter());
    // Read before Initialize takes the library's flags out of argv.
    const std::string format = FlagValue(argc, argv, "benchmark_format");
    const bool toFile = !FlagValue(argc, argv, "benchmark_out").empty();
    const std::string fileFormat = FlagValue(argc, argv, "benchmark_out_format");
    const std::string colour = FlagValue(argc, argv, "benchmark_color");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#ifdef OSTX_BENCH_COUNT_MALLOC
    // Both reporters read the figures the counter kept; other formats (csv) are left to the
    // library.
    const bool coloured = colour == "true" || colour == "yes" || colour == "1" ||
                          ((colour.empty() || colour == "auto") && ::isatty(STDOUT_FILENO));
    MemoryConsoleReporter console(coloured ? benchmark::ConsoleReporter::OO_ColorTabular
                                           : benchmark::ConsoleReporter::OO_Tabular);
    MemoryJsonReporter json;
    MemoryJsonReporter jsonFile;
    benchmark::BenchmarkReporter* display = &console;
    if (format == "json")
        display = &json;
    else if (!format.empty() && format != "console")
        display = nullptr;
    benchmark::BenchmarkReporter* file = nullptr;
    if (toFile && (fileFormat.empty() || fileFormat == "json"))
        file = &jsonFile;
    benchmark::RunSpecifiedBenchmarks(display, file);
#else
    benchmark::RunSpecifiedBenchmarks();
#endif
    benchmark::Shutdown();
    return 0;
}
