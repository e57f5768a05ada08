#include "core/stream-zlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// A compound-file source refuses a seek to its very end with one of these; the source is
// already there after the previous read, so reading on is right.
bool IsHarmlessSeekFailure(ResultCode rc) {
    return rc == 0x07370205 || rc == 0x07370206;
}
} // namespace

VZlibStream::~VZlibStream() {
    (void)UnInit(); // always succeeds
}

ResultCode VZlibStream::Attach(IZuvStream* source) {
    if (source == nullptr)
        return kErrBadArgument;
    m_source = source;
    m_source->AddRefStream();
    return m_source->Seek(0, IZuvStream::kFromStart);
}

ResultCode VZlibStream::Init(IZuvStream* source) {
    if (m_source != nullptr)
        (void)UnInit(); // always succeeds
    return Attach(source);
}

ResultCode VZlibStream::InitNoHeader(IZuvStream* source) {
    if (m_source != nullptr)
        (void)UnInit(); // always succeeds
    m_header = false;
    return Attach(source);
}

ResultCode VZlibStream::InitNoHeader(IZuvStream* source, unsigned size) {
    OSTX_TRY(InitNoHeader(source));
    m_size = size;
    return 0;
}

ResultCode VZlibStream::UnInit() {
    FreeBuffers();
    if (m_source != nullptr)
        m_source->ReleaseStream();
    m_source = nullptr;
    m_position = 0;
    m_outputOffset = 0;
    m_inputOffset = 0;
    m_size = kSizeUnknown;
    return 0;
}

void VZlibStream::FreeBuffers() {
    if (m_inflaterReady)
        inflateEnd(m_zstream);
    m_inflaterReady = false;
    std::free(m_zstream);
    std::free(m_input);
    std::free(m_output);
    m_zstream = nullptr;
    m_input = nullptr;
    m_output = nullptr;
    m_inputLoaded = 0;
    m_outputValid = 0;
}

ResultCode VZlibStream::CreateBuffers() {
    FreeBuffers();
    m_zstream = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
    m_input = static_cast<uint8_t*>(std::calloc(1, kInputWindow));
    m_output = static_cast<uint8_t*>(std::calloc(1, kOutputWindow));
    if (m_zstream == nullptr || m_input == nullptr || m_output == nullptr)
        return kErrInflateNoMemory;
    int ret = m_header ? inflateInit(m_zstream) : inflateInit2(m_zstream, -MAX_WBITS);
    if (ret != Z_OK)
        return kErrInflateInit;
    m_inflaterReady = true;
    return 0;
}

ResultCode VZlibStream::Reset() {
    FreeBuffers();
    m_outputOffset = 0;
    m_inputOffset = 0;
    OSTX_TRY(CreateBuffers());
    if (m_source == nullptr)
        return 0;
    return m_source->Seek(0, IZuvStream::kFromStart);
}

ResultCode VZlibStream::LoadNextSection() {
    z_stream* z = m_zstream;
    // Move both windows past what the previous section took and gave.
    const unsigned consumed = m_inputLoaded - z->avail_in;
    if (uint64_t(m_outputOffset) + m_outputValid > 0xFFFFFFFFu ||
        uint64_t(m_inputOffset) + consumed > 0xFFFFFFFFu)
        return kErrInflateFailed; // beyond what 32-bit positions can address
    m_outputOffset += m_outputValid;
    m_outputValid = 0;
    // While half the input window is still unread, inflation goes on from where it stands:
    // moving the rest down and refilling for every section would copy most of the input
    // window again each time (compressed text gives a whole output window from a few KiB).
    if (z->avail_in >= kInputWindow / 2)
        return InflateSection();
    m_inputOffset += consumed;

    const unsigned leftover = z->avail_in;
    if (leftover > 0 && z->next_in != m_input)
        std::memmove(m_input, z->next_in, leftover);
    // The source is normally where the previous refill left it; seeking it anyway costs a
    // chain walk or a system call on some sources, so only a source moved by someone else
    // (or one that cannot tell) is sought.
    const unsigned want = m_inputOffset + leftover;
    unsigned at = 0;
    if (m_source->Tell(&at) != 0 || at != want) {
        ResultCode rc = m_source->Seek(want, IZuvStream::kFromStart);
        if (rc != 0 && !IsHarmlessSeekFailure(rc))
            return rc;
    }
    unsigned got = 0;
    OSTX_TRY(m_source->Read(kInputWindow - leftover, m_input + leftover, &got));
    m_inputLoaded = leftover + std::min(got, kInputWindow - leftover);

    z->next_in = m_input;
    z->avail_in = m_inputLoaded;
    return InflateSection();
}

ResultCode VZlibStream::InflateSection() {
    z_stream* z = m_zstream;
    z->next_out = m_output;
    z->avail_out = kOutputWindow;
    int ret = inflate(z, Z_NO_FLUSH);
    m_outputValid = kOutputWindow - z->avail_out;
    switch (ret) {
    case Z_OK:
        return 0;
    case Z_STREAM_END:
        // A size given at Init stays when the data runs on past it.
        if (m_size == kSizeUnknown || m_outputOffset + m_outputValid < m_size)
            m_size = m_outputOffset + m_outputValid;
        return 0;
    case Z_DATA_ERROR:
        return kErrInflateCorrupt;
    case Z_BUF_ERROR:
        // No progress with the whole output window free: the source ran out before the
        // compressed data ended.
        return kErrInflateCorrupt;
    case Z_MEM_ERROR:
        return kErrNoMemory;
    default:
        // Includes Z_NEED_DICT: preset dictionaries are not supported, and retrying would
        // never get further.
        return kErrInflateFailed;
    }
}

int VZlibStream::AddRefStream() {
    return ++m_refCount;
}

int VZlibStream::ReleaseStream() {
    int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

ResultCode VZlibStream::Read(unsigned count, void* buffer, unsigned* read) {
    if (buffer == nullptr || read == nullptr)
        return kErrBadArgument;
    *read = 0;
    if (m_source == nullptr)
        return kErrBadArgument;
    if (m_zstream == nullptr)
        OSTX_TRY(Reset());
    if (m_position < m_outputOffset)
        OSTX_TRY(Reset());
    auto* out = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    while (done < count && (m_size == kSizeUnknown || m_position < m_size)) {
        if (m_position >= m_outputOffset && m_position - m_outputOffset < m_outputValid) {
            const unsigned at = m_position - m_outputOffset;
            unsigned n = std::min(count - done, m_outputValid - at);
            if (m_size != kSizeUnknown)
                n = std::min(n, m_size - m_position);
            std::memcpy(out + done, m_output + at, n);
            done += n;
            m_position += n;
            continue;
        }
        ResultCode rc = LoadNextSection();
        if (rc != 0) {
            *read = done;
            return rc;
        }
    }
    *read = done;
    return 0;
}

ResultCode VZlibStream::Seek(unsigned position, SeekMode mode) {
    switch (mode) {
    case kFromStart:
        m_position = position;
        return 0;
    case kFromCurrent: {
        int64_t target = int64_t(m_position) + int32_t(position);
        if (target < 0 || target > int64_t(0xFFFFFFFFu))
            return kErrBadArgument;
        m_position = unsigned(target);
        return 0;
    }
    case kFromEnd:
        return kErrInflateUnsupported;
    default:
        return 0;
    }
}

ResultCode VZlibStream::Tell(unsigned* position) {
    if (position == nullptr)
        return kErrBadArgument;
    *position = m_position;
    return 0;
}

ResultCode VZlibStream::GetSize(unsigned* size) {
    if (size == nullptr)
        return kErrBadArgument;
    if (m_size == kSizeUnknown)
        return kErrStreamSizeUnknown;
    *size = m_size;
    return 0;
}

ResultCode VZlibStream::Write(unsigned, const void*, unsigned*) {
    return kErrInflateUnsupported;
}
ResultCode VZlibStream::SetSize(unsigned) {
    return kErrInflateUnsupported;
}
ResultCode VZlibStream::Copy(IZuvStream*) {
    return kErrInflateUnsupported;
}
ResultCode VZlibStream::Insert(unsigned, const void*) {
    return kErrInflateUnsupported;
}
ResultCode VZlibStream::Delete(unsigned) {
    return kErrInflateUnsupported;
}
