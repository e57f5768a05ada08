/*
 * Unpacks the bit fields of one XF into the values a cell read returns, and decides what a
 * protected sheet lets the user select or edit. The selection and lock tests read a cell with
 * XLS_READ_ALIGN and look at the locked bit in info.protection, the field that the fill loads from
 * the XF's type_prot word. Sheets without binary protection data count as unprotected throughout.
 */
#include "sheet/formats/xls-cell-info.h"

#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-book-state.h"

#include <algorithm>
#include <cstring>

namespace {

// Colour indexes with a meaning of their own: the window's text and background colours, and
// the automatic colour of fonts.
constexpr uint32_t kColorSystemText = 64;
constexpr uint32_t kColorSystemBackground = 65;
constexpr uint32_t kColorAutomatic = 0x7FFF;

// The colour of a BIFF colour index: 0-7 fixed, 8-63 the workbook's palette (the default one
// where it has none), 65 white; 64, the automatic colour and anything unknown black.
void ColorOf(const xls_file* wb, uint32_t index, uint8_t out[4]) {
    static const uint8_t kBlack[4] = {0xFF, 0, 0, 0};
    static const uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* c = kBlack;
    if (index < 8) {
        c = kGdwFixedColors[index];
    } else if (index < 64) {
        const xls_book_t* book = wb ? wb->book : nullptr;
        // The palette starts at colour index 8, so index 8 is entry 0 and index 63 entry 55.
        const uint32_t at = index - 8;
        // A short palette falls back entry by entry: with 16 entries, index 30 (entry 22) comes
        // from the default palette.
        c = book && book->has_palette && at < book->palette_count ? book->palette[at]
                                                                  : kGdwDefaultPalette[at];
    } else if (index == kColorSystemBackground) {
        c = kWhite;
    }
    std::memcpy(out, c, 4);
    // The result is opaque whatever alpha byte the table entry holds.
    out[0] = 0xFF;
}

// Null for a missing sheet and for one of another form; the protection tests take that as
// unprotected.
xls_sheet_book_t* Book(xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_BIFF ? sheet->book : nullptr;
}

} // namespace

ResultCode xls_fill_cell_info(xls_file* wb, xls_read_cell_info* info, const biff_xf* xf,
                              uint16_t xf_index, const xls_locale* locale) {
    if (!info || !xf)
        return kErrMissingObject;
    if (info->flags & XLS_READ_FORMAT) {
        const uint16_t* text = xls_get_number_format(wb, xf->format, locale);
        uint16_t index = xf->format;
        // An unknown format falls back to format 0, and the index reported changes with it, so
        // that text and index still agree.
        if (!text) {
            text = xls_get_number_format(wb, 0, nullptr);
            index = 0;
        }
        // Static because info keeps the pointer after this call returns.
        static const uint16_t kGeneral[] = {'G', 'e', 'n', 'e', 'r', 'a', 'l', 0};
        info->format_text = text ? text : kGeneral;
        info->format_index = index;
    }
    if (info->flags & XLS_READ_FONT) {
        const xls_book_t* book = wb && wb->form == XLS_FORM_BIFF ? wb->book : nullptr;
        // With no binary book the count is zero, so the bounds test below fails before book is
        // dereferenced.
        const uint32_t fonts = book ? book->font_info.count : 0;
        if (xf->used & XLS_XF_USED_FONT) {
            // BIFF8 has no font 4: indexes above it count one less.
            const uint32_t at = xf->font > 3 ? xf->font - 1u : xf->font;
            if (at >= fonts)
                return kErrFailed;
            // Points into the book's font array without copying, so it holds only as long as that
            // array stays in place.
            info->font = &book->fonts[at].font;
            ColorOf(wb, info->font->color_index, info->text_color);
        } else {
            // An XF that states no font shows the book's first font, or null if there is none,
            // with black text whatever colour that font names.
            info->font = fonts ? &book->fonts[0].font : nullptr;
            ColorOf(wb, kColorAutomatic, info->text_color);
        }
    }
    if (info->flags & XLS_READ_ALIGN) {
        info->xf_index = xf_index;
        info->alignment = xf->align;
        info->protection = xf->type_prot;
        info->fill_pattern =
            (xf->used & XLS_XF_USED_FILL) ? uint8_t((xf->border2 >> 26) & 0x0F) : 0;
        if (xf->used & XLS_XF_USED_BORDER) {
            // Order is top, bottom, left, right, while the word holds left, right, top, bottom
            // from its low bits up: low half 0x2100 gives top 1 and bottom 2.
            info->borders[0] = uint8_t((xf->border1 >> 8) & 0x0F);
            info->borders[1] = uint8_t((xf->border1 >> 12) & 0x0F);
            info->borders[2] = uint8_t(xf->border1 & 0x0F);
            info->borders[3] = uint8_t((xf->border1 >> 4) & 0x0F);
            // Palette indexes: top and bottom in the second word, left and right in the first.
            ColorOf(wb, xf->border2 & 0x7F, info->border_colors[0]);
            ColorOf(wb, (xf->border2 >> 7) & 0x7F, info->border_colors[1]);
            ColorOf(wb, (xf->border1 >> 16) & 0x7F, info->border_colors[2]);
            ColorOf(wb, (xf->border1 >> 23) & 0x7F, info->border_colors[3]);
        } else {
            // Clears what an earlier read may have left in info; these colours have alpha 0,
            // unlike those from ColorOf.
            std::memset(info->borders, 0, sizeof info->borders);
            std::memset(info->border_colors, 0, sizeof info->border_colors);
        }
    }
    if (info->flags & XLS_READ_FILL) {
        // Pattern 0 is no fill, whatever colours the XF carries.
        if ((xf->used & XLS_XF_USED_FILL) && ((xf->border2 >> 26) & 0x3F) != 0) {
            // Two 7-bit colour indexes share the word: 0x20C0 splits into fore 64 and back 65.
            const uint32_t fore = xf->fill & 0x7F;
            const uint32_t back = (xf->fill >> 7) & 0x7F;
            // A solid fill shows its pattern colour; other patterns draw it over the background.
            const bool solid = ((xf->border2 >> 26) & 0x3F) == 1;
            ColorOf(wb, solid ? fore : back, info->fill_color);
            ColorOf(wb, solid ? back : fore, info->pattern_color);
        } else {
            ColorOf(wb, kColorSystemBackground, info->fill_color);
            ColorOf(wb, kColorSystemText, info->pattern_color);
        }
    }
    return kResultOk;
}

// ---- Protection ----

ResultCode xls_biff_sheet_setprotect(xls_sheet_t* sheet, uint32_t value) {
    if (!sheet || sheet->form != XLS_FORM_BIFF)
        return kErrMissingObject;
    xls_sheet_book_t* sb = nullptr;
    OSTX_TRY(xls_sheet_book(sheet, &sb));
    sb->protect = sb->scen_protect = sb->obj_protect = value;
    return kResultOk;
}

bool xls_biff_is_sheet_protected(xls_sheet_t* sheet) {
    const xls_sheet_book_t* sb = Book(sheet);
    // The PROTECT value alone decides; the scenario and object values are not consulted.
    return sb && sb->protect;
}

bool xls_biff_is_action_permitted(xls_sheet_t* sheet, uint32_t actions) {
    const xls_sheet_book_t* sb = Book(sheet);
    if (!sb || !sb->protect)
        return true;
    // A record that is present with no option bits set permits no action; the defaults apply only
    // when there is no record.
    const uint32_t allowed =
        sb->protection_present ? sb->protection_options : kXlsProtectDefaultOptions;
    // Bits asked for but not allowed must come to zero: under 0x4400, a request for 0x0400 passes
    // and 0x0401 is refused because bit 0x0001 remains.
    return (actions & ~allowed) == 0;
}

bool xls_biff_can_select_range(xls_sheet_t* sheet, const cell_rect_t* range) {
    if (!range || !xls_biff_is_sheet_protected(sheet))
        return true;
    const bool locked = xls_biff_is_action_permitted(sheet, kXlsProtectSelectLocked);
    const bool unlocked = xls_biff_is_action_permitted(sheet, kXlsProtectSelectUnlocked);
    // Spares the cell-by-cell scan, which for a whole sheet would be 256 by 65536 reads.
    if (locked && unlocked)
        return true;
    // Corners are sorted, then clipped to the sheet: columns 5 to 2 become 2 to 5. Columns 300 to
    // 400 become 300 to 255, an empty loop, and the range is permitted.
    const int32_t c0 = std::max(0, std::min(range->first_col, range->last_col));
    const int32_t c1 = std::min(255, std::max(range->first_col, range->last_col));
    const int32_t r0 = std::max(0, std::min(range->first_row, range->last_row));
    const int32_t r1 = std::min(65535, std::max(range->first_row, range->last_row));
    for (int32_t c = c0; c <= c1; ++c) {
        for (int32_t r = r0; r <= r1; ++r) {
            xls_read_cell_info info(XLS_READ_ALIGN);
            if (xls_read_cell(sheet, uint32_t(c), uint32_t(r), &info, nullptr) != kResultOk)
                return true;
            // The permission that matters depends on the kind of cell, and the first cell lacking
            // it refuses the whole range.
            const bool need = (info.protection & XLS_XF_LOCKED) ? locked : unlocked;
            if (!need)
                return false;
        }
    }
    return true;
}

bool xls_biff_cell_locked(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    // Tested first, so that on an unprotected sheet no cell is read and a read error cannot make
    // it look locked.
    if (!xls_biff_is_sheet_protected(sheet))
        return false;
    xls_read_cell_info info(XLS_READ_ALIGN);
    // A cell that cannot be read is taken as locked: the edit it guards is refused.
    if (xls_read_cell(sheet, col, row, &info, nullptr) != kResultOk)
        return true;
    return (info.protection & XLS_XF_LOCKED) != 0;
}
