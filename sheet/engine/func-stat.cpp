#include "sheet/engine/func-stat.h"

#include "sheet/core/workbook/func-helpers.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/engine/func-stat-reduce.h"

#include <cmath>
#include <cstdlib>

namespace funcstat {

/// Numbers only: empty cells, texts and booleans skipped, an error passed on.
constexpr uint16_t kGatherWord =
    XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_PROPAGATE_ERROR | XLS_CVT_SKIP_EMPTY;
static_assert(kGatherWord == 0x0309);

bool SkippedDirectly(const xls_basic_value_t* b) {
    return b->kind == XLS_BASIC_EMPTY || b->kind == XLS_BASIC_STRING || b->kind == XLS_BASIC_BOOL;
}

} // namespace funcstat

ResultCode xls_func_collect_numbers(xls_recalc_env* env, xls_value_t* args, int count,
                                    xls_array_info* info, double** vector, xls_value_t* result) {
    for (int i = 0; i < count; ++i) {
        xls_value_t* arg = &args[i];
        if (arg->kind == XLS_VALUE_RANGE) {
            if (!arg->range) {
                xls_value_error(result, BIFF_ERR_REF);
                return kErrXlsErrorPassedOn;
            }
            OSTX_TRY(xls_range_collect_num(result, arg->range, vector, info, env,
                                           funcstat::kGatherWord));
            continue;
        }
        const xls_basic_value_t* b = nullptr;
        if (xls_basic_value(arg, &b) != kResultOk || !b)
            continue;
        if (arg->kind == XLS_VALUE_PLAIN && b->kind == XLS_BASIC_ARRAY) {
            OSTX_TRY(xls_array_collect_num(b, result, vector, info, funcstat::kGatherWord));
            continue;
        }
        if (funcstat::SkippedDirectly(b))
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

namespace funcstat {

using Reduction = ResultCode (*)(const double*, int32_t, double*);

/// The gathering array of the last aggregate on this thread, kept for the next one when it is
/// small (a row's SUM and AVERAGE one after another take no allocation each). An aggregate
/// takes it over while it gathers, so that no other can use it meanwhile.
struct GatherRoom {
    double* numbers = nullptr;
    uint32_t capacity = 0;
    ~GatherRoom() { std::free(numbers); }
};
thread_local GatherRoom gatherRoom;
/// Larger arrays (32 KiB and more) are freed after their aggregate, not kept.
constexpr uint32_t kKeptNumbers = 4096;

void TakeRoom(double** numbers, xls_array_info* info) {
    *numbers = gatherRoom.numbers;
    info->capacity = gatherRoom.numbers ? gatherRoom.capacity : 0;
    info->count = 0;
    gatherRoom.numbers = nullptr;
    gatherRoom.capacity = 0;
}

void GiveRoom(double* numbers, const xls_array_info& info) {
    if (numbers && !gatherRoom.numbers && info.capacity <= kKeptNumbers) {
        gatherRoom.numbers = numbers;
        gatherRoom.capacity = info.capacity;
    } else {
        std::free(numbers);
    }
}

/// Gathers the numbers and reduces them. With keepErrors an error value met while gathering is
/// the result (SUM's rule); otherwise every gathering failure is #VALUE!. A reduction's own
/// failure is mapped to its error value, and a non-finite result is #NUM!, as no cell holds one.
xls_value_t Aggregate(xls_recalc_env* env, xls_value_t* args, int count, Reduction reduce,
                      bool keepErrors) {
    xls_value_t result;
    xls_value_empty(&result);
    double* numbers = nullptr;
    xls_array_info info{sizeof(double), 0, 0};
    TakeRoom(&numbers, &info);
    const ResultCode rc = xls_func_collect_numbers(env, args, count, &info, &numbers, &result);
    if (rc == kErrXlsErrorPassedOn && keepErrors) {
        GiveRoom(numbers, info);
        return result;
    }
    xls_free_value(&result);
    xls_value_empty(&result);
    double out = 0;
    if (rc != kResultOk) {
        xls_value_error(&result, BIFF_ERR_VALUE);
    } else if (const ResultCode r = reduce(numbers, int32_t(info.count), &out); r != kResultOk) {
        xls_value_error(&result, xls_func_error_from_code(r));
    } else if (!std::isfinite(out)) {
        xls_value_error(&result, BIFF_ERR_NUM);
    } else {
        xls_value_double(&result, out);
    }
    GiveRoom(numbers, info);
    return result;
}

} // namespace funcstat

xls_value_t xls_func_sum(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_sum, true);
}
xls_value_t xls_func_average(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_average, true);
}
xls_value_t xls_func_min(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_min, true);
}
xls_value_t xls_func_max(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_max, true);
}
xls_value_t xls_func_product(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_product, false);
}
xls_value_t xls_func_var(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_var, false);
}
xls_value_t xls_func_varp(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_varp, false);
}
xls_value_t xls_func_stdev(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_stdev, false);
}
xls_value_t xls_func_stdevp(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcstat::Aggregate(env, args, count, xls_stat_stdevp, false);
}

namespace funcstat {

/// Empty cells, texts, booleans and errors skipped: numbers only.
constexpr uint16_t kCountWord =
    XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_SKIP_ERROR | XLS_CVT_SKIP_EMPTY;
static_assert(kCountWord == 0x0249);
/// Only empty cells skipped; texts and errors as 0, booleans as 1 or 0: every other cell counts.
constexpr uint16_t kCountAllWord = XLS_CVT_TEXT_ZERO | XLS_CVT_ERROR_ZERO | XLS_CVT_SKIP_EMPTY;
static_assert(kCountAllWord == 0x0282);

/// Counts what a range or plain array argument yields under word; false with the error in
/// *result when the gathering fails.
bool CountGathered(xls_recalc_env* env, xls_value_t* arg, const xls_basic_value_t* b, uint16_t word,
                   double* total, xls_value_t* result) {
    double* numbers = nullptr;
    xls_array_info info{sizeof(double), 0, 0};
    ResultCode rc;
    if (arg->kind == XLS_VALUE_RANGE) {
        if (!arg->range) {
            xls_value_error(result, BIFF_ERR_REF);
            return false;
        }
        rc = xls_range_collect_num(result, arg->range, &numbers, &info, env, word);
    } else {
        rc = xls_array_collect_num(b, result, &numbers, &info, word);
    }
    std::free(numbers);
    if (rc != kResultOk) {
        if (result->kind == XLS_VALUE_PLAIN && result->basic.kind == XLS_BASIC_EMPTY)
            xls_value_error(result, xls_func_error_from_code(rc));
        return false;
    }
    *total += info.count;
    return true;
}

/// The basic value of a non-range argument, with a plain array reported through *plainArray.
const xls_basic_value_t* Examine(xls_value_t* arg, bool* plainArray) {
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(arg, &b) != kResultOk || !b)
        return nullptr;
    *plainArray = arg->kind == XLS_VALUE_PLAIN && b->kind == XLS_BASIC_ARRAY;
    return b;
}

/// The first element of an array (null for an empty one), anything else itself.
const xls_basic_value_t* FirstOf(const xls_basic_value_t* b) {
    if (b->kind != XLS_BASIC_ARRAY)
        return b;
    if (b->array.rows <= 0 || b->array.columns == 0 || !b->array.elements)
        return nullptr;
    return &b->array.elements[0];
}

xls_value_t CountResult(double total) {
    xls_value_t v;
    xls_value_double(&v, total);
    return v;
}

} // namespace funcstat

xls_value_t xls_func_count(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double total = 0;
    for (int i = 0; i < count; ++i) {
        bool plainArray = false;
        const xls_basic_value_t* b =
            args[i].kind == XLS_VALUE_RANGE ? nullptr : funcstat::Examine(&args[i], &plainArray);
        if (args[i].kind == XLS_VALUE_RANGE || plainArray) {
            if (!funcstat::CountGathered(env, &args[i], b, funcstat::kCountWord, &total, &result))
                return result;
            continue;
        }
        if (!b)
            continue;
        const xls_basic_value_t* first = funcstat::FirstOf(b);
        if (!first || first->kind == XLS_BASIC_EMPTY || first->kind == XLS_BASIC_STRING ||
            first->kind == XLS_BASIC_ERROR || first->kind == XLS_BASIC_BOOL ||
            first->kind == XLS_BASIC_ARRAY)
            continue;
        total += 1;
    }
    return funcstat::CountResult(total);
}

xls_value_t xls_func_counta(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double total = 0;
    for (int i = 0; i < count; ++i) {
        bool plainArray = false;
        const xls_basic_value_t* b =
            args[i].kind == XLS_VALUE_RANGE ? nullptr : funcstat::Examine(&args[i], &plainArray);
        if (args[i].kind == XLS_VALUE_RANGE || plainArray) {
            if (!funcstat::CountGathered(env, &args[i], b, funcstat::kCountAllWord, &total,
                                         &result))
                return result;
            continue;
        }
        if (!b) {
            xls_value_error(&result, BIFF_ERR_VALUE);
            return result;
        }
        if (b->kind == XLS_BASIC_EMPTY)
            continue;
        total += 1;
    }
    return funcstat::CountResult(total);
}
