/*
 * Keeps a workbook's formulas in one linked list that runs from precedents to dependents, so that
 * a single forward walk can recalculate them. The list lives in the cell records: a listed
 * formula's link names the next formula, a plain cell's link names the first listed formula that
 * refers to it. dep_init_master builds the list, the other operations search, splice or walk it.
 * References are found by one expression walker with exchangeable visitors. The operations share
 * one scratch set in dep_global_t, so one that uses the set must not run while another still needs
 * its members.
 */
#include "sheet/core/dep-graph.h"
#include "sheet/core/wb-cache.h"

#include "sheet/core/cell-read.h"
#include "sheet/core/func-table.h"
#include "sheet/core/wb-forms.h"
#include "sheet/core/xls-eval.h"
#include "sheet/core/xls-expr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Cells and the list ----

bool IsParsedFormula(const xls_cell_t* cell) {
    // A formula whose expression has nonzero flags is handled like a plain cell: dep_init_master
    // gives it a first-parent link instead of a place in the list.
    return cell && cell->value.kind == XLS_VALUE_FORMULA && cell->value.formula.expr.flags == 0;
}

// All link writes of this file go through here, so that no record's link changes without the cell
// store being told.
void SetLink(xls_cell_t* cell, xls_sheet_t* sheet, uint32_t pos) {
    cell->link.sheet = sheet;
    cell->link.position = pos;
    gdw_cell_mark_changed(cell);
}

/// The record at a list position, pinned; kErrFailed when there is none.
ResultCode Access(xls_sheet_t* sheet, uint32_t pos, xls_cell_t** out) {
    *out = nullptr;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kErrFailed;
    // The store reports a failure through rc and a missing record through null. Both become an
    // error code here, so a caller may use the record right after its OSTX_TRY.
    ResultCode rc = kResultOk;
    *out = gdw_cell_cache_access(cache, pos, &rc);
    OSTX_TRY(rc);
    return *out ? kResultOk : kErrFailed;
}

/// The cell-store position of a record.
ResultCode PositionOf(xls_sheet_t* sheet, const xls_cell_t* cell, uint32_t* pos) {
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kErrFailed;
    ResultCode rc = kResultOk;
    *pos = gdw_cell_cache_find_pos(cache, cell->col, cell->row, &rc);
    return rc;
}

/// Calls f(sheet, pos, cell) for every cell of every sheet, each pinned for the call.
template <typename F> ResultCode ForEachCell(xls_file* wb, F&& f) {
    const uint32_t count = xls_sheet_count(wb);
    for (uint32_t s = 0; s < count; ++s) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(s));
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        // The count is read once per sheet, so the callback must not insert or remove cells;
        // changing links is fine. The pin goes back before the callback's code is tested, which
        // keeps a failing callback from leaving its cell pinned.
        const uint32_t n = gdw_cell_cache_count(cache);
        for (uint32_t pos = 0; pos < n; ++pos) {
            xls_cell_t* cell = nullptr;
            OSTX_TRY(Access(sheet, pos, &cell));
            const ResultCode rc = f(sheet, pos, cell);
            xls_cell_release(cell);
            OSTX_TRY(rc);
        }
    }
    return kResultOk;
}

// ---- The scratch set ----

int CompareKey(const xls_sheet_t* sa, uint32_t ra, uint32_t ca, const xls_sheet_t* sb, uint32_t rb,
               uint32_t cb) {
    // Sheets are ordered by address, an arbitrary order but a stable one while they live. It keeps
    // the members of one sheet together, sorted by row and then by column, and the scan in
    // SetHitsRect depends on that grouping.
    if (sa != sb)
        return uintptr_t(sa) < uintptr_t(sb) ? -1 : 1;
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ca != cb)
        return ca < cb ? -1 : 1;
    return 0;
}

struct SetKey {
    const xls_sheet_t* sheet;
    uint32_t row;
    uint32_t col;
};

int CompareEntry(const void* element, const void* key) {
    const auto* e = static_cast<const dep_set_entry_t*>(element);
    const auto* k = static_cast<const SetKey*>(key);
    return CompareKey(e->sheet, e->row, e->col, k->sheet, k->row, k->col);
}

dep_set_entry_t* SetData(dep_global_t* g) {
    return static_cast<dep_set_entry_t*>(g->set.data);
}

// Empties the set but keeps its block, so the repeated clearing in dep_init_master and
// dep_check_for_circle does not cost a new allocation each time.
void SetClear(dep_global_t* g) {
    g->set.count = 0;
}

bool SetContains(const dep_global_t* g, const xls_sheet_t* sheet, uint32_t row, uint32_t col) {
    const SetKey key{sheet, row, col};
    bool found = false;
    (void)xls_ordered_array_pos(&g->set, &key, CompareEntry, &found);
    return found;
}

/// Adds a cell by its row, column and store position (no pin is kept: a member is fetched
/// again when it is used).
ResultCode SetAdd(dep_global_t* g, xls_sheet_t* sheet, uint32_t row, uint32_t col,
                  uint32_t position) {
    const SetKey key{sheet, row, col};
    bool found = false;
    // For a cell not yet in the set this is the place that keeps the array sorted. A duplicate
    // ends with success and no second entry: =A1+A1 yields one A1, so dep_init_master raises the
    // counter of A1 by 1, not 2, and later lowers it once.
    const uint32_t at = xls_ordered_array_pos(&g->set, &key, CompareEntry, &found);
    if (found)
        return kResultOk;
    const dep_set_entry_t entry{sheet, row, col, position};
    return xls_simple_array_insert(&g->set, at, &entry);
}

/// Adds a record (its position looked up).
ResultCode SetAdd(dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* cell) {
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    ResultCode rc = kResultOk;
    const uint32_t position = gdw_cell_cache_find_pos(cache, cell->col, cell->row, &rc);
    OSTX_TRY(rc);
    return SetAdd(g, sheet, cell->row, cell->col, position);
}

/// The record of a set member, pinned (null when it is gone). Positions stay valid while an
/// operation runs: nothing here inserts or removes cells.
ResultCode Member(const dep_set_entry_t& e, xls_cell_t** out) {
    *out = nullptr;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(e.sheet);
    ResultCode rc = kResultOk;
    xls_cell_t* cell = cache ? gdw_cell_cache_access(cache, e.position, &rc) : nullptr;
    OSTX_TRY(rc);
    // The stored position is a shortcut; row and column decide. If a different cell sits there,
    // its pin is returned and the member is fetched by its coordinates instead.
    if (cell && (cell->row != e.row || cell->col != e.col)) {
        gdw_cell_unpin(cell);
        return xls_cell_fetch(e.sheet, int32_t(e.col), int32_t(e.row), out);
    }
    *out = cell;
    return kResultOk;
}

/// Whether a member of the set lies in the rectangle of one sheet.
bool SetHitsRect(const dep_global_t* g, const xls_sheet_t* sheet, const cell_rect_t& r) {
    if (r.first_row > r.last_row || r.first_col > r.last_col || r.last_row < 0 || r.last_col < 0)
        return false;
    // The search starts at column 0 of the first row because members sort by row before column;
    // columns are then tested one by one until the sheet changes or the rows pass last_row. For
    // B2:C3 and the members A2, D2 and C3, the scan passes over columns 0 and 3 of the first row
    // and hits at C3.
    const SetKey key{sheet, uint32_t(std::max(r.first_row, 0)), 0};
    uint32_t i = xls_ordered_array_pos(&g->set, &key, CompareEntry, nullptr);
    const dep_set_entry_t* data = static_cast<const dep_set_entry_t*>(g->set.data);
    for (; i < g->set.count; ++i) {
        const dep_set_entry_t& e = data[i];
        if (e.sheet != sheet || int64_t(e.row) > r.last_row)
            return false;
        if (int64_t(e.col) >= r.first_col && int64_t(e.col) <= r.last_col)
            return true;
    }
    return false;
}

// ---- Walking the references of an expression ----

/// What a walk looks for; each callback answers true for a hit.
struct RefVisitor {
    virtual ~RefVisitor() = default;
    // The walk hands over the position as it was resolved from the reference, so an implementation
    // does its own range checks.
    virtual ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) = 0;
    virtual ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) = 0;
};

// The state of one walk. The sheet and base cell stay those of the outermost formula also inside
// names, shared formulas and arrays, so relative references found there resolve from the cell
// under examination.
struct Walk {
    xls_sheet_t* formulaSheet;
    cell_t base;
    bool circularMode;
    /// Stop at the first hit (the tests); a collection walks everything.
    bool stopAtHit;
    RefVisitor* visitor;
    /// Expressions entered on the current path (names, shared formulas, array nodes).
    const xls_packed_expr_t* path[kXlsExprMaxNesting];
    int depth = 0;
};

ResultCode WalkExpr(Walk& w, const xls_packed_expr_t* packed, bool* hit);

ResultCode WalkNested(Walk& w, const xls_packed_expr_t* nested, bool* hit) {
    // Expressions with nonzero flags or without nodes count as having no references. The depth
    // test also keeps the path array from overflowing: deeper nesting is passed over without a hit
    // and without an error.
    if (!nested || nested->flags != 0 || !nested->nodes || w.depth >= kXlsExprMaxNesting)
        return kResultOk;
    for (int i = 0; i < w.depth; ++i)
        if (w.path[i] == nested)
            return kResultOk; // entered once per path: a name that uses itself ends here
    w.path[w.depth++] = nested;
    const ResultCode rc = WalkExpr(w, nested, hit);
    // Leaving the path again, on failure too, limits the test above to true nesting: a name used
    // twice side by side, as in =Rate+Rate, is walked both times.
    --w.depth;
    return rc;
}

ResultCode WalkRange(Walk& w, const xls_range_ref_t* range, bool* hit) {
    // The markers have to be sorted out before the range is resolved, since the code below uses
    // both ends as real sheets. A range on a deleted sheet refers to nothing.
    if (range->first.sheet == XLS_SHEET_DELETED || range->last.sheet == XLS_SHEET_DELETED ||
        range->first.sheet == XLS_SHEET_WORKBOOK || range->last.sheet == XLS_SHEET_WORKBOOK)
        return kResultOk;
    cell_rect_t rect;
    xls_sheet_t* first = nullptr;
    xls_sheet_t* last = nullptr;
    expr_range_to_rect(range, &w.base, w.formulaSheet, &rect, &first, &last);
    // A range across several sheets is visited sheet by sheet in workbook order, with the ends
    // swapped where needed: from position 4 to position 2 the visitor gets the same rectangle for
    // 2, 3 and 4. An end that is not in the workbook has position -1 and gives no hit.
    int32_t a = xls_sheet_position(first), b = xls_sheet_position(last);
    if (a < 0 || b < 0)
        return kResultOk;
    if (a > b)
        std::swap(a, b);
    xls_file* wb = xls_wb_from_sheet(first);
    for (int32_t s = a; s <= b; ++s) {
        bool h = false;
        OSTX_TRY(w.visitor->Rect(xls_sheet_at(wb, s), rect, &h));
        if (h) {
            *hit = true;
            if (w.stopAtHit)
                return kResultOk;
        }
    }
    return kResultOk;
}

// Looks at the nodes in their stored order, operands before the function that takes them, which is
// why the node after a reference can be tested for a function that needs just its position. The
// caller's hit flag is raised here but not lowered, so it must be false on entry.
ResultCode WalkExpr(Walk& w, const xls_packed_expr_t* packed, bool* hit) {
    const uint32_t count = packed->count;
    for (uint32_t i = 0; i < count; ++i) {
        const xls_expr_t* node = &packed->nodes[i];
        // A fresh flag per node: the exception for circular mode further down must discard the hit
        // of this node alone, not one found earlier.
        bool h = false;
        switch (node->op) {
        case XLS_OP_CELLREF: {
            const xls_cell_ref_t* ref = &node->u.cellref;
            if (xls_sheet_is_marker(ref->sheet))
                break;
            cell_t at;
            expr_abs_pos(&at, ref, &w.base);
            // A null sheet in a reference means the sheet of the formula.
            OSTX_TRY(w.visitor->Cell(ref->sheet ? ref->sheet : w.formulaSheet, at.row, at.col, &h));
            break;
        }
        case XLS_OP_CONSTANT:
            if (node->u.value.kind == XLS_VALUE_RANGE && node->u.value.range)
                OSTX_TRY(WalkRange(w, node->u.value.range, &h));
            break;
        case XLS_OP_NAME:
            OSTX_TRY(WalkNested(w, expr_name_expr(node), &h));
            break;
        case XLS_OP_EXTERN_NAME:
            OSTX_TRY(WalkNested(w, expr_name_x_expr(node), &h));
            break;
        case XLS_OP_ARRAY:
            OSTX_TRY(WalkNested(w, expr_array(node), &h));
            break;
        case XLS_OP_SHARED:
            OSTX_TRY(WalkNested(w, expr_shared_expr(node), &h));
            break;
        default:
            break;
        }
        if (!h)
            continue;
        // ROW(A1) in A1 uses only the position of its reference: no cycle.
        if (w.circularMode && i + 1 < count && packed->nodes[i + 1].op == XLS_OP_FUNC &&
            expr_func_ignore_for_circular(&packed->nodes[i + 1]))
            continue;
        *hit = true;
        if (w.stopAtHit)
            return kResultOk;
    }
    return kResultOk;
}

ResultCode WalkFormula(RefVisitor* v, xls_sheet_t* sheet, uint32_t row, uint32_t col,
                       const xls_packed_expr_t* expr, bool circular, bool stopAtHit, bool* hit) {
    *hit = false;
    // An unparsed or empty expression refers to nothing and is answered with success and no hit.
    if (!expr || expr->flags != 0 || !expr->nodes)
        return kResultOk;
    Walk w{sheet, cell_t{int32_t(row), int32_t(col)}, circular, stopAtHit, v, {}};
    return WalkExpr(w, expr, hit);
}

/// The set test: a reference to any member of the scratch set.
struct SetTest final : RefVisitor {
    const dep_global_t* g;
    explicit SetTest(const dep_global_t* global) : g(global) {}
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        *hit = row >= 0 && col >= 0 && SetContains(g, sheet, uint32_t(row), uint32_t(col));
        return kResultOk;
    }
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        *hit = SetHitsRect(g, sheet, rect);
        return kResultOk;
    }
};

/// The cell test: a reference to one given cell.
struct CellTest final : RefVisitor {
    const xls_sheet_t* sheet;
    // Kept in 64 bits so that unsigned store coordinates compare correctly with signed reference
    // coordinates: a reference at row -1 must not equal row 4294967295.
    int64_t row, col;
    CellTest(const xls_sheet_t* s, uint32_t r, uint32_t c) : sheet(s), row(r), col(c) {}
    ResultCode Cell(xls_sheet_t* s, int32_t r, int32_t c, bool* hit) override {
        *hit = s == sheet && r == row && c == col;
        return kResultOk;
    }
    ResultCode Rect(xls_sheet_t* s, const cell_rect_t& rect, bool* hit) override {
        *hit = s == sheet && row >= rect.first_row && row <= rect.last_row &&
               col >= rect.first_col && col <= rect.last_col;
        return kResultOk;
    }
};

/// Whether a cell has a record, and its position, from the store's entries alone (no page is
/// reached: a paging entry keeps its cell's row and column).
ResultCode CellExists(xls_sheet_t* sheet, int32_t row, int32_t col, bool* exists,
                      uint32_t* position) {
    *exists = false;
    if (!sheet || xls_sheet_is_marker(sheet) || row < 0 || col < 0 || row > 65535 || col > 255)
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kResultOk;
    ResultCode rc = kResultOk;
    const uint32_t at = gdw_cell_cache_find_pos(cache, uint32_t(col), uint32_t(row), &rc);
    OSTX_TRY(rc);
    // The lookup answers a place also for a cell without a record, possibly behind the last one.
    // So the element may be null, or belong to another cell, and existence is decided by comparing
    // row and column.
    const void* element = xls_array_access(&cache->cells, at);
    if (!element)
        return kResultOk;
    uint32_t r = 0, c = 0;
    // The array holds different element types: page entries when the store has a master, the cell
    // records themselves when it has none. Reading one as the other would give wrong coordinates.
    if (cache->master) {
        const auto* e = static_cast<const gdw_cell_entry_t*>(element);
        r = e->row;
        c = e->col;
    } else {
        const auto* e = static_cast<const xls_cell_t*>(element);
        r = e->row;
        c = e->col;
    }
    *exists = r == uint32_t(row) && c == uint32_t(col);
    *position = at;
    return kResultOk;
}

/// Precedents: the existing cells referred to, put into the scratch set.
struct Collect final : RefVisitor {
    dep_global_t* g;
    explicit Collect(dep_global_t* global) : g(global) {}
    ResultCode Cell(xls_sheet_t* sheet, int32_t row, int32_t col, bool* hit) override {
        *hit = false;
        bool exists = false;
        uint32_t position = 0;
        OSTX_TRY(CellExists(sheet, row, col, &exists, &position));
        if (!exists)
            return kResultOk;
        return SetAdd(g, sheet, uint32_t(row), uint32_t(col), position);
    }
    ResultCode Rect(xls_sheet_t* sheet, const cell_rect_t& rect, bool* hit) override {
        *hit = false;
        cell_rect_t r = rect;
        cell_rect_t used;
        // Clipping to the used area keeps whole-column references cheap: A1:A65536 on a sheet used
        // down to row 10 becomes A1:A10. A range that lies wholly outside the used area ends up
        // empty and adds nothing.
        OSTX_TRY(xls_used_rect(sheet, &used));
        r.first_row = std::max(r.first_row, used.first_row);
        r.first_col = std::max(r.first_col, used.first_col);
        r.last_row = std::min(r.last_row, used.last_row);
        r.last_col = std::min(r.last_col, used.last_col);
        if (r.first_row > r.last_row || r.first_col > r.last_col)
            return kResultOk;
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        const uint32_t n = gdw_cell_cache_count(cache);
        // Walk the store from the rectangle's first row: only cells that exist are visited.
        ResultCode rc = kResultOk;
        uint32_t pos =
            gdw_cell_cache_find_pos(cache, uint32_t(r.first_col), uint32_t(r.first_row), &rc);
        OSTX_TRY(rc);
        while (pos < n) {
            xls_cell_t* cell = nullptr;
            OSTX_TRY(Access(sheet, pos, &cell));
            const int64_t cr = cell->row, cc = cell->col;
            if (cr > r.last_row) {
                xls_cell_release(cell);
                break;
            }
            // A record beside the rectangle leads to a new search instead of a step through the
            // rest of the row. For B2:C9, a record in E3 continues the walk at B4, and a record in
            // A3 continues it at B3. Both targets lie behind the current record, so the loop
            // advances.
            if (cc < r.first_col || cc > r.last_col) {
                xls_cell_release(cell);
                // Jump to the rectangle's part of the next row, or of this row.
                const uint32_t nextRow = cc > r.last_col ? uint32_t(cr) + 1 : uint32_t(cr);
                if (int64_t(nextRow) > r.last_row)
                    break;
                pos = gdw_cell_cache_find_pos(cache, uint32_t(r.first_col), nextRow, &rc);
                OSTX_TRY(rc);
                continue;
            }
            const ResultCode added = SetAdd(g, sheet, cell->row, cell->col, pos);
            xls_cell_release(cell);
            OSTX_TRY(added);
            ++pos;
        }
        return kResultOk;
    }
};

ResultCode RefersToSet(const dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* formula,
                       bool circular, bool* hit) {
    SetTest t(g);
    return WalkFormula(&t, sheet, formula->row, formula->col, &formula->value.formula.expr,
                       circular, true, hit);
}

ResultCode RefersToCell(xls_sheet_t* sheet, uint32_t row, uint32_t col,
                        const xls_packed_expr_t* expr, const xls_sheet_t* targetSheet,
                        uint32_t targetRow, uint32_t targetCol, bool circular, bool* hit) {
    CellTest t(targetSheet, targetRow, targetCol);
    return WalkFormula(&t, sheet, row, col, expr, circular, true, hit);
}

// Adds to the scratch set without clearing it, so the caller has to start from an empty one.
// Circular mode is off: the A1 in ROW(A1) counts as a precedent here. Since Collect reports no
// hits, the walk covers the whole expression.
ResultCode CollectPrecedents(dep_global_t* g, xls_sheet_t* sheet, const xls_cell_t* formula) {
    Collect c(g);
    bool hit = false;
    return WalkFormula(&c, sheet, formula->row, formula->col, &formula->value.formula.expr, false,
                       false, &hit);
}

/// Clears the scratch set on every way out of an operation.
struct SetScope {
    dep_global_t* g;
    // Clearing on entry as well means an operation does not depend on what the previous one left
    // behind.
    explicit SetScope(dep_global_t* global) : g(global) { SetClear(g); }
    ~SetScope() {
        SetClear(g);
        // A set grown past one step (a recalculation that reached many formulas) is not kept
        // between operations.
        if (g->set.capacity > kDepSetStep) {
            std::free(g->set.data);
            g->set.data = nullptr;
            g->set.capacity = 0;
        }
    }
};

xls_recalc_env MakeEnv(xls_sheet_t* sheet, const xls_cell_t* cell, const xls_locale* locale) {
    xls_file* wb = xls_wb_from_sheet(sheet);
    xls_pool* pool = xls_pool_from_wb(wb);
    return xls_recalc_env{pool ? &pool->mem : nullptr, locale, sheet,
                          cell_t{int32_t(cell->row), int32_t(cell->col)}, nullptr};
}

ResultCode Recalc(xls_sheet_t* sheet, xls_cell_t* cell, const xls_locale* locale,
                  const uint16_t** format) {
    xls_recalc_env env = MakeEnv(sheet, cell, locale);
    // Without this pin the handle's destructor would give back the one the caller still holds.
    gdw_cell_pin(cell); // the handle's own pin
    auto_value_t handle(cell);
    OSTX_TRY(expr_recalc(&env, &handle));
    if (format)
        *format = env.result_format;
    return kResultOk;
}

// Together with a null sheet this position marks a formula that dep_init_master has finished with:
// the last one of the list, or one that refers to itself. It tells them apart from waiting
// formulas, whose null sheet goes with a counter in the position field.
constexpr uint32_t kPlacedTail = 0xFFFFFFFFu;

} // namespace

// ---- Globals ----

void dep_init_globals(const xls_pool*, dep_global_t* global) {
    // Zeroes mean an empty list and a set without a block. The element size and step must be in
    // place before the first insert, which is when the set gets its memory.
    std::memset(global, 0, sizeof *global);
    global->set.element_size = sizeof(dep_set_entry_t);
    global->set.step = kDepSetStep;
}

// Frees the block of the set but not the structure itself; xls_dep_global_release does that
// afterwards.
void dep_destroy_globals(dep_global_t* global) {
    if (!global)
        return;
    SetClear(global);
    std::free(global->set.data);
    global->set.data = nullptr;
    global->set.capacity = 0;
}

// ---- Operations ----

ResultCode dep_link_cell_to_first_parent_expr(xls_file* wb, xls_sheet_t* sheet, xls_cell_t* cell) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !cell)
        return kErrMissingObject;
    // Cleared first, so that a cell no listed formula refers to ends with an empty link instead of
    // a stale one.
    SetLink(cell, nullptr, 0);
    xls_sheet_t* s = g->head_sheet;
    uint32_t pos = g->head_pos;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, pos, &f));
        bool hit = false;
        const ResultCode rc = RefersToCell(s, f->row, f->col, &f->value.formula.expr, sheet,
                                           cell->row, cell->col, false, &hit);
        // The way onward is copied while the formula is pinned, because the record must not be
        // read after its release. The other list walks in this file do the same.
        xls_sheet_t* nextSheet = f->link.sheet;
        const uint32_t nextPos = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        // The first hit is the earliest dependent in list order. dep_recalc starts its walk there,
        // so a later one would leave dependents with old values.
        if (hit) {
            SetLink(cell, s, pos);
            return kResultOk;
        }
        s = nextSheet;
        pos = nextPos;
    }
    return kResultOk;
}

ResultCode dep_insert_expression_into_list(xls_file* wb, xls_sheet_t* sheet, xls_cell_t* cell,
                                           uint32_t pos) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !cell)
        return kErrMissingObject;
    SetScope scope(g);
    // Precedents are collected before any link changes; if this fails, the list is still as it
    // was.
    OSTX_TRY(CollectPrecedents(g, sheet, cell));
    // The last formula of the list that is a precedent.
    xls_sheet_t* afterSheet = nullptr;
    uint32_t afterPos = 0;
    if (g->set.count) {
        // The walk goes to the end of the list, since the new formula has to stand behind its last
        // precedent, not its first. With A1, B1, C1 listed and a new formula that reads A1 and B1,
        // the order becomes A1, B1, new, C1. Dependents of the new formula are not considered
        // here; dep_check_for_circle reports through outOfOrder when one would end up in front of
        // it.
        xls_sheet_t* s = g->head_sheet;
        uint32_t p = g->head_pos;
        while (s) {
            xls_cell_t* f = nullptr;
            OSTX_TRY(Access(s, p, &f));
            if (SetContains(g, s, f->row, f->col)) {
                afterSheet = s;
                afterPos = p;
            }
            xls_sheet_t* ns = f->link.sheet;
            const uint32_t np = f->link.position;
            xls_cell_release(f);
            s = ns;
            p = np;
        }
    }
    if (afterSheet) {
        xls_cell_t* before = nullptr;
        OSTX_TRY(Access(afterSheet, afterPos, &before));
        // The new formula takes over the successor before its predecessor is pointed at it. In the
        // other order the rest of the list would be lost.
        SetLink(cell, before->link.sheet, before->link.position);
        SetLink(before, sheet, pos);
        xls_cell_release(before);
    } else {
        // No listed formula is a precedent, so the head is a valid place, in front of whatever may
        // depend on the new formula.
        SetLink(cell, g->head_sheet, g->head_pos);
        g->head_sheet = sheet;
        g->head_pos = pos;
    }
    // Plain precedents may now have this formula as their first parent.
    for (uint32_t i = 0; i < g->set.count; ++i) {
        const dep_set_entry_t e = SetData(g)[i];
        xls_cell_t* member = nullptr;
        OSTX_TRY(Member(e, &member));
        // A formula's link is its place in the list, so just the plain members may be given a new
        // first parent.
        const ResultCode rc = member && !IsParsedFormula(member)
                                  ? dep_link_cell_to_first_parent_expr(wb, e.sheet, member)
                                  : kResultOk;
        xls_cell_release(member);
        OSTX_TRY(rc);
    }
    return kResultOk;
}

ResultCode dep_remove_expression_from_list(xls_file* wb, xls_sheet_t* sheet, xls_cell_t* cell) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !cell)
        return kErrMissingObject;
    uint32_t target = 0;
    OSTX_TRY(PositionOf(sheet, cell, &target));
    xls_sheet_t* prevSheet = nullptr;
    uint32_t prevPos = 0;
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    bool found = false;
    while (s) {
        // The list is singly linked, so the predecessor has to be found by walking from the head.
        // Sheet and store position identify the formula; its record need not be reached for this
        // test.
        if (s == sheet && p == target) {
            found = true;
            break;
        }
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        prevSheet = s;
        prevPos = p;
        s = f->link.sheet;
        p = f->link.position;
        xls_cell_release(f);
    }
    if (!found) {
        // A formula missing from the list may have been left out by dep_init_master because of a
        // cycle. When the workbook has recorded such cells the answer is therefore
        // kErrCircularReference, otherwise kErrFailed.
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(wb, &unsupported);
        return unsupported ? kErrCircularReference : kErrFailed;
    }
    if (prevSheet) {
        xls_cell_t* prev = nullptr;
        OSTX_TRY(Access(prevSheet, prevPos, &prev));
        SetLink(prev, cell->link.sheet, cell->link.position);
        xls_cell_release(prev);
    } else {
        g->head_sheet = cell->link.sheet;
        g->head_pos = cell->link.position;
    }
    // By now the formula is out of the list, so the searches that follow cannot find it again as a
    // parent. Its own link is cleared after the splice has used it.
    SetLink(cell, nullptr, 0);
    // Every plain cell whose first parent it was finds its new one.
    return ForEachCell(wb, [&](xls_sheet_t* cs, uint32_t, xls_cell_t* c) -> ResultCode {
        // Formulas are passed over, since an equal link in one of them would mean a successor, not
        // a first parent.
        if (IsParsedFormula(c) || c->link.sheet != sheet || c->link.position != target)
            return kResultOk;
        return dep_link_cell_to_first_parent_expr(wb, cs, c);
    });
}

ResultCode dep_recalc(xls_cell_ptr* ptr, const uint16_t** format, const xls_locale* locale) {
    if (format)
        *format = nullptr;
    if (!ptr || !ptr->cell.get())
        return kErrMissingObject;
    auto_value_t hold = ptr->cell; // pinned for the whole operation
    xls_cell_t* cell = hold.get();
    xls_sheet_t* sheet = ptr->sheet;
    dep_global_t* g = xls_dep_global(xls_wb_from_sheet(sheet));
    if (!g)
        return kErrMissingObject;
    SetScope scope(g);
    // The cell itself is evaluated before its dependents, which read its new value.
    if (IsParsedFormula(cell))
        OSTX_TRY(Recalc(sheet, cell, locale, format));
    // An empty link means there is nothing further to do: no listed formula refers to a plain
    // cell, or the formula is the last one of the list or not in it.
    if (!cell->link.sheet)
        return kResultOk;
    // The set holds the cells that count as changed, and the walk adds each formula it
    // recalculates, so indirect dependents are reached in the same pass. With B1 =A1, C1 =B1 and
    // D1 =E1 listed in this order, a change of A1 recalculates B1, then C1 because B1 is now a
    // member, and leaves D1 alone.
    OSTX_TRY(SetAdd(g, sheet, cell));
    xls_sheet_t* s = cell->link.sheet;
    uint32_t p = cell->link.position;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        bool hit = false;
        ResultCode rc = kResultOk;
        // A listed record that is no parsed formula means that list and cells disagree; the walk
        // stops instead of following its link.
        if (!IsParsedFormula(f))
            rc = kErrFailed;
        else
            rc = RefersToSet(g, s, f, false, &hit);
        if (rc == kResultOk && hit) {
            // Added without comparing old and new values: a formula that was reached counts as
            // changed even if its result stays the same.
            rc = SetAdd(g, s, f);
            if (rc == kResultOk)
                rc = Recalc(s, f, locale, nullptr);
        }
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        s = ns;
        p = np;
    }
    return kResultOk;
}

ResultCode dep_recalc_all_expressions(xls_file* wb, const xls_locale* locale) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    // One pass is enough without a set, because the list has precedents in front of their
    // dependents. Formulas left out of the list as circular are not reached.
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        const ResultCode rc = IsParsedFormula(f) ? Recalc(s, f, locale, nullptr) : kErrFailed;
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        s = ns;
        p = np;
    }
    return kResultOk;
}

ResultCode dep_check_for_circle(xls_file* wb, xls_apos_sheet where, const xls_value_t* value,
                                bool* circular, bool* outOfOrder) {
    *circular = false;
    *outOfOrder = false;
    dep_global_t* g = xls_dep_global(wb);
    if (!g || !value)
        return kErrMissingObject;
    // A value that is no parsed formula has no references to follow and cannot close a cycle.
    if (value->kind != XLS_VALUE_FORMULA || value->formula.expr.flags != 0)
        return kResultOk;
    SetScope scope(g);
    const xls_packed_expr_t* expr = &value->formula.expr;
    xls_sheet_t* sheet = where.sheet;
    const uint32_t row = where.pos.row, col = where.pos.col;
    bool hit = false;
    // A direct self-reference is tested first, because the cell need not be in the list yet. The
    // walk runs in circular mode, so =ROW(A1) in A1 passes.
    OSTX_TRY(RefersToCell(sheet, row, col, expr, sheet, row, col, true, &hit));
    if (hit) {
        *circular = true;
        return kResultOk;
    }
    // P: the last formula of the list that the new formula refers to.
    xls_sheet_t* pSheet = nullptr;
    uint32_t pPos = 0;
    {
        xls_sheet_t* s = g->head_sheet;
        uint32_t p = g->head_pos;
        while (s) {
            xls_cell_t* f = nullptr;
            OSTX_TRY(Access(s, p, &f));
            bool refers = false;
            // Tests the new expression against the position of each listed formula. Later hits
            // overwrite earlier ones, which leaves the last one in P.
            const ResultCode rc =
                RefersToCell(sheet, row, col, expr, s, f->row, f->col, true, &refers);
            xls_sheet_t* ns = f->link.sheet;
            const uint32_t np = f->link.position;
            xls_cell_release(f);
            OSTX_TRY(rc);
            if (refers) {
                pSheet = s;
                pPos = p;
            }
            s = ns;
            p = np;
        }
    }
    // A cycle would have to pass through a listed formula that the new one reads. With none of
    // them, both answers stay false.
    if (!pSheet)
        return kResultOk;
    // The search can end at P: whatever the new formula depends on through the list stands at or
    // before P, so a dependent of the cell beyond P cannot lead back to it.
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    while (s) {
        xls_cell_t* gCell = nullptr;
        OSTX_TRY(Access(s, p, &gCell));
        const bool isP = s == pSheet && p == pPos;
        bool refersToCell = false;
        ResultCode rc = IsParsedFormula(gCell)
                            ? RefersToCell(s, gCell->row, gCell->col, &gCell->value.formula.expr,
                                           sheet, row, col, true, &refersToCell)
                            : kErrFailed;
        xls_sheet_t* ns = gCell->link.sheet;
        const uint32_t np = gCell->link.position;
        if (rc != kResultOk) {
            xls_cell_release(gCell);
            return rc;
        }
        if (refersToCell) {
            // G uses the cell: the new formula may not use G, P or anything between that
            // depends on G. (Testing only the formulas after G would miss a new formula that
            // refers to G itself when G is not its last precedent.)
            bool refersToG = isP;
            if (!refersToG)
                rc = RefersToCell(sheet, row, col, expr, s, gCell->row, gCell->col, true,
                                  &refersToG);
            // The cell is reported as circular when the test itself succeeded; after a failure the
            // code goes back and circular stays false.
            if (rc != kResultOk || refersToG) {
                xls_cell_release(gCell);
                *circular = rc == kResultOk;
                return rc;
            }
            // G depends on the cell: does anything that depends on G lead to the new
            // formula's precedents?
            SetClear(g);
            const ResultCode added = SetAdd(g, s, gCell);
            xls_cell_release(gCell);
            OSTX_TRY(added);
            // The set starts with G and grows by the formulas that depend on it. Take B1 =A1 and
            // C1 =B1 in the list and a new A1 =C1: P is C1 and G is B1. The walk finds that C1
            // depends on B1 and that the new formula reads C1, which closes the cycle.
            xls_sheet_t* hs = ns;
            uint32_t hp = np;
            bool reachedP = false;
            while (hs && !reachedP) {
                // Noted before the formula is tested, so P itself is still examined before the
                // loop ends.
                reachedP = hs == pSheet && hp == pPos;
                xls_cell_t* h = nullptr;
                OSTX_TRY(Access(hs, hp, &h));
                bool dependsOnSet = false;
                rc = IsParsedFormula(h) ? RefersToSet(g, hs, h, true, &dependsOnSet) : kErrFailed;
                if (rc == kResultOk && dependsOnSet) {
                    bool newRefersToH = false;
                    rc = RefersToCell(sheet, row, col, expr, hs, h->row, h->col, true,
                                      &newRefersToH);
                    if (rc == kResultOk && newRefersToH) {
                        xls_cell_release(h);
                        *circular = true;
                        return kResultOk;
                    }
                    if (rc == kResultOk)
                        rc = SetAdd(g, hs, h);
                }
                xls_sheet_t* nhs = h->link.sheet;
                const uint32_t nhp = h->link.position;
                xls_cell_release(h);
                OSTX_TRY(rc);
                hs = nhs;
                hp = nhp;
            }
            // No cycle runs through G, yet G uses the cell and stands no later than P, while the
            // new formula belongs behind P. With B1 =A1 and C1 =D1 listed and a new A1 =C1, B1
            // would be calculated before A1. The set is emptied for the next dependent that the
            // outer loop finds.
            SetClear(g);
            *outOfOrder = true;
        } else {
            xls_cell_release(gCell);
        }
        if (isP)
            break;
        s = ns;
        p = np;
    }
    return kResultOk;
}

ResultCode dep_shift_indices(xls_file* wb, xls_sheet_t* sheet, uint32_t first, int32_t delta) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    // The head is a store position like those in the links and has to move with them, or the next
    // walk would start at another record.
    if (g->head_sheet == sheet && g->head_pos >= first && g->head_pos != kPlacedTail)
        g->head_pos = uint32_t(int64_t(g->head_pos) + delta);
    return ForEachCell(wb, [&](xls_sheet_t*, uint32_t, xls_cell_t* c) -> ResultCode {
        // Next-formula and first-parent links both hold store positions, so formulas and plain
        // cells are treated alike. With first 5 and delta 2, a link to position 7 becomes 9 and
        // one to position 4 stays. The sum is formed in signed 64 bits because delta may be
        // negative.
        if (c->link.sheet == sheet && c->link.position >= first)
            SetLink(c, sheet, uint32_t(int64_t(c->link.position) + delta));
        return kResultOk;
    });
}

ResultCode dep_delete_sheet(xls_file* wb, xls_sheet_t* sheet) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    // Splice the sheet's formulas out of the list.
    xls_sheet_t* prevSheet = nullptr;
    uint32_t prevPos = 0;
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        if (s == sheet) {
            if (prevSheet) {
                xls_cell_t* prev = nullptr;
                const ResultCode rc = Access(prevSheet, prevPos, &prev);
                if (rc != kResultOk) {
                    // Both records are pinned in this branch, so the formula's pin has to be
                    // returned before the early exit.
                    xls_cell_release(f);
                    return rc;
                }
                SetLink(prev, ns, np);
                xls_cell_release(prev);
            } else {
                g->head_sheet = ns;
                g->head_pos = np;
            }
            // The successor was copied above; clearing the link earlier would cut the walk short.
            SetLink(f, nullptr, 0);
        } else {
            // The predecessor advances over formulas that stay. Several neighbouring formulas of
            // the deleted sheet are thus unlinked one after another behind the same predecessor,
            // or at the head.
            prevSheet = s;
            prevPos = p;
        }
        xls_cell_release(f);
        s = ns;
        p = np;
    }
    // This pass needs the finished splice: a plain cell on another sheet whose first parent was on
    // the deleted sheet searches the list again and must not find those formulas. Plain cells of
    // the deleted sheet just lose their links.
    return ForEachCell(wb, [&](xls_sheet_t* cs, uint32_t, xls_cell_t* c) -> ResultCode {
        if (cs == sheet) {
            if (!IsParsedFormula(c) && c->link.sheet)
                SetLink(c, nullptr, 0);
            return kResultOk;
        }
        if (IsParsedFormula(c) || c->link.sheet != sheet)
            return kResultOk;
        return dep_link_cell_to_first_parent_expr(wb, cs, c);
    });
}

namespace {

/// The precedents of every formula of a workbook, by sheet and store position: one block of
/// entries and, per sheet, where each position's run starts.
class PrecedentTable {
public:
    PrecedentTable() = default;
    PrecedentTable(const PrecedentTable&) = delete;
    PrecedentTable& operator=(const PrecedentTable&) = delete;
    ~PrecedentTable() {
        for (uint32_t s = 0; s < m_sheets; ++s)
            std::free(m_starts[s]);
        std::free(m_starts);
        std::free(m_counts);
        std::free(m_entries);
    }

    ResultCode Init(xls_file* wb) {
        m_wb = wb;
        m_sheets = xls_sheet_count(wb);
        m_starts = static_cast<uint32_t**>(std::calloc(m_sheets ? m_sheets : 1, sizeof(uint32_t*)));
        m_counts = static_cast<uint32_t*>(std::calloc(m_sheets ? m_sheets : 1, sizeof(uint32_t)));
        if (!m_starts || !m_counts)
            return kErrNoMemory;
        for (uint32_t s = 0; s < m_sheets; ++s) {
            m_counts[s] = gdw_cell_cache_count(xls_sheet_cell_info_array(xls_sheet_handle(wb, int32_t(s))));
            // One element more than there are cells, so that the last position has an end too: the
            // run of a position lies between its own start and the start after it.
            m_starts[s] = static_cast<uint32_t*>(std::calloc(m_counts[s] + 1, sizeof(uint32_t)));
            if (!m_starts[s])
                return kErrNoMemory;
        }
        return kResultOk;
    }
    /// Cells are visited sheet by sheet in store order: the run of (sheet, pos) starts here.
    void Open(xls_sheet_t* sheet, uint32_t pos) {
        const int32_t s = Index(sheet);
        // A run needs closing when the next position does not follow directly. For consecutive
        // positions the start written below is the end of the previous run as well.
        if (m_open >= 0 && (s != m_open || pos != m_openPos + 1))
            Close();
        if (s < 0 || pos >= m_counts[s])
            return;
        m_open = s;
        m_openPos = pos;
        // Start and end are set to the same count, an empty run until Keep extends it. With 7
        // entries stored, opening position 3 writes 7 to starts 3 and 4; keeping two entries
        // raises start 4 to 9, and Of then answers 2 entries from index 7.
        m_starts[s][pos] = m_info.count;
        m_starts[s][pos + 1] = m_info.count;
    }
    /// Keeps the scratch set as the precedents of the open position.
    ResultCode Keep(const dep_global_t* g) {
        const auto* data = static_cast<const dep_set_entry_t*>(g->set.data);
        for (uint32_t i = 0; i < g->set.count; ++i) {
            // The push gets the address of the block pointer and may replace it when the array
            // grows, so the result is stored back after each entry.
            void* block = m_entries;
            OSTX_TRY(xls_array_push(&m_info, &block, &data[i]));
            m_entries = static_cast<dep_set_entry_t*>(block);
        }
        if (m_open >= 0)
            m_starts[m_open][m_openPos + 1] = m_info.count;
        return kResultOk;
    }
    /// Closes the open run.
    void Close() {
        if (m_open >= 0)
            m_starts[m_open][m_openPos + 1] = m_info.count;
        m_open = -1;
    }
    // The pointer handed out leads into the shared entry block and holds until Keep next adds
    // entries. dep_init_master asks for runs after the last Keep. A sheet or position outside the
    // table has no precedents.
    uint32_t Of(xls_sheet_t* sheet, uint32_t pos, const dep_set_entry_t** out) const {
        const int32_t s = Index(sheet);
        *out = nullptr;
        if (s < 0 || pos >= m_counts[s])
            return 0;
        const uint32_t a = m_starts[s][pos], b = m_starts[s][pos + 1];
        *out = m_entries ? m_entries + a : nullptr;
        return b > a ? b - a : 0;
    }

private:
    // Searches the sheets one by one; -1 makes Open and Of treat an unknown sheet as having no
    // run.
    int32_t Index(const xls_sheet_t* sheet) const {
        for (uint32_t s = 0; s < m_sheets; ++s)
            if (xls_sheet_handle(m_wb, int32_t(s)) == sheet)
                return int32_t(s);
        return -1;
    }
    xls_file* m_wb = nullptr;
    uint32_t m_sheets = 0;
    uint32_t** m_starts = nullptr;
    uint32_t* m_counts = nullptr;
    dep_set_entry_t* m_entries = nullptr;
    xls_array_info m_info{sizeof(dep_set_entry_t), 0, 0};
    // The sheet index of the open run, -1 when none is open.
    int32_t m_open = -1;
    uint32_t m_openPos = 0;
};

} // namespace

ResultCode dep_init_master(xls_file* wb) {
    dep_global_t* g = xls_dep_global(wb);
    if (!g)
        return kErrMissingObject;
    SetScope scope(g);
    g->head_sheet = nullptr;
    g->head_pos = 0;
    // Old links have to go before the counting starts, because the position field of a formula
    // serves as its counter until it is placed.
    OSTX_TRY(ForEachCell(wb, [](xls_sheet_t*, uint32_t, xls_cell_t* c) -> ResultCode {
        SetLink(c, nullptr, 0);
        return kResultOk;
    }));

    // Each formula's precedents are collected once, here, and used by every step below.
    PrecedentTable table;
    OSTX_TRY(table.Init(wb));

    // Counters: how many formulas not yet placed refer to each formula. A formula that refers
    // to itself is left out (counter -1) and recorded at once.
    OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* sheet, uint32_t pos, xls_cell_t* f) -> ResultCode {
        // Opened for plain cells too, which gives them an empty run and keeps the starts in step
        // with the store positions.
        table.Open(sheet, pos);
        if (!IsParsedFormula(f))
            return kResultOk;
        bool self = false;
        OSTX_TRY(RefersToCell(sheet, f->row, f->col, &f->value.formula.expr, sheet, f->row, f->col,
                              true, &self));
        SetClear(g);
        if (self) {
            OSTX_TRY(xls_add_unsupported_cell(
                wb, xls_apos_sheet{sheet, xls_apos{uint16_t(f->row), uint8_t(f->col)}}));
            // The mark makes the passes below skip this formula. Its precedents are still
            // collected and counted, and since it is not placed, their counters are not lowered
            // for it: a formula that it reads goes on waiting and is recorded as well.
            SetLink(f, nullptr, kPlacedTail);
        }
        OSTX_TRY(CollectPrecedents(g, sheet, f));
        OSTX_TRY(table.Keep(g));
        for (uint32_t i = 0; i < g->set.count; ++i) {
            xls_cell_t* prec = nullptr;
            OSTX_TRY(Member(SetData(g)[i], &prec));
            // A waiting formula has a null link sheet and the number of its waiting dependents as
            // position. With A1 =D1, B1 =A1 and C1 =A1+B1, the counters become 2 for A1, 1 for B1
            // and 0 for C1.
            if (prec && prec != f && IsParsedFormula(prec) && prec->link.position != kPlacedTail)
                SetLink(prec, nullptr, prec->link.position + 1);
            xls_cell_release(prec);
        }
        SetClear(g);
        return kResultOk;
    }));
    table.Close();

    // Passes, alternately forward and backward, place each formula whose dependents are all
    // placed at the head: the finished list runs from precedents to dependents.
    g->head_sheet = nullptr;
    // The first formula placed takes this value into its link, which marks it as placed although
    // its link sheet is null.
    g->head_pos = kPlacedTail;
    bool waiting = true;
    bool forward = true;
    bool placedAny = true;
    g->passes = 0;
    // In the example with A1, B1 and C1, the forward pass finds A1 and B1 waiting and places C1,
    // which lowers them to 1 and 0. The backward pass places B1, which brings A1 to 0, and then
    // A1: the list reads A1, B1, C1. The loop ends when nothing waits, or when a pass placed
    // nothing and further passes would not help.
    while (placedAny && waiting) {
        ++g->passes;
        placedAny = false;
        waiting = false;
        const auto visit = [&](xls_sheet_t* sheet, uint32_t pos, xls_cell_t* f) -> ResultCode {
            if (!IsParsedFormula(f) || f->link.sheet || f->link.position == kPlacedTail)
                return kResultOk;
            if (f->link.position > 0) {
                waiting = true;
                return kResultOk;
            }
            // The old head becomes the successor. The formula's dependents were placed earlier, so
            // they all stand behind it.
            SetLink(f, g->head_sheet, g->head_pos);
            g->head_sheet = sheet;
            g->head_pos = pos;
            placedAny = true;
            const dep_set_entry_t* precedents = nullptr;
            const uint32_t n = table.Of(sheet, pos, &precedents);
            for (uint32_t i = 0; i < n; ++i) {
                xls_cell_t* prec = nullptr;
                OSTX_TRY(Member(precedents[i], &prec));
                ResultCode rc = kResultOk;
                // These conditions match those of the counting step, so a placed formula takes
                // back what it added, once per precedent.
                if (prec && prec != f && IsParsedFormula(prec) && !prec->link.sheet &&
                    prec->link.position != kPlacedTail) {
                    // A counter already at 0 would wrap below zero; it means that counters and
                    // precedent table disagree, and the build fails.
                    if (prec->link.position == 0)
                        rc = kErrFailed;
                    else
                        SetLink(prec, nullptr, prec->link.position - 1);
                }
                xls_cell_release(prec);
                OSTX_TRY(rc);
            }
            return kResultOk;
        };
        const uint32_t count = xls_sheet_count(wb);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t si = forward ? k : count - 1 - k;
            xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(si));
            gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
            gdw_cell_cache_it_t it;
            gdw_cell_cache_init_it(cache, &it);
            for (;;) {
                ResultCode rc = kResultOk;
                xls_cell_t* f =
                    forward ? gdw_cell_cache_next_cell(&it, &rc) : gdw_cell_cache_prior_cell(&it);
                OSTX_TRY(rc);
                if (!f)
                    break;
                // The iterator's position is the store position of the cell it just returned,
                // which is what the list links and the precedent table are keyed by.
                rc = visit(sheet, uint32_t(it.position), f);
                xls_cell_release(f);
                OSTX_TRY(rc);
            }
        }
        forward = !forward;
    }

    // What still waits sits on a cycle or is referred to by one: recorded, left out.
    OSTX_TRY(ForEachCell(wb, [&](xls_sheet_t* sheet, uint32_t, xls_cell_t* f) -> ResultCode {
        if (!IsParsedFormula(f) || f->link.sheet)
            return kResultOk;
        if (f->link.position == kPlacedTail) {
            // The last formula of the list keeps its end mark; left-out formulas lose theirs.
            return kResultOk;
        }
        // A counter above 0 after the last pass means that some dependent could not be placed. The
        // formula is recorded and its counter cleared, so that the number is not taken for a store
        // position later.
        if (f->link.position > 0) {
            OSTX_TRY(xls_add_unsupported_cell(
                wb, xls_apos_sheet{sheet, xls_apos{uint16_t(f->row), uint8_t(f->col)}}));
            SetLink(f, nullptr, 0);
        }
        return kResultOk;
    }));
    // No formula was placed: the end mark is replaced by 0, the usual state of an empty list.
    if (g->head_pos == kPlacedTail && !g->head_sheet)
        g->head_pos = 0;

    // First parents: walking from precedents to dependents, the first formula that refers to
    // a plain cell becomes its link.
    xls_sheet_t* s = g->head_sheet;
    uint32_t p = g->head_pos;
    while (s) {
        xls_cell_t* f = nullptr;
        OSTX_TRY(Access(s, p, &f));
        const dep_set_entry_t* precedents = nullptr;
        const uint32_t n = table.Of(s, p, &precedents);
        ResultCode rc = kResultOk;
        for (uint32_t i = 0; rc == kResultOk && i < n; ++i) {
            xls_cell_t* prec = nullptr;
            rc = Member(precedents[i], &prec);
            // The first formula to claim a plain cell keeps it. As the walk follows list order,
            // this is the earliest dependent, the one dep_link_cell_to_first_parent_expr would
            // find, but here a single walk serves all cells.
            if (prec && !IsParsedFormula(prec) && !prec->link.sheet)
                SetLink(prec, s, p);
            xls_cell_release(prec);
        }
        xls_sheet_t* ns = f->link.sheet;
        const uint32_t np = f->link.position;
        xls_cell_release(f);
        OSTX_TRY(rc);
        s = ns;
        p = np;
    }
    return kResultOk;
}

dep_global_t* xls_dep_global(xls_file* wb) {
    // A workbook with a cell cache has its list state there; another one must be in BIFF form and
    // keeps its own, created below.
    if (gdw_cache_wb_get(wb))
        return gdw_dep_global(wb);
    if (!wb || wb->form != XLS_FORM_BIFF)
        return nullptr;
    // Created on first use through the workbook's memory callbacks. When they give no memory the
    // answer is null, which the list operations report as kErrMissingObject.
    if (!wb->dep_global) {
        auto* g = static_cast<dep_global_t*>(
            wb->pool.mem.alloc(wb->pool.mem.mem_ident, sizeof(dep_global_t)));
        if (!g)
            return nullptr;
        dep_init_globals(&wb->pool, g);
        wb->dep_global = g;
    }
    return wb->dep_global;
}

// Releases the state that the workbook owns itself. The set's block comes from the C heap and the
// structure from the pool's callbacks, so each goes back its own way, set first. The cleared
// pointer lets xls_dep_global create a new state later.
void xls_dep_global_release(xls_file* wb) {
    if (!wb || wb->form != XLS_FORM_BIFF || !wb->dep_global)
        return;
    dep_destroy_globals(wb->dep_global);
    wb->pool.mem.free(wb->pool.mem.mem_ident, wb->dep_global);
    wb->dep_global = nullptr;
}
