#include "core/stream-pointer.h"

#include <algorithm>
#include <cstring>

ResultCode DPointerStream::Init(void* data, unsigned size) {
    if (data == nullptr)
        return kErrBadArgument;
    m_data = static_cast<const uint8_t*>(data);
    m_size = size;
    m_position = 0;
    return 0;
}

int DPointerStream::AddRefStream() {
    return ++m_refCount;
}

int DPointerStream::ReleaseStream() {
    int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

ResultCode DPointerStream::Read(unsigned count, void* buffer, unsigned* read) {
    if (buffer == nullptr)
        return kErrBadArgument;
    unsigned n = m_position < m_size ? std::min(count, m_size - m_position) : 0;
    if (n > 0)
        std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    if (read != nullptr)
        *read = n;
    return 0;
}

ResultCode DPointerStream::Write(unsigned, const void* data, unsigned* written) {
    if (data == nullptr || written == nullptr)
        return kErrBadArgument;
    return kErrNotImplemented;
}

ResultCode DPointerStream::Seek(unsigned position, SeekMode mode) {
    int64_t target;
    switch (mode) {
    case kFromStart:
        target = position;
        break;
    case kFromCurrent:
        target = int64_t(m_position) + int32_t(position);
        break;
    case kFromEnd:
        target = int64_t(m_size) - position;
        break;
    default:
        return kErrBadArgument;
    }
    if (target < 0 || target > int64_t(m_size))
        return kErrBadArgument;
    m_position = unsigned(target);
    return 0;
}

ResultCode DPointerStream::Tell(unsigned* position) {
    if (position == nullptr)
        return kErrBadArgument;
    *position = m_position;
    return 0;
}

ResultCode DPointerStream::GetSize(unsigned* size) {
    if (size == nullptr)
        return kErrBadArgument;
    *size = m_size;
    return 0;
}

ResultCode DPointerStream::SetSize(unsigned) {
    return kErrNotImplemented;
}
ResultCode DPointerStream::Copy(IZuvStream*) {
    return kErrNotImplemented;
}
