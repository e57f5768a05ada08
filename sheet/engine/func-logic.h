// Logical worksheet functions (IF, AND, OR, NOT, TRUE, FALSE) and information functions (the
// IS functions, N, NA, ERROR.TYPE). A range given to a one-argument function stands for the
// cell that implicit intersection finds in the formula's row.
#pragma once

#include "sheet/core/workbook/xls-value.h"

/// IF(condition, then, else): both branches arrive evaluated; a branch that is a reference is
/// returned as the reference.
xls_value_t xls_func_if(xls_recalc_env* env, xls_value_t* args, int count);
/// AND and OR walk their arguments (cells of ranges, elements of arrays); text and empty values
/// are passed over, an error ends the walk, and no value counted is #VALUE!.
xls_value_t xls_func_and(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_or(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_not(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_true(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_false(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_na(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_isna(xls_recalc_env* env, xls_value_t* args, int count);
/// True for every error value, the engine's internal ones included.
xls_value_t xls_func_iserror(xls_recalc_env* env, xls_value_t* args, int count);
/// True for every error value but #N/A.
xls_value_t xls_func_iserr(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_istext(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_isnontext(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_isnumber(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_islogical(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_isblank(xls_recalc_env* env, xls_value_t* args, int count);
/// N(value): a number as it is, TRUE 1, an error itself, anything else 0; suggests no number
/// format.
xls_value_t xls_func_n(xls_recalc_env* env, xls_value_t* args, int count);
/// ERROR.TYPE(value): 1 (#NULL!) to 7 (#N/A) for the seven error values, else #N/A.
xls_value_t xls_func_error_type(xls_recalc_env* env, xls_value_t* args, int count);
