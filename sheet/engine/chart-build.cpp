/*
 * Builds a chart model from a request and rebuilds or restyles one that exists. Building allocates
 * the chart, appends one series per requested series with range formulas pointing at its cells,
 * adds axes, reads the cell values through those formulas and finally adds formats. Editing first
 * works out which range the chart uses now, then changes flags and formats, and replaces the
 * series list only when the range or its direction differs. Both paths share the helpers that
 * append a series and set texts. Formulas must be in place before values are read, since the
 * reading step finds its cells through them.
 */
#include "sheet/engine/chart-build.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/engine/chart-style.h"
#include "sheet/formats/xls-charts.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Request option bits and the chart flags they become.
constexpr uint8_t kOptStacked = 0x01;
constexpr uint8_t kOptHorizontal = 0x02;
constexpr uint8_t kOptPercent = 0x04;
constexpr uint8_t kOpt3d = 0x08;
// The chart flags a request decides. An edit clears these four together and sets them again, so
// the chart's other flags survive.
constexpr uint8_t kOptionFlags =
    GDW_CHART_STACKED | GDW_CHART_HORIZONTAL | GDW_CHART_PERCENT | GDW_CHART_3D;

// Style-made formats an edit of the chart type drops: lines and areas mark it in bit 1,
// markers in bit 0.
constexpr uint8_t kStyleMadeFill = 0x02;
constexpr uint8_t kStyleMadeMarker = 0x01;

// The cast is unchecked, so T must be the element type the list was set up with.
template <typename T> T* BuildAt(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Translates bit by bit, since request bits and chart flags are separate sets. Options 0x05 give
// stacked and percent; bits outside the four are ignored.
uint8_t BuildFlagsOfOptions(uint8_t options) {
    uint8_t flags = 0;
    if (options & kOptStacked)
        flags |= GDW_CHART_STACKED;
    if (options & kOptHorizontal)
        flags |= GDW_CHART_HORIZONTAL;
    if (options & kOptPercent)
        flags |= GDW_CHART_PERCENT;
    if (options & kOpt3d)
        flags |= GDW_CHART_3D;
    return flags;
}

// A copy of text into *dst (null for none), replacing what was there and any formula link.
ResultCode BuildSetText(gdw_chart_text_t* dst, const uint16_t* text) {
    // The copy is made before the old text is freed, so running out of memory leaves *dst as it
    // was.
    uint16_t* copy = nullptr;
    if (text && !(copy = ucs2_dup(text)))
        return kErrNoMemory;
    gdw_chart_free_text(dst);
    dst->text = copy;
    return kResultOk;
}

bool BuildIsScatter(const gdw_xls_write_chart_data_t* request) {
    return request->family == int32_t(GDW_CHART_FAMILY_SCATTER);
}

// Links series n's formula of role to its cells of the request's range: a one-node range
// constant in the role's slot, the sheet registered for the binary form's references, and a
// value list of the role ready for the values.
ResultCode set_series_range_expr(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                 gdw_chart_series_t* series, uint32_t n, uint16_t role) {
    uint8_t* present = nullptr;
    xls_packed_expr_t* slot = gdw_chart_series_expr_slot(series, role, &present);
    if (!slot)
        return kErrFailed;
    xls_range_ref_t range;
    gdw_chart_get_series_range(request, &range, n, role);
    xls_expr_t* node = expr_create();
    if (!node)
        return kErrNoMemory;
    // Until the node is stored in the slot it belongs to this function. A failure here frees it
    // and leaves the series' earlier formula untouched.
    if (const ResultCode rc = expr_set_area_family(node, &range)) {
        std::free(node);
        return rc;
    }
    // The old formula goes only now that its replacement is complete.
    if (*present)
        expr_free(slot, 1);
    // From here the slot owns the node, and expr_free on the slot releases it.
    slot->flags = 0;
    slot->count = 1;
    slot->nodes = node;
    *present = 1;
    // A null sheet and the two marker values for deleted and workbook-wide references are not real
    // sheets, so nothing is registered for them.
    if (range.first.sheet &&
        !(range.first.sheet == XLS_SHEET_DELETED || range.first.sheet == XLS_SHEET_WORKBOOK)) {
        if (const ResultCode rc = xls_externsheet_addref(wb, range.first.sheet, range.last.sheet)) {
            // Undoes the store above. Clearing the slot and its present mark keeps a later free of
            // the series from releasing the node twice. The earlier formula is already gone by
            // now.
            expr_free(slot, 1);
            *slot = xls_packed_expr_t{};
            *present = 0;
            return rc;
        }
    }
    // A value list the series already has for this role is kept; one is added only when it is
    // missing.
    if (!find_data_from_role(series, role) && !add_data_role(series, role))
        return kErrNoMemory;
    return kResultOk;
}

// A new series n of the request, titled and linked, appended to list.
ResultCode BuildAppendRequestSeries(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                    uint32_t family, xls_array* list, uint32_t n,
                                    bool link_categories, const xls_pool* pool) {
    gdw_chart_series_t fresh;
    init_chart_series(&fresh, pool);
    fresh.index = n;
    OSTX_TRY(xls_array_insert(list, list->count, &fresh));
    // The rest is filled in through the list's element, not the local, so everything allocated
    // from here on belongs to the list and is released with it when a later step fails.
    auto* series = BuildAt<gdw_chart_series_t>(list, list->count - 1);
    if (request->series_titles && request->series_titles[n] &&
        !(series->title.text = ucs2_dup(request->series_titles[n])))
        return kErrNoMemory;
    if (link_categories)
        OSTX_TRY(set_series_range_expr(wb, request, series, n, GDW_CHART_ROLE_CATEGORIES));
    if (family == GDW_CHART_FAMILY_LINE)
        series->connect = 1;
    return set_series_range_expr(wb, request, series, n, GDW_CHART_ROLE_VALUES);
}

// A missing axis is not an error and its title is dropped. An edit relies on this for pie charts,
// whose axes are removed before the titles are set.
ResultCode BuildSetAxisTitle(gdw_chart_t* chart, uint16_t id, const uint16_t* title) {
    gdw_chart_axis_t* axis = gdw_chart_get_axis(chart, id);
    return axis ? BuildSetText(&axis->title, title) : kResultOk;
}

// The fixed look of stock charts: no series lines; high and low without markers, close as a
// short dash (with up-down bars the open, high, low and close series all plain).
ResultCode BuildAddStockFormats(gdw_chart_t* chart) {
    gdw_chart_line_format_t none_line{};
    none_line.weight = 0;
    none_line.pattern = 5;
    none_line.point = -1;
    gdw_chart_marker_format_t none_marker{};
    none_marker.type = 0;
    none_marker.size = 0;
    none_marker.automatic = 0;
    none_marker.point = -1;
    gdw_chart_marker_format_t dash = none_marker;
    dash.type = 6;
    dash.size = 60;
    // With up-down bars, series 0 to 3 are all plain. Without them, 0 and 1 (high and low) are
    // plain and 2 (close) gets the dash; a series at index 3 or beyond gets no fixed format.
    const uint32_t plain = chart->up_down_bars ? 4 : 2;
    for (uint32_t i = 0; i < chart->series.count && i < 4; ++i) {
        auto* series = BuildAt<gdw_chart_series_t>(&chart->series, i);
        if (i < plain) {
            OSTX_TRY(xls_array_insert(&series->line_formats, 0, &none_line));
            OSTX_TRY(xls_array_insert(&series->marker_formats, 0, &none_marker));
        } else if (i == 2) {
            OSTX_TRY(xls_array_insert(&series->marker_formats, 0, &dash));
            OSTX_TRY(xls_array_insert(&series->line_formats, 0, &none_line));
        }
    }
    return kResultOk;
}

void BuildSetUpDownBars(gdw_chart_t* chart) {
    chart->up_down_bars = 1;
    chart->up_down_gap = 150;
    chart->up_down_fill.fill_kind = 2;
    chart->up_down_fill.flags |= 1;
    chart->up_down_border.flags |= 1;
}

// Does no cleanup of its own: on failure the chart is left half built and the caller must free it.
ResultCode BuildChart(xls_file* wb, xls_sheet_t* sheet, const gdw_xls_write_chart_data_t* request,
                      const xls_pool* pool, const gdw_chart_callbacks* callbacks,
                      gdw_chart_t* chart) {
    // A high-low-close chart needs its three series, open-high-low-close its four.
    if ((request->stock == 1 && request->series_count <= 2) ||
        (request->stock == 2 && request->series_count <= 3))
        return kErrFailed;
    const uint32_t family = uint32_t(request->family);
    chart->kind = family;
    // Remembered as the fallback for later value updates that are called without a sheet.
    chart->sheet = sheet;
    chart->flags |= BuildFlagsOfOptions(request->options);
    if (request->stock == 2)
        BuildSetUpDownBars(chart);
    if (request->stock != 0)
        chart->flags |= GDW_CHART_STOCK;
    if (family == GDW_CHART_FAMILY_BAR)
        chart->gap = 150;
    OSTX_TRY(BuildSetText(&chart->title, request->chart_title));
    if (family == GDW_CHART_FAMILY_PIE)
        chart->flags |= GDW_CHART_VARY_COLORS;
    // Only a scatter chart links categories here, and only when its range is more than one wide;
    // otherwise just the values are linked.
    const bool categories =
        BuildIsScatter(request) &&
        gdw_chart_series_range_width(&request->range, request->series_in_columns) > 1;
    for (uint32_t n = 0; n < request->series_count; ++n)
        OSTX_TRY(
            BuildAppendRequestSeries(wb, request, family, &chart->series, n, categories, pool));
    if (family != GDW_CHART_FAMILY_PIE) {
        // Each axis must exist before its title is set, because setting the title of a missing
        // axis silently does nothing.
        OSTX_TRY(add_default_axis(chart, GDW_AXIS_CATEGORY));
        OSTX_TRY(BuildSetAxisTitle(chart, GDW_AXIS_CATEGORY, request->x_axis_title));
        OSTX_TRY(add_default_axis(chart, GDW_AXIS_VALUE));
        OSTX_TRY(BuildSetAxisTitle(chart, GDW_AXIS_VALUE, request->y_axis_title));
    }
    OSTX_TRY(gdw_chart_update_values(sheet, chart));
    // Up-down bars were set earlier in this function, as the stock formats depend on them.
    if (request->stock == 0)
        return add_chart_style_formats(0, chart, callbacks);
    return BuildAddStockFormats(chart);
}

template <typename Format> void BuildDropFormats(xls_array* list, uint8_t bit) {
    // Walking from the end means a removal shifts only entries already checked. With three entries
    // of which 1 and 2 match, both go and entry 0 is still visited. An empty list ends the loop at
    // once.
    for (uint32_t i = list->count; i-- > 0;)
        if (BuildAt<Format>(list, i)->flags & bit)
            xls_array_remove(list, i);
}

// Moves the format lists and index of old into fresh (which holds none of its own yet).
ResultCode BuildTakeOver(gdw_chart_series_t* fresh, gdw_chart_series_t* old) {
    // The lists are swapped whole, so both sides must agree on element size; this is checked
    // before anything moves.
    if (fresh->area_formats.element_size != old->area_formats.element_size ||
        fresh->line_formats.element_size != old->line_formats.element_size ||
        fresh->marker_formats.element_size != old->marker_formats.element_size)
        return kErrFailed;
    // Swapping leaves each list with exactly one owner: old ends up with the empty lists of fresh,
    // and freeing it does not touch the formats that moved.
    std::swap(fresh->area_formats, old->area_formats);
    std::swap(fresh->line_formats, old->line_formats);
    std::swap(fresh->marker_formats, old->marker_formats);
    fresh->index = old->index;
    return kResultOk;
}

// Frees what each series holds before the array storage that holds the series.
void BuildFreeSeriesList(xls_array* list) {
    for (uint32_t i = 0; i < list->count; ++i)
        free_chart_series(BuildAt<gdw_chart_series_t>(list, i));
    xls_array_free(list);
}

// Builds the new list beside the old one and exchanges them at the end. Formats carry over by
// position: going from three series to five, the first three keep theirs and two start without;
// going to two, the third's are freed with it.
ResultCode BuildReplaceSeries(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                              gdw_chart_t* chart, const xls_pool* pool) {
    // Copies the list's settings, such as its element size, then empties it so that it shares no
    // storage with the chart's list.
    xls_array fresh = chart->series;
    fresh.capacity = 0;
    fresh.count = 0;
    fresh.data = nullptr;
    ResultCode rc = kResultOk;
    for (uint32_t n = 0; n < request->series_count && rc == kResultOk; ++n) {
        rc = BuildAppendRequestSeries(wb, request, chart->kind, &fresh, n, BuildIsScatter(request),
                                      pool);
        auto* old = BuildAt<gdw_chart_series_t>(&chart->series, n);
        // There is no old series at n when the request has more series than the chart.
        if (rc == kResultOk && old)
            rc = BuildTakeOver(BuildAt<gdw_chart_series_t>(&fresh, n), old);
    }
    if (rc != kResultOk) {
        BuildFreeSeriesList(&fresh);
        return rc;
    }
    // The old list must be freed before the assignment below, which overwrites the chart's only
    // handle to it. Ownership of fresh then passes to the chart.
    BuildFreeSeriesList(&chart->series);
    chart->series = fresh;
    return kResultOk;
}

// Frees the title and number format of each axis while its entry can still be reached, going from
// the end so that removals do not disturb the indexes left.
void BuildRemoveAxes(gdw_chart_t* chart) {
    for (uint32_t i = chart->axes.count; i-- > 0;) {
        auto* axis = BuildAt<gdw_chart_axis_t>(&chart->axes, i);
        gdw_chart_free_text(&axis->title);
        std::free(axis->number_format);
        xls_array_remove(&chart->axes, i);
    }
}

} // namespace

ResultCode gdw_chart_build_from_write_data(xls_file* wb, xls_sheet_t* sheet,
                                           const gdw_xls_write_chart_data_t* request,
                                           const xls_locale*, gdw_chart_t** out,
                                           const xls_pool* pool,
                                           const gdw_chart_callbacks* callbacks) {
    // Cleared before the argument checks, so a rejected call leaves null there as well.
    if (out)
        *out = nullptr;
    if (!request || !out || !pool)
        return kErrMissingObject;
    auto* chart = static_cast<gdw_chart_t*>(std::calloc(1, sizeof(gdw_chart_t)));
    if (!chart)
        return kErrNoMemory;
    gdw_chart_init(chart, pool);
    const ResultCode rc = BuildChart(wb, sheet, request, pool, callbacks, chart);
    if (rc != kResultOk) {
        // Releases what the chart holds; the struct itself came from calloc and is freed
        // separately.
        xls_free_chart(chart);
        std::free(chart);
        return rc;
    }
    *out = chart;
    return kResultOk;
}

ResultCode gdw_chart_edit_chart(xls_file* wb, xls_sheet_t*,
                                const gdw_xls_write_chart_data_t* request, gdw_chart_t* chart,
                                const xls_locale*, const xls_pool* pool,
                                const gdw_chart_callbacks* callbacks, uint32_t style) {
    if (!request || !chart || !pool)
        return kErrMissingObject;
    xls_range_ref_t range{};
    int32_t in_columns = 1;
    bool not_simple = false;
    // Taken before the first change to the chart, because the result decides both whether to edit
    // at all and whether the series can stay.
    OSTX_TRY(gdw_chart_get_chart_data_range(chart, &range, &in_columns, &not_simple));
    if (not_simple)
        return kResultOk;

    const uint8_t wanted = BuildFlagsOfOptions(request->options);
    // Must be worked out before the two assignments below overwrite the old flags and kind. A
    // stacked chart asked for options 0x05 counts as changed, since percent is new.
    const bool type_changed =
        (chart->flags & kOptionFlags) != wanted || chart->kind != uint32_t(request->family);
    chart->flags = uint8_t((chart->flags & ~kOptionFlags) | wanted);
    chart->kind = uint32_t(request->family);

    if (request->stock == 0) {
        // The chart stops being a stock chart, so every format of its series is removed, including
        // the fixed stock look, and the style step at the end starts from empty lists.
        if (chart->flags & GDW_CHART_STOCK) {
            for (uint32_t i = 0; i < chart->series.count; ++i) {
                auto* series = BuildAt<gdw_chart_series_t>(&chart->series, i);
                while (series->area_formats.count)
                    xls_array_remove(&series->area_formats, series->area_formats.count - 1);
                while (series->line_formats.count)
                    xls_array_remove(&series->line_formats, series->line_formats.count - 1);
                while (series->marker_formats.count)
                    xls_array_remove(&series->marker_formats, series->marker_formats.count - 1);
            }
            chart->flags &= uint8_t(~GDW_CHART_STOCK);
        }
        chart->up_down_bars = 0;
    } else {
        chart->flags |= GDW_CHART_STOCK;
        if (request->stock == 2) {
            // Bars already on keep their present gap, fill and border; the defaults are set only
            // when bars are being turned on.
            if (!chart->up_down_bars)
                BuildSetUpDownBars(chart);
        } else {
            chart->up_down_bars = 0;
        }
    }

    // Only formats marked as made by a style are dropped; unmarked ones stay through the change of
    // type.
    if (type_changed) {
        for (uint32_t i = 0; i < chart->series.count; ++i) {
            auto* series = BuildAt<gdw_chart_series_t>(&chart->series, i);
            BuildDropFormats<gdw_chart_line_format_t>(&series->line_formats, kStyleMadeFill);
            BuildDropFormats<gdw_chart_area_format_t>(&series->area_formats, kStyleMadeFill);
            BuildDropFormats<gdw_chart_marker_format_t>(&series->marker_formats, kStyleMadeMarker);
        }
    }

    // Compared as truth values, so different nonzero numbers still mean the same direction.
    const bool same_direction = (in_columns != 0) == (request->series_in_columns != 0);
    // With the same cells read the same way, formulas and cached values stay and only titles are
    // updated. A null series title leaves the present one, unlike the chart and axis titles below,
    // where null clears the text.
    if (ranges_equal(&range, &request->range) && same_direction) {
        for (uint32_t n = 0; n < chart->series.count && n < request->series_count; ++n) {
            if (!request->series_titles || !request->series_titles[n])
                continue;
            auto* series = BuildAt<gdw_chart_series_t>(&chart->series, n);
            OSTX_TRY(BuildSetText(&series->title, request->series_titles[n]));
        }
    } else {
        OSTX_TRY(BuildReplaceSeries(wb, request, chart, pool));
    }

    if (chart->kind == GDW_CHART_FAMILY_PIE) {
        BuildRemoveAxes(chart);
        chart->flags |= GDW_CHART_VARY_COLORS;
    } else {
        // Adds only the axes that are missing, as when a pie chart becomes a bar chart; existing
        // axes keep their settings.
        for (uint16_t id : {uint16_t(GDW_AXIS_CATEGORY), uint16_t(GDW_AXIS_VALUE)})
            if (!gdw_chart_get_axis(chart, id))
                OSTX_TRY(add_default_axis(chart, id));
        chart->flags &= uint8_t(~GDW_CHART_VARY_COLORS);
    }
    OSTX_TRY(BuildSetAxisTitle(chart, GDW_AXIS_CATEGORY, request->x_axis_title));
    OSTX_TRY(BuildSetAxisTitle(chart, GDW_AXIS_VALUE, request->y_axis_title));
    OSTX_TRY(BuildSetText(&chart->title, request->chart_title));
    return add_chart_style_formats(style, chart, callbacks);
}

ResultCode gdw_chart_update_values(xls_sheet_t* sheet, gdw_chart_t* chart) {
    if (!chart)
        return kErrMissingObject;
    if (chart->flags & GDW_CHART_VALUES_FIXED)
        return kResultOk;
    if (!sheet)
        sheet = chart->sheet;
    static constexpr uint16_t kRoles[] = {GDW_CHART_ROLE_VALUES, GDW_CHART_ROLE_CATEGORIES,
                                          GDW_CHART_ROLE_SERIES_NAME};
    for (uint32_t i = 0; i < chart->series.count; ++i) {
        auto* series = BuildAt<gdw_chart_series_t>(&chart->series, i);
        for (uint16_t role : kRoles) {
            xls_packed_expr_t* expr = gdw_chart_get_series_expr(series, role);
            const xls_expr_t* root = expr_root_expr(expr);
            // A role without a usable formula is passed over before the erase, so its cached
            // contents stay.
            if (!expr || !valid_ai_expression(expr, root))
                continue;
            // Old contents go first, so that none remain when the range now yields fewer values.
            // If the read then fails, the lists not yet reached keep their earlier values.
            erase_series_contents(chart, series, role);
            OSTX_TRY(xls_read_series_expr(chart, sheet, expr, root, series, role));
        }
    }
    return kResultOk;
}
