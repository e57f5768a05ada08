// Sorting rows: type ranks, the number tolerance, the Latin-1 collation, and the sort command on
// package workbooks made in memory (hidden rows, moved formulas, borders, comments, undo).
#include "command-session.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/sort-collation.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

namespace test_cmd_sort {

namespace {

using cmdtest::CmdSession;

int Compare(const std::u16string& a, const std::u16string& b) {
    return sort_compare_strings(reinterpret_cast<const uint16_t*>(a.data()), a.size(),
                                reinterpret_cast<const uint16_t*>(b.data()), b.size());
}

TEST(CmdSort, TextCollation) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"coop", u"co-op", kSortBefore},       // equal letters: the shorter first
        {u"co-op", u"coo-p", kSortBefore},      // the first lone hyphen goes first
        {u"Arger", u"\u00C4rger", kSortBefore}, // accents decide last
        {u"\u00C4rger", u"Bach", kSortBefore},  // among the a words
        {u"Apfel", u"\u00C4rger", kSortBefore},
        {u"\u00C6sop", u"aesop", kSortEqual}, // ligature written out
        {u"stra\u00DFe", u"strasse", kSortEqual},
        {u"apple", u"APPLE", kSortEqual},
        {u"a b", u"ab", kSortBefore},     // a space before a letter
        {u"1", u"a", kSortBefore},        // digits before letters
        {u"+", u"1", kSortBefore},        // signs before digits
        {u"\u00E9a", u"eb", kSortBefore}, // base letters first, accents only on a tie
        {u"e", u"\u00E9", kSortBefore},
        {u"\u00E9", u"\u00E8", kSortBefore},
        {u"", u"a", kSortBefore},
        {u"", u"", kSortEqual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cmdtest::Narrow(reinterpret_cast<const uint16_t*>(c.a)) + " / " +
                     cmdtest::Narrow(reinterpret_cast<const uint16_t*>(c.b)));
        EXPECT_EQ(c.expected, Compare(c.a, c.b));
        const int reverse = c.expected == kSortEqual
                                ? kSortEqual
                                : (c.expected == kSortBefore ? kSortAfter : kSortBefore);
        EXPECT_EQ(reverse, Compare(c.b, c.a));
    }
    // The digits with fractions and superscripts, in their order.
    const std::u16string digits = u"0\u00BC\u00BD\u00BE1\u00B92\u00B23\u00B3456789";
    for (size_t i = 0; i + 1 < digits.size(); ++i)
        EXPECT_EQ(kSortBefore, Compare(digits.substr(i, 1), digits.substr(i + 1, 1))) << i;
}

TEST(CmdSort, NumbersTieOnlyWithinTheirMagnitude) {
    struct Case {
        double a;
        double b;
        int expected;
    } cases[] = {
        {0.30000000000000004, 0.3, kSortEqual},
        {2e-8, 5e-8, kSortBefore}, // small numbers still sort by value
        {1e-20, 2e-20, kSortBefore},
        {-1, 1, kSortBefore},
        {0, -0.5, kSortAfter},
        {12345678.9, 12345679.0, kSortBefore},
        {1e15, 1e15 + 0.125, kSortEqual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(c.expected, sort_compare_numbers(c.a, c.b));
    }
}

xls_sort_info ByColumn(const char* from, const char* to, int16_t key, bool ascending) {
    const cell_t a = packagetest::At(from), b = packagetest::At(to);
    xls_sort_info q{};
    q.first_row = a.row;
    q.first_col = a.col;
    q.last_row = b.row;
    q.last_col = b.col;
    q.key1 = key;
    q.key1_ascending = ascending ? 1 : 0;
    q.key2 = -1;
    q.key3 = -1;
    return q;
}

TEST(CmdSort, TypesRankAndBlanksComeLastBothWays) {
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        CmdSession s;
        const char16_t* values[] = {u"apple", u"10", u"#N/A", u"TRUE"};
        for (int r = 0; r < 4; ++r)
            ASSERT_EQ(kResultOk, s.Type("A" + std::to_string(r + 1), values[r]));
        for (int r = 0; r < 5; ++r)
            ASSERT_EQ(kResultOk, s.Type("B" + std::to_string(r + 1), cmdtest::Wide(r + 1)));
        ASSERT_EQ(kResultOk, s.Select("A1"));
        const xls_sort_info q = ByColumn("A1", "B5", 0, up);
        ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &q));
        EXPECT_EQ(up ? "10,apple,TRUE,#N/A,none" : "#N/A,TRUE,apple,10,none", s.Column("A", 1, 5));
        EXPECT_EQ(up ? "2,1,4,3,5" : "3,4,1,2,5", s.Column("B", 1, 5));
        EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
        ASSERT_EQ(kResultOk, xls_undo(s.cmd));
        EXPECT_EQ("apple,10,#N/A,TRUE,none", s.Column("A", 1, 5));
        EXPECT_EQ("1,2,3,4,5", s.Column("B", 1, 5));
    }
}

TEST(CmdSort, EqualKeysKeepTheirOrderAndHiddenRowsTheirPlace) {
    CmdSession s;
    const char16_t* keys[] = {u"b", u"a", u"b", u"hidden", u"a", u"c"};
    for (int r = 0; r < 6; ++r) {
        ASSERT_EQ(kResultOk, s.Type("A" + std::to_string(r + 1), keys[r]));
        ASSERT_EQ(kResultOk, s.Type("B" + std::to_string(r + 1), cmdtest::Wide(r + 1)));
    }
    ASSERT_EQ(kResultOk, s.Select("A1"));
    ASSERT_EQ(kResultOk, xls_do_hide_unhide(s.cmd, 3, 3, -1, -1, 1));
    const xls_sort_info q = ByColumn("A1", "B6", 0, true);
    ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &q));
    EXPECT_EQ("a,a,b,hidden,b,c", s.Column("A", 1, 6));
    EXPECT_EQ("2,5,1,4,3,6", s.Column("B", 1, 6));
    // Sorted already: nothing recorded.
    const size_t lines = s.Lines().size();
    ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &q));
    EXPECT_EQ(lines, s.Lines().size());
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdSort, MovedFormulasKeepOtherSheetsTargetsAndFollowTheirRow) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"2"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"1"));
    for (int r = 1; r <= 2; ++r) {
        const std::u16string n = cmdtest::Wide(r);
        ASSERT_EQ(kResultOk, s.Type("C" + std::to_string(r), u"row" + n));
        ASSERT_EQ(kResultOk, s.Type("A" + std::to_string(r), u"other" + n, 1));
        ASSERT_EQ(kResultOk, s.Type("B" + std::to_string(r), u"=Sheet2!A" + n + u"&C" + n));
    }
    ASSERT_EQ(kResultOk, s.Select("A1"));
    const xls_sort_info q = ByColumn("A1", "C2", 0, true);
    ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &q));
    // The row that was second is first: its reference to the other sheet still names row 2
    // there, its reference to its own row follows it.
    EXPECT_EQ("='Sheet2'!A2&C1", s.Bar("B1"));
    EXPECT_EQ("row2", s.Bar("C1"));
    EXPECT_EQ("='Sheet2'!A1&C2", s.Bar("B2"));
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdSort, ACircularResultIsRefusedWithTheRangeRestored) {
    CmdSession s;
    ASSERT_EQ(kResultOk, s.Type("A1", u"2"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"1"));
    // After the sort B2's formula would sit in B1 and name B1 itself.
    ASSERT_EQ(kResultOk, s.Type("B2", u"=$B$1"));
    const std::string before = cmdtest::Snapshot(s.book.wb);
    const size_t lines = s.Lines().size();
    ASSERT_EQ(kResultOk, s.Select("A1"));
    const xls_sort_info q = ByColumn("A1", "B2", 0, true);
    EXPECT_EQ(kErrSortCircular, xls_do_sort(s.cmd, &q));
    EXPECT_EQ(before, cmdtest::Snapshot(s.book.wb));
    EXPECT_EQ(lines, s.Lines().size());
}

TEST(CmdSort, BordersStayAtTheirPlacesAndCommentsFollowTheirRows) {
    CmdSession s;
    gdw_cache_border_t line{};
    line.style[0] = 1;
    uint32_t border = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_border_index(s.book.wb, &line, &border));
    gdw_cache_xf_t xf{};
    ASSERT_EQ(kResultOk, gdw_get_merged_xf(s.book.cache(), 0, &xf));
    xf.border = border;
    uint32_t bordered = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(s.book.wb, &xf, &bordered));
    ASSERT_EQ(kResultOk, s.Type("A1", u"3"));
    ASSERT_EQ(kResultOk, s.Type("A2", u"2"));
    ASSERT_EQ(kResultOk, s.Type("A3", u"1"));
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_XF;
    info.xf = uint16_t(bordered);
    ASSERT_EQ(kResultOk, xls_write_cell(s.Sheet(), 0, 0, &info, nullptr)); // A1 bordered
    ASSERT_EQ(kResultOk, xls_write_cell(s.Sheet(), 1, 2, &info, nullptr)); // B3 empty, bordered
    const std::u16string note = u"note";
    ASSERT_EQ(kResultOk, xls_set_cell_comment(s.Sheet(), 0, 0, cmdtest::U16(note), 4));
    auto hasBorder = [&](uint32_t col, uint32_t row) {
        auto_value_t cell;
        EXPECT_EQ(kResultOk, gdw_find_cell(s.Sheet(), col, row, &cell));
        bool on = false;
        if (cell) {
            EXPECT_EQ(kResultOk, xls_xf_has_borders(s.book.wb, cell->xf, &on));
        }
        return on;
    };
    auto hasNote = [&](uint32_t row) {
        bool on = false;
        EXPECT_EQ(kResultOk, gdw_xls_cell_has_note(s.Sheet(), 0, row, &on));
        return on;
    };
    ASSERT_EQ(kResultOk, s.Select("A1"));
    EXPECT_TRUE(hasBorder(0, 0));
    EXPECT_TRUE(hasBorder(1, 2));
    const xls_sort_info q = ByColumn("A1", "B3", 0, true);
    ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &q));
    EXPECT_EQ("1,2,3", s.Column("A", 1, 3));
    EXPECT_TRUE(hasBorder(0, 0));  // the position kept its border
    EXPECT_FALSE(hasBorder(0, 2)); // the moved value arrived without it
    EXPECT_TRUE(hasBorder(1, 2));  // an empty bordered position keeps it
    EXPECT_TRUE(hasNote(2));       // the comment went with its row
    EXPECT_FALSE(hasNote(0));
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ("3,2,1", s.Column("A", 1, 3));
    EXPECT_TRUE(hasBorder(0, 0));
    EXPECT_TRUE(hasNote(0));
    EXPECT_FALSE(hasNote(2));
}

/// The number a cell shows (a formula's result); NaN for anything else.
double NumberAt(CmdSession& s, const std::string& a1) {
    const cell_t at = packagetest::At(a1);
    xls_read_cell_info info(XLS_READ_VALUE);
    EXPECT_EQ(kResultOk, xls_read_cell(s.Sheet(), at.col, at.row, &info, nullptr));
    const xls_basic_value_t* v = nullptr;
    if (!info.value || xls_basic_value(info.value.value(), &v) != kResultOk || !v)
        return std::nan("");
    if (v->kind == XLS_BASIC_INTEGER)
        return v->integer;
    return v->kind == XLS_BASIC_DOUBLE ? v->number : std::nan("");
}

// The sort clears and rewrites every formula of its range, so the formulas leave the
// dependency list and come back in another order; the undo does it again. After each, the
// formulas must agree with their inputs, and a change to a plain cell must reach every formula
// that uses it, inside the range or out of it, hidden row or not.
TEST(CmdSort, FormulasStayReachableThroughSortsAndUndo) {
    CmdSession s;
    const int rows = 12;
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        const std::u16string w = cmdtest::Wide(r);
        ASSERT_EQ(kResultOk, s.Type("A" + n, cmdtest::Wide((r * 7) % rows)));
        ASSERT_EQ(kResultOk, s.Type("B" + n, cmdtest::Wide(r * 3)));
        ASSERT_EQ(kResultOk, s.Type("C" + n, cmdtest::Wide(100 - r)));
        ASSERT_EQ(kResultOk, s.Type("D" + n, cmdtest::Wide(r % 4)));
        ASSERT_EQ(kResultOk, s.Type("E" + n, u"=SUM(B" + w + u":D" + w + u")"));
        ASSERT_EQ(kResultOk, s.Type("F" + n, u"=E" + w + u"*2+B" + w));
    }
    // Outside the range: a formula over the range's formulas, one over two of its plain cells.
    ASSERT_EQ(kResultOk, s.Type("H1", u"=SUM(E1:F12)"));
    ASSERT_EQ(kResultOk, s.Type("H2", u"=B3+C7"));
    ASSERT_EQ(kResultOk, s.Select("A1"));
    ASSERT_EQ(kResultOk, xls_do_hide_unhide(s.cmd, 4, 4, -1, -1, 1)); // row 5 stays put
    // Every formula's result from the plain cells, as the test computes it.
    const auto consistent = [&](const std::string& when) {
        SCOPED_TRACE(when);
        double total = 0;
        for (int r = 1; r <= rows; ++r) {
            const std::string n = std::to_string(r);
            const double b = NumberAt(s, "B" + n), c = NumberAt(s, "C" + n);
            const double e = b + c + NumberAt(s, "D" + n);
            EXPECT_EQ(e, NumberAt(s, "E" + n)) << "row " << r;
            EXPECT_EQ(e * 2 + b, NumberAt(s, "F" + n)) << "row " << r;
            total += e + e * 2 + b;
        }
        EXPECT_EQ(total, NumberAt(s, "H1"));
        EXPECT_EQ(NumberAt(s, "B3") + NumberAt(s, "C7"), NumberAt(s, "H2"));
    };
    int typed = 1000;
    // A cell of the hidden row, the two H2 names and one only its row's formulas use.
    const char* changed[] = {"B5", "B3", "C7", "D10"};
    const auto change = [&](const std::string& when) {
        for (const char* a1 : changed) {
            ASSERT_EQ(kResultOk, s.Type(a1, cmdtest::Wide(++typed)));
            consistent(when + ", " + a1 + " typed");
        }
    };
    const std::string before = cmdtest::Snapshot(s.book.wb);
    const xls_sort_info up = ByColumn("A1", "F12", 0, true);
    const xls_sort_info down = ByColumn("A1", "F12", 1, false);
    ASSERT_EQ(kResultOk, s.Select("A1", "F12"));
    ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &up));
    consistent("sorted");
    ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    EXPECT_EQ(before, cmdtest::Snapshot(s.book.wb));
    consistent("the sort undone");
    ASSERT_EQ(kResultOk, xls_redo_undo(s.cmd));
    change("the sort redone");
    ASSERT_EQ(kResultOk, s.Select("A1", "F12"));
    ASSERT_EQ(kResultOk, xls_do_sort(s.cmd, &down));
    change("sorted a second time");
    for (size_t i = 0; i < std::size(changed) + 1; ++i) // the typing, then the second sort
        ASSERT_EQ(kResultOk, xls_undo(s.cmd));
    change("the second sort undone");
    EXPECT_EQ(cmdtest::Snapshot(s.book.wb), cmdtest::ReplayOntoFreshBook(s.journal));
}

TEST(CmdSort, InsertionSortAndTheLargerSortAgree) {
    std::mt19937 rng(42);
    const char16_t* texts[] = {u"co-op", u"coop", u"\u00C4rger", u"Arger", u"b", u""};
    std::vector<std::u16string> keep;
    for (int round = 0; round < 40; ++round) {
        const uint16_t n = uint16_t(2 + rng() % (round < 20 ? 9 : 200));
        std::vector<xls_basic_value_t> values(n);
        keep.clear();
        keep.reserve(n);
        for (xls_basic_value_t& v : values) {
            v = xls_basic_value_t{};
            switch (rng() % 5) {
            case 0:
                v.kind = XLS_BASIC_DOUBLE;
                v.number = double(rng() % 7) * 0.1;
                break;
            case 1:
                v.kind = XLS_BASIC_STRING;
                keep.push_back(texts[rng() % 6]);
                v.string =
                    const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(keep.back().c_str()));
                break;
            case 2:
                v.kind = XLS_BASIC_BOOL;
                v.boolean = uint8_t(rng() % 2);
                break;
            case 3:
                v.kind = XLS_BASIC_ERROR;
                v.error = 0x2A;
                break;
            default:
                v.kind = XLS_BASIC_EMPTY;
            }
        }
        for (bool up : {true, false}) {
            std::vector<uint16_t> a(n), b(n);
            xls_sort_key_order(values.data(), n, up, false, a.data());
            xls_sort_key_order(values.data(), n, up, true, b.data());
            EXPECT_EQ(a, b) << round;
        }
    }
}

} // namespace

} // namespace test_cmd_sort
