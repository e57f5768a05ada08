#include "core/safe-save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/scratch.h"

namespace {

// Numbers for the names unnamed files get at commit: random, so that two processes saving
// beside each other rarely meet (a name that is taken is simply skipped).
uint32_t NextNameNumber() {
    uint32_t n = 0;
    if (::getrandom(&n, sizeof n, 0) != ssize_t(sizeof n))
        n = uint32_t(::getpid()) * 2654435761u + uint32_t(::time(nullptr));
    static std::atomic<uint32_t> counter{0};
    return n ^ counter.fetch_add(0x9E3779B9u);
}

std::string LeafName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The name a new file gets in `folder` (beside `target`, or the staging folder): hidden, the
/// target's name and eight hex digits.
std::string NewFileName(const std::string& folder, const std::string& target) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(NextNameNumber()));
    return folder + "/." + LeafName(target) + suffix;
}

/// Whether `path` is absolute and its last part has the form NewFileName gives.
bool HasNewFileName(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    const std::string leaf = LeafName(path);
    constexpr size_t kDigits = 8;
    if (leaf.size() < 3 + kDigits || leaf[0] != '.' || leaf[leaf.size() - kDigits - 1] != '.')
        return false;
    for (size_t i = leaf.size() - kDigits; i < leaf.size(); ++i) {
        const char c = leaf[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

/// A record's first line; then the new file's path, then (once it exists) "at DEV INODE".
constexpr char kRecordHeader[] = "safe save 1\n";
constexpr char kRecordPrefix[] = "save-";
/// A record is small: a longer one is not ours and is left alone.
constexpr size_t kRecordMaximum = 8192;

/// What a record says, parsed; false when it is not a record of this form.
bool ParseRecord(const std::string& text, std::string* path, bool* hasIdentity, uint64_t* device,
                 uint64_t* inode) {
    const size_t header = std::strlen(kRecordHeader);
    if (text.compare(0, header, kRecordHeader) != 0)
        return false;
    const size_t pathEnd = text.find('\n', header);
    if (pathEnd == std::string::npos)
        return false;
    *path = text.substr(header, pathEnd - header);
    *hasIdentity = false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(text.c_str() + pathEnd + 1, "at %llu %llu\n", &dev, &ino) == 2) {
        *hasIdentity = true;
        *device = dev;
        *inode = ino;
    }
    return HasNewFileName(*path);
}

void CollectName(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
}

/// Reads at most kRecordMaximum bytes of an open record; false when it is longer or unreadable.
bool ReadRecord(VFileIo& io, FILE* f, std::string* text) {
    std::vector<char> buffer(kRecordMaximum + 1);
    const size_t got = io.Read(buffer.data(), buffer.size(), f);
    if (io.Error(f) || got > kRecordMaximum)
        return false;
    text->assign(buffer.data(), got);
    return true;
}

/// Records and the sweep use the native calls directly, not the process's I/O layer (which a
/// test may make fail): they are bookkeeping beside a save. A record that cannot be written
/// leaves a killed save's file unproven, never the save itself failed.
VFileIo& RecordIo() {
    static VFileIo io;
    return io;
}

} // namespace

ResultCode SafeSaveRemoveLeftovers(unsigned* removed) {
    VFileIo& io = RecordIo();
    const std::string folder = ScratchGetRoot() + "/" + kScratchRecordsName;
    struct stat st {};
    if (io.LStat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : kErrFileNative;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return 0; // not ours: nothing in it is trusted
    std::vector<std::string> names;
    if (io.ListDir(folder.c_str(), CollectName, &names) != 0)
        return kErrFileNative;
    ResultCode first = 0;
    for (const std::string& name : names) {
        if (name.compare(0, std::strlen(kRecordPrefix), kRecordPrefix) != 0)
            continue;
        const std::string recordPath = folder + "/" + name;
        const int fd = io.OpenFd(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0)
            continue; // gone meanwhile, or not a file we can read
        // A live save holds its record's lock; so does another sweep judging it.
        if (io.Lock(fd, LOCK_EX | LOCK_NB) != 0) {
            (void)io.CloseFd(fd); // only opened
            continue;
        }
        FILE* f = io.OpenStream(fd, "r");
        if (f == nullptr) {
            (void)io.CloseFd(fd); // only opened and locked
            continue;
        }
        std::string text, path;
        bool hasIdentity = false;
        uint64_t device = 0, inode = 0;
        // A record that names no file (cut short before the file it would name was made,
        // or not of this form) proves nothing and only goes.
        bool drop = true;
        if (!ReadRecord(io, f, &text)) {
            drop = false; // unreadable now: tried again next time
        } else if (ParseRecord(text, &path, &hasIdentity, &device, &inode)) {
            struct stat copy {};
            if (io.LStat(path.c_str(), &copy) != 0) {
                // Renamed over its target, or removed: only the record is left. A file that
                // cannot be looked at is tried again next time.
                drop = errno == ENOENT || errno == ENOTDIR;
                if (!drop && first == 0)
                    first = kErrFileNative;
            } else if (S_ISREG(copy.st_mode) && copy.st_uid == ::getuid() &&
                       (copy.st_mode & 077) == 0 &&
                       (!hasIdentity ||
                        (uint64_t(copy.st_dev) == device && uint64_t(copy.st_ino) == inode))) {
                if (io.Unlink(path.c_str()) == 0 || errno == ENOENT) {
                    if (removed != nullptr)
                        ++*removed;
                } else {
                    drop = false;
                    if (first == 0)
                        first = kErrFileNative;
                }
            }
            // Otherwise something else has that name now: not ours to remove.
        }
        if (drop)
            (void)io.Unlink(recordPath.c_str()); // a record left is only read again
        (void)io.Close(f); // read only; drops the lock
    }
    return first;
}

std::string ParentFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

SafeSave::~SafeSave() {
    if (m_active)
        Discard();
}

void SafeSave::Discard() {
    // Nothing of the new file is wanted any more, so neither failure matters here: the
    // caller already has the failure that led here (or asked to abort).
    (void)m_file.UnInit();
    if (!m_temp.empty()) {
        ScratchSignalHold hold;
        (void)Io().Unlink(m_temp.c_str());
        (void)ScratchUnlinkOnSignal(m_temp.c_str(), false); // dropping never fails
    }
    DropRecord();
    m_temp.clear();
    m_target.clear();
    m_active = false;
}

void SafeSave::RecordCopy(const std::string& copy) {
    const std::string text = std::string(kRecordHeader) + copy + "\n";
    if (m_record == nullptr) {
        std::string folder;
        if (ScratchGetRecordsFolder(&folder) != 0)
            return;
        for (int attempt = 0; attempt < 100 && m_record == nullptr; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%08x%08x", kRecordPrefix,
                          unsigned(NextNameNumber()), unsigned(NextNameNumber()));
            const std::string path = folder + "/" + name;
            const int fd = RecordIo().OpenFd(path.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return;
            }
            // A sweep may take a record between its making and its lock, and remove it as
            // empty: the lock must hold the name still.
            FILE* f = nullptr;
            struct stat mine {};
            struct stat named {};
            if (RecordIo().Lock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
                RecordIo().LStat(path.c_str(), &named) == 0 && mine.st_nlink > 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
                f = RecordIo().OpenStream(fd, "w+");
            if (f == nullptr) {
                (void)RecordIo().Unlink(path.c_str()); // empty, and ours
                (void)RecordIo().CloseFd(fd);
                return;
            }
            m_record = f;
            m_recordPath = path;
        }
        if (m_record == nullptr)
            return;
    } else if (RecordIo().Seek(m_record, 0, SEEK_SET) != 0 ||
               RecordIo().Truncate(m_record, 0) != 0) {
        DropRecord();
        return;
    }
    // The record must be on disk before the file it names can be.
    if (RecordIo().Write(text.data(), text.size(), m_record) != text.size() ||
        RecordIo().Flush(m_record) != 0 || RecordIo().Sync(m_record) != 0)
        DropRecord();
}

void SafeSave::RecordCopyIdentity() {
    struct stat st {};
    if (m_record == nullptr || RecordIo().Stat(m_temp.c_str(), &st) != 0)
        return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "at %" PRIu64 " %" PRIu64 "\n",
                                uint64_t(st.st_dev), uint64_t(st.st_ino));
    // Without it the record still names the file; the name alone then proves it.
    if (RecordIo().Seek(m_record, 0, SEEK_END) == 0 &&
        RecordIo().Write(line, size_t(n), m_record) == size_t(n))
        (void)RecordIo().Flush(m_record);
}

void SafeSave::DropRecord() {
    if (m_record == nullptr)
        return;
    // Removed while still locked, so that no sweep reads a record of a finished save.
    (void)RecordIo().Unlink(m_recordPath.c_str());
    (void)RecordIo().Close(m_record); // its content no longer matters
    m_record = nullptr;
    m_recordPath.clear();
}

ResultCode SafeSave::Begin(const char* targetPath, BeginMode mode) {
    if (m_active)
        return kErrRefusedInState;
    if (targetPath == nullptr || targetPath[0] == '\0')
        return kErrBadArgument;
    const std::string target = targetPath;
    const std::string leaf = LeafName(target);
    if (leaf.empty())
        return kErrBadArgument;

    struct stat st {};
    bool exists = Io().Stat(targetPath, &st) == 0;
    // Only a target that is not there is a new file: any other failure would have the save
    // replace it with the wrong permission bits.
    if (!exists && errno != ENOENT)
        return kErrFileNative;
    if (exists && !S_ISREG(st.st_mode))
        return kErrBadArgument;
    if (!exists && mode == kCopyOld)
        return kErrFileCannotOpen;
    m_finalMode = exists ? unsigned(st.st_mode & 07777) : 0644u;
    m_newFolder = ParentFolderOf(target);
    if (!m_staging.empty()) {
        // A new file can only be renamed over the target from the same file system.
        struct stat staging {};
        struct stat folder {};
        if (Io().Stat(m_staging.c_str(), &staging) == 0 && S_ISDIR(staging.st_mode) &&
            Io().Stat(m_newFolder.c_str(), &folder) == 0 && staging.st_dev == folder.st_dev)
            m_newFolder = m_staging;
    }
    // What a killed save of this (or any) file left goes first; failing that changes nothing.
    (void)SafeSaveRemoveLeftovers();

    if (mode == kUnnamed) {
        // Unnamed while it is written; named only at Commit, just before the rename.
        m_file.UseIo(m_io);
        if (m_file.OpenAnonymous(m_newFolder.c_str()) == 0 && m_file.CanLinkAs()) {
            m_target = target;
            m_active = true;
            return 0;
        }
        (void)m_file.UnInit(); // the removed-name fallback cannot be named again: write a
                               // named new file instead
    }

    // The new file must be in the target's folder so that the rename stays on one file system.
    // While it has a name there, SIGINT, SIGTERM and SIGHUP remove it (when the program
    // installed the scratch cleanup): it may hold what must not outlive the process. Its
    // record is written first, so that the name is never on disk without it.
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = NewFileName(m_newFolder, target);
        RecordCopy(name);
        ScratchSignalHold hold; // made and registered in one step, as the cleanup sees it
        if (ResultCode rc = ScratchUnlinkOnSignal(name.c_str(), true)) {
            DropRecord();
            return rc;
        }
        fd = Io().OpenFd(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            (void)ScratchUnlinkOnSignal(name.c_str(), false); // not ours: dropping never fails
            if (err != EEXIST) {
                DropRecord();
                if (err == ENOENT || err == ENOTDIR)
                    return kErrFileNoFolder;
                return ErrnoToResult(err, kErrFileCannotCreate);
            }
        }
    }
    if (fd < 0) {
        DropRecord();
        return kErrFileCannotCreate;
    }
    m_temp = name;
    RecordCopyIdentity();
    m_target = target;
    m_active = true;

    bool cloned = false;
    if (mode == kCopyOld) {
        int source = Io().OpenFd(targetPath, O_RDONLY, 0);
        if (source < 0) {
            (void)Io().CloseFd(fd); // empty, and removed by Discard
            Discard();
            return kErrFileCannotOpen;
        }
        // Where the file system cannot share blocks, the copy below does the work.
        cloned = Io().Clone(fd, source) == 0;
        (void)Io().CloseFd(source); // only read
    }
    // Nothing was written through this descriptor (a clone is complete when the ioctl
    // returns), and the file is opened again below.
    (void)Io().CloseFd(fd);

    ResultCode rc = m_file.Init(m_temp.c_str());
    if (rc == 0)
        rc = m_file.Open(VFile::kReadWrite);
    if (rc == 0 && mode == kCopyOld && !cloned) {
        VFile old;
        old.UseIo(m_io);
        rc = old.Init(targetPath);
        if (rc == 0)
            rc = old.CopyTo(&m_file, m_leaveOut.data(), m_leaveOut.size());
    }
    if (rc == 0)
        rc = m_file.Seek(0u);
    if (rc != 0)
        Discard();
    return rc;
}

ResultCode SafeSave::Commit() {
    if (!m_active)
        return kErrNotInitialised;
    ResultCode rc = m_file.Sync();
    if (rc == 0 && m_temp.empty()) {
        // An unnamed file gets a fresh name beside the target, then takes the target's place.
        // The name is registered for removal on a signal before it exists (another thread may
        // take the signal), and this thread holds signals off until the registration and the
        // name agree again.
        for (int attempt = 0; attempt < 100 && m_temp.empty(); ++attempt) {
            std::string name = NewFileName(m_newFolder, m_target);
            RecordCopy(name);
            ScratchSignalHold hold;
            rc = ScratchUnlinkOnSignal(name.c_str(), true);
            if (rc != 0)
                break;
            rc = m_file.LinkAs(name.c_str());
            if (rc == 0) {
                m_temp = name;
                RecordCopyIdentity();
                break;
            }
            (void)ScratchUnlinkOnSignal(name.c_str(), false); // not ours: dropping never fails
            if (rc != kErrFileExists)
                break;
        }
        if (rc == 0 && m_temp.empty())
            rc = kErrFileExists;
    }
    ResultCode closed = m_file.Close();
    if (rc == 0)
        rc = closed;
    if (rc == 0) {
        ScratchSignalHold hold;
        if (Io().Rename(m_temp.c_str(), m_target.c_str()) != 0)
            rc = ErrnoToResult(errno, kErrFileNative);
        else
            (void)ScratchUnlinkOnSignal(m_temp.c_str(), false); // now the target's name
    }
    if (rc != 0) {
        Discard();
        return rc;
    }
    m_temp.clear(); // renamed: nothing left to remove
    DropRecord();
    // Only now the file may be read by others: until it took the target's name it stayed
    // 0600, so a copy left by a killed process never shows what the target's bits would. A
    // failure leaves the saved file private, which loses nothing.
    if (m_finalMode != 0600)
        (void)Io().Chmod(m_target.c_str(), m_finalMode);
    // Make the rename itself durable; the data already is, so a failure here loses nothing.
    int dir = Io().OpenFd(ParentFolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dir >= 0) {
        (void)Io().SyncFd(dir);
        (void)Io().CloseFd(dir);
    }
    Discard();
    return 0;
}

ResultCode SafeSave::Abort() {
    if (!m_active)
        return 0;
    Discard();
    return 0;
}
