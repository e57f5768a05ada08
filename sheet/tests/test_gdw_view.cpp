// The view through the module handle: zoom from the resolution, the engine's bitmap and the
// screen's canvas, rendering, hit tests and bounds over merged cells, header labels with hidden
// columns and rows, the frozen block, and the row measure the command layer fits rows with.
#include "gdw-book.h"
#include "gdw-view-book.h"

#include "graphics/font-manager-quartz.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/gdw-view-imp.h"
#include "sheet/formats/xls-sheet-view.h"
#include "testsupport/files.h"
#include "testsupport/graphics/recording-canvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace test_gdw_view {

namespace {

using namespace gdwtest;

// Gives "x,y widthxheight", the form of the expected strings throughout these tests.
std::string Rect(const ost_rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

std::string Bounds(gdw_file* h, int32_t x, int32_t y, ResultCode* rc) {
    // A start value that no expected rectangle contains, so an output the call did not write shows
    // in the text.
    ost_rect r{-7, -7, -7, -7};
    *rc = gdw_cell_bounds(h, 0, x, y, &r.x, &r.y, &r.width, &r.height);
    return Rect(r);
}

// Takes a cell by column and row on screen sheet 0 and expects success. Bounds starts from a pixel
// instead, and hands the result code back for the caller to check.
std::string RefBounds(gdw_file* h, int32_t col, int32_t row) {
    ost_rect r{-7, -7, -7, -7};
    const gdw_cell_reference cell{col, row};
    EXPECT_EQ(kResultOk,
              gdw_get_cell_bounds_from_reference(h, 0, &cell, &r.x, &r.y, &r.width, &r.height));
    return Rect(r);
}

uint32_t ActiveScreen(gdw_file* h) {
    // No book here has that many sheets, so 99 in a failure message means the call wrote nothing.
    uint32_t active = 99;
    EXPECT_EQ(kResultOk, gdw_get_active_sheet(h, &active));
    return active;
}

/// A recording canvas that counts the references taken and dropped on it.
class CountedCanvas : public testsupport::RecordingCanvas {
public:
    // The reference that comes with making the canvas is not counted. So adds minus releases is
    // what others hold, and equal counts mean that only the maker's own reference is left.
    int adds = 0, releases = 0;
    ResultCode AddRefCanvas() override {
        ++adds;
        return RecordingCanvas::AddRefCanvas();
    }
    ResultCode ReleaseCanvas() override {
        ++releases;
        return RecordingCanvas::ReleaseCanvas();
    }
};

// The caller owns the canvas returned and must drop it with ReleaseCanvas. The canvas uses the
// process's shared font manager.
CountedCanvas* MakeCanvas(int w, int h) {
    IZuvFontManager* fonts = nullptr;
    EXPECT_EQ(kResultOk, gdw_os_get_font_mgr(nullptr, &fonts));
    auto* canvas = new CountedCanvas;
    DRect r{0, 0, w, h};
    EXPECT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32,
                                      static_cast<DFontManagerQuartz*>(fonts)));
    // The same text anchor that canvases from gdw_os_get_canvas come with.
    EXPECT_EQ(kResultOk, canvas->SetTextAnchorPoint(kAnchorBaseline));
    return canvas;
}

// ---- Zoom and canvases ----

TEST(GdwView, ZoomFromResolutionAndCellsScaledByIt) {
    ViewBook b;
    struct Case {
        int32_t dpi;
        ResultCode rc;
        int32_t zoom;
        const char* b2; // bounds of B2
    };
    // B2's edges are scaled and cut to whole pixels, and the size is the difference between them.
    // At zoom 66 the left edge 72 becomes 47.52, so 47, and the right edge 144 becomes 95.04, so
    // 95: 48 wide. The top 15 becomes 9 and the bottom 30 becomes 19: 10 high, although 15 * 0.66
    // alone would give 9.
    const Case cases[] = {
        {72, kResultOk, 100, "72,15 72x15"},        {144, kResultOk, 200, "144,30 144x30"},
        {48, kResultOk, 66, "47,9 48x10"},          {96, kResultOk, 133, "95,19 96x20"},
        {0, kErrBadArgument, 133, "95,19 96x20"}, // refused: the zoom stays
        {-72, kErrBadArgument, 133, "95,19 96x20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, gdw_set_dpi(b.h, c.dpi)) << c.dpi;
        EXPECT_EQ(c.zoom, gdw_file_zoom(b.h)) << c.dpi;
        // The zoom is held by the drawing parameters and by the table's state as well as being
        // worked out for the handle; all of them have to follow a change, and all have to stay
        // when one is refused.
        EXPECT_EQ(uint32_t(c.zoom), b.h->view->params.zoom) << c.dpi;
        EXPECT_EQ(uint32_t(c.zoom), b.h->view->table.state.zoom_percent) << c.dpi;
        EXPECT_EQ(c.b2, RefBounds(b.h, 1, 1)) << c.dpi;
    }
    // The renderer always works at 72 dots per inch and scales by the zoom.
    EXPECT_EQ(72u, b.h->view->params.dpi_h);
    EXPECT_EQ(72u, b.h->view->table.state.dpi_v);
    // A resolution at the integer limit neither overflows nor refuses.
    EXPECT_EQ(kResultOk, gdw_set_dpi(b.h, INT32_MAX));
    EXPECT_EQ(INT32_MAX, gdw_file_zoom(b.h));
}

TEST(GdwView, EmptyCanvasSizeMakesATenByTenBitmap) {
    ViewBook b;
    ASSERT_NE(nullptr, b.h->view);
    ASSERT_TRUE(b.h->view->bitmap);
    void* pixels = nullptr;
    unsigned row_bytes = 0;
    ASSERT_EQ(kResultOk, gdw_os_get_canvas_data(b.h->view->bitmap.get(), &pixels, &row_bytes));
    // The handle's pointer is the bitmap's own pixel memory and not a copy, so it is good only
    // while the view keeps that bitmap.
    EXPECT_EQ(pixels, b.h->bitmap);
    EXPECT_EQ(10u * 4, row_bytes);
    // Ten rows of 10 pixels at 4 bytes each: 400 bytes.
    EXPECT_EQ(10u * 10 * 4, b.h->bitmap_size);
    // The drawing parameters point at the view's own bitmap until a screen canvas is set.
    EXPECT_EQ(b.h->view->bitmap.get(), b.h->view->params.canvas);
    EXPECT_EQ(uint32_t(kGdwViewSet), b.h->view_state); // the open drew its first screen
}

TEST(GdwView, ScreenCanvasIsHeldOnceAndReleasedAtClose) {
    ViewBook b;
    CountedCanvas* canvas = MakeCanvas(300, 120);
    ASSERT_EQ(kResultOk, gdw_set_canvas_buffer(b.h, canvas, 300, 120));
    // The bitmap goes: the screen's canvas is drawn into now.
    EXPECT_FALSE(b.h->view->bitmap);
    // The handle's pixel pointer has to be cleared together with the bitmap, as it pointed into
    // it.
    EXPECT_EQ(nullptr, b.h->bitmap);
    EXPECT_EQ(canvas, b.h->view->params.canvas);
    // A new canvas has nothing drawn on it yet; the next render sets the state again, as checked
    // below.
    EXPECT_EQ(uint32_t(kGdwViewUnset), b.h->view_state);
    // The same canvas again, then a resolution change: still one reference held.
    ASSERT_EQ(kResultOk, gdw_set_canvas_buffer(b.h, canvas, 300, 120));
    ASSERT_EQ(kResultOk, gdw_set_dpi(b.h, 96));
    // Counted as a difference, because the handle may take and drop references on the way as long
    // as one is left.
    EXPECT_EQ(1, canvas->adds - canvas->releases);
    ASSERT_EQ(kResultOk, gdw_render_sheet(b.h, 0, 0, 0));
    EXPECT_GT(canvas->Count(testsupport::CanvasCall::FillRect), 0u);
    EXPECT_EQ(uint32_t(kGdwViewSet), b.h->view_state);
    // The table's right limit lies one past the canvas width.
    EXPECT_EQ(300 + 1, b.h->view->table.right);

    gdw_close_file(b.h);
    // Closing the handle drops the reference it took, which leaves just the test's own.
    EXPECT_EQ(canvas->adds, canvas->releases);
    (void)canvas->ReleaseCanvas(); // the test's own reference
}

TEST(GdwView, CanvasAndRenderRefusals) {
    ViewBook b;
    CountedCanvas* canvas = MakeCanvas(20, 20);
    // A handle that was never given a workbook, for the cases that need one.
    GdwBook closed(false);
    struct Case {
        const char* what;
        ResultCode rc;
        ResultCode got;
    };
    // The calls run while this array is being filled, in the order listed; the loop after it only
    // compares the results.
    const Case cases[] = {
        {"canvas: null handle", kErrMissingObject, gdw_set_canvas_buffer(nullptr, canvas, 1, 1)},
        {"canvas: null canvas", kErrMissingObject, gdw_set_canvas_buffer(b.h, nullptr, 1, 1)},
        {"canvas: no workbook", kErrMissingObject, gdw_set_canvas_buffer(closed.h, canvas, 1, 1)},
        {"canvas: negative size", kErrBadArgument, gdw_set_canvas_buffer(b.h, canvas, -1, 5)},
        {"render: null handle", kErrMissingObject, gdw_render_sheet(nullptr, 0, 0, 0)},
        {"render: no workbook", kErrNoWorkbook, gdw_render_sheet(closed.h, 0, 0, 0)},
        {"render: bad index", kErrBadArgument, gdw_render_sheet(b.h, 3, 0, 0)},
        {"render: negative index", kErrBadArgument, gdw_render_sheet(b.h, -1, 0, 0)},
        {"dpi: null handle", kErrMissingObject, gdw_set_dpi(nullptr, 72)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, c.got) << c.what;
    // The four refused canvas calls must leave no reference behind, even where the canvas itself
    // was valid.
    EXPECT_EQ(canvas->adds, canvas->releases) << "a refused canvas is not kept";
    gdw_file_free_view(b.h);
    // A view freed on purpose is not made again by the render, which fails instead.
    EXPECT_EQ(kErrFailed, gdw_render_sheet(b.h, 0, 0, 0));
    (void)canvas->ReleaseCanvas();
}

// ---- Rendering ----

/// Where the texts were drawn: text -> position.
std::vector<std::pair<std::u16string, DPoint>> Texts(const CountedCanvas& canvas) {
    // Holds the text calls recorded since the canvas was made or last told to forget, in the order
    // they were drawn.
    std::vector<std::pair<std::u16string, DPoint>> out;
    for (const auto& call : canvas.Calls(testsupport::CanvasCall::Text))
        out.emplace_back(call.text, call.at);
    return out;
}

TEST(GdwView, RenderDrawsTheSheetAtTheOffsetAndKeepsTheActiveSheet) {
    ViewBook b;
    b.Type(1, 1, u"north");
    // Typing goes to the active sheet, so the second text needs its sheet active; sheet 0 is put
    // back for the renders that follow.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 1));
    b.Type(0, 0, u"south");
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 0));
    CountedCanvas* canvas = MakeCanvas(400, 200);
    ASSERT_EQ(kResultOk, gdw_set_canvas_buffer(b.h, canvas, 400, 200));

    ASSERT_EQ(kResultOk, gdw_render_sheet(b.h, 0, 0, 0));
    const auto top = Texts(*canvas);
    // Just the one typed cell yields a text call: the render draws no column or row labels as
    // text.
    ASSERT_EQ(1u, top.size());
    EXPECT_EQ(u"north", top[0].first);
    // B2's text lies in B2.
    EXPECT_GE(top[0].second.x, 72);
    EXPECT_LT(top[0].second.x, 144);
    EXPECT_GE(top[0].second.y, 15);
    EXPECT_LE(top[0].second.y, 30);

    // Scrolled by one column and one row, the same text moves by as much.
    canvas->Forget();
    // The offset is in pixels: 72 is one default column and 15 one default row at this zoom.
    ASSERT_EQ(kResultOk, gdw_render_sheet(b.h, 0, 72, 15));
    const auto scrolled = Texts(*canvas);
    ASSERT_EQ(1u, scrolled.size());
    EXPECT_EQ(top[0].second.x - 72, scrolled[0].second.x);
    EXPECT_EQ(top[0].second.y - 15, scrolled[0].second.y);
    // The offset is undone after the drawing: hit tests see the unscrolled sheet.
    EXPECT_EQ("72,15 72x15", RefBounds(b.h, 1, 1));

    // Another sheet is drawn without becoming the active one.
    canvas->Forget();
    ASSERT_EQ(kResultOk, gdw_render_sheet(b.h, 1, 0, 0));
    const auto other = Texts(*canvas);
    ASSERT_EQ(1u, other.size());
    // Sheet 1's own text proves that the sheet asked for was drawn, while the active index stays
    // 0.
    EXPECT_EQ(u"south", other[0].first);
    EXPECT_EQ(0u, ActiveScreen(b.h));
    (void)canvas->ReleaseCanvas();
}

TEST(GdwView, RenderOfAChartSheetKeepsTheActiveSheet) {
    ViewBook b;
    b.AddChartSheet();
    // A chart sheet has no cells to draw, yet rendering it succeeds. The worksheet rendered after
    // it shows that the view is still usable.
    ASSERT_EQ(kResultOk, gdw_render_sheet(b.h, 3, 0, 0));
    EXPECT_EQ(0u, ActiveScreen(b.h));
    ASSERT_EQ(kResultOk, gdw_render_sheet(b.h, 0, 0, 0));
}

// ---- Hit tests and bounds ----

TEST(GdwView, HitTestsAndBoundsOverAMergedRange) {
    ViewBook b;
    b.Merge(0, cell_rect_t{1, 1, 3, 3}); // B2:D4
    struct Case {
        int32_t x, y;
        const char* cell;
        const char* bounds;
    };
    // Three columns of 72 and three rows of 15 make the range 216 by 45, so it covers pixels 72 to
    // 287 across and 15 to 59 down. The cases sit on both sides of those edges: 71,14 is still A1,
    // and 288,60 is already E5.
    const Case cases[] = {
        {10, 5, "A1", "0,0 72x15"},
        {72, 15, "B2", "72,15 216x45"},  // the range's top left pixel
        {200, 50, "B2", "72,15 216x45"}, // inside C4: the anchor and the whole range
        {287, 59, "B2", "72,15 216x45"}, // the range's last pixel
        {288, 60, "E5", "288,60 72x15"},
        {71, 14, "A1", "0,0 72x15"},
    };
    for (const Case& c : cases) {
        gdw_cell_reference at{-1, -1};
        ASSERT_EQ(kResultOk, gdw_get_cell_reference_at_location(b.h, 0, c.x, c.y, &at))
            << c.x << "," << c.y;
        EXPECT_EQ(c.cell, cmdtest::A1(uint32_t(at.column), uint32_t(at.row))) << c.x;
        ResultCode rc = 0;
        EXPECT_EQ(c.bounds, Bounds(b.h, c.x, c.y, &rc)) << c.x;
        EXPECT_EQ(kResultOk, rc);
    }
    // From a reference, widened over the range it lies in.
    EXPECT_EQ("72,15 216x45", RefBounds(b.h, 2, 2));
    EXPECT_EQ("288,60 72x15", RefBounds(b.h, 4, 4));
    // The header corner: 480 twips wide, the default row high.
    ResultCode rc = 0;
    // A coordinate of -1 stands for the header, and either one is enough to give the corner. 480
    // twips at 20 to the pixel are 24, and the row is 15 high.
    EXPECT_EQ("0,0 24x15", Bounds(b.h, -1, 40, &rc));
    EXPECT_EQ(kResultOk, rc);
    // At zoom 200 everything doubles.
    ASSERT_EQ(kResultOk, gdw_set_dpi(b.h, 144));
    // Locations are in screen pixels: 400,100 at zoom 200 is the same spot as 200,50 at zoom 100,
    // inside C4.
    EXPECT_EQ("144,30 432x90", Bounds(b.h, 400, 100, &rc));
    EXPECT_EQ("0,0 48x30", Bounds(b.h, 5, -1, &rc));
}

TEST(GdwView, HitTestRefusalsLeaveTheActiveSheet) {
    ViewBook b;
    b.AddChartSheet();
    const int32_t width = b.h->view->table.state.total_width;
    const int32_t height = b.h->view->table.state.total_height;
    // These two checks give the sizes the edge cases below rest on: 18432 by 983040 pixels, with
    // the last valid pixel one less in each direction.
    ASSERT_EQ(256 * 72, width);
    ASSERT_EQ(65536 * 15, height);
    gdw_cell_reference at{};
    struct Case {
        const char* what;
        int32_t screen, x, y;
        ResultCode rc;
    };
    // Most cases ask about sheet 1 while sheet 0 is active, so a refusal that returned early
    // without putting the active sheet back would be caught. An x of -3 is refused, although
    // gdw_cell_bounds takes -1 for the header.
    const Case cases[] = {
        {"last pixel", 1, width - 1, height - 1, kResultOk},
        {"at the total width", 1, width, 0, kErrBadArgument},
        {"at the total height", 1, 0, height, kErrBadArgument},
        {"left of the sheet", 1, -3, 0, kErrBadArgument},
        {"bad index", 7, 0, 0, kErrBadArgument},
        {"chart sheet", 3, 0, 0, kErrBadArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, gdw_get_cell_reference_at_location(b.h, c.screen, c.x, c.y, &at)) << c.what;
        // The outputs may be null: the last-pixel case succeeds without asking for any of them.
        EXPECT_EQ(c.rc,
                  gdw_cell_bounds(b.h, c.screen, c.x, c.y, nullptr, nullptr, nullptr, nullptr))
            << c.what;
        EXPECT_EQ(0u, ActiveScreen(b.h)) << c.what;
    }
    ASSERT_EQ(kResultOk, gdw_get_cell_reference_at_location(b.h, 0, width - 1, height - 1, &at));
    EXPECT_EQ("IV65536", cmdtest::A1(uint32_t(at.column), uint32_t(at.row)));
    EXPECT_EQ(kErrMissingObject, gdw_get_cell_reference_at_location(b.h, 0, 0, 0, nullptr));
    const gdw_cell_reference outside{256, 0};
    EXPECT_EQ(kErrBadArgument, gdw_get_cell_bounds_from_reference(b.h, 0, &outside, nullptr,
                                                                  nullptr, nullptr, nullptr));
    // The temporary book lives until the whole expression has been evaluated, so its handle is
    // valid during the call.
    EXPECT_EQ(kErrNoWorkbook,
              gdw_cell_bounds(GdwBook(false).h, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST(GdwView, HitTestsFollowHiddenColumnsAndResizedRows) {
    ViewBook b;
    ASSERT_EQ(kResultOk, gdw_hide_columns(b.h, 1, 1));
    gdw_cell_reference at{};
    // Hidden B takes no width, so pixel 80 lies in C, which now covers 72 to 143.
    ASSERT_EQ(kResultOk, gdw_get_cell_reference_at_location(b.h, 0, 80, 5, &at));
    EXPECT_EQ("C1", cmdtest::A1(uint32_t(at.column), uint32_t(at.row)));
    EXPECT_EQ(255 * 72, b.h->view->table.state.total_width);
    // Ten pixels more for row 1: 200 twips.
    ASSERT_EQ(kResultOk, gdw_resize_row(b.h, 0, 10));
    // 15 + 10 = 25 high. The bounds change with the resize, and again with the undo, without a
    // render in between.
    EXPECT_EQ("0,0 72x25", RefBounds(b.h, 0, 0));
    // One undo takes back the last command only, the resize.
    ASSERT_EQ(kResultOk, gdw_undo(b.h));
    EXPECT_EQ("0,0 72x15", RefBounds(b.h, 0, 0));
}

// ---- Header labels ----

std::string Labels(gdw_file* h, bool rows, int32_t screen, int32_t first, int32_t last,
                   ResultCode* rc) {
    // A start value that no case expects, so a count left unwritten shows in the text.
    uint32_t count = 99;
    gdw_label_info* list = nullptr;
    *rc = rows ? gdw_get_row_label_info(h, screen, first, last, &count, &list)
               : gdw_get_column_label_info(h, screen, first, last, &count, &list);
    std::string out = std::to_string(count) + ":";
    for (uint32_t i = 0; list && i < count; ++i)
        out += " " + std::to_string(list[i].position) + "@" + std::to_string(list[i].index);
    // The release sets the caller's pointer to null, and also succeeds when a refused call left no
    // list. What it does not take is a null address, as another test checks.
    EXPECT_EQ(kResultOk, gdw_release_label_info(h, &list));
    EXPECT_EQ(nullptr, list);
    return out;
}

TEST(GdwView, LabelInformationSkipsHiddenColumnsAndRows) {
    ViewBook b;
    struct Case {
        const char* what;
        bool rows;
        int32_t first, last;
        const char* labels;
    };
    // The sheet's last pixel, 18431.
    const int32_t sheet_right = 256 * 72 - 1;
    // Each entry is position@index, and the list ends with one more entry that marks where the
    // last label stops. Pixels 0 to 100 touch A and B, so C's start, 144@2, closes the list. A
    // range that starts inside B begins at B's own left edge, 72, and not at 100. At the sheet's
    // end the closing index is 256, one past the last column, so it must not be used as a column.
    const Case plain[] = {
        {"A to inside B", false, 0, 100, "3: 0@0 72@1 144@2"},
        {"inside B only", false, 100, 110, "2: 72@1 144@2"},
        {"reversed", false, 100, 0, "3: 0@0 72@1 144@2"},
        {"to the sheet's last pixel", false, sheet_right - 100, sheet_right,
         "3: 18288@254 18360@255 18432@256"},
        {"rows 1 to 3", true, 0, 40, "4: 0@0 15@1 30@2 45@3"},
    };
    ResultCode rc = 0;
    for (const Case& c : plain) {
        EXPECT_EQ(c.labels, Labels(b.h, c.rows, 0, c.first, c.last, &rc)) << c.what;
        EXPECT_EQ(kResultOk, rc) << c.what;
    }
    ASSERT_EQ(kResultOk, gdw_hide_columns(b.h, 1, 1));
    ASSERT_EQ(kResultOk, gdw_hide_rows(b.h, 1, 1));
    // Hidden entries are left out and the rest moves up: with B hidden, C stands at 72 and the
    // closing D at 144. The indexes stay those of the sheet.
    const Case hidden[] = {
        {"B hidden: A, C and the closing D", false, 0, 100, "3: 0@0 72@2 144@3"},
        {"row 2 hidden", true, 0, 20, "3: 0@0 15@2 30@3"},
    };
    for (const Case& c : hidden) {
        EXPECT_EQ(c.labels, Labels(b.h, c.rows, 0, c.first, c.last, &rc)) << c.what;
        EXPECT_EQ(kResultOk, rc) << c.what;
    }
}

TEST(GdwView, LabelRefusalsAndChartSheets) {
    ViewBook b;
    b.AddChartSheet();
    ResultCode rc = 0;
    // A chart sheet has no labels, which counts as success with an empty list and not as a
    // refusal.
    EXPECT_EQ("0:", Labels(b.h, false, 3, 0, 100, &rc));
    EXPECT_EQ(kResultOk, rc);
    EXPECT_EQ(0u, ActiveScreen(b.h));
    // One past the last pixel, 18431: the end of the range has to lie on the sheet.
    Labels(b.h, false, 0, 0, 256 * 72, &rc);
    EXPECT_EQ(kErrBadArgument, rc);
    Labels(b.h, true, 0, -1, 10, &rc);
    EXPECT_EQ(kErrBadArgument, rc);
    // The three worksheets and the chart sheet take screen indexes 0 to 3.
    Labels(b.h, true, 4, 0, 10, &rc);
    EXPECT_EQ(kErrBadArgument, rc);
    uint32_t count = 0;
    gdw_label_info* list = nullptr;
    EXPECT_EQ(kErrMissingObject, gdw_get_column_label_info(b.h, 0, 0, 1, nullptr, &list));
    EXPECT_EQ(kErrMissingObject, gdw_get_row_label_info(b.h, 0, 0, 1, &count, nullptr));
    EXPECT_EQ(kErrMissingObject, gdw_release_label_info(b.h, nullptr));
    EXPECT_EQ(kErrMissingObject, gdw_release_label_info(nullptr, &list));
}

// ---- Frozen panes ----

TEST(GdwView, FrozenPaneRectangles) {
    ViewBook b;
    struct Case {
        int32_t first_col, first_row, split_col, split_row;
        int32_t dpi;
        const char* rect;
    };
    // The block starts at the first shown column and row and reaches to the split: from 1,1 to 3,4
    // it is 2 * 72 = 144 wide and 3 * 15 = 45 high, at 72,15. A split of 0 in one direction gives
    // a size of 0 there. At 144 dots per inch all of it doubles.
    const Case cases[] = {
        {0, 0, 2, 3, 72, "0,0 144x45"},  {1, 1, 3, 4, 72, "72,15 144x45"},
        {0, 0, 0, 2, 72, "0,0 0x30"}, // rows only
        {0, 0, 1, 0, 72, "0,0 72x0"}, // columns only
        {0, 0, 2, 3, 144, "0,0 288x90"},
    };
    ost_rect r{};
    // A sheet without frozen panes is no error: it gives an empty rectangle.
    ASSERT_EQ(kResultOk, gdw_frozen_pane_info(b.h, 0, &r));
    EXPECT_EQ("0,0 0x0", Rect(r));
    for (const Case& c : cases) {
        ASSERT_EQ(kResultOk, gdw_set_dpi(b.h, c.dpi));
        ASSERT_EQ(kResultOk,
                  gdw_freeze_pane(b.h, c.first_col, c.first_row, c.split_col, c.split_row));
        // Reset to a value no case expects, so that a rectangle left over from the round before
        // cannot pass.
        r = ost_rect{-1, -1, -1, -1};
        ASSERT_EQ(kResultOk, gdw_frozen_pane_info(b.h, 0, &r));
        EXPECT_EQ(c.rect, Rect(r)) << c.split_col << "," << c.split_row << " at " << c.dpi;
        ASSERT_EQ(kResultOk, gdw_unfreeze_pane(b.h, 0));
        ASSERT_EQ(kResultOk, gdw_frozen_pane_info(b.h, 0, &r));
        EXPECT_EQ("0,0 0x0", Rect(r));
    }
    // Another sheet's block, without making it active.
    ASSERT_EQ(kResultOk, gdw_set_dpi(b.h, 72));
    ASSERT_EQ(kResultOk, gdw_freeze_pane(b.h, 0, 0, 1, 1));
    // Sheet 0 keeps its frozen block while sheet 1 is active, so the query below has to look at a
    // sheet that is not shown.
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(b.h, 1));
    ASSERT_EQ(kResultOk, gdw_frozen_pane_info(b.h, 0, &r));
    EXPECT_EQ("0,0 72x15", Rect(r));
    EXPECT_EQ(1u, ActiveScreen(b.h));
    EXPECT_EQ(kErrBadArgument, gdw_frozen_pane_info(b.h, 5, &r));
    EXPECT_EQ(kErrMissingObject, gdw_frozen_pane_info(b.h, 0, nullptr));
    EXPECT_EQ(kErrNoWorkbook, gdw_frozen_pane_info(GdwBook(false).h, 0, &r));
}

// ---- Row measure ----

TEST(GdwView, RowMeasureWithoutAViewTakesTheOtherCellsOnlyWhenShrinking) {
    // Fonts of the edited cell B3 and of another cell D3 in a row of 600 twips; without a view a
    // cell needs six fifths of its font's height.
    struct Case {
        uint16_t edited, other;
        uint32_t height;
    };
    // Six fifths of the font height, cut to a whole number: 250 needs 300, 334 needs 400, 584
    // needs 700 and 667 needs 800. In the second case D3 would need 900, but B3's 700 already
    // exceeds the row's 600, so the row grows to 700 without D3 being read. The others are read
    // only when B3 alone would let the row shrink.
    const Case cases[] = {
        {250, 334, 400}, // needs 300 of 600: the row keeps what D3 needs
        {584, 750, 700}, // needs more than the row has: the others are not read
        {250, 667, 800}, // another cell needs more than the row has
        {250, 0, 300},   // nothing else in the row
    };
    for (const Case& c : cases) {
        ViewBook b;
        xls_sheet_t* sheet = b.Sheet(0);
        b.Font(1, 2, c.edited);
        // No font is set for D3 in the last case, so that nothing else in the row holds the height
        // up.
        if (c.other)
            b.Font(3, 2, c.other);
        ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(sheet, 2, 600, true));
        // Freed after the book is set up, which makes the measure go by font height instead of by
        // the drawn table.
        gdw_file_free_view(b.h);
        uint32_t height = 0;
        GdwCallScope scope(b.h);
        ASSERT_EQ(kResultOk, gdw_get_max_row_height_from_table(b.h, sheet, 2, 1, 1, &height));
        EXPECT_EQ(c.height, height) << c.edited << " " << c.other;
        // The columns in either order.
        ASSERT_EQ(kResultOk, gdw_get_max_row_height_from_table(b.h, sheet, 2, 1, 0, &height));
        EXPECT_EQ(c.height, height);
    }
    GdwBook closed(false);
    uint32_t height = 0;
    EXPECT_EQ(kErrMissingObject,
              gdw_get_max_row_height_from_table(nullptr, nullptr, 0, 0, 0, &height));
    EXPECT_EQ(kErrNoWorkbook,
              gdw_get_max_row_height_from_table(closed.h, nullptr, 0, 0, 0, &height));
}

TEST(GdwView, WrappedTextTypedThroughTheHandleFitsItsRow) {
    ViewBook b(WrappedB2Book);
    uint32_t before = 0, after = 0;
    ASSERT_EQ(kResultOk, gdw_sheet_get_row_height(b.Sheet(0), 1, &before, nullptr));
    b.Type(1, 1, u"a text long enough to need several lines in one column");
    ASSERT_EQ(kResultOk, gdw_sheet_get_row_height(b.Sheet(0), 1, &after, nullptr));
    // More than twice the old height shows that the text took several lines and the row grew with
    // it.
    EXPECT_GT(after, 2 * before);
    // The measure is the view's: the same as the table gives for that cell.
    uint32_t measured = 0;
    {
        GdwCallScope scope(b.h);
        ASSERT_EQ(kResultOk,
                  gdw_get_max_row_height_from_table(b.h, b.Sheet(0), 1, 1, 1, &measured));
    }
    // The height stored when the text was typed has to agree with a measure asked for afterwards.
    EXPECT_EQ(after, measured);
}

// A handle that shows no screen opens without its view (no fonts, no canvas); whichever call
// first needs the view makes it, and answers as on a handle whose open drew its first screen.
TEST(GdwView, AScreenlessOpenMakesTheViewAtItsFirstUse) {
    using Step = std::function<std::string(ViewBook&)>;
    // Each step returns what it saw as text, so that one function can run on both handles and the
    // two results be compared.
    const std::pair<const char*, Step> steps[] = {
        {"row fitted to wrapped text",
         [](ViewBook& b) {
             b.Type(1, 1, u"a text long enough to need several lines in one column");
             uint32_t height = 0;
             EXPECT_EQ(kResultOk, gdw_sheet_get_row_height(b.Sheet(0), 1, &height, nullptr));
             return std::to_string(height);
         }},
        {"row measure",
         [](ViewBook& b) {
             b.Font(1, 1, 720);
             uint32_t height = 0;
             GdwCallScope scope(b.h);
             EXPECT_EQ(kResultOk,
                       gdw_get_max_row_height_from_table(b.h, b.Sheet(0), 1, 1, 1, &height));
             return std::to_string(height);
         }},
        {"bounds from a reference", [](ViewBook& b) { return RefBounds(b.h, 2, 3); }},
        {"bounds at a location",
         [](ViewBook& b) {
             ResultCode rc = 0;
             const std::string r = Bounds(b.h, 100, 20, &rc);
             return r + " " + std::to_string(rc);
         }},
        {"cell at a location",
         [](ViewBook& b) {
             gdw_cell_reference at{-1, -1};
             const ResultCode rc = gdw_get_cell_reference_at_location(b.h, 0, 150, 40, &at);
             return std::to_string(rc) + " " + std::to_string(at.column) + "," +
                    std::to_string(at.row);
         }},
        {"zoom, then bounds",
         [](ViewBook& b) {
             EXPECT_EQ(kResultOk, gdw_set_dpi(b.h, 144));
             return RefBounds(b.h, 2, 3);
         }},
        {"render",
         [](ViewBook& b) {
             const ResultCode rc = gdw_render_sheet(b.h, 0, 0, 0);
             // The state and the bitmap size are part of the answer, so a view made late must also
             // have its bitmap and count as drawn.
             return std::to_string(rc) + " " + std::to_string(b.h->view_state) + " " +
                    std::to_string(b.h->bitmap_size);
         }},
        {"the screen's canvas, then render",
         [](ViewBook& b) {
             CountedCanvas* canvas = MakeCanvas(200, 100);
             EXPECT_EQ(kResultOk, gdw_set_canvas_buffer(b.h, canvas, 200, 100));
             EXPECT_EQ(kResultOk, gdw_render_sheet(b.h, 0, 0, 0));
             // Only the numbers of calls are compared, as each handle draws on a canvas of its
             // own.
             const size_t fills = canvas->Count(testsupport::CanvasCall::FillRect);
             const size_t texts = canvas->Calls(testsupport::CanvasCall::Text).size();
             // Closed inside the step so that the handle drops its reference before the test drops
             // the last one. This also removes the workbook, which the check after the steps
             // allows for.
             gdw_close_file(b.h);
             (void)canvas->ReleaseCanvas();
             return std::to_string(fills) + " " + std::to_string(texts);
         }},
        {"drawing parameters",
         [](ViewBook& b) {
             const gdw_draw_table_params_t* p = gdw_file_draw_params(b.h);
             return p ? std::to_string(p->zoom) : std::string("none");
         }},
    };
    for (const auto& [what, step] : steps) {
        ViewBook drawn(WrappedB2Book);
        // Constructed without opening, because the screenless mode has to be set before the open.
        ViewBook screenless(WrappedB2Book, false);
        ASSERT_EQ(kResultOk, gdw_file_set_screenless(screenless.h, true));
        ASSERT_EQ(kResultOk, screenless.Open(0, WrappedB2Book));
        // The open itself must not have made a view, or the step below would not be its first use.
        EXPECT_EQ(nullptr, screenless.h->view) << what;
        EXPECT_EQ(step(drawn), step(screenless)) << what;
        // The step that closes its handle leaves no workbook and so no view to look for.
        if (screenless.h->workbook)
            EXPECT_NE(nullptr, screenless.h->view) << what;
    }
    // A view freed after the open is not owed again: the measure goes by font height, as it
    // does for any handle without a view.
    ViewBook screenless(WrappedB2Book, false);
    ASSERT_EQ(kResultOk, gdw_file_set_screenless(screenless.h, true));
    ASSERT_EQ(kResultOk, screenless.Open(0, WrappedB2Book));
    gdw_file_free_view(screenless.h);
    EXPECT_EQ(kErrFailed, gdw_render_sheet(screenless.h, 0, 0, 0));
    // Checked after the render, which might otherwise have made the view again.
    EXPECT_EQ(nullptr, screenless.h->view);
    EXPECT_EQ(kErrMissingObject, gdw_file_set_screenless(nullptr, true));
}

TEST(GdwView, RowsFittedAtAnyZoomReplayAlike) {
    for (const int32_t dpi : {72, 100, 144, 31}) {
        ViewBook b(WrappedB2Book);
        ASSERT_EQ(kResultOk, gdw_set_dpi(b.h, dpi));
        b.Type(1, 1, u"several words of text wrapped over some lines of this narrow cell");
        uint32_t session = 0;
        ASSERT_EQ(kResultOk, gdw_sheet_get_row_height(b.Sheet(0), 1, &session, nullptr));
        // Read while the first handle is still open, so the journal must already hold the typed
        // text at this point.
        const std::string journal =
            testsupport::ReadAll<std::string>(b.Path("journal", b.signature.uniqueID));

        ViewBook copy(WrappedB2Book, false);
        // The journal has to be in place before the open, under the id that the open is given, 3,
        // for its commands to be replayed on a fresh copy of the book.
        testsupport::WriteAll(copy.Path("journal", 3), journal);
        ASSERT_EQ(kResultOk, copy.Open(3, WrappedB2Book));
        uint32_t replayed = 0;
        // The copy is never given a resolution by the test, so equal heights mean that a fitted
        // row does not depend on the zoom it is replayed at.
        ASSERT_EQ(kResultOk, gdw_sheet_get_row_height(copy.Sheet(0), 1, &replayed, nullptr));
        EXPECT_EQ(session, replayed) << "resolution " << dpi;
    }
}

} // namespace

} // namespace test_gdw_view
