// The dependency list: recalculation order, first parents, circular references, unsupported
// cycles, and random workbooks checked against a plain recomputation.
#include "eval-fixture.h"
#include "package-book.h"
#include "sheet/core/workbook/cells-checkpoint.h"
#include "sheet/core/workbook/sheet-apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace test_dep_graph {

using namespace evaltest;
using valuetest::Int;
using valuetest::Num;

namespace {

std::string A1(int col, int row) {
    std::string s;
    s += char('A' + col);
    return s + std::to_string(row + 1);
}

std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

/// The cell at a position, pinned, for link checks.
struct Held {
    auto_value_t cell;
    Held(EvalBook& book, const std::string& a1, int sheetIndex = 0) {
        const cell_t at = At(a1);
        xls_cell_t* c = nullptr;
        EXPECT_EQ(kResultOk, xls_cell_fetch(book.sheet(sheetIndex), at.col, at.row, &c));
        cell.adopt(c);
    }
    xls_cell_t* operator->() const { return cell.get(); }
};

uint32_t PositionOf(EvalBook& book, const std::string& a1, int sheetIndex = 0) {
    const cell_t at = At(a1);
    ResultCode rc = kResultOk;
    return gdw_cell_cache_find_pos(xls_sheet_cell_info_array(book.sheet(sheetIndex)),
                                   uint32_t(at.col), uint32_t(at.row), &rc);
}

std::set<std::string> Unsupported(EvalBook& book) {
    uint32_t count = 0;
    const xls_apos_sheet* cells = xls_unsupported_cells(book.wb, &count);
    std::set<std::string> out;
    for (uint32_t i = 0; i < count; ++i)
        out.insert(A1(cells[i].pos.col, cells[i].pos.row));
    return out;
}

/// Whether a formula text would close a cycle in the cell a1.
bool Circular(EvalBook& book, const std::string& a1, const std::u16string& text,
              bool* outOfOrder = nullptr) {
    xls_packed_expr_t packed = book.Parse(text, a1);
    xls_value_t v;
    xls_create_expr_value(&v, &packed, nullptr);
    const cell_t at = At(a1);
    bool circular = false, late = false;
    EXPECT_EQ(kResultOk,
              dep_check_for_circle(
                  book.wb,
                  xls_apos_sheet{book.sheet(0), xls_apos{uint16_t(at.row), uint8_t(at.col)}}, &v,
                  &circular, &late));
    xls_free_value(&v);
    if (outOfOrder)
        *outOfOrder = late;
    return circular;
}

class DepModes : public ::testing::TestWithParam<CellStore> {};

/// Pages a recalculation may hold at once: the changed cell (pinned by its caller), the
/// formula being recalculated and the cell it reads.
constexpr uint32_t kRecalcPages = 3;

} // namespace

TEST_P(DepModes, ChangesRecalculateDependentsInOrder) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Formula("B1", u"A1*2");
    book.Formula("C1", u"B1+A1");
    book.Set("D1", Int(7)); // referred to by no formula
    book.Squeeze(kRecalcPages);
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    EXPECT_EQ("2", book.Get("B1"));
    EXPECT_EQ("3", book.Get("C1"));
    EXPECT_EQ(nullptr, Held(book, "D1")->link.sheet);
    // A1's first parent is B1, the first formula of the list that uses it.
    EXPECT_EQ(book.sheet(0), Held(book, "A1")->link.sheet);
    EXPECT_EQ(PositionOf(book, "B1"), Held(book, "A1")->link.position);

    book.Set("A1", Int(5));
    ASSERT_EQ(kResultOk, book.Recalc("A1"));
    EXPECT_EQ("10", book.Get("B1"));
    EXPECT_EQ("15", book.Get("C1")); // C1 saw the new B1
}

// A change walks the list only until every reference to what it changed has been met: each
// case puts its dependents among 50 formulas that use other cells (E10:E59), some of them
// after all of those, and checks that every dependent follows the typed cell.
TEST_P(DepModes, AChangeReachesEveryDependentWherever) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::u16string>> formulas;
        std::vector<std::pair<std::string, std::string>> want; // after A1 = 5
    };
    const Case cases[] = {
        {"a cell used twice, then through a formula",
         {{"B1", u"A1+A1"}, {"C1", u"B1*2"}},
         {{"B1", "10"}, {"C1", "20"}}},
        {"a range and a cell overlapping, a dependent past the others",
         {{"B1", u"SUM(A1:A3)+A1"}, {"F80", u"B1+A1"}},
         {{"B1", "120"}, {"F80", "125"}}},
        {"a range too large to count cell by cell",
         {{"B1", u"SUM(A1:A2000)"}, {"F90", u"A1*3"}},
         {{"B1", "115"}, {"F90", "15"}}},
        {"large ranges, one of them in two formulas, each counted by its rectangle",
         {{"B1", u"SUM(A1:A5000)"}, {"F80", u"SUM(A1:A5000)*2"}, {"F95", u"SUM(A1:A2000)+1"}},
         {{"B1", "115"}, {"F80", "230"}, {"F95", "116"}}},
        {"the only dependent last of all", {{"F95", u"A1-1"}}, {{"F95", "4"}}},
        {"a chain back and forth across the others",
         {{"F70", u"A1*2"}, {"B2", u"F70+1"}, {"F99", u"B2+A2"}},
         {{"F70", "10"}, {"B2", "11"}, {"F99", "21"}}},
    };
    for (const Case& c : cases) {
        EvalBook book(GetParam());
        book.Set("A1", Int(1));
        book.Set("A2", Int(10));
        book.Set("A3", Int(100));
        for (int row = 10; row < 60; ++row)
            book.Formula(A1(4, row - 1), W("A2+" + std::to_string(row)));
        for (const auto& [at, text] : c.formulas)
            book.Formula(at, text);
        book.Squeeze(kRecalcPages);
        ASSERT_EQ(kResultOk, dep_init_master(book.wb)) << c.name;
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr)) << c.name;
        book.Set("A1", Int(5));
        ASSERT_EQ(kResultOk, book.Recalc("A1")) << c.name;
        for (const auto& [at, value] : c.want)
            EXPECT_EQ(value, book.Get(at)) << c.name << ": " << at;
        EXPECT_EQ("22", book.Get("E12")) << c.name;
        EXPECT_EQ(std::vector<std::string>{}, book.Pinned()) << c.name;
    }
}

// A formula leaving the list takes its references off the counts a change walks by: a cell
// another formula still uses keeps that formula as its first parent and a change reaches it;
// a cell nothing uses any more has no first parent.
TEST_P(DepModes, FormulasLeavingTheListLeaveTheirCellsToTheOthers) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::u16string>> formulas;
        std::vector<std::string> removed;                         // in this order
        std::vector<std::pair<std::string, std::string>> parents; // cell, first parent or ""
        std::string typed;                                        // set to 5 after the removals
        std::vector<std::pair<std::string, std::string>> want;
    };
    const Case cases[] = {
        {"a cell the leaving formula used twice",
         {{"B1", u"A1+A1"}, {"F80", u"A1*3"}},
         {"B1"},
         {{"A1", "F80"}},
         "A1",
         {{"F80", "15"}}},
        {"a range and a cell overlapping, the cell's user leaving",
         {{"B1", u"SUM(A3:A5)"}, {"F80", u"A5+A3"}, {"F81", u"A4*2"}},
         {"F81"},
         {{"A3", "B1"}, {"A4", "B1"}, {"A5", "B1"}},
         "A4",
         {{"B1", "10105"}, {"F80", "10100"}}},
        {"the range's user leaving after the cell's",
         {{"B1", u"SUM(A3:A5)"}, {"F80", u"A5+A3"}, {"F81", u"A4*2"}},
         {"F81", "B1"},
         {{"A3", "F80"}, {"A4", ""}, {"A5", "F80"}},
         "A5",
         {{"F80", "105"}}},
        {"a range too large to count",
         {{"B1", u"SUM(A1:A2000)"}, {"F90", u"A1*3"}},
         {"F90"},
         {{"A1", "B1"}},
         "A1",
         {{"B1", "11115"}}},
        {"a whole column in three formulas, two leaving",
         {{"B1", u"SUM(A:A)"}, {"F80", u"SUM(A:A)*2"}, {"F85", u"SUM(A:A)+A1"}},
         {"B1", "F85"},
         {{"A1", "F80"}, {"A4", "F80"}},
         "A1",
         {{"F80", "22230"}}},
        {"every user gone, the last first",
         {{"B1", u"A1+A4"}, {"F90", u"A1-A4"}},
         {"F90", "B1"},
         {{"A1", ""}, {"A4", ""}},
         "A1",
         {}},
    };
    for (const Case& c : cases) {
        EvalBook book(GetParam());
        book.Set("A1", Int(1));
        book.Set("A2", Int(10));
        book.Set("A3", Int(100));
        book.Set("A4", Int(1000));
        book.Set("A5", Int(10000));
        for (int row = 10; row < 60; ++row)
            book.Formula(A1(4, row - 1), W("A2+" + std::to_string(row)));
        for (const auto& [at, text] : c.formulas)
            book.Formula(at, text);
        ASSERT_EQ(kResultOk, dep_init_master(book.wb)) << c.name;
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr)) << c.name;
        for (const std::string& at : c.removed)
            ASSERT_EQ(kResultOk, dep_remove_expression_from_list(book.wb, book.sheet(0),
                                                                 Held(book, at).cell.get()))
                << c.name << ": " << at;
        for (const auto& [at, parent] : c.parents) {
            Held cell(book, at);
            if (parent.empty()) {
                EXPECT_EQ(nullptr, cell->link.sheet) << c.name << ": " << at;
            } else {
                EXPECT_EQ(book.sheet(0), cell->link.sheet) << c.name << ": " << at;
                EXPECT_EQ(PositionOf(book, parent), cell->link.position) << c.name << ": " << at;
            }
        }
        book.Set(c.typed, Int(5));
        ASSERT_EQ(kResultOk, book.Recalc(c.typed)) << c.name;
        for (const auto& [at, value] : c.want)
            EXPECT_EQ(value, book.Get(at)) << c.name << ": " << at;
    }
}

// Formulas that enter the list after it was built (at its head, in between, at its end) and
// one that leaves it are counted as well: a later change still reaches each user.
TEST_P(DepModes, FormulasEnteringTheListLaterAreReached) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Set("A2", Int(10));
    book.Formula("B1", u"A1+1");
    for (int row = 10; row < 40; ++row)
        book.Formula(A1(4, row - 1), W("B1+" + std::to_string(row)));
    book.Formula("C1", u"A1*100");  // enters the list after the build
    book.Formula("F60", u"E39+A1"); // ditto: after the last of the E column
    book.Formula("G1", u"A2+A1");   // ditto: at the head
    book.Formula("H1", u"A1*7");    // leaves the list again
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    for (const char* at : {"C1", "F60", "G1"}) {
        Held f(book, at);
        ASSERT_EQ(kResultOk, dep_remove_expression_from_list(book.wb, book.sheet(0), f.cell.get()))
            << at;
        ASSERT_EQ(kResultOk, dep_insert_expression_into_list(book.wb, book.sheet(0), f.cell.get(),
                                                             PositionOf(book, at)))
            << at;
    }
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    {
        Held h1(book, "H1");
        ASSERT_EQ(kResultOk,
                  dep_remove_expression_from_list(book.wb, book.sheet(0), h1.cell.get()));
    }
    book.Set("A1", Int(3));
    ASSERT_EQ(kResultOk, book.Recalc("A1"));
    EXPECT_EQ("4", book.Get("B1"));
    EXPECT_EQ("43", book.Get("E39"));
    EXPECT_EQ("300", book.Get("C1"));
    EXPECT_EQ("46", book.Get("F60"));
    EXPECT_EQ("13", book.Get("G1"));
    EXPECT_EQ("7", book.Get("H1")); // out of the list: kept from before
}

// Over pages: a change whose dependents stand early in the list reads back none of the pages
// of the 60 formulas after them.
TEST(DepWalk, AChangeReadsNoPagesPastItsLastDependent) {
    EvalBook book(CellStore::Paged);
    book.Set("A1", Int(1));
    book.Set("A2", Int(2));
    book.Formula("B1", u"A1*2");
    book.Formula("C1", u"B1+A1");
    for (int row = 10; row < 70; ++row)
        book.Formula(A1(4, row - 1), W("A2+" + std::to_string(row)));
    book.Squeeze(kRecalcPages);
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    book.Set("A1", Int(5));
    const uint64_t before = book.PagesRead();
    ASSERT_EQ(kResultOk, book.Recalc("A1"));
    EXPECT_LE(book.PagesRead() - before, 6u);
    EXPECT_EQ("10", book.Get("B1"));
    EXPECT_EQ("15", book.Get("C1"));
    // A2's users are the 60 formulas: its change reaches every one of them.
    book.Set("A2", Int(3));
    ASSERT_EQ(kResultOk, book.Recalc("A2"));
    EXPECT_EQ("13", book.Get("E10"));
    EXPECT_EQ("72", book.Get("E69"));
}

// Over pages: rows of 17 numbers and their SUM and AVERAGE (a row's formulas often on the page
// after its first numbers), squeezed to the pages a recalculation holds. The list build and the
// recalculation each read a page back at most once.
TEST(DepWalk, TheListAndTheRecalculationEachReadAPageOnce) {
    EvalBook book(CellStore::Paged);
    book.spread = false;
    constexpr int kRows = 60;
    for (int row = 1; row <= kRows; ++row) {
        const std::string r = std::to_string(row);
        for (int col = 0; col < 17; ++col)
            book.Set(A1(col, row - 1), Int(row + col));
        book.Formula("R" + r, W("SUM(A" + r + ":Q" + r + ")"));
        book.Formula("S" + r, W("AVERAGE(A" + r + ":Q" + r + ")"));
    }
    const uint32_t pages = (kRows * 19 + kGdwCellsPerPage - 1) / kGdwCellsPerPage;
    book.Squeeze(kRecalcPages);
    uint64_t before = book.PagesRead();
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    EXPECT_LE(book.PagesRead() - before, pages);
    before = book.PagesRead();
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    EXPECT_LE(book.PagesRead() - before, pages);
    EXPECT_EQ("306", book.Get("R10")); // 10 + 11 + ... + 26
    EXPECT_EQ("9", book.Get("S1"));
}

TEST_P(DepModes, CircularReferences) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Formula("B1", u"A1*2");
    book.Formula("C1", u"B1+1");
    book.Formula("E1", u"A1+1");
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    const struct {
        const char* at;
        const char16_t* text;
        bool circular;
    } cases[] = {
        {"A1", u"ROW(A1)", false}, // ROW reads only the position
        {"A1", u"A1+1", true},     {"A1", u"SUM(A1:A3)", true}, {"A1", u"C1*2", true}, // through B1
        {"A1", u"E1", true},       {"D1", u"C1+A1", false},     {"B1", u"C1", true},
        {"E1", u"C1+B1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.circular, Circular(book, c.at, c.text))
            << c.at << " " << formulatest::N(c.text);
}

TEST_P(DepModes, InsertingAndRemovingFormulas) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Set("A2", Int(2));
    book.Formula("B1", u"A1+1");
    book.Formula("B2", u"B1+A2");
    book.Formula("C1", u"A2*10"); // not yet in the list
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    dep_global_t* g = xls_dep_global(book.wb);
    // A formula that refers only to plain cells goes to the head.
    {
        Held c1(book, "C1");
        ASSERT_EQ(kResultOk,
                  dep_remove_expression_from_list(book.wb, book.sheet(0), c1.cell.get()));
        ASSERT_EQ(kResultOk, dep_insert_expression_into_list(book.wb, book.sheet(0), c1.cell.get(),
                                                             PositionOf(book, "C1")));
    }
    EXPECT_EQ(book.sheet(0), g->head_sheet);
    EXPECT_EQ(PositionOf(book, "C1"), g->head_pos);
    // A2's first parent is now C1, which stands before B2.
    EXPECT_EQ(PositionOf(book, "C1"), Held(book, "A2")->link.position);
    // Removing C1 hands A2 back to B2.
    {
        Held c1(book, "C1");
        ASSERT_EQ(kResultOk,
                  dep_remove_expression_from_list(book.wb, book.sheet(0), c1.cell.get()));
    }
    EXPECT_EQ(PositionOf(book, "B2"), Held(book, "A2")->link.position);
    book.Set("A2", Int(3));
    ASSERT_EQ(kResultOk, book.Recalc("A2"));
    EXPECT_EQ("5", book.Get("B2"));
    EXPECT_EQ("20", book.Get("C1")); // out of the list: not recalculated
    // A formula not in the list.
    Held c1(book, "C1");
    EXPECT_EQ(kErrFailed, dep_remove_expression_from_list(book.wb, book.sheet(0), c1.cell.get()));
}

TEST_P(DepModes, CyclesAreLeftOutAndReported) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Formula("F1", u"A1*3"); // referred to by the cycle: left out too
    book.Formula("C1", u"D1+1"); // C1 and D1 form a cycle
    book.Formula("D1", u"C1+F1");
    book.Formula("E1", u"C1*2"); // only refers to a cycle member: placed
    book.Formula("G1", u"G1+1"); // refers to itself
    book.Formula("H1", u"A1+1");
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    EXPECT_EQ((std::set<std::string>{"C1", "D1", "F1", "G1"}), Unsupported(book));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    EXPECT_EQ("empty", book.Get("C1"));
    EXPECT_EQ("empty", book.Get("F1"));
    EXPECT_EQ("0", book.Get("E1")); // C1's empty result reads as 0
    EXPECT_EQ("2", book.Get("H1"));
    EXPECT_EQ(kErrCircularReference,
              dep_remove_expression_from_list(book.wb, book.sheet(0), Held(book, "C1").cell.get()));
}

TEST_P(DepModes, DeletingASheetLeavesNoLinkToIt) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Formula("B1", u"Sheet1!A1*2", 0, 1);
    book.Formula("C1", u"A1+Sheet2!B1");
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    EXPECT_EQ(book.sheet(1), Held(book, "A1")->link.sheet);
    ASSERT_EQ(kResultOk, dep_delete_sheet(book.wb, book.sheet(1)));
    const auto names = [&](xls_cell_t* c) { return c->link.sheet == book.sheet(1); };
    for (const char* a1 : {"A1", "C1"})
        EXPECT_FALSE(names(Held(book, a1).cell.get())) << a1;
    EXPECT_EQ(book.sheet(0), Held(book, "A1")->link.sheet); // now C1's
    dep_global_t* g = xls_dep_global(book.wb);
    EXPECT_NE(book.sheet(1), g->head_sheet);
}

// A sheet whose only formulas sit on a cycle (left out of the list) is unlinked: the cells they
// refer to keep the use counts of the list's formulas, so an edit still reaches those.
TEST_P(DepModes, UnlinkingASheetOfCycleFormulasKeepsOtherUsersReached) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Formula("C1", u"A1*10");
    book.Formula("A1", u"B1+Sheet1!A1", 0, 1);
    book.Formula("B1", u"A1", 0, 1);
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(2u, Unsupported(book).size());
    ASSERT_EQ(kResultOk, dep_delete_sheet(book.wb, book.sheet(1)));
    book.Set("A1", Int(5));
    ASSERT_EQ(kResultOk, book.Recalc("A1"));
    EXPECT_EQ("50", book.Get("C1"));
}

TEST(DepShift, LinksAtOrAboveTheFirstPositionMove) {
    EvalBook book;
    book.Set("A1", Int(1));
    book.Set("A2", Int(2));
    book.Formula("B1", u"A1+A2");
    book.Formula("C1", u"B1*2");
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    const uint32_t b1 = PositionOf(book, "B1"), c1 = PositionOf(book, "C1");
    dep_global_t* g = xls_dep_global(book.wb);
    ASSERT_EQ(b1, g->head_pos);
    ASSERT_EQ(c1, Held(book, "B1")->link.position);
    // Positions from C1 on move by 3; B1 and the links that name it stay.
    ASSERT_EQ(kResultOk, dep_shift_indices(book.wb, book.sheet(0), c1, 3));
    EXPECT_EQ(b1, g->head_pos);
    EXPECT_EQ(c1 + 3, Held(book, "B1")->link.position);
    EXPECT_EQ(b1, Held(book, "A1")->link.position);
    // Another sheet's links are left alone.
    ASSERT_EQ(kResultOk, dep_shift_indices(book.wb, book.sheet(1), 0, 5));
    EXPECT_EQ(c1 + 3, Held(book, "B1")->link.position);
}

// A link keeps the key of the cell it names, and a handout that trusts the position because
// nothing moved since the link was last checked must stop trusting it after any kind of move:
// a cell written before the target, one removed, an edit taken back by a checkpoint.
TEST_P(DepModes, ALinkFollowsItsTargetHoweverPositionsMove) {
    struct Case {
        const char* name;
        std::function<void(EvalBook&)> move;
    };
    const Case cases[] = {
        {"nothing moved", [](EvalBook&) {}},
        {"a cell written after it", [](EvalBook& b) { b.Set("A9", Int(9)); }},
        {"a cell written before it", [](EvalBook& b) { b.Set("A1", Int(1)); }},
        {"three cells written before it, the link read between",
         [](EvalBook& b) {
             b.Set("A1", Int(1));
             Held(b, "D5");
             b.Set("C1", Int(1));
             Held(b, "D5");
             b.Set("A3", Int(1));
         }},
        {"a cell before it removed",
         [](EvalBook& b) {
             ASSERT_EQ(kResultOk, gdw_cell_cache_remove(xls_sheet_cell_info_array(b.sheet(0)), 0));
         }},
        {"a cell written before it and the link read, then taken back",
         [](EvalBook& b) {
             CellsCheckpoint checkpoint;
             ASSERT_EQ(kResultOk, checkpoint.Begin(b.wb));
             b.Set("A1", Int(1));
             b.Set("A2", Int(1));
             // Read with the positions moved: it is checked, found again and trusted anew.
             EXPECT_EQ(PositionOf(b, "C3"), Held(b, "D5")->link.position);
             checkpoint.Undo();
         }},
    };
    for (const Case& c : cases) {
        EvalBook book(GetParam());
        book.Set("B2", Int(2));
        book.Set("C3", Int(3)); // the target
        book.Set("D5", Int(5)); // holds the link
        {
            Held holder(book, "D5");
            ASSERT_TRUE(
                gdw_cell_set_link(holder.cell.get(), book.sheet(0), PositionOf(book, "C3")));
        }
        // Read twice with nothing moved: the second read trusts the first's check.
        ASSERT_EQ(PositionOf(book, "C3"), Held(book, "D5")->link.position) << c.name;
        ASSERT_EQ(PositionOf(book, "C3"), Held(book, "D5")->link.position) << c.name;
        ASSERT_NO_FATAL_FAILURE(c.move(book)) << c.name;
        for (int read = 0; read < 2; ++read) {
            Held holder(book, "D5");
            EXPECT_EQ(book.sheet(0), holder->link.sheet) << c.name;
            EXPECT_EQ(PositionOf(book, "C3"), holder->link.position) << c.name << ", read " << read;
        }
    }
}

// Within a memo's life each sheet's used area is read once, until the sheet gains a cell; a
// memo made inside another leaves the answers to the outer one.
TEST(UsedRectMemo, AnswersFromMemoryUntilTheSheetGainsACell) {
    EvalBook book;
    book.Set("B2", Int(1));
    xls_sheet_t* sheet = book.sheet(0);
    cell_rect_t plain{};
    ASSERT_EQ(kResultOk, xls_used_rect(sheet, &plain));
    xls_used_rect_memo memo;
    cell_rect_t r{};
    ASSERT_EQ(kResultOk, xls_used_rect(sheet, &r));
    EXPECT_EQ(0u, memo.hits);
    ASSERT_EQ(kResultOk, xls_used_rect(sheet, &r));
    EXPECT_EQ(1u, memo.hits);
    EXPECT_EQ(plain.last_row, r.last_row);
    EXPECT_EQ(plain.last_col, r.last_col);
    book.Set("E7", Int(1));
    ASSERT_EQ(kResultOk, xls_used_rect(sheet, &r));
    EXPECT_EQ(1u, memo.hits);
    EXPECT_EQ(6, r.last_row);
    EXPECT_EQ(4, r.last_col);
    {
        xls_used_rect_memo inner;
        cell_rect_t again{};
        ASSERT_EQ(kResultOk, xls_used_rect(sheet, &again));
        EXPECT_EQ(0u, inner.hits);
        EXPECT_EQ(2u, memo.hits);
        EXPECT_EQ(6, again.last_row);
    }
    // Another sheet has its own answer.
    cell_rect_t other{};
    ASSERT_EQ(kResultOk, xls_used_rect(book.sheet(1), &other));
    EXPECT_EQ(2u, memo.hits);
}

// A chain whose every formula refers to the row below, B1 = B2+1 down to B30000 = 1: the build
// meets the chain from its far end (30,000 formulas deep) and places it bottom up.
TEST(DepBuild, ADeepChainIsPlacedBottomUp) {
    EvalBook book;
    constexpr int kRows = 30000;
    for (int r = 1; r < kRows; ++r)
        book.Formula("B" + std::to_string(r), W("B" + std::to_string(r + 1) + "+1"));
    book.Set("B" + std::to_string(kRows), Int(1));
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    EXPECT_TRUE(Unsupported(book).empty());
    dep_global_t* g = xls_dep_global(book.wb);
    EXPECT_EQ(PositionOf(book, "B" + std::to_string(kRows - 1)), g->head_pos);
    EXPECT_EQ(PositionOf(book, "B1"), g->tail_pos);
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    EXPECT_EQ(std::to_string(kRows), book.Get("B1"));
    book.Set("B" + std::to_string(kRows), Int(5));
    ASSERT_EQ(kResultOk, book.Recalc("B" + std::to_string(kRows)));
    EXPECT_EQ(std::to_string(kRows + 4), book.Get("B1"));
}

namespace {

/// A random workbook: plain cells in column A and formulas elsewhere, each formula referring
/// to plain cells, ranges of them and (for acyclic books) formulas made before it.
struct RandomBook {
    struct Formula {
        std::string at;
        std::vector<int> plains;   // indices of plain cells added
        std::vector<int> formulas; // indices of formulas added
        std::pair<int, int> range; // SUM over plain cells [first, last], or {-1, -1}
    };
    std::vector<double> plain;
    std::vector<Formula> formulas;

    RandomBook(std::mt19937& rng, int plains, int count, bool cycles) {
        std::uniform_int_distribution<int> value(-50, 50);
        for (int i = 0; i < plains; ++i)
            plain.push_back(value(rng));
        std::vector<std::string> spots;
        for (int c = 2; c < 9; ++c)
            for (int r = 0; r < 100; ++r)
                spots.push_back(A1(c, r));
        std::shuffle(spots.begin(), spots.end(), rng);
        for (int i = 0; i < count; ++i) {
            Formula f;
            f.at = spots[size_t(i)];
            const int refs = 1 + int(rng() % 3);
            for (int k = 0; k < refs; ++k) {
                const bool toFormula = i > 0 && rng() % 2;
                if (toFormula) {
                    const int limit = cycles ? count : i;
                    f.formulas.push_back(int(rng() % uint32_t(limit)));
                } else {
                    f.plains.push_back(int(rng() % uint32_t(plains)));
                }
            }
            f.range = {-1, -1};
            if (rng() % 4 == 0) {
                const int a = int(rng() % uint32_t(plains)), b = int(rng() % uint32_t(plains));
                f.range = {std::min(a, b), std::max(a, b)};
            }
            formulas.push_back(f);
        }
    }
    std::u16string Text(const Formula& f) const {
        std::string s = "0";
        for (int p : f.plains)
            s += "+A" + std::to_string(p + 1);
        for (int q : f.formulas)
            s += "+" + formulas[size_t(q)].at + "*2";
        if (f.range.first >= 0)
            s += "-SUM(A" + std::to_string(f.range.first + 1) + ":A" +
                 std::to_string(f.range.second + 1) + ")";
        return W(s);
    }
    /// Values by recomputing in index order (acyclic books).
    std::vector<double> Naive() const {
        std::vector<double> v(formulas.size());
        for (size_t i = 0; i < formulas.size(); ++i) {
            const Formula& f = formulas[i];
            double x = 0;
            for (int p : f.plains)
                x += plain[size_t(p)];
            for (int q : f.formulas)
                x += v[size_t(q)] * 2;
            if (f.range.first >= 0)
                for (int p = f.range.first; p <= f.range.second; ++p)
                    x -= plain[size_t(p)];
            v[i] = x;
        }
        return v;
    }
    void Fill(EvalBook& book, std::mt19937& rng) {
        // Interleaved in random order, with filler pages between them when paged.
        std::vector<int> order(plain.size() + formulas.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::shuffle(order.begin(), order.end(), rng);
        int n = 0;
        book.spread = false;
        for (int k : order) {
            if (k < int(plain.size()))
                book.Set("A" + std::to_string(k + 1), Num(plain[size_t(k)]));
            else
                book.Formula(formulas[size_t(k) - plain.size()].at,
                             Text(formulas[size_t(k) - plain.size()]));
            if (book.store == CellStore::Paged && ++n % 45 == 0)
                book.AddFiller(kGdwCellsPerPage - 45);
        }
    }
};

void ExpectValues(EvalBook& book, const RandomBook& rb, const std::string& when) {
    const std::vector<double> want = rb.Naive();
    int wrong = 0;
    for (size_t i = 0; i < rb.formulas.size() && wrong < 5; ++i) {
        const std::string got = book.Get(rb.formulas[i].at);
        if (got != formulatest::Number(want[i])) {
            ++wrong;
            ADD_FAILURE() << when << ": " << rb.formulas[i].at << " = "
                          << formulatest::N(rb.Text(rb.formulas[i])) << " gives " << got
                          << ", want " << want[i];
        }
    }
}

} // namespace

TEST_P(DepModes, RandomAcyclicBooksAgreeWithPlainRecomputation) {
    std::mt19937 rng(22);
    // Over pages the walks read cells back again and again: a smaller book shows the same.
    const bool paged = GetParam() == CellStore::Paged;
    for (int round = 0; round < (paged ? 1 : 3); ++round) {
        EvalBook book(GetParam());
        RandomBook rb(rng, paged ? 40 : 60, paged ? 120 : 300, false);
        rb.Fill(book, rng);
        book.Squeeze(kRecalcPages);
        ASSERT_EQ(kResultOk, dep_init_master(book.wb));
        EXPECT_TRUE(Unsupported(book).empty());
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
        ExpectValues(book, rb, "after the first recalculation");
        EXPECT_EQ(std::vector<std::string>{}, book.Pinned());
        for (int edit = 0; edit < (paged ? 6 : 25); ++edit) {
            const int p = int(rng() % rb.plain.size());
            rb.plain[size_t(p)] = double(int(rng() % 100) - 50);
            book.Set("A" + std::to_string(p + 1), Num(rb.plain[size_t(p)]));
            ASSERT_EQ(kResultOk, book.Recalc("A" + std::to_string(p + 1)));
        }
        ExpectValues(book, rb, "after edits");
        EXPECT_EQ(std::vector<std::string>{}, book.Pinned());          // every pin given back
        EXPECT_LE(xls_dep_global(book.wb)->set.capacity, kDepSetStep); // nothing held
        if (GetParam() == CellStore::Paged) {
            EXPECT_GT(book.PagesRead(), 0u);
        }
    }
}

TEST_P(DepModes, CyclesMatchAPlainSearch) {
    std::mt19937 rng(7);
    const bool paged = GetParam() == CellStore::Paged; // smaller: every walk reads pages back
    for (int round = 0; round < (paged ? 2 : 4); ++round) {
        EvalBook book(GetParam());
        RandomBook rb(rng, 30, 120 + 20 * round, true);
        rb.Fill(book, rng);
        book.Squeeze(kRecalcPages);
        ASSERT_EQ(kResultOk, dep_init_master(book.wb));
        // Expected: formulas on a cycle (or using themselves) and every formula such a cycle
        // refers to, directly or through others.
        const size_t n = rb.formulas.size();
        const auto reaches = [&](size_t from, size_t to) {
            std::vector<char> seen(n, 0);
            std::vector<size_t> stack{from};
            while (!stack.empty()) {
                const size_t x = stack.back();
                stack.pop_back();
                for (int q : rb.formulas[x].formulas) {
                    if (size_t(q) == to)
                        return true;
                    if (!seen[size_t(q)]) {
                        seen[size_t(q)] = 1;
                        stack.push_back(size_t(q));
                    }
                }
            }
            return false;
        };
        std::vector<char> onCycle(n, 0);
        for (size_t i = 0; i < n; ++i)
            onCycle[i] = reaches(i, i);
        std::set<std::string> want;
        for (size_t i = 0; i < n; ++i) {
            bool bad = onCycle[i] != 0;
            for (size_t j = 0; j < n && !bad; ++j)
                bad = onCycle[j] && reaches(j, i);
            if (bad)
                want.insert(rb.formulas[i].at);
        }
        EXPECT_EQ(want, Unsupported(book)) << "round " << round;
    }
    // On an acyclic book, a new formula for a cell closes a cycle exactly when one of the
    // formulas it refers to depends on that cell.
    EvalBook book(GetParam());
    RandomBook rb(rng, 30, paged ? 80 : 150, false);
    rb.Fill(book, rng);
    book.Squeeze(kRecalcPages);
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    const size_t n = rb.formulas.size();
    const std::function<bool(size_t, size_t)> dependsOn = [&](size_t x, size_t target) {
        for (int q : rb.formulas[x].formulas)
            if (size_t(q) == target || dependsOn(size_t(q), target))
                return true;
        return false;
    };
    int circular = 0;
    for (int trial = 0; trial < (paged ? 40 : 120); ++trial) {
        const size_t target = rng() % n;
        RandomBook::Formula f;
        f.range = {-1, -1};
        for (int k = 0; k < 2; ++k)
            f.formulas.push_back(int(rng() % n));
        bool want = false;
        for (int q : f.formulas)
            want = want || size_t(q) == target || dependsOn(size_t(q), target);
        circular += want;
        EXPECT_EQ(want, Circular(book, rb.formulas[target].at, rb.Text(f)))
            << rb.formulas[target].at << " = " << formulatest::N(rb.Text(f));
    }
    EXPECT_GT(circular, 2); // the walk met cycles, not only their absence
}

// References over whole columns, in a book squeezed to the pages a recalculation holds: the
// list is built and every formula follows a change to one of the column's cells.
TEST_P(DepModes, WholeColumnsUnderATightBudget) {
    struct Case {
        const char16_t* formula; // in E1; F1 = E1+1
        const char* before;
        const char* after; // A5 = 100
    };
    const Case cases[] = {
        {u"SUM(A:A)", "78", "173"},
        {u"SUM(A:C)+SUM(A:A)", "156", "346"},
        {u"COUNT(A1:A65536)*1000+MAX(A:A)", "12012", "12100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formulatest::N(c.formula));
        EvalBook book(GetParam());
        for (int row = 1; row <= 12; ++row)
            book.Set("A" + std::to_string(row), Int(row));
        book.Formula("E1", c.formula);
        book.Formula("F1", u"E1+1");
        book.Squeeze(kRecalcPages);
        ASSERT_EQ(kResultOk, dep_init_master(book.wb));
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
        EXPECT_EQ(c.before, book.Get("E1"));
        book.Set("A5", Int(100));
        ASSERT_EQ(kResultOk, book.Recalc("A5"));
        EXPECT_EQ(c.after, book.Get("E1"));
        EXPECT_EQ(std::to_string(std::stoi(c.after) + 1), book.Get("F1"));
    }
}

namespace {

/// A cell of a list case: a number, or a formula summing references ("B2:B9", "Sheet2!C4").
struct ListCell {
    int sheet;
    std::string at;
    double number;
    std::vector<std::string> refs; // empty: a number
};

/// One reference of a list case as a sheet index and rectangle.
struct ListRef {
    int sheet;
    cell_t first, last;
};

ListRef ParseListRef(int sheet, const std::string& ref) {
    std::string text = ref;
    ListRef out{sheet, {}, {}};
    if (const size_t bang = text.find('!'); bang != std::string::npos) {
        out.sheet = text[bang - 1] - '1'; // "SheetN!"
        text = text.substr(bang + 1);
    }
    const size_t colon = text.find(':');
    out.first = At(text.substr(0, colon));
    out.last = colon == std::string::npos ? out.first : At(text.substr(colon + 1));
    return out;
}

bool Covers(const ListRef& r, int sheet, cell_t at) {
    return r.sheet == sheet && at.row >= r.first.row && at.row <= r.last.row &&
           at.col >= r.first.col && at.col <= r.last.col;
}

} // namespace

// The list built from cells in any store order: every formula once, after each formula it
// refers to; every plain cell linked to the first formula of the list that refers to it (none
// when no formula does); and values right after the build and after changes to the numbers.
// The cases put formula precedents ahead of their users in store order, give one formula
// several of them, keep plain precedents of a formula that waits for its own (a few, and more
// than a waiting formula keeps), reach across sheets and over rows with gaps and with cells
// past a rectangle's last column.
TEST_P(DepModes, TheListPlacesEachFormulaAfterItsPrecedentsAndLinksFirstParents) {
    struct Case {
        const char* name;
        std::vector<ListCell> cells;
    };
    std::vector<Case> cases = {
        {"refers ahead",
         {{0, "A1", 0, {"C5", "B1"}},
          {0, "B1", 2, {}},
          {0, "C5", 0, {"B1", "D9"}},
          {0, "D9", 0, {"B1"}}}},
        {"waits with plain cells of its own",
         {{0, "A1", 0, {"E3", "B1", "C1:D1"}},
          {0, "B1", 1, {}},
          {0, "C1", 2, {}},
          {0, "D1", 3, {}},
          {0, "E3", 0, {"F3"}},
          {0, "F3", 4, {}}}},
        {"several formula precedents",
         {{0, "A1", 1, {}},
          {0, "A2", 2, {}},
          {0, "B1", 0, {"A1"}},
          {0, "B2", 0, {"A2", "B1"}},
          {0, "C1", 0, {"B1", "E7", "B2", "A1:A2"}},
          {0, "E7", 0, {"B2", "A2"}},
          {0, "F1", 0, {"C1", "E7", "B1"}}}},
        {"rows with gaps and cells past the last column",
         {{0, "B1", 1, {}},
          {0, "D1", 3, {}},
          {0, "E1", 4, {}},
          {0, "C4", 5, {}},
          {0, "B9", 7, {}},
          {0, "C9", 8, {}},
          {0, "D9", 9, {}},
          {0, "E9", 10, {}},
          {0, "A12", 0, {"B1:D9"}},
          {0, "F12", 0, {"C1:C9", "A12"}}}},
        {"across sheets",
         {{0, "A1", 1, {}},
          {1, "A1", 2, {}},
          {0, "B1", 0, {"Sheet2!B1", "A1"}},
          {1, "B1", 0, {"Sheet1!A1", "A1"}},
          {1, "C1", 0, {"Sheet1!B1", "Sheet1!A1:A1"}}}},
    };
    // A formula waiting for a formula ahead of it, with more plain precedents than it keeps:
    // the one it waits for uses some of them and must stay their first parent.
    {
        Case big{"a waiting formula with many plain precedents", {}};
        big.cells.push_back({0, "A1", 0, {"B2:B400", "C500"}});
        big.cells.push_back({0, "A2", 0, {"B2:B20", "C501"}});
        for (int row = 2; row <= 400; ++row)
            big.cells.push_back({0, "B" + std::to_string(row), double(row), {}});
        big.cells.push_back({0, "C500", 0, {"B300", "B10"}});
        big.cells.push_back({0, "C501", 0, {"B5:B6"}});
        cases.push_back(big);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvalBook book(GetParam());
        book.spread = book.spread && c.cells.size() < 40;
        std::map<std::pair<int, std::string>, const ListCell*> byCell;
        for (const ListCell& cell : c.cells) {
            byCell[{cell.sheet, cell.at}] = &cell;
            if (cell.refs.empty()) {
                book.Set(cell.at, Num(cell.number), 0, cell.sheet);
                continue;
            }
            std::string text = "SUM(";
            for (size_t i = 0; i < cell.refs.size(); ++i)
                text += (i ? "," : "") + cell.refs[i];
            book.Formula(cell.at, W(text + ")"), 0, cell.sheet);
        }
        book.Squeeze(kRecalcPages);
        ASSERT_EQ(kResultOk, dep_init_master(book.wb));
        EXPECT_TRUE(Unsupported(book).empty());

        // The list as the links run, by sheet and address.
        std::vector<std::pair<int, std::string>> list;
        dep_global_t* g = xls_dep_global(book.wb);
        xls_sheet_t* s = g->head_sheet;
        uint32_t p = g->head_pos;
        while (s && list.size() <= c.cells.size()) {
            ResultCode rc = kResultOk;
            xls_cell_t* f = gdw_cell_cache_access(xls_sheet_cell_info_array(s), p, &rc);
            ASSERT_NE(nullptr, f);
            list.push_back({xls_sheet_position(s), A1(int(f->col), int(f->row))});
            s = f->link.sheet;
            p = f->link.position;
            gdw_cell_unpin(f);
        }
        std::map<std::pair<int, std::string>, size_t> place;
        for (size_t i = 0; i < list.size(); ++i)
            place[list[i]] = i;
        size_t formulas = 0;
        for (const ListCell& cell : c.cells) {
            if (cell.refs.empty())
                continue;
            ++formulas;
            ASSERT_EQ(1u, place.count({cell.sheet, cell.at})) << cell.at << " not in the list";
            for (const std::string& ref : cell.refs) {
                const ListRef r = ParseListRef(cell.sheet, ref);
                for (const ListCell& other : c.cells)
                    if (!other.refs.empty() && Covers(r, other.sheet, At(other.at))) {
                        const size_t precedent = place[{other.sheet, other.at}];
                        const size_t user = place[{cell.sheet, cell.at}];
                        EXPECT_LT(precedent, user)
                            << cell.at << " stands before its precedent " << other.at;
                    }
            }
        }
        EXPECT_EQ(formulas, list.size());

        // First parents.
        for (const ListCell& cell : c.cells) {
            if (!cell.refs.empty())
                continue;
            const std::pair<int, std::string>* first = nullptr;
            for (const auto& f : list) {
                const ListCell* fc = byCell[f];
                for (const std::string& ref : fc->refs)
                    if (Covers(ParseListRef(fc->sheet, ref), cell.sheet, At(cell.at)))
                        first = &f;
                if (first)
                    break;
            }
            Held held(book, cell.at, cell.sheet);
            if (!first) {
                EXPECT_EQ(nullptr, held->link.sheet) << cell.at << " has a first parent";
                continue;
            }
            EXPECT_EQ(book.sheet(first->first), held->link.sheet) << cell.at;
            EXPECT_EQ(PositionOf(book, first->second, first->first), held->link.position)
                << cell.at << "'s first parent should be " << first->second;
        }

        // Values, after the build and after changing numbers (some of them).
        const auto expectValues = [&](const std::vector<ListCell>& cells, const std::string& when) {
            std::map<std::pair<int, std::string>, double> memo;
            const std::function<double(const ListCell&)> value = [&](const ListCell& cell) {
                if (cell.refs.empty())
                    return cell.number;
                if (auto it = memo.find({cell.sheet, cell.at}); it != memo.end())
                    return it->second;
                double sum = 0;
                for (const std::string& ref : cell.refs)
                    for (const ListCell& other : cells)
                        if (Covers(ParseListRef(cell.sheet, ref), other.sheet, At(other.at)))
                            sum += value(other);
                return memo[{cell.sheet, cell.at}] = sum;
            };
            for (const ListCell& cell : cells)
                if (!cell.refs.empty())
                    EXPECT_EQ(formulatest::Number(value(cell)), book.Get(cell.at, cell.sheet))
                        << when << ": " << cell.at;
        };
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
        expectValues(c.cells, "after the build");
        std::vector<ListCell> changed = c.cells;
        int edits = 0;
        for (size_t i = 0; i < changed.size() && edits < 12; ++i) {
            ListCell& cell = changed[i];
            if (!cell.refs.empty() || (c.cells.size() > 40 && i % 37 != 0 && cell.at != "B10"))
                continue;
            ++edits;
            cell.number += 1000;
            book.Set(cell.at, Num(cell.number), 0, cell.sheet);
            ASSERT_EQ(kResultOk, book.Recalc(cell.at, cell.sheet));
        }
        expectValues(changed, "after changes");
        EXPECT_EQ(std::vector<std::string>{}, book.Pinned());
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, DepModes, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         [](const ::testing::TestParamInfo<CellStore>& info) {
                             return info.param == CellStore::Plain ? "Plain" : "Paged";
                         });

namespace {

/// A model of many sheets of numbers and formulas (each the sum of its terms: cells or
/// rectangles, any sheet), keyed by sheet handle so that it survives sheet deletions.
struct SheetsModel {
    struct Key {
        xls_sheet_t* sheet;
        int row, col;
        auto operator<=>(const Key&) const = default;
    };
    struct Term {
        Key first, last;
        bool Covers(const Key& k) const {
            return k.sheet == first.sheet && k.row >= first.row && k.row <= last.row &&
                   k.col >= first.col && k.col <= last.col;
        }
    };
    struct Cell {
        bool formula = false;
        double number = 0;
        std::vector<Term> terms;
    };
    std::map<Key, Cell> cells;

    static std::string SheetName(xls_sheet_t* sheet) {
        const uint16_t* name = gdw_sheet_name(sheet);
        std::string out;
        for (; name && *name; ++name)
            out += char(*name);
        return out;
    }
    std::u16string Text(const Cell& c, xls_sheet_t* from) const {
        std::string s = "=0";
        for (const Term& t : c.terms) {
            const std::string sheet = t.first.sheet == from ? "" : SheetName(t.first.sheet) + "!";
            const std::string first = sheet + A1(t.first.col, t.first.row);
            if (t.first == t.last)
                s += "+" + first;
            else
                s += "+SUM(" + first + ":" + A1(t.last.col, t.last.row) + ")";
        }
        return W(s);
    }
    /// The value of `k`, each formula's sum worked out once per `known` (the model's formulas
    /// reach one another many times over: without it a check of every cell took minutes).
    double Value(const Key& k, std::map<Key, double>& known) const {
        const auto it = cells.find(k);
        if (it == cells.end())
            return 0;
        if (!it->second.formula)
            return it->second.number;
        if (const auto done = known.find(k); done != known.end())
            return done->second;
        double sum = 0;
        for (const Term& t : it->second.terms)
            for (int r = t.first.row; r <= t.last.row; ++r)
                for (int c = t.first.col; c <= t.last.col; ++c)
                    sum += Value(Key{t.first.sheet, r, c}, known);
        known.emplace(k, sum);
        return sum;
    }
    bool Reaches(const std::vector<Term>& terms, const Key& target) const {
        std::set<Key> seen;
        std::vector<const std::vector<Term>*> stack{&terms};
        while (!stack.empty()) {
            const std::vector<Term>* ts = stack.back();
            stack.pop_back();
            for (const Term& t : *ts) {
                if (t.Covers(target))
                    return true;
                for (const auto& [k, c] : cells)
                    if (c.formula && t.Covers(k) && seen.insert(k).second)
                        stack.push_back(&c.terms);
            }
        }
        return false;
    }
};

/// Checks the list against the model: every formula listed once, after each formula it uses,
/// the last one where the globals say the list ends, and every other cell linked to the first
/// formula of the list that uses it (or to nothing).
void ExpectSoundList(packagetest::PackageBook& book, const SheetsModel& model,
                     const std::string& when, const xls_sheet_t* unlinked = nullptr) {
    dep_global_t* g = xls_dep_global(book.wb);
    std::vector<SheetsModel::Key> order;
    std::map<SheetsModel::Key, size_t> rank;
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    xls_sheet_t* lastSheet = nullptr;
    uint32_t lastPos = 0;
    while (s && order.size() <= model.cells.size()) {
        ResultCode rc = kResultOk;
        auto_value_t f;
        f.adopt(gdw_cell_cache_access(xls_sheet_cell_info_array(s), p, &rc));
        ASSERT_TRUE(f) << when << ": the list names no cell";
        const SheetsModel::Key k{s, int(f->row), int(f->col)};
        const auto it = model.cells.find(k);
        ASSERT_TRUE(it != model.cells.end() && it->second.formula)
            << when << ": the list holds " << A1(k.col, k.row) << ", not a formula";
        ASSERT_TRUE(rank.emplace(k, order.size()).second) << when << ": listed twice";
        order.push_back(k);
        lastSheet = s;
        lastPos = p;
        s = f->link.sheet;
        p = f->link.position;
    }
    EXPECT_EQ(lastSheet, g->tail_sheet) << when;
    if (lastSheet) {
        EXPECT_EQ(lastPos, g->tail_pos) << when;
    }
    size_t formulas = 0;
    for (const auto& [k, c] : model.cells) {
        if (!c.formula)
            continue;
        ++formulas;
        ASSERT_TRUE(rank.count(k)) << when << ": " << A1(k.col, k.row) << " is not listed";
        for (const auto& [k2, c2] : model.cells) {
            for (const SheetsModel::Term& t : c.terms) {
                if (c2.formula && t.Covers(k2)) {
                    EXPECT_LT(rank.at(k2), rank.at(k))
                        << when << ": " << A1(k.col, k.row) << " stands before its precedent";
                }
            }
        }
    }
    EXPECT_EQ(formulas, order.size()) << when;
    // First parents of every record that is not a formula (cleared cells keep records).
    for (uint32_t si = 0; si < gdw_sheet_count(book.wb); ++si) {
        xls_sheet_t* sheet = book.sheet(int(si));
        if (sheet == unlinked)
            continue;
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        for (uint32_t pos = 0; pos < gdw_cell_cache_count(cache); ++pos) {
            ResultCode rc = kResultOk;
            auto_value_t c;
            c.adopt(gdw_cell_cache_access(cache, pos, &rc));
            if (!c || c->col >= 200)
                continue;
            const SheetsModel::Key k{sheet, int(c->row), int(c->col)};
            const auto held = model.cells.find(k);
            if (held != model.cells.end() && held->second.formula)
                continue;
            const SheetsModel::Key* parent = nullptr;
            for (const SheetsModel::Key& f : order) {
                for (const SheetsModel::Term& t : model.cells.at(f).terms)
                    if (t.Covers(k))
                        parent = &f;
                if (parent)
                    break;
            }
            const std::string at =
                when + ": " + SheetsModel::SheetName(sheet) + "!" + A1(k.col, k.row);
            if (!parent) {
                EXPECT_EQ(nullptr, c->link.sheet) << at;
                continue;
            }
            const uint32_t want =
                gdw_cell_cache_find_pos(xls_sheet_cell_info_array(parent->sheet),
                                        uint32_t(parent->col), uint32_t(parent->row), &rc);
            EXPECT_EQ(parent->sheet, c->link.sheet) << at;
            EXPECT_EQ(want, c->link.position) << at;
        }
    }
}

class DepSheets : public ::testing::TestWithParam<CellStore> {};

} // namespace

// Numbers and formulas written one by one across 36 to 44 sheets (more than the list once followed
// by itself), formulas removed by clears and by values written over them, sheets whose
// formulas are the first parents of other sheets' cells deleted, and rebuilt lists: after
// every step the list is sound and every cell holds what the model recomputes.
TEST_P(DepSheets, WritesAcrossManySheetsKeepTheListSound) {
    const bool paged = GetParam() == CellStore::Paged;
    std::mt19937 rng(4099);
    packagetest::PackageBook book(GetParam());
    while (gdw_sheet_count(book.wb) < 44) {
        xls_sheet_t* added = nullptr;
        ASSERT_EQ(kResultOk,
                  gdw_sheet_insertnew(book.wb, nullptr, &added, GDW_SHEET_WORKSHEET, nullptr));
    }
    SheetsModel model;
    const int rows = 5, cols = 4;
    const auto randomSheet = [&] { return book.sheet(int(rng() % gdw_sheet_count(book.wb))); };
    const auto randomKey = [&](xls_sheet_t* sheet) {
        return SheetsModel::Key{sheet, int(rng() % rows), int(rng() % cols)};
    };
    int deleted = 0, removed = 0, refused = 0;
    const int steps = paged ? 300 : 700;
    for (int step = 0; step < steps; ++step) {
        if (paged && step % 40 == 0) {
            book.AddFiller(kGdwCellsPerPage / 2);
            gdw_cell_cache_master_t* master = book.cache()->master;
            uint32_t in = 0;
            gdw_cell_cache_master_page_counts(master, &in, nullptr);
            for (uint32_t i = 2; i < in; ++i)
                ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(master));
        }
        xls_sheet_t* sheet = randomSheet();
        const int index = gdw_sheet_index(sheet);
        const SheetsModel::Key at = randomKey(sheet);
        const std::string a1 = A1(at.col, at.row);
        const auto was = model.cells.find(at);
        const bool wasFormula = was != model.cells.end() && was->second.formula;
        const uint32_t kind = rng() % 100;
        if (kind < 40) {
            const int v = int(rng() % 200) - 100;
            ASSERT_EQ(kResultOk, book.Put(a1, W(std::to_string(v)), index)) << step;
            model.cells[at] = SheetsModel::Cell{false, double(v), {}};
            removed += wasFormula;
        } else if (kind < 85) {
            SheetsModel::Cell c;
            c.formula = true;
            for (int t = 0, n = 1 + int(rng() % 3); t < n; ++t) {
                SheetsModel::Key first = randomKey(rng() % 3 ? sheet : randomSheet());
                SheetsModel::Key last = first;
                if (rng() % 4 == 0) {
                    last.row = std::min(rows - 1, first.row + int(rng() % 3));
                    last.col = std::min(cols - 1, first.col + int(rng() % 2));
                }
                c.terms.push_back({first, last});
            }
            const bool circular = model.Reaches(c.terms, at);
            ASSERT_EQ(circular ? kErrCircularReference : kResultOk,
                      book.Put(a1, model.Text(c, sheet), index))
                << "step " << step << ": " << formulatest::N(model.Text(c, sheet));
            refused += circular;
            if (!circular) {
                model.cells[at] = c;
                removed += wasFormula;
            }
        } else if (kind < 93) {
            ASSERT_EQ(kResultOk, gdw_clear_cell(sheet, uint32_t(at.col), uint32_t(at.row), nullptr,
                                                false, true));
            model.cells.erase(at);
            removed += wasFormula;
        } else if (kind < 98 && step > steps / 3 && gdw_sheet_count(book.wb) > 36) {
            // A sheet (not the filler's) that no other sheet's formula refers to.
            std::set<xls_sheet_t*> referred{book.sheet(0), book.sheet(1), book.sheet(2)};
            for (const auto& [k, c] : model.cells)
                for (const SheetsModel::Term& t : c.terms)
                    if (t.first.sheet != k.sheet)
                        referred.insert(t.first.sheet);
            std::vector<xls_sheet_t*> free;
            for (uint32_t i = 0; i < gdw_sheet_count(book.wb); ++i)
                if (!referred.count(book.sheet(int(i))))
                    free.push_back(book.sheet(int(i)));
            if (free.empty())
                continue;
            // The one whose formulas reach most into other sheets: their cells' first parents
            // must move on.
            const auto outward = [&](xls_sheet_t* from) {
                int n = 0;
                for (const auto& [k, c] : model.cells)
                    for (const SheetsModel::Term& t : c.terms)
                        n += k.sheet == from && t.first.sheet != from;
                return n;
            };
            xls_sheet_t* gone =
                *std::max_element(free.begin(), free.end(), [&](xls_sheet_t* a, xls_sheet_t* b) {
                    return outward(a) < outward(b);
                });
            std::erase_if(model.cells, [&](const auto& kv) { return kv.first.sheet == gone; });
            // The list without the sheet, before the deletion rebuilds it.
            ASSERT_EQ(kResultOk, dep_delete_sheet(book.wb, gone));
            ExpectSoundList(book, model, "unlinked at step " + std::to_string(step), gone);
            ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, gone, nullptr)) << step;
            ++deleted;
        } else {
            ASSERT_EQ(kResultOk, dep_init_master(book.wb));
        }
        const std::string when = "step " + std::to_string(step);
        ExpectSoundList(book, model, when);
        std::map<SheetsModel::Key, double> known;
        for (const auto& [k, c] : model.cells) {
            const double want = model.Value(k, known);
            const double got = book.Num(A1(k.col, k.row), gdw_sheet_index(k.sheet));
            ASSERT_NEAR(want, got, 1e-9 * std::max(1.0, std::fabs(want)))
                << when << ": " << SheetsModel::SheetName(k.sheet) << "!" << A1(k.col, k.row);
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(deleted, 0);
    EXPECT_GT(removed, steps / 60);
    EXPECT_GT(refused, 0);
}

/// Checks the list and every value against the model.
void ExpectModelValues(packagetest::PackageBook& book, const SheetsModel& model,
                       const std::string& when, const xls_sheet_t* unlinked = nullptr) {
    ExpectSoundList(book, model, when, unlinked);
    std::map<SheetsModel::Key, double> known;
    for (const auto& [k, c] : model.cells) {
        if (k.sheet == unlinked)
            continue;
        const double want = model.Value(k, known);
        const double got = book.Num(A1(k.col, k.row), gdw_sheet_index(k.sheet));
        ASSERT_NEAR(want, got, 1e-9 * std::max(1.0, std::fabs(want)))
            << when << ": " << SheetsModel::SheetName(k.sheet) << "!" << A1(k.col, k.row);
    }
}

// A sheet of numbers in column A and formulas over them typed in random order, numbers last
// in many rows (a number under formulas typed before it: they move to the head of the list),
// some formulas over other rows, over column B's formulas or from the second sheet (whose
// references the row alone does not hold); then formulas cleared and written over by numbers in
// random order (column B's too, whose users then move), the list long enough that removals find
// their predecessors through the index, and the second sheet unlinked last. After each round the
// list is sound and every cell holds what the model recomputes.
TEST_P(DepSheets, FormulasTypedAndRemovedInRandomOrderKeepTheListSound) {
    const bool paged = GetParam() == CellStore::Paged;
    std::mt19937 rng(7013);
    packagetest::PackageBook book(GetParam());
    xls_sheet_t* main = book.sheet(0);
    xls_sheet_t* other = book.sheet(1);
    const int rows = paged ? 24 : 48, cols = 12;
    SheetsModel model;
    const auto formulaFor = [&](xls_sheet_t* sheet, int row, int col) {
        SheetsModel::Cell c;
        c.formula = true;
        const auto cell = [&](int r, int k) {
            const SheetsModel::Key at{main, r, k};
            return SheetsModel::Term{at, at};
        };
        c.terms.push_back(cell(row, 0));
        const uint32_t kind = rng() % 8;
        if (kind == 0)
            c.terms.push_back(cell(int(rng() % uint32_t(rows)), 0)); // another row's number
        else if (kind == 1 && sheet == main && col > 1)
            c.terms.push_back(cell(row, 1)); // column B's formula of the row
        else if (kind == 2) // a rectangle over this row's number and the next row's
            c.terms.push_back({SheetsModel::Key{main, row, 0},
                               SheetsModel::Key{main, std::min(rows - 1, row + 1), 0}});
        return c;
    };
    struct Spot {
        xls_sheet_t* sheet;
        int row, col;
    };
    std::vector<Spot> spots;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            spots.push_back({main, r, c});
        spots.push_back({other, r, 0});
    }
    std::shuffle(spots.begin(), spots.end(), rng);
    const auto put = [&](const Spot& at, bool number) {
        const SheetsModel::Key k{at.sheet, at.row, at.col};
        const int index = gdw_sheet_index(at.sheet);
        if (number) {
            const int v = int(rng() % 200) - 100;
            ASSERT_EQ(kResultOk, book.Put(A1(at.col, at.row), W(std::to_string(v)), index));
            model.cells[k] = SheetsModel::Cell{false, double(v), {}};
            return;
        }
        SheetsModel::Cell c = formulaFor(at.sheet, at.row, at.col);
        ASSERT_EQ(kResultOk, book.Put(A1(at.col, at.row), model.Text(c, at.sheet), index))
            << formulatest::N(model.Text(c, at.sheet));
        model.cells[k] = c;
    };
    const auto check = [&](const std::string& when, const xls_sheet_t* unlinked = nullptr) {
        ExpectModelValues(book, model, when, unlinked);
    };
    int n = 0;
    for (const Spot& at : spots) {
        ASSERT_NO_FATAL_FAILURE(put(at, at.sheet == main && at.col == 0));
        if (paged && ++n % 50 == 0)
            book.AddFiller(kGdwCellsPerPage / 2);
    }
    ASSERT_NO_FATAL_FAILURE(check("typed"));
    dep_global_t* g = xls_dep_global(book.wb);
    const uint64_t hitsTyped = g->prev_hits;
    EXPECT_GT(hitsTyped, 0u) << "no formula moved to the head through the index";
    // Formulas cleared or written over by numbers, in random order; column A retyped.
    std::vector<Spot> formulas;
    for (const Spot& at : spots)
        if (!(at.sheet == main && at.col == 0))
            formulas.push_back(at);
    std::shuffle(formulas.begin(), formulas.end(), rng);
    formulas.resize(formulas.size() * 2 / 3);
    for (size_t i = 0; i < formulas.size(); ++i) {
        const Spot& at = formulas[i];
        const SheetsModel::Key k{at.sheet, at.row, at.col};
        switch (rng() % 3) {
        case 0:
            ASSERT_EQ(kResultOk, gdw_clear_cell(at.sheet, uint32_t(at.col), uint32_t(at.row),
                                                nullptr, false, true));
            model.cells.erase(k);
            break;
        case 1:
            ASSERT_NO_FATAL_FAILURE(put(at, true));
            break;
        default:
            ASSERT_NO_FATAL_FAILURE(put(Spot{main, int(rng() % uint32_t(rows)), 0}, true));
            break;
        }
        if (i % 97 == 0)
            ASSERT_NO_FATAL_FAILURE(check("removal " + std::to_string(i)));
    }
    ASSERT_NO_FATAL_FAILURE(check("removed"));
    EXPECT_NE(nullptr, g->prev);
    EXPECT_GT(g->prev_hits, hitsTyped) << "no removal found its predecessor through the index";
    // The second sheet's formulas leave a list whose index names them.
    std::erase_if(model.cells, [&](const auto& kv) { return kv.first.sheet == other; });
    ASSERT_EQ(kResultOk, dep_delete_sheet(book.wb, other));
    ASSERT_NO_FATAL_FAILURE(check("second sheet unlinked", other));
    for (int r = 0; r < rows; r += 5)
        ASSERT_NO_FATAL_FAILURE(put(Spot{main, r, 0}, true));
    ASSERT_NO_FATAL_FAILURE(check("typed after the unlinking", other));
}

// An edit taken back puts the links of the records back but not the index of predecessors,
// which then names, for B149, the formula that stood before it during the edit: removals after
// the undo must not believe it.
TEST_P(DepSheets, RemovalsAfterAnUndoneEditKeepTheListSound) {
    packagetest::PackageBook book(GetParam());
    SheetsModel model;
    xls_sheet_t* sheet = book.sheet(0);
    const int rows = 300;
    for (int r = 0; r < rows; ++r) {
        SheetsModel::Cell c;
        c.formula = true;
        c.terms.push_back({SheetsModel::Key{sheet, r, 0}, SheetsModel::Key{sheet, r, 0}});
        ASSERT_EQ(kResultOk, book.Put(A1(1, r), model.Text(c, sheet)));
        model.cells[SheetsModel::Key{sheet, r, 1}] = c;
    }
    const auto clear = [&](int row) {
        ASSERT_EQ(kResultOk, gdw_clear_cell(sheet, 1, uint32_t(row), nullptr, false, true));
        model.cells.erase(SheetsModel::Key{sheet, row, 1});
    };
    // Each formula went to the head: B1, last of the list, is found by a long walk, which
    // makes the index.
    ASSERT_NO_FATAL_FAILURE(clear(0));
    ASSERT_NE(nullptr, xls_dep_global(book.wb)->prev);
    {
        CellsCheckpoint checkpoint;
        ASSERT_EQ(kResultOk, checkpoint.Begin(book.wb));
        ASSERT_EQ(kResultOk, gdw_clear_cell(sheet, 1, 149, nullptr, false, true));
        checkpoint.Undo();
    }
    ASSERT_NO_FATAL_FAILURE(clear(148));
    ASSERT_NO_FATAL_FAILURE(clear(200));
    ExpectSoundList(book, model, "after the undo");
}

namespace {

/// Rows 0 .. n-1 in the order a table row names.
std::vector<int> ChainOrder(const std::string& order, int n) {
    std::vector<int> rows(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        rows[size_t(i)] = i;
    if (order == "backwards") {
        std::reverse(rows.begin(), rows.end());
    } else if (order == "shuffled") {
        std::shuffle(rows.begin(), rows.end(), std::mt19937(n));
    } else if (order == "from both ends inward") {
        std::vector<int> out;
        for (int a = 0, b = n - 1; a <= b; ++a, --b) {
            out.push_back(a);
            if (a != b)
                out.push_back(b);
        }
        rows = out;
    } else if (order == "odd rows, then even") {
        std::stable_partition(rows.begin(), rows.end(), [](int r) { return r % 2 == 1; });
    }
    return rows;
}

/// A chain down column A of sheet: A1 a number, each cell below its upper neighbour + 1.
SheetsModel::Cell ChainLink(xls_sheet_t* sheet, int row) {
    SheetsModel::Cell c;
    c.formula = true;
    const SheetsModel::Key up{sheet, row - 1, 0};
    c.terms.push_back({up, up});
    return c;
}

} // namespace

// A chain typed in an order where each formula may come before or after the one it refers to
// and the one referring to it, some links beside numbers that other formulas use too: the list
// and the numbers' first parents stay sound, and an edit of the chain's head reaches every link
// in order.
TEST_P(DepSheets, ChainsTypedInAnyOrderRecalculateFromTheirHead) {
    const int n = GetParam() == CellStore::Paged ? 90 : 240;
    for (const std::string order :
         {"backwards", "shuffled", "from both ends inward", "odd rows, then even"}) {
        SCOPED_TRACE(order);
        packagetest::PackageBook book(GetParam());
        xls_sheet_t* sheet = book.sheet(0);
        SheetsModel model;
        const auto term = [&](int row, int col) {
            const SheetsModel::Key k{sheet, row, col};
            return SheetsModel::Term{k, k};
        };
        // Every third link also adds the number beside it, which a formula in column C uses as
        // well (with a link from elsewhere in the chain): when the links move in the list,
        // those numbers' first parents may change.
        for (int r = 3; r < n; r += 3) {
            ASSERT_EQ(kResultOk, book.Put(A1(1, r), W(std::to_string(r))));
            model.cells[SheetsModel::Key{sheet, r, 1}] = SheetsModel::Cell{false, double(r), {}};
        }
        for (const int r : ChainOrder(order, n)) {
            SheetsModel::Cell c = r == 0 ? SheetsModel::Cell{false, 3, {}} : ChainLink(sheet, r);
            if (r % 3 == 0 && r > 0)
                c.terms.push_back(term(r, 1));
            ASSERT_EQ(kResultOk, book.Put(A1(0, r), r == 0 ? u"3" : model.Text(c, sheet))) << r;
            model.cells[SheetsModel::Key{sheet, r, 0}] = c;
            if (r % 3 == 0 && r > 0) {
                SheetsModel::Cell beside;
                beside.formula = true;
                beside.terms = {term(r, 1), term((r * 7 + 1) % n, 0)};
                ASSERT_EQ(kResultOk, book.Put(A1(2, r), model.Text(beside, sheet))) << r;
                model.cells[SheetsModel::Key{sheet, r, 2}] = beside;
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, "typed"));
        ASSERT_EQ(kResultOk, book.Put("A1", u"-40"));
        model.cells[SheetsModel::Key{sheet, 0, 0}] = SheetsModel::Cell{false, -40, {}};
        ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, "head edited"));
        // The head becomes a formula over a cell beside the chain.
        SheetsModel::Cell head;
        head.formula = true;
        const SheetsModel::Key b1{sheet, 0, 1};
        head.terms.push_back({b1, b1});
        ASSERT_EQ(kResultOk, book.Put("B1", u"11"));
        model.cells[b1] = SheetsModel::Cell{false, 11, {}};
        ASSERT_EQ(kResultOk, book.Put("A1", model.Text(head, sheet)));
        model.cells[SheetsModel::Key{sheet, 0, 0}] = head;
        ASSERT_EQ(kResultOk, book.Put("B1", u"12"));
        model.cells[b1].number = 12;
        ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, "head made a formula"));
    }
}

// Formulas written into a long chain typed in random order: those that would close a cycle
// through it, however far along, are refused, and the others keep every value right.
TEST_P(DepSheets, ACycleThroughALongChainIsFound) {
    const int n = GetParam() == CellStore::Paged ? 80 : 200;
    packagetest::PackageBook book(GetParam());
    xls_sheet_t* sheet = book.sheet(0);
    SheetsModel model;
    for (const int r : ChainOrder("shuffled", n)) {
        SheetsModel::Cell c = r == 0 ? SheetsModel::Cell{false, 1, {}} : ChainLink(sheet, r);
        ASSERT_EQ(kResultOk, book.Put(A1(0, r), r == 0 ? u"1" : model.Text(c, sheet))) << r;
        model.cells[SheetsModel::Key{sheet, r, 0}] = c;
    }
    struct Case {
        int row, col;
        std::vector<std::pair<int, int>> refs; // (row, col) of each term
        bool circular;
    };
    const int last = n - 1, mid = n / 2;
    const Case cases[] = {
        {0, 0, {{last, 0}}, true},       // the head over the end
        {mid, 0, {{last - 3, 0}}, true}, // the middle over a later link
        {mid, 0, {{mid - 1, 0}, {mid + 1, 0}}, true},
        {last - 1, 0, {{3, 0}}, false},          // a late link over an early one
        {0, 1, {{last, 0}}, false},              // beside the chain, over its end
        {2, 0, {{0, 1}}, true},                  // B1 now ends the chain
        {mid, 0, {{mid - 1, 0}, {0, 2}}, false}, // back in the chain, over an empty cell
    };
    for (const Case& k : cases) {
        SheetsModel::Cell c;
        c.formula = true;
        for (const auto& [r, col] : k.refs) {
            const SheetsModel::Key at{sheet, r, col};
            c.terms.push_back({at, at});
        }
        const SheetsModel::Key at{sheet, k.row, k.col};
        const std::string when = A1(k.col, k.row) + " = " + formulatest::N(model.Text(c, sheet));
        ASSERT_EQ(k.circular, model.Reaches(c.terms, at)) << when << ": the table is wrong";
        ASSERT_EQ(k.circular ? kErrCircularReference : kResultOk,
                  book.Put(A1(k.col, k.row), model.Text(c, sheet)))
            << when;
        if (!k.circular)
            model.cells[at] = c;
        ASSERT_EQ(kResultOk, book.Put("A1", u"7"));
        model.cells[SheetsModel::Key{sheet, 0, 0}] = SheetsModel::Cell{false, 7, {}};
        ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, when));
    }
}

// The second sheet's formulas are the first parents of the first sheet's numbers and are used
// by the first sheet's formulas; the sheet is unlinked (its cells' first parents move on to the
// first sheet), then the unlinking is taken back: the list is as it was, and edits and
// removals after it keep every value right.
TEST_P(DepSheets, AnUnlinkedSheetTakenBackKeepsTheListSound) {
    packagetest::PackageBook book(GetParam());
    xls_sheet_t* first = book.sheet(0);
    xls_sheet_t* second = book.sheet(1);
    SheetsModel model;
    const int rows = 60;
    const auto term = [](xls_sheet_t* s, int row, int col) {
        const SheetsModel::Key k{s, row, col};
        return SheetsModel::Term{k, k};
    };
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(kResultOk, book.Put(A1(0, r), W(std::to_string(r + 1))));
        model.cells[SheetsModel::Key{first, r, 0}] = SheetsModel::Cell{false, double(r + 1), {}};
    }
    // Typed from the bottom up, so that the list holds the second sheet's formulas in falling
    // rows, and the first sheet's after them.
    for (int r = rows - 1; r >= 0; --r) {
        SheetsModel::Cell c;
        c.formula = true;
        c.terms = {term(first, r, 0)};
        if (r % 3 == 0)
            c.terms.push_back(term(second, r + 1 < rows ? r + 1 : 0, 1));
        ASSERT_EQ(kResultOk, book.Put(A1(1, r), model.Text(c, second), 1)) << r;
        model.cells[SheetsModel::Key{second, r, 1}] = c;
    }
    for (int r = 0; r < rows; r += 2) {
        SheetsModel::Cell c;
        c.formula = true;
        c.terms = {term(second, r, 1), term(first, r, 0)};
        if (r % 4 == 0)
            c.terms.push_back({SheetsModel::Key{first, r, 0}, SheetsModel::Key{first, r + 3, 0}});
        ASSERT_EQ(kResultOk, book.Put(A1(2, r), model.Text(c, first))) << r;
        model.cells[SheetsModel::Key{first, r, 2}] = c;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, "typed"));
    // A removal far from the head makes the index of predecessors, which the unlinking uses.
    ASSERT_EQ(kResultOk, gdw_clear_cell(second, 1, 0, nullptr, false, true));
    model.cells.erase(SheetsModel::Key{second, 0, 1});
    const SheetsModel whole = model;
    {
        CellsCheckpoint checkpoint;
        ASSERT_EQ(kResultOk, checkpoint.Begin(book.wb));
        ASSERT_EQ(kResultOk, dep_delete_sheet(book.wb, second));
        std::erase_if(model.cells, [&](const auto& kv) { return kv.first.sheet == second; });
        ExpectSoundList(book, model, "unlinked", second);
        checkpoint.Undo();
    }
    model = whole;
    ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, "taken back"));
    for (int r = 1; r < rows; r += 7) {
        ASSERT_EQ(kResultOk, book.Put(A1(0, r), W(std::to_string(100 + r))));
        model.cells[SheetsModel::Key{first, r, 0}].number = 100 + r;
        ASSERT_EQ(kResultOk, gdw_clear_cell(second, 1, uint32_t(r + 1), nullptr, false, true));
        model.cells.erase(SheetsModel::Key{second, r + 1, 1});
        ASSERT_NO_FATAL_FAILURE(ExpectModelValues(book, model, "edit " + std::to_string(r)));
    }
}

// The use counts keep no row for a block whose marked cells all count the same, from the list's
// build on; formulas entering and leaving afterwards give a block its row where its counts come
// to differ. A change walks the list only until it has met as many references as its cell
// counts, so a count short by one leaves the list's last user of the cell with its old result.
TEST_P(DepSheets, UseCountsKeptPerBlockReachEveryUserAfterTheListChanges) {
    struct Case {
        const char* name;
        int thirdFrom, thirdTo; // rows of E = A-1 at the build (0: none)
        uint32_t rowsKept;      // rows of counts the build keeps
        std::vector<std::pair<std::string, std::u16string>> after; // written after the build
        std::vector<std::string> typed;                            // then each set to 1000
        std::vector<std::pair<std::string, double>> want;
    };
    const Case cases[] = {
        {"a user entering for a cell its block counts twice",
         0,
         0,
         0,
         {{"F310", u"=A7*10"}},
         {"A7"},
         {{"C7", 1001}, {"D7", 2000}, {"F310", 10000}}},
        {"a user entering for an unused cell of a counted block",
         0,
         0,
         0,
         {{"F320", u"=A305*10"}},
         {"A300", "A305"},
         {{"C300", 1001}, {"D300", 2000}, {"F320", 10000}}},
        {"a user leaving a block counted twice",
         0,
         0,
         0,
         {{"D9", u"5"}},
         {"A9", "A10"},
         {{"C9", 1001}, {"D9", 5}, {"C10", 1001}, {"D10", 2000}}},
        {"a block counting three users on some rows at the build",
         150,
         250,
         1,
         {},
         {"A200", "A100"},
         {{"C200", 1001}, {"D200", 2000}, {"E200", 999}, {"C100", 1001}, {"D100", 2000}}},
        {"a user leaving, then one entering for two cells",
         0,
         0,
         0,
         {{"D20", u"5"}, {"F330", u"=A20+A21"}},
         {"A20", "A21"},
         {{"C20", 1001}, {"D20", 5}, {"F330", 2000}, {"C21", 1001}, {"D21", 2000}}},
    };
    for (const Case& c : cases) {
        packagetest::PackageBook book(GetParam());
        for (int r = 1; r <= 300; ++r) {
            const std::string n = std::to_string(r);
            ASSERT_EQ(kResultOk, book.Put("A" + n, W(n)));
            ASSERT_EQ(kResultOk, book.Put("C" + n, W("=A" + n + "+1")));
            ASSERT_EQ(kResultOk, book.Put("D" + n, W("=A" + n + "*2")));
            if (r >= c.thirdFrom && r <= c.thirdTo)
                ASSERT_EQ(kResultOk, book.Put("E" + n, W("=A" + n + "-1")));
        }
        ASSERT_EQ(kResultOk, dep_init_master(book.wb)) << c.name;
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr)) << c.name;
        const dep_global_t* g = xls_dep_global(book.wb);
        uint32_t rows = 0;
        for (uint32_t i = 0; i < g->sheet_count; ++i)
            rows += g->sheets[i].uses.counts_rows;
        EXPECT_EQ(c.rowsKept, rows) << c.name;
        for (const auto& [at, text] : c.after)
            ASSERT_EQ(kResultOk, book.Put(at, text)) << c.name << ": " << at;
        for (const std::string& at : c.typed)
            ASSERT_EQ(kResultOk, book.Put(at, u"1000")) << c.name << ": " << at;
        for (const auto& [at, value] : c.want)
            EXPECT_EQ(value, book.Num(at)) << c.name << ": " << at;
    }
}

namespace {

/// A cell of a fused-open case: on a sheet, a number (text empty) or a formula text.
struct OpenCell {
    int sheet;
    std::string at;
    double number;
    std::u16string formula;
};

void FillOpenCase(EvalBook& book, const std::vector<OpenCell>& cells) {
    book.spread = false;
    for (const OpenCell& c : cells) {
        if (c.formula.empty())
            book.Set(c.at, Num(c.number), 0, c.sheet);
        else
            book.Formula(c.at, c.formula, 0, c.sheet);
    }
}

/// The formulas of the list in list order, as "sheet:A1".
std::vector<std::string> ListOrder(EvalBook& book) {
    std::vector<std::string> out;
    dep_global_t* g = xls_dep_global(book.wb);
    xls_sheet_t* s = g ? g->head_sheet : nullptr;
    uint32_t p = g ? g->head_pos : 0;
    while (s && out.size() < 10000) {
        ResultCode rc = kResultOk;
        xls_cell_t* c = gdw_cell_cache_access(xls_sheet_cell_info_array(s), p, &rc);
        if (rc != kResultOk || !c) {
            ADD_FAILURE() << "a link names no cell";
            break;
        }
        out.push_back(std::to_string(xls_sheet_position(s)) + ":" + A1(int(c->col), int(c->row)));
        s = c->link.sheet;
        p = c->link.position;
        xls_cell_release(c);
    }
    return out;
}

/// Every cell's shown value and save flags, as "sheet:A1=value/flags".
std::vector<std::string> CellStates(EvalBook& book, const std::vector<OpenCell>& cells) {
    std::vector<std::string> out;
    for (const OpenCell& c : cells) {
        Held held(book, c.at, c.sheet);
        const int flags = held.cell ? held->flags & (XLS_CELL_EDITED | XLS_CELL_NEW_RESULT) : -1;
        out.push_back(std::to_string(c.sheet) + ":" + c.at + "=" + book.Get(c.at, c.sheet) + "/" +
                      std::to_string(flags));
    }
    return out;
}

} // namespace

// The open builds the list and recalculates what it places in one walk: the list, the results,
// the cells left out for cycles and the flags a save reads must be what building the list and
// then recalculating it give, for every shape of book, and again once results are held (a
// second open of the same cells, where the results noted are numbers and texts).
TEST_P(DepModes, TheOpenRecalculatingAsItBuildsMatchesTheTwoSteps) {
    struct Case {
        const char* name;
        std::vector<OpenCell> cells;
    };
    const std::vector<Case> cases = {
        {"chain",
         {{0, "A1", 1, u""}, {0, "B1", 0, u"A1+1"}, {0, "C1", 0, u"B1*2"}, {0, "D1", 0, u"C1+B1"}}},
        {"chain ahead in store order",
         {{0, "A1", 0, u"B1+1"}, {0, "B1", 0, u"C1+1"}, {0, "C1", 0, u"D1*3"}, {0, "D1", 4, u""}}},
        {"fan-in and ranges",
         {{0, "A1", 1, u""},
          {0, "A2", 2, u""},
          {0, "A3", 3, u""},
          {0, "B1", 0, u"SUM(A1:A3)"},
          {0, "B2", 0, u"A1+A2"},
          {0, "B3", 0, u"B1+B2+A3"},
          {0, "C1", 0, u"AVERAGE(A1:B3)"},
          {0, "C2", 0, u"SUM(A1:A3)+MAX(B1:B3)"}}},
        {"across sheets",
         {{0, "A1", 5, u""},
          {1, "A1", 0, u"Sheet1!A1*2"},
          {0, "B1", 0, u"Sheet2!A1+Sheet3!A1"},
          {2, "A1", 0, u"Sheet2!A1+1"}}},
        {"texts",
         {{0, "A1", 7, u""},
          {0, "B1", 0, u"\"n\"&A1"},
          {0, "C1", 0, u"LEN(B1)+A1"},
          {0, "D1", 0, u"C1*2"}}},
        {"a cycle after formulas it uses",
         {{0, "A1", 1, u""},
          {0, "B1", 0, u"A1*3"}, // placed before the cycle is met, then left out with it
          {0, "C1", 0, u"D1+B1"},
          {0, "D1", 0, u"C1+1"},
          {0, "E1", 0, u"C1*2"},
          {0, "F1", 0, u"A1+1"},
          {0, "A2", 0, u"F1*2"},
          {0, "B2", 0, u"B2+1"}}},
        {"a cycle across sheets",
         {{0, "A1", 2, u""},
          {0, "B1", 0, u"A1+1"},
          {1, "A1", 0, u"Sheet1!C1+Sheet1!B1"},
          {0, "C1", 0, u"Sheet2!A1*2"},
          {0, "D1", 0, u"B1*B1"}}},
    };
    for (const Case& c : cases) {
        EvalBook two(GetParam()), one(GetParam());
        FillOpenCase(two, c.cells);
        FillOpenCase(one, c.cells);
        two.Squeeze(kRecalcPages);
        one.Squeeze(kRecalcPages);
        for (int open = 0; open < 2; ++open) {
            ASSERT_EQ(kResultOk, dep_init_master(two.wb)) << c.name;
            ASSERT_EQ(kResultOk, dep_recalc_all_expressions(two.wb, nullptr)) << c.name;
            ASSERT_EQ(kResultOk, dep_build_and_recalc_all(one.wb, nullptr)) << c.name;
            EXPECT_EQ(ListOrder(two), ListOrder(one)) << c.name << ", open " << open;
            EXPECT_EQ(Unsupported(two), Unsupported(one)) << c.name << ", open " << open;
            EXPECT_EQ(CellStates(two, c.cells), CellStates(one, c.cells))
                << c.name << ", open " << open;
            EXPECT_EQ(std::vector<std::string>{}, one.Pinned()) << c.name;
            // The second open starts from results held and nothing edited.
            for (EvalBook* b : {&two, &one})
                for (const OpenCell& cell : c.cells) {
                    Held held(*b, cell.at, cell.sheet);
                    gdw_cell_clear_edited(held.cell.get());
                }
        }
    }
    // Random books with and without cycles, the same cells in both.
    int cyclic = 0;
    for (int round = 0; round < 6; ++round) {
        std::mt19937 rng(100 + round), same(100 + round);
        const bool paged = GetParam() == CellStore::Paged;
        EvalBook two(GetParam()), one(GetParam());
        RandomBook rb(rng, 30, paged ? 80 : 160, round % 2 == 1);
        RandomBook rb2(same, 30, paged ? 80 : 160, round % 2 == 1);
        rb.Fill(two, rng);
        rb2.Fill(one, same);
        two.Squeeze(kRecalcPages);
        one.Squeeze(kRecalcPages);
        ASSERT_EQ(kResultOk, dep_init_master(two.wb));
        ASSERT_EQ(kResultOk, dep_recalc_all_expressions(two.wb, nullptr));
        ASSERT_EQ(kResultOk, dep_build_and_recalc_all(one.wb, nullptr));
        EXPECT_EQ(ListOrder(two), ListOrder(one)) << "round " << round;
        EXPECT_EQ(Unsupported(two), Unsupported(one)) << "round " << round;
        std::vector<OpenCell> cells;
        for (const RandomBook::Formula& f : rb.formulas)
            cells.push_back(OpenCell{0, f.at, 0, u"x"});
        EXPECT_EQ(CellStates(two, cells), CellStates(one, cells)) << "round " << round;
        cyclic += Unsupported(one).empty() ? 0 : 1;
    }
    EXPECT_GT(cyclic, 0); // the random books met cycles, not only their absence
}

INSTANTIATE_TEST_SUITE_P(Stores, DepSheets, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         [](const ::testing::TestParamInfo<CellStore>& info) {
                             return info.param == CellStore::Plain ? "Plain" : "Paged";
                         });

} // namespace test_dep_graph
