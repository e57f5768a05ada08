#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

// Worksheet functions at work: the workload's sums and averages beside the same numbers summed
// from a plain array (floor) and beside gnumeric recalculating the workload's .xlsx (peer);
// VLOOKUP, exact and approximate, down tables of 4,096 and 65,536 rows (a linear search) beside
// a plain loop over the same keys; IRR over 100 and 1,000 cash flows beside a plain Newton
// iteration over the same numbers. BM_SheetWorkload (bench_sheet_workload.cpp) times the
// engine's side of the first: fill, dependency list and recalculation.

namespace {

using namespace sheet_workload;

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// ---- The workload's floor and peer ----

// The 17 numbers of every row summed and averaged from a plain array: what the recalculation
// computes, without cells, formulas or a dependency list.
void BM_SheetWorkloadFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    std::vector<double> numbers;
    numbers.reserve(size_t(rows) * 17);
    for (uint32_t r = 1; r < rows; ++r)
        for (uint32_t c = kFirstNumberCol; c <= kLastNumberCol; ++c)
            numbers.push_back(Number(r, c));
    std::vector<double> results(size_t(rows) * 2);
    for (auto _ : state) {
        const double* p = numbers.data();
        for (uint32_t r = 1; r < rows; ++r, p += 17) {
            double sum = 0;
            for (int c = 0; c < 17; ++c)
                sum += p[c];
            results[size_t(r) * 2] = sum;
            results[size_t(r) * 2 + 1] = sum / 17;
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SheetWorkloadFloor)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

/// The workload as .xlsx, written once by gen_sheet_workload.py beside the build's benchmarks.
std::string WorkloadXlsx(uint32_t rows) {
    const std::filesystem::path dir = std::filesystem::path(OSTX_BENCH_BUILD_DIR) / "workload";
    const std::filesystem::path file = dir / ("workload-" + std::to_string(rows) + ".xlsx");
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        return file.string();
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path script =
        std::filesystem::path(OSTX_BENCH_SOURCE_DIR) / "gen_sheet_workload.py";
    const std::string part = file.string() + ".part";
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' " + std::to_string(rows) + " '" + part + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::filesystem::rename(part, file, ec);
    return ec ? std::string() : file.string();
}

/// Wall time of a shell command in milliseconds; negative when it fails.
double TimeCommand(const std::string& command) {
    const auto t = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    return rc == 0 ? Ms(t) : -1;
}

// gnumeric's recalculation of the same workbook: `ssconvert --recalc` to CSV less the plain
// `ssconvert` to CSV (best of three each, after one untimed run of each).
void BM_SheetWorkloadGnumeric(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) {
        state.SkipWithError("ssconvert (gnumeric) is not installed");
        return;
    }
    const std::string xlsx = WorkloadXlsx(rows);
    if (xlsx.empty()) {
        state.SkipWithError("the workload's .xlsx could not be written");
        return;
    }
    SheetBenchEnv scratch("gnumeric", 0, false);
    const std::string csv = scratch.folder() + "/out.csv";
    const std::string plain = "ssconvert '" + xlsx + "' '" + csv + "' >/dev/null 2>&1";
    const std::string recalc = "ssconvert --recalc '" + xlsx + "' '" + csv + "' >/dev/null 2>&1";
    for (auto _ : state) {
        TimeCommand(plain);
        TimeCommand(recalc);
        double best[2] = {1e300, 1e300};
        for (int run = 0; run < 3; ++run) {
            best[0] = std::min(best[0], TimeCommand(plain));
            best[1] = std::min(best[1], TimeCommand(recalc));
        }
        if (best[0] < 0 || best[1] < 0) {
            state.SkipWithError("ssconvert failed");
            return;
        }
        state.counters["load_ms"] = best[0];
        state.counters["load_recalc_ms"] = best[1];
        state.counters["recalc_ms"] = best[1] - best[0];
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SheetWorkloadGnumeric)
    ->Arg(kRows250k)
    ->Arg(kRows500k)
    ->Arg(kRows1M)
    ->ArgName("rows")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- VLOOKUP and IRR ----

/// A binary workbook in memory with one sheet, no paging.
class FunctionBook {
public:
    FunctionBook() : m_env("functions", 0, false) {
        BenchCheck(xls_wb_create(&m_env.pool, &m_wb), "workbook");
        BenchCheck(xls_wb_add_default_xfs(m_wb), "formats");
        const std::vector<uint16_t> name = {'S', 'h', 'e', 'e', 't', '1', 0};
        BenchCheck(xls_wb_add_sheet(m_wb, name.data(), &m_sheet), "sheet");
    }
    ~FunctionBook() {
        expr_free(&m_formula, 1);
        xls_close(m_wb);
    }
    FunctionBook(const FunctionBook&) = delete;
    FunctionBook& operator=(const FunctionBook&) = delete;

    void Number(uint32_t col, uint32_t row, double d) {
        xls_value_t v;
        xls_value_double(&v, d);
        BenchCheck(xls_sheet_store_cell(m_sheet, col, row, kXlsDefaultXf, &v), "number");
    }
    /// Parses formula text for a cell far right of the data.
    void Prepare(const std::string& text) {
        std::vector<uint16_t> t(text.begin(), text.end());
        t.push_back(0);
        xls_parser_error_t error{};
        BenchCheck(xls_parser(t.data(), nullptr, m_sheet, 10, 0, &error, &m_formula), "parse");
        BenchCheck(error.code, "formula text");
    }
    /// Evaluates the prepared formula; its double result.
    double Evaluate() {
        xls_recalc_env env{&m_wb->pool.mem, nullptr, m_sheet, cell_t{0, 10}, nullptr};
        xls_value_t out;
        xls_value_empty(&out);
        BenchCheck(expr_evaluate(&env, &m_formula, expr_root_expr(&m_formula), &out, 0),
                   "evaluation");
        const xls_basic_value_t* b = nullptr;
        double d = std::nan("");
        if (xls_basic_value(&out, &b) == kResultOk && b)
            d = b->kind == XLS_BASIC_DOUBLE    ? b->number
                : b->kind == XLS_BASIC_INTEGER ? b->integer
                                               : std::nan("");
        xls_free_value(&out);
        return d;
    }

private:
    SheetBenchEnv m_env; // first: it outlives the workbook
    xls_file* m_wb = nullptr;
    xls_sheet_t* m_sheet = nullptr;
    xls_packed_expr_t m_formula{};
};

// VLOOKUP(key, A1:Bn, 2, exact) with the key in the last row: the whole column searched.
void BM_SheetVlookup(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const bool exact = state.range(1) != 0;
    FunctionBook book;
    for (uint32_t r = 0; r < rows; ++r) {
        book.Number(0, r, r + 1);
        book.Number(1, r, 2.0 * (r + 1));
    }
    const std::string key = exact ? std::to_string(rows) : std::to_string(rows) + ".5";
    book.Prepare("VLOOKUP(" + key + ",A1:B" + std::to_string(rows) + ",2," +
                 (exact ? "FALSE" : "TRUE") + ")");
    if (book.Evaluate() != 2.0 * rows) {
        state.SkipWithError("VLOOKUP found another row");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(book.Evaluate());
    state.counters["rows"] = rows;
    state.counters["cells_per_second"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SheetVlookup)
    ->ArgsProduct({{4096, 65536}, {1, 0}})
    ->ArgNames({"rows", "exact"})
    ->Unit(benchmark::kMicrosecond);

// The same search over a plain array of the keys.
void BM_SheetVlookupFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const bool exact = state.range(1) != 0;
    std::vector<double> keys(rows), values(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        keys[r] = r + 1;
        values[r] = 2.0 * (r + 1);
    }
    const double key = exact ? double(rows) : rows + 0.5;
    for (auto _ : state) {
        double found = std::nan("");
        for (uint32_t r = 0; r < rows; ++r) {
            if (exact ? keys[r] == key : keys[r] <= key)
                found = values[r];
            if (exact && found == found)
                break;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SheetVlookupFloor)
    ->ArgsProduct({{4096, 65536}, {1, 0}})
    ->ArgNames({"rows", "exact"})
    ->Unit(benchmark::kMicrosecond);

/// Cash flows of n periods: a loan of 1,000 paid back in equal parts at 5% a period, each
/// part nudged so that no two flows are alike.
std::vector<double> CashFlows(uint32_t n) {
    std::vector<double> flows(n);
    flows[0] = -1000;
    const double part = 1000 * 0.05 / (1 - std::pow(1.05, -double(n - 1)));
    for (uint32_t i = 1; i < n; ++i)
        flows[i] = part * (1 + 0.01 * std::sin(double(i)));
    return flows;
}

// IRR(A1:An).
void BM_SheetIrr(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const std::vector<double> flows = CashFlows(n);
    FunctionBook book;
    for (uint32_t i = 0; i < n; ++i)
        book.Number(0, i, flows[i]);
    book.Prepare("IRR(A1:A" + std::to_string(n) + ")");
    const double rate = book.Evaluate();
    if (!(std::fabs(rate - 0.05) < 0.01)) {
        state.SkipWithError("IRR found no rate near 5%");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(book.Evaluate());
    state.counters["flows"] = n;
    state.counters["rate"] = rate;
}
BENCHMARK(BM_SheetIrr)->Arg(100)->Arg(1000)->ArgName("flows")->Unit(benchmark::kMicrosecond);

// Newton's iteration from 10% over the same flows in a plain array, to the same tolerance
// (as many steps as it takes).
void BM_SheetIrrFloor(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const std::vector<double> flows = CashFlows(n);
    double rate = 0;
    for (auto _ : state) {
        double x = 0.1;
        for (int step = 0; step < 10000; ++step) {
            const double q = 1 + x;
            double p = 0, dp = 0;
            for (const double v : flows) {
                dp = dp * q + p;
                p = p * q + v;
            }
            const double next = x - (p * q) / (p + q * dp);
            const bool done = std::fabs(next - x) / (std::fabs(x) + std::fabs(next)) < 1e-10;
            x = next;
            if (done)
                break;
        }
        rate = x;
        benchmark::DoNotOptimize(rate);
    }
    state.counters["flows"] = n;
    state.counters["rate"] = rate;
}
BENCHMARK(BM_SheetIrrFloor)->Arg(100)->Arg(1000)->ArgName("flows")->Unit(benchmark::kMicrosecond);

} // namespace
