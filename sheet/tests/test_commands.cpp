// The command layer on package workbooks made in memory: typing, clearing, sheets, rows and
// columns as journaled commands, undo and redo groups, and the replay of a journal onto a fresh
// copy of the starting workbook, with failures injected into the journal and the memory.
#include "command-session.h"
#include "counting-mem.h"
#include "package-book.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"
#include "testsupport/faulty-io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace test_commands {

namespace {

using packagetest::PackageBook;

// A journal store in memory whose Nth write (1-based; 0 never) fails.
struct MemJournal {
    // The store's contents as UTF-16 code units, low byte first, which is how Text() reads them
    // back. Tests copy this vector from one journal to another to replay it elsewhere.
    std::vector<uint8_t> bytes;
    // Counted only while failWrite is set, because the check in write short-circuits. Tests set it
    // to 0 together with failWrite, so writes made while opening the session do not count.
    int writes = 0;
    int failWrite = 0;
    // The callbacks the command layer gets. They hold no state of their own and find the journal
    // through ctx.
    zuv_io io{};

    MemJournal() {
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            auto* self = static_cast<MemJournal*>(ctx);
            *error = 0;
            // Reading at or past the end is no error, just 0 bytes. The test also keeps the
            // subtraction below from wrapping round when the offset lies beyond the data.
            if (offset >= self->bytes.size())
                return 0;
            // A read that runs over the end is shortened: with 10 bytes stored, 8 asked for at
            // offset 6 give 4.
            const uint32_t n = std::min<uint32_t>(length, uint32_t(self->bytes.size() - offset));
            std::memcpy(buffer, self->bytes.data() + offset, n);
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode* error) -> uint32_t {
            auto* self = static_cast<MemJournal*>(ctx);
            *error = 0;
            // The counter moves on after the failing write, so the failure happens once: with
            // failWrite 3 the third write fails and the fourth goes through. The check stands
            // before the resize, so a failed write leaves the stored bytes as they were.
            if (self->failWrite && ++self->writes == self->failWrite) {
                *error = kErrFileDiskFull;
                return 0;
            }
            // A write grows the store when it has to but never shortens it: 4 bytes written at
            // offset 2 of 10 leave 10. Cutting the journal back takes change_size.
            if (self->bytes.size() < size_t(offset) + length)
                self->bytes.resize(size_t(offset) + length);
            std::memcpy(self->bytes.data() + offset, data, length);
            return length;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<MemJournal*>(ctx)->bytes.size());
        };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemJournal*>(ctx)->bytes.resize(size);
            return 0;
        };
        // The callbacks reach this object by its address, so it must stay where it is for as long
        // as a command object holds a copy of io.
        io.ctx = this;
    }
    // A copied io would still carry the ctx of the journal it came from, and the copy's reads and
    // writes would go there. To pass a journal on, tests copy bytes alone.
    MemJournal(const MemJournal&) = delete;
    MemJournal& operator=(const MemJournal&) = delete;

    // The journal as text (ASCII units narrowed, others as '?').
    std::string Text() const {
        std::string out;
        // Two bytes make one unit, the second being the high one: 0x41 0x00 gives 'A'. An odd byte
        // at the end is left out.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const uint16_t u = uint16_t(bytes[i] | bytes[i + 1] << 8);
            out += u < 0x80 ? char(u) : '?';
        }
        return out;
    }
    // A line counts once its '\n' is there; text after the last '\n' is dropped. The line counts
    // in the tests therefore mean complete records, with the open_file line at index 0.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::string line;
        for (char c : Text()) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return out;
    }
};

// The no-view rule of row heights: six fifths of the tallest font of the row's cells.
ResultCode SixFifths(void*, xls_sheet_t* sheet, uint32_t row, uint32_t first, uint32_t last,
                     uint32_t* height) {
    // The starting height also serves rows whose cells report no taller font: 200 * 6 / 5 gives
    // 240. A font of 400 gives 480, the number the wrapping test expects.
    uint32_t tallest = 200;
    // The row number 0xFFFFFFFF stands for no row in particular: no cell is read and the height
    // comes from the starting value alone.
    if (row != 0xFFFFFFFFu)
        for (uint32_t col = first; col <= last && col <= 255; ++col) {
            xls_read_cell_info info(XLS_READ_FONT);
            OSTX_TRY(xls_read_cell(sheet, col, row, &info, nullptr));
            if (info.font)
                tallest = std::max<uint32_t>(tallest, info.font->height);
        }
    *height = tallest * 6 / 5;
    return kResultOk;
}

// Widens char by char without decoding, so it is right for ASCII text only.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A null pointer gives an empty string. Units from 0x80 up all become '?', so two texts that
// differ only in such characters look the same in a snapshot.
std::string Narrow(const uint16_t* t) {
    std::string out;
    for (; t && *t; ++t)
        out += *t < 0x80 ? char(*t) : '?';
    return out;
}

// The pointer borrows the string's buffer. A temporary such as U16(u"Moved") lasts to the end of
// the full expression, which is enough for a call's argument but not for a pointer kept in a
// record; the tests give those a named string.
const uint16_t* U16(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// A workbook, its journal and the command object over both.
struct Session {
    PackageBook book;
    MemJournal journal;
    // The command layer's memory, apart from the workbook's own. Close() checks that nothing of it
    // is still live.
    CountingMem mem;
    xls_cmd* cmd = nullptr;
    const std::u16string path = u"/docs/book.xlsx";

    // With open false the command object is not made yet, so a test can first fill journal.bytes
    // or set the journal's store and then call Open(). The store parameter here picks how the
    // workbook keeps its cells; it hides the member of the same name, which is the journal's
    // store.
    explicit Session(bool open = true, evaltest::CellStore store = evaltest::CellStore::Plain)
        : book(store) {
        if (open)
            Open();
    }
    // Close() may have run before, as in FileSession; cmd is null by then, and the check for live
    // memory is simply made again.
    ~Session() { Close(); }
    /// The journal's store when not the one in memory.
    const zuv_io* store = nullptr;

    // The order matters: the command object has to be connected to the workbook before
    // xls_do_open_file, because that call may replay the journal onto it. A journal recorded under
    // the same checksum is replayed, while another checksum starts a new one. Journals from
    // sessions opened with the default 7 must therefore be reopened with 7.
    void Open(uint32_t checksum = 7) {
        xls_cmd_params params{};
        params.journal_io = store ? *store : journal.io;
        params.mem = mem.mem;
        EXPECT_EQ(kResultOk, xls_cmd_open(&params, &cmd, SixFifths, nullptr));
        xls_cmd_connect(cmd, book.wb);
        EXPECT_EQ(kResultOk, xls_do_open_file(cmd, U16(path), checksum, true));
    }
    void Close() {
        xls_cmd_close(cmd);
        cmd = nullptr;
        EXPECT_EQ(0, mem.live);
    }

    // The edit and clear commands take no cell, they work on the selection of the active sheet, so
    // both are set here first. An empty b1 selects the single cell a1, and the corners are passed
    // on in the order given.
    ResultCode Select(const std::string& a1, const std::string& b1 = "", int si = 0) {
        const cell_t a = packagetest::At(a1);
        const cell_t b = packagetest::At(b1.empty() ? a1 : b1);
        OSTX_TRY(xls_set_active_sheet(book.wb, book.sheet(si)));
        return xls_sheet_set_sel(book.sheet(si), a.col, a.row, b.col, b.row);
    }
    // Goes the way of a user's typing: select, then edit. A selection that fails ends the call
    // before anything is journaled.
    ResultCode Type(const std::string& a1, const std::u16string& text, int si = 0,
                    xls_parser_error_t* error = nullptr) {
        OSTX_TRY(Select(a1, "", si));
        return xls_do_edit_cell(cmd, U16(text), int32_t(text.size()), error);
    }
    ResultCode Clear(const std::string& a1, const std::string& b1, int si = 0) {
        OSTX_TRY(Select(a1, b1, si));
        return xls_do_clear_cells(cmd);
    }
    // Formula-bar text of a cell ("none" when it has no value).
    std::string Bar(const std::string& a1, int si = 0) { return BarOf(book.wb, a1, si); }
    // Needs a workbook but no session, which lets Snapshot() read cells from a bare xls_file.
    static std::string BarOf(xls_file* wb, const std::string& a1, int si = 0) {
        return cmdtest::CmdSession::BarOf(wb, a1, si);
    }
    std::string Format(const std::string& a1, int si = 0) {
        const cell_t at = packagetest::At(a1);
        xls_read_cell_info info(XLS_READ_FORMAT);
        EXPECT_EQ(kResultOk, xls_read_cell(book.sheet(si), at.col, at.row, &info, nullptr));
        return Narrow(info.format_text);
    }
    // Gives a cell a number format without a value.
    void SetFormat(const std::string& a1, const std::u16string& format) {
        // Written straight to the sheet and not through a command, so the journal gets no line for
        // it. Tests that count lines rely on that; a test that compares with a replay must not use
        // it, as the fresh workbook would lack the format.
        const cell_t at = packagetest::At(a1);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_NUMFMT;
        info.numfmt = U16(format);
        ASSERT_EQ(kResultOk, gdw_write_cell(book.sheet(), at.col, at.row, &info, nullptr));
    }
    std::vector<std::string> SheetNames() { return NamesOf(book.wb); }
    static std::vector<std::string> NamesOf(xls_file* wb) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < xls_sheet_count(wb); ++i)
            out.push_back(Narrow(xls_sheet_name(wb, int32_t(i))));
        return out;
    }
};

// Everything the replay must bring back: sheet names in order and, cell by cell, the
// formula-bar texts and number formats (an empty cell counts as none).
std::string Snapshot(xls_file* wb) {
    // Builds one line of text to compare: a first sheet with 5% typed into A2 gives "[Sheet1]
    // A2=5%|0%". Formulas appear as their text, not as their results.
    std::string out;
    for (uint32_t si = 0; si < xls_sheet_count(wb); ++si) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(si));
        out += "[" + Narrow(xls_sheet_name(sheet)) + "]";
        xls_orange used{};
        EXPECT_EQ(kResultOk, xls_sheet_dimensions(sheet, &used));
        for (uint32_t r = 0; r <= used.last_row; ++r)
            for (uint32_t c = 0; c <= used.last_col; ++c) {
                std::string a1 = std::string(1, char('A' + c % 26)) + std::to_string(r + 1);
                // The name above has a single letter, so columns past Z are left out: column 26
                // would otherwise be read as A again. Tests that compare snapshots should keep
                // their cells within A to Z.
                if (c >= 26)
                    continue;
                const std::string bar = Session::BarOf(wb, a1, int(si));
                xls_read_cell_info info(XLS_READ_FORMAT);
                EXPECT_EQ(kResultOk, xls_read_cell(sheet, c, r, &info, nullptr));
                const std::string fmt = Narrow(info.format_text);
                if (bar != "none" || fmt != "General")
                    out += " " + a1 + "=" + bar + "|" + fmt;
            }
    }
    return out;
}

// ---- Typing ----

struct TypingCase {
    const char* name;
    const char16_t* format; // the cell's format before typing; null: none set
    const char16_t* typed;
    const char* bar; // formula-bar text afterwards
    // The cell's number format after typing, which may come from the typed text: 5% turns a
    // General cell into a 0% one.
    const char* numberFormat;
};

// The cell's format takes part in reading the text. In a 0% cell a typed 7 means 7%, not 700%,
// while a date typed into a d-mmm-yy cell is read as a date without changing the format to the one
// typed.
TEST(Commands, TypingReadsTheTextUnderTheCellsOwnFormat) {
    const TypingCase cases[] = {
        {"general number", nullptr, u"12.5", "12.5", "General"},
        {"general takes the percent typed", nullptr, u"5%", "5%", "0%"},
        {"percent cell re-reads a plain number", u"0%", u"7", "7%", "0%"},
        {"date cell keeps its own date format", u"d-mmm-yy", u"3/4/2020", "3/4/2020", "d-mmm-yy"},
        {"formula under a percent format", u"0%", u"=1/4", "=1/4", "0%"},
        {"text", nullptr, u"hello", "hello", "General"},
    };
    for (const TypingCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        Session s;
        if (tc.format)
            s.SetFormat("B2", tc.format);
        ASSERT_EQ(kResultOk, s.Type("B2", tc.typed));
        EXPECT_EQ(tc.bar, s.Bar("B2"));
        EXPECT_EQ(tc.numberFormat, s.Format("B2"));
        // One open_file line and one edit_cell line, and undo takes the cell back.
        ASSERT_EQ(2u, s.journal.Lines().size());
        // rfind with position 0 can match only at the start of the line, so 0 means the line
        // begins with the keyword, and any other line gives npos.
        EXPECT_EQ(0, s.journal.Lines()[1].rfind("edit_cell", 0));
        ASSERT_EQ(kResultOk, xls_undo(s.cmd));
        EXPECT_EQ("none", s.Bar("B2"));
    }
}

// The formula lacks its closing parenthesis. The refusal must come before anything is written: A1
// keeps its 1 and the journal its text. The returned code is the one xls_cmd_parse_error_code
// gives for 6, as the next test shows.
TEST(Commands, ParseErrorGivesItsCodeAndSpanAndJournalsNothing) {
    Session s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    const std::string before = s.journal.Text();
    xls_parser_error_t error{};
    EXPECT_EQ(ResultCode(0x07371745), s.Type("A1", u"=SUM(1,2", 0, &error));
    EXPECT_NE(0u, error.code);
    EXPECT_LE(0, error.start);
    EXPECT_LE(error.start, error.end);
    EXPECT_EQ(before, s.journal.Text());
    EXPECT_EQ("1", s.Bar("A1"));
}

// From 1 to 12 the checked codes rise with the parser's number: 1 gives 0x07371740, 6 gives
// 0x07371745 and 12 gives 0x0737174B. 13 lies outside that run with a code of its own, and numbers
// below or above the range share 0x073717FF.
TEST(Commands, ParseErrorCodesMapInOrder) {
    EXPECT_EQ(ResultCode(0x07371740), xls_cmd_parse_error_code(1));
    EXPECT_EQ(ResultCode(0x07371745), xls_cmd_parse_error_code(6));
    EXPECT_EQ(ResultCode(0x0737174B), xls_cmd_parse_error_code(12));
    EXPECT_EQ(ResultCode(0x07371751), xls_cmd_parse_error_code(13));
    EXPECT_EQ(ResultCode(0x073717FF), xls_cmd_parse_error_code(0));
    EXPECT_EQ(ResultCode(0x073717FF), xls_cmd_parse_error_code(14));
}

TEST(Commands, TypingIntoAWrappingCellFitsItsRow) {
    struct Case {
        const char* name;
        uint8_t wrap;
        bool grows;
    } cases[] = {{"wrapping", XLS_FMT_WRAP_ON, true}, {"not wrapping", 0, false}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Session s;
        xls_format_cell_p tall{};
        tall.height = 400;
        tall.prot_wrap = tc.wrap;
        // The format is set past the command layer, so the height read next is the one from before
        // the typing. Row index 4 is row 5.
        ASSERT_EQ(kResultOk, s.book.Format("C5", tall));
        uint32_t before = 0, after = 0;
        ASSERT_EQ(kResultOk, xls_get_row_height(s.book.sheet(), 4, &before, nullptr));
        ASSERT_EQ(kResultOk, s.Type("C5", u"tall words"));
        ASSERT_EQ(kResultOk, xls_get_row_height(s.book.sheet(), 4, &after, nullptr));
        // The wrapping cell's row is fitted by SixFifths: 400 * 6 / 5 = 480. Without wrapping the
        // row must keep the height it had, even though its font is just as tall.
        EXPECT_EQ(tc.grows ? 480u : before, after);
    }
}

// ---- Clearing ----

TEST(Commands, ClearAndItsUndoBringFormulasBackAndKeepFormats) {
    Session s;
    s.SetFormat("B1", u"0.00");
    ASSERT_EQ(kResultOk, s.Type("A1", u"3"));
    ASSERT_EQ(kResultOk, s.Type("B1", u"4"));
    ASSERT_EQ(kResultOk, s.Type("C1", u"=A1+B1"));
    ASSERT_EQ(kResultOk, s.Type("A3", u"=C1*2"));
    // A1:C2 takes in both the formula in C1 and its inputs. A3 lies outside and uses C1, so the
    // undo has to bring back cells that depend on one another and leave A3's own formula intact.
    ASSERT_EQ(kResultOk, s.Clear("A1", "C2"));
    EXPECT_EQ("none", s.Bar("A1"));
    EXPECT_EQ("none", s.Bar("C1"));
    EXPECT_EQ("0.00", s.Format("B1"));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("3", s.Bar("A1"));
    EXPECT_EQ("4", s.Bar("B1"));
    EXPECT_EQ("0.00", s.Format("B1"));
    EXPECT_EQ("=A1+B1", s.Bar("C1"));
    EXPECT_EQ("=C1*2", s.Bar("A3"));
}

TEST(Commands, ClearingAnEmptyRangeJournalsAnEmptyListAndDropsTheClipboard) {
    Session s;
    // Set by hand to stand for a pending copy. The clear must end it although the range holds no
    // values and there is nothing to clear.
    s.cmd->copy_pending = 1;
    // The corners come in reverse, bottom right first; the command has to take them in that order
    // too.
    ASSERT_EQ(kResultOk, s.Clear("D4", "B2"));
    EXPECT_EQ(1, xls_cmd_nothing_to_paste(s.cmd));
    ASSERT_EQ(2u, s.journal.Lines().size());
    EXPECT_EQ(0, s.journal.Lines()[1].rfind("clear_cells", 0));
}

// A clear stopped by a locked cell takes back the cells it had cleared and journals nothing.
TEST(Commands, ClearStoppedPartWayPutsTheClearedCellsBack) {
    Session s;
    xls_format_cell_p unlocked{};
    unlocked.prot_wrap = XLS_FMT_LOCKED_OFF;
    ASSERT_EQ(kResultOk, s.book.Format("A1", unlocked));
    ASSERT_EQ(kResultOk, s.book.Format("B1", unlocked));
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Type("B1", u"=A1+1"));
    ASSERT_EQ(kResultOk, s.Type("C1", u"locked"));
    // Protection is switched on after the typing, because C1 keeps its lock and must get its text
    // first. A1 and B1 were unlocked above, so the clear can take them before C1 stops it.
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(s.book.sheet(), 1));
    const std::string before = s.journal.Text();
    EXPECT_EQ(ResultCode(0x07371719), s.Clear("A1", "C1"));
    EXPECT_EQ("1", s.Bar("A1"));
    EXPECT_EQ("=A1+1", s.Bar("B1"));
    EXPECT_EQ("locked", s.Bar("C1"));
    EXPECT_EQ(before, s.journal.Text());
}

// ---- Sheets ----

TEST(Commands, RenamesRefusedByTheNameRulesAreNotJournaled) {
    struct Case {
        // The long name has 32 characters, one more than a worksheet name may have. Each refused
        // name breaks a different rule and has its own result code.
        const char16_t* name;
        ResultCode rc;
    } cases[] = {
        {u"", 0x0737170A},
        {u"a:b", 0x0737170C},
        {u"1234567890123456789012345678901x", 0x0737170D},
        {u"sheet2", 0x0737170B}, // another sheet's name, case ignored
        {u"Costs", kResultOk},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(Narrow(U16(tc.name)));
        Session s;
        // Taken after opening, so it already holds the open_file line; a refused rename must add
        // nothing to it.
        const std::string before = s.journal.Text();
        EXPECT_EQ(tc.rc, xls_do_rename_sheet(s.cmd, s.book.sheet(0), U16(tc.name)));
        if (tc.rc != kResultOk) {
            EXPECT_EQ(before, s.journal.Text());
            EXPECT_EQ("Sheet1", s.SheetNames()[0]);
        } else {
            EXPECT_EQ("Costs", s.SheetNames()[0]);
            ASSERT_EQ(kResultOk, xls_undo(s.cmd));
            EXPECT_EQ("Sheet1", s.SheetNames()[0]);
        }
    }
}

// The workbook starts with three sheets, so position 3 appends and position 1 puts the new sheet
// before Sheet2. The second one is called Sheet5 and not Sheet2: the number is the next one free,
// whatever the position. The sheet inserted last becomes the active one.
TEST(Commands, SheetsInsertedAtTheEndAndBeforeASheet) {
    Session s;
    ASSERT_EQ(kResultOk, xls_do_insert_sheet(s.cmd, 3, nullptr));
    ASSERT_EQ(kResultOk, xls_do_insert_sheet(s.cmd, 1, nullptr));
    EXPECT_EQ((std::vector<std::string>{"Sheet1", "Sheet5", "Sheet2", "Sheet3", "Sheet4"}),
              s.SheetNames());
    EXPECT_EQ("Sheet5", Narrow(xls_sheet_name(xls_get_active_sheet(s.book.wb))));
    // Not undoable, and nothing older can be undone either.
    EXPECT_EQ(kErrCannotUndo, xls_undo(s.cmd));
    EXPECT_EQ(1, xls_cmd_nothing_to_undo(s.cmd));
}

TEST(Commands, DeletingTheClipboardSheetDropsTheCopy) {
    Session s;
    s.cmd->copy_pending = 1;
    // The copy is tied to this sheet. Deleting the third sheet leaves it pending; deleting this
    // one must end it, since its source is gone.
    s.cmd->clip_sheet = s.book.sheet(0);
    ASSERT_EQ(kResultOk, xls_do_delete_sheet(s.cmd, s.book.sheet(2)));
    EXPECT_EQ(0, xls_cmd_nothing_to_paste(s.cmd));
    ASSERT_EQ(kResultOk, xls_do_delete_sheet(s.cmd, s.book.sheet(0)));
    EXPECT_EQ(1, xls_cmd_nothing_to_paste(s.cmd));
    // The last sheet cannot go, and the refusal leaves no line behind.
    const std::string before = s.journal.Text();
    // Two of the three sheets are gone, so index 0 is now the one that was Sheet2 and the last one
    // left.
    EXPECT_NE(kResultOk, xls_do_delete_sheet(s.cmd, s.book.sheet(0)));
    EXPECT_EQ(before, s.journal.Text());
}

// ---- Rows and columns ----

TEST(Commands, RowsAndColumnsInsertedAndDeletedBlockUndo) {
    struct Case {
        const char* name;
        bool insert;
        // Exactly one of the two is a position counted from 0, and -1 marks the direction not
        // used. Two rows inserted at 0 push B2 down to B4, and one column deleted at 0 pulls it to
        // A2.
        int32_t row, col;
        const char* a1; // where the typed 5 ends up
    } cases[] = {
        {"insert rows", true, 0, -1, "B4"},
        {"insert columns", true, -1, 0, "D2"},
        {"delete rows", false, 0, -1, "B1"},
        {"delete columns", false, -1, 0, "A2"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Session s;
        ASSERT_EQ(kResultOk, s.Type("B2", u"5"));
        ASSERT_EQ(kResultOk, tc.insert
                                 ? xls_do_insert_cells(s.cmd, s.book.sheet(), tc.row, tc.col,
                                                       tc.insert ? 2 : 1)
                                 : xls_do_delete_cells(s.cmd, s.book.sheet(), tc.row, tc.col, 1));
        EXPECT_EQ("5", s.Bar(tc.a1));
        ASSERT_EQ(kResultOk, s.Type("F9", u"1"));
        ASSERT_EQ(kResultOk, xls_undo(s.cmd));
        // The edit in F9 came after the structural command and can be undone; the next undo meets
        // the insertion or deletion and is refused with kErrCannotUndo. That differs from
        // kErrNothingToUndo, which is the answer when no command is left.
        EXPECT_EQ(kErrCannotUndo, xls_undo(s.cmd));
        EXPECT_EQ(1, xls_cmd_nothing_to_undo(s.cmd));
        EXPECT_EQ("5", s.Bar(tc.a1));
    }
    // A call has to name either a row or a column: both together are refused, and so is neither.
    Session s;
    EXPECT_EQ(kErrFailed, xls_do_insert_cells(s.cmd, s.book.sheet(), 1, 1, 1));
    EXPECT_EQ(kErrFailed, xls_do_delete_cells(s.cmd, s.book.sheet(), -1, -1, 1));
}

TEST(Commands, DeleteCellsRecordsSizesAndValues) {
    Session s;
    ASSERT_EQ(kResultOk, s.Type("A2", u"8"));
    ASSERT_EQ(kResultOk, s.Type("C3", u"x"));
    // Two rows from index 1 are rows 2 and 3, which hold the 8 and the x. Their contents must be
    // in the journal line.
    ASSERT_EQ(kResultOk, xls_do_delete_cells(s.cmd, s.book.sheet(), 1, -1, 2));
    const std::string line = s.journal.Lines().back();
    EXPECT_EQ(0, line.rfind("delete_cells", 0)) << line;
    EXPECT_NE(std::string::npos, line.find("8")) << line;
    EXPECT_NE(std::string::npos, line.find("x")) << line;
}

// ---- Undo and redo ----

TEST(Commands, NothingToUndoOrRedoAfterOpeningAndAfterASave) {
    Session s;
    EXPECT_EQ(kErrNothingToUndo, xls_undo(s.cmd));
    EXPECT_EQ(kErrNothingToRedo, xls_redo_undo(s.cmd));
    EXPECT_EQ(1, xls_cmd_nothing_to_undo(s.cmd));
    EXPECT_EQ(1, xls_cmd_nothing_to_redo(s.cmd));
    EXPECT_EQ(0, xls_was_doc_changed(s.cmd));
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"2"));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ(1, xls_was_doc_changed(s.cmd));
    EXPECT_EQ(0, xls_cmd_nothing_to_redo(s.cmd));
    // A save makes the journal start afresh: one line is left, the workbook counts as unchanged,
    // and both the done edit and the undone one are out of reach.
    ASSERT_EQ(kResultOk, xls_flash_log_after_save(s.cmd, U16(s.path), 9));
    EXPECT_EQ(1u, s.journal.Lines().size());
    EXPECT_EQ(0, xls_was_doc_changed(s.cmd));
    EXPECT_EQ(1, xls_cmd_nothing_to_undo(s.cmd));
    EXPECT_EQ(1, xls_cmd_nothing_to_redo(s.cmd));
    EXPECT_EQ(kErrNothingToUndo, xls_undo(s.cmd));
}

TEST(Commands, UndoUndoRedoRedoRestoresAndANewCommandEndsRedo) {
    Session s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Type("A1", u"2"));
    ASSERT_EQ(kResultOk, s.Type("A1", u"3"));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("1", s.Bar("A1"));
    ASSERT_EQ(kResultOk, xls_redo_undo(s.cmd));
    EXPECT_EQ("2", s.Bar("A1"));
    ASSERT_EQ(kResultOk, xls_redo_undo(s.cmd));
    EXPECT_EQ("3", s.Bar("A1"));
    EXPECT_EQ(kErrNothingToRedo, xls_redo_undo(s.cmd));
    const auto lines = s.journal.Lines();
    // One open_file line, three edits, two undos and two redos. Undo and redo append lines of
    // their own and leave the edits' lines in place, so the lines to compare start at index 4.
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ((std::vector<std::string>{"undo", "undo", "redo_undo", "redo_undo"}),
              std::vector<std::string>(lines.begin() + 4, lines.end()));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ(0, xls_cmd_nothing_to_redo(s.cmd));
    // The new command ends the redo that was still open a moment ago. A1 therefore stays at 2, and
    // the 3 cannot come back.
    ASSERT_EQ(kResultOk, s.Type("B1", u"x"));
    EXPECT_EQ(1, xls_cmd_nothing_to_redo(s.cmd));
    EXPECT_EQ(kErrNothingToRedo, xls_redo_undo(s.cmd));
    EXPECT_EQ("2", s.Bar("A1"));
}

// A copy line written straight into the journal goes with the command before it.
TEST(Commands, ClipboardRecordsJoinTheNextCommandsGroup) {
    Session s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    log_cmd copy{};
    copy.kind = log_cmd_copy2;
    // The record below points into this string, and both sessions of the test write that record,
    // so the string has to outlive them.
    std::u16string name = u"Sheet1";
    copy.clip.sheet = const_cast<uint16_t*>(U16(name));
    ASSERT_EQ(kResultOk, xls_write_log(s.cmd->journal, xls_get_eof_pos(s.cmd->journal), &copy));
    // Writing to the journal directly does not move the command layer's position. Without this
    // step the undo would start before the copy line and not see it.
    s.cmd->current_pos = xls_get_eof_pos(s.cmd->journal);
    s.cmd->copy_pending = 1;
    // The inner expression turns a nonzero answer into 0, so the check passes when the document
    // counts as changed.
    EXPECT_EQ(0, xls_was_doc_changed(s.cmd) == 0 ? 1 : 0); // the edit counts, the copy not
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("none", s.Bar("A1"));
    EXPECT_EQ(1, xls_cmd_nothing_to_paste(s.cmd));
    // The number counts the records of the group, here the copy and the edit before it. A group of
    // a single record is written without a number, as plain "undo".
    EXPECT_EQ("undo 2", s.journal.Lines().back());
    ASSERT_EQ(kResultOk, xls_redo_undo(s.cmd));
    EXPECT_EQ("1", s.Bar("A1"));
    EXPECT_EQ(1, xls_cmd_nothing_to_paste(s.cmd)); // a redo brings no copy back
    EXPECT_EQ("redo_undo 2", s.journal.Lines().back());

    // Only a copy after opening: nothing to undo.
    Session t;
    ASSERT_EQ(kResultOk, xls_write_log(t.cmd->journal, xls_get_eof_pos(t.cmd->journal), &copy));
    t.cmd->current_pos = xls_get_eof_pos(t.cmd->journal);
    EXPECT_EQ(kErrNothingToUndo, xls_undo(t.cmd));
    EXPECT_EQ(1, xls_cmd_nothing_to_undo(t.cmd));
    EXPECT_EQ(0, xls_was_doc_changed(t.cmd));
}

// An undo or redo that cannot be applied changes nothing: not the workbook, not the journal, not
// the current position.
TEST(Commands, FailingUndoAndRedoLeaveEverythingAsItWas) {
    Session s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1", 1));
    ASSERT_EQ(kResultOk, s.Type("A1", u"2", 1));
    // The sheet the edit names goes by another name now, behind the journal's back.
    ASSERT_EQ(kResultOk, xls_set_sheet_name(s.book.sheet(1), U16(u"Moved")));
    const std::string journal = s.journal.Text();
    const uint32_t pos = s.cmd->current_pos;
    EXPECT_EQ(kErrFailed, xls_undo(s.cmd));
    EXPECT_EQ(journal, s.journal.Text());
    EXPECT_EQ(pos, s.cmd->current_pos);
    EXPECT_EQ("2", s.Bar("A1", 1));

    // The old name is put back just long enough for one undo to work, which leaves something to
    // redo; the second rename then makes that redo fail in the same way.
    ASSERT_EQ(kResultOk, xls_set_sheet_name(s.book.sheet(1), U16(u"Sheet2")));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    ASSERT_EQ(kResultOk, xls_set_sheet_name(s.book.sheet(1), U16(u"Moved")));
    const std::string undone = s.journal.Text();
    const uint32_t undonePos = s.cmd->current_pos;
    EXPECT_EQ(kErrFailed, xls_redo_undo(s.cmd));
    EXPECT_EQ(undone, s.journal.Text());
    EXPECT_EQ(undonePos, s.cmd->current_pos);
    EXPECT_EQ("1", s.Bar("A1", 1));
    // The failed redo must not use up the undone edit: it can still be redone.
    EXPECT_EQ(0, xls_cmd_nothing_to_redo(s.cmd));
}

// ---- The executor ----

TEST(Commands, ExecutorAnswersForKindsItDoesNotApply) {
    Session s;
    log_cmd r{};
    xls_parser_error_t error{};
    // Kinds the executor has nothing to do for count as done, an unknown number like 1000
    // included, so they do not stop a caller that works through records.
    for (int32_t kind : {26, 1000}) {
        r.kind = kind;
        EXPECT_EQ(kResultOk, xls_cmd_execute(s.cmd, &r, &error, nullptr)) << kind;
    }
    // Undo records, and chart records naming no data sheet.
    for (int32_t kind : {1, 2, 24, 25}) {
        r.kind = kind;
        EXPECT_EQ(kErrFailed, xls_cmd_execute(s.cmd, &r, &error, nullptr)) << kind;
    }
    // The range commands name a sheet: a record naming none is refused both ways.
    for (int32_t kind : {11, 14, 15, 16, 17, 18, 19, 20, 21, 23}) {
        // A fresh record for each kind, so that no field set for an earlier one can stand in for
        // the missing sheet name.
        log_cmd k{};
        k.kind = kind;
        EXPECT_EQ(kErrFailed, xls_cmd_execute(s.cmd, &k, &error, nullptr)) << kind;
        // For kinds 14 and 15 the test checks the forward direction alone.
        if (kind != 14 && kind != 15) {
            EXPECT_EQ(kErrFailed, xls_cmd_execute_inverse(s.cmd, &k)) << kind;
        }
    }
    std::u16string missing = u"Nowhere";
    log_cmd p{};
    p.kind = log_cmd_protection;
    p.protection.sheet = const_cast<uint16_t*>(U16(missing));
    p.protection.protect = 1;
    EXPECT_EQ(kErrFailed, xls_cmd_execute(s.cmd, &p, nullptr, nullptr));
}

TEST(Commands, CommentsFitColumnAndProtectionApplyAndReverse) {
    Session s;
    std::u16string sheet = u"SHEET1"; // names compare without regard to case
    std::u16string text = u"note here";
    log_cmd c{};
    c.kind = log_cmd_insert_comment;
    c.insert_comment.sheet = const_cast<uint16_t*>(U16(sheet));
    c.insert_comment.col = 1;
    c.insert_comment.row = 2;
    c.insert_comment.text = const_cast<uint16_t*>(U16(text));
    c.insert_comment.len = 4;
    ASSERT_EQ(kResultOk, xls_cmd_execute(s.cmd, &c, nullptr, nullptr));
    bool has = false;
    ASSERT_EQ(kResultOk, gdw_xls_cell_has_note(s.book.sheet(), 1, 2, &has));
    EXPECT_TRUE(has);
    ASSERT_EQ(kResultOk, xls_cmd_execute_inverse(s.cmd, &c));
    ASSERT_EQ(kResultOk, gdw_xls_cell_has_note(s.book.sheet(), 1, 2, &has));
    EXPECT_FALSE(has);

    log_cmd p{};
    p.kind = log_cmd_protection;
    p.protection.sheet = const_cast<uint16_t*>(U16(sheet));
    p.protection.protect = 1;
    // Typed before the protection goes on, while the cell can still be edited.
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, xls_cmd_execute(s.cmd, &p, nullptr, nullptr));
    EXPECT_EQ(1, xls_range_has_protected_cell(s.book.sheet(), 3, 3, 0, 0));
    ASSERT_EQ(kResultOk, xls_cmd_execute_inverse(s.cmd, &p));
    EXPECT_EQ(0, xls_range_has_protected_cell(s.book.sheet(), 0, 0, 3, 3));

    log_cmd f{};
    f.kind = log_cmd_fit_col;
    f.fit_col.sheet = const_cast<uint16_t*>(U16(sheet));
    // 0x102 & 0xFF is 2, so the width read and compared below is that of column index 2, column C.
    f.fit_col.col = 0x102; // the low 8 bits name the column
    double before = 0;
    ASSERT_EQ(kResultOk, xls_get_col_width(s.book.sheet(), 2, &before, nullptr, nullptr));
    // The inverse reads no width from the sheet's past; it sets the old width kept in the record.
    // The record holds whole numbers, so the last check compares the widths without their
    // fractions.
    f.fit_col.old_width = int32_t(before);
    f.fit_col.new_width = int32_t(before) + 700;
    ASSERT_EQ(kResultOk, xls_cmd_execute(s.cmd, &f, nullptr, nullptr));
    double after = 0;
    ASSERT_EQ(kResultOk, xls_get_col_width(s.book.sheet(), 2, &after, nullptr, nullptr));
    EXPECT_NE(before, after);
    ASSERT_EQ(kResultOk, xls_cmd_execute_inverse(s.cmd, &f));
    ASSERT_EQ(kResultOk, xls_get_col_width(s.book.sheet(), 2, &after, nullptr, nullptr));
    EXPECT_EQ(int32_t(before), int32_t(after));
}

// ---- Opening and replay ----

TEST(Commands, ReopeningReplaysOnlyTheCommandsInForce) {
    // Outlives the first session, whose own journal goes away with it.
    MemJournal journal;
    std::string expected;
    {
        Session s(false);
        s.journal.bytes.clear();
        s.Open(7);
        ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
        ASSERT_EQ(kResultOk, s.Type("A2", u"=A1*10"));
        ASSERT_EQ(kResultOk, xls_do_rename_sheet(s.cmd, s.book.sheet(1), U16(u"Data")));
        ASSERT_EQ(kResultOk, s.Type("A3", u"undone"));
        // The undone edit stays in the journal followed by an undo line. The replay has to see the
        // two together and leave A3 empty, yet keep the edit ready for a redo.
        ASSERT_EQ(kResultOk, xls_undo(s.cmd));
        expected = Snapshot(s.book.wb);
        journal.bytes = s.journal.bytes;
    }
    // Same checksum: replayed.
    Session again(false);
    // The bytes must be in place before Open(), which reads the journal to decide whether to
    // replay it.
    again.journal.bytes = journal.bytes;
    again.Open(7);
    EXPECT_EQ(expected, Snapshot(again.book.wb));
    // The replayed edits are in memory but not in the workbook's file, so the document counts as
    // changed right after opening.
    EXPECT_EQ(1, xls_was_doc_changed(again.cmd));
    EXPECT_EQ(0, xls_cmd_nothing_to_redo(again.cmd));
    ASSERT_EQ(kResultOk, xls_redo_undo(again.cmd));
    EXPECT_EQ("undone", again.Bar("A3"));

    // Another checksum: a new journal, nothing replayed.
    Session other(false);
    other.journal.bytes = journal.bytes;
    // Checksum 8 says the journal belongs to other contents. The workbook stays as it was, and the
    // journal is cut down to the new open_file line.
    other.Open(8);
    EXPECT_EQ("none", other.Bar("A1"));
    EXPECT_EQ(1u, other.journal.Lines().size());
}

TEST(Commands, AJournalBelongsByNameWhenNotMatchedByChecksum) {
    MemJournal journal;
    {
        Session s;
        ASSERT_EQ(kResultOk, s.Type("A1", u"kept"));
        journal.bytes = s.journal.bytes;
    }
    struct Case {
        const char16_t* path;
        const char* a1;
        size_t lines;
    } cases[] = {{u"/docs/book.xlsx", "kept", 2}, {u"/docs/other.xlsx", "none", 1}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.a1);
        Session s(false);
        s.journal.bytes = journal.bytes;
        // Opened step by step, because Open() always uses the session's own path and asks for a
        // match by checksum. The false passed below lets the path decide.
        xls_cmd_params params{};
        params.journal_io = s.journal.io;
        params.mem = s.mem.mem;
        ASSERT_EQ(kResultOk, xls_cmd_open(&params, &s.cmd, SixFifths, nullptr));
        xls_cmd_connect(s.cmd, s.book.wb);
        // Another checksum, but matched by name.
        ASSERT_EQ(kResultOk, xls_do_open_file(s.cmd, U16(tc.path), 99, false));
        EXPECT_EQ(tc.a1, s.Bar("A1"));
        EXPECT_EQ(tc.lines, s.journal.Lines().size());
    }
}

TEST(Commands, ReplayStopsAtALineThatFailsAndCutsTheJournalThere) {
    MemJournal journal;
    {
        Session s(false);
        s.Open(7);
        ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
        ASSERT_EQ(kResultOk, xls_do_rename_sheet(s.cmd, s.book.sheet(1), U16(u"Data")));
        ASSERT_EQ(kResultOk, s.Type("B1", u"2", 1));
        journal.bytes = s.journal.bytes;
    }
    Session again(false);
    again.journal.bytes = journal.bytes;
    // The workbook this journal is replayed onto already has a sheet called Data.
    ASSERT_EQ(kResultOk, xls_set_sheet_name(again.book.sheet(2), U16(u"data")));
    xls_cmd_params params{};
    params.journal_io = again.journal.io;
    params.mem = again.mem.mem;
    ASSERT_EQ(kResultOk, xls_cmd_open(&params, &again.cmd, SixFifths, nullptr));
    xls_cmd_connect(again.cmd, again.book.wb);
    EXPECT_EQ(ResultCode(0x0737170B), xls_do_open_file(again.cmd, U16(again.path), 7, true));
    EXPECT_EQ("1", again.Bar("A1"));
    EXPECT_EQ(2u, again.journal.Lines().size());
}

TEST(Commands, AJournalThatCannotBeReadCountsAsChanged) {
    Session s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    // Damage the edit line's keyword.
    const size_t at = s.journal.Lines()[0].size() * 2 + 2;
    s.journal.bytes[at] = '#';
    xls_cmd_params params{};
    params.journal_io = s.journal.io;
    params.mem = s.mem.mem;
    xls_cmd_close(s.cmd);
    ASSERT_EQ(kResultOk, xls_cmd_open(&params, &s.cmd, SixFifths, nullptr));
    xls_cmd_connect(s.cmd, s.book.wb);
    // Set by hand, since no xls_do_open_file runs here. The question then looks back from the end
    // of the journal and meets the damaged line; the answer is "changed", so edits that may be
    // there are not taken for saved.
    s.cmd->current_pos = uint32_t(s.journal.bytes.size());
    EXPECT_EQ(1, xls_was_doc_changed(s.cmd));
}

// ---- Replay is exact ----

// Random commands, undos and redos; returns the snapshot after them. Failures injected by the
// caller may make any step fail: the state must then be as if the step had not been asked.
// fired (when given) tells whether an injected failure has happened; the answer is whether one
// happened inside a sheet, row or column insertion or deletion.
bool RandomSteps(Session& s, uint32_t seed, int steps, const xls_locale* locale,
                 const std::function<bool()>& fired = {}) {
    bool structural = false;
    // The same seed gives the same choices on each run, so a seed named in a failure can be run
    // again.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const char16_t* texts[] = {u"1", u"2.5", u"x", u"=A1+1", u"=SUM(A1:B3)", u"5%", u"'7", u""};
    for (int i = 0; i < steps; ++i) {
        // Remembered before the step, so that a failure first seen after it can be put down to
        // this step and not to an earlier one.
        const bool before = fired && fired();
        // Chosen from the sheets there are now, as their number changes along the way.
        const int si = pick(int(xls_sheet_count(s.book.wb)));
        // The cells stay within A1 to C4, so that typing, clearing and the formulas in texts often
        // meet in the same cells.
        const std::string a1 = std::string(1, char('A' + pick(3))) + std::to_string(1 + pick(4));
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            (void)s.Type(a1, texts[pick(8)], si);
            break;
        case 3:
            (void)s.Clear(a1, "B2", si);
            break;
        case 4:
        case 5:
            (void)xls_undo(s.cmd);
            break;
        case 6:
            (void)xls_redo_undo(s.cmd);
            break;
        case 7: {
            // Five names, S0 to S4, for a few sheets: some renames clash with another sheet's name
            // and are refused, which must leave no trace in the journal either.
            const std::u16string name = u"S" + Wide(std::to_string(pick(5)));
            (void)xls_do_rename_sheet(s.cmd, s.book.sheet(si), U16(name));
            break;
        }
        case 8:
            // One time in four a sheet is inserted, otherwise a row. Half of the row calls pass -1
            // for both row and column and so name no place at all.
            if (pick(4) == 0)
                (void)xls_do_insert_sheet(s.cmd, uint32_t(pick(4)), locale);
            else
                (void)xls_do_insert_cells(s.cmd, s.book.sheet(si), pick(2) ? pick(3) : -1, -1, 1);
            structural = structural || (!before && fired && fired());
            break;
        case 9:
            // The last sheet is never asked to go; with a single sheet left the step deletes a row
            // instead.
            if (pick(3) == 0 && xls_sheet_count(s.book.wb) > 1)
                (void)xls_do_delete_sheet(s.cmd, s.book.sheet(si));
            else
                (void)xls_do_delete_cells(s.cmd, s.book.sheet(si), pick(3), -1, 1);
            structural = structural || (!before && fired && fired());
            break;
        }
        // The first line is the open_file record, by which a later opening knows the journal. No
        // failure may cut that far back.
        if (s.journal.Lines().empty())
            ADD_FAILURE() << "journal lost its first line";
    }
    return structural;
}

// Works on a copy of the bytes, so the journal under test stays as it is. The 7 must equal the
// checksum the recording session was opened with, or the journal would be started anew and the
// snapshot would show an untouched workbook. A replay that reports an error fails the check in
// Open().
std::string ReplayOntoFreshBook(const MemJournal& journal) {
    Session fresh(false);
    fresh.journal.bytes = journal.bytes;
    fresh.Open(7);
    return Snapshot(fresh.book.wb);
}

TEST(Commands, ReplayOfRandomSequencesIsExact) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        Session s;
        RandomSteps(s, seed, 40, nullptr);
        EXPECT_EQ(Snapshot(s.book.wb), ReplayOntoFreshBook(s.journal));
    }
}

TEST(Commands, ReplayIsExactWithEveryNthJournalWriteFailing) {
    for (int n = 1; n <= 12; ++n)
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("write " + std::to_string(n) + " seed " + std::to_string(seed));
            Session s;
            // The session is open by now, so the first write counted is one made by the random
            // steps. When the steps make fewer than n writes nothing fails, and the round is a
            // plain replay check.
            s.journal.writes = 0;
            s.journal.failWrite = n;
            RandomSteps(s, seed, 30, nullptr);
            s.journal.failWrite = 0;
            EXPECT_EQ(Snapshot(s.book.wb), ReplayOntoFreshBook(s.journal));
        }
}

TEST(Commands, ReplayKeepsTheNamesNewSheetsWereGivenUnderALocale) {
    std::u16string names[3] = {u"Sheet1", u"Sheet2", u"Sheet3"};
    std::u16string prefix = u"Tabelle";
    xls_locale locale{};
    // The locale keeps pointers into names and prefix, which stay alive to the end of the test.
    for (int i = 0; i < 3; ++i)
        locale.sheet_names[i] = reinterpret_cast<uint16_t*>(names[i].data());
    locale.new_sheet_name = reinterpret_cast<uint16_t*>(prefix.data());
    Session s;
    // Position 9 lies past the three sheets, so the new one goes to the end. No sheet has the
    // prefix yet, hence Tabelle1.
    ASSERT_EQ(kResultOk, xls_do_insert_sheet(s.cmd, 9, &locale));
    EXPECT_EQ("Tabelle1", s.SheetNames().back());
    ASSERT_EQ(kResultOk, s.Type("A1", u"after", 3));
    // The name has to be in the journal line, because the replay is opened without a locale and
    // could not make up "Tabelle1" again.
    EXPECT_NE(std::string::npos, s.journal.Lines()[1].find("name")) << s.journal.Lines()[1];
    const std::string replayed = ReplayOntoFreshBook(s.journal);
    EXPECT_EQ(Snapshot(s.book.wb), replayed);
    EXPECT_NE(std::string::npos, replayed.find("[Tabelle1] A1=after")) << replayed;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        Session r;
        RandomSteps(r, seed, 40, &locale);
        EXPECT_EQ(Snapshot(r.book.wb), ReplayOntoFreshBook(r.journal));
    }
}

// The command layer's own memory: every allocation failing in turn leaves the workbook and
// journal in step and nothing allocated.
TEST(Commands, ReplayIsExactWithEveryNthCommandAllocationFailing) {
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        Session s;
        // Reset after the session is open, so the count starts with the random steps. Leaving the
        // scope closes the session, and Close() then checks that the failed allocation left
        // nothing live.
        s.mem.calls = 0;
        s.mem.failAt = n;
        RandomSteps(s, uint32_t(n), 30, nullptr);
        s.mem.failAt = 0;
        EXPECT_EQ(Snapshot(s.book.wb), ReplayOntoFreshBook(s.journal));
    }
}

} // namespace

namespace {

// Fails the Nth allocation the workbook makes through its pool (1-based; 0 never), forwarding
// every other call to the pool's own callbacks.
struct FailingPool {
    // The pool's own callbacks and their identity. The replacements forward to them, and Remove()
    // puts them back.
    zuv_mem inner{};
    int calls = 0;
    int failAt = 0;

    void Install(xls_file* wb) {
        xls_pool* pool = xls_pool_from_wb(wb);
        ASSERT_NE(nullptr, pool);
        inner = pool->mem;
        // The callbacks receive this as their id and use it to find the counter. When they forward
        // a call they must pass inner.mem_ident instead, which is what the original callbacks
        // expect.
        pool->mem.mem_ident = this;
        pool->mem.alloc = [](void* id, size_t size) -> void* {
            auto* self = static_cast<FailingPool*>(id);
            if (self->Fails())
                return nullptr;
            return self->inner.alloc(self->inner.mem_ident, size);
        };
        pool->mem.realloc = [](void* id, void* block, size_t size) -> void* {
            auto* self = static_cast<FailingPool*>(id);
            // Answers before the inner call, so the old block is untouched and still belongs to
            // the caller, as with a failing C realloc.
            if (self->Fails())
                return nullptr;
            return self->inner.realloc(self->inner.mem_ident, block, size);
        };
        pool->mem.free = [](void* id, void* block) {
            auto* self = static_cast<FailingPool*>(id);
            self->inner.free(self->inner.mem_ident, block);
        };
        pool->mem.available = [](void* id) {
            auto* self = static_cast<FailingPool*>(id);
            return self->inner.available(self->inner.mem_ident);
        };
    }
    void Remove(xls_file* wb) { xls_pool_from_wb(wb)->mem = inner; }
    // Equality makes one call fail and lets the later ones through. The count goes on past it, so
    // calls >= failAt tells afterwards whether the failure has happened. Allocations and
    // reallocations share the count, while free is not counted.
    bool Fails() { return ++calls == failAt; }
};

// A store that pages its cells gets its cells back as a plain store: every fourth point there.
TEST(Commands, ReplayIsExactWithEveryNthWorkbookAllocationFailing) {
    int reached = 0;
    int structural = 0;
    for (int k = 1; k <= 75; ++k) {
        const bool paged = k > 60;
        // k from 1 to 60 is the allocation itself in a plain store; 61 to 75 become allocations 4,
        // 8 and so on up to 60 in a paged one.
        const int n = paged ? (k - 60) * 4 : k;
        SCOPED_TRACE((paged ? "paged, allocation " : "allocation ") + std::to_string(n));
        FailingPool pool; // sheets keep the callbacks they were made with: outlives the book
        Session s(true, paged ? evaltest::CellStore::Paged : evaltest::CellStore::Plain);
        // Installed once the session is open, so that the failure falls into the random steps and
        // not into the making of the workbook.
        pool.Install(s.book.wb);
        pool.failAt = n;
        if (RandomSteps(s, uint32_t(n % 7 + 1), 30, nullptr,
                        [&] { return pool.calls >= pool.failAt; }))
            ++structural;
        // Taken out before the snapshot: if the steps made fewer than n allocations, the failure
        // would still be waiting and could hit the reading of the cells.
        pool.Remove(s.book.wb);
        reached = std::max(reached, pool.calls);
        EXPECT_EQ(Snapshot(s.book.wb), ReplayOntoFreshBook(s.journal));
    }
    // Insertions and deletions of sheets, rows and columns met failures too.
    EXPECT_GT(structural, 5);
    // The steps allocate through the pool, so failures were met.
    EXPECT_GT(reached, 0);
}

} // namespace

namespace {

// A session whose journal is a file, for failures injected into the file calls themselves.
struct FileSession {
    // The order of the members counts: s uses io, and io uses file, so s stands last and is
    // destroyed first.
    VFile file;
    zuv_io io{};
    Session s{false};

    explicit FileSession(const std::string& path) {
        EXPECT_EQ(kResultOk, file.Init(path.c_str()));
        std::error_code ec;
        // Each round of the test uses the same path, so the file of the round before has to go.
        // With the error code passed in, a file that is not there throws nothing.
        std::filesystem::remove(path, ec);
        EXPECT_EQ(kResultOk, file.Create());
        EXPECT_EQ(kResultOk, file.Open(VFile::kReadWrite));
        zuv_io_get_from_vfile(&file, &io);
        // Must be set before Open(), which otherwise takes the journal in memory.
        s.store = &io;
        s.Open(7);
    }
    ~FileSession() {
        // The command object is closed while its journal file is still open. The session's own
        // destructor calls Close() once more afterwards.
        s.Close();
        (void)file.Close();
    }
    // What the store holds now, as a journal in memory.
    void CopyTo(MemJournal* out) {
        out->bytes.resize(io.get_size(io.ctx));
        ResultCode error = 0;
        const uint32_t got =
            io.read(io.ctx, out->bytes.data(), uint32_t(out->bytes.size()), 0, &error);
        // Cut to what was really read, so that a short read does not leave zero bytes at the end
        // that would pass for journal text.
        out->bytes.resize(got);
    }
};

TEST(Commands, JournalFileFailuresLeaveWorkbookAndJournalInStep) {
    testsupport::ScopedDir dir;
    std::unique_ptr<FileSession> f;
    int failed = 0;
    const int points = testsupport::FailEachCall(
        [&] {
            // Closes the last round's file before the new session removes and creates a file of
            // the same name.
            f.reset();
            f = std::make_unique<FileSession>(dir / "journal");
            ASSERT_EQ(kResultOk, f->s.Type("A1", u"1"));
            ASSERT_EQ(kResultOk, f->s.Type("A2", u"=A1*2"));
        },
        [&]() -> ResultCode {
            // The first error is what the round reports, but the steps after it still run. They
            // show that the command layer can go on working after a failed file call.
            ResultCode first = kResultOk;
            auto step = [&](ResultCode rc) {
                if (first == kResultOk)
                    first = rc;
            };
            step(f->s.Type("A1", u"5"));
            step(f->s.Clear("A2", "A2"));
            step(xls_undo(f->s.cmd));
            step(xls_redo_undo(f->s.cmd));
            step(xls_do_rename_sheet(f->s.cmd, f->s.book.sheet(1), U16(u"Data")));
            step(xls_do_insert_sheet(f->s.cmd, 0, nullptr));
            return first;
        },
        [&](int, ResultCode rc) {
            if (rc != kResultOk)
                ++failed;
            // The replay reads what really reached the file, whether the round failed or not, and
            // so checks the journal a later opening would find.
            MemJournal copy;
            f->CopyTo(&copy);
            EXPECT_EQ(Snapshot(f->s.book.wb), ReplayOntoFreshBook(copy));
        });
    f.reset();
    // Make sure that file calls were met at all and that some of the failures reached the caller
    // as an error.
    EXPECT_GT(points, 5);
    EXPECT_GT(failed, 0);
}

} // namespace

} // namespace test_commands
