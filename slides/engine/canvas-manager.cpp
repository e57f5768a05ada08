/*
 * Draws text, lines, rectangles and the notes icon on Quartz canvases, and works out the pixel
 * metrics for a view. Init supplies the resources, canvas and font manager and has to come first,
 * since fonts cannot be set or measured without a canvas. Text and fore colours are held here and
 * pushed to a canvas just before it draws. Drawing on the window is skipped, with success
 * reported, unless painting is on; the offscreen canvas has no such condition. Canvases and the
 * font manager are reference counted, and those handed out carry a reference for the caller.
 */
#include "slides/engine/canvas-manager.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/stream-pointer.h"
#include "core/vfile.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace Brommel_Ostrane_Stagewell {

namespace canvas_manager {

constexpr DRGBValue kBlack = {0, 0, 0, 0};
constexpr DRGBValue kWhite = {0, 255, 255, 255};
constexpr DRGBValue kSelectionFill = {0, 113, 125, 167};
constexpr DRGBValue kDefaultSelection = {0, 204, 221, 237};
constexpr DRect kDefaultScreen = {0, 0, 1024, 768};

// Shared by the whole process, so bounds set once hold for every manager.
bool g_screenSet = false;
DRect g_screen = kDefaultScreen;

/// "WIDTHxHEIGHT" with each side 1 to kPptReferenceTwips; false for anything else.
bool ParseScreenSize(const char* text, DRect* out) {
    if (!text)
        return false;
    char* end = nullptr;
    long width = std::strtol(text, &end, 10);
    // strtol leaves end at the first character it did not use, which is the x in "800x600". If end
    // has not moved, there was no number.
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* rest = end + 1;
    long height = std::strtol(rest, &end, 10);
    // Insisting on the terminator turns down trailing text such as "800x600px".
    if (end == rest || *end != '\0')
        return false;
    if (width < 1 || height < 1 || width > kPptReferenceTwips || height > kPptReferenceTwips)
        return false;
    *out = DRect{0, 0, int32_t(width), int32_t(height)};
    return true;
}

/// The whole file; the first failure of opening, reading or closing it.
ResultCode ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
    VFile file;
    OSTX_TRY(file.Init(path));
    OSTX_TRY(file.Open(VFile::kRead));
    unsigned size = 0;
    // From here errors are held in rc instead of returned, because the open file still has to be
    // closed.
    ResultCode rc = file.GetFileSize(&size);
    // The icon is a few kilobytes; anything large is not it.
    if (rc == kResultOk && size > (1u << 20))
        rc = kErrCannotHandle;
    if (rc == kResultOk) {
        bytes->resize(size);
        if (size)
            rc = file.Read(size, bytes->data());
    }
    ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

} // namespace canvas_manager

// --- Base --------------------------------------------------------------------------------------

ResultCode DCanvasManager::DrawBlackRect(DrawWindowType window, const DRect& rect) {
    // Goes through SetForeColor, so black remains the fore colour for later lines and rectangles.
    OSTX_TRY(SetForeColor(canvas_manager::kBlack));
    return DrawFullRect(window, rect);
}

ResultCode DCanvasManager::SetDpi(uint32_t) {
    return kResultOk;
}

ResultCode DCanvasManager::RunResolutionDiagnostics(int32_t width, int32_t height, int32_t twips,
                                                    int32_t margin) {
    // A view of no width has no pixels to spread the reference width over.
    if (width <= 0)
        return kErrBadArgument;
    VString::EncodeType encoding = VString::kEncodeUTF16LE;
    OSTX_TRY(GetDeviceEncoding(&encoding));
    // The height and width read below belong to this 10 point font, so it must be selected first.
    // It stays selected afterwards.
    OSTX_TRY(SetFontInfo(2, 1, 10, 0, false));
    int32_t lineHeight = 0;
    OSTX_TRY(GetFontHeight(&lineHeight, nullptr));
    VString w;
    OSTX_TRY(w.Copy("W", VString::kEncodeUTF8));
    OSTX_TRY(w.Convert(encoding));
    int32_t wWidth = 0;
    OSTX_TRY(GetCharWidth(&w, 0, &wWidth));

    // Every divisor below is kept at 1 or more: a font that measures nothing, or a view wider
    // than the reference width in twips, would otherwise divide by zero.
    const int64_t h = lineHeight > 0 ? lineHeight : 1;
    const int64_t wDiv = wWidth > 0 ? wWidth : 1;
    // With 20480 twips over 1024 pixels this is 20, which makes inchWidth 1440 / 20 = 72 and
    // tabInterval 720 / 20 = 36.
    int64_t twipsPerPixel = int64_t(twips) / width;
    if (twipsPerPixel < 1)
        twipsPerPixel = 1;

    // Nothing is stored until the measurements above have succeeded, so a failure leaves the
    // previous metrics in place.
    PptResolutionMetrics m;
    m.unit = 1;
    m.lineHeight = lineHeight;
    m.reserved1 = 0;
    m.reserved2 = 0;
    m.lineHeight2 = lineHeight;
    m.indentUnit = wWidth / 3;
    // Counts the whole Ws that fit between the margins, then scales. For width 1024, margin 1, a W
    // of 10 and 20480 twips: 1022 / 10 = 102, then 102 * 20480 / 46080 = 45.
    m.lineFigure =
        int32_t(((int64_t(width) - 2 * int64_t(margin)) / wDiv) * twips / (int64_t(width) * 45));
    m.twipsPerPixel = int32_t(twipsPerPixel);
    m.inchWidth = int32_t(1440 / twipsPerPixel);
    m.tabInterval = int32_t(720 / twipsPerPixel);
    // Fewer than 20 lines in the view doubles the spacing: a height of 768 holds 19 lines of 40
    // pixels, giving 2, but 20 lines of 38, giving 1.
    m.spacing = int64_t(height) / h < 20 ? 2 : 1;
    m.wideWidth = 4 * wWidth;
    m.wWidth = wWidth;
    m.margin = margin;
    m.viewWidth = width;
    m_metrics = m;
    return kResultOk;
}

// --- Notes icon --------------------------------------------------------------------------------

ResultCode DPptIconImage::Load(const std::string& path) {
    std::vector<uint8_t> bytes;
    OSTX_TRY(canvas_manager::ReadFileBytes(path.c_str(), &bytes));
    // ReadFileBytes accepts an empty file, so it has to be caught here.
    if (bytes.empty())
        return kErrCanvasPlatform;
    DPointerStream stream;
    OSTX_TRY(stream.Init(bytes.data(), unsigned(bytes.size())));
    // The picture decoders answer through a canvas; a bare one needs no drawing surface.
    auto* probe = new (std::nothrow) DCanvasQuartz;
    if (!probe)
        return kErrNoMemory;
    unsigned width = 0, height = 0, depth = 0;
    ResultCode rc = probe->GetGraphicInfo(kGraphicPNG, &stream, &width, &height, &depth);
    (void)probe->ReleaseCanvas();
    // Checked after the release, so the probe is given back on failure too.
    OSTX_TRY(rc);
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF)
        return kErrCanvasPlatform;
    // The members change after the last check, so a failed load leaves the image as it was.
    m_path = path;
    m_width = int32_t(width);
    m_height = int32_t(height);
    m_loaded = true;
    return kResultOk;
}

// --- Platform class ----------------------------------------------------------------------------

DCanvasManagerCocoaTouch::~DCanvasManagerCocoaTouch() {
    // The canvases were set up with the font manager, so they go before it.
    ReleaseCanvasObjects();
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
    m_fonts = nullptr;
}

// Keeps the size and discards the origin. A side of zero or less withdraws the earlier setting.
void DCanvasManagerCocoaTouch::SetScreenBounds(const DRect& bounds) {
    if (bounds.width <= 0 || bounds.height <= 0) {
        canvas_manager::g_screenSet = false;
        canvas_manager::g_screen = canvas_manager::kDefaultScreen;
        return;
    }
    canvas_manager::g_screenSet = true;
    canvas_manager::g_screen = DRect{0, 0, bounds.width, bounds.height};
}

// Explicit bounds win, then OSTX_SCREEN_SIZE, then the default. The variable is read again on each
// call until bounds are set, and a malformed value counts as none.
DRect DCanvasManagerCocoaTouch::GetScreenBounds() {
    if (canvas_manager::g_screenSet)
        return canvas_manager::g_screen;
    DRect fromEnvironment;
    if (canvas_manager::ParseScreenSize(std::getenv("OSTX_SCREEN_SIZE"), &fromEnvironment))
        return fromEnvironment;
    return canvas_manager::kDefaultScreen;
}

// No reference is taken on resources, so it must outlive its use here. The members are set before
// the canvas is initialised, so they stay set if that last step fails.
ResultCode DCanvasManagerCocoaTouch::Init(DResourceManagerCocoaTouch* resources,
                                          DCanvasQuartz* canvas, DFontManagerQuartz* fonts,
                                          const DRect& window, const DRect& offscreen) {
    if (!resources || !canvas || !fonts)
        return kErrBadArgument;
    m_resources = resources;
    // The new reference is taken before the old one goes: initialising again with the same
    // font manager or canvas must not free it on the way.
    (void)fonts->AddRefFontManager();
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
    m_fonts = fonts;
    m_offscreenWidth = offscreen.width;
    m_offscreenHeight = offscreen.height;
    m_windowRect = window;
    (void)canvas->AddRefCanvas();
    (void)canvas->AddRefCanvas();
    ReleaseCanvasObjects();
    // One canvas fills both roles at first, hence the two references taken above;
    // ReleaseCanvasObjects gives back one for each role.
    m_onscreen = canvas;
    m_offscreen = canvas;
    m_selectionColor = canvas_manager::kDefaultSelection;
    m_thirdColor = canvas_manager::kBlack;
    return canvas->InitAsOffscreenCanvas(nullptr, window, fonts);
}

// Both accepted types yield a canvas sized by GetScreenBounds; the rect plays no part. On success
// the caller owns one reference, and on failure the output is left alone.
ResultCode DCanvasManagerCocoaTouch::CreateCanvas(ICanvas** out, CanvasType type, const DRect&) {
    if (!out)
        return kErrBadArgument;
    if (type != kCanvasOnscreen && type != kCanvasOffscreen)
        return kErrNotImplemented;
    auto* canvas = new (std::nothrow) DCanvasQuartz;
    if (!canvas)
        return kErrNoMemory;
    ResultCode rc = canvas->InitAsOnscreenCanvas(GetScreenBounds(), m_fonts);
    if (rc != kResultOk) {
        (void)canvas->ReleaseCanvas();
        return rc;
    }
    *out = canvas;
    return kResultOk;
}

// Fits a 4:3 slide inside r. 1920 by 1080 is limited by its height and gives 1440 by 1080; 800 by
// 768 is limited by its width and gives 800 by 600. Either output may be null.
void DCanvasManagerCocoaTouch::CalcSlideSize(const DRect& r, int32_t* width, int32_t* height) {
    const int64_t fourThirds = (4 * int64_t(r.height)) / 3;
    int32_t w, h;
    if (int64_t(r.width) < fourThirds) {
        w = r.width;
        h = (r.width / 4) * 3;
    } else {
        h = r.height;
        w = int32_t(fourThirds);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

ResultCode DCanvasManagerCocoaTouch::LoadDisplayOptions(int32_t width, int32_t height) {
    OSTX_TRY(RunResolutionDiagnostics(width, height, kPptReferenceTwips, 1));
    // Replaced after the diagnostics ran with 1, so lineFigure still rests on 1. Passing 5 could
    // change it: with 1024 pixels and a W of 10, 101 would fit instead of 102.
    m_metrics.margin = 5;
    m_metricsLoaded = 1;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::GetDeviceEncoding(VString::EncodeType* out) {
    if (!out)
        return kErrBadArgument;
    *out = VString::kEncodeUTF16LE;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::ResizeOffscreenWindow(int32_t, int32_t) {
    if (m_offscreen)
        (void)m_offscreen->ReleaseCanvas();
    // Cleared at once, so a failed CreateCanvas leaves null and not a pointer to a released
    // canvas.
    m_offscreen = nullptr;
    ICanvas* made = nullptr;
    OSTX_TRY(CreateCanvas(&made, kCanvasOffscreen, m_windowRect));
    // The cast holds because CreateCanvas makes nothing but DCanvasQuartz. SetFontInfo has not yet
    // run on this new canvas.
    m_offscreen = static_cast<DCanvasQuartz*>(made);
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::SetFontInfo(int32_t kind, uint32_t charSet, uint32_t points,
                                                 uint32_t attributes, bool flag) {
    if (!m_onscreen)
        return kErrBadArgument;
    // Converts points at 72 to the inch: 10 points at 96 dpi is 960 / 72 = 13. The scale is in
    // thousandths, so 1500 makes that 13 * 1500 / 1000 = 19. Both steps round down.
    uint64_t size = uint64_t(points) * m_dpi / 72;
    if (m_scalingEnabled)
        size = size * m_scale / 1000;
    DFontSpec spec{};
    spec.faceName = nullptr;
    spec.charSet = IZuvFontManager::CharacterSet(charSet);
    spec.family = kind;
    spec.size = size > UINT16_MAX ? UINT16_MAX : uint32_t(size);
    // Bit 0 is bold and bit 1 italic, so 3 asks for both.
    spec.bold = (attributes & 1) != 0;
    spec.italic = (attributes & 2) != 0;
    spec.horizontalScale = 1.0f;
    bool exact = false;
    OSTX_TRY(m_onscreen->SetFont(spec, &exact));
    // Both canvases need the font, because GetFontHeight asks the offscreen one and GetCharWidth
    // the window one.
    if (m_offscreen)
        OSTX_TRY(m_offscreen->SetFont(spec, &exact));
    m_fontFlag = flag;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::SetTextColor(DRGBValue colour) {
    m_textColor = colour;
    return kResultOk;
}

// Applies to lines and rectangles from the next draw call on; text has its own colour.
ResultCode DCanvasManagerCocoaTouch::SetForeColor(DRGBValue colour) {
    m_foreColor = colour;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::GetFontHeight(int32_t* lineHeight, int32_t* descent) {
    if (!m_offscreen)
        return kErrBadArgument;
    unsigned short down = 0, advance = 0;
    OSTX_TRY(m_offscreen->GetCurrentFontProperties(nullptr, nullptr, &down, &advance, nullptr));
    if (lineHeight)
        *lineHeight = advance;
    if (descent)
        *descent = down;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::GetCharWidth(VString* text, uint32_t index, int32_t* width) {
    if (!text || !width || !m_onscreen)
        return kErrBadArgument;
    unsigned measured = 0;
    OSTX_TRY(m_onscreen->GetTextCharsBounds(text, index, 1, &measured));
    *width = int32_t(measured);
    return kResultOk;
}

// Loads the icon on first request and keeps it; a failed load is tried again on the next call. The
// pointer refers to a member, so it is valid only while the manager lives and must not be freed.
ResultCode DCanvasManagerCocoaTouch::GetNotesIcon(const DPptIconImage** icon) {
    if (!icon)
        return kErrBadArgument;
    if (!m_notesIcon.IsLoaded()) {
        if (!m_resources)
            return kErrBadArgument;
        VString path;
        OSTX_TRY(m_resources->GetIconResourcePath(kPptNotesIcon, &path));
        // UTF-8 needs at most three bytes for a two-byte UTF-16 unit, so this is ample: 20 bytes
        // give a buffer of 61.
        std::vector<char> narrow(path.GetNumBytes() * 3 + 1);
        OSTX_TRY(path.GetString(narrow.data(), unsigned(narrow.size()), VString::kEncodeUTF8));
        OSTX_TRY(m_notesIcon.Load(narrow.data()));
    }
    *icon = &m_notesIcon;
    return kResultOk;
}

// Answers with the notes icon's size whatever the id. Without resources it reports success and
// leaves both outputs unwritten, so callers should set them beforehand.
ResultCode DCanvasManagerCocoaTouch::GetIconDimensions(IconID, int32_t* width, int32_t* height) {
    if (!m_resources)
        return kResultOk;
    const DPptIconImage* icon = nullptr;
    OSTX_TRY(GetNotesIcon(&icon));
    if (width)
        *width = icon->GetWidth();
    if (height)
        *height = icon->GetHeight();
    return kResultOk;
}

// Any value other than kPptWindowOffscreen means the window. The result may be null, which callers
// have to check.
DCanvasQuartz* DCanvasManagerCocoaTouch::WindowCanvas(DrawWindowType window) const {
    return window == kPptWindowOffscreen ? m_offscreen : m_onscreen;
}

bool DCanvasManagerCocoaTouch::Draws(DrawWindowType window) const {
    return window == kPptWindowOffscreen || m_painting;
}

ResultCode DCanvasManagerCocoaTouch::GetClippingRegion(DrawWindowType window, DRect* rect) {
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!rect || !canvas)
        return kErrBadArgument;
    return canvas->GetClipRect(rect);
}

// Clipping does not consult Draws, so it can be set while the window is not painting.
ResultCode DCanvasManagerCocoaTouch::SetClippingRegion(DrawWindowType window, const DRect& rect) {
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas)
        return kErrBadArgument;
    DRect clip = rect;
    return canvas->SetClipRect(&clip);
}

ResultCode DCanvasManagerCocoaTouch::DrawChars(DrawWindowType window, VString* text, uint32_t start,
                                               uint32_t count, int32_t x, int32_t y) {
    // This test comes before the argument checks, so a skipped call succeeds even with null text.
    if (!Draws(window))
        return kResultOk;
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas || !text)
        return kErrBadArgument;
    DRGBValue colour = m_textColor;
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    DPoint at{x, y};
    return canvas->DrawCharsAt(text, start, count, &at);
}

ResultCode DCanvasManagerCocoaTouch::DrawLine(DrawWindowType window, const DPoint& from,
                                              const DPoint& to) {
    if (!Draws(window))
        return kResultOk;
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas)
        return kErrBadArgument;
    DRGBValue colour = m_foreColor;
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    DPoint a = from, b = to;
    return canvas->DrawLine(&a, &b);
}

ResultCode DCanvasManagerCocoaTouch::DrawFullRect(DrawWindowType window, const DRect& rect) {
    if (!Draws(window))
        return kResultOk;
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas)
        return kErrBadArgument;
    DRGBValue colour = m_foreColor;
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    DRect r = rect;
    return canvas->FillRect(&r, 0);
}

ResultCode DCanvasManagerCocoaTouch::DrawEmptyRect(DrawWindowType window, const DRect& rect) {
    if (!Draws(window))
        return kResultOk;
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas)
        return kErrBadArgument;
    DRGBValue colour = m_foreColor;
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    DRect r = rect;
    return canvas->DrawRect(&r, 0);
}

// Leaves the selection fill as the fore colour, even when the drawing itself is skipped.
ResultCode DCanvasManagerCocoaTouch::DrawSelectionRect(DrawWindowType window, const DRect& rect) {
    OSTX_TRY(SetForeColor(canvas_manager::kSelectionFill));
    return DrawFullRect(window, rect);
}

ResultCode DCanvasManagerCocoaTouch::EraseRect(DrawWindowType window, const DRect& rect) {
    if (!Draws(window))
        return kResultOk;
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas)
        return kErrBadArgument;
    // Filling uses the canvas's own foreground colour, so that is saved and put back, even if the
    // fill fails. The fill's error is reported ahead of the restore's. m_foreColor is not touched.
    DRGBValue kept{};
    OSTX_TRY(canvas->GetForegroundColor(&kept));
    DRGBValue white = canvas_manager::kWhite;
    OSTX_TRY(canvas->SetForegroundColor(&white));
    DRect r = rect;
    ResultCode rc = canvas->FillRect(&r, 0);
    ResultCode restored = canvas->SetForegroundColor(&kept);
    return rc != kResultOk ? rc : restored;
}

ResultCode DCanvasManagerCocoaTouch::CopyRect(DrawWindowType from, DrawWindowType to,
                                              const DRect& rect, const DPoint& at) {
    // Only the target decides whether the copy runs; the window may be the source at any time.
    if (!Draws(to))
        return kResultOk;
    DCanvasQuartz* source = WindowCanvas(from);
    DCanvasQuartz* target = WindowCanvas(to);
    if (!source || !target)
        return kErrBadArgument;
    DRect r = rect;
    DPoint p = at;
    return target->CopyRect(source, &r, &p);
}

ResultCode DCanvasManagerCocoaTouch::DrawIconImage(DrawWindowType window, IconID,
                                                   const DPoint& at) {
    if (!m_resources || !Draws(window))
        return kResultOk;
    DCanvasQuartz* canvas = WindowCanvas(window);
    if (!canvas)
        return kErrBadArgument;
    const DPptIconImage* icon = nullptr;
    OSTX_TRY(GetNotesIcon(&icon));
    // The cached image supplies the path, and the canvas renders from that file.
    return canvas->RenderIconResourceUsingFilePath(icon->GetPath().c_str(), at);
}

ResultCode DCanvasManagerCocoaTouch::ConvertBulletCharacter(VString*, const VString&) {
    return kResultOk;
}

IZuvFontManager::CharacterSet DCanvasManagerCocoaTouch::GetCharacterSet(uint16_t ch) {
    return m_fonts ? m_fonts->GetCharacterSet(ch) : IZuvFontManager::kWestern;
}

// Clearing both pointers makes a second call harmless.
void DCanvasManagerCocoaTouch::ReleaseCanvasObjects() {
    if (m_onscreen)
        (void)m_onscreen->ReleaseCanvas();
    if (m_offscreen)
        (void)m_offscreen->ReleaseCanvas();
    m_onscreen = nullptr;
    m_offscreen = nullptr;
}

ResultCode DCanvasManagerCocoaTouch::GetFontMgrInstance(IZuvFontManager** out) {
    if (!out || !m_fonts)
        return kErrBadArgument;
    (void)m_fonts->AddRefFontManager();
    *out = m_fonts;
    return kResultOk;
}

// With existing set, the caller shares the window canvas; otherwise it gets a new one. Either way
// it owns one reference to release. The two sizes are ignored.
ResultCode DCanvasManagerCocoaTouch::GetCanvasInstance(ICanvas** out, bool existing, int32_t,
                                                       int32_t) {
    if (!out)
        return kErrBadArgument;
    if (existing) {
        if (!m_onscreen)
            return kErrBadArgument;
        (void)m_onscreen->AddRefCanvas();
        *out = m_onscreen;
        return kResultOk;
    }
    return CreateCanvas(out, kCanvasOffscreen, m_windowRect);
}

// Works from the stored m_slideSizeRect, not from the rect passed in.
ResultCode DCanvasManagerCocoaTouch::GetSlideSize(const DRect&, int32_t* width, int32_t* height) {
    CalcSlideSize(m_slideSizeRect, width, height);
    return kResultOk;
}

// Takes effect at the next SetFontInfo; fonts already selected keep their size.
ResultCode DCanvasManagerCocoaTouch::SetDpi(uint32_t dpi) {
    m_dpi = dpi;
    return kResultOk;
}

ResultCode DCanvasManagerCocoaTouch::GetDpi(uint32_t* dpi) {
    if (dpi)
        *dpi = m_dpi;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
