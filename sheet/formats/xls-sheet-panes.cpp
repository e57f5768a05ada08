// The selection and panes of a binary worksheet. Each of the four panes keeps its own selection;
// the grid reads and sets the active pane's, as one range with the active cell at a corner.
#include "sheet/formats/xls-sheet-panes.h"

#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-codecs.h"

#include <algorithm>

namespace {

// The mask keeps the index within the four selections whatever number active_pane holds.
biff_selection& ActiveSelection(xls_sheet_book_t* sb) {
    return sb->selections[sb->pane.active_pane & 3];
}

} // namespace

ResultCode xls_biff_set_sel(xls_sheet_t* sheet, int32_t active_col, int32_t active_row,
                            int32_t other_col, int32_t other_row) {
    xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
    if (!sb)
        return kErrNoMemory;
    // Checked before the casts below narrow the values to 16 and 8 bits, and before anything is
    // changed, so a refused call leaves the selection as it was.
    if (active_col < 0 || active_row < 0 || other_col < 0 || other_row < 0 || active_col > 255 ||
        other_col > 255 || active_row > 0xFFFF || other_row > 0xFFFF)
        return kErrBadArgument;
    biff_selection& sel = ActiveSelection(sb);
    // An existing range array is reused. A new one comes from the workbook's memory callbacks,
    // whose pool xls_biff_set_pane also hands to xls_selection_free.
    if (sel.count == 0 || !sel.refs) {
        const zuv_mem& mem = sheet->workbook->pool.mem;
        auto* ref =
            static_cast<biff_selection_ref*>(mem.alloc(mem.mem_ident, sizeof(biff_selection_ref)));
        if (!ref)
            return kErrNoMemory;
        sel.refs = ref;
    }
    // Several ranges become the first one.
    sel.count = 1;
    sel.pane = uint8_t(sb->pane.active_pane & 3);
    biff_selection_ref& r = sel.refs[0];
    // The range is stored sorted, the active cell apart from it: active row 9 with other row 5
    // gives rows 5 to 9 and active_row 9, from which xls_biff_get_sel finds the other corner
    // again.
    r.first_row = uint16_t(std::min(active_row, other_row));
    r.last_row = uint16_t(std::max(active_row, other_row));
    r.first_col = uint8_t(std::min(active_col, other_col));
    r.last_col = uint8_t(std::max(active_col, other_col));
    sel.active_row = uint16_t(active_row);
    sel.active_col = uint16_t(active_col);
    sel.active_ref = 0;
    return kResultOk;
}

ResultCode xls_biff_get_sel(xls_sheet_t* sheet, int32_t* active_col, int32_t* active_row,
                            int32_t* other_col, int32_t* other_row) {
    xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
    if (!sb)
        return kErrNoMemory;
    const biff_selection& sel = ActiveSelection(sb);
    int32_t ac = 0, ar = 0, oc = 0, orow = 0;
    if (sel.count > 0 && sel.refs) {
        const biff_selection_ref& r = sel.refs[0];
        ac = sel.active_col;
        ar = sel.active_row;
        // The far corner is the edge the active cell is not on: with rows 5 to 9, active row 9
        // gives 5 and active row 5 gives 9. An active row between the edges gives the last row.
        orow = r.last_row == sel.active_row ? r.first_row : r.last_row;
        oc = r.last_col == sel.active_col ? r.first_col : r.last_col;
    }
    if (active_col)
        *active_col = ac;
    if (active_row)
        *active_row = ar;
    if (other_col)
        *other_col = oc;
    if (other_row)
        *other_row = orow;
    return kResultOk;
}

ResultCode xls_biff_set_pane(xls_sheet_t* sheet, const biff_pane* in) {
    xls_sheet_book_t* sb = xls_sheet_book_or_null(sheet);
    if (!sb)
        return kErrNoMemory;
    // Compared before the pane is overwritten. With the same split, the selections stay where they
    // are and just the active pane may change.
    const bool moved = in->x != sb->pane.x || in->y != sb->pane.y;
    const biff_pane old = sb->pane;
    sb->pane = *in;
    sb->pane.active_pane = uint16_t(in->active_pane & 3);
    if (!moved)
        return kResultOk;
    // The selection follows the pane that is active under the new split; the other panes'
    // selections go.
    const uint32_t keepPane = old.active_pane & 3;
    // kept takes over the pointer to the ranges; clearing the slot stops the loop below from
    // freeing them.
    biff_selection kept = sb->selections[keepPane];
    sb->selections[keepPane] = biff_selection{};
    for (biff_selection& s : sb->selections)
        xls_selection_free(&sheet->workbook->pool, &s);
    // The new split decides the pane, overriding in->active_pane: 3 when not frozen, otherwise 0
    // for both x and y, 2 for y alone and 1 for x alone. The frozen bit is read from window2, so
    // it must be up to date before this call.
    uint16_t pane = 3;
    if (sb->window2.options & BIFF_WINDOW2_FROZEN) {
        if (in->x && in->y)
            pane = 0;
        else if (in->y)
            pane = 2;
        else if (in->x)
            pane = 1;
    }
    kept.pane = uint8_t(pane);
    sb->selections[pane] = kept;
    sb->pane.active_pane = pane;
    return kResultOk;
}
