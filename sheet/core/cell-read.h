// How the evaluator, the dependency list and the database criteria reach cells: one place that
// fetches a cell pinned, gives the pin back and reads a cell's number format, over the sheet's
// cell store.
#pragma once

#include "core/result.h"
#include "sheet/core/wb-forms.h"
#include "sheet/core/xls-expr-pos.h"

#include <cstdint>

struct xls_locale;

/// The cell at (col, row) of sheet, pinned, or null when it has no record (result 0). Positions
/// outside the sheet's grid have no record.
OSTX_NODISCARD ResultCode xls_cell_fetch(xls_sheet_t* sheet, int32_t col, int32_t row,
                                         xls_cell_t** out);
/// Gives back the pin of a fetched cell (null is ignored).
void xls_cell_release(xls_cell_t* cell);
/// The number-format index and text of the cell at (col, row) (index 0 and General's text for a
/// cell without record).
OSTX_NODISCARD ResultCode xls_cell_number_format(xls_sheet_t* sheet, int32_t col, int32_t row,
                                                 const xls_locale* locale, uint32_t* index,
                                                 const uint16_t** text);
/// The used area of a sheet as a rectangle (from A1 to its last row and column).
OSTX_NODISCARD ResultCode xls_used_rect(xls_sheet_t* sheet, cell_rect_t* out);
/// Position of a sheet in its workbook, -1 for null, a marker or a sheet not in it.
int32_t xls_sheet_position(const xls_sheet_t* sheet);
/// The sheet at a position of a workbook, or null.
xls_sheet_t* xls_sheet_at(xls_file* wb, int32_t position);
/// True for the deleted-sheet and workbook markers that a reference may hold.
inline bool xls_sheet_is_marker(const xls_sheet_t* sheet) {
    return sheet == XLS_SHEET_DELETED || sheet == XLS_SHEET_WORKBOOK;
}
