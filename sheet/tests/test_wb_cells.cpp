// Cell writes of package workbooks: recalculation of dependents, circular formulas refused,
// moved formulas whose references leave the sheet, shared-formula groups broken up by a write,
// array-formula cells, and clearing with and without the format reset.
#include "package-book.h"

#include "sheet/core/dep-graph.h"
#include "sheet/core/wb-rows-cols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
