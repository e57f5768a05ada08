// Cell formats, fonts and colours of a binary workbook: XF and font look-ups, the find-or-append
// of XFs and fonts that a format change needs, and the palette (the PALETTE record's colours, or
// the BIFF8 default palette of [MS-XLS] 2.5.161 when the workbook has none).
#include "sheet/formats/xls-xf.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheet-queries.h"

#include "core/docprops.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xlsxf {

// UTF-16 literals are arrays of char16_t, while the string helpers take uint16_t; both are 16 bits
// wide, so the cast changes the type and copies nothing.
const uint16_t* XfText(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

bool Biff(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_BIFF;
}

// A workbook without cells counts as having no XFs, so an index check against this count also
// guards the access to wb->cells that follows it.
uint32_t XfCount(const xls_file* wb) {
    return wb->cells ? wb->cells->xf_info.count : 0;
}

uint32_t FontCount(const xls_file* wb) {
    return wb->book ? wb->book->font_info.count : 0;
}

// Font entries keep their names apart; after the array moves every face pointer follows.
void RepointFonts(xls_book_t* book) {
    for (uint32_t i = 0; i < book->font_info.count; ++i)
        book->fonts[i].font.name = book->fonts[i].name;
}

// The comparison is one-sided: b is the wanted font, and its family 0 matches whatever family a
// has. This lets a font wanted with family 0 and the name Arial find the entry that was appended
// for it, which FamilyOfName gave family 2. A null name counts as an empty one.
bool SameFont(const xls_font_entry& a, const xls_font_entry& b) {
    return a.font.color_index == b.font.color_index && a.font.height == b.font.height &&
           a.font.weight == b.font.weight &&
           (a.font.family == b.font.family || b.font.family == 0) && a.escapement == b.escapement &&
           a.font.underline == b.font.underline && a.font.flags == b.font.flags &&
           a.charset == b.charset &&
           ucs2_cmp(a.name ? a.name : XfText(u""), b.name ? b.name : XfText(u"")) == 0;
}

// The used flags and the protection word count too, so two XFs that look alike but differ in a
// flag keep separate entries.
bool SameXf(const biff_xf& a, const biff_xf& b) {
    return a.font == b.font && a.format == b.format && a.type_prot == b.type_prot &&
           a.align == b.align && a.rotation == b.rotation && a.indent == b.indent &&
           a.used == b.used && a.border1 == b.border1 && a.border2 == b.border2 && a.fill == b.fill;
}

// The family a font name implies, as new fonts are given it.
uint8_t FamilyOfName(const uint16_t* name, uint8_t keep) {
    // Each name is compared whole; a name that equals none of the three leaves the family at keep.
    if (ucs2_cmp(name, XfText(u"Arial")) == 0)
        return 2;
    if (ucs2_cmp(name, XfText(u"Courier")) == 0)
        return 3;
    if (ucs2_cmp(name, XfText(u"Roman")) == 0)
        return 1;
    return keep;
}

// The font change of a request applied to a copy of the XF's font, then found among the fonts
// or appended; the XF's font index follows when the font changes.
ResultCode ChangeFont(xls_file* wb, const xls_format_cell_p* request, biff_xf* xf) {
    xls_book_t* book = wb->book;
    if (!book)
        return kErrFailed;
    // Indexes above 4 stand one entry lower: BIFF8 never writes font index 4.
    const uint32_t current = xf->font > 4 ? xf->font - 1u : xf->font;
    // Catches a font index that points past the entries; the copy below would otherwise read
    // outside the array.
    if (current >= book->font_info.count)
        return kErrFailed;
    // A shallow copy: its name pointer still belongs to the book's entry, so work must not free
    // it.
    xls_font_entry work = book->fonts[current];
    if (request->font_name) {
        // The request's string is borrowed. It is compared and, if no font matches, duplicated,
        // but not written to, which is what makes the const_cast acceptable.
        work.name = const_cast<uint16_t*>(request->font_name);
        work.name_length = 0;
    }
    // Height 0 stands for no change, as does weight 0 below.
    if (request->height)
        work.font.height = request->height;
    // The weight and the bold flag move together because SameFont compares both: 700 sets the
    // flag, 400 clears it. Changing one alone would miss an equal font and append another.
    if (request->weight) {
        work.font.weight = request->weight;
        if (request->weight > 400)
            work.font.flags |= BIFF_FONT_BOLD;
        else
            work.font.flags &= uint16_t(~BIFF_FONT_BOLD);
    }
    // The colour needs a flag of its own, since index 0 is a usable colour and can't mean no
    // change.
    if (request->color_set)
        work.font.color_index = uint16_t(request->color_index);
    // If both bits are set, on wins; with neither, the font keeps its slant.
    if (request->font_flags & XLS_FMT_ITALIC_ON)
        work.font.flags |= BIFF_FONT_ITALIC;
    else if (request->font_flags & XLS_FMT_ITALIC_OFF)
        work.font.flags &= uint16_t(~BIFF_FONT_ITALIC);
    // An underline of 0 is a real request here, to remove the line, so the set bit decides and not
    // the value.
    if (request->font_flags & XLS_FMT_SET_UNDERLINE) {
        work.font.underline = request->underline;
        if (request->underline)
            work.font.flags |= kXlsFontUnderlineFlag;
        else
            work.font.flags &= uint16_t(~kXlsFontUnderlineFlag);
    }
    // The count serves as the mark for not found. It is also the index an appended entry gets, so
    // chosen is right after the push without another assignment.
    uint32_t chosen = book->font_info.count;
    for (uint32_t i = 0; i < book->font_info.count; ++i) {
        if (SameFont(book->fonts[i], work)) {
            chosen = i;
            break;
        }
    }
    if (chosen == book->font_info.count) {
        xls_font_entry added = work;
        // The new entry needs a name of its own, because work.name belongs either to the request
        // or to the entry it was copied from.
        added.name = ucs2_dup(work.name ? work.name : XfText(u""));
        if (!added.name)
            return kErrNoMemory;
        added.name_length = 0;
        added.name_pos = 0;
        added.font.family = FamilyOfName(added.name, work.font.family);
        ResultCode rc =
            xls_array_push(&book->font_info, reinterpret_cast<void**>(&book->fonts), &added);
        if (rc != kResultOk) {
            // No entry took the name, so it is freed here.
            std::free(added.name);
            return rc;
        }
        // Besides following a moved array, this sets the new entry's font.name, which until now
        // still points at the name of the font it was copied from.
        RepointFonts(book);
    }
    // Entry numbers turn back into BIFF indexes that skip 4: entry 3 stays 3, entry 4 becomes 5.
    // If the search ends at the font the XF already had, neither its index nor its used flag is
    // touched.
    if (chosen != current) {
        xf->font = uint16_t(chosen > 3 ? chosen + 1 : chosen);
        xf->used |= XLS_XF_USED_FONT;
    }
    return kResultOk;
}

} // namespace xlsxf

// ---- XFs ----

ResultCode xls_get_xf(xls_file* wb, uint32_t index, biff_xf* out) {
    // A package workbook is refused here as well as a null one, so the callers below need no
    // format check of their own.
    if (!xlsxf::Biff(wb) || !out)
        return kErrMissingObject;
    if (index >= xlsxf::XfCount(wb))
        return kErrFailed;
    *out = wb->cells->xfs[index];
    return kResultOk;
}

// A null sheet becomes a null workbook, which xls_get_xf answers with kErrMissingObject. The
// result is written only when both XFs exist.
ResultCode xls_xf_equal_except_protection(xls_sheet_t* sheet, uint32_t a, uint32_t b, bool* out) {
    if (!out)
        return kErrMissingObject;
    xls_file* wb = sheet ? sheet->workbook : nullptr;
    biff_xf x, y;
    OSTX_TRY(xls_get_xf(wb, a, &x));
    OSTX_TRY(xls_get_xf(wb, b, &y));
    // 0x7C keeps the used flags 0x04 to 0x40; the flags 0x01, 0x02 and 0x80 may differ without
    // making the XFs unequal.
    constexpr uint8_t kCompared = 0x7C;
    *out = x.font == y.font && x.format == y.format && x.align == y.align &&
           x.rotation == y.rotation && x.indent == y.indent && x.border1 == y.border1 &&
           x.border2 == y.border2 && x.fill == y.fill &&
           (x.used & kCompared) == (y.used & kCompared);
    return kResultOk;
}

// Searches from the start, so with duplicates in the table the lowest index is the answer. Only
// when no XF is equal in every field that SameXf compares is one added, and index is left alone if
// adding fails.
ResultCode xls_biff_find_or_create_xf_index(xls_file* wb, const biff_xf* xf, uint32_t* index) {
    if (!xlsxf::Biff(wb) || !xf || !index)
        return kErrMissingObject;
    const uint32_t count = xlsxf::XfCount(wb);
    for (uint32_t i = 0; i < count; ++i) {
        if (xlsxf::SameXf(wb->cells->xfs[i], *xf)) {
            *index = i;
            return kResultOk;
        }
    }
    uint16_t added = 0;
    OSTX_TRY(xls_wb_add_xf(wb, xf, &added));
    *index = added;
    return kResultOk;
}

ResultCode xls_biff_get_xf_info(xls_file* wb, uint32_t index, xls_xf_info* out,
                                const xls_locale* locale) {
    biff_xf xf;
    OSTX_TRY(xls_get_xf(wb, index, &xf));
    // The text is handed out as a pointer, not a copy. When the format has no text, format 0
    // without a locale is tried and then the literal, so numfmt is not null on success.
    const uint16_t* text = xls_get_number_format(wb, xf.format, locale);
    if (!text)
        text = xls_get_number_format(wb, 0, nullptr);
    out->numfmt = text ? text : xlsxf::XfText(u"General");
    out->align = xf.align;
    out->protection = xf.type_prot;
    return kResultOk;
}

// The pointer leads into the book's font array. ChangeFont may move that array when it appends, so
// don't keep the pointer across a format change.
ResultCode xls_biff_xf_font(xls_file* wb, uint32_t xf_index, const biff_font** out) {
    biff_xf xf;
    OSTX_TRY(xls_get_xf(wb, xf_index, &xf));
    // Font index 4 is never written; read here as the entry before it.
    const uint32_t entry = xf.font >= 4 ? xf.font - 1u : xf.font;
    // FontCount is 0 without a book, so this check also covers the access to wb->book below.
    if (entry >= xlsxf::FontCount(wb))
        return kErrFailed;
    *out = &wb->book->fonts[entry].font;
    return kResultOk;
}

// Works on the caller's XF and does not store it: the result still has to go through a step such
// as xls_biff_find_or_create_xf_index. Fonts and number formats, however, are added to the
// workbook at once. If a step fails, the XF may already hold the earlier changes, so it should be
// dropped.
ResultCode apply_changes_to_xf(xls_file* wb, const xls_format_cell_p* request, biff_xf* xf) {
    if (!xlsxf::Biff(wb) || !request || !xf)
        return kErrMissingObject;
    if (request->numfmt) {
        uint16_t format = 0;
        OSTX_TRY(xls_find_or_create_number_format(wb, request->numfmt, &format, nullptr));
        xf->format = format;
        xf->used |= XLS_XF_USED_FORMAT;
    }
    if (request->font_name || request->height || request->weight || request->color_set ||
        request->font_flags)
        OSTX_TRY(xlsxf::ChangeFont(wb, request, xf));
    // Horizontal alignment is the low three bits; the mask keeps the others, among them the wrap
    // bit 0x08 that is set further down.
    if (request->align_set & 0x01) {
        xf->used |= XLS_XF_USED_ALIGN;
        xf->align = uint8_t((xf->align & ~0x07) | (request->halign & 0x07));
    }
    if (request->fill_set & 0x01) {
        xf->used |= XLS_XF_USED_FILL;
        // The fill pattern is the top six bits of border2, while the colours are in fill. Pattern
        // 0 paints nothing, so a colour alone would not show; it is raised to 1, solid.
        uint32_t pattern = xf->border2 >> 26;
        if (pattern == 0) {
            pattern = 1;
            xf->border2 = (xf->border2 & 0x03FFFFFFu) | (pattern << 26);
        }
        const uint16_t colour = uint16_t(request->fill_index & 0x7F);
        // A solid fill shows its foreground, the low seven bits; other patterns get the colour as
        // background, in bits 7 to 13. Colour 13 on an XF without a fill gives pattern 1 and low
        // bits 0x0D; with pattern 2 already set it goes in as 13 << 7 = 0x0680.
        if (pattern == 1)
            xf->fill = uint16_t((xf->fill & ~0x007F) | colour);
        else
            xf->fill = uint16_t((xf->fill & ~0x3F80) | (colour << 7));
    }
    // On wins over off if both are set; with neither, the lock and its used flag stay as they
    // were.
    if (request->prot_wrap & (XLS_FMT_LOCKED_ON | XLS_FMT_LOCKED_OFF)) {
        xf->used |= XLS_XF_USED_PROT;
        if (request->prot_wrap & XLS_FMT_LOCKED_ON)
            xf->type_prot |= XLS_XF_LOCKED;
        else
            xf->type_prot &= uint16_t(~XLS_XF_LOCKED);
    }
    // Wrapping shares the align byte and its used flag with the horizontal alignment.
    if (request->prot_wrap & (XLS_FMT_WRAP_ON | XLS_FMT_WRAP_OFF)) {
        xf->used |= XLS_XF_USED_ALIGN;
        if (request->prot_wrap & XLS_FMT_WRAP_ON)
            xf->align |= 0x08;
        else
            xf->align &= uint8_t(~0x08);
    }
    return kResultOk;
}

// ---- Colours ----

const uint8_t (*xls_get_color_palette(xls_file* wb, uint32_t* count))[4] {
    // These values are the answer for a null workbook: no entries and a count of 0.
    uint32_t n = 0;
    const uint8_t(*entries)[4] = nullptr;
    if (wb && wb->form == XLS_FORM_PACKAGE) {
        entries = reinterpret_cast<const uint8_t(*)[4]>(gdw_get_color_palette(wb, &n));
    } else if (wb) {
        if (wb->book && wb->book->has_palette) {
            entries = wb->book->palette;
            n = wb->book->palette_count;
        } else {
            entries = kGdwDefaultPalette;
            n = 56;
        }
    }
    if (count)
        *count = n;
    return entries;
}

ResultCode xls_biff_indexed_color(xls_file* wb, uint32_t index, uint8_t out[4]) {
    uint32_t count = 0;
    const uint8_t(*entries)[4] = xls_get_color_palette(wb, &count);
    // On failure out is not written.
    if (!entries || index >= count)
        return kErrFailed;
    std::memcpy(out, entries[index], 4);
    return kResultOk;
}

void xls_resolve_color_index(const uint8_t (*palette)[4], uint32_t count, uint32_t index,
                             uint8_t out[4]) {
    static const uint8_t kBlack[4] = {0xFF, 0, 0, 0};
    static const uint8_t kWhite[4] = {0xFF, 255, 255, 255};
    // Black is the answer for whatever no branch below picks: index 64 and indexes past the
    // palette.
    const uint8_t* c = kBlack;
    // The order matters: indexes below 8 are dealt with before the unsigned index - 8, which would
    // wrap for them. Index 10 reads palette[2]. Index 64 is excluded by name because 64 - 8 = 56
    // would be a valid entry in a palette of more than 56 colours.
    if (index == 65)
        c = kWhite;
    else if (index < 8)
        c = kGdwFixedColors[index];
    else if (index != 64 && palette && index - 8 < count)
        c = palette[index - 8];
    else if (index != 64 && !palette && index - 8 < 56)
        c = kGdwDefaultPalette[index - 8];
    std::memcpy(out, c, 4);
}

uint32_t xls_biff_palette_color_index(xls_file* wb, const uint8_t colour[4]) {
    // The leading byte is not compared, so a difference there doesn't prevent a match.
    auto same = [&](const uint8_t* e) {
        return e[1] == colour[1] && e[2] == colour[2] && e[3] == colour[3];
    };
    // The fixed colours come first, so a colour that is in both places gets its index below 8.
    for (uint32_t i = 0; i < 8; ++i)
        if (same(kGdwFixedColors[i]))
            return i;
    uint32_t count = 0;
    const uint8_t(*entries)[4] = xls_get_color_palette(wb, &count);
    if (!entries || count == 0)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (same(entries[i]))
            return 8 + i;
    // The strict comparison keeps the first of several equally near entries. The result is an
    // entry number, so 8 is added: entry 3 is colour index 11.
    uint32_t best = 0;
    double bestDistance = xls_color_distance(colour, entries[0]);
    for (uint32_t i = 1; i < count; ++i) {
        const double d = xls_color_distance(colour, entries[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return 8 + best;
}

// ---- Small operations of the workbook writer ----

bool xls_u16_in_range(const uint16_t* values, uint16_t value, uint32_t first, uint32_t last) {
    // Both ends are included, so values must hold at least last + 1 elements. A first above last
    // gives false.
    if (!values)
        return false;
    for (uint32_t i = first; i <= last; ++i) {
        if (values[i] == value)
            return true;
        // With last at UINT32_MAX the increment would wrap to 0 and the loop would not end.
        if (i == UINT32_MAX)
            break;
    }
    return false;
}

// ---- Workbook state ----

bool xls_file_is_write_protected(const xls_file* wb) {
    if (!wb)
        return false;
    if (wb->form == XLS_FORM_PACKAGE)
        return gdw_wb_is_write_protected(wb);
    return wb->write_protected != 0;
}

namespace xlsxf {

// Fits ole_read_stream to the callback that doc_prop_binary takes. A short read is a failure even
// though its bytes are in the buffer and counted in read; when the stream names no error, it
// becomes kErrFileEnd.
ResultCode SummaryRead(void* context, unsigned char* buffer, unsigned count, unsigned offset,
                       unsigned* read) {
    ResultCode error = 0;
    const uint32_t n = ole_read_stream(context, buffer, count, offset, &error);
    if (read)
        *read = n;
    return n == count ? kResultOk : (error ? error : kErrFileEnd);
}

} // namespace xlsxf

ResultCode xls_biff_summary_information(xls_file* wb, doc_props_t* props) {
    // Cleared first, because a workbook without a compound file or without the stream is answered
    // with success and empty properties.
    clear_doc_prop(props);
    ole_storage* root = wb->book ? wb->book->root : nullptr;
    if (!root)
        return kResultOk;
    // The stream's name begins with the character of code 5, which is part of the name.
    static const uint16_t kName[] = {5,   'S', 'u', 'm', 'm', 'a', 'r', 'y', 'I', 'n',
                                     'f', 'o', 'r', 'm', 'a', 't', 'i', 'o', 'n', 0};
    ole_dir_entry entry{};
    ResultCode rc = ole_find(root, kName, &entry);
    if (rc == kErrOleNotFound)
        return kResultOk;
    OSTX_TRY(rc);
    ole_stream* stream = nullptr;
    OSTX_TRY(ole_open_stream(root, &entry, &stream));
    rc = doc_prop_binary(stream, xlsxf::SummaryRead, props);
    // Closed before the result is looked at, so that the failing path releases it too.
    ole_close_stream(stream);
    // The property-set reader's codes share their values with the file's and the compound
    // file's: named as they stand they would call a sound file cut short or no compound file.
    if (rc != kResultOk && rc != kErrNoMemory)
        return kErrXlsPropertiesDamaged;
    return rc;
}
