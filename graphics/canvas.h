// The drawing interface of the engines: every page, slide, outline, picture and chart is drawn
// through an ICanvas. Geometry is in signed 32-bit canvas units (points), origin top-left,
// y downwards; font sizes cross the interface in points or twips.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"

class VString;
class IZuvStream;
class ICanvasCacheItem;
struct DFontSpec;
struct DGraphicParams;

// Canvas result codes (group 0x1E).
constexpr ResultCode kErrCanvasPlatform = 0x07371E01;       // a platform object or buffer
constexpr ResultCode kErrCanvasBadDestination = 0x07371E06; // negative picture size
constexpr ResultCode kErrCanvasNotImplemented = 0x07371EFE;
constexpr ResultCode kErrCanvasNotOffscreen = 0x07371EFF;

enum CanvasType : uint32_t {
    kCanvasOnscreen = 0,
    kCanvasOffscreen = 1, // a layer canvas or a bitmap canvas
};

/// The vertical reference line of the y coordinate given to the text operations.
enum CanvasTextAnchorPoint : uint32_t {
    kAnchorTop = 0, // ascent plus leading above the baseline
    kAnchorMiddle = 1,
    kAnchorBaseline = 2,
    kAnchorBottom = 3, // the descent below the baseline
};

/// Kinds of embedded picture.
enum GraphicsType : uint32_t {
    kGraphicUnknown = 0,
    kGraphicBMP = 1, // a BMP file, with its file header
    kGraphicDIB = 2, // a device-independent bitmap without file header
    kGraphicJPEG = 3,
    kGraphicPNG = 4,
    kGraphicWMF = 5,
    kGraphicEMF = 6,
    kGraphicPICT = 7,
};

/// Polygon fill rule: 1 non-zero winding; any other value even-odd.
enum DFillMode : uint32_t {
    kFillEvenOdd = 0,
    kFillWinding = 1,
};

/// A gradient fill request (44 bytes). Kinds drawn: 0 linear, 5 corner.
struct DGradientInfo {
    uint16_t size; // callers put 44
    uint16_t unused1;
    DRect rect;
    int32_t kind;
    int32_t unused2;
    DRGBValue color1;
    DRGBValue color2;
    int32_t angle;           // tenths of a degree
    uint16_t focusX, focusY; // percentages, not read
};
static_assert(sizeof(DGradientInfo) == 44);

class ICanvas {
public:
    virtual ResultCode AddRefCanvas() = 0;                               // 0
    virtual ResultCode ReleaseCanvas() = 0;                              // 1
    virtual ResultCode SaveToCache(ICanvasCacheItem* item) = 0;          // 2
    virtual ResultCode LoadFromCache(ICanvasCacheItem* item) = 0;        // 3
    virtual ResultCode PushState() = 0;                                  // 4
    virtual ResultCode PopState() = 0;                                   // 5
    virtual ResultCode GetCanvasType(CanvasType* type) = 0;              // 6
    virtual ResultCode GetCanvasSize(DRect* rect) = 0;                   // 7
    virtual ResultCode SetCanvasSize(DRect* rect) = 0;                   // 8
    virtual ResultCode GetBitDepth(short* depth) = 0;                    // 9
    virtual ResultCode SetRotation(short rotation) = 0;                  // 10
    virtual ResultCode GetRotation(short* rotation) = 0;                 // 11
    virtual ResultCode SetScaling(DRatio ratio) = 0;                     // 12
    virtual ResultCode GetScaling(DRatio* ratio) = 0;                    // 13
    virtual ResultCode SetClipRect(DRect* rect) = 0;                     // 14
    virtual ResultCode GetClipRect(DRect* rect) = 0;                     // 15
    virtual ResultCode SetForegroundColor(DRGBValue* colour) = 0;        // 16
    virtual ResultCode GetForegroundColor(DRGBValue* colour) = 0;        // 17
    virtual ResultCode SetBackgroundColor(DRGBValue* colour) = 0;        // 18
    virtual ResultCode GetBackgroundColor(DRGBValue* colour) = 0;        // 19
    virtual ResultCode ReleaseFont() = 0;                                // 20
    virtual ResultCode GetPixel(DPoint* at, DRGBValue* colour) = 0;      // 21
    virtual ResultCode GetPixel(int x, int y, DRGBValue* colour) = 0;    // 22
    virtual ResultCode DrawPixel(DPoint* at) = 0;                        // 23
    virtual ResultCode DrawPixel(int x, int y) = 0;                      // 24
    virtual ResultCode DrawLine(DPoint* from, DPoint* to) = 0;           // 25
    virtual ResultCode DrawLine(int x1, int y1, int x2, int y2) = 0;     // 26
    virtual ResultCode DrawRect(DRect* rect, unsigned short unused) = 0; // 27
    virtual ResultCode FillRect(DRect* rect, unsigned short unused) = 0; // 28
    virtual ResultCode CopyRect(ICanvas* source, DRect* sourceRect,
                                DPoint* destination) = 0;                      // 29
    virtual ResultCode DrawPolyLine(unsigned short count, DPoint* points) = 0; // 30
    virtual ResultCode DrawPolygon(unsigned short count, DPoint* points) = 0;  // 31
    virtual ResultCode FillPolygon(unsigned short count, DPoint* points,
                                   DFillMode mode) = 0; // 32
    virtual ResultCode DrawCubicBezierCurve(DPoint* p0, DPoint* p1, DPoint* p2,
                                            DPoint* p3) = 0;      // 33
    virtual ResultCode FillGradient(DGradientInfo* gradient) = 0; // 34
    virtual ResultCode GetHorizontalScanLine(unsigned y, unsigned x, unsigned* count,
                                             DRGBValue* pixels) = 0; // 35
    virtual ResultCode SetHorizontalScanLine(unsigned y, unsigned x, unsigned count,
                                             DRGBValue* pixels) = 0; // 36
    virtual ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count,
                                   DPoint* at) = 0;                           // 37
    virtual ResultCode SetTextAnchorPoint(CanvasTextAnchorPoint anchor) = 0;  // 38
    virtual ResultCode GetTextAnchorPoint(CanvasTextAnchorPoint* anchor) = 0; // 39
    virtual ResultCode GetCharsInWidth(VString* text, unsigned start, unsigned width,
                                       unsigned* count) = 0; // 40
    virtual ResultCode GetTextCharsBounds(VString* text, unsigned start, unsigned count,
                                          unsigned* width) = 0;                  // 41
    virtual ResultCode DrawUCharAt(unsigned short ch, DPoint* at) = 0;           // 42
    virtual ResultCode GetUCharPixWidth(unsigned short ch, unsigned* width) = 0; // 43
    virtual ResultCode RenderGraphic(DGraphicParams* params) = 0;                // 44
    virtual ResultCode GetGraphicInfo(GraphicsType type, IZuvStream* stream, unsigned* width,
                                      unsigned* height, unsigned* depth) = 0;                // 45
    virtual ResultCode SetBrush(unsigned short* style, unsigned short* hatch) = 0;           // 46
    virtual ResultCode GetBrush(unsigned short* style, unsigned short* hatch) = 0;           // 47
    virtual ResultCode SetPen(unsigned short* style, unsigned width, unsigned height) = 0;   // 48
    virtual ResultCode GetPen(unsigned short* style, unsigned* width, unsigned* height) = 0; // 49
    virtual ResultCode DrawEllipse(DRect* rect) = 0;                                         // 50
    virtual ResultCode DrawArc(DRect* rect, DPoint* start, DPoint* end) = 0;                 // 51
    virtual ResultCode DrawArc(DRect* rect, double start, double end) = 0;                   // 52
    virtual ResultCode DrawPie(DRect* rect, DPoint* start, DPoint* end) = 0;                 // 53
    virtual ResultCode DrawChord(DRect* rect, DPoint* start, DPoint* end) = 0;               // 54
    virtual ResultCode FillEllipse(DRect* rect) = 0;                                         // 55
    virtual ResultCode FillPie(DRect* rect, DPoint* start, DPoint* end) = 0;                 // 56
    virtual ResultCode DrawPie(DRect* rect, double start, double end) = 0;                   // 57
    virtual ResultCode FillPie(DRect* rect, double start, double end) = 0;                   // 58
    virtual ResultCode FillChord(DRect* rect, DPoint* start, DPoint* end) = 0;               // 59
    virtual ResultCode SetFont(const DFontSpec& request, bool* exact) = 0;                   // 60
    virtual ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) = 0;            // 61
    virtual ResultCode GetCurrentFontProperties(DFontSpec* request, unsigned short* ascent,
                                                unsigned short* descent, unsigned short* height,
                                                bool* scalable) = 0; // 62
    virtual ResultCode GetCurrentFontPropertiesInTwips(DFontSpec* request, unsigned short* ascent,
                                                       unsigned short* descent,
                                                       unsigned short* height,
                                                       bool* scalable) = 0;           // 63
    virtual ResultCode DrawGlyph(unsigned short ch, DPoint* at, unsigned* width) = 0; // 64
    virtual ResultCode GetGlyphPixWidth(unsigned short ch, unsigned* width) = 0;      // 65
    virtual ResultCode SetFontAndAttributes(unsigned fontIndex, unsigned char unused, bool bold,
                                            bool italic) = 0;                          // 66
    virtual ResultCode NativeDrawUChar(unsigned short ch, DPoint* at) = 0;             // 67
    virtual ResultCode NativeGetUCharPixWidth(unsigned short ch, unsigned* width) = 0; // 68
    virtual ResultCode SetUseGlyphCache(bool use) = 0;                                 // 69
    virtual ~ICanvas() = default;                                                      // 70, 71

protected:
    ICanvas() = default;
    ICanvas(const ICanvas&) = delete;
    ICanvas& operator=(const ICanvas&) = delete;
};
