// Cell comments of a BIFF8 worksheet as records in the sheet stream ([MS-XLS] 2.4.179 Note,
// 2.4.181 Obj, 2.4.329 TxO): the comment's shape in the sheet's drawing, an OBJ, its text box,
// a TXO with the text and its runs in CONTINUE records, and later a NOTE naming the cell. All
// of it is edited in place through the io stack's overlay, every change of layout reported
// through an xls_shift_cb.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

struct xls_orange;

constexpr uint16_t kXlsObjTypeComment = 25;
/// Text bytes per CONTINUE record (4,111 UTF-16 characters and the option byte).
constexpr uint32_t kXlsNoteTextChunk = 8222;

/// The largest object id of the sheet's OBJ records after the cell table (0 when none).
OSTX_NODISCARD ResultCode gdw_xls_get_next_biff_obj_id(const xls_pool* pool, uint8_t* buffer,
                                                       const zuv_io* io, uint32_t index_pos,
                                                       uint32_t* largest);
/// Inserts OBJ, text box, TXO and the text's CONTINUE records at *position (right after the
/// comment's shape), then the NOTE where it belongs; *position ends after the text records.
OSTX_NODISCARD ResultCode gdw_xls_insert_note_text(const zuv_io* io, uint8_t* buffer, uint32_t col,
                                                   uint32_t row, uint16_t obj_id,
                                                   const uint16_t* text, uint32_t length,
                                                   uint32_t* position, xls_shift_cb shift,
                                                   void* context);
/// Whether a NOTE for the cell stands between start and the sheet's end.
OSTX_NODISCARD ResultCode gdw_xls_NOTE_exists(const xls_pool* pool, const zuv_io* io,
                                              uint8_t* buffer, uint32_t start, uint32_t col,
                                              uint32_t row, bool* found);
/// Deletes the cell's comment (its drawing object, then its NOTE); nothing when it has none.
OSTX_NODISCARD ResultCode xls_NOTE_delete_note(const xls_pool* pool, const zuv_io* io,
                                               uint8_t* buffer, uint32_t index_pos, uint32_t col,
                                               uint32_t row, xls_shift_cb shift, void* context);
/// Deletes the drawing object of comment obj_id between start and note_pos. The drawing's
/// container lengths are checked before any byte moves: kErrFailed with the stream unchanged
/// when they cannot shrink by the object's bytes. *done tells whether the object was found and
/// removed; *shift_out (when given) receives the bytes removed (negative).
OSTX_NODISCARD ResultCode xls_delete_note_object(const xls_pool* pool, const zuv_io* io,
                                                 uint32_t start, uint32_t note_pos, uint16_t obj_id,
                                                 int32_t* shift_out, bool* done, xls_shift_cb shift,
                                                 void* context);
/// After a sort of range's rows: a NOTE at old row rows[i] moves to range.first_row + i.
OSTX_NODISCARD ResultCode xls_NOTE_reorder_rows(const xls_pool* pool, const zuv_io* io,
                                                uint8_t* buffer, uint32_t index_pos,
                                                xls_orange range, const uint32_t* rows);
/// kErrCellsOffSheet when inserting count rows (rows) or columns at first would push a comment
/// off the sheet.
OSTX_NODISCARD ResultCode xls_NOTE_check_insert(const xls_pool* pool, const zuv_io* io,
                                                uint8_t* buffer, uint32_t index_pos, bool rows,
                                                uint32_t first, uint32_t count);
/// Moves comments for delta rows or columns inserted (> 0) or deleted (< 0) at first; a
/// comment on a deleted row or column goes.
OSTX_NODISCARD ResultCode xls_NOTE_insdel_colrow(const xls_pool* pool, const zuv_io* io,
                                                 uint8_t* buffer, uint32_t index_pos, bool rows,
                                                 uint32_t first, int32_t delta, xls_shift_cb shift,
                                                 void* context);

/// One comment of a sheet as its records hold it.
struct xls_note_entry {
    uint16_t row;
    uint16_t col;
    uint16_t obj_id;
    /// NOTE position.
    uint32_t note_pos;
};

/// The text of comment obj_id (its TXO's CONTINUE records), as a C-heap UTF-16 string the caller
/// frees; *length its units. kErrCannotHandle when the object is not found.
OSTX_NODISCARD ResultCode xls_read_note_text(const xls_pool* pool, const zuv_io* io,
                                             uint8_t* buffer, uint32_t index_pos, uint16_t obj_id,
                                             uint16_t** text, uint32_t* length);
/// The sheet's NOTE records in stream order, into a C-heap array the caller frees.
OSTX_NODISCARD ResultCode xls_list_notes(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                         uint32_t index_pos, xls_note_entry** notes,
                                         uint32_t* count);
