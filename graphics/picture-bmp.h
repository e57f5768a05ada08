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
    ResultCode InitHeader(IZuvStream* stream, bool hasFileHeader);
    /// Reads the colour masks and the palette and checks the pixel data against the stream.
    /// A monochrome bitmap takes the canvas's colours as GDI does when it draws one: entry 0
    /// the foreground, entry 1 the background (or the background's complement when the two
    /// are equal).
    ResultCode InitColorMap(ICanvas* canvas);
    /// InitColorMap keeping the file's own palette for monochrome bitmaps too.
    ResultCode InitColorMapFromFile();
    /// Bit-field channels are widened to 8 bits by repeating their top bits (5 bits:
    /// v * 8 + v / 4), as the raster path expects; with `rounded` they are scaled as
    /// v * 255 / max, rounded, as the platform's picture decoders do.
    void SetRoundedScaling(bool rounded) { roundedScaling_ = rounded; }

    // IGraphicData
    IGraphicData* AddRef() override;
    int Release() override;
    ResultCode GetNextRow(DRGBValue** row, DRGBValue* transparent) override;
    ResultCode SkipRows(unsigned count) override;
    /// The height in rows (positive also for a top-down file), the width and biClrUsed.
    ResultCode GetSize(unsigned* height, unsigned* width, unsigned* colours) override;

    const _ZuvDIBInfo& Header() const { return info_; }
    bool IsTopDown() const { return topDown_; }
    /// True when pixels carry their own alpha (a bit-field alpha mask).
    bool HasAlpha() const { return info_.alphaMask != 0; }
    /// Bytes from the start of the info header to the pixel data when the bitmap is stored
    /// as a DIB: the header, any bit-field masks after it and the palette.
    uint32_t DibDataOffset() const;

protected:
    ~DBMPGraphicData() override;

private:
    ResultCode ReadColorMap(ICanvas* canvas, bool keepFileColours);
    ResultCode ReadMasks();
    /// Fills rowBuffer_ with the next row's bytes (or RLE indices); a row past the data is
    /// left cleared and reported malformed.
    ResultCode FillRowBuffer();
    ResultCode DecodeRleRow();
    ResultCode ReadByte(uint8_t* byte);
    void ConvertRow(DRGBValue* out, const DRGBValue* transparent, bool* badIndex) const;

    int refCount_ = 1;
    IZuvStream* stream_ = nullptr;
    _ZuvDIBInfo info_ = {};
    bool topDown_ = false;
    bool hasFileHeader_ = false;
    bool colorMapRead_ = false;
    uint32_t fileDataOffset_ = 0; // bfOffBits
    uint32_t headerStart_ = 0;    // 14 with a file header, else 0
    uint32_t streamSize_ = 0;
    bool streamSizeKnown_ = false;
    uint32_t maskBytesAfterHeader_ = 0;
    uint32_t paletteEntrySize_ = 4; // 3 for a BITMAPCOREHEADER
    DRGBValue* palette_ = nullptr;
    uint32_t paletteCount_ = 0;
    uint32_t dataStart_ = 0; // stream offset of the pixel data
    uint32_t rowBits_ = 0;   // bits per pixel in the row buffer (8 for RLE)
    uint32_t rowLength_ = 0; // bytes in the row buffer
    uint32_t bytesUsed_ = 0; // bytes of a file row that hold pixels
    uint8_t* rowBuffer_ = nullptr;
    uint32_t height_ = 0; // |biHeight|
    uint32_t rowsDone_ = 0;
    // Where the RLE decoder stands: the line it writes to (0 the bottom row) and the column.
    uint32_t rleLine_ = 0;
    uint32_t rleX_ = 0;
    bool rleEnded_ = false;
    bool rleOverrun_ = false;
    bool roundedScaling_ = false;
    uint32_t shift_[4] = {};
    uint32_t bits_[4] = {};
};

/// The 14-byte BMP file header for a DIB of `dibSize` bytes whose pixel data lies `dataOffset`
/// bytes after the start of its info header.
void MakeBmpFileHeader(uint32_t dibSize, uint32_t dataOffset, uint8_t header[14]);

/// A read-only stream presenting `dib` as a BMP file: `header` followed by the DIB's bytes.
/// Takes a reference on `dib`; the new stream starts with a reference count of 1.
ResultCode NewBmpFileStream(IZuvStream* dib, const uint8_t header[14], IZuvStream** stream);
