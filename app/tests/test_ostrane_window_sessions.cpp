// The program in a real window on an X server of its own, driven as a person drives it with the
// keyboard and the mouse (xdotool): keys typed into a document, a word made bold with Ctrl+B and
// the document saved with Ctrl+S, read back by python-docx; and Save As in each kind of document,
// with its Location line opening the folder picker, a folder chosen there by the keyboard and the
// copy written into that folder.
//
// The window is the phone's, 320 x 480, on a screen of fixed size. Places to click are worked out
// from the window's size: the file group is the first button of the toolbar at the window's
// foot, and its list opens upward with Save As second of four 40-point rows; the bars' right
// buttons stand at the right edge of the 44-point bar.
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ostrane_window_sessions_test {

namespace fs = std::filesystem;

/// Starts ostrane on $doc, gives its window the keyboard (what a window manager does; Xvfb has
/// none) and waits until its drawing settles; then runs the steps of $mode. Each step waits for
/// the screen it opens. Ends the program with SIGTERM and fails when it ended before.
constexpr const char kScript[] = R"SH(set -u
program=$1 work=$2 doc=$3 mode=$4
export TZ=UTC LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
export XDG_RUNTIME_DIR="$work/runtime"
"$program" --home "$work/home" --device phone "$doc" 2>"$work/err" &
pid=$!
fail() { echo "$1" >&2; tail -n 20 "$work/err" >&2; kill $pid 2>/dev/null; exit 3; }
alive() { kill -0 $pid 2>/dev/null || fail "ostrane ended during: $1"; }
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
[ -n "$id" ] || fail "no window"
settle() {
    import -window "$id" "$work/prev.png" || return 1
    same=0
    for i in $(seq 1 60); do
        sleep 0.5
        import -window "$id" "$work/now.png" || return 1
        differ=$(compare -metric AE "$work/prev.png" "$work/now.png" null: 2>&1) || true
        if [ "${differ%%.*}" -le 100 ] 2>/dev/null; then same=$((same + 1)); else same=0; fi
        [ $same -ge 2 ] && return 0
        mv "$work/now.png" "$work/prev.png"
    done
    return 1
}
step() { sleep 0.3; settle || fail "the window never settled after: $1"; alive "$1"; }
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; step "click $1,$2"; }
key() { xdotool key "$@"; step "key $*"; }
settle || fail "the document never settled"
xdotool windowfocus --sync "$id"
xdotool mousemove --window "$id" 160 240
eval "$(xdotool getwindowgeometry --shell "$id")"
case $mode in
keys)
    before=$(stat -c %Y.%s "$doc")
    xdotool type --delay 40 "Alpha Beta "
    step typing
    # A double click selects the first word, "Alpha ", at the start of the first line.
    xdotool mousemove --window "$id" 20 52 click --repeat 2 --delay 120 1
    step "double click"
    key ctrl+b
    xdotool key ctrl+s
    for i in $(seq 1 100); do
        [ "$(stat -c %Y.%s "$doc")" != "$before" ] && break
        sleep 0.2
    done
    ;;
alertkeys)
    # The damaged workbook's alert is up and the window it blocks holds the keyboard.
    xdotool search --onlyvisible --class . | wc -l > "$work/windows"
    key Return
    xdotool search --onlyvisible --class . | wc -l >> "$work/windows"
    ;;
saveas)
    click 32 $((HEIGHT - 22))             # the file group
    click 90 $((HEIGHT - 149))            # Save As
    key Tab                               # from the name to the Location line
    key space                             # the folder picker, on Local Files
    key Down                              # its first folder
    key Return                            # into it
    click $((WIDTH - 34)) 22              # Select
    click $((WIDTH - 29)) 22              # Save
    for i in $(seq 1 100); do
        [ -n "$(ls -A "$work/home/Documents/Picked")" ] && break
        sleep 0.2
    done
    sleep 1
    ;;
esac
alive "the end of the steps"
kill -TERM $pid
wait $pid
echo "status=$?" > "$work/status"
)SH";

struct Session {
    testsupport::ScopedDir dir;
    std::string doc;

    /// A home past its first start (no samples, no getting-started wizard) holding one folder,
    /// and a copy of `corpus` outside it.
    explicit Session(const std::string& corpus) {
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir / "home/Documents/Picked");
        {
            QSettingsUserDefaults defaults(dir / "home/preferences.ini");
            defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
            defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
            (void)defaults.Synchronize();
        }
        fs::create_directories(dir / "mine");
        doc = dir / "mine" / fs::path(corpus).filename();
        fs::copy_file(testsupport::CorpusPath(corpus), doc);
        fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }

    /// Runs the script's steps under an X server of its own; the program must still run at
    /// their end and end cleanly on SIGTERM.
    void Drive(const char* mode) {
        const std::string script = dir / "run.sh";
        std::ofstream(script) << kScript;
        const auto run = testsupport::Run(
            {"env", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf", "xvfb-run",
             "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", script, OSTX_OSTRANE,
             dir.str(), doc, mode},
            120);
        ASSERT_EQ(run.status, 0) << run.err;
        std::ifstream in(dir / "status");
        std::stringstream status;
        status << in.rdbuf();
        EXPECT_EQ(status.str(), "status=0\n");
    }
};

// Typing, Ctrl+B on a word selected by a double click and Ctrl+S: the file named on the command
// line holds the typed text with that word, and only it, bold.
TEST(OstraneKeysWindowCorpusPeer, TypedTextAndItsBoldWordAreSaved) {
    Session session("poi/document/sample.docx");
    ASSERT_NO_FATAL_FAILURE(session.Drive("keys"));
    const std::string check = R"PY(
import sys, docx
paragraph = docx.Document(sys.argv[1]).paragraphs[0]
print(paragraph.text[:16])
print("|".join(run.text for run in paragraph.runs if run.bold))
)PY";
    const auto read = testsupport::Run({"/usr/bin/python3", "-c", check, session.doc}, 60);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "Alpha Beta Lorem\nAlpha \n");
}

struct Kind {
    const char* name;
    const char* corpus;
    std::vector<std::string> ostx; ///< the ostx command that reads the file, less its name
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

class OstraneSaveAsWindowCorpusPeer : public ::testing::TestWithParam<Kind> {};

// Save As > Location > a folder > Save, in each kind: the program keeps running and the copy is
// in the folder chosen, under the proposed name, read by ostx as the original is.
TEST_P(OstraneSaveAsWindowCorpusPeer, TheCopyLandsInTheFolderPicked) {
    const Kind& kind = GetParam();
    Session session(kind.corpus);
    ASSERT_NO_FATAL_FAILURE(session.Drive("saveas"));
    const fs::path picked = session.dir / "home/Documents/Picked";
    const std::string stem = fs::path(kind.corpus).stem().string();
    const fs::path copy = picked / (stem + " (01)." + kind.name);
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(picked))
        held.push_back(entry.path().filename().string());
    ASSERT_EQ(held, std::vector<std::string>{copy.filename().string()});
    EXPECT_TRUE(fs::exists(session.doc)); // the original stays where it was

    auto read = [&](const std::string& file) {
        std::vector<std::string> argv{OSTX_OSTX};
        argv.insert(argv.end(), kind.ostx.begin(), kind.ostx.end());
        argv.push_back(file);
        return testsupport::Run(argv, 60);
    };
    const auto original = read(session.doc);
    const auto saved = read(copy.string());
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_FALSE(saved.out.empty());
    EXPECT_EQ(saved.out, original.out);
}

// A damaged workbook's "Invalid File" alert, with the keyboard on the window it blocks (no
// window manager hands it to the box): Return answers it, and its box goes.
TEST(OstraneAlertKeysWindowCorpus, ReturnAnswersTheAlertOverTheWindowWithTheKeyboard) {
    Session session("poi/spreadsheet/SampleSS.xls");
    std::ofstream(session.doc, std::ios::trunc) << "This is no workbook at all.";
    ASSERT_NO_FATAL_FAILURE(session.Drive("alertkeys"));
    std::ifstream in(session.dir / "windows");
    int before = 0, after = 0;
    in >> before >> after;
    EXPECT_GE(before, 2) << "the window and the alert's box";
    EXPECT_EQ(after, before - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OstraneSaveAsWindowCorpusPeer,
    ::testing::Values(Kind{"doc", "poi/document/simple-table2.doc", {"doc", "text"}},
                      Kind{"docx", "poi/document/sample.docx", {"doc", "text"}},
                      Kind{"xls", "poi/spreadsheet/SampleSS.xls", {"sheet", "info"}},
                      Kind{"xlsx", "poi/spreadsheet/SampleSS.xlsx", {"sheet", "info"}},
                      Kind{"ppt", "poi/slideshow/SampleShow.ppt", {"slides", "text"}},
                      Kind{"pptx", "poi/slideshow/SampleShow.pptx", {"slides", "text"}}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace ostrane_window_sessions_test
