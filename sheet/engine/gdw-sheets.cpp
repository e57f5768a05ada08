// The sheet list, selection, panes, hiding and sizing, and sheet insertion and deletion through
// the module handle.
#include "sheet/engine/gdw.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Callers name a sheet by its screen position, and the handle's sheet list turns that into a
// workbook index. Calls check their arguments, resolve the sheet, and then read it or pass the
// change on. Those that go through the handle's command run gdw_edit_lock first. Inserting and
// deleting also rebuild the list, since workbook indexes shift. Hiding, resizing, switching,
// inserting and deleting mark the cache stale.
constexpr uint32_t kGdwChartSheet = 2;

// Screen positions run from 0 to one less than this. The length itself serves as the answer for a
// sheet that is not in the list.
uint32_t GdwListLength(const gdw_file* h) {
    return h->sheet_list.count;
}

// Does no range check and reads the entry straight away, so the position must be below
// GdwListLength.
uint32_t GdwListEntry(const gdw_file* h, uint32_t i) {
    return *static_cast<const uint32_t*>(xls_array_access(&h->sheet_list, i));
}

/// A sheet of the list by screen index, without activation.
ResultCode GdwScreenSheet(gdw_file* h, int32_t screen, xls_sheet_t** out) {
    uint32_t wb_index = 0;
    OSTX_TRY(gdw_file_get_wb_sheet_index(h, screen, &wb_index));
    *out = xls_sheet_handle(h->workbook, int32_t(wb_index));
    // A listed index for which the workbook has no sheet gives the same error as a bad position.
    // The output is then null.
    return *out ? kResultOk : kErrBadArgument;
}

/// The active sheet when it holds cells: kErrBadArgument without one, kErrChartSheetNoCells for
/// a chart sheet.
ResultCode GdwCellSheet(gdw_file* h, xls_sheet_t** out) {
    xls_sheet_t* sheet = xls_get_active_sheet(h->workbook);
    if (!sheet)
        return kErrBadArgument;
    if (xls_sheet_type(sheet) == kGdwChartSheet)
        return kErrChartSheetNoCells;
    *out = sheet;
    return kResultOk;
}

// The dimensions are the last valid indexes, not counts, hence the inclusive tests: with a largest
// column of 255, column 255 passes and 256 fails. Negative values are turned away before the
// unsigned casts.
bool GdwInsideSheet(xls_sheet_t* sheet, int32_t col, int32_t row) {
    uint32_t max_col = 0, max_row = 0;
    xls_sheet_max_dimensions(sheet, &max_col, &max_row);
    return col >= 0 && row >= 0 && uint32_t(col) <= max_col && uint32_t(row) <= max_row;
}

/// Activates a screen sheet for the length of a call and puts the previous one back.
class TemporaryActivation {
public:
    // A constructor cannot return a code, so a failure is kept for rc(). Users test rc() before
    // touching sheet(), which is null after a failure.
    TemporaryActivation(gdw_file* h, int32_t screen) : h_(h) {
        uint32_t wb_index = 0;
        rc_ = gdw_file_get_wb_sheet_index(h, screen, &wb_index);
        if (rc_ != kResultOk)
            return;
        sheet_ = gdw_file_activate_sheet(h, wb_index, &previous_);
        if (!sheet_)
            rc_ = kErrBadArgument;
    }
    ~TemporaryActivation() {
        // The sheet is set only when activation worked, so a failed object restores nothing. If
        // the wanted sheet was already active, the previous index is its own and the restore
        // changes nothing.
        if (sheet_)
            gdw_file_restore_sheet(h_, previous_);
    }
    // A copy would put the previous sheet back a second time, at the end of its own life.
    TemporaryActivation(const TemporaryActivation&) = delete;
    TemporaryActivation& operator=(const TemporaryActivation&) = delete;
    ResultCode rc() const { return rc_; }
    xls_sheet_t* sheet() const { return sheet_; }

private:
    gdw_file* h_;
    xls_sheet_t* sheet_ = nullptr;
    uint32_t previous_ = 0;
    ResultCode rc_ = kResultOk;
};

// Keeps two outcomes apart: a query that fails returns its own code, while a query that answers no
// becomes kErrNotPermitted.
ResultCode GdwPermitted(xls_sheet_t* sheet, uint32_t action) {
    bool ok = true;
    const ResultCode rc = xls_is_action_permitted(sheet, action, &ok);
    if (rc != kResultOk)
        return rc;
    return ok ? kResultOk : kErrNotPermitted;
}

/// Checks and stores a selection from anchor a to corner b, widened over merged ranges. The
/// rectangle is taken with its corners in order, so a selection dragged up or left widens like
/// any other; the anchor keeps its corner of the widened rectangle.
ResultCode GdwSelectRect(gdw_file* h, const gdw_cell_reference& a, const gdw_cell_reference& b) {
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(h, &sheet));
    if (!GdwInsideSheet(sheet, a.column, a.row) || !GdwInsideSheet(sheet, b.column, b.row))
        return kErrBadArgument;
    // The fields are filled row first, then column, for each corner, whereas xls_sheet_set_sel
    // below takes the column before the row.
    cell_rect_t r{std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
                  std::max(a.column, b.column)};
    OSTX_TRY(gdw_widen_over_merged(sheet, &r));
    // Notes which side the anchor was on, since the sorted rectangle has lost it. Take an anchor
    // at column 5, row 5, a corner at column 2, row 2, and a merged range over columns 1 to 2 and
    // rows 2 to 3. The rectangle widens to columns 1 to 5 and rows 2 to 5, and the anchor stays at
    // column 5, row 5, with the other corner at column 1, row 2.
    const bool anchor_right = a.column > b.column;
    const bool anchor_below = a.row > b.row;
    const int32_t ac = anchor_right ? r.last_col : r.first_col;
    const int32_t ar = anchor_below ? r.last_row : r.first_row;
    const int32_t bc = anchor_right ? r.first_col : r.last_col;
    const int32_t br = anchor_below ? r.first_row : r.last_row;
    return xls_sheet_set_sel(sheet, ac, ar, bc, br);
}

ResultCode GdwHideUnhide(gdw_file* h, int32_t a, int32_t b, bool rows, int hide) {
    if (!h)
        return kErrMissingObject;
    if (!h->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(h);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(h, &sheet));
    uint32_t max_col = 0, max_row = 0;
    xls_sheet_max_dimensions(sheet, &max_col, &max_row);
    const uint32_t max = rows ? max_row : max_col;
    // Both ends are tested separately because they may arrive in either order.
    if (a < 0 || b < 0 || uint32_t(a) > max || uint32_t(b) > max)
        return kErrBadArgument;
    OSTX_TRY(gdw_edit_lock(h));
    OSTX_TRY(GdwPermitted(sheet, rows ? XLS_PERMIT_FORMAT_ROWS : XLS_PERMIT_FORMAT_COLUMNS));
    // The command gets its range sorted, with -1, -1 in the pair of the other axis. Hiding columns
    // 5 and 2 is passed as -1, -1, 2, 5, 1.
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    OSTX_TRY(rows ? xls_do_hide_unhide(h->command, lo, hi, -1, -1, hide)
                  : xls_do_hide_unhide(h->command, -1, -1, lo, hi, hide));
    // Reached only when the command succeeded, so a refused change does not mark the cache.
    h->cache_stale = 1;
    return kResultOk;
}

} // namespace

ResultCode gdw_widen_over_merged(xls_sheet_t* sheet, cell_rect_t* r) {
    xls_simple_array merged{};
    OSTX_TRY(xls_get_merged_cells(sheet, &merged));
    const auto* ranges = static_cast<const cell_rect_t*>(merged.data);
    for (uint32_t i = 0; i < merged.count; ++i) {
        const cell_rect_t& m = ranges[i];
        // Two inclusive spans overlap when the larger start is not past the smaller end. Rows 2 to
        // 4 and 4 to 6 meet, since 4 <= 4; rows 2 to 3 and 4 to 6 do not, since 4 > 3. This needs
        // the rectangle's corners in order.
        const bool meets =
            std::max(m.first_row, r->first_row) <= std::min(m.last_row, r->last_row) &&
            std::max(m.first_col, r->first_col) <= std::min(m.last_col, r->last_col);
        if (!meets)
            continue;
        r->first_row = std::min(r->first_row, m.first_row);
        r->first_col = std::min(r->first_col, m.first_col);
        r->last_row = std::max(r->last_row, m.last_row);
        r->last_col = std::max(r->last_col, m.last_col);
    }
    // The query hands over the array's memory, so it is released here.
    std::free(merged.data);
    return kResultOk;
}

int32_t gdw_pixels_to_twips(const gdw_file* handle, int32_t pixels) {
    // The floor of 1 keeps a zero or negative zoom from reaching the division.
    const int64_t zoom = std::max<int32_t>(1, gdw_file_zoom(handle));
    // The sign is taken off in 64 bits, where the smallest 32-bit value can be negated without
    // overflow and the product below has room.
    const int64_t magnitude = pixels < 0 ? -int64_t(pixels) : int64_t(pixels);
    // At zoom 100 a pixel is 20 twips, so 10 pixels give 200; at zoom 200 they give 100. At zoom
    // 75 the result is 266, with the fraction dropped, and -10 pixels give -266.
    const int64_t twips = magnitude * 20 * 100 / zoom;
    return int32_t(pixels < 0 ? -twips : twips);
}

ResultCode gdw_file_get_wb_sheet_index(gdw_file* handle, int32_t screen, uint32_t* out) {
    if (!handle || !out)
        return kErrMissingObject;
    // The sign is tested first, so the unsigned cast sees no negative position.
    if (screen < 0 || uint32_t(screen) >= GdwListLength(handle))
        return kErrBadArgument;
    *out = GdwListEntry(handle, uint32_t(screen));
    return kResultOk;
}

uint32_t gdw_file_get_ui_sheet_index(gdw_file* handle, uint32_t wb_index) {
    if (!handle)
        return 0;
    // The list is sorted: a binary search over positions.
    uint32_t lo = 0, hi = GdwListLength(handle);
    // The candidates are the positions from lo up to but not including hi. In the list 0, 2, 5, a
    // search for 5 tries position 1, moves lo to 2 and returns 2. A search for 3 closes the range
    // at 2 and returns the length, 3.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t entry = GdwListEntry(handle, mid);
        if (entry == wb_index)
            return mid;
        if (entry < wb_index)
            lo = mid + 1;
        else
            hi = mid;
    }
    return GdwListLength(handle);
}

xls_sheet_t* gdw_file_activate_sheet(gdw_file* handle, uint32_t wb_index, uint32_t* previous) {
    if (!handle || !handle->workbook)
        return nullptr;
    xls_sheet_t* sheet = xls_sheet_handle(handle->workbook, int32_t(wb_index));
    if (!sheet)
        return nullptr;
    xls_sheet_t* active = xls_get_active_sheet(handle->workbook);
    // Recorded before the switch, after which the old active sheet could no longer be asked for.
    // With no active sheet the target's own index is given, so a later restore leaves the target
    // active.
    if (previous)
        *previous = active ? uint32_t(xls_sheet_index(active)) : wb_index;
    // Returning here spares the view a change notice when the sheet stays the same.
    if (active == sheet)
        return sheet;
    // On failure the view is not told of a change, though the previous index has already been
    // written.
    if (xls_set_active_sheet(handle->workbook, sheet) != kResultOk)
        return nullptr;
    gdw_file_view_sheet_changed(handle);
    return sheet;
}

// Going back through activation means the view is told about this switch as well.
void gdw_file_restore_sheet(gdw_file* handle, uint32_t wb_index) {
    (void)gdw_file_activate_sheet(handle, wb_index, nullptr); // the sheet existed a moment ago
}

ResultCode gdw_get_sheet_count(gdw_file* handle, uint32_t* out) {
    if (!handle || !out || !handle->workbook)
        return kErrMissingObject;
    *out = GdwListLength(handle);
    return kResultOk;
}

ResultCode gdw_get_active_sheet(gdw_file* handle, uint32_t* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    // No active sheet and an active sheet missing from the list both give the list's length, so a
    // caller has to compare the answer with the sheet count before using it as a position.
    xls_sheet_t* active = xls_get_active_sheet(handle->workbook);
    *out = active ? gdw_file_get_ui_sheet_index(handle, uint32_t(xls_sheet_index(active)))
                  : GdwListLength(handle);
    return kResultOk;
}

ResultCode gdw_set_active_sheet(gdw_file* handle, int32_t screen) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    uint32_t wb_index = 0;
    OSTX_TRY(gdw_file_get_wb_sheet_index(handle, screen, &wb_index));
    if (!gdw_file_activate_sheet(handle, wb_index, nullptr))
        return kErrBadArgument;
    // Set even when the sheet was already active, since activation reports success in that case
    // too.
    handle->cache_stale = 1;
    return kResultOk;
}

ResultCode gdw_chart_is_chart_sheet(gdw_file* handle, int32_t screen, bool* out) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    if (!out)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwScreenSheet(handle, screen, &sheet));
    *out = xls_sheet_type(sheet) == kGdwChartSheet;
    return kResultOk;
}

ResultCode gdw_get_sheet_dimensions(gdw_file* handle, int32_t screen, gdw_cell_reference* used,
                                    gdw_cell_reference* largest) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    // Declared after the call scope, so it is destroyed first and the previous sheet comes back
    // while the scope is still open.
    TemporaryActivation active(handle, screen);
    OSTX_TRY(active.rc());
    if (used) {
        uint32_t rows = 0, cols = 0;
        OSTX_TRY(xls_sheet_row_count(active.sheet(), &rows));
        OSTX_TRY(xls_sheet_col_count(active.sheet(), &cols));
        // Turns counts into last indexes: 10 columns give 9. Counts of 0 and 1 both give 0, so an
        // empty sheet cannot be told from one with a single used cell.
        used->column = cols > 1 ? int32_t(cols - 1) : 0;
        used->row = rows >= 2 ? int32_t(rows - 1) : 0;
    }
    if (largest) {
        uint32_t col = 0, row = 0;
        // These are already last indexes and are copied without taking one off.
        xls_sheet_max_dimensions(active.sheet(), &col, &row);
        largest->column = int32_t(col);
        largest->row = int32_t(row);
    }
    return kResultOk;
}

ResultCode gdw_get_sheet_title(gdw_file* handle, int32_t screen, uint16_t* buffer,
                               uint32_t capacity, uint32_t* length) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    const uint16_t* name = nullptr;
    // A bad position is not an error here. The name stays null, the length becomes 0 and the
    // buffer receives an empty string.
    if (GdwScreenSheet(handle, screen, &sheet) == kResultOk)
        name = xls_sheet_name(sheet);
    const uint32_t units = name ? uint32_t(ucs2_len(name)) : 0;
    // The length includes the terminator, so a name of 6 units reports 7 and an empty name 1,
    // while 0 means there is no name.
    if (length)
        *length = name ? units + 1 : 0;
    if (buffer && capacity > 0) {
        // One unit is kept for the terminator. With a capacity of 5, a name of 6 units is cut to
        // 4, while the length above still reports 7, so the caller can see how much room is
        // needed.
        const uint32_t n = std::min(units, capacity - 1);
        for (uint32_t i = 0; i < n; ++i)
            buffer[i] = name[i];
        buffer[n] = 0;
    }
    return kResultOk;
}

ResultCode gdw_get_selection(gdw_file* handle, gdw_cell_reference* first,
                             gdw_cell_reference* second) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = xls_get_active_sheet(handle->workbook);
    if (!sheet)
        return kErrBadArgument;
    int32_t ac = 0, ar = 0, bc = 0, br = 0;
    // The corners come back as stored, not sorted. After an area selected up or to the left, the
    // first one lies below or to the right of the second.
    OSTX_TRY(xls_sheet_get_sel(sheet, &ac, &ar, &bc, &br));
    if (first)
        *first = gdw_cell_reference{ac, ar};
    if (second)
        *second = gdw_cell_reference{bc, br};
    return kResultOk;
}

ResultCode gdw_select_cell(gdw_file* handle, const gdw_cell_reference* cell) {
    if (!handle || !cell)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    // With both corners on one cell, the selection grows only if that cell lies in a merged range.
    return GdwSelectRect(handle, *cell, *cell);
}

ResultCode gdw_select_area(gdw_file* handle, const gdw_cell_reference* first,
                           const gdw_cell_reference* second) {
    if (!handle || !first || !second)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    return GdwSelectRect(handle, *first, *second);
}

ResultCode gdw_select_column(gdw_file* handle, int32_t first, int32_t last) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(handle, &sheet));
    // Row 0 is a placeholder that lets the cell test check just the column.
    if (!GdwInsideSheet(sheet, first, 0) || !GdwInsideSheet(sheet, last, 0))
        return kErrBadArgument;
    // Spans rows 0 to 65535, the full height of the xls grid. The columns are passed in the
    // caller's order and are not widened over merged ranges, unlike in GdwSelectRect.
    return xls_sheet_set_sel(sheet, first, 0, last, 65535);
}

ResultCode gdw_select_row(gdw_file* handle, int32_t first, int32_t last) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(handle, &sheet));
    if (!GdwInsideSheet(sheet, 0, first) || !GdwInsideSheet(sheet, 0, last))
        return kErrBadArgument;
    // Column 255 is the last one of the xls grid, so the selection covers whole rows. The first
    // row stays the anchor even when it is below the last.
    return xls_sheet_set_sel(sheet, 0, first, 255, last);
}

ResultCode gdw_freeze_pane(gdw_file* handle, int32_t first_col, int32_t first_row,
                           int32_t split_col, int32_t split_row) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(handle, &sheet));
    // A split before the first cell must not get through, because gdw_unfreeze_pane uses 0, 0, -1,
    // -1 with this same command to ask for the opposite.
    if (split_col < first_col || split_row < first_row ||
        !GdwInsideSheet(sheet, first_col, first_row) ||
        !GdwInsideSheet(sheet, split_col, split_row))
        return kErrBadArgument;
    OSTX_TRY(gdw_edit_lock(handle));
    return xls_do_freeze_unfreeze_range(handle->command, first_col, first_row, split_col,
                                        split_row);
}

ResultCode gdw_unfreeze_pane(gdw_file* handle, int32_t screen) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    // The command is given no sheet, so the wanted one is made active for the length of the call.
    // The activation's code has to be tested before anything else is done.
    TemporaryActivation active(handle, screen);
    OSTX_TRY(active.rc());
    OSTX_TRY(gdw_edit_lock(handle));
    return xls_do_freeze_unfreeze_range(handle->command, 0, 0, -1, -1);
}

ResultCode gdw_get_saved_sheet_view_offset(gdw_file* handle, int32_t screen,
                                           gdw_cell_reference* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwScreenSheet(handle, screen, &sheet));
    biff_window2 window{};
    OSTX_TRY(xls_sheet_get_WINDOW2(sheet, &window));
    // Without frozen panes the window's top left cell is itself the offset.
    if (!(window.options & BIFF_WINDOW2_FROZEN)) {
        *out = gdw_cell_reference{window.left_col, window.top_row};
        return kResultOk;
    }
    biff_pane pane{};
    // With frozen panes the offset is counted from the first cell after the frozen part. A window
    // starting at column 2 with 3 frozen columns and a pane scrolled to column 9 gives 9 - (2 + 3)
    // = 4.
    OSTX_TRY(xls_sheet_get_pane(sheet, &pane));
    *out = gdw_cell_reference{int32_t(pane.left_col) - (int32_t(window.left_col) + pane.x),
                              int32_t(pane.top_row) - (int32_t(window.top_row) + pane.y)};
    return kResultOk;
}

ResultCode gdw_set_saved_sheet_view_offset(gdw_file* handle, int32_t screen,
                                           const gdw_cell_reference* cell) {
    if (!handle || !cell)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwScreenSheet(handle, screen, &sheet));
    if (!GdwInsideSheet(sheet, cell->column, cell->row))
        return kErrBadArgument;
    biff_window2 window{};
    OSTX_TRY(xls_sheet_get_WINDOW2(sheet, &window));
    // Must branch on the same flag as the getter, so that an offset read from a sheet means the
    // same when it is written back.
    if (!(window.options & BIFF_WINDOW2_FROZEN)) {
        window.left_col = uint16_t(cell->column);
        window.top_row = uint16_t(cell->row);
        return xls_sheet_set_WINDOW2(sheet, &window);
    }
    biff_pane pane{};
    OSTX_TRY(xls_sheet_get_pane(sheet, &pane));
    // Undoes the getter's subtraction: a window at column 2, 3 frozen columns and an offset of 4
    // put the pane at column 9. The sum can pass the edge even for a valid offset, so it is capped
    // at the last column, and below at the last row.
    pane.left_col = uint16_t(std::min<int32_t>(255, window.left_col + pane.x + cell->column));
    pane.top_row = uint16_t(std::min<int32_t>(65535, window.top_row + pane.y + cell->row));
    return xls_sheet_set_pane(sheet, &pane);
}

// The two ends may come in either order here and in the three calls below, because GdwHideUnhide
// sorts them.
ResultCode gdw_hide_columns(gdw_file* handle, int32_t a, int32_t b) {
    return GdwHideUnhide(handle, a, b, false, 1);
}
ResultCode gdw_unhide_columns(gdw_file* handle, int32_t a, int32_t b) {
    return GdwHideUnhide(handle, a, b, false, 0);
}
ResultCode gdw_hide_rows(gdw_file* handle, int32_t a, int32_t b) {
    return GdwHideUnhide(handle, a, b, true, 1);
}
ResultCode gdw_unhide_rows(gdw_file* handle, int32_t a, int32_t b) {
    return GdwHideUnhide(handle, a, b, true, 0);
}

ResultCode gdw_resize_row(gdw_file* handle, int32_t row, int32_t delta) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(handle, &sheet));
    if (!GdwInsideSheet(sheet, 0, row))
        return kErrBadArgument;
    OSTX_TRY(gdw_edit_lock(handle));
    uint32_t height = 0;
    OSTX_TRY(xls_get_row_height(sheet, uint32_t(row), &height, nullptr));
    // The change is in screen pixels, so the same drag adds less height at a higher zoom. At zoom
    // 100 a height of 300 with 10 pixels becomes 500, while -15 pixels bring it to 0, which is
    // refused. Adding in 64 bits keeps the sum from wrapping.
    const int64_t next = int64_t(height) + gdw_pixels_to_twips(handle, delta);
    if (next < 1)
        return kErrSizeTooSmall;
    // Growing past the limit is not an error: the height silently stops at kGdwMaxRowHeight.
    const int32_t clamped = int32_t(std::min<int64_t>(next, kGdwMaxRowHeight));
    // The -1 stands in the width's place, as just the height changes; gdw_resize_column puts it in
    // the height's place.
    OSTX_TRY(xls_do_change_cell_size(handle->command, sheet, 0, row, -1, clamped, true));
    handle->cache_stale = 1;
    return kResultOk;
}

ResultCode gdw_resize_column(gdw_file* handle, int32_t col, int32_t delta) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwCellSheet(handle, &sheet));
    if (!GdwInsideSheet(sheet, col, 0))
        return kErrBadArgument;
    OSTX_TRY(gdw_edit_lock(handle));
    double width = 0;
    OSTX_TRY(xls_get_col_width(sheet, uint32_t(col), &width, nullptr, nullptr));
    const double next = width + gdw_pixels_to_twips(handle, delta);
    if (next < 1)
        return kErrSizeTooSmall;
    // The cap is exactly representable as a double, so the cast stays in range. The fraction is
    // dropped: 960.7 widened by 200 becomes 1160.
    const int32_t clamped = int32_t(std::min<double>(next, 0x7FFFFFFF));
    OSTX_TRY(xls_do_change_cell_size(handle->command, sheet, col, 0, clamped, -1, true));
    handle->cache_stale = 1;
    return kResultOk;
}

ResultCode gdw_edit_lock(gdw_file* handle) {
    // Despite the name nothing is held afterwards, so callers have nothing to release. A failure
    // has to stop the caller before it runs its command.
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    // Every edit asks here first: it needs the dependency list a deferred open left to build.
    OSTX_TRY(gdw_file_finish_open(handle, nullptr));
    uint32_t count = 0;
    (void)xls_unsupported_cells(handle->workbook, &count); // the count is the answer
    // A single unsupported cell anywhere in the workbook blocks the edit, even one aimed at a
    // different sheet.
    return count > 0 ? kErrUnsupportedFormula : kResultOk;
}

ResultCode gdw_insert_sheet(gdw_file* handle, int32_t screen) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_edit_lock(handle));
    // Before the listed sheet, or after the last listed one.
    uint32_t position = 0;
    // The new sheet takes the workbook index of the listed one. With the list 0, 2, 5, position 1
    // inserts at index 2, and position 3, past the end, inserts at 5 + 1 = 6. A negative position
    // or an empty list leaves no place to insert.
    if (gdw_file_get_wb_sheet_index(handle, screen, &position) != kResultOk) {
        if (screen < 0 || GdwListLength(handle) == 0)
            return kErrBadArgument;
        position = GdwListEntry(handle, GdwListLength(handle) - 1) + 1;
    }
    // A search keeps sheet positions: it ends before the sheets change.
    gdw_file_end_find(handle);
    // The code is held back until the list is rebuilt, which happens even if the command failed.
    // If the rebuild fails as well, its code is the one returned.
    const ResultCode rc = xls_do_insert_sheet(handle->command, position, handle->locale);
    OSTX_TRY(gdw_file_build_sheet_list(handle));
    handle->cache_stale = 1;
    return rc;
}

ResultCode gdw_delete_sheet(gdw_file* handle, int32_t screen) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwScreenSheet(handle, screen, &sheet));
    OSTX_TRY(gdw_edit_lock(handle));
    // Comes after the checks, so a call they refuse leaves a running search alone.
    gdw_file_end_find(handle);
    const ResultCode rc = xls_do_delete_sheet(handle->command, sheet);
    // Rebuilt whatever the command answered; its refusals are the caller's to show.
    OSTX_TRY(gdw_file_build_sheet_list(handle));
    handle->cache_stale = 1;
    return rc;
}

ResultCode gdw_rename_sheet(gdw_file* handle, int32_t screen, const uint16_t* name) {
    if (!handle || !name)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(GdwScreenSheet(handle, screen, &sheet));
    OSTX_TRY(gdw_edit_lock(handle));
    // Renaming moves no sheet, so the list is not rebuilt and a running search can go on.
    return xls_do_rename_sheet(handle->command, sheet, name);
}
