// The grid renderer's canvas and font-manager calls.
#include "sheet/engine/grid-draw-params.h"

#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/engine/grid-table.h"

#include <algorithm>

// Turns drawing and measuring requests for a grid into canvas calls. gdw_draw_table passes the
// params object to the table as its draw callbacks and then starts the render. Text work selects a
// font on the canvas through Request and loads characters into the shared m_run through Run, so
// each new string replaces the previous one. The face name and the last font metrics are kept
// between calls to avoid repeating canvas work.
int32_t gdw_font_family(uint8_t biff_family) {
    switch (biff_family) {
    case 1:
        return 2;
    case 2:
    case 4:
        return 3;
    case 3:
        return 1;
    case 5:
        return 4;
    default:
        return 0;
    }
}

ResultCode gdw_draw_table_params_t::draw_rect(int32_t x, int32_t y, int32_t width, int32_t height,
                                              const DRGBValue& colour, const DRect* clip) {
    // Positions are 1-based: x = 1 with origin_x = 0 lands on canvas column 0. The sums are 64-bit
    // so large coordinates cannot overflow.
    const int64_t x0 = int64_t(x) + origin_x - 1, y0 = int64_t(y) + origin_y - 1;
    int64_t cx = std::max<int64_t>(x0, 0), cy = std::max<int64_t>(y0, 0);
    // The far edges come from the unclamped start, so whatever lies left of or above zero is cut
    // off rather than shifted. With x0 = -5 and width 10, right is 5, cx is 0 and 5 pixels remain.
    int64_t right = x0 + width, bottom = y0 + height;
    if (clip) {
        cx = std::max<int64_t>(cx, clip->x);
        cy = std::max<int64_t>(cy, clip->y);
        right = std::min<int64_t>(right, int64_t(clip->x) + clip->width);
        bottom = std::min<int64_t>(bottom, int64_t(clip->y) + clip->height);
    }
    const int64_t w = right - cx, h = bottom - cy;
    // An empty or fully clipped rectangle succeeds without changing the canvas colour or brush.
    if (w < 1 || h < 1)
        return kResultOk;
    DRGBValue c = colour;
    unsigned short solid = 1, pattern = 0;
    OSTX_TRY(canvas->SetForegroundColor(&c));
    OSTX_TRY(canvas->SetBrush(&solid, &pattern));
    DRect r{int32_t(cx), int32_t(cy), int32_t(std::min<int64_t>(w, INT32_MAX)),
            int32_t(std::min<int64_t>(h, INT32_MAX))};
    return canvas->FillRect(&r, 0);
}

ResultCode gdw_draw_table_params_t::Request(const biff_font& font, uint32_t charset,
                                            uint32_t twips) {
    const uint16_t* name = font.name ? font.name : xls_empty_str;
    const size_t n = ucs2_len(name);
    if (!m_faceSet || m_faceText.size() != n ||
        !std::equal(m_faceText.begin(), m_faceText.end(), name)) {
        // Cleared before SetString so that a failure leaves no face marked as loaded, and the next
        // call tries again.
        m_faceSet = false;
        OSTX_TRY(m_face.SetString(name, unsigned(n), VString::kEncodeUTF16LE));
        m_faceText.assign(reinterpret_cast<const char16_t*>(name), n);
        m_faceSet = true;
    }
    DFontSpec request{&m_face,
                      IZuvFontManager::CharacterSet(charset),
                      gdw_font_family(font.family),
                      twips,
                      font.weight > 400,
                      (font.flags & BIFF_FONT_ITALIC) != 0,
                      1.0f};
    bool exact = false;
    return canvas->SetFontInTwips(request, &exact);
}

ResultCode gdw_draw_table_params_t::set_font(const GDWState& state, const biff_font& font,
                                             uint32_t charset, const DRGBValue* colour) {
    // A font_dpi of zero falls back to dpi_v; if both are zero the size becomes 0 instead of
    // dividing by zero.
    const uint32_t per = font_dpi ? font_dpi : dpi_v;
    // Multiplying before dividing keeps the precision: a zoomed product of 19200 over 72 gives 266
    // twips.
    const int64_t size = per ? state.zoom(int64_t(font.height) * state.dpi_v) / per : 0;
    OSTX_TRY(Request(font, charset, uint32_t(std::clamp<int64_t>(size, 0, UINT32_MAX))));
    // Without a colour the canvas keeps its current foreground.
    if (colour) {
        DRGBValue c = *colour;
        return canvas->SetForegroundColor(&c);
    }
    return kResultOk;
}

ResultCode gdw_draw_table_params_t::Run(const uint16_t* text, uint32_t length) {
    return m_run.SetString(text, length, VString::kEncodeUTF16LE);
}

ResultCode gdw_draw_table_params_t::draw_string_on_canvas(
    const GDWState& state, const biff_font& font, const DRGBValue* colour, const uint16_t* text,
    uint32_t length, int32_t x, int32_t y, const DRect* clip, int32_t available, int32_t* width,
    bool measure) {
    (void)clip; // the caller has set the canvas clip
    if (width)
        *width = 0;
    if (length == 0)
        return kResultOk;
    // The first character decides the character set for the whole string, so the empty-text return
    // must stay above this read.
    const uint32_t charset = font_mgr ? uint32_t(font_mgr->GetCharacterSet(text[0])) : 1u;
    OSTX_TRY(set_font(state, font, charset, colour));
    OSTX_TRY(Run(text, length));
    unsigned w = 0;
    // Measuring reports the full text width, ignoring available, and draws nothing, but the font
    // and any colour stay set on the canvas.
    if (measure) {
        OSTX_TRY(canvas->GetTextCharsBounds(&m_run, 0, length, &w));
        if (width)
            *width = int32_t(std::min<unsigned>(w, INT32_MAX));
        return kResultOk;
    }
    unsigned fit = 0;
    OSTX_TRY(canvas->GetCharsInWidth(&m_run, 0, unsigned(std::max(0, available)), &fit));
    // The character cut by the edge is drawn too, and clipped.
    uint32_t n = std::min<uint32_t>(fit < length ? fit + 1 : length, length);
    DPoint at{x + origin_x - 1, y + origin_y - 1};
    OSTX_TRY(canvas->DrawCharsAt(&m_run, 0, n, &at));
    // The reported width covers the drawn characters, capped at the space: 57 measured with 50
    // available gives 50.
    OSTX_TRY(canvas->GetTextCharsBounds(&m_run, 0, n, &w));
    if (width)
        *width =
            std::min<int32_t>(std::max(0, available), int32_t(std::min<unsigned>(w, INT32_MAX)));
    return kResultOk;
}

ResultCode gdw_draw_table_params_t::calc_str_glyph_width(const uint16_t* text, uint32_t length,
                                                         int32_t* width) {
    // Measures in whatever font the canvas currently has, so the caller must select one first.
    OSTX_TRY(Run(text, length));
    unsigned w = 0;
    OSTX_TRY(canvas->GetTextCharsBounds(&m_run, 0, length, &w));
    if (width)
        *width = int32_t(std::min<unsigned>(w, INT32_MAX));
    return kResultOk;
}

ResultCode gdw_draw_table_params_t::calc_glyph_height(const GDWState& state, const biff_font& font,
                                                      int32_t* line_height, int32_t* ascent,
                                                      int32_t* descent) {
    const uint32_t size = uint32_t(std::clamp<int64_t>(state.zoom(font.height), 0, UINT32_MAX));
    const uint16_t* name = font.name ? font.name : xls_empty_str;
    const size_t n = ucs2_len(name);
    Metrics& m = m_metrics;
    // A single-entry cache. A hit leaves the canvas font alone while a miss replaces it, so
    // callers cannot rely on this method to select a font.
    const bool same = m.valid && m.size == size && m.weight == font.weight &&
                      m.flags == font.flags && m.family == font.family && m.face.size() == n &&
                      std::equal(m.face.begin(), m.face.end(), name);
    if (!same) {
        // Invalid until every field is refilled, so an early error return cannot leave a
        // half-updated entry that later matches.
        m.valid = false;
        OSTX_TRY(Request(font, 1, size));
        unsigned short a = 0, d = 0, h = 0;
        OSTX_TRY(canvas->GetCurrentFontPropertiesInTwips(nullptr, &a, &d, &h, nullptr));
        m.face.assign(reinterpret_cast<const char16_t*>(name), n);
        m.size = size;
        m.weight = font.weight;
        m.flags = font.flags;
        m.family = font.family;
        m.line_height = h;
        m.ascent = a;
        m.descent = d;
        m.valid = true;
    }
    if (line_height)
        *line_height = m.line_height;
    if (ascent)
        *ascent = m.ascent;
    if (descent)
        *descent = m.descent;
    return kResultOk;
}

ResultCode gdw_draw_table(gdw_draw_table_params_t* params) {
    if (!params || !params->table)
        return kErrMissingObject;
    GDWTable* table = params->table;
    // Metrics from an earlier drawing are dropped before this one begins.
    params->forget_metrics();
    table->set_zoom_percentage(params->zoom);
    table->set_draw_callbacks(params);
    // Failures inside the drawing end that drawing only: a font or cell that cannot be drawn
    // must not keep a workbook from showing.
    (void)table->table_render();
    return kResultOk;
}

// The state pointer must refer to a GDWState; negative pixel results are returned as 0 because the
// return type is unsigned.
uint32_t convert_pixel_twips_func(void* state, uint32_t twips) {
    const int32_t p = static_cast<const GDWState*>(state)->vertical_twips_to_pixels(twips);
    return p < 0 ? 0 : uint32_t(p);
}
