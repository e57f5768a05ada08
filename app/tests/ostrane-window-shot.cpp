/*
 * Writes a bash script into the work folder and runs it under xvfb-run, so the real program gets a
 * display of its own. The script starts the program, waits for its window, takes the first
 * picture, then runs the lines generated for the steps, and at last checks that the program is
 * alive before ending it. Its exit status is what callers judge by: 3 for no window, 4 for a
 * program that ended early, otherwise that of the picture grabs.
 */
#include "ostrane-window-shot.h"

#include <fstream>

namespace app_test {

namespace {

/// `text` as one word of the shell.
std::string Quoted(const std::string& text) {
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

testsupport::RunResult ShootOstraneWindow(const std::string& home, const std::string& work,
                                          const std::string& shot,
                                          const std::vector<std::string>& files,
                                          int settleSeconds) {
    return ShootOstraneWindowSteps(home, work, shot, files, settleSeconds, {});
}

testsupport::RunResult ShootOstraneWindowSteps(const std::string& home, const std::string& work,
                                               const std::string& shot,
                                               const std::vector<std::string>& files,
                                               int settleSeconds,
                                               const std::vector<WindowStep>& steps) {
    // The actions go in as raw shell, while the picture's path is quoted. A failed grab stores its
    // status and the run goes on, so later pictures are still tried and a later success does not
    // hide the failure.
    std::string more;
    for (const WindowStep& step : steps) {
        more += step.actions + "\n";
        more += std::string("import ") + (step.withPopups ? "-screen " : "") + "-window \"$id\" " +
                Quoted(step.shot) + " || status=$?\n";
    }
    // The stream is a temporary that closes at the end of its statement, so the script is complete
    // on disk before bash reads it.
    const std::string script = work + "/shoot-ostrane.sh";
    // One X server for the run; the program's dates, zone, language and fonts are fixed.
    std::ofstream(script) << R"(set -u
export TZ=UTC LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$4/config" XDG_DATA_HOME="$4/data" XDG_CACHE_HOME="$4/cache" HOME="$4"
program=$1 home=$2 shot=$3 work=$4 settle=$5
shift 5
"$program" --home "$home" "$@" 2>"$work/ostrane.err" &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
if [ -z "$id" ]; then kill $pid; cat "$work/ostrane.err" >&2; exit 3; fi
sleep "$settle"
import -window "$id" "$shot"
status=$?
)" << more << R"(kill -0 $pid || { echo "ostrane ended early" >&2; exit 4; }
kill -TERM $pid
wait $pid
exit $status
)";
    // The five arguments after the script must keep the order in which it reads $1 to $5: program,
    // home, shot, work, settle. The files follow, and after `shift 5` they are what "$@" passes to
    // the program.
    std::vector<std::string> argv{"env",
                                  "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                                  "xvfb-run",
                                  "-a",
                                  "-s",
                                  "-screen 0 1280x1024x24 -nolisten tcp",
                                  "bash",
                                  script,
                                  OSTX_OSTRANE,
                                  home,
                                  shot,
                                  work,
                                  std::to_string(settleSeconds)};
    argv.insert(argv.end(), files.begin(), files.end());
    return testsupport::Run(argv, 120);
}

} // namespace app_test
