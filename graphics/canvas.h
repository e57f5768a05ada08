// The drawing interface of the engines: every page, slide, outline, picture and chart is drawn
// through an ICanvas. Geometry is in signed 32-bit canvas units (points), origin top-left,
// y downwards; font sizes cross the interface in points or twips.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/ref.h"
#include "core/result.h"

// These types appear below only behind pointers or references, so declaring them is enough. Code
// that looks inside them must include their own headers.
class VString;
class IZuvStream;
class ICanvasCacheItem;
struct DFontSpec;
struct DGraphicParams;
class IGraphicData;

// Canvas result codes (group 0x1E).
constexpr ResultCode kErrCanvasPlatform = 0x07371E01;       // a platform object or buffer
constexpr ResultCode kErrCanvasBadDestination = 0x07371E06; // negative picture size
// The answer of the default DrawImageRows, for canvases that do not provide that operation.
constexpr ResultCode kErrCanvasNotImplemented = 0x07371EFE;
constexpr ResultCode kErrCanvasNotOffscreen = 0x07371EFF;

/// The most pixels a picture drawn through DrawImageRows may have; larger ones are refused
/// rather than allocated.
constexpr int64_t kMaxCanvasImagePixels = int64_t(1) << 26;

// Answered by GetCanvasType.
enum CanvasType : uint32_t {
    kCanvasOnscreen = 0,
    kCanvasOffscreen = 1, // a layer canvas or a bitmap canvas
};

/// The vertical reference line of the y coordinate given to the text operations.
enum CanvasTextAnchorPoint : uint32_t {
    // As y grows downwards, the baseline lies below the y given with this anchor, and drawing has
    // to add an offset to y to reach it. An offset of 9.7 is rounded down to 9, so y 100 puts the
    // baseline at 109.
    kAnchorTop = 0, // ascent plus leading above the baseline
    kAnchorMiddle = 1,
    // The y given is already the line the characters stand on.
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
    kGraphicGIF = 8,
};

/// Polygon fill rule: 1 non-zero winding; any other value even-odd.
enum DFillMode : uint32_t {
    // Only the value 1 selects winding, so an unexpected number falls back to this rule.
    kFillEvenOdd = 0,
    kFillWinding = 1,
};

/// A gradient fill request (44 bytes). Kinds drawn: 0 linear, 5 corner.
struct DGradientInfo {
    // Holds the size of the whole structure in bytes, the figure asserted below.
    uint16_t size; // callers put 44
    uint16_t unused1;
    DRect rect;
    int32_t kind;
    int32_t unused2;
    DRGBValue color1;
    DRGBValue color2;
    // A value of 450 means 45 degrees.
    int32_t angle;           // tenths of a degree
    uint16_t focusX, focusY; // percentages, not read
};
// Callers write 44 into the size field, so the layout must not drift. Adding a field or changing a
// field's width stops the build here.
static_assert(sizeof(DGradientInfo) == 44);

// The number after each method is its place in the virtual table, with overloads counted
// separately. Inserting, removing or reordering a method shifts the places of all that follow, so
// code built against the old order would call the wrong ones. Apart from CanDrawImageRows, the
// operations answer a ResultCode that callers must not ignore, and values come back through
// pointer arguments.
class ICanvas {
public:
    // Adds one holder to the canvas; each call needs a matching ReleaseCanvas. RefTraits at the
    // end of this header makes both calls for counted references.
    OSTX_NODISCARD virtual ResultCode AddRefCanvas() = 0;                               // 0
    OSTX_NODISCARD virtual ResultCode ReleaseCanvas() = 0;                              // 1
    OSTX_NODISCARD virtual ResultCode SaveToCache(ICanvasCacheItem* item) = 0;          // 2
    OSTX_NODISCARD virtual ResultCode LoadFromCache(ICanvasCacheItem* item) = 0;        // 3
    OSTX_NODISCARD virtual ResultCode PushState() = 0;                                  // 4
    OSTX_NODISCARD virtual ResultCode PopState() = 0;                                   // 5
    OSTX_NODISCARD virtual ResultCode GetCanvasType(CanvasType* type) = 0;              // 6
    OSTX_NODISCARD virtual ResultCode GetCanvasSize(DRect* rect) = 0;                   // 7
    OSTX_NODISCARD virtual ResultCode SetCanvasSize(DRect* rect) = 0;                   // 8
    OSTX_NODISCARD virtual ResultCode GetBitDepth(short* depth) = 0;                    // 9
    OSTX_NODISCARD virtual ResultCode SetRotation(short rotation) = 0;                  // 10
    OSTX_NODISCARD virtual ResultCode GetRotation(short* rotation) = 0;                 // 11
    // DCanvasQuartz multiplies the font size by this ratio when a font is set: 240 twips at 1/2
    // select a font of 120. A ratio whose numerator or denominator is not positive leaves the size
    // alone.
    OSTX_NODISCARD virtual ResultCode SetScaling(DRatio ratio) = 0;                     // 12
    OSTX_NODISCARD virtual ResultCode GetScaling(DRatio* ratio) = 0;                    // 13
    OSTX_NODISCARD virtual ResultCode SetClipRect(DRect* rect) = 0;                     // 14
    OSTX_NODISCARD virtual ResultCode GetClipRect(DRect* rect) = 0;                     // 15
    OSTX_NODISCARD virtual ResultCode SetForegroundColor(DRGBValue* colour) = 0;        // 16
    OSTX_NODISCARD virtual ResultCode GetForegroundColor(DRGBValue* colour) = 0;        // 17
    OSTX_NODISCARD virtual ResultCode SetBackgroundColor(DRGBValue* colour) = 0;        // 18
    OSTX_NODISCARD virtual ResultCode GetBackgroundColor(DRGBValue* colour) = 0;        // 19
    // Afterwards DCanvasQuartz has no current font, and measuring text gives kErrBadArgument until
    // a font is set again.
    OSTX_NODISCARD virtual ResultCode ReleaseFont() = 0;                                // 20
    OSTX_NODISCARD virtual ResultCode GetPixel(DPoint* at, DRGBValue* colour) = 0;      // 21
    OSTX_NODISCARD virtual ResultCode GetPixel(int x, int y, DRGBValue* colour) = 0;    // 22
    OSTX_NODISCARD virtual ResultCode DrawPixel(DPoint* at) = 0;                        // 23
    OSTX_NODISCARD virtual ResultCode DrawPixel(int x, int y) = 0;                      // 24
    OSTX_NODISCARD virtual ResultCode DrawLine(DPoint* from, DPoint* to) = 0;           // 25
    OSTX_NODISCARD virtual ResultCode DrawLine(int x1, int y1, int x2, int y2) = 0;     // 26
    OSTX_NODISCARD virtual ResultCode DrawRect(DRect* rect, unsigned short unused) = 0; // 27
    OSTX_NODISCARD virtual ResultCode FillRect(DRect* rect, unsigned short unused) = 0; // 28
    OSTX_NODISCARD virtual ResultCode CopyRect(ICanvas* source, DRect* sourceRect,
                                               DPoint* destination) = 0;                      // 29
    // The count is an unsigned short, so one call takes at most 65535 points. Longer outlines have
    // to be split by the caller, which also holds for the two polygon calls below.
    OSTX_NODISCARD virtual ResultCode DrawPolyLine(unsigned short count, DPoint* points) = 0; // 30
    OSTX_NODISCARD virtual ResultCode DrawPolygon(unsigned short count, DPoint* points) = 0;  // 31
    OSTX_NODISCARD virtual ResultCode FillPolygon(unsigned short count, DPoint* points,
                                                  DFillMode mode) = 0; // 32
    OSTX_NODISCARD virtual ResultCode DrawCubicBezierCurve(DPoint* p0, DPoint* p1, DPoint* p2,
                                                           DPoint* p3) = 0;      // 33
    OSTX_NODISCARD virtual ResultCode FillGradient(DGradientInfo* gradient) = 0; // 34
    // The row comes before the column here, the reverse of the x, y order in GetPixel and
    // DrawPixel; both are unsigned, so swapped arguments compile silently.
    OSTX_NODISCARD virtual ResultCode GetHorizontalScanLine(unsigned y, unsigned x, unsigned* count,
                                                            DRGBValue* pixels) = 0; // 35
    // The count is passed by value, whereas GetHorizontalScanLine takes a pointer to it.
    OSTX_NODISCARD virtual ResultCode SetHorizontalScanLine(unsigned y, unsigned x, unsigned count,
                                                            DRGBValue* pixels) = 0; // 36
    // start and count are in UTF-16 units. DCanvasQuartz converts the string in place to UTF-16
    // and refuses a range that reaches past its end with kErrBadArgument, so a caller's string may
    // come back in another encoding.
    OSTX_NODISCARD virtual ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count,
                                                  DPoint* at) = 0;                           // 37
    // The anchor applies to the text drawn afterwards, not to shapes; it decides which line of the
    // text lands on the y of the point.
    OSTX_NODISCARD virtual ResultCode SetTextAnchorPoint(CanvasTextAnchorPoint anchor) = 0;  // 38
    OSTX_NODISCARD virtual ResultCode GetTextAnchorPoint(CanvasTextAnchorPoint* anchor) = 0; // 39
    // Answers how many characters from start stay strictly narrower than width, so a run that
    // fills the width exactly loses its last character. A width of 0 gives a count of 0.
    OSTX_NODISCARD virtual ResultCode GetCharsInWidth(VString* text, unsigned start, unsigned width,
                                                      unsigned* count) = 0; // 40
    // Sums the advances of the characters. In DCanvasQuartz a count past the end of the text is
    // cut to what is there, and a start past the end gives 0, where DrawCharsAt would refuse both.
    OSTX_NODISCARD virtual ResultCode GetTextCharsBounds(VString* text, unsigned start,
                                                         unsigned count,
                                                         unsigned* width) = 0;        // 41
    // Takes a single UTF-16 unit and leaves the point where it was, so the caller advances x
    // itself, using GetUCharPixWidth.
    OSTX_NODISCARD virtual ResultCode DrawUCharAt(unsigned short ch, DPoint* at) = 0; // 42
    OSTX_NODISCARD virtual ResultCode GetUCharPixWidth(unsigned short ch,
                                                       unsigned* width) = 0;     // 43
    OSTX_NODISCARD virtual ResultCode RenderGraphic(DGraphicParams* params) = 0; // 44
    OSTX_NODISCARD virtual ResultCode GetGraphicInfo(GraphicsType type, IZuvStream* stream,
                                                     unsigned* width, unsigned* height,
                                                     unsigned* depth) = 0; // 45
    OSTX_NODISCARD virtual ResultCode SetBrush(unsigned short* style,
                                               unsigned short* hatch) = 0; // 46
    OSTX_NODISCARD virtual ResultCode GetBrush(unsigned short* style,
                                               unsigned short* hatch) = 0; // 47
    OSTX_NODISCARD virtual ResultCode SetPen(unsigned short* style, unsigned width,
                                             unsigned height) = 0; // 48
    OSTX_NODISCARD virtual ResultCode GetPen(unsigned short* style, unsigned* width,
                                             unsigned* height) = 0;                           // 49
    OSTX_NODISCARD virtual ResultCode DrawEllipse(DRect* rect) = 0;                           // 50
    // Arcs and pies come in two overloads told apart by argument type, with the ends given as
    // points or as doubles. Integer ends select the double form by conversion. Chords take points
    // only.
    OSTX_NODISCARD virtual ResultCode DrawArc(DRect* rect, DPoint* start, DPoint* end) = 0;   // 51
    OSTX_NODISCARD virtual ResultCode DrawArc(DRect* rect, double start, double end) = 0;     // 52
    OSTX_NODISCARD virtual ResultCode DrawPie(DRect* rect, DPoint* start, DPoint* end) = 0;   // 53
    OSTX_NODISCARD virtual ResultCode DrawChord(DRect* rect, DPoint* start, DPoint* end) = 0; // 54
    OSTX_NODISCARD virtual ResultCode FillEllipse(DRect* rect) = 0;                           // 55
    OSTX_NODISCARD virtual ResultCode FillPie(DRect* rect, DPoint* start, DPoint* end) = 0;   // 56
    OSTX_NODISCARD virtual ResultCode DrawPie(DRect* rect, double start, double end) = 0;     // 57
    OSTX_NODISCARD virtual ResultCode FillPie(DRect* rect, double start, double end) = 0;     // 58
    OSTX_NODISCARD virtual ResultCode FillChord(DRect* rect, DPoint* start, DPoint* end) = 0; // 59
    // The size is in points. DCanvasQuartz turns it into twips and hands the request to
    // SetFontInTwips, so both share one path, and a request equal to the last one keeps the loaded
    // font.
    OSTX_NODISCARD virtual ResultCode SetFont(const DFontSpec& request, bool* exact) = 0;     // 60
    OSTX_NODISCARD virtual ResultCode SetFontInTwips(const DFontSpec& request,
                                                     bool* exact) = 0; // 61
    // As the twips form below, but with the size rounded to the nearest whole point, so a size set
    // in twips may not come back exactly: 250 twips read as 13 points.
    OSTX_NODISCARD virtual ResultCode GetCurrentFontProperties(DFontSpec* request,
                                                               unsigned short* ascent,
                                                               unsigned short* descent,
                                                               unsigned short* height,
                                                               bool* scalable) = 0; // 62
    // Pointers the caller does not need may be null. If request carries a name string, that string
    // is overwritten; without one, no name is answered.
    OSTX_NODISCARD virtual ResultCode GetCurrentFontPropertiesInTwips(DFontSpec* request,
                                                                      unsigned short* ascent,
                                                                      unsigned short* descent,
                                                                      unsigned short* height,
                                                                      bool* scalable) = 0; // 63
    // Draws one character and, if width is not null, also answers its advance, which saves a
    // second call when placing characters one after another.
    OSTX_NODISCARD virtual ResultCode DrawGlyph(unsigned short ch, DPoint* at,
                                                unsigned* width) = 0; // 64
    OSTX_NODISCARD virtual ResultCode GetGlyphPixWidth(unsigned short ch,
                                                       unsigned* width) = 0; // 65
    // The index is one of the font manager's, so the caller must already have it; no face name is
    // looked up.
    OSTX_NODISCARD virtual ResultCode SetFontAndAttributes(unsigned fontIndex, unsigned char unused,
                                                           bool bold,
                                                           bool italic) = 0;              // 66
    OSTX_NODISCARD virtual ResultCode NativeDrawUChar(unsigned short ch, DPoint* at) = 0; // 67
    OSTX_NODISCARD virtual ResultCode NativeGetUCharPixWidth(unsigned short ch,
                                                             unsigned* width) = 0; // 68
    OSTX_NODISCARD virtual ResultCode SetUseGlyphCache(bool use) = 0;              // 69
    /// True when DrawImageRows draws pictures on this canvas; otherwise pictures go through
    /// the scan-line operations (RenderGraphic in graphics/raster-imp.h).
    virtual bool CanDrawImageRows() { return false; } // 70
    /// Draws the opaque picture that `rows` delivers (its size from GetSize, then its rows top
    /// row first, each left to right) scaled into `destination` with interpolation. A picture
    /// of more than kMaxCanvasImagePixels pixels gives kErrPictureUnsupported; a row that
    /// cannot be read ends the drawing with that row's code.
    OSTX_NODISCARD virtual ResultCode DrawImageRows(IGraphicData* rows,
                                                    const DRect& destination) { // 71
        (void)rows;
        (void)destination;
        // This agrees with the default of CanDrawImageRows, which says false. A canvas that
        // overrides one must override the other, or callers will be sent to an operation that
        // refuses them.
        return kErrCanvasNotImplemented;
    }
    // Two places in the table, because the Itanium C++ ABI gives a virtual destructor one entry
    // for destroying the object and one for destroying and freeing it.
    virtual ~ICanvas() = default; // 72, 73

protected:
    // Only derived canvases can be constructed, and copying is ruled out: a canvas is shared by
    // counting its holders, and a copy would have no sensible count.
    ICanvas() = default;
    ICanvas(const ICanvas&) = delete;
    ICanvas& operator=(const ICanvas&) = delete;
};

// Connects the counted reference template to the canvas's own counting methods. Neither function
// tests for null, so p must point to a canvas.
template <> struct RefTraits<ICanvas> {
    static void Keep(ICanvas* p) { (void)p->AddRefCanvas(); } // counting cannot fail
    // The cast discards a result that the compiler would otherwise insist on; dropping a reference
    // has no way to report a failure.
    static void Drop(ICanvas* p) { (void)p->ReleaseCanvas(); }
};
