// ostx sheet eval: typed texts through the cell write into a new workbook, what it shows, its
// refusals and usage failures, and its scratch folder gone when the program is stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

extern char** environ;

namespace test_sheet_eval_command {


namespace {

namespace fs = std::filesystem;
using ostxtest::Ostx;

TEST(OstxSheetEval, ShowsTypedCellsAfterRecalculation) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        // The main road: stored, computed, shown with its formula-bar text.
        {{"A1=1", "A2=2", "A3==(A1+A2)*2"},
         "A1\t1\t1\tGeneral\nA2\t2\t2\tGeneral\nA3\t6\t=(A1+A2)*2\tGeneral\n",
         0},
        // Changing a precedent recalculates the formula.
        {{"A1=1", "A2==A1*2", "A1=5", "--show", "A1:A2"},
         "A1\t5\t5\tGeneral\nA2\t10\t=A1*2\tGeneral\n",
         0},
        // A circular formula is refused and leaves the cell as it was.
        {{"A1=7", "A1==A1+1"}, "A1\trefused\t0x07371717\nA1\t7\t7\tGeneral\n", 1},
        // A text that does not parse gives its code and span; the others are still typed.
        {{"B1==1+", "B2=3"}, "B1\terror\t7\t2\t2\nB1\t\t\tGeneral\nB2\t3\t3\tGeneral\n", 1},
        // Typed formats are kept and shown; a formula takes the format its operands imply.
        {{"A1=12%", "A2=$1,234.50", "A3==A2+1", "A4='007"},
         "A1\t12%\t12%\t0%\nA2\t$1,234.50\t1234.5\t$#,##0.00\nA3\t$1,235.50\t=A2+1\t$#,##0.00\n"
         "A4\t007\t'007\tGeneral\n",
         0},
        // --today fixes NOW() and dates typed without a year.
        {{"--today", "2024-05-06", "A1==NOW()", "A2=3/14"},
         "A1\t5/6/2024 0:00\t=NOW()\tM/D/YYYY h:mm\nA2\t3/14/2024\t3/14/2024\tm/d/yyyy\n",
         0},
        // Locale 3 reads and shows a decimal comma.
        {{"--locale", "3", "A1=1,5", "A2==A1*2"},
         "A1\t1,5\t1,5\tGeneral\nA2\t3\t=A1*2\tGeneral\n",
         0},
        // --values adds each value in full, whatever the display and the locale show.
        {{"--values", "--locale", "3", "A1==1/7", "A2==1/0", "A3==\"a\"&1", "A4==1>0",
          "A5==DATE(2024;1;1)"},
         "A1\t0,142857143\t=1/7\tGeneral\t0.14285714285714285\nA2\t#DIV/0!\t=1/0\tGeneral\t#DIV/"
         "0!\n"
         "A3\ta1\t=\"a\"&1\tGeneral\ta1\nA4\tTRUE\t=1>0\tGeneral\tTRUE\n"
         "A5\t01.01.2024\t=DATE(2024;1;1)\tdd/mm/yyyy\t45292\n",
         0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"sheet", "eval"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(OstxSheetEval, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"sheet", "eval"},
        {"sheet", "eval", "A1"},
        {"sheet", "eval", "Sheet2!A1=1"},
        {"sheet", "eval", "A1:B2=1"},
        {"sheet", "eval", "--locale", "10", "A1=1"},
        {"sheet", "eval", "--today", "2024-13-01", "A1=1"},
        {"sheet", "eval", "--show", "nowhere", "A1=1"},
        {"sheet", "eval", "--png", "", "A1=1"},
        {"sheet", "eval", "--size", "20x20", "A1=1"},
        {"sheet", "eval", "--png", "x.png", "--size", "0x20", "A1=1"},
        {"sheet", "eval", "--png", "x.png", "--size", "20", "A1=1"},
        {"sheet", "eval", "--png", "x.png", "--zoom", "5", "A1=1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, "");
    }
}

// --png draws the first screen: an opaque PNG of the size asked for, with the gridlines and
// the typed text on it; a folder in place of the file is refused before anything is typed.
TEST(OstxSheetEval, DrawsTheFirstScreenIntoAPng) {
    testsupport::ScopedDir dir;
    const std::string png = dir / "grid.png";
    const auto r = Ostx(
        {"sheet", "eval", "A1=12.5", "B2=text", "--png", png, "--size", "160x40", "--zoom", "200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A1\t12.5\t12.5\tGeneral\nB2\ttext\ttext\tGeneral\n");
    std::vector<uint8_t> bytes = testsupport::ReadAll(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
               uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    EXPECT_EQ(160u, be32(16));
    EXPECT_EQ(40u, be32(20));
    const auto refused = Ostx({"sheet", "eval", "A1=1", "--png", dir.str()});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
}

// The workbook's scratch folder, with the cell store's swap file, goes with the program when INT,
// TERM or HUP stops it: here while it waits for a reader to take more of its output.
TEST(OstxSheetEval, ScratchFolderGoesOnSignals) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testsupport::ScopedDir dir;
        const std::string root = dir / "cache/ostrane";
        const auto entries = [&root] {
            std::vector<std::string> names;
            if (fs::exists(root))
                for (const auto& e : fs::directory_iterator(root))
                    names.push_back(e.path().filename());
            return names;
        };
        std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir / "cache"};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0)
                env.push_back(*e);
        // About 1.5 MB of output: more than a pipe holds, so the program blocks in its write.
        std::vector<std::string> args = {OSTX_OSTX_PATH, "sheet",  "eval",
                                         "A1=1",         "--show", "A1:IV390"};
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The signals act as they would on a terminal, whatever this process ignores.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigemptyset(&none);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        ::close(out[1]);
        ASSERT_EQ(spawned, 0);

        // Its first bytes mean the workbook is made and the program is writing.
        pollfd ready{out[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, ostxtest::kTimeLimit * 1000);
        std::vector<std::string> during = entries();
        ::kill(pid, polled == 1 ? signal : SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(out[0]);
        ASSERT_EQ(polled, 1) << "no output within the time limit";

        bool evalFolder = false;
        for (const std::string& name : during)
            evalFolder = evalFolder || name.rfind("sheet-eval", 0) == 0;
        EXPECT_TRUE(evalFolder) << testing::PrintToString(during);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(entries(), std::vector<std::string>{});
    }
}

} // namespace

} // namespace test_sheet_eval_command
