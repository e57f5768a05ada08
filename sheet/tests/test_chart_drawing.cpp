// Charts drawn through the recording canvas: pie slices, clustered and stacked bars with their
// hidden faces, stock charts, scatter gaps, grid lines, category labels, 3-D walls, the entry
// points, and damaged charts that must still draw and return.
#include "chart-render-fixture.h"
#include "grid-fixture.h"

#include "sheet/engine/chart-forms.h"

#include "graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace test_chart_drawing {

namespace {

using namespace charttest;

// Expected angles in these tests are written in degrees; multiplying by this brings them to the
// radians that TurnOf and AngleGap work in.
constexpr double kDegree = std::numbers::pi / 180;

/// Every axis without lines, grid lines, ticks or labels, so that only the data is drawn.
void QuietAxes(ChartRecord& rec) {
    // Axis() is dereferenced without a test, so call this only for families that have both axes.
    // The damaged-chart test, whose rows include a pie, tests the pointer first.
    for (uint16_t id : {0, 1}) {
        rec.Axis(id)->display = 0;
        rec.Axis(id)->ticks = 0;
    }
}

/// Angle of a point about (cx, cy), radians clockwise from three o'clock, within one turn.
double TurnOf(DPoint p, double cx, double cy) {
    // Canvas y grows downwards, so a growing atan2 angle turns clockwise on the screen. A point
    // straight above the centre gives -90 degrees, which the next line turns into 270.
    const double a = std::atan2(p.y - cy, p.x - cx);
    return a < 0 ? a + 2 * std::numbers::pi : a;
}

/// The difference of two angles brought within half a turn.
double AngleGap(double a, double b) {
    // fmod keeps the sign of its first argument, so d lies within one full turn either side of 0
    // and a single correction below is enough. For 359 and 1 degrees, 358 becomes -2 and the
    // answer is 2.
    double d = std::fmod(a - b, 2 * std::numbers::pi);
    if (d > std::numbers::pi)
        d -= 2 * std::numbers::pi;
    if (d < -std::numbers::pi)
        d += 2 * std::numbers::pi;
    return std::fabs(d);
}

TEST(ChartDrawing, PieSlicesFollowTheValuesFrom270Degrees) {
    ChartRecord rec(GDW_CHART_FAMILY_PIE);
    rec.Series({1, 1, 2});
    rec.Title(u"Shares");
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, c.Draw(r, rec.chart));
    // Each slice is one polygon: its centre, then its arc from its first edge to its last.
    const auto slices = c.Calls(CanvasCall::FillPoly);
    // A missing or extra slice has to stop the test here, because the loop below indexes slices[0]
    // to slices[2] directly.
    ASSERT_EQ(3u, slices.size());
    EXPECT_EQ(0u, c.Count(CanvasCall::FillPie));
    // The plot must be square, since half its width serves as the radius in both directions and
    // gives the centre on both axes.
    EXPECT_EQ(r.plot.width, r.plot.height);
    const double radius = r.plot.width / 2.0;
    // The lower bound keeps the angle tolerance meaningful: at a radius of 40 the slack is 0.0375
    // radians, about 2 degrees, and it only shrinks for larger pies.
    ASSERT_GT(radius, 40);
    const double cx = r.plot.x + radius, cy = r.plot.y + radius;
    // A pixel of rounding is this much of a turn at the rim.
    const double slack = 1.5 / radius;
    // The values 1, 1 and 2 add up to 4, so the slices take a quarter, a quarter and a half of 360
    // degrees.
    const double widths[] = {90, 90, 180};
    double start = 270;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<DPoint>& points = slices[i].points;
        // The centre, both ends of the arc and at least one point between them; with fewer, the
        // slice would be a plain triangle.
        ASSERT_GE(points.size(), 4u);
        EXPECT_NEAR(cx, points[0].x, 1);
        EXPECT_NEAR(cy, points[0].y, 1);
        // The running start is never reduced to one turn: the slices run 270 to 360, 360 to 450
        // and 450 to 630. AngleGap takes out the whole turns, so that 630 matches a point at 270.
        EXPECT_LE(AngleGap(TurnOf(points[1], cx, cy), start * kDegree), slack);
        EXPECT_LE(AngleGap(TurnOf(points.back(), cx, cy), (start + widths[i]) * kDegree), slack);
        // The arc stays on the circle of the plot square: round, not cut at any side.
        for (size_t k = 1; k < points.size(); ++k) {
            EXPECT_NEAR(radius, std::hypot(points[k].x - cx, points[k].y - cy), 1.0) << k;
            EXPECT_GE(points[k].x, r.plot.x - 1);
            EXPECT_LE(points[k].x, r.plot.x + r.plot.width + 1);
            EXPECT_LE(points[k].y, r.plot.y + r.plot.height + 1);
        }
        // Neighbours share the pixel of their common edge, and the last closes on the first:
        // no wedge of background between them.
        const DPoint next = slices[(i + 1) % 3].points[1];
        // points[0] is the centre, so points[1] is where the next slice's arc begins. The modulo
        // pairs the last slice with the first. Equality is exact here, without the pixel of
        // tolerance used above, because a difference of one pixel would already show as a gap.
        EXPECT_EQ(points.back().x, next.x);
        EXPECT_EQ(points.back().y, next.y);
        start += widths[i];
    }
    // The automatic border outlines each slice, in black.
    const auto borders = c.Calls(CanvasCall::Polygon);
    ASSERT_EQ(3u, borders.size());
    for (size_t i = 0; i < 3; ++i) {
        // Equal point counts tie each border to its slice: the outline follows the same polygon as
        // the fill, centre included, rather than a separately computed arc.
        EXPECT_EQ(slices[i].points.size(), borders[i].points.size());
        EXPECT_EQ(0, borders[i].colour.red + borders[i].colour.green + borders[i].colour.blue);
    }
    EXPECT_EQ(0u, c.Count(CanvasCall::Pie));
    // No frame: a pie fills no rectangle.
    EXPECT_EQ(0u, c.Count(CanvasCall::FillRect));
    // The title is the only text, so this also shows that no legend entry or slice label was
    // written.
    ASSERT_EQ(1u, c.canvas->texts.size());
    EXPECT_EQ(u"Shares", c.canvas->texts[0]);

    // All values 0 (and a zero slice among others) draw no slice; the title still shows.
    ChartRecord zero(GDW_CHART_FAMILY_PIE);
    // With a sum of 0 no value has a share of the circle. The expected count of 0 also relies on
    // Draw starting a fresh recording, since the chart before it left three polygons.
    zero.Series({0, 0.0, 0});
    zero.Title(u"Nothing");
    ASSERT_EQ(kResultOk, c.Draw(r, zero.chart));
    EXPECT_EQ(0u, c.Count(CanvasCall::FillPoly));
    ASSERT_EQ(1u, c.canvas->texts.size());
    EXPECT_EQ(u"Nothing", c.canvas->texts[0]);
    ChartRecord some(GDW_CHART_FAMILY_PIE);
    // The 0 gets no slice, and -1 counts by its size: 3 of 3 + 1 is 270 degrees, which leaves the
    // last quarter to the negative value. Hence two slices, the first ending at 270 + 270 = 540,
    // that is 180 degrees.
    some.Series({0, 3, -1});
    ASSERT_EQ(kResultOk, c.Draw(r, some.chart));
    ASSERT_EQ(2u, c.Count(CanvasCall::FillPoly));
    const DPoint edge = c.Calls(CanvasCall::FillPoly)[0].points.back();
    // The centre and slack measured on the first chart are used again here, as is its radius
    // below, so these checks need the plot square to be the same with and without a title.
    EXPECT_LE(AngleGap(TurnOf(edge, cx, cy), 180 * kDegree), slack); // 270 + 270
    // One value alone is the whole ellipse: its arc without the centre.
    ChartRecord one(GDW_CHART_FAMILY_PIE);
    one.Series({7});
    ASSERT_EQ(kResultOk, c.Draw(r, one.chart));
    const auto whole = c.Calls(CanvasCall::FillPoly);
    // Were the centre part of this polygon, a seam would run from it to the rim. The loop below
    // would catch it, as the centre lies a whole radius from the circle.
    ASSERT_EQ(1u, whole.size());
    for (const DPoint& p : whole[0].points)
        EXPECT_NEAR(radius, std::hypot(p.x - cx, p.y - cy), 1.0);

    // A line the series gives outlines each slice in its colour; one a package chart's style
    // made, or one of no pattern, draws none.
    struct LineCase {
        uint8_t flags;
        int32_t pattern;
        size_t outlines;
    };
    // Read each row as flags, pattern, expected outlines. Only the row with both at 0 draws,
    // giving one outline for each of the two slices; flag value 2 or pattern 5 is enough to
    // suppress them.
    for (const LineCase& k : {LineCase{0, 0, 2}, LineCase{2, 0, 0}, LineCase{0, 5, 0}}) {
        SCOPED_TRACE(int(k.flags) * 10 + k.pattern);
        ChartRecord lined(GDW_CHART_FAMILY_PIE);
        gdw_chart_series_t* series = lined.Series({1, 2});
        gdw_chart_line_format_t line{};
        line.weight = 1;
        line.pattern = k.pattern;
        line.colour = DRGBValue{0, 10, 20, 30};
        // One format with point -1 serves the whole series: the first row expects both slices to
        // be outlined from this single entry.
        line.point = -1;
        line.flags = k.flags;
        ASSERT_EQ(kResultOk, xls_array_insert(&series->line_formats, 0, &line));
        ASSERT_EQ(kResultOk, c.Draw(r, lined.chart));
        const auto outlines = c.Calls(CanvasCall::Polygon);
        // The count is asserted before the colour loop because that loop passes trivially when
        // nothing was drawn, as in the last two rows.
        ASSERT_EQ(k.outlines, outlines.size());
        for (const CanvasCall& o : outlines)
            EXPECT_EQ(30, o.colour.blue);
    }
}

TEST(ChartDrawing, LegendsStandBesideThePlotAndListTheirEntries) {
    struct Case {
        uint8_t place;
        uint32_t kind;
    };
    const Case cases[] = {
        {GDW_LEGEND_RIGHT, GDW_CHART_FAMILY_PIE},     {GDW_LEGEND_LEFT, GDW_CHART_FAMILY_PIE},
        {GDW_LEGEND_BOTTOM, GDW_CHART_FAMILY_PIE},    {GDW_LEGEND_TOP, GDW_CHART_FAMILY_BAR},
        {GDW_LEGEND_TOP_RIGHT, GDW_CHART_FAMILY_BAR}, {GDW_LEGEND_NONE, GDW_CHART_FAMILY_PIE}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.place));
        // The same data goes through both families, so the difference in legend entries comes from
        // the family alone.
        ChartRecord rec(k.kind);
        gdw_chart_series_t* series = rec.Series({3, 2, 1});
        rec.Fill(series, GDW_CHART_ROLE_CATEGORIES,
                 {CV::Text(u"North"), CV::Text(u"South"), CV::Text(u"East")});
        series->title.text = CopyText(u"Sales");
        rec.chart.legend_position = k.place;
        rec.Title(u"Shares");
        ChartCanvas c(500, 300);
        GDWChart r;
        ASSERT_EQ(kResultOk, c.Draw(r, rec.chart));
        // A pie lists its points by category, other charts their series by name; each entry
        // has a key in its colour.
        const std::vector<std::u16string> entries =
            k.kind == GDW_CHART_FAMILY_PIE
                ? std::vector<std::u16string>{u"North", u"South", u"East"}
                : std::vector<std::u16string>{u"Sales"};
        // Exactly one occurrence is wanted, which also proves that the names are not written
        // anywhere else on the chart. Without a legend they must not appear at all.
        for (const std::u16string& entry : entries)
            EXPECT_EQ(k.place != GDW_LEGEND_NONE ? 1 : 0,
                      std::count(c.canvas->texts.begin(), c.canvas->texts.end(), entry));
        if (k.place == GDW_LEGEND_NONE) {
            // A chart without a legend reports an empty rectangle, so the geometry checks below
            // make no sense for it and are skipped.
            EXPECT_EQ(0, r.legend.width);
            continue;
        }
        ASSERT_GT(r.legend.width, 0);
        ASSERT_GT(r.legend.height, 0);
        // Inside the chart, and clear of the plot.
        EXPECT_GE(r.legend.x, 0);
        EXPECT_GE(r.legend.y, 0);
        EXPECT_LE(r.legend.x + r.legend.width, 500);
        EXPECT_LE(r.legend.y + r.legend.height, 300);
        // Two rectangles are clear of each other as soon as one lies wholly to one side of the
        // other. Testing all four sides lets one condition serve every legend position.
        const bool apart =
            r.legend.x >= r.plot.x + r.plot.width || r.legend.x + r.legend.width <= r.plot.x ||
            r.legend.y >= r.plot.y + r.plot.height || r.legend.y + r.legend.height <= r.plot.y;
        EXPECT_TRUE(apart);
        // Keys are recognised by position: each filled rectangle lying wholly within the legend
        // counts. The comparison includes the edges, so a background fill as large as the legend
        // would count too and break the total.
        size_t keys = 0;
        for (const CanvasCall& call : c.Calls(CanvasCall::FillRect)) {
            // This k is the rectangle of the recorded call and hides the case k of the outer loop;
            // within these braces the legend position can't be reached by that name.
            const DRect& k = call.rect;
            if (k.x >= r.legend.x && k.x + k.width <= r.legend.x + r.legend.width &&
                k.y >= r.legend.y && k.y + k.height <= r.legend.y + r.legend.height)
                ++keys;
        }
        EXPECT_EQ(entries.size(), keys);
    }
}

TEST(ChartDrawing, APieFillsTheLargestCircleOfItsManualPlotArea) {
    ChartRecord rec(GDW_CHART_FAMILY_PIE);
    rec.Series({1, 2});
    rec.chart.plot_layout_set = 1;
    // Fractions of the chart in the order left, top, width, height: 0.5 * 500 = 250, 0.1 * 300 =
    // 30, 0.4 * 500 = 200 and 0.8 * 300 = 240.
    const double layout[4] = {0.5, 0.1, 0.4, 0.8};
    std::copy(layout, layout + 4, rec.chart.plot_layout);
    ChartCanvas c(500, 300);
    GDWChart r;
    ASSERT_EQ(kResultOk, c.Draw(r, rec.chart));
    // 200 x 240 pixels from (250, 30): a circle 200 across, centred in it.
    EXPECT_EQ(200, r.plot.width);
    EXPECT_EQ(200, r.plot.height);
    EXPECT_EQ(250, r.plot.x);
    // The height has 240 - 200 = 40 pixels to spare, split evenly above and below the circle: 30 +
    // 20 = 50.
    EXPECT_EQ(50, r.plot.y);
    for (const CanvasCall& slice : c.Calls(CanvasCall::FillPoly))
        for (const DPoint& p : slice.points) {
            // No tolerance is allowed here: rounding must not push a rim point even one pixel
            // outside the area the chart asks for.
            EXPECT_GE(p.x, 250);
            EXPECT_LE(p.x, 450);
            EXPECT_GE(p.y, 50);
            EXPECT_LE(p.y, 250);
        }
}

TEST(ChartDrawing, ThreeDPiesHaveNoFrameAndAThickSide) {
    ChartRecord rec(GDW_CHART_FAMILY_PIE, GDW_CHART_3D);
    rec.Series({1, 1, 2});
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, c.Draw(r, rec.chart));
    EXPECT_EQ(0u, c.Count(CanvasCall::FillRect));
    EXPECT_EQ(0u, c.Count(CanvasCall::DrawRect));
    // The slices are flattened ellipses a quarter as high as wide.
    const auto slices = c.Calls(CanvasCall::FillPie);
    ASSERT_EQ(3u, slices.size());
    EXPECT_EQ(r.plot.width, slices[0].rect.width);
    EXPECT_NEAR(r.plot.height / 4.0, slices[0].rect.height, 1);
    // The slices reaching the front half (0 to 90 and 90 to 270 degrees) get a side 30 pixels
    // deep and an outline arc below it; each slice has its outline arc.
    const auto sides = c.Calls(CanvasCall::FillPoly);
    // The first slice runs from 270 to 360 degrees, entirely behind the centre line, so its side
    // is hidden. The other two reach into the front half, 0 to 180 degrees, where the thickness
    // can be seen.
    ASSERT_EQ(2u, sides.size());
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    // The vertical extent of the side polygon stands for its depth; the 29 below leaves one pixel
    // for rounding.
    for (const DPoint& p : sides[0].points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    EXPECT_GE(bottom - top, 29);
    // Three arcs outline the slices on top, and two more run along the lower edge of the two
    // visible sides.
    EXPECT_EQ(3u + 2u, c.Count(CanvasCall::Arc));
    // The projection is oblique again afterwards.
    EXPECT_NEAR(0.25, r.projection.dx, 1e-9);
}

TEST(ChartDrawing, RadarAndSurfaceChartsDrawTheirFrameAndTitleOnly) {
    // With values and without: no plot, no axes, no labels.
    for (const uint32_t kind : {GDW_CHART_FAMILY_RADAR, GDW_CHART_FAMILY_SURFACE})
        for (const bool values : {true, false}) {
            SCOPED_TRACE(std::to_string(kind) + (values ? " with values" : " empty"));
            ChartRecord rec(kind);
            // Without this call the chart has no series at all, so the drawing must cope with an
            // empty series list as well as with values it doesn't plot.
            if (values)
                rec.Series({1, 2, 3});
            rec.Title(u"Web");
            ChartCanvas c;
            GDWChart r;
            ASSERT_EQ(kResultOk, c.Draw(r, rec.chart));
            // EXPECT_LE has the bound first: at least one rectangle, the frame, is required, and
            // more are allowed.
            EXPECT_LE(1u, c.Count(CanvasCall::FillRect));
            for (const auto call : {CanvasCall::FillPie, CanvasCall::Pie, CanvasCall::Ellipse,
                                    CanvasCall::FillPoly, CanvasCall::Line})
                EXPECT_EQ(0u, c.Count(call)) << call;
            ASSERT_EQ(1u, c.canvas->texts.size());
            EXPECT_EQ(u"Web", c.canvas->texts[0]);
        }
}

TEST(ChartDrawing, ClusteredColumnsShareTheirCategory) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR);
    rec.Series({10, 20});
    rec.Series({15, 25});
    rec.Series({5, 30});
    // With this gap the bars of one category fill 0.7 of its width and leave 0.15 free on either
    // side; overlap 0 sets them edge to edge. The constants 0.7 and 0.15 below come from this and
    // must change with it.
    rec.chart.gap = 150;
    rec.chart.overlap = 0;
    ChartCanvas c(500, 300);
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    // LayOut computes the plot rectangle and the scales that the drawing method reads, so it has
    // to run first. Forgetting the calls recorded until then leaves only those of the method under
    // test; the tests below that call a drawing method directly follow the same order.
    c.canvas->Forget();
    r.draw_bars();
    const auto bars = c.Calls(CanvasCall::FillRect);
    ASSERT_EQ(6u, bars.size());
    const double cs = r.category_scale;
    // The truncation comes before the division by 3, while the left edges below truncate only once
    // at the end. For a category 201 pixels wide the bars are 140 / 3 = 46 wide but start at 0, 46
    // and 93, so one pixel may stay free between neighbours.
    const int32_t width = int32_t(std::trunc(0.7 * cs)) / 3;
    const int32_t bottom = r.plot.y + r.plot.height;
    const double values[3][2] = {{10, 20}, {15, 25}, {5, 30}};
    for (uint32_t s = 0; s < 3; ++s) {
        for (uint32_t p = 0; p < 2; ++p) {
            // Bars arrive series by series, not category by category: the two points of series 0,
            // then those of series 1, then series 2.
            const CanvasCall& bar = bars[s * 2 + p];
            EXPECT_EQ(width, bar.rect.width) << s << "," << p;
            const int32_t group = int32_t(r.plot.x + (p + 0.15) * cs);
            EXPECT_EQ(group + int32_t(s * cs * 0.7 / 3), bar.rect.x) << s << "," << p;
            // All values are positive and the bars stand on the plot's bottom edge, so the height
            // is the value times the scale, cut to whole pixels, with no minimum taken off.
            EXPECT_EQ(int32_t(values[s][p] * r.value_scale), bar.rect.height);
            EXPECT_EQ(bottom, bar.rect.y + bar.rect.height);
        }
    }
    // The series' palette colours fill them.
    DRGBValue first{};
    // Palette entry 16 is the colour expected for series 0. bars[2] below is the first bar of
    // series 1, since each series has two points.
    ASSERT_EQ(kResultOk, TestPalette(nullptr, 16, &first));
    EXPECT_EQ(first.red, bars[0].colour.red);
    EXPECT_NE(bars[0].colour.red, bars[2].colour.red);
}

TEST(ChartDrawing, StackedColumnsHangNegativesBelowZero) {
    for (bool three_d : {false, true}) {
        ChartRecord rec(GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED | (three_d ? GDW_CHART_3D : 0));
        rec.Series({2});
        rec.Series({-1});
        rec.Series({3});
        ChartCanvas c;
        GDWChart r;
        ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
        c.canvas->Forget();
        r.draw_stacked_bars();
        // value_offset leads from the plot's bottom edge to the zero line. The -1 makes the axis
        // reach below 0, so the two don't coincide here.
        const int32_t zero = r.plot.y + r.plot.height + r.value_offset;
        // Each segment is cut to whole pixels by itself, and the stack adds up the cut heights. At
        // a scale of 10.6 the segments 2 and 3 give 21 + 31 = 52 pixels, whereas 5 in one piece
        // would give 53.
        const int32_t two = int32_t(2 * r.value_scale), one = int32_t(r.value_scale),
                      three = int32_t(3 * r.value_scale);
        if (!three_d) {
            const auto bars = c.Calls(CanvasCall::FillRect);
            ASSERT_EQ(3u, bars.size());
            EXPECT_EQ(zero - two, bars[0].rect.y);
            EXPECT_EQ(two, bars[0].rect.height);
            EXPECT_EQ(zero, bars[1].rect.y); // -1 hangs from the zero line
            EXPECT_EQ(one, bars[1].rect.height);
            EXPECT_EQ(zero - two - three, bars[2].rect.y); // 3 on top of 2
            EXPECT_EQ(three, bars[2].rect.height);
            continue;
        }
        // Boxes of front, top and side; the negative segment, stacked against the positive
        // one, without its top.
        const auto faces = c.Calls(CanvasCall::FillPoly);
        // The faces come box by box: 0 to 2 belong to the value 2, 3 and 4 to the -1, and 5 to 7
        // to the 3. The indices below rest on this order and on front, top, side within a box.
        ASSERT_EQ(3u + 2u + 3u, faces.size());
        // Recognises a horizontal face by its corners: points 0 and 3 share one height, points 1
        // and 2 another. The last condition rules out a face whose points 0 and 3 fall on the same
        // spot.
        auto flat = [](const CanvasCall& f) {
            return f.points[0].y == f.points[3].y && f.points[1].y == f.points[2].y &&
                   f.points[0].x != f.points[3].x;
        };
        EXPECT_TRUE(flat(faces[1]));  // the first box's top
        EXPECT_FALSE(flat(faces[4])); // the negative box: front, then side
        EXPECT_TRUE(flat(faces[6]));
    }
}

TEST(ChartDrawing, HorizontalStackedBarsHideTheSideOfNegatives) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED | GDW_CHART_HORIZONTAL | GDW_CHART_3D);
    rec.Series({2});
    rec.Series({-1});
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    c.canvas->Forget();
    r.draw_stacked_bars();
    // 7 faces, then 3 (front and top).
    EXPECT_EQ(3u + 2u, c.Count(CanvasCall::FillPoly));
}

TEST(ChartDrawing, PercentChartsLeaveAnAllZeroCategoryEmpty) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED | GDW_CHART_PERCENT);
    // The first category sums to 1 + 3 = 4, giving shares of 25 and 75 percent. The second sums to
    // 0, so no share can be formed and neither series gets a bar there: two bars in all, not four.
    rec.Series({1, 0});
    rec.Series({3, 0});
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    EXPECT_EQ(0, r.axis1_min);
    // The axis is scaled in percent and its automatic maximum leaves room above a full stack of
    // 100.
    EXPECT_EQ(120, r.axis1_max);
    c.canvas->Forget();
    r.draw_stacked_bars();
    const auto bars = c.Calls(CanvasCall::FillRect);
    ASSERT_EQ(2u, bars.size());
    EXPECT_EQ(int32_t(25 * r.value_scale), bars[0].rect.height);
    EXPECT_EQ(int32_t(75 * r.value_scale), bars[1].rect.height);
    EXPECT_EQ(bars[0].rect.x, bars[1].rect.x);
}

TEST(ChartDrawing, StockChartsNeedThreeEqualSeries) {
    struct Row {
        const char* name;
        std::vector<std::vector<double>> series;
        bool up_down;
        // Expected calls: one high-low line per category, and close markers or up-down boxes.
        // Up-down bars need the opening series as well, so the row with three series and bars
        // switched on draws nothing at all.
        size_t lines, markers, boxes;
    } rows[] = {
        {"two series", {{5, 6}, {1, 2}}, false, 0, 0, 0},
        {"unequal", {{5, 6, 7}, {1, 2}, {3, 4, 5}}, false, 0, 0, 0},
        {"high-low-close", {{5, 6, 7}, {1, 2, 3}, {3, 4, 5}}, false, 3, 3, 0},
        {"three with up-down bars", {{5, 6, 7}, {1, 2, 3}, {3, 4, 5}}, true, 0, 0, 0},
        {"open-high-low-close", {{2, 5}, {6, 7}, {1, 2}, {3, 4}}, true, 2, 0, 2},
    };
    for (const Row& row : rows) {
        ChartRecord rec(GDW_CHART_FAMILY_LINE, GDW_CHART_STOCK);
        rec.chart.up_down_bars = row.up_down;
        rec.chart.up_down_gap = 150;
        rec.chart.up_down_fill.fill_kind = 2;
        // Close markers are squares.
        rec.chart.default_marker.automatic = 0;
        // Square markers are recorded as FillRect, the same call that draws the up-down boxes.
        // That is why the test compares the rectangles with the sum of both columns.
        rec.chart.default_marker.type = 1;
        rec.chart.default_marker.size = 100;
        for (const auto& values : row.series) {
            // The series starts empty and gets its values one at a time, because the row's values
            // are known only at run time. Each Fill call therefore has to append rather than
            // replace.
            gdw_chart_series_t* s = rec.Series({});
            for (double v : values)
                rec.Fill(s, GDW_CHART_ROLE_VALUES, {v});
        }
        ChartCanvas c;
        GDWChart r;
        ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
        c.canvas->Forget();
        r.draw_stock_bars();
        const auto rects = c.Calls(CanvasCall::FillRect);
        EXPECT_EQ(row.lines, c.Count(CanvasCall::Line)) << row.name;
        EXPECT_EQ(row.markers + row.boxes, rects.size()) << row.name;
        if (row.boxes == 2) {
            // Close 3 at or above open 2 is white; close 4 below open 5 black.
            EXPECT_EQ(255, rects[0].colour.red);
            EXPECT_EQ(0, rects[1].colour.red);
            // The box spans open to close, here 2 to 3, so its height is exactly one unit of the
            // value axis.
            EXPECT_EQ(int32_t(r.value_scale), rects[0].rect.height);
        }
    }
}

TEST(ChartDrawing, ScatterGapsFollowTheBlankCellsSetting) {
    struct Row {
        int32_t blanks;
        size_t lines, markers;
    } rows[] = {{0, 0, 2}, {1, 2, 2}, {2, 2, 3}};
    for (const Row& row : rows) {
        ChartRecord rec(GDW_CHART_FAMILY_SCATTER);
        QuietAxes(rec);
        rec.chart.blank_cells = row.blanks;
        rec.Series({1, CV::Empty(), 3});
        ChartCanvas c;
        GDWChart r;
        ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
        c.canvas->Forget();
        r.render_scatter_chart();
        EXPECT_EQ(row.lines, c.Count(CanvasCall::Line)) << row.blanks;
        // Automatic markers of series 0 are diamonds.
        const auto markers = c.Calls(CanvasCall::FillPoly);
        ASSERT_EQ(row.markers, markers.size()) << row.blanks;
        if (row.blanks == 2) {
            // The missing point sits on the zero line, at x value 2.
            const DPoint centre = markers[1].points[0];
            const int32_t zero = r.plot.y + r.plot.height + r.value_offset;
            EXPECT_EQ(zero - (markers[1].points[2].y - zero), centre.y);
            EXPECT_EQ(int32_t(r.plot.x + 2 * r.category_scale - r.category_offset), centre.x);
        }
    }
    // X values place the points; an empty X value is a gap too, a text X value its number.
    ChartRecord rec(GDW_CHART_FAMILY_SCATTER);
    QuietAxes(rec);
    gdw_chart_series_t* s = rec.Series({1, 2, 3, 4});
    // Only the second point is lost. The text can't be read as a number, so the third point takes
    // its running number, 3, as x; the first and last stay at 10 and 40. A single pair of
    // neighbours, the third and fourth, is left to be joined.
    rec.Fill(s, GDW_CHART_ROLE_CATEGORIES, {10, CV::Empty(), CV::Text(u"x"), 40});
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    c.canvas->Forget();
    r.render_scatter_chart();
    const auto markers = c.Calls(CanvasCall::FillPoly);
    ASSERT_EQ(3u, markers.size());
    EXPECT_EQ(int32_t(r.plot.x + 10 * r.category_scale - r.category_offset),
              markers[0].points[0].x);
    EXPECT_EQ(int32_t(r.plot.x + 3 * r.category_scale - r.category_offset), markers[1].points[0].x);
    EXPECT_EQ(1u, c.Count(CanvasCall::Line)); // from the text point to the last
}

TEST(ChartDrawing, LinesJoinPointsInTheMiddleOfTheirCategories) {
    ChartRecord rec(GDW_CHART_FAMILY_LINE);
    QuietAxes(rec);
    rec.Series({10, 20, 15});
    gdw_chart_series_t* loose = rec.Series({5, 5, 5});
    // An unconnected series keeps its markers, which the last two expectations count, but
    // contributes no line.
    loose->connect = 0;
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    c.canvas->Forget();
    r.draw_lines();
    const auto lines = c.Calls(CanvasCall::Line);
    // Three points need two segments. Each point sits half a category in, at 0.5, 1.5 and 2.5
    // category widths from the plot's left edge.
    ASSERT_EQ(2u, lines.size()); // series 1 is not joined
    const int32_t bottom = r.plot.y + r.plot.height;
    EXPECT_EQ(int32_t(r.plot.x + 0.5 * r.category_scale), lines[0].rect.x);
    // The axis minimum is taken off first, so the check holds whether or not the automatic axis
    // starts at 0.
    EXPECT_EQ(int32_t(bottom - (10 - r.axis1_min) * r.value_scale), lines[0].rect.y);
    // For a Line call the recording keeps the x of the end point in rect.width, not a length, so
    // it is compared with a position.
    EXPECT_EQ(int32_t(r.plot.x + 1.5 * r.category_scale), lines[0].rect.width);
    // Series 0's diamonds, series 1's squares.
    EXPECT_EQ(3u, c.Count(CanvasCall::FillPoly));
    // The marker shape tells the series apart: diamonds are recorded as polygons and squares as
    // rectangles, three points each.
    EXPECT_EQ(3u, c.Count(CanvasCall::FillRect));
}

TEST(ChartDrawing, AreasAreClosedOutlinesLastSeriesFirst) {
    ChartRecord rec(GDW_CHART_FAMILY_AREA);
    QuietAxes(rec);
    rec.Series({1, 3, 2});
    rec.Series({2, 2, 2, 2});
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    c.canvas->Forget();
    r.draw_areas();
    const auto outlines = c.Calls(CanvasCall::Polygon);
    ASSERT_EQ(2u, outlines.size());
    // Each outline has one point per value plus two on the base line that close it. Series 1, with
    // four values, comes first, and series 0, painted later, lies over it.
    EXPECT_EQ(4u + 2u, outlines[0].points.size());
    EXPECT_EQ(3u + 2u, outlines[1].points.size());
    EXPECT_EQ(0u, c.Count(CanvasCall::FillPoly));
    const int32_t bottom = r.plot.y + r.plot.height;
    EXPECT_EQ(bottom + r.value_offset, outlines[1].points[0].y);
    // points[0] is on the base line, so the values start at points[1], and points[2] belongs to
    // the second value, 3.
    EXPECT_EQ(int32_t(bottom - 3 * r.value_scale + r.value_offset), outlines[1].points[2].y);
}

TEST(ChartDrawing, GridLinesSkipZeroAndFollowTheDisplayByte) {
    struct Row {
        uint8_t display;
        std::vector<double> at;
    } rows[] = {
        {1, {-10, -20, 10, 20, 30, 40}},
        {6, {-10, -20, 10, 20, 30, 40}},
        {2, {-5, -10, -15, -20, 5, 10, 15, 20, 25, 30, 35, 40}},
    };
    // The lists are in drawing order: from zero downwards first, then from zero upwards, with zero
    // itself left out. Display 1 and 6 give lines at the major unit of 10; display 2 gives lines
    // at half of it.
    for (const Row& row : rows) {
        ChartRecord rec(GDW_CHART_FAMILY_LINE);
        rec.Series({-20, 40});
        gdw_chart_axis_t* axis = rec.Axis(GDW_AXIS_VALUE);
        // With automatic scaling the limits and unit set below could be replaced, and the expected
        // positions, which assume -20 to 40, would no longer hold.
        axis->scale_flags = 0; // fixed limits and unit
        axis->minimum = -20;
        axis->maximum = 40;
        axis->major_unit = 10;
        axis->display = row.display;
        ChartCanvas c;
        GDWChart r;
        ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
        c.canvas->Forget();
        r.draw_grid_lines(axis);
        const auto lines = c.Calls(CanvasCall::Line);
        ASSERT_EQ(row.at.size(), lines.size()) << int(row.display);
        const int32_t bottom = r.plot.y + r.plot.height;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The axis spans 60 units starting at -20. A line at 10 is (10 + 20) / 60, half way up
            // the plot, and one at 40 lies on its top edge.
            const int32_t y = int32_t(bottom - r.plot.height * (row.at[i] + 20) / 60);
            EXPECT_EQ(y, lines[i].rect.y) << int(row.display) << " at " << row.at[i];
            EXPECT_EQ(r.plot.x, lines[i].rect.x);
            // As with the data lines, rect.width of a recorded line is the x of its end, so the
            // grid line spans the full plot.
            EXPECT_EQ(r.plot.x + r.plot.width, lines[i].rect.width);
        }
    }
}

TEST(ChartDrawing, CategoryLabelsAreRunningNumbers) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR);
    gdw_chart_series_t* s = rec.Series({4, 3, 2, 1});
    // The series has category names and is marked as having them, yet the axis is expected to
    // number its categories from 1.
    s->category_text = 1;
    rec.Fill(s, GDW_CHART_ROLE_CATEGORIES,
             {CV::Text(u"North"), CV::Text(u"East"), CV::Text(u"South"), CV::Text(u"West")});
    rec.Axis(GDW_AXIS_VALUE)->ticks = 0; // labels of axis 0 only
    ChartCanvas c(400, 300);
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    c.canvas->Forget();
    // The labels belong to the front pass of the axes; the back pass, tried in the next test,
    // draws the walls.
    r.draw_chart_axes(GDW_CHART_FRONT);
    const std::vector<std::u16string> want = {u"1", u"2", u"3", u"4"};
    EXPECT_EQ(want, c.canvas->texts);
    // The counter ends at the number of labels written, which shows that the extra tick at the
    // axis's end didn't advance it.
    EXPECT_EQ(4, r.label_counter);
    // Each label is centred under its category (the fifth tick, past the axis's end, has
    // none).
    const auto texts = c.Calls(CanvasCall::Text);
    ASSERT_EQ(4u, texts.size());
    // Starts at 1 because each label is compared with the one before it: neighbours must be one
    // category width apart, give or take a rounding pixel.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NEAR(r.category_scale, texts[i].at.x - texts[i - 1].at.x, 1);
}

TEST(ChartDrawing, ThreeDColumnsHaveBackWallFloorAndSideWall) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR, GDW_CHART_3D);
    rec.Series({3, 5});
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    EXPECT_GT(r.depth, 0);
    c.canvas->Forget();
    r.draw_chart_frame();
    r.draw_chart_axes(GDW_CHART_BACK);
    const auto walls = c.Calls(CanvasCall::FillPoly);
    // The order is back wall, floor, side wall; the frame comes from draw_chart_frame and has to
    // be drawn before the axes for these indices to hold.
    ASSERT_EQ(3u, walls.size());
    // The back wall is the plot raised to the full depth.
    DPoint back;
    r.projection.project_point(r.plot.x, r.plot.y, r.depth, &back);
    EXPECT_EQ(back.x, walls[0].points[0].x);
    EXPECT_EQ(back.y, walls[0].points[0].y);
    // The floor lies along the bottom, the side wall along the left edge.
    const int32_t bottom = r.plot.y + r.plot.height;
    // Points 0 and 3 of the floor form its front edge, on the plot's bottom line. For the side
    // wall below, points 0 and 1 form the edge at the plot's left.
    EXPECT_EQ(bottom, walls[1].points[0].y);
    EXPECT_EQ(bottom, walls[1].points[3].y);
    EXPECT_EQ(r.plot.x, walls[2].points[0].x);
    EXPECT_EQ(r.plot.x, walls[2].points[1].x);
    // A 2-D chart draws its plot rectangle instead.
    ChartRecord flat(GDW_CHART_FAMILY_BAR);
    flat.Series({3, 5});
    // A new chart object keeps the depth and projection of the 3-D chart out of this part. The
    // canvas is shared, so its calls must be forgotten after the layout.
    GDWChart f;
    ASSERT_EQ(kResultOk, LayOut(c, f, flat.chart));
    c.canvas->Forget();
    f.draw_chart_frame();
    f.draw_chart_axes(GDW_CHART_BACK);
    EXPECT_EQ(0u, c.Count(CanvasCall::FillPoly));
    ASSERT_EQ(1u, c.Count(CanvasCall::FillRect));
}

TEST(ChartDrawing, EmptyRectanglesDrawNothing) {
    ChartRecord rec(GDW_CHART_FAMILY_BAR);
    rec.Series({1, 2});
    ChartCanvas c;
    GDWChart r;
    c.SetUp(r);
    // A rectangle is given by its edges, not its size: the first has equal left and right, the
    // second equal top and bottom, so one has no width and the other no height.
    for (rect_t rect : {rect_t{10, 10, 10, 50}, rect_t{10, 10, 50, 10}}) {
        c.canvas->Forget();
        EXPECT_EQ(kResultOk, r.chart_render(&rec.chart, c.canvas, rect));
        // The cast selects the overload that takes a sheet. With nothing to draw into, even a
        // missing sheet and index -1 must be answered with success.
        EXPECT_EQ(kResultOk,
                  r.chart_render(static_cast<xls_sheet_t*>(nullptr), c.canvas, rect, -1));
        EXPECT_EQ(0u, c.Count(CanvasCall::FillRect));
        EXPECT_EQ(0u, c.Count(CanvasCall::Line));
        EXPECT_EQ(0u, c.Count(CanvasCall::Text));
    }
}

/// A read callback over a fixed text.
struct ByteSource {
    std::string bytes;
    // Number of bytes already delivered. It never passes bytes.size(), so the subtraction in Read
    // can't wrap around.
    size_t at = 0;
    // Static, so that its address fits a plain callback; the object itself travels through the
    // context pointer. Once the text is used up it delivers 0 bytes and still returns 0.
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* self = static_cast<ByteSource*>(context);
        const size_t n = std::min<size_t>(max, self->bytes.size() - self->at);
        std::memcpy(buffer, self->bytes.data() + self->at, n);
        self->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

TEST(ChartDrawing, PresentationEntryAnswersItsReaderAndFreesEverything) {
    ChartCanvas c;
    CountingMem counting;
    xls_pool pool{};
    // The pool takes its memory from the counting allocator, so a block that the entry point fails
    // to give back shows up in counting.live.
    pool.mem = counting.mem;
    ByteSource source{"this is not a chart part"};
    gdw_chart_draw_params params{TestCallbacks(), 100, 100, 72, 0, 0, 200, 100, c.fonts};
    c.canvas->Forget();
    const ResultCode rc =
        gdw_xlx_render_chart(c.canvas, &ByteSource::Read, &source, &pool, &params);
    EXPECT_NE(kResultOk, rc);
    // Refusing the input must not leak: whatever was allocated while reading the broken part has
    // to be gone by the time the call returns.
    EXPECT_EQ(0, counting.live);
    EXPECT_EQ(0u, c.Count(CanvasCall::FillRect));
    EXPECT_EQ(0u, c.Count(CanvasCall::Text));
    // The source was handed to the first call already and isn't rewound. That doesn't matter here,
    // since the missing parameters alone must decide the answer.
    EXPECT_EQ(kErrMissingObject,
              gdw_xlx_render_chart(c.canvas, &ByteSource::Read, &source, &pool, nullptr));
    // The reader's own refusal (no pool) is answered as it stands.
    EXPECT_EQ(kErrMissingObject,
              gdw_xlx_render_chart(c.canvas, &ByteSource::Read, &source, nullptr, &params));
    EXPECT_EQ(0u, c.Count(CanvasCall::FillRect));
}

TEST(ChartDrawing, PresentationEntryDrawsAChartPart) {
    ChartCanvas c;
    CountingMem counting;
    xls_pool pool{};
    pool.mem = counting.mem;
    // A column chart with one series of three literal values, 1, 3 and 2. The numbers stand in the
    // part itself, so no workbook is needed to resolve them.
    ByteSource source{
        "<c:chartSpace xmlns:c=\"c\" xmlns:a=\"a\"><c:chart><c:plotArea><c:barChart>"
        "<c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:val><c:numLit><c:ptCount "
        "val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>3</c:v></c:pt>"
        "<c:pt idx=\"2\"><c:v>2</c:v></c:pt></c:numLit></c:val></c:ser></c:barChart><c:catAx/>"
        "<c:valAx/></c:plotArea></c:chart></c:chartSpace>"};
    gdw_chart_draw_params params{TestCallbacks(), 100, 100, 72, 0, 0, 200, 100, c.fonts};
    c.canvas->Forget();
    EXPECT_EQ(kResultOk,
              gdw_xlx_render_chart(c.canvas, &ByteSource::Read, &source, &pool, &params));
    // The plot area and three bars at least.
    EXPECT_GE(c.Count(CanvasCall::FillRect) + c.Count(CanvasCall::FillPoly), 4u);
    // The successful path has to release the chart it read as well, not only the failing one
    // above.
    EXPECT_EQ(0, counting.live);
}

// ---- Damaged charts: each draws what it can and returns ----

TEST(ChartDrawing, DamagedChartsDrawAndReturn) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        uint32_t kind;
        uint8_t flags;
        int16_t gap, overlap;
        // Some rows overflow on purpose: two stacked values of 1e308 exceed the largest double and
        // add up to infinity. Others bring in infinities and NaN directly.
        std::vector<std::vector<double>> series;
        uint8_t scale_flags; // of axis 1; 0x1F automatic
        double min, max, major;
        uint32_t zoom, min_zoom;
        // A size of 0 leaves the chart's default marker as it is; any other value replaces it with
        // a fixed marker of that size.
        int32_t marker_size;
    } rows[] = {
        {"bar divisor 0",
         GDW_CHART_FAMILY_BAR,
         0,
         150,
         200,
         {{1, 2}, {3, 4}},
         0x1F,
         0,
         0,
         0,
         100,
         100,
         0},
        {"gap beyond 500",
         GDW_CHART_FAMILY_BAR,
         GDW_CHART_3D,
         30000,
         -30000,
         {{1, 2}},
         0x1F,
         0,
         0,
         0,
         100,
         100,
         0},
        {"tiny fixed unit",
         GDW_CHART_FAMILY_LINE,
         0,
         150,
         0,
         {{1, 2}},
         0,
         -1e300,
         1e300,
         1e-300,
         100,
         100,
         0},
        {"negative unit", GDW_CHART_FAMILY_BAR, 0, 150, 0, {{1, 2}}, 0, 0, 10, -1, 100, 100, 0},
        {"infinite limits",
         GDW_CHART_FAMILY_SCATTER,
         0,
         150,
         0,
         {{1, 2}},
         0,
         -inf,
         inf,
         nan,
         100,
         100,
         0},
        {"values not finite",
         GDW_CHART_FAMILY_LINE,
         0,
         150,
         0,
         {{inf, nan, -inf, 1}},
         0x1F,
         0,
         0,
         0,
         100,
         100,
         0},
        {"huge values",
         GDW_CHART_FAMILY_BAR,
         GDW_CHART_STACKED,
         150,
         0,
         {{1e308, -1e308}, {1e308, 1e308}},
         0x1F,
         0,
         0,
         0,
         100,
         100,
         0},
        {"huge area", GDW_CHART_FAMILY_AREA, 0, 150, 0, {{1e308, 5}}, 0x1F, 0, 0, 0, 100, 100, 0},
        {"minimum zoom 0", GDW_CHART_FAMILY_BAR, 0, 150, 0, {{1, 2}}, 0x1F, 0, 0, 0, 100, 0, 0},
        {"zoom 0", GDW_CHART_FAMILY_PIE, GDW_CHART_3D, 150, 0, {{1, 2}}, 0x1F, 0, 0, 0, 0, 100, 0},
        {"huge markers",
         GDW_CHART_FAMILY_LINE,
         0,
         150,
         0,
         {{1, 2}},
         0x1F,
         0,
         0,
         0,
         100,
         100,
         2000000000},
        {"stacked horizontal huge",
         GDW_CHART_FAMILY_BAR,
         GDW_CHART_STACKED | GDW_CHART_HORIZONTAL | GDW_CHART_3D,
         150,
         0,
         {{1e300, -1e300}},
         0x1F,
         0,
         0,
         0,
         100,
         100,
         0},
    };
    for (const Row& row : rows) {
        ChartRecord rec(row.kind, row.flags);
        rec.chart.gap = row.gap;
        rec.chart.overlap = row.overlap;
        for (const auto& values : row.series) {
            gdw_chart_series_t* s = rec.Series({});
            for (double v : values)
                rec.Fill(s, GDW_CHART_ROLE_VALUES, {v});
        }
        if (row.marker_size != 0) {
            rec.chart.default_marker.automatic = 0;
            rec.chart.default_marker.type = 8;
            rec.chart.default_marker.size = row.marker_size;
        }
        // The pointer is tested because the rows include a pie. Where there is a value axis, its
        // display and tick settings are filled in too, so that damaged limits and units also reach
        // the grid lines, ticks and labels.
        if (gdw_chart_axis_t* axis = rec.Axis(GDW_AXIS_VALUE)) {
            axis->scale_flags = row.scale_flags;
            axis->minimum = row.min;
            axis->maximum = row.max;
            axis->major_unit = row.major;
            axis->display = 0x07;
            axis->ticks = 0x1F;
        }
        // Every row also carries a title of 100000 characters; the last check of the loop requires
        // that no text reaches the canvas longer than 4096.
        const std::u16string long_text(100000, u'W');
        rec.Title(long_text);
        ChartCanvas c(300, 200);
        GDWChart r;
        c.SetUp(r);
        r.set_zoom_percentage(row.zoom);
        r.set_min_zoom_percent(row.min_zoom);
        // From here the whole path runs, layout included. Its result code is dropped, since a
        // damaged chart may be refused or drawn in part; what is checked is that the call returns
        // and that its output stays bounded.
        c.canvas->Forget();
        (void)r.chart_render(&rec.chart, c.canvas, rect_t{0, 0, 300, 200});
        // About one line, label or tick per pixel of each axis at most.
        EXPECT_LT(c.Count(CanvasCall::Line), 5000u) << row.name;
        // Labels may reach the canvas as whole texts or as single characters, so both calls count
        // towards the bound.
        EXPECT_LT(c.Count(CanvasCall::Text) + c.Count(CanvasCall::Char), 2000u) << row.name;
        for (const CanvasCall& text : c.Calls(CanvasCall::Text))
            EXPECT_LE(text.text.size(), 4096u) << row.name;
    }
}

TEST(ChartDrawing, LongCategoryTextsAreCutToTheLabelBuffer) {
    ChartRecord rec(GDW_CHART_FAMILY_SCATTER);
    gdw_chart_series_t* s = rec.Series({1, 2});
    s->category_text = 1;
    // Longer than kChartLabelMax, so both measuring and drawing have to cut it to fit the label
    // buffer.
    const std::u16string name(5000, u'n');
    rec.Fill(s, GDW_CHART_ROLE_CATEGORIES, {CV::Text(name), CV::Text(name)});
    rec.Axis(GDW_AXIS_CATEGORY)->value_type = 3;
    ChartCanvas c;
    GDWChart r;
    ASSERT_EQ(kResultOk, LayOut(c, r, rec.chart));
    int32_t width = 0;
    // Measuring is tried apart from drawing: it must cope with the overlong name by itself and
    // still answer a usable width.
    ASSERT_EQ(kResultOk, r.get_label_width(s, GDW_AXIS_CATEGORY, 0, &width));
    EXPECT_GT(width, 0);
    c.canvas->Forget();
    r.draw_label(GDW_AXIS_CATEGORY, 0, DPoint{100, 100}, DRect{0, 0, 300, 300}, 0);
    ASSERT_EQ(1u, c.canvas->texts.size());
    // The label is filled right up to the limit, neither dropped nor cut shorter than necessary.
    EXPECT_EQ(kChartLabelMax, c.canvas->texts[0].size());
}

TEST(ChartDrawing, ChartSheetsDrawThroughTheGridWithValuesReadAgain) {
    gridtest::GridBook b(400, 300);
    const char* cells[] = {"A1", "B1", "A2", "B2", "A3", "B3", "A4", "B4"};
    // Listed row by row in step with the cell names: column A rises from 10 to 40 while column B
    // falls from 40 to 10.
    const char16_t* values[] = {u"10", u"40", u"20", u"30", u"30", u"20", u"40", u"10"};
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(kResultOk, b.Put(cells[i], values[i]));
    xls_sheet_t* data = b.sheet();
    gdw_xls_write_chart_data_t request{};
    request.family = GDW_CHART_FAMILY_BAR;
    request.range.first = {data, 0, 0, 0, 0};
    // Zero-based, row before column: row 3 and column 1 are cell B4, so the range is A1:B4 and,
    // read by columns, gives two series of four values.
    request.range.last = {data, 3, 1, 0, 0};
    request.series_in_columns = 1;
    request.series_count = 2;
    const std::u16string title = u"Quarters";
    request.chart_title = packagetest::W(title.c_str());
    ASSERT_EQ(kResultOk, xls_insert_new_chart(b.wb, &request, nullptr));
    // The chart was inserted through the workbook, not through the table, so the table has to
    // refresh its cached state before it reports that it is displaying a chart.
    b.table.update_cache_on_sheet_change();
    ASSERT_TRUE(b.table.is_displaying_chart());
    b.Draw();
    const auto fills = b.canvas->Calls(CanvasCall::FillRect);
    // The whole rectangle white first, the chart and plot areas, then the bars of both series
    // in their own colours.
    ASSERT_EQ(1u + 2u + 8u, fills.size());
    EXPECT_TRUE(gridtest::SameColour(gridtest::kWhite, fills[0].colour));
    EXPECT_EQ(400, fills[0].rect.width);
    EXPECT_EQ(300, fills[0].rect.height);
    EXPECT_FALSE(gridtest::SameColour(fills[3].colour, fills[7].colour));
    EXPECT_GT(fills[6].rect.height, fills[3].rect.height); // 40 over 10
    const auto& texts = b.canvas->texts;
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"Quarters"));
    // The number of the fourth category. The whole text has to match, so a value label such as 40
    // doesn't satisfy it.
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"4"));
    // The values are read from the cells again for every drawing.
    const int32_t before = fills[3].rect.height;
    // The chart is still loaded at this point, so a changed bar below must come from reading the
    // cells again and not from a chart loaded for the first time.
    ASSERT_TRUE(b.table.chart.chart_loaded);
    ASSERT_EQ(kResultOk, b.Put("A1", u"35"));
    b.Draw();
    const auto again = b.canvas->Calls(CanvasCall::FillRect);
    ASSERT_EQ(1u + 2u + 8u, again.size());
    // The largest value stays 40 in both drawings, so going from 10 to 35 makes the bar itself
    // taller and can't be mistaken for a change of scale.
    EXPECT_GT(again[3].rect.height, before);
}

} // namespace

} // namespace test_chart_drawing
