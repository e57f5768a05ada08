// The toolkit's pointer events into the word screen's gestures: the left mouse button and the
// first finger of a touch screen, on the widget the filter watches (the tile container). Tap
// intervals and distances come from the toolkit's style hints.
#pragma once

#include "app/wordproc/gestures.h"

#include <QObject>

class QWidget;

namespace pagewell {

/// The timing of taps as the desktop's settings give it.
TapTiming TapTimingFromStyleHints();

class GestureEventFilter : public QObject {
public:
    /// Watches `widget` (points of its own) for `gestures`, which must outlive the filter.
    GestureEventFilter(QWidget* widget, Gestures& gestures);
    ~GestureEventFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    Gestures& m_gestures;
    int m_touchId = -1;
};

} // namespace pagewell
