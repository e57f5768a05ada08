#include "core/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/safe-save.h"
#include "core/vfile.h"

namespace {

VFileIo& Io() {
    return *VFile::GetIo();
}

// State of the layer, made on first use (no global constructors).
struct ScratchState {
    std::mutex lock;
    std::string root;        // set by ScratchSetRoot; empty = the default
    std::string processTemp; // made on first use
    pid_t processTempOwner = 0;
    int processTempLock = -1;
    std::map<std::string, int> held; // folders whose lock this process holds -> lock descriptor
};

ScratchState& State() {
    static ScratchState state;
    return state;
}

// What a signal handler may read: fixed storage, published by an atomic state. Each entry
// names its process, so that a child made by fork never removes its parent's folders.
enum SlotState : int { kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2 };
struct SignalSlot {
    std::atomic<int> state{kSlotFree};
    pid_t pid = 0;
    char path[PATH_MAX] = {};
};
constexpr int kSignalSlots = 32;
constinit SignalSlot g_signalSlots[kSignalSlots]; // folders, removed with what they hold
constinit SignalSlot g_fileSlots[kSignalSlots];   // single files, unlinked
constinit SignalSlot g_processTempSlot;

bool FillSlot(SignalSlot& slot, const char* path) {
    int expected = kSlotFree;
    if (!slot.state.compare_exchange_strong(expected, kSlotBusy))
        return false;
    slot.pid = ::getpid();
    std::strncpy(slot.path, path, sizeof slot.path - 1);
    slot.path[sizeof slot.path - 1] = '\0';
    slot.state.store(kSlotReady, std::memory_order_release);
    return true;
}

void ClearSlot(SignalSlot& slot) {
    int expected = kSlotReady;
    if (slot.state.compare_exchange_strong(expected, kSlotBusy))
        slot.state.store(kSlotFree, std::memory_order_release);
}

bool SlotNames(const SignalSlot& slot, const char* path, pid_t pid) {
    return slot.state.load(std::memory_order_acquire) == kSlotReady && slot.pid == pid &&
           std::strcmp(slot.path, path) == 0;
}

void RemoveSlotFolder(const SignalSlot& slot, pid_t pid) {
    if (slot.state.load(std::memory_order_acquire) == kSlotReady && slot.pid == pid)
        (void)VFileIo::RemoveTreeDirect(slot.path); // nothing more a dying process can do
}

void CleanupOnSignal(int sig) {
    const int savedErrno = errno;
    const pid_t me = ::getpid();
    for (const SignalSlot& slot : g_fileSlots)
        if (slot.state.load(std::memory_order_acquire) == kSlotReady && slot.pid == me)
            (void)::unlink(slot.path); // already gone is as good
    RemoveSlotFolder(g_processTempSlot, me);
    for (const SignalSlot& slot : g_signalSlots)
        RemoveSlotFolder(slot, me);
    // End the process the way the signal would have: with the default action, delivered as
    // soon as this handler returns (the signal is blocked until then).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

bool ValidComponent(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string DefaultRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/ostrane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/ostrane";
    return "/tmp/ostrane-" + std::to_string(::getuid());
}

// A folder that we may use: a real directory (not a link to one) owned by this user.
bool IsOwnDirectory(const std::string& path) {
    struct stat st {};
    return Io().LStat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return Io().LStat(path.c_str(), &st) == 0;
}

// mkdir -p; the folders it makes get mode 0700.
ResultCode MakeFolders(const std::string& path) {
    if (path.empty())
        return kErrBadArgument;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (Io().MakeDir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return ErrnoToResult(errno, kErrFileCannotCreate);
    }
    struct stat st {};
    if (Io().Stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kErrFileCannotCreate;
    return 0;
}

// The folder vanished under us (a sweep took it before its lock was taken): start again.
constexpr ResultCode kVanished = 0xFFFFFFFFu;

// Takes the lock of `folder` (creating its lock file). Another process's sweep holds a
// folder's lock for a moment while it judges (and perhaps removes) it, so a lock that is taken
// is tried again for a short while before the folder counts as held by a live owner. A sweep
// that removed the folder between our open and our flock leaves us holding a lock on a file
// that is no longer there; that is seen by comparing the descriptor with the name, and
// reported as kVanished.
ResultCode TakeLock(const std::string& folder, int* out) {
    const std::string lockPath = folder + "/" + kScratchLockName;
    int fd = Io().OpenFd(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == ENOENT ? kVanished : ErrnoToResult(errno, kErrFileCannotCreate);
    constexpr int kTries = 50;        // about a quarter of a second in all
    constexpr long kPauseNs = 5000000; // 5 ms
    for (int tries = 1;; ++tries) {
        if (Io().Lock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int err = errno;
        if (err != EWOULDBLOCK || tries == kTries) {
            (void)Io().CloseFd(fd); // only opened
            return err == EWOULDBLOCK ? kErrFileAlreadyOpen : kErrFileNative;
        }
        struct timespec pause {0, kPauseNs};
        ::nanosleep(&pause, nullptr);
    }
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd, &mine) != 0 || Io().LStat(lockPath.c_str(), &named) != 0) {
        const int err = errno;
        (void)Io().CloseFd(fd); // only opened and locked
        return err == ENOENT ? kVanished : kErrFileNative;
    }
    if (mine.st_nlink == 0 || named.st_ino != mine.st_ino || named.st_dev != mine.st_dev) {
        (void)Io().CloseFd(fd); // a lock on nothing
        return kVanished;
    }
    *out = fd;
    return 0;
}

constexpr int kLockAttempts = 4;

// Locks a folder that exists and is ours, and records it as held (a folder held before and
// removed behind our back gives up its old descriptor). kVanished: made again by the caller.
ResultCode HoldFolder(ScratchState& s, std::string& folder, std::string* out) {
    int fd = -1;
    OSTX_TRY(TakeLock(folder, &fd));
    auto old = s.held.find(folder);
    if (old != s.held.end())
        (void)Io().CloseFd(old->second);
    s.held[folder] = fd;
    *out = std::move(folder);
    return 0;
}

void RemoveProcessTemp() {
    // Runs at exit: whatever temporary files were left open go with the folder.
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.processTemp.empty() && s.processTempOwner == ::getpid())
        (void)Io().RemoveTree(s.processTemp.c_str()); // the process is ending: nobody to tell
    ClearSlot(g_processTempSlot);
    s.processTemp.clear();
}

// Makes the process folder: under the root, where the start-up sweep finds it if this process
// is killed; under $TMPDIR when the root cannot be made.
ResultCode MakeProcessTemp(ScratchState& s) {
    const std::string root = s.root.empty() ? DefaultRoot() : s.root;
    std::string pattern;
    if (MakeFolders(root) == 0) {
        pattern = root + "/proc-XXXXXX";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        pattern = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
        pattern += "/ostrane-XXXXXX";
    }
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        std::string folder = pattern;
        if (Io().MakeTempDir(folder.data()) == nullptr)
            return ErrnoToResult(errno, kErrFileCannotCreate);
        int fd = -1;
        ResultCode rc = TakeLock(folder, &fd);
        if (rc != 0) {
            (void)Io().RemoveTree(folder.c_str()); // ours and empty; the lock failure counts
            if (rc == kVanished)
                continue;
            return rc;
        }
        if (s.processTempLock >= 0 && s.processTempOwner == ::getpid())
            (void)Io().CloseFd(s.processTempLock); // the old folder is gone
        s.processTemp = folder;
        s.processTempOwner = ::getpid();
        s.processTempLock = fd;
        ClearSlot(g_processTempSlot);
        FillSlot(g_processTempSlot, folder.c_str());
        return 0;
    }
    return kErrFileCannotCreate;
}

ResultCode CheckTempArgs(const char* prefix, std::string* path) {
    if (path == nullptr || prefix == nullptr || std::strchr(prefix, '/') != nullptr)
        return kErrBadArgument;
    return 0;
}

} // namespace

std::string ScratchGetRoot() {
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.root.empty() ? DefaultRoot() : s.root;
}

void ScratchSetRoot(const char* root) {
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.root = root != nullptr ? root : "";
    while (s.root.size() > 1 && s.root.back() == '/')
        s.root.pop_back();
}

ResultCode ScratchCreateFolder(const char* name, std::string* path) {
    if (path == nullptr || !ValidComponent(name))
        return kErrBadArgument;
    const std::string root = ScratchGetRoot();
    OSTX_TRY(MakeFolders(root));
    std::string folder = root + "/" + name;
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.held.count(folder) != 0 && IsOwnDirectory(folder)) {
        // Ours already: reused as it stands, but private again.
        if (Io().Chmod(folder.c_str(), 0700) != 0)
            return kErrFileNative;
        *path = std::move(folder);
        return 0;
    }
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (Io().MakeDir(folder.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return ErrnoToResult(errno, kErrFileCannotCreate);
            // A suspended document's folder is reused as it stands.
            if (!IsOwnDirectory(folder))
                return kErrFileCannotCreate;
            if (Io().Chmod(folder.c_str(), 0700) != 0)
                return kErrFileNative;
        }
        const ResultCode rc = HoldFolder(s, folder, path);
        if (rc != kVanished)
            return rc;
    }
    return kErrFileCannotCreate;
}

ResultCode ScratchCreateFolderAt(const char* path, std::string* out) {
    if (path == nullptr || out == nullptr || path[0] != '/')
        return kErrBadArgument;
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        return kErrBadArgument;
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.held.count(folder) != 0 && IsOwnDirectory(folder))
        return kErrFileAlreadyOpen;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (Io().MakeDir(folder.c_str(), 0700) != 0) {
            if (errno == ENOENT) {
                // Missing folders on the way; the last one is made (and judged) below.
                const size_t slash = folder.rfind('/');
                if (slash != 0)
                    OSTX_TRY(MakeFolders(folder.substr(0, slash)));
                if (Io().MakeDir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                    return ErrnoToResult(errno, kErrFileCannotCreate);
            } else if (errno != EEXIST) {
                return ErrnoToResult(errno, kErrFileCannotCreate);
            }
        }
        // Judged after making it too: the mode asked of mkdir passes through the umask.
        if (!IsOwnDirectory(folder))
            return kErrFileCannotCreate;
        if (Io().Chmod(folder.c_str(), 0700) != 0)
            return kErrFileNative;
        const ResultCode rc = HoldFolder(s, folder, out);
        if (rc != kVanished)
            return rc;
    }
    return kErrFileCannotCreate;
}

ResultCode ScratchCreateUniqueFolder(const char* prefix, std::string* path) {
    if (path == nullptr || prefix == nullptr || std::strchr(prefix, '/') != nullptr)
        return kErrBadArgument;
    const std::string root = ScratchGetRoot();
    OSTX_TRY(MakeFolders(root));
    const std::string pattern = root + "/" + prefix + "XXXXXX";
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        std::string folder = pattern;
        if (Io().MakeTempDir(folder.data()) == nullptr) // mode 0700
            return ErrnoToResult(errno, kErrFileCannotCreate);
        int fd = -1;
        ResultCode rc = TakeLock(folder, &fd);
        if (rc != 0) {
            // The name is ours alone, so what is left of the folder is ours to remove; the
            // lock's failure is the one to report.
            (void)Io().RemoveTree(folder.c_str());
            if (rc == kVanished)
                continue;
            return rc;
        }
        s.held[folder] = fd;
        *path = std::move(folder);
        return 0;
    }
    return kErrFileCannotCreate;
}

ResultCode ScratchReleaseFolder(const char* path) {
    if (path == nullptr)
        return kErrBadArgument;
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.held.find(path);
    if (it == s.held.end())
        return 0;
    // Closing the descriptor drops the flock; a close failure cannot keep it.
    (void)Io().CloseFd(it->second);
    s.held.erase(it);
    return 0;
}

ResultCode ScratchRemoveFolder(const char* path) {
    if (path == nullptr || path[0] == '\0' || std::strcmp(path, "/") == 0)
        return kErrBadArgument;
    struct stat st {};
    if (Io().LStat(path, &st) != 0) {
        if (errno != ENOENT)
            return kErrFileNative;
    } else {
        if (!S_ISDIR(st.st_mode))
            return kErrBadArgument;
        // Removed while still locked, so that no sweep and no other owner takes it meanwhile.
        if (Io().RemoveTree(path) != 0)
            return kErrFileNative;
    }
    (void)ScratchRemoveOnSignal(path, false); // dropping never fails for a valid path
    return ScratchReleaseFolder(path);
}

ResultCode ScratchMarkKept(const char* path, bool kept) {
    if (path == nullptr)
        return kErrBadArgument;
    struct stat st {};
    if (Io().LStat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kErrBadArgument : kErrFileNative;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return kErrBadArgument;
    const std::string mark = std::string(path) + "/" + kScratchKeptName;
    if (kept) {
        int fd = Io().OpenFd(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
        if (fd < 0)
            return ErrnoToResult(errno, kErrFileCannotCreate);
        if (Io().CloseFd(fd) != 0)
            return ErrnoToResult(errno, kErrFileNative);
    } else if (Io().Unlink(mark.c_str()) != 0 && errno != ENOENT) {
        return kErrFileNative;
    }
    // The mark matters after a crash, so the folder entry itself must reach the disk.
    int dir = Io().OpenFd(path, O_RDONLY | O_DIRECTORY, 0);
    if (dir < 0)
        return kErrFileNative;
    ResultCode rc = Io().SyncFd(dir) != 0 ? ErrnoToResult(errno, kErrFileNative) : 0;
    (void)Io().CloseFd(dir); // read-only descriptor: its close cannot lose data
    return rc;
}

bool ScratchIsKept(const char* path) {
    return path != nullptr && Exists(std::string(path) + "/" + kScratchKeptName);
}

bool ScratchFolderIsHeld(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return false;
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    {
        ScratchState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.held.count(folder) != 0 || folder == s.processTemp)
            return true;
    }
    // Opened without O_CREAT: probing must not make a lock file in a folder that had none.
    const std::string lockPath = folder + "/" + kScratchLockName;
    const int fd = Io().OpenFd(lockPath.c_str(), O_RDWR | O_NOFOLLOW, 0);
    if (fd < 0)
        return false;
    const bool held = Io().Lock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    (void)Io().CloseFd(fd); // drops the probe's lock, if it took one
    return held;
}

namespace {

enum class Mark { kAbsent, kKept, kUnknown };

// For the sweep, a mark that cannot be looked at counts as there, so that a failing lstat
// never costs a suspended document its folder.
Mark KeptMark(const std::string& folder) {
    struct stat st {};
    const std::string mark = folder + "/" + kScratchKeptName;
    if (Io().LStat(mark.c_str(), &st) == 0)
        return Mark::kKept;
    return errno == ENOENT ? Mark::kAbsent : Mark::kUnknown;
}

} // namespace

ResultCode ScratchRemoveAbandonedFolders(unsigned* removed) {
    if (removed != nullptr)
        *removed = 0;
    const std::string root = ScratchGetRoot();
    std::vector<std::string> names;
    {
        DIR* dir = ::opendir(root.c_str());
        if (dir == nullptr)
            return errno == ENOENT ? 0 : kErrFileNative;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    ResultCode first = 0;
    for (const std::string& name : names) {
        if (name == kScratchRecordsName)
            continue; // read below, never removed
        const std::string folder = root + "/" + name;
        struct stat st {};
        if (Io().LStat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT && first == 0)
                first = kErrFileNative; // cannot tell what it is: left, and reported
            continue;
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (const Mark mark = KeptMark(folder); mark != Mark::kAbsent) {
            if (mark == Mark::kUnknown && first == 0)
                first = kErrFileNative; // the mark could not be looked at
            continue;
        }
        {
            ScratchState& s = State();
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.held.count(folder) != 0 || folder == s.processTemp)
                continue; // ours, and alive
        }
        // A folder without a lock file is one whose owner died before making it, or one
        // being made right now; its maker finds it gone and starts again (TakeLock).
        const std::string lockPath = folder + "/" + kScratchLockName;
        int fd = Io().OpenFd(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (first == 0)
                first = kErrFileNative;
            continue;
        }
        const bool probed = Io().Lock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!probed && errno != EWOULDBLOCK && first == 0)
            first = kErrFileNative; // not known to be alive, but not known to be dead either
        if (probed) {
            // Marked between the first look and the lock: its owner let go on purpose.
            if (const Mark mark = KeptMark(folder); mark != Mark::kAbsent) {
                if (mark == Mark::kUnknown && first == 0)
                    first = kErrFileNative;
            } else {
                if (Io().RemoveTree(folder.c_str()) == 0) {
                    if (removed != nullptr)
                        ++*removed;
                } else if (first == 0) {
                    first = kErrFileNative;
                }
            }
        }
        (void)Io().CloseFd(fd); // drops our probe lock; nothing was written
    }
    const ResultCode leftovers = SafeSaveRemoveLeftovers(nullptr);
    return first != 0 ? first : leftovers;
}

ResultCode ScratchGetRecordsFolder(std::string* path) {
    if (path == nullptr)
        return kErrBadArgument;
    const std::string folder = ScratchGetRoot() + "/" + kScratchRecordsName;
    if (!IsOwnDirectory(folder)) {
        OSTX_TRY(MakeFolders(folder));
        if (!IsOwnDirectory(folder))
            return kErrFileCannotCreate;
    }
    *path = folder;
    return 0;
}

ResultCode ScratchGetProcessTempFolder(std::string* path) {
    if (path == nullptr)
        return kErrBadArgument;
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // A child made by fork shares its parent's folder name but must not use (nor, at its
    // exit, remove) the parent's folder.
    bool reuse = !s.processTemp.empty() && s.processTempOwner == ::getpid();
    if (reuse) {
        // Only a folder that is really gone is made anew: a check that fails for another
        // reason is reported, or each failure would leave a folder behind.
        struct stat st {};
        if (Io().LStat(s.processTemp.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return ErrnoToResult(errno, kErrFileNative);
            reuse = false;
        } else {
            reuse = S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
        }
    }
    if (!reuse) {
        OSTX_TRY(MakeProcessTemp(s));
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            std::atexit(RemoveProcessTemp);
            cleanupRegistered = true;
        }
    }
    *path = s.processTemp;
    return 0;
}

ResultCode ScratchMakeTempFileIn(const char* folder, const char* prefix, std::string* path) {
    if (folder == nullptr || folder[0] == '\0')
        return kErrBadArgument;
    OSTX_TRY(CheckTempArgs(prefix, path));
    std::string pattern = std::string(folder) + "/" + prefix + "XXXXXX";
    int fd = Io().MakeTempFile(pattern.data()); // mode 0600
    if (fd < 0)
        return ErrnoToResult(errno, kErrFileCannotCreate);
    (void)Io().CloseFd(fd); // empty: nothing to lose
    *path = std::move(pattern);
    return 0;
}

ResultCode ScratchMakeTempFile(const char* prefix, std::string* path) {
    OSTX_TRY(CheckTempArgs(prefix, path));
    std::string folder;
    OSTX_TRY(ScratchGetProcessTempFolder(&folder));
    return ScratchMakeTempFileIn(folder.c_str(), prefix, path);
}

namespace {

ResultCode RegisterOnSignal(SignalSlot (&slots)[kSignalSlots], const char* path, bool remove) {
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= PATH_MAX)
        return kErrBadArgument;
    const pid_t me = ::getpid();
    for (SignalSlot& slot : slots) {
        if (SlotNames(slot, path, me)) {
            if (!remove)
                ClearSlot(slot);
            return 0;
        }
    }
    if (!remove)
        return 0;
    for (SignalSlot& slot : slots) {
        // A slot of another process (our parent, before a fork) is free for us.
        if (slot.state.load() == kSlotReady && slot.pid != me)
            ClearSlot(slot);
        if (FillSlot(slot, path))
            return 0;
    }
    return kErrNoRoom;
}

sigset_t CleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

ResultCode ScratchRemoveOnSignal(const char* path, bool remove) {
    return RegisterOnSignal(g_signalSlots, path, remove);
}

ResultCode ScratchUnlinkOnSignal(const char* path, bool remove) {
    return RegisterOnSignal(g_fileSlots, path, remove);
}

ScratchSignalHold::ScratchSignalHold() {
    const sigset_t set = CleanupSignals();
    m_held = ::pthread_sigmask(SIG_BLOCK, &set, &m_old) == 0; // fails only for a bad set
}

ScratchSignalHold::~ScratchSignalHold() {
    if (m_held)
        (void)::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); // restoring a valid mask
}

ResultCode ScratchInstallSignalCleanup() {
    struct sigaction action {};
    action.sa_handler = CleanupOnSignal;
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals)
        sigaddset(&action.sa_mask, sig); // one cleanup at a time
    for (int sig : signals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0)
            return kErrFileNative;
        if (old.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(sig, &action, nullptr) != 0)
            return kErrFileNative;
    }
    return 0;
}
