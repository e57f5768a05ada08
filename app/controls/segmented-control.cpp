/*
 * Draws a row of image segments and turns a press and release on one of them into a selection and
 * a callback. A mouse press records the held segment, painting shows it in place of the selection,
 * and a release over the same segment goes through pressSegment, which updates the selection and
 * calls valueChanged. Images and enabled flags sit in two vectors of equal length, so one range
 * check against numberOfSegments covers both.
 */
#include "app/controls/segmented-control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace controls {

namespace segmented_control {

constexpr int kSegmentWidth = 44;
constexpr int kHeight = 30;
constexpr double kCorner = 5;

} // namespace segmented_control

SegmentedControl::SegmentedControl(int count, QWidget* parent)
    : QWidget(parent), m_images(size_t(count > 0 ? count : 0)),
      m_enabled(size_t(count > 0 ? count : 0), true) {
    setAttribute(Qt::WA_Hover);
    resize(sizeHint());
}

void SegmentedControl::setImageForSegment(int segment, const QImage& image) {
    if (segment < 0 || segment >= numberOfSegments())
        return;
    m_images[size_t(segment)] = image;
    update();
}

QImage SegmentedControl::imageForSegment(int segment) const {
    if (segment < 0 || segment >= numberOfSegments())
        return QImage();
    return m_images[size_t(segment)];
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    m_selected = index >= 0 && index < numberOfSegments() ? index : -1;
    update();
}

void SegmentedControl::setEnabledForSegment(int segment, bool enabled) {
    if (segment < 0 || segment >= numberOfSegments() || m_enabled[size_t(segment)] == enabled)
        return;
    m_enabled[size_t(segment)] = enabled;
    update();
}

bool SegmentedControl::isEnabledForSegment(int segment) const {
    return segment >= 0 && segment < numberOfSegments() && m_enabled[size_t(segment)];
}

// The callback runs while m_selected still holds the segment, so a momentary control's handler can
// read it there too. A press on the segment already selected reports again. Members are used after
// the callback, so the handler must not delete the control.
void SegmentedControl::pressSegment(int segment) {
    if (!isEnabledForSegment(segment))
        return;
    m_pressed = segment;
    m_selected = segment;
    if (valueChanged)
        valueChanged(this);
    // A momentary control shows the press only while it is held.
    if (m_momentary)
        m_selected = -1;
    update();
}

int SegmentedControl::segmentAt(double x) const {
    const int n = numberOfSegments();
    if (n == 0 || x < 0 || x >= width())
        return -1;
    // With three segments in 132 pixels, x = 50 gives int(50 * 3 / 132) = 1. The clamp below
    // covers an x just short of the width whose quotient rounds up to n. A zero width has already
    // returned -1.
    const int segment = int(x * n / width());
    return segment < n ? segment : n - 1;
}

QSize SegmentedControl::sizeHint() const {
    return QSize(segmented_control::kSegmentWidth * std::max(1, numberOfSegments()),
                 segmented_control::kHeight);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int n = numberOfSegments();
    if (n == 0)
        return;
    // Half a pixel in on each side, the one-pixel border falls on whole pixels instead of being
    // smeared over two.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, segmented_control::kCorner, segmented_control::kCorner);
    QLinearGradient bar(outline.topLeft(), outline.bottomLeft());
    bar.setColorAt(0, QColor(250, 250, 250));
    bar.setColorAt(1, QColor(214, 216, 220));
    painter.fillPath(path, bar);
    const double w = outline.width() / n;
    const int shown = m_held >= 0 ? m_held : m_selected;
    if (shown >= 0) {
        painter.save();
        // The clip rounds the highlight's outer corners on the first and last segment; restore
        // drops it before the border is drawn.
        painter.setClipPath(path);
        painter.fillRect(QRectF(outline.left() + shown * w, outline.top(), w, outline.height()),
                         QColor(126, 150, 190));
        painter.restore();
    }
    painter.setPen(QColor(120, 124, 132));
    painter.drawPath(path);
    for (int i = 1; i < n; ++i)
        painter.drawLine(QPointF(outline.left() + i * w, outline.top()),
                         QPointF(outline.left() + i * w, outline.bottom()));
    for (int i = 0; i < n; ++i) {
        const QImage& image = m_images[size_t(i)];
        if (image.isNull())
            continue;
        const QSizeF size = image.deviceIndependentSize();
        const QPointF at(outline.left() + i * w + (w - size.width()) / 2,
                         outline.top() + (outline.height() - size.height()) / 2);
        painter.setOpacity(m_enabled[size_t(i)] ? 1.0 : 0.35);
        painter.drawImage(QRectF(at, size), image);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    m_held = segmentAt(event->position().x());
    if (!isEnabledForSegment(m_held))
        m_held = -1;
    update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    // The held state is cleared before pressSegment, so a repaint the handler causes shows the
    // control as released. A release elsewhere only drops the highlight.
    const int held = m_held;
    m_held = -1;
    if (held >= 0 && held == segmentAt(event->position().x()))
        pressSegment(held);
    update();
}

} // namespace controls
