// VFileStream: a stream over a window [start, end) of a VFile, read-only or writable.
#pragma once

#include "core/stream.h"

class VFileStream : public IZuvFileStream {
public:
    VFileStream() = default;
    /// Closes the file when the stream opened it; deletes a private copy.
    ~VFileStream() override;

    /// The whole file, read/write; inserts, deletes and writes move the window's end with the
    /// file's size. `ownCopy` makes the stream work on a private VFile on the same path.
    OSTX_NODISCARD ResultCode InitWritable(VFile* file, bool ownCopy) override;
    /// The window [start, end) (end 0xFFFFFFFF: the file's size), read only.
    OSTX_NODISCARD ResultCode InitReadOnly(VFile* file, unsigned start, unsigned end,
                                           bool ownCopy) override;
    /// The window [start, end) of the open file `file`, read only, through a private VFile that
    /// shares `file`'s descriptor (VFile::OpenShared) and reads by position with a small
    /// read-ahead: no new opening of the file, and neither `file`'s position nor that of other
    /// such streams moves, however their reads interleave. The stream stays valid when `file`
    /// is closed, and reads the bytes `file` reads. A closed `file` is opened on its path as
    /// InitReadOnly with ownCopy does.
    OSTX_NODISCARD ResultCode InitReadOnlyShared(VFile* file, unsigned start, unsigned end);
    /// New window of a read-only stream (kErrStreamOffsets for a writable one); moves to its start.
    OSTX_NODISCARD ResultCode SetOffsets(unsigned start, unsigned end) override;
    /// Initialises `target` on the same path.
    OSTX_NODISCARD ResultCode GetVFileCopy(VFile* target) override;
    /// Writes what the file still buffers to disk (fsync included) and reports a failure that
    /// releasing the stream could not: a writer whose data must outlive it calls this first.
    OSTX_NODISCARD ResultCode Sync();
    /// Writes what the file still buffers to the system, without asking for durability: what a
    /// process that dies afterwards must not lose.
    OSTX_NODISCARD ResultCode Flush();

    int AddRefStream() override;
    int ReleaseStream() override;
    /// Reads at the file's position; an end of file counts as success with the bytes read.
    /// A read-only stream stops at its window's end.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    /// Mode 0: start + position; 1: a signed distance from the current place; 2: end +
    /// position (a signed value; 0 reaches the end). A writable file grows when the target lies
    /// past its end. A target before the window's start gives kErrBadArgument.
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    OSTX_NODISCARD ResultCode Copy(IZuvStream* target) override;
    OSTX_NODISCARD ResultCode Insert(unsigned count, const void* data) override;
    OSTX_NODISCARD ResultCode Delete(unsigned count) override;

    /// How many calls through this stream may have changed the file's bytes (writes, inserts,
    /// deletes, size changes, seeks that grow it), failed ones included: a caller that notes
    /// the count can later tell that nothing was written since.
    uint64_t GetWriteCount() const { return m_writes; }

private:
    OSTX_NODISCARD ResultCode InitInternal(VFile* file, unsigned start, unsigned end, bool ownCopy);
    void Release();

    int m_refCount = 1;
    VFile* m_file = nullptr;
    unsigned m_start = 0;
    unsigned m_end = 0;
    bool m_wasOpen = false;
    bool m_ownsFile = false;
    bool m_readOnly = false;
    uint64_t m_writes = 0;
};
