// Where every part of the spreadsheet screen's grid view goes, worked out from the view's size,
// the keyboard, one device pixel, the formula bar's state and the frozen split: one pure
// function, so that the frames can be checked without widgets and the view assigns only the
// frames that changed.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

/// The row header's width and the column header's height, in points.
inline constexpr double kGridwellRowHeaderWidth = 35;
inline constexpr double kGridwellColumnHeaderHeight = 25;

struct GridwellLayoutInput {
    /// The grid view's bounds size.
    QSizeF size;
    /// The keyboard covering the bottom of the view, 0 when none.
    double keyboardHeight = 0;
    /// One device pixel in points.
    double px = 1;
    /// The collapsed formula bar's height (fixed at creation).
    double formulaBarHeight = 0;
    bool formulaBarExpanded = false;
    /// The two buttons' widths; the sheet switcher counts only while it shows.
    double insertFunctionWidth = 0;
    double sheetSwitcherWidth = 0;
    bool sheetSwitcherShown = true;
    /// A hidden insert-function button gives its place to the editors (they start at x = 4).
    bool insertFunctionHidden = false;
    /// The sheet switcher's current y (kept).
    double sheetSwitcherY = 0;
    /// The longer side of the window: the header backgrounds' length.
    double backgroundLength = 0;
    /// The header backgrounds' own thickness (the row background's width, the column's height).
    double rowBackgroundWidth = kGridwellRowHeaderWidth;
    double columnBackgroundHeight = kGridwellColumnHeaderHeight;
    /// The exit-full-screen button's size.
    QSizeF exitButtonSize;
    /// The frozen area: its first shown content point (c) and the split (e); both (0, 0) when
    /// nothing is frozen.
    QPointF freezeContentOffset;
    QPointF freezeExtentOffset;
    bool freezing = false;
    /// The main grid's content offset and the used area's size, for the scroll bars.
    QPointF gridContentOffset;
    QSizeF dataSize;
};

struct GridwellLayout {
    QRectF formulaBar, insertFunctionButton, sheetSwitcherButton, formulaTextField,
        formulaTextView;
    /// The corner box moves only vertically with the bar: its y.
    double cornerBoxY = 0;
    QRectF columnHeader, columnHeaderBackground, grid, rowHeader, rowHeaderBackground, exitButton;
    QRectF frozenColumnHeader, frozenColumnHeaderBackground, frozenRowHeader,
        frozenRowHeaderBackground;
    QRectF pane1, pane2, pane3, verticalBorder, horizontalBorder;
    QRectF horizontalScrollbar, verticalScrollbar;
};

/// Every frame of the grid view for `in`.
GridwellLayout LayOutGridwellView(const GridwellLayoutInput& in);

/// The header offsets that follow the main grid at `gridOffset`: the row header's (0, y / zoom)
/// and the column header's (x / zoom, 0). `zoom` is the live zoom during a pinch, else 1.
struct GridwellHeaderOffsets {
    QPointF rowHeader, columnHeader;
};
GridwellHeaderOffsets HeaderOffsetsForGrid(QPointF gridOffset, double zoom);
