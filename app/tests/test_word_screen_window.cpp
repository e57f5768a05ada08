// The word screen in the real program's window on an X server, as the phone and as the tablet:
// a long document, a table document and a .docx, each handed to the running program in turn.
// Once its drawing settles, the window's document area equals `ostx doc render` of the same
// strip with the profile's layout words, pixel for pixel; the navigation bar and the strip the
// scrollbar and the overlaid buttons live in are checked against golden pictures.
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QImage>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace word_screen_window_test {

namespace fs = std::filesystem;

/// One X server for the batch. For each device: ostrane starts on a home of its own with the
/// first document; the others are handed to it by further starts. After each document the
/// window is grabbed once it stayed the same for a second (grabs half a second apart), but for
/// the caret's blink: grabs that differ in at most a caret's pixels count as the same.
constexpr const char kScript[] = R"SH(set -u
program=$1 work=$2
shift 2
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
for device in phone tablet; do
    home="$work/home-$device"
    "$program" --home "$home" --device "$device" "$1" 2>"$work/$device.err" &
    pid=$!
    id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
    if [ -z "$id" ]; then kill $pid; cat "$work/$device.err" >&2; exit 3; fi
    n=1
    for doc in "$@"; do
        if [ $n -gt 1 ]; then
            timeout 30 "$program" --home "$home" "$doc" || { kill $pid; exit 5; }
        fi
        settled_shot "$id" "$work/$device-$n.png" || { kill $pid; exit 6; }
        n=$((n + 1))
    done
    kill -0 $pid || { cat "$work/$device.err" >&2; echo "ostrane ended early" >&2; exit 4; }
    kill -TERM $pid
    wait $pid
done
)SH";

/// Height of the navigation bar over the document, and width of the strip at the window's
/// right edge where the scrollbar and the overlaid buttons are drawn over the document.
constexpr int kBarHeight = 44;
/// Height of the formatting toolbar at the window's foot.
constexpr int kToolbarHeight = 44;
constexpr int kRightStrip = 50;

struct Device {
    const char* name;
    int width, height;
    int tableWidth; // the layout's widest content: 1.5 x the width on the phone
};

struct Doc {
    const char* corpus;
    const char* what;
};

std::string GoldenPath(const std::string& name) {
    return std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + name;
}

void ExpectGolden(const QImage& picture, const std::string& golden) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        GoldenPath(golden), (fs::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize) << result.written;
    EXPECT_EQ(result.differences, 0)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

/// The smallest rectangle holding every pixel that differs between two pictures of one size
/// (colour only); empty when none does.
QRect Differing(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if ((p[col] & 0xFFFFFF) != (q[col] & 0xFFFFFF))
                box |= QRect(col, row, 1, 1);
    }
    return box;
}

TEST(OstraneWordWindowCorpusPeer, DocumentAreaEqualsOstxRenderAndTheBarsTheGoldens) {
    testsupport::ScopedDir dir;
    const std::string work = dir.str();
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const Device devices[] = {{"phone", 320, 480, 480}, {"tablet", 768, 1024, 768}};
    const Doc docs[] = {{"poi/document/Bug47731.doc", "long"},
                        {"poi/document/simple-table2.doc", "table"},
                        {"poi/document/TestTableColumns.docx", "docx"}};
    for (const Device& device : devices) {
        // Homes past their first start: no samples to copy, no getting-started wizard.
        const std::string home = dir / ("home-" + std::string(device.name));
        fs::create_directories(home + "/Documents");
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        (void)defaults.Synchronize();
    }
    std::vector<std::string> files;
    for (const Doc& doc : docs) {
        files.push_back(dir / fs::path(doc.corpus).filename());
        fs::copy_file(testsupport::CorpusPath(doc.corpus), files.back());
    }
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kScript;
    std::vector<std::string> argv{"env",
                                  "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                                  "xvfb-run",
                                  "-a",
                                  "-s",
                                  "-screen 0 1280x1024x24 -nolisten tcp",
                                  "bash",
                                  script,
                                  OSTX_OSTRANE,
                                  work};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto run = testsupport::Run(argv, 240);
    ASSERT_EQ(run.status, 0) << run.err;

    for (const Device& device : devices) {
        for (size_t n = 0; n < std::size(docs); ++n) {
            SCOPED_TRACE(std::string(device.name) + " " + docs[n].what);
            const QImage shot(QString::fromStdString(
                dir / (std::string(device.name) + "-" + std::to_string(n + 1) + ".png")));
            ASSERT_EQ(shot.size(), QSize(device.width, device.height));
            // The document area, less the right strip and the toolbar, against ostx's strip at
            // the top.
            const QRect area(0, kBarHeight, device.width - kRightStrip,
                             device.height - kBarHeight - kToolbarHeight);
            const std::string expected = dir / "expected.png";
            const auto render = testsupport::Run(
                {OSTX_OSTX, "doc", "render", files[n], expected, "--width",
                 std::to_string(device.width), "--table-width", std::to_string(device.tableWidth),
                 "--dpi", "112", "--at", "0,0", "--size",
                 std::to_string(device.width) + "x" + std::to_string(area.height())},
                120);
            ASSERT_EQ(render.status, 0) << render.err;
            const QImage strip(QString::fromStdString(expected));
            const QImage shown = shot.copy(area);
            // The view holds the caret at the start of the text: the one place it may differ
            // is a caret's bar, 2 points wide and a line high.
            const QRect differ = Differing(shown, strip.copy(0, 0, area.width(), area.height()));
            EXPECT_TRUE(differ.isEmpty() || (differ.width() <= 3 && differ.height() <= 40))
                << "differs over " << differ.x() << "," << differ.y() << " " << differ.width()
                << "x" << differ.height();
            if (!differ.isEmpty()) {
                const fs::path kept = fs::current_path() / "word-window-out";
                fs::create_directories(kept);
                const std::string stem = std::string(device.name) + "-" + docs[n].what;
                shown.save(QString::fromStdString((kept / (stem + "-shown.png")).string()));
                strip.save(QString::fromStdString((kept / (stem + "-expected.png")).string()));
            }
            const std::string stem = std::string("word-window-") + device.name + "-" + docs[n].what;
            ExpectGolden(shot.copy(0, 0, device.width, kBarHeight), stem + "-bar.png");
            ExpectGolden(shot.copy(device.width - kRightStrip, kBarHeight, kRightStrip,
                                   device.height - kBarHeight),
                         stem + "-right.png");
        }
    }
}

} // namespace word_screen_window_test
