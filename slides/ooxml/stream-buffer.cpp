#include "slides/ooxml/stream-buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/stream.h"
#include "slides/ooxml/pptx-result.h"

// Positions. The window stands for the stream bytes [origin + windowStart, + asRead) and holds
// `valid` bytes for them. Every position a caller sees is where the byte will be once the
// window is flushed: before the window the stream agrees, behind it the stream is off by
// valid - asRead until the flush moves its bytes. So everything that reaches the stream outside
// the window flushes first.

namespace Brommel_Ostrane_Stagewell {

namespace stream_buffer_imp {

ResultCode SeekTo(IZuvShiftStream* stream, unsigned offset) {
    return stream->Seek(offset, IZuvStream::kFromStart);
}

/// Reads `count` bytes at `offset`; `*got` may come back short at the stream's end.
ResultCode ReadAt(IZuvShiftStream* stream, unsigned offset, unsigned count, uint8_t* out,
                  unsigned* got) {
    *got = 0;
    OSTX_TRY(SeekTo(stream, offset));
    while (*got < count) {
        unsigned n = 0;
        OSTX_TRY(stream->Read(count - *got, out + *got, &n));
        if (n == 0)
            break;
        *got += n;
    }
    return kResultOk;
}

ResultCode WriteAt(IZuvShiftStream* stream, unsigned offset, unsigned count, const uint8_t* data) {
    OSTX_TRY(SeekTo(stream, offset));
    unsigned done = 0;
    while (done < count) {
        unsigned n = 0;
        OSTX_TRY(stream->Write(count - done, data + done, &n));
        if (n == 0)
            return kErrFailed;
        done += n;
    }
    return kResultOk;
}

} // namespace stream_buffer_imp

using stream_buffer_imp::ReadAt;
using stream_buffer_imp::WriteAt;

ResultCode DStreamBuffer::Load(IZuvShiftStream* stream, DListenerManager* listeners, unsigned owner,
                               unsigned origin, unsigned length, unsigned capacity,
                               unsigned percent) {
    if (stream == nullptr)
        return kErrBadArgument;
    if (capacity == kToStreamEnd || capacity >= kMaxCapacity)
        capacity = kMaxCapacity;
    else if (capacity < kMinCapacity)
        capacity = kMinCapacity;
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[capacity]);
    if (!window)
        return kErrPptxNoMemory;
    m_window = std::move(window);
    m_capacity = capacity;
    m_percent = std::min(percent, 100u);
    SetInitialBufferSize();
    m_stream = stream;
    m_listeners = listeners;
    m_owner = owner;
    m_origin = origin;
    m_regionLength = length;
    m_move = PendingMove();
    RestartWindow(0);
    return kResultOk;
}

void DStreamBuffer::SetInitialBufferSize() {
    // A fill of 0 bytes could never make progress.
    m_fillSize = std::max(1u, m_capacity * m_percent / 100);
}

void DStreamBuffer::RestartWindow(unsigned start) {
    m_windowStart = start;
    m_position = 0;
    m_valid = 0;
    m_asRead = 0;
    m_dirty = false;
    m_movedBack = false;
}

ResultCode DStreamBuffer::RegionEnd(uint64_t* end) {
    if (m_regionLength != kToStreamEnd) {
        *end = m_regionLength;
        return kResultOk;
    }
    unsigned size = 0;
    if (m_move.active) {
        size = m_move.size; // the move is bookkept as not yet begun
    } else {
        OSTX_TRY(m_stream->GetSize(&size));
    }
    const int64_t logical =
        int64_t(size) + int64_t(m_valid) - int64_t(m_asRead) - int64_t(m_origin);
    *end = logical > 0 ? uint64_t(logical) : 0;
    return kResultOk;
}

ResultCode DStreamBuffer::GetDataLength(unsigned* length) {
    if (!length)
        return kErrBadArgument;
    if (!m_stream)
        return kErrNotInitialised;
    uint64_t end = 0;
    OSTX_TRY(RegionEnd(&end));
    *length = unsigned(std::min<uint64_t>(end, 0xFFFFFFFFu));
    return kResultOk;
}

ResultCode DStreamBuffer::BeginMove(unsigned start, int distance) {
    unsigned size = 0;
    OSTX_TRY(m_stream->GetSize(&size));
    if (int64_t(start) + distance < 0)
        return kErrStreamBufferOutOfStream;
    if (!m_move.block) {
        m_move.block.reset(new (std::nothrow) uint8_t[kMoveChunk]);
        if (!m_move.block)
            return kErrStreamBufferNoMoveBuffer;
    }
    m_move.active = true;
    m_move.start = start;
    m_move.size = std::max(size, start);
    m_move.distance = distance;
    m_move.done = 0;
    m_move.held = false;
    m_move.cut = distance < 0;
    return kResultOk;
}

ResultCode DStreamBuffer::ContinueMove() {
    PendingMove& m = m_move;
    const unsigned total = m.size - m.start;
    while (m.done < total) {
        if (!m.held) {
            const unsigned remaining = total - m.done;
            const unsigned n = std::min(kMoveChunk, remaining);
            // Growing moves go from the end down, shrinking ones from the start up, so that no
            // byte is overwritten before it has moved.
            const unsigned offset = m.distance > 0 ? m.start + remaining - n : m.start + m.done;
            unsigned got = 0;
            OSTX_TRY(ReadAt(m_stream, offset, n, m.block.get(), &got));
            if (got != n)
                return kErrStreamBufferOutOfStream;
            m.held = true;
            m.heldOffset = offset;
            m.heldCount = n;
        }
        // A failed write may have overwritten part of this piece's own source: the piece is
        // written again from the block, never read again.
        OSTX_TRY(WriteAt(m_stream, unsigned(int64_t(m.heldOffset) + m.distance), m.heldCount,
                         m.block.get()));
        m.held = false;
        m.done += m.heldCount;
    }
    if (m.cut) {
        OSTX_TRY(m_stream->SetSize(unsigned(int64_t(m.size) + m.distance)));
        m.cut = false;
    }
    m.active = false;
    return kResultOk;
}

ResultCode DStreamBuffer::MoveFileBytes(int distance) {
    if (!m_stream)
        return kErrNotInitialised;
    unsigned position = 0;
    OSTX_TRY(m_stream->Tell(&position));
    if (distance == 0)
        return kResultOk;
    unsigned size = 0;
    OSTX_TRY(m_stream->GetSize(&size));
    if (position >= size)
        return kResultOk;
    OSTX_TRY(BeginMove(position, distance));
    OSTX_TRY(ContinueMove());
    return stream_buffer_imp::SeekTo(m_stream, position);
}

ResultCode DStreamBuffer::Flush() {
    if (!m_stream)
        return kErrNotInitialised;
    if (!m_dirty) {
        RestartWindow(GetPosition());
        return kResultOk;
    }
    if (m_move.active) {
        // Finish what a failed flush began; the window's edits since then move apart.
        OSTX_TRY(ContinueMove());
        m_asRead = unsigned(int64_t(m_asRead) + m_move.distance);
    }
    if (m_valid != m_asRead) {
        OSTX_TRY(BeginMove(m_origin + m_windowStart + m_asRead, int(m_valid) - int(m_asRead)));
        OSTX_TRY(ContinueMove());
        // The stream now has room for the window exactly: a failed write below is tried again
        // without moving anything.
        m_asRead = m_valid;
    }
    if (m_valid != 0)
        OSTX_TRY(WriteAt(m_stream, m_origin + m_windowStart, m_valid, m_window.get()));
    RestartWindow(GetPosition());
    return kResultOk;
}

ResultCode DStreamBuffer::SetPosition(DataOrigin from, int offset) {
    if (!m_stream)
        return kErrNotInitialised;
    const int64_t target = (from == kFromCurrent ? int64_t(GetPosition()) : 0) + offset;
    if (target < 0)
        return kErrStreamBufferOutOfStream;
    if (target >= m_windowStart && target <= int64_t(m_windowStart) + m_valid) {
        m_position = unsigned(target - m_windowStart);
        return kResultOk;
    }
    uint64_t end = 0;
    OSTX_TRY(RegionEnd(&end));
    if (uint64_t(target) > end)
        return kErrStreamBufferOutOfStream;
    const bool back = target < m_windowStart;
    if (m_dirty && !m_move.active) {
        // A changed window grows to take the target in when it has room, so that edits close
        // to each other (an undo's diffs walking back through a part) move the rest of the
        // stream once, when the window is finally flushed, rather than once per edit.
        bool grown = false;
        OSTX_TRY(GrowWindowTo(unsigned(target), &grown));
        if (grown)
            return kResultOk;
    }
    OSTX_TRY(Flush());
    RestartWindow(unsigned(target));
    m_movedBack = back;
    return kResultOk;
}

ResultCode DStreamBuffer::GrowWindowTo(unsigned target, bool* grown) {
    *grown = false;
    const bool before = target < m_windowStart;
    const unsigned extra = before ? m_windowStart - target : target - (m_windowStart + m_valid);
    if (uint64_t(extra) + m_valid > m_capacity)
        return kResultOk;
    // Before the window the stream holds the bytes where they are; behind it, behind the
    // stream bytes the window stands for. They are read into the spare room first, so that a
    // failed read leaves the window as it was.
    const unsigned from = before ? m_origin + target : m_origin + m_windowStart + m_asRead;
    unsigned got = 0;
    OSTX_TRY(ReadAt(m_stream, from, extra, m_window.get() + m_valid, &got));
    if (got != extra)
        return kResultOk;
    if (before) {
        std::rotate(m_window.get(), m_window.get() + m_valid, m_window.get() + m_valid + extra);
        m_windowStart = target;
    }
    m_valid += extra;
    m_asRead += extra;
    m_position = before ? 0 : m_valid;
    m_movedBack = false;
    *grown = true;
    return kResultOk;
}

ResultCode DStreamBuffer::ReadData(void* destination, unsigned* count) {
    if (!count || (!destination && *count != 0))
        return kErrBadArgument;
    if (!m_stream)
        return kErrNotInitialised;
    const unsigned wanted = *count;
    const bool back = m_movedBack;
    unsigned delivered = 0;
    ResultCode rc = kResultOk;
    while (delivered < wanted) {
        if (m_position == m_valid) {
            uint64_t end = 0;
            rc = RegionEnd(&end);
            if (rc != kResultOk || GetPosition() >= end)
                break;
            rc = Flush();
            if (rc != kResultOk)
                break;
            // Reading backwards through a part: the window reaches half a fill behind.
            unsigned step = 0;
            if (back && m_windowStart > 0)
                step = std::min(m_fillSize / 2, m_windowStart);
            const unsigned start = m_windowStart - step;
            const unsigned n = unsigned(std::min<uint64_t>(end - start, m_fillSize));
            unsigned got = 0;
            rc = ReadAt(m_stream, m_origin + start, n, m_window.get(), &got);
            if (rc != kResultOk)
                break;
            if (got <= step) // the stream ends before the region says
                break;
            m_windowStart = start;
            m_valid = m_asRead = got;
            m_position = step;
        }
        const unsigned n = std::min(wanted - delivered, m_valid - m_position);
        std::memcpy(static_cast<uint8_t*>(destination) + delivered, m_window.get() + m_position, n);
        m_position += n;
        delivered += n;
    }
    *count = delivered;
    m_movedBack = false;
    return rc;
}

ResultCode DStreamBuffer::ReadData(void* destination, unsigned count) {
    unsigned got = count;
    OSTX_TRY(ReadData(destination, &got));
    return got == count ? kResultOk : kErrStreamBufferOutOfStream;
}

ResultCode DStreamBuffer::InsertData(unsigned count, const void* source) {
    if (count == 0 || source == nullptr)
        return kResultOk;
    if (!m_stream)
        return kErrNotInitialised;
    if (m_regionLength != kToStreamEnd && uint64_t(m_regionLength) + count >= kToStreamEnd)
        return kErrStreamBufferOutOfStream;
    if (uint64_t(m_valid) + count > m_capacity) {
        OSTX_TRY(Flush());
        if (count > m_capacity) {
            OSTX_TRY(stream_buffer_imp::SeekTo(m_stream, m_origin + m_windowStart));
            OSTX_TRY(m_stream->Insert(count, source));
            RestartWindow(m_windowStart + count);
            if (m_regionLength != kToStreamEnd)
                m_regionLength += count;
            return kResultOk;
        }
        // An empty window that stands for no stream bytes: the next flush moves the rest of
        // the stream once to make room.
    }
    uint8_t* at = m_window.get() + m_position;
    std::memmove(at + count, at, m_valid - m_position);
    std::memcpy(at, source, count);
    m_valid += count;
    m_position += count;
    m_dirty = true;
    m_movedBack = false;
    if (m_regionLength != kToStreamEnd)
        m_regionLength += count;
    return kResultOk;
}

ResultCode DStreamBuffer::RemoveData(unsigned count) {
    if (count == 0)
        return kResultOk;
    if (!m_stream)
        return kErrNotInitialised;
    if (uint64_t(m_position) + count <= m_valid) {
        uint8_t* at = m_window.get() + m_position;
        std::memmove(at, at + count, m_valid - m_position - count);
        m_valid -= count;
        m_dirty = true;
    } else {
        uint64_t end = 0;
        OSTX_TRY(RegionEnd(&end));
        if (uint64_t(GetPosition()) + count > end)
            return kErrStreamBufferOutOfStream;
        OSTX_TRY(Flush());
        // An empty window standing for the removed bytes: the flush moves the rest down once.
        m_asRead = count;
        m_dirty = true;
    }
    if (m_valid == 0)
        m_position = 0;
    if (m_regionLength != kToStreamEnd)
        m_regionLength -= count;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
