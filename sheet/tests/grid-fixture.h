// A package workbook drawn by the grid renderer onto a recording canvas: the table, its drawing
// parameters, the project's fonts, and helpers that format cells and read back what was drawn.
#pragma once

#include "package-book.h"

#include "graphics/font-manager-quartz.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/engine/grid-draw-params.h"
#include "sheet/engine/grid-table.h"
#include "sheet/formats/xls-sheet-view.h"
#include "testsupport/graphics/recording-canvas.h"
#include "testsupport/pixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridtest {

using evaltest::CellStore;
using packagetest::PackageBook;
using packagetest::W;
using testsupport::CanvasCall;

constexpr DRGBValue kGrey{0, 182, 182, 182};
constexpr DRGBValue kBlack{0, 0, 0, 0};
constexpr DRGBValue kWhite{0, 255, 255, 255};

inline bool SameColour(const DRGBValue& a, const DRGBValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

/// A workbook whose first sheet has rows of 300 twips (15 pixels at 72 dots per inch) and
/// columns of 1,440 twips (72 pixels), shown on a w x h canvas.
struct GridBook : PackageBook {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    testsupport::RecordingCanvas* canvas;
    GDWTable table{nullptr};
    gdw_draw_table_params_t params;
    int width, height;

    /// `own`: a canvas of the test's own (taken over), else a recording canvas.
    explicit GridBook(int w = 400, int h = 200, CellStore store = CellStore::Plain,
                      testsupport::RecordingCanvas* own = nullptr)
        : PackageBook(store), canvas(own ? own : new testsupport::RecordingCanvas), width(w),
          height(h) {
        EXPECT_EQ(kResultOk, fonts->Init());
        DRect r{0, 0, w, h};
        EXPECT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        EXPECT_EQ(kResultOk, canvas->SetTextAnchorPoint(kAnchorBaseline));
        EXPECT_EQ(kResultOk, canvas->Clear(DRGBValue{0, 255, 255, 255}));
        EXPECT_EQ(kResultOk, gdw_set_sheet_default_row_height(sheet(), 300));
        gdw_sheet(sheet())->default_col_width = 0;
        for (uint32_t c = 0; c < 256; ++c)
            EXPECT_EQ(kResultOk, xls_set_col_width(sheet(), c, 1440));
        table.set_rect(0, 0, w - 1, h - 1);
        table.set_workbook(wb);
        params.table = &table;
        params.canvas = canvas;
        params.font_mgr = fonts;
        table.set_draw_callbacks(&params);
    }
    ~GridBook() {
        table.set_workbook(nullptr);
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }

    /// Lays the sheet out again after its sizes changed, as a sheet change does.
    void Relayout() { table.update_cache_on_sheet_change(); }

    /// Draws the first screen at a zoom; the log then holds that drawing only.
    void Draw(uint32_t zoom = 100) {
        canvas->Forget();
        params.zoom = zoom;
        EXPECT_EQ(kResultOk, gdw_draw_table(&params));
    }

    ResultCode Style(const std::string& a1, auto&& change) {
        xls_format_cell_p request{};
        change(request);
        return Format(a1, request);
    }

    /// Gives the cell black borders on the edges asked for (left, right, top, bottom).
    void Borders(const std::string& a1, bool l, bool r, bool t, bool b) {
        const cell_t at = evaltest::At(a1);
        gdw_cache_xf_t xf{};
        ASSERT_EQ(kResultOk, gdw_get_cell_xf(sheet(), uint32_t(at.col), uint32_t(at.row), &xf));
        gdw_cache_border_t border{};
        const bool on[4] = {l, r, t, b};
        for (int i = 0; i < 4; ++i)
            border.style[i] = on[i] ? 1 : 0;
        uint32_t index = 0;
        ASSERT_EQ(kResultOk, gdw_find_or_create_border_index(wb, &border, &index));
        xf.border = index;
        xf.flags |= GDW_XF_APPLY_BORDER;
        uint32_t xfIndex = 0;
        ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(wb, &xf, &xfIndex));
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_XF;
        info.xf = uint16_t(xfIndex);
        ASSERT_EQ(kResultOk,
                  gdw_write_cell(sheet(), uint32_t(at.col), uint32_t(at.row), &info, nullptr));
    }

    void Merge(const std::string& first, const std::string& last) {
        const cell_t a = evaltest::At(first), b = evaltest::At(last);
        cell_rect_t r{a.row, a.col, b.row, b.col};
        xls_array* list = gdw_cache_merged_cells(sheet());
        ASSERT_EQ(kResultOk, xls_array_insert(list, list->count, &r));
    }

    std::vector<CanvasCall> Texts() const { return canvas->Calls(CanvasCall::Text); }
    /// Filled rectangles of one colour.
    std::vector<DRect> Fills(const DRGBValue& colour) const {
        std::vector<DRect> out;
        for (const CanvasCall& c : canvas->calls)
            if (c.kind == CanvasCall::FillRect && SameColour(c.colour, colour))
                out.push_back(c.rect);
        return out;
    }
    /// Whether a one-pixel vertical line of the colour was filled at canvas x, over canvas y.
    bool VerticalLineAt(const DRGBValue& colour, int x, int y) const {
        for (const DRect& r : Fills(colour))
            if (r.width == 1 && r.x == x && y >= r.y && y < r.y + r.height)
                return true;
        return false;
    }
    bool HorizontalLineAt(const DRGBValue& colour, int x, int y) const {
        for (const DRect& r : Fills(colour))
            if (r.height == 1 && r.y == y && x >= r.x && x < r.x + r.width)
                return true;
        return false;
    }
    /// The colour at canvas (x, y), without the top byte.
    uint32_t Pixel(int x, int y) {
        void* p = nullptr;
        EXPECT_EQ(kResultOk, canvas->GetCanvasData(&p, nullptr));
        return static_cast<const uint32_t*>(p)[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
    }
    /// The width in pixels of a text in the font the canvas holds now.
    int32_t Width(const std::u16string& text) {
        VString s;
        EXPECT_EQ(kResultOk, s.SetString(reinterpret_cast<const uint16_t*>(text.data()),
                                         unsigned(text.size()), VString::kEncodeUTF16LE));
        unsigned w = 0;
        EXPECT_EQ(kResultOk, canvas->GetTextCharsBounds(&s, 0, unsigned(text.size()), &w));
        return int32_t(w);
    }
};

} // namespace gridtest
