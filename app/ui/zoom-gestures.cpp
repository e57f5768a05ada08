/*
 * Reads a viewport's Qt gesture events as zoom steps. A pinch gives its factor and centre while it
 * starts or moves, and a touchpad zoom gives a small relative change for each event. No state is
 * kept here: the caller says through `zooming` whether a zoom is live, and a release without one
 * yields no end step.
 */
#include "app/ui/zoom-gestures.h"

#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QWidget>

namespace zoomgestures {

ZoomStep Read(QEvent* event, const QWidget& viewport, bool zooming) {
    ZoomStep out;
    if (event->type() == QEvent::Gesture) {
        auto* ge = static_cast<QGestureEvent*>(event);
        auto* pinch = static_cast<QPinchGesture*>(ge->gesture(Qt::PinchGesture));
        if (pinch == nullptr)
            return out;
        ge->accept(pinch);
        out.taken = true;
        if (pinch->state() == Qt::GestureStarted || pinch->state() == Qt::GestureUpdated) {
            out.step = Step::kLive;
            out.factor = pinch->scaleFactor();
            // Qt gives a pinch's centre in global coordinates.
            out.at = viewport.mapFromGlobal(pinch->centerPoint());
        } else if (zooming) {
            out.step = Step::kEnd;
        }
    } else if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            out.taken = true;
            out.step = Step::kLive;
            // The native value is a relative change: 0.05 gives a factor of 1.05, and 0 leaves the
            // scale alone.
            out.factor = 1.0 + g->value();
            out.at = g->position();
        } else if (g->gestureType() == Qt::EndNativeGesture && zooming) {
            out.taken = true;
            out.step = Step::kEnd;
        }
    }
    return out;
}

} // namespace zoomgestures
