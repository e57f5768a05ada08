// Deleting sheets of a package workbook: the refusals, formulas that named the sheet, names scoped
// to it or to later sheets, the first-sheet index and the sheet that becomes active.
#include "package-book.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test_sheet_delete {

namespace {

using packagetest::CellStore;
using packagetest::PackageBook;
using packagetest::W;

std::u16string Name(xls_sheet_t* sheet) {
    return reinterpret_cast<const char16_t*>(gdw_sheet_name(sheet));
}

std::vector<std::u16string> Names(PackageBook& book) {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < gdw_sheet_count(book.wb); ++i)
        out.push_back(Name(book.sheet(int(i))));
    return out;
}

// Adds worksheets until the book holds n sheets.
void Grow(PackageBook& book, uint32_t n) {
    while (gdw_sheet_count(book.wb) < n) {
        xls_sheet_t* added = nullptr;
        ASSERT_EQ(kResultOk,
                  gdw_sheet_insertnew(book.wb, nullptr, &added, GDW_SHEET_WORKSHEET, nullptr));
    }
}

void AddName(PackageBook& book, const char16_t* text, uint16_t scope, const std::u16string& f) {
    gdw_named_expr_t name{};
    name.parsed = 1;
    name.scope = scope;
    name.name = ucs2_dup(W(text));
    name.expr = book.Parse(f, {0, 0});
    xls_array* names = gdw_cache_named_exprs(book.wb);
    ASSERT_EQ(kResultOk, xls_array_insert(names, names->count, &name));
}

gdw_named_expr_t* NameAt(PackageBook& book, uint32_t i) {
    return static_cast<gdw_named_expr_t*>(xls_array_access(gdw_cache_named_exprs(book.wb), i));
}

class SheetDelete : public ::testing::TestWithParam<CellStore> {};

} // namespace

TEST(SheetDeleteRefusals, OnlySheetAndLastVisibleWorksheetChangeNothing) {
    PackageBook book;
    ASSERT_EQ(kResultOk, book.Put("A1", u"=Sheet2!A1+1"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"4", 1));
    gdw_sheet(book.sheet(1))->visibility = 1;
    gdw_sheet(book.sheet(2))->visibility = 2;
    // One visible worksheet: every sheet is refused, hidden ones too.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kErrLastVisibleWorksheet, gdw_sheet_delete(book.wb, book.sheet(i), nullptr));
    EXPECT_EQ(3u, gdw_sheet_count(book.wb));
    EXPECT_EQ(5, book.Num("A1"));
    // A second visible worksheet lifts the refusal; a chart sheet does not count.
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk, gdw_sheet_insertnew(book.wb, nullptr, &chart, GDW_SHEET_CHART, nullptr));
    EXPECT_EQ(kErrLastVisibleWorksheet, gdw_sheet_delete(book.wb, chart, nullptr));
    gdw_sheet(book.sheet(2))->visibility = 0;
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, chart, nullptr));
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(1), nullptr));
    EXPECT_EQ(BIFF_ERR_REF, book.Error("A1"));
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(1), nullptr));
    EXPECT_EQ(kErrOnlySheet, gdw_sheet_delete(book.wb, book.sheet(0), nullptr));
    EXPECT_EQ((std::vector<std::u16string>{u"Sheet1"}), Names(book));
}

TEST(SheetDeleteRefusals, SheetOfAnotherBookOrNone) {
    PackageBook book, other;
    EXPECT_EQ(kErrBadArgument, gdw_sheet_delete(book.wb, other.sheet(1), nullptr));
    EXPECT_NE(kResultOk, gdw_sheet_delete(book.wb, nullptr, nullptr));
    EXPECT_EQ(3u, gdw_sheet_count(book.wb));
    EXPECT_EQ(3u, gdw_sheet_count(other.wb));
}

TEST_P(SheetDelete, FormulasFollowTheRemainingSheets) {
    PackageBook book(GetParam());
    Grow(book, 4);
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(kResultOk, book.Put("B2", std::u16string(1, char16_t(u'0' + i)), i));
    ASSERT_EQ(kResultOk, book.Put("A1", u"=SUM(Sheet2:Sheet4!B2)"));
    ASSERT_EQ(kResultOk, book.Put("A2", u"=SUM(Sheet2:Sheet2!B2)+1"));
    ASSERT_EQ(kResultOk, book.Put("A3", u"=Sheet3!B2*10"));
    ASSERT_EQ(kResultOk, book.Put("A4", u"=SUM(Sheet3:Sheet4!B2)"));
    ASSERT_EQ(kResultOk, book.Put("C1", u"=Sheet1!A3+1", 3)); // on a later sheet
    if (GetParam() == CellStore::Paged)
        book.SqueezeForEdits(2);
    EXPECT_EQ(6, book.Num("A1"));
    EXPECT_EQ(21, book.Num("C1", 3));

    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(1), nullptr)); // Sheet2
    EXPECT_EQ((std::vector<std::u16string>{u"Sheet1", u"Sheet3", u"Sheet4"}), Names(book));
    EXPECT_EQ(5, book.Num("A1"));              // the span's first sheet moved inward
    EXPECT_EQ(BIFF_ERR_REF, book.Error("A2")); // a one-sheet span over it
    EXPECT_EQ(20, book.Num("A3"));             // other sheets' references keep their sheet
    EXPECT_EQ(5, book.Num("A4"));              // a span not touching it
    EXPECT_EQ(21, book.Num("C1", 2));          // cells of later sheets still found
    EXPECT_EQ(3, book.Num("B2", 2));

    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(2), nullptr)); // Sheet4: last end
    EXPECT_EQ(2, book.Num("A1"));
    EXPECT_EQ(2, book.Num("A4"));
    ASSERT_EQ(kResultOk, book.Put("B2", u"7", 1));
    EXPECT_EQ(7, book.Num("A1")); // the dependency list was rebuilt over the rest
    EXPECT_EQ(70, book.Num("A3"));
}

TEST_P(SheetDelete, RefusedRewriteLeavesTheBookAsItWas) {
    PackageBook book(GetParam());
    ASSERT_EQ(kResultOk, book.Put("A1", u"=Sheet2!A1+1"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"4", 1));
    // A formula naming the sheet that also holds an external name: its rewrite is refused.
    auto* nodes = static_cast<xls_expr_t*>(std::calloc(3, sizeof(xls_expr_t)));
    nodes[0].op = XLS_OP_CELLREF;
    nodes[0].u.cellref = {book.sheet(1), 0, 0, 0, 0};
    nodes[1].op = XLS_OP_EXTERN_NAME;
    nodes[2].op = XLS_OP_ADD;
    nodes[2].u.binary = {0, 1};
    xls_packed_expr_t packed{};
    packed.count = 3;
    packed.nodes = nodes;
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_create_expr_value(&info.value, &packed, nullptr);
    ASSERT_EQ(kResultOk, gdw_write_cell(book.sheet(0), 3, 3, &info, nullptr));
    xls_free_value(&info.value);
    EXPECT_EQ(kErrFailed, gdw_sheet_delete(book.wb, book.sheet(1), nullptr));
    EXPECT_EQ((std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet3"}), Names(book));
    ASSERT_EQ(kResultOk, book.Put("A1", u"9", 1));
    EXPECT_EQ(10, book.Num("A1")); // the dependency list still links the sheet
}

INSTANTIATE_TEST_SUITE_P(Stores, SheetDelete,
                         ::testing::Values(CellStore::Plain, CellStore::Paged));

TEST(SheetDeleteBook, NamesScopesAndFirstSheetIndex) {
    PackageBook book;
    Grow(book, 4);
    AddName(book, u"OnSecond", 2, u"Sheet1!A1");
    AddName(book, u"OnFourth", 4, u"Sheet1!A1");
    AddName(book, u"Global", 0, u"Sheet1!A1");
    AddName(book, u"OnFirst", 1, u"Sheet1!A1");
    book.cache()->first_sheet = 3;
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(1), nullptr));
    EXPECT_EQ(1u, NameAt(book, 0)->deleted);
    EXPECT_EQ(0u, NameAt(book, 1)->deleted);
    EXPECT_EQ(3, NameAt(book, 1)->scope);
    EXPECT_EQ(0, NameAt(book, 2)->scope);
    EXPECT_EQ(1, NameAt(book, 3)->scope);
    EXPECT_EQ(0u, NameAt(book, 3)->deleted);
    EXPECT_EQ(2u, gdw_first_sheet_index(book.wb));
    // A first-sheet index below the deleted position stays; so does 0.
    book.cache()->first_sheet = 1;
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(2), nullptr));
    EXPECT_EQ(1u, gdw_first_sheet_index(book.wb));
    EXPECT_EQ(1u, NameAt(book, 1)->deleted);
    book.cache()->first_sheet = 0;
    ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(0), nullptr));
    EXPECT_EQ(0u, gdw_first_sheet_index(book.wb));
    EXPECT_EQ(1u, NameAt(book, 3)->deleted);
}

TEST(SheetDeleteBook, TheNextActiveSheet) {
    // Sheets by kind: 'w' visible worksheet, 'h' hidden worksheet, 'c' chart sheet.
    struct Case {
        const char* sheets;
        int active;
        int deleted;
        std::u16string expected;
    };
    const Case cases[] = {
        {"wwww", 1, 1, u"Sheet3"},  // the next one moves into the position
        {"wwww", 3, 3, u"Sheet3"},  // the last goes: searched backwards
        {"whhcw", 1, 1, u"Sheet5"}, // hidden and chart sheets skipped forwards
        {"wwhc", 1, 1, u"Sheet1"},  // nothing after, nothing backwards down to 1: position 0
        {"hwcw", 3, 3, u"Sheet2"},  // backwards past the chart sheet
        {"wwww", 0, 2, u"Sheet4"},  // another sheet than the active one goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheets);
        PackageBook book;
        const uint32_t n = uint32_t(std::string(c.sheets).size());
        Grow(book, n);
        while (gdw_sheet_count(book.wb) > n)
            ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, book.sheet(int(n)), nullptr));
        for (uint32_t i = 0; i < n; ++i) {
            gdw_xls_sheet_t* s = gdw_sheet(book.sheet(int(i)));
            s->type = c.sheets[i] == 'c' ? GDW_SHEET_CHART : GDW_SHEET_WORKSHEET;
            s->visibility = c.sheets[i] == 'h' ? 1 : 0;
        }
        ASSERT_EQ(kResultOk, gdw_set_active_sheet(book.wb, book.sheet(c.active)));
        xls_sheet_t* gone = book.sheet(c.deleted);
        ASSERT_EQ(kResultOk, gdw_sheet_delete(book.wb, gone, nullptr));
        ASSERT_NE(nullptr, gdw_get_active_sheet(book.wb));
        EXPECT_EQ(c.expected, Name(gdw_get_active_sheet(book.wb)));
        // Exactly the active sheet carries the selected-tab bit.
        for (uint32_t i = 0; i < gdw_sheet_count(book.wb); ++i)
            EXPECT_EQ(book.sheet(int(i)) == gdw_get_active_sheet(book.wb),
                      (gdw_sheet(book.sheet(int(i)))->window.options & BIFF_WINDOW2_SELECTED) != 0);
    }
}

} // namespace test_sheet_delete
