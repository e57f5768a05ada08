// The grid's geometry: twips to pixels at a resolution and zoom, rows and columns placed in
// pixels across hidden ones, hit tests, the scroll position and selections widened over merged
// ranges.
#include "grid-fixture.h"

#include "sheet/core/base/zuv-mem.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdlib>

namespace test_grid_geometry {

namespace {

using namespace gridtest;

TEST(GridConversions, TwipsToPixelsTruncateAndDivideFirstAboveTheLimit) {
    struct Case {
        uint32_t twips, dpi, zoom;
        int32_t pixels;
    };
    const Case cases[] = {
        {20, 72, 100, 1},
        {19, 72, 100, 0},
        {1440, 72, 100, 72},
        {1440, 72, 200, 144},
        {1440, 96, 100, 96},
        {300, 72, 50, 7},
        {999999, 96, 100, 66666},  // multiplied first: 4,799,995 / 72
        {1000019, 96, 100, 66666}, // divided first; multiplying first would give 66,667
        {4000000000u, 96, 400, 1066666666},
        {4294967295u, 72, 100, 214748364},
    };
    for (const Case& c : cases) {
        GDWState s;
        s.dpi_h = s.dpi_v = c.dpi;
        s.zoom_percent = c.zoom;
        EXPECT_EQ(c.pixels, s.horizontal_twips_to_pixels(c.twips)) << c.twips << " " << c.dpi;
        EXPECT_EQ(c.pixels, s.vertical_twips_to_pixels(c.twips)) << c.twips << " " << c.dpi;
    }
    // Each direction uses its own resolution.
    GDWState s;
    s.dpi_h = 144;
    EXPECT_EQ(144, s.horizontal_twips_to_pixels(1440));
    EXPECT_EQ(72, s.vertical_twips_to_pixels(1440));
    EXPECT_EQ(48, s.get_label_col0_width());
}

TEST(GridConversions, PixelsToTwipsAndBack) {
    struct Case {
        int32_t pixels;
        uint32_t dpi, zoom, twips;
    };
    const Case cases[] = {
        {1, 72, 100, 20}, {72, 72, 100, 1440},          {144, 72, 200, 1440},
        {7, 72, 300, 46}, {1000000, 96, 100, 14999040}, {3000000, 72, 50, 119998080},
        {-5, 72, 100, 0},
    };
    for (const Case& c : cases) {
        GDWState s;
        s.dpi_h = s.dpi_v = c.dpi;
        s.zoom_percent = c.zoom;
        EXPECT_EQ(c.twips, s.vertical_pixels_to_twips(c.pixels)) << c.pixels;
        EXPECT_EQ(c.twips, s.horizontal_pixels_to_twips(c.pixels)) << c.pixels;
    }
}

TEST(GridConversions, ZeroZoomAndResolutionAreRefused) {
    GridBook b;
    b.table.set_zoom_percentage(0);
    b.table.set_dpi(0, 96);
    EXPECT_EQ(100u, b.table.state.zoom_percent);
    EXPECT_EQ(72u, b.table.state.dpi_v);
    EXPECT_EQ(20u, b.table.state.vertical_pixels_to_twips(1));
}

TEST(GridGeometry, HeaderSizesAndTotalSize) {
    GridBook b;
    EXPECT_EQ(24, b.table.state.get_label_col0_width());
    EXPECT_EQ(15, b.table.state.get_label_row0_height());
    EXPECT_EQ(256 * 72, b.table.state.total_width);
    EXPECT_EQ(65536 * 15, b.table.state.total_height);
    b.table.set_zoom_percentage(200);
    EXPECT_EQ(48, b.table.state.get_label_col0_width());
    EXPECT_EQ(256 * 144, b.table.state.total_width);
    EXPECT_EQ(65536 * 30, b.table.state.total_height);

    // The header row comes from the first sheet that is not a chart sheet.
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk, xls_sheet_insertnew(b.wb, b.sheet(0), &chart, GDW_SHEET_CHART, nullptr));
    ASSERT_EQ(kResultOk, gdw_set_sheet_default_row_height(b.sheet(1), 400));
    EXPECT_EQ(40, b.table.state.get_label_row0_height()); // zoom 200
}

TEST(GridGeometry, RowsAndColumnsAcrossHiddenOnesAndCellRectangles) {
    GridBook b;
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(kResultOk, xls_hide_row(s, 2, true));
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 4, 600, true));
    ASSERT_EQ(kResultOk, xls_hide_col(s, 1, true));
    ASSERT_EQ(kResultOk, xls_set_col_width(s, 3, 720));
    b.Relayout();
    struct Case {
        int32_t col, row;
        rect_t r;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 72, 15}},  {2, 1, {72, 15, 144, 30}},  {1, 3, {72, 30, 72, 45}},
        {0, 2, {0, 30, 72, 30}}, {3, 4, {144, 45, 180, 75}}, {4, 5, {180, 75, 252, 90}},
        {-1, 5, {0, 0, 0, 0}},   {5, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const rect_t r = b.table.cell_to_coord(c.col, c.row);
        EXPECT_EQ(c.r.left, r.left) << c.col << "," << c.row;
        EXPECT_EQ(c.r.top, r.top) << c.col << "," << c.row;
        EXPECT_EQ(c.r.right, r.right) << c.col << "," << c.row;
        EXPECT_EQ(c.r.bottom, r.bottom) << c.col << "," << c.row;
    }
    // Scrolled, rectangles move with the main pane; the output rectangle's corner adds.
    b.table.move_offset(100, 40);
    b.table.set_rect(10, 20, 409, 219);
    b.table.panes[3].scroll_x = 100;
    b.table.panes[3].scroll_y = 40;
    const rect_t r = b.table.cell_to_coord(4, 5);
    EXPECT_EQ(180 + 10 - 100, r.left);
    EXPECT_EQ(75 + 20 - 40, r.top);
}

TEST(GridGeometry, HitTestsAcrossHiddenRowsAndAtTheLastPixel) {
    GridBook b;
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(kResultOk, xls_hide_row(s, 2, true));
    ASSERT_EQ(kResultOk, xls_hide_col(s, 1, true));
    b.Relayout();
    // pixel_to_cell takes the first column whose left edge is at or right of x: at the boundary
    // that is the hidden column; its rows start from the row search, which passes hidden rows.
    // coord_to_cell answers the cell whose span holds the pixel.
    struct Case {
        int32_t x, y;
        ResultCode rc;
        int32_t col, row;         // pixel_to_cell
        int32_t spanCol, spanRow; // coord_to_cell
    };
    const int32_t lastX = 256 * 72 - 72 - 1, lastY = 65535 * 15 - 1; // a column and row hidden
    const Case cases[] = {
        {0, 0, kResultOk, 0, 0, 0, 0},
        {71, 14, kResultOk, 0, 0, 0, 0},
        {72, 15, kResultOk, 1, 1, 2, 1},
        {73, 16, kResultOk, 2, 1, 2, 1},
        {143, 29, kResultOk, 2, 1, 2, 1},
        {144, 30, kResultOk, 3, 3, 3, 3},
        {145, 31, kResultOk, 3, 3, 3, 3},
        {lastX, lastY, kResultOk, 255, 65535, 255, 65535},
        {lastX + 1, 0, kErrFailed, 0, 0, 256, 0},
        {0, lastY + 1, kErrFailed, 0, 0, 0, 65535},
    };
    for (const Case& c : cases) {
        int32_t col = -1, row = -1;
        EXPECT_EQ(c.rc, b.table.pixel_to_cell(c.x, c.y, &col, &row)) << c.x << "," << c.y;
        if (c.rc == kResultOk) {
            EXPECT_EQ(c.col, col) << c.x << "," << c.y;
            EXPECT_EQ(c.row, row) << c.x << "," << c.y;
        }
        const cell_t cell = b.table.coord_to_cell(c.x, c.y);
        EXPECT_EQ(c.spanCol, cell.col) << c.x << "," << c.y;
        EXPECT_EQ(c.spanRow, cell.row) << c.x << "," << c.y;
    }
    // Left of column A there is no column; past the sheet's last pixel the row search stays on
    // the engine's last row (the package grid has a million rows).
    EXPECT_EQ(256, b.table.coord_to_cell(-3, 0).col);
    EXPECT_EQ(65535, b.table.coord_to_cell(0, lastY + 1000).row);
    uint32_t row = 0;
    ASSERT_EQ(kResultOk, xls_find_row(s, 0xFFFFFFFFu, &row));
    EXPECT_EQ(65535u, row);
}

TEST(GridGeometry, MoveOffsetIsClampedToTheSheet) {
    GridBook b;
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    const int32_t lastX = 256 * 72 - 1, lastY = 65536 * 15 - 1;
    const Case cases[] = {
        {-10, -10, 0, 0},
        {500, 300, 500, 300},
        {1 << 30, 1 << 30, lastX, lastY},
        {-1, lastY + 5, 0, lastY},
    };
    for (const Case& c : cases) {
        b.table.move_offset(c.x, c.y);
        EXPECT_EQ(c.wantX, b.table.panes[3].scroll_x) << c.x;
        EXPECT_EQ(c.wantY, b.table.panes[3].scroll_y) << c.y;
    }
    // A chart sheet has no cells to scroll over.
    b.table.move_offset(10, 10);
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk, xls_sheet_insertnew(b.wb, nullptr, &chart, GDW_SHEET_CHART, nullptr));
    ASSERT_EQ(kResultOk, xls_set_active_sheet(b.wb, chart));
    b.table.move_offset(500, 500);
    EXPECT_EQ(10, b.table.panes[3].scroll_x);
}

TEST(GridSelection, WideningOverMergedRanges) {
    struct Case {
        const char* name;
        std::vector<cell_rect_t> merged; // first row, first col, last row, last col
        cell_rect_t in, want;
    };
    const Case cases[] = {
        {"beside C3:E6", {{2, 2, 5, 4}}, {1, 1, 2, 2}, {1, 1, 5, 4}},
        {"inside", {{2, 2, 3, 3}}, {1, 1, 5, 5}, {1, 1, 5, 5}},
        {"apart", {{10, 10, 12, 12}}, {1, 1, 2, 2}, {1, 1, 2, 2}},
        // The first range only meets the widened selection: the scan starts again.
        {"chain", {{4, 2, 6, 3}, {2, 2, 4, 2}}, {2, 2, 2, 2}, {2, 2, 6, 3}},
        {"reversed and clamped", {}, {70000, 300, -4, 2}, {0, 2, 65535, 255}},
    };
    for (const Case& c : cases) {
        GridBook b;
        xls_array* list = gdw_cache_merged_cells(b.sheet());
        for (const cell_rect_t& m : c.merged)
            ASSERT_EQ(kResultOk, xls_array_insert(list, list->count, &m));
        cell_rect_t out{};
        EXPECT_TRUE(b.table.sel_set(c.in, true, &out)) << c.name;
        EXPECT_EQ(c.want.first_row, out.first_row) << c.name;
        EXPECT_EQ(c.want.first_col, out.first_col) << c.name;
        EXPECT_EQ(c.want.last_row, out.last_row) << c.name;
        EXPECT_EQ(c.want.last_col, out.last_col) << c.name;
        EXPECT_TRUE(b.table.sel_set(c.in, false, &out));
        EXPECT_EQ(std::min(std::clamp(c.in.last_col, 0, 255), std::clamp(c.in.first_col, 0, 255)),
                  out.first_col)
            << c.name << ": without widening only clamped and ordered";
    }
}

TEST(GridSelection, AtMostOneHundredWidenings) {
    GridBook b;
    // A staircase of ranges, each meeting the next only once the one before is taken in.
    xls_array* list = gdw_cache_merged_cells(b.sheet());
    for (int i = 0; i < 150; ++i) {
        cell_rect_t m{i, i, i + 1, i + 1};
        ASSERT_EQ(kResultOk, xls_array_insert(list, list->count, &m));
    }
    cell_rect_t out{};
    EXPECT_TRUE(b.table.sel_set(cell_rect_t{0, 0, 0, 0}, true, &out));
    EXPECT_EQ(100, out.last_row);
    EXPECT_EQ(100, out.last_col);
}

TEST(GridSelection, NormalizedSelectionAndZoomKeepTheStoredOne) {
    GridBook b;
    ASSERT_EQ(kResultOk, xls_sheet_set_sel(b.sheet(), 5, 9, 2, 3));
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    ASSERT_EQ(kResultOk, sheet_get_normalized_sel(b.sheet(), &c0, &r0, &c1, &r1));
    EXPECT_EQ(2, c0);
    EXPECT_EQ(3, r0);
    EXPECT_EQ(5, c1);
    EXPECT_EQ(9, r1);
    ASSERT_EQ(kResultOk, sheet_get_normalized_sel(b.sheet(), nullptr, nullptr, nullptr, nullptr));
    b.Merge("C3", "H12");
    b.table.set_zoom_percentage(150);
    // The widened selection is only an answer: the sheet keeps what it had.
    ASSERT_EQ(kResultOk, sheet_get_normalized_sel(b.sheet(), &c0, &r0, &c1, &r1));
    EXPECT_EQ(5, c1);
    EXPECT_EQ(9, r1);
}

TEST(GridSheetView, BinaryWorkbooksWithoutAStreamAnswerTheDefaultLayout) {
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem); // always succeeds
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_create(&pool, &wb));
    xls_sheet_t* s = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_add_sheet(wb, nullptr, &s));
    uint32_t u = 0;
    bool flag = false;
    const biff_font* font = nullptr;
    cell_rect_t r{};
    // A sheet made in memory has no ROW records: every row is a default one.
    u = 7;
    EXPECT_EQ(kResultOk, xls_find_row_by_pixel(s, 0, nullptr, nullptr, &u));
    EXPECT_EQ(0u, u); // no callback
    EXPECT_EQ(kResultOk, xls_get_default_row_height(s, &u));
    EXPECT_EQ(255u, u);
    flag = true;
    EXPECT_EQ(kResultOk, xls_row_height_is_hard(s, 0, &flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(kResultOk, xls_get_col_xf(s, 0, &u, &flag));
    EXPECT_EQ(15u, u);
    EXPECT_TRUE(flag);
    // No XF exists yet: no font to give.
    EXPECT_EQ(kErrFailed, xls_get_xf_biff_font(s, 15, &font));
    // An unprotected binary sheet lets every cell be selected.
    EXPECT_EQ(kResultOk, xls_can_select_range(s, &r, &flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(kResultOk, xls_enable_drawing_cache(wb));
    EXPECT_EQ(kResultOk, xls_disable_drawing_cache(wb));
    EXPECT_TRUE(xls_sheet_is_supported_type(s));
    EXPECT_EQ(kErrMissingObject, xls_get_default_row_height(nullptr, &u));
    EXPECT_FALSE(xls_sheet_is_supported_type(nullptr));
    xls_close(wb);
}

} // namespace

namespace {

using namespace gridtest;

// The row search walks the row records once with a running offset; the answer must be the row
// whose converted edges hold the pixel, as summing every row's edges gives it.
TEST(GridRowSearch, AgreesWithTheRowEdgesAtEveryPixel) {
    GridBook b;
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 2, 45, true)); // under 3 pixels at zoom 50
    ASSERT_EQ(kResultOk, xls_hide_row(s, 3, true));
    ASSERT_EQ(kResultOk, xls_hide_row(s, 4, true));
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 9, 1000, true));
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 10, 0, true));
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 40, 17, true));
    ASSERT_EQ(kResultOk, xls_hide_row(s, 41, true));
    for (uint32_t zoom : {100u, 50u, 33u, 175u}) {
        GDWState st;
        st.zoom_percent = zoom;
        st.dpi_v = 96;
        st.wb = b.wb;
        // Each row's converted edges, summed from the first row.
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        uint64_t offset = 0;
        for (uint32_t r = 0; r < 60; ++r) {
            uint32_t h = 0, o = 0, hOnly = 0;
            ASSERT_EQ(kResultOk, gdw_sheet_get_row_info(s, r, &h, &o, nullptr));
            ASSERT_EQ(kResultOk, gdw_sheet_get_row_info(s, r, &hOnly, nullptr, nullptr));
            EXPECT_EQ(h, hOnly) << r;
            EXPECT_EQ(offset, o) << r;
            edges.emplace_back(convert_pixel_twips_func(&st, o),
                               convert_pixel_twips_func(&st, o + h));
            offset += h;
        }
        for (uint32_t p = 0; p < edges.back().first; ++p) {
            uint32_t want = 0;
            while (!(edges[want].first <= p && p < edges[want].second))
                ++want;
            uint32_t got = 0;
            ASSERT_EQ(kResultOk, xls_find_row_by_pixel(s, p, convert_pixel_twips_func, &st, &got));
            EXPECT_EQ(want, got) << "pixel " << p << " at zoom " << zoom;
        }
    }
    // Past the last pixel: the engine's last row.
    uint32_t row = 0;
    ASSERT_EQ(kResultOk, xls_find_row_by_pixel(s, 0xFFFFFFFFu, nullptr, nullptr, &row));
    EXPECT_EQ(65535u, row);
}

// Rows drawn in order take their tops from the row before; the tops must be those the rows
// report one by one.
TEST(GridRowSearch, ScreenRowsAfterRowRecordsLandWhereTheirOffsetsSay) {
    GridBook b(200, 300);
    xls_sheet_t* s = b.sheet();
    for (uint32_t r = 0; r < 2000; ++r)
        ASSERT_EQ(kResultOk, xls_set_row_height(s, r, 200 + (r % 5) * 20, true));
    ASSERT_EQ(kResultOk, xls_hide_row(s, 1503, true));
    b.Relayout();
    for (uint32_t r = 1495; r < 1520; ++r) {
        const std::string n = std::to_string(r);
        ASSERT_EQ(kResultOk,
                  b.Put("A" + std::to_string(r + 1), std::u16string(n.begin(), n.end())));
    }
    int32_t top = 0;
    ASSERT_EQ(kResultOk, b.table.state.vertical_row_pos(1500, &top, nullptr));
    b.table.move_offset(0, top);
    b.Draw();
    const std::vector<CanvasCall> texts = b.Texts();
    ASSERT_GE(texts.size(), 10u);
    int32_t descent = 0;
    biff_font font{220, 0, 0, 400, 0, 2, W(u"Calibri")};
    ASSERT_EQ(kResultOk,
              b.params.calc_glyph_height(b.table.state, font, nullptr, nullptr, &descent));
    for (const CanvasCall& t : texts) {
        const uint32_t r = uint32_t(std::stoul(std::string(t.text.begin(), t.text.end())));
        EXPECT_NE(1503u, r);
        int32_t bottom = 0;
        ASSERT_EQ(kResultOk, b.table.state.vertical_row_pos(r, nullptr, &bottom));
        EXPECT_EQ(bottom - top - descent - 1, t.at.y) << r;
    }
}

} // namespace

} // namespace test_grid_geometry
