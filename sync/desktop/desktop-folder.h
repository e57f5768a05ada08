// DesktopFolder: a paired desktop's folder on the device, as the sync commands reach into it.
//
// A desktop names files and folders by paths relative to its folder. Such a path is first made
// plain (NormaliseDesktopPath: empty components collapse, "." and ".." refuse the whole path),
// then every use resolves it beneath the folder's open descriptor with openat2 and
// RESOLVE_BENEATH, so that neither a climbing component nor a symbolic link planted anywhere on
// the way reaches outside, and nothing is checked by name before it is opened.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

/// Makes a desktop's relative path plain: components split at "/", empty ones dropped, joined
/// with single "/". False (the path refused) for a component "." or "..", or a NUL byte.
/// "/" and "" give "" (the desktop's folder itself).
bool NormaliseDesktopPath(std::string_view path, std::string* plain);

/// An open descriptor, closed with its holder.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

/// The path of an open descriptor through /proc/self/fd: a name that reaches the very folder
/// or file held open, whatever happens to the names on its way.
std::string DescriptorPath(int fd);

class DesktopFolder {
public:
    /// Opens `folder` (a trusted absolute path of ours). False with errno when it cannot be
    /// opened as a folder.
    bool Open(const std::string& folder);
    bool IsOpen() const { return m_root.Valid(); }
    int Fd() const { return m_root.Get(); }

    /// openat2 of a plain relative path beneath the folder ("" is the folder itself); -1 with
    /// errno, EXDEV or ELOOP when the path would leave the folder.
    int OpenBeneath(const std::string& plain, int flags, unsigned mode = 0) const;
    /// Opens the folder that holds the last component of a non-empty plain path, and gives
    /// that component. -1 with errno.
    int OpenParent(const std::string& plain, std::string* leaf) const;
    /// lstat of what a plain path names (the last component not followed). -1 with errno.
    int StatBeneath(const std::string& plain, struct stat* st) const;
    /// Creates the folder and its missing parents beneath the folder (mode 0755). -1 with
    /// errno; an existing folder at the path is success.
    int MakeFolders(const std::string& plain) const;
    /// Removes what a non-empty plain path names, a folder with everything in it; symbolic
    /// links are removed, never followed. -1 with errno.
    int RemoveBeneath(const std::string& plain) const;

    /// True for errno values by which openat2 refuses a path leaving the folder.
    static bool IsEscape(int err);

private:
    UniqueFd m_root;
};

/// Removes everything inside the open folder `dirFd`, never following a symbolic link, at
/// most `depth` levels deep. -1 with errno on the first failure.
int RemoveContentsAt(int dirFd, int depth = 64);
