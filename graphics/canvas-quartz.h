// The canvas over the platform's 2-D graphics (platform/context.h), on screen or off screen.
// Shapes, pens, brushes, fills and pictures are in canvas-shapes.cpp and canvas-picture.cpp;
// text in canvas-text.cpp; the rest in canvas-quartz.cpp.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "platform/context.h"

class DFontManagerQuartz;
class DFontQuartz;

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
    ResultCode Copy(const DGraphicsState& source);
};

class DCanvasQuartz : public ICanvas {
public:
    DCanvasQuartz();

    /// An on-screen canvas: draws into the current context of the paint in progress
    /// (pf::CurrentContext) at the time of each call.
    ResultCode InitAsOnscreenCanvas(const DRect& rect, DFontManagerQuartz* fonts);
    /// An off-screen canvas drawing into `layer`, or, without one, into layers of its own of
    /// the size of `rect`.
    ResultCode InitAsOffscreenCanvas(pf::Layer* layer, const DRect& rect,
                                     DFontManagerQuartz* fonts);
    ResultCode SetOffscreenLayer(pf::Layer* layer);
    /// The off-screen layer with one retain added for the caller.
    ResultCode GetOffscreenLayer(pf::Layer** layer);

    // ICanvas
    ResultCode AddRefCanvas() override;
    ResultCode ReleaseCanvas() override;
    ResultCode SaveToCache(ICanvasCacheItem* item) override;
    ResultCode LoadFromCache(ICanvasCacheItem* item) override;
    ResultCode PushState() override;
    ResultCode PopState() override;
    ResultCode GetCanvasType(CanvasType* type) override;
    ResultCode GetCanvasSize(DRect* rect) override;
    ResultCode SetCanvasSize(DRect* rect) override;
    ResultCode GetBitDepth(short* depth) override;
    ResultCode SetRotation(short rotation) override;
    ResultCode GetRotation(short* rotation) override;
    ResultCode SetScaling(DRatio ratio) override;
    ResultCode GetScaling(DRatio* ratio) override;
    ResultCode SetClipRect(DRect* rect) override;
    ResultCode GetClipRect(DRect* rect) override;
    ResultCode SetForegroundColor(DRGBValue* colour) override;
    ResultCode GetForegroundColor(DRGBValue* colour) override;
    ResultCode SetBackgroundColor(DRGBValue* colour) override;
    ResultCode GetBackgroundColor(DRGBValue* colour) override;
    ResultCode ReleaseFont() override;
    ResultCode GetPixel(DPoint* at, DRGBValue* colour) override;
    ResultCode GetPixel(int x, int y, DRGBValue* colour) override;
    ResultCode DrawPixel(DPoint* at) override;
    ResultCode DrawPixel(int x, int y) override;
    ResultCode DrawLine(DPoint* from, DPoint* to) override;
    ResultCode DrawLine(int x1, int y1, int x2, int y2) override;
    ResultCode DrawRect(DRect* rect, unsigned short unused) override;
    ResultCode FillRect(DRect* rect, unsigned short unused) override;
    ResultCode CopyRect(ICanvas* source, DRect* sourceRect, DPoint* destination) override;
    ResultCode DrawPolyLine(unsigned short count, DPoint* points) override;
    ResultCode DrawPolygon(unsigned short count, DPoint* points) override;
    ResultCode FillPolygon(unsigned short count, DPoint* points, DFillMode mode) override;
    ResultCode DrawCubicBezierCurve(DPoint* p0, DPoint* p1, DPoint* p2, DPoint* p3) override;
    ResultCode FillGradient(DGradientInfo* gradient) override;
    ResultCode GetHorizontalScanLine(unsigned y, unsigned x, unsigned* count,
                                     DRGBValue* pixels) override;
    ResultCode SetHorizontalScanLine(unsigned y, unsigned x, unsigned count,
                                     DRGBValue* pixels) override;
    ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count, DPoint* at) override;
    ResultCode SetTextAnchorPoint(CanvasTextAnchorPoint anchor) override;
    ResultCode GetTextAnchorPoint(CanvasTextAnchorPoint* anchor) override;
    ResultCode GetCharsInWidth(VString* text, unsigned start, unsigned width,
                               unsigned* count) override;
    ResultCode GetTextCharsBounds(VString* text, unsigned start, unsigned count,
                                  unsigned* width) override;
    ResultCode DrawUCharAt(unsigned short ch, DPoint* at) override;
    ResultCode GetUCharPixWidth(unsigned short ch, unsigned* width) override;
    ResultCode RenderGraphic(DGraphicParams* params) override;
    ResultCode GetGraphicInfo(GraphicsType type, IZuvStream* stream, unsigned* width,
                              unsigned* height, unsigned* depth) override;
    ResultCode SetBrush(unsigned short* style, unsigned short* hatch) override;
    ResultCode GetBrush(unsigned short* style, unsigned short* hatch) override;
    ResultCode SetPen(unsigned short* style, unsigned width, unsigned height) override;
    ResultCode GetPen(unsigned short* style, unsigned* width, unsigned* height) override;
    ResultCode DrawEllipse(DRect* rect) override;
    ResultCode DrawArc(DRect* rect, DPoint* start, DPoint* end) override;
    ResultCode DrawArc(DRect* rect, double start, double end) override;
    ResultCode DrawPie(DRect* rect, DPoint* start, DPoint* end) override;
    ResultCode DrawChord(DRect* rect, DPoint* start, DPoint* end) override;
    ResultCode FillEllipse(DRect* rect) override;
    ResultCode FillPie(DRect* rect, DPoint* start, DPoint* end) override;
    ResultCode DrawPie(DRect* rect, double start, double end) override;
    ResultCode FillPie(DRect* rect, double start, double end) override;
    ResultCode FillChord(DRect* rect, DPoint* start, DPoint* end) override;
    ResultCode SetFont(const DFontSpec& request, bool* exact) override;
    ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) override;
    ResultCode GetCurrentFontProperties(DFontSpec* request, unsigned short* ascent,
                                        unsigned short* descent, unsigned short* height,
                                        bool* scalable) override;
    ResultCode GetCurrentFontPropertiesInTwips(DFontSpec* request, unsigned short* ascent,
                                               unsigned short* descent, unsigned short* height,
                                               bool* scalable) override;
    ResultCode DrawGlyph(unsigned short ch, DPoint* at, unsigned* width) override;
    ResultCode GetGlyphPixWidth(unsigned short ch, unsigned* width) override;
    ResultCode SetFontAndAttributes(unsigned fontIndex, unsigned char unused, bool bold,
                                    bool italic) override;
    ResultCode NativeDrawUChar(unsigned short ch, DPoint* at) override;
    ResultCode NativeGetUCharPixWidth(unsigned short ch, unsigned* width) override;
    ResultCode SetUseGlyphCache(bool use) override;
    ~DCanvasQuartz() override;

    /// The context drawn into now: for an on-screen canvas the current context of the paint in
    /// progress, for an off-screen one the layer's context; null when there is none.
    virtual pf::Context* GetContext();

    /// Draws the image file at `path` upright with its top-left corner at `origin` (the
    /// canvas managers' small icons).
    ResultCode RenderIconResourceUsingFilePath(const char* path, DPoint origin);

protected:
    ResultCode Init();
    ResultCode ReleaseBackingData();
    ResultCode InitializeBackingData(DRect* rect);
    /// Fill and stroke colours from the foreground colour.
    ResultCode SetProperties();
    /// Creates the canvas's own layers of the canvas rectangle's size.
    ResultCode CreateOwnLayers();
    /// Opaque black fill and stroke, character spacing 0.
    void PrepareContext(pf::Context* ctx);
    void UpdateAnchorAdvance();
    /// Takes a reference on `fonts` (may be null) in place of the font manager held so far.
    void HoldFontManager(DFontManagerQuartz* fonts);

    // Shapes (canvas-shapes.cpp).
    /// Start and end points on the ellipse in `rect` for angles in radians.
    void GetArcPoints(DRect* rect, double start, double end, DPoint* startPoint, DPoint* endPoint);
    void GetArcAngles(DRect* rect, DPoint* start, DPoint* end, double* first, double* second);
    ResultCode GetPointsOnArc(DRect* rect, double from, double to, DPoint** points, unsigned* count,
                              bool withCentre);
    ResultCode DrawArcInternal(DRect* rect, DPoint* start, DPoint* end, bool pie, bool fill);
    /// DrawArcInternal between two angles in radians.
    ResultCode DrawArcByAngles(DRect* rect, double start, double end, bool pie, bool fill);
    /// Strokes the points as one path (open or `close`d), or fills them as a closed one.
    ResultCode PaintPolyline(unsigned short count, DPoint* points, bool close, bool fill,
                             DFillMode mode);
    ResultCode FillLinearGradient(DGradientInfo* gradient);
    ResultCode FillCornerGradient(DGradientInfo* gradient);
    /// Paints one hatch cell with the colours of the state current at drawing time.
    static void DrawHatchCell(void* info, pf::Context* cell);

    // Pictures (canvas-picture.cpp).
    ResultCode RenderGraphicUsingCGImage(DGraphicParams* params);
    ResultCode RenderBitmapUsingCGImage(DGraphicParams* params);

    // Stream callbacks through which image decoders read a picture from an IZuvStream (the
    // provider's info pointer).
    static size_t ImageDataProviderGetBytes(void* info, void* buffer, size_t count);
    static int64_t ImageDataProviderSkipForwardBytes(void* info, int64_t count);
    static void ImageDataProviderRewind(void* info);
    static void ImageDataProviderReleaseInfo(void* info);

    int32_t refCount_ = 1;
    CanvasType canvasType_ = kCanvasOnscreen;
    DRect canvasRect_ = {0, 0, 0, 0};
    DGraphicsState* state_ = nullptr;
    /// Saved states; owned.
    DStack<DGraphicsState*> savedStates_;
    pf::Context* layerContext_ = nullptr; // owned by offscreenLayer_
    pf::Layer* offscreenLayer_ = nullptr;
    /// Same size as the off-screen layer: CopyRect from a canvas onto itself goes through it.
    pf::Layer* scratchLayer_ = nullptr;
    DFontManagerQuartz* fontManager_ = nullptr;
    DFontQuartz* currentFont_ = nullptr;
    /// From the given y to the baseline, for the current anchor and font.
    float anchorAdvance_ = 0.0f;
    /// The context's state has been saved once as the unclipped base (see SetClipRect).
    bool baseSaved_ = false;
    pf::Pattern* hatchPattern_ = nullptr; // made on first use
    /// Info pointer: the address of state_, so cells draw with the colours current then.
    pf::PatternCallbacks patternCallbacks_ = {};
    pf::SequentialDataProviderCallbacks providerCallbacks_ = {};
};
