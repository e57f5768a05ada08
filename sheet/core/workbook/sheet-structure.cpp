/*
 * Carries an inserted or deleted block, or a deleted sheet, through a workbook's names and cells.
 * A read-only pass first asks whether every formula concerned can be rewritten; only then are the
 * names rewritten and each sheet's cells walked. Both passes share one cell walk and the same
 * tests for which cells go and which formulas are concerned, and these tests must stay in step, or
 * the second pass could meet a formula that the first did not check. The change record carries the
 * sheet being visited and the formula's position from step to step.
 */
#include "sheet/core/workbook/sheet-structure.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"

namespace {

// A step may ask for the same cell 16 times in a row; the 17th request ends the walk with an
// error, so it cannot run forever.
constexpr int StructkMaxRepeats = 16;

bool StructIsRowKind(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_DELETE_ROWS;
}

// The expression a cell's rewrite works on: a shared formula's record expression, else the
// cell's own. Null when the cell holds no parsed formula.
const xls_packed_expr_t* StructRewriteTarget(const xls_value_t* value) {
    if (!value || value->kind != XLS_VALUE_FORMULA || !xls_is_parsed_expr(&value->formula.expr))
        return nullptr;
    if (expr_is_shared_formula(value)) {
        const xls_expr_t* root = expr_root_expr(&value->formula.expr);
        return expr_shared_expr(root);
    }
    return &value->formula.expr;
}

// Whether the cell of the visited sheet at (col, row) goes with the change.
bool StructRemoved(const gdw_sheet_change_t* change, uint32_t col, uint32_t row) {
    // Cells of other sheets stay, whatever happens to the formulas in them.
    if (change->visiting != change->sheet)
        return false;
    uint32_t at = StructIsRowKind(change->kind) ? row : col;
    uint32_t end = change->first + change->count;
    switch (change->kind) {
    case GDW_CHANGE_DELETE_ROWS:
    case GDW_CHANGE_DELETE_COLS:
        // Deleting 2 rows from row 5 removes rows 5 and 6, as end is 7.
        return at >= change->first && at < end;
    case GDW_CHANGE_INSERT_ROWS:
        // A cell goes when its new row would be off the grid: with 2 rows inserted above it, row
        // 1048574 would become 1048576 and is removed, while row 1048573 still fits. The 64-bit
        // sum cannot wrap.
        return row >= change->first && uint64_t(row) + change->count >= kGdwPackageRows;
    case GDW_CHANGE_INSERT_COLS:
        return col >= change->first && uint64_t(col) + change->count >= kGdwPackageCols;
    default:
        return false;
    }
}

// On the changed sheet every formula counts, because the cell itself or what it points at may
// move; elsewhere only one that names the sheet does. own is the cell's own expression, even when
// the rewrite works on a shared one.
bool StructConcerns(const gdw_sheet_change_t* change, const xls_packed_expr_t* own) {
    return change->visiting == change->sheet ||
           gdw_expr_refers_to_sheet(change, own, nullptr, change->sheet);
}

// refused tells a formula that cannot be rewritten from other failures of the walk.
struct StructCheckData {
    gdw_sheet_change_t* change;
    bool refused;
};

ResultCode StructCheckCell(void* data, auto_value_t* cell, uint32_t, int32_t* op) {
    auto* d = static_cast<StructCheckData*>(data);
    *op = GDW_CELL_NEXT;
    // A formula that goes with the block is not rewritten, so it cannot hold up the change.
    if (StructRemoved(d->change, (*cell)->col, (*cell)->row))
        return kResultOk;
    const xls_value_t* value = cell->value();
    const xls_packed_expr_t* target = StructRewriteTarget(value);
    if (!target)
        return kResultOk;
    if (!StructConcerns(d->change, &value->formula.expr))
        return kResultOk;
    if (gdw_expr_rewrite_refused(target)) {
        d->refused = true;
        return kErrFailed;
    }
    return kResultOk;
}

ResultCode StructApplyCell(void* data, auto_value_t* cell, uint32_t position, int32_t* op) {
    return gdw_apply_change_to_cell(static_cast<gdw_sheet_change_t*>(data), cell, position, op);
}

// The index alone is not enough, since a sheet of another workbook can have one that is valid here
// too; the handle found at that index must be the same sheet.
bool StructSheetOf(xls_file* wb, const xls_sheet_t* sheet) {
    int32_t index = xls_sheet_index(sheet);
    return index >= 0 && xls_sheet_handle(wb, index) == sheet;
}

// Every parsed defined name's formula, of either workbook form.
template <typename Visit> ResultCode StructForEachName(xls_file* wb, Visit visit) {
    if (gdw_wb_cache_t* cache = gdw_cache_wb_get(wb)) {
        for (uint32_t i = 0; i < cache->named_exprs.count; ++i) {
            auto* name = static_cast<gdw_named_expr_t*>(xls_array_access(&cache->named_exprs, i));
            if (name && name->parsed && xls_is_parsed_expr(&name->expr))
                OSTX_TRY(visit(&name->expr));
        }
        return kResultOk;
    }
    uint32_t count = wb->form == XLS_FORM_BIFF ? wb->name_info.count : 0;
    // Names of the binary form are numbered from 1, so count itself is included, unlike the
    // cache's list above.
    for (uint32_t i = 1; i <= count; ++i) {
        xls_name_entry* name = xls_named_get_by_index(wb, i);
        if (name && xls_is_parsed_expr(&name->expr))
            OSTX_TRY(visit(&name->expr));
    }
    return kResultOk;
}

} // namespace

// The count is read anew on every turn because a removal shortens the store. The op starts as
// GDW_CELL_KEEP, so a callback that leaves it alone moves the walk on.
ResultCode cell_cache_loop_update(xls_sheet_t* sheet, void* data, gdw_cell_loop_fn callback) {
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache || !callback)
        return kErrMissingObject;
    uint32_t position = 0;
    int repeats = 0;
    while (position < gdw_cell_cache_count(cache)) {
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_access(cache, position, &rc));
        if (!cell)
            return rc != kResultOk ? rc : kErrFailed;
        int32_t op = GDW_CELL_KEEP;
        OSTX_TRY(callback(data, &cell, position, &op));
        if (op == GDW_CELL_KEEP || op == GDW_CELL_NEXT) {
            ++position;
            repeats = 0;
        } else if (op == GDW_CELL_REMOVE) {
            // The walk lets go of the cell before its entry is removed. position stays, as the
            // next cell now stands there.
            cell.reset();
            OSTX_TRY(gdw_cell_cache_remove(cache, position));
            repeats = 0;
        } else if (++repeats > StructkMaxRepeats) {
            return kErrFailed;
        }
    }
    return kResultOk;
}

// The order matters: a cell that goes is reported before any work on its formula, the formula is
// rewritten while the cell still has its old position, and only then does the cell move.
ResultCode gdw_apply_change_to_cell(gdw_sheet_change_t* change, auto_value_t* cell,
                                    uint32_t position, int32_t* op) {
    if (!change || !cell || !*cell || !op)
        return kErrMissingObject;
    *op = GDW_CELL_NEXT;
    uint32_t col = (*cell)->col;
    uint32_t row = (*cell)->row;
    if (StructRemoved(change, col, row)) {
        *op = GDW_CELL_REMOVE;
        return kResultOk;
    }
    xls_value_t* value = cell->value();
    if (StructRewriteTarget(value) && StructConcerns(change, &value->formula.expr)) {
        // Relative references are resolved against the place the cell had before the change.
        change->position = {change->visiting, {uint16_t(row), uint8_t(col)}};
        if (expr_is_shared_formula(value)) {
            xls_packed_expr_t standalone{};
            // The shared record is left untouched, since other cells may use it; the rewrite works
            // on a copy of this cell's own.
            OSTX_TRY(expr_break_shared_formula(&value->formula.expr, &standalone));
            ResultCode rc = gdw_adjust_expr_for_change(change, &standalone, nullptr);
            if (rc != kResultOk) {
                // The cell has not taken the copy yet, so a failed rewrite frees it here.
                expr_free(&standalone, 1);
                return rc;
            }
            cell->set(&standalone);
        } else {
            OSTX_TRY(gdw_adjust_expr_for_change(change, &value->formula.expr, nullptr));
            gdw_cell_mark_changed(cell->get());
        }
    }
    if (change->visiting != change->sheet || change->kind == GDW_CHANGE_DELETE_SHEET)
        return kResultOk;
    // A reference to the one coordinate that changes, so that the arithmetic below serves rows and
    // columns alike. With 2 rows inserted at row 5, row 5 becomes 7 and row 4 stays; with rows 5
    // and 6 deleted, row 7 becomes 5.
    uint32_t& at = StructIsRowKind(change->kind) ? row : col;
    bool insert = change->kind == GDW_CHANGE_INSERT_ROWS || change->kind == GDW_CHANGE_INSERT_COLS;
    if (insert && at >= change->first)
        at += change->count;
    else if (!insert && at >= change->first + change->count)
        at -= change->count;
    else
        return kResultOk;
    OSTX_TRY(gdw_cell_cache_set_position(xls_sheet_cell_info_array(change->visiting), position, col,
                                         row));
    gdw_cell_mark_changed(cell->get());
    return kResultOk;
}

ResultCode gdw_check_change(xls_file* wb, const gdw_sheet_change_t* change) {
    if (!wb || !change)
        return kErrMissingObject;
    // Every name is asked, whether or not it refers to the changed sheet, because the change
    // rewrites all of them.
    OSTX_TRY(StructForEachName(wb, [](xls_packed_expr_t* expr) -> ResultCode {
        return gdw_expr_rewrite_refused(expr) ? kErrFailed : kResultOk;
    }));
    // The walk has to set the visited sheet, so it works on a copy and the caller's record stays
    // as it is.
    gdw_sheet_change_t walk = *change;
    StructCheckData data{&walk, false};
    uint32_t sheets = xls_sheet_count(wb);
    for (uint32_t s = 0; s < sheets; ++s) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(s));
        if (change->kind == GDW_CHANGE_DELETE_SHEET && sheet == change->sheet)
            continue;
        if (!xls_sheet_cell_info_array(sheet))
            continue;
        walk.visiting = sheet;
        ResultCode rc = cell_cache_loop_update(sheet, &data, StructCheckCell);
        // Looked at before rc, as a refusal also ends the walk with an error code.
        if (data.refused)
            return kErrFailed;
        OSTX_TRY(rc);
    }
    return kResultOk;
}

// Overwrites position and visiting in the caller's change record as it goes from the names to the
// sheets.
ResultCode gdw_apply_change_to_cells(xls_file* wb, gdw_sheet_change_t* change,
                                     const xls_locale* locale) {
    if (!wb || !change)
        return kErrMissingObject;
    if (change->kind > GDW_CHANGE_DELETE_COLS || !StructSheetOf(wb, change->sheet))
        return kErrBadArgument;
    // Has to come before the first rewrite: from here on names and cells change in place, and a
    // refusal halfway would leave the workbook partly changed.
    OSTX_TRY(gdw_check_change(wb, change));
    change->position = {change->sheet, {0, 0}};
    OSTX_TRY(StructForEachName(wb, [&](xls_packed_expr_t* expr) {
        return gdw_adjust_expr_for_change(change, expr, nullptr);
    }));
    uint32_t sheets = xls_sheet_count(wb);
    for (uint32_t s = 0; s < sheets; ++s) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(s));
        if (change->kind == GDW_CHANGE_DELETE_SHEET && sheet == change->sheet)
            continue;
        // A sheet without a cell store is passed over; the walk would answer it with
        // kErrMissingObject.
        if (!xls_sheet_cell_info_array(sheet))
            continue;
        change->visiting = sheet;
        OSTX_TRY(cell_cache_loop_update(sheet, change, StructApplyCell));
    }
    if (change->kind == GDW_CHANGE_DELETE_SHEET)
        return kResultOk;
    // Cells have moved, so the dependency list is rebuilt before the recalculation.
    OSTX_TRY(dep_init_master(wb));
    return dep_recalc_all_expressions(wb, locale);
}
