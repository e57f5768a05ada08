// Views for text and touch work on a document surface: the blinking caret, the view that turns
// one finger's touches (or the mouse) into taps and drags, and the selection handle.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/control-geometry.h"
#include "app/controls/touch-gestures.h"

#include <QImage>
#include <QTransform>
#include <QWidget>

#include <functional>

namespace controls {

/// The insertion caret: black, as large as the caret rectangle, blinking every half second
/// while shown. One repeating task at most.
class Cursor : public QWidget {
public:
    /// The frame is not used: the caret starts empty and hidden. `scheduler` must outlive it.
    Cursor(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);
    ~Cursor() override;

    void setLocation(const QRectF& rect);
    void show();
    void hide();
    void start();
    void stop();
    void tick();

    double alpha() const { return m_alpha; }
    bool isShown() const { return m_showCursor; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool hasTimer() const { return m_timer != IScheduler::kNoTask; }

    static constexpr int64_t kBlinkMs = 500;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetAlpha(double alpha);

    IScheduler& m_scheduler;
    IScheduler::TaskId m_timer = IScheduler::kNoTask;
    bool m_cursorVisible = false;
    bool m_showCursor = false;
    double m_alpha = 0;
};

class TouchDetectingView;

/// Every slot optional; points in the view's coordinates.
struct TouchDetectingViewDelegate {
    std::function<void(TouchDetectingView*, QPointF)> gotSingleTapAtPoint;
    std::function<void(TouchDetectingView*, QPointF)> gotDoubleTapAtPoint;
    std::function<void(TouchDetectingView*, QPointF from, QPointF to)> gotTapDragFromPoint;
    std::function<void(TouchDetectingView*, QPointF from, QPointF to)> gotHoverDragFromPoint;
    std::function<void(TouchDetectingView*)> didStopDragging;
    std::function<void(TouchDetectingView*)> didSetNewTransform;
};

/// Single taps, double taps, drags after a double tap and drags after a hold, from one finger
/// or the left mouse button. Moves it does not report are left to the enclosing scroll area.
class TouchDetectingView : public QWidget {
public:
    /// `scheduler` must outlive the view.
    TouchDetectingView(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);

    void setDelegate(TouchDetectingViewDelegate* delegate);
    TouchDetectingViewDelegate* delegate() const { return m_delegate; }
    void setSupportHoverDragging(bool on) { m_gestures.SetSupportHoverDragging(on); }
    bool supportHoverDragging() const { return m_gestures.SupportHoverDragging(); }
    void setDoubleTapDelay(double seconds) { m_gestures.SetDoubleTapDelay(seconds); }
    double doubleTapDelay() const { return m_gestures.DoubleTapDelay(); }
    void setHoverDelay(double seconds) { m_gestures.SetHoverDelay(seconds); }
    double hoverDelay() const { return m_gestures.HoverDelay(); }
    bool dragging() const { return m_gestures.Dragging(); }
    /// The interval within which a down continues the tap count; the desktop's double-click
    /// interval unless set.
    void setTapInterval(int64_t ms) { m_taps.SetInterval(ms); }

    void setTransform(const QTransform& transform);
    QTransform transform() const { return m_transform; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Down(QPointF at, int touches);
    void Move(QPointF at, int touches, QEvent* event);
    void Up(QPointF at, int touches);
    bool Enabled() const { return isEnabled(); }

    IScheduler& m_scheduler;
    TouchGestures m_gestures;
    TapCounter m_taps;
    TouchDetectingViewDelegate* m_delegate = nullptr;
    QTransform m_transform;
    bool m_mouseDown = false;
    int m_touchTapCount = 0;
};

/// A selection handle: a blue line as tall as the selected line with a knob above (start) or
/// below (end), drawn once into an offscreen picture and redrawn only when its shape changes.
class SelectionGrabPointView : public QWidget {
public:
    explicit SelectionGrabPointView(bool startHandle, QWidget* parent = nullptr);

    bool isStartGrabPoint() const { return m_startGrabPoint; }
    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    QRectF getGrabRect() const { return m_grabRect; }
    QPointF getCursorPoint() const { return m_grabRect.center(); }
    void setGrabRect(const QRectF& grab, const QRectF& visible);

    bool pictureDirty() const { return m_dirty; }
    /// How often the picture has been drawn.
    int pictureDraws() const { return m_pictureDraws; }
    /// The handle as the next paint shows it (drawn into the picture first when dirty).
    QImage picture();

    static constexpr int kStartTag = 1101;
    static constexpr int kEndTag = 1102;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawPicture();

    bool m_startGrabPoint;
    bool m_dragging = false;
    bool m_dirty = true;
    QRectF m_grabRect;
    QRectF m_visibleRect;
    QImage m_picture; // kGrabPointWidth x kGrabPointMaxHeight points
    SizeF m_frameSize{kGrabPointWidth, kGrabPointMinHeight};
    int m_pictureDraws = 0;
};

} // namespace controls
