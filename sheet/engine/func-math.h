// Mathematical and trigonometric worksheet functions: one number (or two) in, one number out,
// domain failures as error values.
#pragma once

#include "sheet/core/workbook/xls-value.h"

xls_value_t xls_func_sin(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_cos(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_tan(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_atan(xls_recalc_env* env, xls_value_t* args, int count);
/// ATAN2(x, y): the angle of the point (x, y); #DIV/0! at the origin.
xls_value_t xls_func_atan2(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_asin(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_acos(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_pi(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_sqrt(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_exp(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_ln(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_log10(xls_recalc_env* env, xls_value_t* args, int count);
/// LOG(x, base = 10): the base is converted and checked before x.
xls_value_t xls_func_log(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_abs(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_int(xls_recalc_env* env, xls_value_t* args, int count);
/// ROUND(x, digits): halves away from zero, a hair below a half taken as a half.
xls_value_t xls_func_round(xls_recalc_env* env, xls_value_t* args, int count);
/// TRUNC(x, digits = 0).
xls_value_t xls_func_trunc(xls_recalc_env* env, xls_value_t* args, int count);
/// MOD(number, divisor): the remainder with the divisor's sign.
xls_value_t xls_func_mod(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_fact(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_even(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_odd(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_power(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_radians(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_degrees(xls_recalc_env* env, xls_value_t* args, int count);
