// Row and column changes of package sheets: cells, formulas, names, the used range, row records,
// column runs, comments and merged ranges follow; an insertion that would push values off the
// sheet and a change a formula cannot follow leave everything as it was.
#include "package-book.h"

#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace test_sheet_apply {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;

using Rects = std::vector<std::vector<int32_t>>;

// Merged ranges as {first row, first column, last row, last column}.
Rects Merged(xls_sheet_t* sheet) {
    Rects out;
    xls_array* a = &gdw_sheet(sheet)->merged_cells;
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* r = static_cast<cell_rect_t*>(xls_array_access(a, i));
        out.push_back({r->first_row, r->first_col, r->last_row, r->last_col});
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> Comments(xls_sheet_t* sheet) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    xls_array* a = &gdw_sheet(sheet)->comments;
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(a, i));
        out.push_back({c->col, c->row});
    }
    return out;
}

void AddMerged(xls_sheet_t* sheet, cell_rect_t r) {
    xls_array* a = &gdw_sheet(sheet)->merged_cells;
    ASSERT_EQ(kResultOk, xls_array_insert(a, a->count, &r));
}

// A comment without text (so the sheet's teardown has nothing to free) at (col, row).
void AddComment(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    gdw_cache_comment_t c{col, row, nullptr, col, row, 1};
    xls_array* a = &gdw_sheet(sheet)->comments;
    ASSERT_EQ(kResultOk, xls_array_insert(a, a->count, &c));
}

class SheetApply : public ::testing::TestWithParam<CellStore> {};

} // namespace

TEST_P(SheetApply, RowsInsertedAndDeletedCarryTheSheetsLists) {
    PackageBook book(GetParam());
    xls_sheet_t* s = book.sheet();
    for (int r = 1; r <= 10; ++r)
        ASSERT_EQ(kResultOk, book.Put("A" + std::to_string(r), std::u16string(1, u'0' + r % 10)));
    ASSERT_EQ(kResultOk, book.Put("B12", u"=SUM(A1:A10)"));
    ASSERT_EQ(kResultOk, book.Put("C1", u"=Sheet1!A5*2", 1));
    AddMerged(s, {1, 0, 2, 3}); // rows 2-3
    AddMerged(s, {5, 0, 8, 0}); // rows 6-9
    AddMerged(s, {3, 2, 4, 2}); // rows 4-5
    AddComment(s, 0, 4);
    AddComment(s, 1, 0);
    if (GetParam() == CellStore::Paged)
        book.SqueezeForEdits(2);
    double sum = book.Num("B12");

    ASSERT_EQ(kResultOk, gdw_sheet_insertrows(s, 2, 2, nullptr)); // before row 3
    EXPECT_EQ(sum, book.Num("B14"));
    EXPECT_EQ(5, book.Num("A7"));
    EXPECT_TRUE(std::isnan(book.Num("A3")));
    EXPECT_EQ(10, book.Num("C1", 1));
    EXPECT_EQ((Rects{{1, 0, 4, 3}, {7, 0, 10, 0}, {5, 2, 6, 2}}), Merged(s));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 6}, {1, 0}}), Comments(s));

    // Rows 6 to 8 (0-based 5 to 7) go, with the values 4, 5 and 6 and the comment of A7.
    ASSERT_EQ(kResultOk, gdw_sheet_deleterows(s, 5, 3, nullptr));
    EXPECT_EQ(sum - 4 - 5 - 6, book.Num("B11"));
    EXPECT_EQ(BIFF_ERR_REF, book.Error("C1", 1));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}), Comments(s));
    // {7,0,10,0} started in the block and ends after it; {5,2,6,2} lay inside and is gone.
    EXPECT_EQ((Rects{{1, 0, 4, 3}, {5, 0, 7, 0}}), Merged(s));
}

TEST_P(SheetApply, ColumnsMoveRunsMergesAndFormulas) {
    PackageBook book(GetParam());
    xls_sheet_t* s = book.sheet();
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    ASSERT_EQ(kResultOk, book.Put("C1", u"3"));
    ASSERT_EQ(kResultOk, book.Put("E1", u"=A1+C1"));
    AddMerged(s, {4, 1, 4, 3});                // B5:D5
    gdw_col_info_t run{2, 4, 10.0, 0, 1, 1};   // C:E hidden
    gdw_col_info_t after{6, 6, 12.0, 0, 1, 0}; // G
    xls_array* runs = &gdw_sheet(s)->col_infos;
    ASSERT_EQ(kResultOk, xls_array_insert(runs, 0, &run));
    ASSERT_EQ(kResultOk, xls_array_insert(runs, 1, &after));
    ASSERT_EQ(kResultOk, gdw_sheet_insertcols(s, 2, 1, nullptr)); // before C
    EXPECT_EQ(4, book.Num("F1"));
    EXPECT_EQ(3, book.Num("D1"));
    auto* r0 = static_cast<gdw_col_info_t*>(xls_array_access(runs, 0));
    auto* r1 = static_cast<gdw_col_info_t*>(xls_array_access(runs, 1));
    EXPECT_EQ(3u, r0->first);
    EXPECT_EQ(5u, r0->last);
    EXPECT_EQ(7u, r1->first);
    EXPECT_EQ((Rects{{4, 1, 4, 4}}), Merged(s));
    ASSERT_EQ(kResultOk, gdw_sheet_deletecols(s, 0, 2, nullptr)); // A and B
    EXPECT_EQ(BIFF_ERR_REF, book.Error("D1"));
    EXPECT_EQ(1u, r0->first);
    EXPECT_EQ((Rects{{4, 0, 4, 2}}), Merged(s));
}

TEST_P(SheetApply, RefusedChangesMoveNothing) {
    PackageBook book(GetParam());
    xls_sheet_t* s = book.sheet();
    ASSERT_EQ(kResultOk, book.Put("A65536", u"1"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"=A65536+1"));
    AddMerged(s, {4, 0, 5, 0});
    EXPECT_EQ(kErrCellsOffSheet, gdw_sheet_insertrows(s, 0, 1, nullptr));
    EXPECT_EQ(kErrCellsOffSheet, gdw_sheet_insertrows(s, 1048575, 1, nullptr));
    EXPECT_EQ(1, book.Num("A65536"));
    EXPECT_EQ((Rects{{4, 0, 5, 0}}), Merged(s));
    // An empty cell at the bottom is no obstacle; a value one column over pushes nothing off.
    ASSERT_EQ(kResultOk, book.Put("IV2", u"5"));
    EXPECT_EQ(kErrCellsOffSheet, gdw_sheet_insertcols(s, 0, 1, nullptr));
    EXPECT_EQ(kResultOk, gdw_sheet_deleterows(s, 65535, 1, nullptr));
    EXPECT_EQ(kResultOk, gdw_sheet_insertrows(s, 0, 1, nullptr));
    EXPECT_EQ(BIFF_ERR_REF, book.Error("A2"));
    EXPECT_EQ((Rects{{5, 0, 6, 0}}), Merged(s));
}

INSTANTIATE_TEST_SUITE_P(Stores, SheetApply, ::testing::Values(CellStore::Plain, CellStore::Paged));

} // namespace test_sheet_apply
