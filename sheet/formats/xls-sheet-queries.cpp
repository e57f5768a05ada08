/*
 * Answers questions about a workbook's properties, a sheet's protection and its used size by
 * testing the handle's form and passing the call to the binary or package routine. The property
 * and size queries give kErrNotImplemented for a handle of neither form. Both counts go through
 * UsedRange and differ only in which edge of the range they read.
 */
#include "sheet/formats/xls-sheet-queries.h"

#include "core/docprops.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/formats/xls-cell-info.h"

ResultCode xls_get_summary_information(xls_file* wb, doc_props_t* props) {
    if (!wb || !props)
        return kErrMissingObject;
    if (wb->form == XLS_FORM_BIFF)
        return xls_biff_summary_information(wb, props);
    if (wb->form != XLS_FORM_PACKAGE)
        return kErrNotImplemented;
    return gdw_get_document_properties(wb, props);
}

ResultCode xls_is_action_permitted(xls_sheet_t* sheet, uint32_t actions, bool* out) {
    if (!sheet || !out)
        return kErrMissingObject;
    if (sheet->form != XLS_FORM_PACKAGE) {
        *out = xls_biff_is_action_permitted(sheet, actions);
        return kResultOk;
    }
    *out = gdw_sheet_is_action_permitted(sheet, actions);
    return kResultOk;
}

ResultCode xls_is_sheet_protected(xls_sheet_t* sheet, bool* out) {
    if (!sheet || !out)
        return kErrMissingObject;
    if (sheet->form != XLS_FORM_PACKAGE) {
        *out = xls_biff_is_sheet_protected(sheet);
        return kResultOk;
    }
    return gdw_sheet_protected(sheet, out);
}

namespace {

// Null is tested here rather than in the two counts, which check only their own out pointer.
ResultCode UsedRange(xls_sheet_t* sheet, xls_orange* range) {
    if (!sheet)
        return kErrMissingObject;
    if (sheet->form == XLS_FORM_BIFF)
        return xls_sheet_dimensions(sheet, range);
    if (sheet->form != XLS_FORM_PACKAGE)
        return kErrNotImplemented;
    return gdw_sheet_dimensions(sheet, range);
}

} // namespace

ResultCode xls_sheet_row_count(xls_sheet_t* sheet, uint32_t* out) {
    if (!out)
        return kErrMissingObject;
    // A failed lookup returns before *out is written. Indexes are zero-based, so a last_row of 9
    // gives 10, unused rows above the first used one included.
    xls_orange range{};
    OSTX_TRY(UsedRange(sheet, &range));
    *out = uint32_t(range.last_row) + 1;
    return kResultOk;
}

ResultCode xls_sheet_col_count(xls_sheet_t* sheet, uint32_t* out) {
    if (!out)
        return kErrMissingObject;
    xls_orange range{};
    OSTX_TRY(UsedRange(sheet, &range));
    *out = uint32_t(range.last_col) + 1;
    return kResultOk;
}
