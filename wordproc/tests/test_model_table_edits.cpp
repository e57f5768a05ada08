// Table edits through the model on LibreOffice's .doc of small tables (fixtures/table.html: two
// rows "a" "b" / "c" "d" between "Before" and "After"; fixtures/merged.html: four rows of three
// cells whose middle cell "m" spans the first three rows; fixtures/wide.html: one row of two
// half-page cells): deleting text cell by cell, rows inserted and deleted with the vertical
// merge repaired, whole tables deleted, nested tables, Tab and Shift-Tab between cells, and each
// edit undone to the document it started from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model-fixture.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace test_model_table_edits {

namespace {

const std::string kFixtures = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/";

/// The main text with paragraph marks as '|' and cell and row marks as '#'.
std::string Text(DWordModel& m) {
    // Every UTF-16 unit yields exactly one output character, even an unprintable one, so an index
    // into the string is also a CP. At and the literal offsets in the tests depend on this.
    uint32_t s = 0, e = 0;
    EXPECT_EQ(m.GetDomainRange(kDomainMain, &s, &e), kResultOk);
    VString v;
    EXPECT_EQ(m.GetText(kDomainMain, s, e - s, &v), kResultOk);
    EXPECT_EQ(v.Convert(VString::kEncodeUTF16LE), kResultOk);
    std::string out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i) {
        const uint16_t c = v.GetUCharAt(i);
        out.push_back(c == 0x0D ? '|' : c == 0x07 ? '#' : c < 0x80 ? char(c) : '?');
    }
    return out;
}

/// The domain CP of the first `ch` of the main text.
uint32_t At(DWordModel& m, char ch) {
    // The search is case-sensitive and stops at the first match, so a marker letter must not occur
    // earlier in the text. In table.doc 'a' is 7 and 'A' finds "After", but 'e' would land inside
    // "Before".
    const std::string t = Text(m);
    const size_t i = t.find(ch);
    EXPECT_NE(i, std::string::npos) << ch;
    return uint32_t(i);
}

// Equal ends make a caret; otherwise `b` is the CP just past the last selected character.
ResultCode Select(DWordModel& m, uint32_t a, uint32_t b) {
    DSelection s{a, b};
    return m.SetSelection(kDomainMain, 1, &s, 0, true);
}

// Copies the ranges out, so a test can keep them while it goes on calling the model.
std::vector<DSelection> Selection(DWordModel& m) {
    uint32_t n = 0;
    DSelection* ranges = nullptr;
    EXPECT_EQ(m.GetSelection(kDomainMain, &n, &ranges), kResultOk);
    return std::vector<DSelection>(ranges, ranges + n);
}

// Sends text through SetText as typing does. An empty string deletes: the selected range, or one
// character next to a caret, backwards unless flag 0x1 asks for forwards. Flags 0x20 and 0x40 mark
// a tab character as Tab and Shift-Tab.
ResultCode Type(DWordModel& m, const std::u16string& s, uint32_t flags = 0) {
    VString v;
    OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                         VString::kEncodeUTF16LE));
    return m.SetText(&v, flags);
}

/// Each row's cells' vertical-merge bits (0x60 start, 0x20 continued, 0 none), rows in order.
std::vector<std::vector<unsigned>> Merges(DWordModel& m) {
    std::vector<std::vector<unsigned>> rows;
    const std::string t = Text(m);
    for (uint32_t cp = 0; cp < t.size();) {
        uint32_t rs = 0, re = 0, mode = 0, depth = 0, flags = 0;
        // An empty range at `cp` is enough to learn the table depth there; depth 0 means the
        // position is outside any table.
        EXPECT_EQ(m.GetTableSelectionInformation(cp, cp, &mode, &depth, &flags), kResultOk);
        if (depth == 0) {
            ++cp;
            continue;
        }
        wdSmallTAP tap;
        EXPECT_EQ(m.GetRowFormat(kDomainMain, cp, 1, &rs, &re, &tap), kResultOk);
        std::vector<unsigned> cells;
        // The mask drops the cell's other flag bits, so rows can be compared by merge state alone.
        for (int i = 0; i < tap.itcMac; ++i)
            cells.push_back(tap.rgtc[i][0] & 0x60u);
        rows.push_back(cells);
        // A row end that does not lie beyond `cp` would make the loop run forever.
        if (re <= cp)
            break;
        // The row end is the CP just past the row-end mark, so the walk goes straight to the next
        // row or to the text after the table.
        cp = re;
    }
    return rows;
}

// Opens a fixture and keeps its text as loaded, which the tests compare with the text after Undo.
// A failed open is only recorded as a failure here, and the test body still runs.
struct Doc {
    explicit Doc(const char* name) : open(kFixtures + name) {
        EXPECT_EQ(open.Open(), kResultOk);
        before = Text(open.model);
    }
    DWordModel& m() { return open.model; }
    OpenDoc open;
    std::string before;
};

TEST(ModelTableEdits, DeletingAcrossCellsKeepsEveryMark) {
    struct Case {
        const char* what;
        char from, to; // the range runs from `from` to just after `to` (plus `extra`)
        // Extends the range over the marks that follow `to`. For 'd' in table.doc, 2 takes in the
        // cell mark and the row-end mark, so the range 7 to 17 covers the whole table, yet all six
        // marks must survive.
        int extra;
        std::u16string text;
        const char* want;
    };
    const Case cases[] = {
        {"two cells", 'a', 'b', 0, u"", "Before|###c#d##After|"},
        {"a cell with its mark", 'a', 'a', 1, u"", "Before|#b##c#d##After|"},
        {"across the row end", 'b', 'c', 0, u"", "Before|a####d##After|"},
        {"every cell of both rows", 'a', 'd', 2, u"", "Before|######After|"},
        {"typing over two cells replaces the first one's text", 'a', 'b', 0, u"X",
         "Before|X#b##c#d##After|"},
        {"inside one cell it is a plain edit", 'a', 'a', 0, u"", "Before|#b##c#d##After|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc d("table.doc");
        ASSERT_EQ(d.before, "Before|a#b##c#d##After|");
        DWordModel& m = d.m();
        // For "two cells" this selects 7 to 10, which is "a#b". Only the letters go, and the mark
        // between them stays, giving "###" for the first row.
        ASSERT_EQ(Select(m, At(m, c.from), At(m, c.to) + 1 + uint32_t(c.extra)), kResultOk);
        ASSERT_EQ(Type(m, c.text), kResultOk);
        EXPECT_EQ(Text(m), c.want);
        uint32_t mode = 9, depth = 9, flags = 0;
        // "Before|" is seven characters long, so B + 7 is the start of the first cell. Mode and
        // depth start at 9 so that a value left unwritten cannot pass for a depth of 1.
        ASSERT_EQ(
            m.GetTableSelectionInformation(At(m, 'B') + 7, At(m, 'B') + 8, &mode, &depth, &flags),
            kResultOk);
        EXPECT_EQ(depth, 1u) << "the first cell is still a cell";
        // A single Undo has to restore the text of every cell touched, so the deletion must be one
        // undo step however many cells it spans.
        ASSERT_EQ(m.Undo(), kResultOk);
        EXPECT_EQ(Text(m), d.before);
        ASSERT_EQ(m.Redo(), kResultOk);
        EXPECT_EQ(Text(m), c.want);
    }
}

TEST(ModelTableEdits, InsertedRowsCopyTheTemplateRowAndAreSelected) {
    struct Case {
        const char* what;
        const char* doc;
        char from, to;
        // 0 inserts above the selected rows and 1 below them.
        unsigned where;
        const char* want;
        // Rows are counted from zero in the document after the insertion, which is how Merges
        // numbers them.
        unsigned firstNewRow, newRows;
    };
    // As many rows are inserted as the selection touches, even partly: 'b' to 'c' touches two. An
    // empty row shows one mark per cell plus its row-end mark, so a two-cell row adds "###" and a
    // three-cell row adds four marks.
    const Case cases[] = {
        {"one row above", "table.doc", 'a', 'a', 0, "Before|###a#b##c#d##After|", 0, 1},
        {"one row below", "table.doc", 'a', 'a', 1, "Before|a#b#####c#d##After|", 1, 1},
        {"two rows below the last", "table.doc", 'b', 'c', 1, "Before|a#b##c#d########After|", 2,
         2},
        {"three rows below three selected", "merged.doc", 'a', 'e', 1,
         "Top|a#m#b##c##d##e##f##############g#h#i##End|", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc d(c.doc);
        DWordModel& m = d.m();
        const auto mergesBefore = Merges(m);
        ASSERT_EQ(Select(m, At(m, c.from), At(m, c.to) + 1), kResultOk);
        ASSERT_EQ(m.InsertRows(pgw_insertion_location_type(c.where)), kResultOk);
        EXPECT_EQ(Text(m), c.want);
        // The new rows are selected, one range a row, each without its row-end mark.
        const auto sel = Selection(m);
        ASSERT_EQ(sel.size(), c.newRows);
        const auto merges = Merges(m);
        ASSERT_EQ(merges.size(), mergesBefore.size() + c.newRows);
        // The template is the row next to the new ones: just after them when inserting above (0 +
        // 1 = 1 in the first case), just before them when inserting below (3 - 1 = 2 in the last).
        const unsigned templateRow = c.where == 0 ? c.firstNewRow + c.newRows : c.firstNewRow - 1;
        for (unsigned i = 0; i < c.newRows; ++i) {
            uint32_t rs = 0, re = 0;
            wdSmallTAP tap;
            ASSERT_EQ(m.GetRowFormat(kDomainMain, sel[i].start, 1, &rs, &re, &tap), kResultOk);
            EXPECT_EQ(sel[i].start, rs);
            // `re` lies past the row-end mark, so one less leaves that mark out of the range.
            EXPECT_EQ(sel[i].end, re - 1);
            EXPECT_EQ(merges[c.firstNewRow + i].size(), merges[templateRow].size());
        }
        ASSERT_EQ(m.Undo(), kResultOk);
        EXPECT_EQ(Text(m), d.before);
        // The text does not show merge bits, so they need their own check after Undo.
        EXPECT_EQ(Merges(m), mergesBefore);
    }
}

TEST(ModelTableEdits, RowsBelowAMergeStartContinueItAndRowsAboveDoNot) {
    Doc d("merged.doc");
    DWordModel& m = d.m();
    const auto before = Merges(m);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(before[0], (std::vector<unsigned>{0, 0x60, 0}));
    ASSERT_EQ(before[1], (std::vector<unsigned>{0, 0x20, 0}));
    // A caret in the row is enough; InsertRows needs no selected text.
    ASSERT_EQ(Select(m, At(m, 'a'), At(m, 'a')), kResultOk);
    ASSERT_EQ(m.InsertRows(pgw_insertion_location_type(1)), kResultOk);
    // The new row falls between the merge's start and its next row, so its middle cell has to
    // carry the continuation bits or the merge would be broken there.
    EXPECT_EQ(Merges(m)[1], (std::vector<unsigned>{0, 0x20, 0}));
    // InsertRows leaves the new row selected, so the caret must go back to the 'a' row before the
    // next insertion.
    ASSERT_EQ(Select(m, At(m, 'a'), At(m, 'a')), kResultOk);
    ASSERT_EQ(m.InsertRows(pgw_insertion_location_type(0)), kResultOk);
    // A row above the start lies outside the merge, so its middle cell is unmerged, and the 'a'
    // row moves to index 1 with its start bits intact.
    EXPECT_EQ(Merges(m)[0], (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(Merges(m)[1], (std::vector<unsigned>{0, 0x60, 0}));
}

TEST(ModelTableEdits, DeletingRowsRepairsTheVerticalMerge) {
    struct Case {
        const char* what;
        char from, to;
        const char* want;
        std::vector<std::vector<unsigned>> merges;
    };
    // The merge starts as 0x60, 0x20, 0x20 down the middle column. After a deletion, a remaining
    // run of two or more rows must begin with 0x60, while a row left alone drops to 0. Deleting
    // 'c' leaves one row on each side of the gap, so both become 0.
    const Case cases[] = {
        {"the merge's first row: the next one starts it",
         'a',
         'a',
         "Top|c##d##e##f##g#h#i##End|",
         {{0, 0x60, 0}, {0, 0x20, 0}, {0, 0, 0}}},
        {"its first two rows: the last one is alone",
         'a',
         'c',
         "Top|e##f##g#h#i##End|",
         {{0, 0, 0}, {0, 0, 0}}},
        {"a middle row: the merge is split",
         'c',
         'c',
         "Top|a#m#b##e##f##g#h#i##End|",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"the row after the merge",
         'g',
         'h',
         "Top|a#m#b##c##d##e##f##End|",
         {{0, 0x60, 0}, {0, 0x20, 0}, {0, 0x20, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc d("merged.doc");
        ASSERT_EQ(d.before, "Top|a#m#b##c##d##e##f##g#h#i##End|");
        DWordModel& m = d.m();
        const auto before = Merges(m);
        // The range covers only part of each row, such as "g#h" out of "g#h#i##", but DeleteRows
        // removes every row it touches whole.
        ASSERT_EQ(Select(m, At(m, c.from), At(m, c.to) + 1), kResultOk);
        ASSERT_EQ(m.DeleteRows(), kResultOk);
        EXPECT_EQ(Text(m), c.want);
        EXPECT_EQ(Merges(m), c.merges);
        const auto sel = Selection(m);
        ASSERT_EQ(sel.size(), 1u);
        // The selected rows are gone, so the selection has to collapse to a caret.
        EXPECT_EQ(sel[0].start, sel[0].end);
        ASSERT_EQ(m.Undo(), kResultOk);
        EXPECT_EQ(Text(m), d.before);
        EXPECT_EQ(Merges(m), before);
    }
}

TEST(ModelTableEdits, DeleteTableTakesTheWholeTableOnly) {
    Doc d("table.doc");
    DWordModel& m = d.m();
    // The caret sits in the second row, which shows that the first row goes too.
    ASSERT_EQ(Select(m, At(m, 'c'), At(m, 'c')), kResultOk);
    ASSERT_EQ(m.DeleteTable(), kResultOk);
    EXPECT_EQ(Text(m), "Before|After|");
    // Outside a table, row and table deletion change nothing.
    ASSERT_EQ(Select(m, 1, 1), kResultOk);
    // Having nothing to act on is not an error: all three calls report success.
    EXPECT_EQ(m.DeleteTable(), kResultOk);
    EXPECT_EQ(m.DeleteRows(), kResultOk);
    EXPECT_EQ(m.InsertRows(pgw_insertion_location_type(1)), kResultOk);
    EXPECT_EQ(Text(m), "Before|After|");
    // One Undo brings the table back, so the three calls that changed nothing must not have added
    // undo steps of their own.
    ASSERT_EQ(m.Undo(), kResultOk);
    EXPECT_EQ(Text(m), d.before);
}

TEST(ModelTableEdits, TabMovesBetweenCellsSkippingMergedOnes) {
    struct Case {
        const char* what;
        const char* doc;
        char at;
        uint32_t flags;
        char want; // the selected cell's content; 0: the selection stays
    };
    constexpr uint32_t kTab = 0x20, kShiftTab = 0x40;
    // A continued cell in merged.doc is empty but still has its mark, so 'c' and 'd' appear as
    // "c##d##". Tab from 'c' must pass over that middle cell in both directions, while the cell
    // that starts the merge is a normal stop.
    const Case cases[] = {
        {"tab to the next cell", "table.doc", 'a', kTab, 'b'},
        {"tab over the row end", "table.doc", 'b', kTab, 'c'},
        {"shift-tab back over the row end", "table.doc", 'c', kShiftTab, 'b'},
        {"shift-tab in the first cell", "table.doc", 'a', kShiftTab, 0},
        {"tab over a merged continuation", "merged.doc", 'c', kTab, 'd'},
        {"shift-tab over a merged continuation", "merged.doc", 'd', kShiftTab, 'c'},
        {"tab onto a merge start", "merged.doc", 'a', kTab, 'm'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc d(c.doc);
        DWordModel& m = d.m();
        const uint32_t at = At(m, c.at);
        ASSERT_EQ(Select(m, at, at), kResultOk);
        ASSERT_EQ(Type(m, u"\t", c.flags), kResultOk);
        EXPECT_EQ(Text(m), d.before) << "navigation types nothing";
        const auto sel = Selection(m);
        ASSERT_EQ(sel.size(), 1u);
        if (c.want) {
            EXPECT_EQ(sel[0].start, At(m, c.want));
            // The whole content of the target cell is selected, without its mark; each target here
            // holds a single letter.
            EXPECT_EQ(sel[0].end, At(m, c.want) + 1);
        } else {
            EXPECT_EQ(sel[0].start, at);
            EXPECT_EQ(sel[0].end, at);
        }
    }
}

TEST(ModelTableEdits, TabInTheLastCellAddsARow) {
    Doc d("table.doc");
    DWordModel& m = d.m();
    // Just after 'd' and before its cell mark, so the caret is still in the last cell.
    const uint32_t at = At(m, 'd') + 1;
    ASSERT_EQ(Select(m, at, at), kResultOk);
    ASSERT_EQ(Type(m, u"\t", 0x20), kResultOk);
    // Two marks already followed 'd', and the empty two-cell row adds three more.
    EXPECT_EQ(Text(m), "Before|a#b##c#d#####After|");
    const auto sel = Selection(m);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].start, At(m, 'd') + 3); // the new row's first, empty cell
    // An empty cell has no content to select, so the selection is a caret.
    EXPECT_EQ(sel[0].end, sel[0].start);
    ASSERT_EQ(m.Undo(), kResultOk);
    EXPECT_EQ(Text(m), d.before);
}

TEST(ModelTableEdits, TabOutsideTablesIndentsFromAParagraphStartElseTypes) {
    Doc d("table.doc");
    DWordModel& m = d.m();
    wdSmallPAP pap;
    uint32_t ps = 0, pe = 0;
    ASSERT_EQ(m.GetParagraphFormat(kDomainMain, 0, &ps, &pe, &pap), kResultOk);
    // Taken as a baseline, because the size of the indent step is not fixed by this test.
    const int left = pap.dxaLeft;
    ASSERT_EQ(Select(m, 0, 0), kResultOk);
    ASSERT_EQ(Type(m, u"\t", 0x20), kResultOk);
    // At a paragraph start Tab changes the format and inserts no character.
    EXPECT_EQ(Text(m), d.before);
    ASSERT_EQ(m.GetParagraphFormat(kDomainMain, 0, &ps, &pe, &pap), kResultOk);
    EXPECT_GT(pap.dxaLeft, left);
    ASSERT_EQ(Select(m, 0, 0), kResultOk);
    ASSERT_EQ(Type(m, u"\t", 0x40), kResultOk);
    ASSERT_EQ(m.GetParagraphFormat(kDomainMain, 0, &ps, &pe, &pap), kResultOk);
    // Shift-Tab must take back exactly what Tab added, not merely reduce the indent.
    EXPECT_EQ(pap.dxaLeft, left);
    // With the caret inside "Before" the same flag types a real tab character.
    ASSERT_EQ(Select(m, 2, 2), kResultOk);
    ASSERT_EQ(Type(m, u"\t", 0x20), kResultOk);
    EXPECT_EQ(Text(m), "Be\tfore|a#b##c#d##After|");
}

TEST(ModelTableEdits, ARowKeptInADataStreamMadeAfterTheLoadIsRewritten) {
    // LibreOffice's .doc has no Data stream; a row of 63 cells is too long for a paragraph
    // page, so the table makes the stream and keeps the row there.
    Doc d("table.doc");
    DWordModel& m = d.m();
    ASSERT_EQ(Select(m, 1, 1), kResultOk);
    ASSERT_EQ(m.InsertTable(2, 63), kResultOk);
    ASSERT_NE(m.GetDataStream(), nullptr);
    uint32_t rs = 0, re = 0;
    wdSmallTAP tap;
    // InsertTable leaves the selection in the new table, so its start serves as a position in the
    // first row.
    const uint32_t first = Selection(m)[0].start;
    ASSERT_EQ(m.GetRowFormat(kDomainMain, first, 1, &rs, &re, &tap), kResultOk);
    ASSERT_EQ(tap.itcMac, 63);
    // Changes only the local copy; the document changes when UpdateRowFormat writes the row back.
    tap.rgtc[0][0] |= 0x60;
    // The row update is bracketed as one linked change, which the single Undo below takes back.
    ASSERT_EQ(m.StartLinkedChange(DWordModelBase::kChangeTable, true), kResultOk);
    ASSERT_EQ(m.UpdateRowFormat(&tap, first, 1), kResultOk);
    ASSERT_EQ(m.EndLinkedChange(), kResultOk);
    ASSERT_EQ(m.GetRowFormat(kDomainMain, first, 1, &rs, &re, &tap), kResultOk);
    EXPECT_EQ(tap.rgtc[0][0] & 0x60, 0x60);
    ASSERT_EQ(m.Undo(), kResultOk);
    // The row can still be read at `first`, so Undo reverted the format change alone and left the
    // inserted table in place.
    ASSERT_EQ(m.GetRowFormat(kDomainMain, first, 1, &rs, &re, &tap), kResultOk);
    EXPECT_EQ(tap.rgtc[0][0] & 0x60, 0);
}

} // namespace

namespace {

TEST(ModelTableEdits, ATableInsertedInACellIsNestedAndSharesItsWidth) {
    Doc d("wide.doc");
    DWordModel& m = d.m();
    uint32_t rs = 0, re = 0;
    wdSmallTAP outer;
    ASSERT_EQ(m.GetRowFormat(kDomainMain, At(m, 'a'), 1, &rs, &re, &outer), kResultOk);
    // The entries of rgdxaCenter are cell edges, so the difference of the first two is the width
    // of the first cell.
    const int width = outer.rgdxaCenter[1] - outer.rgdxaCenter[0];
    ASSERT_EQ(Select(m, At(m, 'a'), At(m, 'a')), kResultOk);
    ASSERT_EQ(m.InsertTable(1, 2), kResultOk);
    // Two inner cell marks and the inner row end, before the cell's own text.
    EXPECT_EQ(Text(m), "Before||||a#b##After|");
    const uint32_t inner = Selection(m)[0].start;
    uint32_t mode = 0, depth = 0, flags = 0;
    ASSERT_EQ(m.GetTableSelectionInformation(inner, inner, &mode, &depth, &flags), kResultOk);
    EXPECT_EQ(depth, 2u);
    wdSmallTAP tap;
    // The depth argument 2 asks for the inner row; with 1, as above, the call answers for the
    // outer one.
    ASSERT_EQ(m.GetRowFormat(kDomainMain, inner, 2, &rs, &re, &tap), kResultOk);
    ASSERT_EQ(tap.itcMac, 2);
    const int right = width - 226;
    EXPECT_EQ(tap.rgdxaCenter[0], 5);
    // The inner edge halves the space between the outer two in integer arithmetic: a right edge of
    // 1006 would put it at 5 + 1001 / 2 = 505.
    EXPECT_EQ(tap.rgdxaCenter[1], 5 + (right - 5) / 2);
    EXPECT_EQ(tap.rgdxaCenter[2], right);
    ASSERT_EQ(m.Undo(), kResultOk);
    EXPECT_EQ(Text(m), d.before);
}

} // namespace

namespace {

TEST(ModelTableEdits, BackspaceAndDeleteStopAtCellAndTableEdges) {
    struct Case {
        const char* what;
        char at;
        // Added to the position of `at`: 0 puts the caret before the letter, 1 after it.
        int offset;
        bool forward;
        const char* want;
    };
    // The first five cases meet a cell or table edge and must leave the text as it was; the last
    // two have a letter on the side being deleted and lose just that letter.
    const Case cases[] = {
        {"backspace at a cell's start", 'b', 0, false, "Before|a#b##c#d##After|"},
        {"backspace at the first cell of a row", 'c', 0, false, "Before|a#b##c#d##After|"},
        {"backspace just after the table", 'A', 0, false, "Before|a#b##c#d##After|"},
        {"delete before a cell mark", 'a', 1, true, "Before|a#b##c#d##After|"},
        {"delete before the last cell's mark", 'd', 1, true, "Before|a#b##c#d##After|"},
        {"backspace inside a cell", 'a', 1, false, "Before|#b##c#d##After|"},
        {"delete inside a cell", 'c', 0, true, "Before|a#b###d##After|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc d("table.doc");
        DWordModel& m = d.m();
        const uint32_t at = At(m, c.at) + uint32_t(c.offset);
        ASSERT_EQ(Select(m, at, at), kResultOk);
        // Stopping at an edge still counts as success, so only the text tells a refused deletion
        // from one that was carried out.
        ASSERT_EQ(Type(m, u"", c.forward ? 0x1 : 0), kResultOk);
        EXPECT_EQ(Text(m), c.want);
    }
}

} // namespace

} // namespace test_model_table_edits
