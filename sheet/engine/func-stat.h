// Statistical aggregates: the gathering of SUM-like arguments and the reductions over the
// gathered numbers.
#pragma once

#include "core/result.h"
#include "sheet/core/xls-array.h"
#include "sheet/core/xls-value.h"

/// Gathers the numbers of SUM-like arguments into the malloc vector *vector (described by info;
/// the caller frees it): ranges and arrays with their cells' numbers (empty cells, texts and
/// booleans skipped), plain empties, texts and booleans skipped, other values converted.
/// kErrXlsErrorPassedOn with the error in *result; kErrFailed with XLS_ERR_NO_MEMORY in
/// *result when the vector cannot grow; a range's own failure code passed on.
OSTX_NODISCARD ResultCode xls_func_collect_numbers(xls_recalc_env* env, xls_value_t* args,
                                                   int count, xls_array_info* info, double** vector,
                                                   xls_value_t* result);

/// The sum in order with each addition's rounding error carried and added back; 0 for no
/// numbers.
/// kErrXlsValueRefused for a negative count.
OSTX_NODISCARD ResultCode xls_stat_sum(const double* values, int32_t count, double* out);

/// SUM(number1, ...).
xls_value_t xls_func_sum(xls_recalc_env* env, xls_value_t* args, int count);
