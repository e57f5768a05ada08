#include "wordproc/store/stream-buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/messages.h"
#include "core/stream.h"
#include "core/vfile.h"

// Positions. The window stands for the stream bytes [origin + windowStart, + windowCovered)
// and holds windowLength bytes for them; every position a caller sees (GetPosition, the region
// length) is where the byte will be once the window is flushed. Before the window the two
// agree; behind it they differ by windowLength - windowCovered. A flush makes them agree again,
// so everything that goes to the stream outside the window flushes first.

namespace {

/// Change counts come from one sequence for every buffer, so that a count noted on one buffer
/// never matches another that took its place (a part's buffer made again on a reload).
std::atomic<uint64_t> g_streamBufferChanges{0};

uint64_t NextStreamBufferChange() {
    return g_streamBufferChanges.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

DStreamBuffer::~DStreamBuffer() {
    std::free(m_buffer);
    if (m_stream != nullptr)
        m_stream->ReleaseStream();
}

void DStreamBuffer::RestartWindow(unsigned start) {
    m_windowStart = start;
    m_windowPos = 0;
    m_windowLength = 0;
    m_windowCovered = 0;
    m_dirty = false;
    m_movedBackwards = false;
}

ResultCode DStreamBuffer::StreamSize(unsigned* size) {
    return m_stream->GetSize(size);
}

ResultCode DStreamBuffer::RegionEnd(uint64_t* end) {
    if (Bounded()) {
        *end = m_length;
        return kResultOk;
    }
    unsigned size = 0;
    OSTX_TRY(StreamSize(&size));
    // Writes at the end of an unbounded region extend the window over bytes the stream does
    // not hold yet.
    const uint64_t covered =
        std::max<uint64_t>(size, uint64_t(m_origin) + m_windowStart + m_windowCovered);
    const uint64_t logical = covered + m_windowLength - m_windowCovered;
    *end = logical > m_origin ? logical - m_origin : 0;
    return kResultOk;
}

ResultCode DStreamBuffer::Broadcast(DStreamNotifyMessage* notice, int delta) {
    if (m_listeners == nullptr)
        return kResultOk;
    notice->Set(m_origin, delta, m_stream, m_structure);
    return m_listeners->BroadcastMessage(WordChannel::kStreamNotify, notice);
}

ResultCode DStreamBuffer::Load(IZuvShiftStream* stream, DListenerManager* listeners,
                               unsigned structure, unsigned origin, unsigned length,
                               unsigned maxBuffer, unsigned percent) {
    m_changes = NextStreamBufferChange();
    if (stream == nullptr || m_stream != nullptr)
        return kErrBadArgument;
    // The region usually comes from a FIB pair read from the file: it must lie in the stream
    // before anything is read through it or moved on its account.
    unsigned size = 0;
    OSTX_TRY(stream->GetSize(&size));
    if (origin > size || (length != kToStreamEnd && uint64_t(origin) + length > size))
        return kErrWordStoreOutOfStream;

    const unsigned bufferSize = maxBuffer == kToStreamEnd
                                    ? kMaxBufferSize
                                    : std::clamp(maxBuffer, kMinBufferSize, kMaxBufferSize);
    auto* buffer = static_cast<uint8_t*>(std::calloc(bufferSize, 1));
    if (buffer == nullptr)
        return kErrWordStoreNoMemory;
    Ref<DSizeNotifyMessage> sizeNotice =
        Ref<DSizeNotifyMessage>::Adopt(new (std::nothrow) DSizeNotifyMessage);
    Ref<DShiftNotifyMessage> shiftNotice =
        Ref<DShiftNotifyMessage>::Adopt(new (std::nothrow) DShiftNotifyMessage);
    if (!sizeNotice || !shiftNotice) {
        std::free(buffer);
        return kErrWordStoreNoMemory;
    }
    sizeNotice->Set(origin, 0, stream, structure);
    shiftNotice->Set(origin, 0, stream, structure);

    stream->AddRefStream();
    m_stream = stream;
    m_listeners = listeners;
    m_structure = structure;
    m_origin = origin;
    m_length = length;
    m_buffer = buffer;
    m_bufferSize = bufferSize;
    m_readPercent = std::min(percent, 100u);
    // A read window of 0 bytes could never make progress.
    m_readWindowSize = std::max(1u, m_bufferSize * m_readPercent / 100);
    m_sizeNotice = std::move(sizeNotice);
    m_shiftNotice = std::move(shiftNotice);
    RestartWindow(0);
    return kResultOk;
}

ResultCode DStreamBuffer::SetMaxBufferSize(unsigned size) {
    if (m_stream == nullptr)
        return kErrNotInitialised;
    const unsigned newSize = std::max(std::min(size, m_maxBufferSize), kMinBufferSize);
    if (newSize != m_bufferSize) {
        // The new buffer is had before anything changes, so that a failure leaves the old one
        // in use.
        auto* buffer = static_cast<uint8_t*>(std::calloc(newSize, 1));
        if (buffer == nullptr)
            return kErrWordStoreNoMemory;
        const unsigned position = GetPosition();
        ResultCode rc = Flush();
        if (rc != kResultOk) {
            std::free(buffer);
            return rc;
        }
        std::free(m_buffer);
        m_buffer = buffer;
        m_bufferSize = newSize;
        RestartWindow(position);
    }
    m_readWindowSize = std::max(1u, m_bufferSize * m_readPercent / 100);
    return kResultOk;
}

ResultCode DStreamBuffer::SetFileOffset(unsigned origin) {
    m_changes = NextStreamBufferChange();
    if (m_stream == nullptr)
        return kErrNotInitialised;
    OSTX_TRY(Flush());
    unsigned size = 0;
    OSTX_TRY(StreamSize(&size));
    if (origin > size || (Bounded() && uint64_t(origin) + m_length > size))
        return kErrWordStoreOutOfStream;
    m_origin = origin;
    RestartWindow(0);
    return kResultOk;
}

ResultCode DStreamBuffer::SetEndFileOffset(unsigned end) {
    m_changes = NextStreamBufferChange();
    if (m_stream == nullptr)
        return kErrNotInitialised;
    if (end == kToStreamEnd) {
        if (Bounded()) {
            OSTX_TRY(Flush());
            RestartWindow(0);
        }
        m_length = kToStreamEnd;
        return kResultOk;
    }
    if (end < m_origin)
        return kErrWordStoreOutOfStream;
    // Also an unbounded window may already reach past the new end: start again from the origin.
    OSTX_TRY(Flush());
    RestartWindow(0);
    unsigned size = 0;
    OSTX_TRY(StreamSize(&size));
    if (end > size)
        return kErrWordStoreOutOfStream;
    m_length = end - m_origin;
    return kResultOk;
}

void DStreamBuffer::UpdateLocation(unsigned position, int delta) {
    m_changes = NextStreamBufferChange();
    if (position < m_origin) {
        const int64_t moved = int64_t(m_origin) + delta;
        m_origin = moved < 0 ? 0u : unsigned(moved);
    }
}

ResultCode DStreamBuffer::SetPosition(DataOrigin from, int offset) {
    if (m_stream == nullptr)
        return kErrNotInitialised;
    const int64_t base = from == kFromCurrent ? int64_t(GetPosition()) : 0;
    const int64_t target = base + offset;
    if (target < 0)
        return kErrWordStoreOutOfStream;
    if (target >= m_windowStart && target <= int64_t(m_windowStart) + m_windowLength) {
        m_windowPos = unsigned(target - m_windowStart);
        return kResultOk;
    }
    const bool backwards = target < m_windowStart;
    OSTX_TRY(Flush());
    unsigned size = 0;
    OSTX_TRY(StreamSize(&size));
    if (uint64_t(m_origin) + uint64_t(target) > size)
        return kErrWordStoreOutOfStream;
    RestartWindow(unsigned(target));
    m_movedBackwards = backwards;
    return kResultOk;
}

ResultCode DStreamBuffer::Refill(bool* more) {
    *more = false;
    const bool backwards = m_movedBackwards;
    OSTX_TRY(Flush());
    // After the flush the window is empty at the position, and the stream agrees with it.
    unsigned end = m_length;
    if (!Bounded()) {
        unsigned size = 0;
        OSTX_TRY(StreamSize(&size));
        end = size > m_origin ? size - m_origin : 0;
    }
    const unsigned position = m_windowStart;
    if (position >= end)
        return kResultOk;
    // Reading backwards record by record would refill at every step: start the window half a
    // read window before the position.
    unsigned back = 0;
    if (backwards && m_windowStart != 0)
        back = std::min(m_readWindowSize / 2, m_windowStart);
    const unsigned start = position - back;
    const unsigned want = std::min(m_readWindowSize, end - start);
    OSTX_TRY(m_stream->Seek(m_origin + start, IZuvStream::kFromStart));
    unsigned got = 0;
    OSTX_TRY(m_stream->Read(want, m_buffer, &got));
    m_windowStart = start;
    m_windowLength = got;
    m_windowCovered = got;
    m_windowPos = std::min(back, got);
    *more = got > back;
    return kResultOk;
}

ResultCode DStreamBuffer::ReadData(char* buffer, unsigned* count) {
    if (count == nullptr || (buffer == nullptr && *count != 0))
        return kErrBadArgument;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    const unsigned want = *count;
    unsigned done = 0;
    ResultCode rc = kResultOk;
    while (done < want) {
        if (m_windowPos >= m_windowLength) {
            bool more = false;
            rc = Refill(&more);
            if (rc != kResultOk || !more)
                break;
        }
        const unsigned n = std::min(want - done, m_windowLength - m_windowPos);
        std::memcpy(buffer + done, m_buffer + m_windowPos, n);
        m_windowPos += n;
        done += n;
    }
    *count = done;
    return rc;
}

ResultCode DStreamBuffer::ReadData(char* buffer, unsigned count) {
    unsigned got = count;
    OSTX_TRY(ReadData(buffer, &got));
    if (got < count) {
        std::memset(buffer + got, 0, count - got);
        return kErrWordStoreOutOfStream;
    }
    return kResultOk;
}

ResultCode DStreamBuffer::ReadLong(uint32_t* value) {
    if (value == nullptr)
        return kErrBadArgument;
    char bytes[4];
    OSTX_TRY(ReadData(bytes, 4u));
    *value = get_ule32(bytes);
    return kResultOk;
}

ResultCode DStreamBuffer::ReadWord(uint16_t* value) {
    if (value == nullptr)
        return kErrBadArgument;
    char bytes[2];
    OSTX_TRY(ReadData(bytes, 2u));
    *value = get_ule16(bytes);
    return kResultOk;
}

ResultCode DStreamBuffer::ReadByte(uint8_t* value) {
    if (value == nullptr)
        return kErrBadArgument;
    char byte = 0;
    OSTX_TRY(ReadData(&byte, 1u));
    *value = uint8_t(byte);
    return kResultOk;
}

ResultCode DStreamBuffer::ReadRange(uint32_t* start, uint32_t* end) {
    if (start == nullptr || end == nullptr)
        return kErrBadArgument;
    OSTX_TRY(ReadLong(start));
    return ReadLong(end);
}

ResultCode DStreamBuffer::WriteData(const char* bytes, unsigned* count) {
    m_changes = NextStreamBufferChange();
    if (count == nullptr || (bytes == nullptr && *count != 0))
        return kErrBadArgument;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    const unsigned want = *count;
    unsigned done = 0;
    ResultCode rc = kResultOk;
    while (done < want) {
        if (m_windowPos < m_windowLength) {
            // Over bytes the window holds.
            const unsigned n = std::min(want - done, m_windowLength - m_windowPos);
            std::memcpy(m_buffer + m_windowPos, bytes + done, n);
            m_windowPos += n;
            done += n;
            m_dirty = true;
            continue;
        }
        // At the window's end the window grows: over the stream's next bytes, or, at the end
        // of a region of known length, by new bytes that lengthen the region.
        const unsigned position = GetPosition();
        uint64_t end = 0;
        rc = RegionEnd(&end);
        if (rc != kResultOk)
            break;
        if (position > end) {
            // Past a region's end: it would overwrite the next structure, or leave a hole.
            rc = kErrWordStoreOutOfStream;
            break;
        }
        if (m_windowLength == m_bufferSize) {
            rc = Flush();
            if (rc != kResultOk)
                break;
        }
        const bool append = Bounded() && position == m_length;
        unsigned n = std::min(want - done, m_bufferSize - m_windowLength);
        if (Bounded() && !append)
            n = std::min(n, m_length - position);
        std::memcpy(m_buffer + m_windowPos, bytes + done, n);
        m_windowPos += n;
        m_windowLength += n;
        if (append)
            m_length += n;
        else
            m_windowCovered += n;
        done += n;
        m_dirty = true;
    }
    *count = done;
    return rc;
}

ResultCode DStreamBuffer::WriteData(const char* bytes, unsigned count) {
    unsigned written = count;
    return WriteData(bytes, &written);
}

ResultCode DStreamBuffer::WriteLong(uint32_t value) {
    char bytes[4];
    put_le32(value, bytes);
    return WriteData(bytes, 4u);
}

ResultCode DStreamBuffer::WriteWord(uint16_t value) {
    char bytes[2];
    put_le16(value, bytes);
    return WriteData(bytes, 2u);
}

ResultCode DStreamBuffer::WriteByte(uint8_t value) {
    const char byte = char(value);
    return WriteData(&byte, 1u);
}

ResultCode DStreamBuffer::InsertData(unsigned count, const void* bytes) {
    m_changes = NextStreamBufferChange();
    if (count == 0 || bytes == nullptr)
        return kResultOk;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    if (count > unsigned(INT32_MAX))
        return kErrBadArgument;
    const unsigned position = GetPosition();
    uint64_t end = 0;
    OSTX_TRY(RegionEnd(&end));
    if (position > end)
        return kErrWordStoreOutOfStream;
    if (uint64_t(m_windowLength) + count <= m_bufferSize) {
        std::memmove(m_buffer + m_windowPos + count, m_buffer + m_windowPos,
                     m_windowLength - m_windowPos);
        std::memcpy(m_buffer + m_windowPos, bytes, count);
        m_windowLength += count;
        m_windowPos += count;
        if (Bounded())
            m_length += count;
        m_dirty = true;
        return kResultOk;
    }
    OSTX_TRY(Flush());
    RestartWindow(position);
    OSTX_TRY(m_stream->Seek(m_origin + position, IZuvStream::kFromStart));
    OSTX_TRY(m_stream->Insert(count, bytes));
    if (Bounded())
        m_length += count;
    RestartWindow(position + count);
    OSTX_TRY(Broadcast(m_sizeNotice.get(), int(count)));
    return Broadcast(m_shiftNotice.get(), int(count));
}

ResultCode DStreamBuffer::RemoveData(unsigned count) {
    m_changes = NextStreamBufferChange();
    if (count == 0)
        return kResultOk;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    if (count > unsigned(INT32_MAX))
        return kErrBadArgument;
    const unsigned position = GetPosition();
    uint64_t end = 0;
    OSTX_TRY(RegionEnd(&end));
    if (uint64_t(position) + count > end)
        return kErrWordStoreOutOfStream;
    if (m_windowPos + uint64_t(count) <= m_windowLength) {
        std::memmove(m_buffer + m_windowPos, m_buffer + m_windowPos + count,
                     m_windowLength - m_windowPos - count);
        m_windowLength -= count;
        if (Bounded())
            m_length -= count;
        m_dirty = true;
        return kResultOk;
    }
    OSTX_TRY(Flush());
    RestartWindow(position);
    OSTX_TRY(m_stream->Seek(m_origin + position, IZuvStream::kFromStart));
    OSTX_TRY(m_stream->Delete(count));
    if (Bounded())
        m_length -= count;
    OSTX_TRY(Broadcast(m_sizeNotice.get(), -int(count)));
    return Broadcast(m_shiftNotice.get(), -int(count));
}

ResultCode DStreamBuffer::ShiftData(int delta) {
    m_changes = NextStreamBufferChange();
    if (delta == 0)
        return kResultOk;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    if (delta == INT32_MIN)
        return kErrBadArgument;
    const unsigned position = GetPosition();
    uint64_t end = 0;
    OSTX_TRY(RegionEnd(&end));
    if (position > end)
        return kErrWordStoreOutOfStream;
    const unsigned magnitude = unsigned(delta < 0 ? -delta : delta);
    if (delta < 0 && position < magnitude)
        return kErrWordStoreOutOfStream; // would remove bytes before the region
    if (delta > 0 && uint64_t(m_windowLength) + magnitude <= m_bufferSize) {
        // The gap keeps the bytes that were at the position.
        std::memmove(m_buffer + m_windowPos + magnitude, m_buffer + m_windowPos,
                     m_windowLength - m_windowPos);
        m_windowLength += magnitude;
        if (Bounded())
            m_length += magnitude;
        m_dirty = true;
        return kResultOk;
    }
    if (delta < 0 && m_windowPos >= magnitude && m_windowPos + magnitude <= m_windowLength) {
        // The position keeps its offset, so it must stay inside what is left of the window.
        std::memmove(m_buffer + m_windowPos - magnitude, m_buffer + m_windowPos,
                     m_windowLength - m_windowPos);
        m_windowLength -= magnitude;
        if (Bounded())
            m_length -= magnitude;
        m_dirty = true;
        return kResultOk;
    }
    OSTX_TRY(Flush());
    RestartWindow(position);
    unsigned size = 0;
    OSTX_TRY(StreamSize(&size));
    if (uint64_t(m_origin) + position > size)
        return kErrWordStoreOutOfStream;
    OSTX_TRY(m_stream->Seek(m_origin + position, IZuvStream::kFromStart));
    OSTX_TRY(MoveFileBytes(delta));
    if (delta < 0) {
        // As a flush of a window that shrank does: the moved stream ends |delta| bytes earlier
        // instead of keeping a stale copy of its last bytes.
        OSTX_TRY(m_stream->SetSize(size - magnitude));
    }
    if (Bounded())
        m_length = unsigned(int64_t(m_length) + delta);
    OSTX_TRY(Broadcast(m_sizeNotice.get(), delta));
    return Broadcast(m_shiftNotice.get(), delta);
}

ResultCode DStreamBuffer::CopyData(int distance, unsigned count) {
    m_changes = NextStreamBufferChange();
    if (distance == 0 || count == 0)
        return kResultOk;
    if (m_stream == nullptr)
        return kErrNotInitialised;
    const unsigned position = GetPosition();
    const int64_t target = int64_t(position) + distance;
    uint64_t end = 0;
    OSTX_TRY(RegionEnd(&end));
    if (target < 0 || uint64_t(position) + count > end || uint64_t(target) + count > end)
        return kErrWordStoreOutOfStream;
    auto* block = static_cast<char*>(std::malloc(m_bufferSize));
    if (block == nullptr)
        return kErrWordStoreNoMemory;
    // Towards the end the block's last chunk goes first, towards the start its first, so that
    // an overlapping destination never overwrites bytes not yet copied.
    ResultCode rc = kResultOk;
    for (unsigned done = 0; done < count && rc == kResultOk;) {
        const unsigned n = std::min(m_bufferSize, count - done);
        const unsigned from = distance > 0 ? position + (count - done - n) : position + done;
        rc = SetPosition(kFromRegionStart, int(from));
        if (rc == kResultOk)
            rc = ReadData(block, n);
        if (rc == kResultOk)
            rc = SetPosition(kFromRegionStart, int(int64_t(from) + distance));
        if (rc == kResultOk)
            rc = WriteData(block, n);
        done += n;
    }
    std::free(block);
    const ResultCode back = SetPosition(kFromRegionStart, int(position));
    return rc != kResultOk ? rc : back;
}

namespace {

/// Opens the gap of a flush that lengthens the stream by `delta` at `start` through the
/// stream's own insert, where the stream's insert is whole or nothing. A working file kept in
/// parts then changes only the part at the gap, where moving the bytes behind it would rewrite
/// every part up to the end. The bytes of the opened gap are written by the window that
/// follows. `size` is the stream's size before the flush. `made` is false when the bytes must
/// be moved in resumable steps instead (a gap that closes, nothing behind the gap, a stream of
/// another size, or one whose failed insert may leave it changed).
ResultCode MakeGap(IZuvShiftStream* stream, unsigned start, unsigned size, int delta, bool* made) {
    *made = false;
    if (delta <= 0 || start >= size || dynamic_cast<IZuvWholeOrNothingInsert*>(stream) == nullptr)
        return kResultOk;
    unsigned now = 0;
    OSTX_TRY(stream->GetSize(&now));
    if (now != size)
        return kResultOk;
    std::vector<uint8_t> filler;
    try {
        filler.assign(unsigned(delta), 0);
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    OSTX_TRY(stream->Seek(start, IZuvStream::kFromStart));
    OSTX_TRY(stream->Insert(unsigned(delta), filler.data()));
    *made = true;
    return kResultOk;
}

} // namespace

ResultCode DStreamBuffer::Flush() {
    if (m_stream == nullptr)
        return kErrNotInitialised;
    if (m_dirty) {
        // A move that failed part-way is finished first, with the delta its notices told;
        // then any change of length made since gets a move of its own.
        while (m_move.active || m_windowLength != m_windowCovered) {
            if (!m_move.active) {
                const int delta = int(m_windowLength) - int(m_windowCovered);
                PendingMove move;
                move.start = m_origin + m_windowStart + m_windowCovered;
                move.delta = delta;
                OSTX_TRY(m_stream->GetSize(&move.size));
                if (move.start < move.size && int64_t(move.start) + delta < 0)
                    return kErrWordStoreOutOfStream;
                // Bytes removed past the stream's end mean the region outran the stream (two
                // regions laid over each other, one shrunk first): the new size would wrap.
                if (delta < 0 && move.start > move.size)
                    return kErrWordStoreOutOfStream;
                OSTX_TRY(Broadcast(m_sizeNotice.get(), delta));
                move.active = true;
                m_move = std::move(move);
            }
            bool gapMade = false;
            if (m_move.done == 0 && !m_move.held)
                OSTX_TRY(MakeGap(m_stream, m_move.start, m_move.size, m_move.delta, &gapMade));
            if (!gapMade) {
                OSTX_TRY(ContinueMove());
                if (m_move.delta < 0)
                    OSTX_TRY(m_stream->SetSize(m_move.size - unsigned(-m_move.delta)));
            }
            // The stream has made room: a retry after a failed notice only writes the window.
            const int delta = m_move.delta;
            m_move = PendingMove{};
            m_windowCovered = unsigned(int(m_windowCovered) + delta);
            OSTX_TRY(Broadcast(m_shiftNotice.get(), delta));
        }
        OSTX_TRY(m_stream->Seek(m_origin + m_windowStart, IZuvStream::kFromStart));
        unsigned written = 0;
        OSTX_TRY(m_stream->Write(m_windowLength, m_buffer, &written));
    }
    // A written window leaves the stream just after it. A clean one does not move the stream:
    // its end may lie past the stream's end (a ShiftData that removed bytes keeps the
    // position), and seeking there would lengthen the stream.
    RestartWindow(m_windowStart + m_windowLength);
    return kResultOk;
}

ResultCode DStreamBuffer::ContinueMove() {
    PendingMove& m = m_move;
    if (m.delta == 0 || m.start >= m.size)
        return kResultOk;
    const unsigned count = m.size - m.start;
    const unsigned chunk = std::min(count, kMoveBlockSize);
    while (m.done < count) {
        const unsigned n = std::min(chunk, count - m.done);
        const unsigned from = m.delta > 0 ? m.start + (count - m.done - n) : m.start + m.done;
        if (!m.held) {
            // Nothing of this piece is written before all of it is read: its source is intact.
            if (m.block.size() < n) {
                try {
                    m.block.resize(chunk);
                } catch (const std::bad_alloc&) {
                    return kErrWordStoreNoMemory;
                }
            }
            unsigned got = 0;
            OSTX_TRY(m_stream->Seek(from, IZuvStream::kFromStart));
            OSTX_TRY(m_stream->Read(n, m.block.data(), &got));
            if (got != n)
                return kErrFileEnd; // the stream ended under the move
            m.held = true;
        }
        // A write that fails part-way is repeated whole from the block held.
        unsigned written = 0;
        OSTX_TRY(m_stream->Seek(unsigned(int64_t(from) + m.delta), IZuvStream::kFromStart));
        OSTX_TRY(m_stream->Write(n, m.block.data(), &written));
        m.held = false;
        m.done += n;
    }
    return kResultOk;
}

ResultCode DStreamBuffer::MoveFileBytes(int delta) {
    m_changes = NextStreamBufferChange();
    if (m_stream == nullptr)
        return kErrNotInitialised;
    unsigned start = 0;
    unsigned size = 0;
    OSTX_TRY(m_stream->Tell(&start));
    OSTX_TRY(m_stream->GetSize(&size));
    if (delta == 0 || start >= size)
        return kResultOk;
    if (int64_t(start) + delta < 0)
        return kErrWordStoreOutOfStream;
    const unsigned count = size - start;
    const unsigned chunk = std::min(count, kMoveBlockSize);
    auto* block = static_cast<uint8_t*>(std::malloc(chunk));
    if (block == nullptr)
        return kErrWordStoreNoMemory;
    ResultCode rc = kResultOk;
    for (unsigned done = 0; done < count && rc == kResultOk;) {
        const unsigned n = std::min(chunk, count - done);
        const unsigned from = delta > 0 ? start + (count - done - n) : start + done;
        unsigned got = 0;
        rc = m_stream->Seek(from, IZuvStream::kFromStart);
        if (rc == kResultOk)
            rc = m_stream->Read(n, block, &got);
        if (rc == kResultOk && got != n)
            rc = kErrFileEnd; // the stream ended under the move
        if (rc == kResultOk)
            rc = m_stream->Seek(unsigned(int64_t(from) + delta), IZuvStream::kFromStart);
        if (rc == kResultOk)
            rc = m_stream->Write(n, block, &got);
        done += n;
    }
    std::free(block);
    const ResultCode back = m_stream->Seek(start, IZuvStream::kFromStart);
    return rc != kResultOk ? rc : back;
}
