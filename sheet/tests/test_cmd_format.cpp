// Formats of cells, rows and columns, row heights and column widths, hiding and freezing as
// journaled commands on package workbooks made in memory, each with its undo and its replay.
#include "command-session.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-format-ops.h"

#include <gtest/gtest.h>

namespace test_cmd_format {

namespace {

using cmdtest::CmdSession;
using cmdtest::U16;

// Value-initialising leaves all the other change fields at zero, so the request asks for a font
// size and nothing else. Twips are twentieths of a point: 400 is 20 points.
xls_cmd_format_changes FontSize(int32_t twips) {
    xls_cmd_format_changes c{};
    c.font_size = twips;
    return c;
}

// The row is zero-based. A failed read is reported without stopping the test, because EXPECT,
// unlike ASSERT, may be used in a function that returns a value.
uint32_t Height(CmdSession& s, uint32_t row) {
    uint32_t h = 0;
    EXPECT_EQ(kResultOk, xls_get_row_height(s.Sheet(), row, &h, nullptr));
    return h;
}

// The threshold of 700 is the weight that a set_bold request produces, as the conversion test
// checks. A cell read that gives no font counts as not bold.
bool Bold(CmdSession& s, const std::string& a1) {
    const cell_t at = packagetest::At(a1);
    xls_read_cell_info info(XLS_READ_FONT);
    EXPECT_EQ(kResultOk, xls_read_cell(s.Sheet(), at.col, at.row, &info, nullptr));
    return info.font && info.font->weight >= 700;
}

// Each case raises flags in a zeroed request, converts it and checks the resulting parameters. The
// lambdas capture nothing, which lets them be stored as plain function pointers. Several cases
// raise two conflicting flags at once to pin down which one takes precedence.
TEST(CmdFormat, ChangeRequestsBecomeTheWorkbooksRequest) {
    struct Case {
        const char* name;
        void (*set)(xls_cmd_format_changes*);
        void (*check)(const xls_format_cell_p&);
    } cases[] = {
        {"bold wins over no bold",
         [](xls_cmd_format_changes* c) { c->set_bold = c->clear_bold = 1; },
         [](const xls_format_cell_p& p) { EXPECT_EQ(700, p.weight); }},
        {"no bold", [](xls_cmd_format_changes* c) { c->clear_bold = 1; },
         [](const xls_format_cell_p& p) { EXPECT_EQ(400, p.weight); }},
        {"italic wins", [](xls_cmd_format_changes* c) { c->set_italic = c->clear_italic = 1; },
         [](const xls_format_cell_p& p) { EXPECT_EQ(XLS_FMT_ITALIC_ON, p.font_flags); }},
        {"no italic", [](xls_cmd_format_changes* c) { c->clear_italic = 1; },
         [](const xls_format_cell_p& p) { EXPECT_EQ(XLS_FMT_ITALIC_OFF, p.font_flags); }},
        {"underline", [](xls_cmd_format_changes* c) { c->set_underline = 1; },
         [](const xls_format_cell_p& p) {
             // The flag says that an underline is being requested and the separate field says
             // which one, so turning it on and turning it off raise the same flag.
             EXPECT_EQ(XLS_FMT_SET_UNDERLINE, p.font_flags);
             EXPECT_EQ(1, p.underline);
         }},
        {"no underline", [](xls_cmd_format_changes* c) { c->clear_underline = 1; },
         [](const xls_format_cell_p& p) {
             EXPECT_EQ(XLS_FMT_SET_UNDERLINE, p.font_flags);
             EXPECT_EQ(0, p.underline);
         }},
        {"first raised alignment",
         [](xls_cmd_format_changes* c) { c->halign_center = c->halign_right = 1; },
         [](const xls_format_cell_p& p) {
             // Centre and right are both raised, and centre, value 2, is the one taken.
             EXPECT_EQ(1, p.align_set);
             EXPECT_EQ(2, p.halign);
         }},
        {"general comes first",
         [](xls_cmd_format_changes* c) { c->halign_general = c->halign_left = 1; },
         [](const xls_format_cell_p& p) {
             // General alignment has the value 0, the same as an untouched field. Only align_set
             // tells a request for general from no request at all.
             EXPECT_EQ(1, p.align_set);
             EXPECT_EQ(0, p.halign);
         }},
        {"locked and wrap bits",
         [](xls_cmd_format_changes* c) { c->clear_locked = c->set_wrap = 1; },
         [](const xls_format_cell_p& p) {
             // Protection and wrapping share one field, so both bits must survive side by side.
             // Wrapping alone must not count as a horizontal alignment, hence align_set stays 0.
             EXPECT_EQ(XLS_FMT_LOCKED_OFF | XLS_FMT_WRAP_ON, p.prot_wrap);
             EXPECT_EQ(0, p.align_set);
         }},
        {"colours to the palette",
         [](xls_cmd_format_changes* c) {
             // The second component carries red and the fourth blue. Full red gives index 2, while
             // a blue of 254 is one short of full and so tests the search for the nearest colour,
             // not an exact match.
             c->cell_color_changed = 1;
             c->cell_color = {0, 255, 0, 0};
             c->text_color_changed = 1;
             c->text_color = {0, 0, 0, 254};
         },
         [](const xls_format_cell_p& p) {
             EXPECT_EQ(1, p.fill_set);
             EXPECT_EQ(2u, p.fill_index); // fixed red
             EXPECT_EQ(1, p.color_set);
             EXPECT_EQ(12u, p.color_index); // nearest: the default palette's blue
         }},
        {"font and size", [](xls_cmd_format_changes* c) { c->font_size = 300; },
         [](const xls_format_cell_p& p) {
             // The size passes through in twips unchanged. The zero weight also proves that the
             // conversion clears its output first, since the loop below puts a 1 there.
             EXPECT_EQ(300, p.height);
             EXPECT_EQ(0, p.weight);
             EXPECT_EQ(0, p.fill_set);
         }},
    };
    CmdSession s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xls_cmd_format_changes changes{};
        c.set(&changes);
        xls_format_cell_p p{};
        p.weight = 1; // cleared by the conversion
        ASSERT_EQ(kResultOk, xls_format_changes_to_params(s.cmd, &p, &changes));
        c.check(p);
    }
}

// Formats a cell range, then whole columns, then a whole row. The shape of the selection decides
// which kind of journal line is written, and the undo of each must remove the formats it made.
TEST(CmdFormat, WholeLinesRecordTheirOwnKindAndUndoRemovesCellsTheFormatMade) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("B2", u"x"));
    xls_cmd_format_changes bold{};
    bold.set_bold = 1;
    // A cell range: B2 existed, C3 did not.
    ASSERT_EQ(kResultOk, s.Select("B2", "C3"));
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &bold));
    EXPECT_NE(std::string::npos, s.Lines().back().find("format_cells")) << s.Lines().back();
    EXPECT_TRUE(Bold(s, "B2"));
    EXPECT_TRUE(Bold(s, "C3"));
    // The call answers 1 when there is nothing to paste and 0 when a cut or copy is waiting.
    EXPECT_EQ(1, xls_cmd_nothing_to_paste(s.cmd));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_FALSE(Bold(s, "B2"));
    EXPECT_FALSE(Bold(s, "C3"));
    EXPECT_EQ("x", s.Bar("B2"));

    // Whole columns and whole rows.
    ASSERT_EQ(kResultOk, s.SelectRaw(1, 0, 2, 65535));
    // The raw selection takes column, row, column, row, all zero-based: columns 1 to 2 over rows 0
    // to 65535 are the whole of B and C, which makes this a line format.
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &bold));
    EXPECT_NE(std::string::npos, s.Lines().back().find("format_cols_rows")) << s.Lines().back();
    uint32_t xf = 0;
    // A false return means that the column has a format of its own and a true one that it has
    // none, so the checks after the undo expect the opposite.
    EXPECT_FALSE(gdw_get_col_xf(s.Sheet(), 2, &xf));
    EXPECT_TRUE(Bold(s, "B2"));
    // Columns 0 to 255 of row index 4 are the whole of row 5.
    ASSERT_EQ(kResultOk, s.SelectRaw(0, 4, 255, 4));
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &bold));
    EXPECT_FALSE(gdw_get_row_xf(s.Sheet(), 4, &xf));
    // Undo works backwards: the first call takes off the row format, the second the column format.
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_TRUE(gdw_get_col_xf(s.Sheet(), 2, &xf));
    EXPECT_TRUE(gdw_get_row_xf(s.Sheet(), 4, &xf));
    EXPECT_FALSE(Bold(s, "B2"));
    // The replay starts from a fresh book and has the journal alone to go by, so equal snapshots
    // mean that the journal accounts for the commands and their undos.
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdFormat, FontSizesRefitRowsAndAHardHeightStays) {
    CmdSession s;
    const uint32_t base = 300;
    ASSERT_EQ(kResultOk, xls_set_default_row_height(s.Sheet(), base));
    for (int r : {1, 2, 3})
        ASSERT_EQ(kResultOk, s.Type("A" + std::to_string(r), u"x"));
    // The arguments after the sheet are column, row, width and height, and -1 leaves that
    // dimension alone. This gives row index 2 a height of 700 set by hand.
    ASSERT_EQ(kResultOk, xls_do_change_cell_size(s.cmd, s.Sheet(), 0, 2, -1, 700, true));
    // A larger font on cells grows their rows, except the one set by hand.
    const xls_cmd_format_changes big = FontSize(400);
    ASSERT_EQ(kResultOk, s.Select("A1", "A3"));
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &big));
    // 480 is 1.2 times the font size of 400, the same ratio as the 600 for a font of 500 in the
    // wrapping test below.
    EXPECT_EQ(480u, Height(s, 0));
    EXPECT_EQ(700u, Height(s, 2));
    // A smaller font on whole rows lets them shrink below the default.
    const xls_cmd_format_changes small = FontSize(100);
    ASSERT_EQ(kResultOk, s.SelectRaw(0, 0, 255, 1));
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &small));
    // At that ratio a font of 100 would need only 120, so the lower limit of 240 applies.
    EXPECT_EQ(240u, Height(s, 0)); // the measure's least
    EXPECT_LT(Height(s, 1), base);
    EXPECT_EQ(700u, Height(s, 2));
    // Undoing the format must bring back the row heights it changed as well as the fonts, so row 1
    // returns to the 480 of the earlier command.
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ(480u, Height(s, 0));
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdFormat, ANewColumnWidthRefitsWrappedRows) {
    CmdSession s;
    xls_cmd_format_changes wrap = FontSize(500);
    wrap.set_wrap = 1;
    ASSERT_EQ(kResultOk, s.Type("B4", u"long text"));
    ASSERT_EQ(kResultOk, s.Type("C5", u"not wrapped"));
    // The format itself fits the row; a row set back to a small height is fitted again by the
    // width change, while a row whose cell does not wrap is left as it is.
    ASSERT_EQ(kResultOk, s.Select("B4"));
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &wrap));
    // Both heights are set directly on the sheet and not through the command object, so that the
    // refit has something to correct. This is also why the test does not end with a replay
    // comparison.
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(s.Sheet(), 3, 100, false));
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(s.Sheet(), 4, 100, false));
    // Only column B changes width. Row index 3 holds the wrapped B4 and grows to 600, while row
    // index 4 holds only the unwrapped C5 and keeps its 100.
    ASSERT_EQ(kResultOk, xls_do_change_cell_size(s.cmd, s.Sheet(), 1, 0, 3000, -1, true));
    EXPECT_EQ(600u, Height(s, 3));
    EXPECT_EQ(100u, Height(s, 4));
    double width = 0;
    ASSERT_EQ(kResultOk, xls_get_col_width(s.Sheet(), 1, &width, nullptr, nullptr));
    EXPECT_EQ(3000, int(width));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    ASSERT_EQ(kResultOk, xls_get_col_width(s.Sheet(), 1, &width, nullptr, nullptr));
    EXPECT_NE(3000, int(width));
}

TEST(CmdFormat, HidingAndUnhidingRowsAndColumnsUndo) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Select("A1"));
    // The arguments are first and last row, first and last column, then 1 to hide or 0 to show,
    // with -1 for the axis not meant. Row 7 is hidden first so that undoing the wider range must
    // restore each row's own earlier state, not simply show them all.
    ASSERT_EQ(kResultOk, xls_do_hide_unhide(s.cmd, 7, 7, -1, -1, 1)); // hidden before
    ASSERT_EQ(kResultOk, xls_do_hide_unhide(s.cmd, 4, 9, -1, -1, 1));
    auto hidden = [&](uint32_t row) {
        bool h = false;
        EXPECT_EQ(kResultOk, xls_is_row_hidden(s.Sheet(), row, &h));
        return h;
    };
    EXPECT_FALSE(hidden(3));
    EXPECT_TRUE(hidden(4) && hidden(9));
    EXPECT_FALSE(hidden(10));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_FALSE(hidden(4) || hidden(9));
    EXPECT_TRUE(hidden(7));
    int32_t c0, r0, c1, r1;
    ASSERT_EQ(kResultOk, xls_sheet_get_sel(s.Sheet(), &c0, &r0, &c1, &r1));
    // The selection started at A1 but now covers the affected rows across all 256 columns. The
    // corners may come in either order, hence min and max.
    EXPECT_EQ(4, std::min(r0, r1));
    EXPECT_EQ(255, std::max(c0, c1));

    // Every row of the sheet, each previous state recorded and restored.
    ASSERT_EQ(kResultOk, xls_do_hide_unhide(s.cmd, 0, 65535, -1, -1, 0));
    EXPECT_FALSE(hidden(7));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_TRUE(hidden(7));
    EXPECT_FALSE(hidden(8));
    // Columns.
    ASSERT_EQ(kResultOk, xls_do_hide_unhide(s.cmd, -1, -1, 2, 3, 1));
    bool col = false;
    ASSERT_EQ(kResultOk, xls_is_col_hidden(s.Sheet(), 3, &col));
    EXPECT_TRUE(col);
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdFormat, FreezeUnfreezeAndUndoBoth) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Select("A1"));
    // Packs the pane state into one string for comparison: split row, split column, first visible
    // row and column, frozen or free, then the hidden area. The pane values put the row first, the
    // hidden area the column.
    auto panes = [&] {
        biff_pane pane{};
        biff_window2 window{};
        int32_t col = 0, row = 0;
        EXPECT_EQ(kResultOk, xls_sheet_get_pane(s.Sheet(), &pane));
        EXPECT_EQ(kResultOk, xls_sheet_get_WINDOW2(s.Sheet(), &window));
        EXPECT_EQ(kResultOk, xls_get_frozen_hidden_area(s.Sheet(), &col, &row));
        return std::to_string(pane.y) + "," + std::to_string(pane.x) + "," +
               std::to_string(pane.top_row) + "," + std::to_string(pane.left_col) +
               ((window.options & BIFF_WINDOW2_FROZEN) ? " frozen " : " free ") +
               std::to_string(col) + "," + std::to_string(row);
    };
    const std::string before = panes();
    // The last two arguments are the column and row of the split. Here 2 and 3 freeze two columns
    // and three rows, which reads back as 3,2,3,2 because the row comes first.
    ASSERT_EQ(kResultOk, xls_do_freeze_unfreeze_range(s.cmd, 0, 0, 2, 3));
    const std::string frozen = panes();
    EXPECT_EQ("3,2,3,2 frozen 0,0", frozen);
    // A split of -1,-1 unfreezes: the pane values go to zero and the hidden area to -1,-1.
    ASSERT_EQ(kResultOk, xls_do_freeze_unfreeze_range(s.cmd, 0, 0, -1, -1));
    EXPECT_EQ("0,0,0,0 free -1,-1", panes());
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ(frozen, panes());
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ(before, panes());
    // Redo applies the command undone last, which is the freeze, and not the unfreeze that came
    // after it.
    ASSERT_EQ(kResultOk, xls_redo_undo(s.cmd));
    EXPECT_EQ(frozen, panes());
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdFormat, SizeCommandsRefuseNoSizeAndKeepThePendingCopy) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Copy("A1"));
    const size_t lines = s.Lines().size();
    // A height of 0 is refused with this exact code before anything is journaled, so the line
    // count must not move.
    EXPECT_EQ(ResultCode(0x07371750), xls_do_change_cell_size(s.cmd, s.Sheet(), 0, 1, -1, 0, true));
    EXPECT_EQ(lines, s.Lines().size());
    ASSERT_EQ(kResultOk, xls_do_change_cell_size(s.cmd, s.Sheet(), 0, 1, -1, 500, true));
    ASSERT_EQ(kResultOk, xls_do_freeze_unfreeze_range(s.cmd, 0, 0, 1, 1));
    // Neither the resize nor the freeze changes cell contents, and the copy of A1 is still waiting
    // after both.
    EXPECT_EQ(0, xls_cmd_nothing_to_paste(s.cmd));
    EXPECT_EQ(500u, Height(s, 1));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_NE(500u, Height(s, 1));
}

} // namespace

} // namespace test_cmd_format
