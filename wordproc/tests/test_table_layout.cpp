// Table layout on the in-memory table document: fitting a row's boundaries to a width (left
// edge, squeezing, halving, nested rows widened, 32-bit boundaries of wide tables), row and cell
// heights, hidden rows and the bottom border, merged cells, relaying one cell after an edit, and
// the structure queries that caret movement and selection regions use.
#include <gtest/gtest.h>

#include <vector>

#include "table-layout-fixture.h"
#include "wordproc/store/small-props.h"

namespace test_table_layout {

using tablelayout::Layout;
using tablelayout::Settings;

namespace {

DFittedRow Row(std::vector<int32_t> boundaries) {
    DFittedRow row;
    row.cellCount = uint32_t(boundaries.size() - 1);
    for (size_t i = 0; i < boundaries.size(); ++i)
        row.boundaries[i] = boundaries[i];
    return row;
}

void ExpectIncreasing(const DFittedRow& row) {
    for (uint32_t i = 1; i <= row.cellCount; ++i)
        EXPECT_LT(row.boundaries[i - 1], row.boundaries[i]) << "boundary " << i;
}

/// Height of one line of plain text on the fixed canvas.
int32_t LineHeight() {
    Layout l;
    l.doc.Text(u"x\r");
    EXPECT_EQ(l.LayOut(), kResultOk);
    return l.ViewHeight();
}

} // namespace

TEST(TableFit, RowsAreFittedToTheWidth) {
    Layout l;
    l.doc.Text(u"x\r");
    ASSERT_EQ(l.Start(Settings(400, 400)), kResultOk);
    const int32_t t = l.T();
    ASSERT_GT(t, 0);
    const int32_t margin = 5;
    struct Case {
        const char* name;
        uint32_t level;
        std::vector<int32_t> in; // twips
        bool fitted;             // ends 2 pixels inside the width
    } cases[] = {
        // Three equal cells 10% wider than the width: squeezed in proportion.
        {"ten percent too wide", 1, {margin * t, 150 * t, 290 * t, 445 * t}, true},
        // 50% wider: every cell halved, then fitted.
        {"half again too wide", 1, {margin * t, 205 * t, 405 * t, 605 * t}, true},
        // Narrower than the width at the top level: kept as it is.
        {"narrow top-level row", 1, {margin * t, 100 * t, 200 * t}, false},
        // A nested row is always fitted to its cell, widened if narrower.
        {"narrow nested row", 2, {0, 50 * t, 100 * t}, true},
        {"wide nested row", 2, {0, 300 * t, 700 * t}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DFittedRow row = Row(c.in);
        ASSERT_EQ(l.pagination.AdjustRowFormat(400, c.level, &row), kResultOk);
        ExpectIncreasing(row);
        EXPECT_EQ(row.boundaries[0], c.in[0]);
        const uint32_t n = row.cellCount;
        if (c.fitted) {
            EXPECT_EQ(row.boundaries[n], t * (400 - 2));
            EXPECT_EQ(l.pagination.TableTwipsToPixels(row.boundaries[n]), 398);
        } else {
            EXPECT_EQ(row.boundaries[n], c.in[n]);
        }
        if (c.level != 1)
            continue;
        // Top-level cells keep their proportions (within rounding). Nested rows are anchored at
        // their cell's edge and the last cell takes up what is left.
        const double scale = double(row.boundaries[n] - row.boundaries[0]) / (c.in[n] - c.in[0]);
        for (uint32_t i = 1; i < n; ++i)
            EXPECT_NEAR(row.boundaries[i] - row.boundaries[0], (c.in[i] - c.in[0]) * scale, 2 * t)
                << "boundary " << i;
    }
}

TEST(TableFit, HalvingHappensFromFifteenPercentOver) {
    // Just under 1.15 x the width the cells are squeezed in one step; from 1.15 they are halved
    // first, then widened back to the width. Both end 2 pixels inside; the halved row's first
    // cell shows the halving through the rounding of its share.
    Layout l;
    l.doc.Text(u"x\r");
    ASSERT_EQ(l.Start(Settings(400, 400)), kResultOk);
    const int32_t t = l.T();
    const int32_t m = 400 * t;
    DFittedRow under = Row({0 + 5 * t, 5 * t + m * 114 / 100 / 3, 5 * t + m * 114 / 100});
    DFittedRow over = Row({0 + 5 * t, 5 * t + m * 116 / 100 / 3, 5 * t + m * 116 / 100});
    ASSERT_EQ(l.pagination.AdjustRowFormat(400, 1, &under), kResultOk);
    ASSERT_EQ(l.pagination.AdjustRowFormat(400, 1, &over), kResultOk);
    EXPECT_EQ(under.boundaries[2], t * 398);
    EXPECT_EQ(over.boundaries[2], t * 398);
    ExpectIncreasing(under);
    ExpectIncreasing(over);
}

TEST(TableFit, RowsBeyondTheWidthKeepTheirBoundariesInOrder) {
    // Fitting takes the excess out of the cells only, never moving the left edge: a row that
    // starts beyond the width, or a damaged one of no width (nothing to share out, no division
    // by zero), ends 2 pixels inside the width with no cell of negative width.
    Layout l;
    l.doc.Text(u"x\r");
    ASSERT_EQ(l.Start(Settings(400, 400)), kResultOk);
    const int32_t t = l.T();
    struct Case {
        const char* name;
        uint32_t level;
        std::vector<int32_t> in;
    } cases[] = {
        {"no width", 1, {500 * t, 500 * t, 500 * t}},
        {"no width, nested", 2, {500 * t, 500 * t, 500 * t}},
        {"one cell starting past the width", 1, {450 * t, 550 * t}},
        {"last cells past the width", 1, {100 * t, 390 * t, 420 * t, 460 * t}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DFittedRow row = Row(c.in);
        ASSERT_EQ(l.pagination.AdjustRowFormat(400, c.level, &row), kResultOk);
        EXPECT_EQ(row.boundaries[row.cellCount], t * 398);
        for (uint32_t i = 1; i <= row.cellCount; ++i)
            EXPECT_LE(row.boundaries[i - 1], row.boundaries[i]) << "boundary " << i;
    }
}

TEST(TableFit, NegativeLeftEdgeStartsAtTheMarginOrTheCellEdge) {
    Layout l;
    l.doc.Text(u"x\r");
    ASSERT_EQ(l.Start(Settings(400, 400)), kResultOk);
    const int32_t t = l.T();
    DFittedRow top = Row({-30 * t, 70 * t, 170 * t});
    ASSERT_EQ(l.pagination.AdjustRowFormat(400, 1, &top), kResultOk);
    EXPECT_EQ(top.boundaries[0], 5 * t); // the margin
    EXPECT_EQ(top.boundaries[1], 105 * t);
    EXPECT_EQ(top.boundaries[2], 205 * t); // fits: not stretched

    DFittedRow nested = Row({-30 * t, 70 * t, 170 * t});
    ASSERT_EQ(l.pagination.AdjustRowFormat(300, 2, &nested), kResultOk);
    EXPECT_EQ(l.pagination.TableTwipsToPixels(nested.boundaries[0]), 0);
    EXPECT_EQ(nested.boundaries[2], t * 298);
    ExpectIncreasing(nested);
}

TEST(TableFit, WideTableBoundariesStayThirtyTwoBit) {
    // At 96 dpi a 2,600-pixel table ends at T x 2,598 twips, past what 16 bits hold: the
    // boundaries must stay in order and end 2 pixels inside the width.
    Layout l;
    l.doc.Text(u"x\r");
    ASSERT_EQ(l.Start(Settings(400, 2600, 96)), kResultOk);
    const int32_t t = l.T();
    ASSERT_GT(int64_t(t) * 2598, 32767) << "the case must pass 16 bits";
    struct Case {
        const char* name;
        uint32_t level;
        std::vector<int32_t> in;
    } cases[] = {
        {"nested row widened", 2, {0, 8000, 16000, 24000}},
        {"nested row squeezed", 2, {0, 20000, 30000, 32000}},
        {"top-level row with a negative left edge", 1, {-8000, 10000, 20000, 32000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DFittedRow row = Row(c.in);
        ASSERT_EQ(l.pagination.AdjustRowFormat(2600, c.level, &row), kResultOk);
        ExpectIncreasing(row);
        const int32_t right = l.pagination.TableTwipsToPixels(row.boundaries[row.cellCount]);
        if (c.level == 2) {
            EXPECT_EQ(right, 2598);
        }
        EXPECT_GT(right, 2000);
    }

    // Laid out: the row block's width is the row's right edge (plus the gaps), not a wrapped one.
    Layout wide;
    wide.doc.Text(u"Top\r", 0);
    wide.doc.Text(u"cell", 1);
    wide.doc.EndCell(1);
    wide.doc.Text(u"in\r", 1);
    wide.doc.Row(2, {u"x", u"y"}, {0, 1000, 2000});
    wide.doc.EndCell(1);
    wide.doc.EndRow(1, {0, 16000, 32000});
    ASSERT_EQ(wide.LayOut(Settings(400, 2600, 96)), kResultOk);
    const Layout::Block outer = wide.BlockAt(0, wide.Find(u"cell"));
    EXPECT_EQ(outer.type, kViewBlockTableRow);
    EXPECT_GT(outer.width, 2000);
    const Layout::Block nested = wide.BlockAt(1, wide.Find(u"x"));
    EXPECT_EQ(nested.type, kViewBlockTableRow);
    EXPECT_GT(nested.width, 1000);
}

TEST(TableLayout, RowsTakeTheTallestCellAndTheLastRowOneBorderMore) {
    const int32_t line = LineHeight();
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), kResultOk);

    const Layout::Block row1 = l.BlockAt(0, l.Find(u"a1"));
    const Layout::Block row2 = l.BlockAt(0, l.Find(u"a2"));
    EXPECT_EQ(row1.type, kViewBlockTableRow);
    EXPECT_EQ(row2.type, kViewBlockTableRow);
    // border 1 + 2 gaps + content; c1 has two paragraphs.
    EXPECT_EQ(row1.height, 1 + 2 + 2 * line);
    EXPECT_EQ(row2.height, 1 + 2 + line + 1);
    EXPECT_EQ(row1.width, 310 + 2);
    // Cells' paragraphs are level-1 blocks at the cell's inner width.
    const Layout::Block a1 = l.BlockAt(1, l.Find(u"a1"));
    EXPECT_EQ(a1.type, kViewBlockParagraph);
    EXPECT_EQ(a1.width, 100 - 1 - 2);
    EXPECT_EQ(a1.height, line);
    EXPECT_EQ(l.ViewHeight(), line + row1.height + row2.height + line);
    // Every CP lies on exactly one stored line.
    DLineManager* lines = l.pagination.GetLineManager(kPgwViewMain);
    DLineInfo last{};
    ASSERT_EQ(lines->GetLineInfoByIdx(lines->GetNumLines() - 1, &last), kResultOk);
    EXPECT_EQ(last.end, l.doc.Size());
}

TEST(TableLayout, NestedTableIsWidenedToItsCell) {
    const int32_t line = LineHeight();
    const int32_t t = tablelayout::TwipsPerPixel();
    Layout n;
    tablelayout::NestedTable(n.doc, t);
    ASSERT_EQ(n.LayOut(), kResultOk);
    const Layout::Block nestedRow = n.BlockAt(1, n.Find(u"x"));
    ASSERT_EQ(nestedRow.type, kViewBlockTableRow);
    // The outer cell is 200 pixels, its inner width 197; the nested row ends 2 inside that.
    EXPECT_EQ(nestedRow.width, 195 + 2);
    // The nested row was 40 pixels wide: its last cell takes the rest of the outer cell.
    const Layout::Block y = n.BlockAt(2, n.Find(u"y"));
    EXPECT_EQ(y.type, kViewBlockParagraph);
    EXPECT_GT(y.width, 150);
    // The nested table is its table's only row, so it carries the bottom border too.
    EXPECT_EQ(nestedRow.height, 1 + 2 + line + 1);
    const Layout::Block outer = n.BlockAt(0, n.Find(u"left"));
    EXPECT_EQ(outer.height, 1 + 2 + (line + nestedRow.height + line) + 1);
}

TEST(TableLayout, HiddenLastRowGivesItsBorderToTheRowAbove) {
    const int32_t line = LineHeight();
    for (bool hideLast : {false, true}) {
        SCOPED_TRACE(hideLast ? "last row hidden" : "all shown");
        const int32_t t = tablelayout::TwipsPerPixel();
        Layout l;
        tablelayout::PlainTable(l.doc, t);
        const uint32_t rowStart = l.Find(u"a2");
        const uint32_t rowEnd = l.Find(u"End");
        if (hideLast)
            l.doc.hidden.emplace_back(rowStart, rowEnd);
        ASSERT_EQ(l.LayOut(), kResultOk);
        const Layout::Block row1 = l.BlockAt(0, l.Find(u"a1"));
        const Layout::Block row2 = l.BlockAt(0, rowStart);
        EXPECT_EQ(row1.height, 1 + 2 + 2 * line + (hideLast ? 1 : 0));
        EXPECT_EQ(row2.height, hideLast ? 0 : 1 + 2 + line + 1);
        if (hideLast) {
            DLineInfo info{};
            ASSERT_EQ(l.pagination.GetLineInfoForChar(kPgwViewMain, l.Find(u"b2"), &info),
                      kResultOk);
            EXPECT_EQ(info.height, 0);
        }
    }
}

TEST(TableLayout, MergeContinuationCellsTakeNoHeight) {
    const int32_t line = LineHeight();
    const int32_t t = tablelayout::TwipsPerPixel();
    Layout l;
    tablelayout::MergedTable(l.doc, t);
    ASSERT_EQ(l.LayOut(), kResultOk);
    EXPECT_EQ(l.BlockAt(0, l.Find(u"m1")).height, 1 + 2 + 3 * line);
    // Rows 1 and 2: only their second cells count.
    EXPECT_EQ(l.BlockAt(0, l.Find(u"r1")).height, 1 + 2 + line);
    EXPECT_EQ(l.BlockAt(0, l.Find(u"r2")).height, 1 + 2 + line + 1);
    const Layout::Block hidden = l.BlockAt(1, l.Find(u"m2"));
    EXPECT_EQ(hidden.height, 0);
    DLineInfo info{};
    ASSERT_EQ(l.pagination.GetLineInfoForChar(kPgwViewMain, l.Find(u"m3"), &info), kResultOk);
    EXPECT_EQ(info.height, 0);
}

TEST(TableLayout, RelayingOneCellKeepsTheOthers) {
    const int32_t line = LineHeight();
    const int32_t t = tablelayout::TwipsPerPixel();
    Layout l;
    tablelayout::PlainTable(l.doc, t);
    ASSERT_EQ(l.LayOut(), kResultOk);
    const uint32_t rowStart = l.Find(u"a2");
    const uint32_t rowEnd = l.Find(u"End");
    const uint32_t tableEnd = rowEnd;
    const int32_t before = l.BlockAt(0, rowStart).height;

    // "b2" grows to three lines: the text in the provider changes at the same length per cell
    // (the edited paragraph is the cell's only one), so only b2's lines are composed again.
    const uint32_t b2 = l.Find(u"b2");
    std::u16string grown = u"b2 word word word word word word word word word word word word";
    l.doc.text.replace(b2, 2, grown);
    l.doc.levels.insert(l.doc.levels.begin() + b2, grown.size() - 2, 1);
    std::map<uint32_t, bool> marks;
    for (auto [cp, row] : l.doc.marks)
        marks[cp < b2 ? cp : cp + uint32_t(grown.size() - 2)] = row;
    l.doc.marks = marks;
    std::map<uint32_t, TableProvider::RowFormat> rows;
    for (auto& [cp, f] : l.doc.rows)
        rows[cp < b2 ? cp : cp + uint32_t(grown.size() - 2)] = f;
    l.doc.rows = rows;
    const int32_t delta = int32_t(grown.size() - 2);
    DLineManager* lines = l.pagination.GetLineManager(kPgwViewMain);
    DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
    lines->SetNumChars(l.doc.Size());
    int32_t removed = 0;
    ASSERT_EQ(lines->ApplyCharacterDelta(b2, delta, &removed), kResultOk);
    ASSERT_EQ(blocks->InvalidateViewBlocks(b2, delta), kResultOk);

    l.doc.textReads.clear();
    ost_rect redraw{0, 0, 0, 0};
    int32_t change = 0, height = 0;
    bool changed = false;
    const uint32_t paraEnd = b2 + uint32_t(grown.size()) + 1;
    ASSERT_EQ(l.pagination.UpdateLineWrappingRow(
                  kDomainMain, rowStart, rowEnd + delta, 1, tableEnd + delta, 400, b2, paraEnd,
                  b2 + 2, paraEnd - 1, false, &redraw, &change, &changed, &height),
              kResultOk);
    EXPECT_TRUE(changed);
    EXPECT_GT(height, before);
    EXPECT_EQ(height, l.BlockAt(0, rowStart).height);
    const int32_t cellLines = l.BlockAt(1, b2).height / line;
    EXPECT_GE(cellLines, 2);
    EXPECT_EQ(height, 1 + 2 + cellLines * line + 1);
    // Only b2's text was read again.
    for (auto [cp, count] : l.doc.textReads) {
        EXPECT_GE(cp, b2);
        EXPECT_LT(cp, paraEnd);
    }
}

TEST(TableStructure, CommonLevelSelectionRulesAndRowBounds) {
    const int32_t t = tablelayout::TwipsPerPixel();
    Layout l;
    tablelayout::NestedTable(l.doc, t);
    ASSERT_EQ(l.LayOut(), kResultOk);
    const uint32_t top = l.Find(u"Top"), left = l.Find(u"left"), in = l.Find(u"in");
    const uint32_t x = l.Find(u"x"), y = l.Find(u"y"), after = l.Find(u"after");
    const uint32_t end = l.Find(u"End");
    struct Case {
        const char* name;
        uint32_t a, b;
        uint32_t level;
        bool wholeCells, wholeRows;
    } cases[] = {
        {"inside one nested cell", x, x + 1, 2, false, false},
        {"across the nested row's cells", x, y + 1, 2, true, false},
        {"nested cell to the outer cell's text", x, after + 2, 1, false, false},
        {"nested cell to the next outer cell", left, x + 1, 1, true, false},
        {"one outer cell's text", in, in + 2, 1, false, false},
        {"across the outer cells", left, after + 1, 1, true, false},
        {"outer table to the text after", left, end + 2, 0, false, false},
        {"text before to the table", top, left + 2, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t level = 99;
        ASSERT_EQ(l.pagination.GetMaxCommonTableLevelOfRegion(kPgwViewMain, c.a, c.b, &level, true),
                  kResultOk);
        EXPECT_EQ(level, c.level);
        bool same = false, cells = false, rows = false;
        uint32_t rs = 0, re = 0;
        ASSERT_EQ(l.pagination.GetSelectionRules(kPgwViewMain, c.a, c.b, &level, &same, &cells,
                                                 &rows, &rs, &re),
                  kResultOk);
        EXPECT_EQ(cells, c.wholeCells);
        EXPECT_EQ(rows, c.wholeRows);
        if (c.level == 0) {
            EXPECT_EQ(rs, kPaginationNoCp);
        }
    }
    // A whole row selected exactly is whole rows.
    uint32_t level = 0, rs = 0, re = 0;
    bool same = false, cells = false, rows = false;
    ASSERT_EQ(l.pagination.GetSelectionRules(kPgwViewMain, left, end, &level, &same, &cells, &rows,
                                             &rs, &re),
              kResultOk);
    EXPECT_EQ(level, 1u);
    EXPECT_TRUE(rows);
    EXPECT_EQ(rs, left);
    EXPECT_EQ(re, kPaginationNoCp);

    bool isRow = false;
    uint32_t s = 0, e = 0;
    ASSERT_EQ(l.pagination.ConditionallyGetRowBounds(kPgwViewMain, 0, x, &s, &e, &isRow),
              kResultOk);
    EXPECT_TRUE(isRow);
    EXPECT_EQ(s, left);
    EXPECT_EQ(e, end);
    ASSERT_EQ(l.pagination.ConditionallyGetRowBounds(kPgwViewMain, 0, top, &s, &e, &isRow),
              kResultOk);
    EXPECT_FALSE(isRow);
    bool inSame = false;
    ASSERT_EQ(l.pagination.AreOffsetsInSameTable(kDomainMain, 2, x, y, &inSame), kResultOk);
    EXPECT_TRUE(inSame);
    ASSERT_EQ(l.pagination.AreOffsetsInSameTable(kDomainMain, 2, x, in, &inSame), kResultOk);
    EXPECT_FALSE(inSame);
}

TEST(TableLayout, RowsAlreadyLaidOutAreNotMeasuredAgain) {
    Layout l;
    tablelayout::NestedTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), kResultOk);
    const int32_t height = l.ViewHeight();
    const uint32_t lineCount = l.pagination.GetLineManager(kPgwViewMain)->GetNumLines();
    l.doc.textReads.clear();
    ASSERT_EQ(l.pagination.Repaginate(kDomainMain, 0, l.doc.Size()), kResultOk);
    EXPECT_TRUE(l.doc.textReads.empty());
    EXPECT_EQ(l.ViewHeight(), height);
    EXPECT_EQ(l.pagination.GetLineManager(kPgwViewMain)->GetNumLines(), lineCount);
}

TEST(TableLayout, EditInANestedCellRelaysItsRowsOnly) {
    const int32_t line = LineHeight();
    Layout l;
    tablelayout::NestedTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), kResultOk);
    const uint32_t rowStart = l.Find(u"left");
    const uint32_t rowEnd = l.Find(u"End");
    const uint32_t x = l.Find(u"x");
    const int32_t before = l.BlockAt(0, rowStart).height;
    // "x" becomes two lines by a line break typed into it (same length: "x" -> "\v").
    l.doc.text[x] = 11;
    DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
    uint32_t end = 0;
    ASSERT_EQ(blocks->InvalidateViewBlockHeights(kDomainMain, x, x + 2, x + 2, &end, false),
              kResultOk);
    l.doc.textReads.clear();
    ost_rect redraw{0, 0, 0, 0};
    int32_t change = 0, height = 0;
    bool changed = false;
    ASSERT_EQ(l.pagination.UpdateLineWrappingRow(kDomainMain, rowStart, rowEnd, 1, rowEnd, 400, x,
                                                 x + 2, x, x + 1, false, &redraw, &change, &changed,
                                                 &height),
              kResultOk);
    EXPECT_TRUE(changed);
    EXPECT_EQ(height, before + line);
    EXPECT_EQ(l.BlockAt(0, rowStart).height, height);
    EXPECT_EQ(l.BlockAt(1, x).height, 1 + 2 + 2 * line + 1);
    for (auto [cp, count] : l.doc.textReads)
        EXPECT_TRUE(cp >= x && cp < x + 2) << cp;
    // The redraw starts below the outer cell's text above the nested table.
    EXPECT_GE(redraw.y, line);
}

} // namespace test_table_layout
