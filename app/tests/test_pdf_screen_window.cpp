// The PDF screen in the real program's window on an X server, as the phone and as the tablet,
// one start of ostrane (and one test, with its own X server) a device: the page with the full-page
// toolbar and the navigation bar's page control, the thumbnails with their own toolbar, full-screen
// mode with the floating buttons a tap brings up, and a zoom of 8 made by Ctrl+wheel over the
// middle of the page. The bars and the floating controls are checked against golden pictures; the
// first thumbnail and the page at zoom 8 against pdftoppm's drawing of the same part of the page.
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "pdf-window-script.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace pdf_screen_window_test {

namespace fs = std::filesystem;

/// The bars' height, the navigation bar's above and the toolbar's below.
constexpr int kBar = 44;
constexpr double kZoom = 8;

/// Where the script clicks, in window coordinates: the toolbar's last item (to the thumbnails
/// and back), its zoom group and the group's "Full Screen" item.
struct Device {
    const char* name;
    int width, height;
    int lastItemX, zoomGroupX, fullScreenX, fullScreenY;
};
const Device kDevices[] = {{"phone", 320, 480, 288, 160, 150, 413},
                           {"tablet", 768, 1024, 661, 384, 400, 954}};

/// Per device: start on the fixture, then thumbnails, back, full screen and a tap, leave it
/// (the bars are back within a second; the page's pictures wait for the drawing to settle),
/// then 40 Ctrl+wheel steps up over the middle of the view between the bars (the page's middle
/// stays there).
constexpr const char kSteps[] = R"SH(
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; }
while [ $# -gt 0 ]; do
    device=$1 w=$2 h=$3 last=$4 zoom=$5 fsx=$6 fsy=$7
    shift 7
    home="$work/home-$device"
    bar=$((h - 22))
    start_ostrane "$home" "$work/$device.err" --device "$device" "$work/fixture.pdf" || exit 3
    settled_shot "$id" "$work/$device-page.png" || exit 6
    click "$last" "$bar"
    settled_shot "$id" "$work/$device-thumbs.png" || exit 6
    click "$last" "$bar"
    settled_shot "$id" "$work/$device-back.png" || exit 6
    click "$zoom" "$bar"
    sleep 0.6
    click "$fsx" "$fsy"
    settled_shot "$id" "$work/$device-full.png" || exit 6
    # A tap shows the floating controls; they fade out 2.5 s later.
    click $((w / 2)) $((h / 2))
    sleep 0.8
    import -window "$id" "$work/$device-floating.png" || exit 6
    click $((w - 26)) $((h - 26))
    settled_shot "$id" "$work/$device-left.png" || exit 6
    xdotool mousemove --window "$id" $((w / 2)) $((h / 2))
    xdotool keydown ctrl
    xdotool click --repeat 40 --delay 30 4
    xdotool keyup ctrl
    settled_shot "$id" "$work/$device-zoom.png" || exit 6
    stop_ostrane || exit 4
done
)SH";

/// Three pages, each with its number at the top left, a green box under it, a red square in
/// the middle over a line through it, and tiny text beside the square; the bottom and the top
/// right are left empty, where the floating controls go.
std::string FixturePdf() {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        const size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        const std::string content = "BT /F1 40 Tf 72 700 Td (Page " + n +
                                    ") Tj ET 0 0.6 0 rg 72 560 150 80 re f 0 g 2 w 150 180 m "
                                    "462 612 l S 1 0 0 rg 296 386 20 20 re f 0 g BT /F1 6 Tf "
                                    "282 378 Td (centre " +
                                    n + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                          "/Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>";
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void ExpectGolden(const QImage& picture, const std::string& golden) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + golden,
        (fs::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize) << result.written;
    EXPECT_EQ(result.differences, 0) << golden << ": first at " << result.firstX << ","
                                     << result.firstY << "; drawn: " << result.written;
}

/// pdftoppm's drawing of page 1 at `dpi`: the part (x, y, w, h) in its pixels, or all of it.
QImage Pdftoppm(const std::string& pdf, const std::string& stem, double dpi,
                const QRect& part = QRect()) {
    std::vector<std::string> argv{"pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1"};
    if (!part.isNull())
        argv.insert(argv.end(),
                    {"-x", std::to_string(part.x()), "-y", std::to_string(part.y()), "-W",
                     std::to_string(part.width()), "-H", std::to_string(part.height())});
    argv.insert(argv.end(), {"-singlefile", "-png", pdf, stem});
    const auto run = testsupport::Run(argv, 60);
    if (run.status != 0)
        return {};
    return QImage(QString::fromStdString(stem + ".png")).convertToFormat(QImage::Format_RGB32);
}

/// Over the part of `a` that `b` covers from `bAt` on.
double MeanGreyDifference(const QImage& a, const QImage& b, QPoint bAt) {
    const int width = std::min(a.width(), b.width() - bAt.x());
    const int height = std::min(a.height(), b.height() - bAt.y());
    if (width <= 0 || height <= 0)
        return 1e9;
    double difference = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            difference += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x + bAt.x(), y + bAt.y())));
    return difference / (double(width) * height);
}

/// The bounding box of the pixels of exactly `colour` in `area` of `picture`.
QRect Bounds(const QImage& picture, QRgb colour, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

/// A device a test: the two one after the other took over a minute on two cores.
class PdfScreenDeviceWindowPeer : public testing::TestWithParam<size_t> {};

TEST_P(PdfScreenDeviceWindowPeer, BarsThumbnailsFloatingControlsAndZoomEight) {
    testsupport::ScopedDir dir;
    const std::string work = dir.str();
    const std::string pdf = dir / "fixture.pdf";
    std::ofstream(pdf, std::ios::binary) << FixturePdf();
    std::vector<std::string> argv{
        "env",        "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
        "xvfb-run",   "-a",
        "-s",         "-screen 0 1280x1024x24 -nolisten tcp",
        "bash",       dir / "run.sh",
        OSTX_OSTRANE, work};
    for (const Device& device : kDevices) {
        if (size_t(&device - kDevices) != GetParam())
            continue;
        // Homes past their first start: no samples to copy, no getting-started wizard.
        const std::string home = dir / ("home-" + std::string(device.name));
        fs::create_directories(home + "/Documents");
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        (void)defaults.Synchronize();
        for (int value : {device.width, device.height, device.lastItemX, device.zoomGroupX,
                          device.fullScreenX, device.fullScreenY})
            argv.push_back(std::to_string(value));
        argv.insert(argv.end() - 6, device.name);
    }
    std::ofstream(dir / "run.sh") << "program=$1 work=$2\nshift 2\n"
                                  << pdf_window_test::kScriptPrelude << kSteps;
    const auto run = testsupport::Run(argv, 300);
    ASSERT_EQ(run.status, 0) << run.err;

    for (const Device& device : kDevices) {
        if (size_t(&device - kDevices) != GetParam())
            continue;
        const std::string name = device.name;
        auto shot = [&](const char* step) {
            QImage picture(QString::fromStdString(dir / (name + "-" + step + ".png")));
            EXPECT_EQ(picture.size(), QSize(device.width, device.height)) << step;
            return picture.convertToFormat(QImage::Format_RGB32);
        };
        const QImage page = shot("page"), thumbs = shot("thumbs"), back = shot("back");
        const QImage floating = shot("floating"), left = shot("left"), zoom = shot("zoom");
        ASSERT_EQ(zoom.size(), QSize(device.width, device.height));
        const QRect top(0, 0, device.width, kBar);
        const QRect bottom(0, device.height - kBar, device.width, kBar);
        const std::string stem = "pdf-window-" + name;

        // The full page's bars: the navigation bar with its page control, the full-page
        // toolbar; the thumbnails' toolbar and a navigation bar without the control.
        ExpectGolden(page.copy(top), stem + "-page-bar.png");
        ExpectGolden(page.copy(bottom), stem + "-page-toolbar.png");
        ExpectGolden(thumbs.copy(top), stem + "-thumbs-bar.png");
        ExpectGolden(thumbs.copy(bottom), stem + "-thumbs-toolbar.png");
        // Back on the page, and back again after full-screen mode, once the window is still:
        // the bars as they were.
        EXPECT_EQ(back.copy(top), page.copy(top));
        EXPECT_EQ(back.copy(bottom), page.copy(bottom));
        EXPECT_EQ(left.copy(top), page.copy(top));
        EXPECT_EQ(left.copy(bottom), page.copy(bottom));
        // Full screen, tapped: the floating buttons on the page's bottom edge, the page label
        // at the top right and the exit button at the bottom right, over the empty parts.
        ExpectGolden(floating.copy(0, device.height - 70, device.width, 70),
                     stem + "-floating-bottom.png");
        ExpectGolden(floating.copy(device.width / 2, 0, device.width / 2, 40),
                     stem + "-floating-label.png");

        // The first thumbnail: inside the selection mark (4 points all round), drawn as
        // pdftoppm draws the page at its scale.
        const QRect mark =
            Bounds(thumbs, qRgb(0, 0, 255), QRect(0, kBar, device.width, device.height - 2 * kBar));
        ASSERT_FALSE(mark.isEmpty());
        const QRect item = mark.adjusted(4, 4, -4, -4);
        const double thumbScale = item.width() / 612.0;
        const QImage thumbPeer = Pdftoppm(pdf, dir / (name + "-thumb"), 72 * thumbScale);
        ASSERT_FALSE(thumbPeer.isNull());
        EXPECT_NEAR(thumbPeer.width(), item.width(), 1);
        const QImage shownThumb =
            thumbs.copy(item.intersected(thumbs.rect().adjusted(0, 0, 0, -kBar)));
        EXPECT_LT(MeanGreyDifference(shownThumb, thumbPeer, QPoint(0, 0)), 8.0);

        // Zoom 8 about the page's middle: the part of the page between the bars, found by
        // pdftoppm at 576 dpi around the middle; the best place within 3 pixels must match.
        const QPoint anchor(device.width / 2, device.height / 2);
        const QRect shownPart(0, kBar, device.width, device.height - 2 * kBar);
        const int margin = 3;
        const QPoint middle(int(306 * kZoom), int(396 * kZoom));
        const QRect peerPart(middle.x() - (anchor.x() - shownPart.left()) - margin,
                             middle.y() - (anchor.y() - shownPart.top()) - margin,
                             shownPart.width() + 2 * margin, shownPart.height() + 2 * margin);
        const QImage zoomPeer = Pdftoppm(pdf, dir / (name + "-zoom"), 72 * kZoom, peerPart);
        ASSERT_EQ(zoomPeer.size(), peerPart.size());
        const QImage shownZoom = zoom.copy(shownPart);
        double best = 1e9;
        for (int dy = 0; dy <= 2 * margin; ++dy)
            for (int dx = 0; dx <= 2 * margin; ++dx)
                best = std::min(best, MeanGreyDifference(shownZoom, zoomPeer, QPoint(dx, dy)));
        EXPECT_LT(best, 4.0);
        // The red square (20 points) fills 160 pixels at zoom 8.
        const QRect red = Bounds(zoom, qRgb(255, 0, 0), shownPart);
        EXPECT_NEAR(red.width(), 20 * kZoom, 2);
        EXPECT_NEAR(red.center().x(), anchor.x(), 3);
    }
    if (::testing::Test::HasFailure()) {
        // The window's pictures, for a look.
        const fs::path kept = fs::current_path() / "pdf-window-out";
        fs::create_directories(kept);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".png")
                fs::copy_file(entry.path(), kept / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
    }
}
// 0: the phone, 1: the tablet.
INSTANTIATE_TEST_SUITE_P(Devices, PdfScreenDeviceWindowPeer,
                         testing::Range(size_t(0), std::size(kDevices)));

} // namespace pdf_screen_window_test
