// Text worksheet functions: measuring, cutting, joining, searching, replacing and re-casing
// UTF-16 text (lengths and positions in 16-bit units, positions from 1), and VALUE, which reads
// text as typed input. No text result is longer than a cell can hold (kXlsMaxTextUnits): a
// longer one is #VALUE!.
#pragma once

#include "sheet/core/workbook/xls-value.h"

xls_value_t xls_func_len(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_mid(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_left(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_right(xls_recalc_env* env, xls_value_t* args, int count);
/// FIND(find, within, start): the position of find in within from start, case-sensitive.
xls_value_t xls_func_find(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_rept(xls_recalc_env* env, xls_value_t* args, int count);
/// REPLACE(text, start, count, new).
xls_value_t xls_func_replace(xls_recalc_env* env, xls_value_t* args, int count);
/// SUBSTITUTE(text, old, new, instance): every occurrence (instance absent or 0), only the
/// instance-th (positive) or none (negative).
xls_value_t xls_func_substitute(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_concatenate(xls_recalc_env* env, xls_value_t* args, int count);
/// LOWER, UPPER and PROPER change ASCII letters only.
xls_value_t xls_func_lower(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_upper(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_proper(xls_recalc_env* env, xls_value_t* args, int count);
/// TRIM: spaces (U+0020 only) off both ends, inner runs of them down to one.
xls_value_t xls_func_trim(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_exact(xls_recalc_env* env, xls_value_t* args, int count);
/// VALUE(text): the number the text would give typed into a cell; suggests no number format.
xls_value_t xls_func_value(xls_recalc_env* env, xls_value_t* args, int count);
/// T(value): a text as it is, numbers and booleans as the empty text.
xls_value_t xls_func_t(xls_recalc_env* env, xls_value_t* args, int count);
