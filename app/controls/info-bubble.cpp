/*
 * Shows a callout bubble over a document and animates it in and out. The layer passes texts to the
 * bubble, has it fitted with the arrow down, then picks the arrow's side from the fitted height,
 * places the bubble and starts a zoom and a fade. The bubble paints its own body, shadow,
 * separator and button backdrop beneath its child widgets. The mouse-transparency attribute on the
 * bubble is also the record of whether one is showing.
 */
#include "app/controls/info-bubble.h"

#include "app/controls/control-geometry.h"
#include "app/controls/popup-toolbar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextEdit>

#include <algorithm>
#include <climits>

namespace controls {

namespace info_bubble {

SizeF SizeOf(QSize s) {
    // An invalid QSize is -1 by -1 and becomes an empty size here.
    return SizeF{double(std::max(0, s.width())), double(std::max(0, s.height()))};
}

QRect ToQRect(const RectF& r) {
    // Rounds outwards to whole pixels, so a fitted text is not cut: edges 10.2 and 20.5 become 10
    // and 21.
    return QRectF(r.x, r.y, r.width, r.height).toAlignedRect();
}

/// The text's size word-wrapped within `within`.
SizeF WrappedSize(const QFont& font, const QString& text, SizeF within) {
    if (text.isEmpty())
        return SizeF{};
    const QFontMetrics metrics(font);
    // The nearly unlimited height lets the text report its full wrapped height, which may exceed
    // `within`. Half of INT_MAX leaves room for the rectangle's own sums.
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, int(within.width)), INT_MAX / 2),
                                           Qt::TextWordWrap, text);
    return SizeF{double(box.width()), double(box.height())};
}

} // namespace info_bubble

// --- InfoBubbleView ---

InfoBubbleView::InfoBubbleView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    m_titleLabel = new QLabel(this);
    QFont bold = font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    QPalette white = m_titleLabel->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    white.setColor(QPalette::Text, Qt::white);
    white.setColor(QPalette::Base, Qt::transparent);
    // The same white-on-transparent palette serves the message label and the text view, so a
    // message looks alike in either.
    m_titleLabel->setPalette(white);
    m_titleLabel->setAttribute(Qt::WA_TranslucentBackground);

    m_actionButton = new PopupToolbarButton(this);
    m_actionButton->setFont(bold);
    m_actionButton->setTitleColor(Qt::white, Qt::white);
    m_actionButton->setTitleShadow(Qt::gray, QPointF(0, -1));
    m_actionButton->setContentInsets(QMargins(5, 0, 5, 0));
    connect(m_actionButton, &QAbstractButton::clicked, this, [this] { buttonPressed(); });

    m_messageLabel = new QLabel(this);
    m_messageLabel->setPalette(white);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageLabel->setAttribute(Qt::WA_TranslucentBackground);

    m_messageTextView = new QTextEdit(this);
    m_messageTextView->setReadOnly(true);
    m_messageTextView->setFrameStyle(0);
    m_messageTextView->setPalette(white);
    m_messageTextView->viewport()->setAutoFillBackground(false);
    m_messageTextView->setAttribute(Qt::WA_TranslucentBackground);
    m_messageTextView->hide();
}

void InfoBubbleView::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

QString InfoBubbleView::getTitle() const {
    return m_titleLabel->text();
}

void InfoBubbleView::setMessage(const QString& message) {
    // Both views hold the text, so fitInRect can switch between them by visibility alone;
    // getMessage reads the label.
    m_messageLabel->setText(message);
    m_messageTextView->setPlainText(message);
}

QString InfoBubbleView::getMessage() const {
    return m_messageLabel->text();
}

void InfoBubbleView::setButtonText(const QString& text) {
    m_actionButton->setText(text);
}

QString InfoBubbleView::getButtonText() const {
    return m_actionButton->text();
}

void InfoBubbleView::setArrowUp(bool up) {
    // The arrow takes 10 points above or below the body, so the contents move with it: a title at
    // y 8 goes to 18 for an upward arrow and back. Moving only on a change keeps repeated calls
    // from shifting them further.
    if (up != m_arrowUp) {
        const int dy = up ? 10 : -10;
        for (QWidget* view : std::initializer_list<QWidget*>{m_titleLabel, m_actionButton,
                                                             m_messageLabel, m_messageTextView})
            view->move(view->x(), view->y() + dy);
    }
    m_arrowUp = up;
    update();
}

QRectF InfoBubbleView::fitInRect(const QRectF& rect) {
    // FitBubble answers for a downward arrow, so the flag is reset to match. A later
    // setArrowUp(true) then shifts the fresh frames by 10 exactly once.
    m_arrowUp = false; // the subviews stay where they are
    const BubbleLayout layout = FitBubble(
        RectF{rect.x(), rect.y(), rect.width(), rect.height()},
        [this](SizeF) {
            const QFontMetrics metrics(m_titleLabel->font());
            return SizeF{double(metrics.horizontalAdvance(m_titleLabel->text())),
                         double(metrics.height())};
        },
        [this](SizeF) { return info_bubble::SizeOf(m_actionButton->sizeHint()); },
        [this](SizeF within) {
            // Only the message depends on the size offered; the title and the button report their
            // natural sizes.
            return info_bubble::WrappedSize(m_messageLabel->font(), m_messageLabel->text(), within);
        });
    m_titleLabel->setGeometry(info_bubble::ToQRect(layout.title));
    m_actionButton->setGeometry(info_bubble::ToQRect(layout.button));
    m_messageLabel->setGeometry(info_bubble::ToQRect(layout.message));
    m_messageTextView->setGeometry(info_bubble::ToQRect(layout.message));
    m_messageLabel->setVisible(!layout.scrollingMessage);
    m_messageTextView->setVisible(layout.scrollingMessage);
    return QRectF(layout.frame.x, layout.frame.y, layout.frame.width, layout.frame.height);
}

void InfoBubbleView::buttonPressed() {
    if (m_delegate != nullptr)
        m_delegate->actionSelected();
}

void InfoBubbleView::paintEvent(QPaintEvent*) {
    const double w = width() - 5, h = height() - 5; // 5 points left for the shadow
    if (w <= 0 || h <= 0)
        return;
    // Only the base is held away from the edges; the tip stays at the origin asked for. With the
    // origin at 5 in a wide body the base centre is 18, so the base spans 8 to 28 and starts just
    // where the 8-point corner curve ends.
    const double a = BubbleArrowBase(m_arrowOriginX, w);
    const double tip = m_arrowOriginX;
    QPainterPath body;
    if (!m_arrowUp) {
        // The bottom of the body; the arrow fills the 10 points below. A widget 105 high has h =
        // 100, b = 90 and the tip at 100.
        const double b = h - 10;
        body.moveTo(0, 8);
        body.quadTo(0, 0, 8, 0);
        body.lineTo(w - 8, 0);
        body.quadTo(w, 0, w, 8);
        body.lineTo(w, b - 8);
        body.quadTo(w, b, w - 8, b);
        body.lineTo(a + 10, b);
        body.lineTo(tip, b + 10);
        body.lineTo(a - 10, b);
        body.lineTo(8, b);
        body.quadTo(0, b, 0, b - 8);
    } else {
        // Here the arrow has the top 10 points, so the body runs from 10 to h and its upper
        // corners end at 18.
        body.moveTo(0, 18);
        body.quadTo(0, 10, 8, 10);
        body.lineTo(a - 10, 10);
        body.lineTo(tip, 0);
        body.lineTo(a + 10, 10);
        body.lineTo(w - 8, 10);
        body.quadTo(w, 10, w, 18);
        body.lineTo(w, h - 8);
        body.quadTo(w, h, w - 8, h);
        body.lineTo(8, h);
        body.quadTo(0, h, 0, h - 8);
    }
    body.closeSubpath();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_scale != 1) {
        // The zoom of the appearing and closing animations, about the middle.
        const QPointF middle = QRectF(rect()).center();
        // Scaling works about the origin, so the middle is moved there and back.
        painter.translate(middle);
        painter.scale(m_scale, m_scale);
        painter.translate(-middle);
    }
    painter.setPen(Qt::NoPen);
    // A soft shadow down and to the right, then the body.
    for (int i = 3; i >= 1; --i) {
        // The three copies lie 5, 3.3 and 1.7 points off. Where they overlap the black adds up, so
        // the shadow is darkest near the body, and the farthest copy just uses the 5 points kept
        // free.
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawPath(body.translated(5.0 * i / 3, 5.0 * i / 3));
    }
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
    painter.drawPath(body);

    const QRect title = m_titleLabel->geometry();
    const QRect button = m_actionButton->geometry();
    // One point below the lower of the two, since the title and the button may differ in height.
    const int separator = std::max(title.y() + title.height(), button.y() + button.height()) + 1;
    // Without smoothing the one-point line stays sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(QPointF(title.x(), separator),
                     QPointF(button.x() + button.width(), separator));
    painter.setRenderHint(QPainter::Antialiasing, true);

    // QRectF gives the true right and bottom edges, while QRect's own right() and bottom() are one
    // less. Children paint after their parent, so the button's text lands on top of this backdrop.
    const QRectF r(button);
    QPainterPath backdrop;
    backdrop.moveTo(r.left(), r.top() + 8);
    backdrop.quadTo(r.topLeft(), QPointF(r.left() + 8, r.top()));
    backdrop.lineTo(r.right() - 8, r.top());
    backdrop.quadTo(r.topRight(), QPointF(r.right(), r.top() + 8));
    backdrop.lineTo(r.right(), r.bottom() - 8);
    backdrop.quadTo(r.bottomRight(), QPointF(r.right() - 8, r.bottom()));
    backdrop.lineTo(r.left() + 8, r.bottom());
    backdrop.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - 8));
    backdrop.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 0, 0, 0.25f));
    painter.drawPath(backdrop);
}

// --- InfoBubbleLayerView ---

InfoBubbleLayerView::InfoBubbleLayerView(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_zoom(scheduler), m_fade(scheduler) {
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents); // touches reach the document
    // The filter lets eventFilter see the parent's resizes.
    if (parent != nullptr)
        parent->installEventFilter(this);
    m_bubbleView = new InfoBubbleView(QRect(), this);
    m_bubbleView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The bubble starts fully transparent rather than hidden, and the fade brings it in.
    SetWidgetAlpha(m_bubbleView, 0);
}

bool InfoBubbleLayerView::isShowingBubble() const {
    // This turns false as soon as dismissBubble begins, while the bubble is still fading out.
    return !m_bubbleView->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void InfoBubbleLayerView::displayLabelWithTitle(const QString& title, const QString& message,
                                                const QString& actionText, QPointF p) {
    m_bubbleView->setTitle(title);
    m_bubbleView->setMessage(message);
    m_bubbleView->setButtonText(actionText);
    const QRectF f = geometry();
    // Half the layer's height is offered so that one side of the point has room: in a layer 800
    // high the bubble gets at most 400, and a point in the lower half has that much above it.
    const QRectF fitted = m_bubbleView->fitInRect(QRectF(f.x(), f.y(), f.width(), f.height() / 2));
    const bool up = BubbleArrowUp(RectF{f.x(), f.y(), f.width(), f.height()}, PointF{p.x(), p.y()},
                                  fitted.height());
    // Must follow fitInRect, which resets the arrow and supplies the height the choice needs.
    m_bubbleView->setArrowUp(up);
    // The bubble hangs from the point or stands on it: for a point at 300 and a height of 120 it
    // covers 300 to 420 or 180 to 300.
    const double y = up ? p.y() : p.y() - fitted.height();
    m_bubbleView->setGeometry(QRectF(5, y, fitted.width(), fitted.height()).toAlignedRect());
    m_bubbleView->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_bubbleView->setArrowOriginX(p.x());
    m_dimmed = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_bubbleView->show();
    raise();

    // Overshoots before settling: 1.2 at 200 ms, 0.9 at 350 ms and 1 at 500 ms.
    m_zoom.Start({0.01, 1.2, 0.9, 1}, kZoomInMs, 0, [this](double s) { m_bubbleView->setScale(s); },
                 {}, {0, 0.4, 0.7, 1});
    m_animating = true;
    // The fade, not the longer zoom, ends the animating state, so a press outside can close the
    // bubble after 250 ms.
    m_fade.Start(
        {0.3, 1}, kFadeInMs, 0, [this](double a) { SetWidgetAlpha(m_bubbleView, a); },
        [this] { m_animating = false; });
    m_bubbleView->update();
    update();
}

void InfoBubbleLayerView::dismissBubble() {
    m_bubbleView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // A stopped appearing animation still ends.
    m_animating = false;
    // Starting the zoom and the fade again drops the `done` of a fade still coming in, which is
    // why the flag is cleared by hand above.
    m_zoom.Start(
        {1, 0.01}, kZoomOutMs, 0, [this](double s) { m_bubbleView->setScale(s); },
        [this] { m_animating = false; });
    m_fade.Start({1, 0}, kZoomOutMs, 0, [this](double a) { SetWidgetAlpha(m_bubbleView, a); });
    // Presses pass through and the dimming goes at once, without waiting for the bubble to finish
    // shrinking.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_dimmed = false;
    update();
}

void InfoBubbleLayerView::mousePressEvent(QMouseEvent* event) {
    // The press and the bubble's geometry are both in the layer's coordinates. While the bubble is
    // fading in, a press outside does nothing.
    if (!m_bubbleView->geometry().contains(event->position().toPoint()) && !m_animating)
        dismissBubble();
    // Accepted in either case, so the press does not travel on to the parent.
    event->accept();
}

bool InfoBubbleLayerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // The layer grows by the parent's difference: 800x600 to 1000x700 adds 200 and 100. A
        // first resize has no valid old size to measure from and is skipped.
        if (resize->oldSize().isValid())
            this->resize(size() + (resize->size() - resize->oldSize()));
    }
    // The event is only observed here; the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void InfoBubbleLayerView::paintEvent(QPaintEvent*) {
    if (!m_dimmed)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_showingBubbleColor);
}

} // namespace controls
