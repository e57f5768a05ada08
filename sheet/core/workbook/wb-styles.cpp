/*
 * Keeps a workbook's cell formats as deduplicated tables in its cache: XFs refer to fonts, fills,
 * borders and number formats by index, and cells, rows and columns refer to XFs by index. Reading
 * a format copies an XF and fills in what its style supplies. Changing one works on such a copy:
 * the request is applied, each changed part is found in or appended to its table, then the XF
 * itself is found or appended, and last the cell or line is given the new index. Colour lookups
 * turn palette indexes and theme names into ARGB bytes and back.
 */
#include "sheet/core/workbook/wb-styles.h"

#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-rows-cols.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Colours for indexes 0 to 7 when the workbook has no palette of its own. The bytes are in the
// order alpha, red, green, blue.
const uint8_t kGdwFixedColors[8][4] = {
    {255, 0x00, 0x00, 0x00}, {255, 0xFF, 0xFF, 0xFF}, {255, 0xFF, 0x00, 0x00},
    {255, 0x00, 0xFF, 0x00}, {255, 0x00, 0x00, 0xFF}, {255, 0xFF, 0xFF, 0x00},
    {255, 0xFF, 0x00, 0xFF}, {255, 0x00, 0xFF, 0xFF},
};

// Colours for indexes 8 to 63, so entry i answers to index 8 + i. The first eight entries repeat
// kGdwFixedColors, and some later ones repeat too: entry 24 equals entry 10. A search by colour
// therefore has to settle on one of several indexes.
const uint8_t kGdwDefaultPalette[56][4] = {
    {255, 0x00, 0x00, 0x00}, {255, 0xFF, 0xFF, 0xFF}, {255, 0xFF, 0x00, 0x00},
    {255, 0x00, 0xFF, 0x00}, {255, 0x00, 0x00, 0xFF}, {255, 0xFF, 0xFF, 0x00},
    {255, 0xFF, 0x00, 0xFF}, {255, 0x00, 0xFF, 0xFF}, {255, 0x80, 0x00, 0x00},
    {255, 0x00, 0x80, 0x00}, {255, 0x00, 0x00, 0x80}, {255, 0x80, 0x80, 0x00},
    {255, 0x80, 0x00, 0x80}, {255, 0x00, 0x80, 0x80}, {255, 0xC0, 0xC0, 0xC0},
    {255, 0x80, 0x80, 0x80}, {255, 0x99, 0x99, 0xFF}, {255, 0x99, 0x33, 0x66},
    {255, 0xFF, 0xFF, 0xCC}, {255, 0xCC, 0xFF, 0xFF}, {255, 0x66, 0x00, 0x66},
    {255, 0xFF, 0x80, 0x80}, {255, 0x00, 0x66, 0xCC}, {255, 0xCC, 0xCC, 0xFF},
    {255, 0x00, 0x00, 0x80}, {255, 0xFF, 0x00, 0xFF}, {255, 0xFF, 0xFF, 0x00},
    {255, 0x00, 0xFF, 0xFF}, {255, 0x80, 0x00, 0x80}, {255, 0x80, 0x00, 0x00},
    {255, 0x00, 0x80, 0x80}, {255, 0x00, 0x00, 0xFF}, {255, 0x00, 0xCC, 0xFF},
    {255, 0xCC, 0xFF, 0xFF}, {255, 0xCC, 0xFF, 0xCC}, {255, 0xFF, 0xFF, 0x99},
    {255, 0x99, 0xCC, 0xFF}, {255, 0xFF, 0x99, 0xCC}, {255, 0xCC, 0x99, 0xFF},
    {255, 0xFF, 0xCC, 0x99}, {255, 0x33, 0x66, 0xFF}, {255, 0x33, 0xCC, 0xCC},
    {255, 0x99, 0xCC, 0x00}, {255, 0xFF, 0xCC, 0x00}, {255, 0xFF, 0x99, 0x00},
    {255, 0xFF, 0x66, 0x00}, {255, 0x66, 0x66, 0x99}, {255, 0x96, 0x96, 0x96},
    {255, 0x00, 0x33, 0x66}, {255, 0x33, 0x99, 0x66}, {255, 0x00, 0x33, 0x00},
    {255, 0x33, 0x33, 0x00}, {255, 0x99, 0x33, 0x00}, {255, 0x99, 0x33, 0x66},
    {255, 0x33, 0x33, 0x99}, {255, 0x33, 0x33, 0x33},
};

namespace {

struct StyleThemeColor {
    // Matched with strcmp, so the case of the letters counts.
    const char* name;
    uint8_t rgb[3];
};

// The colours of the default Office theme, for a workbook whose theme lacks a name.
constexpr StyleThemeColor kStyleBuiltInTheme[] = {
    {"lt1", {0xFF, 0xFF, 0xFF}},     {"dk1", {0x00, 0x00, 0x00}},
    {"lt2", {0xEE, 0xEC, 0xE1}},     {"dk2", {0x1F, 0x49, 0x7D}},
    {"accent1", {0x4F, 0x81, 0xBD}}, {"accent2", {0xC0, 0x50, 0x4D}},
    {"accent3", {0x9B, 0xBB, 0x59}}, {"accent4", {0x80, 0x64, 0xA2}},
    {"accent5", {0x4B, 0xAC, 0xC6}}, {"accent6", {0xF7, 0x96, 0x46}},
    {"hlink", {0x00, 0x00, 0xFF}},   {"folHlink", {0x80, 0x00, 0x80}},
    {"tx1", {0x00, 0x00, 0x00}},     {"tx2", {0x1F, 0x49, 0x7D}},
    {"bg1", {0xFF, 0xFF, 0xFF}},     {"bg2", {0xEE, 0xEC, 0xE1}},
};

// Last resort for gdw_get_xf_info, so that its caller gets a format text even when no lookup
// yields one.
const uint16_t kStyleGeneralText[] = {'G', 'e', 'n', 'e', 'r', 'a', 'l', 0};

gdw_wb_cache_t* StyleCache(xls_file* wb) {
    return gdw_cache_wb_get(wb);
}

// Gives null for a sheet without a record, which lets callers check the sheet and the cache in one
// test.
gdw_wb_cache_t* StyleSheetCache(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s ? gdw_cache_wb_get(s->workbook) : nullptr;
}

// The cast is unchecked: T must be the element type the array was filled with. Callers with an
// index from outside test the result for null; loops bounded by the array's count use it directly.
template <typename T> T* StyleAt(xls_array* array, uint32_t index) {
    return static_cast<T*>(xls_array_access(array, index));
}

// Skips byte 0, the alpha, so colours that differ only in opacity count as the same.
bool StyleSameRgb(const uint8_t a[4], const uint8_t b[4]) {
    return a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Compares field by field, because a memcmp of the whole struct would also read any padding bytes.
// Tint and shade must match byte for byte, with no tolerance for rounding.
bool StyleSameColor(const gdw_cache_color_t& a, const gdw_cache_color_t& b) {
    return a.kind == b.kind && std::memcmp(a.argb, b.argb, 4) == 0 && a.index == b.index &&
           std::memcmp(&a.tint, &b.tint, sizeof a.tint) == 0 &&
           std::memcmp(&a.shade, &b.shade, sizeof a.shade) == 0;
}

// Borders match only if all four edges agree in both colour and line style.
bool StyleSameBorder(const gdw_cache_border_t& a, const gdw_cache_border_t& b) {
    for (int i = 0; i < 4; ++i)
        if (!StyleSameColor(a.edge[i], b.edge[i]) || a.style[i] != b.style[i])
            return false;
    return true;
}

// Packs flags into bits 0 to 7 and the lowest bit of flags2 into bit 8. The mask drops the higher
// bits of flags2, so they play no part in a comparison.
uint16_t StyleXfFlagBits(const gdw_cache_xf_t& xf) {
    return uint16_t((xf.flags | (xf.flags2 << 8)) & 0x1FF);
}

// Copies first and merges into the copy, so the table entry stays as it was. The caller picks the
// error for a bad index, as the public functions report it differently.
ResultCode StyleMergedCopy(gdw_wb_cache_t* cache, uint32_t index, gdw_cache_xf_t* out,
                           ResultCode outOfRange) {
    auto* xf = StyleAt<gdw_cache_xf_t>(&cache->cell_xfs, index);
    if (!xf)
        return outOfRange;
    *out = *xf;
    // Style index 0 is taken as no style. An index with no entry in style_xfs is passed over, and
    // the plain XF is still a success.
    if (xf->style) {
        if (auto* style = StyleAt<gdw_cache_xf_t>(&cache->style_xfs, xf->style))
            gdw_xf_merge_style(out, style);
    }
    return kResultOk;
}

} // namespace

// ---- Records and comparisons ----

bool gdw_xf_equal(const gdw_cache_xf_t* a, const gdw_cache_xf_t* b) {
    // Fonts, fills and borders are compared by table index, not by content. This works because the
    // find-or-create functions reuse an entry they consider equal. Of align_flags only the wrap
    // bit counts.
    return a->numfmt_id == b->numfmt_id && a->font == b->font && a->fill == b->fill &&
           a->border == b->border && a->halign == b->halign && a->valign == b->valign &&
           (a->align_flags & GDW_XF_WRAP) == (b->align_flags & GDW_XF_WRAP) &&
           a->indent == b->indent && StyleXfFlagBits(*a) == StyleXfFlagBits(*b);
}

// Fills the gaps of a cell XF from its style, one group at a time. Each group taken also gets its
// apply flag set in c, so merging the same style again changes nothing.
void gdw_xf_merge_style(gdw_cache_xf_t* c, const gdw_cache_xf_t* s) {
    // A group moves only if the cell XF does not state it and the style does; what the cell states
    // for itself wins.
    auto takes = [&](uint8_t flag) { return !(c->flags & flag) && (s->flags & flag); };
    if (takes(GDW_XF_APPLY_FONT)) {
        c->font = s->font;
        c->flags |= GDW_XF_APPLY_FONT;
    }
    if (takes(GDW_XF_APPLY_FILL)) {
        c->fill = s->fill;
        c->flags |= GDW_XF_APPLY_FILL;
    }
    if (takes(GDW_XF_APPLY_PROT)) {
        // Locked and hidden form one group: both old bits are cleared before the style's are put
        // in, so a style that is unlocked can also turn off a locked bit left in c.
        const uint8_t prot = GDW_XF_LOCKED | GDW_XF_HIDDEN;
        c->flags = uint8_t((c->flags & ~prot) | (s->flags & prot) | GDW_XF_APPLY_PROT);
    }
    if (takes(GDW_XF_APPLY_ALIGN)) {
        c->halign = s->halign;
        c->flags |= GDW_XF_APPLY_ALIGN;
    }
    if (takes(GDW_XF_APPLY_BORDER)) {
        c->border = s->border;
        c->flags |= GDW_XF_APPLY_BORDER;
    }
    if (!(c->flags2 & GDW_XF_APPLY_NUMFMT) && (s->flags2 & GDW_XF_APPLY_NUMFMT)) {
        c->numfmt_id = s->numfmt_id;
        c->flags2 |= GDW_XF_APPLY_NUMFMT;
    }
}

// Groups without their apply flag are written as zero, whatever the cache XF holds in them, so a
// reader of the record sees the default font 0 or format 0.
void gdw_xf_to_biff_xf(const gdw_cache_xf_t* xf, biff_xf* out) {
    *out = biff_xf{};
    out->font = (xf->flags & GDW_XF_APPLY_FONT) ? uint16_t(xf->font) : 0;
    out->format = (xf->flags2 & GDW_XF_APPLY_NUMFMT) ? uint16_t(xf->numfmt_id) : 0;
    out->rotation = uint8_t(xf->rotation);
    if ((xf->flags & GDW_XF_APPLY_PROT) && (xf->flags & GDW_XF_LOCKED))
        out->type_prot |= XLS_XF_LOCKED;
    if (xf->flags & GDW_XF_QUOTE_PREFIX)
        out->type_prot |= XLS_XF_QUOTE_PREFIX;
    if (xf->flags & GDW_XF_APPLY_ALIGN) {
        // Horizontal alignment takes bits 0 to 2, wrap bit 3 and vertical alignment bits 4 to 6.
        // With halign 2, valign 1 and wrap on, the byte is 0x02 | 0x10 | 0x08 = 0x1A.
        out->align = uint8_t((xf->halign & 0x07) | ((xf->valign & 0x07) << 4));
        if (xf->align_flags & GDW_XF_WRAP)
            out->align |= 0x08;
    }
}

// The reverse of gdw_xf_to_biff_xf for the fields the record carries. The record has no apply
// flags for font and format here, so they are derived from the values.
void gdw_xf_from_biff_xf(const biff_xf* in, gdw_cache_xf_t* out) {
    *out = gdw_cache_xf_t{};
    out->font = in->font;
    out->numfmt_id = in->format;
    out->rotation = in->rotation;
    // Index 0 is what the other direction writes for a font that is not applied, so it is read
    // back as not applied.
    if (in->font)
        out->flags |= GDW_XF_APPLY_FONT;
    if (in->format)
        out->flags2 |= GDW_XF_APPLY_NUMFMT;
    if (in->type_prot & XLS_XF_LOCKED)
        out->flags |= GDW_XF_LOCKED | GDW_XF_APPLY_PROT;
    if (in->type_prot & XLS_XF_QUOTE_PREFIX)
        out->flags |= GDW_XF_QUOTE_PREFIX;
    // Undoes the packing: 0x1A gives halign 2, valign 1 and, from bit 3, wrap.
    out->halign = in->align & 0x07;
    out->valign = (in->align >> 4) & 0x07;
    if (in->align & 0x08)
        out->align_flags |= GDW_XF_WRAP;
    out->flags |= GDW_XF_APPLY_ALIGN;
}

void gdw_font_to_biff_font(xls_file* wb, const gdw_cache_font_t* font, biff_font* out) {
    *out = biff_font{};
    // The record holds twentieths of a point: 10.5 points stay 210, not 200.
    out->height = uint16_t(font->size_twips > 0xFFFF ? 0xFFFF : font->size_twips);
    // The record stores an index, not a colour, so a colour that is in no palette is replaced by
    // the nearest default one.
    out->color_index = uint16_t(gdw_palette_color_index(wb, font->color));
    out->underline = uint8_t(font->underline);
    const bool bold = font->flags & GDW_FONT_BOLD;
    out->weight = bold ? 700 : 400;
    if (bold)
        out->flags |= BIFF_FONT_BOLD;
    if (font->flags & GDW_FONT_ITALIC)
        out->flags |= BIFF_FONT_ITALIC;
    out->family = uint8_t(font->family);
    // The name is shared, not copied: the record must not outlive the font's string, nor free it.
    out->name = font->name;
}

// ---- Lookup ----

ResultCode gdw_get_merged_xf(gdw_wb_cache_t* cache, uint32_t index, gdw_cache_xf_t* out) {
    if (!cache || !out)
        return kErrMissingObject;
    // A copy is merged, so unlike gdw_get_parent_xf this leaves the XF table unchanged.
    return StyleMergedCopy(cache, index, out, kErrBadArgument);
}

// Unlike the other getters this one writes to the table: the style's groups become part of the
// stored XF, and later reads of that XF by any cell see them.
ResultCode gdw_get_parent_xf(xls_sheet_t* sheet, uint32_t xf_index, uint32_t col, uint32_t row,
                             gdw_cache_xf_t* out) {
    gdw_wb_cache_t* cache = StyleSheetCache(sheet);
    if (!cache || !out)
        return kErrMissingObject;
    // Index 0 asks for the format that the position gets from its surroundings, not for XF 0
    // itself.
    uint32_t index = xf_index ? xf_index : gdw_get_cell_fallback_xf(sheet, col, row);
    auto* xf = StyleAt<gdw_cache_xf_t>(&cache->cell_xfs, index);
    if (!xf)
        return kErrFailed;
    // Merged in place: what the style gave is the XF's own from now on.
    if (xf->style) {
        if (auto* style = StyleAt<gdw_cache_xf_t>(&cache->style_xfs, xf->style))
            gdw_xf_merge_style(xf, style);
    }
    *out = *xf;
    return kResultOk;
}

// Same lookup, with the same lasting merge into the table, followed by conversion to the record
// form.
ResultCode gdw_get_parent_xf(xls_sheet_t* sheet, uint32_t xf_index, uint32_t col, uint32_t row,
                             biff_xf* out) {
    if (!out)
        return kErrMissingObject;
    gdw_cache_xf_t xf;
    OSTX_TRY(gdw_get_parent_xf(sheet, xf_index, col, row, &xf));
    gdw_xf_to_biff_xf(&xf, out);
    return kResultOk;
}

ResultCode gdw_get_cell_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row, gdw_cache_xf_t* out) {
    gdw_wb_cache_t* cache = StyleSheetCache(sheet);
    if (!cache || !out)
        return kErrMissingObject;
    auto_value_t cell;
    OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
    // An existing cell's own index decides, even when it is 0; only a position without a cell uses
    // the fallback.
    uint32_t index = cell ? cell->xf : gdw_get_cell_fallback_xf(sheet, col, row);
    return StyleMergedCopy(cache, index, out, kErrFailed);
}

// The text returned belongs to the workbook's table or to the built-in formats; callers must not
// free it.
const uint16_t* gdw_get_number_format(xls_file* wb, uint32_t id, const xls_locale* locale) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (cache) {
        // The workbook's own entries are searched first, so one stored under a built-in id
        // replaces the built-in text.
        for (uint32_t i = 0; i < cache->numfmts.count; ++i) {
            auto* nf = StyleAt<gdw_cache_numfmt_t>(&cache->numfmts, i);
            if (nf->id == id)
                return nf->text;
        }
    }
    // Ids above 49 exist only if the workbook defines them; otherwise the answer is null.
    return id <= 49 ? xls_default_format_by_index(id, locale) : nullptr;
}

ResultCode gdw_get_xf_info(xls_file* wb, uint32_t index, xls_xf_info* out,
                           const xls_locale* locale) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !out)
        return kErrMissingObject;
    auto* xf = StyleAt<gdw_cache_xf_t>(&cache->cell_xfs, index);
    if (!xf)
        return kErrFailed;
    // The id is read from the XF as stored, without merging its style. If it has no text, format 0
    // is tried and then the fixed General text.
    const uint16_t* text = gdw_get_number_format(wb, xf->numfmt_id, locale);
    if (!text)
        text = gdw_get_number_format(wb, 0, nullptr);
    out->numfmt = text ? text : kStyleGeneralText;
    biff_xf b;
    gdw_xf_to_biff_xf(xf, &b);
    out->align = b.align;
    out->protection = b.type_prot;
    return kResultOk;
}

// The font comes back in the cache's single scratch record. The next call for the same workbook
// overwrites it, so callers must copy what they want to keep.
ResultCode gdw_get_xf_biff_font(xls_sheet_t* sheet, uint32_t xf_index, const biff_font** out) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    gdw_wb_cache_t* cache = StyleSheetCache(sheet);
    if (!cache)
        return kErrMissingObject;
    auto* xf = StyleAt<gdw_cache_xf_t>(&cache->cell_xfs, xf_index);
    if (!xf)
        return kErrFailed;
    // An XF that does not apply a font uses font 0, the same rule as in apply_changes_to_xf.
    uint32_t fontIndex = (xf->flags & GDW_XF_APPLY_FONT) ? xf->font : 0;
    auto* font = StyleAt<gdw_cache_font_t>(&cache->fonts, fontIndex);
    if (!font)
        return kErrFailed;
    // A non-null cache implies a non-null s, since StyleSheetCache gets its cache through the same
    // record. The scratch record is filled even when out is null.
    gdw_font_to_biff_font(s->workbook, font, &cache->scratch_font);
    if (out)
        *out = &cache->scratch_font;
    return kResultOk;
}

ResultCode gdw_get_font(xls_file* wb, uint32_t index, gdw_cache_font_t* out) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !out)
        return kErrMissingObject;
    auto* font = StyleAt<gdw_cache_font_t>(&cache->fonts, index);
    if (!font)
        return kErrFailed;
    *out = *font;
    return kResultOk;
}

ResultCode gdw_get_border(xls_file* wb, uint32_t index, gdw_cache_border_t* out) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !out)
        return kErrMissingObject;
    auto* border = StyleAt<gdw_cache_border_t>(&cache->borders, index);
    if (!border)
        return kErrFailed;
    *out = *border;
    return kResultOk;
}

ResultCode gdw_get_fill(xls_file* wb, uint32_t index, gdw_cache_fill_t* out) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !out)
        return kErrMissingObject;
    auto* fill = StyleAt<gdw_cache_fill_t>(&cache->fills, index);
    if (!fill)
        return kErrFailed;
    *out = *fill;
    return kResultOk;
}

// ---- Colours ----

void gdw_get_indexed_color(xls_file* wb, uint32_t index, uint8_t out[4]) {
    static const uint8_t kBlack[4] = {255, 0, 0, 0};
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    static const uint8_t kNone[4] = {0, 0, 0, 0};
    const uint8_t* c = kNone;
    gdw_wb_cache_t* cache = StyleCache(wb);
    // Indexes 64 and 65 are tested before the palette, so they stay black and white even if the
    // workbook's palette has that many entries.
    if (index == 64)
        c = kBlack;
    else if (index == 65)
        c = kWhite;
    else if (cache && cache->palette_info.count)
        c = index < cache->palette_info.count ? cache->palette + 4 * index : kNone;
    else if (index < 8)
        c = kGdwFixedColors[index];
    else if (index < 64)
        c = kGdwDefaultPalette[index - 8];
    // An index that nothing covers gives four zero bytes: alpha 0 tells it apart from real black,
    // whose alpha is 255.
    std::memcpy(out, c, 4);
}

// Opaque black is set first, so a null or unknown name still leaves a usable colour in out.
void gdw_get_theme_color_by_name(uint8_t out[4], xls_file* wb, const char* name) {
    out[0] = 255;
    out[1] = out[2] = out[3] = 0;
    if (!name)
        return;
    // The workbook's theme wins over the built-in colours. Its entry supplies all four bytes,
    // alpha included.
    if (gdw_wb_cache_t* cache = StyleCache(wb)) {
        for (uint32_t i = 0; i < cache->theme_colors.count; ++i) {
            auto* t = StyleAt<gdw_cache_theme_color_t>(&cache->theme_colors, i);
            if (t->name && std::strcmp(t->name, name) == 0) {
                std::memcpy(out, t->argb, 4);
                return;
            }
        }
    }
    for (const StyleThemeColor& t : kStyleBuiltInTheme) {
        if (std::strcmp(t.name, name) == 0) {
            // The built-in table has no alpha, so only bytes 1 to 3 are written and the 255 set at
            // the start remains.
            std::memcpy(out + 1, t.rgb, 3);
            return;
        }
    }
}

// Weighted distance between two colours, ignoring alpha. The red of a alone picks the weights, so
// swapping the arguments can change the result: a red difference of 10 counts as about 17.3 if a's
// red is 128 or more, and about 14.1 below that.
double xls_color_distance(const uint8_t a[4], const uint8_t b[4]) {
    const double dr = double(a[1]) - b[1], dg = double(a[2]) - b[2], db = double(a[3]) - b[3];
    // Weights after the eye's sensitivity, leaning on red for reddish colours.
    if (a[1] >= 128)
        return std::sqrt(3 * dr * dr + 4 * dg * dg + 2 * db * db);
    return std::sqrt(2 * dr * dr + 4 * dg * dg + 3 * db * db);
}

// Finds an index for a colour, trying exact matches in the workbook's palette, the fixed colours
// and the default palette, then the nearest default colour. It has no failure result.
uint32_t gdw_palette_color_index(xls_file* wb, const uint8_t colour[4]) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (cache) {
        for (uint32_t i = 0; i < cache->palette_info.count; ++i)
            if (StyleSameRgb(cache->palette + 4 * i, colour))
                return i;
    }
    for (uint32_t i = 0; i < 8; ++i)
        if (StyleSameRgb(kGdwFixedColors[i], colour))
            return i;
    // The first match wins among repeated colours: 00 00 80 is both entry 10 and entry 24, and
    // gives index 18.
    for (uint32_t i = 0; i < 56; ++i)
        if (StyleSameRgb(kGdwDefaultPalette[i], colour))
            return 8 + i;
    uint32_t best = 0;
    double bestDistance = 0;
    for (uint32_t i = 0; i < 56; ++i) {
        double d = xls_color_distance(colour, kGdwDefaultPalette[i]);
        // Entry 0 starts the comparison, and the strict less-than keeps the lowest index on a tie.
        // For 01 01 01 the distance to black is sqrt(2 + 4 + 3) = 3, the smallest, so the result
        // is 8 + 0 = 8.
        if (i == 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return 8 + best;
}

// Tells whether two XFs look alike once their styles are merged in. Two that differ only in being
// locked are equal here but not in gdw_xf_equal.
ResultCode gdw_xf_display_equal(gdw_wb_cache_t* cache, uint32_t a, uint32_t b, bool* out) {
    if (!cache || !out)
        return kErrMissingObject;
    gdw_cache_xf_t x, y;
    OSTX_TRY(gdw_get_merged_xf(cache, a, &x));
    OSTX_TRY(gdw_get_merged_xf(cache, b, &y));
    // Protection (locked, applies protection) does not show.
    const uint8_t shown = GDW_XF_HIDDEN | GDW_XF_QUOTE_PREFIX | GDW_XF_APPLY_FONT |
                          GDW_XF_APPLY_FILL | GDW_XF_APPLY_BORDER | GDW_XF_APPLY_ALIGN;
    *out = x.numfmt_id == y.numfmt_id && x.font == y.font && x.fill == y.fill &&
           x.border == y.border && x.halign == y.halign && x.valign == y.valign &&
           (x.align_flags & GDW_XF_WRAP) == (y.align_flags & GDW_XF_WRAP) && x.indent == y.indent &&
           (x.flags & shown) == (y.flags & shown) &&
           (x.flags2 & GDW_XF_APPLY_NUMFMT) == (y.flags2 & GDW_XF_APPLY_NUMFMT);
    return kResultOk;
}

// ---- Find-or-create ----

ResultCode gdw_find_or_create_xf_index(xls_file* wb, const gdw_cache_xf_t* xf, uint32_t* index) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !xf || !index)
        return kErrMissingObject;
    // The count is taken before the search because it is also the index a newly appended entry
    // will have.
    const uint32_t n = cache->cell_xfs.count;
    for (uint32_t i = 0; i < n; ++i) {
        if (gdw_xf_equal(StyleAt<gdw_cache_xf_t>(&cache->cell_xfs, i), xf)) {
            *index = i;
            return kResultOk;
        }
    }
    // The index is written only after the insert succeeds, so a failure leaves the caller's value
    // alone.
    OSTX_TRY(xls_array_insert(&cache->cell_xfs, n, xf));
    *index = n;
    return kResultOk;
}

ResultCode gdw_find_or_create_xf_index(xls_file* wb, const biff_xf* xf, uint32_t* index) {
    if (!xf)
        return kErrMissingObject;
    gdw_cache_xf_t converted;
    gdw_xf_from_biff_xf(xf, &converted);
    return gdw_find_or_create_xf_index(wb, &converted, index);
}

// Follows the same search-then-append scheme as the XF table, with the full colour comparison of
// StyleSameBorder.
ResultCode gdw_find_or_create_border_index(xls_file* wb, const gdw_cache_border_t* border,
                                           uint32_t* index) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !border || !index)
        return kErrMissingObject;
    const uint32_t n = cache->borders.count;
    for (uint32_t i = 0; i < n; ++i) {
        if (StyleSameBorder(*StyleAt<gdw_cache_border_t>(&cache->borders, i), *border)) {
            *index = i;
            return kResultOk;
        }
    }
    OSTX_TRY(xls_array_insert(&cache->borders, n, border));
    *index = n;
    return kResultOk;
}

ResultCode gdw_find_or_create_font(xls_file* wb, uint32_t* index, const gdw_cache_font_t* font) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !font || !index)
        return kErrMissingObject;
    // Only bold and italic are compared from the flags; other flag bits do not make a font
    // distinct.
    const uint8_t style = GDW_FONT_BOLD | GDW_FONT_ITALIC;
    const uint32_t n = cache->fonts.count;
    for (uint32_t i = 0; i < n; ++i) {
        auto* f = StyleAt<gdw_cache_font_t>(&cache->fonts, i);
        if ((f->flags & style) == (font->flags & style) && f->underline == font->underline &&
            f->size_twips == font->size_twips && f->family == font->family &&
            ucs2_cmp(f->name, font->name) == 0 && StyleSameRgb(f->color, font->color)) {
            *index = i;
            return kResultOk;
        }
    }
    // The table needs a name of its own, since the caller's string may be borrowed, as it is in
    // apply_changes_to_xf. The rest of the struct is copied as it is.
    gdw_cache_font_t copy = *font;
    copy.name = nullptr;
    if (font->name && !(copy.name = ucs2_dup(font->name)))
        return kErrNoMemory;
    ResultCode rc = xls_array_insert(&cache->fonts, n, &copy);
    // The array did not take the entry, so the duplicated name is still owned here and has to be
    // freed.
    if (rc != kResultOk) {
        std::free(copy.name);
        return rc;
    }
    *index = n;
    return kResultOk;
}

ResultCode gdw_find_or_create_fill(xls_file* wb, uint32_t* index, gdw_cache_fill_t* fill) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !fill || !index)
        return kErrMissingObject;
    const uint32_t n = cache->fills.count;
    // Only solid fills are shared, as the test covers just the pattern and two colours. A fill
    // with another pattern is appended on every call, even if an equal one exists.
    if (fill->pattern == GDW_FILL_SOLID) {
        for (uint32_t i = 0; i < n; ++i) {
            auto* f = StyleAt<gdw_cache_fill_t>(&cache->fills, i);
            if (f->pattern == GDW_FILL_SOLID && StyleSameRgb(f->fg, fill->fg) &&
                StyleSameRgb(f->bg, fill->bg)) {
                *index = i;
                return kResultOk;
            }
        }
    }
    OSTX_TRY(xls_array_insert(&cache->fills, n, fill));
    *index = n;
    return kResultOk;
}

// Turns a format text into an id, preferring one the workbook already uses, then a built-in one,
// then a new one.
ResultCode gdw_cache_set_num_format(xls_file* wb, uint32_t* id, const uint16_t* text) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !id || !text)
        return kErrMissingObject;
    uint32_t next = kGdwFirstCustomNumFmt;
    const uint32_t n = cache->numfmts.count;
    for (uint32_t i = 0; i < n; ++i) {
        auto* nf = StyleAt<gdw_cache_numfmt_t>(&cache->numfmts, i);
        if (ucs2_cmp(nf->text, text) == 0) {
            *id = nf->id;
            return kResultOk;
        }
        // Keeps next above every id seen. If next is below 200 and an entry has id 200, next
        // becomes 201, so a new format cannot take an id in use.
        if (nf->id >= next)
            next = nf->id + 1;
    }
    // Built-in texts are compared without a locale, so a text that only matches a localised form
    // gets a custom entry.
    for (uint32_t builtIn = 0; builtIn <= 49; ++builtIn) {
        const uint16_t* t = xls_default_format_by_index(builtIn, nullptr);
        if (t && ucs2_cmp(t, text) == 0) {
            *id = builtIn;
            return kResultOk;
        }
    }
    gdw_cache_numfmt_t entry{next, ucs2_dup(text)};
    if (!entry.text)
        return kErrNoMemory;
    // On success the table holds the duplicated text; on failure it is freed here.
    ResultCode rc = xls_array_insert(&cache->numfmts, n, &entry);
    if (rc != kResultOk) {
        std::free(entry.text);
        return rc;
    }
    *id = next;
    return kResultOk;
}

// ---- Changes ----

ResultCode apply_changes_to_xf(xls_file* wb, const xls_format_cell_p* request, gdw_cache_xf_t* xf) {
    // Changes only the XF it is given, plus any table entries it has to add. An error part way can
    // leave the XF half changed, so callers pass a copy and store it only after success.
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache || !request || !xf)
        return kErrMissingObject;
    // Alignment has three bits in the record, hence the limit of 7. Checking first means that a
    // bad value changes nothing.
    if (request->align_set && request->halign > 7)
        return kErrBadArgument;

    // The font group is always stated afterwards, even when nothing in it changes.
    auto* current =
        StyleAt<gdw_cache_font_t>(&cache->fonts, (xf->flags & GDW_XF_APPLY_FONT) ? xf->font : 0);
    if (!current)
        return kErrFailed;
    // A working copy: editing the table's font directly would change every XF that shares it.
    gdw_cache_font_t font = *current;
    if (request->font_name) {
        // The cast is only to fit the field's type: the string is not written to, and
        // gdw_find_or_create_font duplicates it if it has to store the font.
        font.name = const_cast<uint16_t*>(request->font_name);
        font.scheme = 0;
    }
    // Zero means that the size stays as it is; other values are twentieths of a point, so 210 is
    // 10.5 points.
    if (request->height)
        font.size_twips = request->height;
    if (request->color_set)
        gdw_get_indexed_color(wb, request->color_index, font.color);
    if (request->font_flags & XLS_FMT_SET_UNDERLINE) {
        // The accounting forms 33 and 34 are stored as plain single and double underline; an
        // unlisted value keeps the current underline.
        switch (request->underline) {
        case 0:
            font.underline = 0;
            break;
        case 1:
        case 33:
            font.underline = 1;
            break;
        case 2:
        case 34:
            font.underline = 2;
            break;
        default:
            break;
        }
    }
    // Off is handled after on, so a request that sets both ends up without italic.
    if (request->font_flags & XLS_FMT_ITALIC_ON)
        font.flags |= GDW_FONT_ITALIC;
    if (request->font_flags & XLS_FMT_ITALIC_OFF)
        font.flags &= uint8_t(~GDW_FONT_ITALIC);
    // Only the two weights 400 and 700 are acted on; any other value, 0 included, leaves bold as
    // it was.
    if (request->weight == 400)
        font.flags &= uint8_t(~GDW_FONT_BOLD);
    else if (request->weight == 700)
        font.flags |= GDW_FONT_BOLD;
    uint32_t fontIndex = 0;
    OSTX_TRY(gdw_find_or_create_font(wb, &fontIndex, &font));
    xf->font = fontIndex;
    xf->flags |= GDW_XF_APPLY_FONT;

    if (request->numfmt) {
        uint32_t id = 0;
        OSTX_TRY(gdw_cache_set_num_format(wb, &id, request->numfmt));
        xf->numfmt_id = id;
        xf->flags2 |= GDW_XF_APPLY_NUMFMT;
    }
    if (request->fill_set) {
        // The background stays zeroed, so two requests for the same colour produce equal fills and
        // share one entry.
        gdw_cache_fill_t fill{};
        fill.pattern = GDW_FILL_SOLID;
        gdw_get_indexed_color(wb, request->fill_index, fill.fg);
        uint32_t fillIndex = 0;
        OSTX_TRY(gdw_find_or_create_fill(wb, &fillIndex, &fill));
        xf->fill = fillIndex;
        xf->flags |= GDW_XF_APPLY_FILL;
    }
    if (request->align_set) {
        xf->halign = request->halign;
        xf->flags |= GDW_XF_APPLY_ALIGN;
    }
    const uint8_t pw = request->prot_wrap;
    // Unlocking also sets the apply flag: without it the cell would state nothing, and a style
    // merged later could lock it again. As with italic, off wins if both bits are set.
    if (pw & XLS_FMT_LOCKED_ON)
        xf->flags |= GDW_XF_LOCKED | GDW_XF_APPLY_PROT;
    if (pw & XLS_FMT_LOCKED_OFF)
        xf->flags = uint8_t((xf->flags & ~GDW_XF_LOCKED) | GDW_XF_APPLY_PROT);
    if (pw & XLS_FMT_WRAP_ON) {
        xf->align_flags |= GDW_XF_WRAP;
        xf->flags |= GDW_XF_APPLY_ALIGN;
    }
    if (pw & XLS_FMT_WRAP_OFF) {
        xf->align_flags &= uint8_t(~GDW_XF_WRAP);
        xf->flags |= GDW_XF_APPLY_ALIGN;
    }
    return kResultOk;
}

// Gives a position its format, creating a cell record if there is none. The XF is registered
// first, because the cell stores only its index.
ResultCode gdw_set_cell_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                           const gdw_cache_xf_t* xf) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!s || !xf)
        return kErrMissingObject;
    uint32_t index = 0;
    OSTX_TRY(gdw_find_or_create_xf_index(s->workbook, xf, &index));
    // The cell's field is 16 bits wide; a larger index would be cut down and point to a different
    // XF. The cell is untouched on this path, though the XF may already have been added.
    if (index > 0xFFFF)
        return kErrFailed;
    auto_value_t cell;
    OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
    if (cell) {
        cell->xf = uint16_t(index);
        gdw_cell_mark_changed(cell.get());
        return kResultOk;
    }
    uint32_t pos = 0;
    bool inserted = false;
    OSTX_TRY(gdw_find_or_insert_cell(sheet, col, row, nullptr, &pos, &cell, &inserted));
    cell->xf = uint16_t(index);
    gdw_cell_mark_changed(cell.get());
    // A record that already existed has not moved anything, so the dependency data needs no
    // update.
    if (!inserted)
        return kResultOk;
    // The list's head and end move with the new record (links follow their targets).
    OSTX_TRY(dep_cell_inserted(s->workbook, sheet, pos));
    return dep_link_cell_to_first_parent_expr(s->workbook, sheet, cell.get());
}

// Starts from the merged format the position has now, so what the request does not mention is
// kept. The cell is written last and stays unchanged if an earlier step fails.
ResultCode gdw_format_cell(xls_file* wb, xls_sheet_apos where, const xls_format_cell_p* request) {
    xls_sheet_t* sheet = gdw_sheet_handle(wb, where.sheet);
    if (!sheet)
        return kErrFailed;
    gdw_cache_xf_t xf;
    OSTX_TRY(gdw_get_cell_xf(sheet, where.col, where.row, &xf));
    OSTX_TRY(apply_changes_to_xf(wb, request, &xf));
    return gdw_set_cell_xf(sheet, where.col, where.row, &xf);
}

namespace {

// Formats a whole row (isRow) or column: every position of the used range that does not show
// the crossing line's format, then the line's own format.
ResultCode StyleFormatLine(xls_sheet_t* sheet, bool isRow, uint32_t line,
                           const xls_format_cell_p* request) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    gdw_wb_cache_t* cache = s ? gdw_cache_wb_get(s->workbook) : nullptr;
    if (!cache || !request)
        return kErrMissingObject;
    uint32_t current = 0; // 0 when the line has no format of its own
    (void)(isRow ? gdw_get_row_xf(sheet, line, &current) : gdw_get_col_xf(sheet, line, &current));
    gdw_cache_xf_t xf;
    // A line without its own format starts from XF 0.
    OSTX_TRY(StyleMergedCopy(cache, current, &xf, kErrFailed));
    OSTX_TRY(apply_changes_to_xf(s->workbook, request, &xf));
    uint32_t index = 0;
    OSTX_TRY(gdw_find_or_create_xf_index(s->workbook, &xf, &index));
    xls_orange used{};
    OSTX_TRY(gdw_sheet_dimensions(sheet, &used));
    const uint32_t sheetIndex = uint32_t(gdw_sheet_index(sheet));
    // The loop runs across the line: over the used columns for a row, over the used rows for a
    // column.
    const uint32_t first = isRow ? used.first_col : used.first_row;
    const uint32_t last = isRow ? used.last_col : used.last_row;
    for (uint32_t across = first; across <= last; ++across) {
        const uint32_t col = isRow ? across : line, row = isRow ? line : across;
        auto_value_t cell;
        OSTX_TRY(gdw_find_cell(sheet, col, row, &cell));
        // Skips a position only if it has no cell and the crossing line has no format. When column
        // 3 is formatted and row 5 has a format, an empty row 5 gets a cell at column 3, while
        // empty positions in unformatted rows are left without one.
        if (!cell &&
            (isRow ? gdw_get_col_xf(sheet, col, nullptr) : gdw_get_row_xf(sheet, row, nullptr)))
            continue; // will show this line's format
        // The cell was needed only for the test above; the reference is given up before
        // gdw_format_cell looks the position up again and changes it.
        cell.reset();
        // Each position gets the request applied to its own format rather than the line's finished
        // XF, so its other settings survive. An error here stops the loop: positions already done
        // stay formatted and the line's own format is not set.
        OSTX_TRY(gdw_format_cell(s->workbook,
                                 xls_sheet_apos{sheetIndex, uint16_t(row), uint8_t(col)}, request));
    }
    // Set last: a position where a formatted crossing line meets this one starts from the format
    // it shows now (the crossing line's), not from this line's new one, which would drop it.
    if (index == current)
        return kResultOk;
    return isRow ? gdw_sheet_set_row_xf(sheet, line, index)
                 : gdw_sheet_set_col_xf(sheet, line, index);
}

} // namespace

ResultCode gdw_format_row(xls_sheet_t* sheet, uint32_t row, const xls_format_cell_p* request) {
    return StyleFormatLine(sheet, true, row, request);
}

ResultCode gdw_format_column(xls_sheet_t* sheet, uint32_t col, const xls_format_cell_p* request) {
    return StyleFormatLine(sheet, false, col, request);
}

// Shortens the XF table from its end and returns the new count. Unused entries below a used one
// stay, as removing them would shift the indexes that cells, rows and columns hold.
uint32_t gdw_drop_unused_trailing_xfs(xls_file* wb, uint32_t floor) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    if (!cache)
        return 0;
    const uint32_t count = cache->cell_xfs.count;
    if (count <= floor)
        return count;
    // The highest XF anything refers to: cells, rows and column runs of every sheet.
    uint32_t used = 0;
    // Holds the highest index plus one, so 0 can mean that nothing is used and the value serves
    // directly as a count.
    auto note = [&](uint32_t xf) { used = std::max(used, xf + 1); };
    // Once used reaches count the last XF is in use and nothing can be dropped, so the scan stops
    // early.
    for (uint32_t si = 0; si < xls_sheet_count(wb) && used < count; ++si) {
        gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(wb, si));
        if (!s)
            continue;
        for (uint32_t i = 0; i < s->row_infos.count; ++i)
            note(StyleAt<gdw_row_info_t>(&s->row_infos, i)->xf);
        for (uint32_t i = 0; i < s->col_infos.count; ++i)
            note(StyleAt<gdw_col_info_t>(&s->col_infos, i)->xf);
        const uint32_t cells = gdw_cell_cache_count(&s->cells);
        for (uint32_t pos = 0; pos < cells && used < count; ++pos) {
            ResultCode rc = kResultOk;
            auto_value_t cell(gdw_cell_cache_access(&s->cells, pos, &rc));
            if (!cell)
                return count; // unreadable: keep everything
            note(cell->xf);
        }
    }
    // At least floor entries stay even if nothing refers to them. With 30 XFs, a floor of 21 and
    // 24 as the highest index in use, used is 25 and the last five are removed.
    const uint32_t keep = std::max(used, floor);
    while (cache->cell_xfs.count > keep)
        xls_array_remove(&cache->cell_xfs, cache->cell_xfs.count - 1);
    return cache->cell_xfs.count;
}

uint32_t gdw_cell_xf_count(xls_file* wb) {
    gdw_wb_cache_t* cache = StyleCache(wb);
    return cache ? cache->cell_xfs.count : 0;
}
