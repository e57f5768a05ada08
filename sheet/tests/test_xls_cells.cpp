// Cells of a binary workbook: reading them with their formats, number formats, the used range,
// the unsupported list, and the workbook's swap file in its scratch folder.
#include "sheet/core/base/config.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-workbook.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include "value-test-support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace test_xls_cells {

namespace {

using valuetest::Dup;
using valuetest::Text;

// Only the pointer type changes and nothing is copied, so the string passed in must outlive each
// use of the result.
const uint16_t* U(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// A binary workbook with one sheet, its cells paged (with a swap file in a scratch folder) or
// plain.
struct Book {
    // Declared first and so destroyed last: the scratch folder is still there while the destructor
    // closes the workbook.
    testsupport::ScopedDir dir;
    // Backing storage for pool.temp_folder, which points into this string, so it must not be
    // changed or moved while the workbook is open.
    std::u16string folder;
    gdw_file_configuration* config = nullptr;
    gdw_budget_mem_t bm;
    xls_pool pool{};
    xls_file* wb = nullptr;
    xls_sheet_t* sheet = nullptr;

    // Paging is read from the active configuration, so the configuration is set up and activated
    // before the workbook is created. The checks are EXPECT because gtest's ASSERT macros return
    // from the function, which a constructor does not allow.
    explicit Book(bool paging, size_t budget = 0) {
        EXPECT_EQ(gdw_config_get_new_configuration(&config), 0u);
        config->cell_paging = paging ? 1 : 0;
        gdw_config_set_active_configuration(config);
        gdw_budget_mem_init(&bm, budget);
        pool.mem = bm.mem;
        const std::string path = dir.str();
        // Widens the path one char at a time, which gives the right UTF-16 text for an ASCII path.
        folder = std::u16string(path.begin(), path.end());
        pool.temp_folder = U(folder.c_str());
        EXPECT_EQ(xls_wb_create(&pool, &wb), 0u);
        EXPECT_EQ(xls_wb_add_default_xfs(wb), 0u);
        EXPECT_EQ(xls_wb_add_sheet(wb, U(u"Sheet1"), &sheet), 0u);
    }
    // Closes the workbook before the configuration it was created under is released; the members,
    // with the scratch folder last, go after that.
    ~Book() {
        xls_close(wb);
        gdw_config_release_configuration(&config);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // A failed ASSERT in here ends only this helper, and the calling test runs on. The XF index is
    // not checked on the way in, which one test uses to store a cell with XF 400.
    void Number(uint32_t col, uint32_t row, double n, uint16_t xf = kXlsDefaultXf) {
        xls_value_t v;
        xls_value_double(&v, n);
        ASSERT_EQ(xls_sheet_store_cell(sheet, col, row, xf, &v), 0u);
    }
    // Returns the index the workbook gave the XF. As the function returns a value it can only use
    // EXPECT; index starts at 0 so that a failed call still returns something defined.
    uint16_t Xf(const biff_xf& xf) {
        uint16_t index = 0;
        EXPECT_EQ(xls_wb_add_xf(wb, &xf, &index), 0u);
        return index;
    }
};

// The parameter goes straight to Book's paging argument: true pages the cells, false keeps them
// plain.
class XlsCellsModes : public ::testing::TestWithParam<bool> {};

TEST_P(XlsCellsModes, ReadCellGivesValueAndFormatOrThePositionsFormat) {
    Book b(GetParam());
    ASSERT_EQ(xls_wb_add_number_format(b.wb, 164, U(u"0.0%")), 0u);
    biff_xf percent{};
    percent.format = 164;
    percent.used = XLS_XF_USED_FORMAT;
    percent.type_prot = XLS_XF_LOCKED; // parent 0
    uint16_t percentXf = b.Xf(percent);
    b.Number(1, 1, 0.25, percentXf);
    ASSERT_EQ(xls_sheet_set_column_xf(b.sheet, 3, percentXf), 0u);

    struct Case {
        uint32_t col, row;
        bool exists;
        const char16_t* format;
        uint16_t index;
    } cases[] = {
        {1, 1, true, u"0.0%", 164},   // the cell's own XF
        {3, 9, false, u"0.0%", 164},  // no cell: its column's XF
        {2, 9, false, u"General", 0}, // no cell, plain column: 15
    };
    for (const Case& c : cases) {
        // Made anew in each round, so the pin it holds on the cell is dropped before the next case
        // and before the pin check after the loop.
        xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_ALIGN);
        ASSERT_EQ(xls_read_cell(b.sheet, c.col, c.row, &info, nullptr), 0u);
        // The flags field works both ways: it carries the requested parts in and the EXISTS bit
        // out.
        EXPECT_EQ(bool(info.flags & XLS_READ_EXISTS), c.exists) << c.col << "," << c.row;
        EXPECT_EQ(Text(info.format_text), c.format);
        EXPECT_EQ(info.format_index, c.index);
        EXPECT_EQ(bool(info.value), c.exists);
        if (c.exists) {
            EXPECT_EQ(info.value->value.basic.number, 0.25);
            // The read holds one pin of its own: the cache's and the info's.
            EXPECT_EQ(info.value->pin, 2);
        }
    }
    // Once the info is gone the cell is held by the cache alone.
    auto_value_t cell;
    ASSERT_EQ(xls_get_cell_value(b.sheet, 1, 1, &cell), 0u);
    ASSERT_TRUE(cell);
    // One pin is the cache's and one is held by this variable. Had an info from the loop kept its
    // pin, the count would be 3.
    EXPECT_EQ(cell->pin, 2);
    auto_value_t none;
    // A missing cell is no error: the call succeeds and leaves the pointer empty.
    ASSERT_EQ(xls_get_cell_value(b.sheet, 0, 0, &none), 0u);
    EXPECT_FALSE(none);
    // An XF that does not exist is refused.
    b.Number(5, 5, 1, 400);
    xls_read_cell_info info(XLS_READ_FORMAT);
    EXPECT_EQ(xls_read_cell(b.sheet, 5, 5, &info, nullptr), kErrFailed);
}

TEST_P(XlsCellsModes, StoringACellAgainReplacesItAndTheUsedRangeGrows) {
    Book b(GetParam());
    // Filled with nines so that the zeros expected for an empty sheet must have been written by
    // the call.
    xls_orange r{9, 9, 9, 9};
    ASSERT_EQ(xls_sheet_dimensions(b.sheet, &r), 0u);
    EXPECT_EQ(r.last_row, 0);
    EXPECT_EQ(r.last_col, 0);
    b.Number(4, 7, 1);
    b.Number(2, 30, 2);
    // Same position as the first store, so the value changes from 1 to 3 and the cell count stays
    // at 2.
    b.Number(4, 7, 3);
    EXPECT_EQ(gdw_cell_cache_count(xls_sheet_cell_info_array(b.sheet)), 2u);
    ASSERT_EQ(xls_sheet_dimensions(b.sheet, &r), 0u);
    // The range starts at 0,0 although the smallest column stored is 2 and the smallest row 7. The
    // two ends are taken separately: row 30 comes from the cell at (2,30), column 4 from the one
    // at (4,7).
    EXPECT_EQ(r.first_row, 0);
    EXPECT_EQ(r.first_col, 0);
    EXPECT_EQ(r.last_row, 30);
    EXPECT_EQ(r.last_col, 4);
    auto_value_t c;
    ASSERT_EQ(xls_get_cell_value(b.sheet, 4, 7, &c), 0u);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->value.basic.number, 3);
    xls_value_t v;
    xls_value_long(&v, 1);
    // Columns run from 0 to 255 and rows from 0 to 65535, so these are the first values past each
    // end.
    EXPECT_EQ(xls_sheet_store_cell(b.sheet, 256, 0, 15, &v), kErrBadArgument);
    EXPECT_EQ(xls_sheet_store_cell(b.sheet, 0, 65536, 15, &v), kErrBadArgument);
}

INSTANTIATE_TEST_SUITE_P(Both, XlsCellsModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Paging" : "Plain"; });

TEST(XlsCells, EffectiveFormatTakesFromTheParentWhatTheCellLeavesOpen) {
    Book b(false);
    // Style 16: bold font 6, number format 10, centred; its used flags clear (it gives all).
    biff_xf style{};
    style.font = 6;
    style.format = 10;
    style.align = 2;
    style.border1 = 0x1111;
    // The parent's index sits above the low four bits of type_prot, which hold flags such as STYLE
    // and LOCKED; hence the shift by 4.
    style.type_prot = uint16_t(XLS_XF_STYLE | XLS_XF_LOCKED | (kXlsXfNoParent << 4));
    uint16_t styleXf = b.Xf(style);
    // A style that keeps its number format to itself (flag set).
    biff_xf keeps = style;
    // In a style a set flag holds the attribute back, the reverse of a cell XF, where a set flag
    // marks it as the XF's own.
    keeps.used = XLS_XF_USED_FORMAT;
    uint16_t keepsXf = b.Xf(keeps);
    // A cell XF parent gives what its flags set.
    biff_xf cellParent = style;
    // Leaving out the STYLE bit turns the copy into a cell XF. It still holds format 10 and
    // alignment 2, but with only the font flag set, only font 6 passes to a child.
    cellParent.type_prot = uint16_t(XLS_XF_LOCKED | (kXlsXfNoParent << 4));
    cellParent.used = XLS_XF_USED_FONT;
    uint16_t cellParentXf = b.Xf(cellParent);

    struct Case {
        const char* name;
        uint16_t parent;
        uint8_t ownUsed;
        uint16_t font, format;
        uint8_t align;
    } cases[] = {
        {"style gives all it leaves open", styleXf, 0, 6, 10, 2},
        {"own font flag keeps own font", styleXf, XLS_XF_USED_FONT, 1, 10, 2},
        {"style keeps its format", keepsXf, 0, 6, 0, 2},
        {"cell parent gives what it states", cellParentXf, 0, 6, 0, 0},
    };
    // Each child has font 1, format 0 and alignment 0 of its own, so a 6, 10 or 2 in the result
    // came from the parent. In the second case the child's font flag keeps font 1 while format 10
    // and alignment 2 still come through.
    for (const Case& c : cases) {
        biff_xf xf{};
        xf.font = 1;
        xf.used = c.ownUsed;
        xf.type_prot = uint16_t(c.parent << 4);
        uint16_t index = b.Xf(xf);
        biff_xf out{};
        ASSERT_EQ(xls_get_parent_xf(b.sheet, index, 0, 0, &out), 0u) << c.name;
        EXPECT_EQ(out.font, c.font) << c.name;
        EXPECT_EQ(out.format, c.format) << c.name;
        EXPECT_EQ(out.align, c.align) << c.name;
    }
    // kXlsNoXf takes the column's format; a parent that does not exist is ignored.
    ASSERT_EQ(xls_sheet_set_column_xf(b.sheet, 7, styleXf), 0u);
    biff_xf out{};
    ASSERT_EQ(xls_get_parent_xf(b.sheet, kXlsNoXf, 7, 0, &out), 0u);
    EXPECT_EQ(out.font, 6);
    biff_xf orphan{};
    // 3000 << 4 is 48000, which still fits the 16-bit field, and no XF has that index.
    orphan.type_prot = uint16_t(3000 << 4);
    orphan.font = 9;
    ASSERT_EQ(xls_get_parent_xf(b.sheet, b.Xf(orphan), 0, 0, &out), 0u);
    EXPECT_EQ(out.font, 9);
    // A missing parent is tolerated, but a missing XF for the cell itself is an error.
    EXPECT_EQ(xls_get_parent_xf(b.sheet, 999, 0, 0, &out), kErrFailed);
    EXPECT_EQ(xls_row_or_col_xf(b.sheet, 7, 3), styleXf);
    EXPECT_EQ(xls_row_or_col_xf(b.sheet, 8, 3), kXlsDefaultXf);
}

TEST(XlsCells, NumberFormatsAreFoundOrAdded) {
    Book b(false);
    struct Case {
        const char16_t* text;
        uint16_t index;
    } cases[] = {
        {u"0.00", 2},     // built in
        {u"GENERAL", 0},  // case ignored
        {u"0.000", 164},  // new
        {u"0.000", 164},  // found again
        {u"0.0000", 165}, // the next free one
    };
    // The cases share one workbook and depend on their order: the first "0.000" creates 164, the
    // second finds it, and "0.0000" then gets 165.
    for (const Case& c : cases) {
        uint16_t index = 0xFFFF;
        ASSERT_EQ(xls_find_or_create_number_format(b.wb, U(c.text), &index, nullptr), 0u);
        EXPECT_EQ(index, c.index) << Text(U(c.text)).size();
    }
    EXPECT_EQ(Text(xls_get_number_format(b.wb, 165, nullptr)), u"0.0000");
    // An index with neither a workbook entry nor a built-in text gives null, both above and below
    // 164, where custom formats start.
    EXPECT_EQ(xls_get_number_format(b.wb, 200, nullptr), nullptr);
    EXPECT_EQ(xls_get_number_format(b.wb, 50, nullptr), nullptr);

    // A workbook entry overriding a built-in index hides the built-in text.
    Book o(false);
    ASSERT_EQ(xls_wb_add_number_format(o.wb, 2, U(u"#,##0.000")), 0u);
    // Takes 164, so the "0.00" looked up next, no longer found at index 2, has to be added at 165.
    ASSERT_EQ(xls_wb_add_number_format(o.wb, 164, U(u"@")), 0u);
    uint16_t index = 0;
    ASSERT_EQ(xls_find_or_create_number_format(o.wb, U(u"0.00"), &index, nullptr), 0u);
    EXPECT_EQ(index, 165);
    EXPECT_EQ(Text(xls_get_number_format(o.wb, 2, nullptr)), u"#,##0.000");

    // With a locale, the system long date and time formats become the locale's.
    Book l(false);
    ASSERT_EQ(xls_wb_add_number_format(l.wb, 170, U(u"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy")), 0u);
    xls_locale locale{};
    ASSERT_EQ(xls_init_locale_formats(&locale, OST_LOCALE_GERMANY), 0u);
    // Compares pointers, not text: with a locale the result is the locale's own string, so it must
    // not be used after the locale is gone. Without one the stored text comes back unchanged.
    EXPECT_EQ(xls_get_number_format(l.wb, 170, &locale),
              locale.format_text[XLS_LOCALE_FMT_LONG_DATE]);
    EXPECT_EQ(Text(xls_get_number_format(l.wb, 170, nullptr)),
              u"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy");
}

TEST(XlsCells, UnsupportedCellsAreListedOnce) {
    Book b(false);
    uint32_t count = 9;
    EXPECT_EQ(xls_unsupported_cells(b.wb, &count), nullptr);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(xls_add_unsupported_cell(b.wb, {b.sheet, {3, 4}}), 0u);
    ASSERT_EQ(xls_add_unsupported_cell(b.wb, {b.sheet, {5, 4}}), 0u);
    ASSERT_EQ(xls_add_unsupported_cell(b.wb, {b.sheet, {3, 4}}), 0u);
    const xls_apos_sheet* cells = xls_unsupported_cells(b.wb, &count);
    // An ASSERT, because the next line reads the second entry. Positions here are given row first,
    // unlike the column-first arguments of the cell functions, so {5, 4} is row 5.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(cells[1].pos.row, 5);
    EXPECT_EQ(xls_unsupported_cells(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(XlsCells, APagingWorkbookKeepsItsSwapFileInItsScratchFolderAndRemovesIt) {
    std::string folder;
    {
        Book b(true, 4 * 1024 * 1024);
        // Copied out because the book is gone by the last check, which runs after the inner scope
        // has closed the workbook.
        folder = b.dir.str();
        // A swap file a crashed process left is gone once the folder serves a workbook.
        EXPECT_EQ(testsupport::ListFolder(folder), std::vector<std::string>{"swap_file1"});
        EXPECT_EQ(testsupport::ModeOf(b.dir / "swap_file1"), 0600u);
        // Enough cells to page: under the budget every one still reads back.
        for (uint32_t i = 0; i < 60000; ++i) {
            xls_value_t v;
            if (i % 3)
                xls_value_double(&v, i);
            else
                xls_value_string(&v, Dup(u"t" + std::u16string(1 + i % 5, u'x')));
            ASSERT_EQ(xls_sheet_store_cell(b.sheet, i % 20, i / 20, 15, &v), 0u) << i;
        }
        // Shows that pages really went to the swap file; otherwise the reads below would only test
        // memory.
        EXPECT_GT(b.wb->cells->master->pages_written, 0u);
        // 97 shares no factor with 20, 3 or 5, so the sample moves through all columns, both kinds
        // of value and all text lengths.
        for (uint32_t i = 0; i < 60000; i += 97) {
            // Scoped to the round, so at most one cell is pinned by the loop at a time.
            auto_value_t c;
            ASSERT_EQ(xls_get_cell_value(b.sheet, i % 20, i / 20, &c), 0u);
            ASSERT_TRUE(c);
            if (i % 3)
                EXPECT_EQ(c->value.basic.number, i);
            else
                EXPECT_EQ(Text(c->value.basic.string).size(), 2u + i % 5);
        }
        // The peak covers the fill as well as the reads, so the budget must have held throughout.
        EXPECT_LE(b.bm.peak, b.bm.budget);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/swap_file1"));
}

TEST(XlsCells, OnlyAPagingWorkbookMakesASwapFileAndRegistersItsHook) {
    {
        // Closed before the paging book opens. The hook is global, so the null check below also
        // needs every earlier paging workbook to have been closed.
        Book plain(false);
        EXPECT_TRUE(testsupport::ListFolder(plain.dir.str()).empty());
        EXPECT_EQ(plain.wb->cells->master, nullptr);
        EXPECT_EQ(memory_event_global_get(), nullptr);
    }
    memory_event_global_t* hook = nullptr;
    {
        Book paged(true);
        hook = memory_event_global_get();
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->master, paged.wb->cells->master);
        // A second sheet shares the workbook's master.
        xls_sheet_t* second = nullptr;
        ASSERT_EQ(xls_wb_add_sheet(paged.wb, U(u"Sheet2"), &second), 0u);
        // The hook knows a single master, so all sheets of the workbook must page through the same
        // one.
        EXPECT_EQ(second->cells.master, paged.sheet->cells.master);
    }
    EXPECT_EQ(memory_event_global_get(), nullptr);
}

TEST(XlsCells, AStaleSwapFileIsRemovedWhenTheFolderNextServesAWorkbook) {
    testsupport::ScopedDir dir;
    // The name differs from the swap_file1 the new workbook creates, so the old file has to be
    // deleted, not just overwritten.
    testsupport::WriteAll(dir / "swap_file3", std::vector<uint8_t>{'o', 'l', 'd'});
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
    // cell_paging is left as the new configuration has it; the swap file expected below shows that
    // paging is on by default.
    gdw_config_set_active_configuration(config);
    xls_pool pool{};
    ASSERT_EQ(gdw_os_get_mem(&pool.mem), 0u);
    const std::string path = dir.str();
    std::u16string folder(path.begin(), path.end());
    pool.temp_folder = U(folder.c_str());
    xls_file* wb = nullptr;
    ASSERT_EQ(xls_wb_create(&pool, &wb), 0u);
    xls_sheet_t* sheet = nullptr;
    ASSERT_EQ(xls_wb_add_sheet(wb, nullptr, &sheet), 0u);
    // An exact listing checks two things at once: swap_file3 is gone and the new file is there.
    EXPECT_EQ(testsupport::ListFolder(dir.str()), std::vector<std::string>{"swap_file1"});
    xls_close(wb);
    EXPECT_TRUE(testsupport::ListFolder(dir.str()).empty());
    // Released after the workbook is closed, the same order as in Book's destructor.
    gdw_config_release_configuration(&config);
}

} // namespace

} // namespace test_xls_cells
