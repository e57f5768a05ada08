#pragma once
// A view's zoom gestures: a touch screen's pinch and a touchpad's, read from the events its
// viewport receives as live steps about a point and an end.

#include <QPointF>

class QEvent;
class QWidget;

namespace zoomgestures {

enum class Step {
    kNone, // no zoom gesture in the event
    kLive, // zoom by `factor` of the scale shown now, about `at`
    kEnd,  // the gesture ended a live zoom
};

struct ZoomStep {
    Step step = Step::kNone;
    double factor = 1;
    /// In the viewport's coordinates.
    QPointF at;
    /// The event held a pinch or a touchpad zoom and was taken, whatever its step.
    bool taken = false;
};

/// Reads a QEvent::Gesture (accepting its pinch) or QEvent::NativeGesture sent to `viewport`;
/// `zooming`: a live zoom runs, so that a release ends it (one without it is no step).
ZoomStep Read(QEvent* event, const QWidget& viewport, bool zooming);

} // namespace zoomgestures
