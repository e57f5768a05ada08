// The accessors over both workbook forms, dispatched through each form's table, and the package
// form's table over its model.
#include "sheet/core/workbook/wb-forms.h"

#include "sheet/core/base/number-format.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"

#include <atomic>
#include <cstddef>

// Named rather than anonymous: the library is built as unity sources.
namespace wbforms {

// Indexed by form word. The package form's table is there from the start; the binary form's
// arrives with the first binary record.
constinit std::atomic<const xls_form_ops*> g_tables[2] = {nullptr, &kXlsPackageFormOps};

// A null workbook and a form without a table both give null here, so the accessors test one
// pointer to cover both cases.
const xls_form_ops* OfWb(const xls_file* wb) {
    return wb ? xls_form_ops_for(wb->form) : nullptr;
}

// A sheet carries its own form word, so its table is found without going through the workbook.
const xls_form_ops* OfSheet(const xls_sheet_t* sheet) {
    return sheet ? xls_form_ops_for(sheet->form) : nullptr;
}

// ---- The package form: a record without a model answers none ----

xls_pool* PkgPool(xls_file* wb) {
    // The model is looked up first, so a handle that has none yields null and gdw_pool_from_wb is
    // not called for it.
    return gdw_cache_wb_get(wb) ? gdw_pool_from_wb(wb) : nullptr;
}
uint32_t PkgSheetCount(const xls_file* wb) {
    return gdw_cache_wb_get(wb) ? gdw_sheet_count(wb) : 0;
}
xls_sheet_t* PkgSheetAt(xls_file* wb, uint32_t index) {
    return gdw_cache_wb_get(wb) ? gdw_sheet_handle(wb, index) : nullptr;
}
int32_t PkgSheetFind(const xls_file* wb, const uint16_t* name, int32_t length) {
    if (!gdw_cache_wb_get(wb))
        return -1;
    // The search yields a sheet record, and the table promises a position. xls_sheet_index turns
    // one into the other by dispatching on the sheet's own form word, which for a package sheet
    // ends in PkgSheetIndex. The const_cast is there because the search takes a non-const handle.
    xls_sheet_t* sheet = gdw_sheet_find_by_name_nocase(const_cast<xls_file*>(wb), name, length);
    return sheet ? xls_sheet_index(sheet) : -1;
}
// A package name is handed out as the defined-name record formulas hold.
static_assert(offsetof(gdw_named_expr_t, parsed) == offsetof(xls_name_entry, kind));
// The casts in PkgNameByNumber and PkgNameByText read one struct through the other's type, so
// these fields must stay at equal offsets. Moving a field in either struct stops the build here
// instead of making formulas read the wrong member.
static_assert(offsetof(gdw_named_expr_t, name) == offsetof(xls_name_entry, text));
static_assert(offsetof(gdw_named_expr_t, expr) == offsetof(xls_name_entry, expr));
// kind overlays parsed, so a parsed field holding 1 has to read as XLS_NAME_PARSED.
static_assert(uint32_t(XLS_NAME_PARSED) == 1);
xls_name_entry* PkgNameByNumber(xls_file* wb, uint32_t number) {
    // The result is the model's own record under another type, not a copy.
    return reinterpret_cast<xls_name_entry*>(gdw_get_named_expr_by_index(wb, number));
}
xls_name_entry* PkgNameByText(xls_file* wb, const uint16_t* text, uint32_t* index) {
    return reinterpret_cast<xls_name_entry*>(gdw_get_named_expr_by_name(wb, text, index));
}
// Neither output is written, so a caller must not read them after this code.
ResultCode PkgExternReadref(xls_file*, uint32_t, xls_sheet_t**, xls_sheet_t**) {
    return kErrMissingObject;
}
ResultCode PkgExternRefindex(xls_file*, xls_sheet_t*, xls_sheet_t*, uint16_t*) {
    return kErrMissingObject;
}
// Success without any effect lets a caller register a sheet pair without asking which form it has.
// A later PkgExternRefindex still answers kErrMissingObject, because no entry was made.
ResultCode PkgExternAddref(xls_file*, xls_sheet_t*, xls_sheet_t*) {
    return kResultOk;
}
bool PkgDates1904(const xls_file* wb) {
    return gdw_cache_wb_get(wb) && gdw_wb_use_1904(wb);
}
bool PkgIsSst(const xls_file* wb, const uint16_t* text) {
    return gdw_cache_wb_get(wb) && gdw_cache_is_sst(wb, text);
}
const uint16_t* PkgNumberFormat(xls_file* wb, uint32_t index, const xls_locale* locale) {
    return gdw_get_number_format(wb, index, locale);
}
// The locale is ignored in this form. *index is written only on success.
ResultCode PkgFindOrCreateNumberFormat(xls_file* wb, const uint16_t* text, uint16_t* index,
                                       const xls_locale*) {
    if (!text || !index)
        return kErrMissingObject;
    uint32_t id = 0;
    OSTX_TRY(gdw_cache_set_num_format(wb, &id, text));
    // The model counts ids in 32 bits but the caller receives 16. Id 65535 still fits; 65536 would
    // be cut to 0 and name a different format, so it fails instead.
    if (id > 0xFFFF)
        return kErrFailed;
    *index = uint16_t(id);
    return kResultOk;
}
const xls_apos_sheet* PkgUnsupportedCells(xls_file* wb, uint32_t* count) {
    if (gdw_cache_wb_get(wb))
        return gdw_unsupported_cells(wb, count);
    // The count is zeroed along with the null result, so a caller that loops up to the count does
    // nothing.
    if (count)
        *count = 0;
    return nullptr;
}
// Keeps the list free of duplicates by comparing the new cell with each recorded one. The cost of
// an addition grows with the list: recording 100 distinct cells into an empty list takes 0 + 1 +
// ... + 99 = 4950 comparisons.
ResultCode PkgAddUnsupportedCell(xls_file* wb, xls_apos_sheet cell) {
    if (!gdw_cache_wb_get(wb))
        return kErrMissingObject;
    uint32_t count = 0;
    const xls_apos_sheet* cells = gdw_unsupported_cells(wb, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const xls_apos_sheet& c = cells[i];
        // The sheet is part of the comparison because one list serves the whole workbook: the same
        // column and row on two sheets are two entries.
        if (c.sheet == cell.sheet && c.pos.row == cell.pos.row && c.pos.col == cell.pos.col)
            return kResultOk;
    }
    return gdw_cache_add_unsupported_cell(wb, cell);
}
xls_file* PkgWbFromSheet(const xls_sheet_t* sheet) {
    return gdw_wb_from_sheet(sheet);
}
int32_t PkgSheetIndex(const xls_sheet_t* sheet) {
    int32_t index = gdw_sheet_index(sheet);
    // A position counts only while it lies inside the workbook's list: with three sheets, 0 to 2
    // pass and 3 becomes -1. The sign is tested before the cast to unsigned.
    return index >= 0 && uint32_t(index) < gdw_sheet_count(gdw_wb_from_sheet(sheet)) ? index : -1;
}
const uint16_t* PkgSheetName(const xls_sheet_t* sheet) {
    return gdw_sheet_name(sheet);
}
xls_shared_expr* PkgSharedExpr(xls_apos_sheet where) {
    return gdw_shared_expr_get(where);
}
gdw_cell_cache_t* PkgCellStore(xls_sheet_t* sheet) {
    // Points at the store embedded in the sheet's model, so the caller does not own it and must
    // not free it.
    return &gdw_sheet(sheet)->cells;
}
ResultCode PkgReadCell(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_read_cell_info* info,
                       const xls_locale* locale) {
    return gdw_read_cell(sheet, col, row, info, locale);
}
ResultCode PkgDimensions(xls_sheet_t* sheet, xls_orange* out) {
    return gdw_sheet_dimensions(sheet, out);
}
ResultCode PkgReadStoredCell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col,
                             uint32_t row, xls_read_cell_info* info, const xls_locale* locale,
                             xls_read_memo* memo) {
    return gdw_read_stored_cell(sheet, cell, col, row, info, locale, memo);
}

} // namespace wbforms

// The entries are positional and must follow the field order of xls_form_ops. A field appended to
// the struct without an entry here would be null, and the accessors call entries without testing
// them.
const xls_form_ops kXlsPackageFormOps = {
    wbforms::PkgPool,
    wbforms::PkgSheetCount,
    wbforms::PkgSheetAt,
    wbforms::PkgSheetFind,
    wbforms::PkgNameByNumber,
    wbforms::PkgNameByText,
    wbforms::PkgExternReadref,
    wbforms::PkgExternRefindex,
    wbforms::PkgExternAddref,
    wbforms::PkgDates1904,
    wbforms::PkgIsSst,
    wbforms::PkgNumberFormat,
    wbforms::PkgFindOrCreateNumberFormat,
    wbforms::PkgUnsupportedCells,
    wbforms::PkgAddUnsupportedCell,
    wbforms::PkgWbFromSheet,
    wbforms::PkgSheetIndex,
    wbforms::PkgSheetName,
    wbforms::PkgSharedExpr,
    wbforms::PkgCellStore,
    wbforms::PkgReadCell,
    wbforms::PkgDimensions,
    wbforms::PkgReadStoredCell,
};

// A form word of 2 or more is ignored. The release store pairs with the acquire load in
// xls_form_ops_for, so a thread that sees the pointer also sees what was written before it was
// installed. Storing the same table again changes nothing.
void xls_form_register(uint32_t form, const xls_form_ops* ops) {
    if (form < 2)
        wbforms::g_tables[form].store(ops, std::memory_order_release);
}

const xls_form_ops* xls_form_ops_for(uint32_t form) {
    // The range test comes before the indexing, so an unknown form word gives null and does not
    // read past the two slots.
    return form < 2 ? wbforms::g_tables[form].load(std::memory_order_acquire) : nullptr;
}

// ---- Workbook accessors ----

xls_file* xls_wb_from_sheet(const xls_sheet_t* sheet) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    return ops ? ops->wb_from_sheet(sheet) : nullptr;
}

xls_pool* xls_pool_from_wb(xls_file* wb) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops ? ops->pool(wb) : nullptr;
}

xls_name_entry* xls_named_get_by_index(xls_file* wb, uint32_t number) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops ? ops->name_by_number(wb, number) : nullptr;
}

xls_name_entry* xls_named_get_by_name(xls_file* wb, const uint16_t* text, uint32_t* index) {
    // Cleared before the dispatch, so a null workbook or null text also leaves 0, which is no
    // valid number as names count from 1.
    if (index)
        *index = 0;
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops && text ? ops->name_by_text(wb, text, index) : nullptr;
}

xls_shared_expr* xls_shared_expr_get(xls_apos_sheet where) {
    const xls_form_ops* ops = wbforms::OfSheet(where.sheet);
    return ops ? ops->shared_expr(where) : nullptr;
}

bool xls_is_sst_str(const xls_file* wb, const uint16_t* text) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops && ops->is_sst_str(wb, text);
}

uint32_t xls_sheet_count(const xls_file* wb) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops ? ops->sheet_count(wb) : 0;
}

xls_sheet_t* xls_sheet_handle(xls_file* wb, int32_t index) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    // Negative indexes are refused before the conversion, where -1 would become 4294967295. This
    // lets the -1 of a failed xls_sheet_index be passed straight in.
    return ops && index >= 0 ? ops->sheet_at(wb, uint32_t(index)) : nullptr;
}

int32_t xls_sheet_index(const xls_sheet_t* sheet) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    return ops ? ops->sheet_index(sheet) : -1;
}

int32_t xls_sheet_index(const xls_file* wb, const uint16_t* name, int32_t length) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops && name ? ops->sheet_find(wb, name, length) : -1;
}

xls_sheet_t* xls_find_sheet_by_name(xls_file* wb, const uint16_t* name, int32_t length) {
    // Two dispatches: name to position, then position to sheet. A name not found travels as -1 and
    // comes out as null.
    return xls_sheet_handle(wb, xls_sheet_index(wb, name, length));
}

const uint16_t* xls_sheet_name(const xls_sheet_t* sheet) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    return ops ? ops->sheet_name(sheet) : nullptr;
}

const uint16_t* xls_sheet_name(xls_file* wb, int32_t index) {
    // An index out of range gives a null sheet, for which the other overload answers null.
    return xls_sheet_name(xls_sheet_handle(wb, index));
}

ResultCode xls_externsheet_readref(xls_file* wb, uint32_t index, xls_sheet_t** first,
                                   xls_sheet_t** last) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    // The outputs are tested here, so the forms' entries can write through them without a test of
    // their own.
    if (!ops || !first || !last)
        return kErrMissingObject;
    return ops->externsheet_readref(wb, index, first, last);
}

ResultCode xls_externsheet_refindex(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last,
                                    uint16_t* index) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    // Only the output is tested; first and last go on to the form's entry as they are.
    if (!ops || !index)
        return kErrMissingObject;
    return ops->externsheet_refindex(wb, first, last, index);
}

ResultCode xls_externsheet_addref(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last) {
    // Tested apart from the table because OfWb answers null both for a null workbook, an error
    // here, and for a form without a table, which counts as success below.
    if (!wb)
        return kErrMissingObject;
    // A form without references between sheets has nothing to register.
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops ? ops->externsheet_addref(wb, first, last) : kResultOk;
}

bool xls_1904_dates(const xls_file* wb) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    return ops && ops->dates_1904(wb);
}

// ---- Cell accessors ----

gdw_cell_cache_t* xls_sheet_cell_info_array(xls_sheet_t* sheet) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    return ops ? ops->cell_store(sheet) : nullptr;
}

ResultCode xls_get_cell_value(xls_sheet_t* sheet, uint32_t col, uint32_t row, auto_value_t* out) {
    if (!out)
        return kErrMissingObject;
    // Emptied before the store is looked up, so a failure cannot leave the cell of an earlier call
    // in out.
    out->reset();
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kErrMissingObject;
    ResultCode rc = kResultOk;
    // An empty out has two meanings that only rc separates: kResultOk says there is no cell at the
    // position, another code says the store could not deliver it.
    out->adopt(gdw_cell_cache_find_cell(cache, col, row, &rc));
    return rc;
}

ResultCode xls_read_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_read_cell_info* info,
                         const xls_locale* locale) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    if (!ops)
        return kErrMissingObject;
    return ops->read_cell(sheet, col, row, info, locale);
}

// The cell is not checked against col and row, so the caller must pass the position it was found
// at and keep it pinned during the call.
ResultCode xls_read_stored_cell(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col,
                                uint32_t row, xls_read_cell_info* info, const xls_locale* locale,
                                xls_read_memo* memo) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    if (!ops)
        return kErrMissingObject;
    return ops->read_stored_cell(sheet, cell, col, row, info, locale, memo);
}

const uint16_t* xls_get_number_format(xls_file* wb, uint32_t index, const xls_locale* locale) {
    // With a table, the form's answer is final, even when null. A workbook whose form has no table
    // takes the same fallback as a null one: index 49 is looked up among the built-in formats, 50
    // gives null.
    if (const xls_form_ops* ops = wbforms::OfWb(wb))
        return ops->number_format(wb, index, locale);
    // Without a workbook only the built-in formats are known.
    return index <= 49 ? xls_default_format_by_index(index, locale) : nullptr;
}

ResultCode xls_find_or_create_number_format(xls_file* wb, const uint16_t* text, uint16_t* index,
                                            const xls_locale* locale) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    if (!ops)
        return kErrMissingObject;
    // text and index are not tested here; the package form's entry tests them itself.
    return ops->find_or_create_number_format(wb, text, index, locale);
}

ResultCode xls_sheet_dimensions(xls_sheet_t* sheet, xls_orange* out) {
    const xls_form_ops* ops = wbforms::OfSheet(sheet);
    if (!ops)
        return kErrMissingObject;
    return ops->dimensions(sheet, out);
}

const xls_apos_sheet* xls_unsupported_cells(xls_file* wb, uint32_t* count) {
    if (const xls_form_ops* ops = wbforms::OfWb(wb))
        return ops->unsupported_cells(wb, count);
    // Matches what the package form answers for a record without a model, so callers handle one
    // kind of empty list.
    if (count)
        *count = 0;
    return nullptr;
}

ResultCode xls_add_unsupported_cell(xls_file* wb, xls_apos_sheet cell) {
    const xls_form_ops* ops = wbforms::OfWb(wb);
    if (!ops)
        return kErrMissingObject;
    // Skipping a cell already recorded is left to the form's entry, so each table has to supply
    // that check itself.
    return ops->add_unsupported_cell(wb, cell);
}
