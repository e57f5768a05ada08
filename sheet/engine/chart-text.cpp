// The chart renderer's fonts and texts: every text of a chart is drawn in Arial, each run with
// the character set its first character needs, measured through the canvas.
#include "sheet/engine/chart-render.h"

#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "sheet/engine/chart-draw-imp.h"

#include <algorithm>
#include <vector>

using namespace chartdraw;

namespace {

ResultCode ChartRun(VString* run, const uint16_t* text, uint32_t length) {
    return run->SetString(text, length, VString::kEncodeUTF16LE);
}

// With no font manager every character gets set 1, so draw_string then never sees a mixed run and
// always draws in one call.
uint32_t CharsetOf(IZuvFontManager* manager, uint16_t ch) {
    return manager != nullptr ? uint32_t(manager->GetCharacterSet(ch)) : 1u;
}

} // namespace

// Both measuring and drawing select their font here, so size is in unzoomed units and zoom is
// applied in one place. With no canvas it reports success and does nothing, so
// get_font_size_to_fit can still run.
ResultCode GDWChart::set_font(uint32_t size, bool bold, uint32_t charset) {
    if (canvas == nullptr)
        return kResultOk;
    VString face;
    OSTX_TRY(face.SetString("Arial", VString::kUncounted, VString::kEncodeWindows1252));
    DFontSpec spec{&face, IZuvFontManager::CharacterSet(charset), 3, zoom(size), bold, false, 1.0f};
    bool exact = false;
    return canvas->SetFont(spec, &exact);
}

// Gives ascent plus descent plus one pixel for the font last set: 11 and 3 make 15. Returns 0 when
// there is no canvas or the font cannot be asked, and get_font_size_to_fit takes that as fitting
// any positive height.
int32_t GDWChart::pixel_font_height() {
    if (canvas == nullptr)
        return 0;
    unsigned short ascent = 0, descent = 0;
    if (canvas->GetCurrentFontProperties(nullptr, &ascent, &descent, nullptr, nullptr) != kResultOk)
        return 0;
    return int32_t(ascent) + descent + 1;
}

// Measures in whatever font is current, so set_font has to come first. The width is 0 for empty
// text, without a canvas and after a failure.
ResultCode GDWChart::text_width(const uint16_t* text, uint32_t length, int32_t* width) {
    *width = 0;
    if (canvas == nullptr || length == 0)
        return kResultOk;
    VString run;
    OSTX_TRY(ChartRun(&run, text, length));
    unsigned w = 0;
    OSTX_TRY(canvas->GetTextCharsBounds(&run, 0, length, &w));
    *width = int32_t(std::min<unsigned>(w, INT32_MAX));
    return kResultOk;
}

// Walks down from start in bold and takes the first size whose width and height are both strictly
// below the limits. With start 12 and min 8 it measures 12, 11, 10 and 9, then answers 8
// unmeasured. The canvas keeps the last font tried, so set the font again before drawing.
ResultCode GDWChart::get_font_size_to_fit(const uint16_t* text, uint32_t start, uint32_t min,
                                          int32_t max_width, int32_t max_height, uint32_t* size) {
    const uint32_t length = TextLength(text, kChartTextMax);
    for (uint32_t candidate = start; candidate > min; --candidate) {
        OSTX_TRY(set_font(candidate, true));
        int32_t width = 0;
        OSTX_TRY(text_width(text, length, &width));
        if (width < max_width && pixel_font_height() < max_height) {
            *size = candidate;
            return kResultOk;
        }
    }
    *size = min;
    return kResultOk;
}

// Takes one of two paths: text whose characters all share the first one's character set is drawn
// as one run, other text character by character. The length test must stay ahead of the read of
// text[0].
void GDWChart::draw_string(const uint16_t* text, uint32_t length, DRGBValue colour, int32_t x,
                           int32_t y, uint32_t size, bool bold) {
    if (canvas == nullptr || length == 0)
        return;
    (void)canvas->SetForegroundColor(&colour);
    // Glyphs are filled with the brush: an empty brush left by an unfilled area would hide them.
    unsigned short solid = 1, pattern = 0;
    (void)canvas->SetBrush(&solid, &pattern);
    const uint32_t first = CharsetOf(font_manager, text[0]);
    (void)set_font(size, bold, first);
    bool one_set = true;
    for (uint32_t i = 1; i < length && one_set; ++i)
        one_set = CharsetOf(font_manager, text[i]) == first;
    if (one_set) {
        VString run;
        if (ChartRun(&run, text, length) != kResultOk)
            return;
        DPoint at{x, y};
        (void)canvas->DrawCharsAt(&run, 0, length, &at);
        return;
    }
    // Mixed scripts: each character with its own character set.
    int64_t cx = x;
    // The pen position is kept in 64 bits and moves on by each character's own width, asked for
    // while that character's font is still selected.
    for (uint32_t i = 0; i < length; ++i) {
        (void)set_font(size, bold, CharsetOf(font_manager, text[i]));
        DPoint at{Add(cx, 0), y};
        (void)canvas->DrawUCharAt(text[i], &at);
        unsigned w = 0;
        (void)canvas->GetUCharPixWidth(text[i], &w);
        cx += w;
    }
}

// Cuts the text to max_width if needed, then moves x by its measured width: halign 1 centres on
// the point, 2 ends at it, other values start there. A max_width of 0 means no limit.
void GDWChart::draw_string_aligned(const uint16_t* text, DPoint point, uint32_t size, int halign,
                                   int valign, int32_t max_width) {
    if (canvas == nullptr)
        return;
    // A copy, because the text may be shortened and given dots below.
    std::vector<uint16_t> shown(text, text + TextLength(text, kChartTextMax));
    (void)set_font(size, false);
    int32_t width = 0;
    (void)text_width(shown.data(), uint32_t(shown.size()), &width);
    // The dots' width is set aside first: with max_width 100 and dots 12 wide, the characters get
    // 88. If the dots alone are too wide, fit stays 0 and only the dots are drawn.
    if (max_width != 0 && width > max_width) {
        static const uint16_t kDots[] = {'.', '.', '.'};
        int32_t dots = 0;
        (void)text_width(kDots, 3, &dots);
        unsigned fit = 0;
        if (dots <= max_width) {
            VString run;
            if (ChartRun(&run, shown.data(), uint32_t(shown.size())) == kResultOk)
                (void)canvas->GetCharsInWidth(&run, 0, unsigned(max_width - dots), &fit);
        }
        shown.resize(std::min<size_t>(fit, shown.size()));
        shown.insert(shown.end(), kDots, kDots + 3);
        (void)text_width(shown.data(), uint32_t(shown.size()), &width);
    }
    int64_t x = point.x;
    if (halign == 1)
        x -= width / 2;
    else if (halign == 2)
        x -= width;
    // The vertical position is left to the canvas's anchor, so point.y is passed on unchanged.
    const CanvasTextAnchorPoint anchor = valign == 0   ? kAnchorTop
                                         : valign == 1 ? kAnchorMiddle
                                                       : kAnchorBottom;
    (void)canvas->SetTextAnchorPoint(anchor);
    draw_string(shown.data(), uint32_t(shown.size()), DRGBValue{}, Add(x, 0), point.y, size, false);
}

// Stacks the characters downwards, one line step apart, each centred on point.x. valign 1 moves
// the start up by half the height of the n whole characters, 2 by all of it.
void GDWChart::draw_string_vertical(const uint16_t* text, DPoint point, uint32_t size, int valign,
                                    int32_t max_height) {
    if (canvas == nullptr)
        return;
    const uint32_t length = TextLength(text, kChartTextMax);
    (void)canvas->SetTextAnchorPoint(kAnchorBottom);
    (void)set_font(size, false);
    unsigned short line = 0;
    (void)canvas->GetCurrentFontProperties(nullptr, nullptr, nullptr, &line, nullptr);
    // A font without a line height still steps by a pixel, so nothing divides by zero.
    const int64_t lh = std::max<int64_t>(int64_t(line) - 1, 1);
    int64_t n = length;
    bool dots = false;
    // Three dots at half steps replace the characters that do not fit. A step of 12 reserves 18,
    // so ten characters (120) under a max_height of 100 keep (100 - 18) / 12 = 6. If the reserve
    // takes all the height, n is 0.
    if (max_height != 0 && lh * int64_t(length) > max_height) {
        const int64_t reserve = 3 * (lh / 2);
        n = reserve < max_height ? (max_height - reserve) / lh : 0;
        dots = true;
    }
    int64_t y = point.y;
    if (valign == 1)
        y -= lh * n / 2;
    else if (valign == 2)
        y -= lh * n;
    DRGBValue black{};
    (void)canvas->SetForegroundColor(&black);
    unsigned short solid = 1, pattern = 0;
    (void)canvas->SetBrush(&solid, &pattern);
    // Draws one character at the current y without moving it; both loops below advance y
    // themselves, by a whole step for text and half a step for dots.
    auto put = [&](uint16_t ch) {
        (void)set_font(size, false, CharsetOf(font_manager, ch));
        unsigned w = 0;
        (void)canvas->GetUCharPixWidth(ch, &w);
        DPoint at{Sub(point.x, w / 2), Add(y, 0)};
        (void)canvas->DrawUCharAt(ch, &at);
    };
    for (int64_t i = 0; i < n; ++i) {
        put(text[i]);
        y += lh;
    }
    if (!dots)
        return;
    if (y >= lh)
        y -= lh / 2;
    for (int i = 0; i < 3; ++i) {
        put('.');
        y += lh / 2;
    }
}
