// The paging toolbars' gallery against golden pictures (two pages, an open panel, a tooltip),
// offscreen and on a real X server; there, a click sent by xdotool beside the bar reaches the
// child view behind the toolbar, and one on a bar button reaches the delegate.
#include "paging-gallery.h"
#include "qt-test-env.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace paging_gallery_test {

using app_test::PagingGallery;

testsupport::GoldenResult Compare(const QImage& picture, const std::string& name) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/paging-" + name + ".png",
        (std::filesystem::current_path() / "app-golden-out").string());
}

/// Every region against its golden, allowing `tolerance` differing pixels in every 500.
void CompareRegions(const QImage& picture, int tolerance) {
    for (const PagingGallery::Region& region : PagingGallery::Regions()) {
        const QImage part = picture.copy(region.rect);
        const auto result = Compare(part, region.name);
        ASSERT_TRUE(result.found) << region.name << ": " << result.written;
        ASSERT_TRUE(result.sameSize) << region.name;
        EXPECT_LE(result.differences, tolerance * part.width() * part.height() / 500)
            << region.name << ": first at " << result.firstX << "," << result.firstY
            << "; drawn: " << result.written;
    }
}

TEST(AppPagingGallery, OffscreenRegionsMatchTheirGoldens) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    std::vector<std::string> log;
    PagingGallery gallery(clock, [&log](const std::string& line) { log.push_back(line); });
    gallery.show();
    QCoreApplication::sendPostedEvents();
    gallery.OpenPanelAndHoldTooltip();
    clock.Advance(2000); // the tooltip's delay and reveal, the panel's zoom
    QCoreApplication::sendPostedEvents();
    const QImage picture = gallery.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(PagingGallery::kWidth, PagingGallery::kHeight));
    CompareRegions(picture, 0);
    gallery.Release();
    clock.Advance(1000);
    EXPECT_TRUE(log.empty());
}

TEST(AppPagingGalleryPeer, OnAnXServerClicksPassBesideTheBar) {
    // One private X server for the picture and the clicks; -a picks a free display number.
    testsupport::ScopedDir dir;
    const std::string shot = dir / "paging.png";
    const std::string log = dir / "log.txt";
    const std::string points = dir / "points.txt";
    const std::string script = std::string("set -u\n") + "QT_QPA_PLATFORM=xcb '" +
                               OSTX_APP_GALLERY + "' --paging --shot '" + shot + "' --log '" + log +
                               "' --points '" + points +
                               "' &\n"
                               "pid=$!\n"
                               "for i in $(seq 1 400); do [ -s '" +
                               points +
                               "' ] && break; sleep 0.05; done\n"
                               "read ox oy bx by < '" +
                               points +
                               "' || { kill $pid; exit 3; }\n"
                               "sleep 0.3\n"
                               "xdotool mousemove $ox $oy click 1; sleep 0.5\n"
                               "xdotool mousemove $bx $by click 1; sleep 0.8\n"
                               "kill $pid; wait $pid 2>/dev/null; exit 0\n";
    const auto run = testsupport::Run(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script}, 120);
    ASSERT_EQ(run.status, 0) << run.err;

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"behind 0", "pressed 1"})) << run.err;

    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << run.err;
    ASSERT_EQ(picture.size(), QSize(PagingGallery::kWidth, PagingGallery::kHeight));
    // The X server draws what the offscreen platform draws; text edges may differ a little.
    CompareRegions(picture, 1);
}

} // namespace paging_gallery_test
