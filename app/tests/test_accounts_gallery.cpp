// The online accounts screens over fake stores (the online tab's list, a cloud folder with
// every badge, a sync results screen), photographed offscreen and on a real X server against
// one golden picture kept here.
#include "accounts-gallery.h"
#include "qt-test-env.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace accounts_gallery_test {

std::string Golden() {
    return std::string(OSTX_SOURCE_DIR) + "/app/tests/data/accounts.png";
}

testsupport::GoldenResult Compare(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        Golden(), (std::filesystem::current_path() / "app-golden-out").string());
}

/// The rows' dates drawn in UTC for the scope, as the picture has them.
class UtcScope {
public:
    UtcScope() {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcScope() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(AccountsGallery, OffscreenMatchesTheGolden) {
    app_test::EnsureQtApp();
    UtcScope utc;
    app_test::AccountsGallery gallery;
    gallery.show();
    const QImage picture = gallery.grab().toImage();
    ASSERT_EQ(picture.size(),
              QSize(app_test::AccountsGallery::kWidth, app_test::AccountsGallery::kHeight));
    const auto result = Compare(picture);
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    EXPECT_EQ(result.differences, 0)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

TEST(AccountsGalleryPeer, OnAnXServerMatchesTheGolden) {
    testsupport::ScopedDir dir;
    const std::string shot = dir / "accounts.png";
    const auto run = testsupport::Run(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "env",
         "QT_QPA_PLATFORM=xcb", "TZ=UTC", OSTX_APP_GALLERY, "--accounts", "--shot", shot},
        90);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << run.err;
    ASSERT_EQ(picture.size(),
              QSize(app_test::AccountsGallery::kWidth, app_test::AccountsGallery::kHeight));
    const auto result = Compare(picture);
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    // Text edges may differ by a few pixels between the X server and the offscreen platform.
    EXPECT_LE(result.differences, picture.width() * picture.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

} // namespace accounts_gallery_test
