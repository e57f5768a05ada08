#include "app/sheet/grid/header-scroll-view.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <cmath>

HeaderScrollView::HeaderScrollView(const QRect& frame, bool horizontal, QWidget* parent)
    : QWidget(parent), m_strip(horizontal) {
    setGeometry(frame);
    m_strip.setBoundsSize(QSizeF(frame.size()));
    m_strip.layoutRequested = [this] { requestLayout(); };
    m_strip.repaintRequested = [this](const QRectF& r) {
        const QRectF onStrip = m_strip.mapRectFromContainer(r).translated(-m_strip.contentOffset());
        update(onStrip.toAlignedRect().adjusted(-1, -1, 1, 1));
    };
    m_container = new QWidget(this);
    placeContainer();
    m_container->show();
}

HeaderScrollView::~HeaderScrollView() {
    // The cells may outlive the strip in a data source's hands; they must not call back.
    m_strip.layoutRequested = nullptr;
    m_strip.repaintRequested = nullptr;
    for (const HeaderLabelPtr& cell : m_strip.cells())
        cell->displayRequested = nullptr;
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
    painter.translate(-m_strip.contentOffset());
    painter.scale(zoom, zoom);
    const QRectF exposed(
        m_strip.mapToContainer(QPointF(event->rect().topLeft()) + m_strip.contentOffset()),
        QSizeF(event->rect().size()) / (zoom > 0 ? zoom : 1.0));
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
