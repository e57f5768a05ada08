/*
 * Scrolls one content view inside a viewport by moving the widget against an offset kept in
 * fractions of a pixel. Wheel, keys, drags and calls from code all arrive at Clamp and then Apply,
 * which stores the offset, updates the hidden scroll bars, places the content and tells the
 * delegate. Wheel and key steps have no natural end, so a scheduler task reports one; a mouse drag
 * is framed by its press and release.
 */
#include "app/slides/lockable-scroll-view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

LockableScrollView::LockableScrollView(IScheduler& scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), m_scheduler(scheduler) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
}

// Both tasks hold a plain pointer to this view and must not run after it is gone.
LockableScrollView::~LockableScrollView() {
    m_scheduler.Cancel(m_stepEnd);
    m_scheduler.Cancel(m_animationEnd);
}

// The bars are synced here as well because Apply returns early when the offset stays the same.
// Shrinking the content to 500 in a view of 400 pulls an offset of 900 back to 100, which the
// delegate hears as a scroll.
void LockableScrollView::setContentSize(const QSizeF& size) {
    m_contentSize = size;
    SyncBars();
    Apply(Clamp(m_offset));
}

// Content 1000 high in a view of 400 allows offsets from 0 to 600. Content smaller than the view
// allows only 0, which also keeps the upper bound from falling below the lower one.
QPointF LockableScrollView::Clamp(const QPointF& offset) const {
    const QSizeF view = viewport()->size();
    const double maxX = std::max(0.0, m_contentSize.width() - view.width());
    const double maxY = std::max(0.0, m_contentSize.height() - view.height());
    return {std::clamp(offset.x(), 0.0, maxX), std::clamp(offset.y(), 0.0, maxY)};
}

void LockableScrollView::Apply(const QPointF& offset) {
    if (offset == m_offset)
        return;
    m_offset = offset;
    SyncBars();
    PlaceContent();
    if (m_delegate.didScroll)
        m_delegate.didScroll(this);
}

void LockableScrollView::setContentOffset(const QPointF& offset) {
    Apply(Clamp(offset));
}

void LockableScrollView::setContentOffset(const QPointF& offset, bool animated) {
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    // Every animated move but the screen's own is dropped, so that the platform's scrolling
    // of a caret or a text field into view never moves the outline under the engine.
    if (!m_allowSetContentOffset)
        return;
    setContentOffset(offset);
    // The move itself is already done; only its end is reported later, as after a real animation.
    // Cancelling the earlier task makes several moves in quick succession report a single end.
    m_scheduler.Cancel(m_animationEnd);
    m_animationEnd = m_scheduler.After(0, [this] {
        m_animationEnd = IScheduler::kNoTask;
        if (m_delegate.didEndScrollingAnimation)
            m_delegate.didEndScrollingAnimation(this);
    });
}

// Moves as little as needed. A view of 400 at offset 100 shows 100 to 500, so a rectangle from 550
// to 600 gives offset 200, and one from 50 to 80 gives 50.
void LockableScrollView::scrollRectToVisible(const QRectF& rect, bool animated) {
    const QSizeF view = viewport()->size();
    QPointF target = m_offset;
    if (rect.top() < target.y())
        target.setY(rect.top());
    else if (rect.bottom() > target.y() + view.height())
        target.setY(rect.bottom() - view.height());
    if (rect.left() < target.x())
        target.setX(rect.left());
    else if (rect.right() > target.x() + view.width())
        target.setX(rect.right() - view.width());
    if (target != m_offset)
        setContentOffset(target, animated);
}

void LockableScrollView::scrollToTop() {
    if (!m_scrollsToTop)
        return;
    if (m_delegate.shouldScrollToTop && !m_delegate.shouldScrollToTop(this))
        return;
    setContentOffset(QPointF(m_offset.x(), 0));
    if (m_delegate.didScrollToTop)
        m_delegate.didScrollToTop(this);
}

void LockableScrollView::setContentView(QWidget* view) {
    if (m_content == view)
        return;
    if (m_content != nullptr)
        m_content->removeEventFilter(this);
    m_content = view;
    if (view != nullptr) {
        // As a child of the viewport the content is clipped to it and passes on the mouse events
        // it ignores. Reparenting hides a widget, hence the show below.
        view->setParent(viewport());
        view->installEventFilter(this);
        view->show();
    }
    PlaceContent();
}

void LockableScrollView::setContentViewFrame(const QRectF& frame) {
    m_contentFrame = frame;
    PlaceContent();
}

void LockableScrollView::PlaceContent() {
    if (m_content == nullptr)
        return;
    // Qt positions widgets in whole pixels of int range: the content view is placed where it
    // shows, relative to the offset, never at its content coordinates.
    const QRectF shown = m_contentFrame.translated(-m_offset);
    // Rounding down, not toward zero, keeps the steps even across the top edge: -0.5 becomes -1,
    // where a plain cast would give 0.
    m_content->setGeometry(QRect(int(std::floor(shown.x())), int(std::floor(shown.y())),
                                 int(std::lround(shown.width())),
                                 int(std::lround(shown.height()))));
}

void LockableScrollView::SyncBars() {
    // Changing a bar calls scrollContentsBy, which would read the rounded value back: an offset of
    // 10.4 would turn into 10. The flag makes it ignore changes made here.
    m_syncing = true;
    const QSize view = viewport()->size();
    // The cap of 2.0e9 keeps the conversion within a 32-bit int.
    verticalScrollBar()->setRange(
        0, int(std::max(0.0, std::min(m_contentSize.height() - view.height(), 2.0e9))));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setValue(int(std::lround(m_offset.y())));
    horizontalScrollBar()->setRange(0, int(std::max(0.0, m_contentSize.width() - view.width())));
    horizontalScrollBar()->setValue(int(std::lround(m_offset.x())));
    m_syncing = false;
}

void LockableScrollView::scrollContentsBy(int, int) {
    if (m_syncing)
        return;
    Apply(Clamp(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value())));
}

void LockableScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    SyncBars();
    Apply(Clamp(m_offset));
    PlaceContent();
}

// A burst of steps reports one start and one end. No pending end task means this step is the
// first; each further step cancels the task and sets it again.
void LockableScrollView::StepScroll(double dy) {
    if (m_stepEnd == IScheduler::kNoTask && m_delegate.willBeginDragging)
        m_delegate.willBeginDragging(this);
    setContentOffset(m_offset + QPointF(0, dy));
    // A wheel has no end of its own: a quiet interval after the last step ends the scroll.
    m_scheduler.Cancel(m_stepEnd);
    m_stepEnd = m_scheduler.After(kWheelScrollEndMs, [this] { EndStepScroll(); });
}

void LockableScrollView::EndStepScroll() {
    m_stepEnd = IScheduler::kNoTask;
    if (m_delegate.didEndScrollingAnimation)
        m_delegate.didEndScrollingAnimation(this);
}

// Pixel deltas are used when the device gives them. Otherwise 120 units make one notch, so a notch
// of +120 scrolls up by kWheelStep. A purely horizontal turn is accepted but moves nothing.
void LockableScrollView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const double dy = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y() / 120.0 * kWheelStep;
    if (dy != 0)
        StepScroll(dy);
    event->accept();
}

void LockableScrollView::keyPressEvent(QKeyEvent* event) {
    const double page = std::max(1, viewport()->height());
    switch (event->key()) {
    case Qt::Key_Up:
        StepScroll(-kWheelStep);
        break;
    case Qt::Key_Down:
        StepScroll(kWheelStep);
        break;
    case Qt::Key_PageUp:
        StepScroll(-page);
        break;
    case Qt::Key_PageDown:
        StepScroll(page);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LockableScrollView::BeginDrag(QPointF at) {
    m_dragging = true;
    m_dragLast = at;
    if (m_delegate.willBeginDragging)
        m_delegate.willBeginDragging(this);
}

// The content follows the pointer, vertically only: 30 pixels down lowers the offset by 30. The
// last point moves on even when the offset is clamped, so reversing at an edge takes effect at
// once.
void LockableScrollView::DragTo(QPointF at) {
    const QPointF delta = at - m_dragLast;
    m_dragLast = at;
    setContentOffset(m_offset - QPointF(0, delta.y()));
}

void LockableScrollView::EndDrag() {
    m_pressed = false;
    if (!m_dragging)
        return;
    m_dragging = false;
    // The drag stops where the finger lets go: no coasting, so the end is the drag's end.
    if (m_delegate.didEndDragging)
        m_delegate.didEndDragging(this, false);
}

bool LockableScrollView::eventFilter(QObject* watched, QEvent* event) {
    // The content view takes the presses (taps, selection drags); the moves it leaves unhandled
    // reach the viewport and scroll. Its press and release are watched here to frame the drag.
    if (watched == m_content) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                // Converts to viewport coordinates, which the later moves use: with the content at
                // y -200, a press at 250 becomes 50.
                m_dragLast = m_content->mapToParent(mouse->position());
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                EndDrag();
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool LockableScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragLast = mouse->position();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || (mouse->buttons() & Qt::LeftButton) == 0)
            break;
        // A press alone is not yet a drag, so a plain click reports none. The first move starts it
        // from the press point, and DragTo then covers the whole distance.
        if (!m_dragging)
            BeginDrag(m_dragLast);
        DragTo(mouse->position());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            EndDrag();
            return true;
        }
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
