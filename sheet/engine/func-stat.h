// Statistical aggregates: the gathering of SUM-like arguments, the sum, and the aggregate
// worksheet functions over them (the other reductions: func-stat-reduce.h).
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/xls-value.h"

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
/// AVERAGE, MIN, MAX: as SUM (an error among the numbers is the result); AVERAGE of no numbers
/// is #DIV/0!, MIN and MAX of none 0.
xls_value_t xls_func_average(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_min(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_max(xls_recalc_env* env, xls_value_t* args, int count);
/// PRODUCT, VAR, VARP, STDEV, STDEVP: any failure of the gathering, an error value among the
/// numbers included, is #VALUE!; too few numbers for a variance is #DIV/0!.
xls_value_t xls_func_product(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_var(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_varp(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_stdev(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_stdevp(xls_recalc_env* env, xls_value_t* args, int count);
/// COUNT: the numbers among the arguments: cells and array elements holding numbers, and numbers
/// given directly (texts and booleans given directly are not counted).
xls_value_t xls_func_count(xls_recalc_env* env, xls_value_t* args, int count);
/// COUNTA: the arguments and cells that are not empty.
xls_value_t xls_func_counta(xls_recalc_env* env, xls_value_t* args, int count);
