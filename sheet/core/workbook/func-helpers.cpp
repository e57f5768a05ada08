// Helpers shared by the worksheet functions and the evaluator's arithmetic operators.
#include "sheet/core/workbook/func-helpers.h"

#include "sheet/core/base/ucs2-string.h"

#include <cmath>
#include <cstdlib>

// The arguments are neither read nor released here; whoever passed them still has to dispose of
// them.
xls_value_t xls_expr_func_error(xls_recalc_env*, xls_value_t*, int) {
    xls_value_t result;
    xls_value_error(&result, XLS_ERR_UNSUPPORTED);
    return result;
}

void xls_expr_handle_empty(xls_value_t* value, uint32_t flags) {
    if (flags & kXlsEvalEmptyAllowed)
        return;
    // An empty result can sit in two places: directly in a plain value, or in the cached result of
    // a formula.
    const bool empty =
        (value->kind == XLS_VALUE_PLAIN && value->basic.kind == XLS_BASIC_EMPTY) ||
        (value->kind == XLS_VALUE_FORMULA && value->formula.cached.kind == XLS_BASIC_EMPTY);
    if (!empty)
        return;
    // The value is released before it is overwritten, since afterwards nothing would lead to what
    // it held.
    xls_free_value(value);
    xls_value_long(value, 0);
}

namespace {

// Common body of the five operators: both operands are reduced to basic values first, and one that
// cannot be reduced makes the result a #VALUE! error without any arithmetic.
xls_value_t Operate(const xls_value_t* left, const xls_value_t* right, arith_symbol_t op) {
    xls_value_t result;
    xls_value_empty(&result);
    const xls_basic_value_t* a = nullptr;
    const xls_basic_value_t* b = nullptr;
    // A range never reaches the operators; should one arrive, it is no number.
    if (xls_basic_value(left, &a) != kResultOk || xls_basic_value(right, &b) != kResultOk) {
        xls_value_error(&result, BIFF_ERR_VALUE);
        return result;
    }
    xls_value_arith(&result, a, b, op);
    return result;
}

} // namespace

xls_value_t xls_value_addition(const xls_value_t* left, const xls_value_t* right) {
    return Operate(left, right, XLS_ARITH_ADD);
}
xls_value_t xls_value_subtraction(const xls_value_t* left, const xls_value_t* right) {
    return Operate(left, right, XLS_ARITH_SUB);
}
xls_value_t xls_value_multiplication(const xls_value_t* left, const xls_value_t* right) {
    return Operate(left, right, XLS_ARITH_MUL);
}
xls_value_t xls_value_division(const xls_value_t* left, const xls_value_t* right) {
    return Operate(left, right, XLS_ARITH_DIV);
}
xls_value_t xls_value_exp(const xls_value_t* left, const xls_value_t* right) {
    return Operate(left, right, XLS_ARITH_EXP);
}

// Meant for failures: kResultOk has no case of its own and would come out as XLS_ERR_INTERNAL.
biff_error_t xls_func_error_from_code(ResultCode code) {
    switch (code) {
    case kErrNoMemory:
        return XLS_ERR_NO_MEMORY;
    case kErrXlsNoData:
        return BIFF_ERR_DIV0;
    case kErrXlsAmbiguous:
        return BIFF_ERR_NUM;
    case kErrXlsValueRefused:
        return BIFF_ERR_VALUE;
    case kErrXlsDeletedRef:
        return BIFF_ERR_REF;
    default:
        return XLS_ERR_INTERNAL;
    }
}

namespace {

// The exact doubles 10^-20 .. 10^19 (each literal is the nearest double to its power).
constexpr double kPow10[40] = {
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7,
    1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,  1e6,  1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,
};

} // namespace

double xls_math_pow10(int n) {
    if (n >= -20 && n <= 19)
        return kPow10[n + 20];
    // Beyond the table: square-and-multiply, so that a negative power carries 0.1's rounding.
    long long magnitude = n < 0 ? -static_cast<long long>(n) : n;
    // The widening above lets even the smallest int be negated. The cap loses nothing, because
    // 10^1024 is already infinite and 0.1^1024 already 0 in a double, and it limits the loop to 11
    // rounds.
    if (magnitude > 1024)
        magnitude = 1024;
    double base = n < 0 ? 0.1 : 10.0;
    double result = 1.0;
    // Each set bit of the exponent multiplies in one square. For n = 20, binary 10100, the result
    // collects 10^4 and then 10^16.
    while (magnitude) {
        if (magnitude & 1)
            result *= base;
        base *= base;
        magnitude >>= 1;
    }
    return result;
}

double xls_math_add_epsilon(double x) {
    // Zero has to leave early: its frexp mantissa is 0, so the addition below would turn it into
    // 2^-52.
    if (x == 0 || !std::isfinite(x))
        return x;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(x), &exponent);
    const double grown = std::ldexp(mantissa + 0x1p-52, exponent);
    return x < 0 ? -grown : grown;
}

// Negative input is mirrored so that halves move away from zero: 2.5 gives floor(3.0...) = 3 and
// -2.5 gives -3. A small negative such as -0.2 gives -0.0.
double xls_math_fake_round(double x) {
    if (x >= 0)
        return std::floor(xls_math_add_epsilon(x + 0.5));
    return -std::floor(xls_math_add_epsilon(0.5 - x));
}

int compare_value_as_string(const xls_value_t* a, const xls_value_t* b) {
    uint16_t* ta = xls_value_tostring(a, nullptr);
    uint16_t* tb = xls_value_tostring(b, nullptr);
    // A text that could not be made counts as equal, so a caller cannot tell that failure from a
    // real match. Both texts belong to this function and are freed below, where null is harmless.
    const int result = (ta && tb) ? ucs2_cmpi(ta, tb) : 0;
    std::free(ta);
    std::free(tb);
    return result;
}
