/*
 * Draws a blinking text caret, turns touch and mouse input into taps and drags for a delegate, and
 * paints the round handles at the ends of a selection. The caret blinks through a repeating
 * scheduler task that must be cancelled before the caret goes away. Mouse and touch events meet in
 * the same three steps (down, move, up), which feed a tap counter and then a gesture recogniser,
 * whose sink calls the delegate's handlers. A handle keeps its picture in an image and redraws it
 * only once its rectangles have changed enough to matter.
 */
#include "app/controls/caret-views.h"

#include "app/ui/shared-colours.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTouchEvent>

#include <cmath>

namespace controls {

namespace caret_views {

PointF ToPoint(QPointF p) {
    return PointF{p.x(), p.y()};
}

QPointF ToQPoint(PointF p) {
    return QPointF(p.x, p.y);
}

} // namespace caret_views

// --- Cursor ---

Cursor::Cursor(const QRect&, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler) {
    // The frame argument is not used: the caret has no size until setLocation gives it one.
    setGeometry(QRect());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Cursor::~Cursor() {
    // The blink task captures `this`, so it must not outlive the caret. The scheduler is held by
    // reference and must still exist here.
    stop();
}

void Cursor::SetAlpha(double alpha) {
    m_alpha = alpha;
    update();
}

void Cursor::setLocation(const QRectF& rect) {
    // Rounds outward to whole pixels, so a thin caret never vanishes: x 10.4 with width 1.2 spans
    // 10.4 to 11.6 and becomes 10 to 12.
    setGeometry(rect.toAlignedRect());
}

void Cursor::show() {
    if (m_showCursor)
        return;
    SetAlpha(1);
    m_showCursor = true;
    start();
    QWidget::show();
    update();
}

// The widget itself stays shown; alpha 0 makes paintEvent draw nothing. The alpha is set after
// stop(), because stop() puts it back to 1.
void Cursor::hide() {
    if (!m_showCursor)
        return;
    stop();
    SetAlpha(0);
    m_showCursor = false;
    update();
}

void Cursor::start() {
    // A second start keeps the running task, so there is one blink task at most.
    if (m_timer != IScheduler::kNoTask)
        return;
    m_timer = m_scheduler.Every(kBlinkMs, [this] { tick(); });
}

void Cursor::stop() {
    if (m_timer != IScheduler::kNoTask) {
        const IScheduler::TaskId timer = m_timer;
        // The id is cleared before the cancel, so the caret already counts as stopped while the
        // scheduler runs.
        m_timer = IScheduler::kNoTask;
        m_scheduler.Cancel(timer);
    }
    SetAlpha(1);
}

void Cursor::tick() {
    if (!m_showCursor)
        return;
    // The fade between the phases is cosmetic; the phase's alpha is what counts.
    SetAlpha(m_cursorVisible ? 0 : 1);
    // The flag is read before it flips, so ticks alternate: true gives alpha 0 and leaves false,
    // and the next tick gives alpha 1.
    m_cursorVisible = !m_cursorVisible;
}

void Cursor::paintEvent(QPaintEvent*) {
    if (m_alpha <= 0)
        return;
    QPainter painter(this);
    QColor black(Qt::black);
    black.setAlphaF(float(m_alpha));
    painter.fillRect(rect(), black);
}

// --- TouchDetectingView ---

TouchDetectingView::TouchDetectingView(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_gestures(scheduler),
      m_taps(QGuiApplication::styleHints()->mouseDoubleClickInterval(),
             QGuiApplication::styleHints()->mouseDoubleClickDistance()) {
    setGeometry(frame);
    // Without this attribute Qt sends the widget no touch events, only mouse events made from
    // them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
}

void TouchDetectingView::setDelegate(TouchDetectingViewDelegate* delegate) {
    m_delegate = delegate;
    // The sink's functions read m_delegate when a gesture fires, not now, and skip a null delegate
    // or a handler that is not set.
    GestureSink sink;
    sink.singleTap = [this](PointF p) {
        if (m_delegate != nullptr && m_delegate->gotSingleTapAtPoint)
            m_delegate->gotSingleTapAtPoint(this, caret_views::ToQPoint(p));
    };
    sink.doubleTap = [this](PointF p) {
        if (m_delegate != nullptr && m_delegate->gotDoubleTapAtPoint)
            m_delegate->gotDoubleTapAtPoint(this, caret_views::ToQPoint(p));
    };
    sink.tapDrag = [this](PointF from, PointF to) {
        if (m_delegate != nullptr && m_delegate->gotTapDragFromPoint)
            m_delegate->gotTapDragFromPoint(this, caret_views::ToQPoint(from),
                                            caret_views::ToQPoint(to));
    };
    sink.hoverDrag = [this](PointF from, PointF to) {
        if (m_delegate != nullptr && m_delegate->gotHoverDragFromPoint)
            m_delegate->gotHoverDragFromPoint(this, caret_views::ToQPoint(from),
                                              caret_views::ToQPoint(to));
    };
    sink.stopDragging = [this] {
        if (m_delegate != nullptr && m_delegate->didStopDragging)
            m_delegate->didStopDragging(this);
    };
    m_gestures.SetSink(std::move(sink));
}

void TouchDetectingView::setTransform(const QTransform& transform) {
    // Stored before the delegate is told, so a handler that reads the transform back gets the new
    // one.
    m_transform = transform;
    update();
    if (m_delegate != nullptr && m_delegate->didSetNewTransform)
        m_delegate->didSetNewTransform(this);
}

void TouchDetectingView::Down(QPointF at, int touches) {
    // Only a single touch updates the tap count; with more fingers the count of the last single
    // touch is passed on. The counter runs first because the recogniser needs its result.
    if (touches == 1)
        m_touchTapCount = m_taps.Down(m_scheduler.NowMs(), caret_views::ToPoint(at));
    m_gestures.Down(caret_views::ToPoint(at), m_touchTapCount, touches, Enabled());
}

void TouchDetectingView::Move(QPointF at, int touches, QEvent* event) {
    // The recogniser sees the move first, since HoverDragging() is asked just below and has to
    // reflect this move.
    m_gestures.Move(caret_views::ToPoint(at), m_touchTapCount, touches, Enabled());
    // A move that reports nothing belongs to the scroll area around the view.
    const bool reported = touches == 1 && (m_touchTapCount == 2 || m_gestures.HoverDragging());
    if (!reported)
        event->ignore();
}

void TouchDetectingView::Up(QPointF at, int touches) {
    if (touches == 1)
        m_taps.Up(m_scheduler.NowMs(), caret_views::ToPoint(at));
    m_gestures.Up(caret_views::ToPoint(at), m_touchTapCount, touches, Enabled());
}

void TouchDetectingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_mouseDown = true;
    Down(event->position(), 1);
}

void TouchDetectingView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The view counts taps itself: a double click is one more press.
    mousePressEvent(event);
}

void TouchDetectingView::mouseMoveEvent(QMouseEvent* event) {
    // Without a left press that began here, the move is left to the base class.
    if (!m_mouseDown || (event->buttons() & Qt::LeftButton) == 0) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    Move(event->position(), 1, event);
}

void TouchDetectingView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_mouseDown) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_mouseDown = false;
    Up(event->position(), 1);
}

bool TouchDetectingView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const int touches = int(touch->points().size());
        // An event without points has no position to read, so it ends here.
        if (touches == 0)
            return true;
        // The first point stands for the whole touch; the other fingers only show in the count.
        const QPointF at = touch->points().first().position();
        if (event->type() == QEvent::TouchBegin)
            Down(at, touches);
        else if (event->type() == QEvent::TouchUpdate)
            Move(at, touches, event);
        else
            Up(at, touches);
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        // A cancelled touch gets no Up, so the tap counter and the recogniser are both told to
        // drop what they hold.
        m_taps.Reset();
        m_gestures.Cancel();
        return true;
    default:
        return QWidget::event(event);
    }
}

// --- SelectionGrabPointView ---

SelectionGrabPointView::SelectionGrabPointView(bool startHandle, QWidget* parent)
    : QWidget(parent), m_startGrabPoint(startHandle) {
    setGeometry(0, 0, int(kGrabPointWidth), int(kGrabPointMinHeight));
    // Lets what lies beneath show through the transparent parts of the picture.
    setAttribute(Qt::WA_TranslucentBackground);
    setProperty("tag", startHandle ? kStartTag : kEndTag);
    QWidget::hide();
}

void SelectionGrabPointView::setGrabRect(const QRectF& grab, const QRectF& visible) {
    const RectF g{grab.x(), grab.y(), grab.width(), grab.height()};
    const RectF v{visible.x(), visible.y(), visible.width(), visible.height()};
    const RectF g0{m_grabRect.x(), m_grabRect.y(), m_grabRect.width(), m_grabRect.height()};
    const RectF v0{m_visibleRect.x(), m_visibleRect.y(), m_visibleRect.width(),
                   m_visibleRect.height()};
    // Compares the old rectangles with the new ones, so it must run before they are overwritten.
    // The flag is only set here, never cleared, so several changes before a paint cost one redraw.
    if (GrabPointPictureChanges(g0, v0, g, v))
        m_dirty = true;
    m_grabRect = grab;
    m_visibleRect = visible;
    const RectF frame = GrabPointFrame(g);
    // Keeps the unrounded size for drawing, while the widget's geometry is rounded outward to
    // whole pixels.
    m_frameSize = SizeF{frame.width, frame.height};
    setGeometry(QRectF(frame.x, frame.y, frame.width, frame.height).toAlignedRect());
    update();
}

void SelectionGrabPointView::DrawPicture() {
    const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
    // The image is made once at the maximum height and reused for later draws. At a ratio of 2 it
    // has twice the pixels each way, and setting the ratio lets the drawing below stay in widget
    // units.
    if (m_picture.isNull()) {
        m_picture = QImage(int(std::ceil(kGrabPointWidth * ratio)),
                           int(std::ceil(kGrabPointMaxHeight * ratio)),
                           QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
    }
    // The image still holds the previous drawing, which would otherwise show through.
    m_picture.fill(Qt::transparent);
    ++m_pictureDraws;
    m_dirty = false;

    const double fw = m_frameSize.width, fh = m_frameSize.height;
    const double gh = m_grabRect.height();
    const RectF g{m_grabRect.x(), m_grabRect.y(), m_grabRect.width(), m_grabRect.height()};
    const RectF v{m_visibleRect.x(), m_visibleRect.y(), m_visibleRect.width(),
                  m_visibleRect.height()};
    // The line sits half a unit to either side of the middle: with a frame 20 wide, x is 9.5 for
    // the start handle and 10.5 for the end handle.
    const double lineX = m_startGrabPoint ? fw / 2 - 0.5 : fw / 2 + 0.5;
    const double knobTop = GrabKnobTop(m_startGrabPoint, m_frameSize, g, v);

    QPainter p(&m_picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(QPen(OSTSharedColors::selectionGrabPointViewBlueVerticalLineColor(), 2));
    p.drawLine(QPointF(lineX, fh / 2), QPointF(lineX, fh / 2 + gh));
    p.setPen(Qt::NoPen);
    // The white knob with its soft shadow below it.
    for (int i = 3; i >= 1; --i) {
        // Three discs around one centre, 1.5 below the knob's, drawn from the largest and faintest
        // to the smallest: diameters 15, 14 and 13 with alpha 13, 20 and 40. Where they overlap
        // the shadow darkens, which softens its edge.
        p.setBrush(QColor(0, 0, 0, 40 / i));
        p.drawEllipse(QRectF(lineX - 6 - i * 0.5, knobTop + 1.5 - i * 0.5, 12 + i, 12 + i));
    }
    p.setBrush(OSTSharedColors::selectionGrabPointViewWhiteButtonColor());
    p.drawEllipse(QRectF(lineX - 6, knobTop, 12, 12));
    // One unit smaller than the white disc on each side, which leaves a white ring around the
    // blue.
    const QRectF blue(lineX - 5, knobTop + 1, 10, 10);
    p.setBrush(OSTSharedColors::selectionGrabPointViewBlueButtonColor());
    p.drawEllipse(blue);
    const QRectF inner = blue.adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addEllipse(inner);
    // fillRect paints a square, so the clip keeps the gradient inside the circle. It stays set
    // until the painter ends, so anything drawn later would be cut too.
    p.setClipPath(clip);
    QLinearGradient shade(QPointF(inner.center().x() - 0.5, inner.top() + 0.5),
                          QPointF(inner.center().x() + 0.5, inner.bottom() - 0.5));
    shade.setColorAt(0, QColor(76, 139, 244));
    shade.setColorAt(0.5, QColor(36, 106, 222));
    shade.setColorAt(1, QColor(0, 47, 128));
    p.fillRect(inner, shade);
}

// Draws on demand: a handle whose rectangles have not changed returns the stored image again.
QImage SelectionGrabPointView::picture() {
    if (m_dirty || m_picture.isNull())
        DrawPicture();
    return m_picture;
}

void SelectionGrabPointView::paintEvent(QPaintEvent*) {
    const QImage& shown = picture();
    if (isHidden())
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), shown);
}

} // namespace controls
