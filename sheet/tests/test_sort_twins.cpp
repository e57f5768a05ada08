// Sorting a binary workbook as a package workbook is sorted: the same sort on a .xls and its
// .xlsx twin gives the same cells, the borders staying at their positions; the undo gives the
// original back; the saved .xls reads the same in xlrd (and the .xlsx in openpyxl).
#include "edit-handle.h"

#include "testsupport/run.h"

#include <gtest/gtest.h>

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
