/*
 * Carries an insertion or deletion of rows or columns through what a sheet keeps by position. The
 * four public wrappers go through ApplyChange, which refuses insertions that do not fit and fills
 * in the change record for gdw_sheet_apply_change. That function has the change checked first,
 * then edits the package sheet's lists in place, one helper for each, and hands the cells over
 * last. The check has to stay in front, because the helpers edit directly and nothing here undoes
 * them.
 */
#include "sheet/core/sheet-apply.h"

#include "sheet/core/sheet-structure.h"
#include "sheet/core/wb-cache.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-workbook.h"

#include <algorithm>

// With 8-byte pointers the fields take 4 + 4 + 8 + 4 + 4 + 4 = 28 bytes, padded to 32, exactly
// four pointers. One more 32-bit field would use up the padding; anything beyond that stops the
// build here.
static_assert(sizeof(gdw_cache_comment_t) <= sizeof(void*) * 4,
              "a comment fits the sheet's comment slots");

namespace {

template <typename T> T* ApplyAt(xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

bool ApplyRows(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_DELETE_ROWS;
}

bool ApplyInsert(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_INSERT_COLS;
}

void ApplyColumnRuns(gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    if (c->first >= 256 || c->count == 0)
        return;
    const uint32_t first = c->first;
    const uint32_t count = c->count;
    const uint32_t end = first + count;
    for (uint32_t i = 0; i < s->col_infos.count;) {
        auto* run = ApplyAt<gdw_col_info_t>(&s->col_infos, i);
        if (c->kind == GDW_CHANGE_INSERT_COLS) {
            // Runs are inclusive spans. Inserting 2 columns at 5 stretches a run 2..4 to 2..6,
            // since a run ending right before the insertion takes in the new columns, while 5..7
            // moves whole to 7..9.
            if (run->last + 1 >= first) {
                if (run->first >= first)
                    run->first = std::min<uint32_t>(run->first + count, kGdwPackageCols - 1);
                run->last = std::min<uint32_t>(run->last + count, kGdwPackageCols - 1);
            }
        } else {
            // Deleting columns 3 to 5 (end is 6) moves a run 7..9 to 4..6, removes 4..5, turns
            // 4..8 into 3..5 and cuts 1..4 to 1..2. In the last branch run->first lies below
            // first, so first - 1 cannot wrap.
            if (run->first >= end) {
                run->first -= count;
                run->last -= count;
            } else if (run->first >= first) {
                if (run->last < end) {
                    // The index stays put after a removal, because the next run is then found at
                    // i; the other list helpers rely on the same.
                    xls_array_remove(&s->col_infos, i);
                    continue;
                }
                run->first = first;
                run->last -= count;
            } else if (run->last >= first) {
                run->last = run->last < end ? first - 1 : run->last - count;
            }
        }
        ++i;
    }
}

void ApplyRowRecords(gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    const uint32_t end = c->first + c->count;
    for (uint32_t i = 0; i < s->row_infos.count;) {
        auto* info = ApplyAt<gdw_row_info_t>(&s->row_infos, i);
        if (c->kind == GDW_CHANGE_INSERT_ROWS) {
            if (info->row >= c->first) {
                // A record pushed to the grid's row count or beyond has no row left to describe
                // and is dropped. The 64-bit sum cannot wrap back below the limit.
                if (uint64_t(info->row) + c->count >= kGdwPackageRows) {
                    xls_array_remove(&s->row_infos, i);
                    continue;
                }
                info->row += c->count;
            }
        } else if (info->row >= end) {
            info->row -= c->count;
        } else if (info->row >= c->first) {
            xls_array_remove(&s->row_infos, i);
            continue;
        }
        ++i;
    }
}

// The used range along one axis.
void ApplyUsedAxis(uint32_t* lo, uint32_t* hi, bool insert, uint32_t first, uint32_t count,
                   uint32_t limit) {
    // With 4..9 in use, inserting 3 at 12 gives 4..15: an insertion behind the range stretches it.
    // One in front pulls lo down to first.
    if (insert) {
        *lo = std::min(*lo, first);
        *hi = std::min<uint64_t>(uint64_t(std::max(*hi, first)) + count, limit - 1);
        return;
    }
    // With 2..20 in use, deleting 3 from 5 gives 2..17. Deleting 5 from 2 with 4..10 in use gives
    // 2..5: there *lo - count wraps to a huge unsigned value, so the minimum is first.
    if (first >= *lo) {
        if (first < *hi)
            *hi = *hi <= first + count ? first : *hi - count;
    } else if (first + count > *hi) {
        // Only when the block reaches past the last row: ending at it leaves that row's cells.
        *lo = 0;
        *hi = 0;
    } else {
        *lo = std::min(first, *lo - count);
        *hi = *hi - count;
    }
}

void ApplyComments(gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    const bool rows = ApplyRows(c->kind);
    const uint32_t end = c->first + c->count;
    for (uint32_t i = 0; i < s->comments.count;) {
        auto* note = ApplyAt<gdw_cache_comment_t>(&s->comments, i);
        uint32_t& at = rows ? note->row : note->col;
        if (ApplyInsert(c->kind)) {
            if (at >= c->first)
                at += c->count;
        } else if (at >= end) {
            at -= c->count;
        } else if (at >= c->first) {
            // The text has to be freed before the entry goes, since the entry holds the pointer to
            // it.
            if (note->text)
                s->pool.mem.free(s->pool.mem.mem_ident, note->text);
            xls_array_remove(&s->comments, i);
            continue;
        }
        ++i;
    }
}

void ApplyMerged(gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    const bool rows = ApplyRows(c->kind);
    const int32_t first = int32_t(c->first);
    const int32_t count = c->count;
    for (uint32_t i = 0; i < s->merged_cells.count;) {
        auto* r = ApplyAt<cell_rect_t>(&s->merged_cells, i);
        int32_t& lo = rows ? r->first_row : r->first_col;
        int32_t& hi = rows ? r->last_row : r->last_col;
        if (hi >= first) {
            if (ApplyInsert(c->kind)) {
                // An insertion inside a merged range moves only its end and so widens it; one at
                // or before its start shifts both ends.
                if (lo >= first)
                    lo += count;
                hi += count;
            } else if (lo >= first) {
                if (hi < first + count) {
                    xls_array_remove(&s->merged_cells, i);
                    continue;
                }
                // Deleting 3 to 5 turns a range 4..7 into 3..4. The signed type lets lo - count
                // drop below zero before max lifts it to first.
                lo = std::max(lo - count, first);
                hi = std::max(hi - count, first);
            } else {
                // The range starts before the deleted block: deleting 3 to 5 cuts 1..4 to 1..2, as
                // max(4 - 3, 2) = 2.
                hi = first == 0 ? 0 : std::max(hi - count, first - 1);
            }
        }
        ++i;
    }
}

// Whether a cell with a value lies where an insertion would push it past the engine's grid.
bool ApplyPushesValues(xls_sheet_t* sheet, bool rows, uint32_t count) {
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return false;
    const uint32_t bound = rows ? uint32_t(kGdwLastRow) + 1 : uint32_t(kGdwLastCol) + 1;
    if (count >= bound)
        return gdw_cell_cache_count(cache) > 0;
    // With a bound of 100 and a count of 3, from is 97, and a cell in row 97 would land on 100,
    // the first row off the grid.
    const uint32_t from = bound - count;
    uint32_t n = gdw_cell_cache_count(cache);
    // The lookup relies on the cache keeping its cells in row order. Columns recur in every row,
    // so that scan starts at 0 and tests each cell.
    uint32_t start = rows ? gdw_cell_cache_find_pos(cache, 0, from, nullptr) : 0;
    for (uint32_t pos = start; pos < n; ++pos) {
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
        if (!cell)
            return true; // a page that cannot come back: refuse rather than guess
        if ((rows ? cell->row : cell->col) < from)
            continue;
        // A formula or other non-plain value counts as content; a plain empty cell does not stand
        // in the way.
        const xls_basic_value_t* basic = nullptr;
        if (cell.value()->kind != XLS_VALUE_PLAIN ||
            (xls_basic_value(cell.value(), &basic) == kResultOk && basic &&
             basic->kind != XLS_BASIC_EMPTY))
            return true;
    }
    return false;
}

ResultCode ApplyChange(xls_sheet_t* sheet, uint32_t kind, uint32_t first, uint16_t count,
                       const xls_locale* locale) {
    if (!sheet)
        return kErrMissingObject;
    if (count == 0)
        return kResultOk;
    const bool rows = ApplyRows(kind);
    if (ApplyInsert(kind)) {
        // Both refusals come before the change record is passed on, so the sheet is still as it
        // was.
        if (uint64_t(first) + count >= (rows ? kGdwPackageRows : kGdwPackageCols))
            return kErrCellsOffSheet;
        if (ApplyPushesValues(sheet, rows, count))
            return kErrCellsOffSheet;
    }
    gdw_sheet_change_t change{};
    change.kind = kind;
    change.sheet = sheet;
    change.first = first;
    change.count = count;
    return gdw_sheet_apply_change(&change, locale);
}

} // namespace

ResultCode gdw_sheet_apply_change(gdw_sheet_change_t* change, const xls_locale* locale) {
    if (!change || !change->sheet)
        return kErrMissingObject;
    if (change->kind < GDW_CHANGE_INSERT_ROWS || change->kind > GDW_CHANGE_DELETE_COLS)
        return kErrBadArgument;
    xls_file* wb = xls_wb_from_sheet(change->sheet);
    if (!wb)
        return kErrBadArgument;
    OSTX_TRY(gdw_check_change(wb, change));
    // Without package data there are no such lists to move, and the change goes straight to the
    // cells.
    if (gdw_xls_sheet_t* s = gdw_sheet(change->sheet)) {
        const bool rows = ApplyRows(change->kind);
        const bool insert = ApplyInsert(change->kind);
        if (!rows)
            ApplyColumnRuns(s, change);
        else
            ApplyRowRecords(s, change);
        if (rows)
            ApplyUsedAxis(&s->first_row, &s->last_row, insert, change->first, change->count,
                          kGdwPackageRows);
        else
            ApplyUsedAxis(&s->first_col, &s->last_col, insert, change->first, change->count,
                          kGdwPackageCols);
        ApplyComments(s, change);
        ApplyMerged(s, change);
    }
    return gdw_apply_change_to_cells(wb, change, locale);
}

ResultCode gdw_sheet_insertrows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    return ApplyChange(sheet, GDW_CHANGE_INSERT_ROWS, first, count, locale);
}

ResultCode gdw_sheet_insertcols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    return ApplyChange(sheet, GDW_CHANGE_INSERT_COLS, first, count, locale);
}

ResultCode gdw_sheet_deleterows(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    return ApplyChange(sheet, GDW_CHANGE_DELETE_ROWS, first, count, locale);
}

ResultCode gdw_sheet_deletecols(xls_sheet_t* sheet, uint32_t first, uint16_t count,
                                const xls_locale* locale) {
    return ApplyChange(sheet, GDW_CHANGE_DELETE_COLS, first, count, locale);
}
