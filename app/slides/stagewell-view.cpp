/*
 * Builds the presentation view's widgets and keeps them where the pure layout says. Setters change
 * a state flag first, then start a named animation whose steps ask the layout for the target
 * again, so a move heads for the state of the moment. The layout pass places the other widgets and
 * leaves alone what a running move carries. A resize ends the moves before it lays out again, and
 * only then reports a rotation. Starting a move or fade cancels the one of the same name, so the
 * names decide which changes replace each other.
 */
#include "app/slides/stagewell-view.h"

#include "app/controls/activity-indicator.h"
#include "app/controls/fade.h"
#include "app/slides/lockable-scroll-view.h"
#include "app/slides/notes-view.h"
#include "app/slides/outline-view.h"
#include "app/views/find-options-view.h"
#include "app/ui/localized.h"
#include "app/ui/ui-images.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

namespace stagewell_view {

// Origins round down and sizes round to nearest, each on its own: x 10.6 with width 99.5 becomes
// 10 and 100. A negative origin moves outwards, -0.5 to -1.
QRect ToRect(const RectF& r) {
    return QRect(int(std::floor(r.x)), int(std::floor(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

QPushButton* ImageButton(const char* image, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 0; }"));
    const QImage picture = UiImage(image);
    if (!picture.isNull()) {
        button->setIcon(QPixmap::fromImage(picture));
        button->setIconSize(picture.size());
    }
    button->setFocusPolicy(Qt::TabFocus); // a click leaves the keys with the slide
    button->setContentsMargins(10, 10, 10, 10);
    // The size hint is taken after the icon is set, so it includes the picture; a small or missing
    // picture still leaves 44 by 44 to press.
    button->resize(button->sizeHint().expandedTo(QSize(44, 44)));
    return button;
}

/// The spinner overlay: a faint black sheet with a dark rounded box in its middle, the
/// indicator centred on it whatever the overlay's size.
class SpinnerOverlay : public QWidget {
public:
    SpinnerOverlay(IScheduler& scheduler, QWidget* parent) : QWidget(parent) {
        m_spinner = new controls::ActivityIndicator(controls::ActivityIndicator::Style::White,
                                                    scheduler, this);
        m_spinner->sizeToFit();
    }
    controls::ActivityIndicator* spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.2f));
        QRectF box(0, 0, 100, 100);
        box.moveCenter(QRectF(rect()).center());
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.5f));
    }
    // The box is centred when it is painted, but the indicator is a child widget and has to be
    // moved on each resize: 320 wide with an indicator 37 wide puts it at 141.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_spinner->move(int(std::floor(width() / 2.0 - m_spinner->width() / 2.0)),
                        int(std::floor(height() / 2.0 - m_spinner->height() / 2.0)));
    }

private:
    controls::ActivityIndicator* m_spinner = nullptr;
};

/// The container's flip: its picture before the switch turns away about the vertical axis,
/// its left edge first, and the picture after turns in behind it.
class FlipView : public QWidget {
public:
    explicit FlipView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        // Clicks go through to what lies behind while the pictures turn.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    void start(QPixmap from, QPixmap to) {
        m_from = std::move(from);
        m_to = std::move(to);
        m_progress = 0;
        show();
        update();
    }
    void setProgress(double progress) {
        m_progress = progress;
        update();
    }
    // Dropping both pictures frees their memory between flips; painting with none leaves plain
    // black.
    void finish() {
        hide();
        m_from = QPixmap();
        m_to = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The widget is declared opaque, so it must fill its whole area itself; the turned picture
        // covers only part of it.
        painter.fillRect(rect(), Qt::black);
        const bool first = m_progress < 0.5;
        const QPixmap& picture = first ? m_from : m_to;
        if (picture.isNull())
            return;
        // The angle runs from 0 to 90 degrees for the old picture, then from -90 back to 0 for the
        // new one: progress 0.25 gives 45, 0.5 gives -90, 0.75 gives -45. The pictures change
        // places while they stand edge-on, so the change is not seen.
        const double angle = first ? 180 * m_progress : 180 * (m_progress - 1);
        QTransform turn;
        // The last call applies to a point first: the centre goes to the origin, the turn happens
        // there, and the centre goes back. Without the two shifts the picture would turn about its
        // left edge.
        turn.translate(width() / 2.0, height() / 2.0);
        turn.rotate(angle, Qt::YAxis);
        turn.translate(-width() / 2.0, -height() / 2.0);
        painter.setTransform(turn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(rect(), picture);
    }

private:
    QPixmap m_from, m_to;
    double m_progress = 0;
};

// Mixes origin and size separately and rounds each to whole pixels. A panel going from y 440 to
// 281 stands at 361 halfway (360.5 rounded).
QRect Lerp(const QRect& from, const QRect& to, double p) {
    const auto mix = [p](int a, int b) { return int(std::lround(a + (b - a) * p)); };
    return QRect(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
                 mix(from.height(), to.height()));
}

} // namespace stagewell_view

namespace sv = stagewell_view;
namespace anim = StagewellAnimation;
using Curve = StagewellAnimations::Curve;

SlideImageView::SlideImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void SlideImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

// The callback runs after the widget has its new size, so its owner can read that size when it
// reacts.
void SlideImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (resized)
        resized();
}

void SlideImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    if (m_image.isNull())
        return;
    // The picture was drawn for the view's size in device pixels; a stale one (the view was
    // resized since) is fitted until the next arrives.
    const double ratio = devicePixelRatioF();
    // Device pixels become points first. A picture of 400 by 200 pixels at ratio 2 is 200 by 100
    // points; in a view of 300 by 200 it grows to 300 by 150 and is drawn from y 25.
    QSizeF size = QSizeF(m_image.size()) / ratio;
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2,
                        size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_image);
    // The painter is closed before the callback runs, so the callback never meets an active
    // painter on this widget. With no image the method has already returned and nothing is
    // reported.
    painter.end();
    if (paintedSlide)
        paintedSlide();
}

// Draws the tab once in portrait coordinates and turns the painter for landscape. The text margins
// are 12 points across and 10 down: an advance of 48 and a line height of 20 give a tab of 60 by
// 30, which at scale 2 is 120 by 60 pixels in portrait and 60 by 120 in landscape.
QImage StagewellView::notesButtonImage(bool portrait, const QFont& font, double scale) {
    const QString text = QString::fromStdString(Localized("Notes"));
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text) + 12;
    const double h = metrics.height() + 10;
    const QSize pixels = portrait ? QSize(int(scale * w), int(scale * h))
                                  : QSize(int(scale * h), int(scale * w));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (!portrait) {
        // The tab stands on its side: its top (the rounded corners) to the left, the text
        // reading upwards.
        painter.translate(0, scale * w);
        painter.rotate(-90);
    }
    painter.scale(scale, scale);
    const double r = kNotesTabCornerRadius;
    QPainterPath tab;
    tab.moveTo(0, r);
    tab.quadTo(0, 0, r, 0);
    tab.lineTo(w - r, 0);
    tab.quadTo(w, 0, w, r);
    tab.lineTo(w, h);
    tab.lineTo(0, h);
    tab.closeSubpath();
    painter.fillPath(tab, NotesTabColor());
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(6, 5, w, h), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();
    // Set only after painting: the painter above works in raw pixels with its own scale, and a
    // ratio set earlier would scale the drawing twice.
    image.setDevicePixelRatio(scale);
    return image;
}

// Creation order matters twice. Later siblings lie over earlier ones, so the order here is the
// stacking order, and the tab images need the notes view's font, while the closing layout pass
// needs the tab images and the find panel for their sizes.
StagewellView::StagewellView(const QRect& frame, bool tablet, IScheduler& scheduler,
                             QWidget* parent, const IDeviceProfile* device)
    : QWidget(parent), m_scheduler(scheduler),
      m_animations(std::make_unique<StagewellAnimations>(scheduler)), m_tablet(tablet) {
    setGeometry(frame);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    const QRect bounds(0, 0, frame.width(), frame.height());

    m_mainViewContainer = new QWidget(this);
    m_mainViewContainer->setAutoFillBackground(true);
    QPalette grey = m_mainViewContainer->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    m_mainViewContainer->setPalette(grey);
    m_mainViewContainer->setGeometry(bounds);
    // Just above the container and below everything else, as the container's own picture.
    m_flipView = new sv::FlipView(this);
    m_flipView->setGeometry(bounds);
    // A child that is not hidden explicitly would appear together with its parent; this holds for
    // the other hide calls here too.
    m_flipView->hide();

    m_slideView = new SlideImageView(m_mainViewContainer);
    m_slideView->setGeometry(bounds);

    m_notesPanel = new ShadowView(m_mainViewContainer);
    m_notesPanel->setShadowColor(QColor(0, 0, 0, 128));
    m_notesPanel->setShadowOffset(QSizeF(0, -5));
    m_notesPanel->setShadowBlur(5);
    m_notesView = new NotesView(m_notesPanel);
    m_portraitTab = notesButtonImage(true, m_notesView->font(), devicePixelRatioF());
    m_landscapeTab = notesButtonImage(false, m_notesView->font(), devicePixelRatioF());
    m_notesButton = new QPushButton(m_notesPanel);
    m_notesButton->setFlat(true);
    m_notesButton->setFocusPolicy(Qt::TabFocus);
    m_notesButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 0; }"));
    m_notesButton->setIcon(QPixmap::fromImage(m_portraitTab));
    m_notesButton->setIconSize(m_portraitTab.deviceIndependentSize().toSize());

    m_outlineView = new OutlineView(bounds, scheduler);
    m_outlineView->setSupportHoverDragging(true);
    m_outlineScrollView = new LockableScrollView(scheduler, m_mainViewContainer);
    m_outlineScrollView->setTag(kOutlineScrollViewTag);
    m_outlineScrollView->setContentSize(QSizeF(frame.width(), kOutlineContentHeight));
    m_outlineScrollView->setContentView(m_outlineView);
    // The content view is placed at the offset the scroll view starts from, a million points down,
    // which leaves about as much room above it as below.
    m_outlineScrollView->setContentViewFrame(
        QRectF(0, kOutlineContentOffset, frame.width(), 2.0 * frame.height()));
    m_outlineScrollView->setGeometry(bounds);
    m_outlineScrollView->setContentOffset(QPointF(0, kOutlineContentOffset));
    m_outlineScrollView->hide(); // not in the view tree until the outline shows

    auto* overlay = new sv::SpinnerOverlay(scheduler, this);
    m_spinnerContainer = overlay;
    m_spinner = overlay->spinner();
    m_spinnerContainer->setGeometry(bounds);
    m_spinnerContainer->hide();

    if (!tablet) {
        // A child of the container, unlike the exit button, so it is part of the pictures taken
        // for the flip.
        m_lowerKeyboardButton = sv::ImageButton("fullscreenKeyboardDown.png", m_mainViewContainer);
        m_lowerKeyboardButton->hide();
    }
    m_exitFullScreenButton = sv::ImageButton("fullscreenExit.png", this);
    m_exitFullScreenButton->hide();
    // Last, so that it lies over everything; the layout puts it above the top edge.
    m_findOptionsView = new FindOptionsView(bounds, device, this);
    m_findOptionsView->setProperty("tag", int(kStagewellFindOptionsViewTag));
    // Recorded before the first resize event, so that one which keeps the orientation is not
    // reported as a rotation.
    m_wasLandscape = frame.width() > frame.height();
    layoutSubviews();
}

// The animation callbacks hold plain pointers to the child widgets, and QWidget's destructor
// deletes those children after this body has run.
StagewellView::~StagewellView() {
    // Nothing steps the views once they begin to go.
    m_animations.reset();
}

// Takes a fresh snapshot on each call, so nothing has to be kept in step with the flags. The
// origin is zero because the frames are in this view's own coordinates, and the tab sizes are in
// points, not in the images' pixels.
StagewellLayoutState StagewellView::layoutState() const {
    StagewellLayoutState s;
    s.bounds = {0, 0, double(width()), double(height())};
    s.tablet = m_tablet;
    s.keyboardShown = m_keyboardShown;
    s.keyboardHeight = m_keyboardHeight;
    s.noteShown = m_noteShown;
    s.toolbarHidden = m_toolbarHidden;
    s.findOptionsViewShown = m_findShown;
    s.findOptionsViewOpen = m_findOpen;
    const QSizeF portrait = m_portraitTab.deviceIndependentSize();
    const QSizeF landscape = m_landscapeTab.deviceIndependentSize();
    s.portraitTab = {portrait.width(), portrait.height()};
    s.landscapeTab = {landscape.width(), landscape.height()};
    s.lowerKeyboardButtonHeight = m_lowerKeyboardButton ? m_lowerKeyboardButton->height() : 0;
    if (m_findOptionsView != nullptr) {
        const QSize fits = m_findOptionsView->sizeThatFits(size());
        s.findOptionsSize = {double(fits.width()), double(fits.height())};
        s.findOptionsButtonHeight = m_findOptionsView->showHideButton()->height();
    }
    return s;
}

RectF StagewellView::viewRect(int view) const {
    return StagewellViewRect(layoutState(), view);
}

// Compares after rounding, so a change too small to move a whole pixel leaves the widget alone.
void StagewellView::SetFrame(QWidget* widget, const RectF& frame) {
    const QRect target = sv::ToRect(frame);
    if (widget->geometry() != target)
        widget->setGeometry(target);
}

// Can be called at any time and repeated: it reads the current state and touches only what is out
// of place. Widgets held by a running animation are skipped, since setting their frames here would
// make them jump to the end between two steps.
void StagewellView::layoutSubviews() {
    const StagewellLayoutState s = layoutState();
    // What a running move carries is left to it: its end puts it where the layout says.
    const bool keyboardMoving = m_animations->Running(anim::kKeyboardShowHide);
    // The keyboard move carries the notes panel with its text and button, so it blocks them just
    // as the panel's own move does.
    const bool notesMoving = keyboardMoving || m_animations->Running(anim::kShowHideNotes);
    SetFrame(m_mainViewContainer, s.bounds);
    SetFrame(m_flipView, s.bounds);
    if (!keyboardMoving)
        SetFrame(m_spinnerContainer, StagewellViewRect(s, kStagewellSpinnerViewTag));
    // An opening panel leaves the slide its room until it has arrived.
    if (!(m_animations->Running(anim::kShowHideNotes) && m_noteShown))
        SetFrame(m_slideView, StagewellViewRect(s, kStagewellSlideViewTag));
    const QRect panel = sv::ToRect(StagewellViewRect(s, kStagewellNotesPanelTag));
    // The panel's frame stands for its contents too: text, button, tab image and shadow side are
    // renewed only when that frame changes, as it does when the view turns.
    if (!notesMoving && m_notesPanel->geometry() != panel) {
        m_notesPanel->setShadowOffset(s.landscape() ? QSizeF(-5, 0) : QSizeF(0, -5));
        m_notesPanel->setGeometry(panel);
        SetFrame(m_notesView, StagewellViewRect(s, kStagewellNotesViewTag));
        SetFrame(m_notesButton, StagewellViewRect(s, kStagewellNotesButtonTag));
        const QImage& tab = s.landscape() ? m_landscapeTab : m_portraitTab;
        m_notesButton->setIcon(QPixmap::fromImage(tab));
        m_notesButton->setIconSize(tab.deviceIndependentSize().toSize());
    }
    const RectF outline = StagewellViewRect(s, kStagewellOutlineViewTag);
    const QRectF content = m_outlineScrollView->contentViewFrame();
    // Only the size is compared. An unchanged size keeps the user's scroll position, which the
    // reset below would lose.
    if (content.width() != outline.width || content.height() != outline.height) {
        // A resized view puts the outline back in the middle of its content.
        m_outlineScrollView->setContentSize(QSizeF(outline.width, kOutlineContentHeight));
        m_outlineScrollView->setContentViewFrame(
            QRectF(0, kOutlineContentOffset, outline.width, outline.height));
        m_outlineScrollView->setContentOffset(QPointF(0, kOutlineContentOffset));
    }
    if (!keyboardMoving)
        SetFrame(m_outlineScrollView, StagewellViewRect(s, kOutlineScrollViewTag));
    const QRect find = sv::ToRect(StagewellViewRect(s, kStagewellFindOptionsViewTag));
    if (!m_animations->Running(anim::kShowHideFindOptions) &&
        m_findOptionsView->geometry() != find) {
        // The orientation is set before the panel lays out its own contents, which happens last,
        // when the new size is in place.
        m_findOptionsView->setLandscape(s.landscape());
        m_findOptionsView->setGeometry(find);
        m_findOptionsView->layoutSubviews();
    }
    // Buttons sit in the bottom right corner, above a visible keyboard: in a view 480 high with a
    // keyboard of 200, a button 44 high starts at 236.
    const double bottom = s.bounds.height - (s.keyboardShown ? s.keyboardHeight : 0);
    for (QPushButton* button : {m_lowerKeyboardButton, m_exitFullScreenButton}) {
        if (button == nullptr)
            continue;
        SetFrame(button, {s.bounds.width - button->width(), bottom - button->height(),
                          double(button->width()), double(button->height())});
    }
}

// The widget already has its new size here, so a move that is finished puts its views at frames
// for that size. Fades are not in the list, as opacity does not depend on the size.
void StagewellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Moves and the flip were set out for the old size: they end, for the new one.
    for (const char* name : {anim::kSwitchViewMode, anim::kShowHideNotes, anim::kKeyboardShowHide,
                             anim::kShowHideFindOptions})
        m_animations->Finish(name);
    layoutSubviews();
    const bool landscape = width() > height();
    if (landscape != m_wasLandscape) {
        m_wasLandscape = landscape;
        // Called last, when the frames are already those of the new orientation. A square view
        // counts as portrait, so going from portrait to square reports nothing.
        if (didRotate)
            didRotate();
    }
}

// Moves widgets from where they are now to the frames of their tags. Callers change the state
// flags first, because the target is read from the layout, and it is read again at each step: a
// flag or size changed on the way bends the path instead of leaving the widget at an old target.
void StagewellView::AnimateFrames(const char* name, int64_t durationMs, Curve curve,
                                  std::vector<std::pair<QWidget*, int>> views,
                                  StagewellAnimations::Stop stop) {
    // Whatever moved these before stops where it is, and this move starts from there.
    m_animations->Cancel(name);
    std::vector<QRect> from;
    for (const auto& [widget, tag] : views)
        from.push_back(widget->geometry());
    // Nobody sees a hidden view move, so the duration drops to zero.
    if (!isVisible())
        durationMs = 0;
    m_animations->Run(
        name, durationMs, curve,
        [this, views, from](double p) {
            for (size_t i = 0; i < views.size(); ++i) {
                const QRect target = sv::ToRect(viewRect(views[i].second));
                // The last step uses the target itself rather than an interpolated value, so the
                // widget ends exactly where the layout pass expects it.
                const QRect frame = p >= 1 ? target : sv::Lerp(from[i], target, p);
                if (views[i].first->geometry() != frame)
                    views[i].first->setGeometry(frame);
            }
        },
        std::move(stop));
}

// Fades from the present opacity, or from 0 for a widget that is not visible. A fade-in that
// starts at 0.4 stands at 0.7 halfway. With `visibleAtEnd` false the widget is not shown and ends
// hidden, whatever the target.
void StagewellView::FadeWidget(const char* name, QWidget* widget, double target, bool animated,
                               int64_t durationMs, bool visibleAtEnd) {
    // A fade (or a delayed show) still running stops where it is: this one starts from there.
    m_animations->Cancel(name);
    const double from = widget->isVisible() ? controls::WidgetAlpha(widget) : 0.0;
    // Holds the opacity being aimed at, not the one of the moment; setInOutlineView reads it to
    // decide whether the lower-keyboard button belongs on the outline.
    widget->setProperty("alpha", target);
    if (target > 0 && visibleAtEnd) {
        // The starting opacity is set before the widget is shown, so it does not flash at its old
        // one.
        controls::SetWidgetAlpha(widget, from);
        widget->show();
    }
    m_animations->Run(
        name, animated && isVisible() ? durationMs : 0, Curve::kEaseInOut,
        [widget, from, target](double p) {
            controls::SetWidgetAlpha(widget, from + (target - from) * p);
        },
        [widget, target, visibleAtEnd](bool) {
            if (target <= 0 || !visibleAtEnd)
                widget->hide();
        });
}

// Swaps slide and notes for the outline, or back, at once; the flip only plays two pictures over
// the container while the real widgets already stand in their new state. The second argument is
// not used.
void StagewellView::setInOutlineView(bool inOutline, bool) {
    if (inOutline == m_inOutlineView)
        return;
    // The switch flips whatever the caller asked; a flip still running ends first.
    m_animations->Finish(anim::kSwitchViewMode);
    const bool flip = isVisible() && m_mainViewContainer->isVisible();
    QPixmap before;
    // Must be taken before the visibility changes below. The flip view is the container's sibling,
    // not its child, so it does not show up in either picture.
    if (flip)
        before = m_mainViewContainer->grab();
    m_inOutlineView = inOutline;
    m_slideView->setVisible(!inOutline);
    m_notesPanel->setVisible(!inOutline);
    m_outlineScrollView->setVisible(inOutline);
    if (m_lowerKeyboardButton != nullptr)
        m_lowerKeyboardButton->setVisible(inOutline &&
                                          m_lowerKeyboardButton->property("alpha").toDouble() > 0);
    // Marked before the second picture is taken further down.
    if (inOutline)
        m_outlineView->setIsDirty();
    if (!flip)
        return;
    auto* turning = static_cast<sv::FlipView*>(m_flipView);
    turning->setGeometry(m_mainViewContainer->geometry());
    turning->start(std::move(before), m_mainViewContainer->grab());
    m_animations->Run(
        anim::kSwitchViewMode, anim::kSwitchViewModeMs, Curve::kEaseInOut,
        [turning](double p) { turning->setProgress(p); }, [turning](bool) { turning->finish(); });
}

void StagewellView::setNoteShown(bool shown, bool animated) {
    if (shown == m_noteShown)
        return;
    m_noteShown = shown;
    m_notesView->update();
    // Only a visible, animated opening makes the slide wait. When closing, the slide gets the full
    // bounds at once, so there is no gap behind the leaving panel; without animation there is
    // nothing to wait for.
    const bool waitForPanel = animated && shown && isVisible();
    StagewellAnimations::Stop arrived;
    if (waitForPanel) {
        // The slide takes its smaller frame once the panel is in place (or a later command
        // ended the move: the frame is then the one for the state of that moment).
        arrived = [this](bool) {
            SetFrame(m_slideView, viewRect(kStagewellSlideViewTag));
            m_slideView->update();
        };
    }
    AnimateFrames(anim::kShowHideNotes, animated ? anim::kShowHideNotesMs : 0, Curve::kEaseInOut,
                  {{m_notesPanel, kStagewellNotesPanelTag}}, std::move(arrived));
    if (!waitForPanel) {
        SetFrame(m_slideView, viewRect(kStagewellSlideViewTag));
        m_slideView->update();
    }
}

// The button and the toolbar are opposites: showing one means the other is hidden. The flag feeds
// the layout, so the pass at the end is needed: on a portrait phone a closed notes panel then
// shows more of itself, for example 30 + 10 + 44 = 84 points instead of 40 with a button 44 high.
void StagewellView::setExitFullScreenButtonHidden(bool hidden, bool animated) {
    m_toolbarHidden = !hidden;
    FadeWidget(anim::kShowHideExitFullscreenButton, m_exitFullScreenButton, hidden ? 0 : 1,
               animated, anim::kDefaultMs, true);
    layoutSubviews();
}

// Does nothing on the tablet, which has no such button. Asked for while the slide shows, the
// button stays hidden with a stored opacity of 1, and setInOutlineView brings it up when the
// outline comes.
void StagewellView::setLowerKeyboardButtonHidden(bool hidden, bool animated) {
    if (m_lowerKeyboardButton == nullptr)
        return;
    // Off the outline the button is out of the view tree: only its alpha is kept for later.
    FadeWidget(anim::kShowHideKeyboardButton, m_lowerKeyboardButton, hidden ? 0 : 1, animated,
               anim::kDefaultMs, m_inOutlineView);
}

void StagewellView::setSpinnerViewShown(bool shown, bool animated) {
    m_spinnerShown = shown;
    if (shown)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    // A delayed show still waiting is dropped here with the fade it would have run.
    FadeWidget(anim::kShowHideSpinner, m_spinnerContainer, shown ? 1 : 0, animated,
               anim::kDefaultMs, true);
    // The find panel and the exit button were created later and would otherwise lie over the
    // sheet.
    m_spinnerContainer->raise();
}

// Only a show can be delayed; hiding acts at once even when `delayed` is set. The wait runs under
// the fade's own name, so a hide that comes before it is over cancels the show, and short work
// brings up no spinner at all.
void StagewellView::setSpinnerViewShown(bool shown, bool animated, bool delayed) {
    if (!(shown && delayed)) {
        setSpinnerViewShown(shown, animated);
        return;
    }
    m_animations->Cancel(anim::kShowHideSpinner);
    // An animation with no length, no steps and no stop action, used as a timer: its last argument
    // does the work after the delay. The spinner does not count as shown until then.
    m_animations->Run(anim::kShowHideSpinner, 0, Curve::kLinear, {}, {}, anim::kSpinnerDelayMs,
                      [this, animated] { delayedShowSpinnerView(animated); });
}

void StagewellView::delayedShowSpinnerView(bool animated) {
    m_spinnerShown = true;
    m_spinner->startAnimating();
    // Differs from the immediate show in its fade time, which is the one for delayed shows.
    FadeWidget(anim::kShowHideSpinner, m_spinnerContainer, 1, animated,
               anim::kDelayedSpinnerFadeMs, true);
    m_spinnerContainer->raise();
}

// Moves the views that depend on the keyboard together under one name. The notes text and its
// button are placed in the panel's coordinates, so they have to travel along with it. The height
// is stored only on showing, since the layout ignores it once the keyboard is gone.
void StagewellView::adjustForKeyboardChange(bool shown, double height, int64_t durationMs) {
    if (shown == m_keyboardShown)
        return;
    m_keyboardShown = shown;
    if (shown)
        m_keyboardHeight = height;
    AnimateFrames(anim::kKeyboardShowHide, durationMs, Curve::kEaseInOut,
                  {{m_notesPanel, kStagewellNotesPanelTag},
                   {m_notesView, kStagewellNotesViewTag},
                   {m_notesButton, kStagewellNotesButtonTag},
                   {m_outlineScrollView, kOutlineScrollViewTag},
                   {m_spinnerContainer, kStagewellSpinnerViewTag}});
    // Places at once what the move does not carry, such as the corner buttons, which have to clear
    // the keyboard.
    layoutSubviews();
}

// The outline takes no input while the find panel is shown and gets it back as soon as hiding
// begins, not when the panel has left.
void StagewellView::setFindOptionsViewShown(bool shown, bool animated) {
    if (shown == m_findShown)
        return;
    m_findShown = shown;
    m_outlineView->setUserInteractionEnabled(!shown);
    AnimateFrames(anim::kShowHideFindOptions, animated ? anim::kShowHideFindOptionsMs : 0,
                  Curve::kEaseInOut, {{m_findOptionsView, kStagewellFindOptionsViewTag}});
}

void StagewellView::setFindOptionsViewOpen(bool open, bool animated) {
    if (open == m_findOpen)
        return;
    m_findOpen = open;
    // Shares its name with the show and hide move, so the later call takes over from the panel's
    // present place, and the target follows both flags. Opening a panel that is not shown moves
    // nothing: its frame stays above the top edge until it is shown.
    AnimateFrames(anim::kShowHideFindOptions, animated ? anim::kShowHideFindOptionsMs : 0,
                  Curve::kEaseInOut, {{m_findOptionsView, kStagewellFindOptionsViewTag}});
}
