// Headers and record framing of Windows metafiles ([MS-WMF]) and enhanced metafiles
// ([MS-EMF]). Every size a record claims is checked against the stream before it is used.
#include "graphics/metafile-imp.h"

#include "core/byte-order.h"
#include "core/stream.h"
#include "graphics/picture.h"

namespace {

// A stream of unknown size (an inflater) cannot bound a record: this does.
constexpr uint32_t kMaxUnboundedRecord = 64u << 20;

ResultCode ReadExact(IZuvStream* stream, unsigned count, void* buffer, unsigned* got,
                     ResultCode shortResult) {
    unsigned read = 0;
    OSTX_TRY(stream->Read(count, buffer, &read));
    if (got != nullptr)
        *got = read;
    return read == count ? kResultOk : shortResult;
}

/// Bytes left after the current position; false when the stream cannot tell.
bool Remaining(IZuvStream* stream, bool sizeKnown, unsigned size, unsigned* left) {
    unsigned position = 0;
    if (!sizeKnown || stream->Tell(&position) != kResultOk)
        return false;
    *left = position <= size ? size - position : 0;
    return true;
}

/// Holds a reference on `stream` in `*held` (dropping an earlier one), notes its size when it
/// can tell, and moves to its start.
ResultCode HoldStream(IZuvStream* stream, IZuvStream** held, unsigned* size, bool* known) {
    if (stream == nullptr)
        return kErrBadArgument;
    if (*held != nullptr)
        (*held)->ReleaseStream();
    *held = stream;
    stream->AddRefStream();
    *known = stream->GetSize(size) == kResultOk;
    if (!*known)
        *size = 0;
    return stream->Seek(0, IZuvStream::kFromStart);
}

/// Reads the fixed start of a record; 0x07370007 when the stream ends before it.
ResultCode ReadRecordStart(IZuvStream* stream, unsigned count, uint8_t* buffer) {
    unsigned got = 0;
    ResultCode rc = ReadExact(stream, count, buffer, &got, kErrPictureMalformed);
    if (rc == kErrPictureMalformed && got == 0)
        return kErrCannotHandle; // the stream ends between records
    return rc;
}

/// Whether a record of `bytes` in all, of which `unread` are still in the stream, can be
/// there: within what the stream has left, or below a bound when its size is unknown.
bool RecordFits(IZuvStream* stream, bool sizeKnown, unsigned size, uint64_t bytes,
                uint64_t unread) {
    unsigned left = 0;
    if (Remaining(stream, sizeKnown, size, &left))
        return unread <= left;
    return bytes <= kMaxUnboundedRecord;
}

} // namespace

// --- WMF ---------------------------------------------------------------------------------

DWMFParser::~DWMFParser() {
    if (m_stream != nullptr)
        m_stream->ReleaseStream();
}

ResultCode DWMFParser::Init(IZuvStream* stream) {
    OSTX_TRY(HoldStream(stream, &m_stream, &m_streamSize, &m_sizeKnown));

    // The header: type and header size, then version, size, objects, largest record and a
    // parameter count that is always 0.
    constexpr unsigned kHeader = 18, kPlaceable = 22;
    uint8_t h[kHeader];
    OSTX_TRY(ReadExact(m_stream, 4, h, nullptr, kErrNotImplemented));
    if (get_ule32(h) == 0x9AC6CDD7) {
        // The placeable header (bounding box, units per inch) is not needed to play.
        OSTX_TRY(m_stream->Seek(kPlaceable, IZuvStream::kFromStart));
        OSTX_TRY(ReadExact(m_stream, 4, h, nullptr, kErrNotImplemented));
    }
    ByteReader r(h, kHeader);
    r.U16LE(); // type: 1 in memory, 2 on disk; both play the same
    if (r.U16LE() != 9)
        return kErrNotImplemented;
    OSTX_TRY(ReadExact(m_stream, kHeader - 4, h + 4, nullptr, kErrPictureMalformed));
    version = r.U16LE();
    size = r.U32LE();
    objectCount = r.U16LE();
    maxRecordWords = r.U32LE();
    r.U16LE();
    return r.ok() ? kResultOk : kErrPictureMalformed;
}

ResultCode DWMFParser::GetNextOperand(uint16_t* function, uint8_t* buffer, uint32_t* length) {
    if (m_stream == nullptr || function == nullptr || buffer == nullptr || length == nullptr)
        return kErrBadArgument;
    uint8_t head[6];
    // The stream may end between records: a metafile without EOF.
    OSTX_TRY(ReadRecordStart(m_stream, 4, head));
    uint32_t words = get_ule32(head);
    // A record holds at least its size and function: 3 words.
    if (words < 3)
        return kErrPictureMalformed;
    uint64_t bytes = uint64_t(words) * 2;
    if (!RecordFits(m_stream, m_sizeKnown, m_streamSize, bytes, bytes - 4))
        return kErrPictureMalformed;
    if (bytes > *length) {
        *length = uint32_t(bytes);
        return kErrNoRoom;
    }
    OSTX_TRY(ReadExact(m_stream, 2, head + 4, nullptr, kErrPictureMalformed));
    *function = get_ule16(head + 4);
    if (bytes == 6 && *function == 0)
        return kErrCannotHandle; // META_EOF
    auto params = uint32_t(bytes - 6);
    OSTX_TRY(ReadExact(m_stream, params, buffer, nullptr, kErrPictureMalformed));
    *length = params;
    return kResultOk;
}

ResultCode DWMFParser::GetMaxRecordSize(uint32_t* words) {
    if (words == nullptr)
        return kErrBadArgument;
    *words = maxRecordWords;
    return kResultOk;
}

ResultCode DWMFParser::GetObjectsSize(uint16_t* count) {
    if (count == nullptr)
        return kErrBadArgument;
    *count = objectCount;
    return kResultOk;
}

// --- EMF ---------------------------------------------------------------------------------

DEMFParser::~DEMFParser() {
    if (m_stream != nullptr)
        m_stream->ReleaseStream();
}

ResultCode DEMFParser::Init(IZuvStream* stream) {
    OSTX_TRY(HoldStream(stream, &m_stream, &m_streamSize, &m_sizeKnown));

    // The fixed part of EMR_HEADER: 88 bytes up to and including szlMillimeters.
    constexpr unsigned kFixed = 88;
    uint8_t h[kFixed];
    OSTX_TRY(ReadExact(m_stream, kFixed, h, nullptr, kErrNotImplemented));
    ByteReader r(h, kFixed);
    r.U32LE(); // EMR_HEADER
    uint32_t headerSize = r.U32LE();
    auto readRect = [&](DRect* rect) {
        int64_t left = r.I32LE(), top = r.I32LE(), right = r.I32LE(), bottom = r.I32LE();
        int64_t w = right - left, hgt = bottom - top;
        if (w < INT32_MIN || w > INT32_MAX || hgt < INT32_MIN || hgt > INT32_MAX)
            return false;
        *rect = DRect{int32_t(left), int32_t(top), int32_t(w), int32_t(hgt)};
        return true;
    };
    bool rectsFit = readRect(&bounds);
    rectsFit = readRect(&frame) && rectsFit;
    if (r.U32LE() != 0x464D4520) // " EMF"
        return kErrNotImplemented;
    if (!rectsFit)
        return kErrPictureMalformed;
    version = uint16_t(r.U32LE());
    byteCount = r.U32LE();
    recordCount = r.U32LE();
    if (recordCount == 0)
        return kErrNotImplemented;
    handleCount = r.U16LE();
    r.Skip(2 + 4 + 4 + 4); // reserved, description length and offset, palette entries
    int32_t deviceX = r.I32LE(), deviceY = r.I32LE();
    int32_t millimetresX = r.I32LE(), millimetresY = r.I32LE();
    if (!r.ok())
        return kErrPictureMalformed;
    if (m_sizeKnown && byteCount > m_streamSize)
        return kErrPictureMalformed; // the metafile has been cut short
    recordsRead = 1;
    // A reference device without a size cannot give a pixel size: keep one unit per pixel.
    if (deviceX > 0 && millimetresX > 0)
        pixelWidth = double(millimetresX) * 100.0 / double(deviceX);
    if (deviceY > 0 && millimetresY > 0)
        pixelHeight = double(millimetresY) * 100.0 / double(deviceY);

    // The rest of the header (description, pixel format) is passed over in one seek.
    if (headerSize > kFixed) {
        if (m_sizeKnown && headerSize > m_streamSize)
            return kErrPictureMalformed;
        if (m_stream->Seek(headerSize, IZuvStream::kFromStart) != kResultOk)
            return kErrPictureMalformed;
    }
    return kResultOk;
}

ResultCode DEMFParser::GetNextOperand(uint32_t* type, uint8_t* buffer, uint32_t* length) {
    if (m_stream == nullptr || type == nullptr || buffer == nullptr || length == nullptr)
        return kErrBadArgument;
    uint8_t head[8];
    OSTX_TRY(ReadRecordStart(m_stream, 8, head));
    *type = get_ule32(head);
    uint32_t size = get_ule32(head + 4);
    if (size < 8 || !RecordFits(m_stream, m_sizeKnown, m_streamSize, size, size - 8))
        return kErrPictureMalformed;
    if (size > *length) {
        *length = size;
        OSTX_TRY(m_stream->Seek(unsigned(-8), IZuvStream::kFromCurrent));
        return kErrNoRoom;
    }
    if (*type == 0)
        return kErrCannotHandle;
    OSTX_TRY(ReadExact(m_stream, size - 8, buffer, nullptr, kErrPictureMalformed));
    *length = size - 8;
    ++recordsRead;
    return kResultOk;
}

ResultCode DEMFParser::GetMaxRecordSize(uint32_t*) {
    return kResultOk;
}

ResultCode DEMFParser::GetPixelSize(double* width, double* height) {
    if (width == nullptr || height == nullptr)
        return kErrBadArgument;
    *width = pixelWidth;
    *height = pixelHeight;
    return kResultOk;
}

ResultCode DEMFParser::GetBoundingRect(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    *rect = frame;
    return kResultOk;
}
