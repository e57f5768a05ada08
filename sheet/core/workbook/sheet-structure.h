// Carrying a structural change through the cells and names of a workbook: cells inside a
// deleted block go, later cells move (their cell-store entries with them, so lookups find them
// at once), and every formula that the change concerns is rewritten. A change that a formula's
// rewrite would refuse is refused before anything moves.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/sheet-change.h"

#include <cstdint>

struct xls_file;
struct xls_locale;

/// The package grid a cell may be pushed towards.
constexpr uint32_t kGdwPackageRows = 1048576;
constexpr uint32_t kGdwPackageCols = 16384;

/// What a per-cell step asks of the walk (cell_cache_loop_update).
enum : int32_t { GDW_CELL_KEEP = 0, GDW_CELL_NEXT = 1, GDW_CELL_REMOVE = 2 };

/// The per-cell step of a walk: the cell pinned, its store position, the op to set. Any other
/// op than 0, 1 or 2 asks for the same position again.
using gdw_cell_loop_fn = ResultCode (*)(void* data, auto_value_t* cell, uint32_t position,
                                        int32_t* op);

/// Walks the cells of the sheet in store order, pinning each during the call; op 2 removes the
/// cell (the walk stays at its position, which then holds the next cell). A nonzero result ends
/// the walk with it; a step that asks for the same cell again more than 16 times gives
/// kErrFailed.
OSTX_NODISCARD ResultCode cell_cache_loop_update(xls_sheet_t* sheet, void* data,
                                                 gdw_cell_loop_fn callback);

/// The per-cell step of a change (change->visiting is the sheet being walked): removes cells
/// inside a deleted block or pushed past the package grid, rewrites a formula that is on the
/// changed sheet or refers to it (a shared formula is made standalone first), and moves a cell
/// of the changed sheet. position is the cell's store position.
OSTX_NODISCARD ResultCode gdw_apply_change_to_cell(gdw_sheet_change_t* change, auto_value_t* cell,
                                                   uint32_t position, int32_t* op);

/// kErrFailed when some formula or defined name that the change would rewrite holds what a
/// rewrite refuses (gdw_expr_rewrite_refused); 0 otherwise. Reads only.
OSTX_NODISCARD ResultCode gdw_check_change(xls_file* wb, const gdw_sheet_change_t* change);

/// Applies the cell and name steps of a change to wb: the check first, then every defined name
/// rewritten (seen from row 0, column 0 of the changed sheet), then every sheet's cells walked
/// (the deleted sheet skipped), then, except for a sheet deletion, the dependency list rebuilt
/// and every formula recalculated. kErrBadArgument for a kind above 4 or a sheet not of wb.
OSTX_NODISCARD ResultCode gdw_apply_change_to_cells(xls_file* wb, gdw_sheet_change_t* change,
                                                    const xls_locale* locale);
