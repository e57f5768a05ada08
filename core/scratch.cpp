#include "core/scratch.h"

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr ResultCode ErrnoToResult(int err, ResultCode otherwise) {
    return err == ENOSPC ? kErrFileDiskFull : otherwise;
}

// State of the layer, made on first use (no global constructors).
struct ScratchState {
    std::mutex lock;
    std::string root;        // set by ScratchSetRoot; empty = the default
    std::string processTemp; // made on first use
};

ScratchState& State() {
    static ScratchState state;
    return state;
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
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// mkdir -p; the folders it makes get mode 0700.
ResultCode MakeFolders(const std::string& path) {
    if (path.empty())
        return kErrBadArgument;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return ErrnoToResult(errno, kErrFileCannotCreate);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kErrFileCannotCreate;
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

void RemoveProcessTemp() {
    // Runs at exit: whatever temporary files were left open go with the folder.
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.processTemp.empty())
        ::nftw(s.processTemp.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    s.processTemp.clear();
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string LeafName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            return ErrnoToResult(errno, kErrFileCannotCreate);
        // A suspended document's folder is reused as it stands.
        if (!IsOwnDirectory(folder))
            return kErrFileCannotCreate;
        ::chmod(folder.c_str(), 0700);
    }
    *path = std::move(folder);
    return 0;
}

ResultCode ScratchCreateUniqueFolder(const char* prefix, std::string* path) {
    if (path == nullptr || prefix == nullptr || std::strchr(prefix, '/') != nullptr)
        return kErrBadArgument;
    const std::string root = ScratchGetRoot();
    OSTX_TRY(MakeFolders(root));
    std::string pattern = root + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) // mode 0700
        return ErrnoToResult(errno, kErrFileCannotCreate);
    *path = buffer.data();
    return 0;
}

ResultCode ScratchRemoveFolder(const char* path) {
    if (path == nullptr || path[0] == '\0' || std::strcmp(path, "/") == 0)
        return kErrBadArgument;
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : kErrFileNative;
    if (!S_ISDIR(st.st_mode))
        return kErrBadArgument;
    if (::nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        return kErrFileNative;
    return 0;
}

ResultCode ScratchGetProcessTempFolder(std::string* path) {
    if (path == nullptr)
        return kErrBadArgument;
    ScratchState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.processTemp.empty() || !IsOwnDirectory(s.processTemp)) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
        pattern += "/ostrane-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            return ErrnoToResult(errno, kErrFileCannotCreate);
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            std::atexit(RemoveProcessTemp);
            cleanupRegistered = true;
        }
        s.processTemp = buffer.data();
    }
    *path = s.processTemp;
    return 0;
}

ResultCode ScratchMakeTempFile(const char* prefix, std::string* path) {
    if (path == nullptr || prefix == nullptr || std::strchr(prefix, '/') != nullptr)
        return kErrBadArgument;
    std::string folder;
    OSTX_TRY(ScratchGetProcessTempFolder(&folder));
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return ErrnoToResult(errno, kErrFileCannotCreate);
    ::close(fd);
    *path = buffer.data();
    return 0;
}

// ---------------------------------------------------------------------------------------------

SafeSave::~SafeSave() {
    if (m_active)
        Discard();
}

void SafeSave::Discard() {
    m_file.UnInit();
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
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
    bool exists = VFile::GetIo()->Stat(targetPath, &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return kErrBadArgument;
    if (!exists && mode == kCopyOld)
        return kErrFileCannotOpen;
    m_finalMode = exists ? unsigned(st.st_mode & 07777) : 0644u;

    // The new file must be in the target's folder so that the rename stays on one file system.
    std::string pattern = ParentFolder(target) + "/." + leaf + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return ErrnoToResult(errno, kErrFileCannotCreate);
    m_temp = buffer.data();
    m_target = target;
    m_active = true;

    bool cloned = false;
    if (mode == kCopyOld) {
        int source = ::open(targetPath, O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            ::close(fd);
            Discard();
            return kErrFileCannotOpen;
        }
        cloned = ::ioctl(fd, FICLONE, source) == 0;
        ::close(source);
    }
    ::close(fd);

    ResultCode rc = m_file.Init(m_temp.c_str());
    if (rc == 0)
        rc = m_file.Open(VFile::kReadWrite);
    if (rc == 0 && mode == kCopyOld && !cloned) {
        VFile old;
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
    ResultCode closed = m_file.Close();
    if (rc == 0)
        rc = closed;
    if (rc == 0 && ::chmod(m_temp.c_str(), m_finalMode) != 0)
        rc = kErrFileNative;
    if (rc == 0 && VFile::GetIo()->Rename(m_temp.c_str(), m_target.c_str()) != 0)
        rc = ErrnoToResult(errno, kErrFileNative);
    if (rc != 0) {
        Discard();
        return rc;
    }
    // Make the rename itself durable; the data already is, so a failure here loses nothing.
    int dir = ::open(ParentFolder(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
