#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/formats/xls-workbook.h"

// The cell store: a sheet of 20 columns (numbers and short texts) built in row order, read back
// in row order and at random, in three modes: the plain cache, the paging cache without a
// budget, and the paging cache under the 32 MiB budget a document handle sets. Each step's time
// goes to a counter beside the swap file's size and its page traffic. BM_CellStoreNewCells
// writes new cells out of order.
//
// The 48 MiB aim for 1,000,000 cells under the budget is checked by the process's peak RSS
// with that benchmark alone in its process:
//   ostx_bench --benchmark_filter='BM_CellStore/1000020/2/'

namespace {

constexpr uint32_t kColumns = 20;

enum Mode { kPlain = 0, kPagingNoBudget = 1, kPagingBudget = 2 };

// A cell store with what it needs: budget callbacks, a swap file in a folder of its own, the
// master. The folder goes with the store. The budget applies to kPagingBudget.
class Store {
public:
    explicit Store(Mode mode, size_t budget = kGdwDefaultCellBudget) {
        char tmpl[] = "/tmp/ostx-bench-cells-XXXXXX";
        if (::mkdtemp(tmpl))
            m_folder = tmpl;
        gdw_budget_mem_init(&m_bm, mode == kPagingBudget ? budget : 0);
        m_pool.mem = m_bm.mem;
        if (mode == kPlain) {
            BenchCheck(gdw_cell_cache_init(&m_pool, &m_cache), "plain cache");
            return;
        }
        BenchCheck(swap_file_open_in_folder(m_folder.c_str(), 1, &m_file, &m_io), "swap file");
        BenchCheck(swap_file_create(&m_pool, &m_io, &m_swap), "swap record");
        BenchCheck(gdw_cell_cache_master_init(&m_pool, m_swap, &m_master), "master");
        BenchCheck(gdw_cell_cache_init(&m_pool, m_master, &m_cache), "paging cache");
    }
    ~Store() {
        gdw_cell_cache_destroy(&m_cache);
        gdw_cell_cache_master_destroy(&m_master);
        swap_file_destroy(&m_swap);
        (void)m_file.Destroy();
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    gdw_cell_cache_t* cache() { return &m_cache; }
    gdw_cell_cache_master_t* master() { return m_master; }
    uint32_t swap_size() const { return m_swap ? m_swap->end : 0; }
    size_t budget_peak() const { return m_bm.peak; }

private:
    std::string m_folder;
    gdw_budget_mem_t m_bm{};
    xls_pool m_pool{};
    VFile m_file;
    zuv_io m_io{};
    swap_file_t* m_swap = nullptr;
    gdw_cell_cache_master_t* m_master = nullptr;
    gdw_cell_cache_t m_cache{};
};

// Every fourth cell a short text, the others numbers; appended in row order.
void Fill(gdw_cell_cache_t* cache, uint32_t cells) {
    static const uint16_t kText[] = {'i', 't', 'e', 'm', 0};
    for (uint32_t i = 0; i < cells; ++i) {
        xls_cell_t cell{};
        cell.col = i % kColumns;
        cell.row = i / kColumns;
        cell.xf = 15;
        if (i % 4 == 3) {
            uint16_t* text = ucs2_dup(kText);
            if (!text)
                BenchCheck(kErrNoMemory, "text");
            xls_value_string(&cell.value, text);
        } else {
            xls_value_double(&cell.value, i * 0.5);
        }
        BenchCheck(gdw_cell_cache_insert(cache, i, &cell), "insert");
    }
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// This thread's processor time: other work on a shared machine moves it less than the clock.
double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// 5,001 or 50,001 rows of 20 cells.
void BM_CellStore(benchmark::State& state) {
    const uint32_t cells = uint32_t(state.range(0));
    const Mode mode = Mode(state.range(1));
    double insertMs = 0, readMs = 0, randomMs = 0;
    uint64_t written = 0, read = 0, swapBytes = 0, budgetPeak = 0;
    for (auto _ : state) {
        Store store(mode);
        auto t = std::chrono::steady_clock::now();
        Fill(store.cache(), cells);
        insertMs = Ms(t);

        t = std::chrono::steady_clock::now();
        double sum = 0;
        gdw_cell_cache_it_t it;
        gdw_cell_cache_init_it(store.cache(), &it);
        ResultCode rc = kResultOk;
        while (xls_cell_t* c = gdw_cell_cache_next_cell(&it, &rc)) {
            sum += c->value.basic.kind == XLS_BASIC_DOUBLE ? c->value.basic.number : 1;
            gdw_cell_unpin(c);
        }
        BenchCheck(rc, "read in order");
        readMs = Ms(t);

        std::mt19937 rng(11);
        t = std::chrono::steady_clock::now();
        for (int k = 0; k < 100000; ++k) {
            uint32_t i = rng() % cells;
            xls_cell_t* c =
                gdw_cell_cache_find_cell(store.cache(), i % kColumns, i / kColumns, &rc);
            if (!c)
                BenchCheck(rc ? rc : kErrFailed, "read at random");
            sum += c->row;
            gdw_cell_unpin(c);
        }
        randomMs = Ms(t);
        benchmark::DoNotOptimize(sum);
        if (store.master()) {
            written = store.master()->pages_written;
            read = store.master()->pages_read;
        }
        swapBytes = store.swap_size();
        budgetPeak = store.budget_peak();
    }
    state.counters["insert_ms"] = insertMs;
    state.counters["read_all_ms"] = readMs;
    state.counters["read_100k_random_ms"] = randomMs;
    state.counters["swap_MiB"] = double(swapBytes) / (1 << 20);
    state.counters["pages_written"] = double(written);
    state.counters["pages_read"] = double(read);
    state.counters["engine_peak_MiB"] = double(budgetPeak) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_CellStore)
    ->ArgsProduct({{100020, 1000020}, {kPlain, kPagingNoBudget, kPagingBudget}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Reading under the budget against reading with none, in one run so that the machine's drift
// touches both sides alike: the same 1,000,020 cells filled into a paging store without a budget,
// then into one under the 32 MiB budget (one store at a time), each read in row order and by
// 100,000 random lookups. The ratios are what the paging costs: in_order_ratio and
// random_ratio (budget over none).
struct ReadTimes {
    double inOrderMs = 0;
    double randomMs = 0;
};

// Each walk and each round of random lookups runs three times on the same store and the best
// counts, in this thread's processor time: one walk of 1M cells takes tens of milliseconds,
// where a busy machine's noise would decide the ratio. Under the budget every walk starts with
// the first pages out in the file.
ReadTimes TimeReads(Mode mode, uint32_t cells) {
    Store store(mode);
    Fill(store.cache(), cells);
    ReadTimes times;
    double sum = 0;
    ResultCode rc = kResultOk;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadCpuMs();
        gdw_cell_cache_it_t it;
        gdw_cell_cache_init_it(store.cache(), &it);
        while (xls_cell_t* c = gdw_cell_cache_next_cell(&it, &rc)) {
            sum += c->value.basic.kind == XLS_BASIC_DOUBLE ? c->value.basic.number : 1;
            gdw_cell_unpin(c);
        }
        BenchCheck(rc, "read in order");
        const double ms = ThreadCpuMs() - start;
        times.inOrderMs = run == 0 ? ms : std::min(times.inOrderMs, ms);
    }
    for (int run = 0; run < 3; ++run) {
        std::mt19937 rng(11 + run);
        const double start = ThreadCpuMs();
        for (int k = 0; k < 100000; ++k) {
            uint32_t i = rng() % cells;
            xls_cell_t* c =
                gdw_cell_cache_find_cell(store.cache(), i % kColumns, i / kColumns, &rc);
            if (!c)
                BenchCheck(rc ? rc : kErrFailed, "read at random");
            sum += c->row;
            gdw_cell_unpin(c);
        }
        const double ms = ThreadCpuMs() - start;
        times.randomMs = run == 0 ? ms : std::min(times.randomMs, ms);
    }
    benchmark::DoNotOptimize(sum);
    return times;
}

void BM_CellStoreReadRatios(benchmark::State& state) {
    const uint32_t cells = uint32_t(state.range(0));
    ReadTimes none, budget;
    for (auto _ : state) {
        none = TimeReads(kPagingNoBudget, cells);
        budget = TimeReads(kPagingBudget, cells);
    }
    state.counters["in_order_none_ms"] = none.inOrderMs;
    state.counters["in_order_budget_ms"] = budget.inOrderMs;
    state.counters["in_order_ratio"] = budget.inOrderMs / none.inOrderMs;
    state.counters["random_none_ms"] = none.randomMs;
    state.counters["random_budget_ms"] = budget.randomMs;
    state.counters["random_ratio"] = budget.randomMs / none.randomMs;
}
BENCHMARK(BM_CellStoreReadRatios)->Arg(1000020)->Iterations(1)->Unit(benchmark::kMillisecond);

// One lookup of a random position, the store built beforehand.
void BM_CellStoreFindPos(benchmark::State& state) {
    const uint32_t cells = uint32_t(state.range(0));
    Store store(Mode(state.range(1)));
    Fill(store.cache(), cells);
    std::mt19937 rng(5);
    for (auto _ : state) {
        uint32_t i = rng() % cells;
        benchmark::DoNotOptimize(
            gdw_cell_cache_find_pos(store.cache(), i % kColumns, i / kColumns, nullptr));
    }
}
BENCHMARK(BM_CellStoreFindPos)
    ->ArgsProduct({{100020, 1000020}, {kPlain, kPagingNoBudget, kPagingBudget}});

// New cells written one at a time where none were, each placed by a lookup as a sheet's write
// does: in row order (appends), in column order (each insert lands inside the table) and at
// random, into the plain store, the paging store without a budget and under a 1 MiB budget. The
// four sizes run in one process, each timed in processor time as the best of five runs, and
// ratio_40k_5k is what 8x the cells costs (at most 10x is the aim: n log n).
enum Order { kRowOrder = 0, kColumnOrder = 1, kRandomOrder = 2 };

std::vector<uint32_t> WriteOrder(Order order, uint32_t cells) {
    const uint32_t rows = (cells + kColumns - 1) / kColumns;
    std::vector<uint32_t> at; // row * kColumns + column
    at.reserve(cells);
    if (order == kColumnOrder) {
        for (uint32_t c = 0; c < kColumns; ++c)
            for (uint32_t r = 0; r < rows; ++r)
                if (r * kColumns + c < cells)
                    at.push_back(r * kColumns + c);
    } else {
        for (uint32_t i = 0; i < cells; ++i)
            at.push_back(i);
        if (order == kRandomOrder)
            std::shuffle(at.begin(), at.end(), std::mt19937(7));
    }
    return at;
}

double TimeNewCells(Mode mode, Order order, uint32_t cells, uint64_t* pagesRead) {
    const std::vector<uint32_t> at = WriteOrder(order, cells);
    Store store(mode, size_t(1) << 20);
    const double start = ThreadCpuMs();
    for (uint32_t i : at) {
        xls_cell_t cell{};
        cell.col = i % kColumns;
        cell.row = i / kColumns;
        xls_value_double(&cell.value, i * 0.25);
        ResultCode rc = kResultOk;
        const uint32_t pos = gdw_cell_cache_find_pos(store.cache(), cell.col, cell.row, &rc);
        BenchCheck(rc, "place");
        BenchCheck(gdw_cell_cache_insert(store.cache(), pos, &cell), "insert");
    }
    const double ms = ThreadCpuMs() - start;
    *pagesRead = store.master() ? store.master()->pages_read : 0;
    return ms;
}

void BM_CellStoreNewCells(benchmark::State& state) {
    const auto order = Order(state.range(0));
    const auto mode = Mode(state.range(1));
    static const uint32_t kSizes[] = {5000, 10000, 20000, 40000};
    static const char* const kNames[] = {"ms_5k", "ms_10k", "ms_20k", "ms_40k"};
    double ms[4] = {};
    uint64_t pagesRead = 0;
    // The best of a few runs: one run of the small sizes takes well under a millisecond, where
    // a busy machine's noise would decide the ratio.
    for (auto _ : state)
        for (int k = 0; k < 4; ++k)
            for (int run = 0; run < 5; ++run) {
                const double t = TimeNewCells(mode, order, kSizes[k], &pagesRead);
                ms[k] = run == 0 ? t : std::min(ms[k], t);
            }
    for (int k = 0; k < 4; ++k)
        state.counters[kNames[k]] = ms[k];
    state.counters["ratio_40k_5k"] = ms[3] / ms[0];
    state.counters["pages_read_40k"] = double(pagesRead);
}
BENCHMARK(BM_CellStoreNewCells)
    ->ArgsProduct({{kRowOrder, kColumnOrder, kRandomOrder},
                   {kPlain, kPagingNoBudget, kPagingBudget}})
    ->ArgNames({"order", "mode"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
