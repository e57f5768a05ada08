// Memory figures for benchmarks (bench_main.cpp), and a check for the steps they measure. Heap
// peaks and allocation counts are reported for every benchmark by the memory manager;
// whole-file benchmarks add the process's peak resident set with ReportPeakRss.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

/// The process's peak resident set so far, in bytes.
int64_t PeakRssBytes();
/// Adds the process's peak resident set (peak_rss_MiB) to the benchmark's counters.
void ReportPeakRss(benchmark::State& state);
/// The process's resident set now (VmRSS), in bytes, after handing freed heap back to the
/// system (what a step before freed would otherwise be reused unseen by the next).
int64_t TrimmedRssBytes();
/// Starts the resident high-water mark (PeakRssBytes) afresh at the present resident set, so
/// that a peak read later is that of the steps in between. False where the kernel refuses.
bool RestartPeakRss();

/// Stops the benchmark program when a step it measures fails: a benchmark of a failing
/// operation measures nothing worth reporting.
inline void BenchCheck(uint32_t rc, const char* what = "a measured step") {
    if (rc != 0) {
        std::fprintf(stderr, "benchmark: %s failed (0x%08x)\n", what, unsigned(rc));
        std::exit(1);
    }
}
