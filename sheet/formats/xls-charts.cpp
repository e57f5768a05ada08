#include "sheet/formats/xls-charts.h"

ResultCode xls_read_series_expr(gdw_chart_t*, xls_sheet_t*, const xls_packed_expr_t*,
                                const xls_expr_t*, gdw_chart_series_t*, uint16_t) {
    return kErrNotImplemented;
}
