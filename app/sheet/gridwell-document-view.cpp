/*
 * Connects the grid widgets of one workbook to the engine: it builds the scroll views, feeds them
 * tiles and sizes, and mirrors the engine's selection, active sheet and frozen panes in them. The
 * engine measures in pixels at the DPI last set on the file and the widgets work in points, so a
 * method that measures takes the file lock, sets the DPI for its zoom, asks, and divides the
 * answer by m_viewScale. The lock has to be re-entrant, because setSheet and
 * freezePanesAtContentOffset hold it while calling refreshSelection, which takes it again. Changes
 * flow through invalidateRect or setSheet, which clear cached labels and read the selection back
 * from the engine. The view must have been built by newGridwellView before most of these methods
 * can run.
 */
#include "app/sheet/gridwell-document-view.h"

#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/grid/selection-view.h"
#include "app/views/tile-job-queue.h"
#include "app/sheet/sheet-grid-tile.h"
#include "core/rect.h"

#include <QAction>
#include <QToolButton>

#include <algorithm>
#include <cfloat>
#include <mutex>

namespace {

constexpr int kGridViewTag = 102;

/// The four tile containers' selection (blue) and cell-reference (red) tags, main grid first.
constexpr int kSelectionTags[4] = {kSelectionViewTag, kFreezePane1SelectionViewTag,
                                   kFreezePane2SelectionViewTag, kFreezePane3SelectionViewTag};
constexpr int kCellRefTags[4] = {kCellRefViewTag, kFreezePane1CellRefViewTag,
                                 kFreezePane2CellRefViewTag, kFreezePane3CellRefViewTag};

// At a view scale of 2, 100 points give 200 pixels.
float ToPixels(double points, double viewScale) {
    // An unbounded size stays unbounded rather than overflowing.
    if (points >= double(FLT_MAX))
        return FLT_MAX;
    return float(points * viewScale);
}

} // namespace

// Takes a rectangle in points at the given zoom and drops the cached tiles under it for one sheet.
// The cache is addressed in pixels, hence the conversion of all four values.
void InvalidateCachedTiles(TileCache& cache, const QRectF& rect, int32_t sheet, double viewScale,
                           double zoom) {
    const SheetTileRect pixels{ToPixels(rect.x(), viewScale), ToPixels(rect.y(), viewScale),
                               ToPixels(rect.width(), viewScale),
                               ToPixels(rect.height(), viewScale)};
    cache.invalidateRect(pixels, sheet, float(zoom));
}

// A view scale of zero or less falls back to 1, because pixel results are divided by it
// throughout.
GridwellDocumentView::GridwellDocumentView(std::shared_ptr<GridwellFile> file,
                                           const GridwellDocumentViewServices& services)
    : m_file(std::move(file)), m_services(services),
      m_viewScale(services.viewScale > 0 ? services.viewScale : 1.0), m_labels(*this, m_viewScale) {}

void GridwellDocumentView::clearLabelInfoCaches() {
    m_labels.clearLabelInfoCaches();
}

// For callers that cannot use a scoped guard. Each call needs its own unlockFile on every path
// out, early returns included.
void GridwellDocumentView::lockFile() {
    m_file->lock();
}

void GridwellDocumentView::unlockFile() {
    m_file->unlock();
}

gdw_file* GridwellDocumentView::engineHandle() {
    return m_file->file();
}

// Before newGridwellView has run there is no widget to ask, so the zoom reads as 1.
double GridwellDocumentView::zoomScale() const {
    return m_view != nullptr ? m_view->zoomScale() : 1.0;
}

// The observer's callback captures this object, so it is removed first. The view was given
// pointers to this object and to m_labels as delegate and data sources; they are cleared here so
// that a widget which lives longer does not ask them for tiles or labels.
GridwellDocumentView::~GridwellDocumentView() {
    if (m_services.center != nullptr && m_zoomObserver != 0)
        m_services.center->RemoveObserver(m_zoomObserver);
    if (m_view != nullptr) {
        m_view->setDelegate(nullptr);
        for (grid::TiledScrollView* v :
             {m_view->gridScrollView(), m_view->freezePane1GridScrollView(),
              m_view->freezePane2GridScrollView(), m_view->freezePane3GridScrollView()})
            v->setDataSource(nullptr);
        for (HeaderScrollView* strip :
             {m_view->rowHeaderView(), m_view->columnHeaderView(),
              m_view->freezePane1ColumnHeaderView(), m_view->freezePane1RowHeaderView()})
            strip->setDataSource(nullptr);
    }
}

// Builds the widget tree for a workbook and remembers it in m_view, on which the other methods
// work. Selection overlays and data sources are put in place first, then the stored zoom is
// applied, and the layout runs last so that it sees the final scale.
GridwellView* GridwellDocumentView::newGridwellView(const QRect& frame, QWidget* parent) {
    auto* view = new GridwellView(frame, *m_services.scheduler, m_services.center,
                                  m_services.device, parent);
    m_view = view;
    // Zero stands for no stored zoom: without defaults or a saved value the scaling block further
    // down is skipped.
    double stored = 0;
    if (m_services.defaults != nullptr) {
        const PropertyValue value = m_services.defaults->Get(kSheetStoredZoomLevel);
        if (!value.IsNull())
            stored = value.AsReal();
    }
    if (m_services.center != nullptr) {
        m_zoomObserver = m_services.center->AddObserver(
            kSheetZoomChangedNotification, view, [this](const Notification&) {
                sheetDidFinishZooming();
            });
    }
    grid::TiledScrollView* views[4] = {view->gridScrollView(), view->freezePane1GridScrollView(),
                                       view->freezePane2GridScrollView(),
                                       view->freezePane3GridScrollView()};
    // The index ties each scroll view to its entry in the two tag tables, so both must keep the
    // order main grid, pane 1, pane 2, pane 3.
    for (int i = 0; i < 4; ++i) {
        auto* container = static_cast<GridTileContainer*>(views[i]->tileContainerView());
        container->touchView()->setDelegate(&m_touchDelegate);
        auto blue = std::make_shared<SelectionView>(m_selectionRect);
        // selectionView finds the overlays again by this tag; no pointer to them is kept here.
        blue->setTag(kSelectionTags[i]);
        container->addTileAtBack(blue);
        auto red = std::make_shared<SelectionView>(m_selectionRect);
        red->setTag(kCellRefTags[i]);
        red->setBorderColor(QColor(255, 0, 0));
        // An alpha of 51 out of 255 shades the cells at 20 percent, so their contents show
        // through.
        red->setShadeColor(QColor(255, 0, 0, 51));
        // The red overlay stays hidden until SetSelectionFrames first places it in formula mode.
        red->setHidden(true);
        container->addTileAtBack(red);
        views[i]->setTileSize(QSizeF(kGridwellTileSize, kGridwellTileSize));
        views[i]->setDataSource(this);
    }
    // The frozen strips are fed only while panes are frozen: out of the tree they have no
    // content to ask labels for.
    view->rowHeaderView()->setDataSource(&m_labels);
    view->columnHeaderView()->setDataSource(&m_labels);
    // Decided once, while the view is built. The connection has the view as its context object, so
    // Qt ends it when the view is destroyed.
    if (m_services.hasUnsupportedFormulas) {
        QObject::connect(view->lockButton(), &QAction::triggered, view, [this] {
            if (m_services.showUnsupportedFormulasView)
                m_services.showUnsupportedFormulasView();
        });
    }
    QObject::connect(view->exitFullScreenButton(), &QToolButton::clicked, view, [this] {
        if (m_services.exitFullscreenMode)
            m_services.exitFullscreenMode();
    });
    SetGridwellTag(view, kGridViewTag);
    view->setDelegate(this);
    // A stored zoom clamped to the absolute limits, so that a damaged setting cannot make the
    // limits inverted or the scale zero.
    if (stored > 0) {
        const double zoom = std::clamp(stored, GridwellView::kMinimumZoom, GridwellView::kMaximumZoom);
        for (grid::TiledScrollView* v : views)
            v->setCurrentScale(float(zoom));
        grid::TiledScrollView* grid = views[0];
        // Dividing by the zoom keeps scale times limit where it was. With a stored zoom of 2, a
        // minimum of 0.5 becomes 0.25, and 2 times 0.25 is 0.5 again.
        grid->setMinimumZoomScale(grid->minimumZoomScale() / zoom);
        grid->setMaximumZoomScale(grid->maximumZoomScale() / zoom);
        // Starts at 1 because the main grid's limits are already divided; the frozen panes copy
        // the results, so all four zoom over the same range.
        for (int i = 1; i < 4; ++i) {
            views[i]->setMinimumZoomScale(grid->minimumZoomScale());
            views[i]->setMaximumZoomScale(grid->maximumZoomScale());
        }
    }
    view->layoutSubviews();
    return view;
}

// Index 0 is the main grid and 1 to 3 are the frozen panes. Neither the index nor m_view is
// checked, so the caller must ensure both.
GridTileContainer* GridwellDocumentView::Container(int index) const {
    grid::TiledScrollView* views[4] = {m_view->gridScrollView(), m_view->freezePane1GridScrollView(),
                                       m_view->freezePane2GridScrollView(),
                                       m_view->freezePane3GridScrollView()};
    return static_cast<GridTileContainer*>(views[index]->tileContainerView());
}

// Searches the tiles of all four containers for the tag. The result is null before the view is
// built, when no tile has the tag, or when the tagged tile is not a SelectionView.
SelectionView* GridwellDocumentView::selectionView(int tag) const {
    if (m_view == nullptr)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        for (const grid::TilePtr& tile : Container(i)->tiles()) {
            if (tile->tag() == tag)
                return dynamic_cast<SelectionView*>(tile.get());
        }
    }
    return nullptr;
}

// Sets the resolution in which the engine answers all later pixel questions. The setting stays on
// the file: contentSizeForScale, for one, leaves it at the scale it was asked about, so code that
// measures must call this first under the same lock. The caller holds that lock.
ResultCode GridwellDocumentView::SetDpi(double zoom) const {
    return gdw_set_dpi(m_file->file(), GridwellDpi(zoom, m_viewScale));
}

// The cell's rectangle in pixels on the current sheet, at the DPI last set. The caller holds the
// file lock and has called SetDpi.
ResultCode GridwellDocumentView::CellBounds(gdw_cell_reference cell, GridwellPixelRect* out) const {
    return gdw_get_cell_bounds_from_reference(m_file->file(), m_sheetNumber, &cell, &out->x,
                                              &out->y, &out->width, &out->height);
}

// The content ends at the far edge of the sheet's last cell. If that cell starts at pixel 1000 and
// is 100 wide, a view scale of 2 gives 550 points. The sums are made in double so that they cannot
// overflow 32 bits. On failure the output is left as it was. Needs the lock and the DPI, like
// CellBounds.
ResultCode GridwellDocumentView::SheetContentSize(QSizeF* size) const {
    gdw_cell_reference max{};
    ResultCode rc = gdw_get_sheet_dimensions(m_file->file(), m_sheetNumber, nullptr, &max);
    GridwellPixelRect b;
    if (rc == kResultOk)
        rc = CellBounds(max, &b);
    if (rc == kResultOk)
        *size = QSizeF((double(b.x) + b.width) / m_viewScale, (double(b.y) + b.height) / m_viewScale);
    return rc;
}

// Makes a sheet current in the engine and in the view, and also serves to refresh the sheet
// already shown. The result is the first engine failure among the DPI, the switch, the content
// size and the selection.
ResultCode GridwellDocumentView::setSheet(int sheet) {
    const int old = m_sheetNumber;
    // Set before anything is measured, since CellBounds and refreshSelection read the sheet from
    // this member.
    m_sheetNumber = sheet;
    QSizeF content, data;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = SetDpi(m_view->zoomScale());
        if (rc == kResultOk)
            rc = gdw_set_active_sheet(m_file->file(), sheet);
        gdw_cell_reference used{}, max{};
        if (rc == kResultOk)
            rc = gdw_get_sheet_dimensions(m_file->file(), sheet, &used, &max);
        GridwellPixelRect b;
        if (rc == kResultOk)
            rc = CellBounds(max, &b);
        if (rc == kResultOk) {
            content = QSizeF((double(b.x) + b.width) / m_viewScale,
                             (double(b.y) + b.height) / m_viewScale);
            // Runs after gdw_set_active_sheet, so the selection read back is the new sheet's own.
            // The file lock is already held here and is taken a second time inside.
            rc = refreshSelection();
            // Failing to measure the used area does not fail the switch; the data size just stays
            // unset.
            if (rc == kResultOk && CellBounds(used, &b) == kResultOk)
                data = QSizeF((double(b.x) + b.width) / m_viewScale,
                              (double(b.y) + b.height) / m_viewScale);
        }
        clearLabelInfoCaches();
    }
    m_view->setDataSize(data);
    // The same sheet only needs its size adjusted; another sheet needs its tiles loaded anew.
    if (sheet == old)
        m_view->setContentSize(content);
    else
        m_view->reloadDataWithNewContentSize(content);
    // refreshSelection has by now moved m_activeCell to this sheet's active cell, and the content
    // size is in place to scroll within.
    m_view->scrollRectToVisible(m_activeCell, false);
    m_view->layoutSubviews();
    return rc;
}

// Cached labels and selection frames belong to the old zoom, so both are renewed. The zoom is
// stored under the key that newGridwellView reads when it builds the next view.
void GridwellDocumentView::sheetDidFinishZooming() {
    clearLabelInfoCaches();
    if (m_services.defaults != nullptr)
        m_services.defaults->Set(kSheetStoredZoomLevel, PropertyValue(double(float(m_view->zoomScale()))));
    (void)refreshSelection();
}

// Brings the view in line after an undo or redo step. A failed step is only reported, and nothing
// is redrawn. Otherwise the caches go first, then the frozen panes are rebuilt, and then the sheet
// the engine now has active is shown, since the step may have switched sheets.
void GridwellDocumentView::updateAfterUndoRedo(ResultCode result) {
    if (result != kResultOk) {
        if (m_services.handleError)
            m_services.handleError(result);
        return;
    }
    invalidateWorkbook();
    (void)restoreFreezePaneInfo();
    uint32_t active = 0;
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = gdw_get_active_sheet(m_file->file(), &active);
    }
    // The engine counts sheets unsigned, so the index is capped at the largest int before the
    // conversion.
    if (rc == kResultOk)
        (void)setSheet(int(std::min<uint32_t>(active, 0x7FFFFFFF)));
    m_view->scrollRectToVisible(m_activeCell, true);
    // The step may have changed the active cell's contents, not only where it is.
    if (m_services.selectionChanged)
        m_services.selectionChanged();
}

// ---- Tiles ----

grid::TilePtr GridwellDocumentView::tileForRow(grid::TiledScrollView& view, int row, int column,
                                               float scale) {
    // A recycled tile is taken when the scroll view has one of the right type; otherwise the cast
    // gives null and a new one is made.
    std::shared_ptr<SheetGridTile> tile =
        std::dynamic_pointer_cast<SheetGridTile>(view.dequeReusableTile());
    const QSizeF size = view.tileSize();
    if (!tile) {
        tile = SheetGridTile::initWithFrame(QRectF(0, 0, size.width(), size.height()), m_file,
                                            m_services.tileQueue);
        tile->setContentsScale(float(m_viewScale));
    }
    // Done for recycled tiles too, which still carry the sheet, position and scale of their last
    // use. The origin is in pixels: with tiles 100 points wide and a view scale of 2, column 3
    // starts at pixel 600.
    tile->setTileSheet(m_sheetNumber,
                       SheetTilePoint{float(column * size.width() * m_viewScale),
                                      float(row * size.height() * m_viewScale)},
                       scale);
    return tile;
}

QSizeF GridwellDocumentView::contentSizeForScale(grid::TiledScrollView&, float scale) {
    // The scale asked about may differ from the current zoom, so it is used for the DPI as it
    // comes. Measuring happens under the same lock, so no other holder can change the DPI in
    // between. A failure gives an invalid size.
    std::lock_guard<GridwellFile> lock(*m_file);
    QSizeF size;
    if (SetDpi(scale) != kResultOk || SheetContentSize(&size) != kResultOk)
        return QSizeF();
    return size;
}

// ---- Selection ----

void GridwellDocumentView::SetSelectionFrames(bool formula, const QRectF& rect,
                                              const QRectF& active) {
    // Places the overlay in all four containers, because a selection can reach across the frozen
    // split. Formula mode moves the red set and leaves the blue one alone.
    const int* tags = formula ? kCellRefTags : kSelectionTags;
    for (int i = 0; i < 4; ++i) {
        SelectionView* view = selectionView(tags[i]);
        if (view == nullptr)
            continue;
        view->setFrame(rect);
        // The overlay wants the active cell relative to its own corner. With the selection at
        // (100, 40) and the active cell at (120, 40), it gets (20, 0).
        view->setActiveCell(active.translated(-rect.topLeft()));
        if (formula)
            view->setHidden(false);
    }
}

// Selects what lies under a pixel rectangle. SelectionPixels sorts it into whole rows, whole
// columns or a range; the engine turns the corners into cells and selects them, and the bounds of
// the two end cells give the frame, so the frame snaps to cell edges. In formula mode only the red
// reference frame moves.
ResultCode GridwellDocumentView::setSelectionAtXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
    const bool formula = m_formulaMode;
    const QRectF oldRect = formula ? m_cellRefRect : m_selectionRect;
    const QRectF oldActive = formula ? m_cellRefActive : m_activeCell;
    const QSizeF content = m_view->contentSize();
    const GridwellSelectionPixels s = SelectionPixels(x, y, w, h, content.width() * m_viewScale,
                                                      content.height() * m_viewScale);
    GridwellPixelRect b1, b2;
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_file* engine = m_file->file();
        rc = SetDpi(m_view->zoomScale());
        // Formula mode skips this block, so the engine's own selection stays put while a reference
        // is being pointed at.
        if (rc == kResultOk && !formula) {
            gdw_cell_reference first{}, second{};
            switch (s.kind) {
            // Only the rows of the two cells matter, so they are looked up in the first column.
            // The sum is made in double and clamped, because y plus height can exceed 32 bits.
            case GridwellSelectionKind::kRows:
                rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber, 0, s.y, &first);
                if (rc == kResultOk)
                    rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber, 0,
                                                            ClampToInt32(double(s.y) + s.height),
                                                            &second);
                if (rc == kResultOk)
                    rc = gdw_select_row(engine, first.row, second.row);
                break;
            // The mirror of the row case: looked up along the top row, and only the columns are
            // used.
            case GridwellSelectionKind::kColumns:
                rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber, s.x, 0, &first);
                if (rc == kResultOk)
                    rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber,
                                                            ClampToInt32(double(s.x) + s.width), 0,
                                                            &second);
                if (rc == kResultOk)
                    rc = gdw_select_column(engine, first.column, second.column);
                break;
            case GridwellSelectionKind::kRange:
                rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber, s.x, s.y, &first);
                if (rc == kResultOk)
                    rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber, s.endX, s.endY,
                                                            &second);
                if (rc == kResultOk)
                    rc = gdw_select_area(engine, &first, &second);
                break;
            }
        }
        if (rc == kResultOk)
            rc = gdw_cell_bounds(engine, m_sheetNumber, s.x, s.y, &b1.x, &b1.y, &b1.width,
                                 &b1.height);
        if (rc == kResultOk)
            rc = gdw_cell_bounds(engine, m_sheetNumber, s.endX, s.endY, &b2.x, &b2.y, &b2.width,
                                 &b2.height);
    }
    // Nothing on screen has changed up to here, so a failure leaves the frames and stored
    // rectangles as they were.
    if (rc != kResultOk)
        return rc;
    const QRectF rect = SelectionRectFromBounds(b1, b2, s.width, s.height, m_viewScale);
    const QRectF active(b1.x / m_viewScale, b1.y / m_viewScale, b1.width / m_viewScale,
                        b1.height / m_viewScale);
    SetSelectionFrames(formula, rect, active);
    // A reference frame ends here: the headers are not redrawn and selectionChanged is not called,
    // as the selection itself is unchanged.
    if (formula) {
        m_cellRefRect = rect;
        m_cellRefActive = active;
        return rc;
    }
    m_selectionRect = rect;
    m_activeCell = active;
    // Both areas are redrawn: the old one to lose its highlight and the new one to gain it.
    if (rect != oldRect) {
        m_view->refreshHeadersInRect(oldRect);
        m_view->refreshHeadersInRect(rect);
    }
    (void)oldActive;
    // Called even when the rectangle is the same as before.
    if (m_services.selectionChanged)
        m_services.selectionChanged();
    return rc;
}

// Turns two cells into the pixel extent that covers them and hands it to setSelectionAtXYWH, so
// engine, frames, headers and notification are handled in one place. Formula mode therefore
// applies here too.
ResultCode GridwellDocumentView::setSelectionFromRow(int32_t r1, int32_t c1, int32_t r2,
                                                     int32_t c2) {
    GridwellPixelRect a, b;
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = SetDpi(m_view->zoomScale());
        // The cell reference takes the column first, the reverse of this method's parameters.
        if (rc == kResultOk)
            rc = CellBounds(gdw_cell_reference{c1, r1}, &a);
        if (rc == kResultOk)
            rc = CellBounds(gdw_cell_reference{c2, r2}, &b);
    }
    if (rc != kResultOk)
        return rc;
    const GridwellPixelExtent e = SelectionExtentFromCells(a, b);
    return setSelectionAtXYWH(e.x, e.y, e.width, e.height);
}

// The first pair is the active cell and the second the opposite corner, so r1 can be greater than
// r2. Null outputs are skipped, and on failure none is written.
ResultCode GridwellDocumentView::getSelectionFromRow(int32_t* r1, int32_t* c1, int32_t* r2,
                                                     int32_t* c2) {
    gdw_cell_reference active{}, corner{};
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = gdw_get_selection(m_file->file(), &active, &corner);
    }
    if (rc != kResultOk)
        return rc;
    if (r1 != nullptr)
        *r1 = active.row;
    if (c1 != nullptr)
        *c1 = active.column;
    if (r2 != nullptr)
        *r2 = corner.row;
    if (c2 != nullptr)
        *c2 = corner.column;
    return rc;
}

// Reads the selection from the engine and places the blue frames again, for use after a change of
// zoom, sheet or cell sizes. It does not call selectionChanged. On failure the stored rectangles
// are kept and applied once more.
ResultCode GridwellDocumentView::refreshSelection() {
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_cell_reference a{}, c{};
        rc = gdw_get_selection(m_file->file(), &a, &c);
        if (rc == kResultOk)
            rc = SetDpi(m_view->zoomScale());
        GridwellPixelRect ba, bc;
        if (rc == kResultOk)
            rc = CellBounds(a, &ba);
        if (rc == kResultOk) {
            const double s = m_viewScale;
            const QRectF active(ba.x / s, ba.y / s, ba.width / s, ba.height / s);
            QRectF rect = active;
            // A single cell needs no second lookup: the selection is the active cell's rectangle.
            // Otherwise the two comparisons tell on which side of the active cell the corner lies,
            // since a selection can be dragged up or to the left.
            if (c.column != a.column || c.row != a.row) {
                rc = CellBounds(c, &bc);
                if (rc == kResultOk)
                    rect = SelectionRectFromCorners(
                        active, QRectF(bc.x / s, bc.y / s, bc.width / s, bc.height / s),
                        a.column <= c.column, a.row <= c.row);
            }
            if (rc == kResultOk) {
                m_selectionRect = rect;
                m_activeCell = active;
            }
        }
    }
    // A selection of hidden rows or columns stays visible as a line of the border's width.
    SetSelectionFrames(false, m_selectionRect, m_activeCell);
    // A selection of hidden rows or columns stays visible as a line of the border's width.
    for (const int tag : kSelectionTags) {
        if (SelectionView* view = selectionView(tag))
            view->setFrame(AtLeastBorder(m_selectionRect, view->borderWidth()));
    }
    return rc;
}

// ---- Redrawing ----

void GridwellDocumentView::invalidateRect(const QRectF& rect) {
    // The rectangle is in points at the current zoom. Cached labels and tiles are dropped before
    // the view is told to redraw; in the other order it could pick up stale ones.
    clearLabelInfoCaches();
    // Null until a shared cache exists; then there is nothing to drop.
    if (std::shared_ptr<TileCache> cache = TileCache::existingTileCache())
        InvalidateCachedTiles(*cache, rect, m_sheetNumber, m_viewScale, m_view->zoomScale());
    m_view->invalidateRect(rect);
    (void)refreshSelection();
    // An edit can change row heights or column widths, so the sheet is measured again. If that
    // fails, the old content size stays.
    std::lock_guard<GridwellFile> lock(*m_file);
    QSizeF size;
    if (SetDpi(m_view->zoomScale()) == kResultOk && SheetContentSize(&size) == kResultOk)
        m_view->setContentSize(size);
}

void GridwellDocumentView::invalidateFullRect() {
    // FLT_MAX stands for unbounded, and ToPixels passes it on unscaled.
    invalidateRect(QRectF(0, 0, FLT_MAX, FLT_MAX));
}

// For changes that affect the selection's top row and what lies below it: the full width is
// redrawn from there down, and tiles above are kept.
void GridwellDocumentView::invalidateLimitedRect() {
    invalidateRect(QRectF(0, m_selectionRect.top(), FLT_MAX, FLT_MAX));
}

// invalidateRect drops tiles of the current sheet only, so the shared cache is emptied as well for
// the other sheets.
void GridwellDocumentView::invalidateWorkbook() {
    invalidateFullRect();
    TileCache::invalidateAllShared();
}

// ---- Displayable sheets ----

int GridwellDocumentView::findDisplayableSheetNear(int sheet) {
    // Looks from the requested sheet to the end, then backwards from just before it. If sheet 0 is
    // a grid and 1 and 2 are charts, asking for 1 tries 1, 2 and then 0. A negative request starts
    // at 0. The result is -1 when the count fails or every sheet is a chart.
    std::lock_guard<GridwellFile> lock(*m_file);
    uint32_t count = 0;
    if (gdw_get_sheet_count(m_file->file(), &count) != kResultOk)
        return -1;
    const int n = int(std::min<uint32_t>(count, 0x7FFFFFFF));
    const auto shows = [this](int i) {
        // A failed query leaves this false, so the sheet counts as displayable.
        bool chart = false;
        (void)gdw_chart_is_chart_sheet(m_file->file(), i, &chart);
        return !chart;
    };
    for (int i = std::max(sheet, 0); i < n; ++i) {
        if (shows(i))
            return i;
    }
    // The cap makes a request past the end start at the last sheet.
    for (int i = std::min(sheet, n) - 1; i >= 0; --i) {
        if (shows(i))
            return i;
    }
    return -1;
}

// Differs from findDisplayableSheetNear in the second pass, which starts again from the first
// sheet. With grids at 0 and 1 and a chart at 2, asking for 2 gives 0 here and 1 there. The
// requested sheet itself is returned when it is displayable.
int GridwellDocumentView::findDisplayableSheetAfterWrapped(int sheet) {
    std::lock_guard<GridwellFile> lock(*m_file);
    uint32_t count = 0;
    if (gdw_get_sheet_count(m_file->file(), &count) != kResultOk)
        return -1;
    const int n = int(std::min<uint32_t>(count, 0x7FFFFFFF));
    const auto shows = [this](int i) {
        bool chart = false;
        (void)gdw_chart_is_chart_sheet(m_file->file(), i, &chart);
        return !chart;
    };
    for (int i = std::max(sheet, 0); i < n; ++i) {
        if (shows(i))
            return i;
    }
    for (int i = 0; i < std::min(sheet, n); ++i) {
        if (shows(i))
            return i;
    }
    return -1;
}

// ---- Scrolling to cells ----

void GridwellDocumentView::scrollCellToVisible(gdw_cell_reference cell, bool animated) {
    // A cell that cannot be measured is treated as an empty rectangle at the sheet's origin.
    GridwellPixelRect b;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        if (SetDpi(m_view->zoomScale()) != kResultOk || CellBounds(cell, &b) != kResultOk)
            b = GridwellPixelRect{};
    }
    const QRectF r(b.x / m_viewScale, b.y / m_viewScale, b.width / m_viewScale,
                   b.height / m_viewScale);
    grid::TiledScrollView* main = m_view->gridScrollView();
    if (!m_view->isFreezingPanes()) {
        main->scrollRectToVisible(r, animated);
        return;
    }
    grid::TiledScrollView* panes[3] = {m_view->freezePane1GridScrollView(),
                                       m_view->freezePane2GridScrollView(),
                                       m_view->freezePane3GridScrollView()};
    GridwellFrozenPanes frozen;
    for (int i = 0; i < 3; ++i) {
        // Not every pane is in use when the split runs in one direction only; those outside the
        // view tree count as absent.
        frozen.present[i] = m_view->inViewTree(panes[i]);
        frozen.size[i] = panes[i]->bounds().size();
    }
    const GridwellCellScroll scroll =
        CellScrollWhileFrozen(cell.row, cell.column, m_frozenExtentCellRef.row,
                              m_frozenExtentCellRef.column, r, frozen, main->bounds());
    // The cell's position relative to the frozen extent decides which view moves. Pane 1 is never
    // a target.
    switch (scroll.target) {
    case GridwellCellScrollTarget::kNothing:
        break;
    case GridwellCellScrollTarget::kPane2:
        panes[1]->scrollRectToVisible(r, animated);
        break;
    case GridwellCellScrollTarget::kPane3:
        panes[2]->scrollRectToVisible(r, animated);
        break;
    case GridwellCellScrollTarget::kMainRect:
        main->scrollRectToVisible(r, animated);
        break;
    case GridwellCellScrollTarget::kMainOffset:
        main->setContentOffset(scroll.offset, animated);
        break;
    }
}

// ---- Frozen panes ----

ResultCode GridwellDocumentView::freezePanesAtContentOffset(QPointF o, QPointF e, bool save) {
    // Freezes the area between o, its top left, and e, its far corner, both in points. The two
    // corners are stored as cells, which is what lets refreshFreezePanes rebuild the split at
    // another zoom. The lock is held to the end, so refreshSelection takes it again inside.
    const QSizeF grid = m_view->gridScrollView()->size();
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    ResultCode rc = SetDpi(m_view->zoomScale());
    if (rc != kResultOk)
        return rc;
    // An area too large for the grid is given a new start: the cell under the refit pixel is found
    // and its edge becomes o, so the split still falls on a cell boundary. The view scrolls there
    // as well.
    if (!FrozenAreaFits(o, e, grid)) {
        const QPointF pixel = FrozenAreaRefitPixel(e, grid, m_viewScale);
        int32_t x = 0, y = 0;
        rc = gdw_cell_bounds(engine, m_sheetNumber, ClampToInt32(pixel.x()),
                             ClampToInt32(pixel.y()), &x, &y, nullptr, nullptr);
        if (rc != kResultOk)
            return rc;
        o = QPointF(x / m_viewScale, y / m_viewScale);
        m_view->setContentOffset(o);
    }
    rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber,
                                            ClampToInt32(o.x() * m_viewScale),
                                            ClampToInt32(o.y() * m_viewScale), &m_frozenCellRef);
    if (rc == kResultOk)
        rc = gdw_get_cell_reference_at_location(engine, m_sheetNumber,
                                                ClampToInt32(e.x() * m_viewScale),
                                                ClampToInt32(e.y() * m_viewScale),
                                                &m_frozenExtentCellRef);
    if (rc != kResultOk)
        return rc;
    // The extent is the first cell past the split. With two rows frozen, e lies on the top edge of
    // row 2, counted from 0, so the extent's row is 2. Row 0 and column 0 mean that nothing lies
    // before the split, and no panes are set up.
    if (m_frozenExtentCellRef.column == 0 && m_frozenExtentCellRef.row == 0)
        return kResultOk;
    // The strips are about to enter the view tree and need a source for their labels.
    // unfreezePanesAndClearPref takes it away again.
    m_view->freezePane1ColumnHeaderView()->setDataSource(&m_labels);
    m_view->freezePane1RowHeaderView()->setDataSource(&m_labels);
    m_view->setupFreezePanesAt(o, e);
    rc = refreshSelection();
    // Written to the workbook only on request. Restoring and refreshing pass false, as they show a
    // split that the workbook or this object already holds.
    if (rc == kResultOk && save)
        rc = gdw_freeze_pane(engine, m_frozenCellRef.column, m_frozenCellRef.row,
                             m_frozenExtentCellRef.column, m_frozenExtentCellRef.row);
    return rc;
}

// Rebuilds the split from what the workbook stores for the current sheet.
ResultCode GridwellDocumentView::restoreFreezePaneInfo() {
    ost_rect info{};
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = SetDpi(m_view->zoomScale());
        if (rc == kResultOk)
            rc = gdw_frozen_pane_info(m_file->file(), m_sheetNumber, &info);
    }
    if (rc != kResultOk)
        return rc;
    // An all-zero rectangle means no frozen panes. Passing false clears the view's split and
    // leaves the workbook untouched.
    if (info.x == 0 && info.y == 0 && info.width == 0 && info.height == 0)
        return unfreezePanesAndClearPref(false);
    const double s = m_viewScale;
    // The far corner is start plus size: x 0 and width 300 at a view scale of 2 give 150 points.
    return freezePanesAtContentOffset(
        QPointF(info.x / s, info.y / s),
        QPointF((double(info.x) + info.width) / s, (double(info.y) + info.height) / s), false);
}

ResultCode GridwellDocumentView::refreshFreezePanes() {
    // Read before anything moves, because taking the split down and setting it up again can shift
    // the scroll position; it is put back at the end.
    const QPointF offset = m_view->contentOffset();
    if (!m_view->isFreezingPanes())
        return kResultOk;
    // Both cells are measured at the new zoom before the old split is removed, so a failure here
    // leaves the panes standing.
    GridwellPixelRect first, extent;
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = SetDpi(m_view->zoomScale());
        if (rc == kResultOk)
            rc = CellBounds(m_frozenCellRef, &first);
        if (rc == kResultOk)
            rc = CellBounds(m_frozenExtentCellRef, &extent);
    }
    if (rc != kResultOk)
        return rc;
    rc = unfreezePanesAndClearPref(false);
    if (rc != kResultOk)
        return rc;
    // The extent cell's top left corner serves as the far edge, since that cell is the first one
    // outside the frozen area.
    rc = freezePanesAtContentOffset(QPointF(first.x / m_viewScale, first.y / m_viewScale),
                                    QPointF(extent.x / m_viewScale, extent.y / m_viewScale),
                                    false);
    if (rc != kResultOk)
        return rc;
    m_view->setContentOffset(offset);
    return kResultOk;
}

// Always takes the split out of the view; with clear set it also removes it from the workbook's
// current sheet. The result can be a failure only in the second case.
ResultCode GridwellDocumentView::unfreezePanesAndClearPref(bool clear) {
    if (m_view->isFreezingPanes()) {
        m_view->unfreezePanes();
        m_view->freezePane1ColumnHeaderView()->setDataSource(nullptr);
        m_view->freezePane1RowHeaderView()->setDataSource(nullptr);
    }
    if (!clear)
        return kResultOk;
    std::lock_guard<GridwellFile> lock(*m_file);
    return gdw_unfreeze_pane(m_file->file(), m_sheetNumber);
}

// ---- Rotation and the grid view's reports ----

void GridwellDocumentView::windowDidResize(const QSize& size) {
    // A square window counts as portrait. The first call only records the orientation, as
    // m_shownPortrait is negative until then. Later, going from 800 by 600 to 600 by 800 changes 0
    // to 1 and runs both rotation steps; a resize within one orientation runs neither.
    const int portrait = size.height() >= size.width() ? 1 : 0;
    if (m_shownPortrait >= 0 && portrait != m_shownPortrait) {
        willRotateToInterfaceOrientation();
        didRotateFromInterfaceOrientation();
    }
    m_shownPortrait = portrait;
}

void GridwellDocumentView::didRotateFromInterfaceOrientation() {
    // Counted even without a view; the panes are rebuilt only when there is one.
    ++m_rotations;
    if (m_view != nullptr)
        (void)refreshFreezePanes();
}

void GridwellDocumentView::gridwellViewDidZoom(GridwellView&) {
    // The frozen split sits on cells, whose points move with the zoom.
    (void)refreshFreezePanes();
}

// Holds back the tile queue's jobs while the grid moves. gridwellViewDidEndScrolling has to
// follow, or the queue stays suspended.
void GridwellDocumentView::gridwellViewDidBeginScrolling(GridwellView&) {
    if (m_services.tileQueue != nullptr)
        m_services.tileQueue->setSuspended(true);
}

void GridwellDocumentView::gridwellViewDidEndScrolling(GridwellView&) {
    if (m_services.tileQueue != nullptr)
        m_services.tileQueue->setSuspended(false);
}
