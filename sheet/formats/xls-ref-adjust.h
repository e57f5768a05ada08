// References of a binary workbook's formulas after structural edits: the edit request that rows,
// columns or a sheet going or coming make, the walk that moves every reference of a formula (or
// turns it into #REF! when its cells go), and the smaller operations the edits need: the format
// new cells of an insertion take, whether a formula names a sheet, the check of a formula copied
// elsewhere, and the breaking up of shared formulas.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

struct xls_cell_t;
struct xls_file;

/// xls_ref_edit_t::kind.
enum : uint32_t {
    XLS_EDIT_DELETE_SHEET = 0,
    XLS_EDIT_INSERT_ROWS = 1,
    XLS_EDIT_INSERT_COLS = 2,
    XLS_EDIT_DELETE_ROWS = 3,
    XLS_EDIT_DELETE_COLS = 4,
};

/// One structural edit as the reference walk sees it.
struct xls_ref_edit_t {
    uint32_t kind;
    /// The edited sheet (for XLS_EDIT_DELETE_SHEET the deleted one).
    xls_sheet_t* sheet;
    /// The formula cell being adjusted with its sheet; relative coordinates are offsets from it.
    xls_apos_sheet* position;
    /// First row or column of the band (rows and columns).
    uint32_t first;
    /// XLS_EDIT_DELETE_SHEET: the workbook's sheets as they were before the deletion, the
    /// deleted one still among them.
    xls_sheet_t* const* old_sheets;
    uint32_t old_sheet_count;
    /// Rows or columns inserted or deleted.
    uint32_t count;
};

/// Adjusts every reference of the expression under node (the root when null) in place. Names
/// are not entered: the edit adjusts each name once in its own pass. kErrFailed for a
/// shared-formula token (break those up first) or a malformed tree, before anything changes.
OSTX_NODISCARD ResultCode xls_fix_formula_references(const xls_ref_edit_t* request,
                                                     xls_packed_expr_t* packed, xls_expr_t* node);

/// True when xls_fix_formula_references would refuse the expression (a shared-formula token, a
/// malformed or too deeply nested tree): an edit asks this of every formula first.
bool xls_fix_formula_refused(const xls_packed_expr_t* packed);

/// Moves one reference (or one corner of an area) for a row or column edit.
void xls_adjust_cell_reference(xls_cell_ref_t* ref, const xls_ref_edit_t* request);

/// True when first is a real sheet and sheet lies between first and last (last null: first
/// alone), or when first is null and sheet is the formula's own; never for the deleted marker.
bool xls_sheet_in_range(xls_file* wb, const xls_sheet_t* sheet, const xls_sheet_t* first,
                        const xls_sheet_t* last, const xls_sheet_t* formula_sheet);

/// True when the expression under node names sheet, or spans it with a 3-D area whose first
/// sheet is real, looking through operators, calls, array constants, the names it uses and
/// shared formulas. For a sheet deletion the sheet order is the request's old list. A malformed
/// or too deeply nested tree answers true, so that the edit looks at the formula and refuses it.
bool xls_expr_refers_to_sheet(const xls_ref_edit_t* request, const xls_packed_expr_t* packed,
                              const xls_expr_t* node, const xls_sheet_t* sheet);

/// For a formula copied from the cell `from` by (rows, cols): every reference (not to a deleted
/// sheet) whose relative coordinates would then leave the sheet, and every area a corner of
/// which would (the first corner's relative flags deciding for both), becomes #REF!. Names the
/// formula uses are left as they are. kErrFailed for a malformed tree (nothing changed).
OSTX_NODISCARD ResultCode xls_invalidate_moved_references(xls_file* wb, xls_apos from, int32_t rows,
                                                          int32_t cols, xls_packed_expr_t* packed,
                                                          xls_expr_t* node);

/// The XF new cells beside cell take for a row (column) insertion: the cell's own when its four
/// borders match the next cell's along the edit, else a format without the differing borders.
OSTX_NODISCARD ResultCode xls_insertion_xf(const xls_ref_edit_t* request, const xls_cell_t* cell,
                                           uint16_t* xf);

/// When the cell's formula uses a shared formula, every cell of the sheet using that shared
/// formula gets a standalone copy. The first failure stops and is returned.
OSTX_NODISCARD ResultCode xls_break_shared_formula(xls_sheet_t* sheet, const xls_cell_t* cell);
