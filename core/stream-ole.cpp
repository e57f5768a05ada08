// DOleStreamStream: a window of a compound-file stream behind the stream interface.
#include "core/stream-ole.h"

#include <algorithm>

#include "core/cfb.h"

int DOleStreamStream::AddRefStream() {
    ++m_refCount;
    return 0;
}

int DOleStreamStream::ReleaseStream() {
    if (--m_refCount <= 0)
        delete this;
    return 0;
}

ResultCode DOleStreamStream::Init(DHandleStruct* stream, unsigned start, unsigned end) {
    if (!stream)
        return kErrBadArgument;
    m_stream = stream;
    m_start = start;
    m_end = end;
    if (end == 0xFFFFFFFF) {
        OSTX_TRY(OleSeekStream(stream, kOleSeekEnd, 0));
        m_end = static_cast<unsigned>(OleTellStream(stream));
    }
    // The whole of an empty stream is a valid window (an empty Data stream is common); any
    // other empty window is refused.
    const bool wholeEmptyStream = end == 0xFFFFFFFF && m_start == 0 && m_end == 0;
    if (m_start >= m_end && !wholeEmptyStream)
        return kErrOleBadSeek;
    return OleSeekStream(stream, kOleSeekSet, static_cast<long>(m_start));
}

ResultCode DOleStreamStream::Read(unsigned count, void* buffer, unsigned* read) {
    if (read)
        *read = 0;
    if (!m_stream || (!buffer && count))
        return kErrBadArgument;
    // The window is the whole of what this stream shows: a read stops at its end.
    const unsigned long position = OleTellStream(m_stream);
    const unsigned long allowed =
        position < m_end ? std::min<unsigned long>(count, m_end - position) : 0;
    if (allowed == 0)
        return 0;
    unsigned long got = 0;
    ResultCode rc = OleReadStream(m_stream, allowed, static_cast<char*>(buffer), &got);
    if (read)
        *read = static_cast<unsigned>(got);
    return rc;
}

ResultCode DOleStreamStream::Seek(unsigned position, SeekMode mode) {
    if (!m_stream)
        return kErrBadArgument;
    int64_t target;
    switch (mode) {
    case kFromStart:
        target = int64_t(m_start) + position;
        // Going back to the start is always possible, also in the window of an empty stream.
        if (target >= int64_t(m_end) && position != 0)
            return kErrOleBadSeek;
        break;
    case kFromCurrent:
        target = int64_t(OleTellStream(m_stream)) + static_cast<int32_t>(position);
        if (target < int64_t(m_start) || target >= int64_t(m_end))
            return kErrOleBadSeek;
        break;
    case kFromEnd:
        target = int64_t(m_end) - position;
        if (target < int64_t(m_start))
            return kErrOleBadSeek;
        break;
    default:
        return 0;
    }
    return OleSeekStream(m_stream, kOleSeekSet, static_cast<long>(target));
}

ResultCode DOleStreamStream::Tell(unsigned* position) {
    if (!m_stream || !position)
        return kErrBadArgument;
    const unsigned long p = OleTellStream(m_stream);
    if (p < m_start) {
        *position = 0;
        return OleSeekStream(m_stream, kOleSeekSet, static_cast<long>(m_start));
    }
    if (p > m_end) {
        *position = m_end - m_start;
        return OleSeekStream(m_stream, kOleSeekSet, static_cast<long>(m_end));
    }
    *position = static_cast<unsigned>(p - m_start);
    return 0;
}

ResultCode DOleStreamStream::GetSize(unsigned* size) {
    if (!m_stream || !size)
        return kErrBadArgument;
    *size = m_end - m_start;
    return 0;
}

ResultCode DOleStreamStream::Write(unsigned, const void*, unsigned*) {
    return kErrNotImplemented;
}
ResultCode DOleStreamStream::SetSize(unsigned) {
    return kErrNotImplemented;
}
ResultCode DOleStreamStream::Copy(IZuvStream*) {
    return kErrNotImplemented;
}
