// Rows, columns, panes, selection and the sheet list as the module interface and the grid see
// them, for both forms of a workbook: a package sheet is served by its model (wb-cache.h,
// wb-rows-cols.h); a binary sheet by its ROW records, its column settings and its view records
// (xls-rows.h, xls-sheet-list.cpp, xls-sheet-panes.h), which come with this header.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-rows.h"
#include "sheet/formats/xls-sheet-panes.h"

#include <cstdint>

struct xls_locale;
struct biff_font;
struct cell_rect_t;

// ---- Rows ----

/// Height of the row in twentieths of a point (0 when hidden); its top in *top when given.
OSTX_NODISCARD ResultCode xls_get_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t* height,
                                             uint32_t* top);
/// The row holding a vertical position.
OSTX_NODISCARD ResultCode xls_find_row(xls_sheet_t* sheet, uint32_t position, uint32_t* row);
OSTX_NODISCARD ResultCode xls_set_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t height,
                                             bool hard);
OSTX_NODISCARD ResultCode xls_hide_row(xls_sheet_t* sheet, uint32_t row, bool hide);
OSTX_NODISCARD ResultCode xls_is_row_hidden(xls_sheet_t* sheet, uint32_t row, bool* out);
OSTX_NODISCARD ResultCode xls_set_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t xf);
OSTX_NODISCARD ResultCode xls_set_default_row_height(xls_sheet_t* sheet, uint32_t height);
/// The row holding a pixel position, row edges turned into pixels by convert(data, twentieths).
/// Rows past the engine's 65,536 are never answered.
OSTX_NODISCARD ResultCode xls_find_row_by_pixel(xls_sheet_t* sheet, uint32_t pixel,
                                                uint32_t (*convert)(void*, uint32_t), void* data,
                                                uint32_t* row);
OSTX_NODISCARD ResultCode xls_get_default_row_height(xls_sheet_t* sheet, uint32_t* height);
/// Whether the row's height word is 0x8000 (the sheet's default height).
OSTX_NODISCARD ResultCode xls_row_uses_default_height(xls_sheet_t* sheet, uint32_t row, bool* out);
/// Whether the row's height was set explicitly (and so is kept when rows are fitted).
OSTX_NODISCARD ResultCode xls_row_height_is_hard(xls_sheet_t* sheet, uint32_t row, bool* out);

// ---- Columns ----

/// Width in engine units, with the left and right edges when asked.
OSTX_NODISCARD ResultCode xls_get_col_width(xls_sheet_t* sheet, uint32_t col, double* width,
                                            uint32_t* left, uint32_t* right);
OSTX_NODISCARD ResultCode xls_set_col_width(xls_sheet_t* sheet, uint32_t col, double width);
OSTX_NODISCARD ResultCode xls_hide_col(xls_sheet_t* sheet, uint32_t col, bool hide);
OSTX_NODISCARD ResultCode xls_is_col_hidden(xls_sheet_t* sheet, uint32_t col, bool* out);
OSTX_NODISCARD ResultCode xls_set_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t xf);
/// The column's XF; *is_default (when given) is true when the column has no format of its own,
/// *xf being then the workbook's default cell format.
OSTX_NODISCARD ResultCode xls_get_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t* xf,
                                         bool* is_default);
/// The font an XF uses, valid until the workbook's next font read.
OSTX_NODISCARD ResultCode xls_get_xf_biff_font(xls_sheet_t* sheet, uint32_t xf,
                                               const biff_font** out);

// ---- Range, view, selection ----

/// The largest column and row addressed: 255 and 65,535 for both forms.
void xls_sheet_max_dimensions(xls_sheet_t* sheet, uint32_t* col, uint32_t* row);
OSTX_NODISCARD ResultCode xls_sheet_set_sel(xls_sheet_t* sheet, int32_t active_col,
                                            int32_t active_row, int32_t other_col,
                                            int32_t other_row);
OSTX_NODISCARD ResultCode xls_sheet_get_sel(xls_sheet_t* sheet, int32_t* active_col,
                                            int32_t* active_row, int32_t* other_col,
                                            int32_t* other_row);
OSTX_NODISCARD ResultCode xls_sheet_get_pane(xls_sheet_t* sheet, biff_pane* out);
OSTX_NODISCARD ResultCode xls_sheet_set_pane(xls_sheet_t* sheet, const biff_pane* in);
OSTX_NODISCARD ResultCode xls_sheet_get_WINDOW2(xls_sheet_t* sheet, biff_window2* out);
OSTX_NODISCARD ResultCode xls_sheet_set_WINDOW2(xls_sheet_t* sheet, const biff_window2* in);

/// Whether the cells of the rectangle may be selected under the sheet's protection.
OSTX_NODISCARD ResultCode xls_can_select_range(xls_sheet_t* sheet, const cell_rect_t* range,
                                               bool* out);
/// While on, a binary workbook keeps the last row record read for the grid's many reads of the
/// same rows; a package workbook keeps its rows in memory and needs nothing.
OSTX_NODISCARD ResultCode xls_enable_drawing_cache(xls_file* wb);
OSTX_NODISCARD ResultCode xls_disable_drawing_cache(xls_file* wb);

// ---- Sheets ----

/// Worksheets and chart sheets: the kinds the grid and the module show.
bool xls_sheet_is_supported_type(const xls_sheet_t* sheet);

/// 0 worksheet, 2 chart sheet, others as the sheet kinds; GDW_SHEET_OTHER for null.
uint32_t xls_sheet_type(const xls_sheet_t* sheet);
/// 0 visible, 1 hidden, 2 very hidden.
uint32_t xls_sheet_get_state(const xls_sheet_t* sheet);
xls_sheet_t* xls_get_active_sheet(xls_file* wb);
OSTX_NODISCARD ResultCode xls_set_active_sheet(xls_file* wb, xls_sheet_t* sheet);
/// Renames a sheet (names are unique without regard to case). The package model's codes.
OSTX_NODISCARD ResultCode xls_set_sheet_name(xls_sheet_t* sheet, const uint16_t* name);
/// The first free "<prefix>N" (N from 1, case ignored) into out (32 units).
OSTX_NODISCARD ResultCode xls_autogen_name(xls_file* wb, const uint16_t* prefix, uint16_t* out);
/// Adds a worksheet (or, with GDW_SHEET_CHART, a chart sheet) before `before` (null: at the end).
OSTX_NODISCARD ResultCode xls_sheet_insertnew(xls_file* wb, xls_sheet_t* before, xls_sheet_t** out,
                                              uint32_t type, const xls_locale* locale);
uint32_t xls_first_sheet_index(xls_file* wb);

// ---- Binary form: the sheet list (xls-sheet-list.cpp) ----

OSTX_NODISCARD ResultCode xls_biff_set_sheet_name(xls_sheet_t* sheet, const uint16_t* name);
/// base followed by the lowest number free without regard to case, base shortened so that the
/// name fits in 31 units.
OSTX_NODISCARD ResultCode xls_biff_autogen_name(xls_file* wb, const uint16_t* base, uint16_t* out);
/// A new sheet's BOUNDSHEET and default substream; a failure leaves stream and list unchanged.
OSTX_NODISCARD ResultCode xls_biff_sheet_insertnew(xls_file* wb, xls_sheet_t* before,
                                                   xls_sheet_t** out, uint32_t type,
                                                   const xls_locale* locale);
xls_sheet_t* xls_biff_get_active_sheet(xls_file* wb);
OSTX_NODISCARD ResultCode xls_biff_set_active_sheet(xls_file* wb, xls_sheet_t* sheet);
