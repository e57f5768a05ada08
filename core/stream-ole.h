// DOleStreamStream: a read-only stream over a window [start, end) of an open compound-file
// stream (core/cfb.h). The compound-file stream handle is not owned: it stays open and is
// closed by whoever opened it, after this stream is gone.
#pragma once

#include "core/stream.h"

class DOleStreamStream : public IZuvOleStreamStream {
public:
    /// Starts with a reference count of 1 and no stream (every operation but Init then gives
    /// 0x07370004).
    DOleStreamStream() = default;
    ~DOleStreamStream() override = default;

    /// Keeps the handle and the window; an end of 0xFFFFFFFF is the stream's size. Moves to the
    /// window's start; an empty window (start not below end) gives 0x07370206.
    ResultCode Init(DHandleStruct* stream, unsigned start, unsigned end) override;

    /// The counts are kept, but both return 0; the object deletes itself at 0.
    int AddRefStream() override;
    int ReleaseStream() override;
    /// Reads at the current position, never past the window's end.
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    /// Mode 0: start + position, which must lie before the end. Mode 1: by a signed distance,
    /// staying in [start, end). Mode 2: end - position, not before the start. A target
    /// outside gives 0x07370206 and does not move; another mode does nothing.
    ResultCode Seek(unsigned position, SeekMode mode) override;
    /// The position in the window; a handle moved outside the window is brought back to
    /// its nearer edge.
    ResultCode Tell(unsigned* position) override;
    ResultCode GetSize(unsigned* size) override;
    /// 0x073700FE: the stream is read-only.
    ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    ResultCode SetSize(unsigned size) override;
    ResultCode Copy(IZuvStream* target) override;

private:
    int m_refCount = 1;
    DHandleStruct* m_stream = nullptr;
    unsigned m_start = 0;
    unsigned m_end = 0xFFFFFFFF;
};
