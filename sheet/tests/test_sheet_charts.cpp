// Chart sheets made from a cell range, and chart edits, while the chart builders are not
// provided: a failed creation leaves no sheet behind, even in a book with one visible worksheet.
#include "package-book.h"

#include "sheet/core/wb-cache.h"
#include "sheet/engine/sheet-charts.h"

#include <gtest/gtest.h>

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;

} // namespace

TEST(SheetCharts, AFailedChartSheetIsRemovedAgain) {
    for (bool one_visible : {false, true}) {
        PackageBook book(CellStore::Plain);
        if (one_visible) {
            gdw_sheet(book.sheet(1))->visibility = 1;
            gdw_sheet(book.sheet(2))->visibility = 1;
        }
        uint32_t sheets = gdw_sheet_count(book.wb);
        xls_sheet_t* active = gdw_get_active_sheet(book.wb);
        gdw_xls_write_chart_data_t request{};
        request.sheet_name = reinterpret_cast<const uint16_t*>(u"Sheet1");
        EXPECT_EQ(kErrNotImplemented, gdw_write_chart(book.wb, &request, nullptr));
        EXPECT_EQ(sheets, gdw_sheet_count(book.wb)) << one_visible;
        EXPECT_EQ(active, gdw_get_active_sheet(book.wb));
    }
}

TEST(SheetCharts, EditsWithoutAChartOrABuilderChangeNothing) {
    PackageBook book(CellStore::Plain);
    gdw_xls_write_chart_data_t request{};
    EXPECT_EQ(kErrFailed, gdw_edit_chart(book.wb, &request, -1, nullptr));
    xls_sheet_t* s = gdw_get_active_sheet(book.wb);
    gdw_cache_chart_t record{};
    record.id = 7;
    xls_array* charts = gdw_cache_charts(s);
    ASSERT_EQ(kResultOk, xls_array_insert(charts, 0, &record));
    EXPECT_EQ(kErrFailed, gdw_edit_chart(book.wb, &request, 1, nullptr));
    EXPECT_EQ(kErrNotImplemented, gdw_edit_chart(book.wb, &request, -1, nullptr));
    auto* kept = static_cast<gdw_cache_chart_t*>(xls_array_access(charts, 0));
    EXPECT_EQ(0u, kept->state);
}
