/*
 * Reads cells out of a sheet's store, either one pinned cell by position or the stored cells of a
 * rectangle in row order, and answers number formats, used areas and sheet positions. A rectangle
 * walk is begun once and then stepped by cell or by run; both kinds of step share one helper that
 * finds the next run, so they can be mixed on one walk. Used areas can come from a per-thread
 * memo, which clipping a rectangle also goes through. Null sheets and marker sheets are sorted out
 * before a store is touched.
 */
#include "sheet/core/workbook/cell-read.h"

#include "sheet/core/workbook/wb-forms.h"

#include <algorithm>

namespace {
// Both limits are zero-based and inclusive: the grid is 65536 rows by 256 columns.
constexpr int32_t kMaxRow = 65535;
constexpr int32_t kMaxCol = 255;
} // namespace

ResultCode xls_cell_fetch(xls_sheet_t* sheet, int32_t col, int32_t row, xls_cell_t** out) {
    *out = nullptr;
    // This test has to come before the casts to uint32_t below, which would turn a column of -1
    // into 4294967295. Such positions count as empty, not as errors.
    if (!sheet || xls_sheet_is_marker(sheet) || col < 0 || row < 0 || col > kMaxCol ||
        row > kMaxRow)
        return kResultOk;
    auto_value_t cell;
    OSTX_TRY(xls_get_cell_value(sheet, uint32_t(col), uint32_t(row), &cell));
    *out = cell.get();
    gdw_cell_pin(*out); // the caller's pin; the handle gives back its own
    return kResultOk;
}

void xls_cell_release(xls_cell_t* cell) {
    gdw_cell_unpin(cell);
}

ResultCode xls_rect_walk_begin(xls_sheet_t* sheet, const cell_rect_t& rect,
                               xls_rect_walk_t* walk) {
    *walk = xls_rect_walk_t{};
    // Only positions of the grid can hold a cell the fetch would hand out.
    const int32_t firstRow = std::max(rect.first_row, 0);
    // Clamping while the values are still signed keeps the later casts exact: columns -2 to 300
    // become 0 to 255. A rectangle wholly off the grid ends up with first past last and leaves the
    // walk done.
    const int32_t firstCol = std::max(rect.first_col, 0);
    const int32_t lastRow = std::min(rect.last_row, kMaxRow);
    const int32_t lastCol = std::min(rect.last_col, kMaxCol);
    if (!sheet || xls_sheet_is_marker(sheet) || firstRow > lastRow || firstCol > lastCol)
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kErrMissingObject;
    walk->cache = cache;
    walk->first_col = uint32_t(firstCol);
    walk->last_col = uint32_t(lastCol);
    walk->last_row = uint32_t(lastRow);
    // The reset left run_end at 0, so no run is open yet and the first step works one out from
    // this position.
    walk->position = gdw_cell_cache_find_pos(cache, walk->first_col, uint32_t(firstRow), nullptr);
    walk->done = false;
    return kResultOk;
}

namespace {

/// Moves the walk on to a position inside the rectangle (position below run_end), or to its
/// end (done).
void RectWalkToRun(xls_rect_walk_t* walk) {
    // Each pass opens a run, moves position forward to a later key, or ends the walk. An open run
    // returns at once without reading a key.
    while (!walk->done) {
        if (walk->position < walk->run_end)
            return;
        uint32_t col = 0, row = 0;
        if (!gdw_cell_cache_key_at(walk->cache, walk->position, &col, &row) ||
            row > walk->last_row) {
            walk->done = true;
            break;
        }
        if (col < walk->first_col) {
            // Cells left of the rectangle: its part of this row starts further on.
            walk->position = gdw_cell_cache_find_pos(walk->cache, walk->first_col, row, nullptr);
        } else if (col <= walk->last_col) {
            // The row's run inside the rectangle ends before its first cell right of it. Keys
            // rise along the store, so when the cell as many positions on as the run has columns
            // left is still of this row and inside, the run is full and needs no search.
            const uint32_t n = gdw_cell_cache_count(walk->cache);
            // With last_col 5 and a cell of column 3 at position 10, width is 3 and last is 12. If
            // position 12 is still in this row and at most column 5, run_end becomes 13. In a
            // store of 12 cells last is cut to 11. The sum is taken in 64 bits so that it cannot
            // wrap.
            const uint32_t width = walk->last_col - col + 1;
            const uint32_t last =
                uint32_t(std::min<uint64_t>(uint64_t(walk->position) + width, n) - 1);
            uint32_t lastCol = 0, lastRow = 0;
            if (gdw_cell_cache_key_at(walk->cache, last, &lastCol, &lastRow) && lastRow == row &&
                lastCol <= walk->last_col)
                walk->run_end = last + 1;
            else
                walk->run_end =
                    col == walk->last_col
                        ? walk->position + 1
                        : gdw_cell_cache_find_pos(walk->cache, walk->last_col + 1, row, nullptr);
        } else if (row == walk->last_row) {
            walk->done = true;
        } else {
            // Past the rectangle's part of this row: on to the next row's part.
            walk->position =
                gdw_cell_cache_find_pos(walk->cache, walk->first_col, row + 1, nullptr);
        }
    }
}

} // namespace

ResultCode xls_rect_walk_next(xls_rect_walk_t* walk, xls_cell_t** out) {
    *out = nullptr;
    RectWalkToRun(walk);
    if (walk->done)
        return kResultOk;
    ResultCode rc = kResultOk;
    xls_cell_t* cell = gdw_cell_cache_access(walk->cache, walk->position, &rc);
    if (rc != kResultOk)
        return rc;
    // Position moves only after the access succeeded, so after a failure the walk still stands on
    // the same cell.
    ++walk->position;
    *out = cell;
    return kResultOk;
}

ResultCode xls_rect_walk_run(xls_rect_walk_t* walk, xls_cell_t** first, uint32_t* count) {
    *first = nullptr;
    *count = 0;
    RectWalkToRun(walk);
    if (walk->done)
        return kResultOk;
    ResultCode rc = kResultOk;
    xls_cell_t* cell = gdw_cell_cache_access_run(walk->cache, walk->position,
                                                 walk->run_end - walk->position, count, &rc);
    if (rc != kResultOk) {
        *count = 0;
        return rc;
    }
    // The advance is by the count handed back, not by the length asked for, so a shorter answer
    // leaves the rest of the run for the next call.
    walk->position += *count;
    *first = cell;
    return kResultOk;
}

ResultCode xls_cell_number_format(xls_sheet_t* sheet, int32_t col, int32_t row,
                                  const xls_locale* locale, uint32_t* index,
                                  const uint16_t** text) {
    *index = 0;
    *text = nullptr;
    if (!sheet || xls_sheet_is_marker(sheet) || col < 0 || row < 0 || col > kMaxCol ||
        row > kMaxRow)
        return kResultOk;
    xls_read_cell_info info(XLS_READ_FORMAT);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, locale));
    *index = info.format_index;
    *text = info.format_text;
    return kResultOk;
}

namespace {
// The outermost live memo of this thread, or null when used areas are read afresh each time.
thread_local xls_used_rect_memo* t_usedMemo = nullptr;
} // namespace

xls_used_rect_memo::xls_used_rect_memo() {
    // A nested memo finds the pointer taken and stays inactive, so its destructor does not unhook
    // the outer one.
    if (!t_usedMemo) {
        t_usedMemo = this;
        m_active = true;
    }
}

xls_used_rect_memo::~xls_used_rect_memo() {
    if (m_active)
        t_usedMemo = nullptr;
}

ResultCode xls_used_rect(xls_sheet_t* sheet, cell_rect_t* out) {
    xls_used_rect_memo* memo = t_usedMemo;
    uint32_t cells = 0;
    if (memo && sheet && !xls_sheet_is_marker(sheet)) {
        cells = gdw_cell_cache_count(xls_sheet_cell_info_array(sheet));
        for (const xls_used_rect_memo::Entry& e : memo->entries) {
            // The cell count serves as the change check: an entry made at 40 cells no longer
            // matches once the store holds 41.
            if (e.sheet == sheet && e.cells == cells) {
                *out = e.used;
                ++memo->hits;
                return kResultOk;
            }
        }
    }
    xls_orange used{};
    // A failure returns here, before the memo is written, so only successful answers are
    // remembered.
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    *out = {used.first_row, used.first_col, used.last_row, used.last_col};
    if (memo && sheet && !xls_sheet_is_marker(sheet)) {
        xls_used_rect_memo::Entry* slot = nullptr;
        // An outdated entry of the same sheet is overwritten in place, so a sheet never holds two
        // slots. Otherwise slots are replaced in turn: after slot 7, next returns to 0.
        for (xls_used_rect_memo::Entry& e : memo->entries)
            if (e.sheet == sheet)
                slot = &e;
        if (!slot) {
            slot = &memo->entries[memo->next];
            memo->next = (memo->next + 1) % xls_used_rect_memo::kSheets;
        }
        *slot = xls_used_rect_memo::Entry{sheet, cells, *out};
    }
    return kResultOk;
}

ResultCode xls_clip_to_used(xls_sheet_t* sheet, cell_rect_t* rect) {
    cell_rect_t used;
    OSTX_TRY(xls_used_rect(sheet, &used));
    // Rows 0 to 65535 against a used area of rows 0 to 9 become 0 to 9, while rows 20 to 30 become
    // 20 to 9, which callers must take as empty.
    rect->first_row = std::max(rect->first_row, used.first_row);
    rect->first_col = std::max(rect->first_col, used.first_col);
    rect->last_row = std::min(rect->last_row, used.last_row);
    rect->last_col = std::min(rect->last_col, used.last_col);
    return kResultOk;
}

int32_t xls_sheet_position(const xls_sheet_t* sheet) {
    if (!sheet || xls_sheet_is_marker(sheet))
        return -1;
    return xls_sheet_index(sheet);
}

xls_sheet_t* xls_sheet_at(xls_file* wb, int32_t position) {
    return xls_sheet_handle(wb, position);
}
