// Sorting the visible rows of a range by up to three keys: the order computed from the key
// values, the range's cells recorded, the rows moved with their formulas corrected and their
// comments following, borders staying at their positions; and the undo.
#include "sheet/engine/cmd.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/cmd-imp.h"
#include "sheet/engine/sort-collation.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstring>

namespace cmd_sort {

using cmd_exec::kLastCol;
using cmd_exec::kLastRow;

// A sort has two halves that meet in the log_cmd_sort_t record. xls_do_sort reads the keys, orders
// pointers to the rows and, if any row would move, builds the record: the new order plus the cells
// of the visible rows. ApplySort and UndoSort start from such a record: Prepare checks it against
// the sheet, FillStore copies the live values into a Store, and only then are cells cleared and
// written, from the Store alone. Offsets count rows from the top of the range, and a cell's idx is
// offset * width + column within the range; both halves rely on ascending order of each.
constexpr uint32_t kInsertionSortRows = 10;
constexpr int kKeys = 3;

// One visible row: its offset in the range, and per key its rank and value (a copy).
struct SortRow {
    // Distinct for every row, which is what lets Before break a tie between rows.
    uint16_t offset;
    // Comes from set_sort_value_type, which is given the key's direction as well as the value's
    // kind, so a rank is only comparable under the Key it was made for.
    uint32_t rank[kKeys];
    xls_basic_value_t value[kKeys];
    // False when there is no value for the key: the comparison then gets a null pointer, and Rows
    // frees nothing for that slot.
    bool has[kKeys];
};

// The column counts from the first column of the range, not of the sheet; a negative one means the
// key is unused.
struct Key {
    int16_t col;
    bool ascending;
};

// Whether a goes before b; *decided false when every key ties.
bool sort_compare_rows(const SortRow& a, const SortRow& b, const Key* keys, bool* decided) {
    *decided = true;
    // The first key that tells the rows apart decides; a later key is looked at only when all the
    // used ones before it tie.
    for (int k = 0; k < kKeys; ++k) {
        if (keys[k].col < 0)
            continue;
        const bool up = keys[k].ascending;
        // Ranks settle rows of different rank without looking at the values, so
        // sort_compare_values only ever sees two values of equal rank.
        if (a.rank[k] != b.rank[k])
            return up ? a.rank[k] < b.rank[k] : a.rank[k] > b.rank[k];
        const int v = sort_compare_values(a.rank[k], a.has[k] ? &a.value[k] : nullptr,
                                          b.has[k] ? &b.value[k] : nullptr);
        if (v != kSortEqual)
            return up ? v == kSortBefore : v == kSortAfter;
    }
    *decided = false;
    return false;
}

// The total order: the keys, then the rows' places before sorting.
bool Before(const SortRow& a, const SortRow& b, const Key* keys) {
    // Two rows with equal keys at offsets 4 and 7 stay in that order, in descending sorts too,
    // because the offset comparison ignores the key's direction.
    bool decided = false;
    const bool first = sort_compare_rows(a, b, keys, &decided);
    return decided ? first : a.offset < b.offset;
}

// Only pointers are shifted; the SortRow objects, and the values they hold, stay where they are.
void insertion_sort(std::vector<SortRow*>& rows, const Key* keys) {
    for (size_t i = 1; i < rows.size(); ++i) {
        SortRow* row = rows[i];
        size_t j = i;
        // Stops at the first row that does not go after the one being placed, so a sorted list
        // costs one comparison per row.
        for (; j > 0 && Before(*row, *rows[j - 1], keys); --j)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
}

// Bottom-up merge sort: no recursion, and safe whatever the comparison answers.
void merge_sort(std::vector<SortRow*>& rows, const Key* keys) {
    std::vector<SortRow*> scratch(rows.size());
    // Each pass merges neighbouring sorted runs of width rows into runs twice as long. With 11
    // rows the widths are 1, 2, 4 and 8, and the loop ends at 16.
    for (size_t width = 1; width < rows.size(); width *= 2) {
        for (size_t lo = 0; lo < rows.size(); lo += 2 * width) {
            // Both bounds are clamped to the row count. With 11 rows and width 4, the run starting
            // at 8 gets mid = hi = 11: it has no partner and is copied through unchanged.
            const size_t mid = std::min(lo + width, rows.size());
            const size_t hi = std::min(lo + 2 * width, rows.size());
            size_t i = lo, j = mid, k = lo;
            // The right row is taken only when it goes strictly before the left one. Each step
            // advances i or j within its bounds, so the merge ends and stays inside the vectors
            // even if the comparison contradicts itself.
            while (i < mid && j < hi)
                scratch[k++] = Before(*rows[j], *rows[i], keys) ? rows[j++] : rows[i++];
            while (i < mid)
                scratch[k++] = rows[i++];
            while (j < hi)
                scratch[k++] = rows[j++];
        }
        // The merged runs are in scratch, so the swap makes them the input of the next pass and,
        // after the last pass, the result the caller sees.
        rows.swap(scratch);
    }
}

/// Orders the rows: insertion sort for a few, merge sort above; both give the same total order.
void SortRows(std::vector<SortRow*>& rows, const Key* keys) {
    // 10 rows still go to the insertion sort, 11 to the merge sort.
    if (rows.size() <= kInsertionSortRows)
        insertion_sort(rows, keys);
    else
        merge_sort(rows, keys);
}

// Both columns are inclusive, so first_col 2 and last_col 5 give 4. The sum is done in 32 bits, so
// the widest 16-bit range does not wrap to 0.
uint32_t Width(const xls_orange& r) {
    return uint32_t(r.last_col) - r.first_col + 1;
}

// The visible rows of the range, as offsets.
ResultCode VisibleRows(xls_sheet_t* sheet, const xls_orange& r, std::vector<uint16_t>* out) {
    out->clear();
    // The counter is wider than the 16-bit row fields, so the loop also ends when last_row is
    // 65535. The offsets come out ascending and distinct; RecordValid and the test for moved rows
    // in xls_do_sort depend on that.
    for (uint32_t row = r.first_row; row <= r.last_row; ++row) {
        bool hidden = false;
        OSTX_TRY(xls_is_row_hidden(sheet, row, &hidden));
        if (!hidden)
            out->push_back(uint16_t(row - r.first_row));
    }
    return kResultOk;
}

// ---- The store of decoded cells ----

struct StoreEntry {
    // Position in the range, row by row: with a width of 3, idx 7 is row offset 2, column 1.
    int32_t idx;
    uint16_t xf;
    // Owned by the Store that holds the entry, and freed by its Clear.
    xls_value_t value;
};

struct Store {
    std::vector<StoreEntry> entries; // ascending idx
    ~Store() { Clear(); }
    void Clear() {
        for (StoreEntry& e : entries)
            xls_free_value(&e.value);
        entries.clear();
    }
    const StoreEntry* Find(int32_t idx) const {
        // A binary search, so it finds entries only while they stand in ascending idx order;
        // FillStore appends them in the record's order, which RecordValid has checked.
        auto at = std::lower_bound(entries.begin(), entries.end(), idx,
                                   [](const StoreEntry& e, int32_t i) { return e.idx < i; });
        // Null means that the cell did not exist when the range was recorded. The pointer is good
        // only until entries changes.
        return at != entries.end() && at->idx == idx ? &*at : nullptr;
    }
};

// Moves a formula's references to other sheets by displacement rows (defined below).
void MoveCellExpressionReferences(xls_sheet_t* sheet, xls_value_t* value, int32_t displacement);

// The value every recorded cell had where it was recorded, taken from the cell that holds it
// now: before the rows move (forwards) that is the cell itself, once they moved (backwards) the
// cell of its row's new place, its formula's references to other sheets moved back. Values are
// copied as they are: a recorded text read back under its format is not always the value it
// shows (a 0 under a date format shows the date of serial 0, which reads back as text). A
// recorded cell that no longer exists is read back from its text.
ResultCode FillStore(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_sort_t& c,
                     const std::vector<uint16_t>& visible, bool backwards, Store* store) {
    store->Clear();
    const uint32_t width = Width(c.range);
    const uint32_t rows = uint32_t(c.range.last_row) - c.range.first_row + 1;
    // now[offset]: the offset where the row recorded at offset stands at present.
    std::vector<uint16_t> now;
    try {
        now.resize(rows);
        // Room for every cell is taken here, so the push_back below does not allocate and cannot
        // throw while a value is waiting to be handed over.
        store->entries.reserve(c.cells.count);
    } catch (...) {
        return kErrNoMemory;
    }
    for (uint32_t i = 0; i < rows; ++i)
        now[i] = uint16_t(i);
    // Inverts the new order. With visible offsets 0, 1, 2 and new order 2, 0, 1, the row recorded
    // at 2 now stands at 0, the one from 0 at 1 and the one from 1 at 2. Hidden rows keep the
    // identity set above.
    if (backwards)
        for (size_t k = 0; k < visible.size(); ++k)
            now[c.new_order.items[k]] = visible[k];
    for (uint32_t i = 0; i < c.cells.count; ++i) {
        const log_fbar_xf_cell& cell = c.cells.items[i];
        const uint32_t col = c.range.first_col + uint32_t(cell.idx) % width;
        const uint32_t offset = uint32_t(cell.idx) / width;
        const uint32_t row = c.range.first_row + offset;
        ResultCode rc = kResultOk;
        xls_value_t value;
        xls_value_empty(&value);
        {
            auto_value_t live;
            rc = xls_get_cell_value(sheet, col, c.range.first_row + now[offset], &live);
            if (rc == kResultOk && live) {
                rc = xls_value_copy(&value, live.value());
                // The live formula is adjusted for where it stands now, so it is corrected as if
                // moved from now[offset] back to offset. Forwards the two are equal and the call
                // changes nothing.
                if (rc == kResultOk)
                    MoveCellExpressionReferences(sheet, &value,
                                                 int32_t(now[offset]) - int32_t(offset));
            } else if (rc == kResultOk) {
                xls_xf_info xf{};
                rc = xls_get_xf_info(cmd->workbook, cell.xf_idx, &xf, cmd->params.locale);
                cmd_exec::Typed typed;
                if (rc == kResultOk)
                    rc = cmd_exec::Interpret(cmd, sheet, col, row, xf.numfmt, cell.fbar,
                                             cell.fbar ? int32_t(ucs2_len(cell.fbar)) : 0,
                                             &typed);
                // Interpret can succeed as a call and still report an error in the text itself;
                // both count as failure here.
                if (rc == kResultOk && typed.result.error.code != 0)
                    rc = kErrFailed;
                if (rc == kResultOk) {
                    // The value changes hands: typed is left with an empty one so that the same
                    // memory does not get two owners.
                    value = typed.result.value;
                    xls_value_empty(&typed.result.value);
                }
            }
        }
        // Until it is pushed, the value belongs to this loop, so the failing branch frees it; the
        // entries already stored are released by Clear before returning.
        if (rc == kResultOk)
            store->entries.push_back(StoreEntry{cell.idx, cell.xf_idx, value});
        else
            xls_free_value(&value);
        if (rc != kResultOk) {
            store->Clear();
            return rc;
        }
    }
    return kResultOk;
}

// The formulas of the visible rows go first, in the order of the workbook's formula list:
// each leaves it right after the one before, so none needs a walk of the list from its head
// (a range written row by row stands in the list in the opposite order). The clears do not
// recalculate, so their order changes no value.
ResultCode ClearVisible(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& r,
                        const std::vector<uint16_t>& visible) {
    const uint32_t width = Width(r);
    const uint32_t height = uint32_t(r.last_row) - r.first_row + 1;
    std::vector<bool> shown(height, false);
    // Rows outside this list are left alone by both clearing passes below.
    for (uint16_t off : visible)
        if (off < height)
            shown[off] = true;
    // The walk of the list ends at the last of the range's formulas: a small range near the
    // head of a long list costs no walk over the rest.
    size_t wanted = 0;
    // Hidden rows are counted too, because dep_list_formulas_in is asked for the whole rectangle
    // and wanted has to match what it can find there. Their formulas are dropped from the work
    // afterwards by the shown test.
    for (uint32_t row = r.first_row; row <= r.last_row; ++row)
        for (uint32_t col = r.first_col; col <= r.last_col; ++col) {
            auto_value_t cell;
            OSTX_TRY(xls_get_cell_value(sheet, col, row, &cell));
            const xls_value_t* v = cell ? cell.value() : nullptr;
            // What the list holds: formulas parsed and standing alone (no flags).
            if (v && v->kind == XLS_VALUE_FORMULA && v->formula.expr.flags == 0)
                ++wanted;
        }
    std::vector<cell_t> formulas;
    if (wanted)
        OSTX_TRY(dep_list_formulas_in(cmd->workbook, sheet,
                                      cell_rect_t{int32_t(r.first_row), int32_t(r.first_col),
                                                  int32_t(r.last_row), int32_t(r.last_col)},
                                      wanted, &formulas));
    // One flag per cell, indexed like a cell's idx, so that the second pass skips what the formula
    // pass has cleared.
    std::vector<bool> cleared(size_t(height) * width, false);
    for (const cell_t& f : formulas) {
        const uint32_t off = uint32_t(f.row) - r.first_row;
        if (!shown[off])
            continue;
        cleared[size_t(off) * width + (uint32_t(f.col) - r.first_col)] = true;
        OSTX_TRY(xls_clear_cell(sheet, uint32_t(f.col), uint32_t(f.row), cmd->params.locale, false,
                                false));
    }
    // The second pass takes what was not in the formula list: plain values, and formulas whose
    // flags kept them out of it.
    for (uint16_t off : visible)
        for (uint32_t col = r.first_col; col <= r.last_col; ++col) {
            if (off < height && cleared[size_t(off) * width + (col - r.first_col)])
                continue;
            auto_value_t cell;
            OSTX_TRY(xls_get_cell_value(sheet, col, r.first_row + off, &cell));
            const bool exists = bool(cell);
            // The hold on the cell's value is released before the cell itself is cleared.
            cell.reset();
            if (exists)
                OSTX_TRY(xls_clear_cell(sheet, col, r.first_row + off, cmd->params.locale, false,
                                        false));
        }
    return kResultOk;
}

// Writes a copy and frees it whatever the result, so the caller's value stays intact and can be
// written again, as happens when a failed sort is pasted back.
ResultCode WriteValue(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                      const xls_value_t& value, uint32_t xf) {
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE | XLS_WRITE_XF;
    info.xf = uint16_t(xf);
    OSTX_TRY(xls_value_copy(&info.value, &value));
    const ResultCode rc = xls_write_cell(sheet, col, row, &info, cmd->params.locale);
    xls_free_value(&info.value);
    return rc;
}

// Writes the store back over its range: the range as it was recorded.
ResultCode PasteFromStore(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& r,
                          const std::vector<uint16_t>& visible, const Store& store) {
    // All visible rows are emptied before the first write, so no restored cell is written while
    // old contents of another visible row are still in place.
    OSTX_TRY(ClearVisible(cmd, sheet, r, visible));
    const uint32_t width = Width(r);
    for (uint16_t off : visible)
        for (uint32_t col = r.first_col; col <= r.last_col; ++col) {
            const int32_t idx = int32_t(off * width + (col - r.first_col));
            if (const StoreEntry* e = store.Find(idx)) {
                OSTX_TRY(WriteValue(cmd, sheet, col, r.first_row + off, e->value, e->xf));
            } else {
                // The store has no entry here, so the cell did not exist when recorded. One that
                // is still present after ClearVisible is cleared again, this time with both flags
                // set.
                auto_value_t cell;
                OSTX_TRY(xls_get_cell_value(sheet, col, r.first_row + off, &cell));
                const bool exists = bool(cell);
                cell.reset();
                if (exists)
                    OSTX_TRY(xls_clear_cell(sheet, col, r.first_row + off, cmd->params.locale, true,
                                            true));
            }
        }
    return kResultOk;
}

// References to other sheets keep their rows when a formula moves by displacement rows; the
// rest (no sheet, or the sorted sheet) move with the formula.
void MoveCellExpressionReferences(xls_sheet_t* sheet, xls_value_t* value, int32_t displacement) {
    // Only formulas hold references, and an unmoved one needs no correction.
    if (displacement == 0 || value->kind != XLS_VALUE_FORMULA)
        return;
    xls_packed_expr_t* packed = &value->formula.expr;
    if (!xls_is_parsed_expr(packed) || !packed->nodes)
        return;
    // A null sheet, the sorted sheet and the deleted-sheet marker all count as not other, so such
    // references are left as they are.
    auto other = [&](const xls_sheet_t* s) { return s && s != sheet && s != XLS_SHEET_DELETED; };
    for (uint16_t i = 0; i < packed->count; ++i) {
        xls_expr_t* node = &packed->nodes[i];
        if (node->op == XLS_OP_CELLREF) {
            // Relative rows are kept as a distance from the formula's own row, so the distance
            // grows by what the formula's row loses. A formula going from offset 5 to 1 has
            // displacement 4: a distance of 2 becomes 6, and both 5 + 2 and 1 + 6 name row 7.
            // Absolute rows need no change.
            if (other(node->u.cellref.sheet) && node->u.cellref.row_rel)
                node->u.cellref.row += displacement;
        } else if (node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE &&
                   node->u.value.range && other(node->u.value.range->first.sheet)) {
            // The two corners are corrected separately, since one may be relative and the other
            // absolute.
            for (xls_cell_ref_t* ref : {&node->u.value.range->first, &node->u.value.range->last})
                if (ref->row_rel)
                    ref->row += displacement;
        }
    }
}

// The XF a moved cell gets: borders stay with their positions.
ResultCode MovedXf(xls_file* wb, const StoreEntry* s, const StoreEntry* d, uint32_t* out) {
    bool d_borders = false, s_borders = false;
    // s, the cell moving in, must not be null; d, what was recorded at the destination, may be,
    // and then counts as having no borders.
    if (d)
        OSTX_TRY(xls_xf_has_borders(wb, d->xf, &d_borders));
    OSTX_TRY(xls_xf_has_borders(wb, s->xf, &s_borders));
    // With the same XF on both sides, the borders moving in equal those already there, so no
    // combined XF is needed.
    if (d && d->xf == s->xf) {
        *out = s->xf;
        return kResultOk;
    }
    // The destination's borders win over those of the moved cell, which keeps the rest of its
    // format.
    if (d_borders)
        return xls_xf_with_borders(wb, s->xf, d->xf, out);
    // The destination has no borders, so the moved cell must lose its own; -1 stands for no XF to
    // take borders from.
    if (s_borders)
        return xls_xf_with_borders(wb, s->xf, -1, out);
    *out = s->xf;
    return kResultOk;
}

// Reads sources from the store and never from the sheet, so a row may be overwritten before its
// old contents have been placed elsewhere.
ResultCode MoveRows(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_sort_t& c,
                    const std::vector<uint16_t>& visible, const Store& store) {
    OSTX_TRY(ClearVisible(cmd, sheet, c.range, visible));
    const uint32_t width = Width(c.range);
    for (size_t k = 0; k < visible.size(); ++k) {
        const uint32_t r = visible[k];
        const uint32_t from = c.new_order.items[k];
        // With visible offsets 0, 2, 3 and new order 3, 0, 2, offset 0 receives row 3 with
        // displacement 3, and offset 2 receives row 0 with displacement -2.
        const int32_t displacement = int32_t(from) - int32_t(r);
        for (uint32_t col = c.range.first_col; col <= c.range.last_col; ++col) {
            const uint32_t across = col - c.range.first_col;
            const StoreEntry* s = store.Find(int32_t(from * width + across));
            const StoreEntry* d = store.Find(int32_t(r * width + across));
            const uint32_t row = c.range.first_row + r;
            if (!s && !d)
                continue;
            // Nothing moves in, but the place had a cell. Without borders it is cleared; with
            // borders it must go on existing as an empty cell, built from XF 0 plus those borders.
            if (!s) {
                bool borders = false;
                OSTX_TRY(xls_xf_has_borders(cmd->workbook, d->xf, &borders));
                if (!borders) {
                    OSTX_TRY(xls_clear_cell(sheet, col, row, cmd->params.locale, true, true));
                    continue;
                }
                uint32_t xf = 0;
                OSTX_TRY(xls_xf_with_borders(cmd->workbook, 0, d->xf, &xf));
                xls_value_t empty;
                xls_value_empty(&empty);
                OSTX_TRY(WriteValue(cmd, sheet, col, row, empty, xf));
                continue;
            }
            uint32_t xf = 0;
            OSTX_TRY(MovedXf(cmd->workbook, s, d, &xf));
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_VALUE | XLS_WRITE_XF;
            info.xf = uint16_t(xf);
            // The references are corrected in the copy. The store keeps the formula as recorded,
            // which ApplySort needs if a later write fails.
            OSTX_TRY(xls_value_copy(&info.value, &s->value));
            MoveCellExpressionReferences(sheet, &info.value, displacement);
            const ResultCode rc = xls_write_cell(sheet, col, row, &info, cmd->params.locale);
            xls_free_value(&info.value);
            // Checked only after the copy has been freed, since OSTX_TRY leaves the function on an
            // error.
            OSTX_TRY(rc);
        }
    }
    return kResultOk;
}

// Comments follow their rows (forwards) or go back (backwards).
ResultCode ReorderComments(xls_sheet_t* sheet, const log_cmd_sort_t& c,
                           const std::vector<uint16_t>& visible, bool backwards) {
    const uint32_t rows = uint32_t(c.range.last_row) - c.range.first_row + 1;
    // map[i] is the sheet row whose comments belong at offset i. It starts as the identity, so
    // hidden rows keep theirs.
    std::vector<uint32_t> map(rows);
    for (uint32_t i = 0; i < rows; ++i)
        map[i] = c.range.first_row + i;
    for (size_t k = 0; k < visible.size(); ++k) {
        // The two directions are inverses. With visible offsets 0, 1, 2 and new order 2, 0, 1, and
        // first_row 0, forwards gives 2, 0, 1 and backwards 1, 2, 0.
        if (backwards)
            map[c.new_order.items[k]] = c.range.first_row + visible[k];
        else
            map[visible[k]] = c.range.first_row + c.new_order.items[k];
    }
    return xls_reorder_notes(sheet, c.range, map.data());
}

// The code after this indexes by new_order and idx without further checks, so a record that fails
// any of these tests must be turned away before a cell is touched.
bool RecordValid(const log_cmd_sort_t& c, const std::vector<uint16_t>& visible) {
    // The counts are compared with the rows visible now, so a record is refused if a different
    // number of rows has been hidden since it was made.
    if (c.range.first_row > c.range.last_row || c.range.first_col > c.range.last_col ||
        c.range.last_col > kLastCol || c.count < 0 || uint32_t(c.count) != visible.size() ||
        c.new_order.count != visible.size())
        return false;
    // new_order is a permutation of the visible offsets.
    std::vector<uint16_t> order(c.new_order.items, c.new_order.items + c.new_order.count);
    std::sort(order.begin(), order.end());
    // visible is ascending without duplicates, so equality with the sorted copy proves that each
    // visible offset occurs exactly once.
    if (order != visible)
        return false;
    // Computed in 64 bits so that the product cannot wrap.
    const uint64_t size =
        uint64_t(Width(c.range)) * (uint32_t(c.range.last_row) - c.range.first_row + 1);
    // Starting at -1 lets the first idx be 0; after that each must exceed the one before, which
    // rules out duplicates as well as disorder.
    int64_t last = -1;
    for (uint32_t i = 0; i < c.cells.count; ++i) {
        const int32_t idx = c.cells.items[i].idx;
        if (idx < 0 || uint64_t(idx) >= size || idx <= last)
            return false;
        last = idx;
    }
    return true;
}

// The visible rows are worked out from the sheet as it is now, not taken from the record, and then
// returned for the steps that follow.
ResultCode Prepare(xls_cmd* cmd, const log_cmd_sort_t& c, xls_sheet_t** sheet,
                   std::vector<uint16_t>* visible) {
    *sheet = cmd_exec::FindSheet(cmd, c.sheet);
    if (!*sheet || c.range.first_row > c.range.last_row)
        return kErrFailed;
    OSTX_TRY(VisibleRows(*sheet, c.range, visible));
    return RecordValid(c, *visible) ? kResultOk : kErrFailed;
}

} // namespace cmd_sort

namespace cmd_exec {

// The store is filled before anything is cleared, because it is both the source of the move and
// the way back. Comments go last, so a failure among the cells leaves them where they were.
ResultCode ApplySort(xls_cmd* cmd, const log_cmd_sort_t& c) {
    using namespace cmd_sort;
    xls_sheet_t* sheet = nullptr;
    std::vector<uint16_t> visible;
    OSTX_TRY(Prepare(cmd, c, &sheet, &visible));
    Store store;
    OSTX_TRY(FillStore(cmd, sheet, c, visible, false, &store));
    ResultCode rc = MoveRows(cmd, sheet, c, visible, store);
    if (rc == kResultOk)
        rc = ReorderComments(sheet, c, visible, false);
    // The result of pasting back is dropped so that the caller learns the first error; a circular
    // reference is reported under the sort's own code.
    if (rc != kResultOk) {
        (void)PasteFromStore(cmd, sheet, c.range, visible, store);
        return rc == kErrCircularReference ? kErrSortCircular : rc;
    }
    ClearClipboard(cmd);
    return kResultOk;
}

// Reads the values from where the sort left them, so it depends on the rows still standing in the
// recorded new order. The comments are mapped back after the cells.
ResultCode UndoSort(xls_cmd* cmd, const log_cmd_sort_t& c) {
    using namespace cmd_sort;
    xls_sheet_t* sheet = nullptr;
    std::vector<uint16_t> visible;
    OSTX_TRY(Prepare(cmd, c, &sheet, &visible));
    Store store;
    OSTX_TRY(FillStore(cmd, sheet, c, visible, true, &store));
    OSTX_TRY(PasteFromStore(cmd, sheet, c.range, visible, store));
    return ReorderComments(sheet, c, visible, true);
}

} // namespace cmd_exec

namespace cmd_sort {

// Frees what xls_do_sort's record owns.
struct SortRecord {
    // Zeroed at the start, so the destructor can run on a record that was only partly filled when
    // xls_do_sort returned early.
    log_cmd cmd{};
    ~SortRecord() {
        std::free(cmd.sort.sheet);
        cmd_exec::FreeCells(&cmd.sort.cells);
        std::free(cmd.sort.new_order.items);
    }
};

// Owns the copied key values; has tells which slots hold one.
struct Rows {
    std::vector<SortRow> rows;
    ~Rows() {
        for (SortRow& r : rows)
            for (int k = 0; k < kKeys; ++k)
                if (r.has[k])
                    xls_free_basic_value(&r.value[k]);
    }
};

} // namespace cmd_sort

// Writes no cell itself: it reads, orders and builds the record. Requests that would change
// nothing return success without recording anything, so they add no record.
ResultCode xls_do_sort(xls_cmd* cmd, const xls_sort_info* request) {
    using namespace cmd_sort;
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &sheet));
    if (!request)
        return kErrMissingObject;
    const xls_sort_info& q = *request;
    // Checked before the bounds are narrowed to 16 bits for xls_orange, where a larger number
    // would be cut off silently.
    if (q.first_row < 0 || q.first_col < 0 || q.last_row < q.first_row ||
        q.last_col < q.first_col || q.last_row > int32_t(kLastRow) ||
        q.last_col > int32_t(kLastCol))
        return kErrBadArgument;
    const Key keys[kKeys] = {{q.key1, q.key1_ascending != 0},
                             {q.key2, q.key2_ascending != 0},
                             {q.key3, q.key3_ascending != 0}};
    const int32_t width = q.last_col - q.first_col + 1;
    // The first key is required, the other two may be negative to leave them out. In a range of
    // columns 2 to 5 the width is 4, so key columns 0 to 3 are accepted and 1 means sheet column
    // 3.
    if (keys[0].col < 0 || keys[0].col >= width || keys[1].col >= width || keys[2].col >= width)
        return kErrBadArgument;
    const xls_orange range{uint16_t(q.first_row), uint16_t(q.first_col), uint16_t(q.last_row),
                           uint16_t(q.last_col)};
    if (q.first_row == q.last_row)
        return kResultOk;
    std::vector<uint16_t> visible;
    OSTX_TRY(VisibleRows(sheet, range, &visible));
    if (visible.empty())
        return kResultOk;

    // Keys read once per row.
    Rows rows;
    std::vector<SortRow*> order;
    try {
        // Sized once and not grown later, since order points into these elements.
        rows.rows.resize(visible.size());
        order.resize(visible.size());
    } catch (...) {
        return kErrNoMemory;
    }
    for (size_t i = 0; i < visible.size(); ++i) {
        SortRow& row = rows.rows[i];
        std::memset(&row, 0, sizeof row);
        row.offset = visible[i];
        order[i] = &row;
        for (int k = 0; k < kKeys; ++k) {
            if (keys[k].col < 0)
                continue;
            // The rank of an empty value is the starting point and stays in force for a missing
            // cell, one without a basic value and an empty array.
            row.rank[k] = set_sort_value_type(XLS_BASIC_EMPTY, keys[k].ascending);
            auto_value_t cell;
            OSTX_TRY(xls_get_cell_value(sheet, uint32_t(q.first_col + keys[k].col),
                                        uint32_t(q.first_row + row.offset), &cell));
            if (!cell)
                continue;
            const xls_basic_value_t* basic = nullptr;
            if (xls_basic_value(cell.value(), &basic) != kResultOk || !basic)
                continue;
            // An array sorts by its first element, so a cell holding the array 7, 8, 9 takes part
            // as 7.
            if (basic->kind == XLS_BASIC_ARRAY)
                basic = basic->array.rows > 0 && basic->array.columns > 0 && basic->array.elements
                            ? &basic->array.elements[0]
                            : nullptr;
            if (!basic)
                continue;
            // Copied because the cell's value is held only until the end of this pass. has is set
            // after the copy succeeds, so Rows does not free a value that was never made.
            OSTX_TRY(xls_copy_basic_value(&row.value[k], basic));
            row.has[k] = true;
            row.rank[k] = set_sort_value_type(row.value[k].kind, keys[k].ascending);
        }
    }
    SortRows(order, keys);
    bool moved = false;
    // visible is ascending, so equal offsets in every place mean that the rows are already in
    // order.
    for (size_t i = 0; i < order.size(); ++i)
        moved = moved || order[i]->offset != visible[i];
    if (!moved)
        return kResultOk;

    SortRecord b;
    b.cmd.kind = log_cmd_sort;
    log_cmd_sort_t& c = b.cmd.sort;
    c.sheet = ucs2_dup(xls_sheet_name(sheet));
    if (!c.sheet)
        return kErrNoMemory;
    c.count = int32_t(visible.size());
    c.range = range;
    c.new_order.items = static_cast<uint16_t*>(std::malloc(order.size() * sizeof(uint16_t)));
    if (!c.new_order.items)
        return kErrNoMemory;
    c.new_order.count = uint32_t(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        c.new_order.items[i] = order[i]->offset;
    {
        cmd_exec::CellList all;
        // Recorded one visible row at a time, so cells of hidden rows stay out of the record.
        for (uint16_t off : visible) {
            cmd_exec::CellList one;
            const xls_orange line{uint16_t(range.first_row + off), range.first_col,
                                  uint16_t(range.first_row + off), range.last_col};
            OSTX_TRY(cmd_exec::RecordRange(cmd, sheet, line, false, &one));
            // RecordRange numbers the cells from the start of the single row it was given; this
            // shifts them to the whole range. With a width of 4, cell 2 of the row at offset 3
            // becomes 14. Rows are taken in ascending order, so the joined list ascends too.
            for (log_fbar_xf_cell& cell : one.cells)
                cell.idx += int32_t(off) * width;
            try {
                all.cells.insert(all.cells.end(), one.cells.begin(), one.cells.end());
            } catch (...) {
                return kErrNoMemory;
            }
            // The insert copied the entries along with their pointers, so one lets go of them
            // without freeing and all becomes the only owner.
            one.cells.clear();
        }
        OSTX_TRY(all.Take(&c.cells));
    }
    return cmd_record::Record(cmd, &b.cmd, nullptr, nullptr);
}

// Orders bare values by one key, with no sheet involved and the algorithm picked by the caller.
// out receives the original indexes in sorted order, so the numbers 30, 10, 20 ascending give 1,
// 2, 0. It needs room for count entries.
void xls_sort_key_order(const xls_basic_value_t* values, uint16_t count, bool ascending,
                        bool merge_sort, uint16_t* out) {
    using namespace cmd_sort;
    std::vector<SortRow> rows(count);
    std::vector<SortRow*> order(count);
    const Key keys[kKeys] = {{0, ascending}, {-1, true}, {-1, true}};
    for (uint16_t i = 0; i < count; ++i) {
        std::memset(&rows[i], 0, sizeof rows[i]);
        rows[i].offset = i;
        // A shallow copy that borrows the caller's value; a plain vector is used here instead of
        // Rows, so nothing is freed at the end.
        rows[i].value[0] = values[i];
        rows[i].has[0] = values[i].kind != XLS_BASIC_EMPTY;
        rows[i].rank[0] = set_sort_value_type(values[i].kind, ascending);
        order[i] = &rows[i];
    }
    if (merge_sort)
        cmd_sort::merge_sort(order, keys);
    else
        insertion_sort(order, keys);
    for (uint16_t i = 0; i < count; ++i)
        out[i] = order[i]->offset;
}
