/*
 * Shows a text selection as one translucent shape built from one to three rectangles, with a
 * draggable pin at each end. Rectangles arrive in the superview's coordinates, are stored relative
 * to the frame's corner, and lead through layoutSubviews to a new outline, new pin frames and a
 * repaint. The widget itself is larger than the frame by kMargin on each side, so painting and the
 * pins add that margin back. Touches are handed in by the owner through the hit tests and the pin
 * touch methods; the pins then call back here, and the drag goes on to the delegate.
 */
#include "app/wordproc/text-selection-view.h"

#include <QPainter>
#include <QPainterPath>

namespace text_selection_view {

// Subtracts `by`: a rectangle at (110, 220) shifted by (100, 200) lands at (10, 20) with its size
// unchanged.
QRectF Shifted(const QRectF& r, QPointF by) {
    return QRectF(r.topLeft() - by, r.size());
}

} // namespace text_selection_view

TextSelectionView::TextSelectionView(const QRectF& frame, IScheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_frame(frame) {
    // Qt passes mouse events by this widget, so a pin drag has to come in through beginPinTouch,
    // movePinTouch and endPinTouch.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    const QRectF own(QPointF(0, 0), frame.size());
    m_startPin = new PinView(own, this);
    m_endPin = new PinView(own, this);
    for (PinView* pin : {m_startPin, m_endPin}) {
        // This is the same margin that paintEvent translates by; the two must agree or the pins
        // part from the selection's edges.
        pin->setParentOrigin(QPointF(kMargin, kMargin));
        pin->setDelegate(this);
    }
    m_endPin->setFlipped(true);
    m_endPin->setFrame(own);
    PlaceWidget();
}

TextSelectionView::~TextSelectionView() = default;

// The stored rectangles stay relative to the frame's corner, so a new frame carries the old
// selection with it. Set the frame before passing rectangles that belong to it.
void TextSelectionView::setFrame(const QRectF& frame) {
    m_frame = frame;
    PlaceWidget();
}

void TextSelectionView::setSuperviewOffset(QPointF offset) {
    if (offset == m_offset)
        return;
    // The offset moves only the widget on screen; m_frame and the stored rectangles keep their
    // values.
    m_offset = offset;
    PlaceWidget();
}

void TextSelectionView::PlaceWidget() {
    const QRectF reach = QRectF(m_frame.topLeft() - m_offset, m_frame.size())
                             .adjusted(-kMargin, -kMargin, kMargin, kMargin);
    // Rounds outward to whole pixels, so a fractional frame loses nothing at its edges.
    setGeometry(reach.toAlignedRect());
}

void TextSelectionView::setWithRect(const QRectF& r) {
    SetRects(1, r, QRectF(), QRectF());
}

// The second of two rectangles is stored as the bottom one, not the middle, so the last rectangle
// is m_bottom for two and three alike.
void TextSelectionView::setWithTopRect(const QRectF& t, const QRectF& b) {
    SetRects(2, t, QRectF(), b);
}

void TextSelectionView::setWithTopRect(const QRectF& t, const QRectF& m, const QRectF& b) {
    SetRects(3, t, m, b);
}

void TextSelectionView::SetRects(int count, QRectF t, QRectF m, QRectF b) {
    using text_selection_view::Shifted;
    // Every rectangle, the unused zero ones too, moves into the view's own coordinates.
    const QPointF origin = m_frame.topLeft();
    m_numRects = count;
    m_top = Shifted(t, origin);
    m_middle = Shifted(m, origin);
    m_bottom = Shifted(b, origin);
    layoutSubviews();
}

// Walks down the right side and back up the left, giving 4, 8 or 12 points of one closed loop. A
// top of x 50 to 100, y 0 to 10 over a bottom of x 0 to 30, y 10 to 20 still works: the loop runs
// along y 10 from 100 to 30 and later from 0 to 50, which encloses no extra area.
std::vector<QPointF> TextSelectionView::OutlineFor(int numRects, const QRectF& t, const QRectF& m,
                                                   const QRectF& b) {
    std::vector<QPointF> v = {
        {t.left(), t.bottom()}, {t.left(), t.top()}, {t.right(), t.top()}, {t.right(), t.bottom()}};
    if (numRects == 2) {
        v.insert(v.end(), {{b.right(), b.top()},
                           {b.right(), b.bottom()},
                           {b.left(), b.bottom()},
                           {b.left(), b.top()}});
    } else if (numRects >= 3) {
        v.insert(v.end(), {{m.right(), m.top()},
                           {m.right(), m.bottom()},
                           {b.right(), b.top()},
                           {b.right(), b.bottom()},
                           {b.left(), b.bottom()},
                           {b.left(), b.top()},
                           {m.left(), m.bottom()},
                           {m.left(), m.top()}});
    }
    return v;
}

std::vector<QPointF> TextSelectionView::createPathForRects() const {
    return OutlineFor(m_numRects, m_top, m_middle, m_bottom);
}

void TextSelectionView::layoutSubviews() {
    m_outline = createPathForRects();
    const QRectF last = m_numRects < 2 ? m_top : m_bottom;
    // Each pin is a strip kPinWidth wide inside the selection: the start pin along the first
    // rectangle's left edge, the end pin along the last one's right edge.
    SetPinFrame(m_startPin, QRectF(m_top.left(), m_top.top(), kPinWidth, m_top.height()));
    SetPinFrame(m_endPin, QRectF(last.right() - kPinWidth, last.top(), kPinWidth, last.height()));
    update();
}

void TextSelectionView::SetPinFrame(PinView* pin, const QRectF& frame) {
    if (pin->frame() != frame)
        pin->setFrame(frame);
}

PinView* TextSelectionView::hitTest(QPointF point) const {
    const double d = kPinTouchSlop;
    // Closed on every side: a touch exactly the slop away still takes the pin.
    auto inside = [&](const PinView* pin) {
        const QRectF f = pin->frame().adjusted(-d, -d, d, d);
        return point.x() >= f.left() && point.x() <= f.right() && point.y() >= f.top() &&
               point.y() <= f.bottom();
    };
    // The start pin is tried first, so it wins where the two touch areas overlap on a short
    // selection.
    if (inside(m_startPin))
        return m_startPin;
    if (inside(m_endPin))
        return m_endPin;
    return nullptr;
}

PinView* TextSelectionView::hitTestInSuperview(QPointF point) const {
    if (isHidden())
        return nullptr;
    return hitTest(fromSuperview(point));
}

void TextSelectionView::getTopLeft(QPointF* topLeft, QPointF* bottomRightInclusive) const {
    if (topLeft != nullptr)
        *topLeft = m_startPin->frame().topLeft();
    if (bottomRightInclusive != nullptr) {
        // QRectF's right and bottom lie just past the area, hence the 1 taken off: left 90 and
        // width 10 give right 100 and an answer of 99.
        const QRectF e = m_endPin->frame();
        *bottomRightInclusive = QPointF(e.right() - 1, e.bottom() - 1);
    }
}

// Exchanges the roles of the two pin objects while the start and end places stay put, so a pin
// held by a caller becomes the other end. The frames are read before the swap because each object
// must take over the other's.
void TextSelectionView::animatePinFlip() {
    const QRectF startFrame = m_startPin->frame();
    const QRectF endFrame = m_endPin->frame();
    std::swap(m_startPin, m_endPin);
    m_startPin->setFlipped(false);
    m_endPin->setFlipped(true);
    m_startPin->setFrame(startFrame);
    m_endPin->setFrame(endFrame);
    m_startPin->animateHalfTurn(m_scheduler, kPinFlipMs);
    m_endPin->animateHalfTurn(m_scheduler, kPinFlipMs);
}

// A null pin is accepted in all three touch methods, so a hitTest result can be passed on
// unchecked.
void TextSelectionView::beginPinTouch(PinView* pin, int touchCount) {
    if (pin != nullptr)
        pin->touchesBegan(touchCount);
}

void TextSelectionView::movePinTouch(PinView* pin, QPointF pointInSuperview, int touchCount) {
    // The pin reports in its superview: this view's own coordinates.
    if (pin != nullptr)
        pin->touchesMoved(fromSuperview(pointInSuperview), touchCount);
}

void TextSelectionView::endPinTouch(PinView* pin) {
    if (pin != nullptr)
        pin->touchesEnded();
}

void TextSelectionView::pinViewDidBeginDragging(PinView* pin) {
    if (m_delegate != nullptr)
        m_delegate->textSelectionViewDidBeginDraggingPin(this, pin);
}

// The pin reports in this view's own coordinates; the delegate gets the point in the superview's.
void TextSelectionView::pinViewDidDragToPoint(PinView* pin, QPointF point) {
    if (m_delegate != nullptr)
        m_delegate->textSelectionViewDidDragSelectionPin(this, pin, toSuperview(point));
}

// The delegate is not told which pin was released.
void TextSelectionView::pinViewDidEndDragging(PinView*) {
    if (m_delegate != nullptr)
        m_delegate->textSelectionViewDidEndDraggingPin(this);
}

void TextSelectionView::paintEvent(QPaintEvent*) {
    if (m_outline.empty())
        return;
    QPainter painter(this);
    painter.translate(kMargin, kMargin);
    QPainterPath path;
    path.moveTo(m_outline.front());
    for (size_t i = 1; i < m_outline.size(); ++i)
        path.lineTo(m_outline[i]);
    path.closeSubpath();
    // The opacity applies to a single fill of the whole path, so places where rectangles meet do
    // not come out darker.
    painter.setOpacity(kSelectionOpacity);
    painter.fillPath(path, SelectionColor());
}
