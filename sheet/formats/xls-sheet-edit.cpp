/*
 * Routes three sheet edits to one of two back ends: gdw functions for a package workbook, xls_biff
 * functions for a binary one. Null arguments are refused first, and the back end's result is
 * returned as it is.
 */
#include "sheet/formats/xls-sheet-edit.h"

#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/formats/xls-cell-info.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-structure.h"

#include <cstdlib>
#include <cstring>

namespace {

bool EditsPackage(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_PACKAGE;
}

} // namespace

ResultCode xls_sheet_delete(xls_file* wb, xls_sheet_t* sheet, const xls_locale* locale) {
    if (!wb || !sheet)
        return kErrMissingObject;
    // The workbook's form decides here, while the other two edits go by the sheet's own form.
    if (wb->form != XLS_FORM_PACKAGE)
        return xls_biff_sheet_delete(wb, sheet, locale);
    return gdw_sheet_delete(wb, sheet, locale);
}

ResultCode xls_sheet_setprotect(xls_sheet_t* sheet, uint32_t value) {
    if (!sheet)
        return kErrMissingObject;
    if (!EditsPackage(sheet))
        return xls_biff_sheet_setprotect(sheet, value);
    // Just 1 turns protection on: a value of 2 arrives as false. The binary branch passes the
    // number on unchanged.
    return gdw_sheet_set_protected(sheet, value == 1);
}

ResultCode xls_set_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                const uint16_t* text, uint32_t length) {
    if (!sheet || !text)
        return kErrMissingObject;
    if (!EditsPackage(sheet))
        return xls_biff_set_cell_comment(sheet, col, row, text, length);
    // The model takes a terminated text; the caller's may run on past length.
    auto* copy = static_cast<uint16_t*>(std::malloc((size_t(length) + 1) * sizeof(uint16_t)));
    if (!copy)
        return kErrNoMemory;
    // length counts 16-bit units, so 5 units copy 10 bytes into a 12-byte block, the last unit
    // being the terminator.
    std::memcpy(copy, text, size_t(length) * sizeof(uint16_t));
    copy[length] = 0;
    const ResultCode rc = gdw_set_cell_comment(sheet, col, row, copy);
    std::free(copy);
    return rc;
}
