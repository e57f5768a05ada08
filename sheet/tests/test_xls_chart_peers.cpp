// Charts written into a copy of a corpus workbook and saved, read elsewhere: Apache POI's
// HSSFChart finds each with the requested type and value ranges, LibreOffice converts each to
// an OpenDocument chart of that class with those ranges, and the saved file reads back here as
// requested. Every family (both stock kinds too), 2-D and 3-D, and edited charts (type, a wider
// and a narrower range, titles, 3-D turned on).
#include "poi-dump.h"
#include "xls-chart-fixture.h"
#include "xls-save-fixture.h"

#include "sheet/engine/chart-forms.h"
#include "sheet/formats/xls-save.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace test_xls_chart_peers {

namespace {

using namespace xlschartfx;
using xlsbook::Bytes;
using xlsbook::Opened;
using xlsbook::StreamProblem;

// Puts many charts into one copy of a workbook, saves it once, and compares what three readers
// find in the saved file: the library itself, Apache POI and LibreOffice. A Case says what to
// insert and how to edit it; InsertAndEdit carries it out, while Expect works out the Want from
// the Case alone, so the library's own result never feeds the expectation. The sheet name joins a
// case to its chart in each reader's output. Ranges are compared as text made from zero-based
// positions, row 1 and column 1 giving "B2"; columns must lie within A to Z.
std::string A1(int32_t row, int32_t col) {
    return std::string(1, char('A' + col)) + std::to_string(row + 1);
}

// Writes both corners even for a single cell, as in "B2:B2".
std::string RangeText(int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
    return A1(r0, c0) + ":" + A1(r1, c1);
}

// What one chart sheet should hold after the insertion (and edit).
struct Want {
    std::string sheet;
    int32_t family;
    uint8_t stock;
    bool three_d;
    std::vector<std::string> values; // per series
    // When this is empty the X values aren't compared.
    std::string x_values;            // a scatter chart's, else empty
    std::string title;
    // Empty means the series names aren't compared, unlike title, which is compared in each case.
    std::vector<std::string> series_titles;
};

struct Case {
    // Must differ from the other cases, as the results are looked up by this name.
    std::string sheet;
    int32_t family;
    uint8_t options;
    uint8_t stock;
    int32_t r0, c0, r1, c1; // the inserted chart's range (rows 1.., columns 1..)
    // An edit after the insertion: kind 0 none, 1 family, 2 range, 3 titles, 4 3-D on.
    int edit;
    // to_family counts only for edit 1, e_r1 and e_c1 only for edit 2; elsewhere they are 0 and
    // unread. A range edit moves just the last row and column, and the first cell stays.
    int32_t to_family, e_r1, e_c1;
};

// Applies the edit to the inserted values and then lists one range per column. "EditWider" starts
// at row 1, column 1 and ends at row 7, column 4 after the edit, which gives B2:B8, C2:C8, D2:D8
// and E2:E8.
Want Expect(const Case& c) {
    Want w{c.sheet, c.family, c.stock, (c.options & 0x08) != 0, {}, "", "", {}};
    int32_t r1 = c.r1, c1 = c.c1;
    if (c.edit == 1)
        w.family = c.to_family;
    if (c.edit == 2) {
        r1 = c.e_r1;
        c1 = c.e_c1;
    }
    if (c.edit == 4)
        w.three_d = true;
    // A scatter chart gives its first column to the X values, but only if another column is left
    // for a series. "Scatter" covers columns 1 to 3: X values B2:B7, series C2:C7 and D2:D7.
    const bool scatter = w.family == int32_t(GDW_CHART_FAMILY_SCATTER) && c1 > c.c0;
    for (int32_t col = c.c0 + (scatter ? 1 : 0); col <= c1; ++col)
        w.values.push_back(RangeText(c.r0, col, r1, col));
    if (scatter)
        w.x_values = RangeText(c.r0, c.c0, r1, c.c0);
    if (c.edit == 3) {
        w.title = "Edited title";
        for (size_t i = 0; i < w.values.size(); ++i)
            w.series_titles.push_back("Series " + std::to_string(i + 1));
    }
    return w;
}

// Widens byte by byte, which is right for ASCII only; the sheet names and titles used here are
// ASCII.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The edit has to follow its insertion directly: -1 means the chart of the active sheet, which is
// the one just inserted.
void InsertAndEdit(xls_file* wb, xls_sheet_t* data, const Case& c) {
    Request request(data, c.family, c.r0, c.c0, c.r1, c.c1);
    request.data.options = c.options;
    request.data.stock = c.stock;
    request.sheet_name = U(c.sheet);
    ASSERT_EQ(kResultOk, xls_insert_new_chart(wb, request.Get(), nullptr)) << c.sheet;
    if (c.edit == 0)
        return;
    // Starts from the inserted request, so whatever the edit doesn't name is asked for again
    // unchanged.
    Request edited = request;
    if (c.edit == 1)
        edited.data.family = c.to_family;
    if (c.edit == 2) {
        // The request is built anew because the number of series depends on the range. That drops
        // the options and the stock kind, so both are set again.
        edited = Request(data, c.family, c.r0, c.c0, c.e_r1, c.e_c1);
        edited.data.options = c.options;
        edited.data.stock = c.stock;
    }
    if (c.edit == 3) {
        edited.chart_title = u"Edited title";
        // One name for each series, the same texts that Expect lists.
        edited.titles.clear();
        for (uint16_t i = 0; i < edited.data.series_count; ++i)
            edited.titles.push_back(U("Series " + std::to_string(i + 1)));
    }
    // Added to the options already there, so the other bits stay.
    if (c.edit == 4)
        edited.data.options |= 0x08;
    ASSERT_EQ(kResultOk, xls_edit_current_chart(wb, edited.Get(), -1, nullptr)) << c.sheet;
    ASSERT_EQ("", StreamProblem(wb)) << c.sheet;
}

// A negative first row stands for no range and gives "-". The corners are put in order, so a link
// compares equal whichever corner it names first.
std::string RefText(const xls_range_ref_t& r) {
    if (r.first.row < 0)
        return "-";
    return RangeText(std::min(r.first.row, r.last.row), std::min(r.first.col, r.last.col),
                     std::max(r.first.row, r.last.row), std::max(r.first.col, r.last.col));
}

const char* PoiType(int32_t family) {
    switch (family) {
    case GDW_CHART_FAMILY_PIE:
        return "Pie";
    case GDW_CHART_FAMILY_BAR:
        return "Bar";
    case GDW_CHART_FAMILY_SCATTER:
        return "Scatter";
    // The stock kinds land here too, since they are inserted as line charts.
    default:
        return "Line";
    }
}

const char* OdsClass(const Want& w) {
    // Tested before the family, because both stock cases have the line family and would otherwise
    // be expected as "line".
    if (w.stock)
        return "stock";
    switch (w.family) {
    case GDW_CHART_FAMILY_PIE:
        return "circle";
    case GDW_CHART_FAMILY_BAR:
        return "bar";
    case GDW_CHART_FAMILY_SCATTER:
        return "scatter";
    default:
        return "line";
    }
}

TEST(XlsChartCorpusPeer, InsertedAndEditedChartsReadElsewhereAsRequested) {
    // Data of the copy's first sheet: B2:E8 (whatever the cells hold).
    const std::vector<Case> cases = {
        {"Pie", GDW_CHART_FAMILY_PIE, 0, 0, 1, 1, 6, 1, 0, 0, 0, 0},
        {"Pie3d", GDW_CHART_FAMILY_PIE, 0x08, 0, 1, 1, 6, 1, 0, 0, 0, 0},
        {"Bar", GDW_CHART_FAMILY_BAR, 0, 0, 1, 1, 6, 3, 0, 0, 0, 0},
        {"Bar3d", GDW_CHART_FAMILY_BAR, 0x08 | 0x01, 0, 1, 1, 6, 3, 0, 0, 0, 0},
        {"Line", GDW_CHART_FAMILY_LINE, 0, 0, 1, 1, 6, 2, 0, 0, 0, 0},
        {"Line3d", GDW_CHART_FAMILY_LINE, 0x08, 0, 1, 1, 6, 2, 0, 0, 0, 0},
        {"Scatter", GDW_CHART_FAMILY_SCATTER, 0, 0, 1, 1, 6, 3, 0, 0, 0, 0},
        {"Scatter3d", GDW_CHART_FAMILY_SCATTER, 0x08, 0, 1, 1, 6, 3, 0, 0, 0, 0},
        {"StockHLC", GDW_CHART_FAMILY_LINE, 0, 1, 1, 1, 6, 3, 0, 0, 0, 0},
        {"StockOHLC", GDW_CHART_FAMILY_LINE, 0, 2, 1, 1, 6, 4, 0, 0, 0, 0},
        {"EditType", GDW_CHART_FAMILY_BAR, 0, 0, 1, 1, 6, 2, 1, GDW_CHART_FAMILY_LINE, 0, 0},
        {"EditWider", GDW_CHART_FAMILY_BAR, 0, 0, 1, 1, 4, 2, 2, 0, 7, 4},
        {"EditNarrower", GDW_CHART_FAMILY_LINE, 0, 0, 1, 1, 6, 4, 2, 0, 3, 2},
        {"EditTitles", GDW_CHART_FAMILY_BAR, 0, 0, 1, 1, 6, 2, 3, 0, 0, 0},
        {"Edit3d", GDW_CHART_FAMILY_BAR, 0, 0, 1, 1, 6, 2, 4, 0, 0, 0},
    };
    const std::string source = testsupport::CorpusPath("poi/spreadsheet/rk.xls");
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in.good()) << source;
    // The workbook is read into memory and changed there, so the corpus file itself is never
    // written.
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testsupport::ScopedDir dir;
    const std::string saved = dir / "charts.xls";
    {
        Opened book(file);
        ASSERT_EQ(0u, book.rc);
        xls_sheet_t* data = book.wb->sheets[0];
        // All charts go into the same workbook, so later insertions and edits also have to leave
        // the earlier chart sheets intact.
        for (const Case& c : cases)
            InsertAndEdit(book.wb, data, c);
        xlssave_test::Saved out;
        ASSERT_EQ(kResultOk, xlssave_test::SaveTo(book.wb, out.store, 0));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before it is opened again.
        std::ofstream(saved, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.store.bytes.data()),
                   std::streamsize(out.store.bytes.size()));
    }
    std::vector<Want> wants;
    for (const Case& c : cases)
        wants.push_back(Expect(c));

    // Here: the saved file reopened.
    std::ifstream back_in(saved, std::ios::binary);
    Bytes back_bytes((std::istreambuf_iterator<char>(back_in)), std::istreambuf_iterator<char>());
    Opened back(back_bytes);
    ASSERT_EQ(0u, back.rc);
    // Positions are looked up by name, as the copied workbook brings sheets of its own.
    std::map<std::string, int32_t> index; // sheet name -> position
    for (uint32_t s = 0; s < back.wb->sheet_info.count; ++s)
        index[Narrow(Name(back.wb->sheets[s]))] = int32_t(s);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.sheet);
        // Needed before index[...] below, which would add a missing name with position 0 and read
        // the first sheet instead.
        ASSERT_TRUE(index.count(w.sheet));
        ReadBack chart(back.wb->sheets[index[w.sheet]]);
        ASSERT_EQ(kResultOk, chart.rc);
        EXPECT_EQ(uint32_t(w.family), chart.chart.kind);
        EXPECT_EQ(w.three_d, (chart.chart.flags & GDW_CHART_3D) != 0);
        EXPECT_EQ(w.stock != 0, (chart.chart.flags & GDW_CHART_STOCK) != 0);
        // An ASSERT, because the loop uses the chart's count to index w.values.
        ASSERT_EQ(w.values.size(), chart.chart.series.count);
        for (uint32_t i = 0; i < chart.chart.series.count; ++i) {
            EXPECT_EQ(w.values[i], RefText(chart.Link(i, GDW_CHART_ROLE_VALUES)));
            // The range text carries no sheet, so the link's sheet is checked on its own: it must
            // be the first sheet of the reopened workbook.
            EXPECT_EQ(back.wb->sheets[0], chart.Link(i, GDW_CHART_ROLE_VALUES).first.sheet);
            if (!w.x_values.empty()) {
                EXPECT_EQ(w.x_values, RefText(chart.Link(i, GDW_CHART_ROLE_CATEGORIES)));
            }
            if (!w.series_titles.empty()) {
                EXPECT_EQ(w.series_titles[i], Narrow(chart.Title(i)));
            }
        }
        EXPECT_EQ(w.title, Narrow(Text(chart.chart.title)));
    }

    // Apache POI.
    const testsupport::RunResult poi =
        testsupport::Run({"/usr/bin/timeout", "-k", "5", "120", OSTX_JAVA, "-cp",
                          poidump::PoiClassPath(), "PoiFormulaDump", "-charts", saved});
    // A run that takes more than 120 seconds is ended by timeout, with a kill 5 seconds later if
    // needed, and then shows up here as a nonzero status.
    ASSERT_EQ(0, poi.status) << poi.err;
    // Filled from the S lines in the order they come. CH and CS lines name their sheet by its
    // position in this list, so a sheet's S line has to come before them.
    std::vector<std::string> poiSheets;
    std::map<std::string, std::vector<std::string>> poiCharts; // sheet -> CH fields
    std::map<std::string, std::vector<std::vector<std::string>>> poiSeries;
    size_t at = 0;
    while (at < poi.out.size()) {
        const size_t end = poi.out.find('\n', at);
        // The last line may lack its newline; then the rest of the output is taken and the loop
        // ends.
        const std::string line = poi.out.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? poi.out.size() : end + 1;
        const std::vector<std::string> f = poidump::Fields(line);
        // The size tests on CH and CS lines guard the fields read later: [3] of a chart, [5] and
        // [6] of a series. Shorter lines are passed over, and the checks below then miss the chart
        // or series.
        if (f[0] == "S")
            poiSheets.push_back(f[1]);
        else if (f[0] == "CH" && f.size() >= 5)
            poiCharts[poiSheets.at(std::stoul(f[1]))] = f;
        else if (f[0] == "CS" && f.size() >= 7)
            poiSeries[poiSheets.at(std::stoul(f[1]))].push_back(f);
    }
    for (const Want& w : wants) {
        SCOPED_TRACE("POI " + w.sheet);
        // Asked for first, as operator[] would add an empty entry and the read of field 3 would go
        // past its end.
        ASSERT_TRUE(poiCharts.count(w.sheet));
        EXPECT_EQ(PoiType(w.family), poiCharts[w.sheet][3]);
        const auto& series = poiSeries[w.sheet];
        ASSERT_EQ(w.values.size(), series.size());
        for (size_t i = 0; i < series.size(); ++i) {
            // Field 5 of a series line is its value range and field 6 its X range. POI's series
            // are expected in column order, without sorting.
            EXPECT_EQ(w.values[i], series[i][5]);
            if (!w.x_values.empty()) {
                EXPECT_EQ(w.x_values, series[i][6]);
            }
        }
    }

    // LibreOffice: the .ods charts' classes and ranges.
    const std::string outdir = dir / "ods";
    const testsupport::RunResult lo =
        testsupport::SofficeConvert(dir.str(), "ods", outdir, {saved});
    // The conversion must succeed before the script below can read charts.ods from outdir.
    ASSERT_EQ(0, lo.status) << lo.err;
    const testsupport::RunResult ods = testsupport::Run(
        {"/usr/bin/python3", std::string(OSTX_SHEET_TESTS_DIR) + "/ods_chart_ranges.py",
         outdir + "/charts.ods"});
    ASSERT_EQ(0, ods.status) << ods.err;
    // Unlike the POI output, these lines carry the sheet name itself, so no list of positions is
    // needed.
    std::map<std::string, std::vector<std::string>> odsCharts;
    std::map<std::string, std::vector<std::vector<std::string>>> odsSeries;
    at = 0;
    while (at < ods.out.size()) {
        const size_t end = ods.out.find('\n', at);
        const std::string line = ods.out.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? ods.out.size() : end + 1;
        const std::vector<std::string> f = poidump::Fields(line);
        // Four fields at least, because the class is read from [2] and the 3-D mark from [3].
        if (f[0] == "C" && f.size() >= 4)
            odsCharts[f[1]] = f;
        else if (f[0] == "S" && f.size() >= 4)
            odsSeries[f[1]].push_back(f);
    }
    for (const Want& w : wants) {
        SCOPED_TRACE("LibreOffice " + w.sheet);
        ASSERT_TRUE(odsCharts.count(w.sheet));
        EXPECT_EQ(OdsClass(w), odsCharts[w.sheet][2]);
        // LibreOffice has no 3-D scatter chart: it draws one flat.
        if (w.family != int32_t(GDW_CHART_FAMILY_SCATTER)) {
            EXPECT_EQ(w.three_d ? "1" : "0", odsCharts[w.sheet][3]);
        }
        const auto& series = odsSeries[w.sheet];
        // Also makes series[0] below valid: a scatter case here has at least one value range.
        ASSERT_EQ(w.values.size(), series.size());
        std::vector<std::string> got;
        for (const auto& s : series)
            got.push_back(s[2]);
        std::vector<std::string> want = w.values;
        // A stock chart lists its series in the order of their roles (open, high, low, close),
        // not in the file's: the same ranges, in another order.
        if (w.stock) {
            // Sorting both lists still catches a wrong, missing or repeated range. For the other
            // charts the order has to match as well.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(want, got);
        // A scatter chart's X values are given once, with its first series.
        if (!w.x_values.empty()) {
            EXPECT_EQ(w.x_values, series[0][3]);
        }
    }
}

} // namespace

} // namespace test_xls_chart_peers
