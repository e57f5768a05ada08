// The cell edits and colour lookups through which the command layer and the grid reach a
// workbook of either form: a package workbook answers from its model; a binary workbook answers
// kErrNotImplemented until its writer exists.
#pragma once

#include "core/result.h"
#include "sheet/core/wb-cells.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdint>

struct xls_locale;

/// Writes a cell (see gdw_write_cell).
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
