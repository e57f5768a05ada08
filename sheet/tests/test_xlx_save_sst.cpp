// A save takes what the reader noted of rows nothing changed since (the plain-text cells of each
// stretch of rows, the last column) instead of reading those cells again. Whatever the edits,
// the saved package must be the one a save that reads every cell writes, and the shared-string
// table's count and uniqueCount (ECMA-376 Part 1, 18.4.9) must count the cells as they now are.
#include "sheet/core/wb-cells.h"
#include "sheet/formats/xlx-write.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace test_xlx_save_sst {

namespace {

constexpr uint32_t kRows = 1200;

// The old table: "beta" twice (both places kept), "lonely" used by one cell alone (B1100).
const char* const kTable[] = {"alpha", "beta", "gamma", "delta", "beta", "lonely"};

// Every row r (1-based): A a number, B a shared string; rows 700 to 710 also an inline string
// in C ("own700" ...). 1,211 text cells over 17 distinct strings (6 old, 11 inline).
xlxtest::Parts Workbook() {
    std::string rows;
    for (uint32_t r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"s\"><v>" + std::to_string(r == 1100 ? 5 : r % 5) + "</v></c>";
        if (r >= 700 && r <= 710)
            rows += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>own" + n + "</t></is></c>";
        rows += "</row>";
    }
    std::string sst = std::string("<sst xmlns=\"") + xlxtest::kMainNs + "\" count=\"1200\" " +
                      "uniqueCount=\"6\">";
    for (const char* t : kTable)
        sst += std::string("<si><t>") + t + "</t></si>";
    sst += "</sst>";
    return xlxtest::Book(rows, sst);
}

enum class Kind { kText, kNumber, kClear };

struct Edit {
    uint32_t col; // 0-based
    uint32_t row; // 1-based, as the sheet shows it
    Kind kind;
    const char16_t* text;
};

struct SstCase {
    const char* name;
    std::vector<Edit> edits;
    uint32_t count;        // the saved table's count
    uint32_t unique_count; // and uniqueCount
    const char* dimension; // the saved worksheet's dimension
};

ResultCode Apply(xls_file* wb, const Edit& e) {
    xls_sheet_t* sheet = gdw_sheet_handle(wb, 0);
    if (e.kind == Kind::kClear)
        return gdw_clear_cell(sheet, e.col, e.row - 1, nullptr, false, false);
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    if (e.kind == Kind::kText)
        xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(e.text)));
    else
        xls_value_double(&info.value, 7);
    const ResultCode rc = gdw_write_cell(sheet, e.col, e.row - 1, &info, nullptr);
    xls_free_value(&info.value);
    return rc;
}

using PartList = std::vector<std::pair<std::string, std::string>>;

// Opens the workbook, applies the edits and saves it twice in a row; the parts of both saves.
std::pair<PartList, PartList> EditAndSave(const SstCase& c, bool notes) {
    gdw_xlx_set_use_read_notes(notes);
    std::pair<PartList, PartList> out;
    xlxtest::Opened book(Workbook());
    EXPECT_EQ(kResultOk, book.rc);
    if (book.rc == kResultOk) {
        for (const Edit& e : c.edits)
            EXPECT_EQ(kResultOk, Apply(book.wb, e));
        xlxsavetest::SavedFile one(book.wb, "one.xlsx");
        EXPECT_EQ(kResultOk, one.rc);
        out.first = one.Parts();
        xlxsavetest::SavedFile two(book.wb, "two.xlsx");
        EXPECT_EQ(kResultOk, two.rc);
        out.second = two.Parts();
    }
    gdw_xlx_set_use_read_notes(true);
    return out;
}

std::string Attribute(const std::string& xml, const char* element, const char* name) {
    std::smatch m;
    const std::regex re(std::string("<") + element + "\\b[^>]*\\b" + name + "=\"([^\"]*)\"");
    return std::regex_search(xml, m, re) ? m[1].str() : std::string("(none)");
}

class XlxSaveSst : public ::testing::TestWithParam<SstCase> {};

TEST_P(XlxSaveSst, NotedRowsSaveAsRowsReadAgain) {
    const SstCase& c = GetParam();
    const auto read_again = EditAndSave(c, false);
    const auto noted = EditAndSave(c, true);
    for (const auto* saves : {&read_again.first, &read_again.second}) {
        const PartList& whole = *saves;
        const PartList& fast = saves == &read_again.first ? noted.first : noted.second;
        ASSERT_EQ(whole.size(), fast.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(whole[i].first, fast[i].first);
            EXPECT_TRUE(whole[i].second == fast[i].second) << whole[i].first;
        }
        const std::string* sst = xlxsavetest::Find(fast, "xl/sharedStrings.xml");
        const std::string* sheet = xlxsavetest::Find(fast, "xl/worksheets/sheet1.xml");
        ASSERT_NE(nullptr, sst);
        ASSERT_NE(nullptr, sheet);
        EXPECT_EQ(std::to_string(c.count), Attribute(*sst, "sst", "count"));
        EXPECT_EQ(std::to_string(c.unique_count), Attribute(*sst, "sst", "uniqueCount"));
        EXPECT_EQ(c.dimension, Attribute(*sheet, "dimension", "ref"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, XlxSaveSst,
    ::testing::Values(
        SstCase{"NoEdit", {}, 1211, 17, "A1:C1200"},
        SstCase{"NewString", {{1, 300, Kind::kText, u"fresh"}}, 1211, 18, "A1:C1200"},
        SstCase{"AnotherOldString", {{1, 5, Kind::kText, u"gamma"}}, 1211, 17, "A1:C1200"},
        SstCase{"StringReplacedByANumber", {{1, 900, Kind::kNumber, nullptr}}, 1210, 17,
                "A1:C1200"},
        // "lonely" keeps its place with no cell left.
        SstCase{"LastUseOfAStringCleared", {{1, 1100, Kind::kClear, nullptr}}, 1210, 17,
                "A1:C1200"},
        SstCase{"InlineStringReplacedByAnOldOne", {{2, 705, Kind::kText, u"alpha"}}, 1211, 16,
                "A1:C1200"},
        SstCase{"NumberEditedAmongInlineStrings", {{0, 705, Kind::kNumber, nullptr}}, 1211, 17,
                "A1:C1200"},
        SstCase{"NewRowPastTheLast", {{1, 5000, Kind::kText, u"later"}}, 1212, 18, "A1:C5000"},
        SstCase{"NewColumnInAnUnchangedStretchesRow",
                {{9, 40, Kind::kText, u"wide"}},
                1212,
                18,
                "A1:J1200"},
        SstCase{"RowPastTheMarkedRows", {{1, 70000, Kind::kText, u"far"}}, 1212, 18, "A1:C70000"},
        SstCase{"EditsInEveryStretch",
                {{1, 1, Kind::kText, u"one"},
                 {1, 257, Kind::kNumber, nullptr},
                 {1, 513, Kind::kClear, nullptr},
                 {1, 769, Kind::kText, u"beta"},
                 {1, 1025, Kind::kText, u"one"}},
                1209,
                18,
                "A1:C1200"}),
    [](const ::testing::TestParamInfo<SstCase>& info) { return info.param.name; });

} // namespace

} // namespace test_xlx_save_sst
