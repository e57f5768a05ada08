// The executor's chart commands: a journal record of kind insert_chart or edit_chart turned
// into a chart request and applied to the workbook.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/engine/journal-record.h"

struct xls_cmd;

/// The request a chart record describes, over data sheet `sheet` (borrowed texts).
gdw_xls_write_chart_data_t xls_cmd_chart_request(const log_cmd_chart_t& c, xls_sheet_t* sheet);
/// Applies an insert_chart (a new chart sheet) or edit_chart (chart chart_idx of the holding
/// sheet, made active) record. kErrFailed for a sheet that does not exist or a bad range.
OSTX_NODISCARD ResultCode xls_cmd_apply_chart(xls_cmd* cmd, const log_cmd& r);
