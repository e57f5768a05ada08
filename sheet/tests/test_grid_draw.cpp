// Drawing a sheet through the recording canvas: backgrounds, text alignment and overflow,
// wrapping, underlines, borders and gridlines, merged ranges, chart sheets, what a screen reads
// and the heights rows need.
#include "grid-fixture.h"

#include "sheet/formats/xls-notes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

namespace test_grid_draw {

namespace {

using namespace gridtest;

// Columns are 72 pixels and rows 15: column c spans sheet pixels [72c, 72c + 72), and with the
// drawing's one-pixel shift its gridline lies at canvas x = 72c + 71.
constexpr int ColLine(int c) {
    return 72 * c + 71;
}
constexpr int RowLine(int r) {
    return 15 * r + 14;
}

int32_t Margin(GridBook& b) {
    int32_t h = 0;
    biff_font font{220, 0, 0, 400, 0, 2, W(u"Calibri")};
    EXPECT_EQ(kResultOk, b.params.calc_glyph_height(b.table.state, font, &h, nullptr, nullptr));
    return gdw_text_margin(h);
}

TEST(GridDraw, WhiteBackgroundGridlinesAndFills) {
    GridBook b(300, 100);
    ASSERT_EQ(kResultOk, b.Style("B2", [](xls_format_cell_p& r) {
        r.fill_set = 1;
        r.fill_index = 10; // red in the default palette
    }));
    b.Draw();
    const std::vector<CanvasCall> fills = b.canvas->Calls(CanvasCall::FillRect);
    ASSERT_FALSE(fills.empty());
    EXPECT_TRUE(SameColour(kWhite, fills[0].colour));
    EXPECT_EQ(0, fills[0].rect.x);
    EXPECT_EQ(300, fills[0].rect.width);
    EXPECT_EQ(100, fills[0].rect.height);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(b.VerticalLineAt(kGrey, ColLine(c), 50)) << c;
    for (int r = 0; r < 6; ++r)
        EXPECT_TRUE(b.HorizontalLineAt(kGrey, 10, RowLine(r))) << r;
    const std::vector<DRect> red = b.Fills(DRGBValue{0, 255, 0, 0});
    ASSERT_EQ(1u, red.size());
    EXPECT_EQ(72, red[0].x); // the interior: inside the gridlines
    EXPECT_EQ(15, red[0].y);
    EXPECT_EQ(71, red[0].width);
    EXPECT_EQ(14, red[0].height);
    EXPECT_TRUE(b.Fills(kBlack).empty());
    EXPECT_EQ(0u, b.canvas->Count(CanvasCall::Text));
}

TEST(GridDraw, TextOverflowsIntoEmptyNeighboursWithoutGridlinesUnderIt) {
    const std::u16string text = u"A text far too wide for its cell, and wider still";
    struct Case {
        const char* name;
        int col;        // the text's cell, in row 2
        uint8_t halign; // 0 general, 2 centre, 3 right
        int stop;       // a column holding a value, or -1
    };
    const Case cases[] = {
        {"left, running right", 1, 0, -1}, {"left, cut at a value", 1, 0, 3},
        {"right, running left", 4, 3, -1}, {"right, cut at a value", 4, 3, 3},
        {"centred, both ways", 3, 2, -1},  {"centred, cut on the left", 3, 2, 2},
    };
    for (const Case& c : cases) {
        GridBook b(700, 60);
        const std::string a1 = std::string(1, char('A' + c.col)) + "2";
        ASSERT_EQ(kResultOk, b.Put(a1, text));
        if (c.halign) {
            ASSERT_EQ(kResultOk, b.Style(a1, [&](xls_format_cell_p& r) {
                r.align_set = 1;
                r.halign = c.halign;
            }));
        }
        if (c.stop >= 0) {
            ASSERT_EQ(kResultOk, b.Put(std::string(1, char('A' + c.stop)) + "2", u"7"));
        }
        b.Draw();
        std::vector<CanvasCall> texts = b.Texts();
        const auto it = std::find_if(texts.begin(), texts.end(),
                                     [&](const CanvasCall& t) { return t.text.size() > 1; });
        ASSERT_NE(texts.end(), it) << c.name;
        // The columns the text needs beyond its own, split by its alignment.
        const int32_t excess = b.Width(text) + Margin(b) - 72;
        ASSERT_GT(excess, 72) << "the text must need two more columns at least";
        const int32_t leftExcess = c.halign == 3 ? excess : c.halign == 2 ? excess / 2 : 0;
        int first = c.col, last = c.col;
        for (int32_t e = leftExcess; e > 0 && first - 1 >= 0 && first - 1 != c.stop; e -= 72)
            --first;
        for (int32_t e = excess - leftExcess; e > 0 && last + 1 != c.stop; e -= 72)
            ++last;
        if (c.stop < 0) {
            EXPECT_LT(first + 1, last) << c.name;
        }
        // The clip is the interior of the columns the text covers.
        EXPECT_EQ(72 * first, it->clip.x) << c.name;
        EXPECT_EQ(ColLine(last), it->clip.x + it->clip.width) << c.name;
        // No gridline between covered columns in the text's row (those on the left were
        // drawn, then painted over); the other rows keep theirs.
        for (int col = 0; col < 9; ++col) {
            const bool inside = col >= first && col < last;
            for (int y = 16; y < 29; ++y)
                EXPECT_EQ(!inside, b.Pixel(ColLine(col), y) == testsupport::Rgb(182, 182, 182))
                    << c.name << ": column " << col << " at " << y;
            EXPECT_TRUE(b.VerticalLineAt(kGrey, ColLine(col), 5)) << c.name << ": row 1";
        }
    }
}

TEST(GridDraw, GeneralAlignmentFollowsTheValue) {
    struct Case {
        const char* name;
        std::u16string input;
        const char16_t* numfmt;
        uint8_t halign;
        char expect; // l, c, r: where the text sits in B2
    };
    const Case cases[] = {
        {"number", u"12.5", nullptr, 0, 'r'},
        {"text", u"abc", nullptr, 0, 'l'},
        {"boolean", u"=1=1", nullptr, 0, 'c'},
        {"error", u"=1/0", nullptr, 0, 'c'},
        {"number shown as text", u"12.5", u"@", 0, 'l'},
        {"text aligned right", u"abc", nullptr, 3, 'R'},
        {"number aligned left", u"12.5", nullptr, 1, 'l'},
        {"number centred", u"12.5", nullptr, 2, 'c'},
    };
    for (const Case& c : cases) {
        GridBook b(300, 60);
        ASSERT_EQ(kResultOk, b.Put("B2", c.input));
        if (c.numfmt || c.halign) {
            ASSERT_EQ(kResultOk, b.Style("B2", [&](xls_format_cell_p& r) {
                r.numfmt = c.numfmt ? W(c.numfmt) : nullptr;
                r.align_set = c.halign != 0;
                r.halign = c.halign;
            }));
        }
        b.Draw();
        const std::vector<CanvasCall> texts = b.Texts();
        ASSERT_EQ(1u, texts.size()) << c.name;
        const int32_t w = b.Width(texts[0].text), m = Margin(b);
        const int32_t x = texts[0].at.x + 1; // back to sheet pixels
        switch (c.expect) {
        case 'l':
            EXPECT_EQ(72 + m, x) << c.name;
            break;
        case 'c':
            EXPECT_EQ(144 - (72 + w) / 2, x) << c.name;
            break;
        case 'r': // by value: two pixels nearer the edge
            EXPECT_EQ(144 - w - m + 2, x) << c.name;
            break;
        case 'R':
            EXPECT_EQ(144 - w - m, x) << c.name;
            break;
        }
        // The baseline sits the font's descent above the cell's bottom.
        int32_t descent = 0;
        biff_font font{220, 0, 0, 400, 0, 2, W(u"Calibri")};
        ASSERT_EQ(kResultOk,
                  b.params.calc_glyph_height(b.table.state, font, nullptr, nullptr, &descent));
        EXPECT_EQ(30 - descent - 1, texts[0].at.y) << c.name;
    }
}

TEST(GridDraw, WrappedTextBreaksAtSpacesPunctuationAndInsideLongWords) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines; // empty: only checked to fit and to add up
    };
    const Case cases[] = {
        {u"alpha beta gamma", {u"alpha", u"beta", u"gamma"}},
        {u"well-known", {u"well-", u"known"}},
        {u"one\ntwo", {u"one", u"two"}},
        {u"ABCDEFGHIJKLMNOPQRSTUVWX", {}},
    };
    for (const Case& c : cases) {
        GridBook b(300, 200);
        ASSERT_EQ(kResultOk, xls_set_col_width(b.sheet(), 1, 800)); // 40 pixels
        ASSERT_EQ(kResultOk, xls_set_row_height(b.sheet(), 1, 2400, true));
        b.Relayout();
        ASSERT_EQ(kResultOk, b.Put("B2", c.text));
        ASSERT_EQ(kResultOk,
                  b.Style("B2", [](xls_format_cell_p& r) { r.prot_wrap = XLS_FMT_WRAP_ON; }));
        b.Draw();
        const std::vector<CanvasCall> texts = b.Texts();
        ASSERT_GE(texts.size(), 2u);
        int32_t lineHeight = 0;
        biff_font font{220, 0, 0, 400, 0, 2, W(u"Calibri")};
        ASSERT_EQ(kResultOk,
                  b.params.calc_glyph_height(b.table.state, font, &lineHeight, nullptr, nullptr));
        std::u16string joined;
        for (size_t i = 0; i < texts.size(); ++i) {
            joined += texts[i].text;
            if (i > 0) {
                EXPECT_EQ(texts[i - 1].at.y + lineHeight, texts[i].at.y);
            }
            if (texts[i].text.size() > 1) {
                EXPECT_LE(b.Width(texts[i].text) + Margin(b), 40)
                    << std::string(texts[i].text.begin(), texts[i].text.end());
            }
        }
        if (!c.lines.empty()) {
            std::vector<std::u16string> got;
            for (const CanvasCall& t : texts)
                got.push_back(t.text);
            EXPECT_EQ(c.lines, got);
        } else {
            EXPECT_EQ(c.text, joined);
        }
        // Wrapped text starts at the cell's top and never runs over the neighbours.
        EXPECT_EQ(72, texts[0].clip.x);
        EXPECT_EQ(39, texts[0].clip.width);
    }
}

TEST(GridDraw, UnderlineThicknessFollowsSizeWeightAndZoom) {
    struct Case {
        uint16_t twips, weight;
        uint32_t zoom;
        int32_t thickness;
    };
    const Case cases[] = {
        {200, 400, 100, 1}, {200, 400, 50, 1},   {400, 700, 200, 4},
        {800, 400, 100, 4}, {1000, 700, 100, 5}, {1000, 400, 100, 5},
    };
    for (const Case& c : cases) {
        GridBook b(600, 300);
        ASSERT_EQ(kResultOk, xls_set_row_height(b.sheet(), 1, 2000, true));
        b.Relayout();
        ASSERT_EQ(kResultOk, b.Put("B2", u"under"));
        ASSERT_EQ(kResultOk, b.Style("B2", [&](xls_format_cell_p& r) {
            r.height = c.twips;
            r.weight = c.weight;
            r.font_flags = XLS_FMT_SET_UNDERLINE;
            r.underline = 1;
        }));
        b.Draw(c.zoom);
        const std::vector<CanvasCall> texts = b.Texts();
        ASSERT_EQ(1u, texts.size());
        // The underline is the last fill in the text's colour, below the baseline.
        std::vector<DRect> black = b.Fills(kBlack);
        ASSERT_FALSE(black.empty()) << c.twips;
        const DRect& u = black.back();
        EXPECT_EQ(c.thickness, u.height) << c.twips << " " << c.zoom;
        EXPECT_EQ(texts[0].at.y + c.thickness, u.y) << c.twips;
        EXPECT_EQ(texts[0].at.x, u.x);
        EXPECT_NEAR(b.Width(u"under"), u.width, 1);
    }
}

TEST(GridDraw, BordersAreBlackLinesAndGridlinesGreyOtherwise) {
    GridBook b(300, 100);
    b.Borders("B2", true, true, true, true);
    b.Borders("B4", true, false, false, false);
    b.Draw();
    EXPECT_TRUE(b.HorizontalLineAt(kBlack, 100, RowLine(0)));
    EXPECT_TRUE(b.HorizontalLineAt(kBlack, 100, RowLine(1)));
    EXPECT_TRUE(b.VerticalLineAt(kBlack, ColLine(0), 20));
    EXPECT_TRUE(b.VerticalLineAt(kBlack, ColLine(1), 20));
    // B4: a left border only, the right and bottom edges stay gridlines.
    EXPECT_TRUE(b.VerticalLineAt(kBlack, ColLine(0), 50));
    EXPECT_FALSE(b.VerticalLineAt(kBlack, ColLine(1), 50));
    EXPECT_TRUE(b.VerticalLineAt(kGrey, ColLine(1), 50));
    EXPECT_TRUE(b.HorizontalLineAt(kGrey, 100, RowLine(3)));
    EXPECT_FALSE(b.HorizontalLineAt(kBlack, 100, RowLine(3)));
    // Every line is one pixel, whatever the border's style.
    for (const DRect& r : b.Fills(kBlack))
        EXPECT_TRUE(r.width == 1 || r.height == 1);
}

/// Gives the cell borders of the styles given (left, right, top, bottom; 0 none) in one colour.
void StyledBorders(GridBook& b, const std::string& a1, std::array<uint32_t, 4> styles,
                   const DRGBValue& colour) {
    const cell_t at = evaltest::At(a1);
    gdw_cache_xf_t xf{};
    ASSERT_EQ(kResultOk, gdw_get_cell_xf(b.sheet(), uint32_t(at.col), uint32_t(at.row), &xf));
    gdw_cache_border_t border{};
    for (int i = 0; i < 4; ++i) {
        border.style[i] = styles[size_t(i)];
        if (styles[size_t(i)])
            border.edge[i] =
                gdw_cache_color_t{0, {0xFF, colour.red, colour.green, colour.blue}, 0, 0, 0};
    }
    uint32_t index = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_border_index(b.wb, &border, &index));
    xf.border = index;
    xf.flags |= GDW_XF_APPLY_BORDER;
    uint32_t xfIndex = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(b.wb, &xf, &xfIndex));
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_XF;
    info.xf = uint16_t(xfIndex);
    ASSERT_EQ(kResultOk,
              gdw_write_cell(b.sheet(), uint32_t(at.col), uint32_t(at.row), &info, nullptr));
}

// Borders keep their colour and their style's width: thin one pixel, medium two, thick three,
// double two lines with a pixel between, each growing from the grid line into its cell; a
// merged range's medium top and left borders stay whole over the range's fill. The pixels are
// read from the bitmap; a colour matches when each channel is within 8 of the one asked for.
TEST(GridDraw, BordersKeepTheirColourAndTheirStylesWidth) {
    constexpr DRGBValue kTeal{0, 51, 204, 204}; // palette index 49
    constexpr DRGBValue kYellow{0, 255, 255, 0};
    GridBook b(480, 150);
    // Row 2: a thin teal bottom border; row 4: top borders of four styles side by side.
    StyledBorders(b, "B2", {0, 0, 0, 1}, kTeal);
    StyledBorders(b, "B4", {0, 0, 1, 0}, kBlack);
    StyledBorders(b, "C4", {0, 0, 2, 0}, kBlack);
    StyledBorders(b, "D4", {0, 0, 5, 0}, kBlack);
    StyledBorders(b, "E4", {0, 0, 6, 0}, kBlack);
    // Rows 6 and 7: a filled header range B6:D7 with medium borders on its top and left.
    ASSERT_EQ(kResultOk, b.Put("B6", u"Header"));
    ASSERT_EQ(kResultOk, b.Style("B6", [](xls_format_cell_p& r) {
        r.fill_set = 1;
        r.fill_index = 13; // yellow
    }));
    StyledBorders(b, "B6", {2, 0, 2, 0}, kBlack);
    StyledBorders(b, "C6", {0, 0, 2, 0}, kBlack);
    StyledBorders(b, "D6", {0, 0, 2, 0}, kBlack);
    StyledBorders(b, "B7", {2, 0, 0, 0}, kBlack);
    b.Merge("B6", "D7");
    // Rows 9 and 10: a medium edge both cells give (B9's bottom, B10's top) is drawn once; so
    // is a right and left pair (F9, G9).
    StyledBorders(b, "B9", {0, 0, 0, 2}, kBlack);
    StyledBorders(b, "B10", {0, 0, 2, 0}, kBlack);
    StyledBorders(b, "F9", {0, 2, 0, 0}, kBlack);
    StyledBorders(b, "G9", {2, 0, 0, 0}, kBlack);
    b.Draw();
    const auto near = [&](int x, int y, const DRGBValue& want) {
        const uint32_t got = b.Pixel(x, y);
        const int dr = int(got >> 16 & 0xFF) - want.red, dg = int(got >> 8 & 0xFF) - want.green,
                  db = int(got & 0xFF) - want.blue;
        return std::abs(dr) <= 8 && std::abs(dg) <= 8 && std::abs(db) <= 8;
    };
    // A bottom border grows up from the grid line: teal on it, the cell white above.
    EXPECT_TRUE(near(100, RowLine(1), kTeal)) << std::hex << b.Pixel(100, RowLine(1));
    EXPECT_TRUE(near(100, RowLine(1) - 1, kWhite)) << std::hex << b.Pixel(100, RowLine(1) - 1);
    // Down from each top grid line of row 4: 'X' black, '.' white.
    struct Case {
        int col;
        const char* pixels;
    } cases[] = {{1, "X..."}, {2, "XX.."}, {3, "XXX."}, {4, "X.X."}};
    for (const Case& c : cases) {
        std::string got;
        for (int dy = 0; dy < 4; ++dy) {
            const int x = 72 * c.col + 36, y = RowLine(2) + dy;
            got += near(x, y, kBlack) ? 'X' : near(x, y, kWhite) ? '.' : '?';
        }
        EXPECT_EQ(c.pixels, got) << "column " << c.col;
    }
    // The merged range: two black pixels across its top and down its left, then its fill.
    for (int x : {100, 180, 250}) {
        EXPECT_TRUE(near(x, RowLine(4), kBlack)) << x;
        EXPECT_TRUE(near(x, RowLine(4) + 1, kBlack)) << x;
        EXPECT_TRUE(near(x, RowLine(4) + 2, kYellow)) << x << " " << std::hex << b.Pixel(x, 76);
    }
    std::string shared, across;
    for (int d = -2; d <= 2; ++d) {
        shared += near(100, RowLine(8) + d, kBlack)   ? 'X'
                  : near(100, RowLine(8) + d, kWhite) ? '.'
                                                      : '?';
        across += near(ColLine(5) + d, 130, kBlack)   ? 'X'
                  : near(ColLine(5) + d, 130, kWhite) ? '.'
                                                      : '?';
    }
    EXPECT_EQ("..XX.", shared);
    EXPECT_EQ("..XX.", across);
    for (int y : {RowLine(4) + 6, RowLine(5) + 6}) {
        EXPECT_TRUE(near(ColLine(0), y, kBlack)) << y;
        EXPECT_TRUE(near(ColLine(0) + 1, y, kBlack)) << y;
        EXPECT_TRUE(near(ColLine(0) + 2, y, kYellow)) << y << " " << std::hex << b.Pixel(73, y);
    }
}

TEST(GridDraw, MergedRangeIsDrawnOnceWithoutGridlinesInside) {
    GridBook b(400, 100);
    ASSERT_EQ(kResultOk, b.Put("B2", u"Merged"));
    ASSERT_EQ(kResultOk, b.Put("C3", u"hidden by the range"));
    ASSERT_EQ(kResultOk, b.Style("B2", [](xls_format_cell_p& r) {
        r.fill_set = 1;
        r.fill_index = 13; // yellow
    }));
    b.Merge("B2", "D3");
    b.Draw();
    const std::vector<CanvasCall> texts = b.Texts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(u"Merged", texts[0].text);
    EXPECT_EQ(72 + Margin(b) - 1, texts[0].at.x);
    EXPECT_EQ(RowLine(2) - 1 - texts[0].at.y >= 0, true);
    // The text may use the whole range.
    EXPECT_EQ(72, texts[0].clip.x);
    EXPECT_EQ(ColLine(3), texts[0].clip.x + texts[0].clip.width);
    EXPECT_EQ(RowLine(2), texts[0].clip.y + texts[0].clip.height);
    for (int y : {20, 35}) {
        EXPECT_FALSE(b.VerticalLineAt(kGrey, ColLine(1), y)) << y;
        EXPECT_FALSE(b.VerticalLineAt(kGrey, ColLine(2), y)) << y;
        EXPECT_TRUE(b.VerticalLineAt(kGrey, ColLine(3), y)) << y;
        EXPECT_TRUE(b.VerticalLineAt(kGrey, ColLine(0), y)) << y;
    }
    EXPECT_FALSE(b.HorizontalLineAt(kGrey, 100, RowLine(1)));
    EXPECT_FALSE(b.HorizontalLineAt(kGrey, 200, RowLine(1)));
    EXPECT_TRUE(b.HorizontalLineAt(kGrey, 100, RowLine(2)));
    // The anchor's fill covers the whole range's interior.
    const std::vector<DRect> yellow = b.Fills(DRGBValue{0, 255, 255, 0});
    ASSERT_EQ(1u, yellow.size());
    EXPECT_EQ(72, yellow[0].x);
    EXPECT_EQ(15, yellow[0].y);
    EXPECT_EQ(3 * 72 - 1, yellow[0].width);
    EXPECT_EQ(2 * 15 - 1, yellow[0].height);
}

TEST(GridDraw, TwentyThousandMergedRangesAreCopiedInOneAllocationAndDraw) {
    // Every pane copies the sheet's merged ranges; a copy that grew by a few elements at a time
    // was quadratic in their number (minutes under the sanitizers for such a sheet).
    GridBook b(400, 100);
    xls_array* list = gdw_cache_merged_cells(b.sheet());
    for (int32_t i = 0; i < 20001; ++i) {
        const int32_t row = i / 64 * 2, col = i % 64 * 2 + 1;
        cell_rect_t r{row, col, row + 1, col + 1};
        ASSERT_EQ(kResultOk, xls_array_insert(list, list->count, &r));
    }
    ASSERT_EQ(kResultOk, b.Put("B1", u"Merged"));
    xls_simple_array copy{};
    ASSERT_EQ(kResultOk, xls_get_merged_cells(b.sheet(), &copy));
    EXPECT_EQ(20001u, copy.count);
    EXPECT_EQ(copy.count, copy.capacity); // one allocation, sized at once
    std::free(copy.data);
    // The copy's growth is held by XlsSimpleArray's test; here the sheet still draws right.
    b.Draw();
    const std::vector<CanvasCall> texts = b.Texts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(u"Merged", texts[0].text);
    // Inside the range B1:C2 no gridline; past it, column A's line is there.
    EXPECT_FALSE(b.VerticalLineAt(kGrey, ColLine(1), 10));
    EXPECT_TRUE(b.VerticalLineAt(kGrey, ColLine(0), 10));
}

TEST(GridDraw, ChartSheetsAreAWhiteRectangle) {
    // With chart drawing on, a chart sheet that holds no chart answers the reader's failure
    // and draws nothing (test_chart_drawing.cpp draws real ones); with it off the sheet
    // is a white rectangle.
    {
        GridBook b(200, 100);
        xls_sheet_t* chart = nullptr;
        ASSERT_EQ(kResultOk, xls_sheet_insertnew(b.wb, nullptr, &chart, GDW_SHEET_CHART, nullptr));
        ASSERT_EQ(kResultOk, xls_set_active_sheet(b.wb, chart));
        b.table.update_cache_on_sheet_change();
        EXPECT_TRUE(b.table.is_displaying_chart());
        b.canvas->Forget();
        EXPECT_EQ(kErrFailed,
                  b.table.chart.chart_render(chart, b.canvas, rect_t{0, 0, 199, 99}, -1));
        EXPECT_EQ(0u, b.canvas->Count(CanvasCall::FillRect));
    }
    for (uint8_t charts : {0}) {
        GridBook b(200, 100);
        xls_sheet_t* chart = nullptr;
        ASSERT_EQ(kResultOk, xls_sheet_insertnew(b.wb, nullptr, &chart, GDW_SHEET_CHART, nullptr));
        ASSERT_EQ(kResultOk, xls_set_active_sheet(b.wb, chart));
        b.table.update_cache_on_sheet_change();
        b.table.draw_charts = charts;
        EXPECT_TRUE(b.table.is_displaying_chart());
        b.Draw();
        const std::vector<CanvasCall> fills = b.canvas->Calls(CanvasCall::FillRect);
        ASSERT_EQ(1u, fills.size()) << int(charts);
        EXPECT_TRUE(SameColour(kWhite, fills[0].colour));
        EXPECT_EQ(0, fills[0].rect.x);
        EXPECT_EQ(200, fills[0].rect.width);
        EXPECT_EQ(100, fills[0].rect.height);
        EXPECT_EQ(0u, b.canvas->Count(CanvasCall::Text));
    }
}

TEST(GridDraw, ChartRendererLifeCycle) {
    GDWChart chart;
    EXPECT_EQ(100u, chart.zoom_percent);
    EXPECT_EQ(67u, chart.min_zoom);
    EXPECT_EQ(72u, chart.vertical_dpi);
    EXPECT_NEAR(0.25, chart.projection.dx, 1e-9);
    EXPECT_NEAR(0.4330, chart.projection.dy, 1e-4);
    chart.set_zoom_percentage(150);
    EXPECT_EQ(150u, chart.zoom(100));
    chart.projection.set_orthographic_projection(3);
    EXPECT_NEAR(0.0, chart.projection.dx, 1e-9);
    EXPECT_NEAR(0.25, chart.projection.dy, 1e-9);
    EXPECT_EQ(3, chart.projection.z_offset);
    // An empty rectangle draws nothing and succeeds.
    testsupport::RecordingCanvas* canvas = new testsupport::RecordingCanvas;
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ASSERT_EQ(kResultOk, fonts->Init());
    DRect r{0, 0, 20, 20};
    ASSERT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
    EXPECT_EQ(kResultOk, chart.chart_render(nullptr, canvas, rect_t{5, 5, 5, 10}, -1));
    EXPECT_EQ(0u, canvas->Count(CanvasCall::FillRect));
    // Without a sheet to read the chart from, the reader's failure is answered and nothing is
    // drawn.
    EXPECT_EQ(kErrMissingObject, chart.chart_render(nullptr, canvas, rect_t{2, 3, 11, 7}, -1));
    EXPECT_EQ(0u, canvas->Count(CanvasCall::FillRect));
    EXPECT_EQ(0, chart.chart_loaded);
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
}

TEST(GridDrawParams, RectanglesShiftAndClip) {
    struct Case {
        const char* name;
        int32_t x, y, w, h, ox, oy;
        bool clipped;
        DRect clip;
        bool drawn;
        DRect want;
    };
    const Case cases[] = {
        {"at 0: one pixel less", 0, 0, 10, 5, 0, 0, false, {}, true, {0, 0, 9, 4}},
        {"inside", 5, 6, 10, 5, 0, 0, false, {}, true, {4, 5, 10, 5}},
        {"origin added", 5, 6, 10, 5, -3, 20, false, {}, true, {1, 25, 10, 5}},
        {"clipped", 5, 5, 20, 20, 0, 0, true, {8, 2, 5, 10}, true, {8, 4, 5, 8}},
        {"outside the clip", 30, 30, 5, 5, 0, 0, true, {0, 0, 10, 10}, false, {}},
        {"empty", 5, 5, 0, 3, 0, 0, false, {}, false, {}},
    };
    for (const Case& c : cases) {
        GridBook b(100, 100);
        b.canvas->Forget();
        b.params.origin_x = c.ox;
        b.params.origin_y = c.oy;
        ASSERT_EQ(kResultOk,
                  b.params.draw_rect(c.x, c.y, c.w, c.h, kBlack, c.clipped ? &c.clip : nullptr));
        const std::vector<CanvasCall> fills = b.canvas->Calls(CanvasCall::FillRect);
        ASSERT_EQ(c.drawn ? 1u : 0u, fills.size()) << c.name;
        if (!c.drawn)
            continue;
        EXPECT_EQ(c.want.x, fills[0].rect.x) << c.name;
        EXPECT_EQ(c.want.y, fills[0].rect.y) << c.name;
        EXPECT_EQ(c.want.width, fills[0].rect.width) << c.name;
        EXPECT_EQ(c.want.height, fills[0].rect.height) << c.name;
    }
}

TEST(GridDrawParams, TextWiderThanItsRoomDrawsOneCharacterMore) {
    GridBook b(200, 50);
    biff_font font{200, 0, 0, 400, 0, 2, W(u"Arial")};
    const std::u16string text = u"abcdefghijklmnop";
    int32_t whole = 0;
    ASSERT_EQ(kResultOk, b.params.draw_string_on_canvas(b.table.state, font, &kBlack,
                                                        W(text.c_str()), uint32_t(text.size()), 10,
                                                        20, nullptr, 1000, &whole, true));
    const int32_t room = whole / 2;
    b.canvas->Forget();
    int32_t drawn = 0;
    ASSERT_EQ(kResultOk, b.params.draw_string_on_canvas(b.table.state, font, &kBlack,
                                                        W(text.c_str()), uint32_t(text.size()), 10,
                                                        20, nullptr, room, &drawn, false));
    EXPECT_EQ(room, drawn);
    const std::vector<CanvasCall> texts = b.Texts();
    ASSERT_EQ(1u, texts.size());
    const size_t n = texts[0].text.size();
    EXPECT_GT(b.Width(text.substr(0, n)), room);
    EXPECT_LE(b.Width(text.substr(0, n - 1)), room);
    EXPECT_EQ(9, texts[0].at.x);
    EXPECT_EQ(19, texts[0].at.y);
    // The request: the cell's face, twips at the zoom, bold above weight 400, the family.
    const std::vector<CanvasCall> requests = b.canvas->Calls(CanvasCall::Font);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(u"Arial", requests.back().face);
    EXPECT_EQ(200u, requests.back().size);
    EXPECT_EQ(3, requests.back().family);
    EXPECT_FALSE(requests.back().bold);
}

TEST(GridDrawParams, FontFamiliesFromTheFontRecord) {
    const std::pair<uint8_t, int32_t> cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 1},
                                                 {4, 3}, {5, 4}, {6, 0}};
    for (const auto& [biff, family] : cases)
        EXPECT_EQ(family, gdw_font_family(biff)) << int(biff);
}

TEST(GridDraw, AScreenReadsOnlyThePagesItsRowsLieOn) {
    GridBook b(400, 300, CellStore::Paged);
    xls_sheet_t* s = b.sheet();
    for (uint32_t row = 0; row < 3000; ++row) {
        xls_value_t v;
        xls_value_long(&v, int32_t(row));
        uint32_t pos = 0;
        auto_value_t cell;
        ASSERT_EQ(kResultOk, gdw_find_or_insert_cell(s, 0, row, &v, &pos, &cell));
    }
    b.Squeeze(1);
    b.table.move_offset(0, 2500 * 15);
    const uint64_t before = b.PagesRead();
    b.Draw();
    EXPECT_LE(b.PagesRead() - before, 2u);
    const std::vector<CanvasCall> texts = b.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(u"2500", texts[0].text);
}

// A font the canvas cannot give ends that pane's drawing; the drawing still answers 0 and what
// was drawn before the failure stays.
TEST(GridDraw, AFailingFontStopsThePaneButNotTheAnswer) {
    struct NoFonts : testsupport::RecordingCanvas {
        ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) override {
            (void)request;
            (void)exact;
            return kErrCanvasPlatform;
        }
    };
    GridBook b(300, 100, CellStore::Plain, new NoFonts);
    ASSERT_EQ(kResultOk, b.Put("A1", u"no font for this"));
    ASSERT_EQ(kResultOk, b.Put("C3", u"nor this"));
    b.Draw();
    EXPECT_EQ(0u, b.canvas->Count(CanvasCall::Text));
    const std::vector<CanvasCall> fills = b.canvas->Calls(CanvasCall::FillRect);
    ASSERT_FALSE(fills.empty());
    EXPECT_TRUE(SameColour(kWhite, fills[0].colour));
    // The drawing stopped at A1's text: nothing of the rows below was drawn.
    EXPECT_FALSE(b.HorizontalLineAt(kGrey, 10, RowLine(2)));
}

TEST(GridRowHeight, HeightsTheTextNeeds) {
    GridBook b(300, 100);
    xls_sheet_t* s = b.sheet();
    biff_font ten{200, 0, 0, 400, 0, 2, W(u"Calibri")};
    ASSERT_EQ(kResultOk, b.Put("A1", u"one line"));
    ASSERT_EQ(kResultOk, b.Style("A1", [](xls_format_cell_p& r) { r.height = 200; }));
    ASSERT_EQ(kResultOk, b.Style("A2", [](xls_format_cell_p& r) { r.height = 200; }));
    ASSERT_EQ(kResultOk, b.Put("A3", u"alpha beta gamma"));
    ASSERT_EQ(kResultOk, b.Style("A3", [](xls_format_cell_p& r) {
        r.height = 200;
        r.prot_wrap = XLS_FMT_WRAP_ON;
    }));
    ASSERT_EQ(kResultOk, xls_set_col_width(s, 0, 800)); // 40 pixels: three lines
    ASSERT_EQ(kResultOk, xls_hide_row(s, 4, true));
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 5, 400, true));
    b.Relayout();
    b.Draw();
    int32_t lh = 0, a = 0, d = 0;
    ASSERT_EQ(kResultOk, b.params.calc_glyph_height(b.table.state, ten, &lh, &a, &d));
    const GDWState& st = b.table.state;
    biff_font eleven = ten;
    eleven.height = 220;
    int32_t lh11 = 0;
    ASSERT_EQ(kResultOk, b.params.calc_glyph_height(st, eleven, &lh11, nullptr, nullptr));
    struct Case {
        const char* name;
        int32_t col, row;
        uint32_t want;
    };
    const Case cases[] = {
        {"one line: 7 % over ascent and descent", 0, 0,
         st.vertical_pixels_to_twips(int32_t(uint32_t(a + d) * 107 / 100))},
        {"no value: the font's line", 0, 1,
         st.vertical_pixels_to_twips(int32_t(uint32_t(lh) * 107 / 100))},
        {"three wrapped lines", 0, 2,
         st.vertical_pixels_to_twips(a + d + 2 * lh + int32_t(uint32_t(lh) * 107 / 100) - lh)},
        {"hidden", 0, 4, 0},
        {"hard height kept", 0, 5, 428},
        {"a column's default", 1, -1,
         st.vertical_pixels_to_twips(int32_t(uint32_t(lh11) * 107 / 100))},
    };
    for (const Case& c : cases) {
        uint32_t h = 1;
        ASSERT_EQ(kResultOk, b.table.get_row_height_with_wordwrapping(c.col, c.row, &h)) << c.name;
        EXPECT_EQ(c.want, h) << c.name;
    }
}

} // namespace

} // namespace test_grid_draw
