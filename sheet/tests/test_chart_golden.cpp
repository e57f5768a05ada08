// One chart of each family, flat and in 3-D, drawn into a bitmap with the project's fonts and
// compared with pictures kept beside the tests (sheet/tests/data/charts): any change to the
// drawing shows as pixels that differ. OSTX_UPDATE_GOLDEN=1 rewrites the pictures; look at each
// before keeping it.
#include "chart-render-fixture.h"

#include "testsupport/graphics/golden-png.h"

#include <filesystem>
#include <functional>

namespace test_chart_golden {

namespace {

using namespace charttest;

// Compares the canvas with its kept picture and reports the first differing pixel and the path of
// the drawn copy. The ASSERT lines return from this helper alone, not from the test that calls it,
// so a missing picture or a different size skips the pixel count and the caller carries on. Keep
// the call last in a test, or check for failures after it.
void Check(ChartCanvas& c, const std::string& name) {
    const std::string golden = std::string(OSTX_SHEET_TESTS_DIR) + "/data/charts/" + name + ".png";
    // Drawn pictures go below the working directory of the run, apart from the kept ones in the
    // source tree.
    const std::string out = (std::filesystem::current_path() / "chart-golden-out").string();
    const testsupport::GoldenResult r = testsupport::CompareWithGolden(c.canvas, golden, out);
    ASSERT_TRUE(r.found) << golden;
    ASSERT_TRUE(r.sameSize) << golden;
    EXPECT_EQ(0, r.differences) << name << ": first at " << r.firstX << "," << r.firstY
                                << "; drawn: " << r.written;
}

/// Three series over four quarters, with a title and axis titles.
void Quarters(ChartRecord& rec) {
    rec.Title(u"Sales by quarter");
    const double values[3][4] = {{12, 18, 25, 21}, {8, 14, 11, 19}, {5, 9, 16, 12}};
    for (const auto& row : values) {
        gdw_chart_series_t* s = rec.Series({row[0], row[1], row[2], row[3]});
        // Goes with the text categories filled in below: the flag marks the categories as texts,
        // not numbers.
        s->category_text = 1;
        rec.Fill(s, GDW_CHART_ROLE_CATEGORIES,
                 {CV::Text(u"Q1"), CV::Text(u"Q2"), CV::Text(u"Q3"), CV::Text(u"Q4")});
    }
    if (gdw_chart_axis_t* x = rec.Axis(GDW_AXIS_CATEGORY))
        x->title.text = CopyText(u"Quarter");
    if (gdw_chart_axis_t* y = rec.Axis(GDW_AXIS_VALUE)) {
        y->title.text = CopyText(u"Units");
        // Added with an OR so that the other display bits of the axis stay as they were.
        y->display |= 0x01; // major grid lines
    }
}

struct Golden {
    const char* name;
    uint32_t kind;
    uint8_t flags;
    std::function<void(ChartRecord&)> fill;
};

void Pie(ChartRecord& rec) {
    rec.Title(u"Market share");
    rec.Series({35, 25, 20, 12, 8});
    // Added to the flags given to the constructor; a plain assignment would lose GDW_CHART_3D and
    // turn pie-3d into a flat pie.
    rec.chart.flags |= GDW_CHART_VARY_COLORS;
}

void Stock(ChartRecord& rec) {
    rec.Title(u"Open, high, low, close");
    rec.chart.up_down_bars = 1;
    rec.chart.up_down_gap = 150;
    rec.chart.up_down_fill.fill_kind = 2;
    // The four series are open, high, low and close in that order, as the title says. Opens and
    // closes are chosen so that both kinds of bar appear: the first point rises from 20 to 24, the
    // second falls from 24 to 22.
    rec.Series({20, 24, 22, 27, 25});
    rec.Series({26, 27, 28, 30, 29});
    rec.Series({18, 21, 20, 24, 23});
    rec.Series({24, 22, 27, 25, 28});
}

void Scatter(ChartRecord& rec) {
    rec.Title(u"Height and weight");
    // The second value is empty although its category 158 is present, so the picture also shows
    // how a gap in a series is drawn.
    gdw_chart_series_t* a = rec.Series({52, CV::Empty(), 61, 66, 74});
    rec.Fill(a, GDW_CHART_ROLE_CATEGORIES, {150, 158, 163, 171, 180});
    gdw_chart_series_t* b = rec.Series({48, 55, 57, 63, 70});
    rec.Fill(b, GDW_CHART_ROLE_CATEGORIES, {148, 155, 166, 168, 176});
    // Unlike the first series, this one has its connection switched off, so one picture covers
    // both settings.
    b->connect = 0;
    rec.Axis(GDW_AXIS_VALUE)->display |= 0x01;
}

// The name serves twice, as the picture's file name and as the test's name, so it must be unique
// and renaming a row means renaming its picture.
const Golden kGoldens[] = {
    {"pie", GDW_CHART_FAMILY_PIE, 0, Pie},
    {"pie-3d", GDW_CHART_FAMILY_PIE, GDW_CHART_3D, Pie},
    {"column", GDW_CHART_FAMILY_BAR, 0, Quarters},
    {"column-3d", GDW_CHART_FAMILY_BAR, GDW_CHART_3D, Quarters},
    {"bar-stacked", GDW_CHART_FAMILY_BAR, GDW_CHART_STACKED | GDW_CHART_HORIZONTAL, Quarters},
    {"bar-stacked-3d", GDW_CHART_FAMILY_BAR,
     GDW_CHART_STACKED | GDW_CHART_HORIZONTAL | GDW_CHART_3D, Quarters},
    {"line", GDW_CHART_FAMILY_LINE, 0, Quarters},
    {"line-3d", GDW_CHART_FAMILY_LINE, GDW_CHART_3D, Quarters},
    {"stock", GDW_CHART_FAMILY_LINE, GDW_CHART_STOCK, Stock},
    {"area", GDW_CHART_FAMILY_AREA, 0, Quarters},
    {"area-3d", GDW_CHART_FAMILY_AREA, GDW_CHART_3D, Quarters},
    {"scatter", GDW_CHART_FAMILY_SCATTER, 0, Scatter},
    {"scatter-3d", GDW_CHART_FAMILY_SCATTER, GDW_CHART_3D, Scatter},
};

class ChartGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(ChartGolden, DrawsAsKept) {
    const Golden& g = GetParam();
    ChartRecord rec(g.kind, g.flags);
    g.fill(rec);
    // The size is part of the comparison: changing it makes every kept picture fail on sameSize
    // before pixels are counted.
    ChartCanvas c(360, 260);
    GDWChart r;
    ASSERT_EQ(kResultOk, c.Draw(r, rec.chart));
    Check(c, g.name);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so
// "bar-stacked-3d" becomes "bar_stacked_3d". The picture's file keeps its hyphens, because Check
// gets the unchanged name.
std::string GoldenName(const ::testing::TestParamInfo<Golden>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Families, ChartGolden, ::testing::ValuesIn(kGoldens), GoldenName);

} // namespace

} // namespace test_chart_golden
