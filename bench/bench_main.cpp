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

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench-memory.h"
#include "sheet/engine/func-library.h"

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
    }
};

// The console reporter prints user counters only: copy the memory figures into them.
class MemoryConsoleReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> copy = runs;
        for (Run& run : copy) {
            if (run.memory_result == nullptr)
                continue;
            run.counters["heap_peak_KiB"] = double(run.memory_result->max_bytes_used) / 1024.0;
            run.counters["allocs"] = run.allocs_per_iter;
        }
        ConsoleReporter::ReportRuns(copy);
    }
};

} // namespace
#endif

int64_t PeakRssBytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

void ReportPeakRss(benchmark::State& state) {
    state.counters["peak_rss_MiB"] = double(PeakRssBytes()) / (1024.0 * 1024.0);
}

int main(int argc, char** argv) {
    // The spreadsheet benchmarks drive the engine's core as a module handle would.
    xls_func_library_install();
#ifdef OSTX_BENCH_COUNT_MALLOC
    static HeapCounter counter;
    benchmark::RegisterMemoryManager(&counter);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#ifdef OSTX_BENCH_COUNT_MALLOC
    MemoryConsoleReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
#else
    benchmark::RunSpecifiedBenchmarks();
#endif
    benchmark::Shutdown();
    return 0;
}
