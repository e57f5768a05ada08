// The dependency list: recalculation order, first parents, circular references, unsupported
// cycles, and random workbooks checked against a plain recomputation.
#include "eval-fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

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
        EXPECT_EQ(std::vector<std::string>{}, book.Pinned()); // every pin given back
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

INSTANTIATE_TEST_SUITE_P(Stores, DepModes, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         [](const ::testing::TestParamInfo<CellStore>& info) {
                             return info.param == CellStore::Plain ? "Plain" : "Paged";
                         });
