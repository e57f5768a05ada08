/*
 * Inserts and deletes bands of rows or columns and deletes whole sheets in a binary workbook,
 * keeping formulas, names, charts, merged ranges, comments and panes in step with the cells. An
 * entry point first runs its refusals, then takes a StructTaken snapshot and runs its steps; an
 * early return lets the snapshot put things back, and Keep() makes the edit final. The common
 * middle part is xls_shift_cells, which carries one xls_ref_edit_t through all sheets and rebuilds
 * the dependency list. Row, merged-range and NOTE records are adjusted after it, and only for a
 * worksheet with stream state. Record positions move during these steps, so they are taken afresh
 * from the book state.
 */
#include "sheet/formats/xls-structure.h"

#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cells-checkpoint.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-chart-write.h"
#include "sheet/formats/xls-comments.h"
#include "sheet/formats/xls-merged.h"
#include "sheet/formats/xls-new-workbook.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-rows.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-stream-edit.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xls-xf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Row indexes run from 0 to 65535 and column indexes from 0 to 255, which is why they fit the
// 16-bit and 8-bit fields of a formula position.
constexpr uint32_t kRows = 65536;
constexpr uint32_t kCols = 256;

// False means columns only for the four band edits. A sheet deletion gives false as well, so
// callers rule that kind out before they treat the edit as one of columns.
bool StructRows(uint32_t kind) {
    return kind == XLS_EDIT_INSERT_ROWS || kind == XLS_EDIT_DELETE_ROWS;
}

bool StructInsert(uint32_t kind) {
    return kind == XLS_EDIT_INSERT_ROWS || kind == XLS_EDIT_INSERT_COLS;
}

// The row, column and sheet edits ask this before they change anything and refuse while a cell is
// listed.
bool StructHasUnsupported(xls_file* wb) {
    uint32_t count = 0;
    return xls_unsupported_cells(wb, &count) != nullptr && count > 0;
}

// The stream state of a worksheet read from a file; empty for one made in memory, whose edits
// reach only its cells.
struct StructStream {
    xls_file* wb = nullptr;
    xls_book_t* book = nullptr;
    xls_sheet_book_t* sb = nullptr;
    // StructStreamOf sets the three pointers together or not at all, so testing sb answers for wb
    // and book too.
    explicit operator bool() const { return sb != nullptr; }
};

// An INDEX position is required because the row and NOTE calls of this file start from index_pos.
// A sheet that fails any of the tests is treated like one made in memory.
StructStream StructStreamOf(xls_sheet_t* sheet) {
    StructStream s;
    xls_file* wb = sheet->workbook;
    xls_book_t* book = wb ? wb->book : nullptr;
    xls_sheet_book_t* sb = sheet->book;
    if (!book || !book->io || !sb || !sb->has_substream || !sb->index_pos ||
        sb->bof.type != kBiffBofWorksheet)
        return s;
    s.wb = wb;
    s.book = book;
    s.sb = sb;
    return s;
}

// The formula a cell's adjustment works on: a shared formula's record expression, else the
// cell's own; null when the cell holds no parsed formula.
const xls_packed_expr_t* StructFormulaOf(const xls_value_t* value) {
    // The kind is tested before the expression is read, so any value may be passed, null included.
    if (!value || value->kind != XLS_VALUE_FORMULA || !xls_is_parsed_expr(&value->formula.expr))
        return nullptr;
    if (expr_is_shared_formula(value))
        return expr_shared_expr(expr_root_expr(&value->formula.expr));
    return &value->formula.expr;
}

// Whether the cell at (col, row) of the walked sheet goes with the edit.
bool StructRemoved(const xls_ref_edit_t* request, const xls_sheet_t* walked, uint32_t col,
                   uint32_t row) {
    if (walked != request->sheet)
        return false;
    // Summed in 64 bits, so that a large count cannot wrap and make the band look empty.
    const uint64_t end = uint64_t(request->first) + request->count;
    switch (request->kind) {
    case XLS_EDIT_DELETE_ROWS:
        return row >= request->first && row < end;
    case XLS_EDIT_DELETE_COLS:
        return col >= request->first && col < end;
    case XLS_EDIT_INSERT_ROWS:
        // An inserted band removes the cells whose new row would lie past the sheet. With 3 rows
        // inserted at 10, row 65533 would become 65536 and goes, while row 65532 becomes 65535 and
        // stays.
        return row >= request->first && uint64_t(row) + request->count >= kRows;
    case XLS_EDIT_INSERT_COLS:
        return col >= request->first && uint64_t(col) + request->count >= kCols;
    default:
        return false;
    }
}

// On the edited sheet every formula is concerned, since its own cell may move even if its
// references do not. On other sheets, and for a sheet deletion, only formulas that refer to the
// edited sheet are. The value must hold a formula: callers ask StructFormulaOf first, as the
// expression is read here without a test.
bool StructConcerns(const xls_ref_edit_t* request, const xls_sheet_t* walked,
                    const xls_value_t* value) {
    if (request->kind != XLS_EDIT_DELETE_SHEET && walked == request->sheet)
        return true;
    return xls_expr_refers_to_sheet(request, &value->formula.expr, nullptr, request->sheet);
}

// Every sheet's cells in store order, pinned one at a time; visit(sheet, cell, position)
// answers through *step how many positions to advance (0 after a removal).
template <typename Visit> ResultCode StructWalkSheet(xls_sheet_t* sheet, Visit visit) {
    // A sheet without a cell store has nothing to walk, which counts as success.
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kResultOk;
    // The count is asked again on every turn because visit may insert or remove cells. After a
    // removal the next cell has slid into pos, so a step of 0 visits it there.
    for (uint32_t pos = 0; pos < gdw_cell_cache_count(cache);) {
        uint32_t step = 1;
        OSTX_TRY(visit(cache, pos, &step));
        pos += step;
    }
    return kResultOk;
}

// Refusals that no change may precede: a formula the edit would adjust that cannot be, because
// it is an array formula (its shared record cannot be made a cell's own) or its tree is refused.
ResultCode StructCheckFormulas(xls_file* wb, const xls_ref_edit_t* request) {
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        const xls_name_entry& name = wb->names[i];
        // Names are checked whatever they refer to, because StructFixNames later runs over every
        // parsed name.
        if (name.kind == XLS_NAME_PARSED && xls_fix_formula_refused(&name.expr))
            return kErrFailed;
    }
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        // The formulas of a sheet being deleted go with it, so one that cannot be adjusted does
        // not stand in the way.
        if (request->kind == XLS_EDIT_DELETE_SHEET && sheet == request->sheet)
            continue;
        OSTX_TRY(StructWalkSheet(
            sheet, [&](gdw_cell_cache_t* cache, uint32_t pos, uint32_t*) -> ResultCode {
                uint32_t col = 0, row = 0;
                // A cell the edit removes is never adjusted, so its formula cannot refuse the
                // edit.
                if (!gdw_cell_cache_key_at(cache, pos, &col, &row) ||
                    StructRemoved(request, sheet, col, row))
                    return kResultOk;
                ResultCode rc = kResultOk;
                auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
                // A missing cell is a failure even when the access reports no error of its own.
                if (!cell)
                    return rc != kResultOk ? rc : kErrFailed;
                const xls_value_t* value = cell.value();
                const xls_packed_expr_t* formula = StructFormulaOf(value);
                if (!formula || !StructConcerns(request, sheet, value))
                    return kResultOk;
                if (expr_is_shared_formula(value)) {
                    const xls_shared_expr* record = expr_shared_expr_from_val(value);
                    if (!record || (record->kind & XLS_SHARED_IS_ARRAY))
                        return kErrFailed;
                }
                return xls_fix_formula_refused(formula) ? kErrFailed : kResultOk;
            }));
    }
    return kResultOk;
}

// Step 1: the column settings move with the columns.
void StructShiftColumns(xls_sheet_t* sheet, const xls_ref_edit_t* request) {
    // Two tables are moved alike, the column records in the book state and the column formats
    // beside the cells. A sheet may have either, both or none.
    const uint32_t c = request->first;
    if (StructRows(request->kind) || c >= kCols || request->count == 0)
        return;
    // The band is cut at the last column so that the lengths moved below cannot go under zero: at
    // column 250 a count of 10 becomes 6, and 256 - 250 - 6 leaves nothing to move.
    const uint32_t n = std::min<uint32_t>(request->count, kCols - c);
    xls_sheet_book_t* sb = sheet->book;
    xls_sheet_cells_t* cd = sheet->cell_data;
    if (request->kind == XLS_EDIT_INSERT_COLS) {
        if (sb) {
            std::memmove(sb->columns + c + n, sb->columns + c,
                         (kCols - c - n) * sizeof(xls_col_entry));
            for (uint32_t i = c; i < c + n; ++i) {
                // New columns take the settings of the column to their left, which lies before the
                // moved part and is still intact. At column 0 there is no such column and they
                // start out default.
                sb->columns[i] = c > 0 ? sb->columns[c - 1] : xls_col_entry{};
                // A hidden neighbour must not make the new columns hidden.
                sb->columns[i].options &= uint16_t(~XLS_COL_HIDDEN);
            }
        }
        if (cd) {
            std::memmove(cd->col_xf + c + n, cd->col_xf + c, (kCols - c - n) * sizeof(uint16_t));
            for (uint32_t i = c; i < c + n; ++i)
                cd->col_xf[i] = c > 0 ? cd->col_xf[c - 1] : kXlsDefaultXf;
        }
        return;
    }
    if (sb) {
        // Saved before the move overwrites it: the columns that open up at the right edge repeat
        // the old last column. When all 256 are deleted nothing is left to repeat, and defaults
        // are used.
        const xls_col_entry last = n < kCols ? sb->columns[kCols - 1] : xls_col_entry{};
        std::memmove(sb->columns + c, sb->columns + c + n, (kCols - c - n) * sizeof(xls_col_entry));
        for (uint32_t i = kCols - n; i < kCols; ++i)
            sb->columns[i] = last;
    }
    if (cd) {
        const uint16_t last = n < kCols ? cd->col_xf[kCols - 1] : kXlsDefaultXf;
        std::memmove(cd->col_xf + c, cd->col_xf + c + n, (kCols - c - n) * sizeof(uint16_t));
        for (uint32_t i = kCols - n; i < kCols; ++i)
            cd->col_xf[i] = last;
    }
}

// Step 2: every parsed name, adjusted here and only here (a formula that uses a name reads
// through it but leaves it to this pass).
ResultCode StructFixNames(xls_file* wb, xls_ref_edit_t* request) {
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        xls_name_entry& name = wb->names[i];
        if (name.kind != XLS_NAME_PARSED)
            continue;
        // The name's scope loses its sheet here, while its expression is adjusted below like any
        // other. StructTaken keeps both, so a failed deletion gives the scope back.
        if (request->kind == XLS_EDIT_DELETE_SHEET && name.sheet == request->sheet)
            name.sheet = XLS_SHEET_DELETED;
        if (!xls_is_parsed_expr(&name.expr))
            continue;
        *request->position = {request->sheet, {0, 0}};
        // A name has no cell of its own, so it is adjusted as if it stood in the first cell of the
        // edited sheet. The position is shared with the cell walk and is therefore set anew for
        // each name.
        OSTX_TRY(xls_fix_formula_references(request, &name.expr, nullptr));
    }
    return kResultOk;
}

// Stops at 0 where a plain unsigned subtraction would wrap to a huge value.
uint16_t StructSub(uint32_t value, uint32_t by) {
    return uint16_t(value > by ? value - by : 0);
}

// Step 3: a frozen pane keeps its frozen band over the same rows (columns).
ResultCode StructFixPane(xls_sheet_t* sheet, const xls_ref_edit_t* request) {
    xls_sheet_book_t* sb = sheet->book;
    // Only in a frozen window is the split a number of rows or columns; otherwise it is a distance
    // on the screen, which no edit of cells changes.
    if (!sb || !(sb->window2.options & BIFF_WINDOW2_FROZEN))
        return kResultOk;
    // Both records are worked on as copies and set at the end, so that a return in between leaves
    // the sheet as it was.
    biff_pane pane = sb->pane;
    biff_window2 window = sb->window2;
    const bool rows = StructRows(request->kind);
    uint16_t& split = rows ? pane.y : pane.x;
    uint16_t& paneFirst = rows ? pane.top_row : pane.left_col;
    uint16_t& windowFirst = rows ? window.top_row : window.left_col;
    const uint32_t limit = rows ? kRows - 1 : kCols - 1;
    const uint32_t first = request->first;
    // The first row (column) after the frozen band: a window that starts at 2 with a split of 3
    // shows 2 to 4, so end is 5. An edit at 5 or later leaves the band alone.
    const uint32_t end = uint32_t(split) + windowFirst;
    if (split == 0 || first >= end)
        return kResultOk;
    if (StructInsert(request->kind)) {
        // Rows put in before the end of the band join it, and the lower pane starts that much
        // further down: a split of 3 becomes 5 after 2 rows inserted at 1.
        split = uint16_t(std::min<uint32_t>(uint32_t(split) + request->count, limit));
        paneFirst = uint16_t(std::min<uint32_t>(uint32_t(paneFirst) + request->count, limit));
    } else {
        // Only deleted rows before the end of the band count. The rest of the deletion lies in the
        // scrolling pane.
        uint32_t d = std::min<uint32_t>(request->count, end - first);
        if (d == end)
            --d; // one frozen row (column) always stays
        // Rows scrolled off above the window absorb the deletion first, and the band shrinks only
        // by what is left. With the window at 2, a split of 3 and 3 rows deleted at 1, d is 3: two
        // go on the window's start, which becomes 0, and one on the split, which becomes 2.
        if (windowFirst != 0) {
            if (windowFirst > d) {
                windowFirst = uint16_t(windowFirst - d);
                d = 0;
            } else {
                d -= windowFirst;
                windowFirst = 0;
            }
        }
        split = StructSub(split, d);
        // The lower pane starts right under the frozen band, wherever the window's top went.
        paneFirst = uint16_t(std::min<uint32_t>(uint32_t(windowFirst) + split, limit));
    }
    OSTX_TRY(xls_sheet_set_pane(sheet, &pane));
    return xls_sheet_set_WINDOW2(sheet, &window);
}

// Step 4: the used range follows.
void StructFixUsedRange(xls_sheet_t* sheet, const xls_ref_edit_t* request) {
    xls_sheet_cells_t* cd = sheet->cell_data;
    if (!cd || !cd->used)
        return;
    const bool rows = StructRows(request->kind);
    uint16_t& lo = rows ? cd->range.first_row : cd->range.first_col;
    uint16_t& hi = rows ? cd->range.last_row : cd->range.last_col;
    const uint32_t limit = rows ? kRows : kCols;
    const uint32_t first = request->first;
    const uint32_t count = request->count;
    // Kept as one past the last index in 32 bits, since for a full sheet it is 65536 and would not
    // fit the 16-bit field.
    uint32_t end = uint32_t(hi) + 1;
    if (StructInsert(request->kind)) {
        lo = uint16_t(std::min<uint32_t>(lo, first));
        // The range grows to take in the new band even when that lies behind it. For rows 5 to 9,
        // inserting 2 at 7 gives an end of 12 and a last row of 11; inserting 2 at 20 gives an end
        // of 22 and a last row of 21.
        end = std::min<uint32_t>(std::max(end + count, first + count), limit);
        hi = uint16_t(end - 1);
        return;
    }
    if (first < lo) {
        // The deletion covers the whole range, so nothing is in use any more.
        if (end <= first + count) {
            cd->used = false;
            cd->range = {};
            return;
        }
        lo = uint16_t(std::min<uint32_t>(first, lo - std::min<uint32_t>(lo, count)));
        end -= count;
    } else if (end > first) {
        // A deletion that reaches past the range cuts it at first, a shorter one pulls the end up.
        // For rows 5 to 9, deleting 10 at 7 leaves 5 to 6 and deleting 2 at 6 leaves 5 to 7.
        end = end <= first + count ? first : end - count;
        // Reached when the deletion starts at the range's first row and runs through its last:
        // rows 5 to 9 with 5 deleted at 5 give an end of 5, an empty range.
        if (end <= lo) {
            cd->used = false;
            cd->range = {};
            return;
        }
    }
    hi = uint16_t(end - 1);
}

// The format one column of an inserted row should have, as worked out from the cell above the
// band.
struct StructFill {
    uint32_t col;
    uint16_t xf;
};

// Makes a cell that holds only a format. The caller works out pos, which must be where (row, col)
// belongs among the cells already in the store.
ResultCode StructInsertEmpty(gdw_cell_cache_t* cache, uint32_t pos, uint32_t col, uint32_t row,
                             uint16_t xf) {
    xls_cell_t cell{};
    cell.col = col;
    cell.row = row;
    cell.xf = xf;
    xls_value_empty(&cell.value);
    return gdw_cell_cache_insert(cache, pos, &cell);
}

// The walk over one sheet's cells (step 5 a to e).
struct StructCellWalk {
    // The walk writes the formula position through this request, so it must be a copy whose
    // position pointer is set before a formula is adjusted.
    xls_ref_edit_t* request;
    xls_sheet_t* sheet;
    // True on the sheet whose cells move. On all others the walk adjusts formulas and leaves the
    // cells where they are.
    bool edited;
    // Rows: the insertion formats of the row above the band, waiting for the first cell after it.
    std::vector<StructFill> above;
    bool fill_pending = false;

    // Runs before the cell moves, so col and row are its old place, and the references are read
    // from there.
    ResultCode FixFormula(auto_value_t& cell, uint32_t col, uint32_t row) {
        xls_value_t* value = cell.value();
        // The order matters: StructFormulaOf makes sure there is a formula before StructConcerns
        // reads it.
        if (!StructFormulaOf(value) || !StructConcerns(request, sheet, value))
            return kResultOk;
        *request->position = {sheet, {uint16_t(row), uint8_t(col)}};
        // A shared expression serves several cells that may move differently, so this cell gets an
        // expression of its own and the shared one is left untouched.
        if (expr_is_shared_formula(value)) {
            xls_packed_expr_t own{};
            OSTX_TRY(expr_break_shared_formula(&value->formula.expr, &own));
            const ResultCode rc = xls_fix_formula_references(request, &own, nullptr);
            if (rc != kResultOk) {
                // The cell has not been given the new expression yet, so it is released here.
                expr_free(&own, 1);
                return rc;
            }
            cell.set(&own);
        } else {
            OSTX_TRY(xls_fix_formula_references(request, &value->formula.expr, nullptr));
        }
        gdw_cell_mark_changed(cell.get());
        return kResultOk;
    }

    // The new cells under the row above the band, before the cell at pos; *added their number.
    ResultCode FillRows(gdw_cell_cache_t* cache, uint32_t pos, uint32_t* added) {
        *added = 0;
        // Cleared first: the walk comes back to the cell that set off the fill and must then pass
        // on to moving it.
        fill_pending = false;
        // Rows outside and columns inside give the store's order. With formats for columns 1 and 4
        // and 2 rows inserted at 10, the cells go in as row 10 columns 1 and 4, then row 11
        // columns 1 and 4, at pos to pos + 3.
        for (uint32_t k = 0; k < request->count; ++k) {
            const uint32_t row = request->first + k;
            for (const StructFill& f : above) {
                // A cell showing nothing but the format its position shows anyway is not made.
                if (f.xf == xls_row_or_col_xf(sheet, f.col, row))
                    continue;
                OSTX_TRY(StructInsertEmpty(cache, pos + *added, f.col, row, f.xf));
                ++*added;
            }
        }
        // The formats are used up, so a further call would add nothing.
        above.clear();
        return kResultOk;
    }

    // Handles one cell in a fixed order: removal, a waiting row fill, the formula, the format it
    // lends to new cells, its move, and the cells inserted beside it. It may return early with a
    // step that brings the walk back to the same cell.
    ResultCode Visit(gdw_cell_cache_t* cache, uint32_t pos, uint32_t* step) {
        uint32_t col = 0, row = 0;
        if (!gdw_cell_cache_key_at(cache, pos, &col, &row))
            return kErrFailed;
        const uint32_t kind = request->kind;
        // Removed cells are dropped before their formula is looked at, matching
        // StructCheckFormulas, which does not vouch for them.
        if (edited && StructRemoved(request, sheet, col, row)) {
            *step = 0;
            return gdw_cell_cache_remove(cache, pos);
        }
        // This is the first cell from the band onwards, and it still has its old row. The new
        // cells go in before it and the step passes only them, so the next visit meets this same
        // cell, now without a fill waiting, and moves it.
        if (edited && fill_pending && row >= request->first) {
            uint32_t added = 0;
            OSTX_TRY(FillRows(cache, pos, &added));
            *step = added;
            return kResultOk;
        }
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
        if (!cell)
            return rc != kResultOk ? rc : kErrFailed;
        OSTX_TRY(FixFormula(cell, col, row));
        if (!edited)
            return kResultOk;
        uint16_t fillXf = 0;
        // The row just above or the column just left of the inserted band lends its formats. An
        // insertion at 0 has no such neighbour and makes no cells.
        const bool beside =
            request->first >= 1 && (kind == XLS_EDIT_INSERT_ROWS   ? row == request->first - 1
                                    : kind == XLS_EDIT_INSERT_COLS ? col == request->first - 1
                                                                   : false);
        if (beside)
            OSTX_TRY(xls_insertion_xf(request, cell.get(), &fillXf));
        // The formats are only collected here, because the new cells belong behind the whole row
        // and the rest of it is still to be visited. Column cells can go in at once, as they
        // follow this cell directly.
        if (beside && kind == XLS_EDIT_INSERT_ROWS) {
            above.push_back({col, fillXf});
            fill_pending = true;
        }
        // The cell moves.
        const bool rows = StructRows(kind);
        uint32_t& at = rows ? row : col;
        bool moved = false;
        // With 2 rows inserted at 10, row 10 becomes 12. With 2 rows deleted at 10, row 12 becomes
        // 10, while rows 10 and 11 were already removed above.
        if (StructInsert(kind) && at >= request->first) {
            at += request->count;
            moved = true;
        } else if (!StructInsert(kind) && at >= request->first + request->count) {
            at -= request->count;
            moved = true;
        }
        if (moved) {
            OSTX_TRY(gdw_cell_cache_set_position(cache, pos, col, row));
            gdw_cell_mark_changed(cell.get());
        }
        if (beside && kind == XLS_EDIT_INSERT_COLS) {
            // The cell is let go before the store is changed behind it, just as the row fill runs
            // before a cell is pinned.
            cell.reset();
            uint32_t added = 0;
            // The band is cut at the last column, since xls_shift_cells can be called with a count
            // that was not checked against the sheet.
            for (uint32_t k = 0; k < request->count && request->first + k < kCols; ++k) {
                const uint32_t c = request->first + k;
                if (fillXf == xls_row_or_col_xf(sheet, c, row))
                    continue;
                // Placed right behind the current cell, in column order. The step set below then
                // passes them, because they already stand in their final columns and must not be
                // shifted like old cells.
                OSTX_TRY(StructInsertEmpty(cache, pos + 1 + added, c, row, fillXf));
                ++added;
            }
            *step = 1 + added;
        }
        return kResultOk;
    }
};

// Every chart the edit will rewrite reads, so that a damaged one refuses the edit before any
// cell moves rather than failing it half-way.
ResultCode StructCheckCharts(xls_file* wb, const xls_ref_edit_t* request) {
    xls_book_t* book = wb->book;
    if (!book || !book->io)
        return kResultOk;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        xls_sheet_book_t* sb = sheet->book;
        // A sheet being deleted takes its charts with it, damaged or not.
        if (!sb || !sb->has_substream ||
            (request->kind == XLS_EDIT_DELETE_SHEET && sheet == request->sheet))
            continue;
        // In a chart sheet the substream itself is a chart, read from its BOF. Charts embedded in
        // the sheet follow through their own kept positions.
        if (sheet->type == XLS_SHEET_CHART)
            OSTX_TRY(
                xls_check_chart_references(&wb->pool, book->io, book->rec[0], sb->bof_pos, sheet));
        for (uint32_t c = 0; c < sb->chart_info.count; ++c)
            OSTX_TRY(xls_check_chart_references(&wb->pool, book->io, book->rec[0], sb->charts[c],
                                                sheet));
    }
    return kResultOk;
}

// Step 5 f: the charts of a sheet follow the edit.
ResultCode StructFixCharts(xls_file* wb, xls_sheet_t* sheet, const xls_ref_edit_t* request) {
    xls_book_t* book = wb->book;
    xls_sheet_book_t* sb = sheet->book;
    // A sheet made in memory has no chart records to rewrite.
    if (!book || !book->io || !sb || !sb->has_substream)
        return kResultOk;
    if (sheet->type == XLS_SHEET_CHART)
        OSTX_TRY(xls_fix_chart_references(&wb->pool, book->io, book->rec[0], book->rec[1],
                                          sb->bof_pos, request, sheet, xls_shift_offsets, wb));
    // The shift receiver moves the positions as charts change size: each is read afresh.
    for (uint32_t c = 0; c < sb->chart_info.count; ++c)
        OSTX_TRY(xls_fix_chart_references(&wb->pool, book->io, book->rec[0], book->rec[1],
                                          sb->charts[c], request, sheet, xls_shift_offsets, wb));
    return kResultOk;
}

// Carries out the edit in memory and in the chart records. The column settings go first because
// the walk asks for the format the new positions show, and the names are done once, outside the
// walk. The dependency list comes last, when every cell has its final place.
ResultCode StructShiftCellsImpl(const xls_ref_edit_t* edit, const xls_locale* locale) {
    xls_file* wb = xls_wb_from_sheet(edit->sheet);
    if (!wb || wb->form != XLS_FORM_BIFF)
        return kErrMissingObject;
    // The walk's own copy of the request, pointing at the formula position it fills.
    xls_apos_sheet position{edit->sheet, {0, 0}};
    // The caller's request is const and may carry no position, while the adjustments need one they
    // can fill for each formula.
    xls_ref_edit_t own = *edit;
    own.position = &position;
    xls_ref_edit_t* request = &own;
    const bool sheetGone = request->kind == XLS_EDIT_DELETE_SHEET;
    // The tests on sheetGone matter because a deleted sheet has no band: its columns, pane and
    // used range are not touched.
    if (!sheetGone)
        StructShiftColumns(request->sheet, request);
    OSTX_TRY(StructFixNames(wb, request));
    if (!sheetGone) {
        OSTX_TRY(StructFixPane(request->sheet, request));
        StructFixUsedRange(request->sheet, request);
    }
    // All sheets in the list are walked, since a formula on any of them may refer to the edited
    // one. A sheet being deleted has already left the list.
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        StructCellWalk walk{request, sheet, !sheetGone && sheet == request->sheet, {}, false};
        OSTX_TRY(StructWalkSheet(sheet, [&](gdw_cell_cache_t* cache, uint32_t pos, uint32_t* step) {
            return walk.Visit(cache, pos, step);
        }));
        // No cell came after the row above the band, so the new cells go at the end of the store.
        if (walk.fill_pending) {
            gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
            uint32_t added = 0;
            OSTX_TRY(walk.FillRows(cache, gdw_cell_cache_count(cache), &added));
        }
        OSTX_TRY(StructFixCharts(wb, sheet, request));
    }
    // Rows may have moved or gone, so what the cache holds of them no longer counts.
    if (wb->book)
        wb->book->row_cache_valid = 0;
    OSTX_TRY(dep_init_master(wb));
    return dep_recalc_all_expressions(wb, locale);
}

// The refusals every row and column edit shares.
ResultCode StructCheckSheet(xls_sheet_t* sheet) {
    if (!sheet)
        return kErrMissingObject;
    if (sheet->form != XLS_FORM_BIFF || !sheet->workbook)
        return kErrMissingObject;
    if (xls_sheet_type(sheet) != XLS_SHEET_WORKSHEET)
        return kErrNotPermitted;
    if (StructHasUnsupported(sheet->workbook))
        return kErrXlsUnsupported;
    return kResultOk;
}

// Whether a cell at (col, row) that an insertion pushes off the sheet holds anything: a value,
// or a format other than its position shows without it.
ResultCode StructCellMatters(xls_sheet_t* sheet, gdw_cell_cache_t* cache, uint32_t pos,
                             bool* matters) {
    ResultCode rc = kResultOk;
    auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
    if (!cell)
        return rc != kResultOk ? rc : kErrFailed;
    const xls_value_t* value = cell.value();
    // Any formula counts, whatever its result, because its kind is not plain. Only a plain empty
    // value goes on to the comparison of formats.
    if (value->kind != XLS_VALUE_PLAIN || value->basic.kind != XLS_BASIC_EMPTY) {
        *matters = true;
        return kResultOk;
    }
    bool same = false;
    // A format that differs from the row's or column's only in protection is not worth refusing an
    // insertion for.
    OSTX_TRY(xls_xf_equal_except_protection(sheet, cell->xf,
                                            xls_row_or_col_xf(sheet, cell->col, cell->row), &same));
    *matters = !same;
    return kResultOk;
}

// Refuses an insertion that would push something off the sheet. The caller must have limited count
// to less than the sheet's size, or limit - count below would wrap.
ResultCode StructCheckPushedOff(xls_sheet_t* sheet, bool rows, uint32_t count) {
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    uint32_t last = rows ? used.last_row : used.last_col;
    // The shown dimensions follow the stored rows; cells made since count too.
    if (const xls_sheet_cells_t* cd = sheet->cell_data; cd && cd->used)
        last = std::max<uint32_t>(last, rows ? cd->range.last_row : cd->range.last_col);
    const uint32_t limit = rows ? kRows : kCols;
    // The short way out for most sheets: with a last row of 65000 and 100 rows inserted, 65100 is
    // below 65536 and no cell needs a look.
    if (last + count < limit)
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kResultOk;
    const uint32_t n = gdw_cell_cache_count(cache);
    // Rows sort first: only the tail of the store can leave through the bottom.
    uint32_t pos = rows ? gdw_cell_cache_find_pos(cache, 0, limit - count, nullptr) : 0;
    // For columns the walk starts at 0, since the cells in the last columns are spread over all
    // rows of the store.
    for (; pos < n; ++pos) {
        uint32_t col = 0, row = 0;
        if (!gdw_cell_cache_key_at(cache, pos, &col, &row))
            return kErrFailed;
        // With 3 columns inserted, a cell in column 252 ends at 255 and stays; one in column 253
        // would reach 256 and is looked at.
        if ((rows ? row : col) + count < limit)
            continue;
        bool matters = false;
        OSTX_TRY(StructCellMatters(sheet, cache, pos, &matters));
        if (matters)
            return kErrCellsOffSheet;
    }
    return kResultOk;
}

// The sheet keeps its first NOTE's position; found again after comments moved or went.
ResultCode StructRefreshNotes(const StructStream& s) {
    xls_note_entry* notes = nullptr;
    uint32_t count = 0;
    OSTX_TRY(
        xls_list_notes(&s.wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos, &notes, &count));
    // 0 stands for a sheet without comments.
    s.sb->note_pos = count ? notes[0].note_pos : 0;
    // The list is handed over to this function, which must release it.
    std::free(notes);
    return kResultOk;
}

// Everything a structural edit changes, taken before it starts: the stream with the record
// positions the workbook keeps, every sheet's cells, the names, the external-sheet entries, the
// list of unsupported cells, the sheet list and the edited sheet's column settings, used range,
// pane and row grid. Unless the
// edit is kept, all of it goes back, without needing memory.
class StructTaken {
public:
    StructTaken() = default;
    // A return on any failed step ends here, so the callers need no clean-up of their own.
    ~StructTaken() { Undo(); }
    StructTaken(const StructTaken&) = delete;
    StructTaken& operator=(const StructTaken&) = delete;

    ResultCode Begin(xls_file* wb, xls_sheet_t* edited) {
        try {
            return Take(wb, edited);
        } catch (const std::bad_alloc&) {
            Release();
            return kErrNoMemory;
        }
    }
    void Keep() {
        // The stream checkpoint undoes itself when destroyed, so it has to be told to keep the
        // edit before this object goes.
        cells_.Keep();
        stream_.Keep();
        Release();
    }
    void Undo() {
        // wb_ is set only once everything has been taken, so a Begin that failed, or an edit
        // already kept or undone, changes nothing here.
        if (!wb_)
            return;
        xls_file* wb = wb_;
        // The list first: the stream's positions go back to the sheets found in it.
        std::copy(sheets_.begin(), sheets_.end(), wb->sheets);
        // Deleting a sheet shortens the list in place, so the array still has room for the old
        // number.
        wb->sheet_info.count = uint32_t(sheets_.size());
        for (uint32_t i = 0; i < wb->name_info.count && i < names_.size(); ++i) {
            xls_name_entry& name = wb->names[i];
            if (name.kind != XLS_NAME_PARSED)
                continue;
            expr_free(&name.expr, 1);
            // The saved expression is handed over, not copied, which is why going back needs no
            // memory.
            name.expr = names_[i].expr;
            name.sheet = names_[i].sheet;
            // Emptied so that Release() does not free the expression the name now owns.
            names_[i].expr = xls_packed_expr_t{};
        }
        // Entries the edit added go again (the vector keeps its storage).
        if (wb->externsheet_info.count >= externs_.size()) {
            std::copy(externs_.begin(), externs_.end(), wb->externsheets);
            wb->externsheet_info.count = uint32_t(externs_.size());
        }
        wb->externsheets_changed = externs_changed_;
        // Cells the edit's rebuild of the dependency list found on a cycle are listed at the
        // end (a sheet is deleted only while the list is empty): the list gets its length back.
        if (wb->cells && wb->cells->unsupported_info.count > unsupported_)
            wb->cells->unsupported_info.count = unsupported_;
        // Null for a sheet deletion, which changes no column settings, pane or row grid that would
        // have to go back.
        if (edited_) {
            if (xls_sheet_book_t* sb = edited_->book) {
                std::copy(std::begin(book_.columns), std::end(book_.columns), sb->columns);
                std::copy(std::begin(book_.row_blocks), std::end(book_.row_blocks), sb->row_blocks);
                std::copy(std::begin(book_.row_top), std::end(book_.row_top), sb->row_top);
                sb->row_top_base = book_.row_top_base;
                sb->pane = book_.pane;
                sb->window2 = book_.window2;
            }
            if (xls_sheet_cells_t* cd = edited_->cell_data) {
                std::copy(std::begin(col_xf_), std::end(col_xf_), cd->col_xf);
                cd->used = used_;
                cd->range = range_;
            }
        }
        cells_.Undo();
        stream_.Undo();
        if (wb->book) {
            // Whatever was cached during the edit was read from a stream that has just changed
            // back.
            wb->book->row_cache_valid = 0;
            wb->book->active_cache = nullptr;
        }
        Release();
    }

private:
    // Owns its expression. Names that are not parsed keep an empty entry, so that index i means
    // the same name here and in the workbook.
    struct Name {
        xls_packed_expr_t expr;
        xls_sheet_t* sheet;
    };

    ResultCode Take(xls_file* wb, xls_sheet_t* edited) {
        Release();
        sheets_.assign(wb->sheets, wb->sheets + wb->sheet_info.count);
        // Every entry starts empty, so Release() can free them all even if the copying below stops
        // half-way.
        names_.resize(wb->name_info.count, Name{});
        for (uint32_t i = 0; i < wb->name_info.count; ++i) {
            const xls_name_entry& name = wb->names[i];
            if (name.kind != XLS_NAME_PARSED)
                continue;
            names_[i].sheet = name.sheet;
            if (expr_copy(&names_[i].expr, &name.expr) != kResultOk) {
                Release();
                return kErrNoMemory;
            }
        }
        externs_.assign(wb->externsheets, wb->externsheets + wb->externsheet_info.count);
        externs_changed_ = wb->externsheets_changed;
        // The length alone is enough to restore this list, because the edit only appends to it.
        unsupported_ = wb->cells ? wb->cells->unsupported_info.count : 0;
        if (edited) {
            if (const xls_sheet_book_t* sb = edited->book) {
                std::copy(std::begin(sb->columns), std::end(sb->columns), book_.columns);
                std::copy(std::begin(sb->row_blocks), std::end(sb->row_blocks), book_.row_blocks);
                std::copy(std::begin(sb->row_top), std::end(sb->row_top), book_.row_top);
                book_.row_top_base = sb->row_top_base;
                book_.pane = sb->pane;
                book_.window2 = sb->window2;
            }
            if (const xls_sheet_cells_t* cd = edited->cell_data) {
                std::copy(std::begin(cd->col_xf), std::end(cd->col_xf), col_xf_);
                used_ = cd->used;
                range_ = cd->range;
            }
        }
        // A workbook made in memory has no stream, and then only its cells and tables are taken.
        if (wb->book && wb->book->io) {
            const ResultCode rc = stream_.Begin(wb);
            if (rc != kResultOk) {
                Release();
                return rc;
            }
        }
        const ResultCode rc = cells_.Begin(wb);
        if (rc != kResultOk) {
            // Without its cells nothing else goes back: the stream alone would not agree.
            stream_.Keep();
            Release();
            return rc;
        }
        // Set last: from here on the destructor undoes the edit unless Keep() is called.
        wb_ = wb;
        edited_ = edited;
        return kResultOk;
    }
    // Lets go of the saved copies without touching the workbook. With wb_ null, a later Undo()
    // does nothing.
    void Release() {
        for (Name& name : names_)
            expr_free(&name.expr, 1);
        names_.clear();
        sheets_.clear();
        externs_.clear();
        wb_ = nullptr;
        edited_ = nullptr;
    }

    // The copies run over the full length of the source array in both directions, so each array
    // here must be as long as its namesake in the sheet's book state.
    struct BookFields {
        xls_col_entry columns[256];
        uint32_t row_blocks[256];
        int32_t row_top[256];
        uint16_t row_top_base;
        biff_pane pane;
        biff_window2 window2;
    };

    xls_file* wb_ = nullptr;
    xls_sheet_t* edited_ = nullptr;
    std::vector<xls_sheet_t*> sheets_;
    std::vector<Name> names_;
    std::vector<xls_externsheet_entry> externs_;
    uint8_t externs_changed_ = 0;
    uint32_t unsupported_ = 0;
    BookFields book_{};
    uint16_t col_xf_[256] = {};
    bool used_ = false;
    xls_orange range_{};
    XlsStreamEdit stream_;
    CellsCheckpoint cells_;
};

ResultCode StructInsertBandSteps(xls_sheet_t* sheet, const StructStream& s,
                                 const xls_ref_edit_t& request, const biff_row_v2& above,
                                 uint8_t aboveIsDefault, const xls_locale* locale);
ResultCode StructDeleteBandSteps(xls_sheet_t* sheet, const xls_ref_edit_t& request,
                                 const xls_locale* locale);

ResultCode StructInsertBand(xls_sheet_t* sheet, uint32_t first, uint32_t count,
                            const xls_locale* locale, bool rows) {
    OSTX_TRY(StructCheckSheet(sheet));
    const uint32_t limit = rows ? kRows : kCols;
    // One row (column) must remain below the new band: at row 65000 at most 535 rows fit, since
    // 65000 + 535 is the last index, 65535. The sum is made in 64 bits so that a large count
    // cannot wrap.
    if (first >= limit || uint64_t(first) + count > limit - 1)
        return kErrCellsOffSheet;
    if (count == 0)
        return kResultOk;
    xls_file* wb = sheet->workbook;
    const StructStream s = StructStreamOf(sheet);
    const xls_merged_axis axis = rows ? kXlsMergedRows : kXlsMergedCols;
    // 0 stands for a sheet without merged ranges, whose check is then skipped.
    uint32_t mergedStart = 0;
    if (s)
        OSTX_TRY(xls_MERGEDCELLS_start(s.book->io, s.sb, &mergedStart));
    if (mergedStart)
        OSTX_TRY(xls_MERGEDCELLS_check_insert(&wb->pool, s.book->io, s.book->rec[0], mergedStart,
                                              first, count, axis));
    // The checks for merged ranges, cells and comments come before the snapshot: they refuse an
    // insertion that would lose something, and there is nothing to put back yet.
    OSTX_TRY(StructCheckPushedOff(sheet, rows, count));
    if (s)
        OSTX_TRY(xls_NOTE_check_insert(&wb->pool, s.book->io, s.book->rec[0], s.sb->index_pos, rows,
                                       first, count));
    // The position pointer stays null here, as xls_shift_cells works on its own copy and sets it
    // there.
    xls_ref_edit_t request{};
    request.kind = rows ? XLS_EDIT_INSERT_ROWS : XLS_EDIT_INSERT_COLS;
    request.sheet = sheet;
    request.first = first;
    request.count = count;
    OSTX_TRY(StructCheckFormulas(wb, &request));
    OSTX_TRY(StructCheckCharts(wb, &request));
    // Rows of the stream open first, so that the row records the new cells need are there.
    biff_row_v2 above{};
    // Stays 1 for columns, for an insertion at row 0 and for a sheet without a stream, and then no
    // ROW record is written for the new rows.
    uint8_t aboveIsDefault = 1;
    if (s && rows && first > 0)
        OSTX_TRY(xls_read_ROW_v2(&wb->pool, s.book->io, s.sb->index_pos, first - 1, &above,
                                 &aboveIsDefault));
    // From here on every step may run out of memory: what they change is taken first.
    StructTaken taken;
    OSTX_TRY(taken.Begin(wb, sheet));
    // A failure returns before Keep(), and the destructor of taken puts everything back.
    OSTX_TRY(StructInsertBandSteps(sheet, s, request, above, aboveIsDefault, locale));
    taken.Keep();
    return kResultOk;
}

ResultCode StructInsertBandSteps(xls_sheet_t* sheet, const StructStream& s,
                                 const xls_ref_edit_t& request, const biff_row_v2& above,
                                 uint8_t aboveIsDefault, const xls_locale* locale) {
    xls_file* wb = sheet->workbook;
    const bool rows = request.kind == XLS_EDIT_INSERT_ROWS;
    const uint32_t first = request.first;
    const uint32_t count = request.count;
    const xls_merged_axis axis = rows ? kXlsMergedRows : kXlsMergedCols;
    // The cells go first; the stream records are then brought into line with them.
    OSTX_TRY(xls_shift_cells(&request, locale));
    if (!s)
        return kResultOk;
    const zuv_io* io = s.book->io;
    uint32_t mergedStart = 0;
    if (rows) {
        // The moved cells' rows are marked edited: their blocks are written from the cells on
        // save, so their old records are dropped instead of renumbered.
        OSTX_TRY(xls_insert_ROW_v2(&wb->pool, io, s.book->rec[0], s.book->rec[1], s.sb->index_pos,
                                   first, count, xls_shift_offsets, wb, true));
        // The new rows look like the row above, as its record was read before the edit. When that
        // row was default there is nothing to copy.
        if (first > 0 && !aboveIsDefault) {
            for (uint32_t k = 0; k < count; ++k) {
                biff_row_v2 copy = above;
                copy.row = uint16_t(first + k);
                // A hidden row above must not hide the new rows.
                copy.flags &= uint16_t(~kXlsRowHidden);
                // The copied extent describes the cells of the row above, so the new record starts
                // with an empty one.
                copy.first_col = 0;
                copy.col_limit = 0;
                OSTX_TRY(xls_write_ROW_v2(&wb->pool, s.book->rec[0], s.book->rec[1], io,
                                          s.sb->index_pos, first + k, &copy, xls_shift_offsets,
                                          wb));
            }
        }
    }
    // Positions before the merged ranges may have moved with the rows: the start is found again.
    OSTX_TRY(xls_MERGEDCELLS_start(io, s.sb, &mergedStart));
    if (mergedStart)
        OSTX_TRY(xls_MERGEDCELLS_insdel_colrow(&wb->pool, io, s.book->rec[0], mergedStart, first,
                                               int32_t(count), axis, xls_shift_offsets, wb));
    OSTX_TRY(xls_NOTE_insdel_colrow(&wb->pool, io, s.book->rec[0], s.sb->index_pos, rows, first,
                                    int32_t(count), xls_shift_offsets, wb));
    // Comments may have moved, so the kept position of the first NOTE is looked up again.
    OSTX_TRY(StructRefreshNotes(s));
    // Inserting columns leaves the rows as they are, so the row grid needs rebuilding only for
    // rows.
    return rows ? xls_rebuild_row_grid(wb, sheet) : kResultOk;
}

ResultCode StructDeleteBand(xls_sheet_t* sheet, uint32_t first, uint32_t count,
                            const xls_locale* locale, bool rows) {
    OSTX_TRY(StructCheckSheet(sheet));
    const uint32_t limit = rows ? kRows : kCols;
    if (first >= limit)
        return kErrBadArgument;
    // A band that runs past the sheet is cut, not refused: 100 rows from 65530 become 6.
    count = std::min(count, limit - first);
    if (count == 0)
        return kResultOk;
    xls_file* wb = sheet->workbook;
    xls_ref_edit_t request{};
    request.kind = rows ? XLS_EDIT_DELETE_ROWS : XLS_EDIT_DELETE_COLS;
    request.sheet = sheet;
    request.first = first;
    request.count = count;
    // A deletion pushes nothing off the sheet, so formulas and charts are the only refusals left
    // at this point.
    OSTX_TRY(StructCheckFormulas(wb, &request));
    OSTX_TRY(StructCheckCharts(wb, &request));
    // From here on every step may run out of memory: what they change is taken first.
    StructTaken taken;
    OSTX_TRY(taken.Begin(wb, sheet));
    OSTX_TRY(StructDeleteBandSteps(sheet, request, locale));
    taken.Keep();
    return kResultOk;
}

ResultCode StructDeleteBandSteps(xls_sheet_t* sheet, const xls_ref_edit_t& request,
                                 const xls_locale* locale) {
    xls_file* wb = sheet->workbook;
    const bool rows = request.kind == XLS_EDIT_DELETE_ROWS;
    const uint32_t first = request.first;
    const uint32_t count = request.count;
    OSTX_TRY(xls_shift_cells(&request, locale));
    // The stream state is looked up after the cells have moved, so the positions read through it
    // are the current ones.
    const StructStream s = StructStreamOf(sheet);
    if (!s)
        return kResultOk;
    const zuv_io* io = s.book->io;
    if (rows)
        OSTX_TRY(xls_delete_ROW_v2(&wb->pool, io, s.book->rec[0], s.book->rec[1], s.sb->index_pos,
                                   first, count, xls_shift_offsets, wb, true));
    uint32_t mergedStart = 0;
    OSTX_TRY(xls_MERGEDCELLS_start(io, s.sb, &mergedStart));
    // The same call serves both directions: a positive count inserts, a negative one deletes.
    if (mergedStart)
        OSTX_TRY(xls_MERGEDCELLS_insdel_colrow(
            &wb->pool, io, s.book->rec[0], mergedStart, first, -int32_t(count),
            rows ? kXlsMergedRows : kXlsMergedCols, xls_shift_offsets, wb));
    OSTX_TRY(xls_NOTE_insdel_colrow(&wb->pool, io, s.book->rec[0], s.sb->index_pos, rows, first,
                                    -int32_t(count), xls_shift_offsets, wb));
    OSTX_TRY(StructRefreshNotes(s));
    return rows ? xls_rebuild_row_grid(wb, sheet) : kResultOk;
}

// Chart sheets do not count, even visible ones.
bool StructVisibleWorksheet(const xls_sheet_t* sheet) {
    return sheet->type == XLS_SHEET_WORKSHEET && sheet->visibility == XLS_SHEET_VISIBLE;
}

// EXTERNSHEET entries of the workbook's own sheets lose the deleted sheet: an entry of that
// sheet alone names the deleted marker, a range's end moves inwards.
void StructFixExternSheets(xls_file* wb, xls_sheet_t* sheet, uint32_t index) {
    // Must run while the sheet is still in the list, since its neighbours are found through index.
    if (!wb->has_own_supbook)
        return;
    const uint32_t count = wb->sheet_info.count;
    xls_sheet_t* next = index + 1 < count ? wb->sheets[index + 1] : nullptr;
    xls_sheet_t* prev = index > 0 ? wb->sheets[index - 1] : nullptr;
    for (uint32_t i = 0; i < wb->externsheet_info.count; ++i) {
        xls_externsheet_entry& e = wb->externsheets[i];
        // Entries are matched by their two ends, so a range that merely has the sheet in its
        // middle stays as it is.
        if (e.supbook != wb->own_supbook || (e.first != sheet && e.last != sheet))
            continue;
        wb->externsheets_changed = 1;
        // With sheets A, B, C and D, deleting C turns the range A to C into A to B, and deleting B
        // turns B to D into C to D.
        xls_sheet_t* first = e.first == sheet ? next : e.first;
        xls_sheet_t* last = e.last == sheet ? prev : e.last;
        // An end that would have no sheet left to move to is treated like an entry of the deleted
        // sheet alone.
        if ((e.first == sheet && e.last == sheet) || !first || !last) {
            e.first = e.last = XLS_SHEET_DELETED;
            continue;
        }
        e.first = first;
        e.last = last;
    }
}

// The steps of deleting the sheet at index once nothing refuses it; the sheet record itself is
// the caller's to free.
ResultCode StructDeleteSheetSteps(xls_file* wb, xls_sheet_t* sheet, uint32_t index, bool inStream,
                                  xls_sheet_t* active, const xls_ref_edit_t& request,
                                  const xls_locale* locale) {
    xls_book_t* book = wb->book;
    const uint32_t count = wb->sheet_info.count;
    OSTX_TRY(dep_delete_sheet(wb, sheet));
    StructFixExternSheets(wb, sheet, index);
    // Out of the list before anything moves in the stream, so that the shift receiver passes its
    // positions by.
    std::memmove(wb->sheets + index, wb->sheets + index + 1,
                 (count - index - 1) * sizeof(xls_sheet_t*));
    wb->sheet_info.count = count - 1;
    if (book) {
        book->row_cache_valid = 0;
        book->active_cache = nullptr;
        // The caller frees the sheet once all steps are through, so no cache may go on pointing at
        // it.
        if (book->row_cache_sheet == sheet)
            book->row_cache_sheet = nullptr;
    }
    // The sheet is off the list by now, so only the remaining sheets are walked. The request still
    // carries the old list for adjusting references.
    OSTX_TRY(xls_shift_cells(&request, locale));
    if (!inStream)
        return kResultOk;
    OSTX_TRY(xls_delete_worksheet(&wb->pool, book->io, sheet->book->boundsheet_pos,
                                  xls_shift_offsets, wb));
    // WINDOW1's first shown tab keeps showing the same sheet, and one that exists.
    if (book->window1_pos) {
        // A tab behind the deleted one moves down by one: deleting index 1 turns 3 into 2. A first
        // tab equal to index stays and shows the sheet that followed, unless there is none, and
        // then it steps back too.
        uint16_t firstTab = 0;
        if (io_read_le16(book->io, book->window1_pos + 16, &firstTab) == kResultOk &&
            firstTab > 0 && (firstTab > index || firstTab >= wb->sheet_info.count))
            OSTX_TRY(io_write_le16(book->io, book->window1_pos + 16, uint16_t(firstTab - 1)));
    }
    // The sheet that was active stays so; when the deleted one was, the next visible worksheet
    // from its place upwards, else downwards, becomes active.
    xls_sheet_t* next = active != sheet ? active : nullptr;
    const uint32_t left = wb->sheet_info.count;
    // After the removal, index names the sheet that used to follow the deleted one.
    for (uint32_t i = index; !next && i < left; ++i)
        if (StructVisibleWorksheet(wb->sheets[i]))
            next = wb->sheets[i];
    // Searches downwards from the sheet before the gap. Sheet 0 is taken even when it is not a
    // visible worksheet, so that a choice is always made while sheets remain.
    for (uint32_t i = std::min(index, left); !next && i-- > 0;)
        if (StructVisibleWorksheet(wb->sheets[i]) || i == 0)
            next = wb->sheets[i];
    return next ? xls_set_active_sheet(wb, next) : kResultOk;
}

} // namespace

// Takes no snapshot of its own: after a failure part of the edit may already be done, so the
// callers in this file hold a StructTaken around it.
ResultCode xls_shift_cells(const xls_ref_edit_t* request, const xls_locale* locale) {
    if (!request || !request->sheet)
        return kErrMissingObject;
    // A comparison by value, which relies on the edit kinds from XLS_EDIT_DELETE_COLS downwards
    // being the ones handled here.
    if (request->kind > XLS_EDIT_DELETE_COLS)
        return kErrBadArgument;
    try {
        return StructShiftCellsImpl(request, locale);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// Makes the cells of inserted rows from a stretch of the store, where positions first up to but
// not including end hold the row above the band. The new cells go in at end.
ResultCode xls_fill_inserted_rows(xls_file* wb, xls_sheet_t* sheet, uint32_t first, uint32_t end,
                                  const xls_ref_edit_t* request) {
    if (!wb || !sheet || !request)
        return kErrMissingObject;
    if (request->kind != XLS_EDIT_INSERT_ROWS)
        return kErrBadArgument;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache || first > end || end > gdw_cell_cache_count(cache))
        return kErrBadArgument;
    try {
        std::vector<StructFill> above;
        // A copy, so that the formats are worked out for the given sheet whatever sheet the
        // request names.
        xls_ref_edit_t local = *request;
        local.sheet = sheet;
        for (uint32_t pos = first; pos < end; ++pos) {
            ResultCode rc = kResultOk;
            auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
            if (!cell)
                return rc != kResultOk ? rc : kErrFailed;
            uint16_t xf = 0;
            OSTX_TRY(xls_insertion_xf(&local, cell.get(), &xf));
            above.push_back({cell->col, xf});
        }
        // The walk is set up as if it had just passed the row above, with its formats collected
        // and the fill waiting, so FillRows can be used alone.
        StructCellWalk walk{&local, sheet, true, std::move(above), true};
        uint32_t added = 0;
        return walk.FillRows(cache, end, &added);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode xls_biff_sheet_insertrows(xls_sheet_t* sheet, uint32_t first, uint32_t count,
                                     const xls_locale* locale) {
    return StructInsertBand(sheet, first, count, locale, true);
}

ResultCode xls_biff_sheet_insertcols(xls_sheet_t* sheet, uint32_t first, uint32_t count,
                                     const xls_locale* locale) {
    return StructInsertBand(sheet, first, count, locale, false);
}

ResultCode xls_biff_sheet_deleterows(xls_sheet_t* sheet, uint32_t first, uint32_t count,
                                     const xls_locale* locale) {
    return StructDeleteBand(sheet, first, count, locale, true);
}

ResultCode xls_biff_sheet_deletecols(xls_sheet_t* sheet, uint32_t first, uint32_t count,
                                     const xls_locale* locale) {
    return StructDeleteBand(sheet, first, count, locale, false);
}

ResultCode xls_biff_sheet_delete(xls_file* wb, xls_sheet_t* sheet, const xls_locale* locale) {
    if (!wb || !sheet || wb->form != XLS_FORM_BIFF)
        return kErrMissingObject;
    const int32_t found = xls_sheet_index(sheet);
    // The index must lead back to this very sheet in this workbook, which refuses a sheet that
    // belongs to another one.
    if (found < 0 || uint32_t(found) >= wb->sheet_info.count || wb->sheets[found] != sheet)
        return kErrBadArgument;
    const uint32_t index = uint32_t(found);
    if (StructHasUnsupported(wb))
        return kErrXlsUnsupported;
    const uint32_t count = wb->sheet_info.count;
    if (count == 1)
        return kErrOnlySheet;
    uint32_t visible = 0;
    for (uint32_t i = 0; i < count; ++i)
        visible += StructVisibleWorksheet(wb->sheets[i]) ? 1 : 0;
    if (visible == 1)
        return kErrLastVisibleWorksheet;
    xls_book_t* book = wb->book;
    const bool inStream = book && book->io && sheet->book && sheet->book->has_substream;
    // The request points into this copy, so it has to live until all steps are done, while the
    // workbook's own list gets shorter.
    std::vector<xls_sheet_t*> old;
    try {
        old.assign(wb->sheets, wb->sheets + count);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    xls_ref_edit_t request{};
    request.kind = XLS_EDIT_DELETE_SHEET;
    request.sheet = sheet;
    request.old_sheets = old.data();
    request.old_sheet_count = count;
    OSTX_TRY(StructCheckFormulas(wb, &request));
    OSTX_TRY(StructCheckCharts(wb, &request));
    // Asked before the steps, because they take the sheet out of the list that the active one is
    // looked up in.
    xls_sheet_t* active = inStream ? xls_get_active_sheet(wb) : nullptr;
    // Every step from here may run out of memory: what they change is taken first, and the
    // sheet stays whole (out of the list) until all of them went through.
    StructTaken taken;
    // No edited sheet is named: the deleted one stays whole outside the list and needs no copy of
    // its settings.
    OSTX_TRY(taken.Begin(wb, nullptr));
    // A failed step: all of it goes back, the sheet with it.
    OSTX_TRY(StructDeleteSheetSteps(wb, sheet, index, inStream, active, request, locale));
    taken.Keep();
    // Only after Keep(): an undo puts the sheet back into the list, so it must not be destroyed
    // while one can still happen.
    xls_sheet_destroy(wb, sheet);
    std::free(sheet);
    return kResultOk;
}
