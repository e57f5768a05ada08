// Drawing a strip of a laid-out view on the fixed-metric canvas (what is drawn is recorded):
// paragraphs cut at the strip's top, table borders (top borders only where a row's top is in
// the strip, the bottom border on the last shown row), selected cells, merged continuation
// cells, tables the first layout has not finished, and the clip put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixed-canvas.h"
#include "table-layout-fixture.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/store/selection.h"

namespace test_region_drawing {

namespace {

using fixedcanvas::Op;
using tablelayout::Layout;

bool Same(const DRGBValue& a, const DRGBValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

/// A render target recording what is drawn, attached to the layout's canvas manager.
struct Target {
    Layout& layout;
    fixedcanvas::FixedCanvas* canvas = new fixedcanvas::FixedCanvas({}, 400, 300);
    explicit Target(Layout& l) : layout(l) {
        EXPECT_EQ(layout.canvas.manager->InitRenderCanvas(canvas), 0u);
    }
    ~Target() {
        (void)layout.canvas.manager->UnInitRenderCanvas();
        (void)canvas->ReleaseCanvas();
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    /// Draws the strip whose top is at view y `y` into (0, 0, 400, height).
    std::vector<Op> Render(int32_t y, int32_t height = 300, int32_t x = 0) {
        canvas->ops.clear();
        const ost_rect clip{0, 0, 400, height};
        EXPECT_EQ(layout.pagination.Render(kPgwViewMain, x, y, &clip), 0u);
        return canvas->ops;
    }
};

std::vector<std::string> Texts(const std::vector<Op>& ops) {
    std::vector<std::string> out;
    for (const Op& op : ops)
        if (op.kind == Op::kText && fixedcanvas::Narrow(op.text) != " ")
            out.push_back(fixedcanvas::Narrow(op.text));
    return out;
}
int TextY(const std::vector<Op>& ops, const std::string& text) {
    for (const Op& op : ops)
        if (op.kind == Op::kText && fixedcanvas::Narrow(op.text) == text)
            return op.y;
    return -9999;
}
bool Drawn(const std::vector<Op>& ops, const std::string& text) {
    return TextY(ops, text) != -9999;
}

/// Black bars one pixel high and wider than one pixel: the horizontal table borders, as
/// (y, x0, x1).
struct Horizontal {
    int y, x0, x1;
    bool operator==(const Horizontal&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Horizontal& h) {
    return os << "{y " << h.y << ": " << h.x0 << ".." << h.x1 << "}";
}
std::vector<Horizontal> HorizontalBorders(const std::vector<Op>& ops) {
    std::vector<Horizontal> out;
    for (const Op& op : ops)
        if (op.kind == Op::kFill && op.y2 - op.y == 1 && op.x2 - op.x > 1 &&
            Same(op.colour, DRGBValue{0, 0, 0, 0}))
            out.push_back({op.y, op.x, op.x2});
    std::sort(out.begin(), out.end(), [](const Horizontal& a, const Horizontal& b) {
        return a.y < b.y || (a.y == b.y && a.x0 < b.x0);
    });
    return out;
}

// ---- Paragraphs ----

TEST(RegionDrawing, AStripFromTheMiddleOfAParagraphDrawsOnlyWhatLiesBelowItsTop) {
    Layout l;
    l.doc.Text(u"aaaa bbbb cccc\rdd\r");
    ASSERT_EQ(l.LayOut(tablelayout::Settings(60)), 0u); // 60 pixels: one word a line
    Target t(l);
    auto ops = t.Render(0);
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"aaaa", "bbbb", "cccc", "dd"}));
    const int lineHeight = TextY(ops, "bbbb") - TextY(ops, "aaaa");
    ASSERT_GT(lineHeight, 0);

    // Half a line down: the first line is drawn moved up by the part above the strip.
    ops = t.Render(lineHeight / 2);
    EXPECT_EQ(TextY(ops, "aaaa"), -(lineHeight / 2));
    EXPECT_EQ(TextY(ops, "bbbb"), lineHeight - lineHeight / 2);
    // A whole line down: the first line is not drawn at all.
    ops = t.Render(lineHeight);
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"bbbb", "cccc", "dd"}));
    EXPECT_EQ(TextY(ops, "bbbb"), 0);
    // A strip one line high draws one line; one below the view draws nothing but the erase.
    ops = t.Render(lineHeight, lineHeight);
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"bbbb"}));
    ops = t.Render(l.ViewHeight() + 10);
    EXPECT_TRUE(Texts(ops).empty());
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().kind, Op::kFill) << "the strip is erased first";
    EXPECT_TRUE(Same(ops.front().colour, DRGBValue{0, 255, 255, 255}));
}

TEST(RegionDrawing, TheClipIsPutBackAndTheViewIsChecked) {
    Layout l;
    l.doc.Text(u"ab\r");
    ASSERT_EQ(l.LayOut(), 0u);
    Target t(l);
    DRect before{3, 4, 50, 60};
    ASSERT_EQ(t.canvas->SetClipRect(&before), 0u);
    t.Render(0, 30);
    EXPECT_EQ(t.canvas->clip.x, 3);
    EXPECT_EQ(t.canvas->clip.y, 4);
    EXPECT_EQ(t.canvas->clip.width, 50);
    EXPECT_EQ(t.canvas->clip.height, 60);
    const ost_rect clip{0, 0, 10, 10};
    EXPECT_EQ(l.pagination.Render(pgw_view_mode(1), 0, 0, &clip), kErrViewNotShown);
    EXPECT_EQ(l.pagination.Render(kPgwViewMain, 0, 0, nullptr), kErrBadArgument);
    EXPECT_EQ(t.canvas->clip.width, 50);
}

// ---- Tables ----

TEST(RegionDrawing, TopBordersOnlyWhereARowsTopIsInTheStripAndTheLastRowsBottom) {
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), 0u);
    Target t(l);
    const auto row0 = l.BlockAt(0, l.Find(u"a1"));
    const auto row1 = l.BlockAt(0, l.Find(u"a2"));
    ASSERT_EQ(row0.type, kViewBlockTableRow);
    int32_t top0 = 0, top1 = 0;
    DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
    uint32_t i0 = 0, i1 = 0;
    ASSERT_EQ(blocks->GetIndexForCharOffset(0, row0.start, &i0, false), 0u);
    ASSERT_EQ(blocks->GetIndexForCharOffset(0, row1.start, &i1, false), 0u);
    ASSERT_EQ(blocks->GetBlockLocationForIndexAtLevelZero(i0, &top0), 0u);
    ASSERT_EQ(blocks->GetBlockLocationForIndexAtLevelZero(i1, &top1), 0u);
    const int bottom = top1 + row1.height - 1;

    // Boundaries at 10, 110, 210, 310 pixels; a border is one pixel.
    EXPECT_EQ(HorizontalBorders(t.Render(0)),
              (std::vector<Horizontal>{{top0, 10, 311}, {top1, 10, 311}, {bottom, 10, 311}}));
    // From inside row 0: no top border for it, the next row's and the bottom one.
    const int y = top0 + 3;
    const auto ops = t.Render(y);
    EXPECT_EQ(HorizontalBorders(ops),
              (std::vector<Horizontal>{{top1 - y, 10, 311}, {bottom - y, 10, 311}}));
    EXPECT_TRUE(Drawn(ops, "c1 one")) << "cell text below the strip's top";
    EXPECT_FALSE(Drawn(ops, "Top"));
}

TEST(RegionDrawing, AHiddenLastRowGivesTheBottomBorderToTheRowAbove) {
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    const uint32_t start = l.Find(u"a2");
    const uint32_t end = l.Find(u"End");
    l.doc.hidden = {{start, end}};
    ASSERT_EQ(l.LayOut(), 0u);
    Target t(l);
    const auto row0 = l.BlockAt(0, l.Find(u"a1"));
    DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
    uint32_t i0 = 0;
    ASSERT_EQ(blocks->GetIndexForCharOffset(0, row0.start, &i0, false), 0u);
    int32_t top0 = 0;
    ASSERT_EQ(blocks->GetBlockLocationForIndexAtLevelZero(i0, &top0), 0u);
    const auto ops = t.Render(0);
    EXPECT_EQ(HorizontalBorders(ops),
              (std::vector<Horizontal>{{top0, 10, 311}, {top0 + row0.height - 1, 10, 311}}));
    EXPECT_FALSE(Drawn(ops, "a2"));
}

TEST(RegionDrawing, SelectedCellsAreFilledSlightlyLargerThanTheirContent) {
    Layout l;
    tablelayout::PlainTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), 0u);
    Target t(l);
    DCanvasManager* m = l.canvas.manager;
    m->selectionColor = DRGBValue{0, 10, 20, 30};
    auto selectionFills = [&](const std::vector<Op>& ops) {
        std::vector<Horizontal> out; // (y, x0, x1) of each fill in the selection colour
        for (const Op& op : ops)
            if (op.kind == Op::kFill && Same(op.colour, m->selectionColor))
                out.push_back({op.y, op.x, op.x2});
        return out;
    };
    // The cell "b2" (with its cell mark) is selected.
    const uint32_t b2 = l.Find(u"b2");
    l.doc.selection = DSelection{b2 + 3, b2}; // backwards
    auto fills = selectionFills(t.Render(0));
    ASSERT_FALSE(fills.empty());
    // Cell content starts at boundary 110 + border 1 + gap 1; the fill one gap further out.
    EXPECT_EQ(fills.front().x0, 111);
    EXPECT_EQ(fills.front().x1, 210);
    // A selection that covers only part of the cell marks its text, not the cell.
    l.doc.selection = DSelection{b2, b2 + 1};
    fills = selectionFills(t.Render(0));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills.front().x1 - fills.front().x0, 10) << "one character";
    // Selections switched off: nothing.
    l.doc.selection = DSelection{b2, b2 + 3};
    m->showSelection = false;
    EXPECT_TRUE(selectionFills(t.Render(0)).empty());
}

TEST(RegionDrawing, MergedContinuationCellsShowNoTextAndNoTopBorder) {
    Layout l;
    tablelayout::MergedTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), 0u);
    Target t(l);
    const auto ops = t.Render(0);
    EXPECT_TRUE(Drawn(ops, "m1 tall"));
    EXPECT_FALSE(Drawn(ops, "m2 hid"));
    EXPECT_FALSE(Drawn(ops, "m3 hid"));
    const auto borders = HorizontalBorders(ops);
    ASSERT_EQ(borders.size(), 4u) << "three row tops and the bottom";
    EXPECT_EQ(borders[0].x0, 10) << "the first row's top runs over both cells";
    EXPECT_EQ(borders[1].x0, 110) << "a continuation cell leaves a gap";
    EXPECT_EQ(borders[2].x0, 110);
    EXPECT_EQ(borders[3].x0, 10) << "the bottom border runs under every cell";
}

TEST(RegionDrawing, NestedTablesAreDrawnInsideTheirCell) {
    Layout l;
    tablelayout::NestedTable(l.doc, tablelayout::TwipsPerPixel());
    ASSERT_EQ(l.LayOut(), 0u);
    Target t(l);
    const auto ops = t.Render(0);
    for (const char* text : {"Top", "left", "in", "x", "y", "after", "End"})
        EXPECT_TRUE(Drawn(ops, text)) << text;
    // The nested table's text lies right of the outer cell's left edge (boundary 110).
    for (const Op& op : ops) {
        if (op.kind == Op::kText && fixedcanvas::Narrow(op.text) == "x") {
            EXPECT_GT(op.x, 110);
        }
    }
    EXPECT_GT(TextY(ops, "x"), TextY(ops, "in"));
    EXPECT_GT(TextY(ops, "after"), TextY(ops, "x"));
}

TEST(RegionDrawing, DuringTheFirstLayoutOnlyLaidOutRowsAreDrawn) {
    Layout l;
    const int32_t tw = tablelayout::TwipsPerPixel();
    const std::vector<int16_t> b = {int16_t(10 * tw), int16_t(110 * tw), int16_t(210 * tw)};
    for (int r = 0; r < 6; ++r) {
        const std::u16string n = u"r" + std::u16string(1, char16_t(u'0' + r));
        l.doc.Row(1, {n + u"a", n + u"b"}, b);
    }
    l.doc.Text(u"End\r");
    ASSERT_EQ(l.Start(tablelayout::Settings(), 10), 0u);
    ASSERT_EQ(l.pagination.PaginateNextChunk(nullptr), 0u);
    ASSERT_FALSE(l.pagination.IsComplete());
    Target t(l);
    const auto ops = t.Render(0);
    EXPECT_TRUE(Drawn(ops, "r0a"));
    EXPECT_FALSE(Drawn(ops, "r5a"));
    EXPECT_FALSE(Drawn(ops, "End"));
    // No bottom border yet: the table may go on.
    const auto borders = HorizontalBorders(ops);
    for (size_t i = 1; i < borders.size(); ++i)
        EXPECT_GT(borders[i].y - borders[i - 1].y, 1);
}

TEST(RegionDrawing, IsRangeSelectedTakesEitherDirection) {
    const DSelection s[] = {{10, 4}, {20, 30}};
    struct Case {
        uint32_t start, end;
        bool selected;
    } cases[] = {{4, 10, true},  {5, 9, true},    {3, 10, false},
                 {20, 30, true}, {25, 31, false}, {11, 19, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DPagination::IsRangeSelected(s, 2, c.start, c.end), c.selected)
            << c.start << ".." << c.end;
    EXPECT_FALSE(DPagination::IsRangeSelected(nullptr, 0, 0, 1));
}

} // namespace

} // namespace test_region_drawing
