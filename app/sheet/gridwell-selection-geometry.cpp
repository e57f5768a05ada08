/*
 * Pure geometry for the grid's selection and scrolling: no state is kept, so each result depends
 * only on the arguments. Signed extents carry the direction of a selection:
 * SelectionExtentFromCells builds them from two cells, and SelectionPixels and
 * SelectionRectFromBounds read the sign back. The remaining functions decide how to reach a cell
 * while panes are frozen, test whether a frozen area fits the grid, and scale zoom to a DPI.
 */
#include "app/sheet/gridwell-selection-geometry.h"

#include "app/sheet/gridwell-base-dpi.h"
#include "core/rect.h"

#include <algorithm>
#include <cmath>

namespace {

// The sum is made in double so that a start near the int32 limit cannot overflow before the clamp.
// From 10, an extent of 5 ends at 14 and one of -5 at 6.
int32_t EndFromExtent(int32_t start, int32_t extent) {
    // A positive extent ends on its last pixel; zero or negative reaches one pixel further in.
    return ClampToInt32(double(start) + (extent > 0 ? double(extent) - 1 : double(extent) + 1));
}

} // namespace

// A negative x means whole rows and a negative y whole columns; with both negative, rows win.
GridwellSelectionPixels SelectionPixels(int32_t x, int32_t y, int32_t w, int32_t h,
                                        double contentWidth, double contentHeight) {
    GridwellSelectionPixels s;
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    if (x >= 0 && y >= 0) {
        s.kind = GridwellSelectionKind::kRange;
        s.endX = EndFromExtent(x, w);
        s.endY = EndFromExtent(y, h);
    } else if (x < 0) {
        s.kind = GridwellSelectionKind::kRows;
        s.x = 0;
        s.width = ClampToInt32(contentWidth);
        s.endX = s.width - 1;
        s.endY = EndFromExtent(y, h);
    } else {
        s.kind = GridwellSelectionKind::kColumns;
        s.y = 0;
        s.height = ClampToInt32(contentHeight);
        s.endY = s.height - 1;
        s.endX = EndFromExtent(x, w);
    }
    // An end past the content is pulled back to its last pixel: x 90 and width 20 in a content
    // width of 100 become width 10 and end 99.
    if (s.endX >= contentWidth) {
        s.width = ClampToInt32(contentWidth - s.x);
        s.endX = s.x - 1 + s.width;
    }
    if (s.endY >= contentHeight) {
        s.height = ClampToInt32(contentHeight - s.y);
        s.endY = s.y - 1 + s.height;
    }
    return s;
}

// The sign of width and height says on which side of b1 the other cell lies; zero keeps b1's own
// size. At scale 2, b1 spanning 200 to 300 and b2 spanning 40 to 100 with a negative width give x
// 20 and width 130.
QRectF SelectionRectFromBounds(const GridwellPixelRect& b1, const GridwellPixelRect& b2,
                               int32_t width, int32_t height, double viewScale) {
    const double s = viewScale > 0 ? viewScale : 1;
    const QRectF p1(b1.x / s, b1.y / s, b1.width / s, b1.height / s);
    const QRectF p2(b2.x / s, b2.y / s, b2.width / s, b2.height / s);
    const double x = std::min(p1.x(), p2.x());
    const double y = std::min(p1.y(), p2.y());
    const double w = width == 0 ? p1.width() : width < 0 ? p1.right() - p2.x() : p2.right() - p1.x();
    const double h =
        height == 0 ? p1.height() : height < 0 ? p1.bottom() - p2.y() : p2.bottom() - p1.y();
    return QRectF(x, y, w, h);
}

GridwellPixelExtent SelectionExtentFromCells(const GridwellPixelRect& a,
                                             const GridwellPixelRect& b) {
    GridwellPixelExtent e;
    // Going backwards, the anchor is the last pixel of `a`, so its cell stays covered: `a` at 100
    // with width 50 and `b` at 20 give x 149 and width -129.
    if (a.x > b.x) {
        e.x = a.x + a.width - 1;
        e.width = b.x - e.x;
    } else {
        e.x = a.x;
        e.width = b.x + b.width - a.x;
    }
    if (a.y > b.y) {
        e.y = a.y + a.height - 1;
        e.height = b.y - e.y;
    } else {
        e.y = a.y;
        e.height = b.y + b.height - a.y;
    }
    return e;
}

// The caller's flags, not the coordinates, decide which cell supplies each edge, separately for
// columns and rows.
QRectF SelectionRectFromCorners(const QRectF& a, const QRectF& c, bool aColumnFirst,
                                bool aRowFirst) {
    const double left = aColumnFirst ? a.left() : c.left();
    const double right = aColumnFirst ? c.right() : a.right();
    const double top = aRowFirst ? a.top() : c.top();
    const double bottom = aRowFirst ? c.bottom() : a.bottom();
    return QRectF(left, top, right - left, bottom - top);
}

// Grows only rightwards and downwards; the top left corner stays put.
QRectF AtLeastBorder(const QRectF& rect, double border) {
    if (rect.width() >= border && rect.height() >= border)
        return rect;
    return QRectF(rect.x(), rect.y(), std::max(rect.width(), border),
                  std::max(rect.height(), border));
}

GridwellCellScroll CellScrollWhileFrozen(int32_t row, int32_t column, int32_t splitRow,
                                         int32_t splitColumn, const QRectF& r,
                                         const GridwellFrozenPanes& panes,
                                         const QRectF& mainBounds) {
    // Thickness of the frozen strips covering the main view's top and left. Pane 0 supplies both
    // when present.
    double top = 0, left = 0;
    if (panes.present[0]) {
        top = panes.size[0].height();
        left = panes.size[0].width();
    } else if (panes.present[1]) {
        top = panes.size[1].height();
    } else if (panes.present[2]) {
        left = panes.size[2].width();
    }
    GridwellCellScroll scroll;
    // The targets count panes from one, the arrays from zero: kPane2 goes with present[1].
    if (row < splitRow && column >= splitColumn && panes.present[1]) {
        scroll.target = GridwellCellScrollTarget::kPane2;
        return scroll;
    }
    if (column < splitColumn) {
        if (row >= splitRow && panes.present[2]) {
            scroll.target = GridwellCellScrollTarget::kPane3;
            return scroll;
        }
        if (row < splitRow) {
            scroll.target = GridwellCellScrollTarget::kNothing;
            return scroll;
        }
    }
    const QRectF visible(mainBounds.x() + left, mainBounds.y() + top, mainBounds.width() - left,
                         mainBounds.height() - top);
    const bool leftOf = r.x() < visible.x();
    const bool above = r.y() < visible.y();
    if (leftOf || above) {
        scroll.target = GridwellCellScrollTarget::kMainOffset;
        // Puts the cell just past the frozen strip. With left 80 and bounds starting at 200, a
        // cell at 250 gives offset 170; an axis that needs no move keeps its current offset.
        scroll.offset = QPointF(std::max(0.0, leftOf ? r.x() - left : mainBounds.x()),
                                std::max(0.0, above ? r.y() - top : mainBounds.y()));
        return scroll;
    }
    scroll.target = GridwellCellScrollTarget::kMainRect;
    return scroll;
}

// An exact fit passes; an end before its origin on either axis does not.
bool FrozenAreaFits(const QPointF& o, const QPointF& e, const QSizeF& gridSize) {
    return !(e.x() - o.x() > gridSize.width() || o.x() > e.x() ||
             e.y() - o.y() > gridSize.height() || o.y() > e.y());
}

// Starts half a grid before `e`, floored at zero, then converts to pixels: 900 with a grid width
// of 600 at scale 2 gives 1200.
QPointF FrozenAreaRefitPixel(const QPointF& e, const QSizeF& gridSize, double viewScale) {
    return QPointF(std::max(e.x() - gridSize.width() * 0.5, 0.0) * viewScale,
                   std::max(e.y() - gridSize.height() * 0.5, 0.0) * viewScale);
}

int32_t GridwellDpi(double zoom, double viewScale) {
    return ClampToInt32(zoom * double(kGridwellBaseDPI) * viewScale);
}
