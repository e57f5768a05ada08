// The module interface's calls on an open document: the screen's sheet list and the active
// sheet, selection, panes and the saved scroll position, hiding and sizing, and sheet insertion
// and deletion. Every call follows the handle's entry and exit (GdwCallScope); sheets are named
// by their screen index, the position in the handle's sheet list.
#pragma once

#include "core/result.h"

#include <cstdint>

struct gdw_file;
struct xls_sheet_t;
struct ost_rect;
struct cell_rect_t;
struct gdw_draw_table_params_t;
class ICanvas;

/// A cell address of the interface.
struct gdw_cell_reference {
    int32_t column;
    int32_t row;
};

/// The largest row height the resize call gives, in twips.
constexpr uint32_t kGdwMaxRowHeight = 8180;
/// A row height or column width that would become zero or less.
constexpr ResultCode kErrSizeTooSmall = 0x07371750;
/// An action that the sheet's protection does not permit.
constexpr ResultCode kErrNotPermitted = 0x0737171A;

// ---- Sheet list ----

/// The workbook index of a screen index; kErrBadArgument outside the list.
OSTX_NODISCARD ResultCode gdw_file_get_wb_sheet_index(gdw_file* handle, int32_t screen,
                                                      uint32_t* out);
/// The screen index of a workbook index; the list length when it is not listed.
uint32_t gdw_file_get_ui_sheet_index(gdw_file* handle, uint32_t wb_index);
/// Makes the workbook sheet active; *previous receives the active sheet's workbook index. Null
/// when the index names no sheet.
xls_sheet_t* gdw_file_activate_sheet(gdw_file* handle, uint32_t wb_index, uint32_t* previous);
void gdw_file_restore_sheet(gdw_file* handle, uint32_t wb_index);

OSTX_NODISCARD ResultCode gdw_get_sheet_count(gdw_file* handle, uint32_t* out);
OSTX_NODISCARD ResultCode gdw_get_active_sheet(gdw_file* handle, uint32_t* out);
OSTX_NODISCARD ResultCode gdw_set_active_sheet(gdw_file* handle, int32_t screen);
OSTX_NODISCARD ResultCode gdw_chart_is_chart_sheet(gdw_file* handle, int32_t screen, bool* out);
/// The last used column and row, and the largest the sheet addresses; either may be null.
OSTX_NODISCARD ResultCode gdw_get_sheet_dimensions(gdw_file* handle, int32_t screen,
                                                   gdw_cell_reference* used,
                                                   gdw_cell_reference* largest);
/// Copies the sheet's name, cut to capacity - 1 units and terminated; *length receives the
/// name's length plus one. A screen index outside the list gives an empty title and length 0.
OSTX_NODISCARD ResultCode gdw_get_sheet_title(gdw_file* handle, int32_t screen, uint16_t* buffer,
                                              uint32_t capacity, uint32_t* length);

// ---- Selection ----

OSTX_NODISCARD ResultCode gdw_get_selection(gdw_file* handle, gdw_cell_reference* first,
                                            gdw_cell_reference* second);
/// Selects the cell, widened over the merged ranges it meets.
OSTX_NODISCARD ResultCode gdw_select_cell(gdw_file* handle, const gdw_cell_reference* cell);
/// Selects the rectangle from first (the anchor) to second, in either order, widened over the
/// merged ranges it meets; the anchor stays the first cell given unless a merged range moves it.
OSTX_NODISCARD ResultCode gdw_select_area(gdw_file* handle, const gdw_cell_reference* first,
                                          const gdw_cell_reference* second);
OSTX_NODISCARD ResultCode gdw_select_column(gdw_file* handle, int32_t first, int32_t last);
OSTX_NODISCARD ResultCode gdw_select_row(gdw_file* handle, int32_t first, int32_t last);

// ---- Panes and scroll position ----

OSTX_NODISCARD ResultCode gdw_freeze_pane(gdw_file* handle, int32_t first_col, int32_t first_row,
                                          int32_t split_col, int32_t split_row);
OSTX_NODISCARD ResultCode gdw_unfreeze_pane(gdw_file* handle, int32_t screen);
OSTX_NODISCARD ResultCode gdw_get_saved_sheet_view_offset(gdw_file* handle, int32_t screen,
                                                          gdw_cell_reference* out);
OSTX_NODISCARD ResultCode gdw_set_saved_sheet_view_offset(gdw_file* handle, int32_t screen,
                                                          const gdw_cell_reference* cell);

// ---- Hiding and sizing (active sheet, through the commands) ----

OSTX_NODISCARD ResultCode gdw_hide_columns(gdw_file* handle, int32_t a, int32_t b);
OSTX_NODISCARD ResultCode gdw_unhide_columns(gdw_file* handle, int32_t a, int32_t b);
OSTX_NODISCARD ResultCode gdw_hide_rows(gdw_file* handle, int32_t a, int32_t b);
OSTX_NODISCARD ResultCode gdw_unhide_rows(gdw_file* handle, int32_t a, int32_t b);
/// Adds a pixel delta (at the handle's zoom) to the row's height: below 1 twip
/// kErrSizeTooSmall, above kGdwMaxRowHeight cut to it.
OSTX_NODISCARD ResultCode gdw_resize_row(gdw_file* handle, int32_t row, int32_t delta);
OSTX_NODISCARD ResultCode gdw_resize_column(gdw_file* handle, int32_t col, int32_t delta);

// ---- Sheets ----

/// Inserts a worksheet in front of the screen index (at the end past the list).
OSTX_NODISCARD ResultCode gdw_insert_sheet(gdw_file* handle, int32_t screen);
/// Deletes the sheet; the model's refusals (the only sheet, the last visible worksheet) are
/// returned after the sheet list is rebuilt.
OSTX_NODISCARD ResultCode gdw_delete_sheet(gdw_file* handle, int32_t screen);
OSTX_NODISCARD ResultCode gdw_rename_sheet(gdw_file* handle, int32_t screen, const uint16_t* name);
/// kErrUnsupportedFormula while formulas with unsupported functions lock the workbook, else 0.
OSTX_NODISCARD ResultCode gdw_edit_lock(gdw_file* handle);

/// The zoom percentage of the handle's resolution (72 dots per inch: 100).
int32_t gdw_file_zoom(const gdw_file* handle);
/// Pixels at the handle's zoom in twips (the magnitude converted, then the sign applied).
int32_t gdw_pixels_to_twips(const gdw_file* handle, int32_t pixels);

// ---- Cell contents and values (the active cell) ----

/// Copies a text into a buffer of capacity units (the terminator included): at most capacity - 1
/// units and a terminator; *length receives the text's full length. A null buffer only reports
/// the length.
void gdw_copy_out(const uint16_t* text, uint32_t units, uint16_t* buffer, uint16_t* length);
/// The formula-bar text of the active cell.
OSTX_NODISCARD ResultCode gdw_get_cell_contents(gdw_file* handle, uint16_t* buffer,
                                                uint16_t* length);
/// The display text of the active cell.
OSTX_NODISCARD ResultCode gdw_get_cell_value(gdw_file* handle, uint16_t* buffer, uint16_t* length);
/// Enters typed text into the active cell; error (two values, optional) receives the span of a
/// formula error.
OSTX_NODISCARD ResultCode gdw_set_cell_contents(gdw_file* handle, const uint16_t* text,
                                                int32_t length, int32_t* error);
/// True when the sheet is unprotected or no cell of the rectangle (corners in either order) is
/// locked.
bool gdw_cells_unlocked(xls_sheet_t* sheet, int32_t col1, int32_t row1, int32_t col2, int32_t row2);
/// Widens the rectangle over the merged ranges it meets, one pass in stored order.
OSTX_NODISCARD ResultCode gdw_widen_over_merged(xls_sheet_t* sheet, cell_rect_t* r);

// ---- Edit operations ----

/// A clipboard target: 0 the command layer's, 1 a UTF-16LE text file at filepath.
struct gdw_clipboard {
    int32_t type;
    const uint16_t* filepath;
};
OSTX_NODISCARD ResultCode gdw_copy(gdw_file* handle, uint32_t count, const gdw_clipboard* clips);
OSTX_NODISCARD ResultCode gdw_cut(gdw_file* handle, uint32_t count, const gdw_clipboard* clips);
OSTX_NODISCARD ResultCode gdw_paste(gdw_file* handle, const gdw_clipboard* clip);
OSTX_NODISCARD ResultCode gdw_undo(gdw_file* handle);
OSTX_NODISCARD ResultCode gdw_redo(gdw_file* handle);
OSTX_NODISCARD ResultCode gdw_clear_cells(gdw_file* handle);
OSTX_NODISCARD ResultCode gdw_insert_rows(gdw_file* handle, int32_t first, int32_t count);
OSTX_NODISCARD ResultCode gdw_insert_cols(gdw_file* handle, int32_t first, int32_t count);
OSTX_NODISCARD ResultCode gdw_delete_rows(gdw_file* handle, int32_t first, int32_t count);
OSTX_NODISCARD ResultCode gdw_delete_cols(gdw_file* handle, int32_t first, int32_t count);
/// The separator between function arguments: "," when the decimal character is ".", else ";".
/// Copies at most *length units (no terminator) and stores the number copied.
OSTX_NODISCARD ResultCode gdw_get_function_param_delimiter(gdw_file* handle, uint16_t* buffer,
                                                           uint16_t* length);

// ---- View, rendering and hit testing ----
// Pixels are the grid renderer's at the handle's zoom, shifted by the current pane's origin.

/// Sets the screen's resolution; the zoom is resolution * 100 / 72. A resolution below 1 gives
/// no zoom and is refused with kErrBadArgument, changing nothing.
OSTX_NODISCARD ResultCode gdw_set_dpi(gdw_file* handle, int32_t dpi);

/// One header label: the pixel position of a column's left (a row's top) edge and its index.
struct gdw_label_info {
    int32_t position;
    int32_t index;
};

/// Draws into the screen's canvas (one reference held) of width x height pixels from now on.
/// kErrMissingObject for a null handle, canvas or workbook; the view setup's codes.
OSTX_NODISCARD ResultCode gdw_set_canvas_buffer(gdw_file* handle, ICanvas* canvas, int32_t width,
                                                int32_t height);
/// Makes the view when missing (table, shared font manager, and the engine's own bitmap of at
/// least 10 x 10 pixels unless the screen gave a canvas) and sets its zoom from the resolution.
OSTX_NODISCARD ResultCode gdw_file_setup_view(gdw_file* handle);
/// Draws the sheet with the view scrolled to the pixel offset. kErrMissingObject, kErrNoWorkbook,
/// kErrFailed without a view, kErrBadArgument for a bad index.
OSTX_NODISCARD ResultCode gdw_render_sheet(gdw_file* handle, int32_t screen, int32_t x, int32_t y);
/// The cell under the location, or the anchor of the merged range holding it. kErrBadArgument
/// outside the sheet.
OSTX_NODISCARD ResultCode gdw_get_cell_reference_at_location(gdw_file* handle, int32_t screen,
                                                             int32_t x, int32_t y,
                                                             gdw_cell_reference* out);
/// The rectangle of the cell (or merged range) under the location; x or y -1: the header corner.
/// Outs may be null. kErrBadArgument on a chart sheet.
OSTX_NODISCARD ResultCode gdw_cell_bounds(gdw_file* handle, int32_t screen, int32_t x, int32_t y,
                                          int32_t* out_x, int32_t* out_y, int32_t* width,
                                          int32_t* height);
/// The rectangle of the cell, widened over merged ranges. Outs may be null.
OSTX_NODISCARD ResultCode gdw_get_cell_bounds_from_reference(gdw_file* handle, int32_t screen,
                                                             const gdw_cell_reference* cell,
                                                             int32_t* out_x, int32_t* out_y,
                                                             int32_t* width, int32_t* height);
/// The visible columns between two x positions and a closing entry where the last one ends; the
/// list is released with gdw_release_label_info. A chart sheet: count 0, list null.
OSTX_NODISCARD ResultCode gdw_get_column_label_info(gdw_file* handle, int32_t screen, int32_t first,
                                                    int32_t last, uint32_t* count,
                                                    gdw_label_info** list);
OSTX_NODISCARD ResultCode gdw_get_row_label_info(gdw_file* handle, int32_t screen, int32_t first,
                                                 int32_t last, uint32_t* count,
                                                 gdw_label_info** list);
OSTX_NODISCARD ResultCode gdw_release_label_info(gdw_file* handle, gdw_label_info** list);
/// The frozen block's pixel rectangle at the current zoom; all zeros without frozen panes.
OSTX_NODISCARD ResultCode gdw_frozen_pane_info(gdw_file* handle, int32_t screen, ost_rect* out);
/// The command layer's row measure (context: the handle): the height in twips the row needs for
/// its cells from column a to b, or for the whole row when those need less than it has.
OSTX_NODISCARD ResultCode gdw_get_max_row_height_from_table(void* context, xls_sheet_t* sheet,
                                                            uint32_t row, uint32_t col_a,
                                                            uint32_t col_b, uint32_t* height);
/// The grid renderer's drawing parameters of the handle's view; null without a view.
gdw_draw_table_params_t* gdw_file_draw_params(gdw_file* handle);
/// Frees the view (table, canvases); for close.
void gdw_file_free_view(gdw_file* handle);
/// Brings the view's per-sheet cache up to the active sheet (after activation or a stale mark).
void gdw_file_view_sheet_changed(gdw_file* handle);

// ---- Find ----

/// Scope bits of a search: 1 the current sheet, 2 the workbook with a report at its end, 4 apply
/// the visit limit; with neither 1 nor 2 the search wraps around the workbook by itself.
enum : uint32_t { GDW_FIND_SCOPE_SHEET = 1, GDW_FIND_SCOPE_WORKBOOK = 2, GDW_FIND_SCOPE_LIMIT = 4 };
/// States of a step: 0 a match, 1 the end of the sheet (sheet scope), 2 the end of the workbook
/// (workbook scope), 3 finished, 4 finished after wrapping around.
enum : uint32_t {
    GDW_FIND_MATCH = 0,
    GDW_FIND_SHEET_END = 1,
    GDW_FIND_WORKBOOK_END = 2,
    GDW_FIND_DONE = 3,
    GDW_FIND_DONE_WRAPPED = 4,
};
/// A match for the screen: the sheet's screen index and the cell.
struct gdw_find_match {
    int32_t sheet;
    gdw_cell_reference cell;
};
OSTX_NODISCARD ResultCode gdw_find_set_find_replace_parameters(gdw_file* handle,
                                                               const uint16_t* find,
                                                               const uint16_t* replace,
                                                               uint32_t options);
OSTX_NODISCARD ResultCode gdw_find_initialize_find_replace(gdw_file* handle, int32_t screen,
                                                           int32_t row, int32_t col, uint32_t scope,
                                                           uint32_t limit);
OSTX_NODISCARD ResultCode gdw_find_find_next(gdw_file* handle, uint32_t* state,
                                             gdw_find_match* match);
OSTX_NODISCARD ResultCode gdw_find_end_find_replace(gdw_file* handle);
/// Frees the search state; for close, release and sheet insertion or deletion.
void gdw_file_end_find(gdw_file* handle);
