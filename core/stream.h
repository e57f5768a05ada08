// Reference-counted byte streams behind abstract interfaces, so that a reader does not care
// whether its bytes come from memory, a window of a file, a compound-file stream or an
// inflater. Every implementation starts with a reference count of 1 and deletes itself when
// ReleaseStream brings the count to 0.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "core/result.h"

class VFile;
class VString;

constexpr ResultCode kErrStreamSizeUnknown = 0x07371F01;
constexpr ResultCode kErrStreamReadOnly = 0x07371F03;
constexpr ResultCode kErrStreamOffsets = 0x07371FFF;

class IZuvStream {
public:
    /// 0 from the start, 1 from the current position, 2 relative to the end.
    enum SeekMode : uint32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    virtual ~IZuvStream() = default;
    virtual int AddRefStream() = 0;
    virtual int ReleaseStream() = 0;
    /// Reads up to `count` bytes at the position and moves past them; `*read` gets how many.
    /// The end of the data is not a failure: a read that runs into it comes back short with
    /// result 0, and a read at or past the end gives 0 bytes and result 0 (no stream returns
    /// an end-of-data code). A failure part-way returns its code with `*read` holding the
    /// bytes delivered before it.
    OSTX_NODISCARD virtual ResultCode Read(unsigned count, void* buffer, unsigned* read) = 0;
    OSTX_NODISCARD virtual ResultCode Write(unsigned count, const void* data,
                                            unsigned* written) = 0;
    /// For mode 1 the position is a signed distance carried in an unsigned value.
    OSTX_NODISCARD virtual ResultCode Seek(unsigned position, SeekMode mode) = 0;
    OSTX_NODISCARD virtual ResultCode Tell(unsigned* position) = 0;
    OSTX_NODISCARD virtual ResultCode GetSize(unsigned* size) = 0;
    OSTX_NODISCARD virtual ResultCode SetSize(unsigned size) = 0;
    OSTX_NODISCARD virtual ResultCode Copy(IZuvStream* target) = 0;
};

/// A stream that can insert and delete at its current position.
class IZuvShiftStream : public IZuvStream {
public:
    OSTX_NODISCARD virtual ResultCode Insert(unsigned count, const void* data) = 0;
    OSTX_NODISCARD virtual ResultCode Delete(unsigned count) = 0;
};

/// Marks a shift stream whose failed Insert always leaves it as it was (no byte moved, no size
/// changed), so that a caller may open a gap through it instead of moving the bytes behind the
/// gap itself in steps it can resume. A separate base, found with dynamic_cast, so that the
/// stream interfaces keep their slot order.
class IZuvWholeOrNothingInsert {
protected:
    ~IZuvWholeOrNothingInsert() = default;
};

/// A stream that presents another stream transformed (the inflating stream).
class IZuvStreamStream : public IZuvShiftStream {
public:
    OSTX_NODISCARD virtual ResultCode Init(IZuvStream* source) = 0;
    OSTX_NODISCARD virtual ResultCode Reset() = 0;
};

/// A stream over a window of a VFile.
class IZuvFileStream : public IZuvShiftStream {
public:
    OSTX_NODISCARD virtual ResultCode InitWritable(VFile* file, bool ownCopy) = 0;
    OSTX_NODISCARD virtual ResultCode InitReadOnly(VFile* file, unsigned start, unsigned end,
                                                   bool ownCopy) = 0;
    OSTX_NODISCARD virtual ResultCode SetOffsets(unsigned start, unsigned end) = 0;
    OSTX_NODISCARD virtual ResultCode GetVFileCopy(VFile* target) = 0;
};

/// A stream over a window of a compound-file stream.
class IZuvOleStreamStream : public IZuvStream {
public:
    OSTX_NODISCARD virtual ResultCode Init(DHandleStruct* stream, unsigned start, unsigned end) = 0;
};

/// A storage of named streams and sub-storages.
class IZuvStorage {
public:
    enum OpenMode : uint32_t { kRead = 1, kReadWrite = 2 };

    virtual int AddRefStorage() = 0;
    virtual int ReleaseStorage() = 0;
    OSTX_NODISCARD virtual ResultCode Exists(VString* name, bool* exists) = 0;
    OSTX_NODISCARD virtual ResultCode IsValidName(VString* name, bool* valid) = 0;
    OSTX_NODISCARD virtual ResultCode MakeValidName(VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode MakeUniqueName(VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode GetChildCount(unsigned* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetChildInfo(unsigned index, VString* name,
                                                   bool* isStorage) = 0;
    OSTX_NODISCARD virtual ResultCode CreateStorage(VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteStorage(VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode CreateTempStream() = 0;
    OSTX_NODISCARD virtual ResultCode CreateStream(VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode OpenStream(VString* name, OpenMode mode,
                                                 IZuvStream** stream) = 0;
    OSTX_NODISCARD virtual ResultCode CloseStream(IZuvStream* stream) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteStream(VString* name) = 0;
    // Declared last: storage implementations expect the destructor slots after the operations.
    virtual ~IZuvStorage() = default;
};
