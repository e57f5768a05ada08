// Inserting and deleting rows and columns of a sheet, with everything of the sheet that sits at
// row and column positions following: column runs, row records, the used range, comments and
// merged ranges (package sheets), the cells and every formula and defined name of the workbook.
#pragma once

#include "core/result.h"
#include "sheet/core/sheet-change.h"

#include <cstdint>

struct xls_locale;

/// An insertion would push non-empty cells off the sheet, or starts past the grid.
constexpr ResultCode kErrCellsOffSheet = 0x07371716;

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

/// Carries a row or column change (kinds 1 to 4) through the sheet and the workbook: checked
/// first (kErrFailed from gdw_check_change, with nothing moved), then the sheet's lists, then the
/// cells, names, dependency list and recalculation (gdw_apply_change_to_cells). Codes of the
/// cell store and the dependency graph are passed up; work done before them stays.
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
