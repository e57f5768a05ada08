// The chart renderer's record, settings and the white chart area.
#include "sheet/engine/chart-render.h"

#include "graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void D3DCanvas::set_projection(double angle, int32_t z, double divisor) {
    dx = std::sin(angle) / divisor;
    dy = std::cos(angle) / divisor;
    z_offset = z;
}

void D3DCanvas::set_oblique_projection(int32_t z) {
    set_projection(std::numbers::pi / 6, z, 2);
}

void D3DCanvas::set_orthographic_projection(int32_t z) {
    set_projection(0, z, 4);
}

void GDWChart::clear_chart() {
    if (!chart_loaded)
        return;
    if (chart_owned)
        xls_free_chart(&chart);
    chart = gdw_chart_t{};
    chart_loaded = 0;
    chart_owned = 0;
}

void GDWChart::set_screen_pos(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    target = DRect{left, top, right - left, bottom - top};
    screen = DRect{left, top, int32_t(zoom(uint32_t(std::max(0, right - left)))),
                   int32_t(zoom(uint32_t(std::max(0, bottom - top))))};
}

ResultCode GDWChart::chart_render(xls_sheet_t* s, ICanvas* c, const rect_t& rect, int32_t index) {
    (void)index;
    set_screen_pos(rect.left, rect.top, rect.right, rect.bottom);
    canvas = c;
    projection.canvas = c;
    if (!c)
        return kErrMissingObject;
    OSTX_TRY(c->SetTextAnchorPoint(kAnchorBottom));
    sheet = s;
    if (rect.left == rect.right || rect.top == rect.bottom)
        return kResultOk;
    clear_chart();
    DRGBValue white{0, 255, 255, 255};
    unsigned short solid = 1, none = 0;
    OSTX_TRY(c->SetForegroundColor(&white));
    OSTX_TRY(c->SetBrush(&solid, &none));
    // Right and bottom are the last pixels of the chart's area.
    DRect area{rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1};
    return c->FillRect(&area, 0);
}
