/*
 * Draws the caret, places the selection view and both loupes, and adapts the screen to the
 * keyboard. cursorChange reads the selection from the engine under the file lock, then shows
 * either the blinking caret or up to three selection rectangles, both kept in content points. An
 * event filter on the tile container re-places them after a scroll without asking the engine
 * again. The loupes are positioned in the navigation view but focus on points in the container. A
 * second filter turns focus changes of the text entry into keyboard shows and hides, and a show
 * schedules a scroll to the selection.
 */
#include "app/wordproc/caret-tracking.h"

#include "appbase/scheduler.h"
#include "app/views/tiled-scroll-view.h"
#include "app/ui/device-profile.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-view.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

// The caret.

CaretView::CaretView(IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_blink(scheduler, [this] { update(); }) {
    // Touches and clicks pass through to the widget underneath, so the caret never takes a gesture
    // meant for the text. It starts hidden with alpha 0 and appears at the first setAlpha above 0.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

CaretView::~CaretView() {
    // Stopping runs the redraw callback, which calls update() on this widget, so it happens here
    // while the widget is still whole. The blink's own destructor then finds no task to cancel.
    stopBlink();
}

double CaretView::BlinkOpacity(int64_t elapsedMs) {
    return CaretBlink::FadeOpacity(elapsedMs);
}

void CaretView::restartBlink() {
    m_blink.Restart();
}

void CaretView::stopBlink() {
    m_blink.Stop();
}

double CaretView::opacity() const {
    return m_blink.Opacity();
}

// Visibility follows the alpha alone. The blink's timer is not touched, so a caller hiding the
// caret for good also calls stopBlink, as cursorChange does.
void CaretView::setAlpha(double alpha) {
    m_alpha = alpha;
    setVisible(alpha > 0);
}

void CaretView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The two factors multiply: with alpha 1 the caret is half transparent right after a restart
    // (1 * 0.5), then alternates between 0 and 1.
    painter.setOpacity(m_alpha * m_blink.DrawnOpacity());
    painter.fillRect(rect(), Qt::black);
}

// Geometry.

namespace caret_tracking {

// A rectangle counts as empty here only when both its width and height are 0. An empty list gives
// a null rectangle. Example: (10, 10, 100 x 20) and (0, 30, 80 x 20) give (0, 10, 110 x 40).
QRectF UnionOf(const std::vector<QRectF>& rects) {
    QRectF u;
    for (const QRectF& r : rects)
        u = u.isNull() ? r : u.united(r);
    return u;
}

QPointF SelectionLoupeOrigin(bool atStart, const QRectF& line, QSizeF loupe,
                             const QRectF& navigation, double keyboardHeight) {
    // A loupe at a start pin ends 10 above the top of the line, and one at an end pin ends 22
    // above its bottom, unless a clamp moves it. Clamping to 0 comes last, so in a window smaller
    // than the loupe the left and top edges win.
    const double w = loupe.width();
    const double h = loupe.height();
    if (atStart) {
        // A start pin at the right margin keeps its loupe inside the window, as the end pin's.
        const double x = std::min(std::floor(line.left() - w / 2), navigation.right() - w);
        const double y = line.top() - (h + 10);
        return {std::max(0.0, x), std::max(0.0, y)};
    }
    double x = std::floor(line.right() - w / 2);
    double y = line.bottom() - (h + 22);
    x = std::max(0.0, std::min(x, navigation.right() - w));
    // With the keyboard up the loupe may overlap it by half its own height, never more.
    const double lowest =
        keyboardHeight > 0 ? navigation.bottom() - keyboardHeight - h / 2 : navigation.bottom() - h;
    // Example: bounds ending at 480, a keyboard of 216 and a loupe 60 high give a lowest top of
    // 480 - 216 - 30 = 234. The loupe then ends at 294, 30 below the keyboard's top edge at 264.
    y = std::max(0.0, std::min(y, lowest));
    return {x, y};
}

QRectF RoundLoupeFrame(QPointF raisedPoint, QSizeF loupe, const QRectF& navigation,
                       double keyboardHeight) {
    const double w = loupe.width();
    const double h = loupe.height();
    // The point is the loupe's centre, so keeping it at least half a loupe from the left and top
    // keeps the frame inside there. Example: a loupe 120 wide with the point at x 10 is centred at
    // 60, so its left edge is at 0.
    const QPointF centre(std::max(raisedPoint.x(), std::floor(w / 2)),
                         std::max(raisedPoint.y(), std::floor(h / 2)));
    QRectF frame(centre.x() - w / 2, centre.y() - h / 2, w, h);
    // Near the right margin the finger's point would carry the loupe out of the window; it
    // stops at the right edge as it does at the left one.
    frame.moveLeft(std::min(frame.left(), std::floor(navigation.right() - w)));
    const double lowest =
        keyboardHeight > 0 ? navigation.bottom() - keyboardHeight - h / 2 : navigation.bottom() - h;
    // moveTop, like moveLeft above, shifts the frame and keeps its size; setTop would stretch it
    // instead.
    frame.moveTop(std::max(0.0, std::min(frame.top(), lowest)));
    return frame;
}

} // namespace caret_tracking

// The keyboard follows the text-entry view's focus.
class CaretTracking::FocusWatcher : public QObject {
public:
    FocusWatcher(CaretTracking& owner, QWidget* watched) : m_owner(owner), m_watched(watched) {
        m_watched->installEventFilter(this);
    }
    // The watched widget may be destroyed before the watcher. The QPointer is then null and there
    // is no filter left to remove.
    ~FocusWatcher() override {
        if (m_watched != nullptr)
            m_watched->removeEventFilter(this);
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == m_watched && event->type() == QEvent::FocusIn)
            m_owner.KeyboardForFocus(true);
        else if (object == m_watched && event->type() == QEvent::FocusOut)
            m_owner.KeyboardForFocus(false);
        // Returning false lets the text entry handle the focus event as usual; the watcher only
        // observes.
        return false;
    }

private:
    CaretTracking& m_owner;
    QPointer<QWidget> m_watched;
};

// Keeps the caret and the selection over the content as the tile container scrolls.
class CaretTracking::PlacementWatcher : public QObject {
public:
    PlacementWatcher(CaretTracking& owner, QWidget* container) : m_owner(owner) {
        container->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter runs before the container handles its own paint, so a scroll is noticed
        // whenever it repaints the tiles. Paints without a scroll are cheap, since FollowScroll
        // returns when the offset is unchanged.
        if (event->type() == QEvent::Paint || event->type() == QEvent::Resize)
            m_owner.FollowScroll();
        return false;
    }

private:
    CaretTracking& m_owner;
};

CaretTracking::CaretTracking(PagewellDocumentViewController& controller, IScheduler& scheduler,
                             const CaretTrackingViews& views, const IDeviceProfile* device)
    : m_controller(controller), m_scheduler(scheduler), m_views(views), m_device(device) {
    m_cursor = new CaretView(scheduler, views.tileContainer);
    m_selection = new TextSelectionView(QRectF(), &scheduler, views.tileContainer);
    m_selection->hide();
    m_loupe = new OutlineLoupeView(views.tileContainer, views.navigationView);
    m_loupe->sizeToFit();
    m_loupe->hide();
    m_selectionLoupe = new OutlineSelectionLoupeView(views.tileContainer, views.navigationView);
    m_selectionLoupe->sizeToFit();
    m_selectionLoupe->hide();
    if (views.tileContainer != nullptr)
        m_placement = std::make_unique<PlacementWatcher>(*this, views.tileContainer);
}

CaretTracking::~CaretTracking() {
    // The pending task captures this, so it must be cancelled before the object goes. The two
    // watchers hold a reference to it as well and go before the views, so no event reaches the
    // tracking while those are being deleted. A view already deleted by its parent reads as null,
    // and deleting null does nothing.
    if (m_showTask != IScheduler::kNoTask)
        m_scheduler.Cancel(m_showTask);
    m_focus.reset();
    m_placement.reset();
    // The views belong to their parents; the caret's blink stops with it.
    delete m_cursor;
    delete m_selection;
    delete m_loupe;
    delete m_selectionLoupe;
}

double CaretTracking::Scale() const {
    // The result is used as a divisor throughout, so a zero or negative scale falls back to 1.
    const double s = m_controller.screenScale();
    return s > 0 ? s : 1.0;
}

QPointF CaretTracking::ContentOffset() const {
    auto* container = dynamic_cast<grid::TileContainer*>(m_views.tileContainer);
    if (container == nullptr)
        return {};
    // Negates the place where the content's origin now appears. Example: scrolled down by 300, the
    // origin maps to (0, -300) and the offset is (0, 300). A container that is not a TileContainer
    // counts as unscrolled.
    return -container->mapFromContent(QPointF(0, 0));
}

QPointF CaretTracking::ContainerToNavigation(QPointF contentPoint) const {
    const QPointF inContainer = contentPoint - ContentOffset();
    QWidget* container = m_views.tileContainer;
    QWidget* navigation = m_views.navigationView;
    if (container == nullptr || navigation == nullptr || container == navigation)
        return inContainer;
    // mapTo is valid only towards an ancestor; for widgets related in another way the point goes
    // through global coordinates.
    if (navigation->isAncestorOf(container))
        return container->mapTo(navigation, inContainer);
    return navigation->mapFromGlobal(container->mapToGlobal(inContainer));
}

QRectF CaretTracking::NavigationBounds() const {
    return m_views.navigationView != nullptr ? QRectF(m_views.navigationView->rect()) : QRectF();
}

double CaretTracking::KeyboardHeight() const {
    return m_views.documentView != nullptr ? m_views.documentView->keyboardHeight() : 0.0;
}

void CaretTracking::FollowScroll() {
    const QPointF offset = ContentOffset();
    // Moving the child views can make the container repaint, which leads back here. The comparison
    // ends that round trip after one placement.
    if (offset == m_placedOffset)
        return;
    m_placedOffset = offset;
    m_selection->setSuperviewOffset(offset);
    PlaceCaret();
}

void CaretTracking::PlaceCaret() {
    const QRectF r(m_caretFrame.topLeft() - ContentOffset(), m_caretFrame.size());
    m_cursor->setGeometry(r.toRect());
}

void CaretTracking::SetRoundLoupeShown() {
    // Both conditions are needed: a gesture has added the loupe, and the last cursorChange found a
    // caret to show. A loupe added over a range stays hidden until cursorChange(true) sees equal
    // ends.
    m_loupe->setVisible(m_loupeAdded && m_loupeAlpha > 0);
}

void CaretTracking::cursorChange(bool flag) {
    const std::shared_ptr<PagewellFile>& file = m_controller.file();
    if (file == nullptr)
        return;
    std::lock_guard<PagewellFile> hold(*file);
    pgw_file* engine = file->file();
    pgw_pagination* layout = m_controller.activePagination();
    // Taken before the ends are refreshed, for comparison at the end of the method. Equal ends
    // count as forward. If the query fails, the previous ends stay in use.
    const bool wasForward = m_selectionStart <= m_selectionEnd;
    uint32_t start = 0, end = 0;
    if (engine != nullptr &&
        pgw_file_get_selection(engine, nullptr, &start, &end, nullptr) == kResultOk) {
        m_selectionStart = start;
        m_selectionEnd = end;
    }
    const double s = Scale();
    const bool caret = m_selectionStart == m_selectionEnd;
    if (caret && flag) {
        m_selection->hide();
        m_cursor->setAlpha(1);
        m_loupeAlpha = 1;
        SetRoundLoupeShown();
        // The engine presets every field to -1: a failed query leaves that in place.
        ost_rect r{-1, -1, -1, -1};
        pgw_view_mode view = kPgwViewMain;
        if (layout != nullptr)
            (void)pgw_pagination_get_cursor_location(layout, &view, &r);
        // Position and height are cut to whole points and the width is fixed at 2. Example: at
        // scale 2, x 101, y 205 and height 37 become 50, 102 and 18. The frame stays in content
        // points so that PlaceCaret can subtract the current scroll offset each time.
        m_caretFrame =
            QRectF(std::trunc(r.x / s), std::trunc(r.y / s), 2, std::trunc(r.height / s));
        PlaceCaret();
        m_cursor->raise();
        m_cursor->restartBlink();
        return;
    }
    m_loupeAlpha = 0;
    SetRoundLoupeShown();
    m_cursor->setAlpha(0);
    m_cursor->stopBlink();
    if (caret || layout == nullptr)
        return;

    ost_rect found[3] = {};
    uint32_t count = 0;
    const uint32_t lo = std::min(m_selectionStart, m_selectionEnd);
    const uint32_t hi = std::max(m_selectionStart, m_selectionEnd);
    if (pgw_pagination_locate_character_range(layout, kPgwViewMain, lo, hi, found, &count) !=
            kResultOk ||
        count == 0)
        return; // the view keeps its last rectangles
    // Only three rectangles fit in the array, so the count is capped before it is used as an
    // index. m_rects is cleared only after the early returns, so a failed or empty query leaves
    // the previous rectangles for PlaceSelectionLoupe.
    count = std::min<uint32_t>(count, 3);
    m_rects.clear();
    for (uint32_t i = 0; i < count; ++i)
        m_rects.emplace_back(found[i].x / s, found[i].y / s, found[i].width / s,
                             found[i].height / s);
    m_selection->setSuperviewOffset(ContentOffset());
    m_selection->setFrame(caret_tracking::UnionOf(m_rects));
    if (count == 3)
        m_selection->setWithTopRect(m_rects[0], m_rects[1], m_rects[2]);
    else if (count == 2)
        m_selection->setWithTopRect(m_rects[0], m_rects[1]);
    else
        m_selection->setWithRect(m_rects[0]);
    m_selection->show();
    m_selection->raise();
    PlaceSelectionLoupe();
    // The pins swap when a drag carries one end past the other. Example: ends 5 and 9 becoming 5
    // and 2 turn a forward selection into a backward one.
    const bool isForward = m_selectionStart <= m_selectionEnd;
    if (isForward != wasForward)
        m_selection->animatePinFlip();
}

void CaretTracking::PlaceSelectionLoupe() {
    if (m_rects.empty())
        return;
    // The first rectangle's left edge or the last one's right edge is the focus, depending on
    // which pin is dragged. m_rects holds content points, so the focus has the scroll offset
    // subtracted, while the loupe's own position is converted to the navigation view.
    const QRectF line = m_selectionLoupeAtStart ? m_rects.front() : m_rects.back();
    const double focalX = m_selectionLoupeAtStart ? line.left() : line.right();
    // The loupe draws the container widget: its focus is in the container's own coordinates.
    const QPointF offset = ContentOffset();
    m_selectionLoupe->setFocalLine(line.translated(-offset));
    m_selectionLoupe->setFocalX(focalX - offset.x());
    const QRectF inNavigation(ContainerToNavigation(line.topLeft()), line.size());
    const QPointF origin = caret_tracking::SelectionLoupeOrigin(
        m_selectionLoupeAtStart, inNavigation, m_selectionLoupe->size(), NavigationBounds(),
        KeyboardHeight());
    m_selectionLoupe->move(origin.toPoint());
    m_selectionLoupe->update();
}

void CaretTracking::showSelection(bool bottomBias, bool animated) {
    const std::shared_ptr<PagewellFile>& file = m_controller.file();
    pgw_pagination* layout = m_controller.activePagination();
    if (file == nullptr || layout == nullptr)
        return;
    // A request left over from typing may come due while a replace-all waits at its dialog;
    // the engine refuses every query then, and the replace-all shows its own result at the end.
    if (m_controller.replaceAllPending())
        return;
    // The lock is taken explicitly so that both error paths can release it before calling
    // handleError.
    std::unique_lock<PagewellFile> hold(*file);
    pgw_file* engine = file->file();
    if (engine == nullptr)
        return;
    uint32_t first = 0, textEnd = 0;
    ResultCode rc = pgw_file_get_character_count(engine, kPgwViewMain, &first, &textEnd);
    if (rc != kResultOk) {
        hold.unlock();
        m_controller.handleError(rc);
        return;
    }
    // A position without a rectangle of its own (hidden text) shows by the next visible one.
    std::optional<ost_rect> shown;
    // Steps forward one position at a time until one yields a rectangle. Example: with 40 to 44
    // hidden, a search from 40 shows position 45. If the start is at or past textEnd, or nothing
    // up to there is visible, no scroll happens.
    for (uint32_t cp = bottomBias ? m_selectionEnd : m_selectionStart; cp < textEnd; ++cp) {
        ost_rect r[3] = {};
        uint32_t count = 0;
        rc = pgw_pagination_locate_character_range(layout, kPgwViewMain, cp, cp, r, &count);
        if (rc != kResultOk) {
            hold.unlock();
            m_controller.handleError(rc);
            return;
        }
        if (count > 0) {
            shown = r[0];
            break;
        }
    }
    if (!shown || m_views.scrollView == nullptr)
        return;
    const double s = Scale();
    // Example: at scale 2, y 600 and height 40 become 300 and 20, and the added 50 makes the strip
    // to reveal run from 300 to 370.
    m_views.scrollView->scrollRectToVisible(QRectF(shown->x / s, shown->y / s, shown->width / s,
                                                   shown->height / s + kShowSelectionRoomBelow),
                                            animated);
}

void CaretTracking::showSelectionRequest(std::optional<bool> bottomBias,
                                         std::optional<bool> animated) {
    showSelection(bottomBias.value_or(true), animated.value_or(false));
}

// The loupes.

void CaretTracking::addLoupeView() {
    m_loupeAdded = true;
    SetRoundLoupeShown();
    m_loupe->raise();
}

void CaretTracking::removeLoupeView() {
    m_loupeAdded = false;
    SetRoundLoupeShown();
}

void CaretTracking::moveLoupeViewToPoint(QPointF point) {
    const QSizeF size = m_loupe->size();
    // The finger's point is raised to give the loupe's centre. Example: a loupe 100 high with the
    // finger at y 400 is centred at 340 and ends at 390, 10 above the finger. The focal point
    // below stays at the unraised position, so the loupe shows what the finger covers.
    const QPointF raised =
        ContainerToNavigation(QPointF(point.x(), std::floor(point.y() - (10 + size.height() / 2))));
    const QRectF frame =
        caret_tracking::RoundLoupeFrame(raised, size, NavigationBounds(), KeyboardHeight());
    m_loupe->move(QPointF(std::round(frame.x()), std::round(frame.y())).toPoint());
    m_loupe->setFocalPoint(point - ContentOffset());
    m_loupe->update();
}

void CaretTracking::addSelectionLoupeView() {
    PlaceSelectionLoupe();
    m_selectionLoupe->show();
    m_selectionLoupe->raise();
}

void CaretTracking::removeSelectionLoupeView() {
    m_selectionLoupe->hide();
}

// The keyboard.

void CaretTracking::keyboardDidShow(const QRectF& endFrameInWindow, double accessoryHeight) {
    QWidget* navigation = m_views.navigationView;
    if (navigation == nullptr)
        return;
    QRectF covered = endFrameInWindow;
    if (QWidget* window = navigation->window(); window != navigation)
        covered.moveTopLeft(navigation->mapFrom(window, endFrameInWindow.topLeft()));
    // setTop moves only the top edge, so the height shrinks by the accessory. Example: top 264 and
    // height 216 with an accessory of 44 become 308 and 172. Clipping to the view then leaves just
    // the part that is really covered.
    covered.setTop(covered.top() + accessoryHeight);
    covered = covered.intersected(QRectF(navigation->rect()));
    // The navigation bar is hidden exactly in full-screen mode.
    const bool barHidden = m_controller.fullScreen();
    // A show may follow another without a hide between them. The earlier keyboard's effects are
    // undone first, so a new frame that covers nothing leaves height 0 and, outside full screen,
    // the toolbar visible.
    if (m_keyboardFrame.height() != 0) {
        if (m_views.documentView != nullptr)
            m_views.documentView->setKeyboardHeight(0, false);
        if (!barHidden)
            SetToolbarHidden(false);
    }
    m_keyboardFrame = covered;
    if (covered.height() != 0) {
        SetToolbarHidden(true);
        if (m_views.documentView != nullptr)
            m_views.documentView->setKeyboardHeight(float(covered.height()), false);
    }
    // Replacing a pending request means several shows in quick succession end in a single scroll.
    // The task clears its own id when it runs, so nobody later cancels one that has finished.
    if (m_showTask != IScheduler::kNoTask)
        m_scheduler.Cancel(m_showTask);
    m_showTask = m_scheduler.After(kKeyboardShowSelectionDelayMs, [this] {
        m_showTask = IScheduler::kNoTask;
        showSelectionRequest(std::nullopt, true);
    });
    // Set even when the frame covers nothing, because KeyboardForFocus relies on this flag, not on
    // the frame, to decide whether losing focus has anything to hide.
    m_keyboardUp = true;
    if (m_views.documentView != nullptr) {
        const bool tablet = m_device != nullptr && m_device->IsTablet();
        m_views.documentView->setLowerKeyboardButtonHidden(tablet || m_inFindMode, true);
    }
    SetExitFullScreenButtonHidden(true);
}

void CaretTracking::keyboardWillHide() {
    const bool barHidden = m_controller.fullScreen();
    // The toolbar comes back only outside full screen, where it was not hidden to begin with.
    SetToolbarHidden(barHidden);
    if (m_views.documentView != nullptr)
        m_views.documentView->setKeyboardHeight(0, false);
    m_keyboardUp = false;
    m_keyboardFrame = QRectF();
    if (m_views.documentView != nullptr)
        m_views.documentView->setLowerKeyboardButtonHidden(true, true);
    // In full screen the exit button is the only way back: it shows again with the keyboard
    // gone.
    SetExitFullScreenButtonHidden(!barHidden);
}

void CaretTracking::SetToolbarHidden(bool hidden) {
    if (IPagewellCommandsView* commands = m_controller.commandsView(); commands != nullptr)
        commands->SetToolbarHidden(hidden, false);
}

void CaretTracking::SetExitFullScreenButtonHidden(bool hidden) {
    // The document view's button is only the fallback; with a commands view present it is not
    // addressed from here.
    if (IPagewellCommandsView* commands = m_controller.commandsView(); commands != nullptr)
        commands->SetExitFullScreenButtonHidden(hidden, true);
    else if (m_views.documentView != nullptr)
        m_views.documentView->setExitFullScreenButtonHidden(hidden, true);
}

void CaretTracking::KeyboardForFocus(bool focused) {
    if (!focused) {
        if (m_keyboardUp)
            keyboardWillHide();
        return;
    }
    // A desktop has no on-screen keyboard: it shows, covering nothing.
    const std::optional<RectF> rect = m_device != nullptr ? m_device->KeyboardRect() : std::nullopt;
    const QRectF frame = rect ? QRectF(rect->x, rect->y, rect->width, rect->height) : QRectF();
    keyboardDidShow(frame);
}

void CaretTracking::watchKeyboardFocus(QWidget* textEntry) {
    // The old watcher goes first and takes its filter with it, so two widgets are never followed
    // at once. The current focus is not read: a widget that already has it triggers nothing until
    // its next focus event, and ceasing to follow does not hide a keyboard that is up.
    m_focus.reset();
    if (textEntry != nullptr)
        m_focus = std::make_unique<FocusWatcher>(*this, textEntry);
}
