#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/freespace.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_scratch {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Sets (or unsets, with nullopt) an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvScope() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class RootScope {
public:
    explicit RootScope(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~RootScope() { ScratchSetRoot(nullptr); }
};

// ---------------------------------------------------------------------------------------------

TEST(ScratchRoot, DefaultFollowsTheCacheFolder) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    } cases[] = {
        {"/x/cache", "/home/u", "/x/cache/ostrane"},
        {std::nullopt, "/home/u", "/home/u/.cache/ostrane"},
        {"", "/home/u", "/home/u/.cache/ostrane"},
        {"relative/cache", "/home/u", "/home/u/.cache/ostrane"}, // only absolute paths count
    };
    for (const Case& c : cases) {
        EnvScope xdg("XDG_CACHE_HOME", c.xdg);
        EnvScope home("HOME", c.home);
        EXPECT_EQ(ScratchGetRoot(), c.expected);
    }
    EnvScope xdg("XDG_CACHE_HOME", "/x/cache");
    {
        RootScope root("/elsewhere/root/");
        EXPECT_EQ(ScratchGetRoot(), "/elsewhere/root");
    }
    EXPECT_EQ(ScratchGetRoot(), "/x/cache/ostrane"); // cleared: the default again
}

TEST(ScratchFolder, CreatedPrivateAndReused) {
    ScopedDir dir;
    RootScope root(dir / "deep/er/root");
    std::string path;
    ASSERT_EQ(ScratchCreateFolder("doc-1", &path), 0u);
    EXPECT_EQ(path, dir / "deep/er/root/doc-1");
    EXPECT_EQ(ModeOf(path), 0700u);
    EXPECT_EQ(ModeOf(dir / "deep/er/root"), 0700u);
    EXPECT_EQ(ModeOf(dir / "deep"), 0700u);

    // A suspended document's folder is found again with its files.
    WriteAll(path + "/WdDoc.zuv", {1, 2, 3});
    ::chmod(path.c_str(), 0755);
    std::string again;
    ASSERT_EQ(ScratchCreateFolder("doc-1", &again), 0u);
    EXPECT_EQ(again, path);
    EXPECT_EQ(ReadAll(path + "/WdDoc.zuv"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ModeOf(path), 0700u);

    std::string a, b;
    ASSERT_EQ(ScratchCreateUniqueFolder("doc-", &a), 0u);
    ASSERT_EQ(ScratchCreateUniqueFolder("doc-", &b), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(ModeOf(a), 0700u);
    EXPECT_EQ(fs::path(a).parent_path().string(), dir / "deep/er/root");
}

TEST(ScratchFolder, RefusesBadNamesAndForeignEntries) {
    ScopedDir dir;
    RootScope root(dir.str());
    std::string path;
    for (const char* name : {static_cast<const char*>(nullptr), "", ".", "..", "a/b", "/abs"}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(ScratchCreateFolder(name, &path), kErrBadArgument);
    }
    EXPECT_EQ(ScratchCreateFolder("ok", nullptr), kErrBadArgument);

    WriteAll(dir / "plain", {1});
    EXPECT_EQ(ScratchCreateFolder("plain", &path), kErrFileCannotCreate);
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "linked");
    EXPECT_EQ(ScratchCreateFolder("linked", &path), kErrFileCannotCreate);
}

// A folder that a caller names by path has one holder at a time, as an engine instance needs.
TEST(ScratchFolder, AtACallersPath) {
    ScopedDir dir;
    const std::string want = dir / "a/b/instance";
    std::string path;
    ASSERT_EQ(ScratchCreateFolderAt((want + "/").c_str(), &path), 0u);
    EXPECT_EQ(path, want);
    EXPECT_EQ(ModeOf(want), 0700u);
    EXPECT_EQ(ModeOf(dir / "a"), 0700u);
    // Locked: a probe on the lock file (flock is per open file) is turned away.
    const int probe = ::open((want + "/" + kScratchLockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    std::string again;
    EXPECT_EQ(ScratchCreateFolderAt(want.c_str(), &again), kErrFileAlreadyOpen);

    // Released, the folder is taken again as it stands, made private again.
    WriteAll(want + "/WdDoc.zuv", {7});
    ASSERT_EQ(ScratchReleaseFolder(want.c_str()), 0u);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::flock(probe, LOCK_UN);
    ::close(probe);
    ::chmod(want.c_str(), 0755);
    ASSERT_EQ(ScratchCreateFolderAt(want.c_str(), &again), 0u);
    EXPECT_EQ(ModeOf(want), 0700u);
    EXPECT_EQ(ReadAll(want + "/WdDoc.zuv"), Bytes{7});
    EXPECT_EQ(ScratchRemoveFolder(want.c_str()), 0u);

    for (const char* bad : {static_cast<const char*>(nullptr), "", "relative/x", "/"}) {
        SCOPED_TRACE(bad ? bad : "(null)");
        EXPECT_EQ(ScratchCreateFolderAt(bad, &path), kErrBadArgument);
    }
    WriteAll(dir / "plain", {1});
    EXPECT_EQ(ScratchCreateFolderAt((dir / "plain").c_str(), &path), kErrFileCannotCreate);
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "linked");
    EXPECT_EQ(ScratchCreateFolderAt((dir / "linked").c_str(), &path), kErrFileCannotCreate);
}

TEST(ScratchFolder, HeldByThisOrAnotherLiveProcess) {
    ScopedDir dir;
    const std::string folder = dir / "doc";
    std::string path;
    ASSERT_EQ(ScratchCreateFolderAt(folder.c_str(), &path), 0u);
    EXPECT_TRUE(ScratchFolderIsHeld(folder.c_str()));
    EXPECT_TRUE(ScratchFolderIsHeld((folder + "/").c_str()));
    ASSERT_EQ(ScratchReleaseFolder(folder.c_str()), 0u);
    EXPECT_FALSE(ScratchFolderIsHeld(folder.c_str()));
    // The probe let go: the folder can be taken again at once.
    ASSERT_EQ(ScratchCreateFolderAt(folder.c_str(), &path), 0u);
    ASSERT_EQ(ScratchReleaseFolder(folder.c_str()), 0u);

    // Another process holding the lock, then gone.
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open((folder + "/" + kScratchLockName).c_str(), O_RDWR);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char byte = 0;
        (void)!::read(finish[0], &byte, 1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_TRUE(ScratchFolderIsHeld(folder.c_str()));
    (void)!::write(finish[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        ::close(fd);
    EXPECT_FALSE(ScratchFolderIsHeld(folder.c_str()));

    // Nothing to hold: no lock file is made by asking.
    fs::create_directory(dir / "bare");
    EXPECT_FALSE(ScratchFolderIsHeld((dir / "bare").c_str()));
    EXPECT_FALSE(fs::exists(dir / (std::string("bare/") + kScratchLockName)));
    EXPECT_FALSE(ScratchFolderIsHeld((dir / "missing").c_str()));
    EXPECT_FALSE(ScratchFolderIsHeld(nullptr));
}

TEST(ScratchFolder, RemovedWithItsFilesButNotThroughLinks) {
    ScopedDir dir;
    RootScope root(dir / "root");
    std::string path;
    ASSERT_EQ(ScratchCreateFolder("doc", &path), 0u);
    WriteAll(path + "/Table.zuv", {1});
    fs::create_directory(path + "/sub");
    WriteAll(path + "/sub/GChange.zuv", {2});
    fs::create_directory(dir / "outside");
    WriteAll(dir / "outside/precious", {3});
    fs::create_directory_symlink(dir / "outside", path + "/link");

    EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadAll(dir / "outside/precious"), Bytes{3});
    EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u); // already gone
    EXPECT_EQ(ScratchRemoveFolder("/"), kErrBadArgument);
    EXPECT_EQ(ScratchRemoveFolder(""), kErrBadArgument);
    EXPECT_EQ(ScratchRemoveFolder((dir / "outside/precious").c_str()), kErrBadArgument);
}

TEST(ScratchTemp, ProcessFolderAndFilesArePrivate) {
    std::string folder, again;
    ASSERT_EQ(ScratchGetProcessTempFolder(&folder), 0u);
    ASSERT_EQ(ScratchGetProcessTempFolder(&again), 0u);
    EXPECT_EQ(folder, again);
    EXPECT_EQ(ModeOf(folder), 0700u);
    std::string a, b;
    ASSERT_EQ(ScratchMakeTempFile("$BM", &a), 0u);
    ASSERT_EQ(ScratchMakeTempFile("$BM", &b), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(ModeOf(a), 0600u);
    EXPECT_EQ(fs::path(a).parent_path().string(), folder);
    EXPECT_EQ(ScratchMakeTempFile("a/b", &a), kErrBadArgument);
    fs::remove(a);
    fs::remove(b);
}

// ---------------------------------------------------------------------------------------------
// Locks, marks and the start-up sweep.

// A child process made by fork that runs `body`, reports the paths it made, one a line, and
// then waits to be killed. The child never returns into the test framework.
class Child {
public:
    explicit Child(const std::function<void(std::vector<std::string>*)>& body) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            std::vector<std::string> lines;
            body(&lines);
            std::string text;
            for (const std::string& line : lines)
                text += line + "\n";
            text += "ready\n";
            if (::write(fds[1], text.data(), text.size()) != ssize_t(text.size()))
                ::_exit(2);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    /// The child's lines, once it is ready; empty when it failed or took over 20 seconds.
    std::vector<std::string> Lines() {
        std::string text;
        while (text.find("ready\n") == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                return {};
            char buffer[512];
            ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            text.append(buffer, size_t(n));
        }
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        lines.pop_back(); // "ready"
        return lines;
    }

    /// Sends `sig` and waits for the child's end; its wait status.
    int KillAndWait(int sig) {
        ::kill(m_pid, sig);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return status;
    }
    void Signal(int sig) { ::kill(m_pid, sig); }
    bool Alive() { return ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    bool Started() const { return m_pid > 0 && m_out >= 0; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
};

// In a child: the result of a call, or the child's end with a line that names the failure.
void Must(ResultCode rc, const char* what) {
    if (rc != 0) {
        std::fprintf(stderr, "child: %s failed: %x\n", what, rc);
        ::_exit(3);
    }
}

TEST(ScratchSweep, RemovesOnlyFoldersWhoseOwnerIsGone) {
    ScopedDir dir;
    const std::string rootPath = dir / "root";
    RootScope root(rootPath);
    // Ours and alive; suspended (kept, released); abandoned with no lock file; a plain file.
    std::string mine, suspended;
    ASSERT_EQ(ScratchCreateFolder("mine", &mine), 0u);
    ASSERT_EQ(ScratchCreateFolder("suspended", &suspended), 0u);
    WriteAll(suspended + "/WdDoc.zuv", {7});
    ASSERT_EQ(ScratchMarkKept(suspended.c_str(), true), 0u);
    ASSERT_EQ(ScratchReleaseFolder(suspended.c_str()), 0u);
    fs::create_directory(rootPath + "/stale");
    WriteAll(rootPath + "/stale/decrypted", {1});
    WriteAll(rootPath + "/note.txt", {1});
    std::string ownTemp;
    ASSERT_EQ(ScratchGetProcessTempFolder(&ownTemp), 0u);

    Child child([](std::vector<std::string>* out) {
        std::string unique, named, temp, file, kept;
        Must(ScratchCreateUniqueFolder("doc-", &unique), "unique");
        Must(ScratchCreateFolder("named", &named), "named");
        Must(ScratchMakeTempFile("$BM", &file), "temp file");
        Must(ScratchGetProcessTempFolder(&temp), "temp folder");
        Must(ScratchCreateFolder("child-kept", &kept), "kept");
        Must(ScratchMarkKept(kept.c_str(), true), "mark");
        *out = {unique, named, temp, kept};
    });
    ASSERT_TRUE(child.Started());
    const std::vector<std::string> made = child.Lines();
    ASSERT_EQ(made.size(), 4u);
    const std::string &unique = made[0], &named = made[1], &temp = made[2], &kept = made[3];
    EXPECT_EQ(fs::path(temp).parent_path().string(), rootPath); // swept like the others
    EXPECT_NE(temp, ownTemp); // a child made by fork has a folder of its own

    unsigned removed = 99;
    ASSERT_EQ(ScratchRemoveAbandonedFolders(&removed), 0u);
    EXPECT_EQ(removed, 1u); // only the stale one: the child holds its folders
    EXPECT_FALSE(fs::exists(rootPath + "/stale"));
    for (const std::string& path : {unique, named, temp, kept, mine, suspended})
        EXPECT_TRUE(fs::exists(path)) << path;
    // A folder that a live process holds is not handed to another.
    std::string again;
    EXPECT_EQ(ScratchCreateFolder("named", &again), kErrFileAlreadyOpen);

    const int status = child.KillAndWait(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(ScratchRemoveAbandonedFolders(&removed), 0u);
    EXPECT_EQ(removed, 3u);
    for (const std::string& path : {unique, named, temp})
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : {kept, mine, suspended, ownTemp})
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(rootPath + "/note.txt"));

    // A child that exits normally removes its own folder at exit, never its parent's.
    const pid_t quitter = ::fork();
    if (quitter == 0) {
        std::string childTemp;
        std::exit(ScratchGetProcessTempFolder(&childTemp) == 0 ? 0 : 3);
    }
    int quitStatus = 0;
    ASSERT_EQ(::waitpid(quitter, &quitStatus, 0), quitter);
    EXPECT_TRUE(fs::exists(ownTemp));

    // The suspended document is resumed with its files, and the dead child's name is free.
    std::string resumed;
    ASSERT_EQ(ScratchCreateFolder("suspended", &resumed), 0u);
    EXPECT_EQ(ReadAll(resumed + "/WdDoc.zuv"), Bytes{7});
    EXPECT_EQ(ScratchCreateFolder("named", &again), 0u);
    for (const std::string& path : {mine, resumed, again})
        EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u);
    ASSERT_EQ(ScratchRemoveAbandonedFolders(&removed), 0u);
    EXPECT_EQ(removed, 0u); // "child-kept" stays until its mark goes
    ASSERT_EQ(ScratchMarkKept(kept.c_str(), false), 0u);
    ASSERT_EQ(ScratchRemoveAbandonedFolders(&removed), 0u);
    EXPECT_EQ(removed, 1u);
    // The process folder lies under the root that was current when it was first made, which
    // an earlier test in this process may have set.
    std::vector<std::string> left{"note.txt"};
    if (fs::path(ownTemp).parent_path().string() == rootPath)
        left.push_back(fs::path(ownTemp).filename().string());
    EXPECT_EQ(ListFolder(rootPath), left);
}

TEST(ScratchSweep, KeptMarkComesAndGoes) {
    ScopedDir dir;
    RootScope root(dir / "root");
    std::string path;
    ASSERT_EQ(ScratchCreateFolder("doc", &path), 0u);
    EXPECT_FALSE(ScratchIsKept(path.c_str()));
    ASSERT_EQ(ScratchMarkKept(path.c_str(), true), 0u);
    EXPECT_TRUE(ScratchIsKept(path.c_str()));
    EXPECT_EQ(ModeOf(path + "/" + kScratchKeptName), 0600u);
    ASSERT_EQ(ScratchMarkKept(path.c_str(), true), 0u); // twice is once
    ASSERT_EQ(ScratchMarkKept(path.c_str(), false), 0u);
    EXPECT_FALSE(ScratchIsKept(path.c_str()));
    EXPECT_EQ(ScratchMarkKept(path.c_str(), false), 0u); // no mark: nothing to do
    WriteAll(dir / "file", {1});
    for (const std::string& bad : {dir / "missing", dir / "file"})
        EXPECT_EQ(ScratchMarkKept(bad.c_str(), true), kErrBadArgument) << bad;
    EXPECT_EQ(ScratchMarkKept(nullptr, true), kErrBadArgument);
    EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u);
}

// Whichever call of the sweep fails, a kept or locked folder survives, and a sweep that
// reports success removed every abandoned one.
TEST(ScratchSweep, EachFailingCallSparesKeptAndLockedFolders) {
    ScopedDir dir;
    const std::string rootPath = dir / "root";
    RootScope root(rootPath);
    std::string held, kept;
    ASSERT_EQ(ScratchCreateFolder("held", &held), 0u);
    ASSERT_EQ(ScratchCreateFolder("kept", &kept), 0u);
    ASSERT_EQ(ScratchMarkKept(kept.c_str(), true), 0u);
    ASSERT_EQ(ScratchReleaseFolder(kept.c_str()), 0u);
    auto setup = [&] {
        for (const char* name : {"gone-1", "gone-2"}) {
            fs::create_directories(rootPath + "/" + name + "/sub");
            WriteAll(rootPath + "/" + name + "/sub/data", {1});
        }
    };
    const int tried = FailEachCall(
        setup, [] { return ScratchRemoveAbandonedFolders(); },
        [&](int, ResultCode rc) {
            EXPECT_TRUE(fs::exists(held + "/" + kScratchLockName));
            EXPECT_TRUE(fs::exists(kept + "/" + kScratchKeptName));
            if (rc == 0) {
                EXPECT_EQ(ListFolder(rootPath), (std::vector<std::string>{"held", "kept"}));
            }
        });
    EXPECT_GT(tried, 10);
    EXPECT_EQ(ScratchRemoveFolder(held.c_str()), 0u);
    EXPECT_EQ(ScratchRemoveFolder(kept.c_str()), 0u);
}

// Whichever call fails while a folder is made, marked and removed, the failure is reported
// and what is left can still be removed; success leaves nothing.
TEST(ScratchSweep, EachFailingCallOfAFolderLifeIsReported) {
    ScopedDir dir;
    const std::string rootPath = dir / "root";
    fs::create_directory(rootPath);
    RootScope root(rootPath);
    FailEachCall(
        nullptr,
        [] {
            std::string path;
            OSTX_TRY(ScratchCreateUniqueFolder("doc-", &path));
            ResultCode rc = ScratchMarkKept(path.c_str(), true);
            ResultCode removed = ScratchRemoveFolder(path.c_str());
            return rc != 0 ? rc : removed;
        },
        [&](int, ResultCode rc) {
            if (rc == 0) {
                EXPECT_TRUE(ListFolder(rootPath).empty());
                return;
            }
            EXPECT_TRUE(rc == kErrFileCannotCreate || rc == kErrFileDiskFull ||
                        rc == kErrFileNative || rc == kErrFileAlreadyOpen)
                << std::hex << rc;
            for (const std::string& name : ListFolder(rootPath))
                EXPECT_EQ(ScratchRemoveFolder((rootPath + "/" + name).c_str()), 0u) << name;
            EXPECT_TRUE(ListFolder(rootPath).empty());
        });
}

// On SIGINT, SIGTERM and SIGHUP the process's temporary folder and the registered folders go
// and the process still ends by that signal; a kept or unregistered folder stays. A signal
// that was ignored before stays ignored.
TEST(ScratchSignals, CleanupRemovesRegisteredFolders) {
    struct Case {
        int sig;
        bool ignoredBefore;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignoredBefore ? " (ignored)" : ""));
        ScopedDir dir;
        RootScope root(dir / "root");
        Child child([&](std::vector<std::string>* out) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                ::signal(sig, SIG_DFL);
            if (c.ignoredBefore)
                ::signal(c.sig, SIG_IGN);
            Must(ScratchInstallSignalCleanup(), "install");
            std::string temp, file, secret, kept, dropped;
            Must(ScratchMakeTempFile("$BM", &file), "temp file");
            Must(ScratchGetProcessTempFolder(&temp), "temp folder");
            Must(ScratchCreateUniqueFolder("secret-", &secret), "secret");
            Must(ScratchRemoveOnSignal(secret.c_str(), true), "register");
            Must(ScratchCreateFolder("kept", &kept), "kept");
            Must(ScratchMarkKept(kept.c_str(), true), "mark");
            Must(ScratchCreateUniqueFolder("dropped-", &dropped), "dropped");
            Must(ScratchRemoveOnSignal(dropped.c_str(), true), "register");
            Must(ScratchRemoveOnSignal(dropped.c_str(), false), "unregister");
            *out = {temp, secret, kept, dropped};
        });
        ASSERT_TRUE(child.Started());
        const std::vector<std::string> made = child.Lines();
        ASSERT_EQ(made.size(), 4u);
        for (const std::string& path : made)
            ASSERT_TRUE(fs::exists(path)) << path;
        if (c.ignoredBefore) {
            child.Signal(c.sig);
            ::usleep(200000);
            EXPECT_TRUE(child.Alive());
            for (const std::string& path : made)
                EXPECT_TRUE(fs::exists(path)) << path;
            continue; // the child's destructor ends it
        }
        const int status = child.KillAndWait(c.sig);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_FALSE(fs::exists(made[0])) << "process temporary folder";
        EXPECT_FALSE(fs::exists(made[1])) << "registered folder";
        EXPECT_TRUE(fs::exists(made[2])) << "kept folder";
        EXPECT_TRUE(fs::exists(made[3])) << "unregistered folder";
    }
}

// ---------------------------------------------------------------------------------------------

TEST(FreeSpace, AsksTheFolder) {
    ScopedDir dir;
    DFolderFreeSpaceChecker checker(dir.str());
    bool enough = false;
    EXPECT_EQ(checker.IsEnoughSpace(0, &enough), 0u);
    EXPECT_TRUE(enough);
    EXPECT_EQ(checker.IsEnoughSpace(1, nullptr), kErrBadArgument);

    DFolderFreeSpaceChecker missing(dir / "no/such/folder");
    enough = true;
    EXPECT_EQ(missing.IsEnoughSpace(1, &enough), kErrFileNative);
    EXPECT_FALSE(enough);

    // The question goes through the I/O layer, so a test can make it fail.
    FaultyIo io;
    io.failAt = 1;
    IoScope scope(&io);
    enough = true;
    EXPECT_EQ(checker.IsEnoughSpace(1, &enough), kErrFileNative);
    EXPECT_FALSE(enough);
    EXPECT_EQ(io.failedOp, "statvfs");
}

/// A file system that answers statvfs with the free blocks it is told.
class FakeVolumeIo : public VFileIo {
public:
    unsigned long blockSize = 4096;
    fsblkcnt_t available = 0;
    int StatFs(const char*, struct statvfs* st) override {
        *st = {};
        st->f_frsize = blockSize;
        st->f_bsize = blockSize;
        st->f_bavail = available;
        st->f_bfree = available;
        return 0;
    }
};

// Counts past 4 GiB are asked whole: a 32-bit count would see 4 GiB + 1 byte as 1 byte.
TEST(FreeSpace, CountsAbove4GiB) {
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    struct Case {
        uint64_t freeBytes;
        uint64_t asked;
        bool enough;
    };
    const Case cases[] = {
        {4096, 4 * kGiB + 1, false},
        {4096, 4 * kGiB, false},
        {4 * kGiB, 4 * kGiB, true},
        {4 * kGiB, 4 * kGiB + 1, false},
        {8 * kGiB, 5 * kGiB, true},
        {8 * kGiB, 9 * kGiB, false},
        {(uint64_t(1) << 50), UINT64_MAX, false},
        {(uint64_t(1) << 50), (uint64_t(1) << 50) - 1, true},
    };
    FakeVolumeIo io;
    IoScope scope(&io);
    DFolderFreeSpaceChecker checker("/any");
    for (const Case& c : cases) {
        io.available = c.freeBytes / io.blockSize;
        bool enough = !c.enough;
        ASSERT_EQ(checker.IsEnoughSpace(c.asked, &enough), 0u);
        EXPECT_EQ(enough, c.enough) << c.freeBytes << " free, " << c.asked << " asked";
    }
}

TEST(FreeSpace, CountsTheFreeBytes) {
    struct Case {
        unsigned long blockSize;
        fsblkcnt_t available;
        uint64_t bytes;
    };
    const Case cases[] = {
        {4096, 0, 0},
        {4096, 3, 12288},
        {512, (fsblkcnt_t(1) << 33) + 1, (uint64_t(1) << 42) + 512},
        // A count too large for 64 bits is reported as the largest one.
        {65536, ~fsblkcnt_t(0), UINT64_MAX},
    };
    FakeVolumeIo io;
    IoScope scope(&io);
    DFolderFreeSpaceChecker checker("/any");
    for (const Case& c : cases) {
        io.blockSize = c.blockSize;
        io.available = c.available;
        uint64_t bytes = 1;
        ASSERT_EQ(checker.GetFreeBytes(&bytes), 0u);
        EXPECT_EQ(bytes, c.bytes) << c.available << " blocks of " << c.blockSize;
    }
    EXPECT_EQ(checker.GetFreeBytes(nullptr), kErrBadArgument);

    FaultyIo failing;
    failing.failAt = 1;
    IoScope failScope(&failing);
    uint64_t bytes = 1;
    EXPECT_EQ(checker.GetFreeBytes(&bytes), kErrFileNative);
    EXPECT_EQ(bytes, 0u);
}

} // namespace

namespace {

// Another process's sweep holds a folder's lock for a moment while it judges the folder: the
// owner taking the folder then waits for it instead of taking it for a live owner's.
TEST(ScratchSweep, ProbingSweepDoesNotTurnAwayTheOwner) {
    ScopedDir dir;
    RootScope root(dir / "root");
    std::string path;
    ASSERT_EQ(ScratchCreateFolder("doc", &path), 0u);
    ASSERT_EQ(ScratchReleaseFolder(path.c_str()), 0u);
    // A probe as the sweep makes it, from a child process (flock is per open file, so a
    // thread of ours would do too, but a child is what happens).
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t prober = ::fork();
    if (prober == 0) {
        const int fd = ::open((path + "/.lock").c_str(), O_RDWR);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (::write(ready[1], locked ? "1" : "0", 1) != 1)
            ::_exit(2);
        ::usleep(60 * 1000);
        ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, '1');
    std::string again;
    EXPECT_EQ(ScratchCreateFolder("doc", &again), 0u);
    EXPECT_EQ(again, path);
    int status = 0;
    ::waitpid(prober, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ScratchRemoveFolder(path.c_str()), 0u);
}

} // namespace

} // namespace test_scratch
