/*
 * Scrolls and zooms one content widget by touch or mouse. The view moves a container, and the
 * content sits inside it. The event handlers turn input into BmTouch lists for touchesBegan,
 * touchesMoved and touchesEnded, which share m_mode: a touch starts as touch-down and may become a
 * scroll, a pinch or a pass-through to the content. A fast vertical release starts a flick, which
 * animates the container. m_frame is the container's logical place and already holds the end
 * position while a flick plays. The delegate supplies limits and bar positions and is told the
 * outcome.
 */
#include "app/controls/bm-scroll-view.h"

#include "appbase/console-log.h"
#include "app/ui/shared-colours.h"
#include "app/ui/ui-images.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// At most this many velocity samples are kept; the velocity reads the last five.
constexpr size_t kSampleRoom = 100;

// The rectangle starts at 0, 0, so setting it as geometry also puts the content back at the
// container's origin.
QRectF RoundedSize(const QSizeF& size) {
    return QRectF(0, 0, std::round(size.width()), std::round(size.height()));
}

} // namespace

// --- bar ---

BmScrollBar::BmScrollBar(const QRect& frame, int type, QWidget* parent)
    : QWidget(parent), m_type(type) {
    setFrameLocation(frame);
    setWindowOpacity(0.8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void BmScrollBar::setFrameLocation(const QRect& frame) {
    if (m_type == kVertical)
        setGeometry(frame.width() - kThickness, frame.y(), kThickness, frame.height());
    else if (m_type == kHorizontal)
        setGeometry(frame.x(), frame.height() - kThickness, frame.width(), kThickness);
    else
        setGeometry(frame);
}

QPainterPath BmScrollBar::thumbPath(const QSizeF& area) const {
    const double r = kThickness / 2.0;
    QPainterPath path;
    // The rectangle and the two round caps overlap; winding fill unites them, where the default
    // odd-even fill would leave holes.
    path.setFillRule(Qt::WindingFill);
    if (m_type == kVertical) {
        // Value and size are thousandths of the bar's length: on a bar 500 high, value 200 and
        // size 100 give a thumb from 100 to 150, with the caps reaching half a thickness beyond
        // each end.
        const double top = m_value * area.height() / 1000;
        const double length = m_size * area.height() / 1000;
        path.addRect(QRectF(0, top, kThickness, length));
        path.addEllipse(QPointF(r, top), r, r);
        path.addEllipse(QPointF(r, top + length), r, r);
    } else {
        const double left = m_value * area.width() / 1000;
        const double length = m_size * area.width() / 1000;
        path.addRect(QRectF(left, 0, length, kThickness));
        path.addEllipse(QPointF(left, r), r, r);
        path.addEllipse(QPointF(left + length, r), r, r);
    }
    return path;
}

void BmScrollBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.8);
    painter.fillPath(thumbPath(QSizeF(QWidget::size())), OSTSharedColors::scrollViewBarColor());
}

// --- container ---

BmScrollContainer::BmScrollContainer(QWidget* parent) : QWidget(parent) {
    setProperty("tag", BmScrollView::kContainerTag);
    // Every touch reaches the scroll view, which hands the content what is its.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BmScrollContainer::setContentView(QWidget* view) {
    m_content = view;
    if (view == nullptr)
        return;
    view->setParent(this);
    view->setProperty("tag", BmScrollView::kContentTag);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // setParent hides a widget, so it has to be shown again.
    view->show();
}

void BmScrollContainer::setContentScale(float scale) {
    // The picture is taken once, at the first scale other than 1, and later steps of the pinch
    // stretch that same picture instead of laying out the content anew. Back at scale 1 it is
    // dropped and the live widget shows again.
    if (scale != 1 && m_snapshot.isNull() && m_content != nullptr)
        m_snapshot = m_content->grab();
    if (scale == 1)
        m_snapshot = QPixmap();
    m_scale = scale;
    if (m_content != nullptr)
        m_content->setVisible(scale == 1);
    update();
}

void BmScrollContainer::moveEvent(QMoveEvent* event) {
    ConsoleLog("willChangeValueForKey currentPoint.x = %f, currentPoint.y = %f",
               double(event->pos().x()), double(event->pos().y()));
}

void BmScrollContainer::paintEvent(QPaintEvent*) {
    ConsoleLog(" PGWScrollViewContainer drawLayer");
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // At scale 1 nothing more is drawn here, since the content widget paints itself.
    if (m_scale != 1 && m_content != nullptr && !m_snapshot.isNull()) {
        // The content is scaled about its centre, its left edge kept at the container's.
        const QSizeF size = QSizeF(m_content->size()) * double(m_scale);
        const QRectF target(0, m_content->geometry().center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, m_snapshot, QRectF(m_snapshot.rect()));
    }
}

// --- scroll view ---

BmScrollView::BmScrollView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setProperty("tag", kTag);
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_samples.reserve(kSampleRoom);
    m_container = new BmScrollContainer(this);
    SetFrame(QRectF(frame));
}

BmScrollView::~BmScrollView() {
    if (m_animation != nullptr)
        m_animation->stop();
}

void BmScrollView::setupScrollbars() {
    const float toolbar = m_delegate != nullptr ? m_delegate->toolbarHeight() : 0;
    const QRect frame(rect().x(), rect().y(), rect().width(),
                      rect().height() - int(std::lround(toolbar)));
    // Each bar is made once, so the method may be called again; it then only raises the bars above
    // the container. Until the first call both are null, which is why the other methods test for
    // that.
    if (m_verticalBar == nullptr) {
        m_verticalBar = new BmScrollBar(frame, BmScrollBar::kVertical, this);
        m_verticalBar->setProperty("tag", kVerticalBarTag);
        m_verticalBar->hide();
    }
    if (m_horizontalBar == nullptr) {
        m_horizontalBar = new BmScrollBar(frame, BmScrollBar::kHorizontal, this);
        m_horizontalBar->setProperty("tag", kHorizontalBarTag);
        m_horizontalBar->hide();
    }
    m_verticalBar->raise();
    m_horizontalBar->raise();
}

void BmScrollView::setContentView(QWidget* view) {
    if (view == nullptr)
        return;
    // The view's geometry must be read before the move below: the container takes over its place
    // and size, and the content then sits at the container's origin.
    SetFrame(QRectF(view->geometry()));
    m_container->setContentView(view);
    view->move(0, 0);
}

QWidget* BmScrollView::getContentView() const {
    return m_container->getContentView();
}

void BmScrollView::setContentOffset(float y) {
    // The offset is the container's top in view coordinates, so -300 shows the content from its
    // row 300 on.
    QRectF frame = m_frame;
    frame.moveTop(y);
    SetFrame(frame);
}

void BmScrollView::setShowsVerticalScrollIndicator(bool shows) {
    // Allowing the indicator does not show it yet; the bar appears with the next
    // makeScrollBarsVisible(true).
    m_showsVertical = shows;
    if (!shows && m_verticalBar != nullptr)
        m_verticalBar->hide();
}

void BmScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    m_showsHorizontal = shows;
    if (!shows && m_horizontalBar != nullptr)
        m_horizontalBar->hide();
}

void BmScrollView::SetFrame(const QRectF& frame) {
    // m_frame keeps the fractions and only the widget is rounded, so small steps add up: three
    // moves of 0.4 make 1.2 and shift the container by one pixel.
    m_frame = frame;
    m_container->setGeometry(frame.toRect());
}

void BmScrollView::makeScrollBarsVisible(bool visible) {
    if (m_verticalBar != nullptr && m_showsVertical) {
        m_verticalBar->setVisible(visible);
        m_verticalBar->update();
    }
    if (m_horizontalBar != nullptr && m_showsHorizontal) {
        m_horizontalBar->setVisible(visible);
        m_horizontalBar->update();
    }
}

void BmScrollView::updateScrollBar() {
    if (m_verticalBar != nullptr) {
        // The delegate gives the position and size of the thumb; with no delegate or no answer
        // both fall to 0.
        std::optional<BmScrollViewDelegate::Thumb> thumb;
        if (m_delegate != nullptr)
            thumb = m_delegate->scrollViewGetVerticalScrollBarPosition(*this);
        m_verticalBar->setValue(thumb ? thumb->position : 0);
        m_verticalBar->setSize(thumb ? thumb->size : 0);
        m_verticalBar->update();
    }
    if (m_horizontalBar != nullptr) {
        std::optional<BmScrollViewDelegate::Thumb> thumb;
        if (m_delegate != nullptr)
            thumb = m_delegate->scrollViewGetHorizontalScrollBarPosition(*this);
        m_horizontalBar->setValue(thumb ? thumb->position : 0);
        m_horizontalBar->setSize(thumb ? thumb->size : 0);
        m_horizontalBar->update();
    }
}

void BmScrollView::paintEvent(QPaintEvent*) {
    // The tile is loaded at the first paint and shared by all scroll views from then on.
    static const QImage tile = UiImage("transparency.png");
    QPainter painter(this);
    if (tile.isNull())
        return;
    for (int y = 0; y < height(); y += 12)
        for (int x = 0; x < width(); x += 12)
            painter.drawImage(QRect(x, y, 12, 12), tile);
}

void BmScrollView::resizeEvent(QResizeEvent*) {
    if (m_verticalBar != nullptr)
        m_verticalBar->setFrameLocation(rect());
    if (m_horizontalBar != nullptr)
        m_horizontalBar->setFrameLocation(rect());
    if (QWidget* content = getContentView())
        content->resize(width(), content->height());
}

// --- touches ---

float BmScrollView::FingerDistance(const std::vector<BmTouch>& all) {
    if (all.size() < 2)
        return 0;
    // The horizontal and vertical distances are added, not combined into a straight line: (10, 20)
    // and (40, 60) are 30 + 40 = 70 apart here.
    return float(std::fabs(all[0].location.x() - all[1].location.x()) +
                 std::fabs(all[0].location.y() - all[1].location.y()));
}

// Null means either that no finger is tracked, as during a pinch, or that the tracked finger is
// not among these touches; callers then ignore the event.
const BmTouch* BmScrollView::Tracked(const std::vector<BmTouch>& touches) const {
    if (!m_trackedTouch)
        return nullptr;
    for (const BmTouch& touch : touches)
        if (touch.id == *m_trackedTouch)
            return &touch;
    return nullptr;
}

void BmScrollView::ResetTracking(const BmTouch& touch) {
    // m_startTouchPoint stays put to measure the whole distance, while m_currentTouchPoint follows
    // the finger to measure single steps. m_beginTouch is kept because the press is sent to the
    // content only later.
    m_currentTouchPoint = touch.location;
    m_startTouchPoint = touch.location;
    m_pixelsToScroll = QPointF();
    m_totalDistance = 0;
    m_samples.clear();
    m_beginTouch = touch;
}

void BmScrollView::touchesBegan(const std::vector<BmTouch>& touches,
                                const std::vector<BmTouch>& all) {
    if (touches.empty())
        return;
    // A second finger starts a pinch only if the first has not begun to scroll or been passed
    // through. Dropping the tracked touch makes the single-finger code ignore both fingers.
    if (all.size() == 2 && m_mode != kModeScrolling && m_mode != kModePassThrough) {
        m_trackedTouch.reset();
        const float d = FingerDistance(all);
        m_pinchStartDistance = d;
        m_lastPinchDistance = d;
        // When a lifted finger comes down again within one pinch, the zoom limits are kept and
        // only the distances start anew.
        if (m_mode != kModePinch && m_delegate != nullptr) {
            m_minZoomPct = m_delegate->minZoomPct();
            m_maxZoomPct = m_delegate->maxZoomPct();
            m_currentZoomPct = m_delegate->currentZoomPct();
        }
        m_mode = kModePinch;
        return;
    }
    // Only one finger scrolls; further ones are ignored while it is down.
    if (m_mode == kModePinch || m_trackedTouch)
        return;
    const BmTouch& touch = touches.front();
    m_trackedTouch = touch.id;
    if (m_animationInFlight) {
        // A touch catches a running flick where it is on screen and scrolls from there.
        StopFlickWhereShown();
        // m_scrollType keeps the flick's direction, and m_flickInProgress stays set to mark a
        // caught flick: touchesMoved then lets the content go below the view's top, and
        // touchesEnded starts no second flick.
        m_mode = kModeScrolling;
        ResetTracking(touch);
        m_animationInFlight = false;
    } else {
        m_mode = kModeTouchDown;
        m_scrollType = kScrollUndecided;
        ResetTracking(touch);
    }
}

void BmScrollView::touchesMoved(const std::vector<BmTouch>& touches,
                                const std::vector<BmTouch>& all) {
    if (m_mode == kModePinch) {
        if (all.size() != 2)
            return;
        const float d = FingerDistance(all);
        // Changes below kSlop are skipped without updating m_lastPinchDistance, so a slow spread
        // still counts once it has added up.
        if (std::fabs(d - m_lastPinchDistance) < kSlop)
            return;
        // Fingers that started at one point give an infinite scale, which no range holds.
        const float s = m_pinchStartDistance > 0
                            ? d / m_pinchStartDistance * m_currentScaling
                            : std::numeric_limits<float>::infinity();
        // Spreading from 100 to 150 gives scale 1.5. If a finger lifts and returns at distance
        // 120, m_currentScaling is 1.5, and spreading to 160 gives 160 / 120 * 1.5 = 2; at 100
        // percent that asks for 200. A percentage out of range leaves the last good scale in
        // place.
        const float percent = std::floor(s * m_currentZoomPct);
        if (m_minZoomPct <= percent && percent <= m_maxZoomPct) {
            // The content point at the view's top left, worked out before the new scale is set
            // because ContentPoint uses the scale in force. EndPinch hands it to the delegate.
            m_anchor = ContentPoint(QPointF(0, 0));
            if (m_anchor.y() < 0)
                m_anchor.setY(0);
            m_container->setContentScale(s);
            m_lastScaling = s;
        }
        m_lastPinchDistance = d;
        return;
    }
    const BmTouch* touch = Tracked(touches);
    if (touch == nullptr)
        return;
    const QPointF delta = touch->location - m_startTouchPoint;
    m_totalDistance = float(std::hypot(delta.x(), delta.y()));
    if (m_mode == kModeTouchDown) {
        // Within the slop the touch may still be a tap. The current point follows all the same, so
        // when scrolling starts the content does not jump by the distance already covered.
        if (!m_flickInProgress && m_totalDistance <= kSlop) {
            m_currentTouchPoint = touch->location;
            return;
        }
        m_mode = kModeScrolling;
    }
    if (m_mode == kModePassThrough) {
        SendToContent(QEvent::MouseMove, *touch);
        m_currentTouchPoint = touch->location;
        return;
    }
    // The oldest sample makes room, which keeps the list in time order for computeFinalVelocity.
    if (m_samples.size() == kSampleRoom)
        m_samples.erase(m_samples.begin());
    m_samples.push_back({touch->timestamp, float(touch->location.y())});
    const double dx = touch->location.x() - m_currentTouchPoint.x();
    const double dy = touch->location.y() - m_currentTouchPoint.y();
    // The first step decides the direction for the rest of the drag: dx 4 with dy 3 is horizontal,
    // and a tie is vertical.
    if (m_scrollType == kScrollUndecided)
        m_scrollType = std::fabs(dy) < std::fabs(dx) ? kScrollHorizontal : kScrollVertical;
    makeScrollBarsVisible(true);
    updateScrollBar();
    QRectF frame = m_frame;
    // A horizontal drag that the delegate does not allow moves the content by dy instead.
    if (m_scrollType == kScrollHorizontal && m_delegate != nullptr &&
        m_delegate->scrollViewCanHScroll(*this))
        frame.translate(dx, 0);
    else
        frame.translate(0, dy);
    // The content's top never comes below the view's top, except while a flick runs.
    if (frame.y() <= 0 || m_flickInProgress) {
        // m_pixelsToScroll adds up only the steps that were carried out. A refused step still
        // advances m_currentTouchPoint below, so the next one is measured from the finger's new
        // place.
        SetFrame(frame);
        m_pixelsToScroll += QPointF(dx, dy);
    }
    m_currentTouchPoint = touch->location;
}

void BmScrollView::touchesEnded(const std::vector<BmTouch>& touches,
                                const std::vector<BmTouch>& all) {
    if (m_mode == kModePinch) {
        m_currentScaling = m_lastScaling;
        // Lifting one of two fingers leaves the pinch on, with its scale saved above. The pinch
        // ends when no finger in the event is left down, as when the last one is lifted alone.
        const bool everyTouchEnded = std::all_of(all.begin(), all.end(), [&](const BmTouch& t) {
            return std::any_of(touches.begin(), touches.end(),
                               [&](const BmTouch& e) { return e.id == t.id; });
        });
        if (everyTouchEnded)
            EndPinch();
        return;
    }
    const BmTouch* touch = Tracked(touches);
    if (touch == nullptr)
        return;
    // No direction was ever chosen, so nothing scrolled and the touch counts as a tap for the
    // delegate.
    if (m_scrollType == kScrollUndecided && m_delegate != nullptr)
        m_delegate->scrollViewTapTouchesEnded(*this);
    if (m_mode == kModeTouchDown) {
        // The press was held back until it was clear that the touch is no scroll. The content now
        // gets press and release together, the press at the point where the finger came down.
        SendDeferredTouchesBegan();
        SendToContent(QEvent::MouseButtonRelease, *touch);
    } else if (m_mode == kModePassThrough) {
        SendToContent(QEvent::MouseButtonRelease, *touch);
    } else if (m_mode == kModeScrolling && !m_animationInFlight) {
        const double last = touch->location.y() - m_currentTouchPoint.y();
        // The step up to the release is added before the sum is floored to whole pixels; floor
        // goes towards minus infinity, so -12.4 is reported as -13.
        m_pixelsToScroll.setY(std::floor(m_pixelsToScroll.y() + last));
        if (m_scrollType == kScrollVertical) {
            const float velocity = computeFinalVelocity();
            // A caught flick always ends as a plain drag, however fast the finger leaves, and that
            // clears m_flickInProgress for the next touch.
            if (std::fabs(velocity) >= kFlickVelocity && !m_flickInProgress) {
                StartFlick(velocity);
            } else {
                if (m_delegate != nullptr)
                    m_delegate->scrollViewDidEndDragging(*this, float(m_pixelsToScroll.y()),
                                                         false);
                makeScrollBarsVisible(false);
                m_flickInProgress = false;
            }
        } else if (m_scrollType == kScrollHorizontal && m_pixelsToScroll.x() != 0) {
            if (m_delegate != nullptr)
                m_delegate->scrollViewDidHScroll(*this, float(m_pixelsToScroll.x()));
            makeScrollBarsVisible(false);
        }
    }
    m_timerValid = false;
    m_inAutoScrollMode = false;
    // kModeTouchDown serves as the idle mode too; m_trackedTouch tells whether a finger is down.
    m_mode = kModeTouchDown;
    m_trackedTouch.reset();
}

void BmScrollView::handleTimerExpired() {
    // touchesEnded clears m_timerValid, so a timer that fires after the release does nothing. A
    // finger held almost still hands the touch to the content, which then gets its moves as well;
    // one that moved scrolls.
    if (m_timerValid && m_mode == kModeTouchDown) {
        if (m_totalDistance < kSlop) {
            m_mode = kModePassThrough;
            SendDeferredTouchesBegan();
        } else {
            m_mode = kModeScrolling;
        }
    }
    m_timerValid = false;
}

QPointF BmScrollView::ContentPoint(QPointF viewPoint) const {
    const QPointF inContainer = viewPoint - m_frame.topLeft();
    QWidget* content = getContentView();
    if (content == nullptr)
        return inContainer;
    const QRectF bounds(QPointF(0, 0), QSizeF(content->size()));
    const double scale = m_container->contentScale();
    // At scale 1 only the positions of container and content are taken off.
    if (scale == 1)
        return inContainer - QPointF(content->pos());
    // A scaled content keeps its left edge at 0 and its vertical centre.
    const QPointF centre(bounds.width() * scale / 2, content->geometry().center().y());
    // Undoes the scaling that the container paints: with a content 200 wide at scale 2, the
    // container's x 100 becomes (100 - 200) / 2 + 100 = 50.
    return (inContainer - centre) / scale + bounds.center();
}

void BmScrollView::SendToContent(QEvent::Type type, const BmTouch& touch) {
    QWidget* content = getContentView();
    if (content == nullptr)
        return;
    const QPointF local = ContentPoint(touch.location);
    // The innermost child under the point gets the event, or the content itself where there is
    // none.
    QWidget* target = content->childAt(local.toPoint());
    if (target == nullptr)
        target = content;
    const QPointF targetPoint = target->mapFrom(content, local);
    const QPointF global = mapToGlobal(touch.location);
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, targetPoint, global, Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers directly, so the content is reached although it is transparent for
    // ordinary mouse events. It returns only after the event is handled, which lets the event live
    // on the stack.
    QCoreApplication::sendEvent(target, &event);
}

void BmScrollView::SendDeferredTouchesBegan() {
    if (m_beginTouch)
        SendToContent(QEvent::MouseButtonPress, *m_beginTouch);
}

void BmScrollView::EndPinch() {
    m_mode = kModeTouchDown;
    if (QWidget* content = getContentView()) {
        // Scale 1 brings the live widget back before the delegate is called. The content keeps its
        // own size apart from rounding; the scale reached goes to the delegate alone.
        m_container->setContentScale(1);
        content->setGeometry(RoundedSize(QSizeF(content->size())).toRect());
    }
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidEndZoomWithScale(m_lastScaling, m_anchor);
    m_currentScaling = 1;
}

void BmScrollView::cancelPinchZoom() {
    // Ends a pinch like EndPinch, but without telling the delegate, so the zoom is given up.
    if (m_mode != kModePinch)
        return;
    m_mode = kModeTouchDown;
    if (QWidget* content = getContentView()) {
        m_container->setContentScale(1);
        content->setGeometry(RoundedSize(QSizeF(content->size())).toRect());
    }
    m_currentScaling = 1;
}

// --- flicks ---

float BmScrollView::computeFinalVelocity() const {
    // With fewer than five samples the speed cannot be judged, and 0 is answered.
    if (m_samples.size() < 5)
        return 0;
    const BmTimingInterval& last = m_samples.back();
    const BmTimingInterval& first = m_samples[m_samples.size() - 5];
    const double time = last.timestamp - first.timestamp;
    // Events with the same timestamp would otherwise mean a division by zero.
    if (time <= 0)
        return 0;
    // In pixels per second: from y 100 to y 20 within 0.08 s is -1000. Negative means that the
    // finger, and with it the content, moves up.
    const double velocity = (last.yPosition - first.yPosition) / time;
    return float(std::clamp(velocity, double(-kMaxVelocity), double(kMaxVelocity)));
}

float BmScrollView::decelerationPosition(float velocity, float startY) {
    // From -200, a velocity of -3000 projects to -1700, while -1000 would give 300 and is held at
    // 0. Upward flicks never project above 0, the others never below it.
    if (velocity < 0)
        return std::min(startY + velocity + 1500, 0.0f);
    return std::max(startY + velocity - 1500, 0.0f);
}

BmScrollView::DecelerationPath BmScrollView::generateDecelerationPath(float velocity,
                                                                      QPointF start) {
    DecelerationPath path;
    path.finalY = float(start.y());
    const float projected = decelerationPosition(velocity, float(start.y()));
    const bool bounded =
        velocity > 0 && m_delegate != nullptr && m_delegate->atTopOfDoc() && projected >= 0;
    if (velocity < 0 && m_delegate != nullptr) {
        float limit = 0;
        // The left side is the content row that would reach the bottom edge above the toolbar:
        // height 800, toolbar 50 and a projection of -1700 give 2450. If that is at or past the
        // limit, the path stays empty, and StartFlick takes this as no flick.
        if (m_delegate->atBottomOfDoc(limit) &&
            (float(height()) - m_delegate->toolbarHeight() - projected) >= limit)
            return path;
    }
    const double x0 = start.x();
    const double y0 = start.y();
    double previous = y0;
    double stoppedAt = kPathStep * (kPathSteps - 1);
    for (int i = 0; i < kPathSteps; ++i) {
        const double t = kPathStep * i;
        // Uniform deceleration: the start speed carries the content on, and the quadratic term
        // works against it.
        const double y = velocity < 0 ? y0 + velocity * t + kDeceleration * t * t / 2
                                      : y0 + velocity * t - kDeceleration * t * t / 2;
        // Past t = |velocity| / kDeceleration the formula would run backwards, so the path is cut
        // at the first step that turns. The first point has no predecessor to compare with.
        const bool turned = i > 0 && (velocity < 0 ? y > previous : y < previous);
        if (turned || (bounded && y - y0 > kBoundedTravel)) {
            stoppedAt = t;
            break;
        }
        path.points.emplace_back(x0, y);
        previous = y;
    }
    if (!path.points.empty())
        path.finalY = float(path.points.back().y());
    // A bounded path plays for as long as it took to stop; any other is spread over one second,
    // however many points it has.
    path.duration = bounded ? stoppedAt : 1.0;
    return path;
}

void BmScrollView::StartFlick(float velocity) {
    m_animationStartPoint = m_frame.topLeft();
    const QPointF start = m_frame.topLeft();
    const DecelerationPath path = generateDecelerationPath(velocity, start);
    if (path.duration <= 0 || path.points.empty()) {
        // m_frame has not moved yet, so the delegate is told a distance of 0.
        if (m_delegate != nullptr)
            m_delegate->scrollViewDidEndFlickScroll(
                *this, float(std::floor(m_frame.y() - m_animationStartPoint.y())));
        makeScrollBarsVisible(false);
        return;
    }
    // Made once and reused, so that finished stays connected once and FlickFinished runs a single
    // time per flick.
    if (m_animation == nullptr) {
        m_animation = new QPropertyAnimation(m_container, "pos", this);
        m_animation->setObjectName("frameAnimationKey");
        QObject::connect(m_animation, &QAbstractAnimation::finished, this,
                         [this] { FlickFinished(); });
    }
    m_animation->stop();
    m_animation->setEasingCurve(QEasingCurve::Linear);
    m_animation->setDuration(int(std::lround(path.duration * 1000)));
    m_animation->setLoopCount(1);
    // The path's points are played at even intervals, as a keyframe animation does.
    QVariantAnimation::KeyValues keys;
    const size_t n = path.points.size();
    for (size_t i = 0; i < n; ++i) {
        // Five points are placed at 0, 0.25, 0.5, 0.75 and 1. A single point goes to 1 and is
        // repeated at 0 below, so the container holds still there.
        const double at = n == 1 ? 1.0 : double(i) / double(n - 1);
        keys.append({at, path.points[i].toPoint()});
    }
    if (n == 1)
        keys.prepend({0.0, path.points[0].toPoint()});
    m_animation->setKeyValues(keys);
    // m_frame jumps to the end at once, without SetFrame, while the container travels: from -200
    // to -1400 it reads -1400 during the whole flick.
    m_frame.moveTop(m_frame.y() + (path.finalY - start.y()));
    m_animationInFlight = true;
    m_flickInProgress = true;
    m_animation->start();
}

void BmScrollView::FlickFinished() {
    m_container->move(m_frame.topLeft().toPoint());
    // The distance runs from start to end, here for example -1400 - -200 = -1200. Both flick flags
    // are still set while the delegate is called.
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidEndFlickScroll(
            *this, float(std::floor(m_frame.y() - m_animationStartPoint.y())));
    makeScrollBarsVisible(false);
    m_animationInFlight = false;
    m_flickInProgress = false;
}

void BmScrollView::StopFlickWhereShown() {
    if (m_animation != nullptr)
        m_animation->stop();
    // m_frame already holds the flick's end, so the place on screen has to be read from the
    // container. An animation stopped midway emits no finished signal, so FlickFinished does not
    // run and the caller clears the flag.
    SetFrame(QRectF(QPointF(m_container->pos()), m_frame.size()));
}

void BmScrollView::cancelAllAnimations() {
    if (!m_animationInFlight)
        return;
    if (m_animation != nullptr)
        m_animation->stop();
    // Back to idle: a later drag is no flick's catch.
    m_animationInFlight = false;
    m_flickInProgress = false;
    // The content goes to the flick's end position, not to where it was on screen, and the
    // delegate is not told.
    SetFrame(m_frame);
}

void BmScrollView::scrollRectToVisible(const QRectF& rect, bool animated) {
    const float toolbar = m_delegate != nullptr ? m_delegate->toolbarHeight() : 0;
    // The visible part in content coordinates: with the frame at -300, a height of 800 and a
    // toolbar of 50, it spans 300 to 1050.
    const QRectF visible(m_frame.x(), -m_frame.y(), width(), height() - toolbar);
    if (visible.contains(rect))
        return;
    double amount = 0;
    QRectF frame = m_frame;
    // In that span a rectangle starting at 250 moves the frame down by 50. One from 1030 to 1100
    // moves it up by 1030 - (1050 - 70) = 50, just enough to show its bottom. One that sticks out
    // only sideways moves nothing.
    if (rect.top() < visible.top()) {
        amount = std::floor(visible.top() - rect.top());
        frame.translate(0, amount);
    } else if (rect.bottom() >= visible.bottom()) {
        amount = std::floor(rect.y() - (visible.bottom() - rect.height()));
        frame.translate(0, -amount);
    } else {
        return;
    }
    if (animated) {
        // As with a flick, m_frame takes the end position first and the container slides after it.
        // The delegate is called below without waiting for the slide.
        m_frame = frame;
        auto* move = new QPropertyAnimation(m_container, "pos", this);
        move->setDuration(500);
        move->setEndValue(frame.topLeft().toPoint());
        move->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        SetFrame(frame);
    }
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidEndDragging(*this, float(amount), false);
}

// --- Qt events ---

bool BmScrollView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        std::vector<BmTouch> all, began, moved, ended;
        // Qt counts milliseconds; the velocity is worked out in seconds.
        const double seconds = double(touch->timestamp()) / 1000;
        for (const QEventPoint& point : touch->points()) {
            const BmTouch t{point.id(), point.position(), seconds};
            // Fingers that rest are listed only in all, which is how the handlers learn the number
            // of fingers down.
            all.push_back(t);
            if (point.state() == QEventPoint::Pressed)
                began.push_back(t);
            else if (point.state() == QEventPoint::Released ||
                     event->type() == QEvent::TouchCancel)
                ended.push_back(t);
            else if (point.state() == QEventPoint::Updated)
                moved.push_back(t);
        }
        if (!began.empty())
            touchesBegan(began, all);
        if (!moved.empty())
            touchesMoved(moved, all);
        if (!ended.empty())
            touchesEnded(ended, all);
        // Qt sends the updates and the end of a touch only to a widget that accepted its
        // beginning.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void BmScrollView::mousePressEvent(QMouseEvent* event) {
    // The mouse acts as a single finger with id 0, so it can scroll, flick and tap but never
    // pinch.
    const BmTouch touch{0, event->position(), double(event->timestamp()) / 1000};
    touchesBegan({touch}, {touch});
}

void BmScrollView::mouseMoveEvent(QMouseEvent* event) {
    // Moves without the left button held are no drag.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const BmTouch touch{0, event->position(), double(event->timestamp()) / 1000};
    touchesMoved({touch}, {touch});
}

void BmScrollView::mouseReleaseEvent(QMouseEvent* event) {
    const BmTouch touch{0, event->position(), double(event->timestamp()) / 1000};
    touchesEnded({touch}, {touch});
}
