// Find through the module handle: sheet scope, workbook scope and no scope, whole-cell and
// match-case, and a search ended by a sheet deletion.
#include "gdw-book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_gdw_find {

namespace {

using namespace gdwtest;

struct FindBook : GdwBook {
    FindBook() {
        // Sheet 0: "apple" at B2, "Apple pie" at D5; sheet 1: "apple" at A1; sheet 2: 10 at C3.
        Put(0, 1, 1, u"apple");
        Put(0, 3, 4, u"Apple pie");
        Put(1, 0, 0, u"apple");
        Put(2, 2, 2, u"10");
        EXPECT_EQ(kResultOk, gdw_set_active_sheet(h, 0));
    }
    void Put(int32_t screen, int32_t col, int32_t row, const std::u16string& text) {
        ASSERT_EQ(kResultOk, gdw_set_active_sheet(h, screen));
        const gdw_cell_reference at{col, row};
        ASSERT_EQ(kResultOk, gdw_select_cell(h, &at));
        ASSERT_EQ(kResultOk, gdw_set_cell_contents(h, W(text), int32_t(text.size()), nullptr));
    }
    /// Steps until the search ends: each step's state, with the match ("s:A1") on state 0.
    std::string Run(const std::u16string& text, uint32_t options, uint32_t scope,
                    int32_t screen = 0, int32_t row = 0, int32_t col = 0, int steps = 8) {
        EXPECT_EQ(kResultOk, gdw_find_set_find_replace_parameters(h, W(text), W(u""), options));
        EXPECT_EQ(kResultOk, gdw_find_initialize_find_replace(h, screen, row, col, scope, 0));
        std::string out;
        for (int i = 0; i < steps; ++i) {
            uint32_t state = 99;
            gdw_find_match match{-1, {-1, -1}};
            EXPECT_EQ(kResultOk, gdw_find_find_next(h, &state, &match));
            out += std::to_string(state);
            if (state == GDW_FIND_MATCH)
                out += "=" + std::to_string(match.sheet) + ":" +
                       cmdtest::A1(uint32_t(match.cell.column), uint32_t(match.cell.row));
            out += " ";
            if (state >= GDW_FIND_DONE)
                break;
        }
        EXPECT_EQ(kResultOk, gdw_find_end_find_replace(h));
        return out;
    }
};

TEST(GdwFind, ScopesAndOptions) {
    FindBook b;
    struct Case {
        std::u16string text;
        uint32_t options, scope;
        int32_t screen, row, col;
        int steps;
        std::string expected;
    };
    const Case cases[] = {
        // Sheet scope from A1: both matches of the sheet, then its end.
        {u"apple", 0, GDW_FIND_SCOPE_SHEET, 0, 0, 0, 3, "0=0:B2 0=0:D5 1 "},
        // Match case leaves out "Apple pie"; whole cell leaves it out too.
        {u"apple", 1, GDW_FIND_SCOPE_SHEET, 0, 0, 0, 2, "0=0:B2 1 "},
        {u"apple", 2, GDW_FIND_SCOPE_SHEET, 0, 0, 0, 2, "0=0:B2 1 "},
        {u"APPLE PIE", 2, GDW_FIND_SCOPE_SHEET, 0, 0, 0, 2, "0=0:D5 1 "},
        // Workbook scope: across the sheets, then the workbook's end.
        {u"apple", 0, GDW_FIND_SCOPE_WORKBOOK, 0, 0, 0, 4, "0=0:B2 0=0:D5 0=1:A1 2 "},
        // Shown values: a number is found by its text.
        {u"10", 2, GDW_FIND_SCOPE_WORKBOOK, 0, 0, 0, 2, "0=2:C3 2 "},
        // Without scope, from C3 of the first sheet: on to the end, around from the top, and
        // finished before the start.
        {u"apple", 0, 0, 0, 2, 2, 6, "0=0:D5 0=1:A1 0=0:B2 4 "},
        {u"nothing", 0, 0, 0, 0, 0, 3, "4 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, b.Run(c.text, c.options, c.scope, c.screen, c.row, c.col, c.steps))
            << std::string(c.text.begin(), c.text.end()) << " scope " << c.scope;
}

TEST(GdwFind, RefusalsAndAnEndedSearch) {
    FindBook b;
    uint32_t state = 0;
    gdw_find_match match{};
    EXPECT_EQ(kErrMissingObject, gdw_find_find_next(b.h, &state, &match));
    EXPECT_EQ(kErrBadArgument, gdw_find_initialize_find_replace(b.h, 7, 0, 0, 1, 0));
    ASSERT_EQ(kResultOk, gdw_find_set_find_replace_parameters(b.h, W(u"apple"), W(u""), 0));
    ASSERT_EQ(kResultOk, gdw_find_initialize_find_replace(b.h, 0, 0, 0, 2, 0));
    ASSERT_EQ(kResultOk, gdw_find_find_next(b.h, &state, &match));
    EXPECT_EQ(0u, state);
    // Deleting a sheet ends the search: the next step has nothing to run.
    ASSERT_EQ(kResultOk, gdw_delete_sheet(b.h, 1));
    EXPECT_EQ(nullptr, b.h->find);
    EXPECT_EQ(kErrMissingObject, gdw_find_find_next(b.h, &state, &match));
}

} // namespace

} // namespace test_gdw_find
