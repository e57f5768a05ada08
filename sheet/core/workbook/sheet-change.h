// Structural changes of sheets (rows or columns inserted or deleted, a sheet deleted): the change
// record and the walkers that rewrite the references of formulas so that they keep pointing at
// the cells they meant, or turn into #REF! when those cells go.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

/// gdw_sheet_change_t::kind.
enum : uint32_t {
    GDW_CHANGE_DELETE_SHEET = 0,
    GDW_CHANGE_INSERT_ROWS = 1,
    GDW_CHANGE_INSERT_COLS = 2,
    GDW_CHANGE_DELETE_ROWS = 3,
    GDW_CHANGE_DELETE_COLS = 4,
};

/// The engine's grid: rows 0 to 65,535 and columns 0 to 255.
constexpr int32_t kGdwLastRow = 65535;
constexpr int32_t kGdwLastCol = 255;

/// One structural change.
struct gdw_sheet_change_t {
    uint32_t kind;
    /// The sheet that changes (the deleted sheet for GDW_CHANGE_DELETE_SHEET).
    xls_sheet_t* sheet;
    /// The cell whose formula is being rewritten; relative references are resolved against it.
    xls_apos_sheet position;
    /// The sheet whose cells are being walked.
    xls_sheet_t* visiting;
    /// First inserted or deleted row or column, and how many.
    uint32_t first;
    uint16_t count;
};

/// True when sheet lies in the sheet span [first, last] of a range (last null: first alone). A
/// range without sheets (first null) counts when sheet is the formula's own sheet; the deleted
/// sheet marker never does.
bool gdw_sheet_in_range(const xls_sheet_t* sheet, const xls_sheet_t* first, const xls_sheet_t* last,
                        const gdw_sheet_change_t* change);

/// Shifts one reference (not one inside a deleted block) for a row or column change, seen from
/// the formula at change->position. A deleted-sheet change leaves it alone.
void gdw_adjust_cell_ref_for_change(xls_cell_ref_t* ref, const gdw_sheet_change_t* change);

/// Rewrites the subtree of node (the root when null) of packed for the change: references into
/// deleted cells become #REF! (ranges an area error or a trimmed range), the others follow the
/// cells they name. kErrFailed, before any node is touched, when the tree holds an external name
/// or a shared-formula reference (see gdw_expr_rewrite_refused), nests array expressions deeper
/// than kXlsExprMaxNesting or is malformed; kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_adjust_expr_for_change(const gdw_sheet_change_t* change,
                                                     xls_packed_expr_t* packed, xls_expr_t* node);

/// True when gdw_adjust_expr_for_change would refuse the expression: a structural change asks
/// this of every formula it will rewrite before it moves anything.
bool gdw_expr_rewrite_refused(const xls_packed_expr_t* packed);

/// True when the subtree of node (the root when null) names sheet: a cell reference to it or a
/// range whose explicit sheet span holds it, looking through array nodes, external names'
/// expressions and shared formulas. Each nested expression is walked once; nesting beyond
/// kXlsExprMaxNesting or a malformed tree answers true, so that the formula is looked at again
/// by the rewrite, which refuses it.
bool gdw_expr_refers_to_sheet(const gdw_sheet_change_t* change, const xls_packed_expr_t* packed,
                              const xls_expr_t* node, const xls_sheet_t* sheet);
