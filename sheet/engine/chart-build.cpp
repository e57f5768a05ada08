#include "sheet/engine/chart-build.h"

ResultCode gdw_chart_build_from_write_data(xls_file*, xls_sheet_t*,
                                           const gdw_xls_write_chart_data_t*, const xls_locale*,
                                           gdw_chart_t** out, const xls_pool*,
                                           const gdw_chart_callbacks*) {
    if (out)
        *out = nullptr;
    return kErrNotImplemented;
}

ResultCode gdw_chart_edit_chart(xls_file*, xls_sheet_t*, const gdw_xls_write_chart_data_t*,
                                gdw_chart_t*, const xls_locale*, const xls_pool*,
                                const gdw_chart_callbacks*, uint32_t) {
    return kErrNotImplemented;
}

ResultCode gdw_chart_update_values(xls_sheet_t*, gdw_chart_t*) {
    return kResultOk;
}
