// Every chart of the corpus's binary workbooks reads into the chart model; a few are checked
// field by field against what their files hold (as LibreOffice and POI show them too).
#include "counting-mem.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-view.h"
#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_xls_chart_corpus {

namespace xlschartcorpus {

// Opens workbooks from disk, reads their charts into the chart model and compares counts and
// fields with known values. ChartFileBook ties together the file, the pool that reads through it
// and the open workbook, and keeps the first error in rc, so a test must look at rc before it uses
// wb. Teardown closes the workbook first, then expects the memory count to be back at zero, then
// closes the file. LinkText and Narrow turn a series link and UTF-16 text into plain strings that
// can stand in a table.
struct ChartFileBook {
    CountingMem mem;
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = 0;
    explicit ChartFileBook(const std::string& path) {
        mem.available = 256u << 20;
        rc = file.Init(path.c_str());
        if (rc == 0)
            rc = file.Open(VFile::kRead);
        if (rc != 0)
            return;
        pool.mem = mem.mem;
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr);
    }
    ~ChartFileBook() {
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
        (void)file.Close(); // read only
    }
};

// Stops at the terminating zero and gives an empty string for a null pointer, so a chart without
// title text compares equal to "". A unit outside ASCII becomes one '?'.
std::string Narrow(const uint16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Keeps three outcomes apart: "-" when the series has no link for the role, "?" when the link
// can't be rendered, else the formula text with its leading '='.
std::string LinkText(xls_sheet_t* sheet, gdw_chart_series_t* series, uint16_t role) {
    xls_packed_expr_t* link = gdw_chart_get_series_expr(series, role);
    if (!link)
        return "-";
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(sheet, 0, 0, link, &text, nullptr) != 0)
        return "?";
    std::string out = Narrow(text);
    // The rendered text belongs to the caller and comes from malloc, so it is copied first and
    // then freed here.
    std::free(text);
    return out;
}

TEST(XlsChartCorpus, EveryChartReads) {
    xls_func_library_install();
    namespace fs = std::filesystem;
    uint32_t charts = 0, books = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xls")
            continue;
        ChartFileBook book(entry.path().string());
        // Files that don't open are skipped, not failed. The destructor still runs for them, with
        // its memory check.
        if (book.rc != 0)
            continue;
        bool any = false;
        for (uint32_t i = 0; i < xls_sheet_count(book.wb); ++i) {
            xls_sheet_t* sheet = xls_sheet_handle(book.wb, int32_t(i));
            const bool chartSheet = xls_sheet_type(sheet) == 2;
            const uint32_t count = xls_sheet_chart_count(sheet);
            for (uint32_t k = 0; k < count; ++k) {
                gdw_chart_t chart{};
                uint8_t owned = 0;
                // A chart sheet's own chart is asked for with -1; charts embedded in a worksheet
                // are numbered from 0.
                const int32_t index = chartSheet ? -1 : int32_t(k);
                // An EXPECT, so one bad chart is reported with its place and the walk goes on. It
                // is still counted below.
                EXPECT_EQ(0u, xls_read_chart(sheet, &chart, &owned, index))
                    << entry.path() << " sheet " << i << " chart " << index;
                // The reader says through owned whether the chart must be freed by the caller.
                if (owned)
                    xls_free_chart(&chart);
                ++charts;
                any = true;
            }
        }
        // Adds 1 at most for a workbook, however many charts it has.
        books += any;
    }
    // The corpus's .xls files that open hold 81 charts in 23 workbooks.
    EXPECT_EQ(23u, books);
    // Both totals are exact: a workbook with charts added to the corpus changes them.
    EXPECT_EQ(81u, charts);
}

TEST(XlsChartCorpus, ChartsReadAsTheirFilesHoldThem) {
    xls_func_library_install();
    const struct {
        const char* file;
        int32_t sheet;
        int32_t index;
        uint32_t kind;
        uint8_t flags;
        const char* title;
        uint32_t series;
        const char* values;     // of the first series
        const char* categories; // of the first series
        // This counts stored values, not cells of the range: SimpleChart.xls links to 25 rows and
        // has 0 here.
        uint32_t points;        // cached values of the first series
    } cases[] = {
        {"WithFormattedGraphTitle.xls", 0, 0, GDW_CHART_FAMILY_PIE, GDW_CHART_VARY_COLORS,
         "Favorite Fruits", 1, "='Sheet with Chart'!$C$3:$C$5", "='Sheet with Chart'!$B$3:$B$5", 3},
        {"SimpleScatterChart.xls", 1, -1, GDW_CHART_FAMILY_SCATTER, 0, "", 1, "='Sheet1'!$B$2:$B$3",
         "='Sheet1'!$A$2:$A$3", 2},
        {"WithTwoCharts.xls", 2, 0, GDW_CHART_FAMILY_AREA, 0, "", 2, "='Sheet1'!$E$1:$E$6", "-", 6},
        {"SimpleChart.xls", 0, 0, GDW_CHART_FAMILY_BAR, 0, "", 1, "='Sheet1'!$B$1:$B$25",
         "='Sheet1'!$A$1:$A$25", 0},
        // A 100 % stacked column chart without cached values.
        {"50939.xls", 1, 0, GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED | GDW_CHART_PERCENT,
         "Test results", 4, "='sheet3'!$C$84:$I$84", "='sheet3'!$C$82:$I$82", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ChartFileBook book(testsupport::CorpusPath(std::string("poi/spreadsheet/") + c.file));
        ASSERT_EQ(0u, book.rc);
        xls_sheet_t* sheet = xls_sheet_handle(book.wb, c.sheet);
        gdw_chart_t chart{};
        uint8_t owned = 0;
        ASSERT_EQ(0u, xls_read_chart(sheet, &chart, &owned, c.index));
        EXPECT_EQ(c.kind, chart.kind);
        EXPECT_EQ(c.flags, chart.flags);
        EXPECT_EQ(c.title, Narrow(chart.title.text));
        EXPECT_EQ(c.series, chart.series.count);
        auto* first = static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, 0));
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(c.values, LinkText(sheet, first, GDW_CHART_ROLE_VALUES));
        EXPECT_EQ(c.categories, LinkText(sheet, first, GDW_CHART_ROLE_CATEGORIES));
        gdw_chart_data_t* values = find_data_from_role(first, GDW_CHART_ROLE_VALUES);
        // A series with no data for the role counts as 0 points, the same as one whose data is
        // empty.
        EXPECT_EQ(c.points, values ? values->values.count : 0u);
        if (owned)
            xls_free_chart(&chart);
    }
}

} // namespace xlschartcorpus

} // namespace test_xls_chart_corpus
