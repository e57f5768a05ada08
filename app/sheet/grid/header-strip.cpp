/*
 * Keeps cells for the visible span of a row or column strip. Geometry setters mark a layout as
 * pending and notify the owner; layoutSubviews later moves cells that left the view to a reuse set
 * and asks the data source to fill the gaps. Cell frames are in container coordinates; multiplying
 * by the zoom, subtracting the offset and stretching along the axis gives view coordinates. A
 * cell's displayRequested is set on adoption and cleared on recycling, so a reusable cell no
 * longer calls the strip.
 */
#include "app/sheet/grid/header-strip.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A span's end truncated to an integer; a cell framed to the largest float (the data source's
// "no header information") saturates instead of overflowing.
long Truncated(double v) {
    // The negated test also sends NaN to the low end. Values in range are cut toward zero, so 99.9
    // gives 99.
    if (!(v > -9.0e15))
        return -9000000000000000L;
    if (v > 9.0e15)
        return 9000000000000000L;
    return long(v);
}

} // namespace

HeaderStrip::HeaderStrip(bool horizontal) : m_horizontal(horizontal) {
    m_reusable.reserve(5);
}

HeaderStrip::~HeaderStrip() {
    // Cells are shared and may outlive the strip, whose address their callbacks hold.
    for (const HeaderLabelPtr& cell : m_cells)
        cell->displayRequested = nullptr;
}

void HeaderStrip::requestLayout() {
    m_layoutPending = true;
    if (layoutRequested)
        layoutRequested();
}

void HeaderStrip::setContentSize(const QSizeF& size) {
    m_contentSize = size;
    const double zoom = m_zoom > 0 ? m_zoom : 1.0;
    m_containerFrame = QRectF(0, 0, size.width() / zoom, size.height() / zoom);
    requestLayout();
}

void HeaderStrip::setContentOffset(const QPointF& offset) {
    if (offset == m_offset)
        return;
    m_offset = offset;
    requestLayout();
}

void HeaderStrip::setBoundsSize(const QSizeF& size) {
    if (size == m_boundsSize)
        return;
    m_boundsSize = size;
    requestLayout();
}

void HeaderStrip::setZoomScale(double zoom) {
    if (!(zoom > 0) || zoom == m_zoom)
        return;
    // The container keeps its frame; what the strip shows of it grows or shrinks.
    m_zoom = zoom;
    m_contentSize = m_containerFrame.size() * zoom;
    requestLayout();
}

void HeaderStrip::setStretch(double stretch) {
    if (!(stretch > 0) || !std::isfinite(stretch) || stretch == m_stretch)
        return;
    m_stretch = stretch;
    requestLayout();
}

// Undoes the steps of mapRectToView in reverse order. For a horizontal strip with stretch 2,
// offset 100 and zoom 2, x 50 becomes 25, then 125, then 62.5.
QPointF HeaderStrip::mapViewToContainer(const QPointF& p) const {
    const QPointF unstretched =
        m_horizontal ? QPointF(p.x() / m_stretch, p.y()) : QPointF(p.x(), p.y() / m_stretch);
    return mapToContainer(unstretched + m_offset);
}

QRectF HeaderStrip::mapRectToView(const QRectF& r) const {
    const QRectF onStrip = mapRectFromContainer(r).translated(-m_offset);
    if (m_horizontal)
        return QRectF(onStrip.x() * m_stretch, onStrip.y(), onStrip.width() * m_stretch,
                      onStrip.height());
    return QRectF(onStrip.x(), onStrip.y() * m_stretch, onStrip.width(),
                  onStrip.height() * m_stretch);
}

QPointF HeaderStrip::mapToContainer(const QPointF& p) const {
    const double zoom = m_zoom > 0 ? m_zoom : 1.0;
    return p / zoom;
}

QRectF HeaderStrip::mapRectFromContainer(const QRectF& r) const {
    return QRectF(r.topLeft() * m_zoom, r.size() * m_zoom);
}

HeaderLabelPtr HeaderStrip::dequeReusableCell() {
    if (m_reusable.empty())
        return nullptr;
    HeaderLabelPtr cell = std::move(m_reusable.back());
    m_reusable.pop_back();
    return cell;
}

void HeaderStrip::recycle(const HeaderLabelPtr& cell) {
    cell->resetForReuse();
    cell->displayRequested = nullptr;
    if (repaintRequested)
        repaintRequested(cell->frame());
    m_reusable.push_back(cell);
}

void HeaderStrip::adopt(const HeaderLabelPtr& cell) {
    // The cell reports in its own coordinates. Its frame is read at the time of the call, so a
    // later move is taken into account.
    cell->displayRequested = [this](HeaderLabel& c, const QRectF& r) {
        if (repaintRequested)
            repaintRequested(r.translated(c.frame().topLeft()));
    };
    m_cells.push_back(cell);
    if (repaintRequested)
        repaintRequested(cell->frame());
}

void HeaderStrip::reloadData() {
    const std::vector<HeaderLabelPtr> cells = std::move(m_cells);
    m_cells.clear();
    for (const HeaderLabelPtr& cell : cells)
        recycle(cell);
    requestLayout();
}

void HeaderStrip::reloadDataWithNewContentSize(const QSizeF& size) {
    const double z = m_zoom;
    // The new size is taken at zoom 1, so the zoom must change before setContentSize divides by
    // it.
    m_zoom = 1.0;
    m_minZoom *= z;
    m_maxZoom *= z;
    setContentSize(size);
    reloadData();
}

void HeaderStrip::refreshRect(const QRectF& r) {
    const double start = along(r.topLeft());
    const double end = start + along(r.size());
    // A copy: the data source may ask the strip for nothing, but it must not see the list
    // change under it either way.
    const std::vector<HeaderLabelPtr> cells = m_cells;
    for (const HeaderLabelPtr& cell : cells) {
        const double cs = along(cell->frame().topLeft());
        const double ce = cs + along(cell->frame().size());
        // Both ends count as inside, so a rectangle from 100 to 150 also refreshes a cell ending
        // at 100. The third test catches a rectangle that reaches past the cell on both sides.
        const bool startInside = start >= cs && start <= ce;
        const bool endInside = end >= cs && end <= ce;
        const bool covers = start <= cs && end >= ce;
        if ((startInside || endInside || covers) && m_dataSource != nullptr)
            m_dataSource->refreshCell(*this, *cell);
    }
    requestLayout();
}

int HeaderStrip::layoutSubviews() {
    m_layoutPending = false;
    const double zoom = m_zoom > 0 ? m_zoom : 1.0;
    // The visible part in container coordinates; a stretch shows less (or more) of the content
    // along the axis.
    const QSizeF shown = m_horizontal
                             ? QSizeF(m_boundsSize.width() / m_stretch, m_boundsSize.height())
                             : QSizeF(m_boundsSize.width(), m_boundsSize.height() / m_stretch);
    const QRectF b(m_offset / zoom, shown / zoom);
    // With no cell kept, these inverted limits fail both the early return and the skip test, so
    // the walk asks from the start of the span.
    long shownMin = LONG_MAX;
    long shownMax = LONG_MIN;
    // The loop erases from m_cells, so it walks a copy, which also keeps the cells alive
    // meanwhile.
    const std::vector<HeaderLabelPtr> cells = m_cells;
    for (const HeaderLabelPtr& cell : cells) {
        const QRectF f = cell->frame();
        if (f.intersects(b)) {
            shownMin = std::min(shownMin, Truncated(along(f.topLeft())));
            shownMax = std::max(shownMax, Truncated(along(f.topLeft()) + along(f.size())));
            continue;
        }
        m_cells.erase(std::find(m_cells.begin(), m_cells.end(), cell));
        recycle(cell);
    }
    const double spanStart = std::max(along(b.topLeft()), 0.0);
    const double spanEnd =
        std::min(along(m_containerFrame.size()), along(b.topLeft()) + along(b.size()));
    // The kept cells are taken as one unbroken run. With 0 to 400 kept, a view of 50 to 300
    // returns here; a view of 0 to 300 does not, but the walk then jumps to 401 and asks for
    // nothing.
    if (spanEnd < double(shownMax) && spanStart > double(shownMin))
        return 0;
    if (m_dataSource == nullptr)
        return 0;
    const double thickness = m_horizontal ? b.height() : b.width();
    int asked = 0;
    double location = spanStart;
    while (location < spanEnd) {
        if (location >= double(shownMin) && location <= double(shownMax)) {
            location = double(shownMax) + 1;
            continue;
        }
        HeaderLabelPtr cell = m_dataSource->cellForPixelLocation(*this, float(location));
        ++asked;
        if (!cell)
            break;
        const QRectF f = cell->frame();
        const double start = along(f.topLeft());
        const double length = along(f.size());
        // The data source decides position and length, the strip the thickness. This comes before
        // adopt, which requests a repaint of the final frame.
        cell->setFrame(m_horizontal ? QRectF(start, 0, length, thickness)
                                    : QRectF(0, start, thickness, length));
        adopt(cell);
        // The extra 1 steps past the cell's closing edge: after a cell from 0 to 200 the walk
        // continues at 201.
        const double next = start + length + 1;
        // A cell that does not move the walk on (no header information, or a cell before the
        // location) ends the pass rather than asking for the same place forever.
        if (!(next > location) || !std::isfinite(next))
            break;
        location = next;
    }
    return asked;
}
