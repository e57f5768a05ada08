// BMP and DIB decoding. Every header field is checked before it is used: a bitmap is refused
// rather than decoded from implausible values, and RLE codes cannot write outside the row.
#include "graphics/picture-bmp.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"

namespace {

// The core header holds only the size, a 16-bit width and height, planes and bit count. It has no
// compression, colour count or density fields, and its palette entries are 3 bytes long.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// Sizes the header buffer in InitHeader, so a larger header size must not be accepted there
// without raising this.
constexpr uint32_t kMaxHeaderSize = 124; // BITMAPV5HEADER

// A stream failure is passed on unchanged, while a short read counts as a damaged picture, so
// callers can use the whole buffer after success.
ResultCode ReadExactly(IZuvStream* stream, void* buffer, unsigned count) {
    unsigned read = 0;
    OSTX_TRY(stream->Read(count, buffer, &read));
    return read == count ? kResultOk : kErrPictureMalformed;
}

/// A colour mask is usable when it is one run of bits inside the pixel.
bool IsContiguousMask(uint32_t mask) {
    if (mask == 0)
        return false;
    // With the zeros below the run shifted out, adding 1 to an unbroken run carries past all its
    // bits and the AND gives 0. 0x7C00 becomes 0x1F, and 0x1F & 0x20 is 0; 0x0500 becomes 5, and 5
    // & 6 leaves 4, so it is refused. A full 32-bit mask wraps to 0 and passes.
    uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

/// Widens a `bits`-bit channel value to 8 bits by repeating its top bits (5 bits: v*8 + v/4).
uint8_t Widen(uint32_t value, uint32_t bits) {
    if (bits == 0)
        return 0;
    // Wider channels keep their top 8 bits; a 10-bit value loses its lowest 2.
    if (bits >= 8)
        return static_cast<uint8_t>(value >> (bits - 8));
    uint32_t out = 0;
    // Copies of the value are laid side by side from the top bit down, the last one cut off on the
    // right. For 5 bits the shifts are 3 and -2: 31 gives 0xF8 | 0x07 = 255, so the full value
    // reaches full brightness. One bit is copied 8 times.
    for (int shift = 8 - int(bits); shift > -int(bits); shift -= int(bits))
        out |= shift >= 0 ? value << shift : value >> -shift;
    return static_cast<uint8_t>(out);
}

/// Scales a `bits`-bit channel value to 8 bits, rounded.
uint8_t Scale(uint32_t value, uint32_t bits) {
    if (bits == 0)
        return 0;
    // Computed in 64 bits because a mask may be 32 bits wide. Adding half of max rounds to
    // nearest: the 5-bit value 3 gives (765 + 15) / 31 = 25, where Widen gives 24.
    uint64_t max = (uint64_t(1) << bits) - 1;
    return static_cast<uint8_t>((uint64_t(value) * 255 + max / 2) / max);
}

} // namespace

DBMPGraphicData::DBMPGraphicData() = default;

// Rows handed out by GetNextRow belong to the caller and are not freed here; the palette, the row
// buffer and the stream reference are.
DBMPGraphicData::~DBMPGraphicData() {
    std::free(m_palette);
    std::free(m_rowBuffer);
    if (m_stream != nullptr)
        m_stream->ReleaseStream();
}

IGraphicData* DBMPGraphicData::AddRef() {
    ++m_refCount;
    return this;
}

int DBMPGraphicData::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Takes a reference on the stream, then reads and checks the headers. Palette, masks and pixels
// are left to ReadColorMap, which must run before rows can be fetched. With hasFileHeader false
// the stream has to start at the DIB header itself.
ResultCode DBMPGraphicData::InitHeader(IZuvStream* stream, bool hasFileHeader) {
    if (stream == nullptr)
        return kErrBadArgument;
    if (m_stream != nullptr)
        m_stream->ReleaseStream();
    m_stream = stream;
    m_stream->AddRefStream();
    m_hasFileHeader = hasFileHeader;
    // Later offsets into the stream are built from this: the DIB header follows the 14-byte file
    // header or starts at 0.
    m_headerStart = hasFileHeader ? 14 : 0;
    // When the stream cannot tell its size, the checks against it are skipped and a cut file shows
    // up as a short read instead.
    m_streamSizeKnown = m_stream->GetSize(&m_streamSize) == kResultOk;

    OSTX_TRY(m_stream->Seek(0, IZuvStream::kFromStart));
    if (hasFileHeader) {
        uint8_t fileHeader[14];
        OSTX_TRY(ReadExactly(m_stream, fileHeader, sizeof fileHeader));
        ByteReader file(fileHeader, sizeof fileHeader);
        const uint8_t b = file.U8(), m = file.U8();
        const uint32_t fileSize = file.U32LE();
        file.Skip(4); // reserved
        // Counted from the start of the file, not from the DIB header. It is checked in
        // ReadColorMap, once the palette's position is known.
        m_fileDataOffset = file.U32LE();
        if (!file.ok())
            return kErrPictureMalformed;
        // OS/2 arrays, icons and pointers share the signature table but not the layout.
        if (b != 'B' || m != 'M')
            return kErrPictureUnsupported;
        // A smaller size than the stream is common and harmless; a larger one is a truncated
        // or forged file.
        if (m_streamSizeKnown && fileSize > m_streamSize)
            return kErrPictureMalformed;
    }

    // Cleared so that a header shorter than the fields parsed below yields zeros for the rest.
    uint8_t header[kMaxHeaderSize] = {};
    // The size comes first and alone because it decides how many more bytes belong to the header.
    OSTX_TRY(ReadExactly(m_stream, header, 4));
    uint32_t size = get_ule32(header);
    bool core = size == kCoreHeaderSize;
    // OS/2 2.x headers may stop at many lengths, so a size from 16 to 64 that is not one of the
    // Windows sizes 40, 52 and 56 is taken as one.
    bool os2v2 = size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
    // This also bounds the read below: the sizes let through lie between 12 and 124, so size - 4
    // neither wraps nor overruns the buffer.
    if (!core && !os2v2 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
        return kErrPictureMalformed;
    OSTX_TRY(ReadExactly(m_stream, header + 4, size - 4));

    m_info = {};
    m_info.biSize = size;
    // The fields after the size; those past a short OS/2 header read as the zeros it omits.
    ByteReader r(header + 4, sizeof header - 4);
    if (core) {
        // Core sizes are unsigned, so such a bitmap cannot have a negative height and is always
        // bottom-up. Compression, colour count and density stay at the zeros set above.
        m_info.biWidth = r.U16LE();
        m_info.biHeight = r.U16LE();
        m_info.biPlanes = r.U16LE();
        m_info.biBitCount = r.U16LE();
    } else {
        m_info.biWidth = r.I32LE();
        m_info.biHeight = r.I32LE();
        m_info.biPlanes = r.U16LE();
        m_info.biBitCount = r.U16LE();
        m_info.biCompression = r.U32LE();
        m_info.biSizeImage = r.U32LE();
        m_info.biXPelsPerMeter = r.I32LE();
        m_info.biYPelsPerMeter = r.I32LE();
        m_info.biClrUsed = r.U32LE();
        m_info.biClrImportant = r.U32LE();
        // These are bytes 40 to 55 of the header. They are read for each non-core header to keep
        // the parsing uniform, but kept only where the header defines them as masks; in an OS/2
        // header they mean something else.
        const uint32_t red = r.U32LE(), green = r.U32LE(), blue = r.U32LE(), alpha = r.U32LE();
        if (size >= 52 && !os2v2) {
            m_info.redMask = red;
            m_info.greenMask = green;
            m_info.blueMask = blue;
        }
        if (size >= 56 && !os2v2)
            m_info.alphaMask = alpha;
    }
    if (!r.ok())
        return kErrPictureMalformed;

    if (m_info.biPlanes != 1)
        return kErrPictureMalformed;
    // The RLE and mask formats fix the bit depth. The row decoders rely on this pairing and do not
    // check it again.
    switch (m_info.biCompression) {
    case kBmpRGB:
        break;
    case kBmpRLE8:
        if (m_info.biBitCount != 8)
            return kErrPictureMalformed;
        break;
    case kBmpRLE4:
        if (m_info.biBitCount != 4)
            return kErrPictureMalformed;
        break;
    case kBmpBitFields:
        if (os2v2)
            return kErrPictureUnsupported; // OS/2 Huffman 1D
        if (m_info.biBitCount != 16 && m_info.biBitCount != 32)
            return kErrPictureMalformed;
        break;
    case kBmpAlphaBitFields:
        if (m_info.biBitCount != 16 && m_info.biBitCount != 32)
            return kErrPictureMalformed;
        break;
    case 4: // embedded JPEG, or OS/2 RLE24
    case 5: // embedded PNG
        return kErrPictureUnsupported;
    default:
        return kErrPictureMalformed;
    }
    switch (m_info.biBitCount) {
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

    // The lower limit on the height also keeps out the smallest int32, whose negation below would
    // overflow.
    if (m_info.biWidth <= 0 || uint32_t(m_info.biWidth) > kBmpMaxSide || m_info.biHeight == 0 ||
        m_info.biHeight < -int32_t(kBmpMaxSide) || m_info.biHeight > int32_t(kBmpMaxSide))
        return kErrPictureMalformed;
    // A negative height marks rows stored from the top. From here on m_height holds the positive
    // count, while biHeight keeps its sign.
    m_topDown = m_info.biHeight < 0;
    m_height = m_topDown ? uint32_t(-m_info.biHeight) : uint32_t(m_info.biHeight);
    // Each side can be within its limit while the area is not, so the product is checked too, in
    // 64 bits.
    if (uint64_t(m_info.biWidth) * m_height > kBmpMaxPixels)
        return kErrPictureMalformed;
    // RLE codes move upwards from the bottom row; a top-down RLE bitmap is not defined.
    if (m_topDown && (m_info.biCompression == kBmpRLE8 || m_info.biCompression == kBmpRLE4))
        return kErrPictureMalformed;
    if (m_info.biXPelsPerMeter < 0 || m_info.biXPelsPerMeter > kBmpMaxDensity ||
        m_info.biYPelsPerMeter < 0 || m_info.biYPelsPerMeter > kBmpMaxDensity)
        return kErrPictureMalformed;
    // Keeps the palette sizes computed later small: at most 256 entries of 4 bytes.
    if (m_info.biClrUsed > 256)
        return kErrPictureMalformed;

    m_paletteEntrySize = core ? 3 : 4;
    // Only the 40-byte header is followed by separate masks; longer Windows headers contain them.
    // With a file header and three masks, the masks start at 54 and the palette at 66.
    m_maskBytesAfterHeader = 0;
    if (size == kInfoHeaderSize) {
        if (m_info.biCompression == kBmpBitFields)
            m_maskBytesAfterHeader = 12;
        else if (m_info.biCompression == kBmpAlphaBitFields)
            m_maskBytesAfterHeader = 16;
    }
    // A new header makes earlier decoding progress meaningless, and clearing m_colorMapRead makes
    // GetNextRow and SkipRows refuse until the colour map has been read for it.
    m_rowsDone = 0;
    m_rleLine = m_rleX = 0;
    m_rleEnded = m_rleOverrun = false;
    m_colorMapRead = false;
    return kResultOk;
}

// Settles the channel masks and turns them into a shift and a width per channel for ConvertRow.
// The stream must stand directly after the DIB header, where any separate masks lie.
ResultCode DBMPGraphicData::ReadMasks() {
    uint32_t bpp = m_info.biBitCount;
    if (m_info.biCompression == kBmpBitFields || m_info.biCompression == kBmpAlphaBitFields) {
        if (m_maskBytesAfterHeader != 0) {
            uint8_t masks[16] = {}; // a missing alpha mask reads as 0
            OSTX_TRY(ReadExactly(m_stream, masks, m_maskBytesAfterHeader));
            ByteReader r(masks, sizeof masks);
            m_info.redMask = r.U32LE();
            m_info.greenMask = r.U32LE();
            m_info.blueMask = r.U32LE();
            m_info.alphaMask = r.U32LE();
        }
        // Headers below 56 bytes have no alpha field, and plain bit fields bring only three masks,
        // so the pixels are treated as opaque.
        if (m_info.biCompression == kBmpBitFields && m_info.biSize < 56)
            m_info.alphaMask = 0;
    } else if (bpp == 16) {
        m_info.redMask = 0x7C00; // 5-5-5
        m_info.greenMask = 0x03E0;
        m_info.blueMask = 0x001F;
        m_info.alphaMask = 0;
    } else if (bpp == 32 || bpp == 24) {
        // The fourth byte of a 32-bit BI_RGB pixel is reserved, not an alpha.
        m_info.redMask = 0xFF0000;
        m_info.greenMask = 0x00FF00;
        m_info.blueMask = 0x0000FF;
        m_info.alphaMask = 0;
    } else {
        // Palette bitmaps have no channels, so there is nothing to check or derive.
        m_info.redMask = m_info.greenMask = m_info.blueMask = m_info.alphaMask = 0;
        return kResultOk;
    }

    const uint32_t masks[4] = {m_info.redMask, m_info.greenMask, m_info.blueMask, m_info.alphaMask};
    // Shifting a 32-bit 1 by 32 is undefined, hence the separate case. For 16 bits this gives
    // 0xFFFF.
    uint32_t pixelBits = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t m = masks[i];
        // Only alpha may be absent; a zero red, green or blue mask fails the test below.
        if (i == 3 && m == 0) {
            m_shift[i] = m_bits[i] = 0;
            continue;
        }
        // A mask must be one run, lie inside the pixel and share no bit with the masks before it.
        if (!IsContiguousMask(m) || (m & ~pixelBits) != 0 || (m & seen) != 0)
            return kErrPictureMalformed;
        seen |= m;
        // 0x7C00 gives shift 10 and width 5, so ConvertRow obtains a channel value from 0 to 31.
        m_shift[i] = static_cast<uint32_t>(std::countr_zero(m));
        m_bits[i] = static_cast<uint32_t>(std::popcount(m));
    }
    return kResultOk;
}

// Two-colour bitmaps take the canvas colours in place of their own; other bitmaps use the palette
// from the file.
ResultCode DBMPGraphicData::InitColorMap(ICanvas* canvas) {
    if (canvas == nullptr)
        return kErrBadArgument;
    return ReadColorMap(canvas, false);
}

// No canvas is needed here, since keeping the file's colours skips the only code that uses it.
ResultCode DBMPGraphicData::InitColorMapFromFile() {
    return ReadColorMap(nullptr, true);
}

// Reads masks and palette, finds the pixel data, works out row sizes and rewinds the decoder to
// the first row. InitHeader must have succeeded before. Because it seeks to an absolute position
// first, it can be called again to start over.
ResultCode DBMPGraphicData::ReadColorMap(ICanvas* canvas, bool keepFileColours) {
    if (m_stream == nullptr || m_info.biSize == 0)
        return kErrBadArgument;
    OSTX_TRY(m_stream->Seek(m_headerStart + m_info.biSize, IZuvStream::kFromStart));
    OSTX_TRY(ReadMasks());

    uint32_t bpp = m_info.biBitCount;
    uint32_t count = m_info.biClrUsed;
    // A count of 0 means a full palette: 256 entries at 8 bits, none above 8 bits. A core header
    // has no count field at all.
    if (m_info.biSize == kCoreHeaderSize || count == 0)
        count = bpp <= 8 ? (1u << bpp) : 0;
    uint32_t paletteStart = m_headerStart + m_info.biSize + m_maskBytesAfterHeader;
    if (m_hasFileHeader) {
        if (m_fileDataOffset < paletteStart ||
            (m_streamSizeKnown && m_fileDataOffset > m_streamSize))
            return kErrPictureMalformed;
        // Writers that shorten the palette say so only through the data offset.
        count = std::min(count, (m_fileDataOffset - paletteStart) / m_paletteEntrySize);
    }
    // ConvertRow clamps bad indices to the last entry, which needs at least one entry to exist.
    if (bpp <= 8 && count == 0)
        return kErrPictureMalformed;

    // The count is cleared together with the pointer, so that a failure further down does not
    // leave a count for entries that were not read.
    std::free(m_palette);
    m_palette = nullptr;
    m_paletteCount = 0;
    if (count != 0) {
        m_palette = static_cast<DRGBValue*>(std::calloc(count, sizeof(DRGBValue)));
        auto* raw = static_cast<uint8_t*>(std::malloc(size_t(count) * m_paletteEntrySize));
        if (m_palette == nullptr || raw == nullptr) {
            std::free(raw);
            return kErrPictureNoMemory;
        }
        ResultCode rc = ReadExactly(m_stream, raw, count * m_paletteEntrySize);
        if (rc != kResultOk) {
            std::free(raw);
            return rc;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = raw + size_t(i) * m_paletteEntrySize;
            // The file stores blue, green, red and, in 4-byte entries, a reserved byte, which is
            // dropped. The first member, extra, is 0 for opaque.
            m_palette[i] = DRGBValue{0, entry[2], entry[1], entry[0]};
        }
        std::free(raw);
        m_paletteCount = count;
    }

    // Index 0 is drawn in the foreground colour and index 1 in the background colour.
    if (!keepFileColours && bpp == 1 && m_paletteCount == 2) {
        DRGBValue fg = {}, bg = {};
        OSTX_TRY(canvas->GetForegroundColor(&fg));
        OSTX_TRY(canvas->GetBackgroundColor(&bg));
        // Equal colours would make the picture invisible, so the foreground becomes the complement
        // of the background: black on a white canvas.
        if (fg.red == bg.red && fg.green == bg.green && fg.blue == bg.blue)
            fg = DRGBValue{0, uint8_t(~bg.red), uint8_t(~bg.green), uint8_t(~bg.blue)};
        m_palette[0] = DRGBValue{0, fg.red, fg.green, fg.blue};
        m_palette[1] = DRGBValue{0, bg.red, bg.green, bg.blue};
    }

    // Without a file header nothing states where the pixels begin, so they are taken to follow the
    // palette directly.
    m_dataStart = m_hasFileHeader ? m_fileDataOffset : paletteStart + count * m_paletteEntrySize;
    bool rle = m_info.biCompression == kBmpRLE8 || m_info.biCompression == kBmpRLE4;
    uint64_t width = uint32_t(m_info.biWidth);
    // Rows in the file are padded to 4 bytes. Ten pixels at 24 bits are 240 bits, which makes a
    // row of 32 bytes, of which m_bytesUsed counts 30.
    uint64_t fileRowLength = (uint64_t(bpp) * width + 31) / 32 * 4;
    m_bytesUsed = static_cast<uint32_t>((uint64_t(bpp) * width + 7) / 8);
    m_rowBits = rle ? 8 : bpp; // RLE rows are decoded to one index per byte
    // For uncompressed data this equals the file's row length, and FillRowBuffer uses it as the
    // distance between rows. For RLE it is the decoded row: 10 pixels take 12 bytes.
    m_rowLength = static_cast<uint32_t>((uint64_t(m_rowBits) * width + 31) / 32 * 4);

    // Checked once up front so that a cut file is refused before rows are handed out. RLE data has
    // no predictable length, so only its stated size can be compared.
    if (m_streamSizeKnown) {
        if (m_dataStart > m_streamSize)
            return kErrPictureMalformed;
        uint64_t available = m_streamSize - m_dataStart;
        if (m_info.biSizeImage > available)
            return kErrPictureMalformed;
        // The last row's padding may be missing; its pixels may not.
        if (!rle && fileRowLength * (m_height - 1) + m_bytesUsed > available)
            return kErrPictureMalformed;
    }

    std::free(m_rowBuffer);
    m_rowBuffer = static_cast<uint8_t*>(std::malloc(m_rowLength));
    if (m_rowBuffer == nullptr)
        return kErrPictureNoMemory;
    // RLE codes are read in sequence from here on, so the position matters; uncompressed rows seek
    // for themselves.
    OSTX_TRY(m_stream->Seek(m_dataStart, IZuvStream::kFromStart));
    m_rowsDone = 0;
    m_rleLine = m_rleX = 0;
    m_rleEnded = m_rleOverrun = false;
    // Set last, after the palette, row sizes and buffer are in place, because GetNextRow and
    // SkipRows go by it.
    m_colorMapRead = true;
    return kResultOk;
}

// Offset of the pixels from the start of the DIB header, worked out from the header fields alone.
// A palette shortened through the file's data offset is not reflected here. An 8-bit DIB with a
// 40-byte header and a full palette gives 40 + 1024 = 1064.
uint32_t DBMPGraphicData::DibDataOffset() const {
    uint32_t count = m_info.biClrUsed;
    if (m_info.biSize == kCoreHeaderSize || count == 0)
        count = m_info.biBitCount <= 8 ? (1u << m_info.biBitCount) : 0;
    return m_info.biSize + m_maskBytesAfterHeader + count * m_paletteEntrySize;
}

// The end of the stream is an error here, but DecodeRleRow treats it as the end of the bitmap.
ResultCode DBMPGraphicData::ReadByte(uint8_t* byte) {
    unsigned read = 0;
    OSTX_TRY(m_stream->Read(1, byte, &read));
    return read == 1 ? kResultOk : kErrCannotHandle;
}

ResultCode DBMPGraphicData::DecodeRleRow() {
    // Rows are produced bottom-up, one per call; the decoder's line may run ahead of them
    // after a move or an end of line, and then the rows in between are empty.
    std::memset(m_rowBuffer, 0, m_rowLength);
    bool rle4 = m_info.biCompression == kBmpRLE4;
    uint32_t width = uint32_t(m_info.biWidth);
    // Runs may fill the row buffer's padding, never more.
    uint32_t limit = m_rowLength;
    bool overrun = false;
    // Past the limit nothing is written, only noted; the column still advances.
    auto put = [&](uint8_t index) {
        if (m_rleX < limit)
            m_rowBuffer[m_rleX] = index;
        else
            overrun = true;
        ++m_rleX;
    };
    (void)width;

    // Codes are read only while the decoder stands on the row being asked for. After a move of 3
    // lines on row 2, the calls for rows 3 and 4 skip this loop, and the call for row 5 resumes at
    // the column kept in m_rleX.
    while (!m_rleEnded && m_rleLine == m_rowsDone) {
        uint8_t count = 0;
        if (ReadByte(&count) != kResultOk) {
            m_rleEnded = true; // no more codes: the bitmap has ended
            break;
        }
        uint8_t value = 0;
        if (ReadByte(&value) != kResultOk) {
            m_rleEnded = true;
            break;
        }
        if (count > 0) {
            // In RLE4 the two halves of the byte alternate, high one first: count 5 with value
            // 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count && !overrun; ++i)
                put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            // Only this code returns to the first column; a move adds to the column and keeps it
            // across calls.
            m_rleX = 0;
            ++m_rleLine;
            break;
        case 1: // end of bitmap
            m_rleEnded = true;
            break;
        case 2: { // move
            uint8_t dx = 0, dy = 0;
            if (ReadByte(&dx) != kResultOk || ReadByte(&dy) != kResultOk) {
                m_rleEnded = true;
                break;
            }
            m_rleX += dx;
            m_rleLine += dy;
            // Standing exactly at the limit is allowed, because nothing is written there until
            // another index follows.
            if (m_rleX > limit)
                overrun = true;
            break;
        }
        default: { // absolute run of `value` indices
            // RLE4 packs two indices per byte, so 5 indices take 3 bytes. The value is at most
            // 255, which keeps the run within data.
            uint32_t bytes = rle4 ? (value + 1u) / 2 : value;
            uint8_t data[256];
            unsigned read = 0;
            if (m_stream->Read(bytes, data, &read) != kResultOk || read < bytes) {
                m_rleEnded = true;
                overrun = true; // cut inside a run
                break;
            }
            for (uint32_t i = 0; i < value && !overrun; ++i)
                put(rle4 ? ((i & 1) ? data[i / 2] & 0x0F : data[i / 2] >> 4) : data[i]);
            // Absolute runs are padded to an even number of bytes. Without skipping the pad byte,
            // it would be read as the next count.
            if (bytes & 1) {
                uint8_t pad = 0;
                if (ReadByte(&pad) != kResultOk)
                    m_rleEnded = true;
            }
            break;
        }
        }
        // The breaks above leave only the switch; this one leaves the loop.
        if (overrun)
            break;
    }
    if (overrun) {
        // A run or move past the row: the rest of the bitmap cannot be placed reliably.
        m_rleOverrun = true;
        m_rleEnded = true;
    }
    // Line m_height itself is fine, since an end of line after the last row leads there. Anything
    // beyond sets the flag that GetNextRow reports as malformed, although this call still returns
    // success.
    if (m_rleLine > m_height && !m_rleEnded) {
        m_rleOverrun = true;
        m_rleEnded = true;
    }
    return overrun ? kErrPictureMalformed : kResultOk;
}

// Loads the row that m_rowsDone points at, counted from the bottom of the picture whichever way
// the file stores it.
ResultCode DBMPGraphicData::FillRowBuffer() {
    if (m_info.biCompression == kBmpRLE8 || m_info.biCompression == kBmpRLE4)
        return DecodeRleRow();

    std::memset(m_rowBuffer, 0, m_rowLength);
    // In a top-down file of 10 rows the first call reads file row 9, the bottom one; in a
    // bottom-up file it reads row 0.
    uint32_t fileRow = m_topDown ? m_height - 1 - m_rowsDone : m_rowsDone;
    uint64_t offset = m_dataStart + uint64_t(fileRow) * m_rowLength;
    // Seek takes a 32-bit position, so a larger offset would be cut to a wrong one.
    if (offset > 0xFFFFFFFFu)
        return kErrPictureMalformed;
    OSTX_TRY(m_stream->Seek(static_cast<unsigned>(offset), IZuvStream::kFromStart));
    unsigned read = 0;
    OSTX_TRY(m_stream->Read(m_rowLength, m_rowBuffer, &read));
    // Missing padding is accepted, as it is zero from the memset above; missing pixel bytes are
    // not.
    return read >= m_bytesUsed ? kResultOk : kErrPictureMalformed;
}

// Turns the row buffer into colours. A bad palette index does not stop the row: it is replaced and
// reported through badIndex, so the caller still gets a complete picture.
void DBMPGraphicData::ConvertRow(DRGBValue* out, const DRGBValue* transparent,
                                 bool* badIndex) const {
    uint32_t width = uint32_t(m_info.biWidth);
    const uint8_t* in = m_rowBuffer;
    auto fromPalette = [&](uint32_t index) {
        if (index >= m_paletteCount) {
            *badIndex = true;
            index = m_paletteCount - 1;
        }
        return m_palette[index];
    };
    // Both functions have the same signature, so the choice is made once per row and applies to
    // masked pixels only.
    auto widen = m_roundedScaling ? &Scale : &Widen;
    auto fromMasks = [&](uint32_t v) {
        DRGBValue px;
        px.red = widen((v & m_info.redMask) >> m_shift[0], m_bits[0]);
        px.green = widen((v & m_info.greenMask) >> m_shift[1], m_bits[1]);
        px.blue = widen((v & m_info.blueMask) >> m_shift[2], m_bits[2]);
        // The extra byte runs opposite to alpha: alpha 255 becomes 0, opaque, and alpha 0 becomes
        // 255.
        px.extra = m_info.alphaMask != 0
                       ? uint8_t(255 - widen((v & m_info.alphaMask) >> m_shift[3], m_bits[3]))
                       : 0;
        return px;
    };

    for (uint32_t x = 0; x < width; ++x) {
        DRGBValue px;
        // Goes by m_rowBits rather than biBitCount because decoded RLE4 rows hold one index per
        // byte.
        switch (m_rowBits) {
        case 1:
            // The leftmost pixel sits in the highest bit: pixel 0 is shifted by 7 and pixel 7 by
            // 0. The 2-bit and 4-bit cases follow the same order.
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
            px = fromMasks(get_ule16(in + 2 * x));
            break;
        case 24:
            // 24-bit pixels have fixed bytes, blue first, and no alpha, so the masks are not
            // needed.
            px = DRGBValue{0, in[3 * x + 2], in[3 * x + 1], in[3 * x]};
            break;
        default: // 32
            px = fromMasks(get_ule32(in + 4 * x));
            break;
        }
        // Matched on the final colour, not the palette index, so all entries of that colour become
        // transparent.
        if (transparent != nullptr && px.red == transparent->red &&
            px.green == transparent->green && px.blue == transparent->blue)
            px.extra = 255;
        // Right to left: the file row's last pixel comes first.
        out[width - 1 - x] = px;
    }
}

// Hands out the rows from the bottom up, each in a new malloc block that the caller must free. A
// damaged row is returned along with its error code and counted as done, so the caller may use it
// or go on; test the pointer as well as the result.
ResultCode DBMPGraphicData::GetNextRow(DRGBValue** row, DRGBValue* transparent) {
    if (row == nullptr)
        return kErrBadArgument;
    *row = nullptr;
    if (!m_colorMapRead || m_rowBuffer == nullptr)
        return kErrBadArgument;
    if (m_rowsDone >= m_height)
        return kErrCannotHandle; // past the last row

    // The result is held back so that whatever was read can still be converted and delivered.
    ResultCode rc = FillRowBuffer();
    auto* out = static_cast<DRGBValue*>(std::malloc(size_t(m_info.biWidth) * sizeof(DRGBValue)));
    if (out == nullptr)
        return kErrPictureNoMemory;
    bool badIndex = false;
    ConvertRow(out, transparent, &badIndex);
    *row = out;
    ++m_rowsDone;
    // Reports an RLE overrun on this row and on each one after it, since the flag stays set until
    // the decoder is reset.
    if (rc == kResultOk && (badIndex || m_rleOverrun))
        rc = kErrPictureMalformed;
    return rc;
}

// Uncompressed rows only need counting, because FillRowBuffer works out its own offset. RLE rows
// have to be decoded, as their codes have no fixed length. Asking for more rows than remain stops
// at the last one without an error.
ResultCode DBMPGraphicData::SkipRows(unsigned count) {
    if (!m_colorMapRead || m_rowBuffer == nullptr)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    bool rle = m_info.biCompression == kBmpRLE8 || m_info.biCompression == kBmpRLE4;
    for (unsigned i = 0; i < count && m_rowsDone < m_height; ++i) {
        if (rle)
            rc = DecodeRleRow();
        ++m_rowsDone;
        if (rc != kResultOk)
            break;
    }
    return rc;
}

// Null pointers are passed over, so callers can ask for single values. The colour count is the
// header's own field and can be 0 even when a full palette exists.
ResultCode DBMPGraphicData::GetSize(unsigned* height, unsigned* width, unsigned* colours) {
    if (height != nullptr)
        *height = m_height;
    if (width != nullptr)
        *width = m_info.biWidth > 0 ? uint32_t(m_info.biWidth) : 0;
    if (colours != nullptr)
        *colours = m_info.biClrUsed;
    return kResultOk;
}

// Both sizes are given without the file header and are raised by its 14 bytes here: a data offset
// of 1064 is stored as 1078.
void MakeBmpFileHeader(uint32_t dibSize, uint32_t dataOffset, uint8_t header[14]) {
    header[0] = 'B';
    header[1] = 'M';
    put_le32(dibSize + 14, header + 2);
    put_le32(0, header + 6);
    put_le32(dataOffset + 14, header + 10);
}

namespace {

/// The made file header followed by the DIB's own bytes.
class DBmpFileStream final : public IZuvStream {
public:
    // Holds its own reference on the DIB and copies the header, so the caller's array need not
    // outlive the call.
    DBmpFileStream(IZuvStream* dib, const uint8_t header[14]) : m_dib(dib) {
        m_dib->AddRefStream();
        std::memcpy(m_header, header, sizeof m_header);
    }
    ~DBmpFileStream() override { m_dib->ReleaseStream(); }

    int AddRefStream() override { return ++m_refCount; }
    int ReleaseStream() override {
        int count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        if (buffer == nullptr && count != 0)
            return kErrBadArgument;
        auto* out = static_cast<uint8_t*>(buffer);
        unsigned done = 0;
        // A read may straddle the join. From position 10, a request for 20 bytes takes 4 from the
        // header and 16 from the start of the DIB.
        while (done < count && m_position < sizeof m_header)
            out[done++] = m_header[m_position++];
        if (done < count) {
            // The DIB is positioned anew for each read, so other users moving it in between do no
            // harm. The header loop has ended, so m_position is at least 14 and the subtraction
            // cannot wrap.
            OSTX_TRY(m_dib->Seek(m_position - sizeof m_header, IZuvStream::kFromStart));
            unsigned got = 0;
            ResultCode rc = m_dib->Read(count - done, out + done, &got);
            // Counted before the result is tested, so that a failed read still reports the bytes
            // delivered and the position matches them.
            done += got;
            m_position += got;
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
            base = m_position;
            // The unsigned argument carries a signed distance here: unsigned(-8) steps back 8
            // bytes. Targets before the start are refused and leave the position alone.
            int64_t target = base + int32_t(position);
            if (target < 0)
                return kErrBadArgument;
            m_position = uint32_t(target);
            return kResultOk;
        }
        if (mode == kFromEnd) {
            unsigned size = 0;
            // Works only if the DIB stream knows its size; otherwise its error is returned and the
            // position stays.
            OSTX_TRY(GetSize(&size));
            int64_t target = int64_t(size) + int32_t(position);
            if (target < 0)
                return kErrBadArgument;
            m_position = uint32_t(target);
            return kResultOk;
        }
        m_position = position;
        return kResultOk;
    }
    ResultCode Tell(unsigned* position) override {
        if (position == nullptr)
            return kErrBadArgument;
        *position = m_position;
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        if (size == nullptr)
            return kErrBadArgument;
        unsigned dibSize = 0;
        OSTX_TRY(m_dib->GetSize(&dibSize));
        *size = dibSize + sizeof m_header;
        return kResultOk;
    }
    ResultCode SetSize(unsigned) override { return kErrStreamReadOnly; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }

private:
    // Starts at 1: the reference that NewBmpFileStream hands to its caller.
    int m_refCount = 1;
    IZuvStream* m_dib;
    uint8_t m_header[14];
    uint32_t m_position = 0;
};

} // namespace

// Makes a DIB readable as a BMP file without copying its pixels. The caller owns the new stream
// and ends it with ReleaseStream, which also drops the reference on the DIB.
ResultCode NewBmpFileStream(IZuvStream* dib, const uint8_t header[14], IZuvStream** stream) {
    if (dib == nullptr || header == nullptr || stream == nullptr)
        return kErrBadArgument;
    *stream = new (std::nothrow) DBmpFileStream(dib, header);
    return *stream != nullptr ? kResultOk : kErrPictureNoMemory;
}
