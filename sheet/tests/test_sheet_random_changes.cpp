// Random sequences of row and column changes on new package workbooks, checked against a model
// of where every cell, range, comment, merged range and name should be afterwards: values sit at
// their moved cells (found by lookup, also when only two pages of cells stay in memory),
// formulas compute what their surviving cells give or #REF! exactly when a cell they name went,
// and a change a formula cannot follow leaves the workbook as it was.
#include "package-book.h"

#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace test_sheet_random_changes {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;

// Turns a zero-based position into a cell name with up to two letters, which reaches column index
// 701. Column 40 and row 40 give AO41: 40 / 26 is 1 for A, and 40 % 26 is 14 for O.
std::string A1(int col, int row) {
    std::string s;
    if (col >= 26)
        s += char('A' + col / 26 - 1);
    s += char('A' + col % 26);
    return s + std::to_string(row + 1);
}

// Widens char by char, which is right for the plain ASCII of numbers and formulas built here.
std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The way back for library text, again for ASCII. A null pointer gives an empty string.
std::string Narrow(const uint16_t* text) {
    std::string s;
    for (; text && *text; ++text)
        s += char(*text);
    return s;
}

// One change: kind (GDW_CHANGE_*), first row or column, count.
struct Change {
    uint32_t kind;
    int first;
    int count;
    bool Rows() const { return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_DELETE_ROWS; }
    bool Insert() const { return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_INSERT_COLS; }
    std::string Text() const {
        std::ostringstream o;
        o << (Insert() ? "insert " : "delete ") << count << (Rows() ? " rows at " : " cols at ")
          << first;
        return o.str();
    }
};

// Carries out on the workbook what Follow does on the model. The default branch takes the one kind
// left, deleting columns.
ResultCode Apply(xls_sheet_t* s, const Change& c) {
    switch (c.kind) {
    case GDW_CHANGE_INSERT_ROWS:
        return gdw_sheet_insertrows(s, uint32_t(c.first), uint16_t(c.count), nullptr);
    case GDW_CHANGE_INSERT_COLS:
        return gdw_sheet_insertcols(s, uint32_t(c.first), uint16_t(c.count), nullptr);
    case GDW_CHANGE_DELETE_ROWS:
        return gdw_sheet_deleterows(s, uint32_t(c.first), uint16_t(c.count), nullptr);
    default:
        return gdw_sheet_deletecols(s, uint32_t(c.first), uint16_t(c.count), nullptr);
    }
}

// A position that follows changes; gone once a deletion covers it.
struct Point {
    int col, row;
    bool gone = false;
    // Deleting 2 at 3 leaves position 2 alone, makes 3 and 4 gone and moves 5 to 3. Inserting 2 at
    // 3 moves 3 to 5, since the block goes in before it.
    void Follow(const Change& c) {
        // Once gone, a point stays gone: a later insertion at the same place makes new cells and
        // does not bring back the old one.
        if (gone)
            return;
        // A reference to the coordinate the change runs along, so one piece of code serves rows
        // and columns and the other coordinate stays as it is.
        int& k = c.Rows() ? row : col;
        if (c.Insert()) {
            if (k >= c.first)
                k += c.count;
        } else if (k >= c.first + c.count) {
            k -= c.count;
        } else if (k >= c.first) {
            gone = true;
        }
    }
};

// A rectangle that follows changes: an insertion at or before an edge moves it, one inside
// widens it; a deletion trims it (a corner inside the block ends up next to it) or, covering it
// whole, makes it gone.
struct Span {
    int c1, r1, c2, r2;
    bool gone = false;
    // The two edges move separately. For rows 2 to 5, inserting 2 at row 2 gives 4 to 7, at row 4
    // gives 2 to 7, and at row 6 changes nothing.
    void Follow(const Change& c) {
        if (gone)
            return;
        int& lo = c.Rows() ? r1 : c1;
        int& hi = c.Rows() ? r2 : c2;
        const int end = c.first + c.count;
        if (c.Insert()) {
            if (lo >= c.first)
                lo += c.count;
            if (hi >= c.first)
                hi += c.count;
            return;
        }
        // Has to be settled before the trimming below, which would otherwise leave a range whose
        // end lies before its start.
        if (lo >= c.first && hi < end) {
            gone = true;
            return;
        }
        // Deleting 2 rows at 1 from rows 2 to 5 puts the first edge, which was inside the block,
        // at 1, and the last edge, which was past it, at 3.
        lo = lo < c.first ? lo : (lo >= end ? lo - c.count : c.first);
        // An edge inside the block falls back to the row before it: deleting 3 rows at 4 from rows
        // 2 to 5 leaves rows 2 to 3.
        hi = hi < c.first ? hi : (hi >= end ? hi - c.count : c.first - 1);
    }
    // Both edges count as inside. A point that is gone is never held, though its last coordinates
    // may still lie within; whether the range itself is gone is for the caller to ask.
    bool Holds(const Point& p) const {
        return !p.gone && p.col >= c1 && p.col <= c2 && p.row >= r1 && p.row <= r2;
    }
};

// The grid takes columns A to H, the formulas stand in K and L, and the filler in AO. The parts
// never overlap at the start, so each can be predicted by itself.
constexpr int kRows = 24;
constexpr int kCols = 8;
constexpr int kFormulaCol = 10;
constexpr int kFillerCol = 40;

// Where everything should be after the changes so far. Formulas and names refer to grid cells by
// index and not by position, so moving the grid's points also moves what they are expected to
// refer to.
struct Model {
    // The grid A1:H24 of Sheet1, row by row; value 0 is an empty cell.
    std::vector<Point> grid;
    // Runs parallel to grid and is not touched by changes: an entry keeps its value while its
    // point moves or goes.
    std::vector<int> value;
    // Formulas adding two grid cells: on Sheet1 in column K, on Sheet2 in column A.
    struct Sum2 {
        int sheet;
        Point at;
        // Indexes into grid and value. Both may name the same cell, or an empty one, which adds 0.
        int a, b;
    };
    std::vector<Sum2> pairs;
    // SUM over a range of Sheet1, in column L of Sheet1.
    struct RangeSum {
        Point at;
        Span range;
    };
    std::vector<RangeSum> sums;
    std::vector<Point> comments;
    std::vector<Span> merged;
    // Workbook names "N0".., each an absolute reference to a grid cell.
    std::vector<int> names;
    // Filler values far to the right that push Sheet1 over several pages.
    std::vector<Point> filler;

    int Index(int col, int row) const { return row * kCols + col; }
    // Changes are made on Sheet1 alone. The formulas on Sheet2 therefore stay where they are,
    // though the cells they add may move or go.
    void Follow(const Change& c) {
        for (Point& p : grid)
            p.Follow(c);
        for (Sum2& f : pairs)
            if (f.sheet == 0)
                f.at.Follow(c);
        for (RangeSum& f : sums) {
            f.at.Follow(c);
            f.range.Follow(c);
        }
        for (Point& p : comments)
            p.Follow(c);
        for (Span& s : merged)
            s.Follow(c);
        for (Point& p : filler)
            p.Follow(c);
    }
};

// Gives each range as columns before rows, unlike the stored rectangle, to match the order in
// which Check writes its expected ranges.
std::vector<std::vector<int32_t>> Merged(xls_sheet_t* sheet) {
    std::vector<std::vector<int32_t>> out;
    xls_array* a = &gdw_sheet(sheet)->merged_cells;
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* r = static_cast<cell_rect_t*>(xls_array_access(a, i));
        out.push_back({r->first_col, r->first_row, r->last_col, r->last_row});
    }
    return out;
}

std::vector<std::pair<int, int>> Comments(xls_sheet_t* sheet) {
    std::vector<std::pair<int, int>> out;
    xls_array* a = &gdw_sheet(sheet)->comments;
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(a, i));
        out.push_back({int(c->col), int(c->row)});
    }
    return out;
}

// The text of a formula as a user would type it at this position. The library allocates the text
// and it is freed here; a failure becomes a text that no expected formula has.
std::string Render(xls_sheet_t* sheet, int col, int row, xls_packed_expr_t* expr) {
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(sheet, row, col, expr, &text, nullptr) != kResultOk)
        return "render failed";
    std::string s = Narrow(text);
    std::free(text);
    return s;
}

std::string NameText(PackageBook& book, int i) {
    // The lookup counts names from 1, while the tests count them from 0.
    gdw_named_expr_t* n = gdw_get_named_expr_by_index(book.wb, uint32_t(i + 1));
    return n ? Render(book.sheet(), 0, 0, &n->expr) : "no name";
}

// Parses the text and puts the finished record straight at the end of the workbook's list. The
// duplicated name and the parsed nodes go with the record, so nothing is released here.
void AddName(PackageBook& book, const std::string& name, const std::string& text) {
    gdw_named_expr_t rec{};
    rec.parsed = 1;
    rec.name = ucs2_dup(formulatest::U(W(name)).data());
    xls_parser_error_t error{};
    ASSERT_EQ(kResultOk, xls_parser(formulatest::U(W(text)).data(), nullptr, book.sheet(), 0, 0,
                                    &error, &rec.expr));
    ASSERT_EQ(0u, error.code);
    xls_array* names = gdw_cache_named_exprs(book.wb);
    ASSERT_EQ(kResultOk, xls_array_insert(names, names->count, &rec));
}

// Every cell of a sheet as "A1" -> its value (and formula text), walked in store order; each is
// also looked up at its own position, which must find the same record.
std::map<std::string, std::string> Snapshot(PackageBook& book, int sheetIndex) {
    std::map<std::string, std::string> out;
    xls_sheet_t* sheet = book.sheet(sheetIndex);
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    gdw_cell_cache_it_t it;
    gdw_cell_cache_init_it(cache, &it);
    ResultCode rc = kResultOk;
    std::vector<std::pair<int, int>> seen;
    // Each cell comes pinned and has to be unpinned once it has been read. Otherwise the pins
    // would pile up, and with two pages in memory the walk could not go on to other pages.
    while (xls_cell_t* cell = gdw_cell_cache_next_cell(&it, &rc)) {
        std::string d = valuetest::Describe(&cell->value);
        if (cell->value.kind == XLS_VALUE_FORMULA)
            d += " " + Render(sheet, int(cell->col), int(cell->row), &cell->value.formula.expr);
        out[A1(int(cell->col), int(cell->row))] = d;
        seen.push_back({int(cell->col), int(cell->row)});
        // After the last use of the cell; past this point its page may leave memory, which is why
        // the position was copied first.
        gdw_cell_unpin(cell);
    }
    // The walk ends with null both at the end and on a failure, and this code tells which it was.
    EXPECT_EQ(kResultOk, rc);
    // The lookups wait until the walk is over, so they cannot disturb the iterator by bringing in
    // other pages.
    for (auto [col, row] : seen) {
        auto_value_t found;
        EXPECT_EQ(kResultOk, gdw_find_cell(sheet, uint32_t(col), uint32_t(row), &found));
        EXPECT_TRUE(found && int(found->col) == col && int(found->row) == row)
            << "lookup of " << A1(col, row);
    }
    return out;
}

// All that a refused change must leave alone: the cells of both sheets, merged ranges, comments,
// the used range and the names. Comparing two of these compares every member.
struct WholeState {
    std::map<std::string, std::string> cells0, cells1;
    std::vector<std::vector<int32_t>> merged;
    std::vector<std::pair<int, int>> comments;
    std::vector<uint32_t> used;
    std::vector<std::string> names;
    bool operator==(const WholeState&) const = default;
};

WholeState State(PackageBook& book, size_t nameCount) {
    WholeState s;
    s.cells0 = Snapshot(book, 0);
    s.cells1 = Snapshot(book, 1);
    s.merged = Merged(book.sheet());
    s.comments = Comments(book.sheet());
    gdw_xls_sheet_t* g = gdw_sheet(book.sheet());
    s.used = {g->first_col, g->first_row, g->last_col, g->last_row};
    for (size_t i = 0; i < nameCount; ++i)
        s.names.push_back(NameText(book, int(i)));
    return s;
}

// Compares the whole workbook with the model. It is run before the first change and after each
// one, so a mismatch points at the latest change.
void Check(PackageBook& book, const Model& m, const std::string& where) {
    SCOPED_TRACE(where);
    xls_sheet_t* s = book.sheet();
    // Grid cells: values at their new places, no record where an empty cell moved to.
    for (size_t i = 0; i < m.grid.size(); ++i) {
        const Point& p = m.grid[i];
        // Another cell may have moved to the old position by now, so nothing can be said about it.
        if (p.gone)
            continue;
        // Gives NaN where there is no number, which is how an empty cell is told from a value.
        // Filled grid cells hold 1 to 999, so 0 in the model can stand for empty.
        const double got = book.Num(A1(p.col, p.row));
        if (m.value[i])
            EXPECT_EQ(m.value[i], got) << "value at " << A1(p.col, p.row);
        else
            EXPECT_TRUE(std::isnan(got)) << "stray cell at " << A1(p.col, p.row);
    }
    // Looks at every seventh filler cell, enough to reach across the pages without thousands of
    // lookups after each change. The cell at index i holds i + 1.
    for (size_t i = 0; i < m.filler.size(); i += 7) {
        const Point& p = m.filler[i];
        if (!p.gone) {
            EXPECT_EQ(double(i + 1), book.Num(A1(p.col, p.row))) << "filler " << i;
        }
    }
    for (const Model::Sum2& f : m.pairs) {
        if (f.at.gone)
            continue;
        const std::string at = A1(f.at.col, f.at.row);
        const Point &a = m.grid[size_t(f.a)], &b = m.grid[size_t(f.b)];
        // One lost operand is enough to turn the formula into an error, wherever the formula
        // itself has moved. If both are left, the sum is as it was at the start.
        if (a.gone || b.gone)
            EXPECT_EQ(BIFF_ERR_REF, book.Error(at, f.sheet)) << "formula at " << at;
        else
            EXPECT_EQ(m.value[size_t(f.a)] + m.value[size_t(f.b)], book.Num(at, f.sheet))
                << "formula at " << at << " sheet " << f.sheet;
    }
    for (const Model::RangeSum& f : m.sums) {
        if (f.at.gone)
            continue;
        const std::string at = A1(f.at.col, f.at.row);
        if (f.range.gone) {
            EXPECT_EQ(BIFF_ERR_REF, book.Error(at)) << "range sum at " << at;
            continue;
        }
        // Adds the grid cells that now lie in the moved range. Cells brought in by an insertion
        // are empty and add nothing, and deleted ones are not held, so a trimmed range gives a
        // smaller sum.
        int want = 0;
        for (size_t i = 0; i < m.grid.size(); ++i)
            if (f.range.Holds(m.grid[i]))
                want += m.value[i];
        EXPECT_EQ(want, book.Num(at)) << "range sum at " << at;
    }
    std::vector<std::pair<int, int>> comments;
    // Those that are left keep their order, so the sheet's list has to match entry by entry once
    // the lost ones are skipped.
    for (const Point& p : m.comments)
        if (!p.gone)
            comments.push_back({p.col, p.row});
    EXPECT_EQ(comments, Comments(s));
    std::vector<std::vector<int32_t>> merged;
    for (const Span& r : m.merged)
        if (!r.gone)
            merged.push_back({r.c1, r.r1, r.c2, r.r2});
    EXPECT_EQ(merged, Merged(s));
    // The used range holds every cell left on the sheet.
    gdw_xls_sheet_t* g = gdw_sheet(s);
    // Tests that the range is wide enough, not that it is tight: a used range larger than needed
    // passes. A point that is gone needs no room.
    auto inUsed = [&](const Point& p) {
        return p.gone || (uint32_t(p.col) >= g->first_col && uint32_t(p.col) <= g->last_col &&
                          uint32_t(p.row) >= g->first_row && uint32_t(p.row) <= g->last_row);
    };
    for (size_t i = 0; i < m.grid.size(); ++i)
        if (m.value[i]) {
            EXPECT_TRUE(inUsed(m.grid[i]))
                << A1(m.grid[i].col, m.grid[i].row) << " outside the used range";
        }
    for (const Model::RangeSum& f : m.sums)
        EXPECT_TRUE(inUsed(f.at)) << A1(f.at.col, f.at.row) << " outside the used range";
    for (size_t i = 0; i < m.names.size(); ++i) {
        const Point& p = m.grid[size_t(m.names[i])];
        const std::string got = NameText(book, int(i));
        if (p.gone) {
            EXPECT_NE(std::string::npos, got.find("#REF!")) << "name " << i << ": " << got;
            continue;
        }
        xls_parser_error_t error{};
        xls_packed_expr_t want{};
        // Builds the absolute form of the new position. The second sign goes in after the column
        // letters, one or two of them: C5 becomes $C$5 and AO41 becomes $AO$41.
        const std::string text =
            "Sheet1!$" + std::string(A1(p.col, p.row)).insert(p.col >= 26 ? 2 : 1, "$");
        // The expected text is parsed and rendered as well, so that both sides are spelled the
        // library's way and the comparison does not hang on how it writes a sheet name.
        ASSERT_EQ(kResultOk,
                  xls_parser(formulatest::U(W(text)).data(), nullptr, s, 0, 0, &error, &want));
        EXPECT_EQ(Render(s, 0, 0, &want), got) << "name " << i;
        // These nodes belong to no workbook, so they are released here.
        expr_free(&want, 1);
    }
}

Change RandomChange(std::mt19937& rng, const Model& m) {
    Change c{};
    // Picked first, because the loop below needs to know whether to measure rows or columns.
    c.kind = 1 + rng() % 4;
    // Mostly inside the grid, sometimes at its edge or just past it.
    int extent = 0;
    for (const Point& p : m.grid)
        if (!p.gone)
            extent = std::max(extent, (c.Rows() ? p.row : p.col) + 1);
    // Runs from 0 to the extent itself: with 24 rows left the block may start at 24, just past the
    // last. With the whole grid gone the choice is still between 0 and 1.
    c.first = int(rng() % uint32_t(std::max(extent, 1) + 1));
    c.count = 1 + int(rng() % 4);
    return c;
}

// One way to run the random test: how cells are stored, how many new workbooks, how many changes
// on each, and how many filler cells.
struct RandomCase {
    CellStore mode;
    int rounds;
    int changes;
    int filler;
};

// GoogleTest finds this by argument lookup and uses it to describe the case, as in "paged 3x4".
void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << (c.mode == CellStore::Paged ? "paged" : "plain") << " " << c.rounds << "x" << c.changes;
}

class RandomChanges : public ::testing::TestWithParam<RandomCase> {};

} // namespace

TEST_P(RandomChanges, EverythingFollowsItsCells) {
    const RandomCase param = GetParam();
    // A fixed seed makes a failure come back on the next run. One generator serves all rounds, so
    // each round gets different contents and changes.
    std::mt19937 rng(2503);
    for (int round = 0; round < param.rounds; ++round) {
        PackageBook book(param.mode);
        Model m;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                m.grid.push_back(Point{c, r});
                // About two cells in three get a value from 1 to 999. The rest stay empty and are
                // never written.
                m.value.push_back(rng() % 3 ? 1 + int(rng() % 999) : 0);
                if (m.value.back()) {
                    ASSERT_EQ(kResultOk, book.Put(A1(c, r), W(std::to_string(m.value.back()))));
                }
            }
        auto cell = [&] { return int(rng() % m.grid.size()); };
        // Writes a grid cell as C5 or $C$5. Putting the second sign after one letter is right
        // because grid columns end at H.
        auto ref = [&](int i, bool absolute) {
            const Point& p = m.grid[size_t(i)];
            std::string a = A1(p.col, p.row);
            return absolute ? "$" + a.insert(1, "$") : a;
        };
        for (int r = 0; r < kRows; ++r) {
            // Each grid row gets one such formula in column K of Sheet1 and another in column A of
            // Sheet2, so references are followed both on the changed sheet and from outside it.
            Model::Sum2 f{0, Point{kFormulaCol, r}, cell(), cell()};
            ASSERT_EQ(kResultOk, book.Put(A1(kFormulaCol, r), W("=" + ref(f.a, rng() % 2) + "+" +
                                                                ref(f.b, rng() % 2))));
            m.pairs.push_back(f);
            Model::Sum2 g{1, Point{0, r}, cell(), cell()};
            ASSERT_EQ(kResultOk,
                      book.Put(A1(0, r),
                               W("=Sheet1!" + ref(g.a, rng() % 2) + "+Sheet1!" + ref(g.b, false)),
                               1));
            m.pairs.push_back(g);
            // Rows 0, 3 and so on up to 21, so eight range sums.
            if (r % 3 == 0) {
                int c1 = int(rng() % kCols), r1 = int(rng() % kRows);
                // Cut off at the last grid column, as the next line does for rows. The range then
                // holds grid cells alone, so the model can work out its sum and no formula ends up
                // adding itself.
                int c2 = std::min(kCols - 1, c1 + int(rng() % 3));
                int r2 = std::min(kRows - 1, r1 + int(rng() % 6));
                Model::RangeSum s{Point{kFormulaCol + 1, r}, Span{c1, r1, c2, r2}};
                ASSERT_EQ(kResultOk, book.Put(A1(kFormulaCol + 1, r),
                                              W("=SUM(" + A1(c1, r1) + ":" + A1(c2, r2) + ")")));
                m.sums.push_back(s);
            }
        }
        // Comments and merged ranges are put straight into the sheet's lists. Their random places
        // may repeat or overlap, which does no harm, as the lists are compared entry by entry.
        for (int i = 0; i < 5; ++i) {
            const Point& p = m.grid[size_t(cell())];
            gdw_cache_comment_t c{uint32_t(p.col), uint32_t(p.row), nullptr,
                                  uint32_t(p.col), uint32_t(p.row), 1};
            xls_array* a = &gdw_sheet(book.sheet())->comments;
            ASSERT_EQ(kResultOk, xls_array_insert(a, a->count, &c));
            m.comments.push_back(p);
            int c1 = int(rng() % kCols), r1 = int(rng() % kRows);
            // Not cut off at the grid, unlike the sums: a range starting in column 7 may reach
            // column 9.
            Span s{c1, r1, c1 + int(rng() % 3), r1 + int(rng() % 4)};
            // The stored rectangle takes rows first, while Span takes columns first.
            cell_rect_t rect{s.r1, s.c1, s.r2, s.c2};
            xls_array* ma = &gdw_sheet(book.sheet())->merged_cells;
            ASSERT_EQ(kResultOk, xls_array_insert(ma, ma->count, &rect));
            m.merged.push_back(s);
        }
        // Absolute references, so the text of a name does not depend on the cell it is read from.
        for (int i = 0; i < 3; ++i) {
            m.names.push_back(cell());
            AddName(book, "N" + std::to_string(i), "Sheet1!" + ref(m.names.back(), true));
        }
        for (int i = 0; i < param.filler; ++i) {
            xls_value_t v;
            xls_value_long(&v, int32_t(i + 1));
            uint32_t pos = 0;
            // Declared inside the loop, so each cell is let go before the next one is inserted.
            auto_value_t held;
            ASSERT_EQ(kResultOk, gdw_find_or_insert_cell(book.sheet(), kFillerCol, uint32_t(40 + i),
                                                         &v, &pos, &held));
            m.filler.push_back(Point{kFillerCol, 40 + i});
        }
        // Memory is cut down after the workbook has been filled, so the limit bears on the checks
        // and changes and not on the building.
        if (param.mode == CellStore::Paged)
            book.SqueezeForEdits(2);
        // Shows that model and workbook agree at the start, so a later mismatch comes from a
        // change and not from the setup.
        Check(book, m, "round " + std::to_string(round) + " before any change");

        std::string history;
        for (int step = 0; step < param.changes; ++step) {
            const Change c = RandomChange(rng, m);
            // Grows with each step, so a failure message lists all the changes needed to get
            // there.
            history += c.Text() + "; ";
            // What the workbook holds besides its pages grows with the changes: each gets the
            // least budget its way back fits in.
            if (param.mode == CellStore::Paged)
                ASSERT_NO_FATAL_FAILURE(book.SqueezeForEdits(2));
            ASSERT_EQ(kResultOk, Apply(book.sheet(), c)) << history;
            // Only after the workbook has accepted the change, and before the next one is drawn,
            // since RandomChange measures the grid as the model now has it.
            m.Follow(c);
            Check(book, m, "round " + std::to_string(round) + ": " + history);
        }

        if (param.mode == CellStore::Paged) {
            // Without this the paged case could pass with all its cells in memory and prove
            // nothing about paging.
            EXPECT_GT(book.PagesRead(), 0u) << "the changes never brought a page back";
        }

        // A formula the rewrite cannot follow (it holds an external name), far below and to the
        // right of anything a change below removes: every change is refused and the workbook
        // stays as it was.
        auto* nodes = static_cast<xls_expr_t*>(std::calloc(3, sizeof(xls_expr_t)));
        // The operands come before the operator, which names them by their index in the array:
        // node 2 adds nodes 0 and 1. Fields not set here are zero from calloc.
        nodes[0].op = XLS_OP_CELLREF;
        nodes[0].u.cellref = {nullptr, 0, -2, 0, 1};
        nodes[1].op = XLS_OP_EXTERN_NAME;
        nodes[2].op = XLS_OP_ADD;
        nodes[2].u.binary = {0, 1};
        xls_packed_expr_t packed{};
        packed.count = 3;
        packed.nodes = nodes;
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        xls_create_expr_value(&info.value, &packed, nullptr);
        ASSERT_EQ(kResultOk, gdw_write_cell(book.sheet(), 200, 60000, &info, nullptr));
        // The value is still this code's after the write, so it is released here.
        xls_free_value(&info.value);
        // Taken after the extra formula is in, so that formula is part of what has to stay the
        // same.
        const WholeState before = State(book, m.names.size());
        for (int i = 0; i < 3; ++i) {
            // The model is not moved along with these changes, because a refused change must not
            // move anything.
            const Change c = RandomChange(rng, m);
            EXPECT_EQ(kErrFailed, Apply(book.sheet(), c)) << c.Text();
            // The error code alone would not show a change that was begun and only partly undone,
            // so the whole state is compared after each refusal.
            EXPECT_TRUE(before == State(book, m.names.size())) << "after refused " << c.Text();
        }
    }
}

// The plain store gets more rounds and no filler. The paged one gets 4500 filler cells to spread
// over pages, and fewer rounds because each costs more.
INSTANTIATE_TEST_SUITE_P(Stores, RandomChanges,
                         ::testing::Values(RandomCase{CellStore::Plain, 10, 5, 0},
                                           RandomCase{CellStore::Paged, 3, 4, 4500}));

namespace {

// Cells at the given rows (or columns, ascending) of column A (row 1), one deletion; every cell
// left must lie in the used range.
struct UsedCase {
    bool rows;
    // Must not be empty and must be ascending, as the first entry is taken as the start of the
    // used range.
    std::vector<int> at;
    int first, count;
};

void PrintTo(const UsedCase& c, std::ostream* os) {
    *os << (c.rows ? "rows" : "cols");
    for (int i : c.at)
        *os << " " << i;
    *os << " delete " << c.first << "+" << c.count;
}

class UsedRangeAfterDeletion : public ::testing::TestWithParam<UsedCase> {};

} // namespace

// Narrows the used range to the first cell, makes one deletion and moves the cells with the same
// Point rules as the random test. The range is read from the live sheet record, so it is the one
// the deletion left.
TEST_P(UsedRangeAfterDeletion, HoldsEveryCellLeft) {
    const UsedCase& k = GetParam();
    PackageBook book;
    std::vector<Point> cells;
    for (int i : k.at) {
        // Cells are laid out along the axis being deleted, and the other coordinate stays 0.
        cells.push_back(k.rows ? Point{0, i} : Point{i, 0});
        ASSERT_EQ(kResultOk, book.Put(A1(cells.back().col, cells.back().row), u"7"));
    }
    // As read from a package's dimension: the used range starts at the first cell.
    gdw_xls_sheet_t* g = gdw_sheet(book.sheet());
    (k.rows ? g->first_row : g->first_col) = uint32_t(k.at.front());
    const Change c{k.rows ? uint32_t(GDW_CHANGE_DELETE_ROWS) : uint32_t(GDW_CHANGE_DELETE_COLS),
                   k.first, k.count};
    ASSERT_EQ(kResultOk, Apply(book.sheet(), c));
    for (Point& p : cells) {
        p.Follow(c);
        // A case may lose some or all of its cells; with none left there is nothing the used range
        // has to hold.
        if (p.gone)
            continue;
        EXPECT_EQ(7, book.Num(A1(p.col, p.row)));
        EXPECT_TRUE(uint32_t(p.row) >= g->first_row && uint32_t(p.row) <= g->last_row &&
                    uint32_t(p.col) >= g->first_col && uint32_t(p.col) <= g->last_col)
            << A1(p.col, p.row) << " outside rows " << g->first_row << "-" << g->last_row
            << ", columns " << g->first_col << "-" << g->last_col;
    }
}

// In the first case rows 2 to 9 go: the cell at 5 is lost and the one at 10 moves to 2, above the
// old start of the range at 5, so the start has to move up too. Deleting 4 rows at 6 keeps 5 and
// brings 10 to 6. For columns, deleting 6 at 1 loses 3 and moves 7 to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsedRangeAfterDeletion,
    ::testing::Values(UsedCase{true, {5, 10}, 2, 8},  // block ends just before the last row
                      UsedCase{true, {5, 10}, 0, 10}, // the same from the top
                      UsedCase{true, {5, 10}, 6, 4}, UsedCase{true, {5, 10}, 0, 5},
                      UsedCase{true, {5, 10}, 4, 3}, UsedCase{true, {5, 10}, 10, 2},
                      UsedCase{true, {5, 10}, 3, 9}, // everything goes
                      UsedCase{false, {3, 7}, 1, 6}, UsedCase{false, {3, 7}, 2, 4},
                      UsedCase{false, {3, 7}, 7, 1}));

} // namespace test_sheet_random_changes
