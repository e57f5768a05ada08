/*
 * Builds a small binary workbook in memory and times two things on it: inserting a line chart over
 * its cells, and reading the same cells one by one. Records are laid out as a workbook stream, the
 * stream is wrapped in a compound file, and the resulting bytes are opened through in-memory file
 * callbacks. The insertion run opens a fresh copy for each iteration because the insertion changes
 * the workbook, while the floor run only reads and so shares one open book.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-chart-write.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"

// A new chart sheet of a binary workbook over 10 columns of numbers, for 1,000 and 10,000 rows:
//   BM_SheetXlsChartInsert/rows:N       xls_biff_insert_new_chart: a line chart of 10 series
//                                       of N points, its records and N x 10 cached values
//   BM_SheetXlsChartInsertFloor/rows:N  the floor: xls_read_cell of the same N x 10 cells
// Each insertion starts from a freshly opened workbook (not timed). Aim: time and heap peak
// linear in the rows; the insertion within a small multiple of reading its cells.

namespace {

using Bytes = std::vector<uint8_t>;
// Shared by the stream, the chart request and the floor's loops, so the chart covers exactly the
// cells written and the floor reads the same ones.
constexpr uint32_t kColumns = 10;

// Appends one record: type and data length, two little-endian bytes each, then the data. The
// length field is 16 bits wide, so data must stay under 65,536 bytes.
void Rec(Bytes& out, uint16_t type, const Bytes& data) {
    uint8_t head[4];
    put_le16(type, head);
    put_le16(uint16_t(data.size()), head + 2);
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), data.begin(), data.end());
}

// Appends the low 16 bits of v, low byte first; higher bits are dropped, so row numbers passed
// here must stay below 65,536.
void P16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

Bytes Bof(uint16_t type) {
    Bytes d;
    for (uint32_t v : {0x0600u, uint32_t(type), 10101u, 1997u, 0x80C1u, 0u, 0x0206u, 0u})
        P16(d, v);
    return d;
}

// Globals (16 XFs, WINDOW1, one BOUNDSHEET) and a worksheet of rows x 10 NUMBER cells.
Bytes Stream(uint32_t rows) {
    Bytes out;
    Rec(out, 0x0809, Bof(0x0005));
    for (int i = 0; i < 16; ++i) {
        Bytes xf;
        P16(xf, 0);
        P16(xf, 0);
        // The first 15 entries share one flag word and the last, index 15, gets another; that last
        // one is the entry every cell below refers to.
        P16(xf, i < 15 ? 0xFFF5 : 0x0001);
        xf.resize(20, 0);
        Rec(out, 0x00E0, xf);
    }
    Rec(out, 0x003D, Bytes(18, 0));
    // Position of the sheet's offset within the next record, past its 4-byte header. The records
    // so far take 20 + 16 x 24 + 22 = 426 bytes, so this is 430.
    const size_t field = out.size() + 4;
    Rec(out, 0x0085, {0, 0, 0, 0, 0, 0, 4, 0, 'D', 'a', 't', 'a'});
    Rec(out, 0x000A, {});
    // The worksheet starts right after the globals' end record, which is known only now, so the
    // four zero bytes reserved above are filled in: 426 + 16 + 4 = 446.
    const uint32_t sheet = uint32_t(out.size());
    std::memcpy(out.data() + field, &sheet, 4);
    Rec(out, 0x0809, Bof(0x0010));
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < kColumns; ++c) {
            Bytes cell;
            P16(cell, r);
            P16(cell, c);
            P16(cell, 15);
            uint8_t v[8];
            // Values differ along rows and columns: row 3, column 2 holds 3.5. Each cell record
            // takes 4 + 14 bytes, so 10,000 rows make about 1.8 MB.
            put_le_float64(double(r) * 0.5 + c, v);
            cell.insert(cell.end(), v, v + 8);
            Rec(out, 0x0203, cell);
        }
    }
    Bytes window2;
    for (uint32_t v : {0x06B6u, 0u, 0u, 64u, 0u, 0u, 0u, 0u, 0u})
        P16(window2, v);
    Rec(out, 0x023E, window2);
    Rec(out, 0x000A, {});
    return out;
}

// A growable byte buffer behind the file callbacks. The callbacks find the buffer through ctx,
// which points at this object, so it must stay in place and outlive whatever uses io.
struct MemIo {
    Bytes bytes;
    zuv_io io{};
    MemIo() {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<MemIo*>(ctx)->bytes;
            const uint32_t n =
                off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            // With nothing to copy, off may lie beyond the buffer, so the pointer must not be
            // formed.
            if (n)
                std::memcpy(buf, v.data() + off, n);
            // A short read still delivers what there is: 20 bytes asked for at offset 90 of 100
            // gives 10 and kErrFileEnd.
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<MemIo*>(ctx)->bytes;
            // Writing past the end grows the buffer first; a gap before off is filled with zeros.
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
    // A copy's ctx would still point at the original. Declaring this also rules out moves.
    MemIo(const MemIo&) = delete;
};

// The compound file of a stream, made once per size and opened as often as needed.
Bytes CompoundOf(uint32_t rows) {
    MemIo file;
    zuv_mem mem{};
    BenchCheck(gdw_os_get_mem(&mem), "memory");
    ole_open_params params{file.io, mem, 1};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    BenchCheck(ole_open(&params, &ole, &root), "compound file");
    static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
    ole_stream* stream = nullptr;
    BenchCheck(ole_create_stream(root, kName, &stream), "stream");
    const Bytes data = Stream(rows);
    ResultCode error = 0;
    // A short write that reports no error still has to stop the benchmark, hence the fallback
    // code.
    if (ole_write_stream(stream, data.data(), uint32_t(data.size()), 0, &error) != data.size())
        BenchCheck(error ? error : kErrFailed, "write");
    ole_close_stream(stream);
    ole_close_storage(root);
    ole_close(ole);
    // Copied only after the stream, storage and file are closed, so anything written while closing
    // is included.
    return file.bytes;
}

// An open workbook with its own copy of the file bytes, so changes never reach the shared compound
// file. The destructor closes the workbook while the pool and file it was opened with still exist.
struct ChartBook {
    MemIo file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    explicit ChartBook(const Bytes& compound) {
        file.bytes = compound;
        zuv_mem mem{};
        BenchCheck(gdw_os_get_mem(&mem), "memory");
        pool.mem = mem;
        pool.io = file.io;
        BenchCheck(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr,
                            GDW_FORMAT_BIFF, nullptr),
                   "xls_open");
    }
    ~ChartBook() { xls_close(wb); }
    xls_sheet_t* data() { return wb->sheets[0]; }
};

void Counters(benchmark::State& state, uint32_t rows) {
    state.counters["rows"] = rows;
    // The inverted rate gives seconds per row, whatever the iteration count: 5 ms for 10,000 rows
    // comes out as 500 ns.
    state.counters["ns_per_row"] = benchmark::Counter(
        double(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SheetXlsChartInsert(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const Bytes compound = CompoundOf(rows);
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Scoped so that the book is closed before timing resumes at the bottom of the loop;
            // only the insertion is timed.
            ChartBook book(compound);
            gdw_xls_write_chart_data_t request{};
            request.family = GDW_CHART_FAMILY_LINE;
            request.range.first = {book.data(), 0, 0, 0, 0};
            // Both corners are inclusive and zero-based, row before column: 1,000 rows end at row
            // 999, column 9.
            request.range.last = {book.data(), int32_t(rows) - 1, int32_t(kColumns) - 1, 0, 0};
            request.series_in_columns = 1;
            request.series_count = kColumns;
            state.ResumeTiming();
            BenchCheck(xls_biff_insert_new_chart(book.wb, &request, nullptr), "chart insertion");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    Counters(state, rows);
}
BENCHMARK(BM_SheetXlsChartInsert)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsChartInsertFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    ChartBook book(CompoundOf(rows));
    double check = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < kColumns; ++c) {
                xls_read_cell_info info(0x01);
                // Takes column before row, unlike the chart range above.
                BenchCheck(xls_read_cell(book.data(), c, r, &info, nullptr), "cell read");
                const xls_value_t* v = info.value.value();
                const xls_basic_value_t* basic = nullptr;
                if (v && xls_basic_value(v, &basic) == kResultOk)
                    check += xls_basic_value_todouble(basic);
            }
        }
    }
    // Keeps the compiler from discarding the sum, and with it the conversions of the values read.
    benchmark::DoNotOptimize(check);
    Counters(state, rows);
}
BENCHMARK(BM_SheetXlsChartInsertFloor)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

} // namespace
