/*
 * Paints a colour swatch in layers: the fill, the outline, then a gloss clipped to the rounded
 * shape. The setters store a colour and ask for a repaint, and swatches of one palette can share a
 * single gradient object.
 */
#include "app/views/color-button-view.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

ColorButtonView::ColorButtonView(const QRect& frame, QWidget* parent)
    : QWidget(parent), m_buttonColor(QColor(Qt::black)),
      m_gradient(std::make_shared<ColorButtonGradient>()) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
}

ColorButtonView::ColorButtonView(const QRect& frame,
                                 std::shared_ptr<const ColorButtonGradient> gradient,
                                 QWidget* parent)
    : QWidget(parent), m_gradient(std::move(gradient)) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ColorButtonView::setButtonColor(const QColor& colour) {
    m_buttonColor = colour;
    update();
}

void ColorButtonView::setOutlineColor(const QColor& colour) {
    m_outlineColor = colour;
    update();
}

void ColorButtonView::paintEvent(QPaintEvent*) {
    // The inset leaves room for the outline: a pen 2 wide reaches 1 beyond the path.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    // Without a fill, the outline and the gloss are still drawn.
    if (m_buttonColor)
        painter.fillPath(path, *m_buttonColor);
    painter.setPen(QPen(m_outlineColor, 2));
    painter.drawPath(path);
    if (m_gradient == nullptr)
        return;
    // The gloss: a ring of light whose inner circle touches the swatch's top from above.
    const double h = r.height();
    // The inner circle's centre lies one radius above the top edge, so it touches the swatch
    // there. For h = 66, r0 is about 47 and r1 about 69, so the gloss reaches 22 down in the
    // middle, a third of the height, and less towards the sides.
    const double r0 = h / 1.4;
    const QPointF centre(r.center().x(), r.top() - r0);
    const double r1 = r0 + h / 3;
    QRadialGradient gloss(centre, r1);
    gloss.setColorAt(0, Qt::transparent);
    // Stops are fractions of r1; r0 / r1 is about 0.68 at any height.
    gloss.setColorAt(r0 / r1, m_gradient->inner);
    gloss.setColorAt(1, m_gradient->outer);
    painter.setClipPath(path);
    QPainterPath ring;
    ring.addEllipse(centre, r1, r1);
    QPainterPath hole;
    hole.addEllipse(centre, r0, r0);
    painter.fillPath(ring.subtracted(hole), gloss);
}
