/*
 * Reads, creates and edits the charts of a workbook's sheets, working on chart models held in each
 * sheet's chart list. A read hands the caller a deep copy, made by the copy helpers, so the cached
 * model stays with its record. A write inserts a chart sheet, builds a model from the request,
 * stores it in that sheet's list, then names and activates the sheet, dropping the sheet again if
 * a step fails. An edit changes the cached model of the active sheet in place. Reading and editing
 * both settle a pending style first, with colours fetched through callbacks whose context is the
 * workbook.
 */
#include "sheet/engine/sheet-charts.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/chart-build.h"
#include "sheet/engine/chart-style.h"
#include "sheet/formats/xls-cell-edit.h"

#include <cstdlib>
#include <cstring>

namespace {

// The chart code reaches the workbook's theme, palette and date system through these.
ResultCode ChartsThemeColor(void* context, const char* name, DRGBValue* out) {
    // Filled through a local so that a failed lookup leaves *out as it was.
    uint8_t argb[4];
    if (!out)
        return kErrMissingObject;
    OSTX_TRY(xls_get_theme_color_by_name(static_cast<xls_file*>(context), name, argb));
    *out = DRGBValue{argb[0], argb[1], argb[2], argb[3]};
    return kResultOk;
}

ResultCode ChartsIndexColor(void* context, uint32_t index, DRGBValue* out) {
    uint8_t argb[4];
    if (!out)
        return kErrMissingObject;
    OSTX_TRY(xls_get_indexed_color(static_cast<xls_file*>(context), index, argb));
    *out = DRGBValue{argb[0], argb[1], argb[2], argb[3]};
    return kResultOk;
}

int ChartsUse1904(void* context) {
    return xls_1904_dates(static_cast<const xls_file*>(context)) ? 1 : 0;
}

// Takes a sheet this module just added out of the list again and frees it; the active sheet
// goes back to what it was. Unlike deleting a sheet, nothing can refuse this: the sheet holds
// nothing anyone refers to yet.
void ChartsDropNewSheet(xls_file* wb, xls_sheet_t* sheet, xls_sheet_t* active) {
    // The list holds pointers, so an access yields the address of a slot, and the sheet is found
    // by comparing pointers.
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    for (uint32_t i = 0; i < cache->sheets.count; ++i) {
        auto** at = static_cast<xls_sheet_t**>(xls_array_access(&cache->sheets, i));
        if (*at == sheet) {
            xls_array_remove(&cache->sheets, i);
            break;
        }
    }
    // Redirected before the free below, so the cache doesn't keep a pointer to a freed sheet. If
    // another sheet is active, that choice stands.
    if (cache->active_sheet == sheet)
        cache->active_sheet = active;
    gdw_sheet_free(sheet);
}

template <typename T> T* ChartsAt(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Appends a copy of every element of src (plain records) to dst.
ResultCode ChartsCopyRecords(xls_array* dst, const xls_array* src) {
    for (uint32_t i = 0; i < src->count; ++i)
        OSTX_TRY(xls_array_insert(dst, dst->count, xls_array_access(src, i)));
    return kResultOk;
}

// dst (cleared by the caller's init) receives its own copies of src's text and link.
ResultCode ChartsCopyText(gdw_chart_text_t* dst, const gdw_chart_text_t* src) {
    *dst = *src;
    // The struct assignment above also copied src's pointers. They are cleared at once, so a
    // failure below can't leave dst sharing text or a link that would then be freed twice.
    dst->text = nullptr;
    dst->linked = 0;
    dst->link = {};
    if (src->text && !(dst->text = ucs2_dup(src->text)))
        return kErrNoMemory;
    if (src->linked) {
        OSTX_TRY(expr_copy(&dst->link, &src->link));
        // Set only after the link has been copied, so a failed copy is not marked as linked.
        dst->linked = 1;
    }
    return kResultOk;
}

// Appends the axis with its owned parts emptied, then fills them in place. After a failure, the
// half-filled axis already belongs to dst and is released when the caller frees the chart.
ResultCode ChartsCopyAxis(gdw_chart_t* dst, const gdw_chart_axis_t* src) {
    gdw_chart_axis_t axis = *src;
    axis.title = {};
    axis.number_format = nullptr;
    OSTX_TRY(xls_array_insert(&dst->axes, dst->axes.count, &axis));
    auto* copy = ChartsAt<gdw_chart_axis_t>(&dst->axes, dst->axes.count - 1);
    OSTX_TRY(ChartsCopyText(&copy->title, &src->title));
    if (src->number_format && !(copy->number_format = ucs2_dup(src->number_format)))
        return kErrNoMemory;
    return kResultOk;
}

// Inserts an empty series first and fills the inserted element, so whatever was copied before a
// failure is reachable from dst and freed with it. pool is the one the new series is initialised
// with, not the source's.
ResultCode ChartsCopySeries(gdw_chart_t* dst, const gdw_chart_series_t* src, const xls_pool* pool) {
    gdw_chart_series_t series;
    init_chart_series(&series, pool);
    OSTX_TRY(xls_array_insert(&dst->series, dst->series.count, &series));
    auto* copy = ChartsAt<gdw_chart_series_t>(&dst->series, dst->series.count - 1);
    copy->index = src->index;
    copy->connect = src->connect;
    copy->legend_flags = src->legend_flags;
    copy->category_text = src->category_text;
    OSTX_TRY(ChartsCopyRecords(&copy->area_formats, &src->area_formats));
    OSTX_TRY(ChartsCopyRecords(&copy->line_formats, &src->line_formats));
    OSTX_TRY(ChartsCopyRecords(&copy->marker_formats, &src->marker_formats));
    OSTX_TRY(ChartsCopyText(&copy->title, &src->title));
    // The present flags hold the categories second, the slots the series name.
    static constexpr int kSlotOfFlag[kChartSeriesExprs] = {0, 2, 1, 3, 4, 5, 6, 7};
    // Flags and slots are numbered differently: flag 1 guards exprs[2] and flag 2 guards exprs[1],
    // while the others match. Testing expr_present[slot] instead would skip or copy the wrong
    // expression when only one of those two is set.
    for (int k = 0; k < kChartSeriesExprs; ++k) {
        if (!src->expr_present[k])
            continue;
        const int slot = kSlotOfFlag[k];
        OSTX_TRY(expr_copy(&copy->exprs[slot], &src->exprs[slot]));
        copy->expr_present[k] = 1;
    }
    for (uint32_t i = 0; i < src->data.count; ++i) {
        const auto* from = ChartsAt<gdw_chart_data_t>(&src->data, i);
        gdw_chart_data_t* to = add_data_role(copy, from->role);
        if (!to)
            return kErrNoMemory;
        // One growth for the whole list: a cache may hold a sheet's rows.
        if (from->values.count)
            to->values.step = from->values.count;
        for (uint32_t v = 0; v < from->values.count; ++v) {
            // The value is this loop's own until the insert succeeds, after which the list holds
            // it. That is why only a failed insert frees it here.
            xls_basic_value_t value{};
            OSTX_TRY(
                xls_copy_basic_value(&value, ChartsAt<const xls_basic_value_t>(&from->values, v)));
            ResultCode rc = xls_array_insert(&to->values, to->values.count, &value);
            if (rc != kResultOk) {
                xls_free_basic_value(&value);
                return rc;
            }
        }
    }
    return kResultOk;
}

// Expects out to hold nothing, since its old contents are overwritten without being freed. On
// failure out keeps a partial copy, which the caller must free.
ResultCode ChartsCopy(gdw_chart_t* out, const gdw_chart_t* src, const xls_pool* pool) {
    gdw_chart_init(out, pool);
    // The freshly initialised arrays are set aside because the whole-struct assignment would
    // replace them with src's, and appending would then change the source chart.
    xls_array axes = out->axes;
    xls_array series = out->series;
    *out = *src;
    out->axes = axes;
    out->series = series;
    out->title = {};
    OSTX_TRY(ChartsCopyText(&out->title, &src->title));
    for (uint32_t i = 0; i < src->axes.count; ++i)
        OSTX_TRY(ChartsCopyAxis(out, ChartsAt<gdw_chart_axis_t>(&src->axes, i)));
    for (uint32_t i = 0; i < src->series.count; ++i)
        OSTX_TRY(ChartsCopySeries(out, ChartsAt<gdw_chart_series_t>(&src->series, i), pool));
    return kResultOk;
}

} // namespace

// The result borrows wb as its context, so it must not be used after the workbook is gone.
gdw_chart_callbacks gdw_chart_workbook_callbacks(xls_file* wb) {
    return gdw_chart_callbacks{wb, ChartsThemeColor, ChartsIndexColor, ChartsUse1904};
}

// Does its work once per chart: success clears the flag, and later calls return at once. If adding
// the formats fails the flag stays set, so the next call tries again. A null chart counts as
// nothing to do.
ResultCode gdw_chart_apply_pending_style(gdw_chart_t* chart, const gdw_chart_callbacks* callbacks) {
    if (!chart || !chart->style_pending)
        return kResultOk;
    // Without theme colours there is no style to apply: the chart keeps the default formats.
    if (callbacks && callbacks->get_theme_color)
        OSTX_TRY(add_chart_style_formats(chart->style, chart, callbacks));
    chart->style_pending = 0;
    return kResultOk;
}

// A negative index means the first chart, and one past the end fails. An unreadable record, or one
// that yields no chart, succeeds with *out all zero, so callers can't take kResultOk as proof of a
// chart. On success the caller owns the copy and frees it with xls_free_chart.
ResultCode gdw_read_chart(xls_sheet_t* sheet, gdw_chart_t* out, bool* not_shown, int32_t index) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !out)
        return kErrMissingObject;
    if (not_shown)
        *not_shown = false;
    std::memset(out, 0, sizeof *out);
    const uint32_t i = index < 0 ? 0u : uint32_t(index);
    if (i >= s->charts.count)
        return kErrFailed;
    auto* record = ChartsAt<gdw_cache_chart_t>(&s->charts, i);
    if (record->unreadable)
        return kResultOk;
    gdw_chart_t* chart = nullptr;
    OSTX_TRY(gdw_cache_chart_ptr(sheet, record, &chart));
    if (!chart)
        return kResultOk;
    const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(s->workbook);
    // This changes the cached chart, not just the copy, so later reads find the style already
    // applied.
    OSTX_TRY(gdw_chart_apply_pending_style(chart, &callbacks));
    ResultCode rc = ChartsCopy(out, chart, &s->pool);
    if (rc != kResultOk) {
        xls_free_chart(out);
        std::memset(out, 0, sizeof *out);
    }
    return rc;
}

// Each step runs only while rc is still kResultOk, so every failure after the insertion reaches
// the single cleanup at the end.
ResultCode gdw_write_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                           const xls_locale* locale) {
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    if (!cache || !request)
        return kErrMissingObject;
    // Taken before the insertion so that cleanup can restore it.
    xls_sheet_t* active = cache->active_sheet;
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(gdw_sheet_insertnew(wb, nullptr, &sheet, GDW_SHEET_CHART, locale));
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    ResultCode rc = s->charts.count ? kErrFailed : kResultOk;
    gdw_chart_t* chart = nullptr;
    if (rc == kResultOk) {
        // The builder makes the model on the C heap, as the chart cache frees it.
        const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(wb);
        rc = gdw_chart_build_from_write_data(wb, sheet, request, locale, &chart, &s->pool,
                                             &callbacks);
    }
    if (rc == kResultOk) {
        gdw_cache_chart_t record{};
        record.state = 2;
        record.chart = chart;
        if (s->fns.new_chart_id)
            rc = s->fns.new_chart_id(sheet, &record);
        if (rc == kResultOk)
            rc = xls_array_insert(&s->charts, s->charts.count, &record);
        if (rc == kResultOk)
            chart = nullptr; // the record owns it
    }
    if (rc == kResultOk && request->sheet_name && request->sheet_name[0]) {
        // One unit longer than the limit and zeroed, so a requested name that is cut at
        // kGdwSheetNameMax units still ends in a zero.
        uint16_t name[kGdwSheetNameMax + 1] = {};
        uint32_t n = 0;
        while (n < kGdwSheetNameMax && request->sheet_name[n]) {
            name[n] = request->sheet_name[n];
            ++n;
        }
        rc = gdw_sheet_setname(sheet, name);
        // A name already in use is not an error for the caller: a free one is generated from it
        // and set instead.
        if (rc == kErrSheetNameUsed) {
            uint16_t free_name[kGdwSheetNameMax + 1] = {};
            rc = gdw_autogen_name(wb, name, free_name);
            if (rc == kResultOk)
                rc = gdw_sheet_setname(sheet, free_name);
        }
        // A name no sheet may carry (":" or "/", an apostrophe at either end) leaves the
        // generated one: the chart itself is sound.
        if (rc == kErrSheetNameBadChar || rc == kErrSheetNameEmpty)
            rc = kResultOk;
    }
    if (rc == kResultOk && s->fns.add_drawing)
        rc = s->fns.add_drawing(s->ident, 0);
    if (rc == kResultOk)
        rc = gdw_set_active_sheet(wb, sheet);
    if (rc != kResultOk) {
        // Non-null only if the record never took the model over. Once stored, it must not be freed
        // here as well.
        if (chart) {
            xls_free_chart(chart);
            std::free(chart);
        }
        ChartsDropNewSheet(wb, sheet, active);
    }
    return rc;
}

// Works on the active sheet only, with a negative index again meaning the first chart. Unlike a
// read, it fails when the record yields no chart.
ResultCode gdw_edit_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request, int32_t index,
                          const xls_locale* locale) {
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    if (!cache || !request)
        return kErrMissingObject;
    gdw_xls_sheet_t* s = gdw_sheet(cache->active_sheet);
    if (!s)
        return kErrFailed;
    uint32_t i = index < 0 ? 0u : uint32_t(index);
    auto* record = static_cast<gdw_cache_chart_t*>(xls_array_access(&s->charts, i));
    if (!record)
        return kErrFailed;
    gdw_chart_t* chart = nullptr;
    OSTX_TRY(gdw_cache_chart_ptr(cache->active_sheet, record, &chart));
    if (!chart)
        return kErrFailed; // an entry holding no chart the engine reads
    const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(wb);
    // Settled before the edit, because a style left pending could be applied by a later read over
    // the edited formats.
    OSTX_TRY(gdw_chart_apply_pending_style(chart, &callbacks));
    OSTX_TRY(gdw_chart_edit_chart(wb, cache->active_sheet, request, chart, locale, &s->pool,
                                  &callbacks, 0));
    // Only state 0 moves to 1; a chart made by gdw_write_chart has state 2 and keeps it through
    // edits.
    if (record->state == 0)
        record->state = 1;
    return kResultOk;
}
