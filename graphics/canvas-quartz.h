// The canvas over the platform's 2-D graphics, on screen or off screen. Shapes, pens, brushes,
// fills and pictures are in canvas-shapes.cpp and canvas-picture.cpp; text in canvas-text.cpp;
// the rest in canvas-quartz.cpp.
//
// The platform's types are only named here, never defined: users of the canvas draw, clear and
// write pictures through the canvas's own calls and need no platform header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers.h"
#include "graphics/canvas.h"
#include "graphics/font-manager.h"

class DFontManagerQuartz;
class DFontQuartz;
class VFile;
namespace pf {
struct Context;
struct Layer;
struct Pattern;
struct SequentialDataProviderCallbacks;
} // namespace pf

/// One drawing state: the current one, or a saved copy on the canvas's stack.
struct DGraphicsState {
    CanvasTextAnchorPoint textAnchor = kAnchorTop;
    int16_t rotation = 0;
    DRatio scaling = {1, 1};
    DRect clipRect = {0, 0, 0, 0};
    // The font request; the name is owned (null when none was given).
    VString* faceName = nullptr;
    IZuvFontManager::CharacterSet charSet = IZuvFontManager::kWestern;
    int32_t family = 0;
    uint32_t size = 10; // twips once a font has been set
    bool bold = false;
    bool italic = false;
    float horizontalScale = 1.0f;
    uint16_t brushStyle = 1; // solid
    uint16_t hatchStyle = 0;
    uint16_t penStyle = 1; // solid
    uint32_t penWidth = 1;
    uint32_t penHeight = 1;
    DRGBValue backgroundColor = {0, 0, 0, 0};
    DRGBValue foregroundColor = {0, 0, 0, 0};
    /// Flips glyphs upright in the y-down system; SetScaling rewrites it.
    float textMatrix[6] = {1, 0, 0, -1, 0, 0};

    DGraphicsState() = default;
    ~DGraphicsState();
    DGraphicsState(const DGraphicsState&) = delete;
    DGraphicsState& operator=(const DGraphicsState&) = delete;

    /// Copies every field of source except the text matrix; the name is deep-copied.
    OSTX_NODISCARD ResultCode Copy(const DGraphicsState& source);
};

class DCanvasQuartz : public ICanvas {
public:
    DCanvasQuartz();

    /// An on-screen canvas: draws into the current context of the paint in progress
    /// (pf::CurrentContext) at the time of each call.
    OSTX_NODISCARD ResultCode InitAsOnscreenCanvas(const DRect& rect, DFontManagerQuartz* fonts);
    /// An off-screen canvas drawing into `layer`, or, without one, into layers of its own of
    /// the size of `rect`.
    OSTX_NODISCARD ResultCode InitAsOffscreenCanvas(pf::Layer* layer, const DRect& rect,
                                                    DFontManagerQuartz* fonts);
    OSTX_NODISCARD ResultCode SetOffscreenLayer(pf::Layer* layer);
    /// The off-screen layer with one retain added for the caller.
    OSTX_NODISCARD ResultCode GetOffscreenLayer(pf::Layer** layer);

    // ICanvas
    OSTX_NODISCARD ResultCode AddRefCanvas() override;
    OSTX_NODISCARD ResultCode ReleaseCanvas() override;
    OSTX_NODISCARD ResultCode SaveToCache(ICanvasCacheItem* item) override;
    OSTX_NODISCARD ResultCode LoadFromCache(ICanvasCacheItem* item) override;
    OSTX_NODISCARD ResultCode PushState() override;
    OSTX_NODISCARD ResultCode PopState() override;
    OSTX_NODISCARD ResultCode GetCanvasType(CanvasType* type) override;
    OSTX_NODISCARD ResultCode GetCanvasSize(DRect* rect) override;
    OSTX_NODISCARD ResultCode SetCanvasSize(DRect* rect) override;
    OSTX_NODISCARD ResultCode GetBitDepth(short* depth) override;
    OSTX_NODISCARD ResultCode SetRotation(short rotation) override;
    OSTX_NODISCARD ResultCode GetRotation(short* rotation) override;
    OSTX_NODISCARD ResultCode SetScaling(DRatio ratio) override;
    OSTX_NODISCARD ResultCode GetScaling(DRatio* ratio) override;
    OSTX_NODISCARD ResultCode SetClipRect(DRect* rect) override;
    OSTX_NODISCARD ResultCode GetClipRect(DRect* rect) override;
    OSTX_NODISCARD ResultCode SetForegroundColor(DRGBValue* colour) override;
    OSTX_NODISCARD ResultCode GetForegroundColor(DRGBValue* colour) override;
    OSTX_NODISCARD ResultCode SetBackgroundColor(DRGBValue* colour) override;
    OSTX_NODISCARD ResultCode GetBackgroundColor(DRGBValue* colour) override;
    OSTX_NODISCARD ResultCode ReleaseFont() override;
    OSTX_NODISCARD ResultCode GetPixel(DPoint* at, DRGBValue* colour) override;
    OSTX_NODISCARD ResultCode GetPixel(int x, int y, DRGBValue* colour) override;
    OSTX_NODISCARD ResultCode DrawPixel(DPoint* at) override;
    OSTX_NODISCARD ResultCode DrawPixel(int x, int y) override;
    OSTX_NODISCARD ResultCode DrawLine(DPoint* from, DPoint* to) override;
    OSTX_NODISCARD ResultCode DrawLine(int x1, int y1, int x2, int y2) override;
    OSTX_NODISCARD ResultCode DrawRect(DRect* rect, unsigned short unused) override;
    OSTX_NODISCARD ResultCode FillRect(DRect* rect, unsigned short unused) override;
    OSTX_NODISCARD ResultCode CopyRect(ICanvas* source, DRect* sourceRect,
                                       DPoint* destination) override;
    OSTX_NODISCARD ResultCode DrawPolyLine(unsigned short count, DPoint* points) override;
    OSTX_NODISCARD ResultCode DrawPolygon(unsigned short count, DPoint* points) override;
    OSTX_NODISCARD ResultCode FillPolygon(unsigned short count, DPoint* points,
                                          DFillMode mode) override;
    OSTX_NODISCARD ResultCode DrawCubicBezierCurve(DPoint* p0, DPoint* p1, DPoint* p2,
                                                   DPoint* p3) override;
    OSTX_NODISCARD ResultCode FillGradient(DGradientInfo* gradient) override;
    OSTX_NODISCARD ResultCode GetHorizontalScanLine(unsigned y, unsigned x, unsigned* count,
                                                    DRGBValue* pixels) override;
    OSTX_NODISCARD ResultCode SetHorizontalScanLine(unsigned y, unsigned x, unsigned count,
                                                    DRGBValue* pixels) override;
    OSTX_NODISCARD ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count,
                                          DPoint* at) override;
    OSTX_NODISCARD ResultCode SetTextAnchorPoint(CanvasTextAnchorPoint anchor) override;
    OSTX_NODISCARD ResultCode GetTextAnchorPoint(CanvasTextAnchorPoint* anchor) override;
    OSTX_NODISCARD ResultCode GetCharsInWidth(VString* text, unsigned start, unsigned width,
                                              unsigned* count) override;
    OSTX_NODISCARD ResultCode GetTextCharsBounds(VString* text, unsigned start, unsigned count,
                                                 unsigned* width) override;
    OSTX_NODISCARD ResultCode DrawUCharAt(unsigned short ch, DPoint* at) override;
    OSTX_NODISCARD ResultCode GetUCharPixWidth(unsigned short ch, unsigned* width) override;
    OSTX_NODISCARD ResultCode RenderGraphic(DGraphicParams* params) override;
    OSTX_NODISCARD ResultCode GetGraphicInfo(GraphicsType type, IZuvStream* stream, unsigned* width,
                                             unsigned* height, unsigned* depth) override;
    OSTX_NODISCARD ResultCode SetBrush(unsigned short* style, unsigned short* hatch) override;
    OSTX_NODISCARD ResultCode GetBrush(unsigned short* style, unsigned short* hatch) override;
    OSTX_NODISCARD ResultCode SetPen(unsigned short* style, unsigned width,
                                     unsigned height) override;
    OSTX_NODISCARD ResultCode GetPen(unsigned short* style, unsigned* width,
                                     unsigned* height) override;
    OSTX_NODISCARD ResultCode DrawEllipse(DRect* rect) override;
    OSTX_NODISCARD ResultCode DrawArc(DRect* rect, DPoint* start, DPoint* end) override;
    OSTX_NODISCARD ResultCode DrawArc(DRect* rect, double start, double end) override;
    OSTX_NODISCARD ResultCode DrawPie(DRect* rect, DPoint* start, DPoint* end) override;
    OSTX_NODISCARD ResultCode DrawChord(DRect* rect, DPoint* start, DPoint* end) override;
    OSTX_NODISCARD ResultCode FillEllipse(DRect* rect) override;
    OSTX_NODISCARD ResultCode FillPie(DRect* rect, DPoint* start, DPoint* end) override;
    OSTX_NODISCARD ResultCode DrawPie(DRect* rect, double start, double end) override;
    OSTX_NODISCARD ResultCode FillPie(DRect* rect, double start, double end) override;
    OSTX_NODISCARD ResultCode FillChord(DRect* rect, DPoint* start, DPoint* end) override;
    OSTX_NODISCARD ResultCode SetFont(const DFontSpec& request, bool* exact) override;
    OSTX_NODISCARD ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) override;
    OSTX_NODISCARD ResultCode GetCurrentFontProperties(DFontSpec* request, unsigned short* ascent,
                                                       unsigned short* descent,
                                                       unsigned short* height,
                                                       bool* scalable) override;
    OSTX_NODISCARD ResultCode GetCurrentFontPropertiesInTwips(DFontSpec* request,
                                                              unsigned short* ascent,
                                                              unsigned short* descent,
                                                              unsigned short* height,
                                                              bool* scalable) override;
    OSTX_NODISCARD ResultCode DrawGlyph(unsigned short ch, DPoint* at, unsigned* width) override;
    OSTX_NODISCARD ResultCode GetGlyphPixWidth(unsigned short ch, unsigned* width) override;
    OSTX_NODISCARD ResultCode SetFontAndAttributes(unsigned fontIndex, unsigned char unused,
                                                   bool bold, bool italic) override;
    OSTX_NODISCARD ResultCode NativeDrawUChar(unsigned short ch, DPoint* at) override;
    OSTX_NODISCARD ResultCode NativeGetUCharPixWidth(unsigned short ch, unsigned* width) override;
    OSTX_NODISCARD ResultCode SetUseGlyphCache(bool use) override;
    ~DCanvasQuartz() override;

    /// The context drawn into now: for an on-screen canvas the current context of the paint in
    /// progress, for an off-screen one the layer's context; null when there is none.
    virtual pf::Context* GetContext();

    /// Draws the image file at `path` upright with its top-left corner at `origin` (the
    /// canvas managers' small icons).
    OSTX_NODISCARD ResultCode RenderIconResourceUsingFilePath(const char* path, DPoint origin);

    /// Paints the canvas rectangle, within the clip, in `colour`; the colours, pen and brush
    /// stay as they were. Nothing to paint (an on-screen canvas outside a paint) is no failure.
    OSTX_NODISCARD ResultCode Clear(const DRGBValue& colour);

    // ICanvas: pictures drawn by the platform.
    bool CanDrawImageRows() override;
    OSTX_NODISCARD ResultCode DrawImageRows(IGraphicData* rows, const DRect& destination) override;

    /// The canvas's pixels as an opaque RGB PNG file (the whole canvas rectangle).
    /// kErrCanvasNotOffscreen for a canvas without pixels of its own (on screen), and
    /// kErrCanvasPlatform when the encoder fails.
    OSTX_NODISCARD ResultCode EncodePNG(std::vector<uint8_t>* png);
    /// EncodePNG written to `file` at its position (an open file, e.g. the new file of a safe
    /// save); the file's own failures (kErrFileDiskFull ...) are handed up unchanged.
    OSTX_NODISCARD ResultCode WritePNG(VFile* file);

protected:
    OSTX_NODISCARD ResultCode Init();
    OSTX_NODISCARD ResultCode ReleaseBackingData();
    OSTX_NODISCARD ResultCode InitializeBackingData(DRect* rect);
    /// Fill and stroke colours from the foreground colour.
    OSTX_NODISCARD ResultCode SetProperties();
    /// Creates the canvas's own layers of the canvas rectangle's size.
    OSTX_NODISCARD ResultCode CreateOwnLayers();
    /// Opaque black fill and stroke, character spacing 0.
    void PrepareContext(pf::Context* ctx);
    void UpdateAnchorAdvance();
    /// Takes a reference on `fonts` (may be null) in place of the font manager held so far.
    void HoldFontManager(DFontManagerQuartz* fonts);

    // Shapes (canvas-shapes.cpp).
    /// Start and end points on the ellipse in `rect` for angles in radians.
    void GetArcPoints(DRect* rect, double start, double end, DPoint* startPoint, DPoint* endPoint);
    void GetArcAngles(DRect* rect, DPoint* start, DPoint* end, double* first, double* second);
    OSTX_NODISCARD ResultCode GetPointsOnArc(DRect* rect, double from, double to, DPoint** points,
                                             unsigned* count, bool withCentre);
    OSTX_NODISCARD ResultCode DrawArcInternal(DRect* rect, DPoint* start, DPoint* end, bool pie,
                                              bool fill);
    /// DrawArcInternal between two angles in radians.
    OSTX_NODISCARD ResultCode DrawArcByAngles(DRect* rect, double start, double end, bool pie,
                                              bool fill);
    /// Strokes the points as one path (open or `close`d), or fills them as a closed one.
    OSTX_NODISCARD ResultCode PaintPolyline(unsigned short count, DPoint* points, bool close,
                                            bool fill, DFillMode mode);
    OSTX_NODISCARD ResultCode FillLinearGradient(DGradientInfo* gradient);
    OSTX_NODISCARD ResultCode FillCornerGradient(DGradientInfo* gradient);
    /// Paints one hatch cell with the colours of the state current at drawing time.
    static void DrawHatchCell(void* info, pf::Context* cell);

    // Pictures (canvas-picture.cpp).
    OSTX_NODISCARD ResultCode RenderGraphicUsingCGImage(DGraphicParams* params);
    OSTX_NODISCARD ResultCode RenderBitmapUsingCGImage(DGraphicParams* params);

    /// The 32-bit pixels drawn so far (the platform's bitmap format, canvas rectangle size),
    /// flushed; null when the canvas has none of its own.
    virtual const void* GetPixels32(int* rowBytes);

    // Stream callbacks through which image decoders read a picture from an IZuvStream (the
    // provider's info pointer).
    static const pf::SequentialDataProviderCallbacks* StreamProvider();
    static size_t ImageDataProviderGetBytes(void* info, void* buffer, size_t count);
    static int64_t ImageDataProviderSkipForwardBytes(void* info, int64_t count);
    static void ImageDataProviderRewind(void* info);
    static void ImageDataProviderReleaseInfo(void* info);

    int32_t m_refCount = 1;
    CanvasType m_canvasType = kCanvasOnscreen;
    DRect m_canvasRect = {0, 0, 0, 0};
    DGraphicsState* m_state = nullptr;
    /// Saved states; owned.
    DStack<DGraphicsState*> m_savedStates;
    pf::Context* m_layerContext = nullptr; // owned by m_offscreenLayer
    pf::Layer* m_offscreenLayer = nullptr;
    /// Same size as the off-screen layer: CopyRect from a canvas onto itself goes through it.
    pf::Layer* m_scratchLayer = nullptr;
    DFontManagerQuartz* m_fontManager = nullptr;
    DFontQuartz* m_currentFont = nullptr;
    /// From the given y to the baseline, for the current anchor and font.
    float m_anchorAdvance = 0.0f;
    /// The context's state has been saved once as the unclipped base (see SetClipRect).
    bool m_baseSaved = false;
    /// Made on first use; its info pointer is the address of m_state, so that cells draw with
    /// the colours current then.
    pf::Pattern* m_hatchPattern = nullptr;
};
