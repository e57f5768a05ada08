#include "app/slides/stagewell-view.h"

#include "app/slides/lockable-scroll-view.h"
#include "app/slides/notes-view.h"
#include "app/slides/outline-view.h"
#include "app/slides/shared/find-options-view.h"
#include "app/ui/localized.h"
#include "app/ui/ui-images.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

namespace stagewell_view {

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
    button->resize(button->sizeHint().expandedTo(QSize(44, 44)));
    return button;
}

} // namespace stagewell_view

namespace sv = stagewell_view;

SlideImageView::SlideImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void SlideImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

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
    QSizeF size = QSizeF(m_image.size()) / ratio;
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2,
                        size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_image);
    painter.end();
    if (paintedSlide)
        paintedSlide();
}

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
    image.setDevicePixelRatio(scale);
    return image;
}

StagewellView::StagewellView(const QRect& frame, bool tablet, IScheduler& scheduler,
                             QWidget* parent, const IDeviceProfile* device)
    : QWidget(parent), m_tablet(tablet) {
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
    m_outlineScrollView->setContentViewFrame(
        QRectF(0, kOutlineContentOffset, frame.width(), 2.0 * frame.height()));
    m_outlineScrollView->setGeometry(bounds);
    m_outlineScrollView->setContentOffset(QPointF(0, kOutlineContentOffset));
    m_outlineScrollView->hide(); // not in the view tree until the outline shows

    m_spinnerContainer = new QWidget(this);
    m_spinnerContainer->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 51);"));
    m_spinnerContainer->setGeometry(bounds);
    m_spinnerContainer->hide();

    if (!tablet) {
        m_lowerKeyboardButton = sv::ImageButton("fullscreenKeyboardDown.png", m_mainViewContainer);
        m_lowerKeyboardButton->hide();
    }
    m_exitFullScreenButton = sv::ImageButton("fullscreenExit.png", this);
    m_exitFullScreenButton->hide();
    // Last, so that it lies over everything; the layout puts it above the top edge.
    m_findOptionsView = new FindOptionsView(bounds, device, this);
    m_findOptionsView->setProperty("tag", int(kStagewellFindOptionsViewTag));
    m_wasLandscape = frame.width() > frame.height();
    layoutSubviews();
}

StagewellView::~StagewellView() = default;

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

void StagewellView::SetFrame(QWidget* widget, const RectF& frame) {
    const QRect target = sv::ToRect(frame);
    if (widget->geometry() != target)
        widget->setGeometry(target);
}

void StagewellView::layoutSubviews() {
    const StagewellLayoutState s = layoutState();
    SetFrame(m_mainViewContainer, s.bounds);
    SetFrame(m_spinnerContainer, StagewellViewRect(s, kStagewellSpinnerViewTag));
    SetFrame(m_slideView, StagewellViewRect(s, kStagewellSlideViewTag));
    const QRect panel = sv::ToRect(StagewellViewRect(s, kStagewellNotesPanelTag));
    if (m_notesPanel->geometry() != panel) {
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
    if (content.width() != outline.width || content.height() != outline.height) {
        // A resized view puts the outline back in the middle of its content.
        m_outlineScrollView->setContentSize(QSizeF(outline.width, kOutlineContentHeight));
        m_outlineScrollView->setContentViewFrame(
            QRectF(0, kOutlineContentOffset, outline.width, outline.height));
        m_outlineScrollView->setContentOffset(QPointF(0, kOutlineContentOffset));
    }
    SetFrame(m_outlineScrollView, StagewellViewRect(s, kOutlineScrollViewTag));
    const QRect find = sv::ToRect(StagewellViewRect(s, kStagewellFindOptionsViewTag));
    if (m_findOptionsView->geometry() != find) {
        m_findOptionsView->setLandscape(s.landscape());
        m_findOptionsView->setGeometry(find);
        m_findOptionsView->layoutSubviews();
    }
    const double bottom = s.bounds.height - (s.keyboardShown ? s.keyboardHeight : 0);
    for (QPushButton* button : {m_lowerKeyboardButton, m_exitFullScreenButton}) {
        if (button == nullptr)
            continue;
        SetFrame(button, {s.bounds.width - button->width(), bottom - button->height(),
                          double(button->width()), double(button->height())});
    }
}

void StagewellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
    const bool landscape = width() > height();
    if (landscape != m_wasLandscape) {
        m_wasLandscape = landscape;
        if (didRotate)
            didRotate();
    }
}

void StagewellView::setInOutlineView(bool inOutline, bool) {
    if (inOutline == m_inOutlineView)
        return;
    m_inOutlineView = inOutline;
    m_slideView->setVisible(!inOutline);
    m_notesPanel->setVisible(!inOutline);
    m_outlineScrollView->setVisible(inOutline);
    if (m_lowerKeyboardButton != nullptr)
        m_lowerKeyboardButton->setVisible(inOutline &&
                                          m_lowerKeyboardButton->property("alpha").toDouble() > 0);
    if (inOutline)
        m_outlineView->setIsDirty();
}

void StagewellView::setNoteShown(bool shown, bool) {
    if (shown == m_noteShown)
        return;
    m_noteShown = shown;
    layoutSubviews();
    m_notesView->update();
}

void StagewellView::setExitFullScreenButtonHidden(bool hidden, bool) {
    m_exitFullScreenButton->setVisible(!hidden);
    m_toolbarHidden = !hidden;
    layoutSubviews();
}

void StagewellView::setLowerKeyboardButtonHidden(bool hidden, bool) {
    if (m_lowerKeyboardButton == nullptr)
        return;
    m_lowerKeyboardButton->setProperty("alpha", hidden ? 0.0 : 1.0);
    m_lowerKeyboardButton->setVisible(!hidden && m_inOutlineView);
}

void StagewellView::setSpinnerViewShown(bool shown, bool) {
    m_spinnerShown = shown;
    m_spinnerContainer->setVisible(shown);
    m_spinnerContainer->raise();
}

void StagewellView::adjustForKeyboardChange(bool shown, double height) {
    if (shown == m_keyboardShown)
        return;
    m_keyboardShown = shown;
    if (shown)
        m_keyboardHeight = height;
    layoutSubviews();
}

void StagewellView::setFindOptionsViewShown(bool shown, bool) {
    if (shown == m_findShown)
        return;
    m_findShown = shown;
    m_outlineView->setUserInteractionEnabled(!shown);
    layoutSubviews();
}

void StagewellView::setFindOptionsViewOpen(bool open, bool) {
    if (open == m_findOpen)
        return;
    m_findOpen = open;
    layoutSubviews();
}
