// The edit menu's questions through the module handle (which edits are possible now, whether
// unsupported functions lock editing and where those cells are) and sorting the selection.
#include "sheet/engine/gdw.h"

#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kEditWorksheet = 0;
constexpr uint32_t kEditChartSheet = 2;
// Highest column index accepted as a sort key; columns count from 0.
constexpr int32_t kEditLastCol = 255;

// A permission query that fails counts as not permitted, so the menu does not offer an edit whose
// permission could not be confirmed.
bool EditPermitted(xls_sheet_t* sheet, uint32_t action) {
    bool ok = false;
    return xls_is_action_permitted(sheet, action, &ok) == kResultOk && ok;
}

/// Whether a merged range of the sheet shares a cell with the rectangle.
ResultCode EditMeetsMerged(xls_sheet_t* sheet, const cell_rect_t& r, bool* out) {
    xls_simple_array merged{};
    OSTX_TRY(xls_get_merged_cells(sheet, &merged));
    const auto* ranges = static_cast<const cell_rect_t*>(merged.data);
    *out = false;
    // The loop ends through its condition rather than a return, because the array of ranges
    // belongs to this function and must reach the free below.
    for (uint32_t i = 0; i < merged.count && !*out; ++i) {
        const cell_rect_t& m = ranges[i];
        *out = std::max(m.first_row, r.first_row) <= std::min(m.last_row, r.last_row) &&
               std::max(m.first_col, r.first_col) <= std::min(m.last_col, r.last_col);
    }
    std::free(merged.data);
    return kResultOk;
}

/// The answer of one edit kind on a worksheet, inside the call's scope.
ResultCode EditKindPossible(gdw_file* h, xls_sheet_t* sheet, uint32_t kind, bool* out) {
    int32_t ac = 0, ar = 0, bc = 0, br = 0;
    switch (kind) {
    case GDW_EDIT_UNDO:
        *out = xls_cmd_nothing_to_undo(h->command) == 0;
        return kResultOk;
    case GDW_EDIT_REDO:
        *out = xls_cmd_nothing_to_redo(h->command) == 0;
        return kResultOk;
    case GDW_EDIT_PASTE:
        // Paste needs something to paste and a selection without locked cells. The clipboard is
        // asked first, so the cells are not walked when there is nothing to paste.
        OSTX_TRY(xls_sheet_get_sel(sheet, &ac, &ar, &bc, &br));
        *out =
            xls_cmd_nothing_to_paste(h->command) == 0 && gdw_cells_unlocked(sheet, ac, ar, bc, br);
        return kResultOk;
    case GDW_EDIT_CELL:
        // Typing affects only the active cell, so the opposite corner is not requested.
        OSTX_TRY(xls_sheet_get_sel(sheet, &ac, &ar, nullptr, nullptr));
        *out = gdw_cells_unlocked(sheet, ac, ar, ac, ar);
        return kResultOk;
    case GDW_EDIT_INSERT_COLUMNS:
        *out = EditPermitted(sheet, XLS_PERMIT_INSERT_COLUMNS);
        return kResultOk;
    case GDW_EDIT_INSERT_ROWS:
        *out = EditPermitted(sheet, XLS_PERMIT_INSERT_ROWS);
        return kResultOk;
    case GDW_EDIT_DELETE_COLUMNS:
        *out = EditPermitted(sheet, XLS_PERMIT_DELETE_COLUMNS);
        return kResultOk;
    case GDW_EDIT_DELETE_ROWS:
        *out = EditPermitted(sheet, XLS_PERMIT_DELETE_ROWS);
        return kResultOk;
    default:
        *out = true;
        return kResultOk;
    }
}

} // namespace

// Answers whether one kind of edit is available now. On a sheet that is not a worksheet each kind
// is answered with 0 and a success code, so that the menu can simply disable it; an error is kept
// for a missing object, workbook or active sheet, or a failed query.
ResultCode gdw_file_is_edit_type_possible(gdw_file* handle, uint32_t kind, uint8_t* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    xls_sheet_t* sheet = xls_get_active_sheet(handle->workbook);
    if (!sheet)
        return kErrBadArgument;
    if (xls_sheet_type(sheet) != kEditWorksheet) {
        *out = 0;
        return kResultOk;
    }
    bool possible = false;
    if (kind == GDW_EDIT_FORMAT) {
        // The format test is a call of its own (with its own scope).
        OSTX_TRY(gdw_selection_format_permitted(handle, &possible));
    } else {
        GdwCallScope scope(handle);
        OSTX_TRY(EditKindPossible(handle, sheet, kind, &possible));
    }
    *out = possible ? 1 : 0;
    return kResultOk;
}

// Gives two separate answers: *out says whether the workbook has unsupported cells, while the
// result code says whether it is write-protected. *out is already set when kErrWriteProtected is
// returned, so a caller can use both.
ResultCode gdw_locked_by_unsupported_feature(gdw_file* handle, bool* out) {
    if (!handle || !handle->workbook || !out)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    uint32_t count = 0;
    (void)xls_unsupported_cells(handle->workbook, &count); // the count is the answer
    *out = count > 0;
    // Both workbook forms keep the flag in the same place. A workbook that left cells out
    // opens read-only as a write-protected one does.
    return handle->workbook->write_protected || gdw_wb_left_out_cells(handle->workbook)
               ? kErrWriteProtected
               : kResultOk;
}

// Reports the cells left out of one sheet, addressed by its screen index. The result is zeroed
// before the index is converted, so a failed conversion, like a sheet with nothing left out,
// leaves zeros.
ResultCode gdw_file_left_out(gdw_file* handle, int32_t screen, gdw_left_out* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    *out = gdw_left_out{};
    uint32_t wb_index = 0;
    OSTX_TRY(gdw_file_get_wb_sheet_index(handle, screen, &wb_index));
    GdwCallScope scope(handle);
    const gdw_left_out_t* left =
        gdw_sheet_left_out(xls_sheet_handle(handle->workbook, int32_t(wb_index)));
    if (left)
        *out = gdw_left_out{left->col_cells, left->first_col, left->last_col,
                            left->row_cells, left->first_row, left->last_row};
    return kResultOk;
}

// Lists the cells with unsupported formulas. The array belongs to the handle: it is allocated once
// and refilled in place, so callers must not free it, and a later call overwrites what an earlier
// one returned. Both outputs are optional, and the list is null if there have never been such
// cells.
ResultCode gdw_list_of_unsupported_formulas(gdw_file* handle, uint32_t* count,
                                            const gdw_cell_info** list) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    uint32_t n = 0;
    const xls_apos_sheet* cells = xls_unsupported_cells(handle->workbook, &n);
    if (!cells)
        n = 0;
    if (!handle->unsupported && n > 0) {
        handle->unsupported = static_cast<gdw_cell_info*>(std::calloc(n, sizeof(gdw_cell_info)));
        if (!handle->unsupported)
            return kErrNoMemory;
        handle->unsupported_count = n;
    }
    // The set of such cells only shrinks while the workbook is open (editing is locked), so the
    // first list holds every later one; the rectangles follow the current zoom.
    const uint32_t filled = std::min(n, handle->unsupported_count);
    for (uint32_t i = 0; i < filled; ++i) {
        gdw_cell_info& e = handle->unsupported[i];
        const uint32_t wb_index = uint32_t(xls_sheet_index(cells[i].sheet));
        e.sheet = int32_t(gdw_file_get_ui_sheet_index(handle, wb_index));
        e.cell = gdw_cell_reference{cells[i].pos.col, cells[i].pos.row};
        // Cleared first so that an entry whose bounds cannot be found does not keep the rectangle
        // of an earlier call.
        e.rect = ost_rect{};
        // Each bounds query is a call of its own; a sheet the screen does not show has none.
        (void)gdw_get_cell_bounds_from_reference(handle, e.sheet, &e.cell, &e.rect.x, &e.rect.y,
                                                 &e.rect.width, &e.rect.height);
    }
    handle->unsupported_count = filled;
    if (count)
        *count = filled;
    if (list)
        *list = handle->unsupported;
    return kResultOk;
}

// Sorts the selected rows by up to three columns. Keys are absolute column indexes; the second and
// third may be -1 for unused, but the first is required. Only the value 1 means ascending or a
// header row; other values mean descending or no header.
ResultCode gdw_sort_selection(gdw_file* handle, int16_t key1, uint8_t ascending1, int16_t key2,
                              uint8_t ascending2, int16_t key3, uint8_t ascending3,
                              uint8_t header) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = xls_get_active_sheet(handle->workbook);
    if (!sheet || xls_sheet_type(sheet) == kEditChartSheet)
        return kErrBadArgument;
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1));
    // The selection arrives column first with its corners in any order, while the rectangle is row
    // first and ordered.
    cell_rect_t r{std::min(r0, r1), std::min(c0, c1), std::max(r0, r1), std::max(c0, c1)};
    const int16_t keys[3] = {key1, key2, key3};
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && keys[k] == -1)
            continue;
        if (keys[k] < r.first_col || keys[k] > kEditLastCol)
            return kErrBadArgument;
    }
    OSTX_TRY(gdw_edit_lock(handle));
    // The header row is taken out before the test for merged cells, so a title merged within row 0
    // does not block sorting rows 1 to 9.
    if (header == 1)
        ++r.first_row;
    bool merged = false;
    OSTX_TRY(EditMeetsMerged(sheet, r, &merged));
    if (merged)
        return kErrMergedCells;
    // The sort command counts key columns from the left edge of the range: with a selection
    // starting at column 3, key 5 becomes 2. The -1 of an unused key is passed through, as
    // subtracting would turn it into -4.
    auto offset = [&](int16_t key) { return key == -1 ? int16_t(-1) : int16_t(key - r.first_col); };
    const xls_sort_info info{r.first_row,  r.first_col,
                             r.last_row,   r.last_col,
                             offset(key1), uint8_t(ascending1 == 1),
                             offset(key2), uint8_t(ascending2 == 1),
                             offset(key3), uint8_t(ascending3 == 1)};
    OSTX_TRY(xls_do_sort(handle->command, &info));
    handle->cache_stale = 1;
    return kResultOk;
}
