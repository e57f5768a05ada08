// Reading a series' linked formula into its cached values, the same for both workbook forms:
// every constant and every cell the formula names, in formula order, becomes a value of the
// series' role.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

/// Walks node of packed (operands, function arguments, unary operands, array constants and the
/// expressions of names) and adds each value it meets to series under role. kErrFailed for a
/// reference to a deleted sheet or a walk deeper than kXlsExprMaxNesting; cell-reading and
/// value-list failures as they come.
OSTX_NODISCARD ResultCode xls_read_series_expr(gdw_chart_t* chart, xls_sheet_t* sheet,
                                               const xls_packed_expr_t* packed,
                                               const xls_expr_t* node, gdw_chart_series_t* series,
                                               uint16_t role);
