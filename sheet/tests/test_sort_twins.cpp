// Sorting a binary workbook as a package workbook is sorted: the same sort on a .xls and its
// .xlsx twin gives the same cells, the borders staying at their positions; the undo gives the
// original back; the saved .xls reads the same in xlrd (and the .xlsx in openpyxl).
#include "edit-handle.h"

#include "testsupport/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_sort_twins {

namespace {

using edithandle::CellState;
using edithandle::EditHandle;

std::string Looks(const std::vector<CellState>& cells) {
    std::string out;
    for (const CellState& c : cells)
        out += c.Looks() + "\n";
    return out;
}

TEST(SortTwins, ABinaryWorkbookSortsAsItsPackageTwinAndUndoes) {
    testsupport::ScopedDir dir;
    std::string sorted[2];
    for (int form = 0; form < 2; ++form) {
        const char* extension = form == 0 ? ".xls" : ".xlsx";
        SCOPED_TRACE(extension);
        EditHandle e;
        ASSERT_EQ(kResultOk, e.Open(edithandle::WriteTwin(dir.str(), extension)));
        const auto before = e.Cells("A1", "E3");
        // By column A, descending: row 2 (A2 = 2) comes first, then row 1, then row 3.
        ASSERT_EQ(kResultOk, e.Sort("A1", "E3", 0, false));
        sorted[form] = Looks(e.Cells("A1", "E3"));
        // Borders stay where they were: B2 and D2 keep the bottom line under row 1's values,
        // which keep their number formats; row 2's General number goes up without one.
        EXPECT_EQ("[3] '3' 0000", e.Cell("B1").Looks());
        EXPECT_EQ("[25%] '25%' 0100", e.Cell("B2").Looks());
        EXPECT_EQ("[] '' 0000", e.Cell("D1").Looks());
        EXPECT_EQ("[1234] '1,234' 0100", e.Cell("D2").Looks());
        EXPECT_EQ("[-4] '-4.00' 0000", e.Cell("A3").Looks());
        ASSERT_EQ(kResultOk, e.Undo());
        EXPECT_EQ(Looks(before), Looks(e.Cells("A1", "E3")));
    }
    EXPECT_EQ(sorted[0], sorted[1]);
}

// Numbers keep their values through a sort whatever their cells' formats show: 0 and 0.5
// under a date format would show as the date of serial 0 ("1/0/1900"), which is no date to
// read back. Column A is the key; B holds each value under General, C under a date format, D
// under an accounting-style format. Sorted descending (every row moves), undone and redone,
// saved and opened again, in both forms.
TEST(SortTwins, NumbersUnderAnyFormatKeepTheirValuesThroughASortAndASave) {
    struct Row {
        const char* typed;
        const char* raw; // the value in every column
    };
    const Row rows[] = {
        {"0", "n:0"},        {"0.5", "n:0.5"},   {"1", "n:1"},
        {"-2.5", "n:-2.5"},  {"3/14/2020", "n:43904"}, {"abc", "s:abc"},
        {"=A{r}/100", "n:0.0{k}"}, // a formula: key/100, following its row
    };
    constexpr int kFirst = 5, kCount = int(sizeof rows / sizeof rows[0]);
    const char* columns[] = {"B", "C", "D"};
    auto raw = [&](int i) {
        std::string want = rows[i].raw;
        const size_t at = want.find("{k}");
        if (at != std::string::npos)
            want.replace(at, 3, std::to_string(i + 1));
        return want;
    };
    // After the sort row kFirst + j holds what row kFirst + kCount - 1 - j held.
    auto check = [&](EditHandle& e, bool sorted, const char* when) {
        for (int j = 0; j < kCount; ++j) {
            const int i = sorted ? kCount - 1 - j : j;
            const std::string row = std::to_string(kFirst + j);
            EXPECT_EQ("n:" + std::to_string(i + 1), e.Raw("A" + row)) << when << " A" << row;
            for (const char* col : columns)
                EXPECT_EQ(raw(i), e.Raw(col + row)) << when << " " << col << row;
        }
    };
    testsupport::ScopedDir dir;
    for (const char* extension : {".xls", ".xlsx"}) {
        SCOPED_TRACE(extension);
        const std::string path = edithandle::WriteTwin(dir.str(), extension);
        std::vector<CellState> shown;
        {
            EditHandle e;
            ASSERT_EQ(kResultOk, e.Open(path));
            const std::string last = std::to_string(kFirst + kCount - 1);
            ASSERT_EQ(kResultOk, e.Select("C" + std::to_string(kFirst), "C" + last));
            ASSERT_EQ(kResultOk, e.Format(GDW_FMT_NUMBER_FORMAT, 0, "m/d/yy"));
            ASSERT_EQ(kResultOk, e.Select("D" + std::to_string(kFirst), "D" + last));
            ASSERT_EQ(kResultOk, e.Format(GDW_FMT_NUMBER_FORMAT, 0, "#,##0.00_);[Red](#,##0.00)"));
            for (int i = 0; i < kCount; ++i) {
                const std::string row = std::to_string(kFirst + i);
                ASSERT_EQ(kResultOk, e.Type("A" + row, std::to_string(i + 1)));
                std::string typed = rows[i].typed;
                const size_t at = typed.find("{r}");
                if (at != std::string::npos)
                    typed.replace(at, 3, row);
                for (const char* col : columns)
                    ASSERT_EQ(kResultOk, e.Type(col + row, typed));
            }
            check(e, false, "typed");
            const auto before = e.Cells("A" + std::to_string(kFirst), "D" + last);
            ASSERT_EQ(kResultOk, e.Sort("A" + std::to_string(kFirst), "D" + last, 0, false));
            check(e, true, "sorted");
            ASSERT_EQ(kResultOk, e.Undo());
            check(e, false, "undone");
            EXPECT_EQ("", edithandle::Differences(before, e.Cells("A" + std::to_string(kFirst),
                                                                 "D" + last)));
            ASSERT_EQ(kResultOk, gdw_redo(e.h));
            check(e, true, "redone");
            shown = e.Cells("A" + std::to_string(kFirst), "D" + last);
            ASSERT_EQ(kResultOk, e.Save());
        }
        EditHandle reopened;
        ASSERT_EQ(kResultOk, reopened.Open(path));
        check(reopened, true, "reopened");
        EXPECT_EQ(std::string(), [&] {
            std::string out;
            const auto now = reopened.Cells("A5", "D11");
            for (size_t i = 0; i < now.size() && i < shown.size(); ++i)
                if (now[i].Looks() != shown[i].Looks())
                    out += shown[i].Looks() + " became " + now[i].Looks() + "\n";
            return out;
        }());
    }
}

// A sort's journal line holds every cell of its range, and undo and the replay after a
// suspension read that line back whole. Here the line read back needs more memory than the
// workbook's cell budget allows (about 1.7 MB for 20,000 cells of long numbers against a
// 1 MB budget, which the cells themselves live within by swapping): the sort must undo, redo,
// replay and undo again all the same.
TEST(SortTwins, ASortLargerThanTheCellBudgetUndoesAndReplays) {
    constexpr int kRows = 2000, kCols = 10;
    constexpr size_t kBudget = size_t(1) << 20;
    // Row r's cells grow with r, so a descending sort by column A reverses the rows.
    auto value = [](int row, int col) { return row * 100.0 + col + 0.123456789012; };
    auto raw = [&](int row, int col) {
        char text[40];
        std::snprintf(text, sizeof text, "n:%.15g", value(row, col));
        return std::string(text);
    };
    xlsbook::BookLayout layout;
    layout.cells.resize(1);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            layout.cells[0].push_back(xlsbook::Number(uint32_t(r), uint32_t(c), value(r, c)));
    testsupport::ScopedDir dir;
    const std::string path = dir / "large.xls";
    testsupport::WriteAll(path, xlsbook::Workbook(xlsbook::Stream(layout)));
    const std::string last = cmdtest::A1(kCols - 1, kRows - 1);
    // Every cell, as the rows stand sorted or not; the first difference only.
    auto differs = [&](EditHandle& e, bool sorted) -> std::string {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const std::string at = cmdtest::A1(uint32_t(c), uint32_t(r));
                const std::string want = raw(sorted ? kRows - 1 - r : r, c);
                const std::string got = e.Raw(at);
                if (got != want)
                    return at + " holds " + got + ", not " + want;
            }
        return "";
    };

    EditHandle e;
    ASSERT_EQ(kResultOk, gdw_set_memory_budget(e.h, kBudget));
    const std::u16string wide = edithandle::Wide16(path);
    gdw_file_signature sig{};
    ASSERT_EQ(kResultOk, gdw_open_file(e.h, edithandle::Units(wide), nullptr, &sig));
    ASSERT_EQ(kResultOk, e.Sort("A1", last, 0, false));
    EXPECT_EQ("", differs(e, true)) << "sorted";
    ASSERT_EQ(kResultOk, e.Undo());
    EXPECT_EQ("", differs(e, false)) << "undone";
    ASSERT_EQ(kResultOk, gdw_redo(e.h));
    EXPECT_EQ("", differs(e, true)) << "redone";

    // The replay reads the sort's line again; then undo takes it back once more.
    ASSERT_EQ(kResultOk, gdw_file_suspend_file(e.h));
    ASSERT_EQ(kResultOk, gdw_file_unsuspend_file(e.h, edithandle::Units(wide),
                                                 uint32_t(wide.size()), nullptr, 0, &sig));
    EXPECT_EQ("", differs(e, true)) << "replayed";
    ASSERT_EQ(kResultOk, e.Undo());
    EXPECT_EQ("", differs(e, false)) << "undone after the replay";
}

// Each saved twin read by the other readers: per row the values, then the bottom line styles.
constexpr char kReadTwins[] = R"(
import datetime, sys, xlrd, openpyxl
from openpyxl.utils.datetime import to_excel
def show(v):
    if v is None or v == '':
        return ''
    if isinstance(v, datetime.datetime):
        v = to_excel(v)
    return '%.15g' % v if isinstance(v, float) or isinstance(v, int) else str(v)
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
rows = []
for r in range(3):
    values, lines = [], []
    for c in range(5):
        if r < sheet.nrows and c < sheet.row_len(r):
            cell = sheet.cell(r, c)
            values.append(show(cell.value))
            lines.append(str(book.xf_list[cell.xf_index].border.bottom_line_style))
        else:
            values.append('')
            lines.append('0')
    rows.append('|'.join(values) + ' ' + ''.join(lines))
print('xlrd ' + ';'.join(rows))
ws = openpyxl.load_workbook(sys.argv[2]).worksheets[0]
rows = []
for r in range(1, 4):
    values, lines = [], []
    for c in range(1, 6):
        cell = ws.cell(r, c)
        values.append(show(cell.value))
        lines.append('1' if cell.border.bottom.style == 'thin' else '0')
    rows.append('|'.join(values) + ' ' + ''.join(lines))
print('openpyxl ' + ';'.join(rows))
)";

TEST(SortTwinsPeer, SortedAndSavedTwinsReadTheSameInXlrdAndOpenpyxl) {
    testsupport::ScopedDir dir;
    std::string paths[2];
    for (int form = 0; form < 2; ++form) {
        paths[form] = edithandle::WriteTwin(dir.str(), form == 0 ? ".xls" : ".xlsx");
        EditHandle e;
        ASSERT_EQ(kResultOk, e.Open(paths[form]));
        ASSERT_EQ(kResultOk, e.Sort("A1", "E3", 0, false));
        ASSERT_EQ(kResultOk, e.Save());
    }
    const auto r = testsupport::Run({"/usr/bin/python3", "-c", kReadTwins, paths[0], paths[1]});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string rows = "2|3||| 00000;1.5|0.25|40180|1234|7 01010;-4|1|40000|98765|8 00000";
    EXPECT_EQ("xlrd " + rows + "\nopenpyxl " + rows + "\n", r.out);
}

} // namespace

} // namespace test_sort_twins
