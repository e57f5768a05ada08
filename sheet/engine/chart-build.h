// Building a chart model from a cell range and changing one from a request: each series is
// linked to its cells by a range formula, and the cached values are read back from the cells.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"

#include <cstdint>

struct xls_file;
struct xls_locale;

/// A new chart (C heap, set up over pool) built from request on sheet: options, series linked
/// to their cells and their values read, axes with their titles, and the default style's
/// formats (a stock chart gets its fixed formats instead). On success *out receives it; the
/// caller frees it with xls_free_chart and free. On failure nothing is left and *out is null.
/// kErrFailed for a stock chart with too few series; kErrNoMemory; reading and theme failures.
OSTX_NODISCARD ResultCode gdw_chart_build_from_write_data(xls_file* wb, xls_sheet_t* sheet,
                                                          const gdw_xls_write_chart_data_t* request,
                                                          const xls_locale* locale,
                                                          gdw_chart_t** out, const xls_pool* pool,
                                                          const gdw_chart_callbacks* callbacks);
/// Changes chart to request and applies chart style `style` (0 to 48). A chart whose series do
/// not form one range on one sheet is left as it is (0). The new series of a changed range hold
/// no values until gdw_chart_update_values runs. A failure leaves the chart partly changed.
OSTX_NODISCARD ResultCode gdw_chart_edit_chart(xls_file* wb, xls_sheet_t* sheet,
                                               const gdw_xls_write_chart_data_t* request,
                                               gdw_chart_t* chart, const xls_locale* locale,
                                               const xls_pool* pool,
                                               const gdw_chart_callbacks* callbacks,
                                               uint32_t style);
/// Reads every linked value list and series name of the chart again from the cells (sheet, or
/// the chart's own sheet when null, stands for references without one). Nothing for a chart
/// whose values are fixed. The first failure is answered.
OSTX_NODISCARD ResultCode gdw_chart_update_values(xls_sheet_t* sheet, gdw_chart_t* chart);
