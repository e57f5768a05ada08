// The grid view's frames as one pure function: the formula bar collapsed and expanded, a
// keyboard, half-point pixels, hidden buttons, frozen rows and columns, and the scroll bars'
// lengths and places; the headers' offsets during a pinch; and the selection, freezing and
// scroll-to-cell arithmetic of the screen, from engine pixel rectangles.
#include "app/sheet/grid/gridwell-view-layout.h"
#include "app/sheet/gridwell-selection-geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace gridwell_view_layout_test {

/// A 320 x 416 view, 45-point bar (29-point images + 16), 37-point buttons, 52-point exit.
GridwellLayoutInput Phone() {
    GridwellLayoutInput in;
    in.size = QSizeF(320, 416);
    in.px = 1;
    in.formulaBarHeight = 45;
    in.insertFunctionWidth = 37;
    in.sheetSwitcherWidth = 37;
    in.backgroundLength = 480;
    in.exitButtonSize = QSizeF(52, 52);
    return in;
}

struct FrameCase {
    const char* name;
    std::function<void(GridwellLayoutInput&)> set;
    QRectF bar, columnHeader, rowHeader, grid, textField, textView, exit;
    double cornerY;
};

TEST(GridwellViewLayout, BarHeadersGridEditorsAndExitButton) {
    const FrameCase cases[] = {
        {"collapsed", [](GridwellLayoutInput&) {}, QRectF(0, 0, 320, 45), QRectF(34, 45, 286, 25),
         QRectF(0, 70, 35, 347), QRectF(35, 70, 286, 347), QRectF(37, 4, 238, 37),
         QRectF(37, 4, 238, 82), QRectF(268, 364, 52, 52), 44},
        {"expanded", [](GridwellLayoutInput& in) { in.formulaBarExpanded = true; },
         QRectF(0, 0, 320, 90), QRectF(34, 90, 286, 25), QRectF(0, 115, 35, 302),
         QRectF(35, 115, 286, 302), QRectF(37, 4, 238, 82), QRectF(37, 4, 238, 82),
         QRectF(268, 364, 52, 52), 89},
        // The row header and the grid end one pixel below the keyboard's top (200); the exit
        // button's bottom lies on it.
        {"216-point keyboard", [](GridwellLayoutInput& in) { in.keyboardHeight = 216; },
         QRectF(0, 0, 320, 45), QRectF(34, 45, 286, 25), QRectF(0, 70, 35, 131),
         QRectF(35, 70, 286, 131), QRectF(37, 4, 238, 37), QRectF(37, 4, 238, 82),
         QRectF(268, 148, 52, 52), 44},
        {"two-pixel screen", [](GridwellLayoutInput& in) { in.px = 0.5; },
         QRectF(0, 0, 320, 45), QRectF(34.5, 45, 285.5, 25), QRectF(0, 70, 35, 346.5),
         QRectF(35, 70, 285.5, 346.5), QRectF(37, 4, 238, 37), QRectF(37, 4, 238, 82),
         QRectF(268, 364, 52, 52), 44},
        // With the sheet switcher hidden the editors end 4 points before the right edge.
        {"sheet switcher hidden", [](GridwellLayoutInput& in) { in.sheetSwitcherShown = false; },
         QRectF(0, 0, 320, 45), QRectF(34, 45, 286, 25), QRectF(0, 70, 35, 347),
         QRectF(35, 70, 286, 347), QRectF(37, 4, 279, 37), QRectF(37, 4, 279, 82),
         QRectF(268, 364, 52, 52), 44},
        // A hidden insert-function button leaves the editors starting at x = 4.
        {"insert function hidden",
         [](GridwellLayoutInput& in) { in.insertFunctionHidden = true; }, QRectF(0, 0, 320, 45),
         QRectF(34, 45, 286, 25), QRectF(0, 70, 35, 347), QRectF(35, 70, 286, 347),
         QRectF(4, 4, 271, 37), QRectF(4, 4, 271, 82), QRectF(268, 364, 52, 52), 44},
        // Landscape: W and H change, the backgrounds' length does not.
        {"landscape",
         [](GridwellLayoutInput& in) { in.size = QSizeF(480, 256); }, QRectF(0, 0, 480, 45),
         QRectF(34, 45, 446, 25), QRectF(0, 70, 35, 187), QRectF(35, 70, 446, 187),
         QRectF(37, 4, 398, 37), QRectF(37, 4, 398, 82), QRectF(428, 204, 52, 52), 44},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridwellLayoutInput in = Phone();
        c.set(in);
        const GridwellLayout l = LayOutGridwellView(in);
        EXPECT_EQ(c.bar, l.formulaBar);
        EXPECT_EQ(c.columnHeader, l.columnHeader);
        EXPECT_EQ(c.rowHeader, l.rowHeader);
        EXPECT_EQ(c.grid, l.grid);
        EXPECT_EQ(c.textField, l.formulaTextField);
        EXPECT_EQ(c.textView, l.formulaTextView);
        EXPECT_EQ(c.exit, l.exitButton);
        EXPECT_EQ(c.cornerY, l.cornerBoxY);
        EXPECT_EQ(QRectF(0, 0, 37, l.formulaBar.height()), l.insertFunctionButton);
        EXPECT_EQ(QRectF(in.size.width() - 37, 0, 37, l.formulaBar.height()),
                  l.sheetSwitcherButton);
        EXPECT_EQ(QRectF(c.columnHeader.x(), c.columnHeader.y(), 480, 25),
                  l.columnHeaderBackground);
        EXPECT_EQ(QRectF(0, c.rowHeader.y(), 35, 480), l.rowHeaderBackground);
    }
}

TEST(GridwellViewLayout, FrozenPanesHeadersAndBorders) {
    struct Case {
        const char* name;
        QPointF c, e;
        double keyboard;
        QRectF frozenColumnHeader, frozenRowHeader, pane1, pane2, pane3, vertical, horizontal;
    };
    const Case cases[] = {
        {"rows and columns", QPointF(0, 0), QPointF(100, 60), 0, QRectF(34, 45, 100, 25),
         QRectF(0, 70, 35, 60), QRectF(35, 70, 100, 60), QRectF(135, 70, 185, 60),
         QRectF(35, 130, 100, 286), QRectF(134, 45, 2, 371), QRectF(0, 129, 320, 2)},
        // Scrolled before freezing: the frozen size is the split less the first shown point.
        {"scrolled rows only", QPointF(0, 200), QPointF(0, 260), 0, QRectF(34, 45, 0, 25),
         QRectF(0, 70, 35, 60), QRectF(35, 70, 0, 60), QRectF(35, 70, 285, 60),
         QRectF(35, 130, 0, 286), QRectF(34, 45, 2, 371), QRectF(0, 129, 320, 2)},
        // Pane 3 reaches the bottom of the view whatever the keyboard covers.
        {"keyboard shown", QPointF(0, 0), QPointF(100, 60), 216, QRectF(34, 45, 100, 25),
         QRectF(0, 70, 35, 60), QRectF(35, 70, 100, 60), QRectF(135, 70, 185, 60),
         QRectF(35, 130, 100, 286), QRectF(134, 45, 2, 371), QRectF(0, 129, 320, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridwellLayoutInput in = Phone();
        in.freezing = true;
        in.freezeContentOffset = c.c;
        in.freezeExtentOffset = c.e;
        in.keyboardHeight = c.keyboard;
        const GridwellLayout l = LayOutGridwellView(in);
        EXPECT_EQ(c.frozenColumnHeader, l.frozenColumnHeader);
        EXPECT_EQ(c.frozenRowHeader, l.frozenRowHeader);
        EXPECT_EQ(c.pane1, l.pane1);
        EXPECT_EQ(c.pane2, l.pane2);
        EXPECT_EQ(c.pane3, l.pane3);
        EXPECT_EQ(c.vertical, l.verticalBorder);
        EXPECT_EQ(c.horizontal, l.horizontalBorder);
        // The panes line up with the main grid underneath.
        EXPECT_EQ(l.grid.left() + (c.e.x() - c.c.x()), l.pane2.left());
        EXPECT_EQ(l.columnHeader.bottom() + (c.e.y() - c.c.y()), l.pane3.top());
    }
}

TEST(GridwellViewLayout, ScrollBars) {
    struct Case {
        const char* name;
        QPointF c, e, offset;
        QSizeF data;
        QRectF horizontal, vertical;
    };
    const Case cases[] = {
        // A used area smaller than the view: bars shorter than their track.
        {"small sheet", {}, {}, {}, QSizeF(200, 100), QRectF(37, 410, 268, 5),
         QRectF(314, 72, 5, 329)},
        // A large sheet: never shorter than 20 points.
        {"large sheet at the top", {}, {}, {}, QSizeF(20000, 40000), QRectF(37, 410, 20, 5),
         QRectF(314, 72, 5, 20)},
        // Scrolled to the far end: the bar stops 7 points before the grid's end.
        {"large sheet at the end", {}, {}, QPointF(19714, 39653), QSizeF(20000, 40000),
         QRectF(294, 410, 20, 5), QRectF(314, 390, 5, 20)},
        // Frozen so low that less than 30 points of grid remain: no vertical bar.
        {"frozen nearly to the bottom", QPointF(0, 0), QPointF(50, 330), {},
         QSizeF(2000, 4000), QRectF(87, 410, 25, 5), QRectF(314, 390, 5, 0)},
        // Frozen nearly to the right edge: no horizontal bar.
        {"frozen nearly to the right", QPointF(0, 0), QPointF(270, 50), {}, QSizeF(2000, 4000),
         QRectF(294, 410, 0, 5), QRectF(314, 122, 5, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridwellLayoutInput in = Phone();
        in.freezing = c.e != QPointF();
        in.freezeContentOffset = c.c;
        in.freezeExtentOffset = c.e;
        in.gridContentOffset = c.offset;
        in.dataSize = c.data;
        const GridwellLayout l = LayOutGridwellView(in);
        EXPECT_EQ(c.horizontal, l.horizontalScrollbar);
        EXPECT_EQ(c.vertical, l.verticalScrollbar);
    }
}

TEST(GridwellViewLayout, AViewWithNothingToScrollOverGivesFiniteBars) {
    GridwellLayoutInput in = Phone();
    in.size = QSizeF(35, 70);
    const GridwellLayout l = LayOutGridwellView(in);
    for (const QRectF& r : {l.horizontalScrollbar, l.verticalScrollbar}) {
        EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()));
        EXPECT_TRUE(std::isfinite(r.width()) && std::isfinite(r.height()));
    }
}

TEST(GridwellViewLayout, HeadersFollowTheGridDividedByTheLiveZoom) {
    const GridwellHeaderOffsets pinch = HeaderOffsetsForGrid(QPointF(300, 500), 2.0);
    EXPECT_EQ(QPointF(0, 250), pinch.rowHeader);
    EXPECT_EQ(QPointF(150, 0), pinch.columnHeader);
    const GridwellHeaderOffsets rest = HeaderOffsetsForGrid(QPointF(300, 500), 1.0);
    EXPECT_EQ(QPointF(0, 500), rest.rowHeader);
    EXPECT_EQ(QPointF(300, 0), rest.columnHeader);
}

// ---- The screen's selection arithmetic ----

TEST(GridwellSelectionGeometry, SelectionPixelsKindsAndClamping) {
    struct Case {
        const char* name;
        int32_t x, y, w, h;
        GridwellSelectionKind kind;
        int32_t ox, oy, ow, oh, endX, endY;
    };
    // Content 1000 x 800 pixels.
    const Case cases[] = {
        {"a tap", 130, 40, 0, 0, GridwellSelectionKind::kRange, 130, 40, 0, 0, 131, 41},
        {"a range right and down", 100, 20, 200, 60, GridwellSelectionKind::kRange, 100, 20, 200,
         60, 299, 79},
        {"a range left and up", 300, 80, -200, -60, GridwellSelectionKind::kRange, 300, 80, -200,
         -60, 101, 21},
        {"whole rows", -1, 40, 0, 20, GridwellSelectionKind::kRows, 0, 40, 1000, 20, 999, 59},
        {"whole columns", 128, -1, 64, 0, GridwellSelectionKind::kColumns, 128, 0, 64, 800, 191,
         799},
        {"a range past the content", 900, 700, 400, 300, GridwellSelectionKind::kRange, 900, 700,
         100, 100, 999, 799},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridwellSelectionPixels s = SelectionPixels(c.x, c.y, c.w, c.h, 1000, 800);
        EXPECT_EQ(c.kind, s.kind);
        EXPECT_EQ(c.ox, s.x);
        EXPECT_EQ(c.oy, s.y);
        EXPECT_EQ(c.ow, s.width);
        EXPECT_EQ(c.oh, s.height);
        EXPECT_EQ(c.endX, s.endX);
        EXPECT_EQ(c.endY, s.endY);
    }
}

TEST(GridwellSelectionGeometry, CellsToPixelsKeepTheAnchorActive) {
    // Row 2 of 20-pixel rows, 64-pixel columns: column 5 (320) back to column 1 (64).
    const GridwellPixelRect col5{320, 40, 64, 20}, col1{64, 40, 64, 20};
    const GridwellPixelExtent e = SelectionExtentFromCells(col5, col1);
    EXPECT_EQ(383, e.x); // the anchor's last pixel
    EXPECT_EQ(64 - 383, e.width);
    EXPECT_EQ(40, e.y);
    EXPECT_EQ(20, e.height);
    const GridwellSelectionPixels s = SelectionPixels(e.x, e.y, e.width, e.height, 1e6, 1e6);
    EXPECT_EQ(65, s.endX); // inside column 1
    // The drawn rectangle at scale 2: columns 1 to 5.
    const QRectF rect = SelectionRectFromBounds(col5, col1, e.width, e.height, 2.0);
    EXPECT_EQ(QRectF(32, 20, 160, 10), rect);
}

TEST(GridwellSelectionGeometry, RectangleFromCornersAndTheBorderFloor) {
    const QRectF a(100, 40, 50, 10), c(20, 80, 30, 10);
    EXPECT_EQ(QRectF(20, 40, 130, 50), SelectionRectFromCorners(a, c, false, true));
    EXPECT_EQ(QRectF(100, 40, 50, 10), SelectionRectFromCorners(a, a, true, true));
    // Hidden rows: zero height drawn as high as the border.
    EXPECT_EQ(QRectF(0, 40, 300, 3), AtLeastBorder(QRectF(0, 40, 300, 0), 3));
    EXPECT_EQ(QRectF(0, 40, 300, 20), AtLeastBorder(QRectF(0, 40, 300, 20), 3));
}

TEST(GridwellSelectionGeometry, ScrollingToCellsOfEachFrozenRegion) {
    // Split at row 3, column 2; pane 1 is 128 x 60, the main grid shows (400, 300) to the right
    // and below, 286 x 347 points.
    GridwellFrozenPanes all;
    for (int i = 0; i < 3; ++i)
        all.present[i] = true;
    all.size[0] = QSizeF(128, 60);
    all.size[1] = QSizeF(158, 60);
    all.size[2] = QSizeF(128, 287);
    const QRectF main(400, 300, 286, 347);
    struct Case {
        const char* name;
        int32_t row, column;
        QRectF cell;
        GridwellCellScrollTarget target;
        QPointF offset;
    };
    const Case cases[] = {
        {"frozen corner", 1, 1, QRectF(64, 20, 64, 20), GridwellCellScrollTarget::kNothing, {}},
        {"frozen rows", 1, 30, QRectF(1920, 20, 64, 20), GridwellCellScrollTarget::kPane2, {}},
        {"frozen columns", 50, 0, QRectF(0, 1000, 64, 20), GridwellCellScrollTarget::kPane3, {}},
        // Hidden under the frozen strips: the cell starts just after them.
        {"under the frozen rows", 16, 9, QRectF(576, 320, 64, 20),
         GridwellCellScrollTarget::kMainOffset, QPointF(400, 260)},
        {"left of the area", 20, 4, QRectF(256, 400, 64, 20),
         GridwellCellScrollTarget::kMainOffset, QPointF(128, 300)},
        {"below the view", 100, 9, QRectF(576, 2000, 64, 20),
         GridwellCellScrollTarget::kMainRect, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridwellCellScroll s = CellScrollWhileFrozen(c.row, c.column, 3, 2, c.cell, all, main);
        EXPECT_EQ(c.target, s.target);
        if (c.target == GridwellCellScrollTarget::kMainOffset)
            EXPECT_EQ(c.offset, s.offset);
    }
    // Rows only frozen: a cell of the frozen rows goes to pane 2, whatever its column.
    GridwellFrozenPanes rows;
    rows.present[1] = true;
    rows.size[1] = QSizeF(286, 60);
    EXPECT_EQ(GridwellCellScrollTarget::kPane2,
              CellScrollWhileFrozen(1, 0, 3, 0, QRectF(0, 20, 64, 20), rows, main).target);
}

TEST(GridwellSelectionGeometry, FrozenAreaFitAndResolution) {
    const QSizeF grid(286, 347);
    EXPECT_TRUE(FrozenAreaFits(QPointF(0, 0), QPointF(128, 60), grid));
    EXPECT_FALSE(FrozenAreaFits(QPointF(0, 0), QPointF(600, 60), grid));   // past the width
    EXPECT_FALSE(FrozenAreaFits(QPointF(200, 0), QPointF(128, 60), grid)); // inverted
    EXPECT_EQ(QPointF((600 - 143) * 2, 0), FrozenAreaRefitPixel(QPointF(600, 60), grid, 2));
    EXPECT_EQ(192, GridwellDpi(1.0, 2.0));
    EXPECT_EQ(48, GridwellDpi(0.5, 1.0));
    EXPECT_EQ(134, GridwellDpi(1.4, 1.0)); // 134.4 truncated
}

} // namespace gridwell_view_layout_test
