#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet-bench-env.h"
#include "sheet/core/base/config.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

// Recalculation: a whole sheet of formulas over 1,000,000 cells with the 32 MiB budget and
// without; one edit on which a chain or a fan of formulas depends, beside evaluating them once;
// building the dependency list for row-local formulas and for a chain; removing one formula
// from the list (it relinks the cells whose first parent it was), also among several sheets;
// unlinking a sheet, and sheets unlinked in turn; new cells typed one by one in row, column and
// random order, a chain typed cell by cell and in random order, and numbers appended to many
// sheets; formulas cleared in random order; the use map built in falling order.

namespace {

constexpr size_t kBudget = size_t(32) << 20;

/// A binary workbook with one sheet, paged under a budget (0: plain store).
class Book {
public:
    explicit Book(size_t budget) : m_env("recalc", budget, budget != 0) {
        BenchCheck(xls_wb_create(&m_env.pool, &m_wb), "workbook");
        BenchCheck(xls_wb_add_default_xfs(m_wb), "formats");
        const std::u16string name = u"Sheet1";
        std::vector<uint16_t> n(name.begin(), name.end());
        n.push_back(0);
        BenchCheck(xls_wb_add_sheet(m_wb, n.data(), &m_sheet), "sheet");
    }
    ~Book() {
        xls_close(m_wb);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    xls_file* wb() { return m_wb; }
    xls_sheet_t* sheet() { return m_sheet; }
    const gdw_budget_mem_t& budget() const { return m_env.bm; }

    /// Adds a sheet after the others.
    xls_sheet_t* AddSheet(const std::string& name) {
        std::vector<uint16_t> n(name.begin(), name.end());
        n.push_back(0);
        xls_sheet_t* sheet = nullptr;
        BenchCheck(xls_wb_add_sheet(m_wb, n.data(), &sheet), "sheet");
        return sheet;
    }
    void Number(uint32_t col, uint32_t row, double d, xls_sheet_t* sheet = nullptr) {
        xls_value_t v;
        xls_value_double(&v, d);
        BenchCheck(xls_sheet_store_cell(sheet ? sheet : m_sheet, col, row, kXlsDefaultXf, &v),
                   "number");
    }
    void Text(uint32_t col, uint32_t row) {
        static const char16_t kShort[] = u"abc";
        auto* s = static_cast<uint16_t*>(std::malloc(sizeof kShort));
        std::memcpy(s, kShort, sizeof kShort);
        xls_value_t v;
        xls_value_string(&v, s);
        BenchCheck(xls_sheet_store_cell(m_sheet, col, row, kXlsDefaultXf, &v), "text");
    }
    void Formula(uint32_t col, uint32_t row, const std::string& text,
                 xls_sheet_t* sheet = nullptr) {
        if (!sheet)
            sheet = m_sheet;
        std::vector<uint16_t> t(text.begin(), text.end());
        t.push_back(0);
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        BenchCheck(
            xls_parser(t.data(), nullptr, sheet, int32_t(col), int32_t(row), &error, &packed),
            "parse");
        BenchCheck(error.code, "formula text");
        xls_value_t v;
        xls_create_expr_value(&v, &packed, nullptr);
        BenchCheck(xls_sheet_store_cell(sheet, col, row, kXlsDefaultXf, &v), "formula");
    }
    uint64_t PagesWritten() const { return Master() ? Master()->pages_written : 0; }
    uint64_t PagesRead() const { return Master() ? Master()->pages_read : 0; }
    double SwapMiB() const {
        std::error_code ec;
        double total = 0;
        for (const auto& e : std::filesystem::directory_iterator(m_env.folder(), ec))
            total += double(e.file_size(ec));
        return total / (1 << 20);
    }

private:
    const gdw_cell_cache_master_t* Master() const {
        return m_wb && m_wb->cells ? m_wb->cells->master : nullptr;
    }
    SheetBenchEnv m_env; // first: it outlives the workbook
    xls_file* m_wb = nullptr;
    xls_sheet_t* m_sheet = nullptr;
};

std::string Ref(uint32_t col, uint32_t row) {
    std::string s;
    if (col >= 26)
        s += char('A' + col / 26 - 1);
    s += char('A' + col % 26);
    return s + std::to_string(row + 1);
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

/// Every formula of the list evaluated once, in list order.
void EvaluateOnce(Book& book) {
    BenchCheck(dep_recalc_all_expressions(book.wb(), nullptr), "evaluating every formula");
}

/// Recalculates the cell at (col, row) and its dependents.
void Edit(Book& book, uint32_t col, uint32_t row, double value) {
    book.Number(col, row, value);
    xls_cell_t* cell = nullptr;
    BenchCheck(xls_cell_fetch(book.sheet(), int32_t(col), int32_t(row), &cell), "edited cell");
    xls_cell_ptr ptr;
    ptr.sheet = book.sheet();
    ptr.cell.adopt(cell);
    BenchCheck(dep_recalc(&ptr, nullptr, nullptr), "recalculation");
}

// 50,001 rows x 20 columns (every fourth cell a short text) and 100,000 formulas in columns U
// and V, each over two numbers of its row; the list built, then everything recalculated.
void BM_SheetRecalcWhole(benchmark::State& state) {
    const bool budget = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>(budget ? kBudget : 0);
        // In row order, each row's formulas after its cells: every cell is appended.
        for (uint32_t r = 0; r < 50001; ++r) {
            for (uint32_t c = 0; c < 20; ++c) {
                if (c % 4 == 3)
                    book->Text(c, r);
                else
                    book->Number(c, r, r + c);
            }
            if (r < 50000) {
                book->Formula(20, r, Ref(0, r) + "+" + Ref(1, r));
                book->Formula(21, r, Ref(4, r) + "*" + Ref(5, r));
            }
        }
        auto t = std::chrono::steady_clock::now();
        BenchCheck(dep_init_master(book->wb()), "dependency list");
        state.counters["init_ms"] = Ms(t);
        state.ResumeTiming();
        EvaluateOnce(*book);
        state.PauseTiming();
        state.counters["swap_MiB"] = book->SwapMiB();
        state.counters["pages_written"] = double(book->PagesWritten());
        state.counters["pages_read"] = double(book->PagesRead());
        state.counters["budget_peak_MiB"] = double(book->budget().peak) / (1 << 20);
        book.reset();
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetRecalcWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One edit of A1 on which N formulas depend: a chain (B1 = A1+1, B2 = B1+1, ...) or a fan
// (every B_r = $A$1+r), beside evaluating the same formulas once each.
void BuildDependents(Book& book, int n, bool chain) {
    book.Number(0, 0, 1);
    for (int r = 0; r < n; ++r) {
        const uint32_t col = 1 + uint32_t(r / 50000);
        const uint32_t row = uint32_t(r % 50000);
        std::string text;
        if (!chain)
            text = "$A$1+" + std::to_string(r);
        else if (r == 0)
            text = "A1+1";
        else
            text = Ref(1 + uint32_t((r - 1) / 50000), uint32_t((r - 1) % 50000)) + "+1";
        book.Formula(col, row, text);
    }
    BenchCheck(dep_init_master(book.wb()), "dependency list");
}

void BM_SheetEditDependents(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool chain = state.range(1) != 0;
    Book book(0);
    BuildDependents(book, n, chain);
    double value = 2;
    for (auto _ : state)
        Edit(book, 0, 0, value++);
    state.counters["formulas"] = n;
}
BENCHMARK(BM_SheetEditDependents)
    ->ArgsProduct({{1000, 3000, 10000, 30000}, {0, 1}})
    ->ArgNames({"formulas", "chain"})
    ->Unit(benchmark::kMillisecond);

void BM_SheetEvaluateOnce(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool chain = state.range(1) != 0;
    Book book(0);
    BuildDependents(book, n, chain);
    for (auto _ : state)
        EvaluateOnce(book);
}
BENCHMARK(BM_SheetEvaluateOnce)
    ->ArgsProduct({{1000, 3000, 10000, 30000}, {0, 1}})
    ->ArgNames({"formulas", "chain"})
    ->Unit(benchmark::kMillisecond);

/// N formulas that refer to cells of their own row: C_r = A_r+B_r and D_r = A_r*B_r, stored
/// in row order.
void BuildRowFormulas(Book& book, int n) {
    const int rows = (n + 1) / 2;
    for (int r = 0; r < rows; ++r) {
        const uint32_t row = uint32_t(r);
        book.Number(0, row, r);
        book.Number(1, row, 2 * r);
        book.Formula(2, row, Ref(0, row) + "+" + Ref(1, row));
        if (2 * r + 1 < n)
            book.Formula(3, row, Ref(0, row) + "*" + Ref(1, row));
    }
}

// Building the list for N formulas that refer to cells of their own row (columns C and D over
// A and B), and for a chain of N formulas down column B.
void BM_SheetInitMaster(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool chain = state.range(1) != 0;
    Book book(0);
    if (chain) {
        BuildDependents(book, n, true);
    } else {
        BuildRowFormulas(book, n);
    }
    for (auto _ : state)
        BenchCheck(dep_init_master(book.wb()), "dependency list");
    state.counters["passes"] = xls_dep_global(book.wb())->passes;
    state.counters["formulas"] = n;
}
BENCHMARK(BM_SheetInitMaster)
    ->ArgsProduct({{5000, 50000, 100000}, {0}})
    ->ArgsProduct({{5000, 50000}, {1}})
    ->ArgNames({"formulas", "chain"})
    ->Unit(benchmark::kMillisecond);

// The same row-local formulas evaluated once, beside the list building above.
void BM_SheetRowFormulasEvaluateOnce(benchmark::State& state) {
    const int n = int(state.range(0));
    Book book(0);
    BuildRowFormulas(book, n);
    BenchCheck(dep_init_master(book.wb()), "dependency list");
    for (auto _ : state)
        EvaluateOnce(book);
}
BENCHMARK(BM_SheetRowFormulasEvaluateOnce)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Removing one formula from the list (and putting it back, untimed) in a sheet of N cells:
// the removal looks at every cell of the workbook for first parents to hand on.
void BM_SheetRemoveFormula(benchmark::State& state) {
    const int n = int(state.range(0));
    Book book(0);
    const int rows = n / 10;
    for (int r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < 10; ++c) {
            if (c == 9)
                book.Formula(c, uint32_t(r), Ref(0, uint32_t(r)) + "+" + Ref(1, uint32_t(r)));
            else
                book.Number(c, uint32_t(r), r + c);
        }
    BenchCheck(dep_init_master(book.wb()), "dependency list");
    const uint32_t row = uint32_t(rows / 2);
    for (auto _ : state) {
        xls_cell_t* cell = nullptr;
        BenchCheck(xls_cell_fetch(book.sheet(), 9, int32_t(row), &cell), "formula cell");
        BenchCheck(dep_remove_expression_from_list(book.wb(), book.sheet(), cell), "removal");
        state.PauseTiming();
        ResultCode rc = kResultOk;
        const uint32_t pos =
            gdw_cell_cache_find_pos(xls_sheet_cell_info_array(book.sheet()), 9, row, &rc);
        BenchCheck(dep_insert_expression_into_list(book.wb(), book.sheet(), cell, pos),
                   "insertion");
        xls_cell_release(cell);
        state.ResumeTiming();
    }
    state.counters["cells"] = n;
}
BENCHMARK(BM_SheetRemoveFormula)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// A package workbook whose cells page under a budget (0: none), written through the cell
/// write path as a user types.
class TypedBook {
public:
    explicit TypedBook(size_t budget) : m_env("typed", budget, true) {
        BenchCheck(gdw_xlx_create(&m_env.pool, nullptr, &m_wb), "workbook");
        m_sheet = gdw_sheet_handle(m_wb, 0);
    }
    ~TypedBook() {
        gdw_xlx_close(&m_wb);
    }
    TypedBook(const TypedBook&) = delete;
    TypedBook& operator=(const TypedBook&) = delete;

    /// Writes a number, or a formula over column A of its row, through the cell write.
    void Write(uint32_t col, uint32_t row, bool formula) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        if (formula) {
            const std::string text = "$A" + std::to_string(row + 1) + "*2+" + std::to_string(col);
            std::vector<uint16_t> t(text.begin(), text.end());
            t.push_back(0);
            xls_parser_error_t error{};
            xls_packed_expr_t packed{};
            BenchCheck(xls_parser(t.data(), nullptr, m_sheet, int32_t(col), int32_t(row), &error,
                                  &packed),
                       "parse");
            BenchCheck(error.code, "formula text");
            xls_create_expr_value(&info.value, &packed, nullptr);
        } else {
            xls_value_double(&info.value, double(row) + col);
        }
        const ResultCode rc = gdw_write_cell(m_sheet, col, row, &info, nullptr);
        xls_free_value(&info.value);
        BenchCheck(rc, "write");
    }
    /// Writes a formula of the given text through the cell write.
    void WriteFormula(uint32_t col, uint32_t row, const std::string& text) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        std::vector<uint16_t> t(text.begin(), text.end());
        t.push_back(0);
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        BenchCheck(
            xls_parser(t.data(), nullptr, m_sheet, int32_t(col), int32_t(row), &error, &packed),
            "parse");
        BenchCheck(error.code, "formula text");
        xls_create_expr_value(&info.value, &packed, nullptr);
        const ResultCode rc = gdw_write_cell(m_sheet, col, row, &info, nullptr);
        xls_free_value(&info.value);
        BenchCheck(rc, "write");
    }
    /// Clears a cell through the engine's clear (its formula leaves the list).
    void Clear(uint32_t col, uint32_t row) {
        BenchCheck(gdw_clear_cell(m_sheet, col, row, nullptr, false, true), "clear");
    }
    /// The floor: the same record put into the store alone (no list, no recalculation).
    void Store(uint32_t col, uint32_t row) {
        xls_value_t v;
        xls_value_double(&v, double(row) + col);
        uint32_t pos = 0;
        auto_value_t cell;
        BenchCheck(gdw_find_or_insert_cell(m_sheet, col, row, &v, &pos, &cell), "store");
    }

    /// The number a cell holds (a formula's result; -1 for no cell).
    double Value(uint32_t col, uint32_t row) {
        xls_cell_t* cell = nullptr;
        BenchCheck(xls_cell_fetch(m_sheet, int32_t(col), int32_t(row), &cell), "cell");
        const double d = cell ? xls_value_todouble(&cell->value) : -1;
        xls_cell_release(cell);
        return d;
    }

private:
    SheetBenchEnv m_env; // first: it outlives the workbook
    xls_file* m_wb = nullptr;
    xls_sheet_t* m_sheet = nullptr;
};

/// The cells of a 20-column block of n cells, in row order (0), column order (1) or at
/// random (2).
std::vector<std::pair<uint32_t, uint32_t>> TypingOrder(uint32_t n, int order) {
    const uint32_t cols = 20, rows = (n + cols - 1) / cols;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    cells.reserve(n);
    if (order == 1) {
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t r = 0; r < rows; ++r)
                cells.emplace_back(c, r);
    } else {
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c)
                cells.emplace_back(c, r);
    }
    cells.resize(n);
    if (order == 2)
        std::shuffle(cells.begin(), cells.end(), std::mt19937(1213));
    return cells;
}

// New cells written one by one through the cell write (as typed) into a 20-column block: n
// numbers, or numbers in column A and formulas over them in the other columns, in row order,
// column order or at random, with no budget and under a 1 MiB one (the store then pages).
// floor_ms: the same cells put into the store alone, in the same order, in the same run.
void BM_SheetWriteNewCells(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const int order = int(state.range(1));
    const size_t budget = state.range(2) ? size_t(1) << 20 : 0;
    const bool formulas = state.range(3) != 0;
    const auto cells = TypingOrder(n, order);
    double floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            TypedBook plain(budget);
            const auto t = std::chrono::steady_clock::now();
            for (const auto& [c, r] : cells)
                plain.Store(c, r);
            floor = Ms(t);
        }
        auto book = std::make_unique<TypedBook>(budget);
        state.ResumeTiming();
        for (const auto& [c, r] : cells)
            book->Write(c, r, formulas && c != 0);
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floor;
    state.counters["cells"] = n;
}
BENCHMARK(BM_SheetWriteNewCells)
    ->ArgsProduct({{5000, 10000, 20000, 40000}, {0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"cells", "order", "budget", "formulas"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A chain typed cell by cell down column A (A1 a number, then A_k = A_(k-1)+1), with no
// budget and under a 1 MiB one; floor_ms: the same cells put into the store alone.
void BM_SheetTypeChain(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? size_t(1) << 20 : 0;
    double floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            TypedBook plain(budget);
            const auto t = std::chrono::steady_clock::now();
            for (uint32_t r = 0; r < n; ++r)
                plain.Store(0, r);
            floor = Ms(t);
        }
        auto book = std::make_unique<TypedBook>(budget);
        state.ResumeTiming();
        book->Write(0, 0, false);
        for (uint32_t r = 1; r < n; ++r)
            book->WriteFormula(0, r, Ref(0, r - 1) + "+1");
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floor;
    state.counters["cells"] = n;
}
BENCHMARK(BM_SheetTypeChain)
    ->ArgsProduct({{5000, 10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"cells", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same chain typed in random order (A1 a number, A_k = A_(k-1)+1, each formula typed
// before or after those it refers to and those referring to it), with no budget and under a
// 1 MiB one; then A1 becomes 7 and the chain's last value is checked. floor_ms: the same cells
// put into the store alone, in the same order.
void BM_SheetTypeChainRandom(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? size_t(1) << 20 : 0;
    std::vector<uint32_t> rows(n);
    for (uint32_t r = 0; r < n; ++r)
        rows[r] = r;
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7717));
    double floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            TypedBook plain(budget);
            const auto t = std::chrono::steady_clock::now();
            for (const uint32_t r : rows)
                plain.Store(0, r);
            floor = Ms(t);
        }
        auto book = std::make_unique<TypedBook>(budget);
        state.ResumeTiming();
        for (const uint32_t r : rows) {
            if (r == 0)
                book->Write(0, 0, false);
            else
                book->WriteFormula(0, r, Ref(0, r - 1) + "+1");
        }
        book->WriteFormula(0, 0, "7");
        state.PauseTiming();
        if (book->Value(0, n - 1) != double(n - 1) + 7)
            BenchCheck(kErrFailed, "the chain's last value");
        book.reset();
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floor;
    state.counters["cells"] = n;
}
BENCHMARK(BM_SheetTypeChainRandom)
    ->ArgsProduct({{2500, 5000, 10000}, {0, 1}})
    ->ArgNames({"cells", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The formulas of a 20-column block of n cells (numbers in column A, formulas over them in the
// others, typed in row order) cleared one by one in random order, with no budget and under a
// 1 MiB one: each clear takes its formula out of the list wherever it stands. typing_ms: the
// block typed in row order before, in the same run (each formula then went to the head).
void BM_SheetClearFormulasRandom(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? size_t(1) << 20 : 0;
    const auto cells = TypingOrder(n, 0);
    std::vector<std::pair<uint32_t, uint32_t>> formulas;
    for (const auto& cell : cells)
        if (cell.first != 0)
            formulas.push_back(cell);
    std::shuffle(formulas.begin(), formulas.end(), std::mt19937(4021));
    double typing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<TypedBook>(budget);
        const auto t = std::chrono::steady_clock::now();
        for (const auto& [c, r] : cells)
            book->Write(c, r, c != 0);
        typing = Ms(t);
        state.ResumeTiming();
        for (const auto& [c, r] : formulas)
            book->Clear(c, r);
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["typing_ms"] = typing;
    state.counters["formulas"] = double(formulas.size());
}
BENCHMARK(BM_SheetClearFormulasRandom)
    ->ArgsProduct({{10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"cells", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Building the list for N formulas down column A, each over one cell spread across the sheet
// (a column from B on, a row from the bottom up: many blocks of the use map, made in falling
// order), beside the same formulas over cells of their own rows (blocks made in rising order).
void BM_SheetUseMapSpread(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const bool spread = state.range(1) != 0;
    Book book(0);
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t col = 1 + r % 200;
        const uint32_t row = spread ? 65535 - r : r;
        book.Formula(0, r, Ref(col, row) + "+1");
    }
    for (auto _ : state)
        BenchCheck(dep_init_master(book.wb()), "dependency list");
    state.counters["formulas"] = n;
}
BENCHMARK(BM_SheetUseMapSpread)
    ->ArgsProduct({{5000, 10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"formulas", "spread"})
    ->Unit(benchmark::kMillisecond);

/// S sheets, each with N rows of a number in A and B = A*2 (the list built).
void BuildSheets(Book& book, uint32_t sheets, uint32_t rows, std::vector<xls_sheet_t*>* out) {
    out->assign(1, book.sheet());
    for (uint32_t s = 1; s < sheets; ++s)
        out->push_back(book.AddSheet("S" + std::to_string(s + 1)));
    for (xls_sheet_t* sheet : *out)
        for (uint32_t r = 0; r < rows; ++r) {
            book.Number(0, r, r, sheet);
            book.Formula(1, r, Ref(0, r) + "*2", sheet);
        }
    BenchCheck(dep_init_master(book.wb()), "dependency list");
}

// Removing one formula from the list (and putting it back, untimed) in a workbook of S sheets
// of N rows each: the removal relinks the formula's own precedents, whatever the workbook.
void BM_SheetRemoveFormulaSheets(benchmark::State& state) {
    const uint32_t sheets = uint32_t(state.range(0));
    const uint32_t rows = uint32_t(state.range(1));
    Book book(0);
    std::vector<xls_sheet_t*> list;
    BuildSheets(book, sheets, rows, &list);
    xls_sheet_t* sheet = list.back();
    const uint32_t row = rows / 2;
    for (auto _ : state) {
        xls_cell_t* cell = nullptr;
        BenchCheck(xls_cell_fetch(sheet, 1, int32_t(row), &cell), "formula cell");
        BenchCheck(dep_remove_expression_from_list(book.wb(), sheet, cell), "removal");
        state.PauseTiming();
        ResultCode rc = kResultOk;
        const uint32_t pos = gdw_cell_cache_find_pos(xls_sheet_cell_info_array(sheet), 1, row, &rc);
        BenchCheck(dep_insert_expression_into_list(book.wb(), sheet, cell, pos), "insertion");
        xls_cell_release(cell);
        state.ResumeTiming();
    }
    state.counters["cells"] = double(sheets) * rows * 2;
}
BENCHMARK(BM_SheetRemoveFormulaSheets)
    ->ArgsProduct({{1, 8}, {5000, 10000, 20000, 40000}})
    ->ArgNames({"sheets", "rows"})
    ->Unit(benchmark::kMillisecond);

// Unlinking a sheet (its list rebuilt after, untimed) in a workbook of S sheets of 2,500 rows:
// the work follows the sheet, not the workbook.
void BM_SheetDeleteSheetLinks(benchmark::State& state) {
    const uint32_t sheets = uint32_t(state.range(0));
    Book book(0);
    std::vector<xls_sheet_t*> list;
    BuildSheets(book, sheets, 2500, &list);
    for (auto _ : state) {
        BenchCheck(dep_delete_sheet(book.wb(), list[0]), "sheet unlinked");
        state.PauseTiming();
        BenchCheck(dep_init_master(book.wb()), "dependency list");
        state.ResumeTiming();
    }
    state.counters["cells"] = double(sheets) * 2500 * 2;
}
BENCHMARK(BM_SheetDeleteSheetLinks)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->ArgName("sheets")
    ->Unit(benchmark::kMillisecond);

// Sheets deleted one by one (their formulas unlinked; the cells stay) from a book of 8 sheets
// of N rows: A a number, B = A*2 and C = the next sheet's A+1, so that each deletion hands the
// next sheet's numbers on to first parents of their own sheet. With no budget and under a
// 1 MiB one (the book built and its list made untimed; under the budget the store cannot
// take 4,000 rows of eight sheets). evaluate_ms: every formula evaluated
// once after, in the same run (the floor of a walk of the whole list).
void BM_SheetDeleteSheetsInTurn(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const size_t budget = state.range(1) ? size_t(1) << 20 : 0;
    constexpr uint32_t kSheets = 8;
    double evaluate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>(budget);
        std::vector<xls_sheet_t*> list(1, book->sheet());
        for (uint32_t s = 1; s < kSheets; ++s)
            list.push_back(book->AddSheet("S" + std::to_string(s + 1)));
        for (uint32_t s = 0; s < kSheets; ++s)
            for (uint32_t r = 0; r < rows; ++r) {
                book->Number(0, r, r, list[s]);
                book->Formula(1, r, Ref(0, r) + "*2", list[s]);
                if (s + 1 < kSheets)
                    book->Formula(2, r, "S" + std::to_string(s + 2) + "!" + Ref(0, r) + "+1",
                                  list[s]);
            }
        BenchCheck(dep_init_master(book->wb()), "dependency list");
        const auto t = std::chrono::steady_clock::now();
        EvaluateOnce(*book);
        evaluate = Ms(t);
        state.ResumeTiming();
        for (uint32_t s = 0; s + 1 < kSheets; ++s)
            BenchCheck(dep_delete_sheet(book->wb(), list[s]), "sheet unlinked");
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["evaluate_ms"] = evaluate;
    state.counters["formulas"] = double(kSheets) * rows * 2 - rows;
}
BENCHMARK(BM_SheetDeleteSheetsInTurn)
    ->ArgsProduct({{1250, 2500, 5000}, {0}})
    ->ArgsProduct({{625, 1250, 2500}, {1}})
    ->ArgNames({"rows", "budget"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// New numbers appended below the linked cells of every sheet of S (48 > 32: more sheets than
// the list once followed), N in all: each insertion moves no link, whatever the sheet count.
void BM_SheetAppendManySheets(benchmark::State& state) {
    const uint32_t sheets = uint32_t(state.range(0));
    const uint32_t n = uint32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>(0);
        std::vector<xls_sheet_t*> list;
        BuildSheets(*book, sheets, 100, &list);
        state.ResumeTiming();
        for (uint32_t i = 0; i < n; ++i) {
            xls_sheet_t* sheet = list[i % sheets];
            const uint32_t row = 200 + i / sheets;
            book->Number(0, row, i, sheet);
            ResultCode rc = kResultOk;
            const uint32_t pos =
                gdw_cell_cache_find_pos(xls_sheet_cell_info_array(sheet), 0, row, &rc);
            BenchCheck(dep_shift_indices(book->wb(), sheet, pos, 1), "shift");
        }
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["cells"] = n;
}
BENCHMARK(BM_SheetAppendManySheets)
    ->ArgsProduct({{8, 48}, {5000, 10000, 20000, 40000}})
    ->ArgNames({"sheets", "cells"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
