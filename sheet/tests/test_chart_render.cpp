// The chart renderer's primitives and layout: the 3-D projection and its faces, pens, brushes
// and colours from formats, markers, the string drawers, axis scaling and label texts.
#include "chart-render-fixture.h"

#include "graphics/canvas.h"

#include <cmath>
#include <numbers>

namespace test_chart_render {

namespace {

using namespace charttest;

// Turns a zero-terminated text into a string that can be compared and printed. A null pointer
// gives an empty string, as does an empty text.
std::u16string Str(const uint16_t* text) {
    std::u16string s;
    for (; text != nullptr && *text != 0; ++text)
        s.push_back(char16_t(*text));
    return s;
}

// Depth moves a point right by z times dx and up by z times dy, then a half is added and the
// fraction dropped. For z = 20 in the oblique case, x is 10 + 5 + 0.5 = 15.5, giving 15, and y is
// 100 - 8.66 + 0.5 = 91.84, giving 91.
TEST(ChartPrimitives, ProjectionRoundsEachCoordinate) {
    struct Row {
        bool oblique;
        int32_t x, y, z, offset;
        DPoint want;
    } rows[] = {
        // Oblique: dx 0.25, dy cos 30 / 2 = 0.4330.
        {true, 10, 100, 0, 0, {10, 100}},
        {true, 10, 100, 20, 0, {15, 91}},  // 15.5 and 91.84 truncated after adding a half
        {true, 10, 100, 18, 2, {15, 91}},  // the z offset adds to the depth
        {true, 10, 100, -20, 0, {5, 109}}, // 5.5 and 109.16
        // Orthographic: dx 0, dy 0.25.
        {false, 10, 100, 40, 0, {10, 90}},
        {false, 10, 100, 2, 0, {10, 100}}, // 99.5 + 0.5
    };
    for (const Row& row : rows) {
        // A new canvas for each row, so that no projection or offset is left over from the row
        // before.
        D3DCanvas p;
        if (row.oblique)
            p.set_oblique_projection(row.offset);
        else
            p.set_orthographic_projection(row.offset);
        DPoint out;
        p.project_point(row.x, row.y, row.z, &out);
        EXPECT_EQ(row.want.x, out.x) << row.x << "," << row.y << "," << row.z;
        EXPECT_EQ(row.want.y, out.y) << row.x << "," << row.y << "," << row.z;
    }
    // A negative size means the rectangle runs left or up from its corner. The corner moves and
    // the size turns positive: x 15 with width -10 becomes x 5 with width 10, and y 10 with height
    // -3 becomes y 7 with height 3.
    const DRect n = D3DCanvas::normalize_rect(DRect{15, 10, -10, -3});
    EXPECT_EQ(5, n.x);
    EXPECT_EQ(7, n.y);
    EXPECT_EQ(10, n.width);
    EXPECT_EQ(3, n.height);
}

TEST(ChartPrimitives, RectanglesAndBoxesDrawTheirFaces) {
    ChartCanvas c;
    D3DCanvas p;
    p.canvas = c.canvas;
    p.set_orthographic_projection(0); // dy 0.25: depth 8 lifts a point by 2 pixels
    // Front face (d 0), top face (h 0) and side face (w 0) of a box at (10, 20), 30 x 40 x 8.
    p.draw_rectangle(DPoint{10, 20}, 0, 30, 40, 0);
    // The dimension given as zero chooses the plane of the face. Here the height is zero, so the
    // face runs back from the front's upper edge, and its far side lies at 20 - 8 * 0.25 = 18.
    p.draw_rectangle(DPoint{10, 20}, 0, 30, 0, 8);
    // The start is moved by the box's width to x = 40, because a side face with zero width lies
    // where it starts.
    p.draw_rectangle(DPoint{40, 20}, 0, 0, 40, 8);
    const auto polys = c.Calls(CanvasCall::Polygon);
    ASSERT_EQ(3u, polys.size());
    // The order of the corners is part of the check: the front goes down its left side first, then
    // across and up. The renderer may fill the same area in another order, but this test would
    // fail.
    const std::vector<DPoint> front = {{10, 20}, {10, 60}, {40, 60}, {40, 20}};
    const std::vector<DPoint> top = {{10, 20}, {10, 18}, {40, 18}, {40, 20}};
    const std::vector<DPoint> side = {{40, 20}, {40, 60}, {40, 58}, {40, 18}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(front[i].x, polys[0].points[i].x);
        EXPECT_EQ(front[i].y, polys[0].points[i].y);
        EXPECT_EQ(top[i].x, polys[1].points[i].x);
        EXPECT_EQ(top[i].y, polys[1].points[i].y);
        EXPECT_EQ(side[i].x, polys[2].points[i].x);
        EXPECT_EQ(side[i].y, polys[2].points[i].y);
    }
    // Filled boxes: the front in the colour, top and side in three quarters of it, and the
    // colour restored; faces 6 leave the top out.
    struct Row {
        // A bit mask of the faces to fill, with one polygon for each bit set: 7 gives three, 6 and
        // 3 give two, 2 gives one and 0 none.
        uint32_t faces;
        size_t fills;
    } rows[] = {{7, 3}, {6, 2}, {3, 2}, {2, 1}, {0, 0}};
    for (const Row& row : rows) {
        // Drops the calls recorded so far, so the counts below belong to this row alone.
        c.canvas->Forget();
        DRGBValue colour{0, 200, 100, 40};
        ASSERT_EQ(kResultOk, c.canvas->SetForegroundColor(&colour));
        p.fill_box(DPoint{10, 20}, 0, 30, 40, 8, row.faces);
        const auto fills = c.Calls(CanvasCall::FillPoly);
        ASSERT_EQ(row.fills, fills.size()) << row.faces;
        // The colours are read by position, front first, so this needs the row that fills all
        // three faces. Three quarters of 200, 100 and 40 are 150, 75 and 30.
        if (row.faces == 7) {
            EXPECT_EQ(200, fills[0].colour.red);
            EXPECT_EQ(150, fills[1].colour.red);
            EXPECT_EQ(75, fills[1].colour.green);
            EXPECT_EQ(30, fills[2].colour.blue);
        }
        DRGBValue after{};
        // Checked for each row, including the one that fills nothing: the darker colour used for
        // the top and side must not leak into later drawing.
        ASSERT_EQ(kResultOk, c.canvas->GetForegroundColor(&after));
        EXPECT_EQ(200, after.red);
    }
}

TEST(ChartPrimitives, PensAndBrushesFromFormats) {
    ChartCanvas c;
    ChartRecord rec(GDW_CHART_FAMILY_LINE);
    GDWChart r;
    c.SetUp(r);
    // A plain copy of the struct, which shares the record's arrays rather than duplicating them.
    r.chart = rec.chart;
    struct Row {
        int32_t pattern;
        uint16_t weight;
        uint8_t flags;
        // The expected pen. Style 0 is no line, and weight 0 still gives a width of 1, so the
        // thinnest line stays visible.
        uint32_t style, width;
    } rows[] = {
        {0, 0, 0, 1, 1}, {1, 1, 0, 2, 1}, {2, 2, 0, 3, 2},
        {3, 3, 0, 4, 3}, {4, 1, 0, 4, 1}, {5, 2, 0, 0, 0}, // no line: nothing drawn
        {9, 7, 0, 1, 0}, // unknown pattern solid, unknown weight no width
        {5, 1, 1, 1, 1}, // automatic: solid whatever the pattern
    };
    for (const Row& row : rows) {
        c.canvas->Forget();
        gdw_chart_line_format_t f{};
        f.pattern = row.pattern;
        f.weight = row.weight;
        f.flags = row.flags;
        f.colour = DRGBValue{0, 1, 2, 3};
        r.set_pen_from_line_format(&f);
        // The canvas sets its pen again itself when the colour changes: the last one counts.
        const auto pens = c.Calls(CanvasCall::Pen);
        // A pen is set even for the pattern without a line; style 0 replaces the earlier pen,
        // which would otherwise go on drawing.
        ASSERT_FALSE(pens.empty());
        EXPECT_EQ(row.style, pens.back().style) << row.pattern << "/" << row.weight;
        EXPECT_EQ(row.width, pens.back().width) << row.pattern << "/" << row.weight;
        EXPECT_EQ(1, c.Calls(CanvasCall::Colour).back().colour.red);
    }
    // Area formats: a fill kind gives a solid brush; an automatic colour is grey with the
    // default asked for, and left as it was without.
    struct Area {
        int32_t kind;
        uint8_t flags;
        bool use_default;
        uint32_t style;
        uint8_t red; // of the colour afterwards, which starts at 9
    } areas[] = {
        {2, 0, false, 1, 50}, {0, 0, false, 0, 50}, {1, 1, true, 1, 200}, {1, 1, false, 1, 9}};
    // The first two rows show that the fill kind decides the brush alone: kind 0 gives the empty
    // brush but still sets the foreground to the format's red of 50.
    for (const Area& a : areas) {
        // The start colour is set before the recorded calls are dropped, so that the brush calls
        // checked below come from set_brush_from_area_format and not from this preparation.
        DRGBValue start{0, 9, 9, 9};
        ASSERT_EQ(kResultOk, c.canvas->SetForegroundColor(&start));
        c.canvas->Forget();
        gdw_chart_area_format_t f{};
        f.fill_kind = a.kind;
        f.flags = a.flags;
        f.fore = DRGBValue{0, 50, 60, 70};
        r.set_brush_from_area_format(&f, a.use_default);
        // Makes sure there is a call before the first one is read.
        ASSERT_LE(1u, c.Count(CanvasCall::Brush));
        EXPECT_EQ(a.style, c.Calls(CanvasCall::Brush)[0].style);
        DRGBValue now{};
        ASSERT_EQ(kResultOk, c.canvas->GetForegroundColor(&now));
        EXPECT_EQ(a.red, now.red) << a.kind << "/" << int(a.flags) << "/" << a.use_default;
    }
}

// Series 1 and point 2 are used so that the two palette rules give different entries: 16 + 1 = 17
// when colours follow the series, 16 + 2 = 18 when they vary by point.
TEST(ChartPrimitives, SeriesColoursComeFromFormatsOrThePalette) {
    ChartCanvas c;
    GDWChart r;
    c.SetUp(r);
    DRGBValue want{};
    for (uint32_t kind : {GDW_CHART_FAMILY_BAR, GDW_CHART_FAMILY_LINE}) {
        for (bool vary : {false, true}) {
            ChartRecord rec(kind, vary ? GDW_CHART_VARY_COLORS : 0);
            gdw_chart_series_t* s = rec.Series({1, 2, 3});
            r.chart = rec.chart;
            DRGBValue area{}, line{};
            r.get_series_area_color(s, 1, 2, &area);
            ASSERT_EQ(kResultOk, TestPalette(nullptr, 16 + (vary ? 2 : 1), &want));
            EXPECT_EQ(want.red, area.red) << kind << vary;
            // Automatic lines: the series' palette colour for lines and scatter, black else.
            r.get_series_line_color(s, 1, 2, &line);
            // Entry 17 in both rounds: varying the colours by point changes the areas but not the
            // automatic lines.
            ASSERT_EQ(kResultOk, TestPalette(nullptr, 17, &want));
            EXPECT_EQ(kind == GDW_CHART_FAMILY_LINE ? want.red : 0, line.red);
            // A format of the point itself wins.
            gdw_chart_area_format_t own{};
            // The format is for point 2, the very point asked for, so it is found before the
            // palette is considered.
            own.point = 2;
            own.fill_kind = 2;
            own.fore = DRGBValue{0, 7, 8, 9};
            ASSERT_EQ(kResultOk, gdw_chart_add_area_format_to_series(s, &own));
            r.get_series_area_color(s, 1, 2, &area);
            EXPECT_EQ(7, area.red);
            // The record ends with this round of the loop while the renderer lives on. Emptying
            // its copy leaves no pointers to arrays that are gone.
            r.chart = gdw_chart_t{};
        }
    }
    // Without a palette every automatic colour is black.
    ChartRecord rec(GDW_CHART_FAMILY_LINE);
    gdw_chart_series_t* s = rec.Series({1});
    // Empty callbacks take the palette away. The colour starts at 1, 1, 1 so that a sum of 0
    // proves black was written and not just left in place.
    r.set_callbacks(gdw_chart_callbacks{});
    r.chart = rec.chart;
    DRGBValue area{0, 1, 1, 1};
    r.get_series_area_color(s, 0, 0, &area);
    EXPECT_EQ(0, area.red + area.green + area.blue);
    r.chart = gdw_chart_t{};
}

TEST(ChartPrimitives, MarkersByType) {
    ChartCanvas c;
    ChartRecord rec(GDW_CHART_FAMILY_LINE);
    gdw_chart_series_t* s = rec.Series({1});
    GDWChart r;
    c.SetUp(r);
    struct Row {
        int32_t type, size;
        // How many calls of each kind the marker should make, which identifies its shape: one
        // outline can be a rectangle, a polygon, an ellipse or a number of single lines.
        size_t rects, fills, lines, ellipses;
    } rows[] = {
        {0, 120, 0, 0, 0, 0}, {1, 120, 1, 0, 0, 0}, {2, 120, 0, 1, 0, 0},  {3, 120, 0, 1, 0, 0},
        {4, 120, 0, 0, 2, 0}, {5, 120, 0, 0, 3, 0}, {6, 120, 0, 0, 1, 0},  {7, 120, 0, 0, 1, 0},
        {8, 120, 0, 0, 0, 1}, {9, 120, 0, 0, 2, 0}, {42, 120, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0},
        {1, -40, 0, 0, 0, 0},
    };
    // Type 0 draws nothing, and the unknown type 42 falls back to the square of type 1. Sizes of 0
    // and -40 draw nothing even for a valid type.
    for (const Row& row : rows) {
        gdw_chart_marker_format_t m{};
        m.point = -1;
        m.type = row.type;
        m.size = row.size;
        // The series has no marker format of its own, so the lookup falls back to the chart's
        // default; setting that is enough to choose the marker.
        rec.chart.default_marker = m;
        // Copied again for each row, because the default marker lies in the struct itself and not
        // in a shared array, so the renderer's earlier copy would still hold the old one.
        r.chart = rec.chart;
        c.canvas->Forget();
        r.draw_marker(s, 0, 0, DPoint{50, 50});
        EXPECT_EQ(row.rects, c.Count(CanvasCall::FillRect)) << row.type;
        EXPECT_EQ(row.fills, c.Count(CanvasCall::FillPoly)) << row.type;
        EXPECT_EQ(row.lines, c.Count(CanvasCall::Line)) << row.type;
        EXPECT_EQ(row.ellipses, c.Count(CanvasCall::Ellipse)) << row.type;
    }
    // Size 10: d = 1 and a square one pixel wide at (x - 1, y - 1); size 120: d = 4, side 6.
    for (auto [size, at, side] : {std::tuple{10, 49, 1}, std::tuple{120, 46, 6}}) {
        rec.chart.default_marker.type = 1;
        rec.chart.default_marker.size = size;
        r.chart = rec.chart;
        c.canvas->Forget();
        r.draw_marker(s, 0, 0, DPoint{50, 50});
        const auto rects = c.Calls(CanvasCall::FillRect);
        ASSERT_EQ(1u, rects.size());
        // The marker is drawn around (50, 50), so one number does for x and y: 50 - 1 = 49 at size
        // 10 and 50 - 4 = 46 at size 120.
        EXPECT_EQ(at, rects[0].rect.x);
        EXPECT_EQ(at, rects[0].rect.y);
        EXPECT_EQ(side, rects[0].rect.width);
    }
    // Automatic markers cycle through 2, 1, 3, 4, 5, 8, 9, 6, 7 in the series colour.
    const int32_t cycle[] = {2, 1, 3, 4, 5, 8, 9, 6, 7, 2};
    // Ten rounds over nine types, so the last one checks that the cycle starts again at 2.
    for (uint32_t i = 0; i < 10; ++i) {
        gdw_chart_marker_format_t m{};
        r.get_auto_marker_format(s, i, &m);
        EXPECT_EQ(cycle[i], m.type) << i;
        EXPECT_EQ(120, m.size);
    }
    r.chart = gdw_chart_t{};
}

TEST(ChartText, AlignedTextsAreCutWithDots) {
    ChartCanvas c;
    GDWChart r;
    c.SetUp(r);
    const std::u16string long_text = u"A title much wider than the space it is given here";
    std::vector<uint16_t> text(long_text.begin(), long_text.end());
    // The drawing function takes no length, so the text needs its terminating zero.
    text.push_back(0);
    struct Row {
        int32_t max_width;
        bool cut, dots_only;
    } rows[] = {{0, false, false}, {2000, false, false}, {80, true, false}, {3, true, true}};
    // A width of 0 means no limit, not no room. At 80 the start of the text is kept and dots are
    // added; at 3 not even the dots fit, and they are drawn alone.
    for (const Row& row : rows) {
        c.canvas->Forget();
        r.draw_string_aligned(text.data(), DPoint{200, 50}, 10, 1, 1, row.max_width);
        ASSERT_EQ(1u, c.canvas->texts.size());
        const std::u16string drawn = c.canvas->texts[0];
        if (!row.cut) {
            EXPECT_EQ(long_text, drawn);
            continue;
        }
        // Must stop the test here: with fewer than three characters, the unsigned subtraction on
        // the next line would wrap round.
        ASSERT_GE(drawn.size(), 3u);
        EXPECT_EQ(u"...", drawn.substr(drawn.size() - 3));
        if (row.dots_only)
            EXPECT_EQ(u"...", drawn);
        else
            EXPECT_EQ(long_text.substr(0, drawn.size() - 3), drawn.substr(0, drawn.size() - 3));
    }
    // Centred and right-aligned texts end where the point says.
    static const uint16_t kWord[] = {'W', 'o', 'r', 'd', 0};
    int32_t width = 0;
    // The font is set before measuring, and at the size drawn below, because text_width measures
    // in the current font.
    ASSERT_EQ(kResultOk, r.set_font(10, false));
    ASSERT_EQ(kResultOk, r.text_width(kWord, 4, &width));
    for (int halign : {0, 1, 2}) {
        c.canvas->Forget();
        r.draw_string_aligned(kWord, DPoint{200, 50}, 10, halign, 0, 0);
        const auto texts = c.Calls(CanvasCall::Text);
        ASSERT_EQ(1u, texts.size());
        // The canvas is given the left edge of the text, so the alignment shows as a shift from
        // 200: none for 0, half the width for 1 and the whole width for 2.
        EXPECT_EQ(200 - (halign == 1 ? width / 2 : halign == 2 ? width : 0), texts[0].at.x);
    }
}

/// A font manager that puts characters from U+3000 on in the Japanese set.
struct TwoScripts : DFontManagerQuartz {
    CharacterSet GetCharacterSet(unsigned short ch) override {
        return ch >= 0x3000 ? kJapanese : kWestern;
    }
};

TEST(ChartText, MixedScriptsAreDrawnCharacterByCharacter) {
    ChartCanvas c;
    auto* scripts = new TwoScripts;
    ASSERT_EQ(kResultOk, scripts->Init());
    GDWChart r;
    c.SetUp(r);
    // Comes after SetUp, so that nothing SetUp puts in place can replace this manager.
    r.set_font_manager(scripts);
    const uint16_t one[] = {'a', 'b', 'c'};
    // All three characters are in one set, so the whole string goes out in a single call with one
    // font.
    r.draw_string(one, 3, DRGBValue{}, 10, 20, 10, false);
    EXPECT_EQ(1u, c.Count(CanvasCall::Text));
    EXPECT_EQ(0u, c.Count(CanvasCall::Char));
    c.canvas->Forget();
    // One Japanese character between two Western ones forces two changes of font, there and back.
    // A single text call could not do this, so the count of text calls has to be 0.
    const uint16_t mixed[] = {'a', 0x3042, 'c'};
    r.draw_string(mixed, 3, DRGBValue{}, 10, 20, 10, false);
    EXPECT_EQ(0u, c.Count(CanvasCall::Text));
    const auto chars = c.Calls(CanvasCall::Char);
    ASSERT_EQ(3u, chars.size());
    // Compares the order of the positions and not their values, which depend on the widths of the
    // font.
    EXPECT_LT(chars[0].at.x, chars[1].at.x);
    EXPECT_LT(chars[1].at.x, chars[2].at.x);
    // Each character is requested in its own set: the font set last before each character.
    std::vector<uint32_t> sets;
    uint32_t current = 0;
    // Replays the recorded calls in order. A font call changes the current set and a character
    // call notes the set in force at that moment, so a font set too late, or not set back after
    // the Japanese character, shows as a wrong entry.
    for (const CanvasCall& call : c.canvas->calls) {
        if (call.kind == CanvasCall::Font)
            current = call.charset;
        else if (call.kind == CanvasCall::Char)
            sets.push_back(current);
    }
    const std::vector<uint32_t> want = {IZuvFontManager::kWestern, IZuvFontManager::kJapanese,
                                        IZuvFontManager::kWestern};
    EXPECT_EQ(want, sets);
    (void)scripts->ReleaseFontManager();
}

TEST(ChartText, VerticalTextsStackAndCutWithThreeDots) {
    ChartCanvas c;
    GDWChart r;
    c.SetUp(r);
    static const uint16_t kTitle[] = {'V', 'a', 'l', 'u', 'e', 's', 0};
    r.draw_string_vertical(kTitle, DPoint{20, 100}, 10, 1, 0);
    auto chars = c.Calls(CanvasCall::Char);
    ASSERT_EQ(6u, chars.size());
    // The line height is taken from the drawing itself, so the test holds for any font. The
    // heights below are built from it.
    const int32_t step = chars[1].at.y - chars[0].at.y;
    EXPECT_GT(step, 0);
    // Centred: the six characters take up 6 steps, and half of that lies above y = 100.
    EXPECT_EQ(100 - step * 6 / 2, chars[0].at.y);
    // Room for two lines and the dots' three half lines: two characters, then "...".
    c.canvas->Forget();
    // Six characters need 6 steps but there is room for about 3.5. The dots are set closer than
    // letters, half a step each, so their three half steps leave exactly two whole lines.
    r.draw_string_vertical(kTitle, DPoint{20, 100}, 10, 0, 2 * step + 3 * (step / 2));
    chars = c.Calls(CanvasCall::Char);
    // Two characters and three dots, each drawn by its own call.
    ASSERT_EQ(5u, chars.size());
    EXPECT_EQ(u'V', chars[0].text[0]);
    EXPECT_EQ(u'a', chars[1].text[0]);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(u'.', chars[i].text[0]);
    // A height below the dots' own draws the dots alone.
    c.canvas->Forget();
    // Even with next to no room the dots are drawn whole, as a sign that a text is there.
    r.draw_string_vertical(kTitle, DPoint{20, 100}, 10, 0, 2);
    EXPECT_EQ(3u, c.Count(CanvasCall::Char));
}

// ---- Axis scaling ----

struct ScaleCase {
    const char* name;
    uint32_t kind;
    uint8_t flags;
    std::vector<std::vector<double>> series;
    // The height in pixels matters as much as the values: it decides how close together the steps
    // come, and steps that are too close are raised.
    int32_t plot_height;
    double min, max, major; // of axis 1
};

TEST(ChartLayout, ValueAxisScaling) {
    // In these rows the maximum is the largest value rounded up to a whole step, plus one further
    // step. For 3 to 47 a fifth of 47 is 9.4, rounded to a step of 10; 47 goes up to 50, and one
    // more step gives 60. In the same way 100 with step 1 gives 101, and the stacked sum of 5 with
    // step 2 gives 6 and then 8.
    const ScaleCase cases[] = {
        {"3 to 47", GDW_CHART_FAMILY_BAR, 0, {{3, 20, 47}}, 200, 0, 60, 10},
        {"95 to 100", GDW_CHART_FAMILY_BAR, 0, {{95, 97, 100}}, 200, 95, 101, 1},
        // The minimum goes down to a whole step, never above the smallest value.
        {"148 to 180", GDW_CHART_FAMILY_LINE, 0, {{148, 160, 180}}, 200, 145, 185, 5},
        {"0.1 to 0.9", GDW_CHART_FAMILY_BAR, 0, {{0.1, 0.5, 0.9}}, 200, 0, 1.08, 0.18},
        // 10 would give 12.8 pixels a step: raised by whole tens to 30.
        {"short plot", GDW_CHART_FAMILY_BAR, 0, {{3, 20, 47}}, 60, 0, 90, 30},
        {"negative", GDW_CHART_FAMILY_LINE, 0, {{-20, 5, 33}}, 200, -20, 50, 10},
        // Limits -3 and 5; steps of 1 would be 25 pixels, so 2.
        {"stacked", GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED, {{2, 4}, {-3, 1}}, 200, -4, 8, 2},
        {"percent",
         GDW_CHART_FAMILY_BAR,
         GDW_CHART_STACKED | GDW_CHART_PERCENT,
         {{2, 4}, {3, 1}},
         200,
         0,
         120,
         20},
        // Equal limits: the maximum raised by 1, a narrow band kept away from 0.
        {"all equal", GDW_CHART_FAMILY_LINE, 0, {{5, 5}}, 200, 5, 7, 1},
    };
    for (const ScaleCase& k : cases) {
        ChartRecord rec(k.kind, k.flags);
        for (const auto& values : k.series) {
            // Series creates the values list even when it is given nothing. The list is then
            // filled by hand, because the values of a case are in a vector and not in a braced
            // list.
            gdw_chart_series_t* s = rec.Series({});
            gdw_chart_data_t* data = find_data_from_role(s, GDW_CHART_ROLE_VALUES);
            for (double v : values) {
                xls_basic_value_t b{};
                b.kind = XLS_BASIC_DOUBLE;
                b.number = v;
                ASSERT_EQ(kResultOk, xls_array_insert(&data->values, data->values.count, &b));
            }
        }
        GDWChart r;
        r.chart = rec.chart;
        // Has to be set before the scales are worked out, since both the smallest step and the
        // pixels per unit come from the plot's height.
        r.plot = DRect{40, 10, 300, k.plot_height};
        r.recalc_chart_scales();
        EXPECT_NEAR(k.min, r.axis1_min, 1e-9) << k.name;
        EXPECT_NEAR(k.max, r.axis1_max, 1e-9) << k.name;
        EXPECT_NEAR(k.major, r.axis1_major, 1e-9) << k.name;
        // Pixels per unit of value: 200 pixels for 0 to 60 give 3.33.
        EXPECT_NEAR(k.plot_height / (k.max - k.min), r.value_scale, 1e-9) << k.name;
        // The minimum in pixels, with the fraction dropped towards zero. For -20 to 50 on 200
        // pixels it is -20 * 2.857 = -57.1, stored as -57.
        EXPECT_EQ(int32_t(k.min * r.value_scale), r.value_offset) << k.name;
        r.chart = gdw_chart_t{};
    }
}

TEST(ChartLayout, LimitsStepsAndCategories) {
    // Five categories span 0 to 5, one unit each.
    ChartRecord bars(GDW_CHART_FAMILY_BAR);
    // The series differ in length, and the longest one sets the number of categories: 5 and not 2.
    bars.Series({1, 2, 3, 4, 5});
    bars.Series({1, 2});
    GDWChart r;
    r.chart = bars.chart;
    r.plot = DRect{0, 0, 250, 200};
    r.recalc_chart_scales();
    EXPECT_EQ(0, r.axis0_min);
    EXPECT_EQ(5, r.axis0_max);
    EXPECT_EQ(1, r.axis0_major);
    // The plot's width shared among the categories, 250 / 5.
    EXPECT_EQ(50, r.category_scale);
    // Stacked limits: the sums of each sign at each point.
    ChartRecord stacked(GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED);
    // Positive and negative values are added separately at each point. The first point has 2 above
    // and -3 below, the second 4 + 1 = 5 above, so the limits are -3 and 5; adding across signs
    // would give -1 at the first point.
    stacked.Series({2, 4});
    stacked.Series({-3, 1});
    r.chart = stacked.chart;
    double lo = 0, hi = 0;
    r.get_axis_limits(GDW_AXIS_VALUE, &lo, &hi);
    EXPECT_EQ(-3, lo);
    EXPECT_EQ(5, hi);
    // Fixed limits are kept; a fixed and an automatic one mix.
    gdw_chart_axis_t* axis = stacked.Axis(GDW_AXIS_VALUE);
    // Clears the two lowest bits, which make the minimum and the maximum automatic. The renderer
    // sees the change without a new copy of the chart, because both copies share the array of
    // axes.
    axis->scale_flags = 0x1C;
    axis->minimum = -10;
    axis->maximum = 10;
    r.get_axis_limits(GDW_AXIS_VALUE, &lo, &hi);
    EXPECT_EQ(-10, lo);
    EXPECT_EQ(10, hi);
    r.chart = gdw_chart_t{};

    struct Step {
        // In most rows the raw step is a fifth of the range, for example 9.4 of 47. The rows from
        // 2.5 on test the edges: whole numbers give 2 and not 2.5, 0.4 becomes 1 because a whole
        // step cannot be smaller, and a range of 0 gives 1.
        double raw, range;
        uint32_t type;
        double want;
    } steps[] = {
        {9.4, 47, 1, 10}, {47, 235, 1, 50},     {470, 2350, 2, 500}, {4.2, 21, 2, 5},
        {6.2, 31, 2, 5},  {0.18, 0.9, 2, 0.18}, {2.5, 12.5, 1, 2},   {0.4, 2, 1, 1},
        {5, 0, 2, 1},     {1234, 0.5, 2, 0},
    };
    ChartRecord line(GDW_CHART_FAMILY_LINE);
    r.chart = line.chart;
    gdw_chart_axis_t* value = line.Axis(GDW_AXIS_VALUE);
    for (const Step& s : steps) {
        // Type 1 asks for whole steps and type 2 allows fractions, which is why 0.18 over 0.9 can
        // stay as it is.
        value->value_type = s.type;
        const double got = r.axis_tick_rounding(value, s.raw, s.range);
        if (s.raw == 1234) {
            // A step far larger than its range halves a bounded number of times.
            EXPECT_LT(got, 1);
            EXPECT_GT(got, 0);
            continue;
        }
        EXPECT_DOUBLE_EQ(s.want, got) << s.raw << " over " << s.range;
    }
    value->value_type = 3;
    // With type 3 the step is 1 whatever the raw step; the same 9.4 over 47 gave 10 with type 1.
    EXPECT_EQ(1, r.axis_tick_rounding(value, 9.4, 47));
    r.chart = gdw_chart_t{};
}

TEST(ChartLayout, LabelTexts) {
    struct Row {
        const char* name;
        uint32_t kind;
        uint8_t flags;
        uint32_t axis;
        uint32_t type; // of the axis, 0 to work it out
        double v;
        std::u16string want;
    } rows[] = {
        {"real zero", GDW_CHART_FAMILY_SCATTER, 0, 1, 2, 0, u"0.00"},
        {"real", GDW_CHART_FAMILY_SCATTER, 0, 1, 2, 0.5, u"0.50"},
        {"near whole", GDW_CHART_FAMILY_SCATTER, 0, 1, 2, 12.3, u"12"},
        {"large", GDW_CHART_FAMILY_SCATTER, 0, 1, 2, 123456, u"1.2e+05"},
        {"negative", GDW_CHART_FAMILY_SCATTER, 0, 1, 2, -0.25, u"-0.25"},
        {"whole", GDW_CHART_FAMILY_BAR, 0, 1, 1, 7.9, u"7"},
        {"category counts from 1", GDW_CHART_FAMILY_BAR, 0, 0, 0, 2, u"3"},
        {"scatter category from 0", GDW_CHART_FAMILY_SCATTER, 0, 0, 3, 2, u"2"},
        {"percent", GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED | GDW_CHART_PERCENT, 1, 0, 60, u"60%"},
        {"huge whole", GDW_CHART_FAMILY_BAR, 0, 1, 1, 1e300, u"2147483647"},
    };
    // On a real axis the size of the value chooses the form: 0.5 keeps two decimals, 12.3 loses
    // them and 123456 turns to an exponent. A whole-number axis drops the fraction, so 7.9 gives
    // 7, and holds 1e300 at the largest 32-bit integer instead of overflowing. Position 2 on a bar
    // chart's category axis is labelled 3.
    for (const Row& row : rows) {
        ChartRecord rec(row.kind, row.flags);
        gdw_chart_series_t* s = rec.Series({1, 2, 3});
        // Set before the label is asked for; 0 leaves the renderer to work the type out from the
        // chart, as the percent row does to get its "%".
        rec.Axis(uint16_t(row.axis))->value_type = row.type;
        GDWChart r;
        r.chart = rec.chart;
        // One more than the longest label, for the terminating zero.
        uint16_t text[kChartLabelMax + 1];
        r.get_axis_label(s, row.axis, row.v, text);
        EXPECT_EQ(row.want, Str(text)) << row.name;
        r.chart = gdw_chart_t{};
    }
    // Text categories give their own text on axis 0, cut to the label buffer.
    ChartRecord rec(GDW_CHART_FAMILY_BAR);
    gdw_chart_series_t* s = rec.Series({1, 2});
    s->category_text = 1;
    // Longer than a label may be, to show that the text is cut to kChartLabelMax characters and
    // does not run past the buffer.
    const std::u16string long_name(400, u'x');
    rec.Fill(s, GDW_CHART_ROLE_CATEGORIES, {CV::Text(u"North"), CV::Text(long_name)});
    GDWChart r;
    r.chart = rec.chart;
    uint16_t text[kChartLabelMax + 1];
    r.get_axis_label(s, 0, 0, text);
    EXPECT_EQ(u"North", Str(text));
    r.get_axis_label(s, 0, 1, text);
    EXPECT_EQ(kChartLabelMax, Str(text).size());
    // Position 5 is past the two categories. The buffer still holds the long name from the call
    // before, so an empty result shows that it was overwritten.
    r.get_axis_label(s, 0, 5, text);
    EXPECT_EQ(u"", Str(text));
    r.chart = gdw_chart_t{};
}

TEST(ChartLayout, AutomaticTitles) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR);
    GDWChart r;
    r.chart = rec.chart;
    uint16_t* text = nullptr;
    // An automatic title of a chart without series cannot be made.
    rec.chart.title.flags = GDW_CHART_TEXT_AUTOMATIC;
    r.chart = rec.chart;
    // A title that cannot be made is an error. The plain title without text at the end is
    // different: it succeeds and gives a null pointer.
    EXPECT_EQ(kErrFailed, r.get_str_from_chart_text(&rec.chart.title, &text));
    gdw_chart_series_t* s = rec.Series({1, 2});
    s->title.text = CopyText(u"Sales");
    // Copied again because adding a series changes the count held in the struct itself, which the
    // earlier copy does not share. Filling the categories further down needs no new copy, as that
    // changes data the two already share.
    r.chart = rec.chart;
    ASSERT_EQ(kResultOk, r.get_str_from_chart_text(&rec.chart.title, &text));
    EXPECT_EQ(u"Sales", Str(text));
    // The text is a new block that belongs to the caller, so it is freed after each successful
    // call.
    std::free(text);
    // Showing a category: the first category's text, or "1" without categories.
    rec.chart.title.flags |= GDW_CHART_TEXT_SHOWS_CATEGORY;
    ASSERT_EQ(kResultOk, r.get_str_from_chart_text(&rec.chart.title, &text));
    EXPECT_EQ(u"1", Str(text));
    std::free(text);
    rec.Fill(s, GDW_CHART_ROLE_CATEGORIES, {CV::Text(u"Q1"), CV::Text(u"Q2")});
    ASSERT_EQ(kResultOk, r.get_str_from_chart_text(&rec.chart.title, &text));
    EXPECT_EQ(u"Q1", Str(text));
    std::free(text);
    // A plain title is copied; none gives nothing.
    rec.chart.title.flags = 0;
    ASSERT_EQ(kResultOk, r.get_str_from_chart_text(&rec.chart.title, &text));
    // The pointer still held the address of the freed text, so null here proves that the function
    // set it.
    EXPECT_EQ(nullptr, text);
    r.chart = gdw_chart_t{};
}

TEST(ChartLayout, ScreenFollowsZoomAndFittedFontsShrink) {
    GDWChart r;
    struct Row {
        uint32_t zoom, min_zoom;
        int32_t width;
    } rows[] = {{100, 100, 300}, {100, 67, 447}, {150, 100, 450}, {100, 0, 30000}};
    // The screen's width is the target's width times zoom over the least zoom, with the fraction
    // dropped: 300 * 100 / 67 = 447.7, giving 447. A least zoom of 0 counts as 1, which avoids a
    // division by zero and gives 30000.
    for (const Row& row : rows) {
        r.set_zoom_percentage(row.zoom);
        r.set_min_zoom_percent(row.min_zoom);
        // The arguments are two corners, not a corner and a size, so the width is 310 - 10 = 300.
        r.set_screen_pos(10, 20, 310, 220);
        EXPECT_EQ(10, r.screen.x) << row.zoom << "/" << row.min_zoom;
        EXPECT_EQ(20, r.screen.y);
        EXPECT_EQ(row.width, r.screen.width) << row.zoom << "/" << row.min_zoom;
        // The target keeps the unscaled size, whatever the zoom.
        EXPECT_EQ(300, r.target.width);
    }
    ChartCanvas c;
    c.SetUp(r);
    r.set_zoom_percentage(100);
    static const uint16_t kTitle[] = {'Q', 'u', 'a', 'r', 't', 'e', 'r', 'l', 'y', 0};
    uint32_t wide = 0, narrow = 0, none = 0;
    // The size starts at 12 and may go down to 7. A width of 1000 needs no change, 45 ends
    // somewhere between, and 2 cannot be met at any size, so the lowest allowed size comes back
    // with kResultOk. The caller cannot tell from the result that the text is still too wide.
    ASSERT_EQ(kResultOk, r.get_font_size_to_fit(kTitle, 12, 7, 1000, 100, &wide));
    ASSERT_EQ(kResultOk, r.get_font_size_to_fit(kTitle, 12, 7, 45, 100, &narrow));
    ASSERT_EQ(kResultOk, r.get_font_size_to_fit(kTitle, 12, 7, 2, 100, &none));
    EXPECT_EQ(12u, wide);
    EXPECT_LT(narrow, 12u);
    EXPECT_GT(narrow, 7u);
    EXPECT_EQ(7u, none);
}

} // namespace

} // namespace test_chart_render
