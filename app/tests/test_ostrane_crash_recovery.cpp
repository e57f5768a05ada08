// Typing that outlives a crash, in the real program's window on an X server of its own: a word
// typed into a letter (or into a deck's first title, in the outline) shows, the program is
// killed with SIGKILL a few seconds later, and the next start on the same home asks to reopen
// the document; "Yes" to every question brings the typing back, and Ctrl+S writes it into the
// file, where ostx reads it.
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace ostrane_crash_recovery_test {

namespace fs = std::filesystem;

/// Starts ostrane on $doc in the phone's window (320 x 480), gives it the keyboard and waits
/// until its drawing settles; types $marker into the document (the word screen: at the click;
/// the deck: into its first title, in the outline reached through the Go group), waits, and
/// kills it. Starts it again on the same home and answers "Yes" to each question
/// (the Yes button is the right one of the alert's two) until none comes, then saves with
/// Ctrl+S and waits for the file to change. Exit 3 with the reason on a failure.
constexpr const char kScript[] = R"SH(set -u
program=$1 work=$2 doc=$3 mode=$4 marker=$5
export TZ=UTC LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
export XDG_RUNTIME_DIR="$work/runtime"
pid=
fail() { echo "$1" >&2; tail -n 20 "$work/err" >&2; [ -n "$pid" ] && kill -KILL $pid; exit 3; }
# The program's main window: the visible one of the phone's size (an alert is smaller).
main_window() {
    for w in $(xdotool search --onlyvisible --class ostrane 2>/dev/null); do
        xdotool getwindowgeometry "$w" | grep -q 'Geometry: 320x480' && { echo "$w"; return; }
    done
}
start() {
    "$program" --home "$work/home" --device phone "$doc" 2>>"$work/err" &
    pid=$!
    id=
    for i in $(seq 1 300); do
        id=$(main_window)
        [ -n "$id" ] && return 0
        sleep 0.1
    done
    fail "no window"
}
settle() {
    import -window "$id" "$work/prev.png" || return 1
    same=0
    for i in $(seq 1 40); do
        sleep 0.4
        import -window "$id" "$work/now.png" || return 1
        differ=$(compare -metric AE "$work/prev.png" "$work/now.png" null: 2>&1) || true
        if [ "${differ%%.*}" -le 100 ] 2>/dev/null; then same=$((same + 1)); else same=0; fi
        [ $same -ge 2 ] && return 0
        mv "$work/now.png" "$work/prev.png"
    done
    return 1
}
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; sleep 0.8; }
start
settle || fail "the document never settled"
xdotool windowfocus --sync "$id"
case $mode in
word) click 160 240 ;;
deck)
    # The toolbar answers once the first slide is drawn, which may come after a still window.
    sleep 2
    settle || fail "the slide never settled"
    click 121 458            # the Go group
    sleep 0.7
    click 120 291            # its Outline View
    settle || fail "the outline never settled"
    click 60 57              # the first slide's title
    xdotool key Home
    ;;
esac
xdotool type --delay 40 "$marker"
sleep 0.5
import -window "$id" "$work/typed.png"
# Shown, then a crash a few seconds later.
sleep 3
kill -KILL $pid
wait $pid 2>/dev/null
pid=
start
# The first question comes once the document's scratch folder is found (a loaded machine
# takes a while); after an answer, a few quiet seconds say that no other follows.
asked=0 quiet=0
while [ $quiet -lt $([ $asked -eq 0 ] && echo 60 || echo 8) ]; do
    alert=
    # An alert is a window of its own (found by its class: its name is not set the same way).
    for w in $(xdotool search --onlyvisible --class ostrane 2>/dev/null); do
        [ "$w" != "$id" ] && alert=$w
    done
    if [ -z "$alert" ]; then
        quiet=$((quiet + 1))
        sleep 0.5
        continue
    fi
    quiet=0
    asked=$((asked + 1))
    [ $asked -le 4 ] || fail "too many questions"
    import -window "$alert" "$work/asked-$asked.png"
    eval "$(xdotool getwindowgeometry --shell "$alert")"
    xdotool mousemove --window "$alert" $((WIDTH - 50)) $((HEIGHT - 23)) click 1
    sleep 1
done
echo "$asked" > "$work/asked"
settle || fail "the reopened document never settled"
import -window "$id" "$work/recovered.png"
before=$(stat -c %Y.%s "$doc")
xdotool windowfocus --sync "$id"
xdotool key ctrl+s
for i in $(seq 1 100); do
    [ "$(stat -c %Y.%s "$doc")" != "$before" ] && break
    sleep 0.2
done
sleep 0.5
kill -TERM $pid
wait $pid
echo "status=$?" > "$work/status"
)SH";

struct Kind {
    const char* name;
    const char* corpus;
    const char* mode;
    std::vector<std::string> ostx; ///< the ostx command that prints the text, less the file
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class OstraneCrashRecoveryWindowCorpus : public ::testing::TestWithParam<Kind> {};

TEST_P(OstraneCrashRecoveryWindowCorpus, TypingComesBackAfterAKill) {
    const Kind& kind = GetParam();
    testsupport::ScopedDir dir;
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir / "home/Documents");
    {
        // A home past its first start: no samples, no getting-started wizard.
        QSettingsUserDefaults defaults(dir / "home/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        (void)defaults.Synchronize();
    }
    fs::create_directories(dir / "mine");
    const std::string doc = dir / (std::string("mine/typed.") + kind.name);
    fs::copy_file(testsupport::CorpusPath(kind.corpus), doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const std::string marker = "Zqxj";
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kScript;
    const auto run =
        testsupport::Run({"env", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                          "xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash",
                          script, OSTX_OSTRANE, dir.str(), doc, kind.mode, marker},
                         110);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadAll(dir / "status"), "status=0\n");
    // The reopen question came, and with it the recovery's.
    EXPECT_GE(std::atoi(ReadAll(dir / "asked").c_str()), 1);

    std::vector<std::string> argv{OSTX_OSTX};
    argv.insert(argv.end(), kind.ostx.begin(), kind.ostx.end());
    argv.push_back(doc);
    const auto read = testsupport::Run(argv, 60);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find(marker), std::string::npos) << read.out.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OstraneCrashRecoveryWindowCorpus,
    ::testing::Values(Kind{"doc", "poi/document/simple-table2.doc", "word", {"doc", "text"}},
                      Kind{"docx", "poi/document/sample.docx", "word", {"doc", "text"}},
                      Kind{"pptx", "poi/slideshow/SampleShow.pptx", "deck", {"slides", "info"}}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace ostrane_crash_recovery_test
