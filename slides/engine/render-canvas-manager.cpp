/*
 * Translates the layout's drawing and measuring calls into calls on a canvas manager. Window
 * numbers become the manager's window types, UTF-16 runs become VString objects, and the colour is
 * set before text or an outline is drawn. The manager does the actual work, and its result codes
 * are passed back.
 */
#include "slides/engine/render-canvas-manager.h"

#include "core/vstring.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace Brommel_Ostrane_Stagewell {

namespace render_canvas_manager {

// Any number other than kDrawOffscreen means the onscreen window, so an unknown value is not
// rejected.
DrawWindowType Window(uint32_t window) {
    return window == kDrawOffscreen ? kPptWindowOffscreen : kPptWindowOnscreen;
}

constexpr DRGBValue kBlack{0, 0, 0, 0};

} // namespace render_canvas_manager

// The values are copied afresh on each call into one member, and the reference returned is to that
// member. A caller that needs the old values after another call must copy them.
const RenderMetrics& DCanvasRenderCanvas::GetMetrics() const {
    const PptResolutionMetrics& m = m_manager->GetMetrics();
    m_metrics =
        RenderMetrics{m.unit, m.lineHeight, m.indentUnit, m.inchWidth, m.tabInterval, m.margin};
    return m_metrics;
}

ResultCode DCanvasRenderCanvas::SetFontInfo(uint32_t kind, uint32_t charset, uint32_t points,
                                            uint32_t attributes) {
    return m_manager->SetFontInfo(int32_t(kind), charset, points, attributes, false);
}

ResultCode DCanvasRenderCanvas::GetFontHeight(int32_t* lineHeight, int32_t* descent) {
    return m_manager->GetFontHeight(lineHeight, descent);
}

ResultCode DCanvasRenderCanvas::GetCharWidth(const uint16_t* chars, uint32_t count,
                                             int32_t* width) {
    VString text;
    OSTX_TRY(text.SetString(chars, count, VString::kEncodeUTF16LE));
    return m_manager->GetCharWidth(&text, 0, width);
}

// For U+1F600, subtracting 0x10000 leaves 0xF600, and shifting right by 10 gives 0x3D, so the
// manager is asked about 0xD83D.
uint32_t DCanvasRenderCanvas::GetCharacterSet(uint32_t codePoint) {
    // Beyond the basic plane the high surrogate stands for the character's script.
    const uint16_t unit =
        codePoint > 0xFFFF ? uint16_t(0xD800 + ((codePoint - 0x10000) >> 10)) : uint16_t(codePoint);
    return uint32_t(m_manager->GetCharacterSet(unit));
}

// The icon number is ignored: the notes icon is measured here and drawn by DrawIconImage, so the
// two agree.
ResultCode DCanvasRenderCanvas::GetIconDimensions(uint32_t, int32_t* width, int32_t* height) {
    return m_manager->GetIconDimensions(kPptNotesIcon, width, height);
}

ResultCode DCanvasRenderCanvas::EraseRect(uint32_t window, const DRect& rect) {
    return m_manager->EraseRect(render_canvas_manager::Window(window), rect);
}

ResultCode DCanvasRenderCanvas::DrawChars(uint32_t window, const uint16_t* chars, uint32_t count,
                                          int32_t x, int32_t y, bool) {
    VString text;
    OSTX_TRY(text.SetString(chars, count, VString::kEncodeUTF16LE));
    // Set before each run, so a colour left by other drawing does not carry over. The selected
    // flag is ignored, and selected text is black as well.
    OSTX_TRY(m_manager->SetTextColor(render_canvas_manager::kBlack));
    return m_manager->DrawChars(render_canvas_manager::Window(window), &text, 0, count, x, y);
}

ResultCode DCanvasRenderCanvas::DrawSelectionBackground(uint32_t window, const DRect& rect) {
    return m_manager->DrawSelectionRect(render_canvas_manager::Window(window), rect);
}

ResultCode DCanvasRenderCanvas::DrawEmptyRect(uint32_t window, const DRect& rect) {
    OSTX_TRY(m_manager->SetForeColor(render_canvas_manager::kBlack));
    return m_manager->DrawEmptyRect(render_canvas_manager::Window(window), rect);
}

ResultCode DCanvasRenderCanvas::DrawBlackRect(uint32_t window, const DRect& rect) {
    return m_manager->DrawBlackRect(render_canvas_manager::Window(window), rect);
}

ResultCode DCanvasRenderCanvas::DrawIconImage(uint32_t window, uint32_t, DPoint at) {
    return m_manager->DrawIconImage(render_canvas_manager::Window(window), kPptNotesIcon, at);
}

ResultCode DCanvasRenderCanvas::CopyRect(uint32_t from, uint32_t to, const DRect& rect, DPoint at) {
    // Both windows are the view's one canvas: a copy onto the same place changes nothing, and
    // the bitmap canvas has no copy of its own to offer.
    if (rect.x == at.x && rect.y == at.y)
        return kResultOk;
    return m_manager->CopyRect(render_canvas_manager::Window(from),
                               render_canvas_manager::Window(to), rect, at);
}

ResultCode DCanvasRenderCanvas::SetClip(uint32_t window, const DRect& rect, DRect* previous) {
    const DrawWindowType w = render_canvas_manager::Window(window);
    // The old region has to be read before it is replaced, or the caller would get the new one
    // back and could not restore it. Null skips the read.
    if (previous)
        OSTX_TRY(m_manager->GetClippingRegion(w, previous));
    return m_manager->SetClippingRegion(w, rect);
}

} // namespace Brommel_Ostrane_Stagewell
