/*
 * Measures how fast row heights and tops are read from a worksheet built in memory, against a
 * plain read of the same records. Stream lays out the workbook bytes with Rec, P16 and P32, and
 * RowBook stores them in a compound file inside a MemIo, then opens that file with xls_open. Both
 * benchmarks build their own RowBook before the timed loop, so building and opening stay out of
 * the figures. The opened sheet is shared by all passes of a run, which is why the row-top
 * benchmark calls ForgetTops at the start of each pass.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-workbook.h"

// Row tops of a binary worksheet whose every row has a ROW record of its own height, for sheets
// of 16,384 and 65,536 rows:
//   BM_SheetXlsRowTops/rows:N/order:0   xls_get_row_height of every row, top to bottom
//   BM_SheetXlsRowTops/rows:N/order:1   the same rows in a random order
//   BM_SheetXlsRowTopsFloor/rows:N      the floor: each ROW record read once (xls_read_ROW_v2)
// Each pass starts with the row-top window empty. Aim: in order within twice the floor, linear
// in the rows, heap peak constant (the window and block totals are fixed-size).

namespace {

using Bytes = std::vector<uint8_t>;

// Appends one record: type and data length as little-endian 16-bit words, then the data. An empty
// record of type 0x000A becomes 0A 00 00 00. The length is cut to 16 bits, so data must stay below
// 65,536 bytes.
void Rec(Bytes& out, uint16_t type, const Bytes& data) {
    uint8_t head[4];
    put_le16(type, head);
    put_le16(uint16_t(data.size()), head + 2);
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), data.begin(), data.end());
}

// Low byte first; bits above the lower 16 are dropped, so 0x80C1 is stored as C1 80.
void P16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void P32(Bytes& b, uint32_t v) {
    P16(b, v & 0xFFFF);
    P16(b, v >> 16);
}

// Four 16-bit words and two 32-bit ones make 16 bytes of data. Stream passes 0x0005 for the
// globals and 0x0010 for the worksheet.
Bytes Bof(uint16_t type) {
    Bytes d;
    for (uint32_t v : {0x0600u, uint32_t(type), 10101u, 1997u})
        P16(d, v);
    P32(d, 0x80C1);
    P32(d, 0x0206);
    return d;
}

// Heights cycle through 17 values so that no two nearby rows agree.
uint16_t HeightOf(uint32_t row) {
    // Row 0 gives 200, row 1 gives 200 + 3 * 20 = 260, row 2 gives 320; the range is 200 to 520.
    // As 37 and 17 share no factor, any 17 rows in succession all differ.
    return uint16_t(200 + (row * 37) % 17 * 20);
}

// A workbook stream: globals (one font, 16 XFs, WINDOW1, one BOUNDSHEET) and a worksheet of
// `rows` ROW records; the reader adds the INDEX and DBCELLs the rows need.
Bytes Stream(uint32_t rows) {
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
    // Offset of the BOUNDSHEET data, past its 4-byte header. Its first four bytes hold the
    // worksheet's position, unknown until the globals are complete, so zeros go in now. An offset
    // is kept rather than a pointer because later appends may reallocate the vector.
    const size_t field = out.size() + 4;
    Rec(out, 0x0085, {0, 0, 0, 0, 0, 0, 6, 0, 'S', 'h', 'e', 'e', 't', '1'});
    Rec(out, 0x000A, {});
    // The worksheet's BOF is appended next, so the current size is its position.
    const uint32_t sheet = uint32_t(out.size());
    std::memcpy(out.data() + field, &sheet, 4);
    Rec(out, 0x0809, Bof(0x0010));
    Bytes defaultHeight;
    P16(defaultHeight, 0);
    P16(defaultHeight, 255);
    Rec(out, 0x0225, defaultHeight);
    // The row number is a 16-bit field, so 65,536 rows, numbered 0 to 65,535, is the most this
    // loop can write without repeating a number.
    for (uint32_t r = 0; r < rows; ++r) {
        Bytes row;
        for (uint32_t v : {r, 0u, 0u, uint32_t(HeightOf(r)), 0u, 0u, 0x0140u, 15u})
            P16(row, v);
        Rec(out, 0x0208, row);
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
        // A read past the end returns what is there and sets kErrFileEnd: with 10 bytes held, 4
        // bytes from offset 8 return 2. A full read leaves *err untouched, so the caller must
        // initialise it.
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
            // A write beyond the end grows the vector, with zeros in any gap. The sum is taken in
            // size_t so that it does not wrap at 32 bits where size_t is wider.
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
    // io.ctx points at this object, so a copy's callbacks would still work on the original's
    // bytes.
    MemIo(const MemIo&) = delete;
};

/// The compound file holding the stream as "Workbook", opened.
struct RowBook {
    MemIo file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    explicit RowBook(uint32_t rows) {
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
        if (ole_write_stream(stream, data.data(), uint32_t(data.size()), 0, &error) != data.size())
            BenchCheck(error ? error : kErrFailed, "write");
        // Stream, storage and file are closed, innermost first, before xls_open reads the same
        // bytes through file.io.
        ole_close_stream(stream);
        ole_close_storage(root);
        ole_close(ole);
        pool.mem = mem;
        pool.io = file.io;
        BenchCheck(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr,
                            GDW_FORMAT_BIFF, nullptr),
                   "xls_open");
    }
    ~RowBook() { xls_close(wb); }
    xls_sheet_t* sheet() { return wb->sheets[0]; }
    // Puts the window back to base 0 with every entry at -1. Without this, later passes could
    // reuse tops worked out by an earlier one.
    void ForgetTops() {
        xls_sheet_book_t* sb = sheet()->book;
        sb->row_top_base = 0;
        std::fill(std::begin(sb->row_top), std::end(sb->row_top), -1);
    }
};

void BM_SheetXlsRowTops(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    RowBook book(rows);
    std::vector<uint32_t> order(rows);
    std::iota(order.begin(), order.end(), 0u);
    // The fixed seed repeats the same shuffle from run to run, keeping timings comparable.
    if (state.range(1))
        std::shuffle(order.begin(), order.end(), std::mt19937(52));
    uint64_t check = 0;
    for (auto _ : state) {
        book.ForgetTops();
        for (uint32_t row : order) {
            uint32_t height = 0, top = 0;
            BenchCheck(xls_get_row_height(book.sheet(), row, &height, &top), "row height");
            check += top + height;
        }
    }
    benchmark::DoNotOptimize(check);
    state.counters["rows"] = rows;
    // Inverted rate, so time per row: a pass of 1.6384 ms over 16,384 rows shows as 100 ns.
    state.counters["ns_per_row"] = benchmark::Counter(
        double(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SheetXlsRowTops)
    ->ArgsProduct({{16384, 65536}, {0, 1}})
    ->ArgNames({"rows", "order"})
    ->Unit(benchmark::kMillisecond);

void BM_SheetXlsRowTopsFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    RowBook book(rows);
    const xls_sheet_book_t* sb = book.sheet()->book;
    uint64_t check = 0;
    for (auto _ : state) {
        // Takes only the height from each record and adds up no tops, so the gap to the other
        // benchmark is the cost of finding them.
        for (uint32_t row = 0; row < rows; ++row) {
            biff_row_v2 r{};
            BenchCheck(
                xls_read_ROW_v2(&book.wb->pool, book.wb->book->io, sb->index_pos, row, &r, nullptr),
                "ROW");
            check += r.height;
        }
    }
    benchmark::DoNotOptimize(check);
    state.counters["rows"] = rows;
    state.counters["ns_per_row"] = benchmark::Counter(
        double(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SheetXlsRowTopsFloor)
    ->Arg(16384)
    ->Arg(65536)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond);

} // namespace
