#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "bench-memory.h"
#include "sheet-workload.h"

// The workload a package workbook must open within (sheet-workload.h): 250k, 500k and 1M cells
// filled as a file reader fills them, the dependency list built, every formula recalculated,
// under the 32 MiB cell budget (budget:1) and with none (budget:0: the same paging store, which
// then never pages out). Each step's time is a counter (fill_ms, list_ms, recalc_ms, total_ms)
// beside the budget's peak, the swap file and its page traffic; heap_peak_KiB comes from the
// memory manager's own run of the benchmark. averages_ok counts sampled AVERAGE cells holding
// their row's average (SUM cells are checked and must).
//
// Peak RSS is the process's high-water mark, so it is fair only with one size alone in its
// process, e.g.:
//   ostx_bench --benchmark_filter='BM_SheetWorkload/rows:50001/budget:1/'
// bench/sheet_workload_compare.py runs each size so and sets the figures beside another
// program's load of the same workbook as .xlsx.

namespace {

using namespace sheet_workload;

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

/// The thread's CPU time in ms (user and system): beside the wall time, what a step costs on a
/// loaded machine.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_SheetWorkload(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? kGdwDefaultCellBudget : 0;
    const double rssBefore = double(PeakRssBytes()) / (1 << 20);
    for (auto _ : state) {
        auto book = std::make_unique<WorkloadBook>(budget);
        auto t = std::chrono::steady_clock::now();
        double cpu = CpuMs();
        book->Fill(rows);
        const double fill = Ms(t), fillCpu = CpuMs() - cpu;
        const uint64_t filledRead = book->PagesRead(), filledWritten = book->PagesWritten();
        t = std::chrono::steady_clock::now();
        cpu = CpuMs();
        book->BuildDependencyList();
        const double list = Ms(t), listCpu = CpuMs() - cpu;
        const uint64_t listRead = book->PagesRead(), listWritten = book->PagesWritten();
        t = std::chrono::steady_clock::now();
        cpu = CpuMs();
        book->Recalculate();
        const double recalc = Ms(t), recalcCpu = CpuMs() - cpu;
        state.PauseTiming();
        state.counters["fill_ms"] = fill;
        state.counters["list_ms"] = list;
        state.counters["recalc_ms"] = recalc;
        state.counters["total_ms"] = fill + list + recalc;
        state.counters["fill_cpu_ms"] = fillCpu;
        state.counters["list_cpu_ms"] = listCpu;
        state.counters["recalc_cpu_ms"] = recalcCpu;
        state.counters["averages_ok"] = book->CheckResults(rows);
        state.counters["averages_checked"] = WorkloadBook::SampledRows(rows);
        state.counters["budget_peak_MiB"] = double(book->budget().peak) / (1 << 20);
        state.counters["swap_MiB"] = double(book->SwapBytes()) / (1 << 20);
        state.counters["pages_written"] = double(book->PagesWritten());
        state.counters["pages_read"] = double(book->PagesRead());
        // Per walk: a walk in store order reads each page out in the swap file once.
        state.counters["list_pages_read"] = double(listRead - filledRead);
        state.counters["list_pages_written"] = double(listWritten - filledWritten);
        state.counters["recalc_pages_read"] = double(book->PagesRead() - listRead);
        book.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["cells"] = double(rows) * kColumns;
    state.counters["rss_before_MiB"] = rssBefore;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetWorkload)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 1}})
    ->ArgNames({"rows", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The dependency list and the recalculation as an open runs them (dep_build_and_recalc_all: the
// build recalculates each formula as it places it, one walk over the pages), beside
// BM_SheetWorkload's list_ms + recalc_ms (the two walks one after the other) on the same cells;
// both grow with the rows from 12,501 to 50,001 (the aim: at most 4.5x for 4x the rows).
void BM_SheetWorkloadOpenSteps(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? kGdwDefaultCellBudget : 0;
    for (auto _ : state) {
        auto book = std::make_unique<WorkloadBook>(budget);
        book->Fill(rows);
        const uint64_t filledRead = book->PagesRead(), filledWritten = book->PagesWritten();
        const auto t = std::chrono::steady_clock::now();
        const double cpu = CpuMs();
        book->BuildAndRecalculate();
        const double steps = Ms(t), stepsCpu = CpuMs() - cpu;
        state.PauseTiming();
        state.counters["list_recalc_ms"] = steps;
        state.counters["list_recalc_cpu_ms"] = stepsCpu;
        state.counters["pages_read"] = double(book->PagesRead() - filledRead);
        state.counters["pages_written"] = double(book->PagesWritten() - filledWritten);
        state.counters["averages_ok"] = book->CheckResults(rows);
        state.counters["averages_checked"] = WorkloadBook::SampledRows(rows);
        state.counters["budget_peak_MiB"] = double(book->budget().peak) / (1 << 20);
        book.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetWorkloadOpenSteps)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 1}})
    ->ArgNames({"rows", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
