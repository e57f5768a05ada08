// The canvas object: initialisation, size, state stack, clipping, colours, rotation and
// scaling. Text is in canvas-text.cpp, shapes and pictures in their own files.
#include "graphics/canvas-quartz.h"

#include <new>

#include "core/vstring.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/font-quartz.h"

namespace {

pf::Affine TextMatrixOf(const DGraphicsState& s) {
    return {s.textMatrix[0], s.textMatrix[1], s.textMatrix[2],
            s.textMatrix[3], s.textMatrix[4], s.textMatrix[5]};
}

} // namespace

// --- DGraphicsState ----------------------------------------------------------------------------

DGraphicsState::~DGraphicsState() {
    delete faceName;
}

ResultCode DGraphicsState::Copy(const DGraphicsState& source) {
    if (&source == this)
        return kResultOk;
    textAnchor = source.textAnchor;
    rotation = source.rotation;
    scaling = source.scaling;
    clipRect = source.clipRect;
    charSet = source.charSet;
    family = source.family;
    size = source.size;
    bold = source.bold;
    italic = source.italic;
    horizontalScale = source.horizontalScale;
    brushStyle = source.brushStyle;
    hatchStyle = source.hatchStyle;
    penStyle = source.penStyle;
    penWidth = source.penWidth;
    penHeight = source.penHeight;
    backgroundColor = source.backgroundColor;
    foregroundColor = source.foregroundColor;
    delete faceName;
    faceName = nullptr;
    if (source.faceName != nullptr) {
        faceName = new (std::nothrow) VString;
        if (faceName == nullptr || faceName->Copy(*source.faceName) != 0)
            return kErrCanvasPlatform;
    }
    return kResultOk;
}

// --- Life cycle --------------------------------------------------------------------------------

DCanvasQuartz::DCanvasQuartz() = default;

DCanvasQuartz::~DCanvasQuartz() {
    if (fontManager_ != nullptr)
        fontManager_->ReleaseFontManager();
    if (currentFont_ != nullptr)
        currentFont_->ReleaseFont();
    delete state_;
    while (savedStates_.GetCount() > 0)
        delete savedStates_.Pop();
    pf::ReleaseLayer(offscreenLayer_);
    pf::ReleaseLayer(scratchLayer_);
    pf::ReleasePattern(hatchPattern_);
}

ResultCode DCanvasQuartz::AddRefCanvas() {
    ++refCount_;
    return kResultOk;
}

ResultCode DCanvasQuartz::ReleaseCanvas() {
    if (--refCount_ == 0)
        delete this;
    return kResultOk;
}

void DCanvasQuartz::PrepareContext(pf::Context* ctx) {
    pf::SetFillColor(ctx, 0, 0, 0, 1);
    pf::SetStrokeColor(ctx, 0, 0, 0, 1);
    pf::SetCharacterSpacing(ctx, 0);
}

ResultCode DCanvasQuartz::CreateOwnLayers() {
    pf::Layer* layer = pf::CreateLayer(canvasRect_.width, canvasRect_.height);
    pf::Layer* scratch = pf::CreateLayer(canvasRect_.width, canvasRect_.height);
    if (layer == nullptr || scratch == nullptr) {
        pf::ReleaseLayer(layer);
        pf::ReleaseLayer(scratch);
        return kErrCanvasPlatform;
    }
    SetOffscreenLayer(layer);
    pf::ReleaseLayer(layer); // SetOffscreenLayer holds its own retain
    pf::ReleaseLayer(scratchLayer_);
    scratchLayer_ = scratch;
    return kResultOk;
}

ResultCode DCanvasQuartz::Init() {
    delete state_;
    state_ = new (std::nothrow) DGraphicsState;
    if (state_ == nullptr)
        return kErrNoMemory;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr && canvasRect_.width != 0 && canvasRect_.height != 0) {
        OSTX_TRY(CreateOwnLayers());
        ctx = GetContext();
    }
    if (ctx != nullptr)
        PrepareContext(ctx);
    patternCallbacks_ = {0, &DCanvasQuartz::DrawHatchCell, nullptr};
    providerCallbacks_ = {0, &DCanvasQuartz::ImageDataProviderGetBytes,
                          &DCanvasQuartz::ImageDataProviderSkipForwardBytes,
                          &DCanvasQuartz::ImageDataProviderRewind,
                          &DCanvasQuartz::ImageDataProviderReleaseInfo};
    return kResultOk;
}

void DCanvasQuartz::HoldFontManager(DFontManagerQuartz* fonts) {
    // The new one is taken before the old one goes, so that holding the same one again is safe.
    if (fonts != nullptr)
        fonts->AddRefFontManager();
    if (fontManager_ != nullptr)
        fontManager_->ReleaseFontManager();
    fontManager_ = fonts;
}

ResultCode DCanvasQuartz::InitAsOnscreenCanvas(const DRect& rect, DFontManagerQuartz* fonts) {
    HoldFontManager(fonts);
    canvasType_ = kCanvasOnscreen;
    ResultCode rc = Init();
    canvasRect_ = rect;
    if (state_ != nullptr)
        state_->clipRect = rect;
    return rc;
}

ResultCode DCanvasQuartz::InitAsOffscreenCanvas(pf::Layer* layer, const DRect& rect,
                                                DFontManagerQuartz* fonts) {
    HoldFontManager(fonts);
    canvasType_ = kCanvasOffscreen;
    if (layer != nullptr) {
        OSTX_TRY(Init());
        SetOffscreenLayer(layer);
    } else {
        canvasRect_ = rect;
        OSTX_TRY(Init());
    }
    DRect clip = rect;
    return SetClipRect(&clip);
}

ResultCode DCanvasQuartz::SetOffscreenLayer(pf::Layer* layer) {
    pf::RetainLayer(layer);
    pf::ReleaseLayer(offscreenLayer_);
    offscreenLayer_ = layer;
    layerContext_ = pf::GetLayerContext(layer);
    baseSaved_ = false;
    int width = 0, height = 0;
    pf::GetLayerSize(layer, &width, &height);
    canvasRect_ = {0, 0, width, height};
    if (layerContext_ != nullptr) {
        if (state_ != nullptr)
            pf::SetTextMatrix(layerContext_, TextMatrixOf(*state_));
        pf::SetTextDrawingModeFill(layerContext_);
    }
    return kResultOk;
}

ResultCode DCanvasQuartz::GetOffscreenLayer(pf::Layer** layer) {
    if (canvasType_ != kCanvasOffscreen)
        return kErrCanvasNotOffscreen;
    if (layer == nullptr)
        return kErrBadArgument;
    *layer = pf::RetainLayer(offscreenLayer_);
    return kResultOk;
}

pf::Context* DCanvasQuartz::GetContext() {
    return canvasType_ == kCanvasOnscreen ? pf::CurrentContext() : layerContext_;
}

// --- Size --------------------------------------------------------------------------------------

ResultCode DCanvasQuartz::GetCanvasType(CanvasType* type) {
    if (type == nullptr)
        return kErrBadArgument;
    *type = canvasType_;
    return kResultOk;
}

ResultCode DCanvasQuartz::GetCanvasSize(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    *rect = canvasRect_;
    return kResultOk;
}

ResultCode DCanvasQuartz::ReleaseBackingData() {
    while (savedStates_.GetCount() > 0)
        delete savedStates_.Pop();
    layerContext_ = nullptr;
    pf::ReleaseLayer(offscreenLayer_);
    offscreenLayer_ = nullptr;
    pf::ReleaseLayer(scratchLayer_);
    scratchLayer_ = nullptr;
    baseSaved_ = false;
    return kResultOk;
}

ResultCode DCanvasQuartz::InitializeBackingData(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    canvasRect_ = *rect;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr && rect->width != 0 && rect->height != 0) {
        OSTX_TRY(CreateOwnLayers());
        ctx = GetContext();
    }
    if (ctx != nullptr)
        PrepareContext(ctx);
    return kResultOk;
}

ResultCode DCanvasQuartz::SetCanvasSize(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    OSTX_TRY(ReleaseBackingData());
    OSTX_TRY(InitializeBackingData(rect));
    return SetClipRect(rect);
}

// --- Rotation and scaling ----------------------------------------------------------------------

ResultCode DCanvasQuartz::SetRotation(short rotation) {
    if (state_ == nullptr)
        return kErrBadArgument;
    state_->rotation = rotation;
    return kResultOk;
}

ResultCode DCanvasQuartz::GetRotation(short* rotation) {
    if (rotation == nullptr || state_ == nullptr)
        return kErrBadArgument;
    *rotation = state_->rotation;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetScaling(DRatio ratio) {
    if (state_ == nullptr)
        return kErrBadArgument;
    state_->scaling = ratio;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // Scaling reaches text once, through the size of fonts set afterwards (see
    // SetFontInTwips), so the text matrix keeps only the flip that stands glyphs upright.
    // Scaling it as well would draw glyphs at the square of the ratio while measuring them at
    // the ratio.
    const float m[6] = {1, 0, 0, -1, 0, 0};
    for (int i = 0; i < 6; ++i)
        state_->textMatrix[i] = m[i];
    pf::SetTextMatrix(ctx, TextMatrixOf(*state_));
    return kResultOk;
}

ResultCode DCanvasQuartz::GetScaling(DRatio* ratio) {
    if (ratio == nullptr || state_ == nullptr)
        return kErrBadArgument;
    *ratio = state_->scaling;
    return kResultOk;
}

// --- Clipping and colours ----------------------------------------------------------------------

ResultCode DCanvasQuartz::SetProperties() {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    const DRGBValue& c = state_->foregroundColor;
    pf::SetFillColor(ctx, c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0);
    pf::SetStrokeColor(ctx, c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0);
    return kResultOk;
}

ResultCode DCanvasQuartz::SetClipRect(DRect* rect) {
    if (rect == nullptr || state_ == nullptr)
        return kErrBadArgument;
    state_->clipRect = *rect;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // The clip replaces the previous one: go back to the unclipped base state saved the first
    // time, then save again and clip.
    if (!baseSaved_) {
        pf::SaveGState(ctx);
        baseSaved_ = true;
    }
    pf::RestoreGState(ctx);
    ResultCode rc = SetProperties();
    pf::SaveGState(ctx);
    pf::ClipToRect(ctx, rect->x, rect->y, rect->width, rect->height);
    // Restoring the base dropped the pen and brush too; the state still holds them.
    if (rc == 0) {
        unsigned short style = state_->penStyle;
        rc = SetPen(&style, state_->penWidth, state_->penHeight);
    }
    if (rc == 0)
        rc = SetBrush(nullptr, nullptr);
    return rc;
}

ResultCode DCanvasQuartz::GetClipRect(DRect* rect) {
    if (rect == nullptr || state_ == nullptr)
        return kErrBadArgument;
    *rect = state_->clipRect;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetForegroundColor(DRGBValue* colour) {
    if (colour == nullptr || state_ == nullptr)
        return kErrBadArgument;
    DRGBValue& fg = state_->foregroundColor;
    if (colour->red == fg.red && colour->green == fg.green && colour->blue == fg.blue)
        return kResultOk;
    fg = *colour;
    if (GetContext() == nullptr)
        return kResultOk;
    unsigned short style = state_->penStyle;
    OSTX_TRY(SetPen(&style, state_->penWidth, state_->penHeight));
    return SetBrush(nullptr, nullptr);
}

ResultCode DCanvasQuartz::GetForegroundColor(DRGBValue* colour) {
    if (colour == nullptr || state_ == nullptr)
        return kErrBadArgument;
    *colour = state_->foregroundColor;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetBackgroundColor(DRGBValue* colour) {
    if (colour == nullptr || state_ == nullptr)
        return kErrBadArgument;
    state_->backgroundColor = *colour;
    return SetBrush(nullptr, nullptr);
}

ResultCode DCanvasQuartz::GetBackgroundColor(DRGBValue* colour) {
    if (colour == nullptr || state_ == nullptr)
        return kErrBadArgument;
    *colour = state_->backgroundColor;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetTextAnchorPoint(CanvasTextAnchorPoint anchor) {
    if (state_ == nullptr)
        return kErrBadArgument;
    state_->textAnchor = anchor;
    UpdateAnchorAdvance();
    return kResultOk;
}

ResultCode DCanvasQuartz::GetTextAnchorPoint(CanvasTextAnchorPoint* anchor) {
    if (anchor == nullptr || state_ == nullptr)
        return kErrBadArgument;
    *anchor = state_->textAnchor;
    return kResultOk;
}

// --- State stack -------------------------------------------------------------------------------

ResultCode DCanvasQuartz::PushState() {
    if (state_ == nullptr)
        return kErrBadArgument;
    auto* copy = new (std::nothrow) DGraphicsState;
    if (copy == nullptr)
        return kErrNoMemory;
    ResultCode rc = copy->Copy(*state_);
    if (rc == 0)
        rc = savedStates_.Push(copy);
    if (rc != 0)
        delete copy;
    return rc;
}

ResultCode DCanvasQuartz::PopState() {
    if (savedStates_.GetCount() == 0)
        return kErrCannotHandle;
    DGraphicsState* popped = savedStates_.Pop();
    delete state_;
    state_ = popped;

    // Apply it to the context again.
    DRect clip = state_->clipRect;
    OSTX_TRY(SetClipRect(&clip));
    OSTX_TRY(SetScaling(state_->scaling));
    OSTX_TRY(SetRotation(state_->rotation));
    DRGBValue bg = state_->backgroundColor;
    OSTX_TRY(SetBackgroundColor(&bg));
    DRGBValue fg = state_->foregroundColor;
    OSTX_TRY(SetForegroundColor(&fg));
    unsigned short brush = state_->brushStyle, hatch = state_->hatchStyle;
    OSTX_TRY(SetBrush(&brush, &hatch));
    unsigned short pen = state_->penStyle;
    OSTX_TRY(SetPen(&pen, state_->penWidth, state_->penHeight));

    if (fontManager_ == nullptr)
        return kResultOk; // a canvas without fonts has no font to restore
    // Re-apply the font. The state's size and scale are spoilt first so that the request
    // cannot be taken as unchanged.
    DFontSpec request{state_->faceName, state_->charSet, state_->family,         state_->size,
                      state_->bold,     state_->italic,  state_->horizontalScale};
    state_->size = 0xFFFFFFFFu;
    state_->horizontalScale = -1.0f;
    state_->faceName = new (std::nothrow) VString;
    ResultCode rc = kResultOk;
    if (state_->faceName == nullptr) {
        rc = kErrNoMemory;
    } else if (request.faceName != nullptr) {
        rc = state_->faceName->Copy(*request.faceName);
    } else {
        rc = state_->faceName->SetString("", 0, VString::kEncodeWindows1252);
    }
    if (rc == 0) {
        bool exact = false;
        rc = SetFontInTwips(request, &exact);
    }
    delete request.faceName;
    return rc;
}

// --- Not implemented on this platform ----------------------------------------------------------

ResultCode DCanvasQuartz::SaveToCache(ICanvasCacheItem*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::LoadFromCache(ICanvasCacheItem*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::GetBitDepth(short*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::GetPixel(DPoint*, DRGBValue*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::GetPixel(int, int, DRGBValue*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::DrawPixel(DPoint*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::DrawPixel(int, int) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::GetHorizontalScanLine(unsigned, unsigned, unsigned*, DRGBValue*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::SetHorizontalScanLine(unsigned, unsigned, unsigned, DRGBValue*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::NativeDrawUChar(unsigned short, DPoint*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::NativeGetUCharPixWidth(unsigned short, unsigned*) {
    return kErrCanvasNotImplemented;
}
ResultCode DCanvasQuartz::SetUseGlyphCache(bool) {
    return kErrCanvasNotImplemented;
}
