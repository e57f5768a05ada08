// The grid's geometry: twips to pixels and back, the placing of rows and columns, the table's
// panes and scroll position, hit tests and the widening of a selection over merged ranges.
#include "sheet/engine/grid-table.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/grid-draw-params.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Values outside the 32-bit range stop at its ends instead of wrapping, so a far-off position
// keeps its sign and its order against nearer ones.
int32_t GridClampPixels(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Handed to the chart as a callback in set_workbook, with the workbook as context. On failure out
// is left as it was, because the copy follows the lookup.
ResultCode GridThemeColour(void* context, const char* name, DRGBValue* out) {
    uint8_t c[4] = {};
    OSTX_TRY(xls_get_theme_color_by_name(static_cast<xls_file*>(context), name, c));
    *out = DRGBValue{c[0], c[1], c[2], c[3]};
    return kResultOk;
}

ResultCode GridIndexedColour(void* context, uint32_t index, DRGBValue* out) {
    uint8_t c[4] = {};
    OSTX_TRY(xls_get_indexed_color(static_cast<xls_file*>(context), index, c));
    *out = DRGBValue{c[0], c[1], c[2], c[3]};
    return kResultOk;
}

int GridDates1904(void* context) {
    return xls_1904_dates(static_cast<const xls_file*>(context)) ? 1 : 0;
}

// Both ends of a range belong to it: columns 0-2 and 2-5 meet, columns 0-2 and 3-5 do not.
bool GridRangesMeet(const cell_rect_t& a, const cell_rect_t& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
           b.first_col <= a.last_col;
}

} // namespace

// ---- Conversions ----

int32_t GDWState::TwipsToPixels(uint32_t t, uint32_t dpi) const {
    // Multiplying before dividing keeps the fraction: 1440 twips at 96 dpi with a neutral zoom
    // give 1440 * 96 / 20 = 6912, then 6912 / 72 = 96 pixels. Above the limit the division by 20
    // comes first, which keeps the intermediate smaller but drops the remainder of the twips.
    if (t <= kGridMultiplyFirstLimit)
        return GridClampPixels(zoom(int64_t(t) * dpi / 20) / 72);
    return GridClampPixels(zoom(int64_t(t) / 20) * dpi / 72);
}

// The way back from TwipsToPixels: 96 pixels at 96 dpi with a neutral zoom are 96 * 1440 / 96 =
// 1440 twips. Both directions truncate, so a round trip may land slightly lower. Negative pixels
// become 0, and a dpi of 0 answers 0 instead of dividing by it.
uint32_t GDWState::PixelsToTwips(int32_t p, uint32_t dpi) const {
    if (dpi == 0)
        return 0;
    int64_t t = p <= int32_t(kGridMultiplyFirstLimit) ? reverse_zoom(int64_t(p) * 1440) / dpi
                                                      : reverse_zoom(int64_t(p) / dpi) * 1440;
    return uint32_t(std::clamp<int64_t>(t, 0, UINT32_MAX));
}

xls_sheet_t* GDWState::active_sheet() const {
    return wb ? xls_get_active_sheet(wb) : nullptr;
}

// Works in twips and converts last. A row's bottom and the next row's top therefore come from the
// same twips value and fall on the same pixel, without gaps from rounding each height.
ResultCode GDWState::vertical_row_pos(uint32_t row, int32_t* top, int32_t* bottom) const {
    uint32_t height = 0, offset = 0;
    xls_sheet_t* sheet = active_sheet();
    RowWalk& w = m_rows;
    // During a drawing rows are asked for in order, so the next row's offset is the last one's
    // plus its height: a row at 1200 of height 300 puts the next at 1500, with no offset lookup.
    // This holds while heights stay unchanged and the walk is switched on by follow_rows.
    if (w.on && w.valid && w.sheet == sheet && row == w.row + 1) {
        OSTX_TRY(xls_get_row_height(sheet, row, &height, nullptr));
        const uint64_t o = uint64_t(w.offset) + w.height;
        offset = uint32_t(std::min<uint64_t>(o, UINT32_MAX));
    } else if (w.on && w.valid && w.sheet == sheet && row == w.row) {
        height = w.height;
        offset = w.offset;
    } else {
        OSTX_TRY(xls_get_row_height(sheet, row, &height, &offset));
    }
    // Stored after the lookups succeeded, so a failed row leaves the previous one as the walk's
    // base.
    if (w.on)
        w = RowWalk{true, true, sheet, row, offset, height};
    if (top)
        *top = vertical_twips_to_pixels(offset);
    if (bottom) {
        const uint64_t end = uint64_t(offset) + height;
        *bottom = vertical_twips_to_pixels(uint32_t(std::min<uint64_t>(end, UINT32_MAX)));
    }
    return kResultOk;
}

ResultCode GDWState::horizontal_col_pos(uint32_t col, int32_t* left, int32_t* right) const {
    double width = 0;
    uint32_t l = 0, r = 0;
    OSTX_TRY(xls_get_col_width(active_sheet(), col, &width, &l, &r));
    if (left)
        *left = horizontal_twips_to_pixels(l);
    if (right)
        *right = horizontal_twips_to_pixels(r);
    return kResultOk;
}

// Uses the default row height of the first sheet that is not a chart. A failed lookup on that
// sheet answers 0 without trying the later ones.
int32_t GDWState::get_label_row0_height() const {
    const uint32_t count = xls_sheet_count(wb);
    for (uint32_t i = 0; i < count; ++i) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
        if (xls_sheet_type(sheet) == GDW_SHEET_CHART)
            continue;
        uint32_t height = 0;
        if (xls_get_default_row_height(sheet, &height) != kResultOk)
            return 0;
        return vertical_twips_to_pixels(height);
    }
    return 0;
}

// ---- The table ----

GDWTable::GDWTable(const xls_locale* l) : locale(l) {
    // The panes point at this table's own state member, so the table must stay at its address
    // while they are in use.
    for (int i = 0; i < 4; ++i) {
        panes[i].locale = l;
        panes[i].state = &state;
        panes[i].index = i;
    }
    chart.initialize(l);
}

// The far edges of the last column and last row are the sheet's size in pixels at the current zoom
// and resolution. Where a lookup fails the former size stays. move_offset clamps against these
// totals.
void GDWTable::ComputeTotalSize() {
    int32_t width = 0, height = 0;
    if (state.horizontal_col_pos(kGridLastCol, nullptr, &width) == kResultOk)
        state.total_width = width;
    if (state.vertical_row_pos(kGridLastRow, nullptr, &height) == kResultOk)
        state.total_height = height;
}

void GDWTable::set_workbook(xls_file* wb) {
    // The zoom is reset before ComputeTotalSize, whose pixel sizes depend on it.
    state.zoom_percent = 100;
    state.wb = wb;
    chart.set_callbacks(gdw_chart_callbacks{wb, GridThemeColour, GridIndexedColour, GridDates1904});
    chart.set_zoom_percentage(100);
    if (wb) {
        ComputeTotalSize();
        update_panes();
    } else {
        chart.clear_chart();
    }
}

void GDWTable::set_dpi(uint32_t horizontal, uint32_t vertical) {
    // A zero in either direction rejects both, so this setter brings no zero divisor into the
    // conversions.
    if (horizontal == 0 || vertical == 0)
        return;
    state.dpi_h = horizontal;
    state.dpi_v = vertical;
    chart.set_vertical_dpi(vertical);
}

void GDWTable::set_zoom_percentage(uint32_t z) {
    if (!state.wb || z == state.zoom_percent || z == 0)
        return;
    // The new zoom must be stored before the totals are computed. update_panes then puts the
    // scroll position back to 0, as the old one was in pixels of the former zoom.
    state.zoom_percent = z;
    chart.set_zoom_percentage(z);
    ComputeTotalSize();
    update_panes();
    cell_rect_t sel{};
    if (sheet_get_normalized_sel(state.active_sheet(), &sel.first_col, &sel.first_row,
                                 &sel.last_col, &sel.last_row) == kResultOk)
        (void)sel_set(sel, true);
}

void GDWTable::update_cache_on_sheet_change() {
    if (xls_sheet_type(state.active_sheet()) == GDW_SHEET_WORKSHEET) {
        ComputeTotalSize();
        update_panes();
    }
    chart.clear_chart();
    // With -1 is_displaying_chart goes by the sheet's type alone, so a chart shown on the former
    // sheet does not carry over.
    shown_chart = -1;
}

// Takes inclusive edges and stores exclusive ones: (0, 0, 99, 49) gives right 100 and bottom 50,
// so right - left is the width of 100. The main pane copies the rectangle in update_panes, not
// here.
void GDWTable::set_rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    left = l;
    top = t;
    right = r + 1;
    bottom = b + 1;
}

void GDWTable::update_panes() {
    xls_sheet_t* sheet = state.active_sheet();
    biff_window2 window{};
    biff_pane pane{};
    // Read for the frozen split; the drawing stays one pane whatever they say (the screen
    // places frozen rows and columns itself).
    (void)xls_sheet_get_WINDOW2(sheet, &window);
    (void)xls_sheet_get_pane(sheet, &pane);
    for (int i = 0; i < 3; ++i)
        panes[i].set_empty();
    // Pane 3 takes the whole table rectangle. The scroll position and origin start again at 0, so
    // a caller who wants to keep a position has to set it again with move_offset.
    GDWPane& p = panes[3];
    p.left = p.left2 = left;
    p.top = p.top2 = top;
    p.right = p.right2 = right;
    p.bottom = p.bottom2 = bottom;
    p.scroll_x = p.scroll_y = 0;
    main_pane = 3;
    origin_x = origin_y = 0;
}

void GDWTable::move_offset(int32_t x, int32_t y) {
    if (!xls_sheet_is_supported_type(state.active_sheet()))
        return;
    // Positions are pixels from the sheet's start. The last usable one is total - 1; the inner max
    // keeps the clamp's bounds in order when the total is still 0.
    x = std::clamp(x, 0, std::max(0, state.total_width - 1));
    y = std::clamp(y, 0, std::max(0, state.total_height - 1));
    int32_t col = 0, row = 0;
    // Used as a check: a position that leads to no cell leaves the old scroll values. The exact
    // pixel is kept, not the cell's edge, so a cell may be cut at the top or left.
    if (pixel_to_cell(x, y, &col, &row) != kResultOk)
        return;
    panes[main_pane].scroll_x = x;
    panes[main_pane].scroll_y = y;
}

bool GDWTable::is_displaying_chart() const {
    return xls_sheet_type(state.active_sheet()) == GDW_SHEET_CHART || shown_chart >= 0;
}

void GDWTable::set_draw_callbacks(gdw_draw_table_params_t* params) {
    // The pointer is kept for later drawing and measuring, so params must outlive that use.
    state.params = params;
    params->origin_x = 0;
    params->origin_y = 0;
    chart.set_font_manager(params->font_mgr);
}

// ---- Hit tests ----

rect_t GDWTable::cell_to_coord(int32_t col, int32_t row) const {
    if (col == -1 || row == -1)
        return rect_t{0, 0, 0, 0};
    int32_t l = 0, r = 0, t = 0, b = 0;
    (void)state.horizontal_col_pos(uint32_t(col), &l, &r);
    (void)state.vertical_row_pos(uint32_t(row), &t, &b);
    const GDWPane& p = panes[main_pane];
    // From sheet pixels to table pixels: with left 10 and scroll_x 30 a column starting at 100
    // appears at 80.
    const int32_t dx = left - p.scroll_x + origin_x, dy = top - p.scroll_y + origin_y;
    return rect_t{l + dx, t + dy, r + dx, b + dy};
}

ResultCode GDWTable::pixel_to_cell(int32_t x, int32_t y, int32_t* col, int32_t* row) const {
    int32_t found = -1;
    for (int32_t c = 0; c <= kGridLastCol; ++c) {
        int32_t l = 0, r = 0;
        OSTX_TRY(state.horizontal_col_pos(uint32_t(c), &l, &r));
        // Takes the first column that holds x or starts at or after it. A zero-width column
        // starting exactly at x is therefore accepted, unlike in coord_to_cell. With edges at 0,
        // 64 and 128, x = 64 gives column 1.
        if (l >= x || r > x) {
            found = c;
            break;
        }
    }
    if (found < 0)
        return kErrFailed;
    uint32_t start = 0;
    // The search by twips gives a starting row; the loop then compares rounded pixel edges and
    // moves forward as needed. col and row are written together, after both were found.
    OSTX_TRY(xls_find_row(state.active_sheet(), state.vertical_pixels_to_twips(y), &start));
    for (uint32_t r = start;; ++r) {
        if (r > uint32_t(kGridLastRow))
            return kErrFailed;
        int32_t t = 0, b = 0;
        OSTX_TRY(state.vertical_row_pos(r, &t, &b));
        if (t >= y || b > y) {
            if (col)
                *col = found;
            if (row)
                *row = int32_t(r);
            return kResultOk;
        }
    }
}

cell_t GDWTable::coord_to_cell(int32_t x, int32_t y) const {
    // The answer when nothing is hit: row 0 and a column one past the last. Callers can tell a
    // missed column by that value, but not a missed row.
    cell_t out{0, kGridLastCol + 1};
    int32_t lo = 0, hi = kGridLastCol;
    while (lo <= hi) {
        // Halves the column range, which works because column edges do not decrease. A column of
        // no width satisfies neither side of the final case and is passed over.
        const int32_t mid = lo + (hi - lo) / 2;
        int32_t l = 0, r = 0;
        if (state.horizontal_col_pos(uint32_t(mid), &l, &r) != kResultOk)
            break;
        if (x < l) {
            hi = mid - 1;
        } else if (x >= r) {
            lo = mid + 1;
        } else {
            out.col = mid;
            break;
        }
    }
    uint32_t row = 0;
    if (xls_find_row_by_pixel(state.active_sheet(), uint32_t(std::max(0, y)),
                              convert_pixel_twips_func, const_cast<GDWState*>(&state),
                              &row) == kResultOk)
        out.row = int32_t(row);
    return out;
}

// ---- Selection ----

bool range2_fully_in_range1(const cell_rect_t& a, const cell_rect_t& b) {
    return b.first_row >= a.first_row && b.last_row <= a.last_row && b.first_col >= a.first_col &&
           b.last_col <= a.last_col;
}

ResultCode sheet_get_normalized_sel(xls_sheet_t* sheet, int32_t* first_col, int32_t* first_row,
                                    int32_t* last_col, int32_t* last_row) {
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    // The two corners may come in any order; the outputs are sorted. They are written even when
    // the read fails, so the result code decides whether they mean anything.
    const ResultCode rc = xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1);
    if (first_col)
        *first_col = std::min(c0, c1);
    if (last_col)
        *last_col = std::max(c0, c1);
    if (first_row)
        *first_row = std::min(r0, r1);
    if (last_row)
        *last_row = std::max(r0, r1);
    return rc;
}

bool GDWTable::sel_set(const cell_rect_t& in, bool widen, cell_rect_t* widened) const {
    xls_sheet_t* sheet = state.active_sheet();
    const int32_t r0 = std::clamp(in.first_row, 0, kGridLastRow);
    const int32_t r1 = std::clamp(in.last_row, 0, kGridLastRow);
    const int32_t c0 = std::clamp(in.first_col, 0, kGridLastCol);
    const int32_t c1 = std::clamp(in.last_col, 0, kGridLastCol);
    // Clamping comes before sorting, so reversed or outlying corners still give an ordered range
    // inside the sheet.
    cell_rect_t range{std::min(r0, r1), std::min(c0, c1), std::max(r0, r1), std::max(c0, c1)};
    if (widen) {
        xls_simple_array merged{};
        if (xls_get_merged_cells(sheet, &merged) == kResultOk) {
            const auto* list = static_cast<const cell_rect_t*>(merged.data);
            int widenings = 0;
            for (uint32_t i = 0; i < merged.count && widenings < kGridMaxWidenings;) {
                const cell_rect_t& m = list[i];
                // A merged range already inside, or not touching, needs nothing. Otherwise the
                // selection grows to hold it: rows 0-1 meeting a merge over rows 1-3 become rows
                // 0-3. Each widening strictly enlarges the range, and the limit bounds the
                // restarts.
                if (range2_fully_in_range1(range, m) || !GridRangesMeet(range, m)) {
                    ++i;
                    continue;
                }
                range.first_row = std::min(range.first_row, m.first_row);
                range.first_col = std::min(range.first_col, m.first_col);
                range.last_row = std::max(range.last_row, m.last_row);
                range.last_col = std::max(range.last_col, m.last_col);
                ++widenings;
                i = 0; // a wider range may meet ranges passed before
            }
        }
        // The list handed out by xls_get_merged_cells belongs to this function and is freed with
        // free.
        std::free(merged.data);
    }
    // Filled before the question below, so the caller gets the range even when the answer is
    // false.
    if (widened)
        *widened = range;
    bool ok = true;
    // A check that fails to run counts as permission; a clear refusal alone answers false.
    if (xls_can_select_range(sheet, &range, &ok) != kResultOk)
        return true;
    return ok;
}
