// How the PDF view's changes look while they happen: the page curl and the cross-fade of a page
// turn, the flip between the full page and the thumbnails, and the page turning into a new
// orientation. Each is drawn with QPainter from pictures grabbed before (and, for the flip,
// after) the change, at a time fraction the caller reads off the scheduler's clock, so that
// tests step the clock and look at the frames. The change itself is made at once; these only
// draw over it until they end.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>

class QPainter;

namespace pdftransition {

enum class Kind {
    kCurlUp,   // the page peels up from its bottom corner, the next page under it
    kCurlDown, // the previous page rolls down over the current one
    kFade,     // a cross-fade (page turns between pages of different sizes)
    kFlip,     // the view turns about its vertical axis, its left edge coming forward
};

constexpr int64_t kCurlMs = 500;
constexpr int64_t kFadeMs = 200;
constexpr int64_t kFlipMs = 400;
constexpr int64_t kRotateMs = 500;

int64_t DurationMs(Kind kind);

/// Timing curves over 0..1 (values outside are clamped).
double EaseOut(double t);
double EaseInOut(double t);

/// The curl's fold: the line through `point` across `normal` (a unit vector pointing from the
/// corner the curl starts at into the page). Points of the page whose distance from the corner
/// along `normal` is below `distance` are lifted off the page.
struct Fold {
    QPointF corner;
    QPointF normal;
    double distance = 0;
    /// How far along `normal` the page reaches (the fold is past the page beyond this).
    double length = 0;
};
/// The fold of a curl of `page` at time fraction `t`: moving from the bottom right corner
/// towards the top left as a curl up goes on, back again for a curl down.
Fold CurlFold(const QRectF& page, double t, bool up);

/// Draws the transition's frame at time fraction `t` over the view's new content. `before` and
/// `after` are pictures of the view (its size `view`, any device pixel ratio); the curls and the
/// fade use `before` only (the new content is the live view under the frame), the flip both.
/// `page` is the page's frame in the view when the change began.
void DrawFrame(QPainter& painter, Kind kind, const QImage& before, const QImage& after,
               const QRectF& page, const QSizeF& view, double t);

/// The page's transform while it turns into its new orientation: at t = 0 the page (now shown
/// in `frame`) is turned back by `step` degrees and squeezed so that it covers `frameBefore`'s
/// size about its centre, as it looked before; at t = 1 the identity.
QTransform RotationTransform(const QRectF& frame, const QRectF& frameBefore, int step, double t);

} // namespace pdftransition
