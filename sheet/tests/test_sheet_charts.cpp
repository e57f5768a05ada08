// Chart sheets made from a cell range, and chart edits: a created chart sheet holds the chart
// built from the request with its style's colours; a failed creation leaves no sheet behind,
// even in a book with one visible worksheet; a failed or refused edit leaves the record as it
// was. Failures are injected through the package driver and the memory budget.
#include "chart-drivers.h"
#include "package-book.h"

#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/journal.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xlx-charts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test_sheet_charts {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;

template <typename T> T* Item(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// A column chart of two series over A1:B3 of the sheet.
gdw_xls_write_chart_data_t TwoSeries(xls_sheet_t* data) {
    gdw_xls_write_chart_data_t request{};
    request.family = GDW_CHART_FAMILY_BAR;
    request.range.first = {data, 0, 0, 0, 0};
    request.range.last = {data, 2, 1, 0, 0};
    request.series_in_columns = 1;
    request.series_count = 2;
    return request;
}

gdw_chart_t* OnlyChart(xls_sheet_t* sheet) {
    xls_array* charts = gdw_cache_charts(sheet);
    if (!charts || charts->count != 1)
        return nullptr;
    return Item<gdw_cache_chart_t>(charts, 0)->chart;
}

} // namespace

TEST(SheetCharts, AFailedChartSheetIsRemovedAgain) {
    for (bool one_visible : {false, true}) {
        fakepackage::Book book;
        book.fake.sheets = {{u"Data", GDW_SHEET_WORKSHEET, {{"A1", u"1"}, {"B3", u"6"}}, {}},
                            {u"Two", GDW_SHEET_WORKSHEET, {}, {}},
                            {u"Three", GDW_SHEET_WORKSHEET, {}, {}}};
        ASSERT_EQ(kResultOk, book.Open());
        if (one_visible) {
            gdw_sheet(book.sheet(1))->visibility = 1;
            gdw_sheet(book.sheet(2))->visibility = 1;
        }
        const uint32_t sheets = gdw_sheet_count(book.wb);
        xls_sheet_t* active = gdw_get_active_sheet(book.wb);
        gdw_xls_write_chart_data_t request = TwoSeries(book.sheet(0));
        request.sheet_name = fakepackage::W(u"Data");
        // The drawing part cannot be added: the new sheet goes again.
        book.fake.drawingResult = 0x07373202;
        EXPECT_EQ(0x07373202u, gdw_write_chart(book.wb, &request, nullptr)) << one_visible;
        EXPECT_EQ(sheets, gdw_sheet_count(book.wb)) << one_visible;
        EXPECT_EQ(active, gdw_get_active_sheet(book.wb));
        // A request the builder refuses (high-low-close over two series) leaves nothing either.
        book.fake.drawingResult = kResultOk;
        request.stock = 1;
        EXPECT_EQ(kErrFailed, gdw_write_chart(book.wb, &request, nullptr));
        EXPECT_EQ(sheets, gdw_sheet_count(book.wb));
        // Without the failures the chart sheet is added, named from the request, and active.
        request.stock = 0;
        ASSERT_EQ(kResultOk, gdw_write_chart(book.wb, &request, nullptr));
        ASSERT_EQ(sheets + 1, gdw_sheet_count(book.wb));
        xls_sheet_t* added = book.sheet(sheets);
        EXPECT_EQ(added, gdw_get_active_sheet(book.wb));
        EXPECT_EQ(GDW_SHEET_CHART, gdw_sheet_type(added));
        EXPECT_NE(u"Data", std::u16string(
                               reinterpret_cast<const char16_t*>(gdw_sheet_name(book.wb, sheets))));
        gdw_chart_t* chart = OnlyChart(added);
        ASSERT_NE(nullptr, chart);
        EXPECT_EQ(2u, chart->series.count);
        // Numbered by the package (the failed attempt took a number too).
        EXPECT_EQ(book.fake.chartIds, Item<gdw_cache_chart_t>(gdw_cache_charts(added), 0)->id);
    }
}

TEST(SheetCharts, ANewChartSheetHasTheSeriesAndTheStyleColours) {
    PackageBook book(CellStore::Plain);
    for (const char* a1 : {"A1", "A2", "A3", "B1", "B2", "B3"})
        ASSERT_EQ(kResultOk, book.Put(a1, a1[0] == 'A' ? u"1" : u"2"));
    gdw_xls_write_chart_data_t request = TwoSeries(book.sheet(0));
    const std::u16string title = u"Revenue by region, every quarter of the year";
    request.chart_title = packagetest::W(title.c_str());
    request.sheet_name = request.chart_title;
    ASSERT_EQ(kResultOk, xls_insert_new_chart(book.wb, &request, nullptr));
    xls_sheet_t* added = gdw_get_active_sheet(book.wb);
    ASSERT_EQ(GDW_SHEET_CHART, gdw_sheet_type(added));
    // The name takes the title's first 31 characters.
    EXPECT_EQ(title.substr(0, 31),
              std::u16string(reinterpret_cast<const char16_t*>(gdw_sheet_name(added))));
    gdw_chart_t* chart = OnlyChart(added);
    ASSERT_NE(nullptr, chart);
    ASSERT_EQ(2u, chart->series.count);
    for (uint32_t i = 0; i < 2; ++i) {
        auto* series = Item<gdw_chart_series_t>(&chart->series, i);
        const gdw_chart_data_t* values = find_data_from_role(series, GDW_CHART_ROLE_VALUES);
        ASSERT_NE(nullptr, values);
        ASSERT_EQ(3u, values->values.count);
        EXPECT_EQ(double(i + 1),
                  xls_basic_value_todouble(Item<xls_basic_value_t>(&values->values, 2)));
        // Without a style the series take the workbook's accents in turn.
        uint8_t accent[4];
        const char* name = i == 0 ? "accent1" : "accent2";
        ASSERT_EQ(kResultOk, xls_get_theme_color_by_name(book.wb, name, accent));
        const auto* area = Item<gdw_chart_area_format_t>(&series->area_formats, 0);
        EXPECT_EQ(accent[1], area->fore.red) << name;
        EXPECT_EQ(accent[2], area->fore.green) << name;
        EXPECT_EQ(accent[3], area->fore.blue) << name;
    }
    // The chart reads back through the dispatch as a copy the reader owns.
    gdw_chart_t copy{};
    uint8_t owned = 0;
    ASSERT_EQ(kResultOk, xls_read_chart(added, &copy, &owned, -1));
    EXPECT_EQ(1, owned);
    EXPECT_EQ(2u, copy.series.count);
    xls_free_chart(&copy);
    // Too many series, or a series over too many cells, are refused before anything is made.
    const uint32_t sheets = gdw_sheet_count(book.wb);
    request.series_count = 256;
    EXPECT_EQ(0x07371735u, xls_insert_new_chart(book.wb, &request, nullptr));
    request.series_count = 1;
    request.range.last.row = 32000;
    EXPECT_EQ(0x07371735u, xls_insert_new_chart(book.wb, &request, nullptr));
    EXPECT_EQ(sheets, gdw_sheet_count(book.wb));
}

TEST(SheetCharts, EditsWithoutAChartOrThatFailChangeNothing) {
    PackageBook book(CellStore::Plain);
    gdw_xls_write_chart_data_t request = TwoSeries(book.sheet(0));
    EXPECT_EQ(kErrFailed, gdw_edit_chart(book.wb, &request, -1, nullptr));
    xls_sheet_t* s = gdw_get_active_sheet(book.wb);
    gdw_cache_chart_t record{};
    record.id = 7;
    xls_array* charts = gdw_cache_charts(s);
    ASSERT_EQ(kResultOk, xls_array_insert(charts, 0, &record));
    EXPECT_EQ(kErrFailed, gdw_edit_chart(book.wb, &request, 1, nullptr));
    // An entry holding no chart the engine reads is not edited.
    EXPECT_EQ(kErrFailed, gdw_edit_chart(book.wb, &request, -1, nullptr));
    EXPECT_EQ(0u, Item<gdw_cache_chart_t>(charts, 0)->state);

    // A chart sheet whose record counts as saved.
    ASSERT_EQ(kResultOk, gdw_write_chart(book.wb, &request, nullptr));
    xls_sheet_t* chartSheet = gdw_get_active_sheet(book.wb);
    auto* made = Item<gdw_cache_chart_t>(gdw_cache_charts(chartSheet), 0);
    made->state = 0;
    // Out of memory while the wider range's series are made: an error, the record unmarked.
    request.range.last.col = 2;
    request.series_count = 3;
    book.bm.budget = book.bm.held;
    EXPECT_EQ(kErrNoMemory, xls_edit_current_chart(book.wb, &request, -1, nullptr));
    book.bm.budget = 0;
    EXPECT_EQ(0u, made->state);
    ASSERT_EQ(kResultOk, xls_edit_current_chart(book.wb, &request, -1, nullptr));
    EXPECT_EQ(1u, made->state);
    EXPECT_EQ(3u, made->chart->series.count);
}

// ---- The executor's chart records, replayed from journal lines ----

namespace {

// Parses one journal line and applies it to the book.
ResultCode Replay(PackageBook& book, const std::u16string& line) {
    xls_cmd cmd{};
    cmd.workbook = book.wb;
    log_cmd record{};
    uint32_t consumed = 0;
    const zuv_mem* mem = &book.pool.mem;
    EXPECT_EQ(kResultOk, xls_parse_log_line(mem, packagetest::W(line.c_str()),
                                            uint32_t(line.size()), &record, &consumed));
    const ResultCode rc = xls_cmd_execute(&cmd, &record, nullptr, nullptr);
    xls_log_free_cmd_mem(mem, &record);
    return rc;
}

std::string Narrow(const uint16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

} // namespace

TEST(SheetCharts, JournalLinesInsertAndEditCharts) {
    PackageBook book(CellStore::Plain);
    for (const char* a1 : {"A1", "A2", "B1", "B2", "C1", "C2"})
        ASSERT_EQ(kResultOk, book.Put(a1, a1[0] == 'A' ? u"1" : a1[0] == 'B' ? u"2" : u"3"));
    const uint32_t sheets = gdw_sheet_count(book.wb);
    ASSERT_EQ(kResultOk,
              Replay(book, u"insert_chart type 3 sheet \"Sheet1\" range \"A1:B2\" chart_title "
                           u"\"Sales\" x_axis_title \"\" y_axis_title \"EUR\" "
                           u"series_direction_is_row 0 series_titles (\"North\",\"South\")\n"));
    ASSERT_EQ(sheets + 1, gdw_sheet_count(book.wb));
    xls_sheet_t* added = gdw_get_active_sheet(book.wb);
    EXPECT_EQ("Sales", Narrow(gdw_sheet_name(added)));
    gdw_chart_t* chart = OnlyChart(added);
    ASSERT_NE(nullptr, chart);
    EXPECT_EQ(uint32_t(GDW_CHART_FAMILY_BAR), chart->kind);
    EXPECT_EQ(GDW_CHART_3D, chart->flags);
    ASSERT_EQ(2u, chart->series.count);
    EXPECT_EQ("South", Narrow(Item<gdw_chart_series_t>(&chart->series, 1)->title.text));
    EXPECT_EQ("EUR", Narrow(gdw_chart_get_axis(chart, GDW_AXIS_VALUE)->title.text));

    // The edit finds the chart's sheet from another active sheet, over rows this time.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(book.wb, book.sheet(0)));
    ASSERT_EQ(kResultOk,
              Replay(book, u"edit_chart sheet_holder \"Sales\" chart_idx -1 type 14 sheet "
                           u"\"Sheet1\" range \"A1:C2\" chart_title \"Trend\" x_axis_title \"\" "
                           u"y_axis_title \"\" series_direction_is_row 1 series_titles "
                           u"(\"Top\",\"Bottom\")\n"));
    EXPECT_EQ(added, gdw_get_active_sheet(book.wb));
    EXPECT_EQ(uint32_t(GDW_CHART_FAMILY_LINE), chart->kind);
    EXPECT_EQ(0, chart->flags & GDW_CHART_3D);
    EXPECT_EQ("Trend", Narrow(chart->title.text));
    ASSERT_EQ(2u, chart->series.count);
    EXPECT_EQ("Bottom", Narrow(Item<gdw_chart_series_t>(&chart->series, 1)->title.text));
    // Still a new chart to the package writer.
    EXPECT_EQ(2u, Item<gdw_cache_chart_t>(gdw_cache_charts(added), 0)->state);

    // Records naming sheets the book lacks, or a chart type beyond the nineteen, do nothing.
    for (const char16_t* line :
         {u"insert_chart type 3 sheet \"Gone\" range \"A1:B2\" chart_title \"\" x_axis_title "
          u"\"\" y_axis_title \"\" series_direction_is_row 0 series_titles ()\n",
          u"insert_chart type 19 sheet \"Sheet1\" range \"A1:B2\" chart_title \"\" x_axis_title "
          u"\"\" y_axis_title \"\" series_direction_is_row 0 series_titles ()\n",
          u"edit_chart sheet_holder \"Gone\" chart_idx -1 type 0 sheet \"Sheet1\" range \"A1\" "
          u"chart_title \"\" x_axis_title \"\" y_axis_title \"\" series_direction_is_row 0 "
          u"series_titles ()\n"})
        EXPECT_EQ(kErrFailed, Replay(book, line));
    EXPECT_EQ(sheets + 1, gdw_sheet_count(book.wb));
}

TEST(SheetCharts, WorkbookCallbacksAnswerThemePaletteAndDates) {
    PackageBook book(CellStore::Plain);
    const gdw_chart_callbacks callbacks = gdw_chart_workbook_callbacks(book.wb);
    EXPECT_EQ(static_cast<void*>(book.wb), callbacks.context);
    DRGBValue colour{};
    uint8_t argb[4];
    ASSERT_EQ(kResultOk, callbacks.get_theme_color(callbacks.context, "accent2", &colour));
    ASSERT_EQ(kResultOk, xls_get_theme_color_by_name(book.wb, "accent2", argb));
    EXPECT_EQ(argb[1], colour.red);
    EXPECT_EQ(argb[3], colour.blue);
    // Palette index 10 is red.
    ASSERT_EQ(kResultOk, callbacks.get_index_color(callbacks.context, 10, &colour));
    EXPECT_EQ(255, colour.red);
    EXPECT_EQ(0, colour.green);
    EXPECT_EQ(0, callbacks.use_xls_1904_dates(callbacks.context));
    gdw_wb_cache_t* cache = gdw_cache_wb_get(book.wb);
    ASSERT_NE(nullptr, cache);
    cache->use_1904 = 1;
    EXPECT_EQ(1, callbacks.use_xls_1904_dates(callbacks.context));
    EXPECT_EQ(kErrMissingObject, callbacks.get_theme_color(callbacks.context, "accent1", nullptr));
}

TEST(SheetCharts, BinaryWorkbooksAndNullsAreAnsweredByTheDispatch) {
    // A binary sheet's chart is read from its workbook's stream: a sheet without one is
    // refused; the writing branches answer "not available".
    xls_file binary{};
    binary.form = XLS_FORM_BIFF;
    xls_sheet_t sheet{};
    sheet.form = XLS_FORM_BIFF;
    gdw_chart_t chart{};
    uint8_t owned = 7;
    gdw_xls_write_chart_data_t request{};
    request.series_in_columns = 1;
    EXPECT_EQ(kErrMissingObject, xls_read_chart(&sheet, &chart, &owned, -1));
    EXPECT_EQ(0, owned);
    EXPECT_EQ(kErrNotImplemented, xls_insert_new_chart(&binary, &request, nullptr));
    EXPECT_EQ(kErrNotImplemented, xls_edit_current_chart(&binary, &request, -1, nullptr));
    EXPECT_EQ(kErrMissingObject, xls_read_chart(nullptr, &chart, &owned, -1));
    EXPECT_EQ(kErrMissingObject, xls_insert_new_chart(&binary, nullptr, nullptr));
    EXPECT_EQ(kErrMissingObject, xls_edit_current_chart(nullptr, &request, -1, nullptr));
}

TEST(SheetCharts, ChartPartsFromAByteSourceAreSetUpWhateverTheAnswer) {
    PackageBook book(CellStore::Plain);
    gdw_chart_t chart;
    std::memset(&chart, 0xA5, sizeof chart);
    auto source = [](void*, unsigned, char*, unsigned* delivered) -> unsigned {
        *delivered = 0;
        return 0;
    };
    // An empty part holds no chart space.
    EXPECT_EQ(kErrCannotHandle,
              gdw_xlx_get_chart_file_sgw(&chart, source, nullptr, &book.pool, nullptr));
    // Set up, so the caller's free is safe whatever the answer.
    EXPECT_EQ(0u, chart.series.count);
    EXPECT_EQ(nullptr, chart.title.text);
    xls_free_chart(&chart);
    EXPECT_EQ(kErrMissingObject,
              gdw_xlx_get_chart_file_sgw(nullptr, source, nullptr, &book.pool, nullptr));
}

} // namespace test_sheet_charts
