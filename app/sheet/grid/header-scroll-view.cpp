#include "app/sheet/grid/header-scroll-view.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

HeaderScrollView::HeaderScrollView(const QRect& frame, bool horizontal, QWidget* parent)
    : QWidget(parent), m_strip(horizontal) {
    setGeometry(frame);
    m_strip.setBoundsSize(QSizeF(frame.size()));
    m_strip.layoutRequested = [this] { requestLayout(); };
    m_strip.repaintRequested = [this](const QRectF& r) {
        const QRect dirty = repaintRect(m_strip.mapRectToView(r), size());
        if (!dirty.isEmpty())
            update(dirty);
    };
    m_container = new QWidget(this);
    placeContainer();
    m_container->show();
}

QRect HeaderScrollView::repaintRect(const QRectF& r, const QSize& bounds) {
    // Clamped to the widget and a pixel beyond it before any integer conversion: a cell that
    // reaches past the content is framed to the largest float, and its rectangle must neither
    // overflow nor ask for more than the widget shows.
    const auto clamped = [](double v, double low, double high) {
        return std::isnan(v) ? low : std::clamp(v, low, high);
    };
    const double w = std::max(bounds.width(), 0);
    const double h = std::max(bounds.height(), 0);
    const double left = std::floor(clamped(r.left(), -1, w + 1));
    const double top = std::floor(clamped(r.top(), -1, h + 1));
    const double right = std::ceil(clamped(r.left() + r.width(), -1, w + 1));
    const double bottom = std::ceil(clamped(r.top() + r.height(), -1, h + 1));
    // Wholly beyond the margin (or turned inside out): nothing of it is shown.
    if (right < left || bottom < top || left >= w + 1 || top >= h + 1 || right <= -1 ||
        bottom <= -1)
        return QRect();
    // A pixel of margin on every side for the unsmoothed lines at the cells' edges.
    return QRect(int(left) - 1, int(top) - 1, int(right - left) + 2, int(bottom - top) + 2);
}

HeaderScrollView::~HeaderScrollView() {
    // The strip goes after this widget's own parts: it must not call back into them.
    m_strip.layoutRequested = nullptr;
    m_strip.repaintRequested = nullptr;
}

void HeaderScrollView::placeContainer() {
    if (m_container != nullptr)
        m_container->setGeometry(rect());
}

void HeaderScrollView::setTileContainerView(QWidget* container) {
    if (container == nullptr || container == m_container)
        return;
    QWidget* old = m_container;
    m_container = container;
    container->setParent(this);
    placeContainer();
    container->show();
    if (old != nullptr) {
        old->hide();
        old->deleteLater();
    }
    m_strip.reloadData();
}

QWidget* HeaderScrollView::hitTest(const QPointF& p) const {
    return QRectF(rect()).contains(p) ? m_container : nullptr;
}

void HeaderScrollView::requestLayout() {
    update();
    if (m_layoutQueued)
        return;
    m_layoutQueued = true;
    QPointer<HeaderScrollView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->layoutIfNeeded();
        },
        Qt::QueuedConnection);
}

void HeaderScrollView::setStretch(double stretch) {
    if (stretch == m_strip.stretch())
        return;
    m_strip.setStretch(stretch);
    update();
}

void HeaderScrollView::layoutIfNeeded() {
    m_layoutQueued = false;
    if (m_strip.layoutPending())
        m_strip.layoutSubviews();
}

void HeaderScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_strip.setBoundsSize(QSizeF(size()));
    placeContainer();
}

void HeaderScrollView::paintEvent(QPaintEvent* event) {
    layoutIfNeeded();
    QPainter painter(this);
    const double zoom = m_strip.zoomScale();
    const double stretch = m_strip.stretch();
    // The live stretch applies along the axis only, about the strip's own origin.
    if (horizontal())
        painter.scale(stretch, 1);
    else
        painter.scale(1, stretch);
    painter.translate(-m_strip.contentOffset());
    painter.scale(zoom, zoom);
    const QRectF dirty(event->rect());
    const QPointF first = m_strip.mapViewToContainer(dirty.topLeft());
    const QPointF last = m_strip.mapViewToContainer(dirty.bottomRight());
    const QRectF exposed(first, last);
    // The stretch runs along the axis; the edge line the scale places runs across it.
    const double contentsScale = devicePixelRatioF() * zoom;
    for (const HeaderLabelPtr& cell : m_strip.cells()) {
        const QRectF frame = cell->frame();
        const QRectF part = frame.intersected(exposed);
        if (part.isEmpty())
            continue;
        painter.save();
        painter.setClipRect(part);
        painter.translate(frame.topLeft());
        cell->drawRect(painter, part.translated(-frame.topLeft()), contentsScale);
        painter.restore();
        cell->clearNeedsDisplay();
    }
}
