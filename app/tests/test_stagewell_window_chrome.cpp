// The presentation screen in the real program's window on an X server: the phone in portrait and
// the tablet turned to landscape, each on a corpus deck. The chrome (the navigation bar with its
// page control, the toolbar with its group images, the notes tab) is checked against golden
// pictures on the first slide, after the Right arrow key turned to the next one, and in the
// outline the Go group's item switches to.
#include "app/base/preferences.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/qsettings-user-defaults.h"
#include "pdf-window-script.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace stagewell_window_chrome_test {

namespace fs = std::filesystem;

/// The bars' height: the navigation bar above, the toolbar below.
constexpr int kBar = 44;

/// Where the script clicks, in window coordinates: the toolbar's Go group and its popup's first
/// item (Outline View); and the part of the window the open popup is checked in.
struct Device {
    const char* name;
    const char* option;
    int width, height; // the window, after the tablet's turn
    int goX, outlineX, outlineY;
    QRect popup;
};
const Device kDevices[] = {
    {"phone", "phone", 320, 480, 121, 120, 291, QRect(0, 260, 320, 176)},
    {"tablet", "tablet", 1024, 768, 403, 385, 579, QRect(256, 548, 296, 176)}};

/// Per device: start on the deck (the tablet's window turned to landscape), the first slide,
/// the Right arrow key, then the Go group and its outline item; the outline's caret blinks, so
/// that picture is taken after a fixed wait.
constexpr const char kSteps[] = R"SH(
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; }
while [ $# -gt 0 ]; do
    device=$1 option=$2 w=$3 h=$4 go=$5 ox=$6 oy=$7
    shift 7
    start_ostrane "$work/home-$device" "$work/$device.err" --device "$option" "$deck" || exit 3
    if [ "$device" = tablet ]; then xdotool windowsize "$id" "$w" "$h"; fi
    settled_shot "$id" "$work/$device-first.png" || exit 6
    xdotool mousemove --window "$id" $((w / 4)) $((h / 3))
    xdotool key Right
    settled_shot "$id" "$work/$device-next.png" || exit 6
    click "$go" $((h - 22))
    settled_shot "$id" "$work/$device-popup.png" || exit 6
    click "$ox" "$oy"
    sleep 1.5
    import -window "$id" "$work/$device-outline.png" || exit 6
    stop_ostrane || exit 4
done
)SH";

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

/// The bounding box of the notes tab's fill in `area`.
QRect TabBounds(const QImage& picture, const QRect& area) {
    const QRgb tab = StagewellView::NotesTabColor().rgb() & 0xFFFFFF;
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == tab)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(StagewellWindowChromeCorpusPeer, BarsToolbarAndNotesTabOnPhoneAndTurnedTablet) {
    testsupport::ScopedDir dir;
    const std::string work = dir.str();
    const std::string deck = dir / "deck.pptx";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), deck);
    std::vector<std::string> argv{
        "env",        "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
        "xvfb-run",   "-a",
        "-s",         "-screen 0 1280x1024x24 -nolisten tcp",
        "bash",       dir / "run.sh",
        OSTX_OSTRANE, work,
        deck};
    for (const Device& device : kDevices) {
        // Homes past their first start: no samples to copy, no getting-started wizard.
        const std::string home = dir / ("home-" + std::string(device.name));
        fs::create_directories(home + "/Documents");
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        (void)defaults.Synchronize();
        argv.insert(argv.end(), {device.name, device.option});
        for (int value : {device.width, device.height, device.goX, device.outlineX,
                          device.outlineY})
            argv.push_back(std::to_string(value));
    }
    std::ofstream(dir / "run.sh") << "program=$1 work=$2 deck=$3\nshift 3\n"
                                  << pdf_window_test::kScriptPrelude << kSteps;
    const auto run = testsupport::Run(argv, 300);
    ASSERT_EQ(run.status, 0) << run.err;

    for (const Device& device : kDevices) {
        SCOPED_TRACE(device.name);
        const std::string name = device.name;
        auto shot = [&](const char* step) {
            QImage picture(QString::fromStdString(dir / (name + "-" + step + ".png")));
            EXPECT_EQ(picture.size(), QSize(device.width, device.height)) << step;
            return picture.convertToFormat(QImage::Format_RGB32);
        };
        const QImage first = shot("first"), next = shot("next"), outline = shot("outline");
        const QImage popup = shot("popup");
        ASSERT_EQ(outline.size(), QSize(device.width, device.height));
        const QRect top(0, 0, device.width, kBar);
        const QRect bottom(0, device.height - kBar, device.width, kBar);
        const std::string stem = "stagewell-window-" + name;
        // The first slide: the previous arrow off; the toolbar's four group images.
        ExpectGolden(first.copy(top), stem + "-first-bar.png");
        ExpectGolden(first.copy(bottom), stem + "-toolbar.png");
        // The notes tab: below the slide in portrait, beside it in landscape.
        const QRect tab = TabBounds(first, QRect(0, kBar, device.width, device.height - 2 * kBar));
        ASSERT_FALSE(tab.isEmpty());
        if (device.width > device.height)
            EXPECT_GT(tab.height(), tab.width());
        else
            EXPECT_GT(tab.width(), tab.height());
        ExpectGolden(first.copy(tab), stem + "-notes-tab.png");
        // The Right arrow turned to the second slide: both arrows on; the toolbar unchanged.
        ExpectGolden(next.copy(top), stem + "-next-bar.png");
        EXPECT_NE(next.copy(top), first.copy(top));
        EXPECT_EQ(next.copy(bottom), first.copy(bottom));
        // The Go group's popup with its items' images, the last slide's item off.
        ExpectGolden(popup.copy(device.popup), stem + "-go-popup.png");
        // The outline: no page control, the outline's own toolbar, no notes tab.
        ExpectGolden(outline.copy(top), stem + "-outline-bar.png");
        ExpectGolden(outline.copy(bottom), stem + "-outline-toolbar.png");
        EXPECT_TRUE(TabBounds(outline, QRect(0, kBar, device.width, device.height - 2 * kBar))
                        .isEmpty());
    }
    if (::testing::Test::HasFailure()) {
        // The window's pictures, for a look.
        const fs::path kept = fs::current_path() / "stagewell-window-out";
        fs::create_directories(kept);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".png")
                fs::copy_file(entry.path(), kept / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
    }
}

} // namespace stagewell_window_chrome_test
