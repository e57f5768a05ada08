// Charts of a workbook of either form: a package workbook is served by its model's charts; a
// binary workbook reads and writes the chart records of its stream.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"

#include <cstdint>

struct xls_file;
struct xls_locale;

/// Reads chart index of the sheet (-1: a chart sheet's own chart) into *chart. On success
/// *owned (when given) is 1: the chart holds a copy that the caller frees with xls_free_chart.
/// kErrMissingObject for null arguments; the form's codes (gdw_read_chart).
OSTX_NODISCARD ResultCode xls_read_chart(xls_sheet_t* sheet, gdw_chart_t* chart, uint8_t* owned,
                                         int32_t index);
/// Adds a chart sheet holding a chart built from request (gdw_write_chart).
OSTX_NODISCARD ResultCode xls_insert_new_chart(xls_file* wb,
                                               const gdw_xls_write_chart_data_t* request,
                                               const xls_locale* locale);
/// Applies request to chart index (-1: the sheet's own) of the active sheet (gdw_edit_chart).
OSTX_NODISCARD ResultCode xls_edit_current_chart(xls_file* wb,
                                                 const gdw_xls_write_chart_data_t* request,
                                                 int32_t index, const xls_locale* locale);

// ---- Chart count (both forms) ----

/// How many charts the sheet holds: a chart sheet's own chart counts as one (read it with index
/// -1), else its embedded charts (indexes 0 up). 0 for null.
uint32_t xls_sheet_chart_count(xls_sheet_t* sheet);
