/*
 * Shows one page of a document in a scrolling, zooming view and turns the mouse, wheel, keys and
 * pinches into scrolling, zooming and calls to a delegate. The zoom model holds the limits, the
 * zoom state and the zoom aimed at, while m_shownZoom and m_offset hold what is on screen at this
 * moment; an animated zoom moves these two toward the target. After changing them, methods bring
 * the scroll bars, floating buttons and pull hints up to date through syncBars and layOut. A pull
 * past the top or bottom leaves m_offset outside its limits until endDrag has asked about the
 * hints and settleBack has run. Page turns and the flip to the thumbnails are drawn by an overlay
 * from pictures, over a view that may already be in its new state.
 */
#include "app/slides/pdf/pdf-view.h"

#include "app/slides/pdf/pdf-artwork.h"
#include "app/slides/pdf/thumbnail-view.h"
#include "app/ui/localized.h"
#include "app/ui/zoom-gestures.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using pdfview::ZoomModel;

namespace {

const QColor kScrollBackground(0x80, 0x80, 0x80);
/// A press that moves less than this stays a tap.
constexpr double kPdfTapSlop = 8;
/// Taps closer in time than this count together.
constexpr int64_t kPdfDoubleTapMs = 400;

QRectF ViewRectToQt(const RectF& r) {
    return {r.x, r.y, r.width, r.height};
}
RectF ViewRectFromQt(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// The button starts at alpha 0 and takes no focus, so the keys keep going to the view. Its size is
// the artwork plus the style's 10-point padding on both sides: art of 40 by 40 gives a button of
// 60 by 60. layOut reads this size when it places the button, so the padding and the resize below
// have to change together.
QPushButton* MakePdfFloatingButton(const QString& image, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    const QImage art = PdfArtwork(image.toStdString());
    button->setIcon(QIcon(QPixmap::fromImage(art)));
    button->setIconSize(art.size());
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                         "padding: 10px; }"));
    button->resize(art.width() + 20, art.height() + 20);
    controls::SetWidgetAlpha(button, 0);
    return button;
}

} // namespace

/// Covers the view while a transition runs and draws its frame; takes no input.
class PDFView::TransitionOverlay : public QWidget {
public:
    explicit TransitionOverlay(PDFView& view) : QWidget(&view), m_view(view) {
        // Presses pass through to the widgets below, so the page can be tapped and dragged during
        // a transition.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own, the overlay leaves the view visible wherever the frame
        // draws nothing.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_view.paintTransition(painter);
    }

private:
    PDFView& m_view;
};

PDFView::PDFView(IScheduler& scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), m_scheduler(scheduler), m_zoomAnimation(scheduler),
      m_bounceAnimation(scheduler), m_controlsFade(scheduler), m_exitFade(scheduler),
      m_transition(scheduler), m_rotationAnimation(scheduler) {
    setFrameShape(QFrame::NoFrame);
    // Like the phone's overlaid indicators, the bars take no room from the page: best fit
    // and fit to width are of the whole view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // The viewport promises to paint each exposed pixel itself; paintViewport keeps this by
    // filling the exposed area before anything else.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without this grab Qt sends no QEvent::Gesture to the viewport, and viewportEvent would see
    // no pinch of that kind.
    viewport()->grabGesture(Qt::PinchGesture);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    // Child widgets stack in the order they are made, so the label and the buttons created below
    // start above the thumbnails, and the overlay above them all. setFullPageMode and
    // startTransition change this order with raise.
    m_thumbView = new ThumbnailView(scheduler, this);
    m_thumbView->setThumbGap(0);
    m_thumbView->hide();

    m_prevHintText = QString::fromStdString(Localized("Go to previous page"));
    m_nextHintText = QString::fromStdString(Localized("Go to next page"));

    m_pageLabel = new QLabel(this);
    m_pageLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background-color: rgba(0, 0, 0, 178); border-radius: 0px; }"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    controls::SetWidgetAlpha(m_pageLabel, 0);

    m_nextButton = MakePdfFloatingButton(QStringLiteral("float_nextPage_unselected.png"), this);
    m_prevButton = MakePdfFloatingButton(QStringLiteral("float_prevPage_unselected.png"), this);
    m_pageButton = MakePdfFloatingButton(QStringLiteral("float_gotoPage_unselected.png"), this);
    m_exitButton = MakePdfFloatingButton(QStringLiteral("fullscreenExit.png"), this);
    m_overlay = new TransitionOverlay(*this);
}

// Both tasks capture this, so a pending one has to be cancelled before the view goes. The
// scheduler is held by reference and must outlive the view.
PDFView::~PDFView() {
    if (m_hideControls != IScheduler::kNoTask)
        m_scheduler.Cancel(m_hideControls);
    if (m_wheelZoomEnd != IScheduler::kNoTask)
        m_scheduler.Cancel(m_wheelZoomEnd);
}

// The painter is called from paintPage with the page's frame, the exposed part and the shown zoom.
// An empty painter leaves the page white.
void PDFView::setFullPageContentPainter(PagePainter painter) {
    m_painter = std::move(painter);
    viewport()->update();
}

// The zoom.

QSizeF PDFView::fullPageNativeSize() const {
    return {m_zoom.nativeSize().width, m_zoom.nativeSize().height};
}

// Follows the zoom on screen, not the one aimed at, so during an animated zoom the limits and the
// layout fit the current frame. A page of 600 by 800 shown at 1.5 gives 900 by 1200.
QSizeF PDFView::contentSize() const {
    const SizeF n = m_zoom.nativeSize();
    return {n.width * m_shownZoom, n.height * m_shownZoom};
}

// The model gets the view's size first, since the new page's best fit depends on it. A page of the
// size already stored returns early and leaves the offset and a running zoom alone. Otherwise the
// running zoom is stopped, as it would go on toward the old page's target, and the offset is
// brought into the new page's limits.
void PDFView::setFullPageNativeSize(const QSizeF& size) {
    m_zoom.setViewSize({double(viewport()->width()), double(viewport()->height())});
    if (!m_zoom.setFullPageNativeSize({size.width(), size.height()}))
        return;
    m_zoomAnimation.Stop();
    m_shownZoom = m_zoom.zoomScale();
    m_offset = clampOffset(m_offset);
    syncBars();
    layOut();
    viewport()->update();
}

// Zooms about the middle of the viewport. The middle is turned into page coordinates at zoom 1,
// scaled by the target and moved back by half the view. With a view 400 wide, a page 800 wide,
// zoom 1 and offset 200, the middle is at 400; at zoom 2 it lies at 800, so the offset becomes
// 600, within the limit of 1200.
void PDFView::applyZoom(double target, bool animated, std::function<void()> done) {
    // Keep the middle of what is seen in the middle.
    const QRectF visible = visibleBounds();
    // Adding the offset back leaves just the centring margin as the page's corner, which puts the
    // page in the same content coordinates as visibleBounds.
    const QRectF page = pageFrameInViewport().translated(m_offset);
    QPointF middle = visible.center() - page.topLeft();
    if (m_shownZoom > 0)
        middle /= m_shownZoom;
    const QSizeF view = viewport()->size();
    const SizeF native = m_zoom.nativeSize();
    const QSizeF scaled(native.width * target, native.height * target);
    QPointF offset(middle.x() * target - view.width() / 2, middle.y() * target - view.height() / 2);
    // The limit comes from the target size; clampOffset would use the zoom still on screen.
    const controls::PointF limit =
        pdfview::MaxOffset({view.width(), view.height()}, {scaled.width(), scaled.height()});
    offset.setX(std::clamp(offset.x(), 0.0, limit.x));
    offset.setY(std::clamp(offset.y(), 0.0, limit.y));
    animateTo(target, offset, animated);
    if (done)
        done();
}

// Takes m_shownZoom and m_offset to the given values, at once or step by step. The caller gives an
// offset that is valid at the new zoom, since nothing is clamped here. The bounce is stopped as
// well because it writes m_offset too, and the two would pull against each other.
void PDFView::animateTo(double zoom, QPointF offset, bool animated) {
    m_zoomAnimation.Stop();
    m_bounceAnimation.Stop();
    if (!animated) {
        m_shownZoom = zoom;
        m_offset = offset;
        syncBars();
        layOut();
        viewport()->update();
        return;
    }
    const double fromZoom = m_shownZoom;
    const QPointF fromOffset = m_offset;
    // Zoom and offset move by the same fraction from where they stood at the start: from zoom 1 to
    // 3, t = 0.5 shows 2, with the offset halfway as well.
    m_zoomAnimation.Start({0.0, 1.0}, pdfview::kZoomAnimationMs, 0,
                          [this, fromZoom, fromOffset, zoom, offset](double t) {
                              m_shownZoom = fromZoom + (zoom - fromZoom) * t;
                              m_offset = fromOffset + (offset - fromOffset) * t;
                              syncBars();
                              layOut();
                              viewport()->update();
                          });
}

void PDFView::bestFit() {
    applyZoom(m_zoom.bestFit(), true);
}

void PDFView::fitToWidth() {
    applyZoom(m_zoom.fitToWidth(), true);
}

void PDFView::actualSize() {
    applyZoom(m_zoom.actualSize(), true);
}

void PDFView::zoomToRect(const QRectF& pageRect, bool animated) {
    const QSizeF view = viewport()->size();
    const pdfview::ZoomTarget target =
        pdfview::ZoomToRect(ViewRectFromQt(pageRect), {view.width(), view.height()},
                            m_zoom.nativeSize(), m_zoom.minScale(), m_zoom.maxScale());
    // The model takes the zoom as if a gesture had ended there, so a rectangle that leads to the
    // best fit or the page's width also sets that zoom state. The animation then aims at the value
    // the model kept.
    m_zoom.didEndZooming(target.zoom);
    animateTo(m_zoom.zoomScale(), QPointF(target.offset.x, target.offset.y), animated);
}

// The rectangle is half the view's size around the tap, so showing it doubles the zoom until the
// upper limit stops it. In a view of 400 by 600 at zoom 1, a tap at (200, 300) on the page gives
// (100, 150, 200, 300), which fits at zoom 2.
void PDFView::zoomAroundPoint(QPointF at) {
    // The tap in the page's coordinates at the shown zoom.
    const QPointF inPage = at - pageFrameInViewport().topLeft();
    const QSizeF view = viewport()->size();
    const RectF rect = pdfview::DoubleTapZoomRect({inPage.x(), inPage.y()},
                                                  {view.width(), view.height()}, m_shownZoom);
    zoomToRect(ViewRectToQt(rect), true);
}

// One step of a pinch or of a wheel zoom, keeping the page point under the anchor in place. With
// the anchor at x = 100, offset 0 and no margin, going from zoom 1 to 2 puts that point at 200, so
// the offset becomes 100.
void PDFView::zoomLive(double scale, QPointF anchor) {
    m_zoomAnimation.Stop();
    const QRectF page = pageFrameInViewport();
    QPointF inPage = anchor - page.topLeft();
    if (m_shownZoom > 0)
        inPage /= m_shownZoom;
    // The model clamps the scale, so the shown zoom is read back from it and not taken from the
    // argument.
    m_zoom.setZoomScale(scale);
    m_shownZoom = m_zoom.zoomScale();
    const QSizeF scaled = contentSize();
    const QSizeF view = viewport()->size();
    QPointF offset = m_offset;
    // An axis on which the page fits is centred and has no offset to adjust; the clamp below takes
    // it to 0.
    if (scaled.width() > view.width())
        offset.setX(inPage.x() * m_shownZoom - anchor.x());
    if (scaled.height() > view.height())
        offset.setY(inPage.y() * m_shownZoom - anchor.y());
    m_offset = clampOffset(offset);
    syncBars();
    layOut();
    viewport()->update();
}

// The model now works out the zoom state from the zoom reached. Until this call it keeps the state
// from before the gesture.
void PDFView::didEndZooming() {
    m_liveZooming = false;
    m_zoom.didEndZooming(m_shownZoom);
}

// Scrolling.

QRectF PDFView::visibleBounds() const {
    // The visible area in content coordinates, the same ones the pull hints use. During a pull it
    // reaches above 0 or below the content's end, which is what brings a hint into it.
    return QRectF(m_offset, QSizeF(viewport()->size()));
}

QRectF PDFView::pageFrameInViewport() const {
    const QSizeF view = viewport()->size();
    const QSizeF scaled = contentSize();
    // A page smaller than the view is centred across it; the offset still moves it (a pull).
    const double x = scaled.width() <= view.width() ? (view.width() - scaled.width()) / 2 : 0;
    const double y = scaled.height() <= view.height() ? (view.height() - scaled.height()) / 2 : 0;
    // The offset is subtracted even from a centred page, so a page that fits still moves under a
    // pull: a margin of 50 with an offset of -40 puts the top at 90.
    return QRectF(QPointF(x, y) - m_offset, scaled);
}

// The range in which the page can rest at the zoom on screen, from 0 to the overflow on each axis,
// or just 0 where the page fits. A drag may leave the vertical offset outside it; settleBack uses
// it to find the way back.
QPointF PDFView::clampOffset(QPointF offset) const {
    const QSizeF view = viewport()->size();
    const QSizeF scaled = contentSize();
    const controls::PointF limit =
        pdfview::MaxOffset({view.width(), view.height()}, {scaled.width(), scaled.height()});
    return {std::clamp(offset.x(), 0.0, limit.x), std::clamp(offset.y(), 0.0, limit.y)};
}

// Moves to the nearest resting offset. wheelEvent and scrollOrTurn compare m_offset before and
// after this call to find out whether the page could still move, so an offset that is already at
// the edge has to stay exactly as it is.
void PDFView::setContentOffset(QPointF offset) {
    m_bounceAnimation.Stop();
    const QPointF clamped = clampOffset(offset);
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    syncBars();
    layOut();
    viewport()->update();
}

void PDFView::scrollToPageTop() {
    setContentOffset(QPointF(m_offset.x(), 0));
}

void PDFView::scrollToPageBottom() {
    // For a page shorter than the viewport the difference is negative, and the clamp makes it 0.
    setContentOffset(QPointF(m_offset.x(), contentSize().height() - viewport()->height()));
}

// The offset runs against the finger, hence the minus. Sideways it stops at the page's edge; only
// the vertical part may go past it.
void PDFView::dragBy(QPointF delta) {
    m_bounceAnimation.Stop();
    const QSizeF view = viewport()->size();
    const QPointF clamped = clampOffset(m_offset - delta);
    QPointF next(clamped.x(), m_offset.y() - delta.y());
    // Vertically the page always bounces: past an edge it follows the finger at half speed,
    // at most half the view's height.
    const double maxY = clampOffset(QPointF(0, 1e12)).y();
    const double limit = kBounceLimit * view.height();
    if (next.y() < 0 || next.y() > maxY) {
        // Just the part of this step that lies beyond the edge is halved. From offset 0, a drag of
        // 20 down gives over = -20 and was = 0, so the page is pulled to -10; another 20 gives
        // over = -30 and was = -10, so -20.
        const double over = next.y() < 0 ? next.y() : next.y() - maxY;
        const double was = m_offset.y() < 0 ? m_offset.y() : std::max(0.0, m_offset.y() - maxY);
        double pulled = was + (over - was) * 0.5;
        pulled = std::clamp(pulled, -limit, limit);
        next.setY(over < 0 ? pulled : maxY + pulled);
    }
    m_offset = next;
    syncBars();
    layOut();
    viewport()->update();
}

// The delegate is told before the page settles, because the label tests read the offset of the
// pull, and settling takes the label out of sight again. When both labels fit on screen, next
// wins.
void PDFView::endDrag() {
    if (m_delegate != nullptr) {
        if (gotoNextLabelOnscreen())
            m_delegate->pdfViewDidEndScrollingWithNextPageVisible(*this);
        else if (gotoPrevLabelOnscreen())
            m_delegate->pdfViewDidEndScrollingWithPrevPageVisible(*this);
    }
    settleBack();
}

// Runs the page back to its nearest resting offset. Nothing is started when it already rests
// there, as after a drag that stayed within the page.
void PDFView::settleBack() {
    const QPointF target = clampOffset(m_offset);
    if (target == m_offset)
        return;
    const QPointF from = m_offset;
    m_bounceAnimation.Start({0.0, 1.0}, kBounceBackMs, 0, [this, from, target](double t) {
        m_offset = from + (target - from) * t;
        syncBars();
        layOut();
        viewport()->update();
    });
}

void PDFView::syncBars() {
    // Setting a range or value makes Qt call scrollContentsBy, which would replace the exact
    // offset with the bar's whole number and end a pull. The flag makes that call return at once.
    m_syncingBars = true;
    const QSizeF view = viewport()->size();
    const QSizeF scaled = contentSize();
    // Rounded up so that the last fraction can be reached: content 400.3 wide in a view of 400
    // gives a range of 0 to 1. The bar holds its value within the range, so a pull shows there as
    // the nearest end while m_offset keeps the real value.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.width() - view.width()))));
    horizontalScrollBar()->setPageStep(int(view.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.height() - view.height()))));
    verticalScrollBar()->setPageStep(int(view.height()));
    horizontalScrollBar()->setValue(int(std::lround(m_offset.x())));
    verticalScrollBar()->setValue(int(std::lround(m_offset.y())));
    m_syncingBars = false;
}

void PDFView::scrollContentsBy(int, int) {
    if (m_syncingBars)
        return;
    // Reached when something other than syncBars moves a bar. The bars hold absolute positions, so
    // the offset is read from them and the two deltas go unused.
    m_offset = clampOffset(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    layOut();
    viewport()->update();
}

// Layout.

void PDFView::layOut() {
    // Places everything that depends on the page's position: the exit button, the floating buttons
    // and the hints. It runs on each step of a drag or an animated zoom, so buttons that already
    // stand right are not moved again.
    const QRect bounds = rect();
    // Centring is part of pageFrameInViewport; the exit button sits at the bottom right.
    const QSize exit = m_exitButton->size();
    // QRect's right and bottom are the last pixel inside, hence the + 1: in a view 400 wide,
    // right() is 399 and a button 40 wide starts at 360.
    const QRect exitFrame(bounds.right() - exit.width() + 1, bounds.bottom() - exit.height() + 1,
                          exit.width(), exit.height());
    if (m_exitButton->geometry() != exitFrame)
        m_exitButton->setGeometry(exitFrame);

    // The floating buttons along the bottom of the visible part of the page.
    const QRectF viewportInView = QRectF(viewport()->geometry());
    // The buttons are children of the view, not of the viewport, so the page's frame is moved into
    // the view's coordinates. Cutting it to the viewport keeps the buttons in sight when the page
    // is larger than the screen.
    const QRectF page = pageFrameInViewport().translated(viewportInView.topLeft());
    const QRectF visiblePage = page.intersected(viewportInView);
    auto sizeOf = [](QWidget* w) { return SizeF{double(w->width()), double(w->height())}; };
    const auto frames =
        pdfview::FloatingButtonFrames(ViewRectFromQt(visiblePage), sizeOf(m_prevButton),
                                      sizeOf(m_pageButton), sizeOf(m_nextButton));
    QPushButton* buttons[3] = {m_prevButton, m_pageButton, m_nextButton};
    for (int i = 0; i < 3; ++i) {
        const QRect frame = ViewRectToQt(frames[i]).toRect();
        if (buttons[i]->geometry() != frame)
            buttons[i]->setGeometry(frame);
    }

    // The pull hints, in content coordinates.
    const QFontMetricsF metrics(font());
    const QImage arrow = PdfArtwork("float_nextPage_unselected.png");
    const QRectF visible = visibleBounds();
    m_hints = pdfview::LayOutHints(ViewRectFromQt(visible), contentSize().height(),
                                   {double(arrow.width()), double(arrow.height())},
                                   std::ceil(metrics.horizontalAdvance(m_prevHintText)),
                                   std::ceil(metrics.horizontalAdvance(m_nextHintText)));
    updateHintLooks();
}

// The enabled state of the previous and next buttons also says whether there is such a page; a
// disabled button hides its hint.
void PDFView::updateHintLooks() {
    const RectF visible = ViewRectFromQt(visibleBounds());
    m_nextLook = pdfview::HintAppearance(m_nextButton->isEnabled(), m_hints.nextLabel, visible);
    m_prevLook = pdfview::HintAppearance(m_prevButton->isEnabled(), m_hints.prevLabel, visible);
}

bool PDFView::gotoNextLabelOnscreen() const {
    // Geometry alone decides, so this can be true where there is no next page and the hint is not
    // drawn.
    return pdfview::RectContainsRect(ViewRectFromQt(visibleBounds()), m_hints.nextLabel);
}

bool PDFView::gotoPrevLabelOnscreen() const {
    return pdfview::RectContainsRect(ViewRectFromQt(visibleBounds()), m_hints.prevLabel);
}

void PDFView::setPageButtonsEnabled(bool previous, bool next) {
    m_prevButton->setEnabled(previous);
    m_nextButton->setEnabled(next);
    // The hints take their look from the buttons just changed and are painted on the viewport, so
    // both the looks and the picture have to be renewed.
    updateHintLooks();
    viewport()->update();
}

void PDFView::setPageLabelText(const QString& text) {
    m_pageLabel->setText(text);
}

// The controls.

void PDFView::showFloatingControlsAnimated(bool animated) {
    // Cancelling the pending hide starts the waiting time afresh, so controls shown again stay for
    // the full time from the latest call.
    if (m_hideControls != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_hideControls);
        m_hideControls = IScheduler::kNoTask;
    }
    // The label is measured on each showing, since its text may have changed, and its corner
    // radius is half its height to give round ends: a frame 24 high gets 12.
    const QSize fitted = m_pageLabel->sizeHint();
    const RectF frame = pdfview::PageLabelFrame({double(width()), double(height())},
                                                {double(fitted.width()), double(fitted.height())});
    m_pageLabel->setGeometry(ViewRectToQt(frame).toRect());
    m_pageLabel->setStyleSheet(
        QStringLiteral("QLabel { color: white; background-color: rgba(0, 0, 0, 178); "
                       "border-radius: %1px; }")
            .arg(int(std::floor(frame.height / 2))));
    m_pageLabel->raise();
    // The page buttons appear only while the toolbar is hidden. The value is taken now and kept
    // for the whole fade.
    const bool buttons = m_toolbarHidden;
    auto apply = [this, buttons](double alpha) {
        // The larger of the two alphas wins, so a control still at 0.6 from an interrupted
        // fade-out stays there until the fade-in passes 0.6, without a dip to 0.
        controls::SetWidgetAlpha(m_pageLabel, std::max(alpha, controls::WidgetAlpha(m_pageLabel)));
        if (buttons)
            for (QWidget* w :
                 {static_cast<QWidget*>(m_prevButton), static_cast<QWidget*>(m_pageButton),
                  static_cast<QWidget*>(m_nextButton)})
                controls::SetWidgetAlpha(w, std::max(alpha, controls::WidgetAlpha(w)));
    };
    if (animated)
        m_controlsFade.Start({0.0, 1.0}, pdfview::kFloatingFadeInMs, 0, apply);
    else {
        m_controlsFade.Stop();
        apply(1);
    }
    // Shown as far as taps are concerned from now, whatever the fade's step.
    m_labelAlpha = 1;
    if (buttons)
        m_buttonsAlpha = 1;
    m_hideControls = m_scheduler.After(pdfview::kFloatingControlsHideMs, [this] {
        m_hideControls = IScheduler::kNoTask;
        hideFloatingControlsAnimated(true);
    });
}

void PDFView::hideFloatingControlsAnimated(bool animated) {
    // These two values record what is meant, not the fade's progress: floatingControlsShowing
    // answers false from here on, though the controls can still be seen fading.
    m_labelAlpha = 0;
    m_buttonsAlpha = 0;
    QWidget* views[4] = {m_pageLabel, m_prevButton, m_pageButton, m_nextButton};
    double from[4];
    for (int i = 0; i < 4; ++i)
        from[i] = controls::WidgetAlpha(views[i]);
    // Each control fades from the alpha it had, so one caught at 0.5 is at 0.25 halfway. The
    // lambda copies both arrays, because the fade goes on after this method has returned.
    auto apply = [views, from](double t) {
        for (int i = 0; i < 4; ++i)
            controls::SetWidgetAlpha(views[i], from[i] * (1 - t));
    };
    if (animated) {
        m_controlsFade.Start({0.0, 1.0}, pdfview::kFloatingFadeOutMs, 0, apply);
    } else {
        m_controlsFade.Stop();
        apply(1);
    }
}

bool PDFView::floatingControlsShowing() const {
    return m_labelAlpha > 0;
}

void PDFView::setExitFullScreenButtonHidden(bool hidden, bool animated) {
    const double target = hidden ? 0 : 1;
    m_exitButton->raise();
    if (!animated) {
        m_exitFade.Stop();
        controls::SetWidgetAlpha(m_exitButton, target);
        return;
    }
    // Starting from the alpha on screen lets a fade that is turned around midway go on without a
    // jump.
    const double from = controls::WidgetAlpha(m_exitButton);
    m_exitFade.Start({from, target}, 200, 0,
                     [this](double alpha) { controls::SetWidgetAlpha(m_exitButton, alpha); });
}

void PDFView::setFullPageMode(bool fullPage, bool animated) {
    if (fullPage == m_fullPageMode)
        return;
    // The switch is made at once; the flip is drawn over it from pictures of both sides.
    QImage before;
    if (animated && isVisible() && !size().isEmpty()) {
        // A transition still running is ended first, and the picture has to be taken before
        // anything below changes the view. An empty picture later means no flip.
        endTransition();
        before = viewPicture();
    }
    if (fullPage) {
        m_thumbView->hide();
        for (QWidget* w : {static_cast<QWidget*>(m_exitButton), static_cast<QWidget*>(m_nextButton),
                           static_cast<QWidget*>(m_prevButton), static_cast<QWidget*>(m_pageButton),
                           static_cast<QWidget*>(m_pageLabel)})
            w->raise();
        // The exit button is given full alpha here. On the way back nothing hides it: the
        // thumbnails, raised and as large as the view, cover it.
        setExitFullScreenButtonHidden(false, false);
    } else {
        m_thumbView->setGeometry(rect());
        m_thumbView->show();
        m_thumbView->raise();
        m_thumbView->layoutSubviews();
    }
    m_fullPageMode = fullPage;
    // Done before the second picture is taken, so the flip already shows the selected thumbnail in
    // its place.
    m_thumbView->scrollItemToVisible(m_thumbView->selectedItem(), false);
    if (!before.isNull())
        startTransition(pdftransition::Kind::kFlip, std::move(before), viewPicture(), rect());
}

// Transitions.

double PDFView::elapsedFraction(int64_t startMs, int64_t durationMs) const {
    // The share of the time that has passed by the scheduler's clock, not eased: started at 1000
    // with 400 ms to run, it is 0.25 at 1100. A duration of zero or less counts as finished.
    if (durationMs <= 0)
        return 1;
    const double t = double(m_scheduler.NowMs() - startMs) / double(durationMs);
    return std::clamp(t, 0.0, 1.0);
}

// A picture of the page, background and hints alone. It goes through paintViewport and not through
// grab, so the label and the buttons, which stay live above the overlay, are not in it.
QImage PDFView::viewportPicture() {
    const double ratio = std::max(1.0, devicePixelRatioF());
    const QSize size = viewport()->size();
    QImage picture(
        QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    // Lets the painting below use the viewport's own coordinates on a picture with more pixels:
    // 400 by 600 at ratio 2 is drawn on 800 by 1200.
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    paintViewport(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

// A picture of the whole view with its child widgets. The overlay is hidden meanwhile, or the flip
// would be in its own picture.
QImage PDFView::viewPicture() {
    const bool shown = m_overlay->isVisible();
    if (shown)
        m_overlay->hide();
    QImage picture = grab().toImage();
    if (shown)
        m_overlay->show();
    return picture;
}

// Call this before the new page is set, as it takes the picture and frame of the page now shown.
// The flip is left to setFullPageMode, which has pictures of both sides. A view that is hidden or
// empty, or a picture that cannot be made, means the page changes without a transition.
void PDFView::beginPageTransition(pdftransition::Kind kind) {
    if (kind == pdftransition::Kind::kFlip || !isVisible() || viewport()->size().isEmpty())
        return;
    endTransition();
    const QRectF page = pageFrameInViewport();
    QImage before = viewportPicture();
    if (before.isNull())
        return;
    startTransition(kind, std::move(before), QImage(), page);
}

void PDFView::startTransition(pdftransition::Kind kind, QImage before, QImage after,
                              const QRectF& page) {
    m_transitionKind = kind;
    m_before = std::move(before);
    m_after = std::move(after);
    m_afterRefreshed = false;
    m_transitionPage = page;
    m_transitionStart = m_scheduler.NowMs();
    const bool flip = kind == pdftransition::Kind::kFlip;
    // A page turn covers the viewport under the floating controls; the flip covers everything.
    m_overlay->setGeometry(flip ? rect() : viewport()->geometry());
    m_overlay->show();
    m_overlay->raise();
    // The overlay was just raised over everything, so the controls are raised again to stay
    // visible during a page turn.
    if (!flip)
        for (QWidget* w : {static_cast<QWidget*>(m_pageLabel), static_cast<QWidget*>(m_prevButton),
                           static_cast<QWidget*>(m_pageButton), static_cast<QWidget*>(m_nextButton),
                           static_cast<QWidget*>(m_exitButton)})
            w->raise();
    m_overlay->update();
    const int64_t duration = pdftransition::DurationMs(kind);
    m_transition.Start(
        {0.0, 1.0}, duration, 0,
        [this, flip](double) {
            // The new side of the flip is taken again once it comes into sight, so that tiles
            // drawn since the switch show on it.
            if (flip && !m_afterRefreshed &&
                pdftransition::EaseInOut(
                    elapsedFraction(m_transitionStart, pdftransition::kFlipMs)) >= 0.5) {
                // Set so that the second picture is taken once and not on each later step.
                m_afterRefreshed = true;
                m_after = viewPicture();
            }
            m_overlay->update();
        },
        [this] { endTransition(); });
}

// Also called when nothing is running, before a new transition and on each resize. It drops both
// pictures, so their memory is held only during a transition.
void PDFView::endTransition() {
    m_transition.Stop();
    m_overlay->hide();
    m_before = QImage();
    m_after = QImage();
}

void PDFView::paintTransition(QPainter& painter) {
    if (!m_transition.Running())
        return;
    const double t =
        elapsedFraction(m_transitionStart, pdftransition::DurationMs(m_transitionKind));
    pdftransition::DrawFrame(painter, m_transitionKind, m_before, m_after, m_transitionPage,
                             QSizeF(m_overlay->size()), t);
}

// The page is already laid out in its new orientation; frameBefore is the frame it had until then,
// from which paintViewport turns it. The repaint at the end draws it once more without the
// transform.
void PDFView::animateRotation(int step, const QRectF& frameBefore) {
    m_rotationStep = step;
    m_rotationFrameBefore = frameBefore;
    m_rotationStart = m_scheduler.NowMs();
    m_rotationAnimation.Start(
        {0.0, 1.0}, pdftransition::kRotateMs, 0, [this](double) { viewport()->update(); },
        [this] { viewport()->update(); });
    viewport()->update();
}

// Events.

void PDFView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Pictures of the old size would be stretched: the change shows as it is.
    endTransition();
    m_rotationAnimation.Stop();
    const SizeF view{double(viewport()->width()), double(viewport()->height())};
    // The zoom is worked out again only for a new viewport size. The model applies its state, so a
    // page at best fit is at best fit in the new size too.
    if (!(m_zoom.viewSize() == view)) {
        m_zoomAnimation.Stop();
        m_zoom.setViewSize(view);
        m_shownZoom = m_zoom.zoomScale();
        m_offset = clampOffset(m_offset);
        m_thumbView->setGeometry(rect());
        m_thumbView->reloadData();
    }
    syncBars();
    layOut();
}

bool PDFView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(viewport());
        paintViewport(painter, QRectF(static_cast<QPaintEvent*>(event)->rect()));
        return true;
    }
    case QEvent::Gesture:
    case QEvent::NativeGesture: {
        const zoomgestures::ZoomStep z = zoomgestures::Read(event, *viewport(), m_liveZooming);
        if (z.step == zoomgestures::Step::kLive) {
            m_liveZooming = true;
            // The factor is relative to the zoom on screen: at 1.5, a step of 1.1 asks for 1.65.
            zoomLive(m_shownZoom * z.factor, z.at);
        } else if (z.step == zoomgestures::Step::kEnd) {
            didEndZooming();
        }
        if (z.taken)
            return true;
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void PDFView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Qt reports 120 for one notch of an ordinary wheel, so 240 is two notches and applies the
        // zoom factor twice; finer wheels give fractions.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches == 0)
            return;
        m_liveZooming = true;
        zoomLive(m_shownZoom * std::pow(kWheelZoomNotch, notches), event->position());
        if (m_wheelZoomEnd != IScheduler::kNoTask)
            m_scheduler.Cancel(m_wheelZoomEnd);
        // A wheel has no event for its end, so the zoom counts as ended once no notch has come for
        // this time. Each notch puts the end off again.
        m_wheelZoomEnd = m_scheduler.After(kWheelZoomEndMs, [this] {
            m_wheelZoomEnd = IScheduler::kNoTask;
            didEndZooming();
        });
        event->accept();
        return;
    }
    // Exact pixel distances are preferred where the device gives them; otherwise a notch is worth
    // a fixed distance.
    QPointF delta = !event->pixelDelta().isNull()
                        ? QPointF(event->pixelDelta())
                        : QPointF(event->angleDelta()) / 120.0 * kWheelNotch;
    if (event->modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    const QPointF before = m_offset;
    setContentOffset(m_offset - delta);
    event->accept();
    const int steps = event->angleDelta().y();
    // Any movement, or a sideways scroll, clears what has been gathered toward a page turn, so
    // reaching the edge does not itself turn the page.
    if (m_offset != before || steps == 0 || (event->modifiers() & Qt::ShiftModifier)) {
        m_wheelTurn = 0;
        return;
    }
    // Against the top or bottom edge (a page that fits has nothing else), a notch's worth of
    // wheel turns the page, once per pause.
    const int64_t now = m_scheduler.NowMs();
    if (now - m_lastWheelTurnMs < kWheelTurnPauseMs) {
        // The rest of the flick that turned the page counts toward nothing.
        m_wheelTurn = 0;
        return;
    }
    // Steps in the other direction start a new count.
    if ((steps > 0) != (m_wheelTurn > 0))
        m_wheelTurn = 0;
    // Small steps add up: four events of -30 make -120 and turn to the next page, as one notch
    // toward the user does.
    m_wheelTurn += steps;
    if (std::abs(m_wheelTurn) < 120)
        return;
    const bool next = m_wheelTurn < 0;
    m_wheelTurn = 0;
    m_lastWheelTurnMs = now;
    if (m_delegate != nullptr)
        m_delegate->pdfViewWantsPageTurn(*this, next);
}

// Scrolls, and asks for a page turn only if the page did not move at all. With 10 points left
// below, a step of 40 moves those 10, and the next one turns the page. The callers change one axis
// at a time, so the sum's sign gives the direction.
void PDFView::scrollOrTurn(QPointF delta) {
    const QPointF before = m_offset;
    setContentOffset(m_offset + delta);
    if (m_offset != before || m_delegate == nullptr)
        return;
    m_delegate->pdfViewWantsPageTurn(*this, delta.x() + delta.y() > 0);
}

void PDFView::keyPressEvent(QKeyEvent* event) {
    // As in a desktop reader: the keys move over the page, and past its end turn to the next
    // (or back to the previous) page.
    const double step = 40;
    // One step less than the viewport's height, so a strip of the old view stays in sight: 600
    // high moves by 560. A very low view still moves by a full step.
    const double screenful = std::max(step, viewport()->height() - step);
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Up:
        scrollOrTurn(QPointF(0, -step));
        break;
    case Qt::Key_Down:
        scrollOrTurn(QPointF(0, step));
        break;
    case Qt::Key_Left:
        scrollOrTurn(QPointF(-step, 0));
        break;
    case Qt::Key_Right:
        scrollOrTurn(QPointF(step, 0));
        break;
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        scrollOrTurn(QPointF(0, -screenful));
        break;
    case Qt::Key_PageDown:
        scrollOrTurn(QPointF(0, screenful));
        break;
    case Qt::Key_Space:
        scrollOrTurn(QPointF(0, shift ? -screenful : screenful));
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PDFView::press(QPointF at) {
    m_pressed = true;
    m_dragging = false;
    m_pressAt = at;
    m_lastAt = at;
    // A running zoom writes the offset too and would move the page away from the finger.
    m_zoomAnimation.Stop();
}

void PDFView::move(QPointF at) {
    if (!m_pressed)
        return;
    // The distance is measured from the press, and m_lastAt is not moved until the drag starts, so
    // no way is lost: after moves to 5 and then 9 points, the first drag step is the full 9. Once
    // dragging, coming back close to the press stays a drag.
    if (!m_dragging && QLineF(at, m_pressAt).length() < kPdfTapSlop)
        return;
    m_dragging = true;
    dragBy(at - m_lastAt);
    m_lastAt = at;
}

void PDFView::release(QPointF at) {
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        // A drag breaks a series of taps, so the next tap counts as the first.
        m_tapCount = 0;
        endDrag();
        return;
    }
    const int64_t now = m_scheduler.NowMs();
    // A second tap counts with the first if released within 400 ms and less than 24 points away.
    if (now - m_lastReleaseMs <= kPdfDoubleTapMs &&
        QLineF(at, m_lastReleaseAt).length() < 3 * kPdfTapSlop)
        ++m_tapCount;
    else
        m_tapCount = 1;
    m_lastReleaseMs = now;
    m_lastReleaseAt = at;
    if (m_delegate == nullptr || !pageFrameInViewport().contains(at))
        return;
    // The first tap is reported at once, without waiting for a second, so a double tap reaches the
    // delegate as a single tap and then a double one. Further taps in the series report nothing.
    if (m_tapCount == 2)
        m_delegate->pdfViewPageGotDoubleTap(*this, at);
    else if (m_tapCount == 1)
        m_delegate->pdfViewPageGotSingleTap(*this, at);
}

void PDFView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position());
    event->accept();
}

void PDFView::mouseMoveEvent(QMouseEvent* event) {
    move(event->position());
    event->accept();
}

void PDFView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    release(event->position());
    event->accept();
}

// Painting.

void PDFView::paintViewport(QPainter& painter, const QRectF& exposed) {
    // Fills first, as the viewport has no background of its own. This also serves viewportPicture,
    // so what is drawn here appears in the pictures of page turns.
    painter.fillRect(exposed, kScrollBackground);
    const QRectF page = pageFrameInViewport();
    if (!page.isEmpty()) {
        if (m_rotationAnimation.Running()) {
            // Turning into its new orientation: the whole page, under the turn's transform.
            const double t = elapsedFraction(m_rotationStart, pdftransition::kRotateMs);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setTransform(
                pdftransition::RotationTransform(page, m_rotationFrameBefore, m_rotationStep, t),
                true);
            // The whole page is passed as exposed, because the transform moves parts of it that
            // lie outside the exposed area into view.
            paintPage(painter, page, page);
            painter.restore();
        } else {
            paintPage(painter, page, exposed);
        }
    }
    // The pull hints.
    const QImage arrow = PdfArtwork("float_nextPage_unselected.png");
    const QImage prevArrow = PdfArtwork("float_prevPage_unselected.png");
    auto drawHint = [&](const RectF& label, const RectF& image, const QImage& art,
                        const pdfview::HintLook& look, const QString& text) {
        if (look.labelAlpha <= 0)
            return;
        // The hints are laid out in content coordinates; subtracting the offset takes them to the
        // viewport, so they move with the page during a pull.
        const QRectF l = ViewRectToQt(label).translated(-m_offset);
        const QRectF a = ViewRectToQt(image).translated(-m_offset);
        painter.setOpacity(look.arrowAlpha);
        painter.drawImage(a.topLeft(), art);
        painter.setOpacity(look.labelAlpha);
        painter.setPen(QColor(0xD3, 0xD3, 0xD3));
        // A light copy one point lower gives the text its relief and has to be drawn before the
        // text itself.
        painter.drawText(l.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.setPen(look.textBlack ? Qt::black : Qt::darkGray);
        painter.drawText(l, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.setOpacity(1);
    };
    drawHint(m_hints.nextLabel, m_hints.nextArrow, arrow, m_nextLook, m_nextHintText);
    drawHint(m_hints.prevLabel, m_hints.prevArrow, prevArrow, m_prevLook, m_prevHintText);
}

void PDFView::paintPage(QPainter& painter, const QRectF& page, const QRectF& exposed) {
    // The page's shadow: offset (0, 4), soft edge.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Five translucent rectangles, each a point larger than the next, lie over one another 4
    // points down. Where more of them overlap the shadow is darker, which makes the soft edge; for
    // i = 5 the rectangle reaches 9 points below the page and 1 above.
    for (int i = 5; i >= 1; --i)
        painter.fillRect(page.adjusted(-i, -i + 4, i, i + 4), QColor(0, 0, 0, 40));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The white goes down before the content, so parts the painter does not draw look like blank
    // paper and cover the shadow beneath.
    painter.fillRect(page.intersected(exposed), Qt::white);
    if (m_painter) {
        // The painter is restored afterwards so that neither the clip nor anything the content
        // painter sets carries over to the hints.
        painter.save();
        painter.setClipRect(page.intersected(exposed));
        m_painter(painter, page, exposed, m_shownZoom);
        painter.restore();
    }
}
