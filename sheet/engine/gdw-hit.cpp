// Where cells are on the screen through the module handle: the cell under a location, the
// rectangles of cells and merged ranges, the header labels, and the frozen block.
#include "sheet/engine/gdw.h"

#include "core/rect.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw-view-imp.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>

namespace {

/// A screen sheet made active for the length of a view query, with the view brought up to it;
/// the previous sheet is active again on every way out.
class GdwViewQuery {
public:
    // Each step runs only if the one before succeeded, and the first failure stays in rc_. Callers
    // must test rc() before any other member: the view may not exist until gdw_view_ready has made
    // it, and table() dereferences it unchecked.
    GdwViewQuery(gdw_file* h, int32_t screen) : h_(h) {
        uint32_t wb_index = 0;
        rc_ = gdw_file_get_wb_sheet_index(h, screen, &wb_index);
        if (rc_ != kResultOk)
            return;
        sheet_ = gdw_file_activate_sheet(h, wb_index, &previous_);
        if (!sheet_) {
            rc_ = kErrBadArgument;
            return;
        }
        rc_ = gdw_view_ready(h);
    }
    // The test is on sheet_, not rc_, so a sheet that was activated is restored even when
    // gdw_view_ready then failed. If activation itself failed, sheet_ is null and there is nothing
    // to undo.
    ~GdwViewQuery() {
        if (sheet_)
            gdw_file_restore_sheet(h_, previous_);
    }
    GdwViewQuery(const GdwViewQuery&) = delete;
    GdwViewQuery& operator=(const GdwViewQuery&) = delete;

    ResultCode rc() const { return rc_; }
    xls_sheet_t* sheet() const { return sheet_; }
    bool chart() const { return xls_sheet_type(sheet_) == GDW_SHEET_CHART; }
    GDWTable& table() const { return h_->view->table; }

    /// The view's x and y of the sheet's pixel (0, 0): the current pane's origin.
    int32_t dx() const {
        const GDWTable& t = table();
        // Scrolling moves the origin back. With left 40, scroll_x 100 and origin_x 0 the result is
        // -60, so view x 10 is sheet pixel 70.
        return t.left - t.panes[t.main_pane].scroll_x + t.origin_x;
    }
    int32_t dy() const {
        const GDWTable& t = table();
        return t.top - t.panes[t.main_pane].scroll_y + t.origin_y;
    }
    bool InsideX(int32_t x) const {
        // The subtraction is done in 64 bits so that an extreme caller coordinate cannot overflow.
        // The range is half open: a pixel at total_width is already outside.
        const int64_t sx = int64_t(x) - dx();
        return sx >= 0 && sx < table().state.total_width;
    }
    bool InsideY(int32_t y) const {
        const int64_t sy = int64_t(y) - dy();
        return sy >= 0 && sy < table().state.total_height;
    }
    /// The cell under a location inside the sheet.
    cell_t CellAt(int32_t x, int32_t y) const {
        // The casts back to 32 bits keep the value for a coordinate that has passed InsideX or
        // InsideY, so check those first.
        return table().coord_to_cell(int32_t(int64_t(x) - dx()), int32_t(int64_t(y) - dy()));
    }
    /// The rectangle of the cell (or merged range) under a location inside the sheet.
    ResultCode RangeAt(int32_t x, int32_t y, cell_rect_t* out) const {
        const cell_t c = CellAt(x, y);
        *out = cell_rect_t{c.row, c.col, c.row, c.col};
        return gdw_widen_over_merged(sheet_, out);
    }
    /// The range's pixel rectangle.
    ost_rect Bounds(const cell_rect_t& r) const {
        // cell_to_coord takes the column first, while cell_rect_t lists the row first. The size
        // runs from the first cell's leading edges to the last cell's trailing edges: a left of 64
        // and a right of 192 give a width of 128.
        const rect_t a = table().cell_to_coord(r.first_col, r.first_row);
        const rect_t b = table().cell_to_coord(r.last_col, r.last_row);
        return ost_rect{a.left, a.top, b.right - a.left, b.bottom - a.top};
    }

private:
    gdw_file* h_;
    xls_sheet_t* sheet_ = nullptr;
    uint32_t previous_ = 0;
    ResultCode rc_ = kResultOk;
};

ResultCode GdwQueryEntry(gdw_file* h) {
    if (!h)
        return kErrMissingObject;
    if (!h->workbook)
        return kErrNoWorkbook;
    // An owed view is made by the query's own gdw_view_ready, inside its call scope.
    return h->view || h->view_owed ? kResultOk : kErrMissingObject;
}

// Each output is optional; a null pointer skips that value only.
void GdwStore(const ost_rect& r, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    if (width)
        *width = r.width;
    if (height)
        *height = r.height;
}

/// Label information along one axis: columns (x, the 256 columns) or rows (y, the 65,536 rows).
ResultCode GdwLabels(gdw_file* h, int32_t screen, int32_t first, int32_t last, bool rows,
                     uint32_t* count, gdw_label_info** list) {
    if (!count || !list)
        return kErrMissingObject;
    *count = 0;
    *list = nullptr;
    OSTX_TRY(GdwQueryEntry(h));
    // Declared before the query, so it is destroyed after it: the previous sheet is restored while
    // the call scope is still open.
    GdwCallScope scope(h);
    GdwViewQuery q(h, screen);
    OSTX_TRY(q.rc());
    // A chart sheet has no labels, which counts as success with a count of 0 and a null list. The
    // cell queries below refuse it instead.
    if (q.chart())
        return kResultOk;
    auto inside = [&](int32_t v) { return rows ? q.InsideY(v) : q.InsideX(v); };
    // Both ends are tested before the swap, so a reversed pair is accepted but an end outside the
    // sheet is not.
    if (!inside(first) || !inside(last))
        return kErrBadArgument;
    if (last < first)
        std::swap(first, last);
    auto under = [&](int32_t v) {
        // Only the coordinate along the labelled axis matters; the other is a fixed 0 and its half
        // of the result is dropped.
        const cell_t c = rows ? q.CellAt(0, v) : q.CellAt(v, 0);
        return rows ? c.row : c.col;
    };
    const int32_t end = rows ? kGridLastRow + 1 : kGridLastCol + 1;
    const int32_t c0 = std::min(under(first), end - 1), c1 = std::min(under(last), end - 1);
    // One entry for each index from c0 to c1 and one to close the last label. Columns 2 to 5 start
    // with 5 wanted.
    int32_t wanted = c1 - c0 + 2;
    const int32_t total = rows ? q.table().state.total_height : q.table().state.total_width;
    const int32_t sheet_last = total - 1 + (rows ? q.dy() : q.dx());
    const int32_t limit = last == sheet_last ? c1 : end;

    // Sized for the case where nothing is hidden, so the loop, which can only lower wanted, stays
    // within the block.
    auto* entries = static_cast<gdw_label_info*>(std::malloc(sizeof(gdw_label_info) * wanted));
    if (!entries)
        return kErrNoMemory;
    int32_t made = 0;
    for (int32_t c = c0; made < wanted && c <= end; ++c) {
        // The index end has no cell of its own, so the last real one is measured in its place.
        const int32_t at = std::min(c, end - 1);
        const rect_t r = rows ? q.table().cell_to_coord(0, at) : q.table().cell_to_coord(at, 0);
        const int32_t lead = rows ? r.top : r.left, trail = rows ? r.bottom : r.right;
        // A zero extent means hidden. With columns 2 to 5 and 3 hidden, wanted drops from 5 to 4
        // and the entries are 2, 4, 5 and 6. The closing entry, c1 + 1, is kept even if hidden,
        // because made + 1 equals wanted there.
        if (lead == trail && made + 1 != wanted && c != limit + 1) {
            // Hidden: no label of its own.
            --wanted;
            continue;
        }
        // Past the grid's end the closing position is the last cell's trailing edge, otherwise the
        // leading edge of c. For columns, c = 256 gives the right edge of column 255.
        entries[made++] = gdw_label_info{c == end ? trail : lead, c};
    }
    *count = uint32_t(made);
    *list = entries;
    return kResultOk;
}

} // namespace

ResultCode gdw_get_cell_reference_at_location(gdw_file* handle, int32_t screen, int32_t x,
                                              int32_t y, gdw_cell_reference* out) {
    OSTX_TRY(GdwQueryEntry(handle));
    if (!out)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    GdwViewQuery q(handle, screen);
    OSTX_TRY(q.rc());
    if (q.chart() || !q.InsideX(x) || !q.InsideY(y))
        return kErrBadArgument;
    // For a location in a merged range the answer is the range's first cell, not the cell hit.
    cell_rect_t r{};
    OSTX_TRY(q.RangeAt(x, y, &r));
    *out = gdw_cell_reference{r.first_col, r.first_row};
    return kResultOk;
}

ResultCode gdw_cell_bounds(gdw_file* handle, int32_t screen, int32_t x, int32_t y, int32_t* out_x,
                           int32_t* out_y, int32_t* width, int32_t* height) {
    OSTX_TRY(GdwQueryEntry(handle));
    GdwCallScope scope(handle);
    GdwViewQuery q(handle, screen);
    OSTX_TRY(q.rc());
    if (q.chart())
        return kErrBadArgument;
    // A -1 in either coordinate is taken as the header request before the bounds tests, so it
    // never selects a cell, even when scrolling puts view pixel -1 inside the sheet.
    if (x == -1 || y == -1) {
        // The header corner: the row-header column's width by the column-header row's height.
        const GDWState& state = q.table().state;
        GdwStore(
            ost_rect{q.dx(), q.dy(), state.get_label_col0_width(), state.get_label_row0_height()},
            out_x, out_y, width, height);
        return kResultOk;
    }
    if (!q.InsideX(x) || !q.InsideY(y))
        return kErrBadArgument;
    cell_rect_t r{};
    OSTX_TRY(q.RangeAt(x, y, &r));
    GdwStore(q.Bounds(r), out_x, out_y, width, height);
    return kResultOk;
}

ResultCode gdw_get_cell_bounds_from_reference(gdw_file* handle, int32_t screen,
                                              const gdw_cell_reference* cell, int32_t* out_x,
                                              int32_t* out_y, int32_t* width, int32_t* height) {
    OSTX_TRY(GdwQueryEntry(handle));
    if (!cell)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    GdwViewQuery q(handle, screen);
    OSTX_TRY(q.rc());
    // The limits are the grid's, not the view's: a cell named by index need not be on screen.
    if (q.chart() || cell->column < 0 || cell->column > kGridLastCol || cell->row < 0 ||
        cell->row > kGridLastRow)
        return kErrBadArgument;
    // The rectangle takes row before column, the reverse of gdw_cell_reference.
    cell_rect_t r{cell->row, cell->column, cell->row, cell->column};
    OSTX_TRY(gdw_widen_over_merged(q.sheet(), &r));
    GdwStore(q.Bounds(r), out_x, out_y, width, height);
    return kResultOk;
}

// The caller owns the returned list and gives it back through gdw_release_label_info.
ResultCode gdw_get_column_label_info(gdw_file* handle, int32_t screen, int32_t first, int32_t last,
                                     uint32_t* count, gdw_label_info** list) {
    return GdwLabels(handle, screen, first, last, false, count, list);
}

ResultCode gdw_get_row_label_info(gdw_file* handle, int32_t screen, int32_t first, int32_t last,
                                  uint32_t* count, gdw_label_info** list) {
    return GdwLabels(handle, screen, first, last, true, count, list);
}

ResultCode gdw_release_label_info(gdw_file* handle, gdw_label_info** list) {
    if (!handle || !list)
        return kErrMissingObject;
    // The list came from malloc. Freeing null does nothing, so a second release of the same
    // pointer variable is harmless.
    std::free(*list);
    *list = nullptr;
    return kResultOk;
}

ResultCode gdw_frozen_pane_info(gdw_file* handle, int32_t screen, ost_rect* out) {
    OSTX_TRY(GdwQueryEntry(handle));
    if (!out)
        return kErrMissingObject;
    *out = ost_rect{0, 0, 0, 0};
    GdwCallScope scope(handle);
    GdwViewQuery q(handle, screen);
    OSTX_TRY(q.rc());
    biff_window2 window{};
    // A sheet whose WINDOW2 cannot be read is treated like one that is not frozen: success with
    // the zero rectangle.
    if (xls_sheet_get_WINDOW2(q.sheet(), &window) != kResultOk ||
        !(window.options & BIFF_WINDOW2_FROZEN))
        return kResultOk;
    int32_t col = -1, row = -1;
    OSTX_TRY(xls_get_frozen_hidden_area(q.sheet(), &col, &row));
    biff_pane pane{};
    OSTX_TRY(xls_sheet_get_pane(q.sheet(), &pane));
    // A -1 means the block has no hidden cells before it on that axis. It is clamped to 0 for the
    // lookup, and the -1 is tested again below to start the block at 0.
    const int32_t c = std::clamp(col, 0, kGridLastCol), r = std::clamp(row, 0, kGridLastRow);
    const rect_t block = q.table().cell_to_coord(c, r);
    const int32_t x = col == -1 ? 0 : block.left;
    const int32_t y = row == -1 ? 0 : block.top;
    // pane.x and pane.y count columns and rows from the block's first cell. With col 1 and pane.x
    // 2 the split is at column 3; if column 1 starts at 64 and column 3 at 210, the width is 146.
    const rect_t split = q.table().cell_to_coord(std::min(c + pane.x, kGridLastCol),
                                                 std::min(r + pane.y, kGridLastRow));
    out->x = x;
    out->y = y;
    // Without a split on an axis its extent is 0, while the other axis is still reported.
    out->width = pane.x != 0 ? std::max(0, split.left) - x : 0;
    out->height = pane.y != 0 ? std::max(0, split.top) - y : 0;
    return kResultOk;
}
