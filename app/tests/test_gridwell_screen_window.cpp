// The spreadsheet screen in the real program on an X server of its own (Fusion style, pinned
// fonts): on a tablet a password workbook named on the command line shows the password dialog
// as a form sheet over the screen that opens it, the black view with its spinner dimmed around
// the sheet, as its golden picture has it.
#include "appbase/preferences.h"
#include "app/shell/app-delegate.h"
#include "app/ui/qsettings-user-defaults.h"
#include "ostrane-window-shot.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <filesystem>

#include <gtest/gtest.h>

namespace test_gridwell_screen_window {

namespace fs = std::filesystem;

TEST(GridwellWindowCorpusPeer, PasswordDialogOverTheSpinner) {
    testsupport::ScopedDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home + "/Documents");
    const std::string workbook = dir / "Locked.xls";
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/password.xls"), workbook);
    {
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
    }
    const std::string shot = dir / "window.png";
    const auto run =
        app_test::ShootOstraneWindow(home, dir.str(), shot, {"--device", "tablet", workbook}, 3);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/gridwell-password-window.png",
        (fs::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    // The spinner turns while the picture is taken: its few pixels may differ.
    EXPECT_LE(result.differences, picture.width() * picture.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

} // namespace test_gridwell_screen_window
