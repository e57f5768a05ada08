/*
 * Reduces an array of doubles to one statistic. The sum-based reductions build on each other: the
 * mean divides the total from xls_stat_sum, the squared deviations start from that mean, and the
 * variances and standard deviations share one helper that differs only in its minimum count,
 * divisor and final root. A failure in a lower step is returned as it is, and *out is written only
 * on success.
 */
#include "sheet/engine/func-stat-reduce.h"

#include "sheet/core/workbook/xls-value.h"
#include "sheet/engine/func-stat.h"

#include <cmath>

ResultCode xls_stat_average(const double* values, int32_t count, double* out) {
    if (count < 0)
        return kErrXlsValueRefused;
    if (count == 0)
        return kErrXlsNoData;
    double sum = 0;
    OSTX_TRY(xls_stat_sum(values, count, &sum));
    *out = sum / count;
    return kResultOk;
}

ResultCode xls_stat_count(const double*, int32_t count, double* out) {
    if (count < 0)
        return kErrXlsValueRefused;
    *out = double(count);
    return kResultOk;
}

ResultCode xls_stat_devsq(const double* values, int32_t count, double* out) {
    double mean = 0;
    OSTX_TRY(xls_stat_average(values, count, &mean));
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double d = values[i] - mean;
        sum += d * d;
    }
    *out = sum;
    return kResultOk;
}

namespace statreduce {

/// devsq over (n - less), with at least `fewest` numbers.
ResultCode Spread(const double* values, int32_t count, double* out, int32_t fewest, int32_t less,
                  bool root) {
    // Tested before the minimum, since a negative count is also below `fewest` and would be
    // reported as missing data.
    if (count < 0)
        return kErrXlsValueRefused;
    if (count < fewest)
        return kErrXlsNoData;
    double devsq = 0;
    OSTX_TRY(xls_stat_devsq(values, count, &devsq));
    // In the four calls below `fewest` exceeds `less`, so the divisor is at least 1. For 2, 4, 6
    // devsq is 8: the sample variance is 8 / 2 = 4, the population variance 8 / 3.
    const double v = devsq / double(count - less);
    *out = root ? std::sqrt(v) : v;
    return kResultOk;
}

} // namespace statreduce

ResultCode xls_stat_var(const double* values, int32_t count, double* out) {
    return statreduce::Spread(values, count, out, 2, 1, false);
}
ResultCode xls_stat_varp(const double* values, int32_t count, double* out) {
    return statreduce::Spread(values, count, out, 1, 0, false);
}
ResultCode xls_stat_stdev(const double* values, int32_t count, double* out) {
    return statreduce::Spread(values, count, out, 2, 1, true);
}
ResultCode xls_stat_stdevp(const double* values, int32_t count, double* out) {
    return statreduce::Spread(values, count, out, 1, 0, true);
}

ResultCode xls_stat_max(const double* values, int32_t count, double* out) {
    if (count < 0)
        return kErrXlsValueRefused;
    double m = 0;
    // The first number replaces the starting 0, so -5 and -3 give -3, not 0.
    for (int32_t i = 0; i < count; ++i)
        if (i == 0 || values[i] > m)
            m = values[i];
    *out = m;
    return kResultOk;
}

ResultCode xls_stat_min(const double* values, int32_t count, double* out) {
    if (count < 0)
        return kErrXlsValueRefused;
    double m = 0;
    for (int32_t i = 0; i < count; ++i)
        if (i == 0 || values[i] < m)
            m = values[i];
    *out = m;
    return kResultOk;
}

ResultCode xls_stat_product(const double* values, int32_t count, double* out) {
    if (count < 0)
        return kErrXlsValueRefused;
    double p = count ? 1.0 : 0.0;
    for (int32_t i = 0; i < count; ++i)
        p *= values[i];
    *out = p;
    return kResultOk;
}
