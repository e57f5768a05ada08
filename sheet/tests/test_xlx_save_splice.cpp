// A large worksheet saved after a few edits keeps the old deflate blocks around them: the saved
// part must read exactly as a part deflated whole reads, its CRC-32 and sizes right, after a
// first save and after a second one.
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xlx-part-splice.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace test_xlx_save_splice {

namespace {

constexpr uint32_t kRows = 20000;

// About 2.4 MB of rows: a few checkpoints of the block index.
const std::string& Rows() {
    static const std::string rows = [] {
        std::string text;
        for (uint32_t r = 1; r <= kRows; ++r) {
            const std::string n = std::to_string(r);
            text += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
            for (const char* col : {"B", "C", "D", "E"})
                text += std::string("<c r=\"") + col + n + "\"><v>" +
                        std::to_string((r * 7919u + uint32_t(*col) * 104729u) % 100003u) +
                        ".25</v></c>";
            text += "</row>";
        }
        return text;
    }();
    return rows;
}

using Edits = std::vector<std::pair<uint32_t, uint32_t>>; // (column, row), 0-based

void Apply(xls_file* wb, const Edits& edits, double value) {
    for (const auto& [col, row] : edits) {
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_value_double(&info.value, value);
        ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(wb, 0), col, row, &info, nullptr));
    }
}

struct SpliceCase {
    const char* name;
    Edits first;  // before the first save
    Edits second; // before the second
    // Whether each save keeps the old stream's last blocks: the part's end, the closing tags
    // included, is the old one unless a change lies within a window (32 KiB) of it.
    bool first_ends_kept = true;
    bool second_ends_kept = true;
};

class XlxSaveSplice : public ::testing::TestWithParam<SpliceCase> {};

struct Saved {
    std::vector<std::pair<std::string, std::string>> one, two;
    uint32_t spliced = 0;       // parts spliced by the first save
    uint32_t spliced_again = 0; // and by the second, in the same process
    uint32_t ends_kept = 0;       // of the first save's splices, those keeping the old end
    uint32_t ends_kept_again = 0; // and of the second's
};

Saved SaveTwice(const SpliceCase& c, bool splice) {
    Saved out;
    gdw_xlx_set_part_splice(splice);
    xlxtest::Opened book(xlxtest::Book(Rows()));
    EXPECT_EQ(kResultOk, book.rc);
    if (book.rc != kResultOk)
        return out;
    Apply(book.wb, c.first, 4242.5);
    const uint32_t before = gdw_xlx_parts_spliced();
    const uint32_t ends_before = gdw_xlx_splices_ending_kept();
    xlxsavetest::SavedFile one(book.wb, "one.xlsx");
    EXPECT_EQ(kResultOk, one.rc);
    out.spliced = gdw_xlx_parts_spliced() - before;
    out.ends_kept = gdw_xlx_splices_ending_kept() - ends_before;
    out.one = one.Parts();
    Apply(book.wb, c.second, -17);
    const uint32_t before_two = gdw_xlx_parts_spliced();
    const uint32_t ends_before_two = gdw_xlx_splices_ending_kept();
    xlxsavetest::SavedFile two(book.wb, "two.xlsx");
    EXPECT_EQ(kResultOk, two.rc);
    out.spliced_again = gdw_xlx_parts_spliced() - before_two;
    out.ends_kept_again = gdw_xlx_splices_ending_kept() - ends_before_two;
    out.two = two.Parts();
    gdw_xlx_set_part_splice(true);
    return out;
}

TEST_P(XlxSaveSplice, SplicedPartsReadAsPartsDeflatedWhole) {
    const SpliceCase& c = GetParam();
    const Saved whole = SaveTwice(c, false);
    const Saved spliced = SaveTwice(c, true);
    EXPECT_EQ(0u, whole.spliced);
    EXPECT_EQ(1u, spliced.spliced);
    EXPECT_EQ(0u, whole.spliced_again);
    EXPECT_EQ(1u, spliced.spliced_again);
    EXPECT_EQ(c.first_ends_kept ? 1u : 0u, spliced.ends_kept);
    EXPECT_EQ(c.second_ends_kept ? 1u : 0u, spliced.ends_kept_again);
    ASSERT_EQ(whole.one.size(), spliced.one.size());
    for (size_t i = 0; i < whole.one.size(); ++i) {
        EXPECT_EQ(whole.one[i].first, spliced.one[i].first);
        EXPECT_TRUE(whole.one[i].second == spliced.one[i].second) << whole.one[i].first;
    }
    ASSERT_EQ(whole.two.size(), spliced.two.size());
    for (size_t i = 0; i < whole.two.size(); ++i)
        EXPECT_TRUE(whole.two[i].second == spliced.two[i].second) << whole.two[i].first;
    // The edits are in the saved part.
    const std::string* sheet = xlxsavetest::Find(spliced.one, "xl/worksheets/sheet1.xml");
    ASSERT_NE(nullptr, sheet);
    EXPECT_NE(std::string::npos, sheet->find("<v>4242.5</v>"));
}

// An edit in every row: the new text passes the limit the splice holds while it is mostly new,
// and the part is written whole from there on; it reads as the part deflated whole does.
TEST(XlxSaveSpliceMostlyNew, APartEditedInEveryRowIsWrittenWholeAsItReads) {
    SpliceCase c{"EveryRow", {}, {}};
    for (uint32_t row = 0; row < kRows; ++row)
        c.first.emplace_back(1 + row % 4, row);
    const Saved whole = SaveTwice(c, false);
    const Saved spliced = SaveTwice(c, true);
    EXPECT_EQ(0u, spliced.spliced);
    ASSERT_EQ(whole.one.size(), spliced.one.size());
    for (size_t i = 0; i < whole.one.size(); ++i) {
        EXPECT_EQ(whole.one[i].first, spliced.one[i].first);
        EXPECT_TRUE(whole.one[i].second == spliced.one[i].second) << whole.one[i].first;
    }
    const std::string* sheet = xlxsavetest::Find(spliced.one, "xl/worksheets/sheet1.xml");
    ASSERT_NE(nullptr, sheet);
    size_t edits = 0;
    for (size_t at = sheet->find("<v>4242.5</v>"); at != std::string::npos;
         at = sheet->find("<v>4242.5</v>", at + 1))
        ++edits;
    EXPECT_EQ(size_t(kRows), edits);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, XlxSaveSplice,
    ::testing::Values(SpliceCase{"FirstRow", {{1, 0}}, {{2, 0}}},
                      SpliceCase{"MiddleRow", {{1, kRows / 2}}, {{1, kRows / 2 + 1}}},
                      SpliceCase{"LastRow", {{4, kRows - 1}}, {{0, 0}}, false, true},
                      SpliceCase{"TwoRowsFarApart", {{1, 10}, {3, kRows - 40}}, {}, false, false},
                      SpliceCase{"NewRowPastTheLast", {{0, kRows + 5}}, {}, false, true}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) { return info.param.name; });

} // namespace

} // namespace test_xlx_save_splice
