// The view of a module handle: its making at open, the screen's canvas and resolution, drawing a
// sheet, and the row measure the command layer fits rows with.
#include "sheet/engine/gdw.h"

#include "sheet/core/base/gdw-os.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw-view-imp.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <new>

namespace {

uint32_t GdwZoom(const gdw_file* h) {
    return uint32_t(std::max<int32_t>(1, gdw_file_zoom(h)));
}

/// Step 4 of the setup: the table and the drawing parameters at the handle's zoom; the renderer
/// itself always works at 72 dots per inch.
void GdwApplyZoom(gdw_file* h) {
    gdw_view& v = *h->view;
    const uint32_t z = GdwZoom(h);
    v.table.set_zoom_percentage(z);
    v.table.set_min_zoom_percent(z);
    v.params.dpi_h = 72;
    v.params.dpi_v = 72;
    v.params.zoom = z;
    v.table.set_dpi(72, 72);
}

ResultCode GdwMakeBitmap(gdw_file* h) {
    gdw_view& v = *h->view;
    const DRect rect{0, 0, std::max(h->canvas_width, kGdwMinBitmapSide),
                     std::max(h->canvas_height, kGdwMinBitmapSide)};
    OSTX_TRY(gdw_os_get_canvas(&rect, 32, v.bitmap.out()));
    void* pixels = nullptr;
    unsigned row_bytes = 0;
    OSTX_TRY(gdw_os_get_canvas_data(v.bitmap.get(), &pixels, &row_bytes));
    h->bitmap = pixels;
    h->bitmap_size = uint32_t(uint64_t(row_bytes) * uint64_t(rect.height));
    v.params.canvas = v.bitmap.get();
    return kResultOk;
}

/// Steps 1 to 4 of the setup: the sheet list's memory, the table on the workbook, the shared
/// font manager and the zoom; the canvas is left as it is.
ResultCode GdwMakeView(gdw_file* h) {
    if (!h || !h->workbook)
        return kErrMissingObject;
    if (!h->sheet_list.mem) {
        h->sheet_list = xls_array{};
        h->sheet_list.mem = &h->mem;
        h->sheet_list.element_size = sizeof(uint32_t);
    }
    if (!h->view) {
        h->view = new (std::nothrow) gdw_view(h->locale);
        if (!h->view)
            return kErrNoMemory;
        h->view->table.set_workbook(h->workbook);
        h->view->params.table = &h->view->table;
    }
    gdw_view& v = *h->view;
    if (!v.params.font_mgr)
        OSTX_TRY(gdw_os_get_font_mgr(nullptr, &v.params.font_mgr));
    GdwApplyZoom(h);
    // The row measure reads fonts through the parameters before any drawing has attached them.
    v.table.set_draw_callbacks(&v.params);
    return kResultOk;
}

/// The row the command layer asks about for a sheet's new default height: the columns' own
/// formats are measured.
constexpr uint32_t kGdwDefaultRow = 0xFFFFFFFFu;

/// The height a cell needs without a view: six fifths of its font's height (of the column's
/// font for the default row).
ResultCode GdwFontRowHeight(gdw_file* h, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                            uint32_t* out) {
    const biff_font* font = nullptr;
    xls_read_cell_info info(XLS_READ_FONT);
    if (row == kGdwDefaultRow) {
        uint32_t xf = 0;
        OSTX_TRY(xls_get_col_xf(sheet, col, &xf, nullptr));
        OSTX_TRY(xls_get_xf_biff_font(sheet, xf, &font));
    } else {
        OSTX_TRY(xls_read_cell(sheet, col, row, &info, h->locale));
        font = info.font;
    }
    *out = font ? uint32_t(uint64_t(font->height) * 6 / 5) : 0;
    return kResultOk;
}

/// Measures rows on the view's table at zoom 100: the height a row needs does not depend on
/// the screen's zoom, and a journal replayed at another zoom must fit rows alike.
class GdwMeasure {
public:
    GdwMeasure(gdw_file* h, xls_sheet_t* sheet) : h_(h) {
        // A view that cannot be made leaves the measure by font height, as a missing one does.
        (void)gdw_view_make_owed(h);
        if (!h->view || !h->view->params.canvas)
            return;
        GDWState& state = h->view->table.state;
        zoom_ = state.zoom_percent;
        state.zoom_percent = 100;
        xls_sheet_t* active = xls_get_active_sheet(h->workbook);
        if (active != sheet) {
            previous_ = active;
            (void)xls_set_active_sheet(h->workbook, sheet); // the sheet is the caller's own
        }
        table_ = &h->view->table;
    }
    ~GdwMeasure() {
        if (!table_)
            return;
        table_->state.zoom_percent = zoom_;
        if (previous_)
            (void)xls_set_active_sheet(h_->workbook, previous_); // it was active a moment ago
    }
    GdwMeasure(const GdwMeasure&) = delete;
    GdwMeasure& operator=(const GdwMeasure&) = delete;

    ResultCode Cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, uint32_t* out) {
        if (!table_)
            return GdwFontRowHeight(h_, sheet, col, row, out);
        const int32_t r = row == kGdwDefaultRow ? -1 : int32_t(row);
        return table_->get_row_height_with_wordwrapping(int32_t(col), r, out);
    }

private:
    gdw_file* h_;
    GDWTable* table_ = nullptr;
    uint32_t zoom_ = 100;
    xls_sheet_t* previous_ = nullptr;
};

} // namespace

int32_t gdw_file_zoom(const gdw_file* handle) {
    if (!handle)
        return 100;
    // r / 72 x 100 truncated; a resolution near the integer limit must not overflow.
    const int64_t z = int64_t(handle->dpi) * 100 / 72;
    return int32_t(std::min<int64_t>(z, INT32_MAX));
}

namespace {

/// The view with a canvas: the screen's when it gave one, else the engine's own bitmap.
ResultCode GdwSetupView(gdw_file* handle) {
    OSTX_TRY(GdwMakeView(handle));
    gdw_view& v = *handle->view;
    if (!v.params.canvas) {
        if (v.screen)
            v.params.canvas = v.screen.get();
        else
            OSTX_TRY(GdwMakeBitmap(handle));
    }
    return kResultOk;
}

} // namespace

ResultCode gdw_view_make_owed(gdw_file* handle) {
    if (!handle || !handle->view_owed)
        return kResultOk;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwFontUse use;
    handle->view_owed = 0;
    const ResultCode rc = GdwSetupView(handle);
    if (rc != kResultOk) {
        gdw_file_free_view(handle);
        handle->view_owed = 1;
        return rc;
    }
    handle->view->table.set_rect(0, 0, -1, -1);
    handle->view_state = kGdwViewUnset;
    return kResultOk;
}

ResultCode gdw_file_setup_view(gdw_file* handle) {
    OSTX_TRY(gdw_view_make_owed(handle));
    return GdwSetupView(handle);
}

void gdw_file_free_view(gdw_file* handle) {
    if (!handle)
        return;
    {
        // The canvases let go of the shared fonts they hold.
        GdwFontUse use;
        delete handle->view;
    }
    handle->view = nullptr;
    handle->view_owed = 0;
    handle->bitmap = nullptr;
    handle->bitmap_size = 0;
    handle->view_state = kGdwViewUnset;
}

gdw_draw_table_params_t* gdw_file_draw_params(gdw_file* handle) {
    if (!handle)
        return nullptr;
    if (handle->view_owed) {
        GdwCallScope scope(handle);
        if (gdw_view_make_owed(handle) != kResultOk)
            return nullptr;
    }
    return handle->view ? &handle->view->params : nullptr;
}

void gdw_file_view_sheet_changed(gdw_file* handle) {
    if (!handle || !handle->view)
        return;
    handle->view->table.update_cache_on_sheet_change();
    handle->cache_stale = 0;
}

ResultCode gdw_view_ready(gdw_file* handle) {
    OSTX_TRY(gdw_view_make_owed(handle));
    if (!handle->view)
        return kErrMissingObject;
    if (handle->cache_stale)
        gdw_file_view_sheet_changed(handle);
    return kResultOk;
}

ResultCode gdw_set_dpi(gdw_file* handle, int32_t dpi) {
    if (!handle)
        return kErrMissingObject;
    // The pixel-to-twips conversions divide by the zoom this gives.
    if (dpi < 1)
        return kErrBadArgument;
    handle->dpi = dpi;
    handle->cache_stale = 1;
    if (!handle->view)
        return kResultOk;
    GdwCallScope scope(handle);
    GdwApplyZoom(handle);
    handle->view_state = kGdwViewUnset;
    return kResultOk;
}

ResultCode gdw_set_canvas_buffer(gdw_file* handle, ICanvas* canvas, int32_t width, int32_t height) {
    if (!handle || !canvas || !handle->workbook)
        return kErrMissingObject;
    if (width < 0 || height < 0)
        return kErrBadArgument;
    GdwCallScope scope(handle);
    GdwFontUse use;
    OSTX_TRY(gdw_view_make_owed(handle));
    OSTX_TRY(GdwMakeView(handle));
    gdw_view& v = *handle->view;
    // The new reference first: the screen may hand in the canvas it gave before.
    Ref<ICanvas> next = Ref<ICanvas>::Share(canvas);
    v.params.canvas = nullptr;
    v.bitmap.reset();
    handle->bitmap = nullptr;
    handle->bitmap_size = 0;
    v.screen = std::move(next);
    handle->canvas_width = width;
    handle->canvas_height = height;
    OSTX_TRY(gdw_file_setup_view(handle));
    handle->view_state = kGdwViewUnset;
    return kResultOk;
}

ResultCode gdw_render_sheet(gdw_file* handle, int32_t screen, int32_t x, int32_t y) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_view_make_owed(handle));
    if (!handle->view)
        return kErrFailed;
    uint32_t wb_index = 0, previous = 0;
    OSTX_TRY(gdw_file_get_wb_sheet_index(handle, screen, &wb_index));
    xls_sheet_t* sheet = gdw_file_activate_sheet(handle, wb_index, &previous);
    if (!sheet)
        return kErrBadArgument;
    gdw_view& v = *handle->view;
    GdwFontUse use;
    const bool chart = xls_sheet_type(sheet) == GDW_SHEET_CHART;
    if (handle->view_state != kGdwViewSet) {
        v.table.set_rect(0, 0, handle->canvas_width, handle->canvas_height);
        if (!chart)
            gdw_file_view_sheet_changed(handle);
        handle->view_state = kGdwViewSet;
    } else if (!chart && handle->cache_stale) {
        gdw_file_view_sheet_changed(handle);
    }
    if (!chart)
        v.table.move_offset(x, y);
    const ResultCode rc = gdw_draw_table(&v.params);
    if (!chart)
        v.table.move_offset(0, 0);
    if (!v.screen) // a hook of platforms that cannot draw into the screen's canvas: none here
        (void)gdw_os_copy_rect(nullptr, nullptr, v.bitmap.get(), nullptr);
    gdw_file_restore_sheet(handle, previous);
    return rc;
}

ResultCode gdw_get_max_row_height_from_table(void* context, xls_sheet_t* sheet, uint32_t row,
                                             uint32_t col_a, uint32_t col_b, uint32_t* height) {
    auto* h = static_cast<gdw_file*>(context);
    if (!h)
        return kErrMissingObject;
    if (!h->workbook)
        return kErrNoWorkbook;
    if (!sheet)
        return kErrMissingObject;
    const uint32_t last = uint32_t(kGridLastCol);
    const uint32_t low = std::min({col_a, col_b, last}),
                   high = std::min(std::max(col_a, col_b), last);
    GdwFontUse use;
    GdwMeasure measure(h, sheet);
    uint32_t tallest = 0;
    auto take = [&](uint32_t first, uint32_t last) -> ResultCode {
        for (uint32_t col = first; col <= last; ++col) {
            uint32_t needed = 0;
            OSTX_TRY(measure.Cell(sheet, col, row, &needed));
            tallest = std::max(tallest, needed);
        }
        return kResultOk;
    };
    OSTX_TRY(take(low, high));
    uint32_t current = 0;
    if (row != kGdwDefaultRow)
        OSTX_TRY(xls_get_row_height(sheet, row, &current, nullptr));
    // A row shrinks only as far as its other cells allow.
    if (tallest < current) {
        uint32_t cols = 0;
        OSTX_TRY(xls_sheet_col_count(sheet, &cols));
        if (low > 0)
            OSTX_TRY(take(0, low - 1));
        cols = std::min(cols, last + 1);
        if (cols > 0 && high + 1 <= cols - 1)
            OSTX_TRY(take(high + 1, cols - 1));
    }
    if (height)
        *height = tallest;
    return kResultOk;
}
