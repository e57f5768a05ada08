// The module interface's calls on an open document: the screen's sheet list and the active
// sheet, selection, panes and the saved scroll position, hiding and sizing, and sheet insertion
// and deletion. Every call follows the handle's entry and exit (GdwCallScope); sheets are named
// by their screen index, the position in the handle's sheet list.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/engine/journal-record.h"

#include <cstdint>

struct gdw_file;
struct xls_locale;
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
// kErrNotPermitted (an action the sheet's protection, or its kind, does not permit) is declared
// with the sheet edits (sheet/core/workbook/sheet-apply.h).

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
/// Every edit calls it first, and it finishes a deferred open (gdw_file_finish_open's codes).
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

// ---- Cell-format snapshots, number-format objects, and the edit queries and sort ----

/// Attribute numbers of the snapshot accessors.
enum : uint32_t {
    GDW_FMT_BOLD = 0,
    GDW_FMT_ITALIC = 1,
    GDW_FMT_UNDERLINE = 2,
    GDW_FMT_FONT_NAME = 3,
    GDW_FMT_FONT_SIZE = 4,
    GDW_FMT_LOCKED = 5,
    GDW_FMT_WRAP = 6,
    GDW_FMT_TEXT_COLOR = 7,
    GDW_FMT_FILL_COLOR = 8,
    GDW_FMT_HALIGN = 9,
    GDW_FMT_NUMBER_FORMAT = 10,
};

/// Bits of gdw_cell_format::size_flags.
enum : uint8_t {
    GDW_FMT_SIZE_MIXED = 0x01,
    GDW_FMT_LOCKED_ON = 0x02,
    GDW_FMT_LOCKED_MIXED = 0x04,
    GDW_FMT_WRAP_ON = 0x08,
    GDW_FMT_WRAP_MIXED = 0x10,
};

/// The format of a selection as read (each attribute with a flag raised when the cells
/// disagree), and the change the screen makes to it. Made by gdw_get_cell_format, freed by
/// gdw_release_cell_format.
struct gdw_cell_format {
    uint8_t bold;
    uint8_t bold_mixed;
    /// Bit 0 italic, bit 1 italic mixed.
    uint8_t italic;
    uint8_t underline;
    uint8_t underline_mixed;
    /// Points into the workbook's font; not owned.
    const uint16_t* font_name;
    uint8_t font_name_mixed;
    /// Points (the font's height in twips / 20).
    int32_t font_size;
    /// GDW_FMT_SIZE_MIXED and the other bits above.
    uint8_t size_flags;
    uint8_t text_color[3];
    uint8_t text_color_mixed;
    uint8_t fill_color[3];
    uint8_t fill_color_mixed;
    /// 0 general, 1 left, 2 centre, 3 right.
    uint32_t halign;
    uint8_t halign_mixed;
    /// Not owned.
    const uint16_t* number_format;
    uint8_t number_format_mixed;
    /// The change: all zero changes nothing; its two texts are owned by the snapshot.
    xls_cmd_format_changes changes;
};

/// The snapshot of the active sheet's selection. A read failure returns its code with the
/// snapshot (as far as read) in *out; the caller releases it.
OSTX_NODISCARD ResultCode gdw_get_cell_format(gdw_file* handle, gdw_cell_format** out);
/// Frees the snapshot and its owned texts; stores null. Always 0.
ResultCode gdw_release_cell_format(gdw_cell_format** format);
/// Applies the snapshot's change to the selection through the format command;
/// kErrEngineLimits for more than kGdwMaxFormattedCells cells that are not whole rows or columns.
OSTX_NODISCARD ResultCode gdw_set_cell_format(gdw_file* handle, const gdw_cell_format* format);
/// Whether the sheet's protection permits formatting the selection (whole columns, whole rows
/// or cells).
OSTX_NODISCARD ResultCode gdw_selection_format_permitted(gdw_file* handle, bool* out);
/// Attributes bold, italic, locked, wrap. kErrMixedAttribute while mixed.
OSTX_NODISCARD ResultCode gdw_cell_format_get_boolean_value(const gdw_cell_format* format,
                                                            uint32_t attribute, uint8_t* out);
OSTX_NODISCARD ResultCode gdw_cell_format_set_boolean_value(gdw_cell_format* format,
                                                            uint32_t attribute, uint8_t value);
/// Attributes underline, font size (points), horizontal alignment.
OSTX_NODISCARD ResultCode gdw_cell_format_get_uint_value(const gdw_cell_format* format,
                                                         uint32_t attribute, uint32_t* out);
OSTX_NODISCARD ResultCode gdw_cell_format_set_uint_value(gdw_cell_format* format,
                                                         uint32_t attribute, uint32_t value);
/// Attributes text colour and fill colour: red, green, blue.
OSTX_NODISCARD ResultCode gdw_cell_format_get_rgb_value(const gdw_cell_format* format,
                                                        uint32_t attribute, uint8_t* out);
/// The colour as red in the low byte, green in the next, blue in the third.
OSTX_NODISCARD ResultCode gdw_cell_format_set_rgb_value(gdw_cell_format* format,
                                                        uint32_t attribute, uint32_t colour);
/// Attributes font name and number format, by gdw_ucs2_copy_out.
OSTX_NODISCARD ResultCode gdw_cell_format_get_string_value(const gdw_cell_format* format,
                                                           uint32_t attribute, uint16_t* buffer,
                                                           uint16_t* length);
OSTX_NODISCARD ResultCode gdw_cell_format_set_string_value(gdw_cell_format* format,
                                                           uint32_t attribute,
                                                           const uint16_t* text, uint16_t count);

/// Copies a text into a buffer of capacity + 1 units, capacity (*length on entry) not counting
/// the terminator; *length receives the text's full length. A null buffer only reports it.
void gdw_ucs2_copy_out(const uint16_t* text, uint32_t units, uint16_t* buffer, uint16_t* length);

/// An editable number format: its description, the locale and the text it was made from.
struct gdw_number_format;

/// Categories of a number format.
enum gdw_number_format_categories : uint32_t {
    GDW_NF_OTHER = 0,
    GDW_NF_GENERAL = 1,
    GDW_NF_NUMBER = 2,
    GDW_NF_CURRENCY = 3,
    GDW_NF_DATE = 4,
    GDW_NF_TIME = 5,
    GDW_NF_PERCENT = 6,
    GDW_NF_SCIENTIFIC = 7,
    GDW_NF_TEXT = 8,
};
/// Rows of the currency picker.
constexpr uint32_t kGdwCurrencyRows = 71;

OSTX_NODISCARD ResultCode gdw_number_format_init(gdw_file* handle, const uint16_t* text,
                                                 gdw_number_format** out);
/// Frees the object; stores null; a null pointer is accepted. Always 0.
ResultCode gdw_number_format_release(gdw_number_format** format);
OSTX_NODISCARD ResultCode gdw_file_number_format_create_from_default(gdw_file* handle,
                                                                     uint32_t category,
                                                                     uint32_t index,
                                                                     gdw_number_format** out);
OSTX_NODISCARD ResultCode gdw_cell_format_get_number_format(gdw_file* handle,
                                                            const gdw_cell_format* format,
                                                            gdw_number_format** out);
OSTX_NODISCARD ResultCode gdw_cell_format_set_number_format(gdw_cell_format* format,
                                                            const gdw_number_format* number);
/// The format's current text (the object keeps it), or null.
const uint16_t* gdw_number_format_text(const gdw_number_format* format);

OSTX_NODISCARD ResultCode gdw_number_format_get_category(const gdw_number_format* format,
                                                         uint32_t* out);
OSTX_NODISCARD ResultCode gdw_number_format_get_decimal_places(const gdw_number_format* format,
                                                               uint32_t* out);
OSTX_NODISCARD ResultCode gdw_number_format_get_thousand_separator(const gdw_number_format* format,
                                                                   uint8_t* out);
OSTX_NODISCARD ResultCode gdw_number_format_get_red_negative(const gdw_number_format* format,
                                                             uint8_t* out);
OSTX_NODISCARD ResultCode
gdw_number_format_get_parenthesis_negative(const gdw_number_format* format, uint8_t* out);
/// The first picker row whose currency is the format's.
OSTX_NODISCARD ResultCode gdw_number_format_get_currency(const gdw_number_format* format,
                                                         uint32_t* row);
OSTX_NODISCARD ResultCode gdw_number_format_set_category(gdw_number_format* format,
                                                         uint32_t category);
OSTX_NODISCARD ResultCode gdw_number_format_set_decimal_places(gdw_number_format* format,
                                                               uint32_t places);
OSTX_NODISCARD ResultCode gdw_number_format_set_thousand_separator(gdw_number_format* format,
                                                                   uint8_t value);
OSTX_NODISCARD ResultCode gdw_number_format_set_red_negative(gdw_number_format* format,
                                                             uint8_t value);
OSTX_NODISCARD ResultCode gdw_number_format_set_parenthesis_negative(gdw_number_format* format,
                                                                     uint8_t value);
OSTX_NODISCARD ResultCode gdw_number_format_set_currency(gdw_number_format* format, uint32_t row);

OSTX_NODISCARD ResultCode gdw_file_get_number_format_default_list_count(gdw_file* handle,
                                                                        uint32_t category,
                                                                        uint32_t* out);
OSTX_NODISCARD ResultCode gdw_file_get_currency_default_list_count(gdw_file* handle,
                                                                   uint32_t* out);
/// The picker row's description by gdw_ucs2_copy_out.
OSTX_NODISCARD ResultCode gdw_file_get_currency_description(gdw_file* handle, uint32_t row,
                                                            uint16_t* buffer, uint16_t* length);
/// The default format of the category at index as a new (malloc) text; null when the category
/// has no such index.
uint16_t* get_default_number_format(const xls_locale* locale, uint32_t category, uint32_t index);
/// The sample typed by the screen as the format shows it; colour (optional) receives red, green,
/// blue (left alone for the text category).
OSTX_NODISCARD ResultCode gdw_file_generate_number_format_sample(
    gdw_file* handle, const gdw_number_format* format, const uint16_t* sample, uint32_t count,
    uint16_t* buffer, uint16_t* length, uint8_t* colour);
/// The active cell's value as the format shows it; colour black when the format gives none.
OSTX_NODISCARD ResultCode gdw_file_generate_active_cell_number_format_preview(
    gdw_file* handle, const gdw_number_format* format, uint16_t* buffer, uint16_t* length,
    uint8_t* colour);

/// The change would exceed what the engine holds.
constexpr ResultCode kErrEngineLimits = 0x0737173B;
/// The most cells one format change gives formats of their own (a selection that is not whole
/// rows or columns): each becomes a cell record.
constexpr uint64_t kGdwMaxFormattedCells = 1u << 20;

/// The workbook is write-protected.
constexpr ResultCode kErrWriteProtected = 0x07371736;
/// A cell operation (select, type, format ...) asked of a chart sheet, which has no cells.
constexpr ResultCode kErrChartSheetNoCells = 0x0737176A;
/// The workbook holds no worksheet or chart sheet to show: its sheet list is damaged, or every
/// sheet is of a kind the engine does not show (macro or dialog sheets).
constexpr ResultCode kErrNoSheetToShow = 0x0737176E;
/// The workbook had cells past the engine's edge that were left out as it opened: every save,
/// in place or to a new file, would lose them, so none is made.
constexpr ResultCode kErrCellsLeftOut = 0x0737175D;

/// What one worksheet held past the engine's edge and left out (gdw_file_left_out): the
/// 0-based first and last column past IV and the count of such cells (0: none), likewise rows
/// past 65,536.
struct gdw_left_out {
    uint32_t col_cells;
    uint32_t first_col, last_col;
    uint32_t row_cells;
    uint32_t first_row, last_row;
};
/// The screen sheet's left-out cells (all counts 0 for a sheet that left none out, a chart
/// sheet or a binary workbook's sheet). A workbook with any is read-only: its saves answer
/// kErrCellsLeftOut and gdw_locked_by_unsupported_feature kErrWriteProtected.
OSTX_NODISCARD ResultCode gdw_file_left_out(gdw_file* handle, int32_t screen, gdw_left_out* out);

/// Edit kinds of gdw_file_is_edit_type_possible.
enum : uint32_t {
    GDW_EDIT_UNDO = 0,
    GDW_EDIT_REDO = 1,
    GDW_EDIT_FORMAT = 2,
    GDW_EDIT_PASTE = 3,
    GDW_EDIT_CELL = 4,
    GDW_EDIT_INSERT_COLUMNS = 5,
    GDW_EDIT_INSERT_ROWS = 6,
    GDW_EDIT_DELETE_COLUMNS = 7,
    GDW_EDIT_DELETE_ROWS = 8,
};
OSTX_NODISCARD ResultCode gdw_file_is_edit_type_possible(gdw_file* handle, uint32_t kind,
                                                         uint8_t* out);
/// Whether formulas with unsupported functions lock editing; kErrWriteProtected (the flag still
/// written) for a write-protected workbook, or one that left cells out as it opened.
OSTX_NODISCARD ResultCode gdw_locked_by_unsupported_feature(gdw_file* handle, bool* out);

/// A cell for the screen: its sheet's screen index, its pixel rectangle at the current zoom and
/// its address.
struct gdw_cell_info {
    int32_t sheet;
    ost_rect rect;
    gdw_cell_reference cell;
};
/// The cells whose formulas use functions the engine lacks; the list stays the handle's.
OSTX_NODISCARD ResultCode gdw_list_of_unsupported_formulas(gdw_file* handle, uint32_t* count,
                                                           const gdw_cell_info** list);

/// Sorts the selection by up to three absolute key columns (-1: none for keys 2 and 3);
/// ascending 1 ascending, anything else descending; header 1 keeps the first row in place.
OSTX_NODISCARD ResultCode gdw_sort_selection(gdw_file* handle, int16_t key1, uint8_t ascending1,
                                             int16_t key2, uint8_t ascending2, int16_t key3,
                                             uint8_t ascending3, uint8_t header);
