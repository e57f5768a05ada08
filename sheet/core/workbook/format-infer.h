// The number format a formula's result takes from the operands of its arithmetic when the
// formula's own cell is formatted General: a number added to a date stays a date, a date plus a
// time becomes a date and time, a percentage stays a percentage.
#pragma once

#include "core/result.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/xls-expr.h"

/// Built-in number formats the inference chooses.
enum : uint32_t {
    kXlsFormatGeneral = 0,
    kXlsFormatPercent = 9,
    kXlsFormatShortDate = 14,
    kXlsFormatTimeAmPm = 18,
    kXlsFormatDateTime = 22,
};

/// The format of one operand node: a parser read from its format text (copied to *parser when
/// given) and its number-format index (stored when given). Codes of the cell and format lookups.
OSTX_NODISCARD ResultCode get_format_info(xls_recalc_env* env, const xls_packed_expr_t* packed,
                                          const xls_expr_t* node, xls_nf_parser* parser,
                                          uint32_t* index);

/// Chooses the result format of a binary arithmetic node from its operands and stores its text
/// in env->result_format. A failure of the left operand's lookup is returned at once; the right
/// operand's code is returned after the text has been stored.
OSTX_NODISCARD ResultCode format_formula_cell(xls_recalc_env* env, const xls_packed_expr_t* packed,
                                              const xls_expr_t* node);
