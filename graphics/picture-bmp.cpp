// BMP and DIB decoding. Every header field is checked before it is used: a bitmap is refused
// rather than decoded from implausible values, and RLE codes cannot write outside the row.
#include "graphics/picture-bmp.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/stream.h"

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxHeaderSize = 124; // BITMAPV5HEADER

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

ResultCode ReadExactly(IZuvStream* stream, void* buffer, unsigned count) {
    unsigned read = 0;
    OSTX_TRY(stream->Read(count, buffer, &read));
    return read == count ? kResultOk : kErrPictureMalformed;
}

/// A colour mask is usable when it is one run of bits inside the pixel.
bool IsContiguousMask(uint32_t mask) {
    if (mask == 0)
        return false;
    uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

/// Widens a `bits`-bit channel value to 8 bits by repeating its top bits (5 bits: v*8 + v/4).
uint8_t Widen(uint32_t value, uint32_t bits) {
    if (bits == 0)
        return 0;
    if (bits >= 8)
        return static_cast<uint8_t>(value >> (bits - 8));
    uint32_t out = 0;
    for (int shift = 8 - int(bits); shift > -int(bits); shift -= int(bits))
        out |= shift >= 0 ? value << shift : value >> -shift;
    return static_cast<uint8_t>(out);
}

/// Scales a `bits`-bit channel value to 8 bits, rounded.
uint8_t Scale(uint32_t value, uint32_t bits) {
    if (bits == 0)
        return 0;
    uint64_t max = (uint64_t(1) << bits) - 1;
    return static_cast<uint8_t>((uint64_t(value) * 255 + max / 2) / max);
}

} // namespace

DBMPGraphicData::DBMPGraphicData() = default;

DBMPGraphicData::~DBMPGraphicData() {
    std::free(palette_);
    std::free(rowBuffer_);
    if (stream_ != nullptr)
        stream_->ReleaseStream();
}

IGraphicData* DBMPGraphicData::AddRef() {
    ++refCount_;
    return this;
}

int DBMPGraphicData::Release() {
    int count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

ResultCode DBMPGraphicData::InitHeader(IZuvStream* stream, bool hasFileHeader) {
    if (stream == nullptr)
        return kErrBadArgument;
    if (stream_ != nullptr)
        stream_->ReleaseStream();
    stream_ = stream;
    stream_->AddRefStream();
    hasFileHeader_ = hasFileHeader;
    headerStart_ = hasFileHeader ? 14 : 0;
    streamSizeKnown_ = stream_->GetSize(&streamSize_) == kResultOk;

    OSTX_TRY(stream_->Seek(0, IZuvStream::kFromStart));
    if (hasFileHeader) {
        uint8_t fileHeader[14];
        OSTX_TRY(ReadExactly(stream_, fileHeader, sizeof fileHeader));
        // OS/2 arrays, icons and pointers share the signature table but not the layout.
        if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
            return kErrPictureUnsupported;
        uint32_t fileSize = Le32(fileHeader + 2);
        fileDataOffset_ = Le32(fileHeader + 10);
        // A smaller size than the stream is common and harmless; a larger one is a truncated
        // or forged file.
        if (streamSizeKnown_ && fileSize > streamSize_)
            return kErrPictureMalformed;
    }

    uint8_t header[kMaxHeaderSize] = {};
    OSTX_TRY(ReadExactly(stream_, header, 4));
    uint32_t size = Le32(header);
    bool core = size == kCoreHeaderSize;
    bool os2v2 = size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
    if (!core && !os2v2 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        return kErrPictureMalformed;
    OSTX_TRY(ReadExactly(stream_, header + 4, size - 4));

    info_ = {};
    info_.biSize = size;
    if (core) {
        info_.biWidth = Le16(header + 4);
        info_.biHeight = Le16(header + 6);
        info_.biPlanes = Le16(header + 8);
        info_.biBitCount = Le16(header + 10);
    } else {
        info_.biWidth = static_cast<int32_t>(Le32(header + 4));
        info_.biHeight = static_cast<int32_t>(Le32(header + 8));
        info_.biPlanes = Le16(header + 12);
        info_.biBitCount = Le16(header + 14);
        info_.biCompression = Le32(header + 16);
        info_.biSizeImage = Le32(header + 20);
        info_.biXPelsPerMeter = static_cast<int32_t>(Le32(header + 24));
        info_.biYPelsPerMeter = static_cast<int32_t>(Le32(header + 28));
        info_.biClrUsed = Le32(header + 32);
        info_.biClrImportant = Le32(header + 36);
        if (size >= 52 && !os2v2) {
            info_.redMask = Le32(header + 40);
            info_.greenMask = Le32(header + 44);
            info_.blueMask = Le32(header + 48);
        }
        if (size >= 56 && !os2v2)
            info_.alphaMask = Le32(header + 52);
    }

    if (info_.biPlanes != 1)
        return kErrPictureMalformed;
    switch (info_.biCompression) {
    case kBmpRGB:
        break;
    case kBmpRLE8:
        if (info_.biBitCount != 8)
            return kErrPictureMalformed;
        break;
    case kBmpRLE4:
        if (info_.biBitCount != 4)
            return kErrPictureMalformed;
        break;
    case kBmpBitFields:
        if (os2v2)
            return kErrPictureUnsupported; // OS/2 Huffman 1D
        if (info_.biBitCount != 16 && info_.biBitCount != 32)
            return kErrPictureMalformed;
        break;
    case kBmpAlphaBitFields:
        if (info_.biBitCount != 16 && info_.biBitCount != 32)
            return kErrPictureMalformed;
        break;
    case 4: // embedded JPEG, or OS/2 RLE24
    case 5: // embedded PNG
        return kErrPictureUnsupported;
    default:
        return kErrPictureMalformed;
    }
    switch (info_.biBitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    case 64:
        return kErrPictureUnsupported;
    default:
        return kErrPictureMalformed;
    }

    if (info_.biWidth <= 0 || uint32_t(info_.biWidth) > kBmpMaxSide || info_.biHeight == 0 ||
        info_.biHeight < -int32_t(kBmpMaxSide) || info_.biHeight > int32_t(kBmpMaxSide))
        return kErrPictureMalformed;
    topDown_ = info_.biHeight < 0;
    height_ = topDown_ ? uint32_t(-info_.biHeight) : uint32_t(info_.biHeight);
    if (uint64_t(info_.biWidth) * height_ > kBmpMaxPixels)
        return kErrPictureMalformed;
    // RLE codes move upwards from the bottom row; a top-down RLE bitmap is not defined.
    if (topDown_ && (info_.biCompression == kBmpRLE8 || info_.biCompression == kBmpRLE4))
        return kErrPictureMalformed;
    if (info_.biXPelsPerMeter < 0 || info_.biXPelsPerMeter > kBmpMaxDensity ||
        info_.biYPelsPerMeter < 0 || info_.biYPelsPerMeter > kBmpMaxDensity)
        return kErrPictureMalformed;
    if (info_.biClrUsed > 256)
        return kErrPictureMalformed;

    paletteEntrySize_ = core ? 3 : 4;
    maskBytesAfterHeader_ = 0;
    if (size == kInfoHeaderSize) {
        if (info_.biCompression == kBmpBitFields)
            maskBytesAfterHeader_ = 12;
        else if (info_.biCompression == kBmpAlphaBitFields)
            maskBytesAfterHeader_ = 16;
    }
    rowsDone_ = 0;
    rleLine_ = rleX_ = 0;
    rleEnded_ = rleOverrun_ = false;
    colorMapRead_ = false;
    return kResultOk;
}

ResultCode DBMPGraphicData::ReadMasks() {
    uint32_t bpp = info_.biBitCount;
    if (info_.biCompression == kBmpBitFields || info_.biCompression == kBmpAlphaBitFields) {
        if (maskBytesAfterHeader_ != 0) {
            uint8_t masks[16] = {};
            OSTX_TRY(ReadExactly(stream_, masks, maskBytesAfterHeader_));
            info_.redMask = Le32(masks);
            info_.greenMask = Le32(masks + 4);
            info_.blueMask = Le32(masks + 8);
            info_.alphaMask = Le32(masks + 12);
        }
        if (info_.biCompression == kBmpBitFields && info_.biSize < 56)
            info_.alphaMask = 0;
    } else if (bpp == 16) {
        info_.redMask = 0x7C00; // 5-5-5
        info_.greenMask = 0x03E0;
        info_.blueMask = 0x001F;
        info_.alphaMask = 0;
    } else if (bpp == 32 || bpp == 24) {
        // The fourth byte of a 32-bit BI_RGB pixel is reserved, not an alpha.
        info_.redMask = 0xFF0000;
        info_.greenMask = 0x00FF00;
        info_.blueMask = 0x0000FF;
        info_.alphaMask = 0;
    } else {
        info_.redMask = info_.greenMask = info_.blueMask = info_.alphaMask = 0;
        return kResultOk;
    }

    const uint32_t masks[4] = {info_.redMask, info_.greenMask, info_.blueMask, info_.alphaMask};
    uint32_t pixelBits = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t m = masks[i];
        if (i == 3 && m == 0) {
            shift_[i] = bits_[i] = 0;
            continue;
        }
        if (!IsContiguousMask(m) || (m & ~pixelBits) != 0 || (m & seen) != 0)
            return kErrPictureMalformed;
        seen |= m;
        shift_[i] = static_cast<uint32_t>(std::countr_zero(m));
        bits_[i] = static_cast<uint32_t>(std::popcount(m));
    }
    return kResultOk;
}

ResultCode DBMPGraphicData::InitColorMap(ICanvas* canvas) {
    if (canvas == nullptr)
        return kErrBadArgument;
    return ReadColorMap(canvas, false);
}

ResultCode DBMPGraphicData::InitColorMapFromFile() {
    return ReadColorMap(nullptr, true);
}

ResultCode DBMPGraphicData::ReadColorMap(ICanvas* canvas, bool keepFileColours) {
    if (stream_ == nullptr || info_.biSize == 0)
        return kErrBadArgument;
    OSTX_TRY(stream_->Seek(headerStart_ + info_.biSize, IZuvStream::kFromStart));
    OSTX_TRY(ReadMasks());

    uint32_t bpp = info_.biBitCount;
    uint32_t count = info_.biClrUsed;
    if (info_.biSize == kCoreHeaderSize || count == 0)
        count = bpp <= 8 ? (1u << bpp) : 0;
    uint32_t paletteStart = headerStart_ + info_.biSize + maskBytesAfterHeader_;
    if (hasFileHeader_) {
        if (fileDataOffset_ < paletteStart || (streamSizeKnown_ && fileDataOffset_ > streamSize_))
            return kErrPictureMalformed;
        // Writers that shorten the palette say so only through the data offset.
        count = std::min(count, (fileDataOffset_ - paletteStart) / paletteEntrySize_);
    }
    if (bpp <= 8 && count == 0)
        return kErrPictureMalformed;

    std::free(palette_);
    palette_ = nullptr;
    paletteCount_ = 0;
    if (count != 0) {
        palette_ = static_cast<DRGBValue*>(std::calloc(count, sizeof(DRGBValue)));
        auto* raw = static_cast<uint8_t*>(std::malloc(size_t(count) * paletteEntrySize_));
        if (palette_ == nullptr || raw == nullptr) {
            std::free(raw);
            return kErrPictureNoMemory;
        }
        ResultCode rc = ReadExactly(stream_, raw, count * paletteEntrySize_);
        if (rc != kResultOk) {
            std::free(raw);
            return rc;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = raw + size_t(i) * paletteEntrySize_;
            palette_[i] = DRGBValue{0, entry[2], entry[1], entry[0]};
        }
        std::free(raw);
        paletteCount_ = count;
    }

    if (!keepFileColours && bpp == 1 && paletteCount_ == 2) {
        DRGBValue fg = {}, bg = {};
        OSTX_TRY(canvas->GetForegroundColor(&fg));
        OSTX_TRY(canvas->GetBackgroundColor(&bg));
        if (fg.red == bg.red && fg.green == bg.green && fg.blue == bg.blue)
            fg = DRGBValue{0, uint8_t(~bg.red), uint8_t(~bg.green), uint8_t(~bg.blue)};
        palette_[0] = DRGBValue{0, fg.red, fg.green, fg.blue};
        palette_[1] = DRGBValue{0, bg.red, bg.green, bg.blue};
    }

    dataStart_ = hasFileHeader_ ? fileDataOffset_ : paletteStart + count * paletteEntrySize_;
    bool rle = info_.biCompression == kBmpRLE8 || info_.biCompression == kBmpRLE4;
    uint64_t width = uint32_t(info_.biWidth);
    uint64_t fileRowLength = (uint64_t(bpp) * width + 31) / 32 * 4;
    bytesUsed_ = static_cast<uint32_t>((uint64_t(bpp) * width + 7) / 8);
    rowBits_ = rle ? 8 : bpp; // RLE rows are decoded to one index per byte
    rowLength_ = static_cast<uint32_t>((uint64_t(rowBits_) * width + 31) / 32 * 4);

    if (streamSizeKnown_) {
        if (dataStart_ > streamSize_)
            return kErrPictureMalformed;
        uint64_t available = streamSize_ - dataStart_;
        if (info_.biSizeImage > available)
            return kErrPictureMalformed;
        // The last row's padding may be missing; its pixels may not.
        if (!rle && fileRowLength * (height_ - 1) + bytesUsed_ > available)
            return kErrPictureMalformed;
    }

    std::free(rowBuffer_);
    rowBuffer_ = static_cast<uint8_t*>(std::malloc(rowLength_));
    if (rowBuffer_ == nullptr)
        return kErrPictureNoMemory;
    OSTX_TRY(stream_->Seek(dataStart_, IZuvStream::kFromStart));
    rowsDone_ = 0;
    rleLine_ = rleX_ = 0;
    rleEnded_ = rleOverrun_ = false;
    colorMapRead_ = true;
    return kResultOk;
}

uint32_t DBMPGraphicData::DibDataOffset() const {
    uint32_t count = info_.biClrUsed;
    if (info_.biSize == kCoreHeaderSize || count == 0)
        count = info_.biBitCount <= 8 ? (1u << info_.biBitCount) : 0;
    return info_.biSize + maskBytesAfterHeader_ + count * paletteEntrySize_;
}

ResultCode DBMPGraphicData::ReadByte(uint8_t* byte) {
    unsigned read = 0;
    OSTX_TRY(stream_->Read(1, byte, &read));
    return read == 1 ? kResultOk : kErrCannotHandle;
}

ResultCode DBMPGraphicData::DecodeRleRow() {
    // Rows are produced bottom-up, one per call; the decoder's line may run ahead of them
    // after a move or an end of line, and then the rows in between are empty.
    std::memset(rowBuffer_, 0, rowLength_);
    bool rle4 = info_.biCompression == kBmpRLE4;
    uint32_t width = uint32_t(info_.biWidth);
    // Runs may fill the row buffer's padding, never more.
    uint32_t limit = rowLength_;
    bool overrun = false;
    auto put = [&](uint8_t index) {
        if (rleX_ < limit)
            rowBuffer_[rleX_] = index;
        else
            overrun = true;
        ++rleX_;
    };
    (void)width;

    while (!rleEnded_ && rleLine_ == rowsDone_) {
        uint8_t count = 0;
        if (ReadByte(&count) != kResultOk) {
            rleEnded_ = true; // no more codes: the bitmap has ended
            break;
        }
        uint8_t value = 0;
        if (ReadByte(&value) != kResultOk) {
            rleEnded_ = true;
            break;
        }
        if (count > 0) {
            for (uint32_t i = 0; i < count && !overrun; ++i)
                put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            rleX_ = 0;
            ++rleLine_;
            break;
        case 1: // end of bitmap
            rleEnded_ = true;
            break;
        case 2: { // move
            uint8_t dx = 0, dy = 0;
            if (ReadByte(&dx) != kResultOk || ReadByte(&dy) != kResultOk) {
                rleEnded_ = true;
                break;
            }
            rleX_ += dx;
            rleLine_ += dy;
            if (rleX_ > limit)
                overrun = true;
            break;
        }
        default: { // absolute run of `value` indices
            uint32_t bytes = rle4 ? (value + 1u) / 2 : value;
            uint8_t data[256];
            unsigned read = 0;
            if (stream_->Read(bytes, data, &read) != kResultOk || read < bytes) {
                rleEnded_ = true;
                overrun = true; // cut inside a run
                break;
            }
            for (uint32_t i = 0; i < value && !overrun; ++i)
                put(rle4 ? ((i & 1) ? data[i / 2] & 0x0F : data[i / 2] >> 4) : data[i]);
            if (bytes & 1) {
                uint8_t pad = 0;
                if (ReadByte(&pad) != kResultOk)
                    rleEnded_ = true;
            }
            break;
        }
        }
        if (overrun)
            break;
    }
    if (overrun) {
        // A run or move past the row: the rest of the bitmap cannot be placed reliably.
        rleOverrun_ = true;
        rleEnded_ = true;
    }
    if (rleLine_ > height_ && !rleEnded_) {
        rleOverrun_ = true;
        rleEnded_ = true;
    }
    return overrun ? kErrPictureMalformed : kResultOk;
}

ResultCode DBMPGraphicData::FillRowBuffer() {
    if (info_.biCompression == kBmpRLE8 || info_.biCompression == kBmpRLE4)
        return DecodeRleRow();

    std::memset(rowBuffer_, 0, rowLength_);
    uint32_t fileRow = topDown_ ? height_ - 1 - rowsDone_ : rowsDone_;
    uint64_t offset = dataStart_ + uint64_t(fileRow) * rowLength_;
    if (offset > 0xFFFFFFFFu)
        return kErrPictureMalformed;
    OSTX_TRY(stream_->Seek(static_cast<unsigned>(offset), IZuvStream::kFromStart));
    unsigned read = 0;
    OSTX_TRY(stream_->Read(rowLength_, rowBuffer_, &read));
    return read >= bytesUsed_ ? kResultOk : kErrPictureMalformed;
}

void DBMPGraphicData::ConvertRow(DRGBValue* out, const DRGBValue* transparent,
                                 bool* badIndex) const {
    uint32_t width = uint32_t(info_.biWidth);
    const uint8_t* in = rowBuffer_;
    auto fromPalette = [&](uint32_t index) {
        if (index >= paletteCount_) {
            *badIndex = true;
            index = paletteCount_ - 1;
        }
        return palette_[index];
    };
    auto widen = roundedScaling_ ? &Scale : &Widen;
    auto fromMasks = [&](uint32_t v) {
        DRGBValue px;
        px.red = widen((v & info_.redMask) >> shift_[0], bits_[0]);
        px.green = widen((v & info_.greenMask) >> shift_[1], bits_[1]);
        px.blue = widen((v & info_.blueMask) >> shift_[2], bits_[2]);
        px.extra = info_.alphaMask != 0
                       ? uint8_t(255 - widen((v & info_.alphaMask) >> shift_[3], bits_[3]))
                       : 0;
        return px;
    };

    for (uint32_t x = 0; x < width; ++x) {
        DRGBValue px;
        switch (rowBits_) {
        case 1:
            px = fromPalette((in[x / 8] >> (7 - x % 8)) & 1);
            break;
        case 2:
            px = fromPalette((in[x / 4] >> (6 - 2 * (x % 4))) & 3);
            break;
        case 4:
            px = fromPalette((x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4);
            break;
        case 8:
            px = fromPalette(in[x]);
            break;
        case 16:
            px = fromMasks(Le16(in + 2 * x));
            break;
        case 24:
            px = DRGBValue{0, in[3 * x + 2], in[3 * x + 1], in[3 * x]};
            break;
        default: // 32
            px = fromMasks(Le32(in + 4 * x));
            break;
        }
        if (transparent != nullptr && px.red == transparent->red &&
            px.green == transparent->green && px.blue == transparent->blue)
            px.extra = 255;
        // Right to left: the file row's last pixel comes first.
        out[width - 1 - x] = px;
    }
}

ResultCode DBMPGraphicData::GetNextRow(DRGBValue** row, DRGBValue* transparent) {
    if (row == nullptr)
        return kErrBadArgument;
    *row = nullptr;
    if (!colorMapRead_ || rowBuffer_ == nullptr)
        return kErrBadArgument;
    if (rowsDone_ >= height_)
        return kErrCannotHandle; // past the last row

    ResultCode rc = FillRowBuffer();
    auto* out = static_cast<DRGBValue*>(std::malloc(size_t(info_.biWidth) * sizeof(DRGBValue)));
    if (out == nullptr)
        return kErrPictureNoMemory;
    bool badIndex = false;
    ConvertRow(out, transparent, &badIndex);
    *row = out;
    ++rowsDone_;
    if (rc == kResultOk && (badIndex || rleOverrun_))
        rc = kErrPictureMalformed;
    return rc;
}

ResultCode DBMPGraphicData::SkipRows(unsigned count) {
    if (!colorMapRead_ || rowBuffer_ == nullptr)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    bool rle = info_.biCompression == kBmpRLE8 || info_.biCompression == kBmpRLE4;
    for (unsigned i = 0; i < count && rowsDone_ < height_; ++i) {
        if (rle)
            rc = DecodeRleRow();
        ++rowsDone_;
        if (rc != kResultOk)
            break;
    }
    return rc;
}

ResultCode DBMPGraphicData::GetSize(unsigned* height, unsigned* width, unsigned* colours) {
    if (height != nullptr)
        *height = height_;
    if (width != nullptr)
        *width = info_.biWidth > 0 ? uint32_t(info_.biWidth) : 0;
    if (colours != nullptr)
        *colours = info_.biClrUsed;
    return kResultOk;
}

void MakeBmpFileHeader(uint32_t dibSize, uint32_t dataOffset, uint8_t header[14]) {
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, dibSize + 14);
    put32(header + 6, 0);
    put32(header + 10, dataOffset + 14);
}

namespace {

/// The made file header followed by the DIB's own bytes.
class DBmpFileStream final : public IZuvStream {
public:
    DBmpFileStream(IZuvStream* dib, const uint8_t header[14]) : dib_(dib) {
        dib_->AddRefStream();
        std::memcpy(header_, header, sizeof header_);
    }
    ~DBmpFileStream() override { dib_->ReleaseStream(); }

    int AddRefStream() override { return ++refCount_; }
    int ReleaseStream() override {
        int count = --refCount_;
        if (count == 0)
            delete this;
        return count;
    }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        if (buffer == nullptr && count != 0)
            return kErrBadArgument;
        auto* out = static_cast<uint8_t*>(buffer);
        unsigned done = 0;
        while (done < count && position_ < sizeof header_)
            out[done++] = header_[position_++];
        if (done < count) {
            OSTX_TRY(dib_->Seek(position_ - sizeof header_, IZuvStream::kFromStart));
            unsigned got = 0;
            ResultCode rc = dib_->Read(count - done, out + done, &got);
            done += got;
            position_ += got;
            if (rc != kResultOk) {
                if (read != nullptr)
                    *read = done;
                return rc;
            }
        }
        if (read != nullptr)
            *read = done;
        return kResultOk;
    }
    ResultCode Write(unsigned, const void*, unsigned*) override { return kErrStreamReadOnly; }
    ResultCode Seek(unsigned position, SeekMode mode) override {
        int64_t base = 0;
        if (mode == kFromCurrent) {
            base = position_;
            int64_t target = base + int32_t(position);
            if (target < 0)
                return kErrBadArgument;
            position_ = uint32_t(target);
            return kResultOk;
        }
        if (mode == kFromEnd) {
            unsigned size = 0;
            OSTX_TRY(GetSize(&size));
            int64_t target = int64_t(size) + int32_t(position);
            if (target < 0)
                return kErrBadArgument;
            position_ = uint32_t(target);
            return kResultOk;
        }
        position_ = position;
        return kResultOk;
    }
    ResultCode Tell(unsigned* position) override {
        if (position == nullptr)
            return kErrBadArgument;
        *position = position_;
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        if (size == nullptr)
            return kErrBadArgument;
        unsigned dibSize = 0;
        OSTX_TRY(dib_->GetSize(&dibSize));
        *size = dibSize + sizeof header_;
        return kResultOk;
    }
    ResultCode SetSize(unsigned) override { return kErrStreamReadOnly; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }

private:
    int refCount_ = 1;
    IZuvStream* dib_;
    uint8_t header_[14];
    uint32_t position_ = 0;
};

} // namespace

ResultCode NewBmpFileStream(IZuvStream* dib, const uint8_t header[14], IZuvStream** stream) {
    if (dib == nullptr || header == nullptr || stream == nullptr)
        return kErrBadArgument;
    *stream = new (std::nothrow) DBmpFileStream(dib, header);
    return *stream != nullptr ? kResultOk : kErrPictureNoMemory;
}
