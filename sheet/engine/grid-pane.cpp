// Drawing a sheet: the table's background, each pane's visible cells (fill, text, borders and
// gridlines), text running over empty neighbours, wrapped text and merged ranges, and the row
// height a cell's text needs.
#include "sheet/engine/grid-table.h"

#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/grid-draw-params.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// The first byte is 0 here as in GridColour, so fixed colours and colours read from cells reach
// the canvas in the same form.
constexpr DRGBValue kGridWhite{0, 255, 255, 255};
constexpr DRGBValue kGridGrey{0, 182, 182, 182};
constexpr DRGBValue kGridBlack{0, 0, 0, 0};

// What reading a cell for its text asks: value, number format, font and alignment.
constexpr uint8_t kGridReadText = XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_FONT | XLS_READ_ALIGN;

// For buffers that come from malloc: the merged list, the formatter's text and the copies of
// wrapped lines.
struct GridFree {
    void operator()(void* p) const { std::free(p); }
};

// The text a cell shows unformatted: its string, or a formula's string result.
const uint16_t* GridCellString(const xls_value_t* value) {
    const xls_basic_value_t* basic = nullptr;
    if (!value || xls_basic_value(value, &basic) != kResultOk || !basic)
        return nullptr;
    if (basic->kind != XLS_BASIC_STRING)
        return nullptr;
    return basic->string ? basic->string : xls_empty_str;
}

// Whether the cell holds something that stops a neighbour's text.
ResultCode GridHasValue(xls_sheet_t* sheet, int32_t col, int32_t row, bool* out) {
    *out = false;
    // A cell that exists but holds an empty string lets the neighbour's text pass, as does one
    // whose value has no basic form. Numbers, booleans and errors stop it.
    auto_value_t cell;
    OSTX_TRY(xls_get_cell_value(sheet, uint32_t(col), uint32_t(row), &cell));
    if (!cell)
        return kResultOk;
    const xls_basic_value_t* basic = nullptr;
    if (xls_basic_value(cell.value(), &basic) != kResultOk || !basic)
        return kResultOk;
    if (basic->kind == XLS_BASIC_EMPTY)
        return kResultOk;
    *out = basic->kind != XLS_BASIC_STRING || (basic->string && basic->string[0] != 0);
    return kResultOk;
}

// Line breaking's classes: fixed here so that every machine wraps the same text alike.
bool GridIsSpace(uint16_t c) {
    // The no-break spaces U+00A0, U+2007 and U+202F are left out on purpose of their meaning: a
    // line must not be broken there.
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x205F || c == 0x3000;
}

bool GridIsPunct(uint16_t c) {
    // In ASCII this takes in symbols as well as punctuation, so text such as "a+b" may break after
    // the plus sign. Surrogate halves fall in none of the ranges, so a pair is not split by a
    // break found here.
    if (c < 0x80)
        return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    return c == 0xA1 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB ||
           c == 0xBF || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

// Rectangles that do not overlap give right below left or bottom below top, so the result has to
// go through GridHasArea before its size is used.
rect_t GridIntersect(const rect_t& a, const rect_t& b) {
    return rect_t{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
}

bool GridHasArea(const rect_t& r) {
    return r.right > r.left && r.bottom > r.top;
}

DRGBValue GridColour(const uint8_t c[4]) {
    // Replaces the first byte by 0 and keeps the three colour bytes.
    return DRGBValue{0, c[1], c[2], c[3]};
}

// The horizontal alignment a value takes: 1 left, 2 centre, 3 right.
int GridAlignment(const xls_read_cell_info& info, const xls_value_t* value, bool* general) {
    // The low three bits hold the horizontal alignment; bit 0x08, tested elsewhere, asks for
    // wrapping. 0x0B is therefore right-aligned and wrapped.
    const int h = info.alignment & 0x07;
    *general = false;
    // Values other than 1 to 3 fall through to the choice by content and set general, which
    // draw_cell_content_line uses to keep a number's start inside its box.
    if (h >= 1 && h <= 3)
        return h;
    *general = true;
    const uint16_t* f = info.format_text;
    // The text format puts even a number on the left, so it is tested before the value's kind.
    if (f && f[0] == '@' && f[1] == 0)
        return 1;
    const xls_basic_value_t* basic = nullptr;
    if (!value || xls_basic_value(value, &basic) != kResultOk || !basic)
        return 1;
    // An array is aligned by its first element; one without elements goes left.
    if (basic->kind == XLS_BASIC_ARRAY)
        basic = basic->array.elements && basic->array.rows > 0 && basic->array.columns > 0
                    ? &basic->array.elements[0]
                    : nullptr;
    if (!basic)
        return 1;
    switch (basic->kind) {
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        return 3;
    case XLS_BASIC_ERROR:
    case XLS_BASIC_BOOL:
        return 2;
    default:
        return 1;
    }
}

} // namespace

// ---- Text ----

ResultCode GDWPane::draw_or_calc(const biff_font* font, const rect_t& rect, const rect_t* clip,
                                 int32_t x, int32_t y, const uint16_t* text, uint32_t length,
                                 const DRGBValue* colour, int32_t* width, bool measure) {
    // Cuts the text into runs of one character set, because the canvas font is selected per set,
    // and places each run where the one before ended. Measuring and drawing share this path so
    // that their widths agree. A line feed ends a run and is itself not drawn, but y stays:
    // "ab\ncd" comes out as "ab" directly followed by "cd". Splitting into lines is
    // gdw_multiline_next's work.
    gdw_draw_table_params_t* params = state->params;
    IZuvFontManager* fonts = params->font_mgr;
    (void)clip;
    const int32_t start = x;
    uint32_t run = 0;
    // Without a font manager the set does not change, so only line feeds and the end cut the text.
    uint32_t runSet = length && fonts ? uint32_t(fonts->GetCharacterSet(text[0])) : 1u;
    // Runs one step past the last character, so that the final run is flushed by the same code as
    // the others.
    for (uint32_t i = 0; i <= length; ++i) {
        const bool end = i == length;
        const bool feed = !end && text[i] == '\n';
        const uint32_t set =
            end || feed || !fonts ? runSet : uint32_t(fonts->GetCharacterSet(text[i]));
        if (!end && !feed && set == runSet)
            continue;
        // Drawing stops once the right edge is reached, and the width reported then covers just
        // the runs drawn. Measuring goes on to the end.
        if (!measure && x >= rect.right)
            break;
        if (i > run) {
            int32_t w = 0;
            OSTX_TRY(params->draw_string_on_canvas(*state, *font, colour, text + run, i - run, x, y,
                                                   nullptr, rect.right - x, &w, measure));
            x += w;
        }
        // The next run starts after a feed but at the character that changed the set. After a feed
        // its set is read from the following character, not from the feed.
        run = feed ? i + 1 : i;
        runSet = set;
        if (feed && i + 1 < length && fonts)
            runSet = uint32_t(fonts->GetCharacterSet(text[i + 1]));
    }
    if (width)
        *width = x - start;
    return kResultOk;
}

ResultCode GDWPane::gdw_multiline_init(gdw_multiline_t* ml, int32_t width) {
    ml->width = width;
    // The text is borrowed from the cell's value, so ml->cell must stay alive and unchanged while
    // lines are fetched. A value that is no string leaves it null, and gdw_multiline_next then
    // yields no line.
    ml->text = ml->cell ? GridCellString(ml->cell->value.value()) : nullptr;
    ml->length = ml->text ? uint32_t(ucs2_len(ml->text)) : 0;
    ml->line_start = ml->index = ml->line_end = 0;
    ml->line_width = 0;
    if (!ml->font)
        return kErrMissingObject;
    return state->params->calc_glyph_height(*state, *ml->font, &ml->line_height, nullptr, nullptr);
}

bool GDWPane::gdw_multiline_next(gdw_multiline_t* ml, ResultCode* rc) {
    *rc = kResultOk;
    // False means either the end or a failure; rc tells which, so callers check it after their
    // loop.
    if (!ml->text || ml->index >= ml->length)
        return false;
    const uint16_t* t = ml->text;
    const uint32_t n = ml->length;
    const int32_t margin = gdw_text_margin(state->vertical_twips_to_pixels(ml->font->height));
    // Measuring must not be limited by the cell, so the right edge is as far away as the type
    // allows.
    const rect_t any{0, 0, INT32_MAX, 0};
    auto measure = [&](uint32_t from, uint32_t count, int32_t* w) {
        *rc = draw_or_calc(ml->font, any, nullptr, 0, 0, t + from, count, nullptr, w, true);
        return *rc == kResultOk;
    };
    uint32_t i = ml->index;
    if (!(ml->cell->alignment & 0x08)) {
        // Not wrapped: the rest is one line.
        ml->line_start = i;
        ml->line_end = n;
    } else {
        // A feed at the start is the one that ended the previous line, and just that one is
        // passed: in "a\n\nb" the second feed yields an empty line of its own. Otherwise the
        // spaces at which the last line broke are dropped.
        if (t[i] == '\n')
            ++i;
        else
            while (i < n && GridIsSpace(t[i]))
                ++i;
        ml->line_start = i;
        uint32_t end = n;
        bool haveBreak = false;
        uint32_t breakEnd = 0;
        // Looks for the longest part that fits. With room for seven equal characters, "hello
        // world" records a break at 5, skips to the end, finds eleven characters too wide and ends
        // the line at 5. The next call passes the space and returns "world".
        for (uint32_t j = i;; ++j) {
            int32_t w = 0;
            if (j >= n) {
                if (!measure(i, n - i, &w))
                    return false;
                // The rest, or the part up to a feed in the case below, is measured as a whole,
                // since characters after a fitting break were passed unmeasured. Too wide means
                // going back to that break.
                end = (w + margin > ml->width && haveBreak) ? breakEnd : n;
                break;
            }
            const uint16_t c = t[j];
            if (c == '\n') {
                if (!measure(i, j - i, &w))
                    return false;
                end = (w + margin > ml->width && haveBreak) ? breakEnd : j;
                break;
            }
            const bool brk = GridIsSpace(c) || GridIsPunct(c);
            if (!brk && haveBreak)
                continue;
            // Through this character: every character while no break has fitted, so that a
            // word wider than the cell is cut where it overflows.
            if (!measure(i, j - i + 1, &w))
                return false;
            if (w + margin > ml->width) {
                // With no break yet the word is cut before the overflowing character, but the line
                // takes at least one: a cell narrower than a single character would otherwise make
                // no progress.
                end = haveBreak ? breakEnd : std::max(j, i + 1);
                break;
            }
            if (brk) {
                haveBreak = true;
                // Punctuation stays with its line; a space does not start the next.
                breakEnd = GridIsPunct(c) ? j + 1 : j;
            }
        }
        ml->line_end = std::min(end, n);
    }
    if (ml->line_end < ml->line_start)
        ml->line_end = ml->line_start;
    // The next call starts at the line's end, so the feed or space found there is handled by its
    // opening step.
    ml->index = std::max(ml->line_end, ml->line_start);
    // After a feed, leading spaces are kept, so a break can fall on the line's very start and give
    // an empty line. Moving on by one passes that space. A feed is exempt because the next call
    // steps over it itself.
    if (ml->index == ml->line_start && ml->index < n && t[ml->index] != '\n')
        ml->index = ml->line_start + 1; // never stand still
    int32_t w = 0;
    if (!measure(ml->line_start, ml->line_end - ml->line_start, &w))
        return false;
    // The reported width includes a margin on both sides, while the fitting test above adds one.
    ml->line_width = w + 2 * gdw_text_margin(ml->line_height);
    return true;
}

// ---- Cells ----

ResultCode GDWPane::draw_cell_background(xls_sheet_t* sheet, cell_t cell, const rect_t& rect,
                                         const cell_rect_t* merged, bool force) {
    (void)merged; // the anchor cell's format stands for the whole range
    xls_read_cell_info info(XLS_READ_ALIGN | XLS_READ_FILL);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(cell.col), uint32_t(cell.row), &info, locale));
    // table_render has already made the ground white, so no fill or a white one needs no painting.
    // force is for places where something has since been drawn and must be covered.
    const bool filled = info.fill_pattern != 0;
    const bool white =
        info.fill_color[1] == 255 && info.fill_color[2] == 255 && info.fill_color[3] == 255;
    if (!(filled && !white) && !force)
        return kResultOk;
    const DRGBValue colour = filled ? GridColour(info.fill_color) : kGridWhite;
    // Paints inside the lines: a cell from 0 to 64 gets pixels 1 to 63, so the grid lines or
    // borders standing at 0 and 64 survive.
    return state->params->draw_rect(rect.left + 1, rect.top + 1, rect.right - rect.left - 1,
                                    rect.bottom - rect.top - 1, colour);
}

ResultCode GDWPane::check_string_extents(xls_sheet_t* sheet, cell_t cell, int32_t* left,
                                         int32_t* right, int32_t top, int32_t bottom,
                                         int32_t* covered) {
    *covered = 0;
    // Widens left and right over empty neighbours until the text fits, and paints those
    // neighbours' fills on the way. covered counts the cells taken on the right, which pane_render
    // then skips. Numbers, wrapped text and empty strings keep their own box.
    xls_read_cell_info info(kGridReadText);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(cell.col), uint32_t(cell.row), &info, locale));
    const uint16_t* text = GridCellString(info.value.value());
    if (!text || !text[0] || (info.alignment & 0x08) || !info.font)
        return kResultOk;
    // The neighbours read below may reuse the workbook's font record, so the font is copied first.
    const biff_font font = *info.font;
    int32_t width = 0, lineHeight = 0;
    const rect_t any{0, 0, INT32_MAX, 0};
    OSTX_TRY(draw_or_calc(&font, any, nullptr, 0, 0, text, uint32_t(ucs2_len(text)), nullptr,
                          &width, true));
    OSTX_TRY(state->params->calc_glyph_height(*state, font, &lineHeight, nullptr, nullptr));
    const int32_t need = width + gdw_text_margin(lineHeight);
    if (*right - *left >= need)
        return kResultOk;
    const int32_t excess = need - (*right - *left);
    const int h = info.alignment & 0x07;
    // Right-aligned text spills left, centred text half each way, other text right. Needing 150
    // pixels in a cell of 64 leaves 86: centred, 43 go to each side.
    int32_t leftExcess = h == 3 ? excess : h == 2 ? excess / 2 : 0;
    int32_t rightExcess = excess - leftExcess;

    for (int32_t c = cell.col - 1; c >= 0 && leftExcess > 0; --c) {
        bool has = false;
        // A neighbour that cannot be read ends the spill like one that is filled; the text is then
        // clipped there and the cell is still drawn.
        if (GridHasValue(sheet, c, cell.row, &has) != kResultOk || has)
            break;
        int32_t l = 0, r = 0;
        if (state->horizontal_col_pos(uint32_t(c), &l, &r) != kResultOk)
            break;
        *left = l;
        // Cells on the left were drawn earlier in this row, so their ground is forced. Reaching to
        // r + 1 makes the paint include the line at r, which would otherwise cut through the text.
        const rect_t area{std::max(l, scroll_x), top, r + 1, bottom};
        if (draw_cell_background(sheet, cell_t{cell.row, c}, area, nullptr, true) != kResultOk)
            break;
        leftExcess -= r - l;
    }
    // Columns starting beyond the view need no test, which bounds the walk for very long texts.
    const int32_t visibleRight = Visible().right;
    for (int32_t c = cell.col + 1; c <= kGridLastCol && rightExcess > 0; ++c) {
        int32_t l = 0, r = 0;
        if (state->horizontal_col_pos(uint32_t(c), &l, &r) != kResultOk || l > visibleRight)
            break;
        bool has = false;
        if (GridHasValue(sheet, c, cell.row, &has) != kResultOk || has)
            break;
        *right = r;
        // Starting at l - 1 lets the fill cover the line at l. No force is needed: these cells
        // come later in the row and the ground is still white.
        if (draw_cell_background(sheet, cell_t{cell.row, c}, rect_t{l - 1, top, r, bottom}, nullptr,
                                 false) != kResultOk)
            break;
        ++*covered;
        rightExcess -= r - l;
    }
    return kResultOk;
}

ResultCode GDWPane::draw_cell_content_line(xls_sheet_t* sheet, cell_t cell, const rect_t& text,
                                           const rect_t& cell_rect, const rect_t& clip,
                                           xls_read_cell_info* record, const xls_value_t* line) {
    (void)cell;
    gdw_draw_table_params_t* params = state->params;
    // A wrapped line arrives as its own string value in line; with null the cell's own value is
    // formatted.
    const xls_value_t* value = line ? line : record->value.value();
    const biff_font& font = *record->font;
    xls_format_cell_params p{};
    p.value = value;
    p.format = record->format_text;
    p.flags = xls_1904_dates(xls_wb_from_sheet(sheet)) ? 1 : 0;
    // The formatter fits numbers to a width in points: the text's width without zoom, at
    // 72 dots per inch.
    p.width = state->horizontal_pixels_to_twips(text.right - text.left) / 20;
    p.font = record->font;
    p.locale = locale;
    OSTX_TRY(xls_format_cell(&p));
    // The formatter's buffer is owned here and freed on all the returns that follow.
    std::unique_ptr<uint16_t, GridFree> shown(p.text);
    if (!shown || !shown.get()[0])
        return kResultOk;
    const uint32_t n = uint32_t(ucs2_len(shown.get()));
    // A colour chosen by the number format goes before the font's colour.
    const DRGBValue colour = (p.out_flags & 1)
                                 ? DRGBValue{0, p.colour.red, p.colour.green, p.colour.blue}
                                 : GridColour(record->text_color);
    int32_t width = 0, lineHeight = 0, descent = 0;
    const rect_t any{0, 0, INT32_MAX, 0};
    OSTX_TRY(draw_or_calc(&font, any, nullptr, 0, 0, shown.get(), n, nullptr, &width, true));
    OSTX_TRY(params->calc_glyph_height(*state, font, &lineHeight, nullptr, &descent));
    const int32_t margin = gdw_text_margin(lineHeight);
    bool general = false;
    const int align = GridAlignment(*record, value, &general);
    int32_t x = 0;
    // Centring uses the cell's own box, not the widened one, so spilling text stays centred on its
    // cell: from 0 to 64 with a width of 100, x is 64 - 164 / 2 = -18.
    if (align == 2)
        x = cell_rect.right - (cell_rect.right - cell_rect.left + width) / 2;
    else if (align == 3 && general)
        x = std::max(text.right - width - margin + 2, text.left + 1);
    else if (align == 3)
        x = text.right - width - margin;
    else
        x = text.left + margin;
    // The text stands descent pixels above the bottom of its box, so a cell's single line sits at
    // the bottom and a wrapped line in its own strip.
    const int32_t y = text.bottom - descent;
    int32_t drawn = 0;
    OSTX_TRY(draw_or_calc(&font, text, &clip, x, y, shown.get(), n, &colour, &drawn, false));
    if (font.underline) {
        // About a tenth of the font's pixel height, in steps that delay rounding: 960 twips at 96
        // dpi with a neutral zoom give 92160 / 720 = 128, then 128 / 20 = 6 pixels. Bold adds a
        // tenth first, 128 + 13 = 141, and gives 7. The least is one pixel.
        const int64_t u = state->zoom(font.height) * state->dpi_v;
        int64_t a = u / 720;
        if (font.weight > 400)
            a += (u / 720 + 9) / 10;
        const int32_t thick = a < 20 ? 1 : int32_t(std::min<int64_t>(a / 20, INT32_MAX));
        // A start left of the clip is moved to it, and the length shrinks by the same amount so
        // that the right end stays.
        const int32_t from = std::max(x, clip.left);
        OSTX_TRY(params->draw_rect(from, y + thick, x + width - from, thick, colour));
    }
    return kResultOk;
}

ResultCode GDWPane::draw_cell_content(xls_sheet_t* sheet, cell_t cell, const rect_t& text,
                                      const rect_t& cell_rect, const rect_t& clip) {
    gdw_draw_table_params_t* params = state->params;
    xls_read_cell_info info(kGridReadText);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(cell.col), uint32_t(cell.row), &info, locale));
    // An empty cell ends here, before the canvas clip is touched.
    if (!info.value || !info.font)
        return kResultOk;
    // The workbook reuses its font record on the next read: keep a copy.
    const biff_font font = *info.font;
    info.font = &font;
    DRect saved{};
    OSTX_TRY(params->canvas->GetClipRect(&saved));
    // The clip turns from sheet to canvas pixels. As drawing shifts by a further -1, adding just
    // the origin and taking one off the size leaves sheet pixels left + 1 to right - 1: the text
    // cannot run over the lines around the cell.
    DRect c{clip.left + params->origin_x, clip.top + params->origin_y, clip.right - clip.left - 1,
            clip.bottom - clip.top - 1};
    if (c.width <= 0 || c.height <= 0)
        return kResultOk;
    OSTX_TRY(params->canvas->SetClipRect(&c));
    // From here on failures are kept in rc instead of returned at once, because the saved clip has
    // to be put back on every way out.
    ResultCode rc = kResultOk;
    gdw_multiline_t ml;
    ml.cell = &info;
    ml.font = &font;
    rc = gdw_multiline_init(&ml, text.right - text.left);
    // The wrap bit alone is not enough: a number has no ml.text and is drawn as one line.
    const bool wrapped = (info.alignment & 0x08) && ml.text;
    if (rc == kResultOk && !wrapped) {
        rc = draw_cell_content_line(sheet, cell, text, cell_rect, clip, &info, nullptr);
    } else if (rc == kResultOk) {
        int32_t ascent = 0, descent = 0;
        rc = params->calc_glyph_height(*state, font, nullptr, &ascent, &descent);
        // Wrapped lines fill the cell from its top, each in a strip one line height below the
        // last. The loop stops at the first strip starting below the clip.
        rect_t lineRect{text.left, text.top, text.right, text.top + ascent + descent + 1};
        bool first = true;
        while (rc == kResultOk && gdw_multiline_next(&ml, &rc)) {
            if (!first) {
                lineRect.top += ml.line_height;
                lineRect.bottom += ml.line_height;
            }
            first = false;
            if (lineRect.top >= clip.bottom)
                break;
            const uint32_t count = ml.line_end - ml.line_start;
            // The line is copied to get a terminating zero, since the value passed on carries no
            // length. The copy lives until the line is drawn and is freed at the end of the round.
            std::unique_ptr<uint16_t, GridFree> part(
                static_cast<uint16_t*>(std::malloc((count + 1) * sizeof(uint16_t))));
            if (!part) {
                rc = kErrNoMemory;
                break;
            }
            std::copy(ml.text + ml.line_start, ml.text + ml.line_end, part.get());
            part.get()[count] = 0;
            xls_value_t lineValue{};
            lineValue.kind = XLS_VALUE_PLAIN;
            lineValue.basic.kind = XLS_BASIC_STRING;
            lineValue.basic.string = part.get();
            rc = draw_cell_content_line(sheet, cell, lineRect, cell_rect, clip, &info, &lineValue);
        }
    }
    const ResultCode restored = params->canvas->SetClipRect(&saved);
    // The first failure wins; a failed restore is reported if drawing itself went well.
    return rc != kResultOk ? rc : restored;
}

// ---- Borders and merged ranges ----

namespace {

// Pixels across of a border line style at the grid's scale: thin, hair, dashed and dotted one,
// the medium kinds two, thick three; double is two lines a pixel apart (three in all).
int32_t BorderWidth(uint8_t style) {
    static const int8_t kWidth[14] = {0, 1, 2, 1, 1, 3, 3, 1, 2, 1, 2, 1, 2, 2};
    // A style beyond the table still gives a visible line of one pixel. The double style does not
    // get here, as draw_border_line handles it first.
    return style < 14 ? kWidth[style] : 1;
}

constexpr uint8_t kBorderDouble = 6;

// Whether the cell across a shared edge (below: its top, side 0; to the right: its left, side
// 2) has a border there of its own. It then draws the edge, growing into itself, and the cell
// on this side leaves it: two medium borders on one edge make one two-pixel line, not three.
bool NeighbourDrawsEdge(xls_sheet_t* sheet, int32_t col, int32_t row, int side,
                        const xls_locale* locale) {
    // Past the last row or column there is no neighbour to draw the edge. The same answer is given
    // for a hidden neighbour, which is not drawn, and for one that cannot be read, so that this
    // cell's border is not lost.
    if (col > kXlsMaxCol || row > kXlsMaxRow)
        return false;
    bool hidden = false;
    if ((side == 0 ? xls_is_row_hidden(sheet, uint32_t(row), &hidden)
                   : xls_is_col_hidden(sheet, uint32_t(col), &hidden)) != kResultOk ||
        hidden)
        return false;
    xls_read_cell_info info(XLS_READ_ALIGN);
    return xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, locale) == kResultOk &&
           info.borders[side] != 0;
}

} // namespace

ResultCode GDWPane::draw_border_line(int32_t x, int32_t y, int32_t length, bool across,
                                     uint8_t style, int32_t inward, const DRGBValue& colour) {
    gdw_draw_table_params_t* params = state->params;
    // The line stands on the grid line and grows into the cell (inward +1 or -1), so that the
    // cells drawn after it, which paint inside their own lines only, leave it whole.
    auto line = [&](int32_t offset) {
        return across ? params->draw_rect(x, y + offset, length, 1, colour)
                      : params->draw_rect(x + offset, y, 1, length, colour);
    };
    // The middle pixel is left as it is, so fill or ground shows between the two lines.
    if (style == kBorderDouble) {
        OSTX_TRY(line(0));
        return line(2 * inward);
    }
    const int32_t width = BorderWidth(style);
    // With inward -1 a line of width three standing at 20 covers 20, 19 and 18.
    for (int32_t i = 0; i < width; ++i)
        OSTX_TRY(line(i * inward));
    return kResultOk;
}

// Two modes. With grey false the box gets its grid lines and its own borders. With grey true,
// which pane_render uses for a text's widened box, all sides are plain grey lines and the real
// borders follow in a second call for the cell's own box.
ResultCode GDWPane::draw_cell_border(xls_sheet_t* sheet, cell_t cell, const DRect& r,
                                     uint32_t edges, bool grey) {
    xls_read_cell_info info(XLS_READ_ALIGN);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(cell.col), uint32_t(cell.row), &info, locale));
    // Each side in its own style and colour; an overflowing text's wider box in grid grey.
    const auto colour = [&](int side) {
        return grey ? kGridGrey : GridColour(info.border_colors[side]);
    };
    const uint8_t topB = info.borders[0], bottomB = info.borders[1];
    const uint8_t leftB = info.borders[2], rightB = info.borders[3];
    // The grid lines first, the borders over them.
    if (!(edges & GDW_EDGE_NO_BOTTOM) && (!bottomB || grey)) {
        // Grid lines are drawn on the bottom and right alone; the top and left ones come from the
        // neighbours. Starting at r.x + 1 spares the corner pixel, except in column 0, which has
        // no neighbour on its left: at x 64 and width 64 the line runs from 65 to 128.
        const int32_t from = cell.col == 0 ? r.x : r.x + 1;
        OSTX_TRY(state->params->draw_rect(from, r.y + r.height, r.x + r.width + 1 - from, 1,
                                          grey && bottomB ? colour(1) : kGridGrey));
    }
    if (!(edges & GDW_EDGE_NO_RIGHT) && (!rightB || grey))
        OSTX_TRY(state->params->draw_rect(r.x + r.width, r.y + 1, 1, r.height,
                                          grey && rightB ? colour(3) : kGridGrey));
    if (grey) {
        if (topB && !(edges & GDW_EDGE_NO_TOP))
            OSTX_TRY(state->params->draw_rect(r.x, r.y, r.width + 1, 1, kGridGrey));
        if (leftB && !(edges & GDW_EDGE_NO_LEFT))
            OSTX_TRY(state->params->draw_rect(r.x, r.y, 1, r.height + 1, kGridGrey));
        return kResultOk;
    }
    // Top and left borders grow down and right into the cell, bottom and right ones up and left,
    // hence the inward values 1 and -1.
    if (topB && !(edges & GDW_EDGE_NO_TOP))
        OSTX_TRY(draw_border_line(r.x, r.y, r.width + 1, true, topB, 1, colour(0)));
    if (leftB && !(edges & GDW_EDGE_NO_LEFT))
        OSTX_TRY(draw_border_line(r.x, r.y, r.height + 1, false, leftB, 1, colour(2)));
    // The neighbour is asked before a bottom or right border is drawn, because it comes later in
    // the row or column and draws the shared edge from its own side.
    if (bottomB && !(edges & GDW_EDGE_NO_BOTTOM) &&
        !NeighbourDrawsEdge(sheet, cell.col, cell.row + 1, 0, locale))
        OSTX_TRY(draw_border_line(r.x, r.y + r.height, r.width + 1, true, bottomB, -1, colour(1)));
    if (rightB && !(edges & GDW_EDGE_NO_RIGHT) &&
        !NeighbourDrawsEdge(sheet, cell.col + 1, cell.row, 2, locale))
        OSTX_TRY(draw_border_line(r.x + r.width, r.y, r.height + 1, false, rightB, -1, colour(3)));
    return kResultOk;
}

// Answers with the first range holding the cell and marks the sides that lie inside it, where no
// line may be drawn: column 2 of a range over columns 1-3 loses left and right. range points into
// merged's list and is valid as long as that is. Without a match neither output is written.
bool GDWPane::get_merged_cell_extents(cell_t cell, const xls_simple_array& merged,
                                      const cell_rect_t** range, uint32_t* edges) const {
    const auto* list = static_cast<const cell_rect_t*>(merged.data);
    for (uint32_t i = 0; i < merged.count; ++i) {
        const cell_rect_t& m = list[i];
        if (cell.row < m.first_row || cell.row > m.last_row || cell.col < m.first_col ||
            cell.col > m.last_col)
            continue;
        uint32_t e = 0;
        if (cell.col != m.first_col)
            e |= GDW_EDGE_NO_LEFT;
        if (cell.col != m.last_col)
            e |= GDW_EDGE_NO_RIGHT;
        if (cell.row != m.first_row)
            e |= GDW_EDGE_NO_TOP;
        if (cell.row != m.last_row)
            e |= GDW_EDGE_NO_BOTTOM;
        if (range)
            *range = &m;
        if (edges)
            *edges = e;
        return true;
    }
    return false;
}

// Runs after the single cells of the pane, so the range's fill and text go over them. The
// arguments bound the rows and columns that were drawn.
ResultCode GDWPane::draw_merged_cells(xls_sheet_t* sheet, const xls_simple_array& merged,
                                      int32_t first_col, int32_t first_row, int32_t last_col,
                                      int32_t last_row) {
    const auto* list = static_cast<const cell_rect_t*>(merged.data);
    const rect_t visible = Visible();
    for (uint32_t i = 0; i < merged.count; ++i) {
        const cell_rect_t& m = list[i];
        if (m.last_row < first_row || m.first_row > last_row || m.last_col < first_col ||
            m.first_col > last_col)
            continue;
        rect_t whole{};
        OSTX_TRY(state->horizontal_col_pos(uint32_t(m.first_col), &whole.left, nullptr));
        OSTX_TRY(state->horizontal_col_pos(uint32_t(m.last_col), nullptr, &whole.right));
        OSTX_TRY(state->vertical_row_pos(uint32_t(m.first_row), &whole.top, nullptr));
        OSTX_TRY(state->vertical_row_pos(uint32_t(m.last_row), nullptr, &whole.bottom));
        // Text is laid out in the whole range but clipped to its visible part, so it does not move
        // as the range is scrolled out of view.
        const rect_t shown = GridIntersect(whole, visible);
        if (!GridHasArea(shown))
            continue;
        // The top left cell supplies fill, text and font, even when it is itself scrolled away.
        const cell_t anchor{m.first_row, m.first_col};
        OSTX_TRY(draw_cell_background(sheet, anchor, shown, &m, false));
        OSTX_TRY(draw_cell_content(sheet, anchor, whole, whole, shown));
        OSTX_TRY(draw_merged_borders(sheet, m, first_col, first_row, last_col, last_row));
    }
    return kResultOk;
}

ResultCode GDWPane::draw_merged_borders(xls_sheet_t* sheet, const cell_rect_t& m, int32_t first_col,
                                        int32_t first_row, int32_t last_col, int32_t last_row) {
    // The range's fill covered the inner pixels of its edge cells' wider borders: those cells'
    // borders go over it again, for the part of the edge that is drawn.
    const int32_t c0 = std::max(m.first_col, first_col), c1 = std::min(m.last_col, last_col);
    const int32_t r0 = std::max(m.first_row, first_row), r1 = std::min(m.last_row, last_row);
    // Redraws one cell's border with the sides inside the range switched off. Hidden rows and
    // columns are passed over, as in pane_render.
    auto edge = [&](int32_t row, int32_t col) -> ResultCode {
        bool hidden = false;
        OSTX_TRY(xls_is_row_hidden(sheet, uint32_t(row), &hidden));
        if (!hidden)
            OSTX_TRY(xls_is_col_hidden(sheet, uint32_t(col), &hidden));
        if (hidden)
            return kResultOk;
        int32_t l = 0, r = 0, t = 0, b = 0;
        OSTX_TRY(state->horizontal_col_pos(uint32_t(col), &l, &r));
        OSTX_TRY(state->vertical_row_pos(uint32_t(row), &t, &b));
        uint32_t edges = 0;
        edges |= col != m.first_col ? GDW_EDGE_NO_LEFT : 0u;
        edges |= col != m.last_col ? GDW_EDGE_NO_RIGHT : 0u;
        edges |= row != m.first_row ? GDW_EDGE_NO_TOP : 0u;
        edges |= row != m.last_row ? GDW_EDGE_NO_BOTTOM : 0u;
        return draw_cell_border(sheet, cell_t{row, col}, DRect{l, t, r - l, b - t}, edges, false);
    };
    // Top and bottom rows with their corners first, then the sides between them, so no cell is
    // drawn twice: for rows 2-4 and columns 1-3 this loop takes rows 2 and 4, the next one takes
    // row 3 at columns 1 and 3. The tests for equal ends do the same for a range one row or column
    // wide.
    for (int32_t col = c0; col <= c1; ++col) {
        if (m.first_row >= r0 && m.first_row <= r1)
            OSTX_TRY(edge(m.first_row, col));
        if (m.last_row != m.first_row && m.last_row >= r0 && m.last_row <= r1)
            OSTX_TRY(edge(m.last_row, col));
    }
    for (int32_t row = std::max(r0, m.first_row + 1); row <= std::min(r1, m.last_row - 1); ++row) {
        if (m.first_col >= c0 && m.first_col <= c1)
            OSTX_TRY(edge(row, m.first_col));
        if (m.last_col != m.first_col && m.last_col >= c0 && m.last_col <= c1)
            OSTX_TRY(edge(row, m.last_col));
    }
    return kResultOk;
}

// ---- Panes and the table ----

ResultCode GDWPane::pane_render() {
    if (is_empty())
        return kResultOk;
    gdw_draw_table_params_t* params = state->params;
    xls_sheet_t* sheet = state->active_sheet();
    // Cells are placed in sheet pixels and this origin moves them to the canvas: with left 10 and
    // scroll_x 30 it is -20.
    params->origin_x = left - scroll_x;
    params->origin_y = top - scroll_y;
    const rect_t visible = Visible();

    xls_simple_array merged{};
    // Read once for the whole pane and freed by the guard below on all returns.
    OSTX_TRY(xls_get_merged_cells(sheet, &merged));
    std::unique_ptr<void, GridFree> mergedData(merged.data);
    uint32_t row = 0;
    // Rows above the view are skipped by this search; the test of rowBottom below passes over a
    // row it gives that still ends above the view.
    OSTX_TRY(xls_find_row(sheet, state->vertical_pixels_to_twips(scroll_y), &row));

    int32_t firstDrawn = -1, lowCol = kGridLastCol + 1, highCol = -1;
    for (; row <= uint32_t(kGridLastRow); ++row) {
        bool hidden = false;
        OSTX_TRY(xls_is_row_hidden(sheet, row, &hidden));
        if (hidden)
            continue;
        int32_t rowTop = 0, rowBottom = 0;
        OSTX_TRY(state->vertical_row_pos(row, &rowTop, &rowBottom));
        if (rowTop >= visible.bottom)
            break;
        if (rowBottom <= visible.top)
            continue;
        if (firstDrawn < 0)
            firstDrawn = int32_t(row);
        int32_t coveredTo = -1;
        // Columns start at 0, not at the scroll position, because a cell left of the view may have
        // text that runs into it.
        for (int32_t col = 0; col <= kGridLastCol; ++col) {
            if (col <= coveredTo)
                continue;
            bool colHidden = false;
            OSTX_TRY(xls_is_col_hidden(sheet, uint32_t(col), &colHidden));
            if (colHidden)
                continue;
            int32_t colLeft = 0, colRight = 0;
            OSTX_TRY(state->horizontal_col_pos(uint32_t(col), &colLeft, &colRight));
            if (colLeft >= visible.right)
                break;
            const cell_t cell{int32_t(row), col};
            const rect_t own{colLeft, rowTop, colRight, rowBottom};
            uint32_t edges = 0;
            rect_t extent = own;
            rect_t clip{};
            // Cells of a merged range get just their outer borders here. Their fill and text are
            // left to draw_merged_cells, once the surrounding cells are done.
            if (get_merged_cell_extents(cell, merged, nullptr, &edges)) {
                clip = GridIntersect(own, visible);
            } else {
                int32_t covered = 0;
                OSTX_TRY(check_string_extents(sheet, cell, &extent.left, &extent.right, rowTop,
                                              rowBottom, &covered));
                // The cells under the spilled text are empty and had their fill painted by
                // check_string_extents. Drawing them again would paint over the text.
                coveredTo = col + covered;
                clip = GridIntersect(extent, visible);
                if (!GridHasArea(clip))
                    continue;
                // Fill, then text, then borders: the later steps must lie on top of the earlier.
                OSTX_TRY(
                    draw_cell_background(sheet, cell, GridIntersect(own, visible), nullptr, false));
                OSTX_TRY(draw_cell_content(sheet, cell, extent, own, clip));
            }
            if (GridHasArea(clip)) {
                lowCol = std::min(lowCol, col);
                highCol = std::max(highCol, col);
                DRect box{own.left, own.top, own.right - own.left, own.bottom - own.top};
                if (extent.left != own.left || extent.right != own.right) {
                    const DRect wide{extent.left, extent.top, extent.right - extent.left,
                                     extent.bottom - extent.top};
                    // The widened box gets its grey outline first. The cell's own box then leaves
                    // out its right line, which would cross the text running on.
                    OSTX_TRY(draw_cell_border(sheet, cell, wide, edges, true));
                    edges |= GDW_EDGE_NO_RIGHT;
                }
                OSTX_TRY(draw_cell_border(sheet, cell, box, edges, false));
            }
        }
    }
    // lowCol and highCol start crossed over, so highCol stays -1 when nothing was drawn. After a
    // normal stop, row is the first one below the view; passing it is harmless, since a range
    // without visible area is dropped.
    if (firstDrawn >= 0 && highCol >= 0)
        OSTX_TRY(draw_merged_cells(sheet, merged, lowCol, firstDrawn, highCol,
                                   int32_t(std::min<uint32_t>(row, kGridLastRow))));
    params->origin_x = 0;
    params->origin_y = 0;
    return kResultOk;
}

ResultCode GDWTable::table_render() {
    xls_sheet_t* sheet = state.active_sheet();
    // No workbook or a sheet type that cannot be drawn is no error: nothing is painted.
    if (!state.wb || !xls_sheet_is_supported_type(sheet))
        return kResultOk;
    gdw_draw_table_params_t* params = state.params;
    if (!params || !params->canvas)
        return kErrMissingObject;
    ICanvas* canvas = params->canvas;
    DRect out{left, top, right - left, bottom - top};
    OSTX_TRY(canvas->SetClipRect(&out));
    // Covers the whole table in canvas pixels, without origin or shift. Cells without a fill rely
    // on this white, as draw_cell_background skips them.
    auto fillWhite = [&]() -> ResultCode {
        DRGBValue white = kGridWhite;
        unsigned short solid = 1, pattern = 0;
        OSTX_TRY(canvas->SetForegroundColor(&white));
        OSTX_TRY(canvas->SetBrush(&solid, &pattern));
        return canvas->FillRect(&out, 0);
    };
    if (is_displaying_chart()) {
        // The chart gets inclusive edges, which undoes the 1 added in set_rect.
        if (draw_charts)
            return chart.chart_render(sheet, canvas, rect_t{left, top, right - 1, bottom - 1},
                                      shown_chart);
        return fillWhite();
    }
    (void)xls_enable_drawing_cache(state.wb);
    // Lets vertical_row_pos carry offsets from row to row while the panes draw. It is switched off
    // again below together with the drawing cache, so a failed white fill is kept in rc and not
    // returned early.
    state.follow_rows(true);
    ResultCode rc = fillWhite();
    // A pane whose drawing fails stops there; the others are still drawn.
    for (GDWPane& pane : panes)
        if (rc == kResultOk)
            (void)pane.pane_render();
    // A pane that stopped on a failure leaves the origin as it set it; the next drawing starts
    // from (0, 0) again.
    state.follow_rows(false);
    (void)xls_disable_drawing_cache(state.wb);
    return rc;
}

// ---- Row heights ----

ResultCode GDWTable::get_row_height_with_wordwrapping(int32_t col, int32_t row, uint32_t* height) {
    gdw_draw_table_params_t* params = state.params;
    if (!height || !params || !params->canvas)
        return kErrMissingObject;
    xls_sheet_t* sheet = state.active_sheet();
    GDWPane& pane = panes[main_pane];
    // The height of a single line in twips, with the spacing added while still in pixels. Used
    // where there is no text to lay out.
    auto lineTwips = [&](const biff_font& font, uint32_t* out) -> ResultCode {
        int32_t lineHeight = 0;
        OSTX_TRY(params->calc_glyph_height(state, font, &lineHeight, nullptr, nullptr));
        *out = state.vertical_pixels_to_twips(int32_t(xls_add_line_spacing(uint32_t(lineHeight))));
        return kResultOk;
    };
    // Row -1 asks for the column as such: the font then comes from the column's format, not from a
    // cell.
    if (row == -1) {
        uint32_t xf = 0;
        const biff_font* font = nullptr;
        OSTX_TRY(xls_get_col_xf(sheet, uint32_t(col), &xf, nullptr));
        OSTX_TRY(xls_get_xf_biff_font(sheet, xf, &font));
        return lineTwips(*font, height);
    }
    bool flag = false;
    OSTX_TRY(xls_is_row_hidden(sheet, uint32_t(row), &flag));
    if (flag) {
        *height = 0;
        return kResultOk;
    }
    // A row with a fixed height is answered from that height; the cell's text is not looked at.
    OSTX_TRY(xls_row_height_is_hard(sheet, uint32_t(row), &flag));
    if (flag) {
        uint32_t h = 0;
        OSTX_TRY(xls_get_row_height(sheet, uint32_t(row), &h, nullptr));
        *height = xls_add_line_spacing(h);
        return kResultOk;
    }
    xls_read_cell_info info(kGridReadText);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, locale));
    if (!info.font)
        return kErrFailed;
    // Copied for the same reason as in draw_cell_content, and info is pointed at the copy because
    // it is handed on through ml.
    const biff_font font = *info.font;
    info.font = &font;
    if (!info.value)
        return lineTwips(font, height);
    int32_t left = 0, right = 0, ascent = 0, descent = 0;
    OSTX_TRY(state.horizontal_col_pos(uint32_t(col), &left, &right));
    OSTX_TRY(params->calc_glyph_height(state, font, nullptr, &ascent, &descent));
    gdw_multiline_t ml;
    ml.cell = &info;
    ml.font = &font;
    // The lines are broken by the same code that draws them, at the column's own width, so the
    // height fits what appears on screen.
    OSTX_TRY(pane.gdw_multiline_init(&ml, right - left));
    ResultCode rc = kResultOk;
    uint32_t lines = 0;
    while (pane.gdw_multiline_next(&ml, &rc))
        ++lines;
    // The loop also ends on a failure; the line count is valid once rc has been checked.
    OSTX_TRY(rc);
    int64_t sum = ascent + descent;
    // Covers unwrapped text and also numbers, which yield no lines at all.
    if (lines <= 1) {
        *height = state.vertical_pixels_to_twips(int32_t(xls_add_line_spacing(uint32_t(sum))));
        return kResultOk;
    }
    // The first line counts with ascent and descent, the others with the line height, and the
    // spacing is added once: ascent 12, descent 3 and line height 16 over three lines give 15 + 32
    // = 47 pixels plus the spacing.
    sum += int64_t(lines - 1) * ml.line_height;
    sum += xls_add_line_spacing(uint32_t(ml.line_height)) - uint32_t(ml.line_height);
    *height = state.vertical_pixels_to_twips(int32_t(std::min<int64_t>(sum, INT32_MAX)));
    return kResultOk;
}
