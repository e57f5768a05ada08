// A save takes what the reader noted of rows nothing changed since (the plain-text cells of each
// stretch of rows, the last column) instead of reading those cells again. Whatever the edits,
// the saved package must be the one a save that reads every cell writes, and the shared-string
// table's count and uniqueCount (ECMA-376 Part 1, 18.4.9) must count the cells as they now are.
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/formats/xlx-write.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <map>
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
    // As the engine does while it drives a workbook: a cell's old value that points into the
    // workbook's string block is then told from one of its own when an edit frees it.
    struct Current {
        explicit Current(xls_file* wb) { gdw_set_current_wb(wb); }
        ~Current() { gdw_set_current_wb(nullptr); }
    } current(book.wb);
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
        SstCase{
            "StringReplacedByANumber", {{1, 900, Kind::kNumber, nullptr}}, 1210, 17, "A1:C1200"},
        // "lonely" keeps its place with no cell left.
        SstCase{
            "LastUseOfAStringCleared", {{1, 1100, Kind::kClear, nullptr}}, 1210, 17, "A1:C1200"},
        SstCase{"InlineStringReplacedByAnOldOne",
                {{2, 705, Kind::kText, u"alpha"}},
                1211,
                16,
                "A1:C1200"},
        SstCase{"NumberEditedAmongInlineStrings",
                {{0, 705, Kind::kNumber, nullptr}},
                1211,
                17,
                "A1:C1200"},
        SstCase{"NewRowPastTheLast", {{1, 5000, Kind::kText, u"later"}}, 1212, 18, "A1:C5000"},
        SstCase{"NewColumnInAnUnchangedStretchesRow",
                {{9, 40, Kind::kText, u"wide"}},
                1212,
                18,
                "A1:J1200"},
        SstCase{"LastRowOfTheSheet", {{1, 65536, Kind::kText, u"far"}}, 1212, 18, "A1:C65536"},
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

// The compressed bytes and CRC-32 of every entry of an archive on disk, by name.
std::map<std::string, std::pair<std::string, uint32_t>> CompressedEntries(const std::string& path) {
    std::map<std::string, std::pair<std::string, uint32_t>> out;
    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    EXPECT_NE(nullptr, zip);
    for (int err = zip ? unzGoToFirstFile(zip) : -1; err == ZipOk; err = unzGoToNextFile(zip)) {
        char name[512];
        ZipEntryInfo info{};
        uint64_t at = 0;
        EXPECT_EQ(ZipOk,
                  unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0));
        EXPECT_EQ(ZipOk, unzGetCurrentFileDataAt(zip, &at));
        std::string bytes(info.compressedSize, '\0');
        EXPECT_EQ(ZipOk, unzReadArchiveBytes(zip, uint32_t(at), bytes.data(), info.compressedSize));
        out[name] = {bytes, info.crc};
    }
    if (zip)
        unzClose(zip);
    return out;
}

// A shared-string part whose counts are right, with strings enough that its text deflates one
// way at the default level and another at the save's own.
xlxtest::Parts CountedWorkbook() {
    std::string rows, sst;
    constexpr uint32_t kStrings = 400;
    for (uint32_t i = 0; i < kStrings; ++i) {
        const std::string n = std::to_string(i + 1);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
        sst += "<si><t>item " + std::to_string(i * 37 % 1000) + " of the list</t></si>";
    }
    xlxtest::Parts p =
        xlxtest::Book(rows, std::string("<sst xmlns=\"") + xlxtest::kMainNs + "\" count=\"" +
                                std::to_string(kStrings) + "\" uniqueCount=\"" +
                                std::to_string(kStrings) + "\">" + sst + "</sst>");
    std::string notes;
    for (uint32_t i = 0; i < 300; ++i)
        notes += " scheme " + std::to_string(i * 37 % 1000) + " of the theme";
    p["xl/theme/theme1.xml"] =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "name=\"Office\"><!--" +
        notes + " --><a:themeElements/></a:theme>";
    p["xl/_rels/workbook.xml.rels"] =
        xlxtest::Rels(xlxtest::Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                      xlxtest::Rel("rId2", "theme", "theme/theme1.xml"));
    return p;
}

TEST(XlxSaveCopiedParts, UnchangedStringsGoOverAsTheirCompressedBytes) {
    const struct {
        const char* name;
        std::vector<Edit> edits;
        bool copied; // the shared strings keep their compressed bytes
        const char* count;
        const char* unique_count;
    } cases[] = {
        {"a number edited", {{0, 3, Kind::kNumber, nullptr}}, true, "400", "400"},
        {"an old string for another",
         {{1, 3, Kind::kText, u"item 0 of the list"}},
         true,
         "400",
         "400"},
        {"a string added", {{1, 3, Kind::kText, u"new"}}, false, "400", "401"},
        {"a string cell emptied", {{1, 3, Kind::kClear, nullptr}}, false, "399", "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xlxtest::Opened book(CountedWorkbook());
        ASSERT_EQ(kResultOk, book.rc);
        struct Current {
            explicit Current(xls_file* wb) { gdw_set_current_wb(wb); }
            ~Current() { gdw_set_current_wb(nullptr); }
        } current(book.wb);
        for (const Edit& e : c.edits)
            ASSERT_EQ(kResultOk, Apply(book.wb, e));
        const std::string original = book.dir.str() + "/book.xlsx";
        xlxsavetest::SavedFile saved(book.wb, "one.xlsx");
        ASSERT_EQ(kResultOk, saved.rc);
        const auto before = CompressedEntries(original);
        const auto after = CompressedEntries(saved.path);
        const auto& old_sst = before.at("xl/sharedStrings.xml");
        const auto& new_sst = after.at("xl/sharedStrings.xml");
        EXPECT_EQ(c.copied, old_sst.first == new_sst.first);
        EXPECT_EQ(c.copied, old_sst.second == new_sst.second);
        // Whichever way it went, the part counts the cells and strings as they are.
        const auto parts = saved.Parts();
        const std::string* text = xlxsavetest::Find(parts, "xl/sharedStrings.xml");
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(c.count, Attribute(*text, "sst", "count"));
        EXPECT_EQ(c.unique_count, Attribute(*text, "sst", "uniqueCount"));
        // Parts nothing rewrites (the theme) go over as their bytes too.
        EXPECT_TRUE(before.at("xl/theme/theme1.xml") == after.at("xl/theme/theme1.xml"));
    }
}

} // namespace

} // namespace test_xlx_save_sst
