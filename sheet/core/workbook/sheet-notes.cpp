/*
 * Keeps the comments and merged ranges in a sheet's cache. Comments form a flat list searched from
 * the front, and each record owns a text allocated from the sheet's pool, so a record must not be
 * dropped before its text is freed. Setting a comment removes the old one, makes sure that the
 * cell exists and appends a new record; a sort only changes the rows of the records. Merged ranges
 * are handed out as a separate copy.
 */
#include "sheet/core/workbook/sheet-notes.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdlib>
#include <cstring>

namespace {

gdw_cache_comment_t* NotesAt(xls_array* a, uint32_t i) {
    return static_cast<gdw_cache_comment_t*>(xls_array_access(a, i));
}

} // namespace

// The pointer leads into the sheet's own cache: the caller may change the list but does not own
// it.
xls_array* gdw_cache_comments(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? &s->comments : nullptr;
}

xls_array* gdw_cache_merged_cells(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? &s->merged_cells : nullptr;
}

ResultCode gdw_sheet_has_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row, bool* flag) {
    if (!flag)
        return kErrMissingObject;
    *flag = false;
    xls_array* a = gdw_cache_comments(sheet);
    for (uint32_t i = 0; a && i < a->count; ++i) {
        gdw_cache_comment_t* c = NotesAt(a, i);
        // A record without a text does not count, and the search goes on past it.
        if (c->col == col && c->row == row && c->text) {
            *flag = true;
            break;
        }
    }
    return kResultOk;
}

ResultCode gdw_delete_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s)
        return kResultOk;
    for (uint32_t i = 0; i < s->comments.count; ++i) {
        gdw_cache_comment_t* c = NotesAt(&s->comments, i);
        if (c->col == col && c->row == row) {
            // The text goes first, because the record holds the pointer needed to free it.
            if (c->text)
                s->pool.mem.free(s->pool.mem.mem_ident, c->text);
            xls_array_remove(&s->comments, i);
            break;
        }
    }
    return kResultOk;
}

// text must not be the cell's present comment text: that one is freed before the copy is made.
ResultCode gdw_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                const uint16_t* text) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !text)
        return kErrMissingObject;
    bool has = false;
    OSTX_TRY(gdw_sheet_has_comment(sheet, col, row, &has));
    if (has)
        OSTX_TRY(gdw_delete_cell_comment(sheet, col, row));
    xls_read_cell_info info(XLS_READ_VALUE);
    OSTX_TRY(gdw_read_cell(sheet, col, row, &info));
    if (!(info.flags & XLS_READ_EXISTS)) {
        xls_write_cell_info write{};
        write.flags = XLS_WRITE_VALUE;
        xls_value_empty(&write.value);
        OSTX_TRY(gdw_write_cell(sheet, col, row, &write, nullptr));
    }
    // The terminator is counted: a text of 2 units takes (2 + 1) * 2 = 6 bytes.
    size_t bytes = (ucs2_len(text) + 1) * sizeof(uint16_t);
    auto* copy = static_cast<uint16_t*>(s->pool.mem.alloc(s->pool.mem.mem_ident, bytes));
    if (!copy)
        return kErrNoMemory;
    std::memcpy(copy, text, bytes);
    gdw_cache_comment_t record{col, row, copy, col, row, 1};
    ResultCode rc = xls_array_insert(&s->comments, s->comments.count, &record);
    if (rc != kResultOk) {
        // No record took the copy over, so it is freed here.
        s->pool.mem.free(s->pool.mem.mem_ident, copy);
        return rc;
    }
    // The driver's hook is optional. Its code becomes the result, with the record already in the
    // list.
    return s->fns.add_drawing ? s->fns.add_drawing(s->ident, 1) : kResultOk;
}

ResultCode gdw_reorder_comments(xls_sheet_t* sheet, xls_orange range, const uint32_t* rows) {
    if (range.last_col < range.first_col || range.last_row < range.first_row)
        return kErrFailed;
    xls_array* a = gdw_cache_comments(sheet);
    if (!a || !rows)
        return kErrMissingObject;
    const uint32_t n = uint32_t(range.last_row) - range.first_row + 1;
    // The whole list is checked before any comment moves, so a bad entry leaves every comment
    // where it was.
    for (uint32_t k = 0; k < n; ++k) {
        if (rows[k] < range.first_row || rows[k] > range.last_row)
            return kErrFailed;
    }
    for (uint32_t i = 0; i < a->count; ++i) {
        gdw_cache_comment_t* c = NotesAt(a, i);
        if (c->row < range.first_row || c->row > range.last_row || c->col < range.first_col ||
            c->col > range.last_col)
            continue;
        // Finds the new place of the comment's old row. With first_row 5 and rows {7, 5, 6}, a
        // comment in row 7 matches at k = 0 and moves to row 5, and one in row 5 matches at k = 1
        // and moves to row 6. Each record is visited once, so a moved comment is not moved again.
        uint32_t k = 0;
        while (k < n && rows[k] != c->row)
            ++k;
        c->row = range.first_row + (k < n ? k : 0);
    }
    return kResultOk;
}

ResultCode gdw_sheet_merged_cells(xls_sheet_t* sheet, xls_simple_array* out) {
    if (!out)
        return kErrMissingObject;
    *out = xls_simple_array{sizeof(cell_rect_t), 0, 0, 10, nullptr};
    // *out is already a valid empty array here, so the error returns below leave nothing to free.
    xls_array* a = gdw_cache_merged_cells(sheet);
    if (!a)
        return kErrMissingObject;
    if (a->count == 0)
        return kResultOk;
    // Every pane drawn asks for the list: one allocation of the whole size.
    auto* list = static_cast<cell_rect_t*>(std::malloc(size_t(a->count) * sizeof(cell_rect_t)));
    if (!list)
        return kErrNoMemory;
    for (uint32_t i = 0; i < a->count; ++i)
        std::memcpy(&list[i], xls_array_access(a, i), sizeof(cell_rect_t));
    *out = xls_simple_array{sizeof(cell_rect_t), a->count, a->count, 10, list};
    return kResultOk;
}

void gdw_sheet_free_comment_texts(gdw_xls_sheet_t* s) {
    if (!s)
        return;
    for (uint32_t i = 0; i < s->comments.count; ++i) {
        gdw_cache_comment_t* c = NotesAt(&s->comments, i);
        if (c->text)
            s->pool.mem.free(s->pool.mem.mem_ident, c->text);
        // The records stay in the list, and the null keeps a second pass from freeing the text
        // again.
        c->text = nullptr;
    }
}
