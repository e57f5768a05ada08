// DOleStreamStream: a read-only stream over a window [start, end) of an open compound-file
// stream (core/cfb.h). The compound-file stream handle is not owned: it stays open and is
// closed by whoever opened it, after this stream is gone.
#pragma once

#include "core/stream.h"

class DOleStreamStream : public IZuvOleStreamStream {
public:
    /// Starts with a reference count of 1 and no stream (every operation but Init then gives
    /// kErrBadArgument).
    DOleStreamStream() = default;
    ~DOleStreamStream() override = default;

    /// Keeps the handle and the window; an end of 0xFFFFFFFF is the stream's size. Moves to the
    /// window's start. An empty window (start not below end) gives kErrOleBadSeek, except the
    /// whole of an empty stream (start 0, end 0xFFFFFFFF), which opens as a window of 0 bytes.
    OSTX_NODISCARD ResultCode Init(DHandleStruct* stream, unsigned start, unsigned end) override;

    /// The counts are kept, but both return 0; the object deletes itself at 0.
    int AddRefStream() override;
    int ReleaseStream() override;
    /// Reads at the current position, never past the window's end. A read running into the
    /// end comes back short with result 0; at or past the end it gives 0 bytes and result 0
    /// (the buffer is left as it was). `read` may be null. A damaged chain part-way gives the
    /// compound-file code (kErrOleChainTooShort, kErrOleNotCompoundFile, kErrOleShortRead)
    /// with the bytes read before it.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    /// Mode 0: start + position, which must lie before the end (0, the start, always does).
    /// Mode 1: by a signed distance, staying in [start, end). Mode 2: end - position, not
    /// before the start (0 reaches the end). A target outside gives kErrOleBadSeek and does
    /// not move; another mode does nothing.
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    /// The position in the window; a handle moved outside the window is brought back to
    /// its nearer edge.
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    /// kErrNotImplemented: the stream is read-only.
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    OSTX_NODISCARD ResultCode Copy(IZuvStream* target) override;

private:
    int m_refCount = 1;
    DHandleStruct* m_stream = nullptr;
    unsigned m_start = 0;
    unsigned m_end = 0xFFFFFFFF;
};
