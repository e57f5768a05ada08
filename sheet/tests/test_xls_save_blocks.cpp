// Which row blocks a save writes anew: a block none of whose cells was edited, added, removed or
// moved since the stream was read or written keeps its records as they stand (a MULRK holding
// its integers in the double form of RK, which the writer never chooses, shows it), unless its
// LABELSST records would name other
// strings under the new shared strings or its formulas stand for a shared formula whose SHRFMLA
// is gone. Every case is saved with blocks kept and with every block written, and both files
// reopen to the model.
#include "xls-layout-records.h"
#include "xls-save-fixture.h"

#include "core/byte-order.h"
#include "sheet/core/base/config.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-row-blocks.h"

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace test_xls_save_blocks {

namespace {

using namespace xlsbook;
using xlsnotes::OfType;
using xlssave_test::Snapshot;
using xlssave_test::WorkbookStream;

Bytes LabelSst(uint32_t row, uint32_t col, uint32_t index) {
    return Rec(0x00FD, Cat({CellHead(row, col), U32(index)}));
}

// Integers 1, 2, 3... as RK values in columns first.. of the row, each as the upper 30 bits of
// its double (an integer RK would be the writer's choice for them).
Bytes MulRk(uint32_t row, uint32_t first, uint32_t count) {
    Bytes d = U16(row);
    Put16(d, first);
    for (uint32_t i = 0; i < count; ++i) {
        const double v = i + 1;
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        d = Cat({d, U16(15), U32(uint32_t(bits >> 32))});
    }
    return Rec(0x00BD, Cat({d, U16(first + count - 1)}));
}

// Whether the stream holds the bytes of record.
bool Holds(const Bytes& stream, const Bytes& record) {
    return std::search(stream.begin(), stream.end(), record.begin(), record.end()) != stream.end();
}

Bytes MulBlank(uint32_t row, uint32_t first, uint32_t count) {
    Bytes d = U16(row);
    Put16(d, first);
    for (uint32_t i = 0; i < count; ++i)
        Put16(d, 15);
    Put16(d, first + count - 1);
    return Rec(0x00BE, d);
}

// A formula standing for the shared formula whose top-left cell is (top, left).
Bytes SharedUse(uint32_t row, uint32_t col, uint32_t top, uint32_t left) {
    return Rec(0x0006, Cat({CellHead(row, col), ResultNumber(7), U16(0x0008), U32(0), U16(5),
                            Bytes{0x01}, U16(top), U16(left)}));
}

// =7, shared over rows first..last of column col.
Bytes ShrFmla(uint32_t first, uint32_t last, uint32_t col) {
    return Rec(0x04BC, Cat({U16(first), U16(last), Bytes{uint8_t(col), uint8_t(col), 0, 2}, U16(3),
                            TokInt(7)}));
}

// Four blocks of 32 rows: 0-31 a number and the string "a" (old index 1), 32-63 a MULRK and a
// MULBLANK, 64-95 the string "b" (old index 0), 96-127 a shared formula. The old table lists
// "b" before "a", so the save, which numbers strings in the order the cells use them, moves
// both.
BookLayout FourBlocks() {
    BookLayout l;
    l.after = {Rec(0x00FC, Cat({U32(2), U32(2), Str("b", false), Str("a", false)}))};
    l.cells = {{Number(0, 0, 1.5), LabelSst(0, 1, 1), MulRk(40, 0, 3), MulBlank(41, 0, 2),
                LabelSst(70, 0, 0), SharedUse(100, 0, 100, 0), ShrFmla(100, 101, 0),
                SharedUse(101, 0, 100, 0)}};
    return l;
}

void PutNumber(xls_sheet_t* sheet, uint32_t col, uint32_t row, double number) {
    xls_value_t v{};
    xls_value_double(&v, number);
    ASSERT_EQ(xls_sheet_store_cell(sheet, col, row, kXlsDefaultXf, &v), 0u);
}

struct Case {
    const char* name;
    std::function<void(xls_sheet_t*)> edit;
    /// With blocks kept: whether the MULRK and MULBLANK of rows 40 and 41 are still there.
    bool multiples_kept;
};

// The LABELSST of (row, col) in a stream.
uint32_t SstIndexAt(const Bytes& s, uint32_t row, uint32_t col) {
    for (const auto& r : OfType(s, 0x00FD))
        if (get_ule16(&s[r.pos + 4]) == row && get_ule16(&s[r.pos + 6]) == col)
            return get_ule32(&s[r.pos + 10]);
    ADD_FAILURE() << "no LABELSST at " << row << "," << col;
    return 0xFFFFFFFF;
}

TEST(XlsSaveBlocks, UneditedBlocksKeepTheirRecords) {
    const std::vector<Case> cases = {
        {"nothing edited", nullptr, true},
        {"a number typed in the first block", [](xls_sheet_t* s) { PutNumber(s, 2, 1, 4.25); },
         true},
        {"a number of the MULRK changed", [](xls_sheet_t* s) { PutNumber(s, 1, 40, 9.5); }, false},
        {"a blank of the MULBLANK cleared with its format",
         [](xls_sheet_t* s) { ASSERT_EQ(xls_clear_cell(s, 1, 41, nullptr, true, false), 0u); },
         false},
        {"a cell added to the block", [](xls_sheet_t* s) { PutNumber(s, 5, 45, 1); }, false},
        {"a cell removed from the block",
         [](xls_sheet_t* s) {
             gdw_cell_cache_t* cache = &s->cells;
             ASSERT_EQ(gdw_cell_cache_remove(cache, gdw_cell_cache_find_pos(cache, 2, 40, nullptr)),
                       0u);
         },
         false},
        {"a row inserted at the top",
         [](xls_sheet_t* s) { ASSERT_EQ(xls_sheet_insertrows(s, 0, 1, nullptr), 0u); }, false},
    };
    for (const Case& c : cases) {
        for (const bool all : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (all ? ", every block written" : ""));
            Opened book(Workbook(Stream(FourBlocks())));
            ASSERT_EQ(book.rc, 0u);
            book.wb->book->save_all_blocks = all ? 1 : 0;
            xls_sheet_t* sheet = book.wb->sheets[0];
            if (c.edit)
                c.edit(sheet);
            ASSERT_EQ(StreamProblem(book.wb), "");
            const std::string before = Snapshot(book.wb);
            MemStore dest;
            ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
            EXPECT_EQ(StreamProblem(book.wb), "");
            EXPECT_EQ(Snapshot(book.wb), before);
            Opened again(dest.bytes);
            ASSERT_EQ(again.rc, 0u);
            EXPECT_EQ(Snapshot(again.wb), before);
            EXPECT_EQ(StreamProblem(again.wb), "");

            const Bytes s = WorkbookStream(dest.bytes);
            const bool kept = c.multiples_kept && !all;
            EXPECT_EQ(Holds(s, MulRk(40, 0, 3)), kept);
            // Written or kept, the neighbouring numbers and blanks stay one record each (the
            // cleared blank keeps a cell with its row's format).
            EXPECT_EQ(OfType(s, 0x00BD).size(), 1u);
            EXPECT_EQ(OfType(s, 0x00BE).size(), 1u);
            // While every string cell names the string it was read with, the old table stays
            // as it stands ("b" before "a"). Else (every block written, or the string cells
            // moved) the strings are renumbered in the order the cells use them, and the blocks
            // holding them are written whatever else happened, so that no LABELSST names
            // another text.
            const uint32_t shift = c.edit && std::string(c.name).find("top") != std::string::npos;
            const bool renumbered = all || shift;
            EXPECT_EQ(SstIndexAt(s, 0 + shift, 1), renumbered ? 0u : 1u);
            EXPECT_EQ(SstIndexAt(s, 70 + shift, 0), renumbered ? 1u : 0u);
            const auto sst = OfType(s, 0x00FC);
            ASSERT_EQ(sst.size(), 1u);
            EXPECT_EQ(Holds(s, FourBlocks().after[0]), !renumbered);
            // The rebuild at open dropped the SHRFMLA; the block using it gets one again
            // (a row insertion makes every shared formula its cells' own).
            EXPECT_EQ(OfType(s, 0x04BC).size(), shift ? 0u : 1u);

            // A second save of the saved workbook writes the same stream: nothing is edited.
            MemStore second;
            ASSERT_EQ(xlssave_test::SaveTo(book.wb, second), 0u);
            EXPECT_EQ(WorkbookStream(second.bytes), s);
        }
    }
}

// After a save, only what is edited since is written again: the first save wrote the block of
// the MULRK anew, which the second keeps; an edit after the save makes its block
// written again.
TEST(XlsSaveBlocks, TrackingStartsAgainAfterEachSave) {
    Opened book(Workbook(Stream(FourBlocks())));
    ASSERT_EQ(book.rc, 0u);
    xls_sheet_t* sheet = book.wb->sheets[0];
    PutNumber(sheet, 1, 40, 9.5);
    MemStore first;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, first), 0u);
    EXPECT_FALSE(gdw_cell_cache_rows_edited(&sheet->cells, 0, 65536));
    PutNumber(sheet, 2, 100, 3);
    EXPECT_TRUE(gdw_cell_cache_rows_edited(&sheet->cells, 96, 128));
    EXPECT_FALSE(gdw_cell_cache_rows_edited(&sheet->cells, 0, 96));
    const std::string before = Snapshot(book.wb);
    MemStore second;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, second), 0u);
    EXPECT_FALSE(gdw_cell_cache_rows_edited(&sheet->cells, 0, 65536));
    Opened again(second.bytes);
    ASSERT_EQ(again.rc, 0u);
    EXPECT_EQ(Snapshot(again.wb), before);
    EXPECT_EQ(StreamProblem(again.wb), "");
    // Everything but the last block is byte for byte what the first save wrote.
    const Bytes a = WorkbookStream(first.bytes);
    const Bytes b = WorkbookStream(second.bytes);
    const auto dbcells_a = OfType(a, 0x00D7);
    const auto dbcells_b = OfType(b, 0x00D7);
    ASSERT_EQ(dbcells_a.size(), 4u);
    ASSERT_EQ(dbcells_b.size(), 4u);
    EXPECT_EQ(Bytes(a.begin() + dbcells_a[0].pos, a.begin() + dbcells_a[2].pos),
              Bytes(b.begin() + dbcells_b[0].pos, b.begin() + dbcells_b[2].pos));
}

// A written block puts neighbouring numbers with an RK form of one row into one MULRK and
// neighbouring blanks into one MULBLANK, a lone one into RK or BLANK; a number without an exact
// RK form (NUMBER), a gap or a new row ends the run. Every number reads back bit for bit.
TEST(XlsSaveBlocks, WrittenRowsGroupNumbersAndBlanks) {
    struct Put {
        uint32_t row, col;
        bool blank;
        double number;
    };
    const Put puts[] = {
        {5, 0, false, 1234.56},  // a hundredth of an integer
        {5, 1, false, 0.5},      // the upper bits of its double
        {5, 2, false, -7},       // an integer
        {5, 3, false, 0.1 + 0.2}, // no exact RK form
        {5, 4, true, 0},
        {5, 5, true, 0},
        {5, 6, true, 0},
        {5, 8, false, 2.5},       // after a gap, alone
        {5, 9, false, 1e9},       // an integer past 30 bits, no RK form
        {5, 10, false, 0.0125},   // a hundredth of the upper bits of a double
        {5, 11, false, 536870911}, // the largest 30-bit integer
        {5, 12, false, 9760.71},   // a hundredth whose product by 100 misses the integer
        {6, 0, true, 0},
        {6, 1, true, 0},
        {7, 0, false, 3},
    };
    // Type, row, first column of each cell record of rows 5 to 7.
    const std::vector<std::tuple<uint16_t, uint32_t, uint32_t>> records = {
        {0x00BD, 5, 0}, {0x0203, 5, 3}, {0x00BE, 5, 4}, {0x027E, 5, 8}, {0x0203, 5, 9},
        {0x00BD, 5, 10}, {0x00BE, 6, 0}, {0x027E, 7, 0},
    };
    BookLayout layout;
    layout.cells = {{Number(5, 0, 0), Number(6, 0, 0), Number(7, 0, 0)}};
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every block written" : "edited blocks written");
        Opened book(Workbook(Stream(layout)));
        ASSERT_EQ(book.rc, 0u);
        book.wb->book->save_all_blocks = all ? 1 : 0;
        xls_sheet_t* sheet = book.wb->sheets[0];
        for (const Put& p : puts) {
            xls_value_t v{};
            if (!p.blank)
                xls_value_double(&v, p.number);
            ASSERT_EQ(xls_sheet_store_cell(sheet, p.col, p.row, kXlsDefaultXf, &v), 0u);
        }
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
        const Bytes s = WorkbookStream(dest.bytes);
        std::vector<std::tuple<uint16_t, uint32_t, uint32_t>> got;
        for (const auto& r : xlsnotes::Records(s))
            if (xls_is_cell_record(r.type) && r.length >= 4)
                got.emplace_back(r.type, get_ule16(&s[r.pos + 4]), get_ule16(&s[r.pos + 6]));
        EXPECT_EQ(got, records);
        for (const auto& r : OfType(s, 0x00BD)) {
            // Six bytes a cell between the first column and the last column word.
            const uint32_t first = get_ule16(&s[r.pos + 6]);
            const uint32_t last = get_ule16(&s[r.pos + 4 + r.length - 2]);
            EXPECT_EQ(r.length, 6u + 6u * (last - first + 1));
        }

        Opened again(dest.bytes);
        ASSERT_EQ(again.rc, 0u);
        EXPECT_EQ(StreamProblem(again.wb), "");
        gdw_cell_cache_t* cells = &again.wb->sheets[0]->cells;
        EXPECT_EQ(gdw_cell_cache_count(cells), std::size(puts));
        for (const Put& p : puts) {
            SCOPED_TRACE(std::to_string(p.row) + "," + std::to_string(p.col));
            ResultCode rc = 0;
            auto_cell_t cell(gdw_cell_cache_find_cell(cells, p.col, p.row, &rc));
            ASSERT_TRUE(cell);
            ASSERT_EQ(cell->value.kind, uint32_t(XLS_VALUE_PLAIN));
            const xls_basic_value_t& b = cell->value.basic;
            if (p.blank) {
                EXPECT_EQ(b.kind, uint32_t(XLS_BASIC_EMPTY));
                continue;
            }
            const double back = b.kind == XLS_BASIC_INTEGER ? double(b.integer) : b.number;
            EXPECT_TRUE(b.kind == XLS_BASIC_INTEGER || b.kind == XLS_BASIC_DOUBLE);
            EXPECT_EQ(std::memcmp(&back, &p.number, sizeof back), 0) << back << " for " << p.number;
        }
    }
}

// A recalculation that gives a formula the result it holds is no edit.
TEST(XlsSaveBlocks, UnchangedResultsAreNoEdit) {
    BookLayout layout = FourBlocks();
    layout.cells[0].push_back(Formula(130, 0, ResultNumber(5), TokInt(5)));
    Opened book(Workbook(Stream(layout)));
    ASSERT_EQ(book.rc, 0u);
    xls_sheet_t* sheet = book.wb->sheets[0];
    EXPECT_FALSE(gdw_cell_cache_rows_edited(&sheet->cells, 128, 160));
    ResultCode rc = 0;
    auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, 0, 130, &rc));
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->value.kind, uint32_t(XLS_VALUE_FORMULA));
    xls_packed_expr_t expr = cell->value.formula.expr;
    xls_basic_value_t same = cell->value.formula.cached;
    cell.set(&expr, &same);
    EXPECT_FALSE(gdw_cell_cache_rows_edited(&sheet->cells, 128, 160));
    xls_basic_value_t other{};
    other.kind = XLS_BASIC_DOUBLE;
    other.number = 8;
    cell.set(&expr, &other);
    EXPECT_TRUE(gdw_cell_cache_rows_edited(&sheet->cells, 128, 160));
}

// A pool over the stream in store with 64 MiB of counted memory and folder for its swap files.
xls_pool PoolOver(CountingMem& mem, const MemStore& store, const std::u16string& folder) {
    mem.available = 64u << 20;
    xls_pool pool{};
    pool.mem = mem.mem;
    pool.io = store.io;
    pool.temp_folder = reinterpret_cast<const uint16_t*>(folder.c_str());
    return pool;
}

// A workbook whose cells page through a swap file: moving every row of a cell table leaves no
// copy of the table in the overlay's memory, and the stream and the saved file read as before.
TEST(XlsSaveBlocks, MovedRowsLeaveNoCopyInMemoryWhenCellsPage) {
    testsupport::ScopedDir dir;
    const std::string path = dir.str();
    const std::u16string folder(path.begin(), path.end());
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
    config->cell_paging = 1;
    gdw_config_set_active_configuration(config);
    BookLayout layout;
    std::vector<Bytes> cells;
    for (uint32_t r = 0; r < 3000; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            cells.push_back(Number(r, c, r * 10.0 + c + 0.5));
    layout.cells = {cells};
    {
        MemStore store(Workbook(Stream(layout)));
        CountingMem mem;
        const xls_pool pool = PoolOver(mem, store, folder);
        xls_file* wb = nullptr;
        ASSERT_EQ(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
                  0u);
        xls_sheet_t* sheet = wb->sheets[0];
        const io_diff* overlay = gdw_io_stack_overlay(wb->book->io);
        ASSERT_NE(overlay, nullptr);
        const uint32_t size = iod_get_size(const_cast<io_diff*>(overlay));
        ASSERT_EQ(xls_sheet_insertrows(sheet, 0, 2, nullptr), 0u);
        EXPECT_EQ(StreamProblem(wb), "");
        std::vector<iod_extent> table(overlay->count);
        iod_copy_extents(overlay, table.data(), uint32_t(table.size()));
        uint64_t in_memory = 0;
        for (const iod_extent& e : table)
            if (e.length & kIodExtentInMemory)
                in_memory += e.length & kIodExtentMaxLength;
        EXPECT_LT(in_memory, size / 10);
        const std::string before = Snapshot(wb);
        // The cells moved down two rows with their records.
        EXPECT_NE(before.find(" 2,0 xf"), std::string::npos);
        EXPECT_EQ(before.find(" 0,0 xf"), std::string::npos);
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(wb, dest), 0u);
        EXPECT_EQ(StreamProblem(wb), "");
        Opened again(dest.bytes);
        ASSERT_EQ(again.rc, 0u);
        EXPECT_EQ(Snapshot(again.wb), before);
        xls_close(wb);
    }
    gdw_config_release_configuration(&config);
}

// A save after one typed number reads back only the pages of the block it writes: the header
// row's strings keep the old table as it stands (no walk over every cell numbers them again) and
// every other block is copied as it stands. The file reopens to the cells, its table the old one.
TEST(XlsSaveBlocks, OneEditSavedReadsOnlyThePagesOfItsBlock) {
    testsupport::ScopedDir dir;
    const std::string path = dir.str();
    const std::u16string folder(path.begin(), path.end());
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
    config->cell_paging = 1;
    gdw_config_set_active_configuration(config);
    // The table lists "b" before "a": a renumbering would reorder it.
    const Bytes sst = Rec(0x00FC, Cat({U32(3), U32(2), Str("b", false), Str("a", false)}));
    BookLayout layout;
    layout.after = {sst};
    std::vector<Bytes> cells = {LabelSst(0, 0, 1), LabelSst(0, 1, 0), LabelSst(0, 2, 1)};
    for (uint32_t r = 1; r < 3000; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            cells.push_back(Number(r, c, r * 10.0 + c + 0.5));
    layout.cells = {cells};
    for (const bool header_edited : {false, true}) {
        SCOPED_TRACE(header_edited ? "a header string typed over" : "a number typed");
        MemStore store(Workbook(Stream(layout)));
        CountingMem mem;
        const xls_pool pool = PoolOver(mem, store, folder);
        xls_file* wb = nullptr;
        ASSERT_EQ(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
                  0u);
        gdw_cell_cache_master_t* master = wb->cells ? wb->cells->master : nullptr;
        ASSERT_NE(master, nullptr);
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(master, &in, nullptr);
        ASSERT_GT(in, 60u);
        for (uint32_t i = 0; i < in; ++i)
            ASSERT_EQ(gdw_cell_cache_master_page_out_one(master), 0u);
        const uint64_t read = master->pages_read;
        ASSERT_NO_FATAL_FAILURE(PutNumber(wb->sheets[0], 1, header_edited ? 0 : 1500, 7.25));
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(wb, dest), 0u);
        if (!header_edited)
            EXPECT_LE(master->pages_read - read, 3u);
        EXPECT_EQ(StreamProblem(wb), "");
        const Bytes stream = WorkbookStream(dest.bytes);
        EXPECT_EQ(Holds(stream, sst), !header_edited);
        const std::string model = Snapshot(wb);
        Opened again(dest.bytes);
        ASSERT_EQ(again.rc, 0u);
        EXPECT_EQ(Snapshot(again.wb), model);
        // "b" is no cell's any more: the table is numbered afresh without it.
        EXPECT_EQ(SstIndexAt(stream, 0, 0), header_edited ? 0u : 1u);
        xls_close(wb);
    }
    gdw_config_release_configuration(&config);
}

// Bytes of the workbook stream's overlay held in memory.
uint64_t OverlayInMemory(xls_file* wb) {
    const io_diff* overlay = gdw_io_stack_overlay(wb->book->io);
    if (!overlay) {
        ADD_FAILURE() << "no overlay";
        return 0;
    }
    std::vector<iod_extent> table(overlay->count);
    iod_copy_extents(overlay, table.data(), uint32_t(table.size()));
    uint64_t n = 0;
    for (const iod_extent& e : table)
        if (e.length & kIodExtentInMemory)
            n += e.length & kIodExtentMaxLength;
    return n;
}

// A row edit of a test below: `count` rows inserted or deleted at `at`.
struct MoveCase {
    const char* name;
    bool insert;
    uint32_t at, count;
};

// Opens the book in `store` over `mem` and makes the case's row edit in its first sheet; null
// (a failure recorded) when either fails. `*stream`, if asked, gets the workbook stream's size
// as opened.
xls_file* OpenAndMoveRows(CountingMem& mem, const MemStore& store, const std::u16string& folder,
                          const MoveCase& c, uint32_t* stream = nullptr) {
    const xls_pool pool = PoolOver(mem, store, folder);
    xls_file* wb = nullptr;
    const ResultCode opened =
        xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr);
    EXPECT_EQ(opened, 0u);
    if (opened != 0)
        return nullptr;
    if (stream)
        *stream = iod_get_size(gdw_io_stack_overlay(wb->book->io));
    xls_sheet_t* sheet = wb->sheets[0];
    const ResultCode moved = c.insert
                                 ? xls_sheet_insertrows(sheet, c.at, uint16_t(c.count), nullptr)
                                 : xls_sheet_deleterows(sheet, c.at, uint16_t(c.count), nullptr);
    EXPECT_EQ(moved, 0u);
    if (moved != 0) {
        xls_close(wb);
        return nullptr;
    }
    return wb;
}

// Rows inserted or deleted: the cell records of the blocks whose rows all move leave the stream
// rather than being renumbered through the overlay's memory (the cells moved, so the save writes
// those blocks from them), and when cells page, the save puts the blocks it writes in the swap
// file. Each edit's file reopens to the cells as they stand, the rows above the edit included.
TEST(XlsSaveBlocks, MovedRowsAreWrittenFromTheCells) {
    const MoveCase cases[] = {
        {"a row inserted at the top", true, 0, 1},
        {"40 rows inserted inside a block", true, 1000, 40},
        {"a row inserted at a block's first row", true, 1024, 1},
        {"5 rows deleted at the top", false, 0, 5},
        {"100 rows deleted inside the sheet", false, 1500, 100},
    };
    constexpr uint32_t kRows = 3000;
    BookLayout layout;
    std::vector<Bytes> cells;
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            cells.push_back(Number(r, c, r * 10.0 + c + 0.5));
    layout.cells = {cells};
    const Bytes file = Workbook(Stream(layout));
    testsupport::ScopedDir dir;
    const std::string path = dir.str();
    const std::u16string folder(path.begin(), path.end());
    for (const bool paging : {false, true}) {
        gdw_file_configuration* config = nullptr;
        ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
        config->cell_paging = paging ? 1 : 0;
        gdw_config_set_active_configuration(config);
        for (const MoveCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (paging ? ", cells paging" : ""));
            MemStore store(file);
            CountingMem mem;
            uint32_t table = 0;
            xls_file* wb = OpenAndMoveRows(mem, store, folder, c, &table);
            ASSERT_NE(wb, nullptr);
            EXPECT_EQ(StreamProblem(wb), "");
            EXPECT_LT(OverlayInMemory(wb), table / 10);
            const std::string before = Snapshot(wb);
            // The last row's cells went with it; the row above the edit stayed.
            const auto value_at = [&before](uint32_t row, uint32_t col) {
                const size_t at =
                    before.find(" " + std::to_string(row) + "," + std::to_string(col) + " xf");
                return at == std::string::npos ? std::string()
                                               : before.substr(at, before.find('\n', at) - at);
            };
            const uint32_t last = c.insert ? kRows - 1 + c.count : kRows - 1 - c.count;
            EXPECT_NE(value_at(last, 2).find("n" + std::to_string(29992.5)), std::string::npos);
            if (c.at > 0)
                EXPECT_NE(value_at(c.at - 1, 0).find("n" + std::to_string((c.at - 1) * 10 + 0.5)),
                          std::string::npos);
            MemStore dest;
            ASSERT_EQ(xlssave_test::SaveTo(wb, dest, 0), 0u);
            EXPECT_EQ(StreamProblem(wb), "");
            if (paging)
                EXPECT_LT(OverlayInMemory(wb), table / 10);
            Opened again(dest.bytes);
            ASSERT_EQ(again.rc, 0u);
            EXPECT_EQ(Snapshot(again.wb), before);
            EXPECT_EQ(StreamProblem(again.wb), "");
            xls_close(wb);
        }
        gdw_config_release_configuration(&config);
    }
}

// Rows inserted or deleted in a sheet whose rows have ROW records (each its own height) while
// cells page: the regrouped blocks' ROW records and DBCELLs, and the blocks the save writes
// with their DBCELLs, go to the swap file, so the overlay's memory holds no more than the INDEX
// and a few records, not a record of every row below the edit. The saved rows keep their
// heights under their new numbers, and the cells read back as they stand.
TEST(XlsSaveBlocks, RegroupedRowsLeaveTheirRecordsOutOfMemoryWhenCellsPage) {
    const MoveCase cases[] = {
        {"a row inserted at the top", true, 0, 1},
        {"a row inserted under the first", true, 1, 1},
        {"3 rows inserted inside a block", true, 1001, 3},
        {"a row inserted at a block's first row", true, 1024, 1},
        {"2 rows deleted at the top", false, 0, 2},
    };
    constexpr uint32_t kRows = 3000;
    constexpr uint64_t kFewRecords = 2048; // the INDEX of 94 blocks is 396 bytes
    const auto height_of = [](uint32_t row) { return uint16_t(100 + row); };
    BookLayout layout;
    std::vector<Bytes> records;
    for (uint32_t r = 0; r < kRows; ++r) {
        records.push_back(Row(r, height_of(r)));
        for (uint32_t c = 0; c < 3; ++c)
            records.push_back(Number(r, c, r * 10.0 + c + 0.5));
    }
    layout.cells = {records};
    // The layout's blocks have no INDEX and no DBCELLs, which the open makes in memory; saved
    // once, the file holds them as a file written by any other program would.
    Bytes file;
    {
        Opened first(Workbook(Stream(layout)));
        ASSERT_EQ(first.rc, 0u);
        MemStore saved;
        ASSERT_EQ(xlssave_test::SaveTo(first.wb, saved, 0), 0u);
        file = saved.bytes;
    }
    testsupport::ScopedDir dir;
    const std::string path = dir.str();
    const std::u16string folder(path.begin(), path.end());
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
    config->cell_paging = 1;
    gdw_config_set_active_configuration(config);
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemStore store(file);
        CountingMem mem;
        xls_file* wb = OpenAndMoveRows(mem, store, folder, c);
        ASSERT_NE(wb, nullptr);
        EXPECT_EQ(StreamProblem(wb), "");
        EXPECT_LT(OverlayInMemory(wb), kFewRecords);
        const std::string before = Snapshot(wb);
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(wb, dest, 0), 0u);
        EXPECT_EQ(StreamProblem(wb), "");
        EXPECT_LT(OverlayInMemory(wb), kFewRecords);
        Opened again(dest.bytes);
        ASSERT_EQ(again.rc, 0u);
        EXPECT_EQ(Snapshot(again.wb), before);
        EXPECT_EQ(StreamProblem(again.wb), "");
        // Every old row under its new number, with its height.
        const xls_sheet_t* saved = again.wb->sheets[0];
        for (uint32_t r = 0; r < kRows; ++r) {
            if (!c.insert && r >= c.at && r < c.at + c.count)
                continue;
            const uint32_t now = r < c.at ? r : c.insert ? r + c.count : r - c.count;
            biff_row_v2 row{};
            uint8_t is_default = 0;
            ASSERT_EQ(xls_read_ROW_v2(&again.pool, again.wb->book->io, saved->book->index_pos, now,
                                      &row, &is_default),
                      0u);
            ASSERT_FALSE(is_default) << "row " << now;
            ASSERT_EQ(row.height, height_of(r)) << "row " << now;
        }
        xls_close(wb);
    }
    gdw_config_release_configuration(&config);
}

// Every corpus workbook that opens unlocked, a number typed into it, saves with unedited blocks
// kept and with every block written; both files reopen to the model with a sound stream.
TEST(XlsSaveBlocksCorpus, KeptAndWrittenBlocksReopenAlike) {
    std::vector<std::string> paths;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    uint32_t saved = 0;
    for (const std::string& path : paths) {
        for (const bool all : {false, true}) {
            Opened book(testsupport::ReadAll(path));
            if (book.rc != 0)
                break;
            uint32_t unsupported = 0;
            (void)xls_unsupported_cells(book.wb, &unsupported);
            if (unsupported)
                break;
            SCOPED_TRACE(path + (all ? ", every block written" : ""));
            book.wb->book->save_all_blocks = all ? 1 : 0;
            xls_sheet_t* sheet = nullptr;
            for (uint32_t i = 0; i < book.wb->sheet_info.count && !sheet; ++i)
                if (book.wb->sheets[i]->type == XLS_SHEET_WORKSHEET && book.wb->sheets[i]->book &&
                    book.wb->sheets[i]->book->index_pos)
                    sheet = book.wb->sheets[i];
            if (sheet) {
                xls_write_cell_info info{};
                info.flags = XLS_WRITE_VALUE;
                xls_value_double(&info.value, 1234.5);
                // Refusals (a protected or array cell) leave the workbook as it was.
                (void)xls_write_cell(sheet, 1, 1, &info, nullptr);
                xls_free_value(&info.value);
            }
            const std::string before = Snapshot(book.wb);
            MemStore dest;
            ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
            ASSERT_EQ(StreamProblem(book.wb), "");
            Opened again(dest.bytes);
            ASSERT_EQ(again.rc, 0u);
            EXPECT_EQ(Snapshot(again.wb), before);
            EXPECT_EQ(StreamProblem(again.wb), "");
            ++saved;
        }
    }
    EXPECT_GT(saved, 200u);
}

// A row record written while memory runs out at each allocation in turn, once or from then
// on: the write either succeeds or leaves the stream byte for byte as it was, and the stream
// stays sound either way. Rows: in a block (a ROW inserted, the DBCELL and INDEX entries
// moved), beyond the last block (empty blocks appended, the INDEX grown), 64 rows before the
// first (empty blocks put in front), and the first row of a sheet without rows.
TEST(XlsRowWrite, MemoryRunningOutMidwayChangesNothing) {
    struct RowCase {
        const char* name;
        uint32_t first_row; // of the sheet's only cells (none when 0xFFFF)
        uint32_t row;       // written
    };
    const RowCase cases[] = {
        {"in a block", 100, 110},
        {"beyond the last block", 100, 300},
        {"whole blocks in front", 100, 36},
        {"the first row of a sheet without rows", 0xFFFF, 5},
    };
    for (const RowCase& c : cases) {
        for (const bool persistent : {false, true}) {
            bool succeeded = false;
            for (int fail = 1; fail < 60 && !succeeded; ++fail) {
                SCOPED_TRACE(std::string(c.name) + " failing allocation " + std::to_string(fail) +
                             (persistent ? " on" : ""));
                BookLayout layout;
                if (c.first_row != 0xFFFF)
                    layout.cells = {{Number(c.first_row, 0, 1), Number(c.first_row + 3, 2, 2),
                                     Number(c.first_row + 40, 1, 3)}};
                Opened book(Workbook(Stream(layout)));
                ASSERT_EQ(book.rc, 0u);
                xls_file* wb = book.wb;
                const Bytes before = StreamBytes(wb);
                book.mem.calls = 0;
                if (persistent)
                    book.mem.FailFrom(fail);
                else
                    book.mem.failAt = fail;
                xls_book_t* b = wb->book;
                const ResultCode rc = xls_write_ROW_v2(&wb->pool, b->rec[0], b->rec[1], b->io,
                                                       wb->sheets[0]->book->index_pos, c.row,
                                                       nullptr, xls_shift_offsets, wb);
                book.mem.failAt = 0;
                book.mem.persistent = false;
                if (rc == 0) {
                    succeeded = true;
                    biff_row_v2 got{};
                    uint8_t is_default = 1;
                    ASSERT_EQ(xls_read_ROW_v2(&wb->pool, b->io, wb->sheets[0]->book->index_pos,
                                              c.row, &got, &is_default),
                              0u);
                    EXPECT_EQ(is_default, 0);
                } else {
                    EXPECT_EQ(rc, kErrNoMemory);
                    EXPECT_EQ(StreamBytes(wb), before);
                }
                EXPECT_EQ(StreamProblem(wb), "");
            }
            EXPECT_TRUE(succeeded);
        }
    }
}

} // namespace

} // namespace test_xls_save_blocks
