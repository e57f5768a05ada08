/*
 * Computes every frame of the grid screen in one pass, with no widgets involved. The order of the
 * steps matters, because later frames are built from earlier ones: the formula bar fixes the
 * column header's top, the headers fix the grid, the frozen parts hang on the bar and column
 * header, and the scroll bars need the grid, pane 1 and the borders. Frames keep fractions of a
 * point; rounding is left to the caller.
 */
#include "app/sheet/grid/gridwell-view-layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRowW = kGridwellRowHeaderWidth;
constexpr double kColH = kGridwellColumnHeaderHeight;

// Places the bar, its two buttons and both editors; only the bar's bottom edge affects the frames
// that follow.
void LayOutFormulaBar(const GridwellLayoutInput& in, GridwellLayout& out) {
    const double w = in.size.width();
    const double barHeight =
        in.formulaBarExpanded ? 2 * in.formulaBarHeight : in.formulaBarHeight;
    out.formulaBar = QRectF(0, 0, w, barHeight);
    out.insertFunctionButton = QRectF(0, 0, in.insertFunctionWidth, barHeight);
    out.sheetSwitcherButton =
        QRectF(w - in.sheetSwitcherWidth, in.sheetSwitcherY, in.sheetSwitcherWidth, barHeight);
    // The editors end 8 short of the sheet switcher, or 4 short of the right edge without it. With
    // w = 320 and both buttons 40 wide that gives 232 or 276.
    double editorWidth = in.sheetSwitcherShown
                             ? w - (in.insertFunctionWidth + in.sheetSwitcherWidth + 8)
                             : w - (in.insertFunctionWidth + 4);
    double editorX = in.insertFunctionWidth;
    if (in.insertFunctionHidden) {
        // The same place the button's hide animation leaves the editors in: 4 from the left.
        editorX = 4;
        // Widens by just as much as the left edge moved, so the right edge stays: 40 + 232 = 272
        // becomes 4 + 268 = 272.
        editorWidth += in.insertFunctionWidth - 4;
    }
    out.formulaTextField = QRectF(editorX, 4, editorWidth, barHeight - 8);
    // Uses the expanded height even while the bar is collapsed, so the multi-line editor does not
    // change height when the bar does.
    out.formulaTextView = QRectF(editorX, 4, editorWidth, 2 * in.formulaBarHeight - 8);
    out.cornerBoxY = out.formulaBar.bottom() - 1;
}

void LayOutFrozenParts(const GridwellLayoutInput& in, GridwellLayout& out) {
    const double w = in.size.width();
    const double h = in.size.height();
    const double px = in.px;
    // The frozen width and height on screen. With nothing frozen both are 0, and the panes shrink
    // to no width or no height without a separate branch.
    const double fw = in.freezeExtentOffset.x() - in.freezeContentOffset.x();
    const double fh = in.freezeExtentOffset.y() - in.freezeContentOffset.y();
    const double barBottom = out.formulaBar.bottom();

    out.frozenColumnHeader = QRectF(kRowW - px, barBottom, fw, kColH);
    out.frozenColumnHeaderBackground =
        QRectF(kRowW - px, barBottom, fw, in.columnBackgroundHeight);
    out.frozenRowHeader = QRectF(0, out.columnHeader.bottom(), kRowW, fh);
    out.frozenRowHeaderBackground =
        QRectF(0, out.columnHeader.bottom(), in.rowBackgroundWidth, fh);

    // The unfrozen remainder of the column header; it is not returned but supplies the sizes of
    // pane 2 and the borders. With w = 320, px = 0.5 and fw = 120 it starts at 154.5 and is 165
    // wide.
    const QRectF ch2(out.frozenColumnHeader.right(), barBottom, w - kRowW - fw, kColH);
    // Unlike the row header, the frozen columns reach the bottom whatever the keyboard covers.
    const double below = out.frozenRowHeader.bottom();
    const QRectF rh2(0, below, kRowW, std::max(0.0, h - below));

    out.pane1 = QRectF(kRowW, out.frozenColumnHeader.bottom(), fw, fh);
    // Adding px back undoes the one-pixel shift of the header, so pane 2 begins where pane 1 ends:
    // 154.5 + 0.5 = 35 + 120.
    out.pane2 = QRectF(out.frozenColumnHeader.right() + px, ch2.bottom(), ch2.width(), fh);
    out.pane3 = QRectF(kRowW, out.frozenRowHeader.bottom(), fw, rh2.height());
    out.verticalBorder = QRectF(out.frozenColumnHeader.right() - 2 + 2 * px, barBottom, 2,
                                fh + rh2.height() + kColH);
    out.horizontalBorder = QRectF(0, rh2.top() - 2 + px, fw + ch2.width() + kRowW, 2);
}

void LayOutScrollbars(const GridwellLayoutInput& in, GridwellLayout& out) {
    const QRectF& g = out.grid;
    const QRectF& p1 = out.pane1;
    const QPointF c = in.freezeContentOffset;
    const QPointF e = in.freezeExtentOffset;
    const double fw = e.x() - c.x();
    const double fh = e.y() - c.y();
    const double ox = in.gridContentOffset.x();
    const double oy = in.gridContentOffset.y();

    // Track lengths: the grid beside or below the frozen pane, less 9 for the margins and the
    // other bar.
    double aw = g.width() - p1.width() - 9;
    double ah = g.height() - p1.height() - 9;
    double vx = fw + ox;
    double vy = fh + oy;
    const double vw = g.width() - fw;
    const double vh = g.height() - fh;
    // An offset before the start shortens the track by the overshoot and pins the position to 0,
    // so the bar shrinks against its end.
    if (vx < 0) {
        aw += vx;
        vx = 0;
    }
    if (vy < 0) {
        ah += vy;
        vy = 0;
    }
    // Scrolling beyond the used area extends the scrollable length to the visible end, which keeps
    // the ratio from placing the bar past its track.
    const double dw = std::max(in.dataSize.width(), vx + vw);
    const double dh = std::max(in.dataSize.height(), vy + vh);
    // An empty extent (a view with no width left) has nothing to scroll over: the shortest bar
    // at the track's start instead of a division by zero.
    const double hRatio = dw > 0 ? aw / dw : 0;
    const double vRatio = dh > 0 ? ah / dh : 0;

    // With a grid 285 wide and data 2850 wide, aw is 276, the ratio about 0.097 and the bar 26
    // long; it is not made shorter than 20 here.
    double hl = std::floor(std::max(20.0, hRatio * aw));
    // With frozen columns the grid starts at offset c.x, where vx = fw + c.x = e.x. Subtracting
    // e.x puts the bar at the beginning of its track there.
    const double sx = fw != 0 ? e.x() : 0;
    const double hx =
        std::floor(std::min(g.left() + fw + 2 + (vx - sx) * hRatio, g.right() - 7 - hl));
    double hy = std::floor(g.bottom() - 7);
    // With less than 30 left beside the frozen columns the bar gets no length. If instead hardly
    // any height is left below the frozen rows, it moves up to sit above the horizontal border.
    if (in.freezing) {
        if (g.width() - fw < 30)
            hl = 0;
        else if (g.height() - fh < in.px + 7)
            hy = std::floor(out.horizontalBorder.top() - 7);
    }
    out.horizontalScrollbar = QRectF(hx, hy, hl, 5);

    double vl = std::floor(std::max(20.0, vRatio * ah));
    const double sy = fh != 0 ? e.y() : 0;
    const double vyPos =
        std::floor(std::min(g.top() + fh + 2 + (vy - sy) * vRatio, g.bottom() - 7 - vl));
    double vxPos = std::floor(g.right() - 7);
    if (in.freezing) {
        if (g.height() - fh < 30)
            vl = 0;
        else if (g.width() - fw < in.px + 7)
            vxPos = std::floor(out.verticalBorder.left() - 7);
    }
    out.verticalScrollbar = QRectF(vxPos, vyPos, 5, vl);
}

} // namespace

GridwellLayout LayOutGridwellView(const GridwellLayoutInput& in) {
    GridwellLayout out;
    const double w = in.size.width();
    const double h = in.size.height();
    const double px = in.px;
    LayOutFormulaBar(in, out);
    // Starts one device pixel left of the grid and is wider by the same amount, so it still ends
    // at the view's right edge.
    out.columnHeader = QRectF(kRowW - px, out.formulaBar.bottom(), w - (kRowW - px), kColH);
    out.columnHeaderBackground = QRectF(out.columnHeader.x(), out.columnHeader.y(),
                                        in.backgroundLength, in.columnBackgroundHeight);
    // The row header ends one device pixel below the keyboard's top edge.
    out.rowHeader = QRectF(0, out.columnHeader.bottom(), kRowW,
                           (h - in.keyboardHeight) - (out.columnHeader.bottom() - px));
    out.rowHeaderBackground =
        QRectF(0, out.rowHeader.y(), in.rowBackgroundWidth, in.backgroundLength);
    // One pixel right of the column header's start, so one beyond the right edge (clipped).
    out.grid = QRectF(kRowW, out.columnHeader.bottom(), out.columnHeader.width(),
                      out.rowHeader.height());
    out.exitButton = QRectF(w - in.exitButtonSize.width(),
                            (h - in.keyboardHeight) - in.exitButtonSize.height(),
                            in.exitButtonSize.width(), in.exitButtonSize.height());
    LayOutFrozenParts(in, out);
    LayOutScrollbars(in, out);
    return out;
}

// Divides the live zoom out of the grid's offset: y = 300 at zoom 1.5 gives a row header offset of
// 200. A zoom of 0 or less counts as 1, which avoids dividing by it.
GridwellHeaderOffsets HeaderOffsetsForGrid(QPointF gridOffset, double zoom) {
    const double z = zoom > 0 ? zoom : 1;
    return {QPointF(0, gridOffset.y() / z), QPointF(gridOffset.x() / z, 0)};
}
