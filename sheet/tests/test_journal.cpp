// The edit journal's lines: each command kind written as its exact line and read back into the
// same record; the lines that read and the ones that must not; what a read leaves allocated.
#include "memory-journal.h"
#include "utf16-text.h"

#include "sheet/engine/journal.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_journal {

namespace {

// Texts for records built in the tests; they live until the end of the test.
struct Texts {
    // Records hold raw pointers to these characters. A short string may keep its characters inside
    // the string object, so a container that moved its strings while growing would leave earlier
    // pointers dangling.
    std::deque<std::u16string> kept; // stays in place as it grows
    uint16_t* operator()(const char* utf8) {
        kept.push_back(U16(utf8));
        return reinterpret_cast<uint16_t*>(kept.back().data());
    }
};

// Lossy on purpose: a unit outside ASCII becomes one '?', which lets expected lines be plain char
// text. What such a text really holds has to be checked after reading the line back.
std::string Line(const std::u16string& text) {
    std::string out;
    for (char16_t u : text)
        out += u < 0x80 ? char(u) : '?';
    return out;
}

// The order is first row, first column, last row, last column, all from 0: Rng(0, 2, 0, 3) is
// C1:D1.
xls_orange Rng(int fr, int fc, int lr, int lc) {
    return xls_orange{uint16_t(fr), uint16_t(fc), uint16_t(lr), uint16_t(lc)};
}

// One command with the line it must give. build fills a zeroed record and keeps its texts in the
// Texts passed in; check looks at the record read back and is null where comparing the lines is
// enough.
struct RecordCase {
    const char* name;
    std::function<void(log_cmd&, Texts&)> build;
    const char* line; // without its line feed
    std::function<void(const log_cmd&)> check;
};

std::vector<RecordCase> RecordCases() {
    // These arrays are static because the records point into them after the builder has returned.
    // Several cases share them, and the texts from an earlier case are gone by then, so a builder
    // sets the text pointers again before using an array.
    static log_fbar_cell clear_cells[] = {{0, nullptr}, {3, nullptr}};
    static log_fbar_xf_cell xf_cells[] = {{1, nullptr, 15}, {2, nullptr, 0}};
    static log_fbar_apos_sheet_cell saved[] = {{2, 7, nullptr, nullptr}};
    static int32_t sizes[] = {300, 255};
    static int32_t xfs[] = {15, 16, 17};
    static uint16_t order[] = {1, 0};
    static uint16_t* titles[2] = {};
    return {
        {"open_file",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_open_file;
             // The checksum is written as a signed 32-bit number: 0xFFFFFFFE appears as -2 and
             // must come back with the same bits.
             c.open_file = {t("/docs/a b.xlsx"), 0xFFFFFFFEu};
         },
         R"L(open_file name "/docs/a b.xlsx" checksum -2)L",
         [](const log_cmd& c) { EXPECT_EQ(c.open_file.checksum, 0xFFFFFFFEu); }},
        {"undo",
         [](log_cmd& c, Texts&) {
             c.kind = log_cmd_undo;
             // A count of 1 is left out of the line, and the reader supplies it again. The next
             // case shows that 2 is written.
             c.undo.count = 1;
         },
         "undo", [](const log_cmd& c) { EXPECT_EQ(c.undo.count, 1); }},
        {"undo 2",
         [](log_cmd& c, Texts&) {
             c.kind = log_cmd_undo;
             c.undo.count = 2;
         },
         "undo 2", [](const log_cmd& c) { EXPECT_EQ(c.undo.count, 2); }},
        {"redo_undo",
         [](log_cmd& c, Texts&) {
             c.kind = log_cmd_redo_undo;
             // redo_undo has no member of its own in these cases; it uses undo.count and leaves
             // out a count of 1 in the same way.
             c.undo.count = 1;
         },
         "redo_undo", [](const log_cmd& c) { EXPECT_EQ(c.undo.count, 1); }},
        {"redo_undo 3",
         [](log_cmd& c, Texts&) {
             c.kind = log_cmd_redo_undo;
             c.undo.count = 3;
         },
         "redo_undo 3", nullptr},
        {"clear_cells",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_clear_cells;
             clear_cells[0].fbar = t("=SUM(A1:A3)");
             // The second entry has idx 3, not 1: idx is a stored value and is not derived from
             // the place in the list.
             clear_cells[1].fbar = t("x");
             c.clear_cells = {t("Sheet1"), Rng(0, 0, 1, 1), {2, clear_cells}};
         },
         R"L(clear_cells sheet "Sheet1" range "A1:B2" (idx 0 fbar "=SUM(A1:A3)", idx 3 fbar "x"))L",
         [](const log_cmd& c) {
             ASSERT_EQ(c.clear_cells.cells.count, 2u);
             EXPECT_EQ(c.clear_cells.cells.items[1].idx, 3);
             EXPECT_EQ(c.clear_cells.range.last_col, 1);
         }},
        {"edit_cell escapes",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_edit_cell;
             // The text has 7 units: a, line feed, b, backslash, c, quote, d. In the line the
             // three special ones take two characters each, while to_len counts them as one.
             c.edit_cell = {t("Sheet1"), 2, 5, t("old"), 9, t("a\nb\\c\"d"), 7};
         },
         R"L(edit_cell sheet "Sheet1" col 2 row 5 from "old" format 9 to "a\nb\\c\"d")L",
         [](const log_cmd& c) {
             EXPECT_EQ(Utf8(c.edit_cell.to), "a\nb\\c\"d");
             EXPECT_EQ(c.edit_cell.to_len, 7);
         }},
        {"edit_cell from none",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_edit_cell;
             // A null from is written as the bare word none and read back as null, which keeps it
             // apart from an empty old text, written as "".
             c.edit_cell = {t("S"), 0, 0, nullptr, 0, t("12"), 2};
         },
         R"L(edit_cell sheet "S" col 0 row 0 from none format 0 to "12")L",
         [](const log_cmd& c) { EXPECT_EQ(c.edit_cell.from, nullptr); }},
        {"edit_cell text written for its length",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_edit_cell;
             // The length rules and not the terminator: of "12345" with to_len 3 only "123" is
             // written.
             c.edit_cell = {t("S"), 1, 1, t(""), 0, t("12345"), 3};
         },
         R"L(edit_cell sheet "S" col 1 row 1 from "" format 0 to "123")L", nullptr},
        {"rename_sheet",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_rename_sheet;
             // The first letter is one UTF-16 unit, so Line shows a single '?' for it. The check
             // below compares the real text.
             c.rename_sheet = {t("Sheet1"), t("Übersicht")};
         },
         "rename_sheet from \"Sheet1\" to \"?bersicht\"",
         [](const log_cmd& c) { EXPECT_EQ(Utf8(c.rename_sheet.to), "Übersicht"); }},
        {"insert_sheet",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_insert_sheet;
             // A null name leaves the name part out of the line, and the read gives null again.
             c.insert_sheet = {t("Sheet2"), nullptr};
         },
         R"L(insert_sheet before "Sheet2")L",
         [](const log_cmd& c) { EXPECT_EQ(c.insert_sheet.name, nullptr); }},
        {"insert_sheet with its name",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_insert_sheet;
             // An empty sheet text is still written, as "", since before must be followed by a
             // text.
             c.insert_sheet = {t(""), t("Tabelle4")};
         },
         R"L(insert_sheet before "" name "Tabelle4")L",
         [](const log_cmd& c) { EXPECT_EQ(Utf8(c.insert_sheet.name), "Tabelle4"); }},
        {"delete_sheet",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_delete_sheet;
             c.delete_sheet.sheet = t("Sheet3");
         },
         R"L(delete_sheet "Sheet3")L", nullptr},
        {"insert_cells",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_insert_cells;
             // The record has the row before the column, but the line writes the column first.
             // Here 4 is the row, and -1 stands in the column.
             c.insert_cells = {t("S"), 4, -1, 2};
         },
         R"L(insert_cells into "S" col -1 row 4 count 2)L",
         [](const log_cmd& c) { EXPECT_EQ(c.insert_cells.col, -1); }},
        {"delete_cells count 1",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_delete_cells;
             xf_cells[0].fbar = t("1");
             xf_cells[1].fbar = t("");
             // With a count of 1 the size is in size_one and size_array is null. The line shows it
             // as a list of one, and the reader must put it back into size_one.
             c.delete_cells = {t("S"), 3, -1, 1, 1, nullptr, 300, {2, xf_cells}};
         },
         R"L(delete_cells from "S" col -1 row 3 count 1 count_len 1 size_array (300) values (idx 1 fbar "1" xf_idx 15, idx 2 fbar "" xf_idx 0))L",
         [](const log_cmd& c) {
             EXPECT_EQ(c.delete_cells.size_array, nullptr);
             EXPECT_EQ(c.delete_cells.size_one, 300);
             ASSERT_EQ(c.delete_cells.values.count, 2u);
             EXPECT_EQ(c.delete_cells.values.items[0].xf_idx, 15);
         }},
        {"delete_cells count 0",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_delete_cells;
             // With a count of 0 both lists are written empty, and the read leaves size_array
             // null.
             c.delete_cells = {t("S"), -1, 2, 0, 0, nullptr, 0, {}};
         },
         R"L(delete_cells from "S" col 2 row -1 count 0 count_len 0 size_array () values ())L",
         [](const log_cmd& c) { EXPECT_EQ(c.delete_cells.size_array, nullptr); }},
        {"delete_cells count 2",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_delete_cells;
             // From a count of 2 the sizes come from size_array, which must hold count_len
             // entries.
             c.delete_cells = {t("S"), -1, 2, 2, 2, sizes, 0, {}};
         },
         R"L(delete_cells from "S" col 2 row -1 count 2 count_len 2 size_array (300,255) values ())L",
         [](const log_cmd& c) {
             ASSERT_NE(c.delete_cells.size_array, nullptr);
             EXPECT_EQ(c.delete_cells.size_array[1], 255);
         }},
        {"fit_col",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_fit_col;
             c.fit_col = {t("S"), 3, 2048, 3000};
         },
         R"L(fit_col in "S" col 3 from 2048 to 3000)L", nullptr},
        {"change_cell_size col",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_change_cell_size;
             // The second value is is_col; it chooses between the words col and row, and the index
             // follows the word.
             c.cell_size = {t("S"), 1, 4, 10, 20, 1};
         },
         R"L(change_cell_size in "S" col 4 from 10 to 20 is_hard_size 1)L",
         [](const log_cmd& c) { EXPECT_EQ(c.cell_size.is_col, 1); }},
        {"change_cell_size row",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_change_cell_size;
             c.cell_size = {t("S"), 0, 4, 10, 20, 0};
         },
         R"L(change_cell_size in "S" row 4 from 10 to 20 is_hard_size 0)L",
         [](const log_cmd& c) { EXPECT_EQ(c.cell_size.is_col, 0); }},
        {"insert_comment",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_insert_comment;
             // The new text's length is stored behind both texts in the record, but in the line it
             // stands right after the new text.
             c.insert_comment = {t("S"), 1, 2, t("new"), t("old"), 3, 1};
         },
         R"L(insert_comment into "S" col 1 row 2 text "new" len 3 from_text "old" had_comment 1)L",
         [](const log_cmd& c) { EXPECT_EQ(c.insert_comment.had_comment, 1); }},
        {"delete_comment",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_delete_comment;
             c.delete_comment = {t("S"), 1, 2, t("gone")};
         },
         R"L(delete_comment from "S" col 1 row 2 from_text "gone")L", nullptr},
        {"cut2 whole rows",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_cut2;
             // Columns 0 to 255 are the whole width, so the range is written as rows alone: first
             // row 2 and last row 4 give "3:5". Reading that form must bring back last_col 255.
             c.clip = {t("S"), Rng(2, 0, 4, 255)};
         },
         R"L(cut2 from "S" "3:5")L",
         [](const log_cmd& c) {
             EXPECT_EQ(c.clip.range.first_row, 2);
             EXPECT_EQ(c.clip.range.last_col, 255);
         }},
        {"copy2 one cell",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_copy2;
             // Column 27 is AB, as 25 is Z and 26 is AA; row 9 is written as 10. Equal corners
             // give one reference without a colon.
             c.clip = {t("S"), Rng(9, 27, 9, 27)};
         },
         R"L(copy2 from "S" "AB10")L", nullptr},
        {"paste_copy",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_paste_copy;
             xf_cells[0].fbar = t("1");
             xf_cells[1].fbar = t("=A1");
             c.paste.src_sheet = t("A");
             c.paste.src_range = Rng(0, 0, 0, 1);
             c.paste.src_cells = {2, xf_cells};
             c.paste.dst_sheet = t("B");
             c.paste.dst_range = Rng(0, 2, 0, 3);
             // Three lists end the line: the cells of the destination, then the line formats of
             // the source and of the destination. Only the middle one is filled, so a mix-up in
             // the order would show.
             c.paste.src_line_formats = {2, xfs};
         },
         R"L(paste_copy  from "A" "A1:B1" (idx 1 fbar "1" xf_idx 15, idx 2 fbar "=A1" xf_idx 0) into "B" "C1:D1" ()(15, 16)())L",
         [](const log_cmd& c) {
             EXPECT_EQ(c.paste.src_line_formats.count, 2u);
             EXPECT_EQ(c.paste.dst_cells.count, 0u);
         }},
        {"paste_cut",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_paste_cut;
             saved[0].sheet = t("C");
             saved[0].fbar = t("=B1");
             c.paste.src_sheet = t("A");
             c.paste.src_range = Rng(0, 0, 0, 0);
             c.paste.dst_sheet = t("B");
             c.paste.dst_range = Rng(1, 1, 1, 1);
             // A cut puts its saved list between the destination's cells and the two line format
             // lists. Each entry names its own sheet, here "C", which is neither the source nor
             // the destination.
             c.paste.saved = {1, saved};
         },
         R"L(paste_cut  from "A" "A1" () into "B" "B2" () saved (col 2 row 7 sheet "C" fbar "=B1")()())L",
         [](const log_cmd& c) {
             ASSERT_EQ(c.paste.saved.count, 1u);
             EXPECT_EQ(c.paste.saved.items[0].row, 7);
             EXPECT_EQ(Utf8(c.paste.saved.items[0].sheet), "C");
         }},
        {"format_cells on My Sheet",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_format_cells;
             // The sheet has no field of its own in this line; it is part of the range text. The
             // space in the name makes quotes necessary, and the reader must strip them again.
             c.format_cells.sheet = t("My Sheet");
             c.format_cells.range = Rng(0, 0, 0, 2);
             c.format_cells.old_xf = {3, xfs};
             c.format_cells.changes.number_format = t("0.00%");
             c.format_cells.changes.font = t("Arial");
             c.format_cells.changes.clear_locked = 1;
         },
         R"L(format_cells in "'My Sheet'!A1:C1" from xf_index (15, 16, 17) to (number_format "0.00%", font "Arial", unlocked))L",
         [](const log_cmd& c) {
             EXPECT_EQ(Utf8(c.format_cells.sheet), "My Sheet");
             EXPECT_EQ(c.format_cells.changes.clear_locked, 1);
             EXPECT_EQ(c.format_cells.changes.set_locked, 0);
         }},
        {"format_cells on O'Neil",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_format_cells;
             // The apostrophe is doubled inside the quoted name, giving 'O''Neil'. Reading must
             // turn the pair back into one.
             c.format_cells.sheet = t("O'Neil");
             c.format_cells.range = Rng(1, 1, 1, 1);
             c.format_cells.changes.font_size = 240;
             c.format_cells.changes.set_bold = 1;
             c.format_cells.changes.cell_color_changed = 1;
             // The colour has four parts and the line shows the last three: 255, 128 and 0.
             c.format_cells.changes.cell_color = {0, 255, 128, 0};
             c.format_cells.changes.halign_center = 1;
             c.format_cells.changes.set_wrap = 1;
         },
         R"L(format_cells in "'O''Neil'!B2" from xf_index () to (font_size 240, bold, cell_color (255, 128, 0), wordwrap_on, halign_center))L",
         [](const log_cmd& c) {
             EXPECT_EQ(Utf8(c.format_cells.sheet), "O'Neil");
             EXPECT_EQ(c.format_cells.changes.cell_color.green, 128);
         }},
        {"format_cols_rows",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_format_cols_rows;
             auto& f = c.format_lines;
             f.sheet = t("S");
             f.is_col = 1;
             f.start = 2;
             f.end = 3;
             f.used_first = 0;
             f.used_second = 9;
             f.line_xf = {2, xfs};
             f.cell_xf = {1, xfs};
             f.changes.text_color_changed = 1;
             f.changes.text_color = {0, 1, 2, 3};
             f.changes.clear_italic = 1;
         },
         R"L(format_cols_rows in "S" 1 dim 0 9 start 2 end 3 from xf_index (15, 16) (15) to (no_italic, text_color (1, 2, 3)))L",
         [](const log_cmd& c) { EXPECT_EQ(c.format_lines.cell_xf.count, 1u); }},
        {"hide_unhide",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_hide_unhide;
             // Two bits decide two words: the hide flag gives "hide" and the rows flag "row".
             // Without them, as in the next case, the line says "unhide" and "col".
             c.hide_unhide = {t("S"), log_hide_flag_hide | log_hide_flag_rows, 3, 4, {2, xfs}};
         },
         R"L(hide_unhide "hide" in "S" type "row" from 3 to 4 saved(15, 16))L",
         [](const log_cmd& c) { EXPECT_EQ(c.hide_unhide.flags, 3); }},
        {"unhide columns",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_hide_unhide;
             c.hide_unhide = {t("S"), 0, 1, 1, {}};
         },
         R"L(hide_unhide "unhide" in "S" type "col" from 1 to 1 saved())L",
         [](const log_cmd& c) { EXPECT_EQ(c.hide_unhide.flags, 0); }},
        {"freeze_unfreeze",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_freeze_unfreeze;
             // This command has two line forms, and this record takes the short one, which has no
             // old values. The old row start must read back as -1.
             c.freeze = {t("S"), -1, -1, 2, 3, -1, -1, 0, 0};
         },
         R"L(freeze_unfreeze in "S" type "row" from 0 to 2 type "col" from 0 to 3)L",
         [](const log_cmd& c) { EXPECT_EQ(c.freeze.old_row_from, -1); }},
        {"freeze_unfreeze_range",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_freeze_unfreeze;
             // The values 1 to 8 show the layout: the row part of the line takes 5, 7, 1 and 3,
             // the column part 6, 8, 2 and 4. So the fields alternate between row and column, with
             // the new range before the old one.
             c.freeze = {t("S"), 1, 2, 3, 4, 5, 6, 7, 8};
         },
         R"L(freeze_unfreeze_range in "S" type "row" from_old 5 to_old 7 from 1 to 3 type "col" from_old 6 to_old 8 from 2 to 4)L",
         nullptr},
        {"protection",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_protection;
             c.protection = {t("S"), 1};
         },
         R"L(protection in "S" protect 1)L", nullptr},
        {"sort",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_sort;
             xf_cells[0].fbar = t("b");
             xf_cells[1].fbar = t("a");
             // Spacing is part of what is compared: nothing stands between the sheet and the
             // range, and new_order has no space after its comma, unlike the cell list.
             c.sort = {t("S"), 2, Rng(0, 0, 1, 0), {2, xf_cells}, {2, order}};
         },
         R"L(sort "S""A1:A2" (idx 1 fbar "b" xf_idx 15, idx 2 fbar "a" xf_idx 0)  count 2 into new_order  (1,0))L",
         [](const log_cmd& c) { EXPECT_EQ(c.sort.new_order.items[0], 1); }},
        {"insert_chart",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_insert_chart;
             // The title pointers live in the static array, while the texts belong to the current
             // test, so they are set here on each run.
             titles[0] = t("North");
             titles[1] = t("South");
             auto& ch = c.chart;
             ch.type = 3;
             ch.sheet = t("S");
             ch.range = Rng(0, 0, 3, 2);
             ch.chart_title = t("Sales");
             ch.x_axis_title = t("");
             ch.y_axis_title = t("EUR");
             ch.series_direction_is_row = 1;
             ch.series_titles = {2, titles};
         },
         R"L(insert_chart type 3 sheet "S" range "A1:C4" chart_title "Sales" x_axis_title "" y_axis_title "EUR" series_direction_is_row 1 series_titles ("North","South"))L",
         [](const log_cmd& c) {
             ASSERT_EQ(c.chart.series_titles.count, 2);
             EXPECT_EQ(Utf8(c.chart.series_titles.items[1]), "South");
         }},
        {"edit_chart",
         [](log_cmd& c, Texts& t) {
             c.kind = log_cmd_edit_chart;
             auto& ch = c.chart;
             // An edit first names the sheet that holds the chart and the chart's index there; the
             // rest of the line has the same layout as for insert_chart. The data sheet is the
             // separate field "S".
             ch.sheet_holder = t("Charts");
             ch.chart_idx = 1;
             ch.type = 0;
             ch.sheet = t("S");
             ch.range = Rng(0, 0, 0, 0);
             ch.chart_title = t("");
             ch.x_axis_title = t("");
             ch.y_axis_title = t("");
         },
         R"L(edit_chart sheet_holder "Charts" chart_idx 1 type 0 sheet "S" range "A1" chart_title "" x_axis_title "" y_axis_title "" series_direction_is_row 0 series_titles ())L",
         nullptr},
    };
}

TEST(JournalRecords, EachKindWritesItsLineAndReadsBack) {
    // Marks the kinds that have a case, so that the loop at the end can report one that was added
    // without any.
    std::vector<bool> kinds(kLogCmdKindCount);
    for (const RecordCase& rc : RecordCases()) {
        SCOPED_TRACE(rc.name);
        Texts texts;
        // Zeroed, since the builders fill in only the fields their case is about.
        log_cmd cmd{};
        rc.build(cmd, texts);
        kinds[size_t(cmd.kind)] = true;

        MemoryJournal journal;
        ASSERT_EQ(journal.Open(), 0);
        ASSERT_EQ(xls_write_log(journal.log, 0, &cmd), 0);
        EXPECT_EQ(Line(journal.Text()), std::string(rc.line) + "\n");
        // The end position counts bytes of UTF-16 text: "undo" with its line feed is 5 units, so
        // 10.
        EXPECT_EQ(xls_get_eof_pos(journal.log), uint32_t(journal.bytes.size()));

        log_cmd back{};
        uint32_t next = 0;
        ASSERT_EQ(xls_read_log(journal.log, 0, &back, &next), 0);
        // A whole line was read, so the next position is behind the line feed, which is also the
        // end of the journal.
        EXPECT_EQ(next, journal.bytes.size());
        EXPECT_EQ(back.kind, cmd.kind);
        int32_t kind = -1;
        ASSERT_EQ(xls_read_log_kind(journal.log, 0, &kind), 0);
        EXPECT_EQ(kind, cmd.kind) << "the kind told from the line's head";
        // Every field that is written shows in the line, so the same line means the same fields.
        EXPECT_EQ(xls_log_line(&back), xls_log_line(&cmd));
        // A failing ASSERT inside check returns from that lambda and not from the test, so the
        // free below still runs.
        if (rc.check)
            rc.check(back);
        // The texts and lists in back came from the journal's allocator. They go back to it after
        // the last look at them and before the live count is compared.
        xls_log_free_cmd(journal.log, &back);
        EXPECT_EQ(journal.mem.live, journal.openLive)
            << "only the handle and its cache stay allocated";
    }
    // Runs over the kind numbers from 0, so a new kind fails here until RecordCases has an entry
    // for it.
    for (int kind = 0; kind < kLogCmdKindCount; ++kind)
        EXPECT_TRUE(kinds[size_t(kind)]) << "no case for kind " << kind;
}

TEST(JournalRecords, OutOfRangeKindWritesAnEmptyLine) {
    log_cmd cmd{};
    // The cases above cover 26 kinds, numbered from 0, so 26 is the first number past them.
    cmd.kind = 26;
    EXPECT_EQ(xls_log_line(&cmd), u"\n");
}

// Lines as another writer, or a damaged journal, may hold them.
struct ReadCase {
    // For a line that must fail, reads is false and check stays null, because there is no record
    // to look at.
    const char* name;
    const char16_t* line;
    bool reads;
    std::function<void(const log_cmd&)> check;
};

TEST(JournalRecords, LinesThatReadAndLinesThatFail) {
    // Two kinds of word behave differently after a complete record. An unknown one ends it, so
    // "undo 2 whatever comes" reads as undo 2; one the reader knows, such as change, makes the
    // line fail. Inside an incomplete record either is a failure.
    const ReadCase cases[] = {
        {"saved with a space before (",
         u"hide_unhide \"hide\" in \"S\" type \"col\" from 1 to 2 saved (0, 1)\n", true,
         [](const log_cmd& c) {
             EXPECT_EQ(c.hide_unhide.flags, log_hide_flag_hide);
             EXPECT_EQ(c.hide_unhide.saved.count, 2u);
         }},
        {"old paste2 copy form",
         u"paste2 copy from \"A\" \"A1\" (idx 0 fbar \"1\" xf_idx 0) into \"B\" \"B1\" ()\n", true,
         [](const log_cmd& c) {
             // The old word paste2 with copy behind it gives the same kind as paste_copy. Its line
             // ends after the destination's cells, so both line format lists must come out empty.
             EXPECT_EQ(c.kind, log_cmd_paste_copy);
             EXPECT_EQ(c.paste.src_cells.count, 1u);
             EXPECT_EQ(c.paste.src_line_formats.count, 0u);
             EXPECT_EQ(c.paste.dst_line_formats.count, 0u);
         }},
        {"old paste2 cut form", u"paste2 cut from \"A\" \"A1\" () into \"B\" \"B1\" ()\n", true,
         [](const log_cmd& c) {
             // The old cut form may do without a saved list. The newer paste_cut may not: a line
             // of that form without one is among the failures below.
             EXPECT_EQ(c.kind, log_cmd_paste_cut);
             EXPECT_EQ(c.paste.saved.count, 0u);
         }},
        {"tabs and extra spaces", u"undo\t \t 4   \n", true,
         [](const log_cmd& c) { EXPECT_EQ(c.undo.count, 4); }},
        {"unknown word after a complete record", u"undo 2 whatever comes\n", true,
         [](const log_cmd& c) { EXPECT_EQ(c.undo.count, 2); }},
        {"unclosed text after a complete record", u"redo_undo 2 \"open\n", true, nullptr},
        {"last line without its line feed", u"delete_sheet \"S\"", true, nullptr},
        {"later format items replace earlier",
         u"format_cells in \"S!A1\" from xf_index () to (font \"A\", font \"B\", font_size 200, "
         u"font_size 0, locked, unlocked)\n",
         true,
         [](const log_cmd& c) {
             // Repeated items follow three rules: the later font replaces the earlier, a font_size
             // of 0 leaves the 200 in place, and locked and unlocked are separate flags that both
             // stay set.
             EXPECT_EQ(Utf8(c.format_cells.changes.font), "B");
             EXPECT_EQ(c.format_cells.changes.font_size, 200);
             EXPECT_EQ(c.format_cells.changes.set_locked, 1);
             EXPECT_EQ(c.format_cells.changes.clear_locked, 1);
         }},
        {"two-cell range put in order", u"cut2 from \"S\" \"C5:A1\"\n", true,
         [](const log_cmd& c) {
             // C5:A1 names its corners in reverse. The read sorts rows and columns separately,
             // giving rows 0 to 4 and columns 0 to 2.
             EXPECT_EQ(c.clip.range.first_row, 0);
             EXPECT_EQ(c.clip.range.last_row, 4);
             EXPECT_EQ(c.clip.range.first_col, 0);
             EXPECT_EQ(c.clip.range.last_col, 2);
         }},
        {"sheet part of a range ignored", u"copy2 from \"S\" \"Other!B2\"\n", true,
         [](const log_cmd& c) { EXPECT_EQ(c.clip.range.first_col, 1); }},

        {"change after a complete record", u"undo 2 change\n", false, nullptr},
        {"change first", u"change undo\n", false, nullptr},
        {"change inside a record", u"delete_sheet change \"S\"\n", false, nullptr},
        {"format_cell belongs to no record", u"format_cell\n", false, nullptr},
        {"series_titles_array belongs to no record", u"series_titles_array\n", false, nullptr},
        {"unknown word inside a record", u"rename_sheet from \"a\" into \"b\"\n", false, nullptr},
        {"keywords are case-sensitive", u"Undo\n", false, nullptr},
        {"empty line", u"\n", false, nullptr},
        {"unclosed text inside a record", u"delete_sheet \"S\n", false, nullptr},
        {"two numbers", u"undo 2 3\n", false, nullptr},
        {"range that is no reference", u"cut2 from \"S\" \"hello\"\n", false, nullptr},
        {"range with trailing text", u"cut2 from \"S\" \"A1 x\"\n", false, nullptr},
        {"deleted range", u"cut2 from \"S\" \"#REF!\"\n", false, nullptr},
        {"format_cells without a sheet", u"format_cells in \"A1\" from xf_index () to ()\n", false,
         nullptr},
        {"number outside 32 bits", u"undo 99999999999\n", false, nullptr},
        {"size list shorter than the count",
         u"delete_cells from \"S\" col -1 row 0 count 3 count_len 3 size_array (1,2) values ()\n",
         false, nullptr},
        {"one size for a count of two",
         u"delete_cells from \"S\" col -1 row 0 count 2 count_len 2 size_array (1) values ()\n",
         false, nullptr},
        {"word with a unit above U+00FF", u"undo\u0100\n", false, nullptr},
        {"cut paste missing its saved list",
         u"paste_cut  from \"A\" \"A1\" () into \"B\" \"B2\" ()()()\n", false, nullptr},
        {"colour with two parts",
         u"format_cells in \"S!A1\" from xf_index () to (cell_color (1, 2))\n", false, nullptr},
    };
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        MemoryJournal journal(rc.line);
        ASSERT_NE(journal.log, nullptr);
        log_cmd cmd{};
        // An arbitrary start value that shows whether a failed read leaves next alone.
        uint32_t next = 12345;
        const ResultCode code = xls_read_log(journal.log, 0, &cmd, &next);
        if (!rc.reads) {
            EXPECT_EQ(code, kErrFailed);
            EXPECT_EQ(next, 12345u);
            EXPECT_EQ(journal.mem.live, journal.openLive)
                << "a failed line leaves nothing allocated";
            // A failed read has released what it took, so there is no record to free here.
            continue;
        }
        ASSERT_EQ(code, 0);
        if (rc.check)
            rc.check(cmd);
        int32_t kind = -1;
        // The quick look at the line's head must agree with the full read, also for the paste2
        // forms, whose first word does not settle the kind.
        EXPECT_EQ(xls_read_log_kind(journal.log, 0, &kind), 0);
        EXPECT_EQ(kind, cmd.kind);
        xls_log_free_cmd(journal.log, &cmd);
        EXPECT_EQ(journal.mem.live, journal.openLive);
    }
}

// Undo, redo and the changed mark ask only what a line is; a sort's line holds every cell of
// its range, so the answer must come from the line's head without reading the rest.
TEST(JournalRecords, KindIsToldFromTheLineHeadAlone) {
    struct KindCase {
        const char16_t* line;
        int32_t kind; // -1: no record starts so
    };
    // The first lines are broken or cut off behind their head and must still be told. paste2 needs
    // its second word for that, and a quoted "cut" or "sort" is a text, not a keyword.
    const KindCase cases[] = {
        {u"sort \"S\"\"A1:B9\" (idx 0 fbar \"broken", log_cmd_sort},
        {u"freeze_unfreeze_range in", log_cmd_freeze_unfreeze},
        {u"paste2 cut from", log_cmd_paste_cut},
        {u"paste2 copy", log_cmd_paste_copy},
        {u"undo 3\n", log_cmd_undo},
        {u"  redo_undo\n", log_cmd_redo_undo},
        {u"paste2 \"cut\" from\n", -1},
        {u"paste2\n", -1},
        {u"format_cell\n", -1},
        {u"change\n", -1},
        {u"Undo\n", -1},
        {u"\"sort\"\n", -1},
        {u"\n", -1},
        {u"", -1},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(Utf8(reinterpret_cast<const uint16_t*>(c.line)));
        MemoryJournal journal(c.line);
        ASSERT_NE(journal.log, nullptr);
        const long calls = journal.mem.calls;
        // Neither a kind nor -1, so the check below proves that the call sets it. On failure it
        // must become -1, unlike next in xls_read_log, which stays untouched.
        int32_t kind = 99;
        const ResultCode code = xls_read_log_kind(journal.log, 0, &kind);
        EXPECT_EQ(code, c.kind < 0 ? kErrFailed : 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(journal.mem.live, journal.openLive);
        // Counts calls and not live blocks, so even a text that was allocated and freed again
        // would be noticed. For lines that name no kind, only the live count is checked.
        if (c.kind >= 0)
            EXPECT_EQ(journal.mem.calls, calls) << "nothing of the line's texts is read";
    }
}

TEST(JournalRecords, NextPositionIsWhereTheReadStopped) {
    const std::u16string text = u"undo 2 junk here\nundo\n";
    MemoryJournal journal(text);
    log_cmd cmd{};
    uint32_t next = 0;
    ASSERT_EQ(xls_read_log(journal.log, 0, &cmd, &next), 0);
    // The unknown word ends the line's tokens: the read stops after it, not at the line's end.
    EXPECT_EQ(next, uint32_t(std::u16string(u"undo 2 junk").size() * 2));
    // The search skips the first line, where "undo" is followed by a space. The second line starts
    // at unit 17, which is byte 34.
    ASSERT_EQ(xls_read_log(journal.log, uint32_t(text.find(u"undo\n") * 2), &cmd, &next), 0);
    // The text has 22 units, so this read ends at byte 44, behind the last line feed.
    EXPECT_EQ(next, uint32_t(text.size() * 2));
}

TEST(JournalRecords, LongListsReadWithoutLimit) {
    // An unhide of every row writes one saved state per row.
    std::vector<int32_t> states(65536);
    // The states run 0, 1, 2, 0 and so on, so a lost or doubled entry at a page's edge shifts
    // everything after it.
    for (size_t i = 0; i < states.size(); ++i)
        states[i] = int32_t(i % 3);
    Texts t;
    log_cmd cmd{};
    cmd.kind = log_cmd_hide_unhide;
    // The count of 65,536 is one more than 16 bits can hold, so a counter of that width would come
    // back as 0.
    cmd.hide_unhide = {t("S"), log_hide_flag_rows, 0, 65535, {65536, states.data()}};
    MemoryJournal journal;
    ASSERT_EQ(journal.Open(), 0);
    ASSERT_EQ(xls_write_log(journal.log, 0, &cmd), 0);
    // A state takes a digit, a comma and a space, 6 bytes in UTF-16, so the list alone is about
    // 393,000 bytes.
    EXPECT_GT(journal.bytes.size(), 3 * kIoCachePageSize) << "the line spans several pages";
    log_cmd back{};
    ASSERT_EQ(xls_read_log(journal.log, 0, &back, nullptr), 0);
    ASSERT_EQ(back.hide_unhide.saved.count, 65536u);
    EXPECT_EQ(
        std::vector<int32_t>(back.hide_unhide.saved.items, back.hide_unhide.saved.items + 65536),
        states);
    xls_log_free_cmd(journal.log, &back);
}

TEST(JournalRecords, AllocationFailureAnywhereFailsTheLineAndLeaksNothing) {
    // The line fills the lists of a cut paste: cells on both sides, two saved entries with two
    // texts each, and both line format lists. A failure can thus strike with any number of
    // finished parts already held.
    const std::u16string line =
        u"paste_cut  from \"A\" \"A1:B1\" (idx 0 fbar \"x\" xf_idx 1, idx 1 fbar \"y\" xf_idx 2) "
        u"into \"B\" \"B2\" (idx 0 fbar \"z\" xf_idx 3) saved (col 1 row 2 sheet \"C\" fbar "
        u"\"=1\", "
        u"col 3 row 4 sheet \"D\" fbar \"=2\")(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)(1)\n";
    // Has no upper bound: n grows until the read gets through, which happens once the failing call
    // lies beyond the last one the read makes.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        MemoryJournal journal(line);
        ASSERT_NE(journal.log, nullptr);
        // Counted from the calls that opening has already made, so n = 1 is the first call of the
        // read itself.
        journal.mem.failAt = journal.mem.calls + n;
        log_cmd cmd{};
        const ResultCode code = xls_read_log(journal.log, 0, &cmd, nullptr);
        if (code == 0) {
            EXPECT_EQ(cmd.paste.saved.count, 2u);
            xls_log_free_cmd(journal.log, &cmd);
            // At least ten failure points must have been tried; fewer would mean that the line no
            // longer exercises the lists.
            EXPECT_GT(n, 10);
            break;
        }
        // Reading reports lack of memory as kErrFailed, like a line it cannot parse, whereas
        // opening a journal returns kErrNoMemory.
        EXPECT_EQ(code, kErrFailed);
        EXPECT_EQ(journal.mem.live, journal.openLive);
    }
}

TEST(JournalWrite, WriteAtAnEarlierPositionCutsWhatFollows) {
    MemoryJournal journal;
    ASSERT_EQ(journal.Open(), 0);
    Texts t;
    log_cmd open{};
    open.kind = log_cmd_open_file;
    open.open_file = {t("a.xlsx"), 7};
    log_cmd undo{};
    undo.kind = log_cmd_undo;
    undo.undo.count = 1;
    ASSERT_EQ(xls_write_log(journal.log, 0, &open), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(xls_write_log(journal.log, xls_get_eof_pos(journal.log), &undo), 0);
    EXPECT_EQ(Line(journal.Text()), "open_file name \"a.xlsx\" checksum 7\nundo\nundo\nundo\n");
    // As after a save: a new first line leaves the journal one line long, on the file too.
    open.open_file.checksum = 8;
    // Writing at position 0 must drop the old first line and the three undo lines behind it,
    // although the new line is no longer than the one it replaces.
    ASSERT_EQ(xls_write_log(journal.log, 0, &open), 0);
    EXPECT_EQ(Line(journal.Text()), "open_file name \"a.xlsx\" checksum 8\n");
    EXPECT_EQ(xls_get_eof_pos(journal.log), journal.bytes.size());

    ASSERT_EQ(xls_log_discard(journal.log, 0), 0);
    EXPECT_TRUE(journal.bytes.empty());
    // The journal calls accept a null handle: writing and discarding report success, and the end
    // position is 0.
    EXPECT_EQ(xls_write_log(nullptr, 0, &open), 0) << "no journal writes nothing";
    EXPECT_EQ(xls_log_discard(nullptr, 0), 0);
    EXPECT_EQ(xls_get_eof_pos(nullptr), 0u);
}

TEST(JournalWrite, FailedStoreWriteIsReturned) {
    MemoryJournal journal;
    ASSERT_EQ(journal.Open(), 0);
    Texts t;
    log_cmd cmd{};
    cmd.kind = log_cmd_delete_sheet;
    cmd.delete_sheet.sheet = t("S");
    ASSERT_EQ(xls_write_log(journal.log, 0, &cmd), 0);
    const std::vector<uint8_t> before = journal.bytes;
    // The next write to the store fails. The line written before has already reached it, so only
    // the second one is affected.
    journal.failWriteAt = journal.writes + 1;
    EXPECT_EQ(xls_write_log(journal.log, xls_get_eof_pos(journal.log), &cmd), kErrFileDiskFull);
    // Compares just the earlier line's bytes. This test leaves open what the store holds behind
    // them; the next one demands that nothing is there.
    EXPECT_EQ(std::vector<uint8_t>(journal.bytes.begin(), journal.bytes.begin() + before.size()),
              before)
        << "the line already there is untouched";
}

// A line longer than the cache's page makes the cache write back part of it before the line is
// complete; when that fails the code is returned and the store keeps only the lines before.
TEST(JournalWrite, LongLineFailingPartWayLeavesEarlierLines) {
    MemoryJournal journal;
    ASSERT_EQ(journal.Open(), 0);
    Texts t;
    log_cmd cmd{};
    cmd.kind = log_cmd_delete_sheet;
    cmd.delete_sheet.sheet = t("S");
    ASSERT_EQ(xls_write_log(journal.log, 0, &cmd), 0);
    const std::vector<uint8_t> before = journal.bytes;
    // One and a half times the page size in units is three pages in bytes, so the cache has to
    // write before the line is complete.
    std::u16string long_text(3 * kIoCachePageSize / 2, u'x');
    cmd.delete_sheet.sheet = reinterpret_cast<uint16_t*>(long_text.data());
    journal.failWriteAt = journal.writes + 1;
    EXPECT_EQ(xls_write_log(journal.log, xls_get_eof_pos(journal.log), &cmd), kErrFileDiskFull);
    // Stronger than in the test before: the whole store must equal its earlier contents, so no
    // part of the failed line may remain.
    EXPECT_EQ(journal.bytes, before);
}

// A line of many cells is written out piece by piece as it is made: the stored line must be the
// one xls_log_line makes, escapes included wherever the pieces break, after earlier lines and
// over a longer line it replaces.
TEST(JournalWrite, LongLineIsWrittenInPiecesAsOneLine) {
    constexpr uint32_t kRows = 3000, kWidth = 3;
    // Texts of 0 to 40 units, a third of them with a line feed, backslash or quote to escape.
    std::vector<std::u16string> texts(kRows * kWidth);
    std::vector<log_fbar_xf_cell> cells(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        // Text i has i % 41 units of one letter. Every third gets an ending to escape: i = 3 gives
        // "ddd" with a line feed and a backslash, i = 6 gives six times g with a quoted q.
        texts[i] = std::u16string(i % 41, char16_t(u'a' + i % 26));
        if (i % 3 == 0)
            texts[i] += i % 2 ? u"\n\\" : u"\"q\"";
        // The pointer is taken after the ending has been added, since appending may move the
        // characters. The vector has its full size from the start, so the strings themselves stay
        // in place.
        cells[i] = {int32_t(i), reinterpret_cast<uint16_t*>(texts[i].data()), uint16_t(i % 50)};
    }
    std::vector<uint16_t> order(kRows);
    // The rows in reverse, 2,999 down to 0.
    for (uint32_t i = 0; i < kRows; ++i)
        order[i] = uint16_t(kRows - 1 - i);
    Texts t;
    log_cmd sort{};
    sort.kind = log_cmd_sort;
    sort.sort = {t("S"),
                 int32_t(kRows),
                 {0, 0, uint16_t(kRows - 1), uint16_t(kWidth - 1)},
                 {uint32_t(cells.size()), cells.data()},
                 {kRows, order.data()}};
    log_cmd undo{};
    undo.kind = log_cmd_undo;
    undo.undo.count = 1;

    MemoryJournal journal;
    ASSERT_EQ(journal.Open(), 0);
    ASSERT_EQ(xls_write_log(journal.log, 0, &undo), 0);
    // The sort line starts behind "undo" and its line feed, at byte 10. Both writes below use this
    // position, so the second replaces the first.
    const uint32_t at = xls_get_eof_pos(journal.log);
    // A longer line there first: the new one must cut it.
    texts[5] = std::u16string(100000, u'z');
    // Assigning a new text may move its characters, so the cell's pointer has to be renewed; the
    // same goes for the short text below.
    cells[5].fbar = reinterpret_cast<uint16_t*>(texts[5].data());
    ASSERT_EQ(xls_write_log(journal.log, at, &sort), 0);
    texts[5] = u"short";
    cells[5].fbar = reinterpret_cast<uint16_t*>(texts[5].data());
    ASSERT_EQ(xls_write_log(journal.log, at, &sort), 0);
    const std::u16string line = xls_log_line(&sort);
    ASSERT_GT(line.size(), 8 * size_t(kIoCachePageSize)) << "the line spans many pieces";
    // Compares the whole journal, so a remainder of the longer line, or damage to the undo line
    // before it, would show.
    EXPECT_TRUE(journal.Text() == u"undo\n" + line);
    EXPECT_EQ(xls_get_eof_pos(journal.log), uint32_t(journal.bytes.size()));

    log_cmd back{};
    ASSERT_EQ(xls_read_log(journal.log, at, &back, nullptr), 0);
    // Making the line again from the record read back covers all 9,000 cells and the new order in
    // one comparison.
    EXPECT_TRUE(xls_log_line(&back) == line);
    xls_log_free_cmd(journal.log, &back);
}

TEST(JournalOpen, FailuresFreeWhatWasTaken) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        MemoryJournal journal;
        // Each round lets the opening get one allocation further before failing, so a later round
        // has more to give back.
        journal.mem.FailFrom(n);
        const ResultCode code = journal.Open();
        // Once opening succeeds there is no later allocation left to fail, so the loop ends.
        if (code == 0)
            break;
        EXPECT_EQ(code, kErrNoMemory);
        // The handle stays null after a failure, so the caller has nothing to close and the call
        // itself must have freed what it took.
        EXPECT_EQ(journal.log, nullptr);
        EXPECT_EQ(journal.mem.live, 0);
    }
}

} // namespace

} // namespace test_journal
