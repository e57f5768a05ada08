// What every worksheet function shares: the stand-in for a function without an implementation,
// the treatment of empty results, the arithmetic operators, the mapping of internal result
// codes to error values, and small numeric routines also used by the number formatter.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/xls-value.h"

/// The result of a function without an implementation: the error XLS_ERR_UNSUPPORTED.
xls_value_t xls_expr_func_error(xls_recalc_env* env, xls_value_t* args, int count);

/// Bit of the evaluator's flags: an empty result may stay empty.
constexpr uint32_t kXlsEvalEmptyAllowed = 0x0001;

/// Without kXlsEvalEmptyAllowed, a plain empty value or a formula whose cached result is empty
/// is freed and becomes the integer 0; anything else is left alone.
void xls_expr_handle_empty(xls_value_t* value, uint32_t flags);

/// The operators + - * / ^ on the plain values or cached results of two (non-range) values.
xls_value_t xls_value_addition(const xls_value_t* left, const xls_value_t* right);
xls_value_t xls_value_subtraction(const xls_value_t* left, const xls_value_t* right);
xls_value_t xls_value_multiplication(const xls_value_t* left, const xls_value_t* right);
xls_value_t xls_value_division(const xls_value_t* left, const xls_value_t* right);
xls_value_t xls_value_exp(const xls_value_t* left, const xls_value_t* right);

/// The error value an internal result code stands for: kErrNoMemory XLS_ERR_NO_MEMORY,
/// kErrXlsNoData #DIV/0!, kErrXlsAmbiguous #NUM!, kErrXlsValueRefused #VALUE!,
/// kErrXlsDeletedRef #REF!, anything else XLS_ERR_INTERNAL.
biff_error_t xls_func_error_from_code(ResultCode code);

/// 10^n: exact for -20 <= n <= 19, else by squaring (|n| capped at 1024).
double xls_math_pow10(int n);
/// Grows a finite non-zero magnitude by two units in the last place (2^-52 added to the frexp
/// mantissa); zero, infinities and NaN unchanged.
double xls_math_add_epsilon(double x);
/// Rounds half away from zero, taking a hair below a half as a half (100.49999999999999 is 101).
double xls_math_fake_round(double x);

/// Compares the default texts of two values ignoring case, with ucs2_cmpi's reversed sign:
/// positive when a's text sorts before b's, 0 when equal (or a text cannot be made).
int compare_value_as_string(const xls_value_t* a, const xls_value_t* b);
