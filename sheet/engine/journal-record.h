// The command record of the edit journal: one recorded change to the workbook (or an undo, a
// redo, the opening of the document), with the data needed to apply it again or to reverse it.
// Kind numbers are stored in journals and never change.
#pragma once

#include "sheet/core/base/xls-expr-pos.h"

#include <cstdint>

enum log_cmd_kind : int32_t {
    log_cmd_open_file = 0,
    log_cmd_undo = 1,
    log_cmd_redo_undo = 2,
    log_cmd_clear_cells = 3,
    log_cmd_edit_cell = 4,
    log_cmd_rename_sheet = 5,
    log_cmd_insert_sheet = 6,
    log_cmd_delete_sheet = 7,
    log_cmd_insert_cells = 8,
    log_cmd_delete_cells = 9,
    log_cmd_fit_col = 10,
    log_cmd_change_cell_size = 11,
    log_cmd_insert_comment = 12,
    log_cmd_delete_comment = 13,
    log_cmd_cut2 = 14,
    log_cmd_copy2 = 15,
    log_cmd_paste_copy = 16,
    log_cmd_paste_cut = 17,
    log_cmd_format_cells = 18,
    log_cmd_format_cols_rows = 19,
    log_cmd_hide_unhide = 20,
    log_cmd_freeze_unfreeze = 21,
    log_cmd_protection = 22,
    log_cmd_sort = 23,
    log_cmd_insert_chart = 24,
    log_cmd_edit_chart = 25,
};
/// One past the last kind.
constexpr int32_t kLogCmdKindCount = 26;

/// A cleared cell: its position in the range (row offset x range width + column offset) and its
/// formula-bar text before the clear.
struct log_fbar_cell {
    int32_t idx;
    uint16_t* fbar;
};
struct log_fbar_cells {
    uint32_t count;
    log_fbar_cell* items;
};

/// A recorded cell of a range: position as above, formula-bar text and XF index.
struct log_fbar_xf_cell {
    int32_t idx;
    uint16_t* fbar;
    uint16_t xf_idx;
};
struct log_fbar_xf_cells {
    uint32_t count;
    log_fbar_xf_cell* items;
};

/// A formula elsewhere that a cut-and-paste rewrote: its cell, sheet and text before.
struct log_fbar_apos_sheet_cell {
    uint8_t col;
    uint16_t row;
    uint16_t* sheet;
    uint16_t* fbar;
};
struct log_fbar_apos_sheet_cells_t {
    uint32_t count;
    log_fbar_apos_sheet_cell* items;
};

struct log_int_list {
    uint32_t count;
    int32_t* items;
};
struct log_index_list {
    uint32_t count;
    uint16_t* items;
};
struct log_text_list {
    uint16_t count;
    uint16_t** items;
};

/// A colour of a format change: a leading byte (left 0), red, green, blue.
struct xls_cmd_color {
    uint8_t lead;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

/// What a format command changes; all zero changes nothing.
struct xls_cmd_format_changes {
    uint16_t* number_format; ///< new number format text, or null
    uint16_t* font;          ///< new font name, or null
    int32_t font_size;       ///< twips; 0 for no change
    uint8_t set_bold, clear_bold;
    uint8_t set_italic, clear_italic;
    uint8_t set_underline, clear_underline;
    uint8_t cell_color_changed;
    xls_cmd_color cell_color;
    uint8_t text_color_changed;
    xls_cmd_color text_color;
    uint8_t set_locked, clear_locked;
    uint8_t halign_general, halign_left, halign_center, halign_right;
    uint8_t set_wrap, clear_wrap;
};

struct log_cmd_open_file_t {
    uint16_t* name;
    uint32_t checksum;
};
struct log_cmd_count_t {
    int32_t count;
};
struct log_cmd_clear_cells_t {
    uint16_t* sheet;
    xls_orange range;
    log_fbar_cells cells;
};
struct log_cmd_edit_cell_t {
    uint16_t* sheet;
    int32_t col;
    int32_t row;
    uint16_t* from; ///< null: the cell did not exist
    int32_t format;
    uint16_t* to;
    int32_t to_len; ///< units of `to` (written for this length)
};
struct log_cmd_rename_sheet_t {
    uint16_t* from;
    uint16_t* to;
};
struct log_cmd_insert_sheet_t {
    uint16_t* before; ///< the sheet the new one goes in front of; null or empty appends
    /// The name the new sheet was given, so that a replay under another locale names it alike;
    /// null when the line carries none.
    uint16_t* name;
};
struct log_cmd_sheet_t {
    uint16_t* sheet;
};
struct log_cmd_insert_cells_t {
    uint16_t* sheet;
    int32_t row; ///< -1 when columns are inserted
    int16_t col; ///< -1 when rows are inserted
    int32_t count;
};
struct log_cmd_delete_cells_t {
    uint16_t* sheet;
    int32_t row;
    int16_t col;
    int32_t count;
    int32_t count_len;
    /// count values; when count is 1 the single value is held in size_one instead and
    /// size_array is null.
    int32_t* size_array;
    int32_t size_one;
    log_fbar_xf_cells values;
};
struct log_cmd_fit_col_t {
    uint16_t* sheet;
    int32_t col;
    int32_t old_width;
    int32_t new_width;
};
struct log_cmd_change_cell_size_t {
    uint16_t* sheet;
    int32_t is_col;
    int32_t index;
    int32_t old_size;
    int32_t new_size;
    uint8_t is_hard_size;
};
struct log_cmd_insert_comment_t {
    uint16_t* sheet;
    int32_t col;
    int32_t row;
    uint16_t* text;
    uint16_t* old_text;
    int32_t len;
    uint8_t had_comment;
};
struct log_cmd_delete_comment_t {
    uint16_t* sheet;
    int32_t col;
    int32_t row;
    uint16_t* text;
};
struct log_cmd_range_t {
    uint16_t* sheet;
    xls_orange range;
};
struct log_cmd_paste {
    uint16_t* src_sheet;
    xls_orange src_range;
    log_fbar_xf_cells src_cells;
    uint16_t* dst_sheet;
    xls_orange dst_range;
    log_fbar_xf_cells dst_cells;
    log_fbar_apos_sheet_cells_t saved; ///< paste_cut only
    log_int_list src_line_formats;
    log_int_list dst_line_formats;
};
struct log_cmd_format_cells_t {
    uint16_t* sheet;
    xls_orange range;
    log_int_list old_xf;
    xls_cmd_format_changes changes;
};
struct log_cmd_format_cols_rows_t {
    uint16_t* sheet;
    uint8_t is_col;
    int32_t start;
    int32_t end;
    int32_t used_first;
    int32_t used_second;
    log_int_list line_xf;
    log_int_list cell_xf;
    xls_cmd_format_changes changes;
};
enum : uint8_t {
    log_hide_flag_hide = 0x01,
    log_hide_flag_rows = 0x02,
};
struct log_cmd_hide_unhide_t {
    uint16_t* sheet;
    uint8_t flags;
    int32_t first;
    int32_t last;
    log_int_list saved;
};
struct log_cmd_freeze_t {
    uint16_t* sheet;
    int32_t new_row_from, new_col_from, new_row_to, new_col_to;
    int32_t old_row_from, old_col_from, old_row_to, old_col_to;
};
struct log_cmd_protection_t {
    uint16_t* sheet;
    int32_t protect;
};
struct log_cmd_sort_t {
    uint16_t* sheet;
    int32_t count;
    xls_orange range;
    log_fbar_xf_cells cells;
    log_index_list new_order;
};
struct log_cmd_chart_t {
    uint16_t* sheet_holder; ///< edit_chart only
    int32_t chart_idx;      ///< edit_chart only
    int32_t type;
    uint16_t* sheet;
    xls_orange range;
    uint16_t* chart_title;
    uint16_t* x_axis_title;
    uint16_t* y_axis_title;
    uint8_t series_direction_is_row;
    log_text_list series_titles;
};

/// One recorded command. Zero-initialise, set kind and fill the member of that kind.
struct log_cmd {
    int32_t kind;
    union {
        log_cmd_open_file_t open_file;           // 0
        log_cmd_count_t undo;                    // 1 and 2
        log_cmd_clear_cells_t clear_cells;       // 3
        log_cmd_edit_cell_t edit_cell;           // 4
        log_cmd_rename_sheet_t rename_sheet;     // 5
        log_cmd_insert_sheet_t insert_sheet;     // 6
        log_cmd_sheet_t delete_sheet;            // 7
        log_cmd_insert_cells_t insert_cells;     // 8
        log_cmd_delete_cells_t delete_cells;     // 9
        log_cmd_fit_col_t fit_col;               // 10
        log_cmd_change_cell_size_t cell_size;    // 11
        log_cmd_insert_comment_t insert_comment; // 12
        log_cmd_delete_comment_t delete_comment; // 13
        log_cmd_range_t clip;                    // 14 and 15
        log_cmd_paste paste;                     // 16 and 17
        log_cmd_format_cells_t format_cells;     // 18
        log_cmd_format_cols_rows_t format_lines; // 19
        log_cmd_hide_unhide_t hide_unhide;       // 20
        log_cmd_freeze_t freeze;                 // 21
        log_cmd_protection_t protection;         // 22
        log_cmd_sort_t sort;                     // 23
        log_cmd_chart_t chart;                   // 24 and 25
    };
};
