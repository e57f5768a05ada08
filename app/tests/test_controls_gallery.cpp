// The controls' gallery region by region against golden pictures, offscreen and on a real X
// server; there, clicks sent by xdotool open a list from the toolbar, pass through to another
// bar button and close the list from outside, as the logged delegate calls show.
#include "controls-gallery.h"
#include "qt-test-env.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace controls_gallery_test {

using app_test::ControlsGallery;

std::string Golden(const std::string& name) {
    return std::string(OSTX_SOURCE_DIR) + "/app/tests/data/controls-" + name + ".png";
}

std::string OutputFolder() {
    return (std::filesystem::current_path() / "app-golden-out").string();
}

testsupport::GoldenResult Compare(const QImage& picture, const std::string& name) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        Golden(name), OutputFolder());
}

/// Every region of the picture against its golden, allowing `tolerance` differing pixels in
/// every 500.
void CompareRegions(const QImage& picture, int tolerance) {
    for (const ControlsGallery::Region& region : ControlsGallery::Regions()) {
        const QImage part = picture.copy(region.rect);
        const auto result = Compare(part, region.name);
        ASSERT_TRUE(result.found) << region.name << ": " << result.written;
        ASSERT_TRUE(result.sameSize) << region.name;
        EXPECT_LE(result.differences, tolerance * part.width() * part.height() / 500)
            << region.name << ": first at " << result.firstX << "," << result.firstY
            << "; drawn: " << result.written;
    }
}

TEST(AppControlsGallery, OffscreenRegionsMatchTheirGoldens) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    std::vector<std::string> log;
    ControlsGallery gallery(clock, [&log](const std::string& line) { log.push_back(line); });
    gallery.show();
    QCoreApplication::sendPostedEvents();
    gallery.OpenToolbarLists();
    clock.Advance(1000); // every fade and zoom at its end
    QCoreApplication::sendPostedEvents();
    const QImage picture = gallery.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(ControlsGallery::kWidth, ControlsGallery::kHeight));
    CompareRegions(picture, 0);
    gallery.CloseShownLists();
    clock.Advance(1000);
}

TEST(AppControlsGalleryPeer, OnAnXServerClicksAndRegions) {
    // One private X server for the picture and the clicks; -a picks a free display number.
    testsupport::ScopedDir dir;
    const std::string shot = dir / "controls.png";
    const std::string log = dir / "log.txt";
    const std::string points = dir / "points.txt";
    const std::string script =
        // The display's platform, whatever this process chose for itself.
        std::string("set -u\n") + "QT_QPA_PLATFORM=xcb '" + OSTX_APP_GALLERY +
        "' --controls --shot '" + shot + "' --log '" + log + "' --points '" + points +
        "' &\n"
        "pid=$!\n"
        "for i in $(seq 1 400); do [ -s '" +
        points +
        "' ] && break; sleep 0.05; done\n"
        "read gx gy px py ox oy < '" +
        points +
        "' || { kill $pid; exit 3; }\n"
        "sleep 0.3\n"
        "xdotool mousemove $gx $gy click 1; sleep 0.6\n"
        "xdotool mousemove $px $py click 1; sleep 0.6\n"
        "xdotool mousemove $ox $oy click 1; sleep 1.0\n"
        "kill $pid; wait $pid 2>/dev/null; exit 0\n";
    const auto run = testsupport::Run(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script}, 120);
    ASSERT_EQ(run.status, 0) << run.err;

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> expected = {
        "begin 2",    "update 20", "update 21", "update 22", "end 2", "list open",
        "action 5", // the bar is the list's passthrough view: the list stays
        "list closed"};
    EXPECT_EQ(lines, expected) << run.err;

    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << run.err;
    ASSERT_EQ(picture.size(), QSize(ControlsGallery::kWidth, ControlsGallery::kHeight));
    // The X server draws what the offscreen platform draws; text edges may differ a little.
    CompareRegions(picture, 1);
}

} // namespace controls_gallery_test
