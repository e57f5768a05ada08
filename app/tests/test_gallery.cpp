// The gallery of drawn buttons and a navigation stack holding a table screen, photographed
// offscreen and on a real X server (a private Xvfb), against golden pictures kept here.
#include "gallery.h"
#include "qt-test-env.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>
#include <QPixmap>

#include <filesystem>

#include <gtest/gtest.h>

namespace gallery_test {

std::string Golden(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + name;
}

std::string OutputFolder() {
    return (std::filesystem::current_path() / "app-golden-out").string();
}

testsupport::GoldenResult Compare(const QImage& picture, const char* golden) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        Golden(golden), OutputFolder());
}

TEST(AppGallery, OffscreenMatchesTheGolden) {
    app_test::EnsureQtApp();
    app_test::Gallery gallery;
    gallery.show();
    const QImage picture = gallery.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(app_test::Gallery::kWidth, app_test::Gallery::kHeight));
    const auto result = Compare(picture, "gallery.png");
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    EXPECT_EQ(result.differences, 0)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

TEST(AppGalleryPeer, OnAnXServerMatchesTheGolden) {
    // One private X server for the whole run; -a picks a free display number.
    testsupport::ScopedDir dir;
    const std::string shot = dir / "gallery.png";
    const auto run =
        // The display's platform, whatever this process chose for itself.
        testsupport::Run({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "env",
                          "QT_QPA_PLATFORM=xcb", OSTX_APP_GALLERY, "--shot", shot},
                         90);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << run.err;
    ASSERT_EQ(picture.size(), QSize(app_test::Gallery::kWidth, app_test::Gallery::kHeight));
    const auto result = Compare(picture, "gallery.png");
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    // The X server shows the same drawing as the offscreen platform, so one golden serves
    // both; a few pixels may differ at the text's edges.
    EXPECT_LE(result.differences, picture.width() * picture.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

} // namespace gallery_test
