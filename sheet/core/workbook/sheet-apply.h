// Inserting and deleting rows and columns of a sheet, with everything of the sheet that sits at
// row and column positions following: column runs, row records, the used range, comments and
// merged ranges (package sheets), the cells and every formula and defined name of the workbook.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/sheet-change.h"

#include <cstdint>

struct xls_file;
struct xls_locale;

/// An insertion would push non-empty cells off the sheet, or starts past the grid.
constexpr ResultCode kErrCellsOffSheet = 0x07371716;
/// An action that the sheet's protection does not permit, or, for inserting and deleting rows
/// and columns, a sheet that is not a worksheet.
constexpr ResultCode kErrNotPermitted = 0x0737171A;

/// A comment of a package sheet (the sheet's comments array, in insertion order).
struct gdw_cache_comment_t {
    uint32_t col;
    uint32_t row;
    /// Zero-terminated UTF-16 through the sheet pool's callbacks, owned; null: no comment.
    uint16_t* text;
    /// Where it was made; structural changes leave these.
    uint32_t col2;
    uint32_t row2;
    /// 0 read from the package, 1 set here.
    uint32_t state;
};

/// Deleting the workbook's only sheet.
constexpr ResultCode kErrOnlySheet = 0x0737171F;
/// Deleting a sheet of a workbook with a single visible worksheet.
constexpr ResultCode kErrLastVisibleWorksheet = 0x07371720;

/// Deletes a sheet of wb (a package workbook): kErrOnlySheet when it is the only sheet,
/// kErrLastVisibleWorksheet when wb holds exactly one visible worksheet (whichever sheet goes),
/// kErrBadArgument for a sheet not of wb, kErrFailed (nothing changed) when a formula that
/// refers to it could not be rewritten. Formulas that named the sheet turn into #REF!, names
/// scoped to it are marked deleted, later sheet scopes and the first-sheet index follow; the
/// new active sheet is the first visible worksheet at or after the deleted position, else the
/// last visible worksheet before it (position 0 when there is none).
OSTX_NODISCARD ResultCode gdw_sheet_delete(xls_file* wb, xls_sheet_t* sheet,
                                           const xls_locale* locale);

/// Carries a change (a sheet deletion: only its names and cells) through the sheet and the
/// workbook: checked first (kErrFailed from gdw_check_change, with nothing moved), then the sheet's
/// lists, then the cells, names, dependency list and recalculation (gdw_apply_change_to_cells).
/// Codes of the cell store and the dependency graph are passed up; work done before them stays.
OSTX_NODISCARD ResultCode gdw_sheet_apply_change(gdw_sheet_change_t* change,
                                                 const xls_locale* locale);

/// Inserts count rows (columns) before first. kErrCellsOffSheet when first + count is not below
/// the package grid, or a cell with a value would be pushed past the engine's last row
/// (column); nothing changes then. A count of 0 does nothing.
OSTX_NODISCARD ResultCode gdw_sheet_insertrows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);
OSTX_NODISCARD ResultCode gdw_sheet_insertcols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);
/// Deletes count rows (columns) from first. A count of 0 does nothing.
OSTX_NODISCARD ResultCode gdw_sheet_deleterows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);
OSTX_NODISCARD ResultCode gdw_sheet_deletecols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);

/// The XF index a cell inserted beside cell (the formatted cell before the inserted rows or
/// columns of change) takes: the cell's own, except that border edges are kept only where the
/// cell on the far side of the inserted block (count + 1 rows below, or columns right) has the
/// same line style and colour kind on that edge; such an XF is found or created. kErrFailed for
/// an XF not in the workbook; kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_inserted_cell_xf(const gdw_sheet_change_t* change,
                                               const xls_cell_t* cell, uint32_t* xf);
/// Gives each formatted cell at store positions [first, end) of cache count formatted empty
/// cells below it (change kind GDW_CHANGE_INSERT_ROWS) or to its right (GDW_CHANGE_INSERT_COLS),
/// with the XF of gdw_inserted_cell_xf. Positions where a cell already is are left alone.
OSTX_NODISCARD ResultCode gdw_copy_row_formats(gdw_cell_cache_t* cache, uint32_t first,
                                               uint32_t end, const gdw_sheet_change_t* change);

/// Measures the height (twentieths of a point) a row needs for its cells from first_col to
/// last_col.
using gdw_row_measure_fn = ResultCode (*)(void* data, xls_sheet_t* sheet, uint32_t row,
                                          uint32_t first_col, uint32_t last_col, uint32_t* height);
/// Fits a row's height to its contents: nothing when the height was set explicitly, or (with
/// wrapped_only) unless every cell from first_col to last_col wraps text; without allow_shrink
/// the row is never made lower than the sheet's default height. The new height is not marked
/// explicit. The measure's codes.
OSTX_NODISCARD ResultCode gdw_fit_row_to_contents(xls_sheet_t* sheet, bool allow_shrink,
                                                  bool wrapped_only, uint32_t row,
                                                  uint32_t first_col, uint32_t last_col,
                                                  gdw_row_measure_fn measure, void* data);
