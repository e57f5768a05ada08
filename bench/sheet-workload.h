// The spreadsheet workload the engine is measured on: one sheet of 20 columns, a header row of
// texts, then per row an id (A), 17 numbers (B to R), =SUM(B:R) (S) and =AVERAGE(B:R) (T) of
// the row. 50,001 rows make 1,000,020 cells and 100,000 formulas.
//
// bench/gen_sheet_workload.py writes the same workbook as .xlsx (for the comparison with
// another program's load): both sides compute each number from its row and column with the
// integer mix below, so they agree without sharing a random generator. Change one, change both.
//
// WorkloadBook builds it in memory as a file reader fills a package workbook: a new workbook,
// then every cell in row order written through the package model, formula text parsed by the
// formula parser, no cached results; the dependency list and the recalculation come after.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "sheet-bench-env.h"
#include "sheet/core/base/config.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xlx-file.h"

namespace sheet_workload {

constexpr uint32_t kColumns = 20;
constexpr uint32_t kFirstNumberCol = 1; // B
constexpr uint32_t kLastNumberCol = 17; // R
constexpr uint32_t kSumCol = 18;        // S
constexpr uint32_t kAverageCol = 19;    // T
constexpr uint32_t kSeed = 20261213;

/// Rows (header included) of the three sizes measured: 250k, 500k and 1M cells.
constexpr uint32_t kRows250k = 12501;
constexpr uint32_t kRows500k = 25001;
constexpr uint32_t kRows1M = 50001;

/// The number at (row, col) of a data row (row >= 1, col in B..R): 0 to 9,999.99 in steps of
/// 0.01. Unsigned arithmetic wraps at 2^32, as the generator masks it.
inline double Number(uint32_t row, uint32_t col) {
    uint32_t h = row * 2654435761u + col * 40503u + kSeed;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return double(h % 1000000u) / 100.0;
}

/// The header text of a column: id, n01 to n17, sum, average.
inline std::string HeaderText(uint32_t col) {
    if (col == 0)
        return "id";
    if (col == kSumCol)
        return "sum";
    if (col == kAverageCol)
        return "average";
    const std::string n = std::to_string(col);
    return (col < 10 ? "n0" : "n") + n;
}

/// A formula's text without its "=" (as a package file holds it), for a data row.
inline std::string FormulaText(uint32_t col, uint32_t row) {
    const std::string r = std::to_string(row + 1);
    return std::string(col == kSumCol ? "SUM" : "AVERAGE") + "(B" + r + ":R" + r + ")";
}

/// The sum of a data row's numbers, added left to right.
inline double RowSum(uint32_t row) {
    double sum = 0;
    for (uint32_t c = kFirstNumberCol; c <= kLastNumberCol; ++c)
        sum += Number(row, c);
    return sum;
}

/// A package workbook filled with the workload, paging its cells, under a budget (0: none).
/// Its swap file lives in a folder of its own, removed with it.
class WorkloadBook {
public:
    explicit WorkloadBook(size_t budget) : m_env("workload", budget, true) {}
    ~WorkloadBook() { gdw_xlx_close(&m_wb); }
    WorkloadBook(const WorkloadBook&) = delete;
    WorkloadBook& operator=(const WorkloadBook&) = delete;

    /// A new workbook, then rows x 20 cells in row order.
    void Fill(uint32_t rows) {
        BenchCheck(gdw_xlx_create(&m_env.pool, nullptr, &m_wb), "workbook");
        FillRows(gdw_sheet_handle(m_wb, 0), rows);
    }
    /// The same rows written into the first sheet of a workbook made elsewhere (a module
    /// handle's); the workbook stays its maker's.
    void FillRows(xls_sheet_t* sheet, uint32_t rows) {
        m_sheet = sheet;
        for (uint32_t c = 0; c < kColumns; ++c)
            PutText(c, 0, HeaderText(c));
        for (uint32_t r = 1; r < rows; ++r) {
            PutNumber(0, r, double(r));
            for (uint32_t c = kFirstNumberCol; c <= kLastNumberCol; ++c)
                PutNumber(c, r, Number(r, c));
            PutFormula(kSumCol, r, FormulaText(kSumCol, r));
            PutFormula(kAverageCol, r, FormulaText(kAverageCol, r));
        }
    }
    void BuildDependencyList() { BenchCheck(dep_init_master(m_wb), "dependency list"); }
    void Recalculate() { BenchCheck(dep_recalc_all_expressions(m_wb, nullptr), "recalculation"); }
    /// Both as an open does them: the build recalculates what it places.
    void BuildAndRecalculate() {
        BenchCheck(dep_build_and_recalc_all(m_wb, nullptr), "dependency list and recalculation");
    }

    /// Stops the program unless each sampled row's SUM holds the row's sum; answers how many of
    /// the sampled AVERAGE cells hold the row's average (the rest hold an error).
    uint32_t CheckResults(uint32_t rows) {
        uint32_t averages = 0;
        for (uint32_t r = 1; r < rows; r += rows / 97 + 1) {
            const double sum = RowSum(r);
            if (!Near(Result(kSumCol, r), sum))
                BenchCheck(kErrFailed, "a row's SUM");
            averages += Near(Result(kAverageCol, r), sum / 17) ? 1 : 0;
        }
        return averages;
    }
    /// Rows the check above samples.
    static uint32_t SampledRows(uint32_t rows) {
        uint32_t n = 0;
        for (uint32_t r = 1; r < rows; r += rows / 97 + 1)
            ++n;
        return n;
    }

    const gdw_budget_mem_t& budget() const { return m_env.bm; }
    xls_file* workbook() const { return m_wb; }
    uint64_t PagesWritten() { return Master() ? Master()->pages_written : 0; }
    uint64_t PagesRead() { return Master() ? Master()->pages_read : 0; }
    uint64_t SwapBytes() {
        gdw_cell_cache_master_t* m = Master();
        return m && m->swap ? m->swap->end : 0;
    }

private:
    gdw_cell_cache_master_t* Master() { return m_wb ? gdw_cache_wb_get(m_wb)->master : nullptr; }
    void Put(uint32_t col, uint32_t row, xls_value_t* v, const char* what) {
        uint32_t pos = 0;
        auto_value_t cell;
        BenchCheck(gdw_find_or_insert_cell(m_sheet, col, row, v, &pos, &cell), what);
    }
    void PutNumber(uint32_t col, uint32_t row, double d) {
        xls_value_t v;
        xls_value_double(&v, d);
        Put(col, row, &v, "number");
    }
    void PutText(uint32_t col, uint32_t row, const std::string& text) {
        auto* s = static_cast<uint16_t*>(std::malloc((text.size() + 1) * sizeof(uint16_t)));
        if (!s)
            BenchCheck(kErrNoMemory, "text");
        for (size_t i = 0; i <= text.size(); ++i)
            s[i] = i < text.size() ? uint16_t(uint8_t(text[i])) : 0;
        xls_value_t v;
        xls_value_string(&v, s);
        Put(col, row, &v, "text");
    }
    void PutFormula(uint32_t col, uint32_t row, const std::string& text) {
        uint16_t t[64];
        const size_t n = text.size() < 63 ? text.size() : 63;
        for (size_t i = 0; i < n; ++i)
            t[i] = uint16_t(uint8_t(text[i]));
        t[n] = 0;
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        BenchCheck(xls_parser(t, nullptr, m_sheet, int32_t(col), int32_t(row), &error, &packed),
                   "parse");
        BenchCheck(error.code, "formula text");
        xls_value_t v;
        xls_create_expr_value(&v, &packed, nullptr);
        Put(col, row, &v, "formula");
    }
    /// A formula's result: its number, or NaN when it holds something else.
    double Result(uint32_t col, uint32_t row) {
        auto_value_t cell;
        BenchCheck(gdw_find_cell(m_sheet, col, row, &cell), "result cell");
        if (!cell || cell->value.kind != XLS_VALUE_FORMULA)
            return NAN;
        const xls_basic_value_t& v = cell->value.formula.cached;
        if (v.kind == XLS_BASIC_DOUBLE)
            return v.number;
        if (v.kind == XLS_BASIC_INTEGER)
            return v.integer;
        return NAN;
    }
    static bool Near(double got, double want) {
        return std::fabs(got - want) <= 1e-9 * std::fabs(want) + 1e-9;
    }

    SheetBenchEnv m_env; // first: it outlives the workbook
    xls_file* m_wb = nullptr;
    xls_sheet_t* m_sheet = nullptr;
};

} // namespace sheet_workload
