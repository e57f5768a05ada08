// The module handle: creation and release, the locale calls, the call scope and the swap file
// of the open.
#include "sheet/core/base/config.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/engine/gdw-file.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <string>

namespace test_gdw_file {

namespace {

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

struct Handle {
    testsupport::ScopedDir dir;
    std::u16string folder = Wide(dir.str());
    gdw_file* h = nullptr;
    Handle() { EXPECT_EQ(kResultOk, gdw_get_file_instance(nullptr, W(folder), &h)); }
    ~Handle() {
        gdw_release_file_instance(&h);
        EXPECT_EQ(nullptr, h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

TEST(GdwFile, NewHandleHasItsDefaults) {
    const uint32_t before = gdw_live_file_instances();
    {
        Handle handle;
        gdw_file* h = handle.h;
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(before + 1, gdw_live_file_instances());
        EXPECT_EQ(72, h->dpi);
        ASSERT_NE(nullptr, h->locale);
        ASSERT_NE(nullptr, h->config);
        EXPECT_EQ(1, h->config->cell_paging);
        EXPECT_EQ(kGdwDefaultCellBudget, h->budget.budget);
        EXPECT_EQ(size_t(32) << 20, h->budget.budget);
        EXPECT_EQ(handle.folder, std::u16string(reinterpret_cast<char16_t*>(h->temp_folder)));
        EXPECT_EQ(nullptr, h->workbook);
    }
    EXPECT_EQ(before, gdw_live_file_instances());
    EXPECT_EQ(kErrMissingObject, gdw_get_file_instance(nullptr, nullptr, nullptr));
}

TEST(GdwFile, FontPathIsKeptInUtf8) {
    gdw_file* h = nullptr;
    const std::u16string path = u"/fonts/\u00e9";
    ASSERT_EQ(kResultOk, gdw_get_file_instance(W(path), nullptr, &h));
    EXPECT_STREQ("/fonts/\xC3\xA9", h->font_path);
    gdw_release_file_instance(&h);
}

TEST(GdwFile, LocaleTypes) {
    Handle handle;
    struct Case {
        uint32_t type;
        ResultCode rc;
    };
    for (const Case& c :
         {Case{0, kResultOk}, Case{3, kResultOk}, Case{9, kResultOk}, Case{10, kErrBadArgument}})
        EXPECT_EQ(c.rc, gdw_locale_set(handle.h, c.type)) << c.type;
    EXPECT_EQ(kErrMissingObject, gdw_locale_set(nullptr, 0));
    EXPECT_EQ(kErrMissingObject, gdw_locale_load_overlay_string_file(handle.h, nullptr));
    const std::u16string missing = handle.folder + u"/none.xml";
    EXPECT_NE(kResultOk, gdw_locale_load_overlay_string_file(handle.h, W(missing)));
}

TEST(GdwFile, OverlayOfAnotherComponentLeavesTheLocale) {
    Handle handle;
    const std::string path = handle.dir / "pgw.xml";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<localization component=\"pgw\" locale=\"de_DE\"></localization>\n";
    testsupport::WriteAll(path, std::vector<uint8_t>(xml.begin(), xml.end()));
    uint16_t* names0 = handle.h->locale->sheet_names[0];
    EXPECT_EQ(kResultOk, gdw_locale_load_overlay_string_file(handle.h, W(Wide(path))));
    EXPECT_EQ(names0, handle.h->locale->sheet_names[0]);
}

TEST(GdwFile, CallScopeClearsWorkbookAndConfigurationOnEveryWayOut) {
    Handle handle;
    xls_file* fake = reinterpret_cast<xls_file*>(&handle);
    handle.h->workbook = fake;
    auto call = [&](bool fail) -> ResultCode {
        GdwCallScope scope(handle.h);
        EXPECT_EQ(fake, gdw_get_current_wb());
        EXPECT_EQ(handle.h->config, gdw_config_get_active_configuration());
        if (fail)
            return kErrFailed;
        return kResultOk;
    };
    // Even what an outer caller left set is cleared.
    gdw_set_current_wb(fake);
    for (bool fail : {false, true}) {
        (void)call(fail); // the scope, not the result, is under test
        EXPECT_EQ(nullptr, gdw_get_current_wb());
        EXPECT_EQ(nullptr, gdw_config_get_active_configuration());
    }
    handle.h->workbook = nullptr;
}

TEST(GdwFile, SwapFileTakesTheFirstFreeNumberOwnerOnly) {
    Handle handle;
    // Another document's swap file: neither opened nor removed.
    const std::string taken = handle.dir / "swap_file1";
    const std::vector<uint8_t> content = {1, 2, 3};
    testsupport::WriteAll(taken, content);
    {
        GdwCallScope scope(handle.h);
        ASSERT_EQ(kResultOk, gdw_open_swap_file(handle.h));
    }
    const std::string mine = handle.dir / "swap_file2";
    ASSERT_TRUE(std::filesystem::exists(mine));
    struct stat st {};
    ASSERT_EQ(0, ::stat(mine.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ(content, testsupport::ReadAll(taken));
    EXPECT_EQ(&handle.h->swap_io, handle.h->pool.swap_io);
    gdw_close_swap_file(handle.h);
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(taken));
    // Without paging nothing is made.
    handle.h->config->cell_paging = 0;
    {
        GdwCallScope scope(handle.h);
        ASSERT_EQ(kResultOk, gdw_open_swap_file(handle.h));
    }
    EXPECT_EQ(nullptr, handle.h->swap);
}

TEST(GdwFile, NewWorkbookPagesIntoTheHandlesSwapFileUnderItsBudget) {
    Handle handle;
    ASSERT_EQ(kResultOk, gdw_file_new_workbook(handle.h));
    EXPECT_EQ(nullptr, gdw_get_current_wb());
    EXPECT_EQ(nullptr, gdw_config_get_active_configuration());
    ASSERT_NE(nullptr, handle.h->workbook);
    EXPECT_EQ(3u, gdw_sheet_count(handle.h->workbook));
    gdw_wb_cache_t* cache = gdw_cache_wb_get(handle.h->workbook);
    ASSERT_NE(nullptr, cache->master);
    ASSERT_NE(nullptr, cache->swap);
    // The budget callbacks page out through the workbook's master.
    ASSERT_NE(nullptr, handle.h->budget.hook);
    EXPECT_EQ(cache->master, handle.h->budget.hook->master);
    EXPECT_TRUE(std::filesystem::exists(handle.dir / "swap_file1"));
    EXPECT_EQ(kErrFailed, gdw_file_new_workbook(handle.h));
    gdw_file_close_workbook(handle.h);
    EXPECT_EQ(nullptr, handle.h->workbook);
    EXPECT_FALSE(std::filesystem::exists(handle.dir / "swap_file1"));
    EXPECT_EQ(nullptr, memory_event_global_get());
    // And again in the same handle.
    ASSERT_EQ(kResultOk, gdw_file_new_workbook(handle.h));
}

// Typing through a handle: each call in its own scope, as the module interface makes them.
struct Typist {
    gdw_file* h;
    xls_sheet_t* sheet(uint32_t i = 0) { return gdw_sheet_handle(h->workbook, i); }
    ResultCode Type(uint32_t col, uint32_t row, const std::u16string& text, uint32_t si = 0) {
        GdwCallScope scope(h);
        // Typing reads the text against the cell's current format.
        xls_read_cell_info current(XLS_READ_FORMAT);
        OSTX_TRY(gdw_read_cell(sheet(si), col, row, &current, h->locale));
        xls_autoformat_result result;
        OSTX_TRY(xls_autoformat_edit_string(sheet(si), int32_t(col), int32_t(row),
                                            current.format_text, W(text), int32_t(text.size()),
                                            h->locale, &result, nullptr));
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        info.value = result.value;
        xls_value_empty(&result.value);
        if (result.format) {
            info.flags |= XLS_WRITE_NUMFMT;
            info.numfmt = result.format;
        }
        const ResultCode rc = gdw_write_cell(sheet(si), col, row, &info, h->locale);
        xls_free_value(&info.value);
        xls_autoformat_result_free(&result);
        return rc;
    }
    // Display text and formula-bar text.
    std::pair<std::string, std::string> Show(uint32_t col, uint32_t row) {
        GdwCallScope scope(h);
        xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
        EXPECT_EQ(kResultOk, gdw_read_cell(sheet(), col, row, &info, h->locale));
        if (!info.value)
            return {"none", "none"};
        xls_format_cell_params p{};
        p.value = &info.value->value;
        p.format = info.format_text;
        p.locale = h->locale;
        EXPECT_EQ(kResultOk, xls_format_cell(&p));
        xls_formula_bar_params b{};
        b.sheet = sheet();
        b.row = int32_t(row);
        b.col = int32_t(col);
        b.value = &info.value->value;
        b.format = info.format_text;
        b.locale = h->locale;
        EXPECT_EQ(kResultOk, xls_create_formula_bar_str(&b, false));
        auto narrow = [](const uint16_t* t) {
            std::string out;
            for (; t && *t; ++t)
                out += char(*t);
            return out;
        };
        std::pair<std::string, std::string> out{narrow(p.text), narrow(b.text)};
        std::free(p.text);
        std::free(b.text);
        return out;
    }
};

void MainRoad(Handle& handle, bool squeeze) {
    Typist t{handle.h};
    ASSERT_EQ(kResultOk, gdw_file_new_workbook(handle.h));
    if (squeeze) {
        // Three pages of other cells, then a budget that keeps two pages in memory.
        for (uint32_t i = 0; i < 3 * kGdwCellsPerPage; ++i)
            ASSERT_EQ(kResultOk, t.Type(100 + i / 60000, i % 60000, u"5", 2));
        gdw_wb_cache_t* cache = gdw_cache_wb_get(handle.h->workbook);
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(cache->master, &in, nullptr);
        const size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
        // Beside the two pages, room for what is not cells (formats, the formula's list).
        handle.h->budget.budget =
            (in > 2 ? handle.h->budget.held - size_t(in - 2) * page : handle.h->budget.held) +
            40 * 1024;
        GdwCallScope scope(handle.h);
        for (uint32_t i = 2; i < in; ++i)
            ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(cache->master));
    }
    ASSERT_EQ(kResultOk, t.Type(0, 0, u"$1.00"));
    ASSERT_EQ(kResultOk, t.Type(0, 1, u"2"));
    ASSERT_EQ(kResultOk, t.Type(0, 2, u"=(A1+A2)*2"));
    // Stored, computed and shown through the format its first operand implies.
    EXPECT_EQ(std::make_pair(std::string("$6.00"), std::string("=(A1+A2)*2")), t.Show(0, 2));
    // A new value keeps the cell's format and recalculates the formula.
    ASSERT_EQ(kResultOk, t.Type(0, 0, u"4"));
    EXPECT_EQ(std::make_pair(std::string("$12.00"), std::string("=(A1+A2)*2")), t.Show(0, 2));
    EXPECT_EQ(kErrCircularReference, t.Type(0, 0, u"=A1+1"));
    EXPECT_EQ(std::make_pair(std::string("$4.00"), std::string("4")), t.Show(0, 0));
    EXPECT_EQ(nullptr, gdw_get_current_wb());
    EXPECT_EQ(nullptr, gdw_config_get_active_configuration());
    gdw_file_close_workbook(handle.h);
}

// Room made in a full cell budget for memory taken beside it: pages go out, least recently used
// first, until the budget has the bytes asked for beside the cells' records and what they own, or
// no page is left in memory; each cell then reads back as it stood.
TEST(GdwFile, MakeRoomSendsPagesOutUntilTheBudgetHasTheBytesToSpare) {
    Handle handle;
    EXPECT_EQ(kErrMissingObject, gdw_file_make_room(nullptr, 1));
    EXPECT_EQ(kResultOk, gdw_file_make_room(handle.h, 1)); // no workbook: nothing to do
    Typist t{handle.h};
    ASSERT_EQ(kResultOk, gdw_file_new_workbook(handle.h));
    constexpr uint32_t kCells = 6 * kGdwCellsPerPage;
    // Numbers, and formulas, whose parsed expressions the budget counts beside the records.
    const auto typed = [](uint32_t i) {
        return i % 2 ? "=" + std::to_string(i % 7) + "*3" : std::to_string(i % 10);
    };
    const auto shown = [](uint32_t i) { return std::to_string(i % 2 ? i % 7 * 3 : i % 10); };
    for (uint32_t i = 0; i < kCells; ++i)
        ASSERT_EQ(kResultOk, t.Type(i % 4, i / 4, Wide(typed(i))));
    gdw_cell_cache_master_t* master = gdw_cache_wb_get(handle.h->workbook)->master;
    const gdw_budget_mem_t& bm = handle.h->budget;
    const auto taken = [&] { return bm.held + master->payload; };
    const auto resident = [&] {
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(master, &in, nullptr);
        return in;
    };
    // Every page out and back: the expressions read back count beside the records.
    ASSERT_EQ(kResultOk, gdw_file_make_room(handle.h, SIZE_MAX));
    EXPECT_EQ(0u, resident());
    for (uint32_t i = 0; i < kCells; ++i)
        ASSERT_EQ(shown(i), t.Show(i % 4, i / 4).first) << i;
    ASSERT_GT(master->payload, 0u);
    const size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
    struct Case {
        const char* name;
        size_t bytes;
    };
    const Case cases[] = {
        {"nothing", 0},
        {"a few bytes", 100},
        {"two pages' records", 2 * page},
        {"more than the whole budget", 64 * page},
    };
    for (const Case& c : cases) {
        // The budget as full as the cells leave it, every page back in memory.
        for (uint32_t i = 0; i < kCells; ++i)
            ASSERT_EQ(shown(i), t.Show(i % 4, i / 4).first) << i;
        handle.h->budget.budget = taken();
        const uint32_t before = resident();
        ASSERT_EQ(kResultOk, gdw_file_make_room(handle.h, c.bytes)) << c.name;
        if (resident() > 0) {
            EXPECT_LE(taken(), bm.budget) << c.name;
            EXPECT_GE(bm.budget - taken(), c.bytes) << c.name;
        }
        if (c.bytes == 0) {
            EXPECT_EQ(before, resident()) << c.name;
        } else if (c.bytes > bm.budget) {
            EXPECT_EQ(0u, resident()) << c.name;
        } else {
            EXPECT_LT(resident(), before) << c.name;
            EXPECT_GT(resident(), 0u) << c.name;
        }
        handle.h->budget.budget = 0;
        for (uint32_t i = 0; i < kCells; ++i)
            EXPECT_EQ(shown(i), t.Show(i % 4, i / 4).first) << c.name << ": cell " << i;
    }
    gdw_file_close_workbook(handle.h);
}

// A scratch disk with no room left (full, or the user's quota spent) stops the cells' paging: the
// edit that needs a page written is refused as a full disk, never as a lack of memory, and once
// there is room again the same edit goes in and every cell typed reads back.
TEST(GdwFile, AFullScratchDiskIsToldAsAFullDiskNotAsMemory) {
    for (int err : {ENOSPC, EDQUOT}) {
        SCOPED_TRACE(err);
        Handle handle;
        Typist t{handle.h};
        ASSERT_EQ(kResultOk, gdw_file_new_workbook(handle.h));
        // Three pages of cells, then a budget that keeps two pages in memory.
        constexpr uint32_t kFirst = 3 * kGdwCellsPerPage;
        const auto digit = [](uint32_t i) { return std::u16string(1, char16_t(u'0' + i % 10)); };
        for (uint32_t i = 0; i < kFirst; ++i)
            ASSERT_EQ(kResultOk, t.Type(1, i, digit(i)));
        gdw_wb_cache_t* cache = gdw_cache_wb_get(handle.h->workbook);
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(cache->master, &in, nullptr);
        const size_t page = size_t(kGdwCellsPerPage) * sizeof(xls_cell_t);
        handle.h->budget.budget =
            (in > 2 ? handle.h->budget.held - size_t(in - 2) * page : handle.h->budget.held) +
            40 * 1024;
        // New cells need new pages, and old ones must go out for them: the swap file takes
        // what it can hold in memory, then has to write.
        uint32_t typed = 0;
        ResultCode rc = kResultOk;
        {
            testsupport::FaultyIo full;
            full.failWritesAfter = 0;
            full.writeErrno = err;
            testsupport::IoScope scope(&full);
            for (; typed < 1000 * kGdwCellsPerPage; ++typed) {
                rc = t.Type(2, typed, digit(typed));
                if (rc != kResultOk)
                    break;
            }
        }
        EXPECT_EQ(kErrFileDiskFull, rc);
        // Any other allocation refused meanwhile is told as the full disk too.
        EXPECT_EQ(kErrFileDiskFull, gdw_file_failure_cause(handle.h, kErrNoMemory));
        EXPECT_EQ(kErrFailed, gdw_file_failure_cause(handle.h, kErrFailed));
        ASSERT_EQ(kResultOk, t.Type(2, typed, digit(typed)));
        for (uint32_t i = 0; i < kFirst; i += 7)
            ASSERT_EQ(std::string(1, char('0' + i % 10)), t.Show(1, i).first) << i;
        for (uint32_t i = 0; i <= typed; i += 7)
            ASSERT_EQ(std::string(1, char('0' + i % 10)), t.Show(2, i).first) << i;
        // Pages written again: memory refused now is memory.
        EXPECT_EQ(kErrNoMemory, gdw_file_failure_cause(handle.h, kErrNoMemory));
        gdw_file_close_workbook(handle.h);
    }
}

TEST(GdwFile, MainRoadThroughTheHandle) {
    Handle handle;
    MainRoad(handle, false);
}

TEST(GdwFile, MainRoadWithTwoPagesInMemory) {
    Handle handle;
    MainRoad(handle, true);
}

} // namespace

} // namespace test_gdw_file
