/*
 * Inserts and deletes rows, columns and whole sheets, and moves everything that depends on their
 * positions. The four row and column entry points meet in ApplyChange; gdw_sheet_delete has its
 * own path, and both run gdw_sheet_apply_change for the shared work. Before that they snapshot the
 * affected state in ApplyTaken and CellsCheckpoint, so that an early return puts it back and only
 * the Keep calls at the end make the change final. gdw_sheet_apply_change takes no snapshot
 * itself: when it fails midway, restoring is up to its caller.
 */
#include "sheet/core/workbook/sheet-apply.h"

#include "sheet/core/workbook/cells-checkpoint.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/sheet-structure.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

static_assert(sizeof(gdw_cache_comment_t) <= sizeof(void*) * 4,
              "a comment fits the sheet's comment slots");

namespace {

// The cast is unchecked: T must be the type the array was set up to hold.
template <typename T> T* ApplyAt(xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// False covers a sheet deletion as well as both column kinds, so callers that read false as
// "columns" must have ruled the deletion out, as gdw_sheet_apply_change does.
bool ApplyRows(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_DELETE_ROWS;
}

bool ApplyInsert(uint32_t kind) {
    return kind == GDW_CHANGE_INSERT_ROWS || kind == GDW_CHANGE_INSERT_COLS;
}

// Moves the column runs, each an inclusive first..last span sharing one set of properties.
// Insertion stretches or shifts runs; deletion shifts, trims or drops them.
void ApplyColumnRuns(gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    if (c->first >= 256 || c->count == 0)
        return;
    const uint32_t first = c->first;
    const uint32_t count = c->count;
    const uint32_t end = first + count;
    for (uint32_t i = 0; i < s->col_infos.count;) {
        auto* run = ApplyAt<gdw_col_info_t>(&s->col_infos, i);
        if (c->kind == GDW_CHANGE_INSERT_COLS) {
            // The + 1 lets a run that ends just before the insertion point grow over the new
            // columns. Inserting 2 at column 5 turns run 2-4 into 2-6 and run 5-7 into 7-9. Ends
            // are clamped to the last column.
            if (run->last + 1 >= first) {
                if (run->first >= first)
                    run->first = std::min<uint32_t>(run->first + count, kGdwPackageCols - 1);
                run->last = std::min<uint32_t>(run->last + count, kGdwPackageCols - 1);
            }
        } else {
            // With columns 3 to 5 deleted (first 3, end 6), run 6-9 slides to 3-6.
            if (run->first >= end) {
                run->first -= count;
                run->last -= count;
            } else if (run->first >= first) {
                // A run wholly inside the block goes, and i stays put because the next run has
                // moved into its slot. One that sticks out keeps its tail: deleting 3 to 5 turns
                // run 4-8 into 3-5.
                if (run->last < end) {
                    xls_array_remove(&s->col_infos, i);
                    continue;
                }
                run->first = first;
                run->last -= count;
            } else if (run->last >= first) {
                // The run starts before the block, so first is at least 1 here and first - 1
                // cannot wrap. Deleting 3 to 5 cuts run 1-4 to 1-2 and shortens run 1-9 to 1-6.
                run->last = run->last < end ? first - 1 : run->last - count;
            }
        }
        ++i;
    }
}

// Inserted columns start shown, whatever run they joined (the column before them was copied).
ResultCode ApplyShowInserted(xls_sheet_t* sheet, const gdw_sheet_change_t* c) {
    // Must follow ApplyColumnRuns, which is what spreads a hidden run over the new columns. An
    // insertion at column 0 has no run before it to inherit from. If column 4 is hidden and two
    // columns go in at 5, columns 5 and 6 are shown again while 4 stays hidden.
    if (c->kind != GDW_CHANGE_INSERT_COLS || c->first == 0 || c->first >= 256)
        return kResultOk;
    const uint32_t end = std::min<uint32_t>(c->first + c->count, kGdwPackageCols);
    for (uint32_t col = c->first; col < end; ++col) {
        bool hidden = false;
        OSTX_TRY(gdw_sheet_is_col_hidden(sheet, col, &hidden));
        if (hidden)
            OSTX_TRY(gdw_sheet_hide_col(sheet, col, false));
    }
    return kResultOk;
}

// The frozen or split pane along one axis: split is the pane's split (rows or columns),
// scroll the window's first row or column, pane_first the lower (right) pane's first one.
// Returns whether anything changed.
bool ApplyPaneAxis(uint16_t* split, uint16_t* scroll, uint16_t* pane_first, bool insert,
                   uint32_t first, uint32_t count) {
    if (*split == 0)
        return false;
    // The first pane covers split rows starting at scroll, so end is the first row after it. A
    // change at or beyond end leaves the pane as it is.
    const uint32_t end = uint32_t(*split) + *scroll;
    if (first >= end)
        return false;
    // An insertion before end enlarges the first pane and leaves the scroll position alone: split
    // 3 with 2 rows inserted at row 1 becomes split 5. Sums are capped to fit 16 bits.
    if (insert) {
        *split = uint16_t(std::min<uint32_t>(*split + count, 0xFFFF));
        *pane_first = uint16_t(std::min<uint32_t>(*pane_first + count, 0xFFFF));
        return true;
    }
    // Rows deleted at or after end do not concern the first pane, so n counts just the deleted
    // rows before it.
    const uint32_t stop = std::min(first + count, end);
    uint32_t n = stop - first;
    // With split 3 and scroll 0, deleting rows 0 to 9 gives n = 3 = end. Lowering n to 2 leaves a
    // split of 1, so the pane does not vanish.
    if (n == end)
        --n; // the whole area before the split goes: one row (column) of it stays
    // The deletion is charged to the scrolled-off rows first. With scroll 10 and split 3, deleting
    // 4 rows at row 2 just lowers scroll to 6.
    if (n < *scroll) {
        *scroll = uint16_t(*scroll - n);
        return true;
    }
    // What scroll cannot absorb shrinks the pane: with scroll 10 and split 3, deleting 12 rows at
    // row 0 leaves n = 2, so scroll becomes 0 and split 1.
    n -= *scroll;
    *scroll = 0;
    *split = uint16_t(*split > n ? *split - n : 0);
    *pane_first = uint16_t(*pane_first > n ? *pane_first - n : 0);
    return true;
}

// Works on copies of the pane and window records and writes them back through the sheet's setters,
// and then only if something moved.
ResultCode ApplyPane(xls_sheet_t* sheet, gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    biff_pane pane = s->pane;
    biff_window2 window = s->window;
    const bool insert = ApplyInsert(c->kind);
    const bool changed =
        ApplyRows(c->kind)
            ? ApplyPaneAxis(&pane.y, &window.top_row, &pane.top_row, insert, c->first, c->count)
            : ApplyPaneAxis(&pane.x, &window.left_col, &pane.left_col, insert, c->first, c->count);
    if (!changed)
        return kResultOk;
    OSTX_TRY(gdw_sheet_set_pane(sheet, &pane));
    // An insertion leaves the scroll position unchanged, so the window record needs writing only
    // after a deletion.
    return insert ? kResultOk : gdw_sheet_set_WINDOW2(sheet, &window);
}

void ApplyRowRecords(gdw_xls_sheet_t* s, const gdw_sheet_change_t* c) {
    const uint32_t end = c->first + c->count;
    for (uint32_t i = 0; i < s->row_infos.count;) {
        auto* info = ApplyAt<gdw_row_info_t>(&s->row_infos, i);
        if (c->kind == GDW_CHANGE_INSERT_ROWS) {
            if (info->row >= c->first) {
                // The sum is taken in 64 bits so that it cannot wrap. A record pushed off the
                // sheet is dropped, and i is not advanced because the next record takes its slot.
                if (uint64_t(info->row) + c->count >= kGdwPackageRows) {
                    xls_array_remove(&s->row_infos, i);
                    continue;
                }
                info->row += c->count;
            }
        } else if (info->row >= end) {
            // Deleting 2 rows at row 5 gives end = 7: row 7 becomes 5, rows 5 and 6 lose their
            // records, and row 4 is untouched.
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
    // The range widens to take in the new rows even when they lie outside it: for 3..10, inserting
    // 2 at 5 gives 3..12, and inserting 2 at 20 gives 3..22.
    if (insert) {
        *lo = std::min(*lo, first);
        *hi = std::min<uint64_t>(uint64_t(std::max(*hi, first)) + count, limit - 1);
        return;
    }
    // Both ends are inclusive. For 3..10, deleting 3 rows at 5 gives 3..7, and deleting 4 rows at
    // 8 gives 3..8. When the block starts before lo and ends by hi, lo - count may wrap to a huge
    // value; min then picks first, so 5..20 with 10 rows deleted at 2 becomes 2..10.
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
        // A reference to the coordinate that moves lets one loop serve rows and columns.
        uint32_t& at = rows ? note->row : note->col;
        if (ApplyInsert(c->kind)) {
            if (at >= c->first)
                at += c->count;
        } else if (at >= end) {
            at -= c->count;
        } else if (at >= c->first) {
            // The record holds the pointer to the text, so the text goes back to the sheet's pool
            // before the record is removed. Undo is unaffected, since ApplyTaken made its own
            // copies of the texts.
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
    // Signed arithmetic is deliberate: lo - count may drop below zero before max lifts it back to
    // first.
    const int32_t first = int32_t(c->first);
    const int32_t count = c->count;
    for (uint32_t i = 0; i < s->merged_cells.count;) {
        auto* r = ApplyAt<cell_rect_t>(&s->merged_cells, i);
        int32_t& lo = rows ? r->first_row : r->first_col;
        int32_t& hi = rows ? r->last_row : r->last_col;
        if (hi >= first) {
            // An insertion inside a merged range stretches it, while one at or before its start
            // moves it whole. Inserting 2 rows turns 2-5 into 2-7 at row 3 and into 4-7 at row 2.
            if (ApplyInsert(c->kind)) {
                if (lo >= first)
                    lo += count;
                hi += count;
            } else if (lo >= first) {
                if (hi < first + count) {
                    xls_array_remove(&s->merged_cells, i);
                    continue;
                }
                // The range starts at or after first and outlives the block. Deleting rows 3 to 5
                // turns 4-8 into 3-5 and 7-8 into 4-5.
                lo = std::max(lo - count, first);
                hi = std::max(hi - count, first);
            } else {
                // The range starts before the block and keeps at least that part: deleting rows 3
                // to 5 turns 1-4 into 1-2 and 1-8 into 1-5.
                hi = first == 0 ? 0 : std::max(hi - count, first - 1);
            }
        }
        ++i;
    }
}

// A comment record without text does not count as a comment here.
bool ApplyHasComment(gdw_xls_sheet_t* s, uint32_t col, uint32_t row) {
    for (uint32_t i = 0; i < s->comments.count; ++i) {
        auto* note = ApplyAt<gdw_cache_comment_t>(&s->comments, i);
        if (note->col == col && note->row == row && note->text)
            return true;
    }
    return false;
}

// Whether a cell that matters lies where an insertion would push it past the engine's grid: one
// with a value, an empty one formatted unlike its row or column, or (columns) one with a comment.
bool ApplyPushesCells(xls_sheet_t* sheet, bool rows, uint32_t count) {
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!cache || !s)
        return false;
    const uint32_t bound = rows ? uint32_t(kGdwLastRow) + 1 : uint32_t(kGdwLastCol) + 1;
    // Rows (columns) from this one on would leave the grid: with a bound of 100 and a count of 3,
    // those are 97 to 99. A count as large as the grid puts every cell at risk.
    const uint32_t from = count >= bound ? 0 : bound - count;
    uint32_t n = gdw_cell_cache_count(cache);
    // Cells are stored row by row, so for rows the scan can begin at the first endangered cell.
    // Endangered columns are scattered over all rows, so there the scan covers the whole store and
    // skips by column.
    uint32_t start = rows ? gdw_cell_cache_find_pos(cache, 0, from, nullptr) : 0;
    for (uint32_t pos = start; pos < n; ++pos) {
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
        if (!cell)
            return true; // a page that cannot come back: refuse rather than guess
        if ((rows ? cell->row : cell->col) < from)
            continue;
        const xls_basic_value_t* basic = nullptr;
        // Anything that is not a plain value, such as a formula, counts as content whatever its
        // result.
        if (cell.value()->kind != XLS_VALUE_PLAIN ||
            (xls_basic_value(cell.value(), &basic) == kResultOk && basic &&
             basic->kind != XLS_BASIC_EMPTY))
            return true;
        // The fallback is the format the position would show without the cell. Different indexes
        // may still look alike, hence the comparison; if it fails, the cell counts as different
        // and the insertion is refused.
        const uint32_t fallback = gdw_get_cell_fallback_xf(sheet, cell->col, cell->row);
        if (cell->xf != fallback) {
            bool same = false;
            if (gdw_xf_display_equal(gdw_cache_wb_get(s->workbook), cell->xf, fallback, &same) !=
                    kResultOk ||
                !same)
                return true;
        }
        if (!rows && ApplyHasComment(s, cell->col, cell->row))
            return true;
    }
    return false;
}

// The inserted rows take the format of the row above them.
ResultCode ApplyInsertedRowsXf(xls_sheet_t* sheet, uint32_t first, uint16_t count) {
    uint32_t xf = 0;
    // A non-zero code from the lookup is not passed on: the new rows then simply get no row
    // format.
    if (first == 0 || gdw_get_row_xf(sheet, first - 1, &xf))
        return kResultOk;
    for (uint32_t row = first; row < first + count && row < kGdwPackageRows; ++row)
        OSTX_TRY(gdw_sheet_set_row_xf(sheet, row, xf));
    return kResultOk;
}

// Formatted cells before the inserted rows (columns) lend their formats to the new ones.
ResultCode ApplyCopyFormats(const gdw_sheet_change_t* c) {
    if (c->first == 0 || (c->kind != GDW_CHANGE_INSERT_ROWS && c->kind != GDW_CHANGE_INSERT_COLS))
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(c->sheet);
    if (!cache)
        return kResultOk;
    // The column before the insertion crosses every row, so the whole store is handed over. For
    // rows, the cells of row first - 1 suffice, and they lie between the two positions found
    // below.
    if (c->kind == GDW_CHANGE_INSERT_COLS)
        return gdw_copy_row_formats(cache, 0, gdw_cell_cache_count(cache), c);
    const uint32_t first = gdw_cell_cache_find_pos(cache, 0, c->first - 1, nullptr);
    const uint32_t end = gdw_cell_cache_find_pos(cache, 0, c->first, nullptr);
    return gdw_copy_row_formats(cache, first, end, c);
}

// Calls visit on every linked formula of the loaded chart: its title, its axes' titles, each
// series' title and formulas.
template <typename Visit> ResultCode ApplyChartFormulas(gdw_chart_t* chart, Visit&& visit) {
    // The snapshot, the refusal check and the rewrite all use this walk. A formula added here is
    // therefore saved, checked and rewritten alike; one rewritten by another route would not be
    // restored by Undo. The first visit that fails ends the walk.
    if (chart->title.linked)
        OSTX_TRY(visit(&chart->title.link));
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        auto* axis = ApplyAt<gdw_chart_axis_t>(&chart->axes, i);
        if (axis->title.linked)
            OSTX_TRY(visit(&axis->title.link));
    }
    for (uint32_t i = 0; i < chart->series.count; ++i) {
        auto* series = ApplyAt<gdw_chart_series_t>(&chart->series, i);
        if (series->title.linked)
            OSTX_TRY(visit(&series->title.link));
        // The present flags hold the categories second, the slots the series name.
        static constexpr int kSlotOfFlag[kChartSeriesExprs] = {0, 2, 1, 3, 4, 5, 6, 7};
        // The flag index and the slot index differ for two entries: expr_present[1] guards
        // exprs[2], and expr_present[2] guards exprs[1].
        for (int k = 0; k < kChartSeriesExprs; ++k)
            if (series->expr_present[k])
                OSTX_TRY(visit(&series->exprs[kSlotOfFlag[k]]));
    }
    return kResultOk;
}

// Calls visit(sheet, record, chart) for every chart of every sheet but skip, loading each chart
// first.
template <typename Visit>
ResultCode ApplyEachChart(xls_file* wb, const xls_sheet_t* skip, Visit&& visit) {
    const uint32_t sheets = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < sheets; ++i) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        gdw_xls_sheet_t* s = gdw_sheet(sheet);
        if (!s || sheet == skip)
            continue;
        for (uint32_t k = 0; k < s->charts.count; ++k) {
            auto* record = ApplyAt<gdw_cache_chart_t>(&s->charts, k);
            gdw_chart_t* chart = nullptr;
            OSTX_TRY(gdw_cache_chart_ptr(sheet, record, &chart));
            // A load can succeed and still yield no chart; such a record is passed over.
            if (chart)
                OSTX_TRY(visit(sheet, record, chart));
        }
    }
    return kResultOk;
}

// The sheet whose charts a change leaves alone: a deleted sheet's.
const xls_sheet_t* ApplyChartsSkipped(const gdw_sheet_change_t* c) {
    return c->kind == GDW_CHANGE_DELETE_SHEET ? c->sheet : nullptr;
}

// What a change rewrites besides the cells: the changed sheet's rows, columns, pane, used
// range, comments and merged ranges, the workbook's names, the charts' formulas and the list of
// unsupported cells. Taken before the change starts and, unless kept, put back in place (an
// array gets its elements back into storage that never shrinks: no memory is needed).
class ApplyTaken {
public:
    ApplyTaken() = default;
    // This is what makes an early return roll back: unless Keep ran first, leaving the scope
    // restores the snapshot.
    ~ApplyTaken() { Undo(); }
    ApplyTaken(const ApplyTaken&) = delete;
    ApplyTaken& operator=(const ApplyTaken&) = delete;

    /// skipCharts: a sheet whose charts the change leaves alone (null: none).
    ResultCode Begin(xls_file* wb, xls_sheet_t* changed, const xls_sheet_t* skipCharts) {
        try {
            return Take(wb, changed, skipCharts);
        } catch (const std::bad_alloc&) {
            // The vectors can throw partway through Take. Dropping the partial copies leaves
            // taken_ false, so the destructor has nothing to put back.
            Release();
            return kErrNoMemory;
        }
    }
    void Keep() { Release(); }
    void Undo() {
        if (!taken_)
            return;
        if (sheet_) {
            gdw_xls_sheet_t* s = sheet_;
            // The texts the comments hold now are freed before the records are overwritten, as the
            // restored records point to the copied texts instead.
            for (uint32_t i = 0; i < s->comments.count; ++i) {
                auto* note = ApplyAt<gdw_cache_comment_t>(&s->comments, i);
                if (note->text)
                    s->pool.mem.free(s->pool.mem.mem_ident, note->text);
            }
            for (Array& a : arrays_)
                a.Restore();
            // Ownership has passed to the comments; left in the list, the texts would be freed by
            // Release while still in use.
            copied_texts_.clear(); // the comments hold them again
            s->first_col = first_col_;
            s->first_row = first_row_;
            s->last_col = last_col_;
            s->last_row = last_row_;
            s->pane = pane_;
            s->window = window_;
        }
        if (names_) {
            for (uint32_t i = 0; i < names_->count && i < names_saved_.size(); ++i) {
                auto* name = ApplyAt<gdw_named_expr_t>(names_, i);
                // The expression as changed is released and the saved one moves in. Clearing the
                // list afterwards stops Release from freeing expressions that the names use again.
                expr_free(&name->expr, 1);
                *name = names_saved_[i];
            }
            names_saved_.clear();
        }
        for (ChartFormula& f : chart_formulas_) {
            expr_free(f.at, 1);
            *f.at = f.copy;
            // Emptying the copy hands its storage to the chart, so that Release does not free the
            // formula just put back.
            f.copy = xls_packed_expr_t{};
        }
        for (const ChartState& c : chart_states_)
            c.record->state = c.state;
        // Cells the change's rebuild of the dependency list found on a cycle are listed at the
        // end: the list gets its length back.
        if (gdw_wb_cache_t* cache = wb_ ? gdw_cache_wb_get(wb_) : nullptr)
            if (cache->unsupported_info.count > unsupported_)
                cache->unsupported_info.count = unsupported_;
        Release();
    }

private:
    // A byte copy of an array's elements. Pointers inside them are copied as they are, so anything
    // they point to needs separate care, as the comment texts get in Take.
    struct Array {
        xls_array* array;
        std::vector<uint8_t> bytes;
        uint32_t count;
        void Take(xls_array* a) {
            array = a;
            count = a->count;
            bytes.resize(size_t(count) * a->element_size);
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(bytes.data() + size_t(i) * a->element_size, xls_array_access(a, i),
                            a->element_size);
        }
        void Restore() {
            // Resetting the count empties the array without giving up its storage, which is why
            // the insertions need no memory and their result is ignored.
            array->count = 0;
            for (uint32_t i = 0; i < count; ++i)
                (void)xls_array_insert(array, i, bytes.data() + size_t(i) * array->element_size);
        }
    };

    // Gathers charts, then names, then the changed sheet. A failure on the way releases what was
    // gathered and leaves the workbook's contents as they were.
    ResultCode Take(xls_file* wb, xls_sheet_t* changed, const xls_sheet_t* skipCharts) {
        Release();
        wb_ = wb;
        if (gdw_wb_cache_t* cache = gdw_cache_wb_get(wb))
            unsupported_ = cache->unsupported_info.count;
        const ResultCode charts = ApplyEachChart(
            wb, skipCharts, [&](xls_sheet_t*, gdw_cache_chart_t* record, gdw_chart_t* chart) {
                chart_states_.push_back({record, record->state});
                return ApplyChartFormulas(chart, [&](xls_packed_expr_t* expr) -> ResultCode {
                    // The rewrite skips formulas under the same condition, so everything it may
                    // alter has a copy. The two tests must stay in step.
                    if (expr->flags != 0 || !expr->nodes)
                        return kResultOk; // what the rewrite leaves alone
                    // The entry joins the list with an empty copy and is filled in place, so that
                    // Release can reach whatever expr_copy allocated, even after a failure.
                    chart_formulas_.push_back({expr, xls_packed_expr_t{}});
                    return expr_copy(&chart_formulas_.back().copy, expr) == kResultOk
                               ? kResultOk
                               : kErrNoMemory;
                });
            });
        if (charts != kResultOk) {
            Release();
            return charts;
        }
        if (xls_array* names = gdw_cache_named_exprs(wb)) {
            // Reserving now means that push_back below cannot throw and lose an expression that
            // was just copied.
            names_saved_.reserve(names->count);
            for (uint32_t i = 0; i < names->count; ++i) {
                // The plain copy still shares its expression with the live name until expr_copy
                // gives it one of its own. The other fields, such as scope and deleted, are saved
                // with it.
                gdw_named_expr_t copy = *ApplyAt<gdw_named_expr_t>(names, i);
                if (expr_copy(&copy.expr, &ApplyAt<gdw_named_expr_t>(names, i)->expr) !=
                    kResultOk) {
                    Release();
                    return kErrNoMemory;
                }
                names_saved_.push_back(copy);
            }
            names_ = names;
        }
        // gdw_sheet_delete passes no changed sheet: the deleted sheet's own arrays are not edited
        // on that path, so there is nothing of them to save.
        if (gdw_xls_sheet_t* s = changed ? gdw_sheet(changed) : nullptr) {
            sheet_ = s;
            arrays_.resize(4);
            arrays_[0].Take(&s->row_infos);
            arrays_[1].Take(&s->col_infos);
            arrays_[2].Take(&s->merged_cells);
            arrays_[3].Take(&s->comments);
            // The comments a change removes lose their texts: the copy keeps its own.
            Array& notes = arrays_[3];
            for (uint32_t i = 0; i < notes.count; ++i) {
                auto* note = reinterpret_cast<gdw_cache_comment_t*>(
                    notes.bytes.data() + size_t(i) * sizeof(gdw_cache_comment_t));
                if (!note->text)
                    continue;
                size_t n = 0;
                // Counts the 16-bit units up to the terminator; the + 1 in the allocation keeps
                // room for it.
                while (note->text[n])
                    ++n;
                auto* text = static_cast<uint16_t*>(
                    s->pool.mem.alloc(s->pool.mem.mem_ident, (n + 1) * sizeof(uint16_t)));
                if (!text) {
                    // The saved record still points at the live comment's text; clearing it makes
                    // sure the discarded copy does not refer to it.
                    note->text = nullptr;
                    Release();
                    return kErrNoMemory;
                }
                std::memcpy(text, note->text, (n + 1) * sizeof(uint16_t));
                note->text = text;
                // Until Undo gives the texts to the comments, this list owns them and Release
                // frees them.
                copied_texts_.push_back(text);
            }
            first_col_ = s->first_col;
            first_row_ = s->first_row;
            last_col_ = s->last_col;
            last_row_ = s->last_row;
            pane_ = s->pane;
            window_ = s->window;
        }
        // Set last, so that a half-gathered snapshot cannot be restored.
        taken_ = true;
        return kResultOk;
    }
    // Frees the copies and returns to the idle state. Keep, failed attempts and the end of Undo
    // all come through here, so lists whose contents were handed over must be cleared beforehand.
    void Release() {
        for (gdw_named_expr_t& name : names_saved_)
            expr_free(&name.expr, 1);
        names_saved_.clear();
        for (ChartFormula& f : chart_formulas_)
            expr_free(&f.copy, 1);
        chart_formulas_.clear();
        chart_states_.clear();
        wb_ = nullptr;
        unsupported_ = 0;
        // The texts came from this sheet's pool and must return there, so sheet_ is cleared after
        // this step and the sheet must outlive the snapshot.
        if (sheet_)
            for (uint16_t* text : copied_texts_)
                sheet_->pool.mem.free(sheet_->pool.mem.mem_ident, text);
        copied_texts_.clear();
        arrays_.clear();
        names_ = nullptr;
        sheet_ = nullptr;
        taken_ = false;
    }

    struct ChartFormula {
        // Points into the loaded chart, which therefore has to stay where it is for as long as the
        // snapshot is held.
        xls_packed_expr_t* at;
        xls_packed_expr_t copy;
    };
    struct ChartState {
        gdw_cache_chart_t* record;
        uint32_t state;
    };

    bool taken_ = false;
    xls_file* wb_ = nullptr;
    // Length of the workbook's unsupported-cell list at the start; Undo cuts the list back to it.
    uint32_t unsupported_ = 0;
    std::vector<ChartFormula> chart_formulas_;
    std::vector<ChartState> chart_states_;
    xls_array* names_ = nullptr;
    std::vector<gdw_named_expr_t> names_saved_;
    gdw_xls_sheet_t* sheet_ = nullptr;
    std::vector<Array> arrays_;
    std::vector<uint16_t*> copied_texts_;
    uint32_t first_col_ = 0, first_row_ = 0, last_col_ = 0, last_row_ = 0;
    biff_pane pane_{};
    biff_window2 window_{};
};

// Common path of the four row and column operations: refuse what cannot fit, take the snapshots,
// apply the change, then keep it.
ResultCode ApplyChange(xls_sheet_t* sheet, uint32_t kind, uint32_t first, uint16_t count,
                       const xls_locale* locale) {
    if (!sheet)
        return kErrMissingObject;
    if (count == 0)
        return kResultOk;
    const bool rows = ApplyRows(kind);
    if (ApplyInsert(kind)) {
        // The sum is 64-bit so that a large first cannot wrap. Reaching the limit exactly is
        // refused too, so at least one row or column remains after the inserted block.
        if (uint64_t(first) + count >= (rows ? kGdwPackageRows : kGdwPackageCols))
            return kErrCellsOffSheet;
        if (ApplyPushesCells(sheet, rows, count))
            return kErrCellsOffSheet;
    }
    // Memory may run out at any step: everything the change rewrites is taken first and put
    // back unless the whole change went through.
    xls_file* wb = xls_wb_from_sheet(sheet);
    // Locals are destroyed in reverse order, so on an early return the cell checkpoint ends before
    // this snapshot is put back.
    ApplyTaken taken;
    OSTX_TRY(taken.Begin(wb, sheet, nullptr));
    CellsCheckpoint cells;
    OSTX_TRY(cells.Begin(wb));
    gdw_sheet_change_t change{};
    change.kind = kind;
    change.sheet = sheet;
    change.first = first;
    change.count = count;
    OSTX_TRY(gdw_sheet_apply_change(&change, locale));
    // Must wait for the shift: row formats set earlier would themselves be moved along with the
    // old rows.
    if (kind == GDW_CHANGE_INSERT_ROWS)
        OSTX_TRY(ApplyInsertedRowsXf(sheet, first, count));
    // Nothing after this point can fail. A new step that may fail belongs above, where an early
    // return still rolls back.
    cells.Keep();
    taken.Keep();
    return kResultOk;
}

// A chart formula the rewrite would refuse refuses the whole change before anything moves.
ResultCode ApplyCheckCharts(xls_file* wb, const gdw_sheet_change_t* c) {
    return ApplyEachChart(
        wb, ApplyChartsSkipped(c), [](xls_sheet_t*, gdw_cache_chart_t*, gdw_chart_t* chart) {
            return ApplyChartFormulas(chart, [](xls_packed_expr_t* expr) {
                return expr->flags == 0 && expr->nodes && gdw_expr_rewrite_refused(expr)
                           ? kErrFailed
                           : kResultOk;
            });
        });
}

// Chart formulas follow the cells they link to; a chart whose formulas changed is marked edited.
ResultCode ApplyRewriteCharts(xls_file* wb, gdw_sheet_change_t* c) {
    return ApplyEachChart(
        wb, ApplyChartsSkipped(c),
        [c](xls_sheet_t* sheet, gdw_cache_chart_t* record, gdw_chart_t* chart) -> ResultCode {
            c->visiting = sheet;
            // A chart formula sits in no cell, so the first cell of the chart's sheet serves as
            // its position.
            c->position = {sheet, {0, 0}};
            bool touched = false;
            OSTX_TRY(ApplyChartFormulas(chart, [&](xls_packed_expr_t* expr) -> ResultCode {
                // Formulas on the changed sheet itself go to the adjustment without a search;
                // those on other sheets do so just when they mention that sheet, which keeps
                // unrelated charts from being marked.
                if (expr->flags != 0 || !expr->nodes ||
                    (sheet != c->sheet && !gdw_expr_refers_to_sheet(c, expr, nullptr, c->sheet)))
                    return kResultOk;
                touched = true;
                return gdw_adjust_expr_for_change(c, expr, nullptr);
            }));
            // A record already in another state keeps it. Undo restores the saved state along with
            // the formulas.
            if (touched && record->state == 0)
                record->state = 1;
            return kResultOk;
        });
}

bool ApplyVisibleWorksheet(xls_sheet_t* sheet) {
    const gdw_xls_sheet_t* s = gdw_sheet(sheet);
    return s && s->type == GDW_SHEET_WORKSHEET && s->visibility == 0;
}

// The sheet that becomes active once the sheet at position `gone` has left the list.
xls_sheet_t* ApplyNextActive(xls_file* wb, uint32_t gone) {
    const uint32_t n = gdw_sheet_count(wb);
    // The list has already closed up, so position gone now holds the sheet that followed. Of
    // sheets 0 to 3 with 2 deleted, the old sheet 3 is tried first.
    for (uint32_t i = gone; i < n; ++i)
        if (ApplyVisibleWorksheet(gdw_sheet_handle(wb, i)))
            return gdw_sheet_handle(wb, i);
    // With no visible worksheet to the right, the search runs from the end down to position 1.
    // Position 0 is the answer of last resort and is returned untested.
    for (uint32_t i = n; i-- > 1;)
        if (ApplyVisibleWorksheet(gdw_sheet_handle(wb, i)))
            return gdw_sheet_handle(wb, i);
    return gdw_sheet_handle(wb, 0);
}

} // namespace

ResultCode gdw_sheet_delete(xls_file* wb, xls_sheet_t* sheet, const xls_locale* locale) {
    gdw_wb_cache_t* cache = gdw_cache_wb_get(wb);
    if (!cache || !sheet)
        return kErrMissingObject;
    const int32_t index = gdw_sheet_index(sheet);
    // Comparing the handle at that index proves that the sheet belongs to this workbook and not to
    // another one.
    if (index < 0 || uint32_t(index) >= cache->sheets.count ||
        gdw_sheet_handle(wb, uint32_t(index)) != sheet)
        return kErrBadArgument;
    if (cache->sheets.count == 1)
        return kErrOnlySheet;
    uint32_t visible = 0;
    for (uint32_t i = 0; i < cache->sheets.count; ++i)
        visible += ApplyVisibleWorksheet(gdw_sheet_handle(wb, i)) ? 1 : 0;
    if (visible == 1)
        return kErrLastVisibleWorksheet;

    gdw_sheet_change_t change{};
    change.kind = GDW_CHANGE_DELETE_SHEET;
    change.sheet = sheet;
    // Refuse before the dependency list is touched, so that a refusal changes nothing.
    OSTX_TRY(gdw_check_change(wb, &change));
    OSTX_TRY(ApplyCheckCharts(wb, &change));
    // Every later step may run out of memory: the cells and names are taken first, and the
    // sheet leaves the list but stays whole until the rest went through.
    ApplyTaken taken;
    // The deleted sheet's charts are left out because the change does not rewrite them; charts of
    // the other sheets may link to it and are saved.
    OSTX_TRY(taken.Begin(wb, nullptr, sheet));
    CellsCheckpoint cells;
    OSTX_TRY(cells.Begin(wb));
    OSTX_TRY(dep_delete_sheet(wb, sheet));
    OSTX_TRY(gdw_sheet_apply_change(&change, locale));

    // The sheet leaves the list but is not freed, so a failure below can still put the same handle
    // back.
    xls_array_remove(&cache->sheets, uint32_t(index));
    for (uint32_t i = 0; i < cache->named_exprs.count; ++i) {
        auto* name = ApplyAt<gdw_named_expr_t>(&cache->named_exprs, i);
        // Scopes are sheet positions plus one. Deleting index 2 marks names of scope 3 as deleted
        // and turns scope 4 into 3; scope 0 matches neither test.
        if (name->scope == uint32_t(index) + 1)
            name->deleted = 1;
        else if (name->scope > uint32_t(index) + 1)
            --name->scope;
    }
    // The dependency list is rebuilt once the sheet list and the name scopes have their final
    // form, and the recalculation then runs on it.
    ResultCode rc = dep_init_master(wb);
    if (rc == kResultOk)
        rc = dep_recalc_all_expressions(wb, locale);
    // Only the sheet list is mended by hand here; the names, with their scopes and deleted marks,
    // return when the snapshot goes out of scope.
    if (rc != kResultOk) {
        // Back into the slot it left (the list's storage never shrinks).
        (void)xls_array_insert(&cache->sheets, uint32_t(index), &sheet);
        return rc;
    }
    cells.Keep();
    taken.Keep();
    // Cleared before the sheet is freed, so that the workbook does not hold a dangling pointer
    // while the next active sheet is chosen.
    if (cache->active_sheet == sheet)
        cache->active_sheet = nullptr;
    // Keeps the position pointing at the same sheet: with first_sheet 3, deleting sheet 1 makes it
    // 2. If that sheet itself is deleted, the one before it takes over.
    if (cache->first_sheet != 0 && cache->first_sheet >= uint32_t(index))
        --cache->first_sheet;
    // Freeing cannot be undone, so it comes after every step that may fail and after both Keep
    // calls.
    gdw_sheet_free(sheet);
    (void)gdw_set_active_sheet(wb, ApplyNextActive(wb, uint32_t(index))); // always 0
    return rc;
}

ResultCode gdw_sheet_apply_change(gdw_sheet_change_t* change, const xls_locale* locale) {
    if (!change || !change->sheet)
        return kErrMissingObject;
    // Relies on GDW_CHANGE_DELETE_COLS being the highest kind; a kind added after it would be
    // rejected here.
    if (change->kind > GDW_CHANGE_DELETE_COLS)
        return kErrBadArgument;
    xls_file* wb = xls_wb_from_sheet(change->sheet);
    if (!wb)
        return kErrBadArgument;
    // Both checks come before the first edit, so a refusal leaves the sheet unchanged even for a
    // caller that took no snapshot.
    OSTX_TRY(gdw_check_change(wb, change));
    OSTX_TRY(ApplyCheckCharts(wb, change));
    gdw_xls_sheet_t* s = gdw_sheet(change->sheet);
    // A sheet deletion skips this block, since its rows, columns and comments go away with it. The
    // references from elsewhere are still handled below.
    if (s && change->kind != GDW_CHANGE_DELETE_SHEET) {
        const bool rows = ApplyRows(change->kind);
        const bool insert = ApplyInsert(change->kind);
        if (!rows) {
            ApplyColumnRuns(s, change);
            OSTX_TRY(ApplyShowInserted(change->sheet, change));
        } else {
            ApplyRowRecords(s, change);
        }
        OSTX_TRY(ApplyPane(change->sheet, s, change));
        if (rows)
            ApplyUsedAxis(&s->first_row, &s->last_row, insert, change->first, change->count,
                          kGdwPackageRows);
        else
            ApplyUsedAxis(&s->first_col, &s->last_col, insert, change->first, change->count,
                          kGdwPackageCols);
        ApplyComments(s, change);
        ApplyMerged(s, change);
    }
    OSTX_TRY(gdw_apply_change_to_cells(wb, change, locale));
    gdw_cell_cache_t* cells = xls_sheet_cell_info_array(change->sheet);
    // Counted after the shift and before the copying, so that a difference shows that the copying
    // itself added cells.
    const uint32_t before = cells ? gdw_cell_cache_count(cells) : 0;
    // Runs on the shifted store: the row or column before the insertion has kept its place, and
    // the gap after it is ready to receive the formats.
    OSTX_TRY(ApplyCopyFormats(change));
    // Cells made to carry copied formats move the store positions that the dependency list
    // links through: the list is built again (values do not change).
    if (cells && gdw_cell_cache_count(cells) != before)
        OSTX_TRY(dep_init_master(wb));
    return ApplyRewriteCharts(wb, change);
}

// first is zero-based and the new rows go in before it; a count of 0 succeeds without doing
// anything. The three functions below differ from this one just in the kind they pass.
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
