// The presentation screen in the real program's window on an X server: the phone in portrait and
// the tablet turned to landscape, each on three corpus decks (two .pptx, one .ppt), each deck on
// each device under its own xvfb-run. The chrome (the navigation bar with its page control, the
// toolbar with its group images, the notes tab) is checked against golden pictures on the first
// slide, after the Right arrow key turned to the next one, and in the Go group's popup; the first
// deck also in the outline the popup's first item switches to. The slide area on the first slide is
// checked against `ostx slides render` of that slide at the same size. On the phone, the first deck
// goes on from its outline, in the same run, to the slide picker: Done back to the slides, the
// toolbar's tools group and its Slide Picker item; the picker's rows with their thumbnails are
// checked against a golden picture. Before it, in the outline: a word selected by a double click
// (its pins and the edit menu), the loupe of a held press, and find mode with its options panel
// opened by the chevron, each against a golden picture.
#include "appbase/preferences.h"
#include "app/slides/stagewell-view-layout.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/qsettings-user-defaults.h"
#include "pdf-window-script.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace stagewell_window_chrome_test {

namespace fs = std::filesystem;

/// The bars' height: the navigation bar above, the toolbar below.
constexpr int kBar = 44;

/// Where the script clicks, in window coordinates: the toolbar's Go group and its popup's first
/// item (Outline View); the part of the window the open popup is checked in; and, where the
/// picker is photographed, the toolbar's tools group and its popup's Slide Picker item (0:
/// not on this device).
struct Device {
    const char* name;
    int width, height; // the window, after the tablet's turn
    int goX, outlineX, outlineY;
    QRect popup;
    int toolsX, pickerX, pickerY;
};
const Device kDevices[] = {
    {"phone", 320, 480, 121, 120, 291, QRect(0, 260, 320, 176), 272, 230, 361},
    {"tablet", 1024, 768, 403, 385, 579, QRect(256, 548, 296, 176), 0, 0, 0}};

/// The decks, every one copied as "deck", so that the title is the same. On a two-slide deck the
/// Right arrow reaches the last slide; on a longer one the page control and the Go popup show
/// both ways open. The phone's notes tab lies over the slide, its round corners showing the
/// slide's colour. Each step costs a settled picture: the popup is photographed where its state
/// is new, the outline on the first deck only.
struct Deck {
    const char* path;
    int slides;
    bool tinted; // the slide's background is not white
    bool popup;
    bool outline;
    bool picker; // from the outline, where the device has the picker's points
};
const Deck kDecks[] = {
    {"poi/slideshow/SampleShow.pptx", 2, false, true, true, true},   // text on white
    {"poi/slideshow/52244.ppt", 2, false, false, false, false},      // coloured shapes and text
    {"poi/slideshow/backgrounds.pptx", 4, true, true, false, false}, // tinted, pictures later
};

/// Per run: start on the deck and bring the window to the run's size (the tablet's turn to
/// landscape), the first slide, the Right arrow key, the Go group's popup when asked and its
/// outline item when asked; the outline's caret blinks, so that picture is taken after a fixed
/// wait. No window manager runs under xvfb-run, so the server applies a resize at once; but the
/// program may still be setting up the window it just showed, so the size is asked for until the
/// server reports it, and the first picture counts only if the window still has that size once
/// its drawing settled (exit 5 when it never does).
constexpr const char kSteps[] = R"SH(
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; }
window_size() { xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: *//p'; }
resize_to() {
    for i in $(seq 1 40); do
        [ "$(window_size "$1")" = "$2x$3" ] && return 0
        xdotool windowsize "$1" "$2" "$3"
        sleep 0.25
    done
    return 1
}
sized_shot() {
    for attempt in 1 2 3; do
        resize_to "$1" "$2" "$3" && settled_shot "$1" "$4" &&
            [ "$(window_size "$1")" = "$2x$3" ] && return 0
    done
    echo "the window is $(window_size "$1"), not $2x$3" >&2
    return 1
}
while [ $# -gt 0 ]; do
    name=$1 device=$2 w=$3 h=$4 go=$5 ox=$6 oy=$7 deck=$8 popup=$9 outline=${10} tools=${11}
    px=${12} py=${13}
    shift 13
    start_ostrane "$work/home-$name" "$work/$name.err" --device "$device" "$deck" || exit 3
    sized_shot "$id" "$w" "$h" "$work/$name-first.png" || exit 5
    xdotool mousemove --window "$id" $((w / 4)) $((h / 3))
    xdotool key Right
    settled_shot "$id" "$work/$name-next.png" || exit 6
    if [ "$popup" = 1 ]; then
        click "$go" $((h - 22))
        settled_shot "$id" "$work/$name-popup.png" || exit 6
    fi
    if [ "$outline" = 1 ]; then
        click "$ox" "$oy"
        sleep 1.5
        import -window "$id" "$work/$name-outline.png" || exit 6
        if [ "$tools" != 0 ]; then
            # The outline shows the second slide at its top (the slide turned to). A double
            # click on "bullet" of "It has bullet points on it": the word selected between its
            # pins, the edit menu (a popup: grabbed from the screen) beside it.
            xdotool mousemove --window "$id" 95 77 click --repeat 2 --delay 80 1
            sleep 1
            import -screen -window "$id" "$work/$name-selection.png" || exit 8
            xdotool key Escape
            # A click below the text ends the selection (its pins go); then a press held on
            # "They're fun, aren't they?" and moved: the loupe over the finger (the caret stops
            # blinking while it shows).
            click 200 300
            sleep 0.6
            xdotool mousemove --window "$id" 100 96 mousedown 1
            sleep 0.8
            xdotool mousemove --window "$id" 104 96
            sleep 0.8
            import -window "$id" "$work/$name-loupe.png" || exit 8
            xdotool mouseup 1
            sleep 0.5
            # Find mode with "bit" typed, the options opened by the panel's chevron; the click
            # takes the focus from the field, so no text caret blinks. Done (at the bar's right)
            # ends find mode.
            xdotool key ctrl+f
            sleep 0.5
            xdotool type --delay 30 bit
            click 30 52
            sleep 1.2
            import -window "$id" "$work/$name-find.png" || exit 8
            click 290 22
            sleep 1
            # Done (at the bar's left) back to the slides, then the tools group's picker.
            click 27 22
            sleep 1
            click "$tools" $((h - 22))
            sleep 1
            click "$px" "$py"
            settled_shot "$id" "$work/$name-picker.png" || exit 7
        fi
    fi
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

/// The bounding box of the notes tab's fill in `area` (of an RGB32 picture).
QRect TabBounds(const QImage& picture, const QRect& area) {
    const QRgb tab = StagewellView::NotesTabColor().rgb() & 0xFFFFFF;
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if ((row[x] & 0xFFFFFF) == tab)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

/// Where the slide view lies in the window with the notes open (the bars above and below).
QRect SlideViewFrame(const Device& device) {
    StagewellLayoutState state;
    state.bounds = RectF{0, 0, double(device.width), double(device.height - 2 * kBar)};
    state.tablet = std::string(device.name) == "tablet";
    const RectF frame = StagewellViewRect(state, kStagewellSlideViewTag);
    return QRect(int(frame.x), kBar + int(frame.y), int(frame.width), int(frame.height));
}

/// Whether the notes panel covers (x, y) of the slide view: the tab with its shadow, and the
/// shadow the panel casts over the slide beside its edge (below the tab's middle in portrait,
/// right of it in landscape) and everything beyond.
bool UnderNotes(const QRect& tab, bool landscape, int x, int y) {
    if (tab.adjusted(-11, -11, 11, 11).contains(x, y))
        return true;
    return landscape ? x >= tab.right() - 10 : y >= tab.bottom() - 10;
}

/// How far `want` (a slide) is from the window's pixels at `slide` (its size), the notes
/// panel's pixels left out: the mean of the channels' absolute differences (0 to 255), and the
/// share of pixels one of whose channels is off by more than kFar.
struct Distance {
    double mean = 0;
    double farShare = 0;
};
constexpr int kFar = 64;
Distance SlideDistance(const QImage& shot, const QRect& slide, const QImage& want, const QRect& tab,
                       bool landscape) {
    double sum = 0;
    size_t pixels = 0, far = 0;
    for (int y = 0; y < slide.height(); ++y) {
        const auto* shown = reinterpret_cast<const QRgb*>(shot.constScanLine(slide.top() + y));
        const auto* drawn = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        for (int x = 0; x < slide.width(); ++x) {
            if (UnderNotes(tab, landscape, slide.left() + x, slide.top() + y))
                continue;
            const QRgb a = shown[slide.left() + x], b = drawn[x];
            const int dr = std::abs(qRed(a) - qRed(b)), dg = std::abs(qGreen(a) - qGreen(b)),
                      db = std::abs(qBlue(a) - qBlue(b));
            sum += dr + dg + db;
            ++pixels;
            if (std::max({dr, dg, db}) > kFar)
                ++far;
        }
    }
    if (pixels == 0)
        return {255, 1};
    return {sum / (3.0 * double(pixels)), double(far) / double(pixels)};
}

/// The window shows the picture the slide view's renderer drew at the view's size, one to one,
/// and that renderer is the one `ostx slides render` draws with: only the fit's rounding at the
/// slide's edges may differ. A row or column off at an edge is under 0.5 % of the pixels and
/// moves the mean by well under 1; a wrong slide of the most alike deck here (the second of
/// 52244.ppt, the same frame with other words) is off by a mean of about 4.7 with some 3.7 %
/// of its pixels far off, and a blank slide further.
constexpr double kMeanTolerance = 1.0;
constexpr double kFarTolerance = 0.005;

/// The first slide in the window's slide view (the notes open) is `ostx slides render`'s first
/// slide of `deck` at the view's width, centred in the view on the margin's colour, within the
/// tolerance above; the deck's second slide and the slide's bare background are not.
void ExpectSlideArea(const QImage& shot, const Device& device, const std::string& deck,
                     const std::string& folder, const QRect& tab) {
    const QRect view = SlideViewFrame(device);
    const bool landscape = device.width > device.height;
    fs::create_directories(folder);
    const auto drawn = testsupport::Run({OSTX_OSTX, "slides", "render", deck, "--all", folder,
                                         "--width", std::to_string(view.width())},
                                        120);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const auto picture = [&](int number) {
        char name[32];
        std::snprintf(name, sizeof name, "/slide-%03d.png", number);
        return QImage(QString::fromStdString(folder + name)).convertToFormat(QImage::Format_RGB32);
    };
    const QImage want = picture(1), second = picture(2);
    ASSERT_FALSE(want.isNull());
    ASSERT_FALSE(second.isNull());
    // These decks are wider than the view: the slide takes its width and is centred in height.
    ASSERT_EQ(want.width(), view.width());
    ASSERT_LE(want.height(), view.height());
    const QRect slide(view.left(), view.top() + (view.height() - want.height()) / 2, want.width(),
                      want.height());
    // Around the slide only the margin's colour (the view's corner): a slide drawn at another
    // size or place leaves its pixels there.
    const QRgb margin = shot.pixel(view.topLeft());
    int stray = 0;
    for (int y = view.top(); y <= view.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = view.left(); x <= view.right(); ++x)
            if (!slide.contains(x, y) && !UnderNotes(tab, landscape, x, y) && row[x] != margin)
                ++stray;
    }
    EXPECT_EQ(stray, 0) << "pixels around the slide not in the margin's colour";
    QImage bare(want.size(), QImage::Format_RGB32);
    bare.fill(want.pixel(0, 0));
    const Distance same = SlideDistance(shot, slide, want, tab, landscape);
    const Distance wrong = SlideDistance(shot, slide, second, tab, landscape);
    const Distance empty = SlideDistance(shot, slide, bare, tab, landscape);
    EXPECT_LE(same.mean, kMeanTolerance);
    EXPECT_LE(same.farShare, kFarTolerance);
    EXPECT_TRUE(wrong.mean > kMeanTolerance && wrong.farShare > kFarTolerance)
        << "second slide: " << wrong.mean << ", " << wrong.farShare;
    EXPECT_TRUE(empty.mean > kMeanTolerance && empty.farShare > kFarTolerance)
        << "bare slide: " << empty.mean << ", " << empty.farShare;
}

/// A run (a deck on a device) a test, each under its own xvfb-run: the six one after the other
/// took three minutes on two cores.
constexpr size_t kRuns = std::size(kDecks) * std::size(kDevices);
class StagewellWindowChromeCorpusPeer : public testing::TestWithParam<size_t> {};

TEST_P(StagewellWindowChromeCorpusPeer, BarsToolbarAndNotesTabOnPhoneAndTurnedTablet) {
    testsupport::ScopedDir dir;
    const std::string work = dir.str();
    std::vector<std::string> argv{
        "env",        "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
        "xvfb-run",   "-a",
        "-s",         "-screen 0 1280x1024x24 -nolisten tcp",
        "bash",       dir / "run.sh",
        OSTX_OSTRANE, work};
    struct RunOf {
        std::string name;
        const Deck* deck;
        const Device* device;
        std::string path; // the deck's copy
    };
    std::vector<RunOf> runs;
    for (const Deck& deck : kDecks) {
        const std::string extension = fs::path(deck.path).extension().string();
        const std::string folder = dir / ("deck-" + std::to_string(&deck - kDecks));
        fs::create_directories(folder);
        const std::string path = folder + "/deck" + extension;
        fs::copy_file(testsupport::CorpusPath(deck.path), path);
        for (const Device& device : kDevices) {
            if (size_t(&deck - kDecks) * std::size(kDevices) + size_t(&device - kDevices) !=
                GetParam())
                continue;
            const std::string name =
                std::string(device.name) + "-" + std::to_string(&deck - kDecks);
            runs.push_back({name, &deck, &device, path});
            // Homes past their first start: no samples to copy, no getting-started wizard.
            const std::string home = dir / ("home-" + name);
            fs::create_directories(home + "/Documents");
            QSettingsUserDefaults defaults(home + "/preferences.ini");
            defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
            defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
            (void)defaults.Synchronize();
            argv.insert(argv.end(), {name, device.name});
            for (int value :
                 {device.width, device.height, device.goX, device.outlineX, device.outlineY})
                argv.push_back(std::to_string(value));
            argv.insert(argv.end(), {path, deck.popup ? "1" : "0", deck.outline ? "1" : "0"});
            const bool picker = deck.outline && deck.picker && device.toolsX > 0;
            for (int value : {picker ? device.toolsX : 0, device.pickerX, device.pickerY})
                argv.push_back(std::to_string(value));
        }
    }
    std::ofstream(dir / "run.sh") << "program=$1 work=$2\nshift 2\n"
                                  << pdf_window_test::kScriptPrelude << kSteps;
    const auto run = testsupport::Run(argv, 300);
    ASSERT_EQ(run.status, 0) << run.err;

    for (const RunOf& one : runs) {
        SCOPED_TRACE(one.name + " on " + one.deck->path);
        const Device& device = *one.device;
        auto shot = [&](const char* step) {
            QImage picture(QString::fromStdString(dir / (one.name + "-" + step + ".png")));
            EXPECT_EQ(picture.size(), QSize(device.width, device.height)) << step;
            return picture.convertToFormat(QImage::Format_RGB32);
        };
        const QImage first = shot("first"), next = shot("next");
        ASSERT_EQ(first.size(), QSize(device.width, device.height));
        const QRect top(0, 0, device.width, kBar);
        const QRect bottom(0, device.height - kBar, device.width, kBar);
        const std::string stem = "stagewell-window-" + std::string(device.name);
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
        const bool landscape = device.width > device.height;
        ExpectGolden(
            first.copy(tab),
            stem + (one.deck->tinted && !landscape ? "-notes-tab-tinted.png" : "-notes-tab.png"));
        // The slide area: the deck's first slide as ostx draws it.
        ExpectSlideArea(first, device, one.path, dir / (one.name + "-ostx"), tab);
        // The Right arrow turned to the second slide: the previous arrow on, the next one off on
        // the last slide; the toolbar unchanged.
        const bool last = one.deck->slides == 2;
        ExpectGolden(next.copy(top), stem + (last ? "-next-bar.png" : "-middle-bar.png"));
        EXPECT_NE(next.copy(top), first.copy(top));
        EXPECT_EQ(next.copy(bottom), first.copy(bottom));
        // The Go group's popup with its items' images, the last slide's item off on it.
        if (one.deck->popup)
            ExpectGolden(shot("popup").copy(device.popup),
                         stem + (last ? "-go-popup.png" : "-middle-go-popup.png"));
        if (one.deck->outline) {
            // The outline: no page control, the outline's own toolbar, no notes tab.
            const QImage outline = shot("outline");
            ASSERT_EQ(outline.size(), QSize(device.width, device.height));
            ExpectGolden(outline.copy(top), stem + "-outline-bar.png");
            ExpectGolden(outline.copy(bottom), stem + "-outline-toolbar.png");
            EXPECT_TRUE(TabBounds(outline, QRect(0, kBar, device.width, device.height - 2 * kBar))
                            .isEmpty());
            if (one.deck->picker && device.toolsX > 0) {
                // The picker over the pane below the bar: its buttons, a row a slide with the
                // slide's thumbnail and title, the current slide's row selected.
                const QImage picker = shot("picker");
                ASSERT_EQ(picker.size(), QSize(device.width, device.height));
                ExpectGolden(picker.copy(0, kBar, device.width, device.height - kBar),
                             stem + "-picker.png");
                // In the outline before the picker: a double-clicked word between its pins
                // with the edit menu beside it; the loupe over a held press; find mode with
                // its options open and the three find buttons whole on the bar.
                const QRect pane(0, kBar, device.width, device.height - 2 * kBar);
                ExpectGolden(shot("selection").copy(pane), stem + "-outline-selection.png");
                ExpectGolden(shot("loupe").copy(pane), stem + "-outline-loupe.png");
                ExpectGolden(shot("find"), stem + "-find-options.png");
            }
        }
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

// Run r: deck r / 2 on the phone (r even) or the tablet (r odd).
INSTANTIATE_TEST_SUITE_P(Runs, StagewellWindowChromeCorpusPeer, testing::Range(size_t(0), kRuns));

} // namespace stagewell_window_chrome_test
