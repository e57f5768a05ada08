// The chart's frame, axes and titles: the chart and plot areas, the 3-D walls and floor, grid
// lines, axis lines, tick marks, tick labels, axis titles and the chart title. Axes are drawn in
// two passes around the series: the back pass behind the data, the front pass over it.
#include "sheet/engine/chart-render.h"

#include "graphics/canvas.h"
#include "sheet/engine/chart-draw-imp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace chartdraw;

namespace {

/// Calls visit(v) for the values from min to max by step, or, when the range spans 0, from 0
/// down to min and from 0 up to max; at most `budget` values each way. A step that is not a
/// positive finite number visits nothing.
template <typename Visit>
void ForEachAxisValue(double min, double max, double step, uint64_t budget, Visit visit) {
    // Written as a negated comparison so that a NaN step is refused too.
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max))
        return;
    // Lets the last value through when rounding carries it just past the end: 3 * 0.1 is slightly
    // more than 0.3, yet 0.3 must still be visited on an axis from 0 to 0.3.
    const double slack = step * 1e-9;
    // Counting outward from 0 keeps the values on multiples of step whatever min is: -7 to 12 by 5
    // visits 0 and -5, then 0, 5 and 10.
    if (min < 0 && max > 0) {
        for (uint64_t i = 0; i < budget; ++i) {
            const double v = -double(i) * step;
            if (v < min - slack)
                break;
            visit(v);
        }
        for (uint64_t i = 0; i < budget; ++i) {
            const double v = double(i) * step;
            if (v > max + slack)
                break;
            visit(v);
        }
        return;
    }
    for (uint64_t i = 0; i < budget; ++i) {
        // Computed from the index instead of by repeated addition, so rounding errors don't build
        // up along the axis.
        const double v = min + double(i) * step;
        if (v > max + slack)
            break;
        visit(v);
    }
}

// The longer of the horizontal and vertical extents, from which the callers derive their step
// budget. The subtraction is done in 64 bits so that far-apart coordinates cannot overflow it.
int64_t AxisPixels(DPoint p1, DPoint p2) {
    return std::max(std::llabs(int64_t(p2.x) - p1.x), std::llabs(int64_t(p2.y) - p1.y));
}

} // namespace

// Paints from back to front: the chart area, then the plot fill over it, then the border over
// that. A chart fill of kind 0 leaves the chart area unpainted. In 3-D only the back wall is drawn
// here; the floor and side wall come from the back pass of draw_axis_line.
void GDWChart::draw_chart_frame() {
    if (canvas == nullptr)
        return;
    if (chart.chart_fill.fill_kind != 0) {
        set_brush_from_area_format(&chart.chart_fill, true);
        DRect area = screen;
        (void)canvas->FillRect(&area, 0);
    }
    set_brush_from_area_format(&chart.plot_fill, true);
    if (!is_3d()) {
        DRect area = plot;
        (void)canvas->FillRect(&area, 0);
        set_pen_from_line_format(&chart.plot_border);
        (void)canvas->DrawRect(&area, 0);
        return;
    }
    // The back wall.
    const DPoint origin{plot.x, plot.y};
    projection.fill_rectangle(origin, depth, plot.width, plot.height, 0);
    set_pen_from_line_format(&chart.plot_border);
    projection.draw_rectangle(origin, depth, plot.width, plot.height, 0);
}

// Hands the previous clip back through `saved` so that the caller can restore it; without a canvas
// that is an empty rectangle.
void GDWChart::set_plot_area_clip_rect(DRect* saved) {
    *saved = DRect{};
    if (canvas == nullptr)
        return;
    (void)canvas->GetClipRect(saved);
    DRect clip = plot;
    if (is_3d()) {
        DPoint corner;
        projection.project_point(plot.x, plot.y, depth, &corner);
        // In 3-D the clip must also take in what the depth adds above and beside the front face.
        // With depth 40, z_offset 10 and dx 0.5 the reach is 25, so a plot 200 wide is clipped at
        // 225. The top moves up to the projected back corner while the bottom stays.
        const double reach = (double(depth) + projection.z_offset) * projection.dx;
        clip = DRect{plot.x, corner.y, Px(plot.width + reach),
                     Sub(int64_t(plot.y) + plot.height, corner.y)};
    }
    (void)canvas->SetClipRect(&clip);
}

// Gives the ends from left to right for a horizontal axis and from top to bottom for a vertical
// one. The tick and label code relies on this order: it takes p2.y as the place of the smallest
// value.
void GDWChart::get_axis_points(const gdw_chart_axis_t* axis, DPoint* p1, DPoint* p2,
                               bool at_zero) const {
    const int32_t bottom = Add(plot.y, plot.height);
    if (is_horizontal_axis(axis->id)) {
        int32_t y = bottom;
        // The shift comes from the offset of the other axis, and its sign differs by direction.
        // With the bottom at 300 an offset of -40 puts a horizontal axis at y 260; with plot.x at
        // 50 the same offset puts a vertical one at x 90.
        if (at_zero)
            y = Add(y, is_horizontal() ? category_offset : value_offset);
        *p1 = DPoint{plot.x, y};
        *p2 = DPoint{Add(plot.x, plot.width), y};
        return;
    }
    int32_t x = plot.x;
    if (at_zero)
        x = Sub(x, is_horizontal() ? value_offset : category_offset);
    *p1 = DPoint{x, plot.y};
    *p2 = DPoint{x, bottom};
}

void GDWChart::draw_chart_axes(gdw_chart_position_t position) {
    for (uint32_t i = 0; i < chart.axes.count; ++i) {
        gdw_chart_axis_t* axis = At<gdw_chart_axis_t>(&chart.axes, i);
        // Within the back pass the line goes first, because in 3-D it also fills the floor or side
        // wall, which would cover this axis's grid lines.
        if (axis->display & 0x04)
            draw_axis_line(axis, position);
        if (position == GDW_CHART_BACK && (axis->display & 0x03))
            draw_grid_lines(axis);
    }
}

// The back pass draws only in 3-D and stops after the floor or wall. Ticks, labels and the title
// belong to the front pass, so they are drawn once and lie over the series.
void GDWChart::draw_axis_line(gdw_chart_axis_t* axis, gdw_chart_position_t position) {
    if (canvas == nullptr)
        return;
    DPoint z1, z2, e1, e2;
    // z1 and z2 follow the axis at the other axis's zero, e1 and e2 the edge of the plot. The two
    // lines coincide when the offset is 0.
    get_axis_points(axis, &z1, &z2, true);
    get_axis_points(axis, &e1, &e2, false);
    if (position == GDW_CHART_BACK) {
        if (!is_3d())
            return;
        // The floor under a horizontal axis, the side wall along a vertical one.
        set_brush_from_area_format(&chart.plot_fill, true);
        const int32_t w = Sub(e2.x, e1.x), h = Sub(e2.y, e1.y);
        projection.fill_rectangle(e1, 0, w, h, depth);
        set_pen_from_line_format(&axis->line);
        projection.draw_rectangle(e1, 0, w, h, depth);
        projection.draw_line(z1, z2, depth, depth);
        return;
    }
    if (is_3d()) {
        set_brush_from_area_format(&chart.plot_fill, true);
        set_pen_from_line_format(&axis->line);
        projection.draw_line(e1, e2, 0, 0);
        projection.draw_line(z1, z2, 0, 0);
    } else {
        set_pen_from_line_format(&axis->line);
        (void)canvas->DrawLine(&z1, &z2);
    }
    // Only the category and value axes have a range here; an axis with a higher id gets its line
    // and nothing more.
    if (axis->id > GDW_AXIS_VALUE)
        return;
    const bool first = axis->id == GDW_AXIS_CATEGORY;
    const double min = first ? axis0_min : axis1_min;
    const double max = first ? axis0_max : axis1_max;
    const double major = first ? axis0_major : axis1_major;
    if (axis->ticks & 0x0C) {
        // An offset equal to the tick's length puts the tick on the left of a vertical axis or
        // above a horizontal one; 0 puts it on the right or below.
        const int32_t offset = (axis->ticks & 0x08) ? 3 : 0;
        draw_ticks(z1, z2, min, max, major, 3, offset);
        if (is_3d())
            draw_ticks(e1, e2, min, max, major, 3, offset);
    }
    if (axis->ticks & 0x03) {
        const int32_t offset = (axis->ticks & 0x02) ? 1 : 0;
        // Half the major step also lands on the major positions, so a major step of 10 gives short
        // ticks at 0, 5, 10 and so on.
        draw_ticks(z1, z2, min, max, major / 2, 1, offset);
        if (is_3d())
            draw_ticks(e1, e2, min, max, major / 2, 1, offset);
    }
    if (axis->ticks & 0x10) {
        if (is_3d())
            draw_axis_labels(axis, e1, e2, min, max, major);
        else
            draw_axis_labels(axis, z1, z2, min, max, major);
    }
    // The text is ours once fetched, so it is freed at the end even when the font cannot be set.
    uint16_t* title = nullptr;
    if (get_str_from_chart_text(&axis->title, &title) != kResultOk || title == nullptr)
        return;
    if (set_font(axis_title_size, true) == kResultOk) {
        if (is_horizontal_axis(axis->id)) {
            // Halfway between the bottom of the inner area and the bottom of the body: 260 and 300
            // give 280.
            const int64_t y = (int64_t(inner.y) + inner.height + body.y + body.height) / 2;
            draw_string_aligned(title, DPoint{Add(plot.x, plot.width / 2), Add(y, 0)},
                                axis_title_size, 1, 1, plot.width);
        } else {
            // Lies 57.5% of the way from the body's left edge to the inner area: about 23 pixels
            // into a gap of 40.
            const int32_t x = Px(body.x + (double(inner.x) - body.x) * 1.15 * 0.5);
            draw_string_vertical(title, DPoint{x, Add(plot.y, plot.height / 2)}, axis_title_size, 1,
                                 plot.height);
        }
    }
    std::free(title);
}

void GDWChart::draw_ticks(DPoint p1, DPoint p2, double min, double max, double step, int32_t length,
                          int32_t offset) {
    // An empty range would make the division by span below fail.
    if (canvas == nullptr || max == min)
        return;
    const bool vertical = p1.x == p2.x;
    // A unit step across the axis: ticks run sideways on a vertical axis and up or down on a
    // horizontal one.
    const int32_t px = vertical ? 1 : 0, py = vertical ? 0 : 1;
    const double span = max - min;
    ForEachAxisValue(min, max, step, StepBudget(AxisPixels(p1, p2)), [&](double v) {
        // One formula serves both directions, because the coordinate across the axis is equal at
        // both ends and stays constant. Pixel rows grow downward, so y is measured back from p2:
        // with p1.y 100, p2.y 300 and a range of 0 to 100, the value 25 falls at 300 - 200 * 0.25
        // = 250.
        const double t = (v - min) / span;
        const double x = p1.x + (double(p2.x) - p1.x) * t;
        const double y = p2.y - (double(p2.y) - p1.y) * t;
        DPoint a{Px(x - offset * px), Px(y - offset * py)};
        DPoint b{Add(a.x, int64_t(length) * px), Add(a.y, int64_t(length) * py)};
        (void)canvas->DrawLine(&a, &b);
    });
}

void GDWChart::draw_grid_lines(gdw_chart_axis_t* axis) {
    if (canvas == nullptr || axis->id > GDW_AXIS_VALUE)
        return;
    const bool first = axis->id == GDW_AXIS_CATEGORY;
    const double min = first ? axis0_min : axis1_min;
    const double max = first ? axis0_max : axis1_max;
    double step = first ? axis0_major : axis1_major;
    if (axis->display == 2)
        step /= 2;
    // The loops below don't go through ForEachAxisValue, so the step and range are tested here.
    // Testing the difference also catches two finite limits whose distance overflows.
    if (!(step > 0) || !std::isfinite(step) || max == min || !std::isfinite(max - min))
        return;
    set_pen_from_line_format(&axis->line);
    const bool horizontal = is_horizontal_axis(axis->id);
    const int32_t bottom = Add(plot.y, plot.height);
    const int64_t pixels = horizontal ? plot.width : plot.height;
    // Ties the number of lines to the pixels available, so a tiny step cannot keep the loops
    // running.
    const uint64_t budget = StepBudget(pixels);
    auto line = [&](double v) {
        const double t = (v - min) / (max - min);
        DPoint a, b;
        if (horizontal) {
            const int32_t x = Px(plot.x + plot.width * t);
            a = DPoint{x, bottom};
            b = DPoint{x, plot.y};
        } else {
            // Uses the same mapping as draw_ticks, so grid lines meet their ticks.
            const int32_t y = Px(bottom - plot.height * t);
            a = DPoint{plot.x, y};
            b = DPoint{Add(plot.x, plot.width), y};
        }
        if (is_3d()) {
            // Along the floor or side wall, then across the back wall.
            projection.draw_line(a, a, 0, depth);
            projection.draw_line(a, b, depth, depth);
        } else {
            (void)canvas->DrawLine(&a, &b);
        }
    };
    // Counting starts at 1 in both directions: -10 to 20 by 10 draws -10, then 10 and 20.
    if (min < 0) {
        // None at 0, where the other axis lies.
        for (uint64_t i = 1; i <= budget && -double(i) * step >= min; ++i)
            line(-double(i) * step);
        for (uint64_t i = 1; i <= budget && double(i) * step <= max; ++i)
            line(double(i) * step);
        return;
    }
    // With min 0 and step 10 the first line is at 10, not on the axis itself; with min 20 it is at
    // 20.
    const double start = std::max(step, min);
    for (uint64_t i = 0; i < budget && start + double(i) * step <= max; ++i)
        line(start + double(i) * step);
}

// Only the coordinates along the axis are taken from p1 and p2. Across it, labels keep to the
// plot's bottom or left edge even when the axis line has moved to zero.
void GDWChart::draw_axis_labels(gdw_chart_axis_t* axis, DPoint p1, DPoint p2, double min,
                                double max, double step) {
    if (canvas == nullptr || step == 0 || max == min)
        return;
    (void)set_font(axis_label_size, false);
    // draw_label narrows the clip to one cell for each label, so the clip found here is put back
    // at the end.
    DRect saved{};
    (void)canvas->GetClipRect(&saved);
    const bool category = axis_value_type(axis) == 3;
    // To draw_label a number of 0 means no number, so the first label of a scatter chart gets its
    // text from get_axis_label, while the other kinds count from 1.
    if (category)
        label_counter = chart.kind == GDW_CHART_FAMILY_SCATTER ? 0 : 1;
    const bool horizontal = is_horizontal_axis(axis->id);
    const double span = max - min;
    // Category labels of bar and line charts sit in the middle of their category.
    const bool centred = axis->id == GDW_AXIS_CATEGORY && (chart.kind == GDW_CHART_FAMILY_BAR ||
                                                           chart.kind == GDW_CHART_FAMILY_LINE);
    const int32_t screen_bottom = Add(body.y, body.height);
    ForEachAxisValue(min, max, step, StepBudget(AxisPixels(p1, p2)), [&](double v) {
        const double t = (v - min) / span;
        DPoint point;
        DRect cell;
        if (horizontal) {
            // The pixels one step covers: a range of 0 to 4 by 1 over 400 pixels gives cells of
            // 100. Centring moves the label for 0 to pixel 50 and the one for 4 to 450, past the
            // end, where the test below drops it. Five values thus leave four labels.
            const double cellWidth = (double(p2.x) - p1.x) * step / span;
            point = DPoint{Px(p1.x + (double(p2.x) - p1.x) * t), Add(plot.y, plot.height)};
            if (centred)
                point.x = Add(point.x, Px(cellWidth / 2));
            cell = DRect{Px(point.x - cellWidth / 2), point.y, Px(cellWidth),
                         Sub(screen_bottom, point.y)};
            if (point.x > p2.x)
                return;
        } else {
            const double cellHeight = (double(p2.y) - p1.y) * step / span;
            point = DPoint{Sub(plot.x, 4), Px(p2.y - (double(p2.y) - p1.y) * t)};
            // Toward the axis's end, as on a horizontal axis, so that each label sits beside
            // its own category and none falls past the last.
            if (centred)
                point.y = Sub(point.y, Px(cellHeight / 2));
            cell = DRect{body.x, Px(point.y - cellHeight / 2), Sub(plot.x, body.x), Px(cellHeight)};
            // p1.y is the top. With the axis from 100 to 300 and cells of 50, a centred fourth
            // step would land at 75 and is dropped, without advancing the counter.
            if (point.y < p1.y)
                return;
        }
        draw_label(axis->id, v, point, cell, category ? label_counter : 0);
        if (category)
            ++label_counter;
    });
    // Takes back the increment after the last label, so the counter is left at the last number
    // used: three labels counted from 1 leave 3.
    if (category)
        --label_counter;
    (void)canvas->SetClipRect(&saved);
}

// Leaves the clip set to the label's cell; draw_axis_labels restores it after the last label.
void GDWChart::draw_label(uint32_t axis, double v, DPoint point, DRect clip, uint32_t number) {
    if (canvas == nullptr)
        return;
    DRGBValue black{};
    (void)canvas->SetForegroundColor(&black);
    // get_axis_label needs a first series to work from, so with none no label is drawn, numbered
    // or not.
    if (series_count() == 0)
        return;
    // The copy below tests no bounds. A 32-bit number can have 10 digits, so kChartLabelMax must
    // not fall below 10; the extra element holds the closing zero.
    uint16_t text[kChartLabelMax + 1];
    if (number != 0) {
        const std::u16string digits = [&] {
            std::u16string s;
            // Digits come out lowest first and are put in front: 120 gives 0, then 20, then 120.
            // For 0 the loop would yield an empty text, but 0 never gets here.
            for (uint32_t n = number; n != 0; n /= 10)
                s.insert(s.begin(), char16_t(u'0' + n % 10));
            return s;
        }();
        std::copy(digits.begin(), digits.end(), text);
        text[digits.size()] = 0;
    } else {
        get_axis_label(series_at(0), axis, v, text);
    }
    (void)canvas->SetClipRect(&clip);
    if (is_horizontal_axis(axis))
        draw_string_aligned(text, point, axis_label_size, 1, 0, 0);
    else
        draw_string_aligned(text, point, axis_label_size, 2, 1, 0);
}

void GDWChart::draw_chart_title() {
    if (canvas == nullptr)
        return;
    // The font is set before the text is fetched, so this early return has nothing to free.
    if (set_font(title_size, true) != kResultOk)
        return;
    uint16_t* title = nullptr;
    if (get_str_from_chart_text(&chart.title, &title) != kResultOk || title == nullptr)
        return;
    int32_t top = plot.y;
    if (is_3d() && chart.kind != GDW_CHART_FAMILY_PIE) {
        DPoint corner;
        // The back wall's top edge can project higher than the plot's own, so the title is placed
        // against the projected corner.
        projection.project_point(plot.x, plot.y, depth, &corner);
        top = corner.y;
    }
    // A legend at the top stands between the title and the plot.
    if (chart.legend_position == GDW_LEGEND_TOP && legend.height > 0)
        top = std::min(top, legend.y);
    // Centred across the screen area and halfway between its top and `top`: 0 and 60 give 30.
    const DPoint at{Add(screen.x, screen.width / 2), Add((int64_t(screen.y) + top) / 2, 0)};
    draw_string_aligned(title, at, title_size, 1, 1, screen.width);
    std::free(title);
}
