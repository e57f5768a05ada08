// Memory figures for benchmarks (bench_main.cpp). Heap peaks and allocation counts are reported
// for every benchmark by the memory manager; whole-file benchmarks add the process's peak
// resident set with ReportPeakRss.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

/// The process's peak resident set so far, in bytes.
int64_t PeakRssBytes();
/// Adds the process's peak resident set (peak_rss_MiB) to the benchmark's counters.
void ReportPeakRss(benchmark::State& state);
