/*
 * Reads and changes cell comments, merged ranges and rows or columns of a sheet, either through
 * the package model or through the records of a binary stream. The calls shared by both kinds of
 * sheet pick the path by whether gdw_sheet returns a model; setting and reading a comment's text
 * here works on binary sheets alone. Binary comment work first gathers its state with StreamOf,
 * then passes the stream and the book's record buffer to the record functions. The sheet's
 * note_pos is shared state: zero means no comments, so adding or deleting one must be followed by
 * RefreshNotePos. Those edits run between Begin and Keep of an XlsStreamEdit.
 */
#include "sheet/formats/xls-notes.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-comments.h"
#include "sheet/formats/xls-drawing.h"
#include "sheet/formats/xls-merged.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-stream-edit.h"
#include "sheet/formats/xls-structure.h"

#include <cstdlib>

namespace {

// The stream state a binary sheet's comments and merged ranges live in; null for a sheet
// without a stream (a workbook made in memory), which has neither.
struct SheetStream {
    // Borrowed pointers, not copies of positions: index_pos and note_pos are read through sb at
    // each use, so a SheetStream taken before an edit does not hold on to offsets the edit has
    // moved.
    xls_file* wb = nullptr;
    xls_book_t* book = nullptr;
    xls_sheet_book_t* sb = nullptr;
    explicit operator bool() const { return sb != nullptr; }
};

// Gives all three pointers or none, so testing sb alone is enough. A worksheet whose index_pos is
// 0 also counts as having no stream here, because the note functions start from that position.
SheetStream StreamOf(xls_sheet_t* sheet) {
    SheetStream s;
    if (!sheet || sheet->form != XLS_FORM_BIFF)
        return s;
    xls_file* wb = sheet->workbook;
    xls_book_t* book = wb ? wb->book : nullptr;
    xls_sheet_book_t* sb = sheet->book;
    if (!book || !book->io || !sb || !sb->index_pos || sb->bof.type != kBiffBofWorksheet)
        return s;
    s.wb = wb;
    s.book = book;
    s.sb = sb;
    return s;
}

// The sheet keeps its first NOTE's position; found again after comments come and go.
ResultCode RefreshNotePos(const SheetStream& s) {
    xls_note_entry* notes = nullptr;
    uint32_t count = 0;
    OSTX_TRY(
        xls_list_notes(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos, &notes, &count));
    // Zero is stored when the last comment has gone; BiffHasNote and xls_reorder_notes then return
    // without searching the stream.
    s.sb->note_pos = count ? notes[0].note_pos : 0;
    std::free(notes);
    return kResultOk;
}

// The flag is cleared before the early return, so a sheet with no stream or no notes answers false
// with kResultOk, not an error.
ResultCode BiffHasNote(const SheetStream& s, uint32_t col, uint32_t row, bool* flag) {
    *flag = false;
    if (!s || !s.sb->note_pos)
        return kResultOk;
    return gdw_xls_NOTE_exists(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->note_pos, col, row,
                               flag);
}

// Opens no stream edit of its own: both callers have already begun one, and replacing a comment
// needs this deletion and the later insertion to stand or fall together.
ResultCode DeleteNoteRecords(const SheetStream& s, uint32_t col, uint32_t row) {
    OSTX_TRY(xls_NOTE_delete_note(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos, col,
                                  row, xls_shift_offsets, s.wb));
    return RefreshNotePos(s);
}

// The NOTE, its TXO and its shape go in several steps: all of them, or none.
ResultCode BiffDeleteComment(const SheetStream& s, uint32_t col, uint32_t row) {
    if (!s)
        return kResultOk;
    XlsStreamEdit edit;
    OSTX_TRY(edit.Begin(s.wb));
    OSTX_TRY(DeleteNoteRecords(s, col, row));
    edit.Keep();
    return kResultOk;
}

// A comment needs a cell: an empty one is written where none is, as any cell write makes it
// (the format its position shows, a ROW record, a place in the dependency list).
ResultCode EnsureCell(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    ResultCode rc = kResultOk;
    {
        // A null cell means "none there" only when rc is kResultOk, so rc is tested first. The
        // inner block releases the found value before any write begins.
        auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, col, row, &rc));
        OSTX_TRY(rc);
        if (cell)
            return kResultOk;
    }
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_empty(&info.value);
    return xls_write_cell(sheet, col, row, &info, nullptr);
}

// Builds the comment in dependent steps: a free object id, a plan for the shape, the sheet's
// drawing records, the note and its text, then the document's drawing group. The plan and
// newDrawing from the earlier steps feed the last one. The caller must hold an open stream edit,
// since a failure midway returns with the earlier records already written.
ResultCode AddComment(const SheetStream& s, uint32_t col, uint32_t row, const uint16_t* text,
                      uint32_t length) {
    const xls_pool* pool = &s.wb->pool;
    const zuv_io* io = s.book->io;
    uint8_t* buffer = s.book->rec[0];
    uint32_t largest = 0;
    OSTX_TRY(gdw_xls_get_next_biff_obj_id(pool, buffer, io, s.sb->index_pos, &largest));
    // The new id is largest + 1: 0xFFFE still gives 0xFFFF, while 0xFFFF would wrap to 0 in the
    // uint16_t cast below.
    if (largest >= 0xFFFF)
        return kErrFailed; // object ids are 16-bit
    xls_note_shape_plan plan{};
    OSTX_TRY(xls_plan_note_shape(pool, io, buffer, s.sb->index_pos, &plan));
    uint32_t shapeId = 0, position = 0, drawingPos = 0;
    bool newDrawing = false;
    OSTX_TRY(gdw_xls_update_or_insert_sheet_drawing_group(pool, io, buffer, row, col, &plan,
                                                          &shapeId, &newDrawing, &position,
                                                          &drawingPos, xls_shift_offsets, s.wb));
    // position comes from the drawing step above and tells where the note's records go, so the two
    // calls cannot change places.
    OSTX_TRY(gdw_xls_insert_note_text(io, buffer, col, row, uint16_t(largest + 1), text, length,
                                      &position, xls_shift_offsets, s.wb));
    // For a sheet's first comment this turns note_pos from 0 into a real position; without it
    // BiffHasNote would go on answering false.
    OSTX_TRY(RefreshNotePos(s));
    return gdw_xls_insert_or_update_document_drawing_group(pool, io, buffer, &plan, newDrawing,
                                                           xls_shift_offsets, s.wb);
}

} // namespace

ResultCode xls_biff_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                     const uint16_t* text, uint32_t length) {
    const SheetStream s = StreamOf(sheet);
    if (!s)
        return kErrNotImplemented;
    // The BIFF8 grid has 256 columns and 65536 rows, so 255 and 65535 are the last valid
    // zero-based indexes. Checked before EnsureCell, so a refused call writes nothing.
    if (col > 255 || row > 65535 || length > 0xFFFF)
        return kErrBadArgument;
    // The cell first: the cell layer keeps its own writes whole. Should the comment then fail,
    // an empty cell made for it stays, which shows nothing and loses nothing.
    OSTX_TRY(EnsureCell(sheet, col, row));
    // The old comment out and the new one in, with their drawing records and the drawing
    // group's counts, as one change of the stream.
    XlsStreamEdit edit;
    OSTX_TRY(edit.Begin(s.wb));
    bool has = false;
    OSTX_TRY(BiffHasNote(s, col, row, &has));
    if (has)
        OSTX_TRY(DeleteNoteRecords(s, col, row));
    OSTX_TRY(AddComment(s, col, row, text, length));
    edit.Keep();
    return kResultOk;
}

// Finds the text in two steps: the cell's position gives an object id from the note list, and the
// id leads to the text. Both outs are cleared first, so they are null and 0 when no comment is
// found.
ResultCode xls_biff_read_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                      uint16_t** text, uint32_t* length) {
    if (!text || !length)
        return kErrMissingObject;
    *text = nullptr;
    *length = 0;
    const SheetStream s = StreamOf(sheet);
    if (!s)
        return kErrCannotHandle;
    xls_note_entry* notes = nullptr;
    uint32_t count = 0;
    OSTX_TRY(
        xls_list_notes(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos, &notes, &count));
    // One past the largest 16-bit id, so it marks "not found" without clashing with a real id, 0
    // included. Should two notes name the same cell, the later one in the list wins.
    uint32_t id = 0x10000;
    for (uint32_t i = 0; i < count; ++i)
        if (notes[i].row == row && notes[i].col == col)
            id = notes[i].obj_id;
    // Only the id is needed from here on, so the list is freed before the not-found return.
    std::free(notes);
    if (id > 0xFFFF)
        return kErrCannotHandle;
    return xls_read_note_text(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos,
                              uint16_t(id), text, length);
}

ResultCode gdw_xls_cell_has_note(xls_sheet_t* sheet, uint32_t col, uint32_t row, bool* flag) {
    if (!sheet || !flag)
        return kErrMissingObject;
    if (!gdw_sheet(sheet))
        return BiffHasNote(StreamOf(sheet), col, row, flag);
    return gdw_sheet_has_comment(sheet, col, row, flag);
}

ResultCode xls_delete_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    if (!sheet)
        return kErrMissingObject;
    if (!gdw_sheet(sheet))
        return BiffDeleteComment(StreamOf(sheet), col, row);
    return gdw_delete_cell_comment(sheet, col, row);
}

ResultCode xls_reorder_notes(xls_sheet_t* sheet, xls_orange range, const uint32_t* rows) {
    if (!sheet)
        return kErrMissingObject;
    if (!gdw_sheet(sheet)) {
        const SheetStream s = StreamOf(sheet);
        // Nothing to reorder is success: a sheet without a stream or without notes is left as it
        // is.
        if (!s || !s.sb->note_pos)
            return kResultOk;
        return xls_NOTE_reorder_rows(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos,
                                     range, rows);
    }
    return gdw_reorder_comments(sheet, range, rows);
}

// On a binary sheet, having no substream or no merged ranges gives an empty array and kResultOk;
// only a failed search or read is an error.
ResultCode xls_get_merged_cells(xls_sheet_t* sheet, xls_simple_array* out) {
    if (!sheet || !out)
        return kErrMissingObject;
    if (!gdw_sheet(sheet)) {
        static_assert(sizeof(xls_merged_range) == sizeof(cell_rect_t),
                      "merged ranges are handed out as cell rectangles");
        *out = xls_simple_array{sizeof(cell_rect_t), 0, 0, 10, nullptr};
        // Merged ranges need no INDEX record: a worksheet without one has them too.
        xls_file* wb = sheet->workbook;
        xls_book_t* book = wb ? wb->book : nullptr;
        xls_sheet_book_t* sb = sheet->book;
        // Tested here instead of through StreamOf, which would turn away a sheet whose index_pos
        // is 0.
        if (!book || !book->io || !sb || !sb->has_substream || sb->bof.type != kBiffBofWorksheet)
            return kResultOk;
        uint32_t start = 0;
        ResultCode rc = xls_MERGEDCELLS_start(book->io, sb, &start);
        // A start of 0 with kResultOk means no merged-range record was found, which leaves the
        // empty array set above.
        if (rc == kResultOk && start == 0)
            return kResultOk;
        if (rc == kResultOk)
            rc = xls_MERGEDCELLS_read(&wb->pool, book->io, book->rec[0], start, out);
        // A read may fail after filling part of the array. Its data is freed and the array reset,
        // so the caller gets no partial list and no dangling pointer; after a failed search data
        // is still null, which free accepts.
        if (rc != kResultOk) {
            std::free(out->data);
            *out = xls_simple_array{sizeof(cell_rect_t), 0, 0, 10, nullptr};
        }
        return rc;
    }
    return gdw_sheet_merged_cells(sheet, out);
}

// This and the three calls below only choose the path and hand back its result unchanged; range
// checks and the moving of cells belong to the function called.
ResultCode xls_sheet_insertrows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return xls_biff_sheet_insertrows(sheet, first, count, locale);
    return gdw_sheet_insertrows(sheet, first, count, locale);
}

ResultCode xls_sheet_insertcols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return xls_biff_sheet_insertcols(sheet, first, count, locale);
    return gdw_sheet_insertcols(sheet, first, count, locale);
}

ResultCode xls_sheet_deleterows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return xls_biff_sheet_deleterows(sheet, first, count, locale);
    return gdw_sheet_deleterows(sheet, first, count, locale);
}

ResultCode xls_sheet_deletecols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return xls_biff_sheet_deletecols(sheet, first, count, locale);
    return gdw_sheet_deletecols(sheet, first, count, locale);
}
