// Cut, copy and paste as journaled commands on package workbooks made in memory: the paste
// range, relative references under copy and move, formulas elsewhere that follow a cut, line
// formats of whole columns, the refusals, undo, and the clipboard's life.
#include "command-session.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"

#include <gtest/gtest.h>

namespace test_cmd_paste {

namespace {

using cmdtest::CmdSession;
using cmdtest::U16;

// A1 holds =B1 and moves down one row. A copy shifts the reference along to =B2 and gives 9, while
// a cut carries the formula as it stands and still gives 5.
TEST(CmdPaste, CopyShiftsRelativeReferencesAndCutKeepsThem) {
    struct Case {
        bool cut;
        const char* a2;
    } cases[] = {{false, "=B2"}, {true, "=B1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        CmdSession s;
        ASSERT_EQ(kResultOk, s.Type("B1", u"5"));
        ASSERT_EQ(kResultOk, s.Type("B2", u"9"));
        ASSERT_EQ(kResultOk, s.Type("A1", u"=B1"));
        ASSERT_EQ(kResultOk, c.cut ? s.Cut("A1") : s.Copy("A1"));
        ASSERT_EQ(kResultOk, s.PasteAt("A2"));
        EXPECT_EQ(c.a2, s.Bar("A2"));
        // An empty cell reads as "none" in the bar text, so this checks that the cut emptied its
        // source and the copy did not.
        EXPECT_EQ(c.cut ? "none" : "=B1", s.Bar("A1"));
        EXPECT_EQ(c.cut ? 5.0 : 9.0, s.book.Num("A2"));
    }
}

TEST(CmdPaste, PastedCellsKeepTheirFormats) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"7"));
    xls_cmd_format_changes bold{};
    bold.set_bold = 1;
    ASSERT_EQ(kResultOk, s.Select("A1"));
    ASSERT_EQ(kResultOk, xls_do_format_cells(s.cmd, &bold));
    ASSERT_EQ(kResultOk, s.Copy("A1"));
    ASSERT_EQ(kResultOk, s.PasteAt("B3"));
    EXPECT_EQ(s.book.CellXf("A1"), s.book.CellXf("B3"));
    // Comparing with the unformatted A2 rules out the case where the two indexes match only
    // because both cells have the default format.
    EXPECT_NE(s.book.CellXf("A2"), s.book.CellXf("B3"));
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

// The source is repeated only if the selection is a whole multiple of it in both directions. One
// cell fills 3 by 3 and a pair fills 2 rows by 4 columns, but a pair in a selection three wide is
// pasted once. A paste that would run past the last row or column is refused.
TEST(CmdPaste, PasteRangeTilesOnlyWholeMultiples) {
    struct Case {
        const char* from;
        const char* to;
        const char* selFrom;
        const char* selTo;
        ResultCode code;
        const char* filled; // cells that hold "x" afterwards, in row order
    } cases[] = {
        {"A1", "A1", "A5", "C7", kResultOk, "A5 B5 C5 A6 B6 C6 A7 B7 C7"},
        {"A1", "B1", "A5", "C5", kResultOk, "A5 B5"},
        {"A1", "B1", "A5", "D6", kResultOk, "A5 B5 C5 D5 A6 B6 C6 D6"},
        {"A1", "A2", "A65536", "", kErrPastePastEnd, ""},
        {"A1", "A2", "A65535", "", kResultOk, "A65535 A65536"},
        {"A1", "B1", "IV1", "", kErrPastePastEnd, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ":" + c.to + " -> " + c.selFrom);
        CmdSession s;
        // A1, A2 and B1 all hold the same text, so each source shape in the table is completely
        // filled.
        ASSERT_EQ(kResultOk, s.Type("A1", u"x"));
        ASSERT_EQ(kResultOk, s.Type("A2", u"x"));
        ASSERT_EQ(kResultOk, s.Type("B1", u"x"));
        ASSERT_EQ(kResultOk, s.Copy(c.from, c.to));
        const size_t lines = s.Lines().size();
        EXPECT_EQ(c.code, s.PasteAt(c.selFrom, c.selTo));
        if (c.code != kResultOk) {
            EXPECT_EQ(lines, s.Lines().size());
            continue;
        }
        std::string filled;
        // Only the destination rows are scanned, counted from zero: rows 5 to 7 and the last two
        // of the sheet. The source in rows 1 and 2 is left out so that it does not count as
        // pasted.
        for (uint32_t r : {4u, 5u, 6u, 65534u, 65535u})
            for (uint32_t col = 0; col < 4; ++col)
                if (s.Bar(cmdtest::A1(col, r)) == "x")
                    filled += (filled.empty() ? "" : " ") + cmdtest::A1(col, r);
        EXPECT_EQ(c.filled, filled);
    }
}

TEST(CmdPaste, RefusalsJournalNothing) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Select("A1"));
    // Nothing has been cut or copied yet, so a valid selection alone is not enough.
    EXPECT_EQ(kErrNothingToPaste, xls_do_paste(s.cmd));

    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Copy("A1"));
    // Merged cells meeting the paste range.
    const cell_rect_t merged{4, 0, 5, 1};
    // The rectangle lists row before column, so {4, 0, 5, 1} is A5:B6 and a paste at B6 hits its
    // corner. It goes straight into the sheet's cached list and not through a command.
    xls_array* ranges = gdw_cache_merged_cells(s.Sheet());
    ASSERT_NE(nullptr, ranges);
    ASSERT_EQ(kResultOk, xls_array_insert(ranges, ranges->count, &merged));
    // Counted after the setup, whose own edit is journaled, so that both refusals below are
    // measured against the same number.
    const size_t lines = s.Lines().size();
    EXPECT_EQ(kErrMergedCells, s.PasteAt("B6"));
    // A locked cell of a protected sheet.
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(s.Sheet(), 1));
    // No cell has been unlocked, so D1 counts as locked once the sheet is protected. It lies clear
    // of the merged area, which keeps the two refusals apart.
    EXPECT_EQ(kErrLockedCell, s.PasteAt("D1"));
    EXPECT_EQ(lines, s.Lines().size());
    EXPECT_EQ("none", s.Bar("D1"));
}

// Cut A1:A2 pasted at A2, with formulas in column C referring to A1, A2, A3 and A1:A5, and one
// elsewhere referring to a range that only partly meets the source.
TEST(CmdPaste, CutMovesReferencesIntoTheSourceAndBreaksThoseToOverwrittenCells) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"2"));
    ASSERT_EQ(kResultOk, s.Type("A3", u"3"));
    ASSERT_EQ(kResultOk, s.Type("C1", u"=A1"));
    ASSERT_EQ(kResultOk, s.Type("C2", u"=A2"));
    ASSERT_EQ(kResultOk, s.Type("C3", u"=A3"));
    ASSERT_EQ(kResultOk, s.Type("C4", u"=SUM(A1:A5)"));
    ASSERT_EQ(kResultOk, s.Type("C5", u"=$A$1+A2"));
    ASSERT_EQ(kResultOk, s.Cut("A1", "A2"));
    ASSERT_EQ(kResultOk, s.PasteAt("A2"));
    // The block moves down one row over its own second cell: A1 becomes empty, A2 gets 1 and A3
    // gets 2. The 2 must be picked up before the 1 overwrites it.
    EXPECT_EQ("none,1,2", s.Column("A", 1, 3));
    EXPECT_EQ("=A2", s.Bar("C1"));
    EXPECT_EQ("=A3", s.Bar("C2"));
    // A3 was not part of the cut but was overwritten by it, so its old content is gone and the
    // reference breaks instead of picking up the new value.
    EXPECT_EQ("=#REF!", s.Bar("C3"));
    // A1:A5 contains the overwritten A3, and the range breaks as a whole. In the next test a
    // similar range stays intact when the paste lands outside it.
    EXPECT_EQ("=SUM(#REF!)", s.Bar("C4"));
    // Dollar signs do not hold a reference in place here: a cut moves the cell itself, so absolute
    // and relative references both follow it.
    EXPECT_EQ("=$A$2+A3", s.Bar("C5"));
    EXPECT_EQ(2.0, s.book.Num("C2"));
    // The value must be 1, meaning that the paste has used up the cut. A copy can be pasted again,
    // as a later test shows.
    EXPECT_EQ(0, xls_cmd_nothing_to_paste(s.cmd) - 1);

    // Undo restores source, destination and the rewritten formulas; the cut is pending again.
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("1,2,3", s.Column("A", 1, 3));
    EXPECT_EQ("=A1,=A2,=A3,=SUM(A1:A5),=$A$1+A2", s.Column("C", 1, 5));
    EXPECT_EQ(1, s.cmd->cut_pending);
    EXPECT_EQ(0, xls_cmd_nothing_to_paste(s.cmd));
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdPaste, ARangeOnlyPartlyInsideTheSourceKeepsItsTarget) {
    CmdSession s;
    for (int r = 1; r <= 10; ++r)
        ASSERT_EQ(kResultOk, s.Type("A" + std::to_string(r), cmdtest::Wide(r)));
    ASSERT_EQ(kResultOk, s.Type("E1", u"=SUM(A1:A10)"));
    ASSERT_EQ(kResultOk, s.Type("E2", u"=SUM(A1:A2)"));
    ASSERT_EQ(kResultOk, s.Cut("A1", "A2"));
    ASSERT_EQ(kResultOk, s.PasteAt("C1"));
    // Only two of the ten cells move, so the range has no single new place and stays put. A1:A2
    // lies wholly inside the source and follows it to C1:C2.
    EXPECT_EQ("=SUM(A1:A10)", s.Bar("E1"));
    EXPECT_EQ("=SUM(C1:C2)", s.Bar("E2"));
    // The cells hold 1 to 10, which add up to 55. Without the moved 1 and 2 the sum is 52, which
    // shows that the formula was recalculated although its text did not change.
    EXPECT_EQ(52.0, s.book.Num("E1"));
    EXPECT_EQ(3.0, s.book.Num("E2"));
}

TEST(CmdPaste, CutBetweenSheetsTakesReferencesToTheDestinationSheet) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"4"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"=A1*2"));
    ASSERT_EQ(kResultOk, s.Type("B1", u"=A1+A2"));
    // The last argument is the zero-based sheet index, so this formula sits on the second sheet
    // and refers back to the first.
    ASSERT_EQ(kResultOk, s.Type("C1", u"=Sheet1!B1", 1));
    ASSERT_EQ(kResultOk, s.Type("B2", u"1", 1));
    ASSERT_EQ(kResultOk, s.Type("D1", u"=B2", 1));
    ASSERT_EQ(kResultOk, s.Cut("A1", "A2"));
    // A1:A2 of the first sheet lands on B2:B3 of the second, overwriting the 1 that D1 there
    // refers to.
    ASSERT_EQ(kResultOk, s.PasteAt("B2", "", 1));
    // Moved cells keep referring to each other, now on the destination sheet.
    EXPECT_EQ("=B2*2", s.Bar("B3", 1));
    // B1 stays on the first sheet, so its references gain the name of the sheet its cells moved
    // to. The result is 4 + 8 = 12.
    EXPECT_EQ("='Sheet2'!B2+'Sheet2'!B3", s.Bar("B1"));
    EXPECT_EQ(12.0, s.book.Num("B1"));
    // A reference to an overwritten cell on the destination sheet breaks.
    EXPECT_EQ("=#REF!", s.Bar("D1", 1));
    EXPECT_EQ("none", s.Bar("A1"));
    // One undo has to repair both sheets: the moved cells and B1 on the first, the overwritten B2
    // and the broken D1 on the second.
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("4,=A1*2", s.Column("A", 1, 2));
    EXPECT_EQ("=A1+A2", s.Bar("B1"));
    EXPECT_EQ("=B2", s.Bar("D1", 1));
    EXPECT_EQ("1", s.Bar("B2", 1));
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdPaste, UndoOfACopyRestoresTheDestinationAndTheCopyStaysPending) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"7"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"8"));
    ASSERT_EQ(kResultOk, s.Type("C1", u"old"));
    ASSERT_EQ(kResultOk, s.Copy("A1", "A2"));
    ASSERT_EQ(kResultOk, s.PasteAt("C1"));
    EXPECT_EQ("7,8", s.Column("C", 1, 2));
    EXPECT_EQ(1, s.cmd->copy_pending); // elsewhere: still pending
    // Pasting a second time without copying again proves that the copy outlives a paste elsewhere.
    ASSERT_EQ(kResultOk, s.PasteAt("E1"));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("old,none", s.Column("C", 1, 2));
    EXPECT_EQ("none", s.Bar("E1"));
    EXPECT_EQ(1, s.cmd->copy_pending);
    // Onto an overlapping range of the same sheet: no longer pending.
    ASSERT_EQ(kResultOk, s.PasteAt("A2"));
    // The copied 7,8 goes to A2:A3, covering its own second cell. A3 gets the 8 that A2 held
    // before the paste, not the 7 just written there.
    EXPECT_EQ("7,7,8", s.Column("A", 1, 3));
    EXPECT_EQ(1, xls_cmd_nothing_to_paste(s.cmd));
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdPaste, WholeColumnsTakeTheirColumnFormats) {
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        CmdSession s;
        xls_format_cell_p bold{};
        bold.weight = 700;
        // The format is applied directly to the sheet and not as a command, so the journal does
        // not hold it and this test makes no replay comparison.
        ASSERT_EQ(kResultOk, gdw_format_column(s.Sheet(), 0, &bold));
        uint32_t a_xf = 0;
        ASSERT_FALSE(gdw_get_col_xf(s.Sheet(), 0, &a_xf));
        ASSERT_EQ(kResultOk, s.Type("A3", u"x"));
        ASSERT_EQ(kResultOk, s.SelectRaw(0, 0, 0, 65535));
        ASSERT_EQ(kResultOk, cut ? xls_do_cut(s.cmd) : xls_do_copy(s.cmd));
        ASSERT_EQ(kResultOk, s.SelectRaw(2, 0, 2, 65535));
        ASSERT_EQ(kResultOk, xls_do_paste(s.cmd));
        uint32_t xf = 0;
        EXPECT_FALSE(gdw_get_col_xf(s.Sheet(), 2, &xf));
        EXPECT_EQ(a_xf, xf);
        // The lookup returns true when the column has no format. It must therefore equal cut: a
        // cut takes the format away from column A, a copy leaves it there.
        EXPECT_EQ(cut, gdw_get_col_xf(s.Sheet(), 0, &xf));
        EXPECT_EQ("x", s.Bar("C3"));
        ASSERT_EQ(kResultOk, xls_undo(s.cmd));
        // Whichever way it was pasted, the undo leaves column C without a format and column A with
        // its own.
        EXPECT_TRUE(gdw_get_col_xf(s.Sheet(), 2, &xf));
        EXPECT_FALSE(gdw_get_col_xf(s.Sheet(), 0, &xf));
        EXPECT_EQ("none", s.Bar("C3"));
        EXPECT_EQ("x", s.Bar("A3"));
    }
}

// Editing a cell drops the cut, while renaming, resizing and hiding keep it. Deleting a sheet
// drops it only if the cut cells were on that sheet.
TEST(CmdPaste, WhatKeepsAndWhatDropsAPendingCut) {
    struct Case {
        const char* name;
        ResultCode (*step)(CmdSession&);
        bool keeps;
    } cases[] = {
        {"cell edit", [](CmdSession& s) { return s.Type("D4", u"1"); }, false},
        {"rename", [](CmdSession& s) { return xls_do_rename_sheet(s.cmd, s.Sheet(), U16(u"R")); },
         true},
        {"row height",
         [](CmdSession& s) {
             return xls_do_change_cell_size(s.cmd, s.Sheet(), 0, 3, -1, 400, true);
         },
         true},
        {"hide rows", [](CmdSession& s) { return xls_do_hide_unhide(s.cmd, 5, 6, -1, -1, 1); },
         true},
        {"delete the clipboard's sheet",
         [](CmdSession& s) { return xls_do_delete_sheet(s.cmd, s.Sheet()); }, false},
        {"delete another sheet",
         [](CmdSession& s) { return xls_do_delete_sheet(s.cmd, s.Sheet(1)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own session, since some steps delete or rename a sheet.
        CmdSession s;
        ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
        ASSERT_EQ(kResultOk, s.Cut("A1"));
        ASSERT_EQ(kResultOk, c.step(s));
        // The call reports whether there is nothing to paste, so a cut that is kept shows as 0.
        EXPECT_EQ(c.keeps ? 0 : 1, xls_cmd_nothing_to_paste(s.cmd));
    }
}

// A paste whose write fails part-way (a circular reference at the third cell) leaves the
// workbook as it was and journals nothing.
TEST(CmdPaste, APasteStoppedPartWayLeavesTheWorkbookAsTheJournalSays) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"1"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"2"));
    // The reference is absolute so that it still points at D3 after a copy, which would shift a
    // relative one.
    ASSERT_EQ(kResultOk, s.Type("A3", u"=$D$3"));
    ASSERT_EQ(kResultOk, s.Type("D1", u"old1"));
    ASSERT_EQ(kResultOk, s.Type("D2", u"old2"));
    ASSERT_EQ(kResultOk, s.Type("D3", u"old3"));
    // Taken once for both rounds. The second round can start from the same contents only because
    // the first refused paste leaves no trace.
    const std::string before = cmdtest::Snapshot(s.book.wb);
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(kResultOk, cut ? s.Cut("A1", "A3") : s.Copy("A1", "A3"));
        const size_t lines = s.Lines().size();
        // A3's =$D$3 lands at D3: a cell that refers to itself.
        EXPECT_EQ(kErrCircularReference, s.PasteAt("D1"));
        EXPECT_EQ(lines, s.Lines().size());
        // The failure comes at the third cell, so D1 and D2 must hold old1 and old2 again and not
        // the pasted 1 and 2.
        EXPECT_EQ(before, cmdtest::Snapshot(s.book.wb));
        // The refused paste does not use up the clipboard: the cut, like the copy, can still be
        // pasted elsewhere.
        EXPECT_EQ(0, xls_cmd_nothing_to_paste(s.cmd));
    }
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

} // namespace

} // namespace test_cmd_paste
