// The program itself: files handed from a second start to the running one, the stack of
// screens stored when it is ended by SIGTERM (python3 reads the preferences) and shown again at
// the next start; and the hand-over socket in process, with what it refuses.
#include "appbase/hand-over.h"
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "app/shell/app-delegate.h"
#include "app/shell/hand-over-server.h"
#include "app/ui/qsettings-user-defaults.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ostrane_process_test {

namespace fs = std::filesystem;

/// Starts ostrane on a home with a file, hands it a second one from a second start, ends it with
/// SIGTERM, starts it again and ends it again; the stored stacks of both runs go to $out.1 and
/// $out.2, read by python3 as JSON lines.
constexpr const char kScript[] = R"SH(set -u
ostrane="$1"; home="$2"; a="$3"; b="$4"; out="$5"
export QT_QPA_PLATFORM=offscreen LC_ALL=C LANG=C
wait_for() { for i in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
listening() { for i in $(seq 1 300); do [ -n "$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null)" ] && return 0; sleep 0.1; done; return 1; }
read_stack() {
python3 - "$home/preferences.ini" > "$1" <<'PY'
import configparser, json, sys, urllib.parse
cp = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=("#", ";"))
cp.optionxform = str
cp.read(sys.argv[1], encoding="utf-8")
values = {urllib.parse.unquote(k): v for k, v in cp["ostrane"].items()}
info = json.loads(values["kOSTXStoredTabInformation"])
print(json.dumps(info.get("kOSTXStoredTabOrder")))
print(info.get("kOSTXStoredActiveTab"))
for d in info.get("kOSTXStoredViewControllerStackPhone", []):
    print(d["kOSTXStoredViewControllerType"], d.get("kOSTXStoredVIewControllerString", ""))
PY
}
"$ostrane" --home "$home" "$a" 2>"$out.err1" &
pid=$!
listening || { kill $pid; cat "$out.err1" >&2; exit 3; }
timeout 30 "$ostrane" --home "$home" "$b" 2>"$out.err2"
echo "second=$?" > "$out.second"
timeout 30 "$ostrane" --home "$home" 2>/dev/null
echo "again=$?" >> "$out.second"
sleep 2
kill -TERM $pid
wait $pid
echo "first=$?" >> "$out.second"
read_stack "$out.1" || exit 5
"$ostrane" --home "$home" 2>"$out.err3" &
pid=$!
sleep 3
kill -TERM $pid
wait $pid
echo "third=$?" >> "$out.second"
read_stack "$out.2" || exit 6
)SH";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OstraneProcessCorpusPeer, HandsOverToTheRunningOneAndStoresItsStackOnSigterm) {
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
    const std::string a = dir / "mine/a.png";
    const std::string b = dir / "mine/b.png";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple_image.png"), a);
    fs::copy_file(testsupport::CorpusPath("poi/document/simple_image.png"), b);
    const std::string original = ReadAll(b);
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kScript;
    const std::string out = dir / "out";
    const auto run = testsupport::Run({"env", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.str(),
                                       "XDG_CONFIG_HOME=" + (dir / "config"), "bash", script,
                                       OSTX_OSTRANE, home, a, b, out},
                                      120);
    ASSERT_EQ(run.status, 0) << run.err << ReadAll(out + ".err1");
    // The second start handed its file over and ended at once, as a start without files did
    // (no second window on one home); both runs quit cleanly.
    EXPECT_EQ(ReadAll(out + ".second"), "second=0\nagain=0\nfirst=0\nthird=0\n");
    // The first run showed b.png over a.png, each the file itself (no copy in the home).
    const std::string firstStack = ReadAll(out + ".1");
    EXPECT_EQ(firstStack, "[0, 1, 2, 3, 4, 5]\n0\n4 file://" + a + "\n4 file://" + b + "\n")
        << firstStack;
    // The next start showed them again and stored them again.
    EXPECT_EQ(ReadAll(out + ".2"), firstStack);
    EXPECT_EQ(ReadAll(b), original);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(home + "/Documents/.hidden/Temp/b.png"));
}

// The benchmark's way of starting: a first start on a fresh home (samples copied, the
// getting-started wizard due) with a document named, offscreen. Once the document's first
// screen is painted the program prints the time and quits by itself; the wizard of the first
// start must not hide the document, or no first paint ever comes.
TEST(OstraneProcessCorpusPeer, FirstPaintOnAFirstStartPrintsItsTimeAndQuits) {
    testsupport::ScopedDir dir;
    const std::string runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string doc = dir / "table.doc";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple-table2.doc"), doc);
    const auto run = testsupport::Run(
        {"env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.str(),
         "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_CACHE_HOME=" + (dir / "cache"),
         "timeout", "60", OSTX_OSTRANE, "--home", dir / "home", "--device", "tablet",
         "--exit-after-first-paint", doc},
        90);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("first-paint-ms ", 0), 0u) << run.out;
    // The first start did run: the samples are there.
    EXPECT_FALSE(fs::is_empty(dir / "home/Documents"));

    // A presentation's first painted slide ends the run too (the same home, past its first
    // start).
    const std::string deck = dir / "deck.pptx";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), deck);
    const auto shown = testsupport::Run(
        {"env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.str(),
         "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_CACHE_HOME=" + (dir / "cache"),
         "timeout", "60", OSTX_OSTRANE, "--home", dir / "home", "--device", "phone",
         "--exit-after-first-paint", deck},
        90);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("first-paint-ms ", 0), 0u) << shown.out;
    EXPECT_EQ(shown.out.find("first-paint-ms", 1), std::string::npos) << shown.out;

    // Wrong uses are refused with the usage, before any window.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case wrong[] = {
        {{"--device", "watch"}, "--device takes phone or tablet"},
        {{"--device"}, "--device takes phone or tablet"},
        {{"--exit-after-first-paint"}, "needs a file"},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> argv{"env", "QT_QPA_PLATFORM=offscreen", OSTX_OSTRANE, "--home",
                                      dir / "other"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto refused = testsupport::Run(argv, 30);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("usage: ostrane"), std::string::npos);
    }
    const auto help = testsupport::Run({"env", "QT_QPA_PLATFORM=offscreen", OSTX_OSTRANE, "--help"}, 30);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--device tablet"), std::string::npos) << help.out;
}

/// Runs the event loop until `done` or a time-out.
bool Pump(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(HandOverSocket, OpensAbsoluteFilesAndRefusesTheRest) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string socket = dir / "s.sock";
    std::vector<std::string> opened;
    HandOverServer server([&opened](const std::string& path) { opened.push_back(path); });
    ASSERT_TRUE(server.Listen(socket));
    // Only this user may connect.
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    // A second program on the same home does not take the socket over.
    HandOverServer second([](const std::string&) {});
    EXPECT_FALSE(second.Listen(socket));

    const std::string file = dir / "a.docx";
    std::ofstream(file) << "x";
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(
        SendHandOver(socket, {"a.docx", dir / "folder", dir / "fifo", dir / "missing.doc", file}));
    ASSERT_TRUE(Pump([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{file});
    EXPECT_TRUE(Pump([&] { return server.Refused() == 4; })) << server.Refused();

    // Garbled and oversized messages end the connection; nothing opens.
    for (const std::string& bytes :
         {std::string("\xFF\xFF\xFF\xFF/etc/passwd", 15), std::string("\0\0\0\0", 4),
          std::string("\0\0\0\x05/a\0bc", 9)}) {
        const int before = server.Refused();
        QLocalSocket raw;
        raw.connectToServer(QString::fromStdString(socket));
        ASSERT_TRUE(raw.waitForConnected(2000));
        raw.write(bytes.data(), static_cast<qint64>(bytes.size()));
        raw.waitForBytesWritten(2000);
        EXPECT_TRUE(Pump([&] { return server.Refused() > before; }));
        raw.abort();
    }
    EXPECT_EQ(opened.size(), 1u);
    // Nothing listening: the sender says so.
    EXPECT_FALSE(SendHandOver(dir / "none.sock", {file}, 500));
}

TEST(HandOverSocket, OnePathPerUserAndHome) {
    testsupport::ScopedDir dir;
    AppHome one;
    one.root = dir / "one";
    AppHome two;
    two.root = dir / "two";
    const std::string runtime = dir / "rt";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string pathOne = HandOverSocketPath(one);
    EXPECT_EQ(pathOne.rfind(runtime + "/ostrane-", 0), 0u) << pathOne;
    EXPECT_EQ(HandOverSocketPath(one), pathOne);
    EXPECT_NE(HandOverSocketPath(two), pathOne);
    // A runtime folder others may write in is not used.
    fs::permissions(runtime, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(HandOverSocketPath(one).rfind(runtime, 0), std::string::npos);
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace ostrane_process_test
