// Workbook accessors of comments, merged ranges and row and column changes: a package sheet
// answers through its model; a binary sheet through the records of its stream (a binary sheet
// without a stream has no comments or merged ranges). Row and column changes of a binary sheet
// are made by xls-structure.cpp.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"

#include <cstdint>

struct xls_locale;
struct xls_orange;
struct xls_sheet_t;

OSTX_NODISCARD ResultCode gdw_xls_cell_has_note(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                                bool* flag);
OSTX_NODISCARD ResultCode xls_delete_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row);
OSTX_NODISCARD ResultCode xls_reorder_notes(xls_sheet_t* sheet, xls_orange range,
                                            const uint32_t* rows);
OSTX_NODISCARD ResultCode xls_get_merged_cells(xls_sheet_t* sheet, xls_simple_array* out);
OSTX_NODISCARD ResultCode xls_sheet_insertrows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_sheet_insertcols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_sheet_deleterows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_sheet_deletecols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                               const xls_locale* locale);

// ---- Comments of a binary sheet ----

/// Sets the comment of a binary sheet's cell to the first length units of text (replacing one
/// it has), making an empty cell where none is. On failure what was added goes again.
/// kErrNotImplemented for a sheet without a stream.
OSTX_NODISCARD ResultCode xls_biff_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                                    const uint16_t* text, uint32_t length);
/// The text of a binary sheet's comment (C heap, zero-terminated; the caller frees it).
/// kErrCannotHandle when the cell has none.
OSTX_NODISCARD ResultCode xls_biff_read_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                                     uint16_t** text, uint32_t* length);
