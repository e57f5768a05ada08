/*
 * Sets up, searches, edits and frees the in-memory records of a chart, and answers what a chart
 * type means from one table. A chart is initialised first, then axes, series and value lists are
 * appended to it. Freeing walks the same tree from the leaves up, because a list knows the size of
 * its elements but not what they own. The lists hold a pointer to the pool's allocator, so the
 * pool must outlive the chart, while title texts and axis number formats are released with free
 * and must be allocated to match.
 */
#include "sheet/core/workbook/chart-model.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdlib>
#include <cstring>

namespace {

/// One row of the chart-type table: family, then the option columns.
struct ChartTypeRow {
    uint8_t family;
    bool stacked;
    bool horizontal;
    bool percentage;
    bool threeD;
    // Which stock layout a line-family type has; the two stock rows differ from the plain line row
    // in this column alone.
    uint8_t stock;
};

// Indexed by the gdw_chart_type_t value, so the rows must keep the order of that enum. Type 13,
// for example, reads the last bar row: stacked, horizontal, percentage and 3-D all set.
constexpr ChartTypeRow kChartTypes[] = {
    {GDW_CHART_FAMILY_PIE, false, false, false, false, 0},     // pie
    {GDW_CHART_FAMILY_PIE, false, false, false, true, 0},      // 3-D pie
    {GDW_CHART_FAMILY_BAR, false, false, false, false, 0},     // clustered column
    {GDW_CHART_FAMILY_BAR, false, false, false, true, 0},      // 3-D clustered column
    {GDW_CHART_FAMILY_BAR, true, false, false, false, 0},      // stacked column
    {GDW_CHART_FAMILY_BAR, true, false, false, true, 0},       // 3-D stacked column
    {GDW_CHART_FAMILY_BAR, true, false, true, false, 0},       // 100% stacked column
    {GDW_CHART_FAMILY_BAR, true, false, true, true, 0},        // 3-D 100% stacked column
    {GDW_CHART_FAMILY_BAR, false, true, false, false, 0},      // clustered bar
    {GDW_CHART_FAMILY_BAR, false, true, false, true, 0},       // 3-D clustered bar
    {GDW_CHART_FAMILY_BAR, true, true, false, false, 0},       // stacked bar
    {GDW_CHART_FAMILY_BAR, true, true, false, true, 0},        // 3-D stacked bar
    {GDW_CHART_FAMILY_BAR, true, true, true, false, 0},        // 100% stacked bar
    {GDW_CHART_FAMILY_BAR, true, true, true, true, 0},         // 3-D 100% stacked bar
    {GDW_CHART_FAMILY_LINE, false, false, false, false, 0},    // line
    {GDW_CHART_FAMILY_LINE, true, false, false, false, 0},     // stacked line
    {GDW_CHART_FAMILY_LINE, false, false, false, false, 1},    // high-low-close stock
    {GDW_CHART_FAMILY_LINE, false, false, false, false, 2},    // open-high-low-close stock
    {GDW_CHART_FAMILY_SCATTER, false, false, false, false, 0}, // scatter
};

/// Unknown types read as family 0 with no options.
const ChartTypeRow& RowOf(gdw_chart_type_t type) {
    static constexpr ChartTypeRow kUnknown = {GDW_CHART_FAMILY_PIE, false, false, false, false, 0};
    // The bound comes from the table itself: 19 rows serve types 0 to 18, and 19 or more gets the
    // fallback instead of a read past the end.
    return type < sizeof kChartTypes / sizeof kChartTypes[0] ? kChartTypes[type] : kUnknown;
}

void InitArray(xls_array* array, const zuv_mem* mem, uint32_t elementSize, uint32_t stepsPerBlock) {
    // Overwrites whatever the record held without freeing it, so a list in use must be freed
    // first. No memory is taken here, and the allocator is kept by pointer.
    std::memset(array, 0, sizeof *array);
    array->mem = mem;
    array->element_size = elementSize;
    array->steps_per_block = stepsPerBlock;
}

// The cast is unchecked: T must be the type whose size the list was given in InitArray.
template <typename T> T* At(const xls_array* array, uint32_t index) {
    return static_cast<T*>(xls_array_access(array, index));
}

void FreeValues(xls_array* values) {
    // A value can own memory of its own, which freeing the list alone would not release.
    for (uint32_t i = 0; i < values->count; ++i)
        xls_free_basic_value(At<xls_basic_value_t>(values, i));
    xls_array_free(values);
}

void FreeAxis(gdw_chart_axis_t* axis) {
    gdw_chart_free_text(&axis->title);
    std::free(axis->number_format);
    axis->number_format = nullptr;
}

/// Slot of the expression array, and of the present flags, for roles 0 to 2 (the two orders
/// differ: expressions hold the name second, flags hold the categories second).
constexpr int kExprSlotOfRole[] = {0, 2, 1};
// Categories (role 1) use flag 1 but expression slot 2, and the series name (role 2) uses flag 2
// but slot 1, so one index must not serve both arrays.
constexpr int kFlagSlotOfRole[] = {0, 1, 2};

// With entries for points -1 and 3, point 3 gets its own entry and point 5 gets the one for -1,
// because that stands first. The answer points into the list or at the fallback and is not the
// caller's to free.
template <typename Format>
const Format* FormatForPoint(const xls_array* list, const Format* fallback, int16_t point) {
    if (list->count == 0)
        return fallback;
    for (uint32_t i = 0; i < list->count; ++i) {
        const Format* format = At<Format>(list, i);
        if (format->point == point)
            return format;
    }
    return At<Format>(list, 0);
}

} // namespace

uint32_t gdw_chart_type_to_chart_family(gdw_chart_type_t type) {
    return RowOf(type).family;
}
bool gdw_chart_type_is_stacked(gdw_chart_type_t type) {
    return RowOf(type).stacked;
}
bool gdw_chart_type_is_horizontal(gdw_chart_type_t type) {
    return RowOf(type).horizontal;
}
bool gdw_chart_type_is_percentage(gdw_chart_type_t type) {
    return RowOf(type).percentage;
}
bool gdw_chart_type_is_3d(gdw_chart_type_t type) {
    return RowOf(type).threeD;
}
int gdw_chart_type_stock_chart(gdw_chart_type_t type) {
    return RowOf(type).stock;
}

// Any earlier contents are overwritten, not released, so a used chart goes through xls_free_chart
// first. The kind is left 0, which is the pie family, until the caller sets it.
void gdw_chart_init(gdw_chart_t* chart, const xls_pool* pool) {
    std::memset(chart, 0, sizeof *chart);
    InitArray(&chart->axes, &pool->mem, sizeof(gdw_chart_axis_t), 1);
    InitArray(&chart->series, &pool->mem, sizeof(gdw_chart_series_t), 1);
    chart->plot_fill.fore = DRGBValue{0, 255, 255, 255};
    chart->default_line.flags = 1;
    chart->default_area.flags = 1;
    // Fill kind 2 paints with the fore colour, while flag bit 0 still marks that colour as
    // automatic.
    chart->default_area.fill_kind = 2;
    chart->default_marker.automatic = 1;
}

// Both the text pointer and the linked flag are reset, so a second call on the same record finds
// nothing to free.
void gdw_chart_free_text(gdw_chart_text_t* text) {
    std::free(text->text);
    text->text = nullptr;
    if (text->linked) {
        expr_free(&text->link, 1);
        text->linked = 0;
    }
}

// The formats' lists and the data list start empty, and zeroed present flags mean that no
// expression slot holds a formula yet.
void init_chart_series(gdw_chart_series_t* series, const xls_pool* pool) {
    std::memset(series, 0, sizeof *series);
    InitArray(&series->area_formats, &pool->mem, sizeof(gdw_chart_area_format_t), 0);
    InitArray(&series->line_formats, &pool->mem, sizeof(gdw_chart_line_format_t), 0);
    InitArray(&series->marker_formats, &pool->mem, sizeof(gdw_chart_marker_format_t), 0);
    InitArray(&series->data, &pool->mem, sizeof(gdw_chart_data_t), 1);
}

void free_chart_series(gdw_chart_series_t* series) {
    gdw_chart_free_text(&series->title);
    for (int i = 0; i < kChartSeriesExprs; ++i) {
        if (series->expr_present[i]) {
            // The flag order names the categories second, the expression order the name.
            const int slot = i < 3 ? kExprSlotOfRole[i] : i;
            // Flag 1 (categories) leads to slot 2 and flag 2 (name) to slot 1; from 3 on the two
            // orders agree. Using i directly would free the wrong formula when just one of the two
            // is present.
            expr_free(&series->exprs[slot], 1);
            series->expr_present[i] = 0;
        }
    }
    // The value lists are nested inside the data list and must go before it. The format records
    // own nothing, so their lists are freed as they are.
    for (uint32_t i = 0; i < series->data.count; ++i)
        FreeValues(&At<gdw_chart_data_t>(&series->data, i)->values);
    xls_array_free(&series->area_formats);
    xls_array_free(&series->line_formats);
    xls_array_free(&series->marker_formats);
    xls_array_free(&series->data);
}

// The sheet pointer is left alone because the chart does not own it.
void xls_free_chart(gdw_chart_t* chart) {
    if (chart == nullptr)
        return;
    for (uint32_t i = 0; i < chart->axes.count; ++i)
        FreeAxis(At<gdw_chart_axis_t>(&chart->axes, i));
    xls_array_free(&chart->axes);
    for (uint32_t i = 0; i < chart->series.count; ++i)
        free_chart_series(At<gdw_chart_series_t>(&chart->series, i));
    xls_array_free(&chart->series);
    gdw_chart_free_text(&chart->title);
}

// The defaults are an axis line without grids (display 4), a single automatic line, all five scale
// values automatic (0x1F), and ticks 0x18, which is bit 3 for outward major ticks plus bit 4 for
// labels.
void init_chart_axis(gdw_chart_axis_t* axis) {
    std::memset(axis, 0, sizeof *axis);
    axis->display = 4;
    axis->line.weight = 1;
    axis->line.flags = 1;
    axis->scale_flags = 0x1F;
    axis->ticks = 0x18;
}

// Existing ids are not checked: adding the same id twice gives two axes, and the searches by id
// then find the earlier one. The new axis owns nothing yet, so a failed insertion leaves nothing
// to free.
ResultCode add_default_axis(gdw_chart_t* chart, uint32_t id) {
    gdw_chart_axis_t axis;
    init_chart_axis(&axis);
    axis.id = id;
    return xls_array_insert(&chart->axes, chart->axes.count, &axis);
}

// Compares the index stored in the series, which need not equal its position in the drawing order.
gdw_chart_series_t* gdw_chart_get_series(gdw_chart_t* chart, uint32_t index) {
    for (uint32_t i = 0; i < chart->series.count; ++i) {
        gdw_chart_series_t* series = At<gdw_chart_series_t>(&chart->series, i);
        if (series->index == index)
            return series;
    }
    return nullptr;
}

gdw_chart_axis_t* gdw_chart_get_axis(gdw_chart_t* chart, uint16_t id) {
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        gdw_chart_axis_t* axis = At<gdw_chart_axis_t>(&chart->axes, i);
        if (axis->id == id)
            return axis;
    }
    return nullptr;
}

// A bits value of 0 matches no axis, even when the id is present.
gdw_chart_axis_t* find_axis_from_type(gdw_chart_t* chart, uint32_t type, uint8_t bits) {
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        gdw_chart_axis_t* axis = At<gdw_chart_axis_t>(&chart->axes, i);
        if (axis->id == type && (axis->display & bits) != 0)
            return axis;
    }
    return nullptr;
}

gdw_chart_data_t* find_data_from_role(gdw_chart_series_t* series, uint16_t role) {
    if (series == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < series->data.count; ++i) {
        gdw_chart_data_t* data = At<gdw_chart_data_t>(&series->data, i);
        if (data->role == role)
            return data;
    }
    return nullptr;
}

// Does not look for an existing list of the role. Callers try find_data_from_role first, to keep
// the rule of one list per role.
gdw_chart_data_t* add_data_role(gdw_chart_series_t* series, uint16_t role) {
    gdw_chart_data_t data;
    std::memset(&data, 0, sizeof data);
    data.role = role;
    // The nested list takes the allocator of the series' own data list, so no pool has to be
    // passed in.
    InitArray(&data.values, series->data.mem, sizeof(xls_basic_value_t), 0);
    if (xls_array_insert(&series->data, series->data.count, &data) != kResultOk)
        return nullptr;
    return At<gdw_chart_data_t>(&series->data, series->data.count - 1);
}

// The role is checked before the flag, since both slot tables have just three entries.
xls_packed_expr_t* gdw_chart_get_series_expr(gdw_chart_series_t* series, uint16_t role) {
    if (role > GDW_CHART_ROLE_SERIES_NAME || !series->expr_present[kFlagSlotOfRole[role]])
        return nullptr;
    return &series->exprs[kExprSlotOfRole[role]];
}

// Lets a caller fill an absent formula. The flag has to be set along with the slot, because
// free_chart_series and gdw_chart_get_series_expr go by the flag alone.
xls_packed_expr_t* gdw_chart_series_expr_slot(gdw_chart_series_t* series, uint16_t role,
                                              uint8_t** present) {
    if (role > GDW_CHART_ROLE_SERIES_NAME)
        return nullptr;
    *present = &series->expr_present[kFlagSlotOfRole[role]];
    return &series->exprs[kExprSlotOfRole[role]];
}

ResultCode gdw_chart_add_area_format_to_series(gdw_chart_series_t* series,
                                               const gdw_chart_area_format_t* format) {
    for (uint32_t i = 0; i < series->area_formats.count; ++i) {
        gdw_chart_area_format_t* existing = At<gdw_chart_area_format_t>(&series->area_formats, i);
        if (existing->point == format->point) {
            *existing = *format;
            return kResultOk;
        }
    }
    // The whole-series entry goes to the front because FormatForPoint falls back to the first
    // entry for points without their own.
    const uint32_t at = format->point == -1 ? 0 : series->area_formats.count;
    return xls_array_insert(&series->area_formats, at, format);
}

// Cached contents alone are dropped: the linked formulas in the expression slots and their flags
// stay as they are.
void erase_series_contents(gdw_chart_t*, gdw_chart_series_t* series, uint16_t role) {
    if (role == GDW_CHART_ROLE_SERIES_NAME) {
        std::free(series->title.text);
        series->title.text = nullptr;
        return;
    }
    for (uint32_t i = 0; i < series->data.count; ++i) {
        gdw_chart_data_t* data = At<gdw_chart_data_t>(&series->data, i);
        if (data->role == role) {
            // The values are released before the entry is removed, as removal would lose the
            // pointer to them. Returning at once is enough with one list per role, and avoids
            // walking on over shifted entries.
            FreeValues(&data->values);
            xls_array_remove(&series->data, i);
            return;
        }
    }
}

const gdw_chart_area_format_t* find_area_format_for_point(const gdw_chart_t* chart,
                                                          const gdw_chart_series_t* series,
                                                          int16_t point) {
    return FormatForPoint(&series->area_formats, &chart->default_area, point);
}

const gdw_chart_line_format_t* find_line_format_for_point(const gdw_chart_t* chart,
                                                          const gdw_chart_series_t* series,
                                                          int16_t point) {
    return FormatForPoint(&series->line_formats, &chart->default_line, point);
}

const gdw_chart_marker_format_t* find_marker_format_for_point(const gdw_chart_t* chart,
                                                              const gdw_chart_series_t* series,
                                                              int16_t point) {
    return FormatForPoint(&series->marker_formats, &chart->default_marker, point);
}
