// The chart model: one gdw_chart_t per chart of a workbook (embedded or a chart sheet), with its
// axes, its series (cached values and the formulas that link them to cells), the formats of the
// plot area, chart area and series, and the title. File readers fill it, the chart builders make
// and edit it from a cell range, writers store it and the renderer draws it. Every list is an
// xls_array allocating through the workbook's pool.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstdint>

struct xls_pool;
struct xls_sheet_t;

/// The chart types the user chooses from (and the edit journal names), 0 to 18.
enum gdw_chart_type_t : uint32_t {
    GDW_CHART_PIE = 0,
    GDW_CHART_PIE_3D = 1,
    GDW_CHART_COLUMN_CLUSTERED = 2,
    GDW_CHART_COLUMN_CLUSTERED_3D = 3,
    GDW_CHART_COLUMN_STACKED = 4,
    GDW_CHART_COLUMN_STACKED_3D = 5,
    GDW_CHART_COLUMN_STACKED_100 = 6,
    GDW_CHART_COLUMN_STACKED_100_3D = 7,
    GDW_CHART_BAR_CLUSTERED = 8,
    GDW_CHART_BAR_CLUSTERED_3D = 9,
    GDW_CHART_BAR_STACKED = 10,
    GDW_CHART_BAR_STACKED_3D = 11,
    GDW_CHART_BAR_STACKED_100 = 12,
    GDW_CHART_BAR_STACKED_100_3D = 13,
    GDW_CHART_LINE = 14,
    GDW_CHART_LINE_STACKED = 15,
    GDW_CHART_STOCK_HLC = 16,
    GDW_CHART_STOCK_OHLC = 17,
    GDW_CHART_SCATTER = 18,
};

/// Chart families: the kind of a gdw_chart_t. Area charts come only from files.
enum : uint32_t {
    GDW_CHART_FAMILY_PIE = 0,
    GDW_CHART_FAMILY_BAR = 1,
    GDW_CHART_FAMILY_SCATTER = 2,
    GDW_CHART_FAMILY_LINE = 3,
    GDW_CHART_FAMILY_AREA = 4,
    // 5: a family the package reader keeps apart and does not draw.
    /// Radar (filled or not) and surface charts come only from files; the renderer draws their
    /// frame and title, not their plot.
    GDW_CHART_FAMILY_RADAR = 6,
    GDW_CHART_FAMILY_SURFACE = 7,
};

/// What one value list or linked formula of a series means. Readers may also keep cached
/// bubble sizes under role 2; nothing draws them.
enum gdw_chart_value_role_t : uint16_t {
    GDW_CHART_ROLE_VALUES = 0,
    GDW_CHART_ROLE_CATEGORIES = 1,
    GDW_CHART_ROLE_SERIES_NAME = 2,
};

/// gdw_chart_t::flags.
enum : uint8_t {
    GDW_CHART_STACKED = 0x01,
    GDW_CHART_PERCENT = 0x02,
    GDW_CHART_3D = 0x04,
    GDW_CHART_HORIZONTAL = 0x08,
    GDW_CHART_STOCK = 0x10,
    GDW_CHART_VARY_COLORS = 0x20,
    GDW_CHART_VALUES_FIXED = 0x40,
};

/// gdw_chart_t::legend_position: where the legend stands (c:legendPos), or none.
enum : uint8_t {
    GDW_LEGEND_NONE = 0,
    GDW_LEGEND_RIGHT = 1,
    GDW_LEGEND_LEFT = 2,
    GDW_LEGEND_TOP = 3,
    GDW_LEGEND_BOTTOM = 4,
    GDW_LEGEND_TOP_RIGHT = 5,
};

/// Axis ids; only the category and value axes are drawn.
enum : uint32_t { GDW_AXIS_CATEGORY = 0, GDW_AXIS_VALUE = 1, GDW_AXIS_SERIES = 2 };

struct gdw_chart_area_format_t {
    int16_t pattern;   ///< the file's fill pattern code, kept
    int32_t fill_kind; ///< 0 none, 1 automatic, 2 fore colour; others drawn solid
    DRGBValue fore;
    DRGBValue back; ///< kept
    int16_t point;  ///< the data point, -1 for the whole series
    uint8_t flags;  ///< bit 0 automatic colour, bit 1 made from the chart style
};

struct gdw_chart_line_format_t {
    uint16_t weight; ///< 0 hairline, 1 single, 2 double, 3 triple
    int32_t pattern; ///< 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none
    DRGBValue colour;
    int16_t point; ///< -1 for the whole series
    uint8_t flags; ///< bit 0 automatic, bit 1 made from the chart style
};

struct gdw_chart_marker_format_t {
    int32_t type; ///< 0 none, 1 square ... 8 circle, 9 plus
    int32_t size; ///< twentieths of a point
    uint8_t automatic;
    int16_t point; ///< -1 for the whole series
    DRGBValue fore;
    DRGBValue back; ///< kept
    uint8_t flags;  ///< bit 0 made from the chart style
};

/// A title or label. The text is drawn black whatever colour the file gave.
struct gdw_chart_text_t {
    DRGBValue colour;
    uint16_t* text;     ///< zero-terminated UTF-16, owned; null for none
    uint32_t alignment; ///< kept from the file
    uint16_t flags;     ///< 0x10 automatic text, 0x04 it shows a category
    uint8_t linked;     ///< 1 when link holds a formula
    xls_packed_expr_t link;
};

/// gdw_chart_text_t::flags.
enum : uint16_t { GDW_CHART_TEXT_SHOWS_CATEGORY = 0x04, GDW_CHART_TEXT_AUTOMATIC = 0x10 };

struct gdw_chart_axis_t {
    uint32_t id;
    uint8_t display; ///< bit 0 major grid, bit 1 minor grid, bit 2 axis line
    gdw_chart_line_format_t line;
    uint8_t scale_flags; ///< bits 0-4 automatic min/max/minor/major/crossing, 5 log, 6 reversed
    double minimum;
    double maximum;
    double minor_unit;
    double major_unit;
    double crossing;
    uint8_t ticks; ///< bits 0-1 minor in/out, 2-3 major in/out, 4 labels shown
    gdw_chart_text_t title;
    uint32_t value_type;     ///< 0 unknown, 1 whole numbers, 2 real numbers, 3 categories
    uint16_t* number_format; ///< owned, or null
};

/// One cached value list of a series.
struct gdw_chart_data_t {
    uint16_t role;    ///< a gdw_chart_value_role_t
    xls_array values; ///< of xls_basic_value_t
};

/// Expression slots of a series: values, series name, categories, then five more that readers
/// may fill. The present flags are ordered values, categories, series name, then the rest.
constexpr int kChartSeriesExprs = 8;

struct gdw_chart_series_t {
    uint32_t index;
    xls_array area_formats;   ///< of gdw_chart_area_format_t
    xls_array line_formats;   ///< of gdw_chart_line_format_t
    xls_array marker_formats; ///< of gdw_chart_marker_format_t
    int32_t connect;
    uint32_t legend_flags;
    xls_array data; ///< of gdw_chart_data_t, at most one per role
    gdw_chart_text_t title;
    xls_packed_expr_t exprs[kChartSeriesExprs];
    uint8_t category_text;
    uint8_t expr_present[kChartSeriesExprs];
};

struct gdw_chart_t {
    uint32_t kind;
    int16_t overlap;
    int16_t gap;
    uint16_t pie_flags;
    uint16_t explode;
    gdw_chart_area_format_t plot_fill;
    gdw_chart_line_format_t plot_border;
    gdw_chart_area_format_t legend_fill;
    gdw_chart_line_format_t legend_border;
    uint8_t up_down_bars;
    uint16_t up_down_gap;
    gdw_chart_area_format_t up_down_fill;
    gdw_chart_line_format_t up_down_border;
    uint16_t rotation;
    uint16_t elevation;
    uint16_t distance;
    uint16_t height;
    uint16_t depth;
    uint16_t depth_gap;
    uint8_t flags_3d;
    gdw_chart_line_format_t high_low_lines;
    gdw_chart_line_format_t default_line;
    gdw_chart_area_format_t default_area;
    gdw_chart_marker_format_t default_marker;
    uint8_t flags;
    xls_sheet_t* sheet; ///< the owning sheet, not owned
    xls_array axes;     ///< of gdw_chart_axis_t
    xls_array series;   ///< of gdw_chart_series_t, in drawing order
    gdw_chart_text_t title;
    int32_t blank_cells; ///< 0 gap, 1 connect, 2 zero
    gdw_chart_area_format_t chart_fill;
    uint32_t placement[9]; ///< the anchor in its sheet, copied in by the package chart cache
    // Package charts: the chart style a part names (c:style). Its formats come from the engine's
    // style tables, which the part reader cannot reach: style_pending stays set until whoever
    // hands the chart to the engine has applied them.
    uint32_t style;
    uint8_t style_pending;
    // Package charts (binary charts leave these 0): the legend's place, and the plot area's
    // manual layout (left, top, width and height as fractions of the chart's area) when
    // plot_layout_set is 1.
    uint8_t legend_position;
    uint8_t plot_layout_set;
    double plot_layout[4];
};

/// How the chart code reaches colours and the date system of the workbook it draws for.
struct gdw_chart_callbacks {
    void* context;
    ResultCode (*get_theme_color)(void* context, const char* name, DRGBValue* out);
    ResultCode (*get_index_color)(void* context, uint32_t index, DRGBValue* out);
    int (*use_xls_1904_dates)(void* context);
};

/// A request to create or change a chart from a cell range; borrowed, its texts are copied.
struct gdw_xls_write_chart_data_t {
    int32_t family;
    uint8_t options; ///< bit 0 stacked, 1 horizontal, 2 100 percent, 3 3-D
    uint8_t stock;   ///< 0 none, 1 high-low-close, 2 open-high-low-close
    xls_range_ref_t range;
    const uint16_t* chart_title;
    const uint16_t* x_axis_title;
    const uint16_t* y_axis_title;
    int32_t series_in_columns;
    const uint16_t* const* series_titles;
    uint16_t series_count;
    uint8_t flags;
    /// The name of a new chart sheet (the first 31 units are used), or null for a generated one.
    const uint16_t* sheet_name;
};

// ---- Chart types ----

uint32_t gdw_chart_type_to_chart_family(gdw_chart_type_t type);
bool gdw_chart_type_is_stacked(gdw_chart_type_t type);
bool gdw_chart_type_is_horizontal(gdw_chart_type_t type);
bool gdw_chart_type_is_percentage(gdw_chart_type_t type);
bool gdw_chart_type_is_3d(gdw_chart_type_t type);
/// 0 none, 1 high-low-close, 2 open-high-low-close.
int gdw_chart_type_stock_chart(gdw_chart_type_t type);

// ---- Life cycle ----

/// Clears the record and sets up empty axis and series lists on the pool's allocator, a white
/// plot area and automatic default series formats.
void gdw_chart_init(gdw_chart_t* chart, const xls_pool* pool);
/// Frees everything the chart owns (not the record). A null chart is ignored.
void xls_free_chart(gdw_chart_t* chart);
/// Frees the text and, when linked, its formula.
void gdw_chart_free_text(gdw_chart_text_t* text);
void init_chart_series(gdw_chart_series_t* series, const xls_pool* pool);
void free_chart_series(gdw_chart_series_t* series);
void init_chart_axis(gdw_chart_axis_t* axis);
/// Appends a new axis with the id; kErrNoMemory or kErrFailed from the list.
OSTX_NODISCARD ResultCode add_default_axis(gdw_chart_t* chart, uint32_t id);

// ---- Searches (absence is a null answer) ----

gdw_chart_series_t* gdw_chart_get_series(gdw_chart_t* chart, uint32_t index);
gdw_chart_axis_t* gdw_chart_get_axis(gdw_chart_t* chart, uint16_t id);
/// The first axis of that id whose display byte shares a bit with bits.
gdw_chart_axis_t* find_axis_from_type(gdw_chart_t* chart, uint32_t type, uint8_t bits);
gdw_chart_data_t* find_data_from_role(gdw_chart_series_t* series, uint16_t role);
/// Appends an empty value list of that role; null when the list cannot grow.
gdw_chart_data_t* add_data_role(gdw_chart_series_t* series, uint16_t role);
/// The linked formula of role 0, 1 or 2 when present, else null.
xls_packed_expr_t* gdw_chart_get_series_expr(gdw_chart_series_t* series, uint16_t role);
/// The formula slot of role 0, 1 or 2 whether present or not, with its present flag in
/// *present; null (and *present untouched) for another role.
xls_packed_expr_t* gdw_chart_series_expr_slot(gdw_chart_series_t* series, uint16_t role,
                                              uint8_t** present);

// ---- Formats ----

/// Overwrites the series' area format for the same point, or inserts a copy (at the front for
/// the whole series, else at the end). 0, or the insertion's failure.
OSTX_NODISCARD ResultCode gdw_chart_add_area_format_to_series(
    gdw_chart_series_t* series, const gdw_chart_area_format_t* format);
/// Role 2 drops the series name; another role drops that value list.
void erase_series_contents(gdw_chart_t* chart, gdw_chart_series_t* series, uint16_t role);
/// The format of one point: the chart's default when the series has none of that kind, else
/// the entry for the point, else the series' first entry.
const gdw_chart_area_format_t* find_area_format_for_point(const gdw_chart_t* chart,
                                                          const gdw_chart_series_t* series,
                                                          int16_t point);
const gdw_chart_line_format_t* find_line_format_for_point(const gdw_chart_t* chart,
                                                          const gdw_chart_series_t* series,
                                                          int16_t point);
const gdw_chart_marker_format_t* find_marker_format_for_point(const gdw_chart_t* chart,
                                                              const gdw_chart_series_t* series,
                                                              int16_t point);
