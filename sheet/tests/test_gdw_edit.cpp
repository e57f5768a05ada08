// Cell contents and values, text entry and the edit operations through the module handle, on
// workbooks made in memory.
#include "gdw-book.h"
#include "gdw-view-book.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "testsupport/files.h"

#include <gtest/gtest.h>

#include <string>

namespace test_gdw_edit {

namespace {

using namespace gdwtest;

// Types into cells, reads them back and runs copy, cut, paste, sort, insert, delete and undo
// through the module handle h, comparing result codes and text with fixed expectations. Setting,
// clearing, copying and sorting take no cell address: they work on the current selection, so the
// helpers select first and then make the call. A helper leaves the selection where it worked, so a
// test that reads a cell between two edits has to select its range again. Each test makes its own
// book, but inside a test the protection, the editing lock and the undo history carry over from
// step to step, so the order of the steps matters.
struct EditBook : GdwBook {
    // The corners go to the handle as given, unsorted, so a test can select up or leftwards as a
    // drag would.
    ResultCode Select(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        const gdw_cell_reference a{c0, r0}, b{c1, r1};
        return gdw_select_area(h, &a, &b);
    }
    ResultCode Type(int32_t col, int32_t row, const std::u16string& text) {
        // If the selection fails, its error is returned and nothing is typed, since the text would
        // otherwise land in the cell selected before.
        OSTX_TRY(Select(col, row, col, row));
        return gdw_set_cell_contents(h, W(text), int32_t(text.size()), nullptr);
    }
    std::string Contents(int32_t col, int32_t row) {
        EXPECT_EQ(kResultOk, Select(col, row, col, row));
        uint16_t buffer[64];
        // Going in, length is the room in the buffer with the terminator counted, so 63 lets 62
        // characters through and a longer text would come back cut.
        uint16_t length = 63;
        EXPECT_EQ(kResultOk, gdw_get_cell_contents(h, buffer, &length));
        return cmdtest::Narrow(buffer);
    }
    std::string Value(int32_t col, int32_t row) {
        EXPECT_EQ(kResultOk, Select(col, row, col, row));
        uint16_t buffer[64];
        uint16_t length = 63;
        EXPECT_EQ(kResultOk, gdw_get_cell_value(h, buffer, &length));
        return cmdtest::Narrow(buffer);
    }
    /// The bytes of a text-file copy of the selection.
    std::string TextCopy(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        EXPECT_EQ(kResultOk, Select(c0, r0, c1, r1));
        // Repeated calls write to the same path in the book's directory, so the bytes are read
        // back before the helper returns.
        const std::string path = dir / "clip.txt";
        const std::u16string wide = Wide(path);
        // Kind 1 is the text file and takes a path; kind 0, used further down, takes none.
        const gdw_clipboard clip{1, W(wide)};
        EXPECT_EQ(kResultOk, gdw_copy(h, 1, &clip));
        return testsupport::ReadAll<std::string>(path);
    }
};

// Spells ASCII as UTF-16 little-endian without a byte order mark: "7\n" becomes the bytes 37 00 0A
// 00. The zero is appended as a char, which std::string keeps as part of the text.
std::string Le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(GdwEdit, ContentsAndValuesCopiedOut) {
    EditBook b;
    ASSERT_EQ(kResultOk, b.Type(0, 0, u"2"));
    ASSERT_EQ(kResultOk, b.Type(0, 1, u"=A1+A1*10-1"));
    EXPECT_EQ("=A1+A1*10-1", b.Contents(0, 1));
    // With A1 = 2 this is 2 + 2 * 10 - 1 = 21; adding before multiplying would give 39.
    EXPECT_EQ("21", b.Value(0, 1));
    struct Case {
        uint16_t capacity;
        std::string text;
    };
    // The capacity counts the terminator: 4 leaves three characters, 1 leaves an empty string, 11
    // loses the last character and 12 is the smallest that holds all eleven.
    for (const Case& c :
         {Case{4, "=A1"}, Case{1, ""}, Case{11, "=A1+A1*10-"}, Case{12, "=A1+A1*10-1"}}) {
        uint16_t buffer[16];
        // The filler makes a write past the end visible. The largest capacity is 12, so the
        // element looked at below stays inside the 16.
        std::fill(std::begin(buffer), std::end(buffer), uint16_t('#'));
        uint16_t length = c.capacity;
        ASSERT_EQ(kResultOk, gdw_get_cell_contents(b.h, buffer, &length));
        EXPECT_EQ(c.text, cmdtest::Narrow(buffer)) << c.capacity;
        // Going out, length is that of the whole text, not of the part copied, so a caller can
        // tell that it was cut and how much room to bring.
        EXPECT_EQ(11, length);
        EXPECT_EQ('#', buffer[c.capacity]) << "wrote past the capacity";
    }
    // A null buffer asks for the length alone; a caller then needs one element more than the
    // answer for the terminator.
    uint16_t length = 0;
    ASSERT_EQ(kResultOk, gdw_get_cell_contents(b.h, nullptr, &length));
    EXPECT_EQ(11, length);
    // An empty cell: length 0 from both.
    ASSERT_EQ(kResultOk, b.Select(5, 5, 5, 5));
    // Set to something other than 0 so that the zero checked below has to be written by the call.
    length = 10;
    ASSERT_EQ(kResultOk, gdw_get_cell_contents(b.h, nullptr, &length));
    EXPECT_EQ(0, length);
    length = 10;
    ASSERT_EQ(kResultOk, gdw_get_cell_value(b.h, nullptr, &length));
    EXPECT_EQ(0, length);
    // A formula error reports its span and changes nothing.
    ASSERT_EQ(kResultOk, b.Select(1, 0, 1, 0));
    int32_t span[2] = {-1, -1};
    const std::u16string bad = u"=SUM(1";
    EXPECT_NE(kResultOk, gdw_set_cell_contents(b.h, W(bad), int32_t(bad.size()), span));
    EXPECT_NE(0, span[0] + span[1]);
    EXPECT_EQ("", b.Contents(1, 0));
}

TEST(GdwEdit, LockedCellsOfAProtectedSheetRefuseEntryAndClearingEitherWay) {
    EditBook b;
    // Typed before the sheet is protected, because afterwards the entry itself would be refused.
    ASSERT_EQ(kResultOk, b.Type(1, 1, u"5"));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 1));
    EXPECT_EQ(kErrLockedCell, b.Type(1, 1, u"6"));
    EXPECT_EQ("5", b.Value(1, 1));
    struct Case {
        int32_t c0, r0, c1, r1;
    };
    // The same A1:C3 drawn from three different corners. B2 lies strictly inside, so a check that
    // looked at the corner cells alone, or ran from the first corner to the second without
    // ordering them, would miss it or visit nothing.
    for (const Case& c : {Case{0, 0, 2, 2}, Case{2, 2, 0, 0}, Case{2, 0, 0, 2}}) {
        // Selected afresh in each round because Value below moves the selection to B2.
        ASSERT_EQ(kResultOk, b.Select(c.c0, c.r0, c.c1, c.r1));
        EXPECT_EQ(kErrLockedCell, gdw_clear_cells(b.h)) << c.c0 << "," << c.r0;
        EXPECT_EQ("5", b.Value(1, 1));
    }
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 0));
    // Now that protection is off the same backward selection clears, which shows that the refusals
    // came from the protection and not from the direction.
    ASSERT_EQ(kResultOk, b.Select(2, 2, 0, 0));
    ASSERT_EQ(kResultOk, gdw_clear_cells(b.h));
    EXPECT_EQ("", b.Value(1, 1));
    // Value selects a cell between the undo and the redo; selecting must not end what can be
    // redone.
    ASSERT_EQ(kResultOk, gdw_undo(b.h));
    EXPECT_EQ("5", b.Value(1, 1));
    ASSERT_EQ(kResultOk, gdw_redo(b.h));
    EXPECT_EQ("", b.Value(1, 1));
}

TEST(GdwEdit, TextClipboardFileByteForByte) {
    EditBook b;
    ASSERT_EQ(kResultOk, b.Type(0, 0, u"a"));
    ASSERT_EQ(kResultOk, b.Type(2, 0, u"c"));
    ASSERT_EQ(kResultOk, b.Type(0, 1, u"1.5"));
    ASSERT_EQ(kResultOk, b.Type(1, 1, u"x"));
    ASSERT_EQ(kResultOk, b.Type(2, 1, u"=A2*2"));
    // 2 x 3 with the middle of the first row empty.
    const std::string expected = Le("a\t\tc\n1.5\tx\t3\n");
    EXPECT_EQ(expected, b.TextCopy(0, 0, 2, 1));
    // Dragged up and left: the same cells.
    EXPECT_EQ(expected, b.TextCopy(2, 1, 0, 0));
    // A whole column: only to the used rows.
    ASSERT_EQ(kResultOk, gdw_select_column(b.h, 1, 1));
    const std::string path = b.dir / "col.txt";
    const std::u16string wide = Wide(path);
    const gdw_clipboard clip{1, W(wide)};
    ASSERT_EQ(kResultOk, gdw_copy(b.h, 1, &clip));
    // Column B is empty in row 1 and holds x in row 2, the last used row, so the copy is a bare
    // line end, then x with its own line end.
    EXPECT_EQ(Le("\nx\n"), testsupport::ReadAll<std::string>(path));
    // A text-file paste is not provided; a null path is refused.
    EXPECT_EQ(kErrNotImplemented, gdw_paste(b.h, &clip));
    const gdw_clipboard nopath{1, nullptr};
    EXPECT_EQ(kErrBadArgument, gdw_copy(b.h, 1, &nopath));
}

TEST(GdwEdit, CutWithBothClipboardsThenPasteMoves) {
    EditBook b;
    ASSERT_EQ(kResultOk, b.Type(0, 0, u"7"));
    ASSERT_EQ(kResultOk, b.Select(0, 0, 0, 0));
    const std::string path = b.dir / "cut.txt";
    const std::u16string wide = Wide(path);
    // One cut fills both clipboards: the first entry is the engine's own, which the paste below
    // reads, and the second is the text file.
    const gdw_clipboard clips[2] = {{0, nullptr}, {1, W(wide)}};
    ASSERT_EQ(kResultOk, gdw_cut(b.h, 2, clips));
    EXPECT_EQ(Le("7\n"), testsupport::ReadAll<std::string>(path));
    ASSERT_EQ(kResultOk, b.Select(3, 3, 3, 3));
    ASSERT_EQ(kResultOk, gdw_paste(b.h, &clips[0]));
    EXPECT_EQ("7", b.Value(3, 3));
    // Looked at after the paste: a cut followed by a paste moves the cell, so the source ends up
    // empty.
    EXPECT_EQ("", b.Value(0, 0));
}

TEST(GdwEdit, InsertDeleteAndRenameRefusals) {
    EditBook b;
    ASSERT_EQ(kResultOk, b.Type(0, 12, u"9"));
    ASSERT_EQ(kResultOk, gdw_insert_rows(b.h, 10, 3));
    // Three rows put in at row 10 push row 12 down to 12 + 3 = 15.
    EXPECT_EQ("9", b.Value(0, 15));
    ASSERT_EQ(kResultOk, gdw_delete_cols(b.h, 0, 1));
    // Deleting column A takes the 9 away with it; nothing from the right fills the place, as the 9
    // was the sheet's one entry.
    EXPECT_EQ("", b.Value(0, 15));
    // Rows run from 0 to 65535, so 65536 is the first index past the sheet.
    EXPECT_EQ(kErrBadArgument, gdw_insert_rows(b.h, 65536, 1));
    EXPECT_EQ(kErrBadArgument, gdw_insert_cols(b.h, -1, 1));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 1));
    struct Case {
        // A bit set in protected_actions forbids the action, although the constants are named for
        // permitting it.
        uint32_t forbidden;
        ResultCode (*call)(gdw_file*, int32_t, int32_t);
    };
    for (const Case& c : {Case{XLS_PERMIT_INSERT_ROWS, gdw_insert_rows},
                          Case{XLS_PERMIT_INSERT_COLUMNS, gdw_insert_cols},
                          Case{XLS_PERMIT_DELETE_ROWS, gdw_delete_rows},
                          Case{XLS_PERMIT_DELETE_COLUMNS, gdw_delete_cols}}) {
        // The mask is replaced in each round, so the bit of the call under test is the one that
        // can refuse it.
        gdw_sheet(b.Sheet(0))->protected_actions = c.forbidden;
        EXPECT_EQ(kErrNotPermitted, c.call(b.h, 10, 3)) << c.forbidden;
    }
    // Insert at the list length appends after the last listed sheet.
    ASSERT_EQ(kResultOk, gdw_insert_sheet(b.h, 3));
    uint32_t count = 0;
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(b.h, &count));
    // Three sheets at the start and one appended. The first sheet's protection does not stand in
    // the way of adding a sheet.
    EXPECT_EQ(4u, count);
    EXPECT_EQ(kErrBadArgument, gdw_insert_sheet(b.h, -1));
    // Renaming to a name another sheet has is refused by the model.
    EXPECT_NE(kResultOk, gdw_rename_sheet(b.h, 1, xls_sheet_name(b.Sheet(0))));
    EXPECT_EQ(kErrBadArgument, gdw_rename_sheet(b.h, 9, W(u"X")));
    // The editing lock refuses the changes and lets a copy through.
    ASSERT_EQ(kResultOk,
              gdw_cache_add_unsupported_cell(b.h->workbook, xls_apos_sheet{b.Sheet(1), {}}));
    // Emptied so that the refusals below cannot come from the forbidden actions. The sheet itself
    // is still protected, so typing into A1 also shows that the editing lock is reported ahead of
    // kErrLockedCell.
    gdw_sheet(b.Sheet(0))->protected_actions = 0;
    EXPECT_EQ(kErrUnsupportedFormula, gdw_insert_rows(b.h, 1, 1));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_insert_sheet(b.h, 0));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_delete_sheet(b.h, 0));
    EXPECT_EQ(kErrUnsupportedFormula, b.Type(0, 0, u"1"));
    const gdw_clipboard engine{0, nullptr};
    EXPECT_EQ(kResultOk, gdw_copy(b.h, 1, &engine));
    // A cut changes the source, so the lock refuses it where it lets the copy through.
    EXPECT_EQ(kErrUnsupportedFormula, gdw_cut(b.h, 1, &engine));
}

TEST(GdwEdit, ArgumentSeparatorFollowsTheLocale) {
    EditBook b;
    struct Case {
        uint32_t locale;
        char separator;
    };
    // The last case goes back to a comma after two semicolons, so a separator kept from the locale
    // before would show.
    for (const Case& c : {Case{0, ','}, Case{3, ';'}, Case{4, ';'}, Case{1, ','}}) {
        ASSERT_EQ(kResultOk, gdw_locale_set(b.h, c.locale));
        uint16_t buffer[2] = {0, 0};
        // Room for one character and the terminator; the length that comes back leaves the
        // terminator out.
        uint16_t length = 2;
        ASSERT_EQ(kResultOk, gdw_get_function_param_delimiter(b.h, buffer, &length));
        EXPECT_EQ(1, length);
        EXPECT_EQ(c.separator, char(buffer[0])) << c.locale;
    }
}

TEST(GdwEdit, SortThroughTheInterfaceWithItsRefusals) {
    EditBook b;
    // B1 a header, B2:B10 the numbers 9 down to 1 with their labels beside them in C.
    ASSERT_EQ(kResultOk, b.Type(1, 0, u"n"));
    // Row r gets 10 - r in B and the label "r" + r in C: row 1 holds 9 and r1, row 9 holds 1 and
    // r9. The label then tells whether a whole row moved with its number.
    for (int32_t row = 1; row <= 9; ++row) {
        ASSERT_EQ(kResultOk, b.Type(1, row, Wide(std::to_string(10 - row))));
        ASSERT_EQ(kResultOk, b.Type(2, row, Wide("r" + std::to_string(row))));
    }
    // Selected upwards and right to left; key C descending, then B ascending with a header.
    ASSERT_EQ(kResultOk, b.Select(2, 9, 1, 0));
    // The arguments are three pairs of key column and direction, then the header flag. This call
    // sorts by column 1 (B) ascending, with -1 leaving the other two keys unused, and the header
    // flag keeps "n" in the top row.
    ASSERT_EQ(kResultOk, gdw_sort_selection(b.h, 1, 1, -1, 1, -1, 1, 1));
    EXPECT_EQ("n", b.Value(1, 0));
    EXPECT_EQ("1", b.Value(1, 1));
    EXPECT_EQ("r9", b.Value(2, 1));
    EXPECT_EQ("9", b.Value(1, 9));
    // An ascending byte of 2 sorts descending; undone, the rows are back.
    ASSERT_EQ(kResultOk, b.Select(1, 1, 2, 9));
    ASSERT_EQ(kResultOk, gdw_sort_selection(b.h, 1, 2, -1, 1, -1, 1, 0));
    EXPECT_EQ("9", b.Value(1, 1));
    EXPECT_EQ("r1", b.Value(2, 1));
    ASSERT_EQ(kResultOk, gdw_undo(b.h));
    EXPECT_EQ("1", b.Value(1, 1));
    EXPECT_EQ("r9", b.Value(2, 1));

    struct Case {
        const char* name;
        int16_t key1, key2;
        ResultCode want;
    };
    // Value moved the selection to a single cell, so the block without its header is selected
    // again. The refusals below are judged against its columns, 1 and 2.
    ASSERT_EQ(kResultOk, b.Select(1, 1, 2, 9));
    // Taken ahead of the refused sorts and compared after them, to show that a refusal leaves the
    // cells as they were.
    const std::string before = cmdtest::Snapshot(b.h->workbook);
    // A key of -1 means unused, which keys 2 and 3 may be but key 1 may not. Column 0 lies left of
    // the selection, and 256 is one past the last column, 255.
    for (const Case& c : {Case{"key left of the selection", 0, -1, kErrBadArgument},
                          Case{"key 1 unused", -1, -1, kErrBadArgument},
                          Case{"key 2 past the sheet", 1, 256, kErrBadArgument},
                          Case{"key 2 left of the selection", 1, 0, kErrBadArgument}}) {
        EXPECT_EQ(c.want, gdw_sort_selection(b.h, c.key1, 1, c.key2, 1, -1, 1, 0)) << c.name;
    }
    // A merged range that meets the rows sorted.
    b.Merge(0, cell_rect_t{5, 2, 6, 3});
    EXPECT_EQ(kErrMergedCells, gdw_sort_selection(b.h, 1, 1, -1, 1, -1, 1, 0));
    EXPECT_EQ(before, cmdtest::Snapshot(b.h->workbook));
    // The editing lock, then a chart sheet shown.
    ASSERT_EQ(kResultOk,
              gdw_cache_add_unsupported_cell(b.h->workbook, xls_apos_sheet{b.Sheet(1), {}}));
    // The merged range is still there, so this also shows that the lock is reported ahead of
    // kErrMergedCells.
    EXPECT_EQ(kErrUnsupportedFormula, gdw_sort_selection(b.h, 1, 1, -1, 1, -1, 1, 0));
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk,
              xls_sheet_insertnew(b.h->workbook, nullptr, &chart, GDW_SHEET_CHART, b.h->locale));
    // The chart sheet was added to the workbook directly, not through the handle, so the handle's
    // sheet list has to be rebuilt before index 3 can name it.
    ASSERT_EQ(kResultOk, gdw_file_build_sheet_list(b.h));
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 3));
    // The editing lock is still on, so a chart sheet is turned down before the lock is looked at.
    EXPECT_EQ(kErrBadArgument, gdw_sort_selection(b.h, 1, 1, -1, 1, -1, 1, 0));
    EXPECT_EQ(kErrMissingObject, gdw_sort_selection(nullptr, 1, 1, -1, 1, -1, 1, 0));
}

TEST(GdwEdit, EditKindsOnWorksheetsAndChartSheets) {
    EditBook b;
    // Gives one digit per kind, in the order of the constants, so a whole state compares as a
    // string of ten. The loop runs one past GDW_EDIT_DELETE_ROWS to cover a kind outside the named
    // ones, which must still be answered.
    auto kinds = [&] {
        std::string out;
        for (uint32_t kind = GDW_EDIT_UNDO; kind <= GDW_EDIT_DELETE_ROWS + 1; ++kind) {
            // Neither 0 nor 1, so an answer the call failed to write shows up as a 9 in the
            // string.
            uint8_t possible = 9;
            EXPECT_EQ(kResultOk, gdw_file_is_edit_type_possible(b.h, kind, &possible));
            out += char('0' + possible);
        }
        return out;
    };
    // Kinds: undo, redo, format, paste, edit cell, insert and delete columns and rows, other.
    EXPECT_EQ("0010111111", kinds());
    ASSERT_EQ(kResultOk, b.Type(0, 0, u"1"));
    const gdw_clipboard engine{0, nullptr};
    ASSERT_EQ(kResultOk, gdw_copy(b.h, 1, &engine));
    // The entry can be undone and the copy can be pasted, so the first and fourth digits turn to
    // 1.
    EXPECT_EQ("1011111111", kinds());
    // The undo drops the copy: nothing to paste.
    ASSERT_EQ(kResultOk, gdw_undo(b.h));
    EXPECT_EQ("0110111111", kinds());
    // A protected sheet: the locked active cell, a paste over it, and the forbidden actions (the
    // copy, a command of its own, ends what could be redone).
    ASSERT_EQ(kResultOk, gdw_copy(b.h, 1, &engine));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 1));
    gdw_sheet(b.Sheet(0))->protected_actions = XLS_PERMIT_INSERT_ROWS | XLS_PERMIT_DELETE_COLUMNS;
    // Read by position: formatting is allowed; pasting and editing are not, as A1 is locked;
    // columns may be inserted but rows may not; columns may not be deleted but rows may; the last
    // digit is the kind past the named ones.
    EXPECT_EQ("0010010011", kinds());
    const gdw_cell_reference d4{3, 3};
    ASSERT_EQ(kResultOk, gdw_select_cell(b.h, &d4));
    gdw_sheet(b.Sheet(0))->protected_actions = XLS_PERMIT_FORMAT_CELLS;
    // D4 is locked too, so paste and edit stay at 0. The mask now forbids formatting alone, which
    // turns the third digit to 0 and gives the four row and column kinds back.
    EXPECT_EQ("0000011111", kinds());
    // A chart sheet answers no to every kind, undo included.
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 0));
    // Leaves something to undo, so that the 0 for undo on the chart sheet comes from the kind of
    // sheet and not from an empty history.
    ASSERT_EQ(kResultOk, b.Type(0, 0, u"2"));
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk,
              xls_sheet_insertnew(b.h->workbook, nullptr, &chart, GDW_SHEET_CHART, b.h->locale));
    ASSERT_EQ(kResultOk, gdw_file_build_sheet_list(b.h));
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 3));
    EXPECT_EQ("0000000000", kinds());
    uint8_t possible = 0;
    EXPECT_EQ(kErrMissingObject, gdw_file_is_edit_type_possible(b.h, 0, nullptr));
    EXPECT_EQ(kErrMissingObject, gdw_file_is_edit_type_possible(nullptr, 0, &possible));
}

TEST(GdwEdit, UnsupportedFormulasLockAndAreListed) {
    // Cells of 72 x 15 pixels at 72 dots per inch.
    GdwBook b(true, SizedBook);
    // Both this and the count below start at wrong values, so the answers checked have to come
    // from the calls.
    bool locked = true;
    ASSERT_EQ(kResultOk, gdw_locked_by_unsupported_feature(b.h, &locked));
    EXPECT_FALSE(locked);
    uint32_t count = 9;
    const gdw_cell_info* list = nullptr;
    ASSERT_EQ(kResultOk, gdw_list_of_unsupported_formulas(b.h, &count, &list));
    EXPECT_EQ(0u, count);
    // C5 of the second sheet and B2 of the third.
    ASSERT_EQ(kResultOk, gdw_cache_add_unsupported_cell(
                             b.h->workbook, xls_apos_sheet{b.Sheet(1), xls_apos{4, 2}}));
    ASSERT_EQ(kResultOk, gdw_cache_add_unsupported_cell(
                             b.h->workbook, xls_apos_sheet{b.Sheet(2), xls_apos{1, 1}}));
    ASSERT_EQ(kResultOk, gdw_locked_by_unsupported_feature(b.h, &locked));
    EXPECT_TRUE(locked);
    ASSERT_EQ(kResultOk, gdw_list_of_unsupported_formulas(b.h, &count, &list));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(1, list[0].sheet);
    // xls_apos takes the row first, so {4, 2} comes back as column 2, row 4.
    EXPECT_EQ(2, list[0].cell.column);
    EXPECT_EQ(4, list[0].cell.row);
    EXPECT_EQ(2, list[1].sheet);
    EXPECT_EQ(1, list[1].cell.column);
    // Each rectangle is the cell's on screen, at the zoom of the moment it is asked.
    auto rect = [](const gdw_cell_info& e) {
        return std::to_string(e.rect.x) + "," + std::to_string(e.rect.y) + " " +
               std::to_string(e.rect.width) + "x" + std::to_string(e.rect.height);
    };
    // The origin is the cell's indexes times its size: 2 * 72 = 144 across and 4 * 15 = 60 down.
    EXPECT_EQ("144,60 72x15", rect(list[0]));
    EXPECT_EQ("72,15 72x15", rect(list[1]));
    ASSERT_EQ(kResultOk, gdw_set_dpi(b.h, 144));
    // The list is fetched again because the rectangles are worked out when it is asked for. 144
    // dots per inch is twice 72, so position and size both double.
    ASSERT_EQ(kResultOk, gdw_list_of_unsupported_formulas(b.h, &count, &list));
    EXPECT_EQ("288,120 144x30", rect(list[0]));
    // Asked again: the same list, still the handle's; either out may be null.
    const gdw_cell_info* again = nullptr;
    ASSERT_EQ(kResultOk, gdw_list_of_unsupported_formulas(b.h, nullptr, &again));
    EXPECT_EQ(list, again);
    ASSERT_EQ(kResultOk, gdw_list_of_unsupported_formulas(b.h, &count, nullptr));
    EXPECT_EQ(2u, count);
    // A write-protected workbook says so beside the flag.
    b.h->workbook->write_protected = 1;
    // Cleared first, so the true below is written by a call that also returns an error: a caller
    // may read the flag along with kErrWriteProtected.
    locked = false;
    EXPECT_EQ(kErrWriteProtected, gdw_locked_by_unsupported_feature(b.h, &locked));
    EXPECT_TRUE(locked);
    b.h->workbook->write_protected = 0;
    EXPECT_EQ(kErrMissingObject, gdw_locked_by_unsupported_feature(b.h, nullptr));
}

} // namespace

} // namespace test_gdw_edit
