// VFile: the one file class of the engines. A file named by a UTF-8 path, opened for reading
// or reading and writing, read and written through an optional write-back window buffer, with
// typed little-endian access, seeking (past the end grows the file), resizing, and insertion
// and removal of byte ranges in the middle of the file. Codes of group 0x01.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/result.h"

class VString;
struct stat;

constexpr ResultCode kErrFileNoMemory = 0x07370102;
constexpr ResultCode kErrFileCannotOpen = 0x07370103;
constexpr ResultCode kErrFileEnd = 0x07370104;
constexpr ResultCode kErrFileBadMode = 0x07370105;
constexpr ResultCode kErrFileBadSeekMode = 0x07370106;
constexpr ResultCode kErrFileDiskFull = 0x07370107;
constexpr ResultCode kErrFileReadOnly = 0x07370108;
constexpr ResultCode kErrFileCannotCreate = 0x07370109;
constexpr ResultCode kErrFileAlreadyOpen = 0x0737010A;
constexpr ResultCode kErrFileNative = 0x073701FF;

/// The marker for "up to the end of the file" in MoveData.
constexpr unsigned kVFileToEnd = 0x7FFE7FFE;

/// The native calls VFile makes. Tests replace it (VFile::SetIo) to fail a write, fill the
/// disk or fail the Nth call; the default goes straight to the C library.
struct VFileIo {
    virtual ~VFileIo() = default;
    virtual FILE* Open(const char* path, const char* mode);
    virtual int Close(FILE* f);
    virtual size_t Read(void* buffer, size_t count, FILE* f);
    virtual size_t Write(const void* data, size_t count, FILE* f);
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
};

class VFile {
public:
    enum OpenMode : uint32_t { kClosed = 0, kRead = 1, kReadWrite = 2 };
    enum SeekMode : uint32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    VFile();
    virtual ~VFile();
    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

    // Naming and identity.
    ResultCode Init(const char* path);
    ResultCode Init(const VFile* other);
    ResultCode Init(const VString& path);
    /// A fresh temporary file (mkstemp) in the process's private scratch folder; the file is
    /// deleted from disk by UnInit.
    ResultCode Init();
    ResultCode UnInit();
    const char* GetPath() const { return m_path; }
    const char* GetName() const;
    ResultCode GetFileInfo(char* path, char* name) const;
    /// Bounded form: 0x07370006 when a buffer is too small for its text and terminator.
    ResultCode GetFileInfo(char* path, size_t pathSize, char* name, size_t nameSize) const;
    ResultCode GetFileName(VString* name) const;
    /// True when both name the same file on disk (device and inode).
    ResultCode IsFileLocationEqual(const VFile* other, bool* equal) const;
    ResultCode Exists(bool* exists, bool unused = false);

    // Opening and closing.
    ResultCode Create();
    ResultCode Open(OpenMode mode);
    ResultCode OpenTemp();
    ResultCode Close();
    ResultCode Destroy();
    ResultCode IsOpen(bool* open) const;
    OpenMode GetOpenMode() const { return m_mode; }
    ResultCode GetFileSize(unsigned* size) const;
    ResultCode Tell(unsigned* position) const;

    // Reading and writing.
    ResultCode Read(unsigned count, void* buffer, unsigned* read = nullptr);
    ResultCode Write(unsigned count, const void* data, unsigned* written = nullptr);
    ResultCode ReadUInt8(uint8_t* v);
    ResultCode ReadInt8(int8_t* v);
    ResultCode ReadUInt16(uint16_t* v);
    ResultCode ReadInt16(int16_t* v);
    ResultCode ReadUInt32(uint32_t* v);
    ResultCode ReadInt32(int32_t* v);
    ResultCode WriteUInt8(uint8_t v);
    ResultCode WriteInt8(int8_t v);
    ResultCode WriteUInt16(uint16_t v);
    ResultCode WriteInt16(int16_t v);
    ResultCode WriteUInt32(uint32_t v);
    ResultCode WriteInt32(int32_t v);
    ResultCode WriteUInt64(uint64_t v);
    ResultCode FillN(unsigned count, uint8_t byte);
    ResultCode Seek(SeekMode mode, int offset);
    ResultCode Seek(unsigned position);
    ResultCode SetFileSize(unsigned size);
    ResultCode SetBufferSize(unsigned size);
    ResultCode FlushBuffer();
    /// Flushes the window and the stream and asks the file system to make the data durable.
    ResultCode Sync();

    // Edits in the middle of the file, at the current position.
    ResultCode Insert(const void* data, unsigned count);
    ResultCode Remove(unsigned count);
    ResultCode InsertOver(unsigned oldCount, const void* data, unsigned newCount);
    ResultCode MoveData(int distance, unsigned count);

    ResultCode CopyTo(VFile* target);
    static ResultCode GetIdealCopyBufferSize(unsigned* out, unsigned wanted);

    /// Replaces the native layer of every VFile (null restores the default). For tests.
    static void SetIo(VFileIo* io);
    static VFileIo* GetIo();

private:
    ResultCode MapError(long native);
    ResultCode ReadBuffered(unsigned count, uint8_t* buffer, unsigned* read);
    ResultCode WriteBuffered(unsigned count, const uint8_t* data);
    ResultCode ReadNative(unsigned count, void* buffer, unsigned* read);
    ResultCode WriteNative(unsigned count, const void* data);
    ResultCode SeekNative(unsigned position);
    ResultCode SeekAbsolute(int64_t target);
    ResultCode LoadWindow(unsigned start);
    ResultCode NativeSize(uint64_t* size);
    void RefreshFromStream();
    void ResetWindow(unsigned start);

    char* m_path = nullptr;
    FILE* m_stream = nullptr;
    bool m_open = false;
    OpenMode m_mode = kClosed;
    bool m_temporary = false;
    unsigned m_size = 0;
    unsigned m_position = 0;
    uint8_t* m_buffer = nullptr;
    unsigned m_bufferCapacity = 0;
    unsigned m_windowStart = 0;
    unsigned m_windowValid = 0;
    bool m_windowDirty = false;
};
