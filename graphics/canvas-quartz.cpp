// The canvas object: initialisation, size, state stack, clipping, colours, rotation and
// scaling. Text is in canvas-text.cpp, shapes and pictures in their own files.
#include "graphics/canvas-quartz.h"

#include <new>

#include "core/vstring.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/font-quartz.h"
#include "platform/context.h"

namespace {

// Passes on the six numbers in their stored order. With the values set by SetScaling, 1, 0, 0, -1,
// 0, 0, the matrix mirrors y and leaves x alone.
pf::Affine TextMatrixOf(const DGraphicsState& s) {
    return {s.textMatrix[0], s.textMatrix[1], s.textMatrix[2],
            s.textMatrix[3], s.textMatrix[4], s.textMatrix[5]};
}

} // namespace

// --- DGraphicsState ----------------------------------------------------------------------------

DGraphicsState::~DGraphicsState() {
    // Each state owns its face name, which is why Copy duplicates the string instead of sharing
    // the pointer.
    delete faceName;
}

// Makes this state a deep copy of the other. The text matrix is not carried over: SetScaling,
// which PopState calls, writes it again from constants.
ResultCode DGraphicsState::Copy(const DGraphicsState& source) {
    // Needed for more than speed: the face name is deleted below before the source's is read,
    // which would destroy it in a copy onto itself.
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
    // Cleared at once, so that a failed allocation or a source without a name does not leave a
    // dangling pointer for the destructor.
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
    if (m_fontManager != nullptr)
        (void)m_fontManager->ReleaseFontManager(); // dropping a reference cannot fail
    if (m_currentFont != nullptr)
        m_currentFont->ReleaseFont();
    delete m_state;
    // States pushed but not popped are still owned by the stack.
    while (m_savedStates.GetCount() > 0)
        delete m_savedStates.Pop();
    // These drop the canvas's own references; a caller that got the layer from GetOffscreenLayer
    // still holds its own. The layer's context is not released separately.
    pf::ReleaseLayer(m_offscreenLayer);
    pf::ReleaseLayer(m_scratchLayer);
    pf::ReleasePattern(m_hatchPattern);
}

ResultCode DCanvasQuartz::AddRefCanvas() {
    ++m_refCount;
    return kResultOk;
}

ResultCode DCanvasQuartz::ReleaseCanvas() {
    // The canvas deletes itself with the last reference, so it must have been made with new, and
    // no member may be touched after this.
    if (--m_refCount == 0)
        delete this;
    return kResultOk;
}

// Gives a context opaque black for fill and stroke and no extra character spacing. When this runs
// before SetClipRect first saves the base state, that base includes these defaults.
void DCanvasQuartz::PrepareContext(pf::Context* ctx) {
    pf::SetFillColor(ctx, 0, 0, 0, 1);
    pf::SetStrokeColor(ctx, 0, 0, 0, 1);
    pf::SetCharacterSpacing(ctx, 0);
}

ResultCode DCanvasQuartz::CreateOwnLayers() {
    // Both layers are made before either is put in place, so if one cannot be made the canvas
    // keeps what it had.
    pf::Layer* layer = pf::CreateLayer(m_canvasRect.width, m_canvasRect.height);
    pf::Layer* scratch = pf::CreateLayer(m_canvasRect.width, m_canvasRect.height);
    if (layer == nullptr || scratch == nullptr) {
        pf::ReleaseLayer(layer);
        pf::ReleaseLayer(scratch);
        return kErrCanvasPlatform;
    }
    ResultCode rc = SetOffscreenLayer(layer);
    pf::ReleaseLayer(layer); // SetOffscreenLayer holds its own retain
    if (rc != kResultOk) {
        pf::ReleaseLayer(scratch);
        return rc;
    }
    // The scratch layer replaces the old one only once the main layer is installed, so the two
    // have the same size.
    pf::ReleaseLayer(m_scratchLayer);
    m_scratchLayer = scratch;
    return kResultOk;
}

ResultCode DCanvasQuartz::Init() {
    // Starts again from a default state; colours, font and pen of an earlier initialisation are
    // lost.
    delete m_state;
    m_state = new (std::nothrow) DGraphicsState;
    if (m_state == nullptr)
        return kErrNoMemory;
    pf::Context* ctx = GetContext();
    // An offscreen canvas without a layer makes its own, provided that its size is known and not
    // empty. The canvas type must be set before Init, because GetContext chooses by it.
    if (ctx == nullptr && m_canvasRect.width != 0 && m_canvasRect.height != 0) {
        OSTX_TRY(CreateOwnLayers());
        ctx = GetContext();
    }
    if (ctx != nullptr)
        PrepareContext(ctx);
    return kResultOk;
}

void DCanvasQuartz::HoldFontManager(DFontManagerQuartz* fonts) {
    // The new one is taken before the old one goes, so that holding the same one again is safe.
    // Taking and dropping references cannot fail.
    if (fonts != nullptr)
        (void)fonts->AddRefFontManager();
    if (m_fontManager != nullptr)
        (void)m_fontManager->ReleaseFontManager();
    // Null leaves the canvas without fonts, and PopState then skips restoring one.
    m_fontManager = fonts;
}

ResultCode DCanvasQuartz::InitAsOnscreenCanvas(const DRect& rect, DFontManagerQuartz* fonts) {
    HoldFontManager(fonts);
    m_canvasType = kCanvasOnscreen;
    // The rectangle is stored after Init on purpose: with a size already set and no current
    // context, Init would create layers, and an onscreen canvas does not draw into them.
    ResultCode rc = Init();
    m_canvasRect = rect;
    // The clip is only recorded here; it reaches a context with the next SetClipRect or PopState.
    if (m_state != nullptr)
        m_state->clipRect = rect;
    return rc;
}

ResultCode DCanvasQuartz::InitAsOffscreenCanvas(pf::Layer* layer, const DRect& rect,
                                                DFontManagerQuartz* fonts) {
    HoldFontManager(fonts);
    m_canvasType = kCanvasOffscreen;
    if (layer != nullptr) {
        // Init comes first so that a state exists when SetOffscreenLayer puts the text matrix into
        // the new context. The layer's own size then becomes the canvas size, and `rect` serves
        // only as the clip.
        OSTX_TRY(Init());
        OSTX_TRY(SetOffscreenLayer(layer));
    } else {
        // Here the order is reversed: Init sizes the new layers from the canvas rectangle.
        // Installing them moves its origin to zero, so {10, 20, 300, 200} becomes {0, 0, 300,
        // 200}.
        m_canvasRect = rect;
        OSTX_TRY(Init());
    }
    // A copy, because SetClipRect takes a pointer to a rectangle that is not const.
    DRect clip = rect;
    return SetClipRect(&clip);
}

ResultCode DCanvasQuartz::SetOffscreenLayer(pf::Layer* layer) {
    // Retained before the old one is released, so that setting the same layer again cannot destroy
    // it in between.
    pf::RetainLayer(layer);
    pf::ReleaseLayer(m_offscreenLayer);
    m_offscreenLayer = layer;
    m_layerContext = pf::GetLayerContext(layer);
    // The base state was saved in the previous context; the next SetClipRect has to save one in
    // this context.
    m_baseSaved = false;
    int width = 0, height = 0;
    pf::GetLayerSize(layer, &width, &height);
    m_canvasRect = {0, 0, width, height};
    if (m_layerContext != nullptr) {
        // Without a state there is no text matrix to apply yet.
        if (m_state != nullptr)
            pf::SetTextMatrix(m_layerContext, TextMatrixOf(*m_state));
        pf::SetTextDrawingModeFill(m_layerContext);
    }
    return kResultOk;
}

// The caller receives a reference of its own and must release it.
ResultCode DCanvasQuartz::GetOffscreenLayer(pf::Layer** layer) {
    if (m_canvasType != kCanvasOffscreen)
        return kErrCanvasNotOffscreen;
    if (layer == nullptr)
        return kErrBadArgument;
    *layer = pf::RetainLayer(m_offscreenLayer);
    return kResultOk;
}

pf::Context* DCanvasQuartz::GetContext() {
    // Onscreen, the context is asked for at each call and can be null or differ from the last one,
    // so it should not be kept between calls. Offscreen, it is the installed layer's context, null
    // while there is no layer.
    return m_canvasType == kCanvasOnscreen ? pf::CurrentContext() : m_layerContext;
}

// --- Size --------------------------------------------------------------------------------------

ResultCode DCanvasQuartz::GetCanvasType(CanvasType* type) {
    if (type == nullptr)
        return kErrBadArgument;
    *type = m_canvasType;
    return kResultOk;
}

ResultCode DCanvasQuartz::GetCanvasSize(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    *rect = m_canvasRect;
    return kResultOk;
}

ResultCode DCanvasQuartz::ReleaseBackingData() {
    // Pushed states do not survive a change of size: a PopState afterwards returns
    // kErrCannotHandle. The current state is kept.
    while (m_savedStates.GetCount() > 0)
        delete m_savedStates.Pop();
    // Cleared before the layer it belongs to is released.
    m_layerContext = nullptr;
    pf::ReleaseLayer(m_offscreenLayer);
    // Set to null so that the destructor or a second call does not release the layer again.
    m_offscreenLayer = nullptr;
    pf::ReleaseLayer(m_scratchLayer);
    m_scratchLayer = nullptr;
    m_baseSaved = false;
    return kResultOk;
}

ResultCode DCanvasQuartz::InitializeBackingData(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    // Stored before the layers are made, because CreateOwnLayers takes their size from it. Unlike
    // Init, this method leaves the current state alone, so colours and pen last through a resize.
    m_canvasRect = *rect;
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
    // The old layers must go first: while their context remained, InitializeBackingData would find
    // one and create nothing. SetClipRect at the end puts the kept colours, pen and brush into the
    // new context.
    OSTX_TRY(ReleaseBackingData());
    OSTX_TRY(InitializeBackingData(rect));
    return SetClipRect(rect);
}

// --- Rotation and scaling ----------------------------------------------------------------------

ResultCode DCanvasQuartz::SetRotation(short rotation) {
    if (m_state == nullptr)
        return kErrBadArgument;
    // Recorded in the state only; the context is not turned.
    m_state->rotation = rotation;
    return kResultOk;
}

ResultCode DCanvasQuartz::GetRotation(short* rotation) {
    if (rotation == nullptr || m_state == nullptr)
        return kErrBadArgument;
    *rotation = m_state->rotation;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetScaling(DRatio ratio) {
    if (m_state == nullptr)
        return kErrBadArgument;
    // Kept even without a context, so GetScaling reports it either way.
    m_state->scaling = ratio;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // Scaling reaches text once, through the size of fonts set afterwards (see
    // SetFontInTwips), so the text matrix keeps only the flip that stands glyphs upright.
    // Scaling it as well would draw glyphs at the square of the ratio while measuring them at
    // the ratio.
    const float m[6] = {1, 0, 0, -1, 0, 0};
    for (int i = 0; i < 6; ++i)
        m_state->textMatrix[i] = m[i];
    pf::SetTextMatrix(ctx, TextMatrixOf(*m_state));
    return kResultOk;
}

ResultCode DCanvasQuartz::GetScaling(DRatio* ratio) {
    if (ratio == nullptr || m_state == nullptr)
        return kErrBadArgument;
    *ratio = m_state->scaling;
    return kResultOk;
}

// --- Clipping and colours ----------------------------------------------------------------------

ResultCode DCanvasQuartz::SetProperties() {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // Callers must have made sure that a state exists. Fill and stroke both take the foreground
    // colour, fully opaque.
    const DRGBValue& c = m_state->foregroundColor;
    pf::SetFillColor(ctx, c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0);
    pf::SetStrokeColor(ctx, c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0);
    return kResultOk;
}

ResultCode DCanvasQuartz::SetClipRect(DRect* rect) {
    if (rect == nullptr || m_state == nullptr)
        return kErrBadArgument;
    m_state->clipRect = *rect;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // The clip replaces the previous one: go back to the unclipped base state saved the first
    // time, then save again and clip.
    if (!m_baseSaved) {
        // On the first call this save and the restore below cancel out. After each call exactly
        // one saved state, the unclipped one, lies beneath the clip, so code that saves in between
        // must restore before the next clip is set.
        pf::SaveGState(ctx);
        m_baseSaved = true;
    }
    pf::RestoreGState(ctx);
    // The colours are set between restore and save, which makes them part of the base that the
    // next call returns to.
    ResultCode rc = SetProperties();
    pf::SaveGState(ctx);
    pf::ClipToRect(ctx, rect->x, rect->y, rect->width, rect->height);
    // Restoring the base dropped the pen and brush too; the state still holds them.
    if (rc == 0) {
        // SetPen takes a pointer to the style, so it gets a local copy rather than the state's own
        // field.
        unsigned short style = m_state->penStyle;
        rc = SetPen(&style, m_state->penWidth, m_state->penHeight);
    }
    if (rc == 0)
        rc = SetBrush(nullptr, nullptr);
    return rc;
}

ResultCode DCanvasQuartz::GetClipRect(DRect* rect) {
    if (rect == nullptr || m_state == nullptr)
        return kErrBadArgument;
    *rect = m_state->clipRect;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetForegroundColor(DRGBValue* colour) {
    if (colour == nullptr || m_state == nullptr)
        return kErrBadArgument;
    DRGBValue& fg = m_state->foregroundColor;
    // Compares red, green and blue but not `extra`. An unchanged colour skips setting pen and
    // brush again.
    if (colour->red == fg.red && colour->green == fg.green && colour->blue == fg.blue)
        return kResultOk;
    fg = *colour;
    // The colour waits in the state until SetClipRect next finds a context.
    if (GetContext() == nullptr)
        return kResultOk;
    unsigned short style = m_state->penStyle;
    // Pen and brush are built from the foreground colour, so both are set again with their stored
    // values.
    OSTX_TRY(SetPen(&style, m_state->penWidth, m_state->penHeight));
    return SetBrush(nullptr, nullptr);
}

ResultCode DCanvasQuartz::GetForegroundColor(DRGBValue* colour) {
    if (colour == nullptr || m_state == nullptr)
        return kErrBadArgument;
    *colour = m_state->foregroundColor;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetBackgroundColor(DRGBValue* colour) {
    if (colour == nullptr || m_state == nullptr)
        return kErrBadArgument;
    m_state->backgroundColor = *colour;
    // Null arguments keep the stored brush style and hatch; the call is made so that the brush
    // takes up the new background.
    return SetBrush(nullptr, nullptr);
}

ResultCode DCanvasQuartz::GetBackgroundColor(DRGBValue* colour) {
    if (colour == nullptr || m_state == nullptr)
        return kErrBadArgument;
    *colour = m_state->backgroundColor;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetTextAnchorPoint(CanvasTextAnchorPoint anchor) {
    if (m_state == nullptr)
        return kErrBadArgument;
    m_state->textAnchor = anchor;
    // Gets no argument, so the anchor must already be in the state.
    UpdateAnchorAdvance();
    return kResultOk;
}

ResultCode DCanvasQuartz::GetTextAnchorPoint(CanvasTextAnchorPoint* anchor) {
    if (anchor == nullptr || m_state == nullptr)
        return kErrBadArgument;
    *anchor = m_state->textAnchor;
    return kResultOk;
}

// --- State stack -------------------------------------------------------------------------------

ResultCode DCanvasQuartz::PushState() {
    if (m_state == nullptr)
        return kErrBadArgument;
    // The copy goes on the stack and the present state stays in use. Nothing is saved in the
    // context, which is why PopState has to apply the settings one by one.
    auto* copy = new (std::nothrow) DGraphicsState;
    if (copy == nullptr)
        return kErrNoMemory;
    ResultCode rc = copy->Copy(*m_state);
    if (rc == 0)
        rc = m_savedStates.Push(copy);
    // If copying or pushing failed the stack does not own the copy, so it is freed here.
    if (rc != 0)
        delete copy;
    return rc;
}

ResultCode DCanvasQuartz::PopState() {
    if (m_savedStates.GetCount() == 0)
        return kErrCannotHandle;
    // The popped state becomes current before it is applied. Should a later step fail, it remains
    // current and the stack is already one shorter.
    DGraphicsState* popped = m_savedStates.Pop();
    delete m_state;
    m_state = popped;

    // Apply it to the context again.
    DRect clip = m_state->clipRect;
    // Comes first because it takes the context back to its base state, which would undo a pen or
    // brush set earlier. It also brings back the foreground colour.
    OSTX_TRY(SetClipRect(&clip));
    // Must precede the font, whose size is worked out with the scaling in force.
    OSTX_TRY(SetScaling(m_state->scaling));
    OSTX_TRY(SetRotation(m_state->rotation));
    DRGBValue bg = m_state->backgroundColor;
    OSTX_TRY(SetBackgroundColor(&bg));
    DRGBValue fg = m_state->foregroundColor;
    OSTX_TRY(SetForegroundColor(&fg));
    unsigned short brush = m_state->brushStyle, hatch = m_state->hatchStyle;
    OSTX_TRY(SetBrush(&brush, &hatch));
    unsigned short pen = m_state->penStyle;
    OSTX_TRY(SetPen(&pen, m_state->penWidth, m_state->penHeight));

    if (m_fontManager == nullptr)
        return kResultOk; // a canvas without fonts has no font to restore
    // Re-apply the font. The state's size and scale are spoilt first so that the request
    // cannot be taken as unchanged.
    DFontSpec request{m_state->faceName, m_state->charSet, m_state->family,         m_state->size,
                      m_state->bold,     m_state->italic,  m_state->horizontalScale};
    m_state->size = 0xFFFFFFFFu;
    m_state->horizontalScale = -1.0f;
    // `request` now holds the old name, and the state gets a separate string, so setting the font
    // can change the state's name without touching the one it reads from.
    m_state->faceName = new (std::nothrow) VString;
    ResultCode rc = kResultOk;
    if (m_state->faceName == nullptr) {
        rc = kErrNoMemory;
    } else if (request.faceName != nullptr) {
        rc = m_state->faceName->Copy(*request.faceName);
    } else {
        rc = m_state->faceName->SetString("", 0, VString::kEncodeWindows1252);
    }
    if (rc == 0) {
        bool exact = false;
        rc = SetFontInTwips(request, &exact);
    }
    // Freed on success and failure alike, and only after SetFontInTwips has read it, since the
    // state no longer points to it.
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
// Like its neighbours here, this returns without writing to its output, so a caller must test the
// result before reading the value.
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
