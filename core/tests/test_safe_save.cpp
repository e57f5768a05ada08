#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/safe-save.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_safe_save {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + i / 241);
    return b;
}

class SafeSaveTest : public ::testing::Test {
protected:
    ScopedDir dir;
    std::string target = dir / "doc.bin";
    const Bytes oldData = Bytes(5000, 0x6F);
    const Bytes newData = Bytes(3000, 0x4E);

    void SetUp() override {
        WriteAll(target, oldData);
        ::chmod(target.c_str(), 0640);
    }
};

TEST_F(SafeSaveTest, CommitReplacesTheTargetAndKeepsItsMode) {
    SafeSave save;
    ASSERT_EQ(save.Begin(target.c_str()), 0u);
    ASSERT_NE(save.File(), nullptr);
    EXPECT_EQ(ModeOf(save.File()->GetPath()), 0600u); // private while written
    EXPECT_EQ(ReadAll(target), oldData);              // untouched until the commit
    ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
    ASSERT_EQ(save.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), newData);
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});
    EXPECT_EQ(save.File(), nullptr);
}

TEST_F(SafeSaveTest, NewTargetGetsOrdinaryMode) {
    const std::string fresh = dir / "new.bin";
    SafeSave save;
    ASSERT_EQ(save.Begin(fresh.c_str()), 0u);
    ASSERT_EQ(save.File()->Write(3, "abc"), 0u);
    ASSERT_EQ(save.Commit(), 0u);
    EXPECT_EQ(ReadAll(fresh), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(ModeOf(fresh), 0644u);
}

TEST_F(SafeSaveTest, CopyOldStartsFromTheOldContent) {
    SafeSave save;
    ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kCopyOld), 0u);
    VFile* f = save.File();
    unsigned size = 0, pos = 1;
    ASSERT_EQ(f->GetFileSize(&size), 0u);
    ASSERT_EQ(f->Tell(&pos), 0u);
    EXPECT_EQ(size, oldData.size());
    EXPECT_EQ(pos, 0u);
    ASSERT_EQ(f->Seek(10u), 0u);
    ASSERT_EQ(f->Insert("XY", 2), 0u);
    ASSERT_EQ(save.Commit(), 0u);
    Bytes expected = oldData;
    expected.insert(expected.begin() + 10, {'X', 'Y'});
    EXPECT_EQ(ReadAll(target), expected);

    SafeSave missing;
    EXPECT_EQ(missing.Begin((dir / "none.bin").c_str(), SafeSave::kCopyOld), kErrFileCannotOpen);
    EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});
}

// Every failing step leaves the old file byte for byte, and no new file behind.
TEST_F(SafeSaveTest, AnyFailureLeavesTheOldFile) {
    struct Case {
        const char* name;
        unsigned window; // 0: writes reach the disk at once; else at the commit's flush
        bool failWrites, failSync, failRename;
        ResultCode expected;
    } cases[] = {
        {"write fails", 0, true, false, false, kErrFileDiskFull},
        {"flush at commit fails", 8192, true, false, false, kErrFileDiskFull},
        {"sync fails", 0, false, true, false, kErrFileNative},
        {"rename fails", 0, false, false, true, kErrFileNative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyIo io;
        IoScope scope(&io);
        SafeSave save;
        ASSERT_EQ(save.Begin(target.c_str()), 0u);
        ASSERT_EQ(save.File()->SetBufferSize(c.window), 0u);
        io.failWritesAfter = c.failWrites ? 0 : -1; // 0: no write gets through
        io.failSync = c.failSync;
        io.failRename = c.failRename;
        ResultCode rc = save.File()->Write(unsigned(newData.size()), newData.data());
        if (rc == 0)
            rc = save.Commit();
        else
            EXPECT_EQ(save.Abort(), 0u);
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(ReadAll(target), oldData);
        EXPECT_EQ(ModeOf(target), 0640u);
        EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});
    }
}

TEST_F(SafeSaveTest, DroppedWithoutCommitAndStateChecks) {
    {
        SafeSave save;
        ASSERT_EQ(save.Begin(target.c_str()), 0u);
        ASSERT_EQ(save.File()->Write(4, "abcd"), 0u);
        EXPECT_EQ(save.Begin(target.c_str()), kErrRefusedInState);
    }
    EXPECT_EQ(ReadAll(target), oldData);
    EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});

    SafeSave idle;
    EXPECT_EQ(idle.Commit(), kErrNotInitialised);
    EXPECT_EQ(idle.Begin(nullptr), kErrBadArgument);
    EXPECT_EQ(idle.Begin(dir.str().c_str()), kErrBadArgument); // a folder is no target
}

TEST_F(SafeSaveTest, OwnIoLayerIsUsedInsteadOfTheProcessOne) {
    FaultyIo io;
    io.failRename = true;
    SafeSave save;
    save.UseIo(&io);
    ASSERT_EQ(save.Begin(target.c_str()), 0u);
    ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
    EXPECT_EQ(save.Commit(), kErrFileNative);
    EXPECT_GT(io.calls, 0);
    EXPECT_EQ(ReadAll(target), oldData);
    EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});

    // Another save in the same process still goes through the ordinary layer.
    SafeSave plain;
    ASSERT_EQ(plain.Begin(target.c_str()), 0u);
    ASSERT_EQ(plain.File()->Write(3, "new"), 0u);
    EXPECT_EQ(plain.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w'}));
}

// Every native call of a save, failed in turn: the old file (or its absence) stays as it was
// and no new file is left beside it; a run that reports success wrote exactly the new content.
TEST(SafeSaveFaults, EachFailingCallLeavesTheTargetIntact) {
    const Bytes oldData = Pattern(90000); // more than one copy chunk
    const Bytes newData = Pattern(70000);
    struct Case {
        const char* name;
        SafeSave::BeginMode mode;
        bool present;
        unsigned window;
    } cases[] = {
        {"empty, present, unbuffered", SafeSave::kEmpty, true, 0},
        {"empty, present, window", SafeSave::kEmpty, true, 4096},
        {"empty, absent", SafeSave::kEmpty, false, 4096},
        {"unnamed, present, window", SafeSave::kUnnamed, true, 4096},
        {"unnamed, absent, unbuffered", SafeSave::kUnnamed, false, 0},
        {"copy old, unbuffered", SafeSave::kCopyOld, true, 0},
        {"copy old, window", SafeSave::kCopyOld, true, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDir dir;
        const std::string target = dir / "doc.bin";
        if (c.present) {
            WriteAll(target, oldData);
            ::chmod(target.c_str(), 0640);
        }
        Bytes expected = newData;
        if (c.mode == SafeSave::kCopyOld) {
            expected = oldData;
            expected.insert(expected.begin() + 100, {'X', 'Y', 'Z'});
        }
        auto op = [&]() -> ResultCode {
            SafeSave save;
            OSTX_TRY(save.Begin(target.c_str(), c.mode));
            OSTX_TRY(save.File()->SetBufferSize(c.window));
            if (c.mode == SafeSave::kCopyOld) {
                OSTX_TRY(save.File()->Seek(100u));
                OSTX_TRY(save.File()->Insert("XYZ", 3));
            } else {
                OSTX_TRY(save.File()->Write(unsigned(newData.size()), newData.data()));
            }
            return save.Commit();
        };
        // The bits are given once the file has the target's name; where that fails the saved
        // file stays private (0600), at most once, at the failing chmod.
        int privateSaves = 0;
        auto saved = [&] {
            EXPECT_TRUE(ReadAll(target) == expected) << "a save that succeeded wrote wrong data";
            const unsigned mode = ModeOf(target);
            if (mode == 0600u)
                ++privateSaves;
            else
                EXPECT_EQ(mode, c.present ? 0640u : 0644u);
            ::chmod(target.c_str(), 0640);
            EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});
        };
        // One failing call per run: the calls that clean up after it must still work.
        int tried = ExpectFailuresLeaveFileIntact(target, op, {dir.str()}, saved);
        EXPECT_GT(tried, 5);
        EXPECT_LE(privateSaves, 1);
    }
}

// With a staging folder, no new file ever shows in the target's folder: it is made (and, when
// unnamed, named) in the staging folder and renamed from there. Every native call failed in
// turn leaves both folders as they were.
TEST(SafeSaveStaging, TheTargetsFolderNeverListsTheNewFile) {
    const Bytes oldData = Pattern(6000), newData = Pattern(9000);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
        ScopedDir dir;
        const std::string folder = dir / "target";
        const std::string staging = dir / "staging";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(staging.c_str(), 0700), 0);
        const std::string target = folder + "/doc.bin";
        WriteAll(target, oldData);
        {
            FaultyIo io;
            io.refuseUnnamed = !unnamed;
            SafeSave save;
            save.UseIo(&io);
            save.SetStagingFolder(staging);
            ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kUnnamed), 0u);
            ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
            EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"doc.bin"});
            EXPECT_EQ(ListFolder(staging).size(), unnamed ? 0u : 1u);
            ASSERT_EQ(save.Commit(), 0u);
        }
        EXPECT_EQ(ReadAll(target), newData);
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"doc.bin"});
        EXPECT_TRUE(ListFolder(staging).empty());

        WriteAll(target, oldData);
        auto op = [&]() -> ResultCode {
            SafeSave save;
            save.SetStagingFolder(staging);
            OSTX_TRY(save.Begin(target.c_str(), SafeSave::kUnnamed));
            OSTX_TRY(save.File()->Write(unsigned(newData.size()), newData.data()));
            return save.Commit();
        };
        FailEachCallOptions options;
        options.configure = [&](FaultyIo& layer) { layer.refuseUnnamed = !unnamed; };
        const int tried = ExpectFailuresLeaveFileIntact(
            target, op, {folder, staging}, [&] { EXPECT_EQ(ReadAll(target), newData); }, options);
        EXPECT_GT(tried, 5);
    }
    // A staging folder that is not there is not used: the save goes beside the target.
    ScopedDir dir;
    const std::string target = dir / "doc.bin";
    SafeSave save;
    save.SetStagingFolder(dir / "missing");
    ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kEmpty), 0u);
    ASSERT_EQ(save.File()->Write(3, "abc"), 0u);
    ASSERT_EQ(save.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), (Bytes{'a', 'b', 'c'}));
}

// An unnamed save has no entry in the folder until it commits (a process killed while writing
// leaves nothing); where the file system has no unnamed files it writes a named new file.
TEST_F(SafeSaveTest, UnnamedNewFileAppearsOnlyAtCommit) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "no unnamed files" : "unnamed files");
        FaultyIo io;
        io.refuseUnnamed = refuse;
        SafeSave save;
        save.UseIo(&io);
        ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kUnnamed), 0u);
        ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
        ASSERT_EQ(save.File()->FlushBuffer(), 0u);
        EXPECT_EQ(ListFolder(dir.str()).size(), refuse ? 2u : 1u);
        EXPECT_EQ(ReadAll(target), oldData);
        ASSERT_EQ(save.Commit(), 0u);
        EXPECT_EQ(ReadAll(target), newData);
        EXPECT_EQ(ModeOf(target), 0640u);
        EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});
        WriteAll(target, oldData);
    }
    // Dropped before the commit: nothing was ever named.
    {
        SafeSave save;
        ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kUnnamed), 0u);
        ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
    }
    EXPECT_EQ(ReadAll(target), oldData);
    EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});
}

// A signal that ends the program while the new file has a name beside the target (written
// under a name, or named at the commit and not yet renamed) takes that name with it: nothing
// is left beside the target but the target, old or new. Each case runs in a child process
// with the program's signal cleanup installed; the I/O layer raises the signal at one call.
TEST_F(SafeSaveTest, SignalLeavesNoNewFileBesideTheTarget) {
    struct RaisingIo : VFileIo {
        std::string at;
        int sig = 0;
        bool refuseUnnamed = false;
        void Hit(const char* op) {
            if (at == op)
                ::raise(sig);
        }
        size_t Write(const void* data, size_t count, FILE* f) override {
            Hit("write");
            return VFileIo::Write(data, count, f);
        }
        int OpenUnnamed(const char* folder) override {
            if (refuseUnnamed) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return VFileIo::OpenUnnamed(folder);
        }
        int Link(FILE* f, const char* path) override {
            const int rc = VFileIo::Link(f, path);
            Hit("link"); // just named
            return rc;
        }
        int Chmod(const char* path, unsigned mode) override {
            Hit("chmod"); // renamed, its bits not yet given
            return VFileIo::Chmod(path, mode);
        }
        int Rename(const char* from, const char* to) override {
            Hit("rename");
            return VFileIo::Rename(from, to);
        }
    };
    struct Case {
        SafeSave::BeginMode mode;
        bool refuseUnnamed;
        const char* at;
        int sig;
        bool replaced; // whether the target holds the new data afterwards
    };
    const Case cases[] = {
        {SafeSave::kUnnamed, false, "link", SIGTERM, false},
        {SafeSave::kUnnamed, false, "chmod", SIGINT, true}, // the bits come after the rename
        {SafeSave::kUnnamed, false, "rename", SIGHUP, true},
        {SafeSave::kUnnamed, false, "write", SIGTERM, false},
        {SafeSave::kUnnamed, true, "write", SIGHUP, false},
        {SafeSave::kUnnamed, true, "chmod", SIGTERM, true},
        {SafeSave::kEmpty, false, "write", SIGINT, false},
        {SafeSave::kEmpty, false, "chmod", SIGHUP, true},
        {SafeSave::kCopyOld, false, "chmod", SIGTERM, true},
        {SafeSave::kCopyOld, false, "rename", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " mode " + std::to_string(c.mode) +
                     (c.refuseUnnamed ? " without unnamed files" : ""));
        ScopedDir folder; // one per case: what one case leaves cannot fail another
        const std::string target = folder / "doc.bin";
        WriteAll(target, oldData);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                ::signal(sig, SIG_DFL);
            if (ScratchInstallSignalCleanup() != 0)
                ::_exit(3);
            RaisingIo io;
            io.at = c.at;
            io.sig = c.sig;
            io.refuseUnnamed = c.refuseUnnamed;
            SafeSave save;
            save.UseIo(&io);
            ResultCode rc = save.Begin(target.c_str(), c.mode);
            if (rc == 0)
                rc = save.File()->Write(unsigned(newData.size()), newData.data());
            if (rc == 0)
                rc = save.Commit();
            ::_exit(rc == 0 ? 0 : 4); // the signal should have ended the process before this
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.sig);
        Bytes saved = newData; // over the old content's start, when the save began from it
        if (c.mode == SafeSave::kCopyOld)
            saved.insert(saved.end(), oldData.begin() + long(newData.size()), oldData.end());
        EXPECT_EQ(ReadAll(target), c.replaced ? saved : oldData);
        EXPECT_EQ(ListFolder(folder.str()), std::vector<std::string>{"doc.bin"});
    }
}

// The files waiting for their commit are registered for removal on a signal; when no room is
// left for another, the save fails before anything is named, rather than leave a name the
// cleanup would not know.
TEST_F(SafeSaveTest, NoRoomForTheSignalCleanupFailsTheSave) {
    std::vector<std::string> others;
    for (int i = 0;; ++i) {
        std::string name = dir / ("pending" + std::to_string(i));
        if (ScratchUnlinkOnSignal(name.c_str(), true) != 0)
            break;
        others.push_back(name);
        ASSERT_LT(i, 1000);
    }
    EXPECT_EQ(others.size(), 32u);
    {
        SafeSave save;
        EXPECT_EQ(save.Begin(target.c_str()), kErrNoRoom);
    }
    {
        SafeSave save;
        ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kUnnamed), 0u);
        ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
        EXPECT_EQ(save.Commit(), kErrNoRoom);
    }
    EXPECT_EQ(ReadAll(target), oldData);
    EXPECT_EQ(ListFolder(dir.str()), std::vector<std::string>{"doc.bin"});

    ASSERT_EQ(ScratchUnlinkOnSignal(others.back().c_str(), false), 0u);
    SafeSave save;
    ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kUnnamed), 0u);
    ASSERT_EQ(save.File()->Write(unsigned(newData.size()), newData.data()), 0u);
    EXPECT_EQ(save.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), newData);
    for (const std::string& name : others)
        ASSERT_EQ(ScratchUnlinkOnSignal(name.c_str(), false), 0u);
    // Every slot is free again: the save's own registrations were dropped.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(ScratchUnlinkOnSignal((dir / ("again" + std::to_string(i))).c_str(), true), 0u)
            << i;
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(ScratchUnlinkOnSignal((dir / ("again" + std::to_string(i))).c_str(), false), 0u);
}

// Where the file system shares blocks the reflink is the copy; where it cannot, the bytes are
// copied instead.
TEST(SafeSaveFaults, CopyOldWithAndWithoutReflink) {
    ScopedDir dir;
    const std::string target = dir / "doc.bin";
    const Bytes oldData = Pattern(5000);
    // Stands in for a file system with reflinks: the clone copies the bytes itself.
    struct CloningIo : FaultyIo {
        int Clone(int to, int from) override {
            char buffer[4096];
            ssize_t n;
            off_t at = 0;
            while ((n = ::pread(from, buffer, sizeof buffer, at)) > 0) {
                if (::pwrite(to, buffer, size_t(n), at) != n)
                    return -1;
                at += n;
            }
            ++clones;
            return n == 0 ? 0 : -1;
        }
        int clones = 0;
    };
    for (bool reflink : {true, false}) {
        SCOPED_TRACE(reflink ? "reflink" : "copy");
        WriteAll(target, oldData);
        CloningIo cloning;
        FaultyIo plain;
        plain.failClone = true;
        SafeSave save;
        save.UseIo(reflink ? static_cast<VFileIo*>(&cloning) : &plain);
        ASSERT_EQ(save.Begin(target.c_str(), SafeSave::kCopyOld), 0u);
        unsigned size = 0;
        ASSERT_EQ(save.File()->GetFileSize(&size), 0u);
        EXPECT_EQ(size, oldData.size());
        ASSERT_EQ(save.File()->Seek(0u), 0u);
        ASSERT_EQ(save.File()->Write(2, "AB"), 0u);
        ASSERT_EQ(save.Commit(), 0u);
        Bytes expected = oldData;
        expected[0] = 'A';
        expected[1] = 'B';
        EXPECT_TRUE(ReadAll(target) == expected);
        EXPECT_EQ(cloning.clones, reflink ? 1 : 0);
    }
}

/// Points the scratch root (and so the records of saves) at a folder for one scope.
struct RootScope {
    explicit RootScope(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~RootScope() { ScratchSetRoot(nullptr); }
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;
};

std::vector<std::string> RecordsIn(const std::string& root) {
    const std::string folder = root + "/" + kScratchRecordsName;
    return fs::exists(folder) ? ListFolder(folder) : std::vector<std::string>{};
}

// A process killed at any native call of a save leaves the target whole (old or new), and any
// new file beside it private (0600); the next start's sweep, or the next save of the same
// file, removes that file and its record. One test per way of beginning, each a few seconds.
void KillEachCallOfASave(SafeSave::BeginMode mode, bool present) {
    const Bytes oldData = Pattern(20000);
    const Bytes newData = Pattern(12000);
    const struct {
        SafeSave::BeginMode mode;
        bool present;
    } c{mode, present};
    {
        ScopedDir dir;
        const std::string root = dir / "scratch";
        const std::string folder = dir / "out";
        fs::create_directory(folder);
        const std::string target = folder + "/doc.bin";
        Bytes expected = newData;
        if (c.mode == SafeSave::kCopyOld)
            expected.insert(expected.end(), oldData.begin() + long(newData.size()), oldData.end());
        RootScope scope(root);
        int leftovers = 0, sweeps = 0, saves = 0;
        auto setup = [&] {
            std::error_code ec;
            fs::remove(target, ec);
            if (c.present) {
                WriteAll(target, oldData);
                ::chmod(target.c_str(), 0640);
            }
        };
        auto op = [&]() -> ResultCode {
            SafeSave save;
            OSTX_TRY(save.Begin(target.c_str(), c.mode));
            OSTX_TRY(save.File()->Write(unsigned(newData.size()), newData.data()));
            return save.Commit();
        };
        auto verify = [&](int call) {
            const bool there = fs::exists(target);
            if (there) {
                const Bytes now = ReadAll(target);
                EXPECT_TRUE(now == expected || (c.present && now == oldData))
                    << "the target is neither the old file nor the new one";
            } else {
                EXPECT_FALSE(c.present) << "the target went";
            }
            const std::vector<std::string> beside = ListFolder(folder);
            for (const std::string& name : beside) {
                if (name == "doc.bin")
                    continue;
                ++leftovers;
                EXPECT_EQ(ModeOf(folder + "/" + name), 0600u) << name << " readable by others";
            }
            if (call != 0 && call % 2 == 0) {
                ++sweeps;
                EXPECT_EQ(ScratchRemoveAbandonedFolders(), 0u);
            } else {
                // The next save of the same file, finished this time.
                ++saves;
                SafeSave again;
                ASSERT_EQ(again.Begin(target.c_str()), 0u);
                ASSERT_EQ(again.File()->Write(3, "end"), 0u);
                ASSERT_EQ(again.Commit(), 0u);
            }
            const std::vector<std::string> only =
                fs::exists(target) ? std::vector<std::string>{"doc.bin"} : std::vector<std::string>{};
            EXPECT_EQ(ListFolder(folder), only);
            EXPECT_TRUE(RecordsIn(root).empty()) << "records left";
        };
        const int kills = testsupport::KillAtEachCall(setup, op, verify);
        EXPECT_GT(kills, 12);
        EXPECT_GT(leftovers, 0) << "no kill left a new file: the removal went untested";
        EXPECT_GT(sweeps, 0);
        EXPECT_GT(saves, 0);
    }
}

TEST(SafeSaveKills, KillAtEachCallOfANewFileSave) {
    KillEachCallOfASave(SafeSave::kEmpty, true);
}
TEST(SafeSaveKills, KillAtEachCallOfASaveOfANewTarget) {
    KillEachCallOfASave(SafeSave::kEmpty, false);
}
TEST(SafeSaveKills, KillAtEachCallOfAnUnnamedSave) {
    KillEachCallOfASave(SafeSave::kUnnamed, true);
}
TEST(SafeSaveKills, KillAtEachCallOfASaveFromTheOldContent) {
    KillEachCallOfASave(SafeSave::kCopyOld, true);
}

// The sweep removes only what a record proves is a save's own new file: a live save's file, a
// file of that name without a record, one whose inode or mode differs from what the record
// says, stay.
TEST(SafeSaveKills, SweepRemovesOnlyWhatARecordProves) {
    ScopedDir dir;
    const std::string root = dir / "scratch";
    RootScope scope(root);
    const std::string target = dir / "doc.bin";
    WriteAll(target, Bytes{'o', 'l', 'd'});

    SafeSave live;
    ASSERT_EQ(live.Begin(target.c_str()), 0u);
    ASSERT_EQ(live.File()->Write(3, "new"), 0u);
    ASSERT_EQ(RecordsIn(root).size(), 1u);

    std::string records;
    ASSERT_EQ(ScratchGetRecordsFolder(&records), 0u);
    struct Stray {
        const char* name;
        unsigned mode;
        const char* record; // null: no record; "%s" is the file's path
        bool removed;
    } strays[] = {
        {".doc.bin.0000abcd", 0600, nullptr, false},
        {".doc.bin.1111abcd", 0600, "safe save 1\n%s\n", true},
        {".doc.bin.2222abcd", 0600, "safe save 1\n%s\nat 1 2\n", false},
        {".doc.bin.3333abcd", 0644, "safe save 1\n%s\n", false},
        {"doc.bin.4444abcd", 0600, "safe save 1\n%s\n", false},
        {".doc.bin.5555abcd", 0600, "other 1\n%s\n", false},
        {".doc.bin.6666abcd", 0600, "", false}, // a record cut short before its path
    };
    int n = 0;
    for (const Stray& s : strays) {
        const std::string path = dir / s.name;
        WriteAll(path, Bytes{'x'});
        ::chmod(path.c_str(), s.mode);
        if (s.record != nullptr) {
            char text[512];
            std::snprintf(text, sizeof text, s.record, path.c_str());
            const std::string text2 = text;
            WriteAll(records + "/save-test" + std::to_string(n++), Bytes(text2.begin(), text2.end()));
        }
    }
    unsigned removed = 0;
    ASSERT_EQ(SafeSaveRemoveLeftovers(&removed), 0u);
    EXPECT_EQ(removed, 1u);
    for (const Stray& s : strays)
        EXPECT_EQ(fs::exists(dir / s.name), !s.removed) << s.name;
    // Records that proved nothing are gone too; the live one stays.
    EXPECT_EQ(RecordsIn(root).size(), 1u);
    ASSERT_EQ(live.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(RecordsIn(root).empty());
}

} // namespace

} // namespace test_safe_save
