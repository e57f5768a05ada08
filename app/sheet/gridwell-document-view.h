// The spreadsheet screen's view half: it builds the grid view and wires it to the workbook, is
// the data source of its four tiled scroll views (tiles rendered through the engine on the
// screen's tile queue), shows a sheet, remembers the zoom across workbooks, draws the selection
// from the engine's and sends selections to it, redraws regions after edits, scrolls cells into
// view and freezes, restores, refreshes and unfreezes panes.
//
// Every engine call is made under the file object's lock, after gdw_set_dpi at the grid's zoom
// x 96 x the view scale, truncated. Main thread only.
#pragma once

#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/grid/header-label-source.h"
#include "app/views/tiled-scroll-view.h"
#include "app/sheet/gridwell-selection-geometry.h"
#include "app/sheet/tile-cache.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

#include <QRectF>

#include <functional>
#include <memory>

class GridwellFile;
class IDeviceProfile;
class IScheduler;
class IUserDefaults;
class SelectionView;
class NotificationCenter;
namespace grid {
class TileJobQueue;
}

/// The user-defaults key of the zoom after the last zoom gesture in any workbook (a float).
inline constexpr char kSheetStoredZoomLevel[] = "Gridwell Stored Zoom Level";
/// The tiles' side in points.
inline constexpr double kGridwellTileSize = 384;

/// Selection rectangle tags in the tile containers.
enum GridwellSelectionTag : int {
    kSelectionViewTag = 103,
    kCellRefViewTag = 104,
    kFreezePane1SelectionViewTag = 110,
    kFreezePane2SelectionViewTag = 111,
    kFreezePane3SelectionViewTag = 112,
    kFreezePane1CellRefViewTag = 113,
    kFreezePane2CellRefViewTag = 114,
    kFreezePane3CellRefViewTag = 115,
};

/// The cached tile pictures of `sheet` that meet `rect` (points at the grid's drawing scale
/// `zoom` on a screen of `viewScale`) become spares; an unbounded size (FLT_MAX) stays
/// unbounded.
void InvalidateCachedTiles(TileCache& cache, const QRectF& rect, int32_t sheet, double viewScale,
                           double zoom);

struct GridwellDocumentViewServices {
    /// Required: animations and wheel gestures.
    IScheduler* scheduler = nullptr;
    /// Null: no zoom notification, so no zoom is remembered.
    NotificationCenter* center = nullptr;
    const IDeviceProfile* device = nullptr;
    /// Null: the zoom is neither read nor stored.
    IUserDefaults* defaults = nullptr;
    /// Required: where the tiles render.
    grid::TileJobQueue* tileQueue = nullptr;
    double viewScale = 1.0;
    /// A failed engine call of an operation without a result (undo and redo's refresh).
    std::function<void(ResultCode)> handleError;
    /// Whether the workbook's formulas use unsupported functions: a padlock then shows in the
    /// formula bar, and `showUnsupportedFormulasView` runs when it is pressed.
    bool hasUnsupportedFormulas = false;
    std::function<void()> showUnsupportedFormulasView;
    /// The grid view's exit-full-screen button was pressed.
    std::function<void()> exitFullscreenMode;
    /// The formula bar's sheet button was pressed (the screen's sheet picker).
    std::function<void()> switchSheet;
    /// The selection (not a formula's reference) moved, or an undo or redo changed the cells:
    /// the formula bar shows the new active cell's contents unless it is being edited.
    std::function<void()> selectionChanged;
};

class GridwellDocumentView : public grid::TiledScrollViewDataSource,
                             public GridwellViewDelegate,
                             public IHeaderLabelHost {
public:
    GridwellDocumentView(std::shared_ptr<GridwellFile> file,
                         const GridwellDocumentViewServices& services);
    ~GridwellDocumentView() override;
    GridwellDocumentView(const GridwellDocumentView&) = delete;
    GridwellDocumentView& operator=(const GridwellDocumentView&) = delete;

    /// Builds and wires the grid view (tag 102) with `frame` under `parent`: eight selection
    /// rectangles, 384-point tiles, this object as data source and delegate, the stored zoom.
    GridwellView* newGridwellView(const QRect& frame, QWidget* parent);
    GridwellView* sheetView() const { return m_view; }

    double viewScale() const { return m_viewScale; }
    /// Shows `sheet`: the same sheet only resizes, another reloads every tile.
    ResultCode setSheet(int sheet);
    /// kSheetZoomChangedNotification's handler.
    void sheetDidFinishZooming();
    /// After an undo or redo with the engine's result.
    void updateAfterUndoRedo(ResultCode result);

    // Selection.
    ResultCode setSelectionAtXYWH(int32_t x, int32_t y, int32_t width, int32_t height);
    ResultCode setSelectionFromRow(int32_t row1, int32_t column1, int32_t row2, int32_t column2);
    ResultCode getSelectionFromRow(int32_t* row1, int32_t* column1, int32_t* row2,
                                   int32_t* column2);
    ResultCode refreshSelection();
    QRectF activeCell() const { return m_activeCell; }
    QRectF cellRefSelectionRect() const { return m_cellRefRect; }
    /// While a formula is typed, selections pick a cell reference (red) instead.
    void setFormulaMode(bool on) { m_formulaMode = on; }
    /// The selection rectangle with `tag` in its container (tests read the drawn rectangles).
    SelectionView* selectionView(int tag) const;

    // Redrawing.
    void invalidateRect(const QRectF& rect);
    void invalidateFullRect();
    void invalidateLimitedRect();
    void invalidateWorkbook();

    // Sheets the grid can show.
    int findDisplayableSheetNear(int sheet);
    int findDisplayableSheetAfterWrapped(int sheet);

    void scrollCellToVisible(gdw_cell_reference cell, bool animated);

    // Frozen panes.
    ResultCode freezePanesAtContentOffset(QPointF offset, QPointF extent, bool save);
    ResultCode restoreFreezePaneInfo();
    ResultCode refreshFreezePanes();
    ResultCode unfreezePanesAndClearPref(bool clear);
    gdw_cell_reference frozenCellRef() const { return m_frozenCellRef; }
    gdw_cell_reference frozenExtentCellRef() const { return m_frozenExtentCellRef; }
    /// Rows or columns inserted or deleted before the extent move it; refreshFreezePanes then
    /// shows the panes there.
    void setFrozenExtentCellRef(gdw_cell_reference extent) { m_frozenExtentCellRef = extent; }

    /// The window changed size: a change across the diagonal runs the rotation callbacks.
    void windowDidResize(const QSize& size);
    void willRotateToInterfaceOrientation() {
        if (willRotate)
            willRotate();
    }
    /// What the screen prepares before a rotation; empty: nothing.
    std::function<void()> willRotate;
    void didRotateFromInterfaceOrientation();
    int rotations() const { return m_rotations; }

    // grid::TiledScrollViewDataSource
    grid::TilePtr tileForRow(grid::TiledScrollView& view, int row, int column,
                             float scale) override;
    bool respondsToContentSizeForScale() const override { return true; }
    QSizeF contentSizeForScale(grid::TiledScrollView& view, float scale) override;

    // GridwellViewDelegate
    void gridwellViewDidZoom(GridwellView& view) override;
    void gridwellViewDidPressSwitchSheet(GridwellView&) override {
        if (m_services.switchSheet)
            m_services.switchSheet();
    }
    void gridwellViewDidPressInsertFunction(GridwellView&) override {}
    void gridwellViewDidEndScrolling(GridwellView& view) override;
    void gridwellViewDidBeginScrolling(GridwellView& view) override;

    /// What the four grid tile containers report; every slot empty until the gestures come.
    controls::TouchDetectingViewDelegate& touchDelegate() { return m_touchDelegate; }

    /// The header strips' label caches belong to a zoom and a sheet: both refilled on demand.
    void clearLabelInfoCaches();
    HeaderLabelSource& labelSource() { return m_labels; }

    // IHeaderLabelHost
    void lockFile() override;
    void unlockFile() override;
    gdw_file* engineHandle() override;
    int sheetNumber() const override { return m_sheetNumber; }
    double zoomScale() const override;
    QRectF selectionRect() const override { return m_selectionRect; }

private:
    ResultCode SetDpi(double zoom) const;
    ResultCode CellBounds(gdw_cell_reference cell, GridwellPixelRect* out) const;
    ResultCode SheetContentSize(QSizeF* size) const;
    void SetSelectionFrames(bool formula, const QRectF& rect, const QRectF& active);
    GridTileContainer* Container(int index) const;

    std::shared_ptr<GridwellFile> m_file;
    GridwellDocumentViewServices m_services;
    double m_viewScale;
    GridwellView* m_view = nullptr;
    uint64_t m_zoomObserver = 0;
    int m_sheetNumber = -1;
    QRectF m_selectionRect, m_activeCell, m_cellRefRect, m_cellRefActive;
    bool m_formulaMode = false;
    gdw_cell_reference m_frozenCellRef{0, 0};
    gdw_cell_reference m_frozenExtentCellRef{0, 0};
    int m_rotations = 0;
    int m_shownPortrait = -1;
    HeaderLabelSource m_labels;
    controls::TouchDetectingViewDelegate m_touchDelegate;
};
