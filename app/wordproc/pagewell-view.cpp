/*
 * Builds the screen's stack of child widgets and places them from the widget's size, the keyboard
 * height and the two find-panel flags. A resize or a new keyboard height goes through
 * layoutSubviews, which moves just the parts whose geometry differs and so can be called
 * repeatedly; panel and overlay changes go through a slide or a fade. The busy overlay joins its
 * fade to a count of blocking views kept by one application-wide event filter. m_blocking says
 * whether this view holds a share of that count, and the destructor gives the share back.
 */
#include "app/wordproc/pagewell-view.h"

#include "app/controls/activity-indicator.h"
#include "app/controls/fade.h"
#include "app/views/tiled-scroll-view.h"
#include "app/views/find-options-view.h"
#include "app/wordproc/scrollbar-view.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace pagewell_view {

/// While any document view's overlay is up, the application takes no input: one filter on
/// the application, installed with the first blocking view and removed with the last.
class InputBlocker : public QObject {
public:
    // Created on first use and shared by all document views, so their holds add up in one count.
    static InputBlocker& instance() {
        static InputBlocker blocker;
        return blocker;
    }
    void begin() {
        // The test reads the count before the increment: going from 0 to 1 installs the filter,
        // while a second busy view just raises the count to 2.
        if (m_count++ == 0 && QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->installEventFilter(this);
    }
    void end() {
        // An end without a matching begin is dropped; a negative count would keep the next begin
        // from installing the filter.
        if (m_count == 0)
            return;
        if (--m_count == 0 && QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeEventFilter(this);
    }
    bool ignoring() const { return m_count > 0; }

protected:
    // A filter on the application object sees events before their receiver does, and returning
    // true ends delivery. Paint, timer and resize events take the default branch, so the spinner
    // can still turn and the layout can still follow the window.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // Shortcuts arrive as events of their own, so swallowing key presses alone would not cover
        // them.
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::Gesture:
        case QEvent::NativeGesture:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

private:
    int m_count = 0;
};

/// The busy overlay's sheet and box are painted, so the overlay is one plain widget.
class SpinnerContainer : public QWidget {
public:
    explicit SpinnerContainer(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 51));
        // The 100-point box is centred on the sheet: on a 320 by 480 overlay the centre is (160,
        // 240) and the box starts at (110, 190).
        QRectF box(0, 0, 100, 100);
        box.moveCenter(QRectF(rect()).center());
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        p.fillPath(path, QColor(0, 0, 0, 128));
    }
};

/// A 30-point round glyph on a dark disc: an arrow down onto a bar (lower the keyboard), or
/// two arrows pointing inward (leave full screen).
QPixmap ButtonImage(bool keyboardDown) {
    QPixmap pix(30, 30);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 0, 150));
    p.setPen(Qt::NoPen);
    // The half-point inset keeps the smoothed edge of the disc inside the 30-point pixmap.
    p.drawEllipse(QRectF(0.5, 0.5, 29, 29));
    QPen pen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (keyboardDown) {
        p.drawLine(QPointF(15, 7), QPointF(15, 19));
        p.drawLine(QPointF(10, 14), QPointF(15, 19));
        p.drawLine(QPointF(20, 14), QPointF(15, 19));
        p.drawLine(QPointF(9, 23), QPointF(21, 23));
    } else {
        p.drawLine(QPointF(7, 7), QPointF(13, 13));
        p.drawLine(QPointF(13, 9), QPointF(13, 13));
        p.drawLine(QPointF(9, 13), QPointF(13, 13));
        p.drawLine(QPointF(23, 23), QPointF(17, 17));
        p.drawLine(QPointF(17, 21), QPointF(17, 17));
        p.drawLine(QPointF(21, 17), QPointF(17, 17));
    }
    return pix;
}

QPushButton* MakeButton(bool keyboardDown, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setStyleSheet("QPushButton { border: none; background: transparent; }");
    button->setIcon(QIcon(ButtonImage(keyboardDown)));
    button->setIconSize(QSize(30, 30));
    // The image with 10 points of room on every side.
    button->setFixedSize(50, 50);
    return button;
}

/// A widget at alpha 0 takes no mouse, as a transparent view takes no touches.
void ApplyAlpha(QWidget* w, double alpha) {
    controls::SetWidgetAlpha(w, alpha);
    w->setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0);
}

// The start value is read after the earlier run is stopped, so a fade reversed halfway goes on
// from the alpha the widget then has instead of jumping to 0 or 1. The callbacks keep the bare
// widget pointer, so the animation must be gone before the widget is.
void FadeTo(controls::ScheduledAnimation& anim, QWidget* w, double target, bool animated,
            int64_t ms) {
    anim.Stop();
    const double from = controls::WidgetAlpha(w);
    // With no distance to cover, the end state is still applied, which also brings the mouse
    // attribute in line with the target.
    if (!animated || from == target) {
        ApplyAlpha(w, target);
        return;
    }
    // Mouse follows the end value at once: a fading-out button already takes nothing.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, target <= 0);
    anim.Start({from, target}, ms, 0, [w](double a) { controls::SetWidgetAlpha(w, a); },
               [w, target] { ApplyAlpha(w, target); });
}

} // namespace pagewell_view

PagewellView::PagewellView(const QRect& frame, IScheduler& scheduler,
                           const IDeviceProfile* device, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler) {
    // The widget is not visible yet, so Qt holds the resize event back until it is shown;
    // layoutSubviews therefore does not run here, before the children exist.
    setGeometry(frame);
    // Children are placed in this widget's own coordinates, so the frame's offset inside the
    // parent is dropped.
    const QRect local(QPoint(0, 0), frame.size());

    // Siblings stack in creation order, so the order of these blocks decides what covers what at
    // the start.
    m_scroll = new grid::TiledScrollView(scheduler, this);
    m_scroll->setGeometry(local);
    m_scroll->tileContainerView()->setBackgroundColor(Qt::white);
    QPalette pal = m_scroll->viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    m_scroll->viewport()->setPalette(pal);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->setShowsVerticalScrollIndicator(false);
    m_scroll->setShowsHorizontalScrollIndicator(false);
    m_scroll->setDirectionalLockEnabled(true);

    m_scrollbar = new ScrollbarView(local, this);
    m_scrollbar->setHorizontalMargins(2);
    m_scrollbar->setVerticalMargins(2);

    m_lowerKeyboard = pagewell_view::MakeButton(true, this);
    pagewell_view::ApplyAlpha(m_lowerKeyboard, 0);

    m_findOptions = new FindOptionsView(local, device, this);
    m_findOptions->setProperty("tag", kFindOptionsViewTag);

    m_spinnerContainer = new pagewell_view::SpinnerContainer(this);
    m_spinnerContainer->setGeometry(local);
    pagewell_view::ApplyAlpha(m_spinnerContainer, 0);
    // The spinner is a child of the container, so its position is relative to the sheet and it is
    // covered and uncovered with it.
    m_spinner = new controls::ActivityIndicator(controls::ActivityIndicator::Style::White,
                                                scheduler, m_spinnerContainer);
    m_spinner->sizeToFit();
    m_spinner->move(int(std::floor(local.width() / 2.0 - m_spinner->width() / 2.0)),
                    int(std::floor(local.height() / 2.0 - m_spinner->height() / 2.0)));

    m_exitFullScreen = pagewell_view::MakeButton(false, this);
    pagewell_view::ApplyAlpha(m_exitFullScreen, 0);

    // These must exist before the layoutSubviews call below, which may ask m_panelAnimation
    // whether it is running.
    m_panelAnimation = std::make_unique<controls::ScheduledAnimation>(scheduler);
    m_spinnerAnimation = std::make_unique<controls::ScheduledAnimation>(scheduler);
    m_lowerKeyboardAnimation = std::make_unique<controls::ScheduledAnimation>(scheduler);
    m_exitAnimation = std::make_unique<controls::ScheduledAnimation>(scheduler);
    layoutSubviews();
}

PagewellView::~PagewellView() {
    // The waiting task captures this view and would otherwise run on a destroyed object.
    if (m_delayedShow != IScheduler::kNoTask)
        m_scheduler.Cancel(m_delayedShow);
    // Never leave the application deaf after the view is gone.
    if (m_blocking)
        pagewell_view::InputBlocker::instance().end();
    // The animation callbacks use child widgets that the QWidget destructor deletes afterwards, so
    // the animations go first.
    m_panelAnimation.reset();
    m_spinnerAnimation.reset();
    m_lowerKeyboardAnimation.reset();
    m_exitAnimation.reset();
}

bool PagewellView::applicationIgnoringInput() {
    return pagewell_view::InputBlocker::instance().ignoring();
}

// The spinner's state stands for the overlay's: it changes when a show or hide begins, not when
// the fade ends, and is not switched on by a delayed show still waiting.
bool PagewellView::spinnerViewShown() const { return m_spinner->isAnimating(); }

QRect PagewellView::viewRect(int tag) const {
    switch (tag) {
    // The panel has three resting places. With a height of 100 and a button of 30, it sits at -100
    // when hidden, at -70 when shown but closed, which leaves the button's strip visible, and at 0
    // when open. The open flag has no effect while the panel is hidden.
    case kFindOptionsViewTag: {
        const QSize size = m_findOptions->sizeThatFits(this->size());
        int y = -size.height();
        if (m_findShown && m_findOpen)
            y = 0;
        else if (m_findShown)
            y = m_findOptions->showHideButton()->height() - size.height();
        return QRect(QPoint(0, y), size);
    }
    case kSpinnerViewTag:
        return rect();
    default:
        return {};
    }
}

void PagewellView::layoutSubviews() {
    const int w = width(), h = height();
    const int k = int(std::lround(m_keyboardHeight));
    const QRect content(0, 0, w, h - k);
    // Tiles are laid out again just when the visible area changes, so repeated layout calls stay
    // cheap.
    if (m_scroll->geometry() != content) {
        m_scroll->setGeometry(content);
        m_scroll->layoutTiles();
    }
    const QRect bar(w - 20, 0, 20, h - k);
    if (m_scrollbar->geometry() != bar)
        m_scrollbar->setGeometry(bar);
    const QSizeF contentSize = m_scroll->contentSize();
    const QRectF bounds = m_scroll->bounds();
    // The bar keeps floats, so the sizes are narrowed before comparing; a double that does not fit
    // a float exactly would otherwise differ on every pass.
    if (m_scrollbar->scrollableHeight() != float(contentSize.height()) ||
        m_scrollbar->viewHeight() != float(bounds.height())) {
        m_scrollbar->setViewHeight(float(bounds.height()), float(contentSize.height()),
                                   float(m_scroll->contentOffset().y()));
    }
    for (QPushButton* button : {m_lowerKeyboard, m_exitFullScreen}) {
        const QPoint at(w - button->width(), h - k - button->height());
        if (button->pos() != at)
            button->move(at);
    }
    const QRect panel = viewRect(kFindOptionsViewTag);
    // A running slide owns the panel's position, so layout leaves it alone; the slide's end
    // callback sets the rectangle for the size the view has by then.
    if (m_findOptions->geometry() != panel && !m_panelAnimation->Running()) {
        m_findOptions->setLandscape(w > h);
        m_findOptions->setGeometry(panel);
        m_findOptions->layoutSubviews();
    }
    const QRect overlay = viewRect(kSpinnerViewTag);
    if (m_spinnerContainer->geometry() == overlay)
        return;
    m_spinnerContainer->setGeometry(overlay);
    m_spinner->move(int(std::floor(overlay.width() / 2.0 - m_spinner->width() / 2.0)),
                    int(std::floor(overlay.height() / 2.0 - m_spinner->height() / 2.0)));
}

void PagewellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void PagewellView::setKeyboardHeight(float height, bool /*animated*/) {
    m_keyboardHeight = height;
    layoutSubviews();
}

void PagewellView::moveFindOptions(bool animated) {
    const QRect target = viewRect(kFindOptionsViewTag);
    m_panelAnimation->Stop();
    // Only the vertical position decides whether a slide is needed; setting the full geometry also
    // takes up a changed width or height.
    if (!animated || m_findOptions->geometry().y() == target.y()) {
        m_findOptions->setGeometry(target);
        return;
    }
    // The size is settled before the slide, whose steps then change nothing but y.
    m_findOptions->resize(target.size());
    const int x = target.x();
    // The slide starts where the panel is now, so closing it while it is still opening turns it
    // round without a jump.
    m_panelAnimation->Start(
        {double(m_findOptions->y()), double(target.y())}, kPanelAnimationMs, 0,
        [this, x](double y) { m_findOptions->move(x, int(std::lround(y))); },
        [this] { m_findOptions->setGeometry(viewRect(kFindOptionsViewTag)); });
}

void PagewellView::setFindOptionsViewShown(bool shown, bool animated) {
    if (shown == m_findShown)
        return;
    m_findShown = shown;
    moveFindOptions(animated);
}

void PagewellView::setFindOptionsViewOpen(bool open, bool animated) {
    if (open == m_findOpen)
        return;
    // While the panel is hidden its target stays above the top edge, so this change is merely
    // remembered for the next show.
    m_findOpen = open;
    moveFindOptions(animated);
}

void PagewellView::setLowerKeyboardButtonHidden(bool hidden, bool animated) {
    pagewell_view::FadeTo(*m_lowerKeyboardAnimation, m_lowerKeyboard, hidden ? 0 : 1, animated,
                          kDefaultAnimationMs);
}

void PagewellView::setExitFullScreenButtonHidden(bool hidden, bool animated) {
    pagewell_view::FadeTo(*m_exitAnimation, m_exitFullScreen, hidden ? 0 : 1, animated,
                          kDefaultAnimationMs);
}

void PagewellView::setSpinnerViewShown(bool shown, bool animated) {
    // A direct show or hide replaces the waiting one. If the work ends after 300 ms, the hide
    // cancels the show due at 500 ms and the overlay does not appear.
    if (m_delayedShow != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_delayedShow);
        m_delayedShow = IScheduler::kNoTask;
    }
    // One hold on the application per view: showing twice and hiding once must not leave the
    // application deaf.
    if (shown) {
        if (!m_blocking) {
            m_blocking = true;
            pagewell_view::InputBlocker::instance().begin();
        }
        m_spinner->startAnimating();
    } else {
        if (m_blocking) {
            m_blocking = false;
            pagewell_view::InputBlocker::instance().end();
        }
        // The spinner stops and input returns at once, while the sheet may still be fading out.
        m_spinner->stopAnimating();
    }
    pagewell_view::FadeTo(*m_spinnerAnimation, m_spinnerContainer, shown ? 1 : 0, animated,
                          kDefaultAnimationMs);
    m_spinnerContainer->raise();
}

void PagewellView::setSpinnerViewShown(bool shown, bool animated, bool delayed) {
    // Only a show can wait; a hide with the delayed flag set falls through and acts immediately.
    if (delayed && shown) {
        // A second delayed show restarts the full wait, so there is at most one task to cancel.
        if (m_delayedShow != IScheduler::kNoTask)
            m_scheduler.Cancel(m_delayedShow);
        m_delayedShow = m_scheduler.After(kSpinnerDelayMs, [this, animated] {
            // Cleared first, since the task has now run and a later hide must not cancel its old
            // id.
            m_delayedShow = IScheduler::kNoTask;
            delayedShowSpinnerView(animated);
        });
        return;
    }
    setSpinnerViewShown(shown, animated);
}

void PagewellView::delayedShowSpinnerView(bool animated) {
    // A delayed show without animation still shows (at once), as the caller asked to show.
    if (!m_blocking) {
        // Input is blocked from here on, not during the wait, so the user can keep working through
        // a short operation.
        m_blocking = true;
        pagewell_view::InputBlocker::instance().begin();
    }
    m_spinner->startAnimating();
    pagewell_view::FadeTo(*m_spinnerAnimation, m_spinnerContainer, 1, animated,
                          kPanelAnimationMs);
    m_spinnerContainer->raise();
}
