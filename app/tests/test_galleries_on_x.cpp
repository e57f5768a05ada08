// The galleries on a real X server, one server for the whole batch: the paging toolbars and the
// scroll view held mid-flick, each photographed against the goldens the offscreen tests use.
// There, a click sent by xdotool beside the first bar reaches the child view behind the toolbar
// and one on a bar button reaches the delegate; a drag up the scroll view's page scrolls it.
#include "gallery-golden.h"
#include "paging-gallery.h"
#include "scroll-gallery.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <fstream>

#include <gtest/gtest.h>

namespace galleries_on_x_test {

using app_test::PagingGallery;
using app_test::ScrollGallery;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// Shell lines that start the gallery program with `mode`, wait until it writes its points file
/// and read the points into `names`.
std::string StartGallery(const std::string& mode, const std::string& shot, const std::string& log,
                         const std::string& points, const std::string& names) {
    return std::string("QT_QPA_PLATFORM=xcb '") + OSTX_APP_GALLERY + "' " + mode + " --shot '" +
           shot + "' --log '" + log + "' --points '" + points +
           "' &\n"
           "pid=$!\n"
           "for i in $(seq 1 400); do [ -s '" +
           points +
           "' ] && break; sleep 0.05; done\n"
           "read " +
           names + " < '" + points + "' || { kill $pid; exit 3; }\n";
}

TEST(AppGalleriesOnXPeer, ClicksPassBesideTheBarAndADragScrollsThePage) {
    // -a picks a free display number. The drag goes up 160 points in eight steps 50 ms apart:
    // 400 points per second at most, under the speed that flicks, so the page follows the
    // pointer and stops where it is let go.
    testsupport::ScopedDir dir;
    const std::string pagingShot = dir / "paging.png", pagingLog = dir / "paging.txt";
    const std::string scrollShot = dir / "scroll.png", scrollLog = dir / "scroll.txt";
    const std::string script =
        "set -u\n" +
        StartGallery("--paging", pagingShot, pagingLog, dir / "paging-points.txt", "ox oy bx by") +
        "sleep 0.3\n"
        "xdotool mousemove $ox $oy click 1; sleep 0.5\n"
        "xdotool mousemove $bx $by click 1; sleep 0.8\n"
        "kill $pid; wait $pid 2>/dev/null\n" +
        StartGallery("--scroll", scrollShot, scrollLog, dir / "scroll-points.txt", "sx sy") +
        "sleep 0.2\n"
        "xdotool mousemove $sx $sy mousedown 1; sleep 0.05\n"
        "for i in 1 2 3 4 5 6 7 8; do\n"
        "  xdotool mousemove $sx $((sy - 20 * i)); sleep 0.05\n"
        "done\n"
        "xdotool mouseup 1; sleep 0.3\n"
        "kill $pid; wait $pid 2>/dev/null; exit 0\n";
    const auto run = testsupport::Run(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script}, 180);
    ASSERT_EQ(run.status, 0) << run.err;

    EXPECT_EQ(Lines(pagingLog), (std::vector<std::string>{"behind 0", "pressed 1"})) << run.err;
    EXPECT_EQ(Lines(scrollLog), (std::vector<std::string>{"dragged -160 to -160"})) << run.err;

    // The X server draws what the offscreen platform draws; text edges may differ a little.
    const QImage paging(QString::fromStdString(pagingShot));
    ASSERT_EQ(paging.size(), QSize(PagingGallery::kWidth, PagingGallery::kHeight)) << run.err;
    for (const PagingGallery::Region& region : PagingGallery::Regions())
        app_test::ExpectGalleryGolden(paging.copy(region.rect),
                                      std::string("paging-") + region.name, 1);
    const QImage scroll(QString::fromStdString(scrollShot));
    ASSERT_EQ(scroll.size(), QSize(ScrollGallery::kWidth, ScrollGallery::kHeight)) << run.err;
    app_test::ExpectGalleryGolden(scroll, "scroll-mid-flick", 1);
}

} // namespace galleries_on_x_test
