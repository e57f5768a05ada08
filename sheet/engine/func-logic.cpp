/*
 * Implements the logic and information functions of the worksheet. Those that judge a single
 * argument pass it through Examine, which reduces a value or a range to one basic value, a failure
 * or a missing cell; the IS functions then go through Is, which pairs two preset answers with a
 * test. AND and OR take no intersection: AndOr feeds arguments, array elements and the cells of
 * ranges to one Walk, which stops at the first value that settles the result. An Examined may
 * point into the argument or into a cell it holds itself, so both must outlive the use of its
 * value.
 */
#include "sheet/engine/func-logic.h"

#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/engine/func-args.h"

#include <algorithm>

namespace funclogic {

// Stands in wherever an argument or cell yields no basic value, so Examined::value is never null
// and the tests can dereference it unchecked.
const xls_basic_value_t kEmpty{};

/// What one examined argument turned out to be.
struct Examined {
    // Value is the default and Examine doesn't set it on success, so each call needs a fresh
    // Examined.
    enum Kind { Failed, NoCell, Value } kind = Value;
    biff_error_t failure = BIFF_ERR_VALUE; ///< Failed: the intersection's error
    const xls_basic_value_t* value = &kEmpty;
    auto_value_t cell; ///< keeps an intersected cell pinned while its value is read
};

/// An argument, a range standing for the cell of implicit intersection.
void Examine(xls_recalc_env* env, const xls_value_t* arg, Examined* out) {
    if (arg->kind != XLS_VALUE_RANGE) {
        const xls_basic_value_t* b = funcargs::First(arg);
        out->value = b ? b : &kEmpty;
        return;
    }
    // Receives the error when the intersection fails. Its code is copied out before the value is
    // freed; if it holds no error value, the failure is reported as BIFF_ERR_VALUE.
    xls_value_t error;
    xls_value_empty(&error);
    if (xls_get_value_in_range(&error, &out->cell, arg->range, env) != kResultOk) {
        out->kind = Examined::Failed;
        const xls_basic_value_t* e = funcargs::First(&error);
        out->failure = e && e->kind == XLS_BASIC_ERROR ? biff_error_t(e->error) : BIFF_ERR_VALUE;
        xls_free_value(&error);
        return;
    }
    // The intersection succeeded but there is no cell at that place. This is kept apart from an
    // empty value because callers answer it differently: ISBLANK says true, ERROR.TYPE gives
    // BIFF_ERR_NA.
    if (!out->cell.value()) {
        out->kind = Examined::NoCell;
        return;
    }
    const xls_basic_value_t* b = funcargs::First(out->cell.value());
    out->value = b ? b : &kEmpty;
}

/// An IS function: its answers when the intersection fails, when it finds no cell, and for a
/// value.
template <typename Test>
xls_value_t Is(xls_recalc_env* env, const xls_value_t* arg, bool onFailure, bool onNoCell,
               Test test) {
    Examined e;
    Examine(env, arg, &e);
    switch (e.kind) {
    case Examined::Failed:
        return funcargs::Bool(onFailure);
    case Examined::NoCell:
        return funcargs::Bool(onNoCell);
    default:
        return funcargs::Bool(test(*e.value));
    }
}

bool IsErrorKind(const xls_basic_value_t& v) {
    return v.kind == XLS_BASIC_ERROR;
}

/// A branch of IF: a reference as it is, else its value with empty as 0.
xls_value_t Branch(const xls_value_t* arg) {
    xls_value_t out;
    xls_value_empty(&out);
    // A range is copied as a range, not reduced to a cell, so the result of IF can still serve as
    // a reference.
    if (arg->kind == XLS_VALUE_RANGE) {
        if (xls_value_copy(&out, arg) != kResultOk)
            return funcargs::Error(XLS_ERR_NO_MEMORY);
        return out;
    }
    const xls_basic_value_t* b = funcargs::First(arg);
    if (!b || b->kind == XLS_BASIC_EMPTY)
        return funcargs::Long(0);
    return funcargs::CopyOf(b);
}

/// The walk of AND (all = true) and OR.
class Walk {
public:
    explicit Walk(bool all) : m_all(all) {}
    /// False once the walk is decided (the result is then set).
    bool Visit(const xls_basic_value_t* b, bool formulaWithoutResult) {
        // A formula cell whose cached result is empty settles AND as false, but OR passes over it
        // without counting it. OR over nothing but such cells therefore ends in BIFF_ERR_VALUE.
        if (formulaWithoutResult) {
            if (!m_all)
                return true;
            m_result = funcargs::Bool(false);
            return false;
        }
        if (!b)
            return true;
        switch (b->kind) {
        case XLS_BASIC_INTEGER:
        case XLS_BASIC_DOUBLE:
        case XLS_BASIC_BOOL: {
            const bool zero = xls_basic_value_todouble(b) == 0;
            ++m_counted;
            // For AND, 5 gives true == false and the walk goes on, while 0 gives true == true and
            // stops with false. For OR, 0 gives false == true and goes on, while 5 gives false ==
            // false and stops with true.
            if (m_all == zero) {
                // AND meets a zero, OR a non-zero: decided.
                m_result = funcargs::Bool(!m_all);
                return false;
            }
            return true;
        }
        // An error counts only if the walk reaches it: AND over 0 and then an error is false, in
        // the other order it is the error. The order of visits is thus part of the result.
        case XLS_BASIC_ERROR:
            m_result = funcargs::Error(biff_error_t(b->error));
            return false;
        // Texts and empty values neither decide nor count.
        default:
            return true;
        }
    }
    bool VisitValue(const xls_value_t* v) {
        const bool noResult =
            v->kind == XLS_VALUE_FORMULA && v->formula.cached.kind == XLS_BASIC_EMPTY;
        return Visit(funcargs::First(v), noResult);
    }
    void Fail(biff_error_t code) { m_result = funcargs::Error(code); }
    xls_value_t Finish() {
        // A plain empty m_result means undecided, which is unambiguous because the walk stores
        // only booleans and errors in it.
        if (m_result.kind != XLS_VALUE_PLAIN || m_result.basic.kind != XLS_BASIC_EMPTY)
            return m_result;
        if (m_counted == 0)
            return funcargs::Error(BIFF_ERR_VALUE);
        // An undecided AND saw no zero and is true, an undecided OR saw no non-zero and is false;
        // both equal m_all.
        return funcargs::Bool(m_all);
    }

private:
    bool m_all;
    uint32_t m_counted = 0;
    xls_value_t m_result{};
};

/// Cells of every sheet of a range, row by row; false once decided or failed.
bool WalkRange(xls_recalc_env* env, const xls_range_ref_t* range, Walk* walk) {
    funcargs::RangeBox box;
    if (!funcargs::Box(range, env, &box)) {
        walk->Fail(BIFF_ERR_REF);
        return false;
    }
    for (int32_t s = box.firstSheet; s <= box.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(box.wb, s);
        cell_rect_t used{};
        if (!sheet || xls_used_rect(sheet, &used) != kResultOk) {
            walk->Fail(XLS_ERR_NO_MEMORY);
            return false;
        }
        // Clipping to the used area keeps a reference to whole columns cheap: rows 0 to 65535 on a
        // sheet whose last used row is 9 take 10 steps per column. If the range starts beyond the
        // used area, the loops don't run and nothing is counted.
        const int32_t lastRow = std::min(box.rect.last_row, used.last_row);
        const int32_t lastCol = std::min(box.rect.last_col, used.last_col);
        for (int32_t r = box.rect.first_row; r <= lastRow; ++r)
            for (int32_t c = box.rect.first_col; c <= lastCol; ++c) {
                funcargs::PinnedCell cell;
                if (cell.Fetch(sheet, c, r) != kResultOk) {
                    walk->Fail(XLS_ERR_NO_MEMORY);
                    return false;
                }
                if (cell.value() && !walk->VisitValue(cell.value()))
                    return false;
            }
    }
    return true;
}

xls_value_t AndOr(xls_recalc_env* env, xls_value_t* args, int count, bool all) {
    Walk walk(all);
    for (int i = 0; i < count; ++i) {
        const xls_value_t* arg = &args[i];
        if (arg->kind == XLS_VALUE_RANGE) {
            if (!WalkRange(env, arg->range, &walk))
                break;
            continue;
        }
        if (arg->kind == XLS_VALUE_PLAIN && arg->basic.kind == XLS_BASIC_ARRAY) {
            const auto& a = arg->basic.array;
            // Negative rows are clamped before the cast, which would otherwise turn them into a
            // huge count. An array of 2 rows and 3 columns is walked as 6 consecutive elements.
            const size_t n = a.elements ? size_t(std::max(a.rows, 0)) * a.columns : 0;
            bool going = true;
            for (size_t k = 0; going && k < n; ++k)
                going = walk.Visit(&a.elements[k], false);
            if (!going)
                break;
            continue;
        }
        if (!walk.VisitValue(arg))
            break;
    }
    return walk.Finish();
}

} // namespace funclogic

// args[1] is read without looking at count, so at least two arguments are required. A missing cell
// leaves d at 0 and selects the false branch.
xls_value_t xls_func_if(xls_recalc_env* env, xls_value_t* args, int count) {
    funclogic::Examined cond;
    funclogic::Examine(env, &args[0], &cond);
    if (cond.kind == funclogic::Examined::Failed)
        return funcargs::Error(cond.failure);
    xls_value_t result;
    xls_value_empty(&result);
    double d = 0;
    // With these flags an error or a text as condition makes the conversion fail, and result then
    // carries the error to return.
    if (cond.kind == funclogic::Examined::Value &&
        xls_basic_value_todouble(cond.value, &result, &d,
                                 XLS_CVT_PROPAGATE_ERROR | XLS_CVT_TEXT_ERROR) != kResultOk)
        return result;
    if (d != 0)
        return funclogic::Branch(&args[1]);
    if (count < 3)
        return funcargs::Bool(false);
    return funclogic::Branch(&args[2]);
}

xls_value_t xls_func_and(xls_recalc_env* env, xls_value_t* args, int count) {
    return funclogic::AndOr(env, args, count, true);
}

xls_value_t xls_func_or(xls_recalc_env* env, xls_value_t* args, int count) {
    return funclogic::AndOr(env, args, count, false);
}

// A missing cell counts as 0, hence true. Text is an error here, whereas AND and OR skip it.
xls_value_t xls_func_not(xls_recalc_env* env, xls_value_t* args, int) {
    funclogic::Examined e;
    funclogic::Examine(env, &args[0], &e);
    if (e.kind == funclogic::Examined::Failed)
        return funcargs::Error(e.failure);
    if (e.kind == funclogic::Examined::NoCell)
        return funcargs::Bool(true);
    switch (e.value->kind) {
    case XLS_BASIC_ERROR:
        return funcargs::Error(biff_error_t(e.value->error));
    case XLS_BASIC_STRING:
        return funcargs::Error(BIFF_ERR_VALUE);
    default:
        return funcargs::Bool(xls_basic_value_todouble(e.value) == 0);
    }
}

xls_value_t xls_func_true(xls_recalc_env*, xls_value_t*, int) {
    return funcargs::Bool(true);
}

xls_value_t xls_func_false(xls_recalc_env*, xls_value_t*, int) {
    return funcargs::Bool(false);
}

xls_value_t xls_func_na(xls_recalc_env*, xls_value_t*, int) {
    return funcargs::Error(BIFF_ERR_NA);
}

xls_value_t xls_func_isna(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], false, false, [](const xls_basic_value_t& v) {
        return v.kind == XLS_BASIC_ERROR && v.error == BIFF_ERR_NA;
    });
}

xls_value_t xls_func_iserror(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], true, false, funclogic::IsErrorKind);
}

// A failed intersection answers true without a look at its error code; the exclusion of
// BIFF_ERR_NA applies only to values.
xls_value_t xls_func_iserr(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], true, false, [](const xls_basic_value_t& v) {
        return v.kind == XLS_BASIC_ERROR && v.error != BIFF_ERR_NA;
    });
}

xls_value_t xls_func_istext(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], false, false,
                         [](const xls_basic_value_t& v) { return v.kind == XLS_BASIC_STRING; });
}

// The exact opposite of ISTEXT in all three outcomes, so a change to one has to be mirrored in the
// other.
xls_value_t xls_func_isnontext(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], true, true,
                         [](const xls_basic_value_t& v) { return v.kind != XLS_BASIC_STRING; });
}

xls_value_t xls_func_isnumber(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], false, false,
                         [](const xls_basic_value_t& v) { return funcargs::IsNumber(&v); });
}

xls_value_t xls_func_islogical(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], false, false,
                         [](const xls_basic_value_t& v) { return v.kind == XLS_BASIC_BOOL; });
}

// Only a missing cell or an empty value is blank; a failed intersection is not.
xls_value_t xls_func_isblank(xls_recalc_env* env, xls_value_t* args, int) {
    return funclogic::Is(env, &args[0], false, true,
                         [](const xls_basic_value_t& v) { return v.kind == XLS_BASIC_EMPTY; });
}

xls_value_t xls_func_n(xls_recalc_env* env, xls_value_t* args, int) {
    funclogic::Examined e;
    funclogic::Examine(env, &args[0], &e);
    // Cleared after Examine, which is given env too, so that the format is null on every return
    // path.
    env->result_format = nullptr;
    // A failed intersection gives 0 here, while an error found as a value is passed on below.
    if (e.kind != funclogic::Examined::Value)
        return funcargs::Long(0);
    const xls_basic_value_t* v = e.value;
    switch (v->kind) {
    case XLS_BASIC_INTEGER:
        return funcargs::Long(v->integer);
    case XLS_BASIC_DOUBLE:
        return funcargs::Double(v->number);
    case XLS_BASIC_BOOL:
        return funcargs::Long(v->boolean ? 1 : 0);
    case XLS_BASIC_ERROR:
        return funcargs::Error(biff_error_t(v->error));
    default:
        return funcargs::Long(0);
    }
}

xls_value_t xls_func_error_type(xls_recalc_env* env, xls_value_t* args, int) {
    funclogic::Examined e;
    funclogic::Examine(env, &args[0], &e);
    if (e.kind != funclogic::Examined::Value || e.value->kind != XLS_BASIC_ERROR)
        return funcargs::Error(BIFF_ERR_NA);
    xls_value_t error;
    // Both fields are set by hand because error starts uninitialised. It is a shallow copy made
    // just for the call and isn't freed.
    error.kind = XLS_VALUE_PLAIN;
    error.basic = *e.value;
    xls_value_t result;
    xls_value_empty(&result);
    xls_get_error_type(&result, &error);
    return result;
}
