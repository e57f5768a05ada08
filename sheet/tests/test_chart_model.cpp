// The chart model's records: the chart-type table, a new chart's defaults, the searches and
// format lookups, and that freeing gives back every block taken through the pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "counting-mem.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/formats/xls-workbook.h"

namespace test_chart_model {

namespace {

// A chart whose pool takes its memory through a counting allocator. The counter is declared first
// and so destroyed last, and the destructor's body frees the chart before any member goes, so the
// allocator is still there when the blocks come back. Because the destructor frees the chart in
// every case, a test that frees it earlier must initialise it again.
struct ChartFixture {
    CountingMem counting;
    xls_pool pool{};
    gdw_chart_t chart;

    ChartFixture() {
        pool.mem = counting.mem;
        gdw_chart_init(&chart, &pool);
    }
    ~ChartFixture() { xls_free_chart(&chart); }

    // Inserts a copy of a local record and returns the stored element, not the local one. The
    // pointer leads into the array's own storage, which a later insert may move, so use it before
    // adding another series or fetch it again. The index is the number gdw_chart_get_series
    // searches for and need not match the position in the array.
    gdw_chart_series_t* AddSeries(uint32_t index) {
        gdw_chart_series_t series;
        init_chart_series(&series, &pool);
        series.index = index;
        EXPECT_EQ(xls_array_insert(&chart.series, chart.series.count, &series), kResultOk);
        return static_cast<gdw_chart_series_t*>(
            xls_array_access(&chart.series, chart.series.count - 1));
    }
};

// Widens an ASCII text to UTF-16 in a block from malloc, not from the pool, so the counter does
// not see it. The tests store the result in a chart record and do not free it themselves.
uint16_t* Text(const char* ascii) {
    const size_t n = std::strlen(ascii);
    auto* text = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    // Runs up to and including n, so the terminating zero is copied with the characters.
    for (size_t i = 0; i <= n; ++i)
        text[i] = uint8_t(ascii[i]);
    return text;
}

// Fields not named here stay zero. A point of -1 stands for the whole series, other values for a
// single data point.
gdw_chart_area_format_t Area(int16_t point, int32_t kind) {
    gdw_chart_area_format_t f{};
    f.point = point;
    f.fill_kind = kind;
    return f;
}

// Walks chosen chart types through the six lookups. The last two rows, 19 and 0xFFFFFFFF, pin the
// answer for numbers the table does not describe: family 0 and no property set, so a bad type read
// from a file must not index past the table.
TEST(ChartModel, TypeTableAnswersEveryColumn) {
    struct Row {
        uint32_t type, family;
        bool stacked, horizontal, percent, threeD;
        int stock;
    } rows[] = {
        {0, 0, false, false, false, false, 0},  {1, 0, false, false, false, true, 0},
        {2, 1, false, false, false, false, 0},  {5, 1, true, false, false, true, 0},
        {7, 1, true, false, true, true, 0},     {8, 1, false, true, false, false, 0},
        {13, 1, true, true, true, true, 0},     {14, 3, false, false, false, false, 0},
        {15, 3, true, false, false, false, 0},  {16, 3, false, false, false, false, 1},
        {17, 3, false, false, false, false, 2}, {18, 2, false, false, false, false, 0},
        {19, 0, false, false, false, false, 0}, {0xFFFFFFFF, 0, false, false, false, false, 0},
    };
    for (const Row& r : rows) {
        // Adds the type to any failure message, since the checks below do not name the row
        // themselves.
        SCOPED_TRACE(r.type);
        const auto type = gdw_chart_type_t(r.type);
        EXPECT_EQ(gdw_chart_type_to_chart_family(type), r.family);
        EXPECT_EQ(gdw_chart_type_is_stacked(type), r.stacked);
        EXPECT_EQ(gdw_chart_type_is_horizontal(type), r.horizontal);
        EXPECT_EQ(gdw_chart_type_is_percentage(type), r.percent);
        EXPECT_EQ(gdw_chart_type_is_3d(type), r.threeD);
        EXPECT_EQ(gdw_chart_type_stock_chart(type), r.stock);
    }
}

TEST(ChartModel, NewChartAndAxisDefaults) {
    ChartFixture f;
    EXPECT_EQ(f.chart.plot_fill.fill_kind, 0);
    EXPECT_EQ(f.chart.plot_fill.fore.red, 255);
    EXPECT_EQ(f.chart.plot_fill.fore.blue, 255);
    EXPECT_EQ(f.chart.default_area.fill_kind, 2);
    EXPECT_EQ(f.chart.default_area.flags & 1, 1);
    EXPECT_EQ(f.chart.default_line.flags & 1, 1);
    EXPECT_EQ(f.chart.default_marker.automatic, 1);
    EXPECT_EQ(f.chart.axes.count, 0u);
    // Initialising takes nothing from the pool, which FreeingGivesBackEveryPoolBlock relies on
    // when it initialises a freed chart again.
    EXPECT_EQ(f.counting.live, 0) << "an empty chart holds no blocks";

    ASSERT_EQ(add_default_axis(&f.chart, GDW_AXIS_VALUE), kResultOk);
    const gdw_chart_axis_t* axis = gdw_chart_get_axis(&f.chart, GDW_AXIS_VALUE);
    ASSERT_NE(axis, nullptr);
    // Bit 4 is the axis line and bit 1 the major grid lines, so a default axis has its line and no
    // grid.
    EXPECT_EQ(axis->display, 4);
    // The five low bits are set. The two lowest make the minimum and maximum automatic; the
    // renderer's LimitsStepsAndCategories test clears them with 0x1C to fix both limits.
    EXPECT_EQ(axis->scale_flags, 0x1F);
    EXPECT_EQ(axis->ticks, 0x18);
    EXPECT_EQ(axis->line.weight, 1);
    EXPECT_EQ(axis->value_type, 0u);
}

// The two searches differ: gdw_chart_get_axis goes by type alone, while find_axis_from_type also
// wants the given display bit to be set on the axis. An axis can therefore exist and still not be
// found by the second.
TEST(ChartModel, AxisSearches) {
    ChartFixture f;
    ASSERT_EQ(add_default_axis(&f.chart, GDW_AXIS_CATEGORY), kResultOk);
    ASSERT_EQ(add_default_axis(&f.chart, GDW_AXIS_VALUE), kResultOk);
    EXPECT_EQ(gdw_chart_get_axis(&f.chart, GDW_AXIS_SERIES), nullptr);
    // Fetched after both axes are in the array, since an insert may move the elements. It points
    // at the chart's own record, so the change to display below is seen by the searches.
    gdw_chart_axis_t* value = gdw_chart_get_axis(&f.chart, GDW_AXIS_VALUE);
    EXPECT_EQ(find_axis_from_type(&f.chart, GDW_AXIS_VALUE, 4), value);
    value->display = 1; // grid lines only, no axis line
    EXPECT_EQ(find_axis_from_type(&f.chart, GDW_AXIS_VALUE, 4), nullptr);
    EXPECT_EQ(find_axis_from_type(&f.chart, GDW_AXIS_VALUE, 1), value);
}

// Adds the format of point 5 before that of the whole series, so the order checked afterwards
// comes from the function and not from the order of calls. The whole-series entry has to be first
// because the lookup falls back to the first entry for a point without its own format.
TEST(ChartModel, AreaFormatsOverwriteByPointAndKeepWholeSeriesFirst) {
    ChartFixture f;
    gdw_chart_series_t* s = f.AddSeries(0);
    const gdw_chart_area_format_t whole = Area(-1, 1), five = Area(5, 2), fiveAgain = Area(5, 3);
    ASSERT_EQ(gdw_chart_add_area_format_to_series(s, &five), kResultOk);
    ASSERT_EQ(gdw_chart_add_area_format_to_series(s, &whole), kResultOk);
    ASSERT_EQ(s->area_formats.count, 2u);
    EXPECT_EQ(static_cast<gdw_chart_area_format_t*>(xls_array_access(&s->area_formats, 0))->point,
              -1);
    // A second format for point 5 replaces the stored one in place: the count stays at 2 and the
    // fill kind goes from 2 to 3.
    ASSERT_EQ(gdw_chart_add_area_format_to_series(s, &fiveAgain), kResultOk);
    ASSERT_EQ(s->area_formats.count, 2u);
    EXPECT_EQ(find_area_format_for_point(&f.chart, s, 5)->fill_kind, 3);
    EXPECT_EQ(find_area_format_for_point(&f.chart, s, 9)->point, -1) << "falls back to the first";
}

TEST(ChartModel, LineFormatForPointFallsBackToFirstThenToTheChartDefault) {
    ChartFixture f;
    gdw_chart_series_t* s = f.AddSeries(0);
    // With an empty list the lookup returns the address of the chart's default, not a copy, so the
    // pointers themselves are compared.
    EXPECT_EQ(find_line_format_for_point(&f.chart, s, 7), &f.chart.default_line);
    EXPECT_EQ(find_marker_format_for_point(&f.chart, s, 0), &f.chart.default_marker);
    // Neither entry is for the whole series. This shows that the fallback is simply the first
    // entry, whatever its point: asking for point 7 gives the format of point 0.
    for (int16_t point : {0, 1}) {
        gdw_chart_line_format_t line{};
        line.point = point;
        // Weights 2 and 3 tell the two entries apart, so a weight of 3 below proves that the entry
        // of point 1 was found.
        line.weight = uint16_t(point + 2);
        ASSERT_EQ(xls_array_insert(&s->line_formats, s->line_formats.count, &line), kResultOk);
    }
    EXPECT_EQ(find_line_format_for_point(&f.chart, s, 1)->weight, 3);
    EXPECT_EQ(find_line_format_for_point(&f.chart, s, 7)->point, 0);
}

TEST(ChartModel, SeriesDataRolesAndExpressionSlots) {
    ChartFixture f;
    gdw_chart_series_t* s = f.AddSeries(3);
    // The series sits at position 0 but has index 3, so this passes only if the search goes by
    // index; the next line shows that the position finds nothing.
    EXPECT_EQ(gdw_chart_get_series(&f.chart, 3), s);
    EXPECT_EQ(gdw_chart_get_series(&f.chart, 0), nullptr);
    // A null series is accepted and has no data.
    EXPECT_EQ(find_data_from_role(nullptr, 0), nullptr);

    gdw_chart_data_t* values = add_data_role(s, GDW_CHART_ROLE_VALUES);
    ASSERT_NE(values, nullptr);
    xls_basic_value_t v{};
    v.kind = XLS_BASIC_STRING;
    // The string belongs to the value from here on. Erasing the values role below drops the list
    // that holds it, and the test does not free it.
    v.string = Text("north");
    ASSERT_EQ(xls_array_insert(&values->values, 0, &v), kResultOk);
    ASSERT_NE(add_data_role(s, GDW_CHART_ROLE_CATEGORIES), nullptr);
    EXPECT_EQ(find_data_from_role(s, GDW_CHART_ROLE_VALUES)->values.count, 1u);

    // Erasing a role the series lacks changes nothing; erasing one that it has drops its list.
    erase_series_contents(&f.chart, s, 7);
    EXPECT_EQ(s->data.count, 2u);
    erase_series_contents(&f.chart, s, GDW_CHART_ROLE_VALUES);
    EXPECT_EQ(s->data.count, 1u);
    EXPECT_EQ(find_data_from_role(s, GDW_CHART_ROLE_VALUES), nullptr);
    EXPECT_NE(find_data_from_role(s, GDW_CHART_ROLE_CATEGORIES), nullptr);

    s->title.text = Text("Sales");
    // The series name is not kept in the data list, so erasing this role clears the title's text
    // instead.
    erase_series_contents(&f.chart, s, GDW_CHART_ROLE_SERIES_NAME);
    EXPECT_EQ(s->title.text, nullptr);

    // Present flags run values, categories, name; the slots run values, name, categories.
    EXPECT_EQ(gdw_chart_get_series_expr(s, GDW_CHART_ROLE_CATEGORIES), nullptr);
    s->expr_present[1] = 1;
    // Flag 1 belongs to the categories but their expression is in slot 2, so the flag's number
    // must not be used as the slot's. The name is the other way round: flag 2, slot 1.
    EXPECT_EQ(gdw_chart_get_series_expr(s, GDW_CHART_ROLE_CATEGORIES), &s->exprs[2]);
    s->expr_present[2] = 1;
    EXPECT_EQ(gdw_chart_get_series_expr(s, GDW_CHART_ROLE_SERIES_NAME), &s->exprs[1]);
    // A role without an expression slot gives null.
    EXPECT_EQ(gdw_chart_get_series_expr(s, 3), nullptr);
    s->expr_present[1] = s->expr_present[2] = 0; // nothing was stored in them
}

// Builds a chart with nested arrays (series, and in each its formats, data lists and values), so
// that the free has to go down through each level. A level left out would keep the live count
// above zero.
TEST(ChartModel, FreeingGivesBackEveryPoolBlock) {
    ChartFixture f;
    ASSERT_EQ(add_default_axis(&f.chart, GDW_AXIS_CATEGORY), kResultOk);
    for (uint32_t i = 0; i < 3; ++i) {
        gdw_chart_series_t* s = f.AddSeries(i);
        const gdw_chart_area_format_t area = Area(int16_t(i), 2);
        ASSERT_EQ(gdw_chart_add_area_format_to_series(s, &area), kResultOk);
        gdw_chart_data_t* d = add_data_role(s, GDW_CHART_ROLE_VALUES);
        ASSERT_NE(d, nullptr);
        for (int k = 0; k < 60; ++k) { // past one growth step
            xls_basic_value_t v{};
            v.kind = XLS_BASIC_DOUBLE;
            v.number = k;
            ASSERT_EQ(xls_array_insert(&d->values, d->values.count, &v), kResultOk);
        }
    }
    // Shows that the counter really sees the chart's blocks; without it, the check for zero below
    // would also pass if nothing had gone through the pool.
    EXPECT_GT(f.counting.live, 0);
    xls_free_chart(&f.chart);
    EXPECT_EQ(f.counting.live, 0);
    gdw_chart_init(&f.chart, &f.pool); // the fixture frees it again
}

// The series is added while memory is still available; after that the next allocation and those
// following it fail. The two calls report this differently, one with a null pointer and the other
// with kErrNoMemory, and neither may count an element it could not store.
TEST(ChartModel, FailedGrowthLeavesTheSeriesUsable) {
    ChartFixture f;
    gdw_chart_series_t* s = f.AddSeries(0);
    f.counting.FailFrom(f.counting.calls + 1);
    EXPECT_EQ(add_data_role(s, GDW_CHART_ROLE_VALUES), nullptr);
    const gdw_chart_area_format_t area = Area(-1, 1);
    EXPECT_EQ(gdw_chart_add_area_format_to_series(s, &area), kErrNoMemory);
    f.counting.FailFrom(0);
    // A count raised before the failed growth would leave the fixture's destructor walking over
    // elements that do not exist.
    EXPECT_EQ(s->data.count, 0u);
    EXPECT_EQ(s->area_formats.count, 0u);
}

} // namespace

} // namespace test_chart_model
