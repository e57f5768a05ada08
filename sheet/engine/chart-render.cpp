// The chart renderer's record and entry points, the 3-D projection, and the pens, brushes,
// colours and markers drawn from a chart's formats.
#include "sheet/engine/chart-render.h"

#include "graphics/canvas.h"
#include "sheet/engine/chart-build.h"
#include "sheet/engine/chart-draw-imp.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/sheet-charts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace chartdraw;

// ---- Projection ----

void D3DCanvas::set_projection(double angle, int32_t z, double divisor) {
    // The angle is measured from the vertical, so sine drives the sideways shift and cosine the
    // upward one, and a larger divisor makes depth look shallower.
    dx = std::sin(angle) / divisor;
    dy = std::cos(angle) / divisor;
    z_offset = z;
}

// dx is 0.5 / 2 = 0.25 and dy about 0.866 / 2 = 0.433, so a depth of 100 moves a point 25 pixels
// right and about 43 up.
void D3DCanvas::set_oblique_projection(int32_t z) {
    set_projection(std::numbers::pi / 6, z, 2);
}

// dx is 0 and dy is 0.25, so a depth of 100 moves a point straight up by 25 pixels with no
// sideways shift.
void D3DCanvas::set_orthographic_projection(int32_t z) {
    set_projection(0, z, 4);
}

void D3DCanvas::project_point(int32_t x, int32_t y, int32_t z, DPoint* out) const {
    // The sum is made in double, so a large z plus z_offset cannot overflow an int32_t.
    const double depth = double(z) + z_offset;
    // Rounded by adding a half and truncating toward zero.
    out->x = Px(x + depth * dx + 0.5);
    // Screen y grows downwards, so depth is subtracted to place farther points higher.
    out->y = Px(y - depth * dy + 0.5);
}

// Each end has its own depth, so one call can draw an edge that runs from the front to the back as
// well as one that stays in a plane.
void D3DCanvas::draw_line(DPoint p1, DPoint p2, int32_t z1, int32_t z2) {
    if (canvas == nullptr)
        return;
    DPoint a, b;
    project_point(p1.x, p1.y, z1, &a);
    project_point(p2.x, p2.y, z2, &b);
    (void)canvas->DrawLine(&a, &b);
}

// The corners come out in order round the outline, so the polygon never crosses itself. With w
// set, corners 1 and 2 take the far depth: a top face (h = 0) goes near left, far left, far right,
// near right. With w = 0, corners 2 and 3 take it: a side face goes near top, near bottom, far
// bottom, far top. With d = 0 all four lie at z.
void D3DCanvas::rectangle_points(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d,
                                 DPoint out[4]) const {
    const int32_t yh = Add(p.y, h);
    const int32_t x2 = w != 0 ? Add(p.x, w) : p.x;
    const int32_t z2 = w != 0 ? z : Add(z, d);
    project_point(p.x, p.y, z, &out[0]);
    project_point(p.x, yh, w != 0 ? Add(z, d) : z, &out[1]);
    project_point(x2, yh, Add(z, d), &out[2]);
    project_point(x2, p.y, z2, &out[3]);
}

void D3DCanvas::draw_rectangle(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d) {
    if (canvas == nullptr)
        return;
    DPoint points[4];
    rectangle_points(p, z, w, h, d, points);
    (void)canvas->DrawPolygon(4, points);
}

void D3DCanvas::fill_rectangle(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d) {
    if (canvas == nullptr)
        return;
    DPoint points[4];
    rectangle_points(p, z, w, h, d, points);
    (void)canvas->FillPolygon(4, points, kFillEvenOdd);
}

void D3DCanvas::draw_box(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d, uint32_t faces) {
    if (canvas == nullptr)
        return;
    if (faces & 0x02)
        draw_rectangle(p, z, w, h, 0);
    if (faces & 0x01)
        draw_rectangle(p, z, w, 0, d);
    if (faces & 0x04)
        draw_rectangle(DPoint{Add(p.x, w), p.y}, z, 0, h, d);
}

// The shade is derived from the canvas's foreground colour, so the caller sets the box's colour
// before calling. The front is filled before the switch to the shade, and the side face starts at
// the box's right edge, p.x + w.
void D3DCanvas::fill_box(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d, uint32_t faces) {
    if (canvas == nullptr)
        return;
    DRGBValue shade{}, current{};
    get_shade_color(&shade, &current);
    if (faces & 0x02)
        fill_rectangle(p, z, w, h, 0);
    (void)canvas->SetForegroundColor(&shade);
    if (faces & 0x01)
        fill_rectangle(p, z, w, 0, d);
    if (faces & 0x04)
        fill_rectangle(DPoint{Add(p.x, w), p.y}, z, 0, h, d);
    (void)canvas->SetForegroundColor(&current);
}

// The products are truncated: 200 becomes 150 and 255 becomes 191. The extra byte is passed
// through unchanged. Without a canvas both results are black.
void D3DCanvas::get_shade_color(DRGBValue* shade, DRGBValue* current) {
    *current = DRGBValue{};
    if (canvas != nullptr)
        (void)canvas->GetForegroundColor(current);
    // A quarter of the way to black.
    *shade = DRGBValue{current->extra, uint8_t(current->red * 0.75), uint8_t(current->green * 0.75),
                       uint8_t(current->blue * 0.75)};
}

// Restates a rectangle with a negative extent as the same area with a positive one: x = 50 and
// width = -20 become x = 30 and width = 20.
DRect D3DCanvas::normalize_rect(DRect r) {
    if (r.width < 0) {
        r.x = Add(r.x, r.width);
        // INT32_MIN has no positive counterpart, and negating it would overflow, so it becomes the
        // largest width instead.
        r.width = r.width == INT32_MIN ? INT32_MAX : -r.width;
    }
    if (r.height < 0) {
        r.y = Add(r.y, r.height);
        r.height = r.height == INT32_MIN ? INT32_MAX : -r.height;
    }
    return r;
}

void D3DCanvas::draw_pie(DRect rect, double a, double b) {
    render_pie(rect, a, b, false);
}

void D3DCanvas::fill_pie(DRect rect, double a, double b) {
    render_pie(rect, a, b, true);
}

// Draws one slice as a disc lying flat in the projection: first its top face, then the part of its
// side that faces the viewer, in the shade of the current colour. The angles may come in either
// order. Infinite or NaN angles draw nothing, which keeps them out of the turn arithmetic below.
void D3DCanvas::render_pie(DRect rect, double a, double b, bool filled) {
    if (canvas == nullptr || !std::isfinite(a) || !std::isfinite(b))
        return;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    constexpr int32_t kSide = 30; // the pie's thickness in pixels
    const double s = std::min(a, b), e = std::max(a, b);
    const bool whole = WholeTurn(s, e);
    const double cx = rect.x + rect.width / 2.0;
    const int32_t r = rect.height / 2;
    const int32_t cy = Add(rect.y, r);
    DPoint e0, e1;
    // The disc lies in the plane y = cy and reaches from depth 0 to depth rect.height, so these
    // are its near left and far right corners. The far one lands higher, which makes the height
    // negative and calls for normalize_rect. Under the orthographic projection with z_offset 0, a
    // 200 by 200 rectangle at the origin gives (0, 100) and (200, 50), an ellipse 200 wide and 50
    // high.
    project_point(rect.x, cy, 0, &e0);
    project_point(Add(rect.x, rect.width), cy, rect.height, &e1);
    const DRect ellipse = normalize_rect(DRect{e0.x, e0.y, Sub(e1.x, e0.x), Sub(e1.y, e0.y)});
    // Gives the screen point of the rim at an angle, moved down by lower pixels for the bottom of
    // the side. A positive sine means a smaller depth, so angles from 0 to pi fall on the near
    // half, lower on the screen.
    auto edge = [&](double angle, int32_t lower, DPoint* out) {
        project_point(Px(cx + std::cos(angle) * rect.width * 0.5), Add(cy, lower),
                      Px(r - std::sin(angle) * r), out);
    };
    auto arc = [&](DRect area, double from, double to) {
        if (WholeTurn(from, to))
            (void)canvas->DrawEllipse(&area);
        else
            (void)canvas->DrawArc(&area, TurnAngle(from), TurnAngle(to));
    };
    DRect top = ellipse;
    if (filled) {
        if (whole)
            (void)canvas->FillEllipse(&top);
        else
            (void)canvas->FillPie(&top, TurnAngle(s), TurnAngle(e));
    } else {
        DPoint start, centre;
        // The cut is drawn from the rim to the centre at depth r, the middle of the disc. A whole
        // pie has no cut, so the line is left out for it.
        edge(s, 0, &start);
        project_point(Px(cx), cy, r, &centre);
        if (!whole)
            (void)canvas->DrawLine(&start, &centre);
        arc(top, s, e);
    }
    // The slice's side shows where it crosses the front half of the pie (0 to pi on the
    // screen, clockwise from three o'clock). A slice may cross it in this turn and the next.
    const double first = s - std::floor(s / kTwoPi) * kTwoPi, last = first + (e - s);
    // Each span is a visible stretch of the rim, brought back into 0 to pi. A slice from 0.5 pi to
    // 2.25 pi gives two: 0.5 pi to pi in the first turn, and 2 pi to 2.25 pi in the next, stored
    // as 0 to 0.25 pi. Two are enough because first lies below 2 pi, so a slice of at most one
    // turn ends before the front half of a third turn begins at 4 pi.
    double spans[2][2];
    int count = 0;
    for (int turn = 0; turn < 2; ++turn) {
        const double lo = std::max(first, turn * kTwoPi);
        const double hi = std::min(last, turn * kTwoPi + std::numbers::pi);
        if (hi > lo) {
            spans[count][0] = lo - turn * kTwoPi;
            spans[count][1] = hi - turn * kTwoPi;
            ++count;
        }
    }
    // A slice wholly on the back half shows no side. Returning here comes before the colour is
    // changed, so there is nothing to restore.
    if (count == 0)
        return;
    DRGBValue shade{}, current{};
    get_shade_color(&shade, &current);
    (void)canvas->SetForegroundColor(&shade);
    if (filled) {
        // The side is the band that the ellipse's edge sweeps from 1 to 30 pixels lower, filled
        // as one polygon: stroked arcs one pixel apart leave gaps where the canvas clips each
        // stroke to the ellipse's box.
        constexpr int kSteps = 48;
        const double ex = ellipse.x + ellipse.width / 2.0, ey = ellipse.y + ellipse.height / 2.0;
        const double rx = ellipse.width / 2.0, ry = ellipse.height / 2.0;
        for (int k = 0; k < count; ++k) {
            // The upper rim fills entries 0 to 48 forwards and the lower rim fills 97 down to 49,
            // so the 98 points run along the top and back along the bottom as one closed outline.
            // Filling both halves in the same direction would make the polygon cross itself.
            DPoint band[2 * (kSteps + 1)];
            for (int i = 0; i <= kSteps; ++i) {
                const double t = spans[k][0] + (spans[k][1] - spans[k][0]) * i / kSteps;
                const double x = ex + rx * std::cos(t), y = ey + ry * std::sin(t);
                // The offsets combine the drop with the half that rounds: 1.5 is one pixel down
                // plus 0.5, and kSide + 0.5 is thirty pixels down plus 0.5.
                band[i] = DPoint{Px(x + 0.5), Px(y + 1.5)};
                band[2 * kSteps + 1 - i] = DPoint{Px(x + 0.5), Px(y + kSide + 0.5)};
            }
            (void)canvas->FillPolygon(2 * (kSteps + 1), band, kFillEvenOdd);
        }
    } else {
        // The upright edges of the side show only where the cut meets the front half, where the
        // sine is not negative. In a whole pie both angles are the same place on the rim, so the
        // one at e is skipped.
        for (double angle : {s, e}) {
            if (std::sin(angle) < 0 || (whole && angle == e))
                continue;
            DPoint upper, bottom;
            edge(angle, 0, &upper);
            edge(angle, kSide, &bottom);
            (void)canvas->DrawLine(&upper, &bottom);
        }
        // The bottom rim is the top ellipse moved down by the thickness, stroked only along the
        // visible spans.
        for (int k = 0; k < count; ++k) {
            DRect lower = ellipse;
            lower.y = Add(lower.y, kSide);
            arc(lower, spans[k][0], spans[k][1]);
        }
    }
    (void)canvas->SetForegroundColor(&current);
}

// ---- Record ----

void GDWChart::clear_chart() {
    // A record drawn from the caller's memory leaves chart_loaded at 0, so this return keeps the
    // caller's lists from being freed here or by the destructor.
    if (!chart_loaded)
        return;
    if (chart_owned)
        xls_free_chart(&chart);
    chart = gdw_chart_t{};
    chart_loaded = 0;
    chart_owned = 0;
}

gdw_chart_series_t* GDWChart::series_at(uint32_t s) const {
    return At<gdw_chart_series_t>(&chart.series, s);
}

const xls_array* GDWChart::values_of(const gdw_chart_series_t* series, uint16_t role) {
    if (series == nullptr)
        return nullptr;
    // The cast only satisfies the lookup's parameter type; the list goes back to the caller as
    // const.
    const gdw_chart_data_t* data =
        find_data_from_role(const_cast<gdw_chart_series_t*>(series), role);
    return data != nullptr ? &data->values : nullptr;
}

// ---- Pens, brushes and colours ----

void GDWChart::set_brush_from_area_format(const gdw_chart_area_format_t* format, bool use_default) {
    if (canvas == nullptr || format == nullptr)
        return;
    unsigned short style = format->fill_kind != 0 ? 1 : 0, pattern = 0;
    (void)canvas->SetBrush(&style, &pattern);
    // Bit 0 of the flags marks an automatic colour. When it is set and use_default is false, the
    // foreground colour already on the canvas stays, and set_brush_from_series relies on that.
    if ((format->flags & 1) == 0) {
        DRGBValue fore = format->fore;
        (void)canvas->SetForegroundColor(&fore);
    } else if (use_default) {
        DRGBValue grey{0, 200, 200, 200};
        (void)canvas->SetForegroundColor(&grey);
    }
}

void GDWChart::set_pen_from_line_format(const gdw_chart_line_format_t* format) {
    if (canvas == nullptr || format == nullptr)
        return;
    // With the automatic bit set, the format's pattern is ignored and this style stands.
    unsigned short style = 1;
    if ((format->flags & 1) == 0) {
        switch (format->pattern) {
        case 1:
            style = 2;
            break;
        case 2:
            style = 3;
            break;
        case 3:
        case 4:
            style = 4;
            break;
        case 5:
            style = 0;
            break;
        default:
            style = 1;
            break;
        }
    }
    // The format's colour is set even when the line is automatic, so a caller that wants another
    // colour has to set it after this call.
    DRGBValue colour = format->colour;
    (void)canvas->SetForegroundColor(&colour);
    unsigned width = format->weight <= 1 ? 1 : format->weight <= 3 ? format->weight : 0;
    if (style == 0)
        width = 0;
    (void)canvas->SetPen(&style, width, width);
}

namespace {

/// Colour 16 + (n mod 32) of the workbook's palette; black when it cannot be had.
DRGBValue ChartPaletteColour(const gdw_chart_callbacks& callbacks, uint32_t n) {
    DRGBValue out{};
    // A failed callback may have written to out, so a fresh black value is returned instead of
    // out.
    if (callbacks.get_index_color == nullptr ||
        callbacks.get_index_color(callbacks.context, 16 + n % 32, &out) != kResultOk)
        return DRGBValue{};
    return out;
}

} // namespace

// An explicit colour wins. An automatic one comes from the palette, counted by point when the
// chart varies its colours and by series otherwise: series 2, point 5 takes colour 21 in the first
// case and 18 in the second. The palette repeats after 32 entries.
void GDWChart::get_series_area_color(const gdw_chart_series_t* series, uint32_t s, uint32_t p,
                                     DRGBValue* out) {
    const gdw_chart_area_format_t* format = find_area_format_for_point(&chart, series, int16_t(p));
    if ((format->flags & 1) == 0) {
        *out = format->fore;
        return;
    }
    *out = ChartPaletteColour(callbacks, (chart.flags & GDW_CHART_VARY_COLORS) ? p : s);
}

void GDWChart::get_series_line_color(const gdw_chart_series_t* series, uint32_t s, uint32_t p,
                                     DRGBValue* out) {
    const gdw_chart_line_format_t* format = find_line_format_for_point(&chart, series, int16_t(p));
    if ((format->flags & 1) == 0) {
        *out = format->colour;
        return;
    }
    // Automatic lines take a palette colour by series in scatter and line charts; in other
    // families they are black.
    if (chart.kind == GDW_CHART_FAMILY_SCATTER || chart.kind == GDW_CHART_FAMILY_LINE)
        *out = ChartPaletteColour(callbacks, s);
    else
        *out = DRGBValue{};
}

// A marker with its own format uses that format's fore colour; an automatic one follows the line
// colour of its series.
void GDWChart::get_marker_color(const gdw_chart_marker_format_t* format,
                                const gdw_chart_series_t* series, uint32_t s, uint32_t p,
                                DRGBValue* out) {
    if (!format->automatic) {
        *out = format->fore;
        return;
    }
    get_series_line_color(series, s, p, out);
}

void GDWChart::set_brush_from_series(const gdw_chart_series_t* series, uint32_t s, uint32_t p) {
    if (canvas == nullptr)
        return;
    DRGBValue colour{};
    get_series_area_color(series, s, p, &colour);
    (void)canvas->SetForegroundColor(&colour);
    // This comes after the series colour on purpose: with use_default false, an automatic format
    // keeps the colour just set, where true would replace it with grey.
    set_brush_from_area_format(find_area_format_for_point(&chart, series, int16_t(p)), false);
}

void GDWChart::set_pen_from_series(const gdw_chart_series_t* series, uint32_t s, uint32_t p) {
    if (canvas == nullptr)
        return;
    // The pen goes first because it also sets the format's own colour, which the series colour
    // then replaces. In the other order an automatic line would lose its palette colour.
    set_pen_from_line_format(find_line_format_for_point(&chart, series, int16_t(p)));
    DRGBValue colour{};
    get_series_line_color(series, s, p, &colour);
    (void)canvas->SetForegroundColor(&colour);
}

void GDWChart::set_pen_from_series_area(gdw_chart_series_t* series, uint32_t s, uint32_t p) {
    if (canvas == nullptr)
        return;
    DRGBValue colour{};
    get_series_area_color(series, s, p, &colour);
    // An outline in the colour of the plot's fill could not be seen, so it is inverted: white
    // becomes black, and 200, 200, 200 becomes 55, 55, 55.
    if (SameRgb(colour, chart.plot_fill.fore))
        colour = DRGBValue{colour.extra, uint8_t(255 - colour.red), uint8_t(255 - colour.green),
                           uint8_t(255 - colour.blue)};
    // An area's outline is always drawn: no pattern becomes solid, a hairline one pixel. The
    // change is made on a copy, since the chart drawn may be the caller's.
    gdw_chart_line_format_t line = *find_line_format_for_point(&chart, series, int16_t(p));
    if (line.pattern == 5)
        line.pattern = 0;
    if (line.weight == 0)
        line.weight = 1;
    set_pen_from_line_format(&line);
    (void)canvas->SetForegroundColor(&colour);
}

// ---- Markers ----

void GDWChart::get_auto_marker_format(const gdw_chart_series_t* series, uint32_t s,
                                      gdw_chart_marker_format_t* out) {
    // The shapes cycle by series: series 0 gets the diamond, series 1 the square, series 2 the
    // triangle, and series 9 starts again with the diamond.
    static constexpr int32_t kTypes[9] = {2, 1, 3, 4, 5, 8, 9, 6, 7};
    *out = gdw_chart_marker_format_t{};
    out->type = kTypes[s % 9];
    out->size = 120;
    out->point = -1;
    // The colour is looked up for point 0, so fore is the same for each point of the series.
    get_series_line_color(series, s, 0, &out->fore);
}

// Leaves the canvas with the marker's colour, pen and brush, so a caller that goes on drawing has
// to set its own again.
void GDWChart::draw_marker(const gdw_chart_series_t* series, uint32_t s, uint32_t p, DPoint point) {
    if (canvas == nullptr)
        return;
    // The format is copied so that the automatic one can be filled in without changing the chart's
    // record.
    gdw_chart_marker_format_t format = *find_marker_format_for_point(&chart, series, int16_t(p));
    if (format.automatic)
        get_auto_marker_format(series, s, &format);
    // A negative size draws nothing; a huge one is held to a marker of 1000 points.
    if (format.size <= 0)
        return;
    const int32_t size = std::min(format.size, 20000);
    DRGBValue colour{};
    get_marker_color(&format, series, s, p, &colour);
    (void)canvas->SetForegroundColor(&colour);
    unsigned short solid = 1, pattern = 0;
    (void)canvas->SetPen(&solid, 2, 2);
    (void)canvas->SetBrush(&solid, &pattern);
    // The automatic size of 120 gives d = 4 and a side of 6. For small sizes the added 1 and the
    // lower bound keep the shape visible: size 10 gives d = 1 and a side of 1.
    const int32_t d = size / 40 + 1, x = point.x, y = point.y;
    const int32_t side = std::max(1, size / 20);
    // The ends are worked out in 64 bits so that a point near the edge of the 32-bit range can
    // have d added or taken away without overflow.
    auto line = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        DPoint a{Add(x1, 0), Add(y1, 0)}, b{Add(x2, 0), Add(y2, 0)};
        (void)canvas->DrawLine(&a, &b);
    };
    auto cross = [&] {
        line(int64_t(x) - d, int64_t(y) - d, int64_t(x) + d, int64_t(y) + d);
        line(int64_t(x) - d, int64_t(y) + d, int64_t(x) + d, int64_t(y) - d);
    };
    switch (format.type) {
    case 0:
        return;
    case 2: {
        DPoint diamond[4] = {{x, Sub(y, d)}, {Add(x, d), y}, {x, Add(y, d)}, {Sub(x, d), y}};
        (void)canvas->FillPolygon(4, diamond, kFillEvenOdd);
        return;
    }
    case 3: {
        DPoint triangle[3] = {{x, Sub(y, d)}, {Add(x, d), Add(y, d)}, {Sub(x, d), Add(y, d)}};
        (void)canvas->FillPolygon(3, triangle, kFillEvenOdd);
        return;
    }
    case 4:
        cross();
        return;
    // The diagonal cross with an upright stroke through it makes a star.
    case 5:
        line(x, int64_t(y) - d, x, int64_t(y) + d);
        cross();
        return;
    // A short dash from the point to the right, half the length of the dash that type 7 draws
    // across it.
    case 6:
        line(x, y, int64_t(x) + d, y);
        return;
    case 7:
        line(int64_t(x) - d, y, int64_t(x) + d, y);
        return;
    case 8: {
        DRect circle{Sub(x, d), Sub(y, d), side, side};
        (void)canvas->FillEllipse(&circle);
        return;
    }
    case 9:
        line(int64_t(x) - d, y, int64_t(x) + d, y);
        line(x, int64_t(y) - d, x, int64_t(y) + d);
        return;
    // Type 1 and every value without a case of its own draw a square, so an unexpected type still
    // leaves a mark.
    default: {
        DRect square{Sub(x, d), Sub(y, d), side, side};
        (void)canvas->FillRect(&square, 0);
        return;
    }
    }
}

// ---- Entry points ----

ResultCode GDWChart::chart_render(xls_sheet_t* s, ICanvas* c, const rect_t& rect, int32_t index) {
    set_screen_pos(rect.left, rect.top, rect.right, rect.bottom);
    canvas = c;
    projection.canvas = c;
    if (c == nullptr)
        return kErrMissingObject;
    OSTX_TRY(c->SetTextAnchorPoint(kAnchorBottom));
    sheet = s;
    // The canvas, sheet and screen position are already stored by now, so an empty rectangle
    // updates them but leaves a chart loaded earlier in place.
    if (rect.left == rect.right || rect.top == rect.bottom)
        return kResultOk;
    // The record is about to be overwritten, so lists owned from an earlier call have to be freed
    // first or they would leak.
    clear_chart();
    uint8_t owned = 0;
    const ResultCode read = xls_read_chart(s, &chart, &owned, index);
    if (read != kResultOk) {
        // A reader that failed part-way may have set up lists: they are its own copy.
        if (owned)
            xls_free_chart(&chart);
        // With chart_loaded still 0 and the record emptied, neither clear_chart nor the destructor
        // frees the lists a second time.
        chart = gdw_chart_t{};
        return read;
    }
    // Both flags are set before the steps that can return early, so the next clear_chart or the
    // destructor still frees an owned chart if one of them fails.
    chart_loaded = 1;
    chart_owned = owned;
    OSTX_TRY(gdw_chart_update_values(s, &chart));
    OSTX_TRY(setup_display());
    // The background is painted after the layout and before the chart, which would otherwise be
    // covered by it.
    DRGBValue white{0, 255, 255, 255};
    unsigned short solid = 1, none = 0;
    OSTX_TRY(c->SetForegroundColor(&white));
    OSTX_TRY(c->SetBrush(&solid, &none));
    // Right and bottom are the last pixels of the chart's area.
    DRect area{rect.left, rect.top, Add(Sub(rect.right, rect.left), 1),
               Add(Sub(rect.bottom, rect.top), 1)};
    OSTX_TRY(c->FillRect(&area, 0));
    render_current_chart();
    return kResultOk;
}

// An empty rectangle is answered with success before the pointers are looked at, so a null source
// or canvas is an error only when there is something to draw.
ResultCode GDWChart::chart_render(const gdw_chart_t* source, ICanvas* c, const rect_t& rect) {
    if (rect.left == rect.right || rect.top == rect.bottom)
        return kResultOk;
    if (source == nullptr || c == nullptr)
        return kErrMissingObject;
    // Frees a chart loaded earlier while its record is still here, and brings chart_loaded to 0,
    // which marks the copy made below as borrowed.
    clear_chart();
    canvas = c;
    projection.canvas = c;
    // The lists stay the caller's: the copy is neither loaded nor owned.
    chart = *source;
    OSTX_TRY(c->SetTextAnchorPoint(kAnchorBottom));
    set_screen_pos(rect.left, rect.top, rect.right, rect.bottom);
    // The result is kept rather than returned at once, so that a failed layout also reaches the
    // reset below.
    ResultCode rc = setup_display();
    if (rc == kResultOk)
        render_current_chart();
    // Drops the borrowed list pointers, since the caller may free its record as soon as this
    // returns.
    chart = gdw_chart_t{};
    return rc;
}

// Draws in layers, with the frame first and the title and legend last, so that they lie over the
// plot. A pie gets neither a frame nor axes. A family without a case in the switch still gets its
// frame, title and legend.
void GDWChart::render_current_chart() {
    const bool pie = chart.kind == GDW_CHART_FAMILY_PIE;
    if (!pie)
        draw_chart_frame();
    if (chart.kind == GDW_CHART_FAMILY_RADAR || chart.kind == GDW_CHART_FAMILY_SURFACE) {
        // Their plots are not drawn: the frame, the title and the legend say where the chart
        // is and what it shows.
        draw_chart_title();
        draw_legend();
        return;
    }
    if (has_data_to_draw()) {
        switch (chart.kind) {
        case GDW_CHART_FAMILY_PIE:
            render_pie_chart();
            break;
        case GDW_CHART_FAMILY_BAR:
            render_bar_chart();
            break;
        case GDW_CHART_FAMILY_SCATTER:
            render_scatter_chart();
            break;
        case GDW_CHART_FAMILY_LINE:
            render_line_chart();
            break;
        case GDW_CHART_FAMILY_AREA:
            render_area_chart();
            break;
        default:
            break;
        }
    } else if (!pie) {
        // A chart without data still shows its axes, the back pass before the front pass so that
        // axis lines and labels lie over walls and grid lines.
        draw_chart_axes(GDW_CHART_BACK);
        draw_chart_axes(GDW_CHART_FRONT);
    }
    draw_chart_title();
    draw_legend();
}

ResultCode gdw_xlx_render_chart(ICanvas* canvas, gdw_chart_read_callback source, void* context,
                                const xls_pool* pool, const gdw_chart_draw_params* params) {
    // Only params is checked here. A null canvas is caught by chart_render, after the chart has
    // been read, and the record is freed in that case too.
    if (params == nullptr)
        return kErrMissingObject;
    gdw_chart_t chart{};
    ResultCode read = gdw_xlx_get_chart_file_sgw(&chart, source, context, pool, &params->callbacks);
    // The pending style is applied only to a record that was read in full; a failure here takes
    // the same clean-up path as a failed read.
    if (read == kResultOk)
        read = gdw_chart_apply_pending_style(&chart, &params->callbacks);
    if (read != kResultOk) {
        // The reader leaves the record set up whatever it answered; what it holds is freed.
        xls_free_chart(&chart);
        return read;
    }
    GDWChart renderer;
    renderer.set_callbacks(params->callbacks);
    renderer.set_min_zoom_percent(params->min_zoom);
    renderer.set_zoom_percentage(params->zoom);
    renderer.set_vertical_dpi(params->vertical_dpi);
    renderer.set_font_manager(params->font_manager);
    // A width or height of 0 makes two opposite sides equal, which chart_render answers with
    // success without drawing.
    const rect_t rect{params->x, params->y, Add(params->x, params->width),
                      Add(params->y, params->height)};
    const ResultCode drawn = renderer.chart_render(&chart, canvas, rect);
    // The renderer borrowed the record's lists, so they can be freed only once the drawing is
    // done. Its destructor runs after this and leaves them alone, because its chart_loaded is 0.
    xls_free_chart(&chart);
    return drawn;
}
