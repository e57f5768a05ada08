// ostrane on an X server of its own, handed a corpus deck: the window shows the first slide in
// its slide area as `ostx slides render` draws it at that size, drawn again for the window's
// size once the window has its own (not a picture of the first size, stretched).
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "ostrane-window-shot.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace stagewell_window_test {

namespace fs = std::filesystem;

bool White(QRgb p) {
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
}

TEST(StagewellWindowCorpus, SlideAreaIsOstxsDrawing) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string homeRoot = dir / "home";
    fs::create_directories(homeRoot + "/Documents");
    {
        QSettingsUserDefaults defaults(homeRoot + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        defaults.Synchronize();
    }
    const std::string deck = dir / "deck.pptx";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), deck);
    const std::string shot = dir / "window.png";
    const auto run = app_test::ShootOstraneWindow(homeRoot, dir.str(), shot, {deck}, 6);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage window(QString::fromStdString(shot));
    ASSERT_FALSE(window.isNull());
    window = window.convertToFormat(QImage::Format_RGB32);
    // The slide's white page: down the column 4 pixels in from the left, below the bars.
    const int x = 4;
    int top = 0;
    while (top < window.height() && !White(window.pixel(x, top)))
        ++top;
    int bottom = top;
    while (bottom + 1 < window.height() && White(window.pixel(x, bottom + 1)))
        ++bottom;
    int left = x, right = x;
    const int row = top + 2;
    while (left > 0 && White(window.pixel(left - 1, row)))
        --left;
    while (right + 1 < window.width() && White(window.pixel(right + 1, row)))
        ++right;
    const QRect page(QPoint(left, top), QPoint(right, bottom));
    ASSERT_GT(page.width(), 100);
    ASSERT_GT(page.height(), 60);
    // The notes panel may cover the slide's right edge: the slide's width comes from its
    // height and its proportions, which a first drawing gives.
    const std::string probe = dir / "probe.png";
    auto drawn = testsupport::Run({OSTX_OSTX, "slides", "render", deck, probe, "--width", "1000",
                                   "--slide", "1"},
                                  120);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const QImage proportions(QString::fromStdString(probe));
    ASSERT_FALSE(proportions.isNull());
    const int width = int(std::lround(page.height() * 1000.0 / proportions.height()));
    ASSERT_GE(width, page.width() - 1);
    const std::string png = dir / "ostx.png";
    drawn = testsupport::Run({OSTX_OSTX, "slides", "render", deck, png, "--width",
                              std::to_string(width), "--slide", "1"},
                             120);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    QImage want = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(want.isNull());
    ASSERT_LE(std::abs(want.height() - page.height()), 1) << page.height();
    want = want.copy(0, 0, page.width(), std::min(want.height(), page.height()));
    const QImage area = window.copy(QRect(page.topLeft(), want.size()));
    int differ = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int xx = 0; xx < area.width(); ++xx)
            if (std::abs(qGray(area.pixel(xx, y)) - qGray(want.pixel(xx, y))) > 48)
                ++differ;
    EXPECT_LE(differ, area.width() * area.height() / 50) << differ << " pixels differ";
}

} // namespace stagewell_window_test
