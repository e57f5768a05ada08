// Saving binary workbooks: what the new stream holds (model records at their places, shared
// strings once each, the sheets' own records), that the saved file reopens to the model before
// the save, and that the workbook goes on on the new file.
#include "xls-save-fixture.h"

#include "core/byte-order.h"
#include "core/safe-save.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/formats/xls-globals.h"

#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_xls_save {

namespace {

using namespace xlsbook;
using xlsnotes::OfType;
using xlssave_test::Snapshot;
using xlssave_test::WorkbookStream;

Bytes Label(uint32_t row, uint32_t col, const std::string& text) {
    return Rec(0x0204, Cat({CellHead(row, col), Str(text, false)}));
}

/// Gives the row a ROW record, as writing a cell does, so that the cell has a block to go in.
void NeedRow(xls_sheet_t* sheet, uint32_t row) {
    xls_file* wb = sheet->workbook;
    xls_book_t* book = wb->book;
    ASSERT_EQ(xls_write_ROW_v2(&wb->pool, book->rec[0], book->rec[1], book->io,
                               sheet->book->index_pos, row, nullptr, xls_shift_offsets, wb),
              0u);
}

void PutString(xls_sheet_t* sheet, uint32_t col, uint32_t row, const char16_t* text) {
    NeedRow(sheet, row);
    xls_value_t v{};
    xls_value_string(&v, ucs2_dup(reinterpret_cast<const uint16_t*>(text)));
    ASSERT_EQ(xls_sheet_store_cell(sheet, col, row, kXlsDefaultXf, &v), 0u);
}

void PutNumber(xls_sheet_t* sheet, uint32_t col, uint32_t row, double number) {
    NeedRow(sheet, row);
    xls_value_t v{};
    xls_value_double(&v, number);
    ASSERT_EQ(xls_sheet_store_cell(sheet, col, row, kXlsDefaultXf, &v), 0u);
}

/// Saves the workbook with the switch, checks its stream, reopens the saved bytes and expects
/// the same model; gives the saved file.
Bytes SaveAndReopen(Opened& book, const char16_t* password = nullptr) {
    const std::string before = Snapshot(book.wb);
    // The workbook goes on on the saved file, which must outlive it.
    static std::vector<std::unique_ptr<MemStore>> files;
    files.push_back(std::make_unique<MemStore>());
    MemStore& dest = *files.back();
    EXPECT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
    if (getenv("DUMP_SAVED"))
        testsupport::WriteAll(getenv("DUMP_SAVED"), dest.bytes);
    EXPECT_EQ(StreamProblem(book.wb), "");
    // The workbook reads the new file now.
    EXPECT_EQ(Snapshot(book.wb), before);
    Opened again(dest.bytes, password);
    EXPECT_EQ(again.rc, 0u);
    if (again.rc == 0) {
        EXPECT_EQ(Snapshot(again.wb), before);
        EXPECT_EQ(StreamProblem(again.wb), "");
    }
    return dest.bytes;
}

uint32_t Le32(const Bytes& s, size_t at) {
    return get_ule32(&s[at]);
}

/// The position of the first record of that type (the stream's size when there is none).
size_t First(const Bytes& s, uint16_t type) {
    auto found = OfType(s, type);
    if (found.empty()) {
        ADD_FAILURE() << "no record " << type;
        return s.size();
    }
    return found[0].pos;
}

struct SaveCase {
    const char* name;
    std::function<void(BookLayout&)> layout;
    std::function<void(xls_file*)> edit;
    std::function<void(const Bytes& stream)> check;
};

TEST(XlsSave, SavedStreamsReopenToTheModel) {
    const std::vector<SaveCase> cases = {
        {"two cells share one string",
         [](BookLayout& l) {
             l.cells = {{Label(0, 0, "same"), Label(1, 0, "same"), Label(2, 0, "other")}};
         },
         nullptr,
         [](const Bytes& s) {
             auto sst = OfType(s, 0x00FC);
             ASSERT_EQ(sst.size(), 1u);
             EXPECT_EQ(Le32(s, sst[0].pos + 4), 3u); // every string cell
             EXPECT_EQ(Le32(s, sst[0].pos + 8), 2u); // every distinct text
             EXPECT_EQ(OfType(s, 0x00FD).size(), 3u);
             EXPECT_EQ(OfType(s, 0x00FF).size(), 1u);
         }},
        {"strings past one record continue",
         [](BookLayout&) {},
         [](xls_file* wb) {
             for (uint32_t r = 0; r < 600; ++r) {
                 std::u16string text = u"a string long enough to fill " + std::u16string(1, u'A' + r % 26);
                 for (char c : std::to_string(r))
                     text.push_back(char16_t(c));
                 PutString(wb->sheets[0], 1, r, text.c_str());
             }
         },
         [](const Bytes& s) {
             auto sst = OfType(s, 0x00FC);
             ASSERT_EQ(sst.size(), 1u);
             EXPECT_EQ(Le32(s, sst[0].pos + 8), 600u);
             // A CONTINUE follows the full SST.
             const size_t next = sst[0].pos + 4 + sst[0].length;
             EXPECT_EQ(sst[0].length, 8224u);
             EXPECT_EQ(get_ule16(&s[next]), 0x003C);
         }},
        {"no pane without freeze or split, palette of no colours",
         [](BookLayout& l) { l.cells = {{Number(0, 0, 1.5)}}; },
         [](xls_file* wb) { wb->book->palette_count = 0; },
         [](const Bytes& s) {
             EXPECT_TRUE(OfType(s, 0x0041).empty());
             auto palette = OfType(s, 0x0092);
             ASSERT_EQ(palette.size(), 1u);
             EXPECT_EQ(palette[0].length, 2u);
             EXPECT_EQ(get_ule16(&s[palette[0].pos + 4]), 0u);
             // Nothing refers to another sheet: no SUPBOOK, no EXTERNSHEET.
             EXPECT_TRUE(OfType(s, 0x01AE).empty());
             EXPECT_TRUE(OfType(s, 0x0017).empty());
         }},
        {"references to another workbook only: no SUPBOOK of our own",
         [](BookLayout& l) {
             l.after = {Rec(0x01AE, Cat({U16(1), Str("\x01other.xls", false), Str("Data", false)})),
                        Rec(0x0017, Cat({U16(1), U16(0), U16(0), U16(0)}))};
         },
         nullptr,
         [](const Bytes& s) {
             auto supbooks = OfType(s, 0x01AE);
             ASSERT_EQ(supbooks.size(), 1u);
             auto extern_sheet = OfType(s, 0x0017);
             ASSERT_EQ(extern_sheet.size(), 1u);
             // The entry still names the other workbook's SUPBOOK (0).
             EXPECT_EQ(get_ule16(&s[extern_sheet[0].pos + 4]), 1u);
             EXPECT_EQ(get_ule16(&s[extern_sheet[0].pos + 6]), 0u);
         }},
        {"frozen rows keep their pane",
         [](BookLayout& l) {
             l.window2 = false;
             l.tail = {{Window2(0x06BE, 0, 0),
                        Rec(0x0041, Cat({U16(0), U16(2), U16(2), U16(0), U16(2)}))}};
         },
         nullptr,
         [](const Bytes& s) {
             auto pane = OfType(s, 0x0041);
             ASSERT_EQ(pane.size(), 1u);
             EXPECT_EQ(get_ule16(&s[pane[0].pos + 6]), 2u);
             // Before SELECTION, after WINDOW2.
             EXPECT_LT(OfType(s, 0x023E)[0].pos, pane[0].pos);
         }},
        {"two sheets, numbers, a formula and a new string",
         [](BookLayout& l) {
             l.sheets = {"First", "Second"};
             l.cells = {{Number(0, 0, 2), Formula(1, 0, ResultNumber(5), TokInt(5))},
                        {Label(0, 1, "kept")}};
         },
         [](xls_file* wb) { PutString(wb->sheets[1], 3, 40, u"typed \u00e9\u4e2d"); },
         [](const Bytes& s) {
             EXPECT_EQ(OfType(s, 0x0085).size(), 2u);
             EXPECT_EQ(OfType(s, 0x0809).size(), 3u);
             EXPECT_EQ(OfType(s, 0x0006).size(), 1u);
         }},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        BookLayout layout;
        c.layout(layout);
        Opened book(Workbook(Stream(layout)));
        ASSERT_EQ(book.rc, 0u);
        if (c.edit)
            c.edit(book.wb);
        const Bytes file = SaveAndReopen(book);
        const Bytes stream = WorkbookStream(file);
        // Globals first, each model record once, in the record order.
        auto bof = OfType(stream, 0x0809);
        ASSERT_FALSE(bof.empty());
        EXPECT_EQ(bof[0].pos, 0u);
        EXPECT_LT(First(stream, 0x0022), First(stream, 0x00E0));
        EXPECT_LT(First(stream, 0x00E0), First(stream, 0x0092));
        EXPECT_LT(First(stream, 0x0092), First(stream, 0x0085));
        EXPECT_LT(First(stream, 0x0085), First(stream, 0x008C));
        EXPECT_LT(First(stream, 0x008C), First(stream, 0x00FC));
        EXPECT_LT(First(stream, 0x00FC), First(stream, 0x00FF));
        if (c.check)
            c.check(stream);
    }
}

TEST(XlsSave, NewWorkbookHoldsOnlyTheWorkbookStream) {
    CountingMem mem;
    mem.available = 64u << 20;
    xls_pool pool{};
    pool.mem = mem.mem;
    xls_file* wb = nullptr;
    ASSERT_EQ(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr), 0u);
    PutNumber(wb->sheets[0], 2, 3, 42);
    PutString(wb->sheets[0], 0, 0, u"hello");
    const std::string before = Snapshot(wb);
    MemStore dest;
    ASSERT_EQ(xls_save_as(wb, &dest.io, XLS_SAVE_SWITCH), 0u);
    auto streams = xlssave_test::Streams(dest.bytes);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].first, "Workbook");
    EXPECT_EQ(StreamProblem(wb), "");
    {
        Opened again(dest.bytes);
        ASSERT_EQ(again.rc, 0u);
        EXPECT_EQ(Snapshot(again.wb), before);
    }
    // The workbook now has the saved file as its document: a second save copies it.
    PutNumber(wb->sheets[0], 0, 1, 7);
    const std::string after = Snapshot(wb);
    MemStore second;
    ASSERT_EQ(xls_save_as(wb, &second.io, XLS_SAVE_SWITCH), 0u);
    Opened third(second.bytes);
    ASSERT_EQ(third.rc, 0u);
    EXPECT_EQ(Snapshot(third.wb), after);
    xls_close(wb);
    EXPECT_EQ(mem.live, 0);
}

TEST(XlsSave, SecondSaveWorksOnTheFileOfTheFirst) {
    BookLayout layout;
    layout.cells = {{Label(0, 0, "one"), Label(1, 0, "two"), Number(2, 0, 3)}};
    Opened book(Workbook(Stream(layout)));
    ASSERT_EQ(book.rc, 0u);
    PutString(book.wb->sheets[0], 1, 0, u"three");
    MemStore first;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, first), 0u);
    const Bytes firstBytes = first.bytes;
    // Edits after the save go on over the new stream.
    PutString(book.wb->sheets[0], 2, 5, u"four");
    PutString(book.wb->sheets[0], 0, 1, u"one");
    const std::string before = Snapshot(book.wb);
    MemStore second;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, second), 0u);
    EXPECT_EQ(StreamProblem(book.wb), "");
    // The first file is only read by the second save.
    EXPECT_EQ(first.bytes, firstBytes);
    Opened again(second.bytes);
    ASSERT_EQ(again.rc, 0u);
    EXPECT_EQ(Snapshot(again.wb), before);
    const Bytes stream = WorkbookStream(second.bytes);
    auto sst = OfType(stream, 0x00FC);
    ASSERT_EQ(sst.size(), 1u);
    EXPECT_EQ(Le32(stream, sst[0].pos + 4), 4u);
    EXPECT_EQ(Le32(stream, sst[0].pos + 8), 3u);
}

TEST(XlsSave, SaveWithoutSwitchLeavesTheWorkbookOnItsFile) {
    BookLayout layout;
    layout.cells = {{Number(0, 0, 1)}};
    Opened book(Workbook(Stream(layout)));
    ASSERT_EQ(book.rc, 0u);
    const uint32_t bof = book.wb->sheets[0]->book->bof_pos;
    MemStore dest;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest, 0), 0u);
    EXPECT_EQ(book.wb->sheets[0]->book->bof_pos, bof);
    EXPECT_EQ(StreamProblem(book.wb), "");
    Opened again(dest.bytes);
    EXPECT_EQ(again.rc, 0u);
}

TEST(XlsSave, LockedWorkbookSavesAsAByteCopy) {
    BookLayout layout;
    layout.cells = {{Number(0, 0, 1)}};
    const Bytes file = Workbook(Stream(layout));
    Opened book(file);
    ASSERT_EQ(book.rc, 0u);
    // A formula the engine does not compute locks the workbook.
    xls_apos_sheet cell{};
    cell.sheet = book.wb->sheets[0];
    ASSERT_EQ(xls_wb_append_unsupported_cell(book.wb, cell), 0u);
    MemStore dest;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
    EXPECT_EQ(dest.bytes, file);
}

TEST(XlsSave, EmbeddedChartIsCopiedAndFoundAnew) {
    BookLayout layout;
    layout.sheets = {"Data", "Plot"};
    layout.cells = {{Number(0, 0, 1)}, {Number(3, 3, 4)}};
    layout.tail = {{}, xlsnotes::ChartDrawing()};
    Opened book(Workbook(Stream(layout)));
    ASSERT_EQ(book.rc, 0u);
    ASSERT_EQ(book.wb->sheets[1]->book->chart_info.count, 1u);
    const Bytes old = xlsnotes::Contents(book.wb);
    const uint32_t oldChart = book.wb->sheets[1]->book->charts[0];
    PutNumber(book.wb->sheets[0], 0, 7, 8);
    SaveAndReopen(book);
    const Bytes now = xlsnotes::Contents(book.wb);
    ASSERT_EQ(book.wb->sheets[1]->book->chart_info.count, 1u);
    const uint32_t chart = book.wb->sheets[1]->book->charts[0];
    EXPECT_EQ(get_ule16(&now[chart]), 0x0809);
    EXPECT_EQ(get_ule16(&now[chart + 6]), 0x0020);
    // The chart's substream, byte for byte.
    const Bytes chartBof = Bof(0x0020);
    const size_t length = chartBof.size() + 20 + 4;
    EXPECT_EQ(Bytes(now.begin() + chart, now.begin() + chart + long(length)),
              Bytes(old.begin() + oldChart, old.begin() + oldChart + long(length)));
}

TEST(XlsSave, ChartSheetIsCopiedByteForByte) {
    BookLayout layout;
    layout.sheets = {"Data", "Chart"};
    layout.cells = {{Number(0, 0, 1)}};
    layout.tail = {{}, {Rec(0x1002, Bytes(16, 0)), Rec(0x1033, {}), Rec(0x1034, {})}};
    Bytes stream = Stream(layout);
    // The second sheet becomes a chart sheet: its BOUNDSHEET's type and its BOF's.
    auto sheets = OfType(stream, 0x0085);
    ASSERT_EQ(sheets.size(), 2u);
    stream[sheets[1].pos + 4 + 5] = XLS_SHEET_CHART;
    const uint32_t bof = get_ule32(&stream[sheets[1].pos + 4]);
    stream[bof + 6] = 0x20;
    const Bytes chart(stream.begin() + bof, stream.end());
    Opened book(Workbook(stream));
    ASSERT_EQ(book.rc, 0u);
    PutNumber(book.wb->sheets[0], 2, 2, 5);
    const Bytes file = SaveAndReopen(book);
    const Bytes saved = WorkbookStream(file);
    const uint32_t at = book.wb->sheets[1]->book->bof_pos;
    ASSERT_LE(at + chart.size(), saved.size());
    EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + at + long(chart.size())), chart);
}

// A NAME record: options, the name, and the formula's tokens.
Bytes Name(const std::string& text, uint32_t itab, const Bytes& tokens) {
    return Rec(0x0018, Cat({U16(0), Bytes{0, uint8_t(text.size())}, U16(uint32_t(tokens.size())),
                            U16(0), U16(itab), U32(0), Bytes{0},
                            Bytes(text.begin(), text.end()), tokens}));
}

TEST(XlsSave, NameOfADeletedSheetKeepsItsNumber) {
    BookLayout layout;
    layout.sheets = {"Sheet1", "Sheet2"};
    // Name 1 belongs to Sheet2; name 2 is the workbook's; A1 uses name 2 (tName 2).
    layout.after = {Name("Local", 2, TokInt(1)), Name("Total", 0, TokInt(7))};
    layout.cells = {{Formula(0, 0, ResultNumber(7), Cat({Bytes{0x23}, U16(2), U16(0)}))}};
    Opened book(Workbook(Stream(layout)));
    ASSERT_EQ(book.rc, 0u);
    ASSERT_EQ(book.wb->name_info.count, 2u);
    // Sheet2 and its name are gone, as deleting the sheet leaves them.
    book.wb->names[0].sheet = XLS_SHEET_DELETED;
    xls_sheet_t* gone = book.wb->sheets[1];
    book.wb->sheet_info.count = 1;
    MemStore dest;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
    book.wb->sheets[1] = gone; // closed with the workbook
    book.wb->sheet_info.count = 2;
    Opened again(dest.bytes);
    ASSERT_EQ(again.rc, 0u);
    ASSERT_EQ(again.wb->name_info.count, 2u);
    EXPECT_EQ(xlssave_test::Narrow(again.wb->names[1].text), "Total");
    EXPECT_EQ(xlssave_test::Narrow(again.wb->names[0].text), "_Deleted1");
    EXPECT_EQ(again.wb->names[0].options & 0x0001, 0x0001u);
    const std::string snap = Snapshot(again.wb);
    EXPECT_NE(snap.find("=Total -> n7"), std::string::npos) << snap;
}

TEST(XlsSave, DamagedGlobalsRecordIsRefused) {
    BookLayout layout;
    Opened book(Workbook(Stream(layout)));
    ASSERT_EQ(book.rc, 0u);
    // A record announcing more than the stream holds, after the EOF of the globals is moved.
    const zuv_io* io = book.wb->book->io;
    const uint32_t window1 = book.wb->book->window1_pos;
    ASSERT_EQ(io_write_le16(io, window1 + 2, 0x3000), 0u);
    MemStore dest;
    EXPECT_EQ(xlssave_test::SaveTo(book.wb, dest), kErrXlsDamaged);
}

} // namespace

namespace {

std::vector<std::string> CorpusWorkbooks() {
    std::vector<std::string> out;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls")
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every corpus workbook that opens unlocked saves, and the saved file reopens to the model.
TEST(XlsSaveCorpus, SavedWorkbooksReopenToTheModel) {
    uint32_t saved = 0;
    for (const std::string& path : CorpusWorkbooks()) {
        Opened book(testsupport::ReadAll(path));
        if (book.rc != 0)
            continue;
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(book.wb, &unsupported);
        if (unsupported)
            continue;
        SCOPED_TRACE(path);
        const std::string before = Snapshot(book.wb);
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
        ASSERT_EQ(StreamProblem(book.wb), "");
        Opened again(dest.bytes);
        if (again.rc != 0 && getenv("DUMP_SAVED"))
            testsupport::WriteAll(getenv("DUMP_SAVED"), dest.bytes);
        ASSERT_EQ(again.rc, 0u);
        EXPECT_EQ(Snapshot(again.wb), before);
        EXPECT_EQ(StreamProblem(again.wb), "");
        // Every other stream of the file is kept as it was.
        // (in name order)
        auto old = xlssave_test::Streams(testsupport::ReadAll(path));
        auto now = xlssave_test::Streams(dest.bytes);
        // (the workbook stream by one name, whatever case the file gives it)
        for (auto* list : {&old, &now})
            for (auto& entry : *list)
                if (entry.first == "WORKBOOK" || entry.first == "workbook")
                    entry.first = "Workbook";
        std::sort(old.begin(), old.end());
        std::sort(now.begin(), now.end());
        ASSERT_EQ(old.size(), now.size());
        for (size_t i = 0; i < old.size(); ++i) {
            EXPECT_EQ(old[i].first, now[i].first);
            if (old[i].first != "Workbook") {
                EXPECT_EQ(old[i].second, now[i].second) << old[i].first;
            }
        }
        // A second save reads the first one's file: every stored position moved with it.
        MemStore second;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb, second), 0u);
        ASSERT_EQ(StreamProblem(book.wb), "");
        EXPECT_EQ(WorkbookStream(second.bytes), WorkbookStream(dest.bytes));
        ++saved;
    }
    EXPECT_GT(saved, 100u);
}

} // namespace

namespace {

// An RC4-encrypted workbook saves under its password: the saved file opens with it only.
TEST(XlsSaveCorpus, EncryptedWorkbookKeepsItsPassword) {
    Opened book(testsupport::ReadAll(testsupport::CorpusPath("poi/spreadsheet/password.xls")),
                u"password");
    ASSERT_EQ(book.rc, 0u);
    PutString(book.wb->sheets[0], 3, 2, u"edited under a password");
    PutNumber(book.wb->sheets[0], 4, 2, 12.5);
    const Bytes file = SaveAndReopen(book, u"password");
    {
        Opened wrong(file, u"wrong");
        EXPECT_EQ(wrong.rc, kErrXlsWrongPassword);
    }
    // The stream on disk is not the plain one: only BOF and FILEPASS stand in the clear.
    const Bytes stream = WorkbookStream(file);
    ASSERT_GT(stream.size(), 100u);
    EXPECT_EQ(get_ule16(&stream[20]), 0x002F);
    const Bytes plain = xlsnotes::Contents(book.wb);
    EXPECT_EQ(plain.size(), stream.size());
    EXPECT_NE(plain, stream);
    // Edited and saved again, still under the password.
    PutString(book.wb->sheets[0], 3, 3, u"second");
    SaveAndReopen(book, u"password");
}

} // namespace

namespace {

// The document as the module interface saves it: opened from its file, edited, saved through
// SafeSave's copy of it. Each native call of the save failing in turn must leave the file as it
// was, return the failure, and leave the workbook readable on its old file, where a later save
// succeeds.
void ExpectSaveFailuresHarmless(const Bytes& original, const char16_t* password) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "book.xls";
    testsupport::WriteAll(path, original);
    std::string expected;
    int failures = 0;
    auto op = [&]() -> ResultCode {
        VFile in;
        OSTX_TRY(in.Init(path.c_str()));
        OSTX_TRY(in.Open(VFile::kRead));
        CountingMem mem;
        mem.available = 64u << 20;
        xls_pool pool{};
        pool.mem = mem.mem;
        // The document's own scratch folder, for the plain copy of an encrypted workbook (a
        // failed removal leaves it behind there, not in the process's folder).
        testsupport::ScopedDir scratch;
        const std::string scratchPath = scratch.str();
        const std::u16string folder(scratchPath.begin(), scratchPath.end());
        pool.temp_folder = reinterpret_cast<const uint16_t*>(folder.c_str());
        zuv_io_get_from_vfile(&in, &pool.io);
        xls_file* wb = nullptr;
        OSTX_TRY(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                          reinterpret_cast<const uint16_t*>(password)));
        PutString(wb->sheets[0], 5, 1, u"saved through a copy");
        PutNumber(wb->sheets[0], 6, 1, 99);
        expected = Snapshot(wb);
        SafeSave save;
        ResultCode rc = save.Begin(path.c_str(), SafeSave::kCopyOld);
        zuv_io out{};
        if (rc == 0) {
            zuv_io_get_from_vfile(save.File(), &out);
            rc = xls_save_as(wb, &out, XLS_SAVE_SWITCH | XLS_SAVE_DESTINATION_IS_COPY);
            if (rc != 0) {
                ++failures;
                // Still on the old file, whole.
                EXPECT_EQ(StreamProblem(wb), "");
                EXPECT_EQ(Snapshot(wb), expected);
                MemStore again;
                EXPECT_EQ(xls_save_as(wb, &again.io, 0), 0u);
                Opened reopened(again.bytes, password);
                EXPECT_EQ(reopened.rc, 0u);
                if (reopened.rc == 0) {
                    EXPECT_EQ(Snapshot(reopened.wb), expected);
                }
            }
        }
        if (rc == 0)
            rc = save.Commit();
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
        return rc;
    };
    auto saved = [&] {
        Opened book(testsupport::ReadAll(path), password);
        ASSERT_EQ(book.rc, 0u);
        EXPECT_EQ(Snapshot(book.wb), expected);
    };
    const int points = testsupport::ExpectFailuresLeaveFileIntact(path, op, {}, saved);
    EXPECT_GT(points, 10);
    // Some failures hit the save itself, not only the open or the commit.
    EXPECT_GT(failures, 0);
}

TEST(XlsSaveCorpus, EachFailingCallLeavesTheFileAndTheWorkbook) {
    BookLayout layout;
    layout.sheets = {"One", "Two"};
    layout.cells = {{Label(0, 0, "a"), Number(1, 1, 2)}, {Label(2, 0, "b")}};
    ExpectSaveFailuresHarmless(Workbook(Stream(layout)), nullptr);
    ExpectSaveFailuresHarmless(
        testsupport::ReadAll(testsupport::CorpusPath("poi/spreadsheet/password.xls")),
        u"password");
}

} // namespace

} // namespace test_xls_save
