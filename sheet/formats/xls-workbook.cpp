/*
 * Builds and tears down binary workbook records in memory and answers the form's lookups of names
 * and shared formulas. A workbook starts in xls_wb_create, gains sheets and names through the add
 * functions and ends in xls_close, which releases the sheets before the record that holds them.
 * Two allocators are in play: the workbook record and the sheet names come from the pool's
 * callbacks, while sheet records come from malloc, and the release code has to match. The table at
 * the end routes the accessors to these functions and to others in xlsbiff.
 */
#include "sheet/formats/xls-workbook.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-biff-form-imp.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xlx-file.h"

#include <cstdlib>
#include <cstring>

namespace {

// Shared formulas are appended in blocks of this many entries; a block, once made, never moves.
constexpr uint32_t kSharedExprStep = 1000;
constexpr uint32_t kVectorStep = 10;

bool IsBiffWorkbook(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_BIFF;
}

bool IsBiffSheet(const xls_sheet_t* sheet) {
    return sheet && sheet->form == XLS_FORM_BIFF;
}

void WbFree(xls_file* wb, void* block) {
    if (block)
        wb->pool.mem.free(wb->pool.mem.mem_ident, block);
}

// A copy of text through the workbook's callbacks; *out null for null text.
ResultCode WbDup(xls_file* wb, const uint16_t* text, uint16_t** out) {
    *out = nullptr;
    if (!text)
        return kResultOk;
    size_t bytes = (ucs2_len(text) + 1) * sizeof(uint16_t);
    auto* copy = static_cast<uint16_t*>(wb->pool.mem.alloc(wb->pool.mem.mem_ident, bytes));
    if (!copy)
        return kErrNoMemory;
    std::memcpy(copy, text, bytes);
    *out = copy;
    return kResultOk;
}

} // namespace

ResultCode xls_wb_create(const xls_pool* pool, xls_file** out) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    if (!pool || !pool->mem.alloc || !pool->mem.free)
        return kErrMissingObject;
    // Registered here and again in xls_sheet_init, so the accessors find the binary table
    // whichever of the two runs first.
    xls_form_register(XLS_FORM_BIFF, &kXlsBiffFormOps);
    auto* wb = static_cast<xls_file*>(pool->mem.alloc(pool->mem.mem_ident, sizeof(xls_file)));
    if (!wb)
        return kErrNoMemory;
    std::memset(wb, 0, sizeof(*wb));
    wb->form = XLS_FORM_BIFF;
    wb->pool = *pool;
    // A second copy of the callbacks, which xls_close uses to free the record itself after its
    // contents are gone.
    wb->saved_mem = pool->mem;
    wb->sheet_info.element_size = sizeof(xls_sheet_t*);
    wb->name_info.element_size = sizeof(xls_name_entry);
    *out = wb;
    return kResultOk;
}

void xls_sheet_init(xls_file* wb, xls_sheet_t* sheet) {
    if (!sheet)
        return;
    xls_form_register(XLS_FORM_BIFF, &kXlsBiffFormOps);
    std::memset(sheet, 0, sizeof(*sheet));
    sheet->form = XLS_FORM_BIFF;
    sheet->workbook = wb;
    sheet->visibility = XLS_SHEET_VISIBLE;
    sheet->type = XLS_SHEET_WORKSHEET;
    // A sheet set up without a workbook has no allocator for its list, and
    // xls_sheet_add_shared_expr then refuses it with kErrMissingObject.
    sheet->shared_exprs.mem = wb ? &wb->pool.mem : nullptr;
    sheet->shared_exprs.element_size = sizeof(xls_shared_expr);
    sheet->shared_exprs.step = kSharedExprStep;
    sheet->shared_exprs.steps_per_block = 1;
}

void xls_sheet_destroy(xls_file* wb, xls_sheet_t* sheet) {
    if (!wb || !sheet)
        return;
    xls_sheet_cells_detach(sheet);
    xls_sheet_book_free(sheet);
    WbFree(wb, sheet->name);
    sheet->name = nullptr;
    for (uint32_t i = 0; i < sheet->shared_exprs.count; ++i) {
        auto* entry = static_cast<xls_shared_expr*>(xls_array_access(&sheet->shared_exprs, i));
        expr_free(&entry->expr, 1);
    }
    if (sheet->shared_exprs.mem)
        xls_array_free(&sheet->shared_exprs);
    sheet->shared_exprs.data = nullptr;
    sheet->shared_exprs.count = 0;
    sheet->shared_exprs.capacity = 0;
}

void xls_close(xls_file* wb) {
    // Tested before the form, since a workbook with a package model is closed as a whole by
    // gdw_xlx_close and must not reach the binary release below.
    if (gdw_cache_wb_get(wb)) {
        gdw_xlx_close(&wb);
        return;
    }
    if (!IsBiffWorkbook(wb))
        return;
    // The dependency set pins cells: it goes before the cells do.
    xls_dep_global_release(wb);
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        xls_sheet_destroy(wb, wb->sheets[i]);
        // The record came from malloc in xls_wb_add_sheet, so it goes back through free and not
        // through the workbook's callbacks, which xls_sheet_destroy uses for the name.
        std::free(wb->sheets[i]);
    }
    std::free(wb->sheets);
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        xls_name_entry& name = wb->names[i];
        if (name.kind == XLS_NAME_PARSED) {
            WbFree(wb, name.text);
            expr_free(&name.expr, 1);
        }
    }
    std::free(wb->names);
    xlsbiff::FreeNameIndex(wb);
    std::free(wb->externsheets);
    xls_wb_cells_close(wb);
    xls_book_free(wb);
    // The callbacks are copied to the stack because the record that holds them is the block being
    // freed.
    zuv_mem mem = wb->saved_mem;
    mem.free(mem.mem_ident, wb);
}

ResultCode xls_wb_add_sheet(xls_file* wb, const uint16_t* name, xls_sheet_t** out) {
    if (out)
        *out = nullptr;
    if (!IsBiffWorkbook(wb))
        return kErrMissingObject;
    auto* sheet = static_cast<xls_sheet_t*>(std::malloc(sizeof(xls_sheet_t)));
    if (!sheet)
        return kErrNoMemory;
    xls_sheet_init(wb, sheet);
    ResultCode rc = WbDup(wb, name, &sheet->name);
    if (rc == kResultOk)
        rc = xls_sheet_cells_attach(wb, sheet);
    if (rc == kResultOk) {
        // The push comes last, so a failure at an earlier step leaves the workbook's sheet list
        // untouched and the cleanup has just the new sheet to undo.
        rc = xls_array_push(&wb->sheet_info, reinterpret_cast<void**>(&wb->sheets), &sheet);
    }
    if (rc != kResultOk) {
        // Works on a half-built sheet because xls_sheet_init zeroed it: a name that was not copied
        // is null, and WbFree skips it.
        xls_sheet_destroy(wb, sheet);
        std::free(sheet);
        return rc;
    }
    if (out)
        *out = sheet;
    return kResultOk;
}

ResultCode xls_wb_add_name(xls_file* wb, const xls_name_entry* entry) {
    if (!IsBiffWorkbook(wb) || !entry)
        return kErrMissingObject;
    return xls_array_push(&wb->name_info, reinterpret_cast<void**>(&wb->names), entry);
}

ResultCode xls_sheet_add_shared_expr(xls_sheet_t* sheet, const xls_shared_expr* entry,
                                     xls_shared_expr** out) {
    if (out)
        *out = nullptr;
    if (!IsBiffSheet(sheet) || !entry || !sheet->shared_exprs.mem)
        return kErrMissingObject;
    // Taken before the insert raises the count, so it is the new entry's index: with 3 entries
    // stored, the new one gets index 3.
    uint32_t index = sheet->shared_exprs.count;
    OSTX_TRY(xls_array_insert(&sheet->shared_exprs, index, entry));
    if (out)
        *out = static_cast<xls_shared_expr*>(xls_array_access(&sheet->shared_exprs, index));
    return kResultOk;
}

// ---- The binary form's operations ----

xls_file* xlsbiff::WbFromSheet(const xls_sheet_t* sheet) {
    return sheet->workbook;
}

xls_pool* xlsbiff::Pool(xls_file* wb) {
    return &wb->pool;
}

xls_name_entry* xlsbiff::NameByNumber(xls_file* wb, uint32_t number) {
    // Numbers count from 1, so with 3 names number 1 is names[0], number 3 is names[2], and 0 or 4
    // gives null.
    if (number == 0 || number > wb->name_info.count)
        return nullptr;
    xls_name_entry* entry = &wb->names[number - 1];
    return entry->kind == XLS_NAME_PARSED ? entry : nullptr;
}

xls_shared_expr* xlsbiff::SharedExpr(xls_apos_sheet where) {
    xls_sheet_t* sheet = where.sheet;
    // A linear search in which the first match wins. An array formula is found from its first cell
    // as well as from its host cell, a shared formula from the host cell alone; other cells of the
    // range give null.
    for (uint32_t i = 0; i < sheet->shared_exprs.count; ++i) {
        auto* entry = static_cast<xls_shared_expr*>(xls_array_access(&sheet->shared_exprs, i));
        bool startsHere = (entry->kind & XLS_SHARED_IS_ARRAY) &&
                          entry->first_row == where.pos.row && entry->first_col == where.pos.col;
        bool hostedHere = entry->host_row == where.pos.row && entry->host_col == where.pos.col;
        if (startsHere || hostedHere)
            return entry;
    }
    return nullptr;
}

bool xlsbiff::IsSstStr(const xls_file*, const uint16_t*) {
    // A binary workbook reads its shared strings from the stream on demand and keeps no block of
    // them in memory.
    return false;
}

// The entries are matched to the members of xls_form_ops by position, so a new operation has to be
// put at the same place in both.
const xls_form_ops kXlsBiffFormOps = {
    xlsbiff::Pool,
    xlsbiff::SheetCount,
    xlsbiff::SheetAt,
    xlsbiff::SheetFind,
    xlsbiff::NameByNumber,
    xlsbiff::NameByText,
    xlsbiff::ExternsheetReadref,
    xlsbiff::ExternsheetRefindex,
    xlsbiff::ExternsheetAddref,
    xlsbiff::Dates1904,
    xlsbiff::IsSstStr,
    xlsbiff::NumberFormat,
    xlsbiff::FindOrCreateNumberFormat,
    xlsbiff::UnsupportedCells,
    xlsbiff::AddUnsupportedCell,
    xlsbiff::WbFromSheet,
    xlsbiff::SheetIndex,
    xlsbiff::SheetName,
    xlsbiff::SharedExpr,
    xlsbiff::CellStore,
    xlsbiff::ReadCell,
    xlsbiff::Dimensions,
    xlsbiff::ReadStoredCell,
};
