// Formats, row and column formats, the frozen area, row fitting and reference searches as the
// range commands reach them, for both forms of a workbook: a package workbook answers from its
// model (wb-styles.h, wb-rows-cols.h, sheet-find.h); a binary workbook from its records
// (xls-cell-format.cpp). The binary form's XF, font and palette look-ups (xls-xf.h) come with
// this header.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-xf.h"

#include <cstdint>

struct biff_xf;
struct xls_file;
struct xls_locale;
struct xls_sheet_t;

// ---- Formats ----

/// Applies a change request to one cell's effective format (the cell is made when missing).
/// Not the display formatter of cell-text.h, which shares the name.
OSTX_NODISCARD ResultCode xls_format_cell(xls_file* wb, xls_sheet_apos where,
                                          const xls_format_cell_p* request);
/// Applies a change request to a row's (column's) format and the cells the line crosses.
OSTX_NODISCARD ResultCode xls_format_row(xls_sheet_t* sheet, uint32_t row,
                                         const xls_format_cell_p* request);
OSTX_NODISCARD ResultCode xls_format_column(xls_sheet_t* sheet, uint32_t col,
                                            const xls_format_cell_p* request);
/// The index of an XF equal to xf, appended when none is.
OSTX_NODISCARD ResultCode xls_find_or_create_xf_index(xls_file* wb, const biff_xf* xf,
                                                      uint32_t* index);
/// Number-format text (General when the XF names none), alignment and protection of an XF.
OSTX_NODISCARD ResultCode xls_get_xf_info(xls_file* wb, uint32_t index, xls_xf_info* out,
                                          const xls_locale* locale);
/// The palette index nearest to a colour (alpha, red, green, blue; alpha ignored); *out 0 for
/// a binary workbook's answer kErrNotImplemented.
OSTX_NODISCARD ResultCode xls_palette_color_index(xls_file* wb, const uint8_t colour[4],
                                                  uint32_t* out);
/// Whether the XF (merged with its style) draws any border line.
OSTX_NODISCARD ResultCode xls_xf_has_borders(xls_file* wb, uint32_t xf, bool* out);
/// The XF that looks like `base` with the borders of `borders_of` (or, when borders_of is
/// negative, with no border lines), found or added.
OSTX_NODISCARD ResultCode xls_xf_with_borders(xls_file* wb, uint32_t base, int32_t borders_of,
                                              uint32_t* out);

// ---- Format changes of a binary sheet (xls-cell-format.cpp) ----

/// xls_format_cell on a binary workbook: the cell's XF (the one its position shows when it has
/// none) changed by the request, a style XF becoming a cell XF under that style; written through
/// xls_write_cell (which makes a missing cell) unless the index stays the same. kErrFailed for a
/// sheet index or XF that does not exist.
OSTX_NODISCARD ResultCode xls_biff_format_cell(xls_file* wb, xls_sheet_apos where,
                                               const xls_format_cell_p* request);
/// xls_format_row (xls_format_column) on a binary sheet: every cell the line crosses in the used
/// range that exists, or whose crossing column (row) has a format of its own, is formatted; then
/// the line takes its changed XF and the used range reaches it. The first failure stops the pass
/// and is returned; what was formatted stays.
OSTX_NODISCARD ResultCode xls_biff_format_row(xls_sheet_t* sheet, uint32_t row,
                                              const xls_format_cell_p* request);
OSTX_NODISCARD ResultCode xls_biff_format_column(xls_sheet_t* sheet, uint32_t col,
                                                 const xls_format_cell_p* request);
/// xls_xf_has_borders and xls_xf_with_borders on a binary workbook: the XF as its cells show it
/// (completed from its parent style); a style XF as base becomes a cell XF under that style.
OSTX_NODISCARD ResultCode xls_biff_xf_has_borders(xls_file* wb, uint32_t xf, bool* out);
OSTX_NODISCARD ResultCode xls_biff_xf_with_borders(xls_file* wb, uint32_t base, int32_t borders_of,
                                                   uint32_t* out);

// ---- Row and column formats ----

/// True when the row has no format of its own (*xf 0), false with its XF in *xf.
bool xls_get_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t* xf);
OSTX_NODISCARD ResultCode xls_clear_row_format(xls_sheet_t* sheet, uint32_t row);
OSTX_NODISCARD ResultCode xls_clear_column_format(xls_sheet_t* sheet, uint32_t col);

// ---- Frozen area and row fitting ----

/// The first visible column and row when the panes were frozen (-1, -1 when none).
OSTX_NODISCARD ResultCode xls_get_frozen_hidden_area(xls_sheet_t* sheet, int32_t* col,
                                                     int32_t* row);
OSTX_NODISCARD ResultCode xls_set_frozen_hidden_area(xls_sheet_t* sheet, int32_t col, int32_t row);
/// Fits the used rows (at most 1,000) to the wrapped cells of one column, never below the
/// default height.
OSTX_NODISCARD ResultCode xls_fit_all_existing_rows_to_contents(xls_sheet_t* sheet, uint32_t col,
                                                                gdw_row_measure_fn measure,
                                                                void* context);

// ---- References ----

/// The formula cells (outside both rectangles) with a reference on sheet lying wholly inside
/// `a` or wholly inside `b`, as {sheet, row, column} in *hits (the caller frees data).
OSTX_NODISCARD ResultCode xls_find_references(xls_file* wb, xls_simple_array* hits,
                                              xls_sheet_t* sheet, cell_rect_t a, cell_rect_t b);
/// The formula cells with a reference on sheet that shares at least one cell with `r`.
OSTX_NODISCARD ResultCode xls_find_references_meeting(xls_file* wb, xls_simple_array* hits,
                                                      xls_sheet_t* sheet, cell_rect_t r);

// ---- XFs left by edits taken back ----

/// The number of cell XFs (0 for a binary workbook until its writer keeps them).
uint32_t xls_cell_xf_count(xls_file* wb);
/// Drops the XFs above floor at the end of the list that nothing refers to; the count left.
uint32_t xls_drop_unused_trailing_xfs(xls_file* wb, uint32_t floor);
