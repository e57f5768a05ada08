/*
 * Draws two magnifiers by rendering a live widget through a scaling transform at each paint. The
 * setters store what to look at and request a repaint; paintEvent then clips to the lens, fills it
 * white, maps the observed view with ContentTransform, renders the visible part and lays the frame
 * artwork on top. Each class builds its artwork once and shares it among its instances. The
 * artwork is drawn unscaled, so a loupe needs sizeToFit before it shows properly.
 */
#include "app/views/outline-loupe-view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace outline_loupe_view {

constexpr int kLoupeDiameter = 120;
// The lens of 129 by 31 at (4, 5) leaves 4 at each side, 5 above and 11 below for the frame and
// its shadow.
constexpr QSize kSelectionLoupeSize(137, 47);

/// A soft black shadow of opacity 0.5, radius 2, two points down, under `shape`.
void DrawShadow(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.translate(0, 2);
    // Two strokes, 4 and 2 wide, overlap near the outline, making it darker there and lighter
    // outwards. Only the outline is stroked, so the inside is not filled.
    for (int r = 2; r >= 1; --r) {
        painter.setPen(QPen(QColor(0, 0, 0, 64), 2.0 * r));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.restore();
}

/// Renders `view` into `painter` (already transformed from the view's coordinates) over the
/// part of the view that lands inside `target` (loupe coordinates).
void RenderObserved(QPainter& painter, QWidget* view, const QRectF& target) {
    if (view == nullptr)
        return;
    const QTransform toView = painter.transform().inverted();
    // Maps the target back into the view to find what is needed, rounded outwards so that partly
    // visible edge pixels are included, and cut to the view's own area.
    const QRect source = toView.mapRect(target).toAlignedRect().intersected(view->rect());
    if (source.isEmpty())
        return;
    // The offset equals the source's corner, so each pixel is drawn at its own view coordinates
    // and the painter's transform does the rest. Children are rendered too, so a loupe inside the
    // observed view would be painted from within its own paintEvent.
    view->render(&painter, source.topLeft(), QRegion(source),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

} // namespace outline_loupe_view

// The round loupe.

OutlineLoupeView::OutlineLoupeView(QWidget* view, QWidget* parent) : QWidget(parent), m_view(view) {
    // Pointer events go through to the widgets beneath the loupe.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 0, 0);
}

OutlineLoupeView::~OutlineLoupeView() = default;

void OutlineLoupeView::setView(QWidget* view) {
    m_view = view;
    update();
}

void OutlineLoupeView::setFocalPoint(QPointF point) {
    m_focalPoint = point;
    update();
}

void OutlineLoupeView::sizeToFit() {
    resize(Artwork().size());
}

const QImage& OutlineLoupeView::Artwork() {
    static const QImage image = [] {
        using outline_loupe_view::kLoupeDiameter;
        QImage ring(kLoupeDiameter, kLoupeDiameter, QImage::Format_ARGB32_Premultiplied);
        ring.fill(Qt::transparent);
        QPainter p(&ring);
        p.setRenderHint(QPainter::Antialiasing);
        // The disc is 112 across, with more room below it for the shadow. paintEvent clips to the
        // same insets; change both together, or the content will not meet the ring.
        const QRectF disc = QRectF(ring.rect()).adjusted(4, 3, -4, -5);
        QPainterPath path;
        path.addEllipse(disc);
        outline_loupe_view::DrawShadow(p, path);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(120, 120, 120), 4));
        p.drawEllipse(disc);
        p.setPen(QPen(QColor(235, 235, 235), 1.5));
        p.drawEllipse(disc.adjusted(2.5, 2.5, -2.5, -2.5));
        return ring;
    }();
    return image;
}

QTransform OutlineLoupeView::ContentTransform(QSizeF bounds, QPointF focal, double magnification) {
    QTransform t;
    // The shifts after the scale are in the view's units. With bounds of 120, magnification 1.2
    // and focal x 200, they are 50 and -200, so 200 maps to 50 * 1.2 = 60, the centre. Rounding
    // down keeps them whole, so a fractional focal point can land slightly up and left. The
    // magnification must be above zero.
    t.scale(magnification, magnification);
    t.translate(std::floor(bounds.width() / (2 * magnification)),
                std::floor(bounds.height() / (2 * magnification)));
    t.translate(std::floor(-focal.x()), std::floor(-focal.y()));
    return t;
}

void OutlineLoupeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF b = rect();
    painter.save();
    QPainterPath clip;
    clip.addEllipse(b.adjusted(4, 3, -4, -5));
    painter.setClipPath(clip);
    // White shows wherever the observed view does not reach, or when there is none.
    painter.fillRect(b, Qt::white);
    painter.setTransform(ContentTransform(b.size(), m_focalPoint, m_magnification), true);
    outline_loupe_view::RenderObserved(painter, m_view, b);
    // Lifts the clip and the scale, which would otherwise cut and enlarge the artwork.
    painter.restore();
    // The frame artwork is always drawn over the magnified content.
    painter.drawImage(QPointF(0, 0), Artwork());
}

// The line loupe.

OutlineSelectionLoupeView::OutlineSelectionLoupeView(QWidget* view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 0, 0);
}

OutlineSelectionLoupeView::~OutlineSelectionLoupeView() = default;

void OutlineSelectionLoupeView::setView(QWidget* view) {
    m_view = view;
    update();
}

void OutlineSelectionLoupeView::setFocalLine(const QRectF& line) {
    m_focalLine = line;
    update();
}

void OutlineSelectionLoupeView::setFocalX(double x) {
    m_focalX = x;
    update();
}

void OutlineSelectionLoupeView::sizeToFit() {
    resize(Artwork().size());
}

const QImage& OutlineSelectionLoupeView::Artwork() {
    static const QImage image = [] {
        QImage frame(outline_loupe_view::kSelectionLoupeSize, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(kLens).adjusted(-3, -3, 3, 3);
        QPainterPath path;
        path.addRoundedRect(outer, 6, 6);
        outline_loupe_view::DrawShadow(p, path);
        // A grey frame around the lens; the lens itself stays clear.
        QPainterPath ring = path;
        QPainterPath lens;
        lens.addRect(kLens);
        // The lens is cut out of the fill so that the content drawn beneath the artwork shows
        // through.
        p.fillPath(ring.subtracted(lens), QColor(150, 150, 150));
        p.setPen(QPen(QColor(235, 235, 235), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(kLens.adjusted(-0.5, -0.5, 0.5, 0.5));
        return frame;
    }();
    return image;
}

double OutlineSelectionLoupeView::LineScale(double lineHeight) {
    const double h = kLens.height();
    return (h - 10) / std::min(h * 10, lineHeight);
}

QTransform OutlineSelectionLoupeView::ContentTransform(const QRectF& line, double focalX) {
    const double scale = LineScale(line.height());
    QTransform t;
    t.scale(scale, scale);
    t.translate(std::floor(kLens.center().x() / scale - focalX),
                std::floor(kLens.center().y() / scale - line.center().y()));
    return t;
}

void OutlineSelectionLoupeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.save();
    painter.setClipRect(kLens);
    painter.fillRect(rect(), Qt::white);
    // Without a line there is no scale to compute, and the lens stays white.
    if (m_focalLine.height() > 0) {
        painter.setTransform(ContentTransform(m_focalLine, m_focalX), true);
        outline_loupe_view::RenderObserved(painter, m_view, kLens);
    }
    painter.restore();
    painter.drawImage(QPointF(0, 0), Artwork());
}
