#include "sheet/formats/xlx-charts.h"

ResultCode gdw_xlx_get_chart_file_sgw(gdw_chart_t* chart, gdw_chart_read_callback, void*,
                                      const xls_pool* pool, const gdw_chart_callbacks*) {
    if (!chart || !pool)
        return kErrMissingObject;
    gdw_chart_init(chart, pool);
    return kErrNotImplemented;
}
