// One number typed into B2 through the module handle (the edit command: the cell written, its
// row's two formulas recomputed, the journal line appended) beside the plain cell write of the
// same value, on the benchmark workload under the handle's 32 MiB cell budget.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet-workload.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "sheet/formats/xls-cell-edit.h"

namespace {

using namespace sheet_workload;

ResultCode ReadWorkload(void* context, gdw_file* handle, xls_file** out) {
    OSTX_TRY(gdw_read_new_workbook(nullptr, handle, out));
    const uint32_t rows = *static_cast<uint32_t*>(context);
    WorkloadBook filler(0);
    filler.FillRows(xls_sheet_handle(*out, 0), rows);
    OSTX_TRY(dep_init_master(*out));
    return dep_recalc_all_expressions(*out, nullptr);
}

struct HandleWorkload {
    std::string folder;
    gdw_file* h = nullptr;
    explicit HandleWorkload(uint32_t rows) {
        char name[] = "/tmp/bench-gdw-XXXXXX";
        folder = ::mkdtemp(name) ? name : "/tmp";
        const std::u16string wide(folder.begin(), folder.end());
        BenchCheck(
            gdw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(wide.c_str()), &h),
            "handle");
        gdw_file_signature signature{};
        BenchCheck(gdw_open_document(h, reinterpret_cast<const uint16_t*>(u"/bench/w.xlsx"), 1,
                                     nullptr, 0, ReadWorkload, &rows, &signature),
                   "open");
        const gdw_cell_reference b2{1, 1};
        BenchCheck(gdw_select_cell(h, &b2), "select");
    }
    ~HandleWorkload() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
        ::rmdir(folder.c_str());
    }
};

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

/// Stops the program unless the row's SUM (S2) holds the row's numbers with B2 = typed.
void CheckSumOfRow2(gdw_file* h, double typed) {
    double expected = typed;
    for (uint32_t c = kFirstNumberCol + 1; c <= kLastNumberCol; ++c)
        expected += Number(1, c);
    GdwCallScope scope(h);
    auto_value_t cell;
    BenchCheck(xls_get_cell_value(xls_sheet_handle(h->workbook, 0), kSumCol, 1, &cell), "S2");
    const xls_basic_value_t* basic = nullptr;
    if (!cell || xls_basic_value(&cell->value, &basic) != kResultOk || !basic ||
        std::fabs(xls_basic_value_todouble(basic) - expected) > 1e-6)
        BenchCheck(kErrFailed, "the row's SUM to follow B2");
}

void BM_SheetInterfaceTypeB2(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    HandleWorkload w(rows);
    const char16_t* const texts[] = {u"123.25", u"4567.5"};
    const double values[] = {123.25, 4567.5};
    int i = 0;
    const size_t heapBefore = HeapInUse();
    for (auto _ : state) {
        const char16_t* text = texts[i++ & 1];
        BenchCheck(gdw_set_cell_contents(w.h, reinterpret_cast<const uint16_t*>(text), 6, nullptr),
                   "typing");
    }
    // What the edits leave behind on the heap (the journal lines go to the file).
    state.counters["held_after_KiB"] = (double(HeapInUse()) - double(heapBefore)) / 1024.0;
    CheckSumOfRow2(w.h, values[(i - 1) & 1]);
}
BENCHMARK(BM_SheetInterfaceTypeB2)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMicrosecond);

/// Stops the program unless the SUM and AVERAGE of a row hold its numbers.
void CheckRow(gdw_file* h, uint32_t row, const std::vector<double>& numbers) {
    double sum = 0;
    for (double n : numbers)
        sum += n;
    GdwCallScope scope(h);
    xls_sheet_t* sheet = xls_sheet_handle(h->workbook, 0);
    const double expected[] = {sum, sum / double(numbers.size())};
    for (uint32_t i = 0; i < 2; ++i) {
        auto_value_t cell;
        BenchCheck(xls_get_cell_value(sheet, kSumCol + i, row, &cell), "formula cell");
        const xls_basic_value_t* basic = nullptr;
        if (!cell || xls_basic_value(&cell->value, &basic) != kResultOk || !basic ||
            std::fabs(xls_basic_value_todouble(basic) - expected[i]) > 1e-6 * std::fabs(sum))
            BenchCheck(kErrFailed, "the row's formulas to follow the typed numbers");
    }
}

// 1,000 numbers typed into random number cells (a fixed seed), each selected first (the
// selection untimed): p50_ms and p99_ms of the typing alone. Aim: both under 1 ms at every size.
void BM_SheetInterfaceTypeRandom(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    HandleWorkload w(rows);
    constexpr int kEdits = 1000;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<uint32_t> pickRow(1, rows - 1);
    std::uniform_int_distribution<uint32_t> pickCol(kFirstNumberCol, kLastNumberCol);
    std::vector<double> ms, cpuMs;
    const auto pagesRead = [&] {
        const gdw_wb_cache_t* cache = gdw_cache_wb_get(w.h->workbook);
        return cache && cache->master ? cache->master->pages_read : uint64_t(0);
    };
    const uint64_t pagesBefore = pagesRead();
    const auto threadMs = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    uint32_t lastRow = 1, lastCol = kFirstNumberCol;
    double lastValue = 0;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < kEdits; ++i) {
            lastRow = pickRow(random);
            lastCol = pickCol(random);
            const gdw_cell_reference at{int32_t(lastCol), int32_t(lastRow)};
            BenchCheck(gdw_select_cell(w.h, &at), "select");
            lastValue = double(i % 997) + 0.5;
            const std::u16string text = [&] {
                const std::string n = std::to_string(i % 997) + ".5";
                return std::u16string(n.begin(), n.end());
            }();
            const double cpu0 = threadMs();
            const auto t0 = std::chrono::steady_clock::now();
            BenchCheck(gdw_set_cell_contents(w.h, reinterpret_cast<const uint16_t*>(text.data()),
                                             int32_t(text.size()), nullptr),
                       "typing");
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            cpuMs.push_back(threadMs() - cpu0);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    // The same on the thread's CPU clock (what a loaded machine does not stretch), and the cell
    // pages the edits read back from the swap file.
    std::sort(cpuMs.begin(), cpuMs.end());
    state.counters["cpu_p99_ms"] = cpuMs[std::min(cpuMs.size() - 1, cpuMs.size() * 99 / 100)];
    state.counters["pages_read"] = double(pagesRead() - pagesBefore);
    // The last row typed into: its formulas hold what its cells hold now.
    std::vector<double> numbers;
    {
        GdwCallScope scope(w.h);
        xls_sheet_t* sheet = xls_sheet_handle(w.h->workbook, 0);
        for (uint32_t c = kFirstNumberCol; c <= kLastNumberCol; ++c) {
            auto_value_t cell;
            BenchCheck(xls_get_cell_value(sheet, c, lastRow, &cell), "number cell");
            const xls_basic_value_t* basic = nullptr;
            if (!cell || xls_basic_value(&cell->value, &basic) != kResultOk || !basic)
                BenchCheck(kErrFailed, "a number cell");
            numbers.push_back(xls_basic_value_todouble(basic));
        }
    }
    if (numbers[lastCol - kFirstNumberCol] != lastValue)
        BenchCheck(kErrFailed, "the last typed number");
    CheckRow(w.h, lastRow, numbers);
}
BENCHMARK(BM_SheetInterfaceTypeRandom)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The floor: the same value written into B2 with the plain cell write (no journal, no command).
void BM_SheetInterfaceWriteCellFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    HandleWorkload w(rows);
    xls_sheet_t* sheet = xls_sheet_handle(w.h->workbook, 0);
    const double values[] = {123.25, 4567.5};
    int i = 0;
    GdwCallScope scope(w.h);
    for (auto _ : state) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_double(&info.value, values[i++ & 1]);
        BenchCheck(xls_write_cell(sheet, 1, 1, &info, w.h->locale), "write");
        xls_free_value(&info.value);
    }
}
BENCHMARK(BM_SheetInterfaceWriteCellFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMicrosecond);

} // namespace
