// Mouse and touch events into the gestures.
#include "app/wordproc/gesture-events.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWidget>

namespace pagewell {

// Receives the Qt events of one widget and passes them on as presses, moves, lifts and cancels. A
// press settles where the rest of that contact goes: the pin callbacks get it if pinPress takes
// it, the gestures otherwise, and m_onPin holds that choice until the lift. Positions pass through
// toContent first, so both receivers work in content points. For touch, m_touchId names the one
// finger being followed, and -1 means none.
TapTiming TapTimingFromStyleHints() {
    TapTiming timing;
    const QStyleHints* hints = QGuiApplication::styleHints();
    if (hints == nullptr)
        return timing;
    timing.intervalMs = hints->mouseDoubleClickInterval();
    timing.mouseSlop = hints->mouseDoubleClickDistance();
    timing.touchSlop = hints->touchDoubleTapDistance();
    timing.moveSlop = hints->startDragDistance();
    return timing;
}

GestureEventFilter::GestureEventFilter(QWidget* widget, Gestures& gestures)
    : QObject(widget), m_widget(widget), m_gestures(gestures) {
    m_gestures.setTiming(TapTimingFromStyleHints());
    // Without this attribute Qt would offer touches as synthesized mouse events, which eventFilter
    // turns away, so a finger would do nothing.
    m_widget->setAttribute(Qt::WA_AcceptTouchEvents, true);
    m_widget->installEventFilter(this);
}

GestureEventFilter::~GestureEventFilter() {
    m_widget->removeEventFilter(this);
}

void GestureEventFilter::Press(PointF at, bool touch) {
    m_lastAt = at;
    m_onPin = pinPress && pinPress(at);
    if (!m_onPin)
        m_gestures.press(at, touch);
}

void GestureEventFilter::Move(PointF at) {
    m_lastAt = at;
    if (!m_onPin)
        m_gestures.move(at);
    else if (pinMove)
        pinMove(at);
}

void GestureEventFilter::Release(PointF at) {
    if (!m_onPin) {
        m_gestures.release(at);
        return;
    }
    // Cleared before the callback runs, so a press made from inside it is judged afresh.
    m_onPin = false;
    if (pinRelease)
        pinRelease(at);
}

bool GestureEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget)
        return false;
    auto point = [this](QPointF p) {
        const PointF at{p.x(), p.y()};
        return toContent ? toContent(at) : at;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Touches the system turned into mouse events come as touches already.
        if (e->button() != Qt::LeftButton || e->source() != Qt::MouseEventNotSynthesized)
            return false;
        // The toolkit's own double click is the second press: the gestures count taps
        // themselves.
        Press(point(e->position()), false);
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Hover moves without the left button go back to the widget.
        if (!(e->buttons() & Qt::LeftButton) || e->source() != Qt::MouseEventNotSynthesized)
            return false;
        Move(point(e->position()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || e->source() != Qt::MouseEventNotSynthesized)
            return false;
        Release(point(e->position()));
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* e = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& p : e->points()) {
            // With finger 0 followed, a press of finger 1 fails this test and is skipped below
            // because its id differs.
            if (p.state() == QEventPoint::Pressed && m_touchId < 0) {
                m_touchId = p.id();
                Press(point(p.position()), true);
            } else if (p.id() != m_touchId) {
                continue; // only the first finger makes these gestures
            } else if (p.state() == QEventPoint::Released) {
                // Freed before the lift is handled, so the next new press can be followed. A
                // finger already resting on the screen does not take over, since its state is no
                // longer Pressed.
                m_touchId = -1;
                Release(point(p.position()));
            } else if (p.state() == QEventPoint::Updated) {
                Move(point(p.position()));
            }
        }
        // Qt sends the later updates of a touch only to a receiver that accepted its begin.
        event->accept();
        return true;
    }
    // A cancelled touch gives no lift point, so a pin is released at the last point seen. The
    // gestures' cancel does nothing when the pin held the press.
    case QEvent::TouchCancel:
        m_touchId = -1;
        if (m_onPin && pinRelease)
            pinRelease(m_lastAt);
        m_onPin = false;
        m_gestures.cancel();
        return true;
    default:
        return false;
    }
}

} // namespace pagewell
