// Sheet geometry, view and list accessors over both workbook forms.
#include "sheet/formats/xls-sheet-view.h"

#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cell-info.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-xf.h"

#include <algorithm>
#include <cstring>

namespace {

// The test is whether gdw_sheet finds a model, not the form field, so the gdw_ calls made after it
// have one to work on. Null sheets reach this too, because ViewBiff turns them down first.
bool ViewPackage(const xls_sheet_t* sheet) {
    return gdw_sheet(sheet) != nullptr;
}

// The last step of the dispatch, reached when neither form took the handle: null gives
// kErrMissingObject, anything else kErrNotImplemented. The parameter is a void pointer so that
// sheets and workbooks can share it.
ResultCode ViewNone(const void* handle) {
    return handle ? kErrNotImplemented : kErrMissingObject;
}

// A null sheet gives false instead of being dereferenced, which lets the accessors below call this
// before any null check of their own.
bool ViewBiff(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_BIFF;
}

bool ViewBiffWb(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_BIFF;
}

} // namespace

// Sets the pattern for most accessors here: the binary form is tried first, then the package
// model, and ViewNone picks the error for what is left. height and top go on unchecked, so their
// null handling is up to the routine called.
ResultCode xls_get_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t* height, uint32_t* top) {
    if (ViewBiff(sheet))
        return xls_biff_row_height(sheet, row, height, top);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_get_row_height(sheet, row, height, top);
}

ResultCode xls_find_row(xls_sheet_t* sheet, uint32_t position, uint32_t* row) {
    // row is tested along with the form because this branch stores through it itself;
    // xls_biff_find_row returns the row as a plain value and has no error to pass on.
    if (ViewBiff(sheet) && row) {
        *row = xls_biff_find_row(sheet, position);
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_find_row(sheet, position, row);
}

ResultCode xls_set_row_height(xls_sheet_t* sheet, uint32_t row, uint32_t height, bool hard) {
    if (ViewBiff(sheet))
        return xls_biff_set_row_height(sheet, row, height, hard);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_row_height(sheet, row, height, hard);
}

ResultCode xls_hide_row(xls_sheet_t* sheet, uint32_t row, bool hide) {
    if (ViewBiff(sheet))
        return xls_biff_hide_row(sheet, row, hide);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_hide_row(sheet, row, hide);
}

ResultCode xls_is_row_hidden(xls_sheet_t* sheet, uint32_t row, bool* out) {
    if (ViewBiff(sheet) && out) {
        // Starts at 0 so that the bit test never sees an unset value. The last argument is null
        // because the height word is not wanted here.
        uint16_t flags = 0;
        // A row that cannot be read counts as shown.
        *out = xls_biff_row_flags(sheet, row, &flags, nullptr) == kResultOk &&
               (flags & kXlsRowHidden) != 0;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_is_row_hidden(sheet, row, out);
}

ResultCode xls_set_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t xf) {
    if (ViewBiff(sheet))
        return xls_biff_set_row_xf(sheet, row, xf);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_row_xf(sheet, row, xf);
}

ResultCode xls_set_default_row_height(xls_sheet_t* sheet, uint32_t height) {
    if (ViewBiff(sheet)) {
        // The sheet's book state must be there before the height is set; a null from
        // xls_sheet_book_or_null is reported as kErrNoMemory here and in the column calls.
        if (!xls_sheet_book_or_null(sheet))
            return kErrNoMemory;
        return xls_biff_set_default_row_height(sheet, height);
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_set_sheet_default_row_height(sheet, height);
}

ResultCode xls_find_row_by_pixel(xls_sheet_t* sheet, uint32_t pixel,
                                 uint32_t (*convert)(void*, uint32_t), void* data, uint32_t* row) {
    if (ViewBiff(sheet) && row) {
        *row = xls_biff_find_row_by_pixel(sheet, pixel, convert, data);
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_find_row_by_pixel(sheet, pixel, convert, data, row);
}

ResultCode xls_get_default_row_height(xls_sheet_t* sheet, uint32_t* height) {
    // The binary default is read straight from the sheet's book state, with no row record
    // consulted.
    if (ViewBiff(sheet) && height) {
        xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
        if (!sb)
            return kErrNoMemory;
        *height = sb->default_row_height;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    // The package getter returns the height as a value, so the null check on height has to be made
    // here before the store.
    if (!height)
        return kErrMissingObject;
    *height = gdw_sheet_default_row_height(sheet);
    return kResultOk;
}

ResultCode xls_row_uses_default_height(xls_sheet_t* sheet, uint32_t row, bool* out) {
    if (ViewBiff(sheet) && out) {
        // Only the height word is asked for, with null in place of the flags. Unlike the hidden
        // and hard queries, a row that cannot be read is an error here and *out stays as it was.
        uint16_t word = 0;
        OSTX_TRY(xls_biff_row_flags(sheet, row, nullptr, &word));
        *out = word == kXlsDefaultRowHeight;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_row_uses_default_height(sheet, row, out);
}

ResultCode xls_row_height_is_hard(xls_sheet_t* sheet, uint32_t row, bool* out) {
    if (ViewBiff(sheet) && out) {
        // Bit 0x0040 of the row flags marks an explicit height: flags of 0x0140 give true, 0x0100
        // false. A row that cannot be read counts as not hard, and the call still succeeds.
        uint16_t flags = 0;
        *out = xls_biff_row_flags(sheet, row, &flags, nullptr) == kResultOk && (flags & 0x0040);
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_row_height_is_hard(sheet, row, out);
}

ResultCode xls_get_col_width(xls_sheet_t* sheet, uint32_t col, double* width, uint32_t* left,
                             uint32_t* right) {
    if (ViewBiff(sheet)) {
        if (!xls_sheet_book_or_null(sheet))
            return kErrNoMemory;
        // The binary routine yields a whole number while the interface speaks in double, so the
        // width passes through a local. That also lets width be null when only the edges are
        // wanted, and leaves *width alone on failure.
        uint32_t twips = 0;
        OSTX_TRY(xls_biff_col_width(sheet, col, &twips, left, right));
        if (width)
            *width = twips;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    // The package routine takes left before width, unlike this function and the binary routine;
    // keep the order when editing the call.
    return gdw_sheet_get_col_width(sheet, col, left, width, right);
}

ResultCode xls_set_col_width(xls_sheet_t* sheet, uint32_t col, double width) {
    if (ViewBiff(sheet)) {
        if (!xls_sheet_book_or_null(sheet))
            return kErrNoMemory;
        // Written as a negated comparison so that NaN is refused along with negative widths; width
        // < 0 would let NaN through to the integer conversion.
        if (!(width >= 0))
            return kErrBadArgument;
        // Converting a double beyond the uint32_t range is undefined, so the width is capped
        // first: 5000000000.0 becomes 4294967295. Fractions are cut off, 2560.7 giving 2560.
        return xls_biff_set_col_width(sheet, col, uint32_t(std::min(width, 4294967295.0)));
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_col_width(sheet, col, width);
}

ResultCode xls_hide_col(xls_sheet_t* sheet, uint32_t col, bool hide) {
    // The book state is looked up before the column is touched, as in xls_set_col_width; only its
    // presence matters here.
    if (ViewBiff(sheet))
        return xls_sheet_book_or_null(sheet) ? xls_biff_hide_col(sheet, col, hide) : kErrNoMemory;
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_hide_col(sheet, col, hide);
}

ResultCode xls_is_col_hidden(xls_sheet_t* sheet, uint32_t col, bool* out) {
    if (ViewBiff(sheet) && out) {
        *out = xls_biff_is_col_hidden(sheet, col);
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_is_col_hidden(sheet, col, out);
}

ResultCode xls_set_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t xf) {
    if (ViewBiff(sheet))
        return xls_sheet_book_or_null(sheet) ? xls_biff_set_col_xf(sheet, col, xf) : kErrNoMemory;
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_col_xf(sheet, col, xf);
}

ResultCode xls_get_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t* xf, bool* is_default) {
    // For a binary sheet, having no format of its own is judged by value: a column whose XF equals
    // kXlsDefaultXf reports is_default as true, even if that XF was set on purpose.
    if (ViewBiff(sheet) && xf) {
        *xf = xls_column_xf(sheet, col);
        if (is_default)
            *is_default = *xf == kXlsDefaultXf;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    if (!xf)
        return kErrMissingObject;
    // The boolean result means that the column has no format of its own, not that the call failed,
    // so it feeds is_default and the function returns kResultOk either way.
    const bool none = gdw_get_col_xf(sheet, col, xf);
    if (is_default)
        *is_default = none;
    return kResultOk;
}

ResultCode xls_get_xf_biff_font(xls_sheet_t* sheet, uint32_t xf, const biff_font** out) {
    // The binary lookup takes the workbook rather than the sheet, so the same xf gives the same
    // font from any sheet of that workbook.
    if (ViewBiff(sheet) && out)
        return xls_biff_xf_font(sheet->workbook, xf, out);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_get_xf_biff_font(sheet, xf, out);
}

// Has no error to return: a null sheet, or one without a package model, gets the fixed limits.
// These are the last zero-based indexes, so 255 and 65535 stand for 256 columns and 65536 rows.
// Either pointer may be null on that path.
void xls_sheet_max_dimensions(xls_sheet_t* sheet, uint32_t* col, uint32_t* row) {
    if (ViewPackage(sheet)) {
        gdw_sheet_max_dimensions(sheet, col, row);
        return;
    }
    if (col)
        *col = 255;
    if (row)
        *row = 65535;
}

ResultCode xls_sheet_set_sel(xls_sheet_t* sheet, int32_t active_col, int32_t active_row,
                             int32_t other_col, int32_t other_row) {
    if (ViewBiff(sheet))
        return xls_biff_set_sel(sheet, active_col, active_row, other_col, other_row);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_sel(sheet, active_col, active_row, other_col, other_row);
}

ResultCode xls_sheet_get_sel(xls_sheet_t* sheet, int32_t* active_col, int32_t* active_row,
                             int32_t* other_col, int32_t* other_row) {
    if (ViewBiff(sheet))
        return xls_biff_get_sel(sheet, active_col, active_row, other_col, other_row);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_get_sel(sheet, active_col, active_row, other_col, other_row);
}

ResultCode xls_sheet_get_pane(xls_sheet_t* sheet, biff_pane* out) {
    if (ViewBiff(sheet) && out) {
        // The pane is copied out of the book state, so later changes to the sheet do not show in
        // the caller's structure.
        xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
        if (!sb)
            return kErrNoMemory;
        *out = sb->pane;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_get_pane(sheet, out);
}

ResultCode xls_sheet_set_pane(xls_sheet_t* sheet, const biff_pane* in) {
    // Setting goes through xls_biff_set_pane rather than a plain store into the book state, which
    // is where xls_sheet_get_pane reads from.
    if (ViewBiff(sheet) && in)
        return xls_biff_set_pane(sheet, in);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_pane(sheet, in);
}

ResultCode xls_sheet_get_WINDOW2(xls_sheet_t* sheet, biff_window2* out) {
    if (ViewBiff(sheet) && out) {
        xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
        if (!sb)
            return kErrNoMemory;
        *out = sb->window2;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_get_WINDOW2(sheet, out);
}

ResultCode xls_sheet_set_WINDOW2(xls_sheet_t* sheet, const biff_window2* in) {
    if (ViewBiff(sheet) && in) {
        xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
        if (!sb)
            return kErrNoMemory;
        // The whole structure is replaced, so a caller changing one field should first fetch the
        // current one with xls_sheet_get_WINDOW2.
        sb->window2 = *in;
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_set_WINDOW2(sheet, in);
}

ResultCode xls_can_select_range(xls_sheet_t* sheet, const cell_rect_t* range, bool* out) {
    // The form is settled before range and out are checked, so a handle of neither form gets
    // ViewNone's code even when those pointers are null as well.
    if (sheet && sheet->form == XLS_FORM_BIFF) {
        if (!range || !out)
            return kErrMissingObject;
        *out = xls_biff_can_select_range(sheet, range);
        return kResultOk;
    }
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    if (!range || !out)
        return kErrMissingObject;
    // Package sheets keep no selection protection of their own: every cell may be selected.
    *out = true;
    return kResultOk;
}

ResultCode xls_enable_drawing_cache(xls_file* wb) {
    if (ViewBiffWb(wb))
        return xls_biff_drawing_cache(wb, true);
    // Package workbooks have nothing to switch: finding the model is enough for success, so
    // callers can pair enable and disable without asking for the form.
    return gdw_cache_wb_get(wb) ? kResultOk : ViewNone(wb);
}

ResultCode xls_disable_drawing_cache(xls_file* wb) {
    if (ViewBiffWb(wb))
        return xls_biff_drawing_cache(wb, false);
    return gdw_cache_wb_get(wb) ? kResultOk : ViewNone(wb);
}

// Works for null as well, since xls_sheet_type answers a null sheet with GDW_SHEET_OTHER.
bool xls_sheet_is_supported_type(const xls_sheet_t* sheet) {
    const uint32_t type = xls_sheet_type(sheet);
    return type == GDW_SHEET_WORKSHEET || type == GDW_SHEET_CHART;
}

uint32_t xls_sheet_type(const xls_sheet_t* sheet) {
    if (ViewPackage(sheet))
        return gdw_sheet_type(sheet);
    return sheet && sheet->form == XLS_FORM_BIFF ? sheet->type : uint32_t{GDW_SHEET_OTHER};
}

uint32_t xls_sheet_get_state(const xls_sheet_t* sheet) {
    if (ViewPackage(sheet))
        return gdw_sheet_get_state(sheet);
    // Null and handles of neither form answer 0, the same value as a visible sheet, so this cannot
    // be used to tell whether a sheet exists.
    return sheet && sheet->form == XLS_FORM_BIFF ? sheet->visibility : 0;
}

xls_sheet_t* xls_get_active_sheet(xls_file* wb) {
    if (ViewBiffWb(wb))
        return xls_biff_get_active_sheet(wb);
    // The workbook functions use gdw_cache_wb_get as their package test, as ViewPackage does for
    // sheets. With no error code to give, a workbook without a model yields null.
    return gdw_cache_wb_get(wb) ? gdw_get_active_sheet(wb) : nullptr;
}

ResultCode xls_set_active_sheet(xls_file* wb, xls_sheet_t* sheet) {
    if (ViewBiffWb(wb))
        return xls_biff_set_active_sheet(wb, sheet);
    if (!gdw_cache_wb_get(wb))
        return ViewNone(wb);
    return gdw_set_active_sheet(wb, sheet);
}

ResultCode xls_set_sheet_name(xls_sheet_t* sheet, const uint16_t* name) {
    if (ViewBiff(sheet))
        return xls_biff_set_sheet_name(sheet, name);
    if (!ViewPackage(sheet))
        return ViewNone(sheet);
    return gdw_sheet_setname(sheet, name);
}

ResultCode xls_autogen_name(xls_file* wb, const uint16_t* prefix, uint16_t* out) {
    // out is passed on without its size, so the caller must supply the full 32 units: up to 31 for
    // the name and one for the terminator.
    if (ViewBiffWb(wb))
        return xls_biff_autogen_name(wb, prefix, out);
    if (!gdw_cache_wb_get(wb))
        return ViewNone(wb);
    return gdw_autogen_name(wb, prefix, out);
}

ResultCode xls_sheet_insertnew(xls_file* wb, xls_sheet_t* before, xls_sheet_t** out, uint32_t type,
                               const xls_locale* locale) {
    if (ViewBiffWb(wb))
        return xls_biff_sheet_insertnew(wb, before, out, type, locale);
    if (!gdw_cache_wb_get(wb))
        return ViewNone(wb);
    return gdw_sheet_insertnew(wb, before, out, type, locale);
}

uint32_t xls_first_sheet_index(xls_file* wb) {
    // There is no binary branch: a workbook for which gdw_cache_wb_get finds no model gets 0, the
    // first position in the list.
    return gdw_cache_wb_get(wb) ? gdw_first_sheet_index(wb) : 0;
}
