// Sheet-level edits the command layer applies to a workbook of either form: deleting a sheet,
// protecting it and setting a cell's comment; fitting rows to their contents (xls-fit-rows.h)
// comes with this header. A package sheet is served by its model; a binary sheet by its records.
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
/// Sets the cell's comment to the first length units of text (replacing one it has).
OSTX_NODISCARD ResultCode xls_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                               const uint16_t* text, uint32_t length);
