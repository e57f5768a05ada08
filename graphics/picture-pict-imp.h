// Macintosh QuickDraw pictures (PICT, versions 1 and 2, as Apple's QuickDraw documentation
// publishes them): the big-endian reader of the picture's header, opcodes and operands, the
// row source of the pixel images inside a picture, and the player that draws a picture. Not
// for use outside the player and its tests; users call RenderPICTGraphic (picture-pict.h).
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "core/vstring.h"
#include "graphics/picture.h"

struct pictRGB_t {
    uint16_t red, green, blue;
};

/// A pixel map header as read (row bytes with its flag bits as stored).
struct pictPixMap_t {
    uint16_t rowBytes;
    DRect bounds;
    uint16_t version;
    uint16_t packType;
    uint32_t packSize;
    uint32_t hRes, vRes;
    uint16_t pixelType;
    uint16_t pixelSize; // bits per pixel
    uint16_t cmpCount;
    uint16_t cmpSize;
    uint32_t planeBytes;
};

struct pictColorEntry_t {
    uint16_t value;
    uint16_t red, green, blue;
};

struct pictColorTable_t {
    uint32_t seed;
    uint16_t flags;
    uint16_t size;             // entries - 1
    pictColorEntry_t* entries; // size + 1 entries, malloc'd
};

/// The reader of a picture's bytes. The picture may start at offset 0 of its stream or after
/// a 512-byte file prefix; Init finds out which.
class DPictParser {
public:
    DPictParser() = default;
    ~DPictParser();
    DPictParser(const DPictParser&) = delete;
    DPictParser& operator=(const DPictParser&) = delete;

    /// Reads the picture size, the frame and the version. A frame without area is refused
    /// with kErrPictureMalformed.
    OSTX_NODISCARD ResultCode Init(IZuvStream* stream);
    OSTX_NODISCARD ResultCode GetNextByte(uint8_t* value);
    OSTX_NODISCARD ResultCode GetNextWord(uint16_t* value);
    OSTX_NODISCARD ResultCode GetNextLong(uint32_t* value);
    OSTX_NODISCARD ResultCode GetNextPoint(DPoint* point);
    OSTX_NODISCARD ResultCode GetNextRect(DRect* rect);
    OSTX_NODISCARD ResultCode GetNexRGBValue(pictRGB_t* rgb);
    /// Reads a colour table into `table` (entries allocated here, freed by the caller).
    OSTX_NODISCARD ResultCode GetNextColorTable(pictColorTable_t* table);
    OSTX_NODISCARD ResultCode GetNextPixMap(pictPixMap_t* pixMap, bool withBaseAddress);
    /// A Pascal string, its bytes taken as Mac Roman text; `consumed` gets length + 1.
    OSTX_NODISCARD ResultCode GetNextString(VString& text, uint16_t* consumed);
    OSTX_NODISCARD ResultCode SkipBytes(unsigned count);
    OSTX_NODISCARD ResultCode GetBoundingRect(DRect* rect);
    OSTX_NODISCARD ResultCode GetCurrentStreamOffset(unsigned* offset);
    /// The next opcode (a byte in version 1, an aligned word in version 2); 0x00FF at the end
    /// of the stream.
    OSTX_NODISCARD ResultCode GetNextOpcode(uint16_t* opcode);
    /// Reads `count` bytes; a short read gives kErrCannotHandle (end of the picture data).
    OSTX_NODISCARD ResultCode ReadBytes(unsigned count, uint8_t* buffer);

    IZuvStream* stream = nullptr;
    DRect frame = {0, 0, 0, 0};
    int version = 0;
    uint16_t pictureSize = 0;
    unsigned start = 0; // stream offset of the picture: 0, or 512 after a file prefix
};

/// The rows of one pixel image of a picture, as an IGraphicData.
class DPictGraphicData : public IGraphicData {
public:
    DPictGraphicData() = default;

    /// Reads the operands of a pixel opcode up to its pixel data. An old one-bit bitmap (row
    /// bytes without its top bit) is read as a black-on-white image without colour table.
    /// `packedRows` is false for the bits opcodes, whose rows are never packed. An image
    /// whose packing is not decoded gives kErrPictureUnsupported (the caller skips it).
    OSTX_NODISCARD ResultCode Init(bool withBaseAddress, bool withColorTable, bool withMode,
                                   bool withRegion, DPictParser* parser, bool packedRows = true);
    OSTX_NODISCARD ResultCode GetDestRect(DRect* rect);
    IGraphicData* AddRef() override;
    int Release() override;
    OSTX_NODISCARD ResultCode GetNextRow(DRGBValue** row, DRGBValue* transparent) override;
    OSTX_NODISCARD ResultCode SkipRows(unsigned count) override;
    /// Height, width and pixel size.
    OSTX_NODISCARD ResultCode GetSize(unsigned* height, unsigned* width, unsigned* third) override;
    /// Moves the parser past all pixel data without decoding it.
    OSTX_NODISCARD ResultCode SkipGraphicData();
    /// Skips the rows nobody read, so that the stream stands after the image.
    OSTX_NODISCARD ResultCode Uninit();

    pictPixMap_t pixMap = {};
    pictColorTable_t colorTable = {};
    DRect srcRect = {0, 0, 0, 0};
    DRect dstRect = {0, 0, 0, 0};
    unsigned rowsConsumed = 0;

protected:
    ~DPictGraphicData() override;

private:
    unsigned RowBytes() const { return pixMap.rowBytes & 0x3FFF; }
    bool Unpacked() const;
    /// Reads one row's bytes and expands its PackBits runs of `unit`-byte units.
    OSTX_NODISCARD ResultCode ReadRow(unsigned unit, uint8_t* out, unsigned capacity,
                                      unsigned* produced);
    OSTX_NODISCARD ResultCode SkipOneRow();

    int m_refCount = 1;
    DPictParser* m_parser = nullptr;
    bool m_packedRows = true;
    bool m_bitmap = false; // an old one-bit bitmap
};

/// Plays a picture onto a canvas.
class DPictPlayer : public DRecordPlayer {
public:
    DPictPlayer();
    ~DPictPlayer() override;

    OSTX_NODISCARD ResultCode Init(IZuvStream* stream, DRect* destRect, ICanvas* canvas) override;
    /// The frame's width and height, and 0.
    OSTX_NODISCARD ResultCode GetInfo(unsigned* width, unsigned* height, unsigned* third);

    /// A picture point in canvas units.
    DPoint ConvertPoint(int32_t h, int32_t v) const;
    int32_t ConvertWidth(int32_t w) const;
    int32_t ConvertHeight(int32_t h) const;
    /// A picture rectangle in canvas units.
    DRect ConvertRect(const DRect& r) const;
    /// A pattern as a canvas brush: solid (1), hatched (2, with `hatch`) or hollow (0).
    static uint16_t PatternBrush(const uint8_t pattern[8], bool penPattern, uint16_t* hatch,
                                 uint16_t* penStyle);
    static DRGBValue OldStyleColor(uint32_t value);

    int16_t headerVersion = 0;
    DPictParser* parser = nullptr;
    DRect frame = {0, 0, 0, 0};
    int32_t originH = 0, originV = 0;
    DPoint penPosition = {0, 0}, textPosition = {0, 0};
    DRect lastRect = {}, lastRoundRect = {}, lastOval = {};
    DRect lastArc = {};
    int16_t lastArcStart = 0, lastArcAngle = 0;
    uint16_t lastPolygonCount = 0;
    DPoint* lastPolygon = nullptr;
    uint16_t penMode = 0;
    uint16_t penStyle = 1;
    int16_t penSizeH = 4, penSizeV = 4;
    int32_t textSize = 12;
    uint8_t bold = 0, italic = 0;
    int32_t fontKind = 2;
    VString fontName;
    uint16_t paintBrushStyle = 1, paintBrushHatch = 0;
    uint16_t fillBrushStyle = 1, fillBrushHatch = 0;
    DRGBValue foreColor = {0, 0, 0, 0}, backColor = {0, 0, 0, 0};

private:
    bool HasParser() const override { return parser != nullptr; }
    OSTX_NODISCARD ResultCode PlayNextRecord(bool* end) override;
    OSTX_NODISCARD ResultCode PlayOpcode(uint16_t opcode);
    OSTX_NODISCARD ResultCode SetCanvas(int method);
    /// Sets the canvas up to paint (with the pen pattern) or fill (with the fill pattern) a
    /// shape in the foreground colour.
    OSTX_NODISCARD ResultCode BeginPaint(unsigned action);
    OSTX_NODISCARD ResultCode RectOpcode(unsigned action, DRect* shape, bool oval);
    OSTX_NODISCARD ResultCode ArcOpcode(unsigned action);
    OSTX_NODISCARD ResultCode PolyOpcode(unsigned action, bool read);
    OSTX_NODISCARD ResultCode LineTo(DPoint from, DPoint to);
    OSTX_NODISCARD ResultCode DrawText();
    OSTX_NODISCARD ResultCode PixelImage(bool withBaseAddress, bool withColorTable, bool withRegion,
                                         bool packedRows);
    OSTX_NODISCARD ResultCode PixPat(DRGBValue* colour);
    OSTX_NODISCARD ResultCode SkipSized(int extra);
    OSTX_NODISCARD ResultCode ReadPattern(uint8_t pattern[8]);
    OSTX_NODISCARD ResultCode DrawImageRows(IGraphicData* data, DRect* destination);
};
