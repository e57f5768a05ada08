// Sheet-level edits the command layer applies to a workbook of either form: deleting a sheet,
// protecting it, fitting rows to their contents and setting a cell's comment. A package sheet is
// served by its model; a binary sheet by its records.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/formats/xls-fit-rows.h"

#include <cstdint>

struct xls_file;
struct xls_locale;
struct xls_sheet_t;

/// Deletes a sheet (kErrOnlySheet, kErrLastVisibleWorksheet as the model refuses).
OSTX_NODISCARD ResultCode xls_sheet_delete(xls_file* wb, xls_sheet_t* sheet,
                                           const xls_locale* locale);
/// Turns the sheet's protection on (value 1) or off (any other value).
OSTX_NODISCARD ResultCode xls_sheet_setprotect(xls_sheet_t* sheet, uint32_t value);
/// Fits one row's height to what its cells from first to last column need (measure answers it
/// in twips). A row whose height the user set is left alone; with wrapped_only, so is a row with
/// a cell that does not wrap; without allow_shrink the row never goes below the default height.
OSTX_NODISCARD ResultCode xls_fit_row_to_contents(xls_sheet_t* sheet, uint32_t row,
                                                  uint32_t first_col, uint32_t last_col,
                                                  bool allow_shrink, bool wrapped_only,
                                                  gdw_row_measure_fn measure, void* context);
/// Fits the used rows (at most kXlsFitAllRowsLimit) over the column span. With new_default the
/// default row height first becomes what measure answers for row 0xFFFFFFFF over the used
/// columns. The first failure stops the pass.
OSTX_NODISCARD ResultCode xls_fit_all_rows_to_contents(xls_sheet_t* sheet, uint32_t first_col,
                                                       uint32_t last_col, bool allow_shrink,
                                                       bool new_default, gdw_row_measure_fn measure,
                                                       void* context);
/// Sets the cell's comment to the first length units of text (replacing one it has).
OSTX_NODISCARD ResultCode xls_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                               const uint16_t* text, uint32_t length);
