/*
 * Turns a scroll position into a painted thumb, and a drag of that thumb back into a scroll
 * position. Position, view height and content height determine the thumb's rectangle; computing it
 * also refreshes m_scrollScale, the thumb's travel per unit of content, which dragging divides by.
 * A drag does not move the thumb here: the delegate receives the target, and the thumb follows
 * once a new position is set through scrollToPosition or setViewHeight.
 */
#include "app/wordproc/scrollbar-view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

ScrollbarView::ScrollbarView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setThumbFrame(QRectF(5, 2, frame.width() - 10, frame.height() - 4));
}

ScrollbarView::~ScrollbarView() = default;

float ScrollbarView::positionInsideView(float position) const {
    if (position < 0)
        return 0;
    // Content shorter than the view has no room to scroll: 0, never a negative position.
    return std::max(0.0f, std::min(position, m_scrollableHeight - m_viewHeight));
}

// With a height of 480, margins of 2, a view of 480 and content of 960, the travel is 476 and the
// thumb 238, if that exceeds the minimum. The scale is 238 / 480, about 0.496, so position 100
// puts the thumb at 2 + 49 = 51.
QRectF ScrollbarView::thumbRect() {
    const double h = height(), w = width();
    const double v = m_vMargins, hm = m_hMargins;
    double ratio = m_scrollableHeight != 0 ? double(m_viewHeight) / m_scrollableHeight : 1.0;
    // A zero or negative content height (nothing laid out yet) reads as "everything shows".
    if (!(ratio >= 0))
        ratio = 1.0;
    ratio = std::clamp(ratio, 0.0, 1.0);
    const double travel = h - 2 * v;
    const double thumbHeight = std::max(std::floor(ratio * travel), kMinimumThumbHeight);
    // Equal heights would divide by zero; a scale of 0 instead makes panChanged ignore drags.
    m_scrollScale = m_scrollableHeight != m_viewHeight
                        ? (travel - thumbHeight) / (double(m_scrollableHeight) - m_viewHeight)
                        : 0.0;
    const double y = v + std::floor(double(m_position) * m_scrollScale);
    return QRectF(hm, y, w - 2 * hm, thumbHeight);
}

void ScrollbarView::setViewHeight(float viewHeight, float scrollableHeight,
                                  float currentPosition) {
    m_viewHeight = viewHeight;
    m_scrollableHeight = scrollableHeight;
    m_position = positionInsideView(currentPosition);
    setThumbFrame(thumbRect());
}

void ScrollbarView::scrollToPosition(float position, bool /*animated*/) {
    m_position = positionInsideView(position);
    setThumbFrame(thumbRect());
}

void ScrollbarView::setThumbFrame(const QRectF& r) {
    if (r == m_thumb)
        return;
    m_thumb = r;
    // Only the thumb takes the mouse: outside the mask events reach the widgets below.
    setMask(QRegion(r.toAlignedRect()));
    update();
}

void ScrollbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setThumbFrame(thumbRect());
}

void ScrollbarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(m_thumb, 5, 5);
    p.fillPath(path, QColor(0, 0, 0, int(std::lround(0.7 * 255))));
}

void ScrollbarView::panBegan() {
    if (m_delegate)
        m_delegate->scrollbarViewDidBeginDraggingThumb(*this);
}

void ScrollbarView::panChanged(double translationY) {
    if (m_scrollScale > 0 && m_delegate) {
        // At a scale of 0.5, dragging 10 points down asks for a position 20 further on, limited to
        // the scrollable range.
        const double target = double(m_position) + translationY / m_scrollScale;
        m_delegate->scrollbarViewDraggedThumbToPosition(*this,
                                                        positionInsideView(float(target)));
    }
}

void ScrollbarView::panEnded() {
    if (m_delegate)
        m_delegate->scrollbarViewDidEndDraggingThumb(*this);
}

void ScrollbarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_thumb.contains(event->position())) {
        // An ignored press is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    m_panning = true;
    m_lastY = event->position().y();
    panBegan();
}

void ScrollbarView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_panning)
        return;
    const double y = event->position().y();
    const double ty = y - m_lastY;
    // The translation is measured afresh from each step, as the thumb follows the delegate.
    m_lastY = y;
    if (ty != 0)
        panChanged(ty);
}

void ScrollbarView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button leaves the drag running.
    if (!m_panning || event->button() != Qt::LeftButton)
        return;
    m_panning = false;
    panEnded();
}
