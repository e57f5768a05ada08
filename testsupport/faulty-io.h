// The native I/O layer under VFile (VFileIo), with failures on demand, and the harness that
// fails each call of an operation in turn.
//
// Every save path is tested the same way: run the operation with native call N failing, for
// N = 1, 2, ... until the operation no longer reaches call N; after each run, the original
// file must be byte-identical (or the operation must have succeeded) and no stray file may be
// left behind:
//
//     testsupport::ExpectFailuresLeaveFileIntact(path, [&] { return SaveDocument(path); });
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/vfile.h"

namespace testsupport {

/// The C library with faults on demand, and counts of what went through it.
///
/// `failAt` = N makes the Nth failable call fail (counting from 1; 0 never); with
/// `persistent`, every call from the Nth on fails, as on a disk that stays full, except those
/// that work there too (removing, stat, locking, reading, seeking), so that clean-up is still
/// possible. Every call
/// of VFileIo is failable except Error, Eof and ClearError (which only report). Calls that
/// release something (Close, CloseFd) release it and then report the failure, as close(2)
/// does. The other knobs fail one kind of call. Sync and SyncFd that do not fail report
/// success without waiting for the disk (nothing a test reads can tell the difference).
class FaultyIo : public VFileIo {
public:
    // Fail-at-N.
    int failAt = 0;
    bool persistent = false;
    /// Ends the process with SIGKILL just before the Nth failable call (0 never): a crash at
    /// that point, for a child process (KillAtEachCall).
    int killAt = 0;
    int calls = 0;         ///< failable calls made so far
    bool injected = false; ///< whether a failure was injected since the last Reset
    std::string failedOp;  ///< the name of the call that failed first

    // Single kinds of failure.
    int failWritesAfter = -1; ///< writes that succeed before every later one fails; -1 never
    int writeErrno = ENOSPC;
    bool refuseReadWriteOpen = false; ///< as for a file without write permission
    bool failSync = false;
    bool failRename = false;
    bool refuseUnnamed = false; ///< no O_TMPFILE, as on a file system without it (EOPNOTSUPP)
    bool failClone = false;     ///< no reflink (EOPNOTSUPP), as on most file systems
    /// The most one kernel copy (CopyRange) moves, as a kernel may stop short of the count.
    size_t copyRangePiece = 256 * 1024;
    int writes = 0;      ///< writes and kernel copies made so far
    int copyRanges = 0;  ///< kernel copies asked for so far
    std::vector<size_t> readSizes;

    /// Clears the counters and the injected state (the knobs stay).
    void Reset();

    FILE* Open(const char* path, const char* mode) override;
    int Close(FILE* f) override;
    size_t Read(void* buffer, size_t count, FILE* f) override;
    size_t Write(const void* data, size_t count, FILE* f) override;
    long ReadAt(void* buffer, size_t count, long offset, FILE* f) override;
    long WriteAt(const void* data, size_t count, long offset, FILE* f) override;
    /// Counts as a write (failWritesAfter) and as a failable call.
    long CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset, size_t count) override;
    int Seek(FILE* f, long offset, int whence) override;
    long Tell(FILE* f) override;
    int Flush(FILE* f) override;
    int Truncate(FILE* f, long size) override;
    int Remove(const char* path) override;
    int Error(FILE* f) override;
    void ClearError(FILE* f) override;
    int Sync(FILE* f) override;
    int Stat(const char* path, struct stat* st) override;
    int Rename(const char* from, const char* to) override;
    int RenameNoReplace(const char* from, const char* to) override;
    int OpenFd(const char* path, int flags, unsigned mode) override;
    FILE* OpenStream(int fd, const char* mode) override;
    int Duplicate(int fd) override;
    int CloseFd(int fd) override;
    int SyncFd(int fd) override;
    int MakeTempFile(char* pattern) override;
    int OpenUnnamed(const char* folder) override;
    int MakeDir(const char* path, unsigned mode) override;
    char* MakeTempDir(char* pattern) override;
    int RemoveTree(const char* path) override;
    int LStat(const char* path, struct stat* st) override;
    int StatFs(const char* path, struct statvfs* st) override;
    int Clone(int to, int from) override;
    int Chmod(const char* path, unsigned mode) override;
    int Lock(int fd, int operation) override;
    int Unlink(const char* path) override;
    int Link(FILE* f, const char* path) override;
    int ListDir(const char* path, void (*onEntry)(const char* name, void* context),
                void* context) override;
    int RemoveDir(const char* path) override;

protected:
    /// Counts a failable call; true (with errno set) when this one is to fail.
    bool Fail(const char* op, int err = EIO);

private:
    std::map<FILE*, bool> m_streamErrors; // streams whose read or write was made to fail
};

/// Puts an I/O layer under every VFile for one scope, and always takes it away again (also
/// when an assertion leaves the scope early).
class IoScope {
public:
    explicit IoScope(VFileIo* io) { VFile::SetIo(io); }
    ~IoScope() { VFile::SetIo(nullptr); }
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;
};

/// The C library, with a count of the calls that open a file by its name (streams and
/// descriptors alike).
struct OpenCountingIo : VFileIo {
    int opens = 0;
    FILE* Open(const char* path, const char* mode) override {
        ++opens;
        return VFileIo::Open(path, mode);
    }
    int OpenFd(const char* path, int flags, unsigned mode) override {
        ++opens;
        return VFileIo::OpenFd(path, flags, mode);
    }
};

struct FailEachCallOptions {
    bool persistent = false; ///< keep failing after the first failure (a disk that stays full)
    int maxCalls = 20000;    ///< a bound on the loop, far above any real operation
    /// Sets knobs of the layer before each run (a file system without O_TMPFILE, say).
    std::function<void(FaultyIo&)> configure;
};

/// Runs `op` once per failure point: before each run `setup` restores the starting state,
/// then `op` runs with call N of the I/O layer failing (N = 1, 2, ...), and `verify` sees the
/// call number and what `op` returned. The loop ends with the first run that makes fewer than
/// N calls; that run must succeed (a test failure otherwise). Returns the number of failure
/// points tried. `setup` and `verify` run over the C library whose fsync does not wait for the
/// disk (as FaultyIo's), since the loop repeats them hundreds of times.
int FailEachCall(const std::function<void()>& setup, const std::function<ResultCode()>& op,
                 const std::function<void(int call, ResultCode rc)>& verify,
                 FailEachCallOptions options = {});

/// A crash at each native call of `op`: for N = first, first + 1, ... `setup` restores the
/// starting state, then a child process runs `op` over a FaultyIo that kills it (SIGKILL) just
/// before call N, and `verify` sees N (0 for the last run, the one that finished before
/// reaching N). The loop also stops after N = last (a long operation is tried in several
/// ranges). The child's own exit status is not judged: an operation may fail without the kill.
/// Returns the number of kill points tried.
int KillAtEachCall(const std::function<void()>& setup, const std::function<ResultCode()>& op,
                   const std::function<void(int call)>& verify, int first = 1, int last = 5000);

/// FailEachCall over an operation that saves `path`: before each run the file gets its
/// original bytes back; after a failed run it must hold them still, and after any run the
/// folders in `watch` (default: the file's own folder) must list the same entries as before
/// (no stray temporary file). A run that reports success must leave a file that `saved`
/// accepts, if given. Returns the number of failure points tried.
int ExpectFailuresLeaveFileIntact(const std::string& path, const std::function<ResultCode()>& op,
                                  std::vector<std::string> watch = {},
                                  const std::function<void()>& saved = {},
                                  FailEachCallOptions options = {});

} // namespace testsupport
