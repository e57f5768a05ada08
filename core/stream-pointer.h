// DPointerStream: a read-only stream over a caller's memory block (not owned, not copied).
#pragma once

#include "core/stream.h"

class DPointerStream : public IZuvStream {
public:
    /// Starts with a reference count of 1. Heap objects are ended by ReleaseStream; an object
    /// on the stack must not be released to 0.
    DPointerStream() = default;
    ~DPointerStream() override = default;

    /// Sets the block and its size and moves to 0; kErrBadArgument for a null block.
    OSTX_NODISCARD ResultCode Init(void* data, unsigned size);

    int AddRefStream() override;
    int ReleaseStream() override;
    /// Copies what is left up to `count` bytes; kErrBadArgument for a null buffer.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    /// kErrNotImplemented (kErrBadArgument first for null data or a null out-count).
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    /// Mode 0 from the start, 1 by a signed distance, 2 back from the end. A target outside
    /// [0, size] gives kErrBadArgument and leaves the position where it was.
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    OSTX_NODISCARD ResultCode Copy(IZuvStream* target) override;

private:
    int m_refCount = 1;
    const uint8_t* m_data = nullptr;
    unsigned m_size = 0;
    unsigned m_position = 0;
};
