// The getting-started wizard (as the local browser presents it) and the folder picker (opened
// on a local subfolder), photographed on a private X server against their golden picture.
#include "pickers-gallery.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <filesystem>

#include <gtest/gtest.h>

namespace pickers_gallery_test {

TEST(PickersGalleryPeer, WizardAndFolderPickerMatchTheGolden) {
    testsupport::ScopedDir dir;
    const std::string shot = dir / "pickers.png";
    // One X server for both screens; dates, zone, language and fonts are fixed.
    const auto run = testsupport::Run(
        {"env", "TZ=UTC", "LC_ALL=C", "LANG=C",
         "LANGUAGE=", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf", "xvfb-run",
         "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "env", "QT_QPA_PLATFORM=xcb",
         "QT_SCALE_FACTOR=1", OSTX_APP_GALLERY, "--pickers", "--shot", shot},
        90);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << run.err;
    ASSERT_EQ(picture.size(),
              QSize(app_test::PickersGallery::kWidth, app_test::PickersGallery::kHeight));
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/pickers-gallery.png",
        (std::filesystem::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    EXPECT_LE(result.differences, picture.width() * picture.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

} // namespace pickers_gallery_test
