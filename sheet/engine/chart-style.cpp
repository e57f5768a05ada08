/*
 * Turns a gallery style number into explicit formats stored in the chart, with colours fetched
 * from the theme through the caller's callbacks. For each series, add_chart_style_formats derives
 * an accent and a shade from the style and the series' position, then adds area, line and marker
 * formats where no whole-series format exists yet. Some styles of charts with varied colours go to
 * add_point_style_formats instead, which colours the points one by one. The chart's fill and axis
 * lines are set last, after the series.
 */
#include "sheet/engine/chart-style.h"

#include "sheet/formats/xlx-colors.h"

#include <cstdio>

namespace {

// Gallery styles run from 1 to 48; anything above is taken as no style.
constexpr uint32_t kLastStyle = 48;

// Marker shapes of successive series of line and scatter charts.
constexpr int32_t kStyleMarkers[9] = {2, 1, 3, 4, 5, 8, 9, 6, 7};

// Shades and tints of the six accents of per-point colours, by variant (0, 1 and 3).
constexpr double kPointShades[3][6] = {
    {0.885, 0.55, 0.78, 0.925, 0.7, 0.3},
    {0, 0, 0, 0, 0, 0},
    {0.05, 0.55, 0.78, 0.15, 0.7, 0.3},
};

template <typename T> T* StyleAt(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

ResultCode StyleTheme(const gdw_chart_callbacks* callbacks, const char* name, DRGBValue* out) {
    // A missing callback table or function is reported as an error instead of being called.
    if (!callbacks || !callbacks->get_theme_color)
        return kErrMissingObject;
    return callbacks->get_theme_color(callbacks->context, name, out);
}

// Callers pass 1 to 6, the accents a theme has, so the name fits the buffer easily.
ResultCode StyleAccent(const gdw_chart_callbacks* callbacks, uint32_t number, DRGBValue* out) {
    char name[16];
    std::snprintf(name, sizeof name, "accent%u", number);
    return StyleTheme(callbacks, name, out);
}

uint16_t StyleLineWeight(uint32_t style) {
    // Styles below 9 give 1, 25 to 32 give 3 and the rest 2: style 30 gives 3, style 33 gives 2.
    if (style < 9)
        return 1;
    return style >= 25 && style <= 32 ? 3 : 2;
}

uint32_t StyleValueCount(gdw_chart_series_t* series) {
    const gdw_chart_data_t* values = find_data_from_role(series, GDW_CHART_ROLE_VALUES);
    // A series without values counts as 0 points, so per-point formatting adds nothing to it.
    return values ? values->values.count : 0;
}

// Whether the style may add a format of this list: none yet, or only per-point ones first.
template <typename Format> bool StyleLacks(const xls_array* list) {
    // A format with point -1 covers the whole series and is expected at the front of the list,
    // which is why one look at the first entry is enough. An existing one wins over the style.
    return list->count == 0 || StyleAt<Format>(list, 0)->point != -1;
}

// One format per value point, coloured by c shaded along the points; or one for the whole
// series at the front of its list.
template <typename Format, typename Paint>
ResultCode StyleAddStyleFormat(xls_array* list, gdw_chart_series_t* series, bool per_point,
                               DRGBValue c, Format format, Paint paint) {
    if (!per_point) {
        format.point = -1;
        paint(&format, c);
        // Inserted at the front, where StyleLacks looks for it; per-point formats already in the
        // list move back.
        return xls_array_insert(list, 0, &format);
    }
    const uint32_t m = StyleValueCount(series);
    // Point numbers are stored in 16 signed bits, so points above 32767 get no format of their
    // own.
    for (uint32_t p = 0; p < m && p <= INT16_MAX; ++p) {
        format.point = int16_t(p);
        paint(&format, shade_or_tint_color(c, calc_shade_tint_percent(int32_t(p), int32_t(m))));
        OSTX_TRY(xls_array_insert(list, list->count, &format));
    }
    return kResultOk;
}

} // namespace

ResultCode add_point_style_formats(uint32_t style, gdw_chart_t*, gdw_chart_series_t* series,
                                   uint32_t, uint32_t variant,
                                   const gdw_chart_callbacks* callbacks) {
    gdw_chart_line_format_t line{};
    line.weight = StyleLineWeight(style);
    line.pattern = 0;
    line.flags = 2;
    gdw_chart_area_format_t area{};
    area.fill_kind = 2;
    area.flags = 2;
    // Maps the variant to its row of kPointShades: 0 to the first, 3 to the last and anything else
    // to the middle one, whose zeros ask for no shade.
    const int row = variant == 3 ? 2 : variant == 0 ? 0 : 1;
    const uint32_t m = StyleValueCount(series);
    for (uint32_t p = 0; p < m && p <= INT16_MAX; ++p) {
        DRGBValue c{};
        if (variant == 3)
            OSTX_TRY(StyleTheme(callbacks, "dk1", &c));
        else
            OSTX_TRY(StyleAccent(callbacks, p % 6 + 1, &c));
        // Two shades in turn: the first by position among six, the second by how often the six
        // have been used up. Point 8 takes the third column, then the shade for round 8 / 6 = 1.
        c = shade_or_tint_color(c, kPointShades[row][p % 6]);
        c = shade_or_tint_color(c, calc_shade_tint_percent(int32_t(p / 6), int32_t(m)));
        line.colour = c;
        line.point = int16_t(p);
        area.fore = c;
        area.point = int16_t(p);
        // Appended at the end, so a whole-series format at the front stays there.
        OSTX_TRY(xls_array_insert(&series->line_formats, series->line_formats.count, &line));
        OSTX_TRY(xls_array_insert(&series->area_formats, series->area_formats.count, &area));
    }
    return kResultOk;
}

ResultCode add_chart_style_formats(uint32_t style, gdw_chart_t* chart,
                                   const gdw_chart_callbacks* callbacks) {
    if (!chart)
        return kErrMissingObject;
    const uint32_t n = chart->series.count;
    if (n == 0)
        return kResultOk;
    // Must come before the arithmetic below, which treats 0 as a case of its own.
    if (style > kLastStyle)
        style = 0;
    const bool vary = (chart->flags & GDW_CHART_VARY_COLORS) != 0;
    for (uint32_t i = 0; i < n; ++i) {
        auto* series = StyleAt<gdw_chart_series_t>(&chart->series, i);
        uint32_t a = 0, c = 0;
        if (style == 0) {
            a = i % 6;
            c = a + 1;
        } else {
            // Styles repeat in groups of eight. Style 12 gives c = 11 % 8 = 3 and a = 1, the
            // second accent for every series. Style 2 gives c = 1, where the accent changes with
            // the series unless colours vary.
            c = (style - 1) % 8;
            a = c == 0 ? 0 : c >= 2 ? c - 2 : vary ? 0 : i % 6;
        }
        if (c <= 1 && vary) {
            // Style 41 has c = 0 like the first of any group, but passes variant 3 to be coloured
            // from dk1 instead of the accents.
            OSTX_TRY(
                add_point_style_formats(style, chart, series, i, style == 41 ? 3 : c, callbacks));
            continue;
        }
        double t = 0;
        // Where the series go through the accents, a shade is needed once these repeat, from the
        // seventh series on. With 8 series, series 7 has the second accent again and is shaded as
        // position 3 of 8. In the other styles the series share one accent and differ by shade
        // alone.
        if (c == 1 || style == 0)
            t = n < 7 ? 0 : calc_shade_tint_percent(int32_t(3 * (i / 6)), int32_t(n));
        else
            t = calc_shade_tint_percent(int32_t(i), int32_t(n));
        DRGBValue colour{};
        OSTX_TRY(StyleAccent(callbacks, a + 1, &colour));
        colour = shade_or_tint_color(colour, t);

        if (StyleLacks<gdw_chart_area_format_t>(&series->area_formats)) {
            gdw_chart_area_format_t area{};
            area.fill_kind = 2;
            area.flags = 2;
            OSTX_TRY(
                StyleAddStyleFormat(&series->area_formats, series, vary, colour, area,
                                    [](gdw_chart_area_format_t* f, DRGBValue v) { f->fore = v; }));
        }
        if (StyleLacks<gdw_chart_line_format_t>(&series->line_formats)) {
            // draw_lines joins points only when connect is 1, so a line chart that gets its line
            // format from the style must have it set. Scatter series keep their own setting.
            if (chart->kind == GDW_CHART_FAMILY_LINE)
                series->connect = 1;
            gdw_chart_line_format_t line{};
            line.weight = StyleLineWeight(style);
            line.pattern = 0;
            line.flags = 2;
            OSTX_TRY(StyleAddStyleFormat(
                &series->line_formats, series, vary, colour, line,
                [](gdw_chart_line_format_t* f, DRGBValue v) { f->colour = v; }));
        }
        if ((chart->kind == GDW_CHART_FAMILY_SCATTER || chart->kind == GDW_CHART_FAMILY_LINE) &&
            StyleLacks<gdw_chart_marker_format_t>(&series->marker_formats)) {
            gdw_chart_marker_format_t marker{};
            // The shapes start again after nine series.
            marker.type = kStyleMarkers[i % 9];
            marker.size = 60;
            marker.automatic = 0;
            marker.flags = 1;
            OSTX_TRY(StyleAddStyleFormat(&series->marker_formats, series, vary, colour, marker,
                                         [](gdw_chart_marker_format_t* f, DRGBValue v) {
                                             f->fore = v;
                                             f->back = v;
                                         }));
        }
    }
    const char* fill = "lt1";
    const char* axes = "dk1";
    // Styles from 41 swap the dark and light colours, giving light axes on a dark fill.
    if (style >= 1 && style <= 32) {
        fill = "bg1";
        axes = "tx1";
    } else if (style >= 41) {
        fill = "dk1";
        axes = "lt1";
    }
    DRGBValue colour{};
    OSTX_TRY(StyleTheme(callbacks, fill, &colour));
    // Unlike the series formats, the fill and the axis colours replace whatever the chart had.
    chart->chart_fill.fill_kind = 2;
    chart->chart_fill.fore = colour;
    OSTX_TRY(StyleTheme(callbacks, axes, &colour));
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        auto* axis = StyleAt<gdw_chart_axis_t>(&chart->axes, i);
        axis->line.colour = colour;
        axis->line.pattern = 0;
    }
    return kResultOk;
}
