// The header strip widget: a HeaderStrip shown over a widget. It paints the strip's cells
// itself (they are painted items, not widgets) and keeps one container widget over its whole
// area that every touch and click on the strip reaches; the grid view installs a
// touch-detecting view there. The content is virtual, as in the tiled scroll view, so a strip
// over 65,536 rows at a high zoom needs no widget of that size.
#pragma once

#include "app/sheet/grid/header-strip.h"

#include <QWidget>

class HeaderScrollView : public QWidget {
public:
    /// A strip with the frame `frame` (parent coordinates), horizontal for column headers, with
    /// a plain container widget.
    HeaderScrollView(const QRect& frame, bool horizontal, QWidget* parent = nullptr);
    ~HeaderScrollView() override;

    HeaderStrip& strip() { return m_strip; }
    const HeaderStrip& strip() const { return m_strip; }
    bool horizontal() const { return m_strip.horizontal(); }

    HeaderScrollViewDataSource* dataSource() const { return m_strip.dataSource(); }
    void setDataSource(HeaderScrollViewDataSource* source) { m_strip.setDataSource(source); }

    /// The widget every touch on the strip goes to; the strip owns it.
    QWidget* tileContainerView() const { return m_container; }
    /// Installs `container` (the strip takes it; the old one is deleted) over the strip's area;
    /// every cell goes to the reuse set and the next layout asks again for what is visible.
    void setTileContainerView(QWidget* container);
    /// What a touch at `p` (widget coordinates) reaches: the container inside the bounds,
    /// otherwise nothing.
    QWidget* hitTest(const QPointF& p) const;
    /// A point of the container widget (or of this widget) in content coordinates.
    QPointF mapToContent(const QPointF& p) const { return m_strip.mapViewToContainer(p); }
    /// A content point where it shows on the container widget (or on this widget).
    QPointF mapFromContent(const QPointF& p) const {
        return m_strip.mapRectToView(QRectF(p, QSizeF())).topLeft();
    }

    // The scroll view's calls, forwarded to the strip.
    QSizeF contentSize() const { return m_strip.contentSize(); }
    void setContentSize(const QSizeF& size) { m_strip.setContentSize(size); }
    QPointF contentOffset() const { return m_strip.contentOffset(); }
    void setContentOffset(const QPointF& offset) { m_strip.setContentOffset(offset); }
    double zoomScale() const { return m_strip.zoomScale(); }
    void setZoomScale(double zoom) { m_strip.setZoomScale(zoom); }
    double minimumZoomScale() const { return m_strip.minimumZoomScale(); }
    void setMinimumZoomScale(double zoom) { m_strip.setMinimumZoomScale(zoom); }
    double maximumZoomScale() const { return m_strip.maximumZoomScale(); }
    void setMaximumZoomScale(double zoom) { m_strip.setMaximumZoomScale(zoom); }
    /// The live stretch along the strip's axis (HeaderStrip::setStretch); repaints.
    double stretch() const { return m_strip.stretch(); }
    void setStretch(double stretch);
    void reloadData() { m_strip.reloadData(); }
    void reloadDataWithNewContentSize(const QSizeF& size) {
        m_strip.reloadDataWithNewContentSize(size);
    }
    /// `r` in content coordinates.
    void refreshRect(const QRectF& r) { m_strip.refreshRect(r); }
    /// The widget area to repaint for `r` (widget coordinates, possibly unbounded): within a
    /// pixel of `bounds`, with a pixel of margin; empty when nothing of it is shown.
    static QRect repaintRect(const QRectF& r, const QSize& bounds);
    /// Runs a pending layout pass now.
    void layoutIfNeeded();

    // Settings the grid view gives a strip; a strip never scrolls by itself, so they are kept
    // for whoever reads them.
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool on) { m_scrollsToTop = on; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool on) { m_bounces = on; }
    bool userScrollingEnabled() const { return m_userScrolling; }
    void setUserScrollingEnabled(bool on) { m_userScrolling = on; }
    bool clipsToBounds() const { return m_clips; }
    void setClipsToBounds(bool on) { m_clips = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestLayout();
    void placeContainer();

    HeaderStrip m_strip;
    QWidget* m_container = nullptr;
    bool m_layoutQueued = false;
    bool m_scrollsToTop = true;
    bool m_bounces = true;
    bool m_userScrolling = true;
    bool m_clips = true;
};
