// The arithmetic of the spreadsheet screen's selection, frozen panes and scrolling to cells,
// apart from the engine calls that feed it, so that tables of cases check it without an engine
// or widgets. Pixels are the engine's device pixels; points are pixels / the view scale.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

/// A cell's (or merged range's) rectangle in device pixels, as the engine gives it.
struct GridwellPixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

enum class GridwellSelectionKind { kRange, kRows, kColumns };

/// The anchor pixel, the signed extent and the end pixel of a selection by pixels.
struct GridwellSelectionPixels {
    GridwellSelectionKind kind = GridwellSelectionKind::kRange;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t endX = 0, endY = 0;
};

/// Works out the kind and the end pixel of a selection from (x, y) with extent (w, h): x < 0
/// whole rows, else y < 0 whole columns, else a range; clamped to the content (`contentWidth`
/// and `contentHeight` in device pixels).
GridwellSelectionPixels SelectionPixels(int32_t x, int32_t y, int32_t w, int32_t h,
                                        double contentWidth, double contentHeight);

/// The drawn selection from the anchor's bounds `b1` and the end's `b2` (pixels) and the signed
/// extent: its rectangle in points; the active cell is b1 in points.
QRectF SelectionRectFromBounds(const GridwellPixelRect& b1, const GridwellPixelRect& b2,
                               int32_t width, int32_t height, double viewScale);

/// The pixel selection that runs from the anchor cell's bounds `a` to the other cell's `b`,
/// keeping the anchor the active cell whichever way the range extends.
struct GridwellPixelExtent {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
GridwellPixelExtent SelectionExtentFromCells(const GridwellPixelRect& a,
                                             const GridwellPixelRect& b);

/// The selection rectangle (points) spanning the active cell A and the corner C, given their
/// bounds in points and whether A's column (row) is at or before C's.
QRectF SelectionRectFromCorners(const QRectF& a, const QRectF& c, bool aColumnFirst,
                                bool aRowFirst);

/// A rectangle narrower or lower than `border` is raised to it (a selection of hidden rows
/// stays visible as a line).
QRectF AtLeastBorder(const QRectF& rect, double border);

/// Which view scrolls to show a cell while panes are frozen.
enum class GridwellCellScrollTarget {
    kNothing,     // the cell lies in the frozen corner: always visible
    kPane2,       // frozen rows: scrollRectToVisible on pane 2
    kPane3,       // frozen columns: scrollRectToVisible on pane 3
    kMainRect,    // scrollRectToVisible on the main grid
    kMainOffset,  // the main grid's content offset set to `offset`
};
struct GridwellCellScroll {
    GridwellCellScrollTarget target = GridwellCellScrollTarget::kNothing;
    QPointF offset;
};
struct GridwellFrozenPanes {
    /// Whether each pane is in the view tree, and its bounds size.
    bool present[3] = {false, false, false};
    QSizeF size[3];
};
/// The scroll that shows the cell at (row, column) with bounds `r` (points) while panes are
/// frozen at the split (splitRow, splitColumn); `mainBounds` is the main grid's visible area
/// (origin its content offset).
GridwellCellScroll CellScrollWhileFrozen(int32_t row, int32_t column, int32_t splitRow,
                                         int32_t splitColumn, const QRectF& r,
                                         const GridwellFrozenPanes& panes,
                                         const QRectF& mainBounds);

/// Whether a frozen area from `o` to the split `e` fits a grid of `gridSize` the right way
/// round; when not, the frozen area is moved to take at most half the view.
bool FrozenAreaFits(const QPointF& o, const QPointF& e, const QSizeF& gridSize);
/// The pixel whose cell becomes the frozen area's first cell when it does not fit.
QPointF FrozenAreaRefitPixel(const QPointF& e, const QSizeF& gridSize, double viewScale);

/// The engine's resolution at `zoom` on a screen of `viewScale`: zoom x 96 x viewScale,
/// truncated toward zero.
int32_t GridwellDpi(double zoom, double viewScale);
