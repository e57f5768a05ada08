// The cell writer over the corpus: in every workbook that opens, each worksheet's cells are
// written back into their blocks (with a new shared-string table for their strings), the stream
// checker stays clean, and the stream as "Workbook" of a new compound file opens with the same
// cells; xlrd reads every plain cell of the copy as it reads the original's.
#include "core/byte-order.h"
#include "counting-mem.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-sst.h"
#include "sheet/formats/xls-stream-check.h"
#include "sheet/formats/xls-workbook.h"

#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace test_xls_cell_round_trip {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Opens a workbook and keeps what it needs alive. When a step fails, rc holds the error and the
// constructor returns early, so callers must test rc before they use wb.
struct Opened {
    CountingMem mem;
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = 0;
    explicit Opened(const std::string& path, const char16_t* password = nullptr) {
        // Lets the counting allocator hand out up to 256 MiB.
        mem.available = 256u << 20;
        rc = file.Init(path.c_str());
        if (rc == 0)
            rc = file.Open(VFile::kRead);
        if (rc != 0)
            return;
        pool.mem = mem.mem;
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr,
                      GDW_FORMAT_BIFF, reinterpret_cast<const uint16_t*>(password));
    }
    ~Opened() {
        // The workbook reads through the file, so it is closed first.
        xls_close(wb);
        (void)file.Close();
    }
};

// A null string becomes empty text, so null and empty strings share one entry in NewSst and
// compare equal in CellList.
std::u16string TextOf(const uint16_t* s) {
    return s != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u"";
}

/// The new shared strings: each distinct text once, in the order first met.
struct NewSst {
    // Maps a text to its place in texts, which is the index a cell stores. Adding "a", "b", "a"
    // gives indices 0, 1, 0, two texts and a total of 3.
    std::map<std::u16string, uint32_t> index;
    std::vector<std::u16string> texts;
    uint32_t total = 0;
    // The lookup that xls_write_cells calls for a string cell. It never adds a text, because the
    // table is already in the stream by then; an unknown text is an error.
    static ResultCode Of(void* ctx, const xls_cell_t* cell, uint32_t* out) {
        auto* self = static_cast<NewSst*>(ctx);
        auto it = self->index.find(TextOf(cell->value.basic.string));
        if (it == self->index.end())
            return kErrFailed;
        *out = it->second;
        return 0;
    }
    void Add(const uint16_t* s) {
        ++total;
        std::u16string t = TextOf(s);
        // The index is taken before the text is pushed, so it equals the position the text is
        // about to get. A repeated text leaves both containers as they were.
        if (index.emplace(t, uint32_t(texts.size())).second)
            texts.push_back(t);
    }
};

// Type 0x0010 in the BOF means a worksheet, which leaves out chart and macro sheets. The INDEX
// position is required because the cell writer starts from it.
bool IsWorksheet(xls_sheet_t* sheet) {
    return sheet->book != nullptr && sheet->book->has_substream &&
           sheet->book->bof.type == 0x0010 && sheet->book->index_pos != 0;
}

// Reads the whole stream in one call. A short read counts as a failure even when the reader sets
// no error.
ResultCode Read(const zuv_io* io, Bytes* out) {
    out->assign(io->get_size(io->ctx), 0);
    ResultCode err = 0;
    if (!out->empty() &&
        io->read(io->ctx, out->data(), uint32_t(out->size()), 0, &err) != out->size())
        return err != 0 ? err : kErrFileEnd;
    return 0;
}

/// Puts the new SST (and its EXTSST) where the old one was, or before the globals' EOF.
ResultCode ReplaceSst(xls_file* wb, const NewSst& sst) {
    xls_book_t* book = wb->book;
    const zuv_io* io = book->io;
    io_diff* overlay = gdw_io_stack_overlay(io);
    // Position 0 means that the workbook has no SST; offset 0 holds the globals' BOF.
    uint32_t at = book->sst.position;
    uint32_t old_size = 0;
    if (at != 0) {
        // The old SST with its CONTINUEs, and an EXTSST right after them.
        uint32_t pos = at;
        // The flag lets the SST itself through; after it, the first record that is neither
        // CONTINUE nor EXTSST ends the run. A record takes four header bytes plus its length.
        for (bool first = true;; first = false) {
            uint16_t type = 0, length = 0;
            OSTX_TRY(gdw_read_header(io, pos, &type, &length));
            if (!first && type != kBiffRecContinue && type != kBiffRecExtSst)
                break;
            pos += 4u + length;
        }
        old_size = pos - at;
    } else {
        // Before the globals' EOF.
        for (uint32_t pos = 0;;) {
            // The globals come first in the stream, so the first EOF met is theirs.
            uint16_t type = 0, length = 0;
            OSTX_TRY(gdw_read_header(io, pos, &type, &length));
            if (type == kBiffRecEof) {
                at = pos;
                break;
            }
            pos += 4u + length;
        }
    }
    if (old_size != 0) {
        OSTX_TRY(iod_delete(overlay, at, old_size));
        // Stored positions after the removed bytes must follow them down. With the table at 1000
        // and 300 bytes long, a record at 1300 is now at 1000.
        OSTX_TRY(xls_shift_offsets(wb, at + old_size, -int32_t(old_size)));
    }
    uint8_t record[kBiffRecordBuffer];
    // The first 8 data bytes are the two counts, all uses and then distinct texts; the strings are
    // appended behind them.
    xls_rec_set_header(record, kBiffRecSst, 8);
    put_le32(sst.total, record + 4);
    put_le32(uint32_t(sst.texts.size()), record + 8);
    uint32_t pos = at;
    for (const std::u16string& t : sst.texts) {
        // biff_string wants a pointer to writable text, so it gets a copy that lives until the
        // append returns.
        std::u16string copy = t;
        biff_string b{};
        b.text = copy.empty() ? nullptr : reinterpret_cast<uint16_t*>(copy.data());
        // Record data is limited to 8224 bytes in BIFF8. When the buffer fills, the append writes
        // it out at pos and goes on in a CONTINUE.
        OSTX_TRY(
            xls_append_string_to_rec(&wb->pool, record, nullptr, overlay, &pos, 8224, false, &b));
    }
    // The last, partly filled record is still in the buffer and has to be written here.
    OSTX_TRY(xls_insert_bytes(overlay, record, 4u + xls_rec_length(record), &pos));
    uint16_t per = 0;
    uint32_t buckets = 0;
    xls_extsst_layout(uint32_t(sst.texts.size()), &per, &buckets);
    // EXTSST has 4 header bytes, 2 for the strings per bucket and 8 for each bucket, so three
    // buckets take 30 bytes. Zeros hold the place, which lets one shift cover both tables before
    // the real contents are written.
    Bytes placeholder(6 + 8 * buckets, 0);
    uint32_t ext = pos;
    OSTX_TRY(xls_insert_bytes(overlay, placeholder.data(), uint32_t(placeholder.size()), &pos));
    // Whatever stood at or after the insertion point moves by the size of both tables. If they run
    // from 1000 to 1450, a record that was at 1000 is now at 1450.
    OSTX_TRY(xls_shift_offsets(wb, at, int32_t(pos - at)));
    xls_sst_free(&wb->pool, &book->sst);
    // Set after the shift, because the new table begins at the insertion point itself.
    book->sst.position = at;
    book->sst.count = uint32_t(sst.texts.size());
    uint8_t scratch[kBiffRecordBuffer];
    // The SST is already in the stream, so its record buffer can serve as a second work area. The
    // finished EXTSST goes over the zeros at ext.
    return xls_write_EXTSST(&wb->pool, scratch, record, at, io, &ext);
}

/// Takes the FILEPASS record out of a decrypted workbook's globals, so that the copy is plain.
ResultCode DropFilepass(xls_file* wb) {
    const zuv_io* io = wb->book->io;
    for (uint32_t pos = 0;;) {
        uint16_t type = 0, length = 0;
        OSTX_TRY(gdw_read_header(io, pos, &type, &length));
        if (type == kBiffRecEof)
            return 0;
        if (type == 0x002F) {
            OSTX_TRY(iod_delete(gdw_io_stack_overlay(io), pos, 4u + length));
            return xls_shift_offsets(wb, pos + 4 + length, -int32_t(4 + length));
        }
        pos += 4u + length;
    }
}

// Hands the checker the positions the open workbook holds, so an offset that was not shifted after
// an edit shows up as a disagreement with the stream.
ResultCode Check(xls_file* wb, std::string* problem) {
    std::vector<xls_check_sheet> sheets;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* s = wb->sheets[i];
        // A sheet without book state still gets a zeroed entry, which keeps the list in step with
        // the sheet numbers.
        xls_check_sheet k{};
        if (s->book != nullptr) {
            k.boundsheet = s->book->boundsheet_pos;
            k.bof = s->book->bof_pos;
            k.index = s->book->index_pos;
            k.window2 = s->book->window2_pos;
            k.first_note = s->book->note_pos;
        }
        sheets.push_back(k);
    }
    xls_check_expect expect{wb->book->window1_pos, &wb->book->sst, sheets.data(),
                            uint32_t(sheets.size())};
    xls_check_report report{};
    ResultCode rc = xls_check_stream(&wb->pool, wb->book->io, &expect, &report);
    *problem = report.problem;
    return rc;
}

/// Writes bytes as the "Workbook" stream of a new compound file at path.
ResultCode WriteCompound(const Bytes& stream, const std::string& path) {
    Bytes file;
    struct Ctx {
        Bytes* bytes;
    } ctx{&file};
    zuv_io io{};
    io.read = [](void* c, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
        auto& v = *static_cast<Ctx*>(c)->bytes;
        // Testing the offset first keeps the subtraction from wrapping. With 10 bytes stored, a
        // read of 4 at offset 8 gives 2 bytes and kErrFileEnd.
        uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
        if (n)
            std::memcpy(buf, v.data() + off, n);
        if (n < len)
            *err = kErrFileEnd;
        return n;
    };
    io.write = [](void* c, const void* data, uint32_t len, uint32_t off, ResultCode*) {
        auto& v = *static_cast<Ctx*>(c)->bytes;
        // A write past the end grows the vector, with zeros in any gap. The sum is done in size_t
        // so that it cannot wrap at 32 bits.
        if (v.size() < size_t(off) + len)
            v.resize(size_t(off) + len);
        std::memcpy(v.data() + off, data, len);
        return len;
    };
    io.get_size = [](void* c) { return uint32_t(static_cast<Ctx*>(c)->bytes->size()); };
    io.change_size = [](void* c, uint32_t size) -> ResultCode {
        static_cast<Ctx*>(c)->bytes->resize(size);
        return 0;
    };
    io.ctx = &ctx;
    CountingMem mem;
    ole_open_params params{io, mem.mem, 1};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    OSTX_TRY(ole_open(&params, &ole, &root));
    static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
    ole_stream* st = nullptr;
    ResultCode rc = ole_create_stream(root, kName, &st);
    ResultCode err = 0;
    if (rc == 0 && !stream.empty() &&
        ole_write_stream(st, stream.data(), uint32_t(stream.size()), 0, &err) != stream.size())
        rc = err != 0 ? err : kErrFailed;
    // Closed on success and failure alike, from the inside out, and before the vector is saved, so
    // that anything written while closing is in the file.
    ole_close_stream(st);
    ole_close_storage(root);
    ole_close(ole);
    if (rc != 0)
        return rc;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return out ? 0 : kErrFailed;
}

/// The cells of every sheet as text, for comparing two opens.
std::vector<std::string> CellList(xls_file* wb) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_t* sheet = wb->sheets[i];
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        ResultCode err = 0;
        while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &err)) {
            // A formula is compared by its cached result. Its kind stays in the line, so one that
            // came back as a plain value would differ.
            const xls_basic_value_t* v = cell->value.kind == XLS_VALUE_FORMULA
                                             ? &cell->value.formula.cached
                                             : &cell->value.basic;
            std::string line =
                std::to_string(i) + ":" + std::to_string(cell->row) + ":" +
                std::to_string(cell->col) + ":" + std::to_string(cell->value.kind) + ":" +
                std::to_string(v->kind == XLS_BASIC_INTEGER ? XLS_BASIC_DOUBLE : v->kind) + ":";
            switch (v->kind) {
            case XLS_BASIC_INTEGER:
            case XLS_BASIC_DOUBLE: {
                // A whole number may come back as an RK integer: the number is what counts.
                const double number = v->kind == XLS_BASIC_INTEGER ? v->integer : v->number;
                uint64_t bits = 0;
                // Compares the exact bits, so no rounding in the text can hide a difference.
                // Integer 5 and double 5.0 give the same line.
                std::memcpy(&bits, &number, 8);
                line += std::to_string(bits);
                break;
            }
            case XLS_BASIC_STRING: {
                std::u16string t = TextOf(v->string);
                line += std::string(t.begin(), t.end());
                break;
            }
            case XLS_BASIC_ERROR:
                // An error cell stores its code in one byte, so the engine's own codes from 0x101
                // up cannot be kept. They are listed as 0x2A, #N/A, on both sides of the
                // comparison.
                line += std::to_string(
                    v->error == 0x101 || v->error == 0x102 || v->error >= 259 ? 0x2A : v->error);
                break;
            case XLS_BASIC_BOOL:
                line += std::to_string(v->boolean);
                break;
            default:
                break;
            }
            out.push_back(line);
            // The iterator hands out pinned cells, and v points into this one, so the pin is
            // dropped after the last use.
            gdw_cell_unpin(cell);
        }
    }
    return out;
}

TEST(XlsCellRoundTripCorpusPeer, WrittenCellsReadBackTheSame) {
    testsupport::ScopedDir dir;
    std::string pairs;
    int written = 0, failed = 0, copies = 0, read_only = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".xls")
            continue;
        Opened original(path);
        // Files that do not open as a binary workbook are passed over without a failure; the
        // minimum count at the end keeps this from emptying the test.
        if (original.rc != 0 || original.wb == nullptr || original.wb->book == nullptr ||
            original.wb->book->io == nullptr)
            continue;
        xls_file* wb = original.wb;
        SCOPED_TRACE(path);
        // A workbook with cells the engine cannot compute is open for reading only: never saved.
        if (wb->cells != nullptr && wb->cells->unsupported_info.count != 0) {
            ++read_only;
            continue;
        }
        NewSst sst;
        std::vector<xls_sheet_t*> worksheets;
        for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
            xls_sheet_t* sheet = wb->sheets[i];
            if (!IsWorksheet(sheet))
                continue;
            worksheets.push_back(sheet);
            gdw_cell_cache_it_t it{};
            gdw_cell_cache_init_it(&sheet->cells, &it);
            ResultCode err = 0;
            while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &err)) {
                // Formula results are left out, because a formula's text is stored in a STRING
                // record after it and not in the shared table.
                if (cell->value.kind == XLS_VALUE_PLAIN &&
                    cell->value.basic.kind == XLS_BASIC_STRING)
                    sst.Add(cell->value.basic.string);
                gdw_cell_unpin(cell);
            }
        }
        // The io already gives decrypted bytes, so a FILEPASS left in place would make a reader
        // decrypt them again.
        ResultCode rc = wb->book->encrypted ? DropFilepass(wb) : 0;
        if (rc == 0)
            rc = ReplaceSst(wb, sst);
        xls_write_cells_params params{NewSst::Of, &sst};
        for (xls_sheet_t* sheet : worksheets) {
            if (rc != 0)
                break;
            // Writing one sheet can move the sheets behind it. xls_shift_offsets is passed in to
            // keep the positions current, and index_pos is read afresh for each sheet.
            rc =
                xls_write_cells(wb, sheet, &wb->pool, wb->book->rec[0], &sheet->cells, wb->book->io,
                                sheet->book->index_pos, xls_shift_offsets, wb, &params);
        }
        if (rc != 0) {
            ++failed;
            ADD_FAILURE() << "writing the cells: 0x" << std::hex << rc;
            continue;
        }
        ++written;
        std::string problem;
        EXPECT_EQ(Check(wb, &problem), 0u) << problem;
        Bytes stream;
        EXPECT_EQ(Read(wb->book->io, &stream), 0u);
        // Copies are numbered and kept, because the xlrd comparison reads them after the loop.
        const std::string copy = dir / ("copy" + std::to_string(copies++) + ".xls");
        EXPECT_EQ(WriteCompound(stream, copy), 0u);
        Opened reopened(copy);
        EXPECT_EQ(reopened.rc, 0u);
        // The first open now holds the edits, so the expected cells come from a fresh open of the
        // source file.
        Opened again(path);
        if (reopened.rc != 0 || again.rc != 0)
            continue;
        const std::vector<std::string> got = CellList(reopened.wb), want = CellList(again.wb);
        if (got != want) {
            size_t i = 0;
            // Finds the first difference. Either list may be the shorter one, so both bounds are
            // tested here and again in the message.
            while (i < got.size() && i < want.size() && got[i] == want[i])
                ++i;
            ADD_FAILURE() << "cells differ at " << i << ": " << (i < got.size() ? got[i] : "(none)")
                          << " against " << (i < want.size() ? want[i] : "(none)");
        }
        pairs += path + "\t" + copy + "\n";
    }
    std::printf("%d workbooks written, %d open for reading only\n", written, read_only);
    // Guards against passing with a missing corpus or with most files skipped.
    EXPECT_GT(written, 150);
    EXPECT_EQ(failed, 0);
    const std::string list = dir / "pairs.txt";
    // The temporary stream closes at the end of the statement, so the list is on disk before the
    // script reads it.
    std::ofstream(list) << pairs;
    testsupport::RunResult r = testsupport::Run(
        {"/bin/sh", "-c",
         "/usr/bin/python3 " OSTX_SHEET_TESTS_DIR "/compare_xlrd_cells.py < '" + list + "'"},
        600);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::printf("%s", r.out.c_str());
}

} // namespace

} // namespace test_xls_cell_round_trip
