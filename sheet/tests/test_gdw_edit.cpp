// Cell contents and values, text entry and the edit operations through the module handle, on
// workbooks made in memory.
#include "gdw-book.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "testsupport/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gdwtest;

struct EditBook : GdwBook {
    ResultCode Select(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        const gdw_cell_reference a{c0, r0}, b{c1, r1};
        return gdw_select_area(h, &a, &b);
    }
    ResultCode Type(int32_t col, int32_t row, const std::u16string& text) {
        OSTX_TRY(Select(col, row, col, row));
        return gdw_set_cell_contents(h, W(text), int32_t(text.size()), nullptr);
    }
    std::string Contents(int32_t col, int32_t row) {
        EXPECT_EQ(kResultOk, Select(col, row, col, row));
        uint16_t buffer[64];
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
        const std::string path = dir / "clip.txt";
        const std::u16string wide = Wide(path);
        const gdw_clipboard clip{1, W(wide)};
        EXPECT_EQ(kResultOk, gdw_copy(h, 1, &clip));
        return testsupport::ReadAll<std::string>(path);
    }
};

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
    EXPECT_EQ("21", b.Value(0, 1));
    struct Case {
        uint16_t capacity;
        std::string text;
    };
    for (const Case& c :
         {Case{4, "=A1"}, Case{1, ""}, Case{11, "=A1+A1*10-"}, Case{12, "=A1+A1*10-1"}}) {
        uint16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), uint16_t('#'));
        uint16_t length = c.capacity;
        ASSERT_EQ(kResultOk, gdw_get_cell_contents(b.h, buffer, &length));
        EXPECT_EQ(c.text, cmdtest::Narrow(buffer)) << c.capacity;
        EXPECT_EQ(11, length);
        EXPECT_EQ('#', buffer[c.capacity]) << "wrote past the capacity";
    }
    uint16_t length = 0;
    ASSERT_EQ(kResultOk, gdw_get_cell_contents(b.h, nullptr, &length));
    EXPECT_EQ(11, length);
    // An empty cell: length 0 from both.
    ASSERT_EQ(kResultOk, b.Select(5, 5, 5, 5));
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
    ASSERT_EQ(kResultOk, b.Type(1, 1, u"5"));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 1));
    EXPECT_EQ(kErrLockedCell, b.Type(1, 1, u"6"));
    EXPECT_EQ("5", b.Value(1, 1));
    struct Case {
        int32_t c0, r0, c1, r1;
    };
    for (const Case& c : {Case{0, 0, 2, 2}, Case{2, 2, 0, 0}, Case{2, 0, 0, 2}}) {
        ASSERT_EQ(kResultOk, b.Select(c.c0, c.r0, c.c1, c.r1));
        EXPECT_EQ(kErrLockedCell, gdw_clear_cells(b.h)) << c.c0 << "," << c.r0;
        EXPECT_EQ("5", b.Value(1, 1));
    }
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 0));
    ASSERT_EQ(kResultOk, b.Select(2, 2, 0, 0));
    ASSERT_EQ(kResultOk, gdw_clear_cells(b.h));
    EXPECT_EQ("", b.Value(1, 1));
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
    const gdw_clipboard clips[2] = {{0, nullptr}, {1, W(wide)}};
    ASSERT_EQ(kResultOk, gdw_cut(b.h, 2, clips));
    EXPECT_EQ(Le("7\n"), testsupport::ReadAll<std::string>(path));
    ASSERT_EQ(kResultOk, b.Select(3, 3, 3, 3));
    ASSERT_EQ(kResultOk, gdw_paste(b.h, &clips[0]));
    EXPECT_EQ("7", b.Value(3, 3));
    EXPECT_EQ("", b.Value(0, 0));
}

TEST(GdwEdit, InsertDeleteAndRenameRefusals) {
    EditBook b;
    ASSERT_EQ(kResultOk, b.Type(0, 12, u"9"));
    ASSERT_EQ(kResultOk, gdw_insert_rows(b.h, 10, 3));
    EXPECT_EQ("9", b.Value(0, 15));
    ASSERT_EQ(kResultOk, gdw_delete_cols(b.h, 0, 1));
    EXPECT_EQ("", b.Value(0, 15));
    EXPECT_EQ(kErrBadArgument, gdw_insert_rows(b.h, 65536, 1));
    EXPECT_EQ(kErrBadArgument, gdw_insert_cols(b.h, -1, 1));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 1));
    struct Case {
        uint32_t forbidden;
        ResultCode (*call)(gdw_file*, int32_t, int32_t);
    };
    for (const Case& c : {Case{XLS_PERMIT_INSERT_ROWS, gdw_insert_rows},
                          Case{XLS_PERMIT_INSERT_COLUMNS, gdw_insert_cols},
                          Case{XLS_PERMIT_DELETE_ROWS, gdw_delete_rows},
                          Case{XLS_PERMIT_DELETE_COLUMNS, gdw_delete_cols}}) {
        gdw_sheet(b.Sheet(0))->protected_actions = c.forbidden;
        EXPECT_EQ(kErrNotPermitted, c.call(b.h, 10, 3)) << c.forbidden;
    }
    // Insert at the list length appends after the last listed sheet.
    ASSERT_EQ(kResultOk, gdw_insert_sheet(b.h, 3));
    uint32_t count = 0;
    ASSERT_EQ(kResultOk, gdw_get_sheet_count(b.h, &count));
    EXPECT_EQ(4u, count);
    EXPECT_EQ(kErrBadArgument, gdw_insert_sheet(b.h, -1));
    // Renaming to a name another sheet has is refused by the model.
    EXPECT_NE(kResultOk, gdw_rename_sheet(b.h, 1, xls_sheet_name(b.Sheet(0))));
    EXPECT_EQ(kErrBadArgument, gdw_rename_sheet(b.h, 9, W(u"X")));
    // The editing lock refuses the changes and lets a copy through.
    ASSERT_EQ(kResultOk,
              gdw_cache_add_unsupported_cell(b.h->workbook, xls_apos_sheet{b.Sheet(1), {}}));
    gdw_sheet(b.Sheet(0))->protected_actions = 0;
    EXPECT_EQ(kErrUnsupportedFormula, gdw_insert_rows(b.h, 1, 1));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_insert_sheet(b.h, 0));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_delete_sheet(b.h, 0));
    EXPECT_EQ(kErrUnsupportedFormula, b.Type(0, 0, u"1"));
    const gdw_clipboard engine{0, nullptr};
    EXPECT_EQ(kResultOk, gdw_copy(b.h, 1, &engine));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_cut(b.h, 1, &engine));
}

TEST(GdwEdit, ArgumentSeparatorFollowsTheLocale) {
    EditBook b;
    struct Case {
        uint32_t locale;
        char separator;
    };
    for (const Case& c : {Case{0, ','}, Case{3, ';'}, Case{4, ';'}, Case{1, ','}}) {
        ASSERT_EQ(kResultOk, gdw_locale_set(b.h, c.locale));
        uint16_t buffer[2] = {0, 0};
        uint16_t length = 2;
        ASSERT_EQ(kResultOk, gdw_get_function_param_delimiter(b.h, buffer, &length));
        EXPECT_EQ(1, length);
        EXPECT_EQ(c.separator, char(buffer[0])) << c.locale;
    }
}

} // namespace
