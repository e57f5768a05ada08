// Chart layout and axis scaling: the values as a chart shows them (stacks, percentages), each
// axis's limits, tick step and pixel scale, the label texts, the fitted font sizes and the
// rectangles of the title, axis titles, labels and plot.
#include "sheet/engine/chart-render.h"

#include "graphics/canvas.h"
#include "sheet/core/base/format-print.h"
#include "sheet/engine/chart-draw-imp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace chartdraw;

namespace {

/// Pixels one major step must span at least.
constexpr double kMinPixelsPerStep = 30;

/// ASCII into a zero-terminated UTF-16 buffer of cap + 1 units.
void LayoutAscii(const char* ascii, size_t n, uint16_t* out, uint32_t cap) {
    // Anything past cap units is cut, and the terminator then lands at out[cap], the last unit of
    // the buffer.
    const size_t m = std::min<size_t>(n, cap);
    for (size_t i = 0; i < m; ++i)
        out[i] = uint16_t(uint8_t(ascii[i]));
    out[m] = 0;
}

// Writes v and then suffix. The longest int64_t takes 20 characters, which leaves 28 of the 48
// bytes for the suffix; it is appended without a check, so it must stay as short as the "%" and ""
// passed here.
void LayoutInteger(int64_t v, const char* suffix, uint16_t* out, uint32_t cap) {
    char buffer[48];
    auto r = std::to_chars(buffer, buffer + 32, v);
    for (const char* c = suffix; *c != 0; ++c)
        *r.ptr++ = *c;
    LayoutAscii(buffer, size_t(r.ptr - buffer), out, cap);
}

/// printf's "%.2f" (fixed) or "%.2g" (general) without a locale.
void LayoutReal(double v, bool general, uint16_t* out, uint32_t cap) {
    // Sized for the fixed form: the largest finite double has 309 digits before the point, and a
    // sign, the point and two decimals bring it to 313 characters.
    char buffer[400];
    auto r = general
                 ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 2)
                 : std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    // A failed conversion gives an empty label instead of a partly written one.
    if (r.ec != std::errc()) {
        out[0] = 0;
        return;
    }
    LayoutAscii(buffer, size_t(r.ptr - buffer), out, cap);
}

// The copy comes from malloc and belongs to the caller, who releases it with std::free. Null means
// that the allocation failed.
uint16_t* LayoutCopy(const uint16_t* text) {
    const uint32_t n = TextLength(text, kChartTextMax);
    auto* copy = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    if (copy != nullptr) {
        std::memcpy(copy, text, n * sizeof(uint16_t));
        copy[n] = 0;
    }
    return copy;
}

// Bit 0x01 marks the minimum as automatic. A stored minimum that is NaN or infinite is treated the
// same way, so the layout works one out from the data instead of scaling by it.
bool AutomaticMinimum(const gdw_chart_axis_t* axis) {
    return (axis->scale_flags & 0x01) != 0 || !std::isfinite(axis->minimum);
}
// Bit 0x02 does for the maximum what bit 0x01 does for the minimum.
bool AutomaticMaximum(const gdw_chart_axis_t* axis) {
    return (axis->scale_flags & 0x02) != 0 || !std::isfinite(axis->maximum);
}

} // namespace

// ---- Values as shown ----

bool GDWChart::positive_values_only() const {
    // Where this holds, sum_series_vals and sum_all_values add magnitudes: -20 and 30 make 50, not
    // 10. Shares of a whole need this, since parts of opposite sign would otherwise cancel and
    // shrink the total.
    return chart.kind == GDW_CHART_FAMILY_PIE || is_percent() ||
           (is_3d() && is_stacked() && chart.kind == GDW_CHART_FAMILY_AREA);
}

bool GDWChart::has_data_to_draw() const {
    // The presence of a values array is what counts; its length is not looked at.
    for (uint32_t s = 0; s < series_count(); ++s)
        if (values_of(series_at(s), GDW_CHART_ROLE_VALUES) != nullptr)
            return true;
    return false;
}

// Adds the values at point p of series 0 up to and including last. A series without values, or too
// short to reach p, adds nothing.
double GDWChart::sum_series_vals(uint32_t last, uint16_t role, uint32_t p) {
    const bool magnitudes = positive_values_only();
    // Widened to 64 bits so that last + 1 cannot wrap to 0, then capped at the series count. That
    // cap is why get_value can pass series_count() itself to ask for the total.
    const uint32_t end = std::min<uint64_t>(uint64_t(last) + 1, series_count());
    double sum = 0;
    for (uint32_t s = 0; s < end; ++s) {
        const xls_array* values = values_of(series_at(s), role);
        if (values == nullptr || p >= values->count)
            continue;
        const double v = ChartNumber(At<xls_basic_value_t>(values, p));
        sum += magnitudes ? std::fabs(v) : v;
    }
    return sum;
}

// Gives the height at which a point is shown. With values 10, 30 and 40 in a stacked percentage
// chart, series 1 first gets 10 + 30 = 40, and of the total 80 that is 50. A stacked chart reads
// the values role whatever role is asked for.
double GDWChart::get_value(uint32_t s, uint32_t p, uint16_t role) {
    double v = 0;
    if (is_stacked()) {
        v = sum_series_vals(s, GDW_CHART_ROLE_VALUES, p);
    } else {
        const xls_array* values = values_of(series_at(s), role);
        if (values != nullptr && p < values->count)
            v = ChartNumber(At<xls_basic_value_t>(values, p));
    }
    if (is_percent()) {
        const double total = sum_series_vals(series_count(), GDW_CHART_ROLE_VALUES, p);
        // In a percentage chart the total is made of magnitudes, so 0 means every value at this
        // point is zero; v is left alone and the division is avoided.
        if (total != 0)
            v = v * 100 / total;
    }
    return v;
}

// A pie shows one series, so its total takes in series 0 alone; other charts add up all their
// series.
double GDWChart::sum_all_values() {
    const bool magnitudes = positive_values_only();
    const uint32_t n =
        chart.kind == GDW_CHART_FAMILY_PIE ? std::min(1u, series_count()) : series_count();
    double sum = 0;
    for (uint32_t s = 0; s < n; ++s) {
        const xls_array* values = values_of(series_at(s), GDW_CHART_ROLE_VALUES);
        for (uint32_t p = 0; values != nullptr && p < values->count; ++p) {
            const double v = ChartNumber(At<xls_basic_value_t>(values, p));
            sum += magnitudes ? std::fabs(v) : v;
        }
    }
    // A sum that overflowed or met a NaN comes back as 0, which leaves a caller that divides by it
    // one case to test.
    return std::isfinite(sum) ? sum : 0;
}

// ---- Axis types and limits ----

bool GDWChart::is_horizontal_axis(uint32_t id) const {
    // The two axes trade places when is_horizontal() holds: the value axis then runs across and
    // the category axis runs upright.
    return (id == GDW_AXIS_CATEGORY && !is_horizontal()) ||
           (id == GDW_AXIS_VALUE && is_horizontal());
}

// Type 3 counts positions, type 1 shows whole numbers and type 2 allows fractions. The tick steps,
// the limits and the label texts all branch on this answer.
uint32_t GDWChart::axis_value_type(gdw_chart_axis_t* axis) {
    // The answer is kept in the axis after the first call. setup_display writes 0 there before
    // each layout, otherwise changed values would still be shown under the old type.
    if (axis->value_type >= 1 && axis->value_type <= 3)
        return axis->value_type;
    const uint32_t id = axis->id;
    const uint32_t kind = chart.kind;
    uint32_t type = 3;
    if (id == GDW_AXIS_CATEGORY && (kind == GDW_CHART_FAMILY_BAR || kind == GDW_CHART_FAMILY_LINE ||
                                    kind == GDW_CHART_FAMILY_AREA)) {
        type = 3;
    } else if (id == GDW_AXIS_VALUE && is_percent()) {
        type = 1;
    } else {
        // The value axis of a scatter chart starts at 2, so the scan below is skipped for it.
        // Other axes start at 3 and stay there when no number is found, as with categories that
        // are all text.
        type = id == GDW_AXIS_VALUE && kind == GDW_CHART_FAMILY_SCATTER ? 2 : 3;
        if (id <= GDW_AXIS_VALUE) {
            const uint16_t role =
                id == GDW_AXIS_CATEGORY ? GDW_CHART_ROLE_CATEGORIES : GDW_CHART_ROLE_VALUES;
            for (uint32_t s = 0; s < series_count() && type != 2; ++s) {
                const xls_array* values = values_of(series_at(s), role);
                // One fraction settles the type for the whole axis: 1, 2, 2.5 goes through type 1
                // twice and ends at type 2, which also stops the loop over the series. Text cells
                // leave the type as it is.
                for (uint32_t p = 0; values != nullptr && p < values->count; ++p) {
                    const xls_basic_value_t* v = At<xls_basic_value_t>(values, p);
                    if (v->kind == XLS_BASIC_DOUBLE) {
                        if (v->number != std::trunc(v->number)) {
                            type = 2;
                            break;
                        }
                        type = 1;
                    } else if (v->kind == XLS_BASIC_INTEGER) {
                        type = 1;
                    }
                }
            }
        }
    }
    axis->value_type = type;
    return type;
}

// A chart without this axis is treated as having categories there.
bool GDWChart::is_category_axis(uint32_t id) {
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(id));
    return axis == nullptr || axis_value_type(axis) == 3;
}

// Finds the limits of the data before any rounding to tick steps; get_axis_range does that
// afterwards. A missing axis, or one other than category and value, gets 0 to 1.
void GDWChart::get_axis_limits(uint32_t id, double* min, double* max) {
    *min = 0;
    *max = 1;
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(id));
    if (axis == nullptr || id > GDW_AXIS_VALUE)
        return;
    // Positions run from 1 to the length of the longest series. With no values at all both limits
    // are 1, and axis_tick_rounding answers that empty range with a step of 1.
    if (axis_value_type(axis) == 3) {
        uint32_t most = 1;
        for (uint32_t s = 0; s < series_count(); ++s) {
            const xls_array* values = values_of(series_at(s), GDW_CHART_ROLE_VALUES);
            if (values != nullptr)
                most = std::max(most, values->count);
        }
        *min = 1;
        *max = most;
        return;
    }
    // Two fixed, finite limits need no look at the data. If either is automatic, the scan runs and
    // the fixed one replaces its result at the end.
    if (!AutomaticMinimum(axis) && !AutomaticMaximum(axis)) {
        *min = axis->minimum;
        *max = axis->maximum;
        return;
    }
    const uint16_t role =
        id == GDW_AXIS_CATEGORY ? GDW_CHART_ROLE_CATEGORIES : GDW_CHART_ROLE_VALUES;
    double lo = 0, hi = 0;
    bool any = false;
    // Percentages span 0 to 100. A single negative value in any series opens the lower half down
    // to -100, and lo then ends the search.
    if (is_percent() && id == GDW_AXIS_VALUE) {
        hi = 100;
        any = true;
        for (uint32_t s = 0; s < series_count() && lo == 0; ++s) {
            const xls_array* values = values_of(series_at(s), role);
            for (uint32_t p = 0; values != nullptr && p < values->count; ++p)
                if (ChartNumber(At<xls_basic_value_t>(values, p)) < 0) {
                    lo = -100;
                    break;
                }
        }
    } else if (is_stacked()) {
        // The first series decides how many points are stacked, so without its values there is
        // nothing to measure.
        const xls_array* first = values_of(series_at(0), role);
        if (first == nullptr) {
            *min = 0;
            *max = 1;
            return;
        }
        const bool magnitudes = is_3d() && chart.kind == GDW_CHART_FAMILY_AREA;
        for (uint32_t p = 0; p < first->count; ++p) {
            // Positive and negative values pile up on opposite sides of zero. A point with 5, -3
            // and 4 reaches from -3 to 9, whereas a plain sum would give 6 and cut off both ends.
            // Both piles start at 0, so a stacked range contains zero.
            double positive = 0, negative = 0;
            for (uint32_t s = 0; s < series_count(); ++s) {
                const xls_array* values = values_of(series_at(s), role);
                if (values == nullptr || p >= values->count)
                    continue;
                double v = ChartNumber(At<xls_basic_value_t>(values, p));
                if (magnitudes)
                    v = std::fabs(v);
                (v < 0 ? negative : positive) += v;
            }
            // The first point sets both limits outright; later points can widen them but not
            // narrow them.
            lo = any ? std::min(lo, negative) : negative;
            hi = any ? std::max(hi, positive) : positive;
            any = true;
        }
    } else {
        for (uint32_t s = 0; s < series_count(); ++s) {
            const xls_array* values = values_of(series_at(s), role);
            for (uint32_t p = 0; values != nullptr && p < values->count; ++p) {
                const xls_basic_value_t* value = At<xls_basic_value_t>(values, p);
                // Text cells have no place on a numeric scale and must not move its limits.
                if (value->kind == XLS_BASIC_STRING)
                    continue;
                const double v = ChartNumber(value);
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
        }
    }
    *min = AutomaticMinimum(axis) ? (any ? lo : 0) : axis->minimum;
    // An automatic maximum does not fall below zero: data from -8 to -3 gives the limits -8 to 0.
    // Without any data the range is 0 to 1.
    if (AutomaticMaximum(axis))
        *max = any ? std::max(hi, 0.0) : 1;
    else
        *max = axis->maximum;
    // Sums of very large values can overflow, and a NaN can come in with the data; both fall back
    // to 0 to 1.
    if (!std::isfinite(*min) || !std::isfinite(*max)) {
        *min = 0;
        *max = 1;
    }
    // A single value would leave a range of zero, which cannot be scaled or divided into steps: 5
    // to 5 becomes 5 to 6.
    if (*min == *max)
        *max += 1;
}

// ---- Tick steps and ranges ----

double GDWChart::axis_tick_rounding(gdw_chart_axis_t* axis, double a, double range) {
    // Turns the raw step a into a rounder one for the given range. Positions step by one, and so
    // does a range that is zero or not finite.
    if (range == 0 || axis_value_type(axis) == 3 || !std::isfinite(a) || !std::isfinite(range))
        return 1;
    double step = a;
    if (a > 7.5) {
        // The step is cut to a multiple of a nearby power of ten, or raised to that power when a
        // is smaller. For a = 23, k is 1, m is 10 and the step is 20. For a = 47, k is 2 and the
        // step rises to 100; over a range of 235 that leaves fewer than 4 steps, so it is halved
        // to 50.
        const double k = std::trunc(std::max(1.0, std::log10(a) + 0.5));
        const double m = std::pow(10.0, k);
        step = std::max(m, a - std::fmod(std::trunc(a), m));
        // A step halves at most a few dozen times before range / step reaches 4.
        for (int i = 0; i < 64 && range / step < 4; ++i)
            step /= 2;
    } else if (a > 3) {
        // In this branch the result is 5: a raw step of 4 is raised to it and one of 7 is cut down
        // to it. Steps of 3 or less are kept as they are.
        step = std::max(5.0, a - std::fmod(a, 5.0));
    }
    // An axis of whole numbers needs whole steps, or neighbouring ticks could show the same label.
    // A step of 2.4 becomes 2, and one of 0.4 becomes 1 and not 0.
    if (axis_value_type(axis) == 1 && step != std::floor(step))
        step = step >= 0 ? std::max(1.0, std::floor(step)) : std::min(-1.0, std::floor(step));
    return step;
}

// A fixed, finite unit is used as given, even if its ticks are crowded. Bit 0x08 marks the unit as
// automatic; it is then worked out from the range and from the plot's size in pixels, so plot must
// be set before the call.
double GDWChart::get_axis_major_tick_inc(gdw_chart_axis_t* axis, double range) {
    if ((axis->scale_flags & 0x08) == 0 && std::isfinite(axis->major_unit))
        return axis->major_unit;
    // A fifth of the range is the starting point, which gives about five steps before rounding.
    const double rounded = axis_tick_rounding(axis, range / 5, range);
    double step = rounded;
    if (axis_value_type(axis) != 3 && rounded > 0 && range > 0) {
        // The pixels are counted along the axis's own direction, which depends on whether the
        // chart lies on its side.
        const double length = is_horizontal_axis(axis->id) ? plot.width : plot.height;
        // Whole multiples of the rounded step until a step spans 30 pixels; on a plot without
        // length no step does, and the rounded one stays.
        if (length > 0 && length * step / range < kMinPixelsPerStep) {
            // On a plot 100 pixels long with range 100 and rounded step 20, a step spans 20
            // pixels. times is ceil(1.5) = 2, candidate starts at 20, and one pass of the loop
            // makes it 40, which spans 40 pixels.
            const double times = std::ceil(kMinPixelsPerStep * range / (length * rounded));
            // Starting one multiple low lets the loop stop at the first multiple that is wide
            // enough; its further passes make up for rounding in the division.
            double candidate = rounded * std::max(1.0, times - 1);
            for (int i = 0; i < 3 && length * candidate / range < kMinPixelsPerStep; ++i)
                candidate += rounded;
            if (std::isfinite(candidate))
                step = candidate;
        }
    }
    // Kept in the axis beside the limits that get_axis_range stores there. While bit 0x08 is set,
    // the next call works it out afresh.
    axis->major_unit = step;
    return step;
}

// Settles the final limits, the major step and the pixels per unit of one axis. Automatic limits
// are also written back to the axis, so the chart model changes here, not just the output
// arguments.
void GDWChart::get_axis_range(uint32_t id, double* scale, double* min, double* max, double* major) {
    *scale = 1;
    *min = *max = *major = 0;
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(id));
    if (axis == nullptr)
        return;
    double lo = 0, hi = 1;
    get_axis_limits(id, &lo, &hi);
    // The axis starts at zero unless the data lie in a narrow band away from it.
    const double spread = Div(hi - lo, hi);
    // Limits of 50 to 100 have a spread of 0.5 and start at 0, while 90 to 100 has a spread of 0.1
    // and keeps 90. Positions 1 to 5 have a spread of 0.8, so a category axis starts at 0 as well.
    if ((spread > 0.2 || spread == 0) && lo > 0)
        lo = 0;
    // The step is needed before the limits, which are rounded to whole steps of it. The range it
    // gets already includes the move to zero.
    const double step = get_axis_major_tick_inc(axis, hi - lo);
    const bool usable = step != 0 && std::isfinite(step);
    if (AutomaticMinimum(axis)) {
        // Down to a whole step, whatever the sign: rounding a positive minimum up would put
        // the smallest values below the axis.
        axis->minimum = usable ? step * std::floor(lo / step) : lo;
    }
    if (AutomaticMaximum(axis)) {
        // Numeric axes get up to one extra step above the highest value: with hi = 95 and step 20,
        // ceil(1 + 4.75) * 20 is 120. Positions get none, so five categories end at 5.
        const double k = axis_value_type(axis) != 3 && hi != 0 ? 1 : 0;
        double top = hi;
        if (usable)
            top = step * (hi < 0 ? std::floor(k + hi / step) : std::ceil(k + hi / step));
        axis->maximum = std::max(top, 0.0);
    }
    // Rounding very large limits can overflow, so both are tested once more before the scale is
    // derived from them.
    if (!std::isfinite(axis->minimum))
        axis->minimum = 0;
    if (!std::isfinite(axis->maximum))
        axis->maximum = axis->minimum + 1;
    *major = step;
    *min = axis->minimum;
    *max = axis->maximum;
    // The same choice of direction as in is_horizontal_axis: the category axis takes the height of
    // the plot when the chart lies on its side.
    const double length = id == GDW_AXIS_CATEGORY ? (is_horizontal() ? plot.height : plot.width)
                                                  : (is_horizontal() ? plot.width : plot.height);
    // The scale is pixels per axis unit: 240 pixels over 0 to 120 give 2. A span too small to
    // divide by leaves it at 1.
    if (std::fabs(*max - *min) >= 1e-6 && id <= GDW_AXIS_VALUE)
        *scale = Div(length, *max - *min);
}

// Brings the scales and offsets in line with the current plot rectangle. It must run again after
// each change to plot, as setup_display does once it has made room for the depth.
void GDWChart::recalc_chart_scales() {
    get_axis_range(GDW_AXIS_CATEGORY, &category_scale, &axis0_min, &axis0_max, &axis0_major);
    get_axis_range(GDW_AXIS_VALUE, &value_scale, &axis1_min, &axis1_max, &axis1_major);
    // The offsets say where the axis minimum lies in pixels from zero: a minimum of -20 at 2
    // pixels per unit gives -40.
    value_offset = Px(axis1_min * value_scale);
    category_offset = Px(axis0_min * category_scale);
}

// The depth is the width of one category, divided among the series unless they are stacked. With
// 60 pixels per category and three series it is 20. It reads category_scale, so
// recalc_chart_scales comes first.
void GDWChart::calc_chart_depth() {
    // Half the plot's width is the ceiling; with a single wide category the depth could otherwise
    // exceed the plot.
    int64_t d = std::min<int64_t>(plot.width / 2, Px(category_scale));
    if (!is_stacked() && series_count() != 0)
        d /= series_count();
    depth = int32_t(std::max<int64_t>(d, 0));
}

// ---- Labels ----

void GDWChart::get_axis_label(const gdw_chart_series_t* series, uint32_t axis_id, double v,
                              uint16_t* text) {
    text[0] = 0;
    // With text categories v is an index from 0. An index outside the list, or a cell that is not
    // text, leaves the label empty; no number is put in its place.
    if (series != nullptr && series->category_text && axis_id == GDW_AXIS_CATEGORY) {
        const xls_array* categories = values_of(series, GDW_CHART_ROLE_CATEGORIES);
        const int32_t i = Px(v);
        if (categories != nullptr && i >= 0 && uint32_t(i) < categories->count) {
            const xls_basic_value_t* c = At<xls_basic_value_t>(categories, uint32_t(i));
            if (c->kind == XLS_BASIC_STRING && c->string != nullptr) {
                const uint32_t n = TextLength(c->string, kChartLabelMax);
                std::memcpy(text, c->string, n * sizeof(uint16_t));
                text[n] = 0;
            }
        }
        return;
    }
    if (is_percent() && axis_id == GDW_AXIS_VALUE) {
        LayoutInteger(Px(v), "%", text, kChartLabelMax);
        return;
    }
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(axis_id));
    const uint32_t type = axis != nullptr ? axis_value_type(axis) : 3;
    if (type == 3 || type == 1) {
        // Category positions count from 0 but are shown from 1, so position 0 reads "1". On a
        // scatter chart the category axis carries real numbers, which must not be shifted.
        const bool numbered =
            axis_id == GDW_AXIS_CATEGORY && chart.kind != GDW_CHART_FAMILY_SCATTER;
        LayoutInteger(int64_t(Px(v)) + (numbered ? 1 : 0), "", text, kChartLabelMax);
        return;
    }
    if (axis != nullptr && axis->number_format != nullptr) {
        const bool date1904 = callbacks.use_xls_1904_dates != nullptr &&
                              callbacks.use_xls_1904_dates(callbacks.context) != 0;
        DRGBValue colour{};
        static_assert(kXlsFormattedMax <= kChartLabelMax);
        const uint32_t n =
            xls_print_formatted_number(v, date1904, locale, axis->number_format, text, &colour);
        // The terminator goes at the reported length, capped at kXlsFormattedMax; the
        // static_assert above keeps that index inside the label buffer.
        text[std::min(n, kXlsFormattedMax)] = 0;
        return;
    }
    // Large numbers get two significant digits to keep the label short: 1234567 is shown as
    // "1.2e+06".
    if (std::fabs(v) > 100000) {
        LayoutReal(v, true, text, kChartLabelMax);
        return;
    }
    // A fraction below a twentieth of the whole part is dropped: 20.5 is shown as "20", but 2.5 as
    // "2.50". Values between -1 and 1 have no whole part to compare with and keep two decimals.
    const double whole = std::trunc(v), fraction = v - whole;
    if (whole != 0 && std::fabs(fraction / whole) < 0.05)
        LayoutInteger(int64_t(whole), "", text, kChartLabelMax);
    else
        LayoutReal(v, false, text, kChartLabelMax);
}

void GDWChart::get_value_label(const gdw_chart_series_t* series, uint32_t axis_id,
                               const xls_basic_value_t* value, double v, uint32_t size,
                               uint16_t* text) {
    (void)series;
    text[0] = 0;
    // A number in the cell replaces v, and text that is not empty becomes the label itself, cut to
    // size. An empty string falls through and labels v, while any other kind of cell leaves the
    // label empty.
    if (value != nullptr) {
        switch (value->kind) {
        case XLS_BASIC_DOUBLE:
        case XLS_BASIC_INTEGER:
            v = ChartNumber(value);
            break;
        case XLS_BASIC_STRING:
            if (value->string != nullptr && value->string[0] != 0) {
                const uint32_t n = TextLength(value->string, size);
                std::memcpy(text, value->string, n * sizeof(uint16_t));
                text[n] = 0;
                return;
            }
            break;
        default:
            return;
        }
    }
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(axis_id));
    // The formatter is not told the size of the buffer, so it is used only when text can hold its
    // longest result.
    if (axis != nullptr && axis->number_format != nullptr && size >= kXlsFormattedMax) {
        const bool date1904 = callbacks.use_xls_1904_dates != nullptr &&
                              callbacks.use_xls_1904_dates(callbacks.context) != 0;
        DRGBValue colour{};
        const uint32_t n =
            xls_print_formatted_number(v, date1904, locale, axis->number_format, text, &colour);
        text[std::min(n, kXlsFormattedMax)] = 0;
        return;
    }
    const uint32_t type = axis != nullptr ? axis_value_type(axis) : 3;
    // Unlike get_axis_label, this adds no 1 to a category: the number is shown as it comes, which
    // is why an automatic title passes 1.0 for the first one.
    if (type == 3 || type == 1)
        LayoutInteger(Px(v), "", text, size);
    else
        LayoutReal(v, false, text, size);
}

// Gives the text a title shows, as a malloc copy that the caller frees. An automatic title is
// taken from the first series: its first category if the flag asks for that, otherwise its name.
ResultCode GDWChart::get_str_from_chart_text(const gdw_chart_text_t* title, uint16_t** out) {
    *out = nullptr;
    const uint16_t* source = nullptr;
    // One unit more than the 512 passed as size below, for the terminator. It lives on the stack,
    // so its text has to be copied before the function returns.
    uint16_t label[513];
    if (title->flags & GDW_CHART_TEXT_AUTOMATIC) {
        // An automatic title has nothing to draw on without a series, and that is reported as a
        // failure, unlike a title that simply has no text.
        if (series_count() == 0)
            return kErrFailed;
        const gdw_chart_series_t* first = series_at(0);
        if (title->flags & GDW_CHART_TEXT_SHOWS_CATEGORY) {
            const xls_array* categories = values_of(first, GDW_CHART_ROLE_CATEGORIES);
            if (categories != nullptr && categories->count > 0)
                get_value_label(first, GDW_AXIS_CATEGORY, At<xls_basic_value_t>(categories, 0), 1.0,
                                512, label);
            else
                LayoutAscii("1", 1, label, 512);
            source = label;
        } else {
            source = first->title.text;
        }
    } else {
        source = title->text;
    }
    // No text is a success with *out left null, so callers must test the pointer as well as the
    // result.
    if (source == nullptr)
        return kResultOk;
    *out = LayoutCopy(source);
    return *out != nullptr ? kResultOk : kErrNoMemory;
}

// Chooses no font of its own; calculate_axis_font_size calls set_font before it measures with
// this.
ResultCode GDWChart::get_label_width(const gdw_chart_series_t* series, uint32_t axis, double v,
                                     int32_t* width) {
    uint16_t label[kChartLabelMax + 1];
    get_axis_label(series, axis, v, label);
    return text_width(label, TextLength(label, kChartLabelMax), width);
}

// Finds how much width the labels of the upright axis need, which calculate_chart_rects reserves
// to the left of the plot. A font or text that cannot be measured gives width 0 and still
// succeeds, so the layout goes on without that space.
ResultCode GDWChart::max_vertical_axis_label_width(int32_t* width) {
    *width = 0;
    const uint32_t id = !is_horizontal_axis(GDW_AXIS_CATEGORY) ? GDW_AXIS_CATEGORY : GDW_AXIS_VALUE;
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(id));
    if (axis == nullptr || series_count() == 0)
        return kResultOk;
    double lo = 0, hi = 1;
    // The limits of the data stand in for the rounded axis limits, because those depend on the
    // plot's size and the plot is still waiting for this width.
    get_axis_limits(id, &lo, &hi);
    if (set_font(label_fit_size, false) != kResultOk)
        return kResultOk;
    int32_t widest = 0;
    auto measure = [&](const uint16_t* text) {
        int32_t w = 0;
        if (text_width(text, TextLength(text, kChartLabelMax), &w) != kResultOk)
            return false;
        widest = std::max(widest, w);
        return true;
    };
    uint16_t label[kChartLabelMax + 1];
    if (axis_value_type(axis) == 3) {
        // The numbers 1, 2, ... of the units from the minimum to the maximum; the widest are
        // the largest, so at most one per pixel of the screen is measured, from the top down.
        const double units = std::floor(hi - lo) + 1;
        const uint64_t budget = StepBudget(screen.height);
        // With 1000 units and a budget of 300 the loop runs from 1000 down to 701.
        const double first = std::max(1.0, units - double(budget) + 1);
        for (double n = units; n >= first && n >= 1; n -= 1) {
            LayoutInteger(int64_t(std::min(n, 2e9)), "", label, kChartLabelMax);
            if (!measure(label)) {
                *width = 0;
                return kResultOk;
            }
        }
    } else {
        // On a numeric axis the two ends stand for all the labels between them.
        for (double v : {lo, hi}) {
            get_axis_label(series_at(0), id, v, label);
            if (!measure(label)) {
                *width = 0;
                return kResultOk;
            }
        }
    }
    *width = widest;
    return kResultOk;
}

// Starts from size 8 and shrinks the labels, down to 4 at the least, until neighbours do not
// collide: by height on an upright axis, by width on a horizontal one. It reads the scales, so
// recalc_chart_scales must have run.
ResultCode GDWChart::calculate_axis_font_size(uint32_t id) {
    axis_label_size = 8;
    if (gdw_chart_get_axis(&chart, uint16_t(id)) == nullptr)
        return kResultOk;
    const double steps = Div(axis1_max - axis1_min, axis1_major);
    if (!is_horizontal_axis(id)) {
        OSTX_TRY(set_font(8, false));
        const int32_t h = pixel_font_height();
        // h is a divisor below, and a major step of 0 leaves no spacing to fit the labels into.
        if (h == 0 || axis1_major == 0)
            return kErrFailed;
        const int32_t spacing = steps != 0 ? Px(plot.height / steps) : plot.height;
        // A plot 60 pixels high with 6 steps leaves 10 pixels for each label; if size 8 is 16
        // pixels tall, the size becomes 8 * 10 / 16 = 5.
        if (h > spacing)
            axis_label_size = uint32_t(std::max<int64_t>(4, Px(8.0 * spacing / h)));
        return kResultOk;
    }
    OSTX_TRY(set_font(8, false));
    int32_t widest = 0;
    const double step = axis1_major;
    if (step > 0 && std::isfinite(step)) {
        // Bounds the loops below. A step that is tiny next to the limits could need an enormous
        // number of passes, or be lost in rounding so that v stops moving.
        const uint64_t budget = StepBudget(plot.width);
        auto measure = [&](double v) -> ResultCode {
            int32_t w = 0;
            OSTX_TRY(get_label_width(series_at(0), id, v, &w));
            widest = std::max(widest, w);
            return kResultOk;
        };
        // When the axis crosses zero, the walk goes outwards from zero in both directions, so the
        // labels measured are whole multiples of the step. Otherwise it starts at the minimum.
        if (axis1_min < 0 && axis1_max > 0) {
            uint64_t n = 0;
            for (double v = 0; v >= axis1_min && n < budget; v -= step, ++n)
                OSTX_TRY(measure(v));
            n = 0;
            for (double v = 0; v <= axis1_max && n < budget; v += step, ++n)
                OSTX_TRY(measure(v));
        } else {
            uint64_t n = 0;
            for (double v = axis1_min; v <= axis1_max && n < budget; v += step, ++n)
                OSTX_TRY(measure(v));
        }
    }
    // The labels may fill 95 percent of a step, which keeps a gap between neighbours. The lower
    // bound of 1 leaves a usable width on a very narrow plot.
    const int32_t space = std::max(1, steps != 0 ? Px(plot.width * 0.95 / steps) : 1);
    // A plot 500 pixels wide with 5 steps gives 95 pixels for each label; if the widest takes 152,
    // the size becomes 8 * 95 / 152 = 5.
    if (widest > space)
        axis_label_size = uint32_t(std::max<int64_t>(4, Px(8.0 * space / widest)));
    return kResultOk;
}

// ---- Rectangles ----

void GDWChart::set_screen_pos(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // target is the rectangle asked for and screen the zoomed one that the chart is laid out in.
    // This must run before setup_display, which takes its sizes from screen.
    target = DRect{left, top, Sub(right, left), Sub(bottom, top)};
    // A minimum zoom of 0 counts as 1.
    const int64_t minimum = std::max<uint32_t>(min_zoom, 1);
    // With min_zoom at 50 the zoomed length is doubled. The product is formed in 64 bits, and
    // negative lengths count as 0.
    auto widen = [&](int32_t length) {
        const int64_t zoomed = int64_t(zoom(uint32_t(std::max(0, length)))) * 100 / minimum;
        return Add(zoomed, 0);
    };
    const int32_t sw = widen(target.width), sh = widen(target.height);
    const int64_t dx = int64_t(target.width) - sw, dy = int64_t(target.height) - sh;
    // A smaller screen moves towards the middle of the target, a larger one keeps its edge. For
    // left 10 and width 200, a screen 100 wide gives dx = 100 and x = 50; for width 100, a screen
    // 200 wide gives dx = -100 and x = 10.
    const int64_t hx = std::max<int64_t>(dx / 2, left), hy = std::max<int64_t>(dy / 2, top);
    screen.x = Add(std::max(std::min(hx, hx + left), std::min<int64_t>(left, dx)), 0);
    screen.y = Add(std::max(std::min(hy, hy + top), std::min<int64_t>(top, dy)), 0);
    screen.width = sw;
    screen.height = sh;
    // Until layout_legend sets a legend aside, the body is the whole screen.
    body = screen;
    legend = DRect{};
}

// Takes the band for one axis title out of inner, which the caller must have set. The title of the
// horizontal axis costs height, that of the upright axis costs width on the left.
ResultCode GDWChart::adjust_chart_rect_for_axis_titles(uint32_t id) {
    gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, uint16_t(id));
    if (axis == nullptr)
        return kResultOk;
    uint16_t* title = nullptr;
    OSTX_TRY(get_str_from_chart_text(&axis->title, &title));
    // An axis without a title gives up no space, but an empty string is still an allocation and
    // has to be freed.
    if (title == nullptr || title[0] == 0) {
        std::free(title);
        return kResultOk;
    }
    // The result is held in rc and not returned at once, because title must be freed on failure
    // too.
    ResultCode rc = set_font(axis_title_size, true);
    if (rc == kResultOk) {
        if (is_horizontal_axis(id)) {
            inner.height = Sub(inner.height, Px(1.15 * pixel_font_height()));
        } else {
            // The band beside the upright axis is as wide as the widest single character, not as
            // the whole title. A character whose width cannot be read is passed over, and without
            // a canvas the band is 0.
            unsigned widest = 0;
            for (uint32_t i = 0; title[i] != 0 && canvas != nullptr; ++i) {
                unsigned w = 0;
                if (canvas->GetUCharPixWidth(title[i], &w) == kResultOk)
                    widest = std::max(widest, w);
            }
            const int32_t band = Px(1.15 * widest);
            inner.x = Add(inner.x, band);
            inner.width = Sub(inner.width, band);
        }
    }
    std::free(title);
    return rc;
}

// Divides body into the title's band, the axis titles, the labels and the plot. It depends on the
// fitted font sizes and on layout_legend, so both come first in setup_display.
ResultCode GDWChart::calculate_chart_rects() {
    OSTX_TRY(set_font(title_size, true));
    const int32_t ht = pixel_font_height();
    OSTX_TRY(set_font(label_fit_size, true));
    const int32_t hl = pixel_font_height();
    // The margin is half a label line plus one pixel, held to a fifth of the body's height so that
    // it does not eat up a very small chart.
    const int32_t m = std::min(hl / 2 + 1, Px(body.height * 0.2));
    if (chart.kind == GDW_CHART_FAMILY_PIE) {
        // The pie is the largest circle of its plot area, centred in it: the area the file's
        // manual layout gives, else the body below the title's band.
        DRect area{body.x, Add(body.y, 2 * int64_t(ht)), body.width,
                   Sub(int64_t(body.height) - 2 * int64_t(ht), 3)};
        // The four fractions are left, top, width and height, measured against screen and not
        // against body: a left of 0.1 on a screen 400 wide lies 40 pixels in.
        if (chart.plot_layout_set) {
            const double* f = chart.plot_layout;
            area = DRect{Px(screen.x + f[0] * screen.width), Px(screen.y + f[1] * screen.height),
                         Px(f[2] * screen.width), Px(f[3] * screen.height)};
        }
        // The shorter side limits the circle. A body too small for the title's band can make the
        // height negative, and that counts as 0.
        const int32_t side = Px(std::max<int64_t>(0, std::min<int64_t>(area.width, area.height)));
        inner = DRect{Add(area.x, (int64_t(area.width) - side) / 2),
                      Add(area.y, (int64_t(area.height) - side) / 2), side, side};
        // A pie has no axes to make room for, so the plot fills the inner rectangle.
        plot = inner;
        return kResultOk;
    }
    inner =
        DRect{body.x, Add(body.y, int64_t(ht) + m), body.width, Sub(body.height, int64_t(ht) + m)};
    // The order matters: the axis titles narrow inner first, then the label width is measured, and
    // the plot gets what is left.
    OSTX_TRY(adjust_chart_rect_for_axis_titles(GDW_AXIS_CATEGORY));
    OSTX_TRY(adjust_chart_rect_for_axis_titles(GDW_AXIS_VALUE));
    int32_t lw = 0;
    OSTX_TRY(max_vertical_axis_label_width(&lw));
    // With inner at x = 0 and 400 wide, a margin of 7 and labels 30 wide, the plot starts at 37
    // and is 400 - 37 - 14 = 349 wide.
    plot.x = Add(int64_t(inner.x) + m, lw);
    plot.y = inner.y;
    plot.width = Sub(int64_t(inner.x) + inner.width - plot.x, 2 * int64_t(m));
    // One line of labels and a margin stay free below the plot.
    plot.height = Sub(int64_t(inner.height) - hl, m);
    return kResultOk;
}

// ---- Legend ----

namespace {

/// The most legend entries measured or drawn: a chart with more points than this has no room
/// to list them anyway.
constexpr uint32_t kMostLegendEntries = 256;

} // namespace

// A pie lists the points of its first series, since each slice has its own colour; other charts
// list their series.
uint32_t GDWChart::legend_entry_count() const {
    uint32_t n = series_count();
    if (chart.kind == GDW_CHART_FAMILY_PIE) {
        const xls_array* values = values_of(series_at(0), GDW_CHART_ROLE_VALUES);
        n = values != nullptr ? values->count : 0;
    }
    return std::min(n, kMostLegendEntries);
}

// Gives the text and key colour of entry i, which is a point of a pie and a series elsewhere. That
// is why the pie passes 0 and i to the colour function and the others pass i and 0.
void GDWChart::legend_entry(uint32_t i, uint16_t* text, DRGBValue* colour) {
    text[0] = 0;
    if (chart.kind == GDW_CHART_FAMILY_PIE) {
        const gdw_chart_series_t* first = series_at(0);
        const xls_array* categories = values_of(first, GDW_CHART_ROLE_CATEGORIES);
        // A slice beyond the end of the categories is named by its number, so i = 2 reads "3".
        if (categories != nullptr && i < categories->count)
            get_value_label(first, GDW_AXIS_CATEGORY, At<xls_basic_value_t>(categories, i), 0,
                            kChartLabelMax, text);
        else
            LayoutInteger(int64_t(i) + 1, "", text, kChartLabelMax);
        get_series_area_color(first, 0, i, colour);
        return;
    }
    const gdw_chart_series_t* series = series_at(i);
    if (series != nullptr && series->title.text != nullptr && series->title.text[0] != 0) {
        const uint32_t n = TextLength(series->title.text, kChartLabelMax);
        std::memcpy(text, series->title.text, n * sizeof(uint16_t));
        text[n] = 0;
    } else {
        // A series without a name is numbered from 1: entry 0 reads "Series 1".
        static const char kSeries[] = "Series ";
        uint16_t number[24];
        LayoutInteger(int64_t(i) + 1, "", number, 23);
        uint32_t n = 0;
        for (const char* c = kSeries; *c != 0; ++c)
            text[n++] = uint16_t(*c);
        for (uint32_t k = 0; number[k] != 0; ++k)
            text[n++] = number[k];
        text[n] = 0;
    }
    // Line and scatter charts show their series as lines, so the key takes the line colour and not
    // the fill colour.
    if (chart.kind == GDW_CHART_FAMILY_LINE || chart.kind == GDW_CHART_FAMILY_SCATTER)
        get_series_line_color(series, i, 0, colour);
    else
        get_series_area_color(series, i, 0, colour);
}

// Serves both measuring and drawing, so that the two agree on every position. layout_legend calls
// it with draw off to learn the size, and draw_legend calls it with draw on for the rectangle that
// came out of that.
void GDWChart::place_legend_entries(DRect area, bool stacked, bool draw, int32_t* width,
                                    int32_t* height) {
    *width = 0;
    *height = 0;
    if (canvas == nullptr || set_font(legend_size, false) != kResultOk)
        return;
    const int32_t lh = pixel_font_height();
    // An area that cannot hold one line leaves width and height at 0, which layout_legend takes to
    // mean no legend.
    if (lh <= 0 || area.width <= 0 || area.height < lh)
        return;
    // Both follow the line height, with lower bounds that keep the key visible in a tiny font.
    const int32_t key = std::max(3, lh / 2), gap = std::max(2, lh / 3);
    const int64_t right = int64_t(area.x) + area.width, bottom = int64_t(area.y) + area.height;
    int64_t x = area.x, y = area.y, widest = 0;
    uint16_t text[kChartLabelMax + 1];
    const uint32_t n = legend_entry_count();
    for (uint32_t i = 0; i < n; ++i) {
        DRGBValue colour{};
        legend_entry(i, text, &colour);
        (void)set_font(legend_size, false);
        int32_t tw = 0;
        (void)text_width(text, TextLength(text, kChartLabelMax), &tw);
        // An entry is its key, a gap and its text; one too wide for the area is cut.
        const int64_t room = right - x - key - gap;
        // If not even the start of a row has room for text beside the key, no later entry can fit
        // either.
        if (room <= 0 && x == area.x)
            break;
        int64_t item = int64_t(key) + gap + std::min<int64_t>(tw, std::max<int64_t>(room, 0));
        if (!stacked && x != area.x && x + item > right) {
            x = area.x;
            y += lh;
            item = int64_t(key) + gap + std::min<int64_t>(tw, int64_t(area.width) - key - gap);
        }
        // An entry that would cross the bottom edge is left out together with all that follow; no
        // row is drawn in part.
        if (y + lh > bottom)
            break;
        if (draw) {
            // The key is centred in its line: with a line of 20 pixels and a key of 10 it sits 5
            // pixels down.
            DRect swatch{Add(x, 0), Add(y, (lh - key) / 2), key, key};
            (void)canvas->SetForegroundColor(&colour);
            unsigned short solid = 1, pattern = 0;
            (void)canvas->SetBrush(&solid, &pattern);
            (void)canvas->FillRect(&swatch, 0);
            const DPoint at{Add(x, int64_t(key) + gap), Add(y, 0)};
            draw_string_aligned(text, at, legend_size, 0, 0, Sub(item, int64_t(key) + gap));
        }
        // Taken before x moves on, so the space after the last entry of a row is not counted. Both
        // sizes cover just the entries that were placed.
        widest = std::max(widest, x + item - area.x);
        *height = Px(double(y + lh - area.y));
        if (stacked)
            y += lh;
        else
            x += item + 2 * int64_t(gap);
    }
    *width = Px(double(widest));
}

// Places the legend in screen and leaves the rest to body. Both are reset first, so a chart
// without a legend gets the whole screen and a repeated layout does not shrink the body twice.
ResultCode GDWChart::layout_legend() {
    body = screen;
    legend = DRect{};
    const uint8_t place = chart.legend_position;
    if (place == GDW_LEGEND_NONE || canvas == nullptr || legend_entry_count() == 0)
        return kResultOk;
    OSTX_TRY(set_font(title_size, true));
    const int32_t ht = pixel_font_height();
    OSTX_TRY(set_font(legend_size, false));
    const int32_t pad = std::max(2, pixel_font_height() / 2);
    // Side legends put one entry on each line; legends at the top and bottom set their entries
    // side by side.
    const bool stacked = place != GDW_LEGEND_TOP && place != GDW_LEGEND_BOTTOM;
    // Stacked entries take at most a third of the width, rows of entries a third of the height.
    DRect room = stacked ? DRect{screen.x, screen.y, Px(screen.width / 3.0), screen.height}
                         : DRect{Add(screen.x, pad), screen.y, Sub(screen.width, 2 * int64_t(pad)),
                                 Px(screen.height / 3.0)};
    int32_t w = 0, h = 0;
    // A trial run without drawing: room is the most the legend may take, and w and h come back as
    // what it needs.
    place_legend_entries(room, stacked, false, &w, &h);
    if (w <= 0 || h <= 0)
        return kResultOk;
    const int64_t right = int64_t(screen.x) + screen.width,
                  bottom = int64_t(screen.y) + screen.height;
    switch (place) {
    // On a screen 600 wide, with a legend 80 wide and a pad of 6, the legend starts at 6, the body
    // at 92, and the body keeps 508.
    case GDW_LEGEND_LEFT:
        legend = DRect{Add(screen.x, pad), Add(screen.y, (int64_t(screen.height) - h) / 2), w, h};
        body.x = Add(legend.x, int64_t(w) + pad);
        body.width = Sub(right, body.x);
        break;
    // Starts one title line down, so that the legend does not cover the chart's title.
    case GDW_LEGEND_TOP:
        legend = DRect{Add(screen.x, (int64_t(screen.width) - w) / 2), Add(screen.y, ht), w, h};
        body.y = Add(legend.y, h);
        body.height = Sub(bottom, body.y);
        break;
    case GDW_LEGEND_BOTTOM:
        legend = DRect{Add(screen.x, (int64_t(screen.width) - w) / 2), Px(double(bottom - h - pad)),
                       w, h};
        body.height = Sub(legend.y, body.y);
        break;
    // The same column as a legend on the right, but it hangs below the title's line and is not
    // centred in the height.
    case GDW_LEGEND_TOP_RIGHT:
        legend = DRect{Px(double(right - w - pad)), Add(screen.y, ht), w, h};
        body.width = Sub(legend.x - int64_t(pad), body.x);
        break;
    // A position that none of the cases names is treated as the right side.
    default:
        legend = DRect{Px(double(right - w - pad)), Add(screen.y, (int64_t(screen.height) - h) / 2),
                       w, h};
        body.width = Sub(legend.x - int64_t(pad), body.x);
        break;
    }
    // On a very small screen the legend and its pads can take more than there is, and the body
    // must not end up with a negative size.
    body.width = std::max(body.width, 0);
    body.height = std::max(body.height, 0);
    return kResultOk;
}

void GDWChart::draw_legend() {
    if (legend.width <= 0 || legend.height <= 0)
        return;
    // This must match the choice made in layout_legend; the rectangle was measured for that
    // arrangement.
    const bool stacked =
        chart.legend_position != GDW_LEGEND_TOP && chart.legend_position != GDW_LEGEND_BOTTOM;
    int32_t w = 0, h = 0;
    place_legend_entries(legend, stacked, true, &w, &h);
}

// Runs the whole layout in the order its steps depend on: font sizes, legend, rectangles, scales,
// axis label size, and last the correction for depth. The first error ends it. set_screen_pos must
// have been called, as screen is where the sizes come from.
ResultCode GDWChart::setup_display() {
    // The value types are worked out again for the values drawn now.
    for (uint32_t i = 0; i < chart.axes.count; ++i)
        At<gdw_chart_axis_t>(&chart.axes, i)->value_type = 0;
    uint16_t* text = nullptr;
    // Finds a font size for one title: the search begins at start, and the text may take the given
    // share of the screen's height. A title without text keeps start as its size.
    auto fitted = [&](const gdw_chart_text_t* title, uint32_t start, double share,
                      uint32_t* size) -> ResultCode {
        OSTX_TRY(get_str_from_chart_text(title, &text));
        *size = start;
        ResultCode rc = kResultOk;
        if (text != nullptr)
            rc =
                get_font_size_to_fit(text, start, 7, screen.width, Px(screen.height * share), size);
        // Freed before rc is returned, so a failed measurement does not leak the copy.
        std::free(text);
        text = nullptr;
        return rc;
    };
    OSTX_TRY(fitted(&chart.title, 12, 0.25, &title_size));
    uint32_t x_size = 10, y_size = 10;
    if (gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, GDW_AXIS_CATEGORY)) {
        OSTX_TRY(fitted(&axis->title, 10, 0.2, &x_size));
        // "10" stands in for a typical label. If the bit is not set, label_fit_size keeps the
        // value it had.
        if (axis->ticks & 0x10) {
            static const uint16_t kTen[] = {'1', '0', 0};
            OSTX_TRY(get_font_size_to_fit(kTen, 9, 4, screen.width, Px(screen.height * 0.2),
                                          &label_fit_size));
        }
    }
    if (gdw_chart_axis_t* axis = gdw_chart_get_axis(&chart, GDW_AXIS_VALUE))
        OSTX_TRY(fitted(&axis->title, 10, 0.2, &y_size));
    // Both axis titles use the smaller of the two sizes, so they match and each still fits.
    axis_title_size = std::min(x_size, y_size);

    OSTX_TRY(set_font(title_size, true));
    // Read now, while the title font is set; the steps that follow switch to other fonts.
    const int32_t ht = pixel_font_height();
    OSTX_TRY(layout_legend());
    OSTX_TRY(calculate_chart_rects());
    recalc_chart_scales();
    OSTX_TRY(calculate_axis_font_size(chart.kind == GDW_CHART_FAMILY_SCATTER ? GDW_AXIS_CATEGORY
                                                                             : GDW_AXIS_VALUE));
    if (!is_3d() || chart.kind == GDW_CHART_FAMILY_PIE)
        return kResultOk;
    // From here on the work is for charts with depth: their back edge reaches beyond the plot, and
    // the plot must shrink until that edge fits.
    const int32_t m = std::min(ht / 3 + 1, Px(inner.height * 0.2));
    calc_chart_depth();
    DPoint corner;
    // The upper right corner at full depth is the point tested against both the right edge and the
    // title.
    projection.project_point(Add(plot.x, plot.width), plot.y, depth, &corner);
    bool changed = false;
    const int64_t right = int64_t(body.x) + body.width - m;
    if (corner.x > right) {
        // The left edge stays and the width gives way: a corner at 420 with the limit at 400 costs
        // 20 pixels.
        const int64_t over = corner.x - right;
        inner.width = Sub(inner.width, over);
        plot.width = Sub(plot.width, over);
        changed = true;
    }
    const int64_t top = int64_t(screen.y) + ht + m;
    if (corner.y < top) {
        // The top edge moves down by as much as the height shrinks, so the bottom of the plot,
        // where the labels sit, does not move.
        const int64_t over = top - corner.y;
        inner.y = Add(inner.y, over);
        inner.height = Sub(inner.height, over);
        plot.y = Add(plot.y, over);
        plot.height = Sub(plot.height, over);
        changed = true;
    }
    // The scales were derived from the old size of the plot, so without this the values would be
    // drawn past its new edges.
    if (changed)
        recalc_chart_scales();
    return kResultOk;
}
