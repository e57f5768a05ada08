/*
 * Draws a resize handle and marches its dashed line with a looping animation. ResizeHandleLayout
 * turns the size and direction into positions; layoutHandle stores them in m_geometry, and
 * paintEvent draws from there. The animation writes m_phase and asks for a repaint at each step.
 * It is started only while the widget is visible with an alpha above 0, and hiding the widget or
 * dropping the alpha to 0 stops it.
 */
#include "app/sheet/grid/resize-view.h"

#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QVariantAnimation>

#include <cmath>

// Each arrow's centre lies 25 points from its end: a 10-point gap plus half the 30-point arrow. A
// vertical handle 120 high has arrows centred at 25 and 95 and its line at 60.
ResizeHandleGeometry ResizeHandleLayout(const QSizeF& size, bool vertical) {
    const double w = size.width();
    const double h = size.height();
    const double half = ResizeView::kArrowSide / 2;
    ResizeHandleGeometry g;
    if (vertical) {
        g.decArrowCentre = QPointF(w / 2, 25);
        g.incArrowCentre = QPointF(w / 2, h - (10 + half));
        // A quarter turn in radians; with y growing downwards it makes the left-pointing decrease
        // arrow point up.
        g.arrowRotation = 1.5707964;
        g.lineFrom = QPointF(0, h / 2);
        g.lineTo = QPointF(w, h / 2);
    } else {
        g.decArrowCentre = QPointF(25, h / 2);
        g.incArrowCentre = QPointF(w - (10 + half), h / 2);
        g.arrowRotation = 0;
        g.lineFrom = QPointF(w / 2, 0);
        g.lineTo = QPointF(w / 2, h);
    }
    return g;
}

QPainterPath ResizeView::decArrowPath() {
    QPainterPath path;
    path.moveTo(0, 15);
    path.lineTo(30, 0);
    path.lineTo(30, 30);
    path.closeSubpath();
    return path;
}

QPainterPath ResizeView::incArrowPath() {
    // The decrease arrow mirrored: moved 30 along x, scaled by -1 along x.
    QTransform mirror;
    // The scale applies to a point before the translation, so x becomes 30 - x and the tip at (0,
    // 15) lands on (30, 15).
    mirror.translate(30, 0);
    mirror.scale(-1, 1);
    return mirror.map(decArrowPath());
}

ResizeView::ResizeView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(frame);
    m_dashes = new QVariantAnimation(this);
    m_dashes->setStartValue(0.0);
    // Ten points is one dash plus one gap (5 + 5), so the jump from -10 back to 0 at each loop
    // does not show.
    m_dashes->setEndValue(-2 * kDashLength);
    m_dashes->setDuration(kDashAnimationMs);
    m_dashes->setLoopCount(-1);
    QObject::connect(m_dashes, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
    // A hidden widget gets its resize event only when it is shown; without this, geometry() would
    // hold default values until then.
    m_geometry = ResizeHandleLayout(QSizeF(size()), m_vertical);
}

ResizeView::~ResizeView() = default;

void ResizeView::setVertical(bool vertical) {
    if (vertical == m_vertical)
        return;
    m_vertical = vertical;
    layoutHandle();
}

void ResizeView::layoutHandle() {
    ++m_layouts;
    m_geometry = ResizeHandleLayout(QSizeF(size()), m_vertical);
    // The dashes march for as long as the handle shows; every layout starts them again.
    m_dashes->stop();
    m_phase = 0;
    if (isVisible() && m_alpha > 0)
        m_dashes->start();
    update();
}

bool ResizeView::dashAnimationRunning() const {
    return m_dashes->state() == QAbstractAnimation::Running;
}

void ResizeView::setAlpha(double alpha) {
    m_alpha = alpha;
    // The negated test makes NaN count as hidden too. An animation already running is left alone,
    // so a fade does not reset the dashes.
    if (!(alpha > 0))
        m_dashes->stop();
    else if (isVisible() && !dashAnimationRunning())
        m_dashes->start();
    update();
}

void ResizeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutHandle();
}

void ResizeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_dashes->stop();
}

void ResizeView::paintEvent(QPaintEvent*) {
    if (!(m_alpha > 0))
        return;
    QPainter painter(this);
    painter.setOpacity(std::min(1.0, m_alpha));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double half = kArrowSide / 2;
    // The last call applies first: the arrow's square is centred on the origin, turned there, then
    // moved to its place. Without the first shift it would swing around its corner.
    const auto arrowTransform = [&](const QPointF& centre) {
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.rotateRadians(m_geometry.arrowRotation);
        t.translate(-half, -half);
        return t;
    };
    const QTransform dec = arrowTransform(m_geometry.decArrowCentre);
    const QTransform inc = arrowTransform(m_geometry.incArrowCentre);
    const QPainterPath decPath = dec.map(decArrowPath());
    const QPainterPath incPath = inc.map(incArrowPath());

    // The arrows' shadows: a soft black copy below each, built up from widening outlines as a
    // blur of about five points.
    const QPointF shadow(m_shadowOffset.width(), m_shadowOffset.height());
    for (const QPainterPath* path : {&decPath, &incPath}) {
        const QPainterPath moved = path->translated(shadow);
        // Pen widths run 10, 8, 6, 4, 2. Within a point of the outline all five strokes overlap,
        // to an opacity of about 0.47; beyond 4 points only the widest reaches, at 0.12.
        for (int step = 5; step >= 1; --step) {
            QColor c(0, 0, 0);
            c.setAlphaF(0.12f);
            painter.setPen(QPen(c, step * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(moved);
        }
        painter.fillPath(moved, QColor(0, 0, 0, 140));
    }

    // The arrows: black, edged in white.
    painter.setPen(QPen(Qt::white, 2.0));
    painter.setBrush(Qt::black);
    painter.drawPath(decPath);
    painter.drawPath(incPath);

    // The dashed line, above the arrows.
    QPen dashes(Qt::black, 2.0);
    // Qt measures dash lengths and the dash offset in pen widths, so 5 points is 2.5 widths of
    // this 2-point pen. Both divisors must follow the pen's width.
    dashes.setDashPattern({kDashLength / 2.0, kDashLength / 2.0});
    dashes.setDashOffset(m_phase / 2.0);
    dashes.setCapStyle(Qt::FlatCap);
    painter.setPen(dashes);
    painter.drawLine(m_geometry.lineFrom, m_geometry.lineTo);
}
