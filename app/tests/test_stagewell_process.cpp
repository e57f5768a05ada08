// The program with a presentation: ended by SIGTERM it suspends the deck (its record and its
// scratch folder stay), and the next start shows the deck again by resuming it in that folder
// rather than opening it afresh.
#include "appbase/preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace stagewell_process_test {

namespace fs = std::filesystem;

/// Starts ostrane on a home with a deck, waits until the deck's record is written (the open
/// finished), ends it with SIGTERM; starts it again without files, waits until the record is
/// written again (the resume finished), and ends it again. The record lines of both runs go to
/// $out.1 and $out.2.
constexpr const char kScript[] = R"SH(set -u
ostrane="$1"; home="$2"; deck="$3"; out="$4"
export QT_QPA_PLATFORM=offscreen LC_ALL=C LANG=C
record() { grep '^kOSTXSuspendedSlides\.' "$home/preferences.ini" 2>/dev/null; }
wait_change() { for i in $(seq 1 600); do now=$(record); [ -n "$now" ] && [ "$now" != "$1" ] && return 0; sleep 0.1; done; return 1; }
"$ostrane" --home "$home" "$deck" 2>"$out.err1" &
pid=$!
wait_change "" || { kill $pid; cat "$out.err1" >&2; exit 3; }
kill -TERM $pid
wait $pid
echo "first=$?" > "$out.status"
record > "$out.1"
"$ostrane" --home "$home" 2>"$out.err2" &
pid=$!
wait_change "$(cat "$out.1")" || { kill $pid; cat "$out.err2" >&2; exit 4; }
kill -TERM $pid
wait $pid
echo "second=$?" >> "$out.status"
record > "$out.2"
)SH";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FolderOf(const std::string& record) {
    std::smatch m;
    const std::regex folder("\"kSuspendedFolder\":\"([^\"]*)\"");
    return std::regex_search(record, m, folder) ? m[1].str() : std::string();
}

TEST(StagewellProcessCorpusPeer, QuitSuspendsAndTheNextStartResumes) {
    testsupport::ScopedDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home + "/Documents");
    {
        QSettingsUserDefaults defaults(home + "/preferences.ini");
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
    }
    const std::string runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir / "mine");
    const std::string deck = dir / "mine/Show.pptx";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), deck);
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kScript;
    const std::string out = dir / "out";
    const auto run = testsupport::Run({"env", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.str(),
                                       "XDG_CONFIG_HOME=" + (dir / "config"), "bash", script,
                                       OSTX_OSTRANE, home, deck, out},
                                      120);
    ASSERT_EQ(run.status, 0) << run.err << ReadAll(out + ".err1") << ReadAll(out + ".err2");
    EXPECT_EQ(ReadAll(out + ".status"), "first=0\nsecond=0\n");
    const std::string first = ReadAll(out + ".1");
    const std::string second = ReadAll(out + ".2");
    // One record each time, of the same scratch folder: the second run resumed the first one's
    // working files instead of opening the deck in a new folder.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;
    const std::string folder = FolderOf(first);
    ASSERT_FALSE(folder.empty()) << first;
    EXPECT_EQ(FolderOf(second), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_NE(first, second); // written again, later
    // The deck named on the command line is the file itself, outside the home.
    EXPECT_NE(first.find("\"Stagewell Suspended File Path\":\"file://" + deck + "\""),
              std::string::npos)
        << first;
}

} // namespace stagewell_process_test
