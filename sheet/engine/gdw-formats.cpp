// Format snapshots of the selection through the module handle: reading the selection's format
// into one record (each attribute with a flag raised where the cells disagree), the accessors
// through which the format dialogs read and change it, and applying the change through the
// format command.
#include "sheet/engine/gdw.h"

#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFmtChartSheet = 2;
constexpr uint8_t kFmtAlignKind = 0x07;
constexpr uint8_t kFmtWrapBit = 0x08;
constexpr uint16_t kFmtLockedBit = 0x0001;
// Italic keeps its value and its mixed flag as two bits of one byte, unlike bold and underline,
// which have a separate mixed field. Code that changes one bit must preserve the other.
constexpr uint8_t kFmtItalicOn = 0x01;
constexpr uint8_t kFmtItalicMixed = 0x02;
// Alignment numbers run from 0 to 3: general, left, centre, right.
constexpr uint32_t kFmtLastAlign = 3;

ResultCode FmtActiveSheet(gdw_file* h, xls_sheet_t** out) {
    xls_sheet_t* sheet = xls_get_active_sheet(h->workbook);
    // A chart sheet is refused here, which covers reading, the permission test and applying, since
    // each of them gets its sheet through this function.
    if (!sheet || xls_sheet_type(sheet) == kFmtChartSheet)
        return kErrBadArgument;
    *out = sheet;
    return kResultOk;
}

/// The selection with its corners in order.
ResultCode FmtSelection(xls_sheet_t* sheet, cell_rect_t* r) {
    // The selection arrives column first, while the rectangle is built row first. The corners can
    // come in either order: columns 5 and 2 become first column 2 and last column 5.
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1));
    *r = cell_rect_t{std::min(r0, r1), std::min(c0, c1), std::max(r0, r1), std::max(c0, c1)};
    return kResultOk;
}

/// One cell's format as the snapshot holds it.
struct FmtValues {
    uint32_t halign = 0;
    // Set when the cell's alignment has no number among the four; halign is then 0 and must not be
    // read as general.
    bool halign_other = false;
    bool bold = false, italic = false, underline = false, wrap = false, locked = false;
    const uint16_t* font_name = nullptr;
    int32_t size = 0;
    const uint16_t* number_format = nullptr;
    uint8_t text_color[3] = {};
    uint8_t fill_color[3] = {};
};

FmtValues FmtConvert(const xls_read_cell_info& info) {
    FmtValues v;
    // The low three bits hold the alignment and the next bit holds wrapping. A value of 0x0A gives
    // kind 2, centre, with wrapping on.
    const uint32_t kind = info.alignment & kFmtAlignKind;
    // Centred across the selection, filled, justified: none of the four the dialog offers.
    v.halign_other = kind > kFmtLastAlign;
    v.halign = v.halign_other ? 0 : kind;
    v.wrap = (info.alignment & kFmtWrapBit) != 0;
    v.locked = (info.protection & kFmtLockedBit) != 0;
    v.number_format = info.format_text;
    // Without a font record the name stays null, the size 0 and the three font attributes off.
    if (const biff_font* f = info.font) {
        v.bold = f->weight >= 700;
        v.italic = (f->flags & BIFF_FONT_ITALIC) != 0;
        v.underline = f->underline != 0;
        v.font_name = f->name;
        // The height is in twentieths of a point and the division drops the remainder: 220 gives
        // 11, and 210 gives 10.
        v.size = f->height / 20;
    }
    // The three colour bytes start at the second byte of the source, hence the offset of one.
    std::memcpy(v.text_color, info.text_color + 1, 3);
    std::memcpy(v.fill_color, info.fill_color + 1, 3);
    return v;
}

bool FmtSameText(const uint16_t* a, const uint16_t* b) {
    // A missing text equals only another missing text, so a cell without a name differs from one
    // that has a name.
    if (!a || !b)
        return a == b;
    return ucs2_cmp(a, b) == 0;
}

// Sets the reference that FmtCompare measures later cells against. It assigns the packed italic
// and size_flags bytes whole, which would wipe mixed bits already raised, so it has to run once
// and before any comparison.
void FmtStoreFirst(gdw_cell_format* s, const FmtValues& v) {
    s->halign = v.halign;
    // An alignment outside the four cannot be shown as a value, so even a single such cell makes
    // the attribute mixed.
    s->halign_mixed = v.halign_other ? 1 : 0;
    s->bold = v.bold ? 1 : 0;
    s->italic = v.italic ? kFmtItalicOn : 0;
    s->underline = v.underline ? 1 : 0;
    s->font_name = v.font_name;
    s->font_size = v.size;
    s->size_flags = uint8_t((v.locked ? GDW_FMT_LOCKED_ON : 0) | (v.wrap ? GDW_FMT_WRAP_ON : 0));
    s->number_format = v.number_format;
    std::memcpy(s->text_color, v.text_color, 3);
    std::memcpy(s->fill_color, v.fill_color, 3);
}

/// Raises the mixed flag of every attribute in which the cell differs from the snapshot.
void FmtCompare(gdw_cell_format* s, const FmtValues& v) {
    // The first test is needed because an alignment outside the four is stored as 0 and would
    // otherwise compare equal to general.
    if (v.halign_other || v.halign != s->halign)
        s->halign_mixed = 1;
    if (!FmtSameText(v.number_format, s->number_format))
        s->number_format_mixed = 1;
    // The value bit keeps what the first cell had; a difference only adds the mixed bit beside it.
    // No later cell lowers a flag again, so the order of the remaining cells does not matter.
    if (v.wrap != ((s->size_flags & GDW_FMT_WRAP_ON) != 0))
        s->size_flags |= GDW_FMT_WRAP_MIXED;
    if (v.locked != ((s->size_flags & GDW_FMT_LOCKED_ON) != 0))
        s->size_flags |= GDW_FMT_LOCKED_MIXED;
    if (v.bold != (s->bold != 0))
        s->bold_mixed = 1;
    if (v.italic != ((s->italic & kFmtItalicOn) != 0))
        s->italic |= kFmtItalicMixed;
    if (v.underline != (s->underline != 0))
        s->underline_mixed = 1;
    if (!FmtSameText(v.font_name, s->font_name))
        s->font_name_mixed = 1;
    if (v.size != s->font_size)
        s->size_flags |= GDW_FMT_SIZE_MIXED;
    if (std::memcmp(v.text_color, s->text_color, 3) != 0)
        s->text_color_mixed = 1;
    if (std::memcmp(v.fill_color, s->fill_color, 3) != 0)
        s->fill_color_mixed = 1;
}

/// Whether the row reads like every other row past the used area: no cell of its own and no
/// format of its own, so each cell shows its column's format.
bool FmtPlainRowPastUsed(xls_sheet_t* sheet, int32_t row, int32_t used_last_row) {
    if (row <= used_last_row)
        return false;
    uint32_t xf = 0;
    return gdw_get_row_xf(sheet, uint32_t(row), &xf);
}

/// Reads every cell of the rectangle into the snapshot. Rows past the used area without a
/// format of their own all read as their columns do, so only the first of them is read: a
/// whole-column selection costs the used rows, not 65,536 of them.
ResultCode FmtReadRect(gdw_file* h, xls_sheet_t* sheet, const cell_rect_t& r, gdw_cell_format* s) {
    xls_orange used{};
    // Stays at -1 when the dimensions cannot be read, and then row 0 already counts as past the
    // used area.
    int32_t used_last_row = -1;
    if (xls_sheet_dimensions(sheet, &used) == kResultOk)
        used_last_row = used.last_row;
    // The first flag spans the whole rectangle and not each row, because one cell alone supplies
    // the reference values.
    bool first = true, plain_row_read = false;
    for (int32_t row = r.first_row; row <= r.last_row; ++row) {
        if (FmtPlainRowPastUsed(sheet, row, used_last_row)) {
            if (plain_row_read)
                continue;
            plain_row_read = true;
        }
        for (int32_t col = r.first_col; col <= r.last_col; ++col) {
            xls_read_cell_info info(XLS_READ_FORMAT | XLS_READ_FONT | XLS_READ_ALIGN |
                                    XLS_READ_FILL);
            // A failed read ends the loop and leaves the snapshot filled from the cells read so
            // far.
            OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, h->locale));
            const FmtValues v = FmtConvert(info);
            if (first)
                FmtStoreFirst(s, v);
            else
                FmtCompare(s, v);
            first = false;
        }
    }
    return kResultOk;
}

/// The read value, set flag and clear flag of a yes/no attribute; false for other attributes.
struct FmtBoolean {
    // The value and mixed fields are copies, but set and clear point into the snapshot's pending
    // changes, so writing through them alters the change itself.
    bool value;
    bool mixed;
    uint8_t* set;
    uint8_t* clear;
};

// Gives the boolean getter and setter one common mapping from attribute to fields. Underline is
// not among them, as it goes through the uint accessors. For an unknown attribute the output is
// left untouched.
bool FmtBooleanOf(gdw_cell_format* s, uint32_t attribute, FmtBoolean* out) {
    xls_cmd_format_changes& c = s->changes;
    switch (attribute) {
    case GDW_FMT_BOLD:
        *out = {s->bold != 0, s->bold_mixed != 0, &c.set_bold, &c.clear_bold};
        return true;
    case GDW_FMT_ITALIC:
        *out = {(s->italic & kFmtItalicOn) != 0, (s->italic & kFmtItalicMixed) != 0, &c.set_italic,
                &c.clear_italic};
        return true;
    case GDW_FMT_LOCKED:
        *out = {(s->size_flags & GDW_FMT_LOCKED_ON) != 0,
                (s->size_flags & GDW_FMT_LOCKED_MIXED) != 0, &c.set_locked, &c.clear_locked};
        return true;
    case GDW_FMT_WRAP:
        *out = {(s->size_flags & GDW_FMT_WRAP_ON) != 0, (s->size_flags & GDW_FMT_WRAP_MIXED) != 0,
                &c.set_wrap, &c.clear_wrap};
        return true;
    default:
        return false;
    }
}

void FmtLowerBooleanMixed(gdw_cell_format* s, uint32_t attribute) {
    switch (attribute) {
    case GDW_FMT_BOLD:
        s->bold_mixed = 0;
        break;
    case GDW_FMT_ITALIC:
        // Clears the mixed bit and keeps the value bit: 0x03 becomes 0x01. The cast is there
        // because the complement is computed as an int.
        s->italic &= uint8_t(~kFmtItalicMixed);
        break;
    case GDW_FMT_LOCKED:
        s->size_flags &= uint8_t(~GDW_FMT_LOCKED_MIXED);
        break;
    case GDW_FMT_WRAP:
        s->size_flags &= uint8_t(~GDW_FMT_WRAP_MIXED);
        break;
    default:
        break;
    }
}

/// The four alignment flags of the change, indexed by alignment number.
uint8_t* FmtAlignFlag(xls_cmd_format_changes& c, uint32_t align) {
    // Any number above 2 lands on right, so the caller has to keep to 0 to 3, as the loop in
    // gdw_cell_format_set_uint_value does.
    switch (align) {
    case 0:
        return &c.halign_general;
    case 1:
        return &c.halign_left;
    case 2:
        return &c.halign_center;
    default:
        return &c.halign_right;
    }
}

} // namespace

// On entry length limits the units copied; on return it holds the full text length, capped at
// 0xFFFF. A text of 10 units with a limit of 4 copies 4 and reports 10, which shows the caller
// that it was cut. A null buffer asks for the length alone.
void gdw_ucs2_copy_out(const uint16_t* text, uint32_t units, uint16_t* buffer, uint16_t* length) {
    if (!length)
        return;
    if (buffer) {
        const uint32_t n = text ? std::min<uint32_t>(units, *length) : 0;
        if (n)
            std::memcpy(buffer, text, n * sizeof(uint16_t));
        buffer[n] = 0;
    }
    *length = uint16_t(std::min<uint32_t>(text ? units : 0, 0xFFFF));
}

ResultCode gdw_get_cell_format(gdw_file* handle, gdw_cell_format** out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(FmtActiveSheet(handle, &sheet));
    cell_rect_t r{};
    OSTX_TRY(FmtSelection(sheet, &r));
    // Zeroed memory is a valid empty snapshot: nothing mixed, no pending change and no strings to
    // free. It must come from the malloc family because gdw_release_cell_format uses free.
    auto* s = static_cast<gdw_cell_format*>(std::calloc(1, sizeof(gdw_cell_format)));
    if (!s)
        return kErrNoMemory;
    *out = s;
    // The record is handed over before the cells are read, so after a failed read the caller still
    // holds it and has to release it. Errors before the allocation leave the caller's pointer
    // unchanged.
    return FmtReadRect(handle, sheet, r, s);
}

ResultCode gdw_release_cell_format(gdw_cell_format** format) {
    if (!format || !*format)
        return kResultOk;
    // Just the two strings of the pending change belong to the snapshot. The font name and number
    // format read from the cells are not freed here.
    std::free((*format)->changes.number_format);
    std::free((*format)->changes.font);
    std::free(*format);
    *format = nullptr;
    return kResultOk;
}

namespace {

/// The permission test of a format change, inside a call's scope.
ResultCode FmtPermitted(gdw_file* handle, bool* out) {
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(FmtActiveSheet(handle, &sheet));
    cell_rect_t r{};
    OSTX_TRY(FmtSelection(sheet, &r));
    // A selection that passes both tests asks for the column permission, because columns are
    // tested first.
    const uint32_t action = xls_selection_is_entire_column(&r) ? XLS_PERMIT_FORMAT_COLUMNS
                            : xls_selection_is_entire_row(&r)  ? XLS_PERMIT_FORMAT_ROWS
                                                               : XLS_PERMIT_FORMAT_CELLS;
    return xls_is_action_permitted(sheet, action, out);
}

} // namespace

ResultCode gdw_selection_format_permitted(gdw_file* handle, bool* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    return FmtPermitted(handle, out);
}

ResultCode gdw_set_cell_format(gdw_file* handle, const gdw_cell_format* format) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    if (!format)
        return kErrMissingObject;
    // The scope is opened before the lock and the permission test, since FmtPermitted expects to
    // run inside one.
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_edit_lock(handle));
    bool permitted = false;
    OSTX_TRY(FmtPermitted(handle, &permitted));
    // The permission call itself can succeed with a negative answer, so the result code and the
    // flag are checked separately.
    if (!permitted)
        return kErrNotPermitted;
    // A rectangle that is not whole rows or columns gives each of its cells a record: bounded,
    // so that one change cannot write millions of cells.
    xls_sheet_t* sheet = nullptr;
    cell_rect_t r{};
    OSTX_TRY(FmtActiveSheet(handle, &sheet));
    OSTX_TRY(FmtSelection(sheet, &r));
    // The row count is widened before multiplying, so the product is formed in 64 bits. The
    // largest case, 65536 rows by 256 columns, is 16777216 cells.
    const uint64_t cells = uint64_t(r.last_row - r.first_row + 1) * (r.last_col - r.first_col + 1);
    if (!xls_selection_is_entire_column(&r) && !xls_selection_is_entire_row(&r) &&
        cells > kGdwMaxFormattedCells)
        return kErrEngineLimits;
    // The command receives the pending changes and not the values read, so attributes the caller
    // did not set are not passed on. It works on the selection at this moment, which may differ
    // from the one the snapshot was read from.
    OSTX_TRY(xls_do_format_cells(handle->command, &format->changes));
    // Reached after a successful command only; a refused or failed change leaves the flag as it
    // was.
    handle->cache_stale = 1;
    return kResultOk;
}

ResultCode gdw_cell_format_get_boolean_value(const gdw_cell_format* format, uint32_t attribute,
                                             uint8_t* out) {
    if (!format || !out)
        return kErrMissingObject;
    FmtBoolean b{};
    // The const is cast away to share the lookup with the setter; this function only reads through
    // the pointers it gets back.
    if (!FmtBooleanOf(const_cast<gdw_cell_format*>(format), attribute, &b))
        return kErrBadArgument;
    // A mixed attribute has no single value, so the output stays unwritten. Otherwise a pending
    // set comes first, then a pending clear, then the value read from the cells.
    if (b.mixed)
        return kErrMixedAttribute;
    *out = *b.set ? 1 : *b.clear ? 0 : (b.value ? 1 : 0);
    return kResultOk;
}

ResultCode gdw_cell_format_set_boolean_value(gdw_cell_format* format, uint32_t attribute,
                                             uint8_t value) {
    if (!format)
        return kErrMissingObject;
    FmtBoolean b{};
    if (!FmtBooleanOf(format, attribute, &b))
        return kErrBadArgument;
    *b.set = value ? 1 : 0;
    *b.clear = value ? 0 : 1;
    // The pending value will apply to all the selected cells, so the attribute is no longer mixed
    // and the getter can return it. The value read from the cells is kept as it was.
    FmtLowerBooleanMixed(format, attribute);
    return kResultOk;
}

ResultCode gdw_cell_format_get_uint_value(const gdw_cell_format* format, uint32_t attribute,
                                          uint32_t* out) {
    if (!format || !out)
        return kErrMissingObject;
    const xls_cmd_format_changes& c = format->changes;
    switch (attribute) {
    case GDW_FMT_UNDERLINE:
        if (format->underline_mixed)
            return kErrMixedAttribute;
        *out = c.set_underline ? 1 : c.clear_underline ? 0 : (format->underline ? 1 : 0);
        return kResultOk;
    case GDW_FMT_FONT_SIZE:
        // Mixed is tested before the pending size, which works because setting a size lowers the
        // flag. The pending size is in twips, and zero there means that none is pending.
        if (format->size_flags & GDW_FMT_SIZE_MIXED)
            return kErrMixedAttribute;
        *out = uint32_t(c.font_size ? c.font_size / 20 : format->font_size);
        return kResultOk;
    case GDW_FMT_HALIGN:
        // At most one of the four flags is raised by the setter, so the order of these tests does
        // not affect the result. General has a flag of its own because a plain 0 could not be told
        // from no change.
        if (format->halign_mixed)
            return kErrMixedAttribute;
        *out = c.halign_general  ? 0
               : c.halign_center ? 2
               : c.halign_left   ? 1
               : c.halign_right  ? 3
                                 : format->halign;
        return kResultOk;
    default:
        return kErrBadArgument;
    }
}

ResultCode gdw_cell_format_set_uint_value(gdw_cell_format* format, uint32_t attribute,
                                          uint32_t value) {
    if (!format)
        return kErrMissingObject;
    xls_cmd_format_changes& c = format->changes;
    switch (attribute) {
    case GDW_FMT_UNDERLINE:
        // Both flags are written each time, so a later call replaces an earlier choice and they
        // are not left raised together.
        c.set_underline = value ? 1 : 0;
        c.clear_underline = value ? 0 : 1;
        format->underline_mixed = 0;
        return kResultOk;
    case GDW_FMT_FONT_SIZE:
        // Twips must stay a positive 32-bit number.
        if (value > uint32_t(INT32_MAX / 20))
            return kErrBadArgument;
        // The change is stored in twips: 11 points become 220. The limit above is 107374182, the
        // largest size whose product still fits.
        c.font_size = int32_t(value * 20);
        format->size_flags &= uint8_t(~GDW_FMT_SIZE_MIXED);
        return kResultOk;
    case GDW_FMT_HALIGN:
        if (value > kFmtLastAlign)
            return kErrBadArgument;
        // Writes all four flags, so an earlier choice is withdrawn: value 2 raises centre and
        // lowers general, left and right.
        for (uint32_t a = 0; a <= kFmtLastAlign; ++a)
            *FmtAlignFlag(c, a) = a == value ? 1 : 0;
        format->halign_mixed = 0;
        return kResultOk;
    default:
        return kErrBadArgument;
    }
}

ResultCode gdw_cell_format_get_rgb_value(const gdw_cell_format* format, uint32_t attribute,
                                         uint8_t* out) {
    if (!format || !out)
        return kErrMissingObject;
    const xls_cmd_format_changes& c = format->changes;
    const bool text = attribute == GDW_FMT_TEXT_COLOR;
    if (!text && attribute != GDW_FMT_FILL_COLOR)
        return kErrBadArgument;
    if (text ? format->text_color_mixed : format->fill_color_mixed)
        return kErrMixedAttribute;
    // A separate flag marks a pending colour, because black is all zeros and could not be told
    // from an unset one.
    const bool changed = text ? c.text_color_changed : c.cell_color_changed;
    if (changed) {
        const xls_cmd_color& n = text ? c.text_color : c.cell_color;
        out[0] = n.red;
        out[1] = n.green;
        out[2] = n.blue;
    } else {
        std::memcpy(out, text ? format->text_color : format->fill_color, 3);
    }
    return kResultOk;
}

ResultCode gdw_cell_format_set_rgb_value(gdw_cell_format* format, uint32_t attribute,
                                         uint32_t colour) {
    if (!format)
        return kErrMissingObject;
    xls_cmd_format_changes& c = format->changes;
    const bool text = attribute == GDW_FMT_TEXT_COLOR;
    if (!text && attribute != GDW_FMT_FILL_COLOR)
        return kErrBadArgument;
    xls_cmd_color& n = text ? c.text_color : c.cell_color;
    // The number is taken apart from the low byte upwards: 0x336699 yields 0x99, 0x66 and 0x33,
    // placed after a leading zero. Bits 24 and above are dropped.
    n = xls_cmd_color{0, uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF),
                      uint8_t((colour >> 16) & 0xFF)};
    (text ? c.text_color_changed : c.cell_color_changed) = 1;
    (text ? format->text_color_mixed : format->fill_color_mixed) = 0;
    return kResultOk;
}

ResultCode gdw_cell_format_get_string_value(const gdw_cell_format* format, uint32_t attribute,
                                            uint16_t* buffer, uint16_t* length) {
    if (!format || !buffer || !length)
        return kErrMissingObject;
    const xls_cmd_format_changes& c = format->changes;
    const uint16_t* text = nullptr;
    if (attribute == GDW_FMT_FONT_NAME) {
        if (format->font_name_mixed)
            return kErrMixedAttribute;
        // A pending text takes precedence over the one read from the cells.
        text = c.font ? c.font : format->font_name;
    } else if (attribute == GDW_FMT_NUMBER_FORMAT) {
        if (format->number_format_mixed)
            return kErrMixedAttribute;
        text = c.number_format ? c.number_format : format->number_format;
    } else {
        return kErrBadArgument;
    }
    // When there is neither a pending nor a read text, the caller gets an empty string and length
    // 0.
    gdw_ucs2_copy_out(text, text ? uint32_t(ucs2_len(text)) : 0, buffer, length);
    return kResultOk;
}

ResultCode gdw_cell_format_set_string_value(gdw_cell_format* format, uint32_t attribute,
                                            const uint16_t* text, uint16_t count) {
    if (!format || !text)
        return kErrMissingObject;
    xls_cmd_format_changes& c = format->changes;
    // Both pointers are chosen together, so the replacement below serves either attribute.
    uint16_t** slot = nullptr;
    uint8_t* mixed = nullptr;
    if (attribute == GDW_FMT_FONT_NAME) {
        slot = &c.font;
        mixed = &format->font_name_mixed;
    } else if (attribute == GDW_FMT_NUMBER_FORMAT) {
        slot = &c.number_format;
        mixed = &format->number_format_mixed;
    } else {
        return kErrBadArgument;
    }
    // The copy is made before the old string is freed, so a failed allocation leaves the earlier
    // change and its mixed flag intact, and text may even point at the string being replaced. The
    // copy then belongs to the snapshot until it is replaced or released.
    uint16_t* copy = ucs2_dupl(text, count);
    if (!copy)
        return kErrNoMemory;
    std::free(*slot);
    *slot = copy;
    *mixed = 0;
    return kResultOk;
}
