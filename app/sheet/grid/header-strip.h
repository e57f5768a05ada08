// What a header strip is, without the widget: the visible span along one axis filled with
// reusable header cells asked from a data source. The strip keeps only the cells that meet
// its bounds; a cell that leaves them goes to the reuse set, and a layout pass asks the data
// source only for the parts of the visible span that no cell covers, so scrolling by less
// than a cell asks for nothing.
//
// Coordinates follow a scroll view's: the content offset and the bounds are in the strip's
// points; the cells' frames are in container coordinates, which the zoom scale maps to the
// strip's (container point x zoom = strip point). Along the axis means x and widths for a
// horizontal (column) strip, y and heights for a vertical (row) strip. Main thread only.
#pragma once

#include "app/sheet/grid/header-label.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

class HeaderStrip;

/// Feeds a strip with cells; the spreadsheet screen's label caches answer it.
class HeaderScrollViewDataSource {
public:
    virtual ~HeaderScrollViewDataSource() = default;
    /// The cell covering `location` (container points along the strip's axis), its frame set
    /// along the axis; the strip sets the thickness across. Never null. A cell whose frame
    /// reaches past the content's end ends the strip's layout pass.
    virtual HeaderLabelPtr cellForPixelLocation(HeaderStrip& strip, float location) = 0;
    /// Updates the cell's selection backgrounds after the selection moved.
    virtual void refreshCell(HeaderStrip& strip, HeaderLabel& cell) = 0;
};

class HeaderStrip {
public:
    explicit HeaderStrip(bool horizontal);
    /// Cells may outlive the strip in other hands: they stop calling back to it.
    ~HeaderStrip();
    HeaderStrip(const HeaderStrip&) = delete;
    HeaderStrip& operator=(const HeaderStrip&) = delete;

    bool horizontal() const { return m_horizontal; }
    HeaderScrollViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(HeaderScrollViewDataSource* source) { m_dataSource = source; }

    // The scroll state, in the strip's points.
    QSizeF contentSize() const { return m_contentSize; }
    /// Sets the content size; the container's frame becomes (0, 0, size / zoom).
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_offset; }
    /// Moves the visible part and asks for layout (no limits: the grid view sets the offset).
    void setContentOffset(const QPointF& offset);
    /// The visible part's size (the widget's size).
    QSizeF boundsSize() const { return m_boundsSize; }
    void setBoundsSize(const QSizeF& size);
    /// (content offset, bounds size).
    QRectF bounds() const { return QRectF(m_offset, m_boundsSize); }
    double zoomScale() const { return m_zoom; }
    void setZoomScale(double zoom);
    double minimumZoomScale() const { return m_minZoom; }
    void setMinimumZoomScale(double zoom) { m_minZoom = zoom; }
    double maximumZoomScale() const { return m_maxZoom; }
    void setMaximumZoomScale(double zoom) { m_maxZoom = zoom; }
    /// The container's frame: (0, 0, content size at zoom 1).
    QRectF containerFrame() const { return m_containerFrame; }

    /// A live stretch along the strip's axis only, about the start of its bounds: while the grid
    /// beside it is pinched, a strip point p shows at (p - content offset) x stretch along the
    /// axis, so the cells follow the grid's rows or columns without being laid out again. 1
    /// when no zoom is under way; a stretch below 1 shows more of the content, which the layout
    /// pass fills.
    double stretch() const { return m_stretch; }
    void setStretch(double stretch);
    /// A point of the strip's widget (its bounds' origin at 0) to container coordinates, and a
    /// container rectangle to the widget's coordinates, with the zoom and the stretch.
    QPointF mapViewToContainer(const QPointF& p) const;
    QRectF mapRectToView(const QRectF& r) const;

    /// The cells on screen, in the order they were added.
    const std::vector<HeaderLabelPtr>& cells() const { return m_cells; }
    size_t reusableCellCount() const { return m_reusable.size(); }
    /// A cell taken out of the reuse set, or null when it is empty.
    HeaderLabelPtr dequeReusableCell();
    /// Every cell to the reuse set; the next layout asks for everything visible again.
    void reloadData();
    /// Takes the current zoom Z into the limits (min x Z, max x Z), sets the zoom to 1, sets the
    /// content size and reloads.
    void reloadDataWithNewContentSize(const QSizeF& size);
    /// Sends refreshCell for every cell whose span along the axis overlaps `r`'s (container
    /// coordinates), then asks for layout.
    void refreshRect(const QRectF& r);

    /// The layout pass: recycles the cells that left the bounds and fills the uncovered part of
    /// the visible span. Returns how many cells the data source was asked for.
    int layoutSubviews();
    bool layoutPending() const { return m_layoutPending; }
    /// Told whenever the strip wants a layout pass (the widget runs it before painting).
    std::function<void()> layoutRequested;
    /// Told of each part of the container (container coordinates) that must be painted again.
    std::function<void(const QRectF&)> repaintRequested;

    /// Strip points to container points and back.
    QPointF mapToContainer(const QPointF& p) const;
    QRectF mapRectFromContainer(const QRectF& r) const;

private:
    void requestLayout();
    void recycle(const HeaderLabelPtr& cell);
    void adopt(const HeaderLabelPtr& cell);
    double along(const QPointF& p) const { return m_horizontal ? p.x() : p.y(); }
    double along(const QSizeF& s) const { return m_horizontal ? s.width() : s.height(); }

    bool m_horizontal;
    HeaderScrollViewDataSource* m_dataSource = nullptr;
    QSizeF m_contentSize;
    QPointF m_offset;
    QSizeF m_boundsSize;
    double m_zoom = 1.0, m_minZoom = 1.0, m_maxZoom = 1.0;
    double m_stretch = 1.0;
    QRectF m_containerFrame;
    std::vector<HeaderLabelPtr> m_cells;
    std::vector<HeaderLabelPtr> m_reusable;
    bool m_layoutPending = false;
};
