// The canvas's shapes, pens, brushes, gradients and rectangle copies.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#include "graphics/canvas-quartz.h"
#include "platform/context.h"
#include "platform/draw-gradient.h"
#include "platform/draw-image.h"
#include "platform/draw-pattern.h"

namespace {

// A hair above the true two pi (6.28318530718), which matters where GetArcPoints subtracts an
// angle from it and sorts the result by degrees.
constexpr double kTwoPi = 6.2831853072;
// A hatch cell is 4 x 4 canvas units.
constexpr int kHatchCell = 4;
// Arcs are walked in at most this many steps per radian-unit of the ellipse, so that a hostile
// rectangle cannot make the point list unbounded.
constexpr int kMaxArcHalfSum = 1 << 15;

// Maps a colour byte to the range 0 to 1 that the platform's colour calls are given here: 255
// gives 1.0, 51 gives 0.2.
double Component(uint8_t byte) {
    return byte / 255.0;
}

/// Saves the context's graphics state and restores it on every way out of a scope.
class SavedGState {
public:
    // The context is used unchecked, so callers test it for null before they build one of these.
    explicit SavedGState(pf::Context* ctx) : m_ctx(ctx) { pf::SaveGState(m_ctx); }
    ~SavedGState() { pf::RestoreGState(m_ctx); }
    // A copy would restore the same saved state a second time and unbalance the context's stack.
    SavedGState(const SavedGState&) = delete;
    SavedGState& operator=(const SavedGState&) = delete;

private:
    pf::Context* m_ctx;
};

struct PointF {
    double x, y;
};

// Tells whether two rectangles share some area. Only the first may have a negative width or
// height, which is turned round first. Comparisons are strict, so rectangles that merely touch do
// not intersect: x 0 to 10 against x 10 to 20 is false. The sums are made in double, so large
// int32 coordinates cannot overflow.
bool RectsIntersect(double x, double y, double w, double h, const DRect& r) {
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return x < double(r.x) + r.width && double(r.x) < x + w && y < double(r.y) + r.height &&
           double(r.y) < y + h;
}

/// The point where the ray from the centre through `p` meets the ellipse; the arc operations
/// take their points as directions from the centre.
PointF OnEllipse(double cx, double cy, double a, double b, const DPoint& p) {
    double dx = p.x - cx, dy = p.y - cy;
    // The centre has no direction and a flat ellipse has no usable radius; both would divide by
    // zero below, so the point is handed back as it came.
    if ((dx == 0 && dy == 0) || a <= 0 || b <= 0)
        return {double(p.x), double(p.y)};
    // Dividing by the point's distance measured in radii puts it on the curve. With a = 10, b = 5
    // and an offset of (0, 20) the root is 4, t is 0.25 and the result lies at offset (0, 5).
    double t = 1.0 / std::sqrt((dx * dx) / (a * a) + (dy * dy) / (b * b));
    return {cx + t * dx, cy + t * dy};
}

/// Strokes or fills the ellipse inside a rectangle.
void PaintEllipse(pf::Context* ctx, double x, double y, double w, double h, bool fill) {
    pf::BeginPath(ctx);
    pf::AddEllipseInRect(ctx, x, y, w, h);
    if (fill)
        pf::FillPath(ctx, false);
    else
        pf::StrokePath(ctx);
}

} // namespace

// --- Pens and brushes --------------------------------------------------------------------------

ResultCode DCanvasQuartz::SetPen(unsigned short* style, unsigned width, unsigned height) {
    if (m_state == nullptr)
        return kErrBadArgument;
    if (style != nullptr)
        m_state->penStyle = *style;
    m_state->penWidth = width;
    m_state->penHeight = height;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    if (style != nullptr) {
        // Painted and unpainted lengths in turn: a dash is 4 on and 2 off.
        static const double kDash[] = {4, 2};
        static const double kDot[] = {1, 2};
        static const double kDashDot[] = {4, 2, 1, 2};
        const DRGBValue& fg = m_state->foregroundColor;
        double alpha = 1.0;
        switch (*style) {
        case 1:
            pf::SetLineDash(ctx, 0, nullptr, 0);
            break;
        case 2:
            pf::SetLineDash(ctx, 0, kDash, 2);
            break;
        case 3:
            pf::SetLineDash(ctx, 0, kDot, 2);
            break;
        case 4:
            pf::SetLineDash(ctx, 0, kDashDot, 4);
            break;
        default: // no visible stroke; the dash stays as it was
            alpha = 0.0;
            break;
        }
        // The colour is set again for every style, because an earlier invisible style may have
        // left the context's stroke with alpha 0.
        pf::SetStrokeColor(ctx, Component(fg.red), Component(fg.green), Component(fg.blue), alpha);
    }
    // A zero width is the thinnest line the device draws, as on the phone's graphics.
    unsigned lineWidth = unsigned((uint64_t(width) + height) / 2);
    pf::SetLineWidth(ctx, lineWidth == 0 ? 1.0 : double(lineWidth));
    return kResultOk;
}

// Each output is optional here, whereas GetBrush insists on both of its pointers.
ResultCode DCanvasQuartz::GetPen(unsigned short* style, unsigned* width, unsigned* height) {
    if (m_state == nullptr)
        return kErrBadArgument;
    if (style != nullptr)
        *style = m_state->penStyle;
    if (width != nullptr)
        *width = m_state->penWidth;
    if (height != nullptr)
        *height = m_state->penHeight;
    return kResultOk;
}

void DCanvasQuartz::DrawHatchCell(void* info, pf::Context* cell) {
    // `info` is the address of the canvas's current-state pointer: the colours are those of
    // the state current when the cell is drawn.
    const DGraphicsState* state = *static_cast<DGraphicsState* const*>(info);
    if (state == nullptr || cell == nullptr)
        return;
    const DRGBValue& bg = state->backgroundColor;
    const DRGBValue& fg = state->foregroundColor;
    pf::SetFillColor(cell, Component(bg.red), Component(bg.green), Component(bg.blue), 1.0);
    // The whole cell is painted opaque in the background colour first, so a hatched fill covers
    // what lay beneath it.
    pf::FillRect(cell, 0, 0, kHatchCell, kHatchCell);
    pf::SetStrokeColor(cell, Component(fg.red), Component(fg.green), Component(fg.blue), 1.0);
    pf::SetLineWidth(cell, 1.0);
    auto line = [cell](double x1, double y1, double x2, double y2) {
        pf::BeginPath(cell);
        pf::MoveTo(cell, x1, y1);
        pf::LineTo(cell, x2, y2);
        pf::StrokePath(cell);
    };
    // Styles 0 to 3 are single lines: horizontal, vertical and the two diagonals. Style 4 joins 0
    // and 1 into an upright cross, and 5 joins 2 and 3 into a diagonal one. Other values leave the
    // plain background.
    unsigned short hatch = state->hatchStyle;
    if (hatch == 0 || hatch == 4)
        line(0, 2, 4, 2);
    if (hatch == 1 || hatch == 4)
        line(2, 0, 2, 4);
    if (hatch == 2 || hatch == 5)
        line(0, 4, 4, 0);
    if (hatch == 3 || hatch == 5)
        line(0, 0, 4, 4);
}

ResultCode DCanvasQuartz::SetBrush(unsigned short* style, unsigned short* hatch) {
    if (m_state == nullptr)
        return kErrBadArgument;
    if (style != nullptr)
        m_state->brushStyle = *style;
    if (hatch != nullptr)
        m_state->hatchStyle = *hatch;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    const DRGBValue& fg = m_state->foregroundColor;
    // The switch looks at the stored style, not the argument, so a call with a null style applies
    // the current brush to the context again.
    switch (m_state->brushStyle) {
    case 0:
        pf::SetFillColor(ctx, Component(fg.red), Component(fg.green), Component(fg.blue), 0.0);
        break;
    case 1:
        pf::SetFillColor(ctx, Component(fg.red), Component(fg.green), Component(fg.blue), 1.0);
        break;
    case 2:
        // One pattern serves every hatch style and colour, since DrawHatchCell looks them up
        // through the address of m_state when it runs. That address is the member itself, not the
        // state it points to, so the pattern stays usable when another state becomes current, but
        // it must not be drawn once the canvas is gone.
        if (m_hatchPattern == nullptr) {
            // The record outlives every pattern made from it.
            static const pf::PatternCallbacks kHatchCallbacks = {0, &DrawHatchCell, nullptr};
            m_hatchPattern =
                pf::CreateColoredPattern(kHatchCell, kHatchCell, &kHatchCallbacks, &m_state);
            if (m_hatchPattern == nullptr)
                return kErrCanvasPlatform;
        }
        pf::SetFillPattern(ctx, m_hatchPattern);
        break;
    default: // the context's fill stays as it is
        break;
    }
    return kResultOk;
}

ResultCode DCanvasQuartz::GetBrush(unsigned short* style, unsigned short* hatch) {
    if (m_state == nullptr || style == nullptr || hatch == nullptr)
        return kErrBadArgument;
    *style = m_state->brushStyle;
    *hatch = m_state->hatchStyle;
    return kResultOk;
}

// --- Lines, rectangles, polygons, curves -------------------------------------------------------

ResultCode DCanvasQuartz::DrawLine(DPoint* from, DPoint* to) {
    if (from == nullptr || to == nullptr)
        return kErrBadArgument;
    return DrawLine(from->x, from->y, to->x, to->y);
}

// Strokes with the pen already set in the context. As in the other drawing calls here, having no
// context to draw into counts as success.
ResultCode DCanvasQuartz::DrawLine(int x1, int y1, int x2, int y2) {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    pf::BeginPath(ctx);
    pf::MoveTo(ctx, x1, y1);
    pf::LineTo(ctx, x2, y2);
    pf::StrokePath(ctx);
    return kResultOk;
}

namespace {

/// Adds the points as one path of connected segments (converted once to floating point).
ResultCode AddPolyline(pf::Context* ctx, unsigned short count, const DPoint* points, bool close) {
    std::unique_ptr<PointF[]> converted(new (std::nothrow) PointF[count + 1]);
    if (converted == nullptr)
        return kErrCanvasPlatform;
    for (unsigned i = 0; i < count; ++i)
        converted[i] = {double(points[i].x), double(points[i].y)};
    pf::BeginPath(ctx);
    for (unsigned i = 0; i < count; ++i) {
        if (i == 0)
            pf::MoveTo(ctx, converted[i].x, converted[i].y);
        else
            pf::LineTo(ctx, converted[i].x, converted[i].y);
    }
    if (close && count > 0)
        pf::ClosePath(ctx);
    return kResultOk;
}

} // namespace

// Shared by the three polygon calls. A null point list is refused even for a count of 0, and the
// mode matters only when filling.
ResultCode DCanvasQuartz::PaintPolyline(unsigned short count, DPoint* points, bool close, bool fill,
                                        DFillMode mode) {
    if (points == nullptr)
        return kErrBadArgument;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    OSTX_TRY(AddPolyline(ctx, count, points, close));
    if (fill)
        pf::FillPath(ctx, mode != kFillWinding);
    else
        pf::StrokePath(ctx);
    return kResultOk;
}

ResultCode DCanvasQuartz::DrawPolyLine(unsigned short count, DPoint* points) {
    return PaintPolyline(count, points, false, false, kFillEvenOdd);
}

ResultCode DCanvasQuartz::DrawPolygon(unsigned short count, DPoint* points) {
    return PaintPolyline(count, points, true, false, kFillEvenOdd);
}

ResultCode DCanvasQuartz::FillPolygon(unsigned short count, DPoint* points, DFillMode mode) {
    return PaintPolyline(count, points, true, true, mode);
}

ResultCode DCanvasQuartz::DrawRect(DRect* rect, unsigned short) {
    if (rect == nullptr || m_state == nullptr)
        return kErrBadArgument;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // Without antialiasing a one-unit outline stays on whole pixels.
    pf::SetShouldAntialias(ctx, false);
    pf::StrokeRect(ctx, rect->x, rect->y, rect->width, rect->height);
    // Antialiasing is on after this call, whatever it was before; later curves rely on nothing
    // else to turn it back.
    pf::SetShouldAntialias(ctx, true);
    return kResultOk;
}

ResultCode DCanvasQuartz::FillRect(DRect* rect, unsigned short) {
    if (rect == nullptr)
        return kErrBadArgument;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // Uses the fill that SetBrush left in the context, which may be a colour, a hatch or fully
    // transparent.
    pf::FillRect(ctx, rect->x, rect->y, rect->width, rect->height);
    return kResultOk;
}

// The curve runs from p0 to p3; p1 and p2 are its control points and in general do not lie on it.
ResultCode DCanvasQuartz::DrawCubicBezierCurve(DPoint* p0, DPoint* p1, DPoint* p2, DPoint* p3) {
    if (p0 == nullptr || p1 == nullptr || p2 == nullptr || p3 == nullptr)
        return kErrBadArgument;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    pf::BeginPath(ctx);
    pf::MoveTo(ctx, p0->x, p0->y);
    pf::CurveTo(ctx, p1->x, p1->y, p2->x, p2->y, p3->x, p3->y);
    pf::StrokePath(ctx);
    return kResultOk;
}

// --- Ellipses, arcs, pies, chords --------------------------------------------------------------

ResultCode DCanvasQuartz::DrawEllipse(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    if (pf::Context* ctx = GetContext())
        PaintEllipse(ctx, rect->x, rect->y, rect->width, rect->height, false);
    return kResultOk;
}

ResultCode DCanvasQuartz::FillEllipse(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    if (pf::Context* ctx = GetContext())
        PaintEllipse(ctx, rect->x, rect->y, rect->width, rect->height, true);
    return kResultOk;
}

// Turns each angle into a whole-number point on the ellipse. Angles run clockwise on the y-down
// canvas from the rightmost point. For a 100 x 100 rectangle at (0, 0), angle 0 gives (100, 50)
// and a quarter of pi gives (85, 85), to the lower right.
void DCanvasQuartz::GetArcPoints(DRect* rect, double start, double end, DPoint* startPoint,
                                 DPoint* endPoint) {
    const int32_t a = rect->width / 2, b = rect->height / 2;
    auto point = [&](double theta) {
        // Zero is kept as zero: kTwoPi less zero comes out just over 360 degrees and would miss
        // the last range below.
        double t2 = theta != 0 ? kTwoPi - theta : 0.0;
        float t = std::tan(float(t2));
        float fa = float(a), fb = float(b);
        // X is where the line y = t * x meets the ellipse, without its sign. The tangent is the
        // same for opposite directions, so the degree ranges below supply the signs of both
        // offsets.
        float X = std::sqrt((fa * fa * fb * fb) / (fb * fb + fa * fa * t * t));
        float T = t * X;
        double degrees = t2 * 180.0 / std::numbers::pi;
        double ox, oy;
        if (degrees >= 0 && degrees < 90) {
            ox = X;
            oy = -std::fabs(T);
        } else if (degrees >= 90 && degrees < 180) {
            ox = -X;
            oy = -std::fabs(t) * X;
        } else if (degrees >= 180 && degrees < 270) {
            ox = -X;
            oy = std::fabs(T);
        } else if (degrees >= 270 && degrees <= 360) {
            ox = X;
            oy = std::fabs(T);
        } else {
            ox = X;
            oy = t;
        }
        // A rectangle with both radii 0 makes the quotient 0 / 0; the offset then becomes 0 and
        // the point falls on the centre.
        if (!std::isfinite(ox))
            ox = 0;
        if (!std::isfinite(oy))
            oy = 0;
        double px = double(rect->x) + a + ox, py = double(rect->y) + b + oy;
        // Clamped first, because converting a double outside the int32 range is undefined.
        return DPoint{int32_t(std::clamp(px, -2147483648.0, 2147483647.0)),
                      int32_t(std::clamp(py, -2147483648.0, 2147483647.0))};
    };
    *startPoint = point(start);
    *endPoint = point(end);
}

// Gives GetPointsOnArc its range. Arcs run clockwise from start to end, but these angles grow
// anticlockwise, so the range begins at the end point and finishes at the start point. In a 101 x
// 101 rectangle at (0, 0) with start (50, 0) and end (100, 50), first is 0 and second is half pi,
// the upper-right quarter.
void DCanvasQuartz::GetArcAngles(DRect* rect, DPoint* start, DPoint* end, double* first,
                                 double* second) {
    int64_t x = rect->x, y = rect->y;
    // The last column and row inside the rectangle, so a width of 101 from x = 0 reaches 100 and
    // the centre is 50.
    int64_t x1 = x + rect->width - 1, y1 = y + rect->height - 1;
    int64_t cx = (x + x1) / 2, cy = (y + y1) / 2;
    auto angle = [&](const DPoint& p) {
        // An empty rectangle puts x1 before x, and clamp requires its lower bound to come first,
        // hence the min and max.
        int64_t px = std::clamp<int64_t>(p.x, std::min(x, x1), std::max(x, x1));
        int64_t py = std::clamp<int64_t>(p.y, std::min(y, y1), std::max(y, y1));
        return std::atan2(double(cy - py), double(px - cx));
    };
    *first = angle(*end);
    *second = angle(*start);
    // Keeps the range growing. Start and end in the same direction therefore give a full turn,
    // whereas DrawArcInternal draws no outline for equal points.
    if (*second <= *first)
        *second += 2 * std::numbers::pi;
}

// Walks the ellipse anticlockwise from one angle to the other and returns a malloc'd list that the
// caller must free. The list can be non-null even with an error: if growing it fails, the points
// gathered so far are still handed over.
ResultCode DCanvasQuartz::GetPointsOnArc(DRect* rect, double from, double to, DPoint** points,
                                         unsigned* count, bool withCentre) {
    *points = nullptr;
    *count = 0;
    if (to < from)
        to += 2 * std::numbers::pi;
    const double w = rect->width, h = rect->height;
    int64_t halfSum = int64_t(rect->width / 2) + rect->height / 2;
    // The lower bound avoids a division by zero for tiny rectangles. The step follows the size: a
    // circle of radius 50 has a half sum of 100, so its points lie about 1.57 units apart.
    halfSum = std::clamp<int64_t>(halfSum, 1, kMaxArcHalfSum);
    const double step = std::numbers::pi / double(halfSum);
    double span = to - from;
    // Checked before the capacity is worked out, since converting a NaN, negative or huge quotient
    // to unsigned would be undefined. Only one turn is added above, so an end more than a turn
    // behind the start is refused here.
    if (!std::isfinite(span) || span < 0 || span > 4 * std::numbers::pi)
        return kErrBadArgument;
    // For a 100 x 50 rectangle the half sum is 75, so a quarter turn spans 37.5 steps and needs 38
    // points, at steps 0 to 37.
    unsigned capacity = unsigned(span / step) + 1 + (withCentre ? 1 : 0);
    auto* list = static_cast<DPoint*>(std::malloc(sizeof(DPoint) * capacity));
    if (list == nullptr)
        return kErrCanvasPlatform;
    unsigned n = 0;
    ResultCode rc = kResultOk;
    if (withCentre)
        list[n++] = DPoint{int32_t(rect->x + rect->width / 2), int32_t(rect->y + rect->height / 2)};
    // This is the centre plus a quarter unit. The cast below cuts off fractions, so without the
    // extra a coordinate computed as 99.9999999 would become 99 instead of 100.
    const double baseX = (2.0 * rect->x + w + 0.5) / 2, baseY = (2.0 * rect->y + h + 0.5) / 2;
    for (double angle = from; angle <= to; angle += step) {
        double a = angle;
        while (a > 2 * std::numbers::pi)
            a -= 2 * std::numbers::pi;
        // Repeated adding of the step can drift enough to fit one more point than the division
        // predicted, so the list may have to grow.
        if (n == capacity) {
            auto* grown = static_cast<DPoint*>(std::realloc(list, sizeof(DPoint) * (capacity + 5)));
            if (grown == nullptr) {
                rc = kErrCanvasPlatform;
                break;
            }
            list = grown;
            capacity += 5;
        }
        list[n++] =
            DPoint{int32_t(baseX + std::cos(a) * w / 2), int32_t(baseY - std::sin(a) * h / 2)};
    }
    *points = list;
    *count = n;
    return rc;
}

// Visits the quadrants clockwise from start to end and, in each, paints the whole ellipse through
// a clip rectangle that exposes only the wanted stretch. This works because the outline only rises
// or only falls within a quadrant, so a box cornered on a point separates what lies before it from
// what lies after. Pies add their radii in the same visits.
ResultCode DCanvasQuartz::DrawArcInternal(DRect* rect, DPoint* startIn, DPoint* endIn, bool pie,
                                          bool fill) {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    const double x = rect->x, y = rect->y;
    const int32_t qw = rect->width / 2, qh = rect->height / 2;
    const double cx = rect->x + qw, cy = rect->y + qh;
    const PointF s = OnEllipse(cx, cy, qw, qh, *startIn);
    const PointF e = OnEllipse(cx, cy, qw, qh, *endIn);

    // Quadrants are numbered clockwise from the upper right, y growing downwards. Points on an
    // axis also need a home: the top falls in 1, the right and bottom in 2, the left in 4.
    auto quadrantOf = [&](const PointF& p) {
        if (p.x >= cx)
            return p.y < cy ? 1 : 2;
        return p.y > cy ? 3 : 4;
    };
    struct RectF {
        double x, y, w, h;
    };
    auto quadrantRect = [&](int q) {
        switch (q) {
        case 1:
            return RectF{cx, y, double(qw), double(qh)};
        case 2:
            return RectF{cx, cy, double(qw), double(qh)};
        case 3:
            return RectF{x, cy, double(qw), double(qh)};
        default:
            return RectF{x, y, double(qw), double(qh)};
        }
    };

    const int qs = quadrantOf(s), qe = quadrantOf(e);
    // Set when start and end share a quadrant but the arc must go all the way round to reach the
    // end. Equal points do not count as wrapping; both cuts then meet in an empty rectangle.
    bool wraps = false;
    if (qs == qe) {
        // Measured along the quadrant's clockwise direction, the end lies before the start.
        switch (qs) {
        case 1:
            wraps = cy - s.y < cy - e.y;
            break;
        case 2:
            wraps = s.x - cx < e.x - cx;
            break;
        case 3:
            wraps = s.y - cy < e.y - cy;
            break;
        default:
            wraps = cx - s.x < cx - e.x;
            break;
        }
    }

    // A radius in a quadrant; a filled pie closes it to the corner of the cut rectangle on the
    // quadrant's axis side.
    auto radius = [&](int q, const PointF& p, const RectF& cut) {
        RectF whole = quadrantRect(q);
        // Saved before the clip, so that every way out, including the early return, lifts it
        // again.
        SavedGState saved(ctx);
        pf::ClipToRect(ctx, whole.x, whole.y, whole.w, whole.h);
        if (!RectsIntersect(whole.x, whole.y, whole.w, whole.h, m_canvasRect))
            return;
        pf::BeginPath(ctx);
        pf::MoveTo(ctx, cx, cy);
        pf::LineTo(ctx, p.x, p.y);
        if (!fill) {
            pf::StrokePath(ctx);
            return;
        }
        // The clipped ellipse leaves out the wedge between the centre and the cut rectangle; this
        // third corner fills it. For a start in quadrant 1 at (85, 15), with the centre at (50,
        // 50), the cut runs from (85, 15) to (100, 50) and the corner is (85, 50).
        switch (q) {
        case 1:
            pf::LineTo(ctx, cut.x, cut.y + cut.h);
            break;
        case 2:
            pf::LineTo(ctx, cut.x, cut.y);
            break;
        case 3:
            pf::LineTo(ctx, cut.x + cut.w, cut.y);
            break;
        default:
            pf::LineTo(ctx, cut.x + cut.w, cut.y + cut.h);
            break;
        }
        pf::ClosePath(ctx);
        pf::FillPath(ctx, false);
    };

    bool startDone = false, endDone = false;
    int q = qs;
    // At most five visits: the start quadrant, the three others, the start quadrant again.
    for (int visit = 0; visit < 5 && !(startDone && endDone); ++visit, q = q % 4 + 1) {
        RectF r = quadrantRect(q);
        // The start is cut on the first visit only. On a fifth visit the same quadrant appears
        // whole, ready for the end cut.
        bool cutStart = q == qs && !startDone;
        if (cutStart) {
            double right = r.x + r.w, bottom = r.y + r.h;
            switch (q) {
            case 1:
                // Keeps what follows the start clockwise. In quadrant 1 that is right of and below
                // the point; each later quadrant turns this by a quarter.
                r = {s.x, s.y, right - s.x, bottom - s.y};
                break;
            case 2:
                r = {r.x, s.y, s.x - r.x, bottom - s.y};
                break;
            case 3:
                r = {r.x, r.y, s.x - r.x, s.y - r.y};
                break;
            default:
                r = {s.x, r.y, right - s.x, s.y - r.y};
                break;
            }
            startDone = true;
        }
        // When the arc wraps, the end is left for the second visit to this quadrant. Otherwise
        // both cuts apply in the same visit and r shrinks to the box between the two points.
        bool cutEnd = q == qe && !endDone && !(cutStart && wraps);
        if (cutEnd) {
            double right = r.x + r.w, bottom = r.y + r.h;
            switch (q) {
            case 1:
                r = {r.x, r.y, e.x - r.x, e.y - r.y};
                break;
            case 2:
                // An end level with the top of r keeps the full height instead of none. An end at
                // the centre, which OnEllipse passes through unchanged, arrives here that way.
                r = {e.x, r.y, right - e.x, e.y == r.y ? r.h : e.y - r.y};
                break;
            case 3:
                r = {e.x, e.y, right - e.x, bottom - e.y};
                break;
            default:
                r = {r.x, e.y, e.x - r.x, bottom - e.y};
                break;
            }
            endDone = true;
        }
        // Skips the clip and the ellipse for empty pieces and for those off the canvas. The cut
        // flags are already set, so skipping does not disturb the walk.
        if (r.w != 0 && r.h != 0 && r.x + r.w > 0 && r.y + r.h > 0 &&
            RectsIntersect(r.x, r.y, r.w, r.h, m_canvasRect)) {
            SavedGState saved(ctx);
            pf::ClipToRect(ctx, r.x, r.y, r.w, r.h);
            PaintEllipse(ctx, rect->x, rect->y, rect->width, rect->height, fill);
        }
        // The radii come after both cuts because a filled wedge needs the final rectangle. With
        // both ends in quadrant 1 the two triangles share the corner (s.x, e.y), and together with
        // the box they cover the whole slice.
        if (pie && cutStart)
            radius(q, s, r);
        if (pie && cutEnd)
            radius(q, e, r);
    }
    return kResultOk;
}

ResultCode DCanvasQuartz::DrawArc(DRect* rect, DPoint* start, DPoint* end) {
    if (rect == nullptr || start == nullptr || end == nullptr)
        return kErrBadArgument;
    return DrawArcInternal(rect, start, end, false, false);
}

ResultCode DCanvasQuartz::DrawPie(DRect* rect, DPoint* start, DPoint* end) {
    if (rect == nullptr || start == nullptr || end == nullptr)
        return kErrBadArgument;
    return DrawArcInternal(rect, start, end, true, false);
}

ResultCode DCanvasQuartz::FillPie(DRect* rect, DPoint* start, DPoint* end) {
    if (rect == nullptr || start == nullptr || end == nullptr)
        return kErrBadArgument;
    return DrawArcInternal(rect, start, end, true, true);
}

ResultCode DCanvasQuartz::DrawChord(DRect* rect, DPoint* start, DPoint* end) {
    if (rect == nullptr || start == nullptr || end == nullptr)
        return kErrBadArgument;
    OSTX_TRY(DrawArcInternal(rect, start, end, false, false));
    // The line joins the points as given, while the arc ends where their directions meet the
    // ellipse. The two join up only if the caller passes points on the ellipse.
    return DrawLine(start, end);
}

// Builds the outline as a polygon instead of clipping quadrants as the pies do; closing the
// polygon supplies the straight side.
ResultCode DCanvasQuartz::FillChord(DRect* rect, DPoint* start, DPoint* end) {
    if (rect == nullptr || start == nullptr || end == nullptr)
        return kErrBadArgument;
    if (GetContext() == nullptr)
        return kResultOk;
    double first = 0, second = 0;
    GetArcAngles(rect, start, end, &first, &second);
    DPoint* points = nullptr;
    unsigned count = 0;
    ResultCode rc = GetPointsOnArc(rect, first, second, &points, &count, false);
    if (rc == kResultOk && count > 0)
        rc = FillPolygon(static_cast<unsigned short>(std::min(count, 0xFFFFu)), points,
                         kFillEvenOdd);
    // Reached on failure too, because GetPointsOnArc may return a list along with an error.
    std::free(points);
    return rc;
}

// Converts the angles to points so that both forms of each call share one drawing path; the arc
// runs clockwise from start to end.
ResultCode DCanvasQuartz::DrawArcByAngles(DRect* rect, double start, double end, bool pie,
                                          bool fill) {
    if (rect == nullptr)
        return kErrBadArgument;
    DPoint s, e;
    GetArcPoints(rect, start, end, &s, &e);
    return DrawArcInternal(rect, &s, &e, pie, fill);
}

ResultCode DCanvasQuartz::DrawArc(DRect* rect, double start, double end) {
    return DrawArcByAngles(rect, start, end, false, false);
}

ResultCode DCanvasQuartz::DrawPie(DRect* rect, double start, double end) {
    return DrawArcByAngles(rect, start, end, true, false);
}

ResultCode DCanvasQuartz::FillPie(DRect* rect, double start, double end) {
    return DrawArcByAngles(rect, start, end, true, true);
}

// --- Gradients ---------------------------------------------------------------------------------

ResultCode DCanvasQuartz::FillGradient(DGradientInfo* gradient) {
    if (gradient == nullptr)
        return kErrBadArgument;
    switch (gradient->kind) {
    case 0:
        return FillLinearGradient(gradient);
    case 5:
        return FillCornerGradient(gradient);
    // Other kinds paint nothing and still report success.
    default:
        return kResultOk;
    }
}

namespace {

void GradientColours(const DGradientInfo& g, double from[4], double to[4]) {
    from[0] = Component(g.color1.red);
    from[1] = Component(g.color1.green);
    from[2] = Component(g.color1.blue);
    from[3] = 1.0;
    to[0] = Component(g.color2.red);
    to[1] = Component(g.color2.green);
    to[2] = Component(g.color2.blue);
    to[3] = 1.0;
}

} // namespace

ResultCode DCanvasQuartz::FillLinearGradient(DGradientInfo* g) {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    double from[4], to[4];
    GradientColours(*g, from, to);
    // The angle comes in tenths of a degree, and the fraction is dropped: 455 becomes 45.
    const int32_t alpha = g->angle / 10;
    const double hw = g->rect.width / 2.0, hh = g->rect.height / 2.0;
    const double t = std::tan(alpha * std::numbers::pi / 180.0);
    PointF p, q;
    // The axis is built from whichever half side keeps the numbers bounded: the tangent is
    // multiplied only where it is at most about 1 and divided by only where it is at least about
    // 1, so nothing is divided by a value near zero.
    if (alpha <= 45 || (alpha > 135 && alpha <= 225) || alpha > 315) {
        p = {hw, t * hw};
        q = {-hw, -t * hw};
    } else {
        p = {hh / t, hh};
        q = {-hh / t, -hh};
    }
    // The tangent repeats every 180 degrees, so the opposite half of the circle needs its ends
    // exchanged. Colour 1 thus sits at the right for 0, the bottom for 90, the left for 180 and
    // the top for 270.
    if (alpha > 135 && alpha <= 315)
        std::swap(p, q);
    const double cx = g->rect.x + hw, cy = g->rect.y + hh;
    SavedGState saved(ctx);
    // On a steep axis or an oblong rectangle the end points can lie outside the rectangle, so the
    // clip is what bounds the painting.
    pf::ClipToRect(ctx, g->rect.x, g->rect.y, g->rect.width, g->rect.height);
    if (!pf::DrawLinearGradient(ctx, cx + p.x, cy + p.y, cx + q.x, cy + q.y, from, to, false))
        return kErrCanvasPlatform;
    return kResultOk;
}

// Blends from colour 1 in the bottom-right corner to colour 2 along the left and top edges. Two
// triangles share the diagonal, one blending sideways and the other upwards. A point on the
// diagonal is the same fraction along both, for instance half way at the centre, so the colours
// agree where the triangles meet.
ResultCode DCanvasQuartz::FillCornerGradient(DGradientInfo* g) {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    double from[4], to[4];
    GradientColours(*g, from, to);
    const double x = g->rect.x, y = g->rect.y, w = g->rect.width, h = g->rect.height;
    // The triangle from the top-left corner through (cx, cy) to the bottom-right corner, with
    // colour 1 at (x + w, y + h) blending to colour 2 at (ex, ey).
    auto triangle = [&](double cx, double cy, double ex, double ey) {
        // Each triangle needs its own saved state, as the second would otherwise be clipped by the
        // first as well and shrink to their common diagonal.
        SavedGState saved(ctx);
        pf::BeginPath(ctx);
        pf::MoveTo(ctx, x, y);
        pf::LineTo(ctx, cx, cy);
        pf::LineTo(ctx, x + w, y + h);
        pf::ClosePath(ctx);
        pf::ClipPath(ctx, false);
        return pf::DrawLinearGradient(ctx, x + w, y + h, ex, ey, from, to, true);
    };
    // Lower-left triangle: colour 1 at the right edge, colour 2 at the left; then the
    // upper-right one: colour 1 at the bottom edge, colour 2 at the top.
    if (!triangle(x, y + h, x, y + h) || !triangle(x + w, y, x + w, y))
        return kErrCanvasPlatform;
    return kResultOk;
}

// --- Copying -----------------------------------------------------------------------------------

ResultCode DCanvasQuartz::CopyRect(ICanvas* source, DRect* sourceRect, DPoint* destination) {
    if (source == nullptr || sourceRect == nullptr || destination == nullptr)
        return kErrBadArgument;
    CanvasType type = kCanvasOnscreen;
    OSTX_TRY(source->GetCanvasType(&type));
    // A source that is not off screen is skipped with success, not reported as an error.
    if (type != kCanvasOffscreen)
        return kResultOk;

    pf::Layer* layer = nullptr;
    auto* quartz = dynamic_cast<DCanvasQuartz*>(source);
    // GetOffscreenLayer adds a retain for this function, so every path from here on must release
    // the layer once.
    if (quartz == nullptr || quartz->GetOffscreenLayer(&layer) != kResultOk || layer == nullptr)
        return kErrCanvasNotImplemented;

    pf::Context* ctx = GetContext();
    if (quartz == this && ctx != nullptr) {
        // Within one canvas the copy reads from a snapshot, so that source pixels that the
        // copy overwrites are read unchanged whatever the overlap.
        int width = 0, height = 0;
        pf::GetLayerSize(layer, &width, &height);
        // The scratch layer is retained so that the single release at the end balances for it just
        // as it does for a newly created layer, which that release gives up.
        pf::Layer* snapshot = m_scratchLayer != nullptr ? pf::RetainLayer(m_scratchLayer)
                                                        : pf::CreateLayer(width, height);
        if (snapshot == nullptr) {
            pf::ReleaseLayer(layer);
            return kErrCanvasPlatform;
        }
        pf::CopyLayerAt(pf::GetLayerContext(snapshot), layer, 0, 0);
        // The snapshot now holds the pixels, so the retain on the source layer is given back and
        // the snapshot takes its place below.
        pf::ReleaseLayer(layer);
        layer = snapshot;
    }
    if (ctx != nullptr) {
        SavedGState saved(ctx);
        // The whole layer is drawn, shifted so that the source corner lands on the destination,
        // and the clip keeps just the requested part. Copying from (10, 20) to (100, 50) places
        // the layer at (90, 30). The subtraction is made in double so that extreme coordinates
        // cannot overflow.
        pf::ClipToRect(ctx, destination->x, destination->y, sourceRect->width, sourceRect->height);
        pf::CopyLayerAt(ctx, layer, double(destination->x) - sourceRect->x,
                        double(destination->y) - sourceRect->y);
    }
    pf::ReleaseLayer(layer);
    return kResultOk;
}
