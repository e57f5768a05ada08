// The data of a chart, one drawer per family: pie slices, clustered and stacked bars (columns or
// horizontal bars, flat or as 3-D boxes), lines with markers, stock high-low lines and up-down
// bars, outlined areas and scatter points.
#include "sheet/engine/chart-render.h"

#include "graphics/canvas.h"
#include "sheet/engine/chart-draw-imp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace chartdraw;

namespace {

/// The most points one polygon of the canvas takes.
constexpr uint32_t kMaxPolygonPoints = 0xFFFF;

/// Restores the canvas clip a drawer replaced.
struct SeriesClip {
    // The canvas is borrowed, and a null one makes the destructor do nothing. The drawers pass
    // saved to set_plot_area_clip_rect straight after building this object, because the destructor
    // hands that rectangle back to the canvas on every way out, early returns included.
    ICanvas* canvas;
    DRect saved{};
    ~SeriesClip() {
        if (canvas != nullptr)
            (void)canvas->SetClipRect(&saved);
    }
};

} // namespace

// ---- Families ----

void GDWChart::render_pie_chart() {
    if (canvas == nullptr || series_count() == 0)
        return;
    const bool three_d = is_3d();
    if (three_d)
        projection.set_orthographic_projection(0);
    // The divisor of the slice angles. A total of 0 skips the drawing, since sum / total would
    // have no meaning.
    const double total = sum_all_values();
    const gdw_chart_series_t* series = series_at(0);
    const xls_array* values = values_of(series, GDW_CHART_ROLE_VALUES);
    if (total != 0 && values != nullptr) {
        const double base = 3 * std::numbers::pi / 2;
        // Each edge from the running sum, so that the last slice closes the turn exactly, and
        // each edge's point worked out once: two slices that share an edge share its pixels.
        uint32_t last = 0;
        // Finds the last point that has a slice, as trailing zeros must not take the closing edge.
        // With values 3, 1, 0 the index is 1, so the slice of value 1 ends exactly on the full
        // turn and reuses the first edge's pixels.
        for (uint32_t p = 0; p < values->count; ++p)
            if (ChartNumber(At<xls_basic_value_t>(values, p)) != 0)
                last = p;
        // The base angle of three quarters of a turn is the top of the pie: y grows downwards and
        // the sine there is -1. Growing angles therefore run clockwise on the screen.
        const DPoint first = pie_point(plot, base);
        DPoint from = first;
        double sum = 0, start = base;
        for (uint32_t p = 0; p < values->count; ++p) {
            // A negative value takes a slice as large as its magnitude. With 1, -1, 2 and a total
            // of 4, the edges fall at a quarter, a half and the whole turn.
            sum += std::fabs(ChartNumber(At<xls_basic_value_t>(values, p)));
            const double end =
                p == last ? base + 2 * std::numbers::pi : base + sum / total * 2 * std::numbers::pi;
            // A zero value adds no angle and gets no slice. Skipping it leaves from and start as
            // they were, so the next slice still begins on the edge of the one before.
            if (end == start)
                continue;
            DRect area = plot;
            // The brush has to be set here, before either branch: draw_pie_slice fills with
            // whatever brush is current and does not choose one itself.
            set_brush_from_series(series, 0, p);
            if (three_d) {
                projection.fill_pie(area, start, end);
                set_pen_from_series(series, 0, p);
                projection.draw_pie(area, start, end);
            } else {
                const DPoint to = p == last ? first : pie_point(area, end);
                draw_pie_slice(series, p, area, start, end, from, to);
                from = to;
            }
            start = end;
        }
    }
    // The projection is a member that the bars also draw through, so the change made for the pie
    // is undone before returning.
    if (three_d)
        projection.set_oblique_projection(0);
}

// The pixel on the ellipse inscribed in area at an angle in radians. Adding 0.5 before floor
// rounds to the nearest pixel the same way on both sides of zero, which a plain cast would not. In
// a 100 by 100 area at 0, 0, the angle 0 gives 100, 50 and three quarters of a turn gives 50, 0.
DPoint GDWChart::pie_point(DRect area, double angle) {
    const double rx = area.width / 2.0, ry = area.height / 2.0;
    return DPoint{Px(std::floor(area.x + rx + rx * std::cos(angle) + 0.5)),
                  Px(std::floor(area.y + ry + ry * std::sin(angle) + 0.5))};
}

// Builds the slice as centre, from, points along the arc, to, then fills it, covers the seams and
// draws the border last so that it stays on top. from and to come ready-made from the caller, so
// neighbouring slices meet on identical pixels. The current brush must already be the slice's own.
void GDWChart::draw_pie_slice(const gdw_chart_series_t* series, uint32_t p, DRect area,
                              double start, double end, DPoint from, DPoint to) {
    // One closed path a slice: the canvas's own pies are pieced together from clipped quarters,
    // which leaves seams inside the slice and cuts the pie's right and bottom edges flat.
    const bool whole = WholeTurn(start, end);
    const double rx = area.width / 2.0, ry = area.height / 2.0;
    // A point about every six pixels of arc: the canvas takes whole pixels, and chords that
    // long keep the rounding's wobble small beside the arc's own curve (under a tenth of a
    // pixel from it at radii of a hundred pixels).
    const double sweep = whole ? 2 * std::numbers::pi : end - start;
    // Arc length on the larger radius, which spaces points closely enough on both axes of an
    // ellipse. A quarter of a pie 200 pixels wide gives 100 * 1.57 = 157 pixels, hence 26 steps.
    const double arc = std::max(std::fabs(rx), std::fabs(ry)) * sweep;
    // At least 8 steps keep tiny slices round, and a length that is not finite falls back to that
    // minimum. The upper limit leaves room for the other points: 65532 steps make an outline of
    // steps + 2 = 65534 points, which still fits the 16-bit count.
    const uint32_t steps = uint32_t(
        std::clamp(std::isfinite(arc) ? arc / 6 : 0.0, 8.0, double(kMaxPolygonPoints - 3)));
    std::vector<DPoint> outline;
    outline.reserve(steps + 2);
    const DPoint centre{Px(std::floor(area.x + rx + 0.5)), Px(std::floor(area.y + ry + 0.5))};
    // A whole turn leaves out the centre, which would otherwise add a radius to the outline of a
    // full disc. It also leaves out to, because the polygon closes back to from by itself.
    if (!whole)
        outline.push_back(centre);
    outline.push_back(from);
    for (uint32_t i = 1; i < steps; ++i)
        outline.push_back(pie_point(area, start + sweep * i / steps));
    if (!whole)
        outline.push_back(to);
    const auto count = static_cast<unsigned short>(outline.size());
    const gdw_chart_area_format_t* fill = find_area_format_for_point(&chart, series, int16_t(p));
    if (fill->fill_kind != 0) {
        (void)canvas->FillPolygon(count, outline.data(), kFillWinding);
        // Where two slices meet, each one's anti-aliased edge lets the background through half
        // a pixel: the radii drawn again in the slice's own colour close that seam.
        if (!whole) {
            // In a partial slice outline[0] is the centre, outline[1] the first rim point and the
            // last element the other rim point, so the two lines below are its radii.
            DRGBValue colour{};
            get_series_area_color(series, 0, p, &colour);
            unsigned short solid = 1;
            (void)canvas->SetPen(&solid, 1, 1);
            (void)canvas->SetForegroundColor(&colour);
            (void)canvas->DrawLine(&outline[0], &outline[1]);
            (void)canvas->DrawLine(&outline[0], &outline.back());
        }
    }
    // An outline where the chart asks for one: its own line, or the automatic border of a
    // binary chart. The formats a package chart's style makes (bit 1) draw none, as the
    // style's slices meet without a border.
    const gdw_chart_line_format_t* line = find_line_format_for_point(&chart, series, int16_t(p));
    if ((line->flags & 2) == 0 && line->pattern != 5) {
        set_pen_from_series(series, 0, p);
        (void)canvas->DrawPolygon(count, outline.data());
    }
}

// The back part of the axes goes under the bars and the front part over them, so this order
// matters. Both parts are drawn even when there is no data.
void GDWChart::render_bar_chart() {
    draw_chart_axes(GDW_CHART_BACK);
    if (has_data_to_draw()) {
        if (is_stacked())
            draw_stacked_bars();
        else
            draw_bars();
    }
    draw_chart_axes(GDW_CHART_FRONT);
}

void GDWChart::render_line_chart() {
    draw_chart_axes(GDW_CHART_BACK);
    if (has_data_to_draw()) {
        // Stock charts are line charts with a flag: their series are read together as prices of
        // one point instead of as separate lines.
        if (chart.flags & GDW_CHART_STOCK)
            draw_stock_bars();
        else
            draw_lines();
    }
    draw_chart_axes(GDW_CHART_FRONT);
}

void GDWChart::render_area_chart() {
    draw_chart_axes(GDW_CHART_BACK);
    if (has_data_to_draw())
        draw_areas();
    draw_chart_axes(GDW_CHART_FRONT);
}

// ---- Bars ----

int32_t GDWChart::bar_chart_z_depth() const {
    // The gap is taken off the depth at both ends, and clustered series share what is left. With
    // depth 100 and gap 150, 70 remains: a stacked bar gets 70 + 1 = 71, while each of two
    // clustered series gets 35 + 1 = 36. The added 1 keeps a box from having no depth.
    double d = double(depth) * (1000.0 - 2.0 * chart.gap) / 1000.0;
    if (!is_stacked() && series_count() != 0)
        d /= series_count();
    return Px(d + 1);
}

int32_t GDWChart::bar_chart_z_offset() const {
    // Centres the box in the chart's depth: depth 100 with a box of 36 leaves 32 in front and
    // behind. The subtraction is done in 64 bits so that it cannot overflow.
    return Add((int64_t(depth) - bar_chart_z_depth()) / 2, 0);
}

// The rectangle of one clustered bar, with width and height made positive for negative values too.
// A series without values gives an empty rectangle.
DRect GDWChart::scale_bar(uint32_t s, uint32_t p) {
    const gdw_chart_series_t* series = series_at(s);
    if (values_of(series, GDW_CHART_ROLE_VALUES) == nullptr)
        return DRect{};
    const double v = get_value(s, p, GDW_CHART_ROLE_VALUES);
    const double n = std::max(1u, series_count());
    // f is the share of a category that its bars fill, and h is 1 for no overlap and 0 for a full
    // one. With a category of 100 pixels, gap 150, overlap 0 and two series, f is 0.7, size is 70
    // / 2 = 35 and the second series is shifted by 35, right beside the first. At overlap 100 both
    // are 70 wide with no shift.
    const double f = (500.0 - chart.gap) / 500.0;
    const double h = (100.0 - chart.overlap) / 100.0;
    const double cs = category_scale, vs = value_scale;
    const double bottom = double(plot.y) + plot.height;
    // A gap and overlap from a damaged chart may make the divisor 0: the bar is then as wide
    // as its category share.
    const double divisor = (n - 1) * h + 1;
    const int32_t size = std::max(1, Px(divisor != 0 ? std::trunc(f * cs) / divisor : f * cs));
    const int32_t shift = Px(s * cs * f / n * h);
    const int32_t length = Px(v * vs);
    DRect r{};
    if (!is_horizontal()) {
        // Half of the unfilled share goes before the first bar: with f at 0.7 and a category of
        // 100 pixels, it starts 15 pixels in.
        r.x = Add(Px(plot.x + (p + (1 - f) / 2) * cs - category_offset), shift);
        r.width = size;
        r.height = length;
        r.y = Px(bottom + value_offset - v * vs);
        // A negative value gives a negative height and a y below the zero line. With the zero line
        // at 200 and a length of -30, y is 230; flipping the height to 30 and moving y up by it
        // gives a bar from 200 to 230. INT32_MIN has no positive counterpart, so it becomes
        // INT32_MAX.
        if (r.height < 0) {
            r.height = r.height == INT32_MIN ? INT32_MAX : -r.height;
            r.y = Sub(r.y, r.height);
        }
        return r;
    }
    // Categories of horizontal bars run upwards from the bottom of the plot, and so do the series
    // within one. y is the top edge, hence the bar's own size is subtracted as well.
    r.y = Sub(Sub(Px(bottom + category_offset - (p + (1 - f) / 2) * cs), size), shift);
    r.height = size;
    r.x = Px(double(plot.x) - value_offset);
    r.width = length;
    // The same flip sideways: x starts on the zero line, and a negative bar moves left by its
    // length so that it ends there.
    if (r.width < 0) {
        r.width = r.width == INT32_MIN ? INT32_MAX : -r.width;
        r.x = Sub(r.x, r.width);
    }
    return r;
}

// Draws one bar for both the clustered and the stacked drawer, the fill first so that the outline
// stays visible. hidden_face has an effect on 3-D boxes only.
void GDWChart::draw_bar(uint32_t s, uint32_t p, const gdw_chart_series_t* series, DRect rect,
                        bool hidden_face) {
    if (canvas == nullptr)
        return;
    if (!is_3d()) {
        // A flat bar under one pixel in either direction is dropped, outline included, so a zero
        // value leaves no mark.
        if (rect.width < 1 || rect.height < 1)
            return;
        set_brush_from_series(series, s, p);
        (void)canvas->FillRect(&rect, 0);
        set_pen_from_series(series, s, p);
        (void)canvas->DrawRect(&rect, 0);
        return;
    }
    // Three bits choose the faces, and 7 is all of them. A hidden face drops bit 4 for horizontal
    // bars and bit 1 for columns.
    const uint32_t faces = !hidden_face ? 7 : is_horizontal() ? 3 : 6;
    const int32_t z = bar_chart_z_offset(), d = bar_chart_z_depth();
    const DPoint origin{rect.x, rect.y};
    set_brush_from_series(series, s, p);
    projection.fill_box(origin, z, rect.width, rect.height, d, faces);
    set_pen_from_series(series, s, p);
    projection.draw_box(origin, z, rect.width, rect.height, d, faces);
}

void GDWChart::draw_bars() {
    if (canvas == nullptr)
        return;
    SeriesClip clip{canvas};
    set_plot_area_clip_rect(&clip.saved);
    // Series by series, not category by category: where bars overlap, the later series covers the
    // earlier one.
    for (uint32_t s = 0; s < series_count(); ++s) {
        const gdw_chart_series_t* series = series_at(s);
        const xls_array* values = values_of(series, GDW_CHART_ROLE_VALUES);
        if (values == nullptr)
            break;
        for (uint32_t p = 0; p < values->count; ++p)
            draw_bar(s, p, series, scale_bar(s, p), false);
    }
}

void GDWChart::draw_stacked_bars() {
    if (canvas == nullptr)
        return;
    // The first series sets the number of categories. Points of longer series beyond it are not
    // drawn, and shorter series are skipped in the categories they lack.
    const xls_array* first = values_of(series_at(0), GDW_CHART_ROLE_VALUES);
    if (first == nullptr)
        return;
    const double f = (500.0 - chart.gap) / 500.0;
    const double cs = category_scale, vs = value_scale;
    const int32_t size = Px(f * cs);
    const int64_t bottom = int64_t(plot.y) + plot.height;
    const bool horizontal = is_horizontal();
    // The zero line from which both stacks start. The offset changes sign between the two cases
    // because y grows downwards while x grows to the right.
    const int64_t zero = horizontal ? int64_t(plot.x) - value_offset : bottom + value_offset;
    for (uint32_t p = 0; p < first->count; ++p) {
        const int32_t x = Px(plot.x + ((1 - f) / 2 + p) * cs);
        const int32_t y = Px(bottom - ((1 - f) / 2 + p) * cs - size);
        double e = 1;
        if (is_percent()) {
            // Dividing by a hundredth of the category's sum turns values into percentages: 30 and
            // 90 give 120 / 100 = 1.2, hence 25 and 75. A sum of 0 would divide by zero, so the
            // values are then left as they are.
            e = sum_series_vals(series_count(), GDW_CHART_ROLE_VALUES, p) / 100;
            if (e == 0)
                e = 1;
        }
        // Columns grow up from the zero line (top) and down from it (negative end); horizontal
        // bars grow right (positive end) and left (negative end).
        int64_t positive = zero, negative = zero;
        // Each sign has its own running end, so a negative value does not eat into the positive
        // stack. With the zero line at 200, one pixel per unit and values 30, -20, 10, the columns
        // cover 170 to 200, 200 to 220 and 160 to 170.
        for (uint32_t j = 0; j < series_count(); ++j) {
            const gdw_chart_series_t* series = series_at(j);
            const xls_array* values = values_of(series, GDW_CHART_ROLE_VALUES);
            if (values == nullptr || p >= values->count)
                continue;
            const double v = ChartNumber(At<xls_basic_value_t>(values, p)) / e;
            const int64_t length = Px(v * vs);
            // Held in 64 bits, so that negating the smallest 32-bit length cannot overflow.
            const int64_t magnitude = length < 0 ? -length : length;
            DRect r{};
            bool hidden = false;
            if (!horizontal) {
                r.x = x;
                r.width = size;
                if (v >= 0) {
                    // y is the top edge, so the end of the stack moves up before it is read. The
                    // negative branch reads first and moves afterwards, as its top edge is the old
                    // end.
                    positive -= length;
                    r.y = Add(positive, 0);
                    r.height = Add(length, 0);
                } else {
                    // A negative box hides a face when a bar of either sign already stands against
                    // its near end. This must be tested before negative moves, or the box would
                    // count itself.
                    hidden = negative > zero || positive < zero;
                    r.y = Add(negative, 0);
                    r.height = Add(magnitude, 0);
                    negative += magnitude;
                }
            } else {
                r.y = y;
                r.height = size;
                if (v >= 0) {
                    r.x = Add(positive, 0);
                    r.width = Add(length, 0);
                    positive += length;
                } else {
                    hidden = positive > zero || negative < zero;
                    // x is the left edge, so a bar growing left moves the end first, while the
                    // positive branch reads it first. The hidden test above needs the value from
                    // before this step.
                    negative -= magnitude;
                    r.x = Add(negative, 0);
                    r.width = Add(magnitude, 0);
                }
            }
            draw_bar(j, p, series, r, hidden);
        }
    }
}

// ---- Lines and stock ----

DPoint GDWChart::scale_chart_point(double v, uint32_t p) const {
    const double bottom = double(plot.y) + plot.height;
    // Half a category is added so that points sit in the middle of their slot: with 40 pixels a
    // category, point 2 lies 100 pixels from the plot's left edge.
    return DPoint{Px(plot.x + (p + 0.5) * category_scale),
                  Px(bottom - (v - axis1_min) * value_scale + category_offset)};
}

void GDWChart::draw_lines() {
    if (canvas == nullptr)
        return;
    SeriesClip clip{canvas};
    set_plot_area_clip_rect(&clip.saved);
    for (uint32_t s = 0; s < series_count(); ++s) {
        const gdw_chart_series_t* series = series_at(s);
        const xls_array* values = values_of(series, GDW_CHART_ROLE_VALUES);
        if (values == nullptr)
            continue;
        if (series->connect == 1) {
            DPoint previous = scale_chart_point(get_value(s, 0, GDW_CHART_ROLE_VALUES), 0);
            for (uint32_t p = 1; p < values->count; ++p) {
                DPoint point = scale_chart_point(get_value(s, p, GDW_CHART_ROLE_VALUES), p);
                // A segment takes the pen of the point it ends at, so a format on point 3 shows on
                // the line from 2 to 3.
                set_pen_from_series(series, s, p);
                (void)canvas->DrawLine(&previous, &point);
                previous = point;
            }
        }
        // Markers wait for a second pass so that the series' own lines do not run across them.
        for (uint32_t p = 0; p < values->count; ++p)
            draw_marker(series, s, p, scale_chart_point(get_value(s, p, GDW_CHART_ROLE_VALUES), p));
    }
}

void GDWChart::draw_stock_bars() {
    if (canvas == nullptr)
        return;
    SeriesClip clip{canvas};
    set_plot_area_clip_rect(&clip.saved);
    const bool up_down = chart.up_down_bars != 0;
    // Open (with up-down bars), high, low and close, in that order.
    const uint32_t needed = up_down ? 4 : 3;
    if (series_count() < needed)
        return;
    // The open series shifts the others by one: with up-down bars high, low and close are series
    // 1, 2 and 3, without them 0, 1 and 2.
    const uint32_t open = 0, high = up_down ? 1 : 0, low = high + 1, close = high + 2;
    const xls_array* lists[4] = {};
    for (uint32_t s = 0; s < needed; ++s) {
        lists[s] = values_of(series_at(s), GDW_CHART_ROLE_VALUES);
        if (lists[s] == nullptr)
            return;
    }
    const uint32_t count = lists[high]->count;
    // The prices are matched by index, so lists of different lengths draw nothing at all.
    if (lists[low]->count != count || lists[close]->count != count)
        return;
    for (uint32_t p = 0; p < count; ++p) {
        const double hv = get_value(high, p, GDW_CHART_ROLE_VALUES);
        const double lv = get_value(low, p, GDW_CHART_ROLE_VALUES);
        const double cv = get_value(close, p, GDW_CHART_ROLE_VALUES);
        DPoint a = scale_chart_point(lv, p), b = scale_chart_point(hv, p);
        set_pen_from_line_format(&chart.high_low_lines);
        (void)canvas->DrawLine(&a, &b);
        if (!up_down) {
            draw_marker(series_at(close), 0, 0, scale_chart_point(cv, p));
            continue;
        }
        const double ov = get_value(open, p, GDW_CHART_ROLE_VALUES);
        // The bar hangs from the larger of open and close, since its height is always taken
        // downwards. Open 10 and close 14 at 5 pixels a unit give a bar 20 pixels high starting at
        // 14.
        const DPoint top = scale_chart_point(std::max(ov, cv), p);
        const int32_t width = Px(chart.up_down_gap * category_scale / 300);
        DRect bar{Sub(top.x, width / 2), top.y, width, Px(std::fabs(ov - cv) * value_scale)};
        set_brush_from_area_format(&chart.up_down_fill, false);
        // The colour depends on the direction: white when the close is at or above the open, black
        // when it is below. It is set after the brush so that it replaces the foreground colour
        // for this bar.
        DRGBValue fill = cv >= ov ? DRGBValue{0, 255, 255, 255} : DRGBValue{};
        (void)canvas->SetForegroundColor(&fill);
        (void)canvas->FillRect(&bar, 0);
        set_pen_from_line_format(&chart.up_down_border);
        (void)canvas->DrawRect(&bar, 0);
    }
}

// ---- Areas ----

void GDWChart::draw_areas() {
    if (canvas == nullptr)
        return;
    const int64_t bottom = int64_t(plot.y) + plot.height;
    // The outline starts on the base line at the left and returns to the same height at its end.
    const DPoint base{Sub(plot.x, category_offset), Add(bottom, value_offset)};
    std::vector<DPoint> outline;
    // The last series first, so that the first lies on top.
    for (uint32_t s = series_count(); s-- > 0;) {
        gdw_chart_series_t* series = series_at(s);
        const xls_array* values = values_of(series, GDW_CHART_ROLE_VALUES);
        if (values == nullptr)
            continue;
        // Two places are kept for the base point and the closing point, so the outline has at most
        // 65535 points and the cast to 16 bits below loses nothing.
        const uint32_t m = std::min(values->count, kMaxPolygonPoints - 2);
        set_pen_from_series_area(series, s, 0);
        outline.clear();
        outline.push_back(base);
        for (uint32_t p = 0; p < m; ++p) {
            const double v = get_value(s, p, GDW_CHART_ROLE_VALUES);
            // Areas start at the edge of the plot: point 0 has no half-category shift, unlike the
            // points of a line chart.
            outline.push_back(DPoint{Px(plot.x + p * category_scale),
                                     Px(bottom - v * value_scale + value_offset)});
        }
        // Drops from the last point to the base line; the polygon then closes along it. The
        // outline is never empty here, as base was pushed first.
        outline.push_back(DPoint{Sub(outline.back().x, category_offset), base.y});
        (void)canvas->DrawPolygon(uint16_t(outline.size()), outline.data());
    }
}

// ---- Scatter ----

void GDWChart::render_scatter_chart() {
    draw_chart_axes(GDW_CHART_BACK);
    if (canvas != nullptr) {
        // This block ends before the front axes are drawn, so the old clip is back by then and
        // they are not cut to the plot area.
        SeriesClip clip{canvas};
        set_plot_area_clip_rect(&clip.saved);
        const double bottom = double(plot.y) + plot.height;
        for (uint32_t s = 0; s < series_count(); ++s) {
            const gdw_chart_series_t* series = series_at(s);
            const xls_array* ys = values_of(series, GDW_CHART_ROLE_VALUES);
            if (ys == nullptr)
                continue;
            const xls_array* xs = values_of(series, GDW_CHART_ROLE_CATEGORIES);
            DPoint previous{};
            bool previous_missing = false;
            // Places point i and reports whether either of its coordinates is empty. Both passes
            // below use it, so lines and markers land on the same pixels.
            auto point_of = [&](uint32_t i, bool* missing) {
                *missing = false;
                // Without a usable X the points are numbered from 1, so point 0 lies at x = 1. A
                // text X keeps this number, while an empty one is placed at 0 and marked missing.
                double xv = i + 1.0;
                // Points past the end of a shorter X list are placed as if there were none.
                if (xs != nullptr && i < xs->count) {
                    const xls_basic_value_t* x = At<xls_basic_value_t>(xs, i);
                    if (x->kind == XLS_BASIC_EMPTY) {
                        *missing = true;
                        xv = 0;
                    } else if (x->kind != XLS_BASIC_STRING) {
                        xv = ChartNumber(x);
                    }
                }
                const xls_basic_value_t* y = At<xls_basic_value_t>(ys, i);
                DPoint at{Px(plot.x + xv * category_scale - category_offset), 0};
                if (y->kind == XLS_BASIC_EMPTY) {
                    *missing = true;
                    // An empty Y still gets a position, on the zero line, for the case where the
                    // chart connects blanks.
                    at.y = Px(bottom + value_offset);
                } else {
                    at.y = Px(bottom + value_offset - ChartNumber(y) * value_scale);
                }
                return at;
            };
            if (series->connect == 1) {
                for (uint32_t i = 0; i < ys->count; ++i) {
                    bool missing = false;
                    DPoint at = point_of(i, &missing);
                    // With blank_cells at 0 a segment needs both of its ends: 5, empty, 7 draws no
                    // line at all, as the middle point breaks both segments. Any other setting
                    // joins them through the placeholder position. Point 0 has no predecessor and
                    // just starts the line.
                    if (i > 0 && ((!missing && !previous_missing) || chart.blank_cells != 0)) {
                        set_pen_from_series(series, s, i);
                        (void)canvas->DrawLine(&previous, &at);
                    }
                    // The previous point moves on even when this one is missing, so a line never
                    // jumps over a gap to an older point.
                    previous = at;
                    previous_missing = missing;
                }
            }
            for (uint32_t i = 0; i < ys->count; ++i) {
                bool missing = false;
                DPoint at = point_of(i, &missing);
                if (!missing || chart.blank_cells == 2)
                    draw_marker(series, s, i, at);
            }
        }
    }
    draw_chart_axes(GDW_CHART_FRONT);
}
