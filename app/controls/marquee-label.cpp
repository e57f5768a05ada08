/*
 * Scrolls text too wide for its frame by moving an inner QLabel leftwards under this widget, which
 * clips it. A press enters touchDown(), which measures the text and starts a run, or ends the one
 * in progress. The scheduler then calls scrollLabel() every 100 ms until the offset reaches the
 * text's width, and resetLabel() gives the label its resting size and centring.
 */
#include "app/controls/marquee-label.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>

namespace controls {

MarqueeLabel::MarqueeLabel(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler) {
    setGeometry(frame);
    m_label = new QLabel(this);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setGeometry(QRect(QPoint(), frame.size()));
    m_contentSize = QSizeF(frame.size());
    m_label->setAlignment(Qt::AlignCenter);
}

// The scheduled task captures `this`, so it must not outlive the widget.
MarqueeLabel::~MarqueeLabel() {
    if (m_timer != IScheduler::kNoTask)
        m_scheduler.Cancel(m_timer);
}

void MarqueeLabel::setText(const QString& text) {
    m_label->setText(text);
}

void MarqueeLabel::setFont(const QFont& font) {
    m_label->setFont(font);
}

void MarqueeLabel::setTextColor(const QColor& colour) {
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_label->setPalette(palette);
}

void MarqueeLabel::setTextAlignment(Qt::Alignment alignment) {
    m_label->setAlignment(alignment);
}

void MarqueeLabel::setEnabled(bool enabled) {
    m_label->setEnabled(enabled);
}

// During a run the label keeps its widened size; resetLabel() takes up the new frame's size when
// the run ends.
void MarqueeLabel::setFrame(const QRect& frame) {
    setGeometry(frame);
    if (m_labelState == kIdle)
        m_label->resize(frame.size());
}

void MarqueeLabel::PlaceLabel() {
    // The label's own origin is kept; the scroll offset moves it as the scroll view would.
    m_label->move(int(std::lround(-m_offsetX)), m_label->y());
}

void MarqueeLabel::touchDown() {
    if (m_labelState == kScrolling) {
        stopScrollingLabel();
        return;
    }
    // Measured at the press, so a text or font set since the last run counts.
    const QFontMetricsF metrics(m_label->font());
    m_textSize = QSizeF(metrics.horizontalAdvance(m_label->text()), metrics.height());
    if (m_label->width() < m_textSize.width())
        startScrollingLabel();
}

void MarqueeLabel::startScrollingLabel() {
    // A label 100 wide with text of 130.4 becomes 231 wide.
    m_label->resize(int(std::ceil(m_label->width() + m_textSize.width())), m_label->height());
    // Replaces the horizontal flag alone; the vertical alignment stays.
    m_label->setAlignment((m_label->alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft);
    m_label->update();
    m_contentSize = QSizeF(m_label->width(), m_label->height());
    m_labelState = kScrolling;
    if (m_timer != IScheduler::kNoTask)
        m_scheduler.Cancel(m_timer);
    m_timer = m_scheduler.Every(kStepMs, [this] { scrollLabel(); });
    scrollLabel(); // the first step comes at once
}

void MarqueeLabel::scrollLabel() {
    // Text 12 wide, from offset 0, moves to 5, 10 and 15; the next call ends the run.
    if (m_offsetX < m_textSize.width()) {
        m_offsetX += kStepPoints;
        PlaceLabel();
        update();
        return;
    }
    stopScrollingLabel();
    resetLabel();
}

void MarqueeLabel::stopScrollingLabel() {
    if (m_timer != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_timer);
        m_timer = IScheduler::kNoTask;
    }
    resetLabel();
}

void MarqueeLabel::resetLabel() {
    m_label->resize(size());
    m_label->setAlignment((m_label->alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignHCenter);
    m_contentSize = QSizeF(size());
    m_label->update();
    m_labelState = kIdle;
}

void MarqueeLabel::mousePressEvent(QMouseEvent* event) {
    touchDown();
    event->accept();
}

} // namespace controls
