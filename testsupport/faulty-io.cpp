// The fault-injecting I/O layer and the fail-at-each-call harness.
#include "testsupport/faulty-io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "testsupport/files.h"

namespace testsupport {

// Call this between runs, since failAt and killAt are compared with calls and failWritesAfter with
// writes, so stale counts would shift the next failure point. Stream errors are dropped too,
// because a later stream may get the same FILE* address.
void FaultyIo::Reset() {
    calls = 0;
    injected = false;
    failedOp.clear();
    writes = 0;
    copyRanges = 0;
    readSizes.clear();
    m_streamErrors.clear();
}

namespace {

// Calls that neither need room nor change what is stored: on a disk that stays full they still
// work, so a persistent failure spares them after the first (clean-up must stay possible).
bool WorksOnAFullDisk(const char* op) {
    // These names are matched with the op strings passed to Fail, so a string changed in one place
    // only loses its exemption without any error. "open" and "close" are not listed and keep
    // failing in persistent mode.
    static const char* const kOps[] = {"remove", "unlink", "removetree", "lstat", "stat",
                                       "statvfs", "flock", "closefd", "read", "seek", "tell",
                                       "listdir", "rmdir"};
    for (const char* name : kOps)
        if (std::strcmp(op, name) == 0)
            return true;
    return false;
}

// What a flush to the disk reports, without the wait for the disk. A test cannot tell whether
// the data reached the platters (the page cache serves every later read, also after the process
// is killed), but each fsync waits for the disk, and a loop that saves a file once per failure
// point spent most of its time there. A descriptor that is not open still fails (EBADF), as
// fsync would.
int PretendSync(int fd) {
    // F_GETFD only reads the descriptor's flags, so it tests that the descriptor is open without
    // touching the file, and it sets errno itself when it is not.
    return ::fcntl(fd, F_GETFD) == -1 ? -1 : 0;
}

// The C library as it is, but for that wait: the layer under the set-up and the checks of each
// run of the loops below, which open, save and close documents between the runs.
class NoDiskWaitIo : public VFileIo {
public:
    int Sync(FILE* f) override { return PretendSync(::fileno(f)); }
    int SyncFd(int fd) override { return PretendSync(fd); }
};

} // namespace

// With failAt = 3, calls 1 and 2 return false and call 3 returns true with errno set. Call 4 fails
// too only if persistent is set and its op is not one that works on a full disk.
bool FaultyIo::Fail(const char* op, int err) {
    ++calls;
    // SIGKILL cannot be caught, so no destructor or exit handler runs and stdio buffers are lost,
    // as in a real crash.
    if (killAt > 0 && calls == killAt)
        ::kill(::getpid(), SIGKILL);
    if (failAt <= 0 || calls < failAt)
        return false;
    if (calls > failAt && (!persistent || WorksOnAFullDisk(op)))
        return false;
    // In persistent mode several calls fail, and the trace should name the one that started it.
    if (!injected)
        failedOp = op;
    injected = true;
    // Set after the string assignment above, whose allocation could change errno.
    errno = err;
    return true;
}

FILE* FaultyIo::Open(const char* path, const char* mode) {
    // Modes such as "r+b" and "wb" are refused while "rb" passes. The refusal returns before Fail,
    // so it does not count as a failable call and leaves injected unset.
    if (refuseReadWriteOpen && (std::strchr(mode, '+') || std::strchr(mode, 'w'))) {
        errno = EACCES;
        return nullptr;
    }
    // A mode with 'w' creates or truncates the file, so it reports a full disk; other modes report
    // a device error.
    if (Fail("open", std::strchr(mode, 'w') ? ENOSPC : EIO))
        return nullptr;
    return VFileIo::Open(path, mode);
}

int FaultyIo::Close(FILE* f) {
    // The entry must go before the stream is closed, as the C library may hand the same address to
    // the next stream, which would then start with an error it never had.
    m_streamErrors.erase(f);
    // The stream is closed either way, as fclose does; only the result reports the failure
    // (data that fclose flushed may not have reached the disk).
    int rc = VFileIo::Close(f);
    // Counted after the real close, so a kill at this call finds the stream already flushed and
    // closed.
    if (Fail("close", ENOSPC))
        return EOF;
    return rc;
}

size_t FaultyIo::Read(void* buffer, size_t count, FILE* f) {
    // Recorded before the failure check, so readSizes also holds the sizes of reads that were made
    // to fail.
    readSizes.push_back(count);
    if (Fail("read")) {
        // A stream read returns a short count both at end of file and on an error, and a caller
        // tells them apart through Error, so the failure has to be remembered for this stream.
        m_streamErrors[f] = true;
        return 0;
    }
    return VFileIo::Read(buffer, count, f);
}

size_t FaultyIo::Write(const void* data, size_t count, FILE* f) {
    // With failWritesAfter = 2, writes 0 and 1 go through and each later one fails. At -1 the test
    // stops early and writes does not advance. A failure from here bypasses Fail, so neither calls
    // nor injected changes.
    if (failWritesAfter >= 0 && writes++ >= failWritesAfter) {
        errno = writeErrno;
        m_streamErrors[f] = true;
        return 0;
    }
    if (Fail("write", writeErrno)) {
        m_streamErrors[f] = true;
        return 0;
    }
    return VFileIo::Write(data, count, f);
}

long FaultyIo::ReadAt(void* buffer, size_t count, long offset, FILE* f) {
    readSizes.push_back(count);
    // Positioned calls report failure through -1 and errno, so no stream error is recorded for
    // them.
    if (Fail("read"))
        return -1;
    return VFileIo::ReadAt(buffer, count, offset, f);
}

long FaultyIo::WriteAt(const void* data, size_t count, long offset, FILE* f) {
    if (failWritesAfter >= 0 && writes++ >= failWritesAfter) {
        errno = writeErrno;
        return -1;
    }
    if (Fail("write", writeErrno))
        return -1;
    return VFileIo::WriteAt(data, count, offset, f);
}

long FaultyIo::CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset, size_t count) {
    ++copyRanges;
    if (failWritesAfter >= 0 && writes++ >= failWritesAfter) {
        errno = writeErrno;
        return -1;
    }
    if (Fail("copyrange", writeErrno))
        return -1;
    // Capping the count makes callers cope with partial copies: at the default piece of 262144
    // bytes, a copy of 1000000 bytes takes at least four calls.
    return VFileIo::CopyRange(from, fromOffset, to, toOffset, std::min(count, copyRangePiece));
}

int FaultyIo::Seek(FILE* f, long offset, int whence) {
    if (Fail("seek"))
        return -1;
    return VFileIo::Seek(f, offset, whence);
}

long FaultyIo::Tell(FILE* f) {
    if (Fail("tell"))
        return -1;
    return VFileIo::Tell(f);
}

int FaultyIo::Flush(FILE* f) {
    if (Fail("flush", ENOSPC)) {
        m_streamErrors[f] = true;
        return EOF;
    }
    return VFileIo::Flush(f);
}

int FaultyIo::Truncate(FILE* f, long size) {
    if (Fail("truncate", ENOSPC))
        return -1;
    return VFileIo::Truncate(f, size);
}

int FaultyIo::Remove(const char* path) {
    if (Fail("remove"))
        return -1;
    return VFileIo::Remove(path);
}

int FaultyIo::Error(FILE* f) {
    // An injected error is reported first, and otherwise the stream's real state is. This call is
    // not failable, so asking does not shift the numbering of the failure points.
    auto it = m_streamErrors.find(f);
    if (it != m_streamErrors.end() && it->second)
        return 1;
    return VFileIo::Error(f);
}

void FaultyIo::ClearError(FILE* f) {
    // Both records are cleared; if the injected one stayed, Error would go on reporting a failure
    // after the caller had cleared it.
    m_streamErrors.erase(f);
    VFileIo::ClearError(f);
}

int FaultyIo::Sync(FILE* f) {
    // This knob acts on streams only; SyncFd does not consult it.
    if (failSync) {
        errno = EIO;
        return -1;
    }
    if (Fail("sync"))
        return -1;
    return PretendSync(::fileno(f));
}

int FaultyIo::Stat(const char* path, struct stat* st) {
    if (Fail("stat"))
        return -1;
    return VFileIo::Stat(path, st);
}

int FaultyIo::Rename(const char* from, const char* to) {
    // EXDEV is what rename gives when the two paths lie on different file systems. The same knob
    // governs RenameNoReplace.
    if (failRename) {
        errno = EXDEV;
        return -1;
    }
    if (Fail("rename"))
        return -1;
    return VFileIo::Rename(from, to);
}
int FaultyIo::RenameNoReplace(const char* from, const char* to) {
    if (failRename) {
        errno = EXDEV;
        return -1;
    }
    if (Fail("renameNoReplace"))
        return -1;
    return VFileIo::RenameNoReplace(from, to);
}

int FaultyIo::OpenFd(const char* path, int flags, unsigned mode) {
    if (Fail("openfd", (flags & O_CREAT) != 0 ? ENOSPC : EIO))
        return -1;
    return VFileIo::OpenFd(path, flags, mode);
}

FILE* FaultyIo::OpenStream(int fd, const char* mode) {
    if (Fail("fdopen", ENOMEM))
        return nullptr;
    return VFileIo::OpenStream(fd, mode);
}

int FaultyIo::Duplicate(int fd) {
    if (Fail("dup", EMFILE))
        return -1;
    return VFileIo::Duplicate(fd);
}

int FaultyIo::CloseFd(int fd) {
    // The descriptor is released before the failure is reported, so a caller that closes it again
    // after an error would get EBADF or hit an unrelated descriptor that reused the number.
    int rc = VFileIo::CloseFd(fd);
    if (Fail("closefd"))
        return -1;
    return rc;
}

int FaultyIo::SyncFd(int fd) {
    if (Fail("syncfd"))
        return -1;
    return PretendSync(fd);
}

int FaultyIo::MakeTempFile(char* pattern) {
    if (Fail("mkstemp", ENOSPC))
        return -1;
    return VFileIo::MakeTempFile(pattern);
}

int FaultyIo::OpenUnnamed(const char* folder) {
    if (refuseUnnamed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (Fail("otmpfile", ENOSPC))
        return -1;
    return VFileIo::OpenUnnamed(folder);
}

int FaultyIo::MakeDir(const char* path, unsigned mode) {
    if (Fail("mkdir", ENOSPC))
        return -1;
    return VFileIo::MakeDir(path, mode);
}

char* FaultyIo::MakeTempDir(char* pattern) {
    if (Fail("mkdtemp", ENOSPC))
        return nullptr;
    return VFileIo::MakeTempDir(pattern);
}

int FaultyIo::RemoveTree(const char* path) {
    if (Fail("removetree"))
        return -1;
    return VFileIo::RemoveTree(path);
}

int FaultyIo::LStat(const char* path, struct stat* st) {
    if (Fail("lstat"))
        return -1;
    return VFileIo::LStat(path, st);
}

int FaultyIo::StatFs(const char* path, struct statvfs* st) {
    if (Fail("statvfs"))
        return -1;
    return VFileIo::StatFs(path, st);
}

int FaultyIo::Clone(int to, int from) {
    if (failClone) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (Fail("clone", ENOSPC))
        return -1;
    return VFileIo::Clone(to, from);
}

int FaultyIo::Chmod(const char* path, unsigned mode) {
    if (Fail("chmod"))
        return -1;
    return VFileIo::Chmod(path, mode);
}

int FaultyIo::Lock(int fd, int operation) {
    if (Fail("flock"))
        return -1;
    return VFileIo::Lock(fd, operation);
}

int FaultyIo::Unlink(const char* path) {
    if (Fail("unlink"))
        return -1;
    return VFileIo::Unlink(path);
}

int FaultyIo::ListDir(const char* path, void (*onEntry)(const char* name, void* context),
                      void* context) {
    if (Fail("listdir"))
        return -1;
    return VFileIo::ListDir(path, onEntry, context);
}

int FaultyIo::RemoveDir(const char* path) {
    if (Fail("rmdir"))
        return -1;
    return VFileIo::RemoveDir(path);
}

int FaultyIo::Link(FILE* f, const char* path) {
    if (Fail("link", ENOSPC))
        return -1;
    return VFileIo::Link(f, path);
}

int FailEachCall(const std::function<void()>& setup, const std::function<ResultCode()>& op,
                 const std::function<void(int call, ResultCode rc)>& verify,
                 FailEachCallOptions options) {
    // One layer serves all runs, and Reset leaves the knobs alone, so whatever configure sets
    // stays in force unless configure changes it again.
    FaultyIo io;
    io.persistent = options.persistent;
    NoDiskWaitIo between;
    int tried = 0;
    for (int n = 1; n <= options.maxCalls; ++n) {
        if (setup) {
            IoScope scope(&between);
            setup();
        }
        io.Reset();
        if (options.configure)
            options.configure(io);
        // Set after configure, so a failAt chosen there has no effect.
        io.failAt = n;
        ResultCode rc;
        {
            // The scope ends before verify runs, so the checks' own I/O is neither counted nor
            // failed.
            IoScope scope(&io);
            rc = op();
        }
        // If op makes five failable calls, runs 1 to 5 each inject a failure; run 6 ends with
        // calls at 5 and nothing injected, verify gets 0 as its call number, and the function
        // returns 5.
        if (!io.injected) {
            // The operation made fewer than n calls: this run had no failure and must succeed.
            EXPECT_EQ(rc, 0u) << "the run without an injected failure failed (" << n - 1
                              << " calls)";
            if (verify) {
                IoScope scope(&between);
                verify(0, rc);
            }
            return tried;
        }
        ++tried;
        // The trace is built after op has run, because failedOp is known only then.
        SCOPED_TRACE("failing call " + std::to_string(n) + " (" + io.failedOp + ")");
        if (verify) {
            IoScope scope(&between);
            verify(n, rc);
        }
        // A fatal assertion inside verify returns only from verify, so the loop has to look for it
        // here. Non-fatal failures let the remaining points run.
        if (::testing::Test::HasFatalFailure())
            return tried;
    }
    ADD_FAILURE() << "the operation still reached call " << options.maxCalls;
    return tried;
}

int KillAtEachCall(const std::function<void()>& setup, const std::function<ResultCode()>& op,
                   const std::function<void(int call)>& verify, int first, int last) {
    NoDiskWaitIo between;
    int tried = 0;
    // Starting below 1 would set killAt to 0, which means never, and the first child would run to
    // its end and stop the loop.
    for (int n = std::max(first, 1); n <= last; ++n) {
        if (setup) {
            IoScope scope(&between);
            setup();
        }
        // The child works on a copy of the parent's memory, so only what op does outside the
        // process, such as to files, is visible to verify.
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return tried;
        }
        // The child must never return into the test program. It leaves through _exit, which skips
        // exit handlers and does not write out stdio buffers inherited from the parent a second
        // time.
        if (child == 0) {
            FaultyIo io;
            io.killAt = n;
            VFile::SetIo(&io);
            (void)op();
            ::_exit(0); // reached the end before call n
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return tried;
        }
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        // Either op finished before call n or another signal ended the child. The second case is a
        // test failure, and both end the loop.
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
            if (verify) {
                IoScope scope(&between);
                verify(0);
            }
            return tried;
        }
        ++tried;
        SCOPED_TRACE("killed at call " + std::to_string(n));
        if (verify) {
            IoScope scope(&between);
            verify(n);
        }
        if (::testing::Test::HasFatalFailure())
            return tried;
    }
    // Reaching last is a normal end here, unlike maxCalls in FailEachCall.
    return tried;
}

int ExpectFailuresLeaveFileIntact(const std::string& path, const std::function<ResultCode()>& op,
                                  std::vector<std::string> watch,
                                  const std::function<void()>& saved, FailEachCallOptions options) {
    // The baseline is taken once, before the first run, so the file and the watched folders must
    // already be in their starting state.
    const std::vector<uint8_t> original = ReadAll(path);
    const bool existed = std::filesystem::exists(path);
    if (watch.empty())
        watch.push_back(std::filesystem::path(path).parent_path().string());
    std::vector<std::vector<std::string>> listings;
    for (const std::string& folder : watch)
        listings.push_back(ListTree(folder));
    // Only the file itself is restored. A stray entry left by one run stays and shows up in the
    // listings of later runs as well.
    auto setup = [&] {
        std::error_code ec;
        if (existed)
            WriteAll(path, original);
        else
            std::filesystem::remove(path, ec);
    };
    auto verify = [&](int call, ResultCode rc) {
        // A run with an injected failure may still return 0 when op recovers from it; the file may
        // then have changed, and saved judges it instead.
        if (rc != 0) {
            EXPECT_EQ(std::filesystem::exists(path), existed);
            EXPECT_TRUE(ReadAll(path) == original) << path << " changed by a failed operation";
        } else if (saved) {
            saved();
        }
        for (size_t i = 0; i < watch.size(); ++i) {
            std::vector<std::string> now = ListTree(watch[i]);
            // When the file did not exist before, a successful save rightly adds an entry, so the
            // listings are not compared in that case.
            if (existed || rc != 0) {
                EXPECT_EQ(now, listings[i]) << "entries left in " << watch[i] << " (call " << call
                                            << ", rc " << std::hex << rc << ")";
            }
        }
    };
    int tried = FailEachCall(setup, op, verify, options);
    // The last run normally succeeds and leaves the file changed, so the starting state is put
    // back for the caller.
    setup();
    return tried;
}

} // namespace testsupport
