// The command layer: every user edit of a workbook is one command record, applied by the executor
// and appended as one line to the edit journal, so that undo, redo and the replay after a
// suspension work from the journal alone.
//
// The workbook and the journal never disagree: after every command, undo or redo, whether it
// succeeds or not, the workbook equals the document with the journal replayed up to the current
// position. A command that fails part-way reverses what it applied; a line is appended only for
// a change that took full effect; the current position moves only on success.
#pragma once

#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/engine/journal.h"

#include <cstdint>

struct xls_file;
struct xls_locale;
struct xls_sheet_t;

/// Opens the document named `name` into *out (the open_file command); null: the caller connects
/// the workbook itself.
using xls_cmd_open_fn = ResultCode (*)(void* context, const uint16_t* name, xls_file** out);

struct xls_cmd_params {
    zuv_io journal_io;
    /// Every record of the command layer is allocated through these.
    zuv_mem mem;
    void* open_context;
    const xls_locale* locale;
    xls_cmd_open_fn open;
    /// The journal's callbacks: its page and every record read back from it. Null alloc: mem.
    /// A record read back takes about as much memory as the one written, which commands build
    /// on the heap; callbacks with a cap below that (a cell budget) would record a command that
    /// undo and replay then cannot read.
    zuv_mem journal_mem;
};

struct xls_cmd_xf_mark {
    uint32_t offset;
    uint32_t count;
};

struct xls_cmd {
    xls_cmd_params params;
    xls_log* journal;
    /// Byte offset in the journal up to which the workbook reflects it.
    uint32_t current_pos;
    xls_file* workbook; ///< borrowed
    uint8_t cut_pending;
    uint8_t copy_pending;
    xls_sheet_t* clip_sheet;
    xls_orange clip_range;
    gdw_row_measure_fn row_height;
    void* row_height_context;
    /// The workbook's XF count when the journal started, and for each journal line applied in
    /// this session the XF count before it (C heap): the XFs that an undone or failed edit
    /// appended are dropped again, so that the XF indexes the journal records replay alike.
    uint32_t xf_floor;
    xls_cmd_xf_mark* xf_marks;
    uint32_t xf_mark_count;
    uint32_t xf_mark_capacity;
};

/// A typed formula lacks its closing quotation mark: the first of the parse-error codes (parser
/// codes 1 to 12 map onto 0x07371740 + code - 1).
constexpr ResultCode kErrTypedFirst = 0x07371740;
/// Parser code 13.
constexpr ResultCode kErrTypedInvalid = 0x07371751;
/// A parse error without a code of its own.
constexpr ResultCode kErrTypedOther = 0x073717FF;
constexpr ResultCode kErrNothingToUndo = 0x0737171B;
constexpr ResultCode kErrCannotUndo = 0x0737171C;
constexpr ResultCode kErrNothingToRedo = 0x0737171D;

/// The result code of a typed-input parse error.
ResultCode xls_cmd_parse_error_code(uint32_t parser_code);

/// Makes the command object and opens the journal over params->journal_io. kErrNoMemory; the
/// journal's code (*out then null).
OSTX_NODISCARD ResultCode xls_cmd_open(const xls_cmd_params* params, xls_cmd** out,
                                       gdw_row_measure_fn row_height, void* row_height_context);
void xls_cmd_connect(xls_cmd* cmd, xls_file* workbook);
/// Closes the journal and frees the object; null is ignored.
void xls_cmd_close(xls_cmd* cmd);

/// Applies one record to the workbook. Kinds 1 and 2, and a record naming a sheet the workbook
/// does not have: kErrFailed; kinds 26 and up: 0 and nothing done; kinds whose operations come
/// later: kErrNotImplemented. A kind that fails part-way has reversed what it applied. error
/// (kind 4 only) receives a parse error of the typed text, which leaves the cell unchanged and
/// answers 0; locale (kind 6 only) names a new sheet that the record does not name.
OSTX_NODISCARD ResultCode xls_cmd_execute(xls_cmd* cmd, const log_cmd* record,
                                          xls_parser_error_t* error, const xls_locale* locale);
/// Applies the inverse of one record (kinds 3, 4, 5, 10, 12, 13, 14, 15, 22; others kErrFailed
/// or kErrNotImplemented as the executor answers them).
OSTX_NODISCARD ResultCode xls_cmd_execute_inverse(xls_cmd* cmd, const log_cmd* record);

// ---- Commands (each executes, journals and moves the current position) ----

/// Types text into the active cell of the active sheet. A parse error of a formula answers its
/// code (xls_cmd_parse_error_code) with its span in *error and journals nothing.
OSTX_NODISCARD ResultCode xls_do_edit_cell(xls_cmd* cmd, const uint16_t* text, int32_t length,
                                           xls_parser_error_t* error);
/// Clears the selected cells of the active sheet, keeping their formats.
OSTX_NODISCARD ResultCode xls_do_clear_cells(xls_cmd* cmd);
OSTX_NODISCARD ResultCode xls_do_rename_sheet(xls_cmd* cmd, xls_sheet_t* sheet,
                                              const uint16_t* name);
/// Inserts a new sheet in front of the sheet at position (at the end when position is not below
/// the sheet count), named from locale; the journal keeps the name given.
OSTX_NODISCARD ResultCode xls_do_insert_sheet(xls_cmd* cmd, uint32_t position,
                                              const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_do_delete_sheet(xls_cmd* cmd, xls_sheet_t* sheet);
/// Rows when col is -1, columns when row is -1 (kErrFailed otherwise).
OSTX_NODISCARD ResultCode xls_do_insert_cells(xls_cmd* cmd, xls_sheet_t* sheet, int32_t row,
                                              int32_t col, int32_t count);
OSTX_NODISCARD ResultCode xls_do_delete_cells(xls_cmd* cmd, xls_sheet_t* sheet, int32_t row,
                                              int32_t col, int32_t count);
/// Starts the journal (when it belongs to another document or to none) or replays the commands
/// in force in it. A replay that fails cuts the journal before the failing line.
OSTX_NODISCARD ResultCode xls_do_open_file(xls_cmd* cmd, const uint16_t* path, uint32_t checksum,
                                           bool match_by_checksum);
/// Restarts the journal after a save: one open_file line, nothing left to undo or redo.
OSTX_NODISCARD ResultCode xls_flash_log_after_save(xls_cmd* cmd, const uint16_t* path,
                                                   uint32_t checksum);

/// Records the selection of the active sheet as the clipboard (a cut or a copy).
OSTX_NODISCARD ResultCode xls_do_cut(xls_cmd* cmd);
OSTX_NODISCARD ResultCode xls_do_copy(xls_cmd* cmd);
/// Pastes the pending cut or copy at the selection of the active sheet. kErrNothingToPaste,
/// kErrPastePastEnd, kErrLockedCell, kErrMergedCells.
OSTX_NODISCARD ResultCode xls_do_paste(xls_cmd* cmd);
/// Applies a format change to the selection of the active sheet (whole rows or columns through
/// xls_do_format_rows and xls_do_format_columns).
OSTX_NODISCARD ResultCode xls_do_format_cells(xls_cmd* cmd, const xls_cmd_format_changes* changes);
OSTX_NODISCARD ResultCode xls_do_format_rows(xls_cmd* cmd, const xls_cmd_format_changes* changes);
OSTX_NODISCARD ResultCode xls_do_format_columns(xls_cmd* cmd,
                                                const xls_cmd_format_changes* changes);
/// A column width (twips) when width is not -1 (col gives the column), else a row height
/// (twips; row gives the row); hard marks a size the user set.
OSTX_NODISCARD ResultCode xls_do_change_cell_size(xls_cmd* cmd, xls_sheet_t* sheet, int32_t col,
                                                  int32_t row, int32_t width, int32_t height,
                                                  bool hard);
/// Rows when neither row argument is -1, else columns; hide 1 hides, 0 unhides.
OSTX_NODISCARD ResultCode xls_do_hide_unhide(xls_cmd* cmd, int32_t first_row, int32_t last_row,
                                             int32_t first_col, int32_t last_col, int hide);
/// Freezes the active sheet's panes above split_row and left of split_col, with top_row and
/// left_col the first visible row and column; -1 in either split unfreezes.
OSTX_NODISCARD ResultCode xls_do_freeze_unfreeze_range(xls_cmd* cmd, int32_t left_col,
                                                       int32_t top_row, int32_t split_col,
                                                       int32_t split_row);

/// A sort request: the range and up to three keys (column offsets from the first column; -1
/// for none).
struct xls_sort_info {
    int32_t first_row, first_col, last_row, last_col;
    int16_t key1;
    uint8_t key1_ascending;
    int16_t key2;
    uint8_t key2_ascending;
    int16_t key3;
    uint8_t key3_ascending;
};
/// Sorts the visible rows of the range of the active sheet; 0 also when nothing had to move
/// (then nothing is journaled). kErrSortCircular when a moved formula would refer to itself.
OSTX_NODISCARD ResultCode xls_do_sort(xls_cmd* cmd, const xls_sort_info* request);

struct xls_format_cell_p;
/// The workbook's format request for a change request: bold wins over no bold, italic over no
/// italic, the first raised alignment (general, left, centre, right) wins; colours become the
/// nearest palette index.
OSTX_NODISCARD ResultCode xls_format_changes_to_params(xls_cmd* cmd, xls_format_cell_p* out,
                                                       const xls_cmd_format_changes* changes);

struct xls_basic_value_t;
/// The order a sort gives one ascending or descending key of count values (entry i of out: the
/// index of the value that goes to place i), by insertion sort or, with merge_sort, by the
/// sort that larger ranges use; both give the same total order.
void xls_sort_key_order(const xls_basic_value_t* values, uint16_t count, bool ascending,
                        bool merge_sort, uint16_t* out);

constexpr ResultCode kErrNothingToPaste = 0x07371712;
constexpr ResultCode kErrPastePastEnd = 0x07371713;
constexpr ResultCode kErrMergedCells = 0x07371722;
constexpr ResultCode kErrSortCircular = 0x07371723;

/// The rectangle a paste fills: the source range's size, repeated across and down over a
/// destination selection that is a whole multiple of it (a copy only). kErrFailed for an empty
/// source range, kErrPastePastEnd past the sheet's end.
OSTX_NODISCARD ResultCode xls_calc_paste_range(bool is_cut, const log_cmd_paste* paste,
                                               xls_orange* out);
/// 1 when the two rectangles share a cell.
int xls_range_overlap(const xls_orange& a, const xls_orange& b);

// ---- Undo and redo ----

OSTX_NODISCARD ResultCode xls_undo(xls_cmd* cmd);
OSTX_NODISCARD ResultCode xls_redo_undo(xls_cmd* cmd);
int xls_cmd_nothing_to_undo(xls_cmd* cmd);
int xls_cmd_nothing_to_redo(xls_cmd* cmd);

// ---- Questions and helpers ----

/// 1 when the document has changes since it was opened or saved. A journal that cannot be read
/// answers 1, so that the user is still asked to save.
int xls_was_doc_changed(xls_cmd* cmd);
int xls_cmd_nothing_to_paste(const xls_cmd* cmd);
/// Notes the workbook's XF count before the journal line at offset is applied.
void xls_cmd_note_xfs(xls_cmd* cmd, uint32_t offset);
/// Drops the XFs that the line at offset (applied, then taken back) appended and nothing uses.
void xls_cmd_drop_xfs_since(xls_cmd* cmd, uint32_t offset);
/// 1 when a cell of the rectangle (corners in either order) is locked on a protected sheet.
int xls_range_has_protected_cell(xls_sheet_t* sheet, int32_t col1, int32_t row1, int32_t col2,
                                 int32_t row2);
OSTX_NODISCARD ResultCode xls_cmd_fit_rows(xls_cmd* cmd, xls_sheet_t* sheet, bool allow_shrink,
                                           uint32_t first_col, uint32_t first_row,
                                           uint32_t last_col, uint32_t last_row);
OSTX_NODISCARD ResultCode xls_cmd_fit_all_rows(xls_cmd* cmd, xls_sheet_t* sheet, bool allow_shrink,
                                               bool new_default, uint32_t first_col,
                                               uint32_t last_col);
