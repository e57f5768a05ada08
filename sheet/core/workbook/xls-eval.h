// The evaluator: the value of a formula from its packed expression, the recalculation of one
// formula cell, and the range collectors through which worksheet functions read the cells of
// their range arguments.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstdint>

class auto_value_t;

/// Internal error value of an operator the evaluator does not know.
constexpr biff_error_t XLS_ERR_UNKNOWN_OPERATOR = biff_error_t(256);

/// Nesting of one evaluation (operands, calls, names, shared formulas) beyond which the node
/// evaluates to #VALUE!: real formulas stay far below it, a file can claim any depth. A chain of
/// binary operators through their left operands (=1+1+...+1, of any length) is one level.
constexpr int kXlsEvalMaxDepth = 1000;
/// Nodes one top-level evaluation visits at most before the rest evaluate to #VALUE!: names
/// that use each other several times can multiply the work without any cycle.
constexpr uint32_t kXlsEvalMaxSteps = 1u << 22;
/// Cells a range operand of arithmetic may turn into; a larger one gives the internal error
/// XLS_ERR_NO_MEMORY instead of a block sized by the file.
constexpr uint32_t kXlsEvalMaxArrayCells = 1u << 20;

/// Evaluates node of packed into *out (initialised empty by the caller). flags bit 0
/// (kXlsEvalEmptyAllowed) keeps an empty result empty; else it becomes the integer 0.
/// Evaluation errors are values; the result code is kErrNoMemory or a cell-access failure.
OSTX_NODISCARD ResultCode expr_evaluate(xls_recalc_env* env, const xls_packed_expr_t* packed,
                                        const xls_expr_t* node, xls_value_t* out, uint32_t flags);

/// Recalculates one formula cell and stores its new cached result; nothing for a cell that is
/// not a parsed formula. A failure keeps the old value.
OSTX_NODISCARD ResultCode expr_recalc(xls_recalc_env* env, auto_value_t* cell);

/// Implicit intersection of a one-column range with the formula's row: the cell pinned in *cell
/// (empty handle when it has no record). A range on a deleted sheet: #REF! in *value,
/// kErrXlsDeletedRef; several columns or the row outside: #VALUE!, kErrXlsValueRefused.
OSTX_NODISCARD ResultCode xls_get_value_in_range(xls_value_t* value, auto_value_t* cell,
                                                 const xls_range_ref_t* range, xls_recalc_env* env);

/// The cell at an offset inside a range, pinned in *cell; a 3-D range runs its columns across
/// its sheets. kErrXlsDeletedRef, kErrXlsValueRefused for an offset outside.
OSTX_NODISCARD ResultCode xls_get_value_from_range_by_row_col(auto_value_t* cell,
                                                              const xls_range_ref_t* range,
                                                              int32_t colOffset, int32_t rowOffset,
                                                              xls_recalc_env* env);

/// Copies of the basic values of the cells of a range (clipped to the used area when on one
/// sheet), sheet by sheet, row by row: a malloc vector of info->count values that the caller
/// frees (each value with xls_free_basic_value).
OSTX_NODISCARD ResultCode xls_range_collect_basic_value(xls_value_t* value,
                                                        const xls_range_ref_t* range,
                                                        xls_basic_value_t** vector,
                                                        xls_array_info* info, xls_recalc_env* env);

/// The numbers of the cells of a range, skipping what flags say (XLS_CVT_SKIP_TEXT,
/// XLS_CVT_SKIP_BOOL, XLS_CVT_SKIP_ERROR, XLS_CVT_SKIP_EMPTY, 0x0800 skip arrays); appended to
/// the malloc vector *vector described by info. An error converted under
/// XLS_CVT_PROPAGATE_ERROR lands in *value with kErrXlsErrorPassedOn.
constexpr uint16_t XLS_CVT_SKIP_ARRAY = 0x0800;
OSTX_NODISCARD ResultCode xls_range_collect_num(xls_value_t* value, const xls_range_ref_t* range,
                                                double** vector, xls_array_info* info,
                                                xls_recalc_env* env, uint16_t flags);
/// The same over the elements of an array value.
OSTX_NODISCARD ResultCode xls_array_collect_num(const xls_basic_value_t* array, xls_value_t* value,
                                                double** vector, xls_array_info* info,
                                                uint16_t flags);
