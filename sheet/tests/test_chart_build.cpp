// Charts built and edited from cell ranges of a package workbook: the series links of a
// request, stock charts, edits over changed ranges, value refresh from the cells, chart styles
// and the colour arithmetic they are made of.
#include "package-book.h"

#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/chart-build.h"
#include "sheet/engine/chart-style.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-charts.h"
#include "sheet/formats/xlx-colors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace test_chart_build {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;

// Typed access to an untyped array. Nothing checks the element type, so T must be the type the
// array was set up with.
template <typename T> T* Item(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Decimal digits and the minus sign are ASCII, so widening unit by unit gives valid UTF-16.
std::u16string Number(int v) {
    const std::string text = std::to_string(v);
    return std::u16string(text.begin(), text.end());
}

// Six hex digits for red, green and blue. The extra byte is left out, so tests that care about it
// compare it separately.
std::string Hex(const DRGBValue& c) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

// A theme of the default office colours, answered by name; names listed in `failing` fail.
struct Theme {
    // The first number of each colour is its extra byte. bg1 and lt1, like tx1 and dk1, differ
    // slightly on purpose: a test can then tell which of two near-equal names the style code asked
    // for.
    std::map<std::string, DRGBValue> colours = {
        {"accent1", {0, 0x4F, 0x81, 0xBD}}, {"accent2", {0, 0xC0, 0x50, 0x4D}},
        {"accent3", {0, 0x9B, 0xBB, 0x59}}, {"accent4", {0, 0x80, 0x64, 0xA2}},
        {"accent5", {0, 0x4B, 0xAC, 0xC6}}, {"accent6", {0, 0xF7, 0x96, 0x46}},
        {"bg1", {0, 0xFF, 0xFF, 0xFE}},     {"tx1", {0, 0x01, 0x01, 0x01}},
        {"lt1", {0, 0xFE, 0xFE, 0xFE}},     {"dk1", {0, 0x02, 0x02, 0x02}}};
    // Holds one name at a time; setting another lets the earlier one succeed again.
    std::string failing;
    std::vector<std::string> asked;

    // Static so that it fits a plain function pointer; the theme itself arrives as context. A
    // null, failing or unknown name gives an error code that the style tests expect to get back
    // unchanged.
    static ResultCode Get(void* context, const char* name, DRGBValue* out) {
        auto* self = static_cast<Theme*>(context);
        // Recorded before the outcome is decided, so failed lookups are listed as well.
        self->asked.push_back(name ? name : "");
        if (!name || self->failing == name || !self->colours.count(name))
            return 0x07379999;
        *out = self->colours[name];
        return kResultOk;
    }
    // The callbacks hold a pointer to this theme, so it must stay in place for as long as they are
    // in use.
    gdw_chart_callbacks Callbacks() { return {this, Get, nullptr, nullptr}; }
    // Meant for names in the table: std::map would insert a zeroed colour for an unknown one.
    DRGBValue operator[](const std::string& name) { return colours[name]; }
};

// A1:C4 of the first sheet: 1 2 3 / 4 5 6 / 7 8 9 / 10 11 12; D1 is empty; Sheet2 holds 100
// and 200 in A1:A2.
struct ChartBook : PackageBook {
    // Must stay declared before callbacks. Members are initialised in declaration order, and the
    // callbacks are made from the theme.
    Theme theme;
    gdw_chart_callbacks callbacks;
    // The charts to release with the book. Build and StyleChart add to it, so tests do not free
    // charts themselves.
    std::vector<gdw_chart_t*> charts;

    ChartBook() : PackageBook(CellStore::Plain), callbacks(theme.Callbacks()) {
        // Counts along the rows: A1, B1, C1 get 1, 2, 3 and A2 starts at 4, so column A reads 1 4
        // 7 10.
        int v = 1;
        for (const char* row : {"1", "2", "3", "4"})
            for (const char* col : {"A", "B", "C"})
                EXPECT_EQ(kResultOk, Put(std::string(col) + row, Number(v++)));
        EXPECT_EQ(kResultOk, Put("A1", u"100", 1));
        EXPECT_EQ(kResultOk, Put("A2", u"200", 1));
    }
    // xls_free_chart releases what a chart holds and std::free the block itself. This runs before
    // the base class is destroyed, while the workbook and the pool the charts were built with
    // still exist.
    ~ChartBook() {
        for (gdw_chart_t* chart : charts) {
            xls_free_chart(chart);
            std::free(chart);
        }
    }
    const xls_pool* pool() { return xls_pool_from_wb(wb); }

    // A request over cols c0..c1 and rows r0..r1 (0-based) of a sheet.
    gdw_xls_write_chart_data_t Request(uint32_t family, int32_t c0, int32_t r0, int32_t c1,
                                       int32_t r1, bool in_columns, uint16_t count,
                                       int sheetIndex = 0) {
        // Zeroed, so a plain request has no stock type, options or titles until a test sets them.
        gdw_xls_write_chart_data_t r{};
        r.family = int32_t(family);
        // Mind the order: the function takes column before row, while a reference is filled with
        // sheet, row, column.
        r.range.first = {sheet(sheetIndex), r0, c0, 0, 0};
        r.range.last = {sheet(sheetIndex), r1, c1, 0, 0};
        r.series_in_columns = in_columns ? 1 : 0;
        r.series_count = count;
        return r;
    }
    gdw_chart_t* Build(const gdw_xls_write_chart_data_t& request, ResultCode expect = kResultOk) {
        // Starts as a non-null dummy, so a refused build passes a null check only if the builder
        // cleared the pointer itself.
        gdw_chart_t* chart = reinterpret_cast<gdw_chart_t*>(1);
        // The chart is placed on the first sheet whatever sheet the request's data comes from.
        EXPECT_EQ(expect, gdw_chart_build_from_write_data(wb, sheet(0), &request, nullptr, &chart,
                                                          pool(), &callbacks));
        if (chart)
            charts.push_back(chart);
        return chart;
    }
};

// Points into the chart's own array. An edit can change that array, so fetch the series again
// afterwards.
gdw_chart_series_t* SeriesAt(gdw_chart_t* chart, uint32_t i) {
    return Item<gdw_chart_series_t>(&chart->series, i);
}

// The range a series' formula of role links to, as "sheet:c0,r0-c1,r1", or "none".
std::string Link(ChartBook& book, gdw_chart_series_t* series, uint16_t role) {
    // Reads the stored expression and not the cached values. "0:1,0-1,3" is B1:B4 of the first
    // sheet, with column before row.
    const xls_packed_expr_t* expr = gdw_chart_get_series_expr(series, role);
    const xls_expr_t* root = expr_root_expr(expr);
    // A missing expression stops at the null root before anything is read through it. A formula
    // that is not a plain range also counts as "none".
    if (!root || root->op != XLS_OP_CONSTANT || expr_constant(root)->kind != XLS_VALUE_RANGE)
        return "none";
    const xls_range_ref_t& r = *expr_constant(root)->range;
    // Sheets are compared by pointer, and -1 stands for a sheet that is neither of the two. The
    // sheet of the range's first corner is the one looked at.
    const int s = r.first.sheet == book.sheet(0) ? 0 : r.first.sheet == book.sheet(1) ? 1 : -1;
    return std::to_string(s) + ":" + std::to_string(r.first.col) + "," +
           std::to_string(r.first.row) + "-" + std::to_string(r.last.col) + "," +
           std::to_string(r.last.row);
}

// The cached values of a role as text ("e" for an empty value), or "none" without a list.
std::string Values(gdw_chart_series_t* series, uint16_t role) {
    // No list gives "none" and an empty list gives "", a difference the edit tests rely on for new
    // series.
    const gdw_chart_data_t* data = find_data_from_role(series, role);
    if (!data)
        return "none";
    std::string out;
    for (uint32_t i = 0; i < data->values.count; ++i) {
        const auto* v = Item<xls_basic_value_t>(&data->values, i);
        if (!out.empty())
            out += " ";
        if (v->kind == XLS_BASIC_EMPTY)
            out += "e";
        else
            out += std::to_string(int(xls_basic_value_todouble(v)));
    }
    return out;
}

std::string Text(const uint16_t* s) {
    // Each unit is narrowed to one char, so the function suits ASCII text.
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    // The loop moves s but leaves it non-null at the terminator, so null here means that there was
    // no string at all.
    return s ? out : "(null)";
}

// ---- Series links ----

TEST(ChartBuild, SeriesLinkToTheirColumnsRowsAndTheScatterXColumn) {
    // One row per layout; the three lists run in step and have one entry per series. In the
    // scatter row the count is 2 for three columns: A gives the X values of both series, and B and
    // C are their values.
    struct Case {
        const char* name;
        uint32_t family;
        bool in_columns;
        uint16_t count;
        std::vector<std::string> values;
        std::vector<std::string> categories;
        std::vector<std::string> cached;
    };
    const Case cases[] = {
        {"columns",
         GDW_CHART_FAMILY_BAR,
         true,
         3,
         {"0:0,0-0,3", "0:1,0-1,3", "0:2,0-2,3"},
         {"none", "none", "none"},
         {"1 4 7 10", "2 5 8 11", "3 6 9 12"}},
        {"rows",
         GDW_CHART_FAMILY_LINE,
         false,
         4,
         {"0:0,0-2,0", "0:0,1-2,1", "0:0,2-2,2", "0:0,3-2,3"},
         {"none", "none", "none", "none"},
         {"1 2 3", "4 5 6", "7 8 9", "10 11 12"}},
        {"scatter",
         GDW_CHART_FAMILY_SCATTER,
         true,
         2,
         {"0:1,0-1,3", "0:2,0-2,3"},
         {"0:0,0-0,3", "0:0,0-0,3"},
         {"2 5 8 11", "3 6 9 12"}},
    };
    for (const Case& c : cases) {
        // A new book for each case, so no chart or changed cell carries over.
        ChartBook book;
        gdw_chart_t* chart = book.Build(book.Request(c.family, 0, 0, 2, 3, c.in_columns, c.count));
        ASSERT_NE(nullptr, chart) << c.name;
        // Stops before the loop, which indexes the three expected lists by series number.
        ASSERT_EQ(c.values.size(), chart->series.count) << c.name;
        for (uint32_t n = 0; n < chart->series.count; ++n) {
            gdw_chart_series_t* s = SeriesAt(chart, n);
            EXPECT_EQ(n, s->index);
            EXPECT_EQ(c.values[n], Link(book, s, GDW_CHART_ROLE_VALUES)) << c.name << n;
            EXPECT_EQ(c.categories[n], Link(book, s, GDW_CHART_ROLE_CATEGORIES)) << c.name << n;
            EXPECT_EQ(c.cached[n], Values(s, GDW_CHART_ROLE_VALUES)) << c.name << n;
            // Among these families, line charts are the ones whose points are joined.
            EXPECT_EQ(c.family == GDW_CHART_FAMILY_LINE ? 1 : 0, s->connect) << c.name;
        }
        EXPECT_EQ(2u, chart->axes.count) << c.name;
    }
    // The scatter chart's X values are read into the categories.
    ChartBook book;
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_SCATTER, 0, 0, 2, 3, true, 2));
    // The second series has the X values as well: they are read for each series and not shared
    // from the first.
    EXPECT_EQ("1 4 7 10", Values(SeriesAt(chart, 1), GDW_CHART_ROLE_CATEGORIES));
    // A scatter chart one column wide has no X column: its one series is that column.
    chart = book.Build(book.Request(GDW_CHART_FAMILY_SCATTER, 1, 0, 1, 3, true, 1));
    // With one column there is nothing to spare for X, so the values link to column B and the
    // categories stay unlinked.
    EXPECT_EQ("0:1,0-1,3", Link(book, SeriesAt(chart, 0), GDW_CHART_ROLE_VALUES));
    EXPECT_EQ("none", Link(book, SeriesAt(chart, 0), GDW_CHART_ROLE_CATEGORIES));
}

TEST(ChartBuild, OptionsTitlesAndPieSetUp) {
    ChartBook book;
    auto request = book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 1, 3, true, 2);
    // The four low option bits must come out as the stacked, horizontal, percent and 3D flags
    // compared below.
    request.options = 0x0F;
    // Named strings, because the request holds bare pointers to them until the build is done.
    const std::u16string title = u"Sales", x = u"Month", y = u"EUR", north = u"North";
    // One entry per series; a null entry leaves that series without a title.
    const uint16_t* titles[] = {packagetest::W(north.c_str()), nullptr};
    request.chart_title = packagetest::W(title.c_str());
    request.x_axis_title = packagetest::W(x.c_str());
    request.y_axis_title = packagetest::W(y.c_str());
    request.series_titles = titles;
    gdw_chart_t* chart = book.Build(request);
    ASSERT_NE(nullptr, chart);
    EXPECT_EQ(GDW_CHART_STACKED | GDW_CHART_HORIZONTAL | GDW_CHART_PERCENT | GDW_CHART_3D,
              chart->flags);
    EXPECT_EQ(150, chart->gap);
    EXPECT_EQ(book.sheet(0), chart->sheet);
    EXPECT_EQ("Sales", Text(chart->title.text));
    EXPECT_EQ("Month", Text(gdw_chart_get_axis(chart, GDW_AXIS_CATEGORY)->title.text));
    EXPECT_EQ("EUR", Text(gdw_chart_get_axis(chart, GDW_AXIS_VALUE)->title.text));
    EXPECT_EQ("North", Text(SeriesAt(chart, 0)->title.text));
    EXPECT_EQ(nullptr, SeriesAt(chart, 1)->title.text);
    // The titles are copies.
    EXPECT_NE(static_cast<const void*>(request.chart_title), chart->title.text);

    // A pie has no axes and no gap, and colours vary by point, since its one series would
    // otherwise be a single colour.
    gdw_chart_t* pie = book.Build(book.Request(GDW_CHART_FAMILY_PIE, 0, 0, 0, 3, true, 1));
    ASSERT_NE(nullptr, pie);
    EXPECT_EQ(0u, pie->axes.count);
    EXPECT_EQ(GDW_CHART_VARY_COLORS, pie->flags);
    EXPECT_EQ(0, pie->gap);
}

// ---- Stock charts ----

TEST(ChartBuild, StockChartsNeedTheirSeriesAndGetFixedFormats) {
    ChartBook book;
    // Open-high-low-close over three series, and high-low-close over two, are refused whole.
    auto ohlc = book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 2, 3, true, 3);
    // Stock type 2 needs four series and type 1 needs three. Both requests here are one short, and
    // both must give an error and no chart.
    ohlc.stock = 2;
    EXPECT_EQ(nullptr, book.Build(ohlc, kErrFailed));
    auto hlc = book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 1, 3, true, 2);
    hlc.stock = 1;
    EXPECT_EQ(nullptr, book.Build(hlc, kErrFailed));

    // The same request made one column wider, with three series, is now accepted.
    hlc.range.last.col = 2;
    hlc.series_count = 3;
    gdw_chart_t* chart = book.Build(hlc);
    ASSERT_NE(nullptr, chart);
    EXPECT_TRUE(chart->flags & GDW_CHART_STOCK);
    EXPECT_EQ(0, chart->up_down_bars);
    for (uint32_t i = 0; i < 3; ++i) {
        gdw_chart_series_t* s = SeriesAt(chart, i);
        // The counts are asserted first because the lines below read element 0.
        ASSERT_EQ(1u, s->line_formats.count);
        ASSERT_EQ(1u, s->marker_formats.count);
        EXPECT_EQ(5, Item<gdw_chart_line_format_t>(&s->line_formats, 0)->pattern);
        const auto* marker = Item<gdw_chart_marker_format_t>(&s->marker_formats, 0);
        // The third series holds the closing price and is the one with a marker, type 6 at size
        // 60.
        EXPECT_EQ(i == 2 ? 6 : 0, marker->type) << i;
        EXPECT_EQ(i == 2 ? 60 : 0, marker->size) << i;
        // No style colours: the chart keeps its default formats.
        EXPECT_EQ(0u, s->area_formats.count);
    }

    // Column D has no values, yet it still counts as the fourth series: the check is on the number
    // of series, not on their content.
    auto four = book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 3, 3, true, 4);
    four.stock = 2;
    chart = book.Build(four);
    ASSERT_NE(nullptr, chart);
    // The up-down bars belong to the four-series type; the three-series chart above has none.
    EXPECT_EQ(1, chart->up_down_bars);
    EXPECT_EQ(150, chart->up_down_gap);
    EXPECT_EQ(2, chart->up_down_fill.fill_kind);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(0, Item<gdw_chart_marker_format_t>(&SeriesAt(chart, i)->marker_formats, 0)->type);
}

// ---- Editing ----

TEST(ChartEdit, ARangeWiderByAColumnOrOnAnotherSheetGetsNewSeries) {
    ChartBook book;
    const std::u16string renamed = u"Renamed";
    // Four entries because the largest case below asks for four series.
    const uint16_t* titles[] = {packagetest::W(renamed.c_str()), nullptr, nullptr, nullptr};
    // c1, sheetIndex, count and in_columns describe the edit; series and lastLink give the
    // expected number of series and the link of the last one.
    struct Case {
        const char* name;
        int32_t c1;
        int sheetIndex;
        uint16_t count;
        bool in_columns;
        uint32_t series;
        std::string lastLink;
    };
    const Case cases[] = {
        // The same range and direction only renames.
        {"same", 1, 0, 2, true, 2, "0:1,0-1,3"},
        // One column more: a third series (the comparison used to ignore the last column).
        {"wider", 2, 0, 3, true, 3, "0:2,0-2,3"},
        // The same cells of another sheet (the comparison used to ignore the sheet).
        {"other sheet", 1, 1, 2, true, 2, "1:1,0-1,3"},
        // Rows instead of columns.
        {"rows", 1, 0, 4, false, 4, "0:0,3-1,3"},
    };
    for (const Case& c : cases) {
        gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 1, 3, true, 2));
        ASSERT_NE(nullptr, chart);
        // Taken before the edit, so that a style applied a second time would show as a higher
        // count.
        const uint32_t oldCount = SeriesAt(chart, 0)->area_formats.count;
        // A mark to follow: building numbered this series 1, so finding 9 after the edit shows
        // that the old series' settings were carried over and not made afresh.
        SeriesAt(chart, 1)->index = 9;
        auto request =
            book.Request(GDW_CHART_FAMILY_BAR, 0, 0, c.c1, 3, c.in_columns, c.count, c.sheetIndex);
        request.series_titles = titles;
        // The chart is edited in place, so the pointer stays good and ChartBook still releases it.
        ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &request, chart, nullptr,
                                                  book.pool(), &book.callbacks, 0))
            << c.name;
        ASSERT_EQ(c.series, chart->series.count) << c.name;
        EXPECT_EQ("Renamed", Text(SeriesAt(chart, 0)->title.text)) << c.name;
        EXPECT_EQ(c.lastLink, Link(book, SeriesAt(chart, c.series - 1), GDW_CHART_ROLE_VALUES))
            << c.name;
        // Old series hand their index and formats on; the style adds none twice.
        EXPECT_EQ(9u, SeriesAt(chart, 1)->index) << c.name;
        EXPECT_EQ(oldCount, SeriesAt(chart, 0)->area_formats.count) << c.name;
        // Applies to the "wider" and "rows" cases, where a series was added.
        if (c.series > 2) {
            // The added series takes its position as its index, though the one before it carries
            // 9.
            EXPECT_EQ(2u, SeriesAt(chart, 2)->index) << c.name;
            // New series hold no values until they are read again.
            EXPECT_EQ("", Values(SeriesAt(chart, 2), GDW_CHART_ROLE_VALUES)) << c.name;
            // An edit changes links and leaves reading to this call. Series 2 is then column C (3
            // 6 9 12) or, by rows, the third row cut to two columns (7 8).
            ASSERT_EQ(kResultOk, gdw_chart_update_values(nullptr, chart));
            EXPECT_EQ(c.in_columns ? "3 6 9 12" : "7 8", Values(SeriesAt(chart, 2), 0)) << c.name;
        }
    }
}

TEST(ChartEdit, ASeriesOnAnotherSheetLeavesTheChartAsItWas) {
    ChartBook book;
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 1, 3, true, 2));
    ASSERT_NE(nullptr, chart);
    // Series 1 now takes its values from the second sheet.
    auto other = book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 0, 1, true, 1, 1);
    xls_range_ref_t range;
    gdw_chart_get_series_range(&other, &range, 0, GDW_CHART_ROLE_VALUES);
    xls_expr_t* node =
        expr_root_expr(gdw_chart_get_series_expr(SeriesAt(chart, 1), GDW_CHART_ROLE_VALUES));
    // The node's old range has to be released before the node is filled again, or it would be
    // lost.
    expr_free(node);
    ASSERT_EQ(kResultOk, expr_set_area_family(node, &range));
    xls_range_ref_t found;
    int32_t in_columns = -1;
    // Starts as the opposite of what is expected, so the call has to write it.
    bool not_simple = false;
    // A chart over two sheets is not an error: the call succeeds and reports through not_simple
    // that no single range covers the data.
    ASSERT_EQ(kResultOk, gdw_chart_get_chart_data_range(chart, &found, &in_columns, &not_simple));
    EXPECT_TRUE(not_simple);

    // Asks for another family, direction, series count and option all at once, so that an edit
    // applied in part would show in one of the checks below.
    auto request = book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 2, 3, false, 4);
    request.options = 0x08;
    const uint8_t flags = chart->flags;
    // The edit reports success although it changes nothing, so a caller cannot tell from the code
    // alone that it was skipped.
    EXPECT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &request, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    EXPECT_EQ(uint32_t(GDW_CHART_FAMILY_BAR), chart->kind);
    EXPECT_EQ(flags, chart->flags);
    EXPECT_EQ(2u, chart->series.count);
    EXPECT_EQ("1:0,0-0,1", Link(book, SeriesAt(chart, 1), GDW_CHART_ROLE_VALUES));
}

TEST(ChartEdit, TypeChangesDropStyleFormatsAndPiesLoseTheirAxes) {
    ChartBook book;
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 1, 3, true, 2));
    ASSERT_NE(nullptr, chart);
    gdw_chart_series_t* s = SeriesAt(chart, 0);
    // This marker comes from the style of the line chart, and it has to disappear when the chart
    // becomes a pie.
    EXPECT_EQ(1u, s->marker_formats.count);
    // A format of the file's own (not from a style) survives the change.
    gdw_chart_line_format_t own{};
    // Weight 3 is the mark used to find this format again; without a style, the series lines get
    // weight 1.
    own.point = 3;
    own.weight = 3;
    ASSERT_EQ(kResultOk, xls_array_insert(&s->line_formats, s->line_formats.count, &own));
    auto request = book.Request(GDW_CHART_FAMILY_PIE, 0, 0, 1, 3, true, 2);
    ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &request, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    EXPECT_EQ(uint32_t(GDW_CHART_FAMILY_PIE), chart->kind);
    EXPECT_EQ(0u, chart->axes.count);
    EXPECT_TRUE(chart->flags & GDW_CHART_VARY_COLORS);
    s = SeriesAt(chart, 0);
    EXPECT_EQ(0u, s->marker_formats.count);
    ASSERT_GE(s->line_formats.count, 1u);
    // Looked for in the whole list because the style may add line formats of its own, which leaves
    // the position open.
    bool kept = false;
    for (uint32_t i = 0; i < s->line_formats.count; ++i)
        kept |= Item<gdw_chart_line_format_t>(&s->line_formats, i)->weight == 3;
    EXPECT_TRUE(kept);

    // Back to columns: the axes come back.
    request.family = GDW_CHART_FAMILY_BAR;
    // The same request with just the family changed. The axes are rebuilt and the vary-colours
    // flag, set for the pie, is taken back.
    ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &request, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    EXPECT_EQ(2u, chart->axes.count);
    EXPECT_FALSE(chart->flags & GDW_CHART_VARY_COLORS);
}

TEST(ChartEdit, StockChartsComeAndGo) {
    ChartBook book;
    auto hlc = book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 2, 3, true, 3);
    hlc.stock = 1;
    gdw_chart_t* chart = book.Build(hlc);
    ASSERT_NE(nullptr, chart);
    // To a plain line chart: the fixed formats go and the style's come.
    auto line = hlc;
    // A copy of the request with the stock type cleared: same range, same series, so the change of
    // type alone must swap the formats.
    line.stock = 0;
    ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &line, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    EXPECT_FALSE(chart->flags & GDW_CHART_STOCK);
    gdw_chart_series_t* close = SeriesAt(chart, 2);
    ASSERT_EQ(1u, close->marker_formats.count);
    // As a stock chart this series had marker 6 and line pattern 5. The style gives its third
    // series marker 3 and pattern 0.
    EXPECT_EQ(3, Item<gdw_chart_marker_format_t>(&close->marker_formats, 0)->type);
    EXPECT_EQ(0, Item<gdw_chart_line_format_t>(&close->line_formats, 0)->pattern);
    // To open-high-low-close over four columns: up-down bars set up once.
    auto ohlc = book.Request(GDW_CHART_FAMILY_LINE, 0, 0, 3, 3, true, 4);
    ohlc.stock = 2;
    ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &ohlc, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    EXPECT_TRUE(chart->flags & GDW_CHART_STOCK);
    EXPECT_EQ(1, chart->up_down_bars);
    EXPECT_EQ(150, chart->up_down_gap);
    EXPECT_EQ(4u, chart->series.count);
    // Stands for a gap changed after the bars were set up. Repeating the same edit must keep 80
    // and not put back the default 150.
    chart->up_down_gap = 80;
    ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &ohlc, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    EXPECT_EQ(80, chart->up_down_gap);
    // Back to high-low-close: no up-down bars.
    hlc.range.last.col = 3;
    ASSERT_EQ(kResultOk, gdw_chart_edit_chart(book.wb, book.sheet(0), &hlc, chart, nullptr,
                                              book.pool(), &book.callbacks, 0));
    // Just the bars go: type 1 is still a stock chart, so its flag stays.
    EXPECT_EQ(0, chart->up_down_bars);
    EXPECT_TRUE(chart->flags & GDW_CHART_STOCK);
}

// ---- Ranges ----

TEST(ChartRanges, RangesAreEqualOnlyOverTheSameCellsOfTheSameSheet) {
    ChartBook book;
    // A1:B4 of the first sheet; each case below differs from it in one respect.
    auto base = book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 1, 3, true, 2).range;
    struct Case {
        const char* name;
        int32_t r0, c0, r1, c1;
        int sheetIndex;
        bool equal;
    };
    const Case cases[] = {
        {"same", 0, 0, 3, 1, 0, true},
        {"corners swapped", 3, 1, 0, 0, 0, true},
        {"one column wider", 0, 0, 3, 2, 0, false},
        {"one row longer", 0, 0, 4, 1, 0, false},
        {"moved right", 0, 1, 3, 2, 0, false},
        {"another sheet", 0, 0, 3, 1, 1, false},
    };
    for (const Case& c : cases) {
        xls_range_ref_t r{};
        // Sheet, row, column. In the swapped case first is the lower right corner, and the range
        // must still count as the same cells.
        r.first = {book.sheet(c.sheetIndex), c.r0, c.c0, 0, 0};
        r.last = {book.sheet(c.sheetIndex), c.r1, c.c1, 0, 0};
        EXPECT_EQ(c.equal, ranges_equal(&base, &r)) << c.name;
        // Asked both ways round, because a comparison that looks at one side's corners alone could
        // pass in one direction.
        EXPECT_EQ(c.equal, ranges_equal(&r, &base)) << c.name;
    }
}

TEST(ChartRanges, TheDataRangeBehindAChart) {
    ChartBook book;
    struct Case {
        const char* name;
        uint32_t family;
        int32_t c1, r1;
        bool in_columns;
        uint16_t count;
        // The expected in_columns result: 1 for series in columns and 0 for series in rows.
        int32_t direction;
    };
    const Case cases[] = {
        {"columns", GDW_CHART_FAMILY_BAR, 2, 3, true, 3, 1},
        {"rows", GDW_CHART_FAMILY_BAR, 2, 3, false, 4, 0},
        {"one row", GDW_CHART_FAMILY_BAR, 2, 0, false, 1, 0},
        {"one column", GDW_CHART_FAMILY_BAR, 0, 3, true, 1, 1},
        // The X column joins the values.
        {"scatter", GDW_CHART_FAMILY_SCATTER, 2, 3, true, 2, 1},
    };
    for (const Case& c : cases) {
        auto request = book.Request(c.family, 0, 0, c.c1, c.r1, c.in_columns, c.count);
        gdw_chart_t* chart = book.Build(request);
        ASSERT_NE(nullptr, chart) << c.name;
        xls_range_ref_t found;
        // Both outputs start with values that no case expects, so the call must write them.
        int32_t in_columns = -1;
        bool not_simple = true;
        ASSERT_EQ(kResultOk,
                  gdw_chart_get_chart_data_range(chart, &found, &in_columns, &not_simple));
        EXPECT_FALSE(not_simple) << c.name;
        // The series ranges have to add up to the requested one. For the scatter chart that means
        // column A from the X values together with B and C from the values.
        EXPECT_TRUE(ranges_equal(&request.range, &found)) << c.name;
        EXPECT_EQ(c.direction, in_columns) << c.name;
    }
}

TEST(ChartRanges, OnlyFormulasFreeOfDeletedSheetsAreChartData) {
    ChartBook book;
    // The cell the formulas are read at, lying outside the cells they name.
    const cell_t at{0, 5};
    struct Case {
        const char16_t* formula;
        bool valid;
    };
    // References may be nested in operators and functions, but one plain number anywhere rules the
    // formula out: "SUM(A1:A2,B1)" is accepted and "SUM(A1,1)" is not.
    const Case cases[] = {
        {u"Sheet1!A1:A4", true}, {u"Sheet1!B2", true}, {u"SUM(A1:A2,B1)", true}, {u"-A1", true},
        {u"A1+Sheet2!A1", true}, {u"1+2", false},      {u"SUM(A1,1)", false},
    };
    for (const Case& c : cases) {
        xls_packed_expr_t packed = book.Parse(c.formula, at);
        EXPECT_EQ(c.valid, valid_ai_expression(&packed, expr_root_expr(&packed)))
            << Text(packagetest::W(c.formula));
        expr_free(&packed, 1);
    }
    // A reference to a deleted sheet, alone or inside an operator, is not.
    xls_packed_expr_t packed = book.Parse(u"A1+B1", at);
    // Node 1 is one of the two operands of the sum. Marking just that one as deleted must be
    // enough to refuse the whole formula.
    expr_cellref(expr_from_idx(&packed, 1))->sheet = XLS_SHEET_DELETED;
    EXPECT_FALSE(valid_ai_expression(&packed, expr_root_expr(&packed)));
    expr_free(&packed, 1);
    // No formula at all is simply not valid; the check must not read through the null pointers.
    EXPECT_FALSE(valid_ai_expression(nullptr, nullptr));
}

// ---- Values ----

TEST(ChartValues, EmptyCellsAddEmptyValuesInRangesAndNothingAlone) {
    ChartBook book;
    // A chart over A1:D2: D1 and D2 are empty.
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 3, 1, false, 2));
    ASSERT_NE(nullptr, chart);
    // Inside a range an empty cell keeps its place, so that later points do not move up.
    EXPECT_EQ("1 2 3 e", Values(SeriesAt(chart, 0), GDW_CHART_ROLE_VALUES));
    // Categories and the name from formulas: a lone empty cell adds nothing, a text cell a
    // category text, a number cell the series name.
    gdw_chart_series_t* s = SeriesAt(chart, 0);
    // Within this test the name hides the Link function above.
    struct Link {
        uint16_t role;
        const char16_t* formula;
    };
    ASSERT_EQ(kResultOk, book.Put("E1", u"Q1"));
    for (const Link& l :
         {Link{GDW_CHART_ROLE_CATEGORIES, u"$D$1"}, Link{GDW_CHART_ROLE_SERIES_NAME, u"$B$3"}}) {
        uint8_t* present = nullptr;
        // Gives the place where the series keeps the formula for a role, and through present the
        // byte that says whether there is one. Both have to be filled for the formula to count.
        xls_packed_expr_t* slot = gdw_chart_series_expr_slot(s, l.role, &present);
        *slot = book.Parse(l.formula, cell_t{0, 10});
        *present = 1;
    }
    ASSERT_EQ(kResultOk, gdw_chart_update_values(nullptr, chart));
    // D1 is empty and stands alone, so no category list is made, unlike the "e" it gives within a
    // range.
    EXPECT_EQ("none", Values(s, GDW_CHART_ROLE_CATEGORIES));
    // The name comes from B3, which holds the number 8, so a number is turned into title text.
    EXPECT_EQ("8", Text(s->title.text));
    EXPECT_EQ(0, s->category_text);

    uint8_t* present = nullptr;
    xls_packed_expr_t* slot = gdw_chart_series_expr_slot(s, GDW_CHART_ROLE_CATEGORIES, &present);
    // The slot still holds the formula for D1, which must be released before it is overwritten.
    // present is already 1 from the loop.
    expr_free(slot, 1);
    *slot = book.Parse(u"$E$1", cell_t{0, 10});
    ASSERT_EQ(kResultOk, gdw_chart_update_values(nullptr, chart));
    // E1 holds the text Q1, and this flag is how a series records that its categories are text.
    EXPECT_EQ(1, s->category_text);

    // Changed cells are read again; a chart with fixed values is not.
    ASSERT_EQ(kResultOk, book.Put("A1", u"50"));
    ASSERT_EQ(kResultOk, gdw_chart_update_values(nullptr, chart));
    EXPECT_EQ("50 2 3 e", Values(s, GDW_CHART_ROLE_VALUES));
    // From here on the stored values stand for themselves: A1 becomes 60, but the update succeeds
    // and leaves the 50 read before.
    chart->flags |= GDW_CHART_VALUES_FIXED;
    ASSERT_EQ(kResultOk, book.Put("A1", u"60"));
    ASSERT_EQ(kResultOk, gdw_chart_update_values(nullptr, chart));
    EXPECT_EQ("50 2 3 e", Values(s, GDW_CHART_ROLE_VALUES));
}

TEST(ChartValues, ARangeOfMoreCellsThanASeriesHoldsIsRefused) {
    ChartBook book;
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 0, 1, true, 1));
    ASSERT_NE(nullptr, chart);
    gdw_chart_series_t* s = SeriesAt(chart, 0);
    // A whole column of a package sheet is read; two columns are more than a series takes:
    // refused, not read into memory.
    xls_range_ref_t column{};
    column.first = {book.sheet(0), 0, 0, 0, 0};
    // Rows count from 0, so this last row makes exactly kChartMaxSeriesValues cells, the largest
    // range still accepted.
    column.last = {book.sheet(0), int32_t(kChartMaxSeriesValues) - 1, 0, 0, 0};
    xls_value_t value;
    ASSERT_EQ(kResultOk, xls_value_range(&value, &column));
    // Values are added to the ones already there, so the list is emptied first; otherwise those
    // from the build would count towards the limit.
    erase_series_contents(chart, s, GDW_CHART_ROLE_VALUES);
    EXPECT_EQ(kResultOk,
              add_value_to_chart(book.wb, book.sheet(0), chart, &value, s, GDW_CHART_ROLE_VALUES));
    // The cells below the filled ones are empty and still add a value each, so the list is as long
    // as the range.
    EXPECT_EQ(kChartMaxSeriesValues, find_data_from_role(s, GDW_CHART_ROLE_VALUES)->values.count);
    // Released before the same variable is given the wider range.
    xls_free_value(&value);
    // A second column doubles the number of cells and takes the range over the limit.
    column.last.col = 1;
    ASSERT_EQ(kResultOk, xls_value_range(&value, &column));
    // Cleared again, so the refusal comes from the size of this range and not from values left by
    // the last one.
    erase_series_contents(chart, s, GDW_CHART_ROLE_VALUES);
    EXPECT_EQ(kErrChartRangeTooLarge,
              add_value_to_chart(book.wb, book.sheet(0), chart, &value, s, GDW_CHART_ROLE_VALUES));
    // The same for a series name, which keeps no list.
    EXPECT_EQ(kErrChartRangeTooLarge, add_value_to_chart(book.wb, book.sheet(0), chart, &value, s,
                                                         GDW_CHART_ROLE_SERIES_NAME));
    xls_free_value(&value);
}

TEST(ChartValues, SeriesFormulasAddEveryValueTheyName) {
    ChartBook book;
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 0, 1, true, 1));
    ASSERT_NE(nullptr, chart);
    gdw_chart_series_t* s = SeriesAt(chart, 0);
    // A formula and the values expected from it, in the order in which they are added.
    struct Case {
        const char16_t* formula;
        std::string values;
    };
    // Operators and functions are not calculated; their operands are collected in order. So
    // "-$C$1" gives 3 and not -3, and the sum gives its cells and then the constant 7, not a
    // total.
    const Case cases[] = {
        {u"SUM($A$1:$A$2,$B$1,7)", "1 4 2 7"},
        {u"-$C$1", "3"},
        {u"$A$1:$B$2", "1 4 2 5"}, // column by column
        {u"Sheet2!$A$1:$A$2+$A$1", "100 200 1"},
    };
    for (const Case& c : cases) {
        xls_packed_expr_t packed = book.Parse(c.formula, cell_t{9, 9});
        // Each formula starts from an empty list, since reading one adds to what is there.
        erase_series_contents(chart, s, GDW_CHART_ROLE_VALUES);
        EXPECT_EQ(kResultOk, xls_read_series_expr(chart, nullptr, &packed, expr_root_expr(&packed),
                                                  s, GDW_CHART_ROLE_VALUES));
        EXPECT_EQ(c.values, Values(s, GDW_CHART_ROLE_VALUES)) << Text(packagetest::W(c.formula));
        expr_free(&packed, 1);
    }
    // A cell of a deleted sheet is refused; a range of one adds one empty value.
    xls_packed_expr_t packed = book.Parse(u"$A$1", cell_t{9, 9});
    // The formula is a single reference, so the root is the cell itself.
    expr_cellref(expr_root_expr(&packed))->sheet = XLS_SHEET_DELETED;
    EXPECT_EQ(kErrFailed, xls_read_series_expr(chart, nullptr, &packed, expr_root_expr(&packed), s,
                                               GDW_CHART_ROLE_VALUES));
    expr_free(&packed, 1);
    packed = book.Parse(u"$A$1:$A$2", cell_t{9, 9});
    // Marking the first corner is enough for the whole range to count as deleted.
    expr_constant(expr_root_expr(&packed))->range->first.sheet = XLS_SHEET_DELETED;
    erase_series_contents(chart, s, GDW_CHART_ROLE_VALUES);
    EXPECT_EQ(kResultOk, xls_read_series_expr(chart, nullptr, &packed, expr_root_expr(&packed), s,
                                              GDW_CHART_ROLE_VALUES));
    // One empty value for the range, not one for each of its two cells.
    EXPECT_EQ("e", Values(s, GDW_CHART_ROLE_VALUES));
    expr_free(&packed, 1);
}

TEST(ChartValues, DeeplyNestedFormulasAreRefusedNotRecursedThrough) {
    ChartBook book;
    gdw_chart_t* chart = book.Build(book.Request(GDW_CHART_FAMILY_BAR, 0, 0, 0, 1, true, 1));
    ASSERT_NE(nullptr, chart);
    // -(-(-...$A$1)) sixty thousand levels deep, as a file could hand it over.
    constexpr uint16_t kNodes = 60000;
    xls_packed_expr_t packed{};
    packed.count = kNodes;
    // Made by hand, as no formula text is parsed here. The block is zeroed, so fields that are not
    // set below start out empty.
    packed.nodes = static_cast<xls_expr_t*>(std::calloc(kNodes, sizeof(xls_expr_t)));
    ASSERT_NE(nullptr, packed.nodes);
    // The innermost cell is node 0 and node i negates node i - 1. The root is therefore the last
    // node, 59999 levels above the cell.
    packed.nodes[0].op = XLS_OP_CELLREF;
    for (uint16_t i = 1; i < kNodes; ++i)
        expr_set_ptg_unary_family(&packed.nodes[i], XLS_OP_UMINUS, uint16_t(i - 1));
    const xls_expr_t* root = expr_root_expr(&packed);
    // Both walks have to stop at a depth limit and report it. Following each level with a call of
    // its own could use up the stack.
    EXPECT_FALSE(valid_ai_expression(&packed, root));
    EXPECT_EQ(kErrFailed, xls_read_series_expr(chart, nullptr, &packed, root, SeriesAt(chart, 0),
                                               GDW_CHART_ROLE_VALUES));
    expr_free(&packed, 1);
}

// ---- Styles ----

// A chart of n bar series, each with `points` values, for the style tables.
gdw_chart_t* StyleChart(ChartBook& book, uint32_t family, uint32_t n, uint32_t points = 0) {
    // Allocated with calloc because ChartBook releases its charts with std::free.
    auto* chart = static_cast<gdw_chart_t*>(std::calloc(1, sizeof(gdw_chart_t)));
    gdw_chart_init(chart, book.pool());
    book.charts.push_back(chart);
    chart->kind = family;
    // One axis is enough for the tests that look at the axis line colour.
    EXPECT_EQ(kResultOk, add_default_axis(chart, GDW_AXIS_CATEGORY));
    for (uint32_t i = 0; i < n; ++i) {
        gdw_chart_series_t s;
        init_chart_series(&s, book.pool());
        EXPECT_EQ(kResultOk, xls_array_insert(&chart->series, i, &s));
        // Works on the series stored in the chart and not on the local s, which was just the
        // source for the insert.
        gdw_chart_data_t* data = add_data_role(SeriesAt(chart, i), GDW_CHART_ROLE_VALUES);
        for (uint32_t p = 0; p < points; ++p) {
            xls_basic_value_t v{};
            v.kind = XLS_BASIC_DOUBLE;
            // The values are simply 0, 1, 2 and so on; the style tests depend on how many there
            // are.
            v.number = p;
            EXPECT_EQ(kResultOk, xls_array_insert(&data->values, p, &v));
        }
    }
    return chart;
}

// k is the position in the list of formats, which is not the same as the point a format applies
// to.
DRGBValue AreaColour(gdw_chart_t* chart, uint32_t i, uint32_t k = 0) {
    return Item<gdw_chart_area_format_t>(&SeriesAt(chart, i)->area_formats, k)->fore;
}

TEST(ChartStyle, AccentsShadesAndTintsOfTheGallery) {
    ChartBook book;
    Theme& t = book.theme;
    struct Case {
        uint32_t style;
        uint32_t n;
        std::vector<DRGBValue> expected;
    };
    // The shade for series i of n is i x 1.4 / n - 0.4, and 0 for the first. With four series in
    // style 5 that gives 0, -0.05, 0.3 and 0.65; with two series in style 1 it gives 0 and 0.3.
    // Negative results darken and positive ones lighten.
    const Case cases[] = {
        // Style 2 (column 1): the six accents, then accent1 and accent2 tinted by 3 x 1.4 / 8 -
        // 0.4 = 0.125.
        {2,
         8,
         {t["accent1"], t["accent2"], t["accent3"], t["accent4"], t["accent5"], t["accent6"],
          tint_color(t["accent1"], 0.125), tint_color(t["accent2"], 0.125)}},
        // Style 5 (column 4): accent3 unchanged, shaded by -0.05, tinted by 0.3 and 0.65.
        {5,
         4,
         {t["accent3"], shade_or_tint_color(t["accent3"], -0.05), tint_color(t["accent3"], 0.3),
          tint_color(t["accent3"], 0.65)}},
        // No style: the accents in turn, as long as there are six or fewer series.
        {0, 3, {t["accent1"], t["accent2"], t["accent3"]}},
        // Style 1 (column 0): shades of accent1.
        {1, 2, {shade_or_tint_color(t["accent1"], 0), tint_color(t["accent1"], 0.3)}},
    };
    for (const Case& c : cases) {
        // A new chart for each style, since formats already present would be kept and not
        // replaced.
        gdw_chart_t* chart = StyleChart(book, GDW_CHART_FAMILY_BAR, c.n);
        ASSERT_EQ(kResultOk, add_chart_style_formats(c.style, chart, &book.callbacks));
        for (uint32_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(1u, SeriesAt(chart, i)->area_formats.count);
            EXPECT_EQ(Hex(c.expected[i]), Hex(AreaColour(chart, i))) << c.style << " " << i;
            const auto* line = Item<gdw_chart_line_format_t>(&SeriesAt(chart, i)->line_formats, 0);
            // A bar's outline takes the same colour as its fill.
            EXPECT_EQ(Hex(c.expected[i]), Hex(line->colour));
            EXPECT_EQ(1, line->weight);
            EXPECT_EQ(2, line->flags);
            // Bars get no markers.
            EXPECT_EQ(0u, SeriesAt(chart, i)->marker_formats.count);
        }
    }
    // Tints of the table, worked by hand: accent3 9BBB59 tinted by 0.3 and 0.65.
    EXPECT_EQ("B9CF8A", Hex(tint_color(t["accent3"], 0.3)));
    // Tinting moves the luminance towards 1. 9BBB59 has luminance 0.541; 0.65 of the way to 1
    // gives 0.839, with hue and saturation unchanged. The lowest channel then comes to about 196.9
    // and is cut to 196, C4.
    EXPECT_EQ("DCE7C4", Hex(tint_color(t["accent3"], 0.65)));
}

TEST(ChartStyle, ChartAreaAxesWeightsAndMarkersByRow) {
    ChartBook book;
    Theme& t = book.theme;
    struct Case {
        uint32_t style;
        const char* fill;
        const char* axes;
        uint16_t weight;
    };
    // Styles come in rows of eight, so 8 and 9 lie on either side of a change of weight from 1 to
    // 2. From 41 on, fill and axis swap to light on dark. 49 is past the gallery and is treated
    // like style 0.
    const Case cases[] = {
        {0, "lt1", "dk1", 1},  {8, "bg1", "tx1", 1},  {9, "bg1", "tx1", 2},  {25, "bg1", "tx1", 3},
        {33, "lt1", "dk1", 2}, {41, "dk1", "lt1", 2}, {48, "dk1", "lt1", 2}, {49, "lt1", "dk1", 1},
    };
    for (const Case& c : cases) {
        // Ten series, one more than the nine marker types, so that the last one shows the list
        // starting over.
        gdw_chart_t* chart = StyleChart(book, GDW_CHART_FAMILY_LINE, 10);
        ASSERT_EQ(kResultOk, add_chart_style_formats(c.style, chart, &book.callbacks));
        EXPECT_EQ(2, chart->chart_fill.fill_kind);
        EXPECT_EQ(Hex(t[c.fill]), Hex(chart->chart_fill.fore)) << c.style;
        const auto* axis = Item<gdw_chart_axis_t>(&chart->axes, 0);
        EXPECT_EQ(Hex(t[c.axes]), Hex(axis->line.colour)) << c.style;
        // The expected marker of each series; the tenth is 2 again, like the first.
        const int32_t markers[] = {2, 1, 3, 4, 5, 8, 9, 6, 7, 2};
        for (uint32_t i = 0; i < 10; ++i) {
            gdw_chart_series_t* s = SeriesAt(chart, i);
            EXPECT_EQ(c.weight, Item<gdw_chart_line_format_t>(&s->line_formats, 0)->weight);
            // StyleChart does not set this for line charts, so the style step must have done it.
            EXPECT_EQ(1, s->connect);
            const auto* marker = Item<gdw_chart_marker_format_t>(&s->marker_formats, 0);
            EXPECT_EQ(markers[i], marker->type) << i;
            EXPECT_EQ(60, marker->size);
            EXPECT_EQ(1, marker->flags);
        }
    }
    // A chart without series is left as it was; a failing lookup ends with its code.
    gdw_chart_t* empty = StyleChart(book, GDW_CHART_FAMILY_BAR, 0);
    // Forgets the lookups of the loop above, so that the list shows what the next call alone asks
    // for.
    t.asked.clear();
    EXPECT_EQ(kResultOk, add_chart_style_formats(3, empty, &book.callbacks));
    // With no series the function returns before asking for any colour, and the chart area stays
    // unfilled.
    EXPECT_TRUE(t.asked.empty());
    EXPECT_EQ(0, empty->chart_fill.fill_kind);
    // The lookup of a series colour fails here, and further down that of the chart area's bg1. In
    // both cases the theme's own code has to come back.
    t.failing = "accent2";
    EXPECT_EQ(0x07379999u, add_chart_style_formats(4, StyleChart(book, GDW_CHART_FAMILY_BAR, 1),
                                                   &book.callbacks));
    t.failing = "bg1";
    EXPECT_EQ(0x07379999u, add_chart_style_formats(4, StyleChart(book, GDW_CHART_FAMILY_BAR, 1),
                                                   &book.callbacks));
}

TEST(ChartStyle, FormatsOfTheFilesOwnAreKept) {
    ChartBook book;
    gdw_chart_t* chart = StyleChart(book, GDW_CHART_FAMILY_BAR, 2);
    gdw_chart_area_format_t own{};
    // Point -1 means the whole series; 0 and up name a single point.
    own.point = -1;
    own.fore = {0, 1, 2, 3};
    ASSERT_EQ(kResultOk, gdw_chart_add_area_format_to_series(SeriesAt(chart, 0), &own));
    own.point = 4;
    ASSERT_EQ(kResultOk, gdw_chart_add_area_format_to_series(SeriesAt(chart, 1), &own));
    // Style 3 finds a whole-series format on the first series and leaves it alone. The second has
    // a format for point 4 only, so it still needs one for the series.
    ASSERT_EQ(kResultOk, add_chart_style_formats(3, chart, &book.callbacks));
    // A whole-series format stays alone; a point format gets a whole-series one before it.
    ASSERT_EQ(1u, SeriesAt(chart, 0)->area_formats.count);
    EXPECT_EQ("010203", Hex(AreaColour(chart, 0)));
    ASSERT_EQ(2u, SeriesAt(chart, 1)->area_formats.count);
    // Style 3 is column 2: accent1, tinted for the second of two series.
    EXPECT_EQ(Hex(tint_color(book.theme["accent1"], 0.3)), Hex(AreaColour(chart, 1)));
    // The added format goes to the front, so the whole-series format comes before those for single
    // points.
    EXPECT_EQ(-1, Item<gdw_chart_area_format_t>(&SeriesAt(chart, 1)->area_formats, 0)->point);
    EXPECT_EQ(4, Item<gdw_chart_area_format_t>(&SeriesAt(chart, 1)->area_formats, 1)->point);
}

TEST(ChartStyle, PointColoursOfChartsThatVaryByPoint) {
    ChartBook book;
    Theme& t = book.theme;
    struct Case {
        uint32_t style;
        std::vector<DRGBValue> expected; // points 0, 1 and 6 of 7
    };
    // Point 6 is the seventh and starts the second round of the six accents. Round 1 of 7 points
    // gives 1 x 1.4 / 7 - 0.4 = -0.2, a slight darkening.
    const double six = calc_shade_tint_percent(1, 7);
    // Points 0 and 1 show the first round and point 6 the second: its colour is that of point 0
    // with the darkening for its round on top.
    const Case cases[] = {
        // No style, series 0: variant 1, the accents in turn unshaded; point 6 from accent1
        // again, shaded for its round.
        {0, {t["accent1"], t["accent2"], shade_or_tint_color(t["accent1"], six)}},
        // Style 1 (column 0): variant 0, the accents tinted by the table.
        {1,
         {tint_color(t["accent1"], 0.885), tint_color(t["accent2"], 0.55),
          shade_or_tint_color(tint_color(t["accent1"], 0.885), six)}},
        // Style 41: variant 3, all from dk1.
        {41,
         {tint_color(t["dk1"], 0.05), tint_color(t["dk1"], 0.55),
          shade_or_tint_color(tint_color(t["dk1"], 0.05), six)}},
    };
    for (const Case& c : cases) {
        gdw_chart_t* chart = StyleChart(book, GDW_CHART_FAMILY_PIE, 1, 7);
        // Set before the style is applied, because it decides between one format per point and one
        // for the series.
        chart->flags |= GDW_CHART_VARY_COLORS;
        ASSERT_EQ(kResultOk, add_chart_style_formats(c.style, chart, &book.callbacks));
        gdw_chart_series_t* s = SeriesAt(chart, 0);
        // Seven points give seven formats, with no extra one for the series as a whole, so
        // position and point number agree.
        ASSERT_EQ(7u, s->area_formats.count) << c.style;
        ASSERT_EQ(7u, s->line_formats.count) << c.style;
        const uint32_t points[] = {0, 1, 6};
        for (int k = 0; k < 3; ++k) {
            const auto* area = Item<gdw_chart_area_format_t>(&s->area_formats, points[k]);
            // The position was used to fetch the format; this checks that it is also labelled with
            // that point.
            EXPECT_EQ(int16_t(points[k]), area->point);
            EXPECT_EQ(Hex(c.expected[k]), Hex(area->fore)) << c.style << " point " << points[k];
        }
    }
    // Bars varying by point in a single-accent style: one shade of the accent per point.
    gdw_chart_t* bars = StyleChart(book, GDW_CHART_FAMILY_BAR, 1, 4);
    bars->flags |= GDW_CHART_VARY_COLORS;
    ASSERT_EQ(kResultOk, add_chart_style_formats(5, bars, &book.callbacks));
    ASSERT_EQ(4u, SeriesAt(bars, 0)->area_formats.count);
    // The second of four points: 1 x 1.4 / 4 - 0.4 = -0.05. The points are shaded as four series
    // of this style would be.
    EXPECT_EQ(Hex(shade_or_tint_color(t["accent3"], -0.05)), Hex(AreaColour(bars, 0, 1)));
}

// ---- Colour arithmetic ----

TEST(ChartColours, ShadeTintPercentTintShadeAndBlend) {
    struct Percent {
        int32_t i, n;
        double expected;
    };
    // The rule is i x 1.4 / n - 0.4: 3 of 8 gives 0.125 and 8 of 8 gives 1. The first index gives
    // 0 and not -0.4, and n = 0 gives 0, which avoids a division by zero.
    for (const Percent& p : {Percent{0, 8, 0}, Percent{3, 0, 0}, Percent{3, 8, 0.125},
                             Percent{1, 4, -0.05}, Percent{8, 8, 1.0}, Percent{1, 7, -0.2}})
        EXPECT_NEAR(p.expected, calc_shade_tint_percent(p.i, p.n), 1e-12) << p.i << "/" << p.n;

    struct Case {
        const char* name;
        DRGBValue got;
        DRGBValue expected;
    };
    // The extra byte is 7 so that a function which resets it to 0 or 255 is noticed.
    const DRGBValue red{7, 255, 0, 0};
    // Channels are cut and not rounded: half of 51 is 25.5 and gives 25, and a quarter of the way
    // from 0 to 255 is 63.75 and gives 63. In a blend the extra byte comes from the first colour.
    const Case cases[] = {
        // Luminance 0.5 -> 0.75; the leading byte is kept.
        {"tint red 0.5", tint_color(red, 0.5), {7, 255, 127, 127}},
        {"tint red 1", tint_color(red, 1), {7, 255, 255, 255}},
        {"darken red -0.5", tint_color(red, -0.5), {7, 127, 0, 0}},
        {"shade", shade_or_tint_color({7, 200, 100, 51}, -0.5), {7, 100, 50, 25}},
        {"shade to black", shade_or_tint_color({7, 200, 100, 51}, -1), {7, 0, 0, 0}},
        {"no change", shade_or_tint_color({7, 200, 100, 51}, 0), {7, 200, 100, 51}},
        {"tint by shade_or_tint", shade_or_tint_color(red, 0.5), {7, 255, 127, 127}},
        {"blend quarter", blend_colors({7, 0, 0, 0}, {0, 255, 255, 255}, 0.25), {7, 63, 63, 63}},
        {"blend all", blend_colors({7, 10, 20, 30}, {0, 40, 50, 60}, 1), {7, 40, 50, 60}},
        {"blend none", blend_colors({7, 10, 20, 30}, {0, 40, 50, 60}, 0), {7, 10, 20, 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(c.expected), Hex(c.got)) << c.name;
        // Compared separately because Hex leaves this byte out.
        EXPECT_EQ(c.expected.extra, c.got.extra) << c.name;
    }
}

TEST(ChartColours, HslOfPureRedAndBack) {
    DHSLValue hsl{};
    rgb_to_hsl(&hsl, DRGBValue{0, 255, 0, 0});
    EXPECT_DOUBLE_EQ(0, hsl.hue);
    EXPECT_DOUBLE_EQ(1, hsl.saturation);
    EXPECT_DOUBLE_EQ(0.5, hsl.luminance);
    // Starts with other channel values, so the red checked below must come from the conversion.
    DRGBValue back{0, 1, 2, 3};
    hsl_to_rgb(&back, hsl);
    // Converting a real colour sets the extra byte to 255, although it began as 0; the grey
    // further down keeps its own.
    EXPECT_EQ(255, back.extra);
    EXPECT_EQ("FF0000", Hex(back));

    struct Case {
        DRGBValue rgb;
        double hue, sat, lum;
    };
    // Hue is in degrees. Magenta has red and blue equally high and green lowest, so the formula
    // gives -60, and adding 360 makes it 300. Black and white have no hue or saturation and give 0
    // for both.
    const Case cases[] = {
        {{0, 0, 255, 0}, 120, 1, 0.5},   {{0, 0, 0, 255}, 240, 1, 0.5},
        {{0, 255, 0, 255}, 300, 1, 0.5}, // red the maximum, green below blue: + 360
        {{0, 0, 0, 0}, 0, 0, 0},         {{0, 255, 255, 255}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        rgb_to_hsl(&hsl, c.rgb);
        EXPECT_NEAR(c.hue, hsl.hue, 1e-9) << Hex(c.rgb);
        EXPECT_NEAR(c.sat, hsl.saturation, 1e-9) << Hex(c.rgb);
        EXPECT_NEAR(c.lum, hsl.luminance, 1e-9) << Hex(c.rgb);
    }
    // A grey keeps the leading byte; a luminance past 1 is cut to the low byte, not trapped.
    DRGBValue grey{9, 0, 0, 0};
    // Saturation 0 takes the grey path, where the three channels are the luminance itself: 0.5 x
    // 255 = 127.5, cut to 127 or 7F.
    hsl_to_rgb(&grey, DHSLValue{0, 0, 0.5});
    EXPECT_EQ(9, grey.extra);
    EXPECT_EQ("7F7F7F", Hex(grey));
    // Hue, saturation and luminance are all out of range here. No result is compared; these two
    // calls just have to return.
    hsl_to_rgb(&grey, DHSLValue{400, 2, 7});
    hsl_to_rgb(&grey, DHSLValue{0, 0, 1e300});
}

} // namespace

} // namespace test_chart_build
