/*
 * Turns and draws a wheel of twelve spokes: a repeating task steps the phase and asks for a
 * repaint, and paintEvent fades the spokes by their distance behind the phase.
 */
#include "app/controls/activity-indicator.h"

#include <QPainter>

#include <cmath>

namespace controls {

ActivityIndicator::ActivityIndicator(Style style, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_style(style), m_scheduler(scheduler) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sizeToFit();
    hide();
}

ActivityIndicator::~ActivityIndicator() {
    // The task captures this, so it must be cancelled before the object goes.
    stopAnimating();
}

void ActivityIndicator::startAnimating() {
    show();
    // A second start keeps the running task; replacing its id would leave a task nobody could
    // cancel.
    if (isAnimating())
        return;
    m_task = m_scheduler.Every(kStepMs, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

void ActivityIndicator::stopAnimating() {
    if (isAnimating()) {
        m_scheduler.Cancel(m_task);
        m_task = IScheduler::kNoTask;
    }
    hide();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_style == Style::White ? QColor(255, 255, 255) : QColor(128, 128, 128);
    const double side = std::min(width(), height());
    const double outer = side / 2, inner = side / 4.5;
    QPen pen(base);
    pen.setWidthF(std::max(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the phase is brightest; the ones behind it fade out.
        const int age = (m_phase - i + 12) % 12;
        // At phase 2, spoke 2 has age 0 and alpha 1, spoke 1 has age 1 and alpha 13/14, and spoke
        // 3 has age 11 and alpha 3/14.
        QColor c = base;
        c.setAlphaF(1.0 - age / 14.0);
        pen.setColor(c);
        painter.setPen(pen);
        const double angle = i * M_PI / 6;
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         QPointF(std::sin(angle) * (outer - 1), -std::cos(angle) * (outer - 1)));
    }
}

} // namespace controls
