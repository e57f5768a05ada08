// Rows, column runs, the engine's limits, pane, selection and protection of a package sheet.
#include "sheet/core/base/config.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xlx-file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A round height keeps the expected offsets easy to follow: with no other heights set, row 7
// starts at 7 * 300 = 2100.
constexpr uint32_t kDefHeight = 300;
// This width counts characters. The width calls take characters times the sheet's char_width_unit,
// so the tests multiply by unit before they compare.
constexpr uint32_t kDefChars = 8;

// A new book's first sheet with a default row height and column width.
struct Sheet {
    gdw_file_configuration* config = nullptr;
    xls_pool pool{};
    xls_file* wb = nullptr;
    xls_sheet_t* sheet = nullptr;
    uint32_t unit = 0;

    // The configuration is filled in and made active before the workbook is created, so the
    // workbook is built with cell_paging already 0. The default row height goes through its
    // setter, while the default column width is written straight into the sheet model. The unit is
    // read last and kept for the width sums.
    Sheet() {
        EXPECT_EQ(kResultOk, gdw_config_get_new_configuration(&config));
        config->cell_paging = 0;
        gdw_config_set_active_configuration(config);
        EXPECT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
        EXPECT_EQ(kResultOk, gdw_xlx_create(&pool, nullptr, &wb));
        sheet = gdw_sheet_handle(wb, 0);
        EXPECT_EQ(kResultOk, gdw_set_sheet_default_row_height(sheet, kDefHeight));
        gdw_sheet(sheet)->default_col_width = kDefChars;
        unit = gdw_sheet(sheet)->char_width_unit;
    }
    // The workbook is closed while its configuration is still active. The active configuration is
    // then cleared before the release, so the library is not left pointing at a released one.
    ~Sheet() {
        gdw_xlx_close(&wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&config);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    // The null argument skips the height, as only the offset is wanted. A failed call is reported
    // by EXPECT and the method returns the initial 0, since ASSERT cannot be used in a function
    // that returns a value.
    uint32_t Offset(uint32_t row) {
        uint32_t offset = 0;
        EXPECT_EQ(kResultOk, gdw_sheet_get_row_height(sheet, row, nullptr, &offset));
        return offset;
    }
    uint32_t Height(uint32_t row) {
        uint32_t height = 0;
        EXPECT_EQ(kResultOk, gdw_sheet_get_row_height(sheet, row, &height, nullptr));
        return height;
    }
    // The column runs as "first-last" texts ("5" for a single column).
    std::vector<std::string> Runs() {
        std::vector<std::string> out;
        // The array belongs to the sheet's cache and is not freed here. The texts are copies, so a
        // list taken earlier stays valid after later width changes.
        xls_array* runs = gdw_cache_col_infos(sheet, nullptr);
        for (uint32_t i = 0; i < runs->count; ++i) {
            auto* run = static_cast<gdw_col_info_t*>(xls_array_access(runs, i));
            out.push_back(run->first == run->last
                              ? std::to_string(run->first)
                              : std::to_string(run->first) + "-" + std::to_string(run->last));
        }
        return out;
    }
    // Gives columns 3 to 8 the same width, one call per column, so a single run "3-8" afterwards
    // means that neighbours of equal width were joined. An ASSERT that fails in here ends this
    // helper and not the calling test.
    void Run38(double chars) {
        for (uint32_t c = 3; c <= 8; ++c)
            ASSERT_EQ(kResultOk, gdw_sheet_set_col_width(sheet, c, chars * unit));
    }
};

TEST(WbRowsCols, RowOffsetsSumTheVisibleHeightsAbove) {
    Sheet s;
    // These rows have no records yet, so the offset is simply row times 300. The last row gives
    // 65535 * 300 = 19660500, which fits in 32 bits.
    for (uint32_t row : {0u, 1u, 7u, 65535u})
        EXPECT_EQ(row * kDefHeight, s.Offset(row)) << row;
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(s.sheet, 2, 500, true));
    ASSERT_EQ(kResultOk, gdw_sheet_hide_row(s.sheet, 4, true));
    struct Case {
        uint32_t row, height, offset;
    };
    // With row 2 at 500 and row 4 hidden, row 2 starts at 600, row 3 at 1100 and row 4 at 1400.
    // Row 4 adds nothing, so row 5 also starts at 1400 and row 6 at 1700.
    const Case cases[] = {
        {2, 500, 2 * kDefHeight},
        {3, kDefHeight, 2 * kDefHeight + 500},
        {4, 0, 3 * kDefHeight + 500},
        {5, kDefHeight, 3 * kDefHeight + 500},
        {6, kDefHeight, 4 * kDefHeight + 500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.height, s.Height(c.row)) << c.row;
        EXPECT_EQ(c.offset, s.Offset(c.row)) << c.row;
    }
    // Rows found by position agree with the offsets, hidden rows being skipped.
    struct Find {
        uint32_t offset, row;
    };
    // The pairs sit on the edges of rows. Row 2 covers 600 to 1099, so 1100 is already row 3, and
    // 1400 gives row 5 because the hidden row 4 has no height. The last offset is the start of row
    // 65535: the taller row adds 200 and the hidden one takes away 300, which leaves 300 * 65535 -
    // 100.
    const Find finds[] = {{0, 0},    {299, 0},  {300, 1},
                          {600, 2},  {1099, 2}, {1100, 3},
                          {1400, 5}, {1700, 6}, {300 * 65535 - 100, 65535}};
    for (const Find& f : finds) {
        uint32_t row = 0;
        ASSERT_EQ(kResultOk, gdw_sheet_find_row(s.sheet, f.offset, &row));
        EXPECT_EQ(f.row, row) << f.offset;
    }
}

TEST(WbRowsCols, RowFlagsAndReturningToTheDefaultHeight) {
    Sheet s;
    bool flag = false;
    ASSERT_EQ(kResultOk, gdw_sheet_row_uses_default_height(s.sheet, 3, &flag));
    EXPECT_TRUE(flag);
    // The row is hidden first so that the height set next has something to undo; the flag read
    // afterwards must be false.
    ASSERT_EQ(kResultOk, gdw_sheet_hide_row(s.sheet, 3, true));
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(s.sheet, 3, 480, true));
    ASSERT_EQ(kResultOk, gdw_sheet_is_row_hidden(s.sheet, 3, &flag));
    EXPECT_FALSE(flag) << "setting a height shows the row";
    ASSERT_EQ(kResultOk, gdw_sheet_row_height_is_hard(s.sheet, 3, &flag));
    EXPECT_TRUE(flag);
    // kGdwRowDefaultHeight is a request and not a height. It drops the row's own 480, so the row
    // reads 300 again, is no longer hard and counts as using the default, even though true is
    // passed for the last argument.
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(s.sheet, 3, kGdwRowDefaultHeight, true));
    EXPECT_EQ(kDefHeight, s.Height(3));
    ASSERT_EQ(kResultOk, gdw_sheet_row_height_is_hard(s.sheet, 3, &flag));
    EXPECT_FALSE(flag);
    ASSERT_EQ(kResultOk, gdw_sheet_row_uses_default_height(s.sheet, 3, &flag));
    EXPECT_TRUE(flag);
    // Showing a row without a record makes none.
    ASSERT_EQ(kResultOk, gdw_sheet_hide_row(s.sheet, 9, false));
    uint32_t def = 0;
    // The one record is row 3's. Going back to the default height does not remove it, and the call
    // for row 9 added none.
    EXPECT_EQ(1u, gdw_cache_row_infos(s.sheet, &def)->count);
    EXPECT_EQ(kDefHeight, def);
}

TEST(WbRowsCols, ColumnRunsSplitAndExtend) {
    Sheet s;
    s.Run38(12);
    EXPECT_EQ((std::vector<std::string>{"3-8"}), s.Runs());
    // Hiding a column inside a run cuts it in three, because the hidden column can no longer share
    // a record with its neighbours.
    ASSERT_EQ(kResultOk, gdw_sheet_hide_col(s.sheet, 5, true));
    EXPECT_EQ((std::vector<std::string>{"3-4", "5", "6-8"}), s.Runs());
    ASSERT_EQ(kResultOk, gdw_sheet_hide_col(s.sheet, 5, false));
    // Once shown, column 5 joins the run on its left but not the one on its right, although all
    // the widths are equal again. Code that walks the runs must therefore not assume that
    // neighbouring runs differ.
    EXPECT_EQ((std::vector<std::string>{"3-5", "6-8"}), s.Runs());
    ASSERT_EQ(kResultOk, gdw_sheet_set_col_width(s.sheet, 9, 12.0 * s.unit));
    // Column 9 had no record. Given the width of the run that ends at 8, it extends that run to
    // "6-9" and makes no new one.
    EXPECT_EQ((std::vector<std::string>{"3-5", "6-9"}), s.Runs());
    ASSERT_EQ(kResultOk, gdw_sheet_set_col_width(s.sheet, 3, 4.0 * s.unit));
    // Changing the first column of a run splits off one piece only: "3-5" becomes "3" and "4-5",
    // and "6-9" is left alone.
    EXPECT_EQ((std::vector<std::string>{"3", "4-5", "6-9"}), s.Runs());
}

TEST(WbRowsCols, ColumnGeometry) {
    Sheet s;
    const double def = double(kDefChars) * s.unit;
    s.Run38(12);
    ASSERT_EQ(kResultOk, gdw_sheet_hide_col(s.sheet, 5, true));
    struct Case {
        uint32_t col;
        double width;
        double offset;
    };
    const double w = 12.0 * s.unit;
    // Counted in units, the default is 8 and w is 12. Column 3 starts at 24, column 5 at 48, and
    // column 6 also at 48 because 5 is hidden. Column 9 has three default columns and five wide
    // ones (3, 4, 6, 7, 8) before it, so it starts at 24 + 60 = 84, and column 10 at 92.
    const Case cases[] = {
        {0, def, 0},
        {3, w, 3 * def},
        {4, w, 3 * def + w},
        {5, 0, 3 * def + 2 * w},
        {6, w, 3 * def + 2 * w},
        {9, def, 3 * def + 5 * w},
        {10, def, 4 * def + 5 * w},
    };
    for (const Case& c : cases) {
        // No column has a width of -1, so a call that returned without writing the width would
        // fail the comparison, even for the hidden column whose width is 0.
        double width = -1;
        uint32_t offset = 0, right = 0;
        ASSERT_EQ(kResultOk, gdw_sheet_get_col_width(s.sheet, c.col, &offset, &width, &right));
        EXPECT_DOUBLE_EQ(c.width, width) << c.col;
        EXPECT_EQ(uint32_t(c.offset), offset) << c.col;
        EXPECT_EQ(uint32_t(c.offset + c.width), right) << c.col;
    }
    bool hidden = false;
    ASSERT_EQ(kResultOk, gdw_sheet_is_col_hidden(s.sheet, 5, &hidden));
    EXPECT_TRUE(hidden);
    // Widths are capped at 255 characters' worth.
    ASSERT_EQ(kResultOk, gdw_sheet_set_col_width(s.sheet, 20, 1000.0 * s.unit));
    double width = 0;
    ASSERT_EQ(kResultOk, gdw_sheet_get_col_width(s.sheet, 20, nullptr, &width, nullptr));
    EXPECT_DOUBLE_EQ(255.0 * s.unit, width);
}

TEST(WbRowsCols, RowFormatBeatsColumnFormat) {
    Sheet s;
    ASSERT_EQ(kResultOk, gdw_sheet_set_col_xf(s.sheet, 2, 7));
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_xf(s.sheet, 4, 9));
    struct Case {
        uint32_t col, row, xf;
    };
    // Arguments run column, then row. The cell at column 2, row 4 has both formats and takes the
    // row's 9, and a cell with neither falls back to XF 0.
    for (const Case& c : {Case{2, 0, 7}, Case{2, 4, 9}, Case{0, 4, 9}, Case{0, 0, 0}})
        EXPECT_EQ(c.xf, gdw_get_cell_fallback_xf(s.sheet, c.col, c.row)) << c.col << "," << c.row;
    uint32_t xf = 1;
    // Mind the sense of the return value: it is false when the row has a format of its own and
    // true when it has none. The index is written in both cases, as 9 here and as 0 after the
    // clear.
    EXPECT_FALSE(gdw_get_row_xf(s.sheet, 4, &xf));
    EXPECT_EQ(9u, xf);
    ASSERT_EQ(kResultOk, gdw_clear_row_format(s.sheet, 4));
    EXPECT_TRUE(gdw_get_row_xf(s.sheet, 4, &xf));
    EXPECT_EQ(0u, xf);
    ASSERT_EQ(kResultOk, gdw_clear_column_format(s.sheet, 2));
    EXPECT_EQ(0u, gdw_get_cell_fallback_xf(s.sheet, 2, 4));
}

TEST(WbRowsCols, LimitsPaneSelectionAndProtection) {
    Sheet s;
    uint32_t col = 0, row = 0;
    gdw_sheet_max_dimensions(s.sheet, &col, &row);
    // These are the highest zero-based indices and not counts, so a loop over all columns has to
    // include 255.
    EXPECT_EQ(255u, col);
    EXPECT_EQ(65535u, row);

    // x and y are the pane's split position, and lastCol and lastRow the far corner of the
    // selection made afterwards. setPane is the active pane right after the pane is set, selPane
    // the one after the selection.
    struct PaneCase {
        uint16_t x, y;
        int32_t lastCol, lastRow;
        uint16_t selPane, setPane;
    };
    // The selection's values add up: 1 when x is set and lastCol reaches it, 2 when y is set and
    // lastRow reaches it. With x 4 and y 10, corner (6, 12) gives 3 and corner (2, 12) gives 2.
    // With y 10 alone, row 12 gives 2 and row 9 gives 0. Setting the pane uses other numbers: 3
    // with no split, 2 for y alone, 1 for x alone and 0 for both.
    const PaneCase panes[] = {
        {0, 0, 3, 3, 0, 3}, {0, 10, 3, 12, 2, 2}, {0, 10, 3, 9, 0, 2},
        {4, 0, 6, 2, 1, 1}, {4, 10, 6, 12, 3, 0}, {4, 10, 2, 12, 2, 0},
    };
    for (const PaneCase& p : panes) {
        biff_pane pane{};
        pane.x = p.x;
        pane.y = p.y;
        // The structure goes in with active_pane 0, yet 3, 2 or 1 can come back, so the setter
        // picks the active pane itself from x and y.
        ASSERT_EQ(kResultOk, gdw_sheet_set_pane(s.sheet, &pane));
        ASSERT_EQ(kResultOk, gdw_sheet_get_pane(s.sheet, &pane));
        EXPECT_EQ(p.setPane, pane.active_pane) << p.x << "," << p.y;
        ASSERT_EQ(kResultOk, gdw_sheet_set_sel(s.sheet, 1, 1, p.lastCol, p.lastRow));
        ASSERT_EQ(kResultOk, gdw_sheet_get_pane(s.sheet, &pane));
        EXPECT_EQ(p.selPane, pane.active_pane) << p.x << "," << p.y;
    }
    int32_t fc = 0, fr = 0, lc = 0, lr = 0;
    // The corners are given in reverse on purpose. They come back as given and are not sorted, and
    // the first corner, column 5 and row 9, becomes the active cell.
    ASSERT_EQ(kResultOk, gdw_sheet_set_sel(s.sheet, 5, 9, 2, 3));
    ASSERT_EQ(kResultOk, gdw_sheet_get_sel(s.sheet, &fc, &fr, &lc, &lr));
    EXPECT_EQ((std::vector<int32_t>{5, 9, 2, 3}), (std::vector<int32_t>{fc, fr, lc, lr}));
    EXPECT_EQ(9, gdw_sheet(s.sheet)->sel.active_row);
    EXPECT_EQ(5, gdw_sheet(s.sheet)->sel.active_col);

    int32_t hc = 0, hr = 0;
    ASSERT_EQ(kResultOk, gdw_get_frozen_hidden_area(s.sheet, &hc, &hr));
    // Both variables start at 0, so the -1 must have been written by the call. The last pane set
    // above, x 4 and y 10, is still in place.
    EXPECT_EQ(-1, hc);
    EXPECT_EQ(-1, hr);

    EXPECT_TRUE(gdw_sheet_is_action_permitted(s.sheet, 0x4));
    // Marking an action as protected has no effect until the sheet itself is protected, which is
    // why the same query still passes on the next line.
    gdw_sheet(s.sheet)->protected_actions = 0x4;
    EXPECT_TRUE(gdw_sheet_is_action_permitted(s.sheet, 0x4));
    ASSERT_EQ(kResultOk, gdw_sheet_set_protected(s.sheet, true));
    // A request for several actions is refused as soon as one of its bits is protected: 0x4 blocks
    // the pair, while 0x1 alone passes.
    EXPECT_FALSE(gdw_sheet_is_action_permitted(s.sheet, 0x4 | 0x1));
    EXPECT_TRUE(gdw_sheet_is_action_permitted(s.sheet, 0x1));

    // Arguments run column, then row. Each call can only widen the range, so (4, 2) followed by
    // (1, 7) ends at column 4 and row 7, the larger of each.
    gdw_update_sheet_dimensions(s.sheet, 4, 2);
    gdw_update_sheet_dimensions(s.sheet, 1, 7);
    xls_orange range{};
    ASSERT_EQ(kResultOk, gdw_sheet_dimensions(s.sheet, &range));
    EXPECT_EQ(0, range.first_row); // a new sheet's range starts at A1
    EXPECT_EQ(7, range.last_row);
    EXPECT_EQ(4, range.last_col);
}

TEST(WbRowsCols, SheetAccessorsReachThePackageModelAndRefuseBinarySheets) {
    Sheet s;
    ASSERT_EQ(kResultOk, xls_hide_row(s.sheet, 3, true));
    bool hidden = false;
    ASSERT_EQ(kResultOk, xls_is_row_hidden(s.sheet, 3, &hidden));
    EXPECT_TRUE(hidden);
    ASSERT_EQ(kResultOk, xls_set_col_width(s.sheet, 2, 20.0 * s.unit));
    double width = 0;
    ASSERT_EQ(kResultOk, xls_get_col_width(s.sheet, 2, &width, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(20.0 * s.unit, width);
    const uint16_t name[] = {'N', 'e', 'w', 0};
    ASSERT_EQ(kResultOk, xls_set_sheet_name(s.sheet, name));
    const uint16_t clash[] = {'n', 'E', 'W', 0};
    // "New" and "nEW" differ only in capitals, so the second sheet may not take the name while the
    // first one holds it.
    EXPECT_EQ(kErrSheetNameUsed, xls_set_sheet_name(gdw_sheet_handle(s.wb, 1), clash));
    ASSERT_EQ(kResultOk, xls_set_active_sheet(s.wb, gdw_sheet_handle(s.wb, 2)));
    EXPECT_EQ(gdw_sheet_handle(s.wb, 2), xls_get_active_sheet(s.wb));

    xls_pool pool{};
    ASSERT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    xls_file* binary = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_create(&pool, &binary));
    xls_sheet_t* sheet = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_add_sheet(binary, name, &sheet));
    // A binary workbook made in memory has no ROW records and no WINDOW1 to write; its names
    // live in the sheet list (its own name in other capitals is allowed).
    EXPECT_EQ(kErrNotImplemented, xls_hide_row(sheet, 3, true));
    EXPECT_EQ(kResultOk, xls_set_sheet_name(sheet, clash));
    EXPECT_EQ(kErrNotImplemented, xls_set_active_sheet(binary, sheet));
    // A null sheet gives a different error from a binary one: kErrMissingObject says there is no
    // sheet to ask, kErrNotImplemented that this sheet cannot do it.
    EXPECT_EQ(kErrMissingObject, xls_hide_row(nullptr, 3, true));
    uint32_t col = 0, row = 0;
    xls_sheet_max_dimensions(sheet, &col, &row);
    EXPECT_EQ(255u, col);
    EXPECT_EQ(65535u, row);
    xls_close(binary);
}

} // namespace
