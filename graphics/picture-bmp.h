// The BMP and DIB decoder: a Windows bitmap (a BMP file with its 14-byte file header, or a
// device-independent bitmap that starts with its info header) read from a stream and delivered
// as an IGraphicData row source. Headers: BITMAPCOREHEADER (12 bytes), OS/2 2.x (16 to 64),
// BITMAPINFOHEADER (40) and its extensions (52, 56, BITMAPV4HEADER 108, BITMAPV5HEADER 124).
//
// Row order: the first row delivered is the picture's bottom row and each row lists its pixels
// right to left (a half turn of the picture; top-down files are delivered the same way), so
// that the raster renderer's mirror flag draws it upright.
#pragma once

#include <cstdint>

#include "graphics/picture.h"

/// The info header as the decoder keeps it (fields of BITMAPINFOHEADER, then the colour masks).
struct _ZuvDIBInfo {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // negative for a top-down file
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    uint32_t redMask, greenMask, blueMask, alphaMask; // 0 when the format has none
};

// Compression values.
constexpr uint32_t kBmpRGB = 0;
constexpr uint32_t kBmpRLE8 = 1;
constexpr uint32_t kBmpRLE4 = 2;
constexpr uint32_t kBmpBitFields = 3;
constexpr uint32_t kBmpAlphaBitFields = 6;

// Limits on what a bitmap may claim, so that a hostile header cannot make us allocate or loop
// without bound.
constexpr uint32_t kBmpMaxSide = 65535;
constexpr uint64_t kBmpMaxPixels = uint64_t(1) << 26;
constexpr int32_t kBmpMaxDensity = 1000000; // pixels per metre (about 25,400 dpi)

class DBMPGraphicData : public IGraphicData {
public:
    DBMPGraphicData();

    /// Reads and checks the file header (when `hasFileHeader`) and the info header. Keeps a
    /// reference on `stream`. A header that is implausible gives kErrPictureMalformed, one that
    /// is valid but not decoded here (embedded JPEG or PNG, OS/2 Huffman or RLE24, 64-bit
    /// pixels) kErrPictureUnsupported.
    OSTX_NODISCARD ResultCode InitHeader(IZuvStream* stream, bool hasFileHeader);
    /// Reads the colour masks and the palette and checks the pixel data against the stream.
    /// A monochrome bitmap takes the canvas's colours as GDI does when it draws one: entry 0
    /// the foreground, entry 1 the background (or the background's complement when the two
    /// are equal).
    OSTX_NODISCARD ResultCode InitColorMap(ICanvas* canvas);
    /// InitColorMap keeping the file's own palette for monochrome bitmaps too.
    OSTX_NODISCARD ResultCode InitColorMapFromFile();
    /// Bit-field channels are widened to 8 bits by repeating their top bits (5 bits:
    /// v * 8 + v / 4), as the raster path expects; with `rounded` they are scaled as
    /// v * 255 / max, rounded, as the platform's picture decoders do.
    void SetRoundedScaling(bool rounded) { m_roundedScaling = rounded; }

    // IGraphicData
    IGraphicData* AddRef() override;
    int Release() override;
    OSTX_NODISCARD ResultCode GetNextRow(DRGBValue** row, DRGBValue* transparent) override;
    OSTX_NODISCARD ResultCode SkipRows(unsigned count) override;
    /// The height in rows (positive also for a top-down file), the width and biClrUsed.
    OSTX_NODISCARD ResultCode GetSize(unsigned* height, unsigned* width,
                                      unsigned* colours) override;

    const _ZuvDIBInfo& Header() const { return m_info; }
    bool IsTopDown() const { return m_topDown; }
    /// True when pixels carry their own alpha (a bit-field alpha mask).
    bool HasAlpha() const { return m_info.alphaMask != 0; }
    /// Bytes from the start of the info header to the pixel data when the bitmap is stored
    /// as a DIB: the header, any bit-field masks after it and the palette.
    uint32_t DibDataOffset() const;

protected:
    ~DBMPGraphicData() override;

private:
    OSTX_NODISCARD ResultCode ReadColorMap(ICanvas* canvas, bool keepFileColours);
    OSTX_NODISCARD ResultCode ReadMasks();
    /// Fills m_rowBuffer with the next row's bytes (or RLE indices); a row past the data is
    /// left cleared and reported malformed.
    OSTX_NODISCARD ResultCode FillRowBuffer();
    OSTX_NODISCARD ResultCode DecodeRleRow();
    OSTX_NODISCARD ResultCode ReadByte(uint8_t* byte);
    void ConvertRow(DRGBValue* out, const DRGBValue* transparent, bool* badIndex) const;

    int m_refCount = 1;
    IZuvStream* m_stream = nullptr;
    _ZuvDIBInfo m_info = {};
    bool m_topDown = false;
    bool m_hasFileHeader = false;
    bool m_colorMapRead = false;
    uint32_t m_fileDataOffset = 0; // bfOffBits
    uint32_t m_headerStart = 0;    // 14 with a file header, else 0
    uint32_t m_streamSize = 0;
    bool m_streamSizeKnown = false;
    uint32_t m_maskBytesAfterHeader = 0;
    uint32_t m_paletteEntrySize = 4; // 3 for a BITMAPCOREHEADER
    DRGBValue* m_palette = nullptr;
    uint32_t m_paletteCount = 0;
    uint32_t m_dataStart = 0; // stream offset of the pixel data
    uint32_t m_rowBits = 0;   // bits per pixel in the row buffer (8 for RLE)
    uint32_t m_rowLength = 0; // bytes in the row buffer
    uint32_t m_bytesUsed = 0; // bytes of a file row that hold pixels
    uint8_t* m_rowBuffer = nullptr;
    uint32_t m_height = 0; // |biHeight|
    uint32_t m_rowsDone = 0;
    // Where the RLE decoder stands: the line it writes to (0 the bottom row) and the column.
    uint32_t m_rleLine = 0;
    uint32_t m_rleX = 0;
    bool m_rleEnded = false;
    bool m_rleOverrun = false;
    bool m_roundedScaling = false;
    uint32_t m_shift[4] = {};
    uint32_t m_bits[4] = {};
};

/// The 14-byte BMP file header for a DIB of `dibSize` bytes whose pixel data lies `dataOffset`
/// bytes after the start of its info header.
void MakeBmpFileHeader(uint32_t dibSize, uint32_t dataOffset, uint8_t header[14]);

/// A read-only stream presenting `dib` as a BMP file: `header` followed by the DIB's bytes.
/// Takes a reference on `dib`; the new stream starts with a reference count of 1.
OSTX_NODISCARD ResultCode NewBmpFileStream(IZuvStream* dib, const uint8_t header[14],
                                           IZuvStream** stream);
