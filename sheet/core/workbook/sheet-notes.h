// Comments and merged ranges of package sheets.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/sheet-apply.h"

#include <cstdint>

struct xls_orange;
struct xls_sheet_t;
struct gdw_xls_sheet_t;

/// The sheet's comment records (gdw_cache_comment_t); null for a binary sheet.
xls_array* gdw_cache_comments(xls_sheet_t* sheet);
/// The sheet's merged ranges (cell_rect_t); null for a binary sheet.
xls_array* gdw_cache_merged_cells(xls_sheet_t* sheet);
/// *flag: a comment record of the cell has a text. Always 0 (false for a binary sheet).
OSTX_NODISCARD ResultCode gdw_sheet_has_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                                bool* flag);
/// Sets the cell's comment to a copy of text, replacing one it has; a position without a cell
/// record gets an empty one, so that every comment belongs to a cell. kErrNoMemory, the cell
/// write's and the sheet driver's codes; kErrMissingObject for a binary sheet or no text.
OSTX_NODISCARD ResultCode gdw_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                               const uint16_t* text);
/// Removes the cell's first comment record (its text freed); nothing when it has none. Always 0.
OSTX_NODISCARD ResultCode gdw_delete_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row);
/// After a sort of the rows of range: rows[k] is the old row now at range.first_row + k, for
/// every row of the range. Each comment inside the range moves to the new place of its row (a
/// row not in the list to the first row). kErrFailed for a reversed range or a list entry
/// outside its rows.
OSTX_NODISCARD ResultCode gdw_reorder_comments(xls_sheet_t* sheet, xls_orange range,
                                               const uint32_t* rows);
/// Sets *out up (cell_rect_t records, step 10, C heap; the caller frees data) and appends every
/// merged range in order. kErrNoMemory (out then empty); kErrMissingObject.
OSTX_NODISCARD ResultCode gdw_sheet_merged_cells(xls_sheet_t* sheet, xls_simple_array* out);
/// Frees every comment text of the sheet (its teardown).
void gdw_sheet_free_comment_texts(gdw_xls_sheet_t* sheet);
