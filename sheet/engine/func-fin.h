// Financial worksheet functions (time value of money, discounted cash flows, depreciation) and
// the root finder behind RATE and IRR: Newton's iteration, then a search outward from the guess
// for a change of sign, then a safeguarded bracketing solver.
#pragma once

#include "sheet/core/workbook/xls-value.h"

#include <cstdint>

/// The root finder's state: the search bounds, the best points on either side of zero found so
/// far, the relative tolerance and the root once found.
struct xls_root_t {
    double lower;
    double upper;
    double pos_x;
    double pos_f;
    double neg_x;
    double neg_f;
    uint8_t has_pos;
    uint8_t has_neg;
    double tolerance;
    double result;
};

/// A function (or its derivative) at x into *out: 0, or non-zero where it cannot be evaluated.
using xls_root_fn = int (*)(double x, double* out, void* user);

/// Relative tolerance of RATE and IRR.
constexpr double kXlsRootTolerance = 1e-10;

/// Records an evaluated point, keeping the bracket around the change of sign and narrowing it;
/// true when f is exactly 0 (x is then the result).
bool xls_root_record(double x, double f, xls_root_t* state);
/// Newton's iteration from x for at most limit steps: 0 when it converged (result stored), else
/// non-zero (a callback's own code, or 1).
int xls_root_newton(xls_root_fn f, xls_root_fn derivative, xls_root_t* state, void* user, double x,
                    int limit);
/// Evaluates and records f at x when x lies within the bounds.
int xls_root_probe(xls_root_fn f, xls_root_t* state, void* user, double x);
/// Closes a known bracket: 0 when it converged (result stored), 1 otherwise (no bracket, or 160
/// iterations spent).
int xls_root_bracket_solve(xls_root_fn f, xls_root_t* state, void* user);
/// IRR's sequence over the net present value callbacks of user: Newton from guess for at most
/// limit steps, the outward search, the bracketing solver. 0 or 1.
int xls_irr_solve(xls_root_t* state, void* user, double guess, int limit);

/// (1 + rate)^n.
double xls_fin_compound(double rate, double n);
/// ((1 + rate)^n - 1) / rate, n when rate is 0.
double xls_fin_annuity(double rate, double n);

xls_value_t xls_func_pv(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_fv(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_pmt(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_nper(xls_recalc_env* env, xls_value_t* args, int count);
/// RATE(nper, pmt, pv, fv = 0, type = 0, guess = 0.1).
xls_value_t xls_func_rate(xls_recalc_env* env, xls_value_t* args, int count);
/// NPV(rate, value1, ...): the first value is discounted one period; empty cells, texts and
/// booleans are no periods.
xls_value_t xls_func_npv(xls_recalc_env* env, xls_value_t* args, int count);
/// IRR(values, guess = 0.1): values a range or an array.
xls_value_t xls_func_irr(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_sln(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_syd(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_ddb(xls_recalc_env* env, xls_value_t* args, int count);
