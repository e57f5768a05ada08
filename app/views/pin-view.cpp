/*
 * Draws a selection pin and turns routed touches into drag reports for a delegate. setFrame is the
 * hub: it places the head, sizes the widget to hold both bar and head, and repaints; a new parent
 * origin goes through it too. A drag fixes its vertical offset at the start and adds it to each
 * later point. The optional half-turn runs as a repeating scheduler task that changes only the
 * rotation used in painting.
 */
#include "app/views/pin-view.h"

#include "appbase/scheduler.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

PinView::PinView(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFrame(frame);
}

PinView::~PinView() {
    // The task's callback uses this object, so it must be cancelled first; the scheduler has to
    // outlive a running turn.
    StopAnimation();
}

void PinView::setParentOrigin(QPointF origin) {
    m_parentOrigin = origin;
    setFrame(m_frame);
}

void PinView::setFrame(const QRectF& frame) {
    m_frame = frame;
    PlaceIcon();
    // The widget covers the bar and the head, whichever side the head is on.
    const QRectF reach = QRectF(m_frame.topLeft() + m_parentOrigin, m_frame.size())
                             .adjusted(-kOverhang, -kOverhang, kOverhang, kOverhang);
    // A bar at (100, 50) of 2 by 20 gives a widget at (86, 36) of 30 by 48. Fractions are rounded
    // outwards.
    setGeometry(reach.toAlignedRect());
    update();
}

void PinView::PlaceIcon() {
    const QRectF b = bounds();
    // For a bar of 2 by 20, x is floor(1 - 6) = -5, and y is -12 above the bar or 20 below it, so
    // the head touches the bar's end.
    const double x = std::floor(b.center().x() - kIconSize / 2);
    const double y = m_flipped ? b.bottom() : -kIconSize;
    m_icon = QRectF(x, y, kIconSize, kIconSize);
}

void PinView::setFlipped(bool flipped) {
    if (flipped == m_flipped)
        return;
    // The head moves to its new side when the frame is next set.
    m_flipped = flipped;
}

void PinView::setColor(const QColor& color) {
    m_color = color;
    update();
}

void PinView::touchesBegan(int touchCount) {
    if (touchCount != 1 || m_delegate == nullptr)
        return;
    // Half the line towards the text from the head's side, so the drag point is on the line.
    m_touchYOffset = (m_flipped ? -0.5 : 0.5) * m_frame.height();
    m_delegate->pinViewDidBeginDragging(this);
}

void PinView::touchesMoved(QPointF location, int touchCount) {
    if (touchCount != 1 || m_delegate == nullptr)
        return;
    m_delegate->pinViewDidDragToPoint(this, QPointF(location.x(), location.y() + m_touchYOffset));
}

void PinView::touchesEnded() {
    // No touch count is checked, so the end is reported however many fingers are down.
    if (m_delegate != nullptr)
        m_delegate->pinViewDidEndDragging(this);
}

void PinView::touchesCancelled() {
    // A cancelled drag counts as a finished one; the pin is not moved back.
    touchesEnded();
}

void PinView::animateHalfTurn(IScheduler* scheduler, int64_t durationMs) {
    // Stops an earlier turn, so one task at most drives the rotation.
    StopAnimation();
    if (scheduler == nullptr || durationMs <= 0) {
        m_rotation = 0;
        update();
        return;
    }
    m_animationScheduler = scheduler;
    m_animationStart = scheduler->NowMs();
    m_animationMs = durationMs;
    // Set at once, so a paint before the first tick already shows the pin upside down.
    m_rotation = std::numbers::pi;
    m_animation = scheduler->Every(16, [this] {
        const double t =
            double(m_animationScheduler->NowMs() - m_animationStart) / double(m_animationMs);
        // Progress comes from the clock, not from counted ticks, so a late tick catches up. For
        // 300 ms, the turn is pi / 2 at 150 and exactly 0 from 300 on.
        m_rotation = std::numbers::pi * (1.0 - std::clamp(t, 0.0, 1.0));
        update();
        if (t >= 1.0)
            StopAnimation();
    });
    update();
}

void PinView::StopAnimation() {
    if (m_animationScheduler != nullptr && m_animation != IScheduler::kNoTask)
        m_animationScheduler->Cancel(m_animation);
    // Clearing both makes a second call harmless. The rotation is left as it is.
    m_animation = IScheduler::kNoTask;
    m_animationScheduler = nullptr;
}

void PinView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pin coordinates: the bar's origin sits kOverhang into the widget.
    painter.translate(kOverhang, kOverhang);
    if (m_rotation != 0) {
        // Turning about the bar's middle keeps the bar in place and swings the head to its other
        // end: at pi, a head above a bar 20 high appears below it.
        const QPointF c = bounds().center();
        painter.translate(c);
        painter.rotate(m_rotation * 180.0 / std::numbers::pi);
        painter.translate(-c);
    }
    painter.fillRect(bounds(), m_color);
    // The head: a disc of the bar's colour with a light rim and a highlight.
    const QRectF head = m_icon.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1.0));
    painter.setBrush(m_color);
    painter.drawEllipse(head);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawEllipse(QRectF(head.x() + head.width() * 0.25, head.y() + head.height() * 0.18,
                               head.width() * 0.35, head.height() * 0.3));
}
