// A person's session on a .xls and on its .xlsx twin, drawn at random from a fixed seed: texts,
// numbers, dates and formulas typed into cells under every number format, and every kind of
// format change applied to cells, whole rows and whole columns and undone. After each undo the
// cells look exactly as before the change (the same XF, formula-bar text, display text and
// borders); saved in place, the file reopens here with the same cells, and reads the same in
// xlrd (.xls) and openpyxl (.xlsx).
#include "edit-handle.h"

#include "sheet/core/workbook/dep-graph.h"
#include "testsupport/run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace test_format_undo_random {

namespace {

using edithandle::CellState;
using edithandle::EditHandle;

const char* const kTyped[] = {
    "hello", "12abc",    "N/A",       "'007",  "42",          "-3.5",      "1e3",   "0.125",
    "7%",    "1/2/2010", "3/15/2024", "=A3*2", "=SUM(A1:A3)", "=B3&\"x\"", "=C1+1", "",
};

struct FormatKind {
    uint32_t attribute;
    uint32_t number;
    const char* text;
};

const FormatKind kFormats[] = {
    {GDW_FMT_BOLD, 1, ""},
    {GDW_FMT_BOLD, 0, ""},
    {GDW_FMT_ITALIC, 1, ""},
    {GDW_FMT_UNDERLINE, 1, ""},
    {GDW_FMT_UNDERLINE, 2, ""},
    {GDW_FMT_FONT_SIZE, 14, ""},
    {GDW_FMT_FONT_NAME, 0, "Courier New"},
    {GDW_FMT_LOCKED, 0, ""},
    {GDW_FMT_WRAP, 1, ""},
    {GDW_FMT_TEXT_COLOR, 0x0000FF, ""},
    {GDW_FMT_FILL_COLOR, 0x00FFFF, ""},
    {GDW_FMT_HALIGN, 2, ""},
    {GDW_FMT_HALIGN, 3, ""},
    {GDW_FMT_NUMBER_FORMAT, 0, "0.000"},
    {GDW_FMT_NUMBER_FORMAT, 0, "d-mmm-yy"},
    {GDW_FMT_NUMBER_FORMAT, 0, "@"},
};

constexpr char kFirst[] = "A1";
constexpr char kLast[] = "F6";

std::string Where(uint32_t col, uint32_t row) {
    return cmdtest::A1(col, row);
}

/// Runs the session on the open twin; answers the trace of what it did, for failure messages.
void Session(EditHandle& e, uint32_t seed, int rounds) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < rounds; ++round) {
        // Type into a cell of any column (A to E each under its own number format, F General).
        const std::string cell = Where(pick(6), pick(5));
        const char* text = kTyped[pick(std::size(kTyped))];
        SCOPED_TRACE("round " + std::to_string(round) + ": typed '" + text + "' into " + cell);
        const auto typedBefore = e.Cells(kFirst, kLast);
        const ResultCode typed = e.Type(cell, text);
        if (typed == kErrCircularReference) {
            // A formula on its own cell is refused and changes nothing.
            ASSERT_EQ("", edithandle::Differences(typedBefore, e.Cells(kFirst, kLast)));
        } else {
            ASSERT_EQ(kResultOk, typed);
        }
        if (typed == kResultOk && pick(4) == 0) {
            ASSERT_EQ(kResultOk, e.Undo());
            ASSERT_EQ("", edithandle::Differences(typedBefore, e.Cells(kFirst, kLast)));
        }
        // A format change on cells, whole rows or whole columns, then its undo.
        const FormatKind& f = kFormats[pick(std::size(kFormats))];
        const auto before = e.Cells(kFirst, kLast);
        const uint32_t shape = pick(3);
        const uint32_t a = pick(5), b = pick(5);
        if (shape == 0) {
            ASSERT_EQ(kResultOk, e.Select(Where(a, b), Where(pick(6), pick(6))));
        } else if (shape == 1) {
            ASSERT_EQ(kResultOk,
                      gdw_select_row(e.h, int32_t(std::min(a, b)), int32_t(std::max(a, b))));
        } else {
            ASSERT_EQ(kResultOk,
                      gdw_select_column(e.h, int32_t(std::min(a, b)), int32_t(std::max(a, b))));
        }
        SCOPED_TRACE("format " + std::to_string(f.attribute) + " " + std::to_string(f.number) +
                     " " + f.text + " on shape " + std::to_string(shape) + " " + std::to_string(a) +
                     "," + std::to_string(b));
        ASSERT_EQ(kResultOk, e.Format(f.attribute, f.number, f.text));
        ASSERT_EQ(kResultOk, e.Undo());
        ASSERT_EQ("", edithandle::Differences(before, e.Cells(kFirst, kLast)));
    }
}

/// Values of the rectangle as "CELL=RAW" joined by spaces (empty cells left out).
std::string Values(EditHandle& e) {
    std::string out;
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t col = 0; col < 6; ++col) {
            const std::string raw = e.Raw(Where(col, row));
            if (!raw.empty())
                out += Where(col, row) + "=" + raw + " ";
        }
    return out;
}

const char* const kForms[] = {".xls", ".xlsx"};

TEST(FormatUndoRandom, EveryUndoGivesTheCellsBackAndTheSavedFileReopensTheSame) {
    for (const char* form : kForms)
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(form) + " seed " + std::to_string(seed));
            testsupport::ScopedDir dir;
            const std::string path = edithandle::WriteTwin(dir.str(), form);
            std::vector<std::string> shown;
            std::string values;
            {
                EditHandle e;
                ASSERT_EQ(kResultOk, e.Open(path));
                Session(e, seed, 25);
                if (HasFatalFailure())
                    return;
                for (const CellState& c : e.Cells(kFirst, kLast))
                    shown.push_back(c.shown);
                values = Values(e);
                ASSERT_EQ(kResultOk, e.Save());
            }
            EditHandle again;
            ASSERT_EQ(kResultOk, again.Open(path));
            EXPECT_EQ(values, Values(again));
            const auto reopened = again.Cells(kFirst, kLast);
            for (size_t i = 0; i < shown.size() && i < reopened.size(); ++i)
                EXPECT_EQ(shown[i], reopened[i].shown) << i;
        }
}

// Every cell of the rectangle of each saved file, as the engine's raw values print them.
constexpr char kReadSaved[] = R"(
import datetime, sys, xlrd, openpyxl
from openpyxl.utils.datetime import to_excel
from openpyxl.utils import get_column_letter
def raw(v):
    if v is None or v == '':
        return ''
    if isinstance(v, bool):
        return 'b:%d' % v
    if isinstance(v, datetime.datetime):
        v = to_excel(v)
    if isinstance(v, datetime.time):
        v = (v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6) / 86400
    if isinstance(v, datetime.timedelta):
        v = v.total_seconds() / 86400
    if isinstance(v, (int, float)):
        return 'n:%.15g' % v
    return 's:' + str(v)
for path in sys.argv[1:]:
    out = []
    if path.endswith('.xls'):
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
        for r in range(6):
            for c in range(6):
                if r < sheet.nrows and c < sheet.row_len(r):
                    cell = sheet.cell(r, c)
                    v = cell.value
                    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                        v = bool(v)
                    text = raw(v) if cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) else ''
                    if text:
                        out.append('%s%d=%s' % (get_column_letter(c + 1), r + 1, text))
    else:
        ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]
        for r in range(1, 7):
            for c in range(1, 7):
                text = raw(ws.cell(r, c).value)
                if text:
                    out.append('%s%d=%s' % (get_column_letter(c), r, text))
    print(' '.join(out) + ' ' if out else '')
)";

TEST(FormatUndoRandomPeer, SavedSessionsReadTheSameInXlrdAndOpenpyxl) {
    testsupport::ScopedDir dir;
    std::vector<std::string> args = {"/usr/bin/python3", "-c", kReadSaved};
    std::string want;
    for (const char* form : kForms)
        for (uint32_t seed = 11; seed <= 13; ++seed) {
            const std::string folder = dir / (std::string(form + 1) + std::to_string(seed));
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
            const std::string path = edithandle::WriteTwin(folder, form);
            EditHandle e;
            ASSERT_EQ(kResultOk, e.Open(path));
            Session(e, seed, 15);
            if (HasFatalFailure())
                return;
            ASSERT_EQ(kResultOk, e.Save());
            want += Values(e) + "\n";
            args.push_back(path);
        }
    const auto r = testsupport::Run(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(want, r.out);
}

} // namespace

} // namespace test_format_undo_random
