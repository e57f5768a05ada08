// The chart renderer: draws one chart of a workbook onto a canvas, for the grid (a chart sheet
// or an embedded chart shown in place of the cells) and for charts that slides embed. The work
// is split by what it does: the record, its primitives and the entry points (chart-render.cpp),
// fonts and texts (chart-text.cpp), layout and axis scaling (chart-layout.cpp), frame, axes and
// titles (chart-axes.cpp) and the series of each chart family (chart-series.cpp).
//
// A chart comes from a file or a presentation as it stands, so every number in it may be
// anything: coordinates are clamped into 32 bits, divisions check their divisors, and loops over
// ticks, grid lines and labels stop after about one pass per pixel of their axis. A damaged chart
// draws what it can and the call returns.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/formats/xlx-charts.h"

#include <cstdint>

class ICanvas;
class IZuvFontManager;
struct xls_locale;
struct xls_pool;
struct xls_sheet_t;

/// The oblique or orthographic projection that 3-D charts are drawn through. A point (x, y) at
/// depth z lands on (x + (z + z_offset) dx, y - (z + z_offset) dy). Every operation does
/// nothing without a canvas.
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

    void project_point(int32_t x, int32_t y, int32_t z, DPoint* out) const;
    void draw_line(DPoint p1, DPoint p2, int32_t z1, int32_t z2);
    /// The face through (x, y, z) w wide, h high and d deep: d = 0 the front face, h = 0 a
    /// horizontal face, w = 0 a vertical side face.
    void draw_rectangle(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d);
    void fill_rectangle(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d);
    /// Faces: 0x02 front, 0x01 top, 0x04 right side.
    void draw_box(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d, uint32_t faces);
    /// The front in the current colour, top and side in its shade; the colour is restored.
    void fill_box(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d, uint32_t faces);
    /// current = the canvas's foreground colour, shade = three quarters of it.
    void get_shade_color(DRGBValue* shade, DRGBValue* current);
    void draw_pie(DRect rect, double a, double b);
    void fill_pie(DRect rect, double a, double b);
    static DRect normalize_rect(DRect rect);

private:
    void render_pie(DRect rect, double a, double b, bool filled);
    void rectangle_points(DPoint p, int32_t z, int32_t w, int32_t h, int32_t d,
                          DPoint out[4]) const;
};

/// What the presentation engine hands gdw_xlx_render_chart.
struct gdw_chart_draw_params {
    gdw_chart_callbacks callbacks;
    uint32_t zoom;
    uint32_t min_zoom;
    uint32_t vertical_dpi;
    int32_t x, y;
    int32_t width, height;
    IZuvFontManager* font_manager;
};

/// Axis positions: the back pass (walls, floor, grid lines) and the front pass (axis lines,
/// ticks, labels, titles).
enum gdw_chart_position_t : uint32_t { GDW_CHART_BACK = 0, GDW_CHART_FRONT = 1 };

/// Label texts are cut to this many UTF-16 units.
constexpr uint32_t kChartLabelMax = 255;

class GDWChart {
public:
    xls_sheet_t* sheet = nullptr;
    const xls_locale* locale = nullptr;
    gdw_chart_t chart{};
    uint8_t chart_owned = 0;
    DRect plot{};
    DRect inner{};
    DRect screen{};
    /// The screen less the legend's band: what the plot and its labels are laid out in.
    DRect body{};
    /// The legend's box, empty when none is drawn.
    DRect legend{};
    uint32_t legend_size = 10;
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
    uint32_t label_fit_size = 9;
    uint32_t axis_label_size = 8;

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

    // ---- Entry points ----

    /// Draws chart `index` of the sheet (-1: the chart sheet's own) into rect (left, top,
    /// right, bottom): reads it, re-reads its values, lays it out, fills the rectangle white
    /// and draws. An empty rectangle draws nothing and answers 0.
    OSTX_NODISCARD ResultCode chart_render(xls_sheet_t* sheet, ICanvas* canvas, const rect_t& rect,
                                           int32_t index);
    /// Draws a chart record in memory into rect (left, top, right, bottom); the record's lists
    /// stay the caller's. No background is filled, the values are drawn as they are.
    OSTX_NODISCARD ResultCode chart_render(const gdw_chart_t* chart, ICanvas* canvas,
                                           const rect_t& rect);
    /// Frame, data by family, title.
    void render_current_chart();

    // ---- Pens, brushes, colours, markers ----

    void set_brush_from_area_format(const gdw_chart_area_format_t* format, bool use_default);
    void set_pen_from_line_format(const gdw_chart_line_format_t* format);
    void get_series_area_color(const gdw_chart_series_t* series, uint32_t s, uint32_t p,
                               DRGBValue* out);
    void get_series_line_color(const gdw_chart_series_t* series, uint32_t s, uint32_t p,
                               DRGBValue* out);
    void get_marker_color(const gdw_chart_marker_format_t* format, const gdw_chart_series_t* series,
                          uint32_t s, uint32_t p, DRGBValue* out);
    void set_brush_from_series(const gdw_chart_series_t* series, uint32_t s, uint32_t p);
    void set_pen_from_series(const gdw_chart_series_t* series, uint32_t s, uint32_t p);
    void set_pen_from_series_area(gdw_chart_series_t* series, uint32_t s, uint32_t p);
    void get_auto_marker_format(const gdw_chart_series_t* series, uint32_t s,
                                gdw_chart_marker_format_t* out);
    void draw_marker(const gdw_chart_series_t* series, uint32_t s, uint32_t p, DPoint point);

    // ---- Fonts and texts (UTF-16, zero-terminated or counted) ----

    OSTX_NODISCARD ResultCode set_font(uint32_t size, bool bold, uint32_t charset = 1);
    /// Ascent + descent + 1 of the current font; 0 when the canvas cannot say.
    int32_t pixel_font_height();
    OSTX_NODISCARD ResultCode get_font_size_to_fit(const uint16_t* text, uint32_t start,
                                                   uint32_t min, int32_t max_width,
                                                   int32_t max_height, uint32_t* size);
    void draw_string(const uint16_t* text, uint32_t length, DRGBValue colour, int32_t x, int32_t y,
                     uint32_t size, bool bold);
    void draw_string_aligned(const uint16_t* text, DPoint point, uint32_t size, int halign,
                             int valign, int32_t max_width);
    void draw_string_vertical(const uint16_t* text, DPoint point, uint32_t size, int valign,
                              int32_t max_height);
    /// Width of the text in the current font; 0 on failure.
    OSTX_NODISCARD ResultCode text_width(const uint16_t* text, uint32_t length, int32_t* width);

    // ---- Layout and axis scaling ----

    OSTX_NODISCARD ResultCode setup_display();
    void set_screen_pos(int32_t left, int32_t top, int32_t right, int32_t bottom);
    OSTX_NODISCARD ResultCode calculate_chart_rects();
    OSTX_NODISCARD ResultCode adjust_chart_rect_for_axis_titles(uint32_t axis);
    void calc_chart_depth();
    void recalc_chart_scales();
    void get_axis_range(uint32_t id, double* scale, double* min, double* max, double* major);
    void get_axis_limits(uint32_t id, double* min, double* max);
    double axis_tick_rounding(gdw_chart_axis_t* axis, double value, double range);
    double get_axis_major_tick_inc(gdw_chart_axis_t* axis, double range);
    uint32_t axis_value_type(gdw_chart_axis_t* axis);
    bool is_horizontal_axis(uint32_t id) const;
    bool is_category_axis(uint32_t id);
    double get_value(uint32_t s, uint32_t p, uint16_t role);
    double sum_series_vals(uint32_t last, uint16_t role, uint32_t p);
    double sum_all_values();
    bool positive_values_only() const;
    bool has_data_to_draw() const;
    /// Writes at most kChartLabelMax units and a terminator into text (kChartLabelMax + 1).
    void get_axis_label(const gdw_chart_series_t* series, uint32_t axis, double v, uint16_t* text);
    void get_value_label(const gdw_chart_series_t* series, uint32_t axis_id,
                         const xls_basic_value_t* value, double v, uint32_t size, uint16_t* text);
    /// A malloc copy of the title's text (null for none) in *out, which the caller frees.
    OSTX_NODISCARD ResultCode get_str_from_chart_text(const gdw_chart_text_t* title,
                                                      uint16_t** out);
    OSTX_NODISCARD ResultCode get_label_width(const gdw_chart_series_t* series, uint32_t axis,
                                              double v, int32_t* width);
    OSTX_NODISCARD ResultCode max_vertical_axis_label_width(int32_t* width);
    OSTX_NODISCARD ResultCode calculate_axis_font_size(uint32_t axis);

    // ---- Frame, axes and titles ----

    void draw_chart_frame();
    void draw_chart_axes(gdw_chart_position_t position);
    void draw_axis_line(gdw_chart_axis_t* axis, gdw_chart_position_t position);
    void draw_grid_lines(gdw_chart_axis_t* axis);
    void get_axis_points(const gdw_chart_axis_t* axis, DPoint* p1, DPoint* p2, bool at_zero) const;
    void draw_ticks(DPoint p1, DPoint p2, double min, double max, double step, int32_t length,
                    int32_t offset);
    void draw_axis_labels(gdw_chart_axis_t* axis, DPoint p1, DPoint p2, double min, double max,
                          double step);
    void draw_label(uint32_t axis, double v, DPoint point, DRect clip, uint32_t number);
    void draw_chart_title();
    /// What the legend lists: the points of the first series for a pie, else the series.
    uint32_t legend_entry_count() const;
    /// Writes the entry's text (at most kChartLabelMax units and a terminator) and key colour.
    void legend_entry(uint32_t i, uint16_t* text, DRGBValue* colour);
    /// Places the legend's entries in `area` row by row (one a row when `stacked`), drawing
    /// them when `draw`; gives back the width and height they took.
    void place_legend_entries(DRect area, bool stacked, bool draw, int32_t* width, int32_t* height);
    /// Sets `legend` from the chart's legend position and `body` to the rest of the screen.
    OSTX_NODISCARD ResultCode layout_legend();
    void draw_legend();
    /// Clips to the plot area (widened for 3-D) and gives back the clip it replaced.
    void set_plot_area_clip_rect(DRect* saved);

    // ---- Series ----

    void render_pie_chart();
    /// One flat slice from start to end (radians clockwise from three o'clock) of the ellipse
    /// in area, from the edge point `from` to `to`, filled as one polygon, outlined only when
    /// its line format asks for it.
    void draw_pie_slice(const gdw_chart_series_t* series, uint32_t p, DRect area, double start,
                        double end, DPoint from, DPoint to);
    /// The pixel of the ellipse in area at angle (radians clockwise from three o'clock).
    static DPoint pie_point(DRect area, double angle);
    void render_bar_chart();
    void render_line_chart();
    void render_area_chart();
    void render_scatter_chart();
    void draw_bars();
    void draw_stacked_bars();
    void draw_lines();
    void draw_stock_bars();
    void draw_areas();
    DRect scale_bar(uint32_t s, uint32_t p);
    void draw_bar(uint32_t s, uint32_t p, const gdw_chart_series_t* series, DRect rect,
                  bool hidden_face);
    int32_t bar_chart_z_depth() const;
    int32_t bar_chart_z_offset() const;
    DPoint scale_chart_point(double v, uint32_t p) const;

    // ---- Helpers over the record ----

    uint32_t series_count() const { return chart.series.count; }
    gdw_chart_series_t* series_at(uint32_t s) const;
    /// The value list of a role, null when the series has none.
    static const xls_array* values_of(const gdw_chart_series_t* series, uint16_t role);
    bool is_3d() const { return (chart.flags & GDW_CHART_3D) != 0; }
    bool is_horizontal() const { return (chart.flags & GDW_CHART_HORIZONTAL) != 0; }
    bool is_stacked() const { return (chart.flags & GDW_CHART_STACKED) != 0; }
    bool is_percent() const { return (chart.flags & GDW_CHART_PERCENT) != 0; }
};

/// Reads a chart part that a presentation hands over through `source` (gdw_xlx_get_chart_file_sgw)
/// and draws it into params' rectangle on canvas with params' callbacks, zooms and font manager.
/// A read failure is answered as it stands; the chart read is freed whatever the drawing gave,
/// and the answer is the drawing's.
OSTX_NODISCARD ResultCode gdw_xlx_render_chart(ICanvas* canvas, gdw_chart_read_callback source,
                                               void* context, const xls_pool* pool,
                                               const gdw_chart_draw_params* params);
