// The evaluator walks a formula's node tree recursively, except along chains of binary operators
// through their left operands (a long sum is such a chain), which it walks in a loop. One walk
// carries a small context: its depth, the nodes it has visited and the names on its current
// path, so that a name that uses itself (directly, or through other names or shared formulas)
// ends as #NAME? and hostile trees end as #VALUE! instead of exhausting the stack or the clock.
#include "sheet/core/workbook/xls-eval.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/format-infer.h"
#include "sheet/core/workbook/func-helpers.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct EvalContext {
    xls_recalc_env* env = nullptr;
    int depth = 0;
    uint32_t steps = 0;
    /// Expressions of the names being evaluated on the current path.
    std::vector<const xls_packed_expr_t*> names;
};

/// Moves src into dst (dst owning nothing), leaving src empty.
void MoveValue(xls_value_t* dst, xls_value_t* src) {
    std::memcpy(dst, src, sizeof *dst);
    xls_value_empty(src);
}

void SetError(xls_value_t* out, biff_error_t code) {
    xls_free_value(out);
    xls_value_error(out, code);
}

/// The plain value or cached result, or null for a range.
const xls_basic_value_t* BasicOf(const xls_value_t* v) {
    const xls_basic_value_t* b = nullptr;
    return xls_basic_value(v, &b) == kResultOk ? b : nullptr;
}

bool IsError(const xls_value_t* v) {
    const xls_basic_value_t* b = BasicOf(v);
    return b && b->kind == XLS_BASIC_ERROR;
}

bool IsDeletedRange(const xls_range_ref_t* r) {
    return r->first.sheet == XLS_SHEET_DELETED || r->last.sheet == XLS_SHEET_DELETED ||
           r->first.sheet == XLS_SHEET_WORKBOOK || r->last.sheet == XLS_SHEET_WORKBOOK;
}

/// The sheets a range runs over, as positions in the workbook; a range whose corner names no
/// sheet lies on the formula's sheet only. False when a sheet is not of the workbook.
bool RangeSheets(const xls_range_ref_t* range, xls_recalc_env* env, int32_t* first, int32_t* last) {
    xls_sheet_t* a = range->first.sheet ? range->first.sheet : env->sheet;
    xls_sheet_t* b = range->first.sheet && range->last.sheet ? range->last.sheet : a;
    *first = xls_sheet_position(a);
    *last = xls_sheet_position(b);
    if (*first < 0 || *last < 0)
        return false;
    if (*first > *last) {
        const int32_t t = *first;
        *first = *last;
        *last = t;
    }
    return true;
}

/// A copy of a cell's value for an operand: a formula cell gives a formula value holding only
/// its cached result (nobody reads a referenced formula's expression, and copying one for every
/// reference would cost more than the whole evaluation).
ResultCode CopyCellValue(const xls_value_t* src, xls_value_t* dst) {
    xls_value_empty(dst);
    if (src->kind != XLS_VALUE_FORMULA)
        return xls_value_copy(dst, src);
    xls_basic_value_t cached{};
    OSTX_TRY(xls_copy_basic_value(&cached, &src->formula.cached));
    xls_packed_expr_t none{};
    xls_create_expr_value(dst, &none, &cached);
    return kResultOk;
}

/// The cells of a rectangle of one sheet as an array value; missing cells are empty, or the
/// integer 0 when zeroMissing.
ResultCode RangeToArray(xls_sheet_t* sheet, const cell_rect_t& rect, bool zeroMissing,
                        xls_value_t* out) {
    const int64_t rows = int64_t(rect.last_row) - rect.first_row + 1;
    const int64_t cols = int64_t(rect.last_col) - rect.first_col + 1;
    if (rows <= 0 || cols <= 0 || cols > 0xFFFF || rows * cols > kXlsEvalMaxArrayCells) {
        SetError(out, XLS_ERR_NO_MEMORY);
        return kResultOk;
    }
    xls_value_t array;
    if (xls_value_array(&array, int32_t(rows), uint16_t(cols)) != kResultOk) {
        xls_free_value(&array);
        SetError(out, XLS_ERR_NO_MEMORY);
        return kResultOk;
    }
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) {
            xls_cell_t* cell = nullptr;
            const ResultCode rc = xls_cell_fetch(sheet, int32_t(rect.first_col + c),
                                                 int32_t(rect.first_row + r), &cell);
            if (rc != kResultOk) {
                xls_free_value(&array);
                return rc;
            }
            xls_basic_value_t* slot = &array.basic.array.elements[r * cols + c];
            ResultCode copied = kResultOk;
            if (cell) {
                copied = xls_value_array_set(&array, int32_t(r), int32_t(c), &cell->value);
            } else if (zeroMissing) {
                slot->kind = XLS_BASIC_INTEGER;
                slot->integer = 0;
            }
            xls_cell_release(cell);
            if (copied != kResultOk) {
                xls_free_value(&array);
                SetError(out, XLS_ERR_NO_MEMORY);
                return kResultOk;
            }
        }
    xls_free_value(out);
    MoveValue(out, &array);
    return kResultOk;
}

/// A range operand of arithmetic as an array of the formula's sheet (#REF! when it names a
/// sheet, the formula's own included).
ResultCode ArithOperand(EvalContext& ctx, xls_value_t* v) {
    if (v->kind != XLS_VALUE_RANGE)
        return kResultOk;
    const xls_range_ref_t* range = v->range;
    if (!range || range->first.sheet) {
        SetError(v, BIFF_ERR_REF);
        return kResultOk;
    }
    cell_rect_t rect;
    expr_range_to_rect(range, &ctx.env->cell, ctx.env->sheet, &rect, nullptr, nullptr);
    return RangeToArray(ctx.env->sheet, rect, false, v);
}

ResultCode Eval(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                xls_value_t* out, uint32_t flags);

/// An operand, its failure code passed up; the temporary is the caller's to free.
struct EvalTemp {
    xls_value_t v;
    EvalTemp() { xls_value_empty(&v); }
    ~EvalTemp() { xls_free_value(&v); }
    EvalTemp(const EvalTemp&) = delete;
    EvalTemp& operator=(const EvalTemp&) = delete;
};

// The binary operators below receive their left operand evaluated (see EvalBinary) and own it.

ResultCode EvalComparison(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                          EvalTemp& l, xls_value_t* out) {
    EvalTemp r;
    if (IsError(&l.v)) {
        MoveValue(out, &l.v);
        return kResultOk;
    }
    OSTX_TRY(Eval(ctx, packed, expr_binary_right(packed, node), &r.v, kXlsEvalEmptyAllowed));
    if (IsError(&r.v)) {
        MoveValue(out, &r.v);
        return kResultOk;
    }
    const int c = xls_value_compare(&l.v, &r.v);
    bool result = false;
    switch (node->op) {
    case XLS_OP_EQ:
        result = c == 0;
        break;
    case XLS_OP_GT:
        result = c > 0;
        break;
    case XLS_OP_LT:
        result = c < 0;
        break;
    case XLS_OP_GE:
        result = c >= 0;
        break;
    case XLS_OP_LE:
        result = c < 1;
        break;
    default:
        result = c != 0;
        break;
    }
    xls_value_bool(out, result ? 1 : 0);
    return kResultOk;
}

ResultCode EvalArithmetic(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                          EvalTemp& l, xls_value_t* out) {
    EvalTemp r;
    const uint32_t operandFlags = 0; // empty operands become 0
    OSTX_TRY(ArithOperand(ctx, &l.v));
    if (IsError(&l.v)) {
        MoveValue(out, &l.v);
        return kResultOk;
    }
    OSTX_TRY(Eval(ctx, packed, expr_binary_right(packed, node), &r.v, operandFlags));
    OSTX_TRY(ArithOperand(ctx, &r.v));
    if (IsError(&r.v)) {
        MoveValue(out, &r.v);
        return kResultOk;
    }
    xls_value_t result;
    switch (node->op) {
    case XLS_OP_ADD:
        result = xls_value_addition(&l.v, &r.v);
        break;
    case XLS_OP_SUB:
        result = xls_value_subtraction(&l.v, &r.v);
        break;
    case XLS_OP_MUL:
        result = xls_value_multiplication(&l.v, &r.v);
        break;
    case XLS_OP_DIV:
        result = xls_value_division(&l.v, &r.v);
        break;
    default:
        result = xls_value_exp(&l.v, &r.v);
        break;
    }
    xls_free_value(out);
    MoveValue(out, &result);

    // The result's format: the formula cell's own when it has one, else inferred.
    xls_recalc_env* env = ctx.env;
    uint32_t index = 0;
    const uint16_t* text = nullptr;
    OSTX_TRY(xls_cell_number_format(env->sheet, env->cell.col, env->cell.row, env->locale, &index,
                                    &text));
    if (index != 0) {
        env->result_format = const_cast<uint16_t*>(text);
        return kResultOk;
    }
    return format_formula_cell(env, packed, node);
}

ResultCode EvalConcat(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                      EvalTemp& l, xls_value_t* out) {
    EvalTemp r;
    if (IsError(&l.v)) {
        MoveValue(out, &l.v);
        return kResultOk;
    }
    OSTX_TRY(Eval(ctx, packed, expr_binary_right(packed, node), &r.v, kXlsEvalEmptyAllowed));
    if (IsError(&r.v)) {
        MoveValue(out, &r.v);
        return kResultOk;
    }
    xls_free_value(out);
    xls_value_strcat(out, &l.v, &r.v, ctx.env->locale);
    return kResultOk;
}

/// The arguments of one call, freed with the call.
/// A function's evaluated arguments, owned until the call returns. The first few live in the
/// vector itself: most calls take one to three, and a call costs no allocation for them.
struct ArgVector {
    static constexpr uint32_t kInline = 4;
    xls_value_t held[kInline];
    xls_value_t* data = held;
    uint32_t count = 0;
    uint32_t capacity = kInline;

    ArgVector() = default;
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
    ~ArgVector() {
        for (uint32_t i = 0; i < count; ++i)
            xls_free_value(&data[i]);
        if (data != held)
            std::free(data);
    }
    /// Takes over *value (left empty).
    ResultCode Push(xls_value_t* value) {
        if (count == capacity) {
            const uint32_t grown = capacity * 2;
            auto* room =
                static_cast<xls_value_t*>(std::malloc(size_t(grown) * sizeof(xls_value_t)));
            if (!room)
                return kErrNoMemory;
            std::memcpy(static_cast<void*>(room), data, size_t(count) * sizeof *room);
            if (data != held)
                std::free(data);
            data = room;
            capacity = grown;
        }
        std::memcpy(static_cast<void*>(&data[count++]), value, sizeof *value);
        xls_value_empty(value);
        return kResultOk;
    }
};

/// The arguments that a function walks as cells: the ranges of COUNTIF, SUMIF (and its sum
/// range, read at the matching cells' offsets) and COUNTBLANK. COUNTIF(B2, A2) counts B2.
bool TakesCells(int32_t number, int32_t arg) {
    constexpr int32_t kSumIf = 345, kCountIf = 346, kCountBlank = 347;
    return (number == kSumIf && (arg == 0 || arg == 2)) ||
           ((number == kCountIf || number == kCountBlank) && arg == 0);
}

ResultCode EvalCall(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                    xls_value_t* out, uint32_t flags) {
    const int32_t count = expr_func_param_count(node);
    const int32_t number = node->u.func.number;
    const xls_func_entry_t* row = xls_func_lookup(number);
    // Macro-sheet and unused rows have no argument range (-1): they fall through to the
    // unsupported-function error like every other number without an implementation.
    if (row && row->max_args >= 0 && (count > row->max_args || count < row->min_args)) {
        SetError(out, BIFF_ERR_VALUE);
        return kResultOk;
    }
    ArgVector args;
    for (int32_t i = 0; i < count; ++i) {
        EvalTemp arg;
        const xls_expr_t* param = expr_func_param(packed, node, i);
        if (row && (row->ignore_for_circular || TakesCells(number, i)) &&
            expr_op(param) == XLS_OP_CELLREF) {
            // ROW, COLUMN, ROWS and COLUMNS read only the position of their reference, and the
            // criteria functions walk the cells of theirs: a cell reference reaches them as a
            // one-cell range, not as the cell's value.
            xls_range_ref_t one{*expr_cellref(param), *expr_cellref(param)};
            OSTX_TRY(xls_value_range(&arg.v, &one));
        } else {
            OSTX_TRY(Eval(ctx, packed, param, &arg.v, kXlsEvalEmptyAllowed));
        }
        if (arg.v.kind == XLS_VALUE_FORMULA && arg.v.formula.cached.kind == XLS_BASIC_EMPTY) {
            xls_free_value(&arg.v);
            xls_value_long(&arg.v, 0);
        }
        OSTX_TRY(args.Push(&arg.v));
    }
    xls_func_impl_t impl = xls_func_implementation(number);
    if (!impl)
        impl = xls_expr_func_error;
    xls_value_t result = impl(ctx.env, args.data, count);
    xls_free_value(out);
    MoveValue(out, &result);
    xls_expr_handle_empty(out, flags);
    return kResultOk;
}

ResultCode EvalName(EvalContext& ctx, const xls_packed_expr_t* named, xls_value_t* out,
                    uint32_t flags) {
    if (!named || named->count == 0 || !named->nodes) {
        SetError(out, BIFF_ERR_NAME);
        return kResultOk;
    }
    for (const xls_packed_expr_t* onPath : ctx.names)
        if (onPath == named) {
            SetError(out, BIFF_ERR_NAME);
            return kResultOk;
        }
    ctx.names.push_back(named);
    const ResultCode rc = Eval(ctx, named, expr_root_expr(named), out, flags);
    ctx.names.pop_back();
    return rc;
}

ResultCode EvalCellRef(EvalContext& ctx, const xls_expr_t* node, xls_value_t* out, uint32_t flags) {
    const xls_cell_ref_t* ref = expr_cellref(node);
    if (xls_sheet_is_marker(ref->sheet)) {
        SetError(out, BIFF_ERR_REF);
        return kResultOk;
    }
    cell_t at;
    expr_abs_pos(&at, ref, &ctx.env->cell);
    xls_cell_t* cell = nullptr;
    OSTX_TRY(xls_cell_fetch(ref->sheet ? ref->sheet : ctx.env->sheet, at.col, at.row, &cell));
    xls_free_value(out);
    ResultCode rc = kResultOk;
    if (cell)
        rc = CopyCellValue(&cell->value, out);
    xls_cell_release(cell);
    OSTX_TRY(rc);
    xls_expr_handle_empty(out, flags);
    return kResultOk;
}

/// Unary minus or percent of one plain value; false when it is no number.
bool UnaryOfBasic(const xls_basic_value_t* v, bool minus, xls_basic_value_t* out) {
    double d = 0;
    switch (v->kind) {
    case XLS_BASIC_INTEGER:
        if (minus && v->integer != INT32_MIN) {
            out->kind = XLS_BASIC_INTEGER;
            out->integer = -v->integer;
            return true;
        }
        d = v->integer;
        break;
    case XLS_BASIC_EMPTY:
        d = 0;
        break;
    case XLS_BASIC_DOUBLE:
        d = v->number;
        break;
    case XLS_BASIC_BOOL:
        d = v->boolean ? 1 : 0;
        break;
    case XLS_BASIC_STRING:
        if (!xls_is_string_number(&d, v->string ? v->string : xls_empty_str))
            return false;
        break;
    default:
        return false;
    }
    out->kind = XLS_BASIC_DOUBLE;
    out->number = minus ? (d == 0 ? 0.0 : -d) : d / 100; // an empty element gives 0, not -0
    return true;
}

ResultCode EvalUnary(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                     xls_value_t* out) {
    EvalTemp a;
    OSTX_TRY(Eval(ctx, packed, expr_unary(packed, node), &a.v, 0));
    if (IsError(&a.v) || node->op == XLS_OP_UPLUS) {
        xls_free_value(out);
        MoveValue(out, &a.v);
        return kResultOk;
    }
    const bool minus = node->op == XLS_OP_UMINUS;
    const xls_basic_value_t* b = BasicOf(&a.v);
    if (!b) {
        SetError(out, BIFF_ERR_VALUE);
        return kResultOk;
    }
    if (b->kind != XLS_BASIC_ARRAY) {
        xls_basic_value_t r{};
        xls_free_value(out);
        if (UnaryOfBasic(b, minus, &r)) {
            xls_value_empty(out);
            out->basic = r;
        } else {
            xls_value_error(out, BIFF_ERR_VALUE);
        }
        return kResultOk;
    }
    // Each element on its own: numbers computed, other texts #VALUE!, errors kept.
    xls_value_t array;
    if (xls_value_array(&array, b->array.rows, b->array.columns) != kResultOk) {
        xls_free_value(&array);
        SetError(out, XLS_ERR_NO_MEMORY);
        return kResultOk;
    }
    const size_t n = size_t(b->array.rows) * b->array.columns;
    for (size_t i = 0; i < n; ++i) {
        const xls_basic_value_t* e = &b->array.elements[i];
        xls_basic_value_t* slot = &array.basic.array.elements[i];
        if (e->kind == XLS_BASIC_ERROR) {
            *slot = *e;
        } else if (!UnaryOfBasic(e, minus, slot)) {
            slot->kind = XLS_BASIC_ERROR;
            slot->error = BIFF_ERR_VALUE;
        }
    }
    xls_free_value(out);
    MoveValue(out, &array);
    return kResultOk;
}

/// An operand of the range and intersection operators: a cell reference stands for its position
/// there, as a one-cell range (a file writes Sheet!A1:Sheet!B2 as two cell references joined).
ResultCode EvalReferenceOperand(EvalContext& ctx, const xls_packed_expr_t* packed,
                                const xls_expr_t* node, xls_value_t* out, uint32_t flags) {
    if (!node || expr_op(node) != XLS_OP_CELLREF)
        return Eval(ctx, packed, node, out, flags);
    const xls_range_ref_t one{*expr_cellref(node), *expr_cellref(node)};
    xls_free_value(out);
    return xls_value_range(out, &one);
}

ResultCode EvalRangeOperator(EvalContext& ctx, const xls_packed_expr_t* packed,
                             const xls_expr_t* node, EvalTemp& l, xls_value_t* out,
                             uint32_t flags) {
    EvalTemp r;
    if (IsError(&l.v)) {
        MoveValue(out, &l.v);
        return kResultOk;
    }
    OSTX_TRY(EvalReferenceOperand(ctx, packed, expr_binary_right(packed, node), &r.v, flags));
    if (IsError(&r.v)) {
        MoveValue(out, &r.v);
        return kResultOk;
    }
    if (l.v.kind != XLS_VALUE_RANGE || r.v.kind != XLS_VALUE_RANGE || !l.v.range || !r.v.range ||
        IsDeletedRange(l.v.range) || IsDeletedRange(r.v.range)) {
        SetError(out, BIFF_ERR_REF);
        return kResultOk;
    }
    const cell_t base = ctx.env->cell;
    cell_rect_t a, b;
    expr_normalize_range(l.v.range, base.col, base.row, &a.first_row, &a.last_row, &a.first_col,
                         &a.last_col);
    expr_normalize_range(r.v.range, base.col, base.row, &b.first_row, &b.last_row, &b.first_col,
                         &b.last_col);
    cell_rect_t res;
    if (node->op == XLS_OP_RANGE) {
        res = {std::min(a.first_row, b.first_row), std::min(a.first_col, b.first_col),
               std::max(a.last_row, b.last_row), std::max(a.last_col, b.last_col)};
    } else {
        res = {std::max(a.first_row, b.first_row), std::max(a.first_col, b.first_col),
               std::min(a.last_row, b.last_row), std::min(a.last_col, b.last_col)};
        if (res.first_row > res.last_row || res.first_col > res.last_col) {
            SetError(out, BIFF_ERR_NULL);
            return kResultOk;
        }
    }
    xls_range_ref_t range{};
    range.first = {l.v.range->first.sheet, res.first_row, res.first_col, 0, 0};
    range.last = {nullptr, res.last_row, res.last_col, 0, 0};
    xls_free_value(out);
    return xls_value_range(out, &range);
}

ResultCode EvalShared(EvalContext& ctx, const xls_expr_t* node, xls_value_t* out, uint32_t flags) {
    const xls_packed_expr_t* shared = expr_shared_expr(node);
    if (!shared || shared->count == 0 || !shared->nodes)
        return kResultOk;
    OSTX_TRY(Eval(ctx, shared, expr_root_expr(shared), out, flags));
    if (out->kind != XLS_VALUE_RANGE)
        return kResultOk;
    const xls_range_ref_t* range = out->range;
    const xls_shared_expr* record = node->u.shared;
    if (!range || !record || IsDeletedRange(range) ||
        (range->first.sheet && range->last.sheet && range->first.sheet != range->last.sheet)) {
        SetError(out, BIFF_ERR_REF);
        return kResultOk;
    }
    const cell_t anchor{record->first_row, record->first_col};
    cell_rect_t rect;
    xls_sheet_t* sheet = nullptr;
    expr_range_to_rect(range, &anchor, ctx.env->sheet, &rect, &sheet, nullptr);
    return RangeToArray(sheet, rect, true, out);
}


/// The flags a binary operator evaluates its operands with.
uint32_t OperandFlags(const xls_expr_t* node, uint32_t flags) {
    switch (node->op) {
    case XLS_OP_ADD:
    case XLS_OP_SUB:
    case XLS_OP_MUL:
    case XLS_OP_DIV:
    case XLS_OP_POW:
        return 0;
    case XLS_OP_RANGE:
    case XLS_OP_ISECT:
        return flags;
    default:
        return kXlsEvalEmptyAllowed;
    }
}

/// One operator of a binary chain with its left operand evaluated: evaluates the right one and
/// combines them into out.
ResultCode CombineBinary(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                         EvalTemp& left, xls_value_t* out, uint32_t flags) {
    switch (node->op) {
    case XLS_OP_ADD:
    case XLS_OP_SUB:
    case XLS_OP_MUL:
    case XLS_OP_DIV:
    case XLS_OP_POW:
        return EvalArithmetic(ctx, packed, node, left, out);
    case XLS_OP_CONCAT:
        return EvalConcat(ctx, packed, node, left, out);
    case XLS_OP_RANGE:
    case XLS_OP_ISECT:
        return EvalRangeOperator(ctx, packed, node, left, out, flags);
    default:
        return EvalComparison(ctx, packed, node, left, out);
    }
}

/// A binary operator and the operators down its left operands (1+2+...+n is a chain as deep as
/// it is long) in one loop: the chain costs no depth, each right operand one level.
ResultCode EvalBinary(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                      xls_value_t* out, uint32_t flags) {
    struct Link {
        const xls_expr_t* node;
        uint32_t flags;
    };
    // Most chains are short: their links stay on the stack.
    Link inlineLinks[16];
    std::vector<Link> moreLinks;
    size_t links = 0;
    auto push = [&](Link link) {
        if (links < std::size(inlineLinks))
            inlineLinks[links] = link;
        else
            moreLinks.push_back(link);
        ++links;
    };
    auto at = [&](size_t i) -> const Link& {
        return i < std::size(inlineLinks) ? inlineLinks[i] : moreLinks[i - std::size(inlineLinks)];
    };
    EvalTemp acc;
    const xls_expr_t* leaf = nullptr;
    uint32_t leafFlags = 0;
    bool leafOverStepped = false;
    for (Link link{node, flags};;) {
        push(link);
        const xls_expr_t* left = expr_binary_left(packed, link.node);
        const uint32_t leftFlags = OperandFlags(link.node, link.flags);
        // A malformed left index that does not lie below its node ends the chain; the recursion
        // meets the depth limit instead.
        if (!expr_is_binary(left) || left >= link.node) {
            leaf = left;
            leafFlags = leftFlags;
            break;
        }
        // Each operator of the chain is one node visited, as if it were walked recursively.
        if (++ctx.steps > kXlsEvalMaxSteps) {
            leafOverStepped = true;
            break;
        }
        link = {left, leftFlags};
    }
    const uint32_t innermost = at(links - 1).node->op;
    if (leafOverStepped)
        SetError(&acc.v, BIFF_ERR_VALUE);
    else if (innermost == XLS_OP_RANGE || innermost == XLS_OP_ISECT)
        OSTX_TRY(EvalReferenceOperand(ctx, packed, leaf, &acc.v, leafFlags));
    else
        OSTX_TRY(Eval(ctx, packed, leaf, &acc.v, leafFlags));
    for (size_t i = links; i-- > 0;) {
        EvalTemp result;
        OSTX_TRY(CombineBinary(ctx, packed, at(i).node, acc, &result.v, at(i).flags));
        xls_free_value(&acc.v);
        MoveValue(&acc.v, &result.v);
    }
    xls_free_value(out);
    MoveValue(out, &acc.v);
    return kResultOk;
}

ResultCode Eval(EvalContext& ctx, const xls_packed_expr_t* packed, const xls_expr_t* node,
                xls_value_t* out, uint32_t flags) {
    if (!node)
        return kResultOk;
    if (ctx.depth >= kXlsEvalMaxDepth || ++ctx.steps > kXlsEvalMaxSteps) {
        SetError(out, BIFF_ERR_VALUE);
        return kResultOk;
    }
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(ctx.depth);

    if (expr_is_binary(node))
        return EvalBinary(ctx, packed, node, out, flags);
    switch (node->op) {
    case XLS_OP_FUNC:
        return EvalCall(ctx, packed, node, out, flags);
    case XLS_OP_NAME:
        OSTX_TRY(EvalName(ctx, expr_name_expr(node), out, flags));
        xls_expr_handle_empty(out, flags);
        return kResultOk;
    case XLS_OP_EXTERN_NAME:
        return EvalName(ctx, expr_name_x_expr(node), out, flags);
    case XLS_OP_CONSTANT:
        xls_free_value(out);
        OSTX_TRY(xls_value_copy(out, expr_constant(node)));
        xls_expr_handle_empty(out, flags);
        return kResultOk;
    case XLS_OP_CELLREF:
        return EvalCellRef(ctx, node, out, flags);
    case XLS_OP_UMINUS:
    case XLS_OP_UPLUS:
    case XLS_OP_PERCENT:
        return EvalUnary(ctx, packed, node, out);
    case XLS_OP_ARRAY: {
        const xls_packed_expr_t* nested = expr_array(node);
        if (!nested || nested->count == 0 || !nested->nodes || nested == packed)
            return kResultOk;
        OSTX_TRY(Eval(ctx, nested, expr_root_expr(nested), out, flags));
        xls_expr_handle_empty(out, flags);
        return kResultOk;
    }
    case XLS_OP_MISSING_ARG:
        xls_free_value(out);
        xls_value_empty(out);
        return kResultOk;
    case XLS_OP_SHARED:
        return EvalShared(ctx, node, out, flags);
    case XLS_OP_BAD_REF3D:
    case XLS_OP_BAD_AREA3D:
    case XLS_OP_BAD_AREA:
        SetError(out, BIFF_ERR_REF);
        return kResultOk;
    default:
        return kResultOk;
    }
}

} // namespace

ResultCode expr_evaluate(xls_recalc_env* env, const xls_packed_expr_t* packed,
                         const xls_expr_t* node, xls_value_t* out, uint32_t flags) {
    if (!env || !out)
        return kErrMissingObject;
    EvalContext ctx;
    ctx.env = env;
    return Eval(ctx, packed, node, out, flags);
}

ResultCode expr_recalc(xls_recalc_env* env, auto_value_t* cell) {
    env->result_format = nullptr;
    env->cell_failure = kResultOk;
    xls_value_t* value = cell ? cell->value() : nullptr;
    if (!value || value->kind != XLS_VALUE_FORMULA || value->formula.expr.flags != 0)
        return kResultOk;
    xls_value_t result;
    xls_value_empty(&result);
    const xls_packed_expr_t* expr = &value->formula.expr;
    ResultCode rc = expr_evaluate(env, expr, expr_root_expr(expr), &result, 0);
    if (rc == kResultOk)
        rc = env->cell_failure;
    if (rc != kResultOk) {
        xls_free_value(&result);
        return rc;
    }
    xls_basic_value_t cached{};
    if (result.kind == XLS_VALUE_FORMULA) {
        cached = result.formula.cached;
        result.formula.cached = xls_basic_value_t{};
    } else if (result.kind == XLS_VALUE_PLAIN) {
        cached = result.basic;
        result.basic = xls_basic_value_t{};
    } else {
        auto_value_t corner;
        rc = result.range ? xls_get_value_from_range_by_row_col(&corner, result.range, 0, 0, env)
                          : kErrXlsValueRefused;
        if (rc == kErrXlsDeletedRef) {
            cached.kind = XLS_BASIC_ERROR;
            cached.error = BIFF_ERR_REF;
        } else if (rc != kResultOk || !corner) {
            cached.kind = XLS_BASIC_ERROR;
            cached.error = BIFF_ERR_VALUE;
        } else {
            const xls_basic_value_t* b = BasicOf(&corner.get()->value);
            if (b && xls_copy_basic_value(&cached, b) != kResultOk) {
                xls_free_value(&result);
                return kErrNoMemory;
            }
        }
    }
    xls_free_value(&result);
    // The formula keeps its expression: a copy of the record's words, since set clears the
    // value it writes.
    const xls_packed_expr_t kept = *expr;
    const gdw_xls_sheet_t* package = gdw_sheet(env->sheet);
    cell->set(&kept, &cached, package ? package->cells.same_number : nullptr);
    return kResultOk;
}

namespace {

// A cell of a range a function walks. A failure to reach it is kept in the env as well: the
// function turns it into an error value, which is no answer.
ResultCode FetchFor(xls_recalc_env* env, xls_sheet_t* sheet, int32_t col, int32_t row,
                    xls_cell_t** cell) {
    const ResultCode rc = xls_cell_fetch(sheet, col, row, cell);
    if (rc != kResultOk && env && env->cell_failure == kResultOk)
        env->cell_failure = rc;
    return rc;
}

} // namespace

ResultCode xls_get_value_in_range(xls_value_t* value, auto_value_t* cell,
                                  const xls_range_ref_t* range, xls_recalc_env* env) {
    cell->reset();
    if (IsDeletedRange(range)) {
        SetError(value, BIFF_ERR_REF);
        return kErrXlsDeletedRef;
    }
    cell_rect_t rect;
    xls_sheet_t* sheet = nullptr;
    expr_range_to_rect(range, &env->cell, env->sheet, &rect, &sheet, nullptr);
    if (rect.first_col != rect.last_col || env->cell.row < rect.first_row ||
        env->cell.row > rect.last_row) {
        SetError(value, BIFF_ERR_VALUE);
        return kErrXlsValueRefused;
    }
    xls_cell_t* found = nullptr;
    OSTX_TRY(FetchFor(env, sheet, rect.first_col, env->cell.row, &found));
    cell->adopt(found);
    return kResultOk;
}

ResultCode xls_get_value_from_range_by_row_col(auto_value_t* cell, const xls_range_ref_t* range,
                                               int32_t colOffset, int32_t rowOffset,
                                               xls_recalc_env* env) {
    cell->reset();
    if (IsDeletedRange(range))
        return kErrXlsDeletedRef;
    int32_t first = 0, last = 0;
    if (!RangeSheets(range, env, &first, &last))
        return kErrXlsDeletedRef;
    cell_rect_t rect;
    expr_range_to_rect(range, &env->cell, env->sheet, &rect, nullptr, nullptr);
    const int64_t cols = int64_t(rect.last_col) - rect.first_col + 1;
    const int64_t rows = int64_t(rect.last_row) - rect.first_row + 1;
    const int64_t sheets = int64_t(last) - first + 1;
    if (colOffset < 0 || colOffset >= cols * sheets || rowOffset < 0 || rowOffset >= rows)
        return kErrXlsValueRefused;
    xls_sheet_t* sheet =
        xls_sheet_at(xls_wb_from_sheet(env->sheet ? env->sheet : range->first.sheet),
                     first + int32_t(colOffset / cols));
    if (!sheet)
        sheet = range->first.sheet ? range->first.sheet : env->sheet;
    xls_cell_t* found = nullptr;
    OSTX_TRY(FetchFor(env, sheet, rect.first_col + int32_t(colOffset % cols),
                      rect.first_row + rowOffset, &found));
    cell->adopt(found);
    return kResultOk;
}

namespace {

/// The walk shared by the collectors: sheets, then rows, then columns of a range.
struct RangeWalk {
    xls_file* wb = nullptr;
    int32_t firstSheet = 0;
    int32_t lastSheet = 0;
    cell_rect_t rect{};
};

/// Sheets and rectangle of a range; false for a range on a deleted or foreign sheet.
bool PrepareWalk(const xls_range_ref_t* range, xls_recalc_env* env, RangeWalk* walk) {
    if (IsDeletedRange(range) || !RangeSheets(range, env, &walk->firstSheet, &walk->lastSheet))
        return false;
    xls_sheet_t* first = nullptr;
    expr_range_to_rect(range, &env->cell, env->sheet, &walk->rect, &first, nullptr);
    walk->wb = xls_wb_from_sheet(first);
    return walk->wb != nullptr;
}

ResultCode GrowAndAppend(xls_value_t* value, double** vector, xls_array_info* info, double d) {
    void* data = *vector;
    const ResultCode rc = xls_array_push(info, &data, &d);
    *vector = static_cast<double*>(data);
    if (rc != kResultOk)
        SetError(value, XLS_ERR_NO_MEMORY);
    return rc;
}

inline ResultCode AppendNumber(xls_value_t* value, double** vector, xls_array_info* info,
                               double d) {
    if (info->count < info->capacity) {
        (*vector)[info->count++] = d;
        return kResultOk;
    }
    return GrowAndAppend(value, vector, info, d);
}

/// A number held as such, plain or as a formula's result: it counts under every flag and
/// converts to itself, so Countable and the conversion can be passed by.
bool StoredNumber(const xls_value_t* v, double* d) {
    const xls_basic_value_t* b = v->kind == XLS_VALUE_PLAIN     ? &v->basic
                                 : v->kind == XLS_VALUE_FORMULA ? &v->formula.cached
                                                                : nullptr;
    if (!b)
        return false;
    if (b->kind == XLS_BASIC_DOUBLE) {
        *d = b->number;
        return true;
    }
    if (b->kind == XLS_BASIC_INTEGER) {
        *d = b->integer;
        return true;
    }
    return false;
}

/// Whether a cell's value counts under flags, and the basic value to convert; null skips.
const xls_basic_value_t* Countable(const xls_value_t* v, uint16_t flags, bool* zero) {
    *zero = false;
    static const xls_basic_value_t kEmpty{};
    if (!v)
        return (flags & XLS_CVT_SKIP_EMPTY) ? nullptr : (*zero = true, &kEmpty);
    if (v->kind == XLS_VALUE_FORMULA && v->formula.cached.kind == XLS_BASIC_EMPTY) {
        *zero = true;
        return &kEmpty;
    }
    const xls_basic_value_t* b = BasicOf(v);
    if (!b)
        return nullptr;
    if (b->kind == XLS_BASIC_ARRAY) {
        if (flags & XLS_CVT_SKIP_ARRAY)
            return nullptr;
        if (b->array.rows <= 0 || b->array.columns == 0 || !b->array.elements)
            return nullptr;
        b = &b->array.elements[0];
    }
    switch (b->kind) {
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        return b;
    case XLS_BASIC_STRING:
        return (flags & XLS_CVT_SKIP_TEXT) ? nullptr : b;
    case XLS_BASIC_BOOL:
        return (flags & XLS_CVT_SKIP_BOOL) ? nullptr : b;
    case XLS_BASIC_ERROR:
        return (flags & XLS_CVT_SKIP_ERROR) ? nullptr : b;
    case XLS_BASIC_EMPTY:
        return (flags & XLS_CVT_SKIP_EMPTY) ? nullptr : b;
    default:
        return nullptr;
    }
}

ResultCode CollectOne(const xls_basic_value_t* b, bool zero, xls_value_t* value, double** vector,
                      xls_array_info* info, uint16_t flags) {
    double d = 0;
    if (!zero)
        OSTX_TRY(xls_basic_value_todouble(b, value, &d, flags));
    return AppendNumber(value, vector, info, d);
}

} // namespace

ResultCode xls_range_collect_basic_value(xls_value_t* value, const xls_range_ref_t* range,
                                         xls_basic_value_t** vector, xls_array_info* info,
                                         xls_recalc_env* env) {
    *vector = nullptr;
    info->element_size = sizeof(xls_basic_value_t);
    info->capacity = info->count = 0;
    RangeWalk walk;
    if (!PrepareWalk(range, env, &walk)) {
        SetError(value, BIFF_ERR_REF);
        return kErrXlsDeletedRef;
    }
    cell_rect_t rect = walk.rect;
    if (walk.firstSheet == walk.lastSheet) {
        OSTX_TRY(xls_clip_to_used(xls_sheet_at(walk.wb, walk.firstSheet), &rect));
        if (rect.first_row > rect.last_row || rect.first_col > rect.last_col)
            return kResultOk;
    }
    const uint64_t total = (uint64_t(rect.last_row - rect.first_row) + 1) *
                           (uint64_t(rect.last_col - rect.first_col) + 1) *
                           (uint64_t(walk.lastSheet - walk.firstSheet) + 1);
    if (total > 65536ull * 256) {
        SetError(value, XLS_ERR_NO_MEMORY);
        return kErrNoMemory;
    }
    auto* data = static_cast<xls_basic_value_t*>(std::calloc(total, sizeof(xls_basic_value_t)));
    if (!data) {
        SetError(value, XLS_ERR_NO_MEMORY);
        return kErrNoMemory;
    }
    info->capacity = uint32_t(total);
    const auto fail = [&](ResultCode rc, biff_error_t code) {
        for (uint32_t i = 0; i < info->count; ++i)
            xls_free_basic_value(&data[i]);
        std::free(data);
        info->count = info->capacity = 0;
        SetError(value, code);
        return rc;
    };
    for (int32_t s = walk.firstSheet; s <= walk.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(walk.wb, s);
        for (int32_t r = rect.first_row; r <= rect.last_row; ++r)
            for (int32_t c = rect.first_col; c <= rect.last_col; ++c) {
                xls_cell_t* cell = nullptr;
                // A cell that cannot be had (its page cannot come back) fails the evaluation,
                // as the other range walks do: a #VALUE! would be taken for the formula's result.
                const ResultCode fetched = FetchFor(env, sheet, c, r, &cell);
                if (fetched != kResultOk)
                    return fail(fetched,
                                fetched == kErrNoMemory ? XLS_ERR_NO_MEMORY : BIFF_ERR_VALUE);
                xls_basic_value_t* slot = &data[info->count];
                *slot = xls_basic_value_t{};
                ResultCode rc = kResultOk;
                if (cell) {
                    const xls_basic_value_t* b = BasicOf(&cell->value);
                    if (b && b->kind == XLS_BASIC_ARRAY)
                        b = (b->array.rows > 0 && b->array.columns && b->array.elements)
                                ? &b->array.elements[0]
                                : nullptr;
                    if (b)
                        rc = xls_copy_basic_value(slot, b);
                }
                xls_cell_release(cell);
                if (rc != kResultOk)
                    return fail(rc, XLS_ERR_NO_MEMORY);
                ++info->count;
            }
    }
    *vector = data;
    return kResultOk;
}

ResultCode xls_range_collect_num(xls_value_t* value, const xls_range_ref_t* range, double** vector,
                                 xls_array_info* info, xls_recalc_env* env, uint16_t flags) {
    RangeWalk walk;
    if (!PrepareWalk(range, env, &walk)) {
        SetError(value, BIFF_ERR_REF);
        return kErrXlsDeletedRef;
    }
    for (int32_t s = walk.firstSheet; s <= walk.lastSheet; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(walk.wb, s);
        cell_rect_t rect = walk.rect;
        if (flags & XLS_CVT_SKIP_EMPTY) {
            // Outside the used area every cell is missing, and missing cells are skipped.
            OSTX_TRY(xls_clip_to_used(sheet, &rect));
        }
        if (rect.first_row > rect.last_row || rect.first_col > rect.last_col)
            continue;
        // The stored cells come in row-major order; the positions between two of them are
        // empty, and count as empty cells do (zeros unless skipped).
        const uint64_t width = uint64_t(int64_t(rect.last_col) - rect.first_col + 1);
        const uint64_t area = (uint64_t(int64_t(rect.last_row) - rect.first_row) + 1) * width;
        const bool countEmpty = !(flags & XLS_CVT_SKIP_EMPTY);
        uint64_t next = 0; // counting empty cells: the first position not yet counted
        const auto emptyUpTo = [&](uint64_t index) -> ResultCode {
            for (; next < index; ++next)
                OSTX_TRY(AppendNumber(value, vector, info, 0));
            next = index + 1;
            return kResultOk;
        };
        // A cell that cannot be had fails the evaluation (kept in the env as FetchFor keeps
        // it); the cells before it are counted, as a cell-by-cell walk counts them.
        const auto cellFailure = [env](ResultCode rc) {
            if (env && env->cell_failure == kResultOk)
                env->cell_failure = rc;
            return rc;
        };
        xls_rect_walk_t cells;
        if (const ResultCode rc = xls_rect_walk_begin(sheet, rect, &cells); rc != kResultOk)
            return cellFailure(rc);
        // Room for the rectangle's numbers at once, up to a bound (beyond it the vector grows
        // as it fills: a large rectangle may be mostly empty cells that are skipped).
        if (!cells.done || countEmpty) {
            const uint64_t room = std::min<uint64_t>(area, 4096);
            void* data = *vector;
            if (info->count + room <= UINT32_MAX &&
                xls_array_reserve(info, &data, uint32_t(info->count + room)) == kResultOk)
                *vector = static_cast<double*>(data);
        }
        // The cells come a run at a time (one reach of their page), held by the first one's pin.
        for (;;) {
            xls_cell_t* run = nullptr;
            uint32_t length = 0;
            if (const ResultCode rc = xls_rect_walk_run(&cells, &run, &length); rc != kResultOk)
                return cellFailure(rc);
            if (!run)
                break;
            ResultCode rc = kResultOk;
            uint32_t i = 0;
            if (!countEmpty) {
                // Numbers held as such, into the room reserved: the usual run, kept in registers
                // (a cell that is not one, or a full vector, takes the way below).
                double* numbers = *vector;
                uint32_t n = info->count;
                const uint32_t room = info->capacity;
                double d = 0;
                for (; i < length && n < room && StoredNumber(&run[i].value, &d); ++i)
                    numbers[n++] = d;
                info->count = n;
            }
            for (; i < length && rc == kResultOk; ++i) {
                const xls_cell_t* cell = &run[i];
                if (countEmpty)
                    rc = emptyUpTo(uint64_t(int64_t(cell->row) - rect.first_row) * width +
                                   uint64_t(int64_t(cell->col) - rect.first_col));
                double d = 0;
                if (rc == kResultOk && StoredNumber(&cell->value, &d)) {
                    rc = AppendNumber(value, vector, info, d);
                } else if (rc == kResultOk) {
                    bool zero = false;
                    const xls_basic_value_t* b = Countable(&cell->value, flags, &zero);
                    if (b)
                        rc = CollectOne(b, zero, value, vector, info, flags);
                }
            }
            xls_cell_release(run);
            OSTX_TRY(rc);
        }
        if (countEmpty)
            OSTX_TRY(emptyUpTo(area));
    }
    return kResultOk;
}

ResultCode xls_array_collect_num(const xls_basic_value_t* array, xls_value_t* value,
                                 double** vector, xls_array_info* info, uint16_t flags) {
    if (!array || array->kind != XLS_BASIC_ARRAY || !array->array.elements)
        return kResultOk;
    const size_t n = size_t(std::max(array->array.rows, 0)) * array->array.columns;
    for (size_t i = 0; i < n; ++i) {
        xls_value_t element{};
        element.kind = XLS_VALUE_PLAIN;
        element.basic = array->array.elements[i];
        bool zero = false;
        const xls_basic_value_t* b = Countable(&element, flags, &zero);
        if (b)
            OSTX_TRY(CollectOne(b, zero, value, vector, info, flags));
    }
    return kResultOk;
}
