#include "sheet/engine/func-stat.h"

#include "sheet/core/xls-eval.h"

#include <cmath>
#include <cstdlib>

namespace {

/// Numbers only: empty cells, texts and booleans skipped, an error passed on.
constexpr uint16_t kGatherWord =
    XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_PROPAGATE_ERROR | XLS_CVT_SKIP_EMPTY;
static_assert(kGatherWord == 0x0309);

bool SkippedDirectly(const xls_basic_value_t* b) {
    return b->kind == XLS_BASIC_EMPTY || b->kind == XLS_BASIC_STRING || b->kind == XLS_BASIC_BOOL;
}

} // namespace

ResultCode xls_func_collect_numbers(xls_recalc_env* env, xls_value_t* args, int count,
                                    xls_array_info* info, double** vector, xls_value_t* result) {
    for (int i = 0; i < count; ++i) {
        xls_value_t* arg = &args[i];
        if (arg->kind == XLS_VALUE_RANGE) {
            if (!arg->range) {
                xls_value_error(result, BIFF_ERR_REF);
                return kErrXlsErrorPassedOn;
            }
            OSTX_TRY(xls_range_collect_num(result, arg->range, vector, info, env, kGatherWord));
            continue;
        }
        const xls_basic_value_t* b = nullptr;
        if (xls_basic_value(arg, &b) != kResultOk || !b)
            continue;
        if (arg->kind == XLS_VALUE_PLAIN && b->kind == XLS_BASIC_ARRAY) {
            OSTX_TRY(xls_array_collect_num(b, result, vector, info, kGatherWord));
            continue;
        }
        if (SkippedDirectly(b))
            continue;
        if (b->kind == XLS_BASIC_ARRAY) {
            if (b->array.rows <= 0 || b->array.columns == 0 || !b->array.elements)
                continue;
            b = &b->array.elements[0];
        }
        double d = 0;
        const ResultCode rc = xls_basic_value_todouble(b, result, &d, XLS_CVT_PROPAGATE_ERROR);
        if (rc != kResultOk)
            return rc == kErrXlsErrorPassedOn ? rc : kErrFailed;
        void* data = *vector;
        if (xls_array_push(info, &data, &d) != kResultOk) {
            xls_free_value(result);
            xls_value_error(result, XLS_ERR_NO_MEMORY);
            return kErrFailed;
        }
        *vector = static_cast<double*>(data);
    }
    return kResultOk;
}

ResultCode xls_stat_sum(const double* values, int32_t count, double* out) {
    if (count < 0)
        return kErrXlsValueRefused;
    // Compensated summation: the rounding error of each addition is carried and added back at
    // the end, so that 0.1 + 0.2 + 0.3 is 0.6 and a sum of integers stays exact. (A correction
    // by the residuals against the mean drifts instead: the mean itself is rounded.)
    double sum = 0;
    double carried = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double x = values[i];
        const double t = sum + x;
        if (std::fabs(sum) >= std::fabs(x))
            carried += (sum - t) + x;
        else
            carried += (x - t) + sum;
        sum = t;
    }
    const double total = sum + carried;
    // An infinite or NaN partial sum would make the carried error NaN: keep the plain sum.
    *out = std::isfinite(total) ? total : sum;
    return kResultOk;
}

xls_value_t xls_func_sum(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double* numbers = nullptr;
    xls_array_info info{sizeof(double), 0, 0};
    const ResultCode rc = xls_func_collect_numbers(env, args, count, &info, &numbers, &result);
    if (rc == kErrXlsErrorPassedOn) {
        std::free(numbers);
        return result;
    }
    xls_free_value(&result);
    double sum = 0;
    if (rc != kResultOk || xls_stat_sum(numbers, int32_t(info.count), &sum) != kResultOk)
        xls_value_error(&result, BIFF_ERR_VALUE);
    else
        xls_value_double(&result, sum);
    std::free(numbers);
    return result;
}
