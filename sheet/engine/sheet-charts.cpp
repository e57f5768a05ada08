#include "sheet/engine/sheet-charts.h"

#include "sheet/core/wb-cache.h"
#include "sheet/engine/chart-build.h"

namespace {

// Takes a sheet this module just added out of the list again and frees it; the active sheet
// goes back to what it was. Unlike deleting a sheet, nothing can refuse this: the sheet holds
// nothing anyone refers to yet.
void ChartsDropNewSheet(xls_file* wb, xls_sheet_t* sheet, xls_sheet_t* active) {
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    for (uint32_t i = 0; i < cache->sheets.count; ++i) {
        auto** at = static_cast<xls_sheet_t**>(xls_array_access(&cache->sheets, i));
        if (*at == sheet) {
            xls_array_remove(&cache->sheets, i);
            break;
        }
    }
    if (cache->active_sheet == sheet)
        cache->active_sheet = active;
    gdw_sheet_free(sheet);
}

} // namespace

ResultCode gdw_write_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                           const xls_locale* locale) {
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    if (!cache || !request)
        return kErrMissingObject;
    xls_sheet_t* active = cache->active_sheet;
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(gdw_sheet_insertnew(wb, nullptr, &sheet, GDW_SHEET_CHART, locale));
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    ResultCode rc = s->charts.count ? kErrFailed : kResultOk;
    gdw_chart_t* chart = nullptr;
    if (rc == kResultOk) {
        chart = static_cast<gdw_chart_t*>(s->pool.mem.alloc(s->pool.mem.mem_ident, sizeof *chart));
        rc = chart ? kResultOk : kErrNoMemory;
    }
    if (rc == kResultOk) {
        gdw_chart_init(chart, &s->pool);
        gdw_chart_callbacks callbacks{wb, nullptr, nullptr, nullptr};
        rc = gdw_chart_build_from_write_data(wb, sheet, &s->pool, &callbacks, request, chart);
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
        uint16_t name[kGdwSheetNameMax + 1] = {};
        uint32_t n = 0;
        while (n < kGdwSheetNameMax && request->sheet_name[n]) {
            name[n] = request->sheet_name[n];
            ++n;
        }
        rc = gdw_sheet_setname(sheet, name);
        if (rc == kErrSheetNameUsed) {
            uint16_t free_name[kGdwSheetNameMax + 1] = {};
            rc = gdw_autogen_name(wb, name, free_name);
            if (rc == kResultOk)
                rc = gdw_sheet_setname(sheet, free_name);
        }
    }
    if (rc == kResultOk && s->fns.add_drawing)
        rc = s->fns.add_drawing(s->ident, 0);
    if (rc == kResultOk)
        rc = gdw_set_active_sheet(wb, sheet);
    if (rc != kResultOk) {
        if (chart) {
            xls_free_chart(chart);
            s->pool.mem.free(s->pool.mem.mem_ident, chart);
        }
        ChartsDropNewSheet(wb, sheet, active);
    }
    return rc;
}

ResultCode gdw_edit_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request, int32_t index,
                          const xls_locale*) {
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
    gdw_chart_callbacks callbacks{wb, nullptr, nullptr, nullptr};
    OSTX_TRY(gdw_chart_edit_chart(wb, cache->active_sheet, chart, &s->pool, &callbacks, record->id,
                                  request));
    if (record->state == 0)
        record->state = 1;
    return kResultOk;
}
