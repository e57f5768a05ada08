// DStream: the shift stream over one working copy of a document's streams (WordDocument, table,
// Data). Besides reading, writing, inserting and deleting at its position it hands out space for
// structures that grow or move, reusing ranges that other structures gave back, with 512-byte
// alignment for the formatted disk pages.
#pragma once

#include <cstdint>

#include "core/ref.h"
#include "core/stream.h"
#include "core/vfile.h"

class DStream : public IZuvShiftStream {
public:
    /// Formatted disk pages are aligned to this many bytes.
    static constexpr unsigned kPageSize = 512;

    /// Reference count 1; the embedded file is not named or opened yet.
    DStream() = default;
    DStream(const DStream&) = delete;
    DStream& operator=(const DStream&) = delete;

    /// The working file. The owner names it and opens it for reading and writing before the
    /// stream is used; it is closed when the stream is deleted.
    VFile* GetFile() { return &m_file; }

    /// Both return 0. Release deletes the stream when the count reaches 0; a count already at 0
    /// is left alone.
    int AddRefStream() override;
    int ReleaseStream() override;
    int GetRefCount() const { return m_refCount; }

    /// At the file's position. Running into the end of the file is not a failure: the read comes
    /// back short with 0.
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    /// Modes kFromCurrent and kFromEnd carry a signed distance; any other mode seeks from the
    /// start. Past the end grows the file.
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    /// kErrNotImplemented.
    OSTX_NODISCARD ResultCode Copy(IZuvStream* target) override;
    /// Inserts `count` bytes at the position (the rest of the file moves back).
    OSTX_NODISCARD ResultCode Insert(unsigned count, const void* data) override;
    /// Removes `count` bytes at the position; kErrFileEnd when they run past the end.
    OSTX_NODISCARD ResultCode Delete(unsigned count) override;

    /// Gives [start, start + length) back for reuse. An empty range is ignored; one that runs
    /// past the file's end or past 4 GB is refused with kErrBadArgument. When the list cannot
    /// grow, all free space is forgotten and kErrFileNoMemory is returned.
    OSTX_NODISCARD ResultCode FreeSpace(unsigned start, unsigned length);
    /// Hands out `size` zeroed bytes at `*position` and leaves the file positioned there. Unless
    /// `atEnd`, the first free range at least `size` long (and starting on a multiple of
    /// kPageSize when `pageAligned`) is taken whole, even when it is longer. Otherwise the space
    /// is appended, after padding the file to a multiple of kPageSize when `pageAligned`.
    /// kErrFileNoMemory when the zero block cannot be allocated; kErrBadArgument for a null
    /// `position`.
    OSTX_NODISCARD ResultCode RequestSpace(unsigned size, bool pageAligned, bool atEnd,
                                           unsigned* position);
    /// Takes back exactly the free range [start, start + size), zero-fills it and positions the
    /// file there; nothing happens when no free range matches.
    OSTX_NODISCARD ResultCode ReclaimSpace(unsigned size, unsigned start);
    /// Appends zero bytes until the file's size is a multiple of `n` (0 and 1: nothing).
    OSTX_NODISCARD ResultCode Pad(unsigned n);

    /// The free list as it stands: taken ranges stay as empty entries (start == end).
    struct FreeRange {
        unsigned start;
        unsigned end;
    };
    unsigned GetFreeCount() const { return m_freeCount; }
    const FreeRange* GetFreeList() const { return m_free; }

protected:
    /// Deleted through ReleaseStream.
    ~DStream() override;

private:
    /// Writes `count` zero bytes at the file's position.
    OSTX_NODISCARD ResultCode WriteZeros(unsigned count);

    int m_refCount = 1;
    VFile m_file;
    FreeRange* m_free = nullptr;
    unsigned m_freeCount = 0;
};

template <> struct RefTraits<DStream> {
    static void Keep(DStream* p) { p->AddRefStream(); }
    static void Drop(DStream* p) { p->ReleaseStream(); }
};
