#include "core/vfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/scratch.h"
#include "core/vstring.h"

namespace {

// Every bulk move or fill within a file uses one heap buffer of at most this many bytes.
constexpr unsigned kCopyBufferMax = 60000;
/// The piece CopyTo moves from one file to another at a time.
constexpr unsigned kCopyPieceMax = 256 * 1024;
// Sizes and positions are unsigned 32-bit; nothing may grow a file past this.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

constinit std::atomic<VFileIo*> g_io{nullptr};

// A spent disk quota leaves the user no more room than a full disk does, and is told the same.
ResultCode FileErrno(int err, ResultCode otherwise = kErrFileNative) {
    return ErrnoToResult(err == EDQUOT ? ENOSPC : err, otherwise);
}

// A new file's name that leads nowhere (ENOENT) or through a file (ENOTDIR): its folder is
// missing, which the user can mend.
ResultCode CreateErrnoToResult(int err) {
    if (err == ENOENT || err == ENOTDIR)
        return kErrFileNoFolder;
    return FileErrno(err, kErrFileCannotCreate);
}

// Deep enough for any scratch folder; a deeper tree is refused rather than recursed into
// without bound (each level holds a descriptor and a small buffer on the stack).
constexpr int kRemoveTreeDepth = 32;

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes `name` under `dir` and everything below it. Only system calls, no allocation: a
// signal handler runs this. Entries are removed while the folder is read, so each folder is
// read again from the start until a pass finds nothing left.
int RemoveTreeAt(int dir, const char* name, int depth) {
    if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT)
        return 0;
    if (errno != EISDIR && errno != EPERM)
        return -1;
    if (depth >= kRemoveTreeDepth) {
        errno = ELOOP;
        return -1;
    }
    int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    int result = 0;
    int firstErr = 0;
    alignas(8) char buffer[1024];
    for (int pass = 0; pass < 64; ++pass) {
        bool found = false;
        bool failed = false;
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            failed = true;
            firstErr = errno;
        }
        for (;;) {
            ssize_t got = failed ? 0 : ::getdents64(fd, buffer, sizeof buffer);
            if (got < 0) {
                firstErr = errno;
                failed = true;
            }
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (IsDotOrDotDot(entry->d_name))
                    continue;
                found = true;
                if (RemoveTreeAt(fd, entry->d_name, depth + 1) != 0) {
                    failed = true;
                    if (firstErr == 0)
                        firstErr = errno;
                }
            }
        }
        if (failed) {
            result = -1;
            break;
        }
        if (!found)
            break;
    }
    ::close(fd);
    if (result == 0 && ::unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        firstErr = errno;
        result = -1;
    }
    if (result != 0)
        errno = firstErr;
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The default native layer: the C library.

FILE* VFileIo::Open(const char* path, const char* mode) {
    if (std::strchr(mode, 'w') != nullptr) {
        // Files we create hold working data or are renamed into place by a safe save that sets
        // their final mode, so they start private to the user.
        const bool update = std::strchr(mode, '+') != nullptr;
        int flags = O_CREAT | O_TRUNC | O_CLOEXEC | (update ? O_RDWR : O_WRONLY);
        if (std::strchr(mode, 'x') != nullptr)
            flags |= O_EXCL;
        int fd = ::open(path, flags, 0600);
        if (fd < 0)
            return nullptr;
        // The descriptor already carries the creation flags; fdopen needs only the access.
        FILE* f = ::fdopen(fd, update ? "r+b" : "wb");
        if (f == nullptr) {
            int err = errno;
            ::close(fd);
            errno = err;
        }
        return f;
    }
    std::string m(mode);
    m += 'e'; // close-on-exec
    return std::fopen(path, m.c_str());
}
int VFileIo::Close(FILE* f) {
    return std::fclose(f);
}
size_t VFileIo::Read(void* buffer, size_t count, FILE* f) {
    return std::fread(buffer, 1, count, f);
}
size_t VFileIo::Write(const void* data, size_t count, FILE* f) {
    return std::fwrite(data, 1, count, f);
}
long VFileIo::ReadAt(void* buffer, size_t count, long offset, FILE* f) {
    return long(::pread(::fileno(f), buffer, count, off_t(offset)));
}
long VFileIo::WriteAt(const void* data, size_t count, long offset, FILE* f) {
    return long(::pwrite(::fileno(f), data, count, off_t(offset)));
}
long VFileIo::CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset, size_t count) {
    off64_t in = off64_t(fromOffset);
    off64_t out = off64_t(toOffset);
    return long(::copy_file_range(::fileno(from), &in, ::fileno(to), &out, count, 0));
}
int VFileIo::Seek(FILE* f, long offset, int whence) {
    return ::fseeko(f, offset, whence);
}
long VFileIo::Tell(FILE* f) {
    return ::ftello(f);
}
int VFileIo::Flush(FILE* f) {
    return std::fflush(f);
}
int VFileIo::Truncate(FILE* f, long size) {
    return ::ftruncate(::fileno(f), size);
}
int VFileIo::Remove(const char* path) {
    return std::remove(path);
}
int VFileIo::Error(FILE* f) {
    return std::ferror(f);
}
int VFileIo::Eof(FILE* f) {
    return std::feof(f);
}
void VFileIo::ClearError(FILE* f) {
    std::clearerr(f);
}
int VFileIo::Sync(FILE* f) {
    return ::fsync(::fileno(f));
}
int VFileIo::Stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}
int VFileIo::Rename(const char* from, const char* to) {
    return std::rename(from, to);
}
int VFileIo::RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Older kernels (ENOSYS) and file systems without the flag (EINVAL) refuse the call itself.
    if (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
        return RenameByLink(from, to);
    return -1;
}
int VFileIo::RenameByLink(const char* from, const char* to) {
    if (::link(from, to) != 0)
        return -1;
    if (::unlink(from) != 0) {
        const int error = errno;
        ::unlink(to); // the rename did not happen: keep the one name it had
        errno = error;
        return -1;
    }
    return 0;
}
int VFileIo::OpenFd(const char* path, int flags, unsigned mode) {
    return ::open(path, flags | O_CLOEXEC, mode_t(mode));
}
FILE* VFileIo::OpenStream(int fd, const char* mode) {
    return ::fdopen(fd, mode);
}
int VFileIo::Duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
int VFileIo::CloseFd(int fd) {
    return ::close(fd);
}
int VFileIo::SyncFd(int fd) {
    return ::fsync(fd);
}
int VFileIo::MakeTempFile(char* pattern) {
    return ::mkostemp(pattern, O_CLOEXEC);
}
int VFileIo::OpenUnnamed(const char* folder) {
    return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}
int VFileIo::MakeDir(const char* path, unsigned mode) {
    return ::mkdir(path, mode_t(mode));
}
char* VFileIo::MakeTempDir(char* pattern) {
    return ::mkdtemp(pattern);
}
int VFileIo::RemoveTree(const char* path) {
    return RemoveTreeDirect(path);
}
int VFileIo::LStat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}
int VFileIo::StatFs(const char* path, struct statvfs* st) {
    return ::statvfs(path, st);
}
int VFileIo::Clone(int to, int from) {
    return ::ioctl(to, FICLONE, from);
}
int VFileIo::Chmod(const char* path, unsigned mode) {
    return ::chmod(path, mode_t(mode));
}
int VFileIo::Lock(int fd, int operation) {
    return ::flock(fd, operation);
}
int VFileIo::Unlink(const char* path) {
    return ::unlink(path);
}
int VFileIo::ListDir(const char* path, void (*onEntry)(const char* name, void* context),
                     void* context) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return -1;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        onEntry(entry->d_name, context);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
int VFileIo::RemoveDir(const char* path) {
    return ::rmdir(path);
}
int VFileIo::Link(FILE* f, const char* path) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", ::fileno(f));
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int VFileIo::RemoveTreeDirect(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    return RemoveTreeAt(AT_FDCWD, path, 0);
}

void VFile::SetIo(VFileIo* io) {
    g_io.store(io);
}

VFileIo* VFile::GetIo() {
    static VFileIo defaultIo;
    VFileIo* io = g_io.load();
    return io != nullptr ? io : &defaultIo;
}

// ---------------------------------------------------------------------------------------------
// Naming and identity.

VFile::VFile() = default;

VFile::~VFile() {
    // A destructor cannot report; callers that care about pending data Close first.
    (void)UnInit();
    std::free(m_buffer);
}

ResultCode VFile::Init(const char* path) {
    if (path == nullptr)
        return kErrBadArgument;
    char* copy = ::strdup(path);
    if (copy == nullptr)
        return kErrFileNoMemory;
    // A new name must not leave the old file open under it, nor have a temporary flag
    // delete the new file later.
    ResultCode rc = UnInit();
    m_path = copy;
    return rc;
}

ResultCode VFile::Init(const VFile* other) {
    if (other == nullptr || other->m_path == nullptr)
        return kErrBadArgument;
    return Init(other->m_path);
}

ResultCode VFile::Init(const VString& path) {
    VString utf8;
    OSTX_TRY(utf8.Copy(path));
    OSTX_TRY(utf8.Convert(VString::kEncodeUTF8));
    return Init(utf8.GetNarrowStringPointer());
}

ResultCode VFile::Init() {
    std::string folder;
    OSTX_TRY(ScratchGetProcessTempFolder(&folder));
    return InitTemp(folder.c_str());
}

ResultCode VFile::InitTemp(const char* folder, const char* prefix) {
    if (folder == nullptr || folder[0] == '\0' || prefix == nullptr ||
        std::strchr(prefix, '/') != nullptr)
        return kErrBadArgument;
    std::string pattern = std::string(folder) + "/" + prefix + "XXXXXX";
    int fd = Io().MakeTempFile(pattern.data()); // mode 0600
    if (fd < 0)
        return CreateErrnoToResult(errno);
    (void)Io().CloseFd(fd); // nothing was written through it: a close failure loses nothing
    ResultCode rc = Init(pattern.c_str());
    if (m_path == nullptr) {
        (void)Io().Remove(pattern.c_str()); // the name was never taken: do not leave the file
        return rc;
    }
    m_temporary = true;
    return rc;
}

ResultCode VFile::UnInit() {
    ResultCode rc = 0;
    if (m_open || m_anonymous)
        rc = Close();
    if (m_temporary && m_path != nullptr) {
        if (Io().Remove(m_path) != 0 && errno != ENOENT && rc == 0)
            rc = FileErrno(errno);
    }
    std::free(m_path);
    m_path = nullptr;
    m_temporary = false;
    m_size = 0;
    m_position = 0;
    ResetWindow(0);
    return rc;
}

const char* VFile::GetName() const {
    if (m_path == nullptr)
        return "";
    const char* slash = std::strrchr(m_path, '/');
    return slash != nullptr ? slash + 1 : m_path;
}

ResultCode VFile::GetFileInfo(char* path, char* name) const {
    if (m_path == nullptr)
        return kErrBadArgument;
    if (path != nullptr)
        std::strcpy(path, m_path);
    if (name != nullptr)
        std::strcpy(name, GetName());
    return 0;
}

ResultCode VFile::GetFileInfo(char* path, size_t pathSize, char* name, size_t nameSize) const {
    if (m_path == nullptr)
        return kErrBadArgument;
    const char* leaf = GetName();
    if ((path != nullptr && std::strlen(m_path) >= pathSize) ||
        (name != nullptr && std::strlen(leaf) >= nameSize))
        return kErrNoRoom;
    return GetFileInfo(path, name);
}

ResultCode VFile::GetFileName(VString* name) const {
    if (name == nullptr)
        return kErrBadArgument;
    const VString::EncodeType wanted = name->GetEncoding();
    const char* leaf = GetName();
    OSTX_TRY(name->SetString(leaf, unsigned(std::strlen(leaf)), VString::kEncodeUTF8));
    if (wanted != VString::kEncodeNone && wanted != VString::kEncodeUTF8)
        return name->Convert(wanted);
    return 0;
}

ResultCode VFile::IsFileLocationEqual(const VFile* other, bool* equal) const {
    if (equal == nullptr)
        return kErrBadArgument;
    *equal = false;
    if (other == nullptr || m_path == nullptr || other->m_path == nullptr)
        return kErrBadArgument;
    struct stat a {};
    struct stat b {};
    if (Io().Stat(m_path, &a) != 0 || Io().Stat(other->m_path, &b) != 0)
        return FileErrno(errno);
    *equal = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return 0;
}

ResultCode VFile::Exists(bool* exists, bool /*unused*/) {
    if (exists == nullptr)
        return kErrBadArgument;
    *exists = false;
    if (m_open) {
        *exists = true;
        return 0;
    }
    if (m_path == nullptr)
        return 0;
    // A file that is there and can be read, asked without opening it: an opening is what the
    // open that usually follows makes.
    *exists = ::access(m_path, R_OK) == 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing.

void VFile::ResetWindow(unsigned start) {
    m_windowStart = start;
    m_windowValid = 0;
    m_windowDirty = false;
}

ResultCode VFile::Create() {
    if (m_path == nullptr)
        return kErrFileCannotCreate;
    ResultCode rc = 0;
    if (m_open)
        rc = Close();
    FILE* f = Io().Open(m_path, "wb");
    if (f == nullptr)
        return CreateErrnoToResult(errno);
    if (Io().Close(f) != 0 && rc == 0)
        rc = FileErrno(errno);
    m_size = 0;
    m_position = 0;
    ResetWindow(0);
    return rc;
}

ResultCode VFile::Open(OpenMode mode) {
    if (m_open)
        return kErrFileAlreadyOpen;
    if (mode != kRead && mode != kReadWrite)
        return kErrFileBadMode;
    if (m_path == nullptr)
        return kErrFileCannotOpen;
    FILE* f = Io().Open(m_path, mode == kRead ? "rb" : "r+b");
    if (f == nullptr) {
        // A missing file needs no second look (errno stays ENOENT for the caller).
        if (mode == kReadWrite && errno != ENOENT) {
            // Tell a read-only file apart from a missing one.
            FILE* r = Io().Open(m_path, "rb");
            if (r != nullptr) {
                Io().Close(r);
                return kErrFileBadMode;
            }
        }
        return kErrFileCannotOpen;
    }
    return AdoptStream(f, mode);
}

// Takes an open stream as the file: its size, position 0, an empty window.
ResultCode VFile::AdoptStream(FILE* f, OpenMode mode) {
    long size = -1;
    if (Io().Seek(f, 0, SEEK_END) == 0)
        size = Io().Tell(f);
    // A file too large for the 32-bit sizes is refused rather than misread.
    if (size < 0 || uint64_t(size) > kMaxFileSize || Io().Seek(f, 0, SEEK_SET) != 0) {
        // errno tells why (never ENOENT: the file is there), also after the close.
        const int error = size >= 0 && uint64_t(size) > kMaxFileSize ? EFBIG : errno;
        (void)Io().Close(f); // only read so far: nothing to lose
        errno = error;
        return kErrFileCannotOpen;
    }
    m_stream = f;
    m_open = true;
    m_mode = mode;
    m_size = unsigned(size);
    m_position = 0;
    ResetWindow(0);
    return 0;
}

ResultCode VFile::OpenShared(const VFile& other) {
    if (m_open)
        return kErrFileAlreadyOpen;
    if (&other == this || !other.m_open || other.m_stream == nullptr)
        return kErrNotInitialised;
    if (other.m_path != nullptr)
        OSTX_TRY(Init(other.m_path));
    else
        OSTX_TRY(UnInit());
    const int fd = Io().Duplicate(::fileno(other.m_stream));
    if (fd < 0)
        return FileErrno(errno);
    FILE* f = Io().OpenStream(fd, "rb");
    if (f == nullptr) {
        (void)Io().CloseFd(fd);
        return kErrFileNoMemory;
    }
    // The size from the descriptor, not a seek to the end: the position is the other file's.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) > kMaxFileSize) {
        const int error = uint64_t(st.st_size) > kMaxFileSize ? EFBIG : errno;
        (void)Io().Close(f);
        errno = error;
        return kErrFileCannotOpen;
    }
    m_stream = f;
    m_open = true;
    m_shared = true;
    m_mode = kRead;
    m_size = unsigned(st.st_size);
    m_position = 0;
    ResetWindow(0);
    return 0;
}

ResultCode VFile::CreateExclusive() {
    if (m_open)
        return kErrFileAlreadyOpen;
    if (m_path == nullptr)
        return kErrFileCannotCreate;
    FILE* f = Io().Open(m_path, "w+xb");
    if (f == nullptr)
        return errno == EEXIST ? kErrFileExists : CreateErrnoToResult(errno);
    ResultCode rc = AdoptStream(f, kReadWrite);
    if (rc != 0)
        (void)Io().Remove(m_path); // ours, and empty: do not leave it behind
    return rc;
}

ResultCode VFile::OpenTemp() {
    OSTX_TRY(Init());
    OSTX_TRY(Create());
    return Open(kReadWrite);
}

ResultCode VFile::OpenTemp(const char* folder, const char* prefix) {
    OSTX_TRY(InitTemp(folder, prefix));
    OSTX_TRY(Create());
    return Open(kReadWrite);
}

ResultCode VFile::OpenAnonymous(const char* folder) {
    if (folder == nullptr || folder[0] == '\0')
        return kErrBadArgument;
    OSTX_TRY(UnInit());
    int fd = Io().OpenUnnamed(folder);
    const bool linkable = fd >= 0;
    if (fd < 0) {
        const int err = errno;
        // Older kernels and some file systems have no unnamed files; a name that is removed
        // at once is the next best thing.
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            return CreateErrnoToResult(err);
        std::string pattern = std::string(folder) + "/.anon-XXXXXX";
        fd = Io().MakeTempFile(pattern.data());
        if (fd < 0)
            return CreateErrnoToResult(errno);
        if (Io().Unlink(pattern.c_str()) != 0) {
            const int unlinkErr = errno;
            (void)Io().CloseFd(fd);
            (void)Io().Unlink(pattern.c_str()); // one more try; the failure is reported anyway
            return FileErrno(unlinkErr);
        }
    }
    FILE* f = Io().OpenStream(fd, "r+b");
    if (f == nullptr) {
        (void)Io().CloseFd(fd); // empty and unnamed: nothing to lose
        return kErrFileNoMemory;
    }
    OSTX_TRY(AdoptStream(f, kReadWrite));
    m_anonymous = true;
    m_linkable = linkable;
    return 0;
}

ResultCode VFile::LinkAs(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return kErrBadArgument;
    if (!m_anonymous || !m_linkable || !m_open || m_stream == nullptr)
        return kErrRefusedInState;
    if (m_buffer != nullptr)
        OSTX_TRY(FlushBuffer());
    if (Io().Flush(m_stream) != 0)
        return FileErrno(errno);
    if (Io().Link(m_stream, path) != 0)
        return errno == EEXIST ? kErrFileExists : FileErrno(errno);
    return 0;
}

ResultCode VFile::Close() {
    ResultCode rc = 0;
    if (m_open && m_buffer != nullptr)
        rc = FlushBuffer();
    if (m_stream != nullptr) {
        if (Io().Close(m_stream) != 0 && rc == 0)
            rc = FileErrno(errno);
        m_stream = nullptr;
    }
    m_open = false;
    m_mode = kClosed;
    m_position = 0;
    m_shared = false;
    if (m_anonymous) {
        // An unnamed file is gone with its last descriptor.
        m_anonymous = false;
        m_linkable = false;
        m_size = 0;
    }
    // The stream is gone: whatever the window held cannot be written any more.
    ResetWindow(0);
    return rc;
}

ResultCode VFile::Destroy() {
    ResultCode rc = 0;
    const bool wasAnonymous = m_anonymous;
    if (m_open || m_anonymous)
        rc = Close();
    m_size = 0;
    m_position = 0;
    if (m_path == nullptr)
        return rc != 0 || wasAnonymous ? rc : kErrBadArgument;
    if (Io().Remove(m_path) != 0) {
        int err = errno;
        struct stat st {};
        bool gone = Io().Stat(m_path, &st) != 0 && errno == ENOENT;
        if (!gone && rc == 0)
            rc = FileErrno(err);
    }
    return rc;
}

ResultCode VFile::IsOpen(bool* open) const {
    if (open == nullptr)
        return kErrBadArgument;
    *open = m_open;
    return 0;
}

ResultCode VFile::GetFileSize(unsigned* size) const {
    if (size == nullptr)
        return kErrBadArgument;
    *size = m_size;
    return 0;
}

ResultCode VFile::Tell(unsigned* position) const {
    if (position == nullptr)
        return kErrBadArgument;
    *position = m_position;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Native access.

ResultCode VFile::MapError(long native) {
    if (native == -1)
        return FileErrno(errno);
    if (native == 0 && m_stream != nullptr) {
        ResultCode rc = 0;
        if (Io().Error(m_stream) != 0)
            rc = FileErrno(errno);
        else if (Io().Eof(m_stream) != 0)
            rc = kErrFileEnd;
        if (rc != 0)
            Io().ClearError(m_stream);
        return rc;
    }
    return static_cast<ResultCode>(native);
}

ResultCode VFile::SeekNative(unsigned position) {
    // Positions are within 4 GB, so a seek fails only on a native error: report its cause,
    // not an end of file.
    m_streamInput = true; // a seek may read the start of its block ahead
    if (Io().Seek(m_stream, long(position), SEEK_SET) != 0)
        return FileErrno(errno);
    return 0;
}

ResultCode VFile::NativeSize(uint64_t* size) {
    struct stat st {};
    if (::fstat(::fileno(m_stream), &st) != 0)
        return FileErrno(errno);
    *size = uint64_t(st.st_size);
    return 0;
}

// Reads up to count bytes at `position`: by position alone for a file that shares its
// descriptor (the position belongs to the file it was opened from), else a seek and a read of
// the stream. A short read at the end of the file gives kErrFileEnd with what there was.
ResultCode VFile::ReadNativeAt(unsigned position, unsigned count, void* buffer, unsigned* read) {
    if (!m_shared) {
        OSTX_TRY(SeekNative(position));
        return ReadNative(count, buffer, read);
    }
    return ReadAt(position, count, buffer, read);
}

// Reads up to count bytes at the stream's current place; a short read at the end of the file
// is not a failure here (the caller decides), a read error is.
ResultCode VFile::ReadNative(unsigned count, void* buffer, unsigned* read) {
    m_streamInput = true;
    size_t got = Io().Read(buffer, count, m_stream);
    *read = unsigned(got);
    if (got == count)
        return 0;
    // A short read is the end of the file unless the stream's error flag says otherwise.
    ResultCode rc = MapError(0);
    return rc == 0 ? kErrFileEnd : rc;
}

ResultCode VFile::WriteNative(unsigned count, const void* data) {
    size_t put = Io().Write(data, count, m_stream);
    if (put != count) {
        int err = errno;
        Io().ClearError(m_stream);
        return FileErrno(err);
    }
    // Flushed at once so that a full disk shows up here and not at some later call.
    if (Io().Flush(m_stream) != 0) {
        int err = errno;
        Io().ClearError(m_stream);
        return FileErrno(err);
    }
    return 0;
}

void VFile::RefreshFromStream() {
    long pos = Io().Tell(m_stream);
    uint64_t size = 0;
    if (NativeSize(&size) == 0 && size <= kMaxFileSize)
        m_size = unsigned(size);
    if (pos >= 0 && uint64_t(pos) <= m_size)
        m_position = unsigned(pos);
    else
        m_position = std::min(m_position, m_size);
}

ResultCode VFile::LoadWindow(unsigned start) {
    ResetWindow(start);
    unsigned got = 0;
    ResultCode rc = ReadNativeAt(start, m_bufferCapacity, m_buffer, &got);
    if (rc == kErrFileEnd)
        rc = 0; // the window may reach past the end of the file
    if (rc != 0)
        return rc;
    // Bytes on disk past the logical size are not the file's.
    m_windowValid = start < m_size ? std::min(got, m_size - start) : 0;
    return 0;
}

ResultCode VFile::FlushBuffer() {
    if (!m_windowDirty)
        return 0;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    OSTX_TRY(SeekNative(m_windowStart));
    OSTX_TRY(WriteNative(m_windowValid, m_buffer));
    m_windowDirty = false;
    return 0;
}

ResultCode VFile::Sync() {
    if (!m_open)
        return kErrNotInitialised;
    OSTX_TRY(FlushBuffer());
    if (Io().Flush(m_stream) != 0 || Io().Sync(m_stream) != 0)
        return FileErrno(errno);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing.

ResultCode VFile::ReadBuffered(unsigned count, uint8_t* buffer, unsigned* read) {
    const uint64_t windowEnd = uint64_t(m_windowStart) + m_windowValid;
    if (uint64_t(m_position) + count <= windowEnd) {
        std::memcpy(buffer, m_buffer + (m_position - m_windowStart), count);
        m_position += count;
        *read = count;
        return 0;
    }
    const unsigned start = m_position;
    unsigned done = unsigned(windowEnd - m_position);
    std::memcpy(buffer, m_buffer + (m_position - m_windowStart), done);
    m_position += done;
    *read = done;

    const unsigned available = m_size > start ? m_size - start : 0;
    const unsigned wanted = std::min(count, available);
    ResultCode endRc = count > available ? kErrFileEnd : 0;
    if (wanted <= done)
        return endRc;
    const unsigned rest = wanted - done;

    OSTX_TRY(FlushBuffer());
    if (rest < m_bufferCapacity) {
        OSTX_TRY(LoadWindow(m_position));
        unsigned take = std::min(rest, m_windowValid);
        std::memcpy(buffer + done, m_buffer, take);
        m_position += take;
        *read = done + take;
        return take < rest ? kErrFileEnd : endRc;
    }
    ResetWindow(m_position);
    unsigned got = 0;
    ResultCode rc = ReadNativeAt(m_position, rest, buffer + done, &got);
    m_position += got;
    ResetWindow(m_position);
    *read = done + got;
    return rc != 0 ? rc : endRc;
}

ResultCode VFile::WriteBuffered(unsigned count, const uint8_t* data) {
    const uint64_t windowLimit = uint64_t(m_windowStart) + m_bufferCapacity;
    if (uint64_t(m_position) + count <= windowLimit) {
        std::memcpy(m_buffer + (m_position - m_windowStart), data, count);
        m_position += count;
        m_windowValid = std::max(m_windowValid, m_position - m_windowStart);
        m_windowDirty = true;
        m_size = std::max(m_size, m_position);
        return 0;
    }
    unsigned fit = 0;
    if (m_windowDirty) {
        fit = unsigned(windowLimit - m_position);
        std::memcpy(m_buffer + (m_position - m_windowStart), data, fit);
        m_position += fit;
        m_windowValid = m_bufferCapacity;
        m_size = std::max(m_size, m_position);
    }
    OSTX_TRY(FlushBuffer());
    const unsigned rest = count - fit;
    if (rest < m_bufferCapacity) {
        // A window at or past the end holds nothing of the file: no read to fill it (an
        // appending writer would otherwise make a seek and an empty read a window).
        if (m_position >= m_size)
            ResetWindow(m_position);
        else
            OSTX_TRY(LoadWindow(m_position));
        std::memcpy(m_buffer, data + fit, rest);
        m_windowValid = std::max(m_windowValid, rest);
        m_windowDirty = true;
        m_position += rest;
    } else {
        ResetWindow(m_position);
        OSTX_TRY(SeekNative(m_position));
        OSTX_TRY(WriteNative(rest, data + fit));
        m_position += rest;
        ResetWindow(m_position);
    }
    m_size = std::max(m_size, m_position);
    return 0;
}

ResultCode VFile::Read(unsigned count, void* buffer, unsigned* read) {
    if (read != nullptr)
        *read = 0;
    if (!m_open)
        return kErrNotInitialised;
    if (count == 0)
        return 0;
    if (buffer == nullptr)
        return kErrMissingObject;
    unsigned got = 0;
    ResultCode rc;
    if (m_buffer != nullptr) {
        rc = ReadBuffered(count, static_cast<uint8_t*>(buffer), &got);
    } else {
        rc = ReadNativeAt(m_position, count, buffer, &got);
        m_position += got;
        // The stream's own place says nothing of a file read by position.
        if (rc != 0 && rc != kErrFileEnd && !m_shared)
            RefreshFromStream();
    }
    if (read != nullptr)
        *read = got;
    return rc;
}

ResultCode VFile::Write(unsigned count, const void* data, unsigned* written) {
    if (written != nullptr)
        *written = 0;
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    if (count == 0)
        return 0;
    if (data == nullptr)
        return kErrMissingObject;
    if (uint64_t(m_position) + count > kMaxFileSize)
        return kErrBadArgument;
    const unsigned start = m_position;
    ResultCode rc;
    if (m_buffer != nullptr) {
        rc = WriteBuffered(count, static_cast<const uint8_t*>(data));
    } else {
        rc = SeekNative(m_position);
        if (rc == 0)
            rc = WriteNative(count, data);
        if (rc == 0) {
            m_position += count;
            m_size = std::max(m_size, m_position);
        } else {
            RefreshFromStream();
        }
    }
    if (written != nullptr)
        *written = rc == 0 ? count : (m_position > start ? m_position - start : 0);
    return rc;
}

namespace {

template <size_t N> ResultCode ReadExact(VFile* f, char (&bytes)[N]) {
    return f->Read(unsigned(N), bytes, nullptr);
}

} // namespace

ResultCode VFile::ReadUInt8(uint8_t* v) {
    if (v == nullptr)
        return kErrBadArgument;
    char b[1];
    OSTX_TRY(ReadExact(this, b));
    *v = uint8_t(b[0]);
    return 0;
}
ResultCode VFile::ReadInt8(int8_t* v) {
    return ReadUInt8(reinterpret_cast<uint8_t*>(v));
}
ResultCode VFile::ReadUInt16(uint16_t* v) {
    if (v == nullptr)
        return kErrBadArgument;
    char b[2];
    OSTX_TRY(ReadExact(this, b));
    *v = get_ule16(b);
    return 0;
}
ResultCode VFile::ReadInt16(int16_t* v) {
    return ReadUInt16(reinterpret_cast<uint16_t*>(v));
}
ResultCode VFile::ReadUInt32(uint32_t* v) {
    if (v == nullptr)
        return kErrBadArgument;
    char b[4];
    OSTX_TRY(ReadExact(this, b));
    *v = uint32_t(get_le32(b));
    return 0;
}
ResultCode VFile::ReadInt32(int32_t* v) {
    return ReadUInt32(reinterpret_cast<uint32_t*>(v));
}

ResultCode VFile::WriteUInt8(uint8_t v) {
    return Write(1, &v);
}
ResultCode VFile::WriteInt8(int8_t v) {
    return WriteUInt8(uint8_t(v));
}
ResultCode VFile::WriteUInt16(uint16_t v) {
    char b[2];
    put_le16(short(v), b);
    return Write(2, b);
}
ResultCode VFile::WriteInt16(int16_t v) {
    return WriteUInt16(uint16_t(v));
}
ResultCode VFile::WriteUInt32(uint32_t v) {
    char b[4];
    put_le32(int(v), b);
    return Write(4, b);
}
ResultCode VFile::WriteInt32(int32_t v) {
    return WriteUInt32(uint32_t(v));
}
ResultCode VFile::WriteUInt64(uint64_t v) {
    char b[8];
    put_le_int64((long long)v, b);
    return Write(8, b);
}

ResultCode VFile::FillN(unsigned count, uint8_t byte) {
    if (count == 0)
        return 0;
    unsigned chunk = 0;
    (void)GetIdealCopyBufferSize(&chunk, count); // fails only for a null out
    auto* block = static_cast<uint8_t*>(std::malloc(chunk));
    if (block == nullptr)
        return kErrFileNoMemory;
    std::memset(block, byte, chunk);
    ResultCode rc = 0;
    for (unsigned left = count; left > 0 && rc == 0;) {
        unsigned n = std::min(left, chunk);
        rc = Write(n, block);
        left -= n;
    }
    std::free(block);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Positioning and size.

ResultCode VFile::SeekAbsolute(int64_t target) {
    if (!m_open)
        return kErrNotInitialised;
    if (target < 0)
        return kErrFileEnd;
    if (uint64_t(target) > kMaxFileSize)
        return kErrBadArgument;
    const auto t = unsigned(target);
    if (t > m_size) {
        if (m_mode == kRead)
            return kErrFileEnd;
        OSTX_TRY(SetFileSize(t));
    }
    if (m_buffer != nullptr) {
        if (t < m_windowStart || uint64_t(t) > uint64_t(m_windowStart) + m_windowValid) {
            OSTX_TRY(FlushBuffer());
            ResetWindow(t);
        }
    }
    // Without a window every native call seeks first, so nothing more to do here.
    m_position = t;
    return 0;
}

ResultCode VFile::Seek(SeekMode mode, int offset) {
    int64_t base;
    switch (mode) {
    case kFromStart:
        base = 0;
        break;
    case kFromCurrent:
        base = m_position;
        break;
    case kFromEnd:
        base = m_size;
        break;
    default:
        return kErrFileBadSeekMode;
    }
    return SeekAbsolute(base + offset);
}

ResultCode VFile::Seek(unsigned position) {
    return SeekAbsolute(int64_t(position));
}

ResultCode VFile::ReadAt(unsigned position, unsigned count, void* buffer, unsigned* done) {
    *done = 0;
    if (!m_open || m_stream == nullptr)
        return kErrNotInitialised;
    while (*done < count) {
        const long n = Io().ReadAt(static_cast<uint8_t*>(buffer) + *done, count - *done,
                                   long(position) + long(*done), m_stream);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileErrno(errno);
        if (n == 0)
            return kErrFileEnd;
        *done += unsigned(n);
    }
    return 0;
}

ResultCode VFile::WriteAt(unsigned position, unsigned count, const void* data, unsigned* done) {
    *done = 0;
    if (!m_open || m_stream == nullptr)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    while (*done < count) {
        const long n = Io().WriteAt(static_cast<const uint8_t*>(data) + *done, count - *done,
                                    long(position) + long(*done), m_stream);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? FileErrno(errno) : kErrFileDiskFull;
        *done += unsigned(n);
    }
    return 0;
}

ResultCode VFile::ReadFrom(unsigned position, unsigned count, void* buffer, unsigned* read) {
    *read = 0;
    if (!m_open)
        return kErrNotInitialised;
    if (count == 0)
        return 0;
    if (buffer == nullptr)
        return kErrMissingObject;
    if (m_buffer != nullptr || position > m_size) {
        // The window's bytes, or the end-of-file rules of Seek.
        OSTX_TRY(Seek(position));
        return Read(count, buffer, read);
    }
    const ResultCode rc = ReadAt(position, count, buffer, read);
    m_position = position + *read;
    return rc;
}

ResultCode VFile::WriteTo(unsigned position, unsigned count, const void* data, unsigned* written) {
    *written = 0;
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    if (count == 0)
        return 0;
    if (data == nullptr)
        return kErrMissingObject;
    if (m_buffer != nullptr || position > m_size) {
        OSTX_TRY(Seek(position));
        return Write(count, data, written);
    }
    if (uint64_t(position) + count > kMaxFileSize)
        return kErrBadArgument;
    const ResultCode rc = WriteAt(position, count, data, written);
    m_position = position + *written;
    m_size = std::max(m_size, m_position);
    if (m_streamInput) {
        // Input the stream read ahead may hold the old bytes: dropped, so that a later stdio
        // seek reads them again instead of reusing its buffer.
        if (Io().Flush(m_stream) != 0) {
            const int err = errno;
            Io().ClearError(m_stream);
            return rc != 0 ? rc : FileErrno(err);
        }
        m_streamInput = false;
    }
    return rc;
}

ResultCode VFile::SetFileSize(unsigned size) {
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    if (m_buffer != nullptr) {
        if (uint64_t(size) < uint64_t(m_windowStart) + m_windowValid) {
            if (size > m_windowStart) {
                m_windowValid = size - m_windowStart;
            } else {
                ResetWindow(size);
            }
        }
        OSTX_TRY(FlushBuffer());
    }
    const unsigned oldSize = m_size;
    const unsigned oldPosition = m_position;
    if (Io().Flush(m_stream) != 0)
        return FileErrno(errno);
    if (Io().Truncate(m_stream, long(size)) != 0) {
        int err = errno;
        uint64_t onDisk = 0;
        // A failed extension is made good by the zero fill below; a failed cut is not.
        if (NativeSize(&onDisk) != 0 || onDisk > size)
            return FileErrno(err);
    }
    if (size > oldSize) {
        m_position = oldSize;
        if (m_buffer != nullptr)
            ResetWindow(oldSize);
        ResultCode rc = FillN(size - oldSize, 0);
        if (rc == 0 && m_buffer != nullptr)
            rc = FlushBuffer();
        if (rc != 0) {
            RefreshFromStream();
            return rc;
        }
    }
    m_size = size;
    m_position = std::min(oldPosition, size);
    if (m_buffer != nullptr && (m_position < m_windowStart ||
                                uint64_t(m_position) > uint64_t(m_windowStart) + m_windowValid))
        ResetWindow(m_position);
    return 0;
}

ResultCode VFile::SetBufferSize(unsigned size) {
    if (size == m_bufferCapacity)
        return 0;
    if (m_buffer != nullptr) {
        OSTX_TRY(FlushBuffer());
        std::free(m_buffer);
        m_buffer = nullptr;
        m_bufferCapacity = 0;
    }
    ResetWindow(m_position);
    if (size == 0)
        return 0;
    m_buffer = static_cast<uint8_t*>(std::malloc(size));
    if (m_buffer == nullptr)
        return kErrFileNoMemory;
    m_bufferCapacity = size;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Edits in the middle of the file.

ResultCode VFile::MoveData(int distance, unsigned count) {
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    const unsigned start = m_position;
    if (count == kVFileToEnd)
        count = m_size - start;
    if (distance == 0 || count == 0)
        return 0;
    if (uint64_t(start) + count > m_size)
        return kErrFileEnd;
    const int64_t target = int64_t(start) + distance;
    if (target < 0)
        return kErrFileEnd;
    if (uint64_t(target) + count > kMaxFileSize)
        return kErrBadArgument;

    unsigned chunk = 0;
    (void)GetIdealCopyBufferSize(&chunk, count); // fails only for a null out
    auto* block = static_cast<uint8_t*>(std::malloc(chunk));
    if (block == nullptr)
        return kErrFileNoMemory;
    // Towards the end the chunks go from the back, towards the start from the front, so that
    // an overlapping range is never overwritten before it is read. Chunk k starts k * chunk
    // bytes into the order of the move.
    auto source = [&](unsigned done, unsigned n) {
        return distance > 0 ? start + (count - done - n) : start + done;
    };
    const unsigned oldSize = m_size;
    ResultCode rc = 0;
    unsigned done = 0;
    while (done < count) {
        const unsigned n = std::min(chunk, count - done);
        const unsigned from = source(done, n);
        rc = Seek(from);
        if (rc == 0)
            rc = Read(n, block);
        if (rc != 0)
            break;
        rc = SeekAbsolute(int64_t(from) + distance);
        if (rc == 0)
            rc = Write(n, block);
        if (rc != 0) {
            // Part of the chunk may have landed over its own source: put the source back.
            if (SeekAbsolute(from) == 0)
                (void)Write(n, block); // best effort; the failure above is reported
            break;
        }
        done += n;
    }
    if (rc != 0) {
        // A failed move puts back what it moved, last chunk first (the reverse of the move, so
        // again nothing is overwritten before it is read), and the size, so that the file reads
        // as before. Best effort: the failure that stopped the move is what is reported.
        for (unsigned k = done / chunk; k-- > 0;) {
            const unsigned at = k * chunk;
            const unsigned n = std::min(chunk, count - at);
            const unsigned from = source(at, n);
            if (SeekAbsolute(int64_t(from) + distance) != 0 || Read(n, block) != 0 ||
                SeekAbsolute(from) != 0 || Write(n, block) != 0)
                break;
        }
        // Also on disk: a write that reported failure may still have reached the file.
        (void)SetFileSize(oldSize);
    }
    std::free(block);
    ResultCode back = SeekAbsolute(std::min(start, m_size));
    return rc != 0 ? rc : back;
}

ResultCode VFile::Insert(const void* data, unsigned count) {
    if (count == 0)
        return 0;
    if (data == nullptr)
        return kErrMissingObject;
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    if (uint64_t(m_size) + count > kMaxFileSize || count > unsigned(INT32_MAX))
        return kErrBadArgument;
    const unsigned at = m_position;
    const unsigned oldSize = m_size;
    OSTX_TRY(MoveData(int(count), kVFileToEnd));
    ResultCode rc = Write(count, data);
    if (rc != 0) {
        // Close the gap again, so that a failed insertion leaves the file as it was.
        if (SeekAbsolute(int64_t(at) + count) == 0 && MoveData(-int(count), kVFileToEnd) == 0)
            (void)SetFileSize(oldSize);
        (void)SeekAbsolute(std::min(at, m_size));
    }
    return rc;
}

ResultCode VFile::Remove(unsigned count) {
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    const unsigned start = m_position;
    if (uint64_t(start) + count > m_size)
        return kErrFileEnd;
    if (count == 0)
        return 0;
    if (count > unsigned(INT32_MAX))
        return kErrBadArgument; // the move distance is a signed 32-bit value
    const unsigned newSize = m_size - count;
    OSTX_TRY(Seek(start + count));
    OSTX_TRY(MoveData(-int(count), kVFileToEnd));
    OSTX_TRY(Seek(start));
    return SetFileSize(newSize);
}

ResultCode VFile::InsertOver(unsigned oldCount, const void* data, unsigned newCount) {
    if (!m_open)
        return kErrNotInitialised;
    if (m_mode == kRead)
        return kErrFileReadOnly;
    const unsigned start = m_position;
    if (uint64_t(start) + oldCount > m_size)
        return kErrFileEnd;
    if (newCount > 0 && data == nullptr)
        return kErrMissingObject;
    if (newCount < oldCount) {
        OSTX_TRY(Remove(oldCount - newCount));
    } else if (newCount > oldCount) {
        if (uint64_t(m_size) + (newCount - oldCount) > kMaxFileSize ||
            newCount - oldCount > unsigned(INT32_MAX))
            return kErrBadArgument;
        OSTX_TRY(Seek(start + oldCount));
        OSTX_TRY(MoveData(int(newCount - oldCount), kVFileToEnd));
        OSTX_TRY(Seek(start));
    }
    return Write(newCount, data);
}

ResultCode VFile::CopyTo(VFile* target) {
    return CopyTo(target, nullptr, 0);
}

ResultCode VFile::CopyTo(VFile* target, const VFileStretch* leaveOut, size_t count) {
    if (target == nullptr || target == this || (count > 0 && leaveOut == nullptr))
        return kErrBadArgument;
    // Copying a file onto itself would truncate the source before reading it.
    bool same = false;
    if (IsFileLocationEqual(target, &same) == 0 && same)
        return kErrBadArgument;

    const bool wasOpen = m_open;
    const unsigned oldPosition = m_position;
    if (!wasOpen)
        OSTX_TRY(Open(kRead));
    const unsigned size = m_size;
    const OpenMode targetMode = target->m_open ? target->m_mode : kClosed;

    // The target's old content is gone from here on.
    ResultCode rc = 0;
    if (targetMode == kReadWrite) {
        rc = target->SetFileSize(0);
    } else {
        rc = target->Create();
        if (rc == 0)
            rc = target->Open(kReadWrite);
    }
    // The stretches copied, in order: the file less those left out.
    std::vector<VFileStretch> gaps(leaveOut, leaveOut + count);
    std::sort(gaps.begin(), gaps.end(), [](const VFileStretch& a, const VFileStretch& b) {
        return a.offset < b.offset;
    });
    uint8_t* block = nullptr;
    unsigned from = 0;
    for (size_t i = 0; rc == 0 && from < size; ++i) {
        unsigned to = size;
        unsigned next = size;
        if (i < gaps.size()) {
            to = std::min(std::max(gaps[i].offset, from), size);
            next = unsigned(std::min<uint64_t>(uint64_t(gaps[i].offset) + gaps[i].length, size));
        }
        if (to > from)
            rc = CopyStretch(target, from, to, &block);
        from = std::max(from, next);
    }
    std::free(block);
    // Stretches left out at the end still count in the size (as zeros).
    if (rc == 0 && target->m_size < size)
        rc = target->SetFileSize(size);

    if (wasOpen) {
        ResultCode r = Seek(oldPosition);
        if (rc == 0)
            rc = r;
    } else {
        ResultCode r = Close();
        if (rc == 0)
            rc = r;
    }
    if (targetMode != kReadWrite && target->m_open) {
        ResultCode r = target->Close();
        if (rc == 0)
            rc = r;
        if (rc == 0 && targetMode == kRead)
            rc = target->Open(kRead);
    }
    if (rc != 0)
        (void)target->Destroy(); // the copy's own failure is the one to report
    return rc;
}

ResultCode VFile::CopyStretch(VFile* target, unsigned from, unsigned to, uint8_t** block) {
    unsigned copied = 0;
    OSTX_TRY(CopyInKernel(target, from, to, &copied));
    // What is left goes in large pieces by position: few transfers and no seeks.
    const unsigned chunk = kCopyPieceMax;
    if (from + copied < to && *block == nullptr) {
        *block = static_cast<uint8_t*>(std::malloc(chunk));
        if (*block == nullptr)
            return kErrFileNoMemory;
    }
    for (unsigned done = from + copied; done < to;) {
        const unsigned n = std::min(chunk, to - done);
        unsigned moved = 0;
        OSTX_TRY(ReadFrom(done, n, *block, &moved));
        OSTX_TRY(target->WriteTo(done, n, *block, &moved));
        done += n;
    }
    return 0;
}

ResultCode VFile::CopyInKernel(VFile* target, unsigned from, unsigned to, unsigned* copied) {
    *copied = 0;
    // Bytes held in a window or a stream buffer are not on the descriptors yet: such files
    // are copied through memory only.
    if (m_buffer != nullptr || target->m_buffer != nullptr || m_stream == nullptr ||
        target->m_stream == nullptr)
        return 0;
    for (FILE* stream : {m_stream, target->m_stream}) {
        if (Io().Flush(stream) != 0) {
            const int err = errno;
            Io().ClearError(stream);
            return FileErrno(err);
        }
    }
    unsigned done = 0;
    ResultCode rc = 0;
    const unsigned size = to - from;
    while (done < size) {
        const long n = Io().CopyRange(m_stream, long(from + done), target->m_stream,
                                      long(from + done), size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EIO || errno == EFBIG)) {
            rc = FileErrno(errno); // the copy through memory would fail the same way
            break;
        }
        if (n <= 0)
            break; // refused (another file system, no support) or at the source's end
        done += unsigned(std::min<unsigned long>(static_cast<unsigned long>(n), size - done));
    }
    // The target now holds bytes written past its stream: nothing read ahead is valid. A
    // stretch copied beyond its end leaves a gap of zeros before it.
    if (done > 0) {
        target->m_size = std::max(target->m_size, from + done);
        target->m_position = from + done;
        target->m_streamInput = true;
    }
    *copied = done;
    return rc;
}

ResultCode VFile::GetIdealCopyBufferSize(unsigned* out, unsigned wanted) {
    if (out == nullptr)
        return kErrBadArgument;
    *out = std::min(wanted, kCopyBufferMax);
    return 0;
}
