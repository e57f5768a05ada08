#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "sheet-bench-env.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"

// Structural edits of a binary workbook read from a file: a row inserted at the top of a sheet
// of 2,500 x 20 and 50,001 x 20 cells, every tenth (fifth for the small sheet) a formula adding
// the two cells before it in its row, the other cells numbers: the same cells as
// BM_PackageInsertRowAtTop (bench_sheet_package_changes.cpp), run beside it. Every cell moves,
// every ROW record and cell record of the stream gets its row rewritten, every formula is
// adjusted, the dependency list is rebuilt and all is recalculated:
//   BM_SheetXlsInsertRowAtTop/rows:N/budget:B   B 0: no budget; 1: the handle's 32 MiB cell
//                                               budget with cells paging through a swap file
// Aim: within twice the package's time on the same cells; the peak (engine_peak_MiB, the
// budget's own figure, and peak_rss_MiB alone in its process) against 48 MiB. The row is
// deleted again outside the timing (delete_ms). The workbook is made once per process from a
// stream built here, read once so that the reader's INDEX and DBCELLs are in the file itself:
//   ostx_bench --benchmark_filter='SheetXlsInsertRowAtTop/rows:50001/budget:1'

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kColumns = 20;

void Rec(Bytes& out, uint16_t type, const Bytes& data) {
    uint8_t head[4];
    put_le16(type, head);
    put_le16(uint16_t(data.size()), head + 2);
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), data.begin(), data.end());
}

void P16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void P32(Bytes& b, uint32_t v) {
    P16(b, v & 0xFFFF);
    P16(b, v >> 16);
}

Bytes Bof(uint16_t type) {
    Bytes d;
    for (uint32_t v : {0x0600u, uint32_t(type), 10101u, 1997u})
        P16(d, v);
    P32(d, 0x80C1);
    P32(d, 0x0206);
    return d;
}

// Globals (a font, 16 XFs, WINDOW1, one BOUNDSHEET) and one worksheet of the grid, without
// INDEX and DBCELLs (the reader makes them).
Bytes GridStream(uint32_t rows) {
    Bytes out;
    Rec(out, 0x0809, Bof(0x0005));
    Bytes font;
    for (uint32_t v : {200u, 0u, 0x7FFFu, 400u, 0u})
        P16(font, v);
    font.insert(font.end(), {0, 2, 0, 0, 5, 0, 'A', 'r', 'i', 'a', 'l'});
    Rec(out, 0x0031, font);
    for (int i = 0; i < 16; ++i) {
        Bytes xf;
        P16(xf, 0);
        P16(xf, 0);
        P16(xf, i < 15 ? 0xFFF5 : 0x0001);
        xf.resize(20, 0);
        Rec(out, 0x00E0, xf);
    }
    Rec(out, 0x003D, Bytes(18, 0));
    const size_t field = out.size() + 4;
    Rec(out, 0x0085, {0, 0, 0, 0, 0, 0, 6, 0, 'S', 'h', 'e', 'e', 't', '1'});
    Rec(out, 0x000A, {});
    const uint32_t sheet = uint32_t(out.size());
    std::memcpy(out.data() + field, &sheet, 4);
    Rec(out, 0x0809, Bof(0x0010));
    Bytes dims;
    P32(dims, 0);
    P32(dims, rows);
    P16(dims, 0);
    P16(dims, kColumns);
    P16(dims, 0);
    Rec(out, 0x0200, dims);
    const uint32_t formulaEvery = rows > 10000 ? 10 : 5;
    for (uint32_t block = 0; block < rows; block += 32) {
        const uint32_t end = std::min(rows, block + 32);
        for (uint32_t r = block; r < end; ++r) {
            Bytes row;
            for (uint32_t v : {r, 0u, kColumns, 255u, 0u, 0u, 0x0100u, 15u})
                P16(row, v);
            Rec(out, 0x0208, row);
        }
        for (uint32_t r = block; r < end; ++r) {
            for (uint32_t c = 0; c < kColumns; ++c) {
                Bytes d;
                P16(d, r);
                P16(d, c);
                P16(d, 15);
                if (c % formulaEvery == formulaEvery - 1) {
                    // The two cells before it in its row: tRefV, tRefV, tAdd.
                    d.resize(d.size() + 8, 0); // cached result 0
                    P16(d, 0);
                    P32(d, 0);
                    Bytes tokens;
                    for (uint32_t col : {c - 2, c - 1}) {
                        tokens.push_back(0x44);
                        P16(tokens, r);
                        P16(tokens, col | 0xC000);
                    }
                    tokens.push_back(0x03);
                    P16(d, uint32_t(tokens.size()));
                    d.insert(d.end(), tokens.begin(), tokens.end());
                    Rec(out, 0x0006, d);
                } else {
                    uint8_t number[8];
                    put_le_float64(double(r * kColumns + c), number);
                    d.insert(d.end(), number, number + 8);
                    Rec(out, 0x0203, d);
                }
            }
        }
    }
    Bytes window2;
    for (uint32_t v : {0x06B6u, 0u, 0u, 64u, 0u, 0u, 0u})
        P16(window2, v);
    P32(window2, 0);
    Rec(out, 0x023E, window2);
    Rec(out, 0x000A, {});
    return out;
}

struct MemIo {
    Bytes bytes;
    zuv_io io{};
    MemIo() {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<MemIo*>(ctx)->bytes;
            const uint32_t n =
                off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<MemIo*>(ctx)->bytes;
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<MemIo*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemIo*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
    MemIo(const MemIo&) = delete;
};

// A compound file holding the stream as "Workbook".
void Compound(MemIo* file, const Bytes& stream) {
    zuv_mem mem{};
    BenchCheck(gdw_os_get_mem(&mem), "memory");
    ole_open_params params{file->io, mem, 1};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    BenchCheck(ole_open(&params, &ole, &root), "compound file");
    static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
    ole_stream* out = nullptr;
    BenchCheck(ole_create_stream(root, kName, &out), "stream");
    ResultCode error = 0;
    if (ole_write_stream(out, stream.data(), uint32_t(stream.size()), 0, &error) != stream.size())
        BenchCheck(error ? error : kErrFailed, "write");
    ole_close_stream(out);
    ole_close_storage(root);
    ole_close(ole);
}

// The stream as the reader leaves it (INDEX and DBCELLs in place).
Bytes ReadBack(const Bytes& stream) {
    MemIo file;
    Compound(&file, stream);
    xls_pool pool{};
    BenchCheck(gdw_os_get_mem(&pool.mem), "memory");
    pool.io = file.io;
    xls_file* wb = nullptr;
    BenchCheck(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr,
                        GDW_FORMAT_BIFF, nullptr),
               "first open");
    const zuv_io* io = wb->book->io;
    Bytes out(io->get_size(io->ctx));
    ResultCode error = 0;
    if (io->read(io->ctx, out.data(), uint32_t(out.size()), 0, &error) != out.size())
        BenchCheck(error ? error : kErrFailed, "read back");
    xls_close(wb);
    return out;
}

struct XlsGrid {
    MemIo file;
    SheetBenchEnv env;
    xls_file* wb = nullptr;

    XlsGrid(uint32_t rows, bool budget)
        : env("xls-edit", budget ? kGdwDefaultCellBudget : 0, true) {
        Compound(&file, ReadBack(GridStream(rows)));
        env.pool.io = file.io;
        BenchCheck(
            xls_open(&env.pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
            "xls_open");
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(wb, &unsupported);
        if (unsupported != 0)
            BenchCheck(kErrFailed, "every formula to be computed");
    }
    ~XlsGrid() { xls_close(wb); }
    XlsGrid(const XlsGrid&) = delete;
    XlsGrid& operator=(const XlsGrid&) = delete;
    xls_sheet_t* sheet() { return wb->sheets[0]; }
};

XlsGrid& Grid(benchmark::State& state) {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<XlsGrid>> books;
    auto& slot = books[{state.range(0), state.range(1)}];
    if (!slot) {
        xls_func_library_install();
        slot = std::make_unique<XlsGrid>(uint32_t(state.range(0)), state.range(1) != 0);
    }
    return *slot;
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

void BM_SheetXlsInsertRowAtTop(benchmark::State& state) {
    XlsGrid& g = Grid(state);
    double deleteMs = 0;
    const double rssBefore = double(TrimmedRssBytes()) / (1 << 20);
    const bool peakRestarted = RestartPeakRss();
    for (auto _ : state) {
        const ResultCode rc = xls_sheet_insertrows(g.sheet(), 0, 1, nullptr);
        if (rc == kErrNoMemory) {
            // The stream's overlay holds every renumbered record in memory, beside the cells.
            state.SkipWithError("out of memory under the cell budget");
            return;
        }
        BenchCheck(rc, "insert");
        state.PauseTiming();
        auto t = std::chrono::steady_clock::now();
        BenchCheck(xls_sheet_deleterows(g.sheet(), 0, 1, nullptr), "delete");
        deleteMs = Ms(t);
        state.ResumeTiming();
    }
    // The first formula still reads its two cells.
    auto_value_t cell;
    const uint32_t formulaCol = state.range(0) > 10000 ? 9 : 4;
    BenchCheck(xls_get_cell_value(g.sheet(), formulaCol, 0, &cell), "find");
    if (!cell || cell->value.kind != XLS_VALUE_FORMULA ||
        xls_value_todouble(&cell->value) != double(2 * formulaCol - 3))
        BenchCheck(kErrFailed, "the formula to come back to its row with its value");
    state.counters["delete_ms"] = deleteMs;
    state.counters["engine_peak_MiB"] = double(g.env.bm.peak) / (1 << 20);
    state.counters["stream_MiB"] = double(g.file.bytes.size()) / (1 << 20);
    // The edits' own resident growth: their high-water mark less the resident set of the open
    // workbook before them (0 where the mark cannot be restarted; peak_rss_MiB then tells).
    state.counters["rss_before_MiB"] = rssBefore;
    state.counters["edit_rss_growth_MiB"] =
        peakRestarted ? double(PeakRssBytes()) / (1 << 20) - rssBefore : 0;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetXlsInsertRowAtTop)
    ->Args({2500, 0})
    ->Args({12500, 1})
    ->Args({25000, 1})
    ->Args({50001, 0})
    ->Args({50001, 1})
    ->ArgNames({"rows", "budget"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
