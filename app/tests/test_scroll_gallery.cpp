// The scroll view's gallery against its golden picture: the page flung down from the top of the
// document and held part of the way along the flick, the tiled background above it and the bar
// out, offscreen and on a real X server; there, a drag sent by xdotool scrolls the page.
#include "qt-test-env.h"
#include "scroll-gallery.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QPropertyAnimation>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace scroll_gallery_test {

using app_test::ScrollGallery;

testsupport::GoldenResult Compare(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/scroll-mid-flick.png",
        (std::filesystem::current_path() / "app-golden-out").string());
}

/// The picture against the golden, allowing `tolerance` differing pixels in every 500.
void ExpectGolden(const QImage& picture, int tolerance) {
    ASSERT_EQ(picture.size(), QSize(ScrollGallery::kWidth, ScrollGallery::kHeight));
    const auto result = Compare(picture);
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    EXPECT_LE(result.differences, tolerance * picture.width() * picture.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

TEST(AppScrollGallery, HeldMidFlickMatchesItsGolden) {
    app_test::EnsureQtApp();
    std::vector<std::string> log;
    ScrollGallery gallery([&log](const std::string& line) { log.push_back(line); });
    gallery.show();
    QCoreApplication::sendPostedEvents();
    gallery.FlingDownAndHold();
    BmScrollView& view = gallery.scrollView();
    // A downward flick at the top travels at most 100 points: 1000 t - 1500 t^2 passes 100
    // after t = 0.12, so the path has seven points 20 ms apart played over 140 ms, and 70 ms
    // in shows the fourth, 54.6 points down.
    ASSERT_TRUE(view.animationInFlight());
    EXPECT_EQ(view.flickAnimation()->duration(), 140);
    EXPECT_NEAR(view.containerFrame().y(), 98.4, 0.01);
    EXPECT_EQ(view.getScrollContainer()->pos().y(), 55);
    EXPECT_FALSE(view.getVerticalScrollBar()->isHidden());
    ExpectGolden(gallery.grab().toImage(), 0);
    // Settling ends the flick where its path ends, quietly, and puts the page back.
    gallery.Settle();
    EXPECT_FALSE(view.animationInFlight());
    EXPECT_FALSE(view.flickScrollInProgress());
    EXPECT_EQ(view.getScrollContainer()->pos().y(), 0);
    EXPECT_TRUE(view.getVerticalScrollBar()->isHidden());
    EXPECT_TRUE(log.empty());
}

TEST(AppScrollGalleryPeer, OnAnXServerADragScrollsThePage) {
    // One private X server for the picture and the drag; -a picks a free display number. The
    // drag goes up 160 points in eight steps 50 ms apart: 400 points per second at most, under
    // the speed that flicks, so the page follows the pointer and stops where it is let go.
    testsupport::ScopedDir dir;
    const std::string shot = dir / "scroll.png";
    const std::string log = dir / "log.txt";
    const std::string points = dir / "points.txt";
    const std::string script = std::string("set -u\n") + "QT_QPA_PLATFORM=xcb '" +
                               OSTX_APP_GALLERY + "' --scroll --shot '" + shot + "' --log '" + log +
                               "' --points '" + points +
                               "' &\n"
                               "pid=$!\n"
                               "for i in $(seq 1 400); do [ -s '" +
                               points +
                               "' ] && break; sleep 0.05; done\n"
                               "read sx sy < '" +
                               points +
                               "' || { kill $pid; exit 3; }\n"
                               "sleep 0.2\n"
                               "xdotool mousemove $sx $sy mousedown 1; sleep 0.05\n"
                               "for i in 1 2 3 4 5 6 7 8; do\n"
                               "  xdotool mousemove $sx $((sy - 20 * i)); sleep 0.05\n"
                               "done\n"
                               "xdotool mouseup 1; sleep 0.3\n"
                               "kill $pid; wait $pid 2>/dev/null; exit 0\n";
    const auto run = testsupport::Run(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script}, 120);
    ASSERT_EQ(run.status, 0) << run.err;

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"dragged -160 to -160"})) << run.err;

    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << run.err;
    // The X server draws what the offscreen platform draws; edges may differ a little.
    ExpectGolden(picture, 1);
}

} // namespace scroll_gallery_test
