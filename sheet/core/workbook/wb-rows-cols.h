// Rows, column runs, default sizes, the used range, the engine's limits, pane, window, frozen
// area, selection and protection of a package sheet. Row heights are in twentieths of a point;
// column widths in characters times the sheet's character width unit.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdint>

/// A height that returns a row to the default height.
constexpr uint32_t kGdwRowDefaultHeight = 0x8000;
/// Flags of gdw_sheet_get_row_info and gdw_sheet_set_row_info's flag word.
enum : uint32_t { GDW_ROW_INFO_HIDDEN = 0x20, GDW_ROW_INFO_EXPLICIT = 0x40 };

// ---- Rows ----

/// The row's height (0 when hidden), its offset from the top (when asked) and its flags
/// (GDW_ROW_INFO_*). Always 0.
OSTX_NODISCARD ResultCode gdw_sheet_get_row_info(xls_sheet_t* sheet, uint32_t row, uint32_t* height,
                                                 uint32_t* offset, uint32_t* flags);
OSTX_NODISCARD ResultCode gdw_sheet_get_row_height(xls_sheet_t* sheet, uint32_t row,
                                                   uint32_t* height, uint32_t* offset);
OSTX_NODISCARD ResultCode gdw_sheet_is_row_hidden(xls_sheet_t* sheet, uint32_t row, bool* out);
OSTX_NODISCARD ResultCode gdw_sheet_row_height_is_hard(xls_sheet_t* sheet, uint32_t row, bool* out);
OSTX_NODISCARD ResultCode gdw_sheet_row_uses_default_height(xls_sheet_t* sheet, uint32_t row,
                                                            bool* out);
/// Changes a row's record (made at its sorted place when missing): the height (or with
/// kGdwRowDefaultHeight back to the default), the hidden and explicit flags, the XF.
/// kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_sheet_set_row_info(xls_sheet_t* sheet, uint32_t row, bool set_height,
                                                 uint32_t height, bool set_flags, uint32_t flags,
                                                 bool set_xf, uint32_t xf);
/// Setting a height also shows the row.
OSTX_NODISCARD ResultCode gdw_sheet_set_row_height(xls_sheet_t* sheet, uint32_t row,
                                                   uint32_t height, bool explicit_height);
OSTX_NODISCARD ResultCode gdw_sheet_hide_row(xls_sheet_t* sheet, uint32_t row, bool hide);
OSTX_NODISCARD ResultCode gdw_sheet_set_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t xf);
OSTX_NODISCARD ResultCode gdw_clear_row_format(xls_sheet_t* sheet, uint32_t row);
/// True when the row has no own format (*xf 0); false with its XF in *xf.
bool gdw_get_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t* xf);
/// The row whose span holds the vertical offset (binary search over the package rows).
OSTX_NODISCARD ResultCode gdw_sheet_find_row(xls_sheet_t* sheet, uint32_t offset, uint32_t* row);
/// The same with row edges converted to pixels by convert(data, twentieths).
OSTX_NODISCARD ResultCode gdw_sheet_find_row_by_pixel(xls_sheet_t* sheet, uint32_t pixel,
                                                      uint32_t (*convert)(void*, uint32_t),
                                                      void* data, uint32_t* row);
uint32_t gdw_sheet_default_row_height(const xls_sheet_t* sheet);
OSTX_NODISCARD ResultCode gdw_set_sheet_default_row_height(xls_sheet_t* sheet, uint32_t height);
xls_array* gdw_cache_row_infos(xls_sheet_t* sheet, uint32_t* default_height);

// ---- Columns ----

/// The column's offset from the left, width and right edge (each optional but width). Always 0.
OSTX_NODISCARD ResultCode gdw_sheet_get_col_width(xls_sheet_t* sheet, uint32_t col,
                                                  uint32_t* offset, double* width, uint32_t* right);
OSTX_NODISCARD ResultCode gdw_sheet_is_col_hidden(xls_sheet_t* sheet, uint32_t col, bool* out);
/// True when the column has no own format (*xf 0); false with its XF in *xf.
bool gdw_get_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t* xf);
/// The run data of one column (a zeroed run with the default width when none holds it).
void gdw_get_col_info(xls_sheet_t* sheet, uint32_t col, gdw_col_info_t* out);
/// Stores data for that single column, splitting, overwriting or extending runs. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_set_col_info(xls_sheet_t* sheet, uint32_t col,
                                           const gdw_col_info_t* data);
/// The width in engine units, capped at 255 characters' worth.
OSTX_NODISCARD ResultCode gdw_sheet_set_col_width(xls_sheet_t* sheet, uint32_t col, double width);
OSTX_NODISCARD ResultCode gdw_sheet_hide_col(xls_sheet_t* sheet, uint32_t col, bool hide);
OSTX_NODISCARD ResultCode gdw_sheet_set_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t xf);
OSTX_NODISCARD ResultCode gdw_clear_column_format(xls_sheet_t* sheet, uint32_t col);
xls_array* gdw_cache_col_infos(xls_sheet_t* sheet, uint32_t* char_width_unit);
/// The row's XF when the row has its own format, else the column's (0 when neither).
uint32_t gdw_get_cell_fallback_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row);

// ---- Range, view, selection, protection ----

OSTX_NODISCARD ResultCode gdw_sheet_dimensions(xls_sheet_t* sheet, xls_orange* out);
void gdw_update_sheet_dimensions(xls_sheet_t* sheet, uint32_t col, uint32_t row);
/// The largest column and row index addressed: the package limits capped at 255 and 65,535.
void gdw_sheet_max_dimensions(xls_sheet_t* sheet, uint32_t* col, uint32_t* row);
OSTX_NODISCARD ResultCode gdw_sheet_get_WINDOW2(xls_sheet_t* sheet, biff_window2* out);
OSTX_NODISCARD ResultCode gdw_sheet_set_WINDOW2(xls_sheet_t* sheet, const biff_window2* in);
OSTX_NODISCARD ResultCode gdw_sheet_get_pane(xls_sheet_t* sheet, biff_pane* out);
/// Copies the pane in and sets its active pane from the splits.
OSTX_NODISCARD ResultCode gdw_sheet_set_pane(xls_sheet_t* sheet, const biff_pane* in);
OSTX_NODISCARD ResultCode gdw_set_frozen_hidden_area(xls_sheet_t* sheet, int32_t col, int32_t row);
OSTX_NODISCARD ResultCode gdw_get_frozen_hidden_area(xls_sheet_t* sheet, int32_t* col,
                                                     int32_t* row);
/// Stores the selection as given (active cell = first row, first column) and the active pane.
OSTX_NODISCARD ResultCode gdw_sheet_set_sel(xls_sheet_t* sheet, int32_t first_col,
                                            int32_t first_row, int32_t last_col, int32_t last_row);
OSTX_NODISCARD ResultCode gdw_sheet_get_sel(xls_sheet_t* sheet, int32_t* first_col,
                                            int32_t* first_row, int32_t* last_col,
                                            int32_t* last_row);
OSTX_NODISCARD ResultCode gdw_sheet_set_protected(xls_sheet_t* sheet, bool on);
OSTX_NODISCARD ResultCode gdw_sheet_protected(xls_sheet_t* sheet, bool* out);
/// True when the sheet is not protected or none of the bits is refused.
bool gdw_sheet_is_action_permitted(xls_sheet_t* sheet, uint32_t actions);
