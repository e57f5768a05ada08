/*
 * Measures sort and paste on an in-memory workbook against floors that write the same cells
 * directly. Each iteration builds a fresh RangeBench, which ties together the environment, a
 * workbook, a command object and a MemStore that receives the journal. Cells are filled through
 * the fixture's write helpers, which go straight to the sheet and not through the command object.
 * The timer is paused during setup and teardown, and resumed around the command with its undo, or
 * around the floor's work. The figures then go out as counters, so a command can be read beside
 * its floor at the same row count.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet-bench-env.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xlx-file.h"

// The range commands on a package workbook made in memory, the journal in memory:
// - SheetRangeSort: n rows x 10 columns sorted by two keys (a number with many ties, then a
//   text), at 1,000, 10,000 and 50,000 rows; the sort and its undo are timed apart
//   (sort_ms, undo_ms), with the journal line's size.
// - SheetRangeSortFloor: the same cells written straight with xls_write_cell in their sorted
//   order, plus std::stable_sort of the key values.
// - SheetRangePaste: a copied block of n rows x 10 formulas pasted elsewhere on the sheet, at
//   100, 1,000 and 10,000 rows, with its undo.
// - SheetRangePasteFloor: the pasted formulas (parsed beforehand) written straight.
// Workbooks are filled outside the timing; the heap peak is the run's.

namespace {

// The fixed columns below limit this width: the copied block must end before L (11), and its copy,
// starting at N (13), before Y (24). Both allow at most 11 columns.
constexpr int kCols = 10;

// A journal in memory.
struct MemStore {
    std::vector<uint8_t> bytes;
    zuv_io io{};
    MemStore() {
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            auto* m = static_cast<MemStore*>(ctx);
            *error = 0;
            // Reading at or past the end returns 0 bytes without an error, and a read across the
            // end is cut short: with 100 bytes stored, 20 asked for at offset 90 give 10.
            if (offset >= m->bytes.size())
                return 0;
            const uint32_t n = std::min<uint32_t>(length, uint32_t(m->bytes.size() - offset));
            std::copy_n(m->bytes.data() + offset, n, static_cast<uint8_t*>(buffer));
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode* error) -> uint32_t {
            auto* m = static_cast<MemStore*>(ctx);
            *error = 0;
            // The sum is taken in size_t so that it cannot wrap at 32 bits. A write past the end
            // grows the store and leaves zeros in the gap: with 10 bytes held, 4 bytes at offset
            // 16 make it 20 long, with bytes 10 to 15 zero.
            if (m->bytes.size() < size_t(offset) + length)
                m->bytes.resize(size_t(offset) + length);
            std::copy_n(static_cast<const uint8_t*>(data), length, m->bytes.data() + offset);
            return length;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<MemStore*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemStore*>(ctx)->bytes.resize(size);
            return 0;
        };
        // The callbacks capture nothing and find the store through this pointer, which copies of
        // io carry too. The object must therefore stay at its address while a journal uses it.
        io.ctx = this;
    }
};

// Members are destroyed in reverse order after the destructor body, so env, declared first,
// outlives the workbook, and store is still there while the command closes. An instance must not
// be copied or moved, because the journal's io points into its own store.
struct RangeBench {
    SheetBenchEnv env{"range", 0, false};
    xls_file* wb = nullptr;
    MemStore store;
    xls_cmd* cmd = nullptr;
    std::u16string path = u"/bench/range.xlsx";

    RangeBench() {
        BenchCheck(gdw_xlx_create(&env.pool, nullptr, &wb), "workbook");
        xls_cmd_params params{};
        params.journal_io = store.io;
        BenchCheck(gdw_os_get_mem(&params.mem), "memory");
        BenchCheck(xls_cmd_open(&params, &cmd, nullptr, nullptr), "command");
        // The command gets its workbook before the open call starts the journal; the benchmarks
        // read the journal's end position only after this constructor has finished.
        xls_cmd_connect(cmd, wb);
        BenchCheck(xls_do_open_file(cmd, reinterpret_cast<const uint16_t*>(path.c_str()), 1, true),
                   "journal start");
    }
    ~RangeBench() {
        // The command is connected to the workbook, so it is closed first.
        xls_cmd_close(cmd);
        gdw_xlx_close(&wb);
    }
    xls_sheet_t* sheet() { return gdw_sheet_handle(wb, 0); }

    // Takes over the caller's value: the bits are copied into info and the original is emptied, so
    // that just one of them owns a string or formula. The caller may still free its value
    // afterwards, as SheetRangePasteFloor does.
    void Write(uint32_t col, uint32_t row, xls_value_t* value) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        info.value = *value;
        xls_value_empty(value);
        BenchCheck(xls_write_cell(sheet(), col, row, &info, nullptr), "write");
        xls_free_value(&info.value);
    }
    void Text(uint32_t col, uint32_t row, const std::u16string& text) {
        xls_value_t v;
        // The value needs its own copy of the text, since Write frees it after storing the cell.
        xls_value_string(&v, ucs2_dup(reinterpret_cast<const uint16_t*>(text.c_str())));
        Write(col, row, &v);
    }
    void Number(uint32_t col, uint32_t row, double d) {
        xls_value_t v;
        xls_value_double(&v, d);
        Write(col, row, &v);
    }
    // Parses the text as a formula standing at (col, row) and returns a value the caller owns
    // until it is passed to Write or freed. The cell itself is not touched.
    xls_value_t Formula(uint32_t col, uint32_t row, const std::u16string& text) {
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        BenchCheck(xls_parser(reinterpret_cast<const uint16_t*>(text.c_str()), nullptr, sheet(),
                              int32_t(col), int32_t(row), &error, &packed),
                   "parse");
        // A fault in the formula text is reported apart from the call's result code, so both are
        // checked.
        BenchCheck(error.code, "formula");
        xls_value_t v;
        xls_create_expr_value(&v, &packed, nullptr);
        return v;
    }
};

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Row r's key values: a number with a hundred distinct values, a text of four letters.
struct SortKeys {
    std::vector<double> number;
    std::vector<std::u16string> text;
    explicit SortKeys(int64_t n) {
        // The fixed seed gives the sort and its floor identical keys for the same n. With a
        // hundred possible numbers, 10,000 rows put about 100 in each tie, which leaves much of
        // the ordering to the text.
        std::mt19937 rng(7);
        for (int64_t r = 0; r < n; ++r) {
            number.push_back(double(rng() % 100));
            std::u16string t;
            for (int k = 0; k < 4; ++k)
                t += char16_t(u'a' + rng() % 26);
            text.push_back(t);
        }
    }
};

// Writes source row order[r] at sheet row r, whole rows at a time. The filler numbers follow the
// source row: if order[0] is 7, cell C1 gets 7 * 10 + 2 = 72.
void FillSortRows(RangeBench& b, const SortKeys& keys, const std::vector<size_t>& order) {
    for (size_t r = 0; r < order.size(); ++r) {
        const size_t i = order[r];
        b.Number(0, uint32_t(r), keys.number[i]);
        b.Text(1, uint32_t(r), keys.text[i]);
        for (int c = 2; c < kCols; ++c)
            b.Number(uint32_t(c), uint32_t(r), double(i * kCols + size_t(c)));
    }
}

void SheetRangeSort(benchmark::State& state) {
    const int64_t n = state.range(0);
    const SortKeys keys(n);
    std::vector<size_t> identity(static_cast<size_t>(n));
    for (size_t i = 0; i < identity.size(); ++i)
        identity[i] = i;
    double sort_ms = 0, undo_ms = 0;
    uint32_t line = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            RangeBench b;
            FillSortRows(b, keys, identity);
            // The bounds are inclusive: 1,000 rows run from 0 to 999 and the columns from 0 to 9.
            xls_sort_info q{0, 0, int32_t(n - 1), kCols - 1, 0, 1, 1, 1, -1, 1};
            const uint32_t before = xls_get_eof_pos(b.cmd->journal);
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            BenchCheck(xls_do_sort(b.cmd, &q), "sort");
            const auto t1 = std::chrono::steady_clock::now();
            BenchCheck(xls_undo(b.cmd), "undo");
            const auto t2 = std::chrono::steady_clock::now();
            state.PauseTiming();
            // These are assigned, not summed, so with more iterations the counters would show the
            // last one. The benchmark's own time covers sort and undo together.
            sort_ms = Ms(t1 - t0);
            undo_ms = Ms(t2 - t1);
            // Read after the undo, so the growth spans both commands.
            line = xls_get_eof_pos(b.cmd->journal) - before;
        }
        state.ResumeTiming();
    }
    state.counters["sort_ms"] = sort_ms;
    state.counters["undo_ms"] = undo_ms;
    state.counters["journal_KiB"] = double(line) / 1024.0;
    state.counters["cells"] = double(n * kCols);
}

void SheetRangeSortFloor(benchmark::State& state) {
    const int64_t n = state.range(0);
    const SortKeys keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        {
            RangeBench b;
            // Building the index, sorting it and writing the cells are all timed; only creating
            // and closing the workbook are left out.
            state.ResumeTiming();
            std::vector<size_t> order(static_cast<size_t>(n));
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            // Sorts row indices rather than the rows, number first and text within equal numbers.
            // Rows equal in both keys keep their original order.
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) {
                if (keys.number[a] != keys.number[c])
                    return keys.number[a] < keys.number[c];
                return keys.text[a] < keys.text[c];
            });
            FillSortRows(b, keys, order);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["cells"] = double(n * kCols);
}

// "<col><row>+<c>" for a formula of row r (0-based).
std::u16string RowFormula(const char* col, int64_t r, int c) {
    const std::string s = std::string(col) + std::to_string(r + 1) + "+" + std::to_string(c);
    // Widens char by char, which is right only because the text is plain ASCII, such as "L5+3" for
    // column L, r = 4 and c = 3.
    return std::u16string(s.begin(), s.end());
}

// Rows 0..n-1 of columns A to J hold formulas on column L of their row; L holds numbers.
void FillPasteSource(RangeBench& b, int64_t n) {
    for (int64_t r = 0; r < n; ++r) {
        // L lies outside the copied columns, so the numbers are not part of the paste. In row 3 (r
        // = 2) the formula in C is L3+2, over the number 2.
        b.Number(11, uint32_t(r), double(r));
        for (int c = 0; c < kCols; ++c) {
            xls_value_t v = b.Formula(uint32_t(c), uint32_t(r), RowFormula("L", r, c));
            b.Write(uint32_t(c), uint32_t(r), &v);
        }
    }
}

// The copy goes to column N (13) of the same rows: its formulas refer to column Y.
constexpr uint32_t kPasteCol = 13;

void SheetRangePaste(benchmark::State& state) {
    const int64_t n = state.range(0);
    double paste_ms = 0, undo_ms = 0;
    uint32_t line = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            RangeBench b;
            FillPasteSource(b, n);
            BenchCheck(xls_set_active_sheet(b.wb, b.sheet()), "active");
            // The copy takes no range of its own, so the active sheet and the selection must be
            // set before it. Selecting the single cell N1 afterwards gives the paste its top left
            // corner.
            BenchCheck(xls_sheet_set_sel(b.sheet(), 0, 0, kCols - 1, int32_t(n - 1)), "select");
            BenchCheck(xls_do_copy(b.cmd), "copy");
            BenchCheck(xls_sheet_set_sel(b.sheet(), kPasteCol, 0, kPasteCol, 0), "select");
            // Taken after the copy, so that only the paste and its undo count towards the journal
            // size.
            const uint32_t before = xls_get_eof_pos(b.cmd->journal);
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            BenchCheck(xls_do_paste(b.cmd), "paste");
            const auto t1 = std::chrono::steady_clock::now();
            BenchCheck(xls_undo(b.cmd), "undo");
            const auto t2 = std::chrono::steady_clock::now();
            state.PauseTiming();
            paste_ms = Ms(t1 - t0);
            undo_ms = Ms(t2 - t1);
            line = xls_get_eof_pos(b.cmd->journal) - before;
        }
        state.ResumeTiming();
    }
    state.counters["paste_ms"] = paste_ms;
    state.counters["undo_ms"] = undo_ms;
    state.counters["journal_KiB"] = double(line) / 1024.0;
    state.counters["cells"] = double(n * kCols);
}

void SheetRangePasteFloor(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            RangeBench b;
            FillPasteSource(b, n);
            std::vector<xls_value_t> values;
            values.reserve(size_t(n * kCols));
            // Builds the formulas the paste should produce: moving from A to N shifts a reference
            // by 13 columns, from L (11) to Y (24). Parsing them here keeps that cost out of the
            // floor.
            for (int64_t r = 0; r < n; ++r)
                for (int c = 0; c < kCols; ++c)
                    values.push_back(
                        b.Formula(kPasteCol + uint32_t(c), uint32_t(r), RowFormula("Y", r, c)));
            state.ResumeTiming();
            // Writes column by column, although the values lie row by row: row 2, column 3 is at
            // index 2 * 10 + 3 = 23.
            for (int c = 0; c < kCols; ++c)
                for (int64_t r = 0; r < n; ++r)
                    b.Write(kPasteCol + uint32_t(c), uint32_t(r), &values[size_t(r * kCols + c)]);
            state.PauseTiming();
            // Write has already emptied each value, so this loop only finishes their lifecycle,
            // outside the timing and before the workbook closes.
            for (xls_value_t& v : values)
                xls_free_value(&v);
        }
        state.ResumeTiming();
    }
    state.counters["cells"] = double(n * kCols);
}

} // namespace

// One iteration per size, so each counter describes the very run whose time is reported. The row
// counts match those of SheetRangeSort below and should change together.
BENCHMARK(SheetRangeSortFloor)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SheetRangeSort)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The sizes match SheetRangePaste. At 10,000 rows, 100,000 formulas are written in the timed part,
// after as many source formulas in the setup.
BENCHMARK(SheetRangePasteFloor)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SheetRangePaste)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
