/*
 * Shows a large content as a grid of tiles, keeping tiles for the cells in view and reusing those
 * that leave it. Keys, wheel, drags, pinches and scroll bars end in setContentOffset or
 * setZoomScale, which update the container's placement and lay the tiles out again. Tile frames
 * and m_contentSize are in unzoomed content points, while the offset, bounds() and contentSize()
 * include the live zoom. A live zoom only scales the painting; when it ends, didEndZooming moves
 * the factor into m_currentScale, sets the zoom back to 1 and has the tiles fetched anew.
 */
#include "app/views/tiled-scroll-view.h"

#include "app/ui/zoom-gestures.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace grid {

namespace tiled_scroll_view {

/// Scroll distance of one wheel notch (120 units of angle), in points.
constexpr double kWheelNotch = 60.0;
/// Live zoom factor of one Ctrl+wheel notch.
constexpr double kWheelZoomNotch = 1.1;

// Shared by all views. Numbers start at 1 because 0 in a tile means that it has no annotation.
std::atomic<int> g_annotationCounter{0};

// layoutTiles ORs kManagedTileBit into the tag of each tile it places, and the sign is what is
// tested here. Tiles with a tag of 0 or more are left alone by the recycling loops.
bool IsManaged(const Tile& tile) { return tile.tag() < 0; }

} // namespace tiled_scroll_view

// --- Tile ------------------------------------------------------------------------------------

Tile::~Tile() = default;

void Tile::setNeedsDisplay() {
    if (m_container != nullptr)
        m_container->updateContentRect(m_frame);
}

// --- TileContainer ---------------------------------------------------------------------------

TileContainer::TileContainer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TileContainer::~TileContainer() {
    // Tiles are shared and may outlive the container, so their raw back pointers are cleared;
    // setNeedsDisplay then does nothing.
    for (auto& tile : m_tiles)
        tile->m_container = nullptr;
}

void TileContainer::setContentFrame(const QRectF& frame) {
    if (frame == m_frame)
        return;
    // Only where one frame covers and the other not does the picture change: a content that
    // grows below the screen (a layout going on behind it) repaints nothing.
    const QRectF near = QRectF(rect()).adjusted(-2, -2, 2, 2);
    // Both frames are cut to the widget plus 2 pixels. In a widget 600 high, a content growing
    // from 1000 to 2000 gives 602 both times and repaints nothing; growing from 300 to 400
    // repaints the strip between them.
    const QRectF before = mapRectFromContent(m_frame).intersected(near);
    const QRectF after = mapRectFromContent(frame).intersected(near);
    m_frame = frame;
    if (before == after)
        return;
    QRegion changed = QRegion(before.toAlignedRect()) ^ QRegion(after.toAlignedRect());
    if (changed.isEmpty()) // an edge moved within a pixel
        changed = QRegion(before.united(after).toAlignedRect());
    update(changed.boundingRect().adjusted(-1, -1, 1, 1) & rect());
}

void TileContainer::setBackgroundColor(const QColor& colour) {
    m_background = colour;
    update();
}

void TileContainer::setPlacement(const QPointF& offset, double zoom) {
    if (offset == m_offset && zoom == m_zoom)
        return;
    m_offset = offset;
    m_zoom = zoom;
    update();
}

// Widget position = content position * zoom - offset: at zoom 2 and offset 100, content x 80 is
// drawn at 60. mapToContent is the inverse, (60 + 100) / 2 = 80.
QPointF TileContainer::mapFromContent(const QPointF& p) const { return p * m_zoom - m_offset; }

QPointF TileContainer::mapToContent(const QPointF& p) const {
    // A zoom of 0 has no inverse; the point comes back unchanged rather than divided by zero.
    return m_zoom != 0 ? (p + m_offset) / m_zoom : p;
}

QRectF TileContainer::mapRectFromContent(const QRectF& r) const {
    return QRectF(mapFromContent(r.topLeft()), r.size() * m_zoom);
}

void TileContainer::addTileAtBack(const TilePtr& tile) {
    tile->m_container = this;
    // The front of the list is painted first and so lies beneath the rest; hitTest walks the list
    // backwards to meet the topmost tile first. The tile needs its frame before this call, as the
    // repaint below is worked out from it.
    m_tiles.insert(m_tiles.begin(), tile);
    updateContentRect(tile->frame());
}

void TileContainer::removeTile(const Tile* tile) {
    auto it = std::find_if(m_tiles.begin(), m_tiles.end(),
                           [tile](const TilePtr& t) { return t.get() == tile; });
    if (it == m_tiles.end())
        return;
    (*it)->m_container = nullptr;
    // Copied before the erase, which may drop the last reference to the tile.
    const QRectF frame = (*it)->frame();
    m_tiles.erase(it);
    updateContentRect(frame);
}

void TileContainer::updateContentRect(const QRectF& r) {
    update(mapRectFromContent(r).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void TileContainer::paintOverlay(QPainter&, const QRectF&) {}

void TileContainer::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Translating before scaling gives the same mapping as mapFromContent, so from here on
    // everything is drawn in content coordinates.
    p.translate(-m_offset);
    p.scale(m_zoom, m_zoom);
    const QRectF exposed = QRectF(mapToContent(QPointF(event->rect().topLeft())),
                                  QSizeF(event->rect().size()) / (m_zoom != 0 ? m_zoom : 1));
    if (m_background.isValid())
        p.fillRect(m_frame.intersected(exposed), m_background);
    for (const TilePtr& tile : m_tiles) {
        const QRectF frame = tile->frame();
        if (!frame.intersects(exposed))
            continue;
        p.save();
        // Keeps a tile from painting over its neighbours; the restore takes the clip away again,
        // along with whatever painter state the tile changed.
        p.setClipRect(frame);
        tile->paint(p, exposed.intersected(frame));
        p.restore();
        // Drawn after the restore, so the label is not clipped to the tile and can reach past a
        // small one. It scales with the zoom like the rest.
        if (int n = tile->m_annotation; n != 0) {
            p.save();
            QFont font = p.font();
            font.setBold(true);
            font.setPointSizeF(40);
            p.setFont(font);
            const QRectF label(frame.x() + 5, frame.y(), 80, 50);
            p.setPen(Qt::black);
            // A black copy one point down and right, under the green one, keeps the number
            // readable on a light or a dark tile.
            p.drawText(label.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(n));
            p.setPen(Qt::green);
            p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, QString::number(n));
            p.restore();
        }
    }
    // Last, so that it lies above the tiles, with the painter still in content coordinates.
    paintOverlay(p, exposed);
}

// --- TiledScrollViewDataSource ---------------------------------------------------------------

QSizeF TiledScrollViewDataSource::contentSizeForScale(TiledScrollView& view, float) {
    // contentSize() includes the live zoom, so when didEndZooming asks, the default is the size as
    // it is shown at that moment.
    return view.contentSize();
}

// --- TiledScrollView -------------------------------------------------------------------------

TiledScrollView::TiledScrollView(IScheduler& scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), m_scheduler(scheduler) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport()->grabGesture(Qt::PinchGesture);
    m_container = new TileContainer(viewport());
    m_container->setGeometry(viewport()->rect());
    m_container->show();
    setKineticScrolling(true);
}

TiledScrollView::~TiledScrollView() {
    // The scheduled callbacks capture this, so none may stay pending. The queued call of
    // requestLayout needs no such care: Qt drops it together with its context object.
    for (IScheduler::TaskId* task :
         {&m_wheelScrollEnd, &m_wheelZoomEnd, &m_animationEnd, &m_decelerate}) {
        if (*task != IScheduler::kNoTask)
            m_scheduler.Cancel(*task);
    }
}

// Only resets and stores the tile; the caller must also take it out of the container.
void TiledScrollView::recycle(const TilePtr& tile) {
    tile->resetForReuse();
    m_reusable.push_back(tile);
}

void TiledScrollView::setTileContainerView(TileContainer* container) {
    if (container == nullptr || container == m_container)
        return;
    TileContainer* old = m_container;
    const std::vector<TilePtr> tiles = old->tiles();
    for (const TilePtr& tile : tiles) {
        if (!tiled_scroll_view::IsManaged(*tile))
            continue;
        recycle(tile);
        old->removeTile(tile.get());
    }
    old->hide();
    // Deleted from the event loop rather than here, in case a call into the old container is still
    // on the stack.
    old->deleteLater();
    m_container = container;
    container->setParent(viewport());
    container->setGeometry(viewport()->rect());
    container->setPlacement(m_offset, m_zoomScale);
    container->show();
    requestLayout();
}

TilePtr TiledScrollView::dequeReusableTile() {
    if (m_reusable.empty())
        return nullptr;
    // The tile recycled last is handed out first. With none left the result is null, and the data
    // source has to build a tile itself.
    TilePtr tile = std::move(m_reusable.back());
    m_reusable.pop_back();
    return tile;
}

void TiledScrollView::reloadData() {
    const std::vector<TilePtr> tiles = m_container->tiles();
    for (const TilePtr& tile : tiles) {
        if (!tiled_scroll_view::IsManaged(*tile))
            continue;
        recycle(tile);
        m_container->removeTile(tile.get());
    }
    // layoutTiles asks only for cells outside this stored range. Left as it was, the range would
    // make it skip the cells whose tiles were just removed.
    m_firstRow = m_firstCol = kEmptyFirst;
    m_lastRow = m_lastCol = kEmptyLast;
    requestLayout();
}

void TiledScrollView::reloadDataWithNewContentSize(const QSizeF& size) {
    setContentSize(size);
    reloadData();
}

std::vector<TilePtr> TiledScrollView::visibleTiles() const {
    std::vector<TilePtr> out;
    for (const TilePtr& tile : m_container->tiles()) {
        if (tiled_scroll_view::IsManaged(*tile))
            out.push_back(tile);
    }
    return out;
}

void TiledScrollView::invalidateRect(const QRectF& r) {
    // The rectangle is in unzoomed content points, like the frames. The loop runs over a copy, so
    // a refresh that changes the container's list cannot upset it.
    const std::vector<TilePtr> tiles = m_container->tiles();
    for (const TilePtr& tile : tiles) {
        if (tiled_scroll_view::IsManaged(*tile) && tile->frame().intersects(r))
            tile->refresh();
    }
}

QSizeF TiledScrollView::contentSize() const { return m_contentSize * m_zoomScale; }

void TiledScrollView::setContentSize(const QSizeF& size) {
    // The size is given at the current live zoom and stored without it: 3000 at zoom 1.5 is kept
    // as 2000, and contentSize() returns 3000 again.
    m_contentSize = m_zoomScale != 0 ? size / m_zoomScale : size;
    m_container->setContentFrame(QRectF(QPointF(0, 0), m_contentSize));
    syncBars();
    requestLayout();
}

QRectF TiledScrollView::bounds() const { return QRectF(m_offset, QSizeF(viewport()->size())); }

void TiledScrollView::setContentOffset(const QPointF& offset) {
    QPointF p = offset;
    // Only the near edges are held here. The far edges are not limited, so callers that want that
    // pass the point through limitToRange first.
    if (!m_bounces) {
        if (p.x() <= 0)
            p.setX(0);
        if (p.y() <= 0)
            p.setY(0);
    }
    // m_clampOffset is a lower bound, applied after the one at zero, so a positive clamp wins over
    // it.
    if (m_clamped) {
        p.setX(std::max(p.x(), m_clampOffset.x()));
        p.setY(std::max(p.y(), m_clampOffset.y()));
    }
    applyOffset(p);
}

void TiledScrollView::setContentOffset(const QPointF& offset, bool animated) {
    const QPointF before = m_offset;
    setContentOffset(offset);
    // An offset that did not change reports no end, so a caller must not wait for the callback.
    if (!animated || m_offset == before)
        return;
    // No animation on the desktop: the offset is there at once, and the end is reported on the
    // next turn of the loop, as an animation's end would be.
    if (m_animationEnd != IScheduler::kNoTask)
        m_scheduler.Cancel(m_animationEnd);
    m_animationEnd = m_scheduler.After(0, [this] {
        // Cleared before the delegate is called, which may start another animated scroll and store
        // a new id here.
        m_animationEnd = IScheduler::kNoTask;
        if (m_delegate)
            m_delegate->tiledScrollViewDidEndScrollingAnimation(*this);
    });
}

void TiledScrollView::scrollRectToVisible(const QRectF& r, bool animated) {
    const QSizeF view = viewport()->size();
    QPointF p = m_offset;
    // A rectangle taller than the view is aligned at its top; otherwise the offset moves just far
    // enough. In a view 600 high at offset 0, a rectangle from 700 to 800 gives 800 - 600 = 200.
    // The horizontal axis works the same way.
    if (r.height() > view.height() || r.top() < p.y())
        p.setY(r.top());
    else if (r.bottom() > p.y() + view.height())
        p.setY(r.bottom() - view.height());
    if (r.width() > view.width() || r.left() < p.x())
        p.setX(r.left());
    else if (r.right() > p.x() + view.width())
        p.setX(r.right() - view.width());
    setContentOffset(limitToRange(p), animated);
}

void TiledScrollView::applyOffset(const QPointF& offset) {
    if (offset == m_offset)
        return;
    m_offset = offset;
    // The placement, the bars and the tiles are brought up to date before the delegate is told, so
    // it sees a consistent view and may scroll again from its callback.
    m_container->setPlacement(m_offset, m_zoomScale);
    syncBars();
    layoutTiles();
    if (m_delegate)
        m_delegate->tiledScrollViewDidScroll(*this);
}

QPointF TiledScrollView::maxOffset() const {
    const QSizeF content = contentSize();
    const QSizeF view = viewport()->size();
    return QPointF(std::max(0.0, content.width() - view.width()),
                   std::max(0.0, content.height() - view.height()));
}

QPointF TiledScrollView::limitToRange(const QPointF& p) const {
    const QPointF most = maxOffset();
    // maxOffset is at least 0 on both axes, so the bounds given to clamp are in order even when
    // the content is smaller than the view.
    return QPointF(std::clamp(p.x(), 0.0, most.x()), std::clamp(p.y(), 0.0, most.y()));
}

void TiledScrollView::syncBars() {
    // The bars (shown or not) carry the range, so that dragging a shown bar scrolls.
    m_syncingBars = true;
    const QPointF most = maxOffset();
    const QSize view = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // Scroll bars count in ints: a larger offset is held at the greatest int, and a negative one
    // shows as 0.
    const auto toInt = [](double d) {
        return int(std::clamp(std::lround(d), 0L, long(std::numeric_limits<int>::max())));
    };
    // The range goes before the value, because a bar cuts its value to the range it has at that
    // moment.
    h->setRange(0, toInt(most.x()));
    h->setPageStep(std::max(1, view.width()));
    h->setSingleStep(int(kLineStep));
    h->setValue(toInt(m_offset.x()));
    v->setRange(0, toInt(most.y()));
    v->setPageStep(std::max(1, view.height()));
    v->setSingleStep(int(kLineStep));
    v->setValue(toInt(m_offset.y()));
    m_syncingBars = false;
}

void TiledScrollView::scrollContentsBy(int, int) {
    // syncBars lands here too when it moves a bar. Without the flag the bar's whole number would
    // replace the exact offset, turning 10.4 into 10.
    if (m_syncingBars)
        return;
    // A bar moved (dragged by the user): follow it.
    setContentOffset(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void TiledScrollView::requestLayout() {
    // Requests made before the layout runs are merged into one.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A scroll, a resize or a paint may have laid the tiles out already and cleared the
            // flag, which makes this call needless.
            if (m_layoutPending)
                layoutTiles();
        },
        Qt::QueuedConnection);
}

void TiledScrollView::placeContainer() {
    m_container->setGeometry(viewport()->rect());
    m_container->setPlacement(m_offset, m_zoomScale);
}

// First recycles the tiles that left the view, then asks the data source for the cells that came
// into it. The order matters: the tiles just freed are ready for dequeReusableTile while the new
// cells are being filled.
void TiledScrollView::layoutTiles() {
    m_layoutPending = false;
    const QRectF b = bounds();
    const double zoom = m_zoomScale;
    // A copy, because removeTile changes the container's list during the loop.
    const std::vector<TilePtr> tiles = m_container->tiles();
    for (const TilePtr& tile : tiles) {
        if (!tiled_scroll_view::IsManaged(*tile))
            continue;
        const QRectF f = tile->frame();
        // Frames are unzoomed and the bounds are not: at zoom 1.5 a 256-point tile at x 256 is
        // compared as starting at 384 and being 384 wide.
        const QRectF inView(f.topLeft() * zoom, f.size() * zoom);
        if (!inView.intersects(b)) {
            recycle(tile);
            m_container->removeTile(tile.get());
        }
    }
    const double sw = m_tileSize.width() * zoom;
    const double sh = m_tileSize.height() * zoom;
    // Written as a negation so that NaN is refused as well; the divisions below need positive tile
    // sizes.
    if (!(sw > 0) || !(sh > 0) || b.isEmpty())
        return;
    const QSizeF container = m_contentSize * zoom;
    // Row and column numbers are ints: a content too large for them is cut at the limit rather
    // than overflowing.
    const auto toIndex = [](double d) {
        return int(std::clamp(d, -2147483648.0, 2147483647.0));
    };
    // This is the last index, not a count: a content 1000 high with 256-point tiles gives 3, for
    // rows 0 to 3. At exactly 1024 it gives 4, so the data source can be asked for a row past the
    // content and may answer null.
    const int maxRow = std::max(1, toIndex(std::floor(container.height() / sh)));
    const int maxCol = std::max(1, toIndex(std::floor(container.width() / sw)));
    const int firstRow = std::max(0, toIndex(std::floor(b.y() / sh)));
    const int firstCol = std::max(0, toIndex(std::floor(b.x() / sw)));
    // The 1 taken off leaves out a row that only touches the lower edge: a view from 0 to 512 with
    // 256-point tiles gives 511 / 256, so row 1 is the last.
    const int lastRow = std::min(toIndex(std::floor((b.bottom() - 1) / sh)), maxRow);
    const int lastCol = std::min(toIndex(std::floor((b.right() - 1) / sw)), maxCol);
    if (m_dataSource != nullptr) {
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int col = firstCol; col <= lastCol; ++col) {
                // Cells inside the range of the last layout are not asked for again. If that
                // covered rows 0 to 2 and the view now needs 1 to 3 in the same columns, only row
                // 3 is requested. A cell answered with null therefore stays empty while it remains
                // in the range.
                const bool missing = row < m_firstRow || col < m_firstCol || row > m_lastRow ||
                                     col > m_lastCol;
                if (!missing)
                    continue;
                // Gets the scale settled by finished zooms; a live zoom is not part of it.
                TilePtr tile = m_dataSource->tileForRow(*this, row, col, m_currentScale);
                if (!tile)
                    continue;
                // The data source's own tag bits are kept; only the managed bit is added.
                tile->setTag(int32_t(uint32_t(tile->tag()) | kManagedTileBit));
                tile->setFrame(QRectF(m_tileSize.width() * col, m_tileSize.height() * row,
                                      m_tileSize.width(), m_tileSize.height()));
                m_container->addTileAtBack(tile);
            }
        }
    }
    m_firstRow = firstRow;
    m_firstCol = firstCol;
    m_lastRow = lastRow;
    m_lastCol = lastCol;
}

bool TiledScrollView::showsVerticalScrollIndicator() const {
    return verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void TiledScrollView::setShowsVerticalScrollIndicator(bool on) {
    // A bar that is switched off still gets its range and value from syncBars.
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool TiledScrollView::showsHorizontalScrollIndicator() const {
    return horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void TiledScrollView::setShowsHorizontalScrollIndicator(bool on) {
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TiledScrollView::setKineticScrolling(bool on) {
    m_kinetic = on;
    if (!on)
        stopDecelerating();
}

void TiledScrollView::stopDecelerating() {
    if (m_decelerate == IScheduler::kNoTask)
        return;
    // The id is cleared before the delegate hears of the end, and with no coasting under way the
    // delegate hears nothing.
    m_scheduler.Cancel(m_decelerate);
    m_decelerate = IScheduler::kNoTask;
    if (m_delegate)
        m_delegate->tiledScrollViewDidEndDecelerating(*this);
}

void TiledScrollView::decelerationStep() {
    const QPointF before = m_offset;
    // The velocity is the pointer's, in points per millisecond, so the offset moves against it.
    // Each step scales it by kDecelerationRate and schedules the next one, so there is one pending
    // step at most.
    userScrollTo(m_offset - m_velocity * double(kDecelerationStepMs));
    m_velocity *= kDecelerationRate;
    const double speed = std::hypot(m_velocity.x(), m_velocity.y());
    // An offset that did not move means that the edge was reached; the coasting ends there instead
    // of running on until the speed has died away.
    if (m_offset == before || speed < kMinimumCoastSpeed) {
        m_decelerate = IScheduler::kNoTask;
        if (m_delegate)
            m_delegate->tiledScrollViewDidEndDecelerating(*this);
        return;
    }
    m_decelerate = m_scheduler.After(kDecelerationStepMs, [this] { decelerationStep(); });
}

void TiledScrollView::setZoomScale(double scale, const QPointF& anchor) {
    // The inner min keeps the lower bound from exceeding the upper one, which std::clamp does not
    // allow.
    const double s = std::clamp(scale, std::min(m_minZoom, m_maxZoom), m_maxZoom);
    if (s == m_zoomScale)
        return;
    // Keep the content point under the anchor where it is.
    const QPointF content = (m_offset + anchor) / m_zoomScale;
    m_zoomScale = s;
    m_container->setPlacement(m_offset, m_zoomScale);
    syncBars();
    // The content point was taken with the old zoom, before m_zoomScale changed. At zoom 1, offset
    // 100 and anchor 50 it is 150; at zoom 2 the target is 300 - 50 = 250, so 150 stays under the
    // anchor. Near the content's edges the limit wins and the point shifts.
    const QPointF target = limitToRange(content * s - anchor);
    if (target != m_offset) {
        setContentOffset(target);
    } else {
        // Without a new offset applyOffset does not run, yet the zoom alone changes which cells
        // are in view.
        layoutTiles();
    }
    if (m_delegate)
        m_delegate->tiledScrollViewDidZoom(*this);
}

void TiledScrollView::didEndZooming(double scale) {
    m_zooming = false;
    // A change of up to 1 percent is not worth new tiles: the live factor stays in m_zoomScale,
    // and the delegate is not told of an end.
    if (std::fabs(scale - 1.0) <= 0.01)
        return;
    m_currentScale = float(m_currentScale * scale);
    const QPointF offset = m_offset;
    // Read before the zoom is reset: 2000 points at a live zoom of 1.5 read as 3000 here, and
    // setContentSize then stores 3000 at zoom 1.
    QSizeF size = contentSize();
    if (m_dataSource && m_dataSource->respondsToContentSizeForScale())
        size = m_dataSource->contentSizeForScale(*this, m_currentScale);
    // The limits apply to the live zoom, which starts again from 1. With a maximum of 4, a zoom to
    // 2 leaves 2, so the total still ends at 4.
    m_maxZoom /= scale;
    m_minZoom /= scale;
    const bool liveZoomChanged = m_zoomScale != 1.0;
    m_zoomScale = 1.0;
    m_container->setPlacement(m_offset, m_zoomScale);
    // The offset already includes the live zoom, so the same value still fits once the factor has
    // moved into the scale.
    setContentOffset(offset);
    setContentSize(size);
    reloadData();
    if (m_delegate && liveZoomChanged)
        m_delegate->tiledScrollViewDidZoom(*this);
    if (m_delegate)
        m_delegate->tiledScrollViewDidEndZooming(*this, float(scale));
}

void TiledScrollView::scrollToTop() {
    if (!m_scrollsToTop)
        return;
    // A refusal by the delegate leaves the offset alone, and no scroll to the top is reported.
    if (m_delegate && !m_delegate->tiledScrollViewShouldScrollToTop(*this))
        return;
    setContentOffset(QPointF(m_offset.x(), 0));
    if (m_delegate)
        m_delegate->tiledScrollViewDidScrollToTop(*this);
}

TiledScrollView::Hit TiledScrollView::hitTest(const QPointF& p) const {
    Hit hit;
    if (!QRectF(viewport()->rect()).contains(p))
        return hit;
    hit.kind = HitKind::Container;
    // Tiles are looked up only if the container has gesture recognizers; without them a point
    // inside the view hits the container.
    if (!m_container->hasGestureRecognizers())
        return hit;
    const QPointF c = m_container->mapToContent(p);
    const auto& tiles = m_container->tiles();
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        if ((*it)->frame().contains(c)) {
            hit.kind = HitKind::Tile;
            hit.tile = *it;
            break;
        }
    }
    return hit;
}

bool TiledScrollView::touchesShouldCancelInContentView(QWidget* view) {
    return m_delegate ? m_delegate->shouldCancelTouchesForContentView(*this, view) : true;
}

void TiledScrollView::annotateTile(Tile& tile) {
    // A tile keeps its first number when it is annotated again; it is only repainted.
    if (tile.m_annotation == 0)
        tile.m_annotation = ++tiled_scroll_view::g_annotationCounter;
    tile.setNeedsDisplay();
}

bool TiledScrollView::event(QEvent* event) {
    return QAbstractScrollArea::event(event);
}

bool TiledScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        // A paint can come before the queued layout, and would then show gaps where tiles are
        // still due.
        if (m_layoutPending)
            layoutTiles();
        break;
    case QEvent::Gesture:
    case QEvent::NativeGesture: {
        // A touch screen's or a touchpad's pinch: scale live about its centre, the zoom end at
        // its release.
        const zoomgestures::ZoomStep z = zoomgestures::Read(event, *viewport(), m_zooming);
        if (z.step == zoomgestures::Step::kLive) {
            m_zooming = true;
            // Each live step multiplies the zoom reached so far, so m_zoomScale holds the product
            // of the gesture's steps, and that is what the end hands to didEndZooming.
            setZoomScale(m_zoomScale * z.factor, z.at);
        } else if (z.step == zoomgestures::Step::kEnd) {
            didEndZooming(m_zoomScale);
        }
        if (z.taken)
            return true;
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TiledScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The container takes the new size first, then the bars their new range, and the layout last
    // fills the cells that a larger view uncovers.
    placeContainer();
    syncBars();
    layoutTiles();
}

// User input stays between 0 and maxOffset() even where m_bounces would let a direct
// setContentOffset go further.
void TiledScrollView::userScrollTo(const QPointF& p) { setContentOffset(limitToRange(p)); }

void TiledScrollView::keyPressEvent(QKeyEvent* event) {
    const QSizeF view = viewport()->size();
    // A page leaves one kLineStep of the previous content in view; in a very low view it is still
    // one whole step.
    const double page = std::max(kLineStep, view.height() - kLineStep);
    QPointF p = m_offset;
    switch (event->key()) {
    case Qt::Key_Up:
        p.ry() -= kLineStep;
        break;
    case Qt::Key_Down:
        p.ry() += kLineStep;
        break;
    case Qt::Key_Left:
        p.rx() -= kLineStep;
        break;
    case Qt::Key_Right:
        p.rx() += kLineStep;
        break;
    case Qt::Key_PageUp:
        p.ry() -= page;
        break;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        p.ry() += page;
        break;
    case Qt::Key_Home:
        // If this test passes, scrollToTop asks the delegate once more. Otherwise Home is treated
        // as a plain key scroll to y 0, without the scroll-to-top callback.
        if (m_scrollsToTop && (!m_delegate || m_delegate->tiledScrollViewShouldScrollToTop(*this))) {
            scrollToTop();
            return;
        }
        p.setY(0);
        break;
    case Qt::Key_End:
        p.setY(maxOffset().y());
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    setContentOffset(limitToRange(p), true);
}

void TiledScrollView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches == 0)
            return;
        m_zooming = true;
        // The factor is a power, so notches add up evenly: two give 1.21, and one back divides by
        // 1.1. Fractions of a notch from finer devices work as well.
        setZoomScale(m_zoomScale * std::pow(tiled_scroll_view::kWheelZoomNotch, notches),
                     event->position());
        if (m_wheelZoomEnd != IScheduler::kNoTask)
            m_scheduler.Cancel(m_wheelZoomEnd);
        // A wheel has no release, so a pause of kWheelZoomEndMs counts as the end; each further
        // event starts the wait again.
        m_wheelZoomEnd = m_scheduler.After(kWheelZoomEndMs, [this] {
            m_wheelZoomEnd = IScheduler::kNoTask;
            endWheelZoom();
        });
        event->accept();
        return;
    }
    QPointF delta;
    // Exact pixel distances are preferred where the device gives them. Otherwise 120 units make 60
    // points, so an event of 30 units scrolls 15.
    if (!event->pixelDelta().isNull()) {
        delta = QPointF(event->pixelDelta());
    } else {
        delta = QPointF(event->angleDelta()) / 120.0 * tiled_scroll_view::kWheelNotch;
    }
    // Shift swaps the axes, so that a plain vertical wheel scrolls sideways.
    if (event->modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    // No pending end means that this event opens a new series, so the delegate hears of one start
    // per series and not per event.
    if (m_wheelScrollEnd == IScheduler::kNoTask && m_delegate)
        m_delegate->tiledScrollViewWillBeginDragging(*this);
    userScrollTo(m_offset - delta);
    if (m_wheelScrollEnd != IScheduler::kNoTask)
        m_scheduler.Cancel(m_wheelScrollEnd);
    m_wheelScrollEnd = m_scheduler.After(kWheelScrollEndMs, [this] {
        m_wheelScrollEnd = IScheduler::kNoTask;
        endWheelScroll();
    });
    event->accept();
}

void TiledScrollView::endWheelScroll() {
    // The false says that no coasting follows a wheel scroll.
    if (m_delegate)
        m_delegate->tiledScrollViewDidEndDragging(*this, false);
}

void TiledScrollView::endWheelZoom() {
    // A pinch may have ended the zoom in the meantime, which clears m_zooming; its factor must not
    // be applied twice.
    if (m_zooming)
        didEndZooming(m_zoomScale);
}

void TiledScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A press stops the coasting where it stands.
    stopDecelerating();
    m_dragLast = event->position();
    m_dragTrail.clear();
    // The press is the first sample of the trail, so a single move is enough to work out a speed.
    m_dragTrail.emplace_back(m_scheduler.NowMs(), m_dragLast);
    m_dragPressed = true;
    m_dragging = false;
    m_dragAxis = 0;
    event->accept();
}

void TiledScrollView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragPressed) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    QPointF delta = event->position() - m_dragLast;
    m_dragLast = event->position();
    if (!m_dragging) {
        m_dragging = true;
        // The first move decides the axis for the whole drag: (5, 2) locks it to horizontal, and a
        // tie goes to vertical.
        if (m_directionalLock)
            m_dragAxis = std::fabs(delta.x()) > std::fabs(delta.y()) ? 1 : 2;
        if (m_delegate)
            m_delegate->tiledScrollViewWillBeginDragging(*this);
    }
    if (m_dragAxis == 1)
        delta.setY(0);
    else if (m_dragAxis == 2)
        delta.setX(0);
    // Against the pointer's movement, so that the content follows it.
    userScrollTo(m_offset - delta);
    const int64_t now = m_scheduler.NowMs();
    // The trimming below keeps at least two samples, which the speed at release needs.
    m_dragTrail.emplace_back(now, event->position());
    // Only the last tenth of a second tells the speed at release.
    while (m_dragTrail.size() > 2 && now - m_dragTrail.front().first > 100)
        m_dragTrail.erase(m_dragTrail.begin());
}

void TiledScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragPressed || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragPressed = false;
    if (!m_dragging)
        return;
    m_dragging = false;
    m_velocity = QPointF();
    const int64_t now = m_scheduler.NowMs();
    // If the last move is more than 100 ms old, the pointer was held still before the release and
    // nothing coasts.
    if (m_kinetic && m_dragTrail.size() >= 2 && now - m_dragTrail.back().first <= 100) {
        const auto& [t0, p0] = m_dragTrail.front();
        const auto& [t1, p1] = m_dragTrail.back();
        if (t1 > t0) {
            // 120 points in 80 ms give 1.5 points per millisecond. Equal times leave the velocity
            // at zero rather than dividing by zero.
            m_velocity = (p1 - p0) / double(t1 - t0);
            if (m_dragAxis == 1)
                m_velocity.setY(0);
            else if (m_dragAxis == 2)
                m_velocity.setX(0);
        }
    }
    const bool coast = std::hypot(m_velocity.x(), m_velocity.y()) >= kMinimumCoastSpeed;
    // The delegate first learns that the drag is over and whether coasting follows, and only then
    // that it begins.
    if (m_delegate)
        m_delegate->tiledScrollViewDidEndDragging(*this, coast);
    if (!coast)
        return;
    if (m_delegate)
        m_delegate->tiledScrollViewWillBeginDecelerating(*this);
    m_decelerate = m_scheduler.After(kDecelerationStepMs, [this] { decelerationStep(); });
}

} // namespace grid
