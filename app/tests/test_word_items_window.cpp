// The word screen's commands in the real program's window on an X server, as the phone and as
// the tablet: a tap on a footnote's reference shows its bubble, each group of the popup toolbar
// opens its list, the text colour picker and the font picker show, and last find mode. Each
// device in two parts, each part a test of its own with its own X server and start of the
// program: the bubble and the lists; then, after the same tap and its bubble's OK, the pickers
// and find mode. The pictures are checked against golden ones, the caret's spot left out (it
// blinks).
#include "app/ui/qsettings-user-defaults.h"
#include "app/wordproc/document-open-results.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "appbase/preferences.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

namespace word_items_window_test {

namespace fs = std::filesystem;

/// One X server for the device given; one start of the program on a home of its own. Once the
/// document settled, each line of "<device>.steps" runs in turn: "click X Y" (window
/// points), "wait SECONDS", "shot NAME" (grabbed once it stayed the same, but for a blinking
/// caret, over two grabs half a second apart).
constexpr const char kScript[] = R"SH(set -u
program=$1 work=$2 doc=$3 device=$4
export TZ=UTC LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export HOME="$work" XDG_RUNTIME_DIR="$work/runtime"
settled_shot() {
    prev="$work/prev.png" now="$work/now.png" same=0
    import -window "$1" "$prev" || return 1
    for i in $(seq 1 120); do
        sleep 0.5
        import -window "$1" "$now" || return 1
        differ=$(compare -metric AE "$prev" "$now" null: 2>&1) || true
        if [ "${differ%%.*}" -le 100 ] 2>/dev/null; then same=$((same + 1)); else same=0; fi
        if [ $same -ge 2 ]; then import -window "$1" "$2"; return $?; fi
        mv "$now" "$prev"
    done
    echo "the window never settled" >&2
    return 1
}
home="$work/home-$device"
"$program" --home "$home" --device "$device" "$doc" 2>"$work/$device.err" &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
if [ -z "$id" ]; then kill $pid; cat "$work/$device.err" >&2; exit 3; fi
settled_shot "$id" "$work/$device-open.png" || { kill $pid; exit 6; }
while read -r verb a b; do
    case "$verb" in
    click) xdotool mousemove --window "$id" "$a" "$b" click 1 ;;
    wait) sleep "$a" ;;
    shot) settled_shot "$id" "$work/$device-$a.png" || { kill $pid; exit 6; } ;;
    esac
done <"$work/$device.steps"
kill -0 $pid || { cat "$work/$device.err" >&2; echo "ostrane ended early" >&2; exit 4; }
kill -TERM $pid
wait $pid
)SH";

constexpr int kBarHeight = 44;

struct Device {
    const char* name;
    int width, height;
    bool tablet;
    /// The middles of the popup toolbar's five group items, and of the bubble's OK.
    int groupX[5];
    int groupY;
    QPoint ok;
    /// The character group's Font and Text Color rows, a point between the palette's swatches,
    /// the tools group's Find and Replace row and the font sheet's Cancel. A row takes taps on
    /// its own title only, each as wide as its text: the short "Font" ends left of the others.
    QPoint font, textColor, betweenSwatches, find, cancel;
};

/// The shots of each part: the bubble and each group's popup list (opened and closed by its
/// item); the text colour picker, the font picker and find mode.
std::vector<std::string> Shots(int part) {
    std::vector<std::string> shots;
    if (part == 0) {
        shots.push_back("bubble");
        for (int g = 0; g < 5; ++g)
            shots.push_back("popup-" + std::to_string(g));
    } else {
        shots.push_back("color-picker");
        shots.push_back("font-picker");
        shots.push_back("find-mode");
    }
    return shots;
}

/// The first footnote reference of `path` as the screen lays it out for the device (scale 1,
/// the first start's resolution), in the window's points.
std::optional<QRect> FootnoteReference(const std::string& path, const Device& device) {
    pgw_file* file = nullptr;
    if (pgw_get_file_instance(0, nullptr, &file) != kResultOk)
        return std::nullopt;
    std::optional<QRect> found;
    const std::u16string wide = fs::path(path).u16string();
    pgw_file_signature signature{};
    pgw_pagination* layout = nullptr;
    pgw_pagination_settings settings =
        wordscreen::PaginationSettingsFor({double(device.width), double(device.height)}, 1,
                                          device.tablet, wordscreen::kPagewellDefaultDpi, true);
    if (pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                           &signature, nullptr) == kResultOk &&
        pgw_file_initialize_word_wrap_pagination(file, &settings, 5000, &layout) == kResultOk) {
        uint32_t percent = 0;
        for (int steps = 0; steps < 10000; ++steps)
            if (pgw_pagination_process_chunk(layout, &percent) != kResultOk)
                break;
        uint32_t first = 0, end = 0;
        (void)pgw_file_get_character_count(file, kPgwViewMain, &first, &end);
        for (uint32_t cp = first; cp < end && !found; ++cp) {
            ost_rect r[3]{};
            uint32_t count = 0;
            if (pgw_pagination_locate_character_range(layout, kPgwViewMain, cp, cp + 1, r,
                                                      &count) != kResultOk ||
                count == 0 || r[0].width <= 0)
                continue;
            const int32_t x = r[0].x + r[0].width / 2, y = r[0].y + r[0].height / 2;
            pgw_click_info* info = nullptr;
            if (pgw_pagination_get_click_info(layout, kPgwViewMain, x, y, &info) == kResultOk &&
                info != nullptr && info->kind == kPgwClickFootnote)
                found = QRect(r[0].x, kBarHeight + r[0].y, r[0].width, r[0].height);
        }
    }
    if (layout != nullptr)
        (void)pgw_release_pagination(&layout);
    (void)pgw_file_close_file(file);
    pgw_release_file_instance(&file);
    return found;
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
    EXPECT_EQ(result.differences, 0)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

// clang-format off
const Device kDevices[] = {
    {"phone", 320, 480, false, {32, 96, 160, 224, 288}, 458, {292, 79}, {100, 290}, {100, 331},
     {107, 187}, {200, 331}, {38, 266}},
    {"tablet", 768, 1024, true, {106, 245, 383, 522, 660}, 1001, {740, 79}, {180, 835},
     {233, 875}, {331, 459}, {612, 877}, {38, 810}}};
// clang-format on

/// A device and a part a test: a device's whole session took over a minute on two cores.
class OstraneWordItemsWindowCorpusPeer : public testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(OstraneWordItemsWindowCorpusPeer, BubbleAndToolbarPopupsMatchTheGoldens) {
    testsupport::ScopedDir dir;
    const std::string work = dir.str();
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string doc = dir / "footnote.doc";
    fs::copy_file(testsupport::CorpusPath("poi/document/footnote.doc"), doc);
    const Device& device = kDevices[std::get<0>(GetParam())];
    const int part = std::get<1>(GetParam());
    // Homes past their first start: no samples to copy, no getting-started wizard.
    const std::string home = dir / ("home-" + std::string(device.name));
    fs::create_directories(home + "/Documents");
    QSettingsUserDefaults defaults(home + "/preferences.ini");
    defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
    defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
    (void)defaults.Synchronize();
    const std::optional<QRect> found = FootnoteReference(doc, device);
    ASSERT_TRUE(found);
    const QRect ref = *found;
    const QPoint tap = ref.center();
    std::ofstream steps(dir / (std::string(device.name) + ".steps"));
    // Both parts start with the tap on the reference and the bubble's OK.
    steps << "click " << tap.x() << " " << tap.y() << "\nwait 1.5\n";
    if (part == 0)
        steps << "shot bubble\n";
    steps << "click " << device.ok.x() << " " << device.ok.y() << "\nwait 1\n";
    auto click = [&steps](QPoint p, const char* wait) {
        steps << "click " << p.x() << " " << p.y() << "\nwait " << wait << "\n";
    };
    if (part == 0) {
        for (int g = 0; g < 5; ++g)
            steps << "click " << device.groupX[g] << " " << device.groupY << "\nwait 1\nshot popup-"
                  << g << "\nclick " << device.groupX[g] << " " << device.groupY << "\nwait 1\n";
    } else {
        const QPoint character(device.groupX[1], device.groupY);
        click(character, "1");
        click(device.textColor, "1.5");
        steps << "shot color-picker\n";
        click(device.betweenSwatches, "1");
        click(character, "1.5");
        click(device.font, "3");
        steps << "shot font-picker\n";
        click(device.cancel, "1.5");
        click(QPoint(device.groupX[4], device.groupY), "1");
        click(device.find, "1.5");
        steps << "shot find-mode\n";
    }
    steps.close();
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kScript;
    const auto run =
        testsupport::Run({"env", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                          "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "bash",
                          script, OSTX_OSTRANE, work, doc, device.name},
                         240);
    ASSERT_EQ(run.status, 0) << run.err;

    for (const std::string& name : Shots(part)) {
        SCOPED_TRACE(name);
        QImage shot(QString::fromStdString(dir / (std::string(device.name) + "-" + name + ".png")));
        ASSERT_EQ(shot.size(), QSize(device.width, device.height));
        // The caret blinks where the tap put it, at one side of the reference: both sides'
        // caret-wide columns are left out.
        QPainter painter(&shot);
        for (const int x : {ref.left(), ref.right() + 1})
            painter.fillRect(QRect(x - 2, ref.top(), 5, ref.height()), Qt::magenta);
        // In find mode the find field's own text cursor blinks at its left.
        if (name == "find-mode")
            painter.fillRect(QRect(6, 6, 18, 32), Qt::magenta);
        painter.end();
        ExpectGolden(shot, "word-window-" + name + "-" + std::string(device.name) + ".png");
    }
}

// Named after the device and the part (the bubble and the group popups; the pickers and find).
INSTANTIATE_TEST_SUITE_P(Devices, OstraneWordItemsWindowCorpusPeer,
                         testing::Combine(testing::Range(size_t(0), std::size(kDevices)),
                                          testing::Range(0, 2)),
                         [](const testing::TestParamInfo<std::tuple<size_t, int>>& info) {
                             return std::string(kDevices[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == 0 ? "_popups" : "_pickers");
                         });

} // namespace word_items_window_test
