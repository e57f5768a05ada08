// Fitting a sheet's row heights to their contents, for both forms of a workbook: a package sheet
// is served by its model; on a binary sheet the height a measure callback asks for is written
// into the row's ROW record as an automatic height, and the sheet's row-height grid follows. One
// pass over a sheet fits at most kXlsFitAllRowsLimit rows.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/sheet-apply.h"

#include <cstdint>

struct xls_sheet_t;

/// Most rows one pass of xls_fit_all_rows_to_contents fits.
constexpr uint32_t kXlsFitAllRowsLimit = 1000;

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

// ---- Binary form ----

/// Fits one row (see xls_fit_row_to_contents).
OSTX_NODISCARD ResultCode xls_biff_fit_row_to_contents(xls_sheet_t* sheet, uint32_t row,
                                                       uint32_t first_col, uint32_t last_col,
                                                       bool allow_below_default, bool wrapped_only,
                                                       gdw_row_measure_fn measure, void* context);
/// Fits the rows with a ROW height of their own, at most kXlsFitAllRowsLimit (see
/// xls_fit_all_rows_to_contents); with new_default the default height is measured first.
OSTX_NODISCARD ResultCode xls_biff_fit_all_rows(xls_sheet_t* sheet, uint32_t first_col,
                                                uint32_t last_col, bool allow_below_default,
                                                bool new_default, bool wrapped_only,
                                                gdw_row_measure_fn measure, void* context);
