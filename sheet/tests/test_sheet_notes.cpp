// Comments of package sheets: one per cell, each on a cell record, replaced and removed, moved
// by a sort; merged ranges handed out as a copy.
#include "package-book.h"

#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test_sheet_notes {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;

// The same characters seen as the library's 16-bit units. It is not a copy, so it suits literals
// and other text that outlives the call.
const uint16_t* T(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// Comments as "col,row:text".
std::vector<std::string> Notes(xls_sheet_t* sheet) {
    std::vector<std::string> out;
    // Listed as the sheet stores them, not sorted, so the tests also notice when a comment changes
    // its place in the list.
    xls_array* a = gdw_cache_comments(sheet);
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(a, i));
        std::string s = std::to_string(c->col) + "," + std::to_string(c->row) + ":";
        // A comment without text gives just its position, as in "1,2:". Each unit is cut to one
        // char, which is enough for the plain letters used here.
        for (const uint16_t* p = c->text; p && *p; ++p)
            s += char(*p);
        out.push_back(s);
    }
    return out;
}

} // namespace

TEST(SheetNotes, ACommentSitsOnACellRecordAndIsReplacedNotAdded) {
    PackageBook book(CellStore::Plain);
    xls_sheet_t* s = book.sheet();
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 2, 3, T(u"first")));
    xls_read_cell_info info(XLS_READ_VALUE);
    ASSERT_EQ(kResultOk, gdw_read_cell(s, 2, 3, &info));
    // Nothing was ever written to C4, so the record found there was made by setting the comment.
    EXPECT_TRUE(info.flags & XLS_READ_EXISTS);
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 2, 3, T(u"second")));
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 0, 0, T(u"other")));
    // The second text took the place of the first: 2,3 is still ahead of 0,0 and appears once.
    EXPECT_EQ((std::vector<std::string>{"2,3:second", "0,0:other"}), Notes(s));
    bool has = false;
    ASSERT_EQ(kResultOk, gdw_sheet_has_comment(s, 2, 3, &has));
    EXPECT_TRUE(has);
    ASSERT_EQ(kResultOk, gdw_delete_cell_comment(s, 2, 3));
    // Deleting a comment that is already gone counts as success.
    ASSERT_EQ(kResultOk, gdw_delete_cell_comment(s, 2, 3));
    ASSERT_EQ(kResultOk, gdw_sheet_has_comment(s, 2, 3, &has));
    EXPECT_FALSE(has);
    EXPECT_EQ((std::vector<std::string>{"0,0:other"}), Notes(s));
    // The remaining text is freed with the sheet (the leak checker watches).
}

TEST(SheetNotes, ASortMovesCommentsWithTheirRows) {
    PackageBook book(CellStore::Plain);
    xls_sheet_t* s = book.sheet();
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 1, 2, T(u"a")));
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 1, 4, T(u"b")));
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 5, 4, T(u"outside")));
    const uint32_t order[] = {4, 3, 2}; // rows 2..4 reversed
    // The rectangle is first row, first column, last row, last column: rows 2 to 4 and columns 0
    // to 3. The reversal swaps rows 2 and 4, so "a" goes down and "b" up, while the comment in
    // column 5 stays although its row is among those sorted.
    ASSERT_EQ(kResultOk, gdw_reorder_comments(s, xls_orange{2, 0, 4, 3}, order));
    EXPECT_EQ((std::vector<std::string>{"1,4:a", "1,2:b", "5,4:outside"}), Notes(s));
    // Row 9 lies outside the sorted rows 2 to 4, so the order is refused.
    const uint32_t bad[] = {4, 9, 2};
    EXPECT_EQ(kErrFailed, gdw_reorder_comments(s, xls_orange{2, 0, 4, 3}, bad));
    // Refused as well, because the first row comes after the last.
    EXPECT_EQ(kErrFailed, gdw_reorder_comments(s, xls_orange{4, 0, 2, 3}, order));
    // Both refused calls left each comment where the accepted one had put it.
    EXPECT_EQ((std::vector<std::string>{"1,4:a", "1,2:b", "5,4:outside"}), Notes(s));
}

TEST(SheetNotes, MergedRangesAreCopiedInOrder) {
    PackageBook book(CellStore::Plain);
    xls_sheet_t* s = book.sheet();
    // The ranges go straight into the sheet's own list, each at its end, so the order of the copy
    // can be compared.
    xls_array* a = gdw_cache_merged_cells(s);
    for (cell_rect_t r : {cell_rect_t{0, 0, 1, 1}, cell_rect_t{5, 2, 5, 6}})
        ASSERT_EQ(kResultOk, xls_array_insert(a, a->count, &r));
    xls_simple_array out{};
    ASSERT_EQ(kResultOk, gdw_sheet_merged_cells(s, &out));
    ASSERT_EQ(2u, out.count);
    auto* r = static_cast<cell_rect_t*>(out.data);
    // The fields run row first, so the second range covers row 5 and columns 2 to 6.
    EXPECT_EQ(5, r[1].first_row);
    EXPECT_EQ(6, r[1].last_col);
    // The copy belongs to the caller and is released apart from the sheet.
    std::free(out.data);
}

TEST(SheetNotes, AccessorsReachThePackageModelAndRefuseBinarySheets) {
    PackageBook book(CellStore::Plain);
    xls_sheet_t* s = book.sheet();
    ASSERT_EQ(kResultOk, gdw_set_cell_comment(s, 1, 1, T(u"x")));
    bool has = false;
    EXPECT_EQ(kResultOk, gdw_xls_cell_has_note(s, 1, 1, &has));
    EXPECT_TRUE(has);
    // Goes in by the general sheet function, not the package one, and the comment must still move:
    // two new rows at the top take it from row 1 to row 3.
    EXPECT_EQ(kResultOk, xls_sheet_insertrows(s, 0, 2, nullptr));
    EXPECT_EQ((std::vector<std::string>{"1,3:x"}), Notes(s));
    EXPECT_EQ(kResultOk, xls_delete_cell_comment(s, 1, 3));
    EXPECT_TRUE(Notes(s).empty());

    // A second workbook of the binary kind, with its own pool. It has to be closed by hand, as the
    // fixture owns just the package one.
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem); // always succeeds
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_create(&pool, &wb));
    xls_sheet_t* binary = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_add_sheet(wb, T(u"B"), &binary));
    // A binary sheet without a stream has neither comments nor merged ranges.
    has = true;
    // The flag was set to true beforehand, so the false below has to come from this call.
    EXPECT_EQ(kResultOk, gdw_xls_cell_has_note(binary, 0, 0, &has));
    EXPECT_FALSE(has);
    // Rows of a binary sheet without a stream come and go in its cells alone.
    EXPECT_EQ(kResultOk, xls_sheet_deleterows(binary, 0, 1, nullptr));
    xls_simple_array out{};
    EXPECT_EQ(kResultOk, xls_get_merged_cells(binary, &out));
    EXPECT_EQ(out.count, 0u);
    xls_close(wb);
}

} // namespace test_sheet_notes
