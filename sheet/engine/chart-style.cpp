#include "sheet/engine/chart-style.h"

ResultCode add_chart_style_formats(uint32_t, gdw_chart_t*, const gdw_chart_callbacks*) {
    return kErrNotImplemented;
}

ResultCode add_point_style_formats(uint32_t, gdw_chart_t*, gdw_chart_series_t*, uint32_t, uint32_t,
                                   const gdw_chart_callbacks*) {
    return kErrNotImplemented;
}
