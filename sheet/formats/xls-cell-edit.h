// The cell edits and colour lookups through which the command layer and the grid reach a
// workbook of either form: a package workbook answers from its model; a binary workbook from its
// cell store and records (xls-cell-write.cpp).
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/workbook-records.h"

#include <cstdint>

struct xls_locale;

/// Writes a cell (see gdw_write_cell): its value, formula, XF or number format as the request's
/// flags say. kErrCircularReference before anything changes, kErrArrayFormulaCell.
OSTX_NODISCARD ResultCode xls_write_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                         xls_write_cell_info* info, const xls_locale* locale);
/// Empties a cell; with reset_format its format becomes its row's or column's, with recalc its
/// dependents are recalculated.
OSTX_NODISCARD ResultCode xls_clear_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                         const xls_locale* locale, bool reset_format = true,
                                         bool recalc = true);
/// Whether the cell is locked on a protected sheet.
OSTX_NODISCARD ResultCode xls_cell_locked(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                          bool* out);
/// Palette entry index (alpha, red, green, blue). kErrFailed without a palette.
OSTX_NODISCARD ResultCode xls_get_indexed_color(xls_file* wb, uint32_t index, uint8_t out[4]);
/// A theme colour by name ("accent1", ...).
OSTX_NODISCARD ResultCode xls_get_theme_color_by_name(xls_file* wb, const char* name,
                                                      uint8_t out[4]);

// ---- Cell writes of a binary sheet (xls-cell-write.cpp) ----

/// xls_write_cell on a binary sheet: a new cell takes the format its position shows and gets a
/// ROW record; a formula is refused with kErrCircularReference before anything changes; the
/// result's suggested number format and the quote prefix of text go into the cell's XF.
/// kErrBadArgument outside the sheet or on a sheet that holds no cells, kErrFailed for an XF the
/// workbook does not have (nothing changed); a failure after the cell was made leaves it empty.
OSTX_NODISCARD ResultCode xls_biff_write_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                              xls_write_cell_info* info, const xls_locale* locale);
/// xls_clear_cell on a binary sheet. kErrXlsUnsupported while the workbook holds formulas it
/// does not compute, kErrLockedCell, kErrArrayFormulaCell; a missing cell answers 0 and stays
/// missing.
OSTX_NODISCARD ResultCode xls_biff_clear_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                              const xls_locale* locale, bool reset_format,
                                              bool recalc);
