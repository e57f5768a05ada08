// Locations and hit testing on laid-out tables: every shown CP located and hit again comes back,
// region rectangles of lines, cells and rows, taps below a cell's text, merged cells, the widest
// content of a span, and positions that would split a surrogate pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table-layout-fixture.h"

namespace test_locate {

using tablelayout::Layout;
using tablelayout::Settings;

namespace {

struct Where {
    ResultCode rc = 0;
    int32_t x = 0, top = 0, height = 0;
    uint32_t level = 0;
};

Where Locate(Layout& l, uint32_t cp, bool trailing) {
    Where w;
    w.rc = l.pagination.GetLocationOfCharOffset(kPgwViewMain, cp, trailing, &w.x, &w.top, &w.height,
                                                nullptr, nullptr, nullptr, &w.level);
    return w;
}

DPagination::SelectionInfo Hit(Layout& l, int32_t x, int32_t y, bool trailing = false) {
    DPagination::SelectionInfo info{};
    info.mergedRowTop = int32_t(kPaginationNoCp);
    EXPECT_EQ(l.pagination.GetCharOffsetAtPoint(kPgwViewMain, x, y, trailing, &info), kResultOk);
    return info;
}

std::vector<ost_rect> Region(Layout& l, uint32_t a, uint32_t b) {
    ost_rect rects[DPagination::kRegionMaxRects] = {};
    uint32_t count = 0;
    EXPECT_EQ(l.pagination.GetRegionForCharacterRange(kPgwViewMain, a, b, true, rects, &count),
              kResultOk);
    return std::vector<ost_rect>(rects, rects + count);
}

bool IsRowMark(const TableProvider& doc, uint32_t cp) {
    auto it = doc.marks.find(cp);
    return it != doc.marks.end() && it->second;
}

/// A paragraph that wraps (wrap width 200: about 18 characters a line), then the table.
void WithWrappedText(TableProvider& doc) {
    doc.Text(u"one two three four five six seven eight nine ten eleven\r");
}

void RoundTripEveryCp(Layout& l) {
    DLineManager* lines = l.pagination.GetLineManager(kPgwViewMain);
    int checked = 0;
    for (uint32_t cp = 0; cp < l.doc.Size(); ++cp) {
        SCOPED_TRACE("cp " + std::to_string(cp));
        DLineInfo line{};
        ASSERT_EQ(lines->GetLineInfo(cp, &line, nullptr), kResultOk);
        // Row marks are placed at the row's edge and text of height 0 is not shown: no tap
        // reaches them.
        if (IsRowMark(l.doc, cp) || line.height == 0)
            continue;
        const Where w = Locate(l, cp, false);
        ASSERT_EQ(w.rc, kResultOk);
        EXPECT_EQ(w.level, l.doc.LevelAt(cp));
        const DPagination::SelectionInfo hit = Hit(l, w.x, w.top + w.height / 2);
        EXPECT_EQ(hit.cp, cp);
        EXPECT_EQ(hit.level, l.doc.LevelAt(cp));
        ++checked;
        // A CP that ends a wrapped line, asked with trailing, is placed at that line's end and
        // hit back there with the trailing flag.
        if (cp == line.start && cp > 0) {
            DLineInfo before{};
            ASSERT_EQ(lines->GetLineInfo(cp - 1, &before, nullptr), kResultOk);
            const char16_t prev = l.doc.text[cp - 1];
            if (before.height > 0 && prev != 13 && prev != 7) {
                const Where t = Locate(l, cp, true);
                ASSERT_EQ(t.rc, kResultOk);
                EXPECT_LT(t.top, w.top);
                const DPagination::SelectionInfo back = Hit(l, t.x, t.top + t.height / 2, true);
                EXPECT_EQ(back.cp, cp);
                EXPECT_TRUE(back.trailing);
            }
        }
    }
    EXPECT_GT(checked, 20);
}

} // namespace

TEST(Locate, EveryShownCpComesBackFromItsLocation) {
    const int32_t t = tablelayout::TwipsPerPixel(Settings(200, 400));
    struct Case {
        const char* name;
        void (*build)(TableProvider&, int32_t);
    } cases[] = {
        {"plain table", tablelayout::PlainTable},
        {"nested table", tablelayout::NestedTable},
        {"merged cells", tablelayout::MergedTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        WithWrappedText(l.doc);
        c.build(l.doc, t);
        ASSERT_EQ(l.LayOut(Settings(200, 400)), kResultOk);
        RoundTripEveryCp(l);
    }
}

TEST(Locate, TapBelowAShortCellsTextGivesItsEndMark) {
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), kResultOk);
    // Row 1 is two lines tall (c1); a1 has one line.
    const uint32_t a1 = l.Find(u"a1");
    const Where w = Locate(l, a1, false);
    ASSERT_EQ(w.rc, kResultOk);
    const DPagination::SelectionInfo hit = Hit(l, w.x + 5, w.top + w.height + 3);
    EXPECT_EQ(hit.cp, a1 + 2); // the cell mark
    EXPECT_FALSE(hit.trailing);
    // Below the whole view: the last line's character under x.
    const DPagination::SelectionInfo below = Hit(l, 7, 100000);
    EXPECT_EQ(below.cp, l.Find(u"End"));
}

TEST(Locate, RegionsOfLinesCellsAndRows) {
    Layout l;
    WithWrappedText(l.doc);
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel(Settings(200, 400)));
    ASSERT_EQ(l.LayOut(Settings(200, 400)), kResultOk);
    DLineManager* lines = l.pagination.GetLineManager(kPgwViewMain);
    DLineInfo first{}, second{}, third{};
    ASSERT_EQ(lines->GetLineInfoByIdx(0, &first), kResultOk);
    ASSERT_EQ(lines->GetLineInfoByIdx(1, &second), kResultOk);
    ASSERT_EQ(lines->GetLineInfoByIdx(2, &third), kResultOk);
    ASSERT_GT(third.end, third.start + 2);

    // Three lines: the first from the start x, a full-width band, the last to the end x.
    const std::vector<ost_rect> three = Region(l, first.start + 2, third.start + 2);
    ASSERT_EQ(three.size(), 3u);
    const Where start = Locate(l, first.start + 2, false);
    const Where end = Locate(l, third.start + 2, true);
    EXPECT_EQ(three[0].x, start.x);
    EXPECT_EQ(three[0].y, 0);
    EXPECT_EQ(three[1].y, first.height);
    EXPECT_EQ(three[1].height, second.height);
    EXPECT_EQ(three[2].y, first.height + second.height);
    EXPECT_EQ(three[2].x + three[2].width, end.x);
    EXPECT_EQ(three[0].x + three[0].width, three[1].x + three[1].width);
    EXPECT_EQ(three[1].x, three[2].x);
    // Two lines: no band.
    EXPECT_EQ(Region(l, first.start + 2, second.start + 2).size(), 2u);
    // Within one line: one rectangle.
    const std::vector<ost_rect> one = Region(l, first.start + 1, first.start + 4);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].height, first.height);

    // Exactly one cell: that cell between its boundaries at the row's height.
    const uint32_t b1 = l.Find(u"b1");
    const std::vector<ost_rect> cell = Region(l, b1, b1 + 3);
    ASSERT_EQ(cell.size(), 1u);
    const Layout::Block row1 = l.BlockAt(0, b1);
    int32_t rowTop = 0;
    DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
    uint32_t rowIndex = 0;
    ASSERT_EQ(blocks->GetIndexForCharOffset(0, b1, &rowIndex, false), kResultOk);
    ASSERT_EQ(blocks->GetBlockLocationForIndexAtLevelZero(rowIndex, &rowTop), kResultOk);
    EXPECT_EQ(cell[0].x, 110);
    EXPECT_EQ(cell[0].width, 100);
    EXPECT_EQ(cell[0].y, rowTop);
    EXPECT_EQ(cell[0].height, row1.height);
    // Two cells of one row: one rectangle over both.
    const std::vector<ost_rect> cells = Region(l, l.Find(u"a1"), b1 + 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].x, 10);
    EXPECT_EQ(cells[0].width, 200);

    // Crossing rows: whole rows, from the first row's top to the second row's bottom.
    const std::vector<ost_rect> rows = Region(l, b1, l.Find(u"b2") + 1);
    ASSERT_FALSE(rows.empty());
    const Layout::Block row2 = l.BlockAt(0, l.Find(u"b2"));
    EXPECT_EQ(rows.front().y, rowTop);
    EXPECT_EQ(rows.back().y + rows.back().height, rowTop + row1.height + row2.height);
    EXPECT_EQ(rows.front().width, row1.width);
}

TEST(Locate, RangeOverManyRowsIsOneBandOfWholeRows) {
    // Each row would be a rectangle of its own; past three the region would be refused. Rows
    // after the first join it: the band from the first row's top to the last row's bottom.
    Layout l;
    const int32_t t = tablelayout::TwipsPerPixel();
    const std::vector<int16_t> b = {int16_t(10 * t), int16_t(110 * t), int16_t(210 * t)};
    l.doc.Text(u"Top\r");
    for (char16_t r = u'1'; r <= u'5'; ++r)
        l.doc.Row(1, {std::u16string(u"a") + r, std::u16string(u"b") + r}, b);
    l.doc.Text(u"End\r");
    ASSERT_EQ(l.LayOut(), kResultOk);
    const uint32_t first = l.Find(u"a1"), last = l.Find(u"b5");
    const std::vector<ost_rect> rows = Region(l, first + 1, last + 1);
    ASSERT_EQ(rows.size(), 1u);
    const Where top = Locate(l, first, false);
    const Layout::Block lastRow = l.BlockAt(0, last);
    DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
    uint32_t index = 0;
    int32_t lastTop = 0;
    ASSERT_EQ(blocks->GetIndexForCharOffset(0, last, &index, false), kResultOk);
    ASSERT_EQ(blocks->GetBlockLocationForIndexAtLevelZero(index, &lastTop), kResultOk);
    EXPECT_EQ(rows[0].y, top.top - 2); // the first row's top, above its border and gap
    EXPECT_EQ(rows[0].y + rows[0].height, lastTop + lastRow.height);
    EXPECT_EQ(rows[0].width, lastRow.width);
}

TEST(Locate, MergedCellsAndTheCellUnderAnX) {
    Layout l;
    tablelayout::MergedTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), kResultOk);
    const uint32_t r1 = l.Find(u"r1");
    struct Case {
        int32_t x;
        bool allowMerged;
        bool found, merged;
        uint32_t cellStart;
    } cases[] = {
        {150, false, true, false, r1},            // an ordinary cell
        {50, false, false, false, l.Find(u"m2")}, // a continuation, not allowed
        {50, true, true, true, r1},               // the first cell that is not one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        bool found = false, merged = false;
        uint32_t cs = 0, ce = 0;
        ASSERT_EQ(l.pagination.GetCellRangeNearPixelPos(kPgwViewMain, r1, c.x, 1, c.allowMerged,
                                                        &found, &cs, &ce, &merged),
                  kResultOk);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(merged, c.merged);
        EXPECT_EQ(cs, c.cellStart);
    }

    // A tap in a continuation cell, searched downwards, lands below the merged block; upwards,
    // above the row.
    const Where r1At = Locate(l, r1, false);
    ASSERT_EQ(r1At.rc, kResultOk);
    DPagination::SelectionInfo info{};
    ASSERT_EQ(l.pagination.FindValidCharOffsetNearPoint(kPgwViewMain, 50, r1At.top + 2, false,
                                                        DPagination::kDirectionDown, &info),
              kResultOk);
    EXPECT_GE(info.cp, l.Find(u"End"));
    EXPECT_EQ(info.level, 0u);
    ASSERT_EQ(l.pagination.FindValidCharOffsetNearPoint(kPgwViewMain, 50, r1At.top + 2, false,
                                                        DPagination::kDirectionUp, &info),
              kResultOk);
    EXPECT_LT(info.cp, l.Find(u"r0"));
    // Without a direction the hit in the continuation is answered as it is.
    ASSERT_EQ(l.pagination.FindValidCharOffsetNearPoint(kPgwViewMain, 50, r1At.top + 2, false,
                                                        DPagination::kDirectionNone, &info),
              kResultOk);
    EXPECT_NE(info.mergedRowTop, int32_t(kPaginationNoCp));
}

TEST(Locate, WidestContentOfASpan) {
    Layout l;
    l.doc.Text(u"Top\r");
    const int32_t t = tablelayout::TwipsPerPixel(Settings(200, 400));
    l.doc.Row(1, {u"a", u"b"}, {int16_t(10 * t), int16_t(150 * t), int16_t(300 * t)});
    l.doc.Text(u"End\r");
    ASSERT_EQ(l.LayOut(Settings(200, 400)), kResultOk);
    const int32_t h = l.ViewHeight();
    const Where top = Locate(l, 0, false);
    int32_t width = -1;
    ASSERT_EQ(l.pagination.GetMaxRenderedWidthForVerticalSpan(kPgwViewMain, 0, top.height, &width),
              kResultOk);
    EXPECT_EQ(width, 200); // the paragraph's wrap width
    ASSERT_EQ(l.pagination.GetMaxRenderedWidthForVerticalSpan(kPgwViewMain, 0, h, &width),
              kResultOk);
    EXPECT_EQ(width, 300 + 2); // the row's right edge and its gaps
    for (auto [a, b] : {std::pair{-1, 5}, {5, 4}, {0, h + 1}})
        EXPECT_EQ(l.pagination.GetMaxRenderedWidthForVerticalSpan(kPgwViewMain, a, b, &width),
                  0x07370906);
}

TEST(Locate, RegionRectanglesMergeAndPad) {
    struct Case {
        const char* name;
        std::vector<std::pair<ost_rect, bool>> adds; // rectangle, new
        bool flag;
        std::vector<ost_rect> want;
        ResultCode last;
    } cases[] = {
        {"empty ignored", {{{0, 0, 0, 5}, true}}, true, {}, 0},
        {"same band unites",
         {{{0, 0, 10, 5}, true}, {{10, 0, 10, 5}, false}},
         true,
         {{0, 0, 20, 5}},
         0},
        {"flag adds a second",
         {{{5, 0, 10, 5}, true}, {{0, 5, 30, 5}, false}},
         true,
         {{5, 0, 10, 5}, {0, 5, 30, 5}},
         0},
        {"no flag unites",
         {{{5, 0, 10, 5}, true}, {{0, 5, 30, 5}, false}},
         false,
         {{0, 0, 30, 10}},
         0},
        {"a fourth is refused",
         {{{0, 0, 1, 1}, true}, {{0, 1, 1, 1}, true}, {{0, 2, 1, 1}, true}, {{0, 3, 1, 1}, true}},
         true,
         {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}},
         0x07370906},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ost_rect rects[3] = {};
        uint32_t count = 0;
        ResultCode rc = 0;
        for (auto [r, isNew] : c.adds)
            rc = DPagination::AddRectangleToRegion(r, isNew, c.flag, rects, &count);
        EXPECT_EQ(rc, c.last);
        ASSERT_EQ(count, c.want.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(rects[i].x, c.want[i].x);
            EXPECT_EQ(rects[i].y, c.want[i].y);
            EXPECT_EQ(rects[i].width, c.want[i].width);
            EXPECT_EQ(rects[i].height, c.want[i].height);
        }
    }
    // Padding: the first reaches right, the last starts left, the middle spans both; aligned
    // neighbours become one.
    ost_rect three[3] = {{40, 0, 20, 10}, {0, 10, 100, 10}, {0, 20, 30, 10}};
    uint32_t count = 3;
    DPagination::PadRectanglesOut(three, &count, 0, 100);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(three[0].width, 60);
    EXPECT_EQ(three[2].x, 0);
    ost_rect two[3] = {{0, 0, 80, 10}, {0, 10, 100, 10}};
    count = 2;
    DPagination::PadRectanglesOut(two, &count, 0, 100);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(two[0].height, 20);
    EXPECT_EQ(two[0].width, 100);
}

TEST(Locate, SurrogatePairsAreNeverSplit) {
    // "ab", an emoji (a surrogate pair), "cd": no location, hit or range edge lies between the
    // pair's halves. Each half measures as wide as a letter here, as on a canvas that draws a box
    // per unit it has no glyph for, so the place between them is a distinct x.
    fixedcanvas::Metrics boxes;
    boxes.widths[0xDE00] = 10;
    Layout l(boxes);
    l.doc.Text(u"ab\U0001F600cd\r");
    ASSERT_EQ(l.LayOut(), kResultOk);
    const uint32_t high = 2, low = 3;
    ASSERT_EQ(l.doc.text[low] & 0xFC00, 0xDC00);
    const Where before = Locate(l, high, false);
    const Where after = Locate(l, low + 1, false);
    ASSERT_EQ(before.rc, kResultOk);
    ASSERT_EQ(after.rc, kResultOk);
    ASSERT_LT(before.x, after.x);
    for (int32_t x = before.x - 3; x <= after.x + 3; ++x) {
        SCOPED_TRACE(x);
        for (bool trailing : {false, true}) {
            const DPagination::SelectionInfo hit = Hit(l, x, 2, trailing);
            EXPECT_NE(hit.cp, low);
            if (x > before.x && x < after.x) {
                // Over the emoji: the position before it or after it, the nearer edge.
                EXPECT_EQ(hit.cp, x - before.x < after.x - x ? high : low + 1);
            }
        }
    }
    // Locating the middle gives an edge of the pair.
    const Where middle = Locate(l, low, false);
    ASSERT_EQ(middle.rc, kResultOk);
    EXPECT_TRUE(middle.x == before.x || middle.x == after.x);
    // A range ending or starting in the middle takes the whole character.
    const std::vector<ost_rect> r = Region(l, 0, low);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].x + r[0].width, after.x);
    const std::vector<ost_rect> s = Region(l, low, low + 2);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].x, before.x);
}

TEST(Locate, ErrorsOfViewsAndRanges) {
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.Start(Settings(), 10), kResultOk);
    ASSERT_EQ(l.pagination.PaginateNextChunk(nullptr), kResultOk);
    ASSERT_FALSE(l.pagination.IsComplete());
    // Text not laid out yet.
    const uint32_t end = l.doc.Size();
    EXPECT_EQ(Locate(l, end - 1, false).rc, 0x0737090E);
    ost_rect rects[3] = {};
    uint32_t count = 0;
    EXPECT_EQ(l.pagination.GetRegionForCharacterRange(kPgwViewMain, 0, end, true, rects, &count),
              0x0737090B);
    // A view that is not laid out.
    DPagination::SelectionInfo info{};
    EXPECT_EQ(l.pagination.GetCharOffsetAtPoint(pgw_view_mode(1), 0, 0, false, &info), 0x0737090E);
    uint32_t index = 0;
    EXPECT_EQ(DPagination::AdjustBlockIndexByDirection(DPagination::kDirectionUp, &index),
              0x07370908);
}

TEST(Locate, VerticalMovesThroughTableCells) {
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), kResultOk);
    DLineManager* lines = l.pagination.GetLineManager(kPgwViewMain);
    const uint32_t top = l.Find(u"Top"), a1 = l.Find(u"a1"), a2 = l.Find(u"a2");
    const uint32_t c1 = l.Find(u"c1 one"), c1two = l.Find(u"c1 two"), c2 = l.Find(u"c2");
    const uint32_t end = l.Find(u"End");
    struct Case {
        const char* name;
        bool down;
        uint32_t caret;     // a caret here (selection start = end)
        uint32_t level;     // its table level
        uint32_t lo, hi;    // where it must land: [lo, hi)
        bool column = true; // the landing line reaches the goal x
    } cases[] = {
        {"down from a cell's last line into the next row's cell", true, a1 + 1, 1, a2, a2 + 3},
        {"down within a cell keeps to its column", true, c1 + 2, 1, c1two, c1two + 7},
        {"down from the last row onto the text after", true, c2 + 1, 1, end + 3, end + 4, false},
        {"down from the text above into the first row", true, top + 1, 0, a1, a1 + 3},
        {"up from a cell into the row above", false, a2 + 1, 1, a1, a1 + 3},
        {"up within a cell", false, c1two + 2, 1, c1, c1 + 7},
        {"up from the first row onto the text before", false, a1 + 1, 1, top, top + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Where at = Locate(l, c.caret, false);
        ASSERT_EQ(at.rc, kResultOk);
        DPagination::VerticalMove move{};
        move.goalX = at.x;
        move.anchorLevel = move.activeLevel = c.level;
        move.selectionStart = move.selectionEnd = c.caret;
        move.cellStart = move.cellEnd = move.rowStart = move.rowEnd = kPaginationNoCp;
        if (c.level > 0) {
            ASSERT_EQ(l.doc.GetCellRange(kDomainMain, c.caret, 1, &move.cellStart, &move.cellEnd),
                      kResultOk);
            ASSERT_EQ(
                l.doc.GetRowFormat(kDomainMain, c.caret, 1, &move.rowStart, &move.rowEnd, nullptr),
                kResultOk);
        }
        DLineInfo current{};
        ASSERT_EQ(lines->GetLineInfo(c.caret, &current, nullptr), kResultOk);
        DPagination::VerticalTarget target{};
        const ResultCode rc =
            c.down ? l.pagination.GetOffsetInNextLineBelowX(kPgwViewMain, false, move, l.doc.Size(),
                                                            current, &target)
                   : l.pagination.GetOffsetInPrevLineAboveX(kPgwViewMain, false, move, 0, current,
                                                            &target);
        ASSERT_EQ(rc, kResultOk);
        EXPECT_GE(target.cp, c.lo);
        EXPECT_LT(target.cp, c.hi);
        if (!c.column)
            continue;
        // The caret keeps its column: the landing x is near the goal x.
        const Where landed = Locate(l, target.cp, false);
        ASSERT_EQ(landed.rc, kResultOk);
        EXPECT_NEAR(landed.x, at.x, 12);
    }
}

} // namespace test_locate
