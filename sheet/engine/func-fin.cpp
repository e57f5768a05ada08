/*
 * Computes the annuity, cash flow and depreciation worksheet functions, and holds the root finder
 * behind RATE and IRR. The closed formulas share the compounding and annuity factors; arguments
 * are converted up front and computed numbers leave through one helper that turns infinities and
 * NaN into #NUM!. RATE and IRR set up a root state with bounds and tolerance, then try Newton's
 * method from the guess. Trial points are recorded in that state by the sign of their value, so
 * when Newton fails, probing outward and the bracketing solver continue from what it found.
 * Callbacks return 0 for success and another code where the function cannot be evaluated.
 */
#include "sheet/engine/func-fin.h"

#include "sheet/core/base/gdw-os.h"
#include "sheet/core/workbook/func-helpers.h"
#include "sheet/core/workbook/xls-eval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- Root finder ----

bool xls_root_record(double x, double f, xls_root_t* state) {
    // Only an exact zero returns true and sets the result. Other values update the bracket, which
    // keeps one point with a negative and one with a positive value; NaN matches neither sign and
    // changes nothing.
    if (f == 0) {
        state->result = x;
        return true;
    }
    if (f < 0) {
        // While the other sign is unknown, the value nearer zero wins. Once it is known, the point
        // nearer the opposite end wins, so the bracket can only shrink. With the positive end at
        // 0.3 and the negative one at 0.1, a negative value at 0.2 replaces 0.1, but one at 0.6 is
        // dropped.
        if (!state->has_neg) {
            state->neg_x = x;
            state->neg_f = f;
            state->has_neg = 1;
        } else if (!state->has_pos
                       ? f > state->neg_f
                       : std::fabs(state->pos_x - state->neg_x) > std::fabs(x - state->pos_x)) {
            state->neg_x = x;
            state->neg_f = f;
        }
    } else if (f > 0) {
        // The mirror image of the negative case.
        if (!state->has_pos) {
            state->pos_x = x;
            state->pos_f = f;
            state->has_pos = 1;
        } else if (!state->has_neg
                       ? f < state->pos_f
                       : std::fabs(x - state->neg_x) < std::fabs(state->pos_x - state->neg_x)) {
            state->pos_x = x;
            state->pos_f = f;
        }
    }
    return false;
}

int xls_root_newton(xls_root_fn f, xls_root_fn derivative, xls_root_t* state, void* user, double x,
                    int limit) {
    for (int i = 0; i < limit; ++i) {
        // Leaving the bounds ends Newton's method as a failure instead of clamping; the caller
        // then falls back on the recorded points.
        if (x < state->lower || x > state->upper)
            return 1;
        double fx = 0;
        if (const int rc = f(x, &fx, user); rc != 0)
            return rc;
        // Recorded before the slope is taken, so the point still serves the bracket if the
        // derivative fails.
        if (xls_root_record(x, fx, state))
            return 0;
        double d = 0;
        if (const int rc = derivative(x, &d, user); rc != 0)
            return rc;
        // A flat spot has no Newton step, and dividing by it would give an infinity or NaN.
        if (d == 0)
            return 1;
        const double next = x - fx / d;
        // Tested before the relative step below, which would be 0 / 0 when both points are zero.
        if (next == x) {
            state->result = x;
            return 0;
        }
        // The step is measured relative to the size of the two points, so small rates are resolved
        // as finely as large ones.
        if (std::fabs(next - x) / (std::fabs(x) + std::fabs(next)) < state->tolerance) {
            state->result = next;
            return 0;
        }
        x = next;
    }
    return 1;
}

int xls_root_probe(xls_root_fn f, xls_root_t* state, void* user, double x) {
    // Written as a negation so that a NaN point is refused as well.
    if (!(x >= state->lower && x <= state->upper))
        return 1;
    double fx = 0;
    if (const int rc = f(x, &fx, user); rc != 0)
        return rc;
    xls_root_record(x, fx, state);
    return 0;
}

namespace funcfin {

// Width relative to the size of the ends: 0.1 and 0.3 give 0.2 / 0.4 = 0.5. Ends on opposite sides
// of zero give 1 however close they are, so convergence needs both on one side.
double BracketWidth(const xls_root_t* s) {
    return std::fabs(s->pos_x - s->neg_x) / (std::fabs(s->pos_x) + std::fabs(s->neg_x));
}

/// A Newton step on a numerical derivative around one of the bracket's points (k picks which);
/// false when the step cannot be taken.
bool SlopeStep(xls_root_fn f, const xls_root_t* s, void* user, int k, double* x) {
    double g = 0;
    double fg = 0;
    // Successive calls cycle through the positive end, the midpoint, the negative end and the
    // midpoint. The ends reuse their stored values; the midpoint costs an evaluation.
    switch (k % 4) {
    case 0:
        g = s->pos_x;
        fg = s->pos_f;
        break;
    case 2:
        g = s->neg_x;
        fg = s->neg_f;
        break;
    default:
        g = (s->pos_x + s->neg_x) / 2;
        if (f(g, &fg, user) != 0)
            return false;
        break;
    }
    // The sampling distance follows the bracket, a millionth of its width, so the derivative gets
    // more local as the bracket closes.
    const double h = std::fabs(s->pos_x - s->neg_x) / 1e6;
    // At a bound the sample falls back to the point itself, which makes the difference one-sided
    // rather than evaluating outside the allowed range.
    const double a = g - h < s->lower ? g : g - h;
    const double b = g + h > s->upper ? g : g + h;
    // The distance can vanish in rounding beside a large point; the slope would then be 0 / 0.
    if (a == b)
        return false;
    double fa = 0;
    double fb = 0;
    if (f(a, &fa, user) != 0 || f(b, &fb, user) != 0)
        return false;
    const double slope = (fb - fa) / (b - a);
    if (!std::isfinite(slope) || slope == 0)
        return false;
    *x = g - fg / slope;
    // A step that leaves the bracket is refused, since the root is known to lie between the two
    // ends.
    const double low = std::min(s->pos_x, s->neg_x);
    const double high = std::max(s->pos_x, s->neg_x);
    return *x >= low && *x <= high;
}

} // namespace funcfin

int xls_root_bracket_solve(xls_root_fn f, xls_root_t* state, void* user) {
    // Both signs are a precondition: the steps below read both ends without checking again.
    if (!state->has_pos || !state->has_neg)
        return 1;
    double w = funcfin::BracketWidth(state);
    int slopeSteps = 0;
    // A skipped step also uses up one of the 160 rounds, so the loop ends even if the function
    // keeps failing.
    for (int i = 0; i < 160; ++i) {
        double x = 0;
        // Bisection runs on at least every second round and guards the faster steps against
        // stalling on one side.
        switch (i % 4) {
        case 0: { // Ridders' step
            const double m = (state->pos_x + state->neg_x) / 2;
            double fm = 0;
            if (f(m, &fm, user) != 0)
                continue;
            if (fm == 0) {
                state->result = m;
                return 0;
            }
            // The ends have opposite signs, so the subtracted product is negative and the root is
            // real and at least as large as |fm|. The trial point therefore stays inside the
            // bracket.
            const double s = std::sqrt(fm * fm - state->pos_f * state->neg_f);
            // Possible only when the squares and products underflow to zero.
            if (s == 0)
                continue;
            // For f(x) = x - 1 with ends 4 (value 3) and 0 (value -1): m = 2, fm = 1, s = 2, and x
            // = 2 + 1 * (2 - 4) / 2 = 1, the exact root.
            x = m + fm * (m - state->pos_x) / s;
            break;
        }
        case 2:
            // The slope step is tried only on a fairly narrow bracket, where the function is
            // closer to a straight line; a wider one is bisected.
            if (w <= 0.1) {
                // The counter advances on refused steps too, so the next attempt starts from a
                // different point.
                const bool taken = funcfin::SlopeStep(f, state, user, slopeSteps++, &x);
                if (!taken)
                    continue;
                break;
            }
            [[fallthrough]];
        default:
            x = (state->pos_x + state->neg_x) / 2;
            break;
        }
        double fx = 0;
        if (f(x, &fx, user) != 0)
            continue;
        if (xls_root_record(x, fx, state))
            return 0;
        // Measured again after each recorded point, because the slope step and the convergence
        // test both depend on it.
        w = funcfin::BracketWidth(state);
        if (w < state->tolerance) {
            // Of the trial point and the two ends, the one whose value lies closest to zero.
            double best = x;
            double kept = std::fabs(fx);
            if (std::fabs(state->neg_f) < kept) {
                best = state->neg_x;
                kept = std::fabs(state->neg_f);
            }
            if (std::fabs(state->pos_f) < kept)
                best = state->pos_x;
            state->result = best;
            return 0;
        }
    }
    return 1;
}

namespace funcfin {

/// After Newton fails: probes outward from the guess, by factors 2 to 64 each way, until both
/// signs are known.
void Expand(xls_root_fn f, xls_root_t* state, void* user, double guess) {
    // A guess of 0.1 probes 0.2, 0.05, 0.4, 0.025 and so on up to 6.4 and 0.0015625. The probes
    // keep the sign of the guess, and failures are ignored because a point out of bounds or not
    // computable just adds nothing.
    for (double c = 2; c <= 64 && !(state->has_pos && state->has_neg); c *= 2) {
        (void)xls_root_probe(f, state, user, guess * c);
        (void)xls_root_probe(f, state, user, guess / c);
    }
}

/// The largest double divided by 1e10: the bound on (1 + x)^n the solvers may reach.
constexpr double kRootPowerBound = 1.7976931348623157e298;

// Zero initialization matters: it clears has_neg and has_pos, which say whether the stored points
// may be read.
xls_root_t NewState(double lower, double upper) {
    xls_root_t s{};
    s.lower = lower;
    s.upper = upper;
    s.tolerance = kXlsRootTolerance;
    return s;
}

// ---- IRR's function: the net present value at r times (1 + r)^n ----

struct CashFlows {
    // Borrowed, not owned: the gathered numbers must stay alive and unchanged while the solver
    // runs.
    const double* values;
    int32_t count;
};

/// sum of v_i (1 + r)^(n - i) and its derivative by r, by Horner's rule in 1 + r.
bool FlowsAt(double r, const CashFlows* c, double* value, double* slope) {
    // The power factor removes the divisions without moving any root above -1. For flows -100 and
    // 110 at r = 0.1, p goes from -100 to 0 and dp from 0 to -100, so the value is 0 and the slope
    // 0 + 1.1 * -100 = -110.
    const double q = 1 + r;
    double p = 0;
    double dp = 0;
    for (int32_t i = 0; i < c->count; ++i) {
        // Must come before the update of p, because the derivative needs the previous p.
        dp = dp * q + p;
        p = p * q + c->values[i];
    }
    *value = p * q;
    *slope = p + q * dp;
    return std::isfinite(*value) && std::isfinite(*slope);
}

// Fits the shared evaluation to the callback shape; user has to point to a CashFlows.
int IrrValue(double r, double* out, void* user) {
    double slope = 0;
    return FlowsAt(r, static_cast<const CashFlows*>(user), out, &slope) ? 0 : 1;
}

int IrrSlope(double r, double* out, void* user) {
    double value = 0;
    return FlowsAt(r, static_cast<const CashFlows*>(user), &value, out) ? 0 : 1;
}

} // namespace funcfin

// Can be called again with the same state: the points recorded earlier stay in it and help the
// second search. The bounds, tolerance and flows must be set by the caller.
int xls_irr_solve(xls_root_t* state, void* user, double guess, int limit) {
    if (xls_root_newton(funcfin::IrrValue, funcfin::IrrSlope, state, user, guess, limit) == 0)
        return 0;
    funcfin::Expand(funcfin::IrrValue, state, user, guess);
    return xls_root_bracket_solve(funcfin::IrrValue, state, user) == 0 ? 0 : 1;
}

// ---- Compounding ----

double xls_fin_compound(double rate, double n) {
    // pow also covers rates of -1 and below, where the logarithm is undefined. In the remaining
    // range 1 + rate is at least 0.5.
    if (rate < -0.5 || rate > 0.5)
        return std::pow(1 + rate, n);
    return std::exp(n * std::log(1 + rate));
}

// The sum of the powers (1 + rate)^0 to (1 + rate)^(n - 1) for whole n: at 0.1 over 2 periods
// (1.21 - 1) / 0.1 = 2.1. At rate 0 the quotient is 0 / 0, so its limit n is returned.
double xls_fin_annuity(double rate, double n) {
    if (rate == 0)
        return n;
    // The logarithm below needs 1 + rate above zero.
    if (rate <= -1)
        return (std::pow(1 + rate, n) - 1) / rate;
    // For tiny rates the power is almost 1 and subtracting 1 would lose most digits; expm1
    // computes the difference directly.
    return gdw::expm1(n * std::log(1 + rate)) / rate;
}

// ---- Worksheet functions ----

namespace funcfin {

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
    // Negative zero compares equal to zero, so this replaces it with the positive one.
    xls_value_double(&v, d == 0 ? 0.0 : d);
    return v;
}

/// Converts up to want arguments left to right (those not given keep their defaults in out);
/// false with the first failure's error in *result.
bool Numbers(xls_recalc_env* env, xls_value_t* args, int count, double* out, int want,
             xls_value_t* result) {
    for (int i = 0; i < want && i < count; ++i)
        if (xls_value_todouble(&args[i], result, &out[i], env, XLS_CVT_PROPAGATE_ERROR) !=
            kResultOk)
            return false;
    return true;
}

/// Numbers only: empty cells, texts and booleans skipped, an error passed on.
constexpr uint16_t kFlowWord =
    XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_PROPAGATE_ERROR | XLS_CVT_SKIP_EMPTY;
// The build stops here if a changed flag alters which cells the gathering skips.
static_assert(kFlowWord == 0x0309);

/// A growable vector of gathered numbers, freed with its owner.
struct Gathered {
    double* data = nullptr;
    xls_array_info info{sizeof(double), 0, 0};
    Gathered() = default;
    // A copy would share the buffer, and both destructors would free it.
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    ~Gathered() { std::free(data); }
    int32_t count() const { return int32_t(info.count); }
    bool push(double d) {
        void* p = data;
        if (xls_array_push(&info, &p, &d) != kResultOk)
            return false;
        // Growing can move the buffer, so the owner takes the new pointer after a successful push.
        data = static_cast<double*>(p);
        return true;
    }
};

/// Gathers a range or plain array; false with the error in *result on failure.
bool GatherArea(xls_recalc_env* env, xls_value_t* arg, const xls_basic_value_t* b, Gathered* g,
                xls_value_t* result, ResultCode* code) {
    ResultCode rc;
    if (arg->kind == XLS_VALUE_RANGE) {
        // A range value without a range yields #REF! under the same code as an error among the
        // cells; IRR tells the two apart by the null pointer.
        if (!arg->range) {
            xls_value_error(result, BIFF_ERR_REF);
            *code = kErrXlsErrorPassedOn;
            return false;
        }
        rc = xls_range_collect_num(result, arg->range, &g->data, &g->info, env, kFlowWord);
    } else {
        rc = xls_array_collect_num(b, result, &g->data, &g->info, kFlowWord);
    }
    *code = rc;
    if (rc == kResultOk)
        return true;
    // The collectors may already have stored the error they met. Only a result that is still empty
    // is filled from the code, so a specific error is not overwritten.
    if (result->kind == XLS_VALUE_PLAIN && result->basic.kind == XLS_BASIC_EMPTY)
        xls_value_error(result, xls_func_error_from_code(rc));
    return false;
}

} // namespace funcfin

// Solves pv * (1 + rate)^nper + pmt * (1 + type * rate) * annuity + fv = 0 for pv; FV, PMT, NPER
// and RATE solve the same balance for their own unknown. With rate 0.1, nper 2, pmt 0 and fv -121
// the result is 121 / 1.21 = 100.
xls_value_t xls_func_pv(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[5] = {0, 0, 0, 0, 0}; // rate, nper, pmt, fv, type
    if (!funcfin::Numbers(env, args, count, in, 5, &result))
        return result;
    const double rate = in[0], nper = in[1], pmt = in[2], fv = in[3];
    // A nonzero type means payments at the start of the period, which earn one more period of
    // interest.
    const double t = in[4] != 0 ? 1 : 0;
    const double c = xls_fin_compound(rate, nper);
    // Happens at rate -1 with a positive nper, or when the power underflows.
    if (c == 0)
        return funcfin::ErrorOf(BIFF_ERR_DIV0);
    return funcfin::Number((-fv - xls_fin_annuity(rate, nper) * (1 + t * rate) * pmt) / c);
}

// With rate 0.1, nper 2 and pmt -100 the result is -(2.1 * -100) = 210; type 1 multiplies the
// payments by 1.1 and gives 231.
xls_value_t xls_func_fv(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[5] = {0, 0, 0, 0, 0}; // rate, nper, pmt, pv, type
    if (!funcfin::Numbers(env, args, count, in, 5, &result))
        return result;
    const double rate = in[0], nper = in[1], pmt = in[2], pv = in[3];
    const double t = in[4] != 0 ? 1 : 0;
    return funcfin::Number(
        -(xls_fin_annuity(rate, nper) * (1 + t * rate) * pmt + xls_fin_compound(rate, nper) * pv));
}

xls_value_t xls_func_pmt(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[5] = {0, 0, 0, 0, 0}; // rate, nper, pv, fv, type
    if (!funcfin::Numbers(env, args, count, in, 5, &result))
        return result;
    const double rate = in[0], nper = in[1], pv = in[2], fv = in[3];
    const double t = in[4] != 0 ? 1 : 0;
    // Without periods the annuity factor is 0 and there is nothing to spread the payment over.
    if (nper == 0)
        return funcfin::ErrorOf(BIFF_ERR_DIV0);
    return funcfin::Number((-fv - pv * xls_fin_compound(rate, nper)) /
                           (xls_fin_annuity(rate, nper) * (1 + t * rate)));
}

xls_value_t xls_func_nper(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[5] = {0, 0, 0, 0, 0}; // rate, pmt, pv, fv, type
    if (!funcfin::Numbers(env, args, count, in, 5, &result))
        return result;
    const double rate = in[0], pmt = in[1], pv = in[2], fv = in[3];
    const double t = in[4] != 0 ? 1 : 0;
    // The logarithm of 1 + rate at the end is undefined from here down.
    if (rate <= -1)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    // Without interest the balance is linear in nper, and the logarithm formula would divide by
    // log(1) = 0.
    if (rate == 0) {
        if (pmt == 0)
            return funcfin::ErrorOf(BIFF_ERR_DIV0);
        const double n = -(fv + pv) / pmt;
        return funcfin::Number(n == 0 ? 0.0 : n);
    }
    if (pmt == 0)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    // Putting the annuity factor into the balance and solving for (1 + rate)^nper gives r. With
    // rate 0.1, pmt -110 and pv 100: q = -110, r = -110 / -100 = 1.1, and log(1.1) / log(1.1) is 1
    // period.
    const double q = pmt * (1 + t * rate);
    const double r = (q - rate * fv) / (q + rate * pv);
    // A ratio that is zero, negative or NaN has no logarithm, so no number of periods balances the
    // amounts.
    if (!(r > 0))
        return funcfin::ErrorOf(BIFF_ERR_VALUE);
    return funcfin::Number(std::log(r) / std::log(1 + rate));
}

namespace funcfin {

struct RateArgs {
    double nper, pmt, pv, fv, type;
};

// The balance at rate x, zero at the wanted rate. Zero itself and rates of -1 and below are
// refused, which Newton's method reports as failure and the other searches step over.
int RateValue(double x, double* out, void* user) {
    const RateArgs* a = static_cast<const RateArgs*>(user);
    if (x <= -1 || x == 0)
        return 1;
    *out = (1 + a->type * x) * a->pmt * xls_fin_annuity(x, a->nper) +
           a->pv * xls_fin_compound(x, a->nper) + a->fv;
    return std::isfinite(*out) ? 0 : 1;
}

// The derivative of the balance. Differentiating the annuity factor and the start-of-period factor
// leaves terms in type that cancel, so the last term carries only pmt.
int RateSlope(double x, double* out, void* user) {
    const RateArgs* a = static_cast<const RateArgs*>(user);
    if (x <= -1 || x == 0)
        return 1;
    *out = a->nper * xls_fin_compound(x, a->nper - 1) * (a->pv + (a->type + 1 / x) * a->pmt) -
           a->pmt * xls_fin_annuity(x, a->nper) / x;
    return std::isfinite(*out) ? 0 : 1;
}

} // namespace funcfin

xls_value_t xls_func_rate(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    funcfin::RateArgs a{0, 0, 0, 0, 0};
    // nper is converted and checked alone, so a bad nper gives #NUM! even when a later argument
    // holds an error.
    if (!funcfin::Numbers(env, args, count, &a.nper, 1, &result))
        return result;
    if (a.nper <= 0)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    double rest[3] = {0, 0, 0}; // pmt, pv, fv
    if (!funcfin::Numbers(env, args + 1, count - 1, rest, 3, &result))
        return result;
    a.pmt = rest[0];
    a.pv = rest[1];
    a.fv = rest[2];
    int32_t type = 0;
    if (count > 4 &&
        xls_value_tolong(&args[4], &result, &type, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    // Stricter than the closed formulas, which accept any nonzero type as 1.
    if (type != 0 && type != 1)
        return funcfin::ErrorOf(BIFF_ERR_VALUE);
    a.type = type;
    double guess = 0.1;
    if (count > 5 &&
        xls_value_todouble(&args[5], &result, &guess, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    // The balance cannot be evaluated at zero, so Newton's method could not start there.
    if (guess == 0)
        guess = 0.1;
    // Only pv times a power is left, which no rate above -1 brings to zero unless pv is zero too.
    if (a.fv == 0 && a.pmt == 0)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    // Bounds the rate so that (1 + rate)^nper stays below the largest double. For nper 298 the
    // root is about 10.02, so the rate is searched up to about 9.02.
    const double root = std::pow(funcfin::kRootPowerBound, 1 / a.nper);
    xls_root_t state = funcfin::NewState(std::max(1 - root, -1e10), std::min(root - 1, 1e10));
    if (xls_root_newton(funcfin::RateValue, funcfin::RateSlope, &state, &a, guess, 100) != 0) {
        funcfin::Expand(funcfin::RateValue, &state, &a, guess);
        if (xls_root_bracket_solve(funcfin::RateValue, &state, &a) != 0)
            return funcfin::ErrorOf(BIFF_ERR_NUM);
    }
    return funcfin::Number(state.result);
}

xls_value_t xls_func_npv(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double rate = 0;
    if (!funcfin::Numbers(env, args, count, &rate, 1, &result))
        return result;
    // All flows are gathered before any is discounted. The period of a flow is its place among the
    // numbers kept, so skipped cells and texts do not take up a period.
    funcfin::Gathered g;
    for (int i = 1; i < count; ++i) {
        xls_value_t* arg = &args[i];
        const xls_basic_value_t* b = nullptr;
        // Ranges have no basic value, so b stays null for them and is read only on the other
        // paths.
        if (arg->kind != XLS_VALUE_RANGE && (xls_basic_value(arg, &b) != kResultOk || !b))
            return funcfin::ErrorOf(BIFF_ERR_VALUE);
        ResultCode code = kResultOk;
        if (arg->kind == XLS_VALUE_RANGE ||
            (arg->kind == XLS_VALUE_PLAIN && b->kind == XLS_BASIC_ARRAY)) {
            if (!funcfin::GatherArea(env, arg, b, &g, &result, &code))
                return result;
            continue;
        }
        // An array that is not a plain value contributes only its first element; an empty one
        // contributes nothing.
        if (b->kind == XLS_BASIC_ARRAY) {
            if (b->array.rows <= 0 || b->array.columns == 0 || !b->array.elements)
                continue;
            b = &b->array.elements[0];
        }
        if (b->kind == XLS_BASIC_EMPTY || b->kind == XLS_BASIC_STRING || b->kind == XLS_BASIC_BOOL)
            continue;
        if (b->kind == XLS_BASIC_ERROR)
            return funcfin::ErrorOf(biff_error_t(b->error));
        double d = 0;
        if (xls_basic_value_todouble(b, &result, &d, 0) != kResultOk)
            return result;
        if (!g.push(d))
            return funcfin::ErrorOf(XLS_ERR_NO_MEMORY);
    }
    double total = 0;
    for (int32_t j = 0; j < g.count(); ++j) {
        // The first flow is already discounted by one period: 110 and 121 at rate 0.1 give 100 +
        // 100 = 200.
        const double c = xls_fin_compound(rate, j + 1);
        if (c == 0)
            return funcfin::ErrorOf(BIFF_ERR_DIV0);
        total += g.data[j] / c;
    }
    return funcfin::Number(total);
}

xls_value_t xls_func_irr(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    if (count < 1)
        return funcfin::ErrorOf(BIFF_ERR_VALUE);
    funcfin::Gathered g;
    xls_value_t* arg = &args[0];
    const xls_basic_value_t* b = nullptr;
    if (arg->kind != XLS_VALUE_RANGE && (xls_basic_value(arg, &b) != kResultOk || !b))
        return funcfin::ErrorOf(BIFF_ERR_VALUE);
    if (arg->kind == XLS_VALUE_RANGE) {
        ResultCode code = kResultOk;
        if (!funcfin::GatherArea(env, arg, b, &g, &result, &code)) {
            // An error value among the cash flows makes the flows unusable, not that error.
            if (code == kErrXlsErrorPassedOn && arg->range) {
                // The stored error is released before a different value is returned in its place.
                xls_free_value(&result);
                return funcfin::ErrorOf(BIFF_ERR_VALUE);
            }
            return result;
        }
    } else if (arg->kind == XLS_VALUE_PLAIN && b->kind == XLS_BASIC_ARRAY) {
        ResultCode code = kResultOk;
        if (!funcfin::GatherArea(env, arg, b, &g, &result, &code))
            return result;
    } else {
        // A single value cannot be a series of flows, so it is refused whatever number it holds.
        return funcfin::ErrorOf(b->kind == XLS_BASIC_ERROR ? BIFF_ERR_VALUE : BIFF_ERR_NUM);
    }
    if (g.count() < 2)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    double guess = 0.1;
    if (count > 1 &&
        xls_value_todouble(&args[1], &result, &guess, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    bool positive = false;
    bool negative = false;
    for (int32_t i = 0; i < g.count(); ++i) {
        positive = positive || g.data[i] > 0;
        negative = negative || g.data[i] < 0;
    }
    // Flows of one sign add up to the same sign at any rate above -1, so there would be no root to
    // find.
    if (!positive || !negative)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    funcfin::CashFlows flows{g.data, g.count()};
    const double root = std::pow(funcfin::kRootPowerBound, 1.0 / g.count());
    // The first search looks no lower than -5%; the upper bound keeps the powers within range, as
    // for RATE.
    xls_root_t state = funcfin::NewState(std::max(1 - root, -0.05), std::min(root - 1, 1e10));
    if (xls_irr_solve(&state, &flows, guess, 50) != 0) {
        // Steep losses: look again with the lower bound moved down to -99%, keeping the points
        // found so far.
        state.lower = -0.99;
        if (xls_irr_solve(&state, &flows, guess, 50) != 0)
            return funcfin::ErrorOf(BIFF_ERR_NUM);
    }
    return funcfin::Number(state.result);
}

xls_value_t xls_func_sln(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[3] = {0, 0, 0}; // cost, salvage, life
    if (!funcfin::Numbers(env, args, count, in, 3, &result))
        return result;
    // Negative lives pass; only the division by zero is caught.
    if (in[2] == 0)
        return funcfin::ErrorOf(BIFF_ERR_DIV0);
    return funcfin::Number((in[0] - in[1]) / in[2]);
}

xls_value_t xls_func_syd(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[4] = {0, 0, 0, 0}; // cost, salvage, life, per
    if (!funcfin::Numbers(env, args, count, in, 4, &result))
        return result;
    const double cost = in[0], salvage = in[1], life = in[2], per = in[3];
    // The negated tests also refuse NaN, and a period past the life has no write-off.
    if (!(life > 0) || !(per > 0) || salvage < 0 || per > life)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    // Each period weighs its remaining life over the sum of the years. Cost 1000, salvage 100 and
    // life 3 give 900 * 3 * 2 / 12 = 450 for period 1, then 300 and 150.
    return funcfin::Number((cost - salvage) * (life - per + 1) * 2 / (life * (life + 1)));
}

xls_value_t xls_func_ddb(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    // The factor defaults to 2, the double declining rate.
    double in[5] = {0, 0, 0, 0, 2}; // cost, salvage, life, period, factor
    if (!funcfin::Numbers(env, args, count, in, 5, &result))
        return result;
    const double cost = in[0], salvage = in[1], life = in[2], period = in[3], factor = in[4];
    if (cost < 0 || salvage < 0 || !(life > 0) || !(period > 0) || !(factor > 0) || period > life)
        return funcfin::ErrorOf(BIFF_ERR_NUM);
    // The asset is already at or below its salvage value, so nothing is left to write off.
    if (cost <= salvage)
        return funcfin::Number(0);
    // The write-off is the drop in book value over the period. Cost 1000, salvage 100, life 5 and
    // factor 2 give r = 0.6; period 2 drops from 600 to 360, so 240.
    const double r = 1 - factor / life;
    const double before = period > 1 ? cost * std::pow(r, period - 1) : cost;
    const double after = cost * std::pow(r, period);
    // The book value stops at the salvage value: in period 5 of that example it goes from 129.6 to
    // 100 rather than 77.76, giving 29.6. Once it started the period below salvage, the difference
    // is negative and becomes 0.
    const double d = before - std::max(salvage, after);
    return funcfin::Number(d < 0 ? 0 : d);
}
