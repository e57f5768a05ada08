// The package workbook model: new books, books filled by a fake package reader (strings, the
// active tab, unsupported cells, charts, names), renames, new sheets and the active sheet.
#include "sheet/core/base/config.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xlx-file.h"
#include "testsupport/scoped-dir.h"

#include "chart-drivers.h"
#include "counting-mem.h"
#include "value-test-support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_wb_cache {

namespace {

using valuetest::Describe;
using namespace fakepackage;

// A null pointer becomes the text "(null)", so a missing name shows up as a failed comparison
// instead of a string built from null.
std::u16string Str(const uint16_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u"(null)";
}

// Makes UTF-16 names printable in failure messages: units below 0x80 pass through and the rest
// become '?', so the result is not fit for comparing names. The input must be non-null and end in
// a zero.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// The cast is unchecked, so T has to be the record type the array really holds. The tests assert
// the count first where an index could lie past the end.
template <typename T> T* Item(xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Copies the names in tab order, so the result can be compared as a whole and does not depend on
// the book's own buffers.
std::vector<std::u16string> SheetNames(xls_file* wb) {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < gdw_sheet_count(wb); ++i)
        out.push_back(Str(gdw_sheet_name(wb, i)));
    return out;
}

// ---- New books ----

TEST(WbCache, NewBookHasThreeSheetsAndTheDefaultStyles) {
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
    // Paging is switched off before the configuration becomes the active one, so the book below is
    // created without it.
    config->cell_paging = 0;
    gdw_config_set_active_configuration(config);
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
    EXPECT_EQ((std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet3"}), SheetNames(wb));
    EXPECT_EQ(gdw_sheet_handle(wb, 0), gdw_get_active_sheet(wb));
    EXPECT_EQ(3u, xls_sheet_count(wb));
    // The lookup ignores case: "SHEET2" finds Sheet2, whose zero-based index is 1.
    EXPECT_EQ(1, xls_sheet_index(wb, W(u"SHEET2"), -1));

    xls_array* xfs = gdw_cache_cell_xfs(wb);
    ASSERT_EQ(1u, xfs->count);
    // Compared as a whole, not masked: the default format is locked and has no other flag set.
    EXPECT_EQ(GDW_XF_LOCKED, Item<gdw_cache_xf_t>(xfs, 0)->flags);
    xls_array* fonts = gdw_cache_fonts(wb);
    ASSERT_EQ(1u, fonts->count);
    const gdw_cache_font_t* font = Item<gdw_cache_font_t>(fonts, 0);
    EXPECT_EQ(u"Calibri", Str(font->name));
    // The size is in twentieths of a point, so 220 stands for 11 points.
    EXPECT_EQ(220u, font->size_twips);
    EXPECT_EQ(2u, font->family);
    EXPECT_EQ(0, font->flags & (GDW_FONT_BOLD | GDW_FONT_ITALIC));
    xls_array* fills = gdw_cache_fills(wb);
    // The order matters as well as the count, because cell formats name fills by index: 0 is no
    // fill and 1 is the gray125 pattern.
    ASSERT_EQ(2u, fills->count);
    EXPECT_EQ(GDW_FILL_NONE, Item<gdw_cache_fill_t>(fills, 0)->pattern);
    EXPECT_EQ(GDW_FILL_GRAY125, Item<gdw_cache_fill_t>(fills, 1)->pattern);
    // Both colours of both default fills are four 0xFF bytes, the pattern being what tells the two
    // fills apart.
    const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(0, std::memcmp(ff, Item<gdw_cache_fill_t>(fills, i)->fg, 4));
        EXPECT_EQ(0, std::memcmp(ff, Item<gdw_cache_fill_t>(fills, i)->bg, 4));
    }
    xls_array* borders = gdw_cache_borders(wb);
    ASSERT_EQ(1u, borders->count);
    // The comparison runs over the bytes of the whole record, so a default border must have
    // nothing set in any field.
    const gdw_cache_border_t zero{};
    EXPECT_EQ(0, std::memcmp(&zero, Item<gdw_cache_border_t>(borders, 0), sizeof(zero)));

    // Every new sheet got its own package ident, told apart by the driver.
    gdw_sheet_ident_t* first = gdw_sheet_get_ident(gdw_sheet_handle(wb, 0));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(gdw_sheet_handle(wb, 0), gdw_sheet_find_by_ident(wb, first));
    EXPECT_NE(first, gdw_sheet_get_ident(gdw_sheet_handle(wb, 1)));
    // The palette is the 56 built-in colours; index 8 is black, 10 red.
    uint32_t count = 0;
    // Entries take four bytes and the first one is colour index 8. Red, index 10, therefore starts
    // at byte (10 - 8) * 4 = 8, and the checks below read its second and third bytes, 9 and 10.
    const uint8_t* palette = gdw_get_color_palette(wb, &count);
    EXPECT_EQ(56u, count);
    EXPECT_EQ(0xFF, palette[2 * 4 + 1]);
    EXPECT_EQ(0x00, palette[2 * 4 + 2]);
    EXPECT_EQ(kErrMissingObject, gdw_save_as(wb, nullptr));

    // Close takes the address of the handle and sets it to null, so the caller is not left with a
    // pointer to a closed book.
    gdw_xlx_close(&wb);
    EXPECT_EQ(nullptr, wb);
    // The configuration is taken out of use before it is released; in the other order the active
    // pointer would for a moment refer to a released object. The tests that set their own
    // configuration all end this way.
    gdw_config_set_active_configuration(nullptr);
    gdw_config_release_configuration(&config);
}

// The book is constructed directly, with the paging argument 1, so that the test can look at the
// state around gdw_wb_destruct. The registered hook is a member of the book's cache, so destruct
// must also clear the global pointer; otherwise it would still point into a cache the book no
// longer has.
TEST(WbCache, PagedNewBookRegistersAndClearsItsMemoryHook) {
    Book book(true);
    ASSERT_EQ(kResultOk,
              gdw_wb_construct(&book.pool, nullptr, book.wb, 1, &kFakeWbDriver, &kFakeSheetDriver));
    ASSERT_NE(nullptr, book.cache()->master);
    EXPECT_EQ(&book.cache()->hook, memory_event_global_get());
    gdw_wb_destruct(book.wb);
    EXPECT_EQ(nullptr, memory_event_global_get());
    EXPECT_EQ(nullptr, gdw_cache_wb_get(book.wb));
}

// ---- Books from the fake reader ----

TEST(WbCache, OpenKeepsStringsActiveTabAndRecalculates) {
    Book book;
    book.fake.sheets = {{u"Data", GDW_SHEET_WORKSHEET, {{"A1", u"4"}, {"A2", u"=A1*2"}}, {}},
                        {u"Second", GDW_SHEET_WORKSHEET, {{"B1", u"=Data!A2+1"}}, {}}};
    // One string for each case: a plain one, one longer than the table allows, and one with
    // two-byte UTF-8 characters.
    book.fake.strings = {"short", std::string(40000, 'x'), "\xC3\xA9t\xC3\xA9"};
    // Tab numbers count from 0, so this is the sheet named Second.
    book.fake.activeTab = 1;
    ASSERT_EQ(kResultOk, book.Open());

    EXPECT_EQ((std::vector<std::u16string>{u"Data", u"Second"}), SheetNames(book.wb));
    EXPECT_EQ(book.sheet(1), gdw_get_active_sheet(book.wb));
    // The active tab is taken as the reader stored it; the window flags are not touched.
    EXPECT_EQ(0, gdw_sheet(book.sheet(1))->window.options & BIFF_WINDOW2_SELECTED);

    const uint16_t* s = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_sst_string_callback(book.wb, 1, &s));
    // The 40000 characters are cut to the limit and the open still succeeds; an overlong string is
    // not an error.
    EXPECT_EQ(kGdwSstStringMax, ucs2_len(s));
    ASSERT_EQ(kResultOk, gdw_get_sst_string_callback(book.wb, 2, &s));
    // Each pair of bytes C3 A9 has become the single unit U+00E9, so the string has three units,
    // not five.
    EXPECT_EQ(u"\u00e9t\u00e9", Str(s));
    EXPECT_TRUE(gdw_cache_is_sst(book.wb, s));
    EXPECT_TRUE(xls_is_sst_str(book.wb, s));
    // The table holds indexes 0 to 2, so 3 is the first one past its end.
    EXPECT_EQ(kErrFailed, gdw_get_sst_string_callback(book.wb, 3, &s));
    // Once the book is open, a string offered for index 1, which is already filled, is refused.
    EXPECT_EQ(kErrFailed, gdw_wb_add_sst_string_callback(book.wb, 1, "rich"));
    // The block was shrunk to what it holds.
    EXPECT_EQ(book.cache()->sst_length, book.cache()->sst_capacity);

    // Recalculated at open, across sheets.
    EXPECT_EQ("8", book.Get("A2"));
    // A2 on the first sheet is 4 * 2 = 8 and this cell adds 1. A 9 therefore needs A2 to be
    // calculated before the formula on the other sheet that uses it.
    EXPECT_EQ("9", book.Get("B1", 1));
    // Defaults were added for the styles the reader gave none of.
    EXPECT_EQ(1u, gdw_cache_cell_xfs(book.wb)->count);
    // The same two fills that a new book starts with.
    EXPECT_EQ(2u, gdw_cache_fills(book.wb)->count);
}

// The save adds nothing of its own here: the driver is called once with its context, the book and
// the caller's destination, and the code it returns reaches the caller unchanged instead of being
// turned into a general failure.
TEST(WbCache, SaveHandsTheWorkbookToTheDriverAndItsCodeBack) {
    Book book;
    book.fake.sheets = {{u"Data", GDW_SHEET_WORKSHEET, {}, {}}};
    ASSERT_EQ(kResultOk, book.Open());
    zuv_io dest{};
    // The record is global, so it is reset before the save; calls left from earlier would spoil
    // the count of one.
    g_write = FakeWrite{};
    EXPECT_EQ(ResultCode(0x07373202), gdw_save_as(book.wb, &dest));
    EXPECT_EQ(1, g_write.calls);
    EXPECT_EQ(&g_write, g_write.context);
    EXPECT_EQ(book.wb, g_write.wb);
    EXPECT_EQ(&dest, g_write.dest);
    // The driver gives no document properties.
    EXPECT_EQ(kErrNotImplemented, gdw_get_document_properties(book.wb, nullptr));
}

// Tab numbers count from 0, so with one sheet the number 1 is the first invalid one. By then the
// reader has already produced the sheet, so the failed open must undo that work: the cache is gone
// and no sheet ident is still held, without the test calling destruct.
TEST(WbCache, ActiveTabPastTheSheetsFailsTheOpenAndLeavesNoCache) {
    Book book;
    book.fake.sheets = {{u"Only", GDW_SHEET_WORKSHEET, {{"A1", u"1"}}, {}}};
    book.fake.activeTab = 1;
    EXPECT_EQ(kErrFailed, book.Open());
    EXPECT_EQ(nullptr, book.cache());
    EXPECT_EQ(0, book.fake.liveIdents);
}

TEST(WbCache, UnsupportedCellsStopRecalculationAndRenames) {
    Book book;
    FakeSheet sheet{u"Data", GDW_SHEET_WORKSHEET, {{"A1", u"4"}, {"A2", u"=A1*2"}}, {}};
    // Makes the fake reader add an array formula over two cells of this sheet, in zero-based rows
    // 4 and 5, beside the ordinary A1 and A2.
    sheet.arrayFormula = true;
    book.fake.sheets = {sheet};
    ASSERT_EQ(kResultOk, book.Open());
    uint32_t count = 0;
    const xls_apos_sheet* cells = gdw_unsupported_cells(book.wb, &count);
    ASSERT_EQ(2u, count);
    EXPECT_EQ(4, cells[0].pos.row);
    EXPECT_EQ(5, cells[1].pos.row);
    // Each cell of the array formula holds the formula, its value kept as the cached result.
    for (uint32_t row : {4u, 5u}) {
        auto_value_t cell;
        ASSERT_EQ(kResultOk, gdw_find_cell(book.sheet(0), 0, row, &cell));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(expr_is_array(cell.value())) << row;
        EXPECT_EQ(XLS_BASIC_DOUBLE, cell.value()->formula.cached.kind);
        // The number is the one the reader supplied, not a calculated one, since recalculation
        // does not run for this book.
        EXPECT_EQ(1.0, cell.value()->formula.cached.number);
    }
    // A2 is an ordinary formula that would give 4 * 2 = 8. It has no result because unsupported
    // cells hold back recalculation of the whole book, not just their own.
    EXPECT_EQ("empty", book.Get("A2"));
    // The refusal comes before any change, so the old name is still there afterwards.
    EXPECT_EQ(kErrUnsupportedFormula, gdw_sheet_setname(book.sheet(0), W(u"Other")));
    EXPECT_EQ(u"Data", Str(gdw_sheet_name(book.sheet(0))));
}

// The cases run in order on one sheet, so each starts from the name the previous one left; a
// refused name must leave that name as it was. ALPHA is accepted over Alpha, which shows that a
// sheet does not clash with itself, while BETA clashes with the other sheet. The length limit is
// tested on both sides: "a" plus 30 digits makes 31 characters and passes, one digit more makes 32
// and fails.
TEST(WbCache, RenameChecksNamesWithoutRegardToCase) {
    Book book;
    book.fake.sheets = {{u"Alpha", GDW_SHEET_WORKSHEET, {}, {}},
                        {u"Beta", GDW_SHEET_WORKSHEET, {}, {}}};
    ASSERT_EQ(kResultOk, book.Open());
    struct Case {
        const char16_t* name;
        ResultCode rc;
        const char16_t* after;
    };
    const Case cases[] = {
        {u"BETA", kErrSheetNameUsed, u"Alpha"},
        {u"beta", kErrSheetNameUsed, u"Alpha"},
        {u"ALPHA", kResultOk, u"ALPHA"},
        {u"Alpha", kResultOk, u"Alpha"},
        {u"", kErrSheetNameEmpty, u"Alpha"},
        {u"a123456789012345678901234567890", kResultOk, u"a123456789012345678901234567890"},
        {u"a1234567890123456789012345678901", kErrSheetNameTooLong,
         u"a123456789012345678901234567890"},
        {u"'Quoted", kErrSheetNameBadChar, u"a123456789012345678901234567890"},
        {u"Q[1]", kErrSheetNameBadChar, u"a123456789012345678901234567890"},
        {u"Gamma", kResultOk, u"Gamma"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, gdw_sheet_setname(book.sheet(0), W(c.name))) << Narrow(c.name);
        EXPECT_EQ(c.after, Str(gdw_sheet_name(book.sheet(0)))) << Narrow(c.name);
    }
    EXPECT_EQ(u"Beta", Str(gdw_sheet_name(book.sheet(1))));
}

// Opening reads no chart models. The first rename loads those of all sheets, not just the renamed
// one: one on Data and two on More, 3 in total.
TEST(WbCache, RenameLoadsEveryChartOnce) {
    Book book;
    book.fake.sheets = {
        {u"Data", GDW_SHEET_WORKSHEET, {}, {"xl/charts/chart1.xml"}},
        {u"More", GDW_SHEET_WORKSHEET, {}, {"xl/charts/chart2.xml", "xl/charts/chart3.xml"}}};
    ASSERT_EQ(kResultOk, book.Open());
    EXPECT_EQ(0, book.fake.chartLoads);
    ASSERT_EQ(kResultOk, gdw_sheet_setname(book.sheet(0), W(u"Renamed")));
    EXPECT_EQ(3, book.fake.chartLoads);
    xls_array* charts = gdw_cache_charts(book.sheet(1));
    ASSERT_EQ(2u, charts->count);
    // The second chart of the sheet that was not renamed, so it is loaded only if the rename goes
    // through the other sheets too.
    gdw_chart_t* chart = Item<gdw_cache_chart_t>(charts, 1)->chart;
    ASSERT_NE(nullptr, chart);
    EXPECT_EQ(u"Sales", Str(chart->title.text));
    EXPECT_EQ(7u, chart->placement[0]);
    // Loaded models are kept: a second rename loads nothing again.
    ASSERT_EQ(kResultOk, gdw_sheet_setname(book.sheet(0), W(u"Again")));
    EXPECT_EQ(3, book.fake.chartLoads);
}

TEST(WbCache, InsertedSheetMovesNameScopesAndSkipsNamesInAnyCase) {
    Book book;
    book.fake.sheets = {{u"Sheet1", GDW_SHEET_WORKSHEET, {}, {}},
                        {u"sheet2", GDW_SHEET_WORKSHEET, {}, {}},
                        {u"Data", GDW_SHEET_WORKSHEET, {}, {}},
                        {u"Last", GDW_SHEET_WORKSHEET, {}, {}}};
    // The number is the scope: 0 for the whole book, otherwise the sheet counted from 1. Local3
    // belongs to Data and Local4 to Last.
    book.fake.names = {{u"Local3", 3, true}, {u"Local4", 4, true}, {u"Global", 0, true}};
    ASSERT_EQ(kResultOk, book.Open());
    xls_sheet_t* added = nullptr;
    ASSERT_EQ(kResultOk,
              gdw_sheet_insertnew(book.wb, book.sheet(2), &added, GDW_SHEET_WORKSHEET, nullptr));
    // "sheet2" is taken whatever its case, so the new sheet is Sheet3.
    EXPECT_EQ((std::vector<std::u16string>{u"Sheet1", u"sheet2", u"Sheet3", u"Data", u"Last"}),
              SheetNames(book.wb));
    // The sheet passed in is the one to insert before: Data was at index 2, so the new sheet takes
    // 2 and Data moves to 3, which is scope 4.
    EXPECT_EQ(2, gdw_sheet_index(added));
    xls_array* names = gdw_cache_named_exprs(book.wb);
    // Names keep their sheets: those at or after the insertion move up with them.
    EXPECT_EQ(4, Item<gdw_named_expr_t>(names, 0)->scope);
    EXPECT_EQ(5, Item<gdw_named_expr_t>(names, 1)->scope);
    EXPECT_EQ(0, Item<gdw_named_expr_t>(names, 2)->scope);

    xls_sheet_t* chart = nullptr;
    // With no sheet to insert before, the new one goes to the end, at index 5 after the five
    // present. Chart sheets use a prefix of their own, so the number starts at 1 whatever the
    // worksheets are called.
    ASSERT_EQ(kResultOk, gdw_sheet_insertnew(book.wb, nullptr, &chart, GDW_SHEET_CHART, nullptr));
    EXPECT_EQ(u"Chart1", Str(gdw_sheet_name(chart)));
    EXPECT_EQ(GDW_SHEET_CHART, gdw_sheet_type(chart));
    EXPECT_EQ(5, gdw_sheet_index(chart));
}

TEST(WbCache, NameLookupsSkipUnparsedNamesAndIgnoreCase) {
    Book book;
    book.fake.sheets = {{u"Data", GDW_SHEET_WORKSHEET, {}, {}}};
    book.fake.names = {{u"Kept", 0, false}, {u"Rate", 1, true}};
    ASSERT_EQ(kResultOk, book.Open());
    // Lookup by index counts from 1, so 0 and 3 are the two positions just outside this list of
    // two. Index 1 exists, but its name was not parsed and gives null as well; it keeps its place,
    // so Rate stays at 2.
    EXPECT_EQ(nullptr, gdw_get_named_expr_by_index(book.wb, 0));
    EXPECT_EQ(nullptr, gdw_get_named_expr_by_index(book.wb, 1));
    ASSERT_NE(nullptr, gdw_get_named_expr_by_index(book.wb, 2));
    EXPECT_EQ(nullptr, gdw_get_named_expr_by_index(book.wb, 3));
    uint32_t index = 0;
    gdw_named_expr_t* rate = gdw_get_named_expr_by_name(book.wb, W(u"RATE"), &index);
    ASSERT_NE(nullptr, rate);
    EXPECT_EQ(2u, index);
    // The name is in the list and differs only in case, so the null comes from its missing
    // expression.
    EXPECT_EQ(nullptr, gdw_get_named_expr_by_name(book.wb, W(u"kept"), &index));
}

TEST(WbCache, ActiveSheetMovesTheSelectedTabBit) {
    Book book;
    book.fake.sheets = {{u"One", GDW_SHEET_WORKSHEET, {}, {}},
                        {u"Two", GDW_SHEET_WORKSHEET, {}, {}}};
    ASSERT_EQ(kResultOk, book.Open());
    // Opening leaves the window flags alone, so this first call sets the bit on One. Without it
    // the second call would have nothing to clear and the check on sheet 0 would prove nothing.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(book.wb, book.sheet(0)));
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(book.wb, book.sheet(1)));
    EXPECT_EQ(0, gdw_sheet(book.sheet(0))->window.options & BIFF_WINDOW2_SELECTED);
    EXPECT_NE(0, gdw_sheet(book.sheet(1))->window.options & BIFF_WINDOW2_SELECTED);
    EXPECT_EQ(book.sheet(1), gdw_get_active_sheet(book.wb));
}

// Opens the same book again and again, letting allocation 1 fail, then 2, and so on, until n is
// beyond what an open needs and it succeeds. Each failure point must report kErrNoMemory and clean
// up after itself, because destruct is called only after a successful open.
TEST(WbCache, EveryFailedAllocationLeavesNoCacheAndNothingHeld) {
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
    config->cell_paging = 0;
    gdw_config_set_active_configuration(config);
    FakeBook fake;
    fake.sheets = {{u"Data", GDW_SHEET_WORKSHEET, {{"A1", u"4"}, {"A2", u"=A1*2"}}, {}},
                   {u"More", GDW_SHEET_WORKSHEET, {{"B1", u"=Data!A2+1"}}, {"c.xml"}}};
    fake.strings = {"one", "two"};
    fake.names = {{u"Rate", 1, true}};
    // The fake drivers find their book through this global. It points at a local, so it is cleared
    // before the test returns.
    g_fake = &fake;
    bool opened = false;
    // The bound only stops an open that never succeeds; the check after the loop then fails.
    for (int n = 1; n < 400 && !opened; ++n) {
        // A fresh counter for each pass, so n counts from the first allocation of that open.
        CountingMem cm;
        cm.failAt = n;
        xls_pool pool{};
        pool.mem = cm.mem;
        // The file object lives on the stack and is passed as the general handle, so its form has
        // to be set before the cast pointer is used.
        gdw_xlx_file_t file{};
        file.form = XLS_FORM_PACKAGE;
        auto* wb = reinterpret_cast<xls_file*>(&file);
        const ResultCode rc =
            gdw_wb_construct(&pool, nullptr, wb, 0, &kFakeWbDriver, &kFakeSheetDriver);
        if (rc == kResultOk) {
            opened = true;
            gdw_wb_destruct(wb);
        } else {
            EXPECT_EQ(kErrNoMemory, rc) << "allocation " << n;
            EXPECT_EQ(nullptr, gdw_cache_wb_get(wb)) << "allocation " << n;
        }
        // Checked on both paths: after a failure construct has given everything back, after a
        // success destruct has.
        EXPECT_EQ(0, cm.live) << "allocation " << n;
        EXPECT_EQ(0, fake.liveIdents) << "allocation " << n;
    }
    EXPECT_TRUE(opened);
    g_fake = nullptr;
    gdw_config_set_active_configuration(nullptr);
    gdw_config_release_configuration(&config);
}

TEST(WbCache, LocaleNamesTheSheetsOfNewBooksAndNewSheets) {
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
    config->cell_paging = 0;
    gdw_config_set_active_configuration(config);
    // The locale holds bare pointers into these strings, so they have to stay alive and unmodified
    // for as long as it is used.
    std::u16string names[3] = {u"Tabelle1", u"Tabelle2", u"Tabelle3"};
    std::u16string sheetPrefix = u"Tabelle", chartPrefix = u"Diagramm";
    xls_locale locale{};
    for (int i = 0; i < 3; ++i)
        locale.sheet_names[i] = reinterpret_cast<uint16_t*>(names[i].data());
    locale.new_sheet_name = reinterpret_cast<uint16_t*>(sheetPrefix.data());
    locale.new_chart_name = reinterpret_cast<uint16_t*>(chartPrefix.data());
    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, &locale, &wb));
    EXPECT_EQ((std::vector<std::u16string>{u"Tabelle1", u"Tabelle2", u"Tabelle3"}), SheetNames(wb));
    xls_sheet_t* sheet = nullptr;
    // The locale is passed again for the insertion. Tabelle1 to Tabelle3 are taken, so the prefix
    // gets the number 4, while the first chart sheet below gets 1.
    ASSERT_EQ(kResultOk, gdw_sheet_insertnew(wb, nullptr, &sheet, GDW_SHEET_WORKSHEET, &locale));
    EXPECT_EQ(u"Tabelle4", Str(gdw_sheet_name(sheet)));
    ASSERT_EQ(kResultOk, gdw_sheet_insertnew(wb, nullptr, &sheet, GDW_SHEET_CHART, &locale));
    EXPECT_EQ(u"Diagramm1", Str(gdw_sheet_name(sheet)));
    gdw_xlx_close(&wb);
    gdw_config_set_active_configuration(nullptr);
    gdw_config_release_configuration(&config);
}

// The same stepping through failures as for opening, applied to one insertion into a finished
// book. A failed insertion must leave the three sheets in order and the memory held as before, and
// the book must still close cleanly.
TEST(WbCache, FailedNewSheetLeavesTheListAsItWas) {
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
    config->cell_paging = 0;
    gdw_config_set_active_configuration(config);
    bool added = false;
    for (int n = 1; n < 100 && !added; ++n) {
        CountingMem cm;
        xls_pool pool{};
        pool.mem = cm.mem;
        xls_file* wb = nullptr;
        ASSERT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
        // The memory the finished book holds, against which a failed insertion is measured.
        const long live = cm.live;
        // Counted from the calls made so far, so that the failure falls in the insertion and not
        // in creating the book: if creation took 50 calls, n = 1 fails call 51.
        cm.failAt = cm.calls + n;
        xls_sheet_t* sheet = nullptr;
        const ResultCode rc =
            gdw_sheet_insertnew(wb, gdw_sheet_handle(wb, 1), &sheet, GDW_SHEET_WORKSHEET, nullptr);
        if (rc == kResultOk) {
            added = true;
            EXPECT_EQ(4u, gdw_sheet_count(wb));
        } else {
            EXPECT_EQ(kErrNoMemory, rc) << n;
            EXPECT_EQ((std::vector<std::u16string>{u"Sheet1", u"Sheet2", u"Sheet3"}),
                      SheetNames(wb))
                << n;
            EXPECT_EQ(live, cm.live) << n;
        }
        // On the successful pass the planned failure has not been reached yet, so it is withdrawn
        // before the close.
        cm.failAt = 0;
        gdw_xlx_close(&wb);
        EXPECT_EQ(0, cm.live) << n;
    }
    EXPECT_TRUE(added);
    gdw_config_set_active_configuration(nullptr);
    gdw_config_release_configuration(&config);
}

} // namespace

} // namespace test_wb_cache
