// The chart renderer: draws one chart of a workbook onto a canvas, for the grid (a chart sheet
// or an embedded chart shown in place of the cells) and, later, for slides. This first form
// keeps the renderer's record, its life cycle and the settings its owners give it, and draws a
// chart's area as a white rectangle.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/chart-model.h"
#include "sheet/core/xls-expr-pos.h"

#include <cstdint>

class ICanvas;
class IZuvFontManager;
struct xls_locale;
struct xls_sheet_t;

/// The oblique or orthographic projection that 3-D charts are drawn through.
struct D3DCanvas {
    ICanvas* canvas = nullptr;
    double dx = 0;
    double dy = 0;
    int32_t z_offset = 0;

    D3DCanvas() { set_oblique_projection(0); }
    /// dx = sin(angle) / divisor, dy = cos(angle) / divisor.
    void set_projection(double angle, int32_t z, double divisor);
    /// 30 degrees, divisor 2.
    void set_oblique_projection(int32_t z);
    /// 0 degrees, divisor 4.
    void set_orthographic_projection(int32_t z);
};

class GDWChart {
public:
    xls_sheet_t* sheet = nullptr;
    const xls_locale* locale = nullptr;
    gdw_chart_t chart{};
    uint8_t chart_owned = 0;
    DRect plot{};
    DRect inner{};
    DRect screen{};
    DRect target{};
    ICanvas* canvas = nullptr;
    IZuvFontManager* font_manager = nullptr;
    uint8_t chart_loaded = 0;
    uint32_t zoom_percent = 100;
    uint32_t vertical_dpi = 72;
    int32_t value_offset = 0;
    int32_t category_offset = 0;
    double category_scale = 1.0;
    double value_scale = 1.0;
    double axis0_min = 0, axis1_min = 0, axis0_max = 0, axis1_max = 0;
    double axis0_major = 0, axis1_major = 0;
    int32_t depth = 0;
    D3DCanvas projection;
    uint16_t label_counter = 0;
    uint32_t min_zoom = 67;
    gdw_chart_callbacks callbacks{};
    uint32_t title_size = 0;
    uint32_t axis_title_size = 0;
    uint32_t label_fit_size = 0;
    uint32_t axis_label_size = 0;

    GDWChart() = default;
    ~GDWChart() { clear_chart(); }
    GDWChart(const GDWChart&) = delete;
    GDWChart& operator=(const GDWChart&) = delete;

    void initialize(const xls_locale* l) { locale = l; }
    void set_callbacks(const gdw_chart_callbacks& c) { callbacks = c; }
    void set_zoom_percentage(uint32_t z) { zoom_percent = z; }
    void set_vertical_dpi(uint32_t d) { vertical_dpi = d; }
    void set_min_zoom_percent(uint32_t m) { min_zoom = m; }
    void set_font_manager(IZuvFontManager* m) { font_manager = m; }
    /// v x zoom / 100.
    uint32_t zoom(uint32_t v) const { return uint32_t(uint64_t(v) * zoom_percent / 100); }
    /// Frees a loaded chart when the renderer owns it; afterwards nothing is loaded.
    void clear_chart();
    /// The target rectangle (left, top, right, bottom) and its size at the current zoom.
    void set_screen_pos(int32_t left, int32_t top, int32_t right, int32_t bottom);

    /// Draws chart `index` of the sheet (-1: the chart sheet's own) into rect (left, top,
    /// right, bottom, inclusive). An empty rectangle draws nothing. This form paints the
    /// chart's area white: the series, axes and titles come with the chart layout.
    OSTX_NODISCARD ResultCode chart_render(xls_sheet_t* sheet, ICanvas* canvas, const rect_t& rect,
                                           int32_t index);
};
