/*
 * Opens, inspects, creates and removes things beneath one folder held open as m_root. Open must
 * succeed first, and paths are expected in the form NormaliseDesktopPath gives, because OpenParent
 * and MakeFolders split them at "/" without checking the parts. Lookups start from a descriptor
 * rather than the folder's name. Operations on a last component go through its opened parent, so a
 * rename along the way cannot redirect them.
 */
#include "sync/desktop/desktop-folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0)
        (void)::close(m_fd); // a descriptor only read or already synced: nothing to lose
    m_fd = fd;
}

// On a refusal the output still holds the parts before the bad one ("x/../y" leaves "x"), so
// callers must test the result before using it.
bool NormaliseDesktopPath(std::string_view path, std::string* plain) {
    plain->clear();
    size_t at = 0;
    // The "<=" admits one last, empty part after a trailing slash, which is then dropped: "a//b/"
    // gives "a/b".
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        // A NUL would cut the name short once it is passed on as a C string, so the name used
        // would differ from the one checked.
        if (part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        if (!plain->empty())
            plain->push_back('/');
        plain->append(part);
    }
    return true;
}

// The path is good only while the descriptor stays open; after that the number may belong to
// another file.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool DesktopFolder::Open(const std::string& folder) {
    // O_PATH gives a handle for lookups, not for reading entries. A failed open also drops the
    // folder held before.
    m_root.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return m_root.Valid();
}

bool DesktopFolder::IsEscape(int err) { return err == EXDEV || err == ELOOP; }

int DesktopFolder::OpenBeneath(const std::string& plain, int flags, unsigned mode) const {
    struct open_how how {};
    how.flags = uint64_t(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode when nothing is to be created, so the caller's mode is passed
    // only with a creating flag.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // Links that stay beneath the folder are still followed here; those that lead out fail, as do
    // /proc-style magic links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* name = plain.empty() ? "." : plain.c_str();
    long fd;
    // The kernel answers EAGAIN when a rename or mount during the lookup keeps it from proving
    // that the path stayed beneath; trying again is the expected response.
    do {
        fd = ::syscall(SYS_openat2, m_root.Get(), name, &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return int(fd);
}

int DesktopFolder::OpenParent(const std::string& plain, std::string* leaf) const {
    // The folder itself has no parent within reach. This also keeps RemoveBeneath from removing
    // the root.
    if (plain.empty()) {
        errno = EINVAL;
        return -1;
    }
    const size_t slash = plain.rfind('/');
    *leaf = slash == std::string::npos ? plain : plain.substr(slash + 1);
    return OpenBeneath(slash == std::string::npos ? std::string() : plain.substr(0, slash),
                       O_PATH | O_DIRECTORY);
}

int DesktopFolder::StatBeneath(const std::string& plain, struct stat* st) const {
    if (plain.empty())
        return ::fstat(m_root.Get(), st);
    std::string leaf;
    UniqueFd parent(OpenParent(plain, &leaf));
    if (!parent.Valid())
        return -1;
    return ::fstatat(parent.Get(), leaf.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int DesktopFolder::MakeFolders(const std::string& plain) const {
    // Works on a duplicate, because the loop closes each folder as it steps into the next and
    // m_root must stay open.
    UniqueFd at(::fcntl(m_root.Get(), F_DUPFD_CLOEXEC, 0));
    if (!at.Valid())
        return -1;
    size_t from = 0;
    while (from < plain.size()) {
        size_t end = plain.find('/', from);
        if (end == std::string::npos)
            end = plain.size();
        const std::string part = plain.substr(from, end - from);
        from = end + 1;
        // EEXIST may also mean a file or a link; the open below tells them apart and fails for
        // both.
        if (::mkdirat(at.Get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        // One component at a time, never following a link: what is there must be a folder.
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const long next = ::syscall(SYS_openat2, at.Get(), part.c_str(), &how, sizeof how);
        if (next < 0)
            return -1;
        at.Reset(int(next));
    }
    return 0;
}

// Each level down uses up one of depth: with 1, files go but the first subfolder fails with ELOOP.
// Entries removed before a failure stay removed.
int RemoveContentsAt(int dirFd, int depth) {
    if (depth <= 0) {
        errno = ELOOP;
        return -1;
    }
    // Opens the folder a second time because closedir closes the descriptor it was given, while
    // dirFd belongs to the caller.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return -1;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        (void)::close(listFd); // only read
        return -1;
    }
    // Names are collected before anything is removed, so that deleting does not disturb the
    // directory read.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    (void)::closedir(dir); // only read
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing is already what we want.
            if (errno == ENOENT)
                continue;
            return -1;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes this fail if the folder was swapped for a link after the stat.
            UniqueFd sub(::openat(dirFd, name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.Valid() || RemoveContentsAt(sub.Get(), depth - 1) != 0)
                return -1;
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return -1;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return -1;
        }
    }
    return 0;
}

int DesktopFolder::RemoveBeneath(const std::string& plain) const {
    std::string leaf;
    UniqueFd parent(OpenParent(plain, &leaf));
    if (!parent.Valid())
        return -1;
    struct stat st {};
    if (::fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.Get(), leaf.c_str(), 0);
    // The parent is an O_PATH handle, but listing needs a readable one, so the folder itself is
    // opened for reading. It must be emptied before AT_REMOVEDIR can succeed.
    UniqueFd folder(
        ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid() || RemoveContentsAt(folder.Get()) != 0)
        return -1;
    return ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR);
}
