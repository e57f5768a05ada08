#include "core/safe-save.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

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

} // namespace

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
    m_temp.clear();
    m_target.clear();
    m_active = false;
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

    if (mode == kUnnamed) {
        // Unnamed while it is written; named only at Commit, just before the rename.
        m_file.UseIo(m_io);
        if (m_file.OpenAnonymous(ParentFolderOf(target).c_str()) == 0 && m_file.CanLinkAs()) {
            m_target = target;
            m_active = true;
            return 0;
        }
        (void)m_file.UnInit(); // the removed-name fallback cannot be named again: write a
                               // named new file instead
    }

    // The new file must be in the target's folder so that the rename stays on one file system.
    // While it has a name there, SIGINT, SIGTERM and SIGHUP remove it (when the program
    // installed the scratch cleanup): it may hold what must not outlive the process.
    std::string pattern = ParentFolderOf(target) + "/." + leaf + ".XXXXXX";
    int fd = -1;
    {
        ScratchSignalHold hold; // made and registered in one step, as the cleanup sees it
        fd = Io().MakeTempFile(pattern.data()); // mode 0600
        if (fd < 0)
            return ErrnoToResult(errno, kErrFileCannotCreate);
        if (ResultCode rc = ScratchUnlinkOnSignal(pattern.c_str(), true)) {
            (void)Io().CloseFd(fd);             // empty
            (void)Io().Unlink(pattern.c_str()); // ours, and empty
            return rc;
        }
    }
    m_temp = pattern;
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
            rc = old.CopyTo(&m_file);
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
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(NextNameNumber()));
            std::string name = ParentFolderOf(m_target) + "/." + LeafName(m_target) + suffix;
            ScratchSignalHold hold;
            rc = ScratchUnlinkOnSignal(name.c_str(), true);
            if (rc != 0)
                break;
            rc = m_file.LinkAs(name.c_str());
            if (rc == 0) {
                m_temp = name;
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
    if (rc == 0 && Io().Chmod(m_temp.c_str(), m_finalMode) != 0)
        rc = kErrFileNative;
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
    // Make the rename itself durable; the data already is, so a failure here loses nothing.
    int dir = Io().OpenFd(ParentFolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dir >= 0) {
        (void)Io().SyncFd(dir);
        (void)Io().CloseFd(dir);
    }
    m_temp.clear(); // renamed: nothing left to remove
    Discard();
    return 0;
}

ResultCode SafeSave::Abort() {
    if (!m_active)
        return 0;
    Discard();
    return 0;
}
