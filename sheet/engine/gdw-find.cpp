// Find through the module handle: one match per step within the current sheet or across the
// workbook, over the core's bounded cell search.
#include "sheet/engine/gdw.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/sheet-find.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/formats/xls-sheet-view.h"

#include <cstdlib>
#include <new>

namespace {

// Both limits are zero-based and inclusive, which makes 65536 rows and 256 columns. Positions
// within them fit the 16-bit row and 8-bit column of the search parameters.
constexpr int32_t kFindLastRow = 65535;
constexpr int32_t kFindLastCol = 255;

} // namespace

/// A cell of the workbook by sheet index, so that a position never outlives its sheet.
struct FindPos {
    int32_t sheet;
    int32_t row;
    int32_t col;
};

struct gdw_find_state {
    uint16_t* find;
    uint16_t* replace;
    uint32_t scope;
    uint32_t options;
    uint32_t limit;
    // First cell searched since the last initialize; it bounds the wrapped part of the search.
    FindPos start;
    bool has_start;
    // The last match, or the cell to begin from while first_step is set.
    FindPos current;
    bool wrapped;
    bool first_step;
    uint32_t state;
};

namespace {

gdw_find_state* FindState(gdw_file* h) {
    // Created zeroed on first use, so the texts and the start position can be set in either order.
    // A failed allocation leaves the handle without a record and returns null.
    if (!h->find)
        h->find = new (std::nothrow) gdw_find_state{};
    return h->find;
}

bool FindIsFirstCell(const FindPos& p) {
    return p.row == 0 && p.col == 0;
}

// One step of the search; *again asks for an immediate second step (a search without scope that
// has just wrapped).
ResultCode FindRun(gdw_file* h, gdw_find_state* f, FindPos* match, bool* again) {
    *again = false;
    if (!f->find)
        return kErrMissingObject;
    // Once the wrapped pass has come up empty, further calls report the same state without
    // searching, until gdw_find_initialize_find_replace resets it.
    if (f->state == GDW_FIND_DONE_WRAPPED)
        return kResultOk;
    const int32_t sheets = int32_t(xls_sheet_count(h->workbook));
    const bool sheet_scope = f->scope & GDW_FIND_SCOPE_SHEET;
    const bool book_scope = f->scope & GDW_FIND_SCOPE_WORKBOOK;
    FindPos from{}, to{};
    bool finished = false;
    if (f->state == GDW_FIND_WORKBOOK_END) {
        // The previous call stopped at the end of the workbook, so this one covers the part before
        // the start. A start in the first cell of the first sheet leaves nothing to cover.
        from = FindPos{0, 0, 0};
        to = f->start; // the end cell is excluded: up to the cell before the start
        finished = FindIsFirstCell(f->start) && f->start.sheet == 0;
    } else if (f->state == GDW_FIND_SHEET_END) {
        to = f->start;
        from = FindPos{f->start.sheet, 0, 0};
        finished = FindIsFirstCell(f->start);
    } else {
        if (f->first_step) {
            // The first step includes the starting cell itself. Later steps begin one cell further
            // on, or the last match would be found again.
            from = f->current;
        } else {
            from = f->current;
            // Advances along the row first: column 255 of row 9 is followed by column 0 of row 10.
            // After the last cell of a sheet comes the first cell of the next, which ends a search
            // limited to one sheet.
            if (++from.col > kFindLastCol) {
                from.col = 0;
                if (++from.row > kFindLastRow) {
                    from = FindPos{from.sheet + 1, 0, 0};
                    finished = sheet_scope || from.sheet >= sheets;
                }
            }
        }
        if (f->wrapped)
            to = f->start;
        else if (sheet_scope)
            to = FindPos{f->current.sheet, kFindLastRow, kFindLastCol};
        else
            to = FindPos{sheets - 1, kFindLastRow, kFindLastCol};
    }
    // Positions are sheet indexes kept between calls, so both ends are checked against the present
    // sheet count before handles are taken. A wrapped search that has moved beyond the sheet of
    // its start ends here too.
    if (finished || from.sheet < 0 || to.sheet < 0 || from.sheet >= sheets || to.sheet >= sheets ||
        to.sheet < from.sheet) {
        if (book_scope)
            f->state = GDW_FIND_WORKBOOK_END;
        else if (sheet_scope)
            f->state = GDW_FIND_SHEET_END;
        f->first_step = false;
        return kResultOk;
    }
    // Fixed by the first search after initialize and then left alone, because a moving start would
    // shift the end of the wrapped pass.
    if (!f->has_start) {
        f->start = from;
        f->has_start = true;
    }
    f->first_step = false;

    gdw_find_replace_params_t params{};
    params.first_sheet = xls_sheet_handle(h->workbook, from.sheet);
    params.start_row = uint16_t(from.row);
    params.start_col = uint8_t(from.col);
    params.last_sheet = xls_sheet_handle(h->workbook, to.sheet);
    params.end_row = uint16_t(to.row);
    params.end_col = uint8_t(to.col);
    params.cell_limit = (f->scope & GDW_FIND_SCOPE_LIMIT) ? f->limit : 0;
    params.match_limit = 1;
    params.flags = uint8_t(((f->options & 1) ? GDW_FIND_MATCH_CASE : 0) |
                           ((f->options & 2) ? GDW_FIND_WHOLE_CELL : 0));
    xls_apos_sheet stop{};
    gdw_cache_search_stop_t reason = GDW_SEARCH_END;
    xls_array matches{};
    const ResultCode rc =
        gdw_find_with_flags(h->workbook, h->locale, f->find, &params, &stop, &reason, &matches);
    const xls_apos_sheet* first =
        rc == kResultOk ? static_cast<const xls_apos_sheet*>(xls_array_access(&matches, 0))
                        : nullptr;
    // The match is copied out while the array still holds it. The array is then freed before rc is
    // examined, so that a failed search releases it as well.
    if (first) {
        *match = FindPos{xls_sheet_index(first->sheet), int32_t(first->pos.row),
                         int32_t(first->pos.col)};
    }
    xls_array_free(&matches);
    OSTX_TRY(rc);
    if (reason == GDW_SEARCH_MATCHES && first) {
        f->state = GDW_FIND_MATCH;
        f->current = *match;
    } else if (reason == GDW_SEARCH_CELL_LIMIT) {
        f->state = GDW_FIND_DONE;
    } else if (f->wrapped) {
        f->state = GDW_FIND_DONE_WRAPPED;
    } else {
        // The first pass is exhausted. With a scope, the state tells the caller which end was
        // reached, and the next call goes on from the top of that scope.
        f->wrapped = true;
        f->state =
            sheet_scope ? GDW_FIND_SHEET_END : (book_scope ? GDW_FIND_WORKBOOK_END : GDW_FIND_DONE);
        if (!sheet_scope && !book_scope) {
            // Without scope the search goes on from the top of the workbook by itself.
            f->current = FindPos{0, 0, 0};
            // Makes the second run begin at the first cell itself and not at the one after it.
            f->first_step = true;
            *again = true;
        }
    }
    return kResultOk;
}

} // namespace

void gdw_file_end_find(gdw_file* handle) {
    if (!handle || !handle->find)
        return;
    // The strings are released with free and the record with delete, matching how each was
    // allocated.
    std::free(handle->find->find);
    std::free(handle->find->replace);
    delete handle->find;
    handle->find = nullptr;
}

ResultCode gdw_find_set_find_replace_parameters(gdw_file* handle, const uint16_t* find,
                                                const uint16_t* replace, uint32_t options) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    gdw_find_state* f = FindState(handle);
    if (!f)
        return kErrNoMemory;
    std::free(f->find);
    std::free(f->replace);
    f->find = find ? ucs2_dup(find) : nullptr;
    f->replace = replace ? ucs2_dup(replace) : nullptr;
    // The old strings are already gone at this point and the options keep their old value. If the
    // search text could not be copied, gdw_find_find_next returns kErrMissingObject until a new
    // one is set.
    if ((find && !f->find) || (replace && !f->replace))
        return kErrNoMemory;
    f->options = options;
    return kResultOk;
}

ResultCode gdw_find_initialize_find_replace(gdw_file* handle, int32_t screen, int32_t row,
                                            int32_t col, uint32_t scope, uint32_t limit) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    // The sheet and cell are checked before the state is touched, so a rejected call leaves a
    // running search as it was.
    uint32_t wb_index = 0;
    OSTX_TRY(gdw_file_get_wb_sheet_index(handle, screen, &wb_index));
    if (row < 0 || row > kFindLastRow || col < 0 || col > kFindLastCol)
        return kErrBadArgument;
    gdw_find_state* f = FindState(handle);
    if (!f)
        return kErrNoMemory;
    f->scope = scope;
    f->limit = limit;
    f->start = f->current = FindPos{int32_t(wb_index), row, col};
    f->has_start = false;
    f->wrapped = false;
    f->state = GDW_FIND_MATCH;
    f->first_step = true;
    return kResultOk;
}

ResultCode gdw_find_find_next(gdw_file* handle, uint32_t* state, gdw_find_match* match) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    gdw_find_state* f = handle->find;
    if (!f || !f->find)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    // The search matches computed results, and a replacement is an edit.
    OSTX_TRY(gdw_file_finish_open(handle, nullptr));
    // The negative sheet stands for no match and keeps the caller's record untouched in that case.
    FindPos found{-1, 0, 0};
    bool again = false;
    ResultCode rc = FindRun(handle, f, &found, &again);
    if (rc == kResultOk && again)
        rc = FindRun(handle, f, &found, &again);
    // Written before rc is checked, so the caller learns the state even when the search failed.
    if (state)
        *state = f->state;
    OSTX_TRY(rc);
    if (f->state == GDW_FIND_MATCH && found.sheet >= 0 && match) {
        // The search works with workbook sheet indexes, while the caller receives the UI index.
        match->sheet = int32_t(gdw_file_get_ui_sheet_index(handle, uint32_t(found.sheet)));
        match->cell = gdw_cell_reference{found.col, found.row};
    }
    return kResultOk;
}

ResultCode gdw_find_end_find_replace(gdw_file* handle) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    gdw_file_end_find(handle);
    return kResultOk;
}
