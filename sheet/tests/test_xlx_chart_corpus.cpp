// Every chart of the corpus's .xlsx and .xlsm files as the package reader gives it to the engine,
// against python3-openpyxl's chart reading (compare_openpyxl_charts.py): kind, title and the
// series' value, category and name references.
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/engine/sheet-charts.h"
#include "sheet/formats/xlx-file.h"

#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_xlx_chart_corpus {

namespace {

// A null text and a failed conversion both come back as an empty string, so callers need no null
// check of their own. The converted buffer is released here with free.
std::string Utf8Of(const uint16_t* text) {
    if (!text)
        return "";
    char* s = dup2utf8(text);
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// Line feeds, tabs and backslashes escaped: one chart a line.
std::string Escaped(const std::string& text) {
    std::string out;
    // A title of "a", a tab and "b" comes out as a\tb in four characters. Without this a tab in a
    // title would shift the columns, and a line feed would split the record.
    for (char c : text)
        out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\\' ? "\\\\" : std::string(1, c);
    return out;
}

// An absent expression gives an empty field and one that cannot be rendered gives "?", so the
// comparison can tell the two apart.
std::string Formula(xls_sheet_t* sheet, const xls_packed_expr_t* expr) {
    if (!expr)
        return "";
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(sheet, 0, 0, expr, &text, nullptr) != kResultOk)
        return "?";
    std::string out = Utf8Of(text);
    // The renderer hands over a buffer that the caller must free, so it is copied first.
    std::free(text);
    return out;
}

// One line per chart: file, sheet, index, then "undrawn" or the family, the 3-D flag, the title
// and per series its values, categories and name references (tab-separated, series by ";").
void DumpBook(const std::filesystem::path& path, std::ostream& out) {
    // A file that cannot be opened on disk leaves no line in the dump, while one the package
    // reader refuses gets a "(not opened)" line.
    VFile file;
    if (file.Init(path.string().c_str()) != kResultOk || file.Open(VFile::kRead) != kResultOk)
        return;
    // The pool needs both its allocator and its io before the workbook is opened. The io comes
    // from the file, which is therefore closed after the workbook.
    xls_pool pool{};
    EXPECT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    zuv_io_get_from_vfile(&file, &pool.io);
    xls_file* wb = nullptr;
    if (gdw_xlx_open(&pool, nullptr, &wb) != kResultOk) {
        out << path.filename().string() << "\t(not opened)\n";
        (void)file.Close();
        return;
    }
    for (uint32_t i = 0; i < gdw_sheet_count(wb); i++) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const std::string name = Utf8Of(gdw_sheet(sheet)->name);
        xls_array* records = gdw_cache_charts(sheet);
        // The record array may be null, which ends the loop at once. The index counts skipped
        // records too, so the dumped numbers can have gaps.
        for (uint32_t c = 0; records && c < records->count; c++) {
            auto* record = static_cast<gdw_cache_chart_t*>(xls_array_access(records, c));
            if (!record->part_name)
                continue; // a chart sheet without a chart
            out << path.filename().string() << "\t" << name << "\t" << c << "\t";
            if (record->unreadable) {
                out << "undrawn\n";
                continue;
            }
            gdw_chart_t chart{};
            // The engine takes the same index as the record array, which is why the loop counter
            // is passed on unchanged.
            const ResultCode rc = gdw_read_chart(sheet, &chart, nullptr, int32_t(c));
            if (rc != kResultOk) {
                char code[16];
                std::snprintf(code, sizeof code, "0x%08X", unsigned(rc));
                out << "error " << code << "\n";
                continue;
            }
            out << chart.kind << "\t" << ((chart.flags & GDW_CHART_3D) ? 1 : 0) << "\t"
                << Escaped(Utf8Of(chart.title.text)) << "\t";
            for (uint32_t s = 0; s < chart.series.count; s++) {
                auto* series = static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, s));
                // The separator goes before each series but the first, so two series read as
                // values|categories|name;values|categories|name.
                out << (s ? ";" : "")
                    << Formula(sheet, gdw_chart_get_series_expr(series, GDW_CHART_ROLE_VALUES))
                    << "|"
                    << Formula(sheet, gdw_chart_get_series_expr(series, GDW_CHART_ROLE_CATEGORIES))
                    << "|"
                    << Formula(sheet,
                               gdw_chart_get_series_expr(series, GDW_CHART_ROLE_SERIES_NAME));
            }
            out << "\n";
            xls_free_chart(&chart);
        }
    }
    gdw_xlx_close(&wb);
    (void)file.Close();
}

TEST(XlxChartCorpusPeer, EveryChartAgreesWithOpenpyxl) {
    namespace fs = std::filesystem;
    testsupport::ScopedDir dir;
    const std::string dump = dir.str() + "/charts.txt";
    {
        // The inner block closes the stream, so the dump is completely written before the script
        // reads it.
        std::ofstream out(dump);
        for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm"))
                DumpBook(entry.path(), out);
        }
    }
    const std::string report = dir.str() + "/report.txt";
    // Both output streams of the script go to the report, so a Python error shows up in the
    // failure message as well as the differences.
    const std::string command = std::string("/usr/bin/python3 ") + OSTX_SHEET_TESTS_DIR +
                                "/compare_openpyxl_charts.py " + dump + " " +
                                testsupport::CorpusDir() + " > " + report + " 2>&1";
    // Zero means that the command ran and the script ended with success; any other status fails
    // the test with the report as its message.
    const int status = std::system(command.c_str());
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(0, status) << text.str();
}

} // namespace

} // namespace test_xlx_chart_corpus
