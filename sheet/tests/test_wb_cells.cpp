// Cell writes of package workbooks: recalculation of dependents, circular formulas refused,
// moved formulas whose references leave the sheet, shared-formula groups broken up by a write,
// array-formula cells, and clearing with and without the format reset.
#include "package-book.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-rows-cols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace test_wb_cells {

namespace {

using packagetest::At;
using packagetest::CellStore;
using packagetest::PackageBook;
using packagetest::W;

class WbCellWrite : public ::testing::TestWithParam<CellStore> {};

TEST_P(WbCellWrite, FormulasFollowTheirCellsAndCirclesAreRefused) {
    PackageBook book(GetParam());
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    ASSERT_EQ(kResultOk, book.Put("A2", u"2"));
    ASSERT_EQ(kResultOk, book.Put("A3", u"=(A1+A2)*2"));
    EXPECT_EQ(6, book.Num("A3"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"10"));
    EXPECT_EQ(24, book.Num("A3"));
    // A formula in a cell it refers to, directly or through another formula.
    EXPECT_EQ(kErrCircularReference, book.Put("A1", u"=A1+1"));
    EXPECT_EQ(kErrCircularReference, book.Put("A1", u"=A3"));
    EXPECT_EQ(10, book.Num("A1"));
    ASSERT_EQ(kResultOk, book.Put("A2", u"5"));
    EXPECT_EQ(30, book.Num("A3"));
    // A formula replaced by a value leaves the list: A3 no longer follows A1.
    ASSERT_EQ(kResultOk, book.Put("A3", u"7"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"0"));
    EXPECT_EQ(7, book.Num("A3"));
    // A formula that refers to a cell written later picks it up.
    ASSERT_EQ(kResultOk, book.Put("C1", u"=D9*3", 1));
    ASSERT_EQ(kResultOk, book.Put("D9", u"4", 1));
    EXPECT_EQ(12, book.Num("C1", 1));
    // A quote-prefixed text keeps its mark; a number written over it drops it.
    xls_write_cell_info text{};
    text.flags = XLS_WRITE_VALUE | XLS_WRITE_QUOTE_PREFIX;
    xls_value_string(&text.value, ucs2_dup(W(u"12")));
    ASSERT_EQ(kResultOk, gdw_write_cell(book.sheet(), 4, 4, &text, nullptr));
    xls_free_value(&text.value);
    xls_read_cell_info info(XLS_READ_VALUE);
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 4, 4, &info));
    EXPECT_EQ(XLS_XF_QUOTE_PREFIX, info.protection & XLS_XF_QUOTE_PREFIX);
    ASSERT_EQ(kResultOk, book.Put("E5", u"3"));
    xls_read_cell_info after(XLS_READ_VALUE);
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 4, 4, &after));
    EXPECT_EQ(0, after.protection & XLS_XF_QUOTE_PREFIX);
}

INSTANTIATE_TEST_SUITE_P(Stores, WbCellWrite,
                         ::testing::Values(CellStore::Plain, CellStore::Paged));

TEST(WbCellWrite, WritesAndClearsHoldWhileCellsArePagedOut) {
    // Two pages stay in memory: the written cell stays pinned while each dependent (pinned too)
    // reads its operands, so each formula reads cells of its own page and the written cell's.
    PackageBook book(CellStore::Paged);
    const uint32_t page = kGdwCellsPerPage;
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    ASSERT_EQ(kResultOk, book.Put("A2", u"2"));
    book.AddFiller(page);
    ASSERT_EQ(kResultOk, book.Put("A3", u"=(A1+A2)*2"));
    book.AddFiller(page);
    ASSERT_EQ(kResultOk, book.Put("B1", u"=Sheet1!A1*3", 1));
    book.AddFiller(page);
    book.Squeeze(2);
    const uint64_t before = book.PagesRead();
    ASSERT_EQ(kResultOk, book.Put("A1", u"10"));
    EXPECT_EQ(24, book.Num("A3"));
    EXPECT_EQ(30, book.Num("B1", 1));
    EXPECT_EQ(kErrCircularReference, book.Put("A1", u"=A3"));
    xls_format_cell_p bold{};
    bold.weight = 700;
    ASSERT_EQ(kResultOk, book.Format("A2", bold));
    ASSERT_EQ(kResultOk, gdw_clear_cell(book.sheet(), 0, 1, nullptr, false, true));
    EXPECT_EQ(20, book.Num("A3"));
    xls_read_cell_info info(XLS_READ_FONT);
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 0, 1, &info));
    EXPECT_EQ(700, info.font->weight);
    EXPECT_LT(before, book.PagesRead()); // the cells did come back from the swap file
}

TEST(WbCellWrite, MovedReferencesLeavingTheSheetBecomeRef) {
    struct Case {
        const char* parsedAt;
        const char16_t* text;
        const char* writtenAt;
        int32_t colOffset, rowOffset; // with XLS_WRITE_SHIFT_REFS when not both 0
        bool ref;
        double value;
    } cases[] = {
        {"A1", u"B1", "IV1", 0, 0, true, 0},          {"A1", u"A2", "A65536", 0, 0, true, 0},
        {"A1", u"$B$1", "IV1", 0, 0, false, 7},       {"A1", u"SUM(B1:C1)", "IU1", 0, 0, true, 0},
        {"A1", u"SUM(B1:C1)", "IT1", 0, 0, false, 0}, {"B2", u"A1", "C3", -1, -1, false, 7},
        {"B2", u"A1", "B2", -1, 0, true, 0},          {"B2", u"A1", "B5", 1, 0, false, 7},
        {"A2", u"A1", "A1", 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        PackageBook book;
        ASSERT_EQ(kResultOk, book.Put("A1", u"7"));
        ASSERT_EQ(kResultOk, book.Put("B1", u"7"));
        ASSERT_EQ(kResultOk, book.Put("B4", u"7"));
        const cell_t to = At(c.writtenAt);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        if (c.colOffset || c.rowOffset)
            info.flags |= XLS_WRITE_SHIFT_REFS;
        info.col_offset = c.colOffset;
        info.row_offset = c.rowOffset;
        xls_packed_expr_t packed = book.Parse(c.text, At(c.parsedAt));
        xls_create_expr_value(&info.value, &packed, nullptr);
        ASSERT_EQ(kResultOk,
                  gdw_write_cell(book.sheet(), uint32_t(to.col), uint32_t(to.row), &info, nullptr))
            << formulatest::N(c.text) << " at " << c.writtenAt;
        xls_free_value(&info.value);
        if (c.ref) {
            EXPECT_EQ(BIFF_ERR_REF, book.Error(c.writtenAt))
                << formulatest::N(c.text) << " at " << c.writtenAt;
        } else {
            EXPECT_EQ(c.value, book.Num(c.writtenAt))
                << formulatest::N(c.text) << " at " << c.writtenAt;
        }
    }
}

// B1:B3 share the formula A1*2, anchored at B1.
struct SharedGroup {
    PackageBook book;
    xls_shared_expr* record = nullptr;

    SharedGroup() {
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(kResultOk,
                      book.Put("A" + std::to_string(r), std::u16string(1, char16_t(u'0' + r))));
        xls_shared_expr entry{};
        entry.expr = book.Parse(u"A1*2", At("B1"));
        entry.first_row = 0;
        entry.last_row = 2;
        entry.first_col = entry.last_col = 1;
        entry.host_row = 0;
        entry.host_col = 1;
        entry.use_count = 3;
        xls_array* shared = gdw_cache_get_shared_exprs(book.sheet());
        EXPECT_EQ(kResultOk, xls_array_insert(shared, shared->count, &entry));
        record = static_cast<xls_shared_expr*>(xls_array_access(shared, shared->count - 1));
        for (uint32_t r = 0; r < 3; ++r) {
            xls_packed_expr_t one{};
            one.count = 1;
            one.nodes = expr_create_shared_expr(record);
            xls_value_t v;
            xls_create_expr_value(&v, &one, nullptr);
            uint32_t pos = 0;
            auto_value_t cell;
            EXPECT_EQ(kResultOk, gdw_find_or_insert_cell(book.sheet(), 1, r, &v, &pos, &cell));
        }
        EXPECT_EQ(kResultOk, dep_init_master(book.wb));
        EXPECT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    }
    bool Shared(const std::string& a1) {
        const cell_t at = At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk,
                  gdw_find_cell(book.sheet(), uint32_t(at.col), uint32_t(at.row), &cell));
        return cell && expr_is_shared_formula(cell.value());
    }
};

TEST(WbCellWrite, AValueInASharedGroupLeavesTheOthersStandalone) {
    SharedGroup g;
    EXPECT_EQ(4, g.book.Num("B2"));
    uint32_t index = 0;
    ASSERT_EQ(kResultOk, gdw_cache_get_cell_shared_expr_idx(g.book.sheet(), 1, 2, &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(g.record, gdw_shared_expr_get(xls_apos_sheet{g.book.sheet(), {0, 1}}));
    EXPECT_EQ(nullptr, gdw_shared_expr_get(xls_apos_sheet{g.book.sheet(), {1, 1}}));
    EXPECT_EQ(g.record, gdw_find_shared_expr_or_array(g.book.sheet(), 1, 2));
    EXPECT_EQ(nullptr, gdw_find_shared_expr_or_array(g.book.sheet(), 2, 2));

    ASSERT_EQ(kResultOk, g.book.Put("B2", u"100"));
    EXPECT_FALSE(g.Shared("B1"));
    EXPECT_FALSE(g.Shared("B3"));
    EXPECT_EQ(2, g.book.Num("B1"));
    EXPECT_EQ(100, g.book.Num("B2"));
    EXPECT_EQ(6, g.book.Num("B3"));
    ASSERT_EQ(kResultOk, gdw_cache_get_cell_shared_expr_idx(g.book.sheet(), 1, 2, &index));
    EXPECT_EQ(0u, index);
    // The standalone formulas still follow their cells.
    ASSERT_EQ(kResultOk, g.book.Put("A3", u"10"));
    EXPECT_EQ(20, g.book.Num("B3"));
    ASSERT_EQ(kResultOk, g.book.Put("A1", u"-1"));
    EXPECT_EQ(-2, g.book.Num("B1"));
}

TEST(WbCellWrite, ClearingBreaksTheGroupToo) {
    SharedGroup g;
    ASSERT_EQ(kResultOk, gdw_clear_cell(g.book.sheet(), 1, 0, nullptr, false, true));
    EXPECT_FALSE(g.Shared("B2"));
    EXPECT_FALSE(g.Shared("B3"));
    EXPECT_EQ(0, g.book.Num("B1"));
    ASSERT_EQ(kResultOk, g.book.Put("A2", u"8"));
    EXPECT_EQ(16, g.book.Num("B2"));
}

TEST(WbCellWrite, ArrayFormulaCellsRefuseWritesAndClears) {
    PackageBook book;
    xls_shared_expr entry{};
    entry.kind = XLS_SHARED_IS_ARRAY;
    entry.expr = book.Parse(u"1+2", At("D1"));
    entry.last_row = 1;
    entry.first_col = entry.last_col = 3;
    entry.host_col = 3;
    gdw_xls_sheet_t* s = gdw_sheet(book.sheet());
    ASSERT_EQ(kResultOk, xls_array_insert(&s->array_formulas, 0, &entry));
    auto* record = static_cast<xls_shared_expr*>(xls_array_access(&s->array_formulas, 0));
    for (uint32_t r = 0; r < 2; ++r) {
        xls_packed_expr_t one{};
        one.count = 1;
        one.nodes = expr_create_shared_expr(record);
        xls_value_t v;
        xls_create_expr_value(&v, &one, nullptr);
        uint32_t pos = 0;
        auto_value_t cell;
        ASSERT_EQ(kResultOk, gdw_find_or_insert_cell(book.sheet(), 3, r, &v, &pos, &cell));
    }
    EXPECT_EQ(record, gdw_find_shared_expr_or_array(book.sheet(), 3, 1));
    EXPECT_EQ(kErrArrayFormulaCell, book.Put("D2", u"5"));
    EXPECT_EQ(kErrArrayFormulaCell, gdw_clear_cell(book.sheet(), 3, 1, nullptr, true, true));
    // A format may still be given to it.
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_NUMFMT;
    info.numfmt = W(u"0.00");
    EXPECT_EQ(kResultOk, gdw_write_cell(book.sheet(), 3, 1, &info, nullptr));
}

TEST(WbCellClear, WithAndWithoutTheFormatReset) {
    PackageBook book;
    xls_sheet_t* sheet = book.sheet();
    xls_format_cell_p bold{};
    bold.weight = 700;
    gdw_cache_xf_t rowXf;
    ASSERT_EQ(kResultOk, gdw_get_merged_xf(book.cache(), 0, &rowXf));
    ASSERT_EQ(kResultOk, apply_changes_to_xf(book.wb, &bold, &rowXf));
    uint32_t rowIndex = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(book.wb, &rowXf, &rowIndex));
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_xf(sheet, 1, rowIndex));

    ASSERT_EQ(kResultOk, book.Put("B2", u"5"));
    EXPECT_EQ(int32_t(rowIndex), book.CellXf("B2"));
    xls_format_cell_p italic{};
    italic.font_flags = XLS_FMT_ITALIC_ON;
    ASSERT_EQ(kResultOk, book.Format("B2", italic));
    const int32_t italicXf = book.CellXf("B2");
    ASSERT_NE(int32_t(rowIndex), italicXf);
    ASSERT_EQ(kResultOk, book.Put("C2", u"=B2*2"));
    EXPECT_EQ(10, book.Num("C2"));

    struct Step {
        bool reset;
        bool recalc;
        int32_t xf; // -1: the row's
        double c2;
    } steps[] = {
        {false, true, italicXf, 0},
        {true, true, -1, 0},
        {true, false, -1, 10}, // without recalculation C2 keeps its result
    };
    for (const Step& s : steps) {
        ASSERT_EQ(kResultOk, book.Put("B2", u"5"));
        ASSERT_EQ(kResultOk, book.Format("B2", italic));
        ASSERT_EQ(kResultOk, gdw_clear_cell(sheet, 1, 1, nullptr, s.reset, s.recalc));
        xls_read_cell_info info(XLS_READ_VALUE);
        ASSERT_EQ(kResultOk, gdw_read_cell(sheet, 1, 1, &info));
        EXPECT_EQ(XLS_READ_EXISTS, info.flags & XLS_READ_EXISTS); // the record stays
        const xls_basic_value_t* basic = nullptr;
        ASSERT_EQ(kResultOk, xls_basic_value(info.value.value(), &basic));
        EXPECT_EQ(XLS_BASIC_EMPTY, basic->kind);
        EXPECT_EQ(s.xf < 0 ? int32_t(rowIndex) : s.xf, book.CellXf("B2"));
        EXPECT_EQ(s.c2, book.Num("C2"));
    }
    // A cleared formula no longer follows its cell.
    ASSERT_EQ(kResultOk, gdw_clear_cell(sheet, 2, 1, nullptr, true, true));
    ASSERT_EQ(kResultOk, book.Put("B2", u"9"));
    EXPECT_EQ(0, book.Num("C2"));
    // Nothing to clear.
    EXPECT_EQ(kResultOk, gdw_clear_cell(sheet, 9, 9, nullptr, true, true));
    EXPECT_EQ(-1, book.CellXf("J10"));
}

TEST(WbCellClear, RefusalsComeInOrder) {
    PackageBook book;
    xls_sheet_t* sheet = book.sheet();
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    xls_format_cell_p unlocked{};
    unlocked.prot_wrap = XLS_FMT_LOCKED_OFF;
    ASSERT_EQ(kResultOk, book.Put("B1", u"2"));
    ASSERT_EQ(kResultOk, book.Format("B1", unlocked));
    ASSERT_EQ(kResultOk, gdw_sheet_set_protected(sheet, true));
    bool locked = false;
    ASSERT_EQ(kResultOk, gdw_cell_locked(sheet, 0, 0, &locked));
    EXPECT_TRUE(locked);
    EXPECT_EQ(kErrLockedCell, gdw_clear_cell(sheet, 0, 0, nullptr, true, true));
    EXPECT_EQ(1, book.Num("A1"));
    EXPECT_EQ(kResultOk, gdw_clear_cell(sheet, 1, 0, nullptr, true, true));
    // An empty position of a protected sheet is locked by its default format.
    EXPECT_EQ(kErrLockedCell, gdw_clear_cell(sheet, 5, 5, nullptr, true, true));
    ASSERT_EQ(kResultOk, gdw_sheet_set_protected(sheet, false));
    ASSERT_EQ(kResultOk, gdw_cell_locked(sheet, 0, 0, &locked));
    EXPECT_FALSE(locked);
    ASSERT_EQ(kResultOk, gdw_cache_add_unsupported_cell(book.wb, xls_apos_sheet{sheet, {0, 0}}));
    EXPECT_EQ(kErrUnsupportedFormula, gdw_clear_cell(sheet, 0, 0, nullptr, true, true));
}

TEST(WbCells, CellInRange) {
    struct Case {
        cell_rect_t rect;
        int32_t col, row;
        bool in;
    } cases[] = {
        {{1, 1, 3, 3}, 1, 1, true},  {{1, 1, 3, 3}, 3, 3, true},  {{1, 1, 3, 3}, 4, 3, false},
        {{1, 1, 3, 3}, 2, 0, false}, {{5, 0, 2, 9}, 1, 3, false}, {{-1, -1, 0, 0}, -1, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in, gdw_cell_in_range(&c.rect, c.col, c.row)) << c.col << "," << c.row;
}

} // namespace

namespace {

/// A naive model of two sheets of numbers and formulas written one by one: each formula is the
/// mean of its terms (a cell, or a rectangle's sum over its cell count), empty cells count 0,
/// and a value is recomputed from scratch whenever it is asked for.
struct WriteModel {
    struct Key {
        int sheet, row, col;
        auto operator<=>(const Key&) const = default;
    };
    struct Term {
        Key first, last; // one cell: first == last
    };
    struct Cell {
        bool formula = false;
        double number = 0;
        std::vector<Term> terms;
    };
    std::map<Key, Cell> cells;

    static std::string Name(const Key& k) {
        return std::string(1, char('A' + k.col)) + std::to_string(k.row + 1);
    }
    static std::string Ref(const Key& k, int fromSheet) {
        return (k.sheet == fromSheet ? "" : "Sheet" + std::to_string(k.sheet + 1) + "!") + Name(k);
    }
    std::u16string Text(const Cell& c, int fromSheet) const {
        std::string s = "=(0";
        for (const Term& t : c.terms) {
            if (t.first == t.last) {
                s += "+" + Ref(t.first, fromSheet);
                continue;
            }
            const int n = (t.last.row - t.first.row + 1) * (t.last.col - t.first.col + 1);
            s += "+SUM(" + Ref(t.first, fromSheet) + ":" + Name(t.last) + ")/" + std::to_string(n);
        }
        s += ")/" + std::to_string(c.terms.size());
        return std::u16string(s.begin(), s.end());
    }
    template <typename F> static void EachCell(const Term& t, F&& f) {
        for (int r = t.first.row; r <= t.last.row; ++r)
            for (int c = t.first.col; c <= t.last.col; ++c)
                f(Key{t.first.sheet, r, c});
    }
    double Value(const Key& k) const {
        const auto it = cells.find(k);
        if (it == cells.end())
            return 0;
        if (!it->second.formula)
            return it->second.number;
        double sum = 0;
        for (const Term& t : it->second.terms) {
            double part = 0;
            int n = 0;
            EachCell(t, [&](const Key& x) {
                part += Value(x);
                ++n;
            });
            sum += part / n;
        }
        return sum / double(it->second.terms.size());
    }
    /// Whether target is among the cells that a formula with these terms uses, directly or
    /// through other formulas.
    bool Reaches(const std::vector<Term>& terms, const Key& target) const {
        std::set<Key> seen;
        std::vector<Key> stack;
        for (const Term& t : terms)
            EachCell(t, [&](const Key& x) { stack.push_back(x); });
        while (!stack.empty()) {
            const Key x = stack.back();
            stack.pop_back();
            if (x == target)
                return true;
            if (!seen.insert(x).second)
                continue;
            const auto it = cells.find(x);
            if (it != cells.end() && it->second.formula)
                for (const Term& t : it->second.terms)
                    EachCell(t, [&](const Key& y) { stack.push_back(y); });
        }
        return false;
    }
};

class WbCellRandomWrites : public ::testing::TestWithParam<CellStore> {};

} // namespace

// Numbers and formulas (over cells, rectangles, the other sheet, chains of formulas) written
// one by one into new and existing cells in random order, formulas that would close a cycle,
// values written over formulas, clears and a rebuilt list: after every step each cell holds
// what the naive model recomputes.
TEST_P(WbCellRandomWrites, AgreeWithPlainRecomputation) {
    const bool paged = GetParam() == CellStore::Paged;
    for (uint32_t seed = 1; seed <= (paged ? 2u : 4u); ++seed) {
        std::mt19937 rng(seed * 7919u);
        PackageBook book(GetParam());
        WriteModel model;
        const int rows = 30, cols = 6;
        const auto randomKey = [&] {
            return WriteModel::Key{int(rng() % 2), int(rng() % rows), int(rng() % cols)};
        };
        int refused = 0, formulas = 0;
        const int steps = paged ? 220 : 400;
        for (int step = 0; step < steps; ++step) {
            if (paged && step % 25 == 0) {
                // Later cells land on other pages, and all but two pages go out to the swap
                // file, so the steps that follow read them back.
                book.AddFiller(kGdwCellsPerPage / 2);
                gdw_cell_cache_master_t* master = book.cache()->master;
                uint32_t in = 0;
                gdw_cell_cache_master_page_counts(master, &in, nullptr);
                for (uint32_t i = 2; i < in; ++i)
                    ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(master));
            }
            const WriteModel::Key at = randomKey();
            const std::string a1 = WriteModel::Name(at);
            const uint32_t kind = rng() % 10;
            if (kind < 4) {
                const double v = double(int(rng() % 200) - 100);
                const std::string text = std::to_string(int(v));
                ASSERT_EQ(kResultOk,
                          book.Put(a1, std::u16string(text.begin(), text.end()), at.sheet))
                    << "step " << step;
                model.cells[at] = WriteModel::Cell{false, v, {}};
            } else if (kind < 9) {
                WriteModel::Cell c;
                c.formula = true;
                const int terms = 1 + int(rng() % 3);
                for (int t = 0; t < terms; ++t) {
                    WriteModel::Key first = randomKey();
                    WriteModel::Key last = first;
                    if (rng() % 4 == 0) {
                        last.row = std::min(rows - 1, first.row + int(rng() % 5));
                        last.col = std::min(cols - 1, first.col + int(rng() % 2));
                    }
                    c.terms.push_back({first, last});
                }
                const bool circular = model.Reaches(c.terms, at);
                const ResultCode rc = book.Put(a1, model.Text(c, at.sheet), at.sheet);
                ASSERT_EQ(circular ? kErrCircularReference : kResultOk, rc)
                    << "step " << step << ": " << a1 << " on sheet " << at.sheet;
                refused += circular;
                if (!circular) {
                    model.cells[at] = c;
                    ++formulas;
                }
            } else if (step % 3 == 0) {
                ASSERT_EQ(kResultOk, dep_init_master(book.wb));
                // Nothing is left out of a list built from an acyclic book.
                uint32_t unsupported = 0;
                (void)xls_unsupported_cells(book.wb, &unsupported);
                EXPECT_EQ(0u, unsupported);
            } else {
                ASSERT_EQ(kResultOk,
                          gdw_clear_cell(book.sheet(at.sheet), uint32_t(at.col), uint32_t(at.row),
                                         nullptr, false, true));
                model.cells.erase(at);
            }
            int wrong = 0;
            for (const auto& [key, cell] : model.cells) {
                const double want = model.Value(key);
                const double got = book.Num(WriteModel::Name(key), key.sheet);
                if (std::fabs(got - want) > 1e-9 * std::max(1.0, std::fabs(want)) && ++wrong < 4) {
                    ADD_FAILURE() << "seed " << seed << " step " << step << ": "
                                  << WriteModel::Name(key) << " on sheet " << key.sheet
                                  << " holds " << got << ", want " << want;
                }
            }
            ASSERT_EQ(0, wrong);
        }
        EXPECT_GT(refused, 0);
        EXPECT_GT(formulas, steps / 4);
        if (paged) {
            EXPECT_GT(book.PagesRead(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, WbCellRandomWrites,
                         ::testing::Values(CellStore::Plain, CellStore::Paged));

namespace {

class WbCellLinks : public ::testing::TestWithParam<CellStore> {};

bool IsFormulaRecord(const xls_cell_t* c) {
    return c->value.kind == XLS_VALUE_FORMULA;
}

} // namespace

// Formulas written column by column from the right and bottom up, then the numbers they use
// bottom up: every new cell goes in before positions that links name, and with paging the
// sheet's own pages go out between writes, so links come back from the swap file. After every
// write the list still runs through each formula once, each number's link names a formula of
// its own row (its first user), and at the end every formula holds its value.
TEST_P(WbCellLinks, FollowTheirTargetsAsCellsGoInBeforeThem) {
    PackageBook book(GetParam());
    const int rows = 40, cols = 6; // A: numbers; B..F: formulas over A and the cell to the left
    const auto name = [](int col, int row) {
        return std::string(1, char('A' + col)) + std::to_string(row + 1);
    };
    std::vector<std::pair<int, int>> order;
    for (int c = cols - 1; c >= 0; --c)
        for (int r = rows - 1; r >= 0; --r)
            order.emplace_back(c, r);
    // Rows 0..3 of A are written first, so that later numbers also go in before linked cells of
    // column A itself.
    std::stable_partition(order.begin(), order.end(),
                          [](const auto& at) { return at.first == 0 && at.second < 4; });
    int formulas = 0;
    for (size_t step = 0; step < order.size(); ++step) {
        const auto [c, r] = order[step];
        std::string text;
        if (c == 0) {
            text = std::to_string(r + 1);
        } else {
            text = "=$A" + std::to_string(r + 1) + "*10+" + std::to_string(c);
            if (c > 1)
                text += "+" + name(c - 1, r);
            ++formulas;
        }
        ASSERT_EQ(kResultOk, book.Put(name(c, r), std::u16string(text.begin(), text.end())))
            << name(c, r);
        if (gdw_cell_cache_master_t* master = book.cache()->master; master && step % 7 == 0) {
            uint32_t in = 0;
            gdw_cell_cache_master_page_counts(master, &in, nullptr);
            for (uint32_t i = 1; i < in; ++i)
                ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(master));
        }
        // The list: from the head through every formula once.
        gdw_cell_cache_t* cells = xls_sheet_cell_info_array(book.sheet());
        dep_global_t* g = xls_dep_global(book.wb);
        std::set<std::pair<uint32_t, uint32_t>> seen;
        xls_sheet_t* s = g->head_sheet;
        uint32_t p = g->head_pos;
        for (int visits = 0; s && visits <= formulas; ++visits) {
            ASSERT_EQ(book.sheet(), s);
            ResultCode rc = kResultOk;
            auto_cell_t f(gdw_cell_cache_access(cells, p, &rc));
            ASSERT_TRUE(f) << "step " << step << ": position " << p;
            ASSERT_TRUE(IsFormulaRecord(f.get()))
                << "step " << step << ": " << name(f->col, f->row);
            ASSERT_TRUE(seen.insert({f->row, f->col}).second) << "step " << step;
            s = f->link.sheet;
            p = f->link.position;
        }
        ASSERT_EQ(nullptr, s) << "step " << step;
        ASSERT_EQ(size_t(formulas), seen.size()) << "step " << step;
        // Numbers: linked to a formula of their row.
        for (uint32_t pos = 0; pos < gdw_cell_cache_count(cells); ++pos) {
            ResultCode rc = kResultOk;
            auto_cell_t n(gdw_cell_cache_access(cells, pos, &rc));
            ASSERT_TRUE(n);
            if (IsFormulaRecord(n.get()) || !n->link.sheet)
                continue;
            auto_cell_t user(gdw_cell_cache_access(cells, n->link.position, &rc));
            ASSERT_TRUE(user) << "step " << step;
            EXPECT_TRUE(IsFormulaRecord(user.get()) && user->row == n->row)
                << "step " << step << ": " << name(n->col, n->row) << " names "
                << name(user->col, user->row);
        }
        if (HasFatalFailure() || HasFailure())
            return;
    }
    for (int r = 0; r < rows; ++r) {
        double want = 0;
        for (int c = 1; c < cols; ++c) {
            want += (r + 1) * 10 + c;
            EXPECT_EQ(want, book.Num(name(c, r))) << name(c, r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, WbCellLinks,
                         ::testing::Values(CellStore::Plain, CellStore::Paged));

} // namespace test_wb_cells
