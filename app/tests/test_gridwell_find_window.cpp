// Find mode in the real program on an X server of its own: the sample workbook opens, Ctrl+F puts
// the find field in the navigation bar (white across the bar's middle, Done at its right), the
// typed text and Return select the matching cell; the options toggle slides the options panel
// (in the bar's colour) over the top of the grid. One program run for both pictures.
#include "appbase/preferences.h"
#include "appbase/sample-documents.h"
#include "app/ui/qsettings-user-defaults.h"
#include "ostrane-window-shot.h"
#include "testsupport/scoped-dir.h"

#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace test_gridwell_find_window {

namespace fs = std::filesystem;

bool White(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

/// The share of white pixels of row `y` from `x0` to `x1`.
double WhiteShare(const QImage& image, int y, int x0, int x1) {
    int white = 0;
    for (int x = x0; x < x1; ++x)
        white += White(image, x, y);
    return double(white) / (x1 - x0);
}

/// The navigation bar's blue-grey: blue clearly above red, neither white nor grey.
bool BarColour(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.blue() > c.red() + 20 && c.blue() < 235;
}

TEST(GridwellFindWindowPeer, FindFieldAndOptionsPanel) {
    testsupport::ScopedDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home + "/Documents");
    const std::string workbook = home + "/Documents/Sales.xls";
    for (const SampleDocument& sample : SampleDocuments())
        if (std::string(sample.name).ends_with(".xls"))
            std::ofstream(workbook, std::ios::binary)
                .write(reinterpret_cast<const char*>(sample.data), std::streamsize(sample.size));
    {
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
    }
    const std::string before = dir / "before.png", find = dir / "find.png",
                      options = dir / "options.png";
    const auto run = app_test::ShootOstraneWindowSteps(
        home, dir.str(), before, {workbook}, 4,
        {{"xdotool windowfocus --sync \"$id\"; xdotool mousemove --window \"$id\" 600 300 click 1;"
          " sleep 1; xdotool key ctrl+f; sleep 1; xdotool type east; xdotool key Return; sleep 2",
          find},
         {"xdotool mousemove --window \"$id\" 22 21 click 1; sleep 2", options}});
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage a(QString::fromStdString(before)), b(QString::fromStdString(find)),
        c(QString::fromStdString(options));
    ASSERT_FALSE(a.isNull() || b.isNull() || c.isNull());
    ASSERT_GE(b.width(), 800);
    // The title before, the white field across the bar's middle in find mode.
    EXPECT_LT(WhiteShare(a, 21, 150, b.width() - 150), 0.2);
    EXPECT_GT(WhiteShare(b, 21, 150, b.width() - 150), 0.9);
    // Done at the right end of the bar, beside the field.
    EXPECT_FALSE(White(b, b.width() - 3, 21));
    // The panel: hidden under the bar in find mode, over the grid's top once toggled.
    EXPECT_FALSE(BarColour(b, b.width() / 2, 80));
    EXPECT_TRUE(BarColour(c, b.width() / 2, 80));
}

} // namespace test_gridwell_find_window
