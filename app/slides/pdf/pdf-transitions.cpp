#include "app/slides/pdf/pdf-transitions.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace pdftransition {

namespace {

/// The curl lifts the page mostly upwards, a little to the left: the direction from the
/// bottom right corner into the page.
const QPointF kCurlDirection = [] {
    const double x = -0.35, y = -1.0;
    const double n = std::sqrt(x * x + y * y);
    return QPointF(x / n, y / n);
}();

/// The back of the paper as the curl shows it, lighter away from the fold.
const QColor kPaperBackNearFold(0xC8, 0xC8, 0xC8);
const QColor kPaperBackFar(0xF4, 0xF4, 0xF4);

double Clamp01(double t) {
    if (!(t > 0))
        return 0;
    return std::min(t, 1.0);
}

double Dot(QPointF a, QPointF b) {
    return a.x() * b.x() + a.y() * b.y();
}

/// The half of the plane on the side of the fold where `sign` is -1 (lifted) or +1 (flat).
QPainterPath HalfPlane(const Fold& fold, double sign, double extent) {
    const QPointF q = fold.corner + fold.normal * fold.distance;
    const QPointF u(-fold.normal.y(), fold.normal.x());
    const QPointF out = fold.normal * (sign * extent);
    QPolygonF polygon;
    polygon << q + u * extent << q - u * extent << q - u * extent + out << q + u * extent + out;
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

/// The mirror image across the fold line.
QTransform Reflection(const Fold& fold) {
    const double nx = fold.normal.x(), ny = fold.normal.y();
    const QPointF q = fold.corner + fold.normal * fold.distance;
    const double d = 2 * Dot(q, fold.normal);
    return QTransform(1 - 2 * nx * nx, -2 * nx * ny, -2 * nx * ny, 1 - 2 * ny * ny, d * nx, d * ny);
}

void DrawCurl(QPainter& painter, const QImage& before, const QRectF& page, const QSizeF& view,
              double t, bool up) {
    const Fold fold = CurlFold(page, t, up);
    const double extent = 4 * (view.width() + view.height() + page.width() + page.height()) + 1;
    QPainterPath pagePath;
    pagePath.addRect(page);
    const QPainterPath lifted = pagePath.intersected(HalfPlane(fold, -1, extent));
    const QPainterPath flat = pagePath.intersected(HalfPlane(fold, +1, extent));
    const QRectF whole(QPointF(0, 0), view);

    // The old page where it still lies: its flat part while it peels off (up), the part the
    // new page has not yet covered while that one rolls down over it.
    painter.save();
    painter.setClipPath(up ? flat : lifted);
    painter.drawImage(whole, before);
    painter.restore();

    if (fold.distance <= 0.5)
        return;
    const QPointF q = fold.corner + fold.normal * fold.distance;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A shadow on the page under the fold, on the side the paper lifted from.
    {
        QLinearGradient shade(q, q - fold.normal * 14);
        shade.setColorAt(0, QColor(0, 0, 0, 70));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.save();
        painter.setClipPath(lifted);
        painter.fillRect(whole, shade);
        painter.restore();
    }
    // The lifted part lies folded over: its mirror image across the fold, the paper's back up.
    const QPainterPath flap = Reflection(fold).map(lifted);
    painter.fillPath(flap.translated(2, 3), QColor(0, 0, 0, 45));
    const double reach = std::max(1.0, std::min(fold.distance, fold.length));
    QLinearGradient back(q, q + fold.normal * reach);
    back.setColorAt(0, kPaperBackNearFold);
    back.setColorAt(0.35, kPaperBackFar);
    back.setColorAt(1, kPaperBackFar);
    painter.fillPath(flap, back);
    painter.restore();
}

void DrawFlipSide(QPainter& painter, const QImage& picture, const QSizeF& view, double angle) {
    const QPointF centre(view.width() / 2, view.height() / 2);
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(angle, Qt::YAxis);
    turn.translate(-centre.x(), -centre.y());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setTransform(turn, true);
    painter.drawImage(QRectF(QPointF(0, 0), view), picture);
    painter.restore();
}

} // namespace

int64_t DurationMs(Kind kind) {
    switch (kind) {
    case Kind::kCurlUp:
    case Kind::kCurlDown:
        return kCurlMs;
    case Kind::kFade:
        return kFadeMs;
    case Kind::kFlip:
        return kFlipMs;
    }
    return kFadeMs;
}

double EaseOut(double t) {
    t = Clamp01(t);
    return 1 - (1 - t) * (1 - t);
}

double EaseInOut(double t) {
    t = Clamp01(t);
    return t * t * (3 - 2 * t);
}

Fold CurlFold(const QRectF& page, double t, bool up) {
    Fold fold;
    fold.corner = page.bottomRight();
    fold.normal = kCurlDirection;
    // The farthest corner of the page along the direction: the top left one.
    fold.length = std::max(0.0, Dot(page.topLeft() - fold.corner, fold.normal));
    const double e = EaseOut(t);
    fold.distance = (up ? e : 1 - e) * fold.length;
    return fold;
}

void DrawFrame(QPainter& painter, Kind kind, const QImage& before, const QImage& after,
               const QRectF& page, const QSizeF& view, double t) {
    t = Clamp01(t);
    switch (kind) {
    case Kind::kCurlUp:
    case Kind::kCurlDown:
        if (!page.isEmpty() && !before.isNull())
            DrawCurl(painter, before, page, view, t, kind == Kind::kCurlUp);
        return;
    case Kind::kFade:
        if (before.isNull())
            return;
        painter.save();
        painter.setOpacity(1 - t);
        painter.drawImage(QRectF(QPointF(0, 0), view), before);
        painter.restore();
        return;
    case Kind::kFlip: {
        // The view turns half a turn: the old side until it stands edge-on, then the new one.
        painter.fillRect(QRectF(QPointF(0, 0), view), Qt::black);
        const double angle = EaseInOut(t) * 180;
        if (angle < 90) {
            if (!before.isNull())
                DrawFlipSide(painter, before, view, -angle);
        } else if (!after.isNull()) {
            DrawFlipSide(painter, after, view, 180 - angle);
        }
        return;
    }
    }
}

QTransform RotationTransform(const QRectF& frame, const QRectF& frameBefore, int step, double t) {
    const double e = EaseInOut(t);
    if (e >= 1 || frame.isEmpty() || frameBefore.isEmpty())
        return {};
    // Turned back by the step, the page's own axes swap (for a quarter turn) on screen: its
    // width then spans the old frame's height.
    const bool quarter = (step % 180) != 0;
    const double sx0 = (quarter ? frameBefore.height() : frameBefore.width()) / frame.width();
    const double sy0 = (quarter ? frameBefore.width() : frameBefore.height()) / frame.height();
    const double sx = sx0 + (1 - sx0) * e;
    const double sy = sy0 + (1 - sy0) * e;
    const QPointF c = frame.center();
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotate(-step * (1 - e));
    turn.scale(sx, sy);
    turn.translate(-c.x(), -c.y());
    return turn;
}

} // namespace pdftransition
