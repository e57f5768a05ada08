/*
 * Measures and draws text, shapes and pictures through a canvas, and keeps rendered pictures in a
 * cache. Init supplies the base canvas and font manager; InitRenderCanvas adds the canvas for one
 * render. Measuring uses the render canvas if there is one and the base canvas otherwise, while
 * drawing fails without a render canvas. Colours and capitals mode are remembered here and applied
 * when drawing, so the setters come first. DrawGraphic finds or renders an offscreen copy and
 * copies it to the render canvas; unfinished pictures advance through DrawProgressiveGraphics, and
 * failed ones become a crossed box.
 */
#include "wordproc/layout/canvas-manager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/stream.h"
#include "graphics/class-factory.h"
#include "graphics/picture.h"
#include "wordproc/model/model-interfaces.h"

namespace {

// The view's out-of-memory code, which the manager shares (see kErrViewNoMemory).
constexpr ResultCode kErrCanvasManagerNoMemory = 0x07370901;
constexpr DRGBValue kCanvasBlack{0, 0, 0, 0};
constexpr DRGBValue kCanvasWhite{0, 255, 255, 255};
constexpr uint32_t kFontManagerClass = ZuvClassId("fntm");

// a * b / c without overflow in between, for picture proportions.
int32_t Proportion(int64_t a, int64_t b, int64_t c) {
    // A zero divisor gives 0 instead of a division fault. Example: 100 * 40 / 50 is 80.
    return c == 0 ? 0 : int32_t(a * b / c);
}

DRect Intersect(const DRect& a, const DRect& b) {
    // Edges are summed in 64 bits because x + width can pass the int32 range. Example: {-10, 0,
    // 50, 20} and {0, 0, 30, 30} give left 0, right min(40, 30) = 30 and bottom 20, so {0, 0, 30,
    // 20}.
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    // Rectangles that only touch count as apart and give zero width and height.
    if (right <= left || bottom <= top)
        return DRect{int32_t(left), int32_t(top), 0, 0};
    return DRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

} // namespace

DCanvasManager::DCanvasManager() = default;

// A virtual call in a destructor does not reach a derived override; the qualified name makes that
// plain.
DCanvasManager::~DCanvasManager() {
    (void)DCanvasManager::UnInit();
}

ResultCode DCanvasManager::AddRef() {
    ++m_refCount;
    return kResultOk;
}

ResultCode DCanvasManager::Release() {
    // After the delete no member may be touched, so the return value is a constant.
    if (--m_refCount == 0)
        delete this;
    return kResultOk;
}

ResultCode DCanvasManager::Init(ICanvas* canvas) {
    // The font manager is fetched once and kept, so a later Init only swaps the base canvas. If
    // the fetch fails, the canvas held before stays in place.
    if (m_fontManager == nullptr) {
        IZuvClassFactory* factory = GetClassFactory();
        if (factory == nullptr)
            return kErrCanvasManagerNoMemory;
        void* made = nullptr;
        const ResultCode rc = factory->GetInstance(kFontManagerClass, &made);
        if (rc != kResultOk || made == nullptr)
            return kErrCanvasManagerNoMemory;
        m_fontManager = static_cast<IZuvFontManager*>(made);
    }
    // The new canvas gains its reference before the old one loses its own. If the same canvas is
    // passed again, the opposite order could drop its last reference and destroy it. Null is
    // accepted and leaves no base canvas.
    if (canvas != nullptr)
        (void)canvas->AddRefCanvas();
    if (m_baseCanvas != nullptr)
        (void)m_baseCanvas->ReleaseCanvas();
    m_baseCanvas = canvas;
    return kResultOk;
}

// Each pointer is nulled after its release, so a second call, such as the destructor's, finds
// nothing left to release, and Init can set the manager up again.
ResultCode DCanvasManager::UnInit() {
    (void)ClearGraphicCache();
    (void)UnInitRenderCanvas();
    if (m_baseCanvas != nullptr)
        (void)m_baseCanvas->ReleaseCanvas();
    m_baseCanvas = nullptr;
    if (m_fontManager != nullptr)
        (void)m_fontManager->ReleaseFontManager();
    m_fontManager = nullptr;
    return kResultOk;
}

// The manager holds its own reference on the render canvas for the length of the render, so
// a caller that drops its canvas early cannot leave it dangling here.
ResultCode DCanvasManager::InitRenderCanvas(ICanvas* canvas) {
    // As in Init, the reference is taken first so that setting the same canvas again cannot
    // destroy it.
    if (canvas != nullptr)
        (void)canvas->AddRefCanvas();
    if (m_renderCanvas != nullptr)
        (void)m_renderCanvas->ReleaseCanvas();
    m_renderCanvas = canvas;
    return kResultOk;
}

// Afterwards GetActiveCanvas falls back to the base canvas, so text can still be measured, while
// the drawing methods return kErrBadArgument.
ResultCode DCanvasManager::UnInitRenderCanvas() {
    if (m_renderCanvas != nullptr)
        (void)m_renderCanvas->ReleaseCanvas();
    m_renderCanvas = nullptr;
    return kResultOk;
}

// The fore colour stays black afterwards; a caller that wants another colour for later lines or
// boxes has to set it again.
ResultCode DCanvasManager::DrawBlackRect(const DRect& r) {
    m_foreColor = kCanvasBlack;
    return DrawFullRect(r);
}

// Derives the layout metrics from a test font's height and the width of its letter W on the active
// canvas. The member is assigned only at the end, so a failure leaves the earlier metrics in
// force. The test font stays selected and capitals mode ends up off, so callers must set their own
// font before measuring text.
ResultCode DCanvasManager::RunResolutionDiagnostics(int width, int height) {
    VString::EncodeType encoding = VString::kEncodeUTF16LE;
    OSTX_TRY(GetDeviceEncoding(&encoding));
    VString name;
    // The literals start as Windows-1252 and are converted to whatever encoding the derived class
    // reports for the device.
    OSTX_TRY(name.Copy("Times New Roman", VString::kEncodeWindows1252));
    OSTX_TRY(name.Convert(encoding));
    OSTX_TRY(SetFontInfo(name, 2, IZuvFontManager::kWestern, 10, 0, 1.0f));
    int h = 0;
    OSTX_TRY(GetFontHeight(&h, nullptr));
    VString w;
    OSTX_TRY(w.Copy("W", VString::kEncodeWindows1252));
    OSTX_TRY(w.Convert(encoding));
    int wWidth = 0;
    OSTX_TRY(GetCharWidth(&w, 0, &wWidth));
    // A canvas without a font would make every division below meaningless (or undefined).
    if (wWidth <= 0 || h <= 0 || width <= 0)
        return kErrBadArgument;

    ResolutionMetrics m;
    m.lineUnit = 1;
    m.refFontHeight = m.refFontHeight2 = m.refFontHeight3 = h;
    m.markWidth = wWidth / 3;
    // Counts how many W widths fit between the margins. Example: width 600, margin 0 and W width
    // 12 give 50; with a reference width of 10800 the picture scale is 50 * 10800 / (45 * 600) =
    // 20 twips per pixel.
    const int64_t across = (int64_t(width) - 2 * int64_t(m_margin)) / wWidth;
    m.pictureTwipsPerPixel = int32_t(
        std::max<int64_t>(1, across * m_referenceDocumentWidth / (45 * int64_t(width))));
    m.pictureTwipsPerPixel2 = m.pictureTwipsPerPixel;
    // The coarser of the two scales is used. In the example above 10800 / 600 is 18, so the
    // picture scale of 20 wins.
    m.twipsPerPixel = std::max(m.pictureTwipsPerPixel, m_referenceDocumentWidth / width);
    if (m.twipsPerPixel <= 0)
        m.twipsPerPixel = 1;
    // An inch is 1440 twips and the default tab is half an inch: 20 twips per pixel give 72 and 36
    // pixels.
    m.pixelsPerInch = 1440 / m.twipsPerPixel;
    m.defaultTabWidth = 720 / m.twipsPerPixel;
    // The divisor is 1 when at least 20 font heights fit into the height: 480 / 16 is 30 and gives
    // 1, while 300 / 16 is 18 and gives 2.
    m.spacingDivisor = height / h > 19 ? 1 : 2;
    m.wideWidth = 4 * wWidth;
    m.wWidth = wWidth;
    // For a height of 2 or less this is not positive, and GetScaledGraphicDimensions then applies
    // no height limit.
    m.maxPictureHeight = height - 2;
    m.screenMargin = m_margin;
    m.screenWidth = width;
    metrics = m;
    return kResultOk;
}

ResultCode DCanvasManager::SetFontInfo(const VString& name, int32_t kind,
                                       IZuvFontManager::CharacterSet set, unsigned size,
                                       unsigned flags, float scale) {
    // The mode changes before the canvas check, so it follows the new flags even when the call
    // fails. Both flags lead to the same upper-casing in measuring and drawing.
    m_capitalsMode = (flags & (kFontCapitals | kFontSmallCapitals)) != 0;
    ICanvas* canvas = GetActiveCanvas();
    if (canvas == nullptr)
        return kErrBadArgument;
    // The size is this call's own copy, so the scaling does not reach the caller. The diagnostics
    // pass through here too, so their metrics include the scaling.
    OSTX_TRY(AdjustFontSize(&size, m_fontSizeScaling));
    DFontSpec spec{const_cast<VString*>(&name), set, kind, size, (flags & kFontBold) != 0,
                   (flags & kFontItalic) != 0, scale};
    // Whether the match was exact is not reported; the caller sees only the result code.
    bool exact = false;
    return canvas->SetFont(spec, &exact);
}

// The colour is only remembered here. The canvas has one foreground colour, which DrawChars sets
// from this value and the line and box methods set from m_foreColor just before they draw.
ResultCode DCanvasManager::SetTextColor(const DRGBValue& colour) {
    m_textColor = colour;
    return kResultOk;
}

ResultCode DCanvasManager::SetForeColor(const DRGBValue& colour) {
    m_foreColor = colour;
    return kResultOk;
}

// Describes the font now set on the active canvas, so SetFontInfo has to come first. Either output
// may be null.
ResultCode DCanvasManager::GetFontHeight(int* height, int* descent) {
    ICanvas* canvas = GetActiveCanvas();
    if (canvas == nullptr)
        return kErrBadArgument;
    unsigned short a = 0, d = 0, h = 0;
    bool scalable = false;
    OSTX_TRY(canvas->GetCurrentFontProperties(nullptr, &a, &d, &h, &scalable));
    if (height != nullptr)
        *height = h;
    if (descent != nullptr)
        *descent = d;
    return kResultOk;
}

// A font that reports no ascent gets its height minus its descent, but not less than 0: height 20
// and descent 4 give 16.
ResultCode DCanvasManager::GetFontAscent(int* ascent) {
    ICanvas* canvas = GetActiveCanvas();
    if (canvas == nullptr || ascent == nullptr)
        return kErrBadArgument;
    unsigned short a = 0, d = 0, h = 0;
    bool scalable = false;
    OSTX_TRY(canvas->GetCurrentFontProperties(nullptr, &a, &d, &h, &scalable));
    *ascent = a != 0 ? a : std::max(0, int(h) - int(d));
    return kResultOk;
}

// Only the requested range is copied, so the result is indexed from 0 and not from start.
ResultCode DCanvasManager::CapitalsCopy(VString* text, unsigned start, unsigned count,
                                        VString* out) const {
    OSTX_TRY(out->Copy(*text, start, count));
    return m_capitalsMode ? out->ToUpper() : kResultOk;
}

// Capitals are measured on a copy upper-cased exactly as DrawChars upper-cases what it draws,
// so that measured and drawn widths agree beyond ASCII too.
ResultCode DCanvasManager::GetTextWidth(VString* text, unsigned start, unsigned count,
                                        int* width) {
    if (text == nullptr || width == nullptr)
        return kErrBadArgument;
    ICanvas* canvas = GetActiveCanvas();
    if (canvas == nullptr)
        return kErrBadArgument;
    const unsigned length = text->GetNumChars();
    // The check subtracts because start + count could wrap around; testing start first keeps
    // length - start from wrapping too. Example: length 5, start 3 and count 3 fail, since 3 > 2.
    if (start > length || count > length - start)
        return kErrBadArgument;
    *width = 0;
    if (count == 0)
        return kResultOk;
    unsigned w = 0;
    if (!m_capitalsMode) {
        OSTX_TRY(canvas->GetTextCharsBounds(text, start, count, &w));
    } else {
        VString upper;
        OSTX_TRY(CapitalsCopy(text, start, count, &upper));
        OSTX_TRY(canvas->GetTextCharsBounds(&upper, 0, upper.GetNumChars(), &w));
    }
    *width = int(w);
    return kResultOk;
}

// An index at or past the end of the text fails in GetTextWidth's range check, because no
// character is left for a count of 1.
ResultCode DCanvasManager::GetCharWidth(VString* text, unsigned index, int* width) {
    if (text == nullptr || width == nullptr)
        return kErrBadArgument;
    return GetTextWidth(text, index, 1, width);
}

ResultCode DCanvasManager::GetStringWidth(VString* text, int* width) {
    if (text == nullptr || width == nullptr)
        return kErrBadArgument;
    return GetTextWidth(text, 0, text->GetNumChars(), width);
}

ResultCode DCanvasManager::GetGraphicDimensions(GraphicType* g, int maxWidth, int* w, int* h) {
    if (g == nullptr || w == nullptr || h == nullptr)
        return kErrBadArgument;
    // A picture without data takes the size of the placeholder icon, whatever its own width and
    // height say. The drawing methods use this same size, so layout and drawing agree.
    if (g->dataStream != nullptr)
        return GetScaledGraphicDimensions(g->width, g->height, maxWidth, w, h);
    return GetDefaultUnsupportedGraphicIconDimensions(w, h);
}

ResultCode DCanvasManager::GetClippingRegion(DRect* out) {
    if (out == nullptr || m_renderCanvas == nullptr)
        return kErrBadArgument;
    return m_renderCanvas->GetClipRect(out);
}

ResultCode DCanvasManager::SetClippingRegion(const DRect& r) {
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    // The canvas takes a pointer to a non-const rectangle, so it gets a copy; the drawing methods
    // below do the same.
    DRect copy = r;
    return m_renderCanvas->SetClipRect(&copy);
}

ResultCode DCanvasManager::DrawChars(VString* text, unsigned start, unsigned count, int x, int y) {
    if (text == nullptr || m_renderCanvas == nullptr)
        return kErrBadArgument;
    DRGBValue colour = m_textColor;
    OSTX_TRY(m_renderCanvas->SetForegroundColor(&colour));
    DPoint at{x, y};
    if (!m_capitalsMode)
        return m_renderCanvas->DrawCharsAt(text, start, count, &at);
    // Capitals are made on a copy, so the caller's text keeps its own case.
    VString upper;
    OSTX_TRY(upper.Copy(*text));
    OSTX_TRY(upper.ToUpper());
    return m_renderCanvas->DrawCharsAt(&upper, start, count, &at);
}

ResultCode DCanvasManager::DrawLine(const DPoint& a, const DPoint& b) {
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    DRGBValue colour = m_foreColor;
    OSTX_TRY(m_renderCanvas->SetForegroundColor(&colour));
    DPoint from = a, to = b;
    return m_renderCanvas->DrawLine(&from, &to);
}

ResultCode DCanvasManager::DrawFullRect(const DRect& r) {
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    DRGBValue colour = m_foreColor;
    OSTX_TRY(m_renderCanvas->SetForegroundColor(&colour));
    DRect copy = r;
    return m_renderCanvas->FillRect(&copy, 0);
}

ResultCode DCanvasManager::DrawEmptyRect(const DRect& r) {
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    DRGBValue colour = m_foreColor;
    OSTX_TRY(m_renderCanvas->SetForegroundColor(&colour));
    DRect copy = r;
    return m_renderCanvas->DrawRect(&copy, 0);
}

ResultCode DCanvasManager::EraseRect(const DRect& r) {
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    // White is set on the canvas directly and the old colour put back, so neither m_foreColor nor
    // the canvas colour changes for later drawing. The colour is restored even if the fill fails,
    // and the fill's error is the one returned.
    DRGBValue previous{};
    OSTX_TRY(m_renderCanvas->GetForegroundColor(&previous));
    DRGBValue white = kCanvasWhite;
    OSTX_TRY(m_renderCanvas->SetForegroundColor(&white));
    DRect copy = r;
    const ResultCode rc = m_renderCanvas->FillRect(&copy, 0);
    const ResultCode back = m_renderCanvas->SetForegroundColor(&previous);
    return rc != kResultOk ? rc : back;
}

ResultCode DCanvasManager::DrawGraphic(GraphicType* g, const DPoint& at, bool selected,
                                       int maxWidth) {
    if (g == nullptr)
        return kErrBadArgument;
    if (m_renderCanvas == nullptr)
        return kErrBadArgument;
    if (g->dataStream == nullptr)
        return DrawUnsupportedGraphicIcon(g, at, maxWidth);
    CachedGraphicInfo* info = nullptr;
    // A load failure is not passed on: the crossed box is drawn in the picture's place, so one bad
    // picture does not end the render.
    if (LoadGraphic(g, maxWidth, &info, at) != kResultOk || info == nullptr ||
        info->canvas == nullptr)
        return DrawUnsupportedGraphicIcon(g, at, maxWidth);
    // LoadGraphic gives a stepwise picture only its first render call. Until
    // DrawProgressiveGraphics has brought it to 100 percent, the placeholder is drawn.
    if (info->request != nullptr && info->request->stepwise && info->request->percentDone < 100)
        return DrawLoadingGraphicPlaceholder(g, at, maxWidth);
    // A step that failed later has its error in status and percentDone set to 100, so it passes
    // the test above and is caught here.
    if (info->status != kResultOk)
        return DrawUnsupportedGraphicIcon(g, at, maxWidth);

    DRect size{};
    OSTX_TRY(info->canvas->GetCanvasSize(&size));
    DRect source{0, 0, size.width, size.height};
    DPoint to = at;
    // A negative target position is turned into an offset in the source. Example: x = -30 with a
    // width of 100 copies 70 pixels from source x 30 to target x 0.
    if (to.x < 0) {
        source.x = -to.x;
        source.width = std::max(0, size.width + to.x);
        to.x = 0;
    }
    if (to.y < 0) {
        source.y = -to.y;
        source.height = std::max(0, size.height + to.y);
        to.y = 0;
    }
    OSTX_TRY(m_renderCanvas->CopyRect(info->canvas, &source, &to));
    if (selected && invertSelectedPictures && showSelection) {
        DRect limit{};
        OSTX_TRY(m_renderCanvas->GetCanvasSize(&limit));
        // The box starts from the original position, not the shifted one, and is cut to the
        // canvas, because InvertRect does nothing for a rectangle with a negative origin.
        const DRect box = Intersect(DRect{at.x, at.y, size.width, size.height}, limit);
        if (box.width > 0 && box.height > 0)
            OSTX_TRY(InvertRect(m_renderCanvas, box));
    }
    return kResultOk;
}

ResultCode DCanvasManager::DrawProgressiveGraphics(bool* finished, bool* pending) {
    if (finished == nullptr || pending == nullptr)
        return kErrBadArgument;
    *finished = false;
    *pending = false;
    bool stepped = false;
    // Walks from the end of the cache, where the most recently used pictures are, and renders at
    // most one step per call, so a single call stays short. The caller repeats the call while
    // pending is true.
    for (unsigned i = m_cache.GetCount(); i-- > 0;) {
        CachedGraphicInfo* info = nullptr;
        OSTX_TRY(m_cache.GetItem(i, &info));
        if (info == nullptr || info->request == nullptr || !info->request->stepwise)
            continue;
        if (info->request->percentDone < 100 && !stepped) {
            stepped = true;
            const ResultCode rc = info->canvas->RenderGraphic(info->request);
            if (rc != kResultOk) {
                // A failed picture counts as complete, so it is not stepped again, and DrawGraphic
                // shows the crossed box for it.
                info->status = rc;
                info->request->percentDone = 100;
            }
        }
        // Both outputs can be true at once, when one picture is complete and another is not. A
        // completed stepwise picture reports finished on each call for as long as it stays cached.
        if (info->request->percentDone >= 100)
            *finished = true;
        else
            *pending = true;
    }
    return kResultOk;
}

// Matches part of the name, with case: "Wingdings 2" is decorative, "wingdings" is not.
bool DCanvasManager::IsDecorativeFont(const char* name) {
    if (name == nullptr)
        return false;
    for (const char* word : {"Symbol", "Wingding", "Webding", "Dingbat"})
        if (std::strstr(name, word) != nullptr)
            return true;
    return false;
}

ResultCode DCanvasManager::ConvertBulletCharacter(VString* bullet, const VString& fontName,
                                                  bool* converted) {
    if (bullet == nullptr || converted == nullptr)
        return kErrBadArgument;
    *converted = false;
    // Only a bullet of exactly one character is replaced; other text is left alone and still
    // returns success.
    if (bullet->GetNumChars() != 1)
        return kResultOk;
    VString name;
    if (name.Copy(fontName) != kResultOk)
        return kErrCanvasManagerNoMemory;
    // A name that Windows-1252 cannot hold names no symbol font: the bullet stays.
    if (name.Convert(VString::kEncodeWindows1252) != kResultOk)
        return kResultOk;
    const char* narrow = name.GetNarrowStringPointer();
    std::string copy(narrow != nullptr ? narrow : "", name.GetNumBytes());
    if (!IsDecorativeFont(copy.c_str()) || m_fontManager == nullptr)
        return kResultOk;
    DFontSpec spec{&name, IZuvFontManager::kWestern, 4, 10, false, false, 1.0f};
    unsigned index = 0;
    bool exact = false;
    // Only an exact match keeps the bullet. A failed lookup is treated like a missing font and
    // leads to the replacement.
    const ResultCode rc = m_fontManager->MapFont(spec, &index, &exact);
    if (rc == kResultOk && exact)
        return kResultOk; // the font is there: its bullet draws as it is
    // Example: character 0x00A7 in a missing "Wingdings" becomes 0xA4, while the same character in
    // a missing "Symbol" becomes 0x95, the round bullet of Windows-1252.
    const bool section = bullet->GetUCharAt(0) == 0x00A7 && copy.find("Wingding") != std::string::npos;
    const char replacement = char(section ? 0xA4 : 0x95);
    OSTX_TRY(bullet->SetString(&replacement, 1, VString::kEncodeWindows1252));
    *converted = true;
    return kResultOk;
}

ResultCode DCanvasManager::ClearGraphicCache() {
    // Each successful removal shortens the list, so taking index 0 again and again empties it; an
    // error stops the loop with the rest still cached.
    while (m_cache.GetCount() != 0)
        OSTX_TRY(RemoveCachedGraphic(0, nullptr));
    return kResultOk;
}

ResultCode DCanvasManager::CopyResolutionMetrics(DCanvasManager* from) {
    if (from == nullptr)
        return kErrBadArgument;
    metrics = from->metrics;
    return kResultOk;
}

ICanvas* DCanvasManager::GetActiveCanvas() {
    return m_renderCanvas != nullptr ? m_renderCanvas : m_baseCanvas;
}

ResultCode DCanvasManager::GetDefaultUnsupportedGraphicIconDimensions(int* w, int* h) {
    if (w == nullptr || h == nullptr)
        return kErrBadArgument;
    int iw = 0, ih = 0;
    // The placeholder is three icon sizes each way, so a 16 by 16 icon gives 48 by 48.
    OSTX_TRY(GetIconDimensions(kIconUnsupportedObject, &iw, &ih));
    *w = 3 * iw;
    *h = 3 * ih;
    return kResultOk;
}

// Narrows the clip to the part of the picture's box that was already drawable, so the substitute
// drawings cannot spill into an area the caller had clipped away. The caller must put the saved
// region back.
ResultCode DCanvasManager::ClipToGraphic(GraphicType* g, const DPoint& at, int maxWidth, DRect* box,
                                         DRect* saved) {
    int w = 0, h = 0;
    OSTX_TRY(GetGraphicDimensions(g, maxWidth, &w, &h));
    *box = DRect{at.x, at.y, w, h};
    OSTX_TRY(GetClippingRegion(saved));
    return SetClippingRegion(Intersect(*box, *saved));
}

ResultCode DCanvasManager::DrawUnsupportedGraphicIcon(GraphicType* g, const DPoint& at,
                                                      int maxWidth) {
    if (g == nullptr)
        return kErrBadArgument;
    DRect box{}, saved{};
    OSTX_TRY(ClipToGraphic(g, at, maxWidth, &box, &saved));
    m_foreColor = DRGBValue{0, 192, 192, 192};
    ResultCode rc = DrawFullRect(box);
    m_foreColor = kCanvasBlack;
    // The last pixel inside the box is at x + width - 1: x 10 and width 50 give 59, so the
    // diagonals end on the frame.
    const int right = box.x + box.width - 1, bottom = box.y + box.height - 1;
    if (rc == kResultOk)
        rc = DrawLine(DPoint{box.x, box.y}, DPoint{right, bottom});
    if (rc == kResultOk)
        rc = DrawLine(DPoint{right, box.y}, DPoint{box.x, bottom});
    if (rc == kResultOk)
        rc = DrawEmptyRect(box);
    // The clip is restored even after a drawing error, or all later drawing would stay confined to
    // this box. The drawing error takes precedence over a restore error.
    const ResultCode restored = SetClippingRegion(saved);
    return rc != kResultOk ? rc : restored;
}

ResultCode DCanvasManager::DrawLoadingGraphicPlaceholder(GraphicType* g, const DPoint& at,
                                                         int maxWidth) {
    if (g == nullptr)
        return kErrBadArgument;
    DRect box{}, saved{};
    OSTX_TRY(ClipToGraphic(g, at, maxWidth, &box, &saved));
    m_foreColor = DRGBValue{0, 240, 240, 240};
    ResultCode rc = DrawFullRect(box);
    m_foreColor = kCanvasBlack;
    if (rc == kResultOk)
        rc = DrawEmptyRect(box);
    const ResultCode restored = SetClippingRegion(saved);
    return rc != kResultOk ? rc : restored;
}

ResultCode DCanvasManager::GetScaledGraphicDimensions(int wTwips, int hTwips, int maxWidth, int* w,
                                                      int* h) {
    if (w == nullptr || h == nullptr)
        return kErrBadArgument;
    // The floor of 1 prevents a division by zero while the metrics hold no usable scale.
    const int32_t perPixel = std::max(1, metrics.pictureTwipsPerPixel);
    int32_t width = std::max(1, wTwips / perPixel);
    int32_t height = std::max(1, hTwips / perPixel);
    // Example: 3000 by 1500 twips at 15 per pixel is 200 by 100. With maxWidth 100 the height
    // becomes 100 * 100 / 200 = 50. A maxWidth of 0 or less means no limit.
    if (maxWidth > 0 && width > maxWidth) {
        height = Proportion(height, maxWidth, width);
        width = maxWidth;
    }
    // This runs on the already narrowed size, so both limits hold and the proportions survive.
    // Continuing the example, a height limit of 40 turns 100 by 50 into 80 by 40.
    if (metrics.maxPictureHeight > 0 && height > metrics.maxPictureHeight) {
        width = Proportion(width, metrics.maxPictureHeight, height);
        height = metrics.maxPictureHeight;
    }
    *w = std::max(1, width);
    *h = std::max(1, height);
    return kResultOk;
}

ResultCode DCanvasManager::CreateCanvas(ICanvas** out, CanvasType type, const DRect& r,
                                        bool /*flag*/) {
    if (out == nullptr)
        return kErrBadArgument;
    *out = nullptr;
    IZuvClassFactory* factory = GetClassFactory();
    if (factory == nullptr)
        return kErrCanvasManagerNoMemory;
    OSTX_TRY(factory->GetCanvasInstance(out, type, r, factory->GetOffscreenCanvasBitDepth(),
                                        nullptr, nullptr));
    if (*out == nullptr)
        return kErrCanvasManagerNoMemory;
    // If this last step fails, the output already holds the canvas, and the caller has to release
    // it; RenderGraphic does so through FreeCachedGraphic.
    return (*out)->SetTextAnchorPoint(kAnchorTop);
}

// The cache owns the returned entry and the caller only borrows it: a later load may evict and
// free it, so the pointer must not be kept.
ResultCode DCanvasManager::LoadGraphic(GraphicType* g, int maxWidth, CachedGraphicInfo** out,
                                       const DPoint& at) {
    if (g == nullptr || out == nullptr)
        return kErrBadArgument;
    OSTX_TRY(FindCachedGraphic(g, maxWidth, out));
    if (*out != nullptr)
        return kResultOk;
    CachedGraphicInfo* info = nullptr;
    OSTX_TRY(RenderGraphic(g, maxWidth, &info, at));
    const ResultCode rc = CacheGraphic(g, info, maxWidth);
    // The entry did not get into the cache, so nothing else would free it.
    if (rc != kResultOk) {
        (void)FreeCachedGraphic(info);
        return rc;
    }
    *out = info;
    return kResultOk;
}

ResultCode DCanvasManager::RenderGraphic(GraphicType* g, int maxWidth, CachedGraphicInfo** out,
                                         const DPoint& /*at*/) {
    if (g == nullptr || out == nullptr)
        return kErrBadArgument;
    *out = nullptr;
    GraphicsType kind = kGraphicUnknown;
    // The kind is checked before anything is allocated, so an unsupported picture fails with
    // nothing to clean up.
    OSTX_TRY(MapGraphicType(g->graphicKind, &kind));
    int w = 0, h = 0;
    OSTX_TRY(GetGraphicDimensions(g, maxWidth, &w, &h));
    auto* info = new (std::nothrow) CachedGraphicInfo;
    if (info == nullptr)
        return kErrCanvasManagerNoMemory;
    ResultCode rc = CreateCanvas(&info->canvas, kCanvasOffscreen, DRect{0, 0, w, h}, false);
    if (rc == kResultOk) {
        // The rectangle lives on the heap because the request outlives this call, and a stepwise
        // picture is rendered again later. FreeCachedGraphic deletes it with the request.
        auto* dest = new (std::nothrow) DRect{0, 0, w, h};
        info->request = dest == nullptr ? nullptr
                                        : new (std::nothrow) DGraphicParams(
                                              kind, g->dataStream, dest, nullptr, nullptr,
                                              kRenderScaled, false, m_progressivePictures);
        // Without a request nobody owns the rectangle, so it is deleted here. With one, the stream
        // gains a reference that FreeCachedGraphic gives back.
        if (info->request == nullptr) {
            delete dest;
            rc = kErrCanvasManagerNoMemory;
        } else if (g->dataStream != nullptr) {
            (void)g->dataStream->AddRefStream();
        }
    }
    if (rc == kResultOk)
        rc = info->canvas->RenderGraphic(info->request);
    if (rc != kResultOk) {
        (void)FreeCachedGraphic(info);
        return rc;
    }
    *out = info;
    return kResultOk;
}

ResultCode DCanvasManager::MapGraphicType(unsigned kind, GraphicsType* out) const {
    if (out == nullptr)
        return kErrBadArgument;
    // Code 8 is accepted but maps to the unknown type, whereas 0, 7 and anything above 8 fail and
    // leave the output unset.
    switch (kind) {
    case 1: *out = kGraphicPICT; return kResultOk;
    case 2: *out = kGraphicWMF; return kResultOk;
    case 3: *out = kGraphicJPEG; return kResultOk;
    case 4: *out = kGraphicDIB; return kResultOk;
    case 5: *out = kGraphicPNG; return kResultOk;
    case 6: *out = kGraphicEMF; return kResultOk;
    case 8: *out = kGraphicUnknown; return kResultOk;
    default: return kErrCanvasManagerBadPicture;
    }
}

ResultCode DCanvasManager::FindCachedGraphic(GraphicType* g, int maxWidth,
                                             CachedGraphicInfo** out) {
    if (g == nullptr || out == nullptr)
        return kErrBadArgument;
    *out = nullptr;
    int w = 0, h = 0;
    OSTX_TRY(GetGraphicDimensions(g, maxWidth, &w, &h));
    for (unsigned i = 0; i < m_cache.GetCount(); ++i) {
        CachedGraphicInfo* info = nullptr;
        OSTX_TRY(m_cache.GetItem(i, &info));
        // An entry matches only if both the data offset and the pixel size agree. The same picture
        // at another width is therefore rendered and cached separately.
        if (info == nullptr || info->identity != g->dataOffset || info->canvas == nullptr)
            continue;
        DRect size{};
        if (info->canvas->GetCanvasSize(&size) != kResultOk || size.width != w ||
            size.height != h)
            continue;
        // A hit moves to the end of the list, so index 0 is the entry unused for longest, which
        // CacheGraphic evicts first.
        OSTX_TRY(m_cache.DeleteItem(i));
        OSTX_TRY(m_cache.AddItem(info));
        *out = info;
        return kResultOk;
    }
    return kResultOk;
}

ResultCode DCanvasManager::GetGraphicCacheSize(unsigned* bytes) {
    if (bytes == nullptr)
        return kErrBadArgument;
    // Counts 4 bytes per pixel, so 100 by 50 is 20000 bytes. The sum is kept in 64 bits and capped
    // at the largest 32-bit value on output.
    uint64_t total = 0;
    for (unsigned i = 0; i < m_cache.GetCount(); ++i) {
        CachedGraphicInfo* info = nullptr;
        OSTX_TRY(m_cache.GetItem(i, &info));
        DRect size{};
        if (info != nullptr && info->canvas != nullptr &&
            info->canvas->GetCanvasSize(&size) == kResultOk)
            total += uint64_t(std::max(0, size.width)) * uint64_t(std::max(0, size.height)) * 4;
    }
    *bytes = unsigned(std::min<uint64_t>(total, 0xFFFFFFFFu));
    return kResultOk;
}

ResultCode DCanvasManager::CacheGraphic(GraphicType* g, CachedGraphicInfo* info, int maxWidth) {
    if (g == nullptr || info == nullptr)
        return kErrBadArgument;
    int w = 0, h = 0;
    OSTX_TRY(GetGraphicDimensions(g, maxWidth, &w, &h));
    const uint64_t needed = uint64_t(w) * uint64_t(h) * 4;
    unsigned held = 0;
    OSTX_TRY(GetGraphicCacheSize(&held));
    uint64_t bytes = held;
    // Evicts from the front until the new picture fits. Example: with 900 bytes held, 300 needed
    // and a capacity of 1000, evicting a 10 by 10 picture frees 400, and 500 + 300 fits. A picture
    // larger than the whole capacity empties the cache and is still added.
    while (m_cache.GetCount() != 0 && bytes + needed > m_cacheCapacity) {
        DRect size{0, 0, 0, 0};
        OSTX_TRY(RemoveCachedGraphic(0, &size));
        const uint64_t freed = uint64_t(std::max(0, size.width)) * uint64_t(std::max(0, size.height)) * 4;
        bytes = freed > bytes ? 0 : bytes - freed;
    }
    // This is the key that FindCachedGraphic compares, so it must be set before the entry can be
    // found again.
    info->identity = g->dataOffset;
    return m_cache.AddItem(info);
}

ResultCode DCanvasManager::RemoveCachedGraphic(int index, DRect* size) {
    if (index < 0 || unsigned(index) >= m_cache.GetCount())
        return kErrBadArgument;
    CachedGraphicInfo* info = nullptr;
    OSTX_TRY(m_cache.GetItem(unsigned(index), &info));
    // The size has to be read before the canvas is released; CacheGraphic uses it to work out how
    // much was freed.
    if (size != nullptr && info != nullptr && info->canvas != nullptr)
        OSTX_TRY(info->canvas->GetCanvasSize(size));
    OSTX_TRY(m_cache.DeleteItem(unsigned(index)));
    return FreeCachedGraphic(info);
}

// Also takes entries that RenderGraphic left half built, which is why the request and the canvas
// are each checked for null.
ResultCode DCanvasManager::FreeCachedGraphic(CachedGraphicInfo* info) {
    if (info == nullptr)
        return kResultOk;
    if (info->request != nullptr) {
        if (info->request->stepwise && info->request->percentDone < 100 &&
            info->canvas != nullptr) {
            // An unfinished stepwise picture gets one last render call with stop set, while its
            // stream, rectangles and canvas still exist. It must therefore come before the
            // releases below.
            info->request->stop = true;
            (void)info->canvas->RenderGraphic(info->request);
        }
        if (info->request->stream != nullptr)
            (void)info->request->stream->ReleaseStream();
        delete info->request->destRect;
        delete info->request->srcRect;
        delete info->request->transparentColor;
        delete info->request;
    }
    if (info->canvas != nullptr)
        (void)info->canvas->ReleaseCanvas();
    delete info;
    return kResultOk;
}

ResultCode DCanvasManager::InvertRect(ICanvas* canvas, const DRect& r) {
    if (canvas == nullptr)
        return kErrBadArgument;
    // A negative origin would turn into a huge value in the unsigned casts below, so such
    // rectangles are left alone, as are empty ones.
    if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0)
        return kResultOk;
    std::unique_ptr<DRGBValue[]> row(new (std::nothrow) DRGBValue[size_t(r.width)]);
    if (!row)
        return kErrCanvasManagerNoMemory;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        // The count goes in as the wanted width and may come back changed, so only the pixels
        // reported are inverted and written.
        unsigned count = unsigned(r.width);
        OSTX_TRY(canvas->GetHorizontalScanLine(unsigned(y), unsigned(r.x), &count, row.get()));
        for (unsigned i = 0; i < count; ++i) {
            // Each colour byte becomes 255 minus itself, so 10 turns into 245, and inverting the
            // same area twice restores it.
            row[i].red = uint8_t(~row[i].red);
            row[i].green = uint8_t(~row[i].green);
            row[i].blue = uint8_t(~row[i].blue);
        }
        OSTX_TRY(canvas->SetHorizontalScanLine(unsigned(y), unsigned(r.x), count, row.get()));
    }
    return kResultOk;
}

ResultCode DCanvasManager::AdjustFontSize(unsigned* size, bool apply) {
    if (size == nullptr)
        return kErrBadArgument;
    // The result is cut to a whole number: size 10 at scale 1.25 is 12.5 and becomes 12.
    if (apply)
        *size = unsigned(double(*size) * m_fontScale);
    return kResultOk;
}
