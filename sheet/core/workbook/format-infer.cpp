/*
 * Picks the number format for the result of an arithmetic node from its two operands.
 * format_formula_cell asks get_format_info for a category and an index per operand, then chooses
 * an index by function number or by category and stores the matching text in env->result_format.
 * That field also carries the answer upward: an operand that is itself arithmetic takes its format
 * from it, so inner nodes must be handled before the node around them.
 */
#include "sheet/core/workbook/format-infer.h"

#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/wb-forms.h"

namespace {

constexpr int32_t kFuncDate = 65;
constexpr int32_t kFuncTime = 66;
constexpr int32_t kFuncNow = 74;
constexpr int32_t kFuncToday = 221;

/// The choice when both operands are function calls: the pairs that build a date and time.
uint32_t ChooseForCalls(int32_t left, int32_t right) {
    // Order counts: left 65 with right 66 gives format 14, while left 66 gives 18 whatever the
    // right call is.
    if ((left == kFuncDate || left == kFuncToday) && right == kFuncTime)
        return kXlsFormatShortDate;
    if (left == kFuncNow && right == kFuncTime)
        return kXlsFormatDateTime;
    if (left == kFuncTime)
        return kXlsFormatTimeAmPm;
    return kXlsFormatGeneral;
}

// The left category leads, so swapping operands can change the answer. A General or plain number
// on the left yields to the right format: 5 + a date takes the date's index.
uint32_t ChooseByCategory(const xls_nf_parser& l, uint32_t il, const xls_nf_parser& r,
                          uint32_t ir) {
    const uint32_t cl = l.current.category, cr = r.current.category;
    switch (cl) {
    case kNfCustom:
        return il;
    case kNfGeneral:
    case kNfNumber:
        return ir;
    case kNfCurrency:
        // Of two currencies the one with more decimals wins, and a tie keeps the left: 0 against 2
        // decimals returns ir. Percentages follow the same rule.
        return cr == kNfCurrency && l.current.decimals < r.current.decimals ? ir : il;
    case kNfDate:
        if (cr == kNfTime)
            return kXlsFormatDateTime;
        // The difference of two dates is a count of days, so it must not be shown as a date.
        if (cr == kNfDate || cr == kNfCustom)
            return kXlsFormatGeneral;
        return il;
    case kNfTime:
        return cr == kNfDate ? kXlsFormatDateTime : il;
    case kNfPercent:
        return cr == kNfPercent && l.current.decimals < r.current.decimals ? ir : il;
    default:
        return kXlsFormatGeneral;
    }
}

} // namespace

ResultCode get_format_info(xls_recalc_env* env, const xls_packed_expr_t* packed,
                           const xls_expr_t* node, xls_nf_parser* parser, uint32_t* index) {
    xls_nf_parser local;
    uint32_t idx = 0;
    xls_file* wb = xls_wb_from_sheet(env->sheet);
    switch (expr_op(node)) {
    case XLS_OP_ADD:
    case XLS_OP_SUB:
    case XLS_OP_MUL:
    case XLS_OP_DIV:
        if (env->result_format) {
            uint16_t found = 0;
            OSTX_TRY(xls_find_or_create_number_format(wb, env->result_format, &found, env->locale));
            idx = found;
            local.init(env->result_format, env->locale);
        }
        break;
    case XLS_OP_CONSTANT:
        local.current.category = local.initial.category = kNfGeneral;
        break;
    case XLS_OP_CELLREF: {
        const xls_cell_ref_t* ref = expr_cellref(node);
        // A marker names no real sheet to look a cell up in, so index 0 and the untouched parser
        // stand.
        if (xls_sheet_is_marker(ref->sheet))
            break;
        cell_t at;
        expr_abs_pos(&at, ref, &env->cell);
        const uint16_t* text = nullptr;
        OSTX_TRY(xls_cell_number_format(ref->sheet ? ref->sheet : env->sheet, at.col, at.row,
                                        env->locale, &idx, &text));
        local.init(text, env->locale);
        break;
    }
    case XLS_OP_PERCENT:
        idx = kXlsFormatPercent;
        local.current.category = local.initial.category = kNfPercent;
        break;
    default:
        break;
    }
    (void)packed; // operands are looked at by kind alone
    if (parser)
        *parser = local;
    if (index)
        *index = idx;
    return kResultOk;
}

ResultCode format_formula_cell(xls_recalc_env* env, const xls_packed_expr_t* packed,
                               const xls_expr_t* node) {
    const xls_expr_t* left = expr_binary_left(packed, node);
    const xls_expr_t* right = expr_binary_right(packed, node);
    xls_nf_parser pl, pr;
    uint32_t il = 0, ir = 0;
    OSTX_TRY(get_format_info(env, packed, left, &pl, &il));
    // The code is held back rather than returned: after a failure pr and ir keep their initial
    // state, and a format is still chosen and stored from them.
    const ResultCode rightCode = get_format_info(env, packed, right, &pr, &ir);

    const bool lf = expr_op(left) == XLS_OP_FUNC, rf = expr_op(right) == XLS_OP_FUNC;
    uint32_t chosen;
    if (lf && rf)
        chosen = ChooseForCalls(left->u.func.number, right->u.func.number);
    else if (lf)
        chosen = ir;
    else if (rf)
        chosen = il;
    else
        chosen = ChooseByCategory(pl, il, pr, ir);
    env->result_format = const_cast<uint16_t*>(
        xls_get_number_format(xls_wb_from_sheet(env->sheet), chosen, env->locale));
    return rightCode;
}
