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
    virtual ResultCode Read(unsigned count, void* buffer, unsigned* read) = 0;
    virtual ResultCode Write(unsigned count, const void* data, unsigned* written) = 0;
    /// For mode 1 the position is a signed distance carried in an unsigned value.
    virtual ResultCode Seek(unsigned position, SeekMode mode) = 0;
    virtual ResultCode Tell(unsigned* position) = 0;
    virtual ResultCode GetSize(unsigned* size) = 0;
    virtual ResultCode SetSize(unsigned size) = 0;
    virtual ResultCode Copy(IZuvStream* target) = 0;
};

/// A stream that can insert and delete at its current position.
class IZuvShiftStream : public IZuvStream {
public:
    virtual ResultCode Insert(unsigned count, const void* data) = 0;
    virtual ResultCode Delete(unsigned count) = 0;
};

/// A stream that presents another stream transformed (the inflating stream).
class IZuvStreamStream : public IZuvShiftStream {
public:
    virtual ResultCode Init(IZuvStream* source) = 0;
    virtual ResultCode Reset() = 0;
};

/// A stream over a window of a VFile.
class IZuvFileStream : public IZuvShiftStream {
public:
    virtual ResultCode InitWritable(VFile* file, bool ownCopy) = 0;
    virtual ResultCode InitReadOnly(VFile* file, unsigned start, unsigned end, bool ownCopy) = 0;
    virtual ResultCode SetOffsets(unsigned start, unsigned end) = 0;
    virtual ResultCode GetVFileCopy(VFile* target) = 0;
};

/// A stream over a window of a compound-file stream.
class IZuvOleStreamStream : public IZuvStream {
public:
    virtual ResultCode Init(DHandleStruct* stream, unsigned start, unsigned end) = 0;
};

/// A storage of named streams and sub-storages.
class IZuvStorage {
public:
    enum OpenMode : uint32_t { kRead = 1, kReadWrite = 2 };

    virtual int AddRefStorage() = 0;
    virtual int ReleaseStorage() = 0;
    virtual ResultCode Exists(VString* name, bool* exists) = 0;
    virtual ResultCode IsValidName(VString* name, bool* valid) = 0;
    virtual ResultCode MakeValidName(VString* name) = 0;
    virtual ResultCode MakeUniqueName(VString* name) = 0;
    virtual ResultCode GetChildCount(unsigned* count) = 0;
    virtual ResultCode GetChildInfo(unsigned index, VString* name, bool* isStorage) = 0;
    virtual ResultCode CreateStorage(VString* name) = 0;
    virtual ResultCode DeleteStorage(VString* name) = 0;
    virtual ResultCode CreateTempStream() = 0;
    virtual ResultCode CreateStream(VString* name) = 0;
    virtual ResultCode OpenStream(VString* name, OpenMode mode, IZuvStream** stream) = 0;
    virtual ResultCode CloseStream(IZuvStream* stream) = 0;
    virtual ResultCode DeleteStream(VString* name) = 0;
    // Declared last: storage implementations expect the destructor slots after the operations.
    virtual ~IZuvStorage() = default;
};
