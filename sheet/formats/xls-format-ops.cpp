// Format, line-format, frozen-area, row-fitting and reference-search accessors over both
// workbook forms.
#include "sheet/formats/xls-format-ops.h"

#include "sheet/formats/xls-fit-rows.h"

#include "sheet/core/text/sheet-find.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <iterator>

namespace {

bool OpsPackageSheet(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_PACKAGE;
}

bool OpsPackageWb(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_PACKAGE;
}

// The answer for a handle of neither form: a null one is a missing object, a real one is not
// implemented. Callers reach it only after both form tests have failed, so it has no success
// result.
ResultCode OpsNone(const void* handle) {
    return handle ? kErrNotImplemented : kErrMissingObject;
}

} // namespace

// Shows the order the dispatchers here share: required pointers are tested first, then the binary
// form, then the package form, and whatever is left goes to OpsNone. A null wb falls through both
// form tests and ends as kErrMissingObject.
ResultCode xls_format_cell(xls_file* wb, xls_sheet_apos where, const xls_format_cell_p* request) {
    if (!request)
        return kErrMissingObject;
    if (wb && wb->form == XLS_FORM_BIFF)
        return xls_biff_format_cell(wb, where, request);
    if (!OpsPackageWb(wb))
        return OpsNone(wb);
    return gdw_format_cell(wb, where, request);
}

ResultCode xls_format_row(xls_sheet_t* sheet, uint32_t row, const xls_format_cell_p* request) {
    if (!request)
        return kErrMissingObject;
    if (sheet && sheet->form == XLS_FORM_BIFF)
        return xls_biff_format_row(sheet, row, request);
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    return gdw_format_row(sheet, row, request);
}

ResultCode xls_format_column(xls_sheet_t* sheet, uint32_t col, const xls_format_cell_p* request) {
    if (!request)
        return kErrMissingObject;
    if (sheet && sheet->form == XLS_FORM_BIFF)
        return xls_biff_format_column(sheet, col, request);
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    return gdw_format_column(sheet, col, request);
}

ResultCode xls_find_or_create_xf_index(xls_file* wb, const biff_xf* xf, uint32_t* index) {
    if (!xf || !index)
        return kErrMissingObject;
    if (wb && wb->form == XLS_FORM_BIFF)
        return xls_biff_find_or_create_xf_index(wb, xf, index);
    if (!OpsPackageWb(wb))
        return OpsNone(wb);
    return gdw_find_or_create_xf_index(wb, xf, index);
}

ResultCode xls_get_xf_info(xls_file* wb, uint32_t index, xls_xf_info* out,
                           const xls_locale* locale) {
    if (!out)
        return kErrMissingObject;
    if (wb && wb->form == XLS_FORM_BIFF)
        return xls_biff_get_xf_info(wb, index, out, locale);
    if (!OpsPackageWb(wb))
        return OpsNone(wb);
    return gdw_get_xf_info(wb, index, out, locale);
}

ResultCode xls_palette_color_index(xls_file* wb, const uint8_t colour[4], uint32_t* out) {
    if (!colour || !out)
        return kErrMissingObject;
    *out = 0;
    // The binary look-up returns the index itself and no result code, so this branch cannot fail.
    // *out was set to 0 beforehand, which is what a caller finds when the workbook has neither
    // form.
    if (wb && wb->form == XLS_FORM_BIFF) {
        *out = xls_biff_palette_color_index(wb, colour);
        return kResultOk;
    }
    if (!OpsPackageWb(wb))
        return OpsNone(wb);
    *out = gdw_palette_color_index(wb, colour);
    return kResultOk;
}

ResultCode xls_xf_has_borders(xls_file* wb, uint32_t xf, bool* out) {
    if (!out)
        return kErrMissingObject;
    *out = false;
    if (wb && wb->form == XLS_FORM_BIFF)
        return xls_biff_xf_has_borders(wb, xf, out);
    if (!OpsPackageWb(wb))
        return OpsNone(wb);
    // The XF is merged first because its border may come from its parent style rather than from
    // the XF itself.
    gdw_cache_xf_t merged;
    OSTX_TRY(gdw_get_merged_xf(gdw_cache_wb_get(wb), xf, &merged));
    gdw_cache_border_t border{};
    // A border index that cannot be looked up counts as no borders: the call succeeds and *out
    // stays false. A failed merge, by contrast, is returned as an error.
    if (gdw_get_border(wb, merged.border, &border) != kResultOk)
        return kResultOk;
    *out = std::any_of(std::begin(border.style), std::end(border.style),
                       [](uint32_t s) { return s != 0; });
    return kResultOk;
}

// Takes the merged form of base, replaces just its border index and looks the result up again.
// With base 20 and borders_of 7, XF 20's look gets XF 7's border. Both source XFs stay unchanged,
// since the work is done on local copies.
ResultCode xls_xf_with_borders(xls_file* wb, uint32_t base, int32_t borders_of, uint32_t* out) {
    if (!out)
        return kErrMissingObject;
    if (wb && wb->form == XLS_FORM_BIFF)
        return xls_biff_xf_with_borders(wb, base, borders_of, out);
    if (!OpsPackageWb(wb))
        return OpsNone(wb);
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    gdw_cache_xf_t xf;
    OSTX_TRY(gdw_get_merged_xf(cache, base, &xf));
    uint32_t border = 0;
    if (borders_of >= 0) {
        gdw_cache_xf_t from;
        OSTX_TRY(gdw_get_merged_xf(cache, uint32_t(borders_of), &from));
        border = from.border;
    } else {
        // A zeroed border has no line styles. It needs an index like any other border, so it is
        // found or added before the XF can refer to it.
        const gdw_cache_border_t none{};
        OSTX_TRY(gdw_find_or_create_border_index(wb, &none, &border));
    }
    xf.border = border;
    return gdw_find_or_create_xf_index(wb, &xf, out);
}

// The result reads the other way round from what the name suggests: true means that the row has no
// format of its own. xf may be null when only that answer is wanted.
bool xls_get_row_xf(xls_sheet_t* sheet, uint32_t row, uint32_t* xf) {
    if (sheet && sheet->form == XLS_FORM_BIFF) {
        uint16_t own = kXlsDefaultXf;
        bool has = false;
        // The function has no way to report an error, so a failed look-up is treated as a row
        // without a format. *xf then takes kXlsDefaultXf and the result is true.
        if (xls_row_xf_lookup(sheet, row, &own, &has) != kResultOk)
            has = false;
        if (xf)
            *xf = has ? own : kXlsDefaultXf;
        return !has;
    }
    // A null sheet or one of neither form also answers true, with 0 in *xf.
    if (!OpsPackageSheet(sheet)) {
        if (xf)
            *xf = 0;
        return true;
    }
    return gdw_get_row_xf(sheet, row, xf);
}

// On a binary sheet clearing means assigning the default XF through the ordinary setter; a package
// sheet has a clearing call of its own.
ResultCode xls_clear_row_format(xls_sheet_t* sheet, uint32_t row) {
    if (sheet && sheet->form == XLS_FORM_BIFF)
        return xls_set_row_xf(sheet, row, kXlsDefaultXf);
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    return gdw_clear_row_format(sheet, row);
}

// Works as xls_clear_row_format does, with the default XF standing for no format on a binary
// sheet.
ResultCode xls_clear_column_format(xls_sheet_t* sheet, uint32_t col) {
    if (sheet && sheet->form == XLS_FORM_BIFF)
        return xls_set_col_xf(sheet, col, kXlsDefaultXf);
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    return gdw_clear_column_format(sheet, col);
}

ResultCode xls_get_frozen_hidden_area(xls_sheet_t* sheet, int32_t* col, int32_t* row) {
    if (!col || !row)
        return kErrMissingObject;
    if (sheet && sheet->form == XLS_FORM_BIFF) {
        // On a binary sheet the pair lives in the book state, not in the sheet itself. When that
        // state cannot be had, the outputs are left untouched.
        xls_sheet_book_t* sb = nullptr;
        OSTX_TRY(xls_sheet_book(sheet, &sb));
        *col = sb->frozen_col;
        *row = sb->frozen_row;
        return kResultOk;
    }
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    return gdw_get_frozen_hidden_area(sheet, col, row);
}

ResultCode xls_set_frozen_hidden_area(xls_sheet_t* sheet, int32_t col, int32_t row) {
    if (sheet && sheet->form == XLS_FORM_BIFF) {
        xls_sheet_book_t* sb = nullptr;
        OSTX_TRY(xls_sheet_book(sheet, &sb));
        // Both values are stored as given, with no range check, and only in memory: no record is
        // written here.
        sb->frozen_col = col;
        sb->frozen_row = row;
        return kResultOk;
    }
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    return gdw_set_frozen_hidden_area(sheet, col, row);
}

ResultCode xls_fit_all_existing_rows_to_contents(xls_sheet_t* sheet, uint32_t col,
                                                 gdw_row_measure_fn measure, void* context) {
    if (!measure)
        return kErrMissingObject;
    // The single column is passed as both ends of the span. The flags that follow mean: not below
    // the default height, no new default, wrapped cells only.
    if (sheet && sheet->form == XLS_FORM_BIFF)
        return xls_biff_fit_all_rows(sheet, col, col, false, false, true, measure, context);
    if (!OpsPackageSheet(sheet))
        return OpsNone(sheet);
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    // The limit cuts by row number on a package sheet, while the binary pass counts only the rows
    // that have a height of their own. The fit stops at the first row that fails, and rows already
    // fitted keep their new height.
    const uint32_t rows = std::min<uint32_t>(uint32_t(used.last_row) + 1, kXlsFitAllRowsLimit);
    for (uint32_t row = 0; row < rows; ++row)
        OSTX_TRY(xls_fit_row_to_contents(sheet, row, col, col, false, true, measure, context));
    return kResultOk;
}

ResultCode xls_find_references(xls_file* wb, xls_simple_array* hits, xls_sheet_t* sheet,
                               cell_rect_t a, cell_rect_t b) {
    // The search reads cells through the accessors of both forms.
    return gdw_find_references(wb, hits, sheet, a, b);
}

// There is no form test here, as in xls_find_references: the search is handed workbooks of either
// form.
ResultCode xls_find_references_meeting(xls_file* wb, xls_simple_array* hits, xls_sheet_t* sheet,
                                       cell_rect_t r) {
    return gdw_find_references_meeting(wb, hits, sheet, r);
}

// A null workbook gives 0 as well, so 0 does not prove that a package workbook was asked.
uint32_t xls_cell_xf_count(xls_file* wb) {
    return OpsPackageWb(wb) ? gdw_cell_xf_count(wb) : 0;
}

// Nothing is dropped from a binary workbook. The 0 returned for it is not a count of the XFs it
// has left.
uint32_t xls_drop_unused_trailing_xfs(xls_file* wb, uint32_t floor) {
    return OpsPackageWb(wb) ? gdw_drop_unused_trailing_xfs(wb, floor) : 0;
}
