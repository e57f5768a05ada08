// ostrane under its own X server opens on the Desktop tab with no desktop paired, which shows the
// "Add Desktop" screen at once: the picture has its title, labels and the passcode in four grey
// boxes, against a golden picture.
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "app/shell/app-delegate.h"
#include "app/ui/qsettings-user-defaults.h"
#include "ostrane-window-shot.h"
#include "sync/desktop/desktop-server.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace pairing_window_test {

namespace fs = std::filesystem;

/// The runs of the boxes' grey (0x808080) across row `y`.
int GreyRuns(const QImage& image, int y) {
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool grey = (image.pixel(x, y) & 0xFFFFFF) == 0x808080;
        runs += grey && !inRun;
        inRun = grey;
    }
    return runs;
}

TEST(PairingWindowPeer, DesktopTabShowsThePasscodeInFourBoxes) {
    testsupport::ScopedDir dir;
    const std::string homeRoot = dir / "home";
    fs::create_directories(homeRoot + "/Documents");
    {
        QSettingsUserDefaults defaults(homeRoot + "/" + kHomePreferencesName);
        // Not a first start; the Desktop tab was the last one shown.
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        defaults.Set(kStoredTabInformationKey,
                     PropertyValue(PropertyValue::Dict{
                         {kStoredActiveTabKey, PropertyValue(int64_t(kTabDesktop))}}));
        // The loopback's address, the same on every machine; nothing outside it listens.
        defaults.Set(kSyncListenAddressKey, PropertyValue(std::string("127.0.0.1")));
        defaults.Set(kSyncInterfaceKey, PropertyValue(std::string("lo")));
        ASSERT_TRUE(defaults.Synchronize());
    }
    // The passcode of a test run: the picture stays the same.
    ::setenv("OSTSYNC_TEST_PASSCODE", "7", 1);
    const std::string shot = dir / "pairing.png";
    const auto run =
        app_test::ShootOstraneWindow(homeRoot, dir.str(), shot, {"--device", "phone"}, 3);
    ::unsetenv("OSTSYNC_TEST_PASSCODE");
    ASSERT_EQ(run.status, 0) << run.err;
    // The program silences avahi's compatibility warning itself (the window's run does not).
    std::ifstream errFile(dir / "ostrane.err");
    EXPECT_TRUE(errFile.is_open());
    const std::string err((std::istreambuf_iterator<char>(errFile)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(err.find("compatibility layer"), std::string::npos) << err;

    const QImage rgb = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rgb.isNull());
    // Four boxes: some row crosses their eight upright sides, and none crosses more.
    int most = 0;
    for (int y = 0; y < rgb.height(); ++y)
        most = std::max(most, GreyRuns(rgb, y));
    EXPECT_EQ(most, 8);

    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/pairing-window-phone.png",
        (fs::current_path() / "app-golden-out").string());
    EXPECT_TRUE(result.found) << result.written;
    EXPECT_TRUE(result.sameSize) << result.written;
    if (result.found && result.sameSize)
        EXPECT_LE(result.differences, rgb.width() * rgb.height() / 500)
            << "first at " << result.firstX << "," << result.firstY
            << "; drawn: " << result.written;
}

} // namespace pairing_window_test
