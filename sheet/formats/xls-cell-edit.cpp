/*
 * Picks one of two implementations by the form field of the sheet or workbook: XLS_FORM_BIFF goes
 * to the xls_biff functions, XLS_FORM_PACKAGE to the gdw ones. Null arguments are turned away
 * before form is read. A form that is neither answers kErrNotImplemented, except in
 * xls_cell_locked.
 */
#include "sheet/formats/xls-cell-edit.h"

#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-cell-info.h"
#include "sheet/formats/xls-xf.h"

namespace {

bool EditPackageSheet(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_PACKAGE;
}

bool EditPackageWb(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_PACKAGE;
}

} // namespace

// Column and row pass through unchecked, so the range is the callee's to test: the binary writer
// answers kErrBadArgument for column 256.
ResultCode xls_write_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_write_cell_info* info,
                          const xls_locale* locale) {
    if (!sheet || !info)
        return kErrMissingObject;
    if (sheet->form == XLS_FORM_BIFF)
        return xls_biff_write_cell(sheet, col, row, info, locale);
    if (!EditPackageSheet(sheet))
        return kErrNotImplemented;
    return gdw_write_cell(sheet, col, row, info, locale);
}

ResultCode xls_clear_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, const xls_locale* locale,
                          bool reset_format, bool recalc) {
    if (!sheet)
        return kErrMissingObject;
    if (sheet->form == XLS_FORM_BIFF)
        return xls_biff_clear_cell(sheet, col, row, locale, reset_format, recalc);
    if (!EditPackageSheet(sheet))
        return kErrNotImplemented;
    return gdw_clear_cell(sheet, col, row, locale, reset_format, recalc);
}

ResultCode xls_cell_locked(xls_sheet_t* sheet, uint32_t col, uint32_t row, bool* out) {
    if (!sheet || !out)
        return kErrMissingObject;
    // Whatever is not a package takes the binary path, which answers false unless form is
    // XLS_FORM_BIFF, so a sheet of another form counts as unlocked.
    if (!EditPackageSheet(sheet)) {
        *out = xls_biff_cell_locked(sheet, col, row);
        return kResultOk;
    }
    return gdw_cell_locked(sheet, col, row, out);
}

ResultCode xls_get_indexed_color(xls_file* wb, uint32_t index, uint8_t out[4]) {
    if (!wb || !out)
        return kErrMissingObject;
    if (wb->form == XLS_FORM_BIFF)
        return xls_biff_indexed_color(wb, index, out);
    if (!EditPackageWb(wb))
        return kErrNotImplemented;
    gdw_get_indexed_color(wb, index, out);
    return kResultOk;
}

ResultCode xls_get_theme_color_by_name(xls_file* wb, const char* name, uint8_t out[4]) {
    if (!wb || !name || !out)
        return kErrMissingObject;
    // A binary workbook ends here too, with out left as it was.
    if (!EditPackageWb(wb))
        return kErrNotImplemented;
    gdw_get_theme_color_by_name(out, wb, name);
    return kResultOk;
}
