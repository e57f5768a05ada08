#include "sheet/formats/xls-notes.h"

#include "sheet/core/sheet-apply.h"
#include "sheet/core/sheet-notes.h"
#include "sheet/core/wb-cache.h"
#include "sheet/formats/xls-cells.h"

ResultCode gdw_xls_cell_has_note(xls_sheet_t* sheet, uint32_t col, uint32_t row, bool* flag) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_sheet_has_comment(sheet, col, row, flag);
}

ResultCode xls_delete_cell_comment(xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_delete_cell_comment(sheet, col, row);
}

ResultCode xls_reorder_notes(xls_sheet_t* sheet, xls_orange range, const uint32_t* rows) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_reorder_comments(sheet, range, rows);
}

ResultCode xls_get_merged_cells(xls_sheet_t* sheet, xls_simple_array* out) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_sheet_merged_cells(sheet, out);
}

ResultCode xls_sheet_insertrows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_sheet_insertrows(sheet, first, count, locale);
}

ResultCode xls_sheet_insertcols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_sheet_insertcols(sheet, first, count, locale);
}

ResultCode xls_sheet_deleterows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_sheet_deleterows(sheet, first, count, locale);
}

ResultCode xls_sheet_deletecols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    if (!gdw_sheet(sheet))
        return sheet ? kErrNotImplemented : kErrMissingObject;
    return gdw_sheet_deletecols(sheet, first, count, locale);
}
