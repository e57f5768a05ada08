// Headers and record framing of Windows metafiles ([MS-WMF]) and enhanced metafiles
// ([MS-EMF]). Every size a record claims is checked against the stream before it is used.
#include "graphics/metafile.h"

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

ResultCode ReadLE16(IZuvStream* stream, uint16_t* value, ResultCode shortResult) {
    uint8_t b[2];
    OSTX_TRY(ReadExact(stream, 2, b, nullptr, shortResult));
    *value = uint16_t(b[0] | (b[1] << 8));
    return kResultOk;
}

ResultCode ReadLE32(IZuvStream* stream, uint32_t* value, ResultCode shortResult) {
    uint8_t b[4];
    OSTX_TRY(ReadExact(stream, 4, b, nullptr, shortResult));
    *value =
        uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return kResultOk;
}

// --- WMF ---------------------------------------------------------------------------------

DWMFParser::~DWMFParser() {
    if (stream_ != nullptr)
        stream_->ReleaseStream();
}

ResultCode DWMFParser::Init(IZuvStream* stream) {
    OSTX_TRY(HoldStream(stream, &stream_, &streamSize_, &sizeKnown_));

    uint16_t type = 0, headerSize = 0;
    OSTX_TRY(ReadLE16(stream_, &type, kErrNotImplemented));
    OSTX_TRY(ReadLE16(stream_, &headerSize, kErrNotImplemented));
    if (type == 0xCDD7 && headerSize == 0x9AC6) {
        // The placeable header (bounding box, units per inch) is not needed to play.
        OSTX_TRY(stream_->Seek(22, IZuvStream::kFromStart));
        OSTX_TRY(ReadLE16(stream_, &type, kErrNotImplemented));
        OSTX_TRY(ReadLE16(stream_, &headerSize, kErrNotImplemented));
    }
    if (headerSize != 9)
        return kErrNotImplemented;
    uint16_t parameters = 0;
    OSTX_TRY(ReadLE16(stream_, &version, kErrPictureMalformed));
    OSTX_TRY(ReadLE32(stream_, &size, kErrPictureMalformed));
    OSTX_TRY(ReadLE16(stream_, &objectCount, kErrPictureMalformed));
    OSTX_TRY(ReadLE32(stream_, &maxRecordWords, kErrPictureMalformed));
    return ReadLE16(stream_, &parameters, kErrPictureMalformed);
}

ResultCode DWMFParser::GetNextOperand(uint16_t* function, uint8_t* buffer, uint32_t* length) {
    if (stream_ == nullptr || function == nullptr || buffer == nullptr || length == nullptr)
        return kErrBadArgument;
    uint8_t sizeBytes[4];
    // The stream may end between records: a metafile without EOF.
    OSTX_TRY(ReadRecordStart(stream_, 4, sizeBytes));
    uint32_t words = uint32_t(sizeBytes[0]) | (uint32_t(sizeBytes[1]) << 8) |
                     (uint32_t(sizeBytes[2]) << 16) | (uint32_t(sizeBytes[3]) << 24);
    // A record holds at least its size and function: 3 words.
    if (words < 3)
        return kErrPictureMalformed;
    uint64_t bytes = uint64_t(words) * 2;
    if (!RecordFits(stream_, sizeKnown_, streamSize_, bytes, bytes - 4))
        return kErrPictureMalformed;
    if (bytes > *length) {
        *length = uint32_t(bytes);
        return kErrNoRoom;
    }
    OSTX_TRY(ReadLE16(stream_, function, kErrPictureMalformed));
    if (bytes == 6 && *function == 0)
        return kErrCannotHandle; // META_EOF
    auto params = uint32_t(bytes - 6);
    OSTX_TRY(ReadExact(stream_, params, buffer, nullptr, kErrPictureMalformed));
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
    if (stream_ != nullptr)
        stream_->ReleaseStream();
}

ResultCode DEMFParser::Init(IZuvStream* stream) {
    OSTX_TRY(HoldStream(stream, &stream_, &streamSize_, &sizeKnown_));

    // The fixed part of EMR_HEADER: 88 bytes up to and including szlMillimeters.
    constexpr unsigned kFixed = 88;
    uint8_t h[kFixed];
    OSTX_TRY(ReadExact(stream_, kFixed, h, nullptr, kErrNotImplemented));
    auto le32 = [&](unsigned at) { return uint32_t(get_le32(reinterpret_cast<char*>(h) + at)); };
    auto s32 = [&](unsigned at) { return get_le32(reinterpret_cast<char*>(h) + at); };
    uint32_t headerSize = le32(4);
    if (le32(40) != 0x464D4520) // " EMF"
        return kErrNotImplemented;
    auto toRect = [&](unsigned at, DRect* r) {
        int64_t left = s32(at), top = s32(at + 4), right = s32(at + 8), bottom = s32(at + 12);
        int64_t w = right - left, hgt = bottom - top;
        if (w < INT32_MIN || w > INT32_MAX || hgt < INT32_MIN || hgt > INT32_MAX)
            return false;
        *r = DRect{int32_t(left), int32_t(top), int32_t(w), int32_t(hgt)};
        return true;
    };
    if (!toRect(8, &bounds) || !toRect(24, &frame))
        return kErrPictureMalformed;
    version = uint16_t(le32(44));
    byteCount = le32(48);
    recordCount = le32(52);
    if (recordCount == 0)
        return kErrNotImplemented;
    handleCount = uint16_t(le32(56));
    if (sizeKnown_ && byteCount > streamSize_)
        return kErrPictureMalformed; // the metafile has been cut short
    recordsRead = 1;
    int32_t deviceX = s32(72), deviceY = s32(76), millimetresX = s32(80), millimetresY = s32(84);
    // A reference device without a size cannot give a pixel size: keep one unit per pixel.
    if (deviceX > 0 && millimetresX > 0)
        pixelWidth = double(millimetresX) * 100.0 / double(deviceX);
    if (deviceY > 0 && millimetresY > 0)
        pixelHeight = double(millimetresY) * 100.0 / double(deviceY);

    // The rest of the header (description, pixel format) is passed over in one seek.
    if (headerSize > kFixed) {
        if (sizeKnown_ && headerSize > streamSize_)
            return kErrPictureMalformed;
        if (stream_->Seek(headerSize, IZuvStream::kFromStart) != kResultOk)
            return kErrPictureMalformed;
    }
    return kResultOk;
}

ResultCode DEMFParser::GetNextOperand(uint32_t* type, uint8_t* buffer, uint32_t* length) {
    if (stream_ == nullptr || type == nullptr || buffer == nullptr || length == nullptr)
        return kErrBadArgument;
    uint8_t head[8];
    OSTX_TRY(ReadRecordStart(stream_, 8, head));
    *type = uint32_t(get_le32(reinterpret_cast<char*>(head)));
    uint32_t size = uint32_t(get_le32(reinterpret_cast<char*>(head) + 4));
    if (size < 8 || !RecordFits(stream_, sizeKnown_, streamSize_, size, size - 8))
        return kErrPictureMalformed;
    if (size > *length) {
        *length = size;
        OSTX_TRY(stream_->Seek(unsigned(-8), IZuvStream::kFromCurrent));
        return kErrNoRoom;
    }
    if (*type == 0)
        return kErrCannotHandle;
    OSTX_TRY(ReadExact(stream_, size - 8, buffer, nullptr, kErrPictureMalformed));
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
