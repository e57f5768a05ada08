// The toolkit's pointer events into the word screen's gestures: the left mouse button and the
// first finger of a touch screen, on the widget the filter watches (the tile container). Tap
// intervals and distances come from the toolkit's style hints.
#pragma once

#include "app/wordproc/gestures.h"

#include <QObject>

#include <functional>

class QWidget;

namespace pagewell {

/// The timing of taps as the desktop's settings give it.
TapTiming TapTimingFromStyleHints();

class GestureEventFilter : public QObject {
public:
    /// Watches `widget` (points of its own) for `gestures`, which must outlive the filter.
    GestureEventFilter(QWidget* widget, Gestures& gestures);
    ~GestureEventFilter() override;

    /// A selection pin is asked first: a press it takes (true) sends that finger's moves and
    /// lift to the pin instead of the gestures. Empty: no pins.
    std::function<bool(PointF at)> pinPress;
    std::function<void(PointF at)> pinMove;
    std::function<void(PointF at)> pinRelease;
    /// The widget's points into the gestures' (the content's); empty: the same.
    std::function<PointF(PointF widget)> toContent;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Press(PointF at, bool touch);
    void Move(PointF at);
    void Release(PointF at);

    QWidget* m_widget;
    Gestures& m_gestures;
    int m_touchId = -1;
    bool m_onPin = false;
    PointF m_lastAt;
};

} // namespace pagewell
