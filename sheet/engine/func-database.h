// Criteria functions (COUNTIF, SUMIF, COUNTBLANK) and the database functions (DSUM, DCOUNT,
// DGET ...), which reduce the field of the records of a database range that match the rows of
// a criteria range.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstdint>

/// A reduction of gathered numbers (xls_stat_sum and those of func-stat-reduce.h).
using xls_stat_reduce_fn = ResultCode (*)(const double* values, int32_t count, double* out);

/// The body of the statistical database functions: checks the three arguments, gathers the
/// field's numbers over the matching records with the gathering word and reduces them. Internal
/// codes become error values (kErrXlsNoData #DIV/0! and the rest as the functions map them).
xls_value_t xls_func_database(xls_recalc_env* env, xls_value_t* args, xls_stat_reduce_fn reduce,
                              uint16_t gather);

/// COUNTIF(range, criterion): the cells of the range that satisfy the criterion.
xls_value_t xls_func_countif(xls_recalc_env* env, xls_value_t* args, int count);
/// SUMIF(range, criterion, sum range): the numbers beside (at the same offset in the sum range)
/// the cells that satisfy the criterion.
xls_value_t xls_func_sumif(xls_recalc_env* env, xls_value_t* args, int count);
/// COUNTBLANK(range): positions without a cell, with an empty value or with the empty text.
xls_value_t xls_func_countblank(xls_recalc_env* env, xls_value_t* args, int count);

xls_value_t xls_func_dcount(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dcounta(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dsum(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_daverage(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dmin(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dmax(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dproduct(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dvar(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dvarp(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dstdev(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_dstdevp(xls_recalc_env* env, xls_value_t* args, int count);
/// DGET(database, field, criteria): the one non-empty field value of the matching records;
/// #NUM! when there are several, #VALUE! when there is none.
xls_value_t xls_func_dget(xls_recalc_env* env, xls_value_t* args, int count);
