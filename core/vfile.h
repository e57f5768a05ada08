// VFile: the one file class of the engines. A file named by a UTF-8 path, opened for reading
// or reading and writing, read and written through an optional write-back window buffer, with
// typed little-endian access, seeking (past the end grows the file), resizing, and insertion
// and removal of byte ranges in the middle of the file. Codes of group 0x01.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/result.h"

class VString;
struct stat;
struct statvfs;

constexpr ResultCode kErrFileNoMemory = 0x07370102;
constexpr ResultCode kErrFileCannotOpen = 0x07370103;
constexpr ResultCode kErrFileEnd = 0x07370104;
constexpr ResultCode kErrFileBadMode = 0x07370105;
constexpr ResultCode kErrFileBadSeekMode = 0x07370106;
constexpr ResultCode kErrFileDiskFull = 0x07370107;
constexpr ResultCode kErrFileReadOnly = 0x07370108;
constexpr ResultCode kErrFileCannotCreate = 0x07370109;
/// The folder a new file was to go into does not exist (or a part of its path is a file).
constexpr ResultCode kErrFileNoFolder = 0x0737010D;
constexpr ResultCode kErrFileAlreadyOpen = 0x0737010A;
constexpr ResultCode kErrFileNative = 0x073701FF;

/// The code of a failed native file-system call: kErrFileDiskFull for ENOSPC, else `otherwise`.
constexpr ResultCode ErrnoToResult(int err, ResultCode otherwise = kErrFileNative) {
    return err == ENOSPC ? kErrFileDiskFull : otherwise;
}

/// A stretch of a file: `length` bytes from `offset`.
struct VFileStretch {
    unsigned offset;
    unsigned length;
};

/// The marker for "up to the end of the file" in MoveData.
constexpr unsigned kVFileToEnd = 0x7FFE7FFE;

/// The native calls of VFile, of the scratch-folder layer and of SafeSave. Tests replace it,
/// process-wide (VFile::SetIo) or for one object (VFile::UseIo, SafeSave::UseIo), to fail a
/// write, fill the disk or fail the Nth call; the default goes straight to the C library.
/// Each call reports failure as its C counterpart does (-1, null or EOF) with errno set.
struct VFileIo {
    virtual ~VFileIo() = default;
    /// fopen; a mode with 'w' creates the file with mode 0600, and 'x' with it refuses an
    /// existing file (O_EXCL).
    virtual FILE* Open(const char* path, const char* mode);
    virtual int Close(FILE* f);
    virtual size_t Read(void* buffer, size_t count, FILE* f);
    virtual size_t Write(const void* data, size_t count, FILE* f);
    /// pread and pwrite on the stream's descriptor, past its buffer: for a file read and
    /// written by position alone. -1 with errno on failure, else the bytes moved.
    virtual long ReadAt(void* buffer, size_t count, long offset, FILE* f);
    virtual long WriteAt(const void* data, size_t count, long offset, FILE* f);
    /// copy_file_range(2) between the descriptors of two streams, past their buffers: up to
    /// `count` bytes from `from` at `fromOffset` to `to` at `toOffset`, moved by the kernel
    /// (on file systems that share blocks, by reference). The bytes copied, 0 at the source's
    /// end, -1 with errno (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP where it cannot copy there).
    virtual long CopyRange(FILE* from, long fromOffset, FILE* to, long toOffset, size_t count);
    virtual int Seek(FILE* f, long offset, int whence);
    virtual long Tell(FILE* f);
    virtual int Flush(FILE* f);
    virtual int Truncate(FILE* f, long size);
    virtual int Remove(const char* path);
    virtual int Error(FILE* f);
    virtual int Eof(FILE* f);
    virtual void ClearError(FILE* f);
    /// Asks the file system to make the file's written data durable (fsync).
    virtual int Sync(FILE* f);
    virtual int Stat(const char* path, struct stat* st);
    virtual int Rename(const char* from, const char* to);
    /// Renames `from` to `to` only when no entry named `to` exists (-1 with EEXIST when one
    /// does): renameat2 with RENAME_NOREPLACE, or RenameByLink where the file system or the
    /// kernel does not offer it.
    virtual int RenameNoReplace(const char* from, const char* to);
    /// The no-replace rename of file systems without renameat2: a hard link at `to` (which
    /// fails with EEXIST when it is taken), then the old name unlinked. Not atomic: a crash
    /// between the steps leaves both names.
    static int RenameByLink(const char* from, const char* to);

    // Descriptor-level calls of the scratch layer and SafeSave.
    /// open(2); O_CLOEXEC is always added.
    virtual int OpenFd(const char* path, int flags, unsigned mode);
    /// fdopen: wraps a descriptor in a stream (the stream then owns it).
    virtual FILE* OpenStream(int fd, const char* mode);
    /// A second descriptor of the same open file (fcntl F_DUPFD_CLOEXEC): the two share the
    /// file's position, so a reader through the second one reads by position alone.
    virtual int Duplicate(int fd);
    virtual int CloseFd(int fd);
    /// fsync of a descriptor (a folder's, to make a rename or unlink durable).
    virtual int SyncFd(int fd);
    /// mkostemp with O_CLOEXEC: fills in the XXXXXX of `pattern`, gives a 0600 descriptor.
    virtual int MakeTempFile(char* pattern);
    /// An unnamed 0600 file in `folder` (O_TMPFILE, read/write); -1 with EOPNOTSUPP, EISDIR
    /// or EINVAL where the file system does not offer it.
    virtual int OpenUnnamed(const char* folder);
    virtual int MakeDir(const char* path, unsigned mode);
    /// mkdtemp: fills in the XXXXXX of `pattern` and makes the folder with mode 0700.
    virtual char* MakeTempDir(char* pattern);
    /// Removes a file, or a folder with everything in it, never following a symbolic link.
    /// A missing path is not a failure.
    virtual int RemoveTree(const char* path);
    virtual int LStat(const char* path, struct stat* st);
    virtual int StatFs(const char* path, struct statvfs* st);
    /// Shares `from`'s data blocks with `to` (FICLONE); fails where the file system cannot.
    virtual int Clone(int to, int from);
    virtual int Chmod(const char* path, unsigned mode);
    /// flock(2).
    virtual int Lock(int fd, int operation);
    virtual int Unlink(const char* path);
    /// Gives the open file `f` (an unnamed one, from OpenUnnamed) the name `path`, which must
    /// not exist (linkat through /proc/self/fd).
    virtual int Link(FILE* f, const char* path);
    /// Lists a folder: `onEntry` is called with each entry's name ("." and ".." left out), in
    /// the file system's order. -1 with errno (ENOENT, ENOTDIR, EACCES) when the folder cannot
    /// be read; entries already reported stay reported.
    virtual int ListDir(const char* path, void (*onEntry)(const char* name, void* context),
                        void* context);
    /// rmdir(2): removes a folder only when it is empty (-1 with ENOTEMPTY otherwise).
    virtual int RemoveDir(const char* path);

    /// What the default RemoveTree does, without any allocation or lock, so that a signal
    /// handler may call it: unlinkat and getdents64 over the tree, at most 32 folders deep.
    static int RemoveTreeDirect(const char* path);
};

class VFile {
public:
    enum OpenMode : uint32_t { kClosed = 0, kRead = 1, kReadWrite = 2 };
    enum SeekMode : uint32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    VFile();
    virtual ~VFile();
    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

    // Naming and identity. Init releases whatever the object held before (closing it, and
    // deleting a temporary file) and names the new file; kErrBadArgument for a null path,
    // kErrFileNoMemory, or a failure of releasing the old file (the new name is taken anyway).
    OSTX_NODISCARD ResultCode Init(const char* path);
    OSTX_NODISCARD ResultCode Init(const VFile* other);
    OSTX_NODISCARD ResultCode Init(const VString& path);
    /// A fresh temporary file (mkstemp, mode 0600) in the process's private scratch folder;
    /// the file is deleted from disk by UnInit. kErrFileCannotCreate or kErrFileDiskFull when
    /// it cannot be made.
    OSTX_NODISCARD ResultCode Init();
    /// The same in `folder` (a document's scratch folder), named `prefix` + six characters.
    /// kErrBadArgument for a null folder or a prefix with '/'.
    OSTX_NODISCARD ResultCode InitTemp(const char* folder, const char* prefix = "$BM");
    /// Closes the file, deletes a temporary one and forgets the name; the first failure
    /// (kErrFileDiskFull when pending data did not fit, kErrFileNative) is returned.
    OSTX_NODISCARD ResultCode UnInit();
    const char* GetPath() const { return m_path; }
    const char* GetName() const;
    /// kErrBadArgument when the object has no path.
    OSTX_NODISCARD ResultCode GetFileInfo(char* path, char* name) const;
    /// Bounded form: kErrNoRoom when a buffer is too small for its text and terminator.
    OSTX_NODISCARD ResultCode GetFileInfo(char* path, size_t pathSize, char* name,
                                          size_t nameSize) const;
    OSTX_NODISCARD ResultCode GetFileName(VString* name) const;
    /// True when both name the same file on disk (device and inode); kErrFileNative when one
    /// cannot be asked, kErrBadArgument when one has no path.
    OSTX_NODISCARD ResultCode IsFileLocationEqual(const VFile* other, bool* equal) const;
    OSTX_NODISCARD ResultCode Exists(bool* exists, bool unused = false);

    // Opening and closing.
    /// Creates (or empties) the file and leaves it closed. kErrFileCannotCreate, or
    /// kErrFileDiskFull when the file system is full.
    OSTX_NODISCARD ResultCode Create();
    /// Creates the file only if no file of that name exists (O_EXCL, mode 0600) and opens it
    /// for reading and writing. kErrFileExists when the name is taken, kErrFileAlreadyOpen,
    /// kErrFileCannotCreate or kErrFileDiskFull otherwise.
    OSTX_NODISCARD ResultCode CreateExclusive();
    /// kErrFileAlreadyOpen, kErrFileBadMode (also for a file that may be read but not
    /// written), kErrFileCannotOpen (missing, or too large for 32-bit sizes).
    OSTX_NODISCARD ResultCode Open(OpenMode mode);
    /// Init() then Create and Open for reading and writing.
    OSTX_NODISCARD ResultCode OpenTemp();
    /// InitTemp(folder, prefix) then Create and Open for reading and writing.
    OSTX_NODISCARD ResultCode OpenTemp(const char* folder, const char* prefix = "$BM");
    /// An unnamed file in `folder`, open for reading and writing: O_TMPFILE where the file
    /// system offers it, else mkstemp followed at once by unlink, so that its content never
    /// has a name on disk. It has no path: GetPath() is null, GetName() is "", and the calls
    /// that go by name (Open, Create, CreateExclusive, Exists, GetFileInfo,
    /// IsFileLocationEqual, CopyTo onto it when closed) are refused. Everything on an open file
    /// works: reading, writing, seeking, sizes, windows, Insert/Remove/MoveData, Sync, and
    /// CopyTo from it. It stays open until Close, Destroy or UnInit, any of which ends it for
    /// good (the content is gone). kErrFileCannotCreate or kErrFileDiskFull when it cannot be
    /// made, kErrBadArgument for a null folder.
    OSTX_NODISCARD ResultCode OpenAnonymous(const char* folder);
    /// Opens this closed file as a reader of the open file `other`, without opening it again:
    /// a second descriptor of `other`'s open file (VFileIo::Duplicate), read only, that reads
    /// by position alone (pread), so that it neither moves nor follows `other`'s position and
    /// window, and stays valid when `other` is closed. It reads the bytes `other` reads, also
    /// after the path names another file (a save that renamed a new file over it); its size is
    /// the file's on disk at this call (bytes `other` still holds in its window are not seen:
    /// flush them first). It takes `other`'s path as its name (none for an unnamed file).
    /// kErrFileAlreadyOpen, kErrNotInitialised when `other` is not open (or is this file),
    /// kErrFileCannotOpen, kErrFileNoMemory, kErrFileNative.
    OSTX_NODISCARD ResultCode OpenShared(const VFile& other);
    /// Flushes the window and closes; the first failure is returned (kErrFileDiskFull when
    /// pending data did not fit).
    OSTX_NODISCARD ResultCode Close();
    /// Closes and deletes the file; a file already gone is not a failure.
    OSTX_NODISCARD ResultCode Destroy();
    OSTX_NODISCARD ResultCode IsOpen(bool* open) const;
    OpenMode GetOpenMode() const { return m_mode; }
    bool IsAnonymous() const { return m_anonymous; }
    /// The open file's descriptor; -1 when not open.
    int NativeDescriptor() const { return m_stream != nullptr ? fileno(m_stream) : -1; }
    /// Whether LinkAs can name this file: an unnamed file of the file system (O_TMPFILE), not
    /// the removed-name fallback.
    bool CanLinkAs() const { return m_anonymous && m_linkable; }
    /// Gives an open file without a name (OpenAnonymous on a file system with unnamed files)
    /// the name `path`, after writing out what is buffered; the file stays open and keeps
    /// that name. kErrRefusedInState for a file that has a name or is closed; kErrFileExists
    /// when `path` is taken; kErrFileNative when the file system cannot do it (the mkstemp
    /// fallback of OpenAnonymous has no data left to name).
    OSTX_NODISCARD ResultCode LinkAs(const char* path);
    OSTX_NODISCARD ResultCode GetFileSize(unsigned* size) const;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) const;

    // Reading and writing. Reads past the end give kErrFileEnd (with what there was); writes
    // to a full disk give kErrFileDiskFull, then and at every later call that meets it again;
    // other native failures give kErrFileNative. kErrNotInitialised when the file is not
    // open, kErrFileReadOnly for a write to a file opened kRead.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read = nullptr);
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written = nullptr);
    OSTX_NODISCARD ResultCode ReadUInt8(uint8_t* v);
    OSTX_NODISCARD ResultCode ReadInt8(int8_t* v);
    OSTX_NODISCARD ResultCode ReadUInt16(uint16_t* v);
    OSTX_NODISCARD ResultCode ReadInt16(int16_t* v);
    OSTX_NODISCARD ResultCode ReadUInt32(uint32_t* v);
    OSTX_NODISCARD ResultCode ReadInt32(int32_t* v);
    OSTX_NODISCARD ResultCode WriteUInt8(uint8_t v);
    OSTX_NODISCARD ResultCode WriteInt8(int8_t v);
    OSTX_NODISCARD ResultCode WriteUInt16(uint16_t v);
    OSTX_NODISCARD ResultCode WriteInt16(int16_t v);
    OSTX_NODISCARD ResultCode WriteUInt32(uint32_t v);
    OSTX_NODISCARD ResultCode WriteInt32(int32_t v);
    OSTX_NODISCARD ResultCode WriteUInt64(uint64_t v);
    OSTX_NODISCARD ResultCode FillN(unsigned count, uint8_t byte);
    /// One transfer at a position straight through the descriptor (VFileIo::ReadAt, WriteAt),
    /// retried while it moves part of the bytes: for a file used by position alone, whose
    /// position, window and size this object then no longer follows (nothing may be read or
    /// written through the other calls meanwhile). *done gets the bytes moved; a read past the
    /// end gives kErrFileEnd, a full disk kErrFileDiskFull, kErrNotInitialised when not open.
    OSTX_NODISCARD ResultCode ReadAt(unsigned position, unsigned count, void* buffer,
                                     unsigned* done);
    OSTX_NODISCARD ResultCode WriteAt(unsigned position, unsigned count, const void* data,
                                      unsigned* done);
    /// Seek(position) then Read or Write, as one call: a file without a window moves the bytes
    /// with one native transfer at the position (VFileIo::ReadAt, WriteAt) and no seek, and
    /// keeps its size and position as the pair would leave them, so that the calls above go on
    /// working on it; a file with a window takes the pair itself. For byte stores that address
    /// a file by position (one stdio seek and read a transfer costs a seek, a read of the rest
    /// of the block sought into and the transfer). Results as for Seek, Read and Write.
    OSTX_NODISCARD ResultCode ReadFrom(unsigned position, unsigned count, void* buffer,
                                       unsigned* read);
    OSTX_NODISCARD ResultCode WriteTo(unsigned position, unsigned count, const void* data,
                                      unsigned* written);
    /// Past the end grows a read/write file (kErrFileEnd for a kRead one); before the start
    /// is kErrFileEnd; kErrFileBadSeekMode for an unknown mode.
    OSTX_NODISCARD ResultCode Seek(SeekMode mode, int offset);
    OSTX_NODISCARD ResultCode Seek(unsigned position);
    OSTX_NODISCARD ResultCode SetFileSize(unsigned size);
    /// kErrFileNoMemory when the window cannot be allocated.
    OSTX_NODISCARD ResultCode SetBufferSize(unsigned size);
    OSTX_NODISCARD ResultCode FlushBuffer();
    /// Flushes the window and the stream and asks the file system to make the data durable.
    OSTX_NODISCARD ResultCode Sync();

    // Edits in the middle of the file, at the current position. kErrFileEnd when the range
    // reaches past the end, kErrBadArgument when the file would pass 4 GB.
    OSTX_NODISCARD ResultCode Insert(const void* data, unsigned count);
    OSTX_NODISCARD ResultCode Remove(unsigned count);
    OSTX_NODISCARD ResultCode InsertOver(unsigned oldCount, const void* data, unsigned newCount);
    OSTX_NODISCARD ResultCode MoveData(int distance, unsigned count);

    /// Replaces the target's content with this file's; a target left half-written is deleted.
    /// kErrBadArgument for the file itself (also through another name). The kernel copies
    /// (VFileIo::CopyRange) as much as it will when neither file has a window; the rest, from
    /// where it stopped or failed, goes through memory.
    OSTX_NODISCARD ResultCode CopyTo(VFile* target);
    /// The same, leaving the `count` stretches of `leaveOut` (in any order, overlapping or
    /// reaching past the end as they may) out of the copy: the target has this file's size, and
    /// zeros there (a gap in the file where the file system has them). For a caller that
    /// writes those stretches itself.
    OSTX_NODISCARD ResultCode CopyTo(VFile* target, const VFileStretch* leaveOut, size_t count);
    OSTX_NODISCARD static ResultCode GetIdealCopyBufferSize(unsigned* out, unsigned wanted);

    /// Replaces the native layer of every VFile that has none of its own (null restores the
    /// default). For tests.
    static void SetIo(VFileIo* io);
    static VFileIo* GetIo();
    /// Gives this object a native layer of its own (null: the process-wide one again).
    void UseIo(VFileIo* io) { m_io = io; }

private:
    VFileIo& Io() const { return m_io != nullptr ? *m_io : *GetIo(); }
    OSTX_NODISCARD ResultCode MapError(long native);
    OSTX_NODISCARD ResultCode ReadBuffered(unsigned count, uint8_t* buffer, unsigned* read);
    OSTX_NODISCARD ResultCode WriteBuffered(unsigned count, const uint8_t* data);
    OSTX_NODISCARD ResultCode ReadNative(unsigned count, void* buffer, unsigned* read);
    OSTX_NODISCARD ResultCode ReadNativeAt(unsigned position, unsigned count, void* buffer,
                                           unsigned* read);
    OSTX_NODISCARD ResultCode WriteNative(unsigned count, const void* data);
    OSTX_NODISCARD ResultCode SeekNative(unsigned position);
    OSTX_NODISCARD ResultCode SeekAbsolute(int64_t target);
    OSTX_NODISCARD ResultCode LoadWindow(unsigned start);
    OSTX_NODISCARD ResultCode NativeSize(uint64_t* size);
    OSTX_NODISCARD ResultCode AdoptStream(FILE* f, OpenMode mode);
    /// Copies bytes [from, to) of this file to the same place in `target` in the kernel;
    /// `*copied` gets the bytes copied, short when the kernel stops or refuses (the rest then
    /// goes through memory). A failed flush before it, or a failure that a copy through memory
    /// would meet too (a full disk, an I/O error), is returned.
    OSTX_NODISCARD ResultCode CopyInKernel(VFile* target, unsigned from, unsigned to,
                                           unsigned* copied);
    /// Copies bytes [from, to) to the same place in `target`: in the kernel as far as it goes,
    /// the rest through *block (allocated at its first use; the caller frees it).
    OSTX_NODISCARD ResultCode CopyStretch(VFile* target, unsigned from, unsigned to,
                                          uint8_t** block);
    void RefreshFromStream();
    void ResetWindow(unsigned start);

    char* m_path = nullptr;
    FILE* m_stream = nullptr;
    VFileIo* m_io = nullptr;
    bool m_open = false;
    OpenMode m_mode = kClosed;
    bool m_temporary = false;
    bool m_anonymous = false;
    bool m_linkable = false;
    /// Opened by OpenShared: every native read goes by position.
    bool m_shared = false;
    unsigned m_size = 0;
    unsigned m_position = 0;
    uint8_t* m_buffer = nullptr;
    unsigned m_bufferCapacity = 0;
    unsigned m_windowStart = 0;
    unsigned m_windowValid = 0;
    bool m_windowDirty = false;
    /// The stream may hold input read ahead of a stdio seek or read, which a write by
    /// position would leave stale.
    bool m_streamInput = false;
};
