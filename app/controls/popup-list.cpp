/*
 * Presents a bubble of entries over a host widget and runs it from presentation to removal.
 * Presenting fixes the host and the anchor first, then the frame, the outline and the entries'
 * places, since each step reads what the one before it stored. While shown, the list filters the
 * whole application's events, so it can see presses that land on other widgets and close itself.
 * Both ways of closing end in RemoveFromHost, which detaches the list and its shadow and, once the
 * owner has let go, schedules the deletion. The shadow is a separate sibling widget, so its
 * geometry, stacking and opacity are kept in step by hand.
 */
#include "app/controls/popup-list.h"

#include "app/controls/outline-path.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace controls {

namespace popup_list {

/// Where a press or a touch went down, on the screen; none for other events.
std::optional<QPoint> PressPoint(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    case QEvent::TouchBegin: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return std::nullopt;
        // Only the first finger counts; further points of the same touch are not looked at.
        return touch->points().first().globalPosition().toPoint();
    }
    default:
        return std::nullopt;
    }
}

/// The outline's soft black shadow (opacity 0.7, radius 10, no offset), drawn beside the list.
class Shadow : public QWidget {
public:
    static constexpr int kRadius = 10;
    explicit Shadow(QWidget* parent) : QWidget(parent) {
        // The shadow reaches past the list on every side, so without this it would take presses
        // meant for the widgets under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void SetPath(const QPainterPath& path) {
        // The path comes in the list's coordinates, but this widget starts kRadius to the left of
        // and above the list; the shift lines the two up again.
        m_path = path.translated(kRadius, kRadius);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // Rings of falling strength stand for the blur.
        for (int r = kRadius; r >= 1; r -= 2) {
            // Wide rings are faint and narrow ones strong: r = 10 gives 0.7 * (1 - 10/11), about
            // 0.064, and r = 2 about 0.57. A quarter of that is the pen's opacity, because the
            // rings overlap and add up towards the outline.
            const double strength = 0.7 * (1.0 - double(r) / (kRadius + 1));
            painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, float(strength * 0.25)), 2 * r,
                                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(m_path);
        }
    }

private:
    QPainterPath m_path;
};

/// `point` in `from`'s coordinates, in `to`'s: through their common top-level widget, which is an
/// ancestor of both (neither need be inside the other), or through the screen for two windows.
QPointF MapBetween(const QWidget* from, const QWidget* to, const QPointF& point) {
    const QWidget* top = from->window();
    if (to->window() != top)
        return to->mapFromGlobal(from->mapToGlobal(point));
    return to->mapFrom(top, from->mapTo(top, point));
}

} // namespace popup_list

BMPopupList::BMPopupList(IScheduler& scheduler, std::vector<QWidget*> views)
    : QWidget(nullptr), m_fade(scheduler) {
    setGeometry(QRect());
    setViews(std::move(views));
}

// Neither the shadow nor the event filter goes with the list by itself: the shadow is never the
// list's child. The application object may already be gone when the list is destroyed late.
BMPopupList::~BMPopupList() {
    m_fade.Stop();
    delete m_shadow;
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

// A view present in both the old and the new set is kept, so a caller may pass some of the current
// entries again. Entries should arrive with their sizes set, as placement and layout read them.
void BMPopupList::setViews(std::vector<QWidget*> views) {
    for (QWidget* old : m_views)
        if (std::find(views.begin(), views.end(), old) == views.end())
            delete old;
    m_views = std::move(views);
    for (QWidget* view : m_views) {
        view->setParent(this);
        view->show();
    }
    SetNeedsLayout(this);
}

void BMPopupList::forgetView(QWidget* view) {
    // The view stays a child of the list until its new owner reparents it; if that never happens,
    // it is deleted along with the list.
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void BMPopupList::setPassthroughViews(const std::vector<QWidget*>& views) {
    m_passthrough.assign(views.begin(), views.end());
}

std::vector<QWidget*> BMPopupList::passthroughViews() const {
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& view : m_passthrough)
        if (view != nullptr)
            out.push_back(view);
    return out;
}

// Child windows such as dialogs are passed over, because the list has to lie inside the window's
// own area.
QWidget* BMPopupList::HostFor(QWidget* view) {
    QWidget* window = view->window();
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && widget != window)
            return widget;
    }
    return window;
}

void BMPopupList::presentPopupListFromRect(const QRectF& rect, QWidget* view, bool) {
    if (view == nullptr || m_views.empty())
        return;
    QWidget* host = HostFor(view);
    // Presenting again during a fade-out takes the list back: the fade stops, and clearing the
    // closing flag lets the filter act on presses again.
    m_fade.Stop();
    m_closing = false;
    // The anchor need not lie inside the host (a toolbar beside the content of a screen that is
    // its own window).
    const QPointF origin = popup_list::MapBetween(view, host, QPointF(0, 0));
    m_targetRect = rect.translated(origin);
    if (host != m_host) {
        setParent(host);
        m_host = host;
    }
    // Removing first keeps a single registration when the list is presented again while it is
    // still shown.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    const QRectF frame = rectForItemsAndArrowDirection();
    // The geometry has to be set before the outline is made, which uses the list's position and
    // size.
    setGeometry(frame.toRect());
    if (!m_shapeMade) {
        m_shapeMade = true;
        m_shapeFill = m_fillColor;
        m_shapeStroke = m_strokeColor;
        m_shapeLineWidth = m_lineWidth;
    }
    FillOutShapePath();
    layoutSubviews();
    if (m_shadow == nullptr)
        m_shadow = new popup_list::Shadow(host);
    m_shadow->setParent(host);
    m_shadow->setGeometry(
        geometry().adjusted(-popup_list::Shadow::kRadius, -popup_list::Shadow::kRadius,
                            popup_list::Shadow::kRadius, popup_list::Shadow::kRadius));
    static_cast<popup_list::Shadow*>(m_shadow.data())->SetPath(m_shapePath);
    show();
    raise();
    m_shadow->show();
    // Stacking works only among siblings, hence the shared host; the shadow goes directly below
    // the list, which was raised just before.
    m_shadow->stackUnder(this);
    // The fade in runs whatever the animation flag says.
    m_fade.Start({0, 1}, kFadeInMs, 0, [this](double a) { SetAlpha(a); });
}

// Needs m_host and m_targetRect to be current, and stores the direction and tip that the outline
// and the layout read afterwards. Without a host it places against an empty size.
QRectF BMPopupList::rectForItemsAndArrowDirection() {
    std::vector<SizeF> sizes;
    for (const QWidget* view : m_views)
        sizes.push_back(SizeF{double(view->width()), double(view->height())});
    const SizeF host =
        m_host != nullptr ? SizeF{double(m_host->width()), double(m_host->height())} : SizeF{};
    const RectF anchor{m_targetRect.x(), m_targetRect.y(), m_targetRect.width(),
                       m_targetRect.height()};
    const PopupPlacement placement = PlacePopupList(host, anchor, sizes, m_arrowDirection);
    m_actualArrowDirection = placement.direction;
    m_targetPoint = QPointF(placement.tip.x, placement.tip.y);
    return QRectF(placement.frame.x, placement.frame.y, placement.frame.width,
                  placement.frame.height);
}

void BMPopupList::FillOutShapePath() {
    // The tip is kept in the host's coordinates, while the outline is drawn in the list's. With
    // the list at (100, 50), a tip at (160, 210) becomes (60, 160).
    const QPointF tip = m_targetPoint - QPointF(pos());
    m_shapePath =
        PainterPathFromSteps(PopupListOutline(SizeF{double(width()), double(height())},
                                              m_actualArrowDirection, PointF{tip.x(), tip.y()}));
    update();
}

void BMPopupList::layoutSubviews() {
    std::vector<PopupEntry> entries;
    for (const QWidget* view : m_views)
        entries.push_back(PopupEntry{SizeF{double(view->width()), double(view->height())},
                                     qobject_cast<const QAbstractButton*>(view) != nullptr});
    const std::vector<RectF> frames = LayOutPopupEntries(SizeF{double(width()), double(height())},
                                                         m_actualArrowDirection, entries);
    for (size_t i = 0; i < frames.size(); ++i) {
        const RectF& f = frames[i];
        // Frames are matched to views by index. The rounded sizes become the views' own, so the
        // next layout starts from them.
        m_views[i]->setGeometry(int(std::lround(f.x)), int(std::lround(f.y)),
                                int(std::lround(f.width)), int(std::lround(f.height)));
    }
}

// The delegate is told only if the event filter has raised m_notifyDelegateOfDismissal beforehand;
// a plain call by the owner leaves it down. The flag is lowered again at the end, so one outside
// press does not make later dismissals by the owner audible. When faded, didDismissAnimated comes
// while the list is still in the host; otherwise it comes after removal.
void BMPopupList::dismissPopupListAnimated(bool animated) {
    if (m_delegate != nullptr && m_notifyDelegateOfDismissal && m_delegate->willDismissAnimated)
        m_delegate->willDismissAnimated(this, animated);
    if (animated && m_host != nullptr) {
        m_closing = true;
        // Starting from the present opacity avoids a jump when the list is closed halfway through
        // its fade in.
        m_fade.Start(
            {WidgetAlpha(this), 0}, kFadeOutMs, 0, [this](double a) { SetAlpha(a); },
            [this] {
                m_closing = false;
                if (m_delegate != nullptr && m_notifyDelegateOfDismissal &&
                    m_delegate->didDismissAnimated)
                    m_delegate->didDismissAnimated(this, true);
                m_notifyDelegateOfDismissal = false;
                RemoveFromHost();
            });
        return;
    }
    m_fade.Stop();
    m_closing = false;
    RemoveFromHost();
    if (m_delegate != nullptr && m_notifyDelegateOfDismissal && m_delegate->didDismissAnimated)
        m_delegate->didDismissAnimated(this, false);
    m_notifyDelegateOfDismissal = false;
}

void BMPopupList::SetAlpha(double alpha) {
    SetWidgetAlpha(this, alpha);
    if (m_shadow != nullptr)
        SetWidgetAlpha(m_shadow, alpha);
}

void BMPopupList::RemoveFromHost() {
    qApp->removeEventFilter(this);
    // With the filter gone, the awaited lift can no longer be seen. A flag left set would swallow
    // an unrelated release at the next presentation.
    m_swallowRelease = false;
    if (m_shadow != nullptr) {
        m_shadow->hide();
        m_shadow->setParent(nullptr);
    }
    if (m_host != nullptr) {
        hide();
        // Out of the host, the list no longer dies with it and can be presented again, entries
        // included.
        setParent(nullptr);
        m_host = nullptr;
    }
    if (m_released)
        deleteLater();
}

// The owner must not use the list after this call. The delegate is not cleared, so it has to
// outlive a fade out that is still running.
void BMPopupList::release() {
    m_released = true;
    // A list fading out goes once it has left the host.
    if (!m_closing)
        RemoveFromHost();
}

// Views deleted meanwhile read as null and are skipped, as are hidden ones. The test uses the
// view's rectangle alone, whatever may be covering it.
bool BMPopupList::PassesThrough(const QPoint& hostPoint) const {
    for (const QPointer<QWidget>& view : m_passthrough) {
        if (view == nullptr || !view->isVisible())
            continue;
        if (view->rect().contains(popup_list::MapBetween(m_host.data(), view, hostPoint).toPoint()))
            return true;
    }
    return false;
}

// Installed on the application, so it receives events for every object, including non-widgets,
// which the cast turns into null. The order of the tests matters: the lift is checked before the
// closing state, because the press that closes the list starts the fade and its lift usually
// arrives during it.
bool BMPopupList::eventFilter(QObject* watched, QEvent* event) {
    if (m_host == nullptr)
        return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    // Escape closes the list as a press outside it does, wherever the focus is in its window;
    // the key is claimed before any shortcut of the window on Escape sees it.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && target != nullptr &&
        target->window() == m_host->window() && !m_closing) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
            // running a shortcut; that key press then closes the list below.
            event->accept();
            return true;
        }
        m_notifyDelegateOfDismissal = true;
        dismissPopupListAnimated(true);
        return true;
    }
    // Presses outside the host, in another window for instance, neither close the list nor get
    // taken.
    if (target == nullptr || (target != m_host && !m_host->isAncestorOf(target)))
        return QWidget::eventFilter(watched, event);
    // The lift of a press the list took is the list's too.
    if (m_swallowRelease &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::TouchEnd)) {
        m_swallowRelease = false;
        return true;
    }
    // While fading out the list takes no presses: they reach what lies under it.
    if (m_closing)
        return QWidget::eventFilter(watched, event);
    const std::optional<QPoint> global = popup_list::PressPoint(event);
    if (!global)
        return QWidget::eventFilter(watched, event);
    const QPoint p = m_host->mapFromGlobal(*global);
    // The whole bounding rectangle counts as inside, including the empty space beside the arrow.
    if (geometry().contains(p) || PassesThrough(p))
        return QWidget::eventFilter(watched, event);
    // Outside: the list takes the press and closes itself.
    m_swallowRelease = true;
    m_notifyDelegateOfDismissal = true;
    dismissPopupListAnimated(true);
    return true;
}

bool BMPopupList::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void BMPopupList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void BMPopupList::paintEvent(QPaintEvent*) {
    if (m_shapePath.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the colours and width copied at the first presentation, so the setters have no effect
    // on the drawing after that.
    QPen pen(m_shapeStroke, m_shapeLineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(m_shapeFill);
    painter.drawPath(m_shapePath);
}

} // namespace controls
