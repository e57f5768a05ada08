// Structural changes carried through the cells of a workbook: cells move (and are found at their
// new places), formulas keep their values or show #REF! exactly where their cells went, and a
// change that a formula cannot follow leaves the workbook untouched.
#include "eval-fixture.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/sheet-structure.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace test_sheet_structure {

using namespace evaltest;
using valuetest::Int;

namespace {

std::string A1(int col, int row) {
    std::string s;
    s += char('A' + col);
    return s + std::to_string(row + 1);
}

std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

ResultCode Apply(EvalBook& book, uint32_t kind, int sheetIndex, uint32_t first, uint16_t count) {
    gdw_sheet_change_t change{};
    change.kind = kind;
    change.sheet = book.sheet(sheetIndex);
    change.first = first;
    change.count = count;
    return gdw_apply_change_to_cells(book.wb, &change, nullptr);
}

// Every cell of a sheet as "A1" -> description, read by walking the store in order and checked
// against a lookup at the cell's own position.
std::map<std::string, std::string> Snapshot(EvalBook& book, int sheetIndex) {
    std::map<std::string, std::string> out;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(book.sheet(sheetIndex));
    gdw_cell_cache_it_t it;
    gdw_cell_cache_init_it(cache, &it);
    ResultCode rc = kResultOk;
    while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &rc)) {
        std::string at = A1(int(cell->col), int(cell->row));
        out[at] = Describe(&cell->value);
        gdw_cell_unpin(cell);
        EXPECT_EQ(out[at], book.Get(at, sheetIndex)) << "lookup of " << at;
    }
    EXPECT_EQ(kResultOk, rc);
    return out;
}

// The formula of a cell as typed.
std::u16string FormulaText(EvalBook& book, const std::string& a1, int sheetIndex = 0) {
    const cell_t at = At(a1);
    xls_cell_t* cell = nullptr;
    EXPECT_EQ(kResultOk, xls_cell_fetch(book.sheet(sheetIndex), at.col, at.row, &cell));
    if (!cell)
        return u"none";
    auto_value_t held(cell);
    if (held.value()->kind != XLS_VALUE_FORMULA)
        return u"plain";
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(book.sheet(sheetIndex), at.row, at.col, &held.value()->formula.expr,
                              &text, nullptr) != kResultOk)
        return u"rc";
    std::u16string s(reinterpret_cast<const char16_t*>(text));
    std::free(text);
    return s;
}

void Recalculate(EvalBook& book) {
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
}

class StructureModes : public ::testing::TestWithParam<CellStore> {};

} // namespace

TEST_P(StructureModes, InsertedRowsMoveCellsAndFormulasFollow) {
    EvalBook book(GetParam());
    for (int r = 0; r < 10; ++r)
        book.Set(A1(0, r), Int(r + 1));
    book.Formula("B12", u"SUM(A1:A10)");
    book.Formula("B13", u"A4+A5");
    book.Formula("A1", u"Sheet1!A5*1", 0, 1); // Sheet2
    Recalculate(book);
    book.Squeeze(2);
    ASSERT_EQ(kResultOk, Apply(book, GDW_CHANGE_INSERT_ROWS, 0, 4, 2));
    EXPECT_EQ("int 5", book.Get("A7"));
    EXPECT_EQ("none", book.Get("A5"));
    EXPECT_EQ("55", book.Get("B14"));
    EXPECT_EQ("9", book.Get("B15"));
    EXPECT_EQ("5", book.Get("A1", 1));
    EXPECT_EQ(u"=SUM(A1:A12)", FormulaText(book, "B14"));
    EXPECT_EQ(u"=A4+A7", FormulaText(book, "B15"));
    EXPECT_EQ(u"='Sheet1'!A7*1", FormulaText(book, "A1", 1));

    ASSERT_EQ(kResultOk, Apply(book, GDW_CHANGE_DELETE_ROWS, 0, 2, 3)); // rows 3 to 5
    EXPECT_EQ(u"=SUM(A1:A9)", FormulaText(book, "B11"));
    EXPECT_EQ(u"=#REF!+A4", FormulaText(book, "B12"));
    EXPECT_EQ("error 23", book.Get("B12"));
}

TEST_P(StructureModes, ARefusedChangeLeavesTheWorkbookAsItWas) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Set("A5", Int(5));
    book.Formula("B5", u"A5+A1");
    // A formula holding an external name, which the rewrite cannot follow.
    auto* nodes = static_cast<xls_expr_t*>(std::calloc(3, sizeof(xls_expr_t)));
    nodes[0].op = XLS_OP_CELLREF;
    nodes[0].u.cellref = {nullptr, 0, -2, 0, 1};
    nodes[1].op = XLS_OP_EXTERN_NAME;
    nodes[2].op = XLS_OP_ADD;
    nodes[2].u.binary = {0, 1};
    xls_packed_expr_t packed{};
    packed.count = 3;
    packed.nodes = nodes;
    xls_value_t v;
    xls_create_expr_value(&v, &packed, nullptr);
    book.Store(book.sheet(0), At("C9"), &v);
    Recalculate(book);
    book.Squeeze(2);
    auto before = Snapshot(book, 0);
    std::u16string b5 = FormulaText(book, "B5");
    EXPECT_EQ(kErrFailed, Apply(book, GDW_CHANGE_INSERT_ROWS, 0, 0, 1));
    EXPECT_EQ(kErrFailed, Apply(book, GDW_CHANGE_DELETE_COLS, 0, 0, 1));
    EXPECT_EQ(before, Snapshot(book, 0));
    EXPECT_EQ(b5, FormulaText(book, "B5"));
    // A change on another sheet that the formula does not name goes through.
    EXPECT_EQ(kResultOk, Apply(book, GDW_CHANGE_INSERT_ROWS, 1, 0, 1));
}

// Random values in A1:H20 of Sheet1 and formulas adding two of them in column J and on Sheet2;
// a random change; then every value is at its moved cell and every formula keeps its value, or
// shows #REF! exactly when one of its cells was deleted.
TEST_P(StructureModes, RandomChangesKeepValuesAndFormulas) {
    std::mt19937 rng(2511);
    const int rounds = GetParam() == CellStore::Paged ? 4 : 12;
    for (int round = 0; round < rounds; ++round) {
        EvalBook book(GetParam());
        // Cells stay dense here; the squeeze below keeps two pages of a few in memory.
        book.spread = false;
        const int kRows = 20, kCols = 8;
        std::map<std::pair<int, int>, int> values; // (col, row) -> value
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                if (rng() % 3) {
                    values[{c, r}] = int(rng() % 1000);
                    book.Set(A1(c, r), Int(values[{c, r}]));
                }
        struct F {
            int sheet, col, row;
            std::pair<int, int> a, b;
        };
        std::vector<F> formulas;
        auto pick = [&] { return std::pair<int, int>(int(rng() % kCols), int(rng() % kRows)); };
        for (int r = 0; r < kRows; ++r) {
            F f{0, 9, r, pick(), pick()};
            book.Formula(A1(9, r), W(A1(f.a.first, f.a.second) + "+$" + A1(f.b.first, f.b.second)));
            formulas.push_back(f);
            F g{1, 0, r, pick(), pick()};
            book.Formula(
                A1(0, r),
                W("Sheet1!" + A1(g.a.first, g.a.second) + "+Sheet1!" + A1(g.b.first, g.b.second)),
                0, 1);
            formulas.push_back(g);
        }
        Recalculate(book);
        std::map<std::pair<int, int>, std::string> expected;
        for (const F& f : formulas)
            expected[{f.sheet * 100 + f.col, f.row}] = book.Get(A1(f.col, f.row), f.sheet);
        book.Squeeze(2);

        uint32_t kind = 1 + rng() % 4;
        bool rows = kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_DELETE_ROWS;
        bool insert = kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_INSERT_COLS;
        int first = rows ? int(rng() % kRows) : int(rng() % kCols);
        int count = 1 + int(rng() % 3);
        if (!rows && !insert)
            count = std::min(count, kCols - first);
        ASSERT_EQ(kResultOk, Apply(book, kind, 0, uint32_t(first), uint16_t(count)))
            << "round " << round;
        auto moved = [&](std::pair<int, int> at, bool* gone) {
            int& k = rows ? at.second : at.first;
            *gone = false;
            if (insert) {
                if (k >= first)
                    k += count;
            } else if (k >= first + count) {
                k -= count;
            } else if (k >= first) {
                *gone = true;
            }
            return at;
        };
        for (const auto& [at, value] : values) {
            bool gone = false;
            auto to = moved(at, &gone);
            if (!gone) {
                EXPECT_EQ("int " + std::to_string(value), book.Get(A1(to.first, to.second)))
                    << "round " << round << " value of " << A1(at.first, at.second);
            }
        }
        for (const F& f : formulas) {
            bool gone = false;
            std::pair<int, int> to{f.col, f.row};
            if (f.sheet == 0)
                to = moved(to, &gone);
            if (gone)
                continue;
            bool ga = false, gb = false;
            moved(f.a, &ga);
            moved(f.b, &gb);
            std::string want = ga || gb ? "error 23" : expected[{f.sheet * 100 + f.col, f.row}];
            EXPECT_EQ(want, book.Get(A1(to.first, to.second), f.sheet))
                << "round " << round << " kind " << kind << " first " << first << " count " << count
                << " formula at " << A1(f.col, f.row) << " sheet " << f.sheet;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StructureModes,
                         ::testing::Values(CellStore::Plain, CellStore::Paged));

} // namespace test_sheet_structure
