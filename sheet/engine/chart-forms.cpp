/*
 * Routes chart reading, insertion, editing and counting to the code for the workbook's form, so
 * that callers need not know which form they hold. Reading accepts the binary and package forms
 * and refuses any other with kErrNotImplemented, while inserting and editing send whatever is not
 * a package to the binary writer. Null arguments and oversized requests are turned away here,
 * before either writer runs.
 */
#include "sheet/engine/chart-forms.h"

#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xls-chart-read.h"
#include "sheet/formats/xls-chart-write.h"

ResultCode xls_read_chart(xls_sheet_t* sheet, gdw_chart_t* chart, uint8_t* owned, int32_t index) {
    // Cleared ahead of the checks, so a caller that looks at it after an error finds nothing to
    // free.
    if (owned)
        *owned = 0;
    if (!sheet || !chart)
        return kErrMissingObject;
    if (sheet->form == XLS_FORM_BIFF) {
        // Read from the workbook stream each time: the copy is the caller's.
        OSTX_TRY(xls_biff_read_chart(sheet, chart, index));
        if (owned)
            *owned = 1;
        return kResultOk;
    }
    if (sheet->form != XLS_FORM_PACKAGE)
        return kErrNotImplemented;
    bool not_shown = false;
    OSTX_TRY(gdw_read_chart(sheet, chart, &not_shown, index));
    // The package hands over a deep copy: whoever reads it frees it.
    if (owned)
        *owned = 1;
    return kResultOk;
}

namespace {

// The cells one series of the request covers: rows of the range for series in columns, else
// columns.
uint32_t FormsSeriesLength(const gdw_xls_write_chart_data_t* request) {
    return gdw_chart_series_range_width(&request->range, !request->series_in_columns);
}

} // namespace

ResultCode xls_insert_new_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                const xls_locale* locale) {
    if (!wb || !request)
        return kErrMissingObject;
    // Both limits are inclusive: a request with exactly kChartMaxSeries series still goes through.
    if (FormsSeriesLength(request) > kChartMaxRequestCells ||
        request->series_count > kChartMaxSeries)
        return kErrChartRangeTooLarge;
    if (wb->form != XLS_FORM_PACKAGE)
        return xls_biff_insert_new_chart(wb, request, locale);
    return gdw_write_chart(wb, request, locale);
}

ResultCode xls_edit_current_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                  int32_t index, const xls_locale* locale) {
    if (!wb || !request)
        return kErrMissingObject;
    if (FormsSeriesLength(request) > kChartMaxRequestCells)
        return kErrChartRangeTooLarge;
    // The binary editor takes no locale, so the argument has no effect on this path.
    if (wb->form != XLS_FORM_PACKAGE)
        return xls_biff_edit_current_chart(wb, request, index);
    return gdw_edit_chart(wb, request, index, locale);
}

uint32_t xls_sheet_chart_count(xls_sheet_t* sheet) {
    if (!sheet)
        return 0;
    if (sheet->form == XLS_FORM_BIFF)
        return xls_biff_chart_count(sheet);
    // A sheet without a chart list counts as having no charts, not as an error.
    const xls_array* charts = gdw_cache_charts(sheet);
    return charts ? charts->count : 0;
}
