// The reductions that the statistical aggregates and the database functions share: each takes
// the gathered numbers (in gathering order) and their count and gives one double.
#pragma once

#include "core/result.h"

#include <cstdint>

// Every reduction answers kErrXlsValueRefused for a negative count. The sum itself is
// xls_stat_sum (func-stat.h).

/// The mean; kErrXlsNoData for no numbers.
OSTX_NODISCARD ResultCode xls_stat_average(const double* values, int32_t count, double* out);
/// The count as a double.
OSTX_NODISCARD ResultCode xls_stat_count(const double* values, int32_t count, double* out);
/// The sum of squared deviations from the mean; kErrXlsNoData for no numbers.
OSTX_NODISCARD ResultCode xls_stat_devsq(const double* values, int32_t count, double* out);
/// Sample variance (n - 1); kErrXlsNoData below two numbers.
OSTX_NODISCARD ResultCode xls_stat_var(const double* values, int32_t count, double* out);
/// Population variance (n); kErrXlsNoData for no numbers.
OSTX_NODISCARD ResultCode xls_stat_varp(const double* values, int32_t count, double* out);
/// Square roots of the two variances, failing as they do.
OSTX_NODISCARD ResultCode xls_stat_stdev(const double* values, int32_t count, double* out);
OSTX_NODISCARD ResultCode xls_stat_stdevp(const double* values, int32_t count, double* out);
/// The largest and smallest number; 0 for none.
OSTX_NODISCARD ResultCode xls_stat_max(const double* values, int32_t count, double* out);
OSTX_NODISCARD ResultCode xls_stat_min(const double* values, int32_t count, double* out);
/// The product in order; 0 for none.
OSTX_NODISCARD ResultCode xls_stat_product(const double* values, int32_t count, double* out);
