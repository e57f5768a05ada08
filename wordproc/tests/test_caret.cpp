// Caret movement through the view on laid-out fixtures: the story's edges, walks that visit
// every place for the caret once (never inside a surrogate pair or between a letter and its
// combining marks), hidden runs and locked ranges crossed in one move, word and paragraph
// moves, the goal column of up and down, and extension by characters, cells and rows in tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "navigation-fixture.h"
#include "table-layout-fixture.h"

namespace test_caret {

using Nav = navigation::Setup;

namespace {

// Bits for the flags argument of Move. With kWord, left and right go by words, up and down by
// paragraphs, and Home and End to the story's edges. kExtend keeps the anchor and moves only the
// end.
constexpr uint32_t kWord = 1, kExtend = 2;

/// Presses `direction` until the caret stops moving; the caret positions met, in order.
std::vector<uint32_t> Walk(Nav& s, pgw_move_direction_type direction, uint32_t from) {
    s.Caret(from);
    std::vector<uint32_t> visited{from};
    // The bound turns a caret that circles between positions into a failure instead of a hang.
    // Four times the story's size is far more presses than a walk that only goes onward can need.
    for (uint32_t guard = 0; guard < 4 * s.doc.Size(); ++guard) {
        EXPECT_EQ(s.Move(direction), kResultOk);
        const DSelection now = s.Sel();
        EXPECT_EQ(now.start, now.end);
        // A press that leaves the caret where it was marks the end of the walk. It returns before
        // the push, so the last position is not listed twice.
        if (now.end == visited.back())
            return visited;
        visited.push_back(now.end);
    }
    // Reached only when the bound runs out. The failure is not fatal, so the positions met so far
    // still go back to the caller.
    ADD_FAILURE() << "the walk did not end";
    return visited;
}

// Covers just two blocks of combining marks, which is enough for the marks used here: U+0301,
// U+0302 and U+20D7. Text with marks from other blocks would need more ranges.
bool IsMark(char16_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF);
}

} // namespace

TEST(Caret, StoryEdgesAndCollapsingSelections) {
    Nav s;
    s.doc.Text(u"first line of text\rsecond\r");
    ASSERT_EQ(s.LayOut(), kResultOk);
    // The place before the final paragraph mark. The text has 26 characters, with the second line
    // starting at 19 and its mark at 25, so this is 25 and the caret never goes beyond it.
    const uint32_t last = s.doc.Size() - 1;
    struct Case {
        const char* name;
        DSelection before;
        pgw_move_direction_type direction;
        uint32_t flags;
        DSelection after;
        // Whether the document must be told of a new selection. It is false for the two cases
        // where the caret is already at the story's edge: those moves succeed but report nothing.
        bool reported;
    } cases[] = {
        {"left at the story start", {0, 0}, kPgwMoveLeft, 0, {0, 0}, false},
        {"right on the final position", {last, last}, kPgwMoveRight, 0, {last, last}, false},
        {"left collapses a forward selection to its start", {3, 9}, kPgwMoveLeft, 0, {3, 3}, true},
        {"right collapses it to its end", {3, 9}, kPgwMoveRight, 0, {9, 9}, true},
        {"left collapses a backward selection to its low end",
         {9, 3},
         kPgwMoveLeft,
         0,
         {3, 3},
         true},
        {"down on the last line stops before the final mark",
         {21, 21},
         kPgwMoveDown,
         0,
         {last, last},
         true},
        {"up on the first line goes to the story start", {4, 4}, kPgwMoveUp, 0, {0, 0}, true},
        {"end of story", {4, 4}, kPgwMoveEnd, kWord, {last, last}, true},
        {"home of story", {21, 21}, kPgwMoveHome, kWord, {0, 0}, true},
        {"end of line stops before the paragraph mark",
         {20, 20},
         kPgwMoveEnd,
         0,
         {last, last},
         true},
        {"home of line", {22, 22}, kPgwMoveHome, 0, {19, 19}, true},
        {"extending home keeps the anchor", {22, 22}, kPgwMoveHome, kExtend, {22, 19}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.Select(c.before.start, c.before.end);
        // Emptied after the selection is set up, so that the entries checked below come from the
        // move alone.
        s.doc.sets.clear();
        EXPECT_EQ(s.Move(c.direction, c.flags), kResultOk);
        EXPECT_EQ(s.Sel().start, c.after.start);
        EXPECT_EQ(s.Sel().end, c.after.end);
        EXPECT_EQ(!s.doc.sets.empty(), c.reported);
        // A move may report more than once, but each report has to name the caret as its cause.
        for (const auto& set : s.doc.sets)
            EXPECT_EQ(set.second, kSelectionByCaret);
        // A move that does not extend leaves no anchor behind.
        if ((c.flags & kExtend) == 0) {
            EXPECT_EQ(s.view.GetSelectionState().anchor, 0x7FFF7FFFu);
        }
    }
    // Directions outside the six do nothing.
    s.Caret(4);
    // The cast makes a value with no direction behind it. The move must answer with success, not
    // an error, and leave the caret at 4.
    EXPECT_EQ(s.Move(pgw_move_direction_type(6)), kResultOk);
    EXPECT_EQ(s.Sel().end, 4u);
}

TEST(Caret, WalksVisitEveryPlaceOnceAndComeBackTheSameWay) {
    // Surrogate pairs, a letter with two combining marks, a locked range (a field's result
    // taken whole) and a line wrap.
    const std::u16string text = u"A\U0001F600b e\u0301\u0302x \U0001D11E\U0001D11E[locked] tail "
                                u"words wrap here\rnext e\u20D7 end\r";
    Nav s;
    s.doc.Text(text);
    // The bracketed text starts at 14, because each surrogate pair and each combining mark before
    // it takes a code unit of its own. The locked range is then 14 to 22, its end not included.
    const uint32_t lockStart = s.Find(u"[locked]");
    const uint32_t lockEnd = lockStart + 8;
    s.doc.locked.push_back({lockStart, lockEnd});
    ASSERT_EQ(s.LayOut(), kResultOk);

    // Every place the caret may stand: not inside a pair, not before a mark that follows a
    // letter, not strictly inside the locked range, and not after the final mark.
    std::vector<uint32_t> expected;
    for (uint32_t cp = 0; cp + 1 <= text.size() - 1; ++cp) {
        // Place cp lies just before text[cp], so a high surrogate at cp - 1 means that cp would
        // split a pair. The first pair takes units 1 and 2: place 1 stays, 2 is left out and 3 is
        // next.
        if (cp > 0 && text[cp - 1] >= 0xD800 && text[cp - 1] <= 0xDBFF)
            continue;
        // A place before a mark would part it from its letter. The e is at 5 with marks at 6 and
        // 7, so the caret goes from 5 straight to 8.
        if (IsMark(text[cp]))
            continue;
        // Both comparisons are strict, because the edges of a locked range are places for the
        // caret. Here 14 and 22 stay, while 15 to 21 are dropped.
        if (cp > lockStart && cp < lockEnd)
            continue;
        expected.push_back(cp);
    }
    const std::vector<uint32_t> right = Walk(s, kPgwMoveRight, 0);
    EXPECT_EQ(::testing::PrintToString(right), ::testing::PrintToString(expected));
    std::vector<uint32_t> left = Walk(s, kPgwMoveLeft, expected.back());
    // The left walk meets its positions from high to low, so it is turned round before being held
    // against the ascending list.
    std::reverse(left.begin(), left.end());
    EXPECT_EQ(::testing::PrintToString(left), ::testing::PrintToString(expected));
}

TEST(Caret, HiddenRunsAreCrossedInOneMove) {
    Nav s;
    s.doc.Text(u"ab[hidden]cd\rnext\r");
    const uint32_t h = s.Find(u"["), c = s.Find(u"c");
    s.doc.hidden.push_back({h, c});
    ASSERT_EQ(s.LayOut(), kResultOk);
    s.Caret(h); // between b and the hidden run
    // The run covers 2 to 10, so places 2 and 10 have no shown text between them. The caret goes
    // 2, 11, 10, 1: a right move crosses the run together with the c, and the way back stops at 10
    // but not at 2.
    ASSERT_EQ(s.Move(kPgwMoveRight), kResultOk);
    EXPECT_EQ(s.Sel().end, c + 1) << "after the run and the next shown letter";
    ASSERT_EQ(s.Move(kPgwMoveLeft), kResultOk);
    EXPECT_EQ(s.Sel().end, c);
    ASSERT_EQ(s.Move(kPgwMoveLeft), kResultOk);
    EXPECT_EQ(s.Sel().end, h - 1) << "back over the run and the letter before it";
}

TEST(Caret, WordsParagraphsAndLockedRanges) {
    Nav s;
    s.doc.Text(u"one two three\rsecond para here\r[x]third\r");
    const uint32_t second = s.Find(u"second"), third = s.Find(u"[x]");
    // Only the three characters "[x]" are locked, 31 to 34. The last two cases use no word flag,
    // to show that a plain one-character move also takes the range whole.
    s.doc.locked.push_back({third, third + 3});
    ASSERT_EQ(s.LayOut(), kResultOk);
    struct Case {
        const char* name;
        uint32_t caret;
        pgw_move_direction_type direction;
        uint32_t flags;
        uint32_t lands;
    } cases[] = {
        {"word right from the start", 0, kPgwMoveRight, kWord, 4},
        {"word right from inside a word", 5, kPgwMoveRight, kWord, 8},
        {"word left from inside a word", 10, kPgwMoveLeft, kWord, 8},
        {"word left from a word start", 8, kPgwMoveLeft, kWord, 4},
        {"paragraph down from the middle", 5, kPgwMoveDown, kWord, second},
        {"paragraph up from the middle", second + 3, kPgwMoveUp, kWord, second},
        {"paragraph up from a paragraph start", second, kPgwMoveUp, kWord, 0},
        {"right into a locked range slides to its end", third, kPgwMoveRight, 0, third + 3},
        {"left into it slides to its start", third + 3, kPgwMoveLeft, 0, third},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.Caret(c.caret);
        ASSERT_EQ(s.Move(c.direction, c.flags), kResultOk);
        EXPECT_EQ(s.Sel().start, c.lands);
        EXPECT_EQ(s.Sel().end, c.lands);
    }
}

TEST(Caret, UpAndDownKeepTheGoalColumn) {
    Nav s;
    s.doc.Text(u"aaaaaaaaaa\rbb\rcccccccccc\rdddddddddd\r");
    const uint32_t b = s.Find(u"bb"), c = s.Find(u"cc"), d = s.Find(u"dd");
    ASSERT_EQ(s.LayOut(), kResultOk);
    // Column 6 becomes the goal. The lines start at 0, 11, 14 and 25, so the two moves down go
    // from 6 to 13 and then 20. Stopping at the short line's end must not replace the goal with
    // column 2.
    s.Caret(6);
    ASSERT_EQ(s.Move(kPgwMoveDown), kResultOk);
    EXPECT_EQ(s.Sel().end, b + 2) << "the short line's end";
    ASSERT_EQ(s.Move(kPgwMoveDown), kResultOk);
    EXPECT_EQ(s.Sel().end, c + 6) << "back in the goal column";
    // A left move sets a new column.
    ASSERT_EQ(s.Move(kPgwMoveLeft), kResultOk);
    ASSERT_EQ(s.Move(kPgwMoveDown), kResultOk);
    EXPECT_EQ(s.Sel().end, d + 5);
    ASSERT_EQ(s.Move(kPgwMoveUp), kResultOk);
    ASSERT_EQ(s.Move(kPgwMoveUp), kResultOk);
    EXPECT_EQ(s.Sel().end, b + 2);
    ASSERT_EQ(s.Move(kPgwMoveUp), kResultOk);
    EXPECT_EQ(s.Sel().end, 5u);
}

TEST(Caret, UpAndDownGoCellToCellAndRowToRow) {
    Nav s;
    tablelayout::PlainTable(s.doc, tablelayout::TwipsPerPixel(navigation::Settings()));
    ASSERT_EQ(s.LayOut(), kResultOk);
    const uint32_t a1 = s.Find(u"a1"), a2 = s.Find(u"a2"), b1 = s.Find(u"b1"), b2 = s.Find(u"b2"),
                   end = s.Find(u"End");
    // One character into the cell, so that keeping the column can be told apart from landing at
    // the start of the next cell.
    s.Caret(a1 + 1);
    ASSERT_EQ(s.Move(kPgwMoveDown), kResultOk);
    EXPECT_EQ(s.Sel().end, a2 + 1);
    ASSERT_EQ(s.Move(kPgwMoveDown), kResultOk);
    // Down from the table's last row leaves the table. Only the paragraph reached is checked here,
    // not the column in it.
    EXPECT_GE(s.Sel().end, end);
    s.Caret(b2 + 1);
    ASSERT_EQ(s.Move(kPgwMoveUp), kResultOk);
    EXPECT_EQ(s.Sel().end, b1 + 1);
}

TEST(Caret, ExtendingInATableTakesCellsThenRows) {
    Nav s;
    tablelayout::PlainTable(s.doc, tablelayout::TwipsPerPixel(navigation::Settings()));
    ASSERT_EQ(s.LayOut(), kResultOk);
    const uint32_t a1 = s.Find(u"a1"), b1 = s.Find(u"b1"), c1 = s.Find(u"c1 one");
    const uint32_t row2 = s.Find(u"a2"), end = s.Find(u"End");
    s.Caret(a1 + 1);
    struct Step {
        const char* name;
        pgw_move_direction_type direction;
        DSelection after;
    } steps[] = {
        {"within the cell: characters", kPgwMoveRight, {a1 + 1, a1 + 2}},
        {"past the cell's text: the next cell whole", kPgwMoveRight, {a1, b1 + 3}},
        {"the cell after", kPgwMoveRight, {a1, row2 - 1}},
        {"past the row's last cell: the next row whole", kPgwMoveRight, {a1, end}},
        {"back: the row is given up", kPgwMoveLeft, {a1, row2 - 1}},
        {"back: one cell at a time", kPgwMoveLeft, {a1, c1}},
        {"back into the anchor's cell: characters again", kPgwMoveLeft, {a1 + 1, a1 + 2}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(s.Move(st.direction, kExtend), kResultOk);
        EXPECT_EQ(s.Sel().start, st.after.start);
        EXPECT_EQ(s.Sel().end, st.after.end);
    }
}

TEST(Caret, ExtendingNeverEndsInAMergedContinuationCell) {
    Nav s;
    tablelayout::MergedTable(s.doc, tablelayout::TwipsPerPixel(navigation::Settings()));
    ASSERT_EQ(s.LayOut(), kResultOk);
    // Continuation cells: "m2 hid" and "m3 hid" with their marks.
    const uint32_t m2 = s.Find(u"m2 hid"), m3 = s.Find(u"m3 hid");
    auto insideContinuation = [&](uint32_t cp) {
        // The cell's start is allowed, since a selection that takes the cell before it ends there.
        // The text has six characters, so m2 + 1 to m2 + 6 are refused, the last being the place
        // just before the cell's mark.
        return (cp > m2 && cp <= m2 + 6) || (cp > m3 && cp <= m3 + 6);
    };
    for (uint32_t start : {s.Find(u"r0"), s.Find(u"r1"), s.Find(u"r2") + 1}) {
        for (pgw_move_direction_type d : {kPgwMoveLeft, kPgwMoveRight, kPgwMoveUp, kPgwMoveDown}) {
            SCOPED_TRACE("from " + std::to_string(start) + " direction " + std::to_string(d));
            s.Caret(start);
            ASSERT_EQ(s.Move(kPgwMoveHome), kResultOk); // clears the anchor
            // Home may have moved the caret away, so it is put back once the anchor is gone. Each
            // direction then starts fresh, although all of them share one view.
            s.Caret(start);
            for (int i = 0; i < 12; ++i) {
                ASSERT_EQ(s.Move(d, kExtend), kResultOk);
                // Checked after every press, because a selection could pass through a continuation
                // cell and still end well.
                EXPECT_FALSE(insideContinuation(s.Sel().end)) << "step " << i;
            }
        }
    }
}

TEST(Caret, HiddenParagraphsAreNeverCaretTargets) {
    Nav s;
    s.doc.Text(u"first para\rhidden para\rthird para\r");
    const uint32_t hidden = s.Find(u"hidden"), third = s.Find(u"third");
    // The range runs from 11 to 23 and so takes in the paragraph's own mark at 22, not just its
    // text.
    s.doc.hidden.push_back({hidden, third});
    ASSERT_EQ(s.LayOut(), kResultOk);
    DLineInfo line{};
    // A precondition for the cases below: if the layout still gave this paragraph a line with
    // height, they would not be testing a hidden one.
    ASSERT_EQ(s.pagination.GetLineInfoForChar(kPgwViewMain, hidden + 2, &line), kResultOk);
    ASSERT_EQ(line.height, 0) << "the layout shows no line for the hidden paragraph";
    struct Case {
        const char* name;
        uint32_t caret;
        pgw_move_direction_type direction;
        uint32_t flags;
        uint32_t lands;
    } cases[] = {
        {"right from the first paragraph's end", hidden - 1, kPgwMoveRight, 0, third},
        {"left from the third paragraph's start", third, kPgwMoveLeft, 0, hidden - 1},
        {"down by paragraph", 2, kPgwMoveDown, kWord, third},
        {"up by paragraph", third, kPgwMoveUp, kWord, 0},
        {"down by line", 2, kPgwMoveDown, 0, third + 2},
        {"a caret inside the hidden text first goes to the next shown line", hidden + 3,
         kPgwMoveRight, 0, third + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.Caret(c.caret);
        ASSERT_EQ(s.Move(c.direction, c.flags), kResultOk);
        EXPECT_EQ(s.Sel().start, c.lands);
        EXPECT_EQ(s.Sel().end, c.lands);
    }
}

} // namespace test_caret
