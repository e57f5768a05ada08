// Reading the cells of a sheet in store order (xls_read_stored_cell): each cell read as the
// searching read (xls_read_cell) reads it, with the number format of each XF index resolved
// once per sheet through a memo, in both workbook forms.
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace test_read_stored_cell {

namespace {

std::vector<uint16_t> Units(const std::string& text) {
    std::vector<uint16_t> units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

std::u16string Text(const uint16_t* text) {
    std::u16string out;
    for (; text && *text; ++text)
        out.push_back(char16_t(*text));
    return out;
}

// A copy of a corpus workbook open through the module interface (a copy: edits take the file's
// lock).
struct Doc {
    testsupport::ScopedDir dir;
    gdw_file* h = nullptr;
    ResultCode rc = kErrFailed;

    explicit Doc(const std::string& path) {
        const std::string folder = dir / "scratch";
        const std::string copy = dir / ("book" + std::filesystem::path(path).extension().string());
        std::error_code error;
        if (::mkdir(folder.c_str(), 0700) != 0 ||
            !std::filesystem::copy_file(path, copy, error))
            return;
        rc = gdw_get_file_instance(nullptr, Units(folder).data(), &h);
        if (rc == kResultOk)
            rc = gdw_open_file(h, Units(copy).data(), nullptr, nullptr);
    }
    ~Doc() {
        if (h) {
            gdw_close_file(h);
            gdw_release_file_instance(&h);
        }
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    uint32_t Sheets() const { return xls_sheet_count(h->workbook); }
    xls_sheet_t* Sheet(uint32_t index) const { return xls_sheet_handle(h->workbook, int32_t(index)); }
};

// What the two reads must agree on.
void ExpectSameRead(const xls_read_cell_info& searched, const xls_read_cell_info& stored,
                    const std::string& where) {
    EXPECT_EQ(searched.flags, stored.flags) << where;
    EXPECT_EQ(searched.value.get(), stored.value.get()) << where;
    EXPECT_EQ(Text(searched.format_text), Text(stored.format_text)) << where;
    EXPECT_EQ(searched.format_index, stored.format_index) << where;
    EXPECT_EQ(searched.protection, stored.protection) << where;
    EXPECT_EQ(searched.font, stored.font) << where;
    EXPECT_EQ(searched.alignment, stored.alignment) << where;
    EXPECT_EQ(searched.fill_pattern, stored.fill_pattern) << where;
    EXPECT_EQ(0, std::memcmp(searched.fill_color, stored.fill_color, 4)) << where;
    EXPECT_EQ(0, std::memcmp(searched.pattern_color, stored.pattern_color, 4)) << where;
}

// Every stored cell of every sheet, read both ways. One memo serves the whole walk (and, when
// given, walks of other workbooks before), as a listing's walk uses it. The number of
// distinct format texts met.
size_t WalkAndCompare(Doc& doc, const std::string& file, uint8_t request, xls_read_memo* memo) {
    std::set<std::u16string> formats;
    for (uint32_t s = 0; s < doc.Sheets(); ++s) {
        xls_sheet_t* sheet = doc.Sheet(s);
        gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
        const uint32_t count = cells ? gdw_cell_cache_count(cells) : 0;
        for (uint32_t position = 0; position < count; ++position) {
            uint32_t col = 0, row = 0;
            EXPECT_TRUE(gdw_cell_cache_key_at(cells, position, &col, &row));
            ResultCode rc = kResultOk;
            const auto_value_t cell(gdw_cell_cache_access(cells, position, &rc));
            EXPECT_EQ(kResultOk, rc);
            const std::string where = file + " sheet " + std::to_string(s) + " col " +
                                      std::to_string(col) + " row " + std::to_string(row);
            xls_read_cell_info searched(request), stored(request);
            EXPECT_EQ(kResultOk, xls_read_cell(sheet, col, row, &searched, doc.h->locale));
            EXPECT_EQ(kResultOk,
                      xls_read_stored_cell(sheet, cell, col, row, &stored, doc.h->locale, memo));
            ExpectSameRead(searched, stored, where);
            formats.insert(Text(stored.format_text));
        }
    }
    return formats.size();
}

const char* const kBooks[] = {
    "poi/spreadsheet/FormatChoiceTests.xls",  "poi/spreadsheet/FormatChoiceTests.xlsx",
    "poi/spreadsheet/DateFormatTests.xlsx",   "poi/spreadsheet/Formatting.xls",
    "poi/spreadsheet/SampleSS.xlsx",
};

// The value and format alone go through the memo; any other part read is resolved for each
// cell. Both agree with the searching read, across the sheets of a workbook and across
// workbooks of both forms walked with the same memo one after the other.
TEST(ReadStoredCell, ReadsAsTheSearchingReadWithOneMemoAcrossSheetsAndBooks) {
    xls_read_memo memo;
    size_t manyFormats = 0;
    for (const uint8_t request :
         {uint8_t(XLS_READ_VALUE | XLS_READ_FORMAT), uint8_t(XLS_READ_FORMAT),
          uint8_t(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_FONT | XLS_READ_ALIGN |
                  XLS_READ_FILL)}) {
        for (const char* file : kBooks) {
            Doc doc(testsupport::CorpusPath(file));
            ASSERT_EQ(kResultOk, doc.rc) << file;
            if (WalkAndCompare(doc, file, request, &memo) >= 3)
                ++manyFormats;
            // Without a memo as well.
            WalkAndCompare(doc, file, request, nullptr);
        }
    }
    // The books hold several formats each, so the memo is met with several keys.
    EXPECT_GE(manyFormats, 3u);
}

// An edit that gives a cell another number format gives it another XF: a read through a memo
// filled before the edit shows the new format, as the searching read does.
TEST(ReadStoredCell, AFormatEditIsSeenThroughAMemoFilledBeforeIt) {
    for (const char* file : {"poi/spreadsheet/Formatting.xls", "poi/spreadsheet/SampleSS.xlsx"}) {
        Doc doc(testsupport::CorpusPath(file));
        ASSERT_EQ(kResultOk, doc.rc) << file;
        ASSERT_EQ(kResultOk, gdw_set_active_sheet(doc.h, 0));
        uint32_t index = 0;
        ASSERT_EQ(kResultOk, gdw_file_get_wb_sheet_index(doc.h, 0, &index));
        xls_sheet_t* sheet = doc.Sheet(index);
        gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
        ASSERT_NE(nullptr, cells);
        ASSERT_GT(gdw_cell_cache_count(cells), 1u);
        uint32_t col = 0, row = 0;
        ASSERT_TRUE(gdw_cell_cache_key_at(cells, 0, &col, &row));
        xls_read_memo memo;
        auto readStored = [&](xls_read_cell_info* info) {
            ResultCode rc = kResultOk;
            const uint32_t position = gdw_cell_cache_find_pos(cells, col, row, nullptr);
            const auto_value_t cell(gdw_cell_cache_access(cells, position, &rc));
            ASSERT_EQ(kResultOk, rc);
            ASSERT_TRUE(cell);
            ASSERT_EQ(kResultOk,
                      xls_read_stored_cell(sheet, cell, col, row, info, doc.h->locale, &memo));
        };
        xls_read_cell_info before(XLS_READ_FORMAT);
        readStored(&before);
        const std::u16string old = Text(before.format_text);

        const gdw_cell_reference at{int32_t(col), int32_t(row)};
        ASSERT_EQ(kResultOk, gdw_select_cell(doc.h, &at));
        const std::u16string wanted = old == u"0.000%" ? u"#,##0.0" : u"0.000%";
        gdw_number_format* number = nullptr;
        ASSERT_EQ(kResultOk, gdw_number_format_init(
                                 doc.h, reinterpret_cast<const uint16_t*>(wanted.c_str()), &number));
        gdw_cell_format* snapshot = nullptr;
        ASSERT_EQ(kResultOk, gdw_get_cell_format(doc.h, &snapshot));
        ASSERT_EQ(kResultOk, gdw_cell_format_set_number_format(snapshot, number));
        ASSERT_EQ(kResultOk, gdw_set_cell_format(doc.h, snapshot));
        EXPECT_EQ(kResultOk, gdw_release_cell_format(&snapshot));
        EXPECT_EQ(kResultOk, gdw_number_format_release(&number));

        xls_read_cell_info searched(XLS_READ_FORMAT), after(XLS_READ_FORMAT);
        ASSERT_EQ(kResultOk, xls_read_cell(sheet, col, row, &searched, doc.h->locale));
        readStored(&after);
        EXPECT_EQ(wanted, Text(searched.format_text)) << file;
        EXPECT_EQ(wanted, Text(after.format_text)) << file;
        EXPECT_EQ(searched.format_index, after.format_index) << file;
    }
}

} // namespace

} // namespace test_read_stored_cell
