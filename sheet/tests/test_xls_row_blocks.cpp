// Row blocks of a worksheet stream: the check and rebuild at open, ROW writing, row insertion
// and deletion, and the cell records written on save. The stream checker runs after each edit.
#include "biff-stream.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-stream-check.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace test_xls_row_blocks {

namespace {

using biff::Bytes;
using biff::Put16;
using biff::Put32;

// Builds the 16-byte body of a ROW record: row, first column 0, column limit 1, height, four zero
// bytes, flags and XF 15. With height 0 the row gets 300 + row, so row 5 has height 305 and a test
// can tell from the height alone whose ROW it has read.
Bytes RowData(uint16_t row, uint16_t height = 0) {
    Bytes d;
    Put16(d, row);
    Put16(d, 0);
    Put16(d, 1);
    Put16(d, height != 0 ? height : uint16_t(300 + row));
    Put32(d, 0);
    Put16(d, 0x0100);
    Put16(d, 15);
    return d;
}

// Builds the 14-byte body of a NUMBER record: row, column and XF 15 in two bytes apiece, then the
// value as an 8-byte double.
Bytes NumberData(uint16_t row, uint16_t col, double v) {
    Bytes d;
    Put16(d, row);
    Put16(d, col);
    Put16(d, 15);
    biff::PutF64(d, v);
    return d;
}

/// A workbook stream with one worksheet whose body `fill` writes (between BOF and WINDOW2).
struct Book {
    // The finished stream. `sheet_bof` is the offset of the worksheet's BOF in it and stays valid
    // after the blocks are built, because the INDEX goes in behind that BOF.
    Bytes bytes;
    uint32_t sheet_bof = 0;
    // Writes the workbook globals first, then the worksheet, with `fill` called between the
    // sheet's BOF and WINDOW2. With `window2` false the record that ends the cell table is left
    // out, which the tests of damaged tables rely on.
    explicit Book(const std::function<void(biff::Stream&)>& fill, bool window2 = true) {
        biff::Stream st;
        Bytes bof(16, 0);
        put_le16(0x0600, bof.data());
        put_le16(0x0005, bof.data() + 2);
        st.Rec(kBiffRecBof, bof);
        st.Rec(kBiffRecWindow1, Bytes(18, 0));
        // The first four body bytes are the position of the sheet's BOF. It isn't known yet, so
        // zeros hold the place until the BOF has been written.
        const uint32_t bs = st.Rec(kBiffRecBoundsheet, Bytes{0, 0, 0, 0, 0, 0, 1, 0, 'S'});
        st.Rec(kBiffRecEof, {});
        // The same BOF body serves twice: substream type 0x0005 for the globals above, 0x0010 for
        // the worksheet here.
        put_le16(0x0010, bof.data() + 2);
        sheet_bof = st.Rec(kBiffRecBof, bof);
        // Skips the 4-byte record header to fill in the BOF position left open above.
        put_le32(sheet_bof, &st.bytes[bs + 4]);
        fill(st);
        if (window2)
            st.Rec(kBiffRecWindow2, Bytes(18, 0));
        st.Rec(kBiffRecEof, {});
        bytes = st.bytes;
    }
};

/// Rows 0 .. n-1 in the usual layout of other programs: all ROWs, then the cells.
std::function<void(biff::Stream&)> RowsThenCells(uint16_t first, uint16_t n, bool dims = true) {
    // Captures by value, since the function returned outlives the arguments it was made from.
    return [=](biff::Stream& st) {
        if (dims)
            st.Rec(kBiffRecDimensions, Bytes(14, 0));
        // The counter is 32 bits wide so that a range ending at the last row terminates: first
        // 65,526 with 10 rows ends at 65,536, which a 16-bit counter would never reach.
        for (uint32_t r = first; r < uint32_t(first) + n; ++r)
            st.Rec(kBiffRecRow, RowData(uint16_t(r)));
        // Each cell's value is its own row number, in column 0.
        for (uint32_t r = first; r < uint32_t(first) + n; ++r)
            st.Rec(kBiffRecNumber, NumberData(uint16_t(r), 0, r));
    };
}

/// Rows first .. first+n-1 laid out as writers without DBCELLs lay them: per block of 32 rows its
/// ROWs, an old DBCELL between two of them, then its cells.
std::function<void(biff::Stream&)> BlocksOfRowsAndCells(uint16_t first, uint16_t n) {
    return [=](biff::Stream& st) {
        st.Rec(kBiffRecDimensions, Bytes(14, 0));
        const uint32_t end = uint32_t(first) + n;
        // Blocks are counted from `first`, not from multiples of 32. With first 7 and 100 rows
        // they start at rows 7, 39, 71 and 103, and the last one holds 4 rows.
        for (uint32_t b = first; b < end; b += 32) {
            const uint32_t stop = std::min(end, b + 32);
            for (uint32_t r = b; r < stop; ++r) {
                st.Rec(kBiffRecRow, RowData(uint16_t(r)));
                // Puts the DBCELL after the block's second ROW, in the middle of the ROWs. A block
                // of a single row gets none.
                if (r == b + 1)
                    st.Rec(kBiffRecDbcell, Bytes(6, 0));
            }
            for (uint32_t r = b; r < stop; ++r)
                st.Rec(kBiffRecNumber, NumberData(uint16_t(r), 0, r));
        }
    };
}

/// The DBCELL lengths of `full` blocks of 32 ROWs each and a last one of `rest` ROWs.
std::vector<uint16_t> FullBlocks(size_t full, uint16_t rest) {
    // A DBCELL body is 4 bytes plus 2 for each ROW of its block, so a full block of 32 gives 68.
    // 3,400 rows make 106 full blocks and a rest of 8, whose length is 20.
    std::vector<uint16_t> lengths(full, uint16_t(2 * 32 + 4));
    if (rest)
        lengths.push_back(uint16_t(2 * rest + 4));
    // A rest of 0 adds no entry, as the rows then end exactly with a full block.
    return lengths;
}

// What the tests compare of an INDEX: the row range, with `limit` one past the last row, the
// stream positions of its DBCELLs and the body length found at each of those positions. The last
// two vectors run in parallel.
struct IndexInfo {
    uint32_t first = 0, limit = 0;
    std::vector<uint32_t> entries;
    std::vector<uint16_t> dbcell_lengths;
};

// Decodes the INDEX at `at` and follows its entries to the DBCELLs. The offsets include the 4-byte
// record header: first row at 8, row limit at 12, entries from 20 on. `at` must be the position of
// an INDEX of at least 16 body bytes, because the entry count comes from length - 16; a length of
// 28 gives 3 entries.
IndexInfo ReadIndex(const Bytes& s, uint32_t at) {
    IndexInfo info;
    EXPECT_EQ(get_ule16(&s[at]), kBiffRecIndex);
    const uint16_t length = get_ule16(&s[at + 2]);
    info.first = get_ule32(&s[at + 8]);
    info.limit = get_ule32(&s[at + 12]);
    for (uint32_t i = 0; i < (length - 16u) / 4; ++i) {
        info.entries.push_back(get_ule32(&s[at + 20 + 4 * i]));
        // Entries are absolute stream positions. Two bytes past one lies the length field of the
        // record there, so a wrong entry shows up as a wrong length in the comparison.
        info.dbcell_lengths.push_back(get_ule16(&s[info.entries.back() + 2]));
    }
    return info;
}

/// The (type, row) of every ROW and cell record of the sheet, in stream order.
std::vector<std::pair<uint16_t, uint16_t>> RowsAndCells(const Bytes& s) {
    // Walks the whole stream, globals included; those hold no ROW or cell records in these books.
    // The row is the first field of the body in both kinds of record, hence the single read at
    // position + 4.
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (auto& r : biff::Walk(s))
        if (r.type == kBiffRecRow || xls_is_cell_record(r.type))
            out.emplace_back(r.type, get_ule16(&s[r.position + 4]));
    return out;
}

// Runs the stream checker and expects result 0, printing the problem it reported otherwise. The
// test goes on after a failure, so later expectations still show.
void ExpectClean(biff::Stack& s) {
    xls_check_report report{};
    EXPECT_EQ(xls_check_stream(&s.pool, s.io, nullptr, &report), 0u) << report.problem;
}

/// Opens the sheet's blocks as the reader does; gives the INDEX position.
uint32_t Verify(biff::Stack& s, uint32_t bof, biff::Shifts* shifts = nullptr) {
    // The call may rewrite the stream, so callers take `s.Contents()` afterwards for the state to
    // compare against. Failure is reported with EXPECT, since ASSERT can't be used in a function
    // that returns a value. `shifts`, when given, collects the moves reported through the
    // callback.
    uint32_t index = 0;
    uint8_t buffer[kBiffRecordBuffer];
    uint8_t rows[kBiffRecordBuffer];
    EXPECT_EQ(xls_verify_INDEX(&s.pool, s.io, buffer, rows, bof, &index,
                               shifts ? biff::Shifts::Cb : nullptr, shifts),
              0u);
    return index;
}

// Each case builds a sheet, opens it and compares the resulting INDEX and DBCELLs with the
// expected ones, then checks that cells and ROWs survived and that a second opening leaves the
// stream alone. Blocks count from the first row: 70 rows from 5 split into 32, 32 and 6, giving
// DBCELL lengths 68, 68 and 16. A block that has cells but no ROW is expected with length 6.
TEST(XlsRowBlocks, OpenGivesASheetWithoutIndexItsBlocks) {
    struct Case {
        const char* name;
        std::function<void(biff::Stream&)> fill;
        bool window2;
        uint32_t first, limit;
        std::vector<uint16_t> dbcell_lengths;
    } cases[] = {
        {"rows 0 to 9", RowsThenCells(0, 10), true, 0, 10, {24}},
        {"no DIMENSIONS", RowsThenCells(0, 10, false), true, 0, 10, {24}},
        {"70 rows from 5", RowsThenCells(5, 70), true, 5, 75, {68, 68, 16}},
        // 68 KB of ROWs before the first cell: the read-ahead runs out among them.
        {"3,400 ROWs before the cells", RowsThenCells(0, 3400), true, 0, 3400, FullBlocks(106, 8)},
        {"blocks of ROWs each before its cells", BlocksOfRowsAndCells(7, 100), true, 7, 107,
         FullBlocks(3, 4)},
        {"cells without ROWs",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             // Rows 3 and 40 fall into different blocks, 3 to 34 and 35 to 66, so two DBCELLs are
             // expected.
             st.Rec(kBiffRecNumber, NumberData(3, 0, 1));
             st.Rec(kBiffRecNumber, NumberData(40, 0, 1));
         },
         true,
         3,
         41,
         {6, 6}},
        {"out-of-order cells",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             // The expected range is rows 2 to 3, that of the first cell; the cell of row 1 behind
             // it does not widen it. The count further down makes sure that all three cells are
             // still there.
             st.Rec(kBiffRecNumber, NumberData(2, 1, 1));
             st.Rec(kBiffRecNumber, NumberData(1, 0, 1));
             st.Rec(kBiffRecNumber, NumberData(2, 0, 1));
         },
         true,
         2,
         3,
         {6}},
        {"ROWs only (heights)",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             // ROWs without a cell still count for the range: rows 64 and 65 give first 64, limit
             // 66 and a DBCELL of 4 + 2 * 2 bytes.
             st.Rec(kBiffRecRow, RowData(64));
             st.Rec(kBiffRecRow, RowData(65));
         },
         true,
         64,
         66,
         {8}},
        {"no rows",
         [](biff::Stream& st) { st.Rec(kBiffRecDimensions, Bytes(14, 0)); },
         true,
         0,
         0,
         {}},
        {"an INDEX that claims no rows above cells",
         [](biff::Stream& st) {
             // An INDEX body of zeros says first row 0 and limit 0, with no entries. Three rows
             // follow it, so it has to be replaced by one with limit 3 and a DBCELL of 10 bytes.
             Bytes index(16, 0);
             st.Rec(kBiffRecIndex, index);
             RowsThenCells(0, 3)(st);
         },
         true,
         0,
         3,
         {10}},
        {"an embedded chart among the cells",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             st.Rec(kBiffRecNumber, NumberData(0, 0, 1));
             // The records up to the matching EOF belong to the chart's substream. If its cell in
             // row 7 were taken for one of the sheet's, the limit would come out as 8 instead of
             // 2.
             st.Rec(kBiffRecBof, Bytes(16, 0));
             st.Rec(kBiffRecNumber, NumberData(7, 7, 1)); // the chart's own record
             st.Rec(kBiffRecEof, {});
             st.Rec(kBiffRecNumber, NumberData(1, 0, 1));
         },
         true,
         0,
         2,
         {6}},
        {"uncalced first",
         [](biff::Stream& st) {
             st.Rec(kBiffRecUncalced, Bytes(2, 0));
             RowsThenCells(0, 3)(st);
         },
         true,
         0,
         3,
         {10}},
        {"old blocks dropped",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             st.Rec(kBiffRecRow, RowData(0));
             st.Rec(kBiffRecNumber, NumberData(0, 0, 1));
             st.Rec(kBiffRecShrFmla, Bytes(10, 0));
             st.Rec(kBiffRecDbcell, Bytes(6, 0));
         },
         true,
         0,
         1,
         {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(c.fill, c.window2);
        biff::Stack s(book.bytes);
        biff::Shifts shifts;
        const uint32_t index = Verify(s, book.sheet_bof, &shifts);
        Bytes after = s.Contents();
        // The BOF takes 4 header and 16 body bytes, and the INDEX is expected right behind it. An
        // UNCALCED record keeps its place before the INDEX and pushes it on by 4 + 2 bytes.
        const uint32_t after_bof = book.sheet_bof + 20;
        EXPECT_EQ(index, std::string(c.name) == "uncalced first" ? after_bof + 6 : after_bof);
        IndexInfo info = ReadIndex(after, index);
        EXPECT_EQ(info.first, c.first);
        EXPECT_EQ(info.limit, c.limit);
        EXPECT_EQ(info.dbcell_lengths, c.dbcell_lengths);
        // The whole rebuild is reported as one shift at the INDEX position, and its amount has to
        // equal the growth of the stream. Whoever keeps positions behind that point depends on
        // both.
        ASSERT_EQ(shifts.calls.size(), 1u);
        EXPECT_EQ(shifts.calls[0].first, index);
        EXPECT_EQ(int64_t(after.size()) - int64_t(book.bytes.size()), shifts.Total());
        bool dims = false;
        // DIMENSIONS has to be there afterwards in every case, including the one whose source has
        // none.
        for (auto& r : biff::Walk(after))
            dims |= r.type == kBiffRecDimensions;
        EXPECT_TRUE(dims);
        ExpectClean(s);
        // Every cell kept; opened again, nothing changes.
        auto cells = RowsAndCells(after);
        // Compares just the number of cell records; ROWs are left out here because they are
        // compared field by field below.
        size_t cell_count = 0;
        for (auto& c2 : cells)
            cell_count += c2.first != kBiffRecRow;
        size_t before_count = 0;
        for (auto& c2 : RowsAndCells(book.bytes))
            before_count += c2.first != kBiffRecRow;
        EXPECT_EQ(cell_count, before_count);
        // Every ROW kept with its own fields, each block's ROWs in row order.
        std::map<uint16_t, Bytes> rows_before, rows_after;
        // Keyed by row, with the 16 body bytes as value. The map sorts by row, so the later
        // comparison says nothing about stream order; the loop over the new stream checks that
        // separately.
        for (auto& r : biff::Walk(book.bytes))
            if (r.type == kBiffRecRow)
                rows_before[get_ule16(&book.bytes[r.position + 4])] = Bytes(
                    book.bytes.begin() + r.position + 4, book.bytes.begin() + r.position + 20);
        uint16_t last_row = 0;
        bool any_row = false;
        for (auto& r : biff::Walk(after)) {
            // A DBCELL closes its block, so the order check starts afresh behind it. Within a
            // block the row must rise strictly, which also catches a ROW written twice.
            if (r.type == kBiffRecDbcell)
                any_row = false;
            if (r.type != kBiffRecRow)
                continue;
            const uint16_t row = get_ule16(&after[r.position + 4]);
            EXPECT_TRUE(!any_row || row > last_row) << row;
            last_row = row;
            any_row = true;
            rows_after[row] =
                Bytes(after.begin() + r.position + 4, after.begin() + r.position + 20);
        }
        EXPECT_EQ(rows_after, rows_before);
        // Starts from the position found the first time. The old `sheet_bof` still fits because
        // nothing in front of it has moved.
        uint32_t again = index;
        uint8_t b1[kBiffRecordBuffer], b2[kBiffRecordBuffer];
        ASSERT_EQ(xls_verify_INDEX(&s.pool, s.io, b1, b2, book.sheet_bof, &again, nullptr, nullptr),
                  0u);
        EXPECT_EQ(s.Contents(), after);
    }
}

// Cell tables that end wrongly or hold a record that doesn't belong there. Opening must return
// kErrFailed for them rather than build blocks from what could be read.
TEST(XlsRowBlocks, DamagedCellTablesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(biff::Stream&)> fill;
        bool window2;
    } cases[] = {
        {"no WINDOW2 nor DIMENSIONS", [](biff::Stream&) {}, false},
        {"EOF inside the cell table",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             st.Rec(kBiffRecNumber, NumberData(0, 0, 1));
         },
         false},
        {"ROW of the wrong size",
         [](biff::Stream& st) {
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             // A ROW body has 16 bytes; this one has 12.
             st.Rec(kBiffRecRow, Bytes(12, 0));
         },
         true},
        {"SELECTION inside the cell table",
         [](biff::Stream& st) {
             // The SELECTION comes before the WINDOW2 that Book appends, so it is met while the
             // cell table is still open.
             st.Rec(kBiffRecDimensions, Bytes(14, 0));
             st.Rec(kBiffRecNumber, NumberData(0, 0, 1));
             st.Rec(kBiffRecSelection, Bytes(15, 0));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(c.fill, c.window2);
        biff::Stack s(book.bytes);
        uint32_t index = 0;
        uint8_t b1[kBiffRecordBuffer], b2[kBiffRecordBuffer];
        EXPECT_EQ(xls_verify_INDEX(&s.pool, s.io, b1, b2, book.sheet_bof, &index, nullptr, nullptr),
                  kErrFailed);
    }
}

// A sheet whose stored INDEX holds, but whose cell table runs into substreams that never end:
// its records cannot be walked, so the workbook is refused at open instead of trusting the
// INDEX (row edits would fail on it later).
TEST(XlsRowBlocks, AnIndexOverRecordsThatCannotBeWalkedIsRefused) {
    constexpr uint16_t kPlaceholder = 0x0862; // stands for what becomes a BOF
    // The stream is first opened while it can be walked, so that it gets a proper INDEX. The two
    // placeholder records become BOFs afterwards, in place and with the same length, which keeps
    // the positions in the INDEX right.
    Book book([](biff::Stream& st) {
        RowsThenCells(0, 10)(st);
        st.Rec(kPlaceholder, Bytes(16, 0));
        st.Rec(kPlaceholder, Bytes(16, 0));
    });
    uint32_t index = 0;
    Bytes damaged;
    {
        // The inner scope ends the first stack once its contents are copied; the damaged bytes are
        // then opened through a new one.
        biff::Stack s(book.bytes);
        index = Verify(s, book.sheet_bof);
        ASSERT_NE(0u, index);
        damaged = s.Contents();
    }
    // Two BOFs and one EOF after them: the inner substreams never end.
    uint32_t turned = 0;
    for (auto& r : biff::Walk(damaged)) {
        if (r.type == kPlaceholder) {
            // The type is the first field of a record, so writing two bytes at its position turns
            // it into a BOF. Its 16-byte body already has the size of one.
            put_le16(kBiffRecBof, &damaged[r.position]);
            ++turned;
        }
    }
    // Makes sure both placeholders came through the rebuild; otherwise the stream would not be
    // damaged as intended and the refusal below would prove nothing.
    ASSERT_EQ(2u, turned);
    biff::Stack s(damaged);
    uint8_t b1[kBiffRecordBuffer], b2[kBiffRecordBuffer];
    EXPECT_EQ(kErrFailed,
              xls_verify_INDEX(&s.pool, s.io, b1, b2, book.sheet_bof, &index, nullptr, nullptr));
    // A refused open must leave the stream as it was.
    EXPECT_EQ(s.Contents(), damaged);
}

// Reads rows on both sides of each boundary. With 70 rows from 5 the first block ends at 36 and
// the second begins at 37, 74 is the last stored row and 75 the limit.
TEST(XlsRowBlocks, ReadRowFindsEveryRowOrTheDefault) {
    Book book(RowsThenCells(5, 70));
    biff::Stack s(book.bytes);
    const uint32_t index = Verify(s, book.sheet_bof);
    for (uint32_t row : {0u, 4u, 5u, 36u, 37u, 74u, 75u, 1000u}) {
        biff_row_v2 got{};
        // XF 77 and the flag value 9 are markers. A stored row must replace the 77 by 15, a row
        // without a ROW must leave it, and the flag has to be written in both cases.
        got.xf = 77;
        uint8_t is_default = 9;
        ASSERT_EQ(xls_read_ROW_v2(&s.pool, s.io, index, row, &got, &is_default), 0u);
        const bool stored = row >= 5 && row < 75;
        EXPECT_EQ(is_default, stored ? 0 : 1) << row;
        EXPECT_EQ(got.row, row);
        // Rows without a ROW read as height 0x8000, not as a height in use.
        EXPECT_EQ(got.height, stored ? 300 + row : 0x8000u) << row;
        EXPECT_EQ(got.xf, stored ? 15 : 77);
    }
    uint32_t totals[256];
    // Gives running totals of row heights in steps of 256 rows, with 255 as the height of a row
    // that has no ROW.
    ASSERT_EQ(xls_read_height_grid(&s.pool, s.io, nullptr, nullptr, index, 255, totals), 0u);
    uint32_t want = 0;
    // Rows 5 to 74 add 300 + r apiece, 23,765 together, and the other 186 rows add 255 each, so
    // the first total is 71,195.
    for (uint32_t r = 0; r < 256; ++r)
        want += (r >= 5 && r < 75) ? 300 + r : 255;
    EXPECT_EQ(totals[0], want);
    // The last total is expected to span 65,535 rows: the first 256 and another 65,279 of default
    // height.
    EXPECT_EQ(totals[255], want + 255u * (65535 - 256));
}

// Writes one ROW outside, inside or in place of the stored ones and checks how the blocks grow.
// Row 100 after rows 0 to 9 needs two empty blocks in between, whose DBCELLs are 4 bytes long. Row
// 0 before row 64 leaves the old block on a boundary, 64 being two blocks of 32; before row 65 the
// old block would start off the boundary, so its cells may move.
TEST(XlsRowBlocks, WritingARowMakesItsBlock) {
    struct Case {
        const char* name;
        std::function<void(biff::Stream&)> fill;
        uint32_t row;
        uint32_t first, limit;
        std::vector<uint16_t> dbcell_lengths;
        bool cells_unmoved; // the cell records keep their bytes in place relative to each other
    } cases[] = {
        {"row 100 after rows 0 to 9", RowsThenCells(0, 10), 100, 0, 101, {24, 4, 4, 6}, true},
        {"row 0 before first row 64", RowsThenCells(64, 2), 0, 0, 66, {6, 4, 8}, true},
        {"row 0 before first row 65", RowsThenCells(65, 2), 0, 0, 67, {6, 4, 8}, false},
        {"row 20 inside the block", RowsThenCells(0, 10), 20, 0, 21, {26}, true},
        {"row 3 already there", RowsThenCells(0, 10), 3, 0, 10, {24}, true},
        {"first row of an empty sheet",
         [](biff::Stream& st) { st.Rec(kBiffRecDimensions, Bytes(14, 0)); },
         7,
         7,
         8,
         {6},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(c.fill);
        biff::Stack s(book.bytes);
        const uint32_t index = Verify(s, book.sheet_bof);
        const Bytes before = s.Contents();
        // Height 555 differs from the 300 + row of the stored rows here, so reading it back shows
        // that the new ROW was written even where row 3 already had one of height 303.
        biff_row_v2 data{uint16_t(c.row), 0, 3, 555, 0x0100, 15};
        biff::Shifts shifts;
        ASSERT_EQ(xls_write_ROW_v2(&s.pool, nullptr, nullptr, s.io, index, c.row, &data,
                                   biff::Shifts::Cb, &shifts),
                  0u);
        Bytes after = s.Contents();
        ExpectClean(s);
        IndexInfo info = ReadIndex(after, index);
        EXPECT_EQ(info.first, c.first);
        EXPECT_EQ(info.limit, c.limit);
        EXPECT_EQ(info.dbcell_lengths, c.dbcell_lengths);
        EXPECT_EQ(int64_t(after.size()) - int64_t(before.size()), shifts.Total());
        biff_row_v2 got{};
        uint8_t is_default = 9;
        ASSERT_EQ(xls_read_ROW_v2(&s.pool, s.io, index, c.row, &got, &is_default), 0u);
        EXPECT_EQ(is_default, 0);
        EXPECT_EQ(got.height, 555);
        // Every other row keeps its ROW.
        for (auto& rc : RowsAndCells(before)) {
            // The written row was checked above. For the others it is enough that the INDEX still
            // leads to a ROW of their own.
            if (rc.first != kBiffRecRow || rc.second == c.row)
                continue;
            ASSERT_EQ(xls_read_ROW_v2(&s.pool, s.io, index, rc.second, &got, &is_default), 0u);
            EXPECT_EQ(is_default, 0) << rc.second;
        }
        if (c.cells_unmoved) {
            // No cell record was taken out and put back: the overlay still reads them from the
            // base (a rebuild would have copied them).
            auto numbers = [](const Bytes& b) {
                // Lists the rows of the NUMBER records in stream order, so the comparison shows
                // that their number and sequence are unchanged.
                std::vector<uint16_t> rows;
                for (auto& rc : RowsAndCells(b))
                    if (rc.first == kBiffRecNumber)
                        rows.push_back(rc.second);
                return rows;
            };
            EXPECT_EQ(numbers(after), numbers(before));
        }
    }
}

// Moves rows and checks where the NUMBER records end up. Inserting 3 at row 5 turns rows 5 to 9
// into 8 to 12. Inserting 10 at 65,530 pushes rows 65,530 to 65,535 past the last row, and they
// are dropped. A deletion may reach beyond the stored rows, as with 100 rows on a sheet of 5.
TEST(XlsRowBlocks, InsertingAndDeletingRows) {
    struct Case {
        const char* name;
        uint16_t first, n; // stored rows
        bool insert;
        uint32_t at, count;
        std::vector<uint16_t> want_rows; // rows of the NUMBER records afterwards
    } cases[] = {
        {"insert 3 at 5", 0, 10, true, 5, 3, {0, 1, 2, 3, 4, 8, 9, 10, 11, 12}},
        {"insert before the first row", 4, 3, true, 1, 10, {14, 15, 16}},
        {"insert past the rows", 0, 3, true, 10, 4, {0, 1, 2}},
        {"insert 10 at 65,530", 65526, 10, true, 65530, 10, {65526, 65527, 65528, 65529}},
        {"delete 2 at 3", 0, 10, false, 3, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"delete before the rows", 40, 3, false, 0, 10, {30, 31, 32}},
        {"delete everything", 0, 5, false, 0, 100, {}},
        {"delete across blocks", 0, 70, false, 10, 40, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(RowsThenCells(c.first, c.n));
        biff::Stack s(book.bytes);
        const uint32_t index = Verify(s, book.sheet_bof);
        const Bytes before = s.Contents();
        biff::Shifts shifts;
        ResultCode rc = c.insert ? xls_insert_ROW_v2(&s.pool, s.io, nullptr, nullptr, index, c.at,
                                                     c.count, biff::Shifts::Cb, &shifts)
                                 : xls_delete_ROW_v2(&s.pool, s.io, nullptr, nullptr, index, c.at,
                                                     c.count, biff::Shifts::Cb, &shifts);
        ASSERT_EQ(rc, 0u);
        Bytes after = s.Contents();
        ExpectClean(s);
        EXPECT_EQ(int64_t(after.size()) - int64_t(before.size()), shifts.Total());
        std::vector<uint16_t> rows;
        for (auto& p : RowsAndCells(after))
            if (p.first == kBiffRecNumber)
                rows.push_back(p.second);
        // Rows 10 to 49 go from 70, which leaves 30. This case is checked by count and one sample
        // instead of a written-out list, so its `want_rows` is empty.
        if (std::string(c.name) == "delete across blocks") {
            EXPECT_EQ(rows.size(), 30u);
            EXPECT_EQ(rows[10], 10); // old row 50
        } else {
            EXPECT_EQ(rows, c.want_rows);
        }
        // Each remaining cell's row has its ROW, found through the INDEX.
        for (uint16_t r : rows) {
            biff_row_v2 got{};
            uint8_t is_default = 9;
            ASSERT_EQ(xls_read_ROW_v2(&s.pool, s.io, index, r, &got, &is_default), 0u);
            EXPECT_EQ(is_default, 0) << r;
        }
    }
}

// ---- Cells on save ----

struct SheetFixture {
    // Declared before `pool`, which uses it, and destroyed after the destructor has closed the
    // workbook.
    CountingMem mem;
    xls_pool pool{};
    xls_file* wb = nullptr;
    xls_sheet_t* sheet = nullptr;
    SheetFixture() {
        pool.mem = mem.mem;
        // EXPECT rather than ASSERT, since a constructor can't use the latter.
        EXPECT_EQ(xls_wb_create(&pool, &wb), 0u);
        EXPECT_EQ(xls_wb_add_sheet(wb, nullptr, &sheet), 0u);
    }
    ~SheetFixture() { xls_close(wb); }
    // Takes row before column, while the call below wants the column first. XF 15 is the same one
    // the stored records use.
    void Store(uint32_t row, uint32_t col, xls_value_t v) {
        EXPECT_EQ(xls_sheet_store_cell(sheet, col, row, 15, &v), 0u);
    }
    // Parses `text` as a formula of that cell and stores it with `cached` as its result. Nothing
    // is calculated, so a test can give a formula a result the engine would not produce. A failing
    // ASSERT leaves just this helper; the test itself runs on.
    void Formula(uint32_t row, uint32_t col, const char* text, xls_basic_value_t cached) {
        std::u16string t = biff::U(text);
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        ASSERT_EQ(
            xls_parser(biff::P(t), nullptr, sheet, int32_t(col), int32_t(row), &error, &packed),
            0u);
        // The parser reports through its return value and through `error`; both have to be zero
        // before the expression is used.
        ASSERT_EQ(error.code, 0u);
        xls_value_t v{};
        xls_create_expr_value(&v, &packed, &cached);
        Store(row, col, v);
    }
};

// Stands in for the string table on save. The index is 1000 + row, so the text in row 2 must come
// out as 1002, and `ctx` counts how often it was asked.
ResultCode SstIndexOfCell(void* ctx, const xls_cell_t* cell, uint32_t* index) {
    *index = 1000 + cell->row;
    ++*static_cast<int*>(ctx);
    return 0;
}

struct Written {
    uint16_t type;
    Bytes data;
};

// Copies the records that start at `from` or later, without their 4-byte headers. Given the INDEX
// position, it skips the globals and the sheet's BOF.
std::vector<Written> SheetRecords(const Bytes& s, uint32_t from) {
    std::vector<Written> out;
    for (auto& r : biff::Walk(s))
        if (r.position >= from)
            out.push_back(
                {r.type, Bytes(s.begin() + r.position + 4, s.begin() + r.position + 4 + r.length)});
    return out;
}

// Stores one value of each kind in a sheet, saves its cells over a separately built stream and
// checks the records byte by byte. The stream supplies ROWs and blocks, the sheet supplies the
// cells.
TEST(XlsWriteCells, EachValueGetsItsRecord) {
    SheetFixture f;
    xls_value_t v{};
    xls_value_double(&v, 3.0);
    f.Store(0, 0, v);
    xls_value_double(&v, 3.5);
    f.Store(0, 1, v);
    // 2^30 is beyond the signed 30-bit integers, but the low 34 bits of its double are zero, so it
    // still has an RK form.
    xls_value_double(&v, 1073741824.0);
    f.Store(0, 2, v);
    xls_value_long(&v, -536870912);
    f.Store(0, 3, v);
    // One more than 536,870,911, the largest signed 30-bit integer. It is expected as a NUMBER
    // record, which also ends the run of the MULRK before it.
    xls_value_long(&v, 536870912);
    f.Store(0, 4, v);
    xls_value_error(&v, BIFF_ERR_DIV0);
    f.Store(1, 0, v);
    xls_value_error(&v, XLS_ERR_INTERNAL);
    f.Store(1, 1, v);
    xls_value_bool(&v, 1);
    f.Store(1, 2, v);
    xls_value_empty(&v);
    f.Store(1, 3, v);
    std::u16string text = u"hi";
    // Six bytes hold the two UTF-16 units of the text and its terminator.
    xls_value_string(&v, static_cast<uint16_t*>(std::malloc(6)));
    std::memcpy(v.basic.string, text.c_str(), 6);
    f.Store(2, 0, v);
    xls_basic_value_t cached{};
    cached.kind = XLS_BASIC_STRING;
    cached.string = nullptr; // the empty string
    f.Formula(3, 0, "\"\"", cached);
    cached = {};
    cached.kind = XLS_BASIC_ERROR;
    // This code is outside the one-byte range of a stored error; the record is expected to carry
    // 0x2A for it, as for the internal error above.
    cached.error = 0x102;
    f.Formula(3, 1, "1/0", cached);
    cached = {};
    cached.kind = XLS_BASIC_DOUBLE;
    cached.number = 2;
    f.Formula(3, 2, "1+1", cached);

    // The stored sheet: rows 0 to 3 with ROWs, old cells that the save replaces.
    Book book([](biff::Stream& st) {
        st.Rec(kBiffRecDimensions, Bytes(14, 0));
        for (uint16_t r = 0; r < 4; ++r)
            st.Rec(kBiffRecRow, RowData(uint16_t(r)));
        // The save must remove this cell. Were it kept, the count of records below would be 12.
        st.Rec(kBiffRecNumber, NumberData(0, 0, 99));
    });
    biff::Stack s(book.bytes);
    const uint32_t index = Verify(s, book.sheet_bof);
    int sst_calls = 0;
    xls_write_cells_params params{SstIndexOfCell, &sst_calls};
    biff::Shifts shifts;
    const Bytes before = s.Contents();
    ASSERT_EQ(xls_write_cells(f.wb, f.sheet, &f.pool, nullptr, &f.sheet->cells, s.io, index,
                              biff::Shifts::Cb, &shifts, &params),
              0u);
    ExpectClean(s);
    Bytes after = s.Contents();
    EXPECT_EQ(int64_t(after.size()) - int64_t(before.size()), shifts.Total());
    // One call for the one text cell. The string result of a formula goes into a STRING record and
    // doesn't use the table.
    EXPECT_EQ(sst_calls, 1);
    std::vector<Written> recs = SheetRecords(after, index);
    std::vector<std::pair<uint16_t, Bytes>> cells;
    for (auto& r : recs)
        if (xls_is_cell_record(r.type) || r.type == kBiffRecString)
            cells.emplace_back(r.type, r.data);
    // ASSERT, because the lines below index up to element 10. The 15 stored cells...
    ASSERT_EQ(cells.size(), 11u);
    // Used with 6 to drop row, column and XF, which leaves the part that depends on the kind of
    // cell.
    auto tail = [](const Bytes& d, size_t from) {
        return Bytes(d.begin() + ptrdiff_t(from), d.end());
    };
    // The neighbouring numbers with an RK form share one MULRK: row, first column, then XF and
    // RK word of each, then the last column.
    EXPECT_EQ(cells[0].first, kBiffRecMulRk);
    // Row and first column, four cells of 6 bytes and the last column make 30 bytes, with the last
    // column at offset 28.
    ASSERT_EQ(cells[0].second.size(), 4u + 4 * 6 + 2);
    EXPECT_EQ(get_ule16(&cells[0].second[2]), 0u);
    EXPECT_EQ(get_ule16(&cells[0].second[28]), 3u);
    // The two low bits tell the form: 2 marks an integer shifted left by two, 0 the upper bits of
    // a double. So 3 becomes 14, and -536,870,912 becomes 0x80000002.
    const uint32_t rks[] = {
        (3u << 2) | 2,                // 3.0: an integer
        0x400C0000,                   // 3.5: the upper 30 bits of its double
        0x41D00000,                   // 2^30: likewise, too large for an integer RK
        uint32_t(-536870912) << 2 | 2, // the smallest 30-bit integer
    };
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(get_ule32(&cells[0].second[4 + 6 * i + 2]), rks[i]) << i;
    EXPECT_EQ(cells[1].first, kBiffRecNumber); // 536,870,912: an integer past 30 bits
    EXPECT_EQ(get_le_float64(&cells[1].second[6]), 536870912.0);
    EXPECT_EQ(cells[2].first, kBiffRecBoolErr);
    // The value byte comes first, then 1 for an error or 0 for a boolean.
    EXPECT_EQ(tail(cells[2].second, 6), (Bytes{0x07, 1}));
    EXPECT_EQ(tail(cells[3].second, 6), (Bytes{0x2A, 1})); // internal error as #N/A
    EXPECT_EQ(tail(cells[4].second, 6), (Bytes{1, 0}));
    EXPECT_EQ(cells[5].first, kBiffRecBlank);
    EXPECT_EQ(cells[5].second.size(), 6u);
    EXPECT_EQ(cells[6].first, kBiffRecLabelSst);
    EXPECT_EQ(get_ule32(&cells[6].second[6]), 1002u);
    EXPECT_EQ(cells[7].first, kBiffRecFormula);
    // Bytes 6 to 13 hold the cached result. 0xFFFF at their end says it is no number, and the
    // first byte gives the kind: 0 for a string, whose text follows in a STRING record, 2 for an
    // error with its code in the third byte.
    EXPECT_EQ(Bytes(cells[7].second.begin() + 6, cells[7].second.begin() + 14),
              (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(cells[8].first, kBiffRecString);
    EXPECT_EQ(cells[8].second, (Bytes{0, 0, 0})); // the empty result
    EXPECT_EQ(Bytes(cells[9].second.begin() + 6, cells[9].second.begin() + 14),
              (Bytes{2, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(get_le_float64(&cells[10].second[6]), 2.0);
}

// The ROWs 0 and 70 give three blocks, 0 to 31, 32 to 63 and one from 64. A cell in row 0, 45 or
// 70 finds a block, the empty middle one included. Row 200 lies in none of them, and the save must
// fail.
TEST(XlsWriteCells, BlocksWithoutCellsAndCellsOutsideTheBlocks) {
    // Rows 0 and 40 have heights only; the layer's own empty block lies between them.
    Book book([](biff::Stream& st) {
        st.Rec(kBiffRecDimensions, Bytes(14, 0));
        st.Rec(kBiffRecRow, RowData(0));
        st.Rec(kBiffRecRow, RowData(70));
    });
    for (uint32_t cell_row : {0u, 45u, 70u, 200u}) {
        SCOPED_TRACE(cell_row);
        SheetFixture f;
        xls_value_t v{};
        xls_value_long(&v, 5);
        f.Store(cell_row, 2, v);
        biff::Stack s(book.bytes);
        const uint32_t index = Verify(s, book.sheet_bof);
        // The last argument may be null here because the sheet holds a number and no text that
        // would need a string index.
        ResultCode rc = xls_write_cells(f.wb, f.sheet, &f.pool, nullptr, &f.sheet->cells, s.io,
                                        index, nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, cell_row == 200 ? kErrFailed : 0u);
        if (rc != 0)
            continue;
        ExpectClean(s);
        size_t rks = 0;
        for (auto& r : biff::Walk(s.Contents()))
            rks += r.type == kBiffRecRk;
        // A lone integer becomes an RK record; MULRK is for neighbours.
        EXPECT_EQ(rks, 1u);
        // Saving again over the written blocks gives the same stream.
        const Bytes once = s.Contents();
        ASSERT_EQ(xls_write_cells(f.wb, f.sheet, &f.pool, nullptr, &f.sheet->cells, s.io, index,
                                  nullptr, nullptr, nullptr),
                  0u);
        EXPECT_EQ(s.Contents(), once);
    }
}

} // namespace

} // namespace test_xls_row_blocks
