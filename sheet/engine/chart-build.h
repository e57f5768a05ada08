// Building a chart model from a cell range and changing one from a request. Not provided yet:
// both answer kErrNotImplemented and leave what they are given as it was, so that their
// callers can undo cleanly.
#pragma once

#include "core/result.h"
#include "sheet/core/chart-model.h"

#include <cstdint>

struct xls_file;

/// Fills chart (set up by the caller) from request. kErrNotImplemented for now.
OSTX_NODISCARD ResultCode gdw_chart_build_from_write_data(xls_file* wb, xls_sheet_t* sheet,
                                                          const xls_pool* pool,
                                                          const gdw_chart_callbacks* callbacks,
                                                          const gdw_xls_write_chart_data_t* request,
                                                          gdw_chart_t* chart);
/// Applies request to the chart with the id. kErrNotImplemented for now.
OSTX_NODISCARD ResultCode gdw_chart_edit_chart(xls_file* wb, xls_sheet_t* sheet, gdw_chart_t* chart,
                                               const xls_pool* pool,
                                               const gdw_chart_callbacks* callbacks, uint32_t id,
                                               const gdw_xls_write_chart_data_t* request);
