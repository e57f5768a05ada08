/*
 * Passes calls on a stream interface to one embedded file and adds a small allocator for space
 * inside that file. FreeSpace records ranges that are no longer needed, RequestSpace hands out one
 * of them or appends at the end, and ReclaimSpace takes one particular range back. These three
 * share the list of ranges and its count, where a taken range is emptied in place and not removed.
 * Reading, writing and handing out space use the same file position, so a caller cannot count on
 * its old position after RequestSpace or ReclaimSpace.
 */
#include "wordproc/store/stream.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Zero space is written through a block of at most this size.
constexpr unsigned kZeroBlockSize = 32768;
} // namespace

DStream::~DStream() {
    std::free(m_free);
    // The file closes with the object; a failure to write what it buffered cannot be reported
    // from here, and the owner flushed and closed it before releasing when it cared.
    bool open = false;
    if (m_file.IsOpen(&open) == kResultOk && open)
        (void)m_file.Close();
}

int DStream::AddRefStream() {
    ++m_refCount;
    return 0;
}

int DStream::ReleaseStream() {
    if (m_refCount > 0 && --m_refCount == 0)
        delete this;
    return 0;
}

ResultCode DStream::Read(unsigned count, void* buffer, unsigned* read) {
    unsigned got = 0;
    ResultCode rc = m_file.Read(count, buffer, &got);
    if (read != nullptr)
        *read = got;
    // The end of the file only makes the read short.
    return rc == kErrFileEnd ? kResultOk : rc;
}

ResultCode DStream::Write(unsigned count, const void* data, unsigned* written) {
    return m_file.Write(count, data, written);
}

ResultCode DStream::Seek(unsigned position, SeekMode mode) {
    switch (mode) {
    case kFromCurrent:
        // The interface carries the distance as unsigned; the cast restores its sign, so
        // 0xFFFFFFFC moves back by 4.
        return m_file.Seek(VFile::kFromCurrent, static_cast<int>(position));
    case kFromEnd:
        return m_file.Seek(VFile::kFromEnd, static_cast<int>(position));
    default:
        return m_file.Seek(position);
    }
}

ResultCode DStream::Tell(unsigned* position) {
    if (position == nullptr)
        return kErrBadArgument;
    return m_file.Tell(position);
}

ResultCode DStream::GetSize(unsigned* size) {
    if (size == nullptr)
        return kErrBadArgument;
    return m_file.GetFileSize(size);
}

ResultCode DStream::SetSize(unsigned size) {
    return m_file.SetFileSize(size);
}

ResultCode DStream::Copy(IZuvStream* /*target*/) {
    return kErrNotImplemented;
}

ResultCode DStream::Insert(unsigned count, const void* data) {
    return m_file.Insert(data, count);
}

ResultCode DStream::Delete(unsigned count) {
    return m_file.Remove(count);
}

ResultCode DStream::FreeSpace(unsigned start, unsigned length) {
    if (length == 0)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_file.GetFileSize(&size));
    // Added in 64 bits so that the end cannot wrap: start 0xFFFFFFF0 with length 0x20 gives
    // 0x100000010, which is refused.
    if (uint64_t(start) + length > size)
        return kErrBadArgument;
    // A failed realloc leaves the old block alive, so the result goes into its own pointer and
    // m_free can still be released.
    auto* grown = static_cast<FreeRange*>(
        std::realloc(m_free, (size_t(m_freeCount) + 1) * sizeof(FreeRange)));
    if (grown == nullptr) {
        // A list that cannot hold every freed range is not trusted: forget all of it.
        std::free(m_free);
        m_free = nullptr;
        m_freeCount = 0;
        return kErrFileNoMemory;
    }
    m_free = grown;
    // Kept in the order of freeing and not merged: two neighbouring 512-byte ranges cannot serve a
    // request for 1024.
    m_free[m_freeCount++] = {start, start + length};
    return kResultOk;
}

ResultCode DStream::WriteZeros(unsigned count) {
    if (count == 0)
        return kResultOk;
    // A count of 70000 writes one 32768-byte block twice and then 4464 bytes of it.
    const unsigned chunk = std::min(count, kZeroBlockSize);
    auto* zeros = static_cast<uint8_t*>(std::calloc(chunk, 1));
    if (zeros == nullptr)
        return kErrFileNoMemory;
    ResultCode rc = kResultOk;
    for (unsigned left = count; left > 0 && rc == kResultOk;) {
        const unsigned n = std::min(left, chunk);
        rc = m_file.Write(n, zeros);
        left -= n;
    }
    std::free(zeros);
    return rc;
}

ResultCode DStream::RequestSpace(unsigned size, bool pageAligned, bool atEnd, unsigned* position) {
    if (position == nullptr)
        return kErrBadArgument;
    if (!atEnd) {
        for (unsigned i = 0; i < m_freeCount; ++i) {
            FreeRange& range = m_free[i];
            // The test for an empty entry keeps a request for 0 bytes from matching a range
            // already taken.
            if (range.end == range.start || range.end - range.start < size)
                continue;
            if (pageAligned && range.start % kPageSize != 0)
                continue;
            const unsigned start = range.start;
            OSTX_TRY(m_file.Seek(start));
            // Zeroes only the bytes asked for; the tail of a longer range keeps its old content.
            // The range is marked taken after this, so a failed write leaves it free.
            OSTX_TRY(WriteZeros(size));
            // The range is taken whole, even when it is longer than asked for.
            range.end = range.start;
            *position = start;
            return m_file.Seek(start);
        }
    }
    unsigned end = 0;
    OSTX_TRY(m_file.GetFileSize(&end));
    // For a file of 1300 bytes the remainder is 276, so 236 zero bytes follow and the space starts
    // at 1536.
    if (pageAligned && end % kPageSize != 0) {
        OSTX_TRY(m_file.Seek(end));
        OSTX_TRY(WriteZeros(kPageSize - end % kPageSize));
        end += kPageSize - end % kPageSize;
    }
    OSTX_TRY(m_file.Seek(end));
    OSTX_TRY(WriteZeros(size));
    *position = end;
    return m_file.Seek(end);
}

ResultCode DStream::ReclaimSpace(unsigned size, unsigned start) {
    for (unsigned i = 0; i < m_freeCount; ++i) {
        FreeRange& range = m_free[i];
        if (range.start != start || range.end - range.start != size || range.end == range.start)
            continue;
        // Emptied before the write, so here a failed fill leaves the range taken.
        range.end = range.start;
        OSTX_TRY(m_file.Seek(start));
        OSTX_TRY(WriteZeros(size));
        return m_file.Seek(start);
    }
    return kResultOk;
}

ResultCode DStream::Pad(unsigned n) {
    if (n <= 1)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_file.GetFileSize(&size));
    // Size 1000 with n 512 has remainder 488, so 24 zero bytes bring it to 1024.
    if (size % n == 0)
        return kResultOk;
    OSTX_TRY(m_file.Seek(size));
    return WriteZeros(n - size % n);
}
