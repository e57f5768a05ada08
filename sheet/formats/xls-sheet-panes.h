// The selection and panes of a binary worksheet, held in the sheet's view state and written out
// as its SELECTION and PANE records.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/wb-cache.h"

#include <cstdint>

struct xls_sheet_t;

/// In the active pane's selection: one range spanning both corners, the active cell the first.
OSTX_NODISCARD ResultCode xls_biff_set_sel(xls_sheet_t* sheet, int32_t active_col,
                                           int32_t active_row, int32_t other_col,
                                           int32_t other_row);
/// The active cell and the range's far corner from it; all 0 without a range.
OSTX_NODISCARD ResultCode xls_biff_get_sel(xls_sheet_t* sheet, int32_t* active_col,
                                           int32_t* active_row, int32_t* other_col,
                                           int32_t* other_row);
/// Copies the pane in; a new split moves the active pane's selection to the pane active under it.
OSTX_NODISCARD ResultCode xls_biff_set_pane(xls_sheet_t* sheet, const biff_pane* in);
