/*
 * Computes the numeric worksheet functions on doubles. Most members pass a small lambda to a
 * shared helper that converts the arguments, returns the first conversion error unchanged and
 * otherwise calls the lambda. Domain errors are picked out before the library call, and results go
 * through Number or Whole, which turn anything not finite into #NUM!. Functions with two operands,
 * or with their own order of checks, call the conversion step themselves.
 */
#include "sheet/engine/func-math.h"

#include "sheet/core/workbook/func-helpers.h"

#include <cmath>
#include <limits>

namespace funcmath {

constexpr double kPi = 3.141592653589793;

xls_value_t ErrorOf(biff_error_t code) {
    xls_value_t v;
    xls_value_error(&v, code);
    return v;
}

/// A computed number as the result. No cell holds an infinity or NaN (an overflow is #NUM!),
/// nor a negative zero, which would show as "-0".
xls_value_t Number(double d) {
    if (!std::isfinite(d))
        return ErrorOf(BIFF_ERR_NUM);
    xls_value_t v;
    // Negative zero compares equal to 0, so this test catches it and stores the positive one.
    xls_value_double(&v, d == 0 ? 0.0 : d);
    return v;
}

/// A whole number as an integer value when it fits in 32 bits, else as a double.
xls_value_t Whole(double d) {
    if (!std::isfinite(d))
        return ErrorOf(BIFF_ERR_NUM);
    xls_value_t v;
    // The bounds are the limits of int32_t, checked first because converting a double outside them
    // is undefined behaviour.
    if (d >= -2147483648.0 && d <= 2147483647.0)
        xls_value_long(&v, int32_t(d));
    else
        xls_value_double(&v, d);
    return v;
}

/// Converts the arguments left to right with the usual numeric word; the first failure leaves
/// its error in *result and answers false. Arguments past count keep their defaults.
bool Numbers(xls_recalc_env* env, xls_value_t* args, int count, double* out, int want,
             xls_value_t* result) {
    // Stops at the smaller of want and count, so out must be filled with defaults by the caller.
    for (int i = 0; i < want && i < count; ++i)
        if (xls_value_todouble(&args[i], result, &out[i], env, XLS_CVT_PROPAGATE_ERROR) !=
            kResultOk)
            return false;
    return true;
}

/// The shape every one-argument member shares: convert x, then compute.
template <typename F> xls_value_t Unary(xls_recalc_env* env, xls_value_t* args, int count, F f) {
    xls_value_t result;
    xls_value_empty(&result);
    double x = 0;
    // The lambda runs only with a converted number; without an argument x stays 0.
    if (!Numbers(env, args, count, &x, 1, &result))
        return result;
    return f(x);
}

/// x and a digit count (integer, default 0), for ROUND and TRUNC.
template <typename F>
xls_value_t WithDigits(xls_recalc_env* env, xls_value_t* args, int count, F f) {
    xls_value_t result;
    xls_value_empty(&result);
    double x = 0;
    int32_t digits = 0;
    if (!Numbers(env, args, count, &x, 1, &result))
        return result;
    if (count > 1 &&
        xls_value_tolong(&args[1], &result, &digits, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    // Shifts the wanted digit to the units place, lets f make a whole number and shifts back.
    // TRUNC of 12.345 to 1 digit goes through 123.45 and 123 to 12.3.
    const double p = xls_math_pow10(digits);
    const double scaled = x * p;
    // Past 2^53 every double is whole already; scaling beyond the range would only lose x.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p53)
        return Number(x);
    return Number(f(scaled) / p);
}

} // namespace funcmath

xls_value_t xls_func_sin(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::sin(x)); });
}
xls_value_t xls_func_cos(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::cos(x)); });
}
xls_value_t xls_func_tan(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::tan(x)); });
}
xls_value_t xls_func_atan(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::atan(x)); });
}

xls_value_t xls_func_atan2(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[2] = {0, 0};
    if (!funcmath::Numbers(env, args, count, in, 2, &result))
        return result;
    if (in[0] == 0 && in[1] == 0)
        return funcmath::ErrorOf(BIFF_ERR_DIV0);
    // The worksheet function takes x first and y second, the C++ function y first, so the two are
    // exchanged: ATAN2(0, 1) is pi / 2. The origin has no angle and was refused above.
    return funcmath::Number(std::atan2(in[1], in[0]));
}

xls_value_t xls_func_asin(xls_recalc_env* env, xls_value_t* args, int count) {
    // Outside -1 to 1 no real angle exists, so the answer is #NUM! without calling the library.
    return funcmath::Unary(env, args, count, [](double x) {
        return x < -1 || x > 1 ? funcmath::ErrorOf(BIFF_ERR_NUM) : funcmath::Number(std::asin(x));
    });
}
xls_value_t xls_func_acos(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count, [](double x) {
        return x < -1 || x > 1 ? funcmath::ErrorOf(BIFF_ERR_NUM) : funcmath::Number(std::acos(x));
    });
}

xls_value_t xls_func_pi(xls_recalc_env*, xls_value_t*, int) {
    return funcmath::Number(funcmath::kPi);
}

xls_value_t xls_func_sqrt(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count, [](double x) {
        return x < 0 ? funcmath::ErrorOf(BIFF_ERR_NUM) : funcmath::Number(std::sqrt(x));
    });
}
xls_value_t xls_func_exp(xls_recalc_env* env, xls_value_t* args, int count) {
    // A large x overflows to infinity, which Number reports as #NUM!.
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::exp(x)); });
}
xls_value_t xls_func_ln(xls_recalc_env* env, xls_value_t* args, int count) {
    // Zero is refused along with negative numbers, since its logarithm would be minus infinity.
    return funcmath::Unary(env, args, count, [](double x) {
        return x <= 0 ? funcmath::ErrorOf(BIFF_ERR_NUM) : funcmath::Number(std::log(x));
    });
}
xls_value_t xls_func_log10(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count, [](double x) {
        return x <= 0 ? funcmath::ErrorOf(BIFF_ERR_NUM) : funcmath::Number(std::log10(x));
    });
}

xls_value_t xls_func_log(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double x = 0;
    // The default makes LOG(x) the decimal logarithm when no base is given.
    double base = 10;
    // The base is converted and checked before x.
    if (count > 1 &&
        xls_value_todouble(&args[1], &result, &base, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    // Base 1 has logarithm 0 and would divide by zero below. Since this runs before x is
    // converted, a bad base wins over an error in x.
    if (base == 1 || base <= 0)
        return funcmath::ErrorOf(BIFF_ERR_NUM);
    if (!funcmath::Numbers(env, args, count, &x, 1, &result))
        return result;
    if (x <= 0)
        return funcmath::ErrorOf(BIFF_ERR_NUM);
    return funcmath::Number(std::log(x) / std::log(base));
}

xls_value_t xls_func_abs(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::fabs(x)); });
}
xls_value_t xls_func_int(xls_recalc_env* env, xls_value_t* args, int count) {
    // Rounds toward minus infinity, so -1.5 becomes -2, while TRUNC cuts toward zero and gives -1.
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(std::floor(x)); });
}

xls_value_t xls_func_round(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::WithDigits(env, args, count, xls_math_fake_round);
}
xls_value_t xls_func_trunc(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::WithDigits(env, args, count, xls_math_fake_trunc);
}

xls_value_t xls_func_mod(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[2] = {0, 0};
    if (!funcmath::Numbers(env, args, count, in, 2, &result))
        return result;
    const double number = in[0];
    const double divisor = in[1];
    if (divisor == 0)
        return funcmath::ErrorOf(BIFF_ERR_DIV0);
    // The remainder is taken from the magnitudes and then fitted to the divisor's sign. MOD(-7,
    // 3): 7 leaves 1, the signs differ, so 3 - 1 = 2. MOD(7, -3) also reaches 2, then turns to -2.
    // MOD(-7, -3) keeps 1 and gives -1.
    double r = std::fmod(std::fabs(number), std::fabs(divisor));
    // An exact multiple is left out, or the result would be the divisor itself and not 0.
    if (r > 0 && ((number < 0) != (divisor < 0)))
        r = std::fabs(divisor) - r;
    if (divisor < 0 && r != 0)
        r = -r;
    return funcmath::Number(r);
}

xls_value_t xls_func_fact(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count, [](double x) {
        // 170! is the largest factorial a double can hold, and 170.9 still passes because the
        // fraction is cut off below. Written as a negated test, the condition refuses NaN too.
        if (!(x >= 0 && x < 171))
            return funcmath::ErrorOf(BIFF_ERR_NUM);
        const double n = xls_math_fake_trunc(x);
        double product = 1;
        // For 0 and 1 the loop does not run, and the product stays 1.
        for (double k = n; k >= 2; k -= 1)
            product *= k;
        return funcmath::Number(product);
    });
}

namespace funcmath {

/// EVEN and ODD: |x| rounded up to the next whole number of the wanted parity, sign put back.
xls_value_t Parity(double x, double wanted) {
    // Working on the magnitude rounds away from zero on both sides. EVEN(-1.5) goes to 2 and back
    // to -2; EVEN(3) has the wrong parity and goes to 4; ODD(0) becomes 1.
    const double c = std::ceil(std::fabs(x));
    const double r = std::fmod(c, 2) == wanted ? c : c + 1;
    return Whole(x < 0 ? -r : r);
}

} // namespace funcmath

xls_value_t xls_func_even(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count, [](double x) { return funcmath::Parity(x, 0); });
}
xls_value_t xls_func_odd(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count, [](double x) { return funcmath::Parity(x, 1); });
}

xls_value_t xls_func_power(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[2] = {0, 0};
    if (!funcmath::Numbers(env, args, count, in, 2, &result))
        return result;
    const double base = in[0];
    const double exponent = in[1];
    // std::pow gives 1 for 0 to the power 0, so this case has to be caught first. A negative power
    // of 0 is a division by zero and gets #DIV/0!, where Number would have said #NUM!.
    if (base == 0) {
        if (exponent == 0)
            return funcmath::ErrorOf(BIFF_ERR_NUM);
        if (exponent < 0)
            return funcmath::ErrorOf(BIFF_ERR_DIV0);
    } else if (base < 0 && exponent != std::floor(exponent)) {
        // A negative base has no real result for a fractional exponent, so (-8) to the power 0.5
        // is #NUM!, while whole exponents go on to std::pow.
        return funcmath::ErrorOf(BIFF_ERR_NUM);
    }
    return funcmath::Number(std::pow(base, exponent));
}

xls_value_t xls_func_radians(xls_recalc_env* env, xls_value_t* args, int count) {
    // Multiplies before dividing, as DEGREES does; an intermediate product that overflows
    // therefore ends as #NUM!.
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(x * funcmath::kPi / 180); });
}
xls_value_t xls_func_degrees(xls_recalc_env* env, xls_value_t* args, int count) {
    return funcmath::Unary(env, args, count,
                           [](double x) { return funcmath::Number(x * 180 / funcmath::kPi); });
}
