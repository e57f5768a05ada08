// Charts of package workbooks made or changed from cell ranges: a new chart sheet holding a new
// chart, and a request applied to a chart of the active sheet.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"

struct xls_file;
struct xls_locale;

/// The callbacks through which chart code reaches the workbook's theme colours (by name), its
/// palette and its date system; the context is the workbook.
gdw_chart_callbacks gdw_chart_workbook_callbacks(xls_file* wb);
/// Package charts: gives the chart the formats of the style its part named, once (the reader
/// leaves style_pending set). Nothing for a chart without a pending style, nor (but clearing
/// the flag) for callbacks without theme colours; theme lookup codes.
OSTX_NODISCARD ResultCode gdw_chart_apply_pending_style(gdw_chart_t* chart,
                                                        const gdw_chart_callbacks* callbacks);
/// Adds a chart sheet at the end holding a chart built from request, named after the request
/// (a free name made from it when taken) and made the active sheet. Any failure after the sheet
/// was added removes it again, whatever else the workbook holds, and answers the code.
OSTX_NODISCARD ResultCode gdw_write_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                          const xls_locale* locale);
/// Applies request to chart index (-1: 0) of the active sheet; the record is marked edited on
/// success. kErrFailed without an active sheet or such a chart (or an entry holding none the
/// engine reads); a failure of the chart code leaves the record unmarked.
OSTX_NODISCARD ResultCode gdw_edit_chart(xls_file* wb, const gdw_xls_write_chart_data_t* request,
                                         int32_t index, const xls_locale* locale);
/// A deep copy of chart index (-1: 0) of the sheet into *out (the caller frees it with
/// xls_free_chart), loading the chart first; an entry that holds no chart the engine reads, or
/// no chart at all, reads as an all-zero model. *not_shown is always false. kErrFailed for an
/// index not below the sheet's chart count; kErrNoMemory (out then left empty); load codes.
OSTX_NODISCARD ResultCode gdw_read_chart(xls_sheet_t* sheet, gdw_chart_t* out, bool* not_shown,
                                         int32_t index);
