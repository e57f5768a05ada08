// The text attributes screen in the real program's window on an X server, as the phone (a
// modal screen) and as the tablet (a 320 x 460 popover at the group's item), each from one start
// of the program on a corpus document with several lists: a double click selects a word of a
// list item, and the "More..." rows of the character, paragraph and list groups open the
// character page, the paragraph page and the list page (its grid showing the document's lists
// under "In Use", the selection's marked); the character page's Text Color row opens the colour
// grid. The pictures are checked against golden ones. Each device is a test of its own, with its
// own X server: the two one after the other took over a minute on two cores.
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace word_attributes_window_test {

namespace fs = std::filesystem;

/// One X server for the batch; per device one start of the program on a home of its own. Once
/// the document settled, each line of "<device>.steps" runs in turn: "click X Y" and
/// "dclick X Y" (a click and a double click at window points), "wheel X Y N" (N notches of the
/// wheel down at that point), "wait SECONDS", "settle" (until three grabs 0.3 s apart differ
/// in no more than 100 pixels each, as much as a blinking caret) and "shot NAME" (the settled
/// window, kept).
constexpr const char kScript[] = R"SH(set -u
program=$1 work=$2 doc=$3
shift 3
export TZ=UTC LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export HOME="$work" XDG_RUNTIME_DIR="$work/runtime"
settled_shot() {
    prev="$work/prev.png" now="$work/now.png" same=0
    import -window "$1" "$prev" || return 1
    for i in $(seq 1 120); do
        sleep 0.3
        import -window "$1" "$now" || return 1
        differ=$(compare -metric AE "$prev" "$now" null: 2>&1) || true
        if [ "${differ%%.*}" -le 100 ] 2>/dev/null; then same=$((same + 1)); else same=0; fi
        if [ $same -ge 2 ]; then mv "$now" "$2"; return 0; fi
        mv "$now" "$prev"
    done
    echo "the window never settled before $2" >&2
    return 1
}
for device in "$@"; do
    home="$work/home-$device"
    "$program" --home "$home" --device "$device" "$doc" 2>"$work/$device.err" &
    pid=$!
    id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
    if [ -z "$id" ]; then kill $pid; cat "$work/$device.err" >&2; exit 3; fi
    settled_shot "$id" "$work/$device-open.png" || { kill $pid; exit 6; }
    while read -r verb a b c; do
        case "$verb" in
        click) xdotool mousemove --window "$id" "$a" "$b" click 1 ;;
        dclick) xdotool mousemove --window "$id" "$a" "$b" click --repeat 2 --delay 120 1 ;;
        wheel) xdotool mousemove --window "$id" "$a" "$b" click --repeat "$c" --delay 100 5 ;;
        wait) sleep "$a" ;;
        settle) settled_shot "$id" "$work/settled.png" || { kill $pid; exit 6; } ;;
        shot) settled_shot "$id" "$work/$device-$a.png" || { kill $pid; exit 6; } ;;
        esac
    done <"$work/$device.steps"
    kill -0 $pid || { cat "$work/$device.err" >&2; echo "ostrane ended early" >&2; exit 4; }
    kill -TERM $pid
    wait $pid
done
)SH";

struct Device {
    const char* name;
    int width, height;
    /// Wheel notches that bring the list into view, and a word of its first item.
    int notches;
    QPoint word;
    /// The middle of the title (a click there closes the edit menu the double click opened).
    QPoint title;
    /// The popup toolbar's character, paragraph and list group items, each group's "More..."
    /// row and the Cancel of the screen it opens (the tablet's popovers stand at their items).
    QPoint group[3], more[3], cancel[3];
    /// The character page's Text Color row and the colour grid's Back.
    QPoint textColor, back;
};

/// The shots in the order they are taken.
const char* const kShots[] = {"character", "colours", "paragraph", "list"};

void ExpectGolden(const QImage& picture, const std::string& golden) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + golden,
        (fs::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize) << result.written;
    EXPECT_EQ(result.differences, 0)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

/// 0: the phone, 1: the tablet.
class OstraneWordAttributesWindowCorpusPeer : public testing::TestWithParam<size_t> {};

TEST_P(OstraneWordAttributesWindowCorpusPeer, PagesAndGridsMatchTheGoldens) {
    testsupport::ScopedDir dir;
    const std::string work = dir.str();
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string doc = dir / "lists.doc";
    fs::copy_file(testsupport::CorpusPath("poi/document/Bug52032_3.doc"), doc);
    const Device devices[] = {
        {"phone", 320, 480, 12, {232, 237}, {160, 20},
         {{96, 458}, {160, 458}, {224, 458}},
         {{80, 411}, {110, 411}, {170, 411}},
         {{34, 20}, {34, 20}, {34, 20}},
         {100, 242}, {28, 20}},
        {"tablet", 768, 1024, 0, {187, 517}, {384, 20},
         {{245, 1001}, {383, 1001}, {522, 1001}},
         {{210, 955}, {346, 954}, {495, 954}},
         {{120, 549}, {258, 549}, {397, 549}},
         {170, 770}, {113, 549}}};
    for (const Device& device : devices) {
        if (size_t(&device - devices) != GetParam())
            continue;
        // Homes past their first start: no samples to copy, no getting-started wizard.
        const std::string home = dir / ("home-" + std::string(device.name));
        fs::create_directories(home + "/Documents");
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        (void)defaults.Synchronize();
        std::ofstream steps(dir / (std::string(device.name) + ".steps"));
        // Each click waits for the popup, page or popover it opens to finish showing.
        auto click = [&steps](QPoint p) {
            steps << "click " << p.x() << " " << p.y() << "\nwait 0.5\n";
        };
        if (device.notches > 0)
            steps << "wheel 160 250 " << device.notches << "\nsettle\n";
        steps << "dclick " << device.word.x() << " " << device.word.y() << "\nwait 1\n";
        click(device.title);
        for (int g = 0; g < 3; ++g) {
            click(device.group[g]);
            click(device.more[g]);
            steps << "shot " << kShots[g == 0 ? 0 : g + 1] << "\n";
            if (g == 0) {
                click(device.textColor);
                steps << "shot colours\n";
                click(device.back);
            }
            click(device.cancel[g]);
        }
    }
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kScript;
    const auto run = testsupport::Run(
        {"env", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf", "xvfb-run", "-a",
         "-s", "-screen 0 1280x1024x24 -nolisten tcp", "bash", script, OSTX_OSTRANE, work, doc,
         devices[GetParam()].name},
        240);
    ASSERT_EQ(run.status, 0) << run.err;

    for (const Device& device : devices) {
        if (size_t(&device - devices) != GetParam())
            continue;
        for (const char* name : kShots) {
            SCOPED_TRACE(name);
            QImage shot(QString::fromStdString(dir / (std::string(device.name) + "-" + name +
                                                      ".png")));
            ASSERT_EQ(shot.size(), QSize(device.width, device.height));
            ExpectGolden(shot, "word-attributes-window-" + std::string(name) + "-" +
                                   std::string(device.name) + ".png");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, OstraneWordAttributesWindowCorpusPeer,
                         testing::Range(size_t(0), size_t(2)));

} // namespace word_attributes_window_test
