// Rows and columns of a binary worksheet (xls-rows.cpp): row heights from the ROW records, the
// row-height grid that finds rows by position, row and column formats, column widths and
// hidden flags.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-row-blocks.h"

#include <cstdint>

/// Height of a decoded ROW record: 0 hidden, the default for bit 15 of the height word.
uint32_t xls_row_height_from_record(xls_sheet_t* sheet, const biff_row_v2* row);
/// Height of the row from its ROW record; the default height when it cannot be read.
uint32_t xls_row_height_twips(xls_sheet_t* sheet, uint32_t row);
/// Height and top of a row through the block totals and the row-top window.
OSTX_NODISCARD ResultCode xls_biff_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t* height,
                                              uint32_t* top);
/// The row holding a twips position; 0xFFFF past every row.
uint32_t xls_biff_find_row(xls_sheet_t* sheet, uint32_t position);
/// The same with the row edges turned into pixels; 0 without a callback.
uint32_t xls_biff_find_row_by_pixel(xls_sheet_t* sheet, uint32_t pixel,
                                    uint32_t (*convert)(void*, uint32_t), void* data);
/// Everything below row moves by delta twips: the block totals from the row's block on and the
/// known tops after it.
void xls_shift_row_grid(xls_sheet_t* sheet, uint32_t row, int32_t delta);
/// 0x8000: back to the default height (custom flag cleared); else the height (at most 0x7FFF)
/// with the custom flag as hard says. The ROW record is written and the grid follows.
OSTX_NODISCARD ResultCode xls_biff_set_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t height,
                                                  bool hard);
/// Sets or clears the hidden flag; nothing is written when it already is as asked.
OSTX_NODISCARD ResultCode xls_biff_hide_row(xls_sheet_t* sheet, uint32_t row, bool hide);
/// The ROW record's flags and height word (those of a default row when it has none).
OSTX_NODISCARD ResultCode xls_biff_row_flags(xls_sheet_t* sheet, uint32_t row, uint16_t* flags,
                                             uint16_t* height_word);
/// XF 15 clears the row's format flag; any other sets it and stores the XF.
OSTX_NODISCARD ResultCode xls_biff_set_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t xf);
/// The row's own XF (has_format true), else 15.
OSTX_NODISCARD ResultCode xls_row_xf_lookup(xls_sheet_t* sheet, uint32_t row, uint16_t* xf,
                                            bool* has_format);
OSTX_NODISCARD ResultCode xls_biff_set_default_row_height(xls_sheet_t* sheet, uint32_t height);
/// Column width in twips: the default for an absent column or one under 4 units, 0 hidden.
uint32_t xls_col_width_twips(xls_sheet_t* sheet, uint32_t col);
OSTX_NODISCARD ResultCode xls_biff_col_width(xls_sheet_t* sheet, uint32_t col, uint32_t* width,
                                             uint32_t* left, uint32_t* right);
/// Width field = twips * 256 / digit width, at most 0xFFFF.
OSTX_NODISCARD ResultCode xls_biff_set_col_width(xls_sheet_t* sheet, uint32_t col, uint32_t twips);
OSTX_NODISCARD ResultCode xls_biff_hide_col(xls_sheet_t* sheet, uint32_t col, bool hide);
bool xls_biff_is_col_hidden(xls_sheet_t* sheet, uint32_t col);
/// The column's XF when it has COLINFO, else 15.
uint16_t xls_column_xf(xls_sheet_t* sheet, uint32_t col);
OSTX_NODISCARD ResultCode xls_biff_drawing_cache(xls_file* wb, bool on);
/// Recomputes the sheet's row-height blocks from its ROW records and clears the row-top window.
OSTX_NODISCARD ResultCode xls_rebuild_row_grid(xls_file* wb, xls_sheet_t* sheet);
